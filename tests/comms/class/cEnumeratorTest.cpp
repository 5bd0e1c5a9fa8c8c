/*
 * Tests the pieces that collect enumerator results: a context that captures the current object, an
 * output record that owns its character arrays by flag, and a stream of named items. The stream
 * writes at WritePosition, so setting it back to 0 and adding again updates items in place before
 * new ones are appended. The name "NULL" has a special role in comparing and sorting, and it
 * limits which items may change places.
 */
#include "comms/class/cClass.h"
#include "comms/class/cEnumerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using comms::cEnumeratorOutputStream;

namespace {

std::vector<std::string> NamesOf(const cEnumeratorOutputStream &s) {
    std::vector<std::string> Out;
    for (const auto &Item : s.Items) {
        Out.push_back(Item.Name.ToCharPtr());
    }
    return Out;
}

TEST(cEnumeratorTest, ContextTakesTheCurrentObject) {
    comms::cClass Object;
    comms::cClass::CurrentContext = &Object;
    comms::cEnumeratorContext c(7);
    EXPECT_EQ(c.Context, &Object);
    EXPECT_EQ(c.Value, 7);
    // CurrentContext is static and would outlive Object, so it has to be cleared here or a later
    // context would pick up a dangling pointer.
    comms::cClass::CurrentContext = nullptr;
}

TEST(cEnumeratorTest, OutputReleasesOwnedArrays) {
    comms::cEnumeratorOutput o;
    EXPECT_EQ(o.String, nullptr);
    o.Amount = 2;
    o.String = new char[4];
    o.OwnsString = 1;
    char Shared[4] = "abc";
    o.Category = Shared; // not owned: must survive
    // Only String carries an ownership flag here, so Free deletes that array and merely drops the
    // pointer to Shared.
    o.Free();            // the sanitizer sees a wrong delete or a leak
    EXPECT_EQ(o.Amount, 0);
    EXPECT_EQ(o.String, nullptr);
    EXPECT_EQ(o.Category, nullptr);
    EXPECT_STREQ(Shared, "abc");
    o.Category = new char[2];
    o.OwnsCategory = 1; // released by the destructor
}

TEST(cEnumeratorTest, StreamRewritesInPlace) {
    cEnumeratorOutputStream s;
    EXPECT_EQ(s.Marker, 0xBAADF00Du);
    s.add("one", 1, "first").add("two", 2, nullptr);
    ASSERT_EQ(s.Items.Count(), 2);
    EXPECT_TRUE(s.Items[1].Text.IsEmpty());
    EXPECT_EQ(s.WritePosition, 2);

    s.WritePosition = 0;
    // An item counts as unchanged when name and value match; a new text alone does not reach an
    // item already in place.
    s.add("one", 1, "changed text"); // same name and value: left as it was
    s.add("zwei", 2, "new");         // name differs: rewritten
    s.add("three", 3, "appended");
    ASSERT_EQ(s.Items.Count(), 3);
    EXPECT_TRUE(s.Items[0].Text == "first");
    EXPECT_TRUE(s.Items[1].Name == "zwei");
    EXPECT_TRUE(s.Items[1].Text == "new");
    EXPECT_TRUE(s.Items[2].Name == "three");
}

TEST(cEnumeratorTest, StringCompare) {
    cEnumeratorOutputStream::StreamItem a, b, n;
    a.Name = "apple";
    b.Name = "Banana";
    n.Name = "NULL";
    EXPECT_LT(cEnumeratorOutputStream::StringCompare(&a, &b), 0) << "letter case ignored";
    EXPECT_GT(cEnumeratorOutputStream::StringCompare(&b, &a), 0);
    // The result depends on the argument order: "NULL" against "apple" gives 0, but "apple"
    // against "NULL" is negative. This is no consistent ordering, so it must not be handed to
    // std::sort.
    EXPECT_EQ(cEnumeratorOutputStream::StringCompare(&n, &a), 0) << "NULL first equals anything";
    EXPECT_LT(cEnumeratorOutputStream::StringCompare(&a, &n), 0) << "NULL second compares as a name";
}

TEST(cEnumeratorTest, SortIsStableAroundNull) {
    struct Case {
        std::vector<const char *> In;
        std::vector<std::string> Out;
        const char *Why;
    } Cases[] = {
        {{"b", "A", "c", "a"}, {"A", "a", "b", "c"}, "equal names keep their order"},
        {{"c", "NULL", "b", "a"}, {"c", "NULL", "a", "b"}, "nothing moves in front of NULL"},
        {{"NULL", "d", "a"}, {"NULL", "a", "d"}, "NULL first"},
        {{}, {}, "empty"},
    };
    // In the second case "c" stays in front although "a" and "b" are smaller, because "NULL"
    // counts as equal to whatever follows it. Only the names behind it are sorted.
    for (const Case &c : Cases) {
        cEnumeratorOutputStream s;
        for (const char *Name : c.In) {
            s.add(Name, 0, nullptr);
        }
        s.SortByName();
        EXPECT_EQ(NamesOf(s), c.Out) << c.Why;
    }
}

} // namespace
