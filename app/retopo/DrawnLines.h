// The stroke set of stroke retopology: strokes drawn on the surface as polylines or as splines
// through control points, stored as the "DRLN" block, and turned into faces of a clustered mesh
// where they cross.
//
// Screen distances are those of GetScreenDistance; the pen point is the paint mesh's last pick
// (PMS.LastPick: Point and Hit). New points take the viewer's forward direction, along which
// they are later snapped onto the surface. Options (SoftSplines, AutoSplineDencity,
// NumCylinderSegments) and the snapping mesh are uvtool()'s.
//
// Block layout (little-endian 32-bit unless stated): tag "DRLN", stroke count, then per stroke
// the drawn point count N, startVertex, endVertex, closed, finished, spline (each 0 or 1), N
// OneDrawnPoint records of 24 bytes, the control point count M and M OneControlPoint records
// of 28 bytes. dirty and prepend are not stored.
//
// Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class BinStream;
class ClusteredMesh;

// A point of a stroke; dir is the view direction it is projected along.
struct OneDrawnPoint {
    comms::cVec3 pos;
    comms::cVec3 dir;
};
static_assert(sizeof(OneDrawnPoint) == 24, "stored as it lies in memory");

// A control point of a spline stroke; sharp keeps a corner there.
struct OneControlPoint {
    comms::cVec3 pos;
    comms::cVec3 dir;
    uint8_t sharp;
    uint8_t pad[3];
};
static_assert(sizeof(OneControlPoint) == 28, "stored as it lies in memory");

class OneDrawnStroke : public BaseClass {
public:
    PELM_CLASS_BASICS(OneDrawnStroke)

    int32_t startVertex = -1; // mesh vertex the stroke starts on, -1 none
    int32_t endVertex = -1;
    DynArray<OneDrawnPoint> points;
    DynArray<OneControlPoint> controls;
    uint8_t dirty = 0;
    uint8_t closed = 0;
    uint8_t prepend = 0;
    uint8_t spline = 0;
    uint8_t finished = 0;

    // Resamples a spline stroke from its control points (when dirty or Snap); with Snap the
    // samples go onto the surface, and a freehand stroke is first made a spline (ToSpline(1)).
    void Update(bool Snap);
    // A freehand stroke of more than 5 points becomes a spline through control points spaced
    // by the length and the AutoSplineDencity option times Factor.
    void ToSpline(float Factor);
    // Mean of each point with its neighbours, snapped along its own dir.
    void Smooth();
    // The polyline point at arc-length fraction t (clamped); zero with dir +z when empty.
    OneDrawnPoint GetValue(float t) const;
    // Arc-length fraction of the drawn point nearest p; 0 when empty.
    float GetNeatestT(const comms::cVec3 &p) const;
    // Total polyline length.
    float Length() const;
};

class DrawnLines {
public:
    uint8_t startNew = 1;
    ClassArray<OneDrawnStroke> strokes; // the last one is the current stroke
    int32_t hoverStroke = -1, hoverPoint = -1;
    int32_t dragStroke = -1;
    int32_t selStroke = -1;
    int32_t dragPoint = -1;
    uint8_t dragging = 0;

    // Adds a point (Vertex: a mesh vertex it stands on, or -1) to the current stroke, or
    // starts a stroke; a spline stroke whose ends meet within 8 pixels is finished.
    void AddPoint(const comms::cVec3 &Pos, int Vertex);
    // Moves the free end of the current stroke (the rubber band while Control is held).
    void SetLastPoint(const comms::cVec3 &Pos, int Vertex);
    // Finishes the current stroke, closing it when its ends meet within 8 pixels.
    void EndStroke();
    // A stroke whose end lies within 8 pixels of Pos becomes current again, to be continued.
    void TryToContinueStroke(const comms::cVec3 &Pos);
    // Joins the current spline stroke to another whose end lies within 8 pixels of Pos; true
    // when joined (the other stroke is deleted).
    bool TryToEndStroke(const comms::cVec3 &Pos);
    // Breaks the spline stroke at the hovered control point: a closed stroke reopens there
    // (false), an open one splits in two (true).
    bool TryToBreakStroke();
    // Moves the dragged control point to the pen point; OnUp ends the drag.
    void OnDrag();
    void OnUp();
    void Smooth();
    // Deletes stroke selStroke when it names one; selStroke becomes -1.
    void DelCurStroke();
    // Deletes all strokes; the other members keep their values.
    void Clear();
    // Draws the strokes and finds the hovered control point; Mesh (may be null) draws the
    // vertices strokes start and end on. Main thread, inside a frame.
    void Draw(ClusteredMesh *Mesh);
    // Cuts the paint mesh and the shown voxel volumes along the screen line (pixels, y down as
    // the projections give it) and appends each cut as a finished freehand stroke. The
    // world-view-projection matrix is the same afterwards.
    void AddSlice(float x0, float y0, float x1, float y1);
    // Adds the faces (3 to 5 corners) of the cells the strokes enclose, and the vertices they
    // need, to Mesh; the strokes stay. Stroke ends on vertices Mesh lacks count as none. Answers
    // the number of faces made (0: Mesh unchanged).
    int ApplyToMesh(ClusteredMesh &Mesh);
    // Writes the "DRLN" block at the write position.
    void Store(BinStream &Out);
    // Reads a "DRLN" block. A wrong tag leaves the set empty and answers true (the block is
    // optional to its readers). A truncated or damaged block (counts past the bytes left,
    // non-finite coordinates) answers false with one log line and leaves the strokes as they
    // were. Vertex indices below -1 read as -1. Safe on untrusted input.
    bool Restore(BinStream &In);
};
