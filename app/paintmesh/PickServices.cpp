/*
 * Supplies the default bodies behind the picking service pointers, the list that pairs them, and
 * two direct helpers for camera lines. Most defaults answer as if there were no tool, stroke or
 * voxel scene. The five marked Seam reach the running program instead: cursor, Shift key, pick
 * ray, view direction and screen projection. PickLine and RayAlongLine work as a pair: the first
 * gives an unnormalised line for a screen point, the second turns that line into the ray
 * GetPickRay would give.
 */
#include "app/paintmesh/PickServices.h"

#include "app/render/IRenderSystem.h"
#include "app/ui/KeyState.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cSeg.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

using comms::cVec3;

namespace {
// False tells the caller that Pos was left untouched, so the caller must already hold the position
// to fall back on.
bool NoBackup(unsigned int, cVec3 &) { return false; }
cVec3 ZeroNormal() { return cVec3(0, 0, 0); }
void IgnoreNormal(const cVec3 &) {}
bool No() { return false; }
void NoProgress(int, int, const char *) {}
// Hands back the caller's own pointer, so the text lives just as long as the ID passed in.
const char *SameText(const char *ID) { return ID; }
void Nothing() {}
comms::cVec2 ZeroUV(float, float) { return comms::cVec2(0, 0); }
comms::cVec2 NoBase() { return comms::cVec2(0, 0); }
bool NoVoxelHit(cVec3 &, const cVec3 &, float) { return false; }
// Best and the nearest point stay as the caller set them, so a nearer hit found earlier survives
// the call.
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
    // Without a viewer the direction is still a unit vector, so callers need no null check of
    // their own.
    return comms::cRender::s_Viewer != nullptr ? comms::cRender::s_Viewer->m_Forward : cVec3::AxisNegZ;
}
void RenderToScreen(cVec3 &P) { IRS_Services::WorldToScreenSpace(P); }
int Zero() { return 0; }
void IgnoreInt(int) {}
comms::cVec2 Origin2() { return comms::cVec2(0, 0); }
float ZeroF() { return 0; }
// Full pressure, not zero: a strength multiplied by it stays unchanged.
float OneF() { return 1; }
// Both outputs are written, so callers may pass uninitialised variables.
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

#define PELM_PICK_ENTRIES(X, T)                    \
    X(T, BackupPosition, NoBackup, Hook)           \
    X(T, GetLastNormal, ZeroNormal, Hook)          \
    X(T, SetLastNormal, IgnoreNormal, Hook)        \
    X(T, AllowScanThroughVolume, No, Hook)         \
    X(T, ShowProgress, NoProgress, Hook)           \
    X(T, GetText, SameText, Hook)                  \
    X(T, PickHidden, No, Hook)                     \
    X(T, LeftPressed, No, Hook)                    \
    X(T, ProcessRChange, Nothing, Hook)            \
    X(T, CalcPV_UV, ZeroUV, Hook)                  \
    X(T, BaseUV, NoBase, Hook)                     \
    X(T, FullUVPaintMode, No, Hook)                \
    X(T, OcScanRayAll, NoVoxelHit, Hook)           \
    X(T, ClosestOnVoxels, NoVoxels, Hook)          \
    X(T, Cursor, InputCursor, Seam)                \
    X(T, ShiftHeld, KeyShift, Seam)                \
    X(T, GetPickRay, RenderPickRay, Seam)          \
    X(T, ViewDir, ViewerForward, Seam)             \
    X(T, WorldToScreenSpace, RenderToScreen, Seam) \
    X(T, GetConstraintMode, Zero, Hook)            \
    X(T, SetConstraintMode, IgnoreInt, Hook)       \
    X(T, SelectionMode, Zero, Hook)                \
    X(T, LastClickPos, Origin2, Hook)              \
    X(T, PenRadius, ZeroF, Hook)                   \
    X(T, PenPressureType, Zero, Hook)              \
    X(T, PenJitter, NoJitter, Hook)                \
    X(T, Snap3D, No, Hook)                         \
    X(T, SnapToGrid3D, NoSnap, Hook)               \
    X(T, AllowUsualMeshPicking, Yes, Hook)         \
    X(T, DisablePenModifiers, No, Hook)            \
    X(T, OnPick, NoPick, Hook)                     \
    X(T, CurrentPage, Zero, Hook)                  \
    X(T, RealPressure, OneF, Hook)                 \
    X(T, GetStrokePositions, NoStroke, Hook)       \
    X(T, EnterStroke, NoEnter, Hook)
PELM_HOOK_TABLE(cPick_Services, PELM_PICK_ENTRIES)

bool cPick_Services::PickLine(const comms::cVec2 &Screen, cVec3 &Orig, cVec3 &Dir) {
    // The pointer comparison comes first: once another GetPickRay is installed, the render
    // system's line would no longer match its rays, so the answer is false and Orig and Dir are
    // not touched.
    return GetPickRay == RenderPickRay && IRS->GetPickLine(Screen, Orig, Dir);
}

// Does not check which GetPickRay is installed, so pass it just a line for which PickLine answered
// true. Both arguments are read before they are overwritten.
void cPick_Services::RayAlongLine(cVec3 &Orig, cVec3 &Dir) {
    const comms::cSeg Ray = IRS->PickRayAlong(Orig, Dir);
    Orig = Ray.A;
    Dir = Ray.Dir;
}

