#include "app/core/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ByteOrder, SwapsTurnFileBytesIntoHostValues) {
    // "8BPS" as the four bytes of a file, read as a host value, then turned.
    const unsigned char File[6] = {'8', 'B', 'P', 'S', 0x01, 0x02};
    unsigned int D;
    unsigned short W;
    std::memcpy(&D, File, 4);
    std::memcpy(&W, File + 4, 2);
    EXPECT_EQ(invD(D), 0x38425053u);
    EXPECT_EQ(invW(W), 0x0102u);
}

TEST(ByteOrder, SwapsAreTheirOwnInverse) {
    const unsigned int Ds[] = {0u, 0xFFFFFFFFu, 0x80000001u, 0x12345678u};
    for (unsigned int V : Ds) {
        EXPECT_EQ(invD(invD(V)), V);
    }
    EXPECT_EQ(invD(0x12345678u), 0x78563412u);
    EXPECT_EQ(invW(0xFF00), 0x00FF);
    EXPECT_EQ(invW(invW(0xBEEF)), 0xBEEF);
}
