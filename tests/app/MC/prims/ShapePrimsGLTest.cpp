// The round and cylinder primitives against references: the sphere merged into voxels (its
// volume against the ball's and OpenVDB's level-set sphere, carving, X symmetry), the
// generated meshes as STL read by admesh (closed, no degenerate facet, the shape's volume),
// and the three placers drawn under SDL's offscreen driver, told apart by pixel colours. The
// pictures are written to "SheetPlacer.png", "SpherePlacer.png" and "CylinderPlacer.png" in
// the working folder.
#include "app/MC/prims/CylinderPrims.h"
#include "app/MC/prims/PrimLib.h"
#include "app/MC/prims/RoundPrims.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/MC/prims/WidgetElements.h"
#include "app/render/RenderSystem.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/PenSymmetry.h"
#include "tests/app/MC/WidgetView.h"
#include "tests/support/TestUtil.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cRender;
using comms::cVec3;

namespace {

constexpr double Pi = 3.14159265358979323846;

// An alias of the pens' static mask, not a copy: a test that writes it changes what the next merge
// reads. SetUp puts it back to 0, so a mask set by one test does not reach the next.
int &g_Mask = GeneralPen::SymmetryMask;

// The base view is set up first and torn down last, so the tool services are reset while it still
// exists. The symmetry mask and the current-object pointers are process-wide, so each test has to
// start from known values.
class ShapePrimsGL : public widgettest::WidgetView {
protected:
    PenSymmetry Symmetry;
    void SetUp() override {
        WidgetView::SetUp();
        cVoxelTool_Services::ResetAll();
        g_Mask = 0;
    }
    // Volumes are locals of the test bodies and are already destroyed when this runs, so no global
    // pointer to one may outlive the test.
    void TearDown() override {
        CurVObj = nullptr;
        LastUsedVO = nullptr;
        cVoxelTool_Services::ResetAll();
        WidgetView::TearDown();
    }
};

// The sphere's merge runs its symmetry passes on the current object.
void Merge(SpherePrim &s, VolumeObject &o, int Op) {
    // The object belongs to the caller and usually lives on its stack. Both globals are therefore
    // cleared straight after the merge; left set, they would dangle once the test returns.
    CurVObj = &o;
    s.CreateObject(&o, Op);
    CurVObj = nullptr;
    LastUsedVO = nullptr;
}

// Rounds p to the nearest cell and counts a density of 32768 or more as solid. The cache lives for
// one call, so a read after a second merge cannot return cells remembered from before it.
bool Inside(VolumeObject &o, const cVec3 &p) {
    VOCellCash Cache;
    return o.GetPreciseValue(int(std::lround(p.x)), int(std::lround(p.y)), int(std::lround(p.z)), Cache, false) >
           32767;
}

TEST_F(ShapePrimsGL, TheSphereHoldsTheBallsVolumeAndOpenVdbsSphere) {
    SpherePrim s;
    ASSERT_FLOAT_EQ(s.Placer.Radius, 50.0f);
    VolumeObject o;
    Merge(s, o, 0);
    VdbLevelSet Ours, Ref;
    Ours.FromDensity(o, float(o.BorderWidth));
    Ref.MakeSphere(50, {0, 0, 0}, 3);
    const double Ball = 4.0 / 3.0 * Pi * 50 * 50 * 50; // 523,599
    // Puts the relative error into the test report, where a drift that stays within the tolerance
    // can still be seen: a ratio of 1.004 is recorded as 0.004.
    RecordProperty("volume_error_ball", std::to_string(Ours.Volume() / Ball - 1));
    RecordProperty("volume_error_vdb", std::to_string(Ours.Volume() / Ref.Volume() - 1));
    // Two percent allows volumes from about 513,127 to 534,071. The next bound is half as wide,
    // and there both volumes come from the same measuring method.
    EXPECT_NEAR(Ours.Volume() / Ball, 1.0, 0.02);
    EXPECT_NEAR(Ours.Volume() / Ref.Volume(), 1.0, 0.01);
    // Volume alone would not notice a ball in the wrong place. These two points lie 2 units on
    // either side of the surface at x = 50.
    EXPECT_TRUE(Inside(o, {48, 0, 0}) && !Inside(o, {52, 0, 0}));
}

TEST_F(ShapePrimsGL, OperationOneCarvesTheBallAndSymmetryMakesBothCopies) {
    VolumeObject o;
    SpherePrim Big, Small;
    // A ball of radius 60 with one of radius 50 carved out leaves a shell 10 thick: the centre and
    // y = 47 must be empty, z = 55 solid.
    Big.Placer.SetParams(cVec3::Zero, 60);
    Merge(Big, o, 0);
    Small.Placer.SetParams(cVec3::Zero, 50);
    Merge(Small, o, 1);
    EXPECT_FALSE(Inside(o, {0, 0, 0}));
    EXPECT_FALSE(Inside(o, {0, 47, 0}));
    EXPECT_TRUE(Inside(o, {0, 0, 55}));

    VolumeObject m;
    g_Mask = 1;
    SpherePrim Side;
    // The ball spans x from 30 to 50 and its mirror image from -50 to -30, so the origin stays 30
    // away from both and must be empty.
    Side.Placer.SetParams(cVec3(40, 0, 0), 10);
    Merge(Side, m, 0);
    EXPECT_TRUE(Inside(m, {40, 0, 0}));
    EXPECT_TRUE(Inside(m, {-40, 0, 0})) << "the mirrored copy";
    EXPECT_FALSE(Inside(m, {0, 0, 0}));
}

struct StlPart {
    const comms::cMeshConatainer *Mesh;
    cMat4 M;
};

// Writes m under M as ASCII STL, each polygon fanned after its repeated corners (the poles of
// the generated sphere) are collapsed.
void WriteStl(std::ofstream &f, const comms::cMeshConatainer &m, const cMat4 &M) {
    // Polys is a flat list: a head entry holding the corner count, then one entry per corner whose
    // first number is the position index. A quad takes 5 entries, hence the step of count + 1.
    for (int h = 0; h < m.Polys.Count(); h += m.Polys[h][0] + 1) {
        std::vector<cVec3> c;
        for (int k = 1; k <= m.Polys[h][0]; k++) {
            const cVec3 p = cVec3::TransformCoordinate(m.Positions[m.Polys[h + k][0]], M);
            // Exact comparison is enough, because equal positions put through the same matrix give
            // equal results. Only neighbouring repeats are dropped here; the loop below handles a
            // last corner that equals the first.
            if (c.empty() || !(c.back() == p)) {
                c.push_back(p);
            }
        }
        // Turns A B C A into A B C. The size test keeps one corner, since a single corner is its
        // own front and back and the loop would otherwise empty the list.
        while (c.size() > 1 && c.back() == c.front()) {
            c.pop_back();
        }
        // n corners give n - 2 facets around c[0]: a quad gives (0, 1, 2) and (0, 2, 3), and fewer
        // than three corners give none. The normal is written as zero, so orientation comes from
        // the corner order alone.
        for (size_t k = 2; k < c.size(); k++) {
            f << " facet normal 0 0 0\n  outer loop\n";
            for (const cVec3 &p : {c[0], c[k - 1], c[k]}) {
                f << "   vertex " << p.x << " " << p.y << " " << p.z << "\n";
            }
            f << "  endloop\n endfacet\n";
        }
    }
}

// The parts as one solid.
void WriteStl(const std::vector<StlPart> &Parts, const std::string &Path) {
    // All parts go under one solid name, so the capsule's caps and body are judged together. The
    // stream closes on return, which completes the file before admesh opens it.
    std::ofstream f(Path);
    f << "solid s\n";
    for (const StlPart &p : Parts) {
        WriteStl(f, *p.Mesh, p.M);
    }
    f << "endsolid s\n";
}

// Reads the number after the first occurrence of Key, skipping blanks around the colon: "Number of
// parts : 1" gives 1. The result stays -1 when the key is missing or no number follows it.
double NumberAfter(const std::string &Text, const std::string &Key) {
    const size_t At = Text.find(Key);
    double v = -1;
    if (At != std::string::npos) {
        std::sscanf(Text.c_str() + At + Key.size(), " : %lf", &v);
    }
    return v;
}

TEST_F(ShapePrimsGL, GeneratedMeshesAreClosedSolidsOfTheShapesVolume) {
    pelmtest::TempDir Dir;
    TubePrim Tube;
    Tube.UpdateMesh(nullptr);
    GearPrim Gear;
    Gear.UpdateMesh(nullptr);
    NGonPrim Prism;
    Prism.UpdateMesh(nullptr);
    EllipsePrim Ellipse;
    Ellipse.Placer.SetParams(cVec3::Zero, cVec3::AxisX, cVec3::AxisY, cVec3::AxisZ, 30, 20, 10);
    Ellipse.UpdateMesh(true, nullptr);
    // The prism's rings: the hexagon's area 3 sqrt(3) / 2 less the inner one's, times 2.
    const double Hexagon = 3.0 * std::sqrt(3.0) / 2.0 * (1 - 0.25) * 2;
    // The capsule's two caps and body as it merges them: radius 40, ends 100 apart.
    CapsulePrim Capsule;
    MeshLib *Cap = GetPrim("ToolsPresets//Hemisphere2.obj", true);
    MeshLib *Body = GetPrim("ToolsPresets//OpenCylinder.obj", true);
    ASSERT_TRUE(Cap != nullptr && Body != nullptr);
    // PartMatrices fills the two caps at 0 and 1 and the body at 2; the capsule row below relies
    // on that order.
    cMat4 CapsuleM[3];
    ASSERT_TRUE(Capsule.PartMatrices(CapsuleM));
    // Expected volumes: the tube, radii 40 and 20 and height 100, about 376,991; the prism about
    // 3.897; the ellipsoid about 25,133; the capsule about 770,737. The gear has none and is
    // checked for closedness only.
    struct Row {
        const char *Name;
        std::vector<StlPart> Parts;
        double Volume; // < 0: not checked
    } Rows[] = {
        {"tube", {{Tube.MeshSource, cMat4::Scaling(40, 50, 40)}}, Pi * (40.0 * 40 - 20.0 * 20) * 100},
        {"gear", {{Gear.MeshSource, cMat4::Identity}}, -1},
        {"prism", {{Prism.MeshSource, cMat4::Identity}}, Hexagon},
        // At full resolution, sizes 30 (a, the larger of the first and third), 20, 10.
        {"ellipsoid", {{Ellipse.MeshSource, Ellipse.Placer.BoxMatrix()}}, 4.0 / 3.0 * Pi * 30 * 20 * 10},
        {"capsule",
         {{Cap->Mesh, CapsuleM[0]}, {Cap->Mesh, CapsuleM[1]}, {Body->Mesh, CapsuleM[2]}},
         Pi * 40 * 40 * 100 + 4.0 / 3.0 * Pi * 40 * 40 * 40},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        for (const StlPart &p : r.Parts) {
            ASSERT_NE(p.Mesh, nullptr);
        }
        const std::string Path = Dir.File(std::string(r.Name) + ".stl");
        WriteStl(r.Parts, Path);
        bool Ok = false;
        const std::string Text = pelmtest::CommandOutput("admesh '" + Path + "'", &Ok);
        // A report always has a facet count, so -1 means that admesh did not run. The skip returns
        // from the whole test, not just from this row.
        if (NumberAfter(Text, "Number of facets") < 0) {
            GTEST_SKIP() << "admesh is not available";
        }
        // No degenerate facet means the collapsed corners left no slivers, and no disconnected
        // facet means edges are shared. One part means, for the capsule, that the caps meet the
        // body along their rims.
        EXPECT_EQ(NumberAfter(Text, "Degenerate facets"), 0);
        EXPECT_EQ(NumberAfter(Text, "Total disconnected facets"), 0);
        EXPECT_EQ(NumberAfter(Text, "Number of parts"), 1);
        if (r.Volume > 0) {
            RecordProperty(std::string("volume_error_") + r.Name,
                           std::to_string(std::fabs(NumberAfter(Text, "Volume")) / r.Volume - 1));
            // The sign of the volume follows the winding of the facets, so only its size is
            // compared.
            EXPECT_NEAR(std::fabs(NumberAfter(Text, "Volume")) / r.Volume, 1.0, 0.02);
        }
    }
}

struct Tally {
    int Red = 0, Green = 0, Blue = 0, Lit = 0;
};

// Expects four bytes per pixel, as the Rgba8 target gives. A pixel has a colour when that channel
// is over 40 and more than three times the larger of the others: (200, 60, 50) is red, (200, 70,
// 50) is not. Greys and mixed colours count only as lit.
Tally Count(const comms::cImage &Image, int W, int H) {
    Tally t;
    const unsigned char *p = Image.GetPixels(0);
    for (int i = 0; i < W * H * 4; i += 4) {
        const int R = p[i], G = p[i + 1], B = p[i + 2];
        t.Red += R > 40 && 3 * std::max(G, B) < R;
        t.Green += G > 40 && 3 * std::max(R, B) < G;
        t.Blue += B > 40 && 3 * std::max(R, G) < B;
        t.Lit += R + G + B > 60;
    }
    return t;
}

TEST_F(ShapePrimsGL, TheThreePlacersDrawTheirHandles) {
    constexpr int SW = 320, SH = 240;
    m_Viewer.SetLookAtViewProjection({160, 130, 160}, {0, 20, 0}, 60, comms::cRect(0, 0, SW, SH), 1, 5000);
    SetupVPTM();
    const int Nearest = cRender::GetSamplerStateID(comms::cFilter::Nearest, comms::cAddressMode::Clamp,
                                                   comms::cAddressMode::Clamp, comms::cAddressMode::Clamp);
    const int Target = cRender::AddRenderTarget(SW, SH, comms::cFormat::Rgba8, Nearest, false, 1);
    const int Depth = cRender::AddRenderDepth(Target);
    auto Shot = [&](WidgetsScheme &p, const char *Name) {
        const int Face = 0;
        cRender::PushRenderTarget(&Target, 1, Depth, &Face, false);
        cRender::SetViewer(&m_Viewer);
        cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        // Parks the cursor in a corner, away from the middle of the picture where the handles are.
        Mouse({1, 1});
        // The flush has to follow this and come before the target is popped, so that batched
        // geometry lands in this picture.
        p.Render();
        ::rsFlush();
        cRender::PopRenderTarget();
        comms::cImage Image;
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void
        // and this lambda returns a Tally.
        EXPECT_TRUE(cRender::SaveRenderTarget(Target, &Image));
        comms::RegisterImageCodecs();
        EXPECT_TRUE(comms::SaveImage((std::filesystem::current_path() / Name).string().c_str(), Image));
        return Count(Image, SW, SH);
    };
    SheetPlacer Sheet;
    Sheet.SetParams(cVec3::Zero, cVec3::AxisY, cVec3::AxisX, cVec3::AxisZ, 80, 60);
    SpherePlacer Sphere;
    Sphere.SetParams(cVec3::Zero, 40);
    CylinderPlacer Cylinder;
    Cylinder.SetParams(cVec3::Zero, cVec3(0, 60, 0), 25, 25, 1, 1);
    struct Row {
        const char *Name;
        WidgetsScheme *P;
    } Rows[] = {{"SheetPlacer.png", &Sheet}, {"SpherePlacer.png", &Sphere}, {"CylinderPlacer.png", &Cylinder}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        const Tally t = Shot(*r.P, r.Name);
        // The arrows in the axis colours (the sheet's by their dominant axis).
        EXPECT_GT(t.Red, 20);
        EXPECT_GT(t.Blue, 20);
        // The lower bound catches a blank picture, the upper one, 38,400 pixels, a picture flooded
        // by a single shape.
        EXPECT_GT(t.Lit, 200);
        EXPECT_LT(t.Lit, SW * SH / 2);
    }
    cRender::SetViewer(&m_Viewer);
}

} // namespace
