// What the retopology mesh reads of the automatic retopology above it. Each pointer has an inert
// default that the providing subsystem replaces at start-up; tests install recording ones.
// Defaults:
//   PerformCoarsing  does nothing
//   FlattenIsland    false (no outline)
//   InvertHidden     does nothing
// and of the baking engine, which the merges into the scene drive (defaults: nothing happens,
// the scan questions answer false, nothing is baked):
//   ProjectMeshOnOtherMesh, SetHullMode, SetDPBake, SetBakeDestLayers, AskAboutScan,
//   ScanPolygons, ClearVolLayers, CreateVolLayers, FillVolLayers, RemoveUntouchedLayers,
//   PerformTextureBaking
// Main thread only.
#pragma once

#include "app/core/DynArray.h"

#include <cstdint>

class ClusteredMesh;
class PolyMesh;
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

    // ---- the baking engine
    // The paint of From projected onto To by a projection tool made for the call; Normals
    // sets its normal-baking flag.
    static void (*ProjectMeshOnOtherMesh)(PolyMesh &From, PolyMesh &To, bool Normals);
    // The hull mode of the projection.
    static void (*SetHullMode)(bool On);
    // The per-texel bake settings: occlusion baking (with the voxel scan) and the ray length.
    static void (*SetDPBake)(bool BakeOcclusion, float RayLength);
    // The layers a bake writes to; -1 none.
    static void (*SetBakeDestLayers)(int Layer, int ColorLayer);
    // Asks the user what to scan; ScanPolygons tells whether polygons were chosen.
    static void (*AskAboutScan)();
    static bool (*ScanPolygons)();
    // The voxel layers' bake state: cleared, made in the scene mesh, filled for the new mesh,
    // and the untouched ones removed from the scene mesh.
    static void (*ClearVolLayers)();
    static void (*CreateVolLayers)(PolyMesh &Scene);
    static void (*FillVolLayers)(PolyMesh &New);
    static void (*RemoveUntouchedLayers)(PolyMesh &Scene);
    // The baking tool on the mesh file at Path (it shows its own settings box).
    static void (*PerformTextureBaking)(const char *Path);

    // Puts every default back.
    static void ResetAll();
};
