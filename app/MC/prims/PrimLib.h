// The preset mesh library: the small OBJ meshes of the data folder's "ToolsPresets" that the
// widget handles and the primitive previews are drawn with. Each name is loaded once, on its
// first request, into a mesh container (for picking and filling volumes) and a render mesh
// built from it; every later request of the same name gets the same entry for the rest of the
// run. Names are exact, case-sensitive keys: "ToolsPresets/Cone.obj" and
// "ToolsPresets//Cone.obj" are two entries of one file. A file that does not load still gets
// its entry, with null meshes, so it is read once per run.
//
// The library owns its entries and their meshes; entries are never removed during a run, so
// pointers to them and their containers stay valid. A render mesh belongs to the renderer start
// that made it: a request after the renderer started again makes it anew from the container, so
// hold the entry, not its render mesh, across frames. Main thread only (GL, no lock).
#pragma once

#include "app/core/DynArray.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class PickTree;
class StaticMesh;
namespace comms {
class cMeshConatainer;
}

struct MeshLib {
    MeshLib() = default;
    ~MeshLib();
    MeshLib(const MeshLib &) = delete;
    MeshLib &operator=(const MeshLib &) = delete;

    _str Name;                              // as requested
    StaticMesh *RMesh = nullptr;            // null when the file did not load
    int Generation = -1;                    // the renderer start RMesh was made in
    bool KeepNormals = false;               // the variant RMesh is made as
    comms::cMeshConatainer *Mesh = nullptr; // null when the file did not load
    PickTree *Tree = nullptr;               // over Mesh's triangles; null without them
};

// In order of first request.
// Lives as long as the program: no exit-time destructor drops the list while its meshes stay.
extern DynArray<MeshLib *> &PrimLib;

// Reads Name through the file hub into Mesh and builds Render from it: the file's flat faces
// when KeepNormals, else normals computed. Both null when the file does not load; Render may be
// null beside a loaded container that has no usable polygon. The caller owns both.
void LoadPresetMesh(const char *Name, bool KeepNormals, comms::cMeshConatainer *&Mesh, StaticMesh *&Render);

// The entry of Name, loaded on the first request with the variant KeepNormals asks for; later
// requests get that entry whatever they pass, its render mesh current (PrimRenderMesh). Null
// only for a null name, or when memory for a new entry ran out.
MeshLib *GetPrim(const char *Name, bool KeepNormals);

// The entry's render mesh for the running renderer: made anew from the container when the
// renderer started again since it was made (the old one's buffers went with that renderer).
// Null for a null entry or one without a usable mesh.
StaticMesh *PrimRenderMesh(MeshLib *e);

// Draws the library mesh Name (normals kept) as a solid stretched from p0 to p1 with the given
// cross-section radius, in Colour (0xAARRGGBB). Nothing when the mesh is missing, the points
// coincide or the radius is 0.
void RenderPrimitive(const char *Name, comms::cVec3 p0, comms::cVec3 p1, float Radius, uint32_t Colour);

// Deletes every entry with its meshes and empties the library.
void FreeMeshLib();
