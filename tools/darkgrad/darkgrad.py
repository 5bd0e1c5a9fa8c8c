#!/usr/bin/env python3
"""Writes data/Textures/darkgrad.tga: the gradient the voxel shaders' third custom sampler
takes while a surface mode is active, from near black at the bottom row to mid grey at the top.
Running it again gives the same bytes."""
import os
import struct
import sys

W, H = 4, 256


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "data", "Textures", "darkgrad.tga")
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, W, H, 24, 0)
    rows = bytearray()
    for y in range(H):  # bottom row first
        g = 16 + (128 - 16) * y // (H - 1)
        rows += bytes((g, g, g)) * W
    with open(out, "wb") as f:
        f.write(header + bytes(rows))


if __name__ == "__main__":
    main()
