// QuadContext: an all-quad surface of a voxel object by the dual method. Every grid edge whose
// two samples lie on different sides (inside means above 0x8000 here; 0x8000 itself is
// outside) gives one quad over the centres of the four voxel cubes around it; corners shared
// by quads are welded through the dual key of their cube, then smoothed (Relax) and pulled
// onto the iso-surface (Snap).
//
// - A cube whose lowest sample is (x, y, z) has the dual key (x + 1, y + 1, z + 1) and starts
//   at the key minus (0.5, 0.5, 0.5): positions are in the object's voxel space.
// - Quads are oriented by which end of their edge is inside, so a closed surface comes out
//   with every face showing its outward side (counter-clockwise seen from outside).
// - When memory runs out the quad or vertex is left out and Failed is set.
// Main thread. Snap, Relax, ToMesh and ExportGlobalQuads spread their work over oneTBB's
// workers with the results of a one-thread run (Snap only reads the object).
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

class VolumeObject;
namespace comms {
class cMeshConatainer;
}

class QuadContext {
public:
    QuadContext() = default;
    ~QuadContext();
    QuadContext(const QuadContext &) = delete;
    QuadContext &operator=(const QuadContext &) = delete;

    // The vertex of the dual key (x, y, z), appended at the key minus 0.5 when new; -1 (and
    // Failed set) when memory ran out.
    int VertexOf(int x, int y, int z);
    // Appends one quad of four vertex indices; false (Failed set) when memory ran out.
    bool AddQuad(int a, int b, int c, int d);
    int QuadCount() const { return Quads.Count() / 4; }

    // Passes of smoothing: a vertex moves to (its position + the corner sums of its quads) /
    // (1 + 4 x its quad count).
    void Relax(int Passes);
    // Every vertex becomes SnapVertex of itself.
    void Snap(VolumeObject *Obj);
    // The point of the object's voxel space moved onto the surface at 32768 along the
    // gradient of the eight samples around it, in at most nine one-voxel steps. A point in a
    // flat region (zero gradient) comes back as it is.
    static comms::cVec3 SnapVertex(comms::cVec3 p, VolumeObject *Obj);
    // Appends the quads as one object named ObjName ("" for null) with the material MtlName
    // (shared with an existing material of that exact name), positions mapped by M; a
    // mirroring M reverses every quad. False, Out untouched, for a null container or when
    // memory ran out (logged).
    bool ToMesh(comms::cMeshConatainer *Out, const char *ObjName, const char *MtlName, comms::cMat4 M);
    // Kept for callers of the old quad cleanup; it has nothing to do.
    void RemoveMouthQuads() {}

    DynArray<int, 15> Quads;               // four vertex indices per quad
    DynArray<comms::cVec3, 15> Vertices;   // object voxel space
    uni_hash<bi_DWORD, tri_DWORD, 3517, 512> VertexTable;  // dual key -> {vertex index, 0}
    bool Failed = false;
};
