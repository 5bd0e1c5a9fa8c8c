/*
 * Supplies the default behaviour behind the service pointers used for welding and decimation, so
 * that code runs before other layers install theirs. Progress and the Escape key are forwarded to
 * cVoxel_Services at call time, so replacing an entry there changes these defaults as well.
 */
#include "app/MC/voxel/VoxelMeshServices.h"

#include "app/MC/voxel/VoxelServices.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cHookRegistry.h"

namespace {
constexpr int KeyEscape = 27;

VoxTreeBranch *NoLayer(VolumeObject *) { return nullptr; }
// Returns an empty string, not null, so callers may use the name without a test.
const char *NoName(VoxTreeBranch *) { return ""; }
void PlainProgress(int Done, int Total, const char *) { cVoxel_Services::ShowProgress(Done, Total); }
bool EscapeKey() { return cVoxel_Services::KeyDown(KeyEscape); }
int AskWithBox(const char *Caption, BaseClass *Params, void (*EachFrame)(int)) {
    return ShowModalMessageBox(" ", Caption, StdButtons::OkCancel(), 0, Params, nullptr, EachFrame, 0);
}
} // namespace

#define PELM_VOXELMESH_ENTRIES(X, T)                                                                 \
    X(T, FindLayer, NoLayer, Hook)                                                                   \
    X(T, LayerName, NoName, Hook)                                                                    \
    X(T, ShowProgress, PlainProgress, Seam)                                                          \
    X(T, EscapeDown, EscapeKey, Seam)                                                                \
    X(T, AskParams, AskWithBox, Seam)
PELM_HOOK_TABLE(cVoxelMesh_Services, PELM_VOXELMESH_ENTRIES)
