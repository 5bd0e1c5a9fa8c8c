#!/usr/bin/env python3
"""Writes data/Textures/checker0.tga .. checker2.tga, the textures the clustered mesh's faces
are drawn with in the viewport (repeated eight times over the unit UV square):
  checker0  plain white, so the faces show their island colours alone;
  checker1  a 2 x 2 board of white and light grey;
  checker2  an 8 x 8 board of white and light grey with a darker line around every cell,
            so stretching and turning of the UVs stand out.
Uncompressed 24-bit TGA, bottom row first. Running it again gives the same bytes."""
import os
import struct
import sys

LIGHT, DARK, LINE = 255, 176, 96


def tga(path, size, texel):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, size, size, 24, 0)
    rows = bytearray()
    for y in range(size):
        for x in range(size):
            g = texel(x, y)
            rows += bytes((g, g, g))
    with open(path, "wb") as f:
        f.write(header + bytes(rows))


def board(cells, size, line):
    step = size // cells

    def texel(x, y):
        if line and (x % step == 0 or y % step == 0):
            return LINE
        return LIGHT if (x // step + y // step) % 2 == 0 else DARK

    return texel


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "data", "Textures")
    tga(os.path.join(folder, "checker0.tga"), 4, lambda x, y: LIGHT)
    tga(os.path.join(folder, "checker1.tga"), 64, board(2, 64, False))
    tga(os.path.join(folder, "checker2.tga"), 256, board(8, 256, True))


if __name__ == "__main__":
    main()
