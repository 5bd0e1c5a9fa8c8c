// The 2D transforms of the screen-space gizmo that moves, scales and rotates a set of points
// (row vectors (x, y, 1) times the matrix). Pure functions of their arguments, apart from
// GetTransform reading the current mouse position of the widget layer.
#pragma once

#include "comms/core/cMat3.h"
#include "comms/core/cVec2.h"

// Moves Center to the origin, rotates by Degrees, scales by (ScaleX, ScaleY), moves by Shift
// and moves the origin back to Center.
comms::cMat3 Construct2DTransform(comms::cVec2 Center, comms::cVec2 Shift, float ScaleX, float ScaleY, float Degrees);

// The transform for the mouse movement from (PrevX, PrevY) to the current mouse position with
// a handle part: 0 moves, 1 scales both axes by exp((dx + dy) / 100), 2 scales x by
// exp(dx / 100) and 3 scales y by exp(dy / 100), each sign flipped when the cursor lies left
// of (above) the centre, so dragging away from the centre enlarges on either side; 4 rotates by
// asin of the sine of the turn about Center, positive for a turn from +x towards +y (so a step
// of more than 90 degrees gives 180 degrees minus it). Identity when the mouse did not move or for any other part.
comms::cMat3 GetTransform(int Handle, int PrevX, int PrevY, comms::cVec2 Center);
