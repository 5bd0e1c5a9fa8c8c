// ClassArray<T>: a reflected, owning array of objects of class T (a BaseClass subclass) and of
// classes derived from it. Elements know the array as their parent; the array deletes them.
// Named "ClassArray.<T's class name>". Not synchronised.
#pragma once

#include "app/core/BinStream.h"
#include "app/core/DynArray.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cCoreHooks.h"

#include <cstdio>
#include <cstring>

template <class T> class ClassArray : public BaseClass, public DynArray<T *> {
    using Items = DynArray<T *>;

public:
    ClassArray() = default;
    ~ClassArray() override { DeleteAll(); }
    ClassArray(const ClassArray &) = delete;
    ClassArray &operator=(const ClassArray &) = delete;

    const char *GetClassName() override {
        static char Buf[256];
        static const char *Name = WrappedClassName<T>(Buf, sizeof Buf, "ClassArray");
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
        static OneClassStorage *Storage = nullptr;
        return CachedClassStorage(Storage, GetClassName());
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
        ClassArray *a = At(Data);
        if (a == nullptr) {
            return AsObject(Data)->GetElementPtr(Index, Data);
        }
        return Index >= 0 && Index < a->Count() ? static_cast<BaseClass *>((*a)[Index]) : nullptr;
    }

    // Appends an element (owned from now on, null too) and makes the array its parent; its
    // index, or -1 when memory ran out (the element is then not taken).
    int Add(T *Element) {
        CheckDynPtr(Element);
        const int i = Items::Add(Element);
        if (i >= 0 && Element != nullptr) {
            Element->SetParent(this);
        }
        return i;
    }
    // Inserts an element at Index (0 to the count); false when the index is outside that or
    // memory ran out, and the element is then not taken.
    bool Insert(int Index, T *Element) {
        CheckDynPtr(Element);
        const bool Done = Items::Insert(Index, Element);
        if (Done && Element != nullptr) {
            Element->SetParent(this);
        }
        return Done;
    }

    // Appends a new object of the named class to the array Data (this when null). -1 when
    // the class is unknown, has no prototype or is not a T (logged: a file may name any
    // class). Names read from files never create registry records.
    int ExpandWith(const char *ClassName, void *Data) override {
        ClassArray *a = At(Data);
        if (a == nullptr) {
            return AsObject(Data)->ExpandWith(ClassName, Data);
        }
        OneClassStorage *s = GetCGARB().FindClass(ClassName);
        if (s == nullptr || s->OneMemb == nullptr) {
            return -1;
        }
        BaseClass *b = s->OneMemb->new_element();
        T *e = dynamic_cast<T *>(b);
        if (e == nullptr) {
            if (b != nullptr) {
                comms::CoreError("Class \"%s\" cannot be an element of \"%s\"", ClassName, GetClassName());
            }
            delete b;
            return -1;
        }
        const int i = a->Add(e);
        if (i < 0) {
            delete e;
            return -1;
        }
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
        return Items::Move(Index, Index + static_cast<signed char>(Step));
    }
    void reset_class(void *Data) override {
        ClassArray *a = At(Data);
        if (a == nullptr) {
            AsObject(Data)->reset_class(Data);
            return;
        }
        a->DeleteAll();
    }
    // Appends deep copies of the source's elements (null slots skipped) to the destination,
    // which must be an array of the same element class: arrays over classes without a name of
    // their own share one class name, and copying between them is refused (false, logged).
    bool FullCopy(void *SrcData, void *SrcExtra, BaseClass *, void *DestData, void *, CopyContext *Context) override {
        if (SrcData == nullptr || DestData == nullptr) {
            return false;
        }
        if (SrcData == DestData) {
            return true;
        }
        ClassArray *Src = At(SrcData);
        ClassArray *Dst = At(DestData);
        if (Src == nullptr || Dst == nullptr) {
            comms::CoreError("\"%s\" cannot be copied into an array of another element class", GetClassName());
            return false;
        }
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
            e->FullCopy(e, SrcExtra, n, n, SrcExtra, Context);
        }
        return true;
    }

    // A 4-byte count, then per element its class name (string coding) and its own form.
    // Null slots are left out of the form and of the count.
    void SaveBin(void *Data, void *Extra, BinStream *Out, Enumerator *Strings, Enumerator *Skip) override {
        ClassArray *a = At(Data);
        if (a == nullptr) {
            AsObject(Data)->SaveBin(Data, Extra, Out, Strings, Skip);
            return;
        }
        unsigned int n = 0;
        for (int i = 0; i < a->Count(); i++) {
            n += (*a)[i] != nullptr ? 1 : 0;
        }
        Out->WriteDWORD(n);
        for (int i = 0; i < a->Count(); i++) {
            T *e = (*a)[i];
            if (e != nullptr) {
                const char *Name = e->GetClassName();
                _str::WriteBinString(Name, int(std::strlen(Name)), Out, Strings);
                e->SaveBin(e, Extra, Out, Strings, Skip);
            }
        }
    }
    // Appends the stored elements. An element of an unknown or foreign class cannot be
    // skipped (the form holds no length): the load stops there with a log line and answers
    // false.
    bool LoadBin(void *Data, void *Extra, BinStream *In, Enumerator *Strings) override {
        ClassArray *a = At(Data);
        if (a == nullptr) {
            return AsObject(Data)->LoadBin(Data, Extra, In, Strings);
        }
        unsigned char Bytes[4];
        if (In->Read(Bytes, 4) != 4) {
            return false;
        }
        const uint32_t n = uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 |
                           uint32_t(Bytes[3]) << 24;
        const int64_t Left = In->BytesLeft();
        if (Left >= 0 && int64_t(n) * 2 > Left) { // each element takes at least two bytes
            comms::CoreError("Array \"%s\" claims %u elements in %lld bytes", GetClassName(), n, (long long)Left);
            return false;
        }
        DString Name;
        for (uint32_t i = 0; i < n; i++) {
            if (!_str::ReadBinString(Name, In, Strings)) {
                return false;
            }
            const int k = a->ExpandWith(Name.cpchar(), a);
            if (k < 0) {
                comms::CoreError("Array \"%s\": cannot load element class \"%s\"; the rest is not loaded",
                                 GetClassName(), Name.cpchar());
                return false;
            }
            T *e = (*a)[k];
            if (!e->LoadBin(e, Extra, In, Strings)) {
                return false;
            }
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

private:
    static BaseClass *AsObject(void *Data) { return static_cast<BaseClass *>(Data); }
    // The array at Data (this for null); null when Data is another array instance of the same
    // class name, which then does the work itself with its own element class.
    ClassArray *At(void *Data) { return Data == nullptr ? this : dynamic_cast<ClassArray *>(AsObject(Data)); }
};
