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

#include <cmath>
#include <vector>

using comms::cVec3;
using meshwalk::EdgeKey;

namespace {

void NoGizmo(RetopoTool &, const char *) {}
void NoStrokeOp(DrawnLines &) {}

void TidyUp(RetopoTool &T) {
    T.Mesh.Cleanup(false);
    T.ExpandClusters();
    T.Mesh.CleanupSel();
}

// The number of faces listed under the edge.
int FacesOn(ClusteredMesh &M, DWORDS2 Edge) {
    int n = 0;
    meshwalk::ForEach(M.EdgeFaces, Edge, [&](unsigned int) { n++; });
    return n;
}

// The faces across the edges of every face whose visibility is From and whose neighbour's is
// not, collected first and then given the neighbour's opposite: one ring per call.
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

void (*RetopoTool::OpenGizmo)(RetopoTool &, const char *) = NoGizmo;
void (*RetopoTool::SmoothStrokes)(DrawnLines &) = NoStrokeOp;
void (*RetopoTool::DeleteCurrentStroke)(DrawnLines &) = NoStrokeOp;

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
    // The record is made at start-up; a box asked for before that still has its angle.
    ParamRecords_Init();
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
    M.MeshChanged = true;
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

void RetopoTool::OnRectSelectionEnd(Rct Rect) {
    if (RefContainer != nullptr || RefInPlace || rtpHandler != nullptr) {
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
    std::vector<float> Weight(size_t(NV), -1.0f);
    auto Hit = [&](unsigned int v) {
        if (int(v) >= NV) {
            return false;
        }
        float &w = Weight[v];
        if (w < 0.0f) {
            cVec3 s = M.Verts[int(v)];
            WorldToScreenSpaceZ(s);
            const float g = GeneralPen::GetSelWeightZ(s.x, s.y, s.z);
            w = g > 0.0f ? 1.0f : 0.0f;
        }
        return w > 0.0f;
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

    auto Considered = [&](int f) {
        const MeshFaceInfo &F = M.Faces[f];
        return F.visible != 0 && F.layer == M.CurLayer && F.uvSet == M.CurUVSet;
    };
    DynArray<unsigned int> L;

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
            M.LoopOf(unsigned(f), L);
            bool Any = false;
            for (int k = 0; k + 1 < L.Count() && !Any; k++) {
                Any = Hit(L[k]);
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
        uni_hash<int, DWORDS2, 3517, 512> In;
        In.hash_size = M.SelEdges.Count() + NV + 10;
        for (int i = 0; i < M.SelEdges.Count(); i++) {
            In.add_once(M.SelEdges[i], 0);
        }
        bool Dropped = false;
        for (int f = 0; f < M.Faces.Count(); f++) {
            if (!Considered(f)) {
                continue;
            }
            M.LoopOf(unsigned(f), L);
            for (int k = 1; k < L.Count(); k++) {
                const unsigned int a = L[k - 1], b = L[k];
                const DWORDS2 e = EdgeKey(a, b);
                // An inner edge is looked at from its smaller end's side only.
                if (!(a < b) && FacesOn(M, e) != 1) {
                    continue;
                }
                if (!Hit(a) && !Hit(b)) {
                    continue;
                }
                int *Mark = In.get(e);
                if (Ctrl) {
                    if (Mark != nullptr && *Mark == 0) {
                        *Mark = 1;
                        Dropped = true;
                    }
                } else if (Mark == nullptr) {
                    In.add(e, 0);
                    M.SelEdges.Add(e);
                }
            }
        }
        if (Dropped) {
            int n = 0;
            for (int i = 0; i < M.SelEdges.Count(); i++) {
                const int *Mark = In.get(M.SelEdges[i]);
                if (Mark == nullptr || *Mark == 0) {
                    M.SelEdges[n++] = M.SelEdges[i];
                }
            }
            M.SelEdges.Del(n, M.SelEdges.Count() - n);
        }
    }
    M.MeshChanged = true;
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
