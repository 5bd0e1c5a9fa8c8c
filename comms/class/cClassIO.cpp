// Saving and loading engine objects through XML trees, whole-object files and strings, and
// the short form that leaves out members at their defaults.
#include "comms/class/cClass.h"

#include "comms/class/cClassList.h"
#include "comms/class/cClassPointers.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"

#include <cstring>
#include <new>

namespace comms {

// Turns an object into a tree with one sub-quote per savable element and back, composite elements
// recursing through their own Save or Load. The file and string calls wrap that recursion: they
// parse or write the tree, set CurrentSaveFile for its span and turn std::bad_alloc from it into a
// false result. WriteToFile can also trim the tree, by building a default object of the same shape
// and removing equal leaves from both trees. CurrentSaveFile, SaveInShortForm and the two
// CtorNoClear flags are process-wide, so nested calls see them too.
const char *cClass::CurrentSaveFile = nullptr;
// While set, a composite Save without an extra drops its leaves that equal those of a fresh
// default object. WriteToFile clears it after building the tree, so it must be set again before
// each such write.
bool cClass::SaveInShortForm = false;

namespace {

bool StartsWith(const char *Text, const char *Prefix) {
    return Text != nullptr && std::strncmp(Text, Prefix, std::strlen(Prefix)) == 0;
}

// The type object that handles an element: a composite element handles itself.
cClass *Handler(cClass *Type, void *Data) {
    // The cast is valid only when Data was made from a cClass pointer, as
    // cClassList::GetElementPtr does. Using the element itself lets a derived class's overrides
    // run.
    return Type != nullptr && Type->CheckDirectCasting() && Data != nullptr ? static_cast<cClass *>(Data) : Type;
}

bool HasName(cClass *Object) {
    char **Name = Object->GetObjectNamePointer();
    return Name != nullptr && *Name != nullptr && **Name != 0;
}

// Sets CurrentSaveFile for the span of one whole-object read or write.
class cSaveFileScope {
public:
    // Only the pointer is kept, so Path must outlive the scope. A null path becomes "", which
    // leaves null to mean that no whole-object read or write is running.
    explicit cSaveFileScope(const char *Path) { cClass::CurrentSaveFile = Path != nullptr ? Path : ""; }
    ~cSaveFileScope() { cClass::CurrentSaveFile = nullptr; }
    cSaveFileScope(const cSaveFileScope &) = delete;
    cSaveFileScope &operator=(const cSaveFileScope &) = delete;
};

} // namespace

bool cClass::Save(cXml &Xml, void *Object, void *Extra) {
    if (CheckDirectCasting() && Object != nullptr) {
        cClass *O = cClass_Self(this, Object);
        O->GetClassStorage();
        O->RegisterMembers();
        CurrentContext = O;
        const int n = O->GetAmountOfElements();
        for (int k = 0; k < n; k++) {
            cOneClassMemberStorage *m = O->GetElementCMS(k);
            if (m != nullptr && m->NotSavable) {
                continue;
            }
            cXml *Sub = cXml::Alloc(O->GetElementID(k));
            if (Sub == nullptr) {
                continue;
            }
            void *Data = O->GetElementPtr(k, O);
            void *ElementExtra = O->GetElementExtraPtr(k);
            // The element's own extra wins; the caller's is only the fallback.
            if (ElementExtra == nullptr) {
                ElementExtra = Extra;
            }
            if (Data != nullptr) {
                cClass *Type = Handler(O->GetElementClass(k), Data);
                // Data on the owner itself holds no value of the member's type.
                if (Type != nullptr && Data != O) {
                    Sub->IsList = StartsWith(Type->GetClassName(), "cClassList.");
                    Type->Save(*Sub, Data, ElementExtra);
                }
            } else {
                // A null address is written as the text NULL, so the element still takes its place
                // in the tree; cClass_ShortForm pairs elements by place.
                Sub->Assign_string("NULL");
            }
            Xml.AddSubQuote(Sub);
        }
        if (SaveInShortForm) {
            DeleteDefaultSubFields(Xml, Object, Extra);
        }
    }
    // A sub-quote already carries its element's name from Alloc, so in practice only a nameless
    // root gets the class name here.
    if (Xml.GetQuoteName()[0] == 0) {
        Xml.SetQuoteName(GetClassName());
    }
    return true;
}

// Only elements named in the tree are written; other members keep their present values. A
// short-form file therefore restores the saved state only in an object that starts at its
// defaults. Unknown names are reported and skipped, and the result is true even then.
bool cClass::Load(cXml &Xml, void *Object, cErrorPager *Pager, void *Extra) {
    if (!CheckDirectCasting() || Object == nullptr) {
        return true;
    }
    cClass *O = cClass_Self(this, Object);
    const char *ClassName = O->GetClassName();
    // Lists and pointers get their content from the tree, so the old content goes first; otherwise
    // loading into a filled list would add to it.
    if (StartsWith(ClassName, "cClassList.") || StartsWith(ClassName, "cClassPtr.")) {
        O->CallDtor(O);
        O->CallCtor(O);
    }
    O->GetClassStorage();
    O->RegisterMembers();
    CurrentContext = O;
    bool Linked = false;
    const int n = Xml.GetNSubQuotes();
    for (int i = 0; i < n; i++) {
        cXml *Sub = Xml.GetSubQuote(i);
        if (Sub == nullptr) {
            continue;
        }
        cClass *Type = nullptr;
        void *Data = nullptr;
        void *ElementExtra = nullptr;
        if (!O->GetElementByName(Sub->GetQuoteName(), &Type, &Data, &ElementExtra, O)) {
            if (Pager != nullptr) {
                Pager->xml_print(Xml, "Unknown identifier %s of class %s.\n", Sub->GetQuoteName(),
                                 ClassName != nullptr ? ClassName : "");
            }
            continue;
        }
        if (ElementExtra == nullptr) {
            ElementExtra = Extra;
        }
        Type = Handler(Type, Data);
        if (Type != nullptr && Data != nullptr && Data != O) {
            // The parent is set before the element loads, so it is already in place while the
            // element's own members are read.
            if (Type->CheckDirectCasting()) {
                Type->SetParent(O);
            }
            Type->Load(*Sub, Data, Pager, ElementExtra);
            if (cOneClassMemberStorage *m = O->GetElementStorage(Sub->GetQuoteName())) {
                m->TellSetter(O, Data);
            }
        }
        // Linking is tried once, after the first loaded element that leaves the object with a
        // name. The check after the loop covers a named object whose tree held no known element.
        if (!Linked && HasName(O)) {
            CPGARB.TryToLinkClass(O);
            Linked = true;
        }
    }
    if (!Linked && HasName(O)) {
        CPGARB.TryToLinkClass(O);
    }
    return true;
}

bool cClass::LoadMember(cXml &Xml, void *Object, int Index, cErrorPager *Pager, void *Extra) {
    cClass *O = cClass_Self(this, Object);
    O->RegisterMembers();
    cOneClassStorage *s = O->GetClassStorage();
    // Index is translated to a place in Members for the record, while GetElementPtr below takes it
    // untranslated. A place outside the list loads nothing and still gives true.
    const int m = O->GetRealMaskedPosition(Index);
    if (s == nullptr || m < 0 || m >= s->Members.Count()) {
        return true;
    }
    cOneClassMemberStorage *r = s->Members[m];
    void *Data = O->GetElementPtr(Index, Object);
    cClass *Type = Handler(r->Class, Data);
    if (Type != nullptr && Data != nullptr && Data != Object) {
        Type->Load(Xml, Data, Pager, r->Extra != nullptr ? r->Extra : Extra);
        r->TellSetter(O, Data);
    }
    return true;
}

void cClass::LoadPostProcess(void *Object, void *Extra) {
    if (!CheckDirectCasting() || Object == nullptr) {
        return;
    }
    cClass *O = cClass_Self(this, Object);
    cClass *SourceType = nullptr, *RulesType = nullptr;
    void *Source = nullptr, *Rules = nullptr;
    // The object is reloaded from the file named by its SourceFile member only if that member is a
    // cStr and the first byte of LoadingRules is not 0.
    if (O->FindElementByName("SourceFile", &SourceType, &Source, nullptr, O) && SourceType != nullptr &&
        Source != nullptr && SourceType->GetClassName() != nullptr &&
        std::strcmp(SourceType->GetClassName(), "cStr") == 0 &&
        O->FindElementByName("LoadingRules", &RulesType, &Rules, nullptr, O) && Rules != nullptr &&
        *static_cast<unsigned char *>(Rules) != 0) {
        cXml Root;
        if (Root.ReadFromFile(static_cast<cStr *>(Source)->ToCharPtr())) {
            cErrorPager Pager(true);
            // The reset comes after the file has been parsed, so an unreadable file leaves the
            // object as it was. It also may clear SourceFile, whose text is no longer needed by
            // then.
            CallCtor(O);
            Load(Root, O, &Pager, Extra);
        }
    }
    // Counted after the reload, so elements that came from the source file are visited too.
    const int n = O->GetAmountOfElements();
    for (int i = 0; i < n; i++) {
        void *Data = O->GetElementPtr(i, O);
        cClass *Type = Handler(O->GetElementClass(i), Data);
        if (Type != nullptr && Data != nullptr && Data != O) {
            Type->LoadPostProcess(Data, O->GetElementExtraPtr(i));
        }
    }
}

void cClass::DeleteDefaultSubFields(cXml &Xml, void *Object, void *Extra) {
    if (!CheckDirectCasting() || Extra != nullptr || Object == nullptr) {
        return;
    }
    cClass *O = cClass_Self(this, Object);
    if (O->GetAmountOfElements() == 0) {
        return;
    }
    cClass *Default = O->new_element();
    if (Default == nullptr) {
        return;
    }
    cXml Y;
    const bool Was = SaveInShortForm;
    // With the flag still set, saving the default object would come back here, make another
    // default object and never end.
    SaveInShortForm = false;
    Default->Save(Y, Default, nullptr);
    SaveInShortForm = Was;
    for (int k = 0; k < Xml.GetNSubQuotes();) {
        cXml *x = Xml.GetSubQuote(k);
        // Only leaves are compared, matched by name. A list's default object is empty, so the
        // list's entries find no partner and stay.
        cXml *y = x != nullptr && x->GetNSubQuotes() == 0 ? Y.GetSubQuote(x->GetQuoteName()) : nullptr;
        if (y != nullptr && std::strcmp(x->Get_string(), y->Get_string()) == 0) {
            Xml.DelSubQuote(k);
        } else {
            k++;
        }
    }
    delete Default;
}

void cClass_ShortForm(cXml *X, cXml *Y, bool *Changed) {
    if (X == nullptr || Y == nullptr) {
        return;
    }
    for (int k = 0; k < X->GetNSubQuotes();) {
        cXml *x = X->GetSubQuote(k);
        cXml *y = Y->GetSubQuote(k);
        // Both trees come from one class, so places match; a differing name means the default
        // object could not be built alike (an empty list slot), and then nothing is compared.
        if (x == nullptr || y == nullptr || std::strcmp(x->GetQuoteName(), y->GetQuoteName()) != 0) {
            k++;
            continue;
        }
        // A branch is not compared in the pass that trims it. With A holding only B=1 in both
        // trees, the first pass removes B, the second finds A a leaf with equal text and removes
        // it, and a third finds nothing to change.
        if (x->GetNSubQuotes() > 0) {
            cClass_ShortForm(x, y, Changed);
            k++;
            continue;
        }
        // List entries stay even when equal to the default, since dropping one would change the
        // number of elements loaded back.
        if (!X->IsList && std::strcmp(x->Get_string(), y->Get_string()) == 0) {
            X->DelSubQuote(k);
            // Both trees lose the leaf so that places keep matching. With a=1, b=2 against a=1,
            // b=5, removing a puts b at place 0 on both sides; it differs and stays. Removed from
            // X alone, b would face a and the names would no longer match.
            Y->DelSubQuote(k);
            if (Changed != nullptr) {
                *Changed = true;
            }
            continue;
        }
        k++;
    }
}

bool cClass::WriteToFile(cFile *File) {
    if (File == nullptr) {
        return false;
    }
    try {
        File->Clear();
        if (!CheckDirectCasting()) {
            return false;
        }
        cSaveFileScope Scope("");
        cXml X;
        Save(X, this, nullptr);
        if (ShouldSaveInShortForm()) {
            if (cClass *Default = new_element()) {
                cErrorPager Pager(true);
                // Loading the saved tree gives the default object the same list elements as this
                // one. The reset below, with both flags set, keeps those elements and returns
                // their values to defaults, so Y has the shape of X.
                Default->Load(X, Default, &Pager, nullptr);
                cClassList_CtorNoClear = 1;
                cClassPtr_CtorNoClear = 1;
                Default->CallDtor(Default);
                Default->CallCtor(Default);
                cClassList_CtorNoClear = 0;
                cClassPtr_CtorNoClear = 0;
                cXml Y;
                Default->Save(Y, Default, nullptr);
                for (bool Changed = true; Changed;) {
                    Changed = false;
                    cClass_ShortForm(&X, &Y, &Changed);
                }
                delete Default;
            }
        }
        SaveInShortForm = false;
        return X.WriteToFile(File);
    } catch (const std::bad_alloc &) {
        // An exception may have left these flags set, and every later CallCtor of a list would
        // then keep its elements instead of deleting them.
        cClassList_CtorNoClear = 0;
        cClassPtr_CtorNoClear = 0;
        SaveInShortForm = false;
        cLog::Warning("Out of memory while saving \"%s\"\r\n", GetClassName() != nullptr ? GetClassName() : "");
        return false;
    }
}

bool cClass::WriteToFile(const char *Path) {
    cFile File;
    // The object is written to memory first, so a failed save never reaches the file at Path.
    if (!WriteToFile(&File)) {
        return false;
    }
    return cIO::SaveFile(Path, File, false, true);
}

bool cClass::ReadFromFile(const char *Path) {
    cLog::Message("Loading Xml file \"%s\"...", Path != nullptr ? Path : "");
    cFile File;
    if (!cIO::LoadFile(Path, &File, true)) {
        return false;
    }
    return ReadFromFile(File);
}

namespace {

// Loads a parsed tree into Object for the span of one whole-object read.
bool LoadWhole(cClass *Object, cXml &Root, const char *Path, bool Verbose) {
    cSaveFileScope Scope(Path);
    cErrorPager Pager(Verbose);
    Object->Load(Root, Object, &Pager, nullptr);
    return true;
}

} // namespace

bool cClass::ReadFromFile(const cFile &File) {
    if (!CheckDirectCasting()) {
        return false;
    }
    try {
        cXml Root;
        if (!Root.ReadFromFile(File)) {
            return false;
        }
        // The path is not known here, so CurrentSaveFile is "" even when the call came through
        // ReadFromFile with a path; SafeReadFromFile passes the real one.
        return LoadWhole(this, Root, "", true);
    } catch (const std::bad_alloc &) {
        cLog::Warning("Out of memory while loading \"%s\"\r\n", GetClassName() != nullptr ? GetClassName() : "");
        return false;
    }
}

// Differs from ReadFromFile in its quiet pager, so unknown identifiers go unreported.
bool cClass::SafeReadFromFile(const char *Path) {
    if (!CheckDirectCasting()) {
        return false;
    }
    try {
        cXml Root;
        if (!Root.ReadFromFile(Path)) {
            return false;
        }
        return LoadWhole(this, Root, Path, false);
    } catch (const std::bad_alloc &) {
        cLog::Warning("Out of memory while loading \"%s\"\r\n", Path != nullptr ? Path : "");
        return false;
    }
}

bool cClass::WriteToString(cStr *String) {
    if (String == nullptr) {
        return false;
    }
    // Emptied before the save, so a failed one leaves an empty string and not the old text.
    String->SetLength(0, 0);
    cFile File;
    if (!WriteToFile(&File)) {
        return false;
    }
    String->Copy(reinterpret_cast<const char *>(File.GetBytes()), 0, File.GetSize());
    return true;
}

bool cClass::ReadFromString(const cStr &String) {
    cFile File;
    File.Copy(String.ToCharPtr(), String.Length(), "");
    File.SetPosition(0);
    return ReadFromFile(File);
}

bool cOneClassMemberInfo::Save(cXml *Xml) {
    if (m_Class == nullptr || Xml == nullptr) {
        return false;
    }
    return m_Class->Save(*Xml, m_Data, m_Extra);
}

bool cOneClassMemberInfo::Load(cXml *Xml, cErrorPager *Pager) {
    if (m_Class == nullptr || Xml == nullptr) {
        return false;
    }
    cErrorPager Silent(false);
    const bool Loaded = m_Class->Load(*Xml, m_Data, Pager != nullptr ? Pager : &Silent, m_Extra);
    // The owner's setter is told whatever Load returned.
    AcceptAfterWrite();
    return Loaded;
}

} // namespace comms
