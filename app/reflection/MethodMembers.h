// Method members (a button calling a member function of the object) and pointer members (one
// owned object whose class the user picks among the registered children of T).
//
// Separators need no type of their own: a class registers GDLM (Delimiter) with
// BaseClass::NoSaveMode and BaseClass::StaticMode set, so they take no storage and never
// reach a file.
#pragma once

#include "app/core/BinStream.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"
#include "app/reflection/xmlQuote.h"
#include "comms/core/cCoreHooks.h"

#include <cstdio>
#include <cstring>

// One per method member; holds the member function to call. Has no value: saves nothing and
// loads nothing.
template <class T> class _method : public BaseClass {
public:
    using Function = void (T::*)();
    _method() = default;
    explicit _method(Function f) : Method(f) {}

    const char *GetClassName() override { return "_method"; }
    BaseClass *new_element() override {
        _method *e = new _method;
        if (e != nullptr) {
            e->GetObjectGlobalID();
        }
        return e;
    }
    OneClassStorage *GetClassStorage() override {
        static OneClassStorage *Storage = nullptr;
        TestClassStorage(&Storage);
        if (Storage == nullptr) {
            Storage = GetCGARB().GetClass("_method");
        }
        return Storage;
    }
    bool CheckDirectCasting() override { return false; }
    bool CheckIfFunction() override { return true; }
    bool Save(xmlQuote &, void *, void *) override { return true; }
    bool Load(xmlQuote &, void *, ErrorPager *, void *) override { return true; }
    // Object is the T whose function is called; nothing happens for null.
    void call(void *Object, void *) override {
        if (Object != nullptr && Method != nullptr) {
            (static_cast<T *>(static_cast<BaseClass *>(Object))->*Method)();
        }
    }

    Function Method = nullptr;
};

// A method member for f (the T pointer only names the class); the caller owns it.
template <class T> BaseClass *_get_method(T *, void (T::*f)()) { return new _method<T>(f); }

// Holds at most one object of class T or a class derived from it; owns it.
template <class T> class ClassPtr : public BaseClass {
public:
    ClassPtr() = default;
    ~ClassPtr() override { delete Pointee; }
    ClassPtr(const ClassPtr &) = delete;
    ClassPtr &operator=(const ClassPtr &) = delete;

    const char *GetClassName() override {
        static char Buf[256];
        static const char *Name = WrappedClassName<T>(Buf, sizeof Buf, "ClassPtr");
        return Name;
    }
    BaseClass *new_element() override {
        ClassPtr *e = new ClassPtr;
        if (e != nullptr) {
            e->GetObjectGlobalID();
        }
        return e;
    }
    OneClassStorage *GetClassStorage() override {
        static OneClassStorage *Storage = nullptr;
        return CachedClassStorage(Storage, GetClassName());
    }

    bool CheckDirectCasting() override { return true; }
    bool ForceProperty() override { return true; }
    int GetExpansionRules() override { return 14; }
    const char *GetExpansionBaseClass() override {
        static T *Base = new T; // kept for the process, like a prototype
        return Pointee == nullptr ? Base->GetClassName() : nullptr;
    }
    int GetAmountOfElements() override { return Pointee != nullptr ? 1 : 0; }
    const char *GetElementID(int) override { return Pointee != nullptr ? Pointee->GetClassName() : "NULL"; }
    BaseClass *GetElementClass(int) override { return Pointee; }
    void *GetElementPtr(int Index, void *Data) override {
        ClassPtr *p = At(Data);
        return p != nullptr ? p->Pointee : AsObject(Data)->GetElementPtr(Index, Data);
    }
    // Replaces the held object of Data by a new one of the named class; 0, or -1 when the class
    // is unknown or not a T (logged; the old object is gone either way).
    int ExpandWith(const char *ClassName, void *Data) override {
        ClassPtr *p = At(Data);
        if (p == nullptr) {
            return AsObject(Data)->ExpandWith(ClassName, Data);
        }
        p->Reset();
        OneClassStorage *s = GetCGARB().FindClass(ClassName);
        BaseClass *b = s != nullptr && s->OneMemb != nullptr ? s->OneMemb->new_element() : nullptr;
        T *e = dynamic_cast<T *>(b);
        if (e == nullptr) {
            if (b != nullptr) {
                comms::CoreError("Class \"%s\" cannot be held by \"%s\"", ClassName, GetClassName());
            }
            delete b;
            return -1;
        }
        p->Pointee = e;
        e->SetParent(p);
        return 0;
    }
    bool DelElement(int) override {
        Reset();
        return true;
    }
    void reset_class(void *Data) override {
        ClassPtr *p = At(Data);
        if (p == nullptr) {
            AsObject(Data)->reset_class(Data);
            return;
        }
        p->Reset();
    }
    bool MoveElement(int, char) override { return false; }
    // Replaces the destination's object by a deep copy of the source's; an empty source leaves
    // the destination as it is. The destination must hold the same class T (false, logged).
    bool FullCopy(void *SrcData, void *SrcExtra, BaseClass *, void *DestData, void *, CopyContext *Context) override {
        if (SrcData == nullptr || DestData == nullptr) {
            return false;
        }
        ClassPtr *Src = At(SrcData);
        ClassPtr *Dst = At(DestData);
        if (Src == nullptr || Dst == nullptr) {
            comms::CoreError("\"%s\" cannot be copied into a pointer of another class", GetClassName());
            return false;
        }
        if (Src == Dst || Src->Pointee == nullptr) {
            return true;
        }
        BaseClass *b = Src->Pointee->new_element();
        T *e = dynamic_cast<T *>(b);
        if (e == nullptr) {
            delete b;
            return false;
        }
        Dst->Reset();
        Dst->Pointee = e;
        e->SetParent(Dst);
        return Src->Pointee->FullCopy(Src->Pointee, SrcExtra, e, e, SrcExtra, Context);
    }
    // 0 when empty; else 1, the class name (string coding) and the object's own form.
    void SaveBin(void *Data, void *Extra, BinStream *Out, Enumerator *Strings, Enumerator *Skip) override {
        ClassPtr *p = At(Data);
        if (p == nullptr) {
            AsObject(Data)->SaveBin(Data, Extra, Out, Strings, Skip);
            return;
        }
        if (p->Pointee == nullptr) {
            Out->WriteBYTE(0);
            return;
        }
        Out->WriteBYTE(1);
        const char *Name = p->Pointee->GetClassName();
        _str::WriteBinString(Name, int(std::strlen(Name)), Out, Strings);
        p->Pointee->SaveBin(p->Pointee, Extra, Out, Strings, Skip);
    }
    // The held object is replaced by the stored one (or dropped when none is stored). False
    // when the stream ends early or names a class that cannot be made here (left empty).
    bool LoadBin(void *Data, void *Extra, BinStream *In, Enumerator *Strings) override {
        ClassPtr *p = At(Data);
        if (p == nullptr) {
            return AsObject(Data)->LoadBin(Data, Extra, In, Strings);
        }
        unsigned char Flag;
        if (In->Read(&Flag, 1) != 1) {
            return false;
        }
        p->Reset();
        if (Flag == 0) {
            return true;
        }
        DString Name;
        if (!_str::ReadBinString(Name, In, Strings)) {
            return false;
        }
        if (p->ExpandWith(Name.cpchar(), p) < 0) {
            comms::CoreError("\"%s\": cannot load class \"%s\"", GetClassName(), Name.cpchar());
            return false;
        }
        return p->Pointee->LoadBin(p->Pointee, Extra, In, Strings);
    }

    T *Pointee = nullptr;

private:
    void Reset() {
        delete Pointee;
        Pointee = nullptr;
    }
    static BaseClass *AsObject(void *Data) { return static_cast<BaseClass *>(Data); }
    // The pointer at Data (this for null); null when Data is another pointer instance of the
    // same class name, which then does the work itself with its own class.
    ClassPtr *At(void *Data) { return Data == nullptr ? this : dynamic_cast<ClassPtr *>(AsObject(Data)); }
};
