/*
 * Checks how cStr turns text into numbers and lists and turns them back into text. Most tests run
 * a table of rows through one function and print the input when a row fails. Output variables are
 * filled with a marker value or a stale entry first, so a result that was not written is noticed.
 * The locale test changes a setting of the whole process and has to put it back before it ends.
 * Color codes are covered last, both their parsing and their exclusion from the visible length.
 */
#include "comms/core/cColor.h"
#include "comms/core/cMath.h"
#include "comms/core/cStr.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using comms::cList;
using comms::cStr;

namespace {

// Copies the pieces into standard strings, so that whole lists can be compared with one check and
// printed when they differ.
std::vector<std::string> ToVector(const cList<cStr> &List) {
    std::vector<std::string> v;
    for (const cStr &s : List) {
        v.emplace_back(s.ToCharPtr());
    }
    return v;
}

} // namespace

// Reading takes the longest number at the front and ignores what follows, so "12.5" gives 12.
// Blanks and tabs may come first, a line break may not, and the sign must touch the digits. Values
// outside the int range stop at its limits and still count as read. Leading zeros do not count
// towards overflow.
TEST(cStrFormat, ToInt) {
    const struct {
        const char *Text;
        int Value;
        bool Read;
    } Rows[] = {
        {"  -42abc", -42, true},
        {"+7", 7, true},
        {"\t 12", 12, true},
        {"- 5", 0, false},
        {"+-5", 0, false},
        {"12.5", 12, true},
        {"", 0, false},
        {nullptr, 0, false},
        {"\n5", 0, false},
        {"x1", 0, false},
        {"2147483647", 2147483647, true},
        {"2147483648", 2147483647, true},
        {"99999999999", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        {"-99999999999", -2147483647 - 1, true},
        {"00000000000000000000000000012", 12, true},
    };
    for (const auto &Row : Rows) {
        // The marker shows that a failed read sets the output to 0 and does not leave it as it
        // was.
        int v = 12345;
        EXPECT_EQ(cStr::ToInt(Row.Text, &v), Row.Read) << (Row.Text ? Row.Text : "null");
        EXPECT_EQ(v, Row.Value) << (Row.Text ? Row.Text : "null");
    }
}

// Both '.' and ',' are accepted as decimal point, and e, E or d starts an exponent. An exponent
// without digits is dropped, so "1e" is 1, but at least one digit must stand in the mantissa. Too
// large numbers become the largest float with their sign, too small ones 0, and both count as
// read.
TEST(cStrFormat, ToFloat) {
    const float Max = comms::cMath::FloatMaxValue;
    const struct {
        const char *Text;
        float Value;
        bool Read;
    } Rows[] = {
        {"3.25", 3.25f, true},
        {"3,25", 3.25f, true},
        {" \t-3.25", -3.25f, true},
        {".5", 0.5f, true},
        {"-.5", -0.5f, true},
        {",5", 0.5f, true},
        {"1e3", 1000.0f, true},
        {"2.5E-2", 0.025f, true},
        {"4d2", 400.0f, true},
        {"1e", 1.0f, true},
        {"5.", 5.0f, true},
        {".", 0.0f, false},
        {"-", 0.0f, false},
        {".e5", 0.0f, false},
        {"", 0.0f, false},
        {nullptr, 0.0f, false},
        {"1.2.3", 1.2f, true},
        {"1e40", Max, true},
        {"-1e40", -Max, true},
        {"1e-50", 0.0f, true},
        // Huge exponents with a zero or infinite mantissa give no NaN.
        {"0e99", 0.0f, true},
        {"0.0e2147483647", 0.0f, true},
        {"1000000000000000000000000000000000000000000000e-99", 0.0f, true}, // 1e-54
        {"123456", 123456.0f, true},
    };
    for (const auto &Row : Rows) {
        float v = 12345.0f;
        const char *Name = Row.Text ? Row.Text : "null";
        EXPECT_EQ(cStr::ToFloat(Row.Text, &v), Row.Read) << Name;
        // Scaling a zero mantissa by an infinite power of ten would give NaN, which the rows with
        // huge exponents try to provoke.
        EXPECT_FALSE(std::isnan(v)) << Name;
        EXPECT_FLOAT_EQ(v, Row.Value) << Name;
    }
}

// The nearest float to the written number, to the last bit: a view or a setting written with
// enough digits comes back as it was.
TEST(cStrFormat, ToFloatGivesTheNearestFloat) {
    // Above 16777216 floats are 2 apart, so odd integers lie exactly halfway. 16777217 goes down
    // to 16777216 and 16777219 goes up to 16777220, each time to the neighbour with the even
    // mantissa.
    const struct {
        const char *Text;
        float Value;
    } Rows[] = {
        {"624.338257", 624.338257f},
        {"0.0925794989", 0.0925794989f},
        {"-0,223506674", -0.223506674f},
        {"469.471619", 469.471619f},
        {"3.40282347e38", 3.40282347e38f},
        {"1.17549435e-38", 1.17549435e-38f},
        {"0.000000000000000000000000000000000000011754943508", 1.17549435e-38f},
        {"16777217", 16777216.0f}, // halfway: to the even neighbour
        {"16777219", 16777220.0f},
        {"000123.4500", 123.45f},
        {"1.5e-45", 1.40129846e-45f}, // the smallest subnormal
    };
    for (const auto &Row : Rows) {
        float v = 0.0f;
        EXPECT_TRUE(cStr::ToFloat(Row.Text, &v)) << Row.Text;
        // The comparison is exact on purpose; EXPECT_FLOAT_EQ would accept a neighbouring float.
        EXPECT_EQ(v, Row.Value) << Row.Text;
    }
}

TEST(cStrFormat, NumberArrays) {
    cList<float> Floats;
    // The old entry must be gone afterwards: the list is replaced, not extended.
    Floats.Add(99.0f);
    EXPECT_TRUE(cStr::ToFloatArray("1.5, 2;3", &Floats));
    ASSERT_EQ(Floats.Count(), 3);
    EXPECT_FLOAT_EQ(Floats[0], 1.5f);
    EXPECT_FLOAT_EQ(Floats[1], 2.0f);
    EXPECT_FLOAT_EQ(Floats[2], 3.0f);
    // Unlike in ToFloat, "1,5" is two numbers here.
    EXPECT_TRUE(cStr::ToFloatArray("1,5", &Floats)); // the comma separates here
    ASSERT_EQ(Floats.Count(), 2);
    EXPECT_FLOAT_EQ(Floats[1], 5.0f);
    // Reading stops at the first word that is no number. The call reports failure, but the numbers
    // before it stay in the list.
    EXPECT_FALSE(cStr::ToFloatArray("1 x 2", &Floats));
    ASSERT_EQ(Floats.Count(), 1);
    EXPECT_FLOAT_EQ(Floats[0], 1.0f);
    // Text with nothing but separators is a success with an empty list, not an error.
    EXPECT_TRUE(cStr::ToFloatArray("  ", &Floats));
    EXPECT_EQ(Floats.Count(), 0);

    cList<int> Ints;
    // A run of separators counts as one, so ";;" does not produce a zero between -1 and 2.
    EXPECT_TRUE(cStr::ToIntArray("\t-1;;2 ,3\t", &Ints));
    ASSERT_EQ(Ints.Count(), 3);
    EXPECT_EQ(Ints[0], -1);
    EXPECT_EQ(Ints[2], 3);
    EXPECT_FALSE(cStr::ToIntArray("4 five 6", &Ints));
    ASSERT_EQ(Ints.Count(), 1);
    EXPECT_EQ(Ints[0], 4);
    EXPECT_FALSE(cStr::ToIntArray("1", nullptr));
}

// Split drops empty pieces, and each character of the delimiter text separates on its own: "; "
// cuts "a;b c" into three. Without delimiters the whole text is one piece.
TEST(cStrFormat, SplitAndJoin) {
    const struct {
        const char *Text, *Delimiters;
        std::vector<std::string> Pieces;
    } Rows[] = {
        {"a,,b,", ",", {"a", "b"}},
        {",,a", ",", {"a"}},
        {"a;b c", "; ", {"a", "b", "c"}},
        {"", ",", {}},
        {nullptr, ",", {}},
        {",,,", ",", {}},
        {"a,b", nullptr, {"a,b"}},
        {"a,b", "", {"a,b"}},
        {"one piece that is long enough for the heap", ";", {"one piece that is long enough for the heap"}},
    };
    for (const auto &Row : Rows) {
        cList<cStr> List;
        // The stale entry shows that Split clears the list, also for null text, where nothing is
        // added.
        List.Add(cStr("stale"));
        cStr::Split(Row.Text, &List, Row.Delimiters);
        EXPECT_EQ(ToVector(List), Row.Pieces) << (Row.Text ? Row.Text : "null");
    }

    cList<cStr> Xyz;
    cStr::Split("x y z", &Xyz, " ");
    const struct {
        const char *Separator;
        // Start and Count select a part of the list. A Count past the end is cut, so 1 and 99 on
        // three entries join the last two.
        int Start, Count;
        const char *Expected;
    } Joins[] = {
        {", ", 0, 3, "x, y, z"},
        {", ", 0, 0, ""},
        {", ", 1, 2, "y, z"},
        {", ", 2, 1, "z"},
        {nullptr, 0, 3, "xyz"},
        {"-", 1, 99, "y-z"}, // clamped to the list
    };
    for (const auto &Row : Joins) {
        EXPECT_STREQ(cStr::Join(Row.Separator, Xyz, Row.Start, Row.Count).ToCharPtr(), Row.Expected);
    }
    // Split then Join gives the text back with single separators.
    cList<cStr> Words;
    cStr::Split("  alpha  beta gamma ", &Words, " ");
    EXPECT_STREQ(cStr::Join(" ", Words, 0, Words.Count()).ToCharPtr(), "alpha beta gamma");
}

// The separator goes between numbers and not after the last; a null separator puts nothing between
// them. 0.25 with one decimal gives 0.2 because it lies exactly halfway and the even digit wins.
TEST(cStrFormat, NumbersToText) {
    const int Ints[] = {1, -2, 3};
    const float Floats[] = {0.5f, 1.25f};
    const double Doubles[] = {2.0, -0.125};
    const struct {
        cStr Got;
        const char *Expected;
    } Rows[] = {
        {cStr::ToString(2.5, 3), "2.500"},
        {cStr::ToString(2.5, 0), "2"}, // printf rounds half to even
        {cStr::ToString(-1.0 / 3.0, 2), "-0.33"},
        {cStr::ToString(1.5, -4), "2"}, // negative decimals count as 0
        {cStr::ToString(Ints, 3, " "), "1 -2 3"},
        {cStr::ToString(Ints, 0, " "), ""},
        {cStr::ToString(Ints, 2, nullptr), "1-2"},
        {cStr::ToString(Floats, 2, 2, ", "), "0.50, 1.25"},
        {cStr::ToString(Doubles, 2, 3, ";"), "2.000;-0.125"},
        {cStr::Format("%s=%d (%.1f)", "n", 42, 0.25), "n=42 (0.2)"},
    };
    for (const auto &Row : Rows) {
        EXPECT_STREQ(Row.Got.ToCharPtr(), Row.Expected);
    }
    cStr s("v");
    s.AppendFormat("[%03d]", 7);
    // The smallest int is written as a difference because 2147483648 does not fit an int. It is
    // also the value whose negation overflows, so it checks the sign handling of Append.
    s.Append(-2147483647 - 1);
    EXPECT_STREQ(s.ToCharPtr(), "v[007]-2147483648");
}

TEST(cStrFormat, LongResultsAreCutAt9998Characters) {
    const std::string Long(20000, 'k');
    const cStr s = cStr::Format("%s", Long.c_str());
    EXPECT_EQ(s.Length(), 9998);
    EXPECT_EQ(std::string(s.ToCharPtr()), Long.substr(0, 9998));
    // The lengths 9998 and 9997 pin the limit from below: a text of exactly the limit is kept
    // whole.
    EXPECT_EQ(cStr::Format("%s", Long.substr(0, 9998).c_str()).Length(), 9998);
    EXPECT_EQ(cStr::Format("%s", Long.substr(0, 9997).c_str()).Length(), 9997);
    cStr a("ab");
    a.AppendFormat("%s", Long.c_str());
    // The limit applies to the formatted piece and not to the string it is added to, so the result
    // has 10000 characters.
    EXPECT_EQ(a.Length(), 2 + 9998);
}

// A library may switch the process to a comma-decimal locale; numbers must still use '.'.
TEST(cStrFormat, DecimalPointIgnoresLocale) {
    // setlocale returns null when the system does not have the locale. The test is then skipped,
    // since without a decimal comma in force it would prove nothing.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (tools/setup generates it)";
    }
    char Probe[16];
    std::snprintf(Probe, sizeof Probe, "%.1f", 1.5);
    EXPECT_STREQ(Probe, "1,5"); // the locale really is in force

    EXPECT_STREQ(cStr::ToString(1.5, 2).ToCharPtr(), "1.50");
    EXPECT_STREQ(cStr::Format("%g|%.3f", 0.25, -2.0).ToCharPtr(), "0.25|-2.000");
    const float Floats[] = {1.5f, 2.25f};
    EXPECT_STREQ(cStr::ToString(Floats, 2, 2, " ").ToCharPtr(), "1.50 2.25");
    float v = 0.0f;
    EXPECT_TRUE(cStr::ToFloat("1.75", &v));
    EXPECT_FLOAT_EQ(v, 1.75f);
    // Also from another thread, which shares the process locale.
    std::string Other;
    // The thread is joined before Other is read, so the two threads never touch it at the same
    // time.
    std::thread([&] { Other = cStr::ToString(0.5, 1).ToCharPtr(); }).join();
    EXPECT_EQ(Other, "0.5");
    // Our switch is undone: the caller's locale still formats with a comma.
    std::snprintf(Probe, sizeof Probe, "%.1f", 1.5);
    EXPECT_STREQ(Probe, "1,5");
    // The locale belongs to the process, so it is reset for the tests that run after this one. The
    // checks above do not leave the function on failure, so this line is still reached.
    std::setlocale(LC_NUMERIC, "C");
}

// A color code is '#' and eight hex digits, nine characters that add nothing to the length. In
// "##ff0000ffx" the first '#' starts no code and counts, as does the x, which gives 2. "#ff0000f"
// has one digit too few, so its 8 characters count.
TEST(cStrFormat, ColorCodes) {
    const struct {
        const char *Text;
        int Length;
    } Rows[] = {
        {"#ff0000ffRed", 3},
        {"#12", 3},
        {"a#GG000000", 10},
        {"#ff0000ff#00ff00ff", 0},
        {"##ff0000ffx", 2},
        {"#FFaa00Cc!", 1},
        {"#ff0000f", 8},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto &Row : Rows) {
        EXPECT_EQ(cStr::LengthWithoutColors(Row.Text), Row.Length) << (Row.Text ? Row.Text : "null");
    }
    comms::cColor c;
    EXPECT_TRUE(cStr::IsColor("#ff000080 text", &c));
    // The text gives red, green, blue, alpha, while the packed value has red in the lowest byte
    // and alpha in the highest: ff, 00, 00, 80 becomes 0x800000FF.
    EXPECT_EQ(c.ToDword(), 0x800000FFu);
    EXPECT_TRUE(cStr::IsColor("#00ff00ff", nullptr));
    // The code must stand at the very start of the text; text after it does not matter, as the
    // first call shows.
    EXPECT_FALSE(cStr::IsColor("x#ff000080", &c));
    EXPECT_FALSE(cStr::IsColor("#ff00008", &c));
    EXPECT_FALSE(cStr::IsColor(nullptr, &c));
}
