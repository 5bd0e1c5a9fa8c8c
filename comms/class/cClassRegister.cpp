// Registering classes and members in the engine class registry.
#include "comms/class/cClass.h"

#include "comms/class/cEnum.h"

#include <cstdint>
#include <cstring>

namespace comms {

namespace {

const char *NameOf(cClass *c) {
    const char *n = c != nullptr ? c->GetClassName() : nullptr;
    return n != nullptr ? n : "";
}

// The modes are static flags that describe the next member to be registered. Each way out of a
// registration has to clear them, or they would carry over to the following member.
void ResetModes() {
    cClass::ReadOnlyMode = 0;
    cClass::InvisibleMode = 0;
    cClass::StaticMode = 0;
    cClass::NoSaveMode = 0;
    cClass::SimpleMode = 0;
}

// The storage members of Owner are appended to: its class's own, else a new one under its
// name.
cOneClassStorage *OwnerStorage(cClass *Owner) {
    cOneClassStorage *s = Owner->GetClassStorage();
    return s != nullptr ? s : cClassGarbage::Get().CreateClassStorage(Owner->GetClassName());
}

// A new record for a property member, modes applied; null when there is no storage or
// memory ran out.
cOneClassMemberStorage *NewPropertyRecord(cClass *Owner, cClass *Type, const char *Name, void *Extra,
                                          const char *HostClassName, unsigned int Mask) {
    // Static mode only causes a message here. The property is still registered, with Static set to
    // 0 below.
    if (cClass::StaticMode) {
        cClassPrintError("cClassMode_Static Not allowed for properties: <%s %s>", NameOf(Type),
                         Name != nullptr ? Name : "");
    }
    cOneClassStorage *s = OwnerStorage(Owner);
    cOneClassMemberStorage *m = s != nullptr ? s->CreateMember(Name) : nullptr;
    if (m == nullptr) {
        ResetModes(); // Type may be a shared prototype: it is left alone
        return nullptr;
    }
    m->Class = Type;
    m->Extra = Extra;
    m->HostClassName = HostClassName;
    m->Automatic = false;
    m->Mask = Mask;
    // A property has no address: its value is reached through the getter and setter that the
    // caller stores in the returned record.
    m->Location = 0;
    m->ReadOnly = cClass::ReadOnlyMode;
    m->Invisible = cClass::InvisibleMode;
    m->Static = 0;
    m->NotSavable = cClass::NoSaveMode;
    m->Simple = cClass::SimpleMode;
    ResetModes();
    return m;
}

} // namespace

// Appends one field of this object to the class's member list. Address must lie inside this object
// unless StaticMode is set or it is null, because the stored location is relative to the object.
void cClass::RegisterOneMember(cClass *Type, void *Address, const char *Name, void *Extra,
                               const char *HostClassName, bool Automatic, unsigned int Mask) {
    cOneClassStorage *s = OwnerStorage(this);
    cOneClassMemberStorage *m = s != nullptr ? s->CreateMember(Name) : nullptr;
    if (m == nullptr) {
        ResetModes(); // Type may be a shared prototype: it is left alone
        return;
    }
    m->Class = Type;
    m->Extra = Extra;
    m->HostClassName = HostClassName;
    m->Automatic = Automatic;
    m->Mask = Mask;
    if (StaticMode) {
        // A static member exists once, so its absolute address is kept.
        m->Location = reinterpret_cast<std::intptr_t>(Address);
    } else if (Address != nullptr) {
        // The offset serves all instances of the class: a field at 0x1010 in an object at 0x1000
        // is stored as 16.
        m->Location = reinterpret_cast<std::intptr_t>(Address) - reinterpret_cast<std::intptr_t>(this);
    } else {
        m->Location = 0;
    }
    m->ReadOnly = ReadOnlyMode;
    m->Invisible = InvisibleMode;
    m->Static = StaticMode;
    m->Simple = SimpleMode;
    // A member without an address has no value to write, so it is marked not savable whatever the
    // current mode says.
    m->NotSavable = Address == nullptr ? 1 : NoSaveMode;
    ResetModes();
}

void cClass::RegisterOneMemberProperty(cClass *Type, cClassPtrGetter Getter, cClassPtrSetter Setter,
                                       const char *Name, void *Extra, const char *HostClassName, unsigned int Mask) {
    // The accessors are set only when a record was made; on failure NewPropertyRecord has already
    // cleared the modes.
    if (cOneClassMemberStorage *m = NewPropertyRecord(this, Type, Name, Extra, HostClassName, Mask)) {
        m->PtrGetter = Getter;
        m->PtrSetter = Setter;
    }
}

void cClass::RegisterOneMemberIntProperty(cClass *Type, cClassIntGetter Getter, cClassIntSetter Setter,
                                          const char *Name, void *Extra, const char *HostClassName,
                                          unsigned int Mask) {
    if (cOneClassMemberStorage *m = NewPropertyRecord(this, Type, Name, Extra, HostClassName, Mask)) {
        m->IntGetter = Getter;
        m->IntSetter = Setter;
    }
}

bool cClass::NeedsMemberRegistration() {
    cOneClassStorage *s = GetClassStorage();
    if (s == nullptr) {
        return false;
    }
    // This runs before the list is examined, so members that ParentMembers adds count as
    // registered and make the answer false.
    if (CheckDirectCasting()) {
        ParentMembers(s);
    }
    return s->Members.IsEmpty();
}

void cClass::RegValue(const char *TypeName, void *Field, const char *Name, void *Extra, unsigned int Mask) {
    cClass *Prototype = cClass_GetClassFromPalette(TypeName);
    // Each member gets its own instance of the type, since the palette returns the shared
    // prototype itself. An unknown type name means the member is left out without a message.
    cClass *Type = Prototype != nullptr ? Prototype->new_element() : nullptr;
    if (Type == nullptr) {
        ResetModes(); // the mode belonged to the skipped member
        return;
    }
    RegisterOneMember(Type, Field, Name, Extra, GetClassName(), false, Mask);
}

void cClass::RegEnum(int *Field, const char *Name, const char *EnumName) {
    cClass *Type = cClass_GetClassMember<_cIndex>(nullptr, "_cIndex");
    // All enum fields use the same member type; which enum applies is carried by the Extra
    // pointer.
    RegisterOneMember(Type, Field, Name, cEnums::Get(EnumName), GetClassName(), false, 0xFFFFFFFF);
}

// The null field gives the separator location 0 and makes RegisterOneMember mark it as not
// savable.
void cClass::RegSeparator() { RegValue("_cSeparator", nullptr, ""); }

// Completes the storage of a class in steps that are each skipped when already done, so repeated
// calls add neither a second prototype nor a second set of members.
void cClass_RegClassBC(cClass *Object, const char *Category, const char *ClassName, bool SkipDotted) {
    if (Object == nullptr || ClassName == nullptr) {
        return;
    }
    // A copy: the name may live in Object, which the caller may delete.
    static cStr Name;
    Name = ClassName;
    // With SkipDotted a name such as "a.b" is turned away before any storage is requested for it.
    if (SkipDotted && std::strchr(Name.ToCharPtr(), '.') != nullptr) {
        return;
    }
    // Name is shared by all calls, and a nested registration would overwrite it, so it is not read
    // again after this line.
    cOneClassStorage *s = cClassGarbage::Get().GetClass(Name.ToCharPtr());
    if (s == nullptr) {
        return;
    }
    if (s->Prototype == nullptr) {
        // The stored prototype is a new instance, not Object, which may be a temporary of the
        // caller.
        s->Prototype = Object->new_element();
        if (s->Prototype == nullptr) {
            return;
        }
    }
    if (s->Members.IsEmpty()) {
        // Registering on the prototype makes it the object from which member offsets are measured.
        s->Prototype->RegisterMembers();
    }
    // The first category that is not empty stays; later calls cannot change it.
    if (Category != nullptr && Category[0] != 0 && s->Category.IsEmpty()) {
        s->Category = Category;
    }
}

cClass *cClass_GetClassFromPalette(const char *ClassName) {
    cOneClassStorage *s = cClassGarbage::Get().FindClass(ClassName);
    // This is the stored prototype, not a copy, so callers that need an instance of their own call
    // new_element on it.
    return s != nullptr ? s->Prototype : nullptr;
}

namespace {

// Steps shared by both derivation records: each name entered once in the other's list.
bool RecordDerivation(cClass *Child, cClass *Parent, cOneClassStorage *&cs, cOneClassStorage *&ps) {
    // The storages are handed back through cs and ps, which may be used only when the result is
    // true: on failure either can be null.
    if (Child == nullptr || Parent == nullptr) {
        return false;
    }
    cs = Child->GetClassStorage();
    ps = Parent->GetClassStorage();
    const char *ChildName = Child->GetClassName();
    const char *ParentName = Parent->GetClassName();
    if (cs == nullptr || ps == nullptr || ChildName == nullptr || ParentName == nullptr) {
        return false;
    }
    // Checking first keeps a pair that is registered again from being listed twice.
    if (!cOneClassStorage::CheckString(&ps->ChildClasses, ChildName, true)) {
        ps->ChildClasses.Add(cStr(ChildName));
    }
    if (!cOneClassStorage::CheckString(&cs->ParentClasses, ParentName, true)) {
        cs->ParentClasses.Add(cStr(ParentName));
    }
    return true;
}

} // namespace

// Records the derivation and then copies the parent's member records into the child's storage, so
// the child's list can be used without consulting the parent.
void cClass_RegParent(cClass *Child, cClass *Parent) {
    cOneClassStorage *cs = nullptr, *ps = nullptr;
    if (!RecordDerivation(Child, Parent, cs, ps)) {
        return;
    }
    // The count is fixed before anything is appended, so the loop would end even if both classes
    // shared one storage.
    const int n = ps->Members.Count();
    for (int i = 0; i < n; i++) {
        const cOneClassMemberStorage *p = ps->Members[i];
        cOneClassMemberStorage *m = cs->CreateMember(p->Name.ToCharPtr());
        if (m == nullptr) {
            // Members copied before the failure stay in the child's list.
            return;
        }
        // The type object is created anew for the child, while Extra and HostClassName are shared
        // with the parent's record.
        m->Class = p->Class != nullptr ? p->Class->new_element() : nullptr;
        // The offset is taken over unchanged, so it is right only if the parent part begins at the
        // child's own address: a field at 16 in the parent must also be at 16 in the child.
        m->Location = p->Location;
        m->Extra = p->Extra;
        m->IntGetter = p->IntGetter;
        m->PtrGetter = p->PtrGetter;
        m->IntSetter = p->IntSetter;
        m->PtrSetter = p->PtrSetter;
        m->HostClassName = p->HostClassName;
        m->Mask = p->Mask;
        m->ReadOnly = p->ReadOnly;
        m->Invisible = p->Invisible;
        m->Static = p->Static;
        m->NotSavable = p->NotSavable;
        m->Simple = p->Simple;
    }
}

// Only the names are linked; no members are copied, so the result and both storages are not
// needed.
void cClass_RegBase(cClass *Child, cClass *Parent) {
    cOneClassStorage *cs = nullptr, *ps = nullptr;
    RecordDerivation(Child, Parent, cs, ps);
}

} // namespace comms
