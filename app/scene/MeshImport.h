// Bringing meshes from interchange files into the paint mesh: the container conversion
// (PolyMesh::InternalReadObj), the import for painting (PolyMesh::ReadObj), the reference import
// (PolyMesh::ImportRefMesh), appending one paint mesh to another (PolyMesh::CombineWith) and the
// checks around them. The PolyMesh members are declared with the mesh and defined in this folder.
//
// - A failed load leaves the mesh, and for the scene mesh its undo history, as they were: the
//   file is read before anything is cleared. Cancel in the options dialog still empties the mesh.
// - The conversion is safe on any container: polygons naming positions that do not exist, or
//   with fewer than 3 corners, are dropped; texture and normal indices beyond their lists point
//   at one appended zero entry. Nothing grows with an index read from a file.
// - Main thread only. The dialogs and the subsystems that are not built here are reached through
//   MeshImport_Services, whose defaults take the dialogs' defaults and do nothing else.
#pragma once

#include "app/core/AABoundBox.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"

class PolyMesh;

namespace comms {
class cMeshConatainer;
}

// What the options dialog of an import hands back through its references (and takes in).
struct ImportOptions {
    float Resolution = 0.0f; // in: the UV state (0 fine, 1 overlapping, 2 missing); out: millions of points
    bool AutoSmooth = false;
    float SmoothAngle = 30.0f;
    bool Preserve = true;
    int Polygons = 0; // in: the base polygon count; out: the requested count
    int UvSmoothType = 0;
};

struct MeshImport_Services {
    // The import options dialog; -1 on cancel (and for an empty model), else 1 + the UV mapping
    // choice (0 keep UVs, 1 keep clusters, 2 full unwrap), + 8 smooth, + 32 adaptive subdivision.
    // -2: no dialog here, take the defaults (DefaultAskAboutUV); the default answers -2.
    static int (*AskAboutUV)(ImportOptions &Options, PolyMesh *Mesh);
    // The same for Ptex painting, without the mapping choice: 8 smooth + 32 adaptive, -1 cancel.
    static int (*AskAboutUV_PTEX)(ImportOptions &Options, PolyMesh *Mesh);
    // The exchange's skip-import state: the dialogs are not shown and their defaults taken.
    // Default false.
    static bool (*SkipImport)();
    // A message box of the texts of two keys with one OK button. Default: one log line.
    static void (*ShowMessage)(const char *TextKey, const char *CaptionKey);
    // Whether Ctrl, Alt and Shift are all held. Default false.
    static bool (*CtrlAltShiftHeld)();
    // A texture id of the render system (no repeat); -1 when it does not load. Default: the
    // render system's.
    static int (*GetTextureID)(const char *Name);
    static int (*GetTextureHeight)(int Texture);
    // Loads the shared pattern picture GL_Texture from the file. Default: TexturePattern's loader.
    static void (*LoadPatternTexture)(const char *Name);
    // The scene's texture previews (the diffuse preview and the assigned texture) become none.
    static void (*ResetTexturePreviews)();
    // The UV rebuilds, the limit surface and the Ptex layout of other subsystems. Defaults do
    // nothing.
    static void (*CreateLSCM_clusters)(PolyMesh *Mesh);
    static void (*PerformFullUnwrap)(PolyMesh *Mesh, bool Smooth, float Aspect);
    static void (*CalcLimitNormals)(PolyMesh *Mesh);
    static void (*PerformLimitSubdivision)(PolyMesh *Mesh);
    static void (*AssignPtexMapping)(PolyMesh *Mesh, void *PtexRecords, int Budget, bool Smooth);

    // Puts every entry back to its default.
    static void ResetAll();
};

// The answer of the options dialog when it is not shown (the skip-import state, or no dialog
// installed): "UV_MAPPING_TYPE" the proposed state, "SMOOTH_OBJECT" on, "CARCASS_RES" 0,
// "MESH_RESOLUTION" 4 millions, preserve and auto smoothing off. -1 for an empty model.
int DefaultAskAboutUV(ImportOptions &Options, PolyMesh *Mesh);
int DefaultAskAboutUV_PTEX(ImportOptions &Options, PolyMesh *Mesh);

// The file name without folder and extension: the name of the object made for polygons
// without one.
comms::cStr MeshFileBaseName(const char *Path);

// Reads an interchange file into a new container before anything is cleared; null when the
// file gives nothing, holds no face that survives the conversion or memory runs out, with a log line and a message box ("MESH_NOT_READ"
// and the reader's first complaint). Main thread: the box is modal.
comms::cMeshConatainer *LoadMeshForImport(const char *Path, const char *What);

// Whether the polygon record at h survives the conversion (at least 3 corners, positions that
// exist, none repeated unless wrong polygons are accepted); *MissingPosition is set when it names
// a position that does not exist. AnyPolygonSurvives: whether one of the container's does, so a
// caller can refuse a file before clearing anything.
bool PolygonSurvives(const comms::cMeshConatainer &c, int h, bool *MissingPosition);
bool AnyPolygonSurvives(const comms::cMeshConatainer &c);

// The face pass of a display-only mesh: faces without a file UV set draw with none (-2), every
// face loses its grid size and takes its neighbour words from the faces sharing its edges (by
// positions; the last such face).
void RefFacePass(PolyMesh &Mesh);

// The box of the mesh's current positions (inverted, +-1e11, without positions).
AABoundBox MeshPositionBox(PolyMesh &Mesh);
// 1024 / the box's diagonal; 1 when that is not finite and positive.
float MeshScaleOf(const AABoundBox &Box);

// One subdivision level: every face present at its start divided, Kinds refilled. With Progress,
// "SUBDIV_PROGRESS" shows Done / Total whenever the running count Done passes 4095 mod 4096.
void DivideAllFaces(PolyMesh &Mesh, comms::cList<unsigned char> &Kinds, bool Progress, long long &Done,
                    double Total);

// Keeps polygons that name one position twice (set by the retopology merge).
extern bool AcceptWrong;

// Whether the UV islands of one UV set overlap (more than 10 texels of a 512 x 512 mask hit
// twice) or leave the unit square; -1 tests every set, true when any fails.
bool TestClustersForSelfIntersection(PolyMesh *Mesh, int UVSet);
// True when no face has 2 or fewer corners, no directed edge (by positions) is used twice and
// no edge by more than two faces.
bool TestMesh(PolyMesh *Mesh);
// Walks the container's texture references; changes nothing. A null container does nothing.
void TestRawMesh(comms::cMeshConatainer *Container);
// Appends to Destination the objects of Source in the order of Order's objects, then copies
// Source's object and material lists. False, Destination untouched, when a name of Order is
// missing in Source.
bool ReorderObjects(PolyMesh *Source, PolyMesh *Destination, PolyMesh *Order);
