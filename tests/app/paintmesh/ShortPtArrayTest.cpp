#include "app/layers/ShortPtArray.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ShortPtArray, AllocAndFree) {
    // Rows: the count asked for, whether a list comes back.
    const struct Row {
        int Count;
        bool Made;
    } Rows[] = {{-1, false}, {0, true}, {3, true}, {257, true}};
    for (const Row &r : Rows) {
        ShortPtArray *List = ShortPtArray::Alloc(r.Count);
        ASSERT_EQ(List != nullptr, r.Made) << r.Count;
        if (List == nullptr) {
            continue;
        }
        EXPECT_EQ(List->Count, r.Count);
        EXPECT_EQ(List->Index, nullptr);
        for (int k = 0; k < r.Count; k++) {
            EXPECT_EQ(List->Entries()[k].X + List->Entries()[k].Y, 0);
        }
        if (r.Count > 256) {
            List->Index = ShortPtArray::AllocIndex(2);
            ASSERT_NE(List->Index, nullptr);
            EXPECT_EQ(List->Index->Count, 2);
            EXPECT_EQ(List->Index->Cells()[1].Count, 0);
        }
        ShortPtArray::Free(List); // the leak check sees the index go too
    }
    ShortPtArray::Free(nullptr);
    EXPECT_EQ(ShortPtArray::AllocIndex(-5), nullptr);
}

TEST(ShortPtArray, ReusedChunksGiveZeroedLists) {
    // Lists of about 28 KB, each scribbled on and freed at once: the thread moves on to a new
    // chunk every 8 MB, and while the scope lives the emptied ones come back for new lists.
    const ShortPtArray::ChunkReuse Reuse;
    int Dirty = 0;
    for (int i = 0; i < 1500; i++) {
        ShortPtArray *List = ShortPtArray::Alloc(1000);
        ASSERT_NE(List, nullptr);
        ASSERT_EQ(List->Index, nullptr) << i;
        const unsigned char *b = reinterpret_cast<const unsigned char *>(List->Entries());
        for (size_t k = 0; k < 1000 * sizeof(ShortPtEntry); k++) {
            Dirty += b[k] != 0 ? 1 : 0;
        }
        std::memset(static_cast<void *>(List->Entries()), 0xAB, 1000 * sizeof(ShortPtEntry));
        ShortPtArray::Free(List);
    }
    EXPECT_EQ(Dirty, 0);
}
