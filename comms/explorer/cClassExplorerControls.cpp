// The class explorer's controls: one per member, nested in panels along the object's
// structure, with a row per widget naming the value it edits; the per-frame enabled and
// read-only update, the layout and the focus tracking.
#include "comms/explorer/cClassExplorer.h"

#include "comms/class/cClass.h"
#include "comms/class/cClassExpParams.h"
#include "comms/class/cEnum.h"
#include "comms/core/cMath.h"
#include "comms/widgets/cBindButton.h"
#include "comms/widgets/cButton.h"
#include "comms/widgets/cCheckBox.h"
#include "comms/widgets/cColorSwatch.h"
#include "comms/widgets/cComboBox.h"
#include "comms/widgets/cEdit.h"
#include "comms/widgets/cEditVec.h"
#include "comms/widgets/cFilePn.h"
#include "comms/widgets/cImageSwatch.h"
#include "comms/widgets/cLabel.h"
#include "comms/widgets/cPanel.h"
#include "comms/widgets/cSeparator.h"
#include "comms/widgets/cSlider.h"
#include "comms/widgets/cToolBar.h"
#include "comms/widgets/cWidgets.h"

#include <cmath>
#include <initializer_list>
#include <new>

namespace comms {

namespace {

// A null Name matches nothing, so a type without a class name falls through the whole chain of
// control choices.
bool Is(const char *Name, const char *Expected) { return Name != nullptr && cStr::Compare(Name, Expected) == 0; }

// The member name after the first "::".
const char *AfterScope(const char *Name) {
    if (Name == nullptr) {
        return "";
    }
    const cStr s(Name);
    const int At = s.IndexOf("::");
    // The offset is found in the copy but applied to the caller's buffer, so the result lives as
    // long as Name does. For "m::Speed", At is 1 and Name + 3 points at "Speed".
    return At >= 0 ? Name + At + 2 : Name;
}

// Whether a class pointer holds an object.
bool HoldsObject(cClass *Pointer) {
    // The count is tested first so that element 0 is only asked for when there is one.
    return Pointer->GetAmountOfElements() > 0 && Pointer->GetElementClass(0) != nullptr;
}

struct FileKind {
    const char *Type;
    int Kind;
};
// These types all edit a path in a cStr through the same cFilePn and differ only in Kind.
// GetClipBoardName lists the same seven names, so a type added here needs an entry there to share
// the text clipboard.
const FileKind FileKinds[] = {{"_cImageFile", cFilePn::Image}, {"_cModelFile", cFilePn::Model},
                              {"_cAnimFile", cFilePn::Anim},   {"_cCameraFile", cFilePn::Camera},
                              {"_cBspFile", cFilePn::Bsp},     {"_cSoundFile", cFilePn::Sound},
                              {"_cXmlFile", cFilePn::Xml}};

// Edges are compared with a tolerance; otherwise rounding noise could keep Settle running through
// all its passes.
bool Moved(const cRect &a, const cRect &b) {
    return std::fabs(a.Left - b.Left) > cMath::Epsilon || std::fabs(a.Top - b.Top) > cMath::Epsilon ||
           std::fabs(a.Right - b.Right) > cMath::Epsilon || std::fabs(a.Bottom - b.Bottom) > cMath::Epsilon;
}

// Lays the windows out until no edge moves; Owner is computed after every pass. The passes
// are bounded: a layout that never settles must not hang the frame.
void Settle(cWnd *Owner, const cList<cWnd *> &Windows) {
    for (int Pass = 0; Pass < 64; Pass++) {
        bool Changed = false;
        for (int i = 0; i < Windows.Count(); i++) {
            cWnd *w = Windows[i];
            const cRect Before = w->m_Bounds;
            w->CalcRects();
            // CalcRects stands on its own line above, so it runs for every window; the short
            // circuit only skips the comparison once something has moved.
            Changed = Changed || Moved(Before, w->m_Bounds);
        }
        Owner->CalcRects();
        // One pass without movement ends the loop, so a layout that is already settled costs a
        // single pass.
        if (!Changed) {
            return;
        }
    }
}

} // namespace

bool cClassExplorer_StartsWith(const char *Name, const char *Prefix) {
    // Only the length of Prefix is compared, so "cClassList.cItem" matches "cClassList.". A null
    // on either side gives false.
    return Name != nullptr && Prefix != nullptr && cStr::Compare(Name, Prefix, cStr(Prefix).Length()) == 0;
}

void cClassExplorer::Stub::CreateControls() {
    if (m_Children.Count() > 0) {
        // Out of the form's list at once: while the host defers the deletion, a second
        // rebuild must not find the old panel again, nor its controls reach the form.
        cWnd *Root = m_Children[0];
        m_Children.RemoveAt(0);
        Root->m_Parent = nullptr;
        // The focus is dropped before the panel is given up, as the focused control may be one of
        // those about to go.
        cForm::SetFocus(nullptr);
        cWidgets::FreeWidget(static_cast<cWidget *>(Root), true);
    }
    // The rows point at widgets of the panel just released, so they are cleared before the early
    // return below as well as before a rebuild.
    m_Rows.Clear();
    Object *o = Current();
    if (o == nullptr || o->Obj == nullptr) {
        return;
    }
    // The root call passes no Owner and no Value; the object then stands for its own value, and
    // its panel is a simple one.
    CreateControls(this, nullptr, o->Obj, nullptr, nullptr, nullptr, true);
    // The object chooser gets a row for the whole object. SetFocus can then find it like any
    // member control, which lets copy, clear and paste act on the complete object.
    if (m_IsClassExplorer && Item(m_ObjectID) != nullptr) {
        Row r;
        r.ID = m_ObjectID;
        r.Widget = Item(m_ObjectID);
        r.MemberType = o->Obj;
        r.Value = r.Element = o->Obj;
        m_Rows.Add(r);
    }
}

// Builds the control for one member, or a panel with a recursive call per element when the type
// has editable elements. Each widget made gets a row, and a control's row comes directly before
// those of its children, an order DoExchange relies on. Null comes back only for a null Type or
// Parent.
cClass *cClassExplorer::Stub::CreateControls(cWnd *Parent, cClass *Owner, cClass *Type, void *Value, void *Extra,
                                             const char *MemberName, bool Simple) {
    if (Type == nullptr || Parent == nullptr) {
        return nullptr;
    }
    // With direct casting the value is itself a cClass, so the real object takes the place of the
    // declared type and answers all later queries. Without a Value, as in the root call, Type
    // serves as its own value.
    if (Type->CheckDirectCasting()) {
        if (Value != nullptr) {
            Type = static_cast<cClass *>(Value);
        } else {
            Value = Type;
        }
    }
    const char *ClassName = Type->GetClassName();

    cStr D = GetDisplayName(MemberName);
    // A pointer member also shows what it holds: "Target" holding a "cLamp" reads "Target -
    // cLamp".
    if (cClassExplorer_StartsWith(ClassName, "cClassPtr.") && HoldsObject(Type)) {
        D.Append(" - ");
        cClass *Held = Type->GetElementClass(0);
        D.Append(Held->GetClassName() != nullptr ? Held->GetClassName() : "");
    }
    bool Appends = true;
    // The type's own text either extends the member name or replaces it, depending on the flag.
    // cImageSwatchFile returns " - " and its path with the flag set, so the path follows the name.
    const cStr T = Type->ToString(&Appends);
    cStr Label = D;
    if (!T.IsEmpty()) {
        if (Appends) {
            Label.Append(T);
        } else {
            Label = T;
        }
    }
    // Text points into Label, so Label must stay unchanged from here to the end of the call.
    const char *Text = Label.ToCharPtr();

    auto AddRow = [&](cWnd *w, int ID, void *Element) {
        Row r;
        r.ID = ID;
        r.Widget = w;
        r.MemberType = Type;
        r.Owner = Owner;
        r.Value = Value;
        r.Element = Element;
        r.Extra = Extra;
        r.MemberName = MemberName;
        cEdit *e = w != nullptr && w->GetType() == TypeEdit ? static_cast<cEdit *>(w) : nullptr;
        // DoExchange overwrites the request on each update, so an edit created as read-only is
        // remembered here and stays that way.
        r.AlwaysReadOnly = e != nullptr && e->m_ReadOnlyRequest;
        m_Rows.Add(r);
    };
    // Adds the control and its row; the compound controls' children follow with the
    // elements given (null: the value).
    auto Place = [&](cWnd *w, std::initializer_list<void *> ChildElements = {}, bool ChildrenAreValue = false) {
        // Allocation with nothrow can give null, in which case the member simply gets no control
        // and no row.
        if (w == nullptr) {
            return;
        }
        const int ID = Parent->AddChild(w);
        // With -1 the parent has not taken the widget, so it is still owned here and has to be
        // deleted.
        if (ID == -1) {
            delete w;
            return;
        }
        AddRow(w, ID, Value);
        // Children are paired with the given elements in order; once the list runs out they take
        // Value. For a three-part vector the children get f, f + 1 and f + 2, so an undo record
        // touches one component and not the whole vector.
        const void *const *Next = ChildElements.begin();
        for (int i = 0; i < w->m_Children.Count(); i++) {
            cWnd *c = w->m_Children[i];
            void *Element = Value;
            if (!ChildrenAreValue && Next != ChildElements.end()) {
                Element = const_cast<void *>(*Next++);
            }
            // Children already belong to the compound control, so their IDs are looked up instead
            // of assigned by AddChild.
            AddRow(c, cWidgets::GetWidgetID(static_cast<cWidget *>(c)), Element);
        }
    };

    const int Editable = Type->GetAmountOfEditableElements(Value, 7);
    if (Editable == 0) {
        // Both pointers view the same address; only the branch whose type name matches may read
        // through the fitting one.
        float *f = static_cast<float *>(Value);
        int *n = static_cast<int *>(Value);
        // Separators and buttons edit nothing and are the only leaf controls built without a
        // value.
        if (Value == nullptr && !Is(ClassName, "_cSeparator") && !Is(ClassName, "_cButton")) {
            return Type;
        }
        if (Is(ClassName, "_cFloat")) {
            Place(new (std::nothrow) cEdit(Parent, f, Text, 0, 0, 0, true, true));
        } else if (Is(ClassName, "_cInt")) {
            Place(new (std::nothrow) cEdit(Parent, n, Text, 0, 0, 0, true, true));
        } else if (Is(ClassName, "_cBool")) {
            Place(new (std::nothrow) cCheckBox(Parent, static_cast<bool *>(Value), Text, 0, 0, 0, true, true));
        } else if (Is(ClassName, "_cStr")) {
            Place(new (std::nothrow) cEdit(Parent, static_cast<cStr *>(Value), Text, 0, 0, 0, true, true));
        } else if (Is(ClassName, "_cBind")) {
            Place(new (std::nothrow) cBindButton(Parent, n, Text, 0, 0, 0, true, true));
        } else if (Is(ClassName, "_cSliderI") && Extra != nullptr) {
            // Extra points at two consecutive limits: for {0, 10}, r is the 0 and r + 1 the 10.
            // Without Extra the slider types match no branch and get no control.
            const int *r = static_cast<const int *>(Extra);
            Place(new (std::nothrow) cSlider(Parent, n, r, r + 1, Text, 0, 0, 0, true, true));
        } else if (Is(ClassName, "_cSliderF") && Extra != nullptr) {
            const float *r = static_cast<const float *>(Extra);
            Place(new (std::nothrow) cSlider(Parent, f, r, r + 1, Text, 0, 0, 0, true, true));
        } else if (Is(ClassName, "_cEditSliderI") && Extra != nullptr) {
            const int *r = static_cast<const int *>(Extra);
            Place(new (std::nothrow) cEditSlider(Parent, n, r, r + 1, Text, true, true), {}, true);
        } else if (Is(ClassName, "_cEditSliderF") && Extra != nullptr) {
            const float *r = static_cast<const float *>(Extra);
            Place(new (std::nothrow) cEditSlider(Parent, f, r, r + 1, Text, true, true), {}, true);
        } else if (Is(ClassName, "_cSliderRangedI")) {
            // The value and its two companions are three consecutive ints. The control's first
            // three children edit one each, and a fourth edits n again.
            Place(new (std::nothrow) cSliderRanged(Parent, n, n + 1, n + 2, Text, true, true), {n, n + 1, n + 2, n});
        } else if (Is(ClassName, "_cSliderRangedF")) {
            Place(new (std::nothrow) cSliderRanged(Parent, f, f + 1, f + 2, Text, true, true), {f, f + 1, f + 2, f});
        } else if (Is(ClassName, "_cButton")) {
            Place(new (std::nothrow) cButton(Parent, Text, 0, 0, 0, true, true));
        } else if (Is(ClassName, "_cIndex")) {
            cList<cStr> Items;
            if (cEnum *e = static_cast<cEnum *>(Extra)) {
                // Items follow the order of Values, so entry i of the combo box names Values[i].
                // With no enum the list stays empty.
                for (int i = 0; i < e->Count(); i++) {
                    Items.Add(cStr(e->Get(e->Values[i])));
                }
            }
            Place(new (std::nothrow) cComboBox(Parent, n, Text, Items, 0, 0, 0, true, true));
        } else if (Is(ClassName, "_cSeparator")) {
            Place(new (std::nothrow) cSeparator(Parent, true));
        } else if (Is(ClassName, "_cFloat2")) {
            Place(new (std::nothrow) cEditVec(2, Parent, f, Text, true, true), {f, f + 1});
        } else if (Is(ClassName, "_cFloat3")) {
            Place(new (std::nothrow) cEditVec(3, Parent, f, Text, true, true), {f, f + 1, f + 2});
        } else if (Is(ClassName, "_cFloat4")) {
            Place(new (std::nothrow) cEditVec(4, Parent, f, Text, true, true), {f, f + 1, f + 2, f + 3});
        } else if (Is(ClassName, "_cVec2i")) {
            Place(new (std::nothrow) cEditVec(2, Parent, n, Text, true, true), {n, n + 1});
        } else if (Is(ClassName, "_cVec3i")) {
            Place(new (std::nothrow) cEditVec(3, Parent, n, Text, true, true), {n, n + 1, n + 2});
        } else if (Is(ClassName, "_cImageID")) {
            Place(new (std::nothrow) cImageSwatch(Parent, n, Text, 0, 0, 0, true, true));
        } else if (Is(ClassName, "_cColor")) {
            Place(new (std::nothrow) cColorSwatch(Parent, f, Text, 0, 0, 0, true, true));
        } else if (Is(ClassName, "_cLabel")) {
            Place(new (std::nothrow) cLabel(Parent, static_cast<cStr *>(Value), Text, 0, 0, 0, true, true));
        } else {
            for (const FileKind &k : FileKinds) {
                if (!Is(ClassName, k.Type)) {
                    continue;
                }
                cFilePn *p = new (std::nothrow) cFilePn(Parent, static_cast<cStr *>(Value), Text, true, true);
                if (p != nullptr) {
                    // Kind is set before Place hands the panel to its parent.
                    p->Kind = k.Kind;
                }
                // Every child of the file panel works on the whole path, so each of their rows
                // carries Value.
                Place(p, {}, true);
                break;
            }
        }
        return Type;
    }
    // A type with editable elements but no direct casting gets neither panel nor children.
    if (!Type->CheckDirectCasting()) {
        return Type;
    }

    cWnd *Into = Parent;
    // An object held by a class pointer gets no panel of its own; its elements go straight into
    // the pointer's panel.
    if (Owner != nullptr && cClassExplorer_StartsWith(Owner->GetClassName(), "cClassPtr.")) {
        cPanel *p = Parent->GetType() == TypePanel ? static_cast<cPanel *>(Parent) : nullptr;
        // They are built when that panel is simple, when the pointer's open bit is set, or in a
        // form that is not the class explorer, which builds closed panels too.
        if (!((p != nullptr && p->IsSimple) || (Owner->Flags & 1) != 0 || !m_IsClassExplorer)) {
            return Type;
        }
    } else {
        // A simple panel shows only the name and held class; others add the text from ToString.
        cPanel *Panel = new (std::nothrow) cPanel(Parent, Simple ? D.ToCharPtr() : Text, true, true);
        if (Panel == nullptr) {
            return Type;
        }
        const int ID = Parent->AddChild(Panel);
        if (ID == -1) {
            delete Panel;
            return Type;
        }
        AddRow(Panel, ID, Value);
        if (Simple) {
            Panel->SetSimple(true);
        } else {
            // Bit 1 of Flags holds the open state outside the widget, so it survives rebuilds.
            // MsgProc writes it when a panel is toggled.
            Panel->IsOpen = (Type->Flags & 1) != 0;
        }
        // In the class explorer a closed panel gets no children at all; opening it therefore needs
        // a rebuild, which MsgProc requests.
        if (!Panel->IsOpen && m_IsClassExplorer) {
            return Type;
        }
        Into = Panel;
    }
    for (int k = 0; k < Editable; k++) {
        // Invisible elements are skipped, but k keeps counting over all editable elements, as the
        // queries below expect that index.
        if (Type->CheckIfElementInvisible(k, Value, 7)) {
            continue;
        }
        cClass *ElementType = Type->GetEditableElementClass(k, Value, 7);
        void *Data = Type->GetEditableElementData(k, Value, 7);
        void *ElementExtra = Type->GetEditableElementExtra(k, Value, 7);
        const cStr Name(Type->GetEditableElementView(k, Value, ClassName, 7));
        CreateControls(Into, Type, ElementType, Data, ElementExtra, Name.ToCharPtr(),
                       Type->CheckIfElementSimple(k, Value, 7));
    }
    return Type;
}

// Splits a member name into words at a capital after a non-capital and at a digit after a
// non-digit. "MaxSpeed20" becomes "Max Speed 20", while a run of capitals such as "HTTP" stays
// whole.
cStr cClassExplorer::Stub::GetDisplayName(const char *MemberName) {
    const cStr Name(AfterScope(MemberName));
    // Names with an underscore are shown as written, apart from the scope removed above.
    if (Name.IndexOf("_") >= 0) {
        return Name;
    }
    cStr Out;
    const int n = Name.Length();
    const bool LeadingC = n > 0 && Name[0] == 'c';
    for (int i = 0; i < n; i++) {
        const char c = Name[i];
        if (i > 0) {
            const char p = Name[i - 1];
            const bool Upper = c >= 'A' && c <= 'Z', PrevUpper = p >= 'A' && p <= 'Z';
            const bool Digit = c >= '0' && c <= '9', PrevDigit = p >= '0' && p <= '9';
            // A leading 'c' stays joined to the next letter: "cMaxSpeed" gives "cMax Speed". The
            // test for a space avoids doubling one already in the name.
            if (p != ' ' && !(i == 1 && LeadingC) && ((Upper && !PrevUpper) || (Digit && !PrevDigit))) {
                Out.Append(' ');
            }
        }
        Out.Append(c);
    }
    return Out;
}

// Runs each member's OnProcess and carries its enabled and read-only state to the widgets.
void cClassExplorer::Stub::DoExchange() {
    bool Enabled = true, ReadOnly = false;
    cClass *Previous = nullptr;
    for (int i = 0; i < m_Rows.Count(); i++) {
        Row &r = m_Rows[i];
        // Consecutive rows with the same MemberType, such as a compound control and its children,
        // share one query of the owner and one OnProcess call.
        if (i == 0 || r.MemberType != Previous) {
            Enabled = true;
            ReadOnly = false;
            // The object's own row has no owner and stays enabled and writable.
            if (r.Owner != nullptr) {
                const char *Name = AfterScope(r.MemberName.ToCharPtr());
                Enabled = r.Owner->IsEnabled(Name);
                ReadOnly = r.Owner->IsReadOnly(Name);
            }
            if (r.MemberType != nullptr) {
                r.MemberType->OnProcess();
            }
            Previous = r.MemberType;
        }
        // The object's update may have rebuilt nothing, but the row's widget must still be
        // the host's.
        if (r.Widget == nullptr || cWidgets::GetWidget(r.ID) != static_cast<cWidget *>(r.Widget)) {
            continue;
        }
        r.Widget->m_Enabled = Enabled;
        if (r.Widget->GetType() == TypeEdit) {
            cEdit *e = static_cast<cEdit *>(r.Widget);
            e->m_ReadOnlyRequest = ReadOnly || r.AlwaysReadOnly;
            // Only the release happens here: when read-only is requested, m_ReadOnly keeps its
            // current value.
            if (!e->m_ReadOnlyRequest) {
                e->m_ReadOnly = false;
            }
        }
    }
}

void cClassExplorer::Stub::AlignControls() {
    CalcRects();
    cList<cWnd *> Windows;
    for (int i = 0; i < m_Rows.Count(); i++) {
        // The object chooser has a row but is no member control, so it stays out of this layout.
        if (m_Rows[i].Widget != nullptr && m_Rows[i].ID != m_ObjectID) {
            Windows.Add(m_Rows[i].Widget);
        }
    }
    Settle(this, Windows);
    if (m_ToolBar != nullptr) {
        // The layout below may change the tool bar's scroll position, so it is saved and put back.
        const float Scroll = m_ToolBar->Scroll;
        m_ToolBar->CalcRects();
        Settle(m_ToolBar, m_ToolBar->m_Children);
        m_ToolBar->Scroll = Scroll;
    }
}

void cClassExplorer::Stub::SetFocus(cWnd *Wnd) {
    // Focusing the class chooser must not replace the focused member, because that list or pointer
    // is what Add will expand.
    if (m_IsClassExplorer && Wnd != nullptr && Wnd == Item(m_ClassID)) {
        return;
    }
    Object *o = Current();
    if (o != nullptr && o->Obj != nullptr) {
        // The mask 1 keeps the open bit and leaves out bit 2, which is set further down on the
        // newly focused object.
        o->Obj->AndFlags(o->Obj, 1);
    }
    cForm::SetFocus(Wnd);
    Row *r = nullptr;
    for (int i = 0; i < m_Rows.Count() && Wnd != nullptr; i++) {
        if (m_Rows[i].Widget == Wnd) {
            r = &m_Rows[i];
            break;
        }
    }
    // Starts from an empty record, so a window without a row leaves nothing focused for the tool
    // bar. The record holds the member's data and not the widget, as widgets are replaced on a
    // rebuild and RefreshFocus has to find the new one.
    m_FocusInfo = FocusInfo();
    if (r != nullptr) {
        m_FocusInfo.MemberType = r->MemberType;
        m_FocusInfo.Value = r->Value;
        m_FocusInfo.Element = r->Element;
        m_FocusInfo.Extra = r->Extra;
        m_FocusInfo.ControlType = Wnd->GetType();
    }
    StoreFocus();
    cClass *Type = m_FocusInfo.MemberType;
    // Only with direct casting is Type the focused object itself, so only then does the flag mark
    // that object.
    if (Type != nullptr && Type->CheckDirectCasting()) {
        Type->Flags |= 2;
    }
    if (m_IsClassExplorer) {
        RefreshToolBar();
    }
}

void cClassExplorer::Stub::RefreshToolBar() {
    cClass *Type = m_FocusInfo.MemberType;
    const bool Focused = Type != nullptr;
    Enable(m_CopyID, Focused);
    Enable(m_ClearID, Focused);
    Enable(m_AddID, false);
    cComboBox *Chooser = dynamic_cast<cComboBox *>(Item(m_ClassID));
    if (Chooser != nullptr) {
        Chooser->m_Visible = false;
    }
    const char *Name = Focused ? Type->GetClassName() : nullptr;
    // Add applies to lists, and to pointers only while they are empty.
    if (cClassExplorer_StartsWith(Name, "cClassList.") ||
        (cClassExplorer_StartsWith(Name, "cClassPtr.") && !HoldsObject(Type))) {
        Enable(m_AddID, true);
        if (Chooser != nullptr) {
            Chooser->m_Visible = true;
        }
        // Both lists are filled in step: the chooser shows m_ClassItems, and Add uses the same
        // index in m_ClassNames.
        m_ClassNames.Clear();
        m_ClassItems.Clear();
        cClassExpParams Params;
        Type->GetEditableElementExpansionList(&Params, Type->GetAmountOfElements(), Type, 7, nullptr, nullptr);
        for (int i = 0; i < Params.ClassNames.Count(); i++) {
            m_ClassNames.Add(Params.ClassNames[i]);
            m_ClassItems.Add(Params.ClassNames[i]);
        }
        // Without an expansion list the base class is the single choice.
        if (Params.ClassNames.Count() == 0) {
            const cStr Base(Type->GetExpansionBaseClass());
            m_ClassNames.Add(Base);
            m_ClassItems.Add(Base);
        }
        if (Chooser != nullptr) {
            Chooser->SetItems(m_ClassItems);
        }
        // The index survives from the previous list and is clamped to the new one: 5 with three
        // items becomes 2, and -1 becomes 0.
        if (m_ClassIndex > m_ClassItems.Count() - 1) {
            m_ClassIndex = m_ClassItems.Count() - 1;
        }
        if (m_ClassIndex < 0) {
            m_ClassIndex = m_ClassItems.Count() > 0 ? 0 : -1;
        }
    }
    bool Up = false, Down = false, Delete = false;
    Object *o = Current();
    // Moving and deleting need a focused object that is not the root and whose parent is a list.
    if (Focused && o != nullptr && m_FocusInfo.Value != o->Obj && Type->CheckDirectCasting()) {
        cClass *Parent = Type->GetParent();
        if (Parent != nullptr && cClassExplorer_StartsWith(Parent->GetClassName(), "cClassList.")) {
            const int n = Parent->GetAmountOfElements();
            const int i = Parent->IndexOf(Type);
            // Of three elements, the first can only move down and the last only up; an index of -1
            // allows neither.
            Up = i > 0;
            Down = i >= 0 && i < n - 1;
            Delete = true;
        }
    }
    Enable(m_MoveUpID, Up);
    Enable(m_MoveDownID, Down);
    Enable(m_DeleteID, Delete);
    Enable(m_PasteID, ClipBoardIsCompatible());
}

void cClassExplorer::Stub::RefreshFocus() {
    // This is the form's own SetFocus, which bypasses the Stub version and so leaves m_FocusInfo
    // for the search below.
    cForm::SetFocus(nullptr);
    // A copy is needed because the SetFocus call in the loop resets m_FocusInfo.
    const FocusInfo Wanted = m_FocusInfo;
    bool Found = false;
    for (int i = 0; i < m_Rows.Count(); i++) {
        const Row &r = m_Rows[i];
        // All fields have to match. A vector control and its first component share type, value,
        // element and extra, and only the control type tells them apart. A ControlType of 0 means
        // nothing was focused and matches no row.
        if (r.Widget != nullptr && r.MemberType == Wanted.MemberType && r.Value == Wanted.Value &&
            r.Element == Wanted.Element && r.Extra == Wanted.Extra && r.Widget->GetType() == Wanted.ControlType &&
            Wanted.ControlType != 0) {
            SetFocus(r.Widget);
            Found = true;
            break;
        }
    }
    if (!Found) {
        // If the remembered control is gone, the focus moves on through GoTab.
        GoTab(true);
    }
}

} // namespace comms
