#!/usr/bin/env python3
"""Writes the interface's simple icon textures into a data folder.

Check-box and radio cells, the base icon sheet (its pictures rasterised from SVG), the small-icon sheet, the voxel layer icons, the down arrow, the
menus' right arrow and close box, the options bar's pen-variation and lock icons, the dock windows' property button, the slider's arrows, the about box's logo, each
for both themes where the interface picks one: "dark" holds dark ink (for a light theme with
dark text), "light" holds light ink. Pictures are plain shapes on transparent black, so they
are easy to recognise in screenshots. Usage: iconsheets.py <data folder>. Nothing it writes is
kept in the source tree.
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skingen"))
import skingen  # noqa: E402  (the texture file writers)

INK = {"dark": (40, 40, 40, 255), "light": (225, 225, 225, 255)}


class Sheet:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [(0, 0, 0, 0)] * (w * h)

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, c)

    def outline(self, x0, y0, x1, y1, c):
        for x in range(x0, x1):
            self.put(x, y0, c)
            self.put(x, y1 - 1, c)
        for y in range(y0, y1):
            self.put(x0, y, c)
            self.put(x1 - 1, y, c)

    def disc(self, cx, cy, r0, r1, c):
        """Pixels whose centre lies between radii r0 and r1 of (cx, cy)."""
        for y in range(int(cy - r1) - 1, int(cy + r1) + 2):
            for x in range(int(cx - r1) - 1, int(cx + r1) + 2):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r0 <= d <= r1:
                    self.put(x, y, c)

    def triangle_down(self, x0, y0, size, c):
        """A triangle pointing down (rows counted from the top), size pixels wide."""
        for row in range(size // 2):
            for x in range(x0 + row, x0 + size - row):
                self.put(x, y0 + row, c)


def write_tga(path, s):
    skingen.tga(path, s.w, s.h, lambda x, y: s.px[y * s.w + x])


def write_dds(path, s):
    skingen.dds(path, s.w, s.h, lambda x, y: s.px[y * s.w + x])


def checkers(ink):
    # Cells of 16: unchecked box, checked box, radio off, radio on.
    s = Sheet(64, 16)
    s.outline(2, 2, 14, 14, ink)
    s.outline(18, 2, 30, 14, ink)
    s.fill(21, 5, 27, 11, ink)
    s.disc(40, 8, 4.5, 6, ink)
    s.disc(56, 8, 4.5, 6, ink)
    s.disc(56, 8, 0, 3, ink)
    return s


# The cells the interface uses that have no picture below (PICTURES), each a disc of its own
# colour so that a screenshot tells them apart.
BASE_ICONS = {0: (200, 60, 60), 3: (60, 170, 70), 11: (230, 120, 30), 30: (120, 200, 60), 31: (90, 60, 160),
              32: (150, 90, 40), 33: (230, 90, 150), 34: (100, 140, 120), 42: (60, 110, 210), 43: (210, 170, 40),
              53: (170, 70, 190), 54: (40, 180, 180)}
# The pen operation palette's cells (14 to 61) and the channel toggles (57 depth, 58 colour,
# 59 specular), and 60 the UV tool: each a disc of its own colour, told apart in screenshots.
OPERATION_ICONS = (14, 15, 22, 24, 16, 17, 36, 46, 61, 49, 50, 41, 51, 39, 37)
for n, index in enumerate(OPERATION_ICONS):
    BASE_ICONS[index] = (60 + (n * 37) % 180, 200 - (n * 23) % 150, 90 + (n * 53) % 160)
BASE_ICONS.update({57: (150, 150, 150), 58: (220, 60, 60), 59: (240, 240, 120), 60: (70, 200, 230)})


# Pictures of the cells whose command has a fitting glyph in the icon theme (Adwaita's symbolic
# set, packaged by Debian as adwaita-icon-theme), or one of ours in svg/ drawn in the same
# style: one-colour shapes on a 16-unit grid, inked with the theme's colour.
THEME = "/usr/share/icons/Adwaita/scalable"
OURS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "svg")
PICTURES = {
    0: "edit-clear-all-symbolic",      # clear the texture slot
    3: "edit-delete-symbolic",         # delete a list element
    14: "ours:pen-pressure", 15: "ours:pen-soft", 22: "ours:pen-doublesoft", 24: "ours:pen-narrow",
    16: "ours:pen-constant", 17: "ours:pen-points", 36: "ours:pen-lines", 46: "ours:pen-curves",
    61: "view-reveal-symbolic",        # the pen operation's preview
    49: "ours:sel-rect", 50: "ours:sel-lasso", 41: "ours:sel-contour", 51: "ours:sel-circle",
    39: "ours:sel-spline", 37: "ours:sel-poly",
    53: "dialog-warning-symbolic",     # the message boxes' kinds
    54: "dialog-question-symbolic",
    7: "object-flip-horizontal-symbolic",  # symmetry
    10: "document-edit-symbolic",      # the pen
    11: "ours:airbrush",
    12: "color-select-symbolic",       # pick the colour under the pen
    23: "ours:retopo",
    27: "ours:plane",
    28: "ours:voxel",
    29: "ours:smudge",
    30: "preferences-color-symbolic",  # change the colour
    35: "ours:sculpt",
    40: "edit-copy-symbolic",          # clone
    42: "checkbox-checked-symbolic",
    43: "checkbox-symbolic",
    45: "edit-clear-symbolic",         # eraser
    57: "ours:depth",
    58: "ours:colour",
    59: "weather-clear-symbolic",      # gloss
    60: "ours:uv",
    63: "ours:height",
}


def find_svg(name):
    if name.startswith("ours:"):
        path = os.path.join(OURS, name[5:] + ".svg")
        return path if os.path.exists(path) else None
    for root, _, files in os.walk(THEME):
        if name + ".svg" in files:
            return os.path.join(root, name + ".svg")
    return None


def read_png(path):
    """The pixels of an 8-bit RGBA, non-interlaced PNG (what rsvg-convert writes), rows from
    the top, as (r, g, b, a) tuples."""
    data = open(path, "rb").read()
    pos, chunks, w = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 6 or interlace != 0:
                raise ValueError("%s: not 8-bit RGBA" % path)
        elif kind == b"IDAT":
            chunks += body
        pos += 12 + n
    raw = zlib.decompress(chunks)
    stride = w * 4
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(h):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = prev[x]
            c = prev[x - 4] if x >= 4 else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[k:k + 4]) for k in range(0, stride, 4)])
        prev = line
    return w, h, rows


def svg_mask(name, size):
    """The coverage (alpha 0..255) of a picture drawn size pixels square, or None when the
    picture or the rasteriser is missing."""
    path = find_svg(name)
    tool = shutil.which("rsvg-convert")
    if path is None or tool is None:
        return None
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "icon.png")
        subprocess.run([tool, "-w", str(size), "-h", str(size), path, "-o", out], check=True)
        w, h, rows = read_png(out)
    return [[rows[y][x][3] for x in range(w)] for y in range(h)]


def put_mask(s, x0, y0, mask, ink):
    for y, row in enumerate(mask):
        for x, a in enumerate(row):
            if a > 0:
                s.put(x0 + x, y0 + y, ink[:3] + (a * ink[3] // 255,))


MASKS = {}


def base_icons(ink):
    s = Sheet(128, 512)  # 4 columns, 16 rows of 32-pixel cells
    for index, rgb in BASE_ICONS.items():
        x0, y0 = (index % 4) * 32, (index // 4) * 32
        if index not in PICTURES:
            s.disc(x0 + 16, y0 + 16, 0, 12, rgb + (255,))
            s.disc(x0 + 16, y0 + 16, 12, 14, ink)
    for index, name in PICTURES.items():
        if name not in MASKS:
            MASKS[name] = svg_mask(name, 28)
        x0, y0 = (index % 4) * 32, (index // 4) * 32
        if MASKS[name] is None:
            sys.stderr.write("iconsheets: no picture %s for cell %d; a disc instead\n" % (name, index))
            s.disc(x0 + 16, y0 + 16, 0, 12, ink)
            continue
        put_mask(s, x0 + 2, y0 + 2, MASKS[name], ink)
    return s


def icons16(ink):
    """The options bar's pen-variation icon: a 4 x 4 sheet of 16-pixel cells, cell 0 the
    variation on (a filled dot), cell 1 off (a ring)."""
    s = Sheet(64, 64)
    s.disc(8, 8, 0, 6, ink)
    s.disc(24, 8, 4, 6, ink)
    return s


def locks(ink):
    """Two 16-pixel cells: a closed padlock (cell 0, locked) and an open one (cell 1)."""
    s = Sheet(32, 16)
    for x0, shackle in ((0, 3), (16, 0)):
        s.fill(x0 + 3, 8, x0 + 13, 15, ink)
        s.outline(x0 + 5, 2 - shackle // 3, x0 + 11, 9 - shackle, ink)
    return s


def small_icons():
    s = Sheet(256, 256)  # 8 by 8 cells of 32 pixels
    for index in range(8):
        x0, y0 = (index % 8) * 32, (index // 8) * 32
        shade = 80 + index * 20
        s.fill(x0 + 6, y0 + 6, x0 + 26, y0 + 26, (shade, 255 - shade, 160, 255))
    return s


def down_arrow(ink):
    s = Sheet(16, 16)
    s.triangle_down(2, 5, 12, ink)
    return s


def right_arrow():
    """White, so that the menus tint it with the font colour."""
    s = Sheet(16, 16)
    for col in range(6):
        for y in range(2 + col, 14 - col):
            s.put(5 + col, y, (255, 255, 255, 255))
    return s


def close_box():
    """A white cross in a 16-pixel cell, tinted by whoever draws it."""
    s = Sheet(16, 16)
    for i in range(3, 13):
        for d in (0, 1):
            s.put(i + d, i, (255, 255, 255, 255))
            s.put(15 - i - d, i, (255, 255, 255, 255))
    return s


def property_button(ink):
    """Three bars, the lines of the panel the button opens."""
    s = Sheet(16, 16)
    for y0 in (3, 7, 11):
        s.fill(2, y0, 14, y0 + 2, ink)
    return s


def both_side_arrows():
    """Two white 16-pixel cells, an arrow pointing left and one pointing right, that frame a
    slider's caption; tinted by whoever draws them."""
    s = Sheet(32, 16)
    for col in range(5):
        for y in range(8 - col, 8 + col):
            s.put(5 + col, y, (255, 255, 255, 255))
            s.put(16 + 10 - col, y, (255, 255, 255, 255))
    return s


def cache_icons():
    """The layer cache button: a strip of sixteen white 16-pixel cells of which cell 14 (the
    layer is in memory: an open drum) and cell 15 (the layer is cached: a filled drum) are drawn;
    tinted by whoever draws them."""
    s = Sheet(256, 16)
    white = (255, 255, 255, 255)
    for cell, filled in ((14, False), (15, True)):
        x0 = cell * 16
        s.outline(x0 + 3, 2, x0 + 13, 14, white)
        s.fill(x0 + 3, 5, x0 + 13, 6, white)
        if filled:
            s.fill(x0 + 4, 6, x0 + 12, 13, white)
    return s


def layers_icons(ink):
    """The layer panels' sheet (paint and voxel layers): a strip of sixteen 16-pixel cells in the
    theme's ink, of which these are drawn: 0 add (a plus), 1 delete (a cross), 2 merge down (an
    arrow between two bars), 3 duplicate (two frames), 4 move up (an arrow up), 5 move down (an
    arrow down), 6 shader (a ring), 7 clone into a new space (a frame with a dot), 8 mirror copy (a bar between two
    halves), 9 more resolution (an up arrow), 10 clone at lower resolution (a down arrow), 11
    clear (an empty frame), 12 select the layer (a dotted frame), 13 selection into the layer (a
    dotted frame over a bar), 14 in memory (an open drum), 15 cached (a filled drum)."""
    s = Sheet(256, 16)

    def cell(n):
        return n * 16

    x = cell(0)
    s.fill(x + 7, 3, x + 9, 13, ink)
    s.fill(x + 3, 7, x + 13, 9, ink)
    x = cell(1)
    for i in range(10):
        s.fill(x + 3 + i, 3 + i, x + 5 + i, 4 + i, ink)
        s.fill(x + 11 - i, 3 + i, x + 13 - i, 4 + i, ink)
    x = cell(2)
    s.fill(x + 3, 3, x + 13, 5, ink)
    s.fill(x + 7, 5, x + 9, 9, ink)
    s.triangle_down(x + 4, 9, 8, ink)
    s.fill(x + 3, 13, x + 13, 15, ink)
    x = cell(3)
    s.outline(x + 2, 2, x + 10, 10, ink)
    s.outline(x + 6, 6, x + 14, 14, ink)
    x = cell(4)
    for row in range(5):
        s.fill(x + 8 - row - 1, 3 + row, x + 8 + row + 1, 4 + row, ink)
    s.fill(x + 7, 8, x + 9, 13, ink)
    x = cell(5)
    s.fill(x + 7, 3, x + 9, 8, ink)
    s.triangle_down(x + 3, 8, 10, ink)
    s.disc(cell(6) + 8, 8, 3, 6, ink)
    x = cell(7)
    s.outline(x + 2, 2, x + 14, 14, ink)
    s.fill(x + 7, 7, x + 9, 9, ink)
    x = cell(8)
    s.fill(x + 7, 2, x + 9, 14, ink)
    s.fill(x + 2, 5, x + 6, 11, ink)
    s.outline(x + 10, 5, x + 14, 11, ink)
    x = cell(9)
    for row in range(6):
        s.fill(x + 8 - row, 3 + row, x + 8 + row, 4 + row, ink)
    s.fill(x + 7, 9, x + 9, 14, ink)
    x = cell(10)
    s.fill(x + 7, 2, x + 9, 7, ink)
    s.triangle_down(x + 2, 7, 12, ink)
    x = cell(11)
    s.outline(x + 3, 3, x + 13, 13, ink)
    for cell_no in (12, 13):
        x = cell(cell_no)
        bottom = 13 if cell_no == 12 else 9
        for i in range(3, 13, 3):
            s.fill(x + i, 3, x + i + 2, 4, ink)
            s.fill(x + i, bottom - 1, x + i + 2, bottom, ink)
        for i in range(3, bottom - 1, 3):
            s.fill(x + 3, i, x + 4, i + 2, ink)
            s.fill(x + 12, i, x + 13, i + 2, ink)
    s.fill(cell(13) + 3, 11, cell(13) + 13, 14, ink)
    for cell_no, filled in ((14, False), (15, True)):
        x = cell(cell_no)
        s.outline(x + 3, 2, x + 13, 14, ink)
        s.fill(x + 3, 5, x + 13, 6, ink)
        if filled:
            s.fill(x + 4, 6, x + 12, 13, ink)
    return s


def logo():
    """The about box's product mark, 64 pixels square: a ring around a brush tip."""
    s = Sheet(64, 64)
    ring, tip = (90, 160, 230, 255), (240, 240, 240, 255)
    s.disc(32, 32, 26, 31, ring)
    for row in range(30):
        half = max(1, (30 - row) // 3)
        s.fill(32 - half, 14 + row, 32 + half, 15 + row, tip)
    s.disc(32, 47, 0, 5, tip)
    return s


def main():
    data = sys.argv[1]
    tex = os.path.join(data, "textures")
    for theme, ink in INK.items():
        write_tga(os.path.join(tex, theme, "checkers.tga"), checkers(ink))
        write_tga(os.path.join(tex, theme, "baseicons.tga"), base_icons(ink))
        write_tga(os.path.join(tex, theme, "DownArrow.tga"), down_arrow(ink))
        write_tga(os.path.join(tex, theme, "property.tga"), property_button(ink))
        write_tga(os.path.join(tex, theme, "Icons16.tga"), icons16(ink))
        write_tga(os.path.join(tex, theme, "Locks.tga"), locks(ink))
        write_tga(os.path.join(tex, theme, "LayersIcons.tga"), layers_icons(ink))
    write_dds(os.path.join(tex, "DownArrow.dds"), down_arrow(INK["light"]))
    write_dds(os.path.join(tex, "icons", "smallicons.dds"), small_icons())
    write_dds(os.path.join(tex, "RightArrow.dds"), right_arrow())
    write_tga(os.path.join(tex, "close.tga"), close_box())
    write_tga(os.path.join(tex, "BothSideArrows.tga"), both_side_arrows())
    write_tga(os.path.join(tex, "CacheIcons.tga"), cache_icons())
    write_dds(os.path.join(tex, "PLM.dds"), logo())


if __name__ == "__main__":
    main()
