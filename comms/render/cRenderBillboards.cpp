// Billboards of the render facade: squares and velocity streaks around world points, built
// on the CPU from the camera's Right and Up and drawn in one indexed draw per call. No
// depth, cull or blend state is set.
#include "comms/render/cRender.h"
#include "comms/render/cRenderDrawUtil.h"
#include "comms/render/cViewer.h"

namespace comms {

namespace {

using namespace drawutil;
using PC = cVertex::PositionColored;
using PT = cVertex::PositionTextured;
using PCT = cVertex::PositionColoredTextured;

// The quad about p with edges U (up) and R (right): top left, bottom left, bottom right,
// top right.
void QuadCorners(const cVec3 &p, const cVec3 &U, const cVec3 &R, cVec3 *Out) {
    // U and R are whole edges, so half of each puts p in the middle. With p at the origin, R = (2,
    // 0, 0) and U = (0, 2, 0) the corners are (-1, 1), (-1, -1), (1, -1) and (1, 1).
    Out[0] = p - R * 0.5f + U * 0.5f;
    Out[1] = Out[0] - U;
    Out[2] = Out[0] - U + R;
    Out[3] = Out[0] + R;
}

// Matched by index to the order of QuadCorners, so v is 1 on the top edge and 0 on the bottom
// edge. Reordering either one alone would turn or mirror the texture.
const cVec2 QuadUV[4] = {cVec2(0, 1), cVec2(0, 0), cVec2(1, 0), cVec2(1, 1)};

// Base is the vertex count before the quad's own four vertices are added. For a second quad Base
// is 4, and the pattern 0, 1, 3, 0, 3, 2 becomes 4, 5, 7, 4, 7, 6.
void AddIndices(cList<int> &Indices, int Base, const int (&Pattern)[6]) {
    for (int i : Pattern) {
        Indices.Add(Base + i);
    }
}

cColor Modulate(const cColor &a, const cColor &b) { return cColor(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a); }

// The four corners of a quad with one colour and texture coordinates 0 to 1.
void AddColoredQuad(cList<PCT> &Vertices, cList<int> &Indices, const cVec3 (&k)[4], unsigned Color,
                    const int (&Pattern)[6]) {
    // Indices go in before the vertices, because Count() must still be the position of this quad's
    // first corner.
    AddIndices(Indices, Vertices.Count(), Pattern);
    for (int j = 0; j < 4; j++) {
        Vertices.Add(PCT{k[j], Color, QuadUV[j]});
    }
}

// One draw of all quads with the current shader; nothing for none.
template <class V> void DrawQuads(const cList<V> &Vertices, const cList<int> &Indices) {
    if (Vertices.Count() > 0) {
        cRender::DrawIndexed(cTopology::TriangleList, Vertices.ToPtr(), Vertices.Count(), Indices.ToPtr(),
                             Indices.Count(), 4);
    }
}

// Without a viewer the world X and Y axes stand in, so the quads lie in the XY plane.
cVec3 ViewerRight() { return cRender::s_Viewer != nullptr ? cRender::s_Viewer->m_Right : cVec3::AxisX; }
cVec3 ViewerUp() { return cRender::s_Viewer != nullptr ? cRender::s_Viewer->m_Up : cVec3::AxisY; }

} // namespace

void cRender::DrawBillboardQuadsSolid(const cVec3 *Points, int Count, float Size, const cColor &Color) {
    static CachedID Sh;
    static cList<PC> Vertices;
    static cList<int> Indices;
    // Corners stored top left, bottom left, top right, bottom right.
    static const int Pattern[6] = {0, 1, 3, 0, 3, 2};
    // The lists are static and keep their contents between calls; without the clearing, the quads
    // of the last call would be drawn again.
    Vertices.Clear();
    Indices.Clear();
    // Size scales the whole edge, so with unit axes a Size of 2 reaches 1 to each side of the
    // point. One size serves all points, hence the edges are worked out once before the loop.
    const cVec3 U = ViewerUp() * Size, R = ViewerRight() * Size;
    const unsigned c = Color.ToDword();
    for (int i = 0; Points != nullptr && i < Count; i++) {
        cVec3 k[4];
        QuadCorners(Points[i], U, R, k);
        AddIndices(Indices, Vertices.Count(), Pattern);
        // k[3] goes before k[2] to give the storage order that Pattern expects. Triangles 0, 1, 3
        // and 0, 3, 2 are then the same two, with the same winding, that QuadIndices makes from
        // the unswapped order.
        const PC v[4] = {{k[0], c}, {k[1], c}, {k[3], c}, {k[2], c}};
        Vertices.AddRange(v, 4);
    }
    // Leaving here keeps the current shader untouched when there is nothing to draw.
    if (Vertices.Count() == 0) {
        return;
    }
    SetShader(Sh.Get([] { return GetShaderID("Colored", PC::FormatID, nullptr); }));
    DrawIndexed(cTopology::TriangleList, Vertices.ToPtr(), Vertices.Count(), Indices.ToPtr(), Indices.Count(), 4);
}

// The caller sets a shader that takes PositionTextured vertices, with its texture and constants,
// before the call; only the geometry is made here.
void cRender::DrawBillboardQuadsTexturedCurShader(const cVec3 *Points, int Count, float Size) {
    static cList<PT> Vertices;
    static cList<int> Indices;
    Vertices.Clear();
    Indices.Clear();
    const cVec3 U = ViewerUp() * Size, R = ViewerRight() * Size;
    for (int i = 0; Points != nullptr && i < Count; i++) {
        cVec3 k[4];
        QuadCorners(Points[i], U, R, k);
        AddIndices(Indices, Vertices.Count(), QuadIndices);
        for (int j = 0; j < 4; j++) {
            Vertices.Add(PT{k[j], QuadUV[j]});
        }
    }
    DrawQuads(Vertices, Indices);
}

void cRender::DrawBillboardQuadsTextured(const cVec3 *Points, int Count, float Size, int TextureID,
                                         const cColor &Modulator) {
    static Lookup l;
    static int Sh = -1, Sh_Sampler = -1, Sh_Modulator = -1;
    // The shader comes first, since the sampler and constant are looked up in it. The IDs stay in
    // statics for calls where the lookup is not fresh.
    if (l.Fresh()) {
        Sh = GetShaderID("Textured", PT::FormatID, nullptr);
        Sh_Sampler = GetSamplerID(Sh, "s_Sampler");
        Sh_Modulator = GetShaderConstID(Sh, "c_Modulator");
    }
    // The shader, texture and constant are set before the points are looked at, so a call with no
    // points still changes them.
    SetShader(Sh);
    SetTexture(Sh_Sampler, TextureID);
    SetShaderConst(Sh_Modulator, Modulator);
    DrawBillboardQuadsTexturedCurShader(Points, Count, Size);
}

void cRender::DrawBillboardQuadsColoredTexturedCurShader(const cVec3 *Points, const cColor *Colors,
                                                         const float *Sizes, int Count, const cColor &Modulator,
                                                         const cVec3 &Right, const cVec3 &Up) {
    static cList<PCT> Vertices;
    static cList<int> Indices;
    Vertices.Clear();
    Indices.Clear();
    // The three arrays run in parallel and each needs Count entries. If one is null, nothing is
    // drawn.
    for (int i = 0; Points != nullptr && Colors != nullptr && Sizes != nullptr && i < Count; i++) {
        cVec3 k[4];
        QuadCorners(Points[i], Up * Sizes[i], Right * Sizes[i], k);
        // The modulator is multiplied in per vertex on the CPU, before the colour is packed, so
        // the shader needs no constant for it.
        AddColoredQuad(Vertices, Indices, k, Modulate(Modulator, Colors[i]).ToDword(), QuadIndices);
    }
    DrawQuads(Vertices, Indices);
}

void cRender::DrawBillboardQuadsColoredTextured(const cVec3 *Points, const cColor *Colors, const float *Sizes,
                                                int Count, int TextureID) {
    static Lookup l;
    static int ShaderID = -1, Sh_Sampler = -1;
    if (l.Fresh()) {
        ShaderID = GetShaderID("ColoredTextured", PCT::FormatID, nullptr);
        Sh_Sampler = GetSamplerID(ShaderID, "s_Sampler");
    }
    SetShader(ShaderID);
    SetTexture(Sh_Sampler, TextureID);
    // White multiplies by one and leaves the colours in Colors as they are.
    DrawBillboardQuadsColoredTexturedCurShader(Points, Colors, Sizes, Count, cColor::White, ViewerRight(),
                                               ViewerUp());
}

void cRender::DrawBillboardSparksColoredTexturedCurShader(const cVec3 *Points, const cColor *Colors,
                                                          const float *Sizes, const cVec3 *Velocities, int Count,
                                                          const cColor &Modulator, const cVec3 &Right,
                                                          const cVec3 &Up) {
    static cList<PCT> Vertices;
    static cList<int> Indices;
    // The opposite winding to the quads.
    static const int Pattern[6] = {0, 2, 1, 0, 3, 2};
    Vertices.Clear();
    Indices.Clear();
    for (int i = 0; Points != nullptr && Colors != nullptr && Sizes != nullptr && Velocities != nullptr && i < Count;
         i++) {
        const cVec3 &p = Points[i], &v = Velocities[i];
        const float s = Sizes[i];
        // Taken from the unnormalised velocity, since it later lengthens the streak by one world
        // unit per unit of speed.
        const float Speed = v.Length();
        // The velocity's screen projection turned a quarter turn.
        cVec3 Across = Up * cVec3::Dot(Right, v) - Right * cVec3::Dot(Up, v);
        cVec3 Along = v;
        // A zero velocity has no direction, and one straight along the view has no Across, hence
        // the Right and Up handed over here. Along keeps its depth part, so a streak seen end on
        // looks shorter.
        Along.NormalizeSafe(Right);
        Across.NormalizeSafe(Up);
        cVec3 k[4];
        // Example: p at the origin, v = (3, 0, 0), s = 1, Right = X, Up = Y. The head edge is at x
        // = 0.5 and the tail edge at 0.5 - (1 + 3) = -3.5, with y from -0.5 to 0.5.
        k[0] = p + Across * (s / 2.0f) + Along * (s / 2.0f);
        k[1] = k[0] - Across * s;
        k[2] = k[1] - Along * (s + Speed);
        k[3] = k[0] - Along * (s + Speed);
        // These corners run round the opposite way to those of QuadCorners, so the reversed
        // pattern makes both kinds face the same way. Texture u is 0 at the head and 1 at the
        // tail.
        AddColoredQuad(Vertices, Indices, k, Modulate(Modulator, Colors[i]).ToDword(), Pattern);
    }
    DrawQuads(Vertices, Indices);
}

} // namespace comms
