/*
 * Lets the user walk the folders on disk and settle on one path, in a modal box rebuilt for each
 * showing. The dialog hooks make a FileBrowser on the stack, fill it with EnterFolder and call
 * Run, which repeats Build, the box and Accept until a path is chosen or the box is left. Folder,
 * tree, files, name and filter live in plain fields, and the widgets are drawn from them. Widget
 * callbacks carry the browser's address and call its public methods, which also work with no box
 * up. EnterFolder has to come before Run, since Build draws the rows it read.
 */
#include "app/ui/FileBrowser.h"

#include "app/render/IRenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/FileLists.h"
#include "app/ui/InputText.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cIO.h"
#include "comms/main/cMacDialogs.h"
#include "comms/platform/cLog.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

using comms::cList;
using comms::cStr;

namespace {

constexpr uint32_t PaneColor = 0xFF2E2E2E;
constexpr int Indent = 12;

// The error_code overload makes a path that cannot be examined count as no folder instead of
// throwing; IsFile does the same for files.
bool IsFolder(const std::filesystem::path &p) {
    std::error_code e;
    return std::filesystem::is_directory(p, e);
}

bool IsFile(const std::filesystem::path &p) {
    std::error_code e;
    return std::filesystem::is_regular_file(p, e);
}

// A name without an extension matches no filter, not even an empty one.
bool SameExtension(const cStr &Name, const cStr &Filter) {
    const cStr Extension = Name.GetFileExtension();
    return !Extension.IsEmpty() && cStr::CompareNoCase(Extension.ToCharPtr(), Filter.ToCharPtr()) == 0;
}

// A tree row's label: the last component of a folder path ending in "/".
cStr FolderName(const cStr &Path) {
    // The root has no last component: cutting its slash would leave an empty label.
    if (Path == "/") {
        return Path;
    }
    cStr Trimmed;
    // The closing slash goes first, so "/data/maps/" becomes "/data/maps" and the label is "maps".
    Trimmed.Append(Path.ToCharPtr(), 0, Path.Length() - 1);
    return Trimmed.GetFileName();
}

// FolderName cuts the last character without looking at it, so a listed sub-folder has to pass
// through here before it becomes a tree row.
cStr WithSlash(const cStr &Folder) {
    cStr f = Folder;
    f.EnsureTrailingBackslash();
    return f;
}

// Places a row by its index alone: with RowTop 2 and RowHeight 18, row 3 lies at Y 56. The pane
// must already have its width, because the row's own is worked out from it once.
FrameWidget *NewRow(BaseWidget *Pane, const char *Text, float x, int Index, uint32_t Color) {
    FrameWidget *r = new FrameWidget;
    r->Flat = 1;
    r->Align = 0;
    r->Font = 12;
    r->Color = Color;
    r->Text.Assign(Text);
    r->X = x;
    r->Y = float(FileBrowser::RowTop + Index * FileBrowser::RowHeight);
    // In a pane 213 wide, a tree row at depth 16 starts at x 196 and would get a width of -3; the
    // floor of 16 keeps it positive.
    r->Width = std::max(16.0f, Pane->Width - 20 - x);
    r->Height = FileBrowser::RowHeight;
    Pane->AddSubWidget(r);
    return r;
}

// A pane filling Holder; panes are made afresh for each folder, their holders keep their
// place among the box's widgets.
FrameWidget *NewPane(BaseWidget *Holder) {
    FrameWidget *p = new FrameWidget;
    p->Flat = 1;
    p->Color = PaneColor;
    // The size is copied here once, so the holder must have its own before a pane is made in it.
    p->Width = Holder->Width, p->Height = Holder->Height;
    Holder->AddSubWidget(p);
    return p;
}

BaseWidget *NewHolder(BaseWidget *Root, float x, float Width, float Height) {
    BaseWidget *h = new BaseWidget;
    h->X = x, h->Width = Width, h->Height = Height;
    Root->AddSubWidget(h);
    return h;
}

// Turns the integer a widget callback carries back into the browser. The browser must therefore
// outlive the widgets of its box.
FileBrowser *Of(intptr_t Browser) { return reinterpret_cast<FileBrowser *>(Browser); }

bool OnTreeClick(intptr_t Browser, intptr_t Row) {
    FileBrowser *b = Of(Browser);
    if (Row >= 0 && std::size_t(Row) < b->m_Tree.size()) {
        // A copy is passed because EnterFolder refills m_Tree, the vector this row lies in.
        const cStr Path = b->m_Tree[std::size_t(Row)].Path;
        b->EnterFolder(Path.ToCharPtr());
    }
    return true;
}

bool OnPlaceClick(intptr_t Browser, intptr_t Row) {
    FileBrowser *b = Of(Browser);
    if (Row >= 0 && std::size_t(Row) < b->m_Places.size()) {
        const cStr Path = b->m_Places[std::size_t(Row)].Path;
        b->EnterFolder(Path.ToCharPtr());
    }
    return true;
}

bool OnUpClick(intptr_t Browser) {
    Of(Browser)->GoUp();
    return true;
}

// The folder of a typed name: "~" is the user folder, a relative name lies in Folder.
std::filesystem::path Resolve(const cStr &Folder, const std::string &Typed) {
    // rfind with position 0 is a test for a prefix. A name such as "~x" is not special and falls
    // through to the relative case.
    if (Typed == "~" || Typed.rfind("~/", 0) == 0) {
        // "~/a.obj" loses two characters and leaves "a.obj"; a lone "~" loses one and leaves
        // nothing, which gives the user folder itself.
        return std::filesystem::path(comms::cIO::GetUserFolder().ToCharPtr()) / Typed.substr(Typed.size() > 1 ? 2 : 1);
    }
    if (!Typed.empty() && Typed[0] == '/') {
        return std::filesystem::path(Typed);
    }
    return std::filesystem::path(Folder.ToCharPtr()) / Typed;
}

// The label of a place's folder: under the user folder "~/...".
cStr ShortFolder(const cStr &Path) {
    std::string p = Path.ToCharPtr();
    std::string Home = comms::cIO::GetUserFolder().ToCharPtr();
    // The slash makes the prefix test stop at a whole component: with "/home/me" as the user
    // folder, "/home/media/" must not be shortened.
    if (!Home.empty() && Home.back() != '/') {
        Home += '/';
    }
    if (!Home.empty() && p.rfind(Home, 0) == 0) {
        p = "~/" + p.substr(Home.size());
    }
    return cStr(p.c_str());
}

// One list serves all browsers for the life of the program: NoteFolder changes it and Places reads
// it.
std::vector<cStr> &RecentFolders() {
    static std::vector<cStr> List;
    return List;
}

bool OnFileClick(intptr_t Browser, intptr_t Index) {
    Of(Browser)->SelectFile(int(Index));
    return true;
}

// A double click chooses the file as the first button would.
bool OnFileDouble(intptr_t Browser, intptr_t Index) {
    // The selection has to come before the press, because Run hands the name set here to Accept
    // once the box reports button 1.
    Of(Browser)->SelectFile(int(Index));
    if (GlobalModalMsgBoxPtr != nullptr) {
        MessageBoxHooks::Press(1, GlobalModalMsgBoxPtr, nullptr);
    }
    return true;
}

bool OnNameClick(intptr_t Browser) {
    FileBrowser *b = Of(Browser);
    FrameWidget *Line = b->m_NameLine;
    // The edit works on a copy, so when InputText returns false the name and the selection stay as
    // they were.
    DString Text(b->m_Name.ToCharPtr());
    if (Line != nullptr && InputText(int(Line->ScreenX), int(Line->ScreenY + Line->Height * 0.5f), Text)) {
        b->SetName(Text.cpchar());
    }
    return true;
}

bool OnChoice(intptr_t Browser) {
    FileBrowser *b = Of(Browser);
    // ChooseFilter writes the choice back into the combo box, and in a save it may rename the
    // file. The comparison keeps a notification without a change from doing that again.
    if (b->m_Choice != nullptr && b->m_Choice->Selected != b->m_Filter) {
        b->ChooseFilter(b->m_Choice->Selected);
    }
    return false;
}

// The label's width of 106 ends just short of the name line and the filter choice, which Build
// puts at x 110.
TextWidget *NewLabel(BaseWidget *Root, const char *Key, float y) {
    TextWidget *t = new TextWidget;
    t->Text.Assign(TextManager::GetText(Key));
    t->Align = 0, t->Font = 12;
    t->X = 0, t->Y = y, t->Width = 106, t->Height = 22;
    Root->AddSubWidget(t);
    return t;
}

} // namespace

FileBrowser *FileBrowser::s_Current = nullptr;

FileBrowser::FileBrowser(Kind BrowserKind, const cList<cStr> &Filters) : m_Kind(BrowserKind), m_Filters(Filters) {}

// Open has one choice more than it has filters, for all of them together: two filters give 3
// choices in Open and 2 in Save.
int FileBrowser::ChoiceCount() const { return m_Kind == Open ? m_Filters.Count() + 1 : m_Filters.Count(); }

// With the filters "obj" and "stl", Open's choice 0 reads "*.obj; *.stl" and choice 2 reads
// "*.stl", while Save's choice 1 reads "STL". An index out of range gives an empty text.
cStr FileBrowser::ChoiceText(int Index) const {
    cStr Text;
    if (m_Kind == Save) {
        if (Index >= 0 && Index < m_Filters.Count()) {
            Text = m_Filters[Index].ToUpper();
        }
        return Text;
    }
    for (int i = 0; i < m_Filters.Count(); i++) {
        if (Index == 0 || Index == i + 1) {
            Text.Append(Text.IsEmpty() ? "*." : "; *.");
            Text.Append(m_Filters[i].ToCharPtr());
        }
    }
    return Text;
}

// Sets the folder, then derives the tree, the files and the selection from it, and redraws the
// panes if a box is up. A refusal text is left standing, for SetName or Accept to clear.
void FileBrowser::EnterFolder(const char *Folder) {
    cStr Wanted(Folder != nullptr ? Folder : "");
    Wanted.BackSlashesToSlashes();
    std::filesystem::path p(Wanted.ToCharPtr());
    if (Wanted.IsEmpty() || !IsFolder(p)) {
        p = comms::cIO::GetUserFolder().ToCharPtr();
    }
    std::error_code e;
    const std::filesystem::path Absolute = std::filesystem::absolute(p, e);
    // Normalising works on the text alone: "/a/b/../c" becomes "/a/c" without a look at the disk.
    // If no absolute path could be made, the path is used as it was given.
    std::string s = (e ? p : Absolute).lexically_normal().generic_string();
    // ChosenPath appends a name directly to m_Folder, GoUp drops its last character and Accept
    // compares it as text, so it must end in a slash.
    if (s.empty() || s.back() != '/') {
        s += '/';
    }
    m_Folder = cStr(s.c_str());

    // The folders from the root down to this one, then this one's sub-folders. The other
    // folders of each level are left out: a level such as the temporary folder may hold
    // thousands.
    m_Tree.clear();
    m_Tree.push_back({cStr("/"), 0});
    int Depth = 0;
    // For "/a/b/" the slashes found at 2 and 4 add "/a/" at depth 1 and "/a/b/" at depth 2. For
    // "/" nothing is found and the root row stands alone.
    for (std::size_t End = s.find('/', 1); End != std::string::npos; End = s.find('/', End + 1)) {
        m_Tree.push_back({cStr(s.substr(0, End + 1).c_str()), ++Depth});
    }
    ClassArray<_str> Sub;
    CreateSortedFoldersList(m_Folder.ToCharPtr(), Sub);
    for (int i = 0; i < Sub.Count(); i++) {
        // Depth is still that of the current folder, so its sub-folders are indented one step
        // further.
        m_Tree.push_back({WithSlash(cStr(Sub[i]->cpchar())), Depth + 1});
    }

    // A name picked for opening belongs to the folder being left. Save keeps its name, so the user
    // can look for a folder without typing it again.
    if (m_Kind == Open) {
        m_Name = cStr();
    }
    ReadFiles();
    // Without a box only the fields change: the front ends call this before Run, and Accept calls
    // it after the box has closed. The next Build shows the result.
    if (m_Root != nullptr) {
        BuildTree();
        BuildList();
        if (m_NameLine != nullptr) {
            m_NameLine->Text.Assign(m_Name.ToCharPtr());
        }
    }
}

// Refills m_Files from disk under the current filter and looks the selection up again by name,
// since old indices mean nothing in the new list.
void FileBrowser::ReadFiles() {
    m_Files.Clear();
    ClassArray<_str> All;
    CreateSortedFileList(m_Folder.ToCharPtr(), "*.*", All);
    for (int i = 0; i < All.Count(); i++) {
        const cStr Name = cStr(All[i]->cpchar()).GetFileName();
        // Open's first choice is every filter; the others, and save's, one filter each.
        const int Only = m_Kind == Open ? m_Filter - 1 : m_Filter;
        // Without filters each file is shown. Otherwise the loop below stops at the first match,
        // so a name is added once even if two filters fit it.
        bool Shown = m_Filters.Count() == 0;
        for (int f = 0; f < m_Filters.Count() && !Shown; f++) {
            Shown = (Only < 0 || f == Only) && SameExtension(Name, m_Filters[f]);
        }
        if (Shown) {
            m_Files.Add(Name);
        }
    }
    m_Selected = m_Name.IsEmpty() ? -1 : m_Files.IndexOf(m_Name);
}

void FileBrowser::ChooseFilter(int Index) {
    if (Index < 0 || Index >= ChoiceCount()) {
        return;
    }
    m_Filter = Index;
    // The callback may change m_Name, so it runs before ReadFiles, which looks that name up to
    // find the selection.
    if (m_OnChoose != nullptr) {
        m_OnChoose(this, Index, m_Context);
    }
    ReadFiles();
    if (m_Root != nullptr) {
        BuildList();
        m_NameLine->Text.Assign(m_Name.ToCharPtr());
        // Keeps the combo box in step when the call did not come from it.
        m_Choice->Selected = Index;
    }
}

// An index outside the list removes the highlight but leaves m_Name alone. SetName relies on this
// to keep a typed name that is not listed.
void FileBrowser::SelectFile(int Index) {
    m_Selected = Index >= 0 && Index < m_Files.Count() ? Index : -1;
    if (m_Selected >= 0) {
        m_Name = m_Files[m_Selected];
    }
    if (m_NameLine != nullptr) {
        m_NameLine->Text.Assign(m_Name.ToCharPtr());
    }
    ShowSelection();
}

void FileBrowser::SetName(const char *Name) {
    m_Name = cStr(Name != nullptr ? Name : "");
    // The refusal spoke of the previous name, so it goes as soon as the name changes.
    if (!m_Refusal.IsEmpty()) {
        m_Refusal = cStr();
        if (m_RefusalLine != nullptr) {
            m_RefusalLine->Text.Assign("");
        }
    }
    // SelectFile also rewrites the name line, so it is called even when there is nothing to
    // select.
    SelectFile(m_Name.IsEmpty() ? -1 : m_Files.IndexOf(m_Name));
}

FileBrowser::Outcome FileBrowser::Refuse(const char *TextKey, const char *Subject) {
    // The text comes from a language file, so it is never a printf format.
    std::string Text = TextManager::GetText(TextKey);
    const size_t At = Text.find("%s");
    if (At != std::string::npos) {
        // Just the first "%s" is filled in, and a null subject leaves it empty.
        Text.replace(At, 2, Subject != nullptr ? Subject : "");
    }
    m_Refusal = cStr(Text.c_str());
    // The text is passed as an argument, so a '%' in a file name is not read as a format either.
    comms::cLog::Warning("%s", Text.c_str());
    // Accept runs from Run with the box already closed, so there is no line to write to; Build
    // then takes the text from m_Refusal.
    if (m_RefusalLine != nullptr) {
        m_RefusalLine->Text.Assign(Text.c_str());
    }
    return Refused;
}

// Resolves the name against the current folder, then either enters it as a folder or splits it
// into folder and file name. A refusal for a missing file comes after the folder has been entered,
// so the next box shows that folder.
FileBrowser::Outcome FileBrowser::Accept() {
    m_Refusal = cStr();
    // A std::string must not be built from a null pointer, so null counts as an empty name.
    std::string Typed = m_Name.ToCharPtr() != nullptr ? m_Name.ToCharPtr() : "";
    std::replace(Typed.begin(), Typed.end(), '\\', '/');
    if (Typed.empty()) {
        return Refuse("FB_NO_NAME", "");
    }
    // In "/work/", "../x.obj" becomes "/x.obj" and "sub/x.obj" becomes "/work/sub/x.obj".
    const std::filesystem::path Full = Resolve(m_Folder, Typed).lexically_normal();
    if (IsFolder(Full)) {
        // EnterFolder clears the name in Open alone; in Save the folder's name would otherwise
        // stay behind as the file name.
        m_Name = cStr();
        EnterFolder(Full.generic_string().c_str());
        return Entered;
    }
    const std::string Name = Full.filename().generic_string();
    std::string Folder = Full.parent_path().generic_string();
    // parent_path leaves no closing slash except at the root, and the comparison with m_Folder
    // needs one.
    if (Folder.empty() || Folder.back() != '/') {
        Folder += '/';
    }
    // A typed "nosuch/" that is no folder has an empty file name after its slash and is refused
    // here.
    if (Name.empty() || Name == "." || Name == ".." || !IsFolder(Folder)) {
        return Refuse("FB_NO_FOLDER", Folder.c_str());
    }
    if (!(cStr(Folder.c_str()) == m_Folder)) {
        EnterFolder(Folder.c_str());
    }
    // Set after EnterFolder, which in Open would have cleared it.
    m_Name = cStr(Name.c_str());
    SelectFile(m_Files.IndexOf(m_Name));
    // Open asks the disk, not m_Files, so a file hidden by the filter can still be opened by name.
    // Save accepts a name that does not exist yet.
    if (m_Kind == Open && !IsFile(ChosenPath().ToCharPtr())) {
        return Refuse("FB_NO_FILE", Name.c_str());
    }
    return Chosen;
}

// Gives the path of a file once Accept has returned Chosen; before that m_Name may still hold a
// typed relative or absolute path.
cStr FileBrowser::ChosenPath() const {
    cStr Path = m_Folder;
    Path.Append(m_Name.ToCharPtr());
    return Path;
}

void FileBrowser::GoUp() {
    std::string Folder = m_Folder.ToCharPtr();
    if (Folder.size() <= 1) {
        return;
    }
    Folder.pop_back();
    const size_t Slash = Folder.rfind('/');
    // "/a/b/" leads to "/a/", and "/a/" to the root, because its only remaining slash is at 0. The
    // substring lives until the call ends, so its pointer stays valid throughout.
    EnterFolder(Slash == std::string::npos || Slash == 0 ? "/" : Folder.substr(0, Slash + 1).c_str());
}

std::vector<FileBrowser::Place> FileBrowser::Places() const {
    std::vector<Place> List;
    List.push_back({cStr(TextManager::GetText("FB_HOME")), WithSlash(comms::cIO::GetUserFolder())});
    cStr Samples = WithSlash(comms::cIO::GetDefaultSourceFolder());
    Samples.Append("Samples/");
    if (IsFolder(Samples.ToCharPtr())) {
        List.push_back({cStr(TextManager::GetText("FB_SAMPLES")), Samples});
    }
    for (const cStr &f : RecentFolders()) {
        // A folder missing now is passed over but stays in the list, so it is offered again if it
        // comes back.
        if (IsFolder(f.ToCharPtr())) {
            List.push_back({ShortFolder(f), f});
        }
    }
    List.push_back({cStr(TextManager::GetText("FB_ROOT")), cStr("/")});
    return List;
}

// Keeps the latest folder first. A relative path is ignored, as a place must not depend on the
// working directory. A box on screen keeps the places Build took.
void FileBrowser::NoteFolder(const char *Folder) {
    if (Folder == nullptr || Folder[0] != '/') {
        return;
    }
    cStr f(Folder);
    f.BackSlashesToSlashes();
    // With the slash added, "/a" and "/a/" are the same entry to the removal below.
    f = WithSlash(f);
    std::vector<cStr> &List = RecentFolders();
    // Removing before inserting moves a known folder to the front: noting c in a, b, c gives c, a,
    // b. A sixth folder pushes the oldest out.
    List.erase(std::remove(List.begin(), List.end(), f), List.end());
    List.insert(List.begin(), f);
    if (List.size() > std::size_t(MaxRecent)) {
        List.resize(std::size_t(MaxRecent));
    }
}

void FileBrowser::BuildTree() {
    if (m_TreePane != nullptr) {
        m_TreePane->Destroy();
    }
    m_TreePane = NewPane(m_TreeHolder);
    const intptr_t Self = reinterpret_cast<intptr_t>(this);
    for (std::size_t i = 0; i < m_Tree.size(); i++) {
        const TreeRow &t = m_Tree[i];
        const uint32_t Color = t.Path == m_Folder ? InterfaceColors::HighlightColor() : 0;
        FrameWidget *r =
            NewRow(m_TreePane, FolderName(t.Path).ToCharPtr(), float(4 + t.Depth * Indent), int(i), Color);
        // Both codes are bound, so a press reported as a double click also enters the row it falls
        // on.
        for (unsigned Code : {unsigned(WM_LeftDown), unsigned(WM_LeftDouble)}) {
            // The callback holds an index into m_Tree, not a path, so this pane must be rebuilt
            // whenever m_Tree is refilled.
            r->AddFirstCallback(Code, new wpcallback<BaseWidget>(r, &OnTreeClick, Self, intptr_t(i)), false);
        }
    }
    m_TreePane->AssignScroller("");
}

// Called from Build alone: the places do not depend on the current folder, so EnterFolder leaves
// this pane as it is.
void FileBrowser::BuildPlaces() {
    if (m_PlacesPane != nullptr) {
        m_PlacesPane->Destroy();
    }
    m_PlacesPane = NewPane(m_PlacesHolder);
    const intptr_t Self = reinterpret_cast<intptr_t>(this);
    for (std::size_t i = 0; i < m_Places.size(); i++) {
        FrameWidget *r = NewRow(m_PlacesPane, m_Places[i].Label.ToCharPtr(), 4, int(i), 0);
        r->AddFirstCallback(WM_LeftDown, new wpcallback<BaseWidget>(r, &OnPlaceClick, Self, intptr_t(i)), false);
    }
}

void FileBrowser::BuildList() {
    if (m_ListPane != nullptr) {
        m_ListPane->Destroy();
    }
    m_ListPane = NewPane(m_ListHolder);
    // These pointers led to rows of the pane just replaced, and ShowSelection would write through
    // them.
    m_Rows.clear();
    const intptr_t Self = reinterpret_cast<intptr_t>(this);
    for (int i = 0; i < m_Files.Count(); i++) {
        FrameWidget *r = NewRow(m_ListPane, m_Files[i].ToCharPtr(), 4, i, 0);
        r->AddFirstCallback(WM_LeftDown, new wpcallback<BaseWidget>(r, &OnFileClick, Self, intptr_t(i)), false);
        r->AddFirstCallback(WM_LeftDouble, new wpcallback<BaseWidget>(r, &OnFileDouble, Self, intptr_t(i)), false);
        m_Rows.push_back(r);
    }
    m_ListPane->AssignScroller("");
    // New rows start without a highlight, so the selection has to be painted again.
    ShowSelection();
}

// Sets the colour of each row, which also clears the former highlight; an m_Selected of -1 matches
// none.
void FileBrowser::ShowSelection() {
    for (std::size_t i = 0; i < m_Rows.size(); i++) {
        m_Rows[i]->Color = int(i) == m_Selected ? InterfaceColors::HighlightColor() : 0;
    }
}

BaseWidget *FileBrowser::Build(int Width, int Height) {
    m_Root = new BaseWidget;
    m_Root->Name.Assign("FILEBROWSER");
    m_Root->Width = float(Width), m_Root->Height = float(Height);
    // The panes start as null so that BuildPlaces, BuildTree and BuildList make new ones and do
    // not destroy those of an earlier box.
    m_TreePane = m_ListPane = m_NameLine = m_PlacesPane = m_UpButton = m_RefusalLine = nullptr;
    m_Choice = nullptr;
    // In a box of 640 by 400 the panes are 344 high and the left column is 213 wide.
    const float PaneHeight = float(Height - 56), TreeWidth = float(Width / 3);
    // The places above the tree, as high as their rows (never more than half the column).
    m_Places = Places();
    // Three places need 2 + 3 * 18 + 2 = 58. The tree below gets what is left of the column, less
    // a gap of 4.
    const float PlacesHeight =
        std::min(PaneHeight / 2, float(RowTop + int(m_Places.size()) * RowHeight + RowTop));
    m_PlacesHolder = NewHolder(m_Root, 0, TreeWidth, PlacesHeight);
    m_TreeHolder = NewHolder(m_Root, 0, TreeWidth, PaneHeight - PlacesHeight - 4);
    m_TreeHolder->Y = PlacesHeight + 4;
    m_ListHolder = NewHolder(m_Root, TreeWidth + 6, float(Width) - TreeWidth - 6, PaneHeight);
    BuildPlaces();
    BuildTree();
    BuildList();
    // The reason a name was refused, over the foot of the file list.
    m_RefusalLine = new FrameWidget;
    m_RefusalLine->Name.Assign("REFUSAL");
    m_RefusalLine->Flat = 1, m_RefusalLine->Align = 0, m_RefusalLine->Font = 12;
    m_RefusalLine->TextColor = 0xFFFF6060;
    m_RefusalLine->OwnColor = 1;
    m_RefusalLine->X = TreeWidth + 10, m_RefusalLine->Y = PaneHeight - 22;
    m_RefusalLine->Width = float(Width) - TreeWidth - 14, m_RefusalLine->Height = 20;
    // A refusal from the previous round of Run shows up here, in the box that follows it.
    m_RefusalLine->Text.Assign(m_Refusal.ToCharPtr());
    m_Root->AddSubWidget(m_RefusalLine);

    // At a height of 400 these rows lie at 350 and 376, below the panes, which end at 344.
    const float NameY = float(Height - 50), ChoiceY = float(Height - 24);
    NewLabel(m_Root, "FILE_NAME", NameY);
    m_NameLine = new FrameWidget;
    m_NameLine->Name.Assign("NAME");
    m_NameLine->Align = 0, m_NameLine->Font = 12;
    // The name line ends at Width - 64, which leaves a gap of 6 before the parent-folder button.
    m_NameLine->X = 110, m_NameLine->Y = NameY, m_NameLine->Width = float(Width - 110 - 64), m_NameLine->Height = 22;
    m_NameLine->Text.Assign(m_Name.ToCharPtr());
    const intptr_t Self = reinterpret_cast<intptr_t>(this);
    m_NameLine->AddFirstCallback(WM_LeftDown, new wpcallback<BaseWidget>(m_NameLine, &OnNameClick, Self), false);
    m_Root->AddSubWidget(m_NameLine);
    m_UpButton = new FrameWidget;
    m_UpButton->Name.Assign("UP");
    m_UpButton->Font = 12;
    m_UpButton->Text.Assign(TextManager::GetText("FB_UP"));
    m_UpButton->X = float(Width - 58), m_UpButton->Y = NameY, m_UpButton->Width = 58, m_UpButton->Height = 22;
    m_UpButton->AddFirstCallback(WM_LeftDown, new wpcallback<BaseWidget>(m_UpButton, &OnUpClick, Self), false);
    m_Root->AddSubWidget(m_UpButton);

    NewLabel(m_Root, "FILES_OF_TYPE", ChoiceY);
    m_Choice = new ComboBox;
    m_Choice->X = 110, m_Choice->Y = ChoiceY, m_Choice->Width = float(Width - 110), m_Choice->Height = 20;
    // Opened upwards, over the panes, rather than over the box's buttons.
    m_Choice->Placement = 2;
    // Lines are added in the order of the choices, so the combo box's Selected can be used
    // directly as m_Filter.
    for (int i = 0; i < ChoiceCount(); i++) {
        cStr Line("#");
        Line.Append(ChoiceText(i).ToCharPtr());
        m_Choice->AddLine(Line.ToCharPtr(), nullptr);
    }
    m_Choice->Selected = m_Filter;
    m_Choice->AddCallback(WN_ValueChanged, new wpcallback<BaseWidget>(m_Choice, &OnChoice, Self), false);
    m_Root->AddSubWidget(m_Choice);
    return m_Root;
}

// Each round shows a new box and lets Accept judge the name after it has closed. Entering a folder
// or refusing a name leads to another round, with the fields carrying the state across.
bool FileBrowser::Run(const char *Title) {
    ClassArray<_str> Buttons;
    Buttons.Add(new _str(TextManager::GetText(m_Kind == Open ? "Open" : "Save")));
    Buttons.Add(new _str(TextManager::GetText("Cancel")));
    for (;;) {
        const Rct Area = IRS->GetViewPort();
        // A view of 1280 by 800 gives the largest box, 640 by 400; one of 500 by 300 gives 460 by
        // 220, the height being raised from 160.
        const int Width = std::clamp(int(Area.w) - 40, 320, 640), Height = std::clamp(int(Area.h) - 140, 220, 400);
        BaseWidget *Root = Build(Width, Height);
        // The previous browser is put back afterwards, so one opened while another is showing
        // leaves s_Current right for the outer one.
        FileBrowser *Outer = s_Current;
        s_Current = this;
        const int Pressed = ShowModalMessageBox(nullptr, Title, Buttons, 0, nullptr, Root, nullptr, 0);
        s_Current = Outer;
        // The box took the widgets with it.
        m_Root = m_TreeHolder = m_ListHolder = m_PlacesHolder = nullptr;
        // Accept runs next and may call EnterFolder or SelectFile, which take null here as the
        // sign to leave the widgets alone.
        m_TreePane = m_ListPane = m_NameLine = m_PlacesPane = m_UpButton = m_RefusalLine = nullptr;
        m_Choice = nullptr;
        // ShowSelection goes through m_Rows without looking at m_Root, so the list must be empty
        // before Accept selects a file.
        m_Rows.clear();
        if (Pressed != 1) {
            return false;
        }
        if (Accept() == Chosen) {
            return true;
        }
    }
}

namespace {

// The folder is entered first, because that fills m_Files, where the default name is looked up,
// and clears the name. The dialog's Path and Chosen are written only when a path was chosen.
void BrowseOpen(cMacMain_OpenDialog *Dialog) {
    FileBrowser b(FileBrowser::Open, Dialog->Filters);
    b.EnterFolder(Dialog->InitialFolder.ToCharPtr());
    if (!Dialog->DefaultName.IsEmpty()) {
        b.SelectFile(b.m_Files.IndexOf(Dialog->DefaultName));
    }
    if (b.Run(Dialog->Title.ToCharPtr())) {
        Dialog->Path = b.ChosenPath();
        Dialog->Chosen = true;
    }
}

void SaveChoose(FileBrowser *b, int Index, void *Context) {
    cMacMain_SaveDialog *Dialog = static_cast<cMacMain_SaveDialog *>(Context);
    // The user may have typed a name the dialog has not seen, so it is handed over before
    // PickFormat and read back after.
    Dialog->FileName = b->m_Name;
    Dialog->PickFormat(Index);
    b->m_Name = Dialog->FileName;
}

void BrowseSave(cMacMain_SaveDialog *Dialog) {
    FileBrowser b(FileBrowser::Save, Dialog->Filters);
    // The filter and the name are set before EnterFolder, which reads the files by the one and
    // selects by the other. A negative format counts as the first.
    b.m_Filter = std::max(0, Dialog->CurrentFormat);
    b.m_Name = Dialog->FileName;
    b.m_OnChoose = SaveChoose;
    b.m_Context = Dialog;
    b.EnterFolder(Dialog->InitialFolder.ToCharPtr());
    if (b.Run(Dialog->Title.ToCharPtr())) {
        // After Accept this is the bare file name, even if a whole path was typed.
        Dialog->FileName = b.m_Name;
        Dialog->Path = b.ChosenPath();
        Dialog->Chosen = true;
    }
}

} // namespace

// Sets the two function pointers through which the dialogs reach this browser, so it has to run
// before a dialog is to show it.
void FileBrowser_InstallHooks() {
    cMacDialogs_UI::RunOpen = BrowseOpen;
    cMacDialogs_UI::RunSave = BrowseSave;
}
