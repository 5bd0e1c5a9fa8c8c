// SurfaceModificator: the stroke application engine of the paint mesh. A stroke arrives as a
// pick per frame; each pick starts a segment from the previous pick to the current one, straight
// or curved (a parabola that continues the previous segment smoothly). The class has no
// instance data: every piece of stroke state is a static, so any instance (the stroke
// modificators are subclasses) works on the one stroke.
//
// The statics the paint mesh also reads (positions, radii, strip coordinates and the copies'
// arrays) are fields of one StrokeStateGlobals record (app/paintmesh/FaceUndo.h); the statics of
// the same names here refer to them. SurfaceModificator_InstallHooks hands that record and the
// other stroke values to the paint mesh's hooks.
//
// Main thread only; face workers read the state while a segment is applied.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "app/layers/PointFunctions.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class PolyMesh;
struct AABoundBox;
struct Rct;
struct SurfacePick;

// A vertex collected under the stroke or in a region.
struct PickedVertInfo {
    uint32_t VertIndex;   // position vertex
    uint32_t UVVertIndex; // the face corner it was reached through
    uint32_t NormalIndex;
    comms::cVec3 ScaledPos;  // world units, except where CreateObjPick says otherwise
    comms::cVec3 VertNormal; // the current normal
    float StrokeDist;        // distance to the segment; set by the flood fill only
};

// A vertex as the running stroke found it first: its position in mesh units and its normal
// (twice: the second copy is the applier's to move on).
struct VertexBackup {
    comms::cVec3 Pos;
    comms::cVec3 N;
    comms::cVec3 N1;
};

class SurfaceModificator {
public:
    SurfaceModificator();
    virtual ~SurfaceModificator() = default;
    SurfaceModificator(const SurfaceModificator &) = delete;
    SurfaceModificator &operator=(const SurfaceModificator &) = delete;

    // Applies the current segment with the modificator's kernel (nothing here).
    virtual void Apply() {}
    // Whether the modificator asks to be applied again while the pen stands still.
    virtual bool UpdateDuringStand() { return false; }

    // Starts a segment at the mesh's pick with radius r (world units).
    static void Set(PolyMesh *Mesh, float r);
    // Decides straight or curved and prepares the curve of the current segment.
    static void PrepareCubic();
    // p - d(t), d(t) the offset of the segment point at t from PrevPos.
    static comms::cVec3 GetCubicDV(const comms::cVec3 &p, float t);
    static float GetCubicR(float t, bool Clamp);
    // Unit stroke direction at t.
    static comms::cVec3 GetRodeDir(float t);
    // The vector from the nearest segment point to p, and that point's parameter.
    static comms::cVec3 GetDVToRode(const comms::cVec3 &p, float &t);
    // The same for the previous segment (PrevPrevPos to PrevPos), always straight.
    static comms::cVec3 GetDVToRodeP(const comms::cVec3 &p, float &t);
    static float GetDistToRode(const comms::cVec3 &p);
    // The stroke frame: tangent, normal, binormal; ShapeOptions applies the current shape's
    // motion alignment, random rotation and flips.
    static void GetTNB(comms::cVec3 &T, comms::cVec3 &N, comms::cVec3 &B, bool ShapeOptions);
    // BrushMinRadius (world size of one texel under NearFaces) and DefaultMipLevel.
    static void CalcBrushMip();

    // ---- the next segment's preview in the line and curve modes (pressure types 4 and 5),
    // drawn only after the first point (GeneralPen::NumAccumulatedPoints above 0) with the
    // cursor position p as the candidate point. The stroke state is put back afterwards,
    // except PrevN (LastNormal, as the next Set makes it) and the curve coefficients.
    // In the viewport (world units; nothing while the pick was made in the UV view).
    static void DrawCubicCurvePreview(comms::cVec3 p);
    // In the UV view (p a texel position of the UV view's render target).
    static void DrawCubicCurvePreviewUV(comms::cVec3 p);

    // ---- applying a point callback to the current segment (StrokeApplication.cpp), main
    // thread. Each collects the points under the segment, saves the near faces to the stroke
    // history when SaveUndo is set, runs the face workers (FaceWorkers.h) and brings the
    // mesh's derived data up to date. Nothing happens without a segment (M null); a hidden
    // current layer gets the warning and no change.

    // Chooses the per-texel, UV-view or per-vertex way (pressure types 4 and 5 resample the
    // segment); Replay takes the dabs of the stroke trajectory (never with SetPoints).
    static void ApplyModFunfcion(fnModPoint Fn, bool SaveUndo, bool Replay);
    // On the faces with a per-texel store.
    static void ApplyModFunfcionPL(fnModPointPL Fn, bool SaveUndo);
    // The per-vertex and per-texel ways while the mesh is painted in the UV view.
    static void ApplyModFunfcionUV(fnModPoint Fn, bool SaveUndo);
    static void ApplyModFunfcionUVPL(fnModPointPL Fn, bool SaveUndo);
    // ApplyModFunfcion for the stroke, then for every copy the symmetry mask selects, with x
    // the outermost loop (copies 4x + 2y + z ... in the order (0,0,1), (0,1,0), ..., (1,1,1)).
    static void ApplyModFunfcionSymm(fnModPoint Fn, bool SaveUndo, bool Replay);
    // ---- applying a point callback inside a closed selection shape or to whole faces
    // (SelectionApplication.cpp), main thread, on the lists a region pick collected. Every
    // point is weighted by the selection (GeneralPen::GetSelWeightZ, or GetSelWeight in the UV
    // view) instead of a pen; PenX is 1 - weight. Rect and Fade are handed on to the weights,
    // which read the current shape's own geometry. A hidden current layer gets the warning
    // and no change (not in the per-texel twin).

    // Points facing the viewer (all of them unless IgnoreBackFaces) and seen by the
    // selection's depth buffer; hands over to the per-texel or UV-view twin.
    static void ApplyModFunfcionInRect(fnModPoint Fn, Rct Rect, float Fade, bool SaveUndo);
    // The same on per-texel faces; chunks whose projected square misses Rect are skipped.
    static void ApplyModFunfcionInRectPL(fnModPointPL Fn, Rct Rect, float Fade, bool SaveUndo);
    // Grid points laid on the faces' UV quads, no facing or depth factor.
    static void ApplyModFunfcionInRectUV(fnModPoint Fn, Rct Rect, float Fade, bool SaveUndo);
    // Texels in the UV view: every texel of the chunks meeting Rect is called, those outside
    // the selection with strength 0 and PenX 1; the faces' freeze states are left alone.
    static void ApplyModFunfcionInRectUVPL(fnModPointPL Fn, Rct Rect, float Fade, bool SaveUndo);
    // ApplyModFunfcionInRect for the selection, then for every copy of the symmetry mask in
    // the order of ApplyModFunfcionSymm, each on its own mirrored pick (CreateRectPick).
    static void ApplyModFunfcionInRectSymm(fnModPoint Fn, Rct Rect, float Fade, bool SaveUndo);
    // Every grid point (faces with a stroke copy) or texel (tiles with a layer block and a
    // stroke-start copy) of the near faces with full weight; the faces are saved to the
    // stroke history first. Updates the progress display at every 2048th face.
    static void ApplyToAll(fnModPoint Fn, bool GeometryChanges);

    // Every application reseeds the shared random generator with this, so random per-point
    // choices repeat on every segment.
    static constexpr unsigned int StartRandom = 1234;

    // ---- segment state
    static PolyMesh *M;
    static SurfacePick *Pick; // null: no segment under way
    static comms::cVec3 &CurrPos, &PrevPos, &PrevPrevPos;
    static float &Radius, &PrevR;
    static float PrevPrevR; // -1: no predecessor
    static float maxR, TR, InfRadius;
    static comms::cVec3 &CenterPos;
    static comms::cVec3 MovDir;
    static comms::cVec3 &PrevN;
    static comms::cVec3 LastNormal;
    static comms::cVec3 ViewDir, UpDir, RightDir;
    static float SymmMul[3];
    static bool SetPoints;
    static float SmoothCoef;
    static bool EnableCubEq;
    static comms::cVec3 T, r1, rT;
    static float T2, t2coef, t3coef;
    static float BrushMinRadius;
    static float BrushExtraPressure, BrushExtraPressurePrev;
    static float DefaultMipLevel;
    static bool FullUVPaintMode;
    static bool UseViewDir;
    static bool IgnoreBackFaces;
    static bool SmoothBackFaces;
    static bool InvB;
    static bool SimplifiedMaker;
    // The per-texel workers also visit texels whose tile has no block of the current layer.
    static bool ApplyToEmptyLayer;
    static bool SkipAction;
    static float Pressure, PrevPressure, PrevPrevPressure;
    static float RealPressure;
    static float &StartU, &PrevStartU;
    static float StartSp;
    static float Degree;

    // ---- per symmetry copy (index x + 2y + 4z, 1 to 7; 1 also the topological copy)
    static comms::cVec3 (&PrevPrevPosS)[8], (&PrevPosS)[8], (&CurrPosS)[8], (&CenterPosS)[8], (&PrevNS)[8];
    static float (&PrevStartUS)[8], (&StartUS)[8];
    static int32_t PickFaceID[8];

    // ---- point collection (PointCollection.cpp), main thread only. Each collection empties
    // the three lists and refills them: NearVerts holds no vertex twice, InsideVerts only
    // vertices of NearVerts, NearFaces every collected face once; face visit marks are clear
    // and vertex weights at rest afterwards.

    // Collects for the current segment by the configured method; the average normal under
    // the brush. (0, 0, 0) without a pick or on a locked face, LastNormal without a face.
    static comms::cVec3 CreateVertList();
    // The spatial search through the mesh's cells; the average normal, zero when nothing.
    static comms::cVec3 CreateVolumePick2();
    // The search through the texture-space grid of the UV view; always (0, 0, -1).
    static comms::cVec3 CreateVertListUV();

    // ---- region picks (RegionPicks.cpp): the same lists from a region of the scene's mesh.
    // Screen rectangle (the UV view's when the pick was made there).
    static void CreateRectPick(Rct rect);
    static void CreateRectPickUV(Rct rect);
    // The faces of every spatial sub-cell that meets the box (world units).
    static void CreateVolumePick(const AABoundBox &Box);
    // Every editable, visible face of the material and object (-1: any); ScaledPos holds
    // positions in mesh units here.
    static void CreateObjPick(int Material, int Object);

    static DynArray<PickedVertInfo> NearVerts;
    static DynArray<unsigned int> InsideVerts;
    // The faces under the segment; read by CalcBrushMip and, through the paint mesh's hook,
    // by its face operations.
    static DynArray<int, 15> NearFaces;
    // Stroke-start positions and normals of the vertices the stroke has changed, by vertex.
    static uni_hash<VertexBackup, unsigned int, 3517, 512> Backup;

    // ---- the stroke's end and its backup (StrokeModificators.cpp), main thread
    // Owned arrays of 3-vectors by vertex; nothing adds to it, ClearSculptHash frees them.
    static uni_hash<comms::cVec3 *, unsigned int, 3517, 512> SculptHash;
    static void ClearSculptHash();
    // Ends the stroke: the cells of the backed-up vertices get their boxes recomputed, the
    // vertex backup is emptied, the face history is committed as one undo step and the
    // mesh's layer-list text is cleared. Called at a stroke's end and before undo and redo.
    static void KillBackup();
    // Returns the stroke's mesh, its per-texel layers and the current voxel object to their
    // state at the stroke's start, writing nothing into the undo store; the stroke stays open.
    static void RestoreBackup();
};

// Inside vertices of the last spatial search plus 100: sizes the next search's edge table.
extern int LastPickSize;

// p minus the nearest point of segment ab; t the unclamped projection parameter (0.5 for a
// degenerate segment).
comms::cVec3 GetPointToLineDV(const comms::cVec3 &p, const comms::cVec3 &a, const comms::cVec3 &b, float &t);
// The same with t clamped to [0, 1] and the length from a fast reciprocal square root.
comms::cVec3 GetPointToLineDV01(const comms::cVec3 &p, const comms::cVec3 &a, const comms::cVec3 &b, float &t);
// Distance from p to segment ab; t clamped to [0, 1] (0.5 for a degenerate segment).
float GetPointToLineDist3D(const comms::cVec3 &p, const comms::cVec3 &a, const comms::cVec3 &b, float &t);
float GetPointToLineDist2D(const comms::cVec2 &p, const comms::cVec2 &a, const comms::cVec2 &b, float &t);

// Installs the stroke state into the paint mesh's hooks (the state record, last normal,
// pressure, stroke positions and entry, the vertex backup and the near faces, the sculpt hash's
// clearing and the backup's emptying), the freer of the tiles' brush-sample blocks into the
// undo store's, and KillBackup as the undo store's stroke commit. Main thread, at start-up;
// twice changes nothing.
void SurfaceModificator_InstallHooks();
