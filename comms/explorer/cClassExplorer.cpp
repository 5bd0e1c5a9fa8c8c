/*
 * Keeps the list of registered objects and drives the two forms that show and edit them, from
 * opening through navigation to closing. Records, history and layouts live in statics, and a form
 * refers to its record by index, so code that inserts or removes a record must also adjust the
 * history, the main-menu index and the open forms. Navigation sets m_CurIndex and calls
 * ApplyCurIndex, which builds the controls and leaves scroll position, focus and undo state to
 * LoadViewIndex. View and focus have to be stored while m_CurIndex still names the record being
 * left.
 */
#include "comms/explorer/cClassExplorer.h"

#include "comms/class/cClass.h"
#include "comms/class/cColorEdit.h"
#include "comms/explorer/cImageSwatchFile.h"
#include "comms/explorer/cSamplerState.h"
#include "comms/explorer/cTransform.h"
#include "comms/render/cFreeViewer.h"
#include "comms/widgets/cButton.h"
#include "comms/widgets/cComboBox.h"
#include "comms/widgets/cSeparator.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cToolBar.h"
#include "comms/widgets/cWidgets.h"

#include <initializer_list>
#include <new>

namespace comms {

cXml cClassExplorer_ClipBoard;

bool cClassExplorer::Inited = false;
cList<cClassExplorer::Object> cClassExplorer::s_Objects;
// For the ids and indexes here -1 means none: no open form, no main-menu object, no history
// position.
int cClassExplorer::s_ClassExplorerID = -1;
int cClassExplorer::s_MainMenuID = -1;
int cClassExplorer::s_MainMenuObjIndex = -1;
cList<int> cClassExplorer::s_SessionHistory_ObjIndex;
int cClassExplorer::s_SessionHistoryIndex = -1;
// -1 in the Tl alignment marks a layout that was never set; the form's constructor then computes
// the default one.
int cClassExplorer::s_ClassExplorerNormalStateAlignTl = -1, cClassExplorer::s_ClassExplorerNormalStateAlignBr = -1;
cVec2 cClassExplorer::s_ClassExplorerNormalStateRelPosTl{0.0f, 0.0f},
    cClassExplorer::s_ClassExplorerNormalStateRelPosBr{0.0f, 0.0f};
int cClassExplorer::s_ClassExplorerMinStateAlign = -1;
cVec2 cClassExplorer::s_ClassExplorerMinStateRelPos{0.0f, 0.0f};
bool cClassExplorer::s_ClassExplorerIsMaximized = false;
float cClassExplorer::s_ClassExplorerToolBarScrollPos = 0.0f;
int cClassExplorer::s_MainMenuNormalStateAlignTl = -1, cClassExplorer::s_MainMenuNormalStateAlignBr = -1;
cVec2 cClassExplorer::s_MainMenuNormalStateRelPosTl{0.0f, 0.0f},
    cClassExplorer::s_MainMenuNormalStateRelPosBr{0.0f, 0.0f};
int cClassExplorer::s_MainMenuMinStateAlign = -1;
cVec2 cClassExplorer::s_MainMenuMinStateRelPos{0.0f, 0.0f};
bool cClassExplorer::s_MainMenuIsMaximized = false;

namespace {

cList<void (*)()> s_Registrars;

// The instance exists only for the registration call and is destroyed on return.
template <class T> void Register() {
    T Temporary;
    cClass_RegClass<T>(&Temporary, nullptr);
}

cClassExplorer::Stub *FormOf(int ID) {
    cWidget *w = cWidgets::GetWidget(ID);
    return w != nullptr ? dynamic_cast<cClassExplorer::Stub *>(w) : nullptr;
}

// Index after a record was inserted at the front.
void Shift(int *Index) {
    // -1 stands for no record and has to stay -1; any real index moves up by one, as from 0 to 1.
    if (*Index != -1) {
        (*Index)++;
    }
}

// The layout memory of one variant.
struct Layout {
    // Pointers to the statics, so that the form's constructor and destructor read and write the
    // same memory without a branch per field.
    int *AlignTl, *AlignBr;
    cVec2 *RelPosTl, *RelPosBr;
    int *MinAlign;
    cVec2 *MinRelPos;
    bool *IsMaximized;
};

Layout LayoutOf(bool IsClassExplorer) {
    using E = cClassExplorer;
    if (IsClassExplorer) {
        // The initialisers are positional and must follow the field order of Layout.
        return {&E::s_ClassExplorerNormalStateAlignTl, &E::s_ClassExplorerNormalStateAlignBr,
                &E::s_ClassExplorerNormalStateRelPosTl, &E::s_ClassExplorerNormalStateRelPosBr,
                &E::s_ClassExplorerMinStateAlign, &E::s_ClassExplorerMinStateRelPos, &E::s_ClassExplorerIsMaximized};
    }
    return {&E::s_MainMenuNormalStateAlignTl, &E::s_MainMenuNormalStateAlignBr, &E::s_MainMenuNormalStateRelPosTl,
            &E::s_MainMenuNormalStateRelPosBr, &E::s_MainMenuMinStateAlign, &E::s_MainMenuMinStateRelPos,
            &E::s_MainMenuIsMaximized};
}

// An id other than -1 means the form is open and gets freed. The id is not reset here; the
// destructor of Stub does that.
void Toggle(int *ID, bool IsClassExplorer) {
    if (*ID != -1) {
        cWidgets::FreeWidget(*ID, true);
        return;
    }
    cClassExplorer::Stub *Form = new (std::nothrow) cClassExplorer::Stub(IsClassExplorer);
    if (Form == nullptr) {
        return;
    }
    *ID = cWidgets::AddWidget(Form, 3);
    // The host did not take the form, so it still belongs to this function.
    if (*ID == -1) {
        delete Form;
        return;
    }
    Form->Activate();
}

} // namespace

// ---- Statics ----

void cClassExplorer::Init() {
    if (Inited) {
        return;
    }
    // Set before the registrations run, so that a call to Init from inside one of them returns at
    // once instead of recursing.
    Inited = true;
    cClassTypes::Init();
    Register<cImageSwatchFile>();
    Register<cColorEdit>();
    Register<cTransform>();
    Register<cSamplerState>();
    for (void (*Registrar)() : s_Registrars) {
        Registrar();
    }
}

void cClassExplorer_AddRegistrar(void (*Registrar)()) {
    if (Registrar == nullptr) {
        return;
    }
    // Kept in the list even when Init has already run; in that case the list is not walked again,
    // hence the direct call below.
    s_Registrars.Add(Registrar);
    if (cClassExplorer::Inited) {
        Registrar();
    }
}

void cClassExplorer::InstallHooks() {
    cClass::RegisterBuiltIns = Init;
    cFreeViewer_Settings::ClassExplorerVisible = GetVisible;
}

void cClassExplorer::AddObject(const char *Name, cClass *Obj, const char *Path) {
    Init();
    Object Record;
    Record.Name = Name;
    Record.Obj = Obj;
    const cStr File(Path);
    // The extension alone decides: "Water.xml" becomes the XML file, while a path with another
    // extension or none becomes the dialogs' folder.
    if (cStr::CompareNoCase(File.GetFileExtension().ToCharPtr(), "Xml") == 0) {
        Record.XmlFile = File;
    } else {
        Record.DialogFolder = File;
    }
    // Read before the record is inserted and any form refreshed, so the controls are built from
    // the loaded values.
    if (!Record.XmlFile.IsEmpty() && Obj != nullptr) {
        Obj->ReadFromFile(Record.XmlFile.ToCharPtr());
    }
    // Inserting at the front makes the newest record index 0. A history of {2, 0} must become {3,
    // 1} to name the same records.
    s_Objects.Insert(0, Record);
    // Every index into the list moves with its record.
    Shift(&s_MainMenuObjIndex);
    for (int i = 0; i < s_SessionHistory_ObjIndex.Count(); i++) {
        Shift(&s_SessionHistory_ObjIndex[i]);
    }
    // An open form has its own copy of the index, apart from the history.
    for (Stub *Form : {GetClassExplorer(), GetMainMenu()}) {
        if (Form != nullptr) {
            Shift(&Form->m_CurIndex);
        }
    }
    // Brings the new name into the chooser, even when no record is shown. The main-menu form has
    // no chooser and needs no refresh here.
    if (Stub *Form = GetClassExplorer()) {
        Form->ApplyCurIndex();
    }
}

void cClassExplorer::AddMenuObject(const char *Name, cClass *Obj, const char *Path) {
    AddObject(Name, Obj, Path);
    // AddObject has just put the record at the front. A main-menu form that is already open stays
    // on its earlier record; the new one is shown when the form is next opened.
    s_MainMenuObjIndex = 0;
}

void cClassExplorer::RemoveObject(cClass *Obj) {
    if (Obj == nullptr) {
        return;
    }
    // One object may have been registered several times, so the loop does not stop at the first
    // match. Going backwards keeps the indexes still to be visited valid after a removal.
    for (int i = s_Objects.Count() - 1; i >= 0; i--) {
        if (s_Objects[i].Obj != Obj) {
            continue;
        }
        s_Objects.RemoveAt(i);
        // Every index into the list moves with its record; those of the record go.
        auto Drop = [i](int *Index) {
            // With record 2 removed, an index of 2 becomes -1, 3 becomes 2, and 1 stays.
            if (*Index == i) {
                *Index = -1;
            } else if (*Index > i) {
                (*Index)--;
            }
        };
        Drop(&s_MainMenuObjIndex);
        // The history keeps its other entries; its position stays on the same entry, or on the
        // one before a removed entry.
        const int Count = s_SessionHistory_ObjIndex.Count();
        // Taken before the history is compacted, because the position is judged against the old
        // count.
        const bool Positioned = s_SessionHistoryIndex >= 0 && s_SessionHistoryIndex < Count;
        int Kept = 0, Position = -1;
        for (int h = 0; h < Count; h++) {
            int Index = s_SessionHistory_ObjIndex[h];
            Drop(&Index);
            if (Index != -1) {
                // Compacts in place: Kept never passes h, so no unread entry is overwritten.
                s_SessionHistory_ObjIndex[Kept++] = Index;
            }
            // With history {0, 2, 1} at position 1 and record 2 removed, Kept is still 1 here, so
            // the position becomes 0 and the history ends as {0, 1}.
            if (h == s_SessionHistoryIndex) {
                Position = Kept - 1;
            }
        }
        s_SessionHistory_ObjIndex.RemoveAt(Kept, Count - Kept);
        // Position is -1 when the current entry and all before it were removed; the first
        // remaining entry then takes over, or -1 if none remains.
        s_SessionHistoryIndex = !Positioned ? -1 : Position == -1 && Kept > 0 ? 0 : Position;
        for (Stub *Form : {GetClassExplorer(), GetMainMenu()}) {
            if (Form == nullptr) {
                continue;
            }
            // Must be read before Drop, which turns the index of the removed record into -1.
            const bool Shown = Form->m_CurIndex == i;
            Drop(&Form->m_CurIndex);
            if (Shown) {
                // No row may keep pointing into the object; the class explorer goes on with the
                // history's entry.
                Form->m_FocusInfo = FocusInfo();
                // ApplyCurIndex leaves the caption alone when there is no record, so the removed
                // object's name has to be replaced here.
                Form->m_Caption = Form->m_Title;
                // m_CurIndex is -1 at this point, so the controls are rebuilt with no current
                // record.
                Form->CreateControls();
                if (Form->m_IsClassExplorer && s_SessionHistoryIndex != -1) {
                    // The history has already been adjusted, so this index fits the shortened
                    // list.
                    Form->m_CurIndex = s_SessionHistory_ObjIndex[s_SessionHistoryIndex];
                }
            }
            // The chooser's names, and the shown record's rows where it moved.
            Form->ApplyCurIndex();
        }
    }
}

void cClassExplorer::ToggleClassExplorer() { Toggle(&s_ClassExplorerID, true); }
void cClassExplorer::ToggleMainMenu() { Toggle(&s_MainMenuID, false); }

cClassExplorer::Stub *cClassExplorer::GetClassExplorer() { return FormOf(s_ClassExplorerID); }
cClassExplorer::Stub *cClassExplorer::GetMainMenu() { return FormOf(s_MainMenuID); }

void cClassExplorer::FocusObject(cClass *Obj) {
    if (Stub *Form = GetClassExplorer()) {
        Form->FocusObject(Obj);
    }
}

bool cClassExplorer::GetVisible() {
    Stub *e = GetClassExplorer();
    Stub *m = GetMainMenu();
    return (e != nullptr && e->GetFormState() != 0) || (m != nullptr && m->GetFormState() != 0);
}

// Only sets a flag that OnRender acts on, so the controls are not replaced underneath the caller,
// and several requests before a frame cost one rebuild. The main-menu form is not affected.
void cClassExplorer::ReCreateControls() {
    if (Stub *Form = GetClassExplorer()) {
        Form->m_RebuildPending = true;
    }
}

void cClassExplorer::UndoRedoNode::Do(int Direction) const {
    const bool Before = Direction == -1;
    // The first target that is set wins, in the order bool, int, float, text; a node without a
    // target does nothing.
    if (BoolTarget != nullptr) {
        *BoolTarget = Before ? BoolBefore : BoolAfter;
    } else if (IntTarget != nullptr) {
        *IntTarget = Before ? IntBefore : IntAfter;
    } else if (FloatTarget != nullptr) {
        *FloatTarget = Before ? FloatBefore : FloatAfter;
    } else if (TextTarget != nullptr) {
        *TextTarget = Before ? TextBefore : TextAfter;
    }
}

// ---- The form ----

cClassExplorer::Stub::Stub(bool IsClassExplorer)
    : cForm(nullptr, nullptr, cRect(0.0f, 0.0f, 0.0f, 0.0f),
            IsClassExplorer ? cTheme::WindowsStandard : cTheme::Fragile) {
    m_Title = "Class Explorer";
    m_Caption = m_Title;
    m_FocusInfo = FocusInfo();
    m_IsClassExplorer = IsClassExplorer;

    const Layout L = LayoutOf(IsClassExplorer);
    // First opening of this variant: place the form by the view and remember the result.
    if (*L.AlignTl == -1) {
        const cRect v = GetArea();
        // In a view of 1920 by 1080 starting at 0, 0, the class explorer spans 1376 to 1904 across
        // and 16 to 1064 down, the main menu 1320 to 1902 and 80 to 1012.
        m_Bounds = IsClassExplorer ? cRect(v.Right - 544.0f, v.Top + 16.0f, v.Right - 16.0f, v.Bottom - 16.0f)
                                   : cRect(v.Right - 600.0f, v.Top + 80.0f, v.Right - 18.0f, v.Bottom - 68.0f);
        SetNormalStateRels();
        *L.AlignTl = m_NormalAlignA;
        *L.AlignBr = m_NormalAlignB;
        *L.RelPosTl = m_NormalOffsetA;
        *L.RelPosBr = m_NormalOffsetB;
    }
    m_NormalAlignA = *L.AlignTl;
    m_NormalAlignB = *L.AlignBr;
    m_NormalOffsetA = *L.RelPosTl;
    m_NormalOffsetB = *L.RelPosBr;
    m_MinAlign = *L.MinAlign;
    m_MinOffset = *L.MinRelPos;
    // Only the maximised state is remembered; otherwise the form keeps the state its base
    // constructor gave it.
    if (*L.IsMaximized) {
        m_FormState = Maximized;
    }
    if (const cTheme *t = GetTheme()) {
        m_MinContentWidth = t->Panel_AlignWidth1 + t->Panel_AlignWidth2;
        m_FixContentWidth = true;
    }

    if (IsClassExplorer) {
        cToolBar *Bar = new (std::nothrow) cToolBar(this, true, true);
        if (Bar != nullptr) {
            Bar->Scroll = s_ClassExplorerToolBarScrollPos;
            // The bar is usable only if its constructor made it the form's m_ToolBar. Otherwise
            // the form does not hold it, so it is freed and no items are created.
            if (m_ToolBar != Bar) {
                delete Bar;
                Bar = nullptr;
            }
        }
        m_CurIndex = -1;
        if (Bar != nullptr) {
            // Returns -1 when the button cannot be allocated; Item and Enable accept that id and
            // do nothing.
            auto Button = [&](const char *Text, int Icon) {
                cButton *b = new (std::nothrow) cButton(Bar, Text, 0.0f, 0.0f, 0, true, false);
                if (b == nullptr) {
                    return -1;
                }
                b->IconIndex = Icon;
                b->IsToolButton = true;
                return Bar->AddChild(b);
            };
            auto Separator = [&] {
                if (cSeparator *s = new (std::nothrow) cSeparator(Bar, true)) {
                    Bar->AddChild(s);
                }
            };
            auto Combo = [&](const char *Text, int *Index, bool Visible) {
                cComboBox *c = new (std::nothrow) cComboBox(Bar, Index, Text, cList<cStr>(), 0.0f, 0.0f, 0, Visible,
                                                            true);
                if (c == nullptr) {
                    return -1;
                }
                c->m_LayoutFlag = true;
                return Bar->AddChild(c);
            };
            // The chooser is handed the address of m_CurIndex itself, so its item order must match
            // the record order.
            m_ObjectID = Combo("Object", &m_CurIndex, true);
            Separator();
            m_LoadID = Button("Load...", 1);
            m_SaveID = Button("Save...", 2);
            Separator();
            m_BackID = Button("Back", 3);
            m_ForwardID = Button("Forward", 4);
            Separator();
            m_UndoID = Button("Undo", 5);
            m_RedoID = Button("Redo", 6);
            Separator();
            m_CopyID = Button("Copy", 7);
            m_PasteID = Button("Paste", 8);
            m_ClearID = Button("Clear", 0);
            Separator();
            m_AddID = Button("Add", 10);
            m_ClassID = Combo("Class", &m_ClassIndex, false);
            if (cWnd *c = Item(m_ClassID)) {
                c->SetTabStop(false);
            }
            Separator();
            m_MoveUpID = Button("Move Up", 11);
            m_MoveDownID = Button("Move Down", 12);
            m_DeleteID = Button("Delete", 9);
            Separator();
        }
        RefreshObjectItems();
        // Reopens on the entry where the history stood; without a valid position a new entry is
        // made for record 0, the newest.
        if (s_SessionHistoryIndex >= 0 && s_SessionHistoryIndex < s_SessionHistory_ObjIndex.Count()) {
            m_CurIndex = s_SessionHistory_ObjIndex[s_SessionHistoryIndex];
            ApplyCurIndex();
        } else if (s_Objects.Count() > 0) {
            GoToObject(0);
        }
    } else {
        // The main-menu form neither reads nor writes the session history.
        m_CurIndex = s_MainMenuObjIndex;
        if (m_CurIndex >= 0 && m_CurIndex < s_Objects.Count()) {
            ApplyCurIndex();
        }
    }

    m_VisibleTend = m_VisibleTarget = 1.0f;
    m_EnabledTend = m_EnabledTarget = 1.0f;
    m_ActiveTend = m_ActiveTarget = 1.0f;
    m_VScrollableTend = m_VScrollableTarget;
    m_HScrollableTend = m_HScrollableTarget;
    // No focus was restored from the record, so the form picks a starting control itself.
    if (m_FocusInfo.ControlType == 0 && m_Focus == nullptr) {
        GoTab(true);
    }
    m_RebuildPending = false;
}

cClassExplorer::Stub::~Stub() {
    const Layout L = LayoutOf(m_IsClassExplorer);
    // The host has already taken the form out of its lists: the id names no widget now.
    if (m_IsClassExplorer) {
        s_ClassExplorerID = -1;
        s_ClassExplorerToolBarScrollPos = m_ToolBar != nullptr ? m_ToolBar->Scroll : 0.0f;
    } else {
        s_MainMenuID = -1;
    }
    *L.AlignTl = m_NormalAlignA;
    *L.AlignBr = m_NormalAlignB;
    *L.RelPosTl = m_NormalOffsetA;
    *L.RelPosBr = m_NormalOffsetB;
    *L.MinAlign = m_MinAlign;
    *L.MinRelPos = m_MinOffset;
    *L.IsMaximized = m_FormState == Maximized;
    // Saved in the record, which outlives the form, so that the next form showing it can restore
    // both.
    if (Current() != nullptr) {
        StoreView();
        StoreFocus();
    }
}

// The pointer leads into s_Objects and must not be kept across an insertion or removal there.
cClassExplorer::Object *cClassExplorer::Stub::Current() {
    return m_CurIndex >= 0 && m_CurIndex < s_Objects.Count() ? &s_Objects[m_CurIndex] : nullptr;
}

cWnd *cClassExplorer::Stub::Item(int ID) const {
    if (ID == -1) {
        return nullptr;
    }
    return dynamic_cast<cWnd *>(cWidgets::GetWidget(ID));
}

void cClassExplorer::Stub::Enable(int ID, bool Enabled) {
    if (cWnd *w = Item(ID)) {
        w->m_Enabled = Enabled;
    }
}

void cClassExplorer::Stub::OnRender() {
    // A pending rebuild comes first, so that the exchange and the drawing below work on the new
    // controls.
    if (m_RebuildPending) {
        ReCreateControls(0);
        m_RebuildPending = false;
    }
    DoExchange();
    cForm::OnRender();
}

// ---- Navigation ----

void cClassExplorer::Stub::RefreshObjectItems() {
    cComboBox *Chooser = dynamic_cast<cComboBox *>(Item(m_ObjectID));
    if (Chooser == nullptr) {
        return;
    }
    cList<cStr> Names;
    for (int i = 0; i < s_Objects.Count(); i++) {
        Names.Add(s_Objects[i].Name);
    }
    // The whole list is replaced, in record order, so that a chooser index is also a record index.
    Chooser->SetItems(Names);
}

// Does not save the view and focus of the record being left. With history {0, 2, 1} at position 0,
// going to record 3 gives {0, 3} at position 1.
void cClassExplorer::Stub::GoToObject(int Index) {
    m_CurIndex = Index;
    ClearForwardSessionHistory();
    s_SessionHistory_ObjIndex.Add(Index);
    s_SessionHistoryIndex = s_SessionHistory_ObjIndex.Count() - 1;
    ApplyCurIndex();
}

void cClassExplorer::Stub::GoBack() {
    if (s_SessionHistoryIndex <= 0 || s_SessionHistoryIndex > s_SessionHistory_ObjIndex.Count()) {
        return;
    }
    // Both write to the current record, so they must run before m_CurIndex changes.
    StoreView();
    StoreFocus();
    s_SessionHistoryIndex--;
    m_CurIndex = s_SessionHistory_ObjIndex[s_SessionHistoryIndex];
    ApplyCurIndex();
}

void cClassExplorer::Stub::GoForward() {
    if (s_SessionHistoryIndex < 0 || s_SessionHistoryIndex >= s_SessionHistory_ObjIndex.Count() - 1) {
        return;
    }
    StoreView();
    StoreFocus();
    s_SessionHistoryIndex++;
    m_CurIndex = s_SessionHistory_ObjIndex[s_SessionHistoryIndex];
    ApplyCurIndex();
}

void cClassExplorer::Stub::ClearForwardSessionHistory() {
    const int n = s_SessionHistory_ObjIndex.Count();
    if (s_SessionHistoryIndex >= 0 && s_SessionHistoryIndex < n) {
        // Keeps the entries up to and including the position: of three entries at position 0, the
        // last two go.
        s_SessionHistory_ObjIndex.RemoveAt(s_SessionHistoryIndex + 1, n - s_SessionHistoryIndex - 1);
    }
}

void cClassExplorer::Stub::ApplyCurIndex() {
    // Done before the check for a record, so the chooser is brought up to date even when nothing
    // is shown.
    RefreshObjectItems();
    Object *o = Current();
    if (o == nullptr) {
        return;
    }
    m_Caption = o->Name;
    if (m_IsClassExplorer) {
        m_Caption.Append(" - ");
        m_Caption.Append(m_Title);
    }
    CreateControls();
    // Needs the new controls in place, since it lays them out and looks for the focus among them.
    LoadViewIndex(o->ViewPos);
    if (m_IsClassExplorer) {
        Enable(m_LoadID, true);
        Enable(m_SaveID, true);
        Enable(m_BackID, s_SessionHistoryIndex > 0);
        Enable(m_ForwardID, s_SessionHistoryIndex < s_SessionHistory_ObjIndex.Count() - 1);
    }
}

void cClassExplorer::Stub::StoreView() {
    if (Object *o = Current()) {
        o->ViewPos = cVec2(m_RelClient.Left, m_RelClient.Bottom);
    }
}

void cClassExplorer::Stub::StoreFocus() {
    if (Object *o = Current()) {
        o->Focus = m_FocusInfo;
    }
}

void cClassExplorer::Stub::RestoreFocus() {
    if (Object *o = Current()) {
        m_FocusInfo = o->Focus;
    }
}

void cClassExplorer::Stub::LoadViewIndex(const cVec2 &View) {
    DoExchange();
    AlignControls();
    const float w = m_RelClient.GetWidth(), h = m_RelClient.GetHeight();
    // The record keeps left and bottom only; the size comes from the layout just made. A view of
    // (0, 900) with a client area 500 wide and 1500 high gives left 0, top -600, right 500, bottom
    // 900.
    m_RelClient = cRect(View.x, View.y - h, View.x + w, View.y);
    RestoreFocus();
    RefreshFocus();
    UpdateUndoRedo(0);
}

void cClassExplorer::Stub::ReCreateControls(int Step) {
    if (GetFormState() == Minimized || Current() == nullptr) {
        return;
    }
    if (Step != 0) {
        // For undo and redo the view and focus are taken before the step changes any value, and
        // the controls are built afterwards from the values it left.
        StoreView();
        StoreFocus();
        UpdateUndoRedo(Step);
        CreateControls();
    } else {
        CreateControls();
        // LoadViewIndex below reads the position back from the record; without this store the form
        // would jump to an older one.
        StoreView();
        StoreFocus();
    }
    LoadViewIndex(Current()->ViewPos);
    RefreshFocus();
}

void cClassExplorer::Stub::FocusObject(cClass *Obj) {
    Object *o = Current();
    if (o == nullptr || Obj == nullptr || o->Obj == nullptr) {
        return;
    }
    cClass *Root = Obj->GetRoot();
    // An object without a root counts as its own root. If that is not the object shown, nothing
    // changes.
    if ((Root != nullptr ? Root : Obj) != o->Obj) {
        return;
    }
    o->Obj->AndFlags(o->Obj, 2);
    for (cClass *p = Obj; p != nullptr; p = p->GetParent()) {
        p->Flags |= 1;
        // Stops at the shown object, or at an object that is its own parent, which would otherwise
        // loop forever.
        if (p == o->Obj || p->GetParent() == p) {
            break;
        }
    }
    // Runs after the flags are set and before the search, because the rows are made anew here.
    ReCreateControls(0);
    for (int i = 0; i < m_Rows.Count(); i++) {
        if (m_Rows[i].Value == Obj) {
            SetFocus(m_Rows[i].Widget);
            break;
        }
    }
    // The controls need their final places before the form can scroll to the focused one.
    AlignControls();
    ScrollToFocusedControl();
}

} // namespace comms
