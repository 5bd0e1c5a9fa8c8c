// Member-wise copying of reflected objects.
#include "app/reflection/BaseClass.h"
#include "app/reflection/ReferableBaseClass.h"
#include "app/reflection/xmlQuote.h"

#include <cstring>

// Copies one object into another of the same class name, first resetting the destination unless
// Keep is set. Copy gathers the ids of named objects through ScanForRC and hands them to FullCopy
// as a context that travels through the recursion. FullCopy pairs members by name and descends
// into each pair, while a class without members goes through its text form.
bool BaseClass::Copy(BaseClass *Dest, bool Keep) {
    if (Dest == nullptr || !CheckDirectCasting() || std::strcmp(GetClassName(), Dest->GetClassName()) != 0) {
        return false;
    }
    if (!Keep) {
        Dest->reset_class(Dest);
    }
    CopyContext Context;
    ScanForRC(this, &Context);
    return FullCopy(this, nullptr, Dest, Dest, nullptr, &Context);
}

// SrcData and DestData are the objects or values; this and Dest are the classes that handle them.
// For objects with members the result is true even when some members were skipped.
bool BaseClass::FullCopy(void *SrcData, void *SrcExtra, BaseClass *Dest, void *DestData, void *DestExtra,
                         CopyContext *Context) {
    if (SrcData == DestData) {
        return true;
    }
    if (Dest == nullptr || SrcData == nullptr || DestData == nullptr) {
        return false;
    }
    OneClassStorage *s = GetClassStorage();
    RegisterMembers();
    if (CheckDirectCasting() && s != nullptr && s->Members.Count() > 0) {
        const unsigned int Mask = GetClassMask();
        for (int k = 0; k < s->Members.Count(); k++) {
            OneClassMemberStorage *m = s->Members[k];
            if ((m->Mask & Mask) == 0 || m->Member == nullptr) {
                continue;
            }
            BaseClass *TargetClass = nullptr;
            void *Target = nullptr;
            void *TargetExtra = nullptr;
            // The destination member is found by name, not position, and a member it lacks is
            // skipped.
            if (!Dest->GetElementByName(m->Name, &TargetClass, &Target, &TargetExtra, DestData) ||
                TargetClass == nullptr) {
                continue;
            }
            void *Source = GetElementPtr(k + RawIndex, SrcData);
            // An object member is judged by the class of the actual object, a value member by its
            // descriptor. Differing class names leave the destination member as it is.
            BaseClass *SourceClass =
                m->Member->CheckDirectCasting() && Source != nullptr ? static_cast<BaseClass *>(Source) : m->Member;
            if (std::strcmp(SourceClass->GetClassName(), TargetClass->GetClassName()) != 0) {
                continue;
            }
            if (Source != Target && Source != nullptr && Target != nullptr) {
                SourceClass->FullCopy(Source, m->Extra, TargetClass, Target, TargetExtra, Context);
            }
            // The setter is called after the copy, and also when there was no source to copy from,
            // with whatever the destination then holds.
            if (Target != nullptr) {
                if (m->IntSetter != nullptr) {
                    m->IntSetter(DestData, *static_cast<int *>(Target));
                } else if (m->PtrSetter != nullptr) {
                    m->PtrSetter(DestData, Target);
                }
            }
        }
        return true;
    }
    // A value class, or an object without members: through the text form.
    xmlQuote Node;
    Save(Node, SrcData, SrcExtra);
    // Messages from parsing go to a local pager, so the caller learns of a failure only through
    // the result.
    ErrorPager Silent;
    return Dest->Load(Node, DestData, &Silent, DestExtra);
}

// Walks the object tree depth first and records the id of each object with a non-empty name.
// Unnamed objects are not recorded but are still searched. An element that is the object itself is
// not entered, which would recurse without end, nor is one whose class name contains "ClassRef.".
void ScanForRC(BaseClass *Object, CopyContext *Context) {
    if (Object == nullptr || Context == nullptr) {
        return;
    }
    _str *Name = Object->GetObjectNamePointer();
    if (Name != nullptr && !Name->IsEmpty()) {
        Context->ids.Add(Object->GetObjectGlobalID());
    }
    const int n = Object->GetAmountOfElements();
    for (int k = 0; k < n; k++) {
        BaseClass *c = Object->GetElementClassFor(k, Object);
        if (c != nullptr && c != Object && c->CheckDirectCasting() &&
            std::strstr(c->GetClassName(), "ClassRef.") == nullptr) {
            ScanForRC(c, Context);
        }
    }
}
