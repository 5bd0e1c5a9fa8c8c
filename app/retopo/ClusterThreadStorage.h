// The island outline worker: one background computation at a time per UV tool.
//
// The main thread copies the island (its faces, positions, UV loops and seams, at most 10,000
// faces) into a request; the worker reads only that copy and hands the finished request back
// through an atomic slot. The main thread stores it on a later frame (StoreFinished): dropped
// when the tool's KeepOutline was cleared meanwhile (a store or restore of the mesh), the
// island entry is gone or the mesh's face count changed.
#pragma once

#include "app/retopo/ClusteredMesh.h"
#include "comms/platform/cThread.h"

#include <atomic>
#include <cstdint>
#include <vector>

class UV_map_Tool;

struct ClusterThreadStorage;

struct OutlineRequest {
    ClusterThreadStorage *Owner = nullptr;
    int Island = 0;
    ClusteredMesh Copy;           // the island alone, faces renumbered from 0
    std::vector<int> SourceFace;  // copy face -> mesh face
    int FaceCount = 0;            // the mesh's face count when copied
    ClusterPoly *Result = nullptr; // owned until stored
    OutlineRequest() = default;
    OutlineRequest(const OutlineRequest &) = delete;
    OutlineRequest &operator=(const OutlineRequest &) = delete;
    // A request dropped unstored (no tool, a newer result, the program ending) frees its outline.
    ~OutlineRequest();
};

struct ClusterThreadStorage {
    ClusterThreadStorage() = default;
    // Waits for a running worker.
    ~ClusterThreadStorage();
    ClusterThreadStorage(const ClusterThreadStorage &) = delete;
    ClusterThreadStorage &operator=(const ClusterThreadStorage &) = delete;

    int32_t Reserved = 0;
    int32_t island = 0;
    std::atomic<uint8_t> running{0};
    // The result is kept only while the tool's KeepOutline stays set; this request sets it.
    comms::cThread::Handle thread = 0;
    UV_map_Tool *tool = nullptr;
    // A finished request, taken by StoreFinished.
    std::atomic<OutlineRequest *> Finished{nullptr};

    // Starts the worker on island Island of Tool's mesh; nothing happens while one runs.
    void CalcClusterInfo(int Island, UV_map_Tool *Tool);
    // Main thread: stores a finished outline under the rules above; true when one was stored.
    bool StoreFinished();
};

// The worker's body; Arg is its OutlineRequest, whose storage it reports to.
void ClustersThreadProc(void *Arg);
