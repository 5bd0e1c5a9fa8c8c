/*
 * Pins down the growth, bounds handling and memory behaviour of the array containers, and makes an
 * empty pqueue. Expected capacities are exact numbers, so changing a growth rule means changing
 * these tables. For stream reads, LargestRequest replaces the system heap's allocation hook while
 * it lives and OpaqueStream hides the stream's length; together they show that a false count costs
 * no large allocation. The test of large mappings resets the allocator at both ends because it
 * depends on what earlier frees left behind.
 */
#include "app/core/DynArray.h"
#include "app/core/pqueue.h"

#include "app/core/BinStream.h"
#include "app/core/Utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Records the largest request that reaches the system heap while it lives.
class LargestRequest {
public:
    // Takes over the system heap's Malloc hook and starts the record at zero. The destructor puts
    // the saved hook back, so instances must end in reverse order of creation, and the record,
    // being static, serves one at a time.
    LargestRequest() {
        _ExFree(_ExMalloc(1)); // the allocator's reserve is taken before recording starts
        s_Largest = 0;
        m_Saved = ExSystemHeap::Malloc;
        // A lambda without captures converts to a plain function pointer, so it can reach the
        // record only because that is static.
        ExSystemHeap::Malloc = [](std::size_t Size) {
            s_Largest = Size > s_Largest ? Size : s_Largest;
            return std::malloc(Size);
        };
    }
    ~LargestRequest() { ExSystemHeap::Malloc = m_Saved; }
    // A copy would write the saved hook back a second time when destroyed.
    LargestRequest(const LargestRequest &) = delete;
    LargestRequest &operator=(const LargestRequest &) = delete;
    std::size_t Bytes() const { return s_Largest; }

private:
    static inline std::size_t s_Largest = 0;
    void *(*m_Saved)(std::size_t);
};

std::vector<int> Items(const DynArray<int> &a) {
    std::vector<int> v;
    for (int i = 0; i < a.Count(); i++) {
        v.push_back(a[i]);
    }
    return v;
}

void Fill(DynArray<int> &a, int n) {
    a.Clear();
    for (int i = 0; i < n; i++) {
        a.Add(i);
    }
}

// A stream that cannot tell how much it holds, like a socket or a decoder.
class OpaqueStream : public MemoryBinStream {
public:
    int64_t BytesLeft() override { return -1; }
    unsigned MaxRead = 0;
    unsigned int Read(void *Data, unsigned int n) override {
        MaxRead = n > MaxRead ? n : MaxRead;
        return MemoryBinStream::Read(Data, n);
    }
};

} // namespace

// With n as the count after adding, reaching the capacity makes it n + n / 2 + 15: 1 gives 16, 16
// gives 39, 39 gives 73. One slot therefore stays free after each Add.
TEST(DynArray, GrowsByHalfPlusStepWhenTheIndexReachesTheCapacity) {
    DynArray<int> a;
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.ToPtr(), nullptr);
    // element number (1-based) -> capacity just after adding it
    const std::pair<int, int> Rows[] = {{1, 16}, {15, 16}, {16, 39}, {38, 39}, {39, 73}, {73, 124}, {124, 201}};
    int Added = 0;
    for (auto [Element, Capacity] : Rows) {
        while (Added < Element) {
            EXPECT_EQ(a.Add(Added), Added);
            Added++;
        }
        EXPECT_EQ(a.Capacity(), Capacity) << "after element " << Element;
    }
    for (int i = 0; i < a.Count(); i++) {
        ASSERT_EQ(a[i], i);
    }
}

// AddUnset appends room that the caller fills; refusals append nothing.
TEST(DynArray, AddUnsetAppendsRoomForTheCaller) {
    DynArray<int> a;
    a.Add(7);
    int *p = a.AddUnset(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a.Count(), 4);
    EXPECT_EQ(p, &a[1]);
    for (int i = 0; i < 3; i++) {
        p[i] = 10 + i;
    }
    EXPECT_EQ(a[0], 7);
    EXPECT_EQ(a[3], 12);
    // INT_MAX on top of four elements overflows an int, so the sum must be checked before it is
    // used.
    for (int n : {0, -1, INT_MAX}) {
        EXPECT_EQ(a.AddUnset(n), nullptr) << n;
        EXPECT_EQ(a.Count(), 4) << n;
    }
}

TEST(DynArray, AddCopiesAndCheckExact) {
    DynArray<int> a;
    // Zero copies add nothing and return -1, the index before the first element, yet still reserve
    // the step of 15.
    EXPECT_EQ(a.Add(7, 0), -1);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 15);
    EXPECT_EQ(a.Add(7, 3), 2);
    EXPECT_EQ(Items(a), (std::vector<int>{7, 7, 7}));

    DynArray<int> b;
    b.Add(1);
    ASSERT_EQ(b.Capacity(), 16);
    b.CheckExact(10);
    EXPECT_EQ(b.Capacity(), 16);
    b.CheckExact(20);
    EXPECT_EQ(b.Capacity(), 20);
    EXPECT_EQ(Items(b), (std::vector<int>{1}));

    const int Source[] = {4, 5, 6};
    b.AddValues(Source, 3);
    EXPECT_EQ(Items(b), (std::vector<int>{1, 4, 5, 6}));
    EXPECT_EQ(b.pop_back(), 6);
    EXPECT_EQ(b.Count(), 3);
}

// A big array made again and again (a mesh's, merge after merge) takes the mapping the last one
// left; it grows, moves and is freed as a heap block is.
TEST(DynArray, LargeArraysTakeTheMappingTheLastOneLeft) {
    ExResetForTests();
    constexpr int Many = 1 << 20; // 4 MB of ints
    void *Last = nullptr;
    for (int Round = 0; Round < 3; Round++) {
        DynArray<int> a, Heap;
        a.Add(Round);
        Heap.Add(Round);
        ASSERT_TRUE(a.CheckLarge(Many));
        ASSERT_TRUE(Heap.Check(Many));
        EXPECT_EQ(a.Capacity(), Heap.Capacity()) << "grows as Check does";
        EXPECT_EQ(Items(a), (std::vector<int>{Round}));
        // Last is compared as an address and not read through; its array was destroyed at the end
        // of the previous round.
        if (Last != nullptr) {
            EXPECT_EQ(static_cast<void *>(a.ToPtr()), Last) << Round;
        }
        Last = a.ToPtr();
        // Fills indices 1 to Many - 1, so a[i + 1] holds i and the last element is Many - 2. The
        // room was reserved above, so the block stays at Last.
        int *p = a.AddUnset(Many - 1);
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < Many - 1; i++) {
            p[i] = i;
        }
        if (Round == 1) {
            // Out of its mapping into the heap, bytes kept; the mapping is kept as on Free.
            ASSERT_TRUE(a.CheckExactInPlace(a.Capacity() + 1));
            EXPECT_NE(static_cast<void *>(a.ToPtr()), Last);
            EXPECT_EQ(a[0], Round);
            EXPECT_EQ(a[Many - 1], Many - 2);
        } else if (Round == 2) {
            // b is destroyed at the end of this branch and a after it, so the block must be
            // released by b alone.
            DynArray<int> b;
            b.Swap(a); // freed from the other array
        }
    }
    DynArray<int> Small;
    ASSERT_TRUE(Small.CheckLarge(100));
    Small.Add(1);
    ExResetForTests();
}

TEST(DynArray, CheckExactInPlaceKeepsTheElementsThroughLargeGrowth) {
    DynArray<int> a;
    ASSERT_TRUE(a.CheckExactInPlace(20)); // no block yet: a fresh one
    EXPECT_EQ(a.Capacity(), 20);
    for (int i = 0; i < 1000; i++) {
        a.Add(i);
    }
    // up to blocks the heap maps by themselves, whose growth moves pages rather than bytes
    for (const int n : {4096, 1 << 20, 6 << 20}) {
        ASSERT_TRUE(a.CheckExactInPlace(n));
        EXPECT_EQ(a.Capacity(), n);
        EXPECT_EQ(a.Count(), 1000);
    }
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(a[i], i);
    }
    ASSERT_TRUE(a.CheckExactInPlace(5)); // below the capacity: nothing changes
    EXPECT_EQ(a.Capacity(), 6 << 20);
}

TEST(DynArray, SwapExchangesBlocksCountsAndCapacities) {
    DynArray<int> a, b;
    a.Add(1);
    a.Add(2);
    const int *Block = a.ToPtr();
    a.Swap(b);
    EXPECT_EQ(a.ToPtr(), nullptr);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(b.ToPtr(), Block);
    EXPECT_EQ(Items(b), (std::vector<int>{1, 2}));
    EXPECT_EQ(b.Capacity(), 16);
    a.Add(3);
    a.Swap(b);
    EXPECT_EQ(Items(a), (std::vector<int>{1, 2}));
    EXPECT_EQ(Items(b), (std::vector<int>{3}));
}

TEST(DynArray, InsertRefusesIndicesOutsideTheArray) {
    struct Row {
        int Index;
        bool Ok;
        std::vector<int> After;
    } Rows[] = {
        {0, true, {9, 0, 1, 2}},
        {1, true, {0, 9, 1, 2}},
        {3, true, {0, 1, 2, 9}}, // at count: appends
        {4, false, {0, 1, 2}},
        {-1, false, {0, 1, 2}},
    };
    for (const Row &r : Rows) {
        DynArray<int> a;
        Fill(a, 3);
        EXPECT_EQ(a.Insert(r.Index, 9), r.Ok) << r.Index;
        EXPECT_EQ(Items(a), r.After) << r.Index;
    }
}

TEST(DynArray, DelClipsTheRange) {
    struct Row {
        int Start, n;
        std::vector<int> After;
    } Rows[] = {
        {-2, 5, {3, 4, 5, 6, 7, 8, 9}},
        {8, 5, {0, 1, 2, 3, 4, 5, 6, 7}},
        {10, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {3, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {2, 3, {0, 1, 5, 6, 7, 8, 9}},
        {-20, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Row &r : Rows) {
        DynArray<int> a;
        Fill(a, 10);
        // The range is clipped as a whole, not by moving its start: -2 with 5 covers -2 to 2, so
        // elements 0, 1 and 2 go, while -20 with 5 ends before the array and removes nothing.
        a.Del(r.Start, r.n);
        EXPECT_EQ(Items(a), r.After) << r.Start << "," << r.n;
    }
    LmArray<int, 20> l;
    for (int i = 0; i < 10; i++) {
        l.Add(i);
    }
    l.Del(-2, 5);
    ASSERT_EQ(l.Count(), 7);
    EXPECT_EQ(l[0], 3);
    EXPECT_EQ(l[6], 9);
}

TEST(DynArray, MoveClampsBothIndices) {
    struct Row {
        int From, To;
        bool Moved;
        const char *After;
    } Rows[] = {
        {0, 3, true, "BCDAE"}, {4, 1, true, "AEBCD"}, {7, -3, true, "EABCD"},
        {2, 2, false, "ABCDE"}, {9, 4, false, "ABCDE"},
    };
    for (const Row &r : Rows) {
        DynArray<char> a;
        for (const char *c = "ABCDE"; *c; c++) {
            a.Add(*c);
        }
        // Both indices are clamped to 0..4 first: 7 to -3 becomes 4 to 0 and brings E to the
        // front, while 9 to 4 becomes 4 to 4, which counts as no move.
        EXPECT_EQ(a.Move(r.From, r.To), r.Moved);
        EXPECT_EQ(std::string(a.ToPtr(), size_t(a.Count())), r.After) << r.From << "->" << r.To;
    }
    DynArray<char> Empty;
    EXPECT_FALSE(Empty.Move(0, 1));
}

TEST(DynArray, AddOnceCopyAndCleanup) {
    DynArray<unsigned> a;
    EXPECT_TRUE(a.AddOnce(5));
    EXPECT_TRUE(a.AddOnce(6));
    EXPECT_FALSE(a.AddOnce(5));
    EXPECT_EQ(a.Count(), 2);

    DynArray<int> Small, Big;
    Fill(Small, 3);
    Fill(Big, 40);
    const int BigCapacity = Big.Capacity();
    Small.CopyArrayTo(Big);
    EXPECT_EQ(Items(Big), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Big.Capacity(), BigCapacity);

    DynArray<int> c;
    Fill(c, 10);
    c.CheckExact(100);
    // The argument is in eighths of the count: 10 * 16 / 8 = 20. Anything below 8 would leave room
    // for fewer than the ten elements.
    c.CleanupAllocation(16);
    EXPECT_EQ(c.Capacity(), 20);
    EXPECT_EQ(Items(c).size(), 10u);
    c.CleanupAllocation(16);
    EXPECT_EQ(c.Capacity(), 20);
    c.CleanupAllocation(2); // would cut the elements off: taken as 8
    EXPECT_EQ(c.Capacity(), 10);
    EXPECT_EQ(Items(c)[9], 9);
}

TEST(DynArray, FromBSReadsRawElements) {
    MemoryBinStream s;
    const unsigned char Bytes[] = {1, 0, 2, 0, 0xFF, 0xFF, 9};
    s.Write(Bytes, sizeof Bytes);
    DynArray<unsigned short> a;
    // Three two-byte elements take six of the seven bytes, leaving the 9 unread. The capacity
    // becomes the count plus 15: 18 here, and 15 for the zero count below, which also empties the
    // array.
    ASSERT_TRUE(a.FromBS(&s, 3));
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(a[2], 0xFFFF);
    EXPECT_EQ(a.Capacity(), 18);
    EXPECT_EQ(s.GetReadPos(), 6u);

    ASSERT_TRUE(a.FromBS(&s, 0));
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 15);
    EXPECT_EQ(s.GetReadPos(), 6u);
}

TEST(DynArray, FromBSRefusesCountsTheStreamCannotHold) {
    MemoryBinStream s;
    s.WriteDWORD(0x11111111);
    s.WriteDWORD(0x22222222);
    DynArray<unsigned> a;
    a.Add(42);
    // Rows: count; the array must keep {42} and nothing may be allocated for a count the
    // stream cannot hold.
    for (int n : {3, -1, 0x7FFFFFFF}) {
        s.SetReadPos(0);
        // Made after the Add above and anew for each count, so it sees the requests of this FromBS
        // alone. Eight bytes hold two elements; a count of 3 would need twelve.
        const LargestRequest Largest;
        EXPECT_FALSE(a.FromBS(&s, n)) << n;
        EXPECT_EQ(Largest.Bytes(), 0u) << n;
        ASSERT_EQ(a.Count(), 1);
        EXPECT_EQ(a[0], 42u);
    }
    EXPECT_FALSE(a.FromBS(nullptr, 1));

    // Without a known size the data is read in bounded chunks and a short read fails; the
    // block grows with what arrives, never to the count's 8 GB.
    OpaqueStream o;
    o.WriteDWORD(7);
    {
        const LargestRequest Largest;
        EXPECT_FALSE(a.FromBS(&o, 0x7FFFFFFF));
        EXPECT_LE(Largest.Bytes(), 2u << 20);
    }
    EXPECT_EQ(a.Count(), 1);
    EXPECT_LE(o.MaxRead, 1u << 20);
    // The failed attempt may have consumed the four bytes, so the position goes back before they
    // are asked for with a true count.
    o.SetReadPos(0);
    ASSERT_TRUE(a.FromBS(&o, 1));
    EXPECT_EQ(a[0], 7u);
}

TEST(StackArray, KeepsNMinusOneInlineThenMovesOnce) {
    StackArray<int, 32> a;
    for (int i = 0; i < 31; i++) {
        EXPECT_EQ(a.Add(i), i);
    }
    EXPECT_FALSE(a.OnHeap());
    EXPECT_EQ(a.Capacity(), 32);
    // The 32nd element still has a free slot but moves to the heap, since growth starts when the
    // count would reach the capacity. The heap block is two and a half times the inline size: 32
    // gives 80, 16 gives 40.
    a.Add(31);
    EXPECT_TRUE(a.OnHeap());
    EXPECT_EQ(a.Capacity(), 80);
    for (int i = 0; i < 32; i++) {
        ASSERT_EQ(a[i], i);
    }
    StackArray<int, 16> b;
    for (int i = 0; i < 16; i++) {
        b.Add(i);
    }
    EXPECT_EQ(b.Capacity(), 40);
}

// An element of the array itself passed to a growing operation: growth frees the block the
// value lives in, so the operation must copy it first (AddressSanitizer sees the old read).
TEST(DynArray, AddingItsOwnElementAtCapacityCopiesItFirst) {
    struct Row {
        const char *Why;
        void (*Grow)(DynArray<int64_t, 1> &);
        int64_t Expected; // the last element after the operation; -1, -2: see below
    };
    const Row Rows[] = {
        {"Add", [](DynArray<int64_t, 1> &a) { a.Add(a[0]); }, 1000},
        {"Add k copies", [](DynArray<int64_t, 1> &a) { a.Add(a[0], 3); }, 1000},
        {"Insert at the end", [](DynArray<int64_t, 1> &a) { a.Insert(a.Count(), a[1]); }, 1001},
        {"Insert in front of itself", [](DynArray<int64_t, 1> &a) { a.Insert(0, a[0]); }, -1},
        {"AddValues of its own elements", [](DynArray<int64_t, 1> &a) { a.AddValues(a.ToPtr(), 3); }, 1002},
        {"AddValues of its last element", [](DynArray<int64_t, 1> &a) { a.AddValues(&a[a.Count() - 1], 1); }, -2},
    };
    for (const Row &r : Rows) {
        DynArray<int64_t, 1> a;
        // Full: the next element makes the array grow.
        while (a.Count() + 1 < a.Capacity() || a.Count() < 3) {
            a.Add(1000 + a.Count());
        }
        const int Before = a.Count();
        const int Capacity = a.Capacity();
        // Copied by value: a reference would point into the block that Grow replaces.
        const int64_t Last = a[Before - 1];
        r.Grow(a);
        ASSERT_GT(a.Count(), Before) << r.Why;
        ASSERT_GT(a.Capacity(), Capacity) << r.Why << ": the block was replaced";
        // -2 marks the row whose result is the old last element, which depends on how many the
        // loop added. -1 marks the insert in front, where the new element and the shifted original
        // must both be 1000.
        if (r.Expected == -2) {
            EXPECT_EQ(a[a.Count() - 1], Last) << r.Why;
        } else if (r.Expected == -1) {
            EXPECT_EQ(a[0], 1000) << r.Why;
            EXPECT_EQ(a[1], 1000) << r.Why;
            EXPECT_EQ(a[a.Count() - 1], Last) << r.Why;
        } else {
            EXPECT_EQ(a[a.Count() - 1], r.Expected) << r.Why;
        }
    }
}

TEST(StackArray, AddingItsOwnElementWhenTheHeapBlockGrows) {
    StackArray<int64_t, 2> a;
    // Runs on until the heap block itself is full. The first move copies out of inline storage,
    // which is not freed, so it would not show a read from a released block.
    while (!a.OnHeap() || a.Count() + 1 < a.Capacity()) {
        a.Add(7000 + a.Count());
    }
    const int Before = a.Count();
    const int Capacity = a.Capacity();
    EXPECT_EQ(a.Add(a[0]), Before);
    EXPECT_GT(a.Capacity(), Capacity);
    EXPECT_EQ(a[Before], 7000);
}

TEST(BigDynArray, ElementsNeverMove) {
    BigDynArray<int, 15, 1024> a;
    EXPECT_EQ(a.Add(0), 0);
    EXPECT_EQ(a.Capacity(), 1024);
    EXPECT_EQ(a.TableSize(), 512);
    for (int i = 1; i < 6; i++) {
        a.Add(i);
    }
    // This address lies in the first block of 1024, which must stay put while 100000 more elements
    // arrive. 100006 elements need 98 blocks, since 97 * 1024 = 99328.
    const int *Fifth = &a[5];
    for (int i = 6; i < 100006; i++) {
        ASSERT_EQ(a.Add(i), i);
    }
    EXPECT_EQ(&a[5], Fifth);
    EXPECT_EQ(*Fifth, 5);
    EXPECT_EQ(a[100005], 100005);
    EXPECT_EQ(a.Capacity(), 98 * 1024);

    BigDynArray<char, 15, 1024> Wide;
    Wide.Add('a');
    // Index 511 * 1024 falls in block 511, the last a table of 512 could list, and the table
    // already doubles then. One-byte elements keep the memory small.
    Wide.Check(511 * 1024); // block 511 makes the table grow
    EXPECT_EQ(Wide.TableSize(), 1024);
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.TableSize(), 0);
}

TEST(LmArray, AFullArrayReplacesItsLastElement) {
    LmArray<int, 20> a;
    for (int i = 0; i < 21; i++) {
        a.Add(i);
    }
    ASSERT_EQ(a.Count(), 20);
    // There is no slot 20, so the 21st value overwrites slot 19 and slot 18 stays as it was.
    EXPECT_EQ(a[18], 18);
    EXPECT_EQ(a[19], 20);
}

TEST(pqueue, MadeAndDestroyedEmpty) {
    struct heEdge;
    // The edge type is declared but not defined, so the queue must compile for pointers to an
    // incomplete type. Its destruction at the end of the test is part of the check.
    pqueue<heEdge *, float, 2048> q;
    EXPECT_EQ(q.ElementCount(), 0);
}
