/*
 * Keeps the class registry: one storage per class name, each holding its own member records, and
 * turns a record into a data address or a setter call. A name is mapped through Names to a
 * position in Storages, so the two lists depend on each other's order. GetClass searches first and
 * creates a storage only on a miss, while FindClass never creates one. Running out of memory while
 * adding a storage or a record gives null and leaves the list as it was.
 */
#include "comms/class/cClassGarbage.h"

#include "comms/class/cClass.h"

#include <cstring>

namespace comms {

int num_cOneClassMemberStorage = 0;

cOneClassMemberStorage::cOneClassMemberStorage() { num_cOneClassMemberStorage++; }

cOneClassMemberStorage::~cOneClassMemberStorage() {
    // The record owns its type object, so one type object must not be shared between two records.
    delete Class;
    num_cOneClassMemberStorage--;
}

// Location has two meanings: an absolute address for a static member, which therefore resolves
// even with a null Object, and otherwise a byte offset. An offset of 16 in an object at 0x1000
// gives 0x1010.
void *cOneClassMemberStorage::AddressIn(void *Object) const {
    if (Static) {
        return reinterpret_cast<void *>(Location);
    }
    if (Object == nullptr) {
        return nullptr;
    }
    return static_cast<char *>(Object) + Location;
}

cOneClassMemberStorage *cOneClassStorage::CreateMember(const char *Name) {
    cOneClassMemberStorage *m = new (std::nothrow) cOneClassMemberStorage;
    if (m == nullptr) {
        return nullptr;
    }
    m->Name = Name; // a null name gives the empty string
    const int Before = Members.Count();
    Members.Add(m);
    // An unchanged count is the sign that the list could not take the record, which still belongs
    // to this function and must be freed here.
    if (Members.Count() == Before) {
        delete m;
        return nullptr;
    }
    return m;
}

bool cOneClassStorage::CheckString(cList<cStr> *List, const char *Name, bool Exact) {
    if (List == nullptr || List->IsEmpty() || Name == nullptr || Name[0] == 0) {
        return false;
    }
    for (const cStr &Entry : *List) {
        if (Entry.IsEmpty()) {
            continue;
        }
        // Without Exact, Name may occur anywhere inside an entry: "Ref" matches "cClassRef.X", but
        // the longer name does not match an entry "Ref".
        if (Exact ? Entry == Name : std::strstr(Entry.ToCharPtr(), Name) != nullptr) {
            return true;
        }
    }
    return false;
}

bool cOneClassStorage::CheckAll(const char *Name, bool Parents, bool Children, bool Exact) {
    if (Parents && CheckString(&ParentClasses, Name, Exact)) {
        return true;
    }
    return Children && CheckString(&ChildClasses, Name, Exact);
}

bool cOneClassStorage::CheckParent(const char *Name) { return CheckString(&ParentClasses, Name, true); }

bool cOneClassStorage::CheckChildren(const char *Name) { return CheckString(&ChildClasses, Name, true); }

cClassGarbage &cClassGarbage::Get() {
    // Never destroyed: objects destroyed at exit may still reach their storages.
    static cClassGarbage *Registry = new cClassGarbage;
    return *Registry;
}

cClassGarbage &COMMS_CGARB = cClassGarbage::Get();

cOneClassStorage *cClassGarbage::FindClass(const char *Name) {
    const int i = Names.IndexOf(Name);
    return i >= 0 && i < Storages.Count() ? Storages[i] : nullptr;
}

cOneClassStorage *cClassGarbage::GetClass(const char *Name) {
    if (cOneClassStorage *s = FindClass(Name)) {
        return s;
    }
    return CreateClassStorage(Name);
}

// Does not look for an existing storage of that name; GetClass makes that check before calling.
cOneClassStorage *cClassGarbage::CreateClassStorage(const char *Name) {
    if (Name == nullptr) {
        return nullptr;
    }
    cOneClassStorage *s = new (std::nothrow) cOneClassStorage;
    if (s == nullptr) {
        return nullptr;
    }
    // Taken before the add, so it is the new storage's position: with two storages present, the
    // third gets 2, the value FindClass later reads back.
    const int Index = Storages.Count();
    Storages.Add(s);
    if (Storages.Count() == Index) {
        delete s;
        return nullptr;
    }
    Names.Add(Name, Index);
    return s;
}

const char *cOneClassMemberInfo::Name() const { return m_Record != nullptr ? m_Record->Name.ToCharPtr() : ""; }
bool cOneClassMemberInfo::IsReadOnly() const { return m_Record != nullptr && m_Record->ReadOnly != 0; }
bool cOneClassMemberInfo::IsInvisible() const { return m_Record != nullptr && m_Record->Invisible != 0; }
bool cOneClassMemberInfo::IsStatic() const { return m_Record != nullptr && m_Record->Static != 0; }
bool cOneClassMemberInfo::IsNotSavable() const { return m_Record != nullptr && m_Record->NotSavable != 0; }
unsigned int cOneClassMemberInfo::GetMask() const { return m_Record != nullptr ? m_Record->Mask : 0; }
bool cOneClassMemberInfo::IsDirectCasting() const { return m_Class != nullptr && m_Class->CheckDirectCasting(); }

// The integer setter takes precedence and needs real data to read from, so null data skips the
// call; the pointer setter receives null as it is.
void cOneClassMemberStorage::TellSetter(cClass *Owner, void *Data) const {
    if (IntSetter != nullptr) {
        if (Data != nullptr) {
            IntSetter(Owner, *static_cast<int *>(Data));
        }
    } else if (PtrSetter != nullptr) {
        PtrSetter(Owner, Data);
    }
}

void cOneClassMemberInfo::AcceptAfterWrite() {
    if (m_Record != nullptr) {
        m_Record->TellSetter(static_cast<cClass *>(m_OwnerObject), m_Data);
    }
}

void cClassTestClassStorage(cOneClassStorage **Storage) { (void)Storage; }

void KillUnusableClassRegistrations() {
    cClassGarbage &g = cClassGarbage::Get();
    for (cOneClassStorage *s : g.Storages) {
        if (s->Prototype != nullptr) {
            s->Prototype->GetClassName();
        }
        for (cOneClassMemberStorage *m : s->Members) {
            if (m->Class != nullptr) {
                m->Class->GetClassName();
            }
        }
    }
}

} // namespace comms
