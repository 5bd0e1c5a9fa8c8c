// Hash<Key, BucketCount, PoolSize>: a chained set whose entries live in one growing pool, so
// every distinct key gets a small, stable index (its insertion rank). Entry addresses change
// when the pool grows; indices never do. Entries are never removed one by one. Not
// synchronised. CompactStringsHash: a string set that is a plain list up to 15 strings and a
// Hash beyond.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/Utils.h"

#include <cstdint>
#include <cstring>
#include <new>

// A text key. Stored keys own a copy of their text (made with _ExMalloc); the hash does not
// release it, its owner does (as CompactStringsHash::clear does).
struct Str_for_hash {
    bool owned = false;
    char *str = nullptr;

    // Makes this entry's own copy of Other's text.
    void copy(const Str_for_hash &Other) {
        if (owned) {
            _ExFree(str);
        }
        const size_t n = std::strlen(Other.str) + 1;
        str = static_cast<char *>(_ExMalloc(n));
        owned = str != nullptr;
        if (str != nullptr) {
            std::memcpy(str, Other.str, n);
        }
    }
    // The byte sum (signed bytes), as an unsigned 32-bit number.
    uint32_t hash() const {
        uint32_t Sum = 0;
        for (const char *p = str; *p != 0; p++) {
            Sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        }
        return Sum;
    }
    bool equals(const Str_for_hash &Other) const { return std::strcmp(str, Other.str) == 0; }
};

// An edge key: two vertex indices (larger first, so both directions meet) and a value that
// rides along and is not compared.
struct tagEdge {
    int v1 = 0, v2 = 0, value = 0;

    void copy(const tagEdge &Other) { *this = Other; }
    uint32_t hash() const {
        const uint32_t h = static_cast<uint32_t>(v1) + 541u * static_cast<uint32_t>(v2);
        return (h ^ (h << 13)) + 15731u;
    }
    bool equals(const tagEdge &Other) const { return v1 == Other.v1 && v2 == Other.v2; }
};

template <class Key, int BucketCount, int PoolSize> class Hash {
public:
    struct Entry {
        Key key;
        Entry *next; // same bucket; FreeSlot marks an unused pool slot
    };

    Hash() {
        pool = MakePool(PoolSize);
        capacity = pool != nullptr ? PoolSize : 0;
    }
    // Releases the pool; texts owned by string keys are the owner's to release first.
    virtual ~Hash() { delete[] pool; }
    Hash(const Hash &) = delete;
    Hash &operator=(const Hash &) = delete;

    // The index of the stored or found key; -1 only when memory ran out.
    int add(const Key &k) {
        Entry *&Head = buckets[k.hash() % BucketCount];
        if (Head != nullptr && Head->next != FreeSlot()) {
            const int Found = LocateEntry(*Head, k);
            if (Found >= 0) {
                return Found;
            }
        }
        if (Head != nullptr && Head->next == FreeSlot()) {
            Head->key.copy(k);
            Head->next = nullptr;
            return static_cast<int>(Head - pool);
        }
        const int Index = AllocEntry();
        if (Index < 0) {
            return -1;
        }
        Entry &e = pool[Index];
        e.key.copy(k);
        e.next = Head; // new keys go to the front of their chain
        buckets[k.hash() % BucketCount] = &e;
        return Index;
    }

    // The index of the equal key, or -1.
    int find(const Key &k) const {
        const Entry *Head = buckets[k.hash() % BucketCount];
        if (Head == nullptr || Head->next == FreeSlot()) {
            return -1;
        }
        return LocateEntry(*Head, k);
    }

    // Walks the chain from Head; the index of the equal key or -1.
    int LocateEntry(const Entry &Head, const Key &k) const {
        for (const Entry *e = &Head; e != nullptr && e->next != FreeSlot(); e = e->next) {
            if (e->key.equals(k)) {
                return static_cast<int>(e - pool);
            }
        }
        return -1;
    }

    // Takes the next pool slot, growing the pool by half the entries in use when full.
    int AllocEntry() {
        if (used == capacity && !GrowPool(used / 2 > 0 ? used / 2 : 1)) {
            return -1;
        }
        return used++;
    }

    // Moves every entry, head and link to a pool larger by Growth; indices stay.
    bool GrowPool(int Growth) {
        Entry *Grown = MakePool(capacity + Growth);
        if (Grown == nullptr) {
            return false;
        }
        auto Move = [&](Entry *e) { return e == nullptr || e == FreeSlot() ? e : Grown + (e - pool); };
        for (int i = 0; i < used; i++) {
            Grown[i] = pool[i];
            Grown[i].next = Move(pool[i].next);
        }
        for (Entry *&b : buckets) {
            b = Move(b);
        }
        delete[] pool;
        pool = Grown;
        capacity += Growth;
        return true;
    }

    Entry *pool = nullptr;
    int capacity = 0;
    int used = 0;
    Entry *buckets[BucketCount] = {};

private:
    static Entry *FreeSlot() { return reinterpret_cast<Entry *>(intptr_t(-1)); }
    static Entry *MakePool(int n) {
        Entry *p = new (std::nothrow) Entry[n];
        if (p != nullptr) {
            for (int i = 0; i < n; i++) {
                p[i].next = FreeSlot();
            }
        }
        return p;
    }
};

// Where a CompactStringsHash list takes its private string copies (strlen + 1 bytes): the
// application's shared pool once the layer that owns it installs it, the global allocator
// until then. A set keeps the pair it took its copies with until it is cleared, so an
// installation later never frees a copy into the wrong pool.
struct CompactStringsPool {
    static unsigned char *(*Allocate)(int Size);
    static void (*Free)(unsigned char *Block, int Size);
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

// A set of strings indexed by insertion rank: a list of private copies up to 15 strings,
// a Hash from the 16th on. While a list, add does not look for duplicates.
class CompactStringsHash {
public:
    CompactStringsHash() = default;
    ~CompactStringsHash();
    CompactStringsHash(const CompactStringsHash &) = delete;
    CompactStringsHash &operator=(const CompactStringsHash &) = delete;

    // Adds a copy; null is ignored.
    void add(const char *Text);
    // The index of the string, or -1 (also for null).
    int find(const char *Text) const;
    void clear();
    int count() const;

    Hash<Str_for_hash, 257, 256> *hash = nullptr;
    DynArray<char *, 15> *list = nullptr;

private:
    void FreeListString(char *Text);
    // The pair the list's copies came from; taken when the list gets its first string.
    unsigned char *(*list_allocate)(int) = nullptr;
    void (*list_free)(unsigned char *, int) = nullptr;
};
