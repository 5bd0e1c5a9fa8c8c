#include "app/utils/FloatPointHash.h"

#include "comms/platform/cLog.h"
#include "tests/app/utils/WeldReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Vec3 = FloatPointHash::Vec3;

class PointHashTest : public testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        ASSERT_TRUE(Hash.SetHashParam(1000, Tol));
    }
    static constexpr float Tol = 0.015625f; // exact in binary, so offsets are exact
    FloatPointHash Hash;
};

TEST_F(PointHashTest, SamePointWeldsOtherGroupDoesNot) {
    EXPECT_EQ(Hash.AddPoint({1, 2, 3}, 0), 0);
    EXPECT_EQ(Hash.AddPoint({1, 2, 3}, 0), 0);
    EXPECT_EQ(Hash.AddPoint({1, 2, 3}, 5), 1);
    EXPECT_EQ(Hash.AddPoint({1, 2, 3}, 5), 1);
    EXPECT_EQ(Hash.AddPoint({-1, 2, 3}, 0), 2);
    EXPECT_EQ(Hash.Points().Count(), 3);
}

TEST_F(PointHashTest, WeldsCloserThanTolerance) {
    struct Case {
        float Offset; // in tolerances, along x
        bool Welds;
    } Cases[] = {{0.9f, true}, {-0.9f, true}, {0.5f, true}, {1.0f, false}, {1.1f, false}, {7.0f, false}};
    for (const Case &c : Cases) {
        Hash.Clear();
        ASSERT_EQ(Hash.AddPoint({0.5f, 0.5f, 0.5f}, 0), 0);
        const int Index = Hash.AddPoint({0.5f + c.Offset * Tol, 0.5f, 0.5f}, 0);
        EXPECT_EQ(Index, c.Welds ? 0 : 1) << "offset " << c.Offset;
    }
}

TEST_F(PointHashTest, WeldsAcrossCellBoundaries) {
    // Cells are 8 tolerances wide; try a boundary on each side of 0 and the origin itself.
    for (float Boundary : {8.0f * Tol, -8.0f * Tol, 0.0f}) {
        for (float Stored : {Boundary, Boundary - 0.4f * Tol, Boundary + 0.4f * Tol}) {
            for (float Asked : {Boundary, Boundary - 0.5f * Tol, Boundary + 0.5f * Tol}) {
                Hash.Clear();
                Hash.AddPoint({Stored, 0.5f, Stored}, 0);
                const bool Near = std::fabs(Stored - Asked) * std::sqrt(2.0f) < Tol;
                EXPECT_EQ(Hash.AddPoint({Asked, 0.5f, Asked}, 0), Near ? 0 : 1) << Stored << " vs " << Asked;
            }
        }
    }
}

TEST_F(PointHashTest, PicksNearestStoredPoint) {
    Hash.AddPoint({0, 0, 0}, 0);
    Hash.AddPoint({1.5f * Tol, 0, 0}, 0);
    EXPECT_EQ(Hash.AddPoint({0.8f * Tol, 0, 0}, 0), 1);
    EXPECT_EQ(Hash.AddPoint({0.7f * Tol, 0, 0}, 0), 0);
}

TEST_F(PointHashTest, AddPoint2ComparesPositionsStoresValues) {
    EXPECT_EQ(Hash.AddPoint2({7, 7, 7}, {0, 0, 0}, 0), 0);
    EXPECT_EQ(Hash.AddPoint2({8, 8, 8}, {0.5f * Tol, 0, 0}, 0), 0);
    EXPECT_EQ(Hash.AddPoint2({9, 9, 9}, {7, 7, 7}, 0), 1) << "values are not searched";
    ASSERT_EQ(Hash.Points().Count(), 2);
    EXPECT_EQ(Hash.Points()[1].x, 9.0f);
    EXPECT_EQ(Hash.Positions()[1].x, 7.0f);

    FloatPointHash Mixed;
    Mixed.SetHashParam(10, Tol);
    Mixed.AddPoint({0, 0, 0}, 0);
    EXPECT_EQ(Mixed.AddPoint2({1, 1, 1}, {0, 0, 0}, 0), -1);
}

TEST_F(PointHashTest, ClearAndNewParameters) {
    Hash.AddPoint({1, 1, 1}, 0);
    Hash.AddPoint({2, 2, 2}, 0);
    Hash.Clear();
    EXPECT_EQ(Hash.Points().Count(), 0);
    EXPECT_EQ(Hash.AddPoint({2, 2, 2}, 0), 0);
    EXPECT_EQ(Hash.TableSize(), 1000);

    EXPECT_TRUE(Hash.SetHashParam(17, 0.5f));
    EXPECT_EQ(Hash.TableSize(), 17);
    EXPECT_EQ(Hash.Points().Count(), 0);
    EXPECT_EQ(Hash.AddPoint({0, 0, 0}, 0), 0);
    EXPECT_EQ(Hash.AddPoint({0.4f, 0, 0}, 0), 0) << "the new tolerance is used";
}

TEST_F(PointHashTest, BadParametersAndCoordinatesAreSafe) {
    const float Inf = std::numeric_limits<float>::infinity();
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int Cells;
        float Tolerance;
    } Bad[] = {{0, Tol}, {-5, Tol}, {10, 0.0f}, {10, -1.0f}, {10, NaN}};
    for (const Case &c : Bad) {
        EXPECT_FALSE(Hash.SetHashParam(c.Cells, c.Tolerance));
        EXPECT_GE(Hash.TableSize(), 1);
        EXPECT_EQ(Hash.AddPoint({1, 1, 1}, 0), 0);
    }
    EXPECT_EQ(Hash.AddPoint({1, 1, 1}, 0), 1) << "a tolerance of 0 welds nothing";

    // An infinite tolerance falls back to unit quarter-cells; huge and odd coordinates must
    // not break the cell arithmetic.
    ASSERT_TRUE(Hash.SetHashParam(10, Inf));
    EXPECT_EQ(Hash.AddPoint({1, 2, 3}, 0), 0);
    EXPECT_EQ(Hash.AddPoint({1.5f, 2.5f, 3.5f}, 0), 0);
    ASSERT_TRUE(Hash.SetHashParam(10, Tol));
    const Vec3 Odd[] = {{3e38f, -3e38f, 0}, {Inf, -Inf, 1}, {NaN, 0, 0}, {1e12f, 1e12f, -1e12f}};
    for (const Vec3 &p : Odd) {
        EXPECT_GE(Hash.AddPoint(p, 0), 0);
    }
    EXPECT_EQ(Hash.AddPoint({1e12f, 1e12f, -1e12f}, 0), 3);
}

// The hash stores exactly the points a sort-based weld stores. 3 million points also run
// in the benchmark; here a smaller cloud keeps the sanitizer build quick.
TEST(PointHashWeld, SameCountAsSortWeld) {
    comms::cLog::Init();
    struct Case {
        int Points;
        float Tolerance;
        float Extent;
        int Cells;
    } Cases[] = {
        {400000, 0.005f, 2.0f, 200000}, // dense: many points within reach of each other
        {300000, 0.05f, 50.0f, 3517},   // sparse, long bucket chains
    };
    for (const Case &c : Cases) {
        const std::vector<Vec3> Points = weldref::MakePoints(c.Points, c.Tolerance, c.Extent, 1234);
        FloatPointHash Hash;
        ASSERT_TRUE(Hash.SetHashParam(c.Cells, c.Tolerance));
        int Stored = 0;
        for (const Vec3 &p : Points) {
            const int Index = Hash.AddPoint(p, 0);
            ASSERT_GE(Index, 0);
            ASSERT_LE(Index, Stored);
            Stored += Index == Stored;
        }
        const int Expected = weldref::SortWeld(Points, c.Tolerance);
        EXPECT_EQ(Hash.Points().Count(), Expected);
        EXPECT_LT(Expected, c.Points * 3 / 4) << "the cloud must have duplicates";
        EXPECT_GT(Expected, c.Points / 4);
    }
}

} // namespace

// The point lists are the application's DynArrays and the cells a uni_hash from (cell x,
// cell y, cell z, group) keys; the lists can be handed to code that takes DynArrays.
TEST(PointHashStorage, PointListsAreDynArrays) {
    FloatPointHash Hash;
    ASSERT_TRUE(Hash.SetHashParam(7, 0.5f));
    Hash.AddPoint({1, 2, 3}, 0);
    Hash.AddPoint({4, 5, 6}, 0);
    const DynArray<FloatPointHash::Vec3> &Points = Hash.Points();
    DynArray<FloatPointHash::Vec3> Copy;
    Points.CopyArrayTo(Copy);
    ASSERT_EQ(Copy.Count(), 2);
    EXPECT_EQ(Copy[1].y, 5.0f);
    EXPECT_EQ(Hash.TableSize(), 7);
}
