// Carrying the paint of a render target to a new resolution: per-texel stores are rebuilt from
// the mesh and take every layer over; point grids are planned afresh from the faces' extent in
// the texture and every layer block and grid point is resampled bilinearly.
#include "app/paintmesh/ResizeMesh.h"

#include "app/core/PackedColor.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

using comms::cVec2;
using comms::cVec3;
using comms::cVec4;

int ResizeSmoothingPasses(int Budget, int Points) {
    if (Points < 1) {
        return 0;
    }
    return std::max(0, int(std::sqrt(float(Budget / Points)) - 1.0f));
}

namespace {

using S = cPaintMesh_Services;

// A change of the point total up to this keeps the grids.
constexpr int SmallChange = 5000;

// c of T, shown every 2048 steps.
struct ResizeProgress {
    long long Total = 1, Done = 0;
    void Step() {
        if (++Done % 2048 == 1023) {
            S::ShowProgress(int(Done * 100 / std::max(Total, 1LL)), TextManager::GetText("RESIZING_OBJ"));
        }
    }
};

// The mean lengths, in texels of the target's texture, of the quad's sides along its rows (A)
// and along its columns (B); false for a face that is not a quad.
bool QuadExtent(PolyMesh &m, int Face, const MRenderTarget &Rt, float &A, float &B) {
    unsigned int e[5];
    if (FaceCornerEntries(m, unsigned(Face), e, 5) != 5) {
        return false;
    }
    cVec2 p[4];
    for (int k = 0; k < 4; k++) {
        if (e[k] >= unsigned(m.Corners.Count())) {
            return false;
        }
        const cVec2 uv = m.Corners[int(e[k])].UV;
        p[k] = cVec2(float(Rt.rtSizeX) * uv.x, float(Rt.rtSizeY) * uv.y);
    }
    A = ((p[0] - p[1]).Length() + (p[2] - p[3]).Length()) / 2.0f;
    B = ((p[1] - p[2]).Length() + (p[0] - p[3]).Length()) / 2.0f;
    return true;
}

float Blend(const float s[4], float fx, float fy) {
    return s[0] + (s[1] - s[0]) * fx + (s[2] - s[0]) * fy + (s[0] + s[3] - s[1] - s[2]) * fx * fy;
}

// The four old grid points around new point (x, y) of a W' x H' plan, found across face edges.
struct Around {
    PointInfo P[4];
    float fx, fy;
};

void Locate(PolyMesh &m, int Face, int Wn, int Hn, int x, int y, Around &A) {
    const FaceInfo &F = m.Faces[Face];
    const float sx = float(F.GridW) * float((x + 0.5) / Wn) - 0.5f;
    const float sy = float(F.GridH) * float((y + 0.5) / Hn) - 0.5f;
    const float x0 = std::floor(sx), y0 = std::floor(sy);
    A.fx = sx - x0;
    A.fy = sy - y0;
    for (int k = 0; k < 4; k++) {
        A.P[k] = m.GetPoint2(unsigned(Face), int(x0) + (k & 1), int(y0) + (k >> 1));
    }
}

// The point of the layer's block at the grid point found, or null where its face has none.
OneLayerPoint *LayerPointAt(PolyMesh &m, const PointInfo &P, int LayerID) {
    if (P.Point == nullptr || P.Face < 0 || P.Face >= m.Faces.Count()) {
        return nullptr;
    }
    FaceInfo &G = m.Faces[P.Face];
    if (G.Points == nullptr || P.X < 0 || P.Y < 0 || P.X >= G.GridW || P.Y >= G.GridH) {
        return nullptr;
    }
    for (int k = 0; k < G.Layers.Count(); k++) {
        if (G.Layers[k].LayerID == LayerID && G.Layers[k].Points != nullptr) {
            return &G.Layers[k].Points[P.Y * G.GridW + P.X];
        }
    }
    return nullptr;
}

OneLayerPoint FreshLayerPoint() {
    OneLayerPoint p{};
    p.Color = 0x808080u;
    return p;
}

OneLayerPoint ResampleLayer(PolyMesh &m, const Around &A, int LayerID) {
    OneLayerPoint s[4];
    for (int k = 0; k < 4; k++) {
        const OneLayerPoint *p = LayerPointAt(m, A.P[k], LayerID);
        s[k] = p != nullptr ? *p : FreshLayerPoint();
    }
    OneLayerPoint r{};
    auto Mix = [&](auto Get) {
        const float v[4] = {Get(s[0]), Get(s[1]), Get(s[2]), Get(s[3])};
        return Blend(v, A.fx, A.fy);
    };
    r.Offset = cVec3(Mix([](const OneLayerPoint &p) { return p.Offset.x; }),
                     Mix([](const OneLayerPoint &p) { return p.Offset.y; }),
                     Mix([](const OneLayerPoint &p) { return p.Offset.z; }));
    r.Opacity = Mix([](const OneLayerPoint &p) { return p.Opacity; });
    r.Emboss = Mix([](const OneLayerPoint &p) { return p.Emboss; });
    const cVec4 c[4] = {DW2V4D(s[0].Color), DW2V4D(s[1].Color), DW2V4D(s[2].Color), DW2V4D(s[3].Color)};
    cVec4 o;
    for (int j = 0; j < 4; j++) {
        const float v[4] = {c[0][j], c[1][j], c[2][j], c[3][j]};
        o[j] = Blend(v, A.fx, A.fy);
    }
    r.Color = V4D2DW(o);
    return r;
}

SurfPoint3D ResampleGrid(const Around &A) {
    SurfPoint3D s[4];
    for (int k = 0; k < 4; k++) {
        s[k] = A.P[k].Point != nullptr ? *A.P[k].Point : SurfPoint3D{};
    }
    auto Mix = [&](auto Get) {
        const float v[4] = {Get(s[0]), Get(s[1]), Get(s[2]), Get(s[3])};
        return Blend(v, A.fx, A.fy);
    };
    SurfPoint3D r{};
    r.N0 = cVec3(Mix([](const SurfPoint3D &p) { return p.N0.x; }), Mix([](const SurfPoint3D &p) { return p.N0.y; }),
                 Mix([](const SurfPoint3D &p) { return p.N0.z; }));
    r.Freeze = Mix([](const SurfPoint3D &p) { return p.Freeze; });
    return r;
}

void FreeBlocks(FaceInfo &F) {
    for (int k = 0; k < F.Layers.Count(); k++) {
        ReleaseFaceArray(F.Layers[k].Points);
    }
    F.Layers.Free();
}

// The new arrays of one grid resize, built in full before any is installed so that every
// sample reads the grids as they were, and so that running out of memory changes nothing.
struct NewArrays {
    DynArray<int, 15> Faces;             // the target's faces, in face order
    DynArray<int, 15> W, H;              // their plans
    DynArray<int, 15> FirstBlock;        // index of each face's first block in Blocks
    DynArray<OneLayerPoint *, 15> Blocks; // per face and block, in block order
    DynArray<SurfPoint3D *, 15> Grids;
    bool Failed = false;

    ~NewArrays() {
        for (int i = 0; i < Blocks.Count(); i++) {
            delete[] Blocks[i];
        }
        for (int i = 0; i < Grids.Count(); i++) {
            delete[] Grids[i];
        }
    }
};

// Step-by-step planning of the grid sizes for a budget of Points (0: the current total P).
// Fills the plans and answers the final budget.
long long PlanGrids(PolyMesh &m, int Target, int Points, int P, float S, NewArrays &N) {
    const MRenderTarget &Rt = *m.RenderTargets[Target];
    const bool Grow = Points == 0;
    long long C = Grow ? P : Points;
    float Cell = std::sqrt(S / float(C));
    if (Cell == 0.0f) {
        Cell = 1.0f;
    }
    for (;;) {
        long long Total = 0;
        bool AllCut = true;
        for (int i = 0; i < N.Faces.Count(); i++) {
            float A, B;
            int W = 0, H = 0;
            if (QuadExtent(m, N.Faces[i], Rt, A, B)) {
                AllCut = PlanGridSize(A / Cell, B / Cell, W, H) && AllCut;
            }
            N.W[i] = W;
            N.H[i] = H;
            Total += (long long)W * H;
        }
        m.TotalPoints = int(std::min<long long>(Total, INT_MAX));
        if (!Grow || Total >= C) {
            return C;
        }
        // More budget cannot help when every quad is at the cap (or there is no quad), nor
        // when the step is nothing or the budget would overflow.
        const long long Step = C / 30;
        if (AllCut || Step == 0 || C + Step > INT_MAX) {
            comms::CoreLog("Grid resize of target %d stops at %lld of %lld points (budget %lld)", Target, Total,
                           (long long)P, C);
            return C;
        }
        C += Step;
        Cell = std::sqrt(S / float(C));
    }
}

void ResizeGridTarget(PolyMesh &m, int Points, int Target) {
    NewArrays N;
    long long P = 0;
    float Area = 0.0f;
    int BlockCount = 0;
    for (int f = 0; f < m.Faces.Count(); f++) {
        const FaceInfo &F = m.Faces[f];
        if (F.RTIndex != Target) {
            continue;
        }
        if (N.Faces.Add(f) < 0 || N.W.Add(0) < 0 || N.H.Add(0) < 0 || N.FirstBlock.Add(BlockCount) < 0) {
            comms::CoreError("Out of memory resizing the grids of target %d", Target);
            return;
        }
        BlockCount += F.Layers.Count();
        P += (long long)F.GridW * F.GridH;
        float A, B;
        if (QuadExtent(m, f, *m.RenderTargets[Target], A, B)) {
            Area += A * B;
        }
    }
    const int n = N.Faces.Count();
    if (n == 0 || P == 0) {
        return;
    }
    if (P > INT_MAX) {
        comms::CoreError("Target %d holds more grid points than can be counted", Target);
        return;
    }
    const bool Grow = Points == 0;
    const bool Big = std::llabs((long long)Points - P) > SmallChange;
    const bool Rebuild = Grow || Big;
    if (Rebuild) {
        const long long C = PlanGrids(m, Target, Points, int(P), Area, N);
        const int Passes = ResizeSmoothingPasses(int(C), int(P));
        ResizeProgress Progress;
        Progress.Total = (long long)Passes * m.Faces.Count() + 2LL * n + BlockCount;
        S::RemoveAllUndoFromDisk();
        // Face copies in memory have the old grid sizes; an undo would read past them.
        m.FreeUndoHistory();

        // Layers, in list order, each face's block from the blocks as they were.
        for (int i = 0; i < BlockCount; i++) {
            N.Blocks.Add(nullptr);
        }
        for (int i = 0; i < n; i++) {
            N.Grids.Add(nullptr);
        }
        N.Failed = N.Blocks.Count() != BlockCount || N.Grids.Count() != n;
        const int SavedLayer = m.CurrLayer;
        for (int l = 0; l < m.LayerList.Count() && !N.Failed; l++) {
            m.CurrLayer = m.LayerList[l]->LayerID;
            for (int i = 0; i < n && !N.Failed; i++) {
                const int f = N.Faces[i], Wn = N.W[i], Hn = N.H[i];
                FaceInfo &F = m.Faces[f];
                for (int k = 0; k < F.Layers.Count(); k++) {
                    if (F.Layers[k].LayerID != m.CurrLayer || F.Points == nullptr || Wn == 0) {
                        continue;
                    }
                    OneLayerPoint *a = new (std::nothrow) OneLayerPoint[size_t(Wn) * size_t(Hn)];
                    N.Blocks[N.FirstBlock[i] + k] = a;
                    if (a == nullptr) {
                        N.Failed = true;
                        break;
                    }
                    Around A;
                    for (int y = 0; y < Hn; y++) {
                        for (int x = 0; x < Wn; x++) {
                            Locate(m, f, Wn, Hn, x, y, A);
                            a[y * Wn + x] = ResampleLayer(m, A, m.CurrLayer);
                        }
                    }
                    Progress.Step();
                }
            }
        }
        m.CurrLayer = SavedLayer;

        // Grid points: the base normal and freeze now, the rest from the layers below.
        for (int i = 0; i < n && !N.Failed; i++) {
            const int Wn = N.W[i], Hn = N.H[i];
            if (Wn > 0) {
                SurfPoint3D *g = new (std::nothrow) SurfPoint3D[size_t(Wn) * size_t(Hn)]();
                N.Grids[i] = g;
                N.Failed = g == nullptr;
                Around A;
                for (int y = 0; y < Hn && g != nullptr; y++) {
                    for (int x = 0; x < Wn; x++) {
                        Locate(m, N.Faces[i], Wn, Hn, x, y, A);
                        g[y * Wn + x] = ResampleGrid(A);
                    }
                }
            }
            Progress.Step();
        }
        if (N.Failed) {
            comms::CoreError("Out of memory resizing the grids of target %d; they stay as they were", Target);
            return;
        }

        // Install. A face planned 0 x 0 keeps no grid, and so no layer blocks either.
        for (int i = 0; i < n; i++) {
            FaceInfo &F = m.Faces[N.Faces[i]];
            ReleaseFaceArray(F.Points);
            F.Points = N.Grids[i];
            N.Grids[i] = nullptr;
            F.GridW = int16_t(N.W[i]);
            F.GridH = int16_t(N.H[i]);
            if (F.Points == nullptr) {
                F.GridW = F.GridH = 0;
                FreeBlocks(F);
                continue;
            }
            for (int k = 0; k < F.Layers.Count(); k++) {
                OneLayerPoint *&a = N.Blocks[N.FirstBlock[i] + k];
                if (a != nullptr) {
                    ReleaseFaceArray(F.Layers[k].Points);
                    F.Layers[k].Points = a;
                    a = nullptr;
                }
            }
        }

        // Smoothing of the enlarged grids' offsets, in place, across face edges.
        for (int r = 0; r < Passes; r++) {
            const int Saved = m.CurrLayer;
            for (int i = 0; i < n; i++) {
                const int f = N.Faces[i];
                FaceInfo &F = m.Faces[f];
                for (int y = 0; y < F.GridH; y++) {
                    for (int x = 0; x < F.GridW; x++) {
                        const PointInfo Five[5] = {m.GetPoint2(unsigned(f), x - 1, y), m.GetPoint2(unsigned(f), x + 1, y),
                                                   m.GetPoint2(unsigned(f), x, y - 1), m.GetPoint2(unsigned(f), x, y + 1),
                                                   m.GetPoint2(unsigned(f), x, y)};
                        for (int k = 0; k < F.Layers.Count(); k++) {
                            m.CurrLayer = F.Layers[k].LayerID;
                            cVec3 Sum(0.0f, 0.0f, 0.0f);
                            int Count = 0;
                            for (const PointInfo &p : Five) {
                                if (const OneLayerPoint *q = LayerPointAt(m, p, m.CurrLayer)) {
                                    Sum += q->Offset;
                                    Count++;
                                }
                            }
                            if (Count > 0) {
                                F.Layers[k].Points[y * F.GridW + x].Offset = Sum / float(Count);
                            }
                        }
                    }
                }
                Progress.Step();
            }
            m.CurrLayer = Saved;
        }

        for (int i = 0; i < n; i++) {
            m.CalcFaceAttributesWithLayers(N.Faces[i]);
            Progress.Step();
        }
    }
    for (int i = 0; i < n; i++) {
        const int f = N.Faces[i];
        if (Rebuild) {
            m.CreateFaceNormals(unsigned(f), false);
        }
        if (m.Faces[f].Points != nullptr) {
            m.AddDirtyFace(unsigned(f));
        }
    }
}

void ResizeStoreTarget(PolyMesh &m, int Target, bool KeepOld) {
    MRenderTarget *Rt = m.RenderTargets[Target];
    const int w = Rt->rtSizeX, h = Rt->rtSizeY;
    // Checked first: a store that cannot be made must not cost the target its paint.
    if (w < 1 || h < 1 || w > MaxStoreSide || h > MaxStoreSide) {
        comms::CoreError("Target %d: paint texture size %d x %d is outside 1..%d; its paint stays", Target, w, h,
                         MaxStoreSide);
        return;
    }
    ModelPointsScope *Fresh = new (std::nothrow) ModelPointsScope;
    if (Fresh == nullptr) {
        comms::CoreError("Out of memory making the paint store of target %d", Target);
        return;
    }
    m.CreateTangentSpace(m.FaceCorners, false, true);
    ModelPointsScope *Old = Rt->PaintStore;
    Rt->PaintStore = Fresh;
    for (int32_t *t : {&Rt->ColorTexture, &Rt->NormalTexture}) {
        if (*t != -1) {
            IRS->DeleteTexture(*t);
            *t = -1;
        }
    }
    Rt->UseExternalTexture = true;
    Fresh->CreateTextures(w, h);
    Fresh->CreateFromMesh(&m, Target, true);
    Rt->ColorTexture = Fresh->ColorRT;
    Rt->NormalTexture = Fresh->NormalRT;
    if (Old != nullptr) {
        Old->ColorRT = Old->NormalRT = -1;
    }
    if (ModelPointsScope::ReUVHash.elem_count() == 0) {
        if (Old != nullptr) {
            Old->ResizeTo(Fresh);
        }
    } else {
        Fresh->ResizeTo(Fresh);
    }
    if (!KeepOld && Old != nullptr) {
        S::DestroyPaintStore(Old);
    }
}

void ResizeTarget(PolyMesh &m, int Points, int Target, bool KeepOld) {
    if (Target < 0 || Target >= m.RenderTargets.Count() || m.RenderTargets[Target] == nullptr) {
        comms::CoreError("Resize of render target %d: no such target", Target);
        return;
    }
    if (m.RenderTargets[Target]->PaintStore != nullptr || Points == -1) {
        ResizeStoreTarget(m, Target, KeepOld);
    } else {
        ResizeGridTarget(m, Points, Target);
    }
}

} // namespace

int PolyMesh::ResizeMesh(int Points, int Target) {
    if (Target != -1) {
        ResizeTarget(*this, Points, Target, false);
        return 0;
    }
    // Re-projections of any target may read the stores of every other target through the
    // reverse UV hash, so the old stores stay until every target is done.
    DynArray<ModelPointsScope *, 15> Old;
    for (int k = 0; k < RenderTargets.Count(); k++) {
        if (RenderTargets[k] != nullptr && RenderTargets[k]->PaintStore != nullptr) {
            Old.Add(RenderTargets[k]->PaintStore);
        }
    }
    for (int k = 0; k < RenderTargets.Count(); k++) {
        ResizeTarget(*this, Points, k, true);
    }
    for (int i = 0; i < Old.Count(); i++) {
        // A target that kept its store (it could not be rebuilt) still owns it.
        bool Owned = false;
        for (int k = 0; k < RenderTargets.Count() && !Owned; k++) {
            Owned = RenderTargets[k] != nullptr && RenderTargets[k]->PaintStore == Old[i];
        }
        if (!Owned) {
            S::DestroyPaintStore(Old[i]);
        }
    }
    return 0;
}
