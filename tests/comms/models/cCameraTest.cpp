/*
 * Plays camera tracks made of shots and checks where each step lands. Step moves CurCamera and
 * CurTimeSec through the shots, and FillCurState turns that position into CurState by blending the
 * two nearest frames. A track starts rewound, with CurCamera at -1, and returns true from Step
 * when it wraps around or has nothing to play. Shot and TwoShots build tracks whose frame values
 * reveal the shot and frame they came from. The fixture supplies the global viewer from which
 * CurState takes its viewport.
 */
#include "comms/models/cCamera.h"

#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <gtest/gtest.h>

#include <cmath>

using comms::cCamera;
using comms::cMat4;
using comms::cQuat;
using comms::cRect;
using comms::cRender;
using comms::cVec3;

namespace {

// A shot of Count frames from StartFrame; frame i at (i, Base, 0), view angle 40 + i, turned
// i x 10 degrees about Y.
cCamera::Camera Shot(const char *Name, int StartFrame, int Count, float Base) {
    cCamera::Camera c;
    c.Name = Name;
    c.Znear = 0.5f;
    c.Zfar = 100.0f;
    c.StartFrame = StartFrame;
    for (int i = 0; i < Count; i++) {
        cCamera::Frame f;
        f.Pos = cVec3(float(i), Base, 0.0f);
        f.Orient = cMat4::RotationY(float(i) * 10.0f).ToQuat();
        f.Fov = 40.0f + float(i);
        c.Frames.Add(f);
    }
    return c;
}

// Shot 0 covers 0 s to 1 s (11 frames from 0), shot 1 2 s to 2.5 s (6 frames from 20).
void TwoShots(cCamera &t) {
    t.Free();
    t.Fps = 10;
    // A shot ends at its last frame, not one frame later: at 10 frames a second, 11 frames from 0
    // end at 10 / 10 = 1 s, and 6 frames from 20 end at 25 / 10 = 2.5 s. The bases 0 and 7 make
    // Pos.y tell the shots apart.
    t.Cameras.Add(Shot("a", 0, 11, 0.0f));
    t.Cameras.Add(Shot("b", 20, 6, 7.0f));
}

class CameraTrack : public ::testing::Test {
protected:
    void SetUp() override {
        m_Viewer.m_State.Viewport = cRect(10, 20, 330, 260);
        cRender::s_Viewer = &m_Viewer;
    }
    // The global pointer refers to a member of the fixture, so it must be cleared before the
    // fixture is destroyed. The test without a viewer also depends on this.
    void TearDown() override { cRender::s_Viewer = nullptr; }
    comms::cViewer m_Viewer;
};

} // namespace

TEST_F(CameraTrack, FreeGivesTheEmptyRewoundTrack) {
    cCamera t;
    EXPECT_EQ(t.CurCamera, -1);
    EXPECT_EQ(t.Fps, 0);
    EXPECT_TRUE(t.Cameras.IsEmpty());
    EXPECT_EQ(t.CurState.FovDeg, 0.0f);
    // The empty state is all zeros, so its orientation is not the identity, which would have w =
    // 1.
    EXPECT_EQ(t.CurState.Orient.w, 0.0f) << "every byte zero";
    EXPECT_TRUE(t.Step(0.1f)) << "no shots: true without effect";
    EXPECT_EQ(t.CurCamera, -1);
    cCamera::Camera c = Shot("x", 3, 2, 0.0f);
    cCamera::Camera d;
    d = c;
    // Freeing the source after the assignment shows that d owns its name and frames.
    c.Free();
    EXPECT_EQ(d.Name, "x");
    EXPECT_EQ(d.StartFrame, 3);
    EXPECT_EQ(d.Frames.Count(), 2);
    EXPECT_TRUE(c.Name.IsEmpty() && c.Frames.IsEmpty() && c.StartFrame == 0 && c.Znear == 0.0f);
}

TEST_F(CameraTrack, ShotTimesAndDuration) {
    cCamera t;
    TwoShots(t);
    struct Row {
        int Index;
        float Start, End;
        const char *Why;
    } Rows[] = {{0, 0.0f, 1.0f, "first shot"}, {1, 2.0f, 2.5f, "second shot"}, {-1, 0, 0, "index -1"},
                {2, 0, 0, "past the last shot"}};
    for (const Row &r : Rows) {
        EXPECT_FLOAT_EQ(t.GetStartTimeSec(r.Index), r.Start) << r.Why;
        EXPECT_FLOAT_EQ(t.GetEndTimeSec(r.Index), r.End) << r.Why;
    }
    // The duration counts frames, (11 + 6) / 10, so it is neither the sum of the shot lengths, 1.5
    // s, nor the end time of the last shot.
    EXPECT_FLOAT_EQ(t.CalcDurationSec(), 1.7f);
    t.Fps = 0;
    EXPECT_EQ(t.GetStartTimeSec(1), 0.0f);
    EXPECT_EQ(t.GetEndTimeSec(1), 0.0f);
    EXPECT_EQ(t.CalcDurationSec(), 0.0f) << "no frame rate";
}

TEST_F(CameraTrack, TwoShotSequence) {
    cCamera t;
    TwoShots(t);
    struct Row {
        float Delta;
        bool Wrapped;
        int Shot;
        float TimeSec;
        const char *Why;
    } Rows[] = {
        {0.1f, false, 0, 0.0f, "from rewound: shot 0 at its start, the step dropped"},
        {0.5f, false, 0, 0.5f, "inside shot 0"},
        {0.5f, false, 0, 1.0f, "exactly the end of shot 0"},
        {0.05f, false, 1, 2.0f, "past it: shot 1 at its start"},
        {0.5f, false, 1, 2.5f, "exactly the end of shot 1"},
        {0.01f, true, 0, 0.0f, "past the last shot: back to shot 0, wrapped"},
        {-0.01f, true, 1, 2.5f, "backwards before the first shot: the end of the last"},
        {-0.6f, false, 0, 1.0f, "backwards before shot 1: the end of shot 0"},
    };
    // The rows share one track, so each starts where the one before stopped and their order
    // matters. Time left over at a shot boundary is dropped: 0.05 s past the end of shot 0 lands
    // on 2.0, not 2.05. In the last row 2.5 - 0.6 = 1.9 lies before shot 1, so the track stops at
    // the end of shot 0.
    for (const Row &r : Rows) {
        EXPECT_EQ(t.Step(r.Delta), r.Wrapped) << r.Why;
        EXPECT_EQ(t.CurCamera, r.Shot) << r.Why;
        EXPECT_NEAR(t.CurTimeSec, r.TimeSec, 1e-6f) << r.Why;
    }
    EXPECT_EQ(t.CurState.Pos, cVec3(10, 0, 0)) << "the last frame of shot 0";
    EXPECT_EQ(t.CurState.FovDeg, 50.0f);
    EXPECT_TRUE(t.CurState.InfiniteFarPlane);
    EXPECT_EQ(t.CurState.Aspect, 0.0f);
    EXPECT_EQ(t.CurState.ZNear, 0.5f);
    EXPECT_EQ(t.CurState.ZFar, 100.0f);
    EXPECT_EQ(t.CurState.Viewport, cRect(10, 20, 330, 260)) << "the current viewer's viewport";
}

TEST_F(CameraTrack, StepsFromRewound) {
    cCamera t;
    TwoShots(t);
    // A zero step fills CurState for display without starting playback, so the next positive step
    // still begins at the start of shot 0.
    EXPECT_FALSE(t.Step(0.0f));
    EXPECT_EQ(t.CurCamera, -1) << "a zero step keeps the track rewound";
    EXPECT_EQ(t.CurState.Pos, cVec3(0, 0, 0)) << "and shows shot 0's first frame";
    EXPECT_EQ(t.CurState.FovDeg, 40.0f);
    EXPECT_EQ(t.CurState.ZFar, 100.0f);
    EXPECT_EQ(t.CurState.Viewport, cRect(10, 20, 330, 260));
    EXPECT_FALSE(t.Step(0.3f));
    EXPECT_EQ(t.CurCamera, 0);
    EXPECT_EQ(t.CurTimeSec, 0.0f) << "a later positive step still starts at shot 0's start";
    t.Rewind();
    EXPECT_FALSE(t.Step(-0.1f));
    EXPECT_EQ(t.CurCamera, 1);
    EXPECT_FLOAT_EQ(t.CurTimeSec, 2.5f) << "backwards from rewound: the end of the last shot";
    EXPECT_EQ(t.CurState.Pos, cVec3(5, 7, 0));
}

TEST_F(CameraTrack, HalfwayBetweenFrames) {
    cCamera t;
    TwoShots(t);
    t.CurCamera = 1;
    t.CurTimeSec = 2.25f; // frame 2.5 of shot 1
    t.FillCurState();
    // (2.25 - 2.0) x 10 = 2.5, so position, view angle and rotation lie halfway between frames 2
    // and 3.
    EXPECT_NEAR(t.CurState.Pos.x, 2.5f, 1e-5f);
    EXPECT_NEAR(t.CurState.Pos.y, 7.0f, 1e-5f);
    EXPECT_NEAR(t.CurState.FovDeg, 42.5f, 1e-5f);
    const cQuat q = t.CurState.Orient;
    const cQuat Want = cMat4::RotationY(25).ToQuat();
    // A quaternion and its negation are the same rotation, so the sign of the dot product is
    // ignored.
    EXPECT_NEAR(std::fabs(cQuat::Dot(q, Want)), 1.0f, 1e-5f);
    t.CurTimeSec = 9.0f; // clamped to the shot's end
    t.FillCurState();
    EXPECT_EQ(t.CurState.Pos, cVec3(5, 7, 0));
    t.CurCamera = 5;
    t.CurState.Pos = cVec3(1, 2, 3);
    t.FillCurState();
    EXPECT_EQ(t.CurState.Pos, cVec3(1, 2, 3)) << "no such shot: nothing";
}

TEST_F(CameraTrack, TransformScalesPlanesByTheSmallestAndLargestScale) {
    cCamera t;
    TwoShots(t);
    t.Step(0.1f);
    const cMat4 M = cMat4::Scaling(1, 2, 3);
    t.Transform(M);
    for (const cCamera::Camera &c : t.Cameras) {
        // The near plane takes the smallest scale, 0.5 x 1, and the far plane the largest, 100 x
        // 3, so the scaled scene stays between them along any axis.
        EXPECT_FLOAT_EQ(c.Znear, 0.5f);
        EXPECT_FLOAT_EQ(c.Zfar, 300.0f);
    }
    EXPECT_EQ(t.Cameras[1].Frames[2].Pos, cVec3(2, 14, 0));
    EXPECT_EQ(t.Cameras[1].Frames[2].Fov, 42.0f) << "view angles unchanged";
    // The state filled by the earlier Step is transformed along with the shots, without another
    // FillCurState.
    EXPECT_FLOAT_EQ(t.CurState.ZFar, 300.0f);
    EXPECT_FLOAT_EQ(t.CurState.ZNear, 0.5f);

    cCamera r;
    TwoShots(r);
    r.Transform(cMat4::RotationZ(90));
    // The frame's own rotation is the left factor and the transform's the right one; swapping them
    // gives a different orientation.
    const cQuat Want = cQuat::Mul(cMat4::RotationY(20).ToQuat(), cMat4::RotationZ(90).ToQuat());
    EXPECT_NEAR(std::fabs(cQuat::Dot(r.Cameras[0].Frames[2].Orient, Want)), 1.0f, 1e-5f);
    EXPECT_NEAR(r.Cameras[0].Frames[2].Pos.y, 2.0f, 1e-5f);
}

TEST_F(CameraTrack, EmptyShotsAreSkipped) {
    cCamera t;
    t.Fps = 10;
    t.Cameras.Add(Shot("empty first", 0, 0, 0.0f));
    t.Cameras.Add(Shot("a", 10, 3, 1.0f));
    t.Cameras.Add(Shot("empty middle", 30, 0, 0.0f));
    t.Cameras.Add(Shot("b", 40, 2, 2.0f));
    t.Cameras.Add(Shot("empty last", 60, 0, 0.0f));
    EXPECT_FALSE(t.Step(0.0f));
    EXPECT_EQ(t.CurState.Pos, cVec3(0, 1, 0)) << "the first shot with frames";
    EXPECT_FALSE(t.Step(0.1f));
    EXPECT_EQ(t.CurCamera, 1);
    // Shot 1 runs from 1.0 to 1.2 s and shot 3 from 4.0 to 4.1 s, so a step of 0.5 leaves either
    // one at once, in both directions.
    EXPECT_FALSE(t.Step(0.5f));
    EXPECT_EQ(t.CurCamera, 3) << "the empty middle shot is skipped";
    EXPECT_TRUE(t.Step(0.5f));
    EXPECT_EQ(t.CurCamera, 1) << "wrapped past the empty last shot";
    EXPECT_TRUE(t.Step(-0.5f));
    EXPECT_EQ(t.CurCamera, 3);
    t.Rewind();
    EXPECT_FALSE(t.Step(-1.0f));
    EXPECT_EQ(t.CurCamera, 3) << "backwards from rewound: the last shot with frames";

    cCamera AllEmpty;
    AllEmpty.Fps = 10;
    AllEmpty.Cameras.Add(Shot("e", 0, 0, 0.0f));
    // A marker value: the checks below show that a track without frames leaves CurState alone.
    AllEmpty.CurState.Pos = cVec3(4, 4, 4);
    EXPECT_TRUE(AllEmpty.Step(0.0f));
    EXPECT_TRUE(AllEmpty.Step(0.1f));
    EXPECT_EQ(AllEmpty.CurCamera, -1) << "plays as a track without shots";
    EXPECT_EQ(AllEmpty.CurState.Pos, cVec3(4, 4, 4));
    AllEmpty.CurCamera = 0;
    AllEmpty.FillCurState();
    EXPECT_EQ(AllEmpty.CurState.Pos, cVec3(4, 4, 4)) << "an empty shot is never read";
}

TEST_F(CameraTrack, WithoutAFrameRateEveryTimeIsZero) {
    cCamera t;
    TwoShots(t);
    t.Fps = 0;
    // Shots then start and end at 0, so the first step enters shot 0 and the next positive one
    // already passes its end.
    EXPECT_FALSE(t.Step(0.1f));
    EXPECT_EQ(t.CurTimeSec, 0.0f);
    EXPECT_EQ(t.CurState.Pos, cVec3(0, 0, 0));
    EXPECT_FALSE(t.Step(0.1f)); // 0.1 > end 0: the next shot
    EXPECT_EQ(t.CurCamera, 1);
    EXPECT_EQ(t.CurState.Pos, cVec3(0, 7, 0)) << "its first frame";
}

TEST(CameraTrackNoViewer, ViewportKeptWithoutAViewer) {
    cCamera t;
    TwoShots(t);
    // The plain TEST skips the fixture, so no viewer is set and this viewport must survive while
    // the rest of the state is filled.
    t.CurState.Viewport = cRect(1, 2, 3, 4);
    t.Step(0.1f);
    EXPECT_EQ(t.CurState.Viewport, cRect(1, 2, 3, 4));
    EXPECT_EQ(t.CurState.Pos, cVec3(0, 0, 0));
}
