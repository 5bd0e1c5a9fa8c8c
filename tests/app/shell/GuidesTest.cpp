// The warning banner's fade, the default grid step and the axis view names.
#include "app/options/AppOptions.h"
#include "app/shell/Guides.h"
#include "app/shell/PenInput.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <tuple>

using comms::cVec3;

TEST(Guides, TheBannerFadesOverTheThirdSecondAndRestarts) {
    const int Saved = LastWarnTime;
    struct Case {
        int Since;
        float Alpha;
    };
    // Since counts milliseconds from the banner's start. Alpha holds at 1 through 2000, then falls
    // in a straight line to 0 at 3000, so 2500 gives 0.5. At -500 the clock lies before the start,
    // and the result must stay at 1, not rise above it.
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
    // Zero, negative, infinite and NaN scales give a step of 0, which means no grid. The 0 in the
    // 1e-30 row is only a marker for the branch below, not an expected result.
    const Case Cases[] = {{1.0f, 100.0f}, {0.5f, 40.0f}, {0.01f, 100.0f}, {0.0f, 0.0f}, {-1.0f, 0.0f},
                          {Inf, 0.0f},   {NaN, 0.0f},   {1e-30f, 0.0f}};
    for (const Case &c : Cases) {
        const float s = DefaultGridStep(c.Scale);
        // For a scale this small the exact step is left open. It has to be finite and at least 30,
        // so the calculation must end without running into infinity.
        if (c.Step == 0.0f && c.Scale == 1e-30f) {
            EXPECT_TRUE(std::isfinite(s) && s >= 30.0f) << "huge units still end";
        } else {
            EXPECT_FLOAT_EQ(s, c.Step) << c.Scale;
        }
    }
}

TEST(Guides, OnlyAViewCloseToAnAxisHasAName) {
    // At 25 degrees off its axis a view is already unnamed, while (0.3, 0, -0.954) in the table is
    // about 17.5 degrees off and keeps its name; the limit lies between the two.
    const float a = 25.0f * float(M_PI) / 180.0f;
    struct Case {
        cVec3 Dir;
        int Index;
    };
    // The index order is not uniform: -Y comes before +Y, but +Z before -Z and +X before -X.
    const Case Cases[] = {
        {{0, -1, 0}, 0}, {{0, 1, 0}, 1}, {{0, 0, 1}, 2}, {{0, 0, -1}, 3}, {{1, 0, 0}, 4}, {{-1, 0, 0}, 5},
        {{std::sin(a), 0, -std::cos(a)}, -1}, {{0.577f, 0.577f, 0.577f}, -1}, {{0.3f, 0, -0.954f}, 3},
    };
    for (const Case &c : Cases) {
        EXPECT_EQ(ViewNameIndex(c.Dir), c.Index) << c.Dir.x << " " << c.Dir.y << " " << c.Dir.z;
    }
}

namespace {

class BoxTool : public BasicTool {
public:
    bool IsActive() override { return true; }
    AABoundBox GetActiveAABB() override { return Box; }
    comms::cMat4 GetTransformForVisualGuides() override { return M; }
    AABoundBox Box{{-10, -20, -30}, {10, 20, 30}};
    comms::cMat4 M = comms::cMat4::Identity;
};

// Starts each test from the same plain grid settings and puts the process-wide ones back. The old
// values are taken by the member initialisers, which run before SetUp changes anything.
class VisualGuides : public ::testing::Test {
protected:
    void SetUp() override {
        // The list holds a pointer to a member of the fixture, so TearDown has to take it out
        // before the fixture is destroyed.
        BasicTool::Tools.Insert(0, &Tool);
        GeneralPen::MeasureScale = 1;
        // A usable default step is at least 30, so a 7 still here after a build shows that the
        // builder left VisibleGrid alone.
        GeneralPen::VisibleGrid = 7;
        AppOptions::ShowGrid = true;
        AppOptions::CustomGrid = AppOptions::DenseGrid = AppOptions::RareGrid = AppOptions::ShowAxis = false;
        AppOptions::GridColor = 0xC0102030u;
        GeneralPen::SymmetryMask = 0;
        ShowSymmtryPlane = true;
    }
    void TearDown() override {
        for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
            if (BasicTool::Tools[i] == &Tool) {
                BasicTool::Tools.Del(i, 1);
            }
        }
        // Values return by position, so the order here must match the tuple's initialiser; two
        // floats swapped would still compile.
        std::tie(GeneralPen::MeasureScale, GeneralPen::VisibleGrid, GeneralPen::SymmetryMask, GeneralPen::SymmCenter) = Pen;
        std::tie(AppOptions::ShowGrid, AppOptions::CustomGrid, AppOptions::DenseGrid, AppOptions::RareGrid,
                 AppOptions::ShowAxis, AppOptions::GridColor) = Switches;
        std::tie(AppOptions::GridStep3D, AppOptions::GridStepsCount, AppOptions::GridSubSections) = Custom;
        ShowSymmtryPlane = Planes;
    }
    BoxTool Tool;
    std::tuple<float, float, int, cVec3> Pen{GeneralPen::MeasureScale, GeneralPen::VisibleGrid,
                                             GeneralPen::SymmetryMask, GeneralPen::SymmCenter};
    std::tuple<bool, bool, bool, bool, bool, uint32_t> Switches{AppOptions::ShowGrid,  AppOptions::CustomGrid,
                                                                AppOptions::DenseGrid, AppOptions::RareGrid,
                                                                AppOptions::ShowAxis,  AppOptions::GridColor};
    std::tuple<float, int, int> Custom{AppOptions::GridStep3D, AppOptions::GridStepsCount, AppOptions::GridSubSections};
    bool Planes = ShowSymmtryPlane;
};

// Lines ending in the grid colour, and the faint ones.
std::pair<int, int> Count(const GuideGeometry &g) {
    int Main = 0, Sub = 0;
    for (const auto &l : g.Grid) {
        (l.cb == AppOptions::GridColor ? Main : Sub)++;
    }
    return {Main, Sub};
}

} // namespace

TEST_F(VisualGuides, TheGridStepAndLinesFollowTheMeasureScale) {
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float Scale;
        bool Axis, Dense, Rare;
        float Step;
        int Main, Sub;
    };
    // Ten steps each way make 21 lines per direction, 42 in all, with 20 gaps per direction. One
    // faint line per gap makes 40, the dense grid's four make 160, and the rare grid has none. The
    // drawn row with axes shown has two main lines fewer, 40.
    const Case Cases[] = {
        {1.0f, false, false, false, 100, 42, 40}, {0.5f, true, false, false, 40, 40, 40},
        {1.0f, false, true, false, 100, 42, 160}, {1.0f, false, false, true, 100, 42, 0},
        {0.0f, true, false, false, 0, 0, 0},      {-1.0f, false, false, false, 0, 0, 0},
        {NaN, false, false, false, 0, 0, 0},
    };
    for (const Case &c : Cases) {
        GeneralPen::MeasureScale = c.Scale;
        GeneralPen::VisibleGrid = 7;
        GeneralPen::SymmetryMask = 1;
        AppOptions::ShowAxis = c.Axis;
        AppOptions::DenseGrid = c.Dense;
        AppOptions::RareGrid = c.Rare;
        GuideGeometry g;
        BuildVisualGuides(g);
        EXPECT_EQ(g.Step, c.Step) << c.Scale;
        EXPECT_EQ(GeneralPen::VisibleGrid, c.Step > 0 ? c.Step : 7.0f) << c.Scale;
        EXPECT_EQ(Count(g), std::make_pair(c.Main, c.Sub)) << c.Scale;
        // Axes and planes do not depend on the step, so the builder must not return early when the
        // grid is empty.
        EXPECT_EQ(g.Axes.size(), c.Axis ? 6u : 0u) << "axes whatever the scale";
        EXPECT_EQ(g.Planes.size(), 1u) << "planes whatever the scale";
    }
    // Ten steps each way at the default step; faint ends toward +.
    GeneralPen::MeasureScale = 1;
    GuideGeometry g;
    BuildVisualGuides(g);
    EXPECT_EQ(g.Grid.front().a, cVec3(-1000, 0, -1000));
    EXPECT_EQ(g.Grid.front().b, cVec3(-1000, 0, 1000));
    // A faint line keeps the grid's red, green and blue but ends at alpha 0x40 instead of 0xC0.
    // The last one lies at 950, half way through the final gap from 900 to 1000.
    EXPECT_EQ(g.Grid.back().cb, 0x40102030u);
    EXPECT_EQ(g.Grid.back().a, cVec3(-1000, 0, 950));
}

TEST_F(VisualGuides, ACustomGridIsBoundedAndAZeroStepDrawsNothing) {
    AppOptions::CustomGrid = true;
    struct Case {
        float Step;
        int Count, Sub;
        float Visible;
        int Main, SubLines;
    };
    // Three steps each way make 7 lines per direction, so 14, with 6 gaps each, so 12 faint ones.
    // A million steps are cut to 2047 each way, 4095 lines per direction, with one faint line per
    // gap. A negative count acts as zero: one line per direction and no gap. In the 1e38 row the
    // extent overflows a float, so nothing is drawn and VisibleGrid stays 7.
    const Case Cases[] = {
        {2, 3, 1, 2, 14, 12}, {0, 10, 1, 7, 0, 0}, {-1, 10, 1, 7, 0, 0}, {1e38f, 1000000, 5, 7, 0, 0},
        {1, 1000000, 1000000, 1, 2 * 4095, 2 * 4094}, {5, -3, -2, 5, 2, 0},
    };
    for (const Case &c : Cases) {
        AppOptions::GridStep3D = c.Step;
        AppOptions::GridStepsCount = c.Count;
        AppOptions::GridSubSections = c.Sub;
        GeneralPen::VisibleGrid = 7;
        GuideGeometry g;
        BuildVisualGuides(g);
        EXPECT_EQ(GeneralPen::VisibleGrid, c.Visible) << c.Step << " " << c.Count;
        EXPECT_EQ(Count(g), std::make_pair(c.Main, c.SubLines)) << c.Step << " " << c.Count;
        EXPECT_LE(g.Grid.size(), 4u * 4096u);
    }
}

TEST_F(VisualGuides, EachSymmetryPlaneSpansTheBox) {
    GeneralPen::SymmetryMask = 3;
    GeneralPen::SymmCenter = cVec3(1, 2, 3);
    GuideGeometry g;
    BuildVisualGuides(g);
    ASSERT_EQ(g.Planes.size(), 2u);
    using P = std::tuple<float, float, float>;
    // A set ignores the winding and which corner comes first. A corner given twice would leave
    // fewer than four points and fail the comparison.
    auto Corners = [](const GuideGeometry::Quad &q) {
        std::set<P> s;
        for (const cVec3 &p : q.p) {
            s.insert({p.x, p.y, p.z});
        }
        return s;
    };
    EXPECT_EQ(Corners(g.Planes[0]), (std::set<P>{{1, -20, -30}, {1, 20, -30}, {1, 20, 30}, {1, -20, 30}}));
    EXPECT_EQ(g.Planes[0].Fill, 0x30ff0000u);
    EXPECT_EQ(Corners(g.Planes[1]), (std::set<P>{{-10, 2, -30}, {10, 2, -30}, {10, 2, 30}, {-10, 2, 30}}));
    EXPECT_EQ(g.Planes[1].Fill, 0x3000ff00u);
    // The tool's guide matrix carries the corners.
    Tool.M = comms::cMat4::Translation(5, 0, 0);
    GeneralPen::SymmetryMask = 4;
    // Moved by 5, the box's x range of -10 to 10 becomes -5 to 15. g is reused, so a count of one
    // also shows that a build clears the earlier planes.
    BuildVisualGuides(g);
    ASSERT_EQ(g.Planes.size(), 1u);
    EXPECT_EQ(Corners(g.Planes[0]), (std::set<P>{{-5, -20, 3}, {15, -20, 3}, {15, 20, 3}, {-5, 20, 3}}));
    ShowSymmtryPlane = false;
    BuildVisualGuides(g);
    EXPECT_TRUE(g.Planes.empty());
}
