// Moving points between world space, screen pixels and texture space, and the UV reference
// that lets strokes cross the border of the unit UV tile.
//
// Projection uses the render system's current world-view-projection matrix (row vectors,
// p = (v, 1) x M) and the viewport InitVP: screen x = (x / w + 1) W / 2, screen y =
// (1 - y / w) H / 2, pixels from the viewport's top-left corner, y down. A point with w = 0
// (on the eye plane) projects to infinities, as the division gives.
//
// The UV reference is one set of globals written by InitUVRef; the wraps read them.
// Main thread only (the globals are unguarded; workers only read them during a stroke).
#pragma once

#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

class PolyMesh;
namespace comms {
class cMat4;
class cVec4;
} // namespace comms

// Projection space (-1..1, y up) to viewport pixels of InitVP and back, in place.
void ProjectionToScreenSpace(float &x, float &y);
void ScreenToProjectionSpace(float &x, float &y);
// p := p x the world-view-projection matrix, then x, y, z divided by w and w set to 1.
void WorldToProjectionSpace(comms::cVec4 &p);
// The size of one world unit at p under m: 1 / w of (p, 1) x m when w is not exactly 1 (a
// perspective), else the norm of m's upper-left 3 x 3 part (a parallel projection).
float GetPointScale(comms::cVec3 p, comms::cMat4 &m);

// In place: screen x, y; z = p.z, not divided.
void WorldToScreenSpace(comms::cVec3 &v);
comms::cVec3 GetWorldToScreenSpace(const comms::cVec3 &v);
// The same, dividing instead of multiplying by the reciprocal.
void WorldToScreenSpace3(comms::cVec3 &v);
// z = p.z / p.w: the depth ScreenToWorldSpace takes back.
void WorldToScreenSpace2(comms::cVec3 &v);
// z = p.z, times the free viewer's depth factor when 0.999 < p.w < 1.001 (a parallel
// projection).
void WorldToScreenSpaceZ(comms::cVec3 &v);
// WorldToScreenSpaceZ of n points from In to Out (the same array is fine), the matrix and the
// depth factor read once: for many points, a range per thread if the caller likes.
void WorldToScreenSpaceZ(const comms::cVec3 *In, comms::cVec3 *Out, int n);
// z = p.z, times the depth factor when 0.999 < p.z < 1.0001.
comms::cVec3 GetWorldToScreenSpaceZ(const comms::cVec3 &v);
// In place: screen x, y and the depth of WorldToScreenSpace2 to the world point. A matrix
// that cannot be inverted leaves v as it was.
void ScreenToWorldSpace(comms::cVec3 &v);

// The UV set shown in the UV view; InitUVRef puts it back to 0 when it names no render target.
extern int CurViewRT;
extern comms::cVec2 GlobalUVRef;
extern float GlobalRTX, GlobalRTY;
extern int iGlobalRTX, iGlobalRTY;
extern float GlobalRTXI, GlobalRTYI;
extern int iGlobalRTXI, iGlobalRTYI;
extern int iGlobalUVRefX, iGlobalUVRefY;

// Sets the reference and the sizes of render target CurViewRT of the paint mesh. Mode 1: x, y
// is a screen position of the UV view; mode 2: texels; otherwise UV. A CurViewRT outside the
// paint mesh's render targets becomes 0 and nothing else changes.
void InitUVRef(float x, float y, int Mode);
// Wraps a UV point into [ref - 0.5, ref + 0.5) on each axis.
void ConvToRefUV(comms::cVec2 &uv);
// The same for a point in texels of the current render target (unchanged while its size is 0).
void ConvToRefUVS(comms::cVec2 &Texel);
// The first four UV corners of the mesh's face, the quad moved whole with corner 0 into the
// reference tile (so it keeps its shape); false without four valid corners.
bool FaceUVQuad(PolyMesh &m, int Face, comms::cVec2 (&c)[4]);
// Integer texels into [origin, origin + size) of the reference tile (unchanged while a size
// is 0).
void ConvToRefUVS(int &x, int &y);
