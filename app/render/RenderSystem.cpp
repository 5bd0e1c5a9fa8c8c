/*
 * Collects coloured lines and textured triangles as vertices in four shared lists and turns a list
 * into one draw call when it is flushed. The 2D entry points flip y with the viewer's height at
 * the moment they append, while the 3D ones append positions as given. Shader, texture and depth
 * changes act at once but queued primitives wait, so what is drawn depends on the state at the
 * flush: flush before changing state. The shader and texture ids are looked up at flush time and
 * kept for the running backend. The global functions at the end convert their arguments and
 * forward to the comms ones.
 */
#include "app/render/RenderSystem.h"
#include "app/render/IRenderSystem.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <emmintrin.h>

#include <climits>
#include <cmath>
#include <cstddef>

namespace comms {

// Each line is two consecutive vertices, so the count stays even. No limit is checked for this
// list: it grows until a flush names it.
cList<cVertex::PositionColored> s_RsLines2D;
cList<cVertex::PositionColored> s_RsLines3D;
cList<cVertex::PositionColoredTextured2> s_RsPoly2D;
// Grows until rsFlush is called for it; unlike the 2D triangles, appending here never triggers a
// draw.
cList<cVertex::PositionColoredTextured2> s_RsPoly3D;
// While true, DrawBatch binds neither shader nor default texture, for line batches as well as
// triangle batches.
bool s_RsCustomShader = false;

namespace {

// Counted in vertices and tested after appending: 50 quads make exactly 300 and stay queued, the
// 51st makes 306 and causes the flush.
constexpr int MaxPoly2D = 300;
// Also vertices, so 10,000 lines stay queued and the next one, making 20,002, flushes them all.
constexpr int MaxLines3D = 20000;

// 0xAARRGGBB to the bytes red, green, blue, alpha.
uint32_t SwapRB(uint32_t c) { return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16); }

// Without a viewer the height is 0, so the flip in Screen then just negates y instead of
// dereferencing null.
float ViewerHeight() {
    const cViewer *v = cRender::s_Viewer;
    return v != nullptr ? v->m_State.Viewport.Bottom - v->m_State.Viewport.Top : 0.0f;
}

// Turns upward y into downward y: with a viewer 600 high, y = 100 is stored as 500. The x and z
// values pass unchanged.
cVec3 Screen(const cVec3 &p) { return cVec3(p.x, ViewerHeight() - p.y, p.z); }

// Stores the positions as given, so a 2D caller must have flipped y already. The colour swap
// happens here, so callers pass unswapped 0xAARRGGBB words.
void AddLine(cList<cVertex::PositionColored> &Batch, const cVec3 &p0, const cVec3 &p1, uint32_t c0, uint32_t c1) {
    Batch.Add(cVertex::PositionColored{p0, SwapRB(c0)});
    Batch.Add(cVertex::PositionColored{p1, SwapRB(c1)});
}

// Swaps the colour like AddLine; passing an already swapped colour would exchange red and blue
// again.
cVertex::PositionColoredTextured2 Vertex(const cVec3 &p, uint32_t c, float u0, float v0, float u1, float v1) {
    return cVertex::PositionColoredTextured2{p, SwapRB(c), cVec2(u0, v0), cVec2(u1, v1)};
}

// Call only after a primitive is complete: the flush draws and empties the list, so a half-written
// triangle would be drawn and pointers into the list would go stale. The other three batches stay
// queued.
void AfterPoly2D() {
    if (s_RsPoly2D.Count() > MaxPoly2D) {
        rsFlush(true, false, false, false);
    }
}

// The array holds two sets of three (u, v) pairs: point i reads its first pair at 2i and its
// second at 6 + 2i, so p1 takes elements 2, 3 and 8, 9. All twelve floats must be readable.
void AddTriangle(cList<cVertex::PositionColoredTextured2> &Batch, const cVec3 &p0, const cVec3 &p1, const cVec3 &p2,
                 const float *uv12, uint32_t c0, uint32_t c1, uint32_t c2) {
    Batch.Add(Vertex(p0, c0, uv12[0], uv12[1], uv12[6], uv12[7]));
    Batch.Add(Vertex(p1, c1, uv12[2], uv12[3], uv12[8], uv12[9]));
    Batch.Add(Vertex(p2, c2, uv12[4], uv12[5], uv12[10], uv12[11]));
}

// Room for six more vertices at the batch's end, to be written in place; null when the batch
// is full or memory ran out.
cVertex::PositionColoredTextured2 *SixMore(cList<cVertex::PositionColoredTextured2> &Batch) {
    // The old count is both the index of the first new vertex and the base for the overflow test:
    // n + 6 is computed only when it fits an int.
    const int n = Batch.Count();
    if (n > INT_MAX - 6) {
        Batch.AddRange(Batch.ToPtr(), 6); // a full list refuses it, with its log line
        return nullptr;
    }
    // One growth check for the six: glyphs and frame pieces come by the thousand per frame.
    if (!Batch.SetCountUnfilled(n + 6)) {
        // Callers must test for null and drop the whole primitive, which keeps the list a multiple
        // of three vertices.
        return nullptr;
    }
    // The pointer is taken after the growth, which may have moved the storage. The count already
    // includes the six, so all of them must be written before anything flushes or appends.
    return Batch.ToPtr() + n;
}

// Corners p0..p3 with their texture corners (index 0: left or right, 1: top or bottom per
// corner); stored as (p0, p2, p3) and (p0, p3, p1).
void AddQuad(cList<cVertex::PositionColoredTextured2> &Batch, const cVec3 *p, const uint32_t *c, const cRect &uv,
             const cRect &uv2, bool TopFirst) {
    cVertex::PositionColoredTextured2 *Six = SixMore(Batch);
    if (Six == nullptr) {
        return;
    }
    // Odd corners are the right ones. With TopFirst, corners 0 and 1 take the top of the texture;
    // without it, corners 2 and 3 do. So p0 gets (left, top) for 2D quads and (left, bottom) for
    // 3D ones.
    const auto Corner = [&](int i) {
        const bool Right = (i & 1) != 0;
        const bool Top = (i < 2) == TopFirst;
        return Vertex(p[i], c[i], Right ? uv.Right : uv.Left, Top ? uv.Top : uv.Bottom, Right ? uv2.Right : uv2.Left,
                      Top ? uv2.Top : uv2.Bottom);
    };
    Six[0] = Corner(0);
    Six[1] = Corner(2);
    Six[2] = Corner(3);
    // Corners 0 and 3 lie on the shared diagonal, so their finished vertices are copied instead of
    // being built twice.
    Six[3] = Six[0];
    Six[4] = Six[2];
    Six[5] = Corner(1);
}

// Ids shared by all flushes, -1 until Objects has looked them up.
struct Shared {
    cRenderLookup Start;
    int Lines2D = -1, Lines3D = -1, Poly2D = -1, Poly3D = -1;
    int Sampler2D = -1, Sampler3D = -1;
    int SamplerState = -1, DefaultTexture = -1;
};

Shared &Objects() {
    static Shared s;
    // Made on the first flush of each backend start: ids do not outlive their backend.
    if (s.Start.Fresh()) {
        const int pc = cVertex::PositionColored::FormatID;
        const int pct2 = cVertex::PositionColoredTextured2::FormatID;
        s.Lines2D = IRS->GetShaderID("LinesPointsUI", pc, "");
        s.Lines3D = IRS->GetShaderID("Colored", pc, "");
        // The same shader name with a different define gives separate ids for the screen-space and
        // world-space variants.
        s.Poly2D = IRS->GetShaderID("RenderSystem", pct2, "#define SCREEN_SPACE");
        s.Poly3D = IRS->GetShaderID("RenderSystem", pct2, "#define WORLD_SPACE");
        // A sampler is looked up in a particular shader, so this must follow the shader ids, and
        // each variant gets its own lookup.
        s.Sampler2D = cRender::GetSamplerID(s.Poly2D, "s_Sampler0");
        s.Sampler3D = cRender::GetSamplerID(s.Poly3D, "s_Sampler0");
        s.SamplerState = cRender::GetSamplerStateID(cFilter::TrilinearAniso, cAddressMode::Wrap, cAddressMode::Wrap,
                                                    cAddressMode::Wrap);
        // Uses the sampler state made just above, so the order of these two lines matters.
        s.DefaultTexture = cRender::GetTextureID("Levels/Uv/Uv_d", s.SamplerState);
    }
    return s;
}

// Draws the whole list and empties it. Callers test for an empty list first. Sampler is read only
// when Textured is true, which is why line batches can pass -1.
template <class T> void DrawBatch(cList<T> &Batch, cTopology::Enum Topology, int Shader, int Sampler, bool Textured) {
    // With a caller's shader set, whatever shader and textures are bound at this moment are used;
    // the caller's shader is not bound again here.
    if (!s_RsCustomShader) {
        cRender::SetShader(Shader);
        if (Textured) {
            cRender::SetTexture(Sampler, Objects().DefaultTexture);
        }
    }
    cRender::DrawArrays(Topology, Batch.ToPtr(), Batch.Count());
    // Emptied only after the draw call has been given the list's memory; without this the same
    // primitives would be drawn again at the next flush.
    Batch.Clear();
}

} // namespace

void rsLine(float x0, float y0, float x1, float y1, float z, uint32_t Color0, uint32_t Color1) {
    AddLine(s_RsLines2D, Screen(cVec3(x0, y0, z)), Screen(cVec3(x1, y1, z)), Color0, Color1);
}
void rsLine(float x0, float y0, float x1, float y1, float z, uint32_t Color) {
    rsLine(x0, y0, x1, y1, z, Color, Color);
}
// Positions are appended without the y flip. The limit is tested after both ends are stored, so a
// line is never split between two draws.
void rsLine(const cVec3 &p0, const cVec3 &p1, uint32_t Color0, uint32_t Color1) {
    AddLine(s_RsLines3D, p0, p1, Color0, Color1);
    if (s_RsLines3D.Count() > MaxLines3D) {
        rsFlush(false, false, false, true);
    }
}
void rsLine(const cVec3 &p0, const cVec3 &p1, uint32_t Color) { rsLine(p0, p1, Color, Color); }

void rsPoly(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const float *uv12, uint32_t c0, uint32_t c1,
            uint32_t c2) {
    AddTriangle(s_RsPoly3D, p0, p1, p2, uv12, c0, c1, c2);
}
// The second texture set is all zeros here, unlike rsPoly2DUV, which repeats the first set.
void rsPoly(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, float u0, float v0, float u1, float v1, float u2,
            float v2, uint32_t c0, uint32_t c1, uint32_t c2) {
    const float uv[12] = {u0, v0, u1, v1, u2, v2, 0, 0, 0, 0, 0, 0};
    rsPoly(p0, p1, p2, uv, c0, c1, c2);
}
// Zero coordinates make all three vertices sample the same texel of both sets.
void rsPoly(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, uint32_t c0, uint32_t c1, uint32_t c2) {
    const float uv[12] = {};
    rsPoly(p0, p1, p2, uv, c0, c1, c2);
}
void rsPoly(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, uint32_t Color) { rsPoly(p0, p1, p2, Color, Color, Color); }

// The other 2D triangle functions end up here, so the y flip and the limit test happen once per
// triangle.
void rsPoly2DUV2(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, uint32_t c0, uint32_t c1, uint32_t c2,
                 const float *uv12) {
    AddTriangle(s_RsPoly2D, Screen(p0), Screen(p1), Screen(p2), uv12, c0, c1, c2);
    AfterPoly2D();
}
// Fills both texture sets with the same coordinates.
void rsPoly2DUV(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, uint32_t c0, uint32_t c1, uint32_t c2, float u0,
                float v0, float u1, float v1, float u2, float v2) {
    const float uv[12] = {u0, v0, u1, v1, u2, v2, u0, v0, u1, v1, u2, v2};
    rsPoly2DUV2(p0, p1, p2, c0, c1, c2, uv);
}
void rsPoly2D(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, uint32_t c0, uint32_t c1, uint32_t c2) {
    const float uv[12] = {};
    rsPoly2DUV2(p0, p1, p2, c0, c1, c2, uv);
}

// No y flip, and the final false gives p0 and p1 the bottom edge of the texture rectangles.
void rsQuad(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, const cRect &uv, const cRect &uv2,
            uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    const cVec3 p[4] = {p0, p1, p2, p3};
    const uint32_t c[4] = {c0, c1, c2, c3};
    AddQuad(s_RsPoly3D, p, c, uv, uv2, false);
}
void rsQuad(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, uint32_t c0, uint32_t c1, uint32_t c2,
            uint32_t c3) {
    rsQuad(p0, p1, p2, p3, cRect::Zero, cRect::Zero, c0, c1, c2, c3);
}
void rsQuad(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, uint32_t Color) {
    rsQuad(p0, p1, p2, p3, cRect::Zero, cRect::Zero, Color, Color, Color, Color);
}
// One rectangle serves both texture sets.
void rsQuad(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, const cRect &uv, uint32_t Color) {
    rsQuad(p0, p1, p2, p3, uv, uv, Color, Color, Color, Color);
}
void rsQuad(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, const cRect &uv, uint32_t c0,
            uint32_t c1, uint32_t c2, uint32_t c3) {
    rsQuad(p0, p1, p2, p3, uv, uv, c0, c1, c2, c3);
}
void rsQuad(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, const cRect &uv, const cRect &uv2,
            uint32_t Color) {
    rsQuad(p0, p1, p2, p3, uv, uv2, Color, Color, Color, Color);
}

// Corners are flipped before storing, and the final true gives p0 and p1 the top edge of the
// texture rectangles.
void rsQuad2D(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, uint32_t c0, uint32_t c1,
              uint32_t c2, uint32_t c3, const cRect &uv, const cRect &uv2) {
    const cVec3 p[4] = {Screen(p0), Screen(p1), Screen(p2), Screen(p3)};
    const uint32_t c[4] = {c0, c1, c2, c3};
    AddQuad(s_RsPoly2D, p, c, uv, uv2, true);
    AfterPoly2D();
}
void rsQuad2D(const cVec3 &p0, const cVec3 &p1, const cVec3 &p2, const cVec3 &p3, uint32_t c0, uint32_t c1,
              uint32_t c2, uint32_t c3, const cRect &uv) {
    rsQuad2D(p0, p1, p2, p3, c0, c1, c2, c3, uv, uv);
}

// Colours follow the corners: c0 left top, c1 right top, c2 left bottom, c3 right bottom.
// AddQuad's order then gives the triangles (left top, left bottom, right bottom) and (left top,
// right bottom, right top).
void rsRect(const cRect &r, const cRect &uv, float z, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    rsQuad2D(cVec3(r.Left, r.Top, z), cVec3(r.Right, r.Top, z), cVec3(r.Left, r.Bottom, z),
             cVec3(r.Right, r.Bottom, z), c0, c1, c2, c3, uv, uv);
}
void rsRect(const cRect &r, const cRect &uv, float z, uint32_t Color) {
    // Every glyph comes this way: the six vertices rsQuad2D stores for this rectangle, each
    // written as two whole lanes made in registers (pieces of a vertex written and read back
    // whole would wait on the store buffer). Only bits are moved: the floats stay as given.
    static_assert(sizeof(cVertex::PositionColoredTextured2) == 32 &&
                      offsetof(cVertex::PositionColoredTextured2, TexCoord0) == 16 &&
                      offsetof(cVertex::PositionColoredTextured2, TexCoord1) == 24,
                  "a vertex is (x, y, z, colour) and (u, v, u, v)");
    // When no room could be made the rectangle is dropped without writing anything.
    cVertex::PositionColoredTextured2 *Six = SixMore(s_RsPoly2D);
    if (Six != nullptr) {
        const float H = ViewerHeight();
        // Gives (z, colour, 0, 0). The cast carries the colour's bits over unchanged; a conversion
        // to float would alter them.
        const __m128 zc = _mm_unpacklo_ps(_mm_set_ss(z), _mm_castsi128_ps(_mm_cvtsi32_si128(int(SwapRB(Color)))));
        // Interleaves x and y into (x, y, 0, 0), then puts the low half of zc on top: (x, y, z,
        // colour), the first 16 bytes of a vertex.
        const auto Corner = [&](float x, float y) {
            return _mm_movelh_ps(_mm_unpacklo_ps(_mm_set_ss(x), _mm_set_ss(y)), zc);
        };
        const __m128 LeftTop = Corner(r.Left, H - r.Top), LeftBottom = Corner(r.Left, H - r.Bottom);
        const __m128 RightBottom = Corner(r.Right, H - r.Bottom), RightTop = Corner(r.Right, H - r.Top);
        // uv as (left, top, right, bottom): each corner's (u, v) twice.
        const __m128 t = _mm_loadu_ps(&uv.Left);
        // The macro lists lanes from high to low, so (1, 0, 1, 0) yields (left, top, left, top),
        // and (3, 2, 3, 2) below yields (right, bottom, right, bottom). The load of t relies on
        // the rectangle's four floats lying in the order left, top, right, bottom.
        const __m128 uvLT = _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 0, 1, 0));
        const __m128 uvLB = _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 0, 3, 0));
        const __m128 uvRB = _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 2, 3, 2));
        const __m128 uvRT = _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 2, 1, 2));
        float *v = &Six[0].Pos.x;
        // Writes one 32-byte vertex as two unaligned stores and moves on by eight floats.
        const auto Put = [&v](__m128 Position, __m128 Texture) {
            _mm_storeu_ps(v, Position);
            _mm_storeu_ps(v + 4, Texture);
            v += 8;
        };
        // This order must stay the same as in AddQuad, or the one-colour and four-colour
        // rectangles would differ in their triangles.
        Put(LeftTop, uvLT);
        Put(LeftBottom, uvLB);
        Put(RightBottom, uvRB);
        Put(LeftTop, uvLT);
        Put(RightBottom, uvRB);
        Put(RightTop, uvRT);
    }
    // Must come after the six are written, since a flush draws and empties the list that Six
    // points into.
    AfterPoly2D();
}
void rsRect(const cRect &r, float z, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    rsRect(r, cRect::Zero, z, c0, c1, c2, c3);
}
void rsRect(const cRect &r, float z, uint32_t Color) { rsRect(r, cRect::Zero, z, Color, Color, Color, Color); }
// Only the low corner is rounded, then Size is added: x = 10 with Size 5 gives ceil(7.5) = 8, so
// the square runs from 8 to 13.
void rsRect(float x, float y, float Size, uint32_t Color) {
    const float l = std::ceil(x - Size / 2), t = std::ceil(y - Size / 2);
    rsRect(cRect(l, t, l + Size, t + Size), 0.0f, Color);
}

// With height 100 and r = (10, 20, 30, 50), Y0 is 80 and Y1 is 50; the outline runs from x 10 to
// 29 and from y 50 to 79, keeping the far edges one pixel inside.
void rsFrame(const cRect &r, float z, uint32_t Color) {
    const float H = ViewerHeight();
    const float L = r.Left, R = r.Right, Y0 = H - r.Top, Y1 = H - r.Bottom;
    // Already in viewer pixels: appended without the y conversion.
    AddLine(s_RsLines2D, cVec3(L, Y1, z), cVec3(L, Y0 - 1, z), Color, Color);
    // Starts at L + 1 because the left line already begins at the corner (L, Y1).
    AddLine(s_RsLines2D, cVec3(L + 1, Y1, z), cVec3(R - 1, Y1, z), Color, Color);
    AddLine(s_RsLines2D, cVec3(R - 1, Y1, z), cVec3(R - 1, Y0, z), Color, Color);
    AddLine(s_RsLines2D, cVec3(L, Y0 - 1, z), cVec3(R - 1, Y0 - 1, z), Color, Color);
}

// Binds at once and does not flush: primitives already queued will also be drawn with this shader
// unless rsFlush is called first.
void rsSetShader(int ShaderID) {
    if (ShaderID == -1) {
        return;
    }
    cRender::SetShader(ShaderID);
    s_RsCustomShader = true;
}
// Only drops the flag. The batcher's own shader is bound again when the next non-empty batch is
// drawn, so flush before this call whatever the custom shader should draw.
void rsRestoreShader() { s_RsCustomShader = false; }
// Takes effect at once, with the arguments in the opposite order to cRender's. For the triangle
// batches' own sampler it lasts only while a custom shader is set; otherwise DrawBatch binds the
// default texture over it.
void rsSetTexture(int TextureID, int SamplerID) { cRender::SetTexture(SamplerID, TextureID); }
// Applies to later draws, including primitives queued before the call. Enabled, a fragment at
// equal depth still passes; disabled, -1 is given instead of a state id.
void rsEnableZ(bool Enable) {
    static cRenderCachedID State;
    cRender::SetDepthState(Enable ? State.Get([] { return cRender::GetDepthStateID(true, true, cDepthFunc::LessEqual); })
                                  : -1);
}

namespace {
// The order is fixed whatever order the primitives were added in: 2D triangles, 3D triangles, 2D
// lines, 3D lines. Callers needing another order must flush the batches separately.
[[gnu::noinline]] void FlushBatches(const Shared &s, bool Poly2D, bool Poly3D, bool Lines2D, bool Lines3D) {
    if (Poly2D && s_RsPoly2D.Count() > 0) {
        DrawBatch(s_RsPoly2D, cTopology::TriangleList, s.Poly2D, s.Sampler2D, true);
    }
    if (Poly3D && s_RsPoly3D.Count() > 0) {
        DrawBatch(s_RsPoly3D, cTopology::TriangleList, s.Poly3D, s.Sampler3D, true);
    }
    if (Lines2D && s_RsLines2D.Count() > 0) {
        DrawBatch(s_RsLines2D, cTopology::LineList, s.Lines2D, -1, false);
    }
    if (Lines3D && s_RsLines3D.Count() > 0) {
        DrawBatch(s_RsLines3D, cTopology::LineList, s.Lines3D, -1, false);
    }
}
} // namespace

// Objects runs before the emptiness test, so even a flush with nothing queued looks up the ids
// after a backend start.
void rsFlush(bool Poly2D, bool Poly3D, bool Lines2D, bool Lines3D) {
    const Shared &s = Objects();
    // Most flushes of a frame find the batches empty (every label flushes before and after
    // its glyphs): that case stays a few tests.
    if ((Poly2D && s_RsPoly2D.Count() > 0) || (Poly3D && s_RsPoly3D.Count() > 0) ||
        (Lines2D && s_RsLines2D.Count() > 0) || (Lines3D && s_RsLines3D.Count() > 0)) {
        FlushBatches(s, Poly2D, Poly3D, Lines2D, Lines3D);
    }
}

} // namespace comms

// ---- the application's functions

namespace {

// Position and size become edges: (10, 20, 30, 40) gives (10, 20, 40, 60). Since screen y points
// upward, Top receives the lower edge on the screen. Texture rectangles pass through here too,
// with their v values as given.
comms::cRect ToRect(const Rct &r) { return comms::cRect(r.x, r.y, r.x + r.w, r.y + r.h); }

} // namespace

void rsLine(float x0, float y0, float x1, float y1, float z, uint32_t Color0, uint32_t Color1) {
    comms::rsLine(x0, y0, x1, y1, z, Color0, Color1);
}
void rsLine(float x0, float y0, float x1, float y1, float z, uint32_t Color) {
    comms::rsLine(x0, y0, x1, y1, z, Color);
}
void rsLine(const comms::cVec3 &p0, const comms::cVec3 &p1, uint32_t Color0, uint32_t Color1) {
    comms::rsLine(p0, p1, Color0, Color1);
}
void rsLine(const comms::cVec3 &p0, const comms::cVec3 &p1, uint32_t Color) { comms::rsLine(p0, p1, Color); }
void rsPoly(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, uint32_t Color) {
    comms::rsPoly(p0, p1, p2, Color);
}
void rsPoly(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, uint32_t c0, uint32_t c1,
            uint32_t c2) {
    comms::rsPoly(p0, p1, p2, c0, c1, c2);
}
// A v of 0.25 is stored as 0.75. The flip covers the first set only; the second stays zero.
void rsPoly(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, float u0, float v0, float u1,
            float v1, float u2, float v2, uint32_t c0, uint32_t c1, uint32_t c2) {
    comms::rsPoly(p0, p1, p2, u0, 1 - v0, u1, 1 - v1, u2, 1 - v2, c0, c1, c2);
}
// Odd elements are the v values of both sets. The flip is done in a local copy, so the caller's
// array is untouched.
void rsPoly(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const float *uv12, uint32_t c0,
            uint32_t c1, uint32_t c2) {
    float uv[12];
    for (int i = 0; i < 12; i++) {
        uv[i] = (i & 1) != 0 ? 1 - uv12[i] : uv12[i];
    }
    comms::rsPoly(p0, p1, p2, uv, c0, c1, c2);
}
void rsPoly2D(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, uint32_t c0, uint32_t c1,
              uint32_t c2) {
    comms::rsPoly2D(p0, p1, p2, c0, c1, c2);
}
// The flipped coordinates reach both texture sets, because the comms function repeats them.
void rsPoly2DUV(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, uint32_t c0, uint32_t c1,
                uint32_t c2, float u0, float v0, float u1, float v1, float u2, float v2) {
    comms::rsPoly2DUV(p0, p1, p2, c0, c1, c2, u0, 1 - v0, u1, 1 - v1, u2, 1 - v2);
}
void rsQuad(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const comms::cVec3 &p3,
            uint32_t Color) {
    comms::rsQuad(p0, p1, p2, p3, Color);
}
void rsQuad(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const comms::cVec3 &p3,
            uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    comms::rsQuad(p0, p1, p2, p3, c0, c1, c2, c3);
}
void rsQuad(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const comms::cVec3 &p3,
            const Rct &uv, uint32_t Color) {
    comms::rsQuad(p0, p1, p2, p3, ToRect(uv), Color);
}
void rsQuad(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const comms::cVec3 &p3,
            const Rct &uv, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    comms::rsQuad(p0, p1, p2, p3, ToRect(uv), c0, c1, c2, c3);
}
void rsQuad(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const comms::cVec3 &p3,
            const Rct &uv, const Rct &uv2, uint32_t Color) {
    comms::rsQuad(p0, p1, p2, p3, ToRect(uv), ToRect(uv2), Color);
}
void rsQuad2D(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const comms::cVec3 &p3,
              uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3, const Rct &uv) {
    comms::rsQuad2D(p0, p1, p2, p3, c0, c1, c2, c3, ToRect(uv));
}
void rsQuad2D(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2, const comms::cVec3 &p3,
              uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3, const Rct &uv, const Rct &uv2) {
    comms::rsQuad2D(p0, p1, p2, p3, c0, c1, c2, c3, ToRect(uv), ToRect(uv2));
}
void rsRect(const Rct &r, float z, uint32_t Color) { comms::rsRect(ToRect(r), z, Color); }
// After ToRect, c0 belongs to (x, y), the lower left on the screen, c1 to the lower right, c2 to
// the upper left and c3 to the upper right.
void rsRect(const Rct &r, float z, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    comms::rsRect(ToRect(r), z, c0, c1, c2, c3);
}
void rsRect(const Rct &r, const Rct &uv, float z, uint32_t Color) { comms::rsRect(ToRect(r), ToRect(uv), z, Color); }
void rsRect(const Rct &r, const Rct &uv, float z, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    comms::rsRect(ToRect(r), ToRect(uv), z, c0, c1, c2, c3);
}
void rsRect(float x, float y, float Size, uint32_t Color) { comms::rsRect(x, y, Size, Color); }
// Half a pixel in from the edges: r = (10, 20, 30, 40) gives lines between 10.5 and 39.5 across
// and 20.5 and 59.5 up, so the outline stays inside r. Unlike the comms function, it works in
// upward y and leaves the flip to rsLine.
void rsFrame(const Rct &r, float, uint32_t Color) {
    const float cx = r.x + 0.5f, cy = r.y + 0.5f, ex = cx + r.w - 1, ey = cy + r.h - 1;
    comms::rsLine(cx, cy, ex, cy, 0.0f, Color);
    comms::rsLine(ex, cy, ex, ey, 0.0f, Color);
    comms::rsLine(ex, ey, cx, ey, 0.0f, Color);
    comms::rsLine(cx, ey, cx, cy, 0.0f, Color);
}
void rsSetShader(int ShaderID) { comms::rsSetShader(ShaderID); }
void rsRestoreShader() { comms::rsRestoreShader(); }
void rsSetTexture(int TextureID, int SamplerID) { comms::rsSetTexture(TextureID, SamplerID); }
void rsEnableZ(bool Enable) { comms::rsEnableZ(Enable); }
void rsFlush(bool Poly2D, bool Poly3D, bool Lines2D, bool Lines3D) { comms::rsFlush(Poly2D, Poly3D, Lines2D, Lines3D); }
// Equivalent to rsFlush with its default arguments.
void FlushText() { comms::rsFlush(true, true, true, true); }
