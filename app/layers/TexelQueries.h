// Small sampling helpers of the per-texel store, free of any store: a wrapping bilinear read of
// a float image, a point's weights in a UV triangle and the removal of a normal component.
#pragma once

#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

struct OneLayerPoint2D;

// Bilinear read of a row-major W x H float image (index x + W y) at (u, v), sample i of a row
// at coordinate i / W (no half-texel shift); positions wrap around the image. 0 for a null
// image, a side below 1 or a position that is not finite.
float GetInterpFloat(const float *Image, int W, int H, float u, float v);

// The weights (s, t) with p = a + s (b - a) + t (c - a), and how far p lies outside the
// triangle: max(0, -min(s, t, 1 - s - t)). False (s = t = 0, Outside = infinity) when the
// triangle has no area in UV, so no weights exist.
bool getuv(comms::cVec2 p, comms::cVec2 a, comms::cVec2 b, comms::cVec2 c, float &s, float &t, float &Outside);

// The texel (X0, Y0) whose centre lies at or below-left of (u, v) in a W x H store (not
// wrapped) and the weights Fx, Fy of the next column and row. False for a store without size or
// a position too far out to name a texel.
bool LocateTexel(int W, int H, float u, float v, int &X0, int &Y0, float &Fx, float &Fy);
// The bilinear blend of the layer points at (X0, Y0), (X0 + 1, Y0), (X0, Y0 + 1) and
// (X0 + 1, Y0 + 1), null counting as empty: the colour weighted by coverage. Writes only
// Color, Depth and Specular of Out.
void BlendLayerPoints(const OneLayerPoint2D *const P[4], float Fx, float Fy, OneLayerPoint2D *Out);

// Keeps the normal bytes (X, Y) within 126 of (128, 128), scaling both offsets down together.
void clampnm(int &X, int &Y);

// Removes from v its component along the unit normal n.
void GrammShmidt(comms::cVec3 &v, const comms::cVec3 &n);
