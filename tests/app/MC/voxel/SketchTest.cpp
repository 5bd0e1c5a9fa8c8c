// Sketch volumes: the silhouette distance field, the extrusion of reference images into the
// volume, the coarse-sample shortcut, and the iso-line step.
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "app/MC/voxel/Sketch.h"
#include "app/MC/voxel/VolumeCell.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/pens/TexturePattern.h"
#include "app/render/RgbaImage.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using comms::cVec3;

namespace {

using Silhouette = std::function<bool(int x, int y)>;

// A W x H pattern, bright (green 255) where In holds, dark elsewhere.
void FillPattern(TexturePattern &t, int W, int H, const Silhouette &In) {
    t.clear();
    t.Width = W;
    t.Height = H;
    t.Texels = new uint32_t[size_t(W) * H];
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            t.Texels[size_t(y) * W + x] = In(x, y) ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
}

// The same picture as a PNG file that TexturePattern::LoadTexture reads back texel for texel.
std::string WritePng(const pelmtest::TempDir &Dir, const char *Name, int W, int H, const Silhouette &In) {
    static const bool Registered = (comms::RegisterImageCodecs(), true);
    (void)Registered;
    comms::cImage Image;
    EXPECT_TRUE(CreateRgbaImage(Image, W, H));
    uint32_t *p = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            p[y * W + x] = In(x, y) ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
    ARGB2RGBA(Image);
    const std::string Path = Dir.File(Name);
    EXPECT_TRUE(SaveRgbaImage(Image, Path.c_str()));
    return Path;
}

// The reference images the sketch sees, and their texture paths by id.
struct SketchImages {
    std::vector<VoxStillImage> Images;
    std::vector<std::string> Paths;
    static SketchImages *Current;
    SketchImages() {
        Current = this;
        cVoxelSketch_Services::StillImage = [](int i, VoxStillImage &Out) {
            if (i >= int(Current->Images.size())) {
                return false;
            }
            Out = Current->Images[size_t(i)];
            return true;
        };
        cVoxelSketch_Services::TextureName = [](int Id) {
            return Id >= 0 && Id < int(Current->Paths.size()) ? Current->Paths[size_t(Id)].c_str() : "";
        };
    }
    ~SketchImages() {
        cVoxelSketch_Services::ResetAll();
        Current = nullptr;
    }
    // An image of W x W texels laid in the plane z = 0, one texel per voxel, centred at
    // (W / 2, W / 2, 0), so texel column c covers voxel x = c and texel row r voxel y = W - r.
    void Add(const std::string &Path, int W, bool Enabled = true) {
        VoxStillImage Img;
        Img.TextureID = int(Paths.size());
        Img.Enabled = Enabled;
        Img.WidthScale = Img.HeightScale = float(W);
        Img.Pos = cVec3(float(W) / 2, float(W) / 2, 0);
        Images.push_back(Img);
        Paths.push_back(Path);
    }
};
SketchImages *SketchImages::Current = nullptr;

int Sample(VolumeObject &o, int x, int y, int z) {
    VOCellCash c;
    return o.GetPreciseValue(x, y, z, c, false);
}

int CellCount(VolumeObject &o) {
    int n = 0;
    hash_context c;
    while (o.Cells.next(c) != nullptr) {
        n++;
    }
    return n;
}

} // namespace

// ---- the distance field

TEST(SketchDistanceField, RowsColumnsAndNoOutline) {
    struct Case {
        const char *Name;
        Silhouette In;
        int x, y;       // texel checked
        float Expected; // in texels (sx = sy = 1)
    };
    const Case Cases[] = {
        // Left half bright: the rows cross at 7 | 8, the columns never.
        {"row crossing, bright side", [](int x, int) { return x < 8; }, 7, 3, 0.5f},
        {"row crossing, dark side", [](int x, int) { return x < 8; }, 8, 3, -0.5f},
        {"row spread", [](int x, int) { return x < 8; }, 2, 3, 5.5f},
        {"row spread, dark", [](int x, int) { return x < 8; }, 13, 3, -5.5f},
        // Top half bright: no row crosses, the column distance alone holds.
        {"column only", [](int, int y) { return y < 8; }, 3, 5, 2.5f},
        {"column only, dark", [](int, int y) { return y < 8; }, 3, 10, -2.5f},
        {"no outline", [](int, int) { return true; }, 4, 4, SketchNoField},
        {"no outline, dark", [](int, int) { return false; }, 4, 4, SketchNoField},
    };
    for (const Case &c : Cases) {
        TexturePattern t;
        FillPattern(t, 16, 16, c.In);
        std::vector<float> Out(256, 0.0f);
        CreateDistanceField(&t, Out.data(), 1.0f, 1.0f);
        EXPECT_FLOAT_EQ(Out[size_t(c.y) * 16 + c.x], c.Expected) << c.Name;
    }
}

TEST(SketchDistanceField, BothCrossingsGiveTheDistanceToTheOutlineThroughThem) {
    // A bright quarter: at (5, 5) the row crosses 2.5 away, the column 2.5 away too.
    TexturePattern t;
    FillPattern(t, 16, 16, [](int x, int y) { return x < 8 && y < 8; });
    std::vector<float> Out(256);
    CreateDistanceField(&t, Out.data(), 0.5f, 2.0f);
    const float a = 2.5f * 0.5f, b = 2.5f * 2.0f;
    EXPECT_NEAR(Out[5 * 16 + 5], b * a / std::sqrt(a * a + b * b), 1e-6f);
    // Null and empty inputs are left alone.
    CreateDistanceField(nullptr, Out.data(), 1, 1);
    CreateDistanceField(&t, nullptr, 1, 1);
    TexturePattern Empty;
    Out[0] = 7.0f;
    CreateDistanceField(&Empty, Out.data(), 1, 1);
    EXPECT_EQ(Out[0], 7.0f);
}

TEST(SketchDistanceField, NearTheOutlineOfACircleItFollowsTheEuclideanDistance) {
    // Within 3 texels of the outline the field has the sign of, and is within 1.5 texels of,
    // the exact distance to the circle through the texel centres' crossing.
    constexpr int W = 128;
    const float cx = 63.5f, cy = 63.5f, R = 40.0f;
    TexturePattern t;
    FillPattern(t, W, W, [&](int x, int y) { return std::hypot(x - cx, y - cy) < R; });
    std::vector<float> Out(size_t(W) * W);
    CreateDistanceField(&t, Out.data(), 1.0f, 1.0f);
    int Checked = 0;
    for (int y = 0; y < W; y++) {
        for (int x = 0; x < W; x++) {
            const float Exact = R - std::hypot(x - cx, y - cy);
            if (std::fabs(Exact) > 3.0f || std::fabs(Exact) < 0.5f) {
                continue;
            }
            const float v = Out[size_t(y) * W + x];
            ASSERT_NE(v, SketchNoField) << x << "," << y;
            EXPECT_EQ(v > 0, Exact > 0) << x << "," << y;
            EXPECT_NEAR(v, Exact, 1.5f) << x << "," << y;
            Checked++;
        }
    }
    EXPECT_GT(Checked, 1000);
}

// ---- the sketch

TEST(Sketch, NoEnabledImageOrNoTextureChangesNothing) {
    pelmtest::TempDir Dir;
    const std::string Disc = WritePng(Dir, "d.png", 32, 32, [](int x, int y) { return std::hypot(x - 16, y - 16) < 8; });
    struct Case {
        const char *Name;
        std::function<void(SketchImages &)> Setup;
    };
    const Case Cases[] = {
        {"no image", [](SketchImages &) {}},
        {"disabled", [&](SketchImages &s) { s.Add(Disc, 32, false); }},
        {"no texture",
         [&](SketchImages &s) {
             s.Add(Disc, 32);
             s.Images[0].TextureID = -1;
         }},
        {"texture without a file name",
         [&](SketchImages &s) {
             s.Add(Disc, 32);
             s.Paths[0].clear();
         }},
        {"file that does not load", [&](SketchImages &s) { s.Add(Dir.File("missing.png"), 32); }},
    };
    for (const Case &c : Cases) {
        SketchImages s;
        c.Setup(s);
        VolumeObject o;
        o.CreateSketch(0, 0.0f);
        EXPECT_EQ(CellCount(o), 0) << c.Name;
    }
}

TEST(Sketch, OneImageFillsItsSilhouetteThroughTheWholeBox) {
    pelmtest::TempDir Dir;
    constexpr int W = 64;
    const float R = 20.0f;
    // Texel (c, r) is voxel (c, W - r): the disc is centred at voxel (32, 32).
    SketchImages s;
    s.Add(WritePng(Dir, "c.png", W, W, [&](int x, int y) { return std::hypot(x - 32.0f, y - 32.0f) < R; }), W);
    VolumeObject o;
    o.CreateSketch(0, 0.0f);
    DropBackups(o);
    // The box: the disc's 40 voxels plus 8 on every side, the plane z = 0 widened to -8 .. 8;
    // the cells from floor(-8 / 8) to floor(8 / 8) own samples -8 .. 15.
    for (int z : {-8, -3, 0, 5, 15}) {
        int Inside = 0;
        for (int y = 0; y <= W; y++) {
            for (int x = 0; x <= W; x++) {
                Inside += Sample(o, x, y, z) >= 0x8000 ? 1 : 0;
            }
        }
        const double Area = 3.14159265358979 * R * R;
        EXPECT_NEAR(Inside, Area, 0.02 * Area) << "z " << z;
        EXPECT_EQ(Sample(o, 32, 32, z), 65535) << z;
        EXPECT_EQ(Sample(o, 4, 4, z), 0) << z;
    }
    // Beyond the box nothing was made.
    EXPECT_EQ(Sample(o, 32, 32, 17), 0);
    EXPECT_EQ(Sample(o, 32, 32, -9), 0);
}

TEST(Sketch, MaterialIsOnlyAddedAndNothingOutsideTheFrame) {
    pelmtest::TempDir Dir;
    constexpr int W = 32;
    // Bright but for a one-texel dark frame: the box reaches 8 voxels past the picture.
    SketchImages s;
    s.Add(WritePng(Dir, "f.png", W, W, [](int x, int y) { return x > 0 && y > 0 && x < W - 1 && y < W - 1; }), W);
    VolumeObject o;
    VOCellCash c;
    o.SetPreciseValue(-4, 16, 0, 40000, c); // outside the frame, kept
    o.CreateSketch(0, 0.0f);
    EXPECT_EQ(Sample(o, 16, 16, 0), 65535);
    EXPECT_EQ(Sample(o, -4, 16, 0), 40000);
    for (int x : {-6, -2, W + 2, W + 6}) {
        EXPECT_EQ(Sample(o, x, 16, 0), 0) << x;
        EXPECT_EQ(Sample(o, 16, x, 0), 0) << x;
    }
}

TEST(Sketch, ACellWhoseCoarseSamplesAgreeIsFilledUniformly) {
    pelmtest::TempDir Dir;
    constexpr int W = 64;
    // Dark stripes one texel wide at every column 2 mod 4: every sample 0, 4, 8 of a cell along
    // x reads the same field, the samples between them do not.
    SketchImages s;
    s.Add(WritePng(Dir, "s.png", W, W, [](int x, int) { return x % 4 != 2; }), W);
    VolumeObject o;
    o.CreateSketch(0, 0.0f);
    VolumeCell *Cell = o.GetCell(3, 3, 0, false, false, false);
    ASSERT_NE(Cell, nullptr);
    EXPECT_EQ(Cell->Vox, nullptr);
    EXPECT_GT(Cell->Uniform, 0x8000);
    // The same stripes offset by one texel put a dark stripe on the coarse samples' columns:
    // the coarse samples differ (the cell's edge columns 0 and 8 fall on bright), so every
    // sample is evaluated and the stripe shows.
    SketchImages s2;
    s2.Add(WritePng(Dir, "s2.png", W, W, [](int x, int) { return x % 8 != 4; }), W);
    VolumeObject o2;
    o2.CreateSketch(0, 0.0f);
    VolumeCell *Cell2 = o2.GetCell(3, 3, 0, false, false, false);
    ASSERT_NE(Cell2, nullptr);
    ASSERT_NE(Cell2->Vox, nullptr);
    EXPECT_LT(Sample(o2, 28, 28, 0), 0x8000);
    EXPECT_GT(Sample(o2, 26, 28, 0), 0x8000);
}

TEST(Sketch, SoftnessGivesAGraduatedRim) {
    pelmtest::TempDir Dir;
    constexpr int W = 64;
    SketchImages s;
    s.Add(WritePng(Dir, "h.png", W, W, [](int x, int) { return x >= 8 && x < 56; }), W);
    VolumeObject o;
    o.CreateSketch(2, 1.5f);
    // Deep inside and far outside the rim the values saturate; across the rim they rise.
    EXPECT_EQ(Sample(o, 32, 32, 0), 65535);
    EXPECT_EQ(Sample(o, 0, 32, 0), 0);
    int Prev = -1;
    for (int x = 2; x <= 20; x++) {
        const int v = Sample(o, x, 32, 0);
        EXPECT_GE(v, Prev) << x;
        Prev = v;
    }
}

// ---- the iso-line step

TEST(SketchGradientDir, FlatDensityOrNoObjectGivesZero) {
    VolumeObject *Saved = CurVObj;
    CurVObj = nullptr;
    cVec3 d = GetGradientDir(cVec3(1, 2, 3), cVec3(1, 0, 0));
    EXPECT_EQ(d.LengthSq(), 0.0f);
    VolumeObject o;
    CurVObj = &o;
    d = GetGradientDir(cVec3(1, 2, 3), cVec3(1, 0, 0));
    EXPECT_EQ(d.LengthSq(), 0.0f);
    CurVObj = Saved;
}

// On a ball's surface (with its undo copies, as inside an operation) the step runs along the
// iso-line: about 3 voxels long, ending on the surface, into dir's half.
TEST(SketchGradientDir, OnABallTheStepStaysOnTheSurface) {
    VolumeObject *Saved = CurVObj;
    VolumeObject o;
    o.CreateSphere(cVec3(0, 0, 0), 20, false, false);
    // The copies of the ball itself, as an operation on it takes them.
    DropBackups(o);
    hash_context h;
    while (auto *r = o.Cells.next_key(h)) {
        o.CreateBackup(int(r->key.V1), int(r->key.V2), int(r->key.V3));
    }
    CurVObj = &o;
    const struct {
        cVec3 p, dir;
    } Rows[] = {{cVec3(0, 20, 0), cVec3(0, 0, 1)}, {cVec3(0, 0, -20), cVec3(0, 1, 0)}, {cVec3(0, 14.1421f, 14.1421f), cVec3(0, 1, -1)}};
    for (const auto &Row : Rows) {
        SCOPED_TRACE(testing::Message() << Row.p.x << "," << Row.p.y << "," << Row.p.z);
        const cVec3 d = GetGradientDir(Row.p, Row.dir);
        const cVec3 q = Row.p + d;
        EXPECT_NEAR(d.Length(), 3.0f, 0.1f);
        EXPECT_NEAR(q.Length(), 20.0f, 0.05f) << "on the surface";
        EXPECT_GE(cVec3::Dot(d, Row.dir), 0.0f);
    }
    CurVObj = Saved;
}
