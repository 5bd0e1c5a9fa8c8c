// The voxel tool's stroke step with the real voxel operations: replayed picks on a sphere
// change its voxel count with the mode's sign and Ctrl flips it (mode 40 through the mesh and
// its fold-back); sphere dabs of mode 8 along a path hold the volume of OpenVDB's union of the
// same capsules.
#include "app/MC/tools/VoxelStrokes.h"
#include "app/tools/BasicPenShape.h"
#include "tests/app/MC/BrushScene.h"
#include "tests/app/MC/SurfacePickScene.h"
#include "tests/support/vdb/VdbLevelSet.h"
#include "tests/app/MC/VoxelTestUtil.h"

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

// The voxels at or above the middle density (each cell's own 8 x 8 x 8).
long InsideVoxels(VolumeObject &o) {
    long n = 0;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const VolumeCell *Cell = r->value;
        for (int z = 0; z < 8; z++) {
            for (int y = 0; y < 8; y++) {
                for (int x = 0; x < 8; x++) {
                    n += (Cell->Vox != nullptr ? Cell->Vox[VolumeCell::Index(x, y, z)] : Cell->Uniform) >= 0x8000;
                }
            }
        }
    }
    return n;
}

// Three frames of picks 3 voxels under the top of a sphere of radius 40 centred at (64, 64, 64):
// the change of the voxel count.
long VolumeChange(int Mode, bool Ctrl) {
    BrushScene Scene;
    VolumeObject o;
    const cVec3 c(64, 64, 64);
    o.CreateSphereSegment(c, c, 40, 40, 0, false);
    DropBackups(o);
    CurVObj = LastUsedVO = &o;
    const long Before = InsideVoxels(o);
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
    VoxelSculptTool::CurrentMode = 0;
    return InsideVoxels(o) - Before;
}

TEST(VoxStrokesEngine, PicksChangeTheVolumeWithTheModesSign) {
    for (int i = 0; i < VoxInvertModes; i++) {
        VoxelSculptTool::SetInvertEntry(i, false);
    }
    // The default powers: mode 0 grows by the first and thins by the second.
    const float Grow = VoxelSculptTool::GrowPower, Thaw = VoxelSculptTool::ThawPower;
    VoxelSculptTool::GrowPower = 1;
    VoxelSculptTool::ThawPower = 0.5f;
    const struct {
        int Mode;
        int CtrlUp, CtrlDown; // sign of the volume change
    } Rows[] = {{0, 1, -1}, {4, 1, -1}, {8, 1, -1}, {11, -1, -1}};
    for (const auto &r : Rows) {
        const long Up = VolumeChange(r.Mode, false), Down = VolumeChange(r.Mode, true);
        EXPECT_EQ((Up > 5) - (Up < -5), r.CtrlUp) << "mode " << r.Mode << " change " << Up;
        EXPECT_EQ((Down > 5) - (Down < -5), r.CtrlDown) << "mode " << r.Mode << " change " << Down;
        RecordProperty("mode_" + std::to_string(r.Mode), std::to_string(Up) + " " + std::to_string(Down));
    }
    VoxelSculptTool::GrowPower = Grow;
    VoxelSculptTool::ThawPower = Thaw;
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

bool gCtrl = false;

class VoxStrokesSurface : public SurfacePickScene {};

// Mode 40 moves the mesh of the ball; the fold-back turns the move into voxels.
TEST_F(VoxStrokesSurface, Mode40DrawsOutAndCtrlPushesIn) {
    VoxelSculptTool::SetInvertEntry(40, false);
    cVoxelPick_Services::CtrlHeld = [] { return gCtrl; };
    SpherePen Dome;
    long Change[2] = {0, 0};
    for (const bool Ctrl : {false, true}) {
        BrushScene Scene;
        gCtrl = Ctrl;
        GeneralPen::DeepDegree = 0.5f;
        SurfaceModificator::Pressure = 1;
        VoxelSculptTool::CurrentMode = 40;
        const cVec3 c(64, 64, 64), Top(64.3f, 64.2f, 104);
        VolumeObject &o = Ball(c, 40);
        CurVObj = LastUsedVO = &o;
        const long Before = InsideVoxels(o);
        TrElement e{};
        e.Radius = 8;
        e.RadiusSq = 64;
        e.Pressure = 1;
        e.DepthFactor = 1;
        e.OpacityFactor = 1;
        e.Pos = Top;
        e.Normal = cVec3(0, 0, 1);
        e.Tangent = cVec3(1, 0, 0);
        e.Binormal = cVec3(0, 1, 0);
        e.Side = cVec3(0, 1, 0);
        e.Shape = &Dome;
        VoxStrokeFrame F;
        F.Obj = &o;
        F.P = F.Pp = F.M = Top;
        F.N = F.Np = {0, 0, 1};
        F.R = F.Rp = F.Rpen = 8;
        F.Ctrl = Ctrl;
        F.Inverted = Ctrl;
        for (int Frame = 0; Frame < 3; Frame++) {
            TMaster.Clear();
            TMaster.Elements.Add(e);
            TMaster.QueryElements.Add(e);
            TMaster.Reindex();
            VoxRouteStroke(40, F);
        }
        EXPECT_TRUE(o.SurfaceChangesPending) << Ctrl;
        o.ApplyMeshChange(false);
        DropBackups(o);
        Change[Ctrl] = InsideVoxels(o) - Before;
        TMaster.Clear();
    }
    VoxelSculptTool::CurrentMode = 0;
    gCtrl = false;
    EXPECT_GT(Change[0], 5) << "Ctrl up draws out";
    EXPECT_LT(Change[1], -5) << "Ctrl down pushes in";
    RecordProperty("mode_40", std::to_string(Change[0]) + " " + std::to_string(Change[1]));
}

} // namespace voxstrokes_vdb_test
