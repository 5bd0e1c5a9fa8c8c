/*
 * Runs the load and save file dialogs and the alert boxes through replaceable front-end functions,
 * keeping the rules on filters and extensions on this side of them. A load or save call builds a
 * dialog object, calls Init to normalise its lists, then Run, which hands the object to the front
 * end and judges what comes back in Path and Chosen. Init has to come before Run, because the
 * extension check compares against filters without a leading dot. A confirmed choice also updates
 * the folder kept under the caller's Name.
 */
#include "comms/main/cMacDialogs.h"
#include "comms/core/cHookRegistry.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/platform/cInput.h"

using namespace comms;

namespace {

// Run's answer when there are no filters. The load and save functions below do not read it: Chosen
// is still false then, and that is what they report.
const int ParamErr = -50;

// Lower case (A to Z only), no leading dot, empty ones dropped.
void NormaliseFilters(cList<cStr> *Filters) {
    // A second list avoids removing entries while indexing. {".PNG", "", "."} becomes {"png"}.
    cList<cStr> Kept;
    for (int i = 0; i < Filters->Count(); i++) {
        cStr Filter = (*Filters)[i].ToLower();
        if (Filter.ToCharPtr()[0] == '.') {
            Filter = cStr(Filter.ToCharPtr() + 1);
        }
        // Tested after the dot is gone, so that a lone "." is dropped too.
        if (!Filter.IsEmpty()) {
            Kept.Add(Filter);
        }
    }
    *Filters = Kept;
}

// A path without an extension is never listed, whatever the filters are.
bool ExtensionListed(const cStr &Path, const cList<cStr> &Filters) {
    const cStr Extension = Path.GetFileExtension();
    if (Extension.IsEmpty()) {
        return false;
    }
    for (int i = 0; i < Filters.Count(); i++) {
        if (cStr::CompareNoCase(Extension.ToCharPtr(), Filters[i].ToCharPtr()) == 0) {
            return true;
        }
    }
    return false;
}

// Chosen is left alone here and in NoSave; Run has set it to false, so the caller sees a cancelled
// dialog.
void NoOpen(cMacMain_OpenDialog *Dialog) { CoreLog("No open dialog available: \"%s\"", Dialog->Title.ToCharPtr()); }
void NoSave(cMacMain_SaveDialog *Dialog) { CoreLog("No save dialog available: \"%s\"", Dialog->Title.ToCharPtr()); }
// Null texts become "" because a null pointer for %s is undefined behaviour.
void LogOk(const char *Title, const char *Text) {
    CoreLog("%s: %s", Title != nullptr ? Title : "", Text != nullptr ? Text : "");
}
bool LogNo(const char *Title, const char *Text) {
    LogOk(Title, Text);
    return false;
}

} // namespace

// Each row ties a member of cMacDialogs_UI to the default above that it is defined with.
#define PELM_MAC_DIALOGS_UI_ENTRIES(X, T) \
    X(T, RunOpen, NoOpen, Hook)           \
    X(T, RunSave, NoSave, Hook)           \
    X(T, AlertOk, LogOk, Hook)            \
    X(T, AlertYesNo, LogNo, Hook)
PELM_HOOK_TABLE(cMacDialogs_UI, PELM_MAC_DIALOGS_UI_ENTRIES)

cMacMain_OpenDialog::cMacMain_OpenDialog(const char *Title, const cList<cStr> &Filters, const char *DefaultName,
                                         const char *InitialFolder)
    : Title(Title != nullptr ? Title : ""), Filters(Filters), InitialFolder(InitialFolder != nullptr ? InitialFolder : ""),
      DefaultName(DefaultName != nullptr ? DefaultName : "") {}

void cMacMain_OpenDialog::Init() { NormaliseFilters(&Filters); }

int cMacMain_OpenDialog::Run() {
    if (Filters.Count() == 0) {
        return ParamErr;
    }
    // Cleared so that a second Run on the same object does not report the earlier choice.
    Chosen = false;
    cMacDialogs_UI::RunOpen(this);
    // The front end may return a file outside the filters. With the filter "png", "a.txt" is
    // turned into a cancel: Run still returns 0, and Path keeps the rejected name.
    if (Chosen && !ExtensionListed(Path, Filters)) {
        Chosen = false;
    }
    return 0;
}

cMacMain_SaveDialog::cMacMain_SaveDialog(const char *Title, const cList<cStr> &Filters, const char *DefaultExtension,
                                         const char *DefaultName, const char *InitialFolder)
    : Title(Title != nullptr ? Title : ""), Filters(Filters),
      DefaultExtension(DefaultExtension != nullptr ? DefaultExtension : ""),
      InitialFolder(InitialFolder != nullptr ? InitialFolder : ""), DefaultName(DefaultName != nullptr ? DefaultName : "") {}

// The order matters: filters are normalised before the default extension is looked up in them, and
// the menu is built after the swap, so that menu entry i stands for Filters[i].
void cMacMain_SaveDialog::Init() {
    NormaliseFilters(&Filters);
    if (!DefaultExtension.IsEmpty()) {
        DefaultExtension = DefaultExtension.ToLower();
        if (DefaultExtension.ToCharPtr()[0] == '.') {
            DefaultExtension = cStr(DefaultExtension.ToCharPtr() + 1);
        }
        // Index 0 needs no move. The two entries swap places, the others stay: {"jpg", "tga",
        // "png"} with default "png" becomes {"png", "tga", "jpg"}. A default that is not listed
        // changes nothing here.
        for (int i = 1; i < Filters.Count(); i++) {
            if (Filters[i] == DefaultExtension) {
                const cStr First = Filters[0];
                Filters[0] = Filters[i];
                Filters[i] = First;
                break;
            }
        }
    }
    // Emptied first so that another Init does not double the menu. "png" gives the name "PNG" and
    // the suffix ".png".
    FormatNames.Clear();
    FormatSuffixes.Clear();
    for (int i = 0; i < Filters.Count(); i++) {
        FormatNames.Add(Filters[i].ToUpper());
        cStr Suffix(".");
        Suffix.Append(Filters[i].ToCharPtr());
        FormatSuffixes.Add(Suffix);
    }
    FileName = DefaultName;
}

// Works on FileName alone and leaves Path to the front end. An index outside the menu changes
// nothing, the current format included.
void cMacMain_SaveDialog::PickFormat(int Index) {
    if (Index < 0 || Index >= FormatSuffixes.Count()) {
        return;
    }
    // One suffix at most is removed: with tga, png and jpg listed, picking jpg turns "a.tga.png"
    // into "a.tga.jpg".
    for (int i = 0; i < FormatSuffixes.Count(); i++) {
        const cStr &Suffix = FormatSuffixes[i];
        if (FileName.EndsWith(Suffix.ToCharPtr())) {
            cStr Base;
            Base.Append(FileName.ToCharPtr(), 0, FileName.Length() - Suffix.Length());
            FileName = Base;
            break;
        }
    }
    // Only the extension changes: a name not typed yet stays empty rather than becoming the
    // bare suffix, which the next typing would run into (".pngname").
    if (!FileName.IsEmpty()) {
        FileName.Append(FormatSuffixes[Index].ToCharPtr());
    }
    // Stored even when the name is empty, since Run needs the pick to complete the path.
    CurrentFormat = Index;
}

int cMacMain_SaveDialog::Run() {
    if (Filters.Count() == 0) {
        return ParamErr;
    }
    Chosen = false;
    cMacDialogs_UI::RunSave(this);
    // A name without a listed extension gets the chosen format's (the default's before any
    // choice), appended: what follows a dot the user typed ("v1.2") is part of the name.
    if (Chosen && !ExtensionListed(Path, Filters)) {
        // CurrentFormat is -1 until a pick, hence the range test. Filters[0] exists because Run
        // has already returned for an empty list.
        const cStr &Extension = CurrentFormat >= 0 && CurrentFormat < Filters.Count() ? Filters[CurrentFormat]
                                : !DefaultExtension.IsEmpty()                        ? DefaultExtension
                                                                                     : Filters[0];
        // A trailing dot is reused: "shot." becomes "shot.png", not "shot..png".
        if (Path.EndsWith(".")) {
            Path.Append(Extension.ToCharPtr());
        } else {
            Path.Append(".");
            Path.Append(Extension.ToCharPtr());
        }
    }
    return 0;
}

namespace comms {

void cMessageBox::Ok(const char *Title, const char *Text) { cMacDialogs_UI::AlertOk(Title, Text); }

bool cMessageBox::YesNo(const char *Title, const char *Text) { return cMacDialogs_UI::AlertYesNo(Title, Text); }

bool cMacMain_LoadFileDialog(const char *Title, const cList<cStr> &Filters, cStr *Path, const char *Name,
                             const char *DefaultName) {
    cMacMain_OpenDialog Dialog(Title, Filters, DefaultName, cIO::GetFileDialogInitialFolder(Name).ToCharPtr());
    Dialog.Init();
    Dialog.Run();
    // On a cancel neither the stored folder nor the caller's Path is touched.
    if (Dialog.Chosen) {
        cIO::SetFileDialogInitialFolder(Name, Dialog.Path.GetFilePath().ToCharPtr());
        if (Path != nullptr) {
            *Path = Dialog.Path;
        }
    }
    // The clicks and keys of the dialog reach no widget.
    cInput::FreeEvents();
    return Dialog.Chosen;
}

bool cMacMain_SaveFileDialog(const char *Title, const cList<cStr> &Filters, cStr *Path, const char *Name,
                             const char *DefaultExtension, const char *DefaultName) {
    cMacMain_SaveDialog Dialog(Title, Filters, DefaultExtension, DefaultName,
                               cIO::GetFileDialogInitialFolder(Name).ToCharPtr());
    Dialog.Init();
    Dialog.Run();
    if (Dialog.Chosen) {
        cIO::SetFileDialogInitialFolder(Name, Dialog.Path.GetFilePath().ToCharPtr());
        if (Path != nullptr) {
            *Path = Dialog.Path;
        }
    }
    // Done after a cancel as well, since the dialog took input either way.
    cInput::FreeEvents();
    return Dialog.Chosen;
}

void cMacDialogs_InstallHooks() {
    cIO::s_LoadFileDialog = cMacMain_LoadFileDialog;
    cIO::s_SaveFileDialog = cMacMain_SaveFileDialog;
}

} // namespace comms
