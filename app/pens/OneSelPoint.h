// OneSelPoint: one point of a selection shape or selection spline, as the outline readers
// and the pens exchange them. Plain bytes: kept in DynArray and copied with memcpy.
#pragma once

// The pen's current B-spline setting. Answers false until the pens install theirs.
extern bool (*PenBSplineSetting)();

struct OneSelPoint {
    float x, y;       // screen position (cursor frame, y down)
    float sx, sy, sz; // world position of the pick; meaningful while OnSurface
    bool OnSurface;   // x, y follow the world position each frame
    bool Sharp;       // a corner of the spline
    bool BSpline;     // the spline is pulled towards the neighbours instead of through it
    bool LastPoint;   // ends a contour: no edge to the next point

    // Clears the flags but B-spline, which follows the pen; the coordinates stay unset.
    OneSelPoint() : OnSurface(false), Sharp(false), BSpline(PenBSplineSetting()), LastPoint(false) {}
};
static_assert(sizeof(OneSelPoint) == 24, "five floats and four one-byte flags");
