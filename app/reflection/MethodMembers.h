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

#include <cstdio>
#include <cstring>

// One per method member; holds the member function to call. Has no value: saves nothing and
// loads nothing.
template <class T> class _method : public BaseClass {
public:
    using Function = void (T::*)();
    _method() = default;
    explicit _method(Function f) : function(f) {}

    const char *GetClassName() override { return "_method"; }
    BaseClass *new_element() override { return new _method; }
    OneClassStorage *GetClassStorage() override {
        static OneClassStorage *Storage = GetCGARB().GetClass("_method");
        return Storage;
    }
    bool CheckDirectCasting() override { return false; }
    bool CheckIfFunction() override { return true; }
    bool Save(xmlQuote &, void *, void *) override { return true; }
    bool Load(xmlQuote &, void *, ErrorPager *, void *) override { return true; }
    // Object is the T whose function is called.
    void call(void *Object, void *) override {
        if (Object != nullptr && function != nullptr) {
            (static_cast<T *>(static_cast<BaseClass *>(Object))->*function)();
        }
    }

    Function function = nullptr;
};

template <class T> _method<T> *_get_method(T *, void (T::*f)()) { return new _method<T>(f); }

// Holds at most one object of class T or a class derived from it; owns it.
template <class T> class ClassPtr : public BaseClass {
public:
    ClassPtr() = default;
    ~ClassPtr() override { delete object; }
    ClassPtr(const ClassPtr &) = delete;
    ClassPtr &operator=(const ClassPtr &) = delete;

    const char *GetClassName() override {
        static const char *Name = [] {
            static char Buf[256];
            T *Temp = new T;
            std::snprintf(Buf, sizeof Buf, "ClassPtr.%s", Temp->GetClassName());
            delete Temp;
            return Buf;
        }();
        return Name;
    }
    BaseClass *new_element() override { return new ClassPtr; }
    OneClassStorage *GetClassStorage() override {
        static OneClassStorage *Storage = GetCGARB().GetClass(GetClassName());
        return Storage;
    }

    bool CheckDirectCasting() override { return true; }
    bool ForceProperty() override { return true; }
    int GetExpansionRules() override { return 14; }
    const char *GetExpansionBaseClass() override {
        static T *Base = new T; // kept for the process, like a prototype
        return object == nullptr ? Base->GetClassName() : nullptr;
    }
    int GetAmountOfElements() override { return object != nullptr ? 1 : 0; }
    const char *GetElementID(int) override { return object != nullptr ? object->GetClassName() : "NULL"; }
    BaseClass *GetElementClass(int) override { return object; }
    void *GetElementPtr(int, void *Data) override { return Of(Data)->object; }
    // Replaces the held object of Data by a new one of the named class; 0, or -1 when the class
    // is unknown or not a T (the old object is gone either way).
    int ExpandWith(const char *ClassName, void *Data) override {
        ClassPtr *p = Of(Data);
        delete p->object;
        p->object = nullptr;
        OneClassStorage *s = GetCGARB().FindClass(ClassName);
        BaseClass *b = s != nullptr && s->OneMemb != nullptr ? s->OneMemb->new_element() : nullptr;
        T *e = dynamic_cast<T *>(b);
        if (e == nullptr) {
            delete b;
            return -1;
        }
        p->object = e;
        e->SetParent(p);
        return 0;
    }
    bool DelElement(int) override {
        delete object;
        object = nullptr;
        return true;
    }
    void reset_class(void *Data) override {
        ClassPtr *p = Of(Data);
        delete p->object;
        p->object = nullptr;
    }
    bool MoveElement(int, char) override { return false; }
    bool FullCopy(void *SrcData, void *, BaseClass *, void *DestData, void *, CopyContext *Context) override {
        ClassPtr *Src = Of(SrcData);
        ClassPtr *Dst = Of(DestData);
        if (Src == Dst || Src->object == nullptr) {
            return true;
        }
        BaseClass *b = Src->object->new_element();
        T *e = dynamic_cast<T *>(b);
        if (e == nullptr) {
            delete b;
            return false;
        }
        delete Dst->object;
        Dst->object = e;
        e->SetParent(Dst);
        return Src->object->FullCopy(Src->object, nullptr, e, e, nullptr, Context);
    }
    // 0 when empty; else 1, the class name (string coding) and the object's own form.
    void SaveBin(void *Data, void *, BinStream *Out, Enumerator *Strings, Enumerator *Skip) override {
        ClassPtr *p = Of(Data);
        if (p->object == nullptr) {
            Out->WriteBYTE(0);
            return;
        }
        Out->WriteBYTE(1);
        const char *Name = p->object->GetClassName();
        _str::WriteBinString(Name, int(std::strlen(Name)), Out, Strings);
        p->object->SaveBin(p->object, nullptr, Out, Strings, Skip);
    }
    // False when the stream ends early or names a class that cannot be made (left empty).
    bool LoadBin(void *Data, void *, BinStream *In, Enumerator *Strings) override {
        ClassPtr *p = Of(Data);
        unsigned char Flag;
        if (In->Read(&Flag, 1) != 1) {
            return false;
        }
        if (Flag == 0) {
            return true;
        }
        DString Name;
        if (!_str::ReadBinString(Name, In, Strings) || ExpandWith(Name.cpchar(), p) < 0) {
            return false;
        }
        return p->object->LoadBin(p->object, nullptr, In, Strings);
    }

    T *object = nullptr;

private:
    ClassPtr *Of(void *Data) { return Data != nullptr ? static_cast<ClassPtr *>(static_cast<BaseClass *>(Data)) : this; }
};
