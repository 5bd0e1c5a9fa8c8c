// The UV and retopology rooms' undo records.
#include "app/retopo/UVUndo.h"

#include "app/core/BinStream.h"
#include "app/retopo/UV_map_Tool.h"
#include "comms/core/cCoreHooks.h"

RetopoGizmo *rtpHandler = nullptr;

namespace {
constexpr int GizmoFloats = 28;
static_assert(GizmoFloats * 4 == 112, "the stored gizmo state");

template <class T> BasicUndoMaker *MakeKind() { return new T; }

// After its magic each step names the tool whose mesh it holds: the user may switch between
// the UV and the retopology tool before undoing, and the step must go back where it came from.
constexpr unsigned int TagUVTool = BinTag("UVTL");
constexpr unsigned int TagRetopoTool = BinTag("RTTL");

void WriteOwner(BinStream &s, UV_map_Tool *Tool) {
    const unsigned int Tag = Tool == UV_map_Tool::RetopoInstance ? TagRetopoTool
                             : Tool == &UVMapTool()              ? TagUVTool
                                                                 : 0u;
    s.WriteDWORD(Tag);
}

// The tool the step names; uvtool() for a step of another tool.
UV_map_Tool *Owner(BinStream &In) {
    const unsigned int Tag = In.ReadDWORD();
    if (Tag == TagRetopoTool && UV_map_Tool::RetopoInstance != nullptr) {
        return UV_map_Tool::RetopoInstance;
    }
    return Tag == TagUVTool ? &UVMapTool() : uvtool();
}
} // namespace

unsigned int UV_Undo::GetMagic() { return BinTag("CLMS"); }

void UV_Undo::Drop(bool SelectionOnly) { Drop(uvtool(), SelectionOnly); }

void UV_Undo::Drop(UV_map_Tool *Tool, bool SelectionOnly) {
    ClusteredMesh &Mesh = Tool->Mesh;
    MemoryBinStream s;
    s.WriteDWORD(BinTag("CLMS"));
    WriteOwner(s, Tool);
    if (SelectionOnly) {
        Mesh.StoreSelInfo(s);
    } else {
        Mesh.StoreInfo(s);
    }
    Tool->Lines.Store(s);
    Mesh.Verts.CopyArrayTo(Mesh.UndoPos);
    UndoMaster::SaveUndoInfo(s);
    Mesh.ValidateFreeObjects();
}

void UV_Undo::Undo(BinStream &In) {
    UV_map_Tool *Tool = Owner(In);
    Drop(Tool, false);
    if (Tool->Mesh.RestoreInfo(In)) {
        Tool->Lines.Restore(In);
    }
    Tool->NewPoly.Clear();
    Tool->Mesh.ValidateFreeObjects();
    Tool->Mesh.ValidateSel();
}

unsigned int RetopoTransformerUndo::GetMagic() { return BinTag("TRUN"); }

void RetopoTransformerUndo::Drop() { Drop(uvtool()); }

void RetopoTransformerUndo::Drop(UV_map_Tool *Tool) {
    if (rtpHandler == nullptr) {
        return;
    }
    float State[GizmoFloats];
    rtpHandler->GetState(State);
    MemoryBinStream s;
    s.WriteDWORD(BinTag("TRUN"));
    WriteOwner(s, Tool);
    s.Write(State, sizeof State);
    Tool->Mesh.StoreInfo(s);
    UndoMaster::SaveUndoInfo(s);
}

// While the gizmo is shown it alone places the mesh, so only its state comes back.
void RetopoTransformerUndo::Undo(BinStream &In) {
    UV_map_Tool *Tool = Owner(In);
    Drop(Tool);
    float State[GizmoFloats];
    if (In.Read(State, sizeof State) != sizeof State) {
        comms::CoreError("Placement undo: the stored step is cut short; the gizmo and mesh are kept as they were");
        return;
    }
    if (rtpHandler != nullptr) {
        rtpHandler->SetState(State);
        return;
    }
    Tool->Mesh.RestoreInfo(In);
}

void RetopoUndo_InstallHooks() {
    UndoMaster::InstallKind(7, MakeKind<UV_Undo>);
    UndoMaster::InstallKind(20, MakeKind<RetopoTransformerUndo>);
}
