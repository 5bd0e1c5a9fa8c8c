// Folding surface-mode edits back into the samples (VolumeObject::ApplyMeshChange): the face
// and cap tables the fold-back closes the edited region with, shared with its tests.
//
// Face f of a cell borders the neighbour at (cdx[f], cdy[f], cdz[f]); its 8 x 8 squares start at
// cube corner cuf[f][0] (numbering of MCTables.h) and run along the unit axes cuf[f][1] (U)
// and cuf[f][2] (V) (0 x, 1 y, 2 z); its triangles carry kind cufKind[f] (256 a hard entry,
// 255 a hard exit of the merge engine).
#pragma once

#include "comms/core/cVec3.h"

#include <cstdint>

class VolumeObject;
struct VolumeCellAttrib;

// The unit vector of axis 0 (x), 1 (y) or 2 (z).
inline comms::cVec3 AxisVec(int Axis) {
    return comms::cVec3(Axis == 0 ? 1.0f : 0.0f, Axis == 1 ? 1.0f : 0.0f, Axis == 2 ? 1.0f : 0.0f);
}

// The vertex indices of the triangle at Faces[f]; false when one names no vertex of the cell.
bool FaceCorners(const VolumeCellAttrib &a, int f, int i[3]);

// Where the surface vertices of an object may lie: its cells' box grown by the box's own extent
// and a few cells on every side. Positions read from a damaged file can be huge or NaN; outside
// this box they are left out, which also bounds any drag between two of them.
struct VertexBounds {
    explicit VertexBounds(VolumeObject &Obj);
    bool Has(const comms::cVec3 &p) const {
        return p.x >= Lo.x && p.x <= Hi.x && p.y >= Lo.y && p.y <= Hi.y && p.z >= Lo.z && p.z <= Hi.z;
    }
    comms::cVec3 Lo, Hi;
};

extern const int cdx[6], cdy[6], cdz[6];
extern const int cuf[6][3];
extern const unsigned cufKind[6];

// Cap triangles of a face square for each case (bit k: corner k inside); entries name the
// points 0..3 = C0..C3 and 4..7 = E01, E02, E13, E23; a case ends at -1.
extern const int8_t tritbl[16][10];

// The triangles covering the inside part of the square with corners C0 = p, C1 = p + U,
// C2 = p + V, C3 = p + U + V and samples w[0..3]; writes 3 points per triangle into Out (room
// for 9 points) and answers the triangle count.
int CapSquare(const comms::cVec3 &p, const comms::cVec3 &U, const comms::cVec3 &V, const int w[4],
              comms::cVec3 *Out);

// Finishes a background fold-back job (SurfaceJob.h) before the caller touches the object:
// waits up to 30 s for it and applies it; a job that does not finish in time is told to stop,
// waited for until it has, and discarded, its edits left pending. Nothing without a current
// object or a job.
void EnsureFinishedPVB();
