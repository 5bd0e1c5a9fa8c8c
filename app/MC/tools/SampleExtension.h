// The worked examples of the two extension interfaces and the surface-mesh passes they and the
// tool's smoothing command use. Neither example is registered by default: a build (or a test)
// registers them with VoxelExtension::Register / MainMenuExtension::Register.
//
// - ExtSample ("SAMPLE"): a surface brush pushing the surface in along the stroke, measured
//   from the surface as the stroke first found it, so passes within one stroke go no deeper
//   than one. Its reflected members and toolset values drive nothing.
// - NewMenuItemTest: "SubdivideSurface" in "TestSubmenu" of the Voxels menu and the layer menu.
// - SmoothMesh: one pass of neighbour averaging over a surface-mode object, one undo step.
// - SubdivideMesh / SubdivideFace: every triangle into four, midpoints shared across triangles
//   and cells. Local indices are 16-bit: a cell that would pass 65,536 vertices refuses, and
//   SubdivideMesh then changes no cell at all.
// Main thread, except samp::doit, which runs one cell per worker iteration.
#pragma once

#include "app/MC/tools/VoxelExtension.h"
#include "app/core/uni_hash.h"
#include "app/core/uni_hash_keys.h"
#include "comms/core/cVec4.h"

#include <cstdint>

class VolumeObject;
struct VolumeCell;
struct VolumeCellAttrib;
class CellPickPool;

class ExtSample : public VoxelExtension {
public:
    PELM_CLASS_BASICS(ExtSample)
    void RegisterMembers() override;
    const char *GetID() override { return "SAMPLE"; }
    int GetPrevVoxelTool() override { return 4; }
    int GetPrevSurfaceTool() override { return 40; }
    int NeedTrajectory() override { return 2; }
    bool CreateToolset() override;
    void OnDraw() override;
    const char *GetHint() { return "SAMPLE_HINT"; }
    void DoSomething() { IntParam++; }

    int32_t IntParam = 0;
    int32_t IntSlider = 0;
    float FloatParam = 0;
    float FloatSlider = 0;
    bool CheckBox = false;
    int32_t IndexInList = 0;
    // Edited by the toolset row only.
    float ToolsetSlider = 0;
    bool ToolsetCheck = false;
    int32_t ToolsetList = 0;
};

class NewMenuItemTest : public MainMenuExtension {
public:
    PELM_CLASS_BASICS(NewMenuItemTest)
    void RegisterMembers() override;
    int GetNumLines() override { return 1; }
    const char *GetID(int) override { return "SubdivideSurface"; }
    const char *GetHint(int) override { return "SubdivideSurface_HINT"; }
    const char *GetSubmenuID() override { return "TestSubmenu"; }
    bool IsInRMBMenu() override { return true; }
    bool IsInMainMenu() override { return true; }
    void Perform(int) override;
    int32_t IntParam = 0;
};

// The sample's toolset controls on the shell's bar: a check box of Flag, and a drop-down list
// of Lines (Count entries, empty hints) editing Index, its line Index selected (0 when outside).
void AddSampleToolsetChecker(bool *Flag, const char *Name, const char *Hint);
void AddSampleToolsetDropList(const char *Hint, int Width, int32_t *Index, const char *const *Lines, int Count);

namespace samp {
extern VolumeObject *cur;
extern CellPickPool *pool;
// Global vertex index -> summed neighbour position (x, y, z) and weight (w).
extern uni_hash<comms::cVec4, int, 3517, 512> SmoothHash;
void doit(int Index);
void Apply(VolumeCell *Cell);
} // namespace samp

// One pass of neighbour averaging over every surface vertex of vo (switched to surface mode
// first), after one undo step. Nothing for null.
void SmoothMesh(VolumeObject *vo);
// Every triangle of vo into four. False, with a message and every cell as it was, when a cell
// would pass the 16-bit local index range. No undo step.
bool SubdivideMesh(VolumeObject *vo);
// One cell's subdivision through the object's edge table (ordered pair of global indices ->
// midpoint index). False, the cell unchanged, when its vertices would pass 65,536.
bool SubdivideFace(VolumeObject *vo, VolumeCellAttrib *a, uni_hash<int, bi_DWORD, 3517, 512> &Edges);
// Installs SmoothMesh as the scene commands' surface smoothing.
void SampleExtension_InstallHooks();
