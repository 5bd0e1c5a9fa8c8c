// What the retopology mesh reads of the automatic retopology above it. Each pointer has an inert
// default that the providing subsystem replaces at start-up; tests install recording ones.
// Defaults:
//   PerformCoarsing  does nothing
//   FlattenIsland    false (no outline)
//   InvertHidden     does nothing
// Main thread only.
#pragma once

#include "app/core/DynArray.h"

#include <cstdint>

class ClusteredMesh;
struct ClusterVertex;
namespace comms {
class cMeshConatainer;
}

struct RetopoServices {
    // Replaces the container's polygons by their coarsened form.
    static void (*PerformCoarsing)(comms::cMeshConatainer *Mesh);
    // Flattens one island of the mesh: per point its position and UV, per triangle its source
    // face and three point indices (four values). False when the island cannot be flattened.
    // May run on the outline worker, on a copy of the island.
    static bool (*FlattenIsland)(ClusteredMesh &Mesh, unsigned int Island, DynArray<ClusterVertex> &Points,
                                 DynArray<int32_t> &Triangles);
    // Shows the hidden paint faces and hides the shown ones (the hide tool's inversion).
    static void (*InvertHidden)();
};
