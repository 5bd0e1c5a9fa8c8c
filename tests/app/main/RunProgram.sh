#!/usr/bin/env bash
# Starts the program headless in a fresh home folder, lets it render, asks it to end with
# SIGTERM (SDL turns it into a quit event) and checks the exit status and the log file.
set -u
exe=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The log follows the write folder, which is the fresh home's PelmoraV3 folder here.
log="$home/PelmoraV3/Log.txt"

HOME="$home" PELM_FILES_PATH= "$exe" one "two three" &
pid=$!
for _ in $(seq 1 1800); do
  grep -q "3Dconnexion framework" "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
# Let the event loop run frames before asking it to end.
sleep 2
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { echo "exit status $status"; cat "$log" 2>/dev/null; exit 1; }

for line in "Graphics card and driver info" "Registering vertex formats..." "3Dconnexion framework" \
  "Added \"cModel\" model codec." "Added \"cAnim\" animation codec." "Added \"cCamera\" camera codec."; do
  grep -q "$line" "$log" || { echo "Log.txt lacks: $line"; cat "$log"; exit 1; }
done
# A fresh home asks for no file that is not there and writes its caches at the first try.
if grep -E "Can't (load|save)" "$log"; then
  echo "Log.txt names files it could not load or save"; exit 1
fi
echo "ran, rendered and shut down with status 0"
