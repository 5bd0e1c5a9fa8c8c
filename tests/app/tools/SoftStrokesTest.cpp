// The soft-stroke queue: what GetNextStrokePoint hands out and leaves, with the button held
// and after release.
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/KeyState.h"
#include "comms/platform/cInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using comms::cVec3;

namespace {

class SoftStrokes : public ::testing::Test {
protected:
    void SetUp() override {
        InitWinCodes();
        comms::cInput::Init(); // the first call clears the button state
        GeneralPen::SoftStrokes.Clear();
        GeneralPen::SoftStrokeDegree = 8;
        Hold(true);
    }
    void TearDown() override {
        Hold(false);
        GeneralPen::SoftStrokes.Clear();
        GeneralPen::SoftStrokeDegree = 8;
    }
    static void Hold(bool Down) {
        comms::cInput_MouseState.Left = Down;
        PMS.LastPick.Hit = Down;
    }
    // Points at x = 0, 1, ..., Count - 1 on a line; x also names the point.
    static void Line(int Count) {
        for (int i = 0; i < Count; i++) {
            GeneralPen::SoftStrokes.Add(SoftStrokePoint{cVec3(float(i), 0, 0), cVec3(0, 0, 1), 5, 0.5f, 1, 0});
        }
    }
};

TEST_F(SoftStrokes, ThreeOrFewerPointsHeldGiveTheFirstAndKeepIt) {
    for (int Count = 1; Count <= 3; Count++) {
        GeneralPen::SoftStrokes.Clear();
        Line(Count);
        for (int Call = 0; Call < 3; Call++) {
            SoftStrokePoint p;
            ASSERT_TRUE(GeneralPen::GetNextStrokePoint(p)) << Count;
            EXPECT_EQ(p.Pos, cVec3(0, 0, 0)) << Count;
            EXPECT_EQ(GeneralPen::SoftStrokes.Count(), Count);
        }
        // Held, three or fewer are not yet a stroke to run.
        EXPECT_FALSE(GeneralPen::HaveStrokes()) << Count;
    }
    GeneralPen::SoftStrokes.Clear();
    SoftStrokePoint p;
    EXPECT_FALSE(GeneralPen::GetNextStrokePoint(p));
}

TEST_F(SoftStrokes, ALongStraightQueueHeldGivesEverySecondPoint) {
    Line(30);
    EXPECT_TRUE(GeneralPen::HaveStrokes());
    std::vector<float> Got;
    SoftStrokePoint p;
    // While the queue is longer than the rope (8 units here) each call drops two points.
    while (GeneralPen::SoftStrokes.Count() > 12) {
        ASSERT_TRUE(GeneralPen::GetNextStrokePoint(p));
        Got.push_back(p.Pos.x);
    }
    const std::vector<float> Expected = {1, 3, 5, 7, 9, 11, 13, 15, 17};
    EXPECT_EQ(Got, Expected);
    EXPECT_EQ(GeneralPen::SoftStrokes[0].Pos.x, 18);
}

TEST_F(SoftStrokes, AfterReleaseEachCallTakesOnePoint) {
    Line(6);
    GeneralPen::SoftStrokes[1].Pos = cVec3(1, 5, 0); // a jitter that the held form would smooth
    Hold(false);
    for (int i = 0; i < 6; i++) {
        EXPECT_TRUE(GeneralPen::HaveStrokes()) << i;
        SoftStrokePoint p;
        ASSERT_TRUE(GeneralPen::GetNextStrokePoint(p));
        EXPECT_EQ(p.Pos, i == 1 ? cVec3(1, 5, 0) : cVec3(float(i), 0, 0));
        EXPECT_EQ(GeneralPen::SoftStrokes.Count(), 5 - i);
    }
    EXPECT_FALSE(GeneralPen::HaveStrokes());
    SoftStrokePoint p;
    EXPECT_FALSE(GeneralPen::GetNextStrokePoint(p));
}

TEST_F(SoftStrokes, ReleasedPointsAfterTheHandedOneGoWithIt) {
    Line(4);
    GeneralPen::SoftStrokes[1].LeftDown = 0;
    GeneralPen::SoftStrokes[2].LeftDown = 0;
    Hold(false);
    SoftStrokePoint p;
    ASSERT_TRUE(GeneralPen::GetNextStrokePoint(p));
    EXPECT_EQ(p.Pos.x, 0);
    ASSERT_EQ(GeneralPen::SoftStrokes.Count(), 1);
    EXPECT_EQ(GeneralPen::SoftStrokes[0].Pos.x, 3);
}

TEST_F(SoftStrokes, HeldQueueIsSmoothedBetweenItsEnds) {
    Line(5);
    GeneralPen::SoftStrokes[2].Pos = cVec3(2, 4, 0);
    SoftStrokePoint p;
    ASSERT_TRUE(GeneralPen::GetNextStrokePoint(p));
    // Ends 4 apart: the rope keeps max(3, 8 - 4) = 4 points, so one is dropped and the
    // smoothed second point comes out: (0 + 2) / 2, (0 + 4) / 2.
    EXPECT_EQ(p.Pos, cVec3(1, 2, 0));
    ASSERT_EQ(GeneralPen::SoftStrokes.Count(), 4);
    // Point 2 was smoothed from the smoothed point 1 and point 3.
    EXPECT_EQ(GeneralPen::SoftStrokes[1].Pos, cVec3(2, 1, 0));
}

// The queue's steps done plainly, one call: the smoothing pass in order, then at most three
// points off the front, then the released ones.
SoftStrokePoint PlainCall(std::vector<SoftStrokePoint> &Q) {
    SoftStrokePoint Out = Q[0];
    for (size_t i = 1; i + 1 < Q.size(); i++) {
        if (Q[i - 1].LeftDown == Q[i].LeftDown && Q[i].LeftDown == Q[i + 1].LeftDown) {
            Q[i].Pos = (Q[i - 1].Pos + Q[i + 1].Pos) * 0.5f;
        }
    }
    const cVec3 Last = Q.back().Pos;
    auto Keep = [](float d) { return std::max(3, int(GeneralPen::SoftStrokeDegree - d)); };
    int k = Keep((Q[0].Pos - Last).Length()), n = int(Q.size());
    float d0 = 0;
    cVec3 q = Out.Pos, Prev(0, 0, 0);
    for (int Step = 0; Step < 3 && n > k; Step++) {
        Q.erase(Q.begin());
        const float d = (Q[0].Pos - Last).Length();
        k = Keep(d);
        if (d0 > d) {
            break;
        }
        const cVec3 s = cVec3::Normalize(Q[0].Pos - q);
        if (Step > 0 && cVec3::Dot(s, Prev) < 0.95f) {
            break;
        }
        n--;
        Out = Q[0];
        Prev = s;
        q = Q[0].Pos;
        d0 = d;
    }
    while (!Q.empty() && Q[0].LeftDown == 0) {
        Q.erase(Q.begin());
    }
    return Out;
}

bool SameBits(const cVec3 &a, const cVec3 &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Held queues of up to 300 points, wandering at scales from 1e-3 to 1e6 and with released
// stretches inside, give the same points, to the bit, as the steps done plainly, call after
// call.
TEST_F(SoftStrokes, HeldQueuesGiveThePlainStepsBits) {
    std::mt19937 Rng(7);
    std::uniform_real_distribution<float> Unit(-1, 1);
    for (int Case = 0; Case < 60; Case++) {
        const float Scale = std::pow(10.0f, float(Case % 10) - 3);
        const int Count = 4 + int(Rng() % 300);
        std::vector<SoftStrokePoint> Plain;
        cVec3 p(0, 0, 0);
        for (int i = 0; i < Count; i++) {
            p = p + cVec3(1 + Unit(Rng), Unit(Rng), Unit(Rng)) * Scale;
            const unsigned char Down = Case % 3 == 0 && Rng() % 9 == 0 ? 0 : 1;
            Plain.push_back(SoftStrokePoint{p, cVec3(0, 0, 1), 5, 0.5f, Down, 0});
        }
        GeneralPen::SoftStrokes.Clear();
        for (const SoftStrokePoint &q : Plain) {
            GeneralPen::SoftStrokes.Add(q);
        }
        GeneralPen::SoftStrokeDegree = 8 * Scale;
        for (int Call = 0; Call < 40 && !Plain.empty(); Call++) {
            SoftStrokePoint Got;
            ASSERT_TRUE(GeneralPen::GetNextStrokePoint(Got));
            const SoftStrokePoint Want = PlainCall(Plain);
            ASSERT_TRUE(SameBits(Got.Pos, Want.Pos)) << Case << ", call " << Call;
            ASSERT_EQ(GeneralPen::SoftStrokes.Count(), int(Plain.size())) << Case << ", call " << Call;
            for (size_t i = 0; i < Plain.size(); i++) {
                ASSERT_TRUE(SameBits(GeneralPen::SoftStrokes[int(i)].Pos, Plain[i].Pos))
                    << Case << ", call " << Call << ", point " << i;
            }
        }
    }
}

} // namespace
