#!/bin/sh
# Writes the FBX files of another program that the reader is tested against, from src.obj:
# assimp75.fbx (binary 7.5, 64-bit offsets) and assimp_ascii.fbx (ASCII). Needs assimp-utils.
set -e
cd "$(dirname "$0")"
assimp export src.obj assimp75.fbx -ffbx
assimp export src.obj assimp_ascii.fbx -ffbxa
# What assimp itself reads (from the ASCII file: it cannot read its own 7.5 binary).
assimp info assimp_ascii.fbx -v | sed -n '/^Nodes:/,$p' > assimp_ascii.info
