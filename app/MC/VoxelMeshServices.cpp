/*
 * Backs the mesh code's layer, progress, Escape and parameter-dialog hooks with defaults that can
 * be called before a provider is installed. Progress and Escape pass through to cVoxel_Services,
 * while the layer lookups answer that there is no layer.
 */
#include "app/MC/VoxelMeshServices.h"

#include "app/MC/VoxelServices.h"
#include "app/ui/MessageBoxes.h"

namespace {
constexpr int KeyEscape = 27;

VoxTreeBranch *NoLayer(VolumeObject *) { return nullptr; }
// An empty string, not null, so the result can be read as text unchecked.
const char *NoName(VoxTreeBranch *) { return ""; }
void PlainProgress(int Done, int Total, const char *) { cVoxel_Services::ShowProgress(Done, Total); }
bool EscapeKey() { return cVoxel_Services::KeyDown(KeyEscape); }
int AskWithBox(const char *Caption, BaseClass *Params, void (*EachFrame)(int)) {
    return ShowModalMessageBox(" ", Caption, StdButtons::OkCancel(), 0, Params, nullptr, EachFrame, 0);
}
} // namespace

VoxTreeBranch *(*cVoxelMesh_Services::FindLayer)(VolumeObject *) = NoLayer;
const char *(*cVoxelMesh_Services::LayerName)(VoxTreeBranch *) = NoName;
void (*cVoxelMesh_Services::ShowProgress)(int, int, const char *) = PlainProgress;
bool (*cVoxelMesh_Services::EscapeDown)() = EscapeKey;
int (*cVoxelMesh_Services::AskParams)(const char *, BaseClass *, void (*)(int)) = AskWithBox;

// Must repeat the initialisers above; a hook left out here would keep its installed function after
// Reset.
void cVoxelMesh_Services::Reset() {
    FindLayer = NoLayer;
    LayerName = NoName;
    ShowProgress = PlainProgress;
    EscapeDown = EscapeKey;
    AskParams = AskWithBox;
}
