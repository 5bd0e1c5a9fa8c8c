/*
 * Supplies the defaults behind the function pointers of OptionServices and NaviServices, so the
 * options and navigation code can call them before the shell installs its own. The small functions
 * at the top either do nothing, return a neutral value or ask the platform. Two entry tables then
 * pair each pointer with its default and are handed to PELM_HOOK_TABLE. Callers go through the
 * pointers, so replacing one changes the behaviour without touching the caller.
 */
#include "app/options/OptionServices.h"

#include "app/reflection/DString.h"
#include "app/render/PlatformShims.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/core/cHookRegistry.h"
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
// Without a user folder the empty string goes back before mkdir runs, so no PelmoraV3 folder is
// made relative to the working directory. Callers have to test for empty before they append a file
// name.
comms::cStr HomeOptions() {
    comms::cStr Home = comms::cIO::GetUserFolder();
    if (Home.IsEmpty()) {
        return Home;
    }
    // The separator has to be there before the append: "/home/u" becomes "/home/u/PelmoraV3/",
    // where a plain append would give "/home/uPelmoraV3/".
    Home.EnsureTrailingBackslash();
    Home.Append("PelmoraV3/");
    mkdir(Home.ToCharPtr(), 0777); // an existing folder is fine
    return Home;
}
bool GlyphTable() {
    InitUniTbl();
    return true;
}
// Blocks until a button is pressed. The form is passed as the panel of the box, so its controls
// edit the live settings while the box is open.
int OptionsBox(BaseClass *Form) {
    return ShowModalMessageBox(TextManager::GetText("OPTIONS"), "", StdButtons::OkApplySaveLoadCancel(), 0, Form,
                               nullptr, nullptr, 0);
}
bool XmlDialog(bool Save, DString &Path) {
    OpenFileDialog Open;
    SaveFileDialog Saving;
    // The cast makes both branches the same base type, so Dialog refers to one of the two objects
    // above and the calls below reach that object rather than a copy.
    BasicFileDialog &Dialog = Save ? static_cast<BasicFileDialog &>(Saving) : Open;
    Dialog.AddFilter("*.xml", "*.xml");
    Dialog.SetDefaultExtension("*.xml");
    Dialog.SetDefaultName(Path.cpchar());
    // The hook is given a copy, so Path keeps the caller's value when the dialog is cancelled.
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
// Works as XmlDialog does, but proposes no file name: Path serves as the starting folder argument
// only, and is overwritten once a file was chosen.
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

// Each row names a pointer of the struct, its default and its kind. The default must have the
// signature the struct declares, which is why one NoMove can serve the six move and scale rows. A
// pointer added to the struct needs a row here too.
#define PELM_NAVI_ENTRIES(X, T)                                                                    \
    X(T, InTexPreview, NoWindow, Hook)                                                             \
    X(T, MoveTexPreview, NoMove, Hook)                                                             \
    X(T, ScaleTexPreview, NoMove, Hook)                                                            \
    X(T, InColorPicker, NoWindow, Hook)                                                            \
    X(T, MovePicker, NoMove, Hook)                                                                 \
    X(T, ScalePicker, NoMove, Hook)                                                                \
    X(T, InUVPreview, NoWindow, Hook)                                                              \
    X(T, OnUVIsland, NoWindow, Hook)                                                               \
    X(T, MoveUVPrv, NoMove, Hook)                                                                  \
    X(T, ScaleUVPrv, NoMove, Hook)                                                                 \
    X(T, OrthoCamera, Perspective, Hook)                                                           \
    X(T, MtlNavyType, Zero, Hook)                                                                  \
    X(T, LeftToolsetWidth, Zero, Hook)                                                             \
    X(T, SetWorldCenter, NoCenter, Hook)                                                           \
    X(T, SetPrevRadius, NoRadius, Hook)                                                            \
    X(T, ChooseSchemeFile, SchemeDialog, Seam)
PELM_HOOK_TABLE(NaviServices, PELM_NAVI_ENTRIES)

#define PELM_OPTION_ENTRIES(X, T)                                                                  \
    X(T, NeedRecreate, NoRecreate, Hook)                                                           \
    X(T, GetPicker, KeepPicker, Hook)                                                              \
    X(T, SetPicker, IgnorePicker, Hook)                                                            \
    X(T, NowMs, ClockMs, Seam)                                                                     \
    X(T, CpuCount, Cpus, Seam)                                                                     \
    X(T, DrawText, NoText, Hook)                                                                   \
    X(T, ViewportWidth, NoWidth, Hook)                                                             \
    X(T, UserFolder, HomeOptions, Seam)                                                            \
    X(T, LoadGlyphTable, GlyphTable, Seam)                                                         \
    X(T, ShowOptionsBox, OptionsBox, Seam)                                                         \
    X(T, ChooseXmlFile, XmlDialog, Seam)                                                           \
    X(T, FillTool, NoFillTool, Hook)
PELM_HOOK_TABLE(OptionServices, PELM_OPTION_ENTRIES)

