/*
 * Checks how the camera codec turns a cCamera track into bytes and reads it back. A typical test
 * builds a track with OneShot and AFrame, passes it through Encode, and either inspects fixed
 * offsets in the bytes or hands them to Decode and compares the result. Refusals are tested in
 * both directions: damaged bytes must leave the target in the state IsEmpty describes, and a track
 * the format cannot hold must leave the output file as it was. The offsets rest on an 11-byte
 * header and a one-letter shot name, so changing either moves the numbers used here.
 */
#include "comms/models/cCodecCamera.h"

#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/models/cCamera.h"
#include "comms/models/cEngineCodecs.h"
#include "comms/platform/cLog.h"
#include "tests/comms/models/CodecBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using comms::cCamera;
using comms::cCodecCamera;
using comms::cFile;
using comms::cQuat;
using comms::cVec3;

namespace {

using codec_test::Bytes;
using codec_test::Get16;
using codec_test::Put32;

Bytes Encode(const cCamera &Object, bool *Ok = nullptr) { return codec_test::EncodeBytes<cCodecCamera>(Object, Ok); }
bool Decode(const Bytes &b, cCamera *Object) { return codec_test::DecodeBytes<cCodecCamera>(b, Object); }

// The state a refused Decode must leave behind. CurCamera is -1 because that is also the rewound
// position, with no shot chosen yet.
bool IsEmpty(const cCamera &t) { return t.Cameras.IsEmpty() && t.Fps == 0 && t.CurCamera == -1; }

// One shot "s" from StartFrame with the given frames.
void OneShot(cCamera &t, int StartFrame, const std::vector<cCamera::Frame> &Frames) {
    // Starts from a cleared track, so Cameras ends up with exactly one shot whatever t held
    // before.
    t.Free();
    t.Fps = 25;
    cCamera::Camera c;
    c.Name = "s";
    c.Znear = 0.25f;
    c.Zfar = 500.0f;
    c.StartFrame = StartFrame;
    for (const cCamera::Frame &f : Frames) {
        c.Frames.Add(f);
    }
    t.Cameras.Add(c);
}

cCamera::Frame AFrame(const cVec3 &Pos, const cQuat &Orient, float Fov) {
    cCamera::Frame f;
    f.Pos = Pos;
    f.Orient = Orient;
    f.Fov = Fov;
    return f;
}

} // namespace

TEST(cCodecCamera, NoShots) {
    cCamera t;
    t.Fps = 30;
    const Bytes b = Encode(t);
    // Tag, version, then frame rate and shot count as 4-byte numbers with the low byte first, so
    // 30 is stored as 30, 0, 0, 0.
    EXPECT_EQ(b, (Bytes{'c', 'c', 0, 30, 0, 0, 0, 0, 0, 0, 0}));
    cCamera r;
    // A stale position, so that the check for -1 below proves Decode resets it.
    r.CurCamera = 3;
    ASSERT_TRUE(Decode(b, &r));
    EXPECT_EQ(r.Fps, 30);
    EXPECT_TRUE(r.Cameras.IsEmpty());
    EXPECT_EQ(r.CurCamera, -1) << "rewound";
}

TEST(cCodecCamera, GoldenShotAndFov) {
    cCamera t;
    OneShot(t, 7, {AFrame(cVec3(1, 2, 3), cQuat::Identity, 45.0f)});
    const Bytes b = Encode(t);
    // Header 11; shot: name 3, near 4, far 4, start 4, count 4; frame 26.
    ASSERT_EQ(b.size(), size_t(11 + 19 + 26));
    const size_t Frame = 11 + 19;
    float x;
    std::memcpy(&x, &b[Frame], 4);
    EXPECT_EQ(x, 1.0f);
    // 45 * 32767 / 256 is 5759.8 and the fraction is dropped. The angle follows 12 bytes of
    // position and 12 of orientation.
    EXPECT_EQ(Get16(b, Frame + 24), 5759) << "a view angle of 45";
    cCamera r;
    ASSERT_TRUE(Decode(b, &r));
    ASSERT_EQ(r.Cameras.Count(), 1);
    const cCamera::Camera &c = r.Cameras[0];
    EXPECT_EQ(c.Name, "s");
    EXPECT_EQ(c.Znear, 0.25f);
    EXPECT_EQ(c.Zfar, 500.0f);
    EXPECT_EQ(c.StartFrame, 7);
    // Reading gives about 44.994 instead of 45, a loss smaller than one step of 256 / 32767.
    EXPECT_FLOAT_EQ(c.Frames[0].Fov, 5759.0f * 256.0f / 32767.0f);
    EXPECT_EQ(c.Frames[0].Pos, cVec3(1, 2, 3));
    // The 12 orientation bytes have room for three floats, so w has to be worked out from the
    // others on reading.
    EXPECT_EQ(c.Frames[0].Orient.w, 1.0f);
}

TEST(cCodecCamera, NegativeWRoundTripsToTheSameRotation) {
    const cQuat q = cQuat::Normalize(cQuat(0.1f, 0.7f, -0.2f, -0.5f));
    cCamera t;
    OneShot(t, 0, {AFrame(cVec3::Zero, q, 60.0f), AFrame(cVec3::Zero, q, 300.0f)});
    const Bytes b = Encode(t);
    // Offset 80: the header, the shot, the whole first frame, then 24 bytes into the second one.
    EXPECT_EQ(Get16(b, 11 + 19 + 26 + 24), 32767) << "an angle beyond 256 is clamped, not wrapped";
    cCamera r;
    ASSERT_TRUE(Decode(b, &r));
    const cQuat g = r.Cameras[0].Frames[0].Orient;
    // q and -q are the same rotation. The input has a negative w and the result a positive one, so
    // the dot product of the two unit quaternions is -1, not 1.
    EXPECT_GT(g.w, 0.0f);
    EXPECT_NEAR(cQuat::Dot(g, q), -1.0f, 1e-5f);
}

TEST(cCodecCamera, BadFilesAreRefusedAndLeaveTheTrackEmpty) {
    cCamera t;
    OneShot(t, 2, {AFrame(cVec3(1, 2, 3), cQuat::Identity, 45.0f)});
    const Bytes Good = Encode(t);
    // Header: fps at 3, count at 7; shot: length at 11, name at 13, start at 22, count at 26.
    struct Row {
        void (*Spoil)(Bytes &b);
        const char *Why;
    } Rows[] = {
        {[](Bytes &b) { b[2] = 1; }, "version 1"},
        {[](Bytes &b) { b[1] = 'a'; }, "wrong tag"},
        {[](Bytes &b) { Put32(b, 3, -5); }, "negative frame rate"},
        {[](Bytes &b) { Put32(b, 7, -1); }, "negative shot count"},
        {[](Bytes &b) { Put32(b, 7, 0x7FFFFFFF); }, "a huge shot count"},
        {[](Bytes &b) { b[11] = 0xFF; b[12] = 0xFF; }, "a negative name length"},
        {[](Bytes &b) { b[13] = 0; }, "a zero byte inside a name"},
        {[](Bytes &b) { Put32(b, 22, -1); }, "a negative start frame"},
        {[](Bytes &b) { Put32(b, 26, -1); }, "a negative frame count"},
        {[](Bytes &b) { Put32(b, 26, 0x7FFFFFFF); }, "a huge frame count"},
    };
    for (const Row &r : Rows) {
        // A fresh copy for each row, so that one row's damage does not hide the next one's.
        Bytes b = Good;
        r.Spoil(b);
        cCamera c;
        // The target starts with a shot, a frame rate and a current camera, so IsEmpty can only
        // hold if the refused Decode cleared them.
        OneShot(c, 1, {AFrame(cVec3::Zero, cQuat::Identity, 1.0f)});
        c.CurCamera = 0;
        EXPECT_FALSE(Decode(b, &c)) << r.Why;
        EXPECT_TRUE(IsEmpty(c)) << r.Why;
    }
    // Cuts the good file at each length from 0 to one byte short. The file holds one frame and
    // nothing after it, so even the last cut loses part of the angle.
    for (size_t n = 0; n < Good.size(); n++) {
        cCamera c;
        OneShot(c, 1, {});
        EXPECT_FALSE(Decode(Bytes(Good.begin(), Good.begin() + long(n)), &c)) << n;
        EXPECT_TRUE(IsEmpty(c)) << n;
    }
}

TEST(cCodecCamera, TracksTheFileCannotHoldAreRefused) {
    struct Row {
        void (*Spoil)(cCamera &t);
        const char *Why;
    } Rows[] = {
        {[](cCamera &t) { t.Cameras[0].StartFrame = -1; }, "a negative start frame"},
        {[](cCamera &t) { t.Fps = -1; }, "a negative frame rate"},
        {[](cCamera &t) {
             std::string Long(40000, 'n');
             t.Cameras[0].Name = Long.c_str();
         },
         "a name longer than 32767 bytes"},
    };
    for (const Row &r : Rows) {
        cCamera t;
        OneShot(t, 0, {AFrame(cVec3::Zero, cQuat::Identity, 45.0f)});
        r.Spoil(t);
        cFile f;
        f.WriteString("keep");
        // The log keeps growing, so its old length marks where the text of this row begins.
        const std::string Before = comms::cLog::GetLog();
        cCodecCamera Codec;
        EXPECT_FALSE(Codec.Encode(t, &f)) << r.Why;
        // The 4 bytes are "keep", written beforehand. A codec that wrote its header before
        // checking the track would leave more.
        EXPECT_EQ(f.GetSize(), 4) << r.Why << ": nothing written";
        EXPECT_NE(comms::cLog::GetLog().substr(Before.size()).find("A camera file cannot hold this track"),
                  std::string::npos)
            << r.Why;
    }
}

TEST(cCodecCamera, RandomTracksRoundTripWithinOneStep) {
    // A fixed seed keeps the tracks the same from run to run.
    std::mt19937 Rng(104);
    std::uniform_real_distribution<float> Pos(-1000.0f, 1000.0f), Unit(-1.0f, 1.0f), Fov(1.0f, 170.0f);
    for (int Round = 0; Round < 20; Round++) {
        cCamera t;
        t.Fps = int(Rng() % 100);
        const int N = int(Rng() % 4);
        for (int i = 0; i < N; i++) {
            cCamera::Camera c;
            c.Name = ("shot" + std::to_string(i)).c_str();
            c.Znear = Unit(Rng) + 1.0f;
            c.Zfar = Pos(Rng);
            c.StartFrame = int(Rng() % 500);
            const int K = int(Rng() % 4); // 0 included: a shot may be empty
            for (int k = 0; k < K; k++) {
                // C++ leaves the order of these argument calls open, so compilers may build
                // different tracks. That does no harm, as each track is compared with its own
                // copy.
                c.Frames.Add(AFrame(cVec3(Pos(Rng), Pos(Rng), Pos(Rng)),
                                    cQuat::Normalize(cQuat(Unit(Rng), Unit(Rng), Unit(Rng), Unit(Rng))), Fov(Rng)));
            }
            t.Cameras.Add(c);
        }
        cCamera r;
        ASSERT_TRUE(Decode(Encode(t), &r));
        ASSERT_EQ(r.Fps, t.Fps);
        ASSERT_EQ(r.Cameras.Count(), N);
        for (int i = 0; i < N; i++) {
            const cCamera::Camera &a = t.Cameras[i], &b = r.Cameras[i];
            EXPECT_EQ(b.Name, a.Name);
            EXPECT_EQ(b.Znear, a.Znear);
            EXPECT_EQ(b.Zfar, a.Zfar);
            EXPECT_EQ(b.StartFrame, a.StartFrame);
            ASSERT_EQ(b.Frames.Count(), a.Frames.Count());
            for (int k = 0; k < a.Frames.Count(); k++) {
                EXPECT_EQ(b.Frames[k].Pos, a.Frames[k].Pos);
                // The sign of the quaternion may flip on the way, so the size of the dot product
                // is compared.
                EXPECT_NEAR(std::fabs(cQuat::Dot(b.Frames[k].Orient, a.Frames[k].Orient)), 1.0f, 1e-5f);
                // One step is about 0.0078. The angles stay below 170, so the clamp near 256 plays
                // no part.
                EXPECT_NEAR(b.Frames[k].Fov, a.Frames[k].Fov, 256.0f / 32767.0f);
            }
        }
    }
}

TEST(cCodecCamera, ATrackWithAnEmptyShotPlaysWithoutReadingIt) {
    cCamera t;
    t.Fps = 10;
    cCamera::Camera Empty;
    Empty.Name = "empty";
    t.Cameras.Add(Empty);
    cCamera::Camera Full;
    Full.Name = "full";
    Full.StartFrame = 5;
    Full.Frames.Add(AFrame(cVec3(3, 3, 3), cQuat::Identity, 50.0f));
    t.Cameras.Add(Full);
    cCamera r;
    ASSERT_TRUE(Decode(Encode(t), &r));
    ASSERT_EQ(r.Cameras.Count(), 2);
    EXPECT_TRUE(r.Cameras[0].Frames.IsEmpty());
    // At 10 frames a second, 0.1 is one frame. The first step starts the rewound track and must
    // pass over shot 0, which has no frame to read.
    EXPECT_FALSE(r.Step(0.1f));
    EXPECT_EQ(r.CurCamera, 1);
    EXPECT_EQ(r.CurState.Pos, cVec3(3, 3, 3));
    EXPECT_TRUE(r.Step(0.1f));
    EXPECT_EQ(r.CurCamera, 1) << "wraps past the empty shot";
}

TEST(cCodecCamera, RegisteredAsTheFirstCameraCodec) {
    comms::RegisterEngineCodecs();
    const auto &Codecs = comms::cIO::GetCameraCodecs();
    ASSERT_FALSE(Codecs.IsEmpty());
    EXPECT_EQ(Codecs[0].Name, "cCamera");
    EXPECT_NE(dynamic_cast<cCodecCamera *>(Codecs[0].Codec), nullptr);
}
