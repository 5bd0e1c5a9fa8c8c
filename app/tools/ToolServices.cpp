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
#include "comms/core/cMat3.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"
#include "comms/main/cMacMain.h"

namespace {
BaseWidget *NoWidget() { return nullptr; }
void Nothing() {}
void NoContours(comms::cImage &, DynArray<OneSelPoint, 15> &, const Rct &) {
    comms::CoreWarning("Images cannot be traced into outlines yet");
}
void NothingForName(const char *) {}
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
bool *OwnFillFlag() {
    static bool Flag = false;
    return &Flag;
}
bool *OwnPickFlag(int Which) {
    static bool Flags[3] = {false, true, true};
    return Which >= 0 && Which < 3 ? &Flags[Which] : nullptr;
}
BaseWidget *NoPanel(const char *, BaseClass *) { return nullptr; }
int FloodFill() { return 1; }
bool *NoSliderState(const char *, bool) { return nullptr; }
void NoHotKeyAdded(const char *, int, bool, bool, bool, bool, bool) {}
bool NoHotKey(const char *, int &, unsigned &) { return false; }
const char *NoCommand(int, bool, bool, bool) { return nullptr; }
bool NoRegistration(const char *, int, bool, bool, bool) { return false; }
comms::cMat3 NoRotation(const comms::cVec3 &) { return comms::cMat3::Identity; }
comms::cVec3 SamePoint(const comms::cVec3 &p) { return p; }
comms::cVec3 SameVector(const comms::cVec3 &, const comms::cVec3 &v) { return v; }
float UnitScale() { return 1.0f; }
comms::cVec3 SameDirection(const comms::cVec3 &v) { return comms::cVec3::Normalize(v); }
void SameWeight(float &, ModPointInfo &) {}
void SameWeightPL(float &, ModPointInfoPL &) {}
comms::cVec2 NoUV(const ModPointInfo &) { return comms::cVec2(0.0f, 0.0f); }
comms::cVec2 NoUVPL(const ModPointInfoPL &) { return comms::cVec2(0.0f, 0.0f); }
void KeepFolder(const char *, DString &) {}
void ForgetFolder(const char *, const DString &) {}
bool InterfaceDialog(BasicFileDialog &Dialog, DString &Folder) { return ButtonManagerHooks::ShowFileDialog(Dialog, Folder); }
NavyAcceptor *NoTarget() { return nullptr; }
void SameTexel(comms::cVec3 &) {}
PenCursorOptions LoadTimeCursor() { return PenCursorOptions(); }
void NoCursorKind(int) {}
int NoTexture() { return -1; }
void SetPage(int Page) { BasicTool::CurrentPage = Page; }
float LoadTimeOpacity() { return 0.3f; }
int MaterialTarget() { return 0; }
bool *OwnExtendedFlag() {
    static bool Flag = false;
    return &Flag;
}
bool *OwnExtendedState() {
    static bool Flag = false;
    return &Flag;
}
void NoDeltas(TexturePattern *) {}

int SumOfStrip() {
    BaseWidget *Strip = cTool_Services::Toolset();
    if (Strip == nullptr) {
        return 0;
    }
    float Sum = 0;
    for (int i = 0; i < Strip->SubWidgets.Count(); i++) {
        const BaseWidget *w = Strip->SubWidgets[i];
        if (BaseWidget::IsLive(w) && w->IsVisible()) {
            Sum += w->Width;
        }
    }
    return int(Sum);
}
} // namespace

BaseWidget *(*cTool_Services::Root)() = NoWidget;
BaseWidget *(*cTool_Services::ToolPanel)() = NoWidget;
BaseWidget *(*cTool_Services::Toolset)() = NoWidget;
void (*cTool_Services::ChooseGlobalPage)(int) = SetPage;
void (*cTool_Services::CreateEmptyDockHeader)() = Nothing;
void (*cTool_Services::AddToolsetCameraParams)() = Nothing;
void (*cTool_Services::SToUV)(comms::cVec2 &) = NothingForPoint;
comms::cVec3 (*cTool_Services::WorldCenter)() = Origin;
int (*cTool_Services::PickVertMode)() = FloodFill;
void (*cTool_Services::DestroyToolParam)() = Nothing;
int (*cTool_Services::GetToolsetWidth)() = SumOfStrip;
void (*cTool_Services::AddToolsetPenControls)(bool, bool) = NothingForFlags;
void (*cTool_Services::AddToolsetChannelControl)(int) = NothingForInt;
void (*cTool_Services::AddToolsetDeepControls)(bool) = NothingForFlag;
void (*cTool_Services::AddToolsetColorControls)() = Nothing;
void (*cTool_Services::AddToolsetSpecularControls)() = Nothing;
void (*cTool_Services::AddToolsetFlipper)(const char *) = [](const char *) {};
void (*cTool_Services::AddToolsetSlider)(const char *, const char *, int, float *, float, float) =
    [](const char *, const char *, int, float *, float, float) {};
void (*cTool_Services::AddToolsetText)(const char *, const char *) = [](const char *, const char *) {};
void (*cTool_Services::AddToolsetBlank)(int) = NothingForInt;
bool *(*cTool_Services::GetSliderState)(const char *, bool) = NoSliderState;
void (*cTool_Services::AddHotKey)(const char *, int, bool, bool, bool, bool, bool) = NoHotKeyAdded;
void (*cTool_Services::DeleteHotKey)(const char *) = NothingForName;
bool (*cTool_Services::GetHotKey)(const char *, int &, unsigned &) = NoHotKey;
const char *(*cTool_Services::GetHotKeyCommand)(int, bool, bool, bool) = NoCommand;
bool (*cTool_Services::CheckHotKeyRegistration)(const char *, int, bool, bool, bool) = NoRegistration;
void (*cTool_Services::StoreToolPreset)(const char *) = NothingForName;
void (*cTool_Services::ActivateToolPreset)(const char *) = NothingForName;
void (*cTool_Services::RefreshHotkeysAssignment)(BaseWidget *) = ::RefreshHotkeysAssignment;
void (*cTool_Services::LoadPresets)(const char *, bool) = NoPresets;
void (*cTool_Services::SetPickerColor)(int, const comms::cVec3 &) = NoPicker;
bool (*cTool_Services::GlobalCubemapPreview)() = ::GlobalCubemapPreview;
float (*cTool_Services::PenOpacity)() = LoadTimeOpacity;
int (*cTool_Services::MtlNavyType)() = MaterialTarget;
bool *(*cTool_Services::ExtendedMtlOp)() = OwnExtendedFlag;
bool *(*cTool_Services::ExtendedMtlOpState)() = OwnExtendedState;
void (*cTool_Services::CreateMtlOpacityControl)() = Nothing;
void (*cTool_Services::SetMtlOpacityVisible)(bool) = NothingForFlag;
bool (*cTool_Services::MtlOpacityVisible)() = No;
void (*cTool_Services::ProcessDeltas)(TexturePattern *) = NoDeltas;
void (*cTool_Services::SetWindowTitle)(const char *) = comms::cMain_SetWindowTitle;
void (*cTool_Services::DrawProgress)(const ProgressBox &) = DrawProgressBox;

bool (*cTool_Services::SymmCreateFromPick)() = No;
comms::cMat3 (*cTool_Services::SymmGetRotation)(const comms::cVec3 &) = NoRotation;
comms::cVec3 (*cTool_Services::SymmTransformPt)(const comms::cVec3 &) = SamePoint;
comms::cVec3 (*cTool_Services::SymmTransformVec)(const comms::cVec3 &, const comms::cVec3 &) = SameVector;
void (*cTool_Services::ClearDepHash)() = Nothing;
void (*cTool_Services::WarnPaintiongOnInvisibleLayer)() = Nothing;
void (*cTool_Services::ShowFloatingWarning)(const char *, int) = NoBanner;
BaseClass *(*cTool_Services::TakeShortcutPreset)() = NoPreset;
void (*cTool_Services::ApplyShortcutPreset)(BaseClass *) = IgnorePreset;
BaseClass *(*cTool_Services::NewShortcutPreset)() = NoPreset;
void (*cTool_Services::SetOrthoCamera)(bool) = NothingForFlag;

bool (*cTool_Services::HaveCurVObj)() = No;
float (*cTool_Services::CurVObjScale)() = UnitScale;
comms::cVec3 (*cTool_Services::CurVObjPointInv)(const comms::cVec3 &) = SamePoint;
comms::cVec3 (*cTool_Services::CurVObjTransformNrmInv)(const comms::cVec3 &) = SameDirection;
void (*cTool_Services::RestoreCurVObjFromBackup)() = Nothing;
void (*cTool_Services::OperateDependence)(float &, ModPointInfo &) = SameWeight;
void (*cTool_Services::OperateDependencePL)(float &, ModPointInfoPL &) = SameWeightPL;
comms::cVec2 (*cTool_Services::GetUVfrmPI)(const ModPointInfo &) = NoUV;
comms::cVec2 (*cTool_Services::GetUVfrmPIPL)(const ModPointInfoPL &) = NoUVPL;

void (*cTool_Services::RememFolderState)(const char *, DString &) = KeepFolder;
void (*cTool_Services::MemFolderState)(const char *, const DString &) = ForgetFolder;
bool (*cTool_Services::ShowFileDialog)(BasicFileDialog &, DString &) = InterfaceDialog;
void (*cTool_Services::SavePen)() = Nothing;
NavyAcceptor *(*cTool_Services::TP_Global)() = NoTarget;
void (*cTool_Services::UVSToS)(comms::cVec3 &) = SameTexel;
void (*cTool_Services::ConvertPicToContour)(comms::cImage &, DynArray<OneSelPoint, 15> &, const Rct &) = NoContours;
PenCursorOptions (*cTool_Services::PenCursor)() = LoadTimeCursor;
void (*cTool_Services::SetWholeScreenCursor)(int) = NoCursorKind;
int (*cTool_Services::WhiteTexture)() = NoTexture;

bool (*cTool_Services::EraserPressed)() = No;
void (*cTool_Services::ProcessFillUsage)() = Nothing;
void (*cTool_Services::EraserProcess)() = Nothing;
bool *(*cTool_Services::UseFillInOtherTools)() = OwnFillFlag;
bool *(*cTool_Services::PickOption)(int) = OwnPickFlag;
BaseWidget *(*cTool_Services::AddToolClassPanel)(const char *, BaseClass *) = NoPanel;

namespace {
int NoHandle(int, int) { return -1; }
Rct NoUvView() { return Rct{0, 0, 0, 0}; }
} // namespace

int (*cTool_Services::Draw2DHandler)(int, int) = NoHandle;
Rct (*cTool_Services::GetUvPrvRect)() = NoUvView;

namespace {
int InterfaceObjectBox(BaseClass *Object) {
    return ShowModalMessageBox(" ", "", StdButtons::OkCancel(), 0, Object, nullptr, nullptr, 0);
}
} // namespace

int (*cTool_Services::EditObjectBox)(BaseClass *) = InterfaceObjectBox;

void cTool_Services::ResetAll() {
    EditObjectBox = InterfaceObjectBox;
    Draw2DHandler = NoHandle;
    GetUvPrvRect = NoUvView;
    Root = NoWidget;
    ToolPanel = NoWidget;
    Toolset = NoWidget;
    ChooseGlobalPage = SetPage;
    RememFolderState = KeepFolder;
    MemFolderState = ForgetFolder;
    ShowFileDialog = InterfaceDialog;
    ConvertPicToContour = NoContours;
    SavePen = Nothing;
    TP_Global = NoTarget;
    UVSToS = SameTexel;
    PenCursor = LoadTimeCursor;
    SetWholeScreenCursor = NoCursorKind;
    WhiteTexture = NoTexture;
    CreateEmptyDockHeader = Nothing;
    AddToolsetCameraParams = Nothing;
    SToUV = NothingForPoint;
    WorldCenter = Origin;
    PickVertMode = FloodFill;
    DestroyToolParam = Nothing;
    GetToolsetWidth = SumOfStrip;
    AddToolsetPenControls = NothingForFlags;
    AddToolsetChannelControl = NothingForInt;
    AddToolsetDeepControls = NothingForFlag;
    AddToolsetColorControls = Nothing;
    AddToolsetSpecularControls = Nothing;
    AddToolsetFlipper = [](const char *) {};
    AddToolsetSlider = [](const char *, const char *, int, float *, float, float) {};
    AddToolsetText = [](const char *, const char *) {};
    AddToolsetBlank = NothingForInt;
    GetSliderState = NoSliderState;
    AddHotKey = NoHotKeyAdded;
    DeleteHotKey = NothingForName;
    GetHotKey = NoHotKey;
    GetHotKeyCommand = NoCommand;
    CheckHotKeyRegistration = NoRegistration;
    StoreToolPreset = NothingForName;
    ActivateToolPreset = NothingForName;
    RefreshHotkeysAssignment = ::RefreshHotkeysAssignment;
    LoadPresets = NoPresets;
    SetPickerColor = NoPicker;
    GlobalCubemapPreview = ::GlobalCubemapPreview;
    PenOpacity = LoadTimeOpacity;
    MtlNavyType = MaterialTarget;
    ExtendedMtlOp = OwnExtendedFlag;
    ExtendedMtlOpState = OwnExtendedState;
    CreateMtlOpacityControl = Nothing;
    SetMtlOpacityVisible = NothingForFlag;
    MtlOpacityVisible = No;
    ProcessDeltas = NoDeltas;
    SetWindowTitle = comms::cMain_SetWindowTitle;
    DrawProgress = DrawProgressBox;
    SymmCreateFromPick = No;
    SymmGetRotation = NoRotation;
    SymmTransformPt = SamePoint;
    SymmTransformVec = SameVector;
    HaveCurVObj = No;
    CurVObjScale = UnitScale;
    CurVObjPointInv = SamePoint;
    CurVObjTransformNrmInv = SameDirection;
    RestoreCurVObjFromBackup = Nothing;
    OperateDependence = SameWeight;
    OperateDependencePL = SameWeightPL;
    GetUVfrmPI = NoUV;
    GetUVfrmPIPL = NoUVPL;
    ClearDepHash = Nothing;
    WarnPaintiongOnInvisibleLayer = Nothing;
    ShowFloatingWarning = NoBanner;
    EraserPressed = No;
    ProcessFillUsage = Nothing;
    EraserProcess = Nothing;
    UseFillInOtherTools = OwnFillFlag;
    PickOption = OwnPickFlag;
    AddToolClassPanel = NoPanel;
    TakeShortcutPreset = NoPreset;
    ApplyShortcutPreset = IgnorePreset;
    NewShortcutPreset = NoPreset;
    SetOrthoCamera = NothingForFlag;
}
