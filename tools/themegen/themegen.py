#!/usr/bin/env python3
"""Writes the interface theme presets into data/OptionsPresets: options forms that hold only
the interface colours, so applying one changes the look and no other setting. Colours are
32-bit words, alpha in the top byte, written as eight hexadecimal digits the way the options
form saves them. The output is the same on every run; run it again after changing a theme
and commit the files.

Usage: tools/themegen/themegen.py [output folder]   (default: data/OptionsPresets)
"""
import os
import sys

# Entry names of the options form, in its member order.
ENTRIES = (
    "TOP_BACKGR_COLOR",
    "BTM_BACKGR_COLOR",
    "GRID_COLOR",
    "INTERFACE_COLOR",
    "HEADERS_COLOR",
    "TOOL_HEADERS_COLOR",
    "AppOptions::FontColor",
    "AppOptions::EditAreaColor",
    "AppOptions::EditAreaBorderColor",
    "AppOptions::EditAreaBorderHighlightColor",
    "AppOptions::ActiveTabColor",
    "AppOptions::PassiveTabColor",
    "AppOptions::BackgroundTabColor",
    "AppOptions::ActiveTabFontColor",
    "AppOptions::HeadersFontColor",
    "AppOptions::ButtonsColor",
    "AppOptions::HighlightColor",
    "AppOptions::FontHighlightColor",
    "AppOptions::HintsColor",
    "AppOptions::HintsTextColor",
)

# One row per theme, values in the order of ENTRIES (RGB; alpha is always opaque).
THEMES = {
    "DefaultDark": (
        0x5A6068, 0x141414, 0x606060, 0x454545, 0x3C3C3C, 0x2A2A2A, 0xE0E0E0, 0x2E2E2E, 0x1E1E1E, 0x8A8A8A,
        0x5A5A5A, 0x3A3A3A, 0x303030, 0xFFFFFF, 0xE6E6E6, 0x505050, 0x6A7F99, 0xFFFFFF, 0x303030, 0xE0E0E0,
    ),
    "DefaultLight": (
        0xB4BCC4, 0x505458, 0x909090, 0xE6E6E6, 0xC8C8C8, 0xB0B0B0, 0x101010, 0xFFFFFF, 0xA0A0A0, 0x4A78B0,
        0xFFFFFF, 0xD0D0D0, 0xC0C0C0, 0x000000, 0x101010, 0xF0F0F0, 0xB8CCE8, 0x000000, 0xFFFFCC, 0x000000,
    ),
    "DefaultGrey": (
        0x828B94, 0x000000, 0x808080, 0x767676, 0x6A6A6A, 0x505050, 0xFFFFFF, 0x8C8C8C, 0x404040, 0x909090,
        0x9A9A9A, 0x6E6E6E, 0x646464, 0x000000, 0xFFFFFF, 0x7E7E7E, 0xA0A0A0, 0x000000, 0xFFFFCC, 0x000000,
    ),
    "DefaultYellow": (
        0x9A8E6A, 0x2A2416, 0x807050, 0xD8C88C, 0xC0A860, 0x806A30, 0x201A08, 0xF4ECD0, 0x8C7A44, 0xE0A020,
        0xF8F0D0, 0xC8B880, 0xB8A870, 0x000000, 0x201A08, 0xE6D8A0, 0xF0C850, 0x000000, 0xFFFFCC, 0x000000,
    ),
}


def preset(values):
    lines = ["<OptForm>"]
    for name, rgb in zip(ENTRIES, values):
        lines.append(" <%s>%08X</%s>" % (name, 0xFF000000 | rgb, name))
    lines.append("</OptForm>")
    return "\n".join(lines) + "\n"


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "data", "OptionsPresets")
    os.makedirs(out, exist_ok=True)
    for name, values in THEMES.items():
        assert len(values) == len(ENTRIES), name
        with open(os.path.join(out, name + ".Options.xml"), "w", newline="\n") as f:
            f.write(preset(values))


if __name__ == "__main__":
    main()
