// The warning banner's fade, the default grid step and the axis view names.
#include "app/shell/Guides.h"
#include "app/shell/PenInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using comms::cVec3;

TEST(Guides, TheBannerFadesOverTheThirdSecondAndRestarts) {
    const int Saved = LastWarnTime;
    struct Case {
        int Since;
        float Alpha;
    };
    const Case Cases[] = {{0, 1.0f}, {2000, 1.0f}, {2500, 0.5f}, {3000, 0.0f}, {10000, 0.0f}, {-500, 1.0f}};
    for (const Case &c : Cases) {
        LastWarnTime = 1000;
        EXPECT_FLOAT_EQ(WarnBannerAlpha(1000 + c.Since), c.Alpha) << c.Since;
    }
    // A new banner at 2,900 ms restarts the fade from that time.
    LastWarnTime = 2900 - 2000;
    EXPECT_FLOAT_EQ(WarnBannerAlpha(2900), 1.0f);
    EXPECT_FLOAT_EQ(WarnBannerAlpha(2900 + 500), 0.5f);
    LastWarnTime = Saved;
}

TEST(Guides, TheDefaultGridStepIsAtLeastThirtyWorldUnits) {
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float Scale, Step;
    };
    const Case Cases[] = {{1.0f, 100.0f}, {0.5f, 40.0f}, {0.01f, 100.0f}, {0.0f, 0.0f}, {-1.0f, 0.0f},
                          {Inf, 0.0f},   {NaN, 0.0f},   {1e-30f, 0.0f}};
    for (const Case &c : Cases) {
        const float s = DefaultGridStep(c.Scale);
        if (c.Step == 0.0f && c.Scale == 1e-30f) {
            EXPECT_TRUE(std::isfinite(s) && s >= 30.0f) << "huge units still end";
        } else {
            EXPECT_FLOAT_EQ(s, c.Step) << c.Scale;
        }
    }
}

TEST(Guides, OnlyAViewCloseToAnAxisHasAName) {
    const float a = 25.0f * float(M_PI) / 180.0f;
    struct Case {
        cVec3 Dir;
        int Index;
    };
    const Case Cases[] = {
        {{0, -1, 0}, 0}, {{0, 1, 0}, 1}, {{0, 0, 1}, 2}, {{0, 0, -1}, 3}, {{1, 0, 0}, 4}, {{-1, 0, 0}, 5},
        {{std::sin(a), 0, -std::cos(a)}, -1}, {{0.577f, 0.577f, 0.577f}, -1}, {{0.3f, 0, -0.954f}, 3},
    };
    for (const Case &c : Cases) {
        EXPECT_EQ(ViewNameIndex(c.Dir), c.Index) << c.Dir.x << " " << c.Dir.y << " " << c.Dir.z;
    }
}
