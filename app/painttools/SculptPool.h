// SculptPool: the vertex-level editing state of the surface sculpt tool on the scene's paint
// mesh PMS. Per vertex it keeps a selection weight, an unfrozen factor (1 - freeze), the
// position at the start of the current drag and a reference position; for the mesh a table of
// each vertex's neighbours, the lists of selected vertices and faces, handlers and the backups
// of one open undo step.
//
// - Per-vertex arrays are indexed by PMS's position index and sized by Enter. The pool is valid
//   only while PMS keeps the vertex, normal and face counts it entered with; operations do not
//   check indices against the mesh (UpdateFreeze alone tests the size).
// - Positions are in mesh units; world units are mesh units times PMS.ModelScale (s). The pen's
//   symmetry centre, radius and picked points are world units.
// - Faces are walked by their own corners (m corners, the closing repeat left out), so
//   triangles and n-gons read no entry past their list.
// - The pool mirrors across one plane only: the highest axis of GeneralPen::SymmetryMask
//   (PrepareSymmParams).
//
// Main thread only, except the face workers of the bake.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

class PolyMesh;
namespace comms {
class cMat4;
class cWidget;
} // namespace comms

// A handler: a point of the mesh with a radius that grabs the vertices around it. A plain
// record (the pool's array copies it as bytes): Free releases what it owns.
struct HandlerInfo {
    comms::cVec3 Pos;    // mesh units
    comms::cVec3 Unused; // zero when a handler is added; nothing reads it
    float Radius;        // mesh units
    int Vertex;
    comms::cWidget *Widget;       // owned; never set by the pool
    DynArray<float, 15> *TopDist; // owned; one topological distance per vertex, built on demand
    // Frees a set widget through the widget registry and the distance map; both become null.
    void Free();
};

// A selection kernel: writes the position from the start position and the weight (w x u).
using fnSelModification = float (*)(comms::cVec3 &Pos, const comms::cVec3 &Start, float Weight, PolyMesh *Mesh);
// A brush kernel: moves the position (and may change the weight) along the brush normal.
using fnSculptModification = float (*)(comms::cVec3 &Pos, float &Weight, const comms::cVec3 &Normal, PolyMesh *Mesh);

class SculptPool {
public:
    // Everything empty, no active handler.
    SculptPool();
    ~SculptPool();
    SculptPool(const SculptPool &) = delete;
    SculptPool &operator=(const SculptPool &) = delete;

    // ---- lifecycle (SculptPool.cpp)

    // Sets the pool up for PMS: stale cell meshes, fresh normals, drag-start and reference
    // positions, weights kept for the vertices they cover (0 for new ones), the unfrozen
    // factors, the neighbour table and the carcass-edge bits.
    void Enter();
    // Drops the handlers and empties the per-vertex arrays, the lists and the neighbour table;
    // FaceEdgeBits and the undo backups stay.
    void Clear();
    // Unfrozen again from PMS's freeze values; nothing unless it holds one entry per vertex.
    void UpdateFreeze();
    // VertNeighbours from Mesh's faces: each pair of consecutive corners are neighbours.
    void CreateVNV(PolyMesh *Mesh);
    // DragStartPos = the current positions.
    void StartDrag();
    // SelVerts (each once) and SelFaces (face order) from the non-zero weights; NaN counts.
    void CreateSelLists();
    // The vertex's position goes into the open undo step unless it is there; Touched(v) = 1.
    void AddVeretexToUndo(int Vertex);
    // The vertex's weight goes into the open undo step unless it is there.
    void AddSelToUndo(int Vertex);
    // Closes the open undo step: the stroke's faces are invalidated, then one "VERT" step
    // when positions were backed up (weights of the same step are dropped), else one "VSEL"
    // step when weights were; nothing is written for an empty step.
    void TryUndo();
    // Every handler freed and dropped; no active handler.
    void ClearAllHandlers();

    // ---- handlers (SculptHandlers.cpp). World points and radii are mesh units times s.

    // A handler on the vertex nearest p / s with radius r / s, then activated (additively while
    // Ctrl or Shift is held). Nothing on a mesh without vertices.
    void AddHandler(const comms::cVec3 &p, float r);
    // Handler i freed and removed (later ones move down); no active handler. Nothing for an
    // index outside the list.
    void RemoveHandler(int i);
    // The soft region of handler i: every handler's distance map built where missing, then
    // SelWeight from the radius-normalised distances to i and to the nearest other handler.
    // A vertex a handler does not reach counts as infinitely far from it, so every weight is
    // finite. No smoothing, no lists, no backups.
    void HandlerRegion(int i);
    // HandlerRegion, 4 unrecorded smoothing passes, with Additive the larger of each weight and
    // the one before, then the lists. Nothing for an index outside the list.
    void ActivateHandler(int i, bool Additive);
    // Map gets one shortest edge-path length along VertNeighbours per vertex of PMS from v
    // (1e-10 at v itself); 0 for a vertex not connected to v. All 0 for v outside the mesh.
    void CreateTopDistMap(int v, DynArray<float, 15> &Map);
    // A click in the handler mode: activates the first handler whose sphere the mouse's pick
    // ray crosses and starts the tool's drag from it, else adds a handler at the pick p with
    // the pen radius when the pick hit.
    void OnClickOnHandlers(const comms::cVec3 &p);
    // Each handler as a sphere: red when active, yellow under the mouse, else green. Refreshes
    // the handlers' positions from their vertices. The point is not used.
    void DrawHandlers(const comms::cVec3 &p);
    // The ".roi" file: "HAND", the vertex count, N, then per handler its vertex and world
    // radius. False (logged) when the file cannot be written.
    bool StoreHandlers(const char *Path);
    // Adds the file's handlers for vertices that have none yet, with their distance maps; no
    // handler active, the weights unchanged. Safe on untrusted files: false with one log line
    // and nothing changed unless the file is exactly 12 + 8N bytes for this mesh's vertex
    // count with every vertex in range and every radius finite and above 0.
    bool RestorHandlers(const char *Path);

    // ---- mirroring across the active plane (SculptPool.cpp)

    // MirrDirVect, MirrMulVect from the highest set bit of the symmetry mask (both kept when
    // none is set); MirrThickness = the pen radius.
    static void PrepareSymmParams();
    // The share (0..1) of the direct result at p (mesh units): 1 without symmetry, blended
    // over one pen radius on each side of the plane, 0 fully mirrored.
    static float GetDegreeWhereIsPoint(const comms::cVec3 &p);
    // p mirrored across the plane, mesh units in and out.
    static comms::cVec3 GetOppositePoint2(const comms::cVec3 &p);
    // Whether p (mesh units) is on the direct side: always without symmetry.
    static bool IsOnDirectSide(const comms::cVec3 &p);

    // ---- selection (SculptSelection.cpp). Each backs up the weights it changes and ends with
    // CreateSelLists unless said otherwise.

    void ClearSelection();
    // Non-zero weights times k, capped at 1.
    void GrowSelection(float k);
    // Raises weights to the mean of their neighbours, in index order (later vertices see the
    // raised ones).
    void WideSelection();
    // Each weight becomes the largest (Expand) or smallest (Conract) neighbour weight.
    void ExpandSelection();
    void ConractSelection();
    // Passes of the neighbour mean; without Record no backup and no list rebuild.
    void SmoothSelection(int Passes, bool Record);
    // The pen's screen selection shape: mode 0 replace, 1 add, 2 subtract; others nothing.
    void ApplyRect(int Mode);
    // A gradient from p1 (0) to the screen-parallel end point of p2 (1), mesh units. Two
    // points that project onto one screen point change no weight and record nothing.
    void Set2PSelection(const comms::cVec3 &p1, const comms::cVec3 &p2);
    // Weight 1 on the visible part connected to the vertex nearest p, then spread to the
    // rest of its connected part; makes no backups.
    void SelectClosedObject(const comms::cVec3 &p);
    // The brush footprint of the stroke engine's near vertices: op 0 and -1 add a x b, 1 the
    // larger, 2 the smaller of the weight and 1 - b, 3 smooths; clamped to [-1, 1]. No list
    // rebuild.
    void AddCurrVertsListToSelection(float a, int Op);
    // The same for the brush and every mirror copy (their op-0 footprints subtract); rebuilds
    // the lists.
    void AddCurrVertsListToSelectionWithSymmetry(int Op);
    // The weighted centre of the selection (mesh units), of DragStartPos or the current
    // positions; the soft border dominates.
    comms::cVec3 GetCenter(bool FromDragStart);

    // ---- deformation (SculptDeform.cpp). The transforms start from DragStartPos, do nothing
    // without selected vertices and end with RecalcNormals.

    // M is a world-space matrix.
    void ApplyTransform(const comms::cMat4 &M);
    // Turns the direction from the centre to a (world) towards a + s dv (dv mesh units).
    // Parallel directions leave every vertex at its drag-start position.
    void ApplyRotateTransform(const comms::cVec3 &a, const comms::cVec3 &dv);
    // Scales about the centre by the ratio of the distances; a drag start on the centre leaves
    // every vertex at its drag-start position.
    void ApplyScaleTransform(const comms::cVec3 &a, const comms::cVec3 &dv);
    // Moves the selection by dv (mesh units); a is not used.
    void ApplyTranslation(const comms::cVec3 &a, const comms::cVec3 &dv);
    void ApplySelModification(fnSelModification Fn);
    // The corner normals of the selected faces and SelNormal, SelNormalMirror.
    void RecalcNormals();
    // One brush step of a sculpt kernel over the stroke engine's lists; the float is not read.
    void ApplySculptModification(fnSculptModification Fn, float);
    // One brush step of smoothing with the strength 0..1.
    void ApplySmooth(fnSculptModification Fn, float Strength);

    // ---- baking into the layers (SculptBake.cpp). The helpers read VertNeighbours, which
    // must describe Mesh.

    // Turns the base vertices' change since RefPos into displacement of the current layer on
    // the faces around moved vertices and moves the vertices by the change of their smoothed
    // points. Final: the tool leaves (RefPos kept); otherwise the sculpted positions become
    // the new RefPos. A vertex whose result is not finite stays at its RefPos (one warning).
    void ApplyChanges(bool Final);
    // Bakes one face; on the face workers. A final bake's undo copies are taken before them.
    void ApplyOneFace(int Face);
    // Corner normals of Mesh for one position per vertex, added into Normals (one entry per
    // normal of Mesh) and normalised; a zero one becomes (0, 0, -1).
    void CalcNormals(PolyMesh *Mesh, DynArray<comms::cVec3, 15> &Pos, DynArray<comms::cVec3, 15> &Normals);
    void CalcNormals(DynArray<comms::cVec3, 15> &Pos, DynArray<comms::cVec3, 15> &Normals);
    // Out = the Catmull-Clark vertex point of every vertex of Mesh for Pos.
    void CalcSmoothedPos(PolyMesh *Mesh, DynArray<comms::cVec3, 15> &Pos, DynArray<comms::cVec3, 15> &Out);

    // ---- members, in this order
    DynArray<comms::cVec3, 15> DragStartPos;
    DynArray<comms::cVec3, 15> RefPos;
    // Bit 0: moved since entering; bit 1: neighbour of such a vertex (set while baking).
    DynArray<unsigned char, 15> Touched;
    DynArray<float, 15> SelWeight;
    DynArray<float, 15> Unfrozen;
    DynArray<unsigned int, 15> SelVerts;
    DynArray<unsigned int, 15> SelFaces;
    // Bit i (1..7): the edge from corner i - 1 to corner i is an edge of the carcass.
    DynArray<unsigned char, 15> FaceEdgeBits;
    uni_hash<unsigned int, unsigned int, 65536, 2048> VertNeighbours;
    comms::cVec3 SelNormal{0.0f, 0.0f, 0.0f};
    comms::cVec3 SelNormalMirror{0.0f, 0.0f, 0.0f};
    uni_hash<comms::cVec3, unsigned int, 3517, 512> PosBackup;
    uni_hash<float, unsigned int, 3517, 512> WeightBackup;
    uni_hash<unsigned int, unsigned int, 32768, 1024> StrokeFaces;
    DynArray<HandlerInfo, 15> Handlers;
    int ActiveHandler = -1;
    DynArray<unsigned int, 15> ActiveHandlers;
    // Filled and emptied by the bake.
    DynArray<comms::cVec3, 15> RefSubdPos;
    DynArray<comms::cVec3, 15> CurSubdPos;
    DynArray<comms::cVec3, 15> CurPosCopy;
    DynArray<comms::cVec3, 15> CurNormals;
    DynArray<comms::cVec3, 15> RefPosNormals;
    DynArray<unsigned int, 15> ChangedFaces;

    // Border hardness of handler regions.
    static float Hardness;
};

// The active mirror plane's unit normal and the factors (-1 on its axis) that mirror across it.
extern comms::cVec3 MirrDirVect;
extern comms::cVec3 MirrMulVect;
// Half-width of the blend band across the plane: the pen radius (world units).
extern float MirrThickness;
// The pen frame of the current brush step, read by the kernels.
extern comms::cVec3 GL_T, GL_N, GL_B;
// The final flag of the bake in progress.
extern bool mp_Exit;
// The pool whose bake the face workers serve.
extern SculptPool *Curr_SCP;
// Guards the dirty-face set and ChangedFaces during the bake (cSpinLockGuard).
extern volatile unsigned char ApplyOneFaceMutex;

// ApplyOneFace of Curr_SCP: the face operation of the bake.
void ApplyModToFaces(int Face);

// A random value in [-a, a] in steps of a / 16384.
float rnv(float a);
