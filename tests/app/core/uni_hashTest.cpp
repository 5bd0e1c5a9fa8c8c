#include "app/core/uni_hash.h"

#include "app/core/BinStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using SmallHash = uni_hash<int, unsigned int, 7, 512>;

template <class H> std::vector<int> ScanAll(H &h) {
    std::vector<int> Out;
    hash_context c;
    for (int i = h.next_i(c); i >= 0; i = h.next_i(c)) {
        Out.push_back(i);
    }
    return Out;
}

template <class H, class K> std::vector<int> KeyValues(H &h, const K &Key) {
    std::vector<int> Out;
    hash_context c;
    h.start_scan(Key, c);
    while (int *v = h.next(c)) {
        Out.push_back(*v);
    }
    return Out;
}

// The record indices of bucket k's chain, in chain order.
template <class H> std::vector<int> ChainOf(const H &h, int k) {
    std::vector<int> Chain;
    for (auto *r = h.table[k]; r != nullptr; r = r->link) {
        Chain.push_back(r->idx);
    }
    return Chain;
}

std::vector<unsigned char> Serialized(auto &h) {
    unsigned char *Data = nullptr;
    const int n = h.simple_serialize(&Data);
    std::vector<unsigned char> Out(Data, Data + n);
    delete[] Data;
    return Out;
}

// A 24-byte value record like the paint mesh's vertex map entries.
struct VMapRecord {
    uint32_t a, b;
    float u, v, w;
    int32_t c;
    bool operator==(const VMapRecord &) const = default;
};
static_assert(sizeof(VMapRecord) == 24);

} // namespace

TEST(uni_hash, AFreshTableFindsNothingAndMakesOnlyItsBuckets) {
    uni_hash<int, unsigned int, 3517, 512> h;
    EXPECT_EQ(h.table, nullptr);
    EXPECT_EQ(h.get(5), nullptr);
    EXPECT_EQ(h.size(5), 0);
    EXPECT_FALSE(h.del(5, -1));
    hash_context c;
    EXPECT_EQ(h.next(c), nullptr);
    hash_context d;
    EXPECT_EQ(h.next_i(d), -1);
    EXPECT_EQ(h.elem_count(), 0);
    EXPECT_NE(h.table, nullptr);
    EXPECT_EQ(h.blocks.Count(), 0);
}

TEST(uni_hash, IndicesAreStableAndFreedOnesComeBackFirst) {
    uni_hash<int, unsigned int, 3517, 512> h;
    EXPECT_EQ(h.get_free_idx(), 0);
    for (int i = 0; i < 513; i++) {
        ASSERT_EQ(h.add_i(unsigned(i), i), i);
    }
    EXPECT_EQ(h.blocks.Count(), 2);
    int *Three = h.elem(3);
    ASSERT_NE(Three, nullptr);
    for (int i = 513; i < 5000; i++) {
        h.add(unsigned(i), i);
    }
    EXPECT_EQ(h.elem(3), Three); // records never move
    EXPECT_TRUE(h.del(3u, 0));
    EXPECT_EQ(h.elem(3), nullptr);
    EXPECT_EQ(h.elem_rec(3), nullptr);
    EXPECT_EQ(h.elem_count(), 4999);
    EXPECT_EQ(h.get_free_idx(), 3);
    EXPECT_EQ(h.add_i(77777u, 1), 3);
    EXPECT_EQ(h.elem_rec(3)->key, 77777u);
    EXPECT_EQ(h.get_free_idx(), 5000);
    EXPECT_EQ(h.elem_count(), 5000);
}

TEST(uni_hash, AddedBlocksAreTakenAsRunningOutWouldTakeThem) {
    // Two tables, one grown by insertions alone, one given its blocks ahead: the same indices.
    uni_hash<int, unsigned int, 7, 4> a, b;
    for (int i = 0; i < 3; i++) {
        a.add(unsigned(i), i);
        b.add(unsigned(i), i);
    }
    ASSERT_TRUE(b._add_block());
    EXPECT_EQ(b.blocks.Count(), 2);
    EXPECT_EQ(b.elem_count(), 3);
    EXPECT_EQ(b.free_recs.Count(), 5);
    // The new block's first record is on top, above what was free before.
    EXPECT_EQ(b.get_free_idx(), 4);
    std::vector<int> Got;
    for (int i = 0; i < 5; i++) {
        Got.push_back(b.add_i(9, i));
    }
    EXPECT_EQ(Got, (std::vector<int>{4, 5, 6, 7, 3}));
    // Running out on an empty stack: the same as before there was a separate step.
    for (int i = 3; i < 9; i++) {
        EXPECT_EQ(a.add_i(unsigned(i), i), i);
    }
    EXPECT_EQ(a.blocks.Count(), 3);
}

TEST(uni_hash, RepeatedKeysKeepChainOrder) {
    SmallHash h; // 7 buckets: keys 1, 8 and 15 share one chain
    h.add(1u, 10);
    h.add(8u, 80);
    h.add(1u, 11);
    EXPECT_EQ(h.size(1u), 2);
    EXPECT_EQ(*h.get(1u, 0), 10);
    EXPECT_EQ(*h.get(1u, 1), 11);
    EXPECT_EQ(*h.get(1u, -4), 10);
    EXPECT_EQ(h.get(1u, 2), nullptr);
    EXPECT_EQ(h.get_i(1u, 1), 2);
    h.add_quick(1u, 12);
    EXPECT_EQ(*h.get(1u, 0), 12);
    EXPECT_EQ(KeyValues(h, 1u), (std::vector<int>{12, 10, 11}));

    h.def_value = -5;
    int *Made = h.get(1u, 5, true);
    ASSERT_NE(Made, nullptr);
    EXPECT_EQ(*Made, -5);
    EXPECT_EQ(h.size(1u), 4);
    EXPECT_EQ(h.get_i(15u, 3, true), 5);
    EXPECT_EQ(h.elem_count(), 6);
}

TEST(uni_hash, DeleteOneOrAllOfAKey) {
    SmallHash h;
    for (auto [k, v] : std::vector<std::pair<unsigned, int>>{{1, 1}, {8, 8}, {1, 2}, {15, 15}, {1, 3}, {8, 9}}) {
        h.add(k, v);
    }
    EXPECT_TRUE(h.del(1u, 1));
    EXPECT_EQ(KeyValues(h, 1u), (std::vector<int>{1, 3}));
    EXPECT_FALSE(h.del(1u, 2));
    EXPECT_TRUE(h.del(1u, -1));
    EXPECT_EQ(h.size(1u), 0);
    EXPECT_FALSE(h.del(1u, -1));
    EXPECT_EQ(KeyValues(h, 8u), (std::vector<int>{8, 9}));
    std::vector<int> Chain; // the rest of the shared chain keeps its order
    for (auto *r = h.table[1]; r != nullptr; r = r->link) {
        Chain.push_back(r->value);
    }
    EXPECT_EQ(Chain, (std::vector<int>{8, 15, 9}));
    EXPECT_TRUE(h.del_elm(8u, 9));
    EXPECT_FALSE(h.del_elm(8u, 9));
    EXPECT_EQ(h.elem_count(), 2);
}

TEST(uni_hash, AddOnceAndAddUniq) {
    SmallHash h;
    h.add(2u, 1);
    h.add(2u, 2);
    EXPECT_EQ(*h.add_once(2u, 5), 5);
    EXPECT_EQ(KeyValues(h, 2u), (std::vector<int>{5, 2}));
    EXPECT_EQ(h.add_once_i(2u, 6), 0);
    EXPECT_EQ(h.add_once_i(9u, 6), 2);
    int *Present = h.get(2u, 1);
    EXPECT_EQ(h.add_uniq(2u, 2), Present);
    EXPECT_EQ(h.elem_count(), 3);
    h.add_uniq(2u, 3);
    EXPECT_EQ(KeyValues(h, 2u), (std::vector<int>{6, 2, 3}));
}

// add_uniq walks its chain once; the two-walk form (search, then add) is the reference: the
// same records, chains and free stack after a mix of additions and deletions in shared chains.
TEST(uni_hash, AddUniqMatchesSearchThenAdd) {
    SmallHash a, b;
    auto Reference = [](SmallHash &h, unsigned int Key, int Value) {
        for (auto *r = h.table != nullptr ? h.table[Key % 7] : nullptr; r != nullptr; r = r->link) {
            if (r->key == Key && r->value == Value) {
                return &r->value;
            }
        }
        return h.add(Key, Value);
    };
    uint32_t Seed = 12345;
    for (int Step = 0; Step < 3000; Step++) {
        Seed = Seed * 1103515245u + 12345u;
        const unsigned int Key = (Seed >> 8) % 40;
        const int Value = int((Seed >> 16) % 5);
        if ((Seed >> 28) < 4) {
            EXPECT_EQ(a.del_elm(Key, Value), b.del_elm(Key, Value));
            continue;
        }
        int *InA = a.add_uniq(Key, Value);
        int *InB = Reference(b, Key, Value);
        ASSERT_NE(InA, nullptr);
        ASSERT_NE(InB, nullptr);
        EXPECT_EQ(a.get_free_idx(), b.get_free_idx());
    }
    ASSERT_EQ(a.elem_count(), b.elem_count());
    for (int i = 0; i < a.blocks.Count() * 512; i++) {
        auto *ra = a.elem_rec(i);
        auto *rb = b.elem_rec(i);
        ASSERT_EQ(ra != nullptr, rb != nullptr);
        if (ra != nullptr) {
            EXPECT_EQ(ra->key, rb->key);
            EXPECT_EQ(ra->value, rb->value);
        }
    }
    for (int k = 0; k < 7; k++) {
        EXPECT_EQ(ChainOf(a, k), ChainOf(b, k)) << "bucket " << k;
    }
    ASSERT_EQ(a.free_recs.Count(), b.free_recs.Count());
    for (int i = 0; i < a.free_recs.Count(); i++) {
        EXPECT_EQ(a.free_recs[i]->idx, b.free_recs[i]->idx);
    }
}

// A rehash changes only how keys share buckets: each key's values in order, indices, the free
// stack and later additions are those of a table never rehashed, for small and mapped tables.
TEST(uni_hash, RehashKeepsEveryKeysChainIndicesAndFreeRecords) {
    using Table = uni_hash<int, unsigned int, 7, 512>;
    // Bucket counts before and after; the larger first count is more than rehash fetches ahead.
    const std::pair<int, int> Rows[] = {{7, 1}, {7, 5}, {7, 1 << 20}, {97, 5}, {97, 1 << 20}};
    for (const auto &[From, Buckets] : Rows) {
        SCOPED_TRACE(testing::Message() << From << " to " << Buckets);
        Table a, b;
        a.rehash(From);
        b.rehash(From);
        for (int i = 0; i < 900; i++) {
            a.add(unsigned(i % 61), i);
            b.add(unsigned(i % 61), i);
        }
        for (int i = 0; i < 900; i += 7) {
            a.del_elm(unsigned(i % 61), i);
            b.del_elm(unsigned(i % 61), i);
        }
        ASSERT_TRUE(a.rehash(Buckets));
        EXPECT_EQ(a.hash_size, Buckets);
        for (int Round = 0; Round < 2; Round++) {
            for (unsigned int k = 0; k < 61; k++) {
                EXPECT_EQ(KeyValues(a, k), KeyValues(b, k)) << "key " << k;
            }
            EXPECT_EQ(ScanAll(a), ScanAll(b));
            EXPECT_EQ(a.get_free_idx(), b.get_free_idx());
            EXPECT_EQ(a.add_i(3u, -1), b.add_i(3u, -1));
            EXPECT_EQ(*a.add_uniq(3u, 6), *b.add_uniq(3u, 6));
        }
    }
    Table Empty;
    EXPECT_FALSE(Empty.rehash(0));
    EXPECT_TRUE(Empty.rehash(11));
    EXPECT_EQ(Empty.table, nullptr) << "no bucket table before it is needed";
    Empty.add(4u, 1);
    EXPECT_EQ(Empty.hash_size, 11);
    EXPECT_EQ(Empty.table[4], Empty.elem_rec(0));
}

// A rehash whose walk is handed out in ranges, walked in any order, leaves every bucket's chain
// as the one walk does: ranges are taken only when the new count is a multiple of the old.
TEST(uni_hash, RehashInRangesLeavesTheChainsOfOneWalk) {
    using Table = uni_hash<int, unsigned int, 7, 512>;
    static size_t Populated = 0;
    const auto Hook = [](void *Block, std::size_t Bytes) {
        EXPECT_NE(Block, nullptr);
        Populated += Bytes;
    };
    // Old and new bucket counts; 1 << 19 heads take a mapped table (given to the hook).
    const std::pair<int, int> Rows[] = {{7, 28}, {7, 7}, {97, 5}, {97, 1 << 19}, {4096, 1 << 19}, {1 << 17, 1 << 19}};
    for (const auto &[From, Buckets] : Rows) {
        SCOPED_TRACE(testing::Message() << From << " to " << Buckets);
        Table a, b;
        a.rehash(From);
        b.rehash(From);
        // Keys spread far apart, several values each, with holes left by deletions.
        for (int i = 0; i < 20000; i++) {
            const unsigned int Key = unsigned(i % 2003) * 7919u;
            a.add(Key, i);
            b.add(Key, i);
        }
        for (int i = 0; i < 20000; i += 5) {
            const unsigned int Key = unsigned(i % 2003) * 7919u;
            a.del_elm(Key, i);
            b.del_elm(Key, i);
        }
        ASSERT_TRUE(b.rehash(Buckets));
        bool Spread = false;
        Populated = 0;
        // The ranges backwards, as workers might finish them.
        ASSERT_TRUE(a.rehash(Buckets, +Hook, [&](int n, const auto &Walk) {
            Spread = true;
            for (int To = n; To > 0; To -= std::min(To, 100)) {
                Walk(std::max(0, To - 100), To);
            }
        }));
        EXPECT_EQ(Spread, Buckets % From == 0);
        EXPECT_EQ(Populated > 0, size_t(Buckets) * sizeof(void *) >= ExHugePage);
        ASSERT_EQ(a.hash_size, b.hash_size);
        for (int k = 0; k < Buckets; k++) {
            ASSERT_EQ(ChainOf(a, k), ChainOf(b, k)) << "bucket " << k;
        }
    }
}

// A dense table takes the mapping an earlier one kept, with every head emptied, not the keys
// the earlier table left there; a fresh mapping has its pages taken instead; small tables take
// the usual way.
TEST(uni_hash, DenseTableStartsEmptyOnAKeptMapping) {
    using Table = uni_hash<int, unsigned int, 7, 512>;
    static int Cleared = 0, Populated = 0;
    const auto Clear = [](void *Block, std::size_t Bytes) {
        Cleared++;
        std::memset(Block, 0, Bytes);
    };
    const auto Populate = [](void *, std::size_t) { Populated++; };
    constexpr int Buckets = 1 << 19; // 4 MB of heads
    for (int Round = 0; Round < 2; Round++) {
        SCOPED_TRACE(Round);
        const int ClearedBefore = Cleared, PopulatedBefore = Populated;
        Table a;
        a.rehash(Buckets);
        ASSERT_TRUE(a._check_dense_table(+Clear, +Populate));
        // The first round may find a mapping another test kept; the second finds the first's.
        EXPECT_EQ(Cleared - ClearedBefore + Populated - PopulatedBefore, 1);
        if (Round == 1) {
            EXPECT_EQ(Cleared - ClearedBefore, 1) << "the first round's table was kept";
        }
        int Heads = 0;
        for (int k = 0; k < Buckets; k++) {
            Heads += a.table[k] != nullptr;
        }
        EXPECT_EQ(Heads, 0);
        for (int i = 0; i < 50000; i++) {
            a.add(unsigned(i) * 2654435761u, i);
        }
        EXPECT_EQ(KeyValues(a, 7u * 2654435761u), std::vector<int>{7});
    }
    Table Small;
    Small.rehash(97);
    const int ClearedBefore = Cleared, PopulatedBefore = Populated;
    ASSERT_TRUE(Small._check_dense_table(+Clear, +Populate));
    EXPECT_EQ(Cleared + Populated, ClearedBefore + PopulatedBefore) << "a small table is not mapped";
    Small.add(5u, 1);
    EXPECT_EQ(KeyValues(Small, 5u), std::vector<int>{1});
}

TEST(uni_hash, KeyScanSurvivesDeletingWhatItReturned) {
    SmallHash h;
    for (int i = 0; i < 12; i++) {
        h.add(unsigned(1 + 7 * (i % 3)), i); // keys 1, 8, 15 in one chain
    }
    EXPECT_EQ(KeyValues(h, 8u), (std::vector<int>{1, 4, 7, 10}));
    std::vector<int> Seen;
    hash_context c;
    h.start_scan(8u, c);
    for (int i = h.next_i(c); i >= 0; i = h.next_i(c)) {
        Seen.push_back(*h.elem(i));
        EXPECT_TRUE(h.del_elm(8u, *h.elem(i)));
    }
    EXPECT_EQ(Seen, (std::vector<int>{1, 4, 7, 10}));
    EXPECT_EQ(h.size(8u), 0);
    h.start_scan(1u, c);
    Seen.clear();
    while (auto *r = h.next_key(c)) {
        Seen.push_back(r->value);
    }
    EXPECT_EQ(Seen, (std::vector<int>{0, 3, 6, 9}));
    h.start_scan(22u, c);
    EXPECT_EQ(h.next(c), nullptr);
}

TEST(uni_hash, FullScanIsInIndexOrderAndSurvivesDeletion) {
    uni_hash<int, unsigned int, 3517, 16> h;
    for (int i = 0; i < 40; i++) {
        h.add(unsigned(i * 3517), i); // all in bucket 0
    }
    h.del(5u * 3517, 0);
    h.del(20u * 3517, 0);
    std::vector<int> Expected;
    for (int i = 0; i < 40; i++) {
        if (i != 5 && i != 20) {
            Expected.push_back(i);
        }
    }
    EXPECT_EQ(ScanAll(h), Expected);
    hash_context c;
    std::vector<int> Seen;
    while (auto *r = h.next_key(c)) {
        Seen.push_back(r->idx);
        EXPECT_TRUE(h.del(r->key, 0)); // the element just returned
    }
    EXPECT_EQ(Seen, Expected);
    EXPECT_EQ(h.elem_count(), 0);
}

TEST(uni_hash, ResetsKeepOrReleaseTheBlocks) {
    uni_hash<int, unsigned int, 3517, 512> h;
    for (int i = 0; i < 600; i++) {
        h.add(unsigned(i), i);
    }
    h.fast_reset();
    EXPECT_EQ(h.blocks.Count(), 2);
    EXPECT_EQ(h.elem_count(), 0);
    EXPECT_EQ(h.get(5u), nullptr);
    EXPECT_EQ(h.add_i(9u, 9), 0);
    EXPECT_EQ(h.add_i(10u, 9), 1);

    // optimal_reset: more than 9 blocks -> all released
    uni_hash<int, unsigned int, 3517, 512> a;
    for (int i = 0; i < 10 * 512; i++) {
        a.add(unsigned(i), i);
    }
    a.optimal_reset();
    EXPECT_EQ(a.blocks.Count(), 0);
    EXPECT_EQ(a.table, nullptr);
    EXPECT_EQ(a.add_i(1u, 1), 0);

    // 9 blocks and more than N / 2 elements -> every head cleared, blocks kept
    uni_hash<int, unsigned int, 3517, 512> b;
    for (int i = 0; i < 9 * 512; i++) {
        b.add(unsigned(i), i);
    }
    b.optimal_reset();
    EXPECT_EQ(b.blocks.Count(), 9);
    for (int i = 0; i < 3517; i++) {
        ASSERT_EQ(b.table[i], nullptr);
    }
    EXPECT_EQ(b.add_i(1u, 1), 0);

    // few elements -> only their heads cleared
    uni_hash<int, unsigned int, 3517, 512> f;
    for (int i = 0; i < 10; i++) {
        f.add(unsigned(i * 100), i);
    }
    f.optimal_reset();
    EXPECT_EQ(f.blocks.Count(), 1);
    EXPECT_EQ(f.elem_count(), 0);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(f.get(unsigned(i * 100)), nullptr);
    }
    EXPECT_EQ(f.add_i(1u, 1), 0);
    EXPECT_EQ(ScanAll(f), std::vector<int>{0});
}

// Large tables take their later record blocks from huge-page chunks and a large bucket table
// from a zeroed mapping; indices, addresses, chain and free order must not notice. Rows: a
// block of 12 KB (chunks of many blocks) and one larger than a huge page (one per chunk).
template <int B> void CheckLargeTable(int Elements, int Buckets) {
    SCOPED_TRACE(testing::Message() << "B " << B << ", " << Elements << " elements");
    uni_hash<int, unsigned int, 7, B> h;
    h.hash_size = Buckets;
    std::vector<int *> At;
    for (int i = 0; i < Elements; i++) {
        const int k = h.add_i(unsigned(i) * 7919u, i);
        ASSERT_EQ(k, i);
        At.push_back(h.elem(k));
    }
    EXPECT_EQ(h.elem_count(), Elements);
    for (int i = 0; i < Elements; i += 97) {
        ASSERT_EQ(h.get(unsigned(i) * 7919u), At[size_t(i)]); // the records never moved
        ASSERT_EQ(*At[size_t(i)], i);
    }
    // Freed records come back last freed first, across blocks of either kind.
    const int Freed[3] = {3, Elements / 2, Elements - 2};
    for (int i : Freed) {
        ASSERT_TRUE(h.del(unsigned(i) * 7919u, 0));
    }
    EXPECT_EQ(h.add_i(1u, -1), Freed[2]);
    EXPECT_EQ(h.add_i(2u, -2), Freed[1]);
    EXPECT_EQ(h.add_i(3u, -3), Freed[0]);
    EXPECT_EQ(h.add_i(4u, -4), Elements);
    const std::vector<int> Scan = ScanAll(h);
    ASSERT_EQ(int(Scan.size()), Elements + 1);
    for (int i = 0; i <= Elements; i++) {
        ASSERT_EQ(Scan[size_t(i)], i);
    }
    // Emptied with the blocks kept: the same records are handed out again, from index 0.
    const int Blocks = h.blocks.Count();
    h.fast_reset();
    for (int i = 0; i < Buckets; i++) {
        ASSERT_EQ(h.table[i], nullptr);
    }
    for (int i = 0; i < Elements; i++) {
        ASSERT_EQ(h.add_i(unsigned(i), i), i);
    }
    EXPECT_EQ(h.blocks.Count(), Blocks);
    EXPECT_EQ(h.elem(Elements - 1), At[size_t(Elements - 1)]);
    h.reset();
    EXPECT_EQ(h.blocks.Count(), 0);
    EXPECT_EQ(h.table, nullptr);
    EXPECT_EQ(h.add_i(5u, 5), 0);
    EXPECT_EQ(*h.get(5u), 5);
}

// fast_reset clears only the heads of the stored elements' buckets when they are few against
// the buckets, else the whole table: either way every head is null and indices start again.
TEST(uni_hash, FastResetEmptiesTablesOfFewAndOfManyElements) {
    const int Buckets = 1 << 16;
    for (const int Elements : {1, 100, Buckets / 32 - 1, Buckets / 32, 5000}) {
        uni_hash<int, unsigned int, 3517, 512> h;
        h.hash_size = Buckets;
        for (int i = 0; i < Elements; i++) {
            // Spread over the table, in pairs of keys a table apart that share their bucket.
            h.add(unsigned(i / 2) * 37u + unsigned(i % 2) * unsigned(Buckets), i);
        }
        const int Blocks = h.blocks.Count();
        h.fast_reset();
        EXPECT_EQ(h.elem_count(), 0) << Elements;
        EXPECT_EQ(h.blocks.Count(), Blocks) << Elements;
        for (int i = 0; i < Buckets; i++) {
            ASSERT_EQ(h.table[i], nullptr) << Elements << " elements, bucket " << i;
        }
        EXPECT_EQ(h.get(0u), nullptr);
        EXPECT_EQ(h.add_i(7u, 7), 0);
        EXPECT_EQ(h.add_i(7u + unsigned(Buckets), 8), 1);
        EXPECT_EQ(KeyValues(h, 7u), (std::vector<int>{7}));
    }
}

TEST(uni_hash, LargeTablesKeepIndicesAddressesAndOrder) {
    // 400,000 elements of 24-byte records: 2 MB from new[], then chunks of 4 and 8 MB.
    CheckLargeTable<512>(400000, 300007);
    // Blocks of 2.4 MB: the first from new[], every later one a chunk of its own.
    CheckLargeTable<100000>(250000, 1 << 19);
    // Again, in the chunks the first table kept, whatever they still hold.
    CheckLargeTable<512>(400000, 300007);
}

// Two tables hold the same records (index, key, value, next record), chains, free stack and
// next index.
template <class H> void ExpectSameTable(H &a, H &b) {
    ASSERT_EQ(a.blocks.Count(), b.blocks.Count());
    ASSERT_EQ(a.elem_count(), b.elem_count());
    ASSERT_EQ(a.hash_size, b.hash_size);
    for (int i = 0; i < a.blocks.Count() * 512; i++) {
        auto *ra = a.elem_rec(i);
        auto *rb = b.elem_rec(i);
        ASSERT_EQ(ra != nullptr, rb != nullptr) << "record " << i;
        if (ra != nullptr) {
            ASSERT_EQ(ra->key, rb->key) << "record " << i;
            ASSERT_EQ(ra->value, rb->value) << "record " << i;
            ASSERT_EQ(ra->link != nullptr ? ra->link->idx : -1, rb->link != nullptr ? rb->link->idx : -1);
        }
    }
    for (int k = 0; a.table != nullptr && k < a.hash_size; k++) {
        ASSERT_EQ(a.table[k] != nullptr ? a.table[k]->idx : -1, b.table[k] != nullptr ? b.table[k]->idx : -1);
    }
    ASSERT_EQ(a.free_recs.Count(), b.free_recs.Count());
    for (int i = 0; i < a.free_recs.Count(); i++) {
        ASSERT_EQ(a.free_recs[i]->idx, b.free_recs[i]->idx);
    }
    EXPECT_EQ(a.add_i(5u, -5), b.add_i(5u, -5));
}

// add_run leaves what adds one at a time leave: into a fresh table, after deletions (freed
// records first), into chains of present keys, across the blocks from new[] into one chunk
// (taken by the hook, or not), and into a table whose current chunk has room.
TEST(uni_hash, AddRunIsAddOneAfterAnother) {
    using Table = uni_hash<int, unsigned int, 7, 512>;
    static size_t Populated = 0;
    const auto Hook = [](void *Block, std::size_t Bytes) {
        std::memset(Block, 0xA5, Bytes); // what the records held before must not matter
        Populated += Bytes;
    };
    struct Row {
        const char *Name;
        int Before, Deleted, Run, Buckets;
        unsigned KeyStep;
        bool WithHook;
        bool Maps; // the run maps a chunk of its own, which the hook takes
    };
    const Row Rows[] = {
        {"fresh, faces of four", 0, 0, 4000, 7, 1, false, false},
        {"after deletions", 3000, 700, 2000, 97, 3, true, false},
        {"into chunks", 1000, 10, 400000, 300007, 1, true, true},
        {"into chunks, no hook", 0, 0, 300000, 1 << 16, 7919, false, false},
        {"room left in the chunk", 200000, 5, 5000, 1021, 1, true, false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        Table a, b;
        a.rehash(r.Buckets);
        b.rehash(r.Buckets);
        for (int i = 0; i < r.Before; i++) {
            a.add(unsigned(i % 613), i);
            b.add(unsigned(i % 613), i);
        }
        for (int i = 0; i < r.Deleted; i++) {
            const unsigned Key = unsigned(i * 37 % 613);
            EXPECT_EQ(a.del(Key, 0), b.del(Key, 0));
        }
        // Four elements per key, keys running on from where the table's keys end.
        const auto Key = [&](int i) { return unsigned(600 + i / 4) * r.KeyStep; };
        const auto Value = [&](int i) { return i * 3 + 1; };
        Populated = 0;
        ASSERT_TRUE(a.add_run(r.Run, Key, Value, r.WithHook ? +Hook : nullptr));
        for (int i = 0; i < r.Run; i++) {
            ASSERT_NE(b.add(Key(i), Value(i)), nullptr);
        }
        EXPECT_EQ(Populated > 0, r.Maps);
        ExpectSameTable(a, b);
    }
    Table Empty;
    EXPECT_TRUE(Empty.add_run(0, [](int) { return 1u; }, [](int) { return 1; }, nullptr));
    EXPECT_EQ(Empty.elem_count(), 0);
}

// add_many leaves what adds of one key one at a time leave: onto a present chain shared with
// other keys, after deletions (freed records first), across a block boundary, into an empty
// table, and nothing for n = 0.
TEST(uni_hash, AddManyIsAddOneAfterAnother) {
    using Table = uni_hash<int, unsigned int, 7, 512>;
    struct Row {
        const char *Name;
        int Before, Deleted, Run;
        unsigned Key;
    };
    const Row Rows[] = {
        {"onto a shared chain", 40, 0, 5, 3u},
        {"after deletions", 300, 60, 9, 10u},
        {"across blocks", 500, 0, 700, 4u},
        {"empty table", 0, 0, 4, 1u},
        {"nothing", 30, 0, 0, 2u},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        Table a, b;
        for (int i = 0; i < r.Before; i++) {
            a.add(unsigned(i % 11), i);
            b.add(unsigned(i % 11), i);
        }
        for (int i = 0; i < r.Deleted; i++) {
            EXPECT_EQ(a.del(unsigned(i % 5), 0), b.del(unsigned(i % 5), 0));
        }
        const auto Value = [](int i) { return 1000 + i; };
        ASSERT_TRUE(a.add_many(r.Key, r.Run, Value));
        for (int i = 0; i < r.Run; i++) {
            ASSERT_NE(b.add(r.Key, Value(i)), nullptr);
        }
        ExpectSameTable(a, b);
    }
}

// A fresh large bucket table has null heads without a fill, also after being released.
TEST(uni_hash, LargeBucketTableStartsEmpty) {
    uni_hash<int, unsigned int, 3517, 512> h;
    for (int Round = 0; Round < 2; Round++) {
        h.hash_size = 1 << 20;
        ASSERT_TRUE(h._check_table());
        for (int i = 0; i < h.hash_size; i += 4099) {
            ASSERT_EQ(h.table[i], nullptr);
        }
        h.add(12345u, 1);
        EXPECT_EQ(h.size(12345u), 1);
        EXPECT_EQ(h.size(12345u + (1u << 20)), 0);
        h.reset();
    }
}

TEST(uni_hash, ABucketCountSetWhileEmptyTakesNsPlace) {
    uni_hash<int, unsigned int, 3517, 512> h;
    h.hash_size = 5;
    h.add(3u, 1);
    h.add(8u, 2);
    ASSERT_NE(h.table[3], nullptr);
    EXPECT_EQ(h.table[3]->link->value, 2);
    h.reset();
    h.hash_size = 0; // refused rather than divided by
    EXPECT_EQ(h.add(1u, 1), nullptr);
    EXPECT_EQ(h.get(1u), nullptr);
    EXPECT_EQ(h.elem_count(), 0);
}

TEST(uni_hashKeys, HashesOfTheKeyTypes) {
    struct Row {
        const char *What;
        uint32_t Hash, Expected;
    } Rows[] = {
        {"DWORDS2 {1,0}", DWORDS2{1, 0}.hash(), 1},
        {"DWORDS2 {0,1}", DWORDS2{0, 1}.hash(), 123761},
        {"bi_DWORD {2,3}", bi_DWORD{2, 3}.hash(), 2 + 3 * 123761},
        {"DWORDS2N", DWORDS2N{4, 1, {9, 9, 9}, {1, 2, 3}}.hash(), 4 + 123761},
        {"DWORDS2A", DWORDS2A{1, 2, 3}.hash(), 1 + 2 * 12361 + 3 * 17217},
        {"DWORDS3", DWORDS3{1, 2, 3}.hash(), 1 + 2 * 123761 + 3 * 17393},
        {"tri_DWORD {1,2,3}", tri_DWORD{1, 2, 3}.hash(), 253436},
        {"quad_DWORD", quad_DWORD{1, 2, 3, 4}.hash(), 253436 + 4 * 98641},
        {"tri_int", tri_int{1, -1, 2}.hash(), 1 - 256 + 2 * 1048576},
        {"Vector3DI", Vector3DI{1, 2, -1}.hash(), uint32_t(1 + 2 * 4096 - 16777216)},
        {"Vector4DH", Vector4DH{1, 2, 3, 4}.hash(), 1 + 2 * 1024 + 3 * 1048576 + 4 * 131072},
        {"Vector3DH", Vector3DH{1, -1, 2, 3}.hash(), uint32_t(16 - 16384 + 2 * 16777216 + 3)},
        {"Vector3DH wraps z", Vector3DH{0, 0, 256, 0}.hash(), 0},
        {"cube_EDGE {-1,0,0,0}", cube_EDGE{-1, 0, 0, 0}.hash(), 65535},
        {"cube_EDGE {0,0,0,-1}", cube_EDGE{0, 0, 0, -1}.hash(), 4294967295u},
        {"cube_EDGE {0,1,2,0}", cube_EDGE{0, 1, 2, 0}.hash(), 65536 + 2 * 1971},
        {"bi_cube_EDGE", bi_cube_EDGE{{-1, 0, 0, 0}, {0, 0, 0, 1}}.hash(), 65536},
        {"HVec3", HVec3{1.0f, 0.0f, -0.0f}.hash(), 0x3F800000u + 0x80000000u},
        {"hVec3", hVec3{2.0f, 0, 0}.hash(), 0x40000000u},
        {"hVec31", hVec31{1, 2, 3, 77}.hash(), 77},
        {"PNTC_vertex", PNTC_vertex{78, 1, 2, 3}.hash(), 78},
        {"float2nh", float2nh{1.0f, 2.0f, 5, 6, 7}.hash(), 0x3F800000u ^ 0x40000000u},
        {"int -1", uni_hash_of(-1), 0xFFFFFFFFu},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(r.Hash, r.Expected) << r.What;
    }
    EXPECT_EQ(uni_hash_of(-1) % 3517u, 3378u);
    EXPECT_EQ((DWORDS2{0, 1}.hash() % 3517u), 666u);
}

TEST(uni_hashKeys, EqualityOfFloatKeys) {
    EXPECT_FALSE((Vector3DH{0, 0, 256, 0} == Vector3DH{0, 0, 0, 0}));
    const DWORDS2N a{1, 2, {0, 0, 0}, {1, 1, 1}};
    EXPECT_TRUE((a == DWORDS2N{1, 2, {0.0005f, 0, 0}, {1, 1, 1}}));
    EXPECT_FALSE((a == DWORDS2N{1, 2, {0.002f, 0, 0}, {1, 1, 1}}));
    EXPECT_FALSE((a == DWORDS2N{1, 2, {0, 0, 0}, {1, 1, 1.002f}}));
    EXPECT_FALSE((a == DWORDS2N{1, 3, {0, 0, 0}, {1, 1, 1}}));
    EXPECT_TRUE((hVec31{0, 0, 0, 5} == hVec31{0.0005f, 0, 0, 5}));
    EXPECT_FALSE((PNTC_vertex{5, 0, 0, 0} == PNTC_vertex{5, 0, 0.002f, 0}));
    EXPECT_TRUE((HVec3{0.0f, 1, 1} == HVec3{-0.0f, 1, 1}));
    const float NaN = std::nanf("");
    EXPECT_FALSE((hVec3{NaN, 0, 0} == hVec3{NaN, 0, 0}));
    EXPECT_FALSE((float2nh{1, 2, 3, 4, 5} == float2nh{1, 2, 3, 4, 6}));

    uni_hash<unsigned int, hVec3, 3517, 512> h;
    h.add(hVec3{0.0f, 1, 2}, 1);
    EXPECT_NE(h.get(hVec3{0.0f, 1, 2}), nullptr);
    EXPECT_EQ(h.get(hVec3{-0.0f, 1, 2}), nullptr); // another bucket
    h.add(hVec3{NaN, 1, 2}, 2);
    EXPECT_EQ(h.get(hVec3{NaN, 1, 2}), nullptr);

    uni_hash<unsigned int, DWORDS2N, 100000, 1024> n;
    n.add(a, 7);
    ASSERT_NE(n.get(DWORDS2N{1, 2, {0, 0.0005f, 0}, {1, 1, 1}}), nullptr);
    EXPECT_EQ(n.get(DWORDS2N{1, 2, {0, 0.002f, 0}, {1, 1, 1}}), nullptr);
    uni_hash<unsigned int, comms::hVec3, 800000, 8192> Unused;
    EXPECT_EQ(Unused.elem_count(), 0);
}

namespace {

// Fills a table with keys made from 0..n-1 (every fifth one twice), then checks lookup,
// deletion, the full scan and a serialise round trip against a reference map.
template <class K, int N, int B, class Make> void Exercise(Make MakeKey, int n = 3000) {
    uni_hash<int, K, N, B> h;
    for (int i = 0; i < n; i++) {
        h.add(MakeKey(i), i);
        if (i % 5 == 0) {
            h.add(MakeKey(i), -i);
        }
    }
    ASSERT_EQ(h.elem_count(), n + (n + 4) / 5);
    for (int i = 0; i < n; i++) {
        ASSERT_EQ(h.size(MakeKey(i)), i % 5 == 0 ? 2 : 1) << i;
        ASSERT_EQ(*h.get(MakeKey(i)), i);
    }
    for (int i = 0; i < n; i += 2) {
        ASSERT_TRUE(h.del(MakeKey(i), -1));
    }
    for (int i = 0; i < n; i++) {
        ASSERT_EQ(h.get(MakeKey(i)) != nullptr, i % 2 == 1) << i;
    }
    std::map<int, int> Seen;
    hash_context c;
    while (auto *r = h.next_key(c)) {
        Seen[r->value]++;
    }
    EXPECT_EQ(int(Seen.size()), h.elem_count());

    unsigned char *Data = nullptr;
    const int Length = h.simple_serialize(&Data);
    ASSERT_EQ(Length, 4 + h.elem_count() * int(sizeof(K) + sizeof(int)));
    uni_hash<int, K, N, B> Back;
    ASSERT_EQ(Back.simple_unserialize(Data, Length), Length);
    delete[] Data;
    for (int i = 1; i < n; i += 2) {
        ASSERT_EQ(KeyValues(Back, MakeKey(i)), KeyValues(h, MakeKey(i))) << i;
    }
    EXPECT_EQ(Back.elem_count(), h.elem_count());
}

uint32_t u(int i) { return uint32_t(i); }
int16_t s16(int i) { return int16_t(i); }

} // namespace

TEST(uni_hashKeys, EveryKeyTypeWorksWithPrimeAndPowerOfTwoBuckets) {
    auto Words1 = [](int i) { return u(i * 7919); };
    Exercise<unsigned int, 3517, 512>(Words1);
    Exercise<unsigned int, 65536, 2048>(Words1);
    Exercise<int, 3517, 512>([](int i) { return -i; });
    Exercise<int, 2048, 2048>([](int i) { return i * 3; });
    Exercise<DWORDS2, 63241, 256>([](int i) { return DWORDS2{u(i), u(i * 3)}; });
    Exercise<DWORDS2, 16, 512>([](int i) { return DWORDS2{u(i), u(i / 2)}; });
    Exercise<bi_DWORD, 65536, 512>([](int i) { return bi_DWORD{u(i % 50), u(i / 50)}; });
    Exercise<DWORDS2N, 100000, 1024>([](int i) {
        return DWORDS2N{u(i), u(i), {float(i), 0, 0}, {0, float(i), 0}};
    });
    Exercise<DWORDS2A, 3517, 512>([](int i) { return DWORDS2A{u(i), u(i + 1), u(i % 3)}; });
    Exercise<DWORDS3, 16, 512>([](int i) { return DWORDS3{u(i % 10), u(i / 10), 9}; });
    Exercise<tri_DWORD, 33461, 512>([](int i) { return tri_DWORD{u(i), u(i % 17), u(i / 17)}; });
    Exercise<tri_DWORD, 1470993, 512>([](int i) { return tri_DWORD{u(i * 11), 0, u(i)}; });
    Exercise<quad_DWORD, 3517, 512>([](int i) { return quad_DWORD{u(i), 1, 2, u(i % 4)}; });
    Exercise<tri_int, 42589, 256>([](int i) { return tri_int{i % 10 - 5, i / 10 - 100, -i}; });
    Exercise<Vector3DI, 32773, 1024>([](int i) { return Vector3DI{i % 16, i / 16, -i}; });
    Exercise<Vector4DH, 3517, 512>([](int i) { return Vector4DH{u(i % 8), u(i / 8), 3, u(i % 2)}; });
    Exercise<Vector3DH, 43261, 2048>([](int i) { return Vector3DH{s16(i % 30 - 15), s16(i / 30), s16(i % 7 * 256), 1}; });
    Exercise<cube_EDGE, 31773, 1024>([](int i) { return cube_EDGE{s16(-i), s16(i % 9), s16(i / 9), s16(i % 3)}; });
    Exercise<bi_cube_EDGE, 31773, 1024>([](int i) {
        return bi_cube_EDGE{{s16(i), 0, 0, 1}, {s16(i + 1), s16(-i), 0, 2}};
    });
    Exercise<HVec3, 3517, 512>([](int i) { return HVec3{float(i) * 0.5f, -1.0f, float(i % 7)}; });
    Exercise<hVec3, 400000, 512>([](int i) { return hVec3{float(i), float(i) * 0.25f, 0.0f}; });
    Exercise<hVec31, 3517, 512>([](int i) { return hVec31{float(i), 0, 0, u(i / 4)}; });
    Exercise<PNTC_vertex, 3517, 512>([](int i) { return PNTC_vertex{u(i % 100), 0, float(i), 0}; });
    Exercise<float2nh, 3517, 512>([](int i) {
        float2nh k{}; // zeroed padding: the stored form holds the key's bytes
        k.u = float(i % 40);
        k.v = float(i / 40);
        k.a = u(i);
        k.c = uint8_t(i);
        return k;
    });
}

TEST(uni_hashSerialized, GoldenBytesOfTheStoredTables) {
    uni_hash<unsigned int, DWORDS2, 63241, 256> e;
    EXPECT_EQ(Serialized(e), (std::vector<unsigned char>{0, 0, 0, 0}));
    e.add(DWORDS2{1, 1}, 5);
    const unsigned char Zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(e.simple_unserialize(Zero, 4), 4);
    EXPECT_EQ(e.elem_count(), 0);

    // Bucket order: {0,1} lands in bucket 123761 % 63241 = 60520, after {5,0} in bucket 5.
    uni_hash<unsigned int, DWORDS2, 63241, 256> h;
    h.add(DWORDS2{0, 1}, 0xAABBCCDD);
    h.add(DWORDS2{5, 0}, 7);
    h.add(DWORDS2{5, 0}, 8);
    const std::vector<unsigned char> Golden = {
        3, 0, 0, 0,                                         // count
        5, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0,                 // bucket 5, first
        5, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0,                 // bucket 5, second
        0, 0, 0, 0, 1, 0, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA,     // bucket 60520
    };
    EXPECT_EQ(Serialized(h), Golden);
    uni_hash<unsigned int, DWORDS2, 63241, 256> Back;
    ASSERT_EQ(Back.simple_unserialize(Golden.data(), int(Golden.size())), int(Golden.size()));
    EXPECT_EQ(Serialized(Back), Golden);
    EXPECT_EQ(*Back.get(DWORDS2{5, 0}, 1), 8u);
    EXPECT_EQ(Back.get_i(DWORDS2{0, 1}), 2); // new indices in reading order

    uni_hash<unsigned int, tri_DWORD, 33461, 512> t;
    t.add(tri_DWORD{1, 2, 3}, 9); // 253436 % 33461 = 19209
    EXPECT_EQ(Serialized(t), (std::vector<unsigned char>{1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 9, 0, 0, 0}));

    uni_hash<unsigned int, unsigned int, 1470993, 512> w;
    w.add(1470994u, 2); // bucket 1
    w.add(0x01020304u, 1);
    EXPECT_EQ(Serialized(w), (std::vector<unsigned char>{2, 0, 0, 0, 0x12, 0x72, 0x16, 0, 2, 0, 0, 0, 4, 3, 2, 1, 1, 0, 0, 0}));

    uni_hash<VMapRecord, unsigned int, 3517, 512> v;
    for (unsigned i = 0; i < 1000; i++) {
        v.add(i * 31u, VMapRecord{i, i * 2, float(i), 0.5f, -1.0f, -int(i)});
    }
    const std::vector<unsigned char> Form = Serialized(v);
    EXPECT_EQ(Form.size(), 4u + 1000u * 28u);
    uni_hash<VMapRecord, unsigned int, 3517, 512> vb;
    ASSERT_EQ(vb.simple_unserialize(Form.data(), int(Form.size())), int(Form.size()));
    EXPECT_EQ(Serialized(vb), Form);
    EXPECT_EQ(*vb.get(31u * 7), (VMapRecord{7, 14, 7.0f, 0.5f, -1.0f, -7}));
}

TEST(uni_hashSerialized, ANarrowerValueWidthFillsTheStartOfEachValue) {
    uni_hash<VMapRecord, unsigned int, 3517, 512> h;
    h.def_value.c = 99;
    const unsigned char Form[] = {1, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    ASSERT_EQ(h.simple_unserialize(Form, sizeof Form, 8), int(sizeof Form));
    const VMapRecord *r = h.get(6u);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->a, 1u);
    EXPECT_EQ(r->b, 2u);
    EXPECT_EQ(r->c, 99);
}

TEST(uni_hashSerialized, BadFormsLeaveTheTableAsItWas) {
    struct Row {
        const char *What;
        std::vector<unsigned char> Bytes;
        int Width;
    } Rows[] = {
        {"empty", {}, 0},
        {"short count", {1, 0, 0}, 0},
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"count beyond the data", {2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 0},
        {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4}, 0},
        {"value wider than V", {0, 0, 0, 0}, 5},
        {"negative width", {0, 0, 0, 0}, -1},
    };
    for (const Row &r : Rows) {
        uni_hash<unsigned int, unsigned int, 1470993, 512> h;
        h.add(42u, 1);
        EXPECT_FALSE(h.simple_form_fits(r.Bytes.data(), int(r.Bytes.size()), r.Width)) << r.What;
        EXPECT_EQ(h.simple_unserialize(r.Bytes.data(), int(r.Bytes.size()), r.Width), -1) << r.What;
        EXPECT_EQ(h.elem_count(), 1) << r.What;
        EXPECT_EQ(*h.get(42u), 1u) << r.What;
    }
    uni_hash<unsigned int, unsigned int, 1470993, 512> h;
    EXPECT_EQ(h.simple_unserialize(nullptr, 10), -1);
    // Trailing bytes beyond the form are not consumed.
    const unsigned char Longer[] = {1, 0, 0, 0, 9, 0, 0, 0, 8, 0, 0, 0, 0xEE, 0xEE};
    EXPECT_TRUE(h.simple_form_fits(Longer, sizeof Longer));
    EXPECT_EQ(h.simple_unserialize(Longer, sizeof Longer), 12);
    EXPECT_EQ(*h.get(9u), 8u);
}

// A stored table comes back as adding its elements one by one in stored order leaves it:
// indices, chains and free records, small and across the chunks, its pages taken by the hook
// or not, over a table that held other elements.
TEST(uni_hashSerialized, UnserializeIsAddsInStoredOrder) {
    using Table = uni_hash<unsigned int, unsigned int, 1470993, 512>;
    static size_t Populated = 0;
    const auto Hook = [](void *Block, std::size_t Bytes) {
        std::memset(Block, 0x5A, Bytes);
        Populated += Bytes;
    };
    for (const int n : {3, 5000, 600000}) {
        for (const bool WithHook : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << " elements" << (WithHook ? ", hook" : ""));
            Table Source;
            for (int i = 0; i < n; i++) {
                Source.add(unsigned(i / 5 * 7919), unsigned(i));
            }
            unsigned char *Data = nullptr;
            const int Length = Source.simple_serialize(&Data);
            ASSERT_NE(Data, nullptr);
            Table a, b;
            a.add(1u, 2u);
            Populated = 0;
            EXPECT_EQ(a.simple_unserialize(Data, Length, 0, WithHook ? +Hook : nullptr), Length);
            EXPECT_EQ(Populated > 0, WithHook && n > 100000);
            for (int i = 0; i < n; i++) {
                unsigned int Key, Value;
                std::memcpy(&Key, Data + 4 + 8 * size_t(i), 4);
                std::memcpy(&Value, Data + 8 + 8 * size_t(i), 4);
                ASSERT_NE(b.add(Key, Value), nullptr);
            }
            ExpectSameTable(a, b);
            delete[] Data;
        }
    }
}

TEST(uni_hashSerialized, LengthPrefixedFormInAStream) {
    uni_hash<unsigned int, DWORDS2, 63241, 256> h;
    for (unsigned i = 0; i < 500; i++) {
        h.add(DWORDS2{i, i + 1}, i * 2);
    }
    MemoryBinStream s;
    unsigned char *Data = nullptr;
    const int Length = h.simple_serialize(&Data);
    s.WriteDWORD(unsigned(Length));
    s.Write(Data, unsigned(Length));
    delete[] Data;

    const unsigned Stored = s.ReadDWORD();
    ASSERT_LE(int64_t(Stored), s.BytesLeft());
    DynArray<unsigned char> Bytes;
    ASSERT_TRUE(Bytes.FromBS(&s, int(Stored)));
    uni_hash<unsigned int, DWORDS2, 63241, 256> Back;
    EXPECT_EQ(Back.simple_unserialize(Bytes.ToPtr(), Bytes.Count()), Length);
    EXPECT_EQ(*Back.get(DWORDS2{7, 8}), 14u);
    EXPECT_EQ(Back.elem_count(), 500);
}
