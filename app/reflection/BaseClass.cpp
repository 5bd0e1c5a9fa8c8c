/*
 * Keeps a run-time registry of classes and their members, so that code can find, reset and link
 * objects by class name. Each class has one record in a process-wide registry, holding a prototype
 * object, member records and the names of its parents and children. reg_class_bc creates the
 * prototype and has it register its members, which turns addresses inside that object into offsets
 * usable with any other. reg_parent then copies such records from a base class to a derived one.
 * The static mode flags describe the next member to be registered and are cleared by that
 * registration.
 */
#include "app/reflection/BaseClass.h"

#include "comms/core/cCoreHooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool BaseClass::ReadOnlyMode = false;
bool BaseClass::InvisibleMode = false;
bool BaseClass::StaticMode = false;
bool BaseClass::NoSaveMode = false;
BaseClass *BaseClass::CurrentContext = nullptr;
// Number of member records alive, kept by their constructor and destructor.
int num_OneClassMemberStorage = 0;

// Builds a dotted name such as "Prefix.BaseClass", the form ConvTypeName gives template names. A
// null Sample leaves nothing after the dot, and a name longer than Buf is cut.
const char *WrappedClassName(char *Buf, size_t Size, const char *Prefix, BaseClass *Sample) {
    std::snprintf(Buf, Size, "%s.%s", Prefix, Sample != nullptr ? Sample->GetClassName() : "");
    return Buf;
}

// The result belongs to the caller and is freed with delete[]. Null stays null, which lets
// optional texts pass through.
char *OwnedCopy(const char *Text) {
    if (Text == nullptr) {
        return nullptr;
    }
    const size_t n = std::strlen(Text) + 1;
    char *c = new char[n];
    if (c != nullptr) {
        std::memcpy(c, Text, n);
    }
    return c;
}

namespace {
void ClearModes() {
    BaseClass::ReadOnlyMode = BaseClass::InvisibleMode = BaseClass::StaticMode = BaseClass::NoSaveMode = false;
}

} // namespace

// ---- BaseClass: the defaults of the virtual interface

BaseClass::~BaseClass() = default;

// Resets the object at Data member by member, using the records of this object's class. Classes
// without direct casting are left alone, as is a class that has no record yet.
void BaseClass::reset_class(void *Data) {
    if (!CheckDirectCasting() || Data == nullptr) {
        return;
    }
    OneClassStorage *s = GetClassStorage();
    RegisterMembers();
    if (s == nullptr) {
        return;
    }
    for (int i = 0; i < s->Members.Count(); i++) {
        OneClassMemberStorage *m = s->Members[i];
        void *d = m->GetData(Data);
        // Properties have no address of their own, so GetData returns null for them and they are
        // skipped.
        if (d == nullptr || m->Member == nullptr) {
            continue;
        }
        // A member with direct casting is itself a BaseClass, so its own virtual method runs. Any
        // other type holds plain data, and the prototype resets the bytes at d on its behalf.
        if (m->Member->CheckDirectCasting()) {
            static_cast<BaseClass *>(d)->reset_class(d);
        } else {
            m->Member->reset_class(d);
        }
    }
}

const char *BaseClass::GetClassName() { return "BaseClass"; }
void BaseClass::RegisterMembers() {}

bool BaseClass::DelElement(int) { return false; }
bool BaseClass::CheckDirectCasting() { return false; }
int BaseClass::ExpandWith(const char *, void *) { return -1; }
int BaseClass::GetExpansionRules() { return 0; }
const char *BaseClass::GetExpansionBaseClass() { return nullptr; }

bool BaseClass::ForceProperty() {
    // The question passes up the chain of parents. An object that is its own parent would
    // otherwise recurse without end.
    if (CheckDirectCasting() && parent != nullptr && parent != this) {
        return parent->ForceProperty();
    }
    return false;
}

bool BaseClass::ForceSimplification() { return false; }
bool BaseClass::MoveElement(int, char) { return false; }
bool BaseClass::AskParentForUsingExpansionClass(char *, char *) { return true; }
const char *BaseClass::GetSource() { return nullptr; }
void BaseClass::EvaluateFunction() {}
bool BaseClass::CheckIfFunction() { return false; }

void BaseClass::call(void *Object, void *) {
    if (Object != nullptr) {
        static_cast<BaseClass *>(Object)->EvaluateFunction();
    }
}

int BaseClass::GetSectionStatus() { return 0; }
void BaseClass::SetSectionStatus(int) {}
unsigned int BaseClass::GetClassMask() { return 0xFFFFFFFFu; }
_str *BaseClass::GetObjectNamePointer() { return nullptr; }
bool BaseClass::CheckIfObjectIsGlobal() { return false; }
int BaseClass::GetObjectGlobalID() { return -1; }
void BaseClass::SetObjectGlobalID(unsigned int) {}
BaseClass *BaseClass::GetParent() { return parent; }

void BaseClass::SetParent(BaseClass *Parent) {
    parent = Parent;
    SetParentOfMemberObjects();
}

// Tells each member object that is a BaseClass who contains it. SetParent on the member does the
// same one level down, so the whole tree is updated. Nothing happens until the class has a
// prototype.
void BaseClass::SetParentOfMemberObjects() {
    OneClassStorage *s = GetClassStorage();
    if (s == nullptr || s->OneMemb == nullptr) {
        return;
    }
    for (int i = 0; i < s->Members.Count(); i++) {
        OneClassMemberStorage *m = s->Members[i];
        if (m->Member != nullptr && m->Member->CheckDirectCasting()) {
            BaseClass *Obj = static_cast<BaseClass *>(m->GetData(this));
            // A member at offset 0 can have the address of its owner. Setting its parent would
            // make the object its own parent and recurse for ever.
            if (Obj != nullptr && Obj != this) {
                Obj->SetParent(this);
            }
        }
    }
}

// Leaves the member objects alone, unlike SetParent.
void BaseClass::SimplySetParent(BaseClass *Parent) { parent = Parent; }
bool BaseClass::CheckCompartabilityWith(const char *, int) { return true; }
bool BaseClass::ShouldSaveInShortForm() { return false; }
void BaseClass::ProcessInEditor(BaseClass *) {}
bool BaseClass::OnChangeMember(BaseClass *, void *, void *, const char *) { return false; }
void BaseClass::SetEnumName(const char *) {}
int BaseClass::GetElementLevel(const char *) { return 0; }
void BaseClass::OnCreateControl(const char *, BaseWidget *) {}
bool BaseClass::CanBeDragged(const char *) { return false; }
bool BaseClass::CanAcceptDrag(const char *) { return false; }
bool BaseClass::OnStartDrag(const char *) { return false; }
bool BaseClass::OnEndDrag(const char *) { return false; }
bool BaseClass::OnAcceptDrag(BaseClass *, const char *, const char *, const iRct &) { return false; }

BaseClass *BaseClass::new_element() {
    BaseClass *e = new BaseClass;
    if (e != nullptr) {
        e->GetObjectGlobalID();
    }
    return e;
}

// The record is looked up on the first call and kept. That works because registry records are not
// removed while the process runs.
OneClassStorage *BaseClass::GetClassStorage() {
    static OneClassStorage *Storage = GetCGARB().GetClass("BaseClass");
    return Storage;
}

// Returns the topmost object above this one, or null when it has no parent at all, so a lone
// object is not reported as its own root.
BaseClass *BaseClass::GetRoot() {
    if (parent == nullptr) {
        return nullptr;
    }
    BaseClass *p = this;
    // The step limit ends a walk caught in a longer cycle of parents.
    for (int Steps = 0; Steps < 1 << 20; Steps++) {
        BaseClass *Up = p->GetParent();
        if (Up == nullptr || Up == p) {
            break;
        }
        p = Up;
    }
    return p;
}

// ---- member registration

void BaseClass::RegisterOneMember(BaseClass *Type, void *Address, const char *Name, void *Extra,
                                  const char *HostClass, bool Automatic, unsigned int Mask) {
    OneClassStorage *s = GetClassStorage();
    // A class whose GetClassStorage has nothing to return yet gets its record here, under its
    // class name.
    if (s == nullptr) {
        s = GetCGARB().CreateClassStorage(GetClassName());
    }
    OneClassMemberStorage *m = s != nullptr ? s->CreateMember(Name) : nullptr;
    if (m == nullptr) {
        // The modes are cleared on failure too, or they would apply to whichever member is
        // registered next.
        ClearModes();
        return;
    }
    m->Member = Type;
    // A static member keeps its absolute address and any other keeps its distance from this: an
    // object at 0x1000 with a member at 0x1010 stores 0x10. GetData adds that to another object's
    // address.
    m->Location = StaticMode ? reinterpret_cast<intptr_t>(Address)
                             : reinterpret_cast<intptr_t>(Address) - reinterpret_cast<intptr_t>(this);
    // Extra and HostClass are kept as pointers, so what they point to must outlive the record. The
    // name was copied by CreateMember.
    m->Extra = Extra;
    m->HostClass = HostClass;
    m->Automatic = Automatic;
    m->Mask = Mask;
    m->ReadOnly = ReadOnlyMode;
    m->Invisible = InvisibleMode;
    m->Static = StaticMode;
    m->NotSaved = NoSaveMode;
    ClearModes();
}

namespace {
OneClassMemberStorage *PropertyRecord(BaseClass *Owner, BaseClass *Type, const char *Name, void *Extra,
                                      const char *HostClass, unsigned int Mask) {
    // A property is reached through functions and not an address, so static mode is reported and
    // dropped, and registration goes on without it.
    if (BaseClass::StaticMode) {
        PrintError("STATIC Not allowed for properties: <%s %s>", Type != nullptr ? Type->GetClassName() : "",
                   Name != nullptr ? Name : "");
        BaseClass::StaticMode = false;
    }
    // The owner's own address gives offset 0. It only fills the field, since GetData ignores the
    // location once a getter is set.
    Owner->RegisterOneMember(Type, Owner, Name, Extra, HostClass, false, Mask);
    OneClassStorage *s = Owner->GetClassStorage();
    if (s == nullptr || s->Members.Count() == 0) {
        return nullptr;
    }
    OneClassMemberStorage *m = s->Members[s->Members.Count() - 1];
    // Registration returns no result, so the last record is taken as the new one if its name
    // matches. Null means the getter and setter have nowhere to go.
    return std::strcmp(m->Name, Name != nullptr ? Name : "") == 0 ? m : nullptr;
}
} // namespace

void BaseClass::RegisterOneMemberProperty(BaseClass *Type, void *(*Getter)(void *), void (*Setter)(void *, void *),
                                          const char *Name, void *Extra, const char *HostClass, unsigned int Mask) {
    OneClassMemberStorage *m = PropertyRecord(this, Type, Name, Extra, HostClass, Mask);
    if (m != nullptr) {
        m->PtrGetter = Getter;
        m->PtrSetter = Setter;
    }
}

void BaseClass::RegisterOneMemberIntProperty(BaseClass *Type, int (*Getter)(void *), void (*Setter)(void *, int),
                                             const char *Name, void *Extra, const char *HostClass, unsigned int Mask) {
    OneClassMemberStorage *m = PropertyRecord(this, Type, Name, Extra, HostClass, Mask);
    if (m != nullptr) {
        m->IntGetter = Getter;
        m->IntSetter = Setter;
    }
}

// ---- records

OneClassMemberStorage::OneClassMemberStorage() { num_OneClassMemberStorage++; }

OneClassMemberStorage::~OneClassMemberStorage() {
    // The name is the one thing the record owns. Member and Extra are left alone.
    delete[] Name;
    num_OneClassMemberStorage--;
}

// Returns the address of the member inside Object. Null means a property, whose value must be
// fetched through its getter, or a missing object for a member that is not static.
void *OneClassMemberStorage::GetData(void *Object) const {
    if (IntGetter != nullptr || PtrGetter != nullptr) {
        return nullptr;
    }
    if (Static) {
        return reinterpret_cast<void *>(Location);
    }
    return Object != nullptr ? static_cast<char *>(Object) + Location : nullptr;
}

// Frees the copied parent and child names, the description and the prototype. ClassName is not
// freed, because it points into the registry's name index.
OneClassStorage::~OneClassStorage() {
    ClearMembers();
    for (int i = 0; i < Children.Count(); i++) {
        delete[] Children[i];
    }
    for (int i = 0; i < Parents.Count(); i++) {
        delete[] Parents[i];
    }
    delete[] Description;
    delete OneMemb;
}

OneClassMemberStorage *OneClassStorage::CreateMember(const char *Name) {
    // Room is made before the record is allocated, so that adding it to the list cannot fail and
    // leak it.
    if (!Members.Check(Members.Count() + 1)) {
        return nullptr;
    }
    OneClassMemberStorage *m = new OneClassMemberStorage;
    if (m == nullptr) {
        return nullptr;
    }
    // A null name is stored as empty text, which lets the lookups call strcmp without a test.
    m->Name = OwnedCopy(Name != nullptr ? Name : "");
    Members.Add(m);
    IndexLastMember();
    return m;
}

namespace {
// The 32-bit FNV-1a hash. Bytes are taken as unsigned so that the result does not depend on the
// signedness of char.
uint32_t NameHash(const char *Name) {
    uint32_t h = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(Name); *p != 0; p++) {
        h = (h ^ *p) * 16777619u;
    }
    return h;
}

// Puts Position into the first free slot of its name unless an earlier member holds the name.
void PutSlot(DynArray<int> &Slots, const DynArray<OneClassMemberStorage *> &Members, int Position) {
    const char *Name = Members[Position]->Name;
    const uint32_t Mask = uint32_t(Slots.Count() - 1);
    // Linear probing: a taken slot sends the search to the next one, wrapping at the end. The mask
    // needs a power of two as table size, and the loop ends because the table is kept at least
    // half empty.
    for (uint32_t h = NameHash(Name) & Mask;; h = (h + 1) & Mask) {
        const int p = Slots[int(h)];
        if (p < 0) {
            Slots[int(h)] = Position;
            return;
        }
        if (std::strcmp(Members[p]->Name, Name) == 0) {
            return;
        }
    }
}
} // namespace

void OneClassStorage::IndexLastMember() {
    const int n = Members.Count();
    // A list changed other than through CreateMember keeps the walk.
    if (IndexedMembers != n - 1) {
        return;
    }
    // Grows before more than half the slots are used. The ninth member gives 18 > 16, and doubling
    // until 4 * 9 = 36 fits leads to 64 slots.
    if (2 * n > Slots.Count()) {
        int Size = 16;
        while (Size < 4 * n) {
            Size *= 2;
        }
        Slots.Free();
        Slots.Add(-1, Size);
        // Without memory the index is given up. IndexedMembers then stays behind the list, so
        // later calls leave at the top and FindMember walks the list until ClearMembers resets
        // both.
        if (Slots.Count() != Size) {
            Slots.Free();
            return;
        }
        // Older members go in first and in order, so that for equal names the earliest position
        // holds the slot.
        for (int i = 0; i < n - 1; i++) {
            PutSlot(Slots, Members, i);
        }
    }
    PutSlot(Slots, Members, n - 1);
    IndexedMembers = n;
}

// Returns the position of the first member with this name, or -1. The table and the plain walk
// give the same answer for repeated names.
int OneClassStorage::FindMember(const char *Name) const {
    if (Name == nullptr) {
        return -1;
    }
    // The table is trusted only when it covers the whole list; otherwise a member missing from it
    // would be reported as unknown.
    if (IndexedMembers == Members.Count() && Slots.Count() != 0) {
        const uint32_t Mask = uint32_t(Slots.Count() - 1);
        for (uint32_t h = NameHash(Name) & Mask;; h = (h + 1) & Mask) {
            const int p = Slots[int(h)];
            if (p < 0) {
                return -1;
            }
            if (std::strcmp(Members[p]->Name, Name) == 0) {
                return p;
            }
        }
    }
    for (int i = 0; i < Members.Count(); i++) {
        if (std::strcmp(Members[i]->Name, Name) == 0) {
            return i;
        }
    }
    return -1;
}

void OneClassStorage::ClearMembers() {
    for (int i = 0; i < Members.Count(); i++) {
        delete Members[i];
    }
    Members.Free();
    Slots.Free();
    IndexedMembers = 0;
}

bool OneClassStorage::CheckString(DynArray<char *, 15> *List, const char *Pattern, bool Exact) {
    // An empty pattern is turned away because strstr finds it in every text.
    if (List == nullptr || Pattern == nullptr || Pattern[0] == 0) {
        return false;
    }
    for (int i = 0; i < List->Count(); i++) {
        const char *s = (*List)[i];
        if (Exact ? std::strcmp(s, Pattern) == 0 : std::strstr(s, Pattern) != nullptr) {
            return true;
        }
    }
    return false;
}

bool OneClassStorage::CheckParent(const char *Name) { return CheckString(&Parents, Name, true); }
bool OneClassStorage::CheckChildren(const char *Name) { return CheckString(&Children, Name, true); }

bool OneClassStorage::CheckAll(const char *Pattern, bool SearchParents, bool SearchChildren, bool Exact) {
    return (SearchParents && CheckString(&Parents, Pattern, Exact)) ||
           (SearchChildren && CheckString(&Children, Pattern, Exact));
}

// Passes a value written into Data on to the property's setter, as a write to the buffer alone
// does not reach the object. Data must point to an int when there is an int setter, which is tried
// first. Plain members have no setter and need nothing more.
void OneClassMemberInfo::AcceptAfterWrite() {
    if (Record == nullptr || Data == nullptr) {
        return;
    }
    if (Record->IntSetter != nullptr) {
        Record->IntSetter(ParentPtr, *static_cast<int *>(Data));
    } else if (Record->PtrSetter != nullptr) {
        Record->PtrSetter(ParentPtr, Data);
    }
}

// ---- registry

OneClassStorage *ClassGarbage::FindClass(const char *Name) {
    // The position of a name in Names is also the position of its record in Classes, so the two
    // must grow together.
    const int i = Names.Find(Name);
    return i >= 0 ? Classes[i] : nullptr;
}

OneClassStorage *ClassGarbage::GetClass(const char *Name) {
    OneClassStorage *s = FindClass(Name);
    return s != nullptr ? s : CreateClassStorage(Name);
}

OneClassStorage *ClassGarbage::CreateClassStorage(const char *Name) {
    if (Name == nullptr) {
        return nullptr;
    }
    // Array positions are ranks in the name index, so a name has one record.
    OneClassStorage *Known = FindClass(Name);
    if (Known != nullptr) {
        return Known;
    }
    // Room for the record is secured before the name is added. A name without a record would shift
    // every later position.
    if (!Classes.Check(Classes.Count() + 1)) {
        return nullptr;
    }
    const int Rank = Names.Add(Name);
    if (Rank < 0) {
        return nullptr;
    }
    OneClassStorage *s = new OneClassStorage;
    s->ClassName = Names.Get(Rank);
    Classes.Add(s);
    return s;
}

// Never destroyed: prototypes and member types stay valid for the whole process.
ClassGarbage &GetCGARB() {
    static ClassGarbage *g = new ClassGarbage;
    return *g;
}
// Code that runs during static initialisation should call GetCGARB(), because this reference may
// not be set yet.
ClassGarbage &CGARB = GetCGARB();

// Turns a compiler's type name into a registry name: "class Foo<struct Bar,int>" becomes
// "Foo.Bar.int". Lookup and registration both pass through here, so they agree on the spelling.
void ConvTypeName(DString &Name) {
    Name.Replace0("struct ", "");
    Name.Replace0("class ", "");
    Name.Replace0("<", ".");
    Name.Replace0(">", "");
    Name.Replace0(",", ".");
}

// Returns the shared prototype, which stays the property of the registry, or null for an unknown
// type. A lookup does not create a record.
BaseClass *_getClassFromPalette(const char *TypeName) {
    if (TypeName == nullptr) {
        return nullptr;
    }
    DString Name(TypeName);
    ConvTypeName(Name);
    OneClassStorage *s = GetCGARB().FindClass(Name.cpchar());
    return s != nullptr ? s->OneMemb : nullptr;
}

void reg_class_bc(BaseClass *Object, const char *Description, const char *TypeName, bool SkipDotted) {
    if (Object == nullptr || TypeName == nullptr) {
        return;
    }
    DString Name(TypeName);
    ConvTypeName(Name);
    // After conversion a dot marks template arguments, so this test has to follow ConvTypeName.
    if (SkipDotted && std::strchr(Name.cpchar(), '.') != nullptr) {
        return;
    }
    OneClassStorage *s = GetCGARB().GetClass(Name.cpchar());
    if (s == nullptr) {
        return;
    }
    // Prototypes are never deleted, so a stored one is always usable.
    if (s->OneMemb == nullptr) {
        s->OneMemb = Object->new_element();
        if (s->OneMemb == nullptr) {
            return;
        }
    }
    // Members are registered on the prototype, so it has to exist first. The empty test keeps a
    // second registration of the same class from adding every member again.
    if (s->Members.Count() == 0) {
        s->OneMemb->RegisterMembers();
    }
    if (Description != nullptr && s->Description == nullptr) {
        s->Description = OwnedCopy(Description);
    }
}

namespace {
void AddNameOnce(DynArray<char *, 15> &List, const char *Name) {
    if (!OneClassStorage::CheckString(&List, Name, true)) {
        char *c = OwnedCopy(Name);
        // The list owns the copy once it is added. If it cannot be added, it is freed here.
        if (c != nullptr && List.Add(c) < 0) {
            delete[] c;
        }
    }
}

// Records the relation in both directions, creating records for classes not seen before. d and b
// hold usable records only when the result is true.
bool LinkClasses(BaseClass *Derived, BaseClass *Base, OneClassStorage *&d, OneClassStorage *&b) {
    if (Derived == nullptr || Base == nullptr) {
        return false;
    }
    d = GetCGARB().GetClass(Derived->GetClassName());
    b = GetCGARB().GetClass(Base->GetClassName());
    if (d == nullptr || b == nullptr) {
        return false;
    }
    AddNameOnce(b->Children, d->ClassName);
    AddNameOnce(d->Parents, b->ClassName);
    return true;
}
} // namespace

void reg_base(BaseClass *Derived, BaseClass *Base) {
    OneClassStorage *d, *b;
    LinkClasses(Derived, Base, d, b);
}

// Does what reg_base does and also copies the base's member records. The base must have its
// members registered by then. Because reg_class_bc registers members only into an empty record,
// calling this first makes it skip RegisterMembers for the derived class.
void reg_parent(BaseClass *Derived, BaseClass *Base) {
    OneClassStorage *d, *b;
    // A class linked to itself must stop here: the loop below would append to the list it walks
    // and not come to an end.
    if (!LinkClasses(Derived, Base, d, b) || d == b) {
        return;
    }
    for (int i = 0; i < b->Members.Count(); i++) {
        const OneClassMemberStorage *From = b->Members[i];
        OneClassMemberStorage *m = d->CreateMember(From->Name);
        if (m == nullptr) {
            return;
        }
        // Each copy gets a member prototype of its own, while the offset is taken over unchanged.
        // That holds as long as the base part begins at the same address as the derived object.
        m->Member = From->Member != nullptr ? From->Member->new_element() : nullptr;
        m->Location = From->Location;
        m->ReadOnly = From->ReadOnly;
        m->Invisible = From->Invisible;
        m->Static = From->Static;
        m->NotSaved = From->NotSaved;
        m->Extra = From->Extra;
        m->IntGetter = From->IntGetter;
        m->PtrGetter = From->PtrGetter;
        m->IntSetter = From->IntSetter;
        m->PtrSetter = From->PtrSetter;
        m->HostClass = From->HostClass;
        m->Mask = From->Mask;
    }
}

int KillUnusableClassRegistrations() { return 0; }

void PrintError(const char *Format, ...) {
    char Buf[512];
    va_list Args;
    va_start(Args, Format);
    // Text beyond 511 characters is cut, and the buffer is still terminated.
    std::vsnprintf(Buf, sizeof Buf, Format, Args);
    va_end(Args);
    // The finished text goes through "%s" so that a percent sign in it is not read as a format
    // again.
    comms::CoreError("%s", Buf);
    comms::cCoreHooks::ShowMessageBox(Buf, "Class engine error", comms::cMessageBox_Ok);
}
