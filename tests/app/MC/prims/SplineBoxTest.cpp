// The voxel curve set: container operations and the store, held against committed files
// written from the record layout (not by Store).
#include "app/MC/prims/SplineBox.h"
#include "app/core/BinStream.h"
#include "comms/core/cCoreHooks.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using comms::cVec3;

namespace {

// Takes the name without its "regression-" prefix. Tests that compare with the two-curve file
// first assert that it is not empty, so a failed read is reported as such.
std::string Corpus(const char *Name) {
    return pelmtest::ReadFile(pelmtest::SourceDir() + "/tests/fuzz/corpus/fuzz_spline_restore/regression/regression-" + Name);
}

// Restore reads from the beginning of what was just written; no rewind is needed between the two.
bool RestoreBytes(SplineBox &b, const std::string &Bytes) {
    MemoryBinStream s;
    s.Write(Bytes.data(), unsigned(Bytes.size()));
    return b.Restore(s);
}

// The size is passed explicitly because the bytes contain zeros, which would end a plain C string
// early.
std::string StoreBytes(SplineBox &b) {
    MemoryBinStream s;
    b.Store(s);
    return std::string(reinterpret_cast<const char *>(s.GetData()), s.Size());
}

// The set as text: points, then each curve with its attributes, to compare states.
std::string Digest(SplineBox &b) {
    // Covers the current indices and the Dirty flags, so a restore that alters either shows up as
    // a difference. Tangent is not printed, and %g rounds to six digits; differences there need
    // the byte comparison.
    std::string t = "cur " + std::to_string(b.CurCurve) + "/" + std::to_string(b.CurPoint) + " def " +
                    std::to_string(b.DefaultProfileType) + " path '" + b.ProfileMeshName.cpchar() + "'\n";
    for (int i = 0; i < b.Points.Count(); i++) {
        const SplineVertex &v = b.Points[i];
        char Line[160];
        std::snprintf(Line, sizeof Line, "p %g %g %g r %g %g %g f %d\n", v.Pos.x, v.Pos.y, v.Pos.z, v.Radius.x,
                      v.Radius.y, v.Radius.z, v.Flag);
        t += Line;
    }
    for (int i = 0; i < b.Curves.Count(); i++) {
        const SplineCurve *c = b.Curves[i];
        char Line[160];
        std::snprintf(Line, sizeof Line, "c closed %d type %d param %g dirty %d\n", c->Closed, c->ProfileType,
                      c->ProfileParam, c->Dirty);
        t += Line;
        for (int k = 0; k < c->Attribs.Count(); k++) {
            const VertAttrib &a = c->Attribs[k];
            std::snprintf(Line, sizeof Line, "  a %d fl %d up %g %g %g ang %g %g %g sc %g %g %g\n", a.PointIndex,
                          a.Flags, a.Up.x, a.Up.y, a.Up.z, a.Angles.Pitch, a.Angles.Yaw, a.Angles.Roll, a.Scale.x,
                          a.Scale.y, a.Scale.z);
            t += Line;
        }
    }
    return t;
}

// The two-curve set of the committed version-3 file, built through the container operations.
void BuildTwoCurves(SplineBox &b) {
    // The points get indices 0, 1 and 2 in this order, and the attributes below refer to them by
    // these numbers.
    b.AddPoint(cVec3(0, 0, 0), cVec3(1, 2, 3));
    b.AddPoint(cVec3(1, 0, 0), cVec3(1, 1, 1));
    b.AddPoint(cVec3(2, 0, 0), cVec3(0.5f, 0.5f, 0.5f));
    auto Attr = [](int p, uint16_t Flags, cVec3 Up, cVec3 Scale, float Twist) {
        VertAttrib a;
        a.PointIndex = uint16_t(p);
        a.Flags = Flags;
        a.Up = Up;
        a.Tangent = cVec3(1, 0, 0);
        a.Angles.Yaw = Twist;
        a.Scale = Scale;
        return a;
    };
    // Curve 0 is open and joins points 0 and 1; curve 1 is closed and joins 1 and 2. Point 1 is
    // thus shared, while 0 and 2 each belong to one curve, which the deletion and link tests
    // depend on.
    b.AddCurve();
    b.Curves[0]->ProfileType = 2;
    b.Curves[0]->ProfileParam = 0.5f;
    b.Curves[0]->Attribs.Add(Attr(0, VertAttrib::Sharp, cVec3(0, 0, 1), cVec3(1, 1, 1), 30));
    b.Curves[0]->Attribs.Add(Attr(1, 0, cVec3(0, 0, 1), cVec3(1, 1, 1), 0));
    b.AddCurve();
    b.Curves[1]->Closed = true;
    b.Curves[1]->Attribs.Add(Attr(1, 0, cVec3(0, 0, 1), cVec3(1, 1, 1), 0));
    b.Curves[1]->Attribs.Add(Attr(2, VertAttrib::OwnUp, cVec3(0, 1, 0), cVec3(2, 2, 2), 0));
    // The current point is part of the stored header, so it is set to none explicitly, whatever
    // the calls above left in it.
    b.CurPoint = -1;
}

// Replaces the process-wide log hook while it lives and counts the lines instead. Saved is
// initialised before the constructor body runs, so it holds the previous hook. Keep one alive at a
// time, since all instances share Current.
struct QuietLog {
    void (*Saved)(comms::cLogLevel, const char *) = comms::cCoreHooks::LogLine;
    int Lines = 0;
    static inline QuietLog *Current = nullptr;
    QuietLog() {
        Current = this;
        // The hook is a plain function pointer, so the lambda may not capture anything and reaches
        // its object through the static Current.
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) { Current->Lines++; };
    }
    ~QuietLog() { comms::cCoreHooks::LogLine = Saved; }
};

} // namespace

TEST(SplineBox, TwoCurvesStoreByteExactlyAsVersionThreeAndReadBack) {
    // Comparing with a committed file, not just with a round trip, catches Store and Restore
    // changing the format together.
    const std::string Golden = Corpus("curves-v3-two-curves");
    ASSERT_FALSE(Golden.empty());
    SplineBox b;
    BuildTwoCurves(b);
    EXPECT_EQ(StoreBytes(b), Golden);

    SplineBox r;
    ASSERT_TRUE(RestoreBytes(r, Golden));
    b.Invalidate(); // every restored curve is to be rebuilt
    EXPECT_EQ(Digest(r), Digest(b));
    // Storing the restored set again also checks fields that Digest leaves out.
    EXPECT_EQ(StoreBytes(r), Golden);
}

TEST(SplineBox, AnEmptySetStoresItsHeaderAndReadsBackEmpty) {
    SplineBox b;
    b.DefaultProfileType = 4;
    // The 29 bytes are little-endian: tag 0xC00D0003, no points, both current indices -1, a path
    // length of 1 that counts the closing zero, type 4 and no curves.
    const std::string Bytes = StoreBytes(b);
    // tag, N, CurCurve, CurPoint, "" (length 1 and the zero), default type, C.
    const unsigned char Expected[] = {0x03, 0x00, 0x0D, 0xC0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 1, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes, std::string(reinterpret_cast<const char *>(Expected), sizeof Expected));
    SplineBox r;
    // The point put in beforehand must vanish: restoring replaces the contents and does not append
    // to them.
    r.AddPoint(cVec3(1, 1, 1), cVec3(1, 1, 1));
    ASSERT_TRUE(RestoreBytes(r, Bytes));
    EXPECT_EQ(r.Points.Count(), 0);
    EXPECT_EQ(r.Curves.Count(), 0);
    EXPECT_EQ(r.DefaultProfileType, 4);
}

TEST(SplineBox, OlderVersionsReadBackWithTheirDefaults) {
    {
        SplineBox b;
        // Values unlike the defaults, so the test can tell a field left alone from one that was
        // reset.
        b.CurCurve = 7;
        b.DefaultProfileType = 5;
        ASSERT_TRUE(RestoreBytes(b, Corpus("curves-v1")));
        EXPECT_EQ(b.CurCurve, 7) << "version 1 stores no current curve";
        EXPECT_EQ(b.DefaultProfileType, 5);
        ASSERT_EQ(b.Curves.Count(), 1);
        const SplineCurve *c = b.Curves[0];
        EXPECT_TRUE(c->Closed);
        EXPECT_EQ(c->ProfileType, 0);
        EXPECT_EQ(c->ProfileParam, 1.0f);
        EXPECT_TRUE(c->Dirty);
        ASSERT_EQ(c->Attribs.Count(), 2);
        EXPECT_EQ(c->Attribs[1].PointIndex, 1) << "the low 16 bits of the word";
        // Attributes read from version 1 get neutral values: no flags, unit scale, no twist and a
        // zero up vector.
        for (int k = 0; k < 2; k++) {
            const VertAttrib &a = c->Attribs[k];
            EXPECT_EQ(a.Flags, 0);
            EXPECT_EQ(a.Scale.x, 1.0f);
            EXPECT_EQ(a.Scale.z, 1.0f);
            EXPECT_EQ(a.Angles.Yaw, 0.0f);
            EXPECT_EQ(a.Up.z, 0.0f);
        }
    }
    {
        SplineBox b;
        b.DefaultProfileType = 5;
        // A name from before the restore must not survive it, unlike the default type set above,
        // which is kept.
        b.ProfileMeshName.Assign("old.obj");
        ASSERT_TRUE(RestoreBytes(b, Corpus("curves-v2")));
        EXPECT_EQ(b.CurCurve, 0);
        EXPECT_EQ(b.CurPoint, 1);
        EXPECT_EQ(b.DefaultProfileType, 5) << "version 2 stores no default type";
        EXPECT_STREQ(b.ProfileMeshName.cpchar(), "");
        ASSERT_EQ(b.Curves.Count(), 1);
        EXPECT_EQ(b.Curves[0]->ProfileType, 0);
        EXPECT_EQ(b.Curves[0]->ProfileParam, 1.0f);
        // A scale of 3 is not the default of 1, so version 2 does carry the scale of an attribute.
        EXPECT_EQ(b.Curves[0]->Attribs[0].Scale.y, 3.0f);
        EXPECT_EQ(b.GetRadius(0), 3.0f);
    }
}

TEST(SplineBox, HostileStoresAreRefusedWithTheSetUnchanged) {
    const std::string Good = Corpus("curves-v3-two-curves");
    ASSERT_FALSE(Good.empty());
    // Works on a copy and overwrites four bytes in the host's byte order; the length stays the
    // same, and At must leave four bytes before the end.
    auto Patched = [&](size_t At, uint32_t Value) {
        std::string t = Good;
        std::memcpy(&t[At], &Value, 4);
        return t;
    };
    // Offsets in the version-3 file: N at 4, C after the 3 points (24 + 84), the first curve's
    // attribute count at 108 + 1 + 5 + 8, its first PointIndex right after.
    const size_t CurveCount = 24 + 3 * 28;
    const size_t FirstCount = CurveCount + 4 + 1 + 5 + 8;
    std::string BadIndex = Good;
    BadIndex[FirstCount + 4] = 3; // point 3 of 3
    std::string LongString = Good;
    {
        // A 1,000-byte set path where the empty one stood.
        std::string Path(999, 'a');
        Path.push_back('\0');
        uint32_t n = 1000;
        // Keeps the first 16 bytes, replaces the old length and its single zero (bytes 16 to 20),
        // then continues from byte 21. The length of 1000 counts the closing zero, and the result
        // is 999 bytes longer than the original.
        LongString = Good.substr(0, 16) + std::string(reinterpret_cast<char *>(&n), 4) + Path + Good.substr(21);
    }
    const struct {
        const char *What;
        std::string Bytes;
        bool Accepted;
    } Rows[] = {
        {"unknown tag", Patched(0, 0xC00D0004u), false},
        {"point count past the data", Patched(4, 1000), false},
        {"point count past 16 bits", Patched(4, 70000), false},
        {"curve count past the data", Patched(CurveCount, 0x10000000u), false},
        {"attribute count past the data", Patched(FirstCount, 0x7FFFFFFFu), false},
        {"PointIndex >= N", BadIndex, false},
        {"truncated in the last attribute", Good.substr(0, Good.size() - 3), false},
        {"truncated after the tag", Good.substr(0, 6), false},
        {"a 1,000-byte path past the data", Patched(16, 1000), false},
        {"a 1,000-byte path that fits is read whole", LongString, true},
    };
    for (const auto &r : Rows) {
        SplineBox b;
        BuildTwoCurves(b);
        // Digest prints Dirty, so with one curve marked as built, a refused restore that flags
        // curves for rebuilding is caught too.
        b.Curves[0]->Dirty = false;
        const std::string Before = Digest(b);
        // Created anew for each row, so the count starts at zero and a refusal has to log at least
        // one line of its own.
        QuietLog Log;
        EXPECT_EQ(RestoreBytes(b, r.Bytes), r.Accepted) << r.What;
        if (!r.Accepted) {
            EXPECT_EQ(Digest(b), Before) << r.What;
            EXPECT_GE(Log.Lines, 1) << r.What;
        } else {
            EXPECT_STREQ(b.ProfileMeshName.cpchar(), "") << r.What;
            EXPECT_EQ(b.Curves.Count(), 2) << r.What;
        }
    }
}

TEST(SplineBox, DeletingTheOnlyCurveOfSomePointsRenumbersTheRest) {
    SplineBox b;
    BuildTwoCurves(b);
    // Chosen to see the current index follow its point: when point 0 goes, old point 1 becomes 0
    // and old point 2 becomes 1.
    b.CurPoint = 2;
    b.DelCurve(0);
    ASSERT_EQ(b.Points.Count(), 2) << "point 0 was used by the deleted curve only";
    EXPECT_EQ(b.Points[0].Pos.x, 1.0f) << "the shared point survives";
    ASSERT_EQ(b.Curves.Count(), 1);
    EXPECT_EQ(b.Curves[0]->Attribs[0].PointIndex, 0);
    EXPECT_EQ(b.Curves[0]->Attribs[1].PointIndex, 1);
    EXPECT_EQ(b.CurPoint, 1);
    // Former point 2: its own radius of 0.5 times its attribute's scale of 2.
    EXPECT_EQ(b.GetRadius(1), 2.0f * 0.5f);
}

TEST(SplineBox, ContainerOperations) {
    SplineBox b;
    BuildTwoCurves(b);
    EXPECT_EQ(b.GetRadius(b.AddPoint(cVec3(9, 9, 9), cVec3(1, 1, 1))), 0.0f) << "a point no curve uses";
    EXPECT_EQ(b.GetCurveSize(1), 2);
    // A curve index past the end gives a size of 0 and is not an error.
    EXPECT_EQ(b.GetCurveSize(5), 0);

    DynArray<int, 15> Links;
    // Curve 1 has two points, so its next and its previous neighbour are both point 2. Links are
    // listed curve by curve and repeats are kept.
    b.EnumLinks(1, Links);
    ASSERT_EQ(Links.Count(), 3) << "0 along the open curve, 2 twice along the closed one";
    EXPECT_EQ(Links[0], 0);
    EXPECT_EQ(Links[1], 2);
    EXPECT_EQ(Links[2], 2);

    b.Curves[0]->Dirty = b.Curves[1]->Dirty = false;
    b.SetPointPos(0, cVec3(0, 0, 0), true);
    EXPECT_FALSE(b.Curves[0]->Dirty) << "not moved";
    // Only curve 0 uses point 0, so a real move must mark that curve and leave curve 1 as it was.
    b.SetPointPos(0, cVec3(0, 1, 0), true);
    EXPECT_TRUE(b.Curves[0]->Dirty);
    EXPECT_FALSE(b.Curves[1]->Dirty);

    // The angle is added to the one already there: 30 + 15 = 45.
    b.RotateSpline(0, -1, 15, false);
    EXPECT_EQ(b.Curves[0]->Attribs[0].Angles.Yaw, 45.0f);
    // The second argument is a point index, not a place in the attribute list: point 2 is
    // attribute 1 of this curve, and its scale goes from 2 to 1.
    b.ScaleSpline(1, 2, 0.5f, false);
    EXPECT_EQ(b.Curves[1]->Attribs[1].Scale.y, 1.0f);
    // With the last argument true, the factor of 0 is not multiplied in; the scale is 1
    // afterwards.
    b.ScaleSpline(1, -1, 0, true);
    EXPECT_EQ(b.Curves[1]->Attribs[0].Scale.x, 1.0f);

    b.CurCurve = 1;
    b.CurPoint = 2;
    // The attribute is found by the current curve and point together; point 2 on curve 1 is the
    // one with its own up vector.
    ASSERT_NE(b.GetCurrAtrib(), nullptr);
    EXPECT_EQ(b.GetCurrAtrib()->Flags, VertAttrib::OwnUp);
    // Removing a point also takes its attribute out of the curve, and a current point that was
    // removed becomes -1.
    b.DelPoint(2);
    EXPECT_EQ(b.GetCurveSize(1), 1);
    EXPECT_EQ(b.CurPoint, -1);

    const std::string Before = Digest(b);
    b.MergePoints(0, 1);
    b.InsertCurvePoint(0, 0, 1);
    EXPECT_EQ(Digest(b), Before) << "kept for callers, no effect";
}

TEST(SplineBox, AddPointRefusesPastSixteenBitIndices) {
    SplineBox b;
    // Each call must return the next free index. The fatal assertion stops at the first wrong one,
    // where thousands of failures would otherwise follow.
    for (int i = 0; i < SplineBox::MaxPoints; i++) {
        ASSERT_EQ(b.AddPoint(cVec3(float(i), 0, 0), cVec3(1, 1, 1)), i);
    }
    QuietLog Log;
    // A refused point returns -1 and leaves the count as it was, so callers must check the result
    // before narrowing it to the 16-bit PointIndex.
    EXPECT_EQ(b.AddPoint(cVec3(0, 0, 0), cVec3(1, 1, 1)), -1);
    EXPECT_EQ(b.Points.Count(), SplineBox::MaxPoints);
}
