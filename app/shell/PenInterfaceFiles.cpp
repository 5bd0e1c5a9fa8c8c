/*
 * Gives the interface class its file commands, which pass straight on to the shell and voxel tool
 * services, together with a scoped busy flag and two queries over the render targets. The commands
 * do not touch the flag themselves; it is up to a caller to hold a FileCommandGuard.
 */
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/shell/FileCommandGuard.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"

bool PenInterface::FileCommandBusy = false;

// Saves the old value before raising the flag, so guards can nest: an inner one saves true and
// leaves true behind, and the outer one brings back false. They must end in reverse order.
FileCommandGuard::FileCommandGuard() : Was(PenInterface::FileCommandBusy) { PenInterface::FileCommandBusy = true; }
FileCommandGuard::~FileCommandGuard() { PenInterface::FileCommandBusy = Was; }

// The last argument is accepted but ignored.
bool PenInterface::ShowFileDialog(BasicFileDialog &Dialog, DString &Folder, bool) {
    return cShell_Services::ShowFileDialog(Dialog, Folder);
}
bool PenInterface::LoadObjectDialog(comms::cStr &Path) { return cShell_Services::LoadObjectDialog(Path); }
bool PenInterface::ImportCurveProfile(const char *Path) { return cVoxelTool_Services::ImportCurveProfile(Path); }
bool PenInterface::ImportMergeProfile(const char *Path) { return cVoxelTool_Services::ImportMergeProfile(Path); }
void PenInterface::ImportCurveProfileDialog() { cVoxelTool_Services::ImportCurveProfileDialog(); }
void PenInterface::ImportMergeProfileDialog() { cVoxelTool_Services::ImportMergeProfileDialog(); }
bool PenInterface::SaveObjectDialog(comms::cStr &Path) { return cShell_Services::SaveObjectDialog(Path); }
bool PenInterface::SaveMesh() { return cShell_Services::SaveMesh(); }
void PenInterface::FastSaveMesh() { cShell_Services::FastSaveMesh(); }
void PenInterface::SaveMeshIncrementally() { cShell_Services::SaveMeshIncrementally(); }
void PenInterface::ClearScene() { cShell_Services::ClearScene(); }
void PenInterface::OpenMesh() { cShell_Services::OpenMesh(); }
void PenInterface::OpenElement() { cShell_Services::OpenElement(); }

// The 0 is fixed and says nothing about success; the same holds for the int commands below.
int PenInterface::OpenObj(int Mode) {
    cShell_Services::OpenObj(Mode);
    return 0;
}
int PenInterface::OpenDPObj(int Merge) {
    cShell_Services::OpenDPObj(Merge);
    return 0;
}
int PenInterface::OpenRefObj(int Merge) {
    cShell_Services::OpenRefObj(Merge);
    return 0;
}
int PenInterface::OpenUV() {
    cShell_Services::OpenUV();
    return 0;
}
int PenInterface::ApplyHPMesh() {
    cShell_Services::ApplyHPMesh();
    return 0;
}
int PenInterface::SetupSubpatches() {
    cShell_Services::SetupSubpatches();
    return 0;
}

// Stops at the first index for which GetMPS returns an object; an empty list gives false.
bool PenInterface::DetectDP() {
    for (int i = 0; i < PMS.RenderTargets.Count(); i++) {
        if (PMS.GetMPS(i) != nullptr) {
            return true;
        }
    }
    return false;
}

// Null entries in the list are skipped. One target with a PatchSpace is enough.
bool PenInterface::DetectPtex() {
    for (int i = 0; i < PMS.RenderTargets.Count(); i++) {
        if (PMS.RenderTargets[i] != nullptr && PMS.RenderTargets[i]->PatchSpace != nullptr) {
            return true;
        }
    }
    return false;
}
