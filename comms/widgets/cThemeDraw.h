// comms::cThemeDraw: the render facade's 2D drawing in window pixels, for the themes.
//
// Windows lay themselves out in window pixels with y growing upward from the window's lower
// edge, while the facade draws in viewport pixels with y growing downward. These calls take
// window coordinates and hand the facade the same pixels: a rectangle covers the pixel rows
// Top .. Bottom - 1 counted from the bottom, and a whole point (x, y) of a line or a dot names
// the pixel whose lower-left corner it is. The flip uses the height of the window's drawable
// (the frame draws the interface with the whole window as its viewport).
//
// Main thread only.
#pragma once

#include "comms/core/cColor.h"
#include "comms/core/cMat4.h"
#include "comms/core/cRect.h"
#include "comms/core/cVec2.h"
#include "comms/render/cRender.h"

namespace comms {

struct cThemeDraw {
    // Height of the surface drawn to, in pixels (0 without a backend).
    static float SurfaceHeight();
    // A window rectangle in viewport pixels, and back (the map is its own inverse).
    static cRect ToView(const cRect &r);
    // A window point of a line or dot in viewport pixels.
    static cVec2 PointToView(float x, float y);
    // A corner or anchor point (between pixels) in viewport pixels.
    static cVec2 CornerToView(float x, float y);

    // Any empty rectangle removes clipping.
    static void SetClipRect(const cRect &r);
    // The world matrix for points given in window pixels through M.
    static void SetWorldMatrix(const cMat4 &M);
    static void ResetWorldMatrix();

    static void FillRectangleSolid(const cRect &r, const cColor &c);
    static void DrawRectangle(const cRect &r, const cColor &c);
    static void DrawRectangleDot(const cRect &r, const cColor &c);
    static void DrawLine(float x0, float y0, float x1, float y1, const cColor &c);
    // Origin: a corner in window pixels where the pattern is anchored.
    static void FillRectangleDither(const cRect &r, const cVec2 &Origin, const cColor &c0, const cColor &c1);
    static void FillRectangleLinearGradient(const cRect &r, const cColor &c1, const cColor &c2,
                                            cRender::LinearGradient::Enum Kind);
    static void FillRectangleRadialGradient(const cRect &r, float Radius, float GradRadius, float Power,
                                            const cColor &c1, const cColor &c2);
    static void FillRectangleTextured(const cRect &r, int TextureID, float Alpha, bool AlphaChannelAsColor);
    static void DrawIcon(const cRect &r, int TextureID, int Index, cRender::IconState::Enum State, float Alpha,
                         int CellWidth, int CellHeight);
    static void DrawNoPreview(const cRect &r, const cColor &c);
    // Draws Text with its alignment point (cRect codes: 0 the upper-left corner, 5 the
    // centre, 6 the middle of the right edge, 8 the lower-left corner...) at p; answers the
    // covered rectangle in window pixels (cRect::Zero for an unknown font or no text).
    static cRect DrawString(int FontID, const char *Text, const cVec2 &p, int Align, const cColor &c);
    // The facade's flags for an alignment code.
    static int AlignFlags(int Align);
};

} // namespace comms
