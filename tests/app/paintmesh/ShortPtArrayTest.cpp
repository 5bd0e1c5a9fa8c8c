#include "app/layers/ShortPtArray.h"

#include <gtest/gtest.h>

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
