// NameIndex: owned copies of names, each with its insertion rank, found by a string hash.
// Used for the registries of classes and enumerations and for the names of list items.
// Ranks stay stable until Clear. Not synchronised.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"

#include <cstring>

struct NameKey {
    const char *text; // points at the index's own copy
    uint32_t hash() const {
        uint32_t h = 0;
        for (const char *p = text; *p != 0; p++) {
            h += uint32_t(int32_t(static_cast<signed char>(*p)));
        }
        return h;
    }
    bool operator==(const NameKey &o) const { return std::strcmp(text, o.text) == 0; }
};

template <int Buckets> class NameIndex {
public:
    NameIndex() = default;
    ~NameIndex() { Clear(); }
    NameIndex(const NameIndex &) = delete;
    NameIndex &operator=(const NameIndex &) = delete;

    // The rank of Name, -1 when absent or null.
    int Find(const char *Name) const {
        if (Name == nullptr || names.Count() == 0) {
            return -1;
        }
        const int *r = const_cast<Hash &>(hash).get(NameKey{Name});
        return r != nullptr ? *r : -1;
    }
    // The rank of Name, added at the end when new; -1 for null or when memory ran out.
    int Add(const char *Name) {
        const int Found = Find(Name);
        if (Found >= 0 || Name == nullptr) {
            return Found;
        }
        const size_t n = std::strlen(Name) + 1;
        char *Copy = static_cast<char *>(_ExMalloc(n));
        if (Copy == nullptr) {
            return -1;
        }
        std::memcpy(Copy, Name, n);
        const int Rank = names.Add(Copy);
        if (Rank < 0 || hash.add(NameKey{Copy}, Rank) == nullptr) {
            if (Rank >= 0) {
                names.Del(Rank, 1);
            }
            _ExFree(Copy);
            return -1;
        }
        return Rank;
    }
    const char *Get(int Rank) const { return Rank >= 0 && Rank < names.Count() ? names[Rank] : nullptr; }
    int Count() const { return names.Count(); }
    void Clear() {
        hash.reset();
        for (int i = 0; i < names.Count(); i++) {
            _ExFree(names[i]);
        }
        names.Free();
    }

private:
    using Hash = uni_hash<int, NameKey, Buckets, 64>;
    DynArray<char *> names;
    Hash hash;
};
