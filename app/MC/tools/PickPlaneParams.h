// The small reflected objects that show the drawing surfaces' inputs in panels and let the
// user pick their points on the model: PickPlaneParams (the tool's "PickPlParams" sub-panel:
// the picking plane of modes 9 and 10 and, for triangle and quad patches, the base points as
// GPP2 entries), RectParams with its PickPtParams rows (the base-point dialog of
// VoxelSculptTool::EditRectDrawParams) and PickCapture, the engine widget that takes the
// dialog's clicks in the viewport.
//
// The base points themselves are PBG.BasePoints; the options keep a copy of each position
// (AppOpt.Points, written with the options) from which missing points come back. Main thread
// only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/DString.h"
#include "app/reflection/MemberTypes.h"
#include "app/tools/PickAcceptor.h"
#include "comms/core/cVec3.h"
#include "comms/render/cWidget.h"

#include <cstdint>

// 0 "PlaneBased", 1 "TriangleBased" (three base points), 2 "QuadBased" (four); the enum
// "POLYBASEPOINTS". Values outside 0 .. 2 count as 0.
extern int PolyBasePoints;
// The number of base points the dialog takes: PolyBasePoints + 2, at least 3.
int DialogBasePoints();

// One base point in the sub-panel; a "Pick" makes it the GlobalPickAcceptor.
class PickPtParams2 : public PickAcceptor {
public:
    PELM_CLASS_BASICS(PickPtParams2)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // Waits for a click with the prompt "Point#<Index + 1>" in the point's marker colour.
    void Pick();
    // The picked point becomes Point and, when the base point exists, that base point; the
    // surface is refitted.
    void OnPick() override;

    _str Name; // empty until the panel names it "Point #<k + 1>"; a typed name stays
    int Index = 0;
    comms::cVec3 Point{0, 0, 0};
};

// One row of the dialog.
class PickPtParams : public BaseClass {
public:
    PELM_CLASS_BASICS(PickPtParams)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // The dialog waits for this point (PickingStage = Index).
    void Pick();

    _str Name;
    int Index = 0;
    comms::cVec3 Point{0, 0, 0};
};

// The dialog's object: rows "1" to "16" (four shown at most).
class RectParams : public BaseClass {
public:
    RectParams();
    PELM_CLASS_BASICS(RectParams)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    unsigned int GetClassMask() override;

    PickPtParams PP[16];
};

// The tool's sub-panel; every entry is class-wide.
class PickPlaneParams : public BaseClass {
public:
    PELM_CLASS_BASICS(PickPlaneParams)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // 1 << PolyBasePoints; first the GPP2 entries follow the base points (and the options'
    // records them), and the patch's point list is cut or filled to its count.
    unsigned int GetClassMask() override;
    // The plane direction along +X, -X, +Y, -Y, +Z, -Z.
    void AlongX();
    void AlongMX();
    void AlongY();
    void AlongMY();
    void AlongZ();
    void AlongMZ();
};

// Takes the dialog's clicks in the viewport while a point is awaited.
class PickCapture : public comms::cWidget {
public:
    // The left button (93) outside the box stores the scene's pick as the awaited point; Esc
    // (0) ends the wait; anything else, or no wait, no box or navigation, is passed on.
    bool OnButtonDown(int Code) override;
    // The prompt at the pointer, points moved in the view, and the refitted surface.
    void OnRender() override;
};

extern PickPlaneParams PickPlParams;
extern PickPtParams2 GPP2[16];
// The base point the dialog waits for; -1 for none.
extern int PickingStage;
// The dialog's object while it is open, else null.
extern RectParams *pRP;
// The marker colour of each base point (0xAARRGGBB).
extern const uint32_t PbpColor[16];

// Registers the classes and installs the waiting state into the voxel pick hooks.
void PickPlaneParams_InstallHooks();
