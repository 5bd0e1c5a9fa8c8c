/*
 * Keeps strings in a small list of copies and moves them into a hash table when a sixteenth one is
 * added. List copies come from the replaceable pool functions, while owned table keys are released
 * with _ExFree. Between calls only one of the two holds strings, so lookups and counts ask the
 * list first and then the table. After clearing, adding starts with a list again.
 */
#include "app/core/Hash.h"
#include "comms/core/cHookRegistry.h"

namespace {
unsigned char *HeapAllocate(int Size) { return static_cast<unsigned char *>(_ExMalloc(size_t(Size))); }
void HeapFree(unsigned char *Block, int) { _ExFree(Block); }
} // namespace

#define PELM_COMPACT_STRINGS_POOL_ENTRIES(X, T) \
    X(T, Allocate, HeapAllocate, Seam)          \
    X(T, Free, HeapFree, Seam)
PELM_HOOK_TABLE(CompactStringsPool, PELM_COMPACT_STRINGS_POOL_ENTRIES)

void CompactStringsHash::FreeListString(char *Text) {
    // The size is recomputed from the text, so it matches the allocation only while the stored
    // string keeps its length.
    list_free(reinterpret_cast<unsigned char *>(Text), int(std::strlen(Text)) + 1);
}

CompactStringsHash::~CompactStringsHash() {
    clear();
    delete list;
}

int CompactStringsHash::count() const {
    return list != nullptr ? list->Count() : hash != nullptr ? hash->used : 0;
}

void CompactStringsHash::add(const char *Text) {
    if (Text == nullptr) {
        return;
    }
    // Repeated text is not detected here: adding "a" twice takes two entries, and find returns the
    // first.
    if (count() <= 14 && hash == nullptr) {
        if (list == nullptr) {
            list = new DynArray<char *, 15>;
        }
        // Switching functions only while the list is empty ensures that each copy is freed by the
        // counterpart of its allocator.
        if (list->Count() == 0) {
            list_allocate = CompactStringsPool::Allocate;
            list_free = CompactStringsPool::Free;
        }
        const size_t Length = std::strlen(Text) + 1;
        if (Length > size_t(INT32_MAX)) {
            return;
        }
        char *Copy = reinterpret_cast<char *>(list_allocate(int(Length)));
        if (Copy == nullptr) {
            return;
        }
        std::memcpy(Copy, Text, Length);
        if (list->Add(Copy) < 0) {
            FreeListString(Copy);
        }
        return;
    }
    if (hash == nullptr) {
        hash = new Hash<Str_for_hash, 257, 256>;
        for (int i = 0; i < list->Count(); i++) {
            Str_for_hash k;
            k.str = (*list)[i];
            hash->add(k);
            // The list copy dies here, so the table must not depend on its pointer.
            FreeListString((*list)[i]);
        }
        delete list;
        list = nullptr;
    }
    Str_for_hash k;
    k.str = const_cast<char *>(Text);
    hash->add(k);
}

int CompactStringsHash::find(const char *Text) const {
    if (Text == nullptr) {
        return -1;
    }
    if (list != nullptr) {
        for (int i = 0; i < list->Count(); i++) {
            if (std::strcmp((*list)[i], Text) == 0) {
                return i;
            }
        }
        return -1;
    }
    if (hash != nullptr) {
        Str_for_hash k;
        k.str = const_cast<char *>(Text);
        return hash->find(k);
    }
    return -1;
}

void CompactStringsHash::clear() {
    if (list != nullptr) {
        for (int i = 0; i < list->Count(); i++) {
            FreeListString((*list)[i]);
        }
        list->Free();
    }
    if (hash != nullptr) {
        for (int i = 0; i < hash->used; i++) {
            if (hash->pool[i].key.owned) {
                _ExFree(hash->pool[i].key.str);
            }
        }
        delete hash;
        hash = nullptr;
    }
}
