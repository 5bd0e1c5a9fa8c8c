#include "comms/class/cStrHash.h"

namespace comms {

int cStrHash::NameIndex::Compare(const NameIndex *a, const NameIndex *b) {
    return cStr::Compare(a->Name.ToCharPtr(), b->Name.ToCharPtr());
}

int cStrHash::LowerBound(const char *Name) const {
    int Lo = 0, Hi = m_List.Count();
    while (Lo < Hi) {
        const int Mid = (Lo + Hi) / 2;
        if (cStr::Compare(Name, m_List[Mid].Name.ToCharPtr()) > 0) {
            Lo = Mid + 1;
        } else {
            Hi = Mid;
        }
    }
    return Lo;
}

void cStrHash::Add(const char *Name, int Index) {
    if (Name == nullptr) {
        return;
    }
    // Inserting behind the names that do not compare greater keeps the list as sorted as a
    // full re-sort would, without re-sorting everything on each name of a large table.
    int At = LowerBound(Name);
    while (At < m_List.Count() && cStr::Compare(Name, m_List[At].Name.ToCharPtr()) == 0) {
        At++;
    }
    NameIndex Entry;
    Entry.Name = Name;
    Entry.Index = Index;
    m_List.Insert(At, Entry);
}

int cStrHash::IndexOf(const char *Name) const {
    if (Name == nullptr) {
        return -1;
    }
    const int At = LowerBound(Name);
    if (At < m_List.Count() && cStr::Compare(Name, m_List[At].Name.ToCharPtr()) == 0) {
        return m_List[At].Index;
    }
    return -1;
}

} // namespace comms
