/*
 * Keeps named lists of named values, finds them by name, and stores int members as entry names. An
 * enumeration holds parallel lists: a name maps to an entry index, and that index selects the
 * value and the category. The registry creates an enumeration the first time its name is asked for
 * and keeps a second list of all it made, so pointers outlive a clearing. Saving turns an int into
 * a name through the enumeration passed as the extra, and loading reverses this.
 */
#include "comms/class/cEnum.h"

#include <new>

namespace comms {

// Constant initialisation makes both registry objects ready before dynamic initialisers run, so
// static objects elsewhere can register enumerations in whatever order they are built.
constinit cList<cEnum *> cEnums::s_Enums;
constinit cStrHash cEnums::s_Reg;

namespace {

// Every enumeration ever made, so that they outlive the registry's lists.
cList<cEnum *> &AllEnums() {
    static cList<cEnum *> *All = new cList<cEnum *>;
    return *All;
}

} // namespace

const char *cEnum::GetCategory(int EntryIndex) {
    if (EntryIndex < 0 || EntryIndex >= Values.Count() || EntryIndex >= Categories.Count()) {
        return nullptr;
    }
    const int Id = Categories[EntryIndex];
    if (Id == -1) {
        return nullptr;
    }
    for (int i = 0; i < CategoryNames.Count(); i++) {
        if (CategoryNames[i].Index == Id) {
            return CategoryNames[i].Name.ToCharPtr();
        }
    }
    return "";
}

void cEnum::Add(const char *EntryName, unsigned int Value) {
    if (EntryName == nullptr) {
        return;
    }
    const int i = Names.IndexOf(EntryName);
    if (i >= 0 && i < Values.Count()) {
        Values[i] = Value;
        return;
    }
    // The new index is the value count before the append, so the name must be added first: with
    // two entries present it gets 2, and the value then lands at position 2. The -1 keeps
    // Categories in step.
    Names.Add(EntryName, Values.Count());
    Values.Add(Value);
    Categories.Add(-1);
}

// Works in two steps because Names is searched by stored index, not by position. With A and B both
// 5, the first match is entry 0, so 5 gives A.
const char *cEnum::Get(unsigned int Value) const {
    int First = -1;
    for (int i = 0; i < Values.Count(); i++) {
        if (Values[i] == Value) {
            First = i;
            break;
        }
    }
    if (First >= 0) {
        for (int k = 0; k < Names.Count(); k++) {
            if (Names[k].Index == First) {
                return Names[k].Name.ToCharPtr();
            }
        }
    }
    return "";
}

void cEnum::Clear() {
    Names.Clear();
    Values.Clear();
    CategoryNames.Clear();
    Categories.Clear();
}

cEnum *cEnums::Create(const char *Name) {
    cEnum *e = new (std::nothrow) cEnum;
    if (e == nullptr) {
        return nullptr;
    }
    e->Name = Name;
    AllEnums().Add(e);
    const int Index = s_Enums.Count();
    s_Enums.Add(e);
    // The name is mapped only if the list really grew; otherwise it would point at an index with
    // no enumeration behind it.
    if (s_Enums.Count() > Index) {
        s_Reg.Add(e->Name.ToCharPtr(), Index);
    }
    return e;
}

// A lookup also creates, so an unknown or misspelt name yields a new empty enumeration and no
// error.
cEnum *cEnums::Get(const char *Name) {
    const char *Key = Name != nullptr ? Name : "";
    const int i = s_Reg.IndexOf(Key);
    if (i >= 0 && i < s_Enums.Count()) {
        return s_Enums[i];
    }
    if (cEnum *e = Create(Key)) {
        return e;
    }
    static cEnum Fallback;
    return &Fallback;
}

// Earlier pointers stay valid, but Get with an old name then makes a separate, empty enumeration.
void cEnums::ClearAll() {
    s_Enums.Clear();
    s_Reg.Clear();
}

void _cIndex::CallCtor(void *Data) {
    if (Data != nullptr) {
        *static_cast<int *>(Data) = 0;
    }
}

void _cIndex::CallDtor(void *) {}

bool _cIndex::FullCopy(void *Source, void *, cClass *, void *Dest, void *, cClassCopyContext *) {
    if (Source != nullptr && Dest != nullptr) {
        *static_cast<int *>(Dest) = *static_cast<const int *>(Source);
    }
    return true;
}

bool _cIndex::Save(cXml &Xml, void *Data, void *Extra) {
    if (Data != nullptr && Extra != nullptr) {
        Xml.Assign_string(NameOfValue(*static_cast<cEnum *>(Extra), *static_cast<int *>(Data)));
    }
    return true;
}

bool _cIndex::Load(cXml &Xml, void *Data, cErrorPager *Pager, void *Extra) {
    if (Extra == nullptr) {
        if (Pager != nullptr) {
            Pager->xml_print(Xml, "cEnum not assigned for type \"_cIndex\" for variable %s\n", Xml.GetQuoteName());
        }
        return false;
    }
    if (Data == nullptr) {
        return false;
    }
    *static_cast<int *>(Data) = ValueOfName(*static_cast<cEnum *>(Extra), Xml.Get_string());
    return true;
}

bool _cIndex::CompatibleWith(const char *, int Size) { return Size == 4; }

cClass *_cIndex::new_element() { return new (std::nothrow) _cIndex; }

cOneClassStorage *_cIndex::GetClassStorage() {
    static cOneClassStorage *Cache = nullptr;
    return cClass_CachedStorage(Cache, GetClassName());
}

const char *_cIndex::NameOfValue(const cEnum &Enum, int Value) { return Enum.Get(static_cast<unsigned int>(Value)); }

int _cIndex::ValueOfName(const cEnum &Enum, const char *Name) {
    const int i = Enum.IndexOf(Name);
    // With entries A = 3 and B = 0xFFFFFFFF, the name B is found but refused, and the result is 3,
    // the value of the first entry.
    if (i >= 0 && i < Enum.Values.Count() && Enum.Values[i] != 0xFFFFFFFF) {
        return static_cast<int>(Enum.Values[i]);
    }
    return Enum.Count() > 0 ? static_cast<int>(Enum.Values[0]) : 0;
}

} // namespace comms
