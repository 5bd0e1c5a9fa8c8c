/*
 * Warps tiled patterns by a wrapped square grid of offsets, which mouse strokes edit and which
 * files and undo records carry. The offsets take effect in two ways: RenderGrid bakes them into a
 * pattern's texels, and CreateGridMesh adds them to the texture coordinates of a screen mesh.
 * UpdateGridMesh is meant to be called repeatedly; it rebuilds that mesh when its hash differs
 * from pmmhash and then applies the current stroke to the grid. So a grid change must be followed
 * by a bump of pmmhash, and an undoable one preceded by DistortUndo::Drop.
 */
#include "app/tools/DistortedGrid.h"

#include "app/core/BinStream.h"
#include "app/core/PackedColor.h"
#include "app/pens/TexturePattern.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cVec4.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cVertex.h"
#include "comms/render/cViewer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <new>

using comms::cMat4;
using comms::cVec2;
using comms::cVec4;

StaticMesh *GridMesh = nullptr;
// Hash of the serials and matrices the mesh was last built from. Adding 1 makes it differ from the
// value UpdateGridMesh works out next, which is how Install and a finished edit ask for a rebuild.
int32_t pmmhash = -1;
int32_t TP_DeltaHash = -1;
// Screen pixel at which the stroke began. UpdateGridMesh keeps moving it with the mouse until the
// button is held, then leaves it, so the whole stroke works around one fixed centre.
int32_t StartuvMX = 0, StartuvMY = 0;
int32_t PrevuvMX = 0, PrevuvMY = 0;
uint8_t HaveuvStart = 0;
// Turns 1 with the first edit of a stroke and 0 when the stroke ends, so that a stroke of many
// calls saves a single undo record.
uint8_t TPuvChanged = 0;

namespace {

int WrapIndex(int i, int N) {
    const int r = i % N;
    return r < 0 ? r + N : r;
}

// Row vector times matrix, so the translation sits in row 3 and is scaled by p.w: 1 carries a
// point, 0 carries a difference between points without the shift.
cVec4 MulRow(const cVec4 &p, const cMat4 &M) {
    cVec4 r;
    for (int j = 0; j < 4; j++) {
        r[j] = p.x * M.m[0][j] + p.y * M.m[1][j] + p.z * M.m[2][j] + p.w * M.m[3][j];
    }
    return r;
}

cVec2 ToPattern(float x, float y, const cMat4 &M) {
    const cVec4 r = MulRow(cVec4(x, y, 0.0f, 1.0f), M);
    return cVec2(r.x, r.y);
}

// The distance to the nearest tiled copy: the fractional part, above 0.5 lowered by 1.
float NearestCopy(float d) {
    // Subtracting the floor also lifts negative input into 0 to 1. For instance 0.8 becomes -0.2,
    // and -0.3 becomes 0.7 and then -0.3, so the result stays between -0.5 and 0.5.
    d -= std::floor(d);
    return d > 0.5f ? d - 1.0f : d;
}

// 1 - r^2 (2 - r)^2: 1 at the centre, 0 at the rim, flat at both.
float Falloff(float r) { return r * r * (2.0f - r) * (2.0f - r); }

// Calls Body(node index, r) for every node within Radius pixels of (x, y), rows outer.
template <class F>
void ForNodesInReach(const DistortedGrid &g, float x, float y, float Radius, const cMat4 &M, F Body) {
    const int N = g.Size;
    cMat4 Inv;
    if (N <= 0 || g.Nodes.Count() < N * N || !(Radius > 0.0f) || !cMat4::Invert(M, &Inv)) {
        return;
    }
    const cVec2 c = ToPattern(x, y, M);
    for (int k = 0; k < N; k++) {
        for (int l = 0; l < N; l++) {
            // The offset from the centre to the node's nearest copy, so a brush at the tile's edge
            // reaches across the seam: node 0.95 and centre 0.05 give 0.9, then -0.1. Nodes are
            // measured at their resting places, not where their offsets move them, and a node is
            // visited at most once even if the radius spans several tiles.
            const float e = NearestCopy(float(l) / float(N) - c.x), f = NearestCopy(float(k) / float(N) - c.y);
            // A w of 0 leaves out the inverse's translation, turning the pattern difference into a
            // difference in screen pixels, so the brush stays round on screen however the pattern
            // is stretched or turned.
            const cVec4 s = MulRow(cVec4(e, f, 0.0f, 0.0f), Inv);
            const float r = std::sqrt(s.x * s.x + s.y * s.y) / Radius;
            if (r < 1.0f) {
                Body(l + N * k, r);
            }
        }
    }
}

// The side of a grid of C nodes: floor(sqrt(C)), exact for squares.
int GridSide(uint32_t C) {
    // The root is only a first guess; the two loops correct it with 64-bit products in case of
    // rounding. 10 nodes give a side of 3, and the tenth node takes no part in the lookups, though
    // WriteGrid still stores it.
    int N = int(std::sqrt(double(C)));
    while (int64_t(N + 1) * (N + 1) <= int64_t(C)) {
        N++;
    }
    while (int64_t(N) * N > int64_t(C)) {
        N--;
    }
    return N;
}

// A count and the nodes from In into Out (null for a count of 0). False, logged, when the
// count is too large or the stream holds fewer nodes.
bool ReadGrid(BinStream &In, std::unique_ptr<DistortedGrid> &Out, const char *What) {
    // A negative BytesLeft skips both size checks, and FromBS then has to notice a short stream.
    // Out is touched only on success, so the caller's grid survives a failed read.
    const int64_t Left = In.BytesLeft();
    if (Left >= 0 && Left < 4) {
        comms::CoreError("%s: the warp grid's node count is missing", What);
        return false;
    }
    const uint32_t C = In.ReadDWORD();
    if (C > MaxGridNodes) {
        comms::CoreError("%s: a warp grid of %u nodes is past the limit of %u", What, C, MaxGridNodes);
        return false;
    }
    if (C == 0) {
        Out.reset();
        return true;
    }
    if (Left >= 0 && uint64_t(C) * sizeof(cVec2) > uint64_t(Left - 4)) {
        comms::CoreError("%s: %u warp grid nodes need %llu bytes, %lld are left", What, C,
                         static_cast<unsigned long long>(uint64_t(C) * sizeof(cVec2)),
                         static_cast<long long>(Left - 4));
        return false;
    }
    std::unique_ptr<DistortedGrid> g(new (std::nothrow) DistortedGrid);
    if (g == nullptr || !g->Nodes.FromBS(&In, int(C))) {
        comms::CoreError("%s: the warp grid's %u nodes are cut short", What, C);
        return false;
    }
    g->Size = GridSide(C);
    Out = std::move(g);
    return true;
}

void WriteGrid(BinStream &Out, const DistortedGrid *g) {
    const uint32_t C = g != nullptr ? uint32_t(g->Nodes.Count()) : 0u;
    Out.WriteDWORD(C);
    if (C != 0) {
        Out.Write(g->Nodes.ToPtr(), C * unsigned(sizeof(cVec2)));
    }
}

// Takes over g and deletes the old grid, so pointers to that one must not be kept. A null g
// removes the warp. Only the mesh is marked stale; the warped texels stay until ApplyTP or
// ApplyTPtoPen runs.
void Install(TexturePattern &Pattern, std::unique_ptr<DistortedGrid> g) {
    delete Pattern.Grid;
    Pattern.Grid = g.release();
    pmmhash++;
}

// Frees the warped copy; an adjusted copy made from it is made again from the plain texels.
void FreeWarp(TexturePattern &t) {
    delete[] t.WarpedTexels;
    t.WarpedTexels = nullptr;
    if (t.AdjustedTexels != nullptr && t.Texels != nullptr) {
        t.ApplyHSLBC(t.Texels, false);
    }
}

void WriteFloat(BinStream &Out, float v) { Out.Write(&v, 4); }

float ReadFloat(BinStream &In) {
    float v = 0.0f;
    In.Read(&v, 4);
    return v;
}

void WriteFlag(BinStream &Out, bool b) {
    const uint8_t Bytes[4] = {uint8_t(b ? 1 : 0), 0, 0, 0};
    Out.Write(Bytes, 4);
}

bool ReadFlag(BinStream &In) {
    uint8_t Bytes[4] = {};
    In.Read(Bytes, 4);
    return Bytes[0] != 0;
}

void WriteMatrix(BinStream &Out, const cMat4 &M) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            WriteFloat(Out, M.m[i][j]);
        }
    }
}

cMat4 ReadMatrix(BinStream &In) {
    cMat4 M;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            M.m[i][j] = ReadFloat(In);
        }
    }
    return M;
}

// The camera block in the field order and widths of the viewer's state.
void WriteCamera(BinStream &Out, const comms::cViewer::State &s) {
    // The fields come out as 24 values of four bytes, 96 bytes in all. ReadCamera must take them
    // in the same order, and CameraBlockSize must agree, since RestoreDistortion uses it to judge
    // whether a file is long enough.
    const float Lead[] = {s.Pos.x,    s.Pos.y,         s.Pos.z,        s.Orient.x,       s.Orient.y,       s.Orient.z,
                          s.Orient.w, s.Viewport.Left, s.Viewport.Top, s.Viewport.Right, s.Viewport.Bottom};
    for (float v : Lead) {
        WriteFloat(Out, v);
    }
    WriteFlag(Out, s.InfiniteFarPlane);
    for (float v : {s.FovDeg, s.ZNear, s.ZFar, s.Aspect}) {
        WriteFloat(Out, v);
    }
    WriteFlag(Out, s.ClipPlaneEnabled);
    for (float v : {s.ClipPlane.x, s.ClipPlane.y, s.ClipPlane.z, s.ClipPlane.w}) {
        WriteFloat(Out, v);
    }
    WriteFlag(Out, s.IsOrtho);
    WriteFloat(Out, s.OrthoZoom);
    WriteFloat(Out, s.OrthoDepth);
}

comms::cViewer::State ReadCamera(BinStream &In) {
    comms::cViewer::State s;
    s.Pos.x = ReadFloat(In), s.Pos.y = ReadFloat(In), s.Pos.z = ReadFloat(In);
    s.Orient.x = ReadFloat(In), s.Orient.y = ReadFloat(In), s.Orient.z = ReadFloat(In), s.Orient.w = ReadFloat(In);
    s.Viewport.Left = ReadFloat(In), s.Viewport.Top = ReadFloat(In);
    s.Viewport.Right = ReadFloat(In), s.Viewport.Bottom = ReadFloat(In);
    s.InfiniteFarPlane = ReadFlag(In);
    s.FovDeg = ReadFloat(In), s.ZNear = ReadFloat(In), s.ZFar = ReadFloat(In), s.Aspect = ReadFloat(In);
    s.ClipPlaneEnabled = ReadFlag(In);
    s.ClipPlane.x = ReadFloat(In), s.ClipPlane.y = ReadFloat(In);
    s.ClipPlane.z = ReadFloat(In), s.ClipPlane.w = ReadFloat(In);
    s.IsOrtho = ReadFlag(In);
    s.OrthoZoom = ReadFloat(In);
    s.OrthoDepth = ReadFloat(In);
    return s;
}

// DST1 files carry six colour adjustments between the matrices and the camera, DSTR files do not.
// An undo record also begins with DSTR but goes on with a serial and a grid, so RestoreDistortion
// cannot read one.
constexpr unsigned TagDST1 = BinTag("DST1");
constexpr unsigned TagDSTR = BinTag("DSTR");
// The bytes before the node count: tag, two matrices, (six adjustments,) camera.
constexpr int64_t HeadDST1 = 4 + 64 + 64 + 24 + CameraBlockSize;
constexpr int64_t HeadDSTR = 4 + 64 + 64 + CameraBlockSize;

} // namespace

// A side outside 1 to 1024, or a failed reservation, leaves no nodes. Lookups on such a grid give
// a zero offset, and RenderGrid copies the texels unwarped.
DistortedGrid::DistortedGrid(int N) {
    if (N > 0 && N <= 1024 && Nodes.CheckExact(N * N)) {
        Size = N;
        Nodes.Add(cVec2(0.0f, 0.0f), N * N);
    }
}

cVec2 DistortedGrid::GetValue(int x, int y) const {
    const int N = Size;
    if (N <= 0 || Nodes.Count() < N * N) {
        return cVec2(0.0f, 0.0f);
    }
    return Nodes[WrapIndex(x, N) + N * WrapIndex(y, N)];
}

cVec2 DistortedGrid::GetDistortion(float u, float v) const {
    const int N = Size;
    if (N <= 0 || Nodes.Count() < N * N) {
        return cVec2(0.0f, 0.0f);
    }
    // Node (0, 0) lies at u = v = 0 and a whole tile spans N steps. With N = 4, u = 0.9 gives x =
    // 3.6, so the blend runs from node 3 to node 0 of the next tile with fx = 0.6.
    float x = u * float(N), y = v * float(N);
    // Converting a float beyond the int range is undefined, so large coordinates are first folded
    // into one tile. The negated test also catches NaN, which like infinity returns no offset.
    if (!(std::fabs(x) < 1e9f && std::fabs(y) < 1e9f)) {
        if (!std::isfinite(x) || !std::isfinite(y)) {
            return cVec2(0.0f, 0.0f);
        }
        x = std::fmod(x, float(N)), y = std::fmod(y, float(N));
    }
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const int ix = int(fx0), iy = int(fy0);
    const float fx = x - fx0, fy = y - fy0;
    const int x0 = WrapIndex(ix, N), x1 = WrapIndex(ix + 1, N);
    const int y0 = WrapIndex(iy, N) * N, y1 = WrapIndex(iy + 1, N) * N;
    const cVec2 o00 = Nodes[x0 + y0], o10 = Nodes[x1 + y0], o01 = Nodes[x0 + y1], o11 = Nodes[x1 + y1];
    return cVec2(o00.x + (o10.x - o00.x) * fx + (o01.x - o00.x) * fy + (o11.x - o10.x - o01.x + o00.x) * fx * fy,
                 o00.y + (o10.y - o00.y) * fx + (o01.y - o00.y) * fy + (o11.y - o10.y - o01.y + o00.y) * fx * fy);
}

namespace {

// The blend of texels (ix, iy), (ix1, iy), (ix, iy1), (ix1, iy1) with weights in steps of 1/128
// (wx, wy 0..128), which keeps the arithmetic in 16-bit lanes; rounded to bytes, it lies within
// one level of the exact blend.
inline uint32_t BlendTexels(const uint32_t *r0, const uint32_t *r1, int ix, int ix1, int wx, int wy) {
    const __m128i Zero = _mm_setzero_si128();
    // The left texel in the low four lanes, the right one in the high four.
    const __m128i Top =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r0[ix])), _mm_cvtsi32_si128(int(r0[ix1]))), Zero);
    const __m128i Bottom =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r1[ix])), _mm_cvtsi32_si128(int(r1[ix1]))), Zero);
    const __m128i Wx = _mm_unpacklo_epi64(_mm_set1_epi16(short(128 - wx)), _mm_set1_epi16(short(wx)));
    // A product is at most 255 * 128 = 32640, and since the two weights add up to 128 so is the
    // sum of left and right. Both fit a signed 16-bit lane, which the signed multiply-add below
    // depends on.
    const __m128i t = _mm_mullo_epi16(Top, Wx), b = _mm_mullo_epi16(Bottom, Wx);
    const __m128i T = _mm_add_epi16(t, _mm_srli_si128(t, 8)), B = _mm_add_epi16(b, _mm_srli_si128(b, 8));
    const __m128i Wy = _mm_set1_epi32(int(uint32_t(wy) << 16 | uint32_t(128 - wy)));
    const __m128i Sum = _mm_madd_epi16(_mm_unpacklo_epi16(T, B), Wy);
    // The two weights scale by 128 * 128 = 16384, hence the shift by 14, and 8192 is half of that
    // for rounding. Four texels of 255 give 4177920 + 8192, which shifts down to 255.
    const __m128i Level = _mm_srli_epi32(_mm_add_epi32(Sum, _mm_set1_epi32(8192)), 14);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(Level, Zero), Zero)));
}

// The sample at texel position (px, py), wrapped; px and py finite and well inside the int range.
inline uint32_t SampleTexels(const uint32_t *Texels, int W, int H, float px, float py) {
    int ix = int(px), iy = int(py);
    // The cast cuts toward zero, so negative positions need one less: -0.3 becomes 0 and then -1,
    // with a fraction of 0.7 and a weight of 90.
    ix -= float(ix) > px ? 1 : 0;
    iy -= float(iy) > py ? 1 : 0;
    const int wx = int((px - float(ix)) * 128.0f + 0.5f), wy = int((py - float(iy)) * 128.0f + 0.5f);
    if (unsigned(ix) >= unsigned(W)) {
        ix %= W;
        ix += ix < 0 ? W : 0;
    }
    if (unsigned(iy) >= unsigned(H)) {
        iy %= H;
        iy += iy < 0 ? H : 0;
    }
    const int ix1 = ix + 1 == W ? 0 : ix + 1, iy1 = iy + 1 == H ? 0 : iy + 1;
    return BlendTexels(Texels + size_t(iy) * size_t(W), Texels + size_t(iy1) * size_t(W), ix, ix1, wx, wy);
}

// Four samples at once where all four lie inside the picture, away from its last row and
// column; false (nothing written) otherwise.
inline bool SampleFour(const uint32_t *Texels, int W, int H, __m128 PX, __m128 PY, uint32_t *Out) {
    // Values out of the int range and NaN convert to the lowest int; it, or the highest one it
    // wraps to when lowered by 1, fails the range test below. So no index is formed from them.
    __m128i IX = _mm_cvttps_epi32(PX), IY = _mm_cvttps_epi32(PY);
    // Truncation to floor: one less where the truncated value lies above.
    IX = _mm_add_epi32(IX, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(IX), PX)));
    IY = _mm_add_epi32(IY, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(IY), PY)));
    const __m128i Inside = _mm_and_si128(
        _mm_and_si128(_mm_cmpgt_epi32(IX, _mm_set1_epi32(-1)), _mm_cmplt_epi32(IX, _mm_set1_epi32(W - 1))),
        _mm_and_si128(_mm_cmpgt_epi32(IY, _mm_set1_epi32(-1)), _mm_cmplt_epi32(IY, _mm_set1_epi32(H - 1))));
    // All sixteen mask bytes must be set. One sample outside rejects the group, since the loop
    // below takes the next column and row without wrapping.
    if (_mm_movemask_epi8(Inside) != 0xFFFF) {
        return false;
    }
    const __m128 Half = _mm_set1_ps(0.5f), Steps = _mm_set1_ps(128.0f);
    const __m128i WX = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(PX, _mm_cvtepi32_ps(IX)), Steps), Half));
    const __m128i WY = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(PY, _mm_cvtepi32_ps(IY)), Steps), Half));
    alignas(16) int ix[4], iy[4], wx[4], wy[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(ix), IX);
    _mm_store_si128(reinterpret_cast<__m128i *>(iy), IY);
    _mm_store_si128(reinterpret_cast<__m128i *>(wx), WX);
    _mm_store_si128(reinterpret_cast<__m128i *>(wy), WY);
    for (int k = 0; k < 4; k++) {
        const uint32_t *r0 = Texels + size_t(iy[k]) * size_t(W);
        Out[k] = BlendTexels(r0, r0 + W, ix[k], ix[k] + 1, wx[k], wy[k]);
    }
    return true;
}

} // namespace

void DistortedGrid::RenderGrid(TexturePattern &t) {
    if (t.Texels == nullptr || t.Width <= 0 || t.Height <= 0) {
        return;
    }
    // Sampling reads the plain texels while the warped copy is made; the old copy's block, of
    // the pattern's size, is written again.
    uint32_t *Adjusted = t.AdjustedTexels;
    t.AdjustedTexels = nullptr;
    const int W = t.Width, H = t.Height, N = Size;
    uint32_t *Out = t.WarpedTexels != nullptr ? t.WarpedTexels : new (std::nothrow) uint32_t[size_t(W) * size_t(H)];
    t.WarpedTexels = nullptr;
    // One row of offsets interpolated down the grid, N + 1 nodes with the first repeated.
    DynArray<cVec2, 15> Row;
    const bool HaveGrid = N > 0 && Nodes.Count() >= N * N && Row.CheckExact(N + 1);
    if (Out == nullptr) {
        comms::CoreError("Out of memory warping a %d x %d pattern", W, H);
        t.AdjustedTexels = Adjusted;
        return;
    }
    // The sampler's half-texel shift, of the width on both axes.
    const float ShiftX = 0.5f, ShiftY = 0.5f * float(H) / float(W);
    const float InvW = 1.0f / float(W), Wf = float(W), Hf = float(H), Nf = float(N);
    const cVec2 *R = Row.ToPtr();
    for (int y = 0; y < H; y++) {
        const float v = float(y) / float(H);
        const uint32_t *In = t.Texels + size_t(y) * size_t(W);
        uint32_t *Dst = Out + size_t(y) * size_t(W);
        if (!HaveGrid) {
            std::memcpy(Dst, In, size_t(W) * sizeof(uint32_t));
            continue;
        }
        const float gy = v * float(N);
        // Should rounding carry v * N up to N near the last row, the cap keeps the index on the
        // grid. The row after the last node row is row 0, as the grid wraps.
        const int iy = std::min(int(gy), N - 1), iy1 = iy + 1 == N ? 0 : iy + 1;
        const float fy = gy - float(iy);
        for (int j = 0; j < N; j++) {
            const cVec2 a = Nodes[j + N * iy], b = Nodes[j + N * iy1];
            Row[j] = cVec2(a.x + (b.x - a.x) * fy, a.y + (b.y - a.y) * fy);
        }
        Row[N] = Row[0];
        const float py0 = v * Hf - ShiftY;
        // One texel as the sampler takes it, for the last texels of a row and for groups of four
        // that meet a zero offset or the picture's edge.
        const auto One = [&](int x) {
            const float u = float(x) * InvW;
            const float gx = u * Nf;
            const int ix = std::min(int(gx), N - 1);
            const float fx = gx - float(ix);
            const cVec2 l = R[ix], r = R[ix + 1];
            const float dx = l.x + (r.x - l.x) * fx, dy = l.y + (r.y - l.y) * fx;
            // A zero offset copies the texel. Sampling it would place px at x - 0.5 and blend it
            // with its left neighbour, blurring areas that were not warped.
            if (dx * dx + dy * dy == 0.0f) {
                Dst[x] = In[x];
                return;
            }
            const float px = float(x) + dx * Wf - ShiftX, py = py0 + dy * Hf;
            if (std::fabs(px) < 1e8f && std::fabs(py) < 1e8f) {
                Dst[x] = SampleTexels(t.Texels, W, H, px, py);
            } else {
                cVec4 s = t.getPixelUV(u + dx, v + dy);
                Dst[x] = V4D2DW(s);
            }
        };
        int x = 0;
        for (; x + 4 <= W; x += 4) {
            alignas(16) float DX[4], DY[4];
            bool Zero = false;
            for (int k = 0; k < 4; k++) {
                const float gx = float(x + k) * InvW * Nf;
                const int ix = std::min(int(gx), N - 1);
                const float fx = gx - float(ix);
                const cVec2 l = R[ix], r = R[ix + 1];
                DX[k] = l.x + (r.x - l.x) * fx, DY[k] = l.y + (r.y - l.y) * fx;
                Zero = Zero || DX[k] * DX[k] + DY[k] * DY[k] == 0.0f;
            }
            const __m128 PX = _mm_add_ps(_mm_add_ps(_mm_set_ps(float(x + 3), float(x + 2), float(x + 1), float(x)),
                                                    _mm_mul_ps(_mm_load_ps(DX), _mm_set1_ps(Wf))),
                                         _mm_set1_ps(-ShiftX));
            const __m128 PY = _mm_add_ps(_mm_set1_ps(py0), _mm_mul_ps(_mm_load_ps(DY), _mm_set1_ps(Hf)));
            if (Zero || !SampleFour(t.Texels, W, H, PX, PY, Dst + x)) {
                for (int k = 0; k < 4; k++) {
                    One(x + k);
                }
            }
        }
        for (; x < W; x++) {
            One(x);
        }
    }
    t.AdjustedTexels = Adjusted;
    t.WarpedTexels = Out;
    t.ApplyHSLBC(t.Texels, true);
    if (t.WarpedTexels != nullptr) {
        t.ApplyHSLBC(t.WarpedTexels, false);
    }
    t.ChangeCount++;
}

void DistortedGrid::MoveGrid(float x, float y, float Radius, cVec2 Delta, const cMat4 &M) {
    ForNodesInReach(*this, x, y, Radius, M, [&](int i, float r) {
        // f is 1 at the brush centre and falls to 0 at the rim: half way out Falloff is 0.25 *
        // 2.25 = 0.5625, so f = 0.4375. Delta is in pattern units and adds up over calls.
        const float f = 1.0f - Falloff(r);
        Nodes[i].x += f * Delta.x;
        Nodes[i].y += f * Delta.y;
    });
}

void DistortedGrid::SmoothGrid(float x, float y, float Radius, const cMat4 &M) {
    const int N = Size;
    if (N <= 0 || Nodes.Count() < N * N) {
        return;
    }
    // Neighbours are read from a copy, so the result does not depend on the order in which nodes
    // are visited. If the copy falls short, the grid stays as it was.
    DynArray<cVec2, 15> Copy;
    Nodes.CopyArrayTo(Copy);
    if (Copy.Count() != Nodes.Count()) {
        return;
    }
    const float Degree = GeneralPen::SmoothDegree;
    ForNodesInReach(*this, x, y, Radius, M, [&](int i, float r) {
        const int l = i % N, k = i / N;
        const auto At = [&](int c, int rr) { return Copy[WrapIndex(c, N) + N * WrapIndex(rr, N)]; };
        const cVec2 a = At(l, k - 1), b = At(l, k + 1), c = At(l + 1, k), d = At(l - 1, k);
        const float mx = (a.x + b.x + c.x + d.x) * 0.25f, my = (a.y + b.y + c.y + d.y) * 0.25f;
        // The share of the neighbours' mean. At the centre it is 1, so the node takes on the mean;
        // with Degree 0.5 and r = 0.5 it is 1 - 0.5625 * 0.5 = 0.71875.
        const float w = 1.0f - Falloff(r) * Degree;
        Nodes[i].x = (1.0f - w) * Nodes[i].x + w * mx;
        Nodes[i].y = (1.0f - w) * Nodes[i].y + w * my;
    });
}

void ApplyTP(TexturePattern *Pattern) {
    // UpdateGridMesh edits grids only in a nonzero DistortMode, so nothing is baked during
    // editing; ApplyTP has to be called once the mode is 0 for the texels to catch up.
    if (GeneralPen::DistortMode != 0 || Pattern == nullptr) {
        return;
    }
    if (Pattern->Grid != nullptr) {
        Pattern->Grid->RenderGrid(*Pattern);
    } else {
        FreeWarp(*Pattern);
    }
}

void ApplyTPtoPen(TexturePattern *Pattern, OnePenStyle *Style) {
    if (GeneralPen::DistortMode != 0 || Style == nullptr) {
        return;
    }
    // One grid warps the style's channels, each baked at its own size, as RenderGrid takes the
    // size from the pattern it is given. Without a pattern or a grid the channels go back to plain
    // texels.
    DistortedGrid *g = Pattern != nullptr ? Pattern->Grid : nullptr;
    for (TexturePattern *t : Style->Channels) {
        if (t == nullptr) {
            continue;
        }
        if (g != nullptr) {
            g->RenderGrid(*t);
        } else {
            FreeWarp(*t);
        }
    }
}

bool LoadTPBS(BinStream &In, TexturePattern *Pattern) {
    if (Pattern == nullptr) {
        return false;
    }
    std::unique_ptr<DistortedGrid> g;
    if (!ReadGrid(In, g, "Warp grid")) {
        return false;
    }
    Install(*Pattern, std::move(g));
    return true;
}

bool StoreDistortion(TexturePattern *Pattern, const char *Path) {
    if (Pattern == nullptr || Path == nullptr) {
        comms::CoreError("No pattern or no path to store a warp in");
        return false;
    }
    MemoryBinStream s;
    s.WriteDWORD(TagDST1);
    WriteMatrix(s, TransMask.UVMatrix);
    WriteMatrix(s, TransMtl.UVMatrix);
    for (float v :
         {Pattern->Hue, Pattern->Saturation, Pattern->Value, Pattern->Brightness, Pattern->Contrast, Pattern->Gamma}) {
        WriteFloat(s, v);
    }
    const comms::cViewer *Viewer = GetViewer();
    WriteCamera(s, Viewer != nullptr ? Viewer->m_State : comms::cViewer::State{});
    WriteGrid(s, Pattern->Grid);
    if (!s.WriteToFile(Path)) {
        comms::CoreError("Could not write the warp file %s", Path);
        return false;
    }
    return true;
}

bool RestoreDistortion(TexturePattern *Pattern, BinStream &In) {
    if (Pattern == nullptr) {
        return false;
    }
    const int64_t Left = In.BytesLeft();
    if (Left >= 0 && Left < 4) {
        comms::CoreError("Warp file: too short for a tag");
        return false;
    }
    const unsigned Tag = In.ReadDWORD();
    if (Tag != TagDST1 && Tag != TagDSTR) {
        comms::CoreError("Warp file: unknown tag 0x%08X", Tag);
        return false;
    }
    const bool Adjusts = Tag == TagDST1;
    // Left still counts the tag, which has been read, so 4 comes off both sides. The check guards
    // the fixed part; ReadGrid checks the rest for itself.
    const int64_t Head = (Adjusts ? HeadDST1 : HeadDSTR) - 4;
    if (Left >= 0 && Left - 4 < Head) {
        comms::CoreError("Warp file: cut short before its grid (%lld bytes)", static_cast<long long>(Left));
        return false;
    }
    const cMat4 Mask = ReadMatrix(In), Mtl = ReadMatrix(In);
    float Adj[6] = {};
    if (Adjusts) {
        for (float &a : Adj) {
            a = ReadFloat(In);
        }
    }
    const comms::cViewer::State Camera = ReadCamera(In);
    std::unique_ptr<DistortedGrid> g;
    if (!ReadGrid(In, g, "Warp file")) {
        return false;
    }
    // Everything has been read into locals by now, so a file rejected above leaves the matrices,
    // adjustments, camera and grid untouched.
    TransMask.UVMatrix = Mask;
    TransMtl.UVMatrix = Mtl;
    if (Adjusts) {
        Pattern->Hue = Adj[0], Pattern->Saturation = Adj[1], Pattern->Value = Adj[2];
        Pattern->Brightness = Adj[3], Pattern->Contrast = Adj[4], Pattern->Gamma = Adj[5];
    }
    if (comms::cViewer *Viewer = GetViewer()) {
        Viewer->m_State = Camera;
        Viewer->Update();
    }
    Install(*Pattern, std::move(g));
    if (Adjusts) {
        TP_DeltaHash++;
    }
    return true;
}

bool RestoreDistortion(TexturePattern *Pattern, const char *Path) {
    MemoryBinStream s;
    if (Pattern == nullptr || Path == nullptr || !s.ReadFromFile(Path)) {
        comms::CoreError("Could not read the warp file %s", Path != nullptr ? Path : "(null)");
        return false;
    }
    return RestoreDistortion(Pattern, s);
}

// ---- the undo record

unsigned int DistortUndo::GetMagic() { return TagDSTR; }

void DistortUndo::Write(BinStream &Out, TexturePattern *Pattern) {
    // A pattern without a grid is recorded as serial 0 with nothing after it, and Undo stops at
    // that serial.
    const bool Has = Pattern != nullptr && Pattern->Grid != nullptr;
    Out.WriteDWORD(Has ? Pattern->Serial : 0u);
    if (Has) {
        WriteGrid(Out, Pattern->Grid);
    }
}

void DistortUndo::Drop(TexturePattern *Pattern) {
    MemoryBinStream s;
    s.WriteDWORD(TagDSTR);
    Write(s, Pattern);
    UndoMaster::SaveUndoInfo(s);
}

void DistortUndo::Undo(BinStream &In) {
    const int64_t Left = In.BytesLeft();
    if (Left >= 0 && Left < 4) {
        comms::CoreError("Warp undo record: cut short");
        return;
    }
    const uint32_t Serial = In.ReadDWORD();
    if (Serial == 0) {
        return;
    }
    // The record names its pattern by serial and not by pointer, so a pattern that has since gone
    // is simply not found. The pens' four channels are searched first, then the masks.
    TexturePattern *Target = nullptr;
    OnePenStyle *Style = nullptr;
    for (int i = 0; i < GeneralPen::Pens.Count() && Target == nullptr; i++) {
        OnePenStyle *p = GeneralPen::Pens[i];
        for (int k = 0; p != nullptr && k < 4 && Target == nullptr; k++) {
            if (p->Channels[k] != nullptr && p->Channels[k]->Serial == Serial) {
                Target = p->Channels[k], Style = p;
            }
        }
    }
    for (int i = 0; i < GeneralPen::Patterns.Count() && Target == nullptr; i++) {
        TextureMask *m = GeneralPen::Patterns[i];
        if (m != nullptr && m->Pattern != nullptr && m->Pattern->Serial == Serial) {
            Target = m->Pattern;
        }
    }
    if (Target == nullptr) {
        return;
    }
    std::unique_ptr<DistortedGrid> g;
    if (!ReadGrid(In, g, "Warp undo record")) {
        return;
    }
    // The current grid is saved before Install deletes it, and only after the record's grid was
    // read, so a damaged record neither changes the pattern nor adds an undo step.
    Drop(Target);
    Install(*Target, std::move(g));
    if (Style != nullptr) {
        ApplyTPtoPen(Target, Style);
    } else {
        ApplyTP(Target);
    }
}

void DistortUndo_Install() {
    UndoMaster::InstallKind(14, [] { return static_cast<BasicUndoMaker *>(new DistortUndo); });
}

// ---- the warp mesh

namespace {

int CellCount(float Length) {
    // 64 cells per pattern tile: a length of 2.5 gives 160, unless the cap is lower. A NaN fails
    // the first test and gives 1 cell, and infinity meets the cap before the cast.
    const float n = 64.0f * Length;
    if (!(n >= 1.0f)) {
        return 1;
    }
    return n >= float(MaxGridMeshCells) ? MaxGridMeshCells : int(n);
}

// Saturating int(1000 x v), so that a damaged matrix cannot overflow the hash.
int32_t HashPart(float v) {
    // Three decimals count: 1.2345 becomes 1234, so a change below a thousandth may go unnoticed.
    // The negated test sends NaN to the lower bound.
    const float s = 1000.0f * v;
    if (!(s > -2.0e9f)) {
        return s > 0.0f ? 2000000000 : -2000000000;
    }
    return s < 2.0e9f ? int32_t(s) : 2000000000;
}

} // namespace

void FreeGridMesh() {
    delete GridMesh;
    GridMesh = nullptr;
}

void CreateGridMesh(TexturePattern *PenPattern, TexturePattern *MaskPattern) {
    FreeGridMesh();
    GridMesh = new StaticMesh;
    const float W = InitVP.w, H = InitVP.h;
    const cVec2 Corners[4] = {{0.0f, 0.0f}, {W, 0.0f}, {0.0f, H}, {W, H}};
    cVec2 a[4], b[4];
    for (int k = 0; k < 4; k++) {
        a[k] = ToPattern(Corners[k].x, Corners[k].y, TransMtl.UVMatrix);
        b[k] = ToPattern(Corners[k].x, Corners[k].y, TransMask.UVMatrix);
    }
    const int Cols = CellCount((a[1] - a[0]).Length()), Rows = CellCount((a[2] - a[0]).Length());
    const int Verts = (Cols + 1) * (Rows + 1), Inds = Cols * Rows * 6;
    GridMesh->create(Verts, Inds, comms::cVertex::PositionColoredTextured2::FormatID);
    auto *v = reinterpret_cast<comms::cVertex::PositionColoredTextured2 *>(GridMesh->getVertexData());
    uint32_t *Index = GridMesh->getIndices4();
    if (v == nullptr || Index == nullptr) {
        comms::CoreError("Out of memory for a warp mesh of %d x %d cells", Cols, Rows);
        // GridMesh is null again after this, which makes the next UpdateGridMesh try once more
        // even with an unchanged hash.
        FreeGridMesh();
        return;
    }
    const DistortedGrid *gp = PenPattern != nullptr ? PenPattern->Grid : nullptr;
    const DistortedGrid *gm = MaskPattern != nullptr ? MaskPattern->Grid : nullptr;
    const auto Bilinear = [](const cVec2(&c)[4], float s, float t) {
        return c[0] + (c[1] - c[0]) * s + (c[2] - c[0]) * t + (c[0] + c[3] - c[1] - c[2]) * (s * t);
    };
    for (int i = 0; i <= Rows; i++) {
        const float t = float(i) / float(Rows);
        for (int j = 0; j <= Cols; j++) {
            const float s = float(j) / float(Cols);
            cVec2 t0 = Bilinear(a, s, t), t1 = Bilinear(b, s, t);
            if (gp != nullptr) {
                t0 += gp->GetDistortion(t0.x, t0.y);
            }
            if (gm != nullptr) {
                t1 += gm->GetDistortion(t1.x, t1.y);
            }
            *v++ = comms::cVertex::PositionColoredTextured2{comms::cVec3(s * W, H - t * H, 0.0f), 0xFFFFFFFFu, t0, t1};
        }
    }
    for (int i = 0; i < Rows; i++) {
        for (int j = 0; j < Cols; j++) {
            // n is the cell's first vertex and n + c + 1 the one a row further. With 4 columns the
            // first cell gives 0, 1, 5 and 1, 6, 5, two triangles sharing the edge from 1 to 5.
            const uint32_t n = uint32_t(i * (Cols + 1) + j), c = uint32_t(Cols);
            const uint32_t Tri[6] = {n, n + 1, n + c + 1, n + 1, n + c + 2, n + c + 1};
            std::memcpy(Index, Tri, sizeof(Tri));
            Index += 6;
        }
    }
    GridMesh->setNVert(Verts);
    GridMesh->setNInd(Inds);
    GridMesh->unlock();
}

void UpdateGridMesh(TexturePattern *PenPattern, TexturePattern *MaskPattern) {
    uint32_t h =
        (PenPattern != nullptr ? PenPattern->Serial : 0u) + (MaskPattern != nullptr ? MaskPattern->Serial : 0u);
    for (const cMat4 *M : {&TransMask.UVMatrix, &TransMtl.UVMatrix}) {
        for (int i = 0; i < 16; i++) {
            h += uint32_t(HashPart(M->m[i / 4][i % 4]));
        }
    }
    if (int32_t(h) != pmmhash || GridMesh == nullptr) {
        pmmhash = int32_t(h);
        CreateGridMesh(PenPattern, MaskPattern);
    }
    const bool Held = _KEY(1) != 0;
    bool Pressed = Widgets::lPressed;
    const int Now = int(comms::cTimer::GetTimeMs());
    static bool Started = false;
    static int Previous = 0;
    if (!Started) {
        Started = true;
        Previous = Now;
    }
    // With the button up, or after a gap of more than 300 ms between calls, the start follows the
    // mouse and this call edits nothing. That keeps a drag after a pause from being taken as part
    // of the old stroke.
    if (!Held || Now - Previous > 300) {
        StartuvMX = Widgets::MouseX;
        StartuvMY = Widgets::MouseY;
        HaveuvStart = 1;
        Pressed = false;
    }
    Previous = Now;
    const bool Mask = cTool_Services::MtlNavyType() != 0;
    TexturePattern *Target = Mask ? MaskPattern : PenPattern;
    const cMat4 &M = Mask ? TransMask.UVMatrix : TransMtl.UVMatrix;
    if (!Pressed) {
        TPuvChanged = 0;
        return;
    }
    if (Target == nullptr || Target->Grid == nullptr || HaveuvStart == 0 || GeneralPen::DistortMode == 0) {
        return;
    }
    const float sx = float(StartuvMX), sy = float(StartuvMY);
    if (_SHIFT()) {
        if (TPuvChanged == 0) {
            DistortUndo::Drop(Target);
        }
        Target->Grid->SmoothGrid(sx, sy, GeneralPen::PenRadius, M);
    } else {
        const cVec2 Cur = ToPattern(float(Widgets::MouseX), float(Widgets::MouseY), M);
        const cVec2 Prev = ToPattern(float(PrevuvMX), float(PrevuvMY), M);
        // Previous minus current, because the offset is added to the coordinate being sampled: a
        // move of 0.1 to the right gives -0.1, times 0.6 is -0.06, so the brush centre shows what
        // lay 0.06 to its left and the picture follows the mouse.
        const cVec2 d = Prev - Cur;
        if (d.x == 0.0f && d.y == 0.0f) {
            return;
        }
        if (TPuvChanged == 0) {
            DistortUndo::Drop(Target);
        }
        Target->Grid->MoveGrid(sx, sy, GeneralPen::PenRadius, d * 0.6f, M);
    }
    TPuvChanged = 1;
    // The mesh was refreshed above, before this edit; the changed hash makes the next call rebuild
    // it with the new offsets.
    pmmhash++;
}
