// Multi-channel pen patterns: the ".mclp" bytes and their checks, mips and level blending,
// conversions from images and TIFF files, and saves that fail without losing anything.
#include "app/tools/MultiChannelPattern.h"

#include "app/core/BinStream.h"
#include "app/psd/PSD.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/tiff_io.h"
#include "comms/platform/cLog.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks pen patterns by sending them through files and comparing bytes or texels with what went
// in. The fixture gives a test an empty directory of its own, and its Put and Bytes helpers bypass
// the pattern code, so damaged files can be planted and saved ones compared exactly. The tests
// begin with the pattern's own format in its full and simple forms, go on to mips and blended
// lookups, and then import and export TIFF, PNG and PSD images. The last one lets command line
// programs read the exported files and is skipped where they are not installed.
class PenPattern : public ::testing::Test {
protected:
    void SetUp() override {
        // The comma expression registers the codecs and yields true; as a function static it runs
        // once per process, however many tests call SetUp.
        static const bool Registered = (comms::RegisterImageCodecs(), true);
        (void)Registered;
        // The process id and the test name keep parallel runs and different tests out of each
        // other's files.
        Dir = fs::temp_directory_path() / ("pen_pattern_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left.
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    std::string Path(const char *Name) const { return (Dir / Name).string(); }
    // A file that cannot be opened gives an empty vector, not an error.
    static std::vector<unsigned char> Bytes(const std::string &p) {
        std::ifstream f(p, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
    }
    // Replaces the whole content if the file exists.
    static void Put(const std::string &p, const std::vector<unsigned char> &b) {
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    }
    fs::path Dir;
};

// Builds the 12-byte file header: the tag with its letters reversed, then width and height in the
// machine's byte order. "MCLP", 2, 1 gives 50 4C 43 4D, 02 00 00 00, 01 00 00 00 on a
// little-endian machine.
std::vector<unsigned char> Header(const char *Tag, int32_t w, int32_t h) {
    std::vector<unsigned char> b(12);
    for (int i = 0; i < 4; i++) {
        b[i] = uint8_t(Tag[3 - i]);
    }
    std::memcpy(&b[4], &w, 4);
    std::memcpy(&b[8], &h, 4);
    return b;
}

TEST_F(PenPattern, GoldenBytesRoundTrip) {
    MCLPattern Full;
    ASSERT_TRUE(Full.CreateEmpty(2, 1));
    // The depths -0.5 and 1.5 lie outside 0..1 and must survive unclamped. The colour is not
    // white, which keeps this file in the full form when it is read back.
    Full.Texels[0] = {0x80112233u, -0.5f, 0.25f, 1.0f};
    Full.Texels[1] = {0xFFFFFFFFu, 1.5f, 1.0f, 0.0f};
    ASSERT_TRUE(Full.SaveToFile(Path("full.mclp").c_str()));
    std::vector<unsigned char> Want = Header("MCLP", 2, 1);
    const unsigned char *Records = reinterpret_cast<const unsigned char *>(Full.Texels);
    // Two records of 16 bytes, a 32-bit colour and three floats, stored just as they lie in
    // memory.
    Want.insert(Want.end(), Records, Records + 32);
    const std::vector<unsigned char> Got = Bytes(Path("full.mclp"));
    ASSERT_EQ(Got, Want);
    // Spells the header out as literal bytes, so that an error shared by the Header helper and the
    // writer would still show.
    EXPECT_EQ(std::vector<unsigned char>(Got.begin(), Got.begin() + 12),
              (std::vector<unsigned char>{0x50, 0x4C, 0x43, 0x4D, 2, 0, 0, 0, 1, 0, 0, 0}));

    MCLPattern Simple;
    ASSERT_TRUE(Simple.CreateEmptySimp(2, 1));
    Simple.SimpleTexels[0] = {0.5f, -1.0f, 0.75f};
    Simple.SimpleTexels[1] = {1.0f, 2.0f, 1.0f};
    ASSERT_TRUE(Simple.SaveToFile(Path("simple.mclp").c_str()));
    const std::vector<unsigned char> SimpleBytes = Bytes(Path("simple.mclp"));
    // A simple record is three floats, 12 bytes, so two of them follow the 12-byte header.
    ASSERT_EQ(SimpleBytes.size(), 12u + 24u);
    EXPECT_EQ(std::vector<unsigned char>(SimpleBytes.begin(), SimpleBytes.begin() + 4),
              (std::vector<unsigned char>{0x53, 0x4C, 0x43, 0x4D}));

    for (const char *Name : {"full.mclp", "simple.mclp"}) {
        SCOPED_TRACE(Name);
        MCLPattern Back;
        ASSERT_TRUE(Back.ReadFromFile(Path(Name).c_str()));
        ASSERT_TRUE(Back.SaveToFile(Path("again.mclp").c_str()));
        EXPECT_EQ(Bytes(Path("again.mclp")), Bytes(Path(Name))) << "bit for bit";
    }
}

// A full file whose texels are all white with no erase comes back in the simple form, with the
// opacity turned from a byte into a float.
TEST_F(PenPattern, PlainFullFileReadsAsSimpleAndBothFormsSaveOnce) {
    MCLPattern Plain;
    ASSERT_TRUE(Plain.CreateEmpty(2, 2));
    for (int i = 0; i < 4; i++) {
        // The opacity bytes are 0, 60, 120 and 180; the second reads back as 60 / 255, about
        // 0.235.
        Plain.Texels[i] = {0x00FFFFFFu | (uint32_t(i * 60) << 24), float(i), 0.5f, 0.0f};
    }
    ASSERT_TRUE(Plain.SaveToFile(Path("plain.mclp").c_str()));
    MCLPattern Back;
    ASSERT_TRUE(Back.ReadFromFile(Path("plain.mclp").c_str()));
    ASSERT_EQ(Back.Texels, nullptr);
    ASSERT_NE(Back.SimpleTexels, nullptr);
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(Back.SimpleTexels[i].Opacity, float(i * 60) / 255.0f);
        EXPECT_EQ(Back.SimpleTexels[i].Depth, float(i));
    }
    // A pattern holding both forms stores the simple one.
    ASSERT_TRUE(Plain.CreateEmptySimp(2, 2));
    ASSERT_TRUE(Plain.SaveToFile(Path("both.mclp").c_str()));
    // 60 bytes in the simple form; four full records would have made it 76.
    EXPECT_EQ(Bytes(Path("both.mclp")).size(), 12u + 4 * 12u);
}

TEST_F(PenPattern, DamagedFilesLeaveAnEmptyPattern) {
    struct Row {
        std::vector<unsigned char> File;
        const char *Why;
    };
    // Claims 2 x 2, four records, but is cut after three.
    std::vector<unsigned char> Short = Header("MCLP", 2, 2);
    Short.resize(12 + 16 * 3);
    // 0x10000 times 0x10000 is 2 to the power of 32, which wraps to 0 in 32 bits; a size check
    // done in that width would accept this 36-byte file.
    std::vector<unsigned char> Huge = Header("MCLS", 0x10000, 0x10000);
    Huge.resize(12 + 24);
    const Row Rows[] = {
        {Header("XXXX", 1, 1), "an unknown tag"},
        {Header("MCLP", -1, 4), "a negative width"},
        {Header("MCLS", 3, 0), "a zero height"},
        {Short, "fewer records than the size claims"},
        {Huge, "a size whose records overflow 32 bits"},
        {std::vector<unsigned char>{0x50, 0x4C}, "a truncated tag"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Put(Path("bad.mclp"), r.File);
        MCLPattern p;
        EXPECT_FALSE(p.ReadFromFile(Path("bad.mclp").c_str()));
        EXPECT_EQ(p.Texels, nullptr);
        EXPECT_EQ(p.SimpleTexels, nullptr);
        // Filled with 9 beforehand, so the zero opacity checked below must have been written by
        // GetPoint.
        comms::cVec4 c(9, 9, 9, 9), h(9, 9, 9, 9);
        p.GetPoint(0.3f, 0.3f, c, h, 0.0f);
        EXPECT_EQ(c.w, 0.0f);
        EXPECT_EQ(p.GetDepth(0.3f, 0.3f, 1.0f), 0.0f);
    }
    MCLPattern Missing;
    EXPECT_FALSE(Missing.ReadFromFile(Path("none.mclp").c_str()));
    // A picture whose few bytes claim a canvas of thousands of pixels a side asks for no
    // pattern of gigabytes.
    MCLPattern Wide;
    // A side of 4096 is the largest accepted here; 4097 is refused as a width, and 4870 as a
    // height.
    EXPECT_TRUE(Wide.CreateEmpty(4096, 4));
    EXPECT_FALSE(Wide.CreateEmpty(4097, 4));
    EXPECT_FALSE(Wide.CreateEmpty(4, 4870));
}

TEST_F(PenPattern, SaveStoppedByAFileSizeLimitKeepsTheOldFileAndTheSource) {
    MCLPattern Old;
    ASSERT_TRUE(Old.CreateEmpty(2, 2));
    ASSERT_TRUE(Old.SaveToFile(Path("pen.mclp").c_str()));
    const std::vector<unsigned char> Before = Bytes(Path("pen.mclp"));
    // Three bytes that are no picture are enough, because the test looks only at whether the file
    // exists.
    Put(Path("pen.png"), {1, 2, 3});
    MCLPattern Big;
    ASSERT_TRUE(Big.CreateEmpty(64, 64));
    // Names the image that a successful save deletes.
    Big.SourceName.Assign(Path("pen.png").c_str());
    struct rlimit Kept;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Kept), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that SaveToFile can report.
    void (*OldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit Small = Kept;
    // Only the soft limit is lowered, so the process may raise it again. The 4096 texels need at
    // least 49152 bytes even at 12 bytes each, far above 1024.
    Small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
    // The result is kept and checked after the limit and the handler are restored, so a failing
    // check cannot leave the process restricted.
    const bool Saved = Big.SaveToFile(Path("pen.mclp").c_str());
    setrlimit(RLIMIT_FSIZE, &Kept);
    std::signal(SIGXFSZ, OldHandler);
    EXPECT_FALSE(Saved);
    EXPECT_EQ(Bytes(Path("pen.mclp")), Before);
    EXPECT_TRUE(fs::exists(Path("pen.png"))) << "the source stays until its pattern is stored";
    // The same pattern saves once the limit is lifted, which shows that the failed attempt did not
    // spoil it; this time the source goes.
    ASSERT_TRUE(Big.SaveToFile(Path("pen.mclp").c_str()));
    EXPECT_FALSE(fs::exists(Path("pen.png")));
}

TEST_F(PenPattern, MipsAndLevels) {
    struct Row {
        int Side;
        std::vector<int> Mips;
    };
    // Halving stops at a side of 8: 256 gives five levels and 16 gives one, while 15 would halve
    // to 7 and gives none.
    for (const Row &r : {Row{256, {128, 64, 32, 16, 8}}, Row{15, {}}, Row{16, {8}}}) {
        MCLPattern p;
        ASSERT_TRUE(p.CreateEmpty(r.Side, r.Side));
        p.GenerateMips();
        ASSERT_EQ(p.Mips.Count(), int(r.Mips.size())) << r.Side;
        for (int i = 0; i < p.Mips.Count(); i++) {
            EXPECT_EQ(p.Mips[i]->Width, r.Mips[i]);
        }
    }
    // Level 1.5 of a 256 pattern: half the 128 mip and half the 64 mip.
    MCLPattern p;
    ASSERT_TRUE(p.CreateEmpty(256, 256));
    p.GenerateMips();
    ASSERT_EQ(p.Mips.Count(), 5);
    // Each level is filled with one constant, so the result depends on the blend between levels
    // and not on the sampled position. Level 1 is Mips[0] and level 2 is Mips[1].
    for (int i = 0; i < 128 * 128; i++) {
        p.Mips[0]->Texels[i] = {0xFFFFFFFFu, 2.0f, 1.0f, 0.0f};
    }
    for (int i = 0; i < 64 * 64; i++) {
        p.Mips[1]->Texels[i] = {0x00FFFFFFu, 4.0f, 0.0f, 1.0f};
    }
    comms::cVec4 c, h;
    p.GetPoint(0.3f, 0.7f, c, h, 1.5f);
    // Halfway between the levels: opacity (1 + 0) / 2 = 0.5 and depth (2 + 4) / 2 = 3. In h, x is
    // depth, y is specular and z is erase.
    EXPECT_FLOAT_EQ(c.w, 0.5f);
    EXPECT_FLOAT_EQ(h.x, 3.0f);
    EXPECT_FLOAT_EQ(h.y, 0.5f);
    EXPECT_FLOAT_EQ(h.z, 0.5f);
    EXPECT_FLOAT_EQ(p.GetDepth(0.3f, 0.7f, 1.5f), 3.0f);
}

TEST_F(PenPattern, MipIsAnOpacityWeightedMean) {
    MCLPattern p;
    ASSERT_TRUE(p.CreateEmpty(16, 16));
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            // Opaque red beside transparent blue: the mip is red at half opacity.
            p.Texels[y * 16 + x] = x % 2 == 0 ? MCLTexel{0xFFFF0000u, 1.0f, 1.0f, 0.0f} : MCLTexel{0x000000FFu, 3.0f, 0.0f, 1.0f};
        }
    }
    // The caller owns the returned mip.
    std::unique_ptr<MCLPattern> m(p.GetMip());
    ASSERT_NE(m, nullptr);
    // Opacity averages to 127.5 and rounds up to 0x80. The colour is weighted by opacity, so the
    // transparent blue adds nothing and red stays at 0xFF.
    EXPECT_EQ(m->Texels[0].Color, 0x80FF0000u);
    // Depth is a plain mean, (1 + 3) / 2; weighting it by opacity would have given 1.
    EXPECT_FLOAT_EQ(m->Texels[0].Depth, 2.0f);
    EXPECT_FLOAT_EQ(m->Texels[0].Erase, 0.5f);
}

TEST_F(PenPattern, TiffChannelsMapToTexels) {
    // Channel values of the single pixel row: 0.2, 0.4, ... so each mapping is visible.
    struct Row {
        int n;
        uint32_t Opacity, Red, Green, Blue;
        float Depth, Specular, Erase;
    };
    const float v[7] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    // From four channels up, the first three are red, green and blue and the fourth is opacity:
    // 0.1, 0.2, 0.3 and 0.4 times 255 are about 25, 51, 76 and 102. The sixth is specular and the
    // seventh erase; where they are absent, the expected values are 1 and 0. With one or two
    // channels the colour is white.
    const Row Rows[] = {
        {1, 0, 255, 255, 255, 0.0f, 1.0f, 0.0f},
        {2, 25, 255, 255, 255, 0.0f, 1.0f, 0.0f},
        {3, 51, 25, 51, 76, 0.0f, 1.0f, 0.0f},
        {4, 102, 25, 51, 76, 0.0f, 1.0f, 0.0f},
        {5, 102, 25, 51, 76, 0.0f, 1.0f, 0.0f},
        {6, 102, 25, 51, 76, 0.0f, 0.6f, 0.0f},
        {7, 102, 25, 51, 76, 0.0f, 0.6f, 0.7f},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.n);
        tiff_io t;
        ASSERT_TRUE(t.Create(1, 2, r.n, 16));
        for (int c = 0; c < r.n; c++) {
            t.SetPixel(0, 0, v[c], c);
            // Raises the second row by 0.2 in each channel, so whichever channel supplies the
            // depth, the difference between the rows is the same.
            t.SetPixel(0, 1, v[c] + 0.2f, c);
        }
        ASSERT_TRUE(t.write(Path("pen.tif").c_str()));
        MCLPattern p;
        ASSERT_TRUE(p.CreateFromBitmap(Path("pen.tif").c_str(), true));
        ASSERT_EQ(p.Height, 2);
        // File row 0 (top) is pattern row 1.
        const MCLTexel &e = p.Texels[1];
        // A tolerance of one step, because 0.1 times 255 is 25.5 and may end as 25 or 26.
        EXPECT_NEAR(double(e.Color >> 24), r.Opacity, 1.0);
        EXPECT_NEAR(double((e.Color >> 16) & 255), r.Red, 1.0);
        EXPECT_NEAR(double((e.Color >> 8) & 255), r.Green, 1.0);
        EXPECT_NEAR(double(e.Color & 255), r.Blue, 1.0);
        EXPECT_EQ(e.Depth, 0.0f) << "depth is relative to the first pixel read";
        EXPECT_NEAR(e.Specular, r.Specular, 1e-4);
        EXPECT_NEAR(e.Erase, r.Erase, 1e-4);
        EXPECT_NEAR(p.Texels[0].Depth, 0.2f, 1e-4) << "the second file row lies 0.2 higher";
        EXPECT_FALSE(fs::exists(Path("pen.mclp"))) << "not saved";
    }
}

TEST_F(PenPattern, SingleLayerPsdBecomesACentredSquare) {
    psd_io d;
    d.Width = 100;
    d.Height = 50;
    d.Depth = 8;
    std::vector<unsigned char> Pixels(100 * 50 * 3, 0);
    // The one pixel that is not black, so its place in the square can be checked.
    Pixels[0] = Pixels[1] = Pixels[2] = 200; // the top left corner
    ASSERT_GE(d.AddMultichannel8bit(Pixels.data(), 3, "Stamp"), 0);
    ASSERT_TRUE(d.Write(Path("stamp.psd").c_str()));
    MCLPattern p;
    ASSERT_TRUE(p.ReadFromPSD(Path("stamp.psd").c_str()));
    EXPECT_EQ(p.Width, p.Height);
    // The diagonal of 100 x 50 is about 111.8, so a square of this side leaves room for the image
    // turned to any angle.
    EXPECT_GE(p.Width, 111);
    ASSERT_NE(p.Texels, nullptr);
    const int S = p.Width;
    // Pattern rows run from the bottom up, so the image's top row lies near the end of the array.
    // With a side of 112, for instance, the corner would be at row 112 - 31 - 1 = 80 and column 6.
    const MCLTexel &e = p.Texels[int64_t(S - (S - 50) / 2 - 1) * S + (S - 100) / 2];
    // The grey value 200, 0xC8, becomes the opacity over white and, divided by 255, the depth.
    EXPECT_EQ(e.Color, 0xC8FFFFFFu);
    EXPECT_FLOAT_EQ(e.Depth, 200.0f / 255.0f);
}

// A one-layer document of 2 x 2 pixels whose header then claims Width x Height, with its
// merged image marked as compressed so that the reader's size check of it cannot refuse it:
// a file of a few hundred bytes.
std::string ClaimingPsd(const std::string &File, uint32_t Width, uint32_t Height) {
    psd_io d;
    d.Width = d.Height = 2;
    d.Depth = 8;
    std::vector<unsigned char> Pixels(2 * 2 * 3, 200);
    if (d.AddMultichannel8bit(Pixels.data(), 3, "Stamp") < 0 || !d.Write(File.c_str())) {
        // An empty name tells the caller that the file could not be made.
        return "";
    }
    std::string Bytes = pelmtest::ReadFile(File);
    // PSD numbers are big-endian. The casts to uint8_t keep bytes above 127 from being
    // sign-extended.
    auto Be32 = [&](size_t At) {
        return uint32_t(uint8_t(Bytes[At])) << 24 | uint32_t(uint8_t(Bytes[At + 1])) << 16 |
               uint32_t(uint8_t(Bytes[At + 2])) << 8 | uint8_t(Bytes[At + 3]);
    };
    auto Put32 = [&](size_t At, uint32_t v) {
        for (int k = 0; k < 4; k++) {
            Bytes[At + size_t(k)] = char(v >> (24 - 8 * k));
        }
    };
    // The header holds the height before the width.
    Put32(14, Height);
    Put32(18, Width);
    // The header ends at byte 26. Three sections follow, each a 4-byte length and then that many
    // bytes; stepping over them leaves At on the two-byte compression field of the merged image.
    size_t At = 26;
    for (int Section = 0; Section < 3; Section++) { // colour mode data, resources, layers
        At += 4 + Be32(At);
    }
    Bytes[At] = 0;
    Bytes[At + 1] = 2; // zip
    return pelmtest::WriteFile(File, Bytes) ? File : "";
}

TEST_F(PenPattern, AnOversizedPsdIsRefusedBeforeItsPixelsAreRead) {
    const struct {
        uint32_t Width, Height;
    } Rows[] = {{30000, 30000}, {30000, 1}, {1, 4097}};
    // One side over the limit is enough for a refusal: 30000 x 1 and 1 x 4097 would need little
    // memory, yet both must fail.
    for (const auto &r : Rows) {
        SCOPED_TRACE(std::to_string(r.Width) + " x " + std::to_string(r.Height));
        const std::string File = ClaimingPsd(Path("claims.psd"), r.Width, r.Height);
        ASSERT_FALSE(File.empty());
        EXPECT_LT(fs::file_size(File), 1024u);
        // The log keeps growing, so its length is noted here and only the text added by this read
        // is searched.
        const size_t Had = comms::cLog::GetLog().size();
        MCLPattern p;
        EXPECT_FALSE(p.ReadFromPSD(File.c_str()));
        EXPECT_EQ(p.Texels, nullptr);
        const std::string Said = comms::cLog::GetLog().substr(Had);
        EXPECT_NE(Said.find("claims.psd\" is " + std::to_string(r.Width) + " x " + std::to_string(r.Height)),
                  std::string::npos)
            << Said;
    }
}

TEST_F(PenPattern, LayeredPsdRoundTripKeepsEveryDepth) {
    MCLPattern p;
    ASSERT_TRUE(p.CreateEmpty(9, 7));
    for (int i = 0; i < 63; i++) {
        // The largest product, 62 * 4001 = 248062, fits in the 24 colour bits, so the opacity byte
        // stays 0x80.
        p.Texels[i] = {0x80000000u | uint32_t(i * 4001), std::sin(float(i)) * 0.37f, float(i % 5) / 4.0f,
                       float(i % 3) / 2.0f};
    }
    // Copied because the pattern is read back into the same object it was saved from.
    std::vector<MCLTexel> Before(p.Texels, p.Texels + 63);
    ASSERT_TRUE(p.SaveToPSD(Path("pen.psd").c_str()));
    ASSERT_TRUE(p.ReadFromPSD(Path("pen.psd").c_str()));
    ASSERT_NE(p.Texels, nullptr);
    for (int i = 0; i < 63; i++) {
        // Compares the bits, so not even a rounding difference in the depth passes. Specular and
        // erase may be off by one step of 1 / 255.
        EXPECT_EQ(std::memcmp(&p.Texels[i].Depth, &Before[i].Depth, 4), 0) << i;
        EXPECT_EQ(p.Texels[i].Color, Before[i].Color) << i;
        EXPECT_NEAR(p.Texels[i].Erase, Before[i].Erase, 1.0 / 255) << i;
        EXPECT_NEAR(p.Texels[i].Specular, Before[i].Specular, 1.0 / 255) << i;
    }
}

TEST_F(PenPattern, WhiteImageWithABlackStampGivesOpacityAndNegativeDepth) {
    tiff_io t; // an 8-bit RGB image goes through the image path as PNG
    ASSERT_TRUE(t.Create(4, 4, 4, 8));
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            // One black pixel on white, fully opaque in the alpha channel.
            const float g = (x == 2 && y == 1) ? 0.0f : 1.0f;
            for (int c = 0; c < 3; c++) {
                t.SetPixel(x, y, g, c);
            }
            t.SetPixel(x, y, 1.0f, 3);
        }
    }
    ASSERT_TRUE(t.write(Path("stamp.png").c_str()));
    MCLPattern p;
    ASSERT_TRUE(p.CreateFromBitmap(Path("stamp.png").c_str(), true));
    ASSERT_EQ(p.Width, 4);
    int Stamped = 0;
    for (int i = 0; i < 16; i++) {
        const MCLTexel &e = p.Texels[i];
        if ((e.Color >> 24) != 0) {
            Stamped++;
            EXPECT_EQ(e.Color, 0xFFFFFFFFu) << "opacity 255 - 0 over white";
            // Depth is measured from the white background: 0 - 1 = -1.
            EXPECT_FLOAT_EQ(e.Depth, -1.0f);
        } else {
            EXPECT_EQ(e.Depth, 0.0f);
        }
    }
    EXPECT_EQ(Stamped, 1);
}

} // namespace

// What other programs read from our PSD and TIFF pen images.
TEST_F(PenPattern, OtherProgramsReadTheLayersAndTheSevenChannels) {
    // The command fails if one of the three programs is missing, and the test is then skipped
    // instead of failing.
    if (std::system("command -v identify >/dev/null && command -v tiffinfo >/dev/null && "
                    "command -v oiiotool >/dev/null") != 0) {
        GTEST_SKIP() << "identify, tiffinfo or oiiotool is not installed";
    }
    MCLPattern p;
    ASSERT_TRUE(p.CreateEmpty(13, 9));
    const int n = 13 * 9;
    for (int i = 0; i < n; i++) {
        // The largest sum added, 116 * 0x00020305, stays below 2 to the power of 24, so the
        // opacity byte is 0x40 throughout while the colours vary.
        p.Texels[i] = {0x40000000u + uint32_t(i) * 0x00020305u, std::sin(float(i)) * 0.4f, float(i % 7) / 6.0f,
                       float(i % 4) / 3.0f};
    }
    const std::vector<MCLTexel> Before(p.Texels, p.Texels + n);

    ASSERT_TRUE(p.SaveToPSD(Path("pen.psd").c_str()));
    std::istringstream Layers(pelmtest::CommandOutput("identify -format '%w %h %l\\n' '" + Path("pen.psd") + "'"));
    std::vector<std::string> Names;
    std::string Line;
    while (std::getline(Layers, Line)) {
        std::istringstream In(Line);
        int w = 0, h = 0;
        std::string Label;
        In >> w >> h;
        // For the merged image nothing follows the two numbers, so Label stays empty and matches
        // the first expected name.
        std::getline(In >> std::ws, Label);
        EXPECT_EQ(w, 13) << Line;
        EXPECT_EQ(h, 9) << Line;
        Names.push_back(Label);
    }
    // The merged image comes first, without a name.
    const std::vector<std::string> Want = {"", "EraseMask", "Specular", "HeightMap", "Color"};
    EXPECT_EQ(Names, Want);

    ASSERT_TRUE(p.SaveToTIFF(Path("pen.tif").c_str()));
    const std::string Info = pelmtest::CommandOutput("tiffinfo '" + Path("pen.tif") + "' 2>&1");
    EXPECT_NE(Info.find("Samples/Pixel: 7"), std::string::npos) << Info;
    EXPECT_NE(Info.find("Bits/Sample: 16"), std::string::npos) << Info;
    // The means as the file holds them: each channel in 0..1 quantised to 16 bits.
    double Sum[7] = {};
    // Repeats the file's rounding, so that the expected means carry the same quantisation error:
    // 0.5 becomes 32768 / 65535.
    auto Q = [](double v) { return std::round(std::clamp(v, 0.0, 1.0) * 65535.0) / 65535.0; };
    for (int i = 0; i < n; i++) {
        const MCLTexel &e = Before[i];
        Sum[0] += Q(((e.Color >> 16) & 0xFF) / 255.0);
        Sum[1] += Q(((e.Color >> 8) & 0xFF) / 255.0);
        Sum[2] += Q((e.Color & 0xFF) / 255.0);
        Sum[3] += Q((e.Color >> 24) / 255.0);
        // Depth is stored centred: 0 lands at 0.5, and DepthScale is the span of depths that fills
        // 0..1. Values beyond it are clamped by Q.
        Sum[4] += Q(e.Depth / p.DepthScale + 0.5);
        Sum[5] += Q(e.Specular);
        Sum[6] += Q(e.Erase);
    }
    const std::string Stats = pelmtest::CommandOutput("oiiotool --stats '" + Path("pen.tif") + "'");
    const size_t At = Stats.find("Stats Avg:");
    ASSERT_NE(At, std::string::npos) << Stats;
    // Skips the 10 characters of "Stats Avg:", leaving one mean per channel to read.
    std::istringstream Avg(Stats.substr(At + 10));
    for (int c = 0; c < 7; c++) {
        double v = -1;
        Avg >> v;
        // The printed means are on the 16-bit scale, hence the division by 65535.
        EXPECT_NEAR(v / 65535.0, Sum[c] / n, 1e-4) << "channel " << c << "\n" << Stats;
    }
}
