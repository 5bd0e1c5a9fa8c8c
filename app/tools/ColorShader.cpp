/*
 * Recolours one sample at a time, in place, for each brush operation of the colour-change tool.
 * Most operations go through HSV or a weighted grey and need only the colour itself. Sharpen and
 * smooth share one blend toward or away from the neighbours' average, read through the records of
 * the caller's context: texels if there is a texel record, else grid points. Most classes come in
 * opposite pairs, where Invert makes one act much like the other. The operations hold no state,
 * but they read the pen's colours, GlobalHueShift and the current mesh when called.
 */
#include "app/tools/ColorShader.h"

#include "app/core/PackedColor.h"
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BasicWidgets.h"

using comms::cVec3;
using comms::cVec4;

float GlobalHueShift = 64.0f;

namespace {

cVec3 Rgb(const cVec4 &c) { return cVec3(c.x, c.y, c.z); }
void SetRgb(cVec4 &c, const cVec3 &v) {
    c.x = v.x;
    c.y = v.y;
    c.z = v.z;
}

// The HSV operations change the triple of a copy; the fourth component stays.
template <class Fn> void InHSV(cVec4 &Colour, Fn Change) {
    cVec3 c = Rgb(Colour), hsv;
    RGBtoHSV(c, hsv);
    Change(hsv);
    HSVtoRGB(hsv, c);
    SetRgb(Colour, c);
}

// Callers take only hue and saturation from the result; the brightness is ignored.
cVec3 PenHSV() {
    cVec3 c = Rgb(GeneralPen::Color), hsv;
    RGBtoHSV(c, hsv);
    return hsv;
}

void CapAt255(cVec4 &Colour) {
    for (int i = 0; i < 3; i++) {
        if (Colour[i] > 255.0f) {
            Colour[i] = 255.0f;
        }
    }
}

// A saturation of 0.3 becomes 0.6, and 0.7 becomes 1.4, which Capped holds at 1. Pure grey has
// saturation 0, so doubling leaves it grey.
void ScaleSaturation(cVec4 &Colour, bool Capped) {
    InHSV(Colour, [Capped](cVec3 &hsv) {
        hsv.y *= 2.0f;
        if (Capped && hsv.y > 1.0f) {
            hsv.y = 1.0f;
        }
    });
    CapAt255(Colour);
}

// Dividing by the sum of the weights lets them be any positive numbers: with 3, 5, 2 the triple
// (100, 200, 50) gives (300 + 1000 + 100) / 10 = 140.
void Grey(cVec4 &Colour, float a, float b, float c) {
    const float g = (a * Colour.x + b * Colour.y + c * Colour.z) / (a + b + c);
    Colour.x = Colour.y = Colour.z = g;
}

void Black(cVec4 &Colour) {
    InHSV(Colour, [](cVec3 &hsv) { hsv.z = 0.0f; });
}

void Brighter(cVec4 &Colour) {
    Colour = Colour * 1.5f;
    CapAt255(Colour);
}

// One wrap is enough only while Step stays within 360 degrees either way. Hue 30 with step -64
// gives -34, which wraps to 326.
void ShiftHue(cVec4 &Colour, float Step) {
    InHSV(Colour, [Step](cVec3 &hsv) {
        hsv.x += Step;
        if (hsv.x < 0.0f) {
            hsv.x += 360.0f;
        } else if (hsv.x > 360.0f) {
            hsv.x -= 360.0f;
        }
    });
}

// With k = 1 the colour becomes the neighbours' average; with k = -0.5 it moves half the
// difference away from it, so 100 against an average of 80 gives 110. That can leave the valid
// range, hence the clamp. Without a context or records only the clamp runs.
void NeighbourBlend(cVec4 &Colour, ColorShader *Context, float k) {
    if (Context != nullptr && Context->TexelRecord != nullptr) {
        PerformCOPL(Context->TexelRecord, k, Colour);
    } else if (Context != nullptr && Context->VertexRecord != nullptr) {
        PerformCOP(Context->VertexRecord, k, Colour);
    }
    clamp4D(Colour);
}

// The layer ID the neighbour blends read.
int CurrentLayerID(const ModelPointsScope &S) { return CPMS != nullptr ? CPMS->CurrLayer : S.CurrLayer; }

} // namespace

// ---- the operations

void ColorShader::Modify(cVec4 &Colour, bool, ColorShader *) {
    Colour = GeneralPen::EnableColor != 0 ? GeneralPen::CurrColor1 * 255.0f : cVec4(255.0f, 255.0f, 255.0f, 255.0f);
}
int ColorShader::GetIcon() { return 30; }
int ColorShader::GetIconTexture() { return GetBaseIcons(); }
const char *ColorShader::GetHint() { return "COLOROP_DEFAULT_HINT"; }
const char *ColorShader::GetMessage() { return "COLOROP_DEFAULT"; }

// Key must be a string literal, because the hint key is made by joining adjacent literals:
// "COLOROP_DARKEN" also yields "COLOROP_DARKEN_HINT". The icon texture is not overridden, so these
// classes share the base one.
#define PELM_COLOR_SHADER_TEXTS(Class, Icon, Key)                                                                      \
    int Class::GetIcon() { return Icon; }                                                                              \
    const char *Class::GetHint() { return Key "_HINT"; }                                                               \
    const char *Class::GetMessage() { return Key; }

PELM_COLOR_SHADER_TEXTS(ColorShaderDesaturate, 31, "COLOROP_DESATURATE")
void ColorShaderDesaturate::Modify(cVec4 &Colour, bool Invert, ColorShader *) {
    if (Invert) {
        ScaleSaturation(Colour, false);
    } else {
        Grey(Colour, 3.0f, 5.0f, 2.0f);
    }
}

PELM_COLOR_SHADER_TEXTS(ColorShaderColorize, 32, "COLOROP_COLORIZE")
void ColorShaderColorize::Modify(cVec4 &Colour, bool Invert, ColorShader *) {
    // Not an exact mirror of Desaturate: the grey weights differ, and only the direct stroke here
    // caps the saturation.
    if (Invert) {
        Grey(Colour, 4.0f, 5.0f, 3.0f);
    } else {
        ScaleSaturation(Colour, true);
    }
}

PELM_COLOR_SHADER_TEXTS(ColorShaderDarken, 33, "COLOROP_DARKEN")
void ColorShaderDarken::Modify(cVec4 &Colour, bool Invert, ColorShader *) { Invert ? Brighter(Colour) : Black(Colour); }

PELM_COLOR_SHADER_TEXTS(ColorShaderLighten, 34, "COLOROP_LIGHTEN")
void ColorShaderLighten::Modify(cVec4 &Colour, bool Invert, ColorShader *) { Invert ? Black(Colour) : Brighter(Colour); }

PELM_COLOR_SHADER_TEXTS(ColorShaderSharpen, 30, "COLOROP_SHARPEN")
void ColorShaderSharpen::Modify(cVec4 &Colour, bool Invert, ColorShader *Context) {
    NeighbourBlend(Colour, Context, Invert ? 1.0f : -0.5f);
}

PELM_COLOR_SHADER_TEXTS(ColorShaderSmooth, 30, "COLOROP_SMOOTH")
void ColorShaderSmooth::Modify(cVec4 &Colour, bool Invert, ColorShader *Context) {
    NeighbourBlend(Colour, Context, Invert ? -0.5f : 1.0f);
}

PELM_COLOR_SHADER_TEXTS(ColorShaderIncHue, 30, "COLOROP_INC_HUE")
void ColorShaderIncHue::Modify(cVec4 &Colour, bool Invert, ColorShader *) {
    // The triple is stored blue first, so a conversion that expects red first sees hue h as 240 -
    // h, and subtracting there raises the real hue. Pure red reads as 240; minus 64 it is 176,
    // which is a real hue of 64.
    ShiftHue(Colour, Invert ? GlobalHueShift : -GlobalHueShift);
}

PELM_COLOR_SHADER_TEXTS(ColorShaderDecHue, 30, "COLOROP_DEC_HUE")
void ColorShaderDecHue::Modify(cVec4 &Colour, bool Invert, ColorShader *) {
    ShiftHue(Colour, Invert ? -GlobalHueShift : GlobalHueShift);
}

PELM_COLOR_SHADER_TEXTS(ColorShaderSubstHue, 30, "COLOROP_SUBST_HUE")
void ColorShaderSubstHue::Modify(cVec4 &Colour, bool, ColorShader *) {
    const cVec3 Pen = PenHSV();
    // Saturation and brightness stay, so a grey sample, having no saturation, remains grey;
    // SubstHueSat tints it.
    InHSV(Colour, [&Pen](cVec3 &hsv) { hsv.x = Pen.x; });
}

PELM_COLOR_SHADER_TEXTS(ColorShaderSubstHueSat, 30, "COLOROP_SUBST_HUESAT")
void ColorShaderSubstHueSat::Modify(cVec4 &Colour, bool, ColorShader *) {
    const cVec3 Pen = PenHSV();
    InHSV(Colour, [&Pen](cVec3 &hsv) {
        hsv.x = Pen.x;
        hsv.y = Pen.y;
    });
}
#undef PELM_COLOR_SHADER_TEXTS

ColorShader *const *StandardColorShaders() {
    static ColorShader Paint;
    static ColorShaderDesaturate Desaturate;
    static ColorShaderColorize Colorize;
    static ColorShaderDarken Darken;
    static ColorShaderLighten Lighten;
    static ColorShaderSharpen Sharpen;
    static ColorShaderSmooth Smooth;
    static ColorShaderIncHue IncHue;
    static ColorShaderDecHue DecHue;
    static ColorShaderSubstHue SubstHue;
    static ColorShaderSubstHueSat SubstHueSat;
    // The position in this array is the operation's index. If NumColorShaders grows without a new
    // entry here, the tail is filled with null pointers.
    static ColorShader *const All[NumColorShaders] = {&Paint,  &Desaturate, &Colorize, &Darken, &Lighten,    &Sharpen,
                                                      &Smooth, &IncHue,     &DecHue,   &SubstHue, &SubstHueSat};
    return All;
}

// ---- neighbour blends

void PerformCOP(ModPointInfo *Record, float k, cVec4 &Colour) {
    // The face must be tested before the cast below, which would turn a negative one into a huge
    // index.
    if (Record == nullptr || CPMS == nullptr || Record->Face < 0) {
        return;
    }
    static constexpr int StepX[4] = {-1, 1, 0, 0}, StepY[4] = {0, 0, -1, 1};
    PolyMesh &M = *CPMS;
    cVec3 Sum(0.0f, 0.0f, 0.0f);
    float Total = 0.0f;
    for (int i = 0; i < 4; i++) {
        const PointInfo Q = M.GetPoint(unsigned(Record->Face), Record->X + StepX[i], Record->Y + StepY[i], nullptr, true);
        if (Q.Point == nullptr) {
            continue;
        }
        // Only the stroke-start values: what this stroke painted around the point does not count.
        const OneLayerPoint *H = M.GetFaceHistory(unsigned(Q.Face), nullptr);
        if (H == nullptr) {
            continue;
        }
        // Face, position and row width all come from Q, because a step over the grid's edge may be
        // answered with a point of another face.
        const OneLayerPoint &L = H[Q.Y * Q.Width + Q.X];
        // Weighting keeps faint neighbours from tinting the result: 200 at opacity 1 and 100 at
        // opacity 0.25 average to 225 / 1.25 = 180.
        Sum += Rgb(DW2V4D(L.Color)) * L.Opacity;
        Total += L.Opacity;
    }
    // With no usable neighbour, or only fully transparent ones, Colour stays as it was and the
    // division by zero is avoided.
    if (Total > 0.0f) {
        SetRgb(Colour, Rgb(Colour) + (Sum * (1.0f / Total) - Rgb(Colour)) * k);
    }
}

void PerformCOPL(ModPointInfoPL *Record, float k, cVec4 &Colour) {
    // A negative column marks an interpolated sample, which has no texel neighbours.
    if (Record == nullptr || Record->Scope == nullptr || Record->X < 0) {
        return;
    }
    static constexpr int StepX[8] = {1, -1, 0, 0, 1, 1, -1, -1}, StepY[8] = {0, 0, 1, -1, -1, 1, 1, -1};
    ModelPointsScope &S = *Record->Scope;
    const int LayerID = CurrentLayerID(S);
    cVec3 Sum(0.0f, 0.0f, 0.0f);
    float Total = 0.0f;
    int Count = 0;
    for (int i = 0; i < 8; i++) {
        MapQuadRef R;
        R.LayerID = LayerID;
        if (!S.GetQuadRef(R, Record->X + StepX[i], Record->Y + StepY[i], false, false, false)) {
            continue;
        }
        const uint32_t Code = R.Tile->Summ[R.Index].Code;
        if (TexelKind(Code) == 0) {
            continue;
        }
        if (TexelKind(Code) == 2) {
            // A seam texel stands for the texel across the seam.
            const int sx = int(Code & 0x3FFF), sy = int((Code >> 14) & 0x3FFF);
            MapQuadRef Far;
            Far.LayerID = LayerID;
            if (!S.GetQuadRef(Far, sx, sy, false, false, false)) {
                continue;
            }
            // From here on the far texel is used like a direct neighbour. Its own code is not
            // looked at, so a seam is followed only once.
            R = Far;
        }
        // A neighbour without layer data is left out of Count too, so it does not pull the average
        // opacity down.
        if (R.LQ == nullptr) {
            continue;
        }
        const cVec4 c = DW2V4D(R.LQ->Points[R.Index].Color);
        Sum += Rgb(c) * c.w;
        Total += c.w;
        Count++;
    }
    if (Count > 0 && Total > 0.0f) {
        SetRgb(Colour, Rgb(Colour) + (Sum * (1.0f / Total) - Rgb(Colour)) * k);
        // Count includes transparent texels, unlike the colour weights: opacities 255, 255, 0, 0
        // average to 127.5, while the colour comes from the first two alone. If all are
        // transparent, the opacity is left alone as well.
        Colour.w += (Total / float(Count) - Colour.w) * k;
    }
}
