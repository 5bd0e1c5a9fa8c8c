// The class explorer's message handler: undo records of the controls' edits, the tool-bar
// actions (load and save as XML, navigation, undo and redo, the clipboard, list editing) and
// panels opening and closing.
#include "comms/explorer/cClassExplorer.h"

#include "comms/class/cClass.h"
#include "comms/class/cEnum.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"
#include "comms/widgets/cPanel.h"
#include "comms/widgets/cWidgets.h"

#include <initializer_list>
#include <new>

namespace comms {

namespace {

bool IsOneOf(const char *Name, std::initializer_list<const char *> Names) {
    for (const char *n : Names) {
        // A null Name matches none of the names.
        if (Name != nullptr && cStr::Compare(Name, n) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// The result points into m_Rows and is stale after CreateControls, which clears the rows; do not
// keep it across a rebuild.
cClassExplorer::Stub::Row *cClassExplorer::Stub::FindRow(int ID) {
    for (int i = 0; i < m_Rows.Count(); i++) {
        if (m_Rows[i].ID == ID) {
            return &m_Rows[i];
        }
    }
    return nullptr;
}

void cClassExplorer::Stub::AddUndoRedoNode(const UndoRedoNode &Node) {
    Object *o = Current();
    if (!m_IsClassExplorer || o == nullptr) {
        return;
    }
    // UndoPos is the index of the last edit in effect, or -1 for none. A new edit discards those
    // that were undone: with five nodes and UndoPos 2, nodes 3 and 4 are removed before the new
    // one becomes node 3.
    if (o->UndoPos + 1 < o->Undo.Count()) {
        o->Undo.RemoveAt(o->UndoPos + 1, o->Undo.Count() - o->UndoPos - 1);
    }
    o->Undo.Add(Node);
    o->UndoPos = o->Undo.Count() - 1;
    // Step 0 applies nothing and only refreshes the undo and redo buttons.
    UpdateUndoRedo(0);
}

void cClassExplorer::Stub::UpdateUndoRedo(int Step) {
    Object *o = Current();
    if (!m_IsClassExplorer || o == nullptr) {
        return;
    }
    // Redo advances first and then applies the node it lands on; undo reverts the current node and
    // then steps back. With two nodes and UndoPos 1, undo reverts node 1 and leaves 0, and redo
    // brings node 1 back. A step beyond either end does nothing.
    if (Step == 1 && o->UndoPos < o->Undo.Count() - 1) {
        o->UndoPos++;
        o->Undo[o->UndoPos].Do(1);
    } else if (Step == -1 && o->UndoPos >= 0) {
        o->Undo[o->UndoPos].Do(-1);
        o->UndoPos--;
    }
    Enable(m_UndoID, o->UndoPos >= 0);
    Enable(m_RedoID, o->UndoPos < o->Undo.Count() - 1);
}

// Undo nodes hold raw pointers to the edited values, so operations that destroy or reload those
// values call this first. The buttons are not updated here.
void cClassExplorer::Stub::ClearUndoRedo() {
    if (Object *o = Current()) {
        o->Undo.Clear();
        o->UndoPos = -1;
    }
}

// Gives types with the same storage one clipboard name, so a value copied from a float slider can
// be pasted into a plain float edit.
cStr cClassExplorer::Stub::GetClipBoardName(cClass *MemberType, void *Extra) {
    const char *Name = MemberType != nullptr ? MemberType->GetClassName() : nullptr;
    if (IsOneOf(Name, {"_cSliderF", "_cEditSliderF"})) {
        return cStr("_cFloat");
    }
    if (IsOneOf(Name, {"_cSliderI", "_cEditSliderI"})) {
        return cStr("_cInt");
    }
    if (IsOneOf(Name, {"_cImageFile", "_cModelFile", "_cAnimFile", "_cCameraFile", "_cBspFile", "_cSoundFile",
                       "_cXmlFile"})) {
        return cStr("_cStr");
    }
    if (IsOneOf(Name, {"_cIndex"})) {
        // An index is named after its enum, so it can only be pasted into a member of the same
        // enum. Without one the name is empty.
        return Extra != nullptr ? static_cast<cEnum *>(Extra)->Name : cStr();
    }
    return cStr(Name);
}

bool cClassExplorer::Stub::ClipBoardIsCompatible() {
    if (m_FocusInfo.MemberType == nullptr) {
        return false;
    }
    const cStr Name = GetClipBoardName(m_FocusInfo.MemberType, m_FocusInfo.Extra);
    // Compatibility rests on the name alone: the clipboard's quote name has to equal the name of
    // the focused member's type.
    return cStr::Compare(cClassExplorer_ClipBoard.GetQuoteName(), Name.ToCharPtr()) == 0;
}

void cClassExplorer::Stub::Load() {
    Object *o = Current();
    if (o == nullptr || o->Obj == nullptr) {
        return;
    }
    ClearUndoRedo();
    UpdateUndoRedo(0);
    // The dialog's folder and file name are statics shared by all objects, so this object's own
    // are put in before the dialog and read back only after it was accepted.
    cIO::s_XmlDialogInitialPath = o->DialogFolder;
    cIO::s_XmlDialogInitialFile = o->XmlFile;
    cStr Path;
    if (!cIO::LoadXmlDialog(&Path)) {
        return;
    }
    o->DialogFolder = cIO::s_XmlDialogInitialPath;
    o->XmlFile = cIO::s_XmlDialogInitialFile;
    // Read into a fresh object first: a file that cannot be read keeps every value.
    cClass *Fresh = o->Obj->new_element();
    if (Fresh == nullptr) {
        cLog::Warning("No memory to load \"%s\"", Path.ToCharPtr());
        return;
    }
    if (!Fresh->ReadFromFile(Path.ToCharPtr())) {
        cLog::Warning("Could not load \"%s\"; \"%s\" keeps its values", Path.ToCharPtr(), o->Name.ToCharPtr());
        delete Fresh;
        return;
    }
    // The object is destroyed and refilled at the same address, so o->Obj and other pointers to it
    // stay valid. The order matters: Fresh has been read completely before the old values are
    // given up.
    o->Obj->CallDtor(o->Obj);
    if (!Fresh->Copy(o->Obj, false)) {
        // Leave a whole object behind: a destroyed one would be destroyed again later.
        o->Obj->CallCtor(o->Obj);
        cLog::Warning("Could not take over \"%s\" into \"%s\"", Path.ToCharPtr(), o->Name.ToCharPtr());
    }
    delete Fresh;
    RebuildEveryView();
}

// The class explorer and the main menu can show the same object. After its values were replaced,
// both need new rows, since the old ones may point at elements that no longer exist.
void cClassExplorer::Stub::RebuildEveryView() {
    const Object *Mine = Current();
    ReCreateControls(0);
    for (Stub *Other : {GetClassExplorer(), GetMainMenu()}) {
        // Skips this view, a view that does not exist and one showing another object.
        if (Other != nullptr && Other != this && Mine != nullptr && Other->Current() != nullptr &&
            Other->Current()->Obj == Mine->Obj) {
            Other->ReCreateControls(0);
        }
    }
}

void cClassExplorer::Stub::Save() {
    Object *o = Current();
    if (o == nullptr || o->Obj == nullptr) {
        return;
    }
    cIO::s_XmlDialogInitialPath = o->DialogFolder;
    cIO::s_XmlDialogInitialFile = o->XmlFile;
    cStr Path;
    if (!cIO::SaveXmlDialog(&Path)) {
        return;
    }
    o->DialogFolder = cIO::s_XmlDialogInitialPath;
    o->XmlFile = cIO::s_XmlDialogInitialFile;
    // A failed write is only logged; the object and its undo history are unchanged either way.
    if (!o->Obj->WriteToFile(Path.ToCharPtr())) {
        cLog::Warning("Could not save \"%s\" to \"%s\"", o->Name.ToCharPtr(), Path.ToCharPtr());
    }
}

void cClassExplorer::Stub::Clear() {
    cClass *Type = m_FocusInfo.MemberType;
    if (Type == nullptr) {
        return;
    }
    // The history goes first, as its nodes may point into the value destroyed next.
    ClearUndoRedo();
    // Destroying and constructing in place returns the value to its constructor's state while its
    // address, also held in m_FocusInfo, remains the same.
    Type->CallDtor(m_FocusInfo.Value);
    Type->CallCtor(m_FocusInfo.Value);
    RebuildEveryView();
}

void cClassExplorer::Stub::Copy() {
    cClass *Type = m_FocusInfo.MemberType;
    if (Type == nullptr) {
        return;
    }
    cClassExplorer_ClipBoard.ClearAll();
    Type->Save(cClassExplorer_ClipBoard, m_FocusInfo.Value, m_FocusInfo.Extra);
    // Save may have named the clipboard itself; only an empty name is filled in from the type.
    if (cStr(cClassExplorer_ClipBoard.GetQuoteName()).IsEmpty()) {
        cClassExplorer_ClipBoard.SetQuoteName(GetClipBoardName(Type, m_FocusInfo.Extra).ToCharPtr());
    }
    // The clipboard now has a new name, so the paste button has to be judged again.
    Enable(m_PasteID, ClipBoardIsCompatible());
}

void cClassExplorer::Stub::Paste() {
    // This test also covers a null MemberType, which is why Type is used below without a check.
    if (!ClipBoardIsCompatible()) {
        return;
    }
    cClass *Type = m_FocusInfo.MemberType;
    ClearUndoRedo();
    // The value is reset before loading, so Load starts from the constructor's state and not from
    // the old contents.
    Type->CallDtor(m_FocusInfo.Value);
    Type->CallCtor(m_FocusInfo.Value);
    cErrorPager Pager(false);
    Type->Load(cClassExplorer_ClipBoard, m_FocusInfo.Value, &Pager, m_FocusInfo.Extra);
    RebuildEveryView();
}

void cClassExplorer::Stub::Add() {
    cClass *Type = m_FocusInfo.MemberType;
    if (Type == nullptr) {
        return;
    }
    const char *Name = Type->GetClassName();
    if (!cClassExplorer_StartsWith(Name, "cClassList.") && !cClassExplorer_StartsWith(Name, "cClassPtr.")) {
        return;
    }
    // m_ClassIndex is the choice in the class chooser, and RefreshToolBar filled m_ClassNames for
    // the focused member. An index outside the list adds nothing.
    if (m_ClassIndex >= 0 && m_ClassIndex < m_ClassNames.Count()) {
        Type->ExpandWith(m_ClassNames[m_ClassIndex].ToCharPtr(), m_FocusInfo.Value);
        RebuildEveryView();
    }
}

void cClassExplorer::Stub::MoveOrDelete(int ID) {
    cClass *Type = m_FocusInfo.MemberType;
    if (Type == nullptr) {
        return;
    }
    cClass *Parent = Type->GetParent();
    if (Parent != nullptr && cClassExplorer_StartsWith(Parent->GetClassName(), "cClassList.")) {
        const int n = Parent->GetAmountOfElements();
        // The position is looked up again for each action, with the same limits that
        // RefreshToolBar uses to enable the buttons.
        const int i = Parent->IndexOf(Type);
        if (i >= 0 && i < n) {
            if (ID == m_MoveUpID && i > 0) {
                Parent->MoveElement(i, -1);
            } else if (ID == m_MoveDownID && i < n - 1) {
                Parent->MoveElement(i, 1);
            } else if (ID == m_DeleteID) {
                // The history and the stored focus may refer to the element being deleted, so both
                // are dropped before RemoveAt.
                ClearUndoRedo();
                m_FocusInfo = FocusInfo();
                StoreFocus();
                Parent->RemoveAt(i, 1);
            }
        }
    }
    RebuildEveryView();
}

void cClassExplorer::Stub::MsgProc(int ID, int Msg, const void *Old, const void *New) {
    // Message 9 reports a panel opened or closed. It is handled ahead of the rest because it
    // concerns both kinds of form.
    if (Msg == 9) {
        StoreView();
        StoreFocus();
        Row *r = FindRow(ID);
        if (r != nullptr && r->MemberType != nullptr &&
            cWidgets::GetWidget(ID) == static_cast<cWidget *>(r->Widget) && r->Widget->GetType() == TypePanel) {
            // The state is copied from the widget into the object's Flags, where CreateControls
            // reads it for the next panel.
            if (static_cast<cPanel *>(r->Widget)->IsOpen) {
                r->MemberType->Flags |= 1;
            } else {
                r->MemberType->Flags &= (unsigned char)~1;
            }
        }
        // The class explorer has no children for a closed panel and must rebuild, which is left
        // pending and not done inside this message. The other form already has all its controls
        // and only needs a new layout.
        if (m_IsClassExplorer) {
            m_RebuildPending = true;
        } else {
            AlignControls();
            ScrollToFocusedControl();
        }
        return;
    }
    if (m_IsClassExplorer && ID != -1) {
        if (ID == m_ObjectID && Msg == 3) {
            // The chooser passes the index it left in Old and the new one in New. Without Old
            // nothing is stored, and without New the current index is used.
            const int Left = Old != nullptr ? *static_cast<const int *>(Old) : -1;
            const int Index = New != nullptr ? *static_cast<const int *>(New) : m_CurIndex;
            if (Left >= 0 && Left < s_Objects.Count()) {
                const int Shown = m_CurIndex;
                // StoreView and StoreFocus work on the current object, so m_CurIndex is set back
                // to the one being left while they run, then restored before GoToObject.
                m_CurIndex = Left;
                StoreView();
                StoreFocus();
                m_CurIndex = Shown;
            }
            if (Index >= 0 && Index < s_Objects.Count()) {
                GoToObject(Index);
            }
            return;
        }
        if (Msg == 0) {
            if (ID == m_BackID) {
                GoBack();
                return;
            }
            if (ID == m_ForwardID) {
                GoForward();
                return;
            }
            if (ID == m_LoadID) {
                Load();
                return;
            }
            if (ID == m_SaveID) {
                Save();
                return;
            }
            if (ID == m_ClearID) {
                Clear();
                return;
            }
            if (ID == m_AddID) {
                Add();
                return;
            }
            if (ID == m_MoveUpID || ID == m_MoveDownID || ID == m_DeleteID) {
                MoveOrDelete(ID);
                return;
            }
            if (ID == m_CopyID) {
                Copy();
                return;
            }
            if (ID == m_PasteID) {
                Paste();
                return;
            }
            if (ID == m_UndoID) {
                // Undo and redo pass their step to the rebuild, so the controls are made anew
                // along with the value change.
                ReCreateControls(-1);
                return;
            }
            if (ID == m_RedoID) {
                ReCreateControls(1);
                return;
            }
        }
    }
    Row *r = FindRow(ID);
    if (r == nullptr || r->MemberType == nullptr) {
        return;
    }
    // A function member is called on its object and leaves no undo record. It may change other
    // members, so the class explorer rebuilds its controls afterwards.
    if (r->MemberType->CheckIfFunction()) {
        r->MemberType->call(r->Value, nullptr);
        if (m_IsClassExplorer) {
            ReCreateControls(0);
        }
        return;
    }
    // Undo records exist only in the class explorer, and only for a widget that the host still
    // knows under this ID.
    if (!m_IsClassExplorer || r->Widget == nullptr || cWidgets::GetWidget(ID) != static_cast<cWidget *>(r->Widget)) {
        return;
    }
    UndoRedoNode Node;
    const int Type = r->Widget->GetType();
    // These helpers copy the values out of the message and aim the node at the row's Element,
    // which for a vector is the single component.
    auto Int = [&] {
        Node.IntBefore = *static_cast<const int *>(Old);
        Node.IntAfter = *static_cast<const int *>(New);
        Node.IntTarget = static_cast<int *>(r->Element);
    };
    auto Float = [&] {
        Node.FloatBefore = *static_cast<const float *>(Old);
        Node.FloatAfter = *static_cast<const float *>(New);
        Node.FloatTarget = static_cast<float *>(r->Element);
    };
    auto Text = [&] {
        // For text, Old and New are the characters themselves and not pointers to a cStr.
        Node.TextBefore = static_cast<const char *>(Old);
        Node.TextAfter = static_cast<const char *>(New);
        Node.TextTarget = static_cast<cStr *>(r->Element);
    };
    // Message 2 may come without New, because a check box needs only Old.
    if (Old == nullptr || (Msg != 2 && New == nullptr)) {
        return;
    }
    if (Type == TypeCheckBox && Msg == 2) {
        // The check box passes its new state in Old, so the earlier one is its opposite: true
        // means it was false before.
        Node.BoolAfter = *static_cast<const bool *>(Old);
        Node.BoolBefore = !Node.BoolAfter;
        Node.BoolTarget = static_cast<bool *>(r->Element);
    } else if (Type == TypeSlider && Msg == 4) {
        // Int and float sliders share one widget type, so the message number tells them apart: 4
        // for float, 5 for int. Edits do the same with 6, 7 and 8 for int, float and text.
        Float();
    } else if (Type == TypeSlider && Msg == 5) {
        Int();
    } else if (Type == TypeEdit && Msg == 6) {
        Int();
    } else if (Type == TypeEdit && Msg == 7) {
        Float();
    } else if (Type == TypeEdit && Msg == 8) {
        Text();
    } else if (Type == TypeBindButton && Msg == 1) {
        Int();
    } else if (Type == TypeComboBox && Msg == 3) {
        Int();
    } else if (Type == TypeFilePn && Msg == 10) {
        Text();
    } else {
        // Other pairs of widget and message leave the history untouched.
        return;
    }
    AddUndoRedoNode(Node);
}

} // namespace comms
