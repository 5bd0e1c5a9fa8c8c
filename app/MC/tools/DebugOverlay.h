// The debug overlay: lists of world and screen points, lines, boxes, spheres, voxel cells and
// text labels that any code fills and the frame routine draws (DrawDbgPoints); holding Esc
// while it draws empties the lists drawn (labels only with Ctrl and Alt held too). Beside it
// the measuring line of the voxel tool, a 3D point marker, the picked reference surface's
// base points and three voxel visualisations (bound to nothing, for inspection).
// Main thread only: the lists have no locks.
#pragma once

#include "app/core/AABoundBox.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec3.h"

#include <cstdint>
#include <functional>

// One text label. The width is kept in 16 bits so a label wider than 255 pixels still gets
// a box as wide as its text.
struct DbgNumber {
    float x = 0, y = 0, z = 0;
    comms::cStr _str;
    uint32_t Color = 0;
    uint16_t Width = 0;
    uint8_t Height = 12;
};

struct DbgSphere {
    comms::cVec3 Centre;
    float Radius;
    uint32_t Color;
};

struct DbgCell {
    int i, j, k;
};

extern comms::cList<comms::cVec3> DbgPoints;
extern comms::cList<uint32_t> DbgPointsColors;
extern comms::cList<comms::cVec3> DbgScreenPoints;
extern comms::cList<uint32_t> DbgScreenPointsColors;
extern comms::cList<comms::cVec3> DbgLines;
extern comms::cList<uint32_t> DbgColor;
extern comms::cList<AABoundBox> DbgAABB;
extern comms::cList<AABoundBox> DbgAABB2;
extern comms::cList<uint32_t> DbgAABB2Color;
extern comms::cList<DbgSphere> DbgSpheres;
extern comms::cList<DbgCell> DbgCells;
extern comms::cList<DbgNumber *> DbgNumbers;

// A colour missing from a colour list is drawn in this one.
constexpr uint32_t DbgDefaultColor = 0xffff00ff;

void AddDbgPoint(const comms::cVec3 &p, uint32_t Color);
void AddDbgScreenPoint(float x, float y, uint32_t Color);
void AddDbgLine(const comms::cVec3 &a, const comms::cVec3 &b, uint32_t ColorA, uint32_t ColorB);
void AddDbgAABB(const AABoundBox &Box);
void AddDbgAABB2(const AABoundBox &Box, uint32_t Color);
void AddDbgSphere(const comms::cVec3 &Centre, float Radius, uint32_t Color);
// n lines closing the circle; nothing for n below 1.
void AddDbgCircle(const comms::cVec3 &Centre, const comms::cVec3 &Normal, float Radius, uint32_t Color, int n);
void AddDbgCell(int i, int j, int k);
// The text is cut at 4,095 bytes.
void AddDbgText(const comms::cVec3 &p, uint32_t Color, const char *Format, ...);
void AddDbgNumber(const comms::cVec3 &p, int Value, uint32_t Color);

// Draws every list (Esc held empties the lists drawn).
void DrawDbgPoints();
// Empties every list but the cells.
void ClearDbg();

// A 3 x 3-pixel square at the point's screen position, flushed at once.
void DrawPt3D(const comms::cVec3 &p, uint32_t Color);
// The line a-b with 1 to 10 ticks a power of ten scene units apart. Nothing past the line
// for a length or measure scale that is not finite and above 0.
void DrawMeasLine(const comms::cVec3 &a, const comms::cVec3 &b, uint32_t LineColor, uint32_t TickColor, bool ZTest);
// The ticks of a measuring line of g scene units: the count, with Step (scene units between
// ticks) set. StepPixels gives the on-screen length of a step of that many scene units; steps
// are refined below one unit while they stay over 60 pixels. 0 for g not finite and above 0.
int DbgMeasTicks(float g, float &Step, const std::function<float(float)> &StepPixels);

// The drawing surface's base points, the grabbed one following the pick under the held right
// button, and the fitted surface while it is being edited or a point is dragged.
void RenderPickBasePoint();
// Voxel visualisations, for inspection only.
void DrawIsoLine();
void DrawGridIn3D();
// The curve-profile preview: TempCurvMesh (when there is one) scaled by 50 at nine heights,
// o x cuimp.StepY for o = -200, -150, .., 200, kept in TempCurvMeshInstances; grey where its
// shader has a "Color".
void DrawTempCurvMesh();

// Installs ClearDbg and AddDbgPoint into the voxel engine's services.
void DebugOverlay_InstallHooks();
