// The retopology tool's commands on its mesh: the selected faces and edges, the whole mesh,
// the strokes, the hidden faces, the rectangle and outline selection and the surface pick.
#include "app/retopo/RetopoTool.h"

#include "app/MC/VoxelSculptTool.h"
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
#include "comms/core/cMath.h"

#include <algorithm>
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

void (*RetopoTool::OpenGizmo)(RetopoTool &, const char *) = OpenReference;
void (*RetopoTool::SmoothStrokes)(DrawnLines &) = SmoothAllStrokes;
void (*RetopoTool::DeleteCurrentStroke)(DrawnLines &) = DeleteCurrent;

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
        Start.reserve(size_t(M.Faces.Count()) + 1);
        Corners.reserve(size_t(M.Faces.Count()) * 4);
        DynArray<unsigned int> L;
        for (int f = 0; f < M.Faces.Count(); f++) {
            Start.push_back(int(Corners.size()));
            M.LoopOf(unsigned(f), L);
            for (int k = 0; k + 1 < L.Count(); k++) {
                Corners.push_back(L[k]);
            }
        }
        Start.push_back(int(Corners.size()));
    }
};

// The edges of every loop under their smaller end, with the number of face sides on each: the
// counts EdgeFaces keeps, found without walking its long chains. Ends at or past Verts are
// left out.
struct EdgeSlots {
    std::vector<int> First;           // per vertex, its slots First[v] .. First[v + 1] - 1
    std::vector<unsigned int> Larger; // the edge's larger end
    std::vector<int> Sides;           // face sides on the edge
    std::vector<uint8_t> State;       // 0 not selected, 1 selected, 2 to be removed

    EdgeSlots(const FlatLoops &F, int NV) : First(size_t(NV) + 1, 0) {
        auto Each = [&](auto &&Body) {
            for (size_t f = 0; f + 1 < F.Start.size(); f++) {
                const int s = F.Start[f], e = F.Start[f + 1];
                for (int k = s; k < e; k++) {
                    const unsigned int a = F.Corners[size_t(k)], b = F.Corners[size_t(k + 1 < e ? k + 1 : s)];
                    if (int(a) < NV && int(b) < NV) {
                        Body(std::min(a, b), std::max(a, b));
                    }
                }
            }
        };
        Each([&](unsigned int a, unsigned int) { First[a + 1]++; });
        for (int v = 0; v < NV; v++) {
            First[size_t(v) + 1] += First[size_t(v)];
        }
        std::vector<int> Fill(First.begin(), First.end() - 1);
        Larger.resize(size_t(First[size_t(NV)]));
        Each([&](unsigned int a, unsigned int b) { Larger[size_t(Fill[a]++)] = b; });
        // Each vertex's list is short: the repeats are folded into one slot with their count.
        Sides.assign(Larger.size(), 0);
        int Out = 0;
        for (int v = 0; v < NV; v++) {
            const int s = First[size_t(v)], e = First[size_t(v) + 1];
            First[size_t(v)] = Out;
            const int Here = Out;
            for (int i = s; i < e; i++) {
                int j = Here;
                while (j < Out && Larger[size_t(j)] != Larger[size_t(i)]) {
                    j++;
                }
                if (j == Out) {
                    Larger[size_t(Out)] = Larger[size_t(i)];
                    Sides[size_t(Out++)] = 0;
                }
                Sides[size_t(j)]++;
            }
        }
        First[size_t(NV)] = Out;
        Larger.resize(size_t(Out));
        Sides.resize(size_t(Out));
        State.assign(size_t(Out), 0);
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
    ClusteredMesh &M = Mesh;
    const int NV = M.Verts.Count();
    // Each vertex is weighed once, when first asked: faces and edges share their corners.
    std::vector<int8_t> Weight(size_t(NV), -1);
    auto Hit = [&](unsigned int v) {
        if (int(v) >= NV) {
            return false;
        }
        int8_t &w = Weight[v];
        if (w < 0) {
            cVec3 s = M.Verts[int(v)];
            WorldToScreenSpaceZ(s);
            w = GeneralPen::GetSelWeightZ(s.x, s.y, s.z) > 0.0f ? 1 : 0;
        }
        return w > 0;
    };
    const bool Fresh = !Shift && !Ctrl;

    if (TweakVerts) {
        if (Fresh) {
            M.SelVerts.Clear();
            M.SelVertWeights.Clear();
        }
        UnlimitedBitset In, Drop;
        for (int i = 0; i < M.SelVerts.Count(); i++) {
            In.set(int(M.SelVerts[i]), true);
        }
        bool Dropped = false;
        for (int k = 0; k < NV; k++) {
            if (!M.VisibleVerts.get(k) || !Hit(unsigned(k))) {
                continue;
            }
            if (Ctrl) {
                Drop.set(k, true);
                Dropped = true;
            } else if (!In.get(k)) {
                In.set(k, true);
                M.SelVerts.Add(unsigned(k));
                M.SelVertWeights.Add(1.0f);
            }
        }
        if (Dropped) {
            int n = 0;
            for (int i = 0; i < M.SelVerts.Count(); i++) {
                if (!Drop.get(int(M.SelVerts[i]))) {
                    M.SelVerts[n] = M.SelVerts[i];
                    if (i < M.SelVertWeights.Count() && n < M.SelVertWeights.Count()) {
                        M.SelVertWeights[n] = M.SelVertWeights[i];
                    }
                    n++;
                }
            }
            M.SelVerts.Del(n, M.SelVerts.Count() - n);
            if (M.SelVertWeights.Count() > n) {
                M.SelVertWeights.Del(n, M.SelVertWeights.Count() - n);
            }
        }
    }
    if (!TweakFaces && !TweakEdges) {
        return;
    }

    const FlatLoops F(M);
    auto Considered = [&](int f) {
        const MeshFaceInfo &Info = M.Faces[f];
        return Info.visible != 0 && Info.layer == M.CurLayer && Info.uvSet == M.CurUVSet;
    };

    if (TweakFaces) {
        if (Fresh) {
            M.SelFaces.Clear();
        }
        UnlimitedBitset In, Drop;
        for (int i = 0; i < M.SelFaces.Count(); i++) {
            In.set(int(M.SelFaces[i]), true);
        }
        bool Dropped = false;
        for (int f = 0; f < M.Faces.Count(); f++) {
            if (!Considered(f)) {
                continue;
            }
            bool Any = false;
            for (int k = F.Start[size_t(f)]; k < F.Start[size_t(f) + 1] && !Any; k++) {
                Any = Hit(F.Corners[size_t(k)]);
            }
            if (!Any) {
                continue;
            }
            if (Ctrl) {
                Drop.set(f, true);
                Dropped = true;
            } else if (!In.get(f)) {
                In.set(f, true);
                M.SelFaces.Add(unsigned(f));
            }
        }
        if (Dropped) {
            int n = 0;
            for (int i = 0; i < M.SelFaces.Count(); i++) {
                if (!Drop.get(int(M.SelFaces[i]))) {
                    M.SelFaces[n++] = M.SelFaces[i];
                }
            }
            M.SelFaces.Del(n, M.SelFaces.Count() - n);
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
        bool Dropped = false;
        for (int f = 0; f < M.Faces.Count(); f++) {
            if (!Considered(f)) {
                continue;
            }
            const int s = F.Start[size_t(f)], e = F.Start[size_t(f) + 1];
            for (int k = s; k < e; k++) {
                const unsigned int a = F.Corners[size_t(k)], b = F.Corners[size_t(k + 1 < e ? k + 1 : s)];
                const int Slot = E.Find(std::min(a, b), std::max(a, b));
                // An inner edge is looked at from its smaller end's side only.
                if (Slot < 0 || (!(a < b) && E.Sides[size_t(Slot)] != 1) || (!Hit(a) && !Hit(b))) {
                    continue;
                }
                uint8_t &St = E.State[size_t(Slot)];
                if (Ctrl) {
                    if (St == 1) {
                        St = 2;
                        Dropped = true;
                    }
                } else if (St == 0) {
                    St = 1;
                    M.SelEdges.Add(EdgeKey(a, b));
                }
            }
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
