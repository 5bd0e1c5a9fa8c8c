// The box primitive merged into voxels (its volume against the box's and against OpenVDB's
// level set of the same placed mesh; the three operations by probes) and the box placer drawn
// at a three-quarter view under SDL's offscreen driver, told apart by the colours of its
// pixels. The picture is written to "CubePlacer.png" in the working folder.
#include "app/MC/prims/CubPrim.h"
#include "app/MC/prims/PrimLib.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/MC/prims/WidgetElements.h"
#include "app/render/RenderSystem.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/WidgetView.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cRender;
using comms::cVec3;

namespace {

// The voxel services are reached through static calls, so what they hold would outlast a test;
// they are reset on both sides of each one, inside the lifetime of the view.
class CubPrimGL : public widgettest::WidgetView {
protected:
    void SetUp() override {
        WidgetView::SetUp();
        cVoxelTool_Services::ResetAll();
    }
    void TearDown() override {
        cVoxelTool_Services::ResetAll();
        WidgetView::TearDown();
    }
};

// A box turned by Degrees about Z with the given centre and sizes.
void Place(CubPrim &b, const cVec3 &c, float Degrees, float su, float sv, float sw) {
    // The turn is about Z, so the third axis passed below stays AxisZ and the three axes remain at
    // right angles. Directions go through TransformNormal, which applies no translation.
    const cMat4 R = cMat4::Rotation(cVec3::AxisZ, Degrees);
    b.Placer.SetParams(c, cVec3::TransformNormal(cVec3::AxisX, R), cVec3::TransformNormal(cVec3::AxisY, R),
                       cVec3::AxisZ, su, sv, sw);
}

// Reads the voxel nearest to p, so a probe can be off by half a voxel along each axis. Probes
// therefore need to stay clear of the surface; those in the tests keep at least one unit away.
bool Inside(VolumeObject &o, const cVec3 &p) {
    VOCellCash Cache;
    return o.GetPreciseValue(int(std::lround(p.x)), int(std::lround(p.y)), int(std::lround(p.z)), Cache, false) >
           32767;
}

TEST_F(CubPrimGL, AMergedBoxHoldsItsVolumeAndOpenVdbsLevelSetOfTheSameMesh) {
    CubPrim b;
    Place(b, {3.3f, -1.6f, 2.2f}, 30, 20, 30, 40);
    VolumeObject o;
    b.CreateObject(&o, 0);
    VdbLevelSet Ours;
    Ours.FromDensity(o, float(o.BorderWidth));

    MeshLib *Cube = GetPrim("ToolsPresets//Cube2.obj", false);
    ASSERT_TRUE(Cube != nullptr && Cube->Mesh != nullptr);
    const comms::cMeshConatainer &m = *Cube->Mesh;
    // The reference takes the same mesh through the same matrix as the placer gives, so both
    // volumes describe one placement and differ just by how they were made into voxels.
    const cMat4 M = b.Placer.BoxMatrix();
    std::vector<std::array<float, 3>> Points;
    for (int i = 0; i < m.Positions.Count(); i++) {
        const cVec3 p = cVec3::TransformCoordinate(m.Positions[i], M);
        Points.push_back({p.x, p.y, p.z});
    }
    std::vector<std::array<uint32_t, 3>> Tris;
    // Polys is a flat list: an entry with the corner count n, then n entries of corners, so the
    // next polygon starts n + 1 further on. Each polygon is cut into a fan from its first corner:
    // with n = 4, k = 2 gives corners 1, 2, 3 and k = 3 gives corners 1, 3, 4.
    for (int h = 0; h < m.Polys.Count();) {
        const int n = m.Polys[h][0];
        for (int k = 2; k < n; k++) {
            Tris.push_back({uint32_t(m.Polys[h + 1][0]), uint32_t(m.Polys[h + k][0]), uint32_t(m.Polys[h + 1 + k][0])});
        }
        h += n + 1;
    }
    VdbLevelSet Ref;
    Ref.FromMesh(Points, Tris, 3.0f);

    // The sizes are measured from the centre, so each edge is twice as long: 40 * 60 * 80 =
    // 192000.
    const double Box = 8.0 * 20 * 30 * 40;
    const double ToBox = Ours.Volume() / Box - 1, ToVdb = Ours.Volume() / Ref.Volume() - 1;
    // Both errors go into the test report before they are checked, so their values are at hand
    // also when the test passes.
    RecordProperty("volume_error_box", std::to_string(ToBox));
    RecordProperty("volume_error_vdb", std::to_string(ToVdb));
    // Two percent is 3840 cubic units; spread over the box's surface of 20800 this is a mean shift
    // of the surface by about 0.18 of a unit.
    EXPECT_LT(std::fabs(ToBox), 0.02);
    EXPECT_LT(std::fabs(ToVdb), 0.01);
    EXPECT_TRUE(Inside(o, {3.3f, -1.6f, 2.2f}));
    // Along the first axis (turned by 30 degrees) the box reaches 20 from its centre.
    const cVec3 u = b.Placer.Axis[0];
    // 17 and 23 lie three units on either side of the face at 20, more than rounding to a voxel
    // can bridge.
    EXPECT_TRUE(Inside(o, cVec3(3.3f, -1.6f, 2.2f) + u * 17));
    EXPECT_FALSE(Inside(o, cVec3(3.3f, -1.6f, 2.2f) + u * 23));
}

// The first box spans -30 to 30 and the second is centred at x = 30, reaching 15 from there. The
// probes at x = 0, 25 and 38 fall in the first box alone, in both and in the second alone, which
// together tell the three operations apart. The probe at z = 50 lies outside both boxes and must
// stay empty under each operation.
TEST_F(CubPrimGL, TheOperationsAddCarveAndKeepOnlyTheInside) {
    struct Row {
        int Op;
        bool Centre, Overlap, SecondOnly;
        const char *Why;
    } Rows[] = {
        {0, true, true, true, "union adds the second box"},
        {1, true, false, false, "subtraction carves it out"},
        {2, false, true, false, "intersection keeps only what lies inside the box"},
    };
    for (const Row &r : Rows) {
        VolumeObject o;
        CubPrim First, Second;
        Place(First, {0, 0, 0}, 0, 30, 30, 30);
        First.CreateObject(&o, 0);
        Place(Second, {30, 0, 0}, 20, 15, 15, 15);
        Second.CreateObject(&o, r.Op);
        EXPECT_EQ(Inside(o, {0, 0, 0}), r.Centre) << r.Why;
        EXPECT_EQ(Inside(o, {25, 0, 0}), r.Overlap) << r.Why;
        EXPECT_EQ(Inside(o, {38, 0, 0}), r.SecondOnly) << r.Why;
        EXPECT_FALSE(Inside(o, {0, 0, 50})) << r.Why;
    }
    VolumeObject o;
    CubPrim b;
    // A null object must be accepted and do nothing; the same primitive is then used on a real
    // one.
    b.CreateObject(nullptr, 0);
    b.CreateObject(&o, 0);
    EXPECT_TRUE(Inside(o, {49, 0, 0}) && !Inside(o, {52, 0, 0})) << "a new box reaches 50 along each axis";
}

struct Tally {
    int Red = 0, Green = 0, Blue = 0, Magenta = 0;
};

// A pixel counts for a colour when that channel is above 40 and more than three times the others,
// so shaded and blended handles still count: (200, 30, 20) is red since 3 * 30 < 200. Grey and
// white count for nothing. The image must hold four bytes for each of its W * H pixels.
Tally Count(const comms::cImage &Image, int W, int H) {
    Tally t;
    const unsigned char *p = Image.GetPixels(0);
    for (int i = 0; i < W * H * 4; i += 4) {
        const int R = p[i], G = p[i + 1], B = p[i + 2];
        t.Red += R > 40 && 3 * std::max(G, B) < R;
        t.Green += G > 40 && 3 * std::max(R, B) < G;
        t.Blue += B > 40 && 3 * std::max(R, G) < B;
        t.Magenta += R > 40 && B > 40 && 3 * G < std::min(R, B);
    }
    return t;
}

TEST_F(CubPrimGL, TheBoxPlacerAtAThreeQuarterViewShowsItsFrontHandlesInTheAxisColours) {
    constexpr int SW = 320, SH = 240;
    // The eye has positive coordinates on all three axes, so the handles on the plus sides (0, 2,
    // 4) face it and those on the minus sides (1, 3, 5) face away.
    m_Viewer.SetLookAtViewProjection({260, 210, 260}, {0, 0, 0}, 60, comms::cRect(0, 0, SW, SH), 1, 5000);
    SetupVPTM();
    const int Nearest = cRender::GetSamplerStateID(comms::cFilter::Nearest, comms::cAddressMode::Clamp,
                                                   comms::cAddressMode::Clamp, comms::cAddressMode::Clamp);
    const int Target = cRender::AddRenderTarget(SW, SH, comms::cFormat::Rgba8, Nearest, false, 1);
    const int Depth = cRender::AddRenderDepth(Target);
    auto Shot = [&](CubePlacer &p, const char *Name) {
        const int Face = 0;
        cRender::PushRenderTarget(&Target, 1, Depth, &Face, false);
        cRender::SetViewer(&m_Viewer);
        cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        // The pointer waits in a corner of the view, away from the handles, so that none is drawn
        // as pointed at.
        Mouse({1, 1});
        p.Render();
        ::rsFlush();
        cRender::PopRenderTarget();
        comms::cImage Image;
        EXPECT_TRUE(cRender::SaveRenderTarget(Target, &Image));
        comms::RegisterImageCodecs();
        EXPECT_TRUE(comms::SaveImage((std::filesystem::current_path() / Name).string().c_str(), Image));
        return Count(Image, SW, SH);
    };

    CubePlacer p;
    p._init();
    // One frame lays the handles out and sets their Visible flags, which are read and relied on
    // below.
    p.Render();
    // The far side's face handles and rotators (their directions point away from the camera).
    std::vector<BaseDrawingPrim *> Back;
    for (int k : {1, 3, 5}) {
        Back.push_back(p.Faces[k]);
        Back.push_back(p.Rotators[k]);
    }
    for (BaseDrawingPrim *e : Back) {
        EXPECT_FALSE(e->Visible);
        // Opaque magenta, a colour no handle of the placer has by itself, so that a single such
        // pixel in the picture gives away a hidden handle being drawn.
        e->Color = 0xFFFF00FF;
    }
    for (int k : {0, 2, 4}) {
        EXPECT_TRUE(p.Faces[k]->Visible && p.Rotators[k]->Visible) << k;
    }
    for (ArrowPrim *a : p.Arrows) {
        EXPECT_TRUE(a->Visible);
    }
    const Tally t = Shot(p, "CubePlacer.png");
    EXPECT_GT(t.Red, 20);
    EXPECT_GT(t.Green, 20);
    EXPECT_GT(t.Blue, 20);
    EXPECT_EQ(t.Magenta, 0) << "no hidden back handle is drawn";

    // The same colour on a front handle shows.
    p.Faces[0]->Color = 0xFFFF00FF;
    EXPECT_GT(Shot(p, "CubePlacer.Control.png").Magenta, 5);
    cRender::SetViewer(&m_Viewer);
}

} // namespace
