// comms::cTheme_WindowsStandard: the flat theme: grey faces with two-pixel bevels, a blue
// caption gradient, pixel glyphs for arrows, check marks and window buttons, dotted focus
// rectangles and embossed grey text on disabled controls. It does not animate (its rates are
// infinite, so every tend jumps) and nothing grows on hover. It alone draws tooltips.
//
// Fonts, the tool-bar texture, the vendor flag and the glyph shader are looked up on first
// use after each start of the render backend. Main thread only.
#pragma once

#include "comms/widgets/cTheme.h"

namespace comms {

class cTheme_WindowsStandard : public cTheme {
public:
    // Fill styles (0..8) and glyphs (9..16).
    struct WindowsStandard {
        enum Enum : int {
            Raised = 0, Pushed, Dither, CaptionButton, Field, Sunken, GroupBox, Ridge, RaisedThin,
            Arrow, ArrowDisabled, Cross, Min, Max, Restore, Corner, Check
        };
    };

    // The metrics; needs the render facade for the fonts and the tool-bar texture.
    cTheme_WindowsStandard();

    void Draw(const DrawArgs &Args) const override;

    // The bevel: r filled with Face, then two lines each of a (outer, upper and left), b (inner,
    // upper and left), c (inner, lower and right) and d (outer, lower and right).
    void DrawRectangleWindowsStandard(const cRect &r, const cColor &a, const cColor &b, const cColor &Face,
                                      const cColor &c, const cColor &d) const;
    // One fill style over r, every colour's alpha times Alpha. Origin anchors the dither
    // (needed by Dither only); Flag picks each style's variant; Text is the group box caption.
    void FillRectangleWindowsStandard(const cRect &r, WindowsStandard::Enum Style, const cVec2 *Origin, bool Flag,
                                      const char *Text, float Alpha) const;
    // One glyph, its pixels at whole offsets through M; Disabled greys the check mark only.
    // Values outside 9..16 draw nothing. Leaves the world matrix at identity.
    void DrawDecalWindowsStandard(WindowsStandard::Enum Glyph, const cMat4 &M, bool Disabled) const;

    // A glyph's pixels: offset and colour.
    struct GlyphPoint {
        int x, y;
        cColor Color;
    };
    // The pixels of a glyph (null and 0 for a value outside 9..16); Disabled as above.
    static const GlyphPoint *GetGlyph(WindowsStandard::Enum Glyph, bool Disabled, int *Count);
};

} // namespace comms
