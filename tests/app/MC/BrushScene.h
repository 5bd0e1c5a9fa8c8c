// The pen, symmetry and stroke state the volume brush tests run under: no shape, material or
// stencil, no falloff, full-strength selection, the given mirror mask about the origin, and
// a stroke frame facing +Z, and everything put back afterwards.
#pragma once

#include "app/MC/voxel/FieldFunctions.h"
#include "app/MC/voxel/FieldShapes.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TrajectoryMaster.h"
#include "tests/app/MC/PenSymmetry.h"

#include <map>
#include <tuple>
#include <vector>

// Puts the global pen, tool and render settings into one fixed state for the life of a BrushScene,
// and reads a volume's samples back for comparison. The constructor copies the settings into
// members before its body overwrites them, and the destructor writes the copies back, so nested
// scenes have to end in reverse order of their start. SampleAt reads a single point, while
// CellSamples takes a snapshot of the whole object.
inline int &gBrushMask = GeneralPen::SymmetryMask;

struct BrushScene {
    using GP = GeneralPen;
    using SM = SurfaceModificator;
    // IRS must already exist, since its matrix is copied through the pointer. DeepDegree is saved
    // although the body leaves it alone, so a test may change it freely.
    explicit BrushScene(int Mask = 0)
        : Shape(GP::CurrentShapePtr), ShapeIndex(GP::CurrentShape), Falloff(GP::Falloff), Pen(GP::CurrentPen),
          PenPtr(GP::CurrentPenPtr), Pattern(GP::CurrentPattern), PatternPtr(GP::CurrentPatternPtr),
          Selection(GP::SelectionMode), Deep(GP::DeepDegree), Radius(SM::Radius), PrevR(SM::PrevR),
          Cubic(VoxelSculptTool::CubicInterpolation), WVP(*IRS->GetWorldViewProjTM()), LastNormal(SM::LastNormal),
          UpDir(SM::UpDir) {
        SM::LastNormal = comms::cVec3(0, 0, 1);
        SM::UpDir = comms::cVec3(0, 1, 0);
        GP::CurrentShapePtr = nullptr;
        GP::CurrentShape = 0;
        GP::Falloff = 0;
        GP::CurrentPen = 0;
        GP::CurrentPenPtr = nullptr;
        GP::CurrentPattern = 0;
        GP::CurrentPatternPtr = nullptr;
        GP::SelectionMode = 0;
        SM::Radius = SM::PrevR = 10;
        VoxelSculptTool::CubicInterpolation = false;
        IRS->SetWorldViewProjTM(comms::cMat4::Identity);
        gBrushMask = Mask;
    }
    ~BrushScene() {
        GP::CurrentShapePtr = Shape;
        GP::CurrentShape = ShapeIndex;
        GP::Falloff = Falloff;
        GP::CurrentPen = Pen;
        GP::CurrentPenPtr = PenPtr;
        GP::CurrentPattern = Pattern;
        GP::CurrentPatternPtr = PatternPtr;
        GP::SelectionMode = Selection;
        GP::DeepDegree = Deep;
        SM::Radius = Radius;
        SM::PrevR = PrevR;
        VoxelSculptTool::CubicInterpolation = Cubic;
        IRS->SetWorldViewProjTM(WVP);
        SM::LastNormal = LastNormal;
        SM::UpDir = UpDir;
        // From here on the state goes to fixed values, not to what it was before the scene: a
        // trajectory or current object set up earlier is gone.
        cVoxelTool_Services::ResetAll();
        TMaster.Clear();
        SM::InvB = false;
        CurVObj = nullptr;
        LastUsedVO = nullptr;
        vo_Curr = nullptr;
        vo_EnableBackPlane = false;
    }
    // As the first member it is built before the copies below are taken, and destroyed last, after
    // the destructor's body.
    PenSymmetry Symmetry; // the mask follows gBrushMask; put back afterwards
    BasicPenShape *Shape;
    int ShapeIndex;
    float Falloff;
    int Pen;
    OnePenStyle *PenPtr;
    int Pattern;
    TextureMask *PatternPtr;
    int Selection;
    float Deep, Radius, PrevR;
    bool Cubic;
    comms::cMat4 WVP;
    comms::cVec3 LastNormal, UpDir;
};

inline int SampleAt(VolumeObject &o, int x, int y, int z) {
    // A new cache for every call, so nothing found for an earlier point or another object is
    // reused.
    VOCellCash c;
    return o.GetPreciseValue(x, y, z, c, false);
}

// Every cell's samples (or uniform value), in key order.
inline std::map<std::tuple<int, int, int>, std::vector<uint16_t>> CellSamples(VolumeObject &o) {
    std::map<std::tuple<int, int, int>, std::vector<uint16_t>> Out;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const VolumeCell *Cell = r->value;
        std::vector<uint16_t> v;
        if (Cell->Vox != nullptr) {
            v.assign(Cell->Vox, Cell->Vox + VolumeCell::NumSamples);
        } else {
            // A uniform cell is spread out to full length, so it compares equal to a cell that
            // stores the same value in every sample.
            v.assign(VolumeCell::NumSamples, Cell->Uniform);
        }
        // The casts to int make the key parts signed, so cell -1 sorts before cell 0.
        Out[{int(r->key.V1), int(r->key.V2), int(r->key.V3)}] = v;
    }
    return Out;
}
