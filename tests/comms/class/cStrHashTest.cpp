#include "comms/class/cStrHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using comms::cStrHash;

namespace {

// The order names must have: bytes compared as signed characters up to and including the
// terminating 0, so a UTF-8 byte (negative) after a common beginning sorts before the end of
// the shorter name, and an ASCII byte after it.
bool SignedLess(const std::string &a, const std::string &b) {
    for (size_t i = 0;; i++) {
        const signed char x = static_cast<signed char>(i < a.size() ? a[i] : 0);
        const signed char y = static_cast<signed char>(i < b.size() ? b[i] : 0);
        if (x != y) {
            return x < y;
        }
        if (x == 0) {
            return false;
        }
    }
}

TEST(cStrHashTest, MissingNamesGiveMinusOne) {
    cStrHash h;
    EXPECT_EQ(h.IndexOf("a"), -1) << "empty table";
    EXPECT_EQ(h.IndexOf(nullptr), -1);
    h.Add("Alpha", 3);
    h.Add(nullptr, 9); // ignored
    EXPECT_EQ(h.Count(), 1);
    struct Case {
        const char *Name;
        int Index;
        const char *Why;
    } Cases[] = {
        {"Alpha", 3, "present"},
        {"alpha", -1, "letter case differs"},
        {"Alph", -1, "prefix"},
        {"Alphab", -1, "longer"},
        {"", -1, "empty name"},
        {nullptr, -1, "null name"},
    };
    for (const Case &c : Cases) {
        EXPECT_EQ(h.IndexOf(c.Name), c.Index) << c.Why;
    }
}

TEST(cStrHashTest, EmptyNameIsAKey) {
    cStrHash h;
    h.Add("", 5);
    EXPECT_EQ(h.IndexOf(""), 5);
}

TEST(cStrHashTest, DuplicatesStay) {
    cStrHash h;
    h.Add("twice", 1);
    h.Add("other", 2);
    h.Add("twice", 3);
    EXPECT_EQ(h.Count(), 3);
    const int i = h.IndexOf("twice");
    EXPECT_TRUE(i == 1 || i == 3);
}

TEST(cStrHashTest, AgreesWithASortedReference) {
    std::mt19937 Rng(12345);
    // Bytes from the whole range, so UTF-8 lead and follow bytes (negative as signed
    // characters) sort before ASCII.
    std::uniform_int_distribution<int> Len(1, 24), Byte(1, 255), Dup(0, 49);
    std::vector<std::string> Names;
    cStrHash h;
    for (int i = 0; i < 10000; i++) {
        std::string s;
        if (!Names.empty() && Dup(Rng) == 0) {
            s = Names[Rng() % Names.size()]; // some duplicates
        } else {
            const int n = Len(Rng);
            for (int k = 0; k < n; k++) {
                s.push_back(static_cast<char>(Byte(Rng)));
            }
        }
        Names.push_back(s);
        h.Add(s.c_str(), i);
    }
    ASSERT_EQ(h.Count(), 10000);

    std::vector<std::string> Sorted = Names;
    std::sort(Sorted.begin(), Sorted.end(), SignedLess);
    for (int i = 0; i < h.Count(); i++) {
        ASSERT_EQ(Sorted[i], h[i].Name.ToCharPtr()) << "position " << i;
    }
    for (int i = 0; i < 10000; i++) {
        const int Found = h.IndexOf(Names[i].c_str());
        ASSERT_GE(Found, 0) << "name " << i;
        EXPECT_EQ(Names[Found], Names[i]) << "a duplicate may answer with another index, never another name";
    }
    EXPECT_EQ(h.IndexOf("\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f"),
              -1);
}

} // namespace
