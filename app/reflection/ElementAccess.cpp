// Element access under class masks, lookups by name, field queries and the property-panel
// view (editable elements, "add..." entries and expansion lists).
#include "app/reflection/BaseClass.h"
#include "comms/core/cHookRegistry.h"
#include "app/reflection/MemberTypes.h"
#include "app/reflection/xmlQuote.h"

#include "app/core/ToFloat.h"
#include "comms/core/cStr.h"

#include <cstring>

namespace {
// Gives the key back unchanged. The keys built in GetElementMessageAndHintInEditor begin with '@',
// which the lookup there takes as "no text".
const char *IdentityText(char *ID) { return ID; }
bool NoHintDebug() { return false; }

// The record of Object's class after registration; reports a class without one.
OneClassStorage *Registered(BaseClass *Object) {
    // RegisterMembers has to run before the member list is read, so the element methods below come
    // through here instead of using the class storage directly.
    OneClassStorage *s = Object->GetClassStorage();
    Object->RegisterMembers();
    if (s == nullptr) {
        PrintError("Undefined class found: \"%s\"\n", Object->GetClassName());
    }
    return s;
}

// The member at a registration position; null outside the list.
OneClassMemberStorage *MemberAtPosition(OneClassStorage *s, int Position) {
    // Takes a registration position, not an element index: the class mask plays no part here.
    return s != nullptr && Position >= 0 && Position < s->Members.Count() ? s->Members[Position] : nullptr;
}

// Name and view of a panel row that has no element behind it.
const char *const AddEntry = "add...";
} // namespace

// Each entry pairs a hook with the function that stands behind it by default: texts come back as
// their keys, and the hint debug mode is off.
#define PELM_BASE_CLASS_ENTRIES(X, T)         \
    X(T, GetTextByID, IdentityText, Hook)     \
    X(T, GetHintDebugMode, NoHintDebug, Hook)
PELM_HOOK_TABLE(BaseClass, PELM_BASE_CLASS_ENTRIES)

// ---- element indexes

int BaseClass::GetRealMaskedPosition(int Index) {
    // Turns an element index into a registration position. Indexes from RawIndex upwards already
    // carry a position and skip the mask. Others count only members that share a bit with the
    // class mask: with member masks 1, 2, 1 and class mask 1, index 1 gives position 2. A full
    // mask hides nothing, so there index and position are the same.
    if (Index >= RawIndex) {
        return Index - RawIndex;
    }
    const unsigned int Mask = GetClassMask();
    if (Mask == 0xFFFFFFFFu) {
        return Index;
    }
    OneClassStorage *s = Registered(this);
    for (int i = 0, Seen = 0; s != nullptr && i < s->Members.Count(); i++) {
        // Seen advances only for visible members, because && does not reach the increment for the
        // others.
        if ((s->Members[i]->Mask & Mask) != 0 && Seen++ == Index) {
            return i;
        }
    }
    return 0;
}

int BaseClass::GetAmountOfElements() {
    OneClassStorage *s = Registered(this);
    if (s == nullptr) {
        return 0;
    }
    // Counts by the same mask test as GetRealMaskedPosition; the two must agree, or loops over the
    // elements would run short or too far.
    const unsigned int Mask = GetClassMask();
    if (Mask == 0xFFFFFFFFu) {
        return s->Members.Count();
    }
    int n = 0;
    for (int i = 0; i < s->Members.Count(); i++) {
        n += (s->Members[i]->Mask & Mask) != 0 ? 1 : 0;
    }
    return n;
}

OneClassMemberStorage *BaseClass::GetElementCMS(int Index) {
    OneClassStorage *s = Registered(this);
    if (s == nullptr || s->Members.Count() == 0 || Index < 0) {
        return nullptr;
    }
    return MemberAtPosition(s, GetRealMaskedPosition(Index));
}

const char *BaseClass::GetElementID(int Index) {
    OneClassMemberStorage *m = GetElementCMS(Index);
    return m != nullptr ? m->Name : nullptr;
}

BaseClass *BaseClass::GetElementClass(int Index) {
    OneClassMemberStorage *m = GetElementCMS(Index);
    if (m == nullptr || m->Member == nullptr) {
        return nullptr;
    }
    // A directly castable member is an object in its own right, so the one inside this object is
    // returned. For other members the class object from the record describes the type, and the
    // value has to be passed to it separately.
    if (m->Member->CheckDirectCasting()) {
        return static_cast<BaseClass *>(m->GetData(this));
    }
    return m->Member;
}

BaseClass *BaseClass::GetElementClassFor(int Index, void *Data) {
    BaseClass *c = GetElementClass(Index);
    // GetElementClass looked inside this object, while the caller means the element of Data. For a
    // castable class the pointer is therefore fetched again from Data, and the first answer serves
    // only when that gives null.
    if (c != nullptr && c->CheckDirectCasting()) {
        void *d = GetElementPtr(Index, Data);
        return d != nullptr ? static_cast<BaseClass *>(d) : c;
    }
    return c;
}

void *BaseClass::GetElementPtr(int Index, void *Data) {
    // Shared by all objects and classes: a pointer to it holds its value only until the next
    // element with an integer getter is read, so use or copy the value before that.
    static int IntHolder; // the last integer-getter read
    // The current context is set before a getter runs. Enumerator contexts pick it up when they
    // are created, which tells their callbacks which object is being worked on.
    if (CheckDirectCasting() && Data != nullptr) {
        CurrentContext = static_cast<BaseClass *>(Data);
    }
    OneClassMemberStorage *m = GetElementCMS(Index);
    if (m == nullptr) {
        return nullptr;
    }
    // Getters come before the stored location, the integer getter first. LoadMember relies on
    // this: it loads into the holder and then passes the value on to the setter.
    if (m->IntGetter != nullptr) {
        IntHolder = m->IntGetter(Data);
        return &IntHolder;
    }
    if (m->PtrGetter != nullptr) {
        return m->PtrGetter(Data);
    }
    return m->GetData(Data);
}

void *BaseClass::GetElementExtraPtr(int Index) {
    OneClassMemberStorage *m = GetElementCMS(Index);
    return m != nullptr ? m->Extra : nullptr;
}

const char *BaseClass::GetElementView(int Index, const char *LocalName) {
    if (CheckDirectCasting() && Index >= 0 && Index < GetAmountOfElements()) {
        BaseClass *c = GetElementClass(Index);
        // Set before GetThisElementView is called, and to null when the element has no class
        // object. When no view is supplied, the element's name is shown.
        CurrentContext = c;
        if (c != nullptr && c->CheckDirectCasting()) {
            const char *v = c->GetThisElementView(LocalName);
            if (v != nullptr) {
                return v;
            }
        }
    }
    return GetElementID(Index);
}

const char *BaseClass::GetThisElementView(const char *) { return nullptr; }

// ---- lookups by name

OneClassMemberStorage *BaseClass::GetElementStorage(const char *Name) {
    if (GetClassStorage() == nullptr) {
        PrintError("class not registered: \"%s\"", GetClassName());
        return nullptr;
    }
    // No registration call is needed here, since both ways through FindElementIndex register the
    // members first.
    const int k = FindElementIndex(Name);
    return k >= 0 ? GetElementCMS(k) : nullptr;
}

const char *BaseClass::GetElementHostClass(int Position) {
    OneClassStorage *s = GetClassStorage();
    RegisterMembers();
    if (s == nullptr) {
        PrintError("class not registered: \"%s\"", GetClassName());
        return nullptr;
    }
    // Position counts all registered members, unlike the overload by name, which finds visible
    // elements only.
    OneClassMemberStorage *m = MemberAtPosition(s, Position);
    return m != nullptr ? m->HostClass : nullptr;
}

const char *BaseClass::GetElementHostClass(const char *Name) {
    OneClassMemberStorage *m = GetElementStorage(Name);
    return m != nullptr ? m->HostClass : nullptr;
}

bool BaseClass::HasParentClass(const char *HostClass) {
    RegisterMembers();
    const int n = GetAmountOfElements();
    for (int i = 0; HostClass != nullptr && i < n; i++) {
        const char *h = GetElementHostClass(i);
        if (h != nullptr && std::strcmp(h, HostClass) == 0) {
            return true;
        }
    }
    return false;
}

int BaseClass::FindElementIndex(const char *Name) {
    if (Name == nullptr) {
        return -1;
    }
    OneClassStorage *s = GetClassStorage();
    // The short way holds only when the recorded type is exactly the type of this object; a
    // derived class may have elements of its own and takes the walk at the end.
    if (s != nullptr && s->PlainElementsOf != nullptr && *s->PlainElementsOf == typeid(*this)) {
        // The elements are the members visible under the class mask: the first visible member of
        // that name, ranked among the visible ones, is what the walk below would find.
        RegisterMembers();
        const int First = s->FindMember(Name);
        const unsigned int Mask = GetClassMask();
        // With a full mask the registration position already is the element index.
        if (First < 0 || Mask == 0xFFFFFFFFu) {
            return First;
        }
        for (int i = 0, Seen = 0; i < s->Members.Count(); i++) {
            if ((s->Members[i]->Mask & Mask) == 0) {
                continue;
            }
            // No member before First has the name, so the comparison is spared there, though
            // visible ones are still counted. If the member at First is hidden, a later one of the
            // same name can match. With masks 1, 2, 1, class mask 1 and the name at position 2,
            // Seen is 1 and the index is 1.
            if (i >= First && std::strcmp(s->Members[i]->Name, Name) == 0) {
                return Seen;
            }
            Seen++;
        }
        return -1;
    }
    const int n = GetAmountOfElements();
    for (int k = 0; k < n; k++) {
        const char *id = GetElementID(k);
        if (id != nullptr && std::strcmp(id, Name) == 0) {
            return k;
        }
    }
    return -1;
}

bool BaseClass::FindElementByName(const char *Name, BaseClass **Class, void **Data, void **Extra, void *Object) {
    // The outputs are written only on success, and each may be null when the caller does not want
    // it.
    const int k = FindElementIndex(Name);
    if (k < 0) {
        return false;
    }
    if (Class != nullptr) {
        *Class = GetElementClassFor(k, Object);
    }
    if (Data != nullptr) {
        *Data = GetElementPtr(k, Object);
    }
    if (Extra != nullptr) {
        *Extra = GetElementExtraPtr(k);
    }
    return true;
}

bool BaseClass::GetElementByName(const char *Name, BaseClass **Class, void **Data, void **Extra, void *Object) {
    CurrentContext = this;
    if (Name == nullptr) {
        return false;
    }
    // ExpandWith gets the first say, and the plain lookup follows only when it returns a negative
    // index. On the expanded way Extra keeps the value the caller gave it, which is why
    // GetStringField starts with a null one.
    const int k = ExpandWith(Name, Object);
    if (k >= 0) {
        if (Class != nullptr) {
            *Class = GetElementClassFor(k, Object);
        }
        if (Data != nullptr) {
            *Data = GetElementPtr(k, Object);
        }
        return true;
    }
    return FindElementByName(Name, Class, Data, Extra, Object);
}

namespace {
// Bundles a member's record with the object it was read from. For a castable member the element
// itself becomes MemberClass, so that calls reach the real object and not the one kept in the
// record. A null record leaves the class and Extra null.
OneClassMemberInfo InfoOf(BaseClass *Class, OneClassMemberStorage *m, void *Data, void *Element) {
    OneClassMemberInfo Info;
    Info.ParentClass = Class;
    Info.ParentPtr = Data;
    Info.Data = Element;
    Info.MemberClass = m != nullptr ? m->Member : nullptr;
    if (Info.MemberClass != nullptr && Info.MemberClass->CheckDirectCasting() && Element != nullptr) {
        Info.MemberClass = static_cast<BaseClass *>(Element);
    }
    Info.Extra = m != nullptr ? m->Extra : nullptr;
    Info.Record = m;
    return Info;
}
} // namespace

OneClassMemberInfo BaseClass::GetElementInfo(const char *Name, void *Data) {
    OneClassStorage *s = Registered(this);
    const int Position = s != nullptr ? s->FindMember(Name) : -1;
    if (Position < 0) {
        return OneClassMemberInfo();
    }
    // FindMember gives a registration position; adding RawIndex stops GetElementPtr from applying
    // the class mask to it a second time.
    return InfoOf(this, s->Members[Position], Data, GetElementPtr(Position + RawIndex, Data));
}

OneClassMemberInfo BaseClass::GetElementInfo(int Index, void *Data) {
    OneClassMemberInfo Info = InfoOf(this, GetElementCMS(Index), Data, GetElementPtr(Index, Data));
    // Without a member record, the class is asked for through GetElementClassFor instead.
    if (Info.Record == nullptr) {
        Info.MemberClass = GetElementClassFor(Index, Data);
    }
    return Info;
}

bool BaseClass::LoadMemberDirect(void *Value, void *, int Index) {
    OneClassMemberStorage *m = GetElementCMS(Index);
    if (m != nullptr && Value != nullptr) {
        // The integer setter wins over the pointer setter, and Value must then point to an int.
        // With neither setter nothing is stored, and the result is still true.
        if (m->IntSetter != nullptr) {
            m->IntSetter(this, *static_cast<int *>(Value));
        } else if (m->PtrSetter != nullptr) {
            m->PtrSetter(this, Value);
        }
    }
    return true;
}

bool BaseClass::LoadMember(xmlQuote &Node, void *Data, int Index, ErrorPager *Errors, void *Extra) {
    const int Position = GetRealMaskedPosition(Index);
    OneClassStorage *s = Registered(this);
    OneClassMemberStorage *m = MemberAtPosition(s, Position);
    if (m == nullptr || m->Member == nullptr) {
        return true;
    }
    // Position has already been through the mask, so it is passed on as a raw index. With masks 1,
    // 2, 1 and class mask 1, index 1 became position 2; masking 2 again would not find that
    // member.
    void *d = GetElementPtr(Position + RawIndex, Data);
    BaseClass *c = m->Member->CheckDirectCasting() && d != nullptr ? static_cast<BaseClass *>(d) : m->Member;
    // Extra data from the member's own record takes precedence over what the caller passed.
    c->Load(Node, d, Errors, m->Extra != nullptr ? m->Extra : Extra);
    if (d != nullptr) {
        // Load has changed the value at d, which for a member with an integer getter is only the
        // shared holder. The setter is what carries the result into Data.
        if (m->IntSetter != nullptr) {
            m->IntSetter(Data, *static_cast<int *>(d));
        } else if (m->PtrSetter != nullptr) {
            m->PtrSetter(Data, d);
        }
    }
    return true;
}

// ---- field queries

const char *BaseClass::GetStringField(const char *Name) {
    // One node serves all calls, and each call clears it. Copy the returned text before asking for
    // another field, GetIntField and GetFloatField included. A field that is not found leaves the
    // node cleared.
    static xmlQuote Node;
    Node.ClearAll();
    BaseClass *c = nullptr;
    void *d = nullptr;
    void *x = nullptr;
    if (CheckDirectCasting() && GetElementByName(Name, &c, &d, &x, this) && c != nullptr && d != nullptr) {
        c->Save(Node, d, x);
    }
    return Node.Get_string();
}

int BaseClass::GetIntField(const char *Name, int Default) {
    int v;
    // v is read only when ToInt reports success, so it needs no starting value.
    return comms::cStr::ToInt(GetStringField(Name), &v) ? v : Default;
}

float BaseClass::GetFloatField(const char *Name, float Default) {
    const char *Text = GetStringField(Name);
    // Default covers only an empty text; anything else gets whatever ToFloat makes of it.
    return Text[0] != 0 ? ToFloat(Text) : Default;
}

bool BaseClass::GetClassPresentationMask(_str &Mask, void *Data, void *Extra, const char *Options, unsigned int) {
    // Only the option "value" fills Mask, with the text that Save produces. The result is false in
    // that case as well.
    if (Options != nullptr && std::strcmp(Options, "value") == 0) {
        xmlQuote Node;
        Save(Node, Data, Extra);
        Mask.Assign(Node.Get_string());
    }
    return false;
}

// ---- property-panel view

namespace {
// Whether element l of Data is shown under Mode (the node decision).
bool Shown(BaseClass *Class, int l, void *Data, unsigned int Mode) {
    // Sorts an element into node or property; bit 2 of Mode shows nodes and bit 1 shows
    // properties. The later tests override the earlier ones: an element can force itself to be a
    // property, but when Data is an object without a parent, and not forced itself, all its
    // elements count as nodes. Such an object shows nothing under Mode 1 and everything under Mode
    // 2.
    bool Node = Class->CheckIfElementIsNode(l, Data);
    BaseClass *c = Class->GetElementClassFor(l, Data);
    if (c != nullptr && c->CheckDirectCasting() && c->ForceProperty()) {
        Node = false;
    }
    if (Class->CheckDirectCasting() && Data != nullptr) {
        BaseClass *Obj = static_cast<BaseClass *>(Data);
        if (Obj->ForceProperty()) {
            Node = false;
        } else if (Obj->GetParent() == nullptr) {
            Node = true;
        }
    }
    return Node ? (Mode & 2) != 0 : (Mode & 1) != 0;
}
} // namespace

bool BaseClass::CheckIfElementIsNode(int Index, void *Data) {
    if (Index < 0 || Index >= GetAmountOfElements()) {
        return false;
    }
    BaseClass *c = GetElementClassFor(Index, Data);
    void *d = GetElementPtr(Index, Data);
    // An element is a node when it would have at least one row of its own, an "add..." row
    // included. Mode 7 has both low bits set, so the count does not go through Shown, which would
    // call this method again.
    return c != nullptr && d != nullptr && c->GetAmountOfEditableElements(d, 7) != 0;
}

int BaseClass::GetAmountOfEditableElements(void *Data, unsigned int Mode) {
    BaseClass *W = CheckDirectCasting() && Data != nullptr ? static_cast<BaseClass *>(Data) : this;
    if (CheckDirectCasting() && Data != nullptr && (Mode & 1) != 0 && W->ForceProperty()) {
        // An object forced to be a property has no node to carry its "add..." row, so the row is
        // counted among its properties: Mode 1 becomes 5.
        Mode |= 4;
    }
    const int n = W->GetAmountOfElements();
    int Sum = 0;
    if ((Mode & 3) == 3) {
        Sum = n;
    } else {
        for (int l = 0; l < n; l++) {
            Sum += Shown(W, l, Data, Mode) ? 1 : 0;
        }
    }
    const int Rules = W->GetExpansionRules();
    // Rule bit 8 drops the extra row once there is an element. Under Mode 7, three elements with
    // rules 2 give 4 rows and with rules 10 give 3, while no elements with rules 10 give 1.
    if ((Rules & 8) != 0 && Sum != 0) {
        return Sum;
    }
    return Sum + ((Mode & 4) != 0 && Rules != 0 ? 1 : 0);
}

int BaseClass::GetIndexOfEditableElement(int Index, void *Data, unsigned int Mode) {
    const int n = GetAmountOfElements();
    // With both kinds shown nothing is filtered, and the row number is the element index.
    if ((Mode & 3) == 3) {
        return Index >= 0 && Index < n ? Index : -1;
    }
    for (int l = 0, Seen = 0; Index >= 0 && l < n; l++) {
        // Counts the shown elements up to row Index. If element 0 is a node and 1 and 2 are
        // properties, Mode 1 maps row 1 to element 2. Row 2 finds nothing and gives -1, which the
        // name and view methods turn into "add...".
        if (Shown(this, l, Data, Mode) && Seen++ == Index) {
            return l;
        }
    }
    return -1;
}

BaseClass *BaseClass::GetEditableElementClass(int Index, void *Data, unsigned int Mode) {
    const int l = GetIndexOfEditableElement(Index, Data, Mode);
    return l >= 0 ? GetElementClassFor(l, Data) : nullptr;
}

void *BaseClass::GetEditableElementData(int Index, void *Data, unsigned int Mode) {
    const int l = GetIndexOfEditableElement(Index, Data, Mode);
    return l >= 0 ? GetElementPtr(l, Data) : nullptr;
}

void *BaseClass::GetEditableElementExtra(int Index, void *Data, unsigned int Mode) {
    const int l = GetIndexOfEditableElement(Index, Data, Mode);
    return l >= 0 ? GetElementExtraPtr(l) : nullptr;
}

bool BaseClass::CheckIfEditableElementIsNode(int Index, void *Data, unsigned int Mode) {
    const int l = GetIndexOfEditableElement(Index, Data, Mode);
    return l >= 0 && CheckIfElementIsNode(l, Data);
}

const char *BaseClass::GetEditableElementName(int Index, void *Data, unsigned int Mode) {
    const int l = GetIndexOfEditableElement(Index, Data, Mode);
    return l >= 0 ? GetElementID(l) : AddEntry;
}

const char *BaseClass::GetEditableElementView(int Index, void *Data, const char *LocalName, unsigned int Mode) {
    const int l = GetIndexOfEditableElement(Index, Data, Mode);
    return l >= 0 ? GetElementView(l, LocalName) : AddEntry;
}

bool BaseClass::CheckIfElementReadOnly(int Index, void *Data, unsigned int Mode) {
    const int l = GetIndexOfEditableElement(Index, Data, Mode);
    // A row without an element has no record and so counts as writable; CheckIfElementInvisible
    // treats it as visible in the same way.
    OneClassMemberStorage *m = l >= 0 ? GetElementCMS(l) : nullptr;
    return m != nullptr && m->ReadOnly;
}

bool BaseClass::CheckIfElementInvisible(int Index, void *Data, unsigned int Mode) {
    const int l = GetIndexOfEditableElement(Index, Data, Mode);
    OneClassMemberStorage *m = l >= 0 ? GetElementCMS(l) : nullptr;
    return m != nullptr && m->Invisible;
}

namespace {
// Appends a class name and its display text (shared between classes of equal description).
void AddExpansion(ClassExpParams &List, OneClassStorage *s, bool FindText) {
    // Adds one entry to names and one to text_positions, which must stay in step. Two classes with
    // the same description share a single text, so both positions may be 0; -1 marks a class
    // without a description. FindText set to false skips the search for an equal text.
    List.names.Add(const_cast<char *>(s->ClassName));
    int Position = -1;
    if (s->Description != nullptr) {
        for (int i = 0; FindText && i < List.texts.Count(); i++) {
            if (std::strcmp(List.texts[i], s->Description) == 0) {
                Position = i;
                break;
            }
        }
        if (Position < 0) {
            Position = List.texts.Add(s->Description);
        }
    }
    List.text_positions.Add(Position);
}
} // namespace

// Lists the classes that can be put in a row. Rule bit 1 offers the base class itself, bit 2 its
// registered children, and bit 8 allows the list for rows that already hold an element.
bool BaseClass::GetEditableElementExpansionList(ClassExpParams &List, int Index, void *Data, unsigned int Mode,
                                                BaseClass *Parent, const char *MemberName) {
    const int Rules = GetExpansionRules();
    BaseClass *Obj = CheckDirectCasting() && Data != nullptr ? static_cast<BaseClass *>(Data) : this;
    if (CheckDirectCasting()) {
        CurrentContext = Obj;
    }
    const int l = GetIndexOfEditableElement(Index, Data, Mode);
    // Without bit 8 only a row that has no element gets a list, and only if bit 1 or 2 provides
    // something to put in it.
    if ((Rules & 8) == 0 && (l >= 0 || (Rules & 3) == 0)) {
        return false;
    }
    const char *BaseName = Obj->GetExpansionBaseClass();
    if (BaseName == nullptr) {
        return false;
    }
    OneClassStorage *Base = GetCGARB().GetClass(BaseName);
    if (Base == nullptr) {
        return false;
    }
    const int Before = List.names.Count();
    auto Allowed = [&](const char *ClassName) {
        // The parent can refuse single classes for this member; without a parent or a member name
        // every class passes.
        return Parent == nullptr || MemberName == nullptr ||
               Parent->AskParentForUsingExpansionClass(const_cast<char *>(MemberName), const_cast<char *>(ClassName));
    };
    if ((Rules & 1) != 0 && Allowed(Base->ClassName)) {
        AddExpansion(List, Base, false);
    }
    if ((Rules & 2) != 0) {
        for (int i = 0; i < Base->Children.Count(); i++) {
            const char *Child = Base->Children[i];
            OneClassStorage *c = GetCGARB().GetClass(Child);
            if (c == nullptr || c == Base || !Allowed(Child)) {
                continue;
            }
            AddExpansion(List, c, true);
        }
    }
    // A single text does not tell the classes apart, so it is dropped. The positions stay in the
    // list, so check texts.Count() before using one.
    if (List.texts.Count() <= 1) {
        List.texts.Free();
    }
    // List may arrive with entries in it, so only growth counts as success.
    return List.names.Count() > Before;
}

bool BaseClass::GetElementMessageAndHintInEditor(DString &Message, DString &Hint, BaseClass *Object, char *ID) {
    Message.Free();
    Hint.Free();
    if (Object == nullptr || !Object->CheckDirectCasting() || ID == nullptr) {
        return false;
    }
    const char *ClassName = Object->GetClassName();
    auto Lookup = [](DString &Out, const DString &Key) {
        const char *t = GetTextByID(const_cast<char *>(Key.cpchar()));
        // A text that starts with '@' is an untranslated key coming back and counts as missing.
        if (t != nullptr && t[0] != '@') {
            Out.Assign(t);
            return true;
        }
        return false;
    };
    DString Key;
    Key.print("@ID::%s::%s", ClassName, ID);
    bool Found = Lookup(Message, Key);
    if (!Found) {
        // print appends, so the old key has to be cleared first. The key with the class name is
        // tried before the general one, which lets a class override the text that members of the
        // same name share.
        Key.Free();
        Key.print("@ID::%s", ID);
        Found = Lookup(Message, Key);
    }
    Key.Free();
    Key.print("@HINT::%s::%s", ClassName, ID);
    bool HintFound = Lookup(Hint, Key);
    if (!HintFound) {
        Key.Free();
        Key.print("@HINT::%s", ID);
        HintFound = Lookup(Hint, Key);
    }
    // In debug mode the hint lists the four keys that were tried, but the result stays false
    // because no real text was found.
    if (!HintFound && !Found && GetHintDebugMode()) {
        Hint.print("Message:\\@ID::%s::%s\\@ID::%s\\Hint:\\@HINT::%s::%s\\@HINT::%s\\", ClassName, ID, ID, ClassName,
                   ID, ID);
    }
    return Found || HintFound;
}
