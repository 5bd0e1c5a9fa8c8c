#!/usr/bin/env python3
"""Writes the palette's and the colour picker's data into the data folder. The output is the
same on every run; run it again after changing a colour and commit the files.

  ToolsPresets/palette64_def.dat  the default quick palette: 66 little-endian words
                                  (0xAARRGGBB): white, black, then sector s of ring r at
                                  2 + 4 s + r: hue s * 22.5 degrees, saturation (r + 1) / 4.
  Palette/default.aco             the starting pen palette, a version 1 swatch file: twelve
                                  hues in three values, then eight greys.
  Textures/cp_hsv.dds .. 4        the picker kinds' background textures: plain white, so the
                                  picker's vertex colours show as they are.
  PickData/sky.jpg                the image kind's first picture: a sky over a green field
                                  (ImageMagick's convert turns the generated picture into JPEG).

Usage: tools/palettegen/palettegen.py [data folder]   (default: data)
"""
import colorsys
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "patterngen"))
from patterngen import dds, plain  # noqa: E402


def word(r, g, b, a=255):
    return (a << 24) | (r << 16) | (g << 8) | b


def hsv_word(h, s, v):
    r, g, b = colorsys.hsv_to_rgb(h / 360.0, s, v)
    return word(*(int(round(255 * c)) for c in (r, g, b)))


def quick_palette():
    entries = [0xFFFFFFFF, 0xFF000000] + [0] * 64
    for s in range(16):
        for r in range(4):
            entries[2 + 4 * s + r] = hsv_word(s * 22.5, (r + 1) / 4.0, 1.0)
    return struct.pack("<66I", *entries)


def swatches(colours):
    out = bytearray(struct.pack(">HH", 1, len(colours)))
    for c in colours:
        r, g, b = (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF
        out += struct.pack(">H4H", 0, r * 257, g * 257, b * 257, 0)
    return bytes(out)


def default_palette():
    colours = [hsv_word(h * 30.0, 1.0, v) for v in (1.0, 0.75, 0.5) for h in range(12)]
    colours += [word(g, g, g) for g in (0, 36, 73, 109, 146, 182, 219, 255)]
    return swatches(colours)


def sky_ppm(width=256, height=128):
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            if y < height * 5 // 8:
                t = y / (height * 5 / 8.0)
                c = (int(70 + 120 * t), int(130 + 90 * t), int(230 + 20 * t))
            else:
                t = (y - height * 5 / 8.0) / (height * 3 / 8.0)
                c = (int(60 - 30 * t), int(150 - 60 * t + 20 * ((x // 16) % 2)), int(40 - 20 * t))
            rows += bytes(c)
    return b"P6 %d %d 255\n" % (width, height) + bytes(rows)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "data"
    write(os.path.join(root, "ToolsPresets", "palette64_def.dat"), quick_palette())
    write(os.path.join(root, "Palette", "default.aco"), default_palette())
    for i, name in enumerate(("cp_hsv.dds", "cp_hsv2.dds", "cp_hsv3.dds", "cp_hsv4.dds")):
        write(os.path.join(root, "Textures", name), dds(8, 8, plain(255, 255, 255, 255)))
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "sky.ppm")
        write(ppm, sky_ppm())
        target = os.path.join(root, "PickData", "sky.jpg")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        subprocess.run(["convert", ppm, "-strip", "-quality", "90", target], check=True)


if __name__ == "__main__":
    main()
