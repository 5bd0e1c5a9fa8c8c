#!/usr/bin/env python3
"""Writes the start screen's data into a data folder.

  Textures/VoxThumbs/*.dds
      seven thumbnails, in sorted order those of the voxel choices, each a picture of what it
      starts: merge a mesh, an empty layer, spheres of radius 20, 40 and 80, and the box and
      cylinder primitives.
  Textures/DPThumbs/*.dds, Textures/PThumbs/*.dds
      one per sample mesh of Samples/ (its name without extension), "plane1x1" and "_custom"
      (a file chosen by the user).
  Samples/Sphere.obj, Samples/Cube.obj, Samples/TiledSubdividedPlane.obj
      the sample meshes with texture coordinates; the plane is 1 x 1 in 32 x 32 quads.
  Textures/circle.dds
      the pie menu's rim: a light ring on transparent black, tinted by the menu.

Usage: startgen.py <data folder>. Nothing it writes is kept in the source tree.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skingen"))
import skingen  # noqa: E402  (the texture file writers)

THUMB = 128  # the rows scale them up to as much as 192 pixels
VOX = [("0_merge", (90, 110, 160)), ("1_empty", (120, 120, 120)), ("2_sphere20", (160, 90, 90)),
       ("3_sphere40", (90, 160, 90)), ("4_sphere80", (90, 90, 160)), ("5_primitive1", (160, 160, 90)),
       ("6_primitive3", (160, 90, 160))]
SAMPLES = [("Cube", (150, 120, 90)), ("Sphere", (90, 140, 150)), ("_custom", (110, 110, 110)),
           ("plane1x1", (140, 140, 140))]


LIGHT = (-0.45, 0.55, 0.70)  # toward the viewer's upper left


def shade(base, n):
    """A lit colour of a surface whose normal is n (x right, y up, z toward the viewer)."""
    d = max(0.0, sum(a * b for a, b in zip(n, LIGHT)) / math.sqrt(sum(a * a for a in LIGHT)))
    shine = d ** 24 * 90
    return tuple(min(255, int(c * (0.25 + 0.75 * d) + shine)) for c in base)


def sphere_at(radius, base):
    """A lit ball of radius (a fraction of the picture) in the middle."""
    def f(u, v):
        x, y = (u - 0.5) / radius, (0.5 - v) / radius
        r2 = x * x + y * y
        if r2 > 1:
            return None
        return shade(base, (x, y, math.sqrt(1 - r2)))
    return f


def inside(poly, u, v):
    n, hit = len(poly), False
    for i in range(n):
        (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % n]
        if (y0 > v) != (y1 > v) and u < x0 + (v - y0) * (x1 - x0) / (y1 - y0):
            hit = not hit
    return hit


def box(base, outline_only=False):
    """A box seen from above and to the left: its top, left and right faces, lit by their
    normals; with outline_only a dashed wire of its edges instead."""
    c, t, l, r, b = (0.5, 0.52), (0.5, 0.14), (0.16, 0.33), (0.84, 0.33), (0.5, 0.90)
    top = [t, r, c, l]
    left = [l, c, b, (0.16, 0.71)]
    right = [c, r, (0.84, 0.71), b]
    faces = [(top, (0, 1, 0.3)), (left, (-0.8, -0.1, 0.6)), (right, (0.8, -0.1, 0.6))]
    edges = [(t, r), (r, c), (c, l), (l, t), (l, (0.16, 0.71)), ((0.16, 0.71), b), (b, (0.84, 0.71)),
             ((0.84, 0.71), r), (c, b)]

    def f(u, v):
        if outline_only:
            for (x0, y0), (x1, y1) in edges:
                dx, dy = x1 - x0, y1 - y0
                k = max(0.0, min(1.0, ((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy)))
                if math.hypot(u - x0 - k * dx, v - y0 - k * dy) < 0.022 and int(k * 12) % 2 == 0:
                    return base
            return None
        for poly, n in faces:
            if inside(poly, u, v):
                return shade(base, n)
        return None
    return f


def cylinder(base):
    def f(u, v):
        x = (u - 0.5) / 0.32
        if abs(x) <= 1 and 0.25 <= v <= 0.80:
            return shade(base, (x, 0, math.sqrt(max(0.0, 1 - x * x))))
        if ((u - 0.5) / 0.32) ** 2 + ((v - 0.25) / 0.10) ** 2 <= 1:
            return shade(base, (0, 1, 0.35))
        if ((u - 0.5) / 0.32) ** 2 + ((v - 0.80) / 0.10) ** 2 <= 1:
            return shade(base, (x, -0.2, 0.9))
        return None
    return f


def plane_grid(base):
    """A square of quads laid flat and seen at a slant."""
    quad = [(0.30, 0.28), (0.92, 0.40), (0.70, 0.82), (0.08, 0.62)]

    def f(u, v):
        if not inside(quad, u, v):
            return None
        # Bilinear coordinates are enough for the lines of a picture this small.
        (ax, ay), (bx, by), (_, _), (dx, dy) = quad
        ex, ey, gx, gy = bx - ax, by - ay, dx - ax, dy - ay
        det = ex * gy - ey * gx
        s_ = ((u - ax) * gy - (v - ay) * gx) / det
        t_ = (ex * (v - ay) - ey * (u - ax)) / det
        line = min(abs(s_ * 6 - round(s_ * 6)), abs(t_ * 6 - round(t_ * 6))) < 0.06
        return tuple(min(255, c + 70) for c in base) if line else shade(base, (0, 0.6, 0.8))
    return f


def combine(*fs):
    def f(u, v):
        for g in fs:
            c = g(u, v)
            if c is not None:
                return c
        return None
    return f


def plus(base, cx, cy, size):
    def f(u, v):
        return base if (abs(u - cx) < size and abs(v - cy) < size / 4) or (abs(v - cy) < size and abs(u - cx) < size / 4) else None
    return f


def folder(base):
    body = [(0.12, 0.30), (0.40, 0.30), (0.46, 0.38), (0.88, 0.38), (0.88, 0.82), (0.12, 0.82)]

    def f(u, v):
        return shade(base, (0, 0.3, 0.9)) if inside(body, u, v) else None
    return f


def picture(f, back=(48, 48, 48)):
    """A thumbnail's pixel function: f at 2 x 2 samples a pixel over a dark backdrop."""
    def px(x, y):
        acc = [0, 0, 0]
        for j in (0.25, 0.75):
            for i in (0.25, 0.75):
                c = f((x + i) / THUMB, (y + j) / THUMB) or back
                acc = [a + b for a, b in zip(acc, c)]
        return tuple(int(a / 4) for a in acc) + (255,)
    return px


CLAY, PAPER = (200, 150, 110), (170, 180, 190)
VOX_PICTURES = {
    "0_merge": combine(plus((240, 240, 240), 0.80, 0.18, 0.12), box((120, 150, 200))),
    "1_empty": box((200, 200, 200), outline_only=True),
    "2_sphere20": sphere_at(0.16, CLAY),
    "3_sphere40": sphere_at(0.29, CLAY),
    "4_sphere80": sphere_at(0.44, CLAY),
    "5_primitive1": box(CLAY),
    "6_primitive3": cylinder(CLAY),
}
SAMPLE_PICTURES = {
    "Cube": box(PAPER),
    "Sphere": sphere_at(0.42, PAPER),
    "_custom": folder((210, 170, 80)),
    "plane1x1": plane_grid(PAPER),
}


def obj_text(verts, uvs, faces):
    out = ["# generated by startgen.py"]
    out += ["v %.6f %.6f %.6f" % v for v in verts]
    out += ["vt %.6f %.6f" % t for t in uvs]
    out += ["f " + " ".join("%d/%d" % (i + 1, i + 1) for i in f) for f in faces]
    return ("\n".join(out) + "\n").encode()


def grid(n, point):
    """An (n + 1) x (n + 1) grid of point(u, v) with quads; uv = (u, v)."""
    verts, uvs, faces = [], [], []
    for j in range(n + 1):
        for i in range(n + 1):
            u, v = i / n, j / n
            verts.append(point(u, v))
            uvs.append((u, v))
    for j in range(n):
        for i in range(n):
            a = j * (n + 1) + i
            faces.append((a, a + 1, a + n + 2, a + n + 1))
    return verts, uvs, faces


def sphere():
    def p(u, v):
        th, ph = u * 2 * math.pi, (v - 0.5) * math.pi
        return (math.cos(ph) * math.sin(th), math.sin(ph), math.cos(ph) * math.cos(th))
    return obj_text(*grid(24, p))


def cube():
    verts, uvs, faces = [], [], []
    sides = [((1, 0, 0), (0, 1, 0), (0, 0, 1)), ((-1, 0, 0), (0, 1, 0), (0, 0, -1)),
             ((0, 1, 0), (0, 0, 1), (1, 0, 0)), ((0, -1, 0), (0, 0, -1), (1, 0, 0)),
             ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (-1, 0, 0), (0, 1, 0))]
    for n, a, b in sides:
        base = len(verts)
        for (s, t) in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            verts.append(tuple(n[k] + s * b[k] + t * a[k] for k in range(3)))
            uvs.append(((s + 1) / 2, (t + 1) / 2))
        faces.append((base, base + 1, base + 2, base + 3))
    return obj_text(verts, uvs, faces)


def plane():
    return obj_text(*grid(32, lambda u, v: (u - 0.5, 0.0, 0.5 - v)))


def rim(x, y, size=128):
    r = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) / (size / 2)
    a = 255 if 0.93 <= r <= 1.0 else 0
    return (255, 255, 255, a)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    for name, _ in VOX:
        skingen.dds(os.path.join(root, "Textures", "VoxThumbs", name + ".dds"), THUMB, THUMB,
                    picture(VOX_PICTURES[name]))
    for where in ("DPThumbs", "PThumbs"):
        for name, _ in SAMPLES:
            skingen.dds(os.path.join(root, "Textures", where, name + ".dds"), THUMB, THUMB,
                        picture(SAMPLE_PICTURES[name]))
    skingen.write(os.path.join(root, "Samples", "Sphere.obj"), sphere())
    skingen.write(os.path.join(root, "Samples", "Cube.obj"), cube())
    skingen.write(os.path.join(root, "Samples", "TiledSubdividedPlane.obj"), plane())
    skingen.dds(os.path.join(root, "Textures", "circle.dds"), 128, 128, rim)


if __name__ == "__main__":
    main()
