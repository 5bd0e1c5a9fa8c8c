// The application's screen rectangle in pixels: x, y, width, height, with y measured upward
// from the bottom of the viewer (the render facade's rectangles measure y downward).
#pragma once

struct Rct {
    float x, y, w, h;
};
