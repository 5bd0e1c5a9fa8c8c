#!/usr/bin/env python3
"""Writes the navigation controls' data into a data folder.

  textures/dark/Navigation.tga, textures/light/Navigation.tga
      256 x 256, a 4 x 4 atlas of 64-pixel cells numbered row by row from the top left:
      0 centre/reset, 1 rotate, 2 move, 3 scale, 4 move light, 5 light brightness,
      6 ambient light, 7 perspective camera, 10 field of view, 11 orthographic camera,
      12 frame the active bounds, 13 frame the pick point; 8, 9, 14 and 15 are empty.
      "dark" holds dark ink (for a light theme with dark text), "light" light ink; shapes on
      transparent black, tinted by the buttons.
  textures/sky_object.obj
      the sky: a sphere of radius 10 around the origin, 48 segments by 24 rings, its texture
      coordinates a latitude-longitude panorama (u = atan(x, z) / 2 pi + 0.5, v = 0 at the
      nadir, 1 at the zenith), seen from inside.

Usage: navgen.py <data folder>. Nothing it writes is kept in the source tree.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skingen"))
import skingen  # noqa: E402  (the texture file writers)

INK = {"dark": (40, 40, 40), "light": (225, 225, 225)}
CELL = 64
SAMPLES = 4  # per axis, for smooth edges


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def lines(*segs, w=3.0):
    return lambda x, y: any(seg_dist(x, y, *s) <= w for s in segs)


def ring(cx, cy, r, w=3.0, gap=None):
    """A circle of radius r; gap = (a0, a1) in degrees leaves an arc out."""
    def f(x, y):
        if abs(math.hypot(x - cx, y - cy) - r) > w:
            return False
        if gap is None:
            return True
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return not (gap[0] <= a <= gap[1])
    return f


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def union(*fs):
    return lambda x, y: any(f(x, y) for f in fs)


def arrow(ax, ay, bx, by, head=9):
    """A line from a to b with a head at b."""
    d = math.hypot(bx - ax, by - ay)
    ux, uy = (bx - ax) / d, (by - ay) / d
    l = (bx - head * (ux + uy * 0.8), by - head * (uy - ux * 0.8))
    r = (bx - head * (ux - uy * 0.8), by - head * (uy + ux * 0.8))
    return lines((ax, ay, bx, by), (bx, by) + l, (bx, by) + r)


def corners(x0, y0, x1, y1, n=10):
    return lines((x0, y0, x0 + n, y0), (x0, y0, x0, y0 + n), (x1, y0, x1 - n, y0), (x1, y0, x1, y0 + n),
                 (x0, y1, x0 + n, y1), (x0, y1, x0, y1 - n), (x1, y1, x1 - n, y1), (x1, y1, x1, y1 - n))


def sun(r, rays):
    spokes = [(32 + (r + 5) * math.cos(a), 32 + (r + 5) * math.sin(a), 32 + (r + 5 + rays) * math.cos(a),
               32 + (r + 5 + rays) * math.sin(a)) for a in (k * math.pi / 4 for k in range(8))]
    return union(disc(32, 32, r), lines(*spokes))


def half_disc(x, y):
    return math.hypot(x - 32, y - 32) <= 16 and (x <= 32 or abs(math.hypot(x - 32, y - 32) - 16) <= 3)


# Cell shapes in cell pixels (y from the top).
ICONS = {
    0: union(ring(32, 32, 16), disc(32, 32, 5)),
    1: union(ring(32, 32, 17, gap=(20, 70)), arrow(42, 11, 49, 20, head=8)),
    2: union(arrow(32, 32, 32, 8), arrow(32, 32, 32, 56), arrow(32, 32, 8, 32), arrow(32, 32, 56, 32)),
    3: union(ring(27, 27, 14), lines((37, 37, 54, 54), w=4.0), lines((21, 27, 33, 27), (27, 21, 27, 33))),
    4: union(sun(8, 6), arrow(10, 54, 24, 40, head=7)),
    5: sun(11, 9),
    6: half_disc,
    7: lines((12, 20, 40, 26), (12, 44, 40, 38), (12, 20, 12, 44), (40, 26, 40, 38), (40, 32, 54, 22),
             (40, 32, 54, 42)),
    10: union(lines((10, 50, 54, 14), (10, 50, 54, 50)), ring(10, 50, 26, gap=(40, 360))),
    11: lines((12, 22, 42, 22), (12, 42, 42, 42), (12, 22, 12, 42), (42, 22, 42, 42), (42, 32, 54, 32)),
    12: union(corners(10, 10, 54, 54), lines((24, 24, 40, 24), (24, 40, 40, 40), (24, 24, 24, 40),
                                             (40, 24, 40, 40), w=2.5)),
    13: union(corners(10, 10, 54, 54), disc(32, 32, 6)),
}


def atlas(ink):
    w = h = 4 * CELL
    px = [(0, 0, 0, 0)] * (w * h)
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]
    for index, shape in ICONS.items():
        cx, cy = (index % 4) * CELL, (index // 4) * CELL
        for y in range(CELL):
            for x in range(CELL):
                hits = sum(shape(x + ox, y + oy) for oy in offsets for ox in offsets)
                if hits:
                    px[(cy + y) * w + cx + x] = ink + (round(255 * hits / (SAMPLES * SAMPLES)),)
    return w, h, px


def sky_object(path, radius=10.0, segments=48, rings=24):
    out = ["# The sky: a sphere seen from inside, textured by a latitude-longitude panorama."]
    for i in range(rings + 1):
        elevation = math.pi / 2 - math.pi * i / rings
        for j in range(segments + 1):
            a = 2 * math.pi * j / segments - math.pi
            x = radius * math.cos(elevation) * math.sin(a)
            z = radius * math.cos(elevation) * math.cos(a)
            out.append("v %.6f %.6f %.6f" % (x, radius * math.sin(elevation), z))
    for i in range(rings + 1):
        for j in range(segments + 1):
            out.append("vt %.6f %.6f" % (j / segments, 1 - i / rings))
    n = segments + 1
    for i in range(rings):
        for j in range(segments):
            a, b, c, d = i * n + j + 1, i * n + j + 2, (i + 1) * n + j + 2, (i + 1) * n + j + 1
            # Wound clockwise seen from outside: the faces look inward.
            out.append("f %d/%d %d/%d %d/%d %d/%d" % (a, a, b, b, c, c, d, d))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    tex = os.path.join(sys.argv[1], "textures")
    for theme, ink in INK.items():
        w, h, px = atlas(ink)
        skingen.tga(os.path.join(tex, theme, "Navigation.tga"), w, h, lambda x, y: px[y * w + x])
    sky_object(os.path.join(tex, "sky_object.obj"))


if __name__ == "__main__":
    main()
