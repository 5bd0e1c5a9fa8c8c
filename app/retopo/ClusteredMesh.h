// ClusteredMesh: the editable polygon mesh of the retopology and UV rooms.
//
// Faces are closed vertex loops: the values stored under face f in FaceVerts, in insertion
// order, are its corners in winding order followed by the first corner once more (a face of n
// corners has n + 1 entries; a slot without entries is free). FaceUVs holds under the same key
// a UV-vertex loop of the same form, or nothing when the face has no UVs. Indices never move:
// deleted faces and vertices are recycled through FreeFaces / FreeVerts, and a vertex removed
// without being freed is parked at x >= 20000 (2000000 by CreateTopoLists), which counts as
// deleted everywhere. Edges and UV edges are DWORDS2 keys with the smaller index in V1.
//
// EdgeFaces and VertNeighbours are derived from FaceVerts, UVEdgeFaces from FaceUVs;
// CreateTopoLists is the one complete rebuild. FromDA / FromDAUV never touch derived data.
// ValidateFreeObjects rebuilds the free lists from the loops.
//
// Storage (StoreInfo / RestoreInfo, ClusteredMeshStorage.cpp) is safe on untrusted streams:
// every count is checked against the bytes left, the record is parsed aside and committed only
// when it is whole, and a damaged record answers false with one log line and leaves the mesh
// as it was.
//
// Main thread only; the island outline worker reads its own copy of one island
// (ClusterThreadStorage.h).
#pragma once

#include "app/core/DynArray.h"
#include "app/core/bitset.h"
#include "app/core/uni_hash.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cList.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class BinStream;
class PolyMesh;
class StaticMesh;
class UnwrapCluster;
class Wrapper;
namespace comms {
class cMat4;
class cMeshConatainer;
}
struct MeshPickCache;
class MeshPickTree;
struct uv_NewVert;

// One face slot's record.
struct MeshFaceInfo {
    int32_t island = -1;              // UV island number (from 1), -1 none
    comms::cVec3 normal{0, 0, 0};     // unit normal (CalcFacesNormals)
    int32_t axis = 0;                 // signed main axis 0..5 nearest the normal; -1 when read
    float stretch = 0.0f;             // written by the island outline
    float areaRatio = 0.0f;           // 3D area over UV area
    uint8_t visible = 1;              // shown and editable
    int32_t layer = 0;                // index into Layers
    int32_t uvSet = 0;                // index into UVSets
};

// One UV vertex: it belongs to exactly one mesh vertex.
struct uv_vertexx {
    uint32_t vertex;
    int32_t uvSet;
    float u, v;
};

// A neighbour across one side of a face (GetFaceNeib).
struct FaceNeibInfo {
    uint32_t a, b; // the side, smaller index first
    uint32_t face;
};

struct ClusterVertex {
    float x, y, z;
    float u, v;
};

// The outline of one island, owned by its ClusterInfo.
struct ClusterPoly {
    DynArray<ClusterVertex> points;
    DynArray<int32_t> polygons;
    float width = 0.0f;
    float height = 0.0f;
};

// One UV island; the outline is never stored.
struct ClusterInfo {
    int32_t seedFace;
    int32_t island;
    ClusterPoly *outline;
};

// The unwrap drivers read the paint mesh's weighted vertex pairs as its own `VertexWeight`
// (app/paintmesh/MeshRecords.h): one type of that name in the program.

// The element under the cursor; -1 for none.
struct PickResult {
    comms::cVec3 Point{0, 0, 0};
    int32_t Vertex = -1;
    int32_t Face = -1;
    int32_t HitFace = -1;
    int32_t EdgeV1 = -1; // smaller end
    int32_t EdgeV2 = -1; // larger end
};

// How a UV corner maps onto its mirror corner: a displacement d on this side is d * Map there
// (Map row by row).
struct VertCorrespondence {
    int32_t Vertex = -1;
    float Offset[2] = {0, 0};
    float Map[4] = {1, 0, 0, 1};
    bool operator==(const VertCorrespondence &o) const;
};

// CloseHoles's border record under a vertex: the vertex before it along a border edge and the
// layer and UV set of the face owning that edge.
struct chvert {
    int32_t vertex;
    int32_t layer;
    int32_t uvSet;
};

// A retopology layer. In the layers panel each shows as a row of its "Visible" box and its
// "ActivateGroup" button; buttons are dragged onto each other to reorder (plain drop) or to
// merge (Shift or Control). The behaviour lives in RetopoGroups.cpp.
class RetopoGroup : public BaseClass {
public:
    PELM_CLASS_BASICS(RetopoGroup)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // Alt on "Visible": solo view of this layer, and back on the next Alt-click.
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;
    void OnCreateControl(const char *MemberName, BaseWidget *Control) override;
    bool CanBeDragged(const char *MemberName) override;
    bool CanAcceptDrag(const char *MemberName) override;
    bool OnStartDrag(const char *MemberName) override;
    bool OnEndDrag(const char *MemberName) override;
    bool OnAcceptDrag(BaseClass *Dragged, const char *From, const char *To, const iRct &Rect) override;

    // Makes this layer the current one of the mesh whose Layers hold it.
    void ActivateGroup();
    virtual void OnInsert(RetopoGroup *Dragged, int Position);
    // Merges Dragged into the layer at Position; Flag is not used.
    virtual void OnSumm(RetopoGroup *Dragged, int Position, bool Flag);
    virtual void OnDuplicate(RetopoGroup *Dragged, int Position);
    // Before: an undo record only; after: the faces take their layers' Visible flags.
    virtual void OnChangeVisibility(bool Before);
    virtual void OnSelectSomeItem();
    // The current layer number of uvtool()'s mesh (the list highlights it).
    virtual int *GetIndex();

    // The list holding this record, or null.
    ClassArray<RetopoGroup> *GetArray();
    bool CheckIfCurItem();
    void SetTempIDs();
    // Remaps every face's layer from the TempIDs to the records' positions now.
    void ApplyTempIDs();
    void ChVis(int n) { OnChangeVisibility(n != 0); }
    void Rename();
    void ProcessName();

    bool Visible = true;
    _str Name;
    int TempID = -1;

    // The layers visible before a solo view; empty when none is shown.
    static comms::cList<RetopoGroup *> TempList;
};

// A UV set.
class RetopoUVSet : public BaseClass {
public:
    PELM_CLASS_BASICS(RetopoUVSet)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    _str Name;
};

class ClusteredMesh;

// Temporary UV adjacency of one mesh, built on demand by UV-space operations.
struct uvTempHash {
    ClusteredMesh *Mesh = nullptr;
    uni_hash<unsigned int, DWORDS2, 3517, 512> UVEdgeFaces; // UV edge -> every face side on it
    uni_hash<unsigned int, unsigned int, 3517, 512> UVNeighbours;
    void Create(ClusteredMesh *From);
    // Passes of angle and area forces over the mesh's TempSel, then (PreserveEdges off) the
    // border vertices smoothed along the border; faces of zero or unusable area ratio and
    // zero-length UV edges exert no force. Strength has no effect.
    void RelaxTempSelected(float Strength, int Passes);
    // Inverse-3D-length averaging of TempSel's UVs (border neighbours only on a border);
    // neither argument has an effect.
    void RelaxTempSelected2(float Unused, int Unused2);

    // ---- UV loops and rings (UVSpaceSelection.cpp), on the mesh's SelUVEdges
    // The next edge of the ring across face n (0, 1) of E, or of the loop beyond vertex v;
    // (-1, -1) where it ends. Without KeepGoing a ring stops at a selected edge.
    DWORDS2 GetNextInRing(DWORDS2 E, int n, bool KeepGoing);
    DWORDS2 GetNextInLoop(DWORDS2 E, unsigned int v, bool KeepGoing);
    // The whole ring or loop through E added to the selection (Ctrl: removed from it); without
    // arguments every selected edge is extended.
    void SelectEdgeRing(DWORDS2 E, bool Ctrl);
    void SelectEdgeLoop(DWORDS2 E, bool Ctrl);
    void SelectEdgeRing();
    void SelectEdgeLoop();
    // Every UV vertex reachable from v added to SelUVVerts (Ctrl: removed).
    void SelectVertsCluster(unsigned int v, bool Ctrl);
    // The counterpart of UV vertex i (-1 none) and the 2x2 map of displacements to it (M left
    // unwritten when -1 is answered).
    int CalcSymmTransform(unsigned int i, float M[4]);
};

struct TopoVertex;
class TopoIntermediate;
namespace comms {
template <class T> class cList;
}

class ClusteredMesh : public BaseClass {
public:
    ClusteredMesh();
    ~ClusteredMesh() override;
    ClusteredMesh(const ClusteredMesh &) = delete;
    ClusteredMesh &operator=(const ClusteredMesh &) = delete;
    const char *GetClassName() override { return "ClusteredMesh"; }

    bool MeshChanged = false;
    bool DrawWire = false;
    bool RetopoMode = false;
    int SnapMode = 0;
    int UVViewStamp = 0;
    UnlimitedBitset VisibleVerts;
    DynArray<StaticMesh *> DrawMeshes; // owned
    DynArray<unsigned int> FreeFaces;
    DynArray<unsigned int> FreeVerts;
    DynArray<unsigned int> LooseVerts;
    DynArray<MeshFaceInfo> Faces;
    uni_hash<unsigned int, unsigned int, 63241, 256> FaceVerts;
    uni_hash<unsigned int, unsigned int, 63241, 256> FaceUVs;
    uni_hash<unsigned int, unsigned int, 63241, 256> VertNeighbours;
    StaticMesh *UVLineMesh = nullptr;
    StaticMesh *UVPolyMesh = nullptr;
    uni_hash<int, int, 63241, 256> UVCross;
    DynArray<comms::cVec3> Verts;
    DynArray<comms::cVec3> UndoPos;
    DynArray<comms::cVec3> PosBackup;
    DynArray<comms::cVec3> Normals;
    DynArray<uv_vertexx> UVVerts;
    DynArray<uv_vertexx> ApplyScratch;
    uni_hash<unsigned int, DWORDS2, 63241, 256> EdgeFaces;
    PickResult Hover;
    uni_hash<unsigned int, DWORDS2, 63241, 256> Seams;
    DynArray<ClusterInfo> Islands;
    int IslandSeeds = 0;
    DynArray<DWORDS2> SelEdges;
    DynArray<DWORDS2> SelUVEdges;
    DynArray<unsigned int> SelVerts;
    DynArray<unsigned int> SelUVVerts;
    DynArray<unsigned int> TempSel;
    DynArray<float> TempSelWeights;
    DynArray<float> SelVertWeights;
    DynArray<unsigned int> SelFaces;
    uni_hash<int, DWORDS2, 63241, 256> UVEdgeFaces;
    ClassArray<RetopoGroup> Layers;
    ClassArray<RetopoUVSet> UVSets;
    int CurLayer = 0;
    int CurUVSet = 0;
    bool ResetSymmCaches = false;
    float UVAspect = 1.0f;
    int UVHandlePart = -1, UVHandleX = 0, UVHandleY = 0;
    int EstimatedUVVerts = 0;
    uni_hash<DWORDS2, DWORDS2, 3517, 512> OppUVEdgeCache;
    uni_hash<DWORDS2, DWORDS2, 3517, 512> OppEdgeCache;
    uni_hash<unsigned int, unsigned int, 3517, 512> OppFaceCache;
    uni_hash<VertCorrespondence, unsigned int, 3517, 512> UVCorrespondence;
    int HashStamp = 0;

    // Back to the empty mesh (see the .cpp for what is kept).
    void Clear();

    // ---- free-slot reuse
    // The last free vertex slot (overwritten) or a new one.
    unsigned int GetNewVert(const comms::cVec3 &Pos, const comms::cVec3 &Normal);
    // The last free face slot or a new one, without loop; -1 takes the current layer / UV set.
    // Visible follows the layer's Visible when the layer exists.
    unsigned int GetNewFace(bool Unused = false, int Layer = -1, int UVSet = -1);

    // ---- loops: ToDA / ToDAUV answer the corner count (without the closing repeat)
    int ToDA(unsigned int Face, DynArray<unsigned int> &Out);
    int ToDAUV(unsigned int Face, DynArray<unsigned int> &Out);
    // Fewer than 3 corners leave the face without loop.
    void FromDA(unsigned int Face, DynArray<unsigned int> &Corners);
    // Fewer than 3 entries or a -1 entry leave the face without UV loop.
    void FromDAUV(unsigned int Face, DynArray<unsigned int> &UVCorners);
    // The raw loop entries (closing repeat included).
    void LoopOf(unsigned int Face, DynArray<unsigned int> &Out);
    void UVLoopOf(unsigned int Face, DynArray<unsigned int> &Out);

    // ---- accessors (indices are trusted; a face without loop gives 0, -1 or the zero vector)
    comms::cVec3 GetFaceCenter(int Face);
    comms::cVec3 GetFaceNormal(int Face);
    float GetFaceSquare(int Face);
    comms::cVec2 GetFaceUvCenter(int Face);
    float GetFaceIntRadius(int Face);
    float GetVertRadius(int Vertex);
    void GetFaceNeib(unsigned int Face, DynArray<FaceNeibInfo> &Out);
    int GetOpposite(unsigned int Face, unsigned int a, unsigned int b);
    // The face's mirror counterpart under the pen symmetry (itself without symmetry); -1 when no
    // used face exists.
    int GetOppFace(int Face);
    bool CheckIfBoundaryVert(unsigned int v);
    bool CheckAllowedEdge(unsigned int a, unsigned int b);
    int GetEdgesConnectivity(DWORDS2 e1, DWORDS2 e2);
    int GetUvByFID(int Face, int v);
    bool TestPartialAssignment();

    // ---- derived data
    void CreateTopoLists();
    void CreateUVedges();
    void CreateUvCrossVnV();
    void CalcFacesNormals();
    void UpdateHashes();
    void ClearUvHashes();
    void UpdatePosVisibility();
    void ValidateFreeObjects();
    void ValidateSel();
    void CleanupSel();
    void ClearSel();
    // PosBackup = positions of the selected vertices in selection order.
    void CreatePosBackup();

    // ---- storage (ClusteredMeshStorage.cpp)
    // The full record "CLMS" (geometry "VER6", selection "SEL2").
    void StoreInfo(BinStream &Out);
    // The selection-only record "CLSS" ("SEL3").
    void StoreSelInfo(BinStream &Out);
    // Reads either record from the read position. False with one log line (the mesh as it was,
    // the read position somewhere inside the record) for a truncated or malformed record, an
    // unknown geometry version or memory running out. Safe on untrusted input.
    bool RestoreInfo(BinStream &In);

    // Deletes the island outlines (the entries stay).
    void DeleteOutlines();

    // ---- building and exporting (ClusteredMeshBuild.cpp)
    // Container polygons whose corner count runs past the list or whose position or UV index
    // lies outside the container's lists are skipped, with one log line giving their count.

    // Replaces the mesh by the paint mesh's faces (face and UV-vertex indices kept, edges with
    // a UV break made seams), one UV set per render-target name; with skipReferenceSets faces
    // of reference sets stay empty slots. -1 (the mesh empty) when no face is taken, else 0.
    // Per-face records come from the scene mesh PMS; a face beyond them has none.
    int CreateFromPMS(PolyMesh *Mesh, bool skipReferenceSets);
    // Replaces the mesh by the container's polygons (positions unchanged, UVs ignored).
    void CreateFromMC(comms::cMeshConatainer *Mesh);
    // Appends the container in mesh space (one layer per surface), mirrored input reversed so
    // it keeps facing out; with Snap the appended vertices go onto the paint surface.
    bool AddMeshIntoScene(comms::cMeshConatainer *Mesh, const comms::cMat4 *Transform, bool Snap);
    // AddMeshIntoScene of a file; false when nothing could be read.
    bool MergeMeshIntoScene(const char *FileName, const comms::cMat4 *Transform, bool Snap);
    // Append the whole mesh, the visible faces or the selected faces to the container in paint
    // space, each vertex moved by normalShift along its normal.
    void ToMesh(comms::cMeshConatainer *Out, float normalShift, const char *FileName);
    void VisToMesh(comms::cMeshConatainer *Out, float normalShift, const char *FileName);
    void SelToMesh(comms::cMeshConatainer *Out, float normalShift, const char *FileName);
    void WeldMesh(float Unused);

    // ---- seams and islands (ClusteredMeshIslands.cpp)
    // Every edge between faces of different UV sets becomes a seam; none is removed.
    void SetHardEdgesBetweenUVSets();
    // Removes every seam touching a face of the current UV set and layer.
    void ClearHardEdgessOnCurUVset();
    // Seams by grouping the faces on the six axis directions (all faces, or only those of the
    // current UV set and layer), then the islands rebuilt.
    void AutoEdges(bool AllFaces);
    // The up / down form over every face; the whole seam set is replaced.
    void AutoEdges2();
    // Islands flooded across the edges that are not in CutBy (null: none cuts); numbered faces
    // keep the smallest number of their group, other groups get new entries by lowest face.
    // Free face slots get no island.
    void ExpandClusters(uni_hash<unsigned int, DWORDS2, 63241, 256> *CutBy);
    // Every face loses its island; entries past the seeds go with their outlines.
    void ClearClusters();
    void KillClustersPreview();
    // Every face loses its island; all entries go.
    void EraseClusters();
    // EstimatedUVVerts from the border and seam edges.
    void EstimateUV();
    // Appends every face reachable over shared UV edges, in flood order; true when any.
    bool ExpandUV(DynArray<unsigned int> &Faces);
    void CopyUVFaces(DynArray<unsigned int> &Out);
    // The flattened outline of island Island with per-face stretch values (0..1, 0 for a
    // collapsed island): an empty record for no faces or more than 10,000, null when the
    // island cannot be flattened or the face count changed meanwhile. The caller owns it.
    ClusterPoly *CalcClusterInfo(unsigned int Island);

    // ---- unwrap and pack drivers (UVMapper.cpp): the UV tool's commands and the full
    // automatic unwrap enter here. Island numbers count from 1; the current UV set is CurUVSet.

    // Fills Out with island Island: corners split at seams into record vertices, one fan per
    // face from its apex of least summed distance. Faces with fewer than 3 distinct corners are
    // left out. False when some face's fan came out short.
    bool CreateCluster(unsigned int Island, UnwrapCluster &Out);
    // Rebuilds every UV vertex and UV loop from the packer's islands (placed ones normalised
    // into the unit square); faces in no packer island end without a UV loop.
    void CreateUV_FromWrapper(Wrapper &W);
    // Mode 1: flatten every island of the current set, equalise texel density and pack;
    // mode 0: only give every island its own UV vertices, coordinates kept.
    void Unwrap(int Mode);
    // Re-flattens the islands of the selected faces in place: kind 0 angle-based, 1 conformal,
    // 2 planar. An island that never had UVs gets the set's mean density.
    void UnwrapSelected(int Kind);
    // UnwrapSelected(0) of the faces of the current set that have no UV loop (one undo record).
    void UnwrapUnassigned(bool Unused);
    // One packer island per group of faces joined by shared UV edges.
    void CreateWrapperFromUV(Wrapper &W);
    // Equal texel density over the islands of the current set, then a pack (orientations kept).
    void AutoScale();
    // Packs the current layout; Keep: orientations as they are, else four are tried.
    void Pack(bool Keep);
    // Projects every island (one axis group each, after AutoEdges(true)) on its axis plane,
    // splitting off faces that overlap in projection, and packs them.
    void UnwrapDirectly();
    // A face's area in UV / in 3D (0 without loop), and its area ratio into Faces[f].areaRatio.
    float CalcUvSq(int Face);
    float CalcGeoSq(int Face);
    void CalcPolySqTrash(int Face);

    // ---- writing UV sets back into the paint mesh (UVApply.cpp)
    // Carries the UV sets into PMS through its parent faces and subdivision weights, after the
    // user's confirmation (the undo history is deleted). 1 when written, 0 for no UVs or Cancel.
    int ApplyUVSet(bool fromUVRoom, bool secondUV, bool snap);
    // The same for a paint mesh whose faces are this mesh's faces one to one (v not flipped).
    void ApplyUVtoPMS(PolyMesh *P);

    // ---- picking and snapping (ClusteredMeshPick.cpp)
    // The picking trees are rebuilt when MeshChanged is seen set or the element counts or
    // UVViewStamp moved and the content differs: an edit of Verts or of the loops must set
    // MeshChanged, as every edit does for the drawing.

    // The vertex, edge or face under the screen point (y upward, as the pick ray takes it) of
    // the current mirror copy (SurfaceModificator::SymmMul); all indices -1 when nothing is
    // picked. Excluded (or -1) is a vertex the vertex stage skips.
    PickResult Pick(int x, int y, bool verts, bool edges, bool faces, bool nearSurface, unsigned int Excluded);
    // The visible vertex nearest to p when it lies within Tolerance pixels on screen; else -1.
    unsigned int SnapVertex(const comms::cVec3 &p, float Tolerance);
    // The edge whose later and earlier loop ends lie nearest to a and b (summed, below 0.2);
    // out's indices -1 when none. The UV form scores UV edges and has no threshold.
    void FindClosestEdge(const comms::cVec3 &a, const comms::cVec3 &b, PickResult &Out);
    void FindClosestUvEdge(const comms::cVec3 &a, const comms::cVec3 &b, PickResult &Out);
    // The mirror counterpart under the pen symmetry, cached both ways; (-1, -1) without
    // symmetry or when none is found (then nothing is cached).
    DWORDS2 GetOppPEdge(DWORDS2 Edge);
    DWORDS2 GetOppUvEdge(DWORDS2 UVEdge);
    // How UV vertex UVVertex of OwnFace maps onto its mirror corner in MirrorFace; Out.Vertex -1
    // when there is no counterpart, also when the own corner's UV frame is degenerate.
    void CalcCorrespondence(int UVVertex, int MirrorFace, int OwnFace, VertCorrespondence &Out);
    // p projected onto the paint surface along dir (or the closest surface point). Face: the
    // paint face hit, -1 none, -2 snapping off or a voxel hit, -3 nothing hit or the closest
    // point used.
    comms::cVec3 Snap(const comms::cVec3 &p, const comms::cVec3 &dir, unsigned int &Face, bool alongDir);
    // p mirrored onto the kept side of the symmetry planes: false when p lay on the other side
    // (it is then projected onto the plane). Within Tolerance of a plane p is pulled onto it.
    static bool ApplySymmToPoint(comms::cVec3 &p, bool invert, float Tolerance);
    // p clamped to the kept side: 0 moved from the other side onto the plane, 2 pulled onto it
    // from within Tolerance, 1 left alone (also without symmetry). A given normal is flattened
    // onto the plane with the point. The second form leaves points of the other side alone.
    static int CheckPointSymm(comms::cVec3 &p, bool invert, float Tolerance, comms::cVec3 *Normal);
    static int CheckPointSymm2(comms::cVec3 &p, bool invert, float Tolerance, comms::cVec3 *Normal);

    // ---- viewport selection (ClusteredMeshSelect.cpp)
    // Append what the brush (PenRadius around the pen point) covers, connected to Hover's
    // vertex, face or edge; without a picked vertex every visible vertex in the brush.
    void CollectVertsInBrush(DynArray<unsigned int> &Out);
    void CollectFacesInBrush(DynArray<unsigned int> &Out);
    void CollectEdgesInBrush(DynArray<DWORDS2> &Out);
    // Selects the visible vertices closer than Radius to Centre, weighted 1 - t^2 (2 - t)^2.
    void CollectVertsInsidePen(const comms::cVec3 &Centre, float Radius);
    // The next vertex of the edge loop through (prev, cur) beyond cur, -1 where it ends.
    unsigned int GetNextEdge(unsigned int Prev, unsigned int Cur, bool allowIrregular, bool crossSeams);
    // The side opposite (a, b) across the quad in which b is followed by a, oriented for the
    // next step; (-1, -1) where the ring ends.
    DWORDS2 GetNextEdgeRing(unsigned int a, unsigned int b, bool Unused);
    // Append the loop or ring through Edge, both ways, stopping at the selection.
    void GetEdgeList(DWORDS2 Edge, DynArray<DWORDS2> &Out, int maxSteps, bool crossSeams);
    void GetEdgeRing(DWORDS2 Edge, DynArray<DWORDS2> &Out, int maxSteps);
    void SelEdgeLoops();
    void SelEdgeRings();
    // Selection conversions, each after one selection undo record; ToEdges answers 0 when
    // there was nothing to convert.
    int ToEdges();
    void ToFaces();
    void ToVerts();
    // Selects the edges whose faces meet at more than Angle degrees (after a full undo record).
    ClusteredMesh *SelSharp(float Angle);
    void ExpandConnectedSelFaces();
    // Whether the edge belongs to a shown face of the current UV set.
    bool GetEdgeVisibility(unsigned int a, unsigned int b);

    // ---- the UV view (UVViewMesh.cpp, UVViewDraw.cpp)
    // Rebuilds UVPolyMesh (stretch colours, 32-bit indices) and UVLineMesh (seams green) from
    // the faces of the current UV set; hidden faces are faint.
    void CreateUVMesh();
    // Batch, at their UV2Scr points, a UV edge, a face's UV outline and a 3-pixel square at a
    // UV vertex; an index of -1 or out of range draws nothing.
    void DrawUvEdge(DWORDS2 Edge, uint32_t Color);
    void DrawUvFace(int Face, uint32_t Color);
    void DrawUvVertex(int UVVertex, uint32_t Color);

    // ---- drawing in the viewport (ClusteredMeshDraw.cpp); main thread, inside a frame
    // The faces from the render meshes of DrawMeshes, rebuilt when MeshChanged is set, the
    // current UV set changed (which also clears the selection) or none exist; then the mirror
    // copies, the island seeds, the hover outline, the selection and the seams on top. The
    // wire mesh takes 4-byte indices, so a wire of any length is drawn whole.
    void DrawMesh();
    // The face's loop, or a marker of 4 pixels, at position + RetopoExtrusion x normal.
    void DrawFace(int Face, unsigned int Color);
    void DrawVert(int Vertex, unsigned int Color);
    // The backend start DrawMeshes were made under: an older start's buffers are forgotten.
    int DrawGeneration = -1;

    // ---- face and edge editing (ClusteredMeshEdit.cpp). Each edit keeps the loops and seams
    // right and the derived hashes as far as the next edit of its batch needs; a batch ends
    // with Cleanup(false).

    // Removes the face's loops; the slot goes to FreeFaces (record, selection, seams stay).
    void EraseFace(unsigned int Face);
    // Merges the edge's last two faces into one (in the earlier face's sense); a border edge
    // takes its face with it.
    void EraseEdge(unsigned int a, unsigned int b);
    // b goes into a at the midpoint, projected onto the surface.
    void CollapseEdge(unsigned int a, unsigned int b);
    // A vertex at fraction t from a into every face of the edge: (vertex, last UV vertex), -1
    // each when the edge has no face. Faces sharing the edge's UVs share the new UV vertex.
    DWORDS2 SplitEdge(unsigned int a, unsigned int b, float t);
    // Splits the face holding a and b (not as neighbours) along a-b into a new face of its layer
    // and the current UV set; testOnly answers without changing anything.
    bool ConnectVerts(unsigned int a, unsigned int b, bool testOnly);
    // Every corner `from` becomes `to` (seams and shared UVs carried); hashes not updated.
    void ReplaceVertex(unsigned int from, unsigned int to);
    // Merges into each selected vertex every vertex closer than 0.01; true when any.
    bool WeldSelectedVerts();
    // Turns every selected edge by one step inside its two faces (the corners after the edge,
    // or before it backwards); the turned edges replace them in the selection.
    void SpinSelEdges(bool backwards);
    // False when an existing face already runs one of the corners' sides in the new face's sense.
    bool CheckImpossibleFace(DynArray<unsigned int> &Corners);
    // Fraction of the point's projection along the edge (not clamped).
    float GetSplitPoint(DWORDS2 Edge, const comms::cVec3 &Point);
    // One ring step across a face of Edge to a selected, unvisited edge (the skip-th find
    // passed over): +1 when both run the face the same way in index order's terms, so the
    // split fraction carries over, -1 when it flips, 0 when nothing is found.
    int FindConnectiveEdge(DWORDS2 Edge, DWORDS2 &Out, int skip, uni_hash<int, DWORDS2, 3517, 512> &Selected,
                           uni_hash<int, DWORDS2, 3517, 512> &Visited);
    // Splits the ring of selected edges through a-b at fraction t (from a), every split point
    // on the same side, and cuts each ring face between its two points; the halves replace the
    // ring edges in the selection. Nothing when a-b is not selected.
    void SplitSelEdges(unsigned int a, unsigned int b, float t);
    // Draws the cuts SplitSelEdges would make (main thread, inside a frame); the mesh stays.
    void DrawSplittedSelEdges(unsigned int a, unsigned int b, float t);
    // Splits the face holding the path's end vertices along the path; inner points without a
    // vertex get one first (also for testOnly).
    bool ConnectVertsPoly(DynArray<uv_NewVert> &Path, bool testOnly);
    // Orders the corners into a face facing the viewer (four corners: the shortest cycle).
    void CreateFaceFromVerts(DynArray<unsigned int> &Corners);
    // The point lies inside the corners' polygon on screen (and the face may be made).
    bool CheckPtInVerts(DynArray<unsigned int> &Corners, const comms::cVec3 &Point);
    // Appends the Count visible, open vertices facing the viewer nearest to the point (none
    // when fewer exist); for four, three when the nearest lies closer than their centroid.
    void FindBestNearVerts(DynArray<unsigned int> &Out, const comms::cVec3 &Point, int Count);

    // ---- cleanup (ClusteredMeshCleanup.cpp)
    // Compacts the face array when more than 1024 slots are free.
    void KillEmptyFaces();
    // Rebuilds the derived hashes and removes what edits left degenerate; aggressive dissolves
    // every corner of valence 2.
    void Cleanup(bool aggressive);
    // The load's check of a stored mesh: erases faces of fewer than 3 distinct corners and drops
    // UV loops that do not fit their face; every other face keeps its corners in their order.
    // The number of faces erased or UV loops dropped.
    int DropBrokenFaces();

    // ---- quad repair and hole filling for the automatic retopology (ClusteredMeshQuads.cpp);
    // they read no selection and no tool state.
    // Merges triangle pairs and collapses the shortest edges between odd faces until no two
    // odd faces meet, then cuts faces of 6 or more corners.
    void CleanupQuads();
    // Watches CleanupQuads, for checks: called after each collapse (Cutting false) and once before
    // the cutting step (Cutting true). Default: nothing.
    static void (*QuadRepairWatch)(ClusteredMesh &M, bool Cutting);
    // Puts QuadRepairWatch back to its default.
    static void ResetAll();
    // Two pentagons on an edge whose opposite corners both have valence 3 become four quads.
    void CleanupQuads2();
    // Fills every border loop with one face, facing like its neighbours, without UVs.
    void CloseHoles();
    // The border loop nearest to the point among visible vertices facing the viewer: a chain
    // when it does not close, empty beyond 81 vertices; Out unchanged when no border is seen.
    void FindBestHole(DynArray<unsigned int> &Out, const comms::cVec3 &Point);
    // Fills the loop with triangles around Centre (facing the viewer), then cleans up and
    // rebuilds the tool's islands.
    void CreateFaceFromCap(DynArray<unsigned int> &Loop, unsigned int Centre);
    // The same with one face over the loop.
    void CreateSingleFaceFromCap(DynArray<unsigned int> &Loop, unsigned int Unused);
    // Selects the edges leaving a chain of at most 8 edges between two 3-valent vertices;
    // true when one is found. Nothing is removed.
    bool FindAndremoveQuadSnake();
    // Pairs every odd face with the nearest odd face across the mesh and collapses the edges
    // of the path between them.
    void RemoveNGons();

    // ---- extrusion and bevel (ClusteredMeshExtrude.cpp)
    // Copies of the selected edges' ends moved by the cursor's offset from the nearest end and
    // projected onto the surface, one quad per edge wound against the edge's face; the copies'
    // edges become the selection. Without Make nothing is made and the selection empties.
    void MakeEdgeExtrude(const comms::cVec3 &Point, bool Make);
    // Keeps only edges of exactly one face selected and draws the quads MakeEdgeExtrude would
    // make (main thread, inside a frame).
    void DrawEdgeExtrudePreview(const comms::cVec3 &Point, bool Make);
    // Splits the selected edges into strips at zero width, then lets the bevel box set the
    // width; any answer but OK undoes the whole bevel through the undo store. Works on
    // uvtool()'s mesh, which the undo record holds.
    void MakeBevel(float Unused);

    // ---- subdivision and mirror symmetry (ClusteredMeshSubdiv.cpp)
    // One split of every visible face of the current layer around its centre: old corners stay,
    // every new point goes onto the surface.
    void Subdiv();
    // The same for one face, reusing a corner that already lies straight in a side's middle.
    // Callers run CreateTopoLists, CalcFacesNormals and Cleanup(false) afterwards.
    void SubdivFace(unsigned int Face);
    // Every vertex to its Catmull-Clark vertex point, topology kept; a vertex without faces or
    // without neighbours stays.
    void SmoothWithCC();
    // Rebuilds the far side of the pen's symmetry planes as the mirror of the kept side.
    void ApplySymmetry(bool onlyCurrent);

    // EraseEdge's working corner and UV lists, emptied at every call, never freed.
    DynArray<unsigned int> EraseKeep, EraseGone, EraseKeepUV, EraseGoneUV;

    // ---- moving, smoothing, sliding and relaxing (ClusteredMeshMove.cpp); MeshChanged set
    // Every selected vertex by Delta x its weight, then snapped back (misses reverted).
    void MoveSelected(const comms::cVec3 &Delta);
    // Each selected vertex onto the surface (along the view for a single one, else its normal);
    // a miss (with revertOnMiss) or a jump beyond max(5, its longest edge) goes back to PosBackup.
    void SnapSelectedVerts(bool revertOnMiss, bool alongDir);
    // The selection toward its neighbours' mean (border vertices along the border, or kept),
    // blended by weight x SmoothDegree capped at 0.7, then snapped.
    void SmoothSelected(bool keepBorders, bool alongDir);
    // Smooths the selection (retopology select-and-operate on vertices) or every visible vertex.
    void SmoothAll();
    // Selected edges slide from their UndoPos places toward the side the drag points to, by
    // the one fraction of the edge nearest From.
    void SlideEdges(const comms::cVec3 &From, const comms::cVec3 &To);
    // Evens the selected faces' UV edge lengths against their 3D lengths.
    void SmoothSel();
    // UV vertex UVVertex relaxed toward its UVCross neighbours (mesh unchanged); the debug
    // segments show the targets.
    comms::cVec2 RelaxVertex(int UVVertex);
    // A full undo record, then the selected UV vertices a quarter of the way to their
    // neighbours' mean.
    void uvRelax();

    // ---- UV-space selection and tweaking (UVSpaceSelection.cpp), on the current UV set
    // The UV vertex nearer than 0.05, the UV edge nearer than 0.1 and the last face holding the
    // point; none while a selection shape is drawn.
    // From this many faces on the picks read a UV-space grid of the vertices, faces and face
    // sides (rebuilt when MeshChanged is seen set or the counts, the set or the draw stamp
    // moved); the answers are those of the plain scans.
    static int UVGridFaces;
    int GetNearVert(comms::cVec2 UV);
    DWORDS2 GetNearEdge(comms::cVec2 UV);
    int GetNearFace(comms::cVec2 UV);
    // The vertex, face (by its centre) or edge (feet 0.2..0.8 only) under the point into
    // Out.Vertex, Out.Face and Out.EdgeV1/EdgeV2; whether any.
    bool GetNearSomething(comms::cVec2 UV, PickResult &Out);
    // {left, top, width, height} of the selection's UVs; width -infinity with nothing selected.
    void GetSelUvRect(float Out[4]);
    void OnUV_LMB(float u, float v);
    bool OnUV_Sel(float u, float v, bool Fresh);
    bool OnLMB_DBL(float u, float v);
    bool OnMMB_DBL(float u, float v);
    // The selection converted to one kind after a selection undo record; nothing (and no
    // record) when there is nothing to convert.
    void uvToFaces();
    void uvToEdges();
    void uvToVerts();
    // TempSel under the brush (pen shape weights; mirrors with AddMirrors), under the tweak
    // pick (true when something was picked) or from the selection.
    void CreateTempSel(bool AddMirrors);
    bool CreateTweakTempSel();
    void UvSelToTemp();
    void CollapseTempSelVerts(comms::cVec2 Target, float Amount, float Radius);
    void SmoothTempSelVerts(float Unused);
    // Shift, rotation (radians) and scales of the selection about its centre.
    void TransformSel(comms::cVec2 Shift, float Angle, float ScaleU, float ScaleV, bool FlipU, bool FlipV,
                      bool faces, bool edges, bool verts, bool islands);
    // The cached or fresh counterpart record; null without symmetry or for an unused vertex.
    VertCorrespondence *GetUvCorrespondence(int UVVertex);
    int GetOppUvVert(int UVVertex);

    // ---- matching UV islands (UVIslandMatch.cpp)
    void CreateEdgeList(comms::cList<int> &Faces, comms::cList<TopoVertex> &Border, TopoIntermediate *Topo);
    bool TryToSubst(comms::cList<TopoVertex> &First, comms::cList<TopoVertex> &Second, comms::cList<int> &Pairs,
                    TopoIntermediate *Topo);
    // The listed faces take the UV layout of the selected ones when the topologies match
    // (one undo record); otherwise nothing changes.
    void PasteUVFaces(DynArray<unsigned int> &List);

    // ---- the picking trees
    const MeshPickTree &PickTriangles();
    const MeshPickTree &PickPoints();
    MeshPickCache *PickCache = nullptr; // owned
};

// Reverses the list in place.
void InvA(DynArray<unsigned int> &List);
// The UV change stamp compared with UVViewStamp.
int GetUVHash(ClusteredMesh *Mesh);
// p mirrored in every plane of the pen symmetry mask about the symmetry centre.
void SymmMirror(comms::cVec3 &p);
// The pixel distance on screen of two world points; 100000 when their depths differ by more
// than 20.
float GetScreenDistance(const comms::cVec3 &a, const comms::cVec3 &b);
// The same, but 100000 only when b lies deeper than a by more than max(1.5, ViewBias).
float GetScreenDistance2(const comms::cVec3 &a, const comms::cVec3 &b);
// Orders (index, distance) pairs by distance.
struct IdxDist {
    int32_t Index;
    float Distance;
};
int cms_idw_compare(const void *a, const void *b);
