#!/usr/bin/env bash
# Starts the program in a fresh home folder, in the environment the caller sets, and checks
# that it ends by itself with the expected exit status.
set -u
want=$1
exe=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" PELM_FILES_PATH= timeout 120 "$exe"
status=$?
[ "$status" -eq "$want" ] || { echo "exit status $status, expected $want"; exit 1; }
echo "ended with status $status"
