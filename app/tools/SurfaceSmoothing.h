// The parts of surface smoothing (SmoothModificator::Apply, SurfaceSmoothing.cpp) that other
// code and the tests reach: the step's channel switches, the plane fit and the face workers.
//
// Threads: Apply runs on the main thread; SmoothFace runs on the face workers, each writing
// only its own texels' slots of the tiles' temporary copies (made once per tile under a lock)
// and its own face's side array, and reading the layer blocks, which nothing writes during
// the pass. The plane fit is accumulated on one thread.
#pragma once

#include "comms/core/cVec3.h"

struct ModPointInfoPL;

// The channels of the running step: colour (EnableChannel 1), specular (3), either.
extern bool mp_clr, mp_spec, mp_ch;
// The plane fit: the pick in mesh units, the segment's in-plane axes, the upper triangle of
// the normal matrix (element 8 counts the samples) and the right-hand side, replaced by the
// plane's coefficients: depth = t x .x + b x .y + .z for t, b along _av_T, _av_B from the centre.
extern comms::cVec3 _av_Center, _av_T, _av_B;
extern float _AvgM3[9];
extern comms::cVec3 _SumV3;

// Adds one texel inside the pen (PenX² + PenY² below 1) to the fit: 1, else 0.
float GetAvgDvPL(float Scale, ModPointInfoPL &R, float Radius, float Strength);
// Replaces Sum by the fitted coefficients, solved in double precision from the upper triangle
// of M. Without samples Sum becomes 0; when the system is rank-deficient (one or two samples,
// samples on one line: determinant below 1e-9 of its diagonal's product) the flat plane at
// the samples' mean depth. True for a full fit.
bool SolvePlaneFit(const float (&M)[9], comms::cVec3 &Sum);

// The smoothing worker of one face of CPMS: its texels (per-texel store) or grid points.
void SmoothFace(int Face);
// The same in the UV view: distances in the reference tile's texels over the pen radius, the
// selection weight at the UV view's screen position.
void SmoothFaceUV(int Face);
// Replaces each texel colour of the face's current layer in place by the mean of its
// neighbours' colours (the texel's own not counted; later texels see the new values).
void SmoothFaceColorPL(int Face);
