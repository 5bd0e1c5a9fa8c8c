// Compositing of a face's layer blocks, the blend functions and depth operations, the point
// merger and the paint channels of a face point.
#include "app/core/PackedColor.h"
#include "app/paintmesh/LayerCompositing.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using comms::cVec3;
using comms::cVec4;

// Composites the layer blocks of a single four-point face and compares the face points with values
// worked out by hand. A case fills blocks through Paint, adjusts the layer records, calls
// CalcFaceAttributesWithLayers and reads the outcome through P(). Compositing results stay in the
// face points until the next call overwrites them, so a case that needs the old values copies them
// first. Cases on the bare blend table need no mesh, and two more compare results with external
// image tools when these are installed.
class Compose : public ::testing::Test {
protected:
    void SetUp() override {
        // CPMS is a global pointer to the mesh in use. A test that points it at another mesh has
        // to put it back before that mesh is destroyed.
        CPMS = &m;
        // With K = 2 the depth conversions differ from the identity, so a lost or doubled factor
        // of K shows in the expected values.
        m.ModelScale = 2.0f;
        meshbuild::QuadGrid(m, 1, 1);
        meshbuild::GiveGrid(m, 0);
        for (int i = 0; i < 4; i++) {
            // Normals along +z put offsets and emboss into Pos.z, the component the depth checks
            // read.
            m.Faces[0].Points[i].N0 = cVec3(0.0f, 0.0f, 1.0f);
        }
        // The list is empty here, so the new layer gets ID 0.
        m.AddLayer(false, -1, -1);
    }
    void TearDown() override {
        // The fixture's mesh dies with the fixture, so the global pointer must leave it first.
        CPMS = &PMS;
        cPaintMesh_Services::ResetAll();
    }
    // The layer's block with every point set to colour c (0xSSRRGGBB), opacity o, offset z.
    OneLayerPoint *Paint(int ID, unsigned int c, float o, float z = 0.0f) {
        if (m.GetLayer(ID) == nullptr) {
            return nullptr;
        }
        // The block is created on first use and reused afterwards, so painting a layer a second
        // time overwrites its points instead of adding a block.
        LayerOnFace *b = m.GetSomeLayer(0, ID, true);
        for (int i = 0; i < 4; i++) {
            b->Points[i] = OneLayerPoint{cVec3(0.0f, 0.0f, z), c, o, 0.0f};
        }
        return b->Points;
    }
    SurfPoint3D &P() { return m.Faces[0].Points[0]; }
    PolyMesh m;
};

TEST_F(Compose, FaceWithoutBlocksIsBlackAndEmpty) {
    // Non-zero values go in first, so the zeros below prove that compositing writes the point even
    // when the face has no blocks.
    P().Color = 0x12345678;
    P().Opacity = 0.5f;
    P().Pos = cVec3(1.0f, 2.0f, 3.0f);
    m.CalcFaceAttributesWithLayers(0);
    EXPECT_EQ(P().Color, 0u);
    EXPECT_EQ(P().Opacity, 0.0f);
    EXPECT_EQ(P().Pos.x, 0.0f);
    EXPECT_EQ(P().Pos.z, 0.0f);
}

TEST_F(Compose, SpecularOfTheFirstLayerCountsOnce) {
    Paint(0, 0x64102030, 1.0f);
    m.CalcFaceAttributesWithLayers(0);
    // The specular byte sits on top of the colour: 0x64 has to come back as 0x64, not as 0xC8,
    // which a double count would give.
    EXPECT_EQ(P().Color, 0x64102030u);
    EXPECT_EQ(P().Opacity, 1.0f);
}

TEST_F(Compose, HiddenAndNormalMapLayersChangeNothing) {
    Paint(0, 0x00102030, 1.0f);
    m.AddLayer(false, -1, -1);
    Paint(1, 0x20FFFFFF, 1.0f, 3.0f);
    m.CalcFaceAttributesWithLayers(0);
    // A control value: with layer 1 visible and plain the colour does change, so the unchanged
    // colours in the loop are not there by accident.
    const unsigned int Both = P().Color;
    struct Row {
        const char *Why;
        bool Visible;
        int ColorOp;
    } Rows[] = {{"hidden", false, 0}, {"normal map", true, 26}, {"beyond the table", true, 40}};
    for (const Row &r : Rows) {
        m.GetLayer(1)->Visible = r.Visible;
        m.GetLayer(1)->ColorOp = r.ColorOp;
        m.CalcFaceAttributesWithLayers(0);
        EXPECT_EQ(P().Color, 0x00102030u) << r.Why;
        // Layer 1 also holds an offset of 3, so a skipped layer has to stay out of the depth as
        // well as the colour.
        EXPECT_EQ(P().Pos.z, 0.0f) << r.Why;
    }
    EXPECT_NE(Both, 0x00102030u);
}

TEST_F(Compose, MissingMaskMeansNothingOrEverything) {
    Paint(0, 0x00000000, 1.0f);
    m.AddLayer(false, -1, -1); // 1: the masked layer
    m.AddLayer(false, -1, -1); // 2: the mask, without a block here
    Paint(1, 0x00FFFFFF, 1.0f);
    m.GetLayer(1)->LinkedLayer = 2;
    m.CalcFaceAttributesWithLayers(0);
    EXPECT_EQ(P().Color & 0xFFFFFF, 0x000000u) << "no mask data: m = 0";
    m.GetLayer(1)->InverseLinkage = true;
    m.CalcFaceAttributesWithLayers(0);
    EXPECT_EQ(P().Color & 0xFFFFFF, 0xFFFFFFu) << "inverse: m = 1";
    // A mask at opacity 0.25 lets a quarter through; inverted, three quarters.
    Paint(2, 0x00000000, 0.25f);
    // The mask is still an ordinary layer of the list and would add its own black. Its point
    // opacity of 0.25 keeps working as the mask although its colour transparency is 0.
    m.GetLayer(2)->ColorTransparency = 0.0f; // the mask itself adds no colour
    m.CalcFaceAttributesWithLayers(0);
    // 0.75 * 255 = 191.25, stored as 191.
    EXPECT_EQ(P().Color & 0xFF, 191u);
    m.GetLayer(1)->InverseLinkage = false;
    m.CalcFaceAttributesWithLayers(0);
    // 0.25 * 255 = 63.75, stored as 64: the composite rounds to nearest.
    EXPECT_EQ(P().Color & 0xFF, 64u);
}

TEST_F(Compose, DepthOperations) {
    // Opacity 0 does not suppress an offset, so depth can be tested without colour. The depth
    // operations work on what the layers above the base have gathered, and the base offset is
    // added apart from that.
    Paint(0, 0, 0.0f, 1.0f); // base position z = 1
    m.AddLayer(false, -1, -1);
    m.AddLayer(false, -1, -1);
    Paint(1, 0, 0.0f, 0.5f);
    // Makes exp(value * K / 5) equal 2. Layer 1 has gathered 0.5, so magnifying gives 1.0 and
    // minifying 0.25; the base of 1 is not scaled, so the results are 2.0 and 1.25.
    const float Magnify = 5.0f * std::log(2.0f) / m.ModelScale;
    struct Row {
        const char *Why;
        int Op;
        float Value;
        float Expected; // z after the base
    } Rows[] = {
        {"add", 0, 0.25f, 1.0f + 0.75f},
        {"subtract", 1, 0.25f, 1.0f + 0.25f},
        {"larger kept: value larger", 2, 0.75f, 1.0f + 0.75f},
        {"larger kept: accumulator larger", 2, 0.25f, 1.0f + 0.5f},
        {"magnify by 5 ln 2 / K doubles", 3, Magnify, 1.0f + 1.0f},
        {"minify by 5 ln 2 / K halves", 4, Magnify, 1.0f + 0.25f},
    };
    for (const Row &r : Rows) {
        // Layer 2 is repainted for each row, while layer 1 keeps its 0.5 as the left operand.
        Paint(2, 0, 0.0f, r.Value);
        m.GetLayer(2)->DepthOp = r.Op;
        m.CalcFaceAttributesWithLayers(0);
        EXPECT_NEAR(P().Pos.z, r.Expected, 1e-5f) << r.Why;
    }
}

TEST_F(Compose, EmbossPushesAlongTheBaseNormal) {
    // The offset is zero, so the whole displacement comes from the emboss term.
    Paint(0, 0, 0.5f);
    m.GetLayer(0)->EmbossPower = 2.0f;
    m.CalcFaceAttributesWithLayers(0);
    // 2 * 0.5 * 2 / K
    EXPECT_FLOAT_EQ(P().Pos.z, 1.0f);
    // Paint stored 0 here, so the value was written back into the layer point by compositing.
    EXPECT_FLOAT_EQ(m.GetSomeLayer(0, 0, false)->Points[0].Emboss, 1.0f);
}

// Runs one table entry on equal components and returns x. The function writes its result over S; a
// change it makes to the alpha is lost here, so the burn modes have a test of their own.
float Blend(int Op, float s, float d, float a = 1.0f) {
    cVec4 S(s, s, s, s), D(d, d, d, d);
    LOP_list[Op](S, D, a);
    return S.x;
}

TEST(BlendTable, Modes) {
    // Operations 0 and 1, plain and dissolve, are valid for a layer but have no function, so a
    // caller must handle them before calling through the table.
    EXPECT_EQ(LOP_list[0], nullptr);
    EXPECT_EQ(LOP_list[1], nullptr);
    // Hard mix switches at s + d = 255: 100 + 155 gives 255, 100 + 154 gives 0. Clamping differs
    // between entries: linear dodge cuts 300 to 255, while subtract returns 20 - 50 = -30, so the
    // caller has to limit the range.
    struct Row {
        const char *Why;
        int Op;
        float s, d, Expected;
    } Rows[] = {
        {"hard mix at the edge", 16, 100, 155, 255},
        {"hard mix below it", 16, 100, 154, 0},
        {"vivid light 0/0 at s = 0", 13, 0, 255, 255},
        {"vivid light 0/0 at s = 255", 13, 255, 0, 0},
        {"vivid light s = 0 below white", 13, 0, 200, 0},
        {"vivid light s = 255 above black", 13, 255, 10, 255},
        {"darken", 2, 100, 50, 50},
        {"multiply", 3, 255, 51, 51},
        {"screen", 7, 0, 51, 51},
        {"difference", 17, 50, 200, 150},
        {"linear dodge", 9, 200, 100, 255},
        {"colour dodge at 255 stays", 8, 255, 0, 255},
        {"subtract leaves d - s", 25, 50, 20, -30},
        {"modulate 2x", 23, 255, 100, 200},
    };
    for (const Row &r : Rows) {
        const float v = Blend(r.Op, r.s, r.d);
        // Vivid light meets 0/0 at both ends of s, and a NaN there would carry into later
        // arithmetic on the colour.
        EXPECT_FALSE(std::isnan(v)) << r.Why;
        EXPECT_NEAR(v, r.Expected, 0.01f) << r.Why;
    }
}

TEST(BlendTable, BurnModesRaiseAlpha) {
    // Both modes multiply the alpha by four and stop at 1: 0.1 becomes 0.4, 0.25 just reaches 1,
    // and 0.5 would be 2 but is held at 1.
    struct Row {
        int Op;
        float a, Expected;
    } Rows[] = {{4, 0.1f, 0.4f}, {4, 0.5f, 1.0f}, {5, 0.1f, 0.4f}, {5, 0.25f, 1.0f}};
    for (const Row &r : Rows) {
        cVec4 S(100, 100, 100, 100), D(200, 200, 200, 200);
        // The function takes the alpha by reference, so each row passes a copy it can change.
        float a = r.a;
        LOP_list[r.Op](S, D, a);
        EXPECT_FLOAT_EQ(a, r.Expected) << r.Op;
    }
}

TEST(BlendTable, HsvModesKeepTheFourthComponent) {
    // Red source over a green destination.
    cVec4 S(0, 0, 255, 77), D(0, 128, 0, 5);
    float a = 1.0f;
    LOP_list[19](S, D, a); // hue of red, saturation and value of green
    // Components run blue, green, red. The green destination has full saturation and value 128, so
    // with the hue of red the result is (0, 0, 128).
    EXPECT_NEAR(S.z, 128.0f, 0.01f);
    EXPECT_NEAR(S.y, 0.0f, 0.01f);
    // The fourth component stays the source's 77 and does not become the destination's 5.
    EXPECT_EQ(S.w, 77.0f);
    cVec4 S2(0, 0, 255, 1), Grey(100, 100, 100, 0);
    LOP_list[20](S2, Grey, a); // grey destination: saturation 0
    // Blue and red both come out at 100, so the red source does not tint a grey destination.
    EXPECT_NEAR(S2.x, 100.0f, 0.01f);
    EXPECT_NEAR(S2.z, 100.0f, 0.01f);
}

TEST_F(Compose, DissolveIsTheSameOnAnyNumberOfWorkers) {
    PolyMesh Big;
    CPMS = &Big;
    meshbuild::QuadGrid(Big, 8, 8);
    Big.AddLayer(false, -1, -1);
    Big.AddLayer(false, -1, -1);
    // Dissolve shows either the upper or the lower colour at a point, without mixing, so every
    // composited point here is pure green or pure blue.
    Big.GetLayer(1)->ColorOp = 1;
    for (int f = 0; f < Big.Faces.Count(); f++) {
        meshbuild::GiveGrid(Big, unsigned(f), 8, 8);
        // The blocks exist before a worker starts, so the threads have no layers or blocks to
        // create.
        LayerOnFace *b0 = Big.GetSomeLayer(f, 0, true);
        LayerOnFace *b1 = Big.GetSomeLayer(f, 1, true);
        for (int i = 0; i < 64; i++) {
            b0->Points[i] = OneLayerPoint{cVec3(0, 0, 0), 0x000000FF, 1.0f, 0.0f};
            b1->Points[i] = OneLayerPoint{cVec3(0, 0, 0), 0x0000FF00, 0.5f, 0.0f};
        }
    }
    auto Run = [&](int Workers) {
        std::vector<std::thread> t;
        for (int w = 0; w < Workers; w++) {
            t.emplace_back([&, w] {
                // Striding by the number of workers gives each face to exactly one thread, so no
                // two threads write the same points.
                for (int f = w; f < Big.Faces.Count(); f += Workers) {
                    Big.CalcFaceAttributesWithLayers(f);
                }
            });
        }
        for (std::thread &x : t) {
            x.join();
        }
        std::vector<unsigned int> c;
        int Taken = 0;
        for (int f = 0; f < Big.Faces.Count(); f++) {
            for (int i = 0; i < 64; i++) {
                c.push_back(Big.Faces[f].Points[i].Color);
                Taken += Big.Faces[f].Points[i].Color == 0x0000FF00u;
            }
        }
        // The number of points that took the upper layer travels as the last element, after the
        // 4096 colours in face order.
        c.push_back(unsigned(Taken));
        return c;
    };
    const std::vector<unsigned int> One = Run(1);
    EXPECT_EQ(Run(8), One);
    // The second run starts from points that are already composited. A choice drawn from a running
    // random sequence would differ here.
    EXPECT_EQ(Run(1), One) << "recompositing keeps the pattern";
    const int Taken = int(One.back());
    // At opacity 0.5 about 2048 of the 4096 points should take the upper layer; the bounds allow
    // 1639 to 2456.
    EXPECT_GT(Taken, 4096 * 4 / 10);
    EXPECT_LT(Taken, 4096 * 6 / 10);
    // Big is destroyed when the body ends, before TearDown runs.
    CPMS = &m;
}

TEST_F(Compose, BakingTheBlendingKeepsTheComposite) {
    Paint(0, 0x00806040, 1.0f, 0.0f);
    m.AddLayer(false, -1, -1);
    Paint(1, 0x10C0A020, 0.7f, 0.5f);
    OneLayerInfo &L = *m.GetLayer(1);
    L.ColorOp = 3; // multiply
    L.ColorTransparency = 0.8f;
    L.Contrast = 0.2f;
    L.DepthTransparency = 0.5f;
    m.CalcFaceAttributesWithLayers(0);
    // A copy, since P() returns a reference and the second composite overwrites the point.
    const SurfPoint3D Before = P();
    EXPECT_TRUE(IsBlended(&L));
    m.ConvertLayerToSimpleBlending(1, false);
    EXPECT_FALSE(IsBlended(&L));
    // The transparency now lives in the points, so leaving 0.8 in the record would apply it twice.
    EXPECT_EQ(L.ColorTransparency, 1.0f);
    m.CalcFaceAttributesWithLayers(0);
    const cVec4 a = DW2V4D(Before.Color), b = DW2V4D(P().Color);
    for (int j = 0; j < 3; j++) {
        // Baked colours are stored in 8 bits, so one step of rounding per channel is allowed.
        EXPECT_NEAR(a[j], b[j], 1.0f) << j;
    }
    EXPECT_NEAR(Before.Opacity, P().Opacity, 1e-5f);
    EXPECT_NEAR(Before.Pos.z, P().Pos.z, 1e-5f);
}

TEST(BlendedTest, WhichParametersCount) {
    OneLayerInfo L;
    L.LinkedLayer = -1;
    EXPECT_FALSE(IsBlended(&L));
    L.ColorTransparency = 0.5f;
    L.SpecBrightness = 3.0f;
    EXPECT_FALSE(IsBlended(&L)) << "opacity and specular brightness are plain";
    // The inverse flag counts even with no mask linked; LinkedLayer is still -1.
    L.InverseLinkage = true;
    EXPECT_TRUE(IsBlended(&L));
}

TEST_F(Compose, MergerMatchesFaceCompositingForPlainLayers) {
    Paint(0, 0x20406080, 1.0f);
    m.AddLayer(false, -1, -1);
    Paint(1, 0x10FF0000, 0.5f);
    m.AddLayer(false, -1, -1);
    Paint(2, 0x000000FF, 0.25f);
    PMS.Clear(true);
    // The merger reads the scene mesh.
    CPMS = &PMS;
    PMS.ModelScale = 2.0f;
    meshbuild::QuadGrid(PMS, 1, 1);
    meshbuild::GiveGrid(PMS, 0);
    for (int ID = 0; ID < 3; ID++) {
        PMS.AddLayer(false, -1, -1);
        LayerOnFace *b = PMS.GetSomeLayer(0, ID, true);
        // Both meshes got their blocks in the order 0, 1, 2, so on both the index in Layers equals
        // the layer ID.
        std::copy(m.Faces[0].Layers[ID].Points, m.Faces[0].Layers[ID].Points + 4, b->Points);
    }
    PMS.CalcFaceAttributesWithLayers(0);
    PointMerger M;
    // The order of calls matters: first the face, then the point, then the layers from the bottom
    // up, each adding to Color and Coverage.
    ASSERT_TRUE(M.PrepareForFace(0));
    M.PrepareForPoint(0);
    for (int k = 0; k < 3; k++) {
        M.ApplyLayerPoint(&PMS.Faces[0].Layers[k].Points[0], PMS.Faces[0].Layers[k].Layer, k, true);
    }
    const cVec4 c = DW2V4D(PMS.Faces[0].Points[0].Color);
    EXPECT_NEAR(M.Coverage, PMS.Faces[0].Points[0].Opacity, 1e-6f);
    EXPECT_NEAR(M.Color.w, c.w, 0.5f) << "specular counted once in both";
    // Specular bytes are added in full: layer 1 contributes its whole 0x10 although its opacity is
    // 0.5.
    EXPECT_EQ(c.w, float(0x20 + 0x10));
    PMS.Clear(true);
    // The cleared mesh has no face 0, and the merger reports that by returning false.
    EXPECT_FALSE(M.PrepareForFace(0));
}

TEST_F(Compose, Channels) {
    OneLayerPoint *Q = Paint(0, 0x40FF8000, 0.5f, 0.25f);
    // Channel 7 has no value of its own and gives 0 in x; y carries the point's opacity.
    const comms::cVec2 c7 = GetChannel(&P(), Q, 7);
    EXPECT_EQ(c7.x, 0.0f);
    EXPECT_EQ(c7.y, 0.5f);
    EXPECT_FLOAT_EQ(GetChannel(&P(), Q, 0).x, 1.0f);
    EXPECT_FLOAT_EQ(GetChannel(&P(), Q, 5).x, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(GetChannel(&P(), Q, 6).x, 0.5f) << "offset along N0 times K";

    // Mode 1 writes like mode 0.
    OneLayerPoint a = *Q, b = *Q;
    EXPECT_TRUE(SetChannel(&P(), &a, 1, 0, comms::cVec2(0.25f, 1.0f), 1.0f, true));
    EXPECT_TRUE(SetChannel(&P(), &b, 1, 1, comms::cVec2(0.25f, 1.0f), 1.0f, true));
    EXPECT_EQ(a.Color, b.Color);
    EXPECT_EQ(a.Opacity, b.Opacity);
    // 0.25 * 255 = 63.75 is truncated to 63 here, while compositing rounds.
    EXPECT_EQ((a.Color >> 8) & 0xFF, 63u);
    EXPECT_EQ(a.Opacity, 1.0f);

    // Fully frozen: colour, opacity and depth stay.
    P().Freeze = 1.0f;
    for (int Ch : {0, 3, 4, 6}) {
        // Each channel starts from a fresh copy, so a change made by one cannot hide behind
        // another.
        OneLayerPoint f = *Q;
        SetChannel(&P(), &f, Ch, 0, comms::cVec2(0.9f, 1.0f), 1.0f, true);
        EXPECT_EQ(f.Color, Q->Color) << Ch;
        EXPECT_EQ(f.Opacity, Q->Opacity) << Ch;
        EXPECT_EQ(f.Offset.z, Q->Offset.z) << Ch;
    }
    P().Freeze = 0.0f;
    OneLayerPoint d = *Q;
    // A depth of 0.5 is 0.5 / K = 0.25 as an offset, which the point already has, so nothing
    // changes and the result is false.
    EXPECT_FALSE(SetChannel(&P(), &d, 6, 0, comms::cVec2(0.5f, 1.0f), 1.0f, false)) << "same depth";
    // Mode 3 adds to the depth: 0.25 + 0.5 / K = 0.5.
    EXPECT_TRUE(SetChannel(&P(), &d, 6, 3, comms::cVec2(0.5f, 1.0f), 1.0f, false));
    EXPECT_FLOAT_EQ(d.Offset.z, 0.5f) << "depth is stored even without apply";
}

// 8-bit grey-free test pictures: pixel (x, y) of channel c holds (x + 85 c) % 256 in the
// source and (y + 40 c) % 256 in the destination, so every pair of values meets.
bool WritePpm(const std::string &Path, bool Source) {
    std::ofstream f(Path, std::ios::binary);
    f << "P6\n256 256\n255\n";
    for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 256; x++) {
            for (int c = 0; c < 3; c++) {
                f.put(char(Source ? (x + 85 * c) % 256 : (y + 40 * c) % 256));
            }
        }
    }
    return bool(f);
}

// Takes the last 196608 bytes, so the length of the header does not matter. A file that is too
// short gives an empty string, which the caller's size check catches.
std::string ReadPpmPixels(const std::string &Path) {
    const std::string t = pelmtest::ReadFile(Path);
    return t.size() >= 256 * 256 * 3 ? t.substr(t.size() - 256 * 256 * 3) : std::string();
}

TEST(BlendTable, AgreesWithAnotherProgramAtFullOpacity) {
    if (std::system("command -v convert >/dev/null") != 0) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    pelmtest::TempDir Dir;
    ASSERT_TRUE(WritePpm(Dir.File("src.ppm"), true));
    ASSERT_TRUE(WritePpm(Dir.File("dst.ppm"), false));
    struct Row {
        int Op;
        const char *Compose;
    } Rows[] = {{3, "Multiply"},    {7, "Screen"},       {2, "Darken"},     {6, "Lighten"},
                {17, "Difference"}, {18, "Exclusion"},   {9, "LinearDodge"}, {5, "LinearBurn"},
                {14, "LinearLight"}};
    for (const Row &r : Rows) {
        const std::string Out = Dir.File(std::string(r.Compose) + ".ppm");
        // The destination comes first and the source second. The depth of 8 keeps the output at
        // one byte per channel, as the reader expects.
        ASSERT_EQ(std::system(("convert '" + Dir.File("dst.ppm") + "' '" + Dir.File("src.ppm") + "' -compose " +
                               r.Compose + " -composite -depth 8 '" + Out + "'")
                                  .c_str()),
                  0)
            << r.Compose;
        const std::string Px = ReadPpmPixels(Out);
        ASSERT_EQ(Px.size(), size_t(256 * 256 * 3)) << r.Compose;
        int Worst = 0;
        for (int y = 0; y < 256; y++) {
            for (int x = 0; x < 256; x++) {
                for (int c = 0; c < 3; c++) {
                    // Rebuilds the pixel values by the formulas of WritePpm; the two places have
                    // to change together.
                    const float s = float((x + 85 * c) % 256), d = float((y + 40 * c) % 256);
                    cVec4 S(s, s, s, s), D(d, d, d, d);
                    float a = 1.0f;
                    LOP_list[r.Op](S, D, a);
                    // Table functions may leave the range of 0 to 255, so the value is limited
                    // before it is compared with a stored byte.
                    const int Mine = int(std::lround(std::min(255.0f, std::max(0.0f, S.x))));
                    // Plain char may be signed, and 0xFF would then read as -1.
                    const int Theirs = (unsigned char)Px[size_t((y * 256 + x) * 3 + c)];
                    Worst = std::max(Worst, std::abs(Mine - Theirs));
                }
            }
        }
        EXPECT_LE(Worst, 1) << r.Compose;
    }
}

TEST_F(Compose, PlainLayersOverAnOpaqueBottomAgreeWithAnotherProgram) {
    if (std::system("command -v oiiotool >/dev/null") != 0) {
        GTEST_SKIP() << "oiiotool is not installed";
    }
    pelmtest::TempDir Dir;
    // Bottom: opaque colour; top: colour at opacity a, premultiplied for the other program.
    const unsigned int Bottom = 0x00204080, Top = 0x00F0C010;
    const float a = 0.3f;
    Paint(0, Bottom, 1.0f);
    m.AddLayer(false, -1, -1);
    Paint(1, Top, a);
    m.CalcFaceAttributesWithLayers(0);
    // Red should be 240 * 0.3 + 32 * 0.7 = 94.4, green 102.4 and blue 94.4. The over operation
    // expects the top colour already multiplied by its alpha.
    const std::string Cmd = "oiiotool --pattern constant:color=" + std::to_string(0xF0 / 255.0 * a) + "," +
                            std::to_string(0xC0 / 255.0 * a) + "," + std::to_string(0x10 / 255.0 * a) + "," +
                            std::to_string(a) + " 1x1 4 --pattern constant:color=" + std::to_string(0x20 / 255.0) +
                            "," + std::to_string(0x40 / 255.0) + "," + std::to_string(0x80 / 255.0) +
                            ",1 1x1 4 --over --ch R,G,B -d uint8 -o '" + Dir.File("over.ppm") + "'";
    ASSERT_EQ(std::system(Cmd.c_str()), 0);
    const std::string t = pelmtest::ReadFile(Dir.File("over.ppm"));
    ASSERT_GE(t.size(), 3u);
    // The picture is a single pixel, so its three bytes are the last ones of the file, in the
    // order red, green, blue.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(t.data() + t.size() - 3);
    const unsigned int Mine = P().Color;
    EXPECT_LE(std::abs(int((Mine >> 16) & 0xFF) - int(p[0])), 1);
    EXPECT_LE(std::abs(int((Mine >> 8) & 0xFF) - int(p[1])), 1);
    EXPECT_LE(std::abs(int(Mine & 0xFF) - int(p[2])), 1);
}

} // namespace
