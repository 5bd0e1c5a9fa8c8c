/*
 * Tests for the member value classes, which turn one raw field into text and back through a
 * pointer to its storage. Two templates carry most of the checks: one writes a value and returns
 * the text, the other parses text over a starting value and returns what is left in the field. The
 * enumerated types also need an Enumerator, handed over as the extra pointer, to map names to
 * numbers. The rest covers copying, resetting and the check of whether a stored type name and size
 * fit a member.
 */
#include "app/reflection/MemberTypes.h"

#include "app/reflection/Enumerator.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

namespace {
// The member class gets just the address of Value, so V must be the storage type it expects. That
// is why callers spell out casts such as int8_t(-128) for _char. Extra carries the Enumerator for
// the enumerated types.
template <class Type, class V> std::string Write(V Value, void *Extra = nullptr) {
    Type t;
    DString Out;
    t.WriteText(&Value, Extra, Out);
    return Out.cpchar();
}
// Start is what the field holds before parsing, so the result shows what a failed read does to it:
// "abc" over a _WORD of 9 leaves 9, while "x" over an _int of 9 leaves 0.
template <class Type, class V> V Read(const char *Text, V Start, bool *Ok = nullptr, void *Extra = nullptr) {
    Type t;
    DString Report;
    V v = Start;
    const bool r = t.ReadText(Text, &v, Extra, "node", Report);
    if (Ok != nullptr) {
        *Ok = r;
    }
    return v;
}
} // namespace

TEST(MemberTypesTest, TextForms) {
    EXPECT_EQ((Write<_int>(int32_t(-12))), "-12");
    // Eight upper-case hexadecimal digits with leading zeros and no prefix; reading below accepts
    // the short lower-case "ff" as well.
    EXPECT_EQ((Write<_DWORD>(uint32_t(255))), "000000FF");
    EXPECT_EQ((Write<_color>(uint32_t(0xFF102030))), "FF102030");
    EXPECT_EQ((Write<_float>(0.5f)), "0.500000");
    EXPECT_EQ((Write<_bool>(uint8_t(1))), "true");
    EXPECT_EQ((Write<_bool>(uint8_t(0))), "false");
    EXPECT_EQ((Write<_WORD>(uint16_t(65535))), "65535");
    EXPECT_EQ((Write<_short>(int16_t(-3))), "-3");
    EXPECT_EQ((Write<_char>(int8_t(-128))), "-128");
    EXPECT_EQ((Write<_BYTE>(uint8_t(200))), "200");
    EXPECT_EQ((Write<_TextureID>(int32_t(-1))), "");

    EXPECT_EQ((Read<_int>("  42", int32_t(7))), 42);
    EXPECT_EQ((Read<_DWORD>("ff", uint32_t(1))), 255u);
    EXPECT_EQ((Read<_bool>("  TRUE", uint8_t(0))), 1);
    EXPECT_EQ((Read<_bool>("1", uint8_t(1))), 0) << "only the word true is true";
    // 258 is 0x102, and its low byte is 2.
    EXPECT_EQ((Read<_BYTE>("258", uint8_t(0))), 2) << "low byte stored";
    EXPECT_EQ((Read<_short>("-2", int16_t(0))), -2);
    EXPECT_FLOAT_EQ((Read<_float>("2.25", 0.0f)), 2.25f);
    bool Ok = true;
    EXPECT_EQ((Read<_WORD>("abc", uint16_t(9), &Ok)), 9) << "unreadable keeps the value";
    EXPECT_FALSE(Ok);
    EXPECT_EQ((Read<_int>("x", int32_t(9), &Ok)), 0) << "32-bit values are zeroed first";
    EXPECT_FALSE(Ok);
}

// A float member reads back as the value written: six decimals where they keep it, else the
// nine significant digits that do (a view's rotation, a tiny weight, a huge size).
TEST(MemberTypesTest, FloatTextReadsBackAsTheSameValue) {
    const struct {
        float Value;
        const char *Text; // null: any text, as long as it reads back
    } Rows[] = {
        {0.5f, "0.500000"},
        {-3.25f, "-3.250000"},
        {0.1f, "0.100000"},
        {624.338257f, "624.338257"},
        {0.0925794989f, "0.0925794989"},
        {-0.223506674f, "-0.223506674"},
        {1e-7f, "1.00000001e-07"},
        {3.40282347e38f, nullptr},
        {1.17549435e-38f, nullptr},
        {16777215.0f, "16777215.000000"},
    };
    // With six decimals 0.0925794989f would become 0.092579, which parses to a different float, so
    // that row expects nine significant digits.
    for (const auto &Row : Rows) {
        const std::string Text = Write<_float>(Row.Value);
        if (Row.Text != nullptr) {
            EXPECT_EQ(Text, Row.Text);
        }
        const float Back = Read<_float>(Text.c_str(), 0.0f);
        // Comparing the four bytes demands the identical float, with no tolerance for rounding.
        EXPECT_EQ(std::memcmp(&Back, &Row.Value, 4), 0) << Text << " read back as " << Back;
    }
}

TEST(MemberTypesTest, FloatIgnoresCommaLocale) {
    // A null result means the locale could not be set and the old one is still active, so there is
    // nothing to undo before skipping.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no comma-decimal locale installed";
    }
    const std::string s = Write<_float>(0.5f);
    // The locale belongs to the whole process, so it goes back to "C" before the check and before
    // later tests format numbers.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(s, "0.500000");
}

TEST(MemberTypesTest, EnumeratedValues) {
    Enumerator List;
    List.Add("first", 10);
    List.Add("second", 20);
    EXPECT_EQ((Write<_index>(int32_t(20), &List)), "second");
    EXPECT_EQ((Write<_index>(int32_t(20))), "") << "nothing without a list";
    EXPECT_EQ((Read<_index>("second", int32_t(0), nullptr, &List)), 20);
    EXPECT_EQ((Read<_index>("unknown", int32_t(0), nullptr, &List)), 10) << "falls back to the first value";
    bool Ok = true;
    // The value is ignored here; what counts is that a read without a list reports failure.
    Read<_index>("second", int32_t(0), &Ok);
    EXPECT_FALSE(Ok);

    // Unlike _index, which takes the first value of the list for an unknown name, the byte form
    // leaves the field alone and fails.
    EXPECT_EQ((Read<_byte_index>("second", uint8_t(0), &Ok, &List)), 20);
    EXPECT_TRUE(Ok);
    EXPECT_EQ((Read<_byte_index>("missing", uint8_t(3), &Ok, &List)), 3) << "keeps the previous value";
    EXPECT_FALSE(Ok);
    EXPECT_EQ((Read<_word_index>("first", uint16_t(0), &Ok, &List)), 10);

    Enumerator Acc;
    Acc.Add("only", 0);
    // The list holds one item, so the unknown name "new" is added with value 1 and the amount
    // becomes 2.
    EXPECT_EQ((Read<_accamulator>("new", int32_t(0), &Ok, &Acc)), 1) << "added with the item count";
    EXPECT_TRUE(Ok);
    EXPECT_EQ(Acc.GetAmount(), 2);
    EXPECT_EQ((Read<_accamulator>("", int32_t(5), &Ok, &Acc)), 5);
    EXPECT_FALSE(Ok);

    // Called directly, since the Read helper drops the report text.
    _byte_index t;
    DString Report;
    uint8_t v = 0;
    t.ReadText("missing", &v, &List, "Mode", Report);
    EXPECT_STREQ(Report.cpchar(), "identifier \"missing\" not found in list \"\" for variable \"Mode\"\n");
}

TEST(MemberTypesTest, CopyResetAndCompatibility) {
    _int t;
    int32_t a = 5, b = 0;
    EXPECT_TRUE(t.FullCopy(&a, nullptr, nullptr, &b, nullptr, nullptr));
    EXPECT_EQ(b, 5);
    t.reset_class(&b);
    EXPECT_EQ(b, 0);
    _TextureID tex;
    int32_t id = 3;
    tex.reset_class(&id);
    EXPECT_EQ(id, 3) << "texture ids are not reset";
    // Both the type name and the size matter for _int, whereas _float accepts its own name even
    // with a stored size of 8.
    EXPECT_TRUE(t.CheckCompartabilityWith("int", 4));
    EXPECT_FALSE(t.CheckCompartabilityWith("int", 2));
    _float f;
    EXPECT_TRUE(f.CheckCompartabilityWith("float", 8));
    EXPECT_FALSE(f.CheckCompartabilityWith("int", 4));
    _BYTE by;
    EXPECT_TRUE(by.CheckCompartabilityWith("unsigned char", 1));
    EXPECT_FALSE(t.CheckDirectCasting());

    _str s("abc"), d;
    s.FullCopy(&s, nullptr, &d, &d, nullptr, nullptr);
    EXPECT_STREQ(d.cpchar(), "abc");
    s.reset_class(&d);
    EXPECT_EQ(d.str, nullptr);
    EXPECT_TRUE(GDLM.ForceProperty());
}
