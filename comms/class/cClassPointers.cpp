/*
 * Gives every entered object and every reference by name a record with a numeric ID, so a
 * reference can be held before its object exists. AddClass and AddRef draw records from Take, and
 * TryToLinkClass moves a loaded object from its own record to the one that references already wait
 * on. A record is in use while it has an object or a count above zero; DeleteClass ends the first,
 * DelRef the second, and whichever comes last calls Release. Released records stay in their
 * bucket, so the searches must be able to pass over them.
 */
#include "comms/class/cClassPointers.h"

#include "comms/class/cClass.h"

#include <new>

namespace comms {

// Constant initialisation makes the table usable from constructors of other static objects,
// whatever order those run in.
constinit cClassPointersGarbage CPGARB;

namespace {

// 24 index bits leave the upper 8 of a 32-bit ID for the bucket, which is just enough for 256
// buckets.
constexpr unsigned int IndexBits = 24;
constexpr int MaxPerBucket = 1 << IndexBits;

const char *ClassNameOf(cClass *Object) {
    const char *n = Object->GetClassName();
    return n != nullptr ? n : "";
}

// The text of a name field; "" for none.
const char *NameAt(char **NamePointer) {
    return NamePointer != nullptr && *NamePointer != nullptr ? *NamePointer : "";
}

} // namespace

cClassPointersGarbage::~cClassPointersGarbage() {
    for (int b = 0; b < Buckets; b++) {
        // Free records are deleted here too, because they never leave m_Buckets. m_Free holds
        // second pointers to them, and deleting through it as well would free them twice.
        for (cOneClassPointer *r : m_Buckets[b]) {
            delete r;
        }
        m_Buckets[b].Free();
        m_Free[b].Free();
    }
}

int cClassPointersGarbage::GetBranch(const char *ClassName) {
    unsigned int Sum = 0;
    if (ClassName != nullptr) {
        for (unsigned int p = 0; ClassName[p] != 0; p++) {
            // The position factor separates names with the same letters: "ab" gives 97 * 1 + 98 *
            // 2 = 293, bucket 37, while "ba" gives 292, bucket 36. The cast keeps bytes above 127
            // positive where char is signed.
            Sum += static_cast<unsigned char>(ClassName[p]) * (p + 1);
        }
    }
    return static_cast<int>(Sum & 0xFF);
}

cList<cOneClassPointer *> *cClassPointersGarbage::GetCPointer(const char *ClassName) {
    return &m_Buckets[GetBranch(ClassName)];
}

cOneClassPointer *cClassPointersGarbage::GetRecord(unsigned int ID) {
    if (ID == NoID) {
        return nullptr;
    }
    const unsigned int b = ID >> IndexBits;
    const unsigned int i = ID & (MaxPerBucket - 1);
    if (b >= static_cast<unsigned int>(Buckets) || i >= static_cast<unsigned int>(m_Buckets[b].Count())) {
        return nullptr;
    }
    return m_Buckets[b][static_cast<int>(i)];
}

cOneClassPointer *cClassPointersGarbage::Take(int b) {
    cOneClassPointer *r = nullptr;
    if (!m_Free[b].IsEmpty()) {
        // A reused record keeps its ID, so an ID must not be used after its last reference was
        // dropped: it may name something else by then.
        r = m_Free[b].GetLast();
        m_Free[b].RemoveLast();
    } else {
        const int i = m_Buckets[b].Count();
        if (i >= MaxPerBucket) {
            return nullptr;
        }
        r = new (std::nothrow) cOneClassPointer;
        if (r == nullptr) {
            return nullptr;
        }
        m_Buckets[b].Add(r);
        // An unchanged count means the list did not take the record, which nothing else would then
        // own.
        if (m_Buckets[b].Count() == i) {
            delete r;
            return nullptr;
        }
        // The record was appended at index i, so bucket 37 and index 3 give 37 * 16,777,216 + 3 =
        // 620,756,995. GetRecord splits the number the same way.
        r->ID = (static_cast<unsigned int>(b) << IndexBits) | static_cast<unsigned int>(i);
    }
    r->RefCount = 0;
    r->Object = nullptr;
    r->Root = nullptr;
    r->Referrer = nullptr;
    r->NamePointer = nullptr;
    r->ObjectName.SetLength(0, 0);
    r->ClassName.SetLength(0, 0);
    return r;
}

void cClassPointersGarbage::Release(cOneClassPointer *Record) {
    Record->Object = nullptr;
    Record->NamePointer = nullptr;
    Record->Root = nullptr;
    // The record is still seen by searches of its bucket. With no object and an empty name,
    // neither AddRef nor TryToLinkClass can match it.
    Record->ObjectName.SetLength(0, 0);
    m_Free[Record->ID >> IndexBits].Add(Record);
}

unsigned int cClassPointersGarbage::AddClass(cClass *Object) {
    if (Object == nullptr) {
        return NoID;
    }
    char **Name = Object->GetObjectNamePointer();
    if (Name == nullptr) {
        Object->SetObjectGlobalID(NoID);
        return NoID;
    }
    // A fresh record is taken without looking for one that already holds Object or waits for its
    // name; the latter is left to TryToLinkClass.
    cOneClassPointer *r = Take(GetBranch(ClassNameOf(Object)));
    if (r == nullptr) {
        Object->SetObjectGlobalID(NoID);
        return NoID;
    }
    r->NamePointer = Name;
    r->Object = Object;
    r->Root = Object->GetRoot();
    Object->SetObjectGlobalID(r->ID);
    return r->ID;
}

void cClassPointersGarbage::DeleteClass(cClass *Object) {
    if (Object == nullptr || Object->GetObjectNamePointer() == nullptr) {
        return;
    }
    cOneClassPointer *r = GetRecord(Object->GetObjectGlobalID());
    // The ID alone is not enough: the record must hold this very object, or a stale ID would
    // detach another one.
    if (r == nullptr || r->Object != Object) {
        return;
    }
    r->Object = nullptr;
    r->NamePointer = nullptr;
    // With references left the record stays, so their IDs remain valid. One made by AddRef still
    // has its names and waits again for an object called that.
    if (r->RefCount == 0) {
        Release(r);
    }
}

unsigned int cClassPointersGarbage::AddRef(const char *ClassName, const char *ObjectName, cClass *Referrer) {
    const char *C = ClassName != nullptr ? ClassName : "";
    const char *N = ObjectName != nullptr ? ObjectName : "";
    cClass *Root = Referrer != nullptr ? Referrer->GetRoot() : nullptr;
    const int b = GetBranch(C);
    cList<cOneClassPointer *> &Bucket = m_Buckets[b];

    cOneClassPointer *Elsewhere = nullptr;
    for (cOneClassPointer *r : Bucket) {
        if (r->Object == nullptr || cStr::Compare(ClassNameOf(r->Object), C) != 0 ||
            cStr::Compare(NameAt(r->NamePointer), N) != 0) {
            continue;
        }
        if (r->Object->CheckIfObjectIsGlobal() || r->Root == Root) {
            r->RefCount++;
            return r->ID;
        }
        // The search goes on for a better match, so with several objects in other trees the last
        // one in the bucket is used.
        Elsewhere = r;
    }
    if (Elsewhere != nullptr) {
        Elsewhere->RefCount++;
        return Elsewhere->ID;
    }
    // References with an empty class or object name are not shared; each gets a record of its own,
    // which TryToLinkClass never matches.
    if (C[0] != 0 && N[0] != 0) {
        for (cOneClassPointer *r : Bucket) {
            if (r->Object == nullptr && r->NamePointer == nullptr && r->ObjectName == N && r->ClassName == C) {
                r->RefCount++;
                return r->ID;
            }
        }
    }
    cOneClassPointer *r = Take(b);
    if (r == nullptr) {
        return NoID;
    }
    r->Referrer = Referrer;
    r->ObjectName = N;
    r->ClassName = C;
    r->Root = Root;
    r->RefCount = 1;
    return r->ID;
}

void cClassPointersGarbage::AddRef(unsigned int ID) {
    if (cOneClassPointer *r = GetRecord(ID)) {
        r->RefCount++;
    }
}

void cClassPointersGarbage::DelRef(unsigned int ID) {
    cOneClassPointer *r = GetRecord(ID);
    // A record with no references left is already free or held only by its object.
    if (r == nullptr || r->RefCount <= 0) {
        return;
    }
    r->RefCount--;
    if (r->RefCount == 0 && r->Object == nullptr) {
        Release(r);
    }
}

int cClassPointersGarbage::TryToLinkClass(cClass *Object) {
    if (Object == nullptr) {
        return -1;
    }
    char **Name = Object->GetObjectNamePointer();
    const char *N = NameAt(Name);
    if (Name == nullptr || N[0] == 0) {
        return -1;
    }
    const char *C = ClassNameOf(Object);
    for (cOneClassPointer *r : m_Buckets[GetBranch(C)]) {
        if (r->Object != nullptr || r->ClassName.IsEmpty() || r->ObjectName.IsEmpty() || !(r->ClassName == C) ||
            !(r->ObjectName == N)) {
            continue;
        }
        // This must come before SetObjectGlobalID below, since DeleteClass finds the old record
        // through the ID the object still carries. The waiting record keeps its RefCount, so IDs
        // already handed out now lead to the object.
        DeleteClass(Object); // its own record from AddClass
        r->Object = Object;
        r->NamePointer = Name;
        r->Referrer = nullptr;
        Object->SetObjectGlobalID(r->ID);
        break;
    }
    return -1;
}

int cClassPointersGarbage::FindClass(cClass *Object) {
    if (Object == nullptr) {
        return -1;
    }
    const cList<cOneClassPointer *> &Bucket = m_Buckets[GetBranch(ClassNameOf(Object))];
    for (int i = 0; i < Bucket.Count(); i++) {
        // The position found equals the low 24 bits of that record's ID.
        if (Bucket[i]->Object == Object) {
            return i;
        }
    }
    return -1;
}

} // namespace comms
