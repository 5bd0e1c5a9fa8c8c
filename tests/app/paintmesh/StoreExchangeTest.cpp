// The per-texel store as whole images: imports into a layer, exports of the composited state and
// of one layer, resampling into a store of another size, and the point function pairs. Maps
// made by another program where it is installed.
#include "app/layers/ModelPointsScope.h"
#include "app/layers/PointFunctions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/image/tiff_io.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The shell's exit status is 0 when the tool is found on the path. Tests that need it skip
// themselves otherwise.
bool HaveOiio() { return std::system("command -v oiiotool >/dev/null") == 0; }

// One flat quad in z = 0 with up normals over the UV rectangle [u0, u1] x [v0, v1].
void QuadOver(PolyMesh &m, float u0, float v0, float u1, float v1) {
    // The corners run counter-clockwise seen from +z, which agrees with the up normals. Positions
    // are ten times the UVs, so the surface's x and y follow u and v.
    const float U[4] = {u0, u1, u1, u0}, V[4] = {v0, v0, v1, v1};
    unsigned int c[4];
    for (int k = 0; k < 4; k++) {
        const int p = m.AddVertexPos(comms::cVec3(10.0f * U[k], 10.0f * V[k], 0.0f));
        m.AddVertexN(comms::cVec3(0.0f, 0.0f, 1.0f));
        c[k] = meshbuild::Corner(m, unsigned(p), U[k], V[k]);
    }
    meshbuild::Face(m, {c[0], c[1], c[2], c[3]});
}

// The refresh's sums and normals of every dirty tile.
void Refresh(ModelPointsScope &s) {
    // The tile functions take no store, just an index into the list of dirty tiles, so the global
    // pointer has to be set before the list is made.
    tbbmps::mps = &s;
    tbbmps::CreateDirtQuadsList();
    for (int i = 0; i < tbbmps::DirtQuads.Count(); i++) {
        tbbmps::UpdateLayersSumm(i);
    }
    // A second pass, so that no normals are computed while a listed tile still has its old sums.
    for (int i = 0; i < tbbmps::DirtQuads.Count(); i++) {
        tbbmps::UpdateLayersNormals(i);
    }
}

// Top-row-first RGBA bytes of an 8-bit image as colour words 0xAARRGGBB, and back.
std::vector<uint32_t> Words(const tiff_io &t) {
    // Reads four interleaved bytes per pixel in the order R, G, B, A, so the picture must be 8-bit
    // with an alpha channel. Bytes 10 20 30 FF (hex) become 0xFF102030. The strides come from the
    // image and need not equal the packed width.
    std::vector<uint32_t> w(size_t(t.Width) * t.Height);
    for (int y = 0; y < t.Height; y++) {
        for (int x = 0; x < t.Width; x++) {
            const unsigned char *p = t.Planes[0] + size_t(y) * t.RowStride + size_t(x) * t.PixelStride;
            w[size_t(y) * t.Width + x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    return w;
}

// Saves top-row-first colour words as an 8-bit RGBA picture (the image's rows run upward).
bool WritePng(const std::vector<uint32_t> &w, int W, int H, const std::string &Path) {
    std::vector<unsigned char> Rgba(size_t(W) * H * 4);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const uint32_t c = w[size_t(y) * W + x];
            // Row y goes to row H - 1 - y: in a picture 64 high the first row of words lands in
            // the last row of bytes. The channel order undoes the packing of Words.
            unsigned char *p = &Rgba[(size_t(H - 1 - y) * W + x) * 4];
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
            p[3] = uint8_t(c >> 24);
        }
    }
    const comms::cImage Image(comms::cImage::ECopy, Rgba.data(), comms::cFormat::Rgba8, W, H, 1, 1);
    return comms::SaveImage(Path.c_str(), Image);
}

class Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        comms::RegisterImageCodecs();
        // The hash is static and so outlives a test. It is dropped here so that no test starts
        // with what an earlier one left in it.
        ModelPointsScope::ReUVHash.reset();
        m.AddLayer(true, -1, 0);
        m.AddLayer(false, -1, 1);
    }
    // A Size x Size store of a new render target over a quad covering the UV rectangle.
    ModelPointsScope *Build(int Size, float u0, float v0, float u1, float v1) {
        // Both counts are read before anything is added, so they are the indices the new render
        // target and the new face will get. That lets a test call Build on a mesh that already has
        // faces.
        const int Target = m.RenderTargets.Count();
        const int First = m.Faces.Count();
        QuadOver(m, u0, v0, u1, v1);
        // The face has to name its target before CreateFromMesh runs for that target, or the store
        // would be built without the quad.
        m.Faces[First].RTIndex = int16_t(Target);
        m.RenderTargets.Add(new MRenderTarget);
        ModelPointsScope *s = new ModelPointsScope;
        // The render target owns the store from here on, so tests use it by reference and do not
        // delete it.
        m.RenderTargets[Target]->PaintStore = s;
        s->SizeX = s->SizeY = Size;
        // EXPECT instead of ASSERT, because gtest's ASSERT macros return without a value and do
        // not compile in a function that returns one.
        EXPECT_TRUE(s->CreateFromMesh(&m, Target, false));
        return s;
    }
    static int Kind(ModelPointsScope &s, int x, int y) {
        // A missing texel record reads as kind 0, the same as an uncovered texel. Kind 1 is
        // covered and 2 is padding.
        LayersSumm *t = s.GetAbsoluteLS(x, y);
        return t != nullptr ? int(TexelKind(t->Code)) : 0;
    }
    // The layer's point at the texel, or null where its tile has no block of the layer.
    static OneLayerPoint2D *Point(ModelPointsScope &s, int x, int y, int LayerID) {
        MapQuadRef r;
        r.LayerID = LayerID;
        // Two things can be absent: the tile itself, and the layer's block in an existing tile.
        // The pointer leads into the block, so it is good only as long as the block exists.
        return s.GetQuadRef(r, x, y, false, false, false) && r.LQ != nullptr ? &r.LQ->Points[r.Index] : nullptr;
    }
    static void Clean(ModelPointsScope &s) {
        // Dirtiness is held twice, in the store's set and in a flag on each tile. Both are cleared
        // so that they agree and the next import is counted from zero.
        s.DirtyTiles.reset();
        s.ForEachTile([](MapQuad *t) { t->Dirty = 0; });
    }
    static int TilesWith(ModelPointsScope &s, int LayerID) {
        int n = 0;
        s.ForEachTile([&](MapQuad *t) { n += t->FindLayer(LayerID) != nullptr; });
        return n;
    }
    PolyMesh m;
};

TEST_F(Exchange, ImportsMakeBlocksOnlyWhereSomethingArrives) {
    // The rectangle covers texels 8 to 40 across and 8 to 56 up, which leaves uncovered texels
    // around it for the checks of what an import must not touch.
    ModelPointsScope &s = *Build(64, 0.125f, 0.125f, 0.625f, 0.875f);
    const size_t n = 64 * 64;
    enum What { Colour, Specular, Depth };
    // Pixel feeds the colour and specular rows. Sample, Scale and Offset matter to the depth rows
    // only, where the stored depth is Sample * Scale + Offset. Blocks says whether the import
    // should allocate anything.
    struct Row {
        const char *Why;
        What Kind;
        uint32_t Pixel;
        float Sample, Scale, Offset;
        bool Blocks;
    } Rows[] = {
        {"a fully transparent colour image makes no block", Colour, 0x00FF8040u, 0, 0, 0, false},
        {"any alpha brings colour", Colour, 0x01FF8040u, 0, 0, 0, true},
        {"specular needs a blue byte", Specular, 0xFFFFFF00u, 0, 0, 0, false},
        {"specular is green times alpha", Specular, 0x8000C801u, 0, 0, 0, true},
        {"depth of 1e-8 or less is nothing", Depth, 0, 1e-9f, 1.0f, 0.0f, false},
        {"an offset alone brings depth", Depth, 0, 0.0f, 1.0f, 0.5f, true},
    };
    // Raised before use, so the rows work on layers 3, 4 and so on. A layer of its own keeps the
    // blocks of one row out of the tile count of the next.
    int Layer = 2;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Layer++;
        // Without this the dirty tiles of the previous row would be added to the count compared
        // below.
        Clean(s);
        std::vector<uint32_t> Img(n, r.Pixel);
        std::vector<float> Dep(n, r.Sample);
        switch (r.Kind) {
        case Colour: ASSERT_TRUE(s.ImportLayerColor(Img.data(), Layer, false)); break;
        case Specular: ASSERT_TRUE(s.ImportLayerSpecular(Img.data(), Layer)); break;
        case Depth: ASSERT_TRUE(s.ImportLayerDisplacement(Dep.data(), 64, 64, Layer, r.Scale, r.Offset)); break;
        }
        const int Tiles = TilesWith(s, Layer);
        EXPECT_EQ(Tiles > 0, r.Blocks);
        EXPECT_EQ(s.DirtyTiles.elem_count(), Tiles) << "exactly the tiles holding the block are dirty";
        if (!r.Blocks) {
            continue;
        }
        // Colour reaches covered and padding texels, the rest covered texels only.
        for (int y = 0; y < 64; y++) {
            for (int x = 0; x < 64; x++) {
                const OneLayerPoint2D *p = Point(s, x, y, Layer);
                const int k = Kind(s, x, y);
                // A point may be missing only where the texel is not covered. Padding without a
                // block is accepted, even for colour.
                if (p == nullptr) {
                    ASSERT_NE(k, 1) << x << "," << y;
                    continue;
                }
                const bool Took = r.Kind == Colour ? k == 1 || k == 2 : k == 1;
                // The three expectations together also check that an import leaves the other two
                // fields at zero.
                EXPECT_EQ(p->Color, r.Kind == Colour && Took ? r.Pixel : 0u);
                // Green 0xC8 is 200 and alpha 0x80 is 128: 200 * 128 / 255 is 100 in whole
                // numbers.
                EXPECT_EQ(p->Specular, r.Kind == Specular && Took ? 200 * 128 / 255 : 0);
                EXPECT_EQ(p->Depth, r.Kind == Depth && Took ? 0.5f : 0.0f);
            }
        }
    }
}

TEST_F(Exchange, LayerExportsMarkPaintAndFormSpecular) {
    ModelPointsScope &s = *Build(32, 0.0f, 0.0f, 1.0f, 1.0f);
    // Colour images start at the top row while texel rows count from the bottom, so texel (x, 0)
    // is found in the last image row, at x + 31 * 32.
    std::vector<uint32_t> In(32 * 32, 0xFF102030u);
    In[5 + 31 * 32] = 0; // texel (5, 0): a colour of 0, alpha too
    In[6 + 31 * 32] = 0x8000C801u; // texel (6, 0)
    ASSERT_TRUE(s.ImportLayerColor(In.data(), 1, false));
    // The same picture serves as the specular source. At texel (6, 0) it gives 200 * 128 / 255 =
    // 100, which is the 0x64 in the two specular rows below.
    ASSERT_TRUE(s.ImportLayerSpecular(In.data(), 1));
    // The first row matters for a round trip: a covered texel whose colour is 0 is exported with
    // alpha 1, the smallest alpha an import still takes as colour.
    struct Row {
        const char *Why;
        std::function<bool(uint32_t *)> Export;
        int x;
        uint32_t Want;
    } Rows[] = {
        {"a covered colour of 0 still reads as painted", [&](uint32_t *o) { return s.ExportLayerColor(o, 1); }, 5,
         0x01000000u},
        {"other colours pass as they are", [&](uint32_t *o) { return s.ExportLayerColor(o, 1); }, 6, 0x8000C801u},
        {"specular as opaque grey", [&](uint32_t *o) { return s.ExportLayerSpecular(o, 1, false); }, 6, 0xFF646464u},
        {"specular as alpha over white", [&](uint32_t *o) { return s.ExportLayerSpecular(o, 1, true); }, 6,
         0x64FFFFFFu},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // The filler differs from each expected word, so a texel the export skipped cannot pass.
        std::vector<uint32_t> Out(32 * 32, 0xDEADBEEFu);
        ASSERT_TRUE(r.Export(Out.data()));
        EXPECT_EQ(Out[size_t(r.x) + 31 * 32], r.Want);
    }
    std::vector<uint32_t> Out(32 * 32, 0xDEADBEEFu);
    // Having no blocks is not an error: the call succeeds and leaves the caller's buffer alone.
    // Only a null buffer makes it fail.
    EXPECT_TRUE(s.ExportLayerColor(Out.data(), 7)) << "a layer without blocks";
    EXPECT_EQ(Out, std::vector<uint32_t>(32 * 32, 0xDEADBEEFu)) << "writes nothing";
    EXPECT_FALSE(s.ExportLayerColor(nullptr, 1));
    EXPECT_FALSE(s.ImportLayerColor(nullptr, 1, false));
}

TEST_F(Exchange, CompositedExportsOfAFlatStore) {
    ModelPointsScope &s = *Build(64, 0.125f, 0.125f, 0.625f, 0.875f);
    std::vector<uint32_t> Paint(64 * 64, 0xFF336699u);
    ASSERT_TRUE(s.ImportLayerColor(Paint.data(), 0, false));
    ASSERT_TRUE(s.ImportLayerSpecular(Paint.data(), 0)); // green 0x66 at full alpha
    // Comes before the refresh and the exports, because tangent-space normals are expressed in the
    // axes made here.
    m.CreateTangentSpace(m.FaceCorners, false, true);
    Refresh(s);
    // Colour and specular exports leave uncovered texels as the caller had them, while the normal
    // exports overwrite them with a fill of their own.
    const uint32_t Caller = 0xDEADBEEFu;
    // A normal component of 0 is written as 0x80 and 1 as 0xFF. The flat normal (0, 0, 1) thus
    // gives 0xFF8080FF in tangent space, and flipping green changes nothing because y is 0. The
    // world export has z in the red byte instead, hence 0xFFFF8080.
    struct Row {
        const char *Why;
        std::function<bool(uint32_t *)> Export;
        uint32_t Covered, Uncovered;
    } Rows[] = {
        {"colour", [&](uint32_t *o) { return s.ExportColor(o); }, 0xFF336699u, Caller},
        {"specular as opaque grey", [&](uint32_t *o) { return s.ExportSpecular(o); }, 0xFF666666u, Caller},
        {"tangent-space normals without depth", [&](uint32_t *o) { return s.ExportNormarls(o, false); }, 0xFF8080FFu,
         0x17171717u},
        {"the same with green flipped", [&](uint32_t *o) { return s.ExportNormarls(o, true); }, 0xFF8080FFu,
         0x17171717u},
        {"world normals: the up normal", [&](uint32_t *o) { return s.ExportWorldNormarls(o, false); }, 0xFFFF8080u,
         0x17171717u},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        std::vector<uint32_t> Out(64 * 64, Caller);
        ASSERT_TRUE(r.Export(Out.data()));
        int Covered = 0;
        for (int y = 0; y < 64; y++) {
            for (int x = 0; x < 64; x++) {
                // Exports start at the top row, so texel row y is image row 63 - y.
                const uint32_t Got = Out[size_t(x) + size_t(63 - y) * 64];
                const int k = Kind(s, x, y);
                Covered += k == 1;
                // Padding texels, kind 2, are deliberately left unchecked: the table states values
                // for covered and uncovered texels only.
                if (k == 1) {
                    ASSERT_EQ(Got, r.Covered) << x << "," << y;
                } else if (k == 0) {
                    ASSERT_EQ(Got, r.Uncovered) << x << "," << y;
                }
            }
        }
        // The quad spans 32 x 48 = 1536 texels. The allowance of 200 is more than its outline of
        // 160, so edge texels may fall either way.
        EXPECT_GT(Covered, 32 * 48 - 200);
    }
}

TEST_F(Exchange, DepthExportedAndImportedBackIsTheSame) {
    ModelPointsScope &s = *Build(48, 0.1f, 0.2f, 0.9f, 0.7f);
    std::vector<float> Ramp(48 * 48);
    for (size_t i = 0; i < Ramp.size(); i++) {
        // The values swing between -3 and 3 and differ clearly between neighbours in a row and
        // between rows, so a shift by one texel would exceed the tolerance below.
        Ramp[i] = std::sin(0.37f * float(i)) * 3.0f;
    }
    ASSERT_TRUE(s.ImportLayerDisplacement(Ramp.data(), 48, 48, 0, 1.0f, 0.0f));
    // ExportDisplacement gives the composited depth, which exists only once the sums are
    // refreshed. The export of layer 1 further down reads that layer directly and is called
    // without a refresh.
    Refresh(s);
    std::vector<float> Out(48 * 48, 0.0f), Back(48 * 48, 0.0f);
    ASSERT_TRUE(s.ExportDisplacement(Out.data()));
    ASSERT_TRUE(s.ImportLayerDisplacement(Out.data(), 48, 48, 1, 1.0f, 0.0f));
    ASSERT_TRUE(s.ExportLayerDisplacement(Back.data(), 1));
    int Covered = 0;
    for (int y = 0; y < 48; y++) {
        for (int x = 0; x < 48; x++) {
            if (Kind(s, x, y) == 1) {
                Covered++;
                // Sample x of a row sits at u = x / 48, up to the rounding of that quotient.
                ASSERT_NEAR(Back[size_t(x) + size_t(y) * 48], Out[size_t(x) + size_t(y) * 48], 1e-5f) << x << "," << y;
                // Depth arrays are indexed by texel row without a flip, unlike colour images. The
                // one input sample that is 0 belongs to texel (0, 0), outside the quad, so a zero
                // here means the export missed the texel.
                ASSERT_NE(Out[size_t(x) + size_t(y) * 48], 0.0f) << "the composited depth is exported";
            }
        }
    }
    EXPECT_GT(Covered, 500);
}

TEST_F(Exchange, PatternDepthIsReadWithTheRowsFlipped) {
    // 4 x 16 grey pattern, row r holding 20 + 10 r.
    std::vector<uint8_t> Rgba(4 * 16 * 4, 255);
    for (int r = 0; r < 16; r++) {
        for (int x = 0; x < 4; x++) {
            // Only green carries the ramp. Red, blue and alpha stay 255, so a height taken from
            // one of them would come out the same in each row.
            Rgba[size_t(r * 4 + x) * 4 + 1] = uint8_t(20 + 10 * r);
        }
    }
    comms::cImage Image(comms::cImage::ECopy, Rgba.data(), comms::cFormat::Rgba8, 4, 16, 1, 1);
    TexturePattern Pattern;
    Pattern.CreateFromImage(Image, true, "ramp.png");
    ModelPointsScope &s = *Build(8, 0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_TRUE(s.ImportLayerDisplacement(&Pattern, 1, 0.5f, -1.0f));
    for (int y = 0; y < 8; y++) {
        // Texel row y samples pattern row 15 - 2 y.
        const OneLayerPoint2D *p = Point(s, 3, y, 1);
        ASSERT_NE(p, nullptr);
        // Row 0 reads pattern row 15, which holds 170, and gets 0.5 * 170 - 1 = 84. Row 7 reads
        // row 1, which holds 30, and gets 14.
        EXPECT_FLOAT_EQ(p->Depth, 0.5f * float(170 - 20 * y) - 1.0f) << y;
    }
}

// These four are told apart by address. Their differing bodies matter, since a linker that folds
// identical functions could give two of them the same address.
float FA(float, ModPointInfo &, float, float) { return 1.0f; }
float FB(float, ModPointInfo &, float, float) { return 2.0f; }
float GA(float, ModPointInfoPL &, float, float) { return 3.0f; }
float GB(float, ModPointInfoPL &, float, float) { return 4.0f; }

TEST(PointFunctions, PairsKeepTheFirstTwin) {
    // The lists and the installed services are global, so they are emptied before the test and
    // again at its end. Otherwise pairs would leak between tests and upset the counts.
    fnModList.Clear();
    fnModListPL.Clear();
    cPLFN_Services::ResetAll();
    InitPLFN();
    EXPECT_EQ(fnModList.Count(), 0) << "no pen installed its functions";
    struct Row {
        const char *Why;
        fnModPoint f;
        fnModPointPL g;
        fnModPoint Ask;
        fnModPointPL Want;
    } Rows[] = {
        {"registered", FA, GA, FA, GA},
        {"again with another twin: the first stays", FA, GB, FA, GA},
        {"unknown functions have no twin", nullptr, nullptr, FB, nullptr},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // The last row registers nothing and only asks for FB, which is not paired until the
        // services are set further down.
        if (r.f != nullptr) {
            RegisterPLFN(r.f, r.g);
        }
        EXPECT_EQ(ConvertPLFN(r.Ask), r.Want);
    }
    // Registering FA a second time must not add an entry either, so the count stays at 1.
    EXPECT_EQ(fnModList.Count(), 1);
    cPLFN_Services::ModifyPoint = FB;
    cPLFN_Services::ModifyPointPL = GB;
    InitPLFN();
    // The repeated call shows that installing the same pair again adds nothing: FA and FB make 2
    // entries, not 3.
    InitPLFN();
    EXPECT_EQ(ConvertPLFN(FB), GB) << "the pen's pairs once installed";
    EXPECT_EQ(fnModList.Count(), 2);
    cPLFN_Services::ResetAll();
    fnModList.Clear();
    fnModListPL.Clear();
}

TEST_F(Exchange, PngColourMapComesBackUnchanged) {
    if (!HaveOiio()) {
        GTEST_SKIP() << "oiiotool is not installed";
    }
    pelmtest::TempDir Dir;
    const std::string In = Dir.File("in.png"), Out = Dir.File("out.png");
    // The noise starts at 0.05, about 13 of 255, so no pixel has alpha 0 or colour 0. A colour of
    // 0 would be exported as 0x01000000 and spoil the exact comparison. Words needs the four
    // channels.
    ASSERT_EQ(std::system(("oiiotool --pattern noise:type=uniform:min=0.05:max=1 64x64 4 -d uint8 -o '" + In + "'").c_str()), 0);
    tiff_io Map;
    ASSERT_TRUE(Map.read(In.c_str()));
    ASSERT_EQ(Map.Width, 64);
    // The quad fills the whole UV square, so each pixel of the map has a texel that keeps it.
    ModelPointsScope &s = *Build(64, 0.0f, 0.0f, 1.0f, 1.0f);
    const std::vector<uint32_t> Pixels = Words(Map);
    ASSERT_TRUE(s.ImportLayerColor(Pixels.data(), 1, false));
    std::vector<uint32_t> Back(Pixels.size(), 0);
    ASSERT_TRUE(s.ExportLayerColor(Back.data(), 1));
    ASSERT_TRUE(WritePng(Back, 64, 64, Out));
    // With a threshold of 0, a single differing pixel gives a non-zero exit status.
    EXPECT_EQ(std::system(("oiiotool --fail 0 --diff '" + In + "' '" + Out + "' >/dev/null 2>&1").c_str()), 0);
}

TEST_F(Exchange, FloatTiffDepthIsReadWithTheRowsFlipped) {
    if (!HaveOiio()) {
        GTEST_SKIP() << "oiiotool is not installed";
    }
    pelmtest::TempDir Dir;
    const std::string Tif = Dir.File("depth.tif");
    // Black at the picture's top, white at its bottom.
    ASSERT_EQ(std::system(("oiiotool --pattern fill:top=0:bottom=1 16x16 1 -d float -o '" + Tif + "'").c_str()), 0);
    tiff_io Map;
    ASSERT_TRUE(Map.read(Tif.c_str()));
    // Checked on its own because the expected depths are read from the same Map: a loss of
    // precision in reading would affect both sides alike and go unnoticed.
    ASSERT_EQ(Map.BitsPerChannel, 32);
    ModelPointsScope &s = *Build(32, 0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_TRUE(s.ImportLayerDisplacement(&Map, 1, 2.0f, 0.25f));
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            const OneLayerPoint2D *p = Point(s, x, y, 1);
            ASSERT_NE(p, nullptr);
            // Samples the map at the texel's centre with v reversed: row 0 reads v = 31.5 / 32 and
            // row 31 reads v = 0.5 / 32. The scale 2 and the offset 0.25 are applied after
            // sampling.
            const float Want = 2.0f * Map.GetPixelF((x + 0.5f) / 32.0f, (31.5f - y) / 32.0f, 0) + 0.25f;
            ASSERT_NEAR(p->Depth, Want, 1e-6f) << x << "," << y;
        }
    }
    // Texture rows grow upward: the store's top row is the picture's top.
    EXPECT_LT(Point(s, 3, 31, 1)->Depth, 0.4f);
    // White gives at most 2 * 1 + 0.25 = 2.25 and black 0.25. These fixed limits do not go through
    // GetPixelF, so they would catch rows flipped in the import and the expectation alike.
    EXPECT_GT(Point(s, 3, 0, 1)->Depth, 2.1f);
}

TEST_F(Exchange, ResizeReadsEachLayerLikeTheTexelQueries) {
    ModelPointsScope &Old = *Build(32, 0.05f, 0.1f, 0.7f, 0.95f);
    std::vector<uint32_t> Colour(32 * 32);
    std::vector<float> Depth(32 * 32);
    for (size_t i = 0; i < Colour.size(); i++) {
        // The multiplication scatters the bits of all four channels. Two pixels in three have an
        // alpha of at least 0x40, and the others may have little or none, so that transparent
        // texels take part too.
        Colour[i] = uint32_t(i * 2654435761u) | (i % 3 == 0 ? 0u : 0x40000000u);
        // Runs from -8 to 8 and includes zeros. A period of 17 does not divide the row length of
        // 32, so successive rows differ.
        Depth[i] = float(i % 17) - 8.0f;
    }
    ASSERT_TRUE(Old.ImportLayerColor(Colour.data(), 1, true));
    ASSERT_TRUE(Old.ImportLayerDisplacement(Depth.data(), 32, 32, 2, 0.5f, 0.0f));
    ASSERT_TRUE(Old.ImportLayerSpecular(Colour.data(), 2));
    // Another size in each direction, neither a whole number of tiles.
    ModelPointsScope *New = new ModelPointsScope;
    New->SizeX = 80;
    New->SizeY = 44;
    ASSERT_TRUE(New->CreateFromMesh(&m, 0, false));
    // Layer 1 holds only colour and layer 2 only depth and specular, so one resize has to carry
    // each field in its own layer.
    Old.ResizeTo(New);
    // This store was never given to a render target, so the mesh will not free it.
    std::unique_ptr<ModelPointsScope> Owned(New);
    int Compared = 0;
    for (int Layer : {1, 2}) {
        for (int y = 0; y < New->SizeY; y++) {
            for (int x = 0; x < New->SizeX; x++) {
                // Both stores are asked at the centre of the new texel in UV: x = 0 of 80 is u =
                // 0.00625.
                const float u = (x + 0.5f) / New->SizeX, v = (y + 0.5f) / New->SizeY;
                const OneLayerPoint2D *Got = Point(*New, x, y, Layer);
                if (New->GetAbsoluteLS(x, y) == nullptr) {
                    continue; // only the new store's own tiles are filled
                }
                // Where the old store has nothing at this spot, the new one may lack the block or
                // hold an empty point, but no paint may appear.
                if (!Old.CheckLayerPresence(u, v, Layer, false)) {
                    ASSERT_TRUE(Got == nullptr || Got->IsEmpty()) << x << "," << y;
                    continue;
                }
                ASSERT_NE(Got, nullptr) << x << "," << y;
                OneLayerPoint2D Want{};
                // The single texel query is the reference. The comparison is exact, so ResizeTo
                // has to interpolate just as GetInterpLayer does, without extra rounding.
                Old.GetInterpLayer(u, v, Layer, &Want, false);
                ASSERT_EQ(Got->Color, Want.Color) << x << "," << y;
                ASSERT_EQ(Got->Depth, Want.Depth) << x << "," << y;
                ASSERT_EQ(Got->Specular, Want.Specular) << x << "," << y;
                Compared++;
            }
        }
    }
    // The quad covers about 52 x 37 texels of the new store, near 1,945 per layer, so the limit
    // asks for roughly half of what two layers can give.
    EXPECT_GT(Compared, 2000);
    EXPECT_EQ(New->DirtyTiles.elem_count(), New->Tiles.elem_count()) << "every tile is refreshed";
}

TEST_F(Exchange, ResizedColourAgreesWithAnotherProgramsResize) {
    if (!HaveOiio()) {
        GTEST_SKIP() << "oiiotool is not installed";
    }
    const int N = 1024, N2 = 2048;
    ModelPointsScope &Old = *Build(N, 0.0f, 0.0f, 1.0f, 1.0f);
    std::vector<uint32_t> Paint(size_t(N) * N);
    const float Tau = 6.2831853f;
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            const float u = float(x) / N, v = float(y) / N;
            // The waves stay between 28 and 228, so no channel clips. They are also long compared
            // with a texel, which keeps the difference between two reasonable resize filters
            // small.
            const uint32_t r = uint32_t(128 + 100 * std::sin(Tau * 3 * u)), g = uint32_t(128 + 100 * std::cos(Tau * 2 * v)),
                           b = uint32_t(128 + 90 * std::sin(Tau * (u + v)));
            Paint[size_t(y) * N + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    ASSERT_TRUE(Old.ImportLayerColor(Paint.data(), 1, false));
    std::vector<uint32_t> Before(Paint.size(), 0);
    ASSERT_TRUE(Old.ExportLayerColor(Before.data(), 1));

    std::unique_ptr<ModelPointsScope> New(new ModelPointsScope);
    New->SizeX = New->SizeY = N2;
    ASSERT_TRUE(New->CreateFromMesh(&m, 0, false));
    Old.ResizeTo(New.get());
    std::vector<uint32_t> After(size_t(N2) * N2, 0);
    ASSERT_TRUE(New->ExportLayerColor(After.data(), 1));

    pelmtest::TempDir Dir;
    ASSERT_TRUE(WritePng(Before, N, N, Dir.File("old.png")));
    ASSERT_EQ(std::system(("oiiotool '" + Dir.File("old.png") + "' --resize 2048x2048 -o '" + Dir.File("ref.png") + "'").c_str()), 0);
    tiff_io Ref;
    ASSERT_TRUE(Ref.read(Dir.File("ref.png").c_str()));
    const std::vector<uint32_t> Want = Words(Ref);
    double Sq = 0.0;
    long long Count = 0;
    for (int y = 0; y < N2; y++) {
        for (int x = 0; x < N2; x++) {
            // Only covered texels are compared, since padding and uncovered texels have no
            // counterpart in a plain image resize.
            if (Kind(*New, x, y) != 1) {
                continue;
            }
            // Both images start at the top row, so one flipped index serves both.
            const size_t i = size_t(x) + size_t(N2 - 1 - y) * N2;
            for (int c = 0; c < 3; c++) {
                const double d = double((After[i] >> (8 * c)) & 0xFF) - double((Want[i] >> (8 * c)) & 0xFF);
                Sq += d * d;
                Count++;
            }
        }
    }
    // Count goes up three times per texel, once per colour channel, so this asks for at least half
    // of the texels.
    ASSERT_GT(Count, 3LL * N2 * N2 / 2);
    // The floor keeps identical images from dividing by zero. 40 dB corresponds to a mean squared
    // error of about 6.5, or some 2.5 levels per channel.
    const double Psnr = 10.0 * std::log10(255.0 * 255.0 / std::max(Sq / double(Count), 1e-12));
    EXPECT_GT(Psnr, 40.0);
}

} // namespace
