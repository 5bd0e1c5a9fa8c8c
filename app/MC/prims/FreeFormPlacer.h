// FreeFormPlacer: the box placer of a free-form primitive. Besides the box it owns a surface
// read from a folder ("Surface.obj", box-space coordinates), a cage (a lattice of nx x ny x nz
// points over the surface's bounds from "Cage.txt", or the surface's own vertices), one sphere
// handle per cage point with face and edge connectors, and the deformed surface with its
// Catmull-Clark refinement, whose weights are recorded once per load so that a drag only
// re-evaluates weighted sums.
//
// Box map: B(p) = C + sx p.x U + sy p.y V + sz p.z W, with centre C, axes U, V, W and half
// sizes sx, sy, sz of the cube placer.
//
// Scheme elements: the box controls, then the handles, then the connectors. Owns its meshes,
// weight sets, saved points and preview mesh. Main thread only.
#pragma once

#include "app/MC/prims/CubePlacer.h"
#include "app/MC/voxel/SubdWeights.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

#include <cstdio>

class BoundSpherePrim;
class StaticMesh;
namespace comms {
class cMeshConatainer;
}

// One saved cage point (world space).
class Pt3D2 : public BaseClass {
public:
    PELM_CLASS_BASICS(Pt3D2)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    float x = 0, y = 0, z = 0;
};

class FreeFormPlacer : public CubePlacer {
public:
    // Lattice sizes accepted from a folder's "Cage.txt".
    static constexpr int MaxLattice = 64;

    FreeFormPlacer() { Thickness = 4.0f; }
    ~FreeFormPlacer() override;

    // Box controls come with a surface only (AssignMesh).
    void _init() override {}
    // The frame step: the box controls while the shape moves as a whole, then SetParams with
    // the current box; handles or box controls hidden by the mode.
    void Process() override;

    // Loads a folder given the path of its surface mesh: the surface, its lattice or direct
    // cage, the parameters, handles and connectors. An unreadable surface leaves none of them.
    void AssignMesh(const char *Path);
    // Frees the meshes, the elements (box controls too), handles, weights and coordinates.
    void Clear();
    // Stores the box and updates the shape; nothing beyond the box without a surface.
    void SetParams(comms::cVec3 c, comms::cVec3 u, comms::cVec3 v, comms::cVec3 w, float su, float sv, float sw);

    // Readers of the folder's text files. ReadCageSize: three integers, each 1 to MaxLattice
    // (false, logged, for other values; false, silently, for fewer than three).
    // ReadInnerRadius: the last "InnerRadius" record, false when none.
    static bool ReadCageSize(FILE *File, int (&Size)[3]);
    static bool ReadInnerRadius(FILE *File, float &Radius);

    comms::cVec3 ToBox(const comms::cVec3 &q) const;   // B^-1
    comms::cVec3 FromBox(const comms::cVec3 &p) const; // B

    ClassArray<Pt3D2> PStore;
    _str MeshName;
    int Lattice[3] = {0, 0, 0};
    bool Symmetry[3] = {false, false, false};
    bool TransformAsAWhole = false;
    bool IsSurf = false;
    bool UseInnerRadius = false;
    bool FullUpdate = false;
    float InnerRadiusDef = 0.0f;
    float InnerRadius = 0.0f;
    float Thickness = 4.0f;
    DynArray<BoundSpherePrim *> Handles; // elements of the scheme
    comms::cMeshConatainer *Surface = nullptr;
    comms::cMeshConatainer *Cage = nullptr;
    comms::cMeshConatainer *Subdivided = nullptr;
    comms::cMeshConatainer *WorldSurface = nullptr;
    comms::cMeshConatainer *WorldCage = nullptr;
    comms::cList<comms::cVec3> CageCoords;
    comms::cList<comms::cVec3> SurfCoords;
    ClassArray<SubdWeights> Levels;
    StaticMesh *Preview = nullptr;
    // Connectors made by AssignMesh, in element order (counted for the callers).
    int FaceConnectors = 0;
    int LineConnectors = 0;

private:
    void BuildLevels();
    // The world surface from the world cage, trilinearly (Inner: the surface as the inner
    // radius moved it).
    void Deform(const comms::cList<comms::cVec3> *Inner);
};

// Turns the open surface Mesh into a closed shell: each vertex moved by +-H along its normal,
// the faces on the +H side, reversed copies on the -H side and walls along the open borders,
// all facing outwards.
void CreateMeshLayer(comms::cMeshConatainer *Mesh, float H);
