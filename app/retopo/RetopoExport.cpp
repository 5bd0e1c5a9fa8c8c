// The retopology tool's mesh files: import into the placement gizmo, export of the whole mesh
// or the selected faces through every writing codec, the clone of the selection through a
// temporary file, and the menu entries that reach them.
#include "app/retopo/RetopoTool.h"

#include "app/files/AppExchange.h"
#include "app/files/FileCommands.h"
#include "app/render/PlatformShims.h"
#include "app/retopo/UVUndo.h"
#include "app/shell/MenuServices.h"
#include "app/tools/ToolServices.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <string>

namespace {

constexpr int PlacementHintMs = 4000;

// The mesh-file dialog starting in ObjDir, filled from the folder remembered under Key; the
// chosen path, empty when cancelled.
std::string AskMeshFile(bool Save, const char *Key) {
    SaveFileDialog Saving;
    OpenFileDialog Opening;
    BasicFileDialog &Dialog = Save ? static_cast<BasicFileDialog &>(Saving) : Opening;
    AddMeshCodecFilters(Dialog, Save);
    Dialog.SetDefaultExtension("obj");
    ButtonManagerHooks::RememFolderState(Key, ObjDir);
    if (!ButtonManagerHooks::ShowFileDialog(Dialog, ObjDir)) {
        return std::string();
    }
    ButtonManagerHooks::MemFolderState(Key, ObjDir);
    return Dialog.GetFilePath() != nullptr ? Dialog.GetFilePath() : "";
}

void Export(RetopoTool &T, bool Selected) {
    const std::string Path = AskMeshFile(true, "SAVEOBJ");
    if (Path.empty()) {
        return;
    }
    comms::cMeshConatainer Out;
    if (Selected) {
        T.Mesh.SelToMesh(&Out, T.RetopoExtrusion, Path.c_str());
    } else {
        T.Mesh.ToMesh(&Out, T.RetopoExtrusion, Path.c_str());
    }
    comms::cMeshIO::SaveMesh(Out, Path.c_str());
}

void PlaceFile(RetopoTool &T, const char *Path) {
    UV_Undo::Drop(false);
    RetopoTool::OpenGizmo(T, Path);
    cTool_Services::ShowFloatingWarning(TextManager::GetText("MERGEOBJ_KEY_HINT"), PlacementHintMs);
}

RetopoTool *Instance() { return static_cast<RetopoTool *>(UV_map_Tool::RetopoInstance); }

} // namespace

void RetopoTool::ImportRawMesh() {
    BasicTool::ActivateTool("RetopoTool");
    const std::string Path = AskMeshFile(false, "OPENOBJ");
    if (!Path.empty()) {
        PlaceFile(*this, Path.c_str());
    }
}

void RetopoTool::ExportRawMesh() { Export(*this, false); }

void RetopoTool::ExportSelected() { Export(*this, true); }

void RetopoTool::sfClone() {
    const std::string Path = GetSafeFolder("Temp/temp_clone.obj");
    comms::cMeshConatainer Out;
    Mesh.SelToMesh(&Out, 0, Path.c_str());
    // A failed write leaves whatever an earlier clone wrote there: cloning that would be wrong.
    if (!comms::cMeshIO::SaveMesh(Out, Path.c_str())) {
        comms::CoreWarning("Clone: the selected faces could not be written to \"%s\"; nothing is cloned",
                             Path.c_str());
        return;
    }
    OpenGizmo(*this, Path.c_str());
}

void ImportRetopoMesh(const char *Path) {
    RetopoTool *T = Instance();
    if (T == nullptr || Path == nullptr) {
        comms::CoreWarning("\"%s\" was not placed: the retopology tool is not installed", Path != nullptr ? Path : "");
        return;
    }
    PlaceFile(*T, Path);
}

// The exchange's outbound retopology export: the tool's mesh as its own export writes it, the
// file name as the object's name.
bool SaveForExchange(const char *Path) {
    RetopoTool *T = Instance();
    if (T == nullptr || Path == nullptr) {
        comms::CoreWarning("The retopology mesh was not exported: the retopology tool is not installed");
        return false;
    }
    comms::cMeshConatainer Out;
    T->Mesh.ToMesh(&Out, T->RetopoExtrusion, Path);
    return comms::cMeshIO::SaveMesh(Out, Path);
}

void RetopoCommands_InstallHooks() {
    AppExchange_Services::SaveRetopoMesh = SaveForExchange;
    cMenu_Services::Commands[int(MenuCommand::ImportRawMesh)] = [](intptr_t, intptr_t) {
        RetopoTool *T = Instance();
        if (T != nullptr) {
            T->ImportRawMesh();
        }
        return T != nullptr;
    };
    cMenu_Services::Commands[int(MenuCommand::ExportRawMesh)] = [](intptr_t, intptr_t) {
        RetopoTool *T = Instance();
        if (T != nullptr) {
            T->ExportRawMesh();
        }
        return T != nullptr;
    };
}
