/*
 * Keeps a registry of named objects, so that members can refer to an object by class and name even
 * before it exists. AddClass files a present object. AddRef counts a reference and, when nothing
 * matches, leaves a record waiting for the name, which TryToLinkClass later gives to a matching
 * object. A record is reused only when it has neither object nor references, so DeleteClass and
 * DelRef each check the other side. _str_ref caches a record id and falls back to its text when
 * the id leads to no object.
 */
#include "app/reflection/ReferableBaseClass.h"

#include "app/reflection/Enumerator.h"
#include "comms/core/cCoreHooks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr unsigned int NoID = 0xFFFFFFFFu;

// Branch 3 and position 5 give 0x03000005. Position must fit in 24 bits, or it would spill into
// the branch.
unsigned int MakeID(int Branch, int Position) { return unsigned(Branch) << 24 | unsigned(Position); }
} // namespace

// ---- ReferableBaseClass

ReferableBaseClass::~ReferableBaseClass() { GetCPGARB().DeleteClass(this); }

// AddClass stores the new id through SetObjectGlobalID. If no record could be made, global_id
// stays NoID and the next call tries again. The branch depends on the virtual GetClassName, so a
// call from a base constructor would file the object under the base's class name.
int ReferableBaseClass::GetObjectGlobalID() {
    if (global_id == NoID) {
        GetCPGARB().AddClass(this);
    }
    return int(global_id);
}

bool ReferableBaseClass::FullCopy(void *SrcData, void *SrcExtra, BaseClass *Dest, void *DestData, void *DestExtra,
                                  CopyContext *Context) {
    const bool Ok = BaseClass::FullCopy(SrcData, SrcExtra, Dest, DestData, DestExtra, Context);
    // Copying an object onto itself must not rename it.
    if (SrcData == nullptr || DestData == nullptr || SrcData == DestData) {
        return Ok;
    }
    BaseClass *Src = static_cast<BaseClass *>(SrcData);
    BaseClass *Dst = static_cast<BaseClass *>(DestData);
    _str *From = Src->GetObjectNamePointer();
    _str *To = Dst->GetObjectNamePointer();
    if (From != nullptr && !From->IsEmpty() && To != nullptr) {
        DString Name(From->cpchar());
        // An earlier suffix is cut first so that suffixes do not pile up: "rock_copy#2" copied
        // with copy_number 3 becomes "rock_copy#3", and without a context "rock_copy#0".
        const char *Cut = std::strstr(Name.cpchar(), "_copy#");
        if (Cut != nullptr) {
            Name.Limit(int(Cut - Name.cpchar()));
        }
        const int n = Context != nullptr ? Context->copy_number : 0;
        Name.print("_copy#%d", n < 0 ? -n : n);
        To->Assign(Name);
        // Linking comes after the renaming because waiting records are matched by the object's
        // current name.
        GetCPGARB().TryToLinkClass(Dst);
    }
    return Ok;
}

// ---- registry

ClassPointersGarbage &GetCPGARB() {
    // Allocated on first use and never deleted, so objects destroyed during program exit can still
    // unregister.
    static ClassPointersGarbage *g = new ClassPointersGarbage;
    return *g;
}
ClassPointersGarbage &CPGARB = GetCPGARB();

ClassPointersGarbage::~ClassPointersGarbage() {
    for (auto &b : branches) {
        for (int i = 0; i < b.Count(); i++) {
            delete b[i];
        }
    }
}

// Each byte is weighted by its place, so order matters: "AB" gives 65 + 132 = 197, "BA" gives 66 +
// 130 = 196. Null and empty names give 0. Different classes can share a branch, so searches by
// name must also compare the class name.
int ClassPointersGarbage::GetBranch(const char *ClassName) {
    unsigned int Sum = 0;
    for (int i = 0; ClassName != nullptr && ClassName[i] != 0; i++) {
        Sum += unsigned(uint8_t(ClassName[i])) * unsigned(i + 1);
    }
    return int(Sum % 256);
}

DynArray<OneClassPointer *> *ClassPointersGarbage::GetCPointer(const char *ClassName) {
    return &branches[GetBranch(ClassName)];
}

// A released record is still returned, since it stays in its branch; callers must check object
// before using it.
OneClassPointer *ClassPointersGarbage::Record(unsigned int ID) {
    if (ID == NoID) {
        return nullptr;
    }
    const int Branch = int(ID >> 24);
    const int Position = int(ID & 0xFFFFFF);
    return Branch < 256 && Position < branches[Branch].Count() ? branches[Branch][Position] : nullptr;
}

// Takes the most recently freed record if there is one, keeping its id. Records are not moved or
// removed within a branch, because an id is a position and would otherwise point to another
// record.
OneClassPointer *ClassPointersGarbage::NewRecord(int Branch) {
    DynArray<int> &Free = free_lists[Branch];
    if (Free.Count() > 0) {
        const int Position = Free[Free.Count() - 1];
        Free.Del(Free.Count() - 1, 1);
        return branches[Branch][Position];
    }
    OneClassPointer *r = new OneClassPointer;
    const int Position = branches[Branch].Add(r);
    if (Position < 0) {
        delete r;
        return nullptr;
    }
    r->id = MakeID(Branch, Position);
    return r;
}

// Makes a new record without looking for an earlier one of the same object; GetObjectGlobalID
// avoids duplicates by testing for NoID first. Registration itself is not a reference, so the
// count starts at 0.
int ClassPointersGarbage::AddClass(BaseClass *Object) {
    _str *Name = Object != nullptr ? Object->GetObjectNamePointer() : nullptr;
    if (Name == nullptr) {
        if (Object != nullptr) {
            Object->SetObjectGlobalID(NoID);
        }
        return -1;
    }
    OneClassPointer *r = NewRecord(GetBranch(Object->GetClassName()));
    if (r == nullptr) {
        return -1;
    }
    r->name_object = Name;
    r->object = Object;
    r->root = Object->GetRoot();
    r->ref_count = 0;
    r->requester = nullptr;
    r->class_name.Assign(Object->GetClassName());
    Object->SetObjectGlobalID(r->id);
    return int(r->id);
}

int ClassPointersGarbage::AddRef(const char *ClassName, const char *ObjectName, BaseClass *Requester) {
    if (ClassName == nullptr || ObjectName == nullptr) {
        return -1;
    }
    const int Branch = GetBranch(ClassName);
    BaseClass *Root = Requester != nullptr ? Requester->GetRoot() : nullptr;
    DynArray<OneClassPointer *> &List = branches[Branch];
    OneClassPointer *Taken = nullptr;
    OneClassPointer *Fallback = nullptr;
    for (int i = 0; i < List.Count() && Taken == nullptr; i++) {
        OneClassPointer *r = List[i];
        // The name is read through name_object, so a renamed object is found under its present
        // name.
        if (r->object == nullptr || r->name_object == nullptr ||
            std::strcmp(r->object->GetClassName(), ClassName) != 0 || !(*r->name_object == ObjectName)) {
            continue;
        }
        // A global object or one under the requester's root ends the search. A match under another
        // root is only remembered, and the last of those is used if nothing better turns up.
        if (r->object->CheckIfObjectIsGlobal() || r->object->GetRoot() == Root) {
            Taken = r;
        } else {
            Fallback = r;
        }
    }
    if (Taken == nullptr) {
        Taken = Fallback;
    }
    // With no live object, the reference joins a record already waiting for the same class and
    // name, so repeated requests share one record and its count.
    for (int i = 0; i < List.Count() && Taken == nullptr; i++) {
        OneClassPointer *r = List[i];
        if (r->object == nullptr && r->name_object == nullptr && r->object_name == ObjectName &&
            r->class_name == ClassName) {
            Taken = r;
        }
    }
    if (Taken != nullptr) {
        Taken->ref_count++;
        return int(Taken->id);
    }
    OneClassPointer *r = NewRecord(Branch);
    if (r == nullptr) {
        return -1;
    }
    // The record keeps its own copies of both names, which TryToLinkClass compares with objects
    // that arrive later.
    r->requester = Requester;
    r->object = nullptr;
    r->name_object = nullptr;
    r->object_name.Assign(ObjectName);
    r->class_name.Assign(ClassName);
    r->root = Root;
    r->ref_count = 1;
    return int(r->id);
}

void ClassPointersGarbage::AddRef(unsigned int ID) {
    OneClassPointer *r = Record(ID);
    if (r != nullptr) {
        r->ref_count++;
    }
}

namespace {
// Call only when the record has no references left. The id stays for the next user, and the
// emptied object_name keeps TryToLinkClass from linking a record that is on the free list.
void Release(ClassPointersGarbage &g, OneClassPointer *r) {
    r->object = nullptr;
    r->name_object = nullptr;
    r->root = nullptr;
    r->requester = nullptr;
    r->object_name.Free();
    g.free_lists[r->id >> 24].Add(int(r->id & 0xFFFFFF));
}
} // namespace

void ClassPointersGarbage::DelRef(unsigned int ID) {
    OneClassPointer *r = Record(ID);
    if (r == nullptr || r->ref_count <= 0) {
        return;
    }
    // At 0 the record of a registered object stays; DeleteClass releases it when the object goes.
    if (--r->ref_count == 0 && r->object == nullptr) {
        Release(*this, r);
    }
}

void ClassPointersGarbage::DeleteClass(BaseClass *Object) {
    if (Object == nullptr || Object->GetObjectNamePointer() == nullptr) {
        return;
    }
    // By the stored id first: in a destructor the class name is no longer the object's own.
    ReferableBaseClass *Named = dynamic_cast<ReferableBaseClass *>(Object);
    OneClassPointer *r = Named != nullptr ? Record(Named->global_id) : nullptr;
    // Covers objects that are not a ReferableBaseClass and ids that lead to no record of this
    // object.
    if (r == nullptr || r->object != Object) {
        const int Position = FindClass(Object);
        r = Position >= 0 ? branches[GetBranch(Object->GetClassName())][Position] : nullptr;
    }
    if (r == nullptr || r->object != Object) {
        return;
    }
    r->object = nullptr;
    r->name_object = nullptr;
    // While references remain, the record stays without an object, so their ids still find it; the
    // last DelRef then releases it.
    if (r->ref_count == 0) {
        Release(*this, r);
    }
}

int ClassPointersGarbage::FindClass(BaseClass *Object) {
    if (Object == nullptr) {
        return -1;
    }
    DynArray<OneClassPointer *> &List = branches[GetBranch(Object->GetClassName())];
    for (int i = 0; i < List.Count(); i++) {
        if (List[i]->object == Object) {
            return i;
        }
    }
    return -1;
}

int ClassPointersGarbage::TryToLinkClass(BaseClass *Object) {
    _str *Name = Object != nullptr ? Object->GetObjectNamePointer() : nullptr;
    if (Name == nullptr || Name->IsEmpty()) {
        return -1;
    }
    const char *ClassName = Object->GetClassName();
    DynArray<OneClassPointer *> &List = branches[GetBranch(ClassName)];
    OneClassPointer *Linked = nullptr;
    for (int i = 0; i < List.Count(); i++) {
        OneClassPointer *r = List[i];
        if (r->object != nullptr || r->class_name.IsEmpty() || r->object_name.IsEmpty() ||
            !(r->class_name == ClassName) || !(r->object_name == Name->cpchar())) {
            continue;
        }
        if (Linked == nullptr) {
            // The old registration must go before r takes the object. For an object with no id
            // yet, DeleteClass searches by pointer and would find r itself, undoing the link.
            DeleteClass(Object);
            r->object = Object;
            r->name_object = Name;
            r->root = Object->GetRoot();
            r->requester = nullptr;
            Object->SetObjectGlobalID(r->id);
            Linked = r;
        } else if (r->requester != nullptr) {
            // The later duplicate's requester now holds a reference to the linked record.
            r->requester = nullptr;
            Linked->ref_count++;
            DelRef(r->id);
        }
    }
    return -1;
}

// ---- _str_ref

bool _str_ref::ClearRef() {
    // Only the id is given up. The text stays, so Get can resolve the name again.
    if (ref_id != -1) {
        GetCPGARB().DelRef(unsigned(ref_id));
        ref_id = -1;
    }
    return true;
}

_str_ref &_str_ref::operator=(const _str_ref &Other) {
    // Assigning an empty reference changes nothing; it does not clear this one.
    if (this == &Other || Other.IsEmpty()) {
        return *this;
    }
    ClearRef();
    Assign(static_cast<const DString &>(Other));
    if (!Other.list_name.IsEmpty()) {
        list_name.Assign(static_cast<const DString &>(Other.list_name));
    }
    if (Other.ref_id != -1) {
        ref_id = Other.ref_id;
        // Both members now hold the id and each will call DelRef on it, so the copy needs its own
        // count.
        GetCPGARB().AddRef(unsigned(ref_id));
    }
    return *this;
}

// Stores the id without counting it; Set adds the count itself after this call.
void _str_ref::SetRef(const char *Name, unsigned int ID) {
    Assign(Name != nullptr ? Name : "");
    ref_id = int(ID);
}

void _str_ref::Set(ReferableBaseClass *Object) {
    if (Object != nullptr && !Object->name.IsEmpty()) {
        SetRef(Object->name.cpchar(), unsigned(Object->GetObjectGlobalID()));
        GetCPGARB().AddRef(unsigned(ref_id));
    }
}

void _str_ref::SetEnumName(const char *Name) {
    if (Name != nullptr && Name[0] != 0) {
        list_name.Assign(Name);
    }
}

bool _str_ref::Load(xmlQuote &Node, void *Data, ErrorPager *Errors, void *Extra) {
    _str_ref *Target = Data != nullptr ? static_cast<_str_ref *>(static_cast<BaseClass *>(Data)) : this;
    // The old id has to go before the new text is read, or Get would go on returning the earlier
    // object whatever the new name says.
    Target->ClearRef();
    return _str::Load(Node, Data, Errors, Extra);
}

BaseClass *_str_ref::Get() {
    ClassPointersGarbage &g = GetCPGARB();
    BaseClass *Found = nullptr;
    OneClassPointer *r = ref_id != -1 ? g.Record(unsigned(ref_id)) : nullptr;
    if (r != nullptr && r->object != nullptr) {
        r->ref_count++;
        Found = r->object;
    } else {
        ref_id = -1;
        if (IsEmpty() || *this == "NULL") {
            return nullptr;
        }
        BaseClass *Owner = parent;
        if (Owner != nullptr) {
            OneClassStorage *s = Owner->GetClassStorage();
            Owner->RegisterMembers();
            const unsigned int Mask = Owner->GetClassMask();
            for (int i = 0; s != nullptr && i < s->Members.Count(); i++) {
                // Finds the owner's member whose data is this very object. It must be enabled by
                // the owner's class mask and have an Enumerator as Extra, which turns the name
                // into an id.
                OneClassMemberStorage *m = s->Members[i];
                if (m->GetData(Owner) == static_cast<BaseClass *>(this) && (m->Mask & Mask) != 0 &&
                    m->Extra != nullptr) {
                    BaseClass::CurrentContext = Owner;
                    ref_id = int(static_cast<Enumerator *>(m->Extra)->Get(cpchar()));
                    break;
                }
            }
        }
        // The id may belong to a record still waiting for its object. Get then returns null but
        // keeps the id, so a later call succeeds once the object is linked.
        r = ref_id != -1 ? g.Record(unsigned(ref_id)) : nullptr;
        if (r != nullptr && r->object != nullptr) {
            r->ref_count++;
            Found = r->object;
        }
    }
    // Below a be_CParamFunction the id is not kept, so each call looks the name up again. An
    // object that is its own parent ends the walk, which would otherwise loop forever.
    for (BaseClass *p = parent; p != nullptr; p = p->GetParent() == p ? nullptr : p->GetParent()) {
        if (std::strcmp(p->GetClassName(), "be_CParamFunction") == 0) {
            ref_id = -1;
            break;
        }
    }
    return Found;
}
