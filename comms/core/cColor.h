// comms::cColor: the engine's colour, four floats (red, green, blue, alpha) normally in
// [0, 1], where 1 is full intensity and full opacity.
//
// Text form: "#rrggbbaa", eight hexadecimal digits, as colour fields and colour codes
// inside texts write it. The named colours are constant-initialised, so they hold their
// values before any static initialiser of another file runs.
#pragma once

#include "comms/core/cStr.h"

namespace comms {

class cColor {
public:
    constexpr cColor() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    constexpr cColor(float R, float G, float B, float A) : r(R), g(G), b(B), a(A) {}

    // Packed r in bits 0-7, g 8-15, b 16-23, a 24-31; each channel rounded to the nearest
    // of 0..255, clamped, NaN as 0.
    unsigned int ToDword() const;

    // Reads "#rrggbbaa" (letter case free; characters after the eighth digit ignored). A
    // null text, one shorter than 9 characters or one without the leading '#' gives
    // (0, 0, 0, 0); a character that is no hexadecimal digit counts as 0.
    static cColor FromString(const char *Text);
    // "#rrggbbaa" in lower case from the channels packed by ToDword.
    cStr ToString() const;
    // The same from integers, of which only the low 8 bits count.
    static cStr ToString(int R, int G, int B, int A);
    static cStr ToString(int Grey, int A);
    // "#rrggbb", alpha left out.
    cStr ToWebColor() const;

    // Shared-exponent RGB (bytes R, G, B, E): (R, G, B) * 2^(E - 136), alpha 1; E 0 is black.
    static cColor FromRgbe(const unsigned char *Rgbe);
    // The bytes R | G << 8 | B << 16 | E << 24 of r, g and b (alpha ignored); 0 when the
    // largest channel is below 1e-32 or not a number. Values beyond the coding saturate.
    unsigned int ToRgbe() const;

    float r, g, b, a;

    // Named colours: the CSS extended colour keywords of the same name with alpha 1, except
    // Zero (all 0), Transparent (white, alpha 0), Green (0, 255, 0), MidGreen (0, 128, 0)
    // and DarkSeaGreen (143, 188, 139).
    static const cColor Zero, Transparent, AliceBlue, AntiqueWhite, Aqua, Aquamarine, Azure, Beige, Bisque, Black,
        BlanchedAlmond, Blue, BlueViolet, Brown, BurlyWood, CadetBlue, Chartreuse, Chocolate, Coral, CornflowerBlue,
        Cornsilk, Crimson, Cyan, DarkBlue, DarkCyan, DarkGoldenrod, DarkGray, DarkGreen, DarkKhaki, DarkMagenta,
        DarkOliveGreen, DarkOrange, DarkOrchid, DarkRed, DarkSalmon, DarkSeaGreen, DarkSlateBlue, DarkSlateGray,
        DarkTurquoise, DarkViolet, DeepPink, DeepSkyBlue, DimGray, DodgerBlue, Firebrick, FloralWhite, ForestGreen,
        Fuchsia, Gainsboro, GhostWhite, Gold, Goldenrod, Gray, Green, MidGreen, GreenYellow, Honeydew, HotPink,
        IndianRed, Indigo, Ivory, Khaki, Lavender, LavenderBlush, LawnGreen, LemonChiffon, LightBlue, LightCoral,
        LightCyan, LightGoldenrodYellow, LightGray, LightGreen, LightPink, LightSalmon, LightSeaGreen, LightSkyBlue,
        LightSlateGray, LightSteelBlue, LightYellow, Lime, LimeGreen, Linen, Magenta, Maroon, MediumAquamarine,
        MediumBlue, MediumOrchid, MediumPurple, MediumSeaGreen, MediumSlateBlue, MediumSpringGreen, MediumTurquoise,
        MediumVioletRed, MidnightBlue, MintCream, MistyRose, Moccasin, NavajoWhite, Navy, OldLace, Olive, OliveDrab,
        Orange, OrangeRed, Orchid, PaleGoldenrod, PaleGreen, PaleTurquoise, PaleVioletRed, PapayaWhip, PeachPuff,
        Peru, Pink, Plum, PowderBlue, Purple, Red, RosyBrown, RoyalBlue, SaddleBrown, Salmon, SandyBrown, SeaGreen,
        SeaShell, Sienna, Silver, SkyBlue, SlateBlue, SlateGray, Snow, SpringGreen, SteelBlue, Tan, Teal, Thistle,
        Tomato, Turquoise, Violet, Wheat, White, WhiteSmoke, Yellow, YellowGreen;
};

} // namespace comms
