// OneSelPoint: one point of a selection shape or selection spline, as the outline readers
// and the pens exchange them. Plain bytes: kept in DynArray and copied with memcpy.
#pragma once

#include "comms/core/cVec3.h"

#include <cstdint>

// The pen's current B-spline setting. Answers false until the pens install theirs.
extern bool (*PenBSplineSetting)();

struct OneSelPoint {
    float x, y;      // screen position
    comms::cVec3 Pos; // world position
    uint8_t OnSurface;
    uint8_t Sharp;
    uint8_t BSpline;
    uint8_t Last; // ends a contour

    // Clears the flags but B-spline, which follows the pen; the coordinates stay unset.
    OneSelPoint() : OnSurface(0), Sharp(0), BSpline(PenBSplineSetting() ? 1 : 0), Last(0) {}
};
