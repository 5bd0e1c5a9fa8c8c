// The face workers of a stroke application and their parallel bodies.
#include "app/tools/FaceWorkers.h"

#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/ShortPtArray.h"
#include "app/layers/TempBrushInfo.h"
#include "app/paintmesh/FaceWork.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TrajectoryMaster.h"
#include "comms/core/cPool.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

using comms::cVec2;
using comms::cVec3;
using SM = SurfaceModificator;

fnModPoint mp_fn = nullptr;
fnModPointPL mp_fnPL = nullptr;
cVec3 mp_T(1.0f, 0.0f, 0.0f), mp_N0(0.0f, 0.0f, 1.0f), mp_B(0.0f, 1.0f, 0.0f);
bool novar = false;
float mp_dist = 0.0f;
float mp_aspect = 1.0f;
float mp_ortM = 1.0f;
bool EnableDepHash = false;

std::atomic<int> TexelSampleBlocksMade{0};

void FreeTexelSampleBlock(void *Block) { delete[] static_cast<TempBrushInfo *>(Block); }

OneLayerInfo *CurrentLayerRecord(PolyMesh &m) {
    const int ID = m.CurrLayer;
    const int Pos = ID >= 0 && ID < m.LayerPosByID.Count() ? m.LayerPosByID[ID] - 1 : -1;
    return Pos >= 0 && Pos < m.LayerList.Count() ? m.LayerList[Pos] : nullptr;
}

bool HiddenLayerWarned(PolyMesh &m) {
    const OneLayerInfo *L = CurrentLayerRecord(m);
    if (L != nullptr && !L->Visible) {
        cTool_Services::WarnPaintiongOnInvisibleLayer();
        return true;
    }
    return false;
}

namespace {

// Guards the making of tiles' brush-sample blocks.
volatile unsigned char SampleBlockLock = 0;

// One result per block or chunk, on the stack for the usual few; null when a long face's
// array cannot be had (the caller then runs the face serially).
template <class T> class PartialArray {
public:
    explicit PartialArray(int n) {
        if (n <= int(std::size(m_Inline))) {
            m_Data = m_Inline;
        } else {
            m_Heap.reset(new (std::nothrow) T[size_t(n)]);
            m_Data = m_Heap.get();
        }
    }
    T *Data() const { return m_Data; }

private:
    T m_Inline[32];
    std::unique_ptr<T[]> m_Heap;
    T *m_Data = nullptr;
};

// Pressure type 9 works only the faces of the picked face's parent.
bool ParentFilterPasses(PolyMesh &m, int Face) {
    const int Picked = m.LastPick.Face;
    if (Picked == -1) {
        return false;
    }
    return m.GetParent(Picked) == m.GetParent(Face);
}

bool StripCurrent() { return GeneralPen::CurrentStrip != 0 && SM::Radius > 0.0f; }

// A point's place relative to the segment.
struct Frame {
    cVec3 dv;
    float t, tc; // parameter of the nearest segment place, and it clamped to 0..1
    float r;     // radius there
    float c;     // strength base
    float w = 1.0f;
};

Frame SegmentFrame(const cVec3 &q) {
    Frame f;
    f.dv = SM::GetDVToRode(q, f.t);
    f.tc = std::clamp(f.t, 0.0f, 1.0f);
    f.r = SM::GetCubicR(f.t, true);
    f.c = novar ? f.r * (SM::Pressure * f.tc + SM::PrevPressure * (1.0f - f.tc)) : f.r;
    return f;
}

// The pen-plane coordinates; false for a point outside the pen's sphere (no call).
bool PenPlane(Frame &f, bool Type9, float &PenX, float &PenY) {
    if (Type9) {
        PenX = PenY = 0.0f;
        f.w = 1.0f;
        return true;
    }
    // Two divisions a point rather than five: this runs for every point under the brush.
    const float ir = 1.0f / f.r;
    const float n = cVec3::Dot(f.dv, mp_N0) * ir;
    f.w = 1.0f - n * n;
    if (!(f.w > 0.0f)) {
        return false;
    }
    const float iw = ir / f.w;
    PenX = cVec3::Dot(f.dv, mp_T) * iw;
    PenY = cVec3::Dot(f.dv, mp_B) * iw;
    return true;
}

// The straight segment as the frame reads it, taken once per chunk. Its frames are the same
// operations as SegmentFrame and PenPlane in the same order (so the same bits), done for a
// run of points at a time without calls, which lets them overlap; the dab replay, SetPoints,
// the cubic and a zero-length segment keep the general path.
struct StraightSegment {
    bool Usable = false;
    cVec3 a, b, d;
    float L2 = 0.0f;
    float PrevR = 0.0f, dR = 0.0f, maxR = 0.0f;
    bool Novar = false;
    float Pressure = 0.0f, PrevPressure = 0.0f;
    float Extra = 0.0f, ExtraPrev = 0.0f;
    cVec3 N0, T, B;

    StraightSegment() {
        if ((SM::SimplifiedMaker && TMaster.QueryElements.Count() > 0) || SM::SetPoints || SM::EnableCubEq) {
            return;
        }
        a = SM::PrevPos;
        b = SM::CurrPos;
        d = b - a;
        L2 = d.LengthSq();
        if (!(L2 > 0.0f)) {
            return;
        }
        PrevR = SM::PrevR;
        dR = SM::Radius - SM::PrevR;
        maxR = SM::maxR;
        Novar = novar;
        Pressure = SM::Pressure;
        PrevPressure = SM::PrevPressure;
        Extra = SM::BrushExtraPressure;
        ExtraPrev = SM::BrushExtraPressurePrev;
        N0 = mp_N0;
        T = mp_T;
        B = mp_B;
        Usable = true;
    }
};

// The frames of a run of texels, in lanes of four.
constexpr int FrameRun = 16;
// How many texels ahead a texel's summary is asked for: the summaries of a store of any size
// are mostly not in the cache, and the freeze count reads each one.
constexpr int PrefetchAhead = 12;
struct FrameRunOut {
    struct Lanes {
        float dx[4], dy[4], dz[4], t[4], r[4], PenX[4], PenY[4], Weight[4];
        float Radius[4], Strength[4]; // the callback's: r / s and w c / s
        bool In[4];
    } Lane[FrameRun / 4];
    // What the strip coordinates read of point i's frame.
    Frame At(int i) const {
        const Lanes &o = Lane[i / 4];
        Frame f;
        f.dv = cVec3(o.dx[i % 4], o.dy[i % 4], o.dz[i % 4]);
        f.t = o.t[i % 4];
        return f;
    }
};

// Four lanes of plain IEEE float arithmetic: lane by lane the same results as the scalar
// operations.
typedef float V4 __attribute__((vector_size(16)));
typedef int32_t M4 __attribute__((vector_size(16)));

V4 Splat(float v) { return V4{v, v, v, v}; }
V4 Pick(M4 m, V4 a, V4 b) { return (V4)(((M4)a & m) | ((M4)b & ~m)); }
void Put(float *To, V4 v) { std::memcpy(To, &v, sizeof v); }

void StraightFrames(const StraightSegment &L, const ShortPtEntry *e, int n, float s, FrameRunOut &F) {
    const V4 S = Splat(s), ax0 = Splat(L.a.x), ay0 = Splat(L.a.y), az0 = Splat(L.a.z);
    const V4 bx = Splat(L.b.x), by = Splat(L.b.y), bz = Splat(L.b.z);
    const V4 ddx = Splat(L.d.x), ddy = Splat(L.d.y), ddz = Splat(L.d.z), L2 = Splat(L.L2);
    const V4 Zero = Splat(0.0f), One = Splat(1.0f), Tiny = Splat(1e-10f), MaxR = Splat(L.maxR);
    for (int i = 0; i < n; i += 4) {
        // A short last run repeats its last point in the spare lanes.
        const ShortPtEntry &e0 = e[i], &e1 = e[std::min(i + 1, n - 1)], &e2 = e[std::min(i + 2, n - 1)],
                           &e3 = e[std::min(i + 3, n - 1)];
        const V4 qx = V4{e0.Pos.x, e1.Pos.x, e2.Pos.x, e3.Pos.x} * S;
        const V4 qy = V4{e0.Pos.y, e1.Pos.y, e2.Pos.y, e3.Pos.y} * S;
        const V4 qz = V4{e0.Pos.z, e1.Pos.z, e2.Pos.z, e3.Pos.z} * S;
        const V4 ax = qx - ax0, ay = qy - ay0, az = qz - az0;
        const V4 t = (ax * ddx + ay * ddy + az * ddz) / L2;
        const M4 Before = t < Zero, After = t > One;
        const V4 dx = Pick(Before, ax, Pick(After, qx - bx, ax - ddx * t));
        const V4 dy = Pick(Before, ay, Pick(After, qy - by, ay - ddy * t));
        const V4 dz = Pick(Before, az, Pick(After, qz - bz, az - ddz * t));
        const V4 tc = Pick(Before, Zero, Pick(One < t, One, t));
        V4 r = Splat(L.PrevR) + Splat(L.dR) * t;
        r = Pick(r < Tiny, Tiny, r);
        r = Pick(r > MaxR, MaxR, r);
        const V4 c = L.Novar ? r * (Splat(L.Pressure) * tc + Splat(L.PrevPressure) * (One - tc)) : r;
        const V4 ir = One / r;
        const V4 nn = (dx * Splat(L.N0.x) + dy * Splat(L.N0.y) + dz * Splat(L.N0.z)) * ir;
        const V4 w = One - nn * nn;
        const M4 In = w > Zero;
        const V4 iw = ir / w;
        FrameRunOut::Lanes &o = F.Lane[i / 4];
        Put(o.dx, dx);
        Put(o.dy, dy);
        Put(o.dz, dz);
        Put(o.t, t);
        Put(o.r, r);
        Put(o.Radius, r / S);
        Put(o.Strength, w * c / S);
        Put(o.PenX, (dx * Splat(L.T.x) + dy * Splat(L.T.y) + dz * Splat(L.T.z)) * iw);
        Put(o.PenY, (dx * Splat(L.B.x) + dy * Splat(L.B.y) + dz * Splat(L.B.z)) * iw);
        Put(o.Weight, tc * Splat(L.Extra) + (One - tc) * Splat(L.ExtraPrev));
        for (int k = 0; k < 4; k++) {
            o.In[k] = In[k] != 0;
        }
    }
}

// The same through the segment's own functions, for every other segment.
void GeneralFrames(const ShortPtEntry *e, int n, float s, bool Type9, FrameRunOut &F) {
    for (int i = 0; i < n; i++) {
        FrameRunOut::Lanes &o = F.Lane[i / 4];
        const int k = i % 4;
        Frame f = SegmentFrame(e[i].Pos * s);
        o.Weight[k] = Type9 ? 1.0f : f.tc * SM::BrushExtraPressure + (1.0f - f.tc) * SM::BrushExtraPressurePrev;
        o.In[k] = PenPlane(f, Type9, o.PenX[k], o.PenY[k]);
        o.dx[k] = f.dv.x;
        o.dy[k] = f.dv.y;
        o.dz[k] = f.dv.z;
        o.t[k] = f.t;
        o.r[k] = f.r;
        o.Radius[k] = f.r / s;
        o.Strength[k] = f.w * f.c / s;
    }
}

// One point's frame along the straight segment, as SegmentFrame makes it.
Frame StraightFrame(const StraightSegment &L, const cVec3 &q) {
    Frame f;
    const cVec3 a = q - L.a;
    const float t = cVec3::Dot(a, L.d) / L.L2;
    f.t = t;
    f.dv = t < 0.0f ? a : (t > 1.0f ? q - L.b : a - L.d * t);
    f.tc = std::clamp(t, 0.0f, 1.0f);
    float r = L.PrevR + L.dR * t;
    r = r < 1e-10f ? 1e-10f : r;
    f.r = r > L.maxR ? L.maxR : r;
    f.c = L.Novar ? f.r * (L.Pressure * f.tc + L.PrevPressure * (1.0f - f.tc)) : f.r;
    return f;
}

// The strip coordinates, left alone without a strip pen; StripV is divided by Div.
void StripCoords(const Frame &f, const cVec3 &N, float Div, float &U, float &V) {
    if (!StripCurrent()) {
        return;
    }
    const cVec3 Dir = SM::GetRodeDir(f.t);
    U = f.t * mp_dist / SM::Radius / mp_aspect + SM::StartU;
    V = cVec3::Dot(cVec3::Cross(Dir, N), f.dv) * mp_ortM / Div;
}

// One grid point of a stroke face; R holds the point's fields. The callback's result, 0 when
// the point is skipped.
// Line is the segment's straight form when it has one; Strip whether a strip pen is current.
float GridPoint(ModPointInfo &R, float Scale, bool Type9, float ReplayRadius, TempBrushInfo *Sample,
                const StraightSegment &Line, bool Strip) {
    if (SM::SimplifiedMaker) {
        R.PenX = R.PenY = 0.0f;
        R.Weight = 1.0f;
        R.BrushSample = Sample;
        return mp_fn(Scale, R, ReplayRadius / Scale, ReplayRadius / Scale);
    }
    Frame f = Line.Usable ? StraightFrame(Line, R.Pos * Scale) : SegmentFrame(R.Pos * Scale);
    if (!PenPlane(f, Type9, R.PenX, R.PenY)) {
        return 0.0f;
    }
    if (Strip) {
        StripCoords(f, R.Point->N0, f.r, R.StripU, R.StripV);
    }
    R.AuxWord = 0;
    R.Weight = 1.0f;
    return mp_fn(Scale, R, f.r / Scale, f.w * f.c / Scale);
}

// Points R at grid point i of the face's arrays.
void AtGridPoint(ModPointInfo &R, int x, int y, int i, SurfPoint3D *Points, OneLayerPoint *Layer, OneLayerPoint *History) {
    R.X = x;
    R.Y = y;
    R.Point = Points + i;
    R.LayerPoint = Layer + i;
    R.HistoryPoint = History + i;
    R.Pos = StrokePointPos(R);
}

// The face's current-layer points and its stroke copy (the layer points without one); false
// when the face has no layer block to write.
bool FaceArrays(PolyMesh &m, int Face, OneLayerPoint *&Layer, OneLayerPoint *&History, TempBrushInfo *&Samples) {
    LayerOnFace *Block = m.GetCurrentLayer(Face, true);
    Layer = Block != nullptr ? Block->Points : nullptr;
    Samples = nullptr;
    History = m.GetFaceHistory(unsigned(Face), &Samples);
    if (History == nullptr) {
        History = Layer;
        Samples = nullptr;
    }
    return Layer != nullptr;
}

// Written only when not yet set, so that workers painting one tile do not keep taking its line
// from each other.
void MarkTileDirty(MapQuad *T) {
    std::atomic_ref<uint8_t> Dirty(T->Dirty);
    if (Dirty.load(std::memory_order_relaxed) != 1) {
        Dirty.store(1, std::memory_order_relaxed);
    }
}

// The tile's brush-sample block, made zeroed by whichever task asks first; null when memory
// ran out.
TempBrushInfo *SampleBlock(MapQuad *T) {
    std::atomic_ref<void *> Slot(T->StrokeBuf);
    void *b = Slot.load(std::memory_order_acquire);
    if (b == nullptr) {
        comms::cSpinLockGuard Guard(&SampleBlockLock);
        b = Slot.load(std::memory_order_relaxed);
        if (b == nullptr) {
            b = new (std::nothrow) TempBrushInfo[256]();
            if (b != nullptr) {
                TexelSampleBlocksMade.fetch_add(1, std::memory_order_relaxed);
                Slot.store(b, std::memory_order_release);
            }
        }
    }
    return static_cast<TempBrushInfo *>(b);
}

// The texels of chunk k of the job (all of them without chunks); false when the chunk lies
// beyond the reach.
bool ChunkTexels(const FaceTexelJob &J, int k, int &First, int &Count) {
    const int All = J.Texels->Count;
    if (J.Chunks == nullptr) {
        First = 0;
        Count = All;
        return true;
    }
    const SPTCell &C = J.Chunks[k];
    const float s = J.Mesh->ModelScale;
    if (SM::GetDistToRode(C.Centre * s) - C.Radius * s > J.Reach) {
        return false;
    }
    First = std::clamp(C.First, 0, All);
    Count = std::clamp(C.Count, 0, All - First);
    return true;
}

uint8_t TexelFreezeState(const TexelPartial &P, int Texels) {
    return P.Unfrozen == Texels ? 0 : P.Frozen == Texels ? 2 : 1;
}

void CountFreeze(TexelPartial &P, uint16_t Freeze) {
    P.Unfrozen += Freeze == 0 ? 1 : 0;
    P.Frozen += Freeze > 65000 ? 1 : 0;
}

} // namespace

// ---- grid faces

void ApplyMFN(int Face) {
    PolyMesh &m = *CPMS;
    if (Face < 0 || Face >= m.Faces.Count()) {
        return;
    }
    FaceInfo &F = m.Faces[Face];
    if (F.GridW > 12 && F.GridH > 12) {
        ApplyMFN_Complex(Face);
        return;
    }
    const bool Type9 = GeneralPen::PenPressureType == 9;
    if (Type9 && !ParentFilterPasses(m, Face)) {
        return;
    }
    OneLayerPoint *Layer, *History;
    TempBrushInfo *Samples;
    if (F.Points == nullptr || !FaceArrays(m, Face, Layer, History, Samples)) {
        return;
    }
    ModPointInfo R;
    R.Face = Face;
    R.Normal = mp_N0;
    const float s = m.ModelScale;
    const float PenR = GeneralPen::PenRadius;
    FreezeCount Fc;
    float Total = 0.0f;
    const StraightSegment Line;
    const bool Strip = StripCurrent();
    for (int y = 0, i = 0; y < F.GridH; y++) {
        for (int x = 0; x < F.GridW; x++, i++) {
            AtGridPoint(R, x, y, i, F.Points, Layer, History);
            Total += GridPoint(R, s, Type9, PenR, Samples != nullptr ? Samples + i : nullptr, Line, Strip);
            Fc.AddPoint(F.Points[i].Freeze);
        }
    }
    F.Freeze = Fc.State();
    ChkStamp(Total);
    F.ProjScalar += Total;
}

float ApplyMFN_SubParam2::doit(int bx, int by) const {
    const FaceBlockJob &J = *Job;
    const int W = J.Face->GridW, H = J.Face->GridH;
    const int x0 = 8 * bx, y0 = 8 * by;
    const int x1 = std::min(x0 + 7, W - 1), y1 = std::min(y0 + 7, H - 1);
    const float s = J.Mesh->ModelScale;
    const cVec3 Corner[4] = {J.Points[y0 * W + x0].Pos * s, J.Points[y0 * W + x1].Pos * s,
                             J.Points[y1 * W + x0].Pos * s, J.Points[y1 * W + x1].Pos * s};
    const cVec3 C = (Corner[0] + Corner[1] + Corner[2] + Corner[3]) * 0.25f;
    float R2 = 0.0f;
    for (const cVec3 &p : Corner) {
        R2 = std::max(R2, (p - C).LengthSq());
    }
    float t;
    const cVec3 dv = SM::GetDVToRode(C, t);
    const float Reach = SM::GetCubicR(t, true) + std::sqrt(R2);
    if (Reach * Reach <= dv.LengthSq()) {
        return 0.0f;
    }
    ModPointInfo R = *Prepared;
    float Sum = 0.0f;
    const StraightSegment Line;
    const bool Strip = StripCurrent();
    for (int y = y0; y <= y1; y++) {
        for (int x = x0; x <= x1; x++) {
            const int i = y * W + x;
            AtGridPoint(R, x, y, i, J.Points, J.LayerData, J.History);
            Sum += GridPoint(R, s, J.PressureType9, Reach, J.Samples != nullptr ? J.Samples + i : nullptr, Line,
                             Strip);
        }
    }
    return Sum;
}

void ApplyMFN_Complex(int Face) {
    PolyMesh &m = *CPMS;
    if (Face < 0 || Face >= m.Faces.Count()) {
        return;
    }
    FaceInfo &F = m.Faces[Face];
    const bool Type9 = GeneralPen::PenPressureType == 9;
    if (Type9 && !ParentFilterPasses(m, Face)) {
        return;
    }
    FaceBlockJob J;
    if (F.Points == nullptr || !FaceArrays(m, Face, J.LayerData, J.History, J.Samples)) {
        return;
    }
    J.Mesh = &m;
    J.Face = &F;
    J.PressureType9 = Type9;
    J.Layer = m.GetCurrentLayer(Face, false);
    J.Points = F.Points;
    J.BlocksPerRow = (F.GridW + 7) / 8;
    const int Blocks = J.BlocksPerRow * ((F.GridH + 7) / 8);
    ModPointInfo R;
    R.Face = Face;
    R.Normal = mp_N0;
    PartialArray<float> Sums(Blocks);
    J.Sums = Sums.Data();
    const ApplyMFN_SubParam2 Body{&J, &R};
    float Total = 0.0f;
    if (J.Sums != nullptr) {
        tbb::parallel_for(tbb::blocked_range<int>(0, Blocks, 1), Body, tbb::auto_partitioner());
        for (int k = 0; k < Blocks; k++) {
            Total += J.Sums[k];
        }
    } else {
        for (int k = 0; k < Blocks; k++) {
            Total += Body.doit(k % J.BlocksPerRow, k / J.BlocksPerRow);
        }
    }
    F.Freeze = F.GridW * F.GridH != 0 ? 1 : 0;
    ChkStamp(Total);
    F.ProjScalar += Total;
}

// ---- grid faces in the UV view

void ApplyMFNUV(int Face) {
    PolyMesh &m = *CPMS;
    if (Face < 0 || Face >= m.Faces.Count()) {
        return;
    }
    FaceInfo &F = m.Faces[Face];
    OneLayerPoint *Layer, *History;
    TempBrushInfo *Samples;
    if (F.Points == nullptr || F.RTIndex < 0 || F.RTIndex >= m.RenderTargets.Count() ||
        m.RenderTargets[F.RTIndex] == nullptr || !FaceArrays(m, Face, Layer, History, Samples)) {
        return;
    }
    const MRenderTarget &T = *m.RenderTargets[F.RTIndex];
    cVec2 c[4];
    int n = 0;
    hash_context h;
    m.FaceCorners.start_scan(unsigned(Face), h);
    while (const unsigned int *e = m.FaceCorners.next(h)) {
        if (n == 4) {
            break;
        }
        if (*e >= unsigned(m.Corners.Count())) {
            return;
        }
        const cVec2 &uv = m.Corners[int(*e)].UV;
        c[n++] = cVec2(uv.x * float(T.rtSizeX), uv.y * float(T.rtSizeY));
    }
    if (n < 4) {
        return;
    }
    // The whole quad moves with its first corner, so that it keeps its shape.
    cVec2 c0 = c[0];
    ConvToRefUVS(c0);
    const cVec2 Shift = c0 - c[0];
    for (cVec2 &p : c) {
        p += Shift;
    }
    ModPointInfo R;
    R.Face = Face;
    R.Normal = mp_N0;
    const float s = m.ModelScale;
    const float PenR = GeneralPen::PenRadius;
    const int Type = GeneralPen::PenPressureType;
    const int W = F.GridW, H = F.GridH;
    FreezeCount Fc;
    float Total = 0.0f;
    for (int j = 0, i = 0; j < H; j++) {
        for (int k = 0; k < W; k++, i++) {
            const float x = (float(k) + 0.5f) / float(W), y = (float(j) + 0.5f) / float(H);
            const cVec2 P = c[0] + (c[1] - c[0]) * x + (c[3] - c[0]) * y + (c[2] - c[3] - c[1] + c[0]) * (x * y);
            R.X = k;
            R.Y = j;
            R.Point = F.Points + i;
            R.LayerPoint = Layer + i;
            R.HistoryPoint = History + i;
            R.TexU = P.x;
            R.TexV = P.y;
            if (SM::SimplifiedMaker) {
                R.Pos = cVec3(P.x / s, P.y / s, 0.0f);
                R.PenX = R.PenY = 0.0f;
                R.BrushSample = Samples != nullptr ? Samples + i : nullptr;
                Total += mp_fn(s, R, PenR / s, PenR / s);
            } else {
                float t;
                const cVec3 dv = SM::GetDVToRode(cVec3(P.x, P.y, 0.0f), t);
                const float tc = std::clamp(t, 0.0f, 1.0f);
                const float r = SM::GetCubicR(tc, true);
                const float g = novar ? r : PenR;
                const float Strength = Type == 7   ? g / PenR * r
                                       : Type == 8 ? r * 2.0f * (PenR - g) / (SM::Radius + 0.0001f)
                                                   : r;
                R.PenX = cVec3::Dot(dv, mp_T) / g;
                R.PenY = cVec3::Dot(dv, mp_B) / g;
                Frame f;
                f.dv = dv;
                f.t = t;
                StripCoords(f, R.Point->N0, SM::Radius, R.StripU, R.StripV);
                R.AuxWord = 0;
                Total += mp_fn(s, R, g / s, Strength / s);
            }
            Fc.AddPoint(F.Points[i].Freeze);
        }
    }
    F.Freeze = Fc.State();
    ChkStamp(Total);
    F.ProjScalar += Total;
}

// ---- per-texel faces

TexelPartial ApplyMFNPL_SubParam2::Run(int k) const { return SM::SimplifiedMaker ? doit(k) : doit2(k); }

namespace {

// The store's plain lookup (no tile made, marked or backed up) for one task. Nothing makes
// tiles or blocks while these workers run, so the answers for the last few tiles are kept and
// given again, as the store would give them.
class TexelLookup {
public:
    TexelLookup(ModelPointsScope &S, int LayerID) : m_S(S) { Ref.LayerID = LayerID; }
    bool At(int x, int y) {
        if (unsigned(x) >= unsigned(m_S.SizeX) || unsigned(y) >= unsigned(m_S.SizeY)) {
            const bool Found = m_S.GetQuadRef(Ref, x, y, false, false, false); // wraps: not kept
            Backup = Found ? Ref.Tile->EditBackup : nullptr;
            return Found;
        }
        const int tx = x >> 4, ty = y >> 4;
        if (tx != Ref.TileX || ty != Ref.TileY) {
            Switch(x, y, tx, ty);
        }
        Ref.X = x & 15;
        Ref.Y = y & 15;
        Ref.Index = 16 * Ref.Y + Ref.X;
        return Ref.Tile != nullptr;
    }
    // Starts loading texel (x, y)'s summary and layer value when it lies in the current tile.
    void Prefetch(int x, int y) const {
        if (Ref.Tile != nullptr && (x >> 4) == Ref.TileX && (y >> 4) == Ref.TileY) {
            const int i = 16 * (y & 15) + (x & 15);
            __builtin_prefetch(&Ref.Tile->Summ[i]);
            if (Ref.LQ != nullptr) {
                __builtin_prefetch(&Ref.LQ->Points[i], 1);
            }
        }
    }
    MapQuadRef Ref;
    LayerQuad *Backup = nullptr; // the tile's stroke-start copy

private:
    void Switch(int x, int y, int tx, int ty) {
        for (const Kept &k : m_Kept) {
            if (k.TileX == tx && k.TileY == ty) {
                Ref.Tile = k.Tile;
                Ref.LQ = k.LQ;
                Ref.TileX = tx;
                Ref.TileY = ty;
                Backup = k.Backup;
                return;
            }
        }
        m_S.GetQuadRef(Ref, x, y, false, false, false);
        Backup = Ref.Tile != nullptr ? Ref.Tile->EditBackup : nullptr;
        m_Kept[m_Next] = Kept{tx, ty, Ref.Tile, Ref.LQ, Backup};
        m_Next = (m_Next + 1) % 4;
    }
    struct Kept {
        int TileX = -1, TileY = -1;
        MapQuad *Tile = nullptr;
        LayerQuad *LQ = nullptr;
        LayerQuad *Backup = nullptr;
    };
    ModelPointsScope &m_S;
    Kept m_Kept[4];
    int m_Next = 0;
};

// Points R at the texel of entry e; false when the texel is not to be worked.
bool AtTexel(ModPointInfoPL &R, TexelLookup &Look, const ShortPtEntry &e) {
    R.Pos = e.Pos;
    R.Normal = e.Normal;
    R.X = e.X;
    R.Y = e.Y;
    if (!Look.At(e.X, e.Y)) {
        return false;
    }
    const MapQuadRef &Ref = Look.Ref;
    if (Ref.LQ == nullptr && !SM::ApplyToEmptyLayer) {
        return false;
    }
    MapQuad &T = *Ref.Tile;
    R.Texel = &T.Summ[Ref.Index];
    R.LayerTexel = Ref.LQ != nullptr ? &Ref.LQ->Points[Ref.Index] : nullptr;
    R.HistoryTexel = Look.Backup != nullptr ? &Look.Backup->Points[Ref.Index] : R.LayerTexel;
    return true;
}

// What the drawing kernels will ask the trajectory about for a run of texels: each texel's
// place and starting paint as the kernel takes them (the brush sample it replays, else full
// paint). A lookup of its own keeps the worker's lookup as it was.
struct RunTexels {
    ModelPointsScope *Store;
    int Layer;
    const ShortPtEntry *e;
    float s;
    int Count;
};

void GatherRun(TrajectoryMaster::PreparedRun &Run, const void *Context) {
    const RunTexels &T = *static_cast<const RunTexels *>(Context);
    TexelLookup Look(*T.Store, T.Layer);
    ModPointInfoPL R{};
    const TempBrushInfo Cleared{};
    for (int j = 0; j < T.Count && j < TrajectoryMaster::PreparedRun::Most; j++) {
        Run.Places[j] = T.e[j].Pos * T.s;
        cVec4 cw(1.0f, 1.0f, 1.0f, 1.0f), chw(1.0f, 1.0f, 0.0f, 0.0f);
        if (AtTexel(R, Look, T.e[j])) {
            // Only read: the worker makes the block, cleared, when its kernel runs.
            const void *Block = std::atomic_ref<void *>(Look.Ref.Tile->StrokeBuf).load(std::memory_order_acquire);
            (Block != nullptr ? static_cast<const TempBrushInfo *>(Block)[Look.Ref.Index] : Cleared).ToCV(cw, chw);
        }
        Run.StartPaint[j] = cw;
        Run.StartChannels[j] = chw;
    }
}

} // namespace

TexelPartial ApplyMFNPL_SubParam2::doit(int k) const {
    const FaceTexelJob &J = *Job;
    TexelPartial Out;
    int First, Count;
    if (!ChunkTexels(J, k, First, Count)) {
        return Out;
    }
    ModPointInfoPL R = *Prepared;
    TexelLookup Look(*J.Store, J.Mesh->CurrLayer);
    const MapQuadRef &Ref = Look.Ref;
    const float s = J.Mesh->ModelScale;
    const ShortPtEntry *e = J.Texels->Entries() + First;
    const MapQuad *BlockTile = nullptr;
    TempBrushInfo *Block = nullptr;
    // The kernels ask the trajectory about these texels' places only: its dabs near them are
    // found once for the run.
    cVec3 Lo(3.0e38f, 3.0e38f, 3.0e38f), Hi(-3.0e38f, -3.0e38f, -3.0e38f);
    for (int i = 0; i < Count; i++) {
        // A place that is not a number stays outside the box: the trajectory answers it as
        // without the hint.
        const cVec3 q = e[i].Pos * s;
        Lo = cVec3(q.x < Lo.x ? q.x : Lo.x, q.y < Lo.y ? q.y : Lo.y, q.z < Lo.z ? q.z : Lo.z);
        Hi = cVec3(q.x > Hi.x ? q.x : Hi.x, q.y > Hi.y ? q.y : Hi.y, q.z > Hi.z ? q.z : Hi.z);
    }
    const TrajectoryMaster::RunHint Near(TMaster, Lo, Hi);
    // The kernels' paint weights are found dab by dab for a run of texels when the first
    // kernel asks; a texel whose starting paint changed meanwhile is asked again.
    const bool Prepare = TMaster.SelectionActive == 0 && TMaster.SegmentMode == 0;
    std::unique_ptr<TrajectoryMaster::PreparedRun> Run(Prepare ? new (std::nothrow)
                                                                     TrajectoryMaster::PreparedRun(TMaster)
                                                               : nullptr);
    constexpr int RunMost = TrajectoryMaster::PreparedRun::Most;
    for (int i0 = 0; i0 < Count; i0 += RunMost) {
        const int n = std::min(RunMost, Count - i0);
        const RunTexels Texels{J.Store, J.Mesh->CurrLayer, e + i0, s, n};
        if (Run != nullptr) {
            Run->Arm(n, GatherRun, &Texels);
        }
        for (int j = 0; j < n; j++) {
            const int i = i0 + j;
            if (i + PrefetchAhead < Count) {
                Look.Prefetch(e[i + PrefetchAhead].X, e[i + PrefetchAhead].Y);
            }
            if (!AtTexel(R, Look, e[i])) {
                continue;
            }
            if (Ref.Tile != BlockTile) {
                Block = SampleBlock(Ref.Tile);
                BlockTile = Block != nullptr ? Ref.Tile : nullptr;
            }
            R.BrushSample = Block != nullptr ? Block + Ref.Index : nullptr;
            R.PenX = R.PenY = 0.0f;
            R.Weight = 1.0f;
            if (Run != nullptr) {
                Run->At(j);
            }
            const float v = mp_fnPL(s, R, 1.0f, 1.0f);
            Out.Sum += v;
            if (v != 0.0f) {
                MarkTileDirty(Ref.Tile);
            }
            CountFreeze(Out, R.Texel->Freeze);
        }
    }
    return Out;
}

TexelPartial ApplyMFNPL_SubParam2::doit2(int k) const {
    const FaceTexelJob &J = *Job;
    TexelPartial Out;
    int First, Count;
    if (!ChunkTexels(J, k, First, Count)) {
        return Out;
    }
    ModPointInfoPL R = *Prepared;
    TexelLookup Look(*J.Store, J.Mesh->CurrLayer);
    const MapQuadRef &Ref = Look.Ref;
    const float s = J.Mesh->ModelScale;
    const ShortPtEntry *e = J.Texels->Entries() + First;
    const bool Strip = StripCurrent();
    const StraightSegment Line;
    const bool Straight = Line.Usable && !J.PressureType9;
    FrameRunOut F;
    for (int i0 = 0; i0 < Count; i0 += FrameRun) {
        const int n = std::min(FrameRun, Count - i0);
        if (Straight) {
            StraightFrames(Line, e + i0, n, s, F);
        } else {
            GeneralFrames(e + i0, n, s, J.PressureType9, F);
        }
        for (int j = 0; j < n; j++) {
            if (i0 + j + PrefetchAhead < Count) {
                Look.Prefetch(e[i0 + j + PrefetchAhead].X, e[i0 + j + PrefetchAhead].Y);
            }
            if (!AtTexel(R, Look, e[i0 + j])) {
                continue;
            }
            const FrameRunOut::Lanes &o = F.Lane[j / 4];
            const int l = j % 4;
            R.Weight = o.Weight[l];
            if (o.In[l]) {
                R.PenX = o.PenX[l];
                R.PenY = o.PenY[l];
                if (Strip) {
                    StripCoords(F.At(j), mp_N0, o.r[l], R.StripU, R.StripV);
                }
                const float v = mp_fnPL(s, R, o.Radius[l], o.Strength[l]);
                Out.Sum += v;
                if (v != 0.0f) {
                    MarkTileDirty(Ref.Tile);
                }
            }
            CountFreeze(Out, R.Texel->Freeze);
        }
    }
    return Out;
}

namespace {

// What every per-texel worker shares: the filter, the face's list and store, the record.
bool PrepareTexelFace(PolyMesh &m, int Face, FaceTexelJob &J, ModPointInfoPL &R) {
    if (Face < 0 || Face >= m.Faces.Count()) {
        return false;
    }
    FaceInfo &F = m.Faces[Face];
    J.PressureType9 = GeneralPen::PenPressureType == 9;
    if (J.PressureType9 && !ParentFilterPasses(m, Face)) {
        return false;
    }
    J.Mesh = &m;
    J.Face = Face;
    J.Reach = std::max(SM::Radius, SM::PrevR);
    J.Texels = F.TexelList;
    J.Store = m.GetMPS(F.RTIndex);
    if (J.Texels == nullptr || J.Store == nullptr) {
        return false;
    }
    J.Chunks = !J.PressureType9 && J.Texels->Index != nullptr ? J.Texels->Index->Cells() : nullptr;
    R.Weight = 1.0f;
    R.Face = Face;
    R.Layer = CurrentLayerRecord(m);
    R.Scope = J.Store;
    return true;
}

void FinishTexelFace(FaceInfo &F, TexelPartial Total, int Texels) {
    F.Freeze = TexelFreezeState(Total, Texels);
    ChkStamp(Total.Sum);
    F.ProjScalar += Total.Sum;
}

void AddPartial(TexelPartial &To, const TexelPartial &P) {
    To.Sum += P.Sum;
    To.Unfrozen += P.Unfrozen;
    To.Frozen += P.Frozen;
}

} // namespace

void ApplyMFNPL(int Face) {
    PolyMesh &m = *CPMS;
    FaceTexelJob J;
    ModPointInfoPL R;
    if (!PrepareTexelFace(m, Face, J, R)) {
        return;
    }
    const ApplyMFNPL_SubParam2 Body{&J, &R};
    TexelPartial Total;
    if (J.Chunks == nullptr) {
        Total = Body.Run(0);
    } else {
        const int Chunks = J.Texels->Index->Count;
        PartialArray<TexelPartial> Parts(Chunks);
        J.Parts = Parts.Data();
        // The chunks' sums are added in chunk order whichever way they ran, so a stamp does
        // not depend on the number of threads.
        if (J.Parts == nullptr) {
            for (int k = 0; k < Chunks; k++) {
                AddPartial(Total, Body.Run(k));
            }
        } else {
            if (FaceWorkerCount() == 1) {
                Body(tbb::blocked_range<int>(0, Chunks, 1));
            } else {
                tbb::parallel_for(tbb::blocked_range<int>(0, Chunks, 1), Body, tbb::auto_partitioner());
            }
            for (int k = 0; k < Chunks; k++) {
                AddPartial(Total, J.Parts[k]);
            }
        }
    }
    FinishTexelFace(m.Faces[Face], Total, J.Texels->Count);
}

void ApplyMFNUVPL(int Face) {
    PolyMesh &m = *CPMS;
    FaceTexelJob J;
    ModPointInfoPL R;
    if (!PrepareTexelFace(m, Face, J, R)) {
        return;
    }
    const bool Replay = SM::SimplifiedMaker;
    const float s = m.ModelScale;
    ModelPointsScope &S = *J.Store;
    MapQuadRef Ref;
    Ref.LayerID = m.CurrLayer;
    TexelPartial Total;
    const ShortPtEntry *e = J.Texels->Entries();
    const int All = J.Texels->Count;
    const int Chunks = J.Chunks != nullptr ? J.Texels->Index->Count : 1;
    for (int k = 0; k < Chunks; k++) {
        int First = 0, Count = All;
        if (J.Chunks != nullptr) {
            const SPTCell &C = J.Chunks[k];
            cVec2 Mid(float(C.TileX) * 16.0f + 8.0f, float(C.TileY) * 16.0f + 8.0f);
            ConvToRefUVS(Mid);
            if (SM::GetDistToRode(cVec3(Mid.x, Mid.y, 0.0f)) - 12.8f > J.Reach) {
                continue;
            }
            First = std::clamp(C.First, 0, All);
            Count = std::clamp(C.Count, 0, All - First);
        }
        for (int i = First; i < First + Count; i++) {
            cVec2 p(float(e[i].X), float(e[i].Y));
            ConvToRefUVS(p);
            const cVec3 q(p.x, p.y, 0.0f);
            // Faces run on several threads and may share tiles: the store's locked lookup.
            if (!S.GetQuadRefMT(Ref, e[i].X, e[i].Y, true, true, true) || Ref.LQ == nullptr) {
                continue;
            }
            MapQuad &T = *Ref.Tile;
            TempBrushInfo *Block = Replay ? SampleBlock(&T) : static_cast<TempBrushInfo *>(std::atomic_ref<void *>(T.StrokeBuf).load(std::memory_order_acquire));
            R.Texel = &T.Summ[Ref.Index];
            R.LayerTexel = &Ref.LQ->Points[Ref.Index];
            R.HistoryTexel = T.EditBackup != nullptr ? &T.EditBackup->Points[Ref.Index] : R.LayerTexel;
            R.BrushSample = Block != nullptr ? Block + Ref.Index : nullptr;
            R.Pos = q;
            R.Normal = e[i].Normal;
            R.X = e[i].X;
            R.Y = e[i].Y;
            Frame f = SegmentFrame(q);
            if (PenPlane(f, J.PressureType9 || Replay, R.PenX, R.PenY)) {
                StripCoords(f, mp_N0, f.r, R.StripU, R.StripV);
                const float v = mp_fnPL(1.0f, R, f.r / s, f.w * f.c / s);
                Total.Sum += v;
                if (v != 0.0f) {
                    MarkTileDirty(&T);
                }
            }
            CountFreeze(Total, R.Texel->Freeze);
        }
    }
    FinishTexelFace(m.Faces[Face], Total, All);
}
