// comms::cStrHash: a sorted table from names to integers, the lookup behind every name of
// the engine class registry and of the enumerations.
//
// - Names order by cStr::Compare: byte by byte as signed characters, case-sensitive, a
//   shorter name before a longer one with the same beginning. UTF-8 names are plain bytes.
// - Adding never checks for the name: a name added twice is held twice and IndexOf finds one
//   of the entries.
// - Adding costs a search and a shift of the entries after the new one; lookups are a
//   binary search. Suits tables filled once and read often.
// - Not synchronised: main thread only.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

namespace comms {

class cStrHash {
public:
    struct NameIndex {
        cStr Name;
        int Index = 0;
        // cStr::Compare of the two names.
        static int Compare(const NameIndex *a, const NameIndex *b);
    };

    // Enters Name with Index, keeping the table sorted; nothing for a null name.
    void Add(const char *Name, int Index);
    // The index stored with Name; -1 for a null name, an empty table or an absent name.
    int IndexOf(const char *Name) const;

    int Count() const { return m_List.Count(); }
    // The entries in name order.
    const NameIndex &operator[](int i) const { return m_List[i]; }
    // Empties the table (the storage is kept).
    void Clear() { m_List.Clear(); }

private:
    // First position whose name is not less than Name (Count() when there is none).
    int LowerBound(const char *Name) const;

    cList<NameIndex> m_List;
};

} // namespace comms
