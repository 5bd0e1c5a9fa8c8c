#!/usr/bin/env python3
"""Writes the interface skin textures into a data folder: frame textures of both themes on the
8 x 8 cell grid (32-bit TGA), the fill textures (32-bit DDS) and the default texture of batched
triangles. Usage: skingen.py <data folder>. Nothing it writes is kept in the source tree."""
import os
import struct
import sys

S = 64  # frame textures: 64 x 64, cells of 8 texels


def tga(path, w, h, px):
    """px(x, y) -> (r, g, b, a) with y from the top; written bottom-up as the format's default."""
    out = bytearray(struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, w, h, 32, 8))
    for y in range(h - 1, -1, -1):
        for x in range(w):
            r, g, b, a = px(x, y)
            out += bytes((b, g, r, a))
    write(path, out)


def dds(path, w, h, px):
    head = bytearray(128)
    head[0:4] = b'DDS '
    struct.pack_into('<7I', head, 4, 124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x8, h, w, w * 4, 0, 1)
    struct.pack_into('<8I', head, 76, 32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)
    struct.pack_into('<I', head, 108, 0x1000)
    out = bytearray(head)
    for y in range(h):
        for x in range(w):
            r, g, b, a = px(x, y)
            out += bytes((b, g, r, a))
    write(path, out)


def icon(x, y, ink):
    """The 16-pixel icon sheet: 16 x 16 cells of simple shapes, ink on transparent (the caller
    tints them)."""
    n = (y // 16) * 16 + x // 16
    u, v = x % 16 - 7.5, y % 16 - 7.5
    r2 = u * u + v * v
    kind = n % 6
    inside = (kind == 0 and r2 <= 36) or (kind == 1 and 16 <= r2 <= 42) or \
             (kind == 2 and abs(u) <= 5 and abs(v) <= 5) or (kind == 3 and v <= 5 and abs(u) <= (v + 6) / 2) or \
             (kind == 4 and (abs(u) <= 1 or abs(v) <= 1) and abs(u) <= 6 and abs(v) <= 6) or \
             (kind == 5 and (abs(u - v) <= 1.5 or abs(u + v) <= 1.5) and abs(u) <= 6)
    return ink + (255 if inside else 0,)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(data)
    os.replace(tmp, path)


def clamp(v):
    return max(0, min(255, int(v)))


def frame(base, border, light, shadow=True):
    """A framed panel: one cell of shadow/glow outside (the texture's outer cell), a border
    line, a vertical shade inside. base/border/light are grey or (r, g, b) levels."""
    def rgb(v):
        return v if isinstance(v, tuple) else (v, v, v)

    def px(x, y):
        # The panel spans the corner anchors, texels 8..56; the outer cell is shadow room.
        ix, iy = x - 8, y - 8
        if not (0 <= ix <= 48 and 0 <= iy <= 48):
            d = max(-ix, ix - 48, 0) + max(-iy, iy - 48, 0)
            return (0, 0, 0, clamp(70 - 9 * d) if shadow else 0)
        if ix in (0, 48) or iy in (0, 48):
            return rgb(border) + (255,)
        t = iy / 48.0
        b = rgb(base)
        l = rgb(light)
        return tuple(clamp(l[k] * (1 - t) + b[k] * t) for k in range(3)) + (255,)
    return px


def cross(base, mark):
    def px(x, y):
        if abs(x - y) < 3 and 16 <= x < 48 or abs(x + y - 63) < 3 and 16 <= x < 48:
            return mark + (255,)
        return base + (255,)
    return px


def dock(base, mark):
    def px(x, y):
        on = (16 <= x < 48 and 16 <= y < 48) and (x in (16, 17, 46, 47) or y in (16, 17, 18, 46, 47))
        return (mark if on else base) + (255,)
    return px


def pins(x, y):
    """The pin button's two 16-pixel cells, white ink on clear: 0 an open ring (unpinned),
    1 a filled disc (pinned)."""
    u, v = x % 16 - 7.5, y - 7.5
    r2 = u * u + v * v
    on = r2 <= 30 if x >= 16 else 14 <= r2 <= 30
    return (255, 255, 255, 255 if on else 0)


def small_white_icons(x, y):
    """Four 16-pixel cells of white ink on clear: a cross (close), a minus, a plus, a square."""
    n, u, v = x // 16, x % 16 - 7.5, y - 7.5
    on = [(abs(u - v) <= 1.2 or abs(u + v) <= 1.2) and abs(u) <= 5,
          abs(v) <= 1 and abs(u) <= 5,
          (abs(v) <= 1 or abs(u) <= 1) and abs(u) <= 5 and abs(v) <= 5,
          max(abs(u), abs(v)) <= 5 and max(abs(u), abs(v)) >= 4][n]
    return (255, 255, 255, 255 if on else 0)


def toolbar_icons():
    """The class explorer's tool-bar icons 0..12 in 24-pixel cells along the top edge of a
    512 x 32 sheet: a bevelled tile in one hue per icon with the icon's number in bars."""
    hues = [(200, 60, 60), (60, 160, 60), (60, 90, 200), (200, 160, 40), (150, 60, 180), (40, 170, 170),
            (220, 110, 40), (110, 110, 110), (170, 40, 110), (90, 140, 40), (40, 110, 160), (160, 120, 80),
            (100, 60, 160)]

    def px(x, y):
        i, cx = divmod(x, 24)
        if i >= len(hues) or y >= 24:
            return (0, 0, 0, 0)
        if not (3 <= cx <= 20 and 3 <= y <= 20):
            return (0, 0, 0, 0)
        if cx in (3, 20) or y in (3, 20):
            return (32, 32, 32, 255)
        r, g, b = hues[i]
        # One light bar per unit of the icon number, fives as a wider bar below.
        fives, ones = divmod(i, 5)
        if 6 <= y <= 8 and 6 <= cx <= 6 + 3 * ones - 2 and (cx - 6) % 3 != 2:
            return (250, 250, 250, 255)
        if 12 <= y <= 14 and fives and 6 <= cx <= 6 + 6 * fives - 2 and (cx - 6) % 6 != 5:
            return (250, 250, 250, 255)
        return (r, g, b, 255)
    return px


def main():
    if len(sys.argv) != 2:
        sys.stderr.write('usage: skingen.py <data folder>\n')
        return 2
    root = sys.argv[1]
    tex = os.path.join(root, 'textures')
    themes = {
        'dark': dict(button=(70, 40, 100), button2=(80, 30, 120), tab=(90, 50, 110), tab_in=(55, 40, 70),
                     line=(120, 120, 120), header=(60, 35, 85), plane=(225, 225, 225)),
        'light': dict(button=(215, 140, 245), button2=(200, 110, 240), tab=(235, 150, 250),
                      tab_in=(190, 140, 210), line=(100, 100, 100), header=(205, 150, 230), plane=(50, 50, 50)),
    }
    # The theme folder follows the font: "dark" for dark text on a light interface, "light" for
    # light text on a dark one. Most frames are tinted by their widget's colour; the menus'
    # holder strip is drawn untinted, so its plane takes the interface's own shade.
    for theme, c in themes.items():
        d = os.path.join(tex, theme)
        base, border, light = c['button']
        tga(os.path.join(d, 'stdbutton.tga'), S, S, frame(base, border, light))
        base, border, light = c['button2']
        tga(os.path.join(d, 'stdbutton2.tga'), S, S, frame(base, border, light))
        base, border, light = c['tab']
        tga(os.path.join(d, 'tabbutton.tga'), S, S, frame(base, border, light))
        base, border, light = c['tab_in']
        tga(os.path.join(d, 'tabbutton_inactive.tga'), S, S, frame(base, border, light))
        v = c['line'][0]
        tga(os.path.join(d, 'tabbutton_line.tga'), S, S, lambda x, y, v=v: (v, v, v, 255 if 24 <= y < 40 else 0))
        base, border, light = c['header']
        tga(os.path.join(d, 'dock_header.tga'), S, S, frame(base, border, light, shadow=False))
        v = c['plane'][0]
        tga(os.path.join(d, 'dock_header_plane.tga'), S, S, frame(v, v - 30, v + 20, shadow=False))
        ink = (255, 255, 255) if theme == 'dark' else (250, 250, 250)
        tga(os.path.join(d, 'Icons16.tga'), 256, 256, lambda x, y, ink=ink: icon(x, y, ink))
    tga(os.path.join(tex, 'dock_header_close.tga'), S, S, cross((150, 150, 150), (240, 240, 240)))
    tga(os.path.join(tex, 'dock_header_dock.tga'), S, S, dock((150, 150, 150), (240, 240, 240)))
    tga(os.path.join(tex, 'WindowsStandard', 'ToolBar.tga'), 512, 32, toolbar_icons())
    # The hint bar's frame, its close box, the pin button's sheet and the small white icons.
    tga(os.path.join(tex, 'stdbutton.tga'), S, S, frame(150, 90, 200))
    tga(os.path.join(tex, 'close.tga'), 16, 16, small_white_icons)
    tga(os.path.join(tex, '2knopki.tga'), 32, 16, pins)
    dds(os.path.join(tex, 'smallwhiteicons.dds'), 64, 16, small_white_icons)
    n = 64
    dds(os.path.join(tex, 'vista.dds'), n, n, lambda x, y: (clamp(255 - y * 1.2),) * 3 + (255,))
    dds(os.path.join(tex, 'vista2.dds'), n, n, lambda x, y: (clamp(240 - abs(y - 32) * 2),) * 3 + (255,))
    dds(os.path.join(tex, 'vista3.dds'), n, n, lambda x, y: (clamp(200 + abs(y - 32)),) * 3 + (255,))
    dds(os.path.join(tex, 'grad2.dds'), n, n, lambda x, y: (clamp(255 - y * 1.5),) * 3 + (255,))
    dds(os.path.join(tex, 'grey3.dds'), n, n, lambda x, y: (255, 255, 255, 255))
    # The default texture of batched triangles multiplies the vertex colours of everything drawn
    # without a texture of its own (plain rectangles and panels sample it at 0, 0): white, so
    # that they show their own colours.
    tga(os.path.join(root, 'Levels', 'Uv', 'Uv_d.tga'), 16, 16, lambda x, y: (255, 255, 255, 255))
    return 0


if __name__ == '__main__':
    sys.exit(main())
