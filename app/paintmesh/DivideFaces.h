// One subdivision level over a whole mesh.
#pragma once

#include "comms/core/cList.h"

class PolyMesh;

// Divides faces 0 .. n - 1 (n the face count on entry) in order, exactly as DivideFace(f) one
// after another would, calling Each(f) after each. Meshes of WideFrom faces or more have their
// corner table spread over more buckets meanwhile (see Subdivision.cpp); the table's stored form
// comes out the same.
void DivideEveryFace(PolyMesh &m, comms::cList<unsigned char> &Kinds, void (*Each)(void *, int), void *Context,
                     int WideFrom = 65536);
