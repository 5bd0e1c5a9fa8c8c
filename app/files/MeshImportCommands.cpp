// The mesh import commands of the File menu and the subdivision dialog of the texture targets.
#include "app/files/AskAboutUV.h"
#include "app/files/FileCommands.h"

#include "app/MC/tools/QuadDrivers.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/tools/BasicTool.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace {

// Serves both to activate the tool and to recognise it by name, so the two uses must keep one
// spelling.
constexpr const char *VoxelToolName = "VOX_SCULPT_TOOL";

// The codecs' extensions as Prefix + extension, joined by Separator.
std::string CodecList(const char *Prefix, const char *Separator) {
    // Zeroed so that the result is a terminated string even if the hook writes nothing; the joined
    // list and its terminator have to fit into these 4096 bytes.
    char Buffer[4096] = {0};
    ButtonManagerHooks::AddCodecsStringImport(Buffer, sizeof Buffer, Prefix, Separator);
    return Buffer;
}

// The import dialog of a command; the chosen path, empty when cancelled.
std::string AskImportFile(int Kind, bool Merge) {
    std::string Description, Patterns;
    ImportFilter(Kind, Merge, Description, Patterns);
    OpenFileDialog Dialog;
    Dialog.AddFilter(Description.c_str(), Patterns.c_str());
    Dialog.SetDefaultExtension("obj");
    if (!RunFileDialog(Dialog, ImportObjDir, "OPENOBJ")) {
        return std::string();
    }
    // The null test comes first because building a std::string from a null pointer is undefined.
    return Dialog.GetFilePath() != nullptr ? Dialog.GetFilePath() : "";
}

bool IsSceneFile(const std::string &Path) {
    std::string Lower = Path;
    for (char &c : Lower) {
        // Without the cast a byte above 127, as in a UTF-8 path, could reach tolower as a negative
        // number, which is undefined.
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return Lower.find(".pmb") != std::string::npos;
}

// Reads Path into a temporary mesh through Route (or, for a scene file when allowed, the scene
// reader) and appends it to the scene; the scene's current layer stays.
void Merge(const std::string &Path, bool SceneFiles, const std::function<bool(PolyMesh &)> &Read) {
    // Saved before anything is read and put back last, after the temporary mesh is destroyed, so
    // no step in between can leave another layer current.
    const int Layer = PMS.CurrLayer;
    // The file goes into a mesh of its own, so a read that reports failure adds nothing to the
    // scene: CombineWith runs only after success.
    std::unique_ptr<PolyMesh> Temp(new PolyMesh);
    if (SceneFiles && IsSceneFile(Path)) {
        // The voxel scene survives the temporary mesh's clearing, and the file's voxel
        // objects get identifiers of their own.
        SkipVoxelClear = true;
        // Both flags cover the loading and the combining, and they are cleared after a failed load
        // too, since a flag left set would affect later work.
        SwizzleVobID = true;
        if (FileCommands_Services::LoadMesh(*Temp, Path.c_str())) {
            PMS.CombineWith(Temp.get());
        }
        SkipVoxelClear = false;
        SwizzleVobID = false;
    } else if (Read(*Temp)) {
        PMS.CombineWith(Temp.get());
    }
    Temp.reset();
    PMS.CurrLayer = Layer;
}

bool VoxelToolActive() {
    BasicTool *t = BasicTool::ActiveTool();
    return t != nullptr && t->Name.cpchar() != nullptr && std::string(t->Name.cpchar()) == VoxelToolName;
}

// Asks unless merging, shows the import dialog of Kind, then reads the file into the scene
// with Read(mesh, frame, path), or into a temporary mesh framed by the scene and appends it.
// Scene files are offered and read as scenes only where SceneFiles says so.
template <class Route> void ImportOrMerge(bool MergeIt, int Kind, bool SceneFiles, Route Read) {
    // A merge keeps the scene, so only a replacing import asks first; declining ends the command
    // before the file dialog opens.
    if (!MergeIt && !AskBeforeReplace()) {
        return;
    }
    const std::string Path = AskImportFile(Kind, MergeIt && SceneFiles);
    if (Path.empty()) {
        return;
    }
    if (MergeIt) {
        // A merge hands the scene to Read as the frame and a replacing import hands it null, which
        // is how a reader can tell the two apart.
        Merge(Path, SceneFiles, [&](PolyMesh &Temp) { return Read(Temp, &PMS, Path.c_str()); });
    } else {
        Read(PMS, nullptr, Path.c_str());
    }
}

void DoOpenDPObj(int MergeFlag) {
    FileCommandGuard Busy;
    ImportOrMerge(MergeFlag == 1, 0, true, FileCommands_Services::ImportDPMesh);
}

// Bit 0 of Mode merges and bit 1 asks for the Ptex read: 1 merges, 2 replaces the scene with a
// Ptex read, 3 merges one.
void DoOpenObj(int Mode) {
    FileCommandGuard Busy;
    // With the voxel tool active Mode is ignored, and the choice of a file is left to that tool.
    if (VoxelToolActive()) {
        m_VoxelSculptTool.SetCurrentMode(30, true);
        m_VoxelSculptTool.SEL_MESH();
        return;
    }
    const bool MergeIt = (Mode & 1) != 0, Ptex = (Mode & 2) != 0;
    // DoOpenDPObj takes a FileCommandGuard of its own while the one above is still alive, so the
    // guard must tolerate nesting.
    if (PenInterface::DetectDP() && MergeIt) {
        DoOpenDPObj(1);
        return;
    }
    ImportOrMerge(MergeIt, 0, true, [Ptex](PolyMesh &Mesh, PolyMesh *Frame, const char *Path) {
        return FileCommands_Services::ReadObj(Mesh, Path, Frame, Ptex);
    });
}

void DoOpenRefObj(int MergeFlag) {
    FileCommandGuard Busy;
    // With SceneFiles false the dialog does not offer .pmb, and such a path would go to
    // ImportRefMesh like any other file, even in a merge.
    ImportOrMerge(MergeFlag == 1, 1, false, FileCommands_Services::ImportRefMesh);
}

void DoOpenUV() {
    FileCommandGuard Busy;
    const std::string Path = AskImportFile(1, false);
    if (!Path.empty()) {
        PMS.ImportUVSet(Path.c_str());
    }
}

void DoApplyHPMesh() {
    FileCommandGuard Busy;
    // Without faces there is nothing to apply a file to, so the box only explains this and offers
    // Ok. The two texts are fetched and joined here because Ask takes a single one.
    if (PMS.Faces.Count() == 0) {
        std::string Text = TextManager::GetText("IMPORT_HUGE_MESH_DESC");
        Text += " ";
        Text += TextManager::GetText("UNABLE_IMPORT_HUGE_MESH");
        Text.insert(0, "#");
        FileCommands_Services::Ask(Text.c_str(), "IMPORT_HUGE_MESH", StdButtons::Ok(), 0, nullptr);
        return;
    }
    if (FileCommands_Services::Ask("IMPORT_HUGE_MESH_DESC", "IMPORT_HUGE_MESH", StdButtons::OkCancel(), 0, nullptr) !=
        1) {
        return;
    }
    const std::string Path = AskImportFile(1, false);
    if (!Path.empty()) {
        PMS.ApplyHPMesh(Path.c_str());
    }
}

// A row per texture target; the rows a dialog changed rebuild their faces.
void DoSetupSubpatches() {
    FileCommandGuard Busy;
    ClassArray<OnePatchInfo> Rows;
    {
        OnePatchInfo Sample;
        Sample.RegisterMembers();
        // The row class is registered through a sample that dies with this block, ahead of the
        // rows the dialog will show.
        reg_class(&Sample, nullptr);
    }
    for (int i = 0; i < PMS.RenderTargets.Count(); i++) {
        const MRenderTarget *t = PMS.RenderTargets[i];
        // A null target still gets a row, so that row j and target j stay paired when the answers
        // are read back.
        OnePatchInfo *Row = new OnePatchInfo;
        if (t != nullptr) {
            Row->UVSetName.Assign(t->Name.cpchar());
            Row->SubpatchLevel = t->SubPatchLevel;
            Row->ShowPolygonesAsIs = t->DrawMicrovertices;
            Row->DontUseNormalmapForRender = t->SkipNormalmap;
        }
        Rows.Add(Row);
    }
    if (FileCommands_Services::Ask("SUBPATCH_INFO", "AdjustSubpatching", StdButtons::OkCancel(), 0, &Rows) == 1) {
        for (int j = 0; j < PMS.RenderTargets.Count() && j < Rows.Count(); j++) {
            MRenderTarget *t = PMS.RenderTargets[j];
            const OnePatchInfo *Row = Rows[j];
            // Rows that match their target are skipped, which spares their faces a rebuild.
            if (t == nullptr || Row == nullptr ||
                (t->SubPatchLevel == Row->SubpatchLevel && t->DrawMicrovertices == Row->ShowPolygonesAsIs &&
                 t->SkipNormalmap == Row->DontUseNormalmapForRender)) {
                continue;
            }
            t->SubPatchLevel = Row->SubpatchLevel;
            t->DrawMicrovertices = Row->ShowPolygonesAsIs;
            t->SkipNormalmap = Row->DontUseNormalmapForRender;
            for (int f = 0; f < PMS.Faces.Count(); f++) {
                // With three targets and a change in row 1 only, faces whose RTIndex is 0 or 2
                // keep their geometry.
                if (PMS.Faces[f].RTIndex == j) {
                    PMS.InvalidateFaceGeometry(unsigned(f), true, true);
                }
            }
        }
    }
    // Runs after Cancel too, when no face was invalidated here.
    PMS.CreateMeshes();
}

} // namespace

void MergeFileIntoScene(const std::string &Path, bool SceneFiles, const std::function<bool(PolyMesh &)> &Read) {
    Merge(Path, SceneFiles, Read);
}

// With the codecs obj and ply, kind 0 gives the patterns "*.obj;*.ply", and a merge that accepts
// scene files gets "*.obj;*.ply;*.pmb". Kind 1 gives the same patterns whatever MergeIt says.
void ImportFilter(int Kind, bool MergeIt, std::string &Description, std::string &Patterns) {
    const std::string Names = CodecList("", ",");
    const std::string Globs = CodecList("*.", ";");
    if (Kind == 0) {
        Description = MergeIt ? Names + ",pmb files" : Names;
        Patterns = MergeIt ? Globs + ";*.pmb" : Globs;
    } else if (Kind == 1) {
        Description = Names + " files";
        Patterns = Globs;
    } else {
        Description = Names;
        Patterns = Names;
    }
}

void Autoretopo() {
    FileCommandGuard Busy;
    if (!AskBeforeReplace()) {
        return;
    }
    const std::string Path = AskImportFile(2, false);
    if (!Path.empty()) {
        AutoretopoMesh(Path.c_str());
    }
}

void ImportForVoxelizing() {
    FileCommandGuard Busy;
    BasicTool::ActivateTool(VoxelToolName);
    // Without a current volume object the root's transform and its inverse are both set to
    // identity before Add; when there is one, the root is left as it stands.
    if (CurVObj == nullptr) {
        RootVTree.Tr = comms::cMat4::Identity;
        RootVTree.InvTr = comms::cMat4::Identity;
        RootVTree.Add();
    }
    m_VoxelSculptTool.Process();
    m_VoxelSculptTool.SetCurrentMode(30, true);
    m_VoxelSculptTool.SEL_MESH();
    PenInterface::NeedRecreate = true;
}

// The functions above are local to this source, so the shell reaches them only through these
// pointers; this has to run before a menu command uses them.
void MeshImportCommands_Install() {
    cShell_Services::OpenObj = DoOpenObj;
    cShell_Services::OpenDPObj = DoOpenDPObj;
    cShell_Services::OpenRefObj = DoOpenRefObj;
    cShell_Services::OpenUV = DoOpenUV;
    cShell_Services::ApplyHPMesh = DoApplyHPMesh;
    cShell_Services::SetupSubpatches = DoSetupSubpatches;
}
