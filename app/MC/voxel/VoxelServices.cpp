/*
 * Supplies a default for each function pointer of cVoxel_Services, so that the voxel engine can
 * call upward without naming the code that answers. The small functions come first; the table then
 * pairs each entry with one of them and marks it Hook or Seam, and the last line expands the table
 * for the struct. A call reaches whichever function is installed at that moment, so a provider has
 * to be in place before the first call that depends on it. The defaults keep no state of their own
 * here.
 */
#include "app/MC/voxel/VoxelServices.h"

#include "app/MC/voxel/SurfaceFoldBack.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/render/Mesh.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCpu.h"
#include "comms/core/cHookRegistry.h"
#include "comms/platform/cTimer.h"

namespace {

void NoProgress(int, int) {}
void NoShaderDraw(int) {}
bool NoSurface() { return false; }
bool NoSharpExtrude() { return false; }
// Zero reads as no surface application running, because the stage is above 0 while one runs.
// IgnoreStage drops what is written, so after a write of 50 this still returns 0.
float NoStage() { return 0; }
void IgnoreStage(float) {}
// Mesh.h is included so that StaticMesh is a complete type here and its destructor runs. Deleting
// null does nothing; after the call the caller must not use the mesh again.
void DeleteMesh(StaticMesh *Mesh) { delete Mesh; }
// The parameter is input and output at once, so the caller reads its own coordinates back as the
// result: (3, 4, 5) stays (3, 4, 5).
void PointAsIs(comms::cVec3 &) {}
bool NoKey(int) { return false; }
void NoBox(const AABoundBox &) {}
void NoGizmoSave(VolumeObject *) {}
void NoCentre() {}
int Hardware() { return comms::UsableCpus(); }
void NoDbg() {}
void NoDbgPoint(const comms::cVec3 &, unsigned int) {}
float ClockMs() { return comms::cTimer::GetTimeMs(); }
// A constant sum compares equal on each read, so it never signals a changed setting.
float NoState() { return 0; }
bool No() { return false; }
bool Yes() { return true; }
// Adapts the member function to a plain function pointer. The null check is needed because the
// call goes through Obj; with no object there is nothing to fold back.
void FoldBack(VolumeObject *Obj, bool Force) {
    if (Obj != nullptr) {
        Obj->ApplyMeshChange(Force);
    }
}
void NoBackground(const Rct &, int) {}
// Shared by the four entries that take just a name: ToolCommand, StoreToolPreset,
// ActivateToolPreset and ActivatePrim. Giving it a body would change all four.
void NoName(const char *) {}
void Nothing() {}
// The key is translated first, then shown in a modal box, so the caller waits for the answer. Only
// a result of 1 counts as yes; any other result is a no.
bool AskWithBox(const char *TextKey) {
    return ShowModalMessageBox(TextManager::GetText(TextKey), " ", StdButtons::YesNo(), 0, nullptr, nullptr, nullptr,
                               0) == 1;
}
// Only TextKey is looked up. Caption goes to the box as given, so the caller passes the finished
// caption, not a key.
void MessageWithBox(const char *TextKey, const char *Caption) {
    ShowModalMessageBox(TextManager::GetText(TextKey), Caption, StdButtons::Ok(), 0, nullptr, nullptr, nullptr, 0);
}
void NoVolume(VolumeObject *) {}
void NoToolWindows(TextMenu *, const char *) {}
bool NoWrap(const VolumeObject *) { return false; }
// The 15 is part of the array's type, so it has to match the entry's declaration or the pointer
// cannot take this function.
void NoWrapTransforms(VolumeObject *, DynArray<comms::cMat4, 15> &) {}
void NoAxial(DynArray<comms::cMat4, 15> &, bool) {}
// Answers as a cancelled dialog would, so the caller must not expect a chosen path.
bool CancelDialog(BasicFileDialog &) { return false; }
void NoSketch(VolumeObject *, int, float) {}
// Leaves Out as it was passed in and does not clear it, so entries already in the array remain.
void NoPrims(DynArray<VoxPrimEntry> &) {}
// Zero could be the index of a real base point, so -1 stands for none.
int NoHighlight() { return -1; }

} // namespace

// One row per entry: struct, entry name, default, kind. A new entry needs a declaration in the
// header, a default with the same signature and a row here. EnsureFinishedPVB is written with ::
// because its default has the same name as the entry; inside a static member's initializer the
// unqualified name would find the member itself.
#define PELM_VOXEL_ENTRIES(X, T)                                                                   \
    X(T, ShowProgress, NoProgress, Hook)                                                           \
    X(T, SupportSurfaceApprach, NoSurface, Hook)                                                   \
    X(T, GetApplySurfaceStage, NoStage, Hook)                                                      \
    X(T, SetApplySurfaceStage, IgnoreStage, Hook)                                                  \
    X(T, DeleteDisplayMesh, DeleteMesh, Seam)                                                      \
    X(T, WorldToScreenSpace, PointAsIs, Hook)                                                      \
    X(T, KeyDown, NoKey, Hook)                                                                     \
    X(T, NumProcessors, Hardware, Seam)                                                            \
    X(T, ClearDbg, NoDbg, Hook)                                                                    \
    X(T, AddDbgPoint, NoDbgPoint, Hook)                                                            \
    X(T, DrawDebugBox, NoBox, Hook)                                                                \
    X(T, SaveGizmoCenter, NoGizmoSave, Hook)                                                       \
    X(T, EnsureFinishedPVB, ::EnsureFinishedPVB, Seam)                                             \
    X(T, CentrifyCGizmo, NoCentre, Hook)                                                           \
    X(T, VoxToolWindows, NoToolWindows, Hook)                                                      \
    X(T, InWrapList, NoWrap, Hook)                                                                 \
    X(T, CollectWrapTransforms, NoWrapTransforms, Hook)                                            \
    X(T, CollectAxialTransforms, NoAxial, Hook)                                                    \
    X(T, ShowFileDialog, CancelDialog, Hook)                                                       \
    X(T, GetTimeMs, ClockMs, Seam)                                                                 \
    X(T, RenderStateSum, NoState, Hook)                                                            \
    X(T, AllowIncrementalRender, No, Hook)                                                         \
    X(T, ToolActive, No, Hook)                                                                     \
    X(T, PickCurrentPos, Yes, Hook)                                                                \
    X(T, BasePointDragged, No, Hook)                                                               \
    X(T, EditRectDrawParamsOpen, No, Hook)                                                         \
    X(T, ApplyMeshChange, FoldBack, Seam)                                                          \
    X(T, SharpVoxExtrude, NoSharpExtrude, Hook)                                                    \
    X(T, RenderBackground, NoBackground, Hook)                                                     \
    X(T, AskYesNo, AskWithBox, Seam)                                                               \
    X(T, RenderCurveSet, NoShaderDraw, Hook)                                                       \
    X(T, RenderRawMesh, Nothing, Hook)                                                             \
    X(T, RenderToolHandles, Nothing, Hook)                                                         \
    X(T, PreviewPick, Nothing, Hook)                                                               \
    X(T, RenderPickBasePoint, Nothing, Hook)                                                       \
    X(T, DrawRetopoOverlay, Nothing, Hook)                                                         \
    X(T, RequestInterfaceRebuild, Nothing, Hook)                                                   \
    X(T, ToolCommand, NoName, Hook)                                                                \
    X(T, StoreToolPreset, NoName, Hook)                                                            \
    X(T, ActivateToolPreset, NoName, Hook)                                                         \
    X(T, ApplyAxial, NoVolume, Hook)                                                               \
    X(T, CreateSketch, NoSketch, Hook)                                                             \
    X(T, ShowMessage, MessageWithBox, Seam)                                                        \
    X(T, ListPrimitives, NoPrims, Hook)                                                            \
    X(T, ActivatePrim, NoName, Hook)                                                               \
    X(T, PrimGizmoHot, No, Hook)                                                                   \
    X(T, BoxGizmoHighlighted, No, Hook)                                                            \
    X(T, BasePointHighlight, NoHighlight, Hook)                                                    \
    X(T, HasSurfaceSelection, No, Hook)
// Takes the table by macro name and applies it to the struct. As no default stores a value here,
// resetting needs nothing beyond the pointers, unlike cVoxelTool_Services, which writes its own
// ResetAll.
PELM_HOOK_TABLE(cVoxel_Services, PELM_VOXEL_ENTRIES)
