/*
 * Tests a table of named values, the registry that hands out such tables by name, and _cIndex, an
 * int value type whose stored form is an entry name. Entries keep the index they got when first
 * added, and a lookup by value returns the first match. The registry is static and shared by the
 * whole process, so clearing it affects tables requested earlier. Loading a name through _cIndex
 * falls back to the first entry, so storing and loading a number does not always return the same
 * number.
 */
#include "comms/class/cEnum.h"

#include <gtest/gtest.h>

#include <string>

using comms::_cIndex;
using comms::cEnum;
using comms::cEnums;

namespace {

TEST(cEnumTest, AddAndGet) {
    cEnum e;
    e.Add("Red", 1);
    e.Add("Green", 2);
    e.Add("Blue", 2);   // same value as Green
    e.Add("Red", 10);   // existing name: new value, same index
    e.Add(nullptr, 5);  // ignored
    // Five calls leave three entries: Red with 10, Green with 2 and Blue with 2. The second Red
    // overwrote the 1 in place, so the indices of the others did not move.
    EXPECT_EQ(e.Count(), 3);
    EXPECT_EQ(e.IndexOf("Red"), 0);
    EXPECT_EQ(e.IndexOf("Blue"), 2);
    struct Case {
        unsigned int Value;
        const char *Name;
        const char *Why;
    } Cases[] = {
        {10, "Red", "changed value"},
        {1, "", "the old value is gone"},
        {2, "Green", "the first entry with the value"},
        {7, "", "no entry has it"},
    };
    for (const Case &c : Cases) {
        EXPECT_STREQ(e.Get(c.Value), c.Name) << c.Why;
    }
}

TEST(cEnumTest, Categories) {
    cEnum e;
    e.Add("a", 0);
    e.Add("b", 1);
    e.Add("c", 2);
    // The lookup takes two steps: Categories maps an entry index to a category id, and
    // CategoryNames maps the id to a name. Entry 1 has id 4 and gives "Warm"; entry 2 has id 9,
    // which no name carries, and gives an empty string.
    e.CategoryNames.Add("Warm", 4);
    e.Categories[1] = 4;
    e.Categories[2] = 9; // an id no category name has
    struct Case {
        int Entry;
        const char *Category; // null: none
        const char *Why;
    } Cases[] = {
        {0, nullptr, "no category"},
        {1, "Warm", "named category"},
        {2, "", "unnamed id"},
        {3, nullptr, "past the entries"},
        {-1, nullptr, "negative index"},
    };
    for (const Case &c : Cases) {
        const char *Got = e.GetCategory(c.Entry);
        // Null and empty are different answers: null means the entry has no category, empty means
        // its id has no name. The null case is therefore compared as a pointer.
        if (c.Category == nullptr) {
            EXPECT_EQ(Got, nullptr) << c.Why;
        } else {
            EXPECT_STREQ(Got, c.Category) << c.Why;
        }
    }
    e.Clear();
    EXPECT_EQ(e.Count(), 0);
    EXPECT_EQ(e.Names.Count() + e.CategoryNames.Count() + e.Categories.Count(), 0);
    e.Add("fresh", 3);
    EXPECT_EQ(e.IndexOf("fresh"), 0) << "refilling starts the entries again";
}

TEST(cEnumTest, RegistryMakesOnFirstRequest) {
    cEnum *a = cEnums::Get("TestEnumOne");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Count(), 0);
    EXPECT_TRUE(a->Name == "TestEnumOne");
    EXPECT_EQ(cEnums::Get("TestEnumOne"), a);
    EXPECT_NE(cEnums::Get("testenumone"), a) << "names are case-sensitive";
    cEnum *Twin = cEnums::Create("TestEnumOne");
    EXPECT_NE(Twin, a) << "Create always makes one";
    EXPECT_NE(cEnums::Get(nullptr), nullptr);

    a->Add("kept", 1);
    cEnums::ClearAll();
    EXPECT_EQ(cEnums::s_Enums.Count(), 0);
    EXPECT_EQ(cEnums::s_Reg.Count(), 0);
    EXPECT_STREQ(a->Get(1), "kept") << "not deleted";
    // The old table still exists after ClearAll, so its address cannot be reused, and a different
    // pointer proves that a new table was made.
    EXPECT_NE(cEnums::Get("TestEnumOne"), a) << "a new one after clearing";
}

TEST(cEnumTest, IndexValueType) {
    _cIndex t;
    EXPECT_STREQ(t.GetClassName(), "_cIndex");
    EXPECT_FALSE(t.CheckDirectCasting());
    int v = 99;
    // CallCtor works on the value behind the pointer, not on t. Starting from 99 makes the reset
    // to 0 visible.
    t.CallCtor(&v);
    EXPECT_EQ(v, 0);
    int w = 5;
    EXPECT_TRUE(t.FullCopy(&w, nullptr, &t, &v, nullptr, nullptr));
    EXPECT_EQ(v, 5);
    // Both the type name and the size in bytes must match, so an int of 8 bytes is refused.
    EXPECT_TRUE(t.CompatibleWith("int", 4));
    EXPECT_FALSE(t.CompatibleWith("int", 8));
    comms::cClass *Copy = t.new_element();
    ASSERT_NE(Copy, nullptr);
    EXPECT_STREQ(Copy->GetClassName(), "_cIndex");
    delete Copy;
    comms::cOneClassStorage *s = t.GetClassStorage();
    EXPECT_EQ(s, comms::cClassGarbage::Get().FindClass("_cIndex")) << "made on first use";
}

TEST(cEnumTest, IndexStoredForms) {
    cEnum e;
    e.Add("Low", 3);
    e.Add("None", 0xFFFFFFFF);
    e.Add("High", 8);
    struct Case {
        const char *Stored;
        int Value;
        const char *Why;
    } Cases[] = {
        {"High", 8, "an entry"},
        {"Low", 3, "the first entry"},
        {"None", 3, "an entry of value 0xFFFFFFFF loads as the first entry"},
        {"high", 3, "no entry: the first entry"},
        {"", 3, "empty: the first entry"},
        {nullptr, 3, "null: the first entry"},
    };
    for (const Case &c : Cases) {
        EXPECT_EQ(_cIndex::ValueOfName(e, c.Stored), c.Value) << c.Why;
    }
    EXPECT_STREQ(_cIndex::NameOfValue(e, 8), "High");
    EXPECT_STREQ(_cIndex::NameOfValue(e, 5), "") << "a value with no entry is stored empty";
    EXPECT_EQ(_cIndex::ValueOfName(e, _cIndex::NameOfValue(e, 5)), 3) << "and read back as the first entry";
    cEnum Empty;
    // An empty table has no first entry to fall back on, so the result is 0.
    EXPECT_EQ(_cIndex::ValueOfName(Empty, "x"), 0);
}

} // namespace
