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
} // namespace

void (*cVoxel_Services::ShowProgress)(int, int) = NoProgress;
bool (*cVoxel_Services::SupportSurfaceApprach)() = NoSurface;
int (*cVoxel_Services::CurrentMode)() = NoMode;
int (*cVoxel_Services::CurrentStrip)() = FirstStrip;
bool (*cVoxel_Services::ShapeUsesSpacing)() = NoSpacing;
float (*cVoxel_Services::GetApplySurfaceStage)() = NoStage;
void (*cVoxel_Services::SetApplySurfaceStage)(float) = IgnoreStage;
void (*cVoxel_Services::DeleteDisplayMesh)(StaticMesh *) = KeepMesh;

void cVoxel_Services::Reset() {
    ShowProgress = NoProgress;
    SupportSurfaceApprach = NoSurface;
    CurrentMode = NoMode;
    CurrentStrip = FirstStrip;
    ShapeUsesSpacing = NoSpacing;
    GetApplySurfaceStage = NoStage;
    SetApplySurfaceStage = IgnoreStage;
    DeleteDisplayMesh = KeepMesh;
}
