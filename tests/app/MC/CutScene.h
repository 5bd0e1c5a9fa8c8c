// The view and selection the screen-shape cut tests run under: a 400 x 400 viewport, a parallel
// projection down -z at two pixels per voxel (screen x = 2x + 200, y = 200 - 2y, depth
// 0.5 + z / 1000), a rectangle selection with plain (unrounded) weights, no far plane, the pick
// at the origin, mode 0 without Ctrl and the cut globals at the shape handler's values; all put
// back afterwards. Layers come from the layer-tree scene (VoxTreeScene.h).
#pragma once

#include "app/MC/voxel/ScreenShapeCut.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/SelectionShapes.h"
#include "tests/app/MC/BrushScene.h"
#include "tests/app/MC/VoxTreeScene.h"

inline const comms::cMat4 CutViewTM(0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0.5f, 1);

struct CutView : BrushScene {
    CutView()
        : VP(InitVP), Rounding(AllowRoundingInCurveBuffer), Far(GeneralPen::EnableFarPlane),
          Mode(VoxelSculptTool::CurrentMode), Pick(PMS.LastPick.Point), PenR(GeneralPen::PenRadius),
          Style(VoxelSculptTool::BorderStyle), Form(VoxelSculptTool::BorderFormParam) {
        for (int i = 0; i < 4; i++) {
            Rect[i] = GeneralPen::RectSelection[i];
        }
        InitVP = {0, 0, 400, 400};
        IRS->SetWorldViewProjTM(CutViewTM);
        GeneralPen::SelectionMode = 1;
        SelectVoxels(-10, -10, 10, 10);
        AllowRoundingInCurveBuffer = false;
        GeneralPen::EnableFarPlane = false;
        VoxelSculptTool::CurrentMode = 0;
        PMS.LastPick.Point = comms::cVec3(0, 0, 0);
        vo_Dest = nullptr;
        vo_SplitBorder = 0;
        vo_EraseOld = true;
        vo_AdditiveEraser = false;
        vo_InverseHiding = false;
        vo_InvertSelWeight = false;
        vo_FirstPick = comms::cVec3(0, 0, 0);
        vo_FirstDir = comms::cVec3(0, 0, 1);
    }
    ~CutView() {
        InitVP = VP;
        AllowRoundingInCurveBuffer = Rounding;
        GeneralPen::EnableFarPlane = Far;
        VoxelSculptTool::CurrentMode = Mode;
        PMS.LastPick.Point = Pick;
        GeneralPen::PenRadius = PenR;
        VoxelSculptTool::BorderStyle = Style;
        VoxelSculptTool::BorderFormParam = Form;
        for (int i = 0; i < 4; i++) {
            GeneralPen::RectSelection[i] = Rect[i];
        }
        cVolumeCut_Services::ResetAll();
        cVoxelPick_Services::ResetAll();
        vo_Dest = nullptr;
        vo_InvertSelWeight = false;
    }
    // The rectangle over voxels x0 .. x1, y0 .. y1 (any z).
    static void SelectVoxels(float x0, float y0, float x1, float y1) {
        GeneralPen::RectSelection[0] = 2 * x0 + 200;
        GeneralPen::RectSelection[1] = 200 - 2 * y1;
        GeneralPen::RectSelection[2] = 2 * (x1 - x0);
        GeneralPen::RectSelection[3] = 2 * (y1 - y0);
    }
    Rct VP;
    float Rect[4];
    bool Rounding, Far;
    int Mode;
    comms::cVec3 Pick;
    float PenR;
    int Style;
    float Form;
};

// Cells [lo, hi]^3 uniformly full, without undo copies or marks.
inline void FillBlock(VolumeObject &o, int lo, int hi) {
    for (int z = lo; z <= hi; z++) {
        for (int y = lo; y <= hi; y++) {
            for (int x = lo; x <= hi; x++) {
                VolumeCell *c = o.GetCell(x, y, z, true, false, false);
                c->Uniform = 65535;
                c->Flags = VolumeCell::HasInside;
            }
        }
    }
    o.RemeshCells.reset();
}

// A new layer of the root holding an empty object, made current.
inline VolumeObject *NewLayerObject(const char *Name) {
    VoxTreeBranch *Node = RootVTree.Add(comms::cMat4::Identity, Name);
    if (Node == nullptr || Node->Vob == nullptr) {
        return nullptr;
    }
    AssignVO(Node->Vob);
    return Node->Vob;
}
