#!/usr/bin/env python3
"""Writes data/Textures/uv_controls_bw.tga: the UV view's 128 x 128 transform handle, white on
clear, its shapes drawn over the boxes the hit test answers (icon pixels from the top left):
the centre square (uniform scale), the ring of radius 27 (move), the four arrows (u and v
scale) and the four arcs on the rim (rotate). Running it again gives the same bytes."""
import math
import os
import struct
import sys

N = 128


def shape(px, py):
    """The alpha of icon pixel (px, py)."""
    dx, dy = px - 64, py - 64
    if 58 <= px <= 70 and 59 <= py <= 71:
        return 255 if px in (58, 70) or py in (59, 71) or (61 <= px <= 67 and 62 <= py <= 68) else 0
    r = math.sqrt(dx * dx + dy * dy)
    if 25 <= r <= 27:
        return 255
    if r < 25:
        return 40
    # Arrows: triangles pointing outward inside their boxes.
    for x0, x1, y0, y1, axis, out in ((19, 30, 60, 71, 0, -1), (98, 109, 60, 71, 0, 1),
                                      (59, 70, 20, 31, 1, -1), (59, 70, 99, 110, 1, 1)):
        if x0 <= px <= x1 and y0 <= py <= y1:
            along = (px - x0) if axis == 0 else (py - y0)
            across = (py - (y0 + y1) / 2) if axis == 0 else (px - (x0 + x1) / 2)
            length = (x1 - x0) if axis == 0 else (y1 - y0)
            t = along / length if out > 0 else 1 - along / length
            return 255 if abs(across) <= 6 * (1 - t) + 0.5 else 0
    # Arcs: a band of the rim circle through the arc boxes.
    boxes = ((46, 82, 5, 17), (4, 17, 48, 82), (46, 82, 113, 125), (112, 125, 48, 83))
    if any(x0 <= px <= x1 and y0 <= py <= y1 for x0, x1, y0, y1 in boxes):
        return 255 if 51 <= r <= 57 else 0
    return 0


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "data", "Textures", "uv_controls_bw.tga")
    # 32-bit BGRA, rows from the top (descriptor bit 5), 8 alpha bits.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, N, N, 32, 0x28)
    pixels = bytearray()
    for py in range(N):
        for px in range(N):
            a = shape(px, py)
            pixels += bytes((255, 255, 255, a)) if a else bytes((0, 0, 0, 0))
    with open(out, "wb") as f:
        f.write(header + bytes(pixels))


if __name__ == "__main__":
    main()
