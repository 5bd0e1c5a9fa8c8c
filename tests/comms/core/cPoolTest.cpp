#include "comms/core/cPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using comms::cPool;

TEST(cPool, SizeClasses) {
    const struct {
        int Size, Class;
    } Rows[] = {{-3, 8}, {0, 8}, {1, 8}, {8, 8}, {9, 16}, {17, 32}, {33, 64}, {96, 128}, {128, 128}, {129, 0}};
    for (const auto &Row : Rows) {
        comms::cSpinLockGuard Guard(&comms::COMMS_POOL_MUTEX);
        comms::cPool_Store *Store = cPool::GetPoolBySize(Row.Size);
        EXPECT_EQ(Store ? Store->BlockSize : 0, Row.Class) << "size " << Row.Size;
    }
    EXPECT_EQ(cPool::Alloc(0), nullptr);
    EXPECT_EQ(cPool::Alloc(-1), nullptr);
    cPool::Free(nullptr, 8);
    cPool::Free(nullptr, 1000);
}

TEST(cPool, BlocksComeLastInFirstOut) {
    // Use a class of its own size so that other tests do not disturb its free list.
    comms::cPool_Store Store(32);
    unsigned char *a = Store.Allocate();
    unsigned char *b = Store.Allocate();
    ASSERT_EQ(Store.Chunks.Count(), 1);
    unsigned char *Chunk = Store.Chunks[0];
    EXPECT_EQ(a, Chunk + 511 * 32); // a fresh chunk is handed out from its highest block
    EXPECT_EQ(b, Chunk + 510 * 32);
    Store.FreeBlocks.Add(a);
    EXPECT_EQ(Store.Allocate(), a);

    unsigned char *First = cPool::Alloc(32);
    cPool::Free(First, 32);
    EXPECT_EQ(cPool::Alloc(20), First); // any size of the same class
    cPool::Free(First, 32);
    for (unsigned char *Chunk : Store.Chunks) {
        delete[] Chunk;
    }
}

TEST(cPool, SecondChunkAfter512Blocks) {
    comms::cPool_Store Store(16);
    for (int i = 0; i < 512; i++) {
        ASSERT_NE(Store.Allocate(), nullptr);
    }
    EXPECT_EQ(Store.Chunks.Count(), 1);
    Store.Allocate();
    EXPECT_EQ(Store.Chunks.Count(), 2);
    for (unsigned char *Chunk : Store.Chunks) {
        delete[] Chunk;
    }
}

TEST(cPool, LargeBlocksGoToTheHeap) {
    unsigned char *Big = cPool::Alloc(1000);
    ASSERT_NE(Big, nullptr);
    std::memset(Big, 1, 1000);
    cPool::Free(Big, 1000);
}

TEST(cPool, ManyThreads) {
    const int Threads = 8, Rounds = 20000;
    std::vector<std::thread> Workers;
    for (int t = 0; t < Threads; t++) {
        Workers.emplace_back([t] {
            std::vector<std::pair<unsigned char *, int>> Held;
            for (int i = 0; i < Rounds; i++) {
                const int Size = 1 + (i * 37 + t * 11) % 140;
                unsigned char *Block = cPool::Alloc(Size);
                ASSERT_NE(Block, nullptr);
                std::memset(Block, t, Size); // ASan flags any overlap with another live block
                Held.push_back({Block, Size});
                if (Held.size() > 64 || i % 3 == 0) {
                    auto [Old, OldSize] = Held[Held.size() / 2];
                    for (int k = 0; k < OldSize; k++) {
                        ASSERT_EQ(Old[k], t) << "block shared between threads";
                    }
                    cPool::Free(Old, OldSize);
                    Held.erase(Held.begin() + Held.size() / 2);
                }
            }
            for (auto [Block, Size] : Held) {
                cPool::Free(Block, Size);
            }
        });
    }
    for (auto &W : Workers) {
        W.join();
    }
}

TEST(cPool, OneThreadSeesLastInFirstOutAcrossItsCacheAndTheStore) {
    // More blocks than a thread keeps to itself, given back and taken again: the takes come
    // in the exact reverse order of the gives, as from one free list.
    std::thread([] {
        const int n = 3000;
        std::vector<unsigned char *> Taken;
        for (int i = 0; i < n; i++) {
            Taken.push_back(cPool::Alloc(48));
        }
        for (int i = 1; i < n; i++) {
            ASSERT_NE(Taken[i], Taken[i - 1]);
        }
        for (unsigned char *B : Taken) {
            cPool::Free(B, 64);
        }
        for (int i = n - 1; i >= 0; i--) {
            ASSERT_EQ(cPool::Alloc(33), Taken[i]) << "take " << n - 1 - i;
        }
        for (unsigned char *B : Taken) {
            cPool::Free(B, 64);
        }
    }).join();
}

TEST(cPool, AThreadsCachedBlocksGoBackToTheStoreWhenItEnds) {
    auto InStore = [](unsigned char *Block) {
        comms::cSpinLockGuard Guard(&comms::COMMS_POOL_MUTEX);
        const comms::cPool_Store *Store = cPool::GetPoolBySize(128);
        bool Found = false;
        for (int i = 0; i < Store->FreeBlocks.Count(); i++) {
            Found = Found || Store->FreeBlocks[i] == Block;
        }
        return Found;
    };
    unsigned char *Given = nullptr;
    std::thread([&Given] {
        Given = cPool::Alloc(100);
        cPool::Free(Given, 100); // held in this thread's cache until the thread ends
    }).join();
    EXPECT_TRUE(InStore(Given));

    // A thread that only gives back blocks taken elsewhere drains them too.
    unsigned char *Elsewhere = cPool::Alloc(120);
    std::thread([Elsewhere] { cPool::Free(Elsewhere, 120); }).join();
    EXPECT_TRUE(InStore(Elsewhere));
}
