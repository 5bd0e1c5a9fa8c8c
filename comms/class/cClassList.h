// comms::cClassList<T>: a reflected list that owns engine objects of class T (a cClass) and
// of classes derived from it. Its elements are its members: element i is the i-th object,
// named by its class name ("NULL" for an empty slot). The class is named "cClassList."
// followed by T's class name.
//
// - Owns its elements: removing, clearing (CallCtor) and destroying delete them; copying
//   makes new ones. Each element knows the list as its parent.
// - ExpandWith, through which a file adds elements by class name, takes only classes that
//   are a T; any other class is refused with a log line.
// - Indices from outside (RemoveAt, MoveElement) are checked; a range outside the list
//   changes nothing.
// - Not synchronised: main thread only.
#pragma once

#include "comms/class/cClass.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"

namespace comms {

// While set, CallCtor of a list keeps its elements and resets each to its defaults in place
// instead of deleting them.
extern unsigned char cClassList_CtorNoClear;
// The same for object pointers.
extern unsigned char cClassPtr_CtorNoClear;

template <class T> class cClassList : public cClass {
public:
    // An empty list; CallCtor is not run.
    cClassList() = default;
    ~cClassList() override {
        DeleteAll();
        m_Elements.Free();
    }

    const char *GetClassName() override {
        static cStr Name;
        if (Name.IsEmpty()) {
            T Element;
            Name = "cClassList.";
            Name.Append(Element.GetClassName());
        }
        return Name.ToCharPtr();
    }
    bool CheckDirectCasting() override { return true; }
    // Classes derived from T may be added; T itself is not offered.
    int GetExpansionRules() override { return 2; }
    const char *GetExpansionBaseClass() override {
        static T *Base = new (std::nothrow) T; // kept for the process, like a prototype
        return Base != nullptr ? Base->GetClassName() : nullptr;
    }

    int GetAmountOfElements() override { return m_Elements.Count(); }
    const char *GetElementID(int Index) override {
        if (!InRange(Index)) {
            return nullptr;
        }
        T *e = m_Elements[Index];
        return e != nullptr ? e->GetClassName() : "NULL";
    }
    cClass *GetElementClass(int Index) override { return InRange(Index) ? m_Elements[Index] : nullptr; }
    // Object is the list whose element is asked for.
    void *GetElementPtr(int Index, void *Object) override {
        cClassList *l = ListOf(Object);
        return l->InRange(Index) ? static_cast<cClass *>(l->m_Elements[Index]) : nullptr;
    }
    void *GetElementExtraPtr(int) override { return nullptr; }

    // Appends a new element of the named class to Object (the list, which becomes its
    // parent); its index, or -1 when the class has no prototype or is not a T.
    int ExpandWith(const char *ClassName, void *Object) override {
        cClass *Prototype = cClass_GetClassFromPalette(ClassName);
        if (Prototype == nullptr) {
            return -1;
        }
        cClass *New = Prototype->new_element();
        if (New == nullptr) {
            return -1;
        }
        T *e = dynamic_cast<T *>(New);
        if (e == nullptr) {
            cClassPrintError("Class \"%s\" cannot be an element of \"%s\"", ClassName, GetClassName());
            delete New;
            return -1;
        }
        const int i = ListOf(Object)->Add(e);
        if (i < 0) {
            delete e;
        }
        return i;
    }

    // Appends Element (owned from now on; null allowed) and makes the list its parent; its
    // index, or -1 when memory ran out (the element is then not taken).
    int Add(T *Element) {
        const int Before = m_Elements.Count();
        m_Elements.Add(Element);
        if (m_Elements.Count() == Before) {
            return -1;
        }
        if (Element != nullptr) {
            Element->SetParent(this);
        }
        return Before;
    }
    int Count() const { return m_Elements.Count(); }
    T *operator[](int Index) const { return m_Elements[Index]; }

    // Deletes Count elements from Start on; the later ones move down. Nothing when the range
    // is not inside the list.
    void RemoveAt(int Start, int Count) override {
        if (Start < 0 || Count <= 0 || Start >= m_Elements.Count() || Count > m_Elements.Count() - Start) {
            return;
        }
        for (int i = Start; i < Start + Count; i++) {
            delete m_Elements[i];
        }
        m_Elements.RemoveAt(Start, Count);
    }
    int IndexOf(void *Element) override {
        for (int i = 0; i < m_Elements.Count(); i++) {
            if (m_Elements[i] != nullptr && static_cast<void *>(static_cast<cClass *>(m_Elements[i])) == Element) {
                return i;
            }
        }
        return -1;
    }
    // Swaps element Index with element Index + Step; true for a step of 0, false (nothing
    // moved) when either index is outside the list.
    bool MoveElement(int Index, signed char Step) override {
        if (Step == 0) {
            return true;
        }
        const int Other = Index + Step;
        if (!InRange(Index) || !InRange(Other)) {
            return false;
        }
        T *t = m_Elements[Index];
        m_Elements[Index] = m_Elements[Other];
        m_Elements[Other] = t;
        return true;
    }

    // Object is the list: emptied (elements deleted), or with cClassList_CtorNoClear set
    // every element reset to its defaults in place.
    void CallCtor(void *Object) override {
        cClassList *l = ListOf(Object);
        if (cClassList_CtorNoClear) {
            for (T *e : l->m_Elements) {
                if (e != nullptr) {
                    e->CallCtor(static_cast<cClass *>(e));
                }
            }
            return;
        }
        l->DeleteAll();
    }
    // Source list into Dest list: Dest is emptied, then gets a new copy of every non-null
    // element of Source. Copying a list onto itself changes nothing.
    bool FullCopy(void *Source, void *SourceExtra, cClass *DestClass, void *Dest, void *DestExtra,
                  cClassCopyContext *Context) override {
        (void)DestClass;
        (void)DestExtra;
        if (Source == Dest) {
            return true;
        }
        cClassList *s = ListOf(Source);
        cClassList *d = ListOf(Dest);
        d->CallCtor(static_cast<cClass *>(d));
        for (T *e : s->m_Elements) {
            if (e == nullptr) {
                continue;
            }
            cClass *Made = e->new_element();
            T *n = dynamic_cast<T *>(Made);
            if (n == nullptr) {
                delete Made;
                continue;
            }
            if (d->Add(n) < 0) {
                delete n;
                continue;
            }
            e->FullCopy(static_cast<cClass *>(e), SourceExtra, n, static_cast<cClass *>(n), SourceExtra, Context);
        }
        return true;
    }

    cClass *new_element() override { return new (std::nothrow) cClassList; }
    cOneClassStorage *GetClassStorage() override {
        static cOneClassStorage *Cache = nullptr;
        return cClass_CachedStorage(Cache, GetClassName());
    }

private:
    bool InRange(int Index) const { return Index >= 0 && Index < m_Elements.Count(); }
    // The list behind an object address handed to the element operations; this list when
    // none is given.
    cClassList *ListOf(void *Object) {
        return Object != nullptr ? static_cast<cClassList *>(static_cast<cClass *>(Object)) : this;
    }
    void DeleteAll() {
        for (T *e : m_Elements) {
            delete e;
        }
        m_Elements.Clear();
    }

    cList<T *> m_Elements;
};

} // namespace comms
