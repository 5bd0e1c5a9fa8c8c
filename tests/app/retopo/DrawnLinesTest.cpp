// The strokes' stored block: its exact bytes, a round trip, and damaged blocks that leave the
// strokes as they were.
#include "app/core/BinStream.h"
#include "app/retopo/DrawnLines.h"
#include "tests/app/retopo/StreamBytes.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using comms::cVec3;
using namespace retopotest;

namespace {

// Builds a stroke with a distinct value in most stored fields. The end vertex is -1, meaning none,
// and the middle control point alone has its flag set, so a shifted read shows up. The dirty and
// prepend marks are set although the block does not hold them, which lets the round trip prove
// that they come back as 0.
OneDrawnStroke *SplineStroke() {
    OneDrawnStroke *s = new OneDrawnStroke;
    s->startVertex = 3;
    s->endVertex = -1;
    s->finished = 1;
    s->spline = 1;
    s->dirty = 1;
    s->prepend = 1;
    s->points.Add(OneDrawnPoint{cVec3(1, 2, 3), cVec3(0, 0, -1)});
    s->points.Add(OneDrawnPoint{cVec3(4, 5, 6), cVec3(0, 0, -1)});
    for (int i = 0; i < 3; i++) {
        OneControlPoint c{cVec3(float(i), 0.5f, 0), cVec3(0, -1, 0), uint8_t(i == 1), {0, 0, 0}};
        s->controls.Add(c);
    }
    return s;
}

std::string StoredLines(DrawnLines &l) {
    MemoryBinStream s;
    l.Store(s);
    return std::string(reinterpret_cast<const char *>(s.GetData()), s.Size());
}

// An empty string gives a stream with nothing in it. The read position is put back to the start
// because the bytes have just been written to the same stream.
bool RestoreLines(DrawnLines &l, const std::string &Bytes) {
    MemoryBinStream s;
    if (!Bytes.empty()) {
        s.Write(Bytes.data(), unsigned(Bytes.size()));
    }
    s.SetReadPos(0);
    return l.Restore(s);
}

std::string Vec(const cVec3 &v) { return Float(v.x) + Float(v.y) + Float(v.z); }

class DrawnLinesTest : public pelmtest::LogCaptureTest {};

TEST_F(DrawnLinesTest, OneSplineStrokeBlockBytes) {
    DrawnLines l;
    l.strokes.Add(SplineStroke());
    // After the tag come the stroke count 1, the point count 2, start vertex 3, end vertex -1 as
    // 0xFFFFFFFF, closed 0, and then finished and spline, both 1.
    std::string Want = Tag("DRLN") + Words({1, 2, 3, 0xFFFFFFFFu, 0, 1, 1});
    Want += Vec(cVec3(1, 2, 3)) + Vec(cVec3(0, 0, -1)) + Vec(cVec3(4, 5, 6)) + Vec(cVec3(0, 0, -1));
    Want += Word(3);
    for (int i = 0; i < 3; i++) {
        // A control point takes 28 bytes: 24 for position and direction, one for the flag and
        // three zero bytes of padding. The whole block is 4 + 28 + 48 + 4 + 84 = 168 bytes.
        Want += Vec(cVec3(float(i), 0.5f, 0)) + Vec(cVec3(0, -1, 0)) + Byte(i == 1) + std::string(3, '\0');
    }
    const std::string s = StoredLines(l);
    // The tag is stored as a little-endian word, so its letters appear reversed in the bytes.
    EXPECT_EQ(s.substr(0, 4), "NLRD");
    EXPECT_EQ(s, Want);
}

TEST_F(DrawnLinesTest, RoundTripClearsDirtyAndPrepend) {
    DrawnLines a, b;
    a.strokes.Add(SplineStroke());
    OneDrawnStroke *Free = new OneDrawnStroke;
    Free->closed = 1;
    Free->points.Add(OneDrawnPoint{cVec3(7, 7, 7), cVec3(1, 0, 0)});
    a.strokes.Add(Free);
    // The target already holds a stroke; the count of 2 below shows that restoring replaces the
    // set and does not append to it.
    b.strokes.Add(new OneDrawnStroke);
    const std::string s = StoredLines(a);
    ASSERT_TRUE(RestoreLines(b, s));
    ASSERT_EQ(b.strokes.Count(), 2);
    // Equal bytes cannot reveal dirty or prepend, as neither is stored, so these are checked on
    // the strokes themselves.
    EXPECT_EQ(StoredLines(b), s);
    EXPECT_EQ(b.strokes[0]->dirty, 0);
    EXPECT_EQ(b.strokes[0]->prepend, 0);
    EXPECT_EQ(b.strokes[0]->startVertex, 3);
    EXPECT_EQ(b.strokes[1]->closed, 1);
    EXPECT_EQ(b.strokes[1]->spline, 0);
    EXPECT_TRUE(Lines.empty());
}

// Readers rely on a block with another tag leaving no strokes behind.
TEST_F(DrawnLinesTest, WrongTagLeavesTheSetEmpty) {
    DrawnLines l;
    l.strokes.Add(SplineStroke());
    // A foreign tag counts as success with no strokes, unlike a damaged block under the right tag,
    // which returns false and keeps the old ones.
    EXPECT_TRUE(RestoreLines(l, Tag("NOPE") + Word(0)));
    EXPECT_EQ(l.strokes.Count(), 0);
    l.strokes.Add(SplineStroke());
    EXPECT_TRUE(RestoreLines(l, ""));
    EXPECT_EQ(l.strokes.Count(), 0);
}

TEST_F(DrawnLinesTest, VertexIndicesBelowNoneReadAsNone) {
    DrawnLines l;
    // One stroke without points or control points: 0xFFFFFFF0 is -16 as a signed number and must
    // read as -1, while 5 is kept. The 7 lands in the closed flag.
    const std::string s = Tag("DRLN") + Words({1, 0, 0xFFFFFFF0u, 5, 7, 0, 0, 0});
    ASSERT_TRUE(RestoreLines(l, s));
    ASSERT_EQ(l.strokes.Count(), 1);
    EXPECT_EQ(l.strokes[0]->startVertex, -1);
    EXPECT_EQ(l.strokes[0]->endVertex, 5);
    EXPECT_EQ(l.strokes[0]->closed, 1); // any non-zero flag reads as 1
}

TEST_F(DrawnLinesTest, DamagedBlocksKeepTheStrokes) {
    DrawnLines Source;
    Source.strokes.Add(SplineStroke());
    Source.strokes.Add(SplineStroke());
    const std::string Good = StoredLines(Source);
    // Byte offsets of the counts to damage. Tag and stroke count take 8 bytes; the first stroke's
    // six header words take 24 and its two points 48, so its control count is at 80. Three control
    // points of 28 bytes follow that count, which puts the second stroke at 168.
    const size_t Points = 8, Controls = 8 + 24 + 2 * 24, SecondStroke = Controls + 4 + 3 * 28;
    struct Row {
        const char *Name;
        std::function<void(std::string &)> Damage;
    };
    // The counts with the top bit set would be negative as signed numbers. A stroke count of 3 is
    // plausible by itself and fails as the block ends after two. The last two rows overwrite the x
    // of the first point and of the first control point.
    const Row Rows[] = {
        {"stroke count 2^31", [](std::string &s) { Patch(s, 4, 0x80000000u); }},
        {"stroke count one more", [](std::string &s) { Patch(s, 4, 3); }},
        {"point count 2^31", [&](std::string &s) { Patch(s, Points, 0x80000000u); }},
        {"point count 2^32 - 1", [&](std::string &s) { Patch(s, Points, 0xFFFFFFFFu); }},
        {"control count past the block", [&](std::string &s) { Patch(s, Controls, 1000); }},
        {"second stroke's point count past the block", [&](std::string &s) { Patch(s, SecondStroke, 100); }},
        {"a point that is not a number", [&](std::string &s) { Patch(s, Points + 24, 0x7FC00000u); }},
        {"an infinite control point", [&](std::string &s) { Patch(s, Controls + 4, 0x7F800000u); }},
    };
    std::vector<std::pair<std::string, std::string>> Cases;
    for (const Row &r : Rows) {
        std::string s = Good;
        r.Damage(s);
        Cases.push_back({r.Name, s});
    }
    // Good has 328 bytes, so this adds a cut at every length from 5 to 327, including cuts that
    // fall after a complete first stroke.
    for (size_t n = 5; n < Good.size(); n++) {
        Cases.push_back({"cut to " + std::to_string(n) + " bytes", Good.substr(0, n)});
    }
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.first);
        DrawnLines l;
        l.strokes.Add(SplineStroke());
        // The stored bytes serve as a snapshot. A block that fails late, in its second stroke,
        // must not leave its readable first stroke behind.
        const std::string Before = StoredLines(l);
        // Cleared for each case, so that the check below demands exactly one message per damaged
        // block.
        Lines.clear();
        EXPECT_FALSE(RestoreLines(l, c.second));
        EXPECT_EQ(Lines.size(), 1u);
        EXPECT_EQ(StoredLines(l), Before);
    }
}
} // namespace
