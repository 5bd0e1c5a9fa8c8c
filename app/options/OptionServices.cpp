#include "app/options/OptionServices.h"

#include "app/reflection/DString.h"
#include "app/render/PlatformShims.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/platform/cThread.h"
#include "comms/platform/cTimer.h"

#include <sys/stat.h>

namespace {
void NoRecreate() {}
void KeepPicker(int &, int &) {}
void IgnorePicker(int, int) {}
int ClockMs() { return int(comms::cTimer::GetTimeMs()); }
int Cpus() { return comms::cThread::CpuCount(); }
void NoText(const char *, int, int, uint32_t) {}
int NoWidth() { return 0; }
comms::cStr HomeOptions() {
    comms::cStr Home = comms::cIO::GetUserFolder();
    if (Home.IsEmpty()) {
        return Home;
    }
    Home.EnsureTrailingBackslash();
    Home.Append("PelmoraV3/");
    mkdir(Home.ToCharPtr(), 0777); // an existing folder is fine
    return Home;
}
bool GlyphTable() {
    InitUniTbl();
    return true;
}
int OptionsBox(BaseClass *Form) {
    return ShowModalMessageBox(TextManager::GetText("OPTIONS"), "", StdButtons::OkApplySaveLoadCancel(), 0, Form,
                               nullptr, nullptr, 0);
}
bool XmlDialog(bool Save, DString &Path) {
    OpenFileDialog Open;
    SaveFileDialog Saving;
    BasicFileDialog &Dialog = Save ? static_cast<BasicFileDialog &>(Saving) : Open;
    Dialog.AddFilter("*.xml", "*.xml");
    Dialog.SetDefaultExtension("*.xml");
    Dialog.SetDefaultName(Path.cpchar());
    DString Folder(Path);
    if (!ButtonManagerHooks::ShowFileDialog(Dialog, Folder)) {
        return false;
    }
    Path.Assign(Dialog.GetFilePath());
    return true;
}
BaseClass *NoFillTool() { return nullptr; }
bool NoWindow(int, int) { return false; }
void NoMove(comms::cVec2) {}
bool Perspective() { return false; }
int Zero() { return 0; }
void NoCenter(const comms::cVec3 &) {}
void NoRadius(float) {}
bool SchemeDialog(bool Save, DString &Path) {
    OpenFileDialog Open;
    SaveFileDialog Saving;
    BasicFileDialog &Dialog = Save ? static_cast<BasicFileDialog &>(Saving) : Open;
    Dialog.AddFilter("Navigation - files", "*.Navigation");
    Dialog.SetDefaultExtension("Navigation");
    DString Folder(Path);
    if (!ButtonManagerHooks::ShowFileDialog(Dialog, Folder)) {
        return false;
    }
    Path.Assign(Dialog.GetFilePath());
    return true;
}
} // namespace

bool (*NaviServices::InTexPreview)(int, int) = NoWindow;
void (*NaviServices::MoveTexPreview)(comms::cVec2) = NoMove;
void (*NaviServices::ScaleTexPreview)(comms::cVec2) = NoMove;
bool (*NaviServices::InColorPicker)(int, int) = NoWindow;
void (*NaviServices::MovePicker)(comms::cVec2) = NoMove;
void (*NaviServices::ScalePicker)(comms::cVec2) = NoMove;
bool (*NaviServices::InUVPreview)(int, int) = NoWindow;
bool (*NaviServices::OnUVIsland)(int, int) = NoWindow;
void (*NaviServices::MoveUVPrv)(comms::cVec2) = NoMove;
void (*NaviServices::ScaleUVPrv)(comms::cVec2) = NoMove;
bool (*NaviServices::OrthoCamera)() = Perspective;
int (*NaviServices::MtlNavyType)() = Zero;
int (*NaviServices::LeftToolsetWidth)() = Zero;
void (*NaviServices::SetWorldCenter)(const comms::cVec3 &) = NoCenter;
void (*NaviServices::SetPrevRadius)(float) = NoRadius;
bool (*NaviServices::ChooseSchemeFile)(bool, DString &) = SchemeDialog;

void NaviServices::ResetAll() {
    InTexPreview = InColorPicker = InUVPreview = OnUVIsland = NoWindow;
    MoveTexPreview = ScaleTexPreview = MovePicker = ScalePicker = MoveUVPrv = ScaleUVPrv = NoMove;
    OrthoCamera = Perspective;
    MtlNavyType = LeftToolsetWidth = Zero;
    SetWorldCenter = NoCenter;
    SetPrevRadius = NoRadius;
    ChooseSchemeFile = SchemeDialog;
}

void (*OptionServices::NeedRecreate)() = NoRecreate;
void (*OptionServices::GetPicker)(int &, int &) = KeepPicker;
void (*OptionServices::SetPicker)(int, int) = IgnorePicker;
int (*OptionServices::NowMs)() = ClockMs;
int (*OptionServices::CpuCount)() = Cpus;
void (*OptionServices::DrawText)(const char *, int, int, uint32_t) = NoText;
int (*OptionServices::ViewportWidth)() = NoWidth;
comms::cStr (*OptionServices::UserFolder)() = HomeOptions;
bool (*OptionServices::LoadGlyphTable)() = GlyphTable;
int (*OptionServices::ShowOptionsBox)(BaseClass *) = OptionsBox;
bool (*OptionServices::ChooseXmlFile)(bool, DString &) = XmlDialog;
BaseClass *(*OptionServices::FillTool)() = NoFillTool;

void OptionServices::ResetAll() {
    NeedRecreate = NoRecreate;
    GetPicker = KeepPicker;
    SetPicker = IgnorePicker;
    NowMs = ClockMs;
    CpuCount = Cpus;
    DrawText = NoText;
    ViewportWidth = NoWidth;
    UserFolder = HomeOptions;
    LoadGlyphTable = GlyphTable;
    ShowOptionsBox = OptionsBox;
    ChooseXmlFile = XmlDialog;
    FillTool = NoFillTool;
}
