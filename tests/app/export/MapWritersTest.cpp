// The map writers: file kinds by extension, what other programs read of the files, the empty
// markers and padding, the displacement coefficients, the alpha merges of the normal map and
// the writers' hooks. Meshes with a per-texel store take the store's exports; meshes painted
// per point go through the face walkers.
#include "app/core/FillEdges.h"
#include "app/export/MapWriters.h"
#include "app/files/FileServices.h"
#include "app/layers/ModelPointsScope.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/RgbaImage.h"
#include "comms/core/cCoreHooks.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/tiff_io.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Size = 64;

bool Have(const char *Tool) { return std::system((std::string("command -v ") + Tool + " >/dev/null").c_str()) == 0; }

// Every box shown: its text and caption; questions are answered Yes.
std::vector<std::string> Boxes;
int FillMode = 1;

int RecordBox(const char *Text, const char *Caption, int Style) {
    Boxes.push_back(std::string(Caption != nullptr ? Caption : "") + ": " + (Text != nullptr ? Text : ""));
    return (Style & comms::cMessageBox_YesNo) != 0 ? comms::cMessageBox_YesNo : comms::cMessageBox_Ok;
}

// The refresh's sums of every dirty tile.
void Refresh(ModelPointsScope &s) {
    tbbmps::mps = &s;
    tbbmps::CreateDirtQuadsList();
    for (int i = 0; i < tbbmps::DirtQuads.Count(); i++) {
        tbbmps::UpdateLayersSumm(i);
    }
    for (int i = 0; i < tbbmps::DirtQuads.Count(); i++) {
        tbbmps::UpdateLayersNormals(i);
    }
}

// The saved picture's texel (x, y) as a colour word 0xAARRGGBB, y counted from v = 0.
uint32_t Texel(const std::string &Path, int x, int y) {
    comms::cImage Image;
    if (!LoadRgbaImage(Image, Path.c_str())) {
        ADD_FAILURE() << "cannot read " << Path;
        return 0;
    }
    uint32_t w;
    std::memcpy(&w, Image.GetPixels(0) + (size_t(y) * Image.Width + x) * 4, 4);
    return w;
}

// Sample (x, y, c) of a displacement file as stored (16-bit integer or float), y from v = 0.
double Sample(const std::string &Path, int x, int y, int c = 0) {
    tiff_io t;
    if (!t.read(Path.c_str())) {
        ADD_FAILURE() << "cannot read " << Path;
        return -1;
    }
    const unsigned char *p = t.Planes[0] + size_t(t.Height - 1 - y) * t.RowStride + size_t(x) * t.PixelStride +
                             size_t(c) * t.BytesPerChannel;
    if (t.BitsPerChannel == 16) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

class MapWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        comms::RegisterImageCodecs();
        ModelPointsScope::ReUVHash.reset();
        KeptBox = comms::cCoreHooks::ShowMessageBox;
        KeptMode = FillEdgesOptions::FillBordersMode;
        comms::cCoreHooks::ShowMessageBox = RecordBox;
        FillEdgesOptions::FillBordersMode = [] { return FillMode; };
        Boxes.clear();
        FillMode = 1;
        SkipHeightMBox = false;
        Pen_SaveSpecInNM = Pen_SaveDispInNM = Pen_DontUseAnphaInNM = Pen_DontUseAnphaAtAll = false;
        AppOptions::NormalmapExportType = 0;
        CPMS = &m;
        m.AddLayer(true, -1, 0);
        m.AddLayer(false, -1, 1);
    }
    void TearDown() override {
        comms::cCoreHooks::ShowMessageBox = KeptBox;
        FillEdgesOptions::FillBordersMode = KeptMode;
        SkipHeightMBox = false;
        Pen_SaveSpecInNM = Pen_SaveDispInNM = false;
        MapCommands_Services::ResetAll();
        MapRoutes_Services::ResetAll();
        CPMS = &PMS;
    }
    // One flat quad over the UV square [0.25, 0.75]^2 whose render target has a Size x Size
    // store; the export target is that one.
    ModelPointsScope &Store() {
        const float U[4] = {0.25f, 0.75f, 0.75f, 0.25f}, V[4] = {0.25f, 0.25f, 0.75f, 0.75f};
        unsigned int c[4];
        for (int k = 0; k < 4; k++) {
            const int p = m.AddVertexPos(comms::cVec3(10.0f * U[k], 10.0f * V[k], 0.0f));
            m.AddVertexN(comms::cVec3(0.0f, 0.0f, 1.0f));
            c[k] = meshbuild::Corner(m, unsigned(p), U[k], V[k]);
        }
        meshbuild::Face(m, {c[0], c[1], c[2], c[3]});
        MRenderTarget *rt = new MRenderTarget;
        rt->rtSizeX = rt->rtSizeY = Size;
        m.RenderTargets.Add(rt);
        m.Faces[0].RTIndex = 0;
        ModelPointsScope *s = new ModelPointsScope;
        rt->PaintStore = s;
        s->SizeX = s->SizeY = Size;
        EXPECT_TRUE(s->CreateFromMesh(&m, 0, false));
        m.ExportUVSet = 0;
        return *s;
    }
    // Depth d(x) on layer 1 of the store, texel rows top first as the imports take them.
    void Depth(ModelPointsScope &s, float (*d)(int x, int y)) {
        std::vector<float> D(size_t(Size) * Size);
        for (int y = 0; y < Size; y++) {
            for (int x = 0; x < Size; x++) {
                D[size_t(y) * Size + x] = d(x, y);
            }
        }
        ASSERT_TRUE(s.ImportLayerDisplacement(D.data(), Size, Size, 1, 1.0f, 0.0f));
    }
    // A per-point mesh: one unit quad over the whole UV square with a w x w point grid on the
    // flat base (layer 0), each point moved by Lift from it; texture Size x Size.
    void PointMesh(int w, comms::cVec3 Lift) {
        meshbuild::QuadGrid(m, 1, 1);
        meshbuild::GridNeighbours(m, 1, 1);
        while (m.Normals.Count() < m.Positions.Count()) {
            m.AddVertexN(comms::cVec3(0, 0, 1));
        }
        meshbuild::GiveGrid(m, 0, w, w);
        FaceInfo &F = m.Faces[0];
        LayerOnFace *Base = m.GetSomeLayer(0, 0, true);
        ASSERT_NE(Base, nullptr);
        for (int y = 0; y < w; y++) {
            for (int x = 0; x < w; x++) {
                SurfPoint3D &p = F.Points[y * w + x];
                const comms::cVec3 On((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(w), 0);
                p.Pos = On + Lift;
                p.Normal = p.N0 = comms::cVec3(0, 0, 1);
                p.Color = 0xFF336699u;
                p.Opacity = 1.0f;
                Base->Points[y * w + x] = OneLayerPoint{On, 0xFF808080u, 1.0f, 0.0f};
            }
        }
        for (int c = 0; c < m.Corners.Count(); c++) {
            m.Corners[c].TangentA = comms::cVec3(1, 0, 0);
            m.Corners[c].TangentB = comms::cVec3(0, 1, 0);
        }
        m.ExportSizeX = m.ExportSizeY = Size;
        m.ExportUVSet = -1;
    }
    std::string File(const char *Name) const { return Dir.File(Name); }
    void ExpectUndisplaced();

    PolyMesh m;
    pelmtest::TempDir Dir;
    int (*KeptBox)(const char *, const char *, int) = nullptr;
    int (*KeptMode)() = nullptr;
};

} // namespace

TEST(MapFileKinds, ByUpperCasedExtension) {
    const struct {
        const char *Path;
        bool TiffOrExr;
        int Bits;
    } Rows[] = {
        {"maps/disp.tif", true, 16},
        {"maps/disp.TIF", true, 16}, // letter case does not matter
        {"maps/disp.tiff", true, 32},
        {"maps/disp.TIFF", true, 32},
        {"maps/disp.exr", true, 32},
        {"maps/disp.png", false, 32},
        {"maps/disp", false, 32},
        {"maps.tif/disp.bmp", false, 32}, // only the file name's extension counts
        {nullptr, false, 32},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Path != nullptr ? r.Path : "null");
        EXPECT_EQ(CheckDispExt(r.Path), r.TiffOrExr);
        EXPECT_EQ(GetDispBits(r.Path), r.Bits);
    }
}

// The colour texture from the store: other programs read the TGA and PNG files, the picture's
// top row is v = 1, covered texels carry the paint, the rest stays grey without padding.
TEST_F(MapWriterTest, TexturesOfTheStoreAreReadableAndUpright) {
    ModelPointsScope &s = Store();
    std::vector<uint32_t> Paint(size_t(Size) * Size);
    for (int y = 0; y < Size; y++) {
        for (int x = 0; x < Size; x++) {
            // Import images run top row first: texel row y is image row Size - 1 - y.
            Paint[size_t(Size - 1 - y) * Size + x] = y < Size / 2 ? 0xFF336699u : 0xFFCC2211u;
        }
    }
    ASSERT_TRUE(s.ImportLayerColor(Paint.data(), 0, false));
    Refresh(s);
    FillMode = 2;
    for (const char *Name : {"tex.tga", "tex.png"}) {
        SCOPED_TRACE(Name);
        const std::string Path = File(Name);
        ASSERT_TRUE(m.SaveTexture(Path.c_str(), true));
        EXPECT_EQ(Texel(Path, 20, 20), 0xFF336699u);
        EXPECT_EQ(Texel(Path, 20, 44), 0xFFCC2211u);
        EXPECT_EQ(Texel(Path, 4, 4), 0x80808080u);
        if (!Have("oiiotool")) {
            GTEST_LOG_(INFO) << "oiiotool is not installed: the files are not read elsewhere";
            continue;
        }
        bool Ok = false;
        const std::string Info = pelmtest::CommandOutput("oiiotool --info \"" + Path + "\"", &Ok);
        EXPECT_TRUE(Ok) << Info;
        EXPECT_NE(Info.find("64 x   64, 4 channel"), std::string::npos) << Info;
    }
    EXPECT_TRUE(Boxes.empty());
}

// The sample kinds other programs see: ".tif" (any case) 16-bit unsigned, ".tiff" 32-bit
// float, ".exr" float channels; for the scalar and the vector writer alike.
TEST_F(MapWriterTest, DisplacementSampleKindsByExtension) {
    Store();
    SkipHeightMBox = true;
    const struct {
        const char *Name;
        const char *Expect;
    } Rows[] = {
        {"d.tif", "16-bit unsigned"},
        {"d.TIF", "16-bit unsigned"},
        {"d.tiff", "32-bit float"},
        {"d.TIFF", "32-bit float"},
        {"d.exr", "exr float"},
    };
    const bool Tools = Have("tiffinfo") && Have("exrheader");
    if (!Tools) {
        GTEST_LOG_(INFO) << "tiffinfo or exrheader is not installed: the files are only read back here";
    }
    for (const auto &r : Rows) {
        for (bool Vector : {false, true}) {
            SCOPED_TRACE(std::string(r.Name) + (Vector ? " vector" : " scalar"));
            const std::string Path = File((std::string(Vector ? "v" : "s") + r.Name).c_str());
            if (Vector) {
                m.SaveLayersVectorDisplacement(Path.c_str(), -1, 0, 0);
            } else {
                m.SaveLayerDisplacement(Path.c_str(), true, 0);
            }
            const std::string Kind = r.Expect;
            const bool Exr = Kind == "exr float";
            tiff_io t;
            ASSERT_TRUE(t.read(Path.c_str()));
            // The reader takes an EXR's colour channels, whatever the file holds.
            EXPECT_EQ(t.NumChannels, Vector || Exr ? 3 : 1);
            EXPECT_EQ(t.BitsPerChannel, Kind.rfind("16", 0) == 0 ? 16 : 32);
            if (!Tools) {
                continue;
            }
            if (Exr) {
                const std::string Header = pelmtest::CommandOutput("exrheader \"" + Path + "\"");
                EXPECT_NE(Header.find("32-bit floating-point"), std::string::npos) << Header;
                EXPECT_EQ(Header.find("16-bit"), std::string::npos) << Header;
                EXPECT_EQ(Header.find("unsigned"), std::string::npos) << Header;
                continue;
            }
            const std::string Info = pelmtest::CommandOutput("tiffinfo \"" + Path + "\" 2>/dev/null");
            const bool Float = Kind == "32-bit float";
            EXPECT_NE(Info.find(Float ? "Bits/Sample: 32" : "Bits/Sample: 16"), std::string::npos) << Info;
            EXPECT_EQ(Info.find("IEEE floating point") != std::string::npos, Float) << Info;
        }
    }
}

// An undisplaced mesh: every texel sits at the middle and the coefficient is 1 whatever the size
// factor, in every file kind.
void MapWriterTest::ExpectUndisplaced() {
    m.ModelScale = 4.0f;
    const struct {
        const char *Name;
        double Middle;
    } Rows[] = {{"u.tiff", 0.5}, {"u.exr", 0.5}, {"u.tif", 32768}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Name);
        Boxes.clear();
        const std::string Path = File(r.Name);
        EXPECT_FLOAT_EQ(m.SaveAllLayersDisplacement(Path.c_str(), false, 0), 1.0f);
        EXPECT_EQ(Sample(Path, 32, 32), r.Middle);
        EXPECT_EQ(Sample(Path, 1, 62), r.Middle);
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_NE(Boxes[0].find("1.000"), std::string::npos) << Boxes[0];
    }
}

TEST_F(MapWriterTest, UndisplacedStoreGivesTheMiddleAndCoefficientOne) {
    Store();
    ExpectUndisplaced();
}

TEST_F(MapWriterTest, UndisplacedFacesGiveTheMiddleAndCoefficientOne) {
    PointMesh(8, comms::cVec3(0, 0, 0));
    ExpectUndisplaced();
}

// Without the fill every empty texel keeps its kind's marker; with it the texels next to the
// island take covered values.
TEST_F(MapWriterTest, EmptyTexelsKeepTheirMarkersWithoutTheFill) {
    ModelPointsScope &s = Store();
    std::vector<uint32_t> Paint(size_t(Size) * Size, 0xFF336699u);
    ASSERT_TRUE(s.ImportLayerColor(Paint.data(), 0, false));
    Depth(s, [](int x, int) { return float(x) / 8.0f; });
    Refresh(s);
    SkipHeightMBox = true;
    enum Kind { Colour, Normal, Disp };
    const struct {
        const char *Name;
        Kind What;
        double Marker;
    } Rows[] = {
        {"m.tga", Colour, 0x80808080u},
        {"n.tga", Normal, 0x17171717u},
        {"g.png", Disp, 0xFF000080u}, // (128, 0, 0) before the swap: saved blue 128
        {"m.tif", Disp, 32768},
        {"m.tiff", Disp, 0.5},
        {"m.exr", Disp, 0.5},
    };
    for (int Mode : {2, 1}) {
        FillMode = Mode;
        for (const auto &r : Rows) {
            SCOPED_TRACE(std::string(r.Name) + (Mode == 2 ? " without fill" : " with fill"));
            const std::string Path = File(r.Name);
            if (r.What == Colour) {
                ASSERT_TRUE(m.SaveTexture(Path.c_str(), false));
            } else if (r.What == Normal) {
                ASSERT_TRUE(m.SaveNormalmap(Path.c_str(), true, false));
            } else {
                m.SaveAllLayersDisplacement(Path.c_str(), false, 0);
            }
            // Texel (6, 30) lies ten texels left of the quad, beyond the store's padding.
            const double Near = CheckDispExt(Path.c_str()) ? Sample(Path, 6, 30) : Texel(Path, 6, 30);
            EXPECT_EQ(Near == r.Marker, Mode == 2) << Near;
            const double Far = CheckDispExt(Path.c_str()) ? Sample(Path, 1, 1) : Texel(Path, 1, 1);
            if (Mode == 2) {
                EXPECT_EQ(Far, r.Marker);
            }
        }
    }
}

// The normal map's alpha: 255, the specular, or the displacement (which wins when both are
// asked for); the store's exporters give the normals.
TEST_F(MapWriterTest, NormalMapAlphaHoldsSpecularOrDisplacement) {
    ModelPointsScope &s = Store();
    std::vector<uint32_t> Spec(size_t(Size) * Size, 0xFF006600u);
    ASSERT_TRUE(s.ImportLayerSpecular(Spec.data(), 0)); // green 0x66 at full alpha
    Depth(s, [](int x, int) { return x < 32 ? 1.0f : 0.5f; });
    m.CreateTangentSpace(m.FaceCorners, false, true);
    Refresh(s);
    const struct {
        bool Spec, Disp;
        uint32_t Left, Right; // alpha at texels (20, 30) and (40, 30)
    } Rows[] = {
        {false, false, 255, 255},
        {true, false, 0x66, 0x66},
        {false, true, 255, 191}, // 128 + 127 / 2
        {true, true, 255, 191},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(std::to_string(r.Spec) + std::to_string(r.Disp));
        Pen_SaveSpecInNM = r.Spec;
        Pen_SaveDispInNM = r.Disp;
        const std::string Path = File("nm.tga");
        ASSERT_TRUE(m.SaveNormalmap(Path.c_str(), true, false));
        EXPECT_EQ(Texel(Path, 20, 30) >> 24, r.Left);
        EXPECT_EQ(Texel(Path, 40, 30) >> 24, r.Right);
    }
}

// A normal map of an empty path pads one pass and asks nothing; a file asks once.
TEST_F(MapWriterTest, OnlyASavedNormalMapAsksAboutTheFill) {
    Store();
    FillMode = 0;
    const struct {
        std::string Path;
        bool Saved;
        size_t Questions;
    } Rows[] = {{"", false, 0}, {File("q.tga"), true, 1}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Path);
        Boxes.clear();
        EXPECT_EQ(m.SaveNormalmap(r.Path.c_str(), true, false), r.Saved);
        EXPECT_EQ(Boxes.size(), r.Questions);
    }
}

// The coefficient box: TIFF and EXR maps keep quiet while the unified export asks so; the
// 8-bit map always tells, with its layer's weight.
TEST_F(MapWriterTest, CoefficientBoxes) {
    ModelPointsScope &s = Store();
    Depth(s, [](int, int) { return 2.0f; });
    Refresh(s);
    m.LayerList[1]->DepthTransparency = 0.5f;
    m.CurrLayer = 1;
    const struct {
        const char *Name;
        bool Skip;
        float Coef;
        const char *Shown; // null: no box
    } Rows[] = {
        {"c.tiff", true, 2.0f, nullptr},
        {"c.tiff", false, 2.0f, "2.000"},
        {"c.png", true, 1.0f, "1.000"},
        {"c.png", false, 1.0f, "1.000"},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(std::string(r.Name) + (r.Skip ? " skipped" : ""));
        Boxes.clear();
        SkipHeightMBox = r.Skip;
        EXPECT_FLOAT_EQ(m.SaveLayerDisplacement(File(r.Name).c_str(), true, 0), r.Coef);
        ASSERT_EQ(Boxes.size(), r.Shown != nullptr ? 1u : 0u);
        if (r.Shown != nullptr) {
            EXPECT_NE(Boxes[0].find(r.Shown), std::string::npos) << Boxes[0];
            EXPECT_EQ(Boxes[0].rfind("LAYERDISP_SAVING", 0), 0u) << Boxes[0];
        }
    }
}

// A covered texel whose 16-bit value would equal the empty marker 1872 stays covered: one step
// up, never padded over or reset to the middle.
TEST_F(MapWriterTest, ACoveredTexelNeverReadsAsEmpty) {
    ModelPointsScope &s = Store();
    Depth(s, [](int x, int) { return x < 32 ? 1.0f : -0.94288f; }); // 32767 d + 32768 = 1872.x
    Refresh(s);
    m.CurrLayer = 1;
    SkipHeightMBox = true;
    FillMode = 2;
    const std::string Path = File("e.tif");
    m.SaveLayerDisplacement(Path.c_str(), true, 0);
    EXPECT_EQ(Sample(Path, 20, 30), 65535);
    EXPECT_EQ(Sample(Path, 40, 30), 1873);
    EXPECT_EQ(Sample(Path, 4, 30), 32768);
}

// The walkers' path turns a current layer of -1 into 0; the all-layers writer puts back the
// layer it found.
TEST_F(MapWriterTest, AllLayersKeepsTheCurrentLayer) {
    PointMesh(4, comms::cVec3(0, 0, 0.25f));
    SkipHeightMBox = true;
    m.CurrLayer = 1;
    m.SaveAllLayersDisplacement(File("a.tiff").c_str(), false, 1);
    EXPECT_EQ(m.CurrLayer, 1);
    EXPECT_NEAR(Sample(File("a.tiff"), 32, 32), 0.25, 1e-6) << "ZEROBASED: the lift itself";
    m.CurrLayer = -1;
    m.SaveLayerDisplacement(File("b.tiff").c_str(), false, 1);
    EXPECT_EQ(m.CurrLayer, 0);
}

// World space stores (x, y, -z) of the displacement over the base; tangent space its frame
// components; absolute positions the surface itself.
TEST_F(MapWriterTest, VectorDisplacementSpaces) {
    const comms::cVec3 Lift(0.125f, -0.25f, 0.5f);
    PointMesh(8, Lift);
    m.Faces[0].UVSetIndex = -1;
    SkipHeightMBox = true;
    const struct {
        int Space;
        comms::cVec3 Want;
    } Rows[] = {
        {0, comms::cVec3(0.125f, -0.25f, -0.5f)},
        {1, comms::cVec3(0.125f, -0.25f, 0.5f)},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Space);
        const std::string Path = File("vd.exr");
        m.SaveLayersVectorDisplacement(Path.c_str(), -1, r.Space, 1);
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(Sample(Path, 32, 32, c), r.Want[c], 1e-4) << c;
        }
    }
    const std::string Path = File("pos.exr");
    m.SaveLayersVectorDisplacement(Path.c_str(), -1, 2, 1);
    EXPECT_NEAR(Sample(Path, 32, 32, 2), 0.5, 1e-4);
}

// Faces painted per point: the colour texture from the walkers, padded by the fill.
TEST_F(MapWriterTest, TextureFromTheFaces) {
    PointMesh(8, comms::cVec3(0, 0, 0));
    m.ExportUVSet = 0;
    const std::string Path = File("f.png");
    ASSERT_TRUE(m.SaveTexture(Path.c_str(), false));
    for (const int p : {0, 31, 63}) {
        EXPECT_EQ(Texel(Path, p, 63 - p), 0xFF336699u) << p;
    }
    // One layer's colour and opacity: the base layer's grey.
    const std::string Layer = File("l.png");
    EXPECT_EQ(m.SaveLayerColor(0, Layer.c_str(), false), -1);
    EXPECT_EQ(Texel(Layer, 31, 31), 0xFF808080u);
}

// The normal map from the faces: a flat area is (128, 128, 255) in tangent space; object space
// has z in red and x in blue; the lift over the base fills the alpha.
TEST_F(MapWriterTest, NormalMapFromTheFaces) {
    PointMesh(8, comms::cVec3(0, 0, 0.25f));
    Pen_SaveDispInNM = true;
    const struct {
        bool Tangent;
        comms::cVec3 n;
        uint32_t Want; // 0xAARRGGBB
    } Rows[] = {
        {true, {0, 0, 1}, 0xFF8080FFu},
        {false, {0, 0, 1}, 0xFFFF8080u},
        {false, {1, 0, 0}, 0xFF8080FFu}, // +X: blue 255, red 128
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Tangent);
        SCOPED_TRACE(r.n.x);
        for (int i = 0; i < m.Faces[0].GridW * m.Faces[0].GridH; i++) {
            m.Faces[0].Points[i].Normal = r.n;
        }
        const std::string Path = File("fn.tga");
        ASSERT_TRUE(m.SaveNormalmap(Path.c_str(), r.Tangent, false));
        EXPECT_EQ(Texel(Path, 32, 32), r.Want);
    }
}

// The mid-poly map carries the points' coverage floats, which are 1 again afterwards: TIFF and
// EXR files answer 1, 8-bit pictures the coefficient.
TEST_F(MapWriterTest, MidPolyMapTakesTheCoverageFloats) {
    PointMesh(4, comms::cVec3(0, 0, 0));
    SkipHeightMBox = true;
    const struct {
        const char *Name;
        float Coef;
    } Rows[] = {{"mid.tiff", 1.0f}, {"mid.png", 0.25f}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Name);
        FaceInfo &F = m.Faces[0];
        for (int i = 0; i < 16; i++) {
            F.Points[i].Opacity = i < 8 ? 0.25f : -0.25f; // rows 0, 1 up, rows 2, 3 down
        }
        const std::string Path = File(r.Name);
        EXPECT_FLOAT_EQ(m.SaveMidPolyDisplacement(Path.c_str(), false), r.Coef);
        for (int i = 0; i < 16; i++) {
            ASSERT_EQ(F.Points[i].Opacity, 1.0f) << i;
        }
        // Rows 12 and 52 lie between grid rows of one value each (the seam bands beyond the
        // square's edges wrap onto the opposite border).
        if (CheckDispExt(Path.c_str())) {
            EXPECT_FLOAT_EQ(float(Sample(Path, 32, 12)), 1.0f);
            EXPECT_FLOAT_EQ(float(Sample(Path, 32, 52)), 0.0f);
        } else {
            EXPECT_EQ(Texel(Path, 32, 12), 0xFFFFFFFFu);
            EXPECT_EQ(Texel(Path, 32, 52), 0xFF010101u);
        }
    }
    EXPECT_TRUE(Boxes.empty());
}

// The surface over its base along the base normals: raw or divided by the largest magnitude;
// a flat surface stays 0 rather than 0 / 0.
TEST_F(MapWriterTest, DisplacementOverTheBaseLevel) {
    const struct {
        float Lift;
        bool Normalise;
        float Want;
    } Rows[] = {{0.25f, false, 0.25f}, {0.25f, true, 1.0f}, {-0.5f, true, -1.0f}, {0.0f, true, 0.0f}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(std::to_string(r.Lift) + (r.Normalise ? " normalised" : ""));
        m.Clear(true);
        m.AddLayer(true, -1, 0);
        PointMesh(4, comms::cVec3(0, 0, r.Lift));
        float *D = nullptr;
        m.CreateDispMap(m.FaceCorners, D, r.Normalise, false);
        const std::unique_ptr<float[]> Owned(D);
        ASSERT_NE(D, nullptr);
        for (const int i : {0, 32 * Size + 32, Size * Size - 1}) {
            EXPECT_NEAR(D[i], r.Want, 1e-5f) << i;
        }
    }
}

// The writers reach the file commands through their hooks; names that are not theirs go on to
// the route installed before.
TEST_F(MapWriterTest, HooksAndRoutes) {
    Store();
    static int Others = 0;
    Others = 0;
    MapRoutes_Services::Route = [](const char *, PolyMesh &, const char *, int) { return ++Others > 0; };
    InstallMapWriters();
    InstallMapWriters(); // a second install keeps the chain
    SkipHeightMBox = true;
    EXPECT_TRUE(MapCommands_Services::SaveTexture(m, File("h.tga").c_str(), true));
    EXPECT_TRUE(MapRoutes_Services::Route("SaveNormalmap", m, File("h_nm.tga").c_str(), 0));
    EXPECT_TRUE(MapRoutes_Services::Route("CreateTangentSpaceNormalMap", m, File("h_tang.tga").c_str(), 1));
    EXPECT_TRUE(MapRoutes_Services::Route("SaveMidPolyDisp", m, File("h_mid.tga").c_str(), 1));
    EXPECT_TRUE(MapRoutes_Services::Route("StoreLayerToPSD", m, File("h.psd").c_str(), 0));
    EXPECT_EQ(Others, 1);
    MapCommands_Services::SaveLayerDisplacement(m, File("h.tif").c_str(), true, 0);
    for (const char *Name : {"h.tga", "h_nm.tga", "h_tang.tga", "h_mid.tga", "h.tif"}) {
        EXPECT_FALSE(pelmtest::ReadFile(File(Name)).empty()) << Name;
    }
}
