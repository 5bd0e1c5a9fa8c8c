// Filling an empty chained table with millions of elements on the workers, leaving what the
// same insertions one by one would: record indices, keys, values, chains and bucket heads.
#pragma once

#include "app/core/uni_hash.h"
#include "app/paintmesh/FlatFaces.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <new>

// Element i (i < n) gets Key(i) and Value(i), as t.add (AtHead false) or t.add_quick (AtHead
// true) called for i = 0 .. n - 1 would enter them. The records are written a block at a time;
// then each worker links the records of its own range of buckets, walking all in order (back to
// front for appends, whose heads are the first of their bucket). False, the table left empty,
// when it was not empty without blocks or memory ran out. Throws nothing.
template <class Table, class KeyOf, class ValueOf>
bool FillEmptyTable(Table &t, int n, const KeyOf &Key, const ValueOf &Value, bool AtHead) {
    using Rec = typename Table::temp_s;
    if (n <= 0 || t.blocks.Count() != 0 || !t._check_table()) {
        return false;
    }
    const uint32_t Buckets = uint32_t(t.hash_size);
    PassArray<uint32_t> Bucket;
    try {
        Bucket.resize(size_t(n));
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (!t._take_fresh(n)) {
        return false;
    }
    constexpr int Block = 8192;
    tbb::parallel_for(tbb::blocked_range<int>(0, (n + Block - 1) / Block, 1), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin() * Block; i < n && i < r.end() * Block; i++) {
            Rec *e = t._record(i);
            e->key = Key(i);
            e->value = Value(i);
            e->idx = i;
            Bucket[size_t(i)] = uni_hash_of(e->key) % Buckets;
        }
    });
    // Records sharing a cache line may be linked by two workers: distinct fields, no race.
    const int Parts = std::max(1, std::min(int(Buckets), 2 * tbb::this_task_arena::max_concurrency()));
    tbb::parallel_for(tbb::blocked_range<int>(0, Parts, 1), [&](const tbb::blocked_range<int> &r) {
        for (int p = r.begin(); p != r.end(); p++) {
            const uint32_t Lo = uint32_t(uint64_t(Buckets) * uint64_t(p) / uint64_t(Parts));
            const uint32_t Width = uint32_t(uint64_t(Buckets) * uint64_t(p + 1) / uint64_t(Parts)) - Lo;
            Rec **Heads = t.table;
            const auto Link = [&](int i) {
                const uint32_t b = Bucket[size_t(i)];
                if (b - Lo < Width) {
                    Rec *e = t._record(i);
                    e->link = Heads[b];
                    Heads[b] = e;
                }
            };
            if (AtHead) {
                for (int i = 0; i < n; i++) {
                    Link(i);
                }
            } else {
                for (int i = n - 1; i >= 0; i--) {
                    Link(i);
                }
            }
        }
    });
    return true;
}
