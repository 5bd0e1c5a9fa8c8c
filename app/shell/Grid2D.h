// The 2D grid over the viewport: a square grid in screen pixels (y down) that can be moved,
// turned and scaled by the grid navigator's acceptor, drawn with optional subdivision lines,
// and snapping of a screen point to its lines. Main thread only.
#pragma once

#include "app/tools/PickAcceptor.h"
#include "comms/core/cMat3.h"
#include "comms/core/cVec2.h"

extern float Grid_trX, Grid_trY, Grid_Scale, Grid_Angle, Grid_AngleD;
extern comms::cMat3 Grid_M, Grid_Mi;

// The smallest magnitude of Grid_Scale: the grid matrix keeps an inverse.
constexpr float MinGridScale = 1.0f / 64.0f;
// DrawGrid draws at most this many lines per direction.
constexpr int MaxGridLines = 4096;

// Rebuilds Grid_M and Grid_Mi from the transform and the cell size of the options.
void CreateGridMatrix();
// Grid coordinates to screen, and back (real-valued; integers are grid lines).
comms::cVec2 GetGridPoint(const comms::cVec2 &ij);
comms::cVec2 GetGridIdxs(const comms::cVec2 &Screen);
// Draws the grid over InitVP.
void DrawGrid();
// Snaps a screen point to lines within 40 % of a cell, at most 20 pixels; nothing while the
// grid is off or has no cell size.
void SnapToGrid(comms::cVec2 &Point);

// The navigator's acceptor: its drags move, turn (in 22.5-degree steps with Shift) and scale
// the grid; a scale keeps its magnitude at MinGridScale or above.
class GridNavyCtl : public NavyAcceptor {
public:
    void tex_rotate(float x, float y, float Amount) override;
    void tex_translate(float dx, float dy) override;
    void tex_scale(float x, float y, float sx, float sy) override;
    void tex_reset() override;
};
extern GridNavyCtl GNC_;

// Installs the switches and SnapToGrid into the key state's hooks.
void Grid2D_InstallHooks();
