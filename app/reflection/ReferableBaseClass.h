// References by name: objects with a name (ReferableBaseClass) are registered in CPGARB, and a
// _str_ref member names one by class and object name and resolves it on demand.
//
// A reference id is the branch of the class name times 2^24 plus the record's position in its
// branch; -1 is no reference. Records are reused through per-branch free lists once their
// count falls to 0 without an object. Used from one thread at a time; nothing is locked.
#pragma once

#include "app/reflection/MemberTypes.h"

class ReferableBaseClass : public BaseClass {
public:
    ReferableBaseClass() = default;
    ~ReferableBaseClass() override;
    ReferableBaseClass(const ReferableBaseClass &) = delete;
    ReferableBaseClass &operator=(const ReferableBaseClass &) = delete;

    PELM_CLASS_BASICS(ReferableBaseClass)
    bool CheckDirectCasting() override { return true; }
    _str *GetObjectNamePointer() override { return &name; }
    // Registers the object on first use; -1 when it has no name object.
    int GetObjectGlobalID() override;
    void SetObjectGlobalID(unsigned int ID) override { global_id = ID; }
    BaseClass *GetParent() override { return parent; }
    void SetParent(BaseClass *Parent) override { parent = Parent; }
    // The member-wise copy; the copy is then renamed "<name>_copy#<n>" and linked.
    bool FullCopy(void *SrcData, void *SrcExtra, BaseClass *Dest, void *DestData, void *DestExtra,
                  CopyContext *Context) override;

    _str name;
    unsigned int global_id = 0xFFFFFFFFu;
};

struct OneClassPointer {
    unsigned int id = 0xFFFFFFFFu;
    int ref_count = 0;
    BaseClass *object = nullptr;
    BaseClass *root = nullptr;
    BaseClass *requester = nullptr;
    _str *name_object = nullptr;
    DString object_name;
    DString class_name;
};

class ClassPointersGarbage {
public:
    ClassPointersGarbage() = default;
    ~ClassPointersGarbage();
    ClassPointersGarbage(const ClassPointersGarbage &) = delete;
    ClassPointersGarbage &operator=(const ClassPointersGarbage &) = delete;

    // Registers a named object; its id, -1 when it has no name object.
    int AddClass(BaseClass *Object);
    // The id of the object ClassName/ObjectName as seen from Requester, creating an
    // unresolved record when none exists. -1 for null names.
    int AddRef(const char *ClassName, const char *ObjectName, BaseClass *Requester);
    void AddRef(unsigned int ID);
    void DelRef(unsigned int ID);
    void DeleteClass(BaseClass *Object);
    // Links unresolved records to a newly loaded or copied named object; always -1.
    int TryToLinkClass(BaseClass *Object);
    int FindClass(BaseClass *Object);
    static int GetBranch(const char *ClassName);
    DynArray<OneClassPointer *> *GetCPointer(const char *ClassName);
    // The record of an id; null for -1 or an unknown id.
    OneClassPointer *Record(unsigned int ID);

    DynArray<OneClassPointer *> branches[256];
    DynArray<int> free_lists[256];

private:
    OneClassPointer *NewRecord(int Branch);
};

ClassPointersGarbage &GetCPGARB();
extern ClassPointersGarbage &CPGARB;

// Collects the global ids of named objects in Object's tree.
void ScanForRC(BaseClass *Object, CopyContext *Context);

// A member naming another object; its text is the name ("NULL" or empty for none).
class _str_ref : public _str {
public:
    _str_ref() = default;
    ~_str_ref() override { ClearRef(); }
    _str_ref(const _str_ref &) = delete;
    PELM_CLASS_BASICS(_str_ref)

    virtual bool ClearRef();
    virtual _str_ref &operator=(const _str_ref &Other);
    virtual void SetRef(const char *Name, unsigned int ID);
    virtual void Set(ReferableBaseClass *Object);

    // The named object, null when it cannot be resolved.
    BaseClass *Get();
    void SetEnumName(const char *Name) override;
    bool OnChangeMember(BaseClass *, void *, void *, const char *) override {
        ref_id = -1;
        return false;
    }
    bool Load(xmlQuote &Node, void *Data, ErrorPager *Errors, void *Extra = nullptr) override;

    _str list_name;
    int ref_id = -1;
};
