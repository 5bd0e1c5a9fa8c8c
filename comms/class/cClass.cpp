/*
 * Gives reflected classes the default behaviour of their virtual operations, and walks over their
 * registered members. A member index passes through GetRealMaskedPosition, which applies the class
 * mask or unpacks a raw index; Record then fetches the member's record, and DataOf turns it into a
 * data address. The class description (this) and the instance (Object) are separate, and the tree
 * walks treat Object as a cClass only if CheckDirectCasting says so. GetAmountOfElements runs
 * RegisterMembers, so it should come before access by index. CurrentContext is shared by all
 * classes and is overwritten by element access and name lookups.
 */
#include "comms/class/cClass.h"
#include "comms/core/cHookRegistry.h"

#include "comms/class/cClassTypes.h"

#include "comms/platform/cLog.h"

#include <cstdarg>

namespace comms {

unsigned char cClass::ReadOnlyMode = 0;
unsigned char cClass::InvisibleMode = 0;
unsigned char cClass::StaticMode = 0;
unsigned char cClass::NoSaveMode = 0;
unsigned char cClass::SimpleMode = 0;
// GetElementPtr sets this to the instance if the class casts directly; the lookups by name set it
// to the object they are called on. It holds only until the next such call.
cClass *cClass::CurrentContext = nullptr;
#define PELM_CLASS_ENTRIES(X, T)                    \
    X(T, RegisterBuiltIns, cClassTypes::Init, Seam)
PELM_HOOK_TABLE(cClass, PELM_CLASS_ENTRIES)

namespace {

// Never returns null, so the result can go straight to a %s; a missing class or name becomes "".
const char *NameOf(cClass *c) {
    const char *n = c != nullptr ? c->GetClassName() : nullptr;
    return n != nullptr ? n : "";
}

// A null name matches nothing and never reaches the string comparison.
bool SameName(const cStr &a, const char *b) { return b != nullptr && a == b; }

// Whether a tree walk descends into an element. Data on the owner itself belongs to a
// method or to a member registered without an address: it holds no value of the element's
// type (a value handler would write over the owner, a composite one would loop forever).
bool Walks(cClass *Type, void *Data, void *Object) { return Type != nullptr && Data != nullptr && Data != Object; }

} // namespace

void cClassPrintError(const char *Format, ...) {
    va_list Args;
    va_start(Args, Format);
    const cStr Text = cStr::Formatv(Format, Args);
    va_end(Args);
    // The finished text goes in as an argument, not as the format, so a percent sign in it is not
    // interpreted a second time.
    cLog::Warning("--------------------------------------------------\r\nClass engine warning!\r\n%s\r\n",
                  Text.ToCharPtr());
}

cOneClassStorage *cClass_CachedStorage(cOneClassStorage *&Cache, const char *ClassName) {
    // A failed lookup leaves Cache null, so the next call tries again, and a class registered
    // later is still found. Once Cache is filled ClassName is ignored, so each Cache must serve
    // one class only.
    if (Cache == nullptr) {
        Cache = cClassGarbage::Get().GetClass(ClassName);
    }
    return Cache;
}

// ---- Base behaviour of the virtual operations ----

cClass::~cClass() {
    // Runs the base CallDtor, which does nothing: a reflected class's own destructor has
    // already destroyed its members.
    cClass::CallDtor(this);
}

// Builds from the inside out: the members are visited first, recursively, and the object's own
// CustomCtor runs last, so it can rely on its members. Classes that don't cast directly have
// nothing to do here.
void cClass::CallCtor(void *Object) {
    // Comes before the members are looked at, whose types may be among the built-in ones. The hook
    // may be null.
    if (RegisterBuiltIns != nullptr) {
        RegisterBuiltIns();
    }
    if (!CheckDirectCasting() || Object == nullptr) {
        return;
    }
    for (int i = 0; i < GetAmountOfElements(); i++) {
        cClass *Type = GetElementClass(i);
        void *Data = GetElementPtr(i, Object);
        if (Walks(Type, Data, Object)) {
            Type->CallCtor(Data);
        }
    }
    static_cast<cClass *>(Object)->CustomCtor();
}

// The mirror of CallCtor: CustomDtor runs first, while the members are still intact, and the
// members follow, in the order of registration.
void cClass::CallDtor(void *Object) {
    if (!CheckDirectCasting() || Object == nullptr) {
        return;
    }
    static_cast<cClass *>(Object)->CustomDtor();
    for (int i = 0; i < GetAmountOfElements(); i++) {
        cClass *Type = GetElementClass(i);
        void *Data = GetElementPtr(i, Object);
        if (Walks(Type, Data, Object)) {
            Type->CallDtor(Data);
        }
    }
}

void cClass::CustomCtor() {}
void cClass::CustomDtor() {}
const char *cClass::GetClassName() { return nullptr; }
void cClass::RegisterMembers() {}

int cClass::GetAmountOfElements() {
    cOneClassStorage *s = GetClassStorage();
    if (s == nullptr) {
        cClassPrintError("Undefined class found: \"%s\"\n", NameOf(this));
        return 0;
    }
    // Runs on each call, also once per pass of the loops that use the count as their condition, so
    // an override has to cope with being called repeatedly.
    RegisterMembers();
    // -1 shows all members. Otherwise a member counts if it shares at least one bit with the mask:
    // with member masks 1, 2, 3 and a class mask of 2, the count is 2.
    const int Mask = GetClassMask();
    if (Mask == -1) {
        return s->Members.Count();
    }
    int n = 0;
    for (cOneClassMemberStorage *m : s->Members) {
        if ((m->Mask & static_cast<unsigned int>(Mask)) != 0) {
            n++;
        }
    }
    return n;
}

// Turns an index as callers see it into a position in Members. With member masks 1, 2, 3 and a
// class mask of 2, index 0 becomes 1 and index 1 becomes 2. Under a mask, an index past the last
// visible member gives 0, the first record, so callers must stay below GetAmountOfElements.
int cClass::GetRealMaskedPosition(int Index) {
    cOneClassStorage *s = GetClassStorage();
    if (s == nullptr) {
        cClassPrintError("Undefined class found: \"%s\"\n", NameOf(this));
        return 0;
    }
    // Indexes above 0xFFFFFF are raw positions shifted up by RawIndex; they bypass the mask, so
    // hidden members can be reached too.
    if (Index > 0xFFFFFF) {
        return Index - RawIndex;
    }
    const int Mask = GetClassMask();
    if (Mask == -1) {
        return Index;
    }
    int Rank = 0;
    for (int i = 0; i < s->Members.Count(); i++) {
        if ((s->Members[i]->Mask & static_cast<unsigned int>(Mask)) != 0) {
            if (Rank == Index) {
                return i;
            }
            Rank++;
        }
    }
    return 0;
}

// Takes a position already translated by GetRealMaskedPosition and returns null if it is out of
// range, which the element getters pass on as null.
cOneClassMemberStorage *cClass::Record(int MemberIndex) {
    cOneClassStorage *s = GetClassStorage();
    if (s == nullptr) {
        return nullptr; // GetRealMaskedPosition has reported it
    }
    return MemberIndex >= 0 && MemberIndex < s->Members.Count() ? s->Members[MemberIndex] : nullptr;
}

const char *cClass::GetElementID(int Index) {
    cOneClassMemberStorage *m = Record(GetRealMaskedPosition(Index));
    return m != nullptr ? m->Name.ToCharPtr() : nullptr;
}

cClass *cClass::GetElementClass(int Index) {
    cOneClassMemberStorage *m = Record(GetRealMaskedPosition(Index));
    return m != nullptr ? m->Class : nullptr;
}

namespace {

// The data address of a record in Object; integer getters answer through Value, which the
// next such call overwrites.
void *DataOf(cOneClassMemberStorage *m, void *Object, int &Value) {
    // The order decides: an integer getter wins over a pointer getter, and the plain address in
    // the object is used only if there is neither.
    if (m->IntGetter != nullptr) {
        Value = m->IntGetter(static_cast<cClass *>(Object));
        return &Value;
    }
    if (m->PtrGetter != nullptr) {
        return m->PtrGetter(static_cast<cClass *>(Object));
    }
    return m->AddressIn(Object);
}

} // namespace

void *cClass::GetElementPtr(int Index, void *Object) {
    static int IntValue = 0;
    cOneClassMemberStorage *m = Record(GetRealMaskedPosition(Index));
    if (CheckDirectCasting()) {
        // Set before DataOf runs, so a getter that looks at CurrentContext finds the object it is
        // asked about.
        CurrentContext = static_cast<cClass *>(Object);
    }
    return m != nullptr ? DataOf(m, Object, IntValue) : nullptr;
}

void *cClass::GetElementExtraPtr(int Index) {
    cOneClassMemberStorage *m = Record(GetRealMaskedPosition(Index));
    return m != nullptr ? m->Extra : nullptr;
}

const char *cClass::GetThisElementView(const char *) { return nullptr; }
void cClass::RemoveAt(int, int) {}
// With this default the walks (CallCtor, CallDtor, CallOnProcess, AndFlags) return at once. A
// class may answer true only if its instances really are cClass objects, because Object is then
// cast to one.
bool cClass::CheckDirectCasting() { return false; }
// -1 means that no element was made for the name; GetElementByName then goes on to the registered
// members.
int cClass::ExpandWith(const char *, void *) { return -1; }
int cClass::GetExpansionRules() { return 0; }
int cClass::IndexOf(void *) { return -1; }
const char *cClass::GetExpansionBaseClass() { return nullptr; }

// Passes the question up the chain of parents until an override answers or the chain ends, which
// gives false. The test against this stops an object that is its own parent from recursing
// forever.
bool cClass::ForceProperty() {
    if (CheckDirectCasting() && m_Parent != nullptr && m_Parent != this) {
        return m_Parent->ForceProperty();
    }
    return false;
}

bool cClass::ForceSimplification() const { return false; }
bool cClass::MoveElement(int, signed char) { return false; }
bool cClass::AskParentForUsingExpansionClass(const char *, const char *) { return true; }
const char *cClass::GetSource() { return nullptr; }
void cClass::EvaluateFunction() {}
bool cClass::CheckIfFunction() { return false; }
void cClass::call(void *, void *) { EvaluateFunction(); }
int cClass::GetSectionStatus() { return 0; }
void cClass::SetSectionStatus(int) {}
// All bits set: no member is hidden, and index and position are the same.
int cClass::GetClassMask() { return -1; }
char **cClass::GetObjectNamePointer() { return nullptr; }
bool cClass::CheckIfObjectIsGlobal() { return false; }
unsigned int cClass::GetObjectGlobalID() { return NoGlobalID; }
void cClass::SetObjectGlobalID(unsigned int) {}
cClass *cClass::GetParent() { return m_Parent; }

void cClass::SetParent(cClass *Parent) {
    m_Parent = Parent;
    cOneClassStorage *s = GetClassStorage();
    // Without a prototype in the storage only the link of this object changes, and the members are
    // left alone.
    if (s != nullptr && s->Prototype != nullptr) {
        ParentMembers(s);
    }
}

void cClass::ParentMembers(cOneClassStorage *Storage) {
    for (cOneClassMemberStorage *m : Storage->Members) {
        // Only members that are cClass objects stored inside this one get a parent. Those with a
        // getter are passed over, as their data need not lie at an address in this object.
        if (m->Class == nullptr || !m->Class->CheckDirectCasting() || m->IntGetter != nullptr ||
            m->PtrGetter != nullptr) {
            continue;
        }
        cClass *Member = static_cast<cClass *>(m->AddressIn(this));
        // A composite member registered without an address sits at offset 0, on this object.
        if (Member != nullptr && Member != this) {
            // SetParent does the same for the member's own members, so the links are set through
            // the whole tree.
            Member->SetParent(this);
        }
    }
}

bool cClass::CompatibleWith(const char *, int) { return true; }
bool cClass::ShouldSaveInShortForm() { return true; }

cStr cClass::ToString(bool *IsSet) {
    if (IsSet != nullptr) {
        *IsSet = false;
    }
    return ToString();
}

cStr cClass::ToString() { return cStr(); }
void cClass::OnProcess() {}
bool cClass::IsEnabled(const char *) { return true; }
bool cClass::IsReadOnly(const char *) { return false; }
bool cClass::OnChangeMember(cClass *, void *, void *, const char *) { return false; }
void cClass::SetEnumName(const char *) {}
cClass *cClass::new_element() { return nullptr; }

cOneClassStorage *cClass::GetClassStorage() {
    // Classes that keep no cache of their own share this one; it follows the name.
    static cOneClassStorage *Cache = nullptr;
    // Keeps the pointer, not a copy, so the text from GetClassName has to stay valid and
    // unchanged, as a literal does.
    static const char *CachedName = nullptr;
    const char *Name = GetClassName();
    if (Name == nullptr) {
        return nullptr;
    }
    // Compares the text, so equal names at different addresses share the entry. Two such classes
    // used in turn cause a new lookup on each call.
    if (Cache == nullptr || CachedName == nullptr || cStr::Compare(CachedName, Name) != 0) {
        Cache = cClassGarbage::Get().GetClass(Name);
        CachedName = Name;
    }
    return Cache;
}

// ---- Element access ----

cOneClassMemberStorage *cClass::GetElementCMS(int Index) {
    // The early return also covers a class without storage, so this gives null quietly, where
    // GetRealMaskedPosition would print a warning.
    cOneClassStorage *s = GetClassStorage();
    if (s == nullptr || s->Members.IsEmpty()) {
        return nullptr;
    }
    const int i = GetRealMaskedPosition(Index);
    return i >= 0 && i < s->Members.Count() ? s->Members[i] : nullptr;
}

cOneClassMemberInfo cClass::GetElementInfo(int Index, void *Object) {
    cOneClassMemberInfo Info;
    Info.m_OwnerClass = this;
    Info.m_OwnerObject = Object;
    Info.m_Class = GetElementClass(Index);
    Info.m_Data = GetElementPtr(Index, Object);
    if (Info.m_Class != nullptr && Info.m_Class->CheckDirectCasting()) {
        // The data is itself a cClass here, so the object takes the place of its class
        // description, and calls on m_Class reach the real instance. m_Data must therefore be set
        // first; if it is null, m_Class becomes null too.
        Info.m_Class = static_cast<cClass *>(Info.m_Data);
    }
    Info.m_Extra = GetElementExtraPtr(Index);
    Info.m_Record = GetElementCMS(Index);
    return Info;
}

// Looks through all records, hidden ones included, and takes the first with that name. If nothing
// matches, only the two owner fields are filled. IntValue is separate from the one in
// GetElementPtr, so the two don't overwrite each other's results.
cOneClassMemberInfo cClass::GetElementInfo(const char *Name, void *Object) {
    static int IntValue = 0;
    cOneClassMemberInfo Info;
    Info.m_OwnerClass = this;
    Info.m_OwnerObject = Object;
    cOneClassStorage *s = GetClassStorage();
    if (s == nullptr || Name == nullptr) {
        return Info;
    }
    for (cOneClassMemberStorage *m : s->Members) {
        if (m->Name == Name) {
            Info.m_Record = m;
            Info.m_Class = m->Class;
            Info.m_Data = DataOf(m, Object, IntValue);
            Info.m_Extra = m->Extra;
            if (Info.m_Class != nullptr && Info.m_Class->CheckDirectCasting()) {
                Info.m_Class = static_cast<cClass *>(Info.m_Data);
            }
            break;
        }
    }
    return Info;
}

bool cClass::GetElementByName(const char *Name, cClass **Type, void **Data, void **Extra, void *Object) {
    CurrentContext = this;
    if (Name == nullptr) {
        return false;
    }
    // An override of ExpandWith comes first and may supply an element for the name; its index is
    // then read like any visible index. This path fills Type and Data only.
    const int i = ExpandWith(Name, Object);
    if (i != -1) {
        if (Type != nullptr) {
            *Type = GetElementClass(i);
        }
        if (Data != nullptr) {
            *Data = GetElementPtr(i, Object);
        }
        return true;
    }
    return FindElementByName(Name, Type, Data, Extra, Object);
}

// Searches the registered members without calling ExpandWith. Type, Data and Extra may each be
// null if the caller doesn't need them, and nothing is written if the name isn't found.
bool cClass::FindElementByName(const char *Name, cClass **Type, void **Data, void **Extra, void *Object) {
    CurrentContext = this;
    cOneClassStorage *s = GetClassStorage();
    if (Name == nullptr || s == nullptr) {
        return false;
    }
    // i is a position in Members, not a visible index, so RawIndex is added to get past the mask:
    // position 2 goes in as RawIndex + 2 and comes back as 2. This depends on RawIndex being above
    // 0xFFFFFF.
    for (int i = 0; i < s->Members.Count(); i++) {
        if (s->Members[i]->Name == Name) {
            if (Type != nullptr) {
                *Type = GetElementClass(RawIndex + i);
            }
            if (Data != nullptr) {
                *Data = GetElementPtr(RawIndex + i, Object);
            }
            if (Extra != nullptr) {
                *Extra = GetElementExtraPtr(RawIndex + i);
            }
            return true;
        }
    }
    return false;
}

// Unlike FindElementByName, this goes by visible index, so a member hidden by the mask is not
// found.
cOneClassMemberStorage *cClass::GetElementStorage(const char *Name) {
    cOneClassStorage *s = GetClassStorage();
    if (s == nullptr) {
        cClassPrintError("class not registered: \"%s\"", NameOf(this));
        return nullptr;
    }
    if (Name == nullptr) {
        return nullptr;
    }
    const int n = GetAmountOfElements();
    for (int i = 0; i < n; i++) {
        const char *Id = GetElementID(i);
        if (Id != nullptr && cStr::Compare(Id, Name) == 0) {
            const int m = CheckDirectCasting() ? GetRealMaskedPosition(i) : i;
            return m >= 0 && m < s->Members.Count() ? s->Members[m] : nullptr;
        }
    }
    return nullptr;
}

// MemberIndex is a plain position in Members; neither the mask nor RawIndex applies here.
const char *cClass::GetElementHostClass(int MemberIndex) {
    cOneClassStorage *s = GetClassStorage();
    if (s == nullptr) {
        cClassPrintError("class not registered: \"%s\"", NameOf(this));
        return nullptr;
    }
    return MemberIndex >= 0 && MemberIndex < s->Members.Count() ? s->Members[MemberIndex]->HostClassName : nullptr;
}

const char *cClass::GetElementHostClass(const char *Name) {
    cOneClassStorage *s = GetClassStorage();
    if (s == nullptr) {
        cClassPrintError("class not registered: \"%s\"", NameOf(this));
        return nullptr;
    }
    for (cOneClassMemberStorage *m : s->Members) {
        if (SameName(m->Name, Name)) {
            return m->HostClassName;
        }
    }
    return nullptr;
}

// Judges by the members: true if at least one was registered under the class Name. A parent that
// registers no members is therefore not found.
bool cClass::HasParentClass(const char *Name) {
    cOneClassStorage *s = GetClassStorage();
    if (s == nullptr || Name == nullptr) {
        return false;
    }
    for (cOneClassMemberStorage *m : s->Members) {
        if (m->HostClassName != nullptr && cStr::Compare(m->HostClassName, Name) == 0) {
            return true;
        }
    }
    return false;
}

// Hands Value to the member's setter on this object; an integer setter goes first and reads Value
// as an int. Members without a setter are not changed. The result is true in each case, so it
// doesn't tell whether anything was set.
bool cClass::LoadMemberDirect(void *Value, void *Unused, int Index) {
    (void)Unused;
    cOneClassMemberStorage *m = Record(GetRealMaskedPosition(Index));
    if (m == nullptr || Value == nullptr) {
        return true;
    }
    if (m->IntSetter != nullptr) {
        m->IntSetter(this, *static_cast<int *>(Value));
    } else if (m->PtrSetter != nullptr) {
        m->PtrSetter(this, Value);
    }
    return true;
}

// Levels of 1 or less gives the direct parent, 3 the parent two steps above that. The result is
// null if the chain ends earlier.
cClass *cClass::GetParent(int Levels) {
    cClass *p = GetParent();
    for (int i = 1; i < Levels && p != nullptr; i++) {
        p = p->GetParent();
    }
    return p;
}

// Returns the topmost parent, or null for an object without one; such an object is not its own
// root. An object that is its own parent ends the climb, but a longer ring of parents would never
// end.
cClass *cClass::GetRoot() {
    cClass *p = GetParent();
    if (p == nullptr) {
        return nullptr;
    }
    for (;;) {
        cClass *Up = p->GetParent();
        if (Up == nullptr || Up == p) {
            return p;
        }
        p = Up;
    }
}

void cClass::CallOnProcess(void *Object) {
    if (!CheckDirectCasting() || Object == nullptr) {
        return;
    }
    // The object goes before its members, the reverse of CallCtor, and the members are counted
    // only afterwards.
    static_cast<cClass *>(Object)->OnProcess();
    const int n = GetAmountOfElements();
    for (int i = 0; i < n; i++) {
        cClass *Type = GetElementClass(i);
        void *Data = GetElementPtr(i, Object);
        if (Walks(Type, Data, Object)) {
            Type->CallOnProcess(Data);
        }
    }
}

void cClass::AndFlags(void *Object, unsigned char Mask) {
    if (!CheckDirectCasting() || Object == nullptr) {
        return;
    }
    // Clears the bits that are 0 in Mask, here and in all members reached below: flags 7 with mask
    // 0xFD become 5. No bit is ever set.
    static_cast<cClass *>(Object)->Flags &= Mask;
    const int n = GetAmountOfElements();
    for (int i = 0; i < n; i++) {
        cClass *Type = GetElementClass(i);
        void *Data = GetElementPtr(i, Object);
        if (Walks(Type, Data, Object)) {
            Type->AndFlags(Data, Mask);
        }
    }
}

} // namespace comms
