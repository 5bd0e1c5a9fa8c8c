// The swept-triangle rasteriser: slices, sweep parameters, voxel rounding, the axis choice of
// both sweeps, and the one-voxel shift of VRast3D.
#include "app/MC/voxel/Rasterizator3D.h"
#include "app/MC/voxel/VolumeObject.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

using comms::cVec3;

namespace {

// Records every voxel and every slice (its SweepT) the sweep produces.
class Recorder : public Rasterizator3D {
public:
    using Rasterizator3D::OnPoint;
    void OnPoint(int x, int y, float depth, float u, float v) override {
        const std::array<float, 3> T = {SweepT[0], SweepT[1], SweepT[2]};
        if (Slices.empty() || Slices.back() != T) {
            Slices.push_back(T);
        }
        Rasterizator3D::OnPoint(x, y, depth, u, v);
    }
    void OnPoint(int X, int Y, int Z, float, float, float t) override {
        Voxels.push_back({X, Y, Z});
        Ts.push_back(t);
    }
    std::vector<std::array<float, 3>> Slices;
    std::vector<std::array<int, 3>> Voxels;
    std::vector<float> Ts;
};

const cVec3 YZ[3] = {cVec3(0.0f, 0.3f, 0.3f), cVec3(0.0f, 10.3f, 0.3f), cVec3(0.0f, 0.3f, 10.3f)};

} // namespace

TEST(Rasterizator3D, ThreeVoxelSweepGivesFourSlices) {
    Recorder r;
    const cVec3 d(3, 0, 0);
    r.Rasterize(YZ[0], YZ[1], YZ[2], YZ[0] + d, YZ[1] + d, YZ[2] + d);
    EXPECT_EQ(r.Axis, 0);
    ASSERT_EQ(r.Slices.size(), 4u);
    for (int s = 0; s < 4; s++) {
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(r.Slices[size_t(s)][size_t(k)], float(s) / 3.0f, 1e-6f) << "slice " << s;
        }
    }
    std::set<int> Xs;
    for (const auto &v : r.Voxels) {
        Xs.insert(v[0]);
    }
    EXPECT_EQ(Xs, (std::set<int>{0, 1, 2, 3}));
}

TEST(Rasterizator3D, SweepsThatProduceNothing) {
    struct Row {
        const char *Why;
        cVec3 A[3], B[3];
        bool Rasterize2Too; // Rasterize2 carries a resting corner along with the others
    };
    const float Nan = std::nanf("");
    const Row Rows[] = {
        {"end equals start", {YZ[0], YZ[1], YZ[2]}, {YZ[0], YZ[1], YZ[2]}, true},
        {"one corner does not travel along the axis",
         {YZ[0], YZ[1], YZ[2]},
         {YZ[0] + cVec3(3, 0, 0), YZ[1], YZ[2] + cVec3(3, 0, 0)},
         false},
        {"not a number", {YZ[0], YZ[1], YZ[2]}, {cVec3(Nan, 0, 0), YZ[1] + cVec3(1, 0, 0), YZ[2] + cVec3(1, 0, 0)}, true},
        {"beyond the scanner's range",
         {YZ[0], YZ[1], YZ[2]},
         {YZ[0] + cVec3(1e30f, 0, 0), YZ[1] + cVec3(1e30f, 0, 0), YZ[2] + cVec3(1e30f, 0, 0)},
         true},
    };
    for (const Row &w : Rows) {
        Recorder r;
        r.Rasterize(w.A[0], w.A[1], w.A[2], w.B[0], w.B[1], w.B[2]);
        EXPECT_TRUE(r.Voxels.empty()) << w.Why;
        Recorder r2;
        r2.Rasterize2(w.A[0], w.A[1], w.A[2], w.B[0], w.B[1], w.B[2]);
        EXPECT_EQ(r2.Voxels.empty(), w.Rasterize2Too) << w.Why << " (Rasterize2)";
    }
}

TEST(Rasterizator3D, CornersTravellingApartEnd) {
    // Corner 1 travels -x while the others travel +x: the offset grows one SweepT and shrinks
    // another for ever unless the sweep is bounded by the corners' extent.
    Recorder r;
    r.Rasterize(YZ[0], YZ[1], YZ[2], YZ[0] + cVec3(3, 0, 0), YZ[1] + cVec3(-3, 0, 0), YZ[2] + cVec3(3, 0, 0));
    EXPECT_EQ(r.Axis, 0);
    EXPECT_LE(r.Slices.size(), 8u);
    EXPECT_FALSE(r.Slices.empty());
    for (float t : r.Ts) {
        EXPECT_GE(t, 0.0f);
        EXPECT_LE(t, 1.0f);
    }
}

TEST(Rasterizator3D, SlicePointRules) {
    struct Row {
        const char *Why;
        int Axis;
        float T;
        float Depth;
        bool Passed;
        std::array<int, 3> Voxel;
    };
    const Row Rows[] = {
        {"t exactly 0 is passed", 2, 0.0f, 1.0f, true, {4, 5, 1}},
        {"t exactly 1 is passed", 2, 1.0f, 1.0f, true, {4, 5, 1}},
        {"t above 1 is dropped", 2, 1.0001f, 1.0f, false, {}},
        {"t below 0 is dropped", 2, -0.0001f, 1.0f, false, {}},
        {"t not a number is dropped", 2, std::nanf(""), 1.0f, false, {}},
        {"depth 2.5 rounds to 3", 2, 0.5f, 2.5f, true, {4, 5, 3}},
        {"depth 2.49 rounds to 2", 2, 0.5f, 2.49f, true, {4, 5, 2}},
        {"depth -0.5 rounds to 0", 2, 0.5f, -0.5f, true, {4, 5, 0}},
        {"axis x puts the depth first", 0, 0.5f, 7.0f, true, {7, 5, 4}},
        {"axis y puts the depth second", 1, 0.5f, 7.0f, true, {4, 7, 5}},
    };
    for (const Row &w : Rows) {
        Recorder r;
        r.Axis = w.Axis;
        r.SweepT[0] = r.SweepT[1] = r.SweepT[2] = w.T;
        r.Rasterizator3D::OnPoint(4, 5, w.Depth, 0.25f, 0.25f);
        ASSERT_EQ(r.Voxels.size(), w.Passed ? 1u : 0u) << w.Why;
        if (w.Passed) {
            EXPECT_EQ(r.Voxels[0], w.Voxel) << w.Why;
        }
    }
    // t is interpolated from the corners' SweepT by u and v.
    Recorder r;
    r.Axis = 2;
    r.SweepT[0] = 0.0f;
    r.SweepT[1] = 1.0f;
    r.SweepT[2] = 0.5f;
    r.Rasterizator3D::OnPoint(0, 0, 0.0f, 0.5f, 0.5f);
    ASSERT_EQ(r.Ts.size(), 1u);
    EXPECT_FLOAT_EQ(r.Ts[0], 0.75f);
}

TEST(Rasterizator3D, AxisTieGivesX) {
    // Normal (0, 1, 1) / sqrt 2: y and z tie for the largest component, so the axis is x, along
    // which no corner travels: nothing is produced.
    Recorder r;
    const cVec3 A[3] = {cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, -1)};
    const cVec3 d(0, 3, 3);
    r.Rasterize(A[0], A[1], A[2], A[0] + d, A[1] + d, A[2] + d);
    EXPECT_EQ(r.Axis, 0);
    EXPECT_TRUE(r.Voxels.empty());
}

TEST(Rasterizator3D, Rasterize2PlanesOneToThree) {
    Recorder r;
    const cVec3 A[3] = {cVec3(0.2f, 0.3f, 0.3f), cVec3(0.6f, 10.3f, 0.3f), cVec3(0.4f, 0.3f, 10.3f)};
    const cVec3 d(2.5f, 0, 0);
    r.Rasterize2(A[0], A[1], A[2], A[0] + d, A[1] + d, A[2] + d);
    EXPECT_EQ(r.Axis, 0);
    std::set<int> Xs;
    for (const auto &v : r.Voxels) {
        Xs.insert(v[0]);
    }
    EXPECT_EQ(Xs, (std::set<int>{1, 2, 3}));
    EXPECT_EQ(r.Slices.size(), 3u);
    // A triangle whose end lies between the same two integer planes makes no slice.
    Recorder r2;
    const cVec3 e(0.3f, 0, 0);
    r2.Rasterize2(A[0], A[1], A[2], A[0] + e, A[1] + e, A[2] + e);
    EXPECT_TRUE(r2.Voxels.empty());
}

TEST(Rasterizator3D, Rasterize2FollowsTheMotionAxis) {
    struct Row {
        const char *Why;
        cVec3 Move;
        int Axis;
    };
    const Row Rows[] = {
        {"motion along y", cVec3(0, 4, 0), 1},
        {"motion along z", cVec3(0, 0, 4), 2},
        {"diagonal x = z: the later axis wins the tie", cVec3(3, 0, 3), 2},
    };
    for (const Row &w : Rows) {
        Recorder r;
        r.Rasterize2(YZ[0], YZ[1], YZ[2], YZ[0] + w.Move, YZ[1] + w.Move, YZ[2] + w.Move);
        EXPECT_EQ(r.Axis, w.Axis) << w.Why;
    }
}

TEST(VRast3D, MovesTheSurfaceOneVoxelAlongTheMotion) {
    VolumeObject o;
    // Density grows along +x: 1000 x (x + 10).
    FillField(o, -8, 24, [](int x, int, int) { return uint16_t(1000 * (x + 10)); });
    DropBackups(o);
    VRast3D r;
    r.Volume = &o;
    const cVec3 d(3, 0, 0);
    for (int k = 0; k < 3; k++) {
        r.From[k] = YZ[k] + cVec3(2, 0, 0);
        r.To[k] = r.From[k] + d;
    }
    r.BaseDir = cVec3(1, 0, 0);
    r.Rasterize(r.From[0], r.From[1], r.From[2], r.To[0], r.To[1], r.To[2]);
    VOCellCash c;
    // Swept voxels (x 2..5 inside the triangle) took the value one step back; the rest kept theirs.
    for (int x = 0; x <= 8; x++) {
        const bool Swept = x >= 2 && x <= 5;
        EXPECT_EQ(o.GetPreciseValue(x, 2, 2, c, false), 1000 * (x + 10 - (Swept ? 1 : 0))) << "x " << x;
        EXPECT_EQ(o.GetPreciseValue(x, 2, 12, c, false), 1000 * (x + 10)) << "outside the triangle, x " << x;
    }
    EXPECT_GT(o.BackupCount, 0) << "written cells have undo copies";
    TestRast3D();
}
