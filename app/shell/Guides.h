// The viewport's informational drawing helpers: the warning banner near the top of the
// viewport and its fading, the step of the default 3D grid and the name of an axis view.
// Main thread only.
#pragma once

#include "comms/core/cVec3.h"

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

// Installs the banner into the tool framework's and the voxel engine's services.
void Guides_InstallHooks();
