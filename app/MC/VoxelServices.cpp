#include "app/MC/VoxelServices.h"

namespace {
void NoProgress(int, int) {}
bool NoSurface() { return false; }
int NoMode() { return 0; }
int FirstStrip() { return 0; }
bool NoSpacing() { return false; }
float NoStage() { return 0; }
void IgnoreStage(float) {}
void KeepMesh(StaticMesh *) {}
void PointAsIs(comms::cVec3 &) {}
bool NoKey(int) { return false; }
void NoBox(const AABoundBox &) {}
void NoShape(VolumeObject *, VoxFieldFunc, const comms::cVec3 &, const AABoundBox &, bool) {}
float FullStrength(const comms::cVec3 &) { return 1.0f; }
void NoGizmoSave(VolumeObject *) {}
VolumeObject *NoObject(VoxTreeBranch *) { return nullptr; }
bool NotInstance(VoxTreeBranch *) { return false; }
void NoOwner(VoxTreeBranch *) {}
bool NoTransform(VoxTreeBranch *, comms::cMat4 &) { return false; }
void NoWait() {}
void NoColor(const float *) {}
void NoCentre() {}
} // namespace

void (*cVoxel_Services::ShowProgress)(int, int) = NoProgress;
bool (*cVoxel_Services::SupportSurfaceApprach)() = NoSurface;
int (*cVoxel_Services::CurrentMode)() = NoMode;
int (*cVoxel_Services::CurrentStrip)() = FirstStrip;
bool (*cVoxel_Services::ShapeUsesSpacing)() = NoSpacing;
float (*cVoxel_Services::GetApplySurfaceStage)() = NoStage;
void (*cVoxel_Services::SetApplySurfaceStage)(float) = IgnoreStage;
void (*cVoxel_Services::DeleteDisplayMesh)(StaticMesh *) = KeepMesh;
void (*cVoxel_Services::WorldToScreenSpace)(comms::cVec3 &) = PointAsIs;
bool (*cVoxel_Services::KeyDown)(int) = NoKey;
void (*cVoxel_Services::DrawDebugBox)(const AABoundBox &) = NoBox;
void (*cVoxel_Services::CreateFuncShape)(VolumeObject *, VoxFieldFunc, const comms::cVec3 &, const AABoundBox &,
                                         bool) = NoShape;
float (*cVoxel_Services::GetScreenModulator)(const comms::cVec3 &) = FullStrength;
void (*cVoxel_Services::SaveGizmoCenter)(VolumeObject *) = NoGizmoSave;
VolumeObject *(*cVoxel_Services::NodeObject)(VoxTreeBranch *) = NoObject;
bool (*cVoxel_Services::NodeIsInstance)(VoxTreeBranch *) = NotInstance;
void (*cVoxel_Services::MakeNodeOwner)(VoxTreeBranch *) = NoOwner;
bool (*cVoxel_Services::NodeTransform)(VoxTreeBranch *, comms::cMat4 &) = NoTransform;
void (*cVoxel_Services::EnsureFinishedPVB)() = NoWait;
void (*cVoxel_Services::SetPenColor)(const float *) = NoColor;
void (*cVoxel_Services::CentrifyCGizmo)() = NoCentre;

void cVoxel_Services::Reset() {
    ShowProgress = NoProgress;
    SupportSurfaceApprach = NoSurface;
    CurrentMode = NoMode;
    CurrentStrip = FirstStrip;
    ShapeUsesSpacing = NoSpacing;
    GetApplySurfaceStage = NoStage;
    SetApplySurfaceStage = IgnoreStage;
    DeleteDisplayMesh = KeepMesh;
    WorldToScreenSpace = PointAsIs;
    KeyDown = NoKey;
    DrawDebugBox = NoBox;
    CreateFuncShape = NoShape;
    GetScreenModulator = FullStrength;
    SaveGizmoCenter = NoGizmoSave;
    NodeObject = NoObject;
    NodeIsInstance = NotInstance;
    MakeNodeOwner = NoOwner;
    NodeTransform = NoTransform;
    EnsureFinishedPVB = NoWait;
    SetPenColor = NoColor;
    CentrifyCGizmo = NoCentre;
}
