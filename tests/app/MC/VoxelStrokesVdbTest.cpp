// The voxel tool's stroke step with the real voxel operations: replayed picks on a sphere
// change its volume with the mode's sign and Ctrl flips it; sphere dabs of mode 8 along a path
// hold the volume of OpenVDB's union of the same capsules.
#include "app/MC/VoxelStrokes.h"
#include "tests/app/MC/BrushScene.h"
#include "tests/support/vdb/VdbLevelSet.h"
#include "VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

using comms::cVec3;

namespace voxstrokes_vdb_test {

double SolidVolume(VolumeObject &o) {
    VdbLevelSet s;
    s.FromDensity(o, float(o.BorderWidth));
    return s.Volume();
}

// Three frames of picks 3 voxels under the top of a sphere of radius 40 centred at (64, 64, 64).
double VolumeChange(int Mode, bool Ctrl) {
    BrushScene Scene;
    VolumeObject o;
    const cVec3 c(64, 64, 64);
    o.CreateSphereSegment(c, c, 40, 40, 0, false);
    DropBackups(o);
    CurVObj = LastUsedVO = &o;
    const double Before = SolidVolume(o);
    GeneralPen::DeepDegree = 1;
    SurfaceModificator::Pressure = 1;
    VoxelSculptTool::CurrentMode = Mode;
    comms::cList<PenPoint> Points;
    Points.Add(PenPoint{{60, 64, 101}, {0, 0, 1}, 8, 1});
    Points.Add(PenPoint{{68, 64, 101}, {0, 0, 1}, 8, 1});
    VoxStrokeFrame F;
    F.Obj = &o;
    F.Pp = {60, 64, 101};
    F.P = {68, 64, 101};
    F.M = F.Pp;
    F.N = F.Np = {0, 0, 1};
    F.R = F.Rp = F.Rpen = 8;
    F.Points = &Points;
    F.Ctrl = Ctrl;
    F.Inverted = Ctrl != VoxelSculptTool::InvertEntry(Mode);
    for (int Frame = 0; Frame < 3; Frame++) {
        VoxRouteStroke(Mode, F);
        DropBackups(o);
    }
    const double After = SolidVolume(o);
    VoxelSculptTool::CurrentMode = 0;
    return After - Before;
}

TEST(VoxStrokesEngine, PicksChangeTheVolumeWithTheModesSign) {
    for (int i = 0; i < VoxInvertModes; i++) {
        VoxelSculptTool::SetInvertEntry(i, false);
    }
    const struct {
        int Mode;
        int CtrlUp, CtrlDown; // sign of the volume change
    } Rows[] = {{4, 1, -1}, {8, 1, -1}, {11, -1, -1}};
    for (const auto &r : Rows) {
        const double Up = VolumeChange(r.Mode, false), Down = VolumeChange(r.Mode, true);
        EXPECT_EQ((Up > 1) - (Up < -1), r.CtrlUp) << "mode " << r.Mode << " change " << Up;
        EXPECT_EQ((Down > 1) - (Down < -1), r.CtrlDown) << "mode " << r.Mode << " change " << Down;
    }
}

TEST(VoxStrokesEngine, SphereDabsAlongAPathMatchTheUnionOfCapsules) {
    BrushScene Scene;
    VolumeObject o;
    CurVObj = LastUsedVO = &o;
    VoxelSculptTool::SphereExtrusion = 0;
    VoxelSculptTool::CurrentMode = 8;
    VdbLevelSet Ref;
    bool First = true;
    const int Dabs = 24;
    const float R = 6;
    cVec3 Prev(30, 0, 0);
    for (int i = 1; i <= Dabs; i++) {
        const float a = 2 * std::numbers::pi_v<float> * float(i) / float(Dabs) * 0.75f;
        const cVec3 P(30 * std::cos(a), 30 * std::sin(a), 3 * std::sin(3 * a));
        VoxStrokeFrame F;
        F.Obj = &o;
        F.Pp = Prev;
        F.P = P;
        F.R = F.Rp = R;
        VoxRouteStroke(8, F);
        DropBackups(o);
        // The same capsule as spheres swept at quarter-voxel steps.
        const int Steps = std::max(1, int(std::ceil((P - Prev).Length() / 0.25f)));
        for (int k = 0; k <= Steps; k++) {
            const cVec3 q = Prev + (P - Prev) * (float(k) / float(Steps));
            VdbLevelSet s;
            s.MakeSphere(R, {q.x, q.y, q.z}, 3);
            if (First) {
                Ref.CopyFrom(s);
                First = false;
            } else {
                Ref.Union(s);
            }
        }
        Prev = P;
    }
    VoxelSculptTool::CurrentMode = 0;
    const double dv = SolidVolume(o) / Ref.Volume() - 1;
    RecordProperty("volume_error", std::to_string(dv));
    EXPECT_LT(std::fabs(dv), 0.02);
}

} // namespace voxstrokes_vdb_test
