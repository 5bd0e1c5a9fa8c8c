/*
 * Supplies the defaults of cVoxelTool_Services, through which voxel merges, placements and
 * quadrangulation read the sculpt tool's settings and call its operations. Most defaults return a
 * constant or do nothing, and a few open real message boxes. Two settings, merge progress and
 * place mode, are kept in private variables, so what their setters store is what their getters
 * return. ResetAll therefore has to restore both the pointers and these two values.
 */
#include "app/MC/voxel/VoxelToolServices.h"

#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cHookRegistry.h"

namespace {

// The start values of both variables are repeated in ResetAll; change them in both places, or a
// reset will give a different state from a fresh start.
bool MergeProgress = true;
int PlaceMode = 1;

// Despite its name this serves VoxPrevTool in the table, where 0 is the tool to return to.
int NoMirror() { return 0; }
// Together with UnitY this forms the default axis. Its direction is (0, 1, 0) - (0, 0, 0) = (0, 1,
// 0), of length 1, so code that normalizes it does not divide by zero.
comms::cVec3 Origin() { return {0, 0, 0}; }
comms::cVec3 UnitY() { return {0, 1, 0}; }
// Shared by six switches, five merge settings and EdgeLoopFriendlyQuadrangulation. To turn one on
// by default, give its row another function instead of changing this one.
bool No() { return false; }
bool Yes() { return true; }
float Two() { return 2.0f; }
float Four() { return 4.0f; }
float Zero() { return 0.0f; }
float One() { return 1.0f; }
bool GetMergeProgress() { return MergeProgress; }
void KeepMergeProgress(bool Allow) { MergeProgress = Allow; }
int GetPlaceMode() { return PlaceMode; }
// Stores any number unchecked; the documented values are 0 and 1.
void KeepPlaceMode(int Mode) { PlaceMode = Mode; }
void NoMode(int, bool) {}
bool NoSplineMenu(int) { return false; }
void NoMeshChoice() {}
// False is also the answer for a file that does not load, so callers need no separate case for an
// absent provider. Both profile imports use it.
bool NoProfile(const char *) { return false; }
void NoProfileDialog() {}
void NoShadersMenu(BaseWidget *) {}
void NoPrevTool(int) {}
// The text key is a lookup key, so its spelling has to match the text table exactly. Record goes
// to the box for editing, and only a result of 1 counts as OK.
bool AskWithBox(BaseClass *Record) {
    return ShowModalMessageBox(TextManager::GetText("Enter_reqiured_voxel_polycount"), " ", StdButtons::OkCancel(), 0,
                               Record, nullptr, nullptr, 0) == 1;
}
void NoWidget() {}
void NoRefit(const comms::cMat4 &) {}
// Returns a constant and touches no shared data, so concurrent calls from the field functions
// cannot disturb each other. A replacement has to allow the same.
float OnSurface(const comms::cVec3 &) { return 0.0f; }
// Text is shown as it is, with no key lookup, unlike in the two boxes that ask about a record.
void MessageBox(const char *Text) { ShowModalMessageBox(Text, " ", StdButtons::Ok(), 0, nullptr, nullptr, nullptr, 0); }

} // namespace

namespace {

// The general form of AskWithBox: the caller picks the key, while buttons, caption and the test
// for 1 are the same.
bool AskRecordWithBox(const char *TextKey, BaseClass *Record) {
    return ShowModalMessageBox(TextManager::GetText(TextKey), " ", StdButtons::OkCancel(), 0, Record, nullptr, nullptr,
                               0) == 1;
}
// Hands both keys on without looking them up. Nothing is returned, so the caller learns the user's
// choice through OnPress and has to continue its work there.
void WizardBox(const char *TextKey, const char *TitleKey, BaseClass *Record, void (*OnPress)(int)) {
    ShowWizardBox(TextKey, TitleKey, Record, nullptr, OnPress);
}
void NoSilentMode(bool) {}
void NoQuads(float, int) {}
void NoQuads2(float, int, float, int) {}
// Neither changes nor frees the mesh, in keeping with the rule that it stays the caller's.
void NoQuads3(comms::cMeshConatainer *, int, float, int) {}
void NoHoles(comms::cMeshConatainer *, bool) {}
void NoInt(int) {}
// Stands in for RetopoPushSel, as Nothing does for RetopoPopSel. Both are empty, so a push and pop
// pair stays balanced; install the real ones together.
void NoFlag(bool) {}
void Nothing() {}

} // namespace

// AllowMergeProgress with SetAllowMergeProgress, and TransformMode with SetTransformMode, each
// share one private variable. Replace such a pair together: with only the setter replaced, the
// getter would go on reading the private value.
#define PELM_VOXELTOOL_ENTRIES(X, T)                                                                 \
    X(T, CreatePolynome, NoRefit, Hook)                                                              \
    X(T, GetSSDist, OnSurface, Hook)                                                                 \
    X(T, CutThroughVolumes, No, Hook)                                                                \
    X(T, RespectNegativeVolumes, Yes, Hook)                                                          \
    X(T, ExtraIntanceDensity, Two, Hook)                                                             \
    X(T, AllowMergeProgress, GetMergeProgress, Seam)                                                 \
    X(T, SetAllowMergeProgress, KeepMergeProgress, Seam)                                             \
    X(T, TransformMode, GetPlaceMode, Seam)                                                          \
    X(T, SetTransformMode, KeepPlaceMode, Seam)                                                      \
    X(T, MergeWithoutVoxelizing, No, Hook)                                                           \
    X(T, MergeToSeparateInstances, No, Hook)                                                         \
    X(T, MergeToSeparateVolumes, No, Hook)                                                           \
    X(T, MergeAsSkin, No, Hook)                                                                      \
    X(T, InSkinThickness, Four, Hook)                                                                \
    X(T, OutSkinThickness, Zero, Hook)                                                               \
    X(T, ClothThickness, One, Hook)                                                                  \
    X(T, SetCurrentMode, NoMode, Hook)                                                               \
    X(T, NeedSplineMenu, NoSplineMenu, Hook)                                                         \
    X(T, SelectMesh, NoMeshChoice, Hook)                                                             \
    X(T, ImportCurveProfile, NoProfile, Hook)                                                        \
    X(T, ImportMergeProfile, NoProfile, Hook)                                                        \
    X(T, ImportCurveProfileDialog, NoProfileDialog, Hook)                                            \
    X(T, ImportMergeProfileDialog, NoProfileDialog, Hook)                                            \
    X(T, RebuildShadersMenu, NoShadersMenu, Hook)                                                    \
    X(T, VoxPrevTool, NoMirror, Hook)                                                                \
    X(T, SetSurfPrevTool, NoPrevTool, Hook)                                                          \
    X(T, AxisStart, Origin, Hook)                                                                    \
    X(T, AxisEnd, UnitY, Hook)                                                                       \
    X(T, AskPolycount, AskWithBox, Seam)                                                             \
    X(T, DestroyCurrentWidget, NoWidget, Hook)                                                       \
    X(T, ShowMessage, MessageBox, Seam)                                                              \
    X(T, EdgeLoopFriendlyQuadrangulation, No, Hook)                                                  \
    X(T, AskRecord, AskRecordWithBox, Seam)                                                          \
    X(T, ShowWizard, WizardBox, Seam)                                                                \
    X(T, SetSilentMode, NoSilentMode, Hook)                                                          \
    X(T, MakeQuads, NoQuads, Hook)                                                                   \
    X(T, MakeQuads2, NoQuads2, Hook)                                                                 \
    X(T, MakeQuads3, NoQuads3, Hook)                                                                 \
    X(T, CloseHolesInMesh, NoHoles, Hook)                                                            \
    X(T, SetRetopoMode, NoInt, Hook)                                                                 \
    X(T, RetopoPushSel, NoFlag, Hook)                                                                \
    X(T, RetopoPopSel, Nothing, Hook)                                                                \
    X(T, RetopoMergeIntoScene, NoInt, Hook)                                                          \
    X(T, RetopoMergeIntoSceneDPNM, Nothing, Hook)
// Only the entries are set up here; ResetAll is written out below because it has more to restore
// than pointers.
PELM_HOOK_ENTRIES(cVoxelTool_Services, PELM_VOXELTOOL_ENTRIES)

void cVoxelTool_Services::ResetAll() {
    // Resetting the pointers alone would not be enough: after SetTransformMode(0) through the
    // default, TransformMode would still return 0 instead of 1. The variables are written directly
    // because the setter pointers may still lead to replacements at this point.
    MergeProgress = true;
    PlaceMode = 1;
    PELM_HOOK_RESET(cVoxelTool_Services, PELM_VOXELTOOL_ENTRIES)
}
