/*
 * Runs alerts and file dialogs inside the program's own window, blocking the caller in a nested
 * frame loop. A front end builds a cDialogWindow on its stack, sets filters, formats and name,
 * calls EnterFolder for a file dialog, then RunModal. Input changes the selection, folder or name
 * until Press stores m_Result, which Done reads through s_Current to end the loop. The front end
 * then takes the path from ChosenPath into the caller's struct. Drawing and hit testing share the
 * same rectangle methods, so a layout change moves both.
 */
#include "comms/dialogs/cDialogWindow.h"
#include "comms/core/cHookRegistry.h"

#include "comms/core/cColor.h"
#include "comms/core/cIO.h"
#include "comms/dialogs/DialogDrawing.h"
#include "comms/dialogs/cFontPanel.h"
#include "comms/dialogs/cInputString.h"
#include "comms/main/cMacDialogs.h"
#include "comms/main/cMacFont.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/widgets/cWidgets.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace comms {

#define PELM_DIALOG_WINDOW_ENTRIES(X, T) \
    X(T, OnModalPass, nullptr, Seam)
PELM_HOOK_TABLE(cDialogWindow, PELM_DIALOG_WINDOW_ENTRIES)
cDialogWindow *cDialogWindow::s_Current = nullptr;

namespace {

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool IsFolder(const cStr &Path) {
    std::error_code e;
    return !Path.IsEmpty() && std::filesystem::is_directory(Path.ToCharPtr(), e);
}

// Case is ignored. Once there are filters, a name without an extension is never listed.
bool Listed(const cStr &Name, const cList<cStr> &Filters) {
    if (Filters.Count() == 0) {
        return true;
    }
    const cStr Extension = Name.GetFileExtension();
    for (int i = 0; i < Filters.Count(); i++) {
        if (!Extension.IsEmpty() && cStr::CompareNoCase(Extension.ToCharPtr(), Filters[i].ToCharPtr()) == 0) {
            return true;
        }
    }
    return false;
}

// std::string compares byte by byte, so "Zoo" comes before "apple".
void SortNames(cList<cStr> *List) {
    std::vector<std::string> Names;
    for (int i = 0; i < List->Count(); i++) {
        Names.emplace_back((*List)[i].ToCharPtr());
    }
    std::sort(Names.begin(), Names.end());
    List->Clear();
    for (const std::string &n : Names) {
        List->Add(cStr(n.c_str()));
    }
}

// The rest of the dialog relies on the result ending in "/": ChosenPath appends the file name to
// it directly. A null Folder counts as empty.
cStr WithSlash(const char *Folder) {
    cStr f(Folder != nullptr ? Folder : "");
    f.BackSlashesToSlashes();
    f.EnsureTrailingBackslash();
    return f;
}

cStr StartFolder(const cStr &Wanted) {
    return WithSlash(IsFolder(Wanted) ? Wanted.ToCharPtr() : cIO::GetUserFolder().ToCharPtr());
}

// The first n characters of s.
cStr Prefix(const cStr &s, int n) {
    cStr p;
    p.Append(s.ToCharPtr(), 0, n);
    return p;
}

// The loop's end test, given to ProcessRenderCycle. It needs s_Current set, which RunModal does
// first. The hook runs before m_Result is read, so an answer it gives ends the loop in this same
// check; d is fetched before the hook because the hook may run a nested dialog.
bool Done() {
    cDialogWindow *d = cDialogWindow::s_Current;
    if (cDialogWindow::OnModalPass != nullptr) {
        cDialogWindow::OnModalPass(d);
    }
    return d->m_Result != -1 || cMacMain_QuitRequested();
}

// Encodes one code point as one to four bytes; the zeroed fifth byte always ends the string. For
// 0xE9 the second branch gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. OnChar keeps c within 32 to
// 0x10FFFF.
void AppendUtf8(cStr *s, int c) {
    char b[5] = {};
    if (c < 0x80) {
        b[0] = (char)c;
    } else if (c < 0x800) {
        b[0] = (char)(0xC0 | (c >> 6)), b[1] = (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        b[0] = (char)(0xE0 | (c >> 12)), b[1] = (char)(0x80 | ((c >> 6) & 0x3F)), b[2] = (char)(0x80 | (c & 0x3F));
    } else {
        b[0] = (char)(0xF0 | (c >> 18)), b[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        b[2] = (char)(0x80 | ((c >> 6) & 0x3F)), b[3] = (char)(0x80 | (c & 0x3F));
    }
    s->Append(b);
}

// ---- the front ends ----

cList<cStr> Buttons2(const char *a, const char *b) {
    cList<cStr> l;
    l.Add(cStr(a));
    l.Add(cStr(b));
    return l;
}

void RunOpen(cMacMain_OpenDialog *Dialog) {
    cDialogWindow w(cDialogWindow::Open, Dialog->Title.ToCharPtr(), "", Buttons2("Open", "Cancel"), 0, 1);
    // Filters go in before EnterFolder, which applies them while it lists the files.
    w.m_Filters = Dialog->Filters;
    w.EnterFolder(StartFolder(Dialog->InitialFolder).ToCharPtr());
    if (!Dialog->DefaultName.IsEmpty()) {
        // Looked up only after EnterFolder, which fills m_Entries and clears the selection.
        const int At = w.m_Entries.IndexOf(Dialog->DefaultName);
        w.m_Selected = At;
    }
    // Pressing Open with a folder or nothing selected closes the dialog too, but ChosenPath is
    // then empty and Dialog keeps its old Path and Chosen.
    if (w.RunModal() == 0 && !w.ChosenPath().IsEmpty()) {
        Dialog->Path = w.ChosenPath();
        Dialog->Chosen = true;
    }
}

// The typed name goes into Dialog before PickFormat and comes back after it, so PickFormat works
// on what the user typed and its changes show in the name field.
void SavePick(cDialogWindow *w, int Index, void *Context) {
    cMacMain_SaveDialog *Dialog = static_cast<cMacMain_SaveDialog *>(Context);
    Dialog->FileName = w->m_Name;
    Dialog->PickFormat(Index);
    w->m_Name = Dialog->FileName;
}

void RunSave(cMacMain_SaveDialog *Dialog) {
    cDialogWindow w(cDialogWindow::Save, Dialog->Title.ToCharPtr(), "", Buttons2("Save", "Cancel"), 0, 1);
    w.m_Filters = Dialog->Filters;
    w.m_Formats = Dialog->FormatNames;
    w.m_Format = Dialog->CurrentFormat;
    w.m_Name = Dialog->FileName;
    w.m_OnFormat = SavePick;
    w.m_FormatContext = Dialog;
    w.EnterFolder(StartFolder(Dialog->InitialFolder).ToCharPtr());
    if (w.RunModal() == 0 && !w.ChosenPath().IsEmpty()) {
        Dialog->FileName = w.m_Name;
        Dialog->Path = w.ChosenPath();
        Dialog->Chosen = true;
    }
}

void AlertOk(const char *Title, const char *Text) {
    cList<cStr> Ok;
    Ok.Add(cStr("OK"));
    // The single button is both default and cancel, so Enter and Esc both close the alert.
    cDialogWindow w(cDialogWindow::Alert, Title, Text, Ok, 0, 0);
    w.RunModal();
}

bool AlertYesNo(const char *Title, const char *Text) {
    cDialogWindow w(cDialogWindow::Alert, Title, Text, Buttons2("Yes", "No"), 0, 1);
    // Esc, a quit request and a missing window all give index 1, so they count as No.
    return w.RunModal() == 0;
}

} // namespace

// Default and Cancel are indices into Buttons. Press ignores one out of range, but RunModal
// returns Cancel unchecked when no button was pressed.
cDialogWindow::cDialogWindow(Kind DialogKind, const char *Title, const char *Text, const cList<cStr> &Buttons,
                             int Default, int Cancel)
    : m_Kind(DialogKind), m_Title(Title != nullptr ? Title : ""), m_Text(Text != nullptr ? Text : ""),
      m_Buttons(Buttons), m_Default(Default), m_Cancel(Cancel) {}

int cDialogWindow::RunModal() {
    // -1 means no answer yet; Done keeps the loop going while it stands.
    m_Result = -1;
    if (cMacMain_GetWindowRef() == nullptr) {
        cLog::Message("No window to show the dialog \"%s\"", m_Title.ToCharPtr());
        return m_Result = m_Cancel;
    }
    const int ID = cWidgets::AddWidget(this, 4);
    if (ID == -1) {
        cLog::Warning("The dialog \"%s\" found no place on its widget layer", m_Title.ToCharPtr());
        return m_Result = m_Cancel;
    }
    // Modal: the dialog takes the input over from whoever held it.
    cWidgets::ReleaseCapture();
    cWidgets::SetCapture(ID);
    // Dialogs can nest: the outer one is kept here on the stack and put back after the loop, so
    // Done looks at the innermost dialog.
    cDialogWindow *Outer = s_Current;
    s_Current = this;
    ProcessRenderCycle(Done);
    s_Current = Outer;
    ReleaseCapture();
    // The widget must leave its layer before RunModal returns, as the front ends' dialogs die with
    // their stack frame; for the same reason it is not handed over for deletion.
    cWidgets::FreeWidget(this, false);
    // The inner dialog took the capture away, so the outer one has to take it again to go on
    // receiving input.
    if (Outer != nullptr) {
        Outer->SetCapture();
    }
    // The loop ended on a quit request, without a press.
    if (m_Result == -1) {
        m_Result = m_Cancel;
    }
    return m_Result;
}

// Only records the answer; the loop ends at the next Done. An index out of range is ignored and
// the dialog stays open.
void cDialogWindow::Press(int Button) {
    if (Button >= 0 && Button < m_Buttons.Count()) {
        m_Result = Button;
    }
}

void cDialogWindow::EnterFolder(const char *Path) {
    m_Folder = WithSlash(Path);
    m_Entries.Clear();
    m_Selected = -1;
    m_Scroll = 0;
    // The root "/" has length 1 and so gets no way up.
    if (m_Folder.Length() > 1) {
        m_Entries.Add(cStr("../"));
    }
    cList<cStr> Folders, Files;
    cIO::SearchFolders(m_Folder.ToCharPtr(), &Folders);
    cIO::SearchFiles(m_Folder.ToCharPtr(), &Files);
    cList<cStr> Names;
    for (int i = 0; i < Folders.Count(); i++) {
        cStr n = Folders[i].GetFileName();
        // The trailing slash marks a folder entry; ClickEntry and ChosenPath tell folders from
        // files by it alone.
        n.EnsureTrailingBackslash();
        Names.Add(n);
    }
    SortNames(&Names);
    for (int i = 0; i < Names.Count(); i++) {
        m_Entries.Add(Names[i]);
    }
    // Names is reused for the files; without clearing it the folders would be listed twice.
    Names.Clear();
    for (int i = 0; i < Files.Count(); i++) {
        const cStr n = Files[i].GetFileName();
        if (Listed(n, m_Filters)) {
            Names.Add(n);
        }
    }
    SortNames(&Names);
    for (int i = 0; i < Names.Count(); i++) {
        m_Entries.Add(Names[i]);
    }
}

void cDialogWindow::ClickEntry(int Index) {
    if (Index < 0 || Index >= m_Entries.Count()) {
        return;
    }
    const cStr Entry = m_Entries[Index];
    // Compared before m_Selected changes. No time limit applies, and a selection made with the
    // arrow keys or from DefaultName counts as the first click.
    const bool Again = Index == m_Selected;
    m_Selected = Index;
    if (Entry.EndsWith("/")) {
        if (!Again) {
            return;
        }
        cStr Next = m_Folder;
        if (Entry == "../") {
            // From "/usr/share/" the trailing slash goes first, leaving "/usr/share", so that
            // RemoveFileName has "share" to remove. EnterFolder adds the slash again.
            Next = Prefix(Next, Next.Length() - 1);
            Next.RemoveFileName();
            if (Next.IsEmpty()) {
                Next = "/";
            }
        } else {
            Next.Append(Entry.ToCharPtr());
        }
        EnterFolder(Next.ToCharPtr());
    } else if (m_Kind == Save) {
        m_Name = Entry;
    } else if (Again) {
        Press(m_Default);
    }
}

void cDialogWindow::PickFormat(int Index) {
    if (Index < 0 || Index >= m_Formats.Count()) {
        return;
    }
    // Set before the callback, so the callback already sees the new format in the dialog.
    m_Format = Index;
    if (m_OnFormat != nullptr) {
        m_OnFormat(this, Index, m_FormatContext);
    }
}

cStr cDialogWindow::ChosenPath() const {
    cStr Name;
    if (m_Kind == Save) {
        // A save takes the typed name, whether or not such a file is listed.
        Name = m_Name;
    } else if (m_Selected >= 0 && m_Selected < m_Entries.Count() && !m_Entries[m_Selected].EndsWith("/")) {
        Name = m_Entries[m_Selected];
    }
    if (Name.IsEmpty()) {
        return cStr();
    }
    cStr Path = m_Folder;
    Path.Append(Name.ToCharPtr());
    return Path;
}

// ---- layout ----

cRect cDialogWindow::BoxRect() const {
    int W = 0, H = 0;
    cMacMain_Services::GetContentSize(&W, &H);
    const float w = (float)std::min(W - 16, 460), h = (float)std::min(H - 16, m_Kind == Alert ? 130 : 340);
    const float x = (float)(int)((W - w) / 2), y = (float)(int)((H - h) / 2);
    return cRect(x, y, x + w, y + h);
}

cRect cDialogWindow::ListRect() const {
    const cRect b = BoxRect();
    // A save dialog leaves 96 pixels below the list for the name field, the formats and the
    // buttons. At full height that makes 198 pixels or 12 rows, against 252 pixels or 15 rows when
    // opening. The max below keeps the height from going negative in a low window.
    const float Bottom = b.Bottom - (m_Kind == Save ? 96 : 42);
    return cRect(b.Left + 8, b.Top + 46, b.Right - 8, std::max(b.Top + 46, Bottom));
}

int cDialogWindow::VisibleRows() const { return std::max(0, (int)(ListRect().GetHeight() / RowHeight)); }

cRect cDialogWindow::ButtonRect(int Index) const {
    const cRect b = BoxRect();
    const int n = m_Buttons.Count();
    // Buttons are laid out from the right edge, the last one outermost. With two buttons and
    // b.Right at 630, button 1 spans 550 to 622 and button 0 spans 470 to 542.
    const float Right = b.Right - 8 - (float)(n - 1 - Index) * 80;
    return cRect(Right - 72, b.Bottom - 32, Right, b.Bottom - 8);
}

cRect cDialogWindow::FormatRect(int Index) const {
    const cRect b = BoxRect();
    const float x = b.Left + 8 + (float)Index * 56;
    return cRect(x, b.Bottom - 62, x + 52, b.Bottom - 42);
}

cRect cDialogWindow::NameRect() const {
    const cRect b = BoxRect();
    return cRect(b.Left + 8, b.Bottom - 90, b.Right - 8, b.Bottom - 68);
}

// ---- widget ----

void cDialogWindow::OnRender() {
    typedef DialogDrawing D;
    const int Font = D::Font();
    const cRect b = BoxRect();
    cRender::FillRectangleSolid(b, D::Face);
    cRender::DrawRectangle(b, D::Edge);
    cRender::FillRectangleSolid(cRect(b.Left, b.Top, b.Right, b.Top + 24), D::TitleBar);
    cRender::DrawString(Font, m_Title.ToCharPtr(), b.Left + 8, b.Top + 12, cRender::TextFlags::AlignCenterY,
                        D::InkOnSelect);

    if (m_Kind == Alert) {
        cList<cStr> Lines;
        // Row i is centred 44 + 16 * i below the box top. Three lines end at 84, above the
        // buttons, which start at 98 in a box 130 high.
        cStr::Split(m_Text.ToCharPtr(), &Lines, "\n");
        for (int i = 0; i < Lines.Count(); i++) {
            cRender::DrawString(Font, Lines[i].ToCharPtr(), b.Left + 12, b.Top + 44 + (float)i * RowHeight,
                                cRender::TextFlags::AlignCenterY, D::Ink);
        }
    } else {
        cRender::DrawString(Font, m_Folder.ToCharPtr(), b.Left + 8, b.Top + 35, cRender::TextFlags::AlignCenterY,
                            D::Ink);
        D::DrawList(ListRect(), m_Entries, m_Scroll, m_Selected, RowHeight);
        if (m_Kind == Save) {
            const cRect n = NameRect();
            cRender::FillRectangleSolid(n, D::Field);
            cRender::DrawRectangle(n, D::Edge);
            cRender::DrawString(Font, m_Name.ToCharPtr(), n.Left + 4, (n.Top + n.Bottom) / 2,
                                cRender::TextFlags::AlignCenterY, D::Ink);
            for (int f = 0; f < m_Formats.Count(); f++) {
                D::DrawButton(FormatRect(f), m_Formats[f].ToCharPtr(), f == m_Format, D::Edge);
            }
        }
    }
    for (int i = 0; i < m_Buttons.Count(); i++) {
        // The black frame shows which button Enter presses.
        D::DrawButton(ButtonRect(i), m_Buttons[i].ToCharPtr(), false, i == m_Default ? D::Ink : D::Edge);
    }
}

bool cDialogWindow::OnButtonDown(int Code) {
    static const int Up = cInput::ToCode("Up"), Down = cInput::ToCode("Down");
    if (Code == cInput::Enter) {
        Press(m_Default);
    } else if (Code == cInput::Esc) {
        Press(m_Cancel);
    } else if (Code == Up || Code == Down) {
        if (m_Entries.Count() > 0) {
            // With nothing selected (-1), Up and Down both land on entry 0.
            m_Selected = std::clamp(m_Selected + (Code == Up ? -1 : 1), 0, m_Entries.Count() - 1);
            // Scrolls just far enough to show the selection: with 15 visible rows and entry 15
            // selected, the lower bound is 1, so a scroll of 0 becomes 1.
            m_Scroll = std::clamp(m_Scroll, std::max(0, m_Selected - VisibleRows() + 1), m_Selected);
        }
    } else if (Code == cInput::WheelUp || Code == cInput::WheelDown) {
        // The furthest scroll that still fills the list: 40 entries in 15 rows give 25.
        const int Most = std::max(0, m_Entries.Count() - VisibleRows());
        m_Scroll = std::clamp(m_Scroll + (Code == cInput::WheelUp ? -3 : 3), 0, Most);
    } else if (Code == cInput::LeftButton) {
        float x = 0, y = 0;
        DialogDrawing::MouseFromTop(&x, &y);
        for (int i = 0; i < m_Buttons.Count(); i++) {
            if (DialogDrawing::Inside(ButtonRect(i), x, y)) {
                Press(i);
                return true;
            }
        }
        if (m_Kind != Alert && DialogDrawing::Inside(ListRect(), x, y)) {
            // A click 35 pixels below the list top at scroll 3 gives 3 + 2 = entry 5. Below the
            // last entry the index is too large, and ClickEntry ignores it.
            ClickEntry(m_Scroll + (int)((y - ListRect().Top) / RowHeight));
        }
        for (int f = 0; m_Kind == Save && f < m_Formats.Count(); f++) {
            if (DialogDrawing::Inside(FormatRect(f), x, y)) {
                PickFormat(f);
            }
        }
    }
    // Modal: nothing reaches the widgets below.
    return true;
}

bool cDialogWindow::OnChar(int Code, bool IsCode) {
    if (m_Kind != Save) {
        return true;
    }
    if (IsCode && Code == cInput::BackSpace) {
        int n = m_Name.Length();
        // Steps back over UTF-8 continuation bytes (10xxxxxx), so that the cut below also removes
        // the lead byte. For "a" followed by bytes C3 A9, n goes from 3 to 2 and one byte, "a", is
        // kept.
        while (n > 0 && (m_Name.ToCharPtr()[n - 1] & 0xC0) == 0x80) {
            n--;
        }
        m_Name = Prefix(m_Name, std::max(0, n - 1));
    } else if (!IsCode && Code >= 32 && Code != 127 && Code != '/' && Code != '\\' && Code <= 0x10FFFF) {
        // Slashes never get here, so the typed name stays a single path component under m_Folder;
        // control characters are dropped as well.
        AppendUtf8(&m_Name, Code);
    }
    return true;
}

// Until this has run, the engine's hooks do not lead to these dialogs. Running it again just
// stores the same pointers.
void cDialogWindow_Install() {
    cMacDialogs_UI::RunOpen = RunOpen;
    cMacDialogs_UI::RunSave = RunSave;
    cMacDialogs_UI::AlertOk = AlertOk;
    cMacDialogs_UI::AlertYesNo = AlertYesNo;
    cMacFont_UI::TogglePanel = cFontPanel::Toggle;
    cIO::s_InputString = cInputString_Run;
}

} // namespace comms
