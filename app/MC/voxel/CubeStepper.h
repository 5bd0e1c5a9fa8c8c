// Walks of a line through the unit cubes of a grid, the random sample offsets of the voxel
// queries, and two small line helpers.
#pragma once

#include "comms/core/cVec3.h"

// The unit cubes a line crosses, one face-neighbour per step. The start point never moves:
// Frac is the start relative to the corner of the current cube.
struct CubeStepper {
    comms::cVec3 Pos;   // the start moved by the whole steps taken so far
    comms::cVec3 Start;
    comms::cVec3 Dir;
    int Cube[3] = {0, 0, 0};
    comms::cVec3 Frac;
    int LastStep[3] = {0, 0, 0};

    void Init(const comms::cVec3 &From, const comms::cVec3 &Direction);
    // Moves to the neighbour through the face the line crosses most centrally; no move for a
    // zero direction.
    void Step();
};

// 64 pairs of a point in the unit ball and its negation; 64 pairs of a unit vector and its
// negation. Filled by SetupRandPoss before any voxel work.
extern comms::cVec3 RandPoss[128];
extern comms::cVec3 RandPoss2[128];
void SetupRandPoss();

// The distance from p to the line through o along d (d of unit length).
float PToRay(comms::cVec3 p, comms::cVec3 o, comms::cVec3 d);
// Whether a and b lie more than 4 apart.
bool chkd(comms::cVec3 a, comms::cVec3 b);
