/*
 * Checks that the hash tables hand out insertion ranks as indices, and that these stay valid while
 * the storage grows. Adding a key that is already there returns the old index and leaves the
 * stored entry as it was. The string set is also followed through its change from a plain list to
 * a hash.
 */
#include "app/core/Hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Str_for_hash Key(const char *Text) {
    Str_for_hash k;
    k.str = const_cast<char *>(Text);
    return k;
}

// The texts the entries own are released by their owner.
template <class H> void ReleaseTexts(H *Table) {
    // Entries lie without gaps in the pool, so the first used ones are all there are.
    for (int i = 0; i < Table->used; i++) {
        _ExFree(Table->pool[i].key.str);
    }
}

} // namespace

TEST(Hash, IndicesAreInsertionRanksThatSurviveGrowth) {
    Hash<Str_for_hash, 257, 256> Table;
    EXPECT_EQ(Table.add(Key("abc")), 0);
    EXPECT_EQ(Table.add(Key("abc")), 0);
    EXPECT_EQ(Table.add(Key("bca")), 1); // same byte sum, same bucket
    EXPECT_EQ(Table.find(Key("abc")), 0);
    EXPECT_EQ(Table.find(Key("cab")), -1);
    std::vector<std::string> Names;
    for (int i = 0; i < 600; i++) {
        Names.push_back("k" + std::to_string(i));
    }
    // Capacity grows by half when an entry no longer fits: 256 to 384, then to 576.
    const std::pair<int, int> Growth[] = {{256, 256}, {257, 384}, {384, 384}, {385, 576}};
    int Added = 2;
    for (const auto &[Entries, Capacity] : Growth) {
        while (Added < Entries) {
            // The two keys added above hold ranks 0 and 1, so name i gets rank i + 2.
            EXPECT_EQ(Table.add(Key(Names[Added - 2].c_str())), Added);
            Added++;
        }
        EXPECT_EQ(Table.capacity, Capacity) << Entries;
    }
    for (int i = 0; i < Added - 2; i++) {
        ASSERT_EQ(Table.find(Key(Names[i].c_str())), i + 2);
    }
    ReleaseTexts(&Table);
}

TEST(Hash, EdgesMatchOnTheirVertices) {
    Hash<tagEdge, 12997, 16384> Table;
    EXPECT_EQ(Table.add({7, 3, 100}), 0);
    EXPECT_EQ(Table.add({7, 3, 200}), 0);
    // Direction counts: 3 to 7 is another edge than 7 to 3.
    EXPECT_EQ(Table.add({3, 7, 300}), 1);
    EXPECT_EQ(Table.pool[Table.find({7, 3, 0})].key.value, 100);
}

TEST(CompactStringsHash, ListUntilFifteenThenHash) {
    CompactStringsHash Set;
    EXPECT_EQ(Set.find("x"), -1);
    // A null adds nothing, as the first name still gets index 0 below.
    Set.add(nullptr);
    std::vector<std::string> Names;
    for (int i = 0; i < 20; i++) {
        Names.push_back("name" + std::to_string(i));
    }
    for (int i = 0; i < 15; i++) {
        Set.add(Names[i].c_str());
    }
    EXPECT_NE(Set.list, nullptr);
    EXPECT_EQ(Set.hash, nullptr);
    // The sixteenth string moves the set to the hash, and the earlier indices must survive that.
    Set.add(Names[15].c_str());
    EXPECT_EQ(Set.list, nullptr);
    ASSERT_NE(Set.hash, nullptr);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(Set.find(Names[i].c_str()), i);
    }
    EXPECT_EQ(Set.find(nullptr), -1);
    Set.clear();
    EXPECT_EQ(Set.find(Names[0].c_str()), -1);
    Set.add("again");
    EXPECT_EQ(Set.find("again"), 0);
}
