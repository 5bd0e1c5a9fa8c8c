// ExLargeArray::Reuse: a build keeps its arrays' mappings for the next build, so the records a
// kept mapping holds must be the last user's, and a mapping of another size must be fresh.
#include "app/core/LargeArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

TEST(LargeArray, ReuseKeepsAMappingOfAFittingSizeOnly) {
    constexpr int64_t n = 1 << 20;
    ExLargeArray<int> a;
    ASSERT_TRUE(a.Reuse(n));
    EXPECT_EQ(*std::max_element(a.Items, a.Items + n), 0) << "a first mapping is zeroed";
    std::fill(a.Items, a.Items + n, 7);
    struct Case {
        int64_t Records;
        bool Kept;
    } Cases[] = {
        {n, true},          // the same size
        {n / 2, true},      // half: still kept
        {n / 2 - 1, false}, // less than half of the mapping: a fresh, smaller one
        {n, false},         // larger than the mapping now held
        {4 * n, false},
    };
    for (const Case &c : Cases) {
        ASSERT_TRUE(a.Reuse(c.Records)) << c.Records;
        const int Lo = *std::min_element(a.Items, a.Items + c.Records);
        const int Hi = *std::max_element(a.Items, a.Items + c.Records);
        EXPECT_EQ(Lo, c.Kept ? 7 : 0) << c.Records;
        EXPECT_EQ(Hi, c.Kept ? 7 : 0) << c.Records;
        std::fill(a.Items, a.Items + c.Records, 7);
    }
}

} // namespace
