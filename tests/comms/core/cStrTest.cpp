/*
 * Checks the storage and the text operations of cStr. Short texts live inside the object, longer
 * ones in a heap block, and the tests watch capacity and address to see when a text moves between
 * the two. The editing tests run tables of small functions and compare both the characters and the
 * stored length. Source text taken from the string itself is a recurring case, as growth can move
 * it during the call. The last two tests compare the comparison functions with a simple byte loop
 * around page boundaries and count the moves of a very long text.
 */
#include "comms/core/cStr.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

using comms::cStr;

namespace {

// The text is inline when its address lies within the bytes of the cStr object itself.
bool IsInline(const cStr &s) {
    const char *p = s.ToCharPtr();
    const char *Self = reinterpret_cast<const char *>(&s);
    return p >= Self && p < Self + sizeof(cStr);
}

std::string Chars(int n, char c = 'a') { return std::string(static_cast<size_t>(n), c); }

} // namespace

// Capacity counts the terminator, so 20 inline bytes hold up to 19 characters. A null pointer
// makes an empty string.
TEST(cStr, EmptyStringsAreInline) {
    const cStr s;
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Capacity(), 20);
    EXPECT_TRUE(IsInline(s));
    EXPECT_STREQ(s.ToCharPtr(), "");
    EXPECT_EQ(cStr(nullptr).Length(), 0);
    EXPECT_TRUE(IsInline(cStr::Empty));
    EXPECT_EQ(cStr::Empty.Capacity(), 20);
    EXPECT_STREQ(cStr::Empty.ToCharPtr(), "");
}

// Texts beyond the inline buffer get length plus terminator, rounded up to a multiple of 32: 31
// characters need 32 bytes, 32 need 33 and get 64, 128 need 129 and get 160.
TEST(cStr, CapacityOfConstructedStrings) {
    const struct {
        int Length, Capacity;
    } Rows[] = {{0, 20}, {19, 20}, {20, 32}, {31, 32}, {32, 64}, {63, 64}, {127, 128}, {128, 160}, {1000, 1024}};
    for (const auto &Row : Rows) {
        const std::string Text = Chars(Row.Length);
        const cStr s(Text.c_str());
        EXPECT_EQ(s.Capacity(), Row.Capacity) << "length " << Row.Length;
        EXPECT_EQ(s.Length(), Row.Length);
        EXPECT_EQ(IsInline(s), Row.Capacity == 20);
        EXPECT_EQ(s.ToCharPtr(), Text);
    }
}

TEST(cStr, GrowthIsInSteps32) {
    cStr s(Chars(19).c_str());
    ASSERT_EQ(s.Capacity(), 20);
    // The twentieth character needs 21 bytes with the terminator, which forces the first move to
    // the heap.
    s.Append('b');
    EXPECT_EQ(s.Capacity(), 32);
    EXPECT_FALSE(IsInline(s));
    std::string Expected = Chars(19) + "b";
    for (int i = 0; i < 300; i++) {
        s.Append(static_cast<char>('a' + i % 26));
        Expected += static_cast<char>('a' + i % 26);
        // Adding 31 before the division rounds up. A length of 31 gives 63 / 32 = 1 step or 32
        // bytes, a length of 32 gives 64 / 32 = 2 steps or 64.
        ASSERT_EQ(s.Capacity(), (s.Length() + 1 + 31) / 32 * 32) << "length " << s.Length();
    }
    EXPECT_EQ(s.ToCharPtr(), Expected);
    // Emptying by Copy keeps the buffer; SetLength(0) gives it back.
    const int Capacity = s.Capacity();
    s.Copy(nullptr);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Capacity(), Capacity);
    s.SetLength(0, 'x');
    EXPECT_EQ(s.Capacity(), 20);
    EXPECT_TRUE(IsInline(s));
}

TEST(cStr, CopyAndAssignment) {
    cStr s("abcdef");
    // Source and target overlap, so the piece must be moved to the front without overwriting
    // characters not yet read.
    s.Copy(s.ToCharPtr(), 2, 3); // a piece of its own text
    EXPECT_STREQ(s.ToCharPtr(), "cde");
    EXPECT_EQ(s.Length(), 3);

    cStr Long(Chars(100).c_str());
    Long.Copy(Long.ToCharPtr(), 90, 10);
    EXPECT_EQ(Long.ToCharPtr(), Chars(10));
    // 100 characters took 128 bytes, and the shorter copy keeps that block.
    EXPECT_EQ(Long.Capacity(), 128);

    cStr a(Chars(40, 'q').c_str());
    cStr b;
    b = a;
    EXPECT_TRUE(b == a);
    // Each string owns its text. A shared buffer would let an edit of one change the other.
    EXPECT_NE(b.ToCharPtr(), a.ToCharPtr()); // never shared
    const cStr &Same = b; // self-assignment, through a reference so no compiler flags it
    b = Same;
    EXPECT_TRUE(b == a);
    b = "x";
    EXPECT_TRUE(b == "x");
    // Comparing with null is allowed and does not match a string that has text.
    EXPECT_FALSE(b == nullptr);
    const cStr c(a);
    EXPECT_TRUE(c == a);
}

// SetLength does not preserve text: the whole new length is filled with the given character, also
// when the string shrinks. Length 0 returns to the inline buffer, and a negative length acts as 0.
TEST(cStr, SetLength) {
    cStr s("ab");
    s.SetLength(5, 'x');
    EXPECT_STREQ(s.ToCharPtr(), "xxxxx");
    s.SetLength(2, 'y');
    EXPECT_STREQ(s.ToCharPtr(), "yy"); // every character overwritten
    s.SetLength(40, 'z');
    EXPECT_EQ(s.ToCharPtr(), Chars(40, 'z'));
    cStr Long(Chars(100).c_str());
    Long.SetLength(0, 'x');
    EXPECT_EQ(Long.Length(), 0);
    EXPECT_EQ(Long.Capacity(), 20);
    Long.SetLength(-3, 'x');
    EXPECT_EQ(Long.Length(), 0);
}

// The source range is given as start and count, so "xyz", 1, 2 adds "yz". Append picks its meaning
// by type: a char is repeated, an int is written as digits. Null sources and zero counts change
// nothing.
TEST(cStr, AppendInsertRemove) {
    struct Row {
        const char *Start;
        void (*Edit)(cStr &);
        const char *Expected;
    };
    const Row Rows[] = {
        {"ab", [](cStr &s) { s.Append("xyz", 1, 2); }, "abyz"},
        {"ab", [](cStr &s) { s.Append(nullptr, 0, 3); }, "ab"},
        {"ab", [](cStr &s) { s.Append("xyz", 0, 0); }, "ab"},
        {"ab", [](cStr &s) { s.Append('-', 3); }, "ab---"},
        {"ab", [](cStr &s) { s.Append(-42); }, "ab-42"},
        {"ab", [](cStr &s) { s.Append(0); }, "ab0"},
        {"", [](cStr &s) { s.Append(2147483647); }, "2147483647"},
        {"ab", [](cStr &s) { s.Append(cStr("0123"), 1, 2); }, "ab12"},
        {"abc", [](cStr &s) { s.Insert(1, "XYZ", 0, 2); }, "aXYbc"},
        {"abc", [](cStr &s) { s.Insert(3, '!', 2); }, "abc!!"},
        {"abc", [](cStr &s) { s.Insert(0, cStr("12"), 0, 2); }, "12abc"},
        {"abc", [](cStr &s) { s.Insert(1, nullptr, 0, 2); }, "abc"},
        {"abcdef", [](cStr &s) { s.Remove(1, 2); }, "adef"},
        {"abcdef", [](cStr &s) { s.Remove(1, 0); }, "abcdef"},
        {"abcdef", [](cStr &s) { s.Remove(4, 2); }, "abcd"},
        // Out-of-range positions are clamped to the text instead of writing past it.
        {"abc", [](cStr &s) { s.Insert(99, '!', 1); }, "abc!"},
        {"abcdef", [](cStr &s) { s.Remove(4, 50); }, "abcd"},
    };
    for (const Row &r : Rows) {
        cStr s(r.Start);
        r.Edit(s);
        EXPECT_STREQ(s.ToCharPtr(), r.Expected) << "from " << r.Start;
        // The stored length is checked apart from the text, because a wrong length can hide behind
        // correct characters.
        EXPECT_EQ(s.Length(), static_cast<int>(std::string(r.Expected).size()));
    }
}

TEST(cStr, AppendAndInsertFromOwnTextSurviveGrowth) {
    // At capacity, so the append moves the buffer the source points into.
    cStr s(Chars(31).c_str());
    // 31 characters and the terminator fill the block exactly. Without this the append might fit
    // and the case of a moving source would go untested.
    ASSERT_EQ(s.Capacity(), 32);
    s.Append(s.ToCharPtr(), 0, s.Length());
    EXPECT_EQ(s.ToCharPtr(), Chars(62));
    s.Append(s);
    EXPECT_EQ(s.ToCharPtr(), Chars(124));

    cStr t("0123456789012345678");
    // The source, positions 0 to 9, straddles the insertion point 5. Opening the gap shifts its
    // second half away, so reading it afterwards in place would give wrong characters.
    t.Insert(5, t.ToCharPtr(), 0, 10);
    EXPECT_STREQ(t.ToCharPtr(), "01234012345678956789012345678");
    // The text grows from 29 to 32 characters and needs 33 bytes, so the block of 32 has to be
    // replaced while it is being read.
    t.Insert(0, t, 0, 3);
    EXPECT_STREQ(t.ToCharPtr(), "01201234012345678956789012345678");
}

TEST(cStr, Compare) {
    // Rows with n of -5 test a negative count, so the mark for the uncounted form has to be a
    // different number.
    constexpr int Whole = INT_MIN; // the uncounted form
    const char High[] = {static_cast<char>(128), 0};
    // Bytes are ordered as signed values, so 128 counts as -128 and sorts before 'a'. Without
    // case, letters are lowered before comparing: '[' is 91 and follows 'A' at 65, but precedes
    // 'a' at 97. A count of zero or less compares nothing and gives 0, and a count past the end
    // stops at the terminator.
    const struct {
        const char *a, *b;
        int n;
        int Case, NoCase;
    } Rows[] = {
        {"a", "b", Whole, -1, -1},
        {"b", "a", Whole, 1, 1},
        {"abc", "ab", Whole, 1, 1},
        {"ab", "abc", Whole, -1, -1},
        {"", "", Whole, 0, 0},
        {High, "a", Whole, -1, -1}, // bytes above 127 sort before ASCII
        {"ABC", "abd", Whole, -1, -1},
        {"Hello", "hELLO", Whole, -1, 0},
        {"[", "A", Whole, 1, -1}, // '[' lies between 'Z' and 'a'
        {"abcd", "abce", 3, 0, 0},
        {"abcd", "abce", 4, -1, -1},
        {"x", "y", 0, 0, 0},
        {"x", "y", -5, 0, 0},
        {"ab", "abc", 5, -1, -1},
        {"AB", "ab", 2, -1, 0},
        {High, "a", 1, -1, -1},
    };
    for (const auto &Row : Rows) {
        if (Row.n == Whole) {
            EXPECT_EQ(cStr::Compare(Row.a, Row.b), Row.Case) << Row.a << " " << Row.b;
            EXPECT_EQ(cStr::CompareNoCase(Row.a, Row.b), Row.NoCase) << Row.a << " " << Row.b;
        } else {
            EXPECT_EQ(cStr::Compare(Row.a, Row.b, Row.n), Row.Case) << Row.a << " " << Row.n;
            EXPECT_EQ(cStr::CompareNoCase(Row.a, Row.b, Row.n), Row.NoCase) << Row.a << " " << Row.n;
        }
    }
    const cStr a("Path/File"), b("path/FILE");
    EXPECT_TRUE(cStr::EqualsNoCase(&a, &b));
    EXPECT_FALSE(a == b);
}

TEST(cStr, Search) {
    const cStr Hello("Hello");
    const cStr Slashes("a/b\\c");
    const cStr Empty;
    // The calls run while the table is built, and the loop below merely compares. A match must lie
    // wholly inside the range: "lo" at 3 is missed when three characters from 0 are searched.
    // LastIndexOf counts backwards from its start, so 4, 4 covers positions 4 down to 1 and misses
    // the H at 0. Empty or null search text matches at the start, except for IndexOf with a count
    // of 0.
    const struct {
        const char *What;
        int Got, Expected;
    } Rows[] = {
        {"IndexOf lo", Hello.IndexOf("lo", 0, 5), 3},
        {"IndexOf LL no case", Hello.IndexOf("LL", 0, 5, true), 2},
        {"IndexOf LL case", Hello.IndexOf("LL", 0, 5), -1},
        {"IndexOf l from 3", Hello.IndexOf("l", 3, 2), 3},
        {"IndexOf range too short", Hello.IndexOf("lo", 0, 3), -1},
        {"IndexOf past end", Hello.IndexOf("o!", 0, 5), -1},
        {"IndexOf empty text", Hello.IndexOf("", 2, 1), 2},
        {"IndexOf null text", Hello.IndexOf(nullptr, 1, 3), 1},
        {"IndexOf empty text, count 0", Hello.IndexOf("", 2, 0), -1},
        {"IndexOf whole", Hello.IndexOf("llo"), 2},
        {"LastIndexOf l", Hello.LastIndexOf("l", 4, 5), 3},
        {"LastIndexOf l from 2", Hello.LastIndexOf("l", 2, 3), 2},
        {"LastIndexOf H range", Hello.LastIndexOf("H", 4, 4), -1},
        {"LastIndexOf HE no case", Hello.LastIndexOf("HE", 4, 5, true), 0},
        {"LastIndexOf whole", Hello.LastIndexOf("l"), 3},
        {"LastIndexOf on empty", Empty.LastIndexOf("x", 0, 1), -1},
        {"LastIndexOf empty on empty", Empty.LastIndexOf("", 0, 1), 0},
        {"LastIndexOf null on empty", Empty.LastIndexOf(nullptr, 0, 1), 0},
        {"LastIndexOfAny slash", Slashes.LastIndexOfAny("/\\", 4, 5), 3},
        {"LastIndexOfAny below", Slashes.LastIndexOfAny("/\\", 2, 3), 1},
        {"LastIndexOfAny none", Slashes.LastIndexOfAny("xyz"), -1},
        {"LastIndexOfAny null set", Slashes.LastIndexOfAny(nullptr), -1},
        {"LastIndexOfAny on empty", Empty.LastIndexOfAny("a", 0, 1), -1},
    };
    for (const auto &Row : Rows) {
        EXPECT_EQ(Row.Got, Row.Expected) << Row.What;
    }
    const cStr File("file.txt");
    EXPECT_TRUE(File.EndsWith(".TXT", true));
    EXPECT_FALSE(File.EndsWith(".TXT"));
    EXPECT_TRUE(File.EndsWith(".txt"));
    // An empty ending fits any text, and an ending longer than the text never does, so the
    // comparison must not start before the first character.
    EXPECT_TRUE(File.EndsWith(""));
    EXPECT_FALSE(File.EndsWith("longfile.txt"));
}

// The set lists single characters in no particular order, and trimming stops at the first one not
// in it. A null set removes nothing. Text made up of set characters alone ends empty.
TEST(cStr, Trim) {
    const struct {
        const char *Text, *Set;
        int Which; // 0 Trim, 1 TrimStart, 2 TrimEnd
        const char *Expected;
    } Rows[] = {
        {" \t ab \t", " \t", 0, "ab"},
        {" \t ab \t", " \t", 1, "ab \t"},
        {" \t ab \t", " \t", 2, " \t ab"},
        {" ab ", nullptr, 0, " ab "},
        {"    ", " ", 0, ""},
        {"xxaxx", "x", 0, "a"},
        {"", " ", 0, ""},
    };
    for (const auto &Row : Rows) {
        cStr s(Row.Text);
        if (Row.Which == 0) {
            s.Trim(Row.Set);
        } else if (Row.Which == 1) {
            s.TrimStart(Row.Set);
        } else {
            s.TrimEnd(Row.Set);
        }
        EXPECT_STREQ(s.ToCharPtr(), Row.Expected) << "'" << Row.Text << "' " << Row.Which;
        EXPECT_EQ(s.Length(), static_cast<int>(std::string(Row.Expected).size()));
    }
}

// Matches are taken from the left without overlap: in "aaaaa" the pairs at 0 and 2 are replaced
// and one a remains, giving "bba". Null or empty search text finds nothing, while a null
// replacement deletes. In "abcdcd" the range of 5 ends inside the second "cd", so just the first
// is replaced.
TEST(cStr, ReplaceText) {
    const struct {
        const char *Text, *Search, *Replacement;
        int Start, Count; // Count < 0: the whole text
        bool NoCase;
        int Replaced;
        const char *Expected;
    } Rows[] = {
        {"aaaaa", "aa", "b", 0, -1, false, 2, "bba"},
        {"axb", "x", "yyy", 0, -1, false, 1, "ayyyb"},
        {"abcabc", "ABC", "x", 0, -1, true, 2, "xx"},
        {"abcabc", "ABC", "x", 0, -1, false, 0, "abcabc"},
        {"abc", "", "x", 0, -1, false, 0, "abc"},
        {"abc", nullptr, "x", 0, -1, false, 0, "abc"},
        {"abc", "b", nullptr, 0, -1, false, 1, "ac"},
        {"abc", "b", "x", 0, 0, false, 0, "abc"},
        // A range after the start keeps what stands before it, also when growing.
        {"x-x-x-x-x-x-x-x-x", "x", "longer", 4, 13, false, 7, "x-x-longer-longer-longer-longer-longer-longer-longer"},
        // An occurrence running past the range is left alone, and the tail stays single.
        {"abcdef", "cd", "X", 0, 3, false, 0, "abcdef"},
        {"abcdcd", "cd", "X", 0, 5, false, 1, "abXcd"},
    };
    for (const auto &Row : Rows) {
        cStr s(Row.Text);
        // A negative count stands for the whole text, whose length is not known in the table.
        const int Count = Row.Count < 0 ? s.Length() : Row.Count;
        EXPECT_EQ(s.Replace(Row.Search, Row.Replacement, Row.Start, Count, Row.NoCase), Row.Replaced) << Row.Text;
        EXPECT_STREQ(s.ToCharPtr(), Row.Expected) << Row.Text;
        EXPECT_EQ(s.Length(), static_cast<int>(std::string(Row.Expected).size()));
    }
    // Search and replacement taken from the string itself while it grows.
    cStr Self(Chars(30, 'a').c_str());
    // The search text is the last character and the replacement the full 30, both inside the
    // string. 30 matches times 30 characters make 900, which holds only if both are read as they
    // were before the change.
    EXPECT_EQ(Self.Replace(Self.ToCharPtr() + 29, Self.ToCharPtr()), 30);
    EXPECT_EQ(Self.Length(), 900);
}

TEST(cStr, ReplaceCharacters) {
    cStr s("a.b.c/d");
    // The range starts at position 2, so the dot at 1 stays.
    s.Replace('.', '_', 2, 5);
    EXPECT_STREQ(s.ToCharPtr(), "a.b_c/d");
    s.Replace('.', '_');
    EXPECT_STREQ(s.ToCharPtr(), "a_b_c/d");
    // Each character of the set is replaced on its own; the set is not searched as a word.
    s.ReplaceAny("_/", ' ');
    EXPECT_STREQ(s.ToCharPtr(), "a b c d");
    s.ReplaceAny(nullptr, 'x');
    EXPECT_STREQ(s.ToCharPtr(), "a b c d");
}

TEST(cStr, ToLowerAndEnsurePrintable) {
    // '@' and '[' are the neighbours of A to Z and catch a range that is one too wide. The byte
    // 0xC4 shows that letters outside ASCII keep their value.
    const char Mixed[] = {'A', 'z', 'Q', '[', '@', static_cast<char>(0xC4), 0};
    const char Lowered[] = {'a', 'z', 'q', '[', '@', static_cast<char>(0xC4), 0};
    const cStr s(Mixed);
    EXPECT_STREQ(s.ToLower().ToCharPtr(), Lowered);
    // ToLower returns a new string and leaves its source unchanged, in contrast to
    // EnsurePrintable, which edits in place.
    EXPECT_STREQ(s.ToCharPtr(), Mixed);

    const char Dirty[] = {'a', '\t', 'b', static_cast<char>(152), 'c', static_cast<char>(127), 0};
    cStr d(Dirty);
    d.EnsurePrintable();
    EXPECT_STREQ(d.ToCharPtr(), "abc");
    int Printable = 0;
    for (bool p : cStr::s_PrintableChars) {
        Printable += p;
    }
    // The table has 256 entries. The 32 control characters below the blank are not printable, nor
    // are 127 and 152, which leaves 222.
    EXPECT_EQ(Printable, 256 - 32 - 2);
    // UTF-8 lead and continuation bytes (except 0x98) survive.
    cStr Utf8("gr\xC3\xBC\xC3\x9F");
    Utf8.EnsurePrintable();
    EXPECT_STREQ(Utf8.ToCharPtr(), "gr\xC3\xBC\xC3\x9F");
}

// The texts have at least 25 characters and so lie on the heap. Entries must keep their own text
// when the list grows or closes the gap after a removal.
TEST(cStr, WorksInEngineList) {
    comms::cList<cStr> List;
    for (int i = 0; i < 100; i++) {
        List.Add(cStr::Format("item number %d of the list", i));
    }
    EXPECT_EQ(List.IndexOf(cStr("item number 42 of the list")), 42);
    // Removing the first entry moves the others down, so number 1 is at index 0 afterwards.
    EXPECT_TRUE(List.Remove(cStr("item number 0 of the list")));
    EXPECT_EQ(List.IndexOf(cStr("item number 0 of the list")), -1);
    EXPECT_STREQ(List[0].ToCharPtr(), "item number 1 of the list");
}

namespace {
// The ordering the comparisons promise, one byte at a time.
int ReferenceCompare(const char *a, const char *b, int n, bool NoCase) {
    // With n of zero or less the loop does not run and the texts count as equal.
    for (int i = 0; i < n; i++) {
        signed char ca = static_cast<signed char>(a[i]), cb = static_cast<signed char>(b[i]);
        if (NoCase) {
            // Folding goes to lower case; folding to upper case would order '[' and its neighbours
            // differently against letters.
            ca = ca >= 'A' && ca <= 'Z' ? static_cast<signed char>(ca + 32) : ca;
            cb = cb >= 'A' && cb <= 'Z' ? static_cast<signed char>(cb + 32) : cb;
        }
        if (ca != cb) {
            return ca > cb ? 1 : -1;
        }
        // Reached just when both bytes are equal, so a zero here means that both texts end at the
        // same place.
        if (ca == 0) {
            return 0;
        }
    }
    return 0;
}
} // namespace

TEST(cStr, CompareMatchesTheByteOrderAtEveryPositionAndPageEdge) {
    // Texts placed so that they end, or differ, just before, on and after a page boundary,
    // where the comparison switches between wide and single-byte steps; the long ones reach
    // the unrolled steps and the step back from a page end.
    constexpr size_t Page = 4096;
    std::vector<char> Memory(4 * Page);
    // Moves up to the next page boundary. That costs at most one of the four pages, so three whole
    // pages follow Base.
    char *Base = Memory.data() + (Page - reinterpret_cast<uintptr_t>(Memory.data()) % Page);
    const char Diffs[][2] = {{'a', 'b'}, {'b', 'a'}, {'a', 'B'}, {'Z', 'a'}, {'\x80', 'a'}, {'a', '\xff'},
                             {'x', 0},   {0, 'x'},   {'\x90', 0}, {'[', 'a'}, {'@', '`'},   {'A', 'a'}};
    for (int Length : {0, 1, 7, 15, 16, 17, 40, 70, 300, 700, 1500}) {
        for (int Offset : {-40, -17, -16, -1, 0, 1, 5}) {
            for (const auto &d : Diffs) {
                for (int At : {0, Length / 2, Length}) {
                    // a has its middle near the first boundary, b its end near the second, so the
                    // two are usually aligned differently. For length 1500 and offset 5 a ends at
                    // Base + 4851, and b starts at Base + 6697, so they do not overlap.
                    char *a = Base + Page + Offset - Length / 2;
                    char *b = Base + 2 * Page + Offset - Length;
                    for (int i = 0; i < Length; i++) {
                        // Each third letter is upper case, so both texts hold mixed case. They are
                        // written anew each time, because the previous round changed one byte in
                        // each.
                        a[i] = b[i] = static_cast<char>('a' + i % 26 - (i % 3 == 0 ? 32 : 0));
                    }
                    a[Length] = b[Length] = 0;
                    // The byte at At is set after the terminators, so for At equal to Length it
                    // replaces them and the texts differ in the place where they would end.
                    a[At] = d[0];
                    b[At] = d[1];
                    // At stops just before the changed byte and At + 1 includes it, which catches
                    // a count that is off by one. Length + 5 reaches past the end, and -1 and 0
                    // compare nothing.
                    for (int n : {-1, 0, 1, At, At + 1, Length + 5}) {
                        const std::string Why = "length " + std::to_string(Length) + " offset " +
                                                std::to_string(Offset) + " at " + std::to_string(At) +
                                                " n " + std::to_string(n);
                        ASSERT_EQ(cStr::Compare(a, b, n), ReferenceCompare(a, b, n, false)) << Why;
                        ASSERT_EQ(cStr::CompareNoCase(a, b, n), ReferenceCompare(a, b, n, true)) << Why;
                    }
                    // The uncounted form is compared with a limit too large to be reached, so the
                    // reference ends at a difference or a terminator.
                    ASSERT_EQ(cStr::Compare(a, b), ReferenceCompare(a, b, INT_MAX, false));
                    ASSERT_EQ(cStr::CompareNoCase(a, b), ReferenceCompare(a, b, INT_MAX, true));
                    // Swapping the texts reverses the sign and lets each placement serve as first
                    // and as second argument.
                    ASSERT_EQ(cStr::Compare(b, a), ReferenceCompare(b, a, INT_MAX, false));
                }
            }
        }
    }
}

// Appends one character at a time and counts how often the text's address changes. Capacity
// reports the bytes needed in steps of 32, not the size of the block behind it, so the formula
// must hold although the block grows faster.
TEST(cStr, LongTextsGrowTheirBlockByHalfWhileTheCapacityKeepsSteps32) {
    cStr s;
    std::string Expected;
    int Moves = 0;
    const char *Last = s.ToCharPtr();
    for (int i = 0; i < 200000; i++) {
        s.Append(static_cast<char>('a' + i % 26));
        Expected += static_cast<char>('a' + i % 26);
        ASSERT_EQ(s.Capacity(), s.Length() < 20 ? 20 : (s.Length() + 1 + 31) / 32 * 32);
        // The comparison adds 1 when the text has moved. Leaving the inline buffer is the first
        // such move.
        Moves += s.ToCharPtr() != Last;
        Last = s.ToCharPtr();
    }
    EXPECT_EQ(s.ToCharPtr(), Expected);
    // 32-byte steps up to 128 bytes, then half as much again each time: about thirty moves,
    // where 32-byte steps alone would move the text over six thousand times.
    EXPECT_LT(Moves, 40);
    // Inserting and copying into the larger block keeps the text right.
    s.Insert(3, "<>", 0, 2);
    // The same insertion is made in the reference text, so the next check covers the insert and
    // the copy together.
    Expected.insert(3, "<>");
    // The source starts one character into the string's own text, so reading and writing overlap
    // over almost the whole piece.
    s.Copy(s.ToCharPtr(), 1, 1000);
    EXPECT_EQ(std::string(s.ToCharPtr()), Expected.substr(1, 1000));
    // Length 0 releases even a large block and returns to the inline buffer; the fill character is
    // not used.
    s.SetLength(0, 0);
    EXPECT_EQ(s.Capacity(), 20);
}
