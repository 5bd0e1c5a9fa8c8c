#!/usr/bin/env python3
"""Writes the paint mesh's pattern textures into data/Textures as uncompressed 32-bit DDS files
(rows top first, bytes blue, green, red, alpha): the six freeze-view patterns and the two
plain textures of meshes drawn without a render target. The output is the same on every
run; run it again after changing a pattern and commit the files.

Usage: tools/patterngen/patterngen.py [output folder]   (default: data/Textures)
"""
import os
import struct
import sys

SIZE = 64


def dds(width, height, pixels):
    """pixels: rows top first of (r, g, b, a) tuples."""
    flags = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000  # caps, height, width, pitch, pixel format
    pitch = width * 4
    pixel_format = struct.pack(
        "<II4sIIIII", 32, 0x41, b"\0\0\0\0", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000
    )
    header = struct.pack("<IIIIIII", 124, flags, height, width, pitch, 0, 0) + b"\0" * 44
    header += pixel_format + struct.pack("<IIIII", 0x1000, 0, 0, 0, 0)
    body = bytearray()
    for row in pixels:
        for r, g, b, a in row:
            body += bytes((b, g, r, a))
    return b"DDS " + header + bytes(body)


def plain(r, g, b, a, size=8):
    return [[(r, g, b, a)] * size for _ in range(size)]


def chess():
    return [[(255, 255, 255, 255) if ((x // 8) + (y // 8)) % 2 == 0 else (96, 96, 96, 255)
             for x in range(SIZE)] for y in range(SIZE)]


def stripes(direction):
    # Diagonal dashes, 6 texels on, 10 off, rising (1) or falling (-1).
    return [[(96, 96, 96, 255) if ((x + direction * y) % 16) < 6 else (255, 255, 255, 255)
             for x in range(SIZE)] for y in range(SIZE)]


def snow():
    # A fixed linear congruential sequence: the same flakes on every run.
    state = 12345
    rows = []
    for _ in range(SIZE):
        row = []
        for _ in range(SIZE):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            v = 255 if (state >> 16) % 7 else 96
            row.append((v, v, v, 255))
        rows.append(row)
    return rows


PATTERNS = {
    "chess.dds": chess(),
    "black.dds": plain(96, 96, 96, 255),
    "white.dds": plain(255, 255, 255, 255),
    "dashes.dds": stripes(1),
    "dashes2.dds": stripes(-1),
    "snow.dds": snow(),
    # Colour and normal textures of meshes without a render target: mid grey, and white
    # without specular (alpha 0).
    "grey.dds": plain(128, 128, 128, 255),
    "whitet.dds": plain(255, 255, 255, 0),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "data", "Textures")
    os.makedirs(out, exist_ok=True)
    for name, pixels in PATTERNS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(dds(len(pixels[0]), len(pixels), pixels))


if __name__ == "__main__":
    main()
