// Cloth simulation: the voxel tool's mesh to merge draped over the visible voxel objects
// before it is merged. Position based: a step moves vertices directly (gravity, push-out onto
// the surface, the mouse drag) and then relaxes one distance constraint per distinct edge
// (and quad diagonal); there are no velocities.
//
// - Constraints are coloured once at the start so that no two of one colour share a vertex;
//   each constraint pass runs colour by colour, the workers splitting each colour, so every
//   constraint is applied once per pass without two workers moving one vertex, and the result
//   is the same on any number of workers.
// - A restart keeps the recorded start shape only for the same container with the same
//   position and polygon counts; any other mesh records its own.
//
// The view, the pen, the scene pick and the retopology mesh live above this layer and are
// reached through cVoxelCloth_Services. Defaults:
//   PickRay        false (no viewer)
//   ViewForward    (0, 0, -1)
//   ScenePick      the paint mesh's last pick, false when it missed
//   PenRadius      0; PenWeight the current pen shape's, 1 - x (linear) without one
//   RetopoToMesh   null (the retopology mesh has no vertex); DropToRetopo does nothing
// The shell installs PickRay (the cursor's), ViewForward (the viewer's) and PenRadius (the pen's);
// the retopology room installs RetopoToMesh and DropToRetopo.
// Main thread; a step's workers are created and joined within the step.
#pragma once

#include <functional>
#include <vector>

#include "app/core/uni_hash.h"
#include "app/core/uni_hash_keys.h"
#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec.h"
#include "comms/core/cVec3.h"
#include "comms/platform/cThread.h"

#include <atomic>
#include <cstdint>

namespace comms {
class cMeshConatainer;
}

struct ClothConstraint {
    float Rest;
    uint32_t A, B; // A < B
};
static_assert(sizeof(ClothConstraint) == 12, "three words");

struct ClothSimStruct {
    ClothSimStruct();
    ~ClothSimStruct();
    ClothSimStruct(const ClothSimStruct &) = delete;
    ClothSimStruct &operator=(const ClothSimStruct &) = delete;

    comms::cMeshConatainer *Mesh = nullptr; // not owned; null while no simulation runs
    comms::cList<ClothConstraint> Constraints;
    comms::cList<comms::cVec3> InitialPositions;
    comms::cList<char> VertState; // 0 free, 1 stuck by friction, 2 held by infinite friction
    comms::cList<comms::cVec<int, 2>> DraggedVerts; // {vertex, weight / 65536}
    comms::cVec3 DragPoint{0, 0, 0};
    comms::cVec3 DragDelta{0, 0, 0};
    bool Dragging = false;
    bool Paused = false;
    uni_hash<float, DWORDS2, 3517, 512> EdgeHash;
    int NumPolygons = 0;
    // Constraints of colour c are Constraints[ColourStart[c] .. ColourStart[c + 1] - 1].
    comms::cList<int> ColourStart;
    // The container the initial positions were recorded from.
    const comms::cMeshConatainer *RecordedMesh = nullptr;
};

struct ClothThreadParam;
using ClothWorkFunc = void (*)(ClothThreadParam *Param);

struct ClothThreadParam {
    std::atomic<ClothWorkFunc> Work{nullptr};
    ClothSimStruct *Sim = nullptr;
    comms::cList<comms::cVec3> *Positions = nullptr;
    int ConstrStart = 0, ConstrEnd = 0; // within the colour of the pass
    int VertStart = 0, VertEnd = 0;
    comms::cMeshConatainer *Mesh = nullptr;
    std::atomic<uint8_t> Stop{0};
    std::atomic<uint8_t> Done{0};
    comms::cThread::Handle Thread = 0;
};

// The simulation of the voxel tool; lives for the whole process.
extern ClothSimStruct mccs;

// One pass over vertices First .. End - 1, or constraints First .. End - 1.
void ApplyClothDynamics(ClothSimStruct *Sim, comms::cList<comms::cVec3> &Positions, comms::cMeshConatainer *Mesh,
                        int First, int End);
void ApplyClothConstraints(ClothSimStruct *Sim, comms::cList<comms::cVec3> &Positions, comms::cMeshConatainer *Mesh,
                           int First, int End);
void ApplyClothDyn(ClothThreadParam *Param);
void ApplyClothConst(ClothThreadParam *Param);
// The worker body: runs each work function handed over until the stop flag is set.
void ClothWorkHorce(void *Param);

// Calls F(the position indices of its corners) per polygon of Mesh with valid corners; stops at
// a header that runs past the stream. Answers the number of polygons F saw.
int ForEachClothPolygon(const comms::cMeshConatainer &Mesh, const std::function<void(const std::vector<int> &)> &F);

// The cloth commands are members of VoxelSculptTool (app/MC/tools/ClothCommands.cpp).
// Installs the voxel tool's cloth answer (cVoxelExport_Services::ClothRunning).
void InstallClothCommands();

struct cVoxelCloth_Services {
    // The unit pick ray under the cursor (world); false without a viewer.
    static bool (*PickRay)(comms::cVec3 &Orig, comms::cVec3 &Dir);
    static comms::cVec3 (*ViewForward)();
    // The scene's pick point when it is valid.
    static bool (*ScenePick)(comms::cVec3 &Point);
    static float (*PenRadius)();
    // The current pen shape's weight at x = distance / radius.
    static float (*PenWeight)(float x);
    // A new container of the retopology mesh (scale 1, no offset), null when it has no vertex.
    static comms::cMeshConatainer *(*RetopoToMesh)();
    // An undo record of the retopology mesh, then Mesh appended as a new retopology layer.
    static void (*DropToRetopo)(comms::cMeshConatainer *Mesh);
    // Puts every entry back to its default.
    static void ResetAll();
};
