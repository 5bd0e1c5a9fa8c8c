// The map readers on a row of two unit quads with point grids: displacement and vector maps into
// the current layer or the per-texel store, normal maps into a new layer, positions from another
// mesh file, the curved-patch distances, and the hooks the readers fill.
#include "app/export/MapReaders.h"
#include "app/export/MapWriters.h"
#include "app/files/ExportSettings.h"
#include "app/files/FileCommands.h"
#include "app/files/FileServices.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "app/render/RgbaImage.h"
#include "app/scene/ImportDP.h"
#include "app/shell/MenuServices.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/tiff_io.h"
#include "tests/app/paintmesh/LayerSceneFixture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using comms::cVec3;

namespace {

// What the readers asked through the box hook, and how the box is answered.
struct Asked {
    // One entry is added per box, so the sizes tell how often the readers asked.
    std::vector<std::string> Keys, Captions;
    // With 1 the readers go on; the normal map test uses 2 to cancel.
    int Answer = 1;
    bool FlipRed = false, FlipGreen = false, Swap = false;
};
// The box hook is a plain function without a context, so it reaches the running fixture's record
// through this pointer. It is valid between SetUp and TearDown, and RecordBox uses it without a
// null check.
Asked *Box = nullptr;

// Takes the place of the question box: it notes the key and caption, fills in the switches as a
// user would, and returns the prepared answer without waiting.
int RecordBox(const char *Key, const char *Caption, ClassArray<_str> &, unsigned, BaseClass *Object) {
    Box->Keys.push_back(Key);
    Box->Captions.push_back(Caption);
    // Other boxes, such as the one about three channels, pass a different object or none. The cast
    // then gives null and just the call is recorded.
    if (auto *q = dynamic_cast<NM_question *>(Object)) {
        q->FlipRedChannel = Box->FlipRed;
        q->FlipGreenChannel = Box->FlipGreen;
        q->SwapRedGreen = Box->Swap;
    }
    return Box->Answer;
}

class MapReaders : public LayerSceneTest {
protected:
    void SetUp() override {
        LayerSceneTest::SetUp();
        // A static local runs its initialiser once per process, so the codecs are not registered
        // again for each test.
        static const bool Registered = (comms::RegisterImageCodecs(), true);
        (void)Registered;
        Build(2, {1});
        // A scene-sized mesh: the readers divide the scale by this factor.
        PMS.ModelScale = 400.0f;
        // Clearing the mesh keeps the export settings.
        PMS.ExportMtl = PMS.ExportUVSet = 0;
        PMS.ExportSizeX = PMS.ExportSizeY = 0;
        // The record is set before the hook is installed, because RecordBox writes through it at
        // once.
        Box = &Record;
        FileCommands_Services::Ask = RecordBox;
    }
    // The hooks and the mesh are shared with other tests, so whatever SetUp or a test changed goes
    // back to its default. The hooks are reset before Box becomes null, so RecordBox is no longer
    // installed when its target goes.
    void TearDown() override {
        FileCommands_Services::ResetAll();
        MapCommands_Services::ResetAll();
        MapRoutes_Services::ResetAll();
        ImportDP_Services::ResetAll();
        cMenu_Services::ResetAll();
        Box = nullptr;
        PMS.ExportMtl = PMS.ExportUVSet = 0;
        PMS.ExportSizeX = PMS.ExportSizeY = 0;
        PMS.ModelScale = 1.0f;
        LayerSceneTest::TearDown();
    }
    // A Size x Size map of Channels channels, every pixel holding Values.
    std::string Map(const char *Name, int Bits, int Channels, std::vector<float> Values, int Size = 4) {
        // Values must hold at least one entry per channel. The file name's extension is what tells
        // .tif, .tiff and .exr apart, since nothing else here names a format.
        tiff_io t;
        EXPECT_TRUE(t.Create(Size, Size, Channels, Bits));
        for (int y = 0; y < Size; y++) {
            for (int x = 0; x < Size; x++) {
                for (int c = 0; c < Channels; c++) {
                    t.SetPixel(x, y, Values[size_t(c)], c);
                }
            }
        }
        const std::string Path = Dir.File(Name);
        EXPECT_TRUE(t.write(Path.c_str()));
        return Path;
    }
    // An 8-bit picture, Width x 4, of one colour word 0xAARRGGBB (pixel (Width - 2, 3) Spot unless 0).
    std::string Picture(const char *Name, uint32_t Word, int Width = 4, uint32_t Spot = 0) {
        // Spot gives one pixel another word. As 0 means no spot, a transparent spot cannot be
        // asked for.
        comms::cImage Image;
        EXPECT_TRUE(CreateRgbaImage(Image, Width, 4));
        uint32_t *p = reinterpret_cast<uint32_t *>(Image.Pixels);
        for (int i = 0; i < 4 * Width; i++) {
            p[i] = Word;
        }
        // For width 4 this is index 14, column 2 of the last row, which lies in the half of the
        // picture that face 1 covers.
        p[4 * Width - 2] = Spot != 0 ? Spot : Word;
        // The pixels were filled as 0xAARRGGBB words, so they are reordered before saving. Without
        // this step red and blue would change places in the file.
        ARGB2RGBA(Image);
        const std::string Path = Dir.File(Name);
        EXPECT_TRUE(SaveRgbaImage(Image, Path.c_str()));
        return Path;
    }
    // Counts the faces that hold a block on the layer, from 0 to 2. A uniform map should give one
    // or the other.
    int Blocks(int ID) { return int(At(0, ID) != nullptr) + int(At(1, ID) != nullptr); }
    // The length that a scale of 1 stands for on this mesh: 1 / 400 = 0.0025. Expected values are
    // written as multiples of it.
    float a() const { return 1.0f / PMS.ModelScale; }

    pelmtest::TempDir Dir;
    Asked Record;
};

TEST(NormalMapQuestion, ThreeSwitchesOffAtFirst) {
    NM_question q;
    // Registering twice must not add the members again; the count below is still 3.
    q.RegisterMembers();
    q.RegisterMembers();
    EXPECT_STREQ(q.GetClassName(), "NM_question");
    EXPECT_TRUE(q.CheckDirectCasting());
    const char *Names[] = {"FlipRedChannel", "FlipGreenChannel", "SwapRedGreen"};
    bool *Fields[] = {&q.FlipRedChannel, &q.FlipGreenChannel, &q.SwapRedGreen};
    ASSERT_EQ(q.GetClassStorage()->Members.Count(), 3);
    for (int i = 0; i < 3; i++) {
        OneClassMemberStorage *m = q.GetClassStorage()->Members[i];
        EXPECT_STREQ(m->Name, Names[i]);
        // The storage has to return the address of the very field, so that a dialog writing
        // through it changes what the reader looks at.
        EXPECT_EQ(m->GetData(&q), Fields[i]);
        EXPECT_FALSE(*Fields[i]);
    }
    EXPECT_EQ(q.Unused, 0);
}

// Loads uniform maps, so the expected offset is one number per row. It covers how Base moves the
// zero point and the scale, and that a map of pure zero displacement makes no blocks.
TEST_F(MapReaders, ScalarMapsByKindAndBase) {
    struct Row {
        const char *Name;
        int Bits;
        float Pixel;
        int Base;
        bool Blocks;
        float z; // the layer offset along N0 (0, 0, 1), in units of a = scale / size factor
        const char *Why;
    };
    // With a = 0.0025, grey-based 0.75 gives (0.75 - 0.5) * 2 * a = 0.00125. The factor 400 in two
    // rows cancels a, so 0.25 there means 0.25 in scene units.
    const Row Rows[] = {
        {"h.tif", 16, 0.5f, 0, false, 0, "16-bit mid grey is no displacement"},
        {"h.tiff", 32, 0.5f, 0, false, 0, "float mid grey"},
        {"h.exr", 32, 0.5f, 0, false, 0, "EXR mid grey"},
        {"u.tiff", 32, 0.75f, 0, true, 0.5f, "GREYBASED: (x - 0.5) 2a"},
        {"z.exr", 32, 0.25f, 1, true, 0.25f * 400.0f, "ZEROBASED: the value itself"},
        {"n.tiff", 32, 0.25f, 2, true, 0.25f, "ZEROBASED_NORM: x a"},
        {"b.tiff", 32, 0.75f, 3, true, 0.25f * 400.0f, "ZEROBASED_ABS: x - 0.5"},
    };
    for (const Row &r : Rows) {
        // Both blocks are removed first, otherwise a row that expects none would find those of the
        // row before.
        PMS.DelLayerOnFace(0, 1);
        PMS.DelLayerOnFace(1, 1);
        PMS.LoadLayerDisplacement(Map(r.Name, r.Bits, 1, {r.Pixel}).c_str(), 1.0f, true, r.Base);
        ASSERT_EQ(Blocks(1), r.Blocks ? 2 : 0) << r.Why;
        if (r.Blocks) {
            for (int i = 0; i < Points(1); i++) {
                EXPECT_NEAR(At(1, 1)[i].Offset.z, r.z * a(), 1e-4f * a()) << r.Why;
                EXPECT_EQ(At(1, 1)[i].Offset.x, 0.0f) << r.Why;
            }
        }
    }
}

TEST_F(MapReaders, EightBitMapsReadGreenAroundTheMiddle) {
    struct Row {
        // Green alone carries the height. Green 0 marks a texel without data, while 128 is a real
        // height of zero, so the first makes no block and the second does.
        uint32_t Word;
        bool Blocks;
        float z; // in units of a
        const char *Why;
    } Rows[] = {
        {0xFFFF00FFu, false, 0, "green 0 holds nothing, whatever red and blue say"},
        {0xFF008000u, true, 0, "green 128 makes blocks of zero vectors"},
        {0xFF00C000u, true, 0.5f, "green 192: (192 - 128) a / 128"},
    };
    for (const Row &r : Rows) {
        PMS.DelLayerOnFace(0, 1);
        PMS.DelLayerOnFace(1, 1);
        PMS.LoadLayerDisplacement(Picture("g.png", r.Word).c_str(), 1.0f, true, 0);
        ASSERT_EQ(Blocks(1), r.Blocks ? 2 : 0) << r.Why;
        if (r.Blocks) {
            // The picture is uniform, so the last point of face 0 stands for the others; using it
            // also shows that the load reached the end of the grid.
            EXPECT_NEAR(At(0, 1)[Points(0) - 1].Offset.z, r.z * a(), 1e-3f * a()) << r.Why;
        }
    }
}

// When a per-texel store is present, scalar maps go to its tiles as depths and leave the point
// grids alone. Vector maps have three components per point and still go to the grids.
TEST_F(MapReaders, TheStoreTakesScalarMapsButNotVectorMaps) {
    ModelPointsScope *s = AddStore(1);
    PMS.ExportUVSet = 0;
    struct Row {
        // The paths are made while the table is built, so the files exist before the first load.
        std::string Path;
        int Base;
        float Depth;
        const char *Why;
    } Rows[] = {
        {Map("z.tiff", 32, 1, {0.75f}), 1, 0.75f, "ZEROBASED stores the pixel as it is"},
        {Map("g.tiff", 32, 1, {0.75f}), 0, 0.5f * a(), "GREYBASED: 2a x - a"},
        {Picture("g.png", 0xFF00C000u), 0, 0.5f * a(), "8-bit: green a / 128 - a"},
    };
    for (const Row &r : Rows) {
        PMS.LoadLayerDisplacement(r.Path.c_str(), 1.0f, true, r.Base);
        EXPECT_EQ(Blocks(1), 0) << "the grids stay untouched: " << r.Why;
        ASSERT_NE(Tile(s, 0)->FindLayer(1), nullptr) << r.Why;
        // With a = 0.0025, the float map gives 2 * a * 0.75 - a = 0.00125, and green 192 gives 192
        // * a / 128 - a, the same value.
        EXPECT_NEAR(Tile(s, 0)->FindLayer(1)->Points[17].Depth, r.Depth, 1e-6f) << r.Why;
    }

    PMS.LoadLayerVDisplacement(Map("v.tiff", 32, 3, {0.75f, 0.5f, 0.5f}).c_str(), 1.0f, true, 0, 0);
    EXPECT_EQ(Blocks(1), 2) << "vector maps always go to the grids";
}

TEST_F(MapReaders, VectorMapsBySpace) {
    struct Row {
        int Space, Base;
        std::vector<float> Pixel;
        cVec3 Expected; // in units of a, less the point position for ABSOLUTEPOS
        bool LessPosition;
        const char *Why;
        bool TurnedUV = false; // u runs along y and v along x: the tangent is y, the binormal x
    };
    // Grey-based channels turn 0.75 into 0.5 and 0.25 into -0.5, in units of a. The two turned
    // rows use the same pixel and differ just in space, so they show whether the UV frame took
    // part.
    const Row Rows[] = {
        {0, 0, {0.75f, 0.5f, 0.25f}, cVec3(0.5f, 0, -0.5f), false, "world space, GREYBASED"},
        {1, 0, {0.75f, 0.5f, 0.25f}, cVec3(0.5f, 0, -0.5f), false, "tangent space of flat quads: T x, B y, N z"},
        {1, 2, {0.0f, 0.5f, 0.0f}, cVec3(0, 0.5f, 0), false, "channel 1 runs along the binormal"},
        {2, 1, {0.25f, 0.5f, 0.75f}, cVec3(0.25f, 0.5f, 0.75f) * 400.0f, true, "absolute positions less p"},
        {1, 0, {0.75f, 0.5f, 0.5f}, cVec3(0, 0.5f, 0), false, "channel 0 follows the turned tangent", true},
        {0, 0, {0.75f, 0.5f, 0.5f}, cVec3(0.5f, 0, 0), false, "world space ignores the frames", true},
    };
    // The UVs are set anew for each row, because a turned row would otherwise leave its frame to
    // the next.
    for (const Row &r : Rows) {
        for (int c = 0; c < PMS.Corners.Count(); c++) {
            // Corner c of the 2 x 1 grid sits at column c % 3, row c / 3.
            const float u = float(c % 3) / 2, v = float(c / 3);
            PMS.Corners[c].UV = PMS.Corners[c].UV0 = r.TurnedUV ? comms::cVec2(v, u) : comms::cVec2(u, v);
        }
        PMS.DelLayerOnFace(0, 1);
        PMS.DelLayerOnFace(1, 1);
        // Cleared so that finding it true afterwards proves the load set it. Changed offsets make
        // the base normals out of date.
        PMS.NeedN0Update = false;
        std::vector<cVec3> Before; // the layer's vectors change the composited positions
        for (int i = 0; i < Points(1); i++) {
            // Positions are saved before the load, since absolute maps subtract the point position
            // as it was then.
            Before.push_back(PMS.Faces[1].Points[i].Pos);
        }
        PMS.LoadLayerVDisplacement(Map("v.exr", 32, 3, r.Pixel).c_str(), 1.0f, true, r.Space, r.Base);
        ASSERT_EQ(Blocks(1), 2) << r.Why;
        EXPECT_TRUE(PMS.NeedN0Update) << r.Why;
        for (int i = 0; i < Points(1); i += 7) {
            const cVec3 p = r.LessPosition ? Before[size_t(i)] : cVec3(0, 0, 0);
            // Adding the old position back turns the stored offset into the absolute point again.
            // In the other spaces p is zero and the offset is compared as it is.
            const cVec3 d = At(1, 1)[i].Offset + p;
            EXPECT_NEAR(d.x, r.Expected.x * a(), 1e-4f) << r.Why;
            EXPECT_NEAR(d.y, r.Expected.y * a(), 1e-4f) << r.Why;
            EXPECT_NEAR(d.z, r.Expected.z * a(), 1e-4f) << r.Why;
        }
    }
}

// Writes a layer to a file, deletes it and loads the file back, so the writer and the reader must
// agree on base, scale and orientation.
TEST_F(MapReaders, ScalarMapsComeBackFromTheWriters) {
    struct Row {
        const char *Name;
        int Base;
        float Tolerance; // of the largest displacement
        const char *Why;
    } Rows[] = {
        {"r.tiff", 0, 1e-3f, "GREYBASED floats"},
        {"r.exr", 2, 1e-3f, "ZEROBASED_NORM floats"},
        {"r.tiff", 1, 1e-3f, "ZEROBASED floats"},
        {"r.tif", 0, 2e-3f, "16-bit samples"},
        {"r.png", 0, 3e-2f, "8-bit grey: 127 steps read back over 128"},
    };
    PMS.ExportSizeX = PMS.ExportSizeY = 32;
    PMS.ExportUVSet = 0;
    SkipHeightMBox = true;
    // Inside the texture, so that no padding wraps round its edges, and joined across the seam.
    for (int c = 0; c < PMS.Corners.Count(); c++) {
        // Maps 0 .. 1 to 0.25 .. 0.75, which is texels 8 to 24 of the 32, leaving 8 free texels on
        // each side.
        PMS.Corners[c].UV = PMS.Corners[c].UV0 = PMS.Corners[c].UV * 0.5f + comms::cVec2(0.25f, 0.25f);
    }
    meshbuild::GridNeighbours(PMS, 2, 1);
    // A ramp up to 0.0045 over the two quads, rising along u and v: a flip of either shows.
    const auto Ramp = [](const cVec3 &p) { return 0.001f + 0.0015f * p.x + 0.0005f * p.y; };
    for (const Row &r : Rows) {
        for (int f = 0; f < 2; f++) {
            LayerOnFace *B = PMS.GetSomeLayer(f, 1, true);
            for (int i = 0; i < Points(f); i++) {
                // The ramp depends on x and y alone, and the offset runs along z. It can therefore
                // be evaluated again after the load and still give the same value.
                B->Points[i].Offset = cVec3(0, 0, Ramp(PMS.Faces[f].Points[i].Pos));
            }
        }
        const std::string Path = Dir.File(r.Name);
        // The writer returns the scale it used. The load needs this number, because a normalised
        // map by itself does not tell how large its displacement was.
        const float Coef = PMS.SaveLayerDisplacement(Path.c_str(), true, r.Base);
        // The blocks are deleted so that the values checked below can come from nowhere but the
        // file.
        PMS.DelLayerOnFace(0, 1);
        PMS.DelLayerOnFace(1, 1);
        PMS.LoadLayerDisplacement(Path.c_str(), Coef, true, r.Base);
        ASSERT_EQ(Blocks(1), 2) << r.Why;
        for (int f = 0; f < 2; f++) {
            const int W = PMS.Faces[f].GridW, H = PMS.Faces[f].GridH;
            for (int i = 0; i < Points(f); i++) {
                // Beyond an open border the padding repeats the border point: half a texel of
                // the ramp's slope comes into the points there.
                const bool Open = (f == 0 && i % W == 0) || (f == 1 && i % W == W - 1) || i < W || i >= W * (H - 1);
                // Border points are allowed 0.015 * 0.0045, about 0.00007. The 8-bit row's own
                // tolerance of 0.03 is wider already, so std::max keeps that one.
                EXPECT_NEAR(At(f, 1)[i].Offset.z, Ramp(PMS.Faces[f].Points[i].Pos),
                            std::max(r.Tolerance, Open ? 1.5e-2f : 0.0f) * 0.0045f)
                    << r.Why << ", face " << f << " point " << i;
            }
        }
    }
    SkipHeightMBox = false;
}

TEST_F(MapReaders, VectorMapsComeBackFromTheWriters) {
    struct Row {
        int Space, Base;
        // In world space the file holds -0.003 for an offset of 0.003 along z, and the reader does
        // not turn it back. The sign states that asymmetry, so changing one side alone fails the
        // test.
        float zSign;
        const char *Why;
    } Rows[] = {
        {0, 1, -1.0f, "world space: the writer stores -z, the reader takes the channels as they are"},
        {1, 1, 1.0f, "tangent space"},
        {1, 0, 1.0f, "tangent space, GREYBASED with the writer's scale"},
    };
    PMS.ExportSizeX = PMS.ExportSizeY = 32;
    PMS.ExportUVSet = -1;
    SkipHeightMBox = true;
    for (int c = 0; c < PMS.Corners.Count(); c++) {
        PMS.Corners[c].UV = PMS.Corners[c].UV0 = PMS.Corners[c].UV * 0.5f + comms::cVec2(0.25f, 0.25f);
    }
    meshbuild::GridNeighbours(PMS, 2, 1);
    // The same offset everywhere: the vector map samples the surface between the points.
    const cVec3 Offset(0.002f, -0.001f, 0.003f);
    for (const Row &r : Rows) {
        for (int f = 0; f < 2; f++) {
            LayerOnFace *B = PMS.GetSomeLayer(f, 1, true);
            for (int i = 0; i < Points(f); i++) {
                B->Points[i].Offset = Offset;
            }
        }
        // The points were written directly, so the composited surface does not know of them yet.
        // The writer samples that surface, hence the layer is invalidated before the save.
        PMS.InvalidateLayer(1);
        const std::string Path = Dir.File("v.exr");
        const float Coef = PMS.SaveLayersVectorDisplacement(Path.c_str(), -1, r.Space, r.Base);
        PMS.DelLayerOnFace(0, 1);
        PMS.DelLayerOnFace(1, 1);
        // The same holds for the deletion: the load should start from the surface without the
        // layer.
        PMS.InvalidateLayer(1);
        PMS.LoadLayerVDisplacement(Path.c_str(), Coef, true, r.Space, r.Base);
        ASSERT_EQ(Blocks(1), 2) << r.Why;
        // Inner points only: past a face's outer points its surface falls back to the corners,
        // which these grids were not baked into.
        for (int f = 0; f < 2; f++) {
            const int W = PMS.Faces[f].GridW, H = PMS.Faces[f].GridH;
            // Runs from 1 to H - 2, and x likewise, which leaves out the outer ring of points.
            for (int y = 1; y < H - 1; y++) {
                for (int x = 1; x < W - 1; x++) {
                    SCOPED_TRACE(testing::Message() << r.Why << ", face " << f << " point " << x << ", " << y);
                    const cVec3 d = At(f, 1)[y * W + x].Offset;
                    EXPECT_NEAR(d.x, Offset.x, 3e-5f);
                    EXPECT_NEAR(d.y, Offset.y, 3e-5f);
                    EXPECT_NEAR(d.z, r.zSign * Offset.z, 3e-5f);
                }
            }
        }
    }
    SkipHeightMBox = false;
}

// A vector map needs three channels. With two the reader shows one box and returns before it
// touches the layer or the update flag.
TEST_F(MapReaders, ATwoChannelVectorMapAsksAndChangesNothing) {
    PMS.NeedN0Update = false;
    PMS.LoadLayerVDisplacement(Map("two.tiff", 32, 2, {0.9f, 0.9f}).c_str(), 1.0f, true, 0, 0);
    ASSERT_EQ(Record.Keys.size(), 1u);
    EXPECT_EQ(Record.Keys[0], "3CNL_REQ");
    EXPECT_EQ(Record.Captions[0], "");
    EXPECT_EQ(Blocks(1), 0);
    EXPECT_FALSE(PMS.NeedN0Update);

    // Emptied so that the next check sees just what the missing file asked.
    Record.Keys.clear();
    PMS.LoadLayerVDisplacement(Dir.File("missing.exr").c_str(), 1.0f, true, 0, 0);
    EXPECT_TRUE(Record.Keys.empty()) << "an unreadable map stops silently";
    EXPECT_EQ(Blocks(1), 0);
}

// Runs the same picture through four settings of the box. Each accepted load adds a layer of its
// own, so the results are read from the newest one.
TEST_F(MapReaders, NormalMapChannelsTurnBeforeTheyBecomeALayer) {
    struct Row {
        bool FlipRed, FlipGreen, Swap;
        uint32_t Red, Green;
        const char *Why;
    } Rows[] = {
        {false, false, false, 10, 40, "as loaded"},
        {true, false, false, 245, 40, "red inverted"},
        {false, true, true, 215, 10, "green inverted first, then swapped into red"},
        {false, false, true, 40, 10, "swapped"},
    };
    const std::string Path = Picture("nm.png", 0xFF0A28C8u); // red 10, green 40, blue 200
    const int Active = PMS.CurrLayer;
    for (const Row &r : Rows) {
        Record.FlipRed = r.FlipRed;
        Record.FlipGreen = r.FlipGreen;
        Record.Swap = r.Swap;
        const int Layers = PMS.LayerList.Count();
        EXPECT_EQ(PMS.LoadNormalmap(Path.c_str(), true, false), 0) << r.Why;
        ASSERT_EQ(PMS.LayerList.Count(), Layers + 1) << r.Why;
        // The new layer is appended, so the old count is its index.
        OneLayerInfo *L = PMS.LayerList[Layers];
        EXPECT_EQ(L->ColorOp, 26) << r.Why;
        EXPECT_STREQ(L->Name.cpchar(), "Normalmap[ext]") << r.Why;
        EXPECT_EQ(PMS.CurrLayer, Active) << "the active layer comes back: " << r.Why;
        const OneLayerPoint &q = At(0, L->LayerID)[0];
        // Red sits in bits 16 to 23 of a point's colour, green in 8 to 15 and blue in 0 to 7.
        EXPECT_EQ((q.Color >> 16) & 0xFFu, r.Red) << r.Why;
        EXPECT_EQ((q.Color >> 8) & 0xFFu, r.Green) << r.Why;
        EXPECT_EQ(q.Color & 0xFFu, 200u) << r.Why;
        EXPECT_FLOAT_EQ(q.Opacity, 1.0f) << r.Why;
    }
    EXPECT_EQ(Record.Keys, std::vector<std::string>(4, "NORMALMAP_HELPER"));
    EXPECT_EQ(Record.Captions[0], "LOADLOPOLYTANG");

    // Skipping the box keeps the last choices; Cancel answers the box's result less one.
    PMS.LoadNormalmap(Path.c_str(), true, true);
    // Still four keys: the load with the skip flag asked nothing.
    EXPECT_EQ(Record.Keys.size(), 4u);
    // The last row had the swap switched on, so red reads 40, the picture's green. The switches
    // outlive the call that set them.
    EXPECT_EQ((At(0, PMS.LayerList[PMS.LayerList.Count() - 1]->LayerID)[0].Color >> 16) & 0xFFu, 40u);
    Record.Answer = 2;
    const int Layers = PMS.LayerList.Count();
    // The box answered 2, so the result is 2 - 1 = 1, and the layer count shows that nothing was
    // added. An accepted box answers 1 and gives 0.
    EXPECT_EQ(PMS.LoadNormalmap(Path.c_str(), true, false), 1);
    EXPECT_EQ(PMS.LayerList.Count(), Layers);
}

TEST_F(MapReaders, LayerColourOnlyWhereThePictureChanged) {
    // Set to the width of the pictures below. The 8 pixel wide one does not match and is refused.
    PMS.ExportSizeX = 4;
    const std::string Path = Picture("c.png", 0x80102030u);
    PMS.LoadLayerColor(1, Picture("wide.png", 0xFF000000u, 8).c_str(), false, nullptr);
    EXPECT_EQ(Blocks(1), 0) << "only a picture as wide as the texture is read";

    PMS.LoadLayerColor(1, Path.c_str(), false, nullptr);
    ASSERT_EQ(Blocks(1), 2);
    EXPECT_EQ(At(1, 1)[3].Color & 0xFFFFFFu, 0x102030u);
    // The picture's alpha 0x80 is 128, so the opacity is 128 / 255, about 0.502.
    EXPECT_NEAR(At(1, 1)[3].Opacity, 128.0f / 255.0f, 1e-6f);
    EXPECT_NE(PMS.DirtyFaces.get(1), nullptr) << "a changed face is marked dirty";

    // Texels equal to the earlier copy leave the layer as it is now.
    TexturePattern Earlier;
    // Loads the same file as the earlier copy, so no texel can differ from it.
    ASSERT_TRUE(Earlier.LoadTexture(Path.c_str(), false));
    // A marker: were the point written again it would return to 0x102030, so a 0 after the load
    // shows that it was skipped.
    At(1, 1)[3].Color = 0;
    PMS.LoadLayerColor(1, Path.c_str(), false, Earlier.Texels);
    EXPECT_EQ(At(1, 1)[3].Color, 0u);

    // A picture wholly transparent is read as opaque: one pixel in face 1's half keeps it covered.
    PMS.LoadLayerColor(1, Picture("clear.png", 0x00000000u, 4, 0xFFFFFFFFu).c_str(), false, nullptr);
    EXPECT_EQ(At(0, 1), nullptr) << "a face left without coverage loses its block";
    EXPECT_NE(At(1, 1), nullptr);
}

TEST_F(MapReaders, ImportPositionsMatchesObjectsByNameAndPrefix) {
    // Face 0 is "Body" on positions 0, 1, 3, 4; face 1 "Head" on 1, 2, 4, 5.
    for (const char *Name : {"Body", "Head", "Tail"}) {
        OneSubObject *o = new OneSubObject;
        o->Name = Name;
        PMS.Objects.Add(o);
    }
    // Face 1 moves to the second object, so Body and Head share positions 1 and 4, and the order
    // of import decides what those end up with.
    PMS.Faces[1].ObjIndex = 1;
    // The offset is taken off the imported coordinates, so x = 10 arrives as 9 and y = 0 as -1.
    PMS.ExportOffset = cVec3(1, 1, 1);
    const std::string Path = Dir.File("moved.obj");
    FILE *f = std::fopen(Path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // "Body_hi" extends a sub-object's name, "He" begins one, "Nose" matches none.
    std::fputs("o Body_hi\nv 10 0 0\nv 11 0 0\nv 12 0 0\nv 13 0 0\nf 1 2 3 4\n"
               "o Nose\nv 90 0 0\nv 91 0 0\nv 92 0 0\nf 5 6 7\n"
               "o He\nv 20 0 0\nv 21 0 0\nv 22 0 0\nv 23 0 0\nv 24 0 0\nf 8 9 10 11 12\n",
               f);
    std::fclose(f);
    // A copy taken before the failed import, to compare with afterwards.
    const cVec3 Before = PMS.Positions[0].Pos;
    ImportPositions(Dir.File("missing.obj").c_str());
    EXPECT_EQ(PMS.Positions[0].Pos.x, Before.x) << "a file that does not load changes nothing";

    ImportPositions(Path.c_str());
    // Body: 0, 1, 3, 4 take 10 .. 13; then Head: 1, 2, 4, 5 take 20 .. 23 (24 is surplus).
    const float x[] = {10, 20, 21, 12, 22, 23};
    for (int v = 0; v < 6; v++) {
        // Position 1 first takes 11 from Body and then 20 from Head, and position 4 takes 13 and
        // then 22. The later object wins on shared positions.
        EXPECT_FLOAT_EQ(PMS.Positions[v].Pos.x, x[v] - 1.0f) << v;
        EXPECT_FLOAT_EQ(PMS.Positions[v].Pos.y, -1.0f) << v;
    }
}

// Measures how far the grid points lie from the patch through the given corner positions. On flat
// quads the patch is the plane itself, so the result equals the shift along the normal.
TEST_F(MapReaders, InterpolatedPositionsOfFlatQuads) {
    struct Row {
        cVec3 Shift;
        float Distance;
        const char *Why;
    } Rows[] = {
        {cVec3(0, 0, 0), 0.0f, "points on the patch"},
        {cVec3(0.3f, -0.2f, 0), 0.0f, "sliding in the plane keeps the distance along N0"},
        {cVec3(0, 0, 1), -1.0f, "a patch one unit above"},
    };
    for (const Row &r : Rows) {
        DynArray<cVec3, 15> Given;
        for (int v = 0; v < PMS.Positions.Count(); v++) {
            Given.Add(PMS.Positions[v].Pos + r.Shift);
        }
        PMS.CreateInterpolatedPositions(Given);
        for (int f = 0; f < 2; f++) {
            for (int i = 0; i < Points(f); i++) {
                // The distances are left in the Opacity of the composited points, so each call
                // overwrites the result of the one before.
                EXPECT_NEAR(PMS.Faces[f].Points[i].Opacity, r.Distance, 1e-5f) << r.Why;
            }
        }
    }
}

TEST_F(MapReaders, InstallFillsTheHooksAndPassesOtherRoutesOn) {
    // The route hook is set from a lambda without captures, so it needs a static to write to. It
    // is cleared because a static keeps its contents if the test runs again in the same process.
    static std::vector<std::string> Routed;
    Routed.clear();
    // Set before the install, so that the installed route finds it as the one to pass unknown
    // names to. It returns false to show that nobody handled the name.
    MapRoutes_Services::Route = [](const char *Name, PolyMesh &, const char *, int) {
        Routed.push_back(Name);
        return false;
    };
    InstallMapReaders();
    InstallMapReaders(); // a second install must not route to itself
    const std::string Path = Picture("nm.png", 0xFF808080u);
    const int Layers = PMS.LayerList.Count();
    // A name the readers know is handled by them and answers true. It does not reach the recording
    // route, as the list checked below shows.
    EXPECT_TRUE(MapRoutes_Services::Route("LoadNormalmap", PMS, Path.c_str(), 0));
    EXPECT_EQ(PMS.LayerList.Count(), Layers + 1);
    EXPECT_EQ(Record.Keys.size(), 1u) << "the menu's import asks";
    EXPECT_FALSE(MapRoutes_Services::Route("SaveNormalmap", PMS, Path.c_str(), 0));
    // A single entry shows that the name was passed on once, although the readers were installed
    // twice.
    EXPECT_EQ(Routed, std::vector<std::string>{"SaveNormalmap"});

    EXPECT_TRUE(MapCommands_Services::LoadLayerDisplacement(PMS, Map("u.tiff", 32, 1, {0.75f}).c_str(), 1.0f, true, 0));
    EXPECT_EQ(Blocks(1), 2);
    // Both blocks go, so that those found after the mesh import's hook ran are its own.
    PMS.DelLayerOnFace(0, 1);
    PMS.DelLayerOnFace(1, 1);
    // The mesh import's float maps hold their values as they are.
    ImportDP_Services::LoadLayerDisplacement(&PMS, Map("f.exr", 32, 1, {0.25f}).c_str(), 1.0f, true, true);
    ASSERT_EQ(Blocks(1), 2);
    // The value arrives as 0.25. Read as grey-based it would be (0.25 - 0.5) * 2 * a = -0.00125,
    // so this hook must choose another base than the call above.
    EXPECT_NEAR(At(0, 1)[0].Offset.z, 0.25f, 1e-6f);
}

} // namespace
