// comms::cDialogWindow: the in-window modal dialogs of the platform layer: alerts, and the
// open and save dialogs as a plain list of the folder's entries. A dialog is a widget on the
// top drawn layer holding the input capture; RunModal runs frames (ProcessRenderCycle) until
// a button is pressed, the program is asked to quit, or no window exists.
//
// cDialogWindow_Install makes these the front ends of the engine's file dialogs, alerts and
// font panel (cMacDialogs_UI, cMacFont_UI).
//
// Tests answer through OnModalPass, called before every frame of the modal loop.
//
// Main thread only.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cRect.h"
#include "comms/core/cStr.h"
#include "comms/render/cWidget.h"

namespace comms {

class cDialogWindow : public cWidget {
public:
    enum Kind { Alert, Open, Save };

    // Buttons: their labels left to right; Default answers Enter, Cancel answers Esc and is
    // the result when the loop ends without a press.
    cDialogWindow(Kind DialogKind, const char *Title, const char *Text, const cList<cStr> &Buttons, int Default,
                  int Cancel);

    // The index of the button pressed; Cancel when there is no window or the program is
    // quitting (logged). Not re-entrant for one object.
    int RunModal();

    // ---- What the user does; tests call these too ----
    void Press(int Button);
    // Lists Path's entries: "../" first unless at the root, folders (ending in "/") then files
    // whose extension is one of Filters (all files without filters), each sorted. A folder
    // that cannot be read lists only "../". Selection and scroll are reset.
    void EnterFolder(const char *Path);
    // Selects the entry; a click on the selected folder enters it, on the selected file of an
    // open dialog presses the default button; in a save dialog a file's name becomes Name.
    void ClickEntry(int Index);
    void PickFormat(int Index);
    // Folder + the selected file (open) or Name (save); "" when there is none.
    cStr ChosenPath() const;

    // ---- Layout, top-left window pixels ----
    cRect BoxRect() const;
    cRect ListRect() const;
    cRect ButtonRect(int Index) const;
    cRect FormatRect(int Index) const;
    cRect NameRect() const;
    int VisibleRows() const;
    static constexpr int RowHeight = 16;

    // ---- cWidget ----
    void OnRender() override;
    bool OnButtonDown(int Code) override;
    bool OnButtonUp(int) override { return true; }
    bool OnMouseMove() override { return true; }
    bool OnChar(int Code, bool IsCode) override;
    bool IsHot(bool) override { return true; }

    Kind m_Kind;
    cStr m_Title, m_Text;
    cList<cStr> m_Buttons;
    int m_Default, m_Cancel;
    cList<cStr> m_Filters;
    cStr m_Folder; // ends in "/"
    cList<cStr> m_Entries;
    int m_Selected = -1, m_Scroll = 0;
    cStr m_Name;             // the save dialog's name field
    cList<cStr> m_Formats;   // the save dialog's format menu
    int m_Format = -1;
    // Called when a format is picked: the save dialog's naming rules, given the dialog.
    void (*m_OnFormat)(cDialogWindow *Dialog, int Index, void *Context) = nullptr;
    void *m_FormatContext = nullptr;
    int m_Result = -1;

    static void (*OnModalPass)(cDialogWindow *Dialog);
    // Puts OnModalPass back to its default (none).
    static void ResetAll();
    // The dialog whose modal loop runs innermost; null when none.
    static cDialogWindow *s_Current;
};

// Installs the front ends and the one-line text box (cIO::InputString).
void cDialogWindow_Install();

} // namespace comms
