#include "comms/core/cList.h"

#include <gtest/gtest.h>

#include <string>

using comms::cList;

namespace {

int Ascending(const int *a, const int *b) { return *a - *b; }

cList<int> Make(std::initializer_list<int> Values) {
    cList<int> L;
    for (int v : Values) {
        L.Add(v);
    }
    return L;
}

std::string Str(const cList<int> &L) {
    std::string S;
    for (int v : L) {
        S += std::to_string(v) + " ";
    }
    return S;
}

// Counts live instances, to see that slots are constructed with the block and destroyed
// only with it.
struct Tracked {
    static int Live;
    int Value = 7;
    Tracked() { Live++; }
    Tracked(const Tracked &o) : Value(o.Value) { Live++; }
    Tracked &operator=(const Tracked &) = default;
    ~Tracked() { Live--; }
};
int Tracked::Live = 0;

} // namespace

TEST(cList, CapacityGrowsByHalfPlus32) {
    // Appending one at a time: the capacity after each listed element count.
    const struct {
        int Elements, Capacity;
    } Rows[] = {{1, 33}, {32, 33}, {33, 81}, {80, 81}, {81, 153}, {153, 261}, {261, 423}};
    cList<int> L;
    int n = 0;
    for (const auto &Row : Rows) {
        while (n < Row.Elements) {
            L.Add(n++);
        }
        EXPECT_EQ(L.Capacity(), Row.Capacity) << "after " << Row.Elements << " elements";
    }
    for (int i = 0; i < n; i++) {
        ASSERT_EQ(L[i], i);
    }
}

TEST(cList, AddZeroCopiesStillGrows) {
    cList<int> L;
    EXPECT_EQ(L.Add(5, 0), -1);
    EXPECT_EQ(L.Count(), 0);
    EXPECT_EQ(L.Capacity(), 32);
}

TEST(cList, EnsureCapacityGrowsOnlyAtTheCapacity) {
    cList<int> L;
    L.Resize(10);
    L.EnsureCapacity(9);
    EXPECT_EQ(L.Capacity(), 10);
    L.EnsureCapacity(10);
    EXPECT_EQ(L.Capacity(), 10 + 5 + 32);
}

TEST(cList, ResizeReleasesKeepsOrTruncates) {
    for (int n : {0, -5}) {
        cList<int> L = Make({1, 2, 3});
        L.Resize(n);
        EXPECT_EQ(L.Count(), 0);
        EXPECT_EQ(L.Capacity(), 0);
        EXPECT_EQ(L.ToPtr(), nullptr);
    }
    cList<int> L = Make({1, 2, 3, 4, 5});
    const int *Block = L.ToPtr();
    L.Resize(L.Capacity());
    EXPECT_EQ(L.ToPtr(), Block);
    EXPECT_EQ(Str(L), "1 2 3 4 5 ");
    L.Resize(3);
    EXPECT_EQ(L.Capacity(), 3);
    EXPECT_EQ(Str(L), "1 2 3 ");
}

TEST(cList, InsertAndRemove) {
    cList<int> L = Make({1, 2, 3});
    L.Insert(3, 9);
    EXPECT_EQ(Str(L), "1 2 3 9 ");
    L.Insert(1, 7, 3);
    EXPECT_EQ(Str(L), "1 7 7 7 2 3 9 ");
    const int Src[] = {4, 5};
    L.InsertRange(0, Src, 2);
    EXPECT_EQ(Str(L), "4 5 1 7 7 7 2 3 9 ");

    cList<int> T = Make({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    T.RemoveAt(2, 3);
    EXPECT_EQ(Str(T), "0 1 5 6 7 8 9 ");

    cList<int> R = Make({1, 2, 3, 2});
    EXPECT_FALSE(R.Remove(8));
    EXPECT_EQ(Str(R), "1 2 3 2 ");
    EXPECT_TRUE(R.Remove(2));
    EXPECT_EQ(Str(R), "1 3 2 ");
    EXPECT_EQ(R.AddUnique(3), 1);
    EXPECT_EQ(R.AddUnique(6), 3);
    EXPECT_EQ(R.IndexOf(4), -1);
}

TEST(cList, InsertOfOwnElementSurvivesGrowth) {
    cList<int> L;
    L.Resize(1);
    L.Add(42);
    L.Insert(0, L[0], 5); // the block is replaced while the value is read from it
    EXPECT_EQ(Str(L), "42 42 42 42 42 42 ");
}

TEST(cList, SetCountAndCopy) {
    cList<int> L = Make({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    const int Cap = L.Capacity();
    L.SetCount(3, 4);
    EXPECT_EQ(Str(L), "4 4 4 ");
    EXPECT_EQ(L.Capacity(), Cap);

    cList<int> Long;
    for (int i = 0; i < 100; i++) {
        Long.Add(i);
    }
    cList<int> Target = Make({1});
    Target.Copy(Long);
    EXPECT_EQ(Target.Count(), 100);
    EXPECT_GE(Target.Capacity(), 100);
    const int BigCap = Target.Capacity();
    Target.Copy(Make({5, 6}));
    EXPECT_EQ(Str(Target), "5 6 ");
    EXPECT_EQ(Target.Capacity(), BigCap);
}

TEST(cList, SortAndBinarySearch) {
    cList<int> L = Make({3, 1, 2});
    L.Sort(0, 1, Ascending);
    EXPECT_EQ(Str(L), "3 1 2 ");
    L.Sort(0, 0, Ascending);
    EXPECT_EQ(Str(L), "3 1 2 ");
    L.Sort(Ascending);
    EXPECT_EQ(Str(L), "1 2 3 ");

    cList<int> S = Make({1, 2, 2, 2, 5});
    const struct {
        int Key, Start, n, Expected;
    } Rows[] = {{2, 0, 5, 1}, {4, 0, 5, -1}, {2, 0, 0, -1}, {5, 0, 5, 4}, {1, 0, 5, 0}, {2, 2, 3, 2}};
    for (const auto &Row : Rows) {
        EXPECT_EQ(S.BinarySearch(Row.Start, Row.n, Row.Key, Ascending), Row.Expected) << Row.Key;
    }

    cList<int> Big;
    unsigned Seed = 12345;
    for (int i = 0; i < 1000; i++) {
        Seed = Seed * 1103515245 + 12345;
        Big.Add(static_cast<int>(Seed >> 16) % 500);
    }
    Big.Sort(Ascending);
    for (int i = 1; i < Big.Count(); i++) {
        ASSERT_LE(Big[i - 1], Big[i]);
    }
}

TEST(cList, StringsSurviveGrowthAndResize) {
    cList<std::string> L;
    for (int i = 0; i < 200; i++) {
        L.Add(std::string(40, static_cast<char>('a' + i % 26)));
    }
    L.Resize(150);
    L.Insert(0, "first");
    EXPECT_EQ(L[0], "first");
    EXPECT_EQ(L[150], std::string(40, 'a' + 149 % 26));
    L.Free();
    EXPECT_EQ(L.Count(), 0);
}

TEST(cList, SlotsLiveAsLongAsTheBlock) {
    {
        cList<Tracked> L;
        L.Add(Tracked());
        EXPECT_EQ(Tracked::Live, 33); // every slot of the block is constructed
        L.RemoveAt(0);
        EXPECT_EQ(Tracked::Live, 33); // removal destroys nothing
    }
    EXPECT_EQ(Tracked::Live, 0);
}

TEST(cList, AddOfOwnElementSurvivesGrowth) {
    // At capacity the value is read from the block that growth frees (ASan sees the read).
    cList<std::string> S;
    S.Resize(1);
    S.Add(std::string(40, 'q')); // long enough to live outside the string object
    ASSERT_EQ(S.Capacity(), 33) << "the first Add grows";
    while (S.Count() < S.Capacity() - 1) {
        S.Add("x");
    }
    EXPECT_EQ(S.Add(S[0], 2), 33);
    EXPECT_EQ(S[32], std::string(40, 'q'));
    EXPECT_EQ(S[33], std::string(40, 'q'));

    // A predicate that matches nothing makes AddUnique append its own element.
    cList<std::string> U;
    U.Add(std::string(40, 'u'));
    U.Resize(1);
    auto Never = [](const std::string *, const std::string *) { return false; };
    EXPECT_EQ(U.AddUnique(U[0], Never), 1);
    EXPECT_EQ(U[1], std::string(40, 'u'));
}

namespace {
// An element far too large for INT_MAX of them to fit any machine.
struct Page {
    unsigned char Bytes[4096];
};
} // namespace

TEST(cList, GrowthPastTheLargestCountFailsAndKeepsTheList) {
    cList<Page> L;
    Page p{};
    p.Bytes[0] = 9;
    L.Add(p, 5);
    ASSERT_EQ(L.Count(), 5);
    const int Cap = L.Capacity();
    // n + capacity / 2 + 32 passes INT_MAX: in int it wrapped negative and freed the list.
    EXPECT_FALSE(L.EnsureCapacity(INT_MAX - 10));
    EXPECT_EQ(L.Count(), 5);
    EXPECT_EQ(L.Capacity(), Cap);
    EXPECT_EQ(L[4].Bytes[0], 9);

    cList<unsigned char> B;
    B.Add('a', 3);
    // count + k passes INT_MAX: the copies do not fit and nothing is written.
    EXPECT_EQ(B.Add('b', INT_MAX), -1);
    B.AddRange(B.ToPtr(), INT_MAX - 1);
    B.Insert(1, 'c', INT_MAX);
    EXPECT_EQ(B.Count(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(B.ToPtr()), 3), "aaa");
}

TEST(cList, BulkOperationsOnPlainElements) {
    // The byte copies of plain elements give what element assignment gives.
    const struct {
        const char *Why;
        void (*Edit)(cList<unsigned char> &);
        const char *Expect;
    } Rows[] = {
        {"fill", [](cList<unsigned char> &L) { L.SetCount(4, 'z'); }, "zzzz"},
        {"append copies", [](cList<unsigned char> &L) { L.Add('!', 3); }, "abcdef!!!"},
        {"insert in the middle", [](cList<unsigned char> &L) { L.InsertRange(2, (const unsigned char *)"XY", 2); },
         "abXYcdef"},
        {"insert at the end", [](cList<unsigned char> &L) { L.Insert(6, '.', 2); }, "abcdef.."},
        {"remove from the middle", [](cList<unsigned char> &L) { L.RemoveAt(1, 3); }, "aef"},
        {"remove the tail", [](cList<unsigned char> &L) { L.RemoveAt(4, 2); }, "abcd"},
        {"append own bytes", [](cList<unsigned char> &L) { L.AddRange(L); }, "abcdefabcdef"},
        {"shrink", [](cList<unsigned char> &L) { L.Resize(2); }, "ab"},
    };
    for (const auto &Row : Rows) {
        cList<unsigned char> L;
        L.AddRange(reinterpret_cast<const unsigned char *>("abcdef"), 6);
        Row.Edit(L);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(L.ToPtr()), L.Count()), Row.Expect) << Row.Why;
    }
    // Slots past the count keep their old bytes after a removal.
    cList<int> I = Make({1, 2, 3, 4});
    I.RemoveAt(0, 2);
    EXPECT_EQ(Str(I), "3 4 ");
    EXPECT_EQ(I.ToPtr()[2], 3);
    EXPECT_EQ(I.ToPtr()[3], 4);
}

namespace {

// A range of the list's own elements appended or inserted; Grows says whether the list of
// five elements with capacity 8 grows for it, freeing the block the range is read from.
struct SelfRange {
    bool Insert;
    int Index, From, n;
    const char *Expected;
    bool Grows;
};

const SelfRange SelfRanges[] = {
    {false, 0, 0, 4, "0 1 2 3 4 0 1 2 3 ", true},
    {false, 0, 3, 2, "0 1 2 3 4 3 4 ", false},
    {false, 0, 0, 5, "0 1 2 3 4 0 1 2 3 4 ", true},
    // The shift moves the range before it is read, with or without growth.
    {true, 0, 1, 2, "1 2 0 1 2 3 4 ", false},
    {true, 2, 2, 3, "0 1 2 3 4 2 3 4 ", true},
    {true, 1, 3, 2, "0 3 4 1 2 3 4 ", false},
    {true, 5, 0, 5, "0 1 2 3 4 0 1 2 3 4 ", true},
    {true, 4, 0, 4, "0 1 2 3 0 1 2 3 4 ", true},
};

template <class T> void CheckSelfRanges(T (*Make)(int), int (*Back)(const T &)) {
    for (const SelfRange &Row : SelfRanges) {
        cList<T> L;
        L.Resize(8);
        for (int i = 0; i < 5; i++) {
            L.Add(Make(i));
        }
        ASSERT_EQ(L.Capacity(), 8);
        if (Row.Insert) {
            L.InsertRange(Row.Index, L.ToPtr() + Row.From, Row.n);
        } else {
            L.AddRange(L.ToPtr() + Row.From, Row.n);
        }
        std::string Got;
        for (const T &v : L) {
            Got += std::to_string(Back(v)) + " ";
        }
        EXPECT_EQ(Got, Row.Expected) << (Row.Insert ? "InsertRange at " : "AddRange ") << Row.Index << " of " << Row.n
                                     << " from " << Row.From;
        EXPECT_EQ(L.Capacity() > 8, Row.Grows) << Row.Expected;
    }
}

} // namespace

// A range read from the list itself survives the growth that frees its block and the shift
// that moves it (ASan sees the freed reads), for plain elements and for ones with their own
// buffers.
TEST(cList, RangesOfOwnElementsSurviveGrowthAndShift) {
    CheckSelfRanges<int>([](int i) { return i; }, [](const int &v) { return v; });
    CheckSelfRanges<std::string>([](int i) { return std::string(40, static_cast<char>('0' + i)); },
                                 [](const std::string &s) { return s.size() == 40 ? s[0] - '0' : -1; });
}
