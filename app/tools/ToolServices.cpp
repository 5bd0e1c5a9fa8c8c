/*
 * Supplies the functions behind the tool layer's service pointers for as long as nothing else is
 * installed. Many do nothing or return a neutral value such as null, -1 or an unchanged vector,
 * which lets tool code call a service without first asking whether it exists. Others do real work:
 * they set the page, measure the strip, or open a dialog. The table at the end ties each pointer
 * to its default. A few defaults hand out addresses of static flags, so what a caller writes there
 * is seen by later callers.
 */
#include "app/tools/ToolServices.h"

#include "app/pens/OneSelPoint.h"
#include "app/render/Rct.h"
#include "app/tools/BasicTool.h"
#include "app/tools/MaterialPreview.h"
#include "app/tools/Progress.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PropPanel.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cMat3.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"
#include "comms/main/cMacMain.h"

namespace {
// Serves Root, ToolPanel and Toolset alike. Null is what callers test for: with it the registry
// still switches tools but skips the work on the panels.
BaseWidget *NoWidget() { return nullptr; }
void Nothing() {}
// Points is left as it came, so a caller sees no new contour, and the log line is the only trace
// of the call.
void NoContours(comms::cImage &, DynArray<OneSelPoint, 15> &, const Rct &) {
    comms::CoreWarning("Images cannot be traced into outlines yet");
}
void NothingForName(const char *) {}
void NoSlider(const char *, const char *, int, float *, float, float) {}
void NoText(const char *, const char *) {}
void NoBanner(const char *, int) {}
BaseClass *NoPreset() { return nullptr; }
void IgnorePreset(BaseClass *) {}
void NothingForInt(int) {}
void NothingForFlag(bool) {}
void NothingForFlags(bool, bool) {}
void NothingForPoint(comms::cVec2 &) {}
comms::cVec3 Origin() { return comms::cVec3(0.0f, 0.0f, 0.0f); }
void NoPresets(const char *, bool) {}
void NoPicker(int, const comms::cVec3 &) {}
bool No() { return false; }
// The flag is static because callers bind to its address, which has to stay valid after the
// return. Every caller gets the same flag.
bool *OwnFillFlag() {
    static bool Flag = false;
    return &Flag;
}
// The range test guards the array: 0 to 2 give a flag's address, while -1 or 3 gives null, which
// the caller has to expect.
bool *OwnPickFlag(int Which) {
    static bool Flags[3] = {false, true, true};
    return Which >= 0 && Which < 3 ? &Flags[Which] : nullptr;
}
BaseWidget *NoPanel(const char *, BaseClass *) { return nullptr; }
int FloodFill() { return 1; }
// Null means there is no stored flag at all, which is different from a flag that is false, so
// callers must test the pointer before reading it.
bool *NoSliderState(const char *, bool) { return nullptr; }
void NoHotKeyAdded(const char *, int, bool, bool, bool, bool, bool) {}
bool NoHotKey(const char *, int &, unsigned &) { return false; }
const char *NoCommand(int, bool, bool, bool) { return nullptr; }
bool NoRegistration(const char *, int, bool, bool, bool) { return false; }
comms::cMat3 NoRotation(const comms::cVec3 &) { return comms::cMat3::Identity; }
comms::cVec3 SamePoint(const comms::cVec3 &p) { return p; }
comms::cVec3 SameVector(const comms::cVec3 &, const comms::cVec3 &v) { return v; }
float UnitScale() { return 1.0f; }
// Unlike SameVector this still normalises, because callers are promised a unit direction: (0, 0,
// 2) comes back as (0, 0, 1).
comms::cVec3 SameDirection(const comms::cVec3 &v) { return comms::cVec3::Normalize(v); }
// The weight is passed by reference and is both input and result, so an empty body means the
// stroke keeps its full weight.
void SameWeight(float &, ModPointInfo &) {}
void SameWeightPL(float &, ModPointInfoPL &) {}
comms::cVec2 NoUV(const ModPointInfo &) { return comms::cVec2(0.0f, 0.0f); }
comms::cVec2 NoUVPL(const ModPointInfoPL &) { return comms::cVec2(0.0f, 0.0f); }
void KeepFolder(const char *, DString &) {}
void ForgetFolder(const char *, const DString &) {}
// Dialog and Folder are passed on by reference, so the chosen path and folder reach the caller
// through its own objects.
bool InterfaceDialog(BasicFileDialog &Dialog, DString &Folder) { return ButtonManagerHooks::ShowFileDialog(Dialog, Folder); }
NavyAcceptor *NoTarget() { return nullptr; }
void SameTexel(comms::cVec3 &) {}
// A fresh object is built from the member initialisers in the header on each call, so changing the
// returned copy does not affect the next caller.
PenCursorOptions LoadTimeCursor() { return PenCursorOptions(); }
void NoCursorKind(int) {}
int NoTexture() { return -1; }
// Changes only the page number, with no dock layout involved. That is enough for ActivateTool,
// which needs CurrentPage to equal the tool's page before it works out the icon position.
void SetPage(int Page) { BasicTool::CurrentPage = Page; }
float LoadTimeOpacity() { return 0.3f; }
int MaterialTarget() { return 0; }
// This switch and the state flag below are separate variables that both start false, so at first
// the panel's switch and the state its control was built for agree. Merging them would hide every
// later difference.
bool *OwnExtendedFlag() {
    static bool Flag = false;
    return &Flag;
}
bool *OwnExtendedState() {
    static bool Flag = false;
    return &Flag;
}
void NoDeltas(TexturePattern *) {}
// The answer is -1 and not 0, because 0 already names the move part of the handle.
int NoHandle(int, int) { return -1; }
// Callers recognise a missing view by the zero width.
Rct NoUvView() { return Rct{0, 0, 0, 0}; }
// Object goes to the box as the thing whose members are shown, and edits land in it directly. The
// result is the box's own button number, passed back unchanged.
int InterfaceObjectBox(BaseClass *Object) {
    return ShowModalMessageBox(" ", "", StdButtons::OkCancel(), 0, Object, nullptr, nullptr, 0);
}

// Asks through the Toolset pointer, so it measures an installed strip even while this default is
// in use. ResizeToolset calls it before and after stretching, so it must compute afresh and not
// cache.
int SumOfStrip() {
    BaseWidget *Strip = cTool_Services::Toolset();
    if (Strip == nullptr) {
        return 0;
    }
    float Sum = 0;
    for (int i = 0; i < Strip->SubWidgets.Count(); i++) {
        const BaseWidget *w = Strip->SubWidgets[i];
        // Hidden widgets take no room in the sum. Liveness comes first because an entry may be
        // null or no longer live, and its members must not be read then.
        if (BaseWidget::IsLive(w) && w->IsVisible()) {
            Sum += w->Width;
        }
    }
    // Rounding down happens once, on the total: 10.5, 20.5 and 30.25 give 61, where cutting each
    // width first would give 60.
    return int(Sum);
}
} // namespace

// Each row names the table type, the pointer, its default and a kind. A new service needs a row
// here and a declaration in the header, with a default of the same signature. Seam marks the rows
// whose default does real work or holds a flag; the Hook defaults do nothing lasting. The leading
// :: on RefreshHotkeysAssignment and GlobalCubemapPreview is needed, since inside the class scope
// the bare name would find the pointer itself and not the free function.
#define PELM_TOOL_ENTRIES(X, T)                                      \
    X(T, Root, NoWidget, Hook)                                       \
    X(T, ToolPanel, NoWidget, Hook)                                  \
    X(T, Toolset, NoWidget, Hook)                                    \
    X(T, ChooseGlobalPage, SetPage, Seam)                            \
    X(T, CreateEmptyDockHeader, Nothing, Hook)                       \
    X(T, AddToolsetCameraParams, Nothing, Hook)                      \
    X(T, SToUV, NothingForPoint, Hook)                               \
    X(T, WorldCenter, Origin, Hook)                                  \
    X(T, PickVertMode, FloodFill, Hook)                              \
    X(T, DestroyToolParam, Nothing, Hook)                            \
    X(T, GetToolsetWidth, SumOfStrip, Seam)                          \
    X(T, AddToolsetPenControls, NothingForFlags, Hook)               \
    X(T, AddToolsetChannelControl, NothingForInt, Hook)              \
    X(T, AddToolsetDeepControls, NothingForFlag, Hook)               \
    X(T, AddToolsetColorControls, Nothing, Hook)                     \
    X(T, AddToolsetSpecularControls, Nothing, Hook)                  \
    X(T, AddToolsetFlipper, NothingForName, Hook)                    \
    X(T, AddToolsetSlider, NoSlider, Hook)                           \
    X(T, AddToolsetText, NoText, Hook)                               \
    X(T, AddToolsetBlank, NothingForInt, Hook)                       \
    X(T, GetSliderState, NoSliderState, Hook)                        \
    X(T, AddHotKey, NoHotKeyAdded, Hook)                             \
    X(T, DeleteHotKey, NothingForName, Hook)                         \
    X(T, GetHotKey, NoHotKey, Hook)                                  \
    X(T, GetHotKeyCommand, NoCommand, Hook)                          \
    X(T, CheckHotKeyRegistration, NoRegistration, Hook)              \
    X(T, StoreToolPreset, NothingForName, Hook)                      \
    X(T, ActivateToolPreset, NothingForName, Hook)                   \
    X(T, RefreshHotkeysAssignment, ::RefreshHotkeysAssignment, Seam) \
    X(T, LoadPresets, NoPresets, Hook)                               \
    X(T, SetPickerColor, NoPicker, Hook)                             \
    X(T, GlobalCubemapPreview, ::GlobalCubemapPreview, Seam)         \
    X(T, PenOpacity, LoadTimeOpacity, Hook)                          \
    X(T, MtlNavyType, MaterialTarget, Hook)                          \
    X(T, ExtendedMtlOp, OwnExtendedFlag, Seam)                       \
    X(T, ExtendedMtlOpState, OwnExtendedState, Seam)                 \
    X(T, CreateMtlOpacityControl, Nothing, Hook)                     \
    X(T, SetMtlOpacityVisible, NothingForFlag, Hook)                 \
    X(T, MtlOpacityVisible, No, Hook)                                \
    X(T, ProcessDeltas, NoDeltas, Hook)                              \
    X(T, SetWindowTitle, comms::cMain_SetWindowTitle, Seam)          \
    X(T, DrawProgress, DrawProgressBox, Seam)                        \
    X(T, SymmCreateFromPick, No, Hook)                               \
    X(T, SymmGetRotation, NoRotation, Hook)                          \
    X(T, SymmTransformPt, SamePoint, Hook)                           \
    X(T, SymmTransformVec, SameVector, Hook)                         \
    X(T, ClearDepHash, Nothing, Hook)                                \
    X(T, WarnPaintiongOnInvisibleLayer, Nothing, Hook)               \
    X(T, ShowFloatingWarning, NoBanner, Hook)                        \
    X(T, TakeShortcutPreset, NoPreset, Hook)                         \
    X(T, ApplyShortcutPreset, IgnorePreset, Hook)                    \
    X(T, NewShortcutPreset, NoPreset, Hook)                          \
    X(T, SetOrthoCamera, NothingForFlag, Hook)                       \
    X(T, HaveCurVObj, No, Hook)                                      \
    X(T, CurVObjScale, UnitScale, Hook)                              \
    X(T, CurVObjPointInv, SamePoint, Hook)                           \
    X(T, CurVObjTransformNrmInv, SameDirection, Hook)                \
    X(T, RestoreCurVObjFromBackup, Nothing, Hook)                    \
    X(T, OperateDependence, SameWeight, Hook)                        \
    X(T, OperateDependencePL, SameWeightPL, Hook)                    \
    X(T, GetUVfrmPI, NoUV, Hook)                                     \
    X(T, GetUVfrmPIPL, NoUVPL, Hook)                                 \
    X(T, RememFolderState, KeepFolder, Hook)                         \
    X(T, MemFolderState, ForgetFolder, Hook)                         \
    X(T, ShowFileDialog, InterfaceDialog, Seam)                      \
    X(T, TP_Global, NoTarget, Hook)                                  \
    X(T, UVSToS, SameTexel, Hook)                                    \
    X(T, ConvertPicToContour, NoContours, Hook)                      \
    X(T, PenCursor, LoadTimeCursor, Hook)                            \
    X(T, SetWholeScreenCursor, NoCursorKind, Hook)                   \
    X(T, WhiteTexture, NoTexture, Hook)                              \
    X(T, EraserPressed, No, Hook)                                    \
    X(T, ProcessFillUsage, Nothing, Hook)                            \
    X(T, EraserProcess, Nothing, Hook)                               \
    X(T, UseFillInOtherTools, OwnFillFlag, Seam)                     \
    X(T, PickOption, OwnPickFlag, Seam)                              \
    X(T, AddToolClassPanel, NoPanel, Hook)                           \
    X(T, Draw2DHandler, NoHandle, Hook)                              \
    X(T, GetUvPrvRect, NoUvView, Hook)                               \
    X(T, EditObjectBox, InterfaceObjectBox, Seam)
// Has to stay below the defaults and the list, because the rows name functions of the unnamed
// namespace above, which no other source file can see.
PELM_HOOK_TABLE(cTool_Services, PELM_TOOL_ENTRIES)

