#!/usr/bin/env python3
"""Writes the viewport's environment textures into data/Textures as uncompressed 32-bit DDS
files (the pattern generator's format). The output is the same on every run; run it again
after changing a texture and commit the files.

  sky.dds       256 x 128  the paint mesh's environment map (texture stage 3): a soft grey
                           studio with four soft boxes. The view shaders read it at
                           u = atan(R.x, R.z) / 2 pi + 0.5, v = R.y * 0.5 + 0.5 (v up), so
                           rows are even steps of R.y and columns of the angle around y.
  skybox.dds    512 x 256  the sky background: latitude and longitude, zenith at the top row,
                           the horizon between the two middle rows, columns as above.
  stdimage.dds  256 x 256  the background image: a neutral grey vignette.

Usage: tools/skygen/skygen.py [output folder]   (default: data/Textures)
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "patterngen"))
from patterngen import dds  # noqa: E402


def smoothstep(a, b, x):
    t = min(1.0, max(0.0, (x - a) / (b - a)))
    return t * t * (3 - 2 * t)


def mix(a, b, t):
    return tuple(p + (q - p) * t for p, q in zip(a, b))


def direction(azimuth, elevation):
    """Degrees; azimuth 0 is +z, 90 is +x (the shaders' atan(x, z))."""
    a, e = math.radians(azimuth), math.radians(elevation)
    return (math.cos(e) * math.sin(a), math.sin(e), math.cos(e) * math.cos(a))


def texel(colour):
    r, g, b = (int(round(255 * min(1.0, max(0.0, c)))) for c in colour)
    return (r, g, b, 255)


def column_angle(x, width):
    return ((x + 0.5) / width - 0.5) * 2 * math.pi


# Soft boxes of the studio: direction, inner and outer radius in degrees, colour. The viewer
# looks along -z, so azimuth 0 is behind it: what a surface facing the viewer reflects.
SOFT_BOXES = [
    (direction(-40, 35), 12, 24, (0.95, 0.93, 0.88)),  # key, upper left
    (direction(55, 15), 10, 24, (0.42, 0.45, 0.50)),   # fill, right
    (direction(0, 90), 15, 38, (0.32, 0.32, 0.32)),    # top
    (direction(180, 10), 8, 20, (0.50, 0.50, 0.52)),   # rim, behind the model
]


def studio(width=256, height=128):
    rows = []
    for y in range(height):
        ry = 1 - (y + 0.5) / height * 2
        horizontal = math.sqrt(max(0.0, 1 - ry * ry))
        # Floor darker toward the nadir, walls lighter toward the ceiling, a soft seam.
        floor = 0.16 + 0.14 * (1 + min(ry, 0.0))
        wall = 0.36 + 0.14 * max(ry, 0.0)
        base = floor + (wall - floor) * smoothstep(-0.1, 0.1, ry)
        row = []
        for x in range(width):
            a = column_angle(x, width)
            d = (horizontal * math.sin(a), ry, horizontal * math.cos(a))
            colour = [base, base, base]
            for l, inner, outer, c in SOFT_BOXES:
                angle = math.degrees(math.acos(max(-1.0, min(1.0, sum(p * q for p, q in zip(d, l))))))
                k = 1 - smoothstep(inner, outer, angle)
                colour = [p + q * k for p, q in zip(colour, c)]
            row.append(texel(colour))
        rows.append(row)
    return rows


def sky(width=512, height=256):
    zenith, horizon = (0.24, 0.44, 0.76), (0.76, 0.85, 0.94)
    ground_near, nadir = (0.52, 0.52, 0.50), (0.26, 0.25, 0.24)
    rows = []
    for y in range(height):
        elevation = 90 - (y + 0.5) / height * 180
        up = mix(horizon, zenith, (max(elevation, 0.0) / 90) ** 0.6)
        # A haze band along the horizon.
        up = tuple(c + 0.06 * math.exp(-(elevation / 8) ** 2) for c in up)
        down = mix(ground_near, nadir, math.sqrt(max(-elevation, 0.0) / 90))
        colour = mix(down, up, smoothstep(-3.0, 3.0, elevation))
        rows.append([texel(colour)] * width)
    return rows


def vignette(size=256):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            dx, dy = (x + 0.5) / size - 0.5, (y + 0.5) / size - 0.5
            r = math.sqrt(dx * dx + dy * dy) / math.sqrt(0.5)  # 1 at the corners
            g = 0.50 - 0.26 * smoothstep(0.15, 1.0, r)
            row.append(texel((g, g, g)))
        rows.append(row)
    return rows


TEXTURES = {
    "sky.dds": studio(),
    "skybox.dds": sky(),
    "stdimage.dds": vignette(),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "data", "Textures")
    os.makedirs(out, exist_ok=True)
    for name, pixels in TEXTURES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(dds(len(pixels[0]), len(pixels), pixels))


if __name__ == "__main__":
    main()
