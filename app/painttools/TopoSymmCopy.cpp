// The paint copy of the topological symmetry: the current layer copied or exchanged across the
// seam, on the point grids (point by point where the grids line up, resampled where they do not)
// and on the texels (through the pair's fan triangles in UV), and the copy under the pen.
//
// Every value a copy writes is read first, into buffers, and only then written: a flip reads
// both sides, and resampling reads across face borders into faces that the copy changes.
#include "app/painttools/TopoSymm.h"

#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/ShortPtArray.h"
#include "app/layers/TexelQueries.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/ChangeColor.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenSampling.h"
#include "app/tools/SurfaceModificator.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using comms::cMat3;
using comms::cVec2;
using comms::cVec3;
using comms::cVec4;
using SM = SurfaceModificator;
using GP = GeneralPen;

namespace {

// The pen state CopyInPen saves for GetPenDegree: the radius follows the stroke's cubic radius
// (novar) or the pen's, and the pen frame.
bool novar = false;
cVec3 PenT(1, 0, 0), PenN(0, 0, 1), PenB(0, 1, 0);

struct Pair {
    int F, G, e;
};

bool ValidFace(PolyMesh &M, int f) { return f >= 0 && f < M.Faces.Count(); }

bool HasGrid(const FaceInfo &F) { return F.Points != nullptr && F.GridW > 0 && F.GridH > 0; }

// The pairs of the list's faces, both faces visible.
std::vector<Pair> VisiblePairs(PolyMesh &M, const DynArray<int, 15> &List) {
    std::vector<Pair> Out;
    for (int n = 0; n < List.Count(); n++) {
        const int F = List[n];
        const FaceToFace *E = ValidFace(M, F) ? TopoSymmTool::SymmMap.get(unsigned(F)) : nullptr;
        if (E == nullptr || !ValidFace(M, E->face) || !M.Faces[F].Visible || !M.Faces[E->face].Visible) {
            continue;
        }
        Out.push_back(Pair{F, E->face, E->shift});
    }
    return Out;
}

// Whether G's grid is F's read through the pair's corner match: exchanged sizes for an odd
// shift, equal ones for an even shift.
bool GridsMatch(const FaceInfo &F, const FaceInfo &G, int e) {
    return (e & 1) != 0 ? F.GridW == G.GridH && F.GridH == G.GridW : F.GridW == G.GridW && F.GridH == G.GridH;
}

// The point of G that F's point (l, k) lands on.
void TargetIndex(int l, int k, int wG, int hG, bool flipU, bool flipV, bool swap, int &L, int &U) {
    L = swap ? k : l;
    U = swap ? l : k;
    L = flipU ? wG - 1 - L : L;
    U = flipV ? hG - 1 - U : U;
}

// ---- texels

struct TexelValue {
    int16_t X, Y;
    cVec3 Pos, Normal;
    OneLayerPoint2D P;
};

// The new texels of one face, read before any is written.
struct TexelJob {
    int Dst = -1;
    ModelPointsScope *Store = nullptr;
    std::vector<TexelValue> Values;
};

// The loop corners of a face (the closed loop without its repeat); false when a corner names no
// corner record.
bool LoopCorners(PolyMesh &M, int Face, std::vector<unsigned int> &Out) {
    unsigned int e[64];
    const int n = FaceCornerEntries(M, unsigned(Face), e, 64);
    if (n < 2 || n > 64) {
        return false;
    }
    Out.assign(e, e + n - 1);
    for (unsigned int c : Out) {
        if (c >= unsigned(M.Corners.Count())) {
            return false;
        }
    }
    return true;
}

// Src's texel paint at every texel of Dst, through the fan triangles of the pair's corners.
bool GatherTexels(PolyMesh &M, int Src, int Dst, int s, TexelJob &Job) {
    Job.Dst = Dst;
    Job.Values.clear();
    std::vector<unsigned int> CS, CD;
    if (!ValidFace(M, Src) || !ValidFace(M, Dst) || !LoopCorners(M, Src, CS) || !LoopCorners(M, Dst, CD) ||
        CS.size() != CD.size() || CS.size() < 3) {
        return false;
    }
    const FaceInfo &FD = M.Faces[Dst];
    ModelPointsScope *SS = M.GetMPS(M.Faces[Src].RTIndex), *SD = M.GetMPS(FD.RTIndex);
    if (FD.TexelList == nullptr || SS == nullptr || SD == nullptr || SD->SizeX <= 0 || SD->SizeY <= 0) {
        return false;
    }
    Job.Store = SD;
    const int m = int(CS.size());
    std::vector<cVec2> S(static_cast<size_t>(m)), D(static_cast<size_t>(m));
    for (int i = 0; i < m; i++) {
        S[size_t(i)] = M.Corners[int(CS[size_t(i)])].UV;
        D[size_t(i)] = M.Corners[int(CD[size_t((((s - 1 - i) % m) + m) % m)])].UV;
    }
    const int Layer = M.CurrLayer;
    ShortPtArray &L = *FD.TexelList;
    const ShortPtEntry *e = L.Entries();
    Job.Values.reserve(size_t(std::max(0, L.Count)));
    for (int i = 0; i < L.Count; i++) {
        const cVec2 t((float(e[i].X) + 0.5f) / float(SD->SizeX), (float(e[i].Y) + 0.5f) / float(SD->SizeY));
        int Best = -1;
        float BestOut = std::numeric_limits<float>::infinity(), Ba = 0.0f, Bb = 0.0f;
        for (int p = 2; p < m; p++) {
            float a, b, Out;
            if (getuv(t, D[0], D[size_t(p - 1)], D[size_t(p)], a, b, Out) && Out < BestOut) {
                Best = p;
                BestOut = Out;
                Ba = a;
                Bb = b;
            }
        }
        if (Best < 0) {
            continue;
        }
        const cVec2 q = S[0] + (S[size_t(Best - 1)] - S[0]) * Ba + (S[size_t(Best)] - S[0]) * Bb;
        TexelValue v;
        v.X = e[i].X;
        v.Y = e[i].Y;
        v.Pos = e[i].Pos;
        v.Normal = e[i].Normal;
        v.P = OneLayerPoint2D{0.0f, 0u, 0, 0};
        SS->GetInterpLayer(q.x, q.y, Layer, &v.P, false);
        Job.Values.push_back(v);
    }
    return true;
}

// (1 - t) a + t b, limited to a byte: a pen weight above 1 reaches past the mirrored value.
uint8_t MixByte(uint8_t a, uint8_t b, float t) {
    const float v = (1.0f - t) * float(a) + t * float(b);
    return uint8_t(v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f);
}

void WriteTexels(PolyMesh &M, const TexelJob &Job, bool PenMode) {
    ModelPointsScope &S = *Job.Store;
    OneLayerInfo *Layer = M.GetLayer(M.CurrLayer);
    MapQuadRef Ref;
    Ref.LayerID = M.CurrLayer;
    for (const TexelValue &v : Job.Values) {
        const int OldTX = Ref.TileX, OldTY = Ref.TileY;
        if (!S.GetQuadRef(Ref, v.X, v.Y, true, true, false)) {
            continue;
        }
        MapQuad &T = *Ref.Tile;
        if (Ref.LQ == nullptr || Ref.TileX != OldTX || Ref.TileY != OldTY) {
            Ref.LQ = Ref.LQ != nullptr ? Ref.LQ : T.GetLayerRef(&M, Layer, true);
        }
        if (Ref.LQ == nullptr) {
            continue;
        }
        T.Dirty = 1;
        T.Changed = true;
        OneLayerPoint2D &Out = Ref.LQ->Points[Ref.Index];
        if (!PenMode) {
            Out.Depth = v.P.Depth;
            Out.Color = v.P.Color;
            Out.Specular = v.P.Specular;
            continue;
        }
        SurfPoint3D Point{};
        Point.Pos = v.Pos;
        Point.Normal = v.Normal;
        Point.Freeze = float(T.Summ[Ref.Index].Freeze) / 65535.0f;
        const float t = TopoSymmTool::GetPenDegree(&Point);
        if (!(t > 0.0f)) {
            continue;
        }
        if (GP::EnableChannel[0]) {
            Out.Depth = (1.0f - t) * Out.Depth + t * v.P.Depth;
        }
        if (GP::EnableChannel[1]) {
            uint32_t c = 0;
            for (int k = 0; k < 4; k++) {
                c |= uint32_t(MixByte(uint8_t(Out.Color >> (8 * k)), uint8_t(v.P.Color >> (8 * k)), t)) << (8 * k);
            }
            Out.Color = c;
        }
        if (GP::EnableChannel[2]) {
            Out.Specular = MixByte(Out.Specular, v.P.Specular, t);
        }
    }
}

// ---- point grids

// A resampled grid waiting to be written over its face's current-layer block, with the
// resampled freeze values when they go too.
struct GridJob {
    int Face;
    std::vector<OneLayerPoint> Points;
    std::vector<float> Freeze;
};

// The displacement carried into the face's frame by its transform at (u, v).
cVec3 Carry(const CopyFaceToFace &C, const cVec3 &d, float u, float v) {
    return cVec3::Transform(d, C.GetTransform(u, v));
}

// ProjFaceOnRect's work; the freeze values go into Freeze (w x h) instead of the target's grid.
bool Resample(PolyMesh &M, std::vector<OneLayerPoint> &Out, std::vector<float> *Freeze, int w, int h, int b,
              bool flipU, bool flipV, bool swap) {
    const FaceToFace *E = ValidFace(M, b) ? TopoSymmTool::SymmMap.get(unsigned(b)) : nullptr;
    if (E == nullptr || !ValidFace(M, E->face) || !HasGrid(M.Faces[b]) || w <= 0 || h <= 0) {
        return false;
    }
    const int t = E->face;
    const FaceInfo &T = M.Faces[t];
    CopyFaceToFace C;
    if (!HasGrid(T) || T.GridW != w || T.GridH != h || !C.Create(t)) {
        return false;
    }
    Out.resize(size_t(w) * size_t(h));
    if (Freeze != nullptr) {
        Freeze->resize(Out.size());
    }
    for (int i = 0; i < h; i++) {
        const float vt = (float(i) + 0.5f) / float(h);
        for (int k = 0; k < w; k++) {
            const float ut = (float(k) + 0.5f) / float(w);
            float us = swap ? vt : ut, vs = swap ? ut : vt;
            us = flipU ? 1.0f - us : us;
            vs = flipV ? 1.0f - vs : vs;
            const size_t j = size_t(i) * size_t(w) + size_t(k);
            OneLayerPoint &o = Out[j];
            o = OneLayerPoint{cVec3::Zero, 0x00808080u, 0.0f, 0.0f};
            float F = 0.0f;
            M.GetInterpLayerPointDCS(b, us, vs, o, true, true, true, Freeze != nullptr ? &F : nullptr);
            // The compositor's value of the target point stays. The sample may have given the
            // target its block, so it is looked up afterwards.
            const LayerOnFace *Own = M.GetCurrentLayer(t, false);
            o.Emboss = Own != nullptr && Own->Points != nullptr ? Own->Points[j].Emboss : 0.0f;
            if (Freeze != nullptr) {
                (*Freeze)[j] = F;
            }
            o.Offset = Carry(C, o.Offset, ut, vt);
        }
    }
    return true;
}

void WriteGrid(PolyMesh &M, const GridJob &Job) {
    FaceInfo &F = M.Faces[Job.Face];
    const size_t n = size_t(F.GridW) * size_t(F.GridH);
    if (!HasGrid(F) || Job.Points.size() != n) {
        return;
    }
    M.DropFaceToUndo(unsigned(Job.Face));
    LayerOnFace *B = M.GetCurrentLayer(Job.Face, true);
    if (B == nullptr || B->Points == nullptr) {
        return;
    }
    std::copy(Job.Points.begin(), Job.Points.end(), B->Points);
    if (Job.Freeze.size() == n) {
        for (size_t i = 0; i < n; i++) {
            F.Points[i].Freeze = Job.Freeze[i];
        }
    }
    M.AddDirtyFace(unsigned(Job.Face));
}

// Marks the faces dirty. The mesh's dirty table has few buckets, so that adding face by face
// walks ever longer chains: when most of the mesh changed, every face is marked at once.
void MarkDirty(PolyMesh &M, const std::vector<int> &List) {
    if (List.size() > size_t(M.Faces.Count()) / 2) {
        M.SetAllDirty();
        return;
    }
    for (int f : List) {
        M.AddDirtyFace(unsigned(f));
    }
}

// The paint mesh's attributes and normals of the dirty faces, and the vertices they moved.
void Refresh(PolyMesh &M, int NormalsMode) {
    M.Apply_MT_Attrib(NormalsMode, 0.0f, 0.0f);
    M.Apply_MT_Normals(NormalsMode, 0.0f, 0.0f);
    for (int v = 0; v < M.Positions.Count(); v++) {
        VertexPos &P = M.Positions[v];
        if (P.Dirty == 0) {
            continue;
        }
        if (P.Weight != 0.0f) {
            P.Pos = P.Pos / P.Weight;
        }
        P.Weight = 1.0f;
        P.Dirty = 0;
        M.InvalidatePosVertex(unsigned(v));
    }
    for (int n = 0; n < M.Normals.Count(); n++) {
        M.Normals[n].Normalize();
    }
}

void SetStoresLayer(PolyMesh &M) {
    for (int i = 0; i < M.RenderTargets.Count(); i++) {
        if (ModelPointsScope *S = M.GetMPS(i)) {
            S->SetCurrentLayer(M.CurrLayer);
        }
    }
}

} // namespace

void TopoSymmTool::ProjFaceOnRect(OneLayerPoint *Out, int w, int h, int b, bool flipU, bool flipV, bool swap) {
    PolyMesh &M = PMS;
    std::vector<OneLayerPoint> Buf;
    std::vector<float> Freeze;
    if (Out == nullptr || !Resample(M, Buf, CopyFreeze ? &Freeze : nullptr, w, h, b, flipU, flipV, swap)) {
        return;
    }
    std::copy(Buf.begin(), Buf.end(), Out);
    if (CopyFreeze) {
        FaceInfo &T = M.Faces[SymmMap.get(unsigned(b))->face];
        for (size_t i = 0; i < Freeze.size(); i++) {
            T.Points[i].Freeze = Freeze[i];
        }
    }
}

void TopoSymmTool::ProjFaceOnFacePL(int Src, int Dst, bool PenMode, int s) {
    PolyMesh &M = PMS;
    TexelJob Job;
    if (GatherTexels(M, Src, Dst, s, Job)) {
        WriteTexels(M, Job, PenMode);
    }
}

void TopoSymmTool::Operate(bool fromSide2, int, bool oneWay) {
    PolyMesh &M = PMS;
    SetStoresLayer(M);
    const std::vector<Pair> Pairs = VisiblePairs(M, fromSide2 ? Order2 : Order1);

    // Blocks: where one side has paint on the layer and the other none, the other gets a block.
    for (const Pair &p : Pairs) {
        const bool HasF = M.GetCurrentLayer(p.F, false) != nullptr, HasG = M.GetCurrentLayer(p.G, false) != nullptr;
        if (HasF != HasG) {
            M.GetCurrentLayer(HasF ? p.G : p.F, true);
        }
    }

    // Texels: every destination's new values are read before any store is written. The reads
    // only read the stores, so they run on the workers.
    std::vector<Pair> TexelPairs;
    for (const Pair &p : Pairs) {
        if (M.Faces[p.F].TexelList != nullptr && M.Faces[p.G].TexelList != nullptr) {
            TexelPairs.push_back(p);
            // The reverse match of the pair: G's corner i meets F's corner (e - 1 - i) too.
            if (!oneWay) {
                TexelPairs.push_back(Pair{p.G, p.F, p.e});
            }
        }
    }
    std::vector<TexelJob> Texels(TexelPairs.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, TexelPairs.size(), 64), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i != r.end(); i++) {
            const Pair &p = TexelPairs[i];
            if (!GatherTexels(M, p.F, p.G, p.e, Texels[i])) {
                Texels[i].Values.clear();
                Texels[i].Store = nullptr;
            }
        }
    });

    // Grids of different sizes: resampled, both ways for a flip, before anything is written.
    std::vector<GridJob> Queued;
    for (const Pair &p : Pairs) {
        const FaceInfo &F = M.Faces[p.F], &G = M.Faces[p.G];
        if (!HasGrid(F) || !HasGrid(G) || GridsMatch(F, G, p.e)) {
            continue;
        }
        bool fu, fv, sw;
        ShiftFlags(p.e, fu, fv, sw);
        GridJob Job{p.G, {}, {}};
        if (Resample(M, Job.Points, CopyFreeze ? &Job.Freeze : nullptr, G.GridW, G.GridH, p.F, fu, fv, sw)) {
            Queued.push_back(std::move(Job));
        }
        GridJob Back{p.F, {}, {}};
        if (!oneWay && Resample(M, Back.Points, CopyFreeze ? &Back.Freeze : nullptr, F.GridW, F.GridH, p.G, fu, fv, sw)) {
            Queued.push_back(std::move(Back));
        }
    }

    for (const TexelJob &Job : Texels) {
        if (Job.Store != nullptr) {
            WriteTexels(M, Job, false);
        }
    }

    // Grids that line up: point by point. The undo copies are taken first, in pair order;
    // then each pair writes only its own two faces, on the workers.
    std::vector<Pair> Both;
    std::vector<int> Touched;
    std::vector<unsigned int> Saved;
    for (const Pair &p : Pairs) {
        if (M.GetCurrentLayer(p.F, false) == nullptr || M.GetCurrentLayer(p.G, false) == nullptr) {
            continue;
        }
        Saved.push_back(unsigned(p.G));
        if (!oneWay) {
            Saved.push_back(unsigned(p.F));
        }
        Touched.push_back(p.F);
        Touched.push_back(p.G);
        Both.push_back(p);
    }
    M.MakeRoomForFaces(int(Saved.size()));
    M.DropFacesToUndo(Saved.data(), int(Saved.size()));
    MarkDirty(M, Touched);
    // Built here, once: the workers' Create must find the matrices made (a failed build leaves
    // none, and then no grid is copied).
    CopyFaceToFace::Check();
    const size_t Copies = CopyFaceToFace::Mat.Count() == M.Positions.Count() ? Both.size() : 0;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Copies, 256), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t n = r.begin(); n != r.end(); n++) {
            const Pair &p = Both[n];
            const FaceInfo &F = M.Faces[p.F], &G = M.Faces[p.G];
            LayerOnFace *BF = M.GetCurrentLayer(p.F, false), *BG = M.GetCurrentLayer(p.G, false);
            CopyFaceToFace CF, CG;
            if (!HasGrid(F) || !HasGrid(G) || !GridsMatch(F, G, p.e) || BF == nullptr || BG == nullptr ||
                !CG.Create(p.G) || !CF.Create(p.F)) {
                continue;
            }
            bool fu, fv, sw;
            ShiftFlags(p.e, fu, fv, sw);
            const int wF = F.GridW, hF = F.GridH, wG = G.GridW, hG = G.GridH;
            for (int k = 0; k < hF; k++) {
                for (int l = 0; l < wF; l++) {
                    int L, U;
                    TargetIndex(l, k, wG, hG, fu, fv, sw, L, U);
                    OneLayerPoint &a = BF->Points[l + wF * k], &b = BG->Points[L + wG * U];
                    const float ug = (float(L) + 0.5f) / float(wG), vg = (float(U) + 0.5f) / float(hG);
                    if (oneWay) {
                        b = a;
                        b.Offset = Carry(CG, b.Offset, ug, vg);
                    } else {
                        std::swap(a, b);
                        b.Offset = Carry(CG, b.Offset, ug, vg);
                        a.Offset = Carry(CF, a.Offset, (float(l) + 0.5f) / float(wF), (float(k) + 0.5f) / float(hF));
                    }
                }
            }
        }
    });

    for (const GridJob &Job : Queued) {
        WriteGrid(M, Job);
    }
    Refresh(M, 1);
}

void TopoSymmTool::CopyRedToBlue() { Operate(false, 1, true); }
void TopoSymmTool::CopyBlueToRed() { Operate(true, 0, true); }
void TopoSymmTool::FlipLayer() { Operate(false, 1, false); }

float TopoSymmTool::GetPenDegree(SurfPoint3D *Point) {
    if (Point == nullptr) {
        return 0.0f;
    }
    const cVec3 q = Point->Pos * PMS.ModelScale;
    float t = 0.0f;
    const cVec3 V = SM::GetDVToRode(q, t);
    float r = SM::GetCubicR(t, true);
    const float R = novar ? r : GP::PenRadius;
    if (GP::PenPressureType == 7 && GP::PenRadius != 0.0f) {
        r = R / GP::PenRadius * r;
    } else if (GP::PenPressureType == 8) {
        r *= (GP::PenRadius - R) * 2.0f / (SM::Radius + 0.0001f);
    }
    float a = 0.0f, b = 0.0f;
    if (GP::PenPressureType != 9) {
        if (!(R > 0.0f)) {
            return 0.0f;
        }
        a = cVec3::Dot(V, PenT) / R;
        b = cVec3::Dot(V, PenB) / R;
        const float n = cVec3::Dot(V, PenN) / R;
        if (!(1.0f - n * n > 0.0f)) {
            return 0.0f;
        }
    }
    if (!(r != 0.0f) || !(std::sqrt(a * a + b * b) < 1.0f)) {
        return 0.0f;
    }
    const float k = R / r;
    if (SM::UseViewDir && cVec3::Dot(Point->Normal, SM::ViewDir) > 0.0f) {
        return 0.0f;
    }
    float D = 1.0f;
    if (BasicPenShape *Shape = GP::CurrentShapePtr) {
        cVec4 w1(0, 0, 0, 0), w2(0, 0, 0, 0);
        Shape->GetWeight8D(a, b, w1, w2, 0.0f);
        D = w1.w * (1.0f - Point->Freeze);
    }
    float Mask = 1.0f;
    ApplyStencil(Mask, Point->Pos, PMS.ModelScale, cVec3::Zero);
    float Result = Mask * D * k;
    if (GP::DepthOnColorDependence) {
        ModPointInfo P;
        P.Point = Point;
        P.Pos = Point->Pos;
        OperateDependence(Result, P);
    }
    return Result;
}

int TopoSymmTool::CopyInPen() {
    PolyMesh &M = PMS;
    const int Type = GP::PenPressureType;
    novar = !(Type == 1 || Type == 2 || Type == 3 || Type == 6);
    SM::GetTNB(PenT, PenN, PenB, false);
    SetStoresLayer(M);

    std::vector<Pair> Pairs;
    for (int i = 0; i < SM::NearFaces.Count(); i++) {
        const int J = SM::NearFaces[i];
        const FaceToFace *E = ValidFace(M, J) ? SymmMap.get(unsigned(J)) : nullptr;
        if (E == nullptr || !ValidFace(M, E->face) || !M.Faces[J].Visible || !M.Faces[E->face].Visible) {
            continue;
        }
        Pairs.push_back(Pair{J, E->face, E->shift});
    }
    for (const Pair &p : Pairs) {
        if (M.GetCurrentLayer(p.F, false) == nullptr || M.GetCurrentLayer(p.G, false) == nullptr) {
            M.GetCurrentLayer(p.F, true);
            M.GetCurrentLayer(p.G, true);
        }
    }
    // Under type 9 only the faces of the picked face's coarse face take part.
    const int Picked = M.LastPick.Hit ? M.LastPick.Face : -1;
    const bool Coarse = Type == 9;
    if (Coarse && (Picked < 0 || Picked >= ParentFace.Count())) {
        return 0;
    }
    auto TakesPart = [&](int J) {
        return !Coarse || (J < ParentFace.Count() && ParentFace[J] == ParentFace[Picked]);
    };

    // Everything read first: the partner's paint for every face under the pen.
    struct Mirror {
        int J;
        std::vector<OneLayerPoint> Points;
    };
    std::vector<Mirror> Grids;
    std::vector<TexelJob> Texels;
    for (const Pair &p : Pairs) {
        if (!TakesPart(p.F)) {
            continue;
        }
        const int J = p.F, K = p.G;
        const FaceInfo &FJ = M.Faces[J], &FK = M.Faces[K];
        if (FJ.TexelList != nullptr && FK.TexelList != nullptr) {
            TexelJob Job;
            if (GatherTexels(M, K, J, p.e, Job)) {
                Texels.push_back(std::move(Job));
            }
        }
        if (!HasGrid(FJ) || !HasGrid(FK)) {
            continue;
        }
        bool fu, fv, sw;
        ShiftFlags(p.e, fu, fv, sw);
        Mirror Mi{J, {}};
        if (!GridsMatch(FK, FJ, p.e)) {
            if (Resample(M, Mi.Points, nullptr, FJ.GridW, FJ.GridH, K, fu, fv, sw)) {
                Grids.push_back(std::move(Mi));
            }
            continue;
        }
        const LayerOnFace *BK = M.GetCurrentLayer(K, false);
        CopyFaceToFace CJ;
        if (BK == nullptr || BK->Points == nullptr || !CJ.Create(J)) {
            continue;
        }
        const int wK = FK.GridW, hK = FK.GridH, wJ = FJ.GridW, hJ = FJ.GridH;
        Mi.Points.resize(size_t(wJ) * size_t(hJ));
        for (int n = 0; n < hK; n++) {
            for (int m = 0; m < wK; m++) {
                int A, C;
                TargetIndex(m, n, wJ, hJ, fu, fv, sw, A, C);
                OneLayerPoint o = BK->Points[m + wK * n];
                o.Offset = Carry(CJ, o.Offset, (float(A) + 0.5f) / float(wJ), (float(C) + 0.5f) / float(hJ));
                Mi.Points[size_t(A + wJ * C)] = o;
            }
        }
        Grids.push_back(std::move(Mi));
    }

    for (const TexelJob &Job : Texels) {
        WriteTexels(M, Job, true);
    }
    for (const Mirror &Mi : Grids) {
        FaceInfo &F = M.Faces[Mi.J];
        const size_t n = size_t(F.GridW) * size_t(F.GridH);
        if (Mi.Points.size() != n) {
            continue;
        }
        M.DropFaceToUndo(unsigned(Mi.J));
        LayerOnFace *B = M.GetCurrentLayer(Mi.J, true);
        if (B == nullptr || B->Points == nullptr) {
            continue;
        }
        M.AddDirtyFace(unsigned(Mi.J));
        for (size_t i = 0; i < n; i++) {
            const float t = GetPenDegree(&F.Points[i]);
            if (!(t > 0.0f)) {
                continue;
            }
            OneLayerPoint &o = B->Points[i];
            const OneLayerPoint &k = Mi.Points[i];
            o.Offset = o.Offset * (1.0f - t) + k.Offset * t;
            o.Opacity = (1.0f - t) * o.Opacity + t * k.Opacity;
            uint32_t c = 0;
            for (int b = 0; b < 4; b++) {
                c |= uint32_t(MixByte(uint8_t(o.Color >> (8 * b)), uint8_t(k.Color >> (8 * b)), t)) << (8 * b);
            }
            o.Color = c;
        }
    }
    Refresh(M, 2);
    return 0;
}
