// The engine's file dialogs and alert boxes: the rules of cIO::LoadFileDialog and
// cIO::SaveFileDialog (filters, extensions, format menu, remembered folders) around a
// dialog front end. The front end is a function pointer the window's UI installs; tests
// answer through it. Main thread only.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

class cMacMain_OpenDialog {
public:
    cMacMain_OpenDialog(const char *Title, const comms::cList<comms::cStr> &Filters, const char *DefaultName,
                        const char *InitialFolder);
    // Lower-cases the filters, drops empty ones and leading dots.
    void Init();
    // -50 without filters; otherwise shows the dialog and accepts a chosen file only when its
    // extension is one of the filters (case ignored). 0 after the dialog ran.
    int Run();

    comms::cStr Title;
    comms::cList<comms::cStr> Filters;
    comms::cStr InitialFolder;
    comms::cStr DefaultName;
    comms::cStr Path;
    bool Chosen = false;
};

class cMacMain_SaveDialog {
public:
    cMacMain_SaveDialog(const char *Title, const comms::cList<comms::cStr> &Filters, const char *DefaultExtension,
                        const char *DefaultName, const char *InitialFolder);
    // Normalises the filters and the default extension, moves the default extension's filter
    // to the front and builds the format menu.
    void Init();
    // -50 without filters; otherwise shows the dialog and appends to a chosen path without a
    // listed extension the extension of the format picked (before any pick the default
    // extension, else the first filter). 0 after the dialog ran.
    int Run();
    // The user picks format Index in the menu: a listed suffix of the current name becomes
    // its suffix, a name without one gets it appended, an empty name stays empty.
    void PickFormat(int Index);

    comms::cStr Title;
    comms::cList<comms::cStr> Filters;
    comms::cStr DefaultExtension;
    comms::cStr InitialFolder;
    comms::cStr DefaultName;
    comms::cStr Path;
    int CurrentFormat = -1;
    comms::cList<comms::cStr> FormatNames;
    comms::cList<comms::cStr> FormatSuffixes;
    // The file name shown in the dialog's name field.
    comms::cStr FileName;
    bool Chosen = false;
};

// The dialog front ends: they show the dialog modally and, when the user confirms, set
// Path (and FileName for the save dialog) and Chosen. Defaults: log that no dialog can be
// shown and choose nothing.
struct cMacDialogs_UI {
    static void (*RunOpen)(cMacMain_OpenDialog *Dialog);
    static void (*RunSave)(cMacMain_SaveDialog *Dialog);
    // Alert boxes: Ok returns when dismissed; YesNo answers true for "Yes". Defaults: log the
    // texts; YesNo answers No.
    static void (*AlertOk)(const char *Title, const char *Text);
    static bool (*AlertYesNo)(const char *Title, const char *Text);
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

namespace comms {

class cMessageBox {
public:
    static void Ok(const char *Title, const char *Text);
    static bool YesNo(const char *Title, const char *Text);
};

// The bodies of cIO::LoadFileDialog and cIO::SaveFileDialog.
bool cMacMain_LoadFileDialog(const char *Title, const cList<cStr> &Filters, cStr *Path, const char *Name,
                             const char *DefaultName);
bool cMacMain_SaveFileDialog(const char *Title, const cList<cStr> &Filters, cStr *Path, const char *Name,
                             const char *DefaultExtension, const char *DefaultName);
// Installs the two bodies into cIO.
void cMacDialogs_InstallHooks();

} // namespace comms
