#include "app/paintmesh/PickServices.h"

#include "app/render/IRenderSystem.h"
#include "app/ui/KeyState.h"
#include "comms/core/cSeg.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

using comms::cVec3;

namespace {
bool NoBackup(unsigned int, cVec3 &) { return false; }
cVec3 ZeroNormal() { return cVec3(0, 0, 0); }
void IgnoreNormal(const cVec3 &) {}
bool No() { return false; }
void NoProgress(int, int, const char *) {}
const char *SameText(const char *ID) { return ID; }
void Nothing() {}
comms::cVec2 ZeroUV(float, float) { return comms::cVec2(0, 0); }
comms::cVec2 NoBase() { return comms::cVec2(0, 0); }
bool NoVoxelHit(cVec3 &, const cVec3 &, float) { return false; }
bool NoVoxels(const cVec3 &, float &, cVec3 &) { return false; }
comms::cVec2 InputCursor() {
    POINT p;
    GetCursorPos2(&p);
    return comms::cVec2(float(p.x), float(p.y));
}
bool KeyShift() { return _SHIFT() != 0; }
void RenderPickRay(const comms::cVec2 &Screen, cVec3 &Orig, cVec3 &Dir) {
    const comms::cSeg Ray = IRS->GetPickRay(Screen);
    Orig = Ray.A;
    Dir = Ray.Dir;
}
cVec3 ViewerForward() {
    return comms::cRender::s_Viewer != nullptr ? comms::cRender::s_Viewer->m_Forward : cVec3::AxisNegZ;
}
void RenderToScreen(cVec3 &P) { IRS_Services::WorldToScreenSpace(P); }
int Zero() { return 0; }
void IgnoreInt(int) {}
comms::cVec2 Origin2() { return comms::cVec2(0, 0); }
float ZeroF() { return 0; }
float OneF() { return 1; }
void NoJitter(float &Amount, bool &ByPressure) {
    Amount = 0;
    ByPressure = false;
}
void NoSnap(cVec3 &) {}
bool Yes() { return true; }
void NoPick(float, float) {}
void NoStroke(cVec3 &Curr, cVec3 &Prev) { Curr = Prev = cVec3(0, 0, 0); }
void NoEnter(const cVec3 &, const cVec3 &) {}
} // namespace

bool (*cPick_Services::BackupPosition)(unsigned int, cVec3 &) = NoBackup;
cVec3 (*cPick_Services::GetLastNormal)() = ZeroNormal;
void (*cPick_Services::SetLastNormal)(const cVec3 &) = IgnoreNormal;
bool (*cPick_Services::AllowScanThroughVolume)() = No;
void (*cPick_Services::ShowProgress)(int, int, const char *) = NoProgress;
const char *(*cPick_Services::GetText)(const char *) = SameText;
bool (*cPick_Services::PickHidden)() = No;
bool (*cPick_Services::LeftPressed)() = No;
void (*cPick_Services::ProcessRChange)() = Nothing;
comms::cVec2 (*cPick_Services::CalcPV_UV)(float, float) = ZeroUV;
comms::cVec2 (*cPick_Services::BaseUV)() = NoBase;
bool (*cPick_Services::FullUVPaintMode)() = No;
bool (*cPick_Services::OcScanRayAll)(cVec3 &, const cVec3 &, float) = NoVoxelHit;
bool (*cPick_Services::ClosestOnVoxels)(const cVec3 &, float &, cVec3 &) = NoVoxels;
comms::cVec2 (*cPick_Services::Cursor)() = InputCursor;
bool (*cPick_Services::ShiftHeld)() = KeyShift;
void (*cPick_Services::GetPickRay)(const comms::cVec2 &, cVec3 &, cVec3 &) = RenderPickRay;
cVec3 (*cPick_Services::ViewDir)() = ViewerForward;
void (*cPick_Services::WorldToScreenSpace)(cVec3 &) = RenderToScreen;
int (*cPick_Services::GetConstraintMode)() = Zero;
void (*cPick_Services::SetConstraintMode)(int) = IgnoreInt;
int (*cPick_Services::SelectionMode)() = Zero;
comms::cVec2 (*cPick_Services::LastClickPos)() = Origin2;
float (*cPick_Services::PenRadius)() = ZeroF;
int (*cPick_Services::PenPressureType)() = Zero;
void (*cPick_Services::PenJitter)(float &, bool &) = NoJitter;
bool (*cPick_Services::Snap3D)() = No;
void (*cPick_Services::SnapToGrid3D)(cVec3 &) = NoSnap;
bool (*cPick_Services::AllowUsualMeshPicking)() = Yes;
bool (*cPick_Services::DisablePenModifiers)() = No;
void (*cPick_Services::OnPick)(float, float) = NoPick;
int (*cPick_Services::CurrentPage)() = Zero;
float (*cPick_Services::RealPressure)() = OneF;
void (*cPick_Services::GetStrokePositions)(cVec3 &, cVec3 &) = NoStroke;
void (*cPick_Services::EnterStroke)(const cVec3 &, const cVec3 &) = NoEnter;

bool cPick_Services::PickLine(const comms::cVec2 &Screen, cVec3 &Orig, cVec3 &Dir) {
    return GetPickRay == RenderPickRay && IRS->GetPickLine(Screen, Orig, Dir);
}

void cPick_Services::RayAlongLine(cVec3 &Orig, cVec3 &Dir) {
    const comms::cSeg Ray = IRS->PickRayAlong(Orig, Dir);
    Orig = Ray.A;
    Dir = Ray.Dir;
}

void cPick_Services::ResetAll() {
    BackupPosition = NoBackup;
    GetLastNormal = ZeroNormal;
    SetLastNormal = IgnoreNormal;
    AllowScanThroughVolume = No;
    ShowProgress = NoProgress;
    GetText = SameText;
    PickHidden = No;
    LeftPressed = No;
    ProcessRChange = Nothing;
    CalcPV_UV = ZeroUV;
    BaseUV = NoBase;
    FullUVPaintMode = No;
    OcScanRayAll = NoVoxelHit;
    ClosestOnVoxels = NoVoxels;
    Cursor = InputCursor;
    ShiftHeld = KeyShift;
    GetPickRay = RenderPickRay;
    ViewDir = ViewerForward;
    WorldToScreenSpace = RenderToScreen;
    GetConstraintMode = Zero;
    SetConstraintMode = IgnoreInt;
    SelectionMode = Zero;
    LastClickPos = Origin2;
    PenRadius = ZeroF;
    PenPressureType = Zero;
    PenJitter = NoJitter;
    Snap3D = No;
    SnapToGrid3D = NoSnap;
    AllowUsualMeshPicking = Yes;
    DisablePenModifiers = No;
    OnPick = NoPick;
    CurrentPage = Zero;
    RealPressure = OneF;
    GetStrokePositions = NoStroke;
    EnterStroke = NoEnter;
}
