// Topological symmetry: a paint mesh declared symmetric by its connectivity. The artist picks one
// face on each side of the seam; the faces of one half are paired with their mirror faces by a
// breadth-first walk from that seed over the faces' neighbour slots. On the pairs stand three
// maps from a face to its mirror: SymmTransform (positions, vectors and orientations of the
// mirrored stroke), TopoSymmTool::TransformPt (the point under the cursor shown on the other
// side) and CopyFaceToFace (per-vertex 3 x 3 matrices turning painted displacement vectors into
// the mirror face's frame).
//
// Corners: a face's corners are its FaceCorners loop, closed by repeating the first (a quad has 5
// entries); m is the number of corners. A pair (A, B) with shift s matches A's corner i with B's
// corner (s - 1 - i) mod m: mirror images run the other way round, and the two vertices of an
// edge the faces share across the seam match themselves.
//
// One correspondence exists, for the scene mesh PMS; everything here is static state of the main
// thread.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "comms/core/cMat3.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

#include <vector>

class PolyMesh;

// The partner of a paired face: the face, the relative shift (0 .. count - 1) and the corner
// count of the face found second of the pair.
struct FaceToFace {
    int face;
    int shift;
    int count;
};

// A picked pair: first on side 1 ("red"), second on side 2 ("blue"); -1 where not picked yet.
struct TopoSymmPick {
    int first;
    int second;
};

class TopoSymmTool {
public:
    // Picked faces; clicks edit the first pair, stored data may hold more.
    static DynArray<TopoSymmPick, 15> Picks;
    // The correspondence: every paired face in both directions with the same shift and count.
    static uni_hash<FaceToFace, unsigned int, 1470993, 512> SymmMap;
    // The n-th pair found: Order1[n] on side 1, Order2[n] on side 2, in the order of discovery.
    static DynArray<int, 15> Order1;
    static DynArray<int, 15> Order2;
    // The side (0 or 1) of every face paired by the walk; the seed pair is not entered.
    static uni_hash<int, unsigned int, 1470993, 512> Dual;
    // Every face's coarse face, or ~0u where none is known.
    static DynArray<unsigned int, 15> ParentFace;
    // A bound on the number of pairs, raised by one on every rebuild.
    static int PairLimit;

    // The first face other than Face that holds the edge {p, q} (position indices); -1 when none.
    static int GetOppositeFace(int Face, unsigned int p, unsigned int q);
    // The shift of two faces sharing an edge (the edge maps onto itself); 0 when they share none.
    // The flag is not used.
    static int GetRelativeShift(int a, int b, bool);
    // The shift of a and b given an edge {a1, a2} of a and an edge {b1, b2} of b known to match;
    // 0 when either edge is not found.
    static int GetRelativeShiftIndirect(int a, int b, unsigned int a1, unsigned int a2, unsigned int b1,
                                        unsigned int b2);
    // Appends every face's coarse face to List (the paint mesh's CreateParentList).
    static void CreateParentList(PolyMesh &Mesh, DynArray<unsigned int> &List);
    // Rebuilds the correspondence from the first picked pair whose faces carry paint (a point grid
    // or texels), then shows "SYMM_SUCCESS" and rebuilds CopyFaceToFace::Mat. Without such a pair
    // the lists stay empty and nothing is shown. With ParentFace empty it is rebuilt first, and on
    // a mesh with coarse topology that call ends there: the next one builds.
    static void CreateFaceToFaceList();
    // One more than the largest face index with corners: the number of faces.
    static int GetNSrcFaces();

    // Carries the world point P across from Face to its pair by the pair's current corner
    // positions. False (P unchanged) when the face is unpaired, either face is not a quad or the
    // corners span no frame. Dir is not changed.
    static bool TransformPt(comms::cVec3 &P, const comms::cVec3 &Dir, int Face);
};

// The map between a quad and its paired quad, in world units: rows (p - origin, 1) times Matrix.
// Where the source corners span a solid (A inverts) it is the projective map taking each corner
// onto its partner exactly; over a flat source quad it is the affine map of the quad's frame
// (two sides and the unit normal) onto the partner's.
class SymmTransform {
public:
    comms::cMat4 Matrix = comms::cMat4::Identity;
    comms::cVec3 SourceOrigin{0.0f, 0.0f, 0.0f};
    comms::cVec3 TargetOrigin{0.0f, 0.0f, 0.0f};

    // Builds the map from Face of PMS to its pair, from each vertex's position at the start of
    // the running stroke where the stroke engine saved one. False (the map left as it was) when
    // the face is unpaired, either face is not a quad, or neither map exists (collapsed corners).
    bool Create(int Face);
    // Create for the face of PMS's last pick; false without a hit.
    bool CreateFromPick();
    comms::cVec3 TransformPt(const comms::cVec3 &P) const;
    // V carried across at P, with its length kept; a zero vector stays zero.
    comms::cVec3 TransformVec(const comms::cVec3 &P, const comms::cVec3 &V) const;
    // Rows: the unit axes carried across at P.
    comms::cMat3 GetRotation(const comms::cVec3 &P) const;
};

// The transfer matrices: per vertex of PMS one 3 x 3 matrix turning a displacement in the paired
// face's frame into this face's, averaged over the paired quads around the vertex; a face's
// matrices blend bilinearly over its unit square.
class CopyFaceToFace {
public:
    // Bilinear coefficients C0 .. C3 of the loaded face.
    comms::cMat3 Coef[4];
    // The face's corner vertices (position indices) in corner order 0, 1, 3, 2.
    unsigned int Verts[4] = {0, 0, 0, 0};
    // Scratch of a rebuild: the averaged corner position of every vertex and the averaged normal
    // of every normal slot.
    std::vector<comms::cVec3> AvgPos;
    std::vector<comms::cVec3> AvgN;

    // One matrix per vertex of PMS when built; empty otherwise.
    static DynArray<comms::cMat3, 15> Mat;

    // Rebuilds Mat unless it holds one matrix per vertex.
    static void Check();
    // Empties Mat, so that the next Check rebuilds it.
    static void Clear();
    // Which of Coef's corners have a matrix: a corner whose frame does not invert has none.
    bool Valid[4] = {false, false, false, false};

    // The four corner matrices of face a towards its pair b, in corner order 0, 1, 3, 2 (into
    // Coef, Verts and Valid), from the scratch positions and normals. The flags say how b's
    // corners line up with a's over the unit square: f1 mirrors the first coordinate, f2 the
    // second, f3 exchanges them (first). False when a corner of either face is missing.
    bool CreateFaceTransform(int a, int b, bool f1, bool f2, bool f3);
    // Loads the bilinear coefficients of Face from Mat (running Check first); false when a corner
    // is missing.
    bool Create(int Face);
    // C0 + u C1 + v C2 + uv C3: u runs from corner 0 to corner 1, v from corner 0 to corner 3.
    comms::cMat3 GetTransform(float u, float v) const;

private:
    // Check's work; the faces' corner samples and matrices are made on worker threads.
    static void Rebuild(PolyMesh &M);
};

// Installs the four SymmTransform operations into the tool services (the stroke's mirror copy)
// and CopyFaceToFace::Clear into the paint mesh's services. Main thread, at start-up.
void TopoSymm_InstallHooks();
