// ClassArray<T>: a reflected, owning array of objects of class T (a BaseClass subclass) and of
// classes derived from it. Elements know the array as their parent; the array deletes them.
// Named "ClassArray.<T's class name>". Not synchronised.
#pragma once

#include "app/core/DynArray.h"
#include "app/reflection/BaseClass.h"

#include <cstdio>

template <class T> class ClassArray : public BaseClass, public DynArray<T *> {
    using Items = DynArray<T *>;

public:
    ClassArray() = default;
    ~ClassArray() override { DeleteAll(); }

    const char *GetClassName() override {
        static const char *Name = [] {
            static char Buf[256];
            T *Temp = new T;
            std::snprintf(Buf, sizeof Buf, "ClassArray.%s", Temp->GetClassName());
            delete Temp;
            return Buf;
        }();
        return Name;
    }
    BaseClass *new_element() override {
        ClassArray *e = new ClassArray;
        if (e != nullptr) {
            e->GetObjectGlobalID();
        }
        return e;
    }
    OneClassStorage *GetClassStorage() override {
        static OneClassStorage *Storage = GetCGARB().GetClass(GetClassName());
        return Storage;
    }

    bool CheckDirectCasting() override { return true; }
    int GetExpansionRules() override { return 2; }
    const char *GetExpansionBaseClass() override {
        static T *Base = new T; // kept for the process, like a prototype
        return Base->GetClassName();
    }

    int GetAmountOfElements() override { return Items::Count(); }
    const char *GetElementID(int Index) override {
        if (Index < 0 || Index >= Items::Count()) {
            return nullptr;
        }
        T *e = (*this)[Index];
        return e != nullptr ? e->GetClassName() : "NULL";
    }
    BaseClass *GetElementClass(int Index) override {
        return Index >= 0 && Index < Items::Count() ? (*this)[Index] : nullptr;
    }
    void *GetElementPtr(int Index, void *Data) override {
        ClassArray *a = Data != nullptr ? static_cast<ClassArray *>(static_cast<BaseClass *>(Data)) : this;
        return Index >= 0 && Index < a->Count() ? static_cast<BaseClass *>((*a)[Index]) : nullptr;
    }

    // Appends an element (owned from now on) and makes the array its parent; its index, or
    // -1 when memory ran out (the element is then not taken).
    int Add(T *Element) {
        const int i = Items::Add(Element);
        if (i >= 0 && Element != nullptr) {
            Element->SetParent(this);
        }
        return i;
    }

    // Appends a new object of the named class to the array Data (this when null). -1 when
    // the class has no prototype or is not a T.
    int ExpandWith(const char *ClassName, void *Data) override {
        OneClassStorage *s = GetCGARB().GetClass(ClassName);
        if (s == nullptr || s->OneMemb == nullptr) {
            return -1;
        }
        BaseClass *b = s->OneMemb->new_element();
        T *e = dynamic_cast<T *>(b);
        if (e == nullptr) {
            delete b;
            return -1;
        }
        ClassArray *a = Data != nullptr ? static_cast<ClassArray *>(static_cast<BaseClass *>(Data)) : this;
        const int i = a->Add(e);
        if (i < 0) {
            delete e;
            return -1;
        }
        e->SetParent(this);
        return i;
    }

    bool DelElement(int Index) override {
        if (Index < 0 || Index >= Items::Count()) {
            return false;
        }
        delete (*this)[Index];
        Items::Del(Index, 1);
        return true;
    }
    bool MoveElement(int Index, char Step) override {
        if (Step == 0) {
            return true;
        }
        return Items::Move(Index, Index + Step);
    }
    void reset_class(void *Data) override {
        if (Data != nullptr) {
            static_cast<ClassArray *>(static_cast<BaseClass *>(Data))->DeleteAll();
        }
    }
    bool FullCopy(void *SrcData, void *, BaseClass *, void *DestData, void *, CopyContext *Context) override {
        if (SrcData == nullptr || DestData == nullptr || SrcData == DestData) {
            return false;
        }
        ClassArray *Src = static_cast<ClassArray *>(static_cast<BaseClass *>(SrcData));
        ClassArray *Dst = static_cast<ClassArray *>(static_cast<BaseClass *>(DestData));
        for (int i = 0; i < Src->Count(); i++) {
            T *e = (*Src)[i];
            if (e == nullptr) {
                continue;
            }
            BaseClass *b = e->new_element();
            T *n = dynamic_cast<T *>(b);
            if (n == nullptr || Dst->Add(n) < 0) {
                delete b;
                continue;
            }
            e->FullCopy(e, nullptr, n, n, nullptr, Context);
        }
        return true;
    }

    // Deletes every element and frees the slots.
    void DeleteAll() {
        for (int i = 0; i < Items::Count(); i++) {
            delete (*this)[i];
        }
        Items::Free();
    }
};
