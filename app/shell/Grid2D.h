// The 2D grid over the viewport: a square grid in screen pixels (y down) that can be moved,
// turned and scaled by the grid navigator's acceptor, drawn with optional subdivision lines,
// and snapping of a screen point to its lines. Main thread only.
#pragma once

#include "app/tools/PickAcceptor.h"
#include "comms/core/cMat3.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

#include <cstdint>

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

// Snaps x and z of a world point to the 3D grid (GeneralPen::VisibleGrid) within a third of
// a step, then puts the point back on the paint mesh along y.
void SnapToGrid3D(comms::cVec3 &Point);
// Snaps a screen point to the nearest base-mesh vertex of the faces under the brush when it
// lies less than 16 pixels away; the mesh's pick point becomes that vertex.
void SnapToOrivVerts(comms::cVec2 &Point);

class BaseWidget;
// The navigator's callbacks: its height (48 under the cursor, else 32), a label's text (0
// rotation, 1 x, 2 y, 3 size) and the entries of the four labels.
void SetGridHeight();
bool AssignRMsg(int Index);
void EnterR();
void EnterX();
void EnterY();
void EnterS();
// The value a label shows and its entry starts from, printed "%.01f".
void GridValueText(int Index, char *Out, int Size);
// Stores an entered value; false (logged, nothing changed) for a size that is not finite and
// above 0 or a value that is not finite.
bool SetGridValue(int Index, float Value);

// Installs the switches, SnapToGrid and SnapToOrivVerts into the key state's hooks,
// SnapToGrid3D into the pick's and the navigator's builder into the interface's table.
void Grid2D_InstallHooks();
