/*
 * Pins the geometry of cRect: points, alignment, resizing, docking, inscribing and rounding. One
 * code runs through these calls: its low two bits pick left, centre or right (0, 1, 2), and adding
 * 0, 4 or 8 picks bottom, middle or top. Top is the smaller y value, so y grows downwards. Tests
 * that modify a rectangle work on copies of the shared constant R.
 */
#include "comms/core/cRect.h"

#include "comms/core/cMat4.h"

#include <gtest/gtest.h>

using comms::cRect;
using comms::cVec2;

namespace {

void ExpectRect(const cRect &r, float l, float t, float rr, float b) {
    EXPECT_FLOAT_EQ(r.Left, l);
    EXPECT_FLOAT_EQ(r.Top, t);
    EXPECT_FLOAT_EQ(r.Right, rr);
    EXPECT_FLOAT_EQ(r.Bottom, b);
}

// 20 wide and 40 high with its centre at (20, 40), so mixing up the axes shows in the results.
const cRect R(10, 20, 30, 60);

} // namespace

TEST(cRect, ConstantsAndEmptiness) {
    // The edges are inverted and far out, so extending this rectangle by minimum and maximum with
    // an ordinary point gives just that point.
    ExpectRect(cRect::Empty, 1e30f, 1e30f, -1e30f, -1e30f);
    EXPECT_TRUE(cRect::Empty.IsEmpty());
    // Zero size is not empty; a rectangle is empty when an edge pair is reversed, and one axis is
    // enough, as the last check shows.
    EXPECT_FALSE(cRect::Zero.IsEmpty());
    EXPECT_FALSE(cRect::Unit.IsEmpty());
    EXPECT_TRUE(cRect(0, 5, 1, 4).IsEmpty());
}

TEST(cRect, PointsOfEveryCode) {
    struct Row {
        int Code;
        float x, y;
    } Rows[] = {
        {0, 10, 60}, {1, 20, 60}, {2, 30, 60}, {4, 10, 40}, {5, 20, 40},
        {6, 30, 40}, {8, 10, 20}, {9, 20, 20}, {10, 30, 20},
        // Codes that name no point.
        {3, 0, 0},   {7, 0, 0},   {11, 0, 0},  {-1, 0, 0},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(R.GetPoint(r.Code), cVec2(r.x, r.y)) << "code " << r.Code;
    }
}

TEST(cRect, AlignAndResize) {
    cRect a = R;
    // The whole rectangle moves until the named point, here top right, lands on the target. A code
    // that names no point, like 7 below, leaves it in place.
    ExpectRect(a.AlignPoint(10, 0, 0), -20, 0, 0, 40);
    a = R;
    ExpectRect(a.AlignPoint(7, 0, 0), 10, 20, 30, 60);
    a = cRect(0, 0, 4, 4);
    ExpectRect(a.AlignPoint(5, R), 18, 38, 22, 42);

    // The code names what stays fixed while the size changes. Width with code 5 keeps the centre
    // at 20 and gives 20 - 4 to 20 + 4; code 10 keeps the right edge at 30.
    struct Row {
        bool Width;
        int Code;
        float Size;
        cRect Expected;
    } Rows[] = {
        {true, 5, 8, {16, 20, 24, 60}},  {true, 0, 8, {10, 20, 18, 60}},
        {true, 10, 8, {22, 20, 30, 60}}, {true, 7, 8, {10, 20, 30, 60}},
        {false, 2, 10, {10, 50, 30, 60}}, {false, 8, 10, {10, 20, 30, 30}},
        {false, 4, 10, {10, 35, 30, 45}}, {false, 3, 10, {10, 20, 30, 60}},
    };
    for (const Row &r : Rows) {
        cRect b = R;
        if (r.Width) {
            b.SetWidth(r.Code, r.Size);
        } else {
            b.SetHeight(r.Code, r.Size);
        }
        EXPECT_EQ(b, r.Expected) << (r.Width ? "width " : "height ") << r.Code;
    }
    // Both at once: the right edge and the middle stay.
    cRect b = R;
    b.SetSize(6, cVec2(8, 10));
    EXPECT_EQ(b, cRect(22, 35, 30, 45));
}

TEST(cRect, DockingAlign) {
    const cRect C(0, 0, 100, 100);
    struct Row {
        cRect Docked;
        int Code;
    } Rows[] = {
        {{0, 0, 10, 10}, 8},
        {{45, 45, 55, 55}, 5},
        // Right gap equals the distance of the centres (22.5): right wins the tie.
        {{67.5f, 45, 77.5f, 55}, 6},
        {{90, 90, 100, 100}, 2},
        {{0, 90, 10, 100}, 0},
        {{45, 0, 55, 10}, 9},
    };
    for (const Row &r : Rows) {
        cRect Region;
        cVec2 Offset;
        const int Code = C.GetDockingAlign(r.Docked, &Region, &Offset);
        EXPECT_EQ(Code, r.Code);
        EXPECT_EQ(Region, C.GetDockingRegion(r.Docked, Code));
        // The offset is measured between matching points, so it is zero when the docked rectangle
        // touches the chosen corner.
        EXPECT_EQ(Offset, r.Docked.GetPoint(Code) - C.GetPoint(Code));
    }
    cVec2 Offset;
    EXPECT_EQ(C.GetDockingAlign(cRect(0, 0, 10, 10), nullptr, &Offset), 8);
    EXPECT_EQ(Offset, cVec2(0, 0));
    // A point is accepted as a rectangle without size, and both outputs are optional.
    EXPECT_EQ(C.GetDockingAlign(cVec2(99, 1), nullptr, nullptr), 10);
}

TEST(cRect, DockingRegion) {
    const cRect C(0, 0, 100, 100);
    const cRect D(0, 0, 20, 20);
    // A band is a quarter of the free space: (100 - 20) / 4 = 20. The middle region extends that
    // far to both sides of the centre, 50 - 20 to 50 + 20.
    EXPECT_EQ(C.GetDockingRegion(D, 8), cRect(0, 0, 20, 20));
    EXPECT_EQ(C.GetDockingRegion(D, 5), cRect(30, 30, 70, 70));
    EXPECT_EQ(C.GetDockingRegion(D, 2), cRect(80, 80, 100, 100));
    // A point docks with the full quarter bands.
    EXPECT_EQ(C.GetDockingRegion(cVec2(3, 3), 8), cRect(0, 0, 25, 25));
    // As large as the container: regions without size.
    const cRect Big = C.GetDockingRegion(cRect(0, 0, 200, 200), 5);
    // The docked rectangle exceeds the container, so the free space is held at 0 instead of
    // turning negative.
    EXPECT_FLOAT_EQ(Big.GetWidth(), 0.0f);
    EXPECT_FLOAT_EQ(Big.GetHeight(), 0.0f);
}

TEST(cRect, InscribeTransformRound) {
    // The smaller of the scales 100 / 2 and 100 / 1 applies, giving 100 by 50, centred with 25
    // left above and below.
    EXPECT_EQ(cRect::Inscribe(cRect(0, 0, 2, 1), cRect(0, 0, 100, 100)), cRect(0, 25, 100, 75));
    EXPECT_EQ(cRect::Inscribe(cRect(0, 0, 1, 2), cRect(10, 10, 110, 110)), cRect(35, 10, 85, 110));
    // Without a positive width and height there is no aspect ratio to keep, so the result is Zero.
    EXPECT_EQ(cRect::Inscribe(cRect(0, 0, 0, 1), cRect(0, 0, 100, 100)), cRect::Zero);
    EXPECT_EQ(cRect::Inscribe(cRect(0, 0, 1, -1), cRect(0, 0, 100, 100)), cRect::Zero);

    cRect t = R;
    t.Transform(comms::cMat4::Translation(5.0f, -5.0f, 0.0f));
    EXPECT_EQ(t, cRect(15, 15, 35, 55));

    cRect r(0.5f, -0.5f, 2.49f, -2.5f);
    const cRect Copy = r.ToRound();
    EXPECT_EQ(r, cRect(0.5f, -0.5f, 2.49f, -2.5f)) << "the copying form leaves the rectangle alone";
    r.Round();
    // Halves round upwards, not away from zero: 0.5 becomes 1, -0.5 becomes 0 and -2.5 becomes -2.
    EXPECT_EQ(r, cRect(1, 0, 2, -2));
    EXPECT_EQ(Copy, r);
}
