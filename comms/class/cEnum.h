// Enumerations of the engine class registry: comms::cEnum (a named list of named values),
// the registry comms::cEnums, and comms::_cIndex, the value type that stores an int member
// as the name of an enumeration entry.
//
// Enumerations are never deleted: member records keep pointers to them for the whole run,
// also across cEnums::ClearAll. Entry indices run 0, 1, 2... in the order names were first
// added. Not synchronised: main thread only.
#pragma once

#include "comms/class/cClass.h"
#include "comms/class/cStrHash.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"

namespace comms {

class cEnum {
public:
    cEnum() = default;
    cEnum(const cEnum &) = delete;
    cEnum &operator=(const cEnum &) = delete;
    virtual ~cEnum() = default;

    // Null when EntryIndex is outside the entries or the entry has no category; otherwise
    // the category's name, or "" when no category name has its id.
    virtual const char *GetCategory(int EntryIndex);

    // An existing entry takes the new value (its index stays); otherwise a new entry is
    // appended with no category. Nothing for a null name.
    void Add(const char *Name, unsigned int Value);
    // The name of the first entry (in entry order) with that value; "" when none. Valid
    // until the enumeration changes.
    const char *Get(unsigned int Value) const;
    // Index of the named entry, or -1.
    int IndexOf(const char *Name) const { return Names.IndexOf(Name); }
    int Count() const { return Values.Count(); }
    // Empties the four lists (the name stays).
    void Clear();

    cStrHash Names;            // entry name -> entry index
    cList<unsigned int> Values; // by entry index
    cStrHash CategoryNames;    // category name -> category id
    cList<int> Categories;     // category id of each entry, -1 for none
    cStr Name;                 // registry name
};

// The registry of enumerations by name.
class cEnums {
public:
    cEnums() = delete;

    // A new empty enumeration named Name (a null name counts as ""), registered even when the
    // name exists; null only when memory ran out.
    static cEnum *Create(const char *Name);
    // The enumeration named Name, created when new; never null (a fallback enumeration
    // stands in when memory ran out).
    static cEnum *Get(const char *Name);
    // Empties the registry without deleting the enumerations.
    static void ClearAll();

    static cList<cEnum *> s_Enums;
    static cStrHash s_Reg; // enumeration name -> index in s_Enums
};

// The value type of an int member whose extra is its cEnum. Registered on first use.
class _cIndex : public cClass {
public:
    const char *GetClassName() override { return "_cIndex"; }
    // The int becomes 0.
    void CallCtor(void *Data) override;
    void CallDtor(void *Data) override;
    // The int as its entry's name (nothing without an enumeration) / the int from a name
    // (ValueOfName); without an enumeration the pager is told and the int is left alone.
    bool Save(cXml &Xml, void *Data, void *Extra) override;
    bool Load(cXml &Xml, void *Data, cErrorPager *Pager, void *Extra) override;
    // Copies the int; true.
    bool FullCopy(void *Source, void *SourceExtra, cClass *DestClass, void *Dest, void *DestExtra,
                  cClassCopyContext *Context) override;
    // Only a 4-byte value.
    bool CompatibleWith(const char *TypeName, int Size) override;
    cClass *new_element() override;
    cOneClassStorage *GetClassStorage() override;

    // The stored form of Value: its entry name ("" when no entry has it).
    static const char *NameOfValue(const cEnum &Enum, int Value);
    // The value of a stored name: the entry's value unless it is 0xFFFFFFFF or the name is
    // no entry, then the first entry's value, or 0 for an empty enumeration.
    static int ValueOfName(const cEnum &Enum, const char *Name);
};

} // namespace comms
