/*
 * Checks how an animation is evaluated, measured, transformed and drawn. A frame number or a time
 * selects one frame or two neighbours, which become the current joints, box and time; the forms
 * that take a model also put its inverse bind pose in front. Joint counts, parents and box counts
 * must agree, or SetFrame clears the current state. The drawing tests replace the global draw
 * hooks with recorders that write to one shared list, and put the old hooks back afterwards.
 */
#include "comms/models/cAnim.h"

#include "comms/models/cModel.h"
#include "comms/render/cRender.h"
#include "tests/comms/models/AnimFixtures.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using anim_test::Chain;
using anim_test::ExpectBox;
using anim_test::ExpectMat;
using anim_test::ExpectSameRotation;
using anim_test::SkinnedModel;
using comms::cAnim;
using comms::cBounds;
using comms::cColor;
using comms::cList;
using comms::cMat4;
using comms::cModel;
using comms::cQuat;
using comms::cRender;
using comms::cVec3;

namespace {

// The frame joint matrices of frame k of a Chain, for comparing a pose.
cMat4 ChainJoint(int k, int j) {
    // Rotation comes before translation, as in a frame joint. The other way round, the position
    // itself would be swung about the origin. The scale of 1 is left out.
    return cMat4::Mul(cMat4::RotationZ(float(k) * 10.0f), cMat4::Translation(float(k), float(j), 0.0f));
}

// A refused evaluation must clear pose, box and time together, so that nothing of an earlier pose
// is taken for the requested one.
void ExpectReset(const cAnim &a, const char *Why) {
    EXPECT_TRUE(a.CurJoints.IsEmpty()) << Why;
    EXPECT_EQ(a.CurBounds, cBounds::Empty) << Why;
    EXPECT_EQ(a.CurTimeSec, 0.0f) << Why;
}

} // namespace

// The uneven scale reveals the order. Scaled first, (1, 0, 0) grows to length 2; turned first, it
// would lie along y and grow to length 3.
TEST(cAnimFrameJoint, MatrixScalesRotatesThenMoves) {
    cAnim::FrameJoint j;
    j.Pos = cVec3(1, 2, 3);
    j.Orient = cMat4::RotationZ(90).ToQuat();
    j.Scale = cVec3(2, 3, 4);
    const cVec3 p = cVec3::TransformCoordinate(cVec3(1, 0, 0), j.ToMat4());
    const cVec3 Want = cVec3::TransformCoordinate(cVec3(2, 0, 0), cMat4::RotationZ(90)) + cVec3(1, 2, 3);
    EXPECT_NEAR(p.x, Want.x, 1e-5f);
    EXPECT_NEAR(p.y, Want.y, 1e-5f);
    EXPECT_NEAR(p.z, Want.z, 1e-5f);
}

TEST(cAnimFrameJoint, SetKeepsWNonNegativeAndTheRotation) {
    struct Row {
        cMat4 M;
        const char *Why;
    } Rows[] = {
        {cMat4::RotationZ(90), "a pure rotation"},
        {cMat4::Rotation(cVec3(0.6f, 0.8f, 0), 300), "a turn about a slanted axis"},
        {cMat4::RotationX(160), "past half a turn one way"},
        {cMat4::RotationX(200), "past half a turn the other way"},
        {cMat4::Mul(cMat4::RotationX(200), cMat4::Translation(4, 5, 6)), "past half a turn, moved"},
    };
    for (const Row &r : Rows) {
        cAnim::FrameJoint j;
        j.Set(r.M);
        EXPECT_GE(j.Orient.w, 0.0f) << r.Why;
        // Compared without regard to sign, because Set may store the negated quaternion.
        ExpectSameRotation(j.Orient, r.M.ToQuat());
        EXPECT_NEAR(j.Scale.x, 1.0f, 1e-5f) << r.Why;
        EXPECT_NEAR(j.Scale.y, 1.0f, 1e-5f) << r.Why;
        EXPECT_NEAR(j.Scale.z, 1.0f, 1e-5f) << r.Why;
        EXPECT_EQ(j.Pos, cVec3(r.M.m[3][0], r.M.m[3][1], r.M.m[3][2])) << r.Why;
        ExpectMat(j.ToMat4(), r.M);
    }
    // Past half a turn the matrix's quaternion comes out with w < 0 for one sense of turning.
    const cMat4 Turn = cMat4::RotationX(160).ToQuat().w < 0.0f ? cMat4::RotationX(160) : cMat4::RotationX(200);
    const cQuat q = Turn.ToQuat();
    // Guards the test itself: with w already positive, the checks below would not exercise the
    // change of sign.
    ASSERT_LT(q.w, 0.0f);
    cAnim::FrameJoint j;
    j.Set(Turn);
    // All components have to change sign together. Negating w alone would give the opposite turn.
    EXPECT_NEAR(j.Orient.x, -q.x, 1e-5f);
    EXPECT_NEAR(j.Orient.w, -q.w, 1e-5f);
}

TEST(cAnimFrameJoint, SetTakesScaleFromTheRows) {
    cAnim::FrameJoint j;
    // Scaling before rotation multiplies whole rows, so the row lengths are 2, 3 and 4. Column
    // lengths would mix the factors: the first column has length sqrt(3 + 4), about 2.65.
    j.Set(cMat4::Mul(cMat4::Scaling(2, 3, 4), cMat4::RotationY(30)));
    EXPECT_NEAR(j.Scale.x, 2.0f, 1e-5f);
    EXPECT_NEAR(j.Scale.y, 3.0f, 1e-5f);
    EXPECT_NEAR(j.Scale.z, 4.0f, 1e-5f);
}

TEST(cAnimFrameJoint, LerpTakesTheShortArc) {
    cAnim::FrameJoint a, b;
    a.Pos = cVec3(0, 0, 0);
    b.Pos = cVec3(2, 4, 6);
    b.Scale = cVec3(3, 3, 3);
    a.Orient = cMat4::RotationZ(10).ToQuat();
    b.Orient = cMat4::RotationZ(50).ToQuat() * -1.0f; // the same rotation, other sign
    // Interpolating the raw values would go the long way, from 10 degrees back to -310, with -150
    // in the middle. Lerp has to allow for the opposite signs to arrive at 30.
    const cAnim::FrameJoint m = cAnim::FrameJoint::Lerp(a, b, 0.5f);
    EXPECT_EQ(m.Pos, cVec3(1, 2, 3));
    EXPECT_EQ(m.Scale, cVec3(2, 2, 2));
    ExpectSameRotation(m.Orient, cMat4::RotationZ(30).ToQuat());
}

TEST(cAnim, LifetimeAndDuration) {
    cAnim a;
    EXPECT_EQ(a.Fps, 0);
    EXPECT_EQ(a.CurBounds, cBounds::Empty);
    // The duration runs from the first frame to the last, so 10 frames at 4 a second take 9 / 4 =
    // 2.25 s. One frame, no frames, or a rate of 0 or less gives 0.
    struct Row {
        int Frames, Fps;
        float Duration;
    } Rows[] = {{10, 4, 2.25f}, {1, 4, 0.0f}, {0, 4, 0.0f}, {10, 0, 0.0f}, {10, -3, 0.0f}};
    for (const Row &r : Rows) {
        Chain(a, r.Frames, 2, r.Fps);
        EXPECT_EQ(a.GetDurationSec(), r.Duration) << r.Frames << " frames at " << r.Fps;
    }
    Chain(a, 3, 2, 4);
    a.SetFrame(1);
    cAnim b;
    // The current pose and time are copied along with the frames. The source is freed before the
    // copy's frames are read again, which would expose shared storage.
    b.Copy(a);
    EXPECT_EQ(b.Hierarchies.Count(), 2);
    EXPECT_EQ(b.Hierarchies[1].Name, "j1");
    EXPECT_EQ(b.Frames.Count(), 3);
    EXPECT_EQ(b.CurJoints.Count(), 2);
    EXPECT_EQ(b.CurTimeSec, 0.25f);
    a.Free();
    EXPECT_TRUE(a.Hierarchies.IsEmpty() && a.Frames.IsEmpty() && a.FrameBounds.IsEmpty() && a.CurJoints.IsEmpty());
    EXPECT_EQ(b.Frames[2][1].Pos, cVec3(2, 1, 0)) << "the copy is deep";
}

TEST(cAnim, SetFrameCases) {
    cAnim Ten;
    Chain(Ten, 10, 3, 4);
    cAnim One;
    Chain(One, 1, 3, 4);
    struct Row {
        // SetFrame works through a pointer to const and still changes the current joints, box and
        // time. Two users of one animation therefore overwrite each other's pose.
        const cAnim *Anim;
        bool IsTime;
        float Arg;
        int Frame;      // the frame shown (or the lower of two)
        float T;        // towards the next frame
        float TimeSec;  // CurTimeSec afterwards
        const char *Why;
    } Rows[] = {
        {&One, true, 2.5f, 0, 0, 0.0f, "a single frame at 2.5 s shows frame 0 at time 0"},
        {&Ten, false, -5, 0, 0, 0.0f, "a negative frame shows frame 0"},
        {&Ten, false, 1000, 9, 0, 2.25f, "a frame past the end shows the last at its time"},
        {&Ten, false, 3, 3, 0, 0.75f, "an inner frame at its time"},
        {&Ten, true, 0.75f, 3, 0, 0.75f, "an inner frame's time interpolates with t = 0"},
        {&Ten, true, 0.875f, 3, 0.5f, 0.875f, "halfway between frames 3 and 4"},
        {&Ten, true, 2.25f, 9, 0, 2.25f, "exactly the last frame's time takes the frame path"},
        {&Ten, true, 100.0f, 9, 0, 2.25f, "past the end: the last frame's time"},
        {&Ten, true, -1.0f, 0, 0, 0.0f, "before the start"},
        {&Ten, true, NAN, 0, 0, 0.0f, "not a number"},
    };
    for (const Row &r : Rows) {
        if (r.IsTime) {
            r.Anim->SetFrame(r.Arg);
        } else {
            // The argument type selects the meaning: an int is a frame number, a float is seconds.
            // Without the cast, 3 would be read as 3 s, which is past the end of the ten frames.
            r.Anim->SetFrame(int(r.Arg));
        }
        ASSERT_EQ(r.Anim->CurJoints.Count(), 3) << r.Why;
        EXPECT_EQ(r.Anim->CurTimeSec, r.TimeSec) << r.Why;
        for (int j = 0; j < 3; j++) {
            // The next frame is indexed just when T is above 0, since frame 9 has no successor.
            const cAnim::FrameJoint Want = cAnim::FrameJoint::Lerp(r.Anim->Frames[r.Frame][j],
                                                                   r.Anim->Frames[r.Frame + (r.T > 0 ? 1 : 0)][j], r.T);
            ExpectMat(r.Anim->CurJoints[j].ToMat4(), Want.ToMat4());
        }
        ExpectBox(r.Anim->CurBounds, cBounds::Lerp(r.Anim->FrameBounds[r.Frame],
                                                   r.Anim->FrameBounds[r.Frame + (r.T > 0 ? 1 : 0)], r.T));
    }
    ExpectMat(Ten.CurJoints[2].ToMat4(), ChainJoint(0, 2)); // the last row: frame 0 of the chain
}

TEST(cAnim, StepCases) {
    cAnim a;
    Chain(a, 10, 2, 4); // duration 2.25 s
    // The rows build on one another, as each step starts from the time the row before left. From
    // 2.25 s, a step of 0.25 gives 2.5 - 2.25 = 0.25 s; later 5.0 s from 0 loses two periods, 5.0
    // - 4.5 = 0.5 s.
    struct Row {
        float Delta;
        bool Wrapped;
        float TimeSec;
        const char *Why;
    } Rows[] = {
        {1.0f, false, 1.0f, "inside"},
        {1.25f, false, 2.25f, "reaching exactly the duration does not wrap"},
        {0.25f, true, 0.25f, "the next positive step wraps"},
        {-0.5f, false, 0.0f, "a negative step below 0 clamps to frame 0 and time 0"},
        {5.0f, true, 0.5f, "more than a whole duration wraps by whole periods"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(a.Step(r.Delta), r.Wrapped) << r.Why;
        EXPECT_FLOAT_EQ(a.CurTimeSec, r.TimeSec) << r.Why;
        EXPECT_EQ(a.CurJoints.Count(), 2) << r.Why;
    }
    cAnim One;
    Chain(One, 1, 2, 4);
    EXPECT_TRUE(One.Step(0.1f)) << "a single frame wraps on any positive step";
    // The duration is 0, so it cannot serve as a period: a floating-point remainder by 0 would be
    // not a number.
    EXPECT_EQ(One.CurTimeSec, 0.0f);
    ExpectMat(One.CurJoints[1].ToMat4(), ChainJoint(0, 1));
    cAnim None;
    // Set by hand to show that a step without frames returns early and does not reset the state.
    None.CurTimeSec = 3.0f;
    EXPECT_FALSE(None.Step(1.0f)) << "no frames";
    EXPECT_EQ(None.CurTimeSec, 3.0f) << "nothing changed";
}

TEST(cAnim, WithoutAFrameRateEveryTimeIsZero) {
    cAnim a;
    Chain(a, 10, 2, 0);
    // A frame number still works without a rate and shows frame 5. A time cannot be turned into a
    // frame, so it shows frame 0.
    a.SetFrame(5);
    EXPECT_EQ(a.CurTimeSec, 0.0f);
    ExpectMat(a.CurJoints[0].ToMat4(), ChainJoint(5, 0));
    a.SetFrame(3.0f);
    EXPECT_EQ(a.CurTimeSec, 0.0f);
    ExpectMat(a.CurJoints[0].ToMat4(), ChainJoint(0, 0));
    a.Fps = -4;
    a.SetFrame(-2.0f); // -4 x -2 would be frame 8
    EXPECT_EQ(a.CurTimeSec, 0.0f);
    ExpectMat(a.CurJoints[0].ToMat4(), ChainJoint(0, 0));
    // Without a rate the duration is 0, so a positive step counts as passing the end.
    EXPECT_TRUE(a.Step(1.0f));
    EXPECT_EQ(a.CurTimeSec, 0.0f);
}

TEST(cAnim, BrokenAnimationsEvaluateToTheResetState) {
    struct Row {
        void (*Spoil)(cAnim &a);
        const char *Why;
    } Rows[] = {
        {[](cAnim &a) { a.Frames[4].RemoveLast(); }, "a frame with fewer joints than the hierarchy"},
        {[](cAnim &a) { a.Frames[4].Add(cAnim::FrameJoint()); }, "a frame with more joints than the hierarchy"},
        {[](cAnim &a) { a.Hierarchies[1].Parent = 3; }, "a parent outside the hierarchy"},
        {[](cAnim &a) { a.Hierarchies[1].Parent = -2; }, "a parent below -1"},
        {[](cAnim &a) { a.FrameBounds.RemoveLast(); }, "fewer boxes than frames"},
    };
    for (const Row &r : Rows) {
        cAnim a;
        // Built anew for each row, because the damage done by Spoil stays in the animation.
        Chain(a, 10, 3, 4);
        r.Spoil(a);
        a.SetFrame(4);
        ExpectReset(a, r.Why);
        // 1.1 s is position 4.4, so the shortened or lengthened frame is the lower of the two. The
        // parent and box rows spoil no single frame: they must be refused whichever frame is asked
        // for.
        a.SetFrame(4.0f / 4.0f + 0.1f);
        ExpectReset(a, r.Why);
        // 0.975 s is position 3.9, which makes frame 4 the upper neighbour. Checking the lower
        // frame alone would miss it.
        a.SetFrame(3.9f / 4.0f);
        ExpectReset(a, r.Why);
    }
}

TEST(cAnim, ModelFormsGiveSkinningMatrices) {
    cAnim a;
    Chain(a, 10, 2, 4);
    cModel m;
    SkinnedModel(m, 2);
    a.SetFrame(3, m);
    ASSERT_EQ(a.CurJoints.Count(), 2);
    for (int j = 0; j < 2; j++) {
        // The joint matrix now carries vertices from the rest pose to the animated pose, so its
        // translation is no longer the joint's position.
        ExpectMat(a.CurJoints[j].ToMat4(), cMat4::Mul(m.GetBindPoseInv()[j], ChainJoint(3, j)));
    }
    EXPECT_EQ(a.CurTimeSec, 0.75f);
    a.SetFrame(0.875f, m);
    // The two frames are interpolated first and the inverse bind pose is applied to the result.
    const cMat4 Half = cAnim::FrameJoint::Lerp(a.Frames[3][1], a.Frames[4][1], 0.5f).ToMat4();
    ExpectMat(a.CurJoints[1].ToMat4(), cMat4::Mul(m.GetBindPoseInv()[1], Half));
    EXPECT_TRUE(a.Step(m, 10.0f));
    EXPECT_EQ(a.CurJoints.Count(), 2);
    cModel Three;
    SkinnedModel(Three, 3);
    // The animation still holds a two-joint pose from the step above, so this also shows that a
    // mismatch clears a valid pose.
    a.SetFrame(3, Three);
    ExpectReset(a, "a model of another joint count");
    a.SetFrame(0.5f, Three);
    ExpectReset(a, "a model of another joint count, by time");
}

TEST(cAnim, BoundsFromJointsOrFromTheSkinnedModel) {
    cAnim a;
    Chain(a, 3, 2, 4);
    a.FrameBounds.Free();
    a.UpdateBounds();
    ASSERT_EQ(a.FrameBounds.Count(), 3);
    EXPECT_EQ(a.FrameBounds[2], cBounds(cVec3(2, 0, 0), cVec3(2, 1, 0)));
    // The other frames still get their boxes, so one empty frame does not stop the update.
    a.Frames[1].Clear();
    a.UpdateBounds();
    EXPECT_EQ(a.FrameBounds[1], cBounds::Empty) << "a frame without joints keeps the empty box";

    Chain(a, 3, 2, 4);
    const cList<cBounds> FromJoints = a.FrameBounds;
    cModel Static;
    SkinnedModel(Static, 2);
    Static.IsStatic = true;
    a.UpdateBounds(Static);
    EXPECT_EQ(a.FrameBounds.Count(), 3);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(a.FrameBounds[k], FromJoints[k]) << "a static model: joint boxes";
    }
    cModel Three;
    SkinnedModel(Three, 3);
    a.UpdateBounds(Three);
    EXPECT_EQ(a.FrameBounds[1], FromJoints[1]) << "another joint count: joint boxes";

    cModel m;
    SkinnedModel(m, 2);
    // Measuring the skinned vertices poses the model at one frame after another in the animation's
    // current state. A pose set before this call is lost and has to be set again.
    a.UpdateBounds(m);
    ASSERT_EQ(a.FrameBounds.Count(), 3);
    for (int k = 0; k < 3; k++) {
        // Vertex v rests at (v, 0, 0) relative to its joint, which frame k turns and moves.
        cBounds Want = cBounds::Empty;
        // Vertex 2 follows joint 0 at a distance of 2. In frame 0 it lies at (2, 0, 0), outside
        // the joint box from (0, 0, 0) to (0, 1, 0), so joint boxes would fail here.
        for (int v = 0; v < 3; v++) {
            Want.Add(cVec3::TransformCoordinate(cVec3(float(v), 0, 0), cMat4::RotationZ(float(k) * 10.0f)) +
                     cVec3(float(k), float(v % 2), 0));
        }
        ExpectBox(a.FrameBounds[k], Want);
    }
    EXPECT_EQ(m.Meshes[0].StaticVertices.Count(), 0) << "skinned vertices dropped";
    EXPECT_EQ(a.CurTimeSec, 0.5f) << "left at the last frame";
}

TEST(cAnim, TransformMovesFramesAndPoseAndKeepsTheBoxSorted) {
    cAnim a;
    Chain(a, 3, 2, 4);
    a.SetFrame(2);
    const cMat4 R = cMat4::RotationZ(90);
    const cBounds Before = a.CurBounds; // (2, 0, 0) .. (2, 1, 0)
    // Frames, boxes and current pose all change, so what is shown stays in step without another
    // SetFrame. Joint 1 of frame 2 goes from (2, 1, 0) to (-1, 2, 0), and its turn from 20 to 110
    // degrees.
    a.Transform(R);
    EXPECT_NEAR(a.Frames[2][1].Pos.x, -1.0f, 1e-5f);
    EXPECT_NEAR(a.Frames[2][1].Pos.y, 2.0f, 1e-5f);
    ExpectSameRotation(a.Frames[2][1].Orient, cMat4::RotationZ(110).ToQuat());
    EXPECT_EQ(a.Frames[2][1].Scale, cVec3(1, 1, 1));
    ExpectBox(a.FrameBounds[2], cBounds(cVec3(-1, 2, 0), cVec3(0, 2, 0)));
    ExpectMat(a.CurJoints[1].ToMat4(), cMat4::Mul(ChainJoint(2, 1), R));
    // The two corners alone would give min (0, 2) above max (-1, 2): the box stays sorted.
    ExpectBox(a.CurBounds, cBounds::Transform(Before, R));
    EXPECT_LE(a.CurBounds.Min.x, a.CurBounds.Max.x);
    a.CurBounds = cBounds::Empty;
    a.Transform(R);
    EXPECT_EQ(a.CurBounds, cBounds::Empty) << "an empty pose box stays empty";
}

TEST(cAnim, TransformFramesAbsorbsScale) {
    cAnim a;
    Chain(a, 3, 2, 4);
    const cMat4 S = cMat4::Mul(cMat4::Scaling(2, 2, 2), cMat4::Translation(0, 0, 5));
    // The factor ends up in each joint's Scale and the quaternion stays a pure rotation. Positions
    // are scaled before they move: (1, 1, 0) becomes (2, 2, 5).
    a.TransformFrames(S);
    EXPECT_EQ(a.Frames[1][1].Pos, cVec3(2, 2, 5));
    EXPECT_NEAR(a.Frames[1][1].Scale.x, 2.0f, 1e-5f);
    ExpectSameRotation(a.Frames[1][1].Orient, cMat4::RotationZ(10).ToQuat());
    EXPECT_EQ(a.FrameBounds[1], cBounds(cVec3(2, 0, 5), cVec3(2, 2, 5)));
    // With two boxes for three frames the call is refused as a whole, including frame 1, which
    // still has its box.
    a.FrameBounds.RemoveLast();
    const cVec3 Kept = a.Frames[1][1].Pos;
    a.TransformFrames(S);
    EXPECT_EQ(a.Frames[1][1].Pos, Kept) << "a box count other than the frame count: nothing";
}

TEST(cAnim, TransformJointsMovesOnlyThePose) {
    cAnim a;
    Chain(a, 3, 2, 4);
    a.SetFrame(1);
    const cMat4 T = cMat4::Translation(0, 0, 3);
    // The stored frames are untouched, so the change lasts until the next SetFrame builds the pose
    // from them again.
    a.TransformJoints(T);
    ExpectMat(a.CurJoints[0].ToMat4(), cMat4::Mul(ChainJoint(1, 0), T));
    EXPECT_EQ(a.CurBounds, cBounds(cVec3(1, 0, 3), cVec3(1, 1, 3)));
    EXPECT_EQ(a.Frames[1][0].Pos, cVec3(1, 0, 0));
}

namespace {

// The hook lambdas capture nothing, so they record into this list and not into a member of the
// fixture. SetUp clears it for each test.
std::vector<std::string> Drawn;

class AnimDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        cRender::SetInstance(&m_Stub);
        Drawn.clear();
        // The hooks are shared by the whole program. They are saved before being replaced so that
        // TearDown can leave them as they were for later tests.
        m_Line = comms::cModelDraw::DrawLine;
        m_Font = comms::cModelDraw::GetFontID;
        m_String = comms::cModelDraw::DrawString;
        comms::cModelDraw::DrawLine = [](const cVec3 &a, const cVec3 &b, const cColor &c) {
            const std::string Colour = c.ToDword() == cColor::White.ToDword()   ? "white"
                                       : c.ToDword() == cColor::Green.ToDword() ? "green"
                                                                                : "other";
            Drawn.push_back("line " + Colour + " " + Pt(a) + " " + Pt(b));
        };
        comms::cModelDraw::GetFontID = [](const char *Name) {
            Drawn.push_back(std::string("font ") + Name);
            return 4;
        };
        comms::cModelDraw::DrawString = [](int Font, const char *Text, const cVec3 &p, int Align, const cColor &c) {
            Drawn.push_back("text " + std::to_string(Font) + " " + Text + " " + Pt(p) + " " + std::to_string(Align) +
                            (c.ToDword() == cColor::Blue.ToDword() ? " blue" : " other") +
                            (cRender::GetWorldMatrix() == cMat4::Identity ? " I" : " W"));
        };
    }
    void TearDown() override {
        comms::cModelDraw::DrawLine = m_Line;
        comms::cModelDraw::GetFontID = m_Font;
        comms::cModelDraw::DrawString = m_String;
        cRender::SetWorldMatrix(cMat4::Identity);
        // The stub is a member and dies with the fixture, so the renderer must not keep a pointer
        // to it.
        cRender::SetInstance(nullptr);
    }
    decltype(comms::cModelDraw::DrawLine) m_Line = nullptr;
    decltype(comms::cModelDraw::GetFontID) m_Font = nullptr;
    decltype(comms::cModelDraw::DrawString) m_String = nullptr;
    // Rounds to whole numbers so that small float errors do not change the recorded text. Static,
    // because the hook lambdas have no fixture to call it on.
    static std::string Pt(const cVec3 &p) {
        return std::to_string(int(std::lround(p.x))) + "," + std::to_string(int(std::lround(p.y))) + "," +
               std::to_string(int(std::lround(p.z)));
    }
    // Counts by prefix, so "font" finds a lookup of any font and a full line finds exact repeats.
    static int CountOf(const std::string &Prefix) {
        int n = 0;
        for (const std::string &s : Drawn) {
            n += s.compare(0, Prefix.size(), Prefix) == 0 ? 1 : 0;
        }
        return n;
    }
    RecordingStub m_Stub;
};

} // namespace

TEST_F(AnimDrawing, FrameDrawsBonesBoxAndEachNameOnce) {
    cAnim a;
    Chain(a, 3, 3, 4);
    cRender::SetWorldMatrix(cMat4::Translation(0, 0, 10));
    a.DrawFrame(7, true, true); // clamped to frame 2
    EXPECT_EQ(CountOf("line white"), 2) << "one bone per joint with a parent";
    // Bones are recorded in joint order, from parent to child, and joint 0 has none. Their points
    // are in animation space, without the 10 of the world matrix.
    EXPECT_EQ(Drawn[0], "line white 2,0,0 2,1,0");
    EXPECT_EQ(Drawn[1], "line white 2,1,0 2,2,0");
    EXPECT_EQ(CountOf("line green"), 12) << "the frame's box";
    EXPECT_EQ(CountOf("font Calibri 11"), 1);
    // The world matrix is already applied to the position, giving z = 10. Were it still set while
    // the text is drawn, the shift could be applied twice.
    EXPECT_EQ(CountOf("text 4 j0 2,0,10 5 blue I"), 1) << "names at the world position, world reset";
    EXPECT_EQ(CountOf("text 4 j1 2,1,10 5 blue I"), 1);
    EXPECT_EQ(CountOf("text 4 j2 2,2,10 5 blue I"), 1);
    EXPECT_EQ(cRender::GetWorldMatrix(), cMat4::Translation(0, 0, 10)) << "world matrix restored";
    Drawn.clear();
    a.DrawFrame(0, false, false);
    EXPECT_EQ(Drawn, (std::vector<std::string>{"line white 0,0,0 0,1,0", "line white 0,1,0 0,2,0"}));
}

TEST_F(AnimDrawing, CurrentPoseDrawsFromJointTranslations) {
    cAnim a;
    Chain(a, 3, 2, 4);
    // Chain leaves no current pose, and then not even the font is looked up.
    a.DrawJoints(true, true);
    EXPECT_TRUE(Drawn.empty()) << "no current pose";
    a.SetFrame(1);
    a.DrawJoints(true, true);
    EXPECT_EQ(Drawn[0], "line white 1,0,0 1,1,0");
    EXPECT_EQ(CountOf("line green"), 12);
    EXPECT_EQ(CountOf("text 4 j1 1,1,0 5 blue I"), 1);
    Drawn.clear();
    a.DrawJoints(true, false);
    EXPECT_EQ(CountOf("font"), 0) << "the font id is kept from the first lookup";
    EXPECT_EQ(CountOf("line green"), 0);
}

TEST_F(AnimDrawing, BrokenAnimationsDrawNothing) {
    cAnim a;
    Chain(a, 3, 2, 4);
    a.SetFrame(1);
    // Spoiled after the pose was set: the current joints are still there, so DrawJoints has to
    // check the parents itself before it uses them as indices.
    a.Hierarchies[1].Parent = 5;
    a.DrawFrame(1, true, true);
    a.DrawJoints(true, true);
    cAnim b;
    Chain(b, 3, 2, 4);
    b.Frames[1].RemoveLast();
    // Frame 0 is whole, yet it is not drawn, because a wrong joint count in any frame rules out
    // the animation.
    b.DrawFrame(0, true, true);
    cAnim Empty;
    Empty.DrawFrame(0, true, true);
    EXPECT_TRUE(Drawn.empty());
}
