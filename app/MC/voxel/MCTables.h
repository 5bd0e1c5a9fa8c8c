// The marching-cubes case tables. Corner k of a cube sits at a2fVertexOffset[k]; edge e joins
// the corners a2iEdgeConnection[e]. A case index has bit k set when corner k is outside (sample
// below 32768). aiCubeEdgeFlags[c] has bit e set exactly when edge e's corners differ in c;
// a2iTriangleConnectionTable[c] lists edge numbers in triples (at most 5 triangles), then -1:
// the published table of comms/models/MCTriTable.h, whose numbering this is.
#pragma once

extern const int a2fVertexOffset[8][3];
extern const int a2iEdgeConnection[12][2];
extern const int aiCubeEdgeFlags[256];
extern const int (&a2iTriangleConnectionTable)[256][16];
