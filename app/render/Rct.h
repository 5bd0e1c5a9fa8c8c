// The application's screen rectangle in pixels: x, y, width, height, with y measured upward
// from the bottom of the viewer (the render facade's rectangles measure y downward).
#pragma once

#include <algorithm>
#include <cmath>

struct Rct {
    float x, y, w, h;

    // Edges included.
    bool Contains(float px, float py) const { return px >= x && px <= x + w && py >= y && py <= y + h; }

    // Whether the rectangles share a point; touching edges overlap.
    bool Overlap(const Rct &b) const { return !(b.x > x + w || x > b.x + b.w || b.y > y + h || y > b.y + b.h); }

    // Clips Other to this rectangle on whole pixels (edges truncated); true when something of
    // positive width and height is left.
    bool Clip(Rct &Other) const {
        const float OldX = Other.x, OldY = Other.y;
        if (Other.x < std::trunc(x)) {
            Other.x = x;
        }
        if (Other.y < std::trunc(y)) {
            Other.y = y;
        }
        Other.w = std::min(std::trunc(OldX + Other.w), std::trunc(x + w)) - Other.x;
        Other.h = std::min(std::trunc(OldY + Other.h), std::trunc(y + h)) - Other.y;
        Other.w = std::max(Other.w, 0.0f);
        Other.h = std::max(Other.h, 0.0f);
        return Other.w > 0 && Other.h > 0;
    }
};

// A screen rectangle on whole pixels: x, y, width, height (the tree's coordinates, y down).
struct iRct {
    int x, y, w, h;
};
