// comms::cClassExplorer: the engine's property editor for reflected engine objects. The
// application registers named objects (not owned) with it; a form shows one at a time with one
// control per member, bound to the member's memory, so every edit lands at once. Two variants
// share the form class Stub: the class explorer proper (tool bar, navigation history, load and
// save as XML, per-object undo and redo, an internal clipboard, list editing) and the
// main-menu form (the main-menu object only, no tool bar, no undo).
//
// The statics outlive the forms: the object records with their undo lists, view and focus,
// the process-wide history and both variants' remembered layouts, so a closed form reopens as
// it was. Every index into the list (history, main-menu object, an open form's current object)
// moves with its record when a record is added or removed.
//
// Main thread only; no locks.
#pragma once

#include "comms/class/cXml.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec2.h"
#include "comms/widgets/cForm.h"

namespace comms {

class cClass;

// The explorer's clipboard: one value saved by its member type, named after the kind of
// value (see cClassExplorer::Stub::GetClipBoardName).
extern cXml cClassExplorer_ClipBoard;

class cClassExplorer {
public:
    cClassExplorer() = delete;

    // Which control had the keyboard focus, by the values it edits (survives rebuilds).
    struct FocusInfo {
        cClass *MemberType = nullptr;
        void *Value = nullptr;
        void *Element = nullptr;
        void *Extra = nullptr;
        // The widget's GetType; 0 when nothing is focused.
        int ControlType = 0;
        bool operator==(const FocusInfo &b) const {
            return MemberType == b.MemberType && Value == b.Value && Element == b.Element && Extra == b.Extra &&
                   ControlType == b.ControlType;
        }
    };

    // One undoable edit: exactly one target is set.
    struct UndoRedoNode {
        bool BoolBefore = false, BoolAfter = false;
        int IntBefore = 0, IntAfter = 0;
        float FloatBefore = 0.0f, FloatAfter = 0.0f;
        cStr TextBefore, TextAfter;
        bool *BoolTarget = nullptr;
        int *IntTarget = nullptr;
        float *FloatTarget = nullptr;
        cStr *TextTarget = nullptr;
        // -1 writes the before value into the first set target, anything else the after value.
        void Do(int Direction) const;
    };

    struct Object {
        cStr Name;
        cClass *Obj = nullptr;
        cStr DialogFolder;
        cStr XmlFile;
        cList<UndoRedoNode> Undo;
        // Index of the last applied undo record; -1 when there is nothing to undo.
        int UndoPos = -1;
        // Left and bottom of the form's scrolled client area when last shown.
        cVec2 ViewPos{0.0f, 0.0f};
        FocusInfo Focus;
    };

    class Stub;

    // Registers the built-in member types and the engine records once (later calls return).
    static void Init();
    // Adds a record at the front of the list. A Path whose extension is "Xml" (any case) is
    // the object's XML file and is read at once; any other path is the dialogs' folder.
    static void AddObject(const char *Name, cClass *Obj, const char *Path);
    // AddObject, then the new record becomes the main-menu object.
    static void AddMenuObject(const char *Name, cClass *Obj, const char *Path);
    // Takes every record of Obj out of the list, with its history entries; a form that shows
    // Obj shows nothing. Whoever destroys a listed object calls this first. Null is ignored.
    static void RemoveObject(cClass *Obj);
    static void ToggleClassExplorer();
    static void ToggleMainMenu();
    // Shows and focuses Obj when the class explorer is open and shows Obj's root.
    static void FocusObject(cClass *Obj);
    // Whether either form is open and not minimised.
    static bool GetVisible();
    // Has an open class explorer rebuild its controls at its next frame.
    static void ReCreateControls();
    // Installs the registry's start-up registration and the free viewer's question.
    static void InstallHooks();

    // The open forms, null when closed.
    static Stub *GetClassExplorer();
    static Stub *GetMainMenu();

    static bool Inited;
    static cList<Object> s_Objects;
    static int s_ClassExplorerID;
    static int s_MainMenuID;
    static int s_MainMenuObjIndex;
    static cList<int> s_SessionHistory_ObjIndex;
    static int s_SessionHistoryIndex;
    static int s_ClassExplorerNormalStateAlignTl, s_ClassExplorerNormalStateAlignBr;
    static cVec2 s_ClassExplorerNormalStateRelPosTl, s_ClassExplorerNormalStateRelPosBr;
    static int s_ClassExplorerMinStateAlign;
    static cVec2 s_ClassExplorerMinStateRelPos;
    static bool s_ClassExplorerIsMaximized;
    static float s_ClassExplorerToolBarScrollPos;
    static int s_MainMenuNormalStateAlignTl, s_MainMenuNormalStateAlignBr;
    static cVec2 s_MainMenuNormalStateRelPosTl, s_MainMenuNormalStateRelPosBr;
    static int s_MainMenuMinStateAlign;
    static cVec2 s_MainMenuMinStateRelPos;
    static bool s_MainMenuIsMaximized;
};

// Adds a registration that Init runs after the built-in ones, so that libraries above this
// one register their classes with the explorer; added after Init, it runs at once. Start-up.
void cClassExplorer_AddRegistrar(void (*Registrar)());

// Whether a class name begins with Prefix ("cClassList.", "cClassPtr."); false for null.
bool cClassExplorer_StartsWith(const char *Name, const char *Prefix);

// The form of both variants, on widget layer 3.
class cClassExplorer::Stub : public cForm {
public:
    // One control row per widget made for the shown object.
    struct Row {
        int ID = -1;
        cWnd *Widget = nullptr;
        // The member's type object; for an object member, the object itself.
        cClass *MemberType = nullptr;
        // The object whose member this is; null for the root panel and the object chooser.
        cClass *Owner = nullptr;
        void *Value = nullptr;
        // The single value this widget edits (a component, a limit...).
        void *Element = nullptr;
        void *Extra = nullptr;
        cStr MemberName;
        // An edit field that is read-only whatever the owner says (a file path's box).
        bool AlwaysReadOnly = false;
    };

    explicit Stub(bool IsClassExplorer);
    ~Stub() override;

    void OnRender() override;
    void MsgProc(int ID, int Msg, const void *Old, const void *New) override;
    void SetFocus(cWnd *Wnd) override;

    // ---- Navigation ----
    void GoToObject(int Index);
    void GoBack();
    void GoForward();
    void ApplyCurIndex();
    void ClearForwardSessionHistory();
    // The view position and focus into or out of the current record; nothing without one.
    void StoreView();
    void StoreFocus();
    void RestoreFocus();
    void LoadViewIndex(const cVec2 &View);
    void FocusObject(cClass *Obj);
    // Step -1 undoes, +1 redoes, 0 only rebuilds; nothing while minimised.
    void ReCreateControls(int Step);
    // After an edit that frees or moves members: this form and any other form showing the
    // same object rebuild, so no row keeps pointing at the old members.
    void RebuildEveryView();
    // The record shown; null for none.
    Object *Current();

    // ---- Controls ----
    void CreateControls();
    cClass *CreateControls(cWnd *Parent, cClass *Owner, cClass *MemberType, void *Value, void *Extra,
                           const char *MemberName, bool Simple);
    // The label of a member: after "::", words split at capitals and digits; a name with
    // "_" unchanged.
    static cStr GetDisplayName(const char *MemberName);
    void DoExchange();
    void AlignControls();
    void RefreshFocus();

    // ---- Editing ----
    void AddUndoRedoNode(const UndoRedoNode &Node);
    void UpdateUndoRedo(int Step);
    void ClearUndoRedo();
    static cStr GetClipBoardName(cClass *MemberType, void *Extra);
    bool ClipBoardIsCompatible();

    cStr m_Title;
    bool m_IsClassExplorer = true;
    int m_CurIndex = -1;
    int m_ObjectID = -1, m_LoadID = -1, m_SaveID = -1, m_BackID = -1, m_ForwardID = -1, m_UndoID = -1,
        m_RedoID = -1, m_CopyID = -1, m_PasteID = -1, m_ClearID = -1, m_AddID = -1, m_ClassID = -1,
        m_MoveUpID = -1, m_MoveDownID = -1, m_DeleteID = -1;
    int m_ClassIndex = -1;
    cList<cStr> m_ClassNames, m_ClassItems;
    cList<Row> m_Rows;
    FocusInfo m_FocusInfo;
    bool m_RebuildPending = false;

private:
    // A tool-bar item while the host holds it; null otherwise.
    cWnd *Item(int ID) const;
    void Enable(int ID, bool Enabled);
    // The first row of a widget id; null for none.
    Row *FindRow(int ID);
    void Load();
    void Save();
    void Clear();
    void Paste();
    void Copy();
    void Add();
    void MoveOrDelete(int ID);
    void RefreshObjectItems();
    void RefreshToolBar();
};

} // namespace comms
