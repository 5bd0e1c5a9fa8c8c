// The colour operations of the colour-change tool (ColorShader and its ten subclasses) and the
// neighbour blends they use. Colours are four floats 0..255 in packed-word order (blue, green,
// red, fourth byte). The operations keep no state: the eleven in GeneralPen::Shaders have no
// records; a caller that needs a neighbourhood passes a context whose records name the point
// being painted, one context per worker thread. The blends only read the mesh, its stroke
// history and the per-texel store.
#pragma once

#include "comms/core/cVec4.h"

struct ModPointInfo;
struct ModPointInfoPL;

// The hue step in degrees of the two hue operations; the tool's panel sets it.
extern float GlobalHueShift;

class ColorShader {
public:
    ModPointInfo *VertexRecord = nullptr;
    ModPointInfoPL *TexelRecord = nullptr;

    virtual ~ColorShader() = default;
    // Turns Colour into the operation's target in place; Invert is the Ctrl state.
    virtual void Modify(comms::cVec4 &Colour, bool Invert, ColorShader *Context);
    // The cell in the tool icons, and their texture.
    virtual int GetIcon();
    virtual int GetIconTexture();
    // Text keys of the hint and the name.
    virtual const char *GetHint();
    virtual const char *GetMessage();
};

#define PELM_COLOR_SHADER(Class)                                                                                       \
    class Class : public ColorShader {                                                                                 \
    public:                                                                                                            \
        void Modify(comms::cVec4 &Colour, bool Invert, ColorShader *Context) override;                                 \
        int GetIcon() override;                                                                                        \
        const char *GetHint() override;                                                                                \
        const char *GetMessage() override;                                                                             \
    };
PELM_COLOR_SHADER(ColorShaderDesaturate)
PELM_COLOR_SHADER(ColorShaderColorize)
PELM_COLOR_SHADER(ColorShaderDarken)
PELM_COLOR_SHADER(ColorShaderLighten)
PELM_COLOR_SHADER(ColorShaderSharpen)
PELM_COLOR_SHADER(ColorShaderSmooth)
PELM_COLOR_SHADER(ColorShaderIncHue)
PELM_COLOR_SHADER(ColorShaderDecHue)
PELM_COLOR_SHADER(ColorShaderSubstHue)
PELM_COLOR_SHADER(ColorShaderSubstHueSat)
#undef PELM_COLOR_SHADER

// The eleven operations in GeneralPen::Shaders order: ColorShader, Desaturate, Colorize,
// Darken, Lighten, Sharpen, Smooth, IncHue, DecHue, SubstHue, SubstHueSat. Static objects
// without records that live as long as the program.
ColorShader *const *StandardColorShaders();
constexpr int NumColorShaders = 11;

// Move Colour's first three components toward the opacity-weighted average colour of the
// point's neighbours by the fraction k (negative k sharpens); nothing for a null record.
// PerformCOP reads the four grid neighbours' stroke-start values, only on faces with a stroke
// history. PerformCOPL reads the eight neighbour texels of the current layer (a seam texel
// stands for the texel its code names) and also moves the fourth component toward their
// average opacity.
void PerformCOP(ModPointInfo *Record, float k, comms::cVec4 &Colour);
void PerformCOPL(ModPointInfoPL *Record, float k, comms::cVec4 &Colour);
