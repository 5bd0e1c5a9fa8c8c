// The voxel pick end to end: the render system's camera ray under scripted cursor positions
// on a meshed ball, in a hidden window.
#include "tests/app/MC/PickTestWorld.h"
#include "tests/app/MC/RayTestScene.h"
#include "app/MC/voxel/CubeStepper.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "tests/comms/render/GLWindow.h"

#include <gtest/gtest.h>

#include <cmath>

using comms::cVec3;
using namespace picktest;

namespace {
class VoxelPickGL : public rendertest::GLWindow {
protected:
    void SetUp() override {
        rendertest::GLWindow::SetUp();
        cPick_Services::ResetAll();
        const auto Ray = cPick_Services::GetPickRay;
        const auto View = cPick_Services::ViewDir;
        InstallWorld();
        // The camera comes from the render system, not from the stand-ins.
        cPick_Services::GetPickRay = Ray;
        cPick_Services::ViewDir = View;
        InitVP = {0, 0, float(W), float(H)};
        m_Viewer.SetLookAtViewProjection({0, 0, 160}, {0, 0, 0}, 60, comms::cRect(0, 0, W, H), 1, 1000);
        PMS.LastPick = {};
        vo_DragEnabled = false;
    }
    void TearDown() override {
        ResetWorld();
        rendertest::GLWindow::TearDown();
    }
};
} // namespace

TEST_F(VoxelPickGL, PickPlanesAndDrag) {
    VolumeObject o;
    WriteBall(o, {0, 0, 0}, 30);
    FinishShape(o);
    CurVObj = &o;
    Show({{NodeA(), &o}});
    Stub.Radius = 6;

    // Cursor positions (window pixels, y upward) over the ball, picked one after another.
    const float Cursors[][2] = {{W / 2.0f, H / 2.0f}, {W / 2.0f + 2, H / 2.0f - 1}, {W / 2.0f - 3, H / 2.0f + 2}};
    for (const auto &c : Cursors) {
        PMS.LastPick.Hit = false;
        cVec3 v(c[0], c[1], 0);
        EXPECT_FALSE(o.Pick(v)) << "a surface pick answers through the record";
        ASSERT_TRUE(PMS.LastPick.Hit);
        EXPECT_FALSE(PMS.PickMissed);
        EXPECT_EQ(PMS.LastPick.Point, v);
        EXPECT_NEAR(v.Length(), 30.0f, 0.15f) << "on the ball";
        // The point lies on the camera ray under the cursor.
        const comms::cSeg Ray = IRS->GetPickRay(comms::cVec2(c[0], c[1]));
        EXPECT_LT(PToRay(v, Ray.A, Ray.Dir), 0.05f);
        // The planes: normal along the surface normal, facing the camera; the hit plane
        // through the point, the mean between the low and high planes.
        const cVec3 n = Stub.LastNormal;
        EXPECT_GT(std::fabs(cVec3::Dot(n, v / v.Length())), 0.98f);
        EXPECT_NEAR(o.SurfPlaneHit, -cVec3::Dot(n, v), 1e-3f);
        EXPECT_GE(o.SurfPlaneMean, std::min(o.SurfPlaneHigh, o.SurfPlaneLow) - 1e-3f);
        EXPECT_LE(o.SurfPlaneMean, std::max(o.SurfPlaneHigh, o.SurfPlaneLow) + 1e-3f);
        EXPECT_NEAR(std::fabs(o.SurfPlaneHigh - o.SurfPlaneLow), 36.0f / 60.0f, 0.25f) << "rho^2 / 2R below the top";
        EXPECT_EQ(vo_StartDragPoint, v);
    }

    // Holding the button drags the last point along the last normal by the cursor's travel.
    const cVec3 Start = vo_StartDragPoint, n = Stub.LastNormal;
    Stub.Drag = true;
    Stub.Invert = true; // Ctrl up: not the inverting state
    Stub.Keys = {1};
    cVec3 v(W / 2.0f - 3, H / 2.0f + 5, 0);
    ASSERT_TRUE(o.Pick(v));
    const cVec3 d = v - Start;
    EXPECT_GT(d.Length(), 1.0f);
    EXPECT_GT(std::fabs(cVec3::Dot(d / d.Length(), n)), 0.999f) << "along the last normal";
    EXPECT_EQ(PMS.LastPick.Point, v);
}
