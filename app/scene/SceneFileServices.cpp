/*
 * Supplies the default behaviour behind the calls that scene saving makes to its surroundings, and
 * the state and messages that go with scene files. The table entries start on small functions that
 * do nothing or answer with a neutral value, so a save runs through even when no tool is attached.
 * SceneFile_InstallHooks connects the crash backup and the clearing of the remembered names to the
 * paint mesh and core hooks; until it runs, those hooks do not reach this code.
 */
#include "app/core/BinStream.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"

#include <new>
#include <string>

namespace {
// Links the two symmetry defaults: what TakeSymmetry stores, KeepSymmetry hands back, until
// ResetAll clears it.
PenSymmetry s_Symmetry;

int NoTools() { return 0; }
int OneChunk(int) { return 1; }
void NoChunk(int, int) {}
// Zero makes WriteTools skip the chunk, so raising ToolCount alone to 2 still writes no tool
// chunks.
unsigned int NoMagic(int) { return 0; }
bool NotBig(int) { return false; }
void NoData(int, BinStream &) {}
void Nothing() {}
void KeepSymmetry(PenSymmetry &Out) { Out = s_Symmetry; }
void TakeSymmetry(const PenSymmetry &In) { s_Symmetry = In; }
void NoPath(const char *) {}
void NoMesh(PolyMesh *) {}
// True as soon as one render target has a paint store. The null test stands in the loop condition,
// so a null mesh gives false before Count is reached.
bool AnyStore(PolyMesh *Mesh) {
    for (int i = 0; Mesh != nullptr && i < Mesh->RenderTargets.Count(); i++) {
        if (Mesh->RenderTargets[i] != nullptr && Mesh->RenderTargets[i]->PaintStore != nullptr) {
            return true;
        }
    }
    return false;
}
} // namespace

// Expanded both for the entries and in ResetAll, so a row added here is also reset.
#define PELM_SCENEFILE_ENTRIES(X, T)            \
    X(T, ToolCount, NoTools, Hook)              \
    X(T, GetNumSaveChunks, OneChunk, Hook)      \
    X(T, SetSaveChunk, NoChunk, Hook)           \
    X(T, GetSaveMagic, NoMagic, Hook)           \
    X(T, HasBigSaveDataSize, NotBig, Hook)      \
    X(T, SaveData, NoData, Hook)                \
    X(T, LoadData, NoData, Hook)                \
    X(T, ApplyChangesBeforeSave, Nothing, Hook) \
    X(T, GetSymmetry, KeepSymmetry, Seam)       \
    X(T, SetSymmetry, TakeSymmetry, Seam)       \
    X(T, AddFileToRecent, NoPath, Hook)         \
    X(T, PostponeAutosave, Nothing, Hook)       \
    X(T, FixLayers, NoMesh, Hook)               \
    X(T, SetNeedRecreate, Nothing, Hook)        \
    X(T, DetectDP, AnyStore, Seam)
PELM_HOOK_ENTRIES(SceneFile_Services, PELM_SCENEFILE_ENTRIES)

void SceneFile_Services::ResetAll() {
    PELM_HOOK_RESET(SceneFile_Services, PELM_SCENEFILE_ENTRIES)
    // The default symmetry store forgets what it kept.
    s_Symmetry = PenSymmetry();
}

comms::cStr LastSavedPMBFile;
comms::cStr LastMeshName;
int NumMeshLoads = 0;
int LastMeshLoadTime = 0;

// Does nothing for an unchanged scene; otherwise it takes the ordinary SaveMesh route.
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

// With the path a.pmb, "Cannot read %s" becomes "Cannot read a.pmb", while a text without the mark
// gets the quoted path at its end. A null path counts as empty, and a null or empty reason adds no
// second line.
void TellFileNotRead(const char *TextKey, const char *Path, const char *Reason) {
    std::string Text;
    try {
        // The text comes from a language file, so it is never a printf format.
        Text = comms::cCoreHooks::GetText(TextKey);
        const size_t At = Text.find("%s");
        if (At != std::string::npos) {
            Text.replace(At, 2, Path != nullptr ? Path : "");
        } else {
            Text = Text + " \"" + (Path != nullptr ? Path : "") + "\"";
        }
        if (Reason != nullptr && Reason[0] != 0) {
            Text = Text + "\n" + Reason;
        }
    } catch (const std::bad_alloc &) {
        // A half-built text is dropped; the empty string then makes the box show the unfilled
        // language text, which needs no string built here.
        Text.clear();
    }
    comms::cCoreHooks::ShowMessageBox(Text.empty() ? comms::cCoreHooks::GetText(TextKey) : Text.c_str(),
                                      comms::cCoreHooks::GetText("Warning"), comms::cMessageBox_Ok);
}
