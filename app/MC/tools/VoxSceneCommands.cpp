// The voxel tool's commands on the current object as a whole: hiding and showing, the hidden
// part, clearing, doubling the resolution after a memory estimate, smoothing, symmetry, and the
// shader picker frames' rebuild.
#include "app/MC/voxel/ScreenShapeCut.h"
#include "app/MC/tools/ShadersPanel.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxLayerOps.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/tools/VoxelToolKeys.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cHookRegistry.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr int HideMode = 19; // "SCULP_CLHIDE": hiding works on the cells' own flags

struct KeyHash {
    size_t operator()(const tri_DWORD &k) const { return k.hash(); }
};

// The keys are copied out first so that callers can swap cells without disturbing a running walk
// of the map. A caller that needs the cell looks it up again by key.
std::vector<tri_DWORD> KeysOf(VolumeObject &o) {
    std::vector<tri_DWORD> Keys;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        Keys.push_back(r->key);
    }
    return Keys;
}

// SurfaceOnly is true where only the Hidden flag changed and false where the voxels themselves
// were swapped.
void MarkKey(VolumeObject &o, const tri_DWORD &k, bool SurfaceOnly) {
    o.MarkDirtyCell(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3), SurfaceOnly);
}

// As the default entry it lets SmoothObject call the hook without a null test; surface smoothing
// then changes nothing.
void NoSmoothMesh(VolumeObject *) {}

} // namespace

#define PELM_VOXSCENE_ENTRIES(X, T)                                                                  \
    X(T, SmoothMesh, NoSmoothMesh, Hook)
PELM_HOOK_TABLE(cVoxScene_Ops, PELM_VOXSCENE_ENTRIES)

float GrowMemoryEstimate(VolumeObject &o) {
    // A cell with attributes, 100 vertices and 200 faces adds 12880 + 22432 + 3232 = 38544 bytes.
    // Without attributes, a cell flagged both inside and outside adds 12080, and any other cell
    // 288.
    float Sum = 0;
    constexpr uint8_t Both = VolumeCell::HasOutside | VolumeCell::HasInside;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        const VolumeCell *Cell = *p;
        if (const VolumeCellAttrib *a = Cell->Attrib) {
            Sum += 12880.0f + (224.0f * float(a->Verts.Count()) + 32) + (16.0f * float(a->Faces.Count()) + 32);
        } else {
            Sum += (Cell->Flags & Both) == Both ? 12080.0f : 288.0f;
        }
    }
    return Sum;
}

// CurVObj only decides whether to go on; the layer resampled is the one VoxTreeBranch::Current
// returns, provided it has a volume.
void VoxelSculptTool::ResampleScene() {
    if (CurVObj == nullptr) {
        return;
    }
    if (VoxTreeBranch *b = VoxTreeBranch::Current(); b != nullptr && b->Vob != nullptr) {
        b->Resample();
    }
}

void VoxelSculptTool::InvertHide() {
    VolumeObject *o = CurVObj;
    if (o == nullptr) {
        return;
    }
    if (CurrentMode == HideMode) {
        // Flipping the flag makes a second call restore the first state. No voxels move in this
        // mode, so the companion object is not involved.
        for (const tri_DWORD &k : KeysOf(*o)) {
            if (VolumeCell *Cell = o->GetCell(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3), false, false, false)) {
                Cell->Flags ^= VolumeCell::Hidden;
            }
            MarkKey(*o, k, true);
        }
        return;
    }
    VolumeObject *h = HiddenSpaceOf(*o);
    // Making the companion made it current.
    AssignVO(o);
    if (h == nullptr) {
        return;
    }
    // Keys swapped in the first pass are remembered because the second pass lists the cells of o
    // after that swap. A cell that came from h is now among them, and without the set it would be
    // swapped straight back. A key found only in o is moved by the second pass.
    std::unordered_set<tri_DWORD, KeyHash> Swapped;
    for (const tri_DWORD &k : KeysOf(*h)) {
        SwapCells(o, k, h, k);
        Swapped.insert(k);
        MarkKey(*o, k, false);
    }
    for (const tri_DWORD &k : KeysOf(*o)) {
        if (Swapped.count(k) == 0) {
            SwapCells(o, k, h, k);
            MarkKey(*o, k, false);
        }
    }
}

void VoxelSculptTool::UnhideAll() {
    VolumeObject *o = CurVObj;
    if (o == nullptr) {
        return;
    }
    // Only cells that carry the flag are changed and marked dirty. UnhideAllVoxels runs afterwards
    // whether or not the loop found one.
    for (const tri_DWORD &k : KeysOf(*o)) {
        VolumeCell *Cell = o->GetCell(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3), false, false, false);
        if (Cell != nullptr && (Cell->Flags & VolumeCell::Hidden) != 0) {
            Cell->Flags &= uint8_t(~VolumeCell::Hidden);
            MarkKey(*o, k, true);
        }
    }
    o->UnhideAllVoxels();
}

// The hidden companion is emptied through the undoable clear, and the object itself stays
// attached.
void VoxelSculptTool::DeleteHidden() {
    if (CurVObj != nullptr && CurVObj->HiddenObject != nullptr) {
        CurVObj->HiddenObject->ClearWithUndo();
    }
}

void VoxelSculptTool::SeparateHidden() {
    if (CurVObj == nullptr) {
        return;
    }
    // The branch is looked up from the current object; if the tree has none for it, the command
    // does nothing.
    if (VoxTreeBranch *b = RootVTree.find(CurVObj)) {
        b->SeparateHidden();
    }
}

void VoxelSculptTool::ClearScene() {
    if (CurVObj != nullptr) {
        CurVObj->ClearWithUndo();
    }
}

void VoxelSculptTool::ClearSelection() {
    if (CurVObj == nullptr) {
        return;
    }
    CurVObj->ClearSegSelection(CurVObj->PickPool, false);
    ApplySurfChanges(false);
}

void VoxelSculptTool::IncreaseResolution() {
    VolumeObject *o = CurVObj;
    if (o == nullptr) {
        return;
    }
    const float Bytes = GrowMemoryEstimate(*o);
    std::string Q = TextManager::GetText("NOT_UNDOABLE");
    Q += "\n\n";
    Q += TextManager::GetText("NeedMemory");
    // The estimate is cut to whole millions of bytes, so 12080000 shows as 12 Mb.
    Q += ": " + std::to_string(int(Bytes / 1000000.0f)) + " Mb";
    // Only the answer 1 continues. The estimate above merely reads the cells, so any other answer
    // leaves the object as it was.
    if (ShowModalMessageBox(Q.c_str(), "", StdButtons::YesNo(), 0, nullptr, nullptr, nullptr, 0) != 1) {
        return;
    }
    ApplySurfChanges(false);
    o->GrowDencity();
    VolumeObject::RenderStamp++;
}

void VoxelSculptTool::SmoothObject() {
    VolumeObject *o = CurVObj;
    if (o == nullptr) {
        return;
    }
    // Surface representation goes to the hook and returns before ApplySurfChanges; only voxel
    // objects reach TotalSmooth.
    if (o->SurfaceMode) {
        cVoxScene_Ops::SmoothMesh(o);
        return;
    }
    ApplySurfChanges(false);
    o->TotalSmooth(1);
}

void VoxelSculptTool::MakeSymm() {
    if (CurVObj == nullptr) {
        return;
    }
    ApplySurfChanges(false);
    CurVObj->Symmetry();
}

void OnShadersRsize(BaseWidget *Frame) { RebuildShadersMenu(Frame); }

void OnModelsRsize(BaseWidget *Frame) { RebuildShadersMenu(Frame); }

void VoxSceneCommands_InstallHooks() {
    // The entries are plain function pointers, so lambdas without captures forward to the global
    // tool object.
    cVoxKey_Ops::InvertHide = [] { m_VoxelSculptTool.InvertHide(); };
    cVoxKey_Ops::UnhideAll = [] { m_VoxelSculptTool.UnhideAll(); };
}
