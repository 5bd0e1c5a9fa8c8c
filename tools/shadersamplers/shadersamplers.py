#!/usr/bin/env python3
"""Writes the voxel shaders' default custom textures "CustomSampler1.dds" to
"CustomSampler8.dds" into data/Shaders as uncompressed 32-bit DDS files (the pattern
generator's format). A slot a library shader leaves empty falls back to these. The output is
the same on every run; run it again after changing a texture and commit the files.

  1 grey value noise (surface detail)       5 a sky-to-ground ramp (ambient colour)
  2 a lit sphere (a matcap-like light map)  6 diagonal stripes
  3 mid grey (surface mode binds its own)   7 white
  4 a chess board                           8 a flat normal map (128, 128, 255)

Usage: tools/shadersamplers/shadersamplers.py [output folder]   (default: data/Shaders)
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "patterngen"))
from patterngen import dds  # noqa: E402

SIZE = 64


def grid(f):
    return [[f(x, y) for x in range(SIZE)] for y in range(SIZE)]


def noise():
    state = [12345]

    def rnd():
        state[0] = (state[0] * 1103515245 + 12345) & 0x7FFFFFFF
        return state[0] / 0x7FFFFFFF

    cells = [[rnd() for _ in range(9)] for _ in range(9)]

    def at(x, y):
        u, v = x / 8.0, y / 8.0
        i, j = int(u), int(v)
        fu, fv = u - i, v - j
        a = cells[j % 8][i % 8] * (1 - fu) + cells[j % 8][(i + 1) % 8] * fu
        b = cells[(j + 1) % 8][i % 8] * (1 - fu) + cells[(j + 1) % 8][(i + 1) % 8] * fu
        g = int(round(96 + 128 * (a * (1 - fv) + b * fv)))
        return (g, g, g, 255)

    return grid(at)


def sphere():
    def at(x, y):
        nx, ny = (x + 0.5) / SIZE * 2 - 1, 1 - (y + 0.5) / SIZE * 2
        d = nx * nx + ny * ny
        if d >= 1:
            return (40, 40, 48, 255)
        nz = math.sqrt(1 - d)
        light = max(0.0, nx * -0.4 + ny * 0.5 + nz * 0.77)
        g = int(round(40 + 215 * light))
        return (g, g, min(255, g + 8), 255)

    return grid(at)


def ramp():
    def at(x, y):
        t = y / (SIZE - 1)
        return (int(round(170 - 90 * t)), int(round(190 - 100 * t)), int(round(230 - 150 * t)), 255)

    return grid(at)


TEXTURES = [
    noise(),
    sphere(),
    grid(lambda x, y: (128, 128, 128, 255)),
    grid(lambda x, y: (224, 224, 224, 255) if (x // 8 + y // 8) % 2 == 0 else (64, 64, 64, 255)),
    ramp(),
    grid(lambda x, y: (200, 200, 200, 255) if (x + y) % 16 < 8 else (90, 90, 90, 255)),
    grid(lambda x, y: (255, 255, 255, 255)),
    grid(lambda x, y: (128, 128, 255, 255)),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "data", "Shaders")
    os.makedirs(out, exist_ok=True)
    for n, pixels in enumerate(TEXTURES, 1):
        with open(os.path.join(out, "CustomSampler%d.dds" % n), "wb") as f:
            f.write(dds(SIZE, SIZE, pixels))


if __name__ == "__main__":
    main()
