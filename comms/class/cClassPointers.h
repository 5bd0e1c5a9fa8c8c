// comms::CPGARB: the table of named engine objects and of references to them by class and
// object name. A reference written by name gets an ID at once; when the object of that name
// is loaded later, TryToLinkClass gives it to the waiting record.
//
// - A name's bucket is the low 8 bits of the sum of byte * (position + 1); a record's ID is
//   bucket * 16,777,216 + its index in the bucket, kept unsigned; NoID (0xFFFFFFFF) means
//   none. Records stay in their bucket, so IDs stay valid; freed records go on their
//   bucket's free list and the next record of that bucket reuses the last one freed.
// - IDs from outside are checked: an ID that names no record is ignored.
// - An object is named when GetObjectNamePointer is not null; its name is the text there.
// - Not synchronised: main thread only.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

namespace comms {

class cClass;

class cOneClassPointer {
public:
    unsigned int ID = 0xFFFFFFFF;
    int RefCount = 0;
    cClass *Object = nullptr;   // the named object; null while unresolved
    cClass *Root = nullptr;     // root of the object's tree, or of the referrer's
    cClass *Referrer = nullptr; // who asked for an unresolved reference
    char **NamePointer = nullptr;
    cStr ObjectName; // what an unresolved reference waits for
    cStr ClassName;
};

class cClassPointersGarbage {
public:
    static constexpr int Buckets = 256;
    static constexpr unsigned int NoID = 0xFFFFFFFF;

    constexpr cClassPointersGarbage() = default;
    cClassPointersGarbage(const cClassPointersGarbage &) = delete;
    cClassPointersGarbage &operator=(const cClassPointersGarbage &) = delete;
    // Deletes every record.
    ~cClassPointersGarbage();

    // The bucket of a class name (0 for null).
    static int GetBranch(const char *ClassName);
    // The bucket's list of records.
    cList<cOneClassPointer *> *GetCPointer(const char *ClassName);

    // Enters a named object; its new global ID. An object without a name gets NoID.
    unsigned int AddClass(cClass *Object);
    // Releases the object's record (only the record that holds this object).
    void DeleteClass(cClass *Object);
    // The ID of a reference to the object named ObjectName of class ClassName as seen from
    // Referrer, counted once more: an object in the referrer's tree or a global one first,
    // else one in another tree, else a waiting record for that name, else a new one.
    // NoID when the bucket is full.
    unsigned int AddRef(const char *ClassName, const char *ObjectName, cClass *Referrer);
    // One more / one less reference; nothing for NoID or an unknown ID. The last reference
    // to a record without an object frees it.
    void AddRef(unsigned int ID);
    void DelRef(unsigned int ID);
    // Gives a just-loaded named object to the first record waiting for its class and name;
    // always -1.
    int TryToLinkClass(cClass *Object);
    // Index inside its bucket of the record holding Object, or -1.
    int FindClass(cClass *Object);
    // The record of an ID, or null.
    cOneClassPointer *GetRecord(unsigned int ID);

private:
    // A record of bucket b: the last one freed, else a new one; null when the bucket is full
    // or memory ran out. Its fields other than ID are reset.
    cOneClassPointer *Take(int b);
    // Empties a record without object or references and puts it on its free list.
    void Release(cOneClassPointer *Record);

    cList<cOneClassPointer *> m_Buckets[Buckets];
    cList<cOneClassPointer *> m_Free[Buckets];
};

extern cClassPointersGarbage CPGARB;

} // namespace comms
