// Voxel surfaces leaving the engine as mesh files and meshes: the voxel room's export commands
// (any writable interchange format, or a direct binary STL of the cells' display triangles),
// the reduced copy the automatic retopology starts from, the subdivision of the voxel tool's
// merge mesh, and small conversions that nothing calls.
//
// - Positions leave through the export matrix (VoxExportMatrix): scaled by the measuring scale
//   over the paint mesh's scale, then moved by the paint mesh's centre, which undoes the
//   normalisation of imported models.
// - Files are written beside their target and renamed over it only when complete: a failed
//   export leaves any old file as it was, logs one line and tells the user.
// - The direct STL is little-endian: an 80-byte header ("BINARY STL WITH VOXEL DATA EXPORTD
//   FROM PELMORA", 31 dots, a line feed, a zero byte), the triangle count as a DWORD, then 50
//   bytes per triangle: normal, three corners (floats), the WORD 2.
//
// The boxes, the sculpt operations and the voxel tool's merge mesh
// live above this layer and are reached through cVoxelExport_Services. Defaults:
//   AskYesNo        the text of the key in a Yes/No box; true for Yes
//   ShowMessage     the text in a box with an OK button
//   MergeToOtherVO, TotalSmooth, ApplySymmetry  the VolumeObject operations of those names
//                   (ApplySymmetry: Symmetry)
//   MergeMesh       null (no merge mesh); ClothRunning false
//   SetMergeMesh    deletes the mesh
// Main thread only.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

class VolumeObject;
namespace comms {
class cMeshConatainer;
}

struct cVoxelExport_Services {
    // A question box of the key's text; true for Yes.
    static bool (*AskYesNo)(const char *Key);
    // A box with the (already looked up) text and an OK button.
    static void (*ShowMessage)(const char *Text);
    // VolumeObject::MergeToOtherVO: resamples Src into Dst under their transforms.
    static void (*MergeToOtherVO)(VolumeObject *Src, VolumeObject *Dst, int Mode);
    static void (*TotalSmooth)(VolumeObject *Obj, int Passes);
    // VolumeObject::Symmetry: mirrors the object by the pen's symmetry.
    static void (*ApplySymmetry)(VolumeObject *Obj);
    // The voxel tool's merge mesh (VoxelSculptTool::CurrRawMesh), null without one; its
    // replacement, which the tool then owns (its display mesh and projected areas rebuilt).
    static comms::cMeshConatainer *(*MergeMesh)();
    static void (*SetMergeMesh)(comms::cMeshConatainer *Mesh);
    // A cloth simulation exists (mccs).
    static bool (*ClothRunning)();

    // Puts every entry back to its default.
    static void ResetAll();
};

// The export matrix: First, then the scaling by the measuring scale over the paint mesh's
// scale, then the translation by the paint mesh's centre.
comms::cMat4 VoxExportMatrix(const comms::cMat4 &First);

// Whether the path's extension is "stl", ignoring case. False for null.
bool IfSTL(const char *Path);

// Writes the binary STL of Obj alone (ThisOnly) or of every volume of CurVTree to Path through
// the export matrix. False, with a log line and any old file kept, when it could not be stored.
bool WriteVoxSTL(VolumeObject *Obj, bool ThisOnly, const char *Path, const comms::cMat4 &M);

// Saves CurVObj (ThisOnly) or every volume to Path with the export matrix: for an STL path the
// user may take the direct STL ("SIMPLIFY_MESH_QUEST" answered No), else the welded surface
// with the reduction box. True when the file was stored; a failure tells the user.
bool ExportVoxMesh(bool ThisOnly, const char *Path);
// The export command: 0 the whole scene, 1 the current volume, 2 its dense quads, through a
// save dialog remembering its folder under "ExpObj" + Folder (starting in Folder). True when a
// file was stored; false when cancelled or failed (a failure tells the user).
bool ExportVox(int Mode, comms::cMat4 M, const char *Folder);

// The voxel tool's command: subdivides its merge mesh once by Catmull-Clark. Nothing without a
// merge mesh or while a cloth simulation exists.
void SUBD_MESH();
// The subdivision itself: a new container owned by the caller, null (logged) when the mesh
// gives no faces or memory ran out.
comms::cMeshConatainer *SubdivideMergeMesh(comms::cMeshConatainer &Mesh);

// A welded triangle soup built one triangle at a time: InitTestMesh gives Mesh a surface and an
// object "test" and empties the welding hash (tolerance 0.001); each triangle a, b, c becomes
// the polygon a, c, b; FinalizeTestMesh appends the welded points times 0.01 as positions.
// Nothing after InitTestMesh of null.
void InitTestMesh(comms::cMeshConatainer *Mesh);
void AddTestMeshTriangle(comms::cVec3 a, comms::cVec3 b, comms::cVec3 c);
void FinalizeTestMesh();
