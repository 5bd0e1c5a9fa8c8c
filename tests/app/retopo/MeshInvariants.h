// Consistency of a clustered mesh, for tests to run after every edit: loops closed and inside
// their arrays, the derived hashes equal to a rebuild from the loops, and the free lists equal
// to what ValidateFreeObjects finds.
#pragma once

#include "app/retopo/ClusteredMesh.h"

#include <initializer_list>
#include <string>

namespace retopotest {

// "" when the mesh is consistent, else the first fault found.
std::string CheckMeshInvariants(ClusteredMesh &Mesh);

// A face on the given corners (and UV corners, when any), through the free slots.
unsigned int AddFace(ClusteredMesh &Mesh, std::initializer_list<unsigned int> Corners,
                     std::initializer_list<unsigned int> UVCorners = {});
// n vertices at (i, i mod 3, 0), through the free slots.
void AddVerts(ClusteredMesh &Mesh, int n);
// What StoreInfo / StoreSelInfo write.
std::string Stored(ClusteredMesh &Mesh);
std::string StoredSel(ClusteredMesh &Mesh);
// RestoreInfo from these bytes; Consumed gets the read position afterwards.
bool Restore(ClusteredMesh &Mesh, const std::string &Bytes, unsigned int *Consumed = nullptr);

} // namespace retopotest
