// The UV view: screen positions of the texture preview to texture coordinates (UV, v up) or
// texels of the render target shown, and back. Pure functions of the view globals below,
// which the texture preview and its zoom and pan keep up to date; the size of the target is
// GlobalRTX x GlobalRTY (ScreenProjection.h).
//
// The texture is drawn in a square of side TexPreviewL at the top of the preview, so the
// square's centre is (L/2, L/2) from the preview's corner for both axes. A zoom or a target
// size of 0 gives infinities, as the division does. Main thread only, except SToUVWith.
#pragma once

#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

// Screen position (pixels, y down) of the preview's top left corner.
extern float BaseUVX, BaseUVY;
// Width and height of the preview picture in pixels.
extern float TexPreviewL, TexPreviewH;
// A mouse button went down in the preview: the press belongs to it.
extern bool CaptUV;
// Texels per screen pixel: 1 at start, GlobalRTX / TexPreviewL after a reset of the preview.
extern float ScaleUV;
// Pan in UV units.
extern float ShiftU, ShiftV;

// (u, w) of a point relative to the preview's corner, w being v measured downward.
comms::cVec2 CalcPV_UV(float x, float y);
// The corner-relative point of (u, w); the inverse of CalcPV_UV.
comms::cVec2 CalcPV_XY(float u, float w);
// Screen point to UV (v up), in place.
void SToUV(comms::cVec2 &p);
// UV (v up) to screen point, in place; the 3D form sets z to 0.
void UVToS(comms::cVec2 &p);
void UVToS(comms::cVec3 &p);
// A point in texels (v up) to the screen, z = 0.
comms::cVec3 UVSToS(const comms::cVec3 &p);
// Screen point to texels (v up), in place.
void SToUVS(comms::cVec2 &p);
// SToUV with the given pan and zoom in place of the view's own; reads the corner, width and
// target size but changes nothing, so worker threads may call it while the view stands still.
comms::cVec2 SToUVWith(comms::cVec2 p, float Shift_U, float Shift_V, float Scale);

// Installs the transforms into the paint mesh's and the tool framework's hook tables.
void UVView_InstallHooks();
