// VolumeObject: one voxel layer, a sparse unbounded grid of cells (VolumeCell.h) keyed by
// signed cell coordinates, with the per-cell surface meshes, the sets that tell the mesher
// which cells changed, the undo copies of the current operation and its placement.
//
// - Object space is in voxels. Voxel (x, y, z) lies in cell (x >> 3, y >> 3, z >> 3) at local
//   (x & 7, y & 7, z & 7); cell (i, j, k) spans [8i, 8i + 8] per axis.
// - Cell pointers stay valid until the cell is deleted (DeleteCell, DelUnused, Clear) or the
//   object destroyed.
// - Threads: everything runs on the main thread except the per-cell kernels of a parallel
//   pass, which touch only their own cell. Inside such a pass GetCell with create or backup,
//   and pool traffic through Explicit/Compact, must pass lock = true (vc_CellMutex3). The
//   dirty sets are never locked: mark cells on the calling thread.
// - Failure: absent cells read 0; a failed allocation leaves a cell uniform (or GetCell
//   answers null) and is logged by the allocator.
#pragma once

#include "app/MC/voxel/ABOcTree.h"
#include "app/MC/voxel/MCMeshInCell.h"
#include "app/MC/voxel/PickedPool.h"
#include "app/MC/voxel/VolumeCell.h"
#include "app/MC/voxel/VoxOpParams.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/core/AABoundBox.h"
#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "app/render/Rct.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "app/reflection/TotalPool.h"
#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

#include <atomic>
#include <cstdint>

class BinStream;
namespace comms {
class cMeshConatainer;
}
class QuadContext;
class TriangulationContext;
class VolumeObject;
class PolyMesh;
struct MergeQueueElement;
struct ClothSimStruct;
class VoxTreeBranch;
class StaticMesh;
struct VoxelCastCopy;
struct VORenderQueue;
class ShaderEstimator;
struct BakedLayerInfo;

// A per-cell kernel of a parallel pass: a member operation on cell x, y, z.
using VoxCellOp = void (VolumeObject::*)(int x, int y, int z);

// The list type of parallel passes: cell coordinates as unsigned words.
using VoxCellList = DynArray<tri_DWORD, 15>;

class VolumeObject : public BaseClass {
public:
    static constexpr int MaxBackupList = 18192;

    VolumeObject();
    ~VolumeObject() override;

    // ---- cells
    // The cell or null; create makes an empty uniform cell (not marked dirty); backup makes
    // its undo copy once per operation; lock holds vc_CellMutex3 for the call. Null when
    // memory ran out.
    VolumeCell *GetCell(int x, int y, int z, bool create, bool backup, bool lock);
    // A zero-filled 729-sample array, or not cleared for a caller that writes every sample at
    // once; null when memory ran out.
    uint16_t *AllocVox(bool Cleared = true);
    void FreeVox(uint16_t *Vox);
    // A cleared cell block owned by this object; null when memory ran out.
    VolumeCell *AllocCell();
    // The same made in an item of CellPool taken ahead (AllocateMany).
    VolumeCell *CellIn(unsigned char *Block);
    void FreeCell(VolumeCell *Cell);
    // FreeCell for Cells[0..n) in that order (nulls ignored), their pool items given back a
    // batch at a time.
    void FreeCells(VolumeCell *const *Cells, int n);
    // Empty uniform cells as GetCell(create) makes them, not yet in the table: their records
    // are taken under one lock of the pool and written on the workers, which take the page
    // faults of fresh blocks. Answers how many were made, fewer when memory ran out.
    int MakeCells(VolumeCell **Out, int n);
    // Enters a cell of MakeCells at its key as GetCell(create) does; false, the cell freed,
    // when memory ran out.
    bool AddCell(VolumeCell *Cell, int x, int y, int z);

    // ---- single samples through a one-cell cache (voxel coordinates)
    // 0 for an absent cell; fromBackup reads the cell's undo copy when it has one.
    int GetPreciseValue(int x, int y, int z, VOCellCash &Cache, bool fromBackup);
    // The sample's address, creating the cell and its array (no undo copy); never null: a
    // thread-local scratch sample when no array can be had. Hits do not mark or back up.
    uint16_t *GetPreciseValueRef(int x, int y, int z, VOCellCash &Cache);
    // Writes the sample and its border copies in up to seven neighbours, with undo copies
    // and dirty marks.
    void SetPreciseValue(int x, int y, int z, uint16_t Value, VOCellCash &Cache);

    // ---- dirt and deletion
    // Records the cell (present or not) for remeshing (1, or 2 with surfaceOnly) and redraw.
    void MarkDirtyCell(int x, int y, int z, bool surfaceOnly);
    // MarkDirtyCell for a cell already looked up (null when absent).
    void MarkDirty(VolumeCell *Cell, int x, int y, int z, bool surfaceOnly);
    // A load's dirty mark of a cell whose own part is done (TouchDirtyCell), with the box it
    // gives the box octree.
    struct DirtyMark {
        tri_DWORD Key;
        bool SurfaceOnly;
        AABoundBox Box;
    };
    // The cell's own part of MarkDirtyCell: its Dirty flag, screen stamp and DirtRect; Times
    // calls in one (the stamp steps Times times, the rest is the same after one).
    void TouchDirtyCell(VolumeCell *Cell, int Times = 1);
    // For each mark in order, the sets' part of MarkDirtyCell and (with BoxLevel0)
    // BoxTree.AddDirtyCell at level 0: the same content as those calls made one by one, each
    // set filled on its own thread.
    void MarkDirtyCells(const DirtyMark *Marks, int n, bool BoxLevel0 = true);
    // While set, MarkDirtyCell does the cell's own part at once and keeps the sets' part here
    // (Box unused) for MarkDirtyCells(..., false); the holder enters them before anything
    // reads the sets.
    DynArray<DirtyMark> *HeldMarks = nullptr;
    // Room at the end of HeldMarks for Total marks made in order, the first of them Lead, to
    // be written apart: mark k goes to Slots[k], except that a Lead repeating the list's last
    // mark (which MarkDirty would drop) is that one, named by Repeat. False when there is no
    // room; Slots is null when nothing is to be written.
    bool HoldMarks(tri_DWORD Lead, int Total, DirtyMark *&Slots, const DirtyMark *&Repeat);
    void DeleteCell(int x, int y, int z);
    // Frees every cell that is uniform 0 without array or surface; then trims the pools.
    void DelUnused();
    // Frees every cell, display mesh, dirty set, backup list and pool page; keeps identity,
    // name, transform, shader and flags.
    void Clear();
    // Clear, except that the pools keep their pages, every item free.
    void ClearKeepingPools();
    // Empties every cell (undo copies first).
    void SetEmplty();
    // Drops every cell's samples to uniform 0 (undo copies first); flags and surface stay.
    void ClearWithUndo();

    // ---- surfaces
    // Surface triangles when there are surface meshes but no samples, else 0.
    int DetectPureGeometry();
    int GetPolycount();
    // Rebuilds Adj and CellLinks of every linked cell from GlobalIds.
    void CreateAdjacent();

    // ---- undo copies of the current operation
    // The cell's copy, made once per operation; null for an absent cell or no memory. With
    // Overwrite the caller replaces the cell's samples and links next, so the copy takes them
    // instead of copies (the cell is left without an array and without links).
    VolumeCell *CreateBackup(int x, int y, int z, bool Overwrite = false);
    // The same for Cell, the table's cell at x, y, z (not looked up again), whose surface the
    // caller replaces or frees next: a copy made now takes its vertex and face arrays as the
    // backups instead of copies of them.
    VolumeCell *CreateBackupTakingSurface(VolumeCell &Cell, int x, int y, int z, bool Overwrite);
    // The copy when there is one, else the cell, else null.
    VolumeCell *GetBackup(int x, int y, int z);
    // Puts a fresh empty cell in the cell's place with the cell as its copy; answers the
    // moved cell (the existing copy when there is one; null for an absent cell).
    VolumeCell *MoveToBackup(int x, int y, int z);
    // Puts every backed-up cell back and forgets the copies (a cancelled stroke).
    void RestoreFromBackup();

    // ---- shared borders
    // Copies into cell (x, y, z) the samples its seven positive-side neighbours hold at the
    // shared grid points; a neighbour missing here is taken from fallback.
    void WrapCell2(int x, int y, int z, VolumeObject *fallback);
    // Pushes the cell's low border samples into its seven negative-side neighbours.
    void WrapCell(int x, int y, int z);
    // For a layer of n cells at (X0 + i % Across, Y0 + i / Across, Z), each with its seven
    // neighbours in Nb[8 * i + 1 ..] (Nb[8 * i] the cell; null when absent): what WrapCell2,
    // Compact(true) and the mark take, cell by cell in order, for every cell made explicit,
    // with the copies and compaction on the workers. Cells, marks and the pool's takes and
    // returns come out as in that order. False, with nothing changed, when some cell or
    // neighbour lacks its undo copy or waits for its fill: then the caller goes one by one.
    bool WrapLayer(VolumeCell *const *Nb, int n, int Across, int X0, int Y0, int Z, DynArray<uint32_t> &Work);

    // ---- parallel passes
    // Calls Op for every listed cell on the worker threads; returns when all are done. One
    // pass at a time in the process. With Boxes, the box CalcAB would take of each listed
    // cell's vertices right after Op goes to Boxes[i] (the empty box without attributes).
    void Perform_MT_Operation(VoxCellList &List, VoxCellOp Op, AABoundBox *Boxes = nullptr);

    // ---- sketch and cloth (Sketch.cpp, Cloth.cpp)
    // Adds the extruded silhouettes of the reference images (Sketch.h); nothing without one.
    void CreateSketch(int SmoothPasses, float Softness);
    void ApplySketchToCell(int x, int y, int z);
    // The constraints and state of a cloth simulation of Mesh (Cloth.h); one step of it.
    void InitClothSimoulation(ClothSimStruct *Sim, comms::cMeshConatainer *Mesh);
    void ApplyGravityToMesh(ClothSimStruct *Sim);

    bool CheckIfUseCUDA(float radius);

    // ---- field shapes (FieldShapes.cpp, DensityDoubling.cpp). Main thread, one at a time: the
    // parameters travel in the global_vc_ globals (VoxOpParams.h). Each touched cell gets its
    // undo copy before any kernel runs; changed cells are marked for remeshing. A field value
    // f becomes the sample trunc(clamp(f, 0, 1) x 65535); a value that is not a number counts
    // as 0. Nothing is reported: a field that is 0 around the seed touches nothing, the flood
    // fill stops silently at its budget, and a seed box that is not finite does nothing.
    // Subtract: 0 union, 1 carve, 2 intersect (which empties every cell the field did not
    // reach). Add: carving and intersecting take S - F, saturating at 0. OnlyChanges: the flood
    // follows where the stored density would change rather than where the field is non-zero.
    // UseTemp: every cell is computed into a second array, so that a field reading this
    // object's density sees none of the new values.
    // Flood fill from the centre of Box (its centre alone while SimplePen is set).
    void CreateFuncShape(VoxFieldFunc fn, comms::cVec3 pos, const AABoundBox &Box, int Subtract, bool Add,
                         bool OnlyChanges, bool UseTemp);
    // The same from the given cells, with the flood fill's box globals left as they are.
    void CreateFuncShape(VoxFieldFunc fn, comms::cList<tri_DWORD> &Seeds, int Subtract, bool Add, bool OnlyChanges,
                         bool UseTemp);
    // The weighted field over every cell of Box (widened by BorderWidth) where a coarse scan
    // finds a positive value, blended by the weight; nothing when the range spans 100 cells or
    // more on an axis. Add is stored but not used.
    void CreateFuncShapeWeighted(VoxWeightedFieldFunc fn, comms::cVec3 pos, const AABoundBox &Box, bool Subtract,
                                 bool Add);
    // The per-cell kernels of the shapes and of the density doubling, run in parallel passes
    // (AsCellOp); each writes only its own cell (the doubling kernel: its parent's eight
    // children) and answers it, or null when there is none. Uniform results keep their array
    // (flag UniformKept) for the main thread to drop.
    VolumeCell *CreateFuncShapeInCell(int x, int y, int z);
    VolumeCell *CreateFuncShapeInCellUsingTemp(int x, int y, int z);
    VolumeCell *CreateFuncShapeInCellW(int x, int y, int z);
    // Fills the children (2x .. 2x + 1, ...) of parent cell (x, y, z) from the parents' undo
    // copies with the averaging kernels of AvTypes; null when the parent or its copy's array is
    // missing. GrowDensityInCell is the older interpolating form; nothing runs it.
    VolumeCell *GrowDensityInCell2(int x, int y, int z);
    VolumeCell *GrowDensityInCell(int x, int y, int z);
    // A kernel above as the operation of a parallel pass.
    template <VolumeCell *(VolumeObject::*Kernel)(int, int, int)> void AsCellOp(int x, int y, int z) {
        (this->*Kernel)(x, y, z);
    }

    // ---- volume brushes (VolumeBrushes.cpp): one stroke step each, main thread. Points and
    // normals in this object's voxel coordinates, radii in voxels. Each sets the globals of its
    // field (FieldFunctions.h) and runs a field shape; the Symm forms run a pass per mirror of
    // the pen's symmetry through MakeSymmOpVO on CurVObj (nothing without one) with this object
    // as LastUsedVO. A call whose radii are not positive and finite, or whose points are not
    // finite, changes nothing. Nothing is reported.
    // A sphere; Add as for the field shapes.
    void CreateSphere(comms::cVec3 Center, float Radius, bool Subtract, bool Add);
    // The capsule from Start (radius R1) to End (R2), radius varying linearly, combined by Mode
    // (0 union, 1 carve, 2 intersect); around the cubic stroke path while the voxel tool's
    // CubicInterpolation is on. The flag is not used.
    void CreateSphereSegment(comms::cVec3 Start, comms::cVec3 End, float R1, float R2, int Mode, bool Unused);
    void CreateSphereSegmentSymm(comms::cVec3 Start, comms::cVec3 End, float R1, float R2, int Mode, bool Unused);
    // Inside the capsule, the union with (vo_Sub: the intersection with) the visible objects.
    void CopySphereSegment(comms::cVec3 Start, comms::cVec3 End, float R1, float R2);
    void CopySphereSegmentSymm(comms::cVec3 Start, comms::cVec3 End, float R1, float R2, bool Subtract);
    // The segment brush with the pen's profile, from Start (normal NS, depth factor AspectS) to
    // End; a DrawBySpots or UseSpacing shape stamps at Start alone. Depth is not used.
    void CreateSegment(comms::cVec3 Start, comms::cVec3 NS, float AspectS, comms::cVec3 End, comms::cVec3 NE,
                       float AspectE, float R1, float R2, float Depth, bool Subtract);
    // The same per mirror, a DrawBySpots shape collapsing the stroke to End; DblSide takes the
    // two-sided slab Extra deeper, PlaneLimit limits the slab by the drawing surface.
    void CreateSegmentSymm(comms::cVec3 Start, comms::cVec3 NS, float AspectS, comms::cVec3 End, comms::cVec3 NE,
                           float AspectE, float R1, float R2, float Extra, bool Subtract, bool DblSide, bool PlaneLimit);
    // Moves the surface along the normals by a bell of the radius (UsePen: by the pen's
    // displacement profile). Without Accumulate the fields read the undo copies, so repeated
    // steps within one undo step grow no further than one.
    void GrowSurface(comms::cVec3 Start, comms::cVec3 NS, float AspectS, comms::cVec3 End, comms::cVec3 NE,
                     float AspectE, float R1, float R2, bool Subtract, bool UsePen, bool Accumulate);
    void GrowSurfaceSymm(comms::cVec3 Start, comms::cVec3 NS, float AspectS, comms::cVec3 End, comms::cVec3 NE,
                         float AspectE, float R1, float R2, bool Subtract, bool UsePen, bool Accumulate);
    // Moves density inside the capsule from this object into Dst (clamped at 65535 there);
    // nothing for a null Dst.
    void TransferSphereSegment(VolumeObject *Dst, comms::cVec3 Start, comms::cVec3 End, float R1, float R2);
    // Hide moves material into the hidden companion (HiddenObject, made invisible on first
    // use as the last object of CurVTree, named after this object with "_HiddenSpace"); false
    // moves it back. Afterwards this object is CurVObj. Nothing when the companion cannot be made.
    void TransferSphereSegmentSymm(bool Hide, comms::cVec3 Start, comms::cVec3 End, float R1, float R2);
    // Flattens to the plane through Center with Normal inside the sphere of Radius, keeping the
    // side the normal points to; the weight fades to the sphere's edge. The value is not used.
    void ApplyPlane(comms::cVec3 Center, comms::cVec3 Normal, float Radius, float Unused);
    // ApplyPlane once per matrix of CollectSymmTransform.
    void ApplyPlaneSymm(comms::cVec3 Center, comms::cVec3 Normal, float Radius, float Unused);

    // ---- smoothing, pinch and radius hiding (VolumeSmoothing.cpp): one stroke step each, main
    // thread; points in voxels, parameters through VolumeSmoothing.h. Smoothing and pinch
    // create every cell of the brush box (cells floor((p - r) / 8) .. floor((p + r) / 8) per
    // axis) with its undo copy and mark the changed ones; the Symm forms run once per matrix of
    // CollectSymmTransform with the centre mirrored. A centre or radius that is not finite, or
    // a radius that is not positive, changes nothing. Nothing is reported.
    // Mode 0 plain, 1 raise only, -1 lower only; Add biases the mean (limited to -4 .. 16).
    void PerformSmoothing(comms::cVec3 Pos, float Radius, float Add, int Mode);
    void PerformSmoothingSymm(comms::cVec3 Pos, float Radius, float Add, int Mode);
    // Resamples from points pulled toward Pos by Strength and shifted by Move; A, B, F and C are
    // carried, not used (the Symm form mirrors them and fills vo_T, vo_N, vo_B).
    void PerformPinchVox(comms::cVec3 Pos, float Radius, comms::cVec3 A, comms::cVec3 B, float F, comms::cVec3 C,
                         float Strength, comms::cVec3 Move);
    void PerformPinchVoxSymm(comms::cVec3 Pos, float Radius, comms::cVec3 A, comms::cVec3 B, float F, comms::cVec3 C,
                             float Strength, comms::cVec3 Move);
    // Sets (Hide) or clears the Hidden flag of the existing cells whose centre lies within
    // Radius + 6 of Pos, backing each of them up; creates no cell and marks (for visibility)
    // only cells whose flag changes.
    void HideInRadius(comms::cVec3 Pos, float Radius, bool Hide);
    void HideInRadiusSymm(comms::cVec3 Pos, float Radius, bool Hide);
    // The kernels of the two gathers: the cell's temporary array from the committed samples,
    // with the summary flags of that array and Dirty when a sample changed. The cell, or null
    // when it does not exist; a cell without a temporary array is left as it is.
    VolumeCell *MakeSmoothingInCell(int x, int y, int z);
    VolumeCell *MakePinchInCell(int x, int y, int z);

    // ---- the screen-shape cut, fill and hide (ScreenShapeCut.cpp, ScreenShapeCut.h). Main
    // thread; the selection shape is projected through this object's transform and the render
    // system's world-view-projection matrix. Nothing is reported.
    // Cuts the shape's prism out of the object, moving what it removes into Dest (same
    // transform; null discards it); with HideRect set hides whole cells instead.
    void ApplyHoleRect(VolumeObject *Dest, float Border, bool EraseOld, bool Additive);
    // Moves the selected density into the hidden space (made on first use) or back.
    void HideVoxRect(bool Hide);
    // Adds the hidden space's density back, saturating, and empties it; one undo step when
    // something changed. Nothing without a hidden space.
    void UnhideAllVoxels();
    // A layer holding a copy of the hidden space (cVolumeCut_Services); nothing without a layer.
    void SeparateHidden();
    // Moves the selection into a new object: a new layer beside this one (NewLayer), else an
    // object in no layer, which the caller owns. Null when this object is not visible in the
    // layer tree or no layer was made.
    VolumeObject *SplitInTwo(bool NewLayer, bool EraseOld);
    // The selection as a new welded mesh in world units, owned by the caller; with Centre, moved
    // to be centred at the origin and its former centre written there. Null when the split
    // failed or (with Centre) nothing was selected.
    comms::cMeshConatainer *CreateClone(comms::cVec3 *Centre, bool EraseOld);
    // Fills the prism from Start along Dir for the pass of mirror M.
    void ApplyFilledRect(comms::cVec3 Start, comms::cVec3 Dir, const comms::cMat4 &M);
    // The filled rectangle from a start moved inside the shape, once per mirror.
    void ApplyFilledRectSymm(comms::cVec3 Start, comms::cVec3 Dir);

    // ---- whole-object operations (WholeVolumeOps.cpp, ObjectSymmetry.cpp; WholeVolumeOps.h). Main
    // thread; the kernels run in parallel passes and write only their own cell. Cells they change
    // get undo copies for the caller's next record, except where a form says otherwise. Nothing
    // is reported besides the progress texts.
    // Keeps a shell of about Thickness voxels below the surface (vo_stp), in batches of at most
    // vo_HullBatch + 1 cells; every cell is backed up.
    void MakeHull(int Thickness);
    // The hull kernel of one cell, reading the state before the command; the cell or null.
    VolumeCell *CutHullInCell(int x, int y, int z);
    // Passes plain six-neighbour averages over every cell with samples and its uniform
    // neighbours; 0 passes changes nothing.
    void TotalSmooth(int Passes);
    VolumeCell *MakeSmoothingInCell2(int x, int y, int z);
    // Doubles the resolution: every cell becomes eight, the transform is halved in every layer
    // showing the object, and the step is recorded at once; every earlier step is deleted.
    void GrowDencity();
    // Fills every closed inner cavity; nothing without one.
    void CloseInnerHoles();
    // Re-voxelises the surface moved by -Offset along its stored normals with the merge Mode;
    // ClearFirst empties the object first (with undo copies).
    void ExtrudeVO(float Offset, int Mode, bool ClearFirst);
    // Flattens the surface in front of the plane (Point, Normal): front-facing parts to 0.5 % of
    // their height, back-facing ones to Factor of it; then folds the surface back into voxels
    // (one undo step).
    void Barelief(comms::cVec3 Point, comms::cVec3 Normal, float Factor);
    // Mirror symmetry about the pen's planes, keeping LastPickPos's side of each; nothing
    // without a mirror axis.
    void Symmetry();
    // Mirrors the object through its origin along the given axes and records one step.
    void Flip(bool fx, bool fy, bool fz);
    // Writes the pen's mirror image of this object into Dest, with Dest's undo copies when
    // Backup is set; nothing without a mirror axis or Dest.
    void CopyWithSymmetryTo(VolumeObject *Dest, bool Backup);
    // Re-voxelises this object's surface through M (voxel space to voxel space); NoUndo clears
    // and merges without undo copies. Flag is not read.
    void MergeToThisVO(comms::cMat4 M, bool Flag, bool NoUndo);
    // Bakes the transform into the voxels so that it becomes a uniform scale (with undo).
    void MakeUniform();
    // Voxelises the surfaces of the queued objects into this one (union).
    void MergeVOSset(DynArray<VORenderQueue, 15> &Set, bool ClearFirst, bool NoUndo);
    // Voxelises this object's surface into Dest with the merge Mode; nothing for a null Dest.
    void MergeToOtherVO(VolumeObject *Dest, int Mode);
    // Voxelises the shell from Inner below to Outer above this object's surface into Dest
    // (union). Flag is not read.
    void MergeHullToOtherVO(VolumeObject *Dest, float Outer, float Inner, bool Flag);

    // The stroke step's brush frame (SurfaceModificator::GetTNB) in this object's space, with
    // B negated in a mirrored pass (SurfaceModificator::InvB) so the frame keeps its
    // handedness. The stroke state is as it was afterwards. Main thread.
    void GetVoTNB(comms::cVec3 &T, comms::cVec3 &N, comms::cVec3 &B, bool ShapeOptions);

    // ---- surface-mode brushes (SurfaceBrushes.cpp): one stroke step each, main thread. Centres
    // in this object's space, radii in voxels. Each writes the brush globals (SurfaceKernels.h),
    // picks the vertices under the brush and runs one vertex kernel on them; the Symm forms run
    // a pass per mirror through MakeSymmOpVO with this object as LastUsedVO. Nothing is reported.
    // Scales the surface toward (Ctrl against the mode's invert flag: away from) the centre by
    // the pressure; the second centre, radius and degree are not used.
    void ShrinkSurface(comms::cVec3 Center, float Radius, comms::cVec3 Center2, float Radius2, float Degree);
    void ShrinkSurfaceSymm(comms::cVec3 Center, float Radius, comms::cVec3 Center2, float Radius2, float Degree);
    // Drags the surface under the pen by Displacement from the pick (Additive: from where it is),
    // each mirror copy by its mirrored displacement; overlapping copies add up.
    void MoveSurfaceSymm(comms::cVec3 Center, float Radius, comms::cVec3 Displacement, bool Additive);
    // Displacement and Smoothing both 0: flattens (SetSurfPlane2); Displacement 0: smooths by
    // Smoothing; otherwise clay along Direction.
    void SetSurfPlaneSymm(comms::cVec3 Center, float Radius, float Displacement, comms::cVec3 Direction,
                          float Smoothing);
    // Pulls the surface toward the plane through Center with Normal (world) by Degree; moves
    // nothing without a pen shape.
    void SetSurfPlane2(comms::cVec3 Center, float Radius, comms::cVec3 Normal, float Degree);
    void SetSurfClay(comms::cVec3 Center, float Radius, float Displacement);
    // The distortion brushes along the stroke trajectory, by Method (SurfaceDistortionKernel);
    // the float is not used.
    void ApplySurfaceDistortion(comms::cVec3 Center, float Radius, float Unused, int Method);
    void ApplySurfaceDistortionSymm(comms::cVec3 Center, float Radius, float Unused, int Method);

    // ---- meshing (MCMesher.cpp, MeshUpdate.cpp)
    // Rebuilds the cell's surface mesh from its samples (the per-cell operation of remeshing
    // passes); the cell, or null when it does not exist. Writes only that cell's Verts and
    // Faces (and its attributes when it has none, under vc_CellMutex3).
    VolumeCell *AddIndexedCellTriangulation(int x, int y, int z);
    // AddIndexedCellTriangulation as the void operation of a parallel pass (the cell should
    // have its attributes already).
    void RemeshCell(int x, int y, int z);
    // The display mesh of group (gx, gy, gz); sets Rect and grows Box (start it empty); null
    // when the group has no triangles or memory ran out. Main thread only (shared scratch).
    StaticMesh *CreateMesh(int gx, int gy, int gz, Rct &Rect, AABoundBox &Box);
    // Brings the group record's screen rectangle up to date for RenderStamp.
    void UpdateMeshRect(int gx, int gy, int gz, MCMeshInCell *Record);
    // Builds the group meshes of the whole object; for objects that have none yet.
    void CreateWholeMesh();
    // Re-triangulates the marked cells, refreshes boxes, the box octree, the group meshes and
    // the dirty screen area, and empties the three dirty sets. Main thread; the flag is unused.
    void UpdateMesh(bool Flag);
    // ---- the voxel frame (VoxFrameRender.cpp, VoxShadowPass.cpp, VoxRoomFrame.cpp)
    // Draws every visible voxel object for one frame (called on CurVObj, whose render box it
    // rebuilds): the render queue, the stale group rectangles, the depth pre-pass and the shadow
    // pass, the colour pass with each object's shader, the incremental composite and the
    // overlays. WithPaintMesh also draws the paint mesh into the shadow map and the colour
    // pass; WithRetopo draws the retopology overlay. Nothing while the voxel tool's
    // SkipRendering is set.
    void Render(bool WithPaintMesh, bool WithRetopo);
    // The older single-object offline render (AORenderer.cpp): one whole render of the scene
    // from RParam with render targets of its own, made and deleted in the call.
    void RenderAO(bool DrawFlag);
    // The plane the current mode draws on, at the pick point, when the mode draws on a plane
    // and Shift is up; MarkOnly only grows DirtRect (DrawPlane).
    void DrawPickPlane(bool MarkOnly);

    // Gives every cell mesh object-wide vertex ids (shared across cell borders, bit 31 set) and
    // edge adjacency; nothing when VertexIdCount is not 0.
    void CreateIndexedStructure();

    // ---- other cell meshers (CellMeshers.cpp, SampleTriangulation.cpp); nothing calls them.
    // Marching cubes of a cell flagged Dirty that has attributes, interpolated at 32768, with
    // edge vertices shared through a 256-slot cache (two edges meeting in one slot by turns get
    // a vertex each time) and no edge codes. Clears Dirty and refills Verts and Faces in their
    // storage; releases them when the cell has no sample array or lacks a side. The cell, or
    // null when there is none; a cell without Dirty or without attributes is left as it was,
    // and so is one whose mesh found no memory (Dirty set again). Writes only its own cell.
    VolumeCell *AddCellTriangulation(int x, int y, int z);
    // Surface nets: a vertex in each voxel cube the surface crosses, one Newton step from the
    // cube's centre onto 32768 (the centre itself where the cube's gradient is zero), and two
    // triangles per sign-changing edge that starts in the cell; inside is above 32768. Cubes on
    // the lower faces read the negative-side neighbours (looked up once, under vc_CellMutex3).
    // Gives the cell attributes (under vc_CellMutex3) and replaces Verts and Faces; releases them
    // when the cell has no sample array or lacks a side. The cell, or null when there is none.
    VolumeCell *AddIndexedCellTriangulation2(int x, int y, int z);
    // The cell, looked up without creation, backup or lock; nothing else.
    VolumeCell *AddCellTriangulation2(int x, int y, int z);
    // Nothing.
    void UpdateFilling();
    // Marching cubes of the cell's samples (interpolated at 32768) appended to tc through M;
    // every vertex is welded by its grid edge with what tc holds, so cells added in any order
    // share their common edges (the cell added first places them). A cell's rows are reversed
    // when "no odd mirroring of the cell" equals CheckInv(M). Samples at local 8 are read from
    // the object. Nothing for a null cell or context, a cell without samples or without both
    // sides; nothing either (context unchanged) when memory runs out.
    void AddGlobalCellTriangulation(int x, int y, int z, VolumeCell *Cell, TriangulationContext *tc,
                                    const comms::cMat4 &M);
    // The same, with face-plane flags in bits 28 to 30 of every index it stores (bit 28: the
    // edge from this corner to the next lies in a cube face across x, 29: y, 30: z); readers mask
    // with 0x0FFFFFFF. A cell that would use a vertex number of 2^28 or above is refused whole
    // with one log line.
    void AddGlobalCellTriangulation3(int x, int y, int z, VolumeCell *Cell, TriangulationContext *tc,
                                     const comms::cMat4 &M);

    // ---- the welded surface (TriangulationContext.cpp)
    // Appends the display mesh of cell (x, y, z) to tc through M, reusing the vertices of grid
    // edges (or object-wide ids) already there; a mirroring M reverses the triangles and their
    // winding. VertexMap, when given, receives the context index of each cell vertex. A null
    // cell or one without mesh adds nothing; triangles with corners outside the cell's vertices
    // are skipped.
    void AddGlobalCellTriangulation2(int x, int y, int z, VolumeCell *Cell, TriangulationContext &tc, comms::cMat4 &M,
                                     DynArray<int, 15> *VertexMap);
    // Rebuilds tc as the welded surface of the whole object through Transform: the points,
    // triangles and EdgeVerts of AddGlobalCellTriangulation2 over the cells in hash order,
    // worked out on several threads that only read the cells. When memory runs out (or the
    // mesh passes what an int numbers), one log line and tc left empty.
    void PerformGlobalTriangulation(TriangulationContext &tc);
    // Writes this object (ThisOnly) or every object of the visible list into Out as welded
    // triangles: a material and a UV set first, then per object its positions, triangles and
    // object. With Reduce the whole is decimated first: by Percent, or when Percent is 0 by what
    // the "REDUCTION_PARAMS" box confirms (starting at the percentage used last). 0, Out
    // untouched, when the objects hold no surface; else 1. ForStl has no effect.
    int ToRawMesh(bool ForStl, bool ThisOnly, comms::cMeshConatainer *Out, comms::cMat4 M, bool Reduce, float Percent);

    // ---- dense quads and export (QuadContext.cpp, VoxelExport.cpp)
    // Adds to Context the quads of the grid edges that start in cell (x, y, z): only a cell with
    // samples holding both sides gives any.
    void AddGlobalCellQuads(int x, int y, int z, VolumeCell *Cell, QuadContext *Context);
    // Appends every visible object as relaxed, snapped quads through its world matrix and the
    // export matrix, one container object per voxel object. False when Out is null or memory
    // ran out (the objects done so far stay in Out).
    static bool ExportGlobalQuads(comms::cMeshConatainer *Out);
    // Writes the binary STL of this volume (placed by the identity) or, without ThisOnly, of
    // every volume of CurVTree (each by its Transform), each placement followed by Extra. False
    // (logged) when the triangles do not fit the format's count; whether the bytes reached a
    // file is the stream's to tell.
    bool ToSTL(bool ThisOnly, BinStream &Out, comms::cMat4 Extra);
    // Fills Out with a copy of this volume resampled to about Target triangles and smoothed,
    // through a temporary volume of the scene that is removed again; this volume stays current
    // and the pens' symmetry centre is kept. Flag goes to ToRawMesh as its first flag; the
    // other two arguments are not used. 0 when Out is null or nothing could be made, else 1.
    int ToReducedRawMesh(bool Flag, int Target, bool Unused, comms::cMeshConatainer *Out, comms::cMat4 Unused2);

    // ---- placement: object space (voxels) to world space through Transform
    // Sets Transform, Scale and InvTransform (= M when M cannot be inverted).
    void SetTransform(comms::cMat4 M);
    comms::cVec3 TransformPt(const comms::cVec3 &p) const;
    comms::cVec3 TransformPtInv(const comms::cVec3 &p) const;
    // Through the 3 x 3 block, not normalised.
    comms::cVec3 TransformVec(const comms::cVec3 &v) const;
    comms::cVec3 TransformVecInv(const comms::cVec3 &v) const;
    // Through the 3 x 3 block (not the inverse transpose), then normalised; zero stays zero.
    comms::cVec3 TransformNrm(const comms::cVec3 &v) const;
    comms::cVec3 TransformNrmInv(const comms::cVec3 &v) const;
    float TransformScalar(float Len) const { return Len * Scale; }
    float TransformScalarInv(float Len) const { return Len / Scale; }
    // Normalises with the fast reciprocal square root (one Newton step); zero stays zero.
    static void FastNormalize(comms::cVec3 &v);

    // ---- bounds
    // CellMin/CellMax from the cells with surface vertices (all 0 when none), published in
    // voxel units as the scene bounds (PMS's box).
    void CalcCellsAABB();
    // World box of the centres of the cells with surface vertices; inverted infinite when none.
    AABoundBox CalcCellsAABBTransformed();
    // Fills (or carves) a world box into the object through the field-shape pass.
    void CreateGlobalVoxAABB(const AABoundBox &Box, bool Subtract);

    // ---- copies between objects
    // Copies every cell (samples and surface mesh), the shader, Transform and SurfaceMode into
    // a fresh object; not the id, name or hidden bits.
    void CopyTo(VolumeObject *Dst, bool Backup);
    // Per-cell kernel of a parallel pass: moves density from votr_Src to votr_Dst inside the
    // tapered capsule votr_Start..votr_End; both objects must hold the cell.
    void TransferCells(int x, int y, int z);
    // Makes the node's object the current one.
    static void SetCur(VoxTreeBranch *Node);

    // ---- sampling (object space; densities 0..65535; absent cells read 0)
    float GetInterpValue(const comms::cVec3 &p, bool fromBackup);
    float GetCInterpValue(const comms::cVec3 &p, bool fromBackup, VOCellCash &Cache);
    // Mean over rp16 offsets scaled by 1.3, from the undo copies.
    float GetInterpValueSm(const comms::cVec3 &p);
    // Linear along the grid edge through p; 0 off every edge. Falls back to SampleSource's
    // cells where this object has none.
    float GetInterpEdgeValue(const comms::cVec3 &p, VOCellCash &Cache);
    comms::cVec3 GetInterpEdgeNormal(const comms::cVec3 &p, bool Flag);
    // The same normal, reading the cells around Around's cell through it (p near that cell).
    comms::cVec3 GetInterpEdgeNormal(const comms::cVec3 &p, VOCellsAround &Around);
    // Central differences of one voxel over the field before the current operation.
    comms::cVec3 GetInterpNormal(const comms::cVec3 &p, bool Flag);
    comms::cVec3 GetInterpPreciseNormal(const comms::cVec3 &p, float Step);
    // From the corners of a two-voxel cube of samples around p.
    comms::cVec3 GetInterpNormal2(const comms::cVec3 &p, bool fromBackup);

    // ---- rays and searches through the field (VolumeRays.cpp). Through-functions take world
    // points and read every object of VORenderQueue::LastVisTree as it was last filled.
    // The first iso crossing along the ray through the cells as they were before the current
    // operation; pos moves onto it (true). A ray starting outside the object box must meet it
    // in front within maxEntry. False at once for a zero or non-finite direction.
    bool ScanRay(comms::cVec3 &pos, comms::cVec3 dir, float maxEntry);
    // The largest value of all visible objects (a surface-mode object reads its proxy).
    static float GetInterpValueThrough(const comms::cVec3 &p, bool fromBackup);
    // The mean over rp16 offsets (x 1.3) of the largest pre-operation value.
    static float GetInterpValueSmThrough(const comms::cVec3 &p);
    // The visible objects' normals weighted by (value / 32768)^64; zero when none reads above 0.
    static comms::cVec3 GetInterpNormalThrough(const comms::cVec3 &p, float Unused);
    // Central differences of the smoothed value with step h, pointing into the solid.
    static comms::cVec3 GetInterpNormalSmThrough(const comms::cVec3 &p, float h);
    // How open the surroundings are, in [0, 1]: 0.5 in a constant field.
    static float GetOcclusionThrough(const comms::cVec3 &p, float r);
    // The same from this object alone on the sphere of radius r around an object-space point.
    float GetCavity(const comms::cVec3 &p, float r);
    // Searches for the nearest crossing of the through-field near the world point p; p moves
    // onto it (true). False, p kept, when nothing is found or the layer list holds no object.
    bool ScanCells(comms::cVec3 &p, comms::cVec3 dir, float len);
    bool ScanCellsGrad(comms::cVec3 &p, comms::cVec3 dir, float len);
    bool ScanCellsGradSm(comms::cVec3 &p, comms::cVec3 dir, float len);

    // ---- processor-side shading for baking (ShaderEstimator.cpp, ShadedColorSampling.cpp)
    // The estimation structures are built and freed on the main thread, before and after a
    // bake; between the two the sampling below only reads them and may run on any thread.
    // Builds Estimator from the shader's parameters (replacing one there was); none when the
    // list has no known "method" parameter.
    void CreateEstimateStructures();
    // CheckRmat, the estimator, FlatColor and FlatSpecular, and for a surface-mode object
    // without a proxy a voxel proxy resampled from its surface.
    void EstimateObjectColor();
    // Frees the estimator and the proxy this object made (a proxy set by anyone else stays).
    void ClearEstimateStructures();
    // Estimates every object of a visible-only walk of the layer tree and keeps that walk as
    // the list the through-samplers read, so that a refill of VORenderQueue::LastVisTree
    // during a bake does not reach the bake's workers.
    static void EstimateAllObjectsColor();
    // Clears every object of a visible-only walk and empties the samplers' list.
    static void ClearAllEstimateStructures();
    // The samplers' list: the walk of the last EstimateAllObjectsColor (empty before it).
    static const DynArray<VORenderQueue> &EstimatedVisList();
    // The shaded colour (components blue, green, red, alpha, nominally 0..255) at a point of
    // this object's space. Spec (may be null) gets the specular value; Normal (not null) is
    // read as the surface normal in surface mode and receives the bumped normal of the
    // normal-map methods.
    comms::cVec4 GetObjectColor(const comms::cVec3 &p, int *Spec, comms::cVec3 *Normal);
    // The colour of the estimated objects that contain the world point, blended by depth,
    // packed with alpha 255; 0xFF000000 with Spec and Normal untouched when none does. Normal
    // (may be null) is handed to GetObjectColor and receives the blended world normal.
    static unsigned int GetInterpColorThrough(const comms::cVec3 &p, int *Spec, comms::cVec3 *Normal);
    // One record per contributing object, weights summing to 1, appended to Out; Normal is the
    // world surface normal in and the weighted (not normalised) normal out.
    static void GetInterpColorThroughLayered(const comms::cVec3 &p, StackArray<BakedLayerInfo, 16> &Out,
                                             comms::cVec3 *Normal);

    // ---- casts against the cell meshes and picking (VolumePick.cpp). Main thread only.
    // The world ray against every visible object; on a hit with key below maxKey pos takes the
    // world hit (true) and, unless noPlane, the hit object and the surface planes are set. A
    // miss leaves pos as it was.
    static bool OcScanRayAll(comms::cVec3 &pos, comms::cVec3 dir, float Unused, bool noPlane, float maxKey,
                             VolumeObject **outObject, bool absDist);
    // An object-space ray against this object, hits behind the origin included; on a hit
    // (true) SurfPlaneHigh, SurfPlaneLow and the last normal are set and pos takes the world
    // hit, or with noPlane only the object-space hit. A miss leaves pos as it was.
    bool OcScanRay(comms::cVec3 &pos, comms::cVec3 dir, float Unused, bool noPlane);
    // The voxel tool's pick at the cursor v.x, v.y; v takes the picked point. True when the
    // point came from a drag, the drawing plane or the drawing surface.
    bool Pick(comms::cVec3 &v);
    // The nearest front-facing cell triangle along the object-space line; pos takes the point
    // ((0, 0, 0) when none) and normal the interpolated normal of a hit.
    bool ScanCellsPoly(comms::cVec3 &pos, comms::cVec3 &normal, comms::cVec3 dir, float maxDist);

    // ---- surface-mode edits back into samples (SurfaceFoldBack.cpp)
    // Folds the pending surface edits (cells whose Verts moved from RefVerts) into the samples
    // with the merge engine and records one undo step; force counts every cell with vertices
    // and reference vertices as changed. Nothing for a cached object. Main thread; uses mr.
    void ApplyMeshChange(bool force);
    // Called every frame for the current object: finishes or discards a background fold-back
    // job (SurfaceJob.cpp) and releases its cleaner thread.
    void ProcessMeshChange();
    // Starts the background fold-back of this object's edits; nothing while a job runs.
    void ApplyMeshChangeOnTheFly();

    // ---- surface-mode picks and brush steps (CellPickPool.cpp, PickedPool.cpp,
    // PickedPoolSmooth.cpp). Main thread; kernels run in parallel tasks that each write one cell
    // or one pool entry. Every driver sets SurfaceChangesPending.
    // Picks the cells under the sphere (c, r), applies the kernel to them in place and merges the
    // normals of the vertices they share.
    void ApplyToPickPool(comms::cVec3 c, float r, VoxLinkKernel fn);
    void ApplyToPickPool(comms::cVec3 c, float r, VoxUnivKernel fn);
    void ApplyToPickPool(comms::cVec3 c, float r, VoxPosKernel fn);
    // The same for the cells whose box the stroke trajectory touches.
    void ApplyToPickPoolTM(VoxLinkKernel fn);
    // Enters surface mode, switching the voxel tool to the last surface mode; nothing when in it.
    void ToSurfMode();
    // Asks what to do with the visible objects in surface mode: true to keep editing surfaces;
    // false when none is in surface mode, after turning them into voxels, or on cancel.
    static bool WarnIfSurface(bool allowCancel);
    // Fills PickPool with the surface around the sphere (c, r + 4), or with whole cells in the
    // modes that pick the current position; answers the normalised sum of the picked normals
    // facing along the stroke normal (zero when none).
    comms::cVec3 CreatePickPool(comms::cVec3 c, float r);
    // One brush step through PickPool: pick, prepass, kernel (or smoothing when Smooth is not 0),
    // normals and write-back. A box spanning more than 99 cells on an axis stops after the pick.
    void ApplySurfChange(VoxPosKernel fn, comms::cVec3 c, const AABoundBox &Box, VoxVecKernel Prepass, float Smooth);
    void ApplySurfChange(VoxLinkKernel fn, comms::cVec3 c, const AABoundBox &Box, VoxLinkKernel Prepass,
                         float Smooth);
    // Two passes of tangential relaxation over the whole welded surface, written into Verts and
    // RefVerts of every cell with unit normals; every cell is marked for remeshing.
    void SurfSmoothAll();

    // ---- surface freeze and selections (SurfaceFreeze.cpp, SegSelection.cpp, RectSelection.cpp;
    // SurfaceSelection.h). Main thread; points and radii in this object's space unless a form
    // says world. Cells they change are backed up for undo and marked for remeshing; cells
    // without a surface record are skipped. The Symm forms run once per mirror through
    // MakeSymmOpVO with this object as LastUsedVO (on CurVObj: nothing without one).
    // Raises (or with Unfreeze lowers) the freeze of the vertices in the sphere by the pen
    // shape, the strength Degree and the screen modulator; Additive adds a tenth per call.
    void MarkFreezeInSurfMode(comms::cVec3 Center, float Radius, bool Unfreeze, float Degree, bool Additive);
    void MarkFreezeInSurfModeSymm(comms::cVec3 Center, float Radius, bool Unfreeze, float Degree, bool Additive);
    // Blends each freeze value inside the sphere toward its neighbours' (within 4 units) by a
    // bell of the radius times Degree, against the values from before the call.
    void SmoothFreezeInSurfMode(comms::cVec3 Center, float Radius, float Degree);
    void SmoothFreezeInSurfModeSymm(comms::cVec3 Center, float Radius, float Degree);
    // F = 65535 - F for every vertex.
    void InvertSurfFreeze();
    // F = 0 for every vertex; a cell without a frozen vertex is neither backed up nor marked.
    void UnfreezeSurf();
    // Grows a soft selection into Pool over the surface connected to the start cell by the
    // weights of Profile (0 falling from P2 across Dir, 1 a bump between, 2 a ball around P1 of
    // the drag's length, 3 the pen around the segment, 4 all), combined by Combine (0 add,
    // 1 subtract, 2 accumulate, 3 remove gradually). Frame gets rows (Dir), (-V), (W) and the
    // pivot; answers the pivot, zero when nothing was taken. A pass stops at maxcosteps cells.
    // Every visit mark (VolumeCell::Locked) is clear afterwards.
    comms::cVec3 CreateSegSelection(comms::cVec3 P1, comms::cVec3 P2, comms::cVec3 Dir, PickedPool &Pool,
                                    comms::cMat4 &Frame, int Profile, int Combine);
    // The same with world-space arguments; answers the unmirrored pass's pivot.
    comms::cVec3 CreateSegSelectionSymm(comms::cVec3 P1, comms::cVec3 P2, comms::cVec3 Dir, PickedPool &Pool,
                                        comms::cMat4 &Frame, int Profile, int Combine);
    // Unit normals in every cell of the pool's cell set, which are marked (visibility !Flag);
    // then the pool is emptied.
    void ClearSegSelection(PickedPool &Pool, bool Flag);
    // Offered for the tool and doing nothing.
    void ApplyPenSelection(comms::cVec3, float, bool, float) {}
    void ApplyPenSelectionSymm(comms::cVec3, float, bool, float) {}
    // Weighs the vertices inside the pen's screen shape (GeneralPen::GetSelWeightSignedZ with
    // its border) into Pool's selection, or with Freeze into their freeze values, by Combine
    // (0 add, 1 subtract, 2 intersect: every cell is visited). Hidden cells are skipped, and
    // while HideRect is set every cell unless the action is inverted. Frame becomes the
    // identity with the weighted centre in row 3; answers the pivot. N and Mode are not used.
    comms::cVec3 CreateRectSelection(comms::cVec3 N, PickedPool &Pool, comms::cMat4 &Frame, int Mode, int Combine,
                                     bool Freeze);
    comms::cVec3 CreateRectSelectionSymm(comms::cVec3 N, PickedPool &Pool, comms::cMat4 &Frame, int Mode,
                                         int Combine, bool Freeze);
    // Moves the vertices inside the screen shape by Amount along Direction (0 their weighted
    // mean normal, 1 the view, 2 to 4 the negative axes, 5 each own normal, 6 each normal from
    // before the first edit; other values do not move). N is not used. The world-view-
    // projection matrix is as before afterwards.
    void ExtrudeSurfInRect(comms::cVec3 N, float Amount, int Direction);
    // The same per mirror with VoxelSculptTool::SurfExtrudeDir; N in world space.
    void ExtrudeSurfInRectSymm(comms::cVec3 N, float Amount);

    // ---- cheaper surface-to-voxel conversions (SurfaceConversions.cpp). Main thread.
    // Merges an open slab per moved triangle, from its current place to 5 voxels beyond its
    // reference place, with the merge mode given (MeshMerger::Mode); remeshes and records one
    // undo step. Uses mr.
    void ApplySimplifiedMeshChange(int mode);
    // Rebuilds the object as the solid its current surface meshes bound; records one undo step
    // and deletes every earlier one.
    void ApplyMeshChangeSimple();
    // Shifts the density one voxel along the motion inside what each moved triangle swept;
    // closes no undo step and does not remesh.
    void ApplyMeshChangeRough();

    // ---- the layer cache (LayerCache.cpp, LayerCache.h)
    // Writes the cells to a new file of the cache folder and keeps a proxy or nothing. False,
    // the layer untouched and a message shown, when the file could not be stored.
    bool ToCache();
    // Reads the cells back and deletes the file. False, the proxy kept and the object still
    // cached, when the file is missing or does not read.
    bool FromCache();
    // FromCache carrying surface edits of the proxy over to the restored surface.
    bool FromCacheEx();

    // ---- the store stream (VolumeStore.cpp, VolumeStore.h)
    // Writes a version-5 stream of the listed volumes (every volume of CurVTree for null) and
    // the layer tree; drops this object's unused cells first. Surface blocks go with every
    // cell that has a surface mesh when the volume is in SurfaceMode or AlwaysSurface is set.
    void Store(BinStream &Out, DynArray<VolumeObject *, 15> *List, bool AlwaysSurface);
    // Reads a stream of version 1, 3, 4 or 5 into the scene: new volumes, or with Merge into
    // the matching ones (CacheName, the stored identity, the name). A bad stream changes
    // nothing and logs one line; so does an unknown version. A memory stream is read up to the
    // end of the store; any other stream is read to its end.
    void Restore(BinStream &In, bool Merge, const char *CacheName);

    // ---- raw voxel files and diagnostics (RawVoxels.cpp, VolumeReport.cpp)
    // Writes the block of cells with inside samples as dense samples of Bits (8, 16, 32)
    // behind the 20-byte "RVOX" header when Header is set. False, no file, when the volume has
    // no inside cell, a side would pass 65,536 samples, the file would not fit the free space
    // of its folder, or it cannot be written (logged).
    bool ExportRawVoxels(const char *Path, int Bits, bool Header);
    static void ExportRawVoxelsWithDialog();
    // Adds (as a union) the samples of a raw file centred on the origin, mapped with Scale.
    // False, nothing changed, when the file cannot be read, the sizes lie outside
    // 1 .. 65,536, Bits is not 8, 16 or 32 or the file is too short for the layout (logged).
    bool ImportRawVoxels(const char *Path, int HeaderSize, int Bits, int SizeX, int SizeY, int SizeZ, float Scale);
    // The same from a stream positioned at the first sample, which must hold the samples.
    bool ImportRawVoxels(BinStream &In, int Bits, int SizeX, int SizeY, int SizeZ, float Scale);
    static void ImportRawVoxelsWithDialog();
    // The header's layout (true), or the guess for a headerless file from its size (false;
    // members left as they were when there is none). A header of a width other than 8, 16 or
    // 32 bits is refused (logged): true with BitsIndex -1, the other members left as they were.
    static bool EstimateInitialParameters(const char *Path, int &HeaderSize, int &BitsIndex, int &SizeX, int &SizeY,
                                          int &SizeZ);
    // The memory report and the per-cell vertex and triangle histograms, to the log; releases
    // every cell's Verts and Faces (the next mesh update rebuilds them).
    void PrintMemUsageReport();
    // A 1,024 x 1,024 grey slice at height y; false when the image cannot be saved.
    bool StoreLayerToFile(float y, const char *Path);

    // ---- merging meshes (MergeDrivers.cpp, SurfacePlacement.cpp, ShellMerge.cpp)
    // Mode 0 add, 1 subtract, 2 intersect (MeshMerger::Mode); Split gives every mesh object a
    // child layer; Type 0, 1 or 2 says how objects named "_negative" are treated (any other
    // value adds nothing); Object -1 is the whole mesh. PassOn changes nothing but is passed on.
    // The container's positions and object matrices are the same after every call.
    // Positions already in this object's voxel space.
    void MergeModel(comms::cMeshConatainer &Mesh, int Mode, bool PassOn, bool InvertOrientation, bool Split, int Type,
                    int Object);
    // Positions mapped by InvTransform then m.
    void MergeModel(comms::cMeshConatainer &Mesh, comms::cMat4 &m, bool Subtract, bool PassOn, bool Split, int Type,
                    int Object);
    // World placed by World, once per symmetry copy (mirrored copies inverted); nothing for a
    // mesh without positions.
    void MergeModelSymm(comms::cMeshConatainer &Mesh, comms::cMat4 &World, int Mode, bool PassOn, bool Split, int Type,
                        int Object);
    // Every queued mesh, once per symmetry copy, in one merge; the last four are not used.
    void MergeModelsSymm(comms::cList<MergeQueueElement> &Queue, int Mode, bool, bool, int, int);
    // Places the mesh in surface mode through m (mesh to voxel space): Object -1 spreads the
    // mesh objects over layers, any other index fills this object from that object's polygons.
    void MergeRegularMesh(comms::cMeshConatainer *Mesh, const comms::cMat4 &m, int Object);
    // Voxelises this object's surface meshes into Target at the scale that gives Count
    // triangles; answers the scale (1, nothing changed, for no surface or a Count below 1).
    float MergeWithGivenPolycount(int Count, VolumeObject *Target, bool Undo);
    // The mesh thickened to a slab between -In and +Out voxels along its normals, borders
    // closed by walls; m maps it to this object's voxel space.
    void MergeModelShell(comms::cMeshConatainer &Mesh, comms::cMat4 &m, int Mode, float In, float Out, bool Split,
                         int Type, int Object);
    // One shell merge per symmetry copy; nothing for a mesh without positions.
    void MergeModelShellSymm(comms::cMeshConatainer &Mesh, comms::cMat4 &World, bool Subtract, float In, float Out,
                             bool Split, int Type, int Object);
    // Does nothing.
    void MergePMS(PolyMesh *Mesh, float Unused);
    // Meshes are placed in surface mode instead of voxelised while set.
    static bool NoVoxMerge;

    // ---- fields, in stored order
    uint32_t ObjectId;
    _str LayerName;
    _str CacheFileName;
    DynArray<tri_DWORD> BackupList;
    std_OnePoolType VoxPool, CellPool, AttribPool;
    ABOcTree BoxTree;
    float SurfPlaneHigh = 0, SurfPlaneLow = 0, SurfPlaneMean = 0, SurfPlaneHit = 0;
    PickedPool PickPool;
    AABoundBox RenderBox = {};
    int32_t BorderWidth = 4;
    int32_t CellMin[3] = {10000, 10000, 10000};
    int32_t CellMax[3] = {-10000, -10000, -10000};
    comms::cMat4 Transform = comms::cMat4::Identity;
    comms::cMat4 InvTransform = comms::cMat4::Identity;
    bool VisChanged = true;
    bool IsCached = false;
    float Scale = 1;
    VolumeObject *SampleSource = nullptr;
    VolumeObject *HiddenObject = nullptr;
    DynArray<int32_t> FreeVertexIds;
    int32_t VertexIdCount = 0;
    VolumeObject *DensityProxy = nullptr;
    uint32_t Color = 0;
    // Shader colour estimation (owned, built by EstimateObjectColor): the imitated shader, or
    // null; the flat colour with the opacity in its alpha; the flat specular power.
    ShaderEstimator *Estimator = nullptr;
    uint32_t FlatColor = 0;
    int32_t FlatSpecular = 0;
    // DensityProxy was made by EstimateObjectColor and is freed with the estimator.
    bool ProxyOwned = false;
    VoxShaderParams Shader;
    comms::cVec3 SymmetryCenter = {0, 0, 0};
    int32_t DirtyGroupSize = 6, CellSize = 8, CellShift = 3;
    int32_t BackupCount = 0;
    bool SurfaceChangesPending = false;
    bool BoxTreeStale = false;
    bool ClampLargeShapes = true;
    bool SurfaceMode = false;
    uni_hash<unsigned int, tri_DWORD, 62144, 1024> DirtyGroups, RemeshCells, RedrawCells;
    uni_hash<MCMeshInCell, tri_DWORD, 3517, 512> GroupMeshes;
    uni_hash<VolumeCell *, tri_DWORD, 1262144, 512> Cells;

    static Rct DirtRect;          // screen area to redraw
    // A dirty rectangle (rows down from the top of the view, as screen positions count them) as
    // the viewport and the background take it, rows up from the bottom of InitVP.
    static Rct DirtRowsUp(const Rct &r);
    static bool Incremental;      // this frame may redraw only DirtRect into the back buffer
    static bool WholeDirty;       // the whole view must be redrawn; cleared by the renderer
    static int BackBufferTextureID, BackBufferDepthID;  // -1 when absent
    static uint16_t RenderStamp;  // raised when every cell's screen rectangle is stale
    static bool AllowBB;
    static bool AllowProgress;    // parallel passes report progress while set
    static bool IgnoreDropUndo;   // cleared by every voxel undo Drop and NoDrop (VolumeUndo.h)
    static comms::cVec4 LightColor; // the light's colour for the voxel shaders

    static tri_DWORD Key(int x, int y, int z) { return {uint32_t(x), uint32_t(y), uint32_t(z)}; }

    // ---- not stored
    // The brush is simple enough that a flood fill may start at the brush centre alone; cleared
    // for the duration of segment and grow strokes.
    uint8_t SimplePen = 1;
    // Set by the voxel tool while its cell hide mode handles a screen shape: the cut and the
    // rectangle selection take whole cells.
    uint8_t HideRect = 0;
    // The world point of the voxel tool's last successful pick on this object (Symmetry's side).
    comms::cVec3 LastPickPos = {0, 0, 0};
    // The side the surface fill brush fills from (+1, -1); 0 outside the fill stroke.
    int SurfFillSign = 0;
    // Cleared for the hidden-voxel companions: drawn into depth and shadow, not coloured.
    bool ShowObject = true;
    // Raised by every change the ray casts can see besides the box octree (which has its own
    // Stamp): a cell's mesh or undo mesh, its Backup or Hidden flag, cells added or removed.
    // Any thread may raise it; casts compare it with the stamp their flat copy was made for.
    // It only moves when a copy was made at its value (bit 0 set): the remesh raises it once
    // per cell on every worker, which must not all write one shared line.
    class CastStamp {
    public:
        uint32_t load(std::memory_order Order) const { return Value.load(Order); }
        // Marks the value as taken by a copy about to be made; the value to compare with later.
        uint32_t Take() { return Value.fetch_or(1u) | 1u; }
        void operator++(int) {
            uint32_t v = Value.load(std::memory_order_relaxed);
            if ((v & 1u) != 0) {
                Value.compare_exchange_strong(v, v + 1); // a failure: another writer moved it
            }
        }

    private:
        std::atomic<uint32_t> Value{0};
    };
    CastStamp MeshStamp;
    // The number of the last box step of UpdateMesh, unique across objects and taken even when
    // the boxes were kept: a cell whose Attrib->BoxPass equals it still has the box of its
    // vertices, as long as nothing changed them since.
    uint32_t BoxPass = 0;
    static std::atomic<uint32_t> LastBoxPass;
    // The casts' flat copy of the box octree and cell triangles (VolumePick.cpp), made by the
    // casts and freed with the object; null before the first cast.
    VoxelCastCopy *CastCopy = nullptr;

private:
    VolumeCell *GetCellUnlocked(int x, int y, int z, bool create, bool backup);
    VolumeCell *ExplicitCell(int x, int y, int z, bool backup);
    // WrapCell2 for cells already looked up: Nb[Step] the neighbour of step 1..7 (null when
    // absent), from the fallback object where Foreign has bit Step set.
    void WrapCell2(VolumeCell *Cell, VolumeCell *const Nb[8], unsigned Foreign, int x, int y, int z);
    // Starts loading the sample lines that WrapCell2 and Compact read of the cell and its
    // neighbours; changes nothing.
    static void PrefetchWrap(const VolumeCell *Cell, VolumeCell *const Nb[8]);
};

// Frees the casts' flat copy (null is fine).
void FreeCastCopy(VoxelCastCopy *Copy);
// True when the upper 3 x 3 block mirrors (negative determinant).
bool CheckInv(const comms::cMat4 &M);
// The screen rectangle around a box's projected corners (margin 2); the flag is not used.
Rct GetABRct(const AABoundBox &Box, bool Flag);
// The same with the corners mapped through M first.
Rct GetABRct(const AABoundBox &Box, const comms::cMat4 &M);
// 5 x 5 pixels around p's first two coordinates.
Rct RctP(const comms::cVec3 &p);
// ---- from the other cell meshers (CellMeshers.cpp, SampleTriangulation.cpp)
// A 16-bit hash (0 .. 65535) of p scaled by 1000 x scale; 0 when the scaled terms are not finite.
int v3hash(comms::cVec3 p, float scale);
// One stripe of an object's group rectangles for UpdRctThread: the groups met while a counter
// running 0 .. Stripes - 1 over GroupMeshes (in table order) equals Stripe.
struct UpdRctTask {
    VolumeObject *Object;
    int Stripes;
    int Stripe;
};
// Thread body (comms::cThread::Function) taking an UpdRctTask: refreshes the rectangle of each
// group of its stripe whose RectStamp is not RenderStamp. Threads over stripes 0 .. N - 1 together
// refresh every stale group once. Nothing for a null task or object, or Stripes below 1.
void UpdRctThread(void *Task);
// The faces of the unit cube that hold each cube edge: bit 0 x = 0, 1 y = 0, 2 z = 0, 3 x = 1,
// 4 y = 1, 5 z = 1.
extern const int a2iEdgesOnFaceFlag[12];

// Exchanges the samples of two cells (created, with undo copies).
void SwapCells(VolumeObject *a, const tri_DWORD &ka, VolumeObject *b, const tri_DWORD &kb);
// Makes later objects' ids larger than Id (ids read from files).
void RaiseObjectIdCounter(uint32_t Id);
// The surface meshes of every cell as one mesh file (by the path's extension); false when the
// file cannot be written.
bool QuickStore(VolumeObject *Volume, const char *Path);
// A current voxel object exists.
bool HasCubesInfo();
// The voxel scene holds anything.
bool HaveVoxels();
// The field of the box fill: 4 x the signed distance inside gAABB (object space of gVO) + 0.5.
float GetGAABB(const comms::cVec3 &Pos);

// Bilinear lookup of a w x h row-major float grid at normalised (u, v); -1000000 outside
// [0, 1) or for an empty grid.
float GetIFloat(const float *Grid, int w, int h, float u, float v);
// Smooths the interior in place, ignoring values at or below -100000 (no data).
void SmoothFloatField(float *Grid, int w, int h, int Passes);

// The key of v on the rotated lattice (Vector3DH of app/core); w unchanged.
void getVCoord(const comms::cVec3 &v, Vector3DH &Key);

// Offsets inside the unit ball for the smoothed value.
extern const comms::cVec3 rp16[16];

// Parameters of TransferCells, set before the pass and not changed during it.
extern VolumeObject *votr_Src, *votr_Dst;
extern comms::cVec3 votr_Start, votr_End;
extern float votr_R1, votr_R2;
// Parameters of the box fill.
extern AABoundBox gAABB;
extern VolumeObject *gVO;

// The scene's list of voxel objects.
class VOTree : public ClassArray<VolumeObject> {
public:
    // A new empty object with transform m and that name, appended and made current; its id,
    // or 0 when memory ran out.
    int AddSpace(comms::cMat4 m, const char *Name);
    // Deletes the first object with identifier Id; the layers that showed it show nothing.
    // Nothing for an unknown identifier.
    void DelSpace(int Id);
    // AssignVO for every object with identifier Id.
    void SelectSpace(int Id);
};

// Process-wide voxel state.
extern VolumeObject *CurVObj;     // the object being edited, or null
extern VolumeObject *LastUsedVO;  // the object last backed up or made current
extern VOTree VTree;
extern VOTree *CurVTree;          // &VTree
// Guards the cell hash and the pools during parallel passes; never held with another lock.
extern volatile unsigned char vc_CellMutex3;

// Slots of the parallel cell loop, set by whoever starts a pass.
namespace pmt {
extern VoxCellList *pList;
extern VolumeObject *ob;
extern VoxCellOp op;
// Null, or where Process puts the box of entry i's cell after op.
extern AABoundBox *Boxes;
// Calls op on ob for entry i of pList.
void Process(int i);
// Runs Process over 0..count - 1 of pList with oneTBB; nothing for an empty list.
void Run();
} // namespace pmt

// The group records of one object whose screen rectangles the renderer refreshes in a parallel
// loop: it fills List and VO, then runs UpdateRct over the list.
struct tri_VO {
    MCMeshInCell *Mesh;
    int gx, gy, gz;
};
namespace upr {
extern comms::cList<tri_VO> List;
extern VolumeObject *VO;
// Refreshes entry i when its RectStamp differs from VolumeObject::RenderStamp.
void UpdateRct(int i);
} // namespace upr

// Appends a cell mesh behind the group mesh's vertices: 32-bit indices when the mesh has room
// for more than 64999 vertices, else 16-bit. Refused with a log line when it does not fit.
void AddVIToMesh(StaticMesh *Mesh, DynArray<MCVertex, 15> &Verts, DynArray<unsigned short, 15> &Faces);
// The voxel renderer's hook before its colour estimate; nothing to do.
void RefineVOTreeVisibility();
// True while incremental rendering must be off for the drawing surface (a base point dragged,
// or its parameters dialog open).
bool DiasableIncRenderEx();
// Whether two matrices map the points 50 units along each axis to different places (squared
// distance above 0.000001).
bool nequalM(const comms::cMat4 &a, const comms::cMat4 &b);
// The shader of the group meshes; looked up as "Custom/Default/mcubes" while -1.
extern int GlobalMCubesShaders;

// One worker of the thread-per-worker form of a parallel pass.
struct vc_ThreadRecord {
    VoxCellList *List;
    int First;
    int Stride;
    VoxCellOp Op;
    VolumeObject *Object;
    volatile uint8_t Done;
};
// Calls the operation for entries First, First + Stride, ...; the worker with First 0 reports
// progress. Sets Done at the end; nothing when Done is already set.
void vc_thread_func(vc_ThreadRecord *Record);

// Timing hooks around long computations; they do nothing.
void StartTimer(int Id);
void EndTimer(const char *Label, int Id);
float AccumTimer(int Id);
float IncDepth(float a);
void TestOV();
void TestXYZ();
void cppPerform(void *Data);
void InitCppMu();
