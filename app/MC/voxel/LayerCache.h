// The voxel layer cache: a layer's cells written to a file of the per-user cache folder and
// replaced in memory by nothing or a coarse proxy, and read back on uncaching, carrying the
// surface edits made on the proxy over to the restored surface (VolProc).
//
// - Cache files live only in the cache folder (cVoxelCache_Services::CacheFolder, an absolute
//   path). New names are made from the layer name reduced to letters, digits, '-' and '_' (at
//   most 64) plus a number, and created exclusively; stored names (from scene files or the
//   layer tree) keep only their file-name part and are resolved inside that folder, so no
//   layer name reaches a file outside it.
// - Caching writes and closes the file before anything of the layer is released; uncaching
//   reads and checks the whole file before the proxy is cleared. A failure leaves the layer as
//   it was, logs one line and tells the user (ShowMessage).
// - The layer tree, the voxel tool, the options and the picked-cell normals live above this
//   layer and are reached through cVoxelCache_Services.
// Main thread, except ProcessVolumeCorrection, which runs on the workers of FromCacheEx.
#pragma once

#include "app/MC/voxel/VolumeBitSet.h"
#include "app/MC/voxel/VolumeCell.h"
#include "app/core/uni_hash.h"
#include "comms/core/cMat4.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec3.h"

#include <cstdint>
#include <vector>

class VolumeObject;
class BaseWidget;

// Defaults, usable without the layers above:
//   CachingMethod     2 ("Reduce4X")
//   NumProcessors     cVoxel_Services::NumProcessors
//   CacheFolder       the absolute form of GetSafeFolder("Cache")
//   MergeToThisVO     ResampleScaled
//   ScaleInstances    the object's own transform takes the scaling (no layer tree)
//   SetProxyScale     nothing; GetProxyScale 0 (not set)
//   SetToolMode, SetVoxPrevTool   nothing; SurfPrevTool 0
//   RecalcSurfNormals RecalcSurfNormalsOf (CellPickPool.h)
//   Remesh            VolumeObject::UpdateMesh
//   ConfirmClearAll   the "SURE_CLEAR_CACHE" Yes/No box; true for Yes
//   ShowMessage       a modal box with an OK button
struct cVoxelCache_Services {
    // AppOptions::CachingMethod: 0 no proxy, n > 0 a proxy at scale 0.99 / 2^n.
    static int (*CachingMethod)();
    // AppOptions::NumProcessors: the workers of the deformation transfer.
    static int (*NumProcessors)();
    // The folder that holds every cache file, absolute, without trailing separator; created.
    static const char *(*CacheFolder)();
    // Resamples the object into itself under the uniform scaling s (MergeToThisVO); Backup
    // makes undo copies of the cleared cells.
    static void (*MergeToThisVO)(VolumeObject *Obj, float s, bool Backup);
    // Applies the uniform scaling s to every layer node that shows Obj
    // (VoxTreeBranch::ApplyTransformToInstances).
    static void (*ScaleInstances)(VolumeObject *Obj, float s);
    // "ProxyScale" of every node that shows Obj / of Obj's own node (VoxTreeBranch::find).
    static void (*SetProxyScale)(VolumeObject *Obj, float s);
    static float (*GetProxyScale)(VolumeObject *Obj);
    // VoxelSculptTool::SetCurrentMode, SurfPrevTool and VoxPrevTool.
    static void (*SetToolMode)(int Mode);
    static int (*SurfPrevTool)();
    static void (*SetVoxPrevTool)(int Mode);
    // CellPickPool's PreCalcSurfNormals and CalcSurfNormals over the listed cells.
    static void (*RecalcSurfNormals)(VolumeObject *Obj, const std::vector<CellRef> &CellsChanged, int TotalVerts);
    // Rebuilds the object's meshes after caching (UpdateMesh).
    static void (*Remesh)(VolumeObject *Obj);
    static bool (*ConfirmClearAll)();
    // Tells the user why a cache operation failed (Text is already a sentence).
    static void (*ShowMessage)(const char *Text);

    // Puts every entry back to its default.
    static void ResetAll();
};

// VolumeObject::MergeToThisVO by the scaling s about the origin (undo copies when Backup is
// set), after meshing the cells that hold samples but no surface yet; the object becomes
// current. Nothing for an object without surface.
void ResampleScaled(VolumeObject *Obj, float s, bool Backup);

// A new, exclusively created empty file in the cache folder named from the layer name; Path
// takes its absolute path. False (logged) when the folder or the file cannot be made.
bool CreateCacheFile(const char *LayerName, comms::cStr &Path);
// The absolute path inside the cache folder of a stored cache file name (its file-name part
// only). False for a name with no usable file-name part, for a symbolic link, or when the
// folder cannot be made.
bool CacheFilePath(const char *StoredName, comms::cStr &Path);

// The deformation transfer of FromCacheEx. Filled before the workers start and only read by
// them; worker w writes only Used[w], Verts[w] and its own cells.
struct VolProc {
    static VolumeObject *Obj;
    static std::vector<comms::cVec3> pts0, ns0, pts1, ns1;
    static std::vector<uint8_t> eps;
    static uni_hash<int, tri_DWORD, 1234579, 1024> hash;
    static VolumeBitSet presence2, presence;
    static comms::cMat4 T0, M1;
    // Sized by the worker count.
    static std::vector<std::vector<CellRef>> Used;
    static std::vector<int> Verts;
    static int NumProc;
    static constexpr float r0 = 2.5f;

    static void ProcessVolumeCorrection(int w);
    static void Clear();
};

// Commands of the voxel menu and the layer tree.
void CacheLayer();
void CacheClick(VolumeObject *Obj);
void CacheVis();
void UnCacheVis();
void ClearAllCache();
// The cache buttons: the current widget (an icon) of the layer panel, and a layer-tree row's.
void ControlCacheLayer();
void ControlCaching(BaseWidget *Widget, VolumeObject *Obj);
