// The retopology tool's commands on its mesh: the selected faces and edges, the whole mesh,
// the strokes, the hidden faces, the rectangle and outline selection and the surface pick.
#include "app/retopo/RetopoTool.h"

#include "app/MC/tools/VoxelSculptTool.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"
#include "app/retopo/BevelParam.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UVUndo.h"
#include "app/tools/CurveBuffer.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/ui/AskAboutUVset.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cMath.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

using comms::cVec3;
using meshwalk::EdgeKey;

namespace {

// The reference gizmo on a mesh file, or around the selection for an empty path.
void OpenReference(RetopoTool &Tool, const char *Path) { Tool.CreateMRS(Path != nullptr ? Path : ""); }
void SmoothAllStrokes(DrawnLines &Lines) { Lines.Smooth(); }
void DeleteCurrent(DrawnLines &Lines) { Lines.DelCurStroke(); }

void TidyUp(RetopoTool &T) {
    T.Mesh.Cleanup(false);
    T.ExpandClusters();
    T.Mesh.CleanupSel();
}

// Every face across an edge from a face whose visibility is From, and whose own is not,
// collected first and then given From's: one ring per call (From set shows, clear hides).
void FlipRing(ClusteredMesh &M, bool From) {
    std::vector<unsigned int> Found;
    DynArray<unsigned int> L;
    for (int f = 0; f < M.Faces.Count(); f++) {
        if ((M.Faces[f].visible != 0) != From) {
            continue;
        }
        M.LoopOf(unsigned(f), L);
        for (int k = 1; k < L.Count(); k++) {
            meshwalk::ForEach(M.EdgeFaces, EdgeKey(L[k - 1], L[k]), [&](unsigned int g) {
                if (int(g) < M.Faces.Count() && (M.Faces[int(g)].visible != 0) != From) {
                    Found.push_back(g);
                }
            });
        }
    }
    for (unsigned int g : Found) {
        M.Faces[int(g)].visible = From ? 1 : 0;
    }
    M.MeshChanged = true;
}

void SetAllVisible(ClusteredMesh &M, bool Invert) {
    for (int f = 0; f < M.Faces.Count(); f++) {
        M.Faces[f].visible = Invert ? uint8_t(M.Faces[f].visible == 0) : uint8_t(1);
    }
    M.MeshChanged = true;
}

} // namespace

#define PELM_RETOPOTOOL_ENTRIES(X, T)                                                              \
    X(T, OpenGizmo, OpenReference, Seam)                                                           \
    X(T, SmoothStrokes, SmoothAllStrokes, Seam)                                                    \
    X(T, DeleteCurrentStroke, DeleteCurrent, Seam)
PELM_HOOK_TABLE(RetopoTool, PELM_RETOPOTOOL_ENTRIES)

bool isint(float x) { return std::fabs(x - std::floor(x + 0.5f)) < 0.001f; }

// ---- selected faces

void RetopoTool::sfTransform() {
    UV_Undo::Drop(false);
    OpenGizmo(*this, "");
}

void RetopoTool::sfDelete() {
    UV_Undo::Drop(false);
    for (int i = 0; i < Mesh.SelFaces.Count(); i++) {
        Mesh.EraseFace(Mesh.SelFaces[i]);
    }
    TidyUp(*this);
}

void RetopoTool::sfSubdiv() {
    UV_Undo::Drop(false);
    // Subdividing adds faces and may change the selection; the list is taken first.
    DynArray<unsigned int> Faces;
    Mesh.SelFaces.CopyArrayTo(Faces);
    for (int i = 0; i < Faces.Count(); i++) {
        Mesh.SubdivFace(Faces[i]);
    }
    Mesh.CreateTopoLists();
    Mesh.CalcFacesNormals();
    TidyUp(*this);
}

void RetopoTool::sfHide() {
    UV_Undo::Drop(false);
    for (int i = 0; i < Mesh.SelFaces.Count(); i++) {
        if (int(Mesh.SelFaces[i]) < Mesh.Faces.Count()) {
            Mesh.Faces[int(Mesh.SelFaces[i])].visible = 0;
        }
    }
    Mesh.SelFaces.Clear();
    Mesh.MeshChanged = true;
}

void RetopoTool::sfInvHidden() {
    UV_Undo::Drop(false);
    SetAllVisible(Mesh, true);
}

void RetopoTool::sfUnhide() {
    UV_Undo::Drop(false);
    SetAllVisible(Mesh, false);
}

// ---- selected edges

void RetopoTool::seSpin() {
    UV_Undo::Drop(false);
    Mesh.SpinSelEdges(false);
    ExpandClusters();
}

void RetopoTool::seSpinBack() {
    UV_Undo::Drop(false);
    Mesh.SpinSelEdges(true);
    ExpandClusters();
}

void RetopoTool::seExtrude() { ExtrudeRequested = 1; }

void RetopoTool::seSplit() { SplitRequested = true; }

void RetopoTool::seCollapse() {
    UV_Undo::Drop(false);
    DynArray<DWORDS2> Edges;
    Mesh.SelEdges.CopyArrayTo(Edges);
    for (int i = 0; i < Edges.Count(); i++) {
        Mesh.CollapseEdge(Edges[i].V1, Edges[i].V2);
    }
    TidyUp(*this);
}

void RetopoTool::seDelete() {
    UV_Undo::Drop(false);
    DynArray<DWORDS2> Edges;
    Mesh.SelEdges.CopyArrayTo(Edges);
    for (int i = 0; i < Edges.Count(); i++) {
        Mesh.EraseEdge(Edges[i].V1, Edges[i].V2);
    }
    TidyUp(*this);
}

void RetopoTool::seEdgeLoop() {
    UV_Undo::Drop(false);
    Mesh.SelEdgeLoops();
}

void RetopoTool::seEdgeRing() {
    UV_Undo::Drop(false);
    Mesh.SelEdgeRings();
}

void RetopoTool::seSelSharp() {
    if (UvSetHooks::ShowModalMessageBox(TextManager::GetText("SelSharp_HINT"), " ", StdButtons::OkCancel(), 0, EAN,
                                        nullptr, nullptr, 0) == 1) {
        Mesh.SelSharp(EAN->CreaseAngle);
    }
}

void RetopoTool::seBevel() { Mesh.MakeBevel(0); }

void RetopoTool::seFindSnake() {
    UV_Undo::Drop(true);
    Mesh.FindAndremoveQuadSnake();
}

// ---- whole mesh

void RetopoTool::Snap() {
    UV_Undo::Drop(false);
    const bool Was = UV_map_Tool::AutoSnap;
    UV_map_Tool::AutoSnap = true;
    ClusteredMesh &M = Mesh;
    auto SnapVertex = [&](unsigned int v) {
        if (int(v) < M.Normals.Count() && int(v) < M.Verts.Count() && M.VisibleVerts.get(int(v))) {
            unsigned int Face = 0;
            M.Verts[int(v)] = M.Snap(M.Verts[int(v)], M.Normals[int(v)], Face, false);
        }
    };
    if (UV_WorkMode == 13 && TweakVerts && M.SelVerts.Count() > 0) {
        for (int i = 0; i < M.SelVerts.Count(); i++) {
            SnapVertex(M.SelVerts[i]);
        }
    } else {
        for (int k = 0; k < M.Verts.Count(); k++) {
            SnapVertex(unsigned(k));
        }
    }
    M.MeshChanged = true;
    UV_map_Tool::AutoSnap = Was;
}

void RetopoTool::ClearTopoMesh() {
    UV_Undo::Drop(false);
    Mesh.Clear();
    ExpandClusters();
}

void RetopoTool::ApplyTopoSubdiv() {
    UV_Undo::Drop(false);
    Mesh.Subdiv();
    ExpandClusters();
}

void RetopoTool::ApplyTopoSmooth() {
    UV_Undo::Drop(false);
    Mesh.SmoothAll();
}

void RetopoTool::ApplyTopoSymm() {
    UV_Undo::Drop(false);
    Mesh.ApplySymmetry(false);
    ExpandClusters();
}

void RetopoTool::ApplyTopoSymmCur() {
    UV_Undo::Drop(false);
    Mesh.ApplySymmetry(true);
    ExpandClusters();
}

void RetopoTool::UseCurrMesh() {
    UV_Undo::Drop(false);
    Mesh.CreateFromPMS(&PMS, false);
}

void RetopoTool::SelNGon(int kind) {
    UV_Undo::Drop(true);
    TweakFaces = true;
    TweakVerts = false;
    TweakEdges = false;
    UV_WorkMode = 13;
    ClusteredMesh &M = Mesh;
    if (_SHIFT() == 0) {
        M.SelFaces.Clear();
    }
    UnlimitedBitset Taken;
    for (int i = 0; i < M.SelFaces.Count(); i++) {
        Taken.set(int(M.SelFaces[i]), true);
    }
    for (int f = 0; f < M.Faces.Count(); f++) {
        if (M.Faces[f].visible == 0 || Taken.get(f)) {
            continue;
        }
        const int n = M.FaceVerts.size(unsigned(f)) - 1;
        if (n < 1) {
            continue;
        }
        if ((kind == 3 && n == 3) || (kind == 4 && n == 4) || (kind == 5 && n > 4)) {
            M.SelFaces.Add(unsigned(f));
            Taken.set(f, true);
        }
    }
}

// ---- strokes

void RetopoTool::ClearLines() {
    UV_Undo::Drop(false);
    Lines.Clear();
}

void RetopoTool::SmoothLines() {
    UV_Undo::Drop(false);
    SmoothStrokes(Lines);
}

void RetopoTool::DelStroke() {
    UV_Undo::Drop(false);
    DeleteCurrentStroke(Lines);
}

void DelRetopoStroke() {
    if (auto *T = static_cast<RetopoTool *>(UV_map_Tool::RetopoInstance)) {
        T->DelStroke();
    }
}

// ---- hidden faces

void RetopoTool::OnUnhideAll() {
    if (IsActive()) {
        UV_Undo::Drop(false);
        SetAllVisible(Mesh, false);
    }
}

void RetopoTool::OnInvertHidden() {
    if (IsActive()) {
        UV_Undo::Drop(false);
        SetAllVisible(Mesh, true);
    }
}

void RetopoTool::OnExpandHidden() {
    if (IsActive()) {
        sfExpandHidden();
    }
}

void RetopoTool::OnContractHidden() {
    if (IsActive()) {
        sfContractHidden();
    }
}

void RetopoTool::OnDeleteHidden() {
    if (IsActive()) {
        sfDeleteHidden();
    }
}

void RetopoTool::sfExpandHidden() { FlipRing(Mesh, false); }

void RetopoTool::sfContractHidden() { FlipRing(Mesh, true); }

void RetopoTool::sfDeleteHidden() {
    UV_Undo::Drop(false);
    for (int f = 0; f < Mesh.Faces.Count(); f++) {
        if (Mesh.Faces[f].visible == 0 && Mesh.FaceVerts.get(unsigned(f)) != nullptr) {
            Mesh.EraseFace(unsigned(f));
        }
    }
    TidyUp(*this);
}

// ---- the rectangle and outline selection

namespace {

// Every face's corners (its loop without the closing repeat), read once: face f's corners are
// Corners[Start[f]] .. Corners[Start[f + 1] - 1].
struct FlatLoops {
    std::vector<int> Start;
    std::vector<unsigned int> Corners;

    explicit FlatLoops(ClusteredMesh &M) {
        const int NF = M.Faces.Count();
        auto &H = M.FaceVerts;
        Start.assign(size_t(NF) + 1, 0);
        if (H.table == nullptr || NF == 0) {
            return;
        }
        // Each chain is walked once rather than once per face on it. A face's entries all lie
        // in its key's one bucket, in loop order, so a range of buckets per thread writes only
        // its own faces' counts and corners.
        auto Walk = [&](auto &&Body) {
            tbb::parallel_for(tbb::blocked_range<int>(0, H.hash_size, 2048), [&](const tbb::blocked_range<int> &r) {
                for (int b = r.begin(); b < r.end(); b++) {
                    for (const auto *e = H.table[b]; e != nullptr; e = e->link) {
                        if (e->key < unsigned(NF)) {
                            Body(e->key, e->value);
                        }
                    }
                }
            });
        };
        std::vector<int> Fill(size_t(NF), 0);
        Walk([&](unsigned int f, unsigned int) { Fill[f]++; });
        for (int f = 0; f < NF; f++) {
            Start[size_t(f) + 1] = Start[size_t(f)] + std::max(Fill[size_t(f)] - 1, 0);
            Fill[size_t(f)] = Start[size_t(f)];
        }
        Corners.resize(size_t(Start[size_t(NF)]));
        // The last entry (the closing repeat) finds its face's corners full.
        Walk([&](unsigned int f, unsigned int v) {
            if (Fill[f] < Start[size_t(f) + 1]) {
                Corners[size_t(Fill[f]++)] = v;
            }
        });
    }
};

// The edges of every loop under their smaller end, with the number of face sides on each: the
// counts EdgeFaces keeps, found without walking its long chains. Ends at or past Verts are
// left out. A vertex's sides are listed in no fixed order; the first listed side of an edge is
// its slot, which only ever stands for the edge.
struct EdgeSlots {
    std::vector<int> First;           // per vertex, its sides First[v] .. First[v + 1] - 1
    std::vector<unsigned int> Larger; // the side's larger end
    std::vector<int> Sides;           // at a slot: face sides on its edge
    std::vector<uint8_t> State;       // at a slot: 0 not selected, 1 selected, 2 to be removed
    std::vector<int> SlotOf;          // per corner k, the slot of the side from it to the next; -1 left out
    bool Repeats = false;             // some edge has two sides running from its smaller end

    EdgeSlots(const FlatLoops &F, int NV) : First(size_t(NV) + 1, 0), SlotOf(F.Corners.size(), -1) {
        const int NF = int(F.Start.size()) - 1;
        auto Each = [&](auto &&Body) {
            tbb::parallel_for(tbb::blocked_range<int>(0, NF, 4096), [&](const tbb::blocked_range<int> &r) {
                for (int f = r.begin(); f < r.end(); f++) {
                    const int s = F.Start[size_t(f)], e = F.Start[size_t(f) + 1];
                    for (int k = s; k < e; k++) {
                        const unsigned int a = F.Corners[size_t(k)], b = F.Corners[size_t(k + 1 < e ? k + 1 : s)];
                        if (a < unsigned(NV) && b < unsigned(NV)) {
                            Body(k, std::min(a, b), std::max(a, b));
                        }
                    }
                }
            });
        };
        auto Counter = [](int &c) { return std::atomic_ref<int>(c); };
        Each([&](int, unsigned int a, unsigned int) { Counter(First[a + 1]).fetch_add(1, std::memory_order_relaxed); });
        for (int v = 0; v < NV; v++) {
            First[size_t(v) + 1] += First[size_t(v)];
        }
        std::vector<int> Fill(First.begin(), First.end() - 1);
        Larger.resize(size_t(First[size_t(NV)]));
        std::vector<int> Corner(Larger.size());
        Each([&](int k, unsigned int a, unsigned int b) {
            const int p = Counter(Fill[a]).fetch_add(1, std::memory_order_relaxed);
            Larger[size_t(p)] = b;
            Corner[size_t(p)] = k;
        });
        // Each vertex's list is short: its repeats are counted at the first of them.
        Sides.assign(Larger.size(), 0);
        std::atomic<bool> Repeated{false};
        tbb::parallel_for(tbb::blocked_range<int>(0, NV, 8192), [&](const tbb::blocked_range<int> &r) {
            bool Here = false;
            for (int v = r.begin(); v < r.end(); v++) {
                const int s = First[size_t(v)], e = First[size_t(v) + 1];
                for (int i = s; i < e; i++) {
                    int j = s;
                    while (Larger[size_t(j)] != Larger[size_t(i)]) {
                        j++;
                    }
                    Sides[size_t(j)]++;
                    const int k = Corner[size_t(i)];
                    SlotOf[size_t(k)] = j;
                    // A second side from v to the same end, both running from v.
                    if (j != i && F.Corners[size_t(k)] == unsigned(v) && Larger[size_t(i)] != unsigned(v)) {
                        for (int h = j; h < i && !Here; h++) {
                            Here = Larger[size_t(h)] == Larger[size_t(i)] && F.Corners[size_t(Corner[size_t(h)])] == unsigned(v);
                        }
                    }
                }
            }
            if (Here) {
                Repeated.store(true, std::memory_order_relaxed);
            }
        });
        Repeats = Repeated.load();
        State.assign(Larger.size(), 0);
    }
    // The slot of edge (a, b), smaller end first; -1 when no loop has it.
    int Find(unsigned int a, unsigned int b) const {
        if (size_t(a) + 1 >= First.size()) {
            return -1;
        }
        for (int i = First[a]; i < First[size_t(a) + 1]; i++) {
            if (Larger[size_t(i)] == b) {
                return i;
            }
        }
        return -1;
    }
};

// Whether each vertex has a selection weight > 0 at its screen point with depth.
std::vector<uint8_t> WeighVertices(const ClusteredMesh &M) {
    const int NV = M.Verts.Count();
    std::vector<uint8_t> Hit(size_t(NV), 0);
    const comms::cVec3 *P = M.Verts.ToPtr();
    tbb::parallel_for(tbb::blocked_range<int>(0, NV, 4096), [&](const tbb::blocked_range<int> &r) {
        constexpr int Batch = 256;
        comms::cVec3 s[Batch];
        for (int From = r.begin(); From < r.end(); From += Batch) {
            const int n = std::min(Batch, r.end() - From);
            WorldToScreenSpaceZ(P + From, s, n);
            for (int i = 0; i < n; i++) {
                Hit[size_t(From + i)] = GeneralPen::GetSelWeightZ(s[i].x, s[i].y, s[i].z) > 0.0f ? 1 : 0;
            }
        }
    });
    return Hit;
}

// Marks the listed elements below State's size as selected (1).
template <class List> void MarkSelected(const List &L, std::vector<uint8_t> &State) {
    for (int i = 0; i < L.Count(); i++) {
        if (size_t(L[i]) < State.size()) {
            State[size_t(L[i])] = 1;
        }
    }
}

// Appends to Out what Emit(u, Add) adds for each unit u in [0, n), in unit order, as one loop
// would: chunks of units are gathered on several threads and then copied in. Nothing is
// appended when memory runs out.
template <class T, class EmitFn> void AppendInOrder(int n, DynArray<T> &Out, const EmitFn &Emit) {
    constexpr int Chunk = 8192;
    const int Chunks = (n + Chunk - 1) / Chunk;
    auto Part = std::vector<std::vector<T>>(size_t(Chunks));
    tbb::parallel_for(0, Chunks, [&](int c) {
        std::vector<T> &p = Part[size_t(c)];
        for (int u = c * Chunk; u < std::min(n, (c + 1) * Chunk); u++) {
            Emit(u, [&](const T &x) { p.push_back(x); });
        }
    });
    std::vector<int> At(size_t(Chunks) + 1, 0);
    for (int c = 0; c < Chunks; c++) {
        At[size_t(c) + 1] = At[size_t(c)] + int(Part[size_t(c)].size());
    }
    const int Base = Out.Count();
    if (At[size_t(Chunks)] == 0 || Out.AddUnset(At[size_t(Chunks)]) == nullptr) {
        return;
    }
    tbb::parallel_for(0, Chunks, [&](int c) {
        std::copy(Part[size_t(c)].begin(), Part[size_t(c)].end(), Out.ToPtr() + Base + At[size_t(c)]);
    });
}

} // namespace

void RetopoTool::OnRectSelectionEnd(Rct Rect) {
    if (RefOpen() || rtpHandler != nullptr) {
        return;
    }
    UV_Undo::Drop(true);
    const bool Shift = _SHIFT() != 0, Ctrl = _CTRL() != 0;
    GeneralPen::CurvBuff.Clear();
    GeneralPen::ZCheck.Clear();
    const int Shape = GeneralPen::SelectionMode;
    if (Shape == 2 || Shape == 3 || Shape == 5) {
        GeneralPen::CurvBuff.CreateCurveBuffer(GeneralPen::SelPoints, false);
    }
    if (UV_WorkMode >= 0 && UV_WorkMode <= 2 && OnUvRectSelection(Rect)) {
        return;
    }
    if (!TweakVerts && !TweakFaces && !TweakEdges) {
        return;
    }
    ClusteredMesh &M = Mesh;
    const int NV = M.Verts.Count();
    // Each vertex is weighed once: faces and edges share their corners.
    const std::vector<uint8_t> Weight = WeighVertices(M);
    auto Hit = [&](unsigned int v) { return v < unsigned(NV) && Weight[v] != 0; };
    const bool Fresh = !Shift && !Ctrl;
    // Control's step on a selection list: entries marked 2 leave it, the rest keep their order
    // (Kept(i, n) sees each kept entry move from i to n).
    auto DropMarked = [](auto &List, const std::vector<uint8_t> &State, auto &&Kept) {
        int n = 0;
        for (int i = 0; i < List.Count(); i++) {
            if (!(size_t(List[i]) < State.size() && State[size_t(List[i])] == 2)) {
                Kept(i, n);
                List[n++] = List[i];
            }
        }
        List.Del(n, List.Count() - n);
    };

    if (TweakVerts) {
        if (Fresh) {
            M.SelVerts.Clear();
            M.SelVertWeights.Clear();
        }
        std::vector<uint8_t> State(size_t(NV), 0); // 1 selected, 2 to be removed
        MarkSelected(M.SelVerts, State);
        auto Taken = [&](int k) { return Weight[size_t(k)] != 0 && M.VisibleVerts.get(k); };
        if (Ctrl) {
            bool Dropped = false;
            for (int k = 0; k < NV; k++) {
                if (Taken(k)) {
                    State[size_t(k)] = 2;
                    Dropped = true;
                }
            }
            if (Dropped) {
                DropMarked(M.SelVerts, State, [&](int i, int n) {
                    if (i < M.SelVertWeights.Count() && n < M.SelVertWeights.Count()) {
                        M.SelVertWeights[n] = M.SelVertWeights[i];
                    }
                });
                if (M.SelVertWeights.Count() > M.SelVerts.Count()) {
                    M.SelVertWeights.Del(M.SelVerts.Count(), M.SelVertWeights.Count() - M.SelVerts.Count());
                }
            }
        } else {
            const int Before = M.SelVerts.Count();
            AppendInOrder(NV, M.SelVerts, [&](int k, auto &&Add) {
                if (State[size_t(k)] == 0 && Taken(k)) {
                    Add(unsigned(k));
                }
            });
            M.SelVertWeights.Add(1.0f, M.SelVerts.Count() - Before);
        }
    }
    if (!TweakFaces && !TweakEdges) {
        return;
    }

    const FlatLoops F(M);
    const int NF = M.Faces.Count();
    auto Considered = [&](int f) {
        const MeshFaceInfo &Info = M.Faces[f];
        return Info.visible != 0 && Info.layer == M.CurLayer && Info.uvSet == M.CurUVSet;
    };

    if (TweakFaces) {
        if (Fresh) {
            M.SelFaces.Clear();
        }
        std::vector<uint8_t> State(size_t(NF), 0); // 1 selected, 2 to be removed
        MarkSelected(M.SelFaces, State);
        auto Taken = [&](int f) {
            if (!Considered(f)) {
                return false;
            }
            for (int k = F.Start[size_t(f)]; k < F.Start[size_t(f) + 1]; k++) {
                if (Hit(F.Corners[size_t(k)])) {
                    return true;
                }
            }
            return false;
        };
        if (Ctrl) {
            bool Dropped = false;
            for (int f = 0; f < NF; f++) {
                if (Taken(f)) {
                    State[size_t(f)] = 2;
                    Dropped = true;
                }
            }
            if (Dropped) {
                DropMarked(M.SelFaces, State, [](int, int) {});
            }
        } else {
            AppendInOrder(NF, M.SelFaces, [&](int f, auto &&Add) {
                if (State[size_t(f)] == 0 && Taken(f)) {
                    Add(unsigned(f));
                }
            });
        }
    }

    if (TweakEdges) {
        if (Fresh) {
            M.SelEdges.Clear();
        }
        EdgeSlots E(F, NV);
        for (int i = 0; i < M.SelEdges.Count(); i++) {
            const int Slot = E.Find(M.SelEdges[i].V1, M.SelEdges[i].V2);
            if (Slot >= 0) {
                E.State[size_t(Slot)] = 1;
            }
        }
        // The sides of considered face f that take part, each with its edge's slot. An inner edge
        // is looked at from its smaller end's side only.
        auto EachSide = [&](int f, auto &&Body) {
            if (!Considered(f)) {
                return;
            }
            const int s = F.Start[size_t(f)], e = F.Start[size_t(f) + 1];
            for (int k = s; k < e; k++) {
                const unsigned int a = F.Corners[size_t(k)], b = F.Corners[size_t(k + 1 < e ? k + 1 : s)];
                const int Slot = E.SlotOf[size_t(k)];
                if (Slot < 0 || (!(a < b) && E.Sides[size_t(Slot)] != 1) || (!Hit(a) && !Hit(b))) {
                    continue;
                }
                Body(k, Slot, a, b);
            }
        };
        if (Ctrl) {
            bool Dropped = false;
            for (int f = 0; f < NF; f++) {
                EachSide(f, [&](int, int Slot, unsigned int, unsigned int) {
                    if (E.State[size_t(Slot)] == 1) {
                        E.State[size_t(Slot)] = 2;
                        Dropped = true;
                    }
                });
            }
            if (Dropped) {
                int n = 0;
                for (int i = 0; i < M.SelEdges.Count(); i++) {
                    const int Slot = E.Find(M.SelEdges[i].V1, M.SelEdges[i].V2);
                    if (Slot < 0 || E.State[size_t(Slot)] != 2) {
                        M.SelEdges[n++] = M.SelEdges[i];
                    }
                }
                M.SelEdges.Del(n, M.SelEdges.Count() - n);
            }
        } else {
            // An edge not yet selected is appended by the first side (in loop order) that hits
            // it, as one walk over the faces would. Only an edge with two sides from its smaller
            // end can be hit twice.
            std::vector<int> FirstSide(E.Repeats ? E.State.size() : 0, INT_MAX);
            tbb::parallel_for(tbb::blocked_range<int>(0, E.Repeats ? NF : 0, 4096), [&](const tbb::blocked_range<int> &r) {
                for (int f = r.begin(); f < r.end(); f++) {
                    EachSide(f, [&](int k, int Slot, unsigned int, unsigned int) {
                        if (E.State[size_t(Slot)] != 0) {
                            return;
                        }
                        std::atomic_ref<int> Owner(FirstSide[size_t(Slot)]);
                        int Was = Owner.load(std::memory_order_relaxed);
                        while (k < Was && !Owner.compare_exchange_weak(Was, k, std::memory_order_relaxed)) {
                        }
                    });
                }
            });
            AppendInOrder(NF, M.SelEdges, [&](int f, auto &&Add) {
                EachSide(f, [&](int k, int Slot, unsigned int a, unsigned int b) {
                    if (E.Repeats ? FirstSide[size_t(Slot)] == k : E.State[size_t(Slot)] == 0) {
                        Add(EdgeKey(a, b));
                    }
                });
            });
        }
    }
}

// ---- the surface pick

void RetopoTool::OnPick(float x, float y) {
    m_VoxelSculptTool.OnPick(x, y);
    if (PMS.LastPick.Hit) {
        return;
    }
    cVec3 O, D;
    cPick_Services::GetPickRay(comms::cVec2(x, y), O, D);
    ClusteredMesh &M = Mesh;
    DynArray<unsigned int> L;
    float Best = comms::cMath::FloatMaxValue;
    cVec3 At(0, 0, 0);
    for (int f = 0; f < M.Faces.Count(); f++) {
        if (M.Faces[f].visible == 0) {
            continue;
        }
        M.LoopOf(unsigned(f), L);
        // The loop repeats its first corner at the end; the fan skips it.
        const int n = L.Count() - 1;
        bool Usable = n >= 3;
        for (int k = 0; k < n && Usable; k++) {
            Usable = int(L[k]) < M.Verts.Count();
        }
        if (!Usable) {
            continue;
        }
        const cVec3 &c0 = M.Verts[int(L[0])];
        for (int i = 2; i < n; i++) {
            const cVec3 &ci = M.Verts[int(L[i])], &cp = M.Verts[int(L[i - 1])];
            float u = 0, v = 0;
            const float t = RayTri(O, D, ci, c0, cp, u, v);
            if (t > 0.0f && t < Best) {
                Best = t;
                At = ci + (c0 - ci) * u + (cp - ci) * v;
            }
        }
    }
    if (Best < comms::cMath::FloatMaxValue) {
        PMS.LastPick.Point = At;
        PMS.LastPick.Hit = true;
        PMS.LastPick.InUV = false;
        PMS.LastPick.Face = -1;
    }
}
