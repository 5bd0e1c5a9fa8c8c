#!/usr/bin/env python3
"""Writes the starting pen library into a data folder: pattern pens and strips as ".mclp"
files (simple form: opacity, depth and specular per texel), stencils as grey TGA images, a few
materials ("patterns/000N.xml" with their textures under "textures/materials/") and voxel stamp
models under "VoxStamps/" (the shell's pen pattern ships in data/Textures/pens). The output is
the same on every run. Usage: pengen.py <data folder>. Nothing it writes is kept in the source
tree.

Pens ship as ".mclp" rather than as pictures: a picture pen is converted on first use and its
picture removed, which must never touch the program's own folder."""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skingen"))
import skingen  # noqa: E402  (the texture file writers)


def noise(seed):
    """A smooth value noise on the unit square that wraps, from a fixed lattice of 8 x 8."""
    n = 8
    lattice = []
    s = seed
    for _ in range(n * n):
        s = (s * 1103515245 + 12345) & 0x7FFFFFFF
        lattice.append((s >> 8) / float(1 << 23))

    def at(u, v):
        x, y = (u % 1.0) * n, (v % 1.0) * n
        i, j = int(x), int(y)
        fx, fy = x - i, y - j
        fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)

        def c(a, b):
            return lattice[(b % n) * n + (a % n)]

        top = c(i, j) * (1 - fx) + c(i + 1, j) * fx
        bottom = c(i, j + 1) * (1 - fx) + c(i + 1, j + 1) * fx
        return top * (1 - fy) + bottom * fy

    return at


def fractal(seed, octaves=4):
    layers = [noise(seed + k * 7919) for k in range(octaves)]

    def at(u, v):
        total, weight, f = 0.0, 0.0, 1.0
        for k, layer in enumerate(layers):
            a = 0.5 ** k
            total += a * layer(u * f, v * f)
            weight += a
            f *= 2.0
        return total / weight

    return at


def clamp01(v):
    return max(0.0, min(1.0, v))


# Pen shapes: height 0..1 over (u, v) in 0..1; the edge stays at 0 so the stamp has no frame.
def round_fade(u, v):
    r = math.hypot(u - 0.5, v - 0.5) * 2.0
    return clamp01(1.0 - r) ** 0.7


def pen_dots(u, v):
    cell = 4
    x, y = (u * cell) % 1.0 - 0.5, (v * cell) % 1.0 - 0.5
    return clamp01(1.0 - math.hypot(x, y) * 3.0) * round_fade(u, v)


def pen_hatch(u, v):
    return (0.5 + 0.5 * math.cos((u + v) * math.pi * 16.0)) * round_fade(u, v)


ROCK = fractal(11)


def pen_rock(u, v):
    return clamp01(ROCK(u, v) * 1.6 - 0.3) * round_fade(u, v)


def pen_ring(u, v):
    r = math.hypot(u - 0.5, v - 0.5) * 2.0
    return clamp01(1.0 - abs(r - 0.7) * 6.0)


# Strips run along u: the stroke's direction.
def strip_rope(u, v):
    across = clamp01(1.0 - abs(v - 0.5) * 2.2)
    twist = 0.5 + 0.5 * math.cos((u * 6.0 + v * 1.5) * 2.0 * math.pi)
    return across * (0.4 + 0.6 * twist)


def strip_zipper(u, v):
    across = clamp01(1.0 - abs(v - 0.5) * 2.5)
    teeth = 1.0 if (u * 16.0) % 1.0 < 0.5 else 0.35
    return across * teeth


def strip_chain(u, v):
    x = (u * 4.0) % 1.0
    r = math.hypot((x - 0.5) * 2.0, (v - 0.5) * 2.0)
    return clamp01(1.0 - abs(r - 0.6) * 5.0)


def mclp(path, w, h, height):
    """The simple form: tag "MCLS" with its first character as the high byte, sides, then per
    texel (opacity, depth, specular) as floats, row 0 first."""
    out = bytearray(struct.pack("<Iii", (ord("M") << 24) | (ord("C") << 16) | (ord("L") << 8) | ord("S"), w, h))
    for y in range(h):
        for x in range(w):
            d = height((x + 0.5) / w, (y + 0.5) / h)
            out += struct.pack("<fff", d, d, 1.0)
    skingen.write(path, bytes(out))


def grey_tga(path, w, h, f):
    def px(x, y):
        g = int(round(255 * clamp01(f((x + 0.5) / w, (y + 0.5) / h))))
        return (g, g, g, 255)

    skingen.tga(path, w, h, px)


def colour_tga(path, w, h, f):
    def px(x, y):
        r, g, b = f((x + 0.5) / w, (y + 0.5) / h)
        return (int(round(255 * clamp01(r))), int(round(255 * clamp01(g))), int(round(255 * clamp01(b))), 255)

    skingen.tga(path, w, h, px)


# Stencils: tileable grey masks.
def mask_checker(u, v):
    return 1.0 if (int(u * 8) + int(v * 8)) % 2 == 0 else 0.0


def mask_clouds(u, v):
    return CLOUDS(u, v)


CLOUDS = fractal(23)


def mask_stripes(u, v):
    return 0.5 + 0.5 * math.sin(u * 2.0 * math.pi * 8.0)


# Materials: a colour and a depth texture each.
def brick_colour(u, v):
    row = int(v * 8)
    x = (u * 4 + (0.5 if row % 2 else 0.0)) % 1.0
    y = (v * 8) % 1.0
    mortar = x < 0.06 or y < 0.12
    grain = 0.85 + 0.15 * CLOUDS(u * 2, v * 2)
    return (0.75, 0.72, 0.68) if mortar else (0.62 * grain, 0.27 * grain, 0.2 * grain)


def brick_depth(u, v):
    row = int(v * 8)
    x = (u * 4 + (0.5 if row % 2 else 0.0)) % 1.0
    y = (v * 8) % 1.0
    return 0.2 if x < 0.06 or y < 0.12 else 0.8


def stone_colour(u, v):
    g = ROCK(u, v)
    return (0.35 + 0.4 * g, 0.34 + 0.38 * g, 0.32 + 0.35 * g)


def stone_depth(u, v):
    return ROCK(u, v)


def wood_colour(u, v):
    rings = 0.5 + 0.5 * math.sin((v + 0.08 * CLOUDS(u, v * 0.25)) * 2.0 * math.pi * 12.0)
    return (0.55 + 0.2 * rings, 0.35 + 0.12 * rings, 0.18 + 0.06 * rings)


def wood_depth(u, v):
    return 0.5 + 0.5 * math.sin((v + 0.08 * CLOUDS(u, v * 0.25)) * 2.0 * math.pi * 12.0)


MATERIALS = [
    ("brick", brick_colour, brick_depth),
    ("stone", stone_colour, stone_depth),
    ("wood", wood_colour, wood_depth),
]


def material_xml(path, depth, colour):
    # Channel 0 depth, channel 1 colour (OnePenStyle's Pattern0 and Pattern1).
    text = ("<OnePenStyle>\n"
            "  <Pattern0>\n    <Texture>%s</Texture>\n    <Enabled>true</Enabled>\n  </Pattern0>\n"
            "  <Pattern1>\n    <Texture>%s</Texture>\n    <Enabled>true</Enabled>\n  </Pattern1>\n"
            "</OnePenStyle>\n") % (depth, colour)
    skingen.write(path, text.encode("utf-8"))


def obj_text(vertices, faces):
    lines = ["v %.5f %.5f %.5f" % v for v in vertices]
    lines += ["f " + " ".join(str(i + 1) for i in f) for f in faces]
    return ("\n".join(lines) + "\n").encode("utf-8")


def cube():
    v = [(x, y, z) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
    f = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    return obj_text(v, f)


def uv_sphere(rings=12, segments=24):
    v = [(0.0, 1.0, 0.0)]
    for i in range(1, rings):
        t = math.pi * i / rings
        for j in range(segments):
            p = 2.0 * math.pi * j / segments
            v.append((math.sin(t) * math.cos(p), math.cos(t), math.sin(t) * math.sin(p)))
    v.append((0.0, -1.0, 0.0))
    f = []
    for j in range(segments):
        f.append((0, 1 + (j + 1) % segments, 1 + j))
    for i in range(rings - 2):
        a, b = 1 + i * segments, 1 + (i + 1) * segments
        for j in range(segments):
            k = (j + 1) % segments
            f.append((a + j, a + k, b + k, b + j))
    last = len(v) - 1
    base = 1 + (rings - 2) * segments
    for j in range(segments):
        f.append((base + j, base + (j + 1) % segments, last))
    return obj_text(v, f)


def torus(r1=1.0, r2=0.35, rings=24, segments=12):
    v = []
    for i in range(rings):
        a = 2.0 * math.pi * i / rings
        for j in range(segments):
            b = 2.0 * math.pi * j / segments
            r = r1 + r2 * math.cos(b)
            v.append((r * math.cos(a), r2 * math.sin(b), r * math.sin(a)))
    f = []
    for i in range(rings):
        for j in range(segments):
            i2, j2 = (i + 1) % rings, (j + 1) % segments
            f.append((i * segments + j, i * segments + j2, i2 * segments + j2, i2 * segments + j))
    return obj_text(v, f)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: pengen.py <data folder>")
    root = sys.argv[1]
    tex = os.path.join(root, "textures")
    for name, f in (("Dots", pen_dots), ("Hatch", pen_hatch), ("Rock", pen_rock), ("Ring", pen_ring)):
        mclp(os.path.join(tex, "patterns", name + ".mclp"), 64, 64, f)
    for name, f in (("Rope", strip_rope), ("Zipper", strip_zipper), ("Chain", strip_chain)):
        mclp(os.path.join(tex, "strips", name + ".mclp"), 128, 32, f)
    for name, f in (("Checker", mask_checker), ("Clouds", mask_clouds), ("Stripes", mask_stripes)):
        grey_tga(os.path.join(tex, "masks", name + ".tga"), 128, 128, f)
    for k, (name, colour, depth) in enumerate(MATERIALS, 1):
        c = "textures/materials/%s_color.tga" % name
        d = "textures/materials/%s_depth.tga" % name
        colour_tga(os.path.join(root, c), 128, 128, colour)
        grey_tga(os.path.join(root, d), 128, 128, depth)
        material_xml(os.path.join(root, "patterns", "%04d.xml" % k), d, c)
    for name, data in (("Cube", cube()), ("Sphere", uv_sphere()), ("Torus", torus())):
        skingen.write(os.path.join(root, "VoxStamps", "Objects", name + ".obj"), data)
    skingen.write(os.path.join(root, "VoxStamps", "Splines", "Ring.obj"), torus(1.0, 0.1, 32, 6))


if __name__ == "__main__":
    main()
