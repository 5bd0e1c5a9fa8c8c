#include "app/paintmesh/PickServices.h"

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
}
