#!/usr/bin/env python3
"""Writes the pictures of the 3D-mouse display into a data folder: the device at rest
(textures/SpaceMouse.dds, 256 x 256) and the strip of axis icons (textures/3D-Mouse-icons.dds,
512 x 128, cells 80 texels wide: left-right, up-down, push-pull, tilt, spin, roll), white ink
on transparent, 32-bit DDS. Usage: mouse3dgen.py <data folder>. Nothing it writes is kept in
the source tree."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'skingen'))
from skingen import clamp, dds  # noqa: E402

INK = (255, 255, 255)


def cover(d):
    """Alpha of a shape at signed distance d (negative inside), a one-texel soft edge."""
    return clamp(255 * (0.5 - d))


def device(x, y):
    """A round cap over a wider base, seen from the front and a little above."""
    u, v = x - 127.5, y - 127.5
    cap = math.hypot(u / 70.0, (v + 30) / 40.0) - 1.0
    base = max(abs(u) - 100, abs(v - 30) - 22)
    shade = 255 if cap < 0 else 190
    a = max(cover(cap * 40), cover(base))
    return (shade, shade, shade, a)


def arrow(u, v):
    """A double arrow along u: a shaft with a head at each end, as a signed distance."""
    shaft = max(abs(u) - 22, abs(v) - 3)
    head = max(abs(v) - (34 - abs(u)), 22 - abs(u), abs(u) - 34)
    return min(shaft, head)


def ring(u, v, rx, ry, gap):
    """An elliptic ring with an arrow head where it is cut open at angle 0."""
    r = math.hypot(u / rx, v / ry)
    d = abs(r - 1.0) * min(rx, ry) - 3
    a = math.atan2(v / ry, u / rx)
    if abs(a) < gap:
        d = max(d, 0.5)
    tip = max(abs(u - rx) - 8 + (v + gap * ry) * 0.7, abs(v + gap * ry * 0.5) - 9)
    return min(d, tip)


def icon(x, y):
    cell = x // 80
    u, v = x % 80 - 39.5, y - 63.5
    if cell == 0:
        d = arrow(u, v)
    elif cell == 1:
        d = arrow(v, u)
    elif cell == 2:
        d = min(abs(math.hypot(u, v) - 26) - 3, math.hypot(u, v) - 8)
    elif cell == 3:
        d = ring(u, v, 12, 30, 0.35)
    elif cell == 4:
        d = ring(u, v, 30, 12, 0.35)
    elif cell == 5:
        d = ring(u, v, 26, 26, 0.35)
    else:
        d = 1.0  # past the last cell
    return INK + (cover(d),)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write('usage: mouse3dgen.py <data folder>\n')
        return 2
    tex = os.path.join(sys.argv[1], 'textures')
    dds(os.path.join(tex, 'SpaceMouse.dds'), 256, 256, device)
    dds(os.path.join(tex, '3D-Mouse-icons.dds'), 512, 128, icon)
    return 0


if __name__ == '__main__':
    sys.exit(main())
