// UV_map_Tool: the tool of the UV room, and the base of the retopology tool. Each owns its
// clustered mesh, its drawn strokes and the polygon being built. This header holds the state
// that storage and undo touch; uvtool() answers the tool whose mesh is being worked on.
//
// Main thread only; the island outline worker reads only its own copy of the island.
#pragma once

#include "app/core/DynArray.h"
#include "app/retopo/ClusterThreadStorage.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/DrawnLines.h"
#include "app/tools/BasicTool.h"
#include "comms/core/cVec3.h"

#include <atomic>
#include <cstdint>

// A point of the polygon under construction.
struct uv_NewVert {
    int32_t vertex = -1; // mesh vertex it stands on, -1 none yet
    int32_t reserved = -1;
    comms::cVec3 pos{0, 0, 0};
    int32_t edgeA = -1, edgeB = -1; // the mesh edge it lies on, -1 none
};
static_assert(sizeof(uv_NewVert) == 28, "seven words");

class UV_map_Tool : public BasicTool {
public:
    UV_map_Tool();
    ~UV_map_Tool() override;

    ClusteredMesh Mesh;
    DrawnLines Lines;
    DynArray<uv_NewVert> NewPoly;
    // Selecting and operating work on vertices, edges or faces.
    bool TweakVerts = false, TweakEdges = false, TweakFaces = false;
    // The work mode: 0..2 the UV modes, 3..15 the mesh modes of the retopology tool.
    int UV_WorkMode = 1;
    // The island outline worker keeps its result only while this stays set; every store and
    // restore of the mesh clears it.
    std::atomic<bool> KeepOutline{false};
    // The island outline worker; destroyed before the mesh, waiting for a running worker.
    ClusterThreadStorage ClusterStorage;

    // Rebuilds the islands between the seams after the mesh was replaced.
    virtual void ExpandClusters();
    // Whether the pen radius bounds picks and brushes: false in the modes that place or cut
    // single elements (4, 5, 8..12, 14, 15).
    bool NeedRadiusControl() override;

    // How far (clip-space depth) a vertex may lie behind the surface point and still be picked.
    static float ViewBias;
    // New and moved points are projected onto the paint surface.
    static bool AutoSnap;

    // The tool active last of the UV and retopology tools; null before either was active.
    static UV_map_Tool *LastActive;
    // The retopology tool, set when it is installed; null before.
    static UV_map_Tool *RetopoInstance;
};

// The UV tool of the process.
UV_map_Tool &UVMapTool();
// The active one of the UV and retopology tools, else the last active, else the retopology
// tool, else the UV tool. Never null.
UV_map_Tool *uvtool();
