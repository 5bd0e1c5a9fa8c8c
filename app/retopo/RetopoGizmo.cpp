// The reference-mesh placement gizmo of the UV and retopology tools, and its panel record.
#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/MethodMembers.h"
#include "app/reflection/WBaseCallback.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/retopo/CubPrimClose.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/retopo/UVUndo.h"
#include "app/tools/ToolServices.h"
#include "app/ui/AskAboutUVset.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cMath.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <algorithm>
#include <cstring>
#include <string>

using comms::cMat4;
using comms::cVec3;
using comms::cVec4;

// ---- the panel record

namespace {

// Runs one shared gizmo, held in rtpHandler, in two modes: placing a reference mesh read from a
// file, or moving the tool's own vertices in place. CreateMRS picks the mode and opens the panel.
// ProcessMRS then carries gizmo changes over to the vertices, while RenderMRS draws the reference
// mesh and leaves its placement in RefMatrix for ApplyMRS to merge with. ClearMRS only resets the
// tool's state; the gizmo and its panel go later, when the panel's draw callback finds RefOpen()
// false.
struct Reg {
    CubPrimClose *P;
    unsigned M = 0;
    void F(float &v, const char *Name) { recordmembers::Member<_float>(P, v, Name, nullptr, M); }
    void D(const char *Code) {
        BaseClass::NoSaveMode = true;
        BaseClass::StaticMode = true;
        reg_auto(P, GDLM, Code, nullptr, M);
    }
    void C(void (CubPrimClose::*Method)(), const char *Name) {
        P->RegisterOneMember(_get_method<CubPrimClose>(P, Method), P, Name, nullptr, P->GetClassName(), false, M);
    }
};

} // namespace

void CubPrimClose::RegisterMembers() {
    // A second call for the same object must not add the entries again.
    if (recordmembers::Registered(this)) {
        return;
    }
    Reg r{this};
    recordmembers::Member<_bool>(this, Placer.MoveOnly, "MoveOnlyGizmo");
    r.D("4"), r.D("Pos"), r.F(Placer.Center.x, "%$px"), r.F(Placer.Center.y, "%$py"), r.F(Placer.Center.z, "%$pz");
    r.D("2"), r.C(&CubPrimClose::Scale, "Scale"), r.C(&CubPrimClose::ScaleX, "ScaleX");
    r.D("2"), r.C(&CubPrimClose::ScaleY, "ScaleY"), r.C(&CubPrimClose::ScaleZ, "ScaleZ");
    r.D("D"), r.D("2"), r.C(&CubPrimClose::Rotate, "Rotate"), r.C(&CubPrimClose::RotateX, "RotateX");
    r.D("2"), r.C(&CubPrimClose::RotateY, "RotateY"), r.C(&CubPrimClose::RotateZ, "RotateZ");
    r.D("D");
    // Reg passes M along with each entry, so this value reaches only the entries registered below
    // it.
    r.M = 8;
    r.C(&CubPrimClose::ResetAxis, "ResetAxis"), r.D("D"), r.C(&CubPrimClose::CloseDialog, "CloseDialog");
}

// Deletes neither the gizmo nor the panel, since this runs as a method of the gizmo itself;
// FreeHandlerParams does that from the panel's draw callback.
void CubPrimClose::CloseDialog() { uvtool()->ClearMRS(); }

// Layout of the 28 floats: 0 to 8 the three axes, 9 to 11 the centre, 12 to 27 the placement
// matrix. SetState reads the same layout, so the two must change together.
void CubPrimClose::GetState(float Out[28]) {
    for (int a = 0; a < 3; a++) {
        Out[3 * a] = Placer.Axis[a].x, Out[3 * a + 1] = Placer.Axis[a].y, Out[3 * a + 2] = Placer.Axis[a].z;
    }
    Out[9] = Placer.Center.x, Out[10] = Placer.Center.y, Out[11] = Placer.Center.z;
    std::memcpy(Out + 12, &PlacementMatrix(), 16 * sizeof(float));
}

void CubPrimClose::SetState(const float In[28]) {
    cVec3 Axis[3];
    for (int a = 0; a < 3; a++) {
        Axis[a] = cVec3(In[3 * a], In[3 * a + 1], In[3 * a + 2]);
    }
    // The sizes are not part of the saved state, so the gizmo's current ones are passed back in.
    Placer.SetParams(cVec3(In[9], In[10], In[11]), Axis[0], Axis[1], Axis[2], Placer.Size[0], Placer.Size[1],
                     Placer.Size[2]);
    // LastState must follow the restored position, or the next frame step would see the jump as a
    // drag.
    Placer.CreateCPState(Placer.LastState);
    std::memcpy(&PlacementMatrix(), In + 12, 16 * sizeof(float));
}

void CubPrimClose::SetPivot(const cVec3 &Centre) {
    Placer.SetParams(Centre, Placer.Axis[0], Placer.Axis[1], Placer.Axis[2], Placer.Size[0], Placer.Size[1],
                     Placer.Size[2]);
    // The next frame step compares with this state, so the jump is not taken as a drag.
    Placer.CreateCPState(Placer.LastState);
}

// Null when there is no handler and also when rtpHandler holds an object of another class, so
// callers have to test the result.
CubPrimClose *PlacementGizmo() { return dynamic_cast<CubPrimClose *>(rtpHandler); }

void FreeHandlerParams2() {
    if (uvtool()->RefOpen()) {
        return;
    }
    delete PlacementGizmo();
    rtpHandler = nullptr;
}

// Runs from the panel's draw callback, where CurrentWidget is expected to be that panel. The
// RefOpen() test is repeated here because FreeHandlerParams2 returning early must also keep the
// widget alive.
void FreeHandlerParams() {
    if (uvtool()->RefOpen()) {
        return;
    }
    FreeHandlerParams2();
    if (BaseWidget::CurrentWidget != nullptr) {
        BaseWidget::CurrentWidget->Destroy();
    }
}

// ---- the tool's side

namespace {

// The visible vertices the gizmo works on, each once: those of the selected edges, else of
// the selected faces, else the selected vertices, else every visible vertex.
void GizmoTargets(ClusteredMesh &M, DynArray<unsigned int> &Out) {
    Out.Clear();
    UnlimitedBitset Seen;
    // Drops numbers past the vertex list, hidden vertices and repeats. A vertex shared by two
    // selected edges has to appear once, because ProcessMRS transforms each entry and would move
    // it twice.
    auto Take = [&](unsigned int v) {
        if (int(v) < M.Verts.Count() && M.VisibleVerts.get(int(v)) && !Seen.get(int(v))) {
            Seen.set(int(v), true);
            Out.Add(v);
        }
    };
    // The first selection that is not empty decides alone. If the selected edges have only hidden
    // vertices, the result is empty; faces and vertices are not tried.
    if (M.SelEdges.Count() > 0) {
        for (int i = 0; i < M.SelEdges.Count(); i++) {
            Take(M.SelEdges[i].V1), Take(M.SelEdges[i].V2);
        }
    } else if (M.SelFaces.Count() > 0) {
        DynArray<unsigned int> Corners;
        for (int i = 0; i < M.SelFaces.Count(); i++) {
            M.ToDA(M.SelFaces[i], Corners);
            for (int k = 0; k < Corners.Count(); k++) {
                Take(Corners[k]);
            }
        }
    } else if (M.SelVerts.Count() > 0) {
        for (int i = 0; i < M.SelVerts.Count(); i++) {
            Take(M.SelVerts[i]);
        }
    } else {
        for (int v = 0; v < M.Verts.Count(); v++) {
            Take(unsigned(v));
        }
    }
}

void FreeHandlerParamsCb() { FreeHandlerParams(); }

// The gizmo made on first use, its panel limited to the placement controls.
CubPrimClose &EnsureGizmo() {
    CubPrimClose *g = PlacementGizmo();
    if (g == nullptr) {
        g = new CubPrimClose;
        g->ReferenceGizmo = true;
        g->Placer.KeepOrientation = true;
        rtpHandler = g;
    }
    return *g;
}

// The matrix starts from identity each time the panel opens. For in-place work PrevGizmoMatrix is
// identity too, so the first ProcessMRS finds no difference and moves nothing.
void OpenPanel(CubPrimClose &g) {
    g.PlacementMatrix() = cMat4::Identity;
    BaseWidget *Panel = cTool_Services::AddToolClassPanel(" ", &g);
    if (Panel != nullptr) {
        Panel->AddCallback(WM_Draw, new wpcallback<BaseWidget>(Panel, &FreeHandlerParamsCb), false);
    }
}

void WidenBox(cVec3 &Lo, cVec3 &Hi, const cVec3 &p) {
    Lo = cVec3(std::min(Lo.x, p.x), std::min(Lo.y, p.y), std::min(Lo.z, p.z));
    Hi = cVec3(std::max(Hi.x, p.x), std::max(Hi.y, p.y), std::max(Hi.z, p.z));
}

bool ContainsOrigin(const cVec3 &Lo, const cVec3 &Hi) {
    return Lo.x <= 0 && Lo.y <= 0 && Lo.z <= 0 && Hi.x >= 0 && Hi.y >= 0 && Hi.z >= 0;
}

} // namespace

// A null or empty name starts the in-place mode; any other name is loaded as the reference mesh.
// Returns 0 only when that file cannot be loaded, and then the previous reference mesh is left as
// it was.
int UV_map_Tool::CreateMRS(const char *FileName) {
    if (FileName == nullptr || FileName[0] == 0) {
        Mesh.UpdatePosVisibility();
        TransformInPlace = true;
        DynArray<unsigned int> Targets;
        GizmoTargets(Mesh, Targets);
        CubPrimClose &g = EnsureGizmo();
        if (Targets.Count() > 0) {
            // The box starts inside out, so the first point sets both corners.
            cVec3 Lo(comms::cMath::Infinity, comms::cMath::Infinity, comms::cMath::Infinity), Hi = -Lo;
            for (int i = 0; i < Targets.Count(); i++) {
                WidenBox(Lo, Hi, Mesh.Verts[int(Targets[i])]);
            }
            // The pivot is the middle of the box, not the average of the points: corners (0,0,0)
            // and (4,2,0) give (2,1,0).
            g.SetPivot((Lo + Hi) * 0.5f);
        }
        PrevGizmoMatrix = cMat4::Identity;
        OpenPanel(g);
        return 1;
    }
    comms::cMeshConatainer *Loaded = comms::cMeshIO::LoadMesh(FileName);
    if (Loaded == nullptr) {
        return 0;
    }
    FreeHandlerParams2();
    cVec3 Lo(comms::cMath::Infinity, comms::cMath::Infinity, comms::cMath::Infinity), Hi = -Lo;
    for (int i = 0; i < Loaded->Positions.Count(); i++) {
        cVec3 &p = Loaded->Positions[i];
        // Turns file coordinates into scene coordinates, in the loaded container itself, so it has
        // to come before the render mesh is built from it. With offset 1 and scale 2, a coordinate
        // of 4 becomes 6.
        p = (p - PMS.ExportOffset) * PMS.ModelScale;
        WidenBox(Lo, Hi, p);
    }
    delete RefMesh;
    delete RefRenderMesh;
    RefMesh = nullptr;
    RefRenderMesh = CreateStaticFromRawMesh2(Loaded);
    if (RefRenderMesh != nullptr) {
        // From here RefMesh owns the container and ClearMRS deletes it; without a render mesh it
        // is deleted below instead.
        RefMesh = Loaded;
        CubPrimClose &g = EnsureGizmo();
        // A mesh whose box spans the origin leaves the pivot where it is. A box from 2 to 6 on
        // each axis moves it to 4.
        if (Loaded->Positions.Count() > 0 && !ContainsOrigin(Lo, Hi)) {
            g.SetPivot((Lo + Hi) * 0.5f);
        }
        OpenPanel(g);
    } else {
        delete Loaded;
    }
    // ApplyMRS merges from the file by this name, not from RefMesh.
    RefFileName.Assign(FileName);
    return 1;
}

void UV_map_Tool::ProcessMRS() {
    CubPrimClose *g = PlacementGizmo();
    if (TransformInPlace && g != nullptr) {
        const cMat4 &M = g->PlacementMatrix();
        cMat4 Pinv, Minv;
        // A gizmo scaled to nothing has no inverse: nothing moves until it has one again.
        if (!cMat4::Equals(M, PrevGizmoMatrix, comms::cMath::MatrixEpsilon) &&
            cMat4::Invert(PrevGizmoMatrix, &Pinv) && cMat4::Invert(M, &Minv)) {
            // The vertices already carry PrevGizmoMatrix, so only the difference is applied: if
            // the gizmo stood 3 along x and now stands at 5, D moves them by 2.
            const cMat4 D = Pinv * M;
            DynArray<unsigned int> Targets;
            GizmoTargets(Mesh, Targets);
            for (int i = 0; i < Targets.Count(); i++) {
                cVec3 &p = Mesh.Verts[int(Targets[i])];
                p = cVec3::TransformCoordinate(p, D);
            }
            // Updated only when the vertices were moved, so a change skipped for lack of an
            // inverse is caught up later in one step.
            PrevGizmoMatrix = M;
            Mesh.CalcFacesNormals();
            Mesh.MeshChanged = true;
        }
    }
    if (g != nullptr) {
        // The static remembers the capture state between calls, so one undo step is dropped where
        // a drag begins and not on each call while it lasts.
        static bool WasCaptured = g->Placer.Captured();
        const bool Now = g->Placer.Captured();
        if (Now && !WasCaptured) {
            RetopoTransformerUndo::Drop();
        }
        WasCaptured = Now;
    }
}

void UV_map_Tool::RenderMRS() {
    if (!RefOpen()) {
        return;
    }
    CubPrimClose *g = PlacementGizmo();
    if (RefRenderMesh != nullptr) {
        const int Shader = RefRenderMesh->getShader();
        IRS->SetShader(Shader);
        SetShaderDefaults(Shader, 1.0f);
        // ApplyMRS merges with this stored matrix, so the mesh lands where it was last drawn.
        // Without a gizmo the placement is built from the scale, angles and position fields.
        RefMatrix = g != nullptr ? g->PlacementMatrix()
                                 : cMat4::Scaling(RefScale) * RefAngles.ToMat4() * cMat4::Translation(RefPosition);
        comms::cRender::SetWorldMatrix(RefMatrix);
        const int Color = IRS->GetShaderVarID(Shader, "Color");
        comms::cRender::PushDepthState();
        // The hidden parts first, as a faint dark ghost.
        comms::cRender::SetDepthState(comms::cRender::GetDepthStateID(false, false, comms::cDepthFunc::Always));
        if (Color >= 0) {
            IRS->SetShaderVar(Shader, Color, cVec4(0, 0, 0, 0.2f));
        }
        RefRenderMesh->render();
        // The second pass draws the parts that pass the depth test over the ghost, nearly opaque.
        comms::cRender::SetDepthState(comms::cRender::GetDepthStateID(true, true, comms::cDepthFunc::LessEqual));
        if (Color >= 0) {
            IRS->SetShaderVar(Shader, Color, cVec4(1, 1, 1, 0.8f));
        }
        RefRenderMesh->render();
        comms::cRender::PopDepthState();
        // The gizmo is rendered next and must not inherit the mesh's placement.
        comms::cRender::SetWorldMatrix(cMat4::Identity);
    }
    if (g != nullptr) {
        g->Placer.Render();
    }
}

void UV_map_Tool::ApplyMRS() {
    // ProcessMRS has already moved the vertices, so applying only ends the mode and refreshes the
    // normals.
    if (TransformInPlace) {
        ClearMRS();
        Mesh.CalcFacesNormals();
        return;
    }
    if (RefFileName.cpchar()[0] == 0) {
        return;
    }
    const int Answer = UvSetHooks::ShowModalMessageBox(TextManager::GetText("SVAP_VERTICES_QUESTION"), " ",
                                                       StdButtons::YesNo(), 0, nullptr, nullptr, nullptr, 0);
    const std::string File = RefFileName.cpchar();
    const cMat4 Placement = RefMatrix;
    // Any answer other than 1 still merges the mesh, just with the last argument false.
    Mesh.MergeMeshIntoScene(File.c_str(), &Placement, Answer == 1);
    ClearMRS();
    ExpandClusters();
    Mesh.MeshChanged = true;
}

// Ends both modes and may be called when nothing is open, as deleting null does nothing.
// RefFileName and the gizmo are left alone.
void UV_map_Tool::ClearMRS() {
    delete RefMesh;
    delete RefRenderMesh;
    RefMesh = nullptr;
    RefRenderMesh = nullptr;
    TransformInPlace = false;
}

bool UV_map_Tool::OverMRSHandler() {
    CubPrimClose *g = PlacementGizmo();
    return RefOpen() && g != nullptr && g->Placer.CheckHighlight();
}

// Returns true whenever the placement is open and has a gizmo, wherever the cursor is; the
// highlight test is in OverMRSHandler.
bool UV_map_Tool::ProcessMRSLMB() {
    CubPrimClose *g = PlacementGizmo();
    if (!RefOpen() || g == nullptr) {
        return false;
    }
    g->Placer.OnLMB();
    return true;
}
