// The voxel tool's curve and text modes (32 and 38): what the mouse buttons do to the active
// curve set, and the per-frame editing step (symmetry, the 3D text, option synchronisation,
// point handles, overall scale and rotation, drag end and dragging). Main thread only.
#pragma once


// VoxelSculptTool::Move: the world displacement that moves p with the pointer from screen position From to To
// (window pixels, y down), in the plane through p facing the viewer; X and Y held keep the
// horizontal plane (normal z), X and Z normal y, Y and Z normal x; one of X, Y, Z alone moves
// along that axis. The zero vector for a plane seen edge-on, a degenerate axis plane or a
// pick ray that misses the plane.
// A press in modes 32 and 38 with mouse button code 1 (left), 2 (right) or 4 (middle); whether
// the click was consumed (the left press always is, the middle one never).
bool VoxCurvePress(int Button);
// The left release in mode 32: with the extrude mode and Ctrl held, a new two-point segment
// whose end lies over another point is welded onto it and the extra point removed.
void VoxCurveWeld();
// Once per frame (the tool's step 21): in modes 32 and 38 the whole editing step, in other
// modes only the symmetry bookkeeping and the handles' memory of an active point cleared.
void VoxCurveFrame();
// The curve whose options were last loaded into the tool (-1 none).
extern int PrevCCu;
