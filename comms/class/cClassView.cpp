// Editable views of engine objects (leaves and nodes for the class explorer), the list of
// classes that may be added, containment, field queries and deep copy.
#include "comms/class/cClass.h"

#include "comms/class/cClassCopyContext.h"
#include "comms/class/cClassExpParams.h"

#include <cstring>
#include <new>

namespace comms {

namespace {

// View masks are bit sets. By the tests below, 1 takes in leaves, 2 takes in nodes and 4 takes in
// the trailing "add..." entry, so 3 and 7 mean every element while 5 means leaves plus the entry.
bool Holds(unsigned int Mask, unsigned int Bit) { return (Mask & Bit) != 0; }
bool AllElements(unsigned int Mask) { return Holds(Mask, 1) && Holds(Mask, 2); }

// A null on either side compares unequal, two nulls included, so objects without a class name do
// not pass as the same class.
bool SameText(const char *a, const char *b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }


// Whether element i of Object (under Type) counts for a mask that does not hold both 1 and 2.
bool Counts(cClass *Type, cClass *Own, int i, void *Object, unsigned int Mask) {
    // The verdict is built in steps and a later step overrides an earlier one: first the element's
    // contents, then the element's own ForceProperty, then the owner. An element with sub-objects
    // starts as a node, yet an owner whose ForceProperty is true makes it a leaf that counts for
    // mask 1 only.
    bool Node = Own->CheckIfElementIsNode(i, Object);
    cClass *ElementType = Own->GetElementClass(i);
    if (ElementType != nullptr && ElementType->CheckDirectCasting()) {
        void *Data = Own->GetElementPtr(i, Object);
        if (Data != nullptr && Data != Object && static_cast<cClass *>(Data)->ForceProperty()) {
            Node = false;
        }
    }
    if (Type->CheckDirectCasting() && Object != nullptr) {
        cClass *O = static_cast<cClass *>(Object);
        // An owner with no parent shows even plain values as nodes, so mask 1 finds nothing in it
        // unless its ForceProperty turns them back into leaves.
        if (O->GetParent() == nullptr) {
            Node = true;
        }
        if (O->ForceProperty()) {
            Node = false;
        }
    }
    return Node ? Holds(Mask, 2) : Holds(Mask, 1);
}

} // namespace

// Decides by asking the element's type for its count under mask 7. That mask holds both 1 and 2,
// so the count is taken without Counts, which would call back here and descend through the
// sub-objects. An empty container with non-zero expansion rules still counts 1, its "add..."
// entry, and so is a node.
bool cClass::CheckIfElementIsNode(int Index, void *Object) {
    cClass *Own = cClass_Self(this, Object);
    if (Index < 0 || Index >= Own->GetAmountOfElements()) {
        return false;
    }
    cClass *Type = Own->GetElementClass(Index);
    void *Data = Own->GetElementPtr(Index, Object);
    // Data on the owner itself (a method, a separator) holds no sub-object.
    if (Type == nullptr || Data == nullptr || Data == Object) {
        return false;
    }
    return Type->GetAmountOfEditableElements(Data, 7) != 0;
}

// Counts the elements the mask selects plus at most one "add..." entry. With 3 elements and mask
// 7, rules 1 give 4, while rules 9 give 3 because bit 8 drops the entry once something counts. An
// empty object under rules 9 gives 1.
int cClass::GetAmountOfEditableElements(void *Object, unsigned int ViewMask) {
    cClass *Own = cClass_Self(this, Object);
    const int n = Own->GetAmountOfElements();
    // The elements of such an object are all leaves, so a leaf view must carry its "add..." entry
    // too; without the added bit a mask of 1 would leave it out.
    if (CheckDirectCasting() && Object != nullptr && static_cast<cClass *>(Object)->ForceProperty() &&
        Holds(ViewMask, 1)) {
        ViewMask |= 4;
    }
    int Count = 0;
    if (AllElements(ViewMask)) {
        Count = n;
    } else {
        for (int i = 0; i < n; i++) {
            Count += Counts(this, Own, i, Object, ViewMask) ? 1 : 0;
        }
    }
    const int Rules = Own->GetExpansionRules();
    if (Holds(static_cast<unsigned int>(Rules), 8) && Count != 0) {
        return Count;
    }
    return Count + (Holds(ViewMask, 4) && Rules != 0 ? 1 : 0);
}

// Returns the real index of the element whose rank among the counted ones is EditIndex: for leaf,
// node, leaf under mask 1, EditIndex 1 gives 2. The result -1 stands for the "add..." entry and
// for an index out of range alike; only GetAmountOfEditableElements can tell them apart.
int cClass::GetIndexOfEditableElement(int EditIndex, void *Object, unsigned int ViewMask) {
    cClass *Own = cClass_Self(this, Object);
    const int n = Own->GetAmountOfElements();
    if (EditIndex < 0) {
        return -1;
    }
    // With both kinds selected, rank and index coincide. The count takes the same shortcut, and
    // the two must stay in step or edit indices would run past the count.
    if (AllElements(ViewMask)) {
        return EditIndex < n ? EditIndex : -1;
    }
    int Rank = 0;
    for (int i = 0; i < n; i++) {
        if (Counts(this, Own, i, Object, ViewMask)) {
            if (Rank == EditIndex) {
                return i;
            }
            Rank++;
        }
    }
    return -1;
}

// The edit index is resolved anew on each call, so it holds only while the elements and the mask
// stay the same. Null is also the answer for the "add..." entry, here and in the data and extra
// lookups below.
cClass *cClass::GetEditableElementClass(int EditIndex, void *Object, unsigned int ViewMask) {
    const int i = GetIndexOfEditableElement(EditIndex, Object, ViewMask);
    return i != -1 ? cClass_Self(this, Object)->GetElementClass(i) : nullptr;
}

void *cClass::GetEditableElementData(int EditIndex, void *Object, unsigned int ViewMask) {
    const int i = GetIndexOfEditableElement(EditIndex, Object, ViewMask);
    return i != -1 ? cClass_Self(this, Object)->GetElementPtr(i, Object) : nullptr;
}

void *cClass::GetEditableElementExtra(int EditIndex, void *Object, unsigned int ViewMask) {
    const int i = GetIndexOfEditableElement(EditIndex, Object, ViewMask);
    return i != -1 ? cClass_Self(this, Object)->GetElementExtraPtr(i) : nullptr;
}

bool cClass::CheckIfEditableElementIsNode(int EditIndex, void *Object, unsigned int ViewMask) {
    const int i = GetIndexOfEditableElement(EditIndex, Object, ViewMask);
    return i != -1 && CheckIfElementIsNode(i, Object);
}

const char *cClass::GetEditableElementName(int EditIndex, void *Object, unsigned int ViewMask) {
    const int i = GetIndexOfEditableElement(EditIndex, Object, ViewMask);
    return i != -1 ? cClass_Self(this, Object)->GetElementID(i) : "add...";
}

const char *cClass::GetEditableElementView(int EditIndex, void *Object, const char *ViewName,
                                           unsigned int ViewMask) {
    const int i = GetIndexOfEditableElement(EditIndex, Object, ViewMask);
    return i != -1 ? cClass_Self(this, Object)->GetElementView(i, ViewName) : "add...";
}

namespace {

// The member record behind an editable index; null for "add...", a class without storage or
// an index outside the members.
cOneClassMemberStorage *EditableRecord(cClass *Type, int EditIndex, void *Object, unsigned int ViewMask) {
    const int i = Type->GetIndexOfEditableElement(EditIndex, Object, ViewMask);
    if (i == -1) {
        return nullptr;
    }
    cClass *Own = cClass_Self(Type, Object);
    cOneClassStorage *s = Own->GetClassStorage();
    if (s == nullptr) {
        return nullptr;
    }
    // Members also holds records that the class mask leaves out, so the element index is first
    // mapped to a position in that list. The range check turns away elements that have no record.
    const int m = Own->GetRealMaskedPosition(i);
    return m >= 0 && m < s->Members.Count() ? s->Members[m] : nullptr;
}

} // namespace

// An entry without a member record, "add..." included, reports false here and in the two checks
// that follow.
bool cClass::CheckIfElementReadOnly(int EditIndex, void *Object, unsigned int ViewMask) {
    cOneClassMemberStorage *m = EditableRecord(this, EditIndex, Object, ViewMask);
    return m != nullptr && m->ReadOnly != 0;
}

bool cClass::CheckIfElementSimple(int EditIndex, void *Object, unsigned int ViewMask) {
    cOneClassMemberStorage *m = EditableRecord(this, EditIndex, Object, ViewMask);
    return m != nullptr && m->Simple != 0;
}

bool cClass::CheckIfElementInvisible(int EditIndex, void *Object, unsigned int ViewMask) {
    cOneClassMemberStorage *m = EditableRecord(this, EditIndex, Object, ViewMask);
    return m != nullptr && m->Invisible != 0;
}

// Prefers the text the element object gives for ViewName. The element's ID serves when this class
// or the element is not cast directly, when the data is null or the owner itself, or when the
// object returns null.
const char *cClass::GetElementView(int Index, const char *ViewName) {
    if (CheckDirectCasting() && Index >= 0 && Index < GetAmountOfElements()) {
        cClass *Type = GetElementClass(Index);
        void *Data = GetElementPtr(Index, this);
        if (Type != nullptr && Type->CheckDirectCasting() && Data != nullptr && Data != this) {
            if (const char *Text = static_cast<cClass *>(Data)->GetThisElementView(ViewName)) {
                return Text;
            }
        }
    }
    return GetElementID(Index);
}

// Appends to Params the classes that may be added. ClassNames and CategoryIndices grow together,
// entry k of one belonging to entry k of the other, with -1 for no category. Rules bit 1 offers
// the base class, bit 2 its child classes, and bit 8 allows the list for an existing element too.
bool cClass::GetEditableElementExpansionList(cClassExpParams *Params, int EditIndex, void *Object,
                                             unsigned int ViewMask, cClass *AskingParent, const char *MemberName) {
    if (Params == nullptr) {
        return false;
    }
    cClass *Own = cClass_Self(this, Object);
    const int Rules = Own->GetExpansionRules();
    if (CheckDirectCasting()) {
        // Set before the element walk and the questions to the parent, since code reached from
        // there may read it, as the cEnumeratorContext constructor does. It is not restored on
        // return.
        CurrentContext = static_cast<cClass *>(Object);
    }
    const int i = GetIndexOfEditableElement(EditIndex, Object, ViewMask);
    // Without bit 8 the list belongs to the "add..." entry alone. With rules 1 and two elements
    // under mask 7, EditIndex 2 resolves to -1 and goes on, while 0 and 1 are refused.
    if (!Holds(static_cast<unsigned int>(Rules), 8) && (i != -1 || (Rules & 3) == 0)) {
        return false;
    }
    const char *BaseName = Own->GetExpansionBaseClass();
    cOneClassStorage *Base = BaseName != nullptr ? cClassGarbage::Get().FindClass(BaseName) : nullptr;
    if (Base == nullptr) {
        return false;
    }
    // The parent can turn a class down only when both the parent and the member name are given;
    // otherwise each candidate is accepted unasked.
    const bool Ask = AskingParent != nullptr && MemberName != nullptr;
    if (Holds(static_cast<unsigned int>(Rules), 1) &&
        (!Ask || AskingParent->AskParentForUsingExpansionClass(MemberName, BaseName))) {
        Params->ClassNames.Add(cStr(BaseName));
        if (!Base->Category.IsEmpty()) {
            Params->CategoryNames.Add(Base->Category);
            Params->CategoryIndices.Add(Params->CategoryNames.Count() - 1);
        } else {
            Params->CategoryIndices.Add(-1);
        }
    }
    if (Holds(static_cast<unsigned int>(Rules), 2)) {
        // A copy: asking the parent may register classes and so grow the list.
        const cList<cStr> Children = Base->ChildClasses;
        for (const cStr &Child : Children) {
            // Skipping the base here leaves bit 1 as the only way to offer it, so rules 3 do not
            // list it twice.
            if (Child == BaseName ||
                (Ask && !AskingParent->AskParentForUsingExpansionClass(MemberName, Child.ToCharPtr()))) {
                continue;
            }
            Params->ClassNames.Add(Child);
            cOneClassStorage *cs = cClassGarbage::Get().FindClass(Child.ToCharPtr());
            if (cs == nullptr || cs->Category.IsEmpty()) {
                Params->CategoryIndices.Add(-1);
                continue;
            }
            // Classes of one category share its index: children with categories A, B, A add the
            // names A and B and the indices 0, 1, 0.
            int Found = -1;
            for (int c = 0; c < Params->CategoryNames.Count(); c++) {
                if (Params->CategoryNames[c] == cs->Category) {
                    Found = c;
                }
            }
            if (Found == -1) {
                Params->CategoryNames.Add(cs->Category);
                Found = Params->CategoryNames.Count() - 1;
            }
            Params->CategoryIndices.Add(Found);
        }
    }
    // A single category gives nothing to group by, so its name is dropped. CategoryIndices keeps
    // its values, so a reader has to look at CategoryNames before using them.
    if (Params->CategoryNames.Count() <= 1) {
        Params->CategoryNames.Clear();
    }
    return Params->ClassNames.Count() > 0;
}

namespace {

bool Contains(cClass *X, void *Y, cClass *Target) {
    if (X == nullptr) {
        return false;
    }
    // For a directly cast class the object replaces the registered type, so the virtual calls
    // below answer for the object's actual class. A null Y makes X its own object.
    if (X->CheckDirectCasting()) {
        if (Y != nullptr) {
            X = static_cast<cClass *>(Y);
        } else {
            Y = X;
        }
    }
    const int n = X->GetAmountOfEditableElements(Y, 7);
    if (n <= 0 || !X->CheckDirectCasting()) {
        return false;
    }
    for (int k = 0; k < n; k++) {
        cClass *Type = X->GetEditableElementClass(k, Y, 7);
        void *Data = X->GetEditableElementData(k, Y, 7);
        if (Data != nullptr && Data == static_cast<void *>(Target)) {
            return true;
        }
        // The address test comes first, so an invisible member can itself be found though its
        // contents are not searched. Data equal to Y is the owner again and would recurse without
        // end. The "add..." entry has a null type and ends at the first test of the nested call.
        if (Data != Y && !X->CheckIfElementInvisible(k, Y, 7) && Contains(Type, Data, Target)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool cClass::ContainsMember(cClass *Member) { return Contains(this, this, Member); }

// The text lives in one tree shared by all objects and cleared on each call. The pointer is good
// only until the next call, including those made through GetFloatField and GetIntField, so copy
// the text to keep it.
const char *cClass::GetStringField(const char *Name) {
    // Never destroyed: the text stays valid during static destruction too.
    static cXml &Tree = *new cXml;
    Tree.ClearAll();
    cClass *Type = nullptr;
    void *Data = nullptr, *Extra = nullptr;
    // Found without ExpandWith: a query must not add elements to a container.
    if (CheckDirectCasting() && FindElementByName(Name, &Type, &Data, &Extra, this) && Type != nullptr &&
        Data != nullptr && Data != this) {
        if (Type->CheckDirectCasting()) {
            Type = static_cast<cClass *>(Data);
        }
        Type->Save(Tree, Data, Extra);
    }
    return Tree.Get_string();
}

float cClass::GetFloatField(const char *Name, float Fallback) {
    float Value = 0;
    // Parsing goes into a local, so text that ToFloat refuses yields Fallback and no half-read
    // number.
    return cStr::ToFloat(GetStringField(Name), &Value) ? Value : Fallback;
}

int cClass::GetIntField(const char *Name, int Fallback) {
    int Value = 0;
    return cStr::ToInt(GetStringField(Name), &Value) ? Value : Fallback;
}

// Only the mask "value" writes Out, with the text Save produces; another name or null leaves Out
// as it was.
bool cClass::GetClassPresentationMask(cStr &Out, void *Object, void *Extra, const char *MaskName, unsigned int) {
    if (MaskName != nullptr && std::strcmp(MaskName, "value") == 0) {
        cXml Tree;
        Save(Tree, Object, Extra);
        Out = Tree.Get_string();
    }
    return false;
}

// Both objects must have the same class name. With Keep false, Dest is constructed afresh first,
// so members that FullCopy skips end with their constructed values; with Keep true they hold what
// they had.
bool cClass::Copy(cClass *Dest, bool Keep) {
    if (!CheckDirectCasting() || Dest == nullptr || !SameText(GetClassName(), Dest->GetClassName())) {
        return false;
    }
    if (!Keep) {
        Dest->CallCtor(Dest);
    }
    cClassCopyContext Context;
    // The identifiers are collected from the source before copying starts, so the context is
    // already filled when it is handed down to nested FullCopy calls.
    ScanForRC(this, &Context);
    return FullCopy(this, nullptr, Dest, Dest, nullptr, &Context);
}

// Records the global ID of each object reached that has a non-empty name. It descends only into
// elements whose class name contains "cClassRef.", so named objects held by other members are not
// recorded.
void ScanForRC(cClass *Object, cClassCopyContext *Context) {
    if (Object == nullptr || Context == nullptr) {
        return;
    }
    char **Name = Object->GetObjectNamePointer();
    if (Name != nullptr && *Name != nullptr && **Name != 0) {
        Context->IDs.Add(Object->GetObjectGlobalID());
    }
    const int n = Object->GetAmountOfElements();
    for (int i = 0; i < n; i++) {
        cClass *Type = Object->GetElementClass(i);
        void *Data = Object->GetElementPtr(i, Object);
        if (Type == nullptr || !Type->CheckDirectCasting() || Data == nullptr || Data == Object) {
            continue;
        }
        const char *ClassName = static_cast<cClass *>(Data)->GetClassName();
        if (ClassName != nullptr && std::strstr(ClassName, "cClassRef.") != nullptr) {
            ScanForRC(static_cast<cClass *>(Data), Context);
        }
    }
}

// Copies record by record when the source class has members, and otherwise through the saved text
// form. Equal pointers succeed before the null test. The record path returns true even when
// members were skipped, so true does not mean that every member was copied.
bool cClass::FullCopy(void *Source, void *SourceExtra, cClass *DestClass, void *Dest, void *DestExtra,
                      cClassCopyContext *Context) {
    if (Source == Dest) {
        return true;
    }
    if (DestClass == nullptr || Source == nullptr || Dest == nullptr) {
        return false;
    }
    cOneClassStorage *s = CheckDirectCasting() ? GetClassStorage() : nullptr;
    // Records may not exist before a class is first registered. Without this call its member list
    // would look empty and the copy would fall through to the text form.
    if (s != nullptr) {
        RegisterMembers();
    }
    if (s != nullptr && !s->Members.IsEmpty()) {
        const unsigned int Mask = static_cast<unsigned int>(GetClassMask());
        for (int i = 0; i < s->Members.Count(); i++) {
            cOneClassMemberStorage *r = s->Members[i];
            if ((r->Mask & Mask) == 0) {
                continue;
            }
            cClass *DestType = nullptr;
            void *DestData = nullptr, *DestElementExtra = nullptr;
            // The destination member is found by name, not position, so the two member lists may
            // differ in order, and a name the destination lacks is passed over.
            if (!DestClass->GetElementByName(r->Name.ToCharPtr(), &DestType, &DestData, &DestElementExtra, Dest)) {
                continue;
            }
            // The loop counter covers all records, masked ones too, so it is passed offset by
            // RawIndex and not as a plain element index.
            void *SourceData = GetElementPtr(RawIndex + i, Source);
            // Data on the owner itself holds no value (methods, members without an address).
            if (SourceData == nullptr || DestData == nullptr || SourceData == Source || DestData == Dest) {
                continue;
            }
            cClass *SourceType = r->Class;
            // The registered class gives way to the object itself on both sides, so the name
            // comparison sees the actual classes and members holding objects of different classes
            // are left alone.
            if (SourceType != nullptr && SourceType->CheckDirectCasting()) {
                SourceType = static_cast<cClass *>(SourceData);
            }
            if (DestType != nullptr && DestType->CheckDirectCasting()) {
                DestType = static_cast<cClass *>(DestData);
            }
            if (SourceType == nullptr || DestType == nullptr ||
                !SameText(SourceType->GetClassName(), DestType->GetClassName())) {
                continue;
            }
            if (SourceData != DestData) {
                SourceType->FullCopy(SourceData, r->Extra, DestType, DestData, DestElementExtra, Context);
            }
            // The setter is told after the value is in place, and also when source and destination
            // share the same data and nothing was copied.
            r->TellSetter(static_cast<cClass *>(Dest), DestData);
        }
        return true;
    }
    // Without member records the value makes a round trip through its saved text, and the result
    // of Load becomes the result of the copy.
    cXml Tree;
    Save(Tree, Source, SourceExtra);
    cErrorPager Silent(false);
    return DestClass->Load(Tree, Dest, &Silent, DestExtra);
}

} // namespace comms
