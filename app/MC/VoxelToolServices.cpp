/*
 * Defines a second table of function pointers, through which voxel code reads the settings of the
 * voxel tool and starts its actions, with defaults that describe a neutral tool. Most defaults
 * return a constant or do nothing; three settings are kept in variables here so that a setter and
 * its getter agree, and the dialog defaults open real boxes. Reset restores both the pointers and
 * those variables, the retopology part through a helper of its own.
 */
#include "app/MC/VoxelToolServices.h"

#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"

namespace {

// Kept in a variable and not as a constant answer, because engine code can change it through
// SetAllowMergeProgress and expects to read the change back. PlaceMode below works the same way.
bool MergeProgress = true;
int PlaceMode = 1;

// Returns 0 for several services: an empty symmetry mask, symmetry type 0 and previous tool 0. A
// change of the value would reach all three.
int NoMirror() { return 0; }
comms::cVec3 Origin() { return {0, 0, 0}; }
// Together with Origin as the start, this makes the default axis one unit long, from (0, 0, 0) to
// (0, 1, 0). Its two ends differ, so a direction can be calculated from them.
comms::cVec3 UnitY() { return {0, 1, 0}; }
bool No() { return false; }
bool Yes() { return true; }
float Two() { return 2.0f; }
float Four() { return 4.0f; }
float Zero() { return 0.0f; }
float One() { return 1.0f; }
bool GetMergeProgress() { return MergeProgress; }
void KeepMergeProgress(bool Allow) { MergeProgress = Allow; }
int GetPlaceMode() { return PlaceMode; }
void KeepPlaceMode(int Mode) { PlaceMode = Mode; }
void NoMode(int, bool) {}
void NoPrevTool(int) {}
// Shows the question with Record attached to the box and blocks until it is closed. Result 1 means
// go on; any other result, such as a cancel, comes back as false.
bool AskWithBox(BaseClass *Record) {
    return ShowModalMessageBox(TextManager::GetText("Enter_reqiured_voxel_polycount"), " ", StdButtons::OkCancel(), 0,
                               Record, nullptr, nullptr, 0) == 1;
}
void NoWidget() {}
void NoRefit(const comms::cMat4 &) {}
// Reports distance 0 for each point, whatever its position, so no point counts as away from the
// surface.
float OnSurface(const comms::cVec3 &) { return 0.0f; }
// Shows Text as it stands, without a lookup in TextManager, unlike the question above. The caller
// must pass wording and not a key.
void MessageBox(const char *Text) { ShowModalMessageBox(Text, " ", StdButtons::Ok(), 0, nullptr, nullptr, nullptr, 0); }

} // namespace

int (*cVoxelTool_Services::SymmetryMask)() = NoMirror;
int (*cVoxelTool_Services::SymmetryType)() = NoMirror;
comms::cVec3 (*cVoxelTool_Services::SymmCenter)() = Origin;
void (*cVoxelTool_Services::CreatePolynome)(const comms::cMat4 &) = NoRefit;
float (*cVoxelTool_Services::GetSSDist)(const comms::cVec3 &) = OnSurface;
bool (*cVoxelTool_Services::CutThroughVolumes)() = No;
// Defaults to true, unlike the merge switches around it, so negative volumes are respected until a
// tool says otherwise.
bool (*cVoxelTool_Services::RespectNegativeVolumes)() = Yes;
float (*cVoxelTool_Services::ExtraIntanceDensity)() = Two;
bool (*cVoxelTool_Services::AllowMergeProgress)() = GetMergeProgress;
void (*cVoxelTool_Services::SetAllowMergeProgress)(bool) = KeepMergeProgress;
// Install this getter and the setter below as a pair. With just one replaced, a mode that is set
// would not be the mode that is read.
int (*cVoxelTool_Services::TransformMode)() = GetPlaceMode;
void (*cVoxelTool_Services::SetTransformMode)(int) = KeepPlaceMode;
bool (*cVoxelTool_Services::MergeWithoutVoxelizing)() = No;
bool (*cVoxelTool_Services::MergeToSeparateInstances)() = No;
bool (*cVoxelTool_Services::MergeToSeparateVolumes)() = No;
bool (*cVoxelTool_Services::MergeAsSkin)() = No;
// The default skin lies wholly on the inner side: 4 inwards and 0 outwards.
float (*cVoxelTool_Services::InSkinThickness)() = Four;
float (*cVoxelTool_Services::OutSkinThickness)() = Zero;
float (*cVoxelTool_Services::ClothThickness)() = One;
void (*cVoxelTool_Services::SetCurrentMode)(int, bool) = NoMode;
int (*cVoxelTool_Services::VoxPrevTool)() = NoMirror;
void (*cVoxelTool_Services::SetSurfPrevTool)(int) = NoPrevTool;
comms::cVec3 (*cVoxelTool_Services::AxisStart)() = Origin;
comms::cVec3 (*cVoxelTool_Services::AxisEnd)() = UnitY;
bool (*cVoxelTool_Services::AskPolycount)(BaseClass *) = AskWithBox;
void (*cVoxelTool_Services::DestroyCurrentWidget)() = NoWidget;
void (*cVoxelTool_Services::ShowMessage)(const char *) = MessageBox;

namespace {

bool BackFacesIgnored = false;

// The general form of AskWithBox: the caller chooses the text by key, and again only result 1
// counts as consent.
bool AskRecordWithBox(const char *TextKey, BaseClass *Record) {
    return ShowModalMessageBox(TextManager::GetText(TextKey), " ", StdButtons::OkCancel(), 0, Record, nullptr, nullptr,
                               0) == 1;
}
// Returns without an answer. The choice reaches the caller through OnPress, so that function and
// Record must still be valid when a button is pressed.
void WizardBox(const char *TextKey, const char *TitleKey, BaseClass *Record, void (*OnPress)(int)) {
    ShowWizardBox(TextKey, TitleKey, Record, nullptr, OnPress);
}
void NoSilentMode(bool) {}
bool GetBackFaces() { return BackFacesIgnored; }
void KeepBackFaces(bool Ignore) { BackFacesIgnored = Ignore; }
// The quad defaults produce no mesh and report nothing, so a caller cannot tell from the call
// itself that no quads were made.
void NoQuads(float, int) {}
void NoQuads2(float, int, float, int) {}
void NoQuads3(comms::cMeshConatainer *, int, float, int) {}
void NoHoles(comms::cMeshConatainer *, bool) {}
void NoInt(int) {}
void NoFlag(bool) {}
void Nothing() {}

} // namespace

// No comes from the unnamed namespace near the top; all such blocks in one source file are the
// same namespace, so the name is still visible here.
bool (*cVoxelTool_Services::EdgeLoopFriendlyQuadrangulation)() = No;
bool (*cVoxelTool_Services::AskRecord)(const char *, BaseClass *) = AskRecordWithBox;
void (*cVoxelTool_Services::ShowWizard)(const char *, const char *, BaseClass *, void (*)(int)) = WizardBox;
void (*cVoxelTool_Services::SetSilentMode)(bool) = NoSilentMode;
bool (*cVoxelTool_Services::IgnoreBackFaces)() = GetBackFaces;
void (*cVoxelTool_Services::SetIgnoreBackFaces)(bool) = KeepBackFaces;
void (*cVoxelTool_Services::MakeQuads)(float, int) = NoQuads;
void (*cVoxelTool_Services::MakeQuads2)(float, int, float, int) = NoQuads2;
void (*cVoxelTool_Services::MakeQuads3)(comms::cMeshConatainer *, int, float, int) = NoQuads3;
void (*cVoxelTool_Services::CloseHolesInMesh)(comms::cMeshConatainer *, bool) = NoHoles;
void (*cVoxelTool_Services::SetRetopoMode)(int) = NoInt;
void (*cVoxelTool_Services::RetopoPushSel)(bool) = NoFlag;
void (*cVoxelTool_Services::RetopoPopSel)() = Nothing;
void (*cVoxelTool_Services::RetopoMergeIntoScene)(int) = NoInt;
void (*cVoxelTool_Services::RetopoMergeIntoSceneDPNM)() = Nothing;

namespace {

// Covers the pointers defined after the first group, plus the flag behind two of them. A new
// pointer in that group has to be added here and not in Reset.
void ResetRetopoHooks() {
    using S = cVoxelTool_Services;
    BackFacesIgnored = false;
    S::EdgeLoopFriendlyQuadrangulation = No;
    S::AskRecord = AskRecordWithBox;
    S::ShowWizard = WizardBox;
    S::SetSilentMode = NoSilentMode;
    S::IgnoreBackFaces = GetBackFaces;
    S::SetIgnoreBackFaces = KeepBackFaces;
    S::MakeQuads = NoQuads;
    S::MakeQuads2 = NoQuads2;
    S::MakeQuads3 = NoQuads3;
    S::CloseHolesInMesh = NoHoles;
    S::SetRetopoMode = NoInt;
    S::RetopoPushSel = NoFlag;
    S::RetopoPopSel = Nothing;
    S::RetopoMergeIntoScene = NoInt;
    S::RetopoMergeIntoSceneDPNM = Nothing;
}

} // namespace

// Sets the stored values as well as the pointers, since the default getters would otherwise go on
// returning what an earlier user had set. Afterwards AllowMergeProgress gives true and
// TransformMode gives 1.
void cVoxelTool_Services::Reset() {
    MergeProgress = true;
    PlaceMode = 1;
    SymmetryMask = NoMirror;
    SymmetryType = NoMirror;
    SymmCenter = Origin;
    CreatePolynome = NoRefit;
    GetSSDist = OnSurface;
    CutThroughVolumes = No;
    RespectNegativeVolumes = Yes;
    ExtraIntanceDensity = Two;
    AllowMergeProgress = GetMergeProgress;
    SetAllowMergeProgress = KeepMergeProgress;
    TransformMode = GetPlaceMode;
    SetTransformMode = KeepPlaceMode;
    MergeWithoutVoxelizing = No;
    MergeToSeparateInstances = No;
    MergeToSeparateVolumes = No;
    MergeAsSkin = No;
    InSkinThickness = Four;
    OutSkinThickness = Zero;
    ClothThickness = One;
    SetCurrentMode = NoMode;
    VoxPrevTool = NoMirror;
    SetSurfPrevTool = NoPrevTool;
    AxisStart = Origin;
    AxisEnd = UnitY;
    AskPolycount = AskWithBox;
    DestroyCurrentWidget = NoWidget;
    ShowMessage = MessageBox;
    ResetRetopoHooks();
}
