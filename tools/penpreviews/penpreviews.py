#!/usr/bin/env python3
"""Writes the pen pictures the program asks for at start:
- data/Textures/preview_pen0.tga .. preview_pen5.tga: the flat previews of the six analytic pen
  shapes in library order (simple, cone, sharp, sphere, volcano, plane), 64 x 64, white with the
  shape's weight as alpha, as the program would draw them itself;
- data/Textures/pens/rock.tga: the default pen pattern, 256 x 256 grey stone from a few octaves
  of value noise that tiles.
Running it again gives the same bytes."""
import math
import os
import struct
import sys


def tga(path, w, h, pixels, alpha):
    """pixels: rows from the bottom, each a list of (b, g, r[, a])."""
    depth = 32 if alpha else 24
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, w, h, depth, 8 if alpha else 0)
    with open(path, "wb") as f:
        f.write(header)
        for row in pixels:
            f.write(bytes(c for px in row for c in px))


def smooth(t):
    return t * t * (2.0 - t) * (2.0 - t)


def plane(r):
    b = 4.0 * (r - 0.75)
    if b < 0.0:
        return 1.0
    return 0.0 if b >= 1.0 else smooth(1.0 - b)


SHAPES = [
    lambda r: smooth(1.0 - r),
    lambda r: 1.0 - r,
    lambda r: (1.0 - r) * (1.0 - r),
    lambda r: math.sqrt(max(0.0, 1.0 - r * r)),
    lambda r: 16.0 * r * r * (1.0 - r) * (1.0 - r),
    plane,
]


def preview(weight, size=64):
    c, s = size // 2, float(size // 2)
    rows = []
    for j in range(size):
        row = []
        for k in range(size):
            x, y = (k - c) / s, (j - c) / s
            if not -1.0 < x < 1.0:
                row.append((128, 128, 128, 0))
                continue
            r = math.hypot(x, y)
            w = weight(r) if r < 1.0 else 0.0
            row.append((255, 255, 255, max(0, min(255, int(w * 255.0)))))
        rows.append(row)
    return rows


def rock(size=256):
    def lattice(n, seed):
        v = []
        state = seed
        for _ in range(n * n):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            v.append(state / 0x7FFFFFFF)
        return v

    octaves = [(4, 0.5), (8, 0.25), (16, 0.15), (32, 0.1)]
    tables = [lattice(n, 17 + i) for i, (n, _) in enumerate(octaves)]
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            h = 0.0
            for (n, amp), t in zip(octaves, tables):
                fx, fy = x * n / size, y * n / size
                x0, y0 = int(fx), int(fy)
                ax, ay = fx - x0, fy - y0
                ax, ay = ax * ax * (3 - 2 * ax), ay * ay * (3 - 2 * ay)
                at = lambda i, j: t[(j % n) * n + (i % n)]
                top = at(x0, y0) * (1 - ax) + at(x0 + 1, y0) * ax
                bottom = at(x0, y0 + 1) * (1 - ax) + at(x0 + 1, y0 + 1) * ax
                h += amp * (top * (1 - ay) + bottom * ay)
            g = max(0, min(255, int(40 + 190 * h)))
            row.append((g, g, g))
        rows.append(row)
    return rows


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "data")
    textures = os.path.join(data, "Textures")
    os.makedirs(os.path.join(textures, "pens"), exist_ok=True)
    for k, weight in enumerate(SHAPES):
        tga(os.path.join(textures, "preview_pen%d.tga" % k), 64, 64, preview(weight), True)
    tga(os.path.join(textures, "pens", "rock.tga"), 256, 256, rock(), False)


if __name__ == "__main__":
    main()
