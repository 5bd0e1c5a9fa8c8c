// The colour formulas of the layer adjustments and their point functions on grid points and
// texels.
#include "app/core/PackedColor.h"
#include "app/layers/LayerOps.h"
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/MeshRecords.h"

#include <cmath>

using comms::cVec3;
using comms::cVec4;

namespace {
// Recolours one packed colour at a time for six adjustments. The point functions hand the colour
// of a layer point or texel to the command's Correct together with its freeze fraction, and
// Correct passes a formula on unpacked channels to Recolour, which mixes, clamps and repacks.
// Colours are handled in b, g, r order throughout, blue being the low byte. CorrectGamma keeps a
// lookup table between calls, and TransformColorSpace needs PreApply to have run before its
// Correct.
struct Rgb {
    double b, g, r;
};
double Clamp(double v, double Lo, double Hi) { return v < Lo ? Lo : v > Hi ? Hi : v; }

// Scales the stored freeze to 0..1, so 65535 gives 1. A missing texel record counts as not frozen.
float TexelFreeze(const ModPointInfoPL *P) { return P->Texel != nullptr ? float(P->Texel->Freeze) / 65535.0f : 0.0f; }
} // namespace

// New computes the new (b, g, r) from the old; the result is mixed with the old by f, clamped
// to Lo..255 (Lo below 0: no lower bound) and packed with the old top byte.
template <class Fn> uint32_t BasicLayerOp::Recolour(uint32_t Color, float f, float Lo, bool DoClamp, Fn New) {
    const cVec4 Old = DW2V4D(Color);
    Rgb n = New(Rgb{Old.x, Old.y, Old.z});
    // f is the share of the old colour that survives. Mixing comes before clamping, so an
    // overshoot still counts: a new value of 300 over an old 200 at f 0.5 gives 250, where
    // clamping first would give 227.5.
    if (f > 0.0f) {
        n.b = n.b * (1.0 - f) + double(Old.x) * f;
        n.g = n.g * (1.0 - f) + double(Old.y) * f;
        n.r = n.r * (1.0 - f) + double(Old.z) * f;
    }
    if (DoClamp) {
        // The huge negative bound leaves only the upper limit of 255 in force.
        const double L = Lo < 0.0f ? -1e30 : double(Lo);
        n.b = Clamp(n.b, L, 255.0);
        n.g = Clamp(n.g, L, 255.0);
        n.r = Clamp(n.r, L, 255.0);
    }
    // The old top byte travels in w and takes no part in the mix or the clamp.
    cVec4 Out(float(n.b), float(n.g), float(n.r), Old.w);
    return V4D2DW(Out);
}

// Each command's point functions: the formula on the layer point's or texel's colour.
#define PELM_COLOUR_POINT_FUNCTIONS(Class)                                                                     \
    void Class::ApplyToPointOnFace(ModPointInfo *P) {                                                          \
        const float f = FreezeOf(P->Point->Freeze);                                                            \
        if (f < 1.0f) {                                                                                        \
            P->LayerPoint->Color = Correct(P->LayerPoint->Color, f);                                           \
        }                                                                                                      \
    }                                                                                                          \
    void Class::ApplyToPointPL(ModPointInfoPL *P) {                                                            \
        const float f = FreezeOf(TexelFreeze(P));                                                              \
        if (f < 1.0f) {                                                                                        \
            P->LayerTexel->Color = Correct(P->LayerTexel->Color, f);                                           \
        }                                                                                                      \
    }

// Each use defines both point functions of one command. Points with f of 1 or more are skipped, so
// their packed colour is not rewritten at all.
PELM_COLOUR_POINT_FUNCTIONS(CorrectBrightContrast)
PELM_COLOUR_POINT_FUNCTIONS(TransformColorSpace)
PELM_COLOUR_POINT_FUNCTIONS(CorrectCMYK)
PELM_COLOUR_POINT_FUNCTIONS(CorrectGamma)
PELM_COLOUR_POINT_FUNCTIONS(CorrectRGB)
PELM_COLOUR_POINT_FUNCTIONS(CorrectHSV)
#undef PELM_COLOUR_POINT_FUNCTIONS

uint32_t CorrectBrightContrast::Correct(uint32_t Color, float f) const {
    // The small 0.0001 keeps the divisor above zero at a contrast of 100. Contrast 0 gives exactly
    // 1, and contrast 50 gives about 3.
    const double k = (double(Contrast) + 100.0001) / (100.0001 - double(Contrast));
    // Channels are stretched around mid grey 128 and then shifted. With contrast 50 and brightness
    // 10, a channel of 138 becomes about 10 * 3 + 138 = 168.
    const double Shift = 128.0 + double(Brightness);
    return Recolour(Color, f, 0.0f, true, [&](Rgb c) {
        return Rgb{(c.b - 128.0) * k + Shift, (c.g - 128.0) * k + Shift, (c.r - 128.0) * k + Shift};
    });
}

uint32_t CorrectGamma::Correct(uint32_t Color, float f) {
    // The table is rebuilt only when the gamma differs from the one it was filled for, which
    // spares a pow per channel of each point.
    if (TableGamma != Gamma) {
        for (int i = 0; i < 256; i++) {
            // Entries stay fractional, so rounding waits until packing. Gamma 2 maps 128 to about
            // 64.25.
            Table[i] = 255.0 * std::pow(double(i) / 255.0, double(Gamma));
        }
        TableGamma = Gamma;
    }
    // The old channels are whole bytes, so the power of each is looked up.
    return Recolour(Color, f, -1.0f, true, [&](Rgb c) {
        return Rgb{Table[int(c.b)], Table[int(c.g)], Table[int(c.r)]};
    });
}

uint32_t CorrectRGB::Correct(uint32_t Color, float f) const {
    return Recolour(Color, f, -1.0f, true, [&](Rgb c) {
        // The deltas are percentages: 100 leaves a channel alone, and 150 takes 200 to 300, which
        // is cut to 255 when nothing is frozen.
        return Rgb{c.b * DeltaB / 100.0, c.g * DeltaG / 100.0, c.r * DeltaR / 100.0};
    });
}

uint32_t CorrectCMYK::Correct(uint32_t Color, float f) const {
    // DeltaK works in reverse: 100 gives a factor of 1, 150 gives 0.5, and 200 gives black.
    const double k = (200.0 - DeltaK) / 100.0;
    return Recolour(Color, f, -1.0f, true, [&](Rgb c) {
        // Each channel is scaled by two of the three percentages, hence the two divisions by 100.
        // Lowering DeltaC alone to 50 halves blue and green and leaves red as it was.
        return Rgb{c.b * DeltaM * DeltaC * k / 100.0 / 100.0, c.g * DeltaC * DeltaY * k / 100.0 / 100.0,
                   c.r * DeltaM * DeltaY * k / 100.0 / 100.0};
    });
}

uint32_t CorrectHSV::Correct(uint32_t Color, float f) const {
    return Recolour(Color, f, 0.0f, false, [&](Rgb c) {
        cVec3 Col(float(c.b / 255.0), float(c.g / 255.0), float(c.r / 255.0)), Hsv;
        RGBtoHSV(Col, Hsv);
        Hsv.x -= DeltaH;
        // One wrap is enough only while DeltaH stays within a full turn. Hue 30 with DeltaH 50
        // gives -20, which becomes 340.
        if (Hsv.x < 0.0f) {
            Hsv.x += 360.0f;
        } else if (Hsv.x >= 360.0f) {
            Hsv.x -= 360.0f;
        }
        // Recolour is called without clamping here, so these caps are what hold saturation and
        // value at their upper limit.
        Hsv.y = std::fmin(1.0f, Hsv.y * DeltaS / 100.0f);
        Hsv.z = std::fmin(1.0f, Hsv.z * DeltaV / 100.0f);
        HSVtoRGB(Hsv, Col);
        return Rgb{Col.x * 255.0, Col.y * 255.0, Col.z * 255.0};
    });
}

void TransformColorSpace::PreApply() {
    // Unpacks in the same b, g, r order as Rgb, so that index k means the same channel in Correct.
    auto Vec = [](uint32_t c) { return cVec3(float(c & 0xFF), float((c >> 8) & 0xFF), float((c >> 16) & 0xFF)); };
    Red = Vec(NewRed);
    Green = Vec(NewGreen);
    Blue = Vec(NewBlue);
}

uint32_t TransformColorSpace::Correct(uint32_t Color, float f) const {
    const float s = 1.0f / 255.0f;
    return Recolour(Color, f, 0.0f, true, [&](Rgb c) {
        Rgb n;
        // Lets the loop write blue, green and red by index. Each result is the sum of the three
        // target colours weighted by the old channels, so pure red 255 turns into exactly NewRed,
        // and overlapping targets may exceed 255 before the clamp.
        double *Out[3] = {&n.b, &n.g, &n.r};
        for (int k = 0; k < 3; k++) {
            *Out[k] = (float(c.b) * Blue[k] + (float(c.g) * Green[k] + float(c.r) * Red[k])) * s;
        }
        return n;
    });
}
