// The engine class registry's records: one cOneClassStorage per class name, one
// cOneClassMemberStorage per registered member, and the registry COMMS_CGARB that finds a
// class's storage by name.
//
// Lifetime: storages, prototypes and member records are made once and live until the
// process ends; pointers to them never go stale. The registry itself is never destroyed,
// so every registration stays valid during static destruction too.
// Not synchronised: main thread only.
#pragma once

#include "comms/class/cStrHash.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"

#include <cstdint>

namespace comms {

class cClass;
class cXml;
class cErrorPager;

// Property accessors of a member without an address; each takes the owning object.
typedef int (*cClassIntGetter)(cClass *Object);
typedef void *(*cClassPtrGetter)(cClass *Object);
typedef void (*cClassIntSetter)(cClass *Object, int Value);
typedef void (*cClassPtrSetter)(cClass *Object, void *Value);

// Live member records: one more for each record made, one less for each destroyed.
extern int num_cOneClassMemberStorage;

// The description of one member of one class.
class cOneClassMemberStorage {
public:
    cOneClassMemberStorage();
    // Deletes the type object.
    ~cOneClassMemberStorage();
    cOneClassMemberStorage(const cOneClassMemberStorage &) = delete;
    cOneClassMemberStorage &operator=(const cOneClassMemberStorage &) = delete;

    // The value type or composite class that handles the member (owned).
    cClass *Class = nullptr;
    // The element name, also its name in XML files.
    cStr Name;
    // Byte offset from the start of the owning object, or the absolute address of a static
    // member (kept whole, so static members work with 64-bit addresses); 0 for no address.
    std::intptr_t Location = 0;
    unsigned char ReadOnly = 0, Invisible = 0, Static = 0, NotSavable = 0, Simple = 0;
    // Handed to the type object's Save, Load and FullCopy (the cEnum of an enumeration).
    void *Extra = nullptr;
    // Set only for property members.
    cClassIntGetter IntGetter = nullptr;
    cClassPtrGetter PtrGetter = nullptr;
    cClassIntSetter IntSetter = nullptr;
    cClassPtrSetter PtrSetter = nullptr;
    // The class that registered the member.
    const char *HostClassName = nullptr;
    // Registered by cClass_RegAuto (a composite member).
    bool Automatic = false;
    // Bits tested against the owning class's GetClassMask.
    unsigned int Mask = 0xFFFFFFFF;

    // The member's place in Object: the static address, else Object plus the offset; null
    // for a null Object of a non-static member. Property getters are not consulted.
    void *AddressIn(void *Object) const;

    // Tells the member's setter of the value just written at Data: the integer setter with the
    // integer there (not for null Data), else the pointer setter with Data, else nothing.
    void TellSetter(cClass *Owner, void *Data) const;

    // Registration check; does nothing.
    void CheckValidRegistration(void *Address, const char *Name) {
        (void)Address;
        (void)Name;
    }
};

// Everything registered under one class name.
class cOneClassStorage {
public:
    cOneClassStorage() = default;
    cOneClassStorage(const cOneClassStorage &) = delete;
    cOneClassStorage &operator=(const cOneClassStorage &) = delete;

    // A default object of the class, made by new_element at registration; null until then.
    cClass *Prototype = nullptr;
    // In registration order; a derived class's list starts with its parent's members.
    cList<cOneClassMemberStorage *> Members;
    // Classes registered as derived from this one.
    cList<cStr> ChildClasses;
    // Classes this one derives from.
    cList<cStr> ParentClasses;
    // Group name for expansion lists; empty for none.
    cStr Category;

    // Appends a new member record named Name (a null name gives an empty one); null when
    // memory ran out.
    cOneClassMemberStorage *CreateMember(const char *Name);

    // False for a null or empty list or a null or empty name; otherwise whether a non-empty
    // entry equals Name (Exact) or contains it, case-sensitively.
    static bool CheckString(cList<cStr> *List, const char *Name, bool Exact);
    // CheckString over the parent names when Parents is set and, when that gives false,
    // over the child names when Children is set.
    bool CheckAll(const char *Name, bool Parents, bool Children, bool Exact);
    // Exact CheckString over the parent names / the child names.
    bool CheckParent(const char *Name);
    bool CheckChildren(const char *Name);
};

// The registry: storages in creation order and a name table into them. Class names compare
// byte by byte, case-sensitively.
class cClassGarbage {
public:
    cClassGarbage() = default;
    cClassGarbage(const cClassGarbage &) = delete;
    cClassGarbage &operator=(const cClassGarbage &) = delete;

    // The process-wide registry; usable from any static initialiser.
    static cClassGarbage &Get();

    // The storage of Name, created empty when the name is new; null for a null name or
    // when memory ran out.
    cOneClassStorage *GetClass(const char *Name);
    // The storage of Name when there is one; never creates one.
    cOneClassStorage *FindClass(const char *Name);
    // Appends a new empty storage and enters Name with its index; null for a null name or
    // when memory ran out.
    cOneClassStorage *CreateClassStorage(const char *Name);

    cList<cOneClassStorage *> Storages;
    cStrHash Names;
};

// cClassGarbage::Get(), for code that runs after static initialisation.
extern cClassGarbage &COMMS_CGARB;

// The by-value description of one element of one object.
class cOneClassMemberInfo {
public:
    cClass *GetParentClass() const { return m_OwnerClass; }
    void *GetParentPtr() const { return m_OwnerObject; }
    // For a composite member, the member object itself.
    cClass *GetClass() const { return m_Class; }
    void *GetData() const { return m_Data; }
    void *GetExtra() const { return m_Extra; }
    cOneClassMemberStorage *GetStorage() const { return m_Record; }
    // The record's name; "" past the last member.
    const char *Name() const;
    // The record's flags and mask; false / 0 past the last member.
    bool IsReadOnly() const;
    bool IsInvisible() const;
    bool IsStatic() const;
    bool IsNotSavable() const;
    unsigned int GetMask() const;
    // The type object's CheckDirectCasting; false without one.
    bool IsDirectCasting() const;
    // The type object saves / loads the data address with the extra; nothing without a type
    // object. A null pager loads with a silent one. Load ends with AcceptAfterWrite.
    bool Save(cXml *Xml);
    bool Load(cXml *Xml, cErrorPager *Pager);
    // Tells the owner of a written value: the integer setter with the integer at the data
    // address, else the pointer setter with the data address, else nothing.
    void AcceptAfterWrite();

    cClass *m_OwnerClass = nullptr;
    void *m_OwnerObject = nullptr;
    cClass *m_Class = nullptr;
    void *m_Data = nullptr;
    void *m_Extra = nullptr;
    cOneClassMemberStorage *m_Record = nullptr;
};

// Checks that do nothing.
void cClassTestClassStorage(cOneClassStorage **Storage);
// Visits every storage, asks its prototype and every member's type object for their class
// names, and leaves the registry as it is.
void KillUnusableClassRegistrations();

} // namespace comms
