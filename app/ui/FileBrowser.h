// FileBrowser: what the engine's open and save dialogs show: a modal message box holding a
// tree of the folders from the root down to the current folder and its sub-folders (a click
// enters one), the current folder's files sorted (letter case ignored) and filtered by the
// dialog's filters, a name line and the filter choice. The dialog classes (cMacMain_OpenDialog, cMacMain_SaveDialog) keep their
// rules: normalised filters, the extension check, the format menu's naming and the
// remembered folders; the browser only finds the path. Tests answer it as they answer any
// modal box (MessageBoxHooks::OnModalFrame) or replace the dialogs' front ends.
//
// The name line takes a name inside the current folder, a path relative to it ("sub/x.obj",
// "../x.obj"), an absolute path or one starting with "~" (the user folder); '\' counts as
// '/'. A folder is entered; a file's folder becomes the current one. A name that is refused
// (no such folder, no such file to open) keeps the box, and the reason stands in it. Places
// (the user folder, the data folder's samples, the folders the user last worked in, the root)
// and a parent-folder button lead anywhere in one click. Main thread only.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

#include <vector>

class BaseWidget;
class ComboBox;
class FrameWidget;

class FileBrowser {
public:
    enum Kind { Open, Save };
    // Filters: extensions without dots, as the dialog normalised them.
    FileBrowser(Kind BrowserKind, const comms::cList<comms::cStr> &Filters);

    // Makes Folder current (the user folder when Folder is not an existing folder), reads the
    // tree and the files, and clears the selection.
    void EnterFolder(const char *Folder);
    // The filter choice. Open: 0 lists the files of every filter, i + 1 those of filter i.
    // Save: the files of format i, and OnChoose renames the name line. Out of range: nothing.
    void ChooseFilter(int Index);
    // Selects file Index of m_Files and puts its name in the name line; -1 clears.
    void SelectFile(int Index);
    // The name line changed (typed); selects the file of that name when listed.
    void SetName(const char *Name);

    enum Outcome { Chosen, Entered, Refused };
    // What the first button does with the name line, resolved as the header says: Entered for
    // a folder; Refused for an empty name, a file in a folder that does not exist or (open) a
    // name that is no file, with m_Refusal telling why; Chosen otherwise, the file's folder
    // current, m_Name its name and ChosenPath the two joined.
    Outcome Accept();
    comms::cStr ChosenPath() const;
    // Enters the parent of the current folder (the root stays).
    void GoUp();

    struct Place {
        comms::cStr Label;
        comms::cStr Path; // absolute, ending in "/"
    };
    // The places, in order: the user folder, the data folder's "Samples" when it exists, the
    // folders of NoteFolder (latest first) and the root.
    std::vector<Place> Places() const;
    // A folder the user worked in (a dialog's remembered folder) joins the places; at most
    // MaxRecent are kept, each once. Missing folders are not offered.
    static void NoteFolder(const char *Folder);
    static constexpr int MaxRecent = 5;

    // Shows the box (Title as its caption) until the first button chooses a path (true) or
    // the box ends otherwise: cancelled, the program quitting, no window (false).
    bool Run(const char *Title);
    // The widget the box holds, Width by Height; rebuilt for each showing.
    BaseWidget *Build(int Width, int Height);

    // The text of filter choice Index.
    comms::cStr ChoiceText(int Index) const;
    int ChoiceCount() const;

    struct TreeRow {
        comms::cStr Path; // absolute, ending in "/"
        int Depth;
    };

    Kind m_Kind;
    comms::cList<comms::cStr> m_Filters;
    int m_Filter = 0;
    comms::cStr m_Folder; // absolute, ending in "/"
    std::vector<TreeRow> m_Tree;
    comms::cList<comms::cStr> m_Files; // names, sorted
    int m_Selected = -1;
    comms::cStr m_Name;
    // Why the last name was refused, shown in the box; empty when it was not.
    comms::cStr m_Refusal;
    // Save: the format menu's naming, given the chosen format; changes m_Name.
    void (*m_OnChoose)(FileBrowser *Browser, int Index, void *Context) = nullptr;
    void *m_Context = nullptr;

    // The widgets of the box on screen; null between showings.
    BaseWidget *m_Root = nullptr, *m_TreeHolder = nullptr, *m_ListHolder = nullptr, *m_PlacesHolder = nullptr;
    FrameWidget *m_TreePane = nullptr, *m_ListPane = nullptr, *m_NameLine = nullptr, *m_PlacesPane = nullptr;
    FrameWidget *m_UpButton = nullptr, *m_RefusalLine = nullptr;
    ComboBox *m_Choice = nullptr;
    std::vector<FrameWidget *> m_Rows; // one per file, in m_Files' order
    std::vector<Place> m_Places;       // the places pane's rows, as built

    // The browser whose box is on screen; null when none.
    static FileBrowser *s_Current;

    static constexpr int RowHeight = 18;
    // The first row's offset from the top of its pane.
    static constexpr int RowTop = 2;

private:
    Outcome Refuse(const char *TextKey, const char *Subject);
    void ReadFiles();
    void BuildTree();
    void BuildPlaces();
    void BuildList();
    void ShowSelection();
};

// Makes the browser the front end of the engine's open and save dialogs.
void FileBrowser_InstallHooks();
