// The Window menu's layout and hotkey commands, the File menu's folder commands, the options
// dialog and the language switch.
#include "app/shell/Layouts.h"

#include "app/options/AppOptions.h"
#include "app/options/DocksLayout.h"
#include "app/options/OptForm.h"
#include "app/reflection/PathForms.h"
#include "app/render/PlatformShims.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/ui/Languages.h"
#include "comms/core/cIO.h"
#include "comms/core/cCoreHooks.h"
#include "comms/platform/cLog.h"

#include <cstdio>
#include <cstring>

namespace {

// Every layout, workspace and hotkey dialog starts here; remembered under "LAYOUT".
DString TempLayout("Layouts/");

// The file a page is reset from. Page 3 gives "ToolsPresets/page_3.xml", resolved for reading
// only; the reset writes to PageLayoutFile, so this source stays untouched.
comms::cStr DefaultPageFile(int Page) {
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "ToolsPresets/page_%d.xml", Page);
    return comms::cIO::ResolveReadPath(Buf);
}

// Replaces only the page's file on disk. The docks on screen follow when the caller runs
// RestoreLayout, which is why resetting all ten pages copies ten files and restores once.
void ResetPage(int Page) {
    __copyfile(DefaultPageFile(Page).ToCharPtr(), PageLayoutFile(Page).ToCharPtr(), false);
}

// A dialog of one filter (a second, first, when First is given); true with the chosen path.
bool Dialog(bool Save, const char *Label, const char *Filter, const char *Extension, const char *First,
            comms::cStr &Path) {
    // Both dialogs are built whatever Save says, because d is a reference and the object it binds
    // to has to outlive the rest of the function.
    OpenFileDialog Open;
    SaveFileDialog Saving;
    BasicFileDialog &d = Save ? static_cast<BasicFileDialog &>(Saving) : Open;
    // First goes in ahead of the main filter under the same label. Opening a workspace passes
    // "*.plm_wrokspace" here, so files with that ending can be picked too, while saving offers
    // "*.plm_workspace" alone.
    if (First != nullptr) {
        d.AddFilter(Label, First);
    }
    d.AddFilter(Label, Filter);
    d.SetDefaultExtension(Extension);
    AppOptions::RememFolderState("LAYOUT", TempLayout);
    if (!PenInterface::ShowFileDialog(d, TempLayout, true)) {
        return false;
    }
    // Reached only after the dialog was accepted, so a cancelled dialog does not store a folder.
    AppOptions::MemFolderState("LAYOUT", TempLayout.cpchar());
    // A null path becomes an empty one, and the function then answers false just as for a cancel;
    // callers may use Path without checking it when the answer is true.
    Path = d.GetFilePath() != nullptr ? d.GetFilePath() : "";
    return !Path.IsEmpty();
}

_str *NewText(const char *Text) {
    _str *s = new _str;
    s->Assign(Text);
    return s;
}

} // namespace

// Accepts exactly one digit: "7" gives 7, while "12", "07", "" and null give -1. Text[1] is read
// only once Text[0] is known to be a digit, so the read never passes the terminator.
int WorkspacePage(const char *Text) {
    if (Text == nullptr || Text[0] < '0' || Text[0] > '9' || Text[1] != 0) {
        return -1;
    }
    return Text[0] - '0';
}

void CollectWorkspace(ClassArray<_str> &List) {
    List.DeleteAll();
    for (int Page = 0; Page <= 9; Page++) {
        DString Text;
        // The number and the text are added together, and only after the read succeeded, so a
        // missing or empty file cannot shift the pairs. Loading such a workspace later leaves that
        // page's file as it is.
        if (!Text.ReadFromFile(PageLayoutFile(Page).ToCharPtr()) || Text.Length() == 0) {
            continue;
        }
        List.Add(NewText(comms::cStr::Format("%d", Page).ToCharPtr()));
        List.Add(NewText(Text.cpchar()));
    }
}

// For the list "3", text, "12", text, "4" the answer is 1: page 3 is written, "12" names no page
// and the last "4" has no text, which makes two skipped entries in the log line.
int WriteWorkspacePages(const ClassArray<_str> &List) {
    int Written = 0, Skipped = 0;
    const int n = List.Count();
    // The bound k + 1 < n keeps both halves of a pair in range; an odd last entry is never read
    // here and is counted after the loop.
    for (int k = 0; k + 1 < n; k += 2) {
        const int Page = List[k] != nullptr ? WorkspacePage(List[k]->cpchar()) : -1;
        if (Page < 0 || List[k + 1] == nullptr) {
            Skipped++;
            continue;
        }
        DString Text(List[k + 1]->cpchar());
        // Zero means success for this write, unlike the WriteToFile calls in WindowCmd, which are
        // tested for true. A page whose write fails counts neither as written nor as skipped.
        if (Text.WriteToFile(PageLayoutFile(Page).ToCharPtr()) == 0) {
            Written++;
        }
    }
    if (n % 2 != 0) {
        Skipped++;
    }
    if (Skipped > 0) {
        comms::cLog::Warning("Workspace: %d entries name no page 0 to 9 and were skipped", Skipped);
    }
    return Written;
}

int PenInterface::WindowCmd(int Code) {
    // Done for every code, so the folder the dialogs start in is created before one of them opens.
    comms::cIO::CreatePath(comms::cIO::ResolveWritePath("Layouts/", true).ToCharPtr());
    comms::cStr Path;
    switch (Code) {
    case 0:
        ResetPage(BasicTool::CurrentPage);
        cInterface_Services::RestoreLayout();
        break;
    case 1:
        for (int Page = 0; Page <= 9; Page++) {
            ResetPage(Page);
        }
        cInterface_Services::RestoreLayout();
        break;
    case 2:
        if (Dialog(true, "One page layout", "*.OnePageLayout", "OnePageLayout", nullptr, Path)) {
            // Saving and loading both register the dock layout classes before the layout object is
            // made and passed through a file.
            RegisterDockLayoutClasses();
            DocksLayout L;
            L.CollectDocksInfo();
            if (!L.WriteToFile(Path.ToCharPtr())) {
                comms::CoreError("Layouts: cannot write \"%s\"", Path.ToCharPtr());
            }
        }
        break;
    case 3:
        if (Dialog(false, "One page layout", "*.OnePageLayout", "OnePageLayout", nullptr, Path)) {
            RegisterDockLayoutClasses();
            DocksLayout L;
            L.SafeReadFromFile(Path.ToCharPtr());
            L.RestoreDocks();
        }
        break;
    case 4:
        if (Dialog(true, "Workspace", "*.plm_workspace", "plm_workspace", nullptr, Path)) {
            // CollectWorkspace reads the page files, not the docks on screen, so the current
            // arrangement has to be stored first to be part of the workspace.
            StoreLayout();
            ClassArray<_str> List;
            CollectWorkspace(List);
            if (!List.WriteToFile(Path.ToCharPtr())) {
                comms::CoreError("Layouts: cannot write \"%s\"", Path.ToCharPtr());
            }
        }
        break;
    case 5:
        if (Dialog(false, "Workspace", "*.plm_workspace", "plm_workspace", "*.plm_wrokspace", Path)) {
            // The order matters: store the present layout, overwrite the page files from the
            // workspace, then restore from them. Storing after the overwrite could replace a page
            // that was just loaded.
            StoreLayout();
            ClassArray<_str> List;
            List.SafeReadFromFile(Path.ToCharPtr());
            WriteWorkspacePages(List);
            cInterface_Services::RestoreLayout();
        }
        break;
    case 21:
        if (Dialog(true, "Hotkeys", "*.hotkeys", "hotkeys", nullptr, Path)) {
            if (!AppOptions::HotKeys.WriteToFile(Path.ToCharPtr())) {
                comms::CoreError("Layouts: cannot write \"%s\"", Path.ToCharPtr());
            }
        }
        break;
    case 31:
        if (Dialog(false, "Hotkeys", "*.hotkeys", "hotkeys", nullptr, Path)) {
            // Read aside first: a file that does not read keeps the keys there are.
            ClassArray<OneHotKey> Read;
            if (Read.SafeReadFromFile(Path.ToCharPtr()) && Read.Count() > 0) {
                // The old keys go only now that the file has given at least one entry. The new
                // ones are added field by field through AddHotKey, since Read and its entries end
                // with this block.
                AppOptions::HotKeys.DeleteAll();
                for (int i = 0; i < Read.Count(); i++) {
                    if (const OneHotKey *k = Read[i]) {
                        AppOptions::AddHotKey(k->ID.cpchar(), k->Code, k->Shift, k->Ctrl, k->Alt, false, false);
                    }
                }
                NeedRecreate = true;
            } else {
                comms::CoreError("Layouts: \"%s\" holds no hotkeys; the keys are kept", Path.ToCharPtr());
            }
        }
        break;
    default:
        break;
    }
    return 0;
}

int PenInterface::Browse(int Code) {
    // Indexed by Code from 0 to 10. Entries 5 and 8 are null because the branches below handle
    // those codes before the table is read, as they do 11; a code outside the range falls back to
    // entry 0.
    static const char *const Folders[] = {"",         "textures/patterns/", "textures/strips/", "textures/masks/",
                                          "patterns/", nullptr,              "samples/",         "objpens/",
                                          nullptr,    "Palette/",           "Shaders/",         nullptr};
    _str Path;
    if (Code == 5) {
        Path.Assign(GetSafeUserFolder("UserData/"));
    } else if (Code == 8) {
        Path.Assign(GetSafeUserFolder("UserData/StoreData/"));
    } else if (Code == 11) {
        Path.Assign(GetSafeFolder("Temp/"));
    } else {
        Path.Assign(Folders[Code >= 0 && Code <= 10 ? Code : 0]);
    }
    ConvertPathToFullForm(Path);
    ExecuteCommand("explore", Path.cpchar(), "");
    return 0;
}

bool PenInterface::ShowOptions() {
    ::ShowOptions();
    return true;
}

bool PenInterface::SelLang(int Index) {
    SelectLanguage(Index);
    // Only a flag is raised here; the interface is not rebuilt inside the menu callback that is
    // still running.
    NeedRecreate = true;
    return true;
}
