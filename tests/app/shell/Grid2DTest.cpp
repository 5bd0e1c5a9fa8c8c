// The 2D grid's transform, snapping and navigator acceptor.
#include "app/options/AppOptions.h"
#include "app/shell/Grid2D.h"
#include "app/ui/KeyState.h"
#include "comms/platform/cInput.h"

#include <gtest/gtest.h>

#include <cmath>

using comms::cVec2;

namespace {

bool g_Shift = false;

class Grid2D : public ::testing::Test {
protected:
    void SetUp() override {
        InitWinCodes();
        SavedKeyDown = comms::cInput_Platform::IsPlatformKeyDown;
        SavedActive = comms::cInput_Platform::IsWindowActive;
        comms::cInput_Platform::IsWindowActive = [] { return true; };
        comms::cInput_Platform::IsPlatformKeyDown = [](int Code) {
            return g_Shift && comms::cInput::ToPlatformCode(GetCodeByVK(16)) == Code;
        };
        SavedSize = AppOptions::Grid2DSize;
        SavedShow = AppOptions::ShowGrid2D;
        AppOptions::ShowGrid2D = true;
        GNC_.tex_reset();
    }
    void TearDown() override {
        g_Shift = false;
        comms::cInput::Acquire();
        GNC_.tex_reset();
        AppOptions::Grid2DSize = SavedSize;
        AppOptions::ShowGrid2D = SavedShow;
        comms::cInput_Platform::IsPlatformKeyDown = SavedKeyDown;
        comms::cInput_Platform::IsWindowActive = SavedActive;
    }
    void Shift(bool Down) {
        g_Shift = Down;
        comms::cInput::Acquire();
    }
    bool (*SavedKeyDown)(int) = nullptr;
    bool (*SavedActive)() = nullptr;
    int SavedSize = 0;
    bool SavedShow = false;
};

} // namespace

TEST_F(Grid2D, SnappingCapturesFortyPercentOfACellAtMostTwentyPixels) {
    struct Case {
        int Cell;
        float x, Snapped;
    };
    const Case Cases[] = {
        {100, 119.0f, 100.0f}, {100, 121.0f, 121.0f}, {100, 81.0f, 100.0f}, {100, 150.0f, 150.0f},
        {20, 47.9f, 40.0f},    {20, 48.1f, 48.1f},    {20, 50.0f, 50.0f},   {20, 32.1f, 40.0f},
    };
    for (const Case &c : Cases) {
        AppOptions::Grid2DSize = c.Cell;
        cVec2 p(c.x, 5000.0f + c.Cell / 2.0f);
        SnapToGrid(p);
        EXPECT_NEAR(p.x, c.Snapped, 1e-3f) << c.Cell << " " << c.x;
    }
    AppOptions::ShowGrid2D = false;
    cVec2 p(119, 0);
    SnapToGrid(p);
    EXPECT_EQ(p.x, 119.0f) << "no snapping without the grid";
}

TEST_F(Grid2D, ShiftTurnsInStepsAndReleasingContinuesSmoothly) {
    const float Step = 0.3926991f;
    Shift(true);
    GNC_.tex_rotate(0, 0, 0.1f);
    EXPECT_FLOAT_EQ(Grid_AngleD, 0.0f);
    GNC_.tex_rotate(0, 0, 0.15f);
    EXPECT_FLOAT_EQ(Grid_AngleD, Step);
    GNC_.tex_rotate(0, 0, 0.3f);
    EXPECT_FLOAT_EQ(Grid_AngleD, Step);
    Shift(false);
    GNC_.tex_rotate(0, 0, 0.05f);
    EXPECT_FLOAT_EQ(Grid_AngleD, 0.6f) << "the accumulated angle, not the step";
}

TEST_F(Grid2D, TheScaleKeepsAnInverseAndTheMatrixRoundTrips) {
    AppOptions::Grid2DSize = 25;
    struct Case {
        float Factor, Scale;
    };
    const Case Cases[] = {{2.0f, 2.0f}, {0.0f, MinGridScale}, {-0.001f, -MinGridScale}, {1e-9f, MinGridScale}};
    for (const Case &c : Cases) {
        GNC_.tex_reset();
        GNC_.tex_scale(0, 0, c.Factor, 0);
        EXPECT_FLOAT_EQ(Grid_Scale, c.Scale) << c.Factor;
        Grid_trX = 13;
        Grid_trY = -7;
        Grid_Angle = Grid_AngleD = 0.7f;
        CreateGridMatrix();
        const cVec2 g = GetGridIdxs(GetGridPoint(cVec2(3, -2)));
        EXPECT_NEAR(g.x, 3.0f, 1e-3f);
        EXPECT_NEAR(g.y, -2.0f, 1e-3f);
    }
    GNC_.tex_reset();
    GNC_.tex_translate(5, 6);
    EXPECT_EQ(Grid_trX, -5.0f);
    EXPECT_EQ(Grid_trY, 6.0f);
}
