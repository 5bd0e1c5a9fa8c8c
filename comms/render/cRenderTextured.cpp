// Textured rectangles and icons of the render facade, in viewport pixels (y down).
#include "comms/render/cRender.h"
#include "comms/render/cRenderDrawUtil.h"

#include <cstdint>

namespace comms {

namespace {

using namespace drawutil;
using PT = cVertex::PositionTextured;

// One compiled variant of the textured-rectangle shader and its ids.
struct TexturedVariant {
    // Keeps the pointer without copying the text, so the text has to outlive the object; the
    // literals in PickVariant do.
    TexturedVariant(const char *d, bool o) : Defines(d), OverridesAlpha(o) {}
    const char *Defines;
    // Has to agree with OVERRIDE_ALPHA in Defines: c_Alpha is looked up and set on this flag
    // alone.
    bool OverridesAlpha;
    Lookup Start;
    int Shader = -1, Sampler = -1, Alpha = -1;

    void Find() {
        if (!Start.Fresh()) {
            return;
        }
        Shader = cRender::GetShaderID("TexturedUI", PT::FormatID, Defines);
        Sampler = cRender::GetSamplerID(Shader, "s_Src");
        Alpha = OverridesAlpha ? cRender::GetShaderConstID(Shader, "c_Alpha") : -1;
    }
};

// The variant for a texture dimension, an alpha override and the alpha-as-colour flag: the
// flag matters for 2D textures and for volumes with an override only.
TexturedVariant &PickVariant(cDimension::Enum Dim, bool Override, bool AlphaAsColor) {
    // Static, so the variants keep their ids between calls and the returned reference stays valid.
    // Constructing them requests no shader; that waits until Find runs on the variant picked.
    static TexturedVariant Shader1D{"#define SRC_1D", false};
    static TexturedVariant Shader1D_Over{"#define SRC_1D\n#define OVERRIDE_ALPHA", true};
    static TexturedVariant Shader3D{"#define SRC_3D", false};
    static TexturedVariant Shader3D_Over{"#define SRC_3D\n#define OVERRIDE_ALPHA", true};
    static TexturedVariant Shader3D_Over_Alpha{
        "#define SRC_3D\n#define OVERRIDE_ALPHA\n#define ALPHA_CHANNEL_AS_COLOR", true};
    static TexturedVariant ShaderCube{"#define SRC_CUBE", false};
    static TexturedVariant ShaderCube_Over{"#define SRC_CUBE\n#define OVERRIDE_ALPHA\n\n", true};
    static TexturedVariant Shader2D{"#define SRC_2D", false};
    static TexturedVariant Shader2D_Alpha{"#define SRC_2D\n#define ALPHA_CHANNEL_AS_COLOR", false};
    static TexturedVariant Shader2D_Over{"#define SRC_2D\n#define OVERRIDE_ALPHA", true};
    static TexturedVariant Shader2D_Over_Alpha{
        "#define SRC_2D\n#define OVERRIDE_ALPHA\n#define ALPHA_CHANNEL_AS_COLOR", true};
    switch (Dim) {
    case cDimension::D1: return Override ? Shader1D_Over : Shader1D;
    case cDimension::D3: return !Override ? Shader3D : AlphaAsColor ? Shader3D_Over_Alpha : Shader3D_Over;
    case cDimension::Cube: return Override ? ShaderCube_Over : ShaderCube;
    // Serves 2D and any dimension without a case of its own; FillRectangleTextured has turned None
    // away before.
    default:
        return Override ? (AlphaAsColor ? Shader2D_Over_Alpha : Shader2D_Over)
                        : (AlphaAsColor ? Shader2D_Alpha : Shader2D);
    }
}

} // namespace

// Draws with the shader and textures already set, so the caller has to choose them first. Without
// Flip the top edge samples v = 0 and the bottom edge v = 1; Flip exchanges the two.
void cRender::FillRectangleTexturedCurShader(const cRect &r, bool Flip) {
    SetFlat();
    const float v0 = Flip ? 1.0f : 0.0f, v1 = 1.0f - v0;
    const PT v[4] = {{cVec3(r.Left, r.Top, 0.0f), cVec2(0, v0)},
                     {cVec3(r.Right, r.Top, 0.0f), cVec2(1, v0)},
                     {cVec3(r.Right, r.Bottom, 0.0f), cVec2(1, v1)},
                     {cVec3(r.Left, r.Bottom, 0.0f), cVec2(0, v1)}};
    // A picture is shown filled even while the scene is drawn as wires.
    const bool Wireframe = s_Wireframe;
    if (Wireframe) {
        SetWireframe(false);
    }
    DrawIndexed(cTopology::TriangleList, v, 4, QuadIndices, 6, 4);
    if (Wireframe) {
        SetWireframe(true);
    }
}

// An Alpha of -1 picks a variant without c_Alpha; other values, 0 included, are handed to the
// shader. Unlike DrawIcon this makes no SetBlendState call, so the choice of blending is left to
// the caller.
void cRender::FillRectangleTextured(const cRect &Rect, int TextureID, float Alpha, bool AlphaChannelAsColor) {
    SetFlat();
    const cDimension::Enum Dim = GetTextureDimension(TextureID);
    if (Dim == cDimension::None) {
        return;
    }
    // Every value but exactly -1 overrides, a NaN included.
    const bool Override = !(Alpha == -1.0f);
    TexturedVariant &v = PickVariant(Dim, Override, AlphaChannelAsColor);
    // Has to come before the ids are read: they are -1 until the first lookup.
    v.Find();
    SetShader(v.Shader);
    SetTexture(v.Sampler, TextureID);
    if (v.OverridesAlpha) {
        SetShaderConst(v.Alpha, Alpha);
    }
    // Render targets come out upside down on backends other than OpenGL.
    const bool Flip = GetTextureRenderTargetUsage(TextureID) && GetType() == 2;
    // cRenderGL answers 1 from GetType, so under OpenGL Flip is false even for a render target.
    FillRectangleTexturedCurShader(Rect, Flip);
}

// Maps one cell of a single horizontal row onto r; Index counts cells along u and does not wrap to
// another row. For a 256 by 64 texture, 32 by 32 cells and Index 3, u runs from 0.375 to 0.5, and
// v from 0.5 at the top to 1 at the bottom.
void cRender::DrawIcon(const cRect &r, int TextureID, int Index, IconState::Enum State, float Alpha,
                       int CellWidth, int CellHeight) {
    static Lookup l;
    static int ShaderID = -1, SamplerID = -1, DisabledID = -1, HotID = -1, AlphaID = -1;
    const int W = GetTextureWidth(TextureID), H = GetTextureHeight(TextureID);
    // Both sizes are divisors below, and the size queries can answer -1 or 0 for an id out of
    // range.
    if (W < 1 || H < 1) {
        return;
    }
    // Widened to 64 bits before the product, and below before the + 1, so a large Index cannot
    // overflow int.
    const float u0 = (float)((int64_t)Index * CellWidth) / (float)W;
    const float u1 = (float)(((int64_t)Index + 1) * CellWidth) / (float)W;
    const float vTop = 1.0f - (float)CellHeight / (float)H;
    const PT v[4] = {{cVec3(r.Left, r.Bottom, 0.0f), cVec2(u0, 1.0f)},
                     {cVec3(r.Left, r.Top, 0.0f), cVec2(u0, vTop)},
                     {cVec3(r.Right, r.Top, 0.0f), cVec2(u1, vTop)},
                     {cVec3(r.Right, r.Bottom, 0.0f), cVec2(u1, 1.0f)}};
    if (l.Fresh()) {
        ShaderID = GetShaderID("IconUI", PT::FormatID, nullptr);
        SamplerID = GetSamplerID(ShaderID, "s_Decal");
        DisabledID = GetShaderConstID(ShaderID, "c_Disabled");
        HotID = GetShaderConstID(ShaderID, "c_Hot");
        AlphaID = GetShaderConstID(ShaderID, "c_Alpha");
    }
    SetBlendState(AlphaBlend());
    SetFlat();
    SetShader(ShaderID);
    SetTexture(SamplerID, TextureID);
    // Both switches are written on each draw, 0 included, so that a state set for the previous
    // icon does not carry over.
    SetShaderConst(DisabledID, State == IconState::Disabled ? 1.0f : 0.0f);
    SetShaderConst(HotID, State == IconState::Hot ? 1.0f : 0.0f);
    SetShaderConst(AlphaID, Alpha);
    DrawIndexed(cTopology::TriangleList, v, 4, QuadIndices, 6, 4);
}

} // namespace comms
