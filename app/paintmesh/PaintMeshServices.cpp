#include "app/paintmesh/PaintMeshServices.h"

#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/MeshInCell.h"
#include "app/paintmesh/PolyMesh.h"

#include "comms/core/cIO.h"

namespace {
void Nothing() {}
void NothingForInt(int) {}
void NothingForText(const char *) {}
bool No() { return false; }
bool AllChannels(int) { return true; }

// Every cell mesh waits for a rebuild, which CreateMeshes does at once.
bool RebuildMeshes(PolyMesh *Mesh) {
    hash_context c;
    while (MeshInCell **m = Mesh->CellMeshes.next(c)) {
        (*m)->Refined = false;
    }
    Mesh->CreateMeshes();
    return true;
}
void NoPattern(TexturePattern *) {}
void DeleteStore(ModelPointsScope *Store) { delete Store; }
int BTByT() { return 0; }
int NoTarget() { return -1; }
void NoMaterial(OneMaterial *) {}
void NoObject(OneSubObject *) {}
bool Yes() { return true; }
const DynArray<int, 15> &NoNearFaces() {
    static const DynArray<int, 15> Empty;
    return Empty;
}
void NoProgress(int, const char *) {}
comms::cStr InWriteFolder(const char *Relative) { return comms::cIO::EnsureAbsolutePath(Relative); }
void UnmovedView(float &ShiftU, float &ShiftV, float &ScaleUV) {
    ShiftU = ShiftV = 0.0f;
    ScaleUV = 1.0f;
}
comms::cVec2 NoUV(comms::cVec2, float, float, float) { return comms::cVec2(0.0f, 0.0f); }
void NoTextureSize(int &Width, int &Height) { Width = Height = 0; }
} // namespace

void (*cPaintMesh_Services::CopyFaceToFace_Clear)() = Nothing;
void (*cPaintMesh_Services::CloseSW_Globals)() = Nothing;
void (*cPaintMesh_Services::DestroyDeadWidgets)() = Nothing;
void (*cPaintMesh_Services::CleanupInterfacePools)() = Nothing;
bool (*cPaintMesh_Services::AltHeld)() = No;
bool (*cPaintMesh_Services::RebuildCellMeshes)(PolyMesh *) = RebuildMeshes;
void (*cPaintMesh_Services::FreeTexturePattern)(TexturePattern *) = NoPattern;
void (*cPaintMesh_Services::DestroyPaintStore)(ModelPointsScope *) = DeleteStore;
void (*cPaintMesh_Services::DeleteMaterialElm)(OneMaterial *) = NoMaterial;
void (*cPaintMesh_Services::DeleteObjectElm)(OneSubObject *) = NoObject;
comms::cStr (*cPaintMesh_Services::GetSafeUserFolder2)(const char *) = InWriteFolder;
void (*cPaintMesh_Services::ClearHideHistory)() = Nothing;
void (*cPaintMesh_Services::SetCurViewRT)(int) = NothingForInt;
void (*cPaintMesh_Services::ClearLastMeshName)() = Nothing;
void (*cPaintMesh_Services::ClearLastSavedPMBFile)() = Nothing;
void (*cPaintMesh_Services::RemoveAllUndoFromDisk)() = Nothing;
void (*cPaintMesh_Services::SaveUndoInfo)(BinStream &) = [](BinStream &) {};
void (*cPaintMesh_Services::KillRedo)() = Nothing;
bool (*cPaintMesh_Services::SomeChanged)() = [] { return false; };
void (*cPaintMesh_Services::TestSubW)() = Nothing;
void (*cPaintMesh_Services::ClearFillPreview)() = Nothing;
void (*cPaintMesh_Services::ClearPickAcceptor)() = Nothing;
void (*cPaintMesh_Services::ActivateTool)(const char *) = NothingForText;
void (*cPaintMesh_Services::ToolsOnClear)() = Nothing;
void (*cPaintMesh_Services::ClearSculptHash)() = Nothing;
void (*cPaintMesh_Services::ResetStrokeBackup)() = Nothing;
void (*cPaintMesh_Services::ClearLayersMenuFlag)() = Nothing;
bool (*cPaintMesh_Services::ChannelEnabled)(int) = AllChannels;
void (*cPaintMesh_Services::SelectCurrentLayer)(int) = NothingForInt;
int (*cPaintMesh_Services::TBNNormalisation)() = BTByT;
const DynArray<int, 15> &(*cPaintMesh_Services::NearFaces)() = NoNearFaces;
void (*cPaintMesh_Services::ShowProgress)(int, const char *) = NoProgress;
bool (*cPaintMesh_Services::UseMultiCore)() = Yes;
int (*cPaintMesh_Services::CurrentTextureTarget)() = NoTarget;
void (*cPaintMesh_Services::CloseThumbnails)() = Nothing;
void (*cPaintMesh_Services::RemoveAllConnectors)() = Nothing;
void (*cPaintMesh_Services::UVViewPanZoom)(float &, float &, float &) = UnmovedView;
comms::cVec2 (*cPaintMesh_Services::SToUVWith)(comms::cVec2, float, float, float) = NoUV;
void (*cPaintMesh_Services::WorkTextureSize)(int &, int &) = NoTextureSize;
float (*cPaintMesh_Services::SpecularDegree)() = [] { return 0.0f; };
void (*cPaintMesh_Services::OnChangeFreezeState)() = Nothing;

void cPaintMesh_Services::ResetAll() {
    CopyFaceToFace_Clear = Nothing;
    CloseSW_Globals = Nothing;
    DestroyDeadWidgets = Nothing;
    CleanupInterfacePools = Nothing;
    AltHeld = No;
    RebuildCellMeshes = RebuildMeshes;
    FreeTexturePattern = NoPattern;
    DestroyPaintStore = DeleteStore;
    DeleteMaterialElm = NoMaterial;
    DeleteObjectElm = NoObject;
    GetSafeUserFolder2 = InWriteFolder;
    ClearHideHistory = Nothing;
    SetCurViewRT = NothingForInt;
    ClearLastMeshName = Nothing;
    ClearLastSavedPMBFile = Nothing;
    RemoveAllUndoFromDisk = Nothing;
    SaveUndoInfo = [](BinStream &) {};
    KillRedo = Nothing;
    SomeChanged = [] { return false; };
    TestSubW = Nothing;
    ClearFillPreview = Nothing;
    ClearPickAcceptor = Nothing;
    ActivateTool = NothingForText;
    ToolsOnClear = Nothing;
    ClearSculptHash = Nothing;
    ResetStrokeBackup = Nothing;
    ClearLayersMenuFlag = Nothing;
    ChannelEnabled = AllChannels;
    SelectCurrentLayer = NothingForInt;
    TBNNormalisation = BTByT;
    NearFaces = NoNearFaces;
    ShowProgress = NoProgress;
    UseMultiCore = Yes;
    CurrentTextureTarget = NoTarget;
    CloseThumbnails = Nothing;
    RemoveAllConnectors = Nothing;
    UVViewPanZoom = UnmovedView;
    SToUVWith = NoUV;
    WorkTextureSize = NoTextureSize;
    SpecularDegree = [] { return 0.0f; };
    OnChangeFreezeState = Nothing;
}
