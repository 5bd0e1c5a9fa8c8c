// Surface smoothing: SmoothModificator::Apply and its face workers. Per-texel faces average
// each texel with its eight neighbours in the store (following UV seams) and pull the depth
// towards a plane fitted through the texels under the pen; grid faces average each point with
// its grid neighbourhood. Every new value is computed from the values before the step: texels
// write into their tile's temporary copy, grid points into a side array of their face, and
// both are written back once every face is done.
#include "app/tools/StrokeModificators.h"

#include "app/core/PackedColor.h"
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/CurveBuffer.h"
#include "app/tools/FaceWorkers.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceSmoothing.h"
#include "app/tools/ToolServices.h"
#include "comms/core/cPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

using comms::cVec3;
using comms::cVec4;
using SM = SurfaceModificator;

bool mp_clr = false, mp_spec = false, mp_ch = false;
cVec3 _av_Center(0.0f, 0.0f, 0.0f), _av_T(1.0f, 0.0f, 0.0f), _av_B(0.0f, 1.0f, 0.0f);
float _AvgM3[9] = {};
cVec3 _SumV3(0.0f, 0.0f, 0.0f);

float GetAvgDvPL(float, ModPointInfoPL &R, float, float) {
    if (R.PenX * R.PenX + R.PenY * R.PenY >= 1.0f || R.LayerTexel == nullptr) {
        return 0.0f;
    }
    const cVec3 d = R.Pos - _av_Center;
    const float t = cVec3::Dot(d, _av_T), b = cVec3::Dot(d, _av_B), z = R.LayerTexel->Depth;
    _AvgM3[0] += t * t;
    _AvgM3[1] += t * b;
    _AvgM3[2] += t;
    _AvgM3[4] += b * b;
    _AvgM3[5] += b;
    _AvgM3[8] += 1.0f;
    _SumV3 += cVec3(t * z, b * z, z);
    return 1.0f;
}

bool SolvePlaneFit(const float (&M)[9], cVec3 &Sum) {
    const double n = M[8];
    if (!(n >= 1.0)) {
        Sum = cVec3(0.0f, 0.0f, 0.0f);
        return false;
    }
    // The symmetric normal matrix from its upper triangle.
    const double a = M[0], b = M[1], c = M[2], d = M[4], e = M[5], f = n;
    const double r0 = Sum.x, r1 = Sum.y, r2 = Sum.z;
    const double c00 = d * f - e * e, c01 = c * e - b * f, c02 = b * e - c * d;
    const double Det = a * c00 + b * c01 + c * c02;
    const double Diag = std::fabs(a * d * f);
    if (!(std::fabs(Det) > 1e-9 * Diag) || !(Diag > 0.0)) {
        Sum = cVec3(0.0f, 0.0f, float(r2 / n));
        return false;
    }
    const double c11 = a * f - c * c, c12 = b * c - a * e, c22 = a * d - b * b;
    Sum = cVec3(float((c00 * r0 + c01 * r1 + c02 * r2) / Det), float((c01 * r0 + c11 * r1 + c12 * r2) / Det),
                float((c02 * r0 + c12 * r1 + c22 * r2) / Det));
    return true;
}

namespace smoothing {

// Guards the making of a tile's temporary copy.
volatile unsigned char TempCopyLock = 0;

// The new values of each grid face of the running step, by face; made before the pass.
std::unordered_map<int, std::vector<OneLayerPoint>> GridScratch;

// The new world normals of a tile's texels in a world-normal step, kept apart from the tile's
// frames, which neighbours read while the workers run; written into the frames afterwards.
struct NormalScratch {
    cVec3 N[256];
    bool Set[256];
};
// By tile, made on first use under TempCopyLock.
std::unordered_map<MapQuad *, std::unique_ptr<NormalScratch>> NormalScratchByTile;

NormalScratch *NormalsOf(MapQuad *T) {
    comms::cSpinLockGuard Guard(&TempCopyLock);
    std::unique_ptr<NormalScratch> &p = NormalScratchByTile[T];
    if (p == nullptr) {
        p = std::make_unique<NormalScratch>();
        std::fill(p->Set, p->Set + 256, false);
    }
    return p.get();
}

// What every worker of one step reads.
struct StepState {
    int LayerID = -1;
    OneLayerInfo *Layer = nullptr;
    // Nrm: the layer holds world normals (its colour op 26); they are smoothed instead of the
    // colour, also with the colour channel off.
    bool Lock = false, Depth = false, Nrm = false, Colour = false;
    float f = 1.0f;
} Step;

float PlaneDepth(const cVec3 &p) {
    const cVec3 d = p - _av_Center;
    return cVec3::Dot(d, _av_T) * _SumV3.x + cVec3::Dot(d, _av_B) * _SumV3.y + _SumV3.z;
}

void MarkTileDirty(MapQuad *T) {
    std::atomic_ref<uint8_t> Dirty(T->Dirty);
    if (Dirty.load(std::memory_order_relaxed) != 1) {
        Dirty.store(1, std::memory_order_relaxed);
    }
}

// The tile's copy of its current-layer block, made once whichever worker asks first; null
// when memory ran out.
LayerQuad *TempCopy(MapQuad *T, LayerQuad *Block) {
    std::atomic_ref<LayerQuad *> Slot(T->SmoothBackup);
    LayerQuad *c = Slot.load(std::memory_order_acquire);
    if (c == nullptr) {
        comms::cSpinLockGuard Guard(&TempCopyLock);
        c = Slot.load(std::memory_order_relaxed);
        if (c == nullptr) {
            // Copied from the current layer's block itself: the tile's active block may be
            // another layer's.
            c = ModelPointsScope::CopyLQ(Block);
            Slot.store(c, std::memory_order_release);
        }
    }
    return c;
}

// Lookups here use the store's plain form: nothing makes tiles or blocks while the workers run
// (the temporary copies are the tiles' own fields), so they only read its tables.

// The neighbour texel (x, y) as it takes part: its current-layer value before the step, or
// null (no tile or block, a code that takes no part, a redirect to nothing). Ref is left on the
// texel that answered.
const OneLayerPoint2D *Neighbour(ModelPointsScope &S, MapQuadRef &Ref, int x, int y) {
    if (!S.GetQuadRef(Ref, x, y, false, false, false) || Ref.LQ == nullptr) {
        return nullptr;
    }
    const uint32_t Code = Ref.Tile->Summ[Ref.Index].Code;
    if (Code < 0x10000000u) {
        return nullptr;
    }
    if (Code >= 0x20000000u && Code <= 0x2FFFFFFFu) {
        const int tx = int(Code & 0x3FFFu), ty = int((Code >> 14) & 0x3FFFu);
        if (!S.GetQuadRef(Ref, tx, ty, false, false, false) || Ref.LQ == nullptr) {
            return nullptr;
        }
    }
    return &Ref.LQ->Points[Ref.Index];
}

constexpr int Offsets[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};

// The world normal of a texel's frame, null when its tile has no frames or the frame none.
const cVec3 *WorldNormal(const MapQuad *T, int Index) {
    if (T->LayerNrm == nullptr) {
        return nullptr;
    }
    const cVec3 &n = T->LayerNrm[Index].WorldN;
    return n.x == 0.0f && n.y == 0.0f && n.z == 0.0f ? nullptr : &n;
}

// The eight-neighbour sums of one texel.
struct NeighbourSums {
    float Rgb[3] = {0, 0, 0}, WeightedA = 0, Alpha = 0, Spec = 0, Depth = 0;
    int Count = 0;
};

// Own is the texel's own tile and current-layer block: neighbours inside it are read there
// without a lookup.
NeighbourSums SumNeighbours(ModelPointsScope &S, MapQuadRef &Ref, int x, int y, const MapQuad *Own,
                            const LayerQuad *OwnBlock) {
    NeighbourSums n;
    const bool Inner = (x & 15) != 0 && (x & 15) != 15 && (y & 15) != 0 && (y & 15) != 15;
    for (const auto &o : Offsets) {
        const OneLayerPoint2D *p = nullptr;
        const int i = 16 * ((y + o[1]) & 15) + ((x + o[0]) & 15);
        const uint32_t Code = Inner ? Own->Summ[i].Code : 0u;
        const MapQuad *Tile = Own;
        int Index = i;
        if (Inner && (Code < 0x20000000u || Code > 0x2FFFFFFFu)) {
            p = Code >= 0x10000000u ? &OwnBlock->Points[i] : nullptr;
        } else {
            p = Neighbour(S, Ref, x + o[0], y + o[1]);
            Tile = Ref.Tile, Index = Ref.Index;
        }
        if (p == nullptr) {
            continue;
        }
        if (Step.Nrm) {
            // A neighbour without a frame lends no normal (its depth and specular still count).
            if (const cVec3 *w = WorldNormal(Tile, Index)) {
                n.Rgb[0] += w->x * 255.0f;
                n.Rgb[1] += w->y * 255.0f;
                n.Rgb[2] += w->z * 255.0f;
                n.WeightedA += 255.0f;
                n.Alpha += 255.0f;
            }
        } else {
            const cVec4 c = DW2V4D(p->Color);
            n.Rgb[0] += c.x * c.w;
            n.Rgb[1] += c.y * c.w;
            n.Rgb[2] += c.z * c.w;
            n.WeightedA += c.w;
            n.Alpha += c.w;
        }
        n.Spec += float(p->Specular);
        n.Depth += p->Depth;
        n.Count++;
    }
    return n;
}

// The distance ratio of a world point; Pull is what the plane pull uses of it.
float DistanceRatio(const cVec3 &World, float &Pull) {
    if (GeneralPen::SelectionMode != 0) {
        cVec3 s = World;
        WorldToScreenSpaceZ(s);
        Pull = 0.0f;
        return 1.0f - GeneralPen::GetSelWeightZ(s.x, s.y, s.z) * GeneralPen::ZCheck.CheckPoint(World);
    }
    const float d = SM::GetDistToRode(World) * 1.3f / SM::Radius;
    Pull = d;
    return d;
}

// The distance ratio of texel (x, y) in the UV view, measured in the reference tile's texels.
float DistanceRatioUV(float x, float y, float &Pull) {
    if (GeneralPen::SelectionMode != 0) {
        Pull = 0.0f;
        cVec3 p(x, y, 0.0f);
        cTool_Services::UVSToS(p);
        return 1.0f - GeneralPen::GetSelWeight(p.x, p.y);
    }
    comms::cVec2 t(x, y);
    ConvToRefUVS(t);
    const float d = SM::GetDistToRode(cVec3(t.x, t.y, 0.0f)) * 1.3f / GeneralPen::PenRadius;
    Pull = d;
    return d;
}

// The world-normal form of the colour pass: the blend of the texel's own normal and its
// neighbours' mean, for ordinary texels only, into the tile's normal scratch and, packed in
// the texel's frame, into its copy's colour word.
void SmoothNormal(MapQuad *T, int Index, const NeighbourSums &n, float w, OneLayerPoint2D &Out) {
    const cVec3 *Own = WorldNormal(T, Index);
    if (Own == nullptr || TexelKind(T->Summ[Index].Code) != 1) {
        return;
    }
    cVec3 v(w * n.Rgb[0] / n.WeightedA + (1.0f - w) * Own->x, w * n.Rgb[1] / n.WeightedA + (1.0f - w) * Own->y,
            w * n.Rgb[2] / n.WeightedA + (1.0f - w) * Own->z);
    const float l = std::sqrt(cVec3::Dot(v, v));
    NormalScratch *s = l > 0.0f ? NormalsOf(T) : nullptr;
    if (s == nullptr) {
        return;
    }
    v = v * (1.0f / l);
    s->N[Index] = v;
    s->Set[Index] = true;
    const uint32_t Packed = T->LayerNrm[Index].V32DW(v);
    Out.Color = Step.Lock ? (Packed & 0x00FFFFFFu) | (Out.Color & 0xFF000000u) : Packed;
}

void SmoothTexelFace(PolyMesh &m, int Face, ModelPointsScope &S, ShortPtArray &L, bool UV) {
    const float s = m.ModelScale;
    const float Reach = std::max(SM::Radius, SM::PrevR);
    const bool Type9 = GeneralPen::PenPressureType == 9;
    MapQuadRef Own, Near;
    Own.LayerID = Near.LayerID = Step.LayerID;
    const ShortPtEntry *e = L.Entries();
    auto Run = [&](int First, int Count) {
        for (int i = First; i < First + Count; i++) {
            float Pull;
            const float d = UV ? DistanceRatioUV(float(e[i].X), float(e[i].Y), Pull) : DistanceRatio(e[i].Pos * s, Pull);
            if (!S.GetQuadRef(Own, e[i].X, e[i].Y, false, false, false) || Own.LQ == nullptr) {
                continue;
            }
            MapQuad *T = Own.Tile;
            const int Index = Own.Index;
            const float F = float(T->Summ[Index].Freeze);
            float w = (1.0f - d * d) * (1.0f - F / 65535.0f) * GeneralPen::SmoothDegree * Step.f;
            if (!(w > 0.0f)) {
                continue;
            }
            w = std::min(w, 1.0f);
            LayerQuad *Copy = TempCopy(T, Own.LQ);
            if (Copy == nullptr) {
                continue;
            }
            const NeighbourSums n = SumNeighbours(S, Near, e[i].X, e[i].Y, T, Own.LQ);
            if (n.Count == 0) {
                continue;
            }
            MarkTileDirty(T);
            OneLayerPoint2D &Out = Copy->Points[Index];
            if (Step.Nrm && n.Alpha > 0.0f) {
                SmoothNormal(T, Index, n, w, Out);
            } else if (Step.Colour && n.Alpha > 0.0f) {
                const cVec4 c = DW2V4D(Out.Color);
                cVec4 v(w * n.Rgb[0] / n.WeightedA + (1.0f - w) * c.x, w * n.Rgb[1] / n.WeightedA + (1.0f - w) * c.y,
                        w * n.Rgb[2] / n.WeightedA + (1.0f - w) * c.z,
                        Step.Lock ? c.w : w * n.Alpha / float(n.Count) + (1.0f - w) * c.w);
                Out.Color = V4D2DW(v);
            }
            if (Step.Depth) {
                const float Mean = n.Depth / float(n.Count);
                const float k = 1.0f - Pull * Pull;
                Out.Depth = w * ((Mean * 16.0f + k * PlaneDepth(e[i].Pos)) / (17.0f - Pull * Pull)) + (1.0f - w) * Out.Depth;
            }
            if (mp_spec) {
                Out.Specular = uint8_t(std::clamp(float(Out.Specular) * (1.0f - w) + w * n.Spec / float(n.Count), 0.0f, 255.0f));
            }
        }
    };
    if (L.Index == nullptr || Type9) {
        Run(0, L.Count);
        return;
    }
    const SPTCell *C = L.Index->Cells();
    for (int k = 0; k < L.Index->Count; k++) {
        if (UV) {
            comms::cVec2 Mid(float(C[k].TileX) * 16.0f + 8.0f, float(C[k].TileY) * 16.0f + 8.0f);
            ConvToRefUVS(Mid);
            if (SM::GetDistToRode(cVec3(Mid.x, Mid.y, 0.0f)) - 16.0f > Reach) {
                continue;
            }
        } else if (SM::GetDistToRode(C[k].Centre * s) - C[k].Radius * s > Reach) {
            continue;
        }
        const int First = std::clamp(C[k].First, 0, L.Count);
        Run(First, std::clamp(C[k].Count, 0, L.Count - First));
    }
}

void SmoothGridFace(PolyMesh &m, int Face, bool UV) {
    auto It = GridScratch.find(Face);
    LayerOnFace *Block = m.GetCurrentLayer(Face, false);
    FaceInfo &F = m.Faces[Face];
    comms::cVec2 c[4];
    if (It == GridScratch.end() || Block == nullptr || F.Points == nullptr || (UV && !FaceUVQuad(m, Face, c))) {
        return;
    }
    std::vector<OneLayerPoint> &New = It->second;
    const float s = m.ModelScale;
    for (int y = 0, i = 0; y < F.GridH; y++) {
        for (int x = 0; x < F.GridW; x++, i++) {
            const OneLayerPoint &Was = Block->Points[i];
            OneLayerPoint &Out = New[size_t(i)];
            Out = Was;
            float Pull, b, f = Step.f;
            if (UV) {
                // The point on the face's UV quad; the UV view's weight has no pressure factor.
                const float u = (float(x) + 0.5f) / float(F.GridW), v = (float(y) + 0.5f) / float(F.GridH);
                const comms::cVec2 P = c[0] + (c[1] - c[0]) * u + (c[3] - c[0]) * v + (c[2] - c[3] - c[1] + c[0]) * (u * v);
                b = DistanceRatioUV(P.x * GlobalRTX, P.y * GlobalRTY, Pull);
                f = 1.0f;
            } else {
                b = DistanceRatio(F.Points[i].Pos * s, Pull);
            }
            float w = (1.0f - F.Points[i].Freeze) * (1.0f - b * b) * GeneralPen::SmoothDegree * f;
            if (!(w > 0.0f)) {
                continue;
            }
            w = std::min(w, 1.0f);
            cVec4 C;
            float Opacity = 0.0f;
            const cVec3 Mean = m.GetAveragePNC(unsigned(Face), x, y, 2, nullptr, mp_ch ? &C : nullptr, Opacity, false);
            if (Step.Depth) {
                Out.Offset = Was.Offset + (Mean - Was.Offset) * w;
            }
            if (mp_ch) {
                const cVec4 c = DW2V4D(Was.Color);
                cVec4 v = C * w + c * (1.0f - w);
                if (!mp_clr) {
                    v.x = c.x, v.y = c.y, v.z = c.z;
                }
                if (!mp_spec) {
                    v.w = c.w;
                }
                Out.Color = V4D2DW(v);
                Out.Opacity = w * Opacity + (1.0f - w) * Was.Opacity;
            }
        }
    }
}

// Writes the new world normals into their tiles' frames, marking each changed frame.
void WriteBackNormals() {
    for (auto &[T, s] : NormalScratchByTile) {
        for (int i = 0; i < 256 && T->LayerNrm != nullptr; i++) {
            if (s->Set[i]) {
                T->LayerNrm[i].WorldN = s->N[i];
                T->LayerNrm[i].Stamp = int32_t(uint32_t(T->LayerNrm[i].Stamp) | 0x80000000u);
            }
        }
    }
    NormalScratchByTile.clear();
}

// Writes each tile's temporary copy over its current-layer block and returns it to the pool.
void WriteBackTempCopies(PolyMesh &m) {
    for (int r = 0; r < m.RenderTargets.Count(); r++) {
        ModelPointsScope *S = m.GetMPS(r);
        if (S == nullptr) {
            continue;
        }
        S->ForEachTile([&](MapQuad *T) {
            LayerQuad *c = T->SmoothBackup;
            if (c == nullptr) {
                return;
            }
            if (LayerQuad *Block = T->FindLayer(m.CurrLayer)) {
                std::copy(c->Points, c->Points + 256, Block->Points);
            }
            ModelPointsScope::FreeLQ(c);
            T->SmoothBackup = nullptr;
        });
    }
}

bool One() { return false; }

} // namespace smoothing

namespace smoothing {

void SmoothAnyFace(int Face, bool UV) {
    PolyMesh &m = *CPMS;
    if (Face < 0 || Face >= m.Faces.Count()) {
        return;
    }
    FaceInfo &F = m.Faces[Face];
    ModelPointsScope *S = F.TexelList != nullptr ? m.GetMPS(F.RTIndex) : nullptr;
    if (S != nullptr) {
        SmoothTexelFace(m, Face, *S, *F.TexelList, UV);
    } else if (F.Points != nullptr) {
        SmoothGridFace(m, Face, UV);
    }
}

} // namespace smoothing

void SmoothFace(int Face) { smoothing::SmoothAnyFace(Face, false); }

void SmoothFaceUV(int Face) { smoothing::SmoothAnyFace(Face, true); }

void SmoothFaceColorPL(int Face) {
    PolyMesh &m = *CPMS;
    if (Face < 0 || Face >= m.Faces.Count() || m.Faces[Face].TexelList == nullptr) {
        return;
    }
    ModelPointsScope *S = m.GetMPS(m.Faces[Face].RTIndex);
    if (S == nullptr) {
        return;
    }
    ShortPtArray &L = *m.Faces[Face].TexelList;
    MapQuadRef Own, Near;
    Own.LayerID = Near.LayerID = m.CurrLayer;
    const ShortPtEntry *e = L.Entries();
    for (int i = 0; i < L.Count; i++) {
        if (!S->GetQuadRef(Own, e[i].X, e[i].Y, false, false, false) || Own.LQ == nullptr) {
            continue;
        }
        cVec4 Sum(0, 0, 0, 0);
        int n = 0;
        for (const auto &o : smoothing::Offsets) {
            if (const OneLayerPoint2D *p = smoothing::Neighbour(*S, Near, e[i].X + o[0], e[i].Y + o[1])) {
                Sum += DW2V4D(p->Color);
                n++;
            }
        }
        if (n > 0) {
            cVec4 Mean = Sum * (1.0f / float(n));
            Own.LQ->Points[Own.Index].Color = V4D2DW(Mean);
            smoothing::MarkTileDirty(Own.Tile);
        }
    }
}

void SmoothModificator::Apply() {
    CreateVertList();
    if (M == nullptr) {
        return;
    }
    PolyMesh &m = *M;
    const bool SavedView = UseViewDir;
    UseViewDir = IgnoreBackFaces;
    for (int i = 0; i < InsideVerts.Count(); i++) {
        const unsigned int v = InsideVerts[i];
        if (v < unsigned(m.Positions.Count())) {
            m.Positions[int(v)].Mark = 1;
        }
    }
    mp_clr = GeneralPen::EnableChannel[1];
    mp_spec = GeneralPen::EnableChannel[3];
    mp_ch = mp_clr || mp_spec;
    for (int i = 0; i < NearFaces.Count(); i++) {
        m.DropFaceToUndo(unsigned(NearFaces[i]));
    }
    OneLayerInfo *Layer = CurrentLayerRecord(m);
    for (int i = 0; i < NearFaces.Count(); i++) {
        const int f = NearFaces[i];
        if (f < 0 || f >= m.Faces.Count() || m.Faces[f].TexelList == nullptr) {
            continue;
        }
        if (ModelPointsScope *S = m.GetMPS(m.Faces[f].RTIndex)) {
            S->MarkDirtyFace(f);
            if (Layer != nullptr && Layer->ColorOp == 26) {
                S->AddFaceToWorldNrm(f, 0);
            }
        }
    }
    // The plane fit, accumulated on one thread.
    const float Scale = m.ModelScale != 0.0f ? m.ModelScale : 1.0f;
    _av_Center = CurrPos * (1.0f / Scale);
    cVec3 N;
    GetTNB(_av_T, N, _av_B, false);
    std::fill(_AvgM3, _AvgM3 + 9, 0.0f);
    _SumV3 = cVec3(0.0f, 0.0f, 0.0f);
    {
        bool (*Multi)() = cPaintMesh_Services::UseMultiCore;
        cPaintMesh_Services::UseMultiCore = smoothing::One;
        ApplyModFunfcionPL(GetAvgDvPL, true);
        cPaintMesh_Services::UseMultiCore = Multi;
    }
    SolvePlaneFit(_AvgM3, _SumV3);

    // The workers read these and write no global.
    if (!(Radius > 0.0f)) {
        Radius = 1e-5f;
    }
    smoothing::Step = smoothing::StepState{};
    smoothing::Step.LayerID = m.CurrLayer;
    smoothing::Step.Layer = Layer;
    smoothing::Step.Lock = Layer != nullptr && Layer->LockTransparency;
    smoothing::Step.Depth = GeneralPen::EnableChannel[0];
    smoothing::Step.Nrm = Layer != nullptr && Layer->ColorOp == 26;
    smoothing::Step.Colour = mp_clr || smoothing::Step.Nrm;
    smoothing::Step.f = GeneralPen::AllowSmoothVariation ? std::min(1.0f, Pressure) : 1.0f;
    smoothing::GridScratch.clear();
    for (int i = 0; i < NearFaces.Count(); i++) {
        const int f = NearFaces[i];
        if (f >= 0 && f < m.Faces.Count() && m.Faces[f].Points != nullptr &&
            (m.Faces[f].TexelList == nullptr || m.GetMPS(m.Faces[f].RTIndex) == nullptr) &&
            m.GetCurrentLayer(f, true) != nullptr) {
            smoothing::GridScratch[f].resize(size_t(m.Faces[f].GridW) * size_t(m.Faces[f].GridH));
        }
    }
    m.Apply_MT_Operation(2, m.LastPick.InUV ? SmoothFaceUV : SmoothFace, 0.0f, 0.0f);

    smoothing::WriteBackTempCopies(m);
    smoothing::WriteBackNormals();
    for (auto &[f, New] : smoothing::GridScratch) {
        LayerOnFace *Block = m.GetCurrentLayer(f, false);
        if (Block == nullptr) {
            continue;
        }
        for (size_t i = 0; i < New.size(); i++) {
            OneLayerPoint &p = Block->Points[i];
            p.Offset = New[i].Offset;
            p.Color = New[i].Color;
            if (!smoothing::Step.Lock) {
                p.Opacity = New[i].Opacity;
            }
        }
    }
    smoothing::GridScratch.clear();
    for (int i = 0; i < NearVerts.Count(); i++) {
        m.InvalidatePosVertex(NearVerts[i].VertIndex);
    }
    for (int i = 0; i < NearFaces.Count(); i++) {
        m.CalcFaceAttributesWithLayers(NearFaces[i]);
    }
    for (int i = 0; i < NearFaces.Count(); i++) {
        m.CreateFaceNormals(unsigned(NearFaces[i]), false);
        m.AddDirtyFace(unsigned(NearFaces[i]));
    }
    auto Divide = [&](unsigned int v) {
        if (v < unsigned(m.Positions.Count())) {
            VertexPos &p = m.Positions[int(v)];
            if (p.Weight != 0.0f) {
                p.Pos = p.Pos * (1.0f / p.Weight);
            }
            p.Weight = 1.0f;
        }
    };
    for (int i = 0; i < NearVerts.Count(); i++) {
        Divide(NearVerts[i].VertIndex);
    }
    for (int i = 0; i < InsideVerts.Count(); i++) {
        const unsigned int v = InsideVerts[i];
        if (v < unsigned(m.Positions.Count())) {
            m.Positions[int(v)].Mark = 0;
        }
        Divide(v);
    }
    UseViewDir = SavedView;
}
