// The symmetry copies of a stroke: a push saves the stroke engine's state, loads one copy's and
// mirrors the view, so that the kernels run unchanged on the copy; the pop puts everything back.
#include "app/tools/GeneralPen.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicTool.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "comms/core/cMat3.h"
#include "comms/core/cMat4.h"
#include "comms/platform/cLog.h"

#include <cassert>

using comms::cMat3;
using comms::cMat4;
using comms::cVec3;

using SM = SurfaceModificator;

// The saved block, one level deep.
cVec3 vtmp[12];
float ftmp[4];
int dtmp = 0;
cMat4 WVP_TM = cMat4::Identity;

namespace {

bool Pushed = false;

// The twelve vectors of the saved block, in their order.
cVec3 *SavedVector(int k) {
    cVec3 *const Places[12] = {&PMS.LastPick.Point, &BasicTool::Pick.Point, &SM::PrevPos, &SM::PrevPrevPos,
                               &SM::CurrPos,        &SM::CenterPos,         &SM::LastNormal, &SM::ViewDir,
                               &SM::UpDir,          &SM::RightDir,          &SM::PrevN,      &SM::MovDir};
    return Places[k];
}

cVec3 Mul(const cVec3 &v, const cVec3 &f) { return cVec3(v.x * f.x, v.y * f.y, v.z * f.z); }

} // namespace

void GeneralPen::TransformSymm(cVec3 &p, cVec3 Factors) {
    p = SymmCenter + Mul(p - SymmCenter, Factors);
}

void GeneralPen::PushSymmParam(int Index) {
    if (Pushed) {
        // The saved block holds one level: a second push would lose the stroke as drawn.
        assert(!"a symmetry copy is already entered");
        comms::cLog::Warning("PushSymmParam: a symmetry copy is already entered");
        return;
    }
    if (Index < 1 || Index > 7) {
        comms::cLog::Warning("PushSymmParam: no symmetry copy %d", Index);
        return;
    }
    Pushed = true;
    for (int k = 0; k < 12; k++) {
        vtmp[k] = *SavedVector(k);
    }
    ftmp[0] = SM::StartU;
    ftmp[1] = SM::PrevStartU;
    ftmp[2] = SM::PrevPressure;
    ftmp[3] = SM::PrevPrevPressure;
    if (SM::Pick != nullptr) {
        dtmp = SM::Pick->Face;
        SM::Pick->Face = SM::PickFaceID[Index];
    }
    WVP_TM = *IRS->GetWorldViewProjTM();

    PMS.LastPick.Point = SM::CurrPosS[Index];
    BasicTool::Pick.Point = SM::CurrPosS[Index];
    SM::CurrPos = SM::CurrPosS[Index];
    SM::PrevPos = SM::PrevPosS[Index];
    SM::PrevPrevPos = SM::PrevPrevPosS[Index];
    SM::PrevN = SM::PrevNS[Index];
    SM::CenterPos = SM::CenterPosS[Index];
    SM::StartU = SM::StartUS[Index];
    SM::PrevStartU = SM::PrevStartUS[Index];

    if (Index == 1 && SymmetryType == -1) {
        if (!cTool_Services::SymmCreateFromPick()) {
            return;
        }
        const cMat3 R = cTool_Services::SymmGetRotation(PMS.LastPick.Point);
        SM::ViewDir = cVec3::Transform(SM::ViewDir, R);
        SM::UpDir = cVec3::Transform(SM::UpDir, R);
        SM::RightDir = cVec3::Transform(SM::RightDir, R);
        SM::LastNormal = cVec3::Transform(SM::LastNormal, R);
        IRS->SetWorldViewProjTM(cMat4::Mul(cMat4(R), WVP_TM));
        return;
    }
    const cVec3 f((Index & 1) ? -1.0f : 1.0f, (Index & 2) ? -1.0f : 1.0f, (Index & 4) ? -1.0f : 1.0f);
    SM::SymmMul[0] = f.x, SM::SymmMul[1] = f.y, SM::SymmMul[2] = f.z;
    SM::ViewDir = Mul(SM::ViewDir, f);
    SM::UpDir = Mul(SM::UpDir, f);
    SM::RightDir = Mul(SM::RightDir, f);
    SM::LastNormal = Mul(SM::LastNormal, f);
    SM::MovDir = Mul(SM::MovDir, f);
    const cVec3 &c = SymmCenter;
    const cMat4 Mirror(f.x, 0, 0, 0, 0, f.y, 0, 0, 0, 0, f.z, 0, c.x - f.x * c.x, c.y - f.y * c.y, c.z - f.z * c.z, 1);
    IRS->SetWorldViewProjTM(cMat4::Mul(Mirror, WVP_TM));
}

void GeneralPen::PopSymmParam(int Index) {
    if (Index < 1 || Index > 7 || !Pushed) {
        comms::cLog::Warning("PopSymmParam: symmetry copy %d was not entered", Index);
        return;
    }
    Pushed = false;
    // The copy keeps how far its strip got; the stroke as drawn continues from its own place.
    SM::StartUS[Index] = SM::StartU;
    SM::StartU = ftmp[0];
    for (int k = 0; k < 12; k++) {
        *SavedVector(k) = vtmp[k];
    }
    SM::SymmMul[0] = SM::SymmMul[1] = SM::SymmMul[2] = 1.0f;
    SM::PrevPressure = ftmp[2];
    SM::PrevPrevPressure = ftmp[3];
    if (SM::Pick != nullptr) {
        SM::Pick->Face = dtmp;
    }
    IRS->SetWorldViewProjTM(WVP_TM);
}
