/*
 * Checks the binary form of skeletal animations, from exact bytes to random round trips. Encode
 * writes a tag and version, the frame rate, the joints with names and parents, and then the frames
 * and their boxes as 16-bit fixed-point numbers. Decode reverses this from the current file
 * position and leaves the animation empty when it fails. Encode refuses an animation that the
 * format cannot hold before it writes anything. Since values are cut to whole steps, round trips
 * are compared within one step rather than exactly.
 */
#include "comms/models/cCodecAnim.h"

#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/models/cAnim.h"
#include "comms/models/cEngineCodecs.h"
#include "comms/platform/cLog.h"
#include "tests/comms/models/AnimFixtures.h"
#include "tests/comms/models/CodecBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using anim_test::Chain;
using comms::cAnim;
using comms::cBounds;
using comms::cCodecAnim;
using comms::cFile;
using comms::cMat4;
using comms::cQuat;
using comms::cVec3;

namespace {

using codec_test::Bytes;
using codec_test::Get16;
using codec_test::Put16;

Bytes Encode(const cAnim &Object, bool *Ok = nullptr) { return codec_test::EncodeBytes<cCodecAnim>(Object, Ok); }
bool Decode(const Bytes &b, cAnim *Object) { return codec_test::DecodeBytes<cCodecAnim>(b, Object); }

// The size of one stored step when 16 bits span -256 to 256, about 0.0078. Encoding cuts off the
// fraction, so a value in range is off by less than this.
constexpr float Step256 = 256.0f / 32767.0f;


bool IsEmpty(const cAnim &a) {
    return a.Hierarchies.IsEmpty() && a.Frames.IsEmpty() && a.FrameBounds.IsEmpty() && a.Fps == 0;
}

// One joint "r" (root), one frame at Pos with Orient, scale 1, the box of the joint.
void OneJoint(cAnim &a, const cVec3 &Pos, const cQuat &Orient) {
    a.Free();
    a.Fps = 24;
    cAnim::Hierarchy h;
    h.Name = "r";
    a.Hierarchies.Add(h);
    comms::cList<cAnim::FrameJoint> f;
    cAnim::FrameJoint j;
    j.Pos = Pos;
    j.Orient = Orient;
    f.Add(j);
    a.Frames.Add(f);
    // Fills FrameBounds, since Encode refuses an animation without one box for each frame.
    a.UpdateBounds();
}

} // namespace

TEST(cCodecAnim, EmptyAnimationIsElevenBytes) {
    cAnim a;
    a.Fps = 30;
    // Three bytes of tag and version, two for the frame rate, two for the joint count and four for
    // the frame count. Numbers are stored low byte first.
    EXPECT_EQ(Encode(a), (Bytes{'c', 'a', 0, 30, 0, 0, 0, 0, 0, 0, 0}));
    cAnim b;
    ASSERT_TRUE(Decode(Bytes{'c', 'a', 0, 30, 0, 0, 0, 0, 0, 0, 0}, &b));
    EXPECT_EQ(b.Fps, 30);
    EXPECT_TRUE(b.Hierarchies.IsEmpty() && b.Frames.IsEmpty() && b.FrameBounds.IsEmpty());
}

TEST(cCodecAnim, GoldenFixedPoint) {
    cAnim a;
    OneJoint(a, cVec3(1, -1, 0), cQuat::Identity);
    const Bytes b = Encode(a);
    // Header 7, joint "r" 5, frame count 4, then the frame joint and the box.
    ASSERT_EQ(b.size(), size_t(7 + 5 + 4 + 18 + 12));
    // A frame joint takes 18 bytes: three 16-bit numbers each for position, orientation and scale,
    // in that order. The scale therefore starts at offset 12 and the box follows at 34.
    const size_t At = 16;
    // 1 x 32767 / 256 = 127.996 is cut to 127. The cut goes towards zero, so -1 becomes -127 and
    // not -128, and both read back as about 0.992 in size.
    EXPECT_EQ(Get16(b, At), 127) << "1.0 stored as 127";
    EXPECT_EQ(Get16(b, At + 2), -127) << "-1.0 stored as -127";
    EXPECT_EQ(Get16(b, At + 12), 127) << "scale 1";
    cAnim r;
    ASSERT_TRUE(Decode(b, &r));
    EXPECT_FLOAT_EQ(r.Frames[0][0].Pos.x, 127.0f * 256.0f / 32767.0f);
    EXPECT_FLOAT_EQ(r.Frames[0][0].Pos.y, -127.0f * 256.0f / 32767.0f);
    EXPECT_EQ(r.Hierarchies[0].Name, "r");
    EXPECT_EQ(r.Hierarchies[0].Parent, -1);
    EXPECT_EQ(r.Fps, 24);
    EXPECT_TRUE(r.CurJoints.IsEmpty());
    EXPECT_EQ(r.CurBounds, cBounds::Empty);
}

TEST(cCodecAnim, NegativeWIsStoredNegated) {
    const cQuat q = cQuat::Normalize(cQuat(0.3f, -0.2f, 0.1f, -0.9f));
    cAnim a;
    OneJoint(a, cVec3(0, 0, 0), q);
    const Bytes b = Encode(a);
    // Three orientation numbers are stored and w is left out. Decode rebuilds it as a positive
    // value from the unit length, so a quaternion with negative w has to be negated first;
    // otherwise it would come back as a different rotation.
    EXPECT_EQ(Get16(b, 16 + 6), int(-q.x * 32767.0f));
    cAnim r;
    ASSERT_TRUE(Decode(b, &r));
    const cQuat g = r.Frames[0][0].Orient;
    EXPECT_GT(g.w, 0.0f);
    EXPECT_NEAR(cQuat::Dot(g, q), -1.0f, 1e-3f) << "the same rotation";
}

TEST(cCodecAnim, ValuesBeyondTheRangeAreClamped) {
    cAnim a;
    OneJoint(a, cVec3(300, -1000, NAN), cQuat::Identity);
    // Set by hand after OneJoint so that the box has known ends beyond the range.
    a.FrameBounds[0] = cBounds(cVec3(-300, 0, 0), cVec3(300, 0, 0));
    const Bytes b = Encode(a);
    // 300 would need about 38399 steps, more than 16 signed bits hold, and without the clamp it
    // could wrap to a negative number. The lower limit is -32767, so the range is symmetric.
    EXPECT_EQ(Get16(b, 16), 32767);
    EXPECT_EQ(Get16(b, 18), -32767);
    EXPECT_EQ(Get16(b, 20), 0) << "NaN stored as 0";
    EXPECT_EQ(Get16(b, 34), -32767);
    EXPECT_EQ(Get16(b, 40), 32767);
}

TEST(cCodecAnim, BadFilesAreRefusedAndLeaveTheAnimationEmpty) {
    cAnim Two;
    Chain(Two, 2, 2, 10);
    const Bytes Good = Encode(Two);
    // Header 7; joint 0 "j0" at 7 (length, name, parent at 11); joint 1 at 13, parent at 17.
    struct Row {
        void (*Spoil)(Bytes &b);
        const char *Why;
    } Rows[] = {
        {[](Bytes &b) { b[2] = 1; }, "version 1"},
        {[](Bytes &b) { b[0] = 'C'; }, "wrong tag"},
        {[](Bytes &b) { Put16(b, 3, -1); }, "negative frame rate"},
        {[](Bytes &b) { Put16(b, 5, -2); }, "negative joint count"},
        {[](Bytes &b) { Put16(b, 17, 2); }, "a parent equal to the joint count"},
        {[](Bytes &b) { Put16(b, 17, -2); }, "a parent below -1"},
        {[](Bytes &b) { Put16(b, 7, -1); }, "a negative name length"},
        {[](Bytes &b) { b[10] = 0; }, "a zero byte inside a name"},
        {[](Bytes &b) { b[22] = 0x7F; }, "a huge frame count"},
    };
    // The last row changes the top byte of the frame count and makes it 0x7F000002. Decode must
    // refuse such a count, which the remaining bytes cannot fill.
    for (const Row &r : Rows) {
        Bytes b = Good;
        r.Spoil(b);
        cAnim a;
        // The target starts with contents of its own, so the empty check shows that a failed
        // decode clears them.
        Chain(a, 3, 1, 5);
        EXPECT_FALSE(Decode(b, &a)) << r.Why;
        EXPECT_TRUE(IsEmpty(a)) << r.Why;
    }
}

TEST(cCodecAnim, EveryTruncationFails) {
    cAnim Two;
    Chain(Two, 3, 2, 10);
    const Bytes Base = Encode(Two);
    for (size_t n = 0; n < Base.size(); n++) {
        cAnim a;
        Chain(a, 2, 1, 5);
        EXPECT_FALSE(Decode(Bytes(Base.begin(), Base.begin() + long(n)), &a)) << n;
        EXPECT_TRUE(IsEmpty(a)) << n;
    }
    Bytes Longer = Base;
    // Just shorter input is an error; a surplus byte is accepted, which lets other data follow.
    Longer.push_back(9);
    cAnim a;
    EXPECT_TRUE(Decode(Longer, &a)) << "bytes after the last box are ignored";
}

TEST(cCodecAnim, DecodeAdvancesPastTheAnimation) {
    cAnim a;
    Chain(a, 2, 2, 10);
    cFile f;
    // The leading bytes make Decode start at position 2. Two animations in a row then show that
    // each call begins at the current position and stops exactly at the end of its own data.
    f.WriteString("xy");
    cCodecAnim Codec;
    ASSERT_TRUE(Codec.Encode(a, &f));
    ASSERT_TRUE(Codec.Encode(a, &f));
    f.SetPosition(2);
    cAnim r;
    ASSERT_TRUE(Codec.Decode(f, &r));
    ASSERT_TRUE(Codec.Decode(f, &r));
    EXPECT_EQ(f.GetPosition(), f.GetSize());
}

TEST(cCodecAnim, AnimationsTheFileCannotHoldAreRefused) {
    struct Row {
        void (*Spoil)(cAnim &a);
        const char *Why;
    } Rows[] = {
        {[](cAnim &a) { a.Fps = 40000; }, "a frame rate beyond 16 bits"},
        {[](cAnim &a) { a.Fps = -1; }, "a negative frame rate"},
        {[](cAnim &a) { a.Hierarchies.SetCount(40000, a.Hierarchies[0]); }, "more than 32767 joints"},
        {[](cAnim &a) {
             std::string Long(40000, 'n');
             a.Hierarchies[0].Name = Long.c_str();
         },
         "a name longer than 32767 bytes"},
        {[](cAnim &a) { a.Hierarchies[1].Parent = 2; }, "a parent outside the joints"},
        {[](cAnim &a) { a.Frames[1].RemoveLast(); }, "a frame with fewer joints"},
        {[](cAnim &a) { a.Frames[1].Add(cAnim::FrameJoint()); }, "a frame with more joints"},
        {[](cAnim &a) { a.FrameBounds.RemoveLast(); }, "fewer boxes than frames"},
        {[](cAnim &a) { a.FrameBounds.Add(cBounds::Zero); }, "more boxes than frames"},
    };
    for (const Row &r : Rows) {
        cAnim a;
        Chain(a, 2, 2, 10);
        r.Spoil(a);
        cFile f;
        f.WriteString("keep");
        const std::string Before = comms::cLog::GetLog();
        cCodecAnim Codec;
        EXPECT_FALSE(Codec.Encode(a, &f)) << r.Why;
        // The four bytes of "keep" are still the whole file, so the checks run before the first
        // write and a refused animation leaves no partial record.
        EXPECT_EQ(f.GetSize(), 4) << r.Why << ": nothing written";
        EXPECT_NE(comms::cLog::GetLog().substr(Before.size()).find("An animation file cannot hold this animation"),
                  std::string::npos)
            << r.Why;
    }
}

TEST(cCodecAnim, RandomAnimationsRoundTripWithinOneStep) {
    std::mt19937 Rng(51);
    // Positions and scales stay inside -256 to 256, because a clamped value would miss the
    // one-step tolerance.
    std::uniform_real_distribution<float> Pos(-200.0f, 200.0f), Unit(-1.0f, 1.0f), Scale(0.1f, 4.0f);
    for (int Round = 0; Round < 20; Round++) {
        cAnim a;
        a.Fps = int(Rng() % 120);
        const int J = int(Rng() % 6), F = int(Rng() % 5);
        for (int j = 0; j < J; j++) {
            cAnim::Hierarchy h;
            h.Name = ("joint" + std::to_string(Rng() % 1000)).c_str();
            // The remainder is 0 to j, so the parent is -1 to j - 1: joint 0 is a root and later
            // joints refer to earlier ones.
            h.Parent = int(Rng() % unsigned(j + 1)) - 1;
            a.Hierarchies.Add(h);
        }
        for (int k = 0; k < F; k++) {
            comms::cList<cAnim::FrameJoint> f;
            for (int j = 0; j < J; j++) {
                cAnim::FrameJoint fj;
                fj.Pos = cVec3(Pos(Rng), Pos(Rng), Pos(Rng));
                fj.Orient = cQuat::Normalize(cQuat(Unit(Rng), Unit(Rng), Unit(Rng), Unit(Rng)));
                fj.Scale = cVec3(Scale(Rng), Scale(Rng), Scale(Rng));
                f.Add(fj);
            }
            a.Frames.Add(f);
        }
        a.UpdateBounds();
        cAnim r;
        ASSERT_TRUE(Decode(Encode(a), &r)) << Round;
        ASSERT_EQ(r.Fps, a.Fps);
        ASSERT_EQ(r.Hierarchies.Count(), J);
        ASSERT_EQ(r.Frames.Count(), F);
        ASSERT_EQ(r.FrameBounds.Count(), F);
        for (int j = 0; j < J; j++) {
            EXPECT_EQ(r.Hierarchies[j].Name, a.Hierarchies[j].Name);
            EXPECT_EQ(r.Hierarchies[j].Parent, a.Hierarchies[j].Parent);
        }
        for (int k = 0; k < F; k++) {
            for (int j = 0; j < J; j++) {
                // The loop below indexes from the x member, so it relies on x, y and z lying next
                // to each other as floats.
                const cAnim::FrameJoint &x = a.Frames[k][j], &y = r.Frames[k][j];
                for (int c = 0; c < 3; c++) {
                    EXPECT_NEAR((&y.Pos.x)[c], (&x.Pos.x)[c], Step256);
                    EXPECT_NEAR((&y.Scale.x)[c], (&x.Scale.x)[c], Step256);
                }
                // The decoded quaternion may be the negated one, so the sign is ignored.
                EXPECT_NEAR(std::fabs(cQuat::Dot(x.Orient, y.Orient)), 1.0f, 1e-3f);
            }
            // This is the case J = 0. The ends of the empty box are clamped, so they differ from
            // the original by far more than a step and just their inverted order can be checked.
            if (a.FrameBounds[k] == cBounds::Empty) {
                // A frame without joints: the clamped empty box reads back inverted, still empty.
                EXPECT_GT(r.FrameBounds[k].Min.x, r.FrameBounds[k].Max.x);
                continue;
            }
            EXPECT_NEAR(r.FrameBounds[k].Min.x, a.FrameBounds[k].Min.x, Step256);
            EXPECT_NEAR(r.FrameBounds[k].Max.z, a.FrameBounds[k].Max.z, Step256);
        }
        // What was read once writes the same bytes again.
        EXPECT_EQ(Encode(r), Encode(r));
        cAnim r2;
        ASSERT_TRUE(Decode(Encode(r), &r2));
        // Cutting fractions could lose one more step on each trip if a decoded value fell just
        // below its own step. Equal bytes show that the values settle after the first trip.
        EXPECT_EQ(Encode(r2), Encode(r));
    }
}

TEST(cCodecAnim, RegisteredAsTheFirstAnimationCodec) {
    // The codec list is global and has to be filled before it is read. Index 0 below pins the
    // order of registration, not just the codec's presence.
    comms::RegisterEngineCodecs();
    const auto &Codecs = comms::cIO::GetAnimCodecs();
    ASSERT_FALSE(Codecs.IsEmpty());
    EXPECT_EQ(Codecs[0].Name, "cAnim");
    EXPECT_NE(dynamic_cast<cCodecAnim *>(Codecs[0].Codec), nullptr);
}
