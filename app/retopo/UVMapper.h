// The free parts of the unwrap drivers and the UV write-back: the full automatic unwrap of a
// paint mesh, the small area helpers and the paint mesh's weight filters. The drivers
// themselves are members of ClusteredMesh. Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "comms/core/cVec3.h"

class PolyMesh;
struct VertexWeight;

// Gives a paint mesh without UVs one UV set: seams on the six axis directions, every island
// projected on its plane and packed. Aspect is the UV room's height over width.
void PerformFullUnwrap(PolyMesh *P, bool Smooth, float Aspect);
// Half the cross-product length of (b - a) and (c - a).
float CalcSquare(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c);
// Distance of p from q with the part along the unit normal n counted fully and the tangential
// part with half its square.
float AnisotropicDist(const comms::cVec3 &p, const comms::cVec3 &q, const comms::cVec3 &n);
// dst = one (position of s, position of t, w) per pair of positions of src's (s, t, w), first
// kept; positions read from PMS's corners.
void ConvertUV_w_to_Pos(DynArray<VertexWeight, 15> &src, DynArray<VertexWeight, 15> &dst);
// Keeps, in place and in order, PMS's weights strictly between 0.001 and 0.999 whose pair
// was not kept before.
void TestSubW();

// Installs the flattener of the island outline, the full unwrap and the UV-set import's
// write-back into the tables of the layers that call them.
void UVMapper_InstallHooks();
