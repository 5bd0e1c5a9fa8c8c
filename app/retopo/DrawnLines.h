// The stroke set of stroke retopology: strokes drawn on the surface as polylines or as splines
// through control points, stored as the "DRLN" block.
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

    // Deletes all strokes; the other members keep their values.
    void Clear();
    // Writes the "DRLN" block at the write position.
    void Store(BinStream &Out);
    // Reads a "DRLN" block. A wrong tag leaves the set empty and answers true (the block is
    // optional to its readers). A truncated or damaged block (counts past the bytes left,
    // non-finite coordinates) answers false with one log line and leaves the strokes as they
    // were. Vertex indices below -1 read as -1. Safe on untrusted input.
    bool Restore(BinStream &In);
};
