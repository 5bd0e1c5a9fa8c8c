#include "app/reflection/TotalPool.h"

#include "app/core/Hash.h"
#include "app/core/LargeBlocks.h"
#include "app/core/Utils.h"
#include "comms/core/cCoreHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
uint32_t Guard(const unsigned char *p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
} // namespace

TEST(OnePool, GuardWordsAndReuse) {
    std_OnePoolType Pool;
    Pool.SetQuantSize(16);
    unsigned char *a = Pool.Allocate();
    EXPECT_EQ(Guard(a), PoolGuardInUse);
    EXPECT_EQ(Pool.GetFreeCount(), 255);
    Pool.Free(a);
    EXPECT_EQ(Guard(a), PoolGuardFree);
    EXPECT_EQ(Pool.Allocate(), a); // the last freed is handed out first
    Pool.Free(nullptr);
    EXPECT_GE(Pool.GetMemoryUsed(), 256 * 16 + 4 * 256);
}

// A run of items is what as many single calls hand out, over block ends and freed items:
// given back last first, single calls hand out the same items in the same order. The run's
// items count as in use; a pool without an item size hands out none.
TEST(OnePool, AllocateManyHandsOutWhatSingleCallsWould) {
    std_OnePoolType Pool;
    Pool.SetQuantSize(24);
    std::vector<unsigned char *> Kept;
    for (int Round : {300, 5, 600}) {
        std::vector<unsigned char *> Run(size_t(Round), nullptr);
        ASSERT_EQ(Pool.AllocateMany(Run.data(), Round), Round);
        for (int i = Round - 1; i >= 0; i--) {
            Pool.Free(Run[size_t(i)]);
        }
        for (int i = 0; i < Round; i++) {
            Kept.push_back(Pool.Allocate());
            ASSERT_EQ(Kept.back(), Run[size_t(i)]) << Round << " " << i;
        }
        for (size_t i = 3; i < Kept.size(); i += 7) {
            Pool.Free(Kept[i]);
            Kept[i] = nullptr;
        }
    }
    std::vector<unsigned char *> Live;
    for (unsigned char *p : Kept) {
        if (p != nullptr) {
            Live.push_back(p);
        }
    }
    std::sort(Live.begin(), Live.end());
    EXPECT_EQ(std::adjacent_find(Live.begin(), Live.end()), Live.end());
    const int Blocks = Pool.GetBlockCount();
    Pool.KillDirtyGarbage();
    EXPECT_EQ(Pool.GetBlockCount(), Blocks);
    std_OnePoolType Unsized;
    unsigned char *Out[4] = {};
    EXPECT_EQ(Unsized.AllocateMany(Out, 4), 0);
}

// FreeMany leaves a pool as single frees in the same order do: guards, free list order (seen
// in what is handed out next) and the blocks' counts of items in use (seen by KillDirtyGarbage).
TEST(OnePool, FreeManyIsSingleFreesInOrder) {
    struct Case {
        int Items;
        int Step; // every Step-th item is freed, from First on
        int First;
    };
    for (const Case &c : {Case{600, 1, 0}, Case{600, 3, 1}, Case{700, 2, 256}, Case{40, 5, 0}}) {
        std_OnePoolType One, Many;
        One.SetQuantSize(24);
        Many.SetQuantSize(24);
        std::vector<unsigned char *> a, b;
        for (int i = 0; i < c.Items; i++) {
            a.push_back(One.Allocate());
            b.push_back(Many.Allocate());
        }
        // Where an item of one pool sits among the items of its pool.
        auto IndexIn = [](const std::vector<unsigned char *> &v, const unsigned char *p) {
            return int(std::find(v.begin(), v.end(), p) - v.begin());
        };
        std::vector<unsigned char *> Batch;
        for (int i = c.First; i < c.Items; i += c.Step) {
            One.Free(a[size_t(i)]);
            Batch.push_back(b[size_t(i)]);
            Batch.push_back(nullptr);
        }
        Many.FreeMany(Batch.data(), int(Batch.size()));
        ASSERT_EQ(One.GetFreeCount(), Many.GetFreeCount()) << c.Items << " " << c.Step;
        for (int i = c.First; i < c.Items; i += c.Step) {
            EXPECT_EQ(Guard(b[size_t(i)]), PoolGuardFree);
        }
        for (int k = 0; k < 10; k++) {
            EXPECT_EQ(IndexIn(a, One.Allocate()), IndexIn(b, Many.Allocate())) << c.Items << " " << c.Step << " " << k;
        }
        One.KillDirtyGarbage();
        Many.KillDirtyGarbage();
        EXPECT_EQ(One.GetBlockCount(), Many.GetBlockCount()) << c.Items << " " << c.Step;
    }
}

TEST(OnePool, KillDirtyGarbageKeepsBlocksInUse) {
    std_OnePoolType Pool;
    Pool.SetQuantSize(8);
    std::vector<unsigned char *> Items;
    for (int i = 0; i < 512; i++) {
        Items.push_back(Pool.Allocate());
    }
    ASSERT_EQ(Pool.GetBlockCount(), 2);
    // Free all but one item: the block holding it stays with its 255 free items.
    unsigned char *Kept = Items[300];
    for (unsigned char *p : Items) {
        if (p != Kept) {
            Pool.Free(p);
        }
    }
    Pool.KillDirtyGarbage();
    EXPECT_EQ(Pool.GetBlockCount(), 1);
    EXPECT_EQ(Pool.GetFreeCount(), 255);
    EXPECT_EQ(Guard(Kept), PoolGuardInUse);
    for (int i = 0; i < 255; i++) {
        EXPECT_EQ(Guard(Pool.Allocate()), PoolGuardInUse);
    }
    Pool.Free(Kept);
    Pool.KillDirtyGarbage();
    EXPECT_EQ(Pool.GetBlockCount(), 1) << "255 items are still handed out";
}

TEST(OnePool, KillDirtyGarbageJudgesBlocksByTheirUseNotByItemContents) {
    std_OnePoolType Pool;
    Pool.SetQuantSize(8);
    std::vector<unsigned char *> Items;
    for (int i = 0; i < 256 * 3; i++) {
        Items.push_back(Pool.Allocate());
    }
    ASSERT_EQ(Pool.GetBlockCount(), 3);
    // Owners may write anything, also the free-list markers, into the items they hold.
    for (unsigned char *p : Items) {
        for (uint32_t Word : {PoolGuardFree, PoolGuardPass1, PoolGuardPass2, 0u}) {
            std::memcpy(p, &Word, 4);
        }
    }
    Pool.KillDirtyGarbage();
    EXPECT_EQ(Pool.GetBlockCount(), 3) << "every item is handed out";
    // Release the middle third only: that block alone goes, and no item of it stays listed.
    for (int i = 256; i < 512; i++) {
        Pool.Free(Items[size_t(i)]);
    }
    Pool.KillDirtyGarbage();
    EXPECT_EQ(Pool.GetBlockCount(), 2);
    EXPECT_EQ(Pool.GetFreeCount(), 0);
    for (int i = 0; i < 256; i++) {
        Pool.Free(Items[size_t(i)]);
    }
    Pool.KillDirtyGarbage();
    EXPECT_EQ(Pool.GetBlockCount(), 1);
    for (int i = 512; i < 768; i++) {
        Pool.Free(Items[size_t(i)]);
    }
    Pool.KillDirtyGarbage();
    EXPECT_EQ(Pool.GetBlockCount(), 0);
    EXPECT_EQ(Pool.GetFreeCount(), 0);
}

TEST(OnePool, KillDirtyGarbageWhileOtherThreadsUseTheirItems) {
    std_OnePoolType Pool;
    Pool.SetQuantSize(16);
    std::vector<std::thread> Workers;
    for (int t = 0; t < 4; t++) {
        Workers.emplace_back([&Pool, t] {
            for (int Round = 0; Round < 200; Round++) {
                std::vector<unsigned char *> Held;
                for (int i = 0; i < 300; i++) {
                    unsigned char *p = Pool.Allocate();
                    ASSERT_NE(p, nullptr);
                    std::memset(p, t + 1, 16); // the owner's writes, without the pool's lock
                    Held.push_back(p);
                }
                for (unsigned char *p : Held) {
                    for (int k = 0; k < 16; k++) {
                        ASSERT_EQ(p[k], t + 1) << "an item in use was handed out again";
                    }
                    Pool.Free(p);
                }
            }
        });
    }
    for (int i = 0; i < 2000; i++) {
        Pool.KillDirtyGarbage();
    }
    for (std::thread &w : Workers) {
        w.join();
    }
    Pool.KillDirtyGarbage();
    EXPECT_EQ(Pool.GetBlockCount(), 0);
}

TEST(OnePool, SwapHandsBlocksAndFreeItemsOver) {
    // Small items come from heap blocks, items from 256 bytes up from huge-page mappings.
    for (int Quant : {16, 2000}) {
        std_OnePoolType Old, New;
        Old.SetQuantSize(Quant);
        New.SetQuantSize(Quant);
        std::vector<unsigned char *> Items;
        for (int i = 0; i < 300; i++) {
            Items.push_back(Old.Allocate());
        }
        for (unsigned char *p : Items) {
            Old.Free(p);
        }
        New.Swap(Old);
        EXPECT_EQ(New.GetBlockCount(), 2) << Quant;
        EXPECT_EQ(New.GetFreeCount(), 512) << Quant;
        EXPECT_EQ(Old.GetBlockCount(), 0) << Quant;
        EXPECT_EQ(Old.GetFreeCount(), 0) << Quant;
        unsigned char *Again = New.Allocate();
        EXPECT_EQ(Again, Items.back()) << Quant << ": the last freed first, as before the swap";
        EXPECT_EQ(Guard(Again), PoolGuardInUse) << Quant;
        // The new owner knows the blocks: freed again, they go back to the system.
        New.Free(Again);
        New.KillDirtyGarbage();
        EXPECT_EQ(New.GetBlockCount(), 0) << Quant;
        // The old one still works, from blocks of its own.
        unsigned char *Fresh = Old.Allocate();
        ASSERT_NE(Fresh, nullptr) << Quant;
        EXPECT_EQ(Old.GetBlockCount(), 1) << Quant;
        Old.Free(Fresh);
    }
}

TEST(OnePool, SetQuantSize2OnlyWhileEmpty) {
    std_OnePoolType Pool;
    Pool.SetQuantSize2(32);
    EXPECT_EQ(Pool.GetQuantSize(), 32);
    unsigned char *p = Pool.Allocate();
    Pool.SetQuantSize2(64);
    EXPECT_EQ(Pool.GetQuantSize(), 32);
    Pool.Free(p);
}

TEST(TotalPoolTest, ClassesAndRealloc) {
    struct Row {
        int Size;
        int Class;
    } Rows[] = {{1, 0}, {8, 0}, {9, 1}, {16, 1}, {32, 2}, {64, 3}, {65, 4}, {128, 4}, {129, -1}};
    for (const Row &r : Rows) {
        EXPECT_EQ(TotalPool::ClassOf(r.Size), r.Class) << r.Size;
    }
    TotalPool Pool;
    EXPECT_EQ(Pool.Allocate(0), nullptr);
    unsigned char *p = Pool.Allocate(10);
    std::memcpy(p + 4, "abcdef", 7);
    unsigned char *q = Pool.Realloc(p, 10, 14);
    EXPECT_EQ(q, p) << "same class keeps the block";
    unsigned char *r = Pool.Realloc(q, 14, 20);
    EXPECT_NE(r, q);
    EXPECT_STREQ(reinterpret_cast<char *>(r + 4), "abcdef");
    unsigned char *Big = Pool.Realloc(r, 20, 1000);
    EXPECT_STREQ(reinterpret_cast<char *>(Big + 4), "abcdef");
    Pool.Free(Big, 1000);
    Pool.Cleanup();
    EXPECT_EQ(Pool.GetClass(1).GetBlockCount(), 0);
}

// Worker threads save and load objects through the process pool.
TEST(TotalPoolTest, ProcessPoolFromManyThreads) {
    std::vector<std::thread> Threads;
    for (int t = 0; t < 4; t++) {
        Threads.emplace_back([t] {
            std::vector<unsigned char *> Mine;
            for (int i = 0; i < 5000; i++) {
                const int Size = 1 + (i * 7 + t) % 140;
                unsigned char *p = _getPOOL()->Allocate(Size);
                ASSERT_NE(p, nullptr);
                std::memset(p, t, size_t(Size));
                Mine.push_back(p);
                if (i % 3 == 0) {
                    _getPOOL()->Free(Mine.back(), Size);
                    Mine.pop_back();
                }
            }
            // Give back with the sizes asked for, recomputed in the same order.
            int k = 0;
            for (int i = 0; i < 5000; i++) {
                if (i % 3 != 0) {
                    _getPOOL()->Free(Mine[size_t(k++)], 1 + (i * 7 + t) % 140);
                }
            }
            _getPOOL()->Cleanup();
        });
    }
    for (std::thread &th : Threads) {
        th.join();
    }
}

TEST(SetOfInt, UniqueInInsertionOrder) {
    set_of_int s;
    s.add(5);
    s.add(3);
    s.add(5);
    ASSERT_EQ(s.count, 2);
    EXPECT_EQ(s.items[0], 5);
    EXPECT_EQ(s.items[1], 3);
    s.del(42);
    EXPECT_EQ(s.count, 2);
    for (int i = 0; i < 40; i++) {
        s.add(100 + i);
    }
    s.del(5);
    ASSERT_EQ(s.count, 41);
    EXPECT_EQ(s.items[0], 3);
    EXPECT_EQ(s.items[40], 139);
    set_of_int c;
    c.add(1);
    s.copyTo(c);
    ASSERT_EQ(c.count, 41);
    EXPECT_EQ(c.items[1], 100);
    s.clear();
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.items, nullptr);
}

// Removing a value from a set past the pool's classes takes a fresh, smaller block; when
// none is to be had the set stays whole instead of losing its storage.
TEST(SetOfInt, RemovingKeepsTheSetWhenNoSmallerBlockIsToBeHad) {
    set_of_int s;
    for (int i = 0; i < 40; i++) {
        ASSERT_TRUE(s.add(i));
    }
    void *(*Saved)(std::size_t) = ExSystemHeap::Malloc;
    {
        comms::cQuietAllocation Quiet;
        ExSystemHeap::Malloc = [](std::size_t) -> void * { return nullptr; };
        s.del(7);
        ExSystemHeap::Malloc = Saved;
    }
    ASSERT_EQ(s.count, 40);
    EXPECT_TRUE(s.has(7));
    EXPECT_EQ(s.items[39], 39);
    for (int v : {7, 0, 39}) {
        s.del(v);
        EXPECT_FALSE(s.has(v));
    }
    ASSERT_EQ(s.count, 37);
    EXPECT_EQ(s.items[0], 1);
    EXPECT_EQ(s.items[5], 6);
    EXPECT_EQ(s.items[6], 8);
    EXPECT_EQ(s.items[36], 38);
    while (s.count > 0) {
        s.del(s.items[s.count / 2]);
    }
    EXPECT_EQ(s.items, nullptr);
}

// The reflection layer's name sets keep their short lists in the shared pool: each string is
// one item of its size class, given back when the set is cleared or becomes a hash.
TEST(TotalPoolTest, StringSetListsLiveInTheSharedPool) {
    std_OnePoolType &Class = _getPOOL()->GetClass(TotalPool::ClassOf(4));
    auto InUse = [&Class] { return Class.GetBlockCount() * 256 - Class.GetFreeCount(); };
    const int Before = InUse();
    CompactStringsHash Set;
    Set.add("abc");
    Set.add("xyz");
    EXPECT_EQ(InUse(), Before + 2);
    EXPECT_EQ(Set.find("xyz"), 1);
    Set.clear();
    EXPECT_EQ(InUse(), Before);
    for (int i = 0; i < 16; i++) {
        Set.add(std::to_string(100 + i).c_str());
    }
    EXPECT_EQ(InUse(), Before) << "the sixteenth string moves them all into the hash";
    EXPECT_EQ(Set.find("115"), 15);
    EXPECT_EQ(Set.find("100"), 0);
}

TEST(OnePool, LargeItemsGoBackToTheSystemBlockByBlock) {
    // Items of 5,000 bytes: blocks of 1.28 MB, cut from huge-page mappings.
    std_OnePoolType Pool;
    Pool.SetQuantSize(5000);
    std::vector<unsigned char *> Items;
    for (int i = 0; i < 3 * 256; i++) {
        unsigned char *p = Pool.Allocate();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Guard(p), PoolGuardInUse);
        std::memset(p + 4, i & 0xFF, 4996); // the whole item is ours
        Items.push_back(p);
    }
    EXPECT_EQ(Pool.GetBlockCount(), 3);
    EXPECT_GE(Pool.GetMemoryUsed(), 3 * 256 * 5000);
    // The first block's items go back: that block is released, the others keep their bytes.
    for (int i = 0; i < 256; i++) {
        Pool.Free(Items[size_t(i)]);
    }
    Pool.KillDirtyGarbage();
    EXPECT_EQ(Pool.GetBlockCount(), 2);
    for (int i = 256; i < 3 * 256; i++) {
        EXPECT_EQ(Items[size_t(i)][4999], i & 0xFF);
    }
    for (int i = 256; i < 3 * 256; i++) {
        Pool.Free(Items[size_t(i)]);
    }
    Pool.KillDirtyGarbage();
    EXPECT_EQ(Pool.GetBlockCount(), 0);
    unsigned char *Again = Pool.Allocate();
    ASSERT_NE(Again, nullptr);
    Again[4999] = 1;
    Pool.SetQuantSize(64); // releases the large block and the rest of its mapping
    EXPECT_EQ(Pool.GetBlockCount(), 0);
    EXPECT_EQ(Guard(Pool.Allocate()), PoolGuardInUse);
}

TEST(OnePool, ReleasedMappingsGoToTheNextPoolUnlessABlockWentBack) {
    // Items of 5,000 bytes: the first block has a mapping of its own (1.28 MB, never kept),
    // the next two share one of 4 MB.
    struct Case {
        bool BlockWentBack;
        bool Reused;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.BlockWentBack);
        ExUnmapKept();
        std::vector<unsigned char *> Second;
        {
            std_OnePoolType Old;
            Old.SetQuantSize(5000);
            std::vector<unsigned char *> Items;
            for (int i = 0; i < 3 * 256; i++) {
                Items.push_back(Old.Allocate());
                ASSERT_NE(Items.back(), nullptr);
            }
            Second.assign(Items.begin() + 256, Items.begin() + 512);
            for (unsigned char *p : Second) {
                p[100] = 0xAB;
            }
            if (c.BlockWentBack) {
                for (int i = 512; i < 3 * 256; i++) {
                    Old.Free(Items[size_t(i)]);
                }
                Old.KillDirtyGarbage();
                ASSERT_EQ(Old.GetBlockCount(), 2);
            }
        }
        std_OnePoolType New;
        New.SetQuantSize(5000);
        unsigned char *Last = nullptr;
        for (int i = 0; i < 257; i++) {
            Last = New.Allocate();
            ASSERT_NE(Last, nullptr);
        }
        if (c.Reused) {
            EXPECT_NE(std::find(Second.begin(), Second.end(), Last), Second.end());
        } else {
            EXPECT_EQ(Last[100], 0) << "a fresh mapping, even where the old one was";
        }
        std::memset(Last, 1, 5000); // the whole item is ours, whoever had the page before
    }
    ExUnmapKept();
}

TEST(OnePool, SmallBlocksCutFromMappings) {
    std_OnePoolType Pool;
    Pool.SetQuantSize(48);
    Pool.CutFromMappings();
    std::vector<unsigned char *> Items;
    for (int i = 0; i < 40 * 256; i++) {
        Items.push_back(Pool.Allocate());
        ASSERT_NE(Items.back(), nullptr);
        std::memset(Items.back() + 4, i & 0xFF, 44);
    }
    EXPECT_EQ(Pool.GetBlockCount(), 40);
    // Emptied blocks go back one by one; the others keep their items.
    for (int i = 0; i < 20 * 256; i++) {
        Pool.Free(Items[size_t(i)]);
    }
    Pool.KillDirtyGarbage();
    EXPECT_EQ(Pool.GetBlockCount(), 20);
    for (int i = 20 * 256; i < 40 * 256; i++) {
        EXPECT_EQ(Items[size_t(i)][47], i & 0xFF);
    }
    Pool.SetQuantSize(48); // releases the rest, the mapping's uncut bytes with it
    EXPECT_EQ(Pool.GetBlockCount(), 0);
    EXPECT_EQ(Guard(Pool.Allocate()), PoolGuardInUse);
}
