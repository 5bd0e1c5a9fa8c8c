// The pick tool: the gathering kernels on single records (nearest point, weighted average,
// coverage of texels, a 64 x 64 patch against oiiotool's statistics), and the tool's frame and
// hot picks on a per-vertex plane (buttons, dependence levels, depth, layers).
#include "app/painttools/PickTool.h"

#include "app/paintmesh/MeshRecords.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "tests/app/painttools/KernelRecords.h"
#include "tests/app/painttools/ToolPlane.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using comms::cVec3;
using comms::cVec4;
using GP = GeneralPen;

namespace {

// The pick options as a case wants them, put back afterwards.
class PickOptions {
public:
    // PickOption returns a pointer to the live flag: 0 is all layers, 1 is depth too, 2 is the
    // central mode. The old values are read before the new ones are written.
    PickOptions(bool AllLayers, bool DepthToo, bool Central) {
        for (int i = 0; i < 3; i++) {
            Saved[i] = *cTool_Services::PickOption(i);
        }
        *cTool_Services::PickOption(0) = AllLayers;
        *cTool_Services::PickOption(1) = DepthToo;
        *cTool_Services::PickOption(2) = Central;
    }
    // Restoring in the destructor also covers a test that an ASSERT ends early.
    ~PickOptions() {
        for (int i = 0; i < 3; i++) {
            *cTool_Services::PickOption(i) = Saved[i];
        }
    }

private:
    bool Saved[3] = {};
};

class PickKernels : public kernelrecords::PlainPen {};

// In central mode the gather is no sum: W is exactly 1 and Summ holds the winner's colour in
// 0..255, so the test reads it without dividing.
TEST_F(PickKernels, CentralModeTakesTheNearestPointAndTheFirstOfEqualOnes) {
    struct Case {
        const char *What;
        float D[3];
        uint32_t Red[3];
        float Expected;
    };
    // On a tie the first point stays, so only a strictly nearer one may replace it. In the last
    // case the point at 1.0 lies on the rim and is ignored, and 0.6 then beats 0.7.
    const Case Cases[] = {
        {"the nearest of three", {0.5f, 0.2f, 0.3f}, {10, 20, 30}, 20},
        {"the first of two at one distance", {0.4f, 0.4f, 0.9f}, {50, 60, 70}, 50},
        {"outside the pen counts not", {1.0f, 0.6f, 0.7f}, {90, 80, 70}, 80},
    };
    PickOptions Options(false, true, true);
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        // The gathered sums are static and grow over kernel calls, so each case has to start from
        // a reset.
        PickTool::ResetGather();
        for (int i = 0; i < 3; i++) {
            kernelrecords::Vertex v;
            v.Layer.Color = c.Red[i] << 16;
            v.StartStroke();
            v.Rec.PenX = c.D[i];
            // A pick changes nothing on the mesh, so the kernel returns 0 even for a point it
            // takes.
            EXPECT_EQ(PickTool::ModifyPoint(1, v.Rec, 1, 1), 0.0f);
        }
        EXPECT_EQ(PickTool::W, 1.0f);
        EXPECT_EQ(PickTool::Summ.z, c.Expected);
    }
}

// In average mode Summ is the weighted sum of the colours and W the sum of the weights, so the
// picked colour is their quotient.
TEST_F(PickKernels, AverageModeWeighsByTheShapeAndTexelsByTheirCoverage) {
    kernelrecords::FixedShape Shape;
    GP::CurrentShapePtr = &Shape;
    PickOptions Options(false, true, false);
    struct Point {
        float Weight;
        uint32_t Red, Alpha;
    };
    struct Case {
        const char *What;
        bool Texel;
        Point P[2];
        float Expected; // red of the pick, 0..255
    };
    // Weights 1 and 3 give (0 + 600) / 4 = 150. A texel's weight is also multiplied by its
    // coverage: with alpha 0 the first texel drops out and leaves 200, and with 128 / 255 = 0.502
    // the result is 105.4 / 1.502, about 70.2.
    const Case Cases[] = {
        {"weights 1 and 3 on reds 0 and 200", false, {{1, 0, 255}, {3, 200, 255}}, 150},
        {"per vertex coverage does not count", false, {{1, 0, 0}, {1, 200, 255}}, 100},
        {"a transparent texel does not darken", true, {{1, 0, 0}, {1, 200, 255}}, 200},
        {"half coverage weighs half", true, {{1, 0, 255}, {1, 210, 128}}, 210 * (128.0f / 255) / (1 + 128.0f / 255)},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        PickTool::ResetGather();
        for (const Point &p : c.P) {
            Shape.Weight = p.Weight;
            // One word serves both records, but its top byte is coverage in a texel and specular
            // in a grid point. That is why Alpha shifts the average only in the texel cases.
            const uint32_t Word = (p.Alpha << 24) | (p.Red << 16);
            if (c.Texel) {
                kernelrecords::Texel t;
                t.Layer.Color = Word;
                PickTool::ModifyPointPL(1, t.Rec, 1, 1);
            } else {
                kernelrecords::Vertex v;
                v.Layer.Color = Word;
                v.StartStroke();
                PickTool::ModifyPoint(1, v.Rec, 1, 1);
            }
        }
        ASSERT_GT(PickTool::W, 0.0f);
        EXPECT_NEAR(PickTool::Summ.z / PickTool::W, c.Expected, 1e-3f);
    }
}

TEST_F(PickKernels, APatchAveragesAsOiiotoolsStatistics) {
    // The reference values come from an external program, so the test is skipped where the shell
    // cannot find it.
    if (std::system("command -v oiiotool >/dev/null") != 0) {
        GTEST_SKIP() << "oiiotool is not installed";
    }
    comms::RegisterImageCodecs();
    PickOptions Options(false, true, false);
    constexpr int Side = 64;
    // The seed is fixed and the standard defines this generator's sequence, so every run uses the
    // same patch.
    std::mt19937 Rng(167);
    comms::cImage Image;
    ASSERT_TRUE(Image.Create(comms::cFormat::Rgba8, Side, Side, 1, 1));
    unsigned char *Px = Image.GetPixels(0);
    PickTool::ResetGather();
    for (int i = 0; i < Side * Side; i++) {
        // The top byte is 0xFF, so each texel has full coverage and none weighs less than another,
        // as in a plain image average.
        const uint32_t Word = 0xFF000000u | (uint32_t(Rng()) & 0xFFFFFFu);
        kernelrecords::Texel t;
        t.Layer.Color = Word;
        // The texels span -0.45 to just under 0.45 on both axes. The farthest corner is about 0.64
        // from the centre, so the whole patch lies inside the pen.
        t.Rec.PenX = 0.9f * (float(i % Side) / Side - 0.5f);
        t.Rec.PenY = 0.9f * (float(i / Side) / Side - 0.5f);
        PickTool::ModifyPointPL(1, t.Rec, 1, 1);
        // The word keeps red in bits 16 to 23 and blue lowest, while the image stores red first,
        // so the bytes are written in reverse.
        Px[4 * i + 0] = uint8_t(Word >> 16);
        Px[4 * i + 1] = uint8_t(Word >> 8);
        Px[4 * i + 2] = uint8_t(Word);
        Px[4 * i + 3] = 255;
    }
    pelmtest::TempDir Dir;
    const std::string Png = Dir.File("patch.png");
    ASSERT_TRUE(comms::SaveImage(Png.c_str(), Image));
    // grep leaves the single average line, which fscanf then reads as three numbers in the 0..255
    // range. The path is quoted for the shell.
    FILE *Out = popen(("oiiotool --stats '" + Png + "' | grep 'Stats Avg'").c_str(), "r");
    ASSERT_NE(Out, nullptr);
    float r = -1, g = -1, b = -1;
    const int Read = std::fscanf(Out, " Stats Avg: %f %f %f", &r, &g, &b);
    // The pipe is closed before the assertion on Read, which would otherwise leave it open when it
    // fails.
    pclose(Out);
    ASSERT_EQ(Read, 3);
    ASSERT_GT(PickTool::W, 0.0f);
    // The tolerance is half of one 8-bit step.
    EXPECT_NEAR(PickTool::Summ.z / PickTool::W / 255, r / 255, 0.5f / 255);
    EXPECT_NEAR(PickTool::Summ.y / PickTool::W / 255, g / 255, 0.5f / 255);
    EXPECT_NEAR(PickTool::Summ.x / PickTool::W / 255, b / 255, 0.5f / 255);
}

// A tool of the voxel room, active while it lives.
class VoxelRoomTool : public BasicTool {
public:
    VoxelRoomTool() { BasicTool::Tools.Add(this); }
    ~VoxelRoomTool() override {
        // The tool takes itself out of the static list before it is destroyed, so no dangling
        // pointer stays there. Going backwards keeps the remaining indices valid after a deletion.
        for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
            if (BasicTool::Tools[i] == this) {
                BasicTool::Tools.Del(i, 1);
            }
        }
    }
    bool IsActive() override { return true; }
    const char *GetPageID() override { return "Voxels"; }
};

class PickFrame : public toolplane::Plane {};

TEST_F(PickFrame, TheButtonsChooseTheColourSlotAndTheSpecular) {
    PickOptions Options(false, true, true);
    const cVec4 Before0 = GP::Color, Before1 = GP::Color2;
    struct Case {
        const char *What;
        bool Left, Right;
        bool Primary, Specular;
    };
    const Case Cases[] = {
        {"left: primary colour and specular", true, false, true, true},
        {"right: secondary colour only", false, true, false, false},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        // Both colours and the specular are reset for each case, since the case before has written
        // to them. The 0.9 is far from the layer's 32 / 255 = 0.125, so an untouched specular is
        // easy to tell from a picked one.
        GP::Color = Before0;
        GP::Color2 = Before1;
        GP::SpecularDegree = 0.9f;
        Aim(cVec3(1.5f, 1.5f, 0), cVec3(1.5f, 1.5f, 0));
        Widgets::lPressed = c.Left;
        Widgets::rPressed = c.Right;
        m_PickTool.Process();
        const cVec4 &Set = c.Primary ? GP::Color : GP::Color2;
        const cVec4 &Kept = c.Primary ? GP::Color2 : GP::Color;
        EXPECT_NEAR(Set.z, 192 / 255.0f, 1e-5f);
        EXPECT_NEAR(Set.y, 128 / 255.0f, 1e-5f);
        EXPECT_NEAR(Set.x, 64 / 255.0f, 1e-5f);
        EXPECT_EQ(Kept.z, (c.Primary ? Before1 : Before0).z);
        EXPECT_NEAR(GP::SpecularDegree, c.Specular ? 32 / 255.0f : 0.9f, 1e-5f);
    }
}

TEST_F(PickFrame, HotPicksSetLevelsAndDepth) {
    PickOptions Options(false, true, false);
    struct Case {
        const char *What;
        int Mode;
        float Depth, PenRadius;
        float Level, HeightScale, Deep;
    };
    // The values 7, 5 and 0.25 are those set before each pick and mean "not changed" in this
    // table. A picked height of 0 is raised to 0.001, so the scale never becomes zero. The pen
    // depth is the size of the picked depth over the pen radius: 0.3 / 2 = 0.15.
    const Case Cases[] = {
        {"red level", 1, 0, 1, 192, 5, 0.25f},
        {"green level", 3, 0, 1, 128, 5, 0.25f},
        {"height with a zero depth, which the pen depth then takes", 12, 0, 1, 7, 0.001f, 0.001f},
        {"depth -0.3 with pen radius 2", 0, -0.3f, 2, 7, 5, 0.15f},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        ForEachPoint([&](SurfPoint3D &, OneLayerPoint &L) { L.Offset = cVec3(0, 0, c.Depth); });
        GP::DepthOnColorDependence = c.Mode;
        GP::AverageColorLevel = 7;
        GP::HeightScale = 5;
        GP::DeepDegree = 0.25f;
        GP::PenRadius = c.PenRadius;
        Aim(cVec3(1.5f, 1.5f, 0), cVec3(1.5f, 1.5f, 0));
        PickTool::DoPick();
        EXPECT_NEAR(GP::AverageColorLevel, c.Level, 1e-3f);
        EXPECT_NEAR(GP::HeightScale, c.HeightScale, 1e-6f);
        EXPECT_NEAR(GP::DeepDegree, c.Deep, 1e-5f);
    }
}

TEST_F(PickFrame, DepthAndLayerPicksStayOutOfLayer0AndTheVoxelRoom) {
    ForEachPoint([](SurfPoint3D &, OneLayerPoint &L) { L.Offset = cVec3(0, 0, 0.5f); });
    Aim(cVec3(1.5f, 1.5f, 0), cVec3(1.5f, 1.5f, 0));
    GP::DeepDegree = 0.25f;
    PickTool::DoPickDepth();
    EXPECT_NEAR(GP::DeepDegree, 0.5f, 1e-5f) << "the deepest point over the pen radius";
    const int Layer = PMS.CurrLayer;
    // Layer 0 must leave the pen depth alone, so the 0.25 set below has to survive the pick.
    // DoPickLayer is then called from layer 0, so a return to Layer can only come from the pick.
    PMS.CurrLayer = 0;
    GP::DeepDegree = 0.25f;
    PickTool::DoPickDepth();
    EXPECT_EQ(GP::DeepDegree, 0.25f) << "layer 0";
    PickTool::DoPickLayer();
    EXPECT_EQ(PMS.CurrLayer, Layer) << "the covered layer under the pen";
    PMS.CurrLayer = 0;
    {
        // The tool counts as active only inside this block. The same call changed the layer a
        // moment ago, so CurrLayer staying 0 is due to the voxel room alone.
        VoxelRoomTool Voxels;
        PickTool::DoPickLayer();
    }
    EXPECT_EQ(PMS.CurrLayer, 0) << "the voxel room";
}

} // namespace
