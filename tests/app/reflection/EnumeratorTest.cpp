/*
 * Tests lookup by text, value and position in enumerators. A list's own items come first and the
 * items of an attached procedure follow them, so a lookup can continue from one into the other.
 * The refreshable kind fills a stream through a callback and keeps its items when the callback
 * reports an unchanged hash.
 */
#include "app/reflection/Enumerator.h"

#include "app/reflection/BaseClass.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// A tail of three items "t0", "t1", "t2" with values 100, 101, 102.
bool ThreeItems(EnumeratorContext *Ctx, EnumeratorOutput *Out) {
    // Set before the range check, so a caller learns the amount even from an index that is
    // refused.
    Out->amount = 3;
    if (Ctx->Index < 0 || Ctx->Index >= 3) {
        return false;
    }
    char *s = new char[4];
    std::snprintf(s, 4, "t%d", Ctx->Index);
    Out->string = s;
    // Marks the string as allocated for this output, so whoever takes the output has to release
    // it. The category is a literal and must not be freed.
    Out->own_string = 1;
    Out->value = 100 + Ctx->Index;
    Out->category = const_cast<char *>("tail");
    return true;
}
} // namespace

TEST(EnumeratorTest, TextsAndValues) {
    Enumerator e;
    EXPECT_EQ(e.Add("red", 5), 0);
    EXPECT_EQ(e.Add("green", 2), 1);
    // Adding a known text changes its value and returns its old position, so the amount stays 2.
    EXPECT_EQ(e.Add("red", 7), 0);
    EXPECT_EQ(e.GetAmount(), 2);
    struct Row {
        const char *Name;
        unsigned int Value;
    } Rows[] = {{"red", 7}, {"green", 2}, {"blue", EnumNotFound}};
    for (const Row &r : Rows) {
        EXPECT_EQ(e.Get(r.Name), r.Value) << r.Name;
    }
    EXPECT_STREQ(e.Get(2u), "green");
    EXPECT_STREQ(e.Get(9u), "");
    EXPECT_STREQ(e.GetStr(1), "green");
    // The position just past the end gives an empty text, while a negative one gives null.
    EXPECT_STREQ(e.GetStr(2), "");
    EXPECT_EQ(e.GetStr(-1), nullptr);
    EXPECT_EQ(e.FindStr("green"), 1);
    EXPECT_EQ(e.GetCategory(0), nullptr);
    e.Add("blue", 3, "cold");
    EXPECT_STREQ(e.GetCategory(2), "cold");
    e.Clear();
    EXPECT_EQ(e.GetAmount(), 0);
    EXPECT_EQ(e.Get("red"), EnumNotFound);
}

TEST(EnumeratorTest, ProceduralTail) {
    SimpleProcEnumerator Tail(ThreeItems);
    Enumerator e;
    e.Add("a", 0);
    e.Add("b", 1);
    // Tail is declared before e and so outlives it, which matters because e keeps a pointer to it.
    e.proc = &Tail;
    EXPECT_STREQ(e.GetStr(3), "t1") << "position 3 is tail item 1";
    EXPECT_EQ(e.FindStr("t2"), 4);
    EXPECT_EQ(e.Get("t0"), 100u);
    EXPECT_STREQ(e.Get(102u), "t2");
    EXPECT_STREQ(e.Get(1u), "b") << "own items are still named";
    EXPECT_STREQ(e.GetCategory(2), "tail");
    EXPECT_EQ(Tail.GetAmount(), 3);
    EXPECT_EQ(Tail.GetIndexedValue(5), EnumNotFound);
}

TEST(EnumeratorTest, RegistryByName) {
    // The first request for a name creates the list, and later requests return the same object.
    Enumerator *a = ENUM.Get("test_list_a");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "test_list_a");
    EXPECT_EQ(ENUM.Get("test_list_a"), a);
    EXPECT_NE(ENUM.Get("test_list_b"), a);
    EXPECT_EQ(ENUM.Get(nullptr), nullptr);
}

namespace {
// Lets the callback add items on its first run only; later runs return the hash they were given.
int Refreshes = 0;
unsigned int Colours(RefreshableEnumeratorContext *, EnumeratorOutputStream *Out, unsigned int Hash) {
    Refreshes++;
    if (Refreshes > 1) {
        return Hash; // nothing changed: adds nothing
    }
    Out->add("b", 1, nullptr);
    Out->add("A", 2, "caps");
    Out->add("c", 3, nullptr);
    return 77;
}
} // namespace

TEST(EnumeratorTest, RefreshableKeepsItemsWhenUnchanged) {
    RefreshableEnumerator r(Colours);
    EXPECT_EQ(r.GetAmount(), 3);
    EXPECT_EQ(r.GetAmount(), 3) << "same hash, no items added: the previous items stay";
    EXPECT_STREQ(r.GetIndexedString(1), "A");
    EXPECT_STREQ(r.GetCategory(1), "caps");
    EXPECT_EQ(r.GetValue("c"), 3u);
    EXPECT_STREQ(r.GetValue(1u), "b");
    r.stream.sortByString();
    EXPECT_STREQ(r.stream.items[0].string, "A");
    EXPECT_STREQ(r.stream.items[1].string, "b");
    EXPECT_STREQ(r.stream.items[2].string, "c");
}

TEST(EnumeratorTest, StreamAddReplacesOnlyChangedItems) {
    EnumeratorOutputStream s;
    s.add("x", 1, "k");
    // Rewinds the write position but leaves the item in its slot, so the next add is compared with
    // it.
    s.filled = 0;
    s.add("x", 1, nullptr);
    // Only text and value decide equality: the null category of the second add does not clear "k".
    EXPECT_STREQ(s.items[0].category, "k") << "an equal item is left as it is";
    s.filled = 0;
    s.add("y", 1, nullptr);
    EXPECT_STREQ(s.items[0].string, "y");
    EXPECT_EQ(s.items[0].category, nullptr);
    EnumeratorOutputStream::StreamItem Null{const_cast<char *>("NULL"), 0, nullptr};
    EnumeratorOutputStream::StreamItem Z{const_cast<char *>("z"), 0, nullptr};
    EXPECT_EQ(g_StringCompare(&Null, &Z), 0);
    EXPECT_GT(g_StringCompare(&Z, &Null), 0);
}
