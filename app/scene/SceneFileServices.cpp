#include "app/core/BinStream.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"

namespace {
PenSymmetry s_Symmetry;

int NoTools() { return 0; }
int OneChunk(int) { return 1; }
void NoChunk(int, int) {}
unsigned int NoMagic(int) { return 0; }
bool NotBig(int) { return false; }
void NoData(int, BinStream &) {}
void Nothing() {}
void KeepSymmetry(PenSymmetry &Out) { Out = s_Symmetry; }
void TakeSymmetry(const PenSymmetry &In) { s_Symmetry = In; }
void NoPath(const char *) {}
void NoMesh(PolyMesh *) {}
bool AnyStore(PolyMesh *Mesh) {
    for (int i = 0; Mesh != nullptr && i < Mesh->RenderTargets.Count(); i++) {
        if (Mesh->RenderTargets[i] != nullptr && Mesh->RenderTargets[i]->PaintStore != nullptr) {
            return true;
        }
    }
    return false;
}
} // namespace

int (*SceneFile_Services::ToolCount)() = NoTools;
int (*SceneFile_Services::GetNumSaveChunks)(int) = OneChunk;
void (*SceneFile_Services::SetSaveChunk)(int, int) = NoChunk;
unsigned int (*SceneFile_Services::GetSaveMagic)(int) = NoMagic;
bool (*SceneFile_Services::HasBigSaveDataSize)(int) = NotBig;
void (*SceneFile_Services::SaveData)(int, BinStream &) = NoData;
void (*SceneFile_Services::LoadData)(int, BinStream &) = NoData;
void (*SceneFile_Services::ApplyChangesBeforeSave)() = Nothing;
void (*SceneFile_Services::GetSymmetry)(PenSymmetry &) = KeepSymmetry;
void (*SceneFile_Services::SetSymmetry)(const PenSymmetry &) = TakeSymmetry;
void (*SceneFile_Services::AddFileToRecent)(const char *) = NoPath;
void (*SceneFile_Services::PostponeAutosave)() = Nothing;
void (*SceneFile_Services::FixLayers)(PolyMesh *) = NoMesh;
void (*SceneFile_Services::SetNeedRecreate)() = Nothing;
bool (*SceneFile_Services::DetectDP)(PolyMesh *) = AnyStore;

void SceneFile_Services::ResetAll() {
    ToolCount = NoTools;
    GetNumSaveChunks = OneChunk;
    SetSaveChunk = NoChunk;
    GetSaveMagic = NoMagic;
    HasBigSaveDataSize = NotBig;
    SaveData = NoData;
    LoadData = NoData;
    ApplyChangesBeforeSave = Nothing;
    GetSymmetry = KeepSymmetry;
    SetSymmetry = TakeSymmetry;
    AddFileToRecent = NoPath;
    PostponeAutosave = Nothing;
    FixLayers = NoMesh;
    SetNeedRecreate = Nothing;
    DetectDP = AnyStore;
    s_Symmetry = PenSymmetry();
}

comms::cStr LastSavedPMBFile;
comms::cStr LastMeshName;
int NumMeshLoads = 0;
int LastMeshLoadTime = 0;

void SaveSceneOnCrash() {
    if (!UndoMaster::SomeChanged()) {
        return;
    }
    const comms::cStr Path = cPaintMesh_Services::GetSafeUserFolder2("UserData/AutoBackupOnCrash.pmb");
    comms::cIO::CreatePath(Path.ToCharPtr());
    if (!PMS.SaveMesh(Path.ToCharPtr())) {
        comms::CoreError("The scene could not be saved as \"%s\"", Path.ToCharPtr());
    }
}

void SceneFile_InstallHooks() {
    cPaintMesh_Services::ClearLastMeshName = [] { LastMeshName = ""; };
    cPaintMesh_Services::ClearLastSavedPMBFile = [] { LastSavedPMBFile = ""; };
    comms::cCoreHooks::SaveOnCrash = SaveSceneOnCrash;
}
