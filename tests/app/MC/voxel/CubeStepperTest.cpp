/*
 * Checks CubeStepper, the random offset tables and two line helpers. The random-line test keeps
 * its own cube and works out each next cube in double precision from the start point, so rounding
 * cannot build up in the expected path over the 40 steps. After each Step the stepper's cube, last
 * step, position and fraction must agree with that path. The other tests use fixed rows and
 * values.
 */
#include "app/MC/voxel/CubeStepper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using comms::cVec3;

// Random lines: every step goes to the cube the line enters next (the axis whose cube face
// the line reaches first), and Pos and Frac keep the start in step with the cube.
TEST(CubeStepper, FollowsTheCubesTheLineCrosses) {
    std::mt19937 Rng(4);
    std::uniform_real_distribution<float> U(-5, 5);
    for (int n = 0; n < 200; n++) {
        const cVec3 Start(U(Rng), U(Rng), U(Rng));
        cVec3 Dir(U(Rng), U(Rng), U(Rng));
        // Every fourth line has one component zeroed. As n goes 0, 4, 8, the index n % 3 goes 0,
        // 1, 2, so each axis gets its turn.
        if (n % 4 == 0) {
            Dir[n % 3] = 0; // lines parallel to a face
        }
        CubeStepper s;
        s.Init(Start, Dir);
        // floor, not a cast: a start at -1.5 lies in cube -2, while truncation would give -1.
        int Cube[3] = {int(std::floor(Start.x)), int(std::floor(Start.y)), int(std::floor(Start.z))};
        for (int k = 0; k < 40; k++) {
            double Best = 1e30;
            int Axis = -1;
            for (int a = 0; a < 3; a++) {
                // A zero component reaches no face on this axis and would divide by zero below.
                if (Dir[a] == 0) continue;
                // The face ahead is the cube's upper side when moving up and its lower side when
                // moving down. From 1.3 in cube 1, direction 2 meets face 2 at t = 0.35 and
                // direction -2 meets face 1 at t = 0.15.
                const double Face = Cube[a] + (Dir[a] > 0 ? 1 : 0);
                const double t = (Face - double(Start[a])) / double(Dir[a]);
                if (t < Best) {
                    Best = t;
                    Axis = a;
                }
            }
            Cube[Axis] += Dir[Axis] > 0 ? 1 : -1;
            s.Step();
            ASSERT_EQ(s.Cube[0], Cube[0]) << n << " step " << k;
            ASSERT_EQ(s.Cube[1], Cube[1]) << n << " step " << k;
            ASSERT_EQ(s.Cube[2], Cube[2]) << n << " step " << k;
            ASSERT_EQ(s.LastStep[Axis], Dir[Axis] > 0 ? 1 : -1);
            for (int a = 0; a < 3; a++) {
                // Pos moves by whole cubes from the start, while Frac is the start relative to the
                // current cube and so leaves 0 .. 1 once the cube has moved.
                ASSERT_NEAR(s.Pos[a] - Start[a], float(Cube[a]) - std::floor(Start[a]), 1e-4f);
                ASSERT_NEAR(s.Frac[a], Start[a] - float(Cube[a]), 1e-4f);
            }
        }
        EXPECT_EQ(s.Start, Start);
    }
}

TEST(CubeStepper, StraightAndStill) {
    struct Row {
        const char *Why;
        cVec3 Start, Dir;
        int Cube[3];
    } Rows[] = {
        {"down the z axis, two steps", {0.5f, 0.5f, 0.5f}, {0, 0, -1}, {0, 0, -2}},
        {"along x from a negative cube", {-1.5f, 0.5f, 0.5f}, {3, 0, 0}, {0, 0, 0}},
        {"no direction: no move", {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Row &r : Rows) {
        CubeStepper s;
        s.Init(r.Start, r.Dir);
        s.Step();
        s.Step();
        EXPECT_EQ(s.Cube[0], r.Cube[0]) << r.Why;
        EXPECT_EQ(s.Cube[1], r.Cube[1]) << r.Why;
        EXPECT_EQ(s.Cube[2], r.Cube[2]) << r.Why;
    }
}

TEST(CubeStepper, RandomOffsetsAndLineHelpers) {
    SetupRandPoss();
    // The tables hold opposite pairs, so an even entry and the one after it cancel out.
    for (int i = 0; i < 128; i += 2) {
        EXPECT_LE(RandPoss[i].Length(), 1.0f + 1e-6f);
        EXPECT_EQ(RandPoss[i + 1], -RandPoss[i]);
        EXPECT_NEAR(RandPoss2[i].Length(), 1.0f, 1e-5f);
        EXPECT_EQ(RandPoss2[i + 1], -RandPoss2[i]);
    }
    EXPECT_FLOAT_EQ(PToRay({3, 4, 7}, {0, 0, 1}, {0, 0, 1}), 5);
    EXPECT_FLOAT_EQ(PToRay({1, 2, 3}, {1, 2, 0}, {0, 0, 1}), 0) << "on the line";
    EXPECT_TRUE(chkd({0, 0, 0}, {4.01f, 0, 0}));
    EXPECT_FALSE(chkd({0, 0, 0}, {4, 0, 0})) << "exactly 4 is not more";
}
