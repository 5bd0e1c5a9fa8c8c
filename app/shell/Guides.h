// The viewport's informational drawing helpers: the warning banner near the top of the
// viewport and its fading, the step of the default 3D grid and the name of an axis view.
// Main thread only.
#pragma once

#include "comms/core/cVec3.h"

#include <cstdint>
#include <vector>

// Shows Text on the banner (when it exists), fully visible for ExtraMs more milliseconds
// and then fading over one second; a new call restarts the fade.
void ShowFloatingWarning(const char *Text, int ExtraMs);
// The banner's opacity at NowMs: 1 until 2,000 ms after LastWarnTime, then linear to 0 at
// 3,000 ms.
float WarnBannerAlpha(int NowMs);
// The banner's per-frame callback: its colours take the opacity; hidden at 0.
bool ControlInvLayerWarning();

// The step of the default 3D grid in world units for a measure scale: one scene unit brought
// to at least 30 by halving and fifths, then doubling and fives. 0 for a scale that is not
// finite and above 0 (no grid is drawn).
float DefaultGridStep(float MeasureScale);
// The index of the view whose direction (-Y, +Y, +Z, -Z, +X, -X) is closest to Dir with a dot
// product above 0.92, the first on a tie; -1 when none is.
int ViewNameIndex(const comms::cVec3 &Dir);

// The 3D guides as drawn: lines (each end its own colour) and filled quads with outlines, in
// world units.
struct GuideGeometry {
    struct Line {
        comms::cVec3 a, b;
        uint32_t ca, cb;
    };
    struct Quad {
        comms::cVec3 p[4];
        uint32_t Fill;
    };
    std::vector<Line> Grid, Axes;
    std::vector<Quad> Planes;
    // The grid step (world units) when a grid was made, else 0.
    float Step = 0;
};
// The grid, the axes and the symmetry planes for the options, the pen and the active tool; the
// grid has at most 4,096 main and 4,096 subdivision lines a direction, and none for a step
// that is not finite and above 0.
void BuildVisualGuides(GuideGeometry &g);

// The statistics line, the pointer position and the view name, after the widget tree.
void ShowStats();
// The 3D grid, the world axes, the symmetry planes and the navigation-zone frame.
void RenderVisualGuides();

// Installs the banner into the tool framework's and the voxel engine's services.
void Guides_InstallHooks();
