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
} // namespace

unsigned int UV_Undo::GetMagic() { return BinTag("CLMS"); }

void UV_Undo::Drop(bool SelectionOnly) {
    UV_map_Tool *Tool = uvtool();
    ClusteredMesh &Mesh = Tool->Mesh;
    MemoryBinStream s;
    s.WriteDWORD(BinTag("CLMS"));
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
    Drop(false);
    UV_map_Tool *Tool = uvtool();
    if (Tool->Mesh.RestoreInfo(In)) {
        Tool->Lines.Restore(In);
    }
    Tool->NewPoly.Clear();
    Tool->Mesh.ValidateFreeObjects();
    Tool->Mesh.ValidateSel();
}

unsigned int RetopoTransformerUndo::GetMagic() { return BinTag("TRUN"); }

void RetopoTransformerUndo::Drop() {
    if (rtpHandler == nullptr) {
        return;
    }
    float State[GizmoFloats];
    rtpHandler->GetState(State);
    MemoryBinStream s;
    s.WriteDWORD(BinTag("TRUN"));
    s.Write(State, sizeof State);
    uvtool()->Mesh.StoreInfo(s);
    UndoMaster::SaveUndoInfo(s);
}

// While the gizmo is shown it alone places the mesh, so only its state comes back.
void RetopoTransformerUndo::Undo(BinStream &In) {
    Drop();
    float State[GizmoFloats];
    if (In.Read(State, sizeof State) != sizeof State) {
        comms::CoreError("Placement undo: the stored step is cut short; the gizmo and mesh are kept as they were");
        return;
    }
    if (rtpHandler != nullptr) {
        rtpHandler->SetState(State);
        return;
    }
    uvtool()->Mesh.RestoreInfo(In);
}

void RetopoUndo_InstallHooks() {
    UndoMaster::InstallKind(7, MakeKind<UV_Undo>);
    UndoMaster::InstallKind(20, MakeKind<RetopoTransformerUndo>);
}
