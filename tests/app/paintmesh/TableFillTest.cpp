#include "app/paintmesh/TableFill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Table = uni_hash<unsigned int, unsigned int, 1470993, 512>;

// Every record (index, key, value, next record's index), every bucket's head and the free
// records in stack order.
std::vector<int64_t> State(Table &t) {
    std::vector<int64_t> s{t.hash_size, t.elem_count(), t.blocks.Count()};
    for (int i = 0; i < t.blocks.Count() * 512; i++) {
        const Table::temp_s *r = t.elem_rec(i);
        if (r == nullptr) {
            s.push_back(-1);
            continue;
        }
        s.insert(s.end(), {r->idx, r->key, r->value, r->link != nullptr ? r->link->idx : -1});
    }
    for (int b = 0; b < t.hash_size; b++) {
        s.push_back(t.table[b] != nullptr ? t.table[b]->idx : -1);
    }
    for (int i = 0; i < t.free_recs.Count(); i++) {
        s.push_back(t.free_recs[i]->idx);
    }
    return s;
}

} // namespace

// The filled table is the one the same insertions leave one by one: few buckets so that chains
// are long and shared by many keys, repeated keys, counts inside the first blocks, at a block's
// end and past the blocks cut from large chunks, both kinds of insertion.
TEST(TableFill, LeavesWhatInsertionsOneByOneLeave) {
    struct Case {
        int n, Buckets;
        bool AtHead;
    };
    for (const Case c : {Case{1, 7, false}, Case{512, 7, true}, Case{5000, 13, false}, Case{5000, 13, true},
                         Case{300001, 977, false}, Case{300001, 977, true}, Case{20000, 1, true}}) {
        const auto Key = [](int i) { return unsigned(i) * 2654435761u % 9973u; };
        const auto Value = [](int i) { return unsigned(i) ^ 0x5a5au; };
        Table Ours, Ref;
        Ours.hash_size = Ref.hash_size = c.Buckets;
        ASSERT_TRUE(FillEmptyTable(Ours, c.n, Key, Value, c.AtHead)) << c.n;
        for (int i = 0; i < c.n; i++) {
            if (c.AtHead) {
                Ref.add_quick(Key(i), Value(i));
            } else {
                Ref.add(Key(i), Value(i));
            }
        }
        EXPECT_TRUE(State(Ours) == State(Ref)) << c.n << " elements in " << c.Buckets << " buckets";
        // Both go on alike.
        Ours.add(77, 1);
        Ref.add(77, 1);
        Ours.del(Key(0), 0);
        Ref.del(Key(0), 0);
        Ours.add_quick(78, 2);
        Ref.add_quick(78, 2);
        EXPECT_TRUE(State(Ours) == State(Ref)) << c.n << " elements, then changed";
    }
}

TEST(TableFill, OnlyFillsAnEmptyTable) {
    const auto Key = [](int i) { return unsigned(i); };
    Table t;
    t.hash_size = 5;
    EXPECT_FALSE(FillEmptyTable(t, 0, Key, Key, false));
    EXPECT_EQ(t.elem_count(), 0);
    t.add(3, 4);
    const std::vector<int64_t> Was = State(t);
    EXPECT_FALSE(FillEmptyTable(t, 10, Key, Key, false)) << "a table holding elements";
    EXPECT_TRUE(State(t) == Was);
    t.del(3, 0);
    EXPECT_FALSE(FillEmptyTable(t, 10, Key, Key, true)) << "an emptied table keeps its blocks";
    EXPECT_EQ(t.elem_count(), 0);
}

// Keys rising by one, a run of records each (a mesh's corner lists): every link and head is
// worked out, not sorted. Cases: one key, fewer keys than buckets (heads left empty), keys
// wrapping the buckets several times, a first key past 0 that does not divide the buckets, one
// bucket, keys up to the largest unsigned, and past the blocks cut from large chunks.
TEST(TableFill, RisingKeysLeaveWhatAppendsOneByOneLeave) {
    struct Case {
        unsigned First;
        int Keys, PerKey, Buckets;
    };
    for (const Case c : {Case{0, 1, 4, 7}, Case{0, 5000, 4, 13}, Case{3, 5000, 4, 977}, Case{1000, 7001, 4, 1470993},
                         Case{5, 100003, 3, 977}, Case{0, 20000, 1, 1}, Case{4294967295u - 99u, 100, 2, 7}}) {
        const auto Value = [](int i) { return unsigned(i) * 2654435761u; };
        Table Ours, Ref;
        Ours.hash_size = Ref.hash_size = c.Buckets;
        ASSERT_TRUE(FillEmptyTableByRisingKeys(Ours, c.First, c.Keys, c.PerKey, Value)) << c.Keys;
        for (int i = 0; i < c.Keys * c.PerKey; i++) {
            Ref.add(c.First + unsigned(i / c.PerKey), Value(i));
        }
        EXPECT_TRUE(State(Ours) == State(Ref)) << c.Keys << " keys from " << c.First << " in " << c.Buckets;
        Ours.add(c.First, 1);
        Ref.add(c.First, 1);
        Ours.del(c.First + unsigned(c.Keys - 1), 0);
        Ref.del(c.First + unsigned(c.Keys - 1), 0);
        Ours.add_quick(c.First + 2, 2);
        Ref.add_quick(c.First + 2, 2);
        EXPECT_TRUE(State(Ours) == State(Ref)) << c.Keys << " keys, then changed";
    }
}

TEST(TableFill, RisingKeysOnlyFillAnEmptyTableOfKeysThatFit) {
    const auto Value = [](int i) { return unsigned(i); };
    Table t;
    t.hash_size = 5;
    EXPECT_FALSE(FillEmptyTableByRisingKeys(t, 4294967295u - 9u, 11, 4, Value)) << "keys past the largest";
    EXPECT_FALSE(FillEmptyTableByRisingKeys(t, 0, 0, 4, Value));
    EXPECT_FALSE(FillEmptyTableByRisingKeys(t, 0, 1 << 30, 4, Value)) << "more records than an int counts";
    EXPECT_EQ(t.elem_count(), 0);
    EXPECT_EQ(t.blocks.Count(), 0);
    t.add(3, 4);
    const std::vector<int64_t> Was = State(t);
    EXPECT_FALSE(FillEmptyTableByRisingKeys(t, 0, 10, 4, Value)) << "a table holding elements";
    EXPECT_TRUE(State(t) == Was);
    t.del(3, 0);
    EXPECT_FALSE(FillEmptyTableByRisingKeys(t, 0, 10, 4, Value)) << "an emptied table keeps its blocks";
    EXPECT_EQ(t.elem_count(), 0);
}
