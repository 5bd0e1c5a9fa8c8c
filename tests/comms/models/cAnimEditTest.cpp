/*
 * Checks blending of several animations and the edits that rewrite an animation's frames in place:
 * mixing with another one, smoothing, cropping and resampling. In the chain fixtures a joint's x
 * is its frame number, so a position tells which source frame survived or how two were mixed.
 * Shifted chains differ from plain ones by their offset, so a blend's z gives each input's share.
 * Refused input leaves an edited animation as it was, while Blend empties its output list and
 * returns the empty box.
 */
#include "comms/models/cAnim.h"

#include "comms/models/cModel.h"
#include "tests/comms/models/AnimFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using anim_test::Chain;
using anim_test::ExpectBox;
using anim_test::ExpectMat;
using anim_test::ExpectSameRotation;
using anim_test::SkinnedModel;
using comms::cAnim;
using comms::cBounds;
using comms::cList;
using comms::cMat4;
using comms::cModel;
using comms::cQuat;
using comms::cVec3;

namespace {

// A chain moved by Offset: every joint and box shifted.
void Shifted(cAnim &a, int Frames, int Joints, int Fps, const cVec3 &Offset) {
    Chain(a, Frames, Joints, Fps);
    a.Transform(cMat4::Translation(Offset));
}

// The inverse bind pose comes first: it takes a rest vertex into the joint's own space, and the
// frame joint then places it. For joint 1 that means from a rest position of (0, 1, 0) to (3, 1,
// 0) in frame 3, turned by 30 degrees.
cMat4 Skinning(const cModel &m, int j, const cAnim::FrameJoint &f) {
    return cMat4::Mul(m.GetBindPoseInv()[j], f.ToMat4());
}

} // namespace

TEST(cAnimBlend, WeightsTimesAndClamping) {
    cAnim A, B;
    Chain(A, 10, 2, 10);
    // Without the offset both chains would hold equal poses in frames 0 to 4, and a blend that
    // swapped its inputs could pass. At 10 frames a second A lasts 0.9 s and B 0.4 s, so each is
    // clamped at its own end.
    Shifted(B, 5, 2, 10, cVec3(0, 0, 8));
    cModel m;
    SkinnedModel(m, 2);
    struct Row {
        float Weight, TimeA, TimeB;
        int FrameA, FrameB; // the frames sampled
        float Share;        // of A in the result
        const char *Why;
    } Rows[] = {
        {1.0f, 0.3f, 0.1f, 3, 1, 1.0f, "weight 1: the first animation at its time"},
        {0.0f, 0.3f, 0.1f, 3, 1, 0.0f, "weight 0: the second at its time"},
        {1.7f, 0.2f, 0.2f, 2, 2, 1.0f, "1.7 counts as 1"},
        {-0.3f, 0.2f, 0.2f, 2, 2, 0.0f, "-0.3 counts as 0"},
        {1.0f, 50.0f, 0.0f, 9, 0, 1.0f, "past the end: the last frame"},
        {0.0f, 0.0f, -3.0f, 0, 0, 0.0f, "a negative time: frame 0"},
        {0.0f, 0.0f, 99.0f, 0, 4, 0.0f, "the second past its own end"},
    };
    for (const Row &r : Rows) {
        cList<cAnim::Joint> Joints;
        cList<const cAnim *> Anims;
        Anims.Add(&A);
        Anims.Add(&B);
        cList<float> Times, Weights;
        Times.Add(r.TimeA);
        Times.Add(r.TimeB);
        // There is one weight fewer than there are animations: a weight sets the share of one
        // animation against the blend of those after it.
        Weights.Add(r.Weight);
        const cBounds Box = cAnim::Blend(Anims, Times, Weights, &Joints, m);
        ASSERT_EQ(Joints.Count(), 2) << r.Why;
        // The shares in the table are 0 or 1, so the expected pose is a plain source frame and
        // needs no interpolation here.
        const cAnim &Src = r.Share > 0.5f ? A : B;
        const int f = r.Share > 0.5f ? r.FrameA : r.FrameB;
        for (int j = 0; j < 2; j++) {
            ExpectMat(Joints[j].ToMat4(), Skinning(m, j, Src.Frames[f][j]));
        }
        ExpectBox(Box, Src.FrameBounds[f]);
    }
}

TEST(cAnimBlend, HalfwayAndThreeAnimationsFromTheBack) {
    cAnim A, B, C;
    Chain(A, 2, 1, 10);
    Shifted(B, 2, 1, 10, cVec3(0, 0, 4));
    Shifted(C, 2, 1, 10, cVec3(0, 0, 8));
    cModel m;
    SkinnedModel(m, 1);
    cList<const cAnim *> Anims;
    Anims.Add(&A);
    Anims.Add(&B);
    Anims.Add(&C);
    cList<float> Times, Weights;
    Times.SetCount(3, 0.0f);
    Weights.Add(0.5f); // A against the blend of B and C
    Weights.Add(0.5f); // B against C
    cList<cAnim::Joint> Joints;
    const cBounds Box = cAnim::Blend(Anims, Times, Weights, &Joints, m);
    ASSERT_EQ(Joints.Count(), 1);
    // B and C halfway give z = 6; A against that halfway gives z = 3.
    const cVec3 p = Joints[0].TransformCoordinate(m.Joints[0].Pos);
    // The inverse bind pose takes the joint's rest position to the origin, so its skinning matrix
    // maps that position to the posed joint. The value also proves the order: folding from the
    // front would give z = 2 for A and B, then 5 with C.
    EXPECT_NEAR(p.z, 3.0f, 1e-5f);
    EXPECT_NEAR(Box.Min.z, 3.0f, 1e-5f);
}

TEST(cAnimBlend, FailedPreconditionsAnswerTheEmptyBox) {
    cAnim A, B, Three, NoFrames, Broken;
    Chain(A, 3, 2, 10);
    Chain(B, 3, 2, 10);
    Chain(Three, 3, 3, 10);
    // The hierarchy is copied so that the joint count fits the model and the missing frames are
    // the sole reason to refuse.
    NoFrames.Hierarchies = A.Hierarchies;
    Chain(Broken, 3, 2, 10);
    Broken.Frames[1].RemoveLast();
    cModel m;
    SkinnedModel(m, 2);
    struct Row {
        std::vector<const cAnim *> Anims;
        int Times, Weights;
        const char *Why;
    } Rows[] = {
        {{&A}, 1, 1, "one animation"},
        {{&A, &B}, 1, 1, "fewer times than animations"},
        {{&A, &B}, 2, 0, "fewer than N - 1 weights"},
        {{&A, &Three}, 2, 1, "a joint count other than the model's"},
        {{&A, &NoFrames}, 2, 1, "an animation without frames"},
        {{&A, &Broken}, 2, 1, "a frame with fewer joints"},
        {{&A, nullptr}, 2, 1, "a null animation"},
    };
    for (const Row &r : Rows) {
        cList<const cAnim *> Anims;
        for (const cAnim *a : r.Anims) {
            Anims.Add(a);
        }
        cList<float> Times, Weights;
        // At 10 frames a second 0.1 s is frame 1, the very frame that Broken has shortened.
        Times.SetCount(r.Times, 0.1f);
        Weights.SetCount(r.Weights, 0.5f);
        cList<cAnim::Joint> Joints;
        // Filled beforehand so that the check below proves the list is emptied on failure and not
        // merely left alone.
        Joints.SetCount(5, cAnim::Joint::FromMat4(cMat4::Identity));
        EXPECT_EQ(cAnim::Blend(Anims, Times, Weights, &Joints, m), cBounds::Empty) << r.Why;
        EXPECT_TRUE(Joints.IsEmpty()) << r.Why;
    }
}

TEST(cAnimEdit, LerpFramesOnlyWithEqualCounts) {
    cAnim a, b;
    Chain(a, 3, 2, 10);
    Shifted(b, 3, 2, 10, cVec3(0, 0, 4));
    const cList<cBounds> Boxes = a.FrameBounds;
    a.SetFrame(1);
    const float Time = a.CurTimeSec;
    // The factor is the share of the argument: a quarter of the way from z = 0 to z = 4 is z = 1.
    // The boxes still describe the frames before the mix, so a caller who needs matching ones has
    // to run UpdateBounds.
    a.LerpFrames(b, 0.25f);
    EXPECT_EQ(a.Frames[2][1].Pos, cVec3(2, 1, 1));
    EXPECT_EQ(a.FrameBounds[2], Boxes[2]) << "boxes stay";
    EXPECT_EQ(a.CurTimeSec, Time) << "the current state stays";
    struct Row {
        int Frames, Joints;
        const char *Why;
    } Rows[] = {{4, 2, "another frame count"}, {3, 3, "another joint count"}};
    for (const Row &r : Rows) {
        cAnim c, o;
        Chain(c, 3, 2, 10);
        Shifted(o, r.Frames, r.Joints, 10, cVec3(0, 0, 4));
        c.LerpFrames(o, 0.5f);
        // Had the frames been mixed, z would be 2 here.
        EXPECT_EQ(c.Frames[1][0].Pos, cVec3(1, 0, 0)) << r.Why;
    }
    cAnim c, o;
    Chain(c, 3, 2, 10);
    Shifted(o, 3, 2, 10, cVec3(0, 0, 4));
    // The damage is in the last frame but the check reads frame 1, so the counts must be verified
    // before the first frame is written.
    o.Frames[2].RemoveLast();
    c.LerpFrames(o, 0.5f);
    EXPECT_EQ(c.Frames[1][0].Pos, cVec3(1, 0, 0)) << "a frame of the other with fewer joints";
}

TEST(cAnimEdit, SmoothReplacesInnerFramesInOrder) {
    cAnim a;
    Chain(a, 3, 2, 10);
    // The old value of an inner frame has no part in the result: (9, 9, 9) vanishes and the
    // halfway point of (0, 0, 0) and (2, 0, 0) takes its place.
    a.Frames[1][0].Pos = cVec3(9, 9, 9);
    a.Smooth();
    EXPECT_EQ(a.Frames[1][0].Pos, cVec3(1, 0, 0)) << "the halfway pose of the outer two";
    ExpectSameRotation(a.Frames[1][0].Orient, cMat4::RotationZ(10).ToQuat());
    EXPECT_EQ(a.Frames[0][0].Pos, cVec3(0, 0, 0));
    EXPECT_EQ(a.Frames[2][0].Pos, cVec3(2, 0, 0));

    cAnim b;
    Chain(b, 4, 1, 10);
    b.Frames[1][0].Pos = cVec3(0, 8, 0);
    b.Smooth();
    // Frame 1 = half of 0 and 2 = (1, 0, 0); frame 2 = half of the new 1 and 3 = (2, 0, 0).
    EXPECT_EQ(b.Frames[1][0].Pos, cVec3(1, 0, 0));
    // If the old frame 1 at (0, 8, 0) were still used, this would be (1.5, 4, 0). Working in place
    // is thus part of the expected result.
    EXPECT_EQ(b.Frames[2][0].Pos, cVec3(2, 0, 0));

    cAnim Two, Broken;
    Chain(Two, 2, 1, 10);
    Two.Frames[1][0].Pos = cVec3(5, 5, 5);
    Two.Smooth();
    EXPECT_EQ(Two.Frames[1][0].Pos, cVec3(5, 5, 5)) << "two frames: nothing";
    Chain(Broken, 3, 2, 10);
    Broken.Frames[1][0].Pos = cVec3(9, 9, 9);
    Broken.Frames[2].RemoveLast();
    Broken.Smooth();
    EXPECT_EQ(Broken.Frames[1][0].Pos, cVec3(9, 9, 9)) << "a frame with fewer joints: nothing";
}

TEST(cAnimEdit, CropCases) {
    // The end is exclusive. At 10 frames a second, 0.2 s to 0.6 s keeps frames 2 to 5, and the
    // whole 0.9 s stops before frame 9. First and Count describe what is left, in source frame
    // numbers.
    struct Row {
        float Start, End;
        int First, Count;
        const char *Why;
    } Rows[] = {
        {0.2f, 0.6f, 2, 4, "frames 2 to 5"},
        {0.2f, 0.3f, 0, 10, "fewer than two would remain: nothing"},
        {0.0f, 0.9f, 0, 9, "the whole duration drops the last frame"},
        {-5.0f, 100.0f, 0, 9, "times outside are limited"},
        {0.6f, 0.2f, 0, 10, "reversed: nothing"},
        {NAN, 0.5f, 0, 5, "not a number counts as 0"},
    };
    for (const Row &r : Rows) {
        cAnim a;
        Chain(a, 10, 2, 10);
        // Sets the current time to 0.4 s. Cropping to four frames leaves a duration of 0.3 s, so
        // the kept time can lie past the new end until a frame is set again.
        a.SetFrame(4);
        a.Crop(r.Start, r.End);
        ASSERT_EQ(a.Frames.Count(), r.Count) << r.Why;
        EXPECT_EQ(a.FrameBounds.Count(), r.Count) << r.Why;
        EXPECT_EQ(a.Frames[0][0].Pos, cVec3(float(r.First), 0, 0)) << r.Why;
        EXPECT_EQ(a.Frames.GetLast()[0].Pos, cVec3(float(r.First + r.Count - 1), 0, 0)) << r.Why;
        EXPECT_EQ(a.FrameBounds[0].Min.x, float(r.First)) << r.Why;
        EXPECT_EQ(a.Fps, 10) << r.Why;
        EXPECT_EQ(a.CurTimeSec, 0.4f) << r.Why << ": the current state stays";
    }
    cAnim One;
    Chain(One, 1, 1, 10);
    One.Crop(0, 1);
    EXPECT_EQ(One.Frames.Count(), 1);
}

TEST(cAnimEdit, ReSampleCases) {
    cAnim a;
    Chain(a, 31, 2, 30);
    a.SetFrame(3);
    a.ReSample(60);
    // The count scales with the rate, 31 x 60 / 30 = 62. The samples run from the first old frame
    // to the last, so the duration grows from 1 s to 61 / 60 s.
    ASSERT_EQ(a.Frames.Count(), 62);
    EXPECT_EQ(a.FrameBounds.Count(), 62);
    EXPECT_EQ(a.Fps, 60);
    EXPECT_EQ(a.Hierarchies.Count(), 2);
    EXPECT_EQ(a.CurTimeSec, 0.1f) << "the current state stays";
    // Sample i lies at i / 61 of the old second, i.e. at old frame 30 i / 61.
    for (const int i : {0, 1, 30, 61}) {
        const float f = 30.0f * float(i) / 61.0f;
        EXPECT_NEAR(a.Frames[i][1].Pos.x, f, 1e-3f) << i;
        EXPECT_NEAR(a.Frames[i][1].Pos.y, 1.0f, 1e-5f) << i;
        EXPECT_NEAR(a.FrameBounds[i].Min.x, f, 1e-3f) << i;
        // The last frame is turned by 300 degrees, whose half angle of 150 degrees has a negative
        // cosine. The stored quaternion must be the equal rotation of the other sign.
        EXPECT_GE(a.Frames[i][1].Orient.w, 0.0f);
    }
    EXPECT_NEAR(a.GetDurationSec(), 61.0f / 60.0f, 1e-6f);

    struct Row {
        int Frames, Fps, NewFps;
        const char *Why;
    } Rows[] = {
        {31, 30, 30, "the same rate"},
        {31, 30, 0, "a rate of 0"},
        {31, 30, -5, "a negative rate"},
        {1, 30, 60, "one frame"},
        {31, 0, 60, "an animation without a frame rate"},
    };
    for (const Row &r : Rows) {
        cAnim b;
        Chain(b, r.Frames, 2, r.Fps);
        b.ReSample(r.NewFps);
        EXPECT_EQ(b.Frames.Count(), r.Frames) << r.Why;
        EXPECT_EQ(b.Fps, r.Fps) << r.Why;
    }
    cAnim Broken;
    Chain(Broken, 5, 2, 10);
    Broken.Frames[2].RemoveLast();
    Broken.ReSample(20);
    EXPECT_EQ(Broken.Frames.Count(), 5) << "a frame with fewer joints: nothing";
    cAnim Few;
    Chain(Few, 2, 1, 60);
    // By the ratio, 2 x 1 / 60 is less than one sample. The minimum of two keeps the first and
    // last frames.
    Few.ReSample(1);
    EXPECT_EQ(Few.Frames.Count(), 2) << "at least two samples";
    EXPECT_EQ(Few.Frames[1][0].Pos, cVec3(1, 0, 0));
}
