#include "comms/image/cImage.h"
#include <gtest/gtest.h>
TEST(cImage, Empty) { comms::cImage i; EXPECT_EQ(i.GetPixels(0), nullptr); }
