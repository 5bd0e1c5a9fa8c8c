// Filling an empty chained table with millions of elements on the workers, leaving what the
// same insertions one by one would: record indices, keys, values, chains and bucket heads.
#pragma once

#include "app/core/uni_hash.h"
#include "app/paintmesh/FlatFaces.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

// Element i (i < n) gets Key(i) and Value(i), as t.add (AtHead false) or t.add_quick (AtHead
// true) called for i = 0 .. n - 1 would enter them. The records are written a block at a time
// and sorted by range of buckets, keeping their order; then each range's chains are linked by
// one worker (from the back for appends, whose heads are the first of their bucket). False,
// the table left empty, when it was not empty without blocks or memory ran out. Throws nothing.
template <class Table, class KeyOf, class ValueOf>
bool FillEmptyTable(Table &t, int n, const KeyOf &Key, const ValueOf &Value, bool AtHead) {
    using Rec = typename Table::temp_s;
    if (n <= 0 || t.blocks.Count() != 0 || !t._check_table()) {
        return false;
    }
    const uint32_t Buckets = uint32_t(t.hash_size);
    constexpr int Block = 8192;
    const int Blocks = (n + Block - 1) / Block;
    const uint32_t Parts = uint32_t(std::min<int64_t>(Buckets, 64));
    // Bucket b lies in range b / Width.
    const uint32_t Width = uint32_t((uint64_t(Buckets) + Parts - 1) / Parts);
    // Left unset when made: the workers write every one before it is read.
    struct Entry {
        Entry() {}
        Entry(uint32_t r, uint32_t b) : Rec(r), Bucket(b) {}
        uint32_t Rec, Bucket;
    };
    struct Word {
        Word() {}
        uint32_t v;
    };
    PassArray<Word> Bucket;
    PassArray<Entry> ByPart;
    std::vector<uint32_t> At; // block b's next entry of range p: At[b * Parts + p]
    try {
        Bucket.resize(size_t(n));
        ByPart.resize(size_t(n));
        At.assign(size_t(Blocks) * Parts, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (!t._take_fresh(n)) {
        return false;
    }
    const tbb::blocked_range<int> AllBlocks(0, Blocks, 1);
    tbb::parallel_for(AllBlocks, [&](const tbb::blocked_range<int> &r) {
        for (int b = r.begin(); b != r.end(); b++) {
            uint32_t *Count = &At[size_t(b) * Parts];
            for (int i = b * Block; i < n && i < (b + 1) * Block; i++) {
                Rec *e = t._record(i);
                e->key = Key(i);
                e->value = Value(i);
                e->idx = i;
                const uint32_t k = uni_hash_of(e->key) % Buckets;
                Bucket[size_t(i)].v = k;
                Count[k / Width]++;
            }
        }
    });
    // Each range's entries start after the earlier ranges', block by block.
    std::vector<uint32_t> PartStart(size_t(Parts) + 1, 0);
    uint32_t Sum = 0;
    for (uint32_t p = 0; p < Parts; p++) {
        PartStart[p] = Sum;
        for (int b = 0; b < Blocks; b++) {
            const uint32_t c = At[size_t(b) * Parts + p];
            At[size_t(b) * Parts + p] = Sum;
            Sum += c;
        }
    }
    PartStart[Parts] = Sum;
    tbb::parallel_for(AllBlocks, [&](const tbb::blocked_range<int> &r) {
        for (int b = r.begin(); b != r.end(); b++) {
            uint32_t *Next = &At[size_t(b) * Parts];
            for (int i = b * Block; i < n && i < (b + 1) * Block; i++) {
                const uint32_t k = Bucket[size_t(i)].v;
                ByPart[Next[k / Width]++] = Entry{uint32_t(i), k};
            }
        }
    });
    // Records sharing a cache line may be linked by two workers: distinct fields, no race.
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, Parts, 1), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t p = r.begin(); p != r.end(); p++) {
            Rec **Heads = t.table;
            const Entry *const List = ByPart.data();
            const uint32_t First = PartStart[p], End = PartStart[p + 1];
            // The records lie all over the table: each is fetched a few entries ahead.
            constexpr uint32_t Ahead = 16;
            const auto Link = [&](uint32_t j, uint32_t Soon) {
                if (Soon >= First && Soon < End) {
                    __builtin_prefetch(t._record(int(List[Soon].Rec)));
                }
                Rec *e = t._record(int(List[j].Rec));
                e->link = Heads[List[j].Bucket];
                Heads[List[j].Bucket] = e;
            };
            if (AtHead) {
                for (uint32_t j = First; j < End; j++) {
                    Link(j, j + Ahead);
                }
            } else {
                for (uint32_t j = End; j > First; j--) {
                    Link(j - 1, j - 1 >= Ahead ? j - 1 - Ahead : End);
                }
            }
        }
    });
    return true;
}

// Element i (i < Keys * PerKey) gets key First + i / PerKey and Value(i), as t.add called for
// i = 0 .. n - 1 would enter them, for a table of unsigned keys (a key's bucket is the key modulo
// the bucket count): each record links to the next of its key, the last of a key to the first
// of the key one bucket count on, and a bucket's head is the first record of its smallest key.
// No sort is needed: every link is known where the record is written, on the workers. False,
// the table left empty, as FillEmptyTable, or when the keys would pass the largest unsigned.
template <class Table, class ValueOf>
bool FillEmptyTableByRisingKeys(Table &t, unsigned First, int Keys, int PerKey, const ValueOf &Value) {
    using Rec = typename Table::temp_s;
    static_assert(std::is_same_v<decltype(Rec::key), unsigned int>, "keys hashed as themselves");
    if (Keys <= 0 || PerKey <= 0 || int64_t(Keys) * PerKey > INT32_MAX ||
        uint64_t(First) + uint64_t(Keys) > uint64_t(UINT32_MAX) + 1 || t.blocks.Count() != 0 || !t._check_table()) {
        return false;
    }
    const int n = Keys * PerKey;
    const uint64_t Buckets = uint64_t(t.hash_size), End = uint64_t(First) + uint64_t(Keys);
    if (!t._take_fresh(n)) {
        return false;
    }
    constexpr int Block = 8192;
    tbb::parallel_for(tbb::blocked_range<int>(0, (n + Block - 1) / Block, 1), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin() * Block; i < n && i < r.end() * Block; i++) {
            Rec *e = t._record(i);
            const int k = i / PerKey;
            e->key = unsigned(First + unsigned(k));
            e->value = Value(i);
            e->idx = i;
            if (i % PerKey != PerKey - 1) {
                e->link = t._record(i + 1);
            } else if (uint64_t(First) + uint64_t(k) + Buckets < End) {
                e->link = t._record(int((uint64_t(k) + Buckets) * uint64_t(PerKey)));
            } else {
                e->link = nullptr;
            }
        }
    });
    // The heads of an empty table are all null: only the buckets some key falls in are set.
    const uint64_t Shift = uint64_t(First) % Buckets;
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, Buckets, 16384), [&](const tbb::blocked_range<uint64_t> &r) {
        for (uint64_t b = r.begin(); b != r.end(); b++) {
            const uint64_t k = (b + Buckets - Shift) % Buckets; // the smallest key of bucket b, less First
            if (k < uint64_t(Keys)) {
                t.table[b] = t._record(int(k * uint64_t(PerKey)));
            }
        }
    });
    return true;
}
