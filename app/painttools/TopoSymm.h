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
#include "app/reflection/MemberTypes.h"
#include "app/tools/BasicTool.h"
#include "comms/core/cMat3.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

#include <vector>

class BinStream;
class PolyMesh;
struct OneLayerPoint;
struct SurfPoint3D;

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

// The paint-room tool of the symmetry: clicks pick the seed faces (left: the side of PickMode,
// right: the other), commands copy or flip the current layer across the seam, and in work mode 1
// the pen copies the other side's paint under it. The picks are saved with the scene ("SYMM")
// and in the tool data store ("SymmState", ".symm").
class TopoSymmTool : public BasicTool {
public:
    TopoSymmTool() = default;
    ~TopoSymmTool() override = default;
    PELM_CLASS_BASICS(TopoSymmTool)
    bool CheckDirectCasting() override { return true; }
    // "SCWorkMode", the three commands, "CopyFreeze", layout markers, the store commands and the
    // store's enumeration; registered once.
    void RegisterMembers() override;

    float GetPriory() override { return 15.0f; }
    // Picking: only in work mode 0, while PickMode is set, on a face hit and not navigating.
    bool OnLMB_Down() override;
    bool OnRMB_Down() override;
    // Escape (27) ends picking, Enter (13) rebuilds the pairs; both answer true.
    bool OnKey(char Key) override;
    bool IsActive() override { return Active; }
    // ParentFace rebuilt, PickMode 1.
    void Activate() override;
    void DeActivate() override { Active = false; }
    void Process() override {}
    // Empties the correspondence and the transfer matrices; the picks stay (checked on use).
    void OnClear() override;
    const char *GetHint() override { return "SYMM_TOOL_HINT"; }
    const char *GetWorkHint() override { return "SYMM_TOOL_WORK_HINT"; }
    const char *GetMessage() override { return "SYMM_TOOL"; }
    IconInfo GetIconInfo() override;
    // The class panel "SYMM_TOOL", rescanned on its event 101.
    void CreateInterface(BaseWidget *Panel) override;
    bool CheckIfInToolPanel() override;
    bool RequiresStrips() override { return false; }
    bool RequiresMtl() override { return false; }
    bool RequiresChannel(int) override { return true; }
    void GetAutostoreData(_str &Name, _str &Extension) override;
    // Tag, face count, N, the pairs; a file that cannot be written is logged.
    void StoreData(const char *Path) override;
    // True when the file is exactly a "SYMM" payload for this mesh with faces in range; else
    // false, one log line, the picks unchanged.
    bool RestoreData(const char *Path) override;
    // The mesh with its wireframe, the picked and paired faces' outlines, the hint, the mirrored
    // cursor; in work mode 1 the pen copy runs while the left button is down.
    void DrawMesh() override;
    // Face count, N, the pairs.
    void SaveData(BinStream &Out) override;
    int GetSaveMagic() override;
    // Takes the pairs when the face count matches, N fits the chunk and every face is -1 or in
    // range; a bad chunk is logged and changes nothing.
    void LoadData(BinStream &In) override;

    // Shows the WorkMode-th "TOPSYMM_" button of the panel pressed.
    void ReScan();
    void CopyRedToBlue();
    void CopyBlueToRed();
    void FlipLayer();
    void STORE_SYMM() { STORE_DATA(); }
    void RESTORE_SYMM() { RESTORE_DATA(); }

    Delimiter Delim;
    bool Active = false;

    // 0 not picking; 1 the next left click sets the red face, 2 the blue face.
    static int PickMode;
    // 0 "SC_MARK_POLY" (pick faces), 1 "SC_PEN_COPY" (copy under the pen).
    static int SCWorkMode;
    // Resampling also carries freeze values.
    static bool CopyFreeze;
    // The panel button shown pressed; nothing changes it.
    static int WorkMode;

    // ---- the paint copy (TopoSymmCopy.cpp), on PMS's current layer

    // Copies the current layer from side 1 to side 2 (fromSide2: back), or with oneWay false
    // exchanges the two sides. The int is not used. Every source value is read before anything
    // is written, so a flip swaps and a second flip restores.
    static void Operate(bool fromSide2, int, bool oneWay);
    // The pen-limited copy of one frame: each point under the pen blends towards its mirror's
    // paint by the pen's weight there. Answers 0.
    static int CopyInPen();
    // Out (w x h points, the caller's) receives face b's paint resampled onto the grid of b's
    // pair; the flags say how the pair's unit square lies on b's. Nothing when the pair has no
    // grid of that size.
    static void ProjFaceOnRect(OneLayerPoint *Out, int w, int h, int b, bool flipU, bool flipV, bool swap);
    // The texels of Dst take Src's texel paint through the pair's corner match (shift s); in pen
    // mode they blend by the pen's weight. Faces of different corner counts, below 4 corners,
    // without texels or stores, are left alone. Src holds the values to read: a copy of the
    // source store's layer where both sides change (null: the source store itself).
    static void ProjFaceOnFacePL(int Src, int Dst, bool PenMode, int s);
    // The pen's weight at a surface point (0 outside the pen).
    static float GetPenDegree(SurfPoint3D *Point);

    // How the pair's grid is read for the pair's shift e: corner i matches the partner's corner
    // (e - 1 - i) mod 4, so e = 0 mirrors the second grid index, 1 swaps them, 2 mirrors the
    // first, 3 does all three.
    static void ShiftFlags(int e, bool &flipU, bool &flipV, bool &swap);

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
    // Appends every face's coarse face to List (the paint mesh's CreateParentList), after the scene
    // mesh's subdivision weights are filtered (cPaintMesh_Services::TestSubW: weights strictly
    // inside (0.001, 0.999), each pair once).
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

extern TopoSymmTool m_TopoSymmTool;
// Installs m_TopoSymmTool as "TopoSymmTool".
void InstallTopoSymmTool();
