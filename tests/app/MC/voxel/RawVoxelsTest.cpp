// Raw voxel files: the export against OpenVDB's dense copy, the import's union and finishing,
// the layout guesses, the slice position and the layouts the import refuses.
#include "app/MC/voxel/RawVoxels.h"
#include "app/core/BinStream.h"
#include "app/render/PlatformShims.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "tests/app/MC/VoxelSceneUtil.h"
#include "tests/support/TestUtil.h"
#include "tests/support/vdb/VdbGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A file that cannot be opened yields an empty vector, not an error, because the iterator over a
// failed stream equals the end iterator at once. The size assertions in the tests are what catch a
// missing file.
std::vector<uint8_t> ReadAll(const std::string &Path) {
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Opening for output cuts an existing file to nothing first, so rows of a table can reuse one path
// without old bytes showing behind a shorter content. An empty vector leaves a file of 0 bytes.
void WriteAll(const std::string &Path, const std::vector<uint8_t> &Bytes) {
    std::ofstream f(Path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(Bytes.data()), std::streamsize(Bytes.size()));
}

// Stores each sample low byte first whatever the host's byte order: 50000 is 0xC350 and becomes
// 0x50, 0xC3.
std::vector<uint8_t> Words(const std::vector<uint16_t> &w) {
    std::vector<uint8_t> b;
    for (uint16_t v : w) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    return b;
}

// Builds the 20 header bytes: four of signature, then the three sides and the bits per sample,
// each as four bytes, low byte first. Samples in a file with this header therefore start at offset
// 20.
std::vector<uint8_t> RvoxHeader(uint32_t x, uint32_t y, uint32_t z, uint32_t Bits) {
    std::vector<uint8_t> b = {'X', 'O', 'V', 'R'};
    for (uint32_t v : {x, y, z, Bits}) {
        for (int i = 0; i < 4; i++) {
            b.push_back(uint8_t(v >> (8 * i)));
        }
    }
    return b;
}

// A ball of radius r voxels around the origin with a ramp of two voxels across its surface.
void Ball(VolumeObject &o, float r) {
    // The cells must reach past the end of the ramp. For r = 20 this gives ceil(22 / 8) = 3, so
    // cells -3 to 2 on each axis, a cube of 48 voxels from -24 to 23.
    const int n = int(std::ceil((r + 2) / 8.0f));
    for (int cz = -n; cz < n; cz++) {
        for (int cy = -n; cy < n; cy++) {
            for (int cx = -n; cx < n; cx++) {
                FillCell(o, cx, cy, cz, [&](int i) {
                    // A cell holds 9 samples a side with x running fastest. The ninth, at local
                    // coordinate 8, lies at the same place as the first of the next cell, so
                    // computing it from the global position gives both cells the same value there.
                    const int x = 8 * cx + i % 9, y = 8 * cy + (i / 9) % 9, z = 8 * cz + i / 81;
                    const float d = std::sqrt(float(x * x + y * y + z * z)) - r;
                    // d is the distance outside the surface: d = -1 gives 65535, d = 0 gives 32767
                    // and d = 1 gives 0. Clamping before the cast keeps the value within 16 bits.
                    return uint16_t(65535.0f * std::fmin(std::fmax(0.5f - d / 2.0f, 0.0f), 1.0f));
                });
            }
        }
    }
    o.DelUnused();
}

// Fixture for tests that share process-wide state: the service hooks, the import parameters and
// the list of questions asked. That state outlives a test object, so it is reset before each test,
// and the hooks again afterwards.
class RawVoxels : public VoxelScene {
protected:
    void SetUp() override {
        VoxelScene::SetUp();
        // The file hub names its folder in the log on first use; the tests count only the
        // lines of the reader and the writer.
        comms::cIO::Init();
        cRawVoxels_Services::ResetAll();
        RawImportParams() = ImportVoxParams();
        Asked.clear();
    }
    void TearDown() override {
        cRawVoxels_Services::ResetAll();
        VoxelScene::TearDown();
    }
    // Runs the import command on Path; Edit changes the parameters where the box shows them.
    void ImportWithDialog(const std::string &Path, void (*Edit)(ImportVoxParams &)) {
        // The hooks and Edit are written as lambdas without captures, so the chosen path and the
        // edit function reach them through statics. Each call assigns both anew; initialising them
        // in the declaration would keep the values of the first call.
        static std::string Chosen;
        static void (*Editor)(ImportVoxParams &);
        Chosen = Path;
        Editor = Edit;
        cRawVoxels_Services::ChooseFile = [](BasicFileDialog &d, bool) {
            d.FilePath = Chosen.c_str();
            return true;
        };
        // Records each key, questions and error messages alike, in the order they come. The edit
        // runs only when a parameter object is passed along. Answering 1 lets the import go on.
        cRawVoxels_Services::AskParams = [](const char *Key, BaseClass *p, bool) {
            Asked.push_back(Key);
            if (p != nullptr && Editor != nullptr) {
                Editor(*static_cast<ImportVoxParams *>(p));
            }
            return 1;
        };
        VolumeObject::ImportRawVoxelsWithDialog();
    }
    // ImportWithDialog appends here and does not clear, so a test that imports in a loop must
    // empty the list after each row before comparing it again.
    static std::vector<std::string> Asked;
    pelmtest::TempDir Dir;
};
std::vector<std::string> RawVoxels::Asked;

} // namespace

// The block is the single cell (2, -1, 0), voxels 16 to 23, -8 to -1 and 0 to 7. The fill wraps
// modulo 65,536 on purpose of the cast, for instance i = 726 gives 64614 + 40000 - 65536 = 39078,
// so neighbouring samples differ in both bytes.
TEST_F(RawVoxels, OneCellExportMatchesTheDenseCopy) {
    VolumeObject o;
    FillCell(o, 2, -1, 0, [](int i) { return uint16_t(i * 89 + (i % 3 == 0 ? 40000 : 0)); });
    FillCell(o, 9, 9, 9, [](int) { return uint16_t(1000); });  // nothing inside: outside the block
    VdbGrid g;
    g.FromVolume(o);
    // Both corners are inclusive, which gives 8 x 8 x 8 = 512 samples. The ninth border samples of
    // the cell are not part of the dense copy, nor of the file.
    const std::vector<uint16_t> Dense = g.CopyToDense({16, -8, 0}, {23, -1, 7});
    ASSERT_EQ(Dense.size(), 512u);
    const std::string Path = Dir.File("one.rawvox");
    for (int Bits : {8, 16}) {
        ASSERT_TRUE(o.ExportRawVoxels(Path.c_str(), Bits, true));
        const std::vector<uint8_t> f = ReadAll(Path);
        ASSERT_EQ(f.size(), 20u + 512u * unsigned(Bits / 8)) << Bits;
        EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 20), RvoxHeader(8, 8, 8, unsigned(Bits)));
        for (size_t i = 0; i < 512; i++) {
            // The 8-bit file holds the high byte of each sample, so 40000 (0x9C40) is expected as
            // 156, without rounding. The 16-bit file is put together from two bytes, low byte
            // first.
            const unsigned v = Bits == 8 ? f[20 + i] : unsigned(f[20 + 2 * i] | (f[21 + 2 * i] << 8));
            ASSERT_EQ(v, Bits == 8 ? unsigned(Dense[i] >> 8) : unsigned(Dense[i])) << Bits << " bits, sample " << i;
        }
    }
    const std::string Odd = Dir.File("odd.rawvox");
    EXPECT_FALSE(o.ExportRawVoxels(Odd.c_str(), 12, true));
    EXPECT_NE(access(Odd.c_str(), F_OK), 0) << "no header-only file for a sample size that cannot be written";
    VolumeObject Empty;
    FillCell(Empty, 0, 0, 0, [](int) { return uint16_t(100); });
    const std::string None = Dir.File("none.rawvox");
    EXPECT_FALSE(Empty.ExportRawVoxels(None.c_str(), 16, true));
    EXPECT_NE(access(None.c_str(), F_OK), 0) << "no file without an inside cell";
}

// Each row exports cell 0 and perhaps one far cell. The block spans both, so its x side is 8 *
// FarCell + 8: 8191 gives 65,536 and 8192 gives 65,544. The space check counts the header too, 20
// + 1024 = 1044 bytes for one cell at 16 bits.
TEST_F(RawVoxels, ExportRefusesBlocksTheImportRefusesOrTheDiskCannotHold) {
    struct Row {
        const char *Why;
        int FarCell;    // x of a second inside cell beside cell 0 (0: none)
        int Bits;
        uint64_t Free;  // what the folder has free
        uint64_t Bytes; // the file written, 0 when refused
    };
    constexpr uint64_t Plenty = UINT64_MAX;
    const Row Rows[] = {
        {"one cell fits", 0, 16, Plenty, 20 + 1024},
        {"cells 8,191 apart: a side of 65,536, the most the import takes", 8191, 8, Plenty, 20 + 65536ull * 64},
        {"cells 8,192 apart: a side of 65,544", 8192, 8, Plenty, 0},
        {"a stray cell far away", 1 << 27, 8, Plenty, 0},
        {"cells at both ends of the key range: the span overflows 32 bits", INT32_MIN, 8, Plenty, 0},
        {"the file would not fit the free space", 0, 16, 1043, 0},
        {"exactly the free space", 0, 16, 1044, 20 + 1024},
        {"a narrower width fits where a wider one did not", 0, 8, 1043, 20 + 512},
    };
    // Static because the hook below captures nothing; each row sets it before the export reads it.
    static uint64_t Free;
    static std::string AskedFolder;
    cRawVoxels_Services::FreeBytes = [](const char *Folder) {
        AskedFolder = Folder;
        return Free;
    };
    static std::vector<std::string> Lines;
    // The log hook is global. It is kept here and put back after the last row, so that later tests
    // do not write into this list.
    auto *const WasLog = comms::cCoreHooks::LogLine;
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *t) { Lines.push_back(t); };
    for (const Row &r : Rows) {
        VolumeObject o;
        FillCell(o, 0, 0, 0, [](int) { return uint16_t(50000); });
        if (r.FarCell != 0) {
            FillCell(o, r.FarCell, 0, 0, [](int) { return uint16_t(50000); });
        }
        Free = r.Free;
        Lines.clear();
        const std::string Path = Dir.File("far.rawvox");
        // The rows share one path. Without this, the file of an accepted row would still be there
        // when a refused row checks that nothing was written.
        unlink(Path.c_str());
        EXPECT_EQ(o.ExportRawVoxels(Path.c_str(), r.Bits, true), r.Bytes != 0) << r.Why;
        if (r.Bytes == 0) {
            EXPECT_NE(access(Path.c_str(), F_OK), 0) << r.Why << ": nothing written";
            EXPECT_EQ(Lines.size(), 1u) << r.Why << ": one line says why";
            continue;
        }
        EXPECT_EQ(AskedFolder, Dir.File("")) << r.Why << ": the free space of the file's own folder";
        const std::vector<uint8_t> f = ReadAll(Path);
        ASSERT_EQ(f.size(), r.Bytes) << r.Why;
        int Bits = 0, x = 0, y = 0, z = 0;
        // Header and samples are read from one stream: reading the header leaves the position at
        // the first sample, where the import goes on. The bits and sides passed to the import are
        // those the header gave, so the two calls must keep this order.
        MemoryBinStream In;
        In.Write(f.data(), unsigned(f.size()));
        ASSERT_EQ(ReadRawVoxelHeader(In, Bits, x, y, z), RawVoxelHeader::Valid) << r.Why;
        EXPECT_EQ(x, 8 * r.FarCell + 8) << r.Why;
        VolumeObject Back;
        EXPECT_TRUE(Back.ImportRawVoxels(In, Bits, x, y, z, 1.0f)) << r.Why << ": our own import takes it";
    }
    comms::cCoreHooks::LogLine = WasLog;
}

// The header states bits per sample, while the Bits parameter is an index: 8, 16 and 32 become 0,
// 1 and 2. A width without a reader gives -1, and the command must then stop with an error and not
// fall back on the last width used.
TEST_F(RawVoxels, HeadersOfWidthsWithoutAReaderAreRefused) {
    struct Row {
        uint32_t Bits;
        int Index; // the "Bits" member from the header, -1 refused
    };
    const Row Rows[] = {{8, 0},  {16, 1}, {32, 2}, {12, -1}, {24, -1},
                        {0, -1}, {7, -1}, {64, -1}, {0xFFFFFFFFu, -1}};
    static std::vector<std::string> Lines;
    auto *const WasLog = comms::cCoreHooks::LogLine;
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *t) { Lines.push_back(t); };
    for (const Row &r : Rows) {
        // Samples enough for the widest reading of the header, so only the width can refuse it.
        std::vector<uint8_t> File = RvoxHeader(8, 8, 8, r.Bits);
        File.resize(File.size() + 512 * 4, 0xC0);
        const std::string Path = Dir.File("width.rawvox");
        WriteAll(Path, File);
        Lines.clear();
        // The starting values differ from what the header holds, so a member left alone can be
        // told from one that was set. The estimate returns true for a refused width as well, since
        // the file does have a header; only the index -1 tells of the refusal.
        int h = 0, b = 1, x = 5, y = 6, z = 7;
        EXPECT_TRUE(VolumeObject::EstimateInitialParameters(Path.c_str(), h, b, x, y, z)) << r.Bits;
        EXPECT_EQ(b, r.Index) << r.Bits;
        EXPECT_EQ(Lines.size(), r.Index < 0 ? 1u : 0u) << r.Bits;
        if (r.Index < 0) {
            EXPECT_EQ(h, 0) << r.Bits << ": the other members stay";
            EXPECT_EQ(x * 100 + y * 10 + z, 567) << r.Bits;
        }
        // The command imports what the header allows and nothing else.
        ClearScene();
        CurVObj = new VolumeObject;
        VTree.Add(CurVObj);
        // A valid width in the parameters from before. If the command stored the refused index
        // here, the check for 1 below would see it.
        RawImportParams().Bits = 1;
        ImportWithDialog(Path, nullptr);
        if (r.Index < 0) {
            EXPECT_EQ(Asked, std::vector<std::string>{"INCORRECT_VOXIMP_PARAMS"}) << r.Bits;
            EXPECT_EQ(CurVObj->Cells.elem_count(), 0) << r.Bits;
            EXPECT_EQ(RawImportParams().Bits, 1) << r.Bits << ": the dialog keeps the last width";
        } else {
            EXPECT_TRUE(Asked.empty()) << r.Bits;
            // Cells are counted, not samples: read as floats, the filler bytes 0xC0C0C0C0 are
            // about -6 and clamp to 0, yet the import still creates the cells it covers.
            EXPECT_GT(CurVObj->Cells.elem_count(), 0) << r.Bits;
        }
        Asked.clear();
    }
    comms::cCoreHooks::LogLine = WasLog;
}

TEST_F(RawVoxels, ExportThenImportGivesTheSamplesBackFinished) {
    VolumeObject o;
    Ball(o, 20);
    const std::string Path = Dir.File("ball.rawvox");
    ASSERT_TRUE(o.ExportRawVoxels(Path.c_str(), 16, true));
    const std::vector<uint8_t> f = ReadAll(Path);
    // Byte 4 is the low byte of the x side, which is enough while the side is below 256.
    const int n = int(f[4]);  // the side of the cube
    ASSERT_EQ(n, 48);
    VolumeObject Back;
    // The 20 header bytes are skipped by offset, with the layout given by hand. The import puts
    // its first sample at -48 / 2 = -24, just where the ball's cells begin, so both volumes can be
    // compared at equal coordinates.
    ASSERT_TRUE(Back.ImportRawVoxels(Path.c_str(), 20, 16, n, n, n, 1.0f));
    VOCellCash a, b;
    int Differ = 0;
    for (int z = -24; z < 24; z++) {
        for (int y = -24; y < 24; y++) {
            for (int x = -24; x < 24; x++) {
                Differ += o.GetPreciseValue(x, y, z, a, false) != Back.GetPreciseValue(x, y, z, b, false);
            }
        }
    }
    EXPECT_EQ(Differ, 0);
    hash_context c;
    int Explicit = 0, Seams = 0;
    while (auto *r = Back.Cells.next_key(c)) {
        VolumeCell *Cell = r->value;
        Explicit += (Cell->Flags & VolumeCell::MadeExplicit) != 0;
        if (Cell->Vox == nullptr) {
            continue;
        }
        // The key parts are unsigned, so cell -3 is stored as 4294967293. The cast brings the sign
        // back before the coordinates are multiplied.
        const int cx = int32_t(r->key.V1), cy = int32_t(r->key.V2), cz = int32_t(r->key.V3);
        VOCellCash n2;
        for (int k = 0; k < 9; k++) {
            for (int j = 0; j < 9; j++) {
                // Sample 8 along x must equal the first sample of the next cell, read here through
                // its global position. A cell that was not wrapped after its neighbour got its
                // samples would differ.
                Seams += Cell->Vox[VolumeCell::Index(8, j, k)] !=
                         Back.GetPreciseValue(8 * cx + 8, 8 * cy + j, 8 * cz + k, n2, false);
            }
        }
    }
    EXPECT_EQ(Explicit, 0) << "every cell finished";
    EXPECT_EQ(Seams, 0) << "border samples taken from the neighbours";
    // Cell 2 covers x from 16 to 24 and the surface crosses the axis at 20, so it needs its
    // samples. The farthest corner of cell (-1, -1, -1) is about 13.9 from the origin, well within
    // the full part, so that cell is uniform.
    EXPECT_NE(Back.GetCell(2, 0, 0, false, false, false)->Vox, nullptr) << "a cell the surface crosses";
    EXPECT_EQ(Back.GetCell(-1, -1, -1, false, false, false)->Vox, nullptr) << "the uniform core dropped its array";
}

// The import takes the larger of the old and the new sample, so a second run finds nothing to
// raise. The hash would also show finishing that is not repeatable, such as borders or compacting
// that change on the second pass.
TEST_F(RawVoxels, ImportingTwiceEqualsImportingOnce) {
    std::mt19937 Rng(5);
    std::vector<uint16_t> s(size_t(20 * 12 * 9));
    for (uint16_t &v : s) {
        v = uint16_t(Rng());
    }
    const std::string Path = Dir.File("noise.raw");
    WriteAll(Path, Words(s));
    VolumeObject *o = new VolumeObject;
    VTree.Add(o);
    FillCell(*o, 0, 0, 0, [](int) { return uint16_t(30000); });
    ASSERT_TRUE(o->ImportRawVoxels(Path.c_str(), 0, 16, 20, 12, 9, 1.0f));
    const uint64_t Once = VolumeHash(*o);
    ASSERT_TRUE(o->ImportRawVoxels(Path.c_str(), 0, 16, 20, 12, 9, 1.0f));
    EXPECT_EQ(VolumeHash(*o), Once);
    VOCellCash c;
    // Halves round towards zero: sides of 20, 12 and 9 start at -10, -6 and -4. This voxel lies
    // outside the cell filled beforehand, so the sample arrives unchanged.
    EXPECT_EQ(o->GetPreciseValue(-10, -6, -4, c, false), int(s[0])) << "first sample at -size/2";
    EXPECT_GE(o->GetPreciseValue(1, 1, 1, c, false), 30000) << "a union keeps the larger sample";
}

// The guess divides the size by 256 * 256. 16,777,216 gives 256, which is even and read as 128
// slices of 16 bits; 196,608 gives 3, which is odd and read as 3 slices of 8 bits. The return
// value says whether a header was found, not whether the guess worked.
TEST_F(RawVoxels, HeaderlessFilesAreGuessedFromTheirSize) {
    struct Row {
        off_t Size;
        bool Header;
        int Bits, x, y, z, HeaderSize;
        const char *Why;
    };
    const Row Rows[] = {
        {16777216, false, 1, 256, 256, 128, 0, "c = 256 is even: 16-bit slices"},
        {196608, false, 0, 256, 256, 3, 0, "c = 3 is odd: 8-bit slices"},
        {1000, false, 7, 1, 2, 3, 0, "not a multiple of 65,536: members kept"},
        {-1, true, 2, 30, 40, 50, 20, "the header says it all"},
    };
    for (const Row &r : Rows) {
        const std::string Path = Dir.File("guess.raw");
        if (r.Header) {
            WriteAll(Path, RvoxHeader(30, 40, 50, 32));
        } else {
            WriteAll(Path, {});
            // Extends the empty file to the wanted size with zeros, without writing 16 MiB.
            ASSERT_EQ(truncate(Path.c_str(), r.Size), 0);
        }
        // 7 is not a valid width index, so the row that keeps its members cannot be confused with
        // one whose width was guessed.
        int h = 0, b = 7, x = 1, y = 2, z = 3;
        EXPECT_EQ(VolumeObject::EstimateInitialParameters(Path.c_str(), h, b, x, y, z), r.Header) << r.Why;
        EXPECT_EQ(b, r.Bits) << r.Why;
        EXPECT_EQ(x, r.x) << r.Why;
        EXPECT_EQ(y, r.y) << r.Why;
        EXPECT_EQ(z, r.z) << r.Why;
        EXPECT_EQ(h, r.HeaderSize) << r.Why;
    }
}

// Samples are multiplied by 50 / slice position. From 20000, position 50 keeps 20000, 25 gives
// 40000, and 10 would give 100000, which must stop at 65535 and not wrap.
TEST_F(RawVoxels, SlicePositionScalesTheSamples) {
    const std::string Path = Dir.File("flat.raw");
    WriteAll(Path, Words(std::vector<uint16_t>(512, 20000)));
    const struct {
        float Slice;
        int Expected;
    } Rows[] = {{50, 20000}, {25, 40000}, {10, 65535}};
    for (const auto &r : Rows) {
        ClearScene();
        CurVObj = new VolumeObject;
        VTree.Add(CurVObj);
        static float Slice;
        Slice = r.Slice;
        ImportWithDialog(Path, [](ImportVoxParams &p) {
            p.SizeX = p.SizeY = p.SizeZ = 8;
            p.Bits = 1;
            p.SlicePosition = Slice;
        });
        EXPECT_EQ(Asked, std::vector<std::string>{"RAW_IMPORT_HINT"});
        Asked.clear();
        VOCellCash c;
        EXPECT_EQ(CurVObj->GetPreciseValue(0, 0, 0, c, false), r.Expected) << r.Slice;
    }
}

// Sizes must be checked in 64 bits and before any cell is created. 65,536 * 65,536 samples of 2
// bytes are 2^33, which is 0 modulo 2^32 and would match the empty file. The rows with a header
// pass sides of 1, which would fit the file if the header were ignored.
TEST_F(RawVoxels, RefusedLayoutsImportNothing) {
    struct Row {
        std::vector<uint8_t> File;
        int x, y, z, Bits, HeaderSize;
        float Slice;
        const char *Why;
    };
    const std::vector<uint8_t> Small = Words(std::vector<uint16_t>(512, 50000));
    std::vector<uint8_t> HugeHeader = RvoxHeader(65536, 65536, 65536, 16);
    HugeHeader.insert(HugeHeader.end(), Small.begin(), Small.end());
    std::vector<uint8_t> ZeroHeader = RvoxHeader(0, 8, 8, 16);
    ZeroHeader.insert(ZeroHeader.end(), Small.begin(), Small.end());
    const Row Rows[] = {
        {Small, 8, 8, 8, 1, 0, 0, "slice position 0 would scale without end"},
        {Small, 0, 8, 8, 1, 0, 50, "a side of 0"},
        {Small, 65537, 1, 1, 0, 0, 50, "a side above 65,536"},
        {Small, 8, 8, 8, 1, 1, 50, "one byte short with the header size"},
        {{}, 65536, 65536, 1, 1, 0, 50, "8 GiB of samples that 32-bit arithmetic takes for 0"},
        {HugeHeader, 1, 1, 1, 1, 0, 50, "a header asking for 2^49 bytes"},
        {ZeroHeader, 1, 1, 1, 1, 0, 50, "a header with a side of 0"},
    };
    for (const Row &r : Rows) {
        ClearScene();
        CurVObj = new VolumeObject;
        VTree.Add(CurVObj);
        const std::string Path = Dir.File("bad.raw");
        WriteAll(Path, r.File);
        static const Row *Cur;
        Cur = &r;
        ImportWithDialog(Path, [](ImportVoxParams &p) {
            p.SizeX = Cur->x, p.SizeY = Cur->y, p.SizeZ = Cur->z;
            p.Bits = Cur->Bits;
            p.HeaderSize = Cur->HeaderSize;
            p.SlicePosition = Cur->Slice;
        });
        ASSERT_FALSE(Asked.empty()) << r.Why;
        // A file without a header is asked about first, so the error is the last key and need not
        // be the only one.
        EXPECT_EQ(Asked.back(), "INCORRECT_VOXIMP_PARAMS") << r.Why;
        EXPECT_EQ(CurVObj->Cells.elem_count(), 0) << r.Why;
        Asked.clear();
    }
    VolumeObject o;
    const std::string Path = Dir.File("bad.raw");
    WriteAll(Path, Small);
    // 512 samples of 12 bits would take 768 bytes and the file has 1024, so it is the width that
    // refuses and not the length.
    EXPECT_FALSE(o.ImportRawVoxels(Path.c_str(), 0, 12, 8, 8, 8, 1.0f)) << "12 bits per sample";
    EXPECT_FALSE(o.ImportRawVoxels(Dir.File("missing.raw").c_str(), 0, 16, 8, 8, 8, 1.0f)) << "no file";
    EXPECT_FALSE(o.ImportRawVoxels(Path.c_str(), 2000, 16, 8, 8, 8, 1.0f)) << "header beyond the file";
    EXPECT_EQ(o.Cells.elem_count(), 0);
}

// Index 2 selects 32-bit floats from 0 to 1. The largest fill value is 728 * 80 = 58240, so
// nothing wraps.
TEST_F(RawVoxels, ExportCommandWritesTheChosenWidth) {
    CurVObj = new VolumeObject;
    VTree.Add(CurVObj);
    FillCell(*CurVObj, 0, 0, 0, [](int i) { return uint16_t(i * 80); });
    static std::string Chosen;
    Chosen = Dir.File("out.rawvox");
    cRawVoxels_Services::ChooseFile = [](BasicFileDialog &d, bool Save) {
        EXPECT_TRUE(Save);
        d.FilePath = Chosen.c_str();
        return true;
    };
    cRawVoxels_Services::AskParams = [](const char *Key, BaseClass *p, bool) {
        EXPECT_STREQ(Key, "RAW_EXPORT_HINT");
        static_cast<ExportVoxParams *>(p)->Bits = 2;
        return 1;
    };
    VolumeObject::ExportRawVoxelsWithDialog();
    const std::vector<uint8_t> f = ReadAll(Chosen);
    ASSERT_EQ(f.size(), 20u + 512u * 4u);
    // The file ends with sample (7, 7, 7), index 7 + 63 + 567 = 637, so 50960 / 65535, about
    // 0.778, is expected. The border samples at 8 are not written.
    float Last;
    std::memcpy(&Last, &f[f.size() - 4], 4);
    EXPECT_FLOAT_EQ(Last, float(VolumeCell::Index(7, 7, 7) * 80) / 65535.0f);
}

namespace {

// The import one slice and one band of rows at a time through the cell interface, as the
// samples come in the file: the order every mark, undo copy and finish must keep.
void ImportSliceBySlice(VolumeObject &o, const std::vector<uint8_t> &File, int Bits, int SizeX, int SizeY, int SizeZ,
                        float Scale) {
    const int Width = Bits / 8;
    const double s = Scale;
    // The upper test comes first because converting a double beyond the range of uint16_t is
    // undefined. Fractions are cut, not rounded: 40000 * 0.7f is just below 28000 and becomes
    // 27999. NaN fails both tests and gives 0.
    auto Clamp = [](double v) -> uint16_t { return v >= 65535.0 ? 65535 : v > 0.0 ? uint16_t(v) : 0; };
    auto Sample = [&](int x, int y, int z) -> uint16_t {
        // Casting z first makes the whole product size_t, so large blocks do not overflow int.
        const uint8_t *p = File.data() + ((size_t(z) * SizeY + y) * SizeX + x) * Width;
        if (Width == 1) {
            // 255 maps to 65535 and 128 to 32896. The order of the operations is part of the
            // expected result, as a different rounding could change the cut value by one.
            return Clamp(double(p[0]) * s * 65535.0 / 255.0);
        }
        if (Width == 2) {
            const uint16_t w = uint16_t(p[0] | (p[1] << 8));
            return Scale == 1.0f ? w : Clamp(double(w) * s);
        }
        float f;
        std::memcpy(&f, p, 4);
        const double v = double(f) * s;
        return Clamp(65535.0 * (v > 1.0 ? 1.0 : v));
    };
    // The block is centred and the shifts round down, also below zero. A side of 77 starts at -38
    // and ends at 38, so cells -5 to 4; dividing by 8 would give -4 and lose the first column.
    const int Ox = -SizeX / 2, Oy = -SizeY / 2, Oz = -SizeZ / 2;
    const int Lo[2] = {Ox >> 3, Oy >> 3}, Hi[2] = {(Ox + SizeX - 1) >> 3, (Oy + SizeY - 1) >> 3};
    // Borders are wrapped before compacting, so that the array is judged with its final border
    // samples. Wrapping reads the neighbours, which must have their own samples by then.
    auto Finish = [&](int x, int y, int z) {
        VolumeCell *c = o.GetCell(x, y, z, false, false, false);
        if (c != nullptr && (c->Flags & VolumeCell::MadeExplicit) != 0) {
            o.WrapCell2(x, y, z, &o);
            c->Compact(true, false);
            o.MarkDirtyCell(x, y, z, false);
        }
    };
    int Unfinished = Oz >> 3;
    for (int z = 0; z < SizeZ; z++) {
        const int Z = Oz + z;
        for (int cy = Lo[1]; cy <= Hi[1]; cy++) {
            for (int cx = Lo[0]; cx <= Hi[0]; cx++) {
                // The cell is created and marked before its samples are looked at, so even a slice
                // of zeros leaves a cell, a dirty mark and a flag for finishing behind.
                VolumeCell *c = o.GetCell(cx, cy, Z >> 3, true, false, false);
                o.MarkDirtyCell(cx, cy, Z >> 3, false);
                c->Flags |= VolumeCell::MadeExplicit;
                // Limits the loop to the part of the cell inside the block: cell -5 covers -40 to
                // -33, but a block starting at -38 gives it samples from -38 on.
                const int X0 = std::max(Ox, cx * 8), X1 = std::min(Ox + SizeX - 1, cx * 8 + 7);
                const int Y0 = std::max(Oy, cy * 8), Y1 = std::min(Oy + SizeY - 1, cy * 8 + 7);
                uint16_t Top = 0;
                for (int Y = Y0; Y <= Y1; Y++) {
                    for (int X = X0; X <= X1; X++) {
                        Top = std::max(Top, Sample(X - Ox, Y - Oy, z));
                    }
                }
                // A uniform cell already at or above the slice's largest sample needs no array,
                // since the union would change nothing: 40000 stays uniform under a slice that
                // reaches 30000. With a fill pending this shortcut does not apply.
                if (c->Vox == nullptr && (c->Flags & VolumeCell::FillPending) == 0 && Top <= c->Uniform) {
                    continue;
                }
                if (c->Vox == nullptr || (c->Flags & VolumeCell::FillPending) != 0) {
                    c->Explicit(3, false);
                }
                for (int Y = Y0; Y <= Y1; Y++) {
                    for (int X = X0; X <= X1; X++) {
                        // Masking gives the local coordinate for negative positions too: -38 & 7
                        // is 2, as -38 = -5 * 8 + 2. Only 0 to 7 are written here; the samples at
                        // 8 come from the wrapping.
                        uint16_t &d = c->Vox[VolumeCell::Index(X & 7, Y & 7, Z & 7)];
                        d = std::max(d, Sample(X - Ox, Y - Oy, z));
                    }
                }
            }
        }
        // At the second slice of a cell layer, the layers more than two behind are finished. At Z
        // = 17, which is layer 2, those are the layers below 0, while 0 and 1 wait until their
        // neighbours above have been filled.
        if ((Z & 7) == 1) {
            for (; Unfinished < (Z >> 3) - 2; Unfinished++) {
                for (int cy = Lo[1]; cy <= Hi[1]; cy++) {
                    for (int cx = Lo[0]; cx <= Hi[0]; cx++) {
                        Finish(cx, cy, Unfinished);
                    }
                }
            }
        }
    }
    // The keys are gathered before anything is finished, so the walk over the cell table is over
    // when Finish starts to work on it. The walk takes in the whole volume, so flagged cells
    // beside the block are finished too.
    std::vector<tri_DWORD> Rest;
    hash_context h;
    while (auto *r = o.Cells.next_key(h)) {
        if ((r->value->Flags & VolumeCell::MadeExplicit) != 0) {
            Rest.push_back(r->key);
        }
    }
    for (const tri_DWORD &k : Rest) {
        Finish(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3));
    }
}

// The volume's load state with its undo list and each undo copy's samples.
std::vector<uint64_t> ImportState(VolumeObject &o) {
    // Keys are added in list order, so two volumes compare equal only if their undo copies were
    // also made in the same order.
    std::vector<uint64_t> f = LoadState(o);
    for (int i = 0; i < o.BackupList.Count(); i++) {
        const tri_DWORD k = o.BackupList[i];
        f.insert(f.end(), {k.V1, k.V2, k.V3});
        const VolumeCell *b = o.GetCell(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3), false, false, false)->Backup;
        // Packs the uniform value into bits 0 to 15 and the presence of an array into bit 16. The
        // largest such value is 0x1FFFF, so 0xFFFFFF for a missing copy cannot be mistaken for
        // one.
        f.push_back(b != nullptr ? uint64_t(b->Uniform) | uint64_t(b->Vox != nullptr) << 16 : 0xFFFFFF);
        for (int s = 0; b != nullptr && b->Vox != nullptr && s < VolumeCell::NumSamples; s++) {
            f.push_back(b->Vox[s]);
        }
    }
    return f;
}

} // namespace

// The import fills cell layers in parallel: cells, order, marks, undo copies and finishing
// must be those of the import a slice at a time, from memory and from a file, over cells
// already there (some uniform, some with samples, one beside the block). Balls fill whole
// cells with one value inside, next to uniform cells and ramps. In some rows cells already
// there have screen rectangles: the dirty rectangle must grow as the marks in order grow it.
TEST_F(RawVoxels, ImportMatchesSliceBySliceImport) {
    const struct {
        int Bits, x, y, z;
        float Scale;
        bool Ball, Rects;
    } Rows[] = {{16, 77, 43, 61, 1.0f, false, false}, {8, 120, 96, 40, 1.0f, false, false},
                {16, 9, 7, 30, 1.0f, false, false},   {16, 40, 24, 19, 0.7f, false, false},
                {8, 33, 16, 20, 1.3f, false, false},  {32, 35, 17, 18, 1.0f, false, false},
                {32, 24, 24, 16, 2.0f, false, false}, {16, 67, 59, 70, 1.0f, true, false},
                {8, 50, 45, 44, 1.0f, true, false},   {16, 67, 59, 70, 1.0f, true, true},
                {16, 40, 24, 19, 0.7f, false, true}};
    for (const auto &r : Rows) {
        // The seed depends only on the row, so a failing row gives the same samples on the next
        // run.
        std::mt19937 Rng(uint32_t(r.x * r.z));
        std::vector<uint8_t> File(size_t(r.x) * r.y * r.z * size_t(r.Bits / 8));
        for (size_t i = 0; i < File.size(); i++) {
            // Mostly empty with ramps, so that cells go uniform, stay, or keep arrays.
            File[i] = (i / 4096) % 3 == 0 ? uint8_t(Rng()) : (i / 977) % 4 == 0 ? 255 : 0;
        }
        if (r.Ball) {
            // Full inside, a ramp of four samples, empty outside.
            const int Width = r.Bits / 8;
            // For 67 x 59 x 70 the radius is 0.4 * 59 = 23.6 and the ramp ends 2 voxels further
            // out, so the ball stays inside the block and leaves empty cells around it.
            const float R = 0.4f * float(std::min({r.x, r.y, r.z}));
            for (int z = 0, i = 0; z < r.z; z++) {
                for (int y = 0; y < r.y; y++) {
                    for (int x = 0; x < r.x; x++, i++) {
                        const float dx = x - r.x / 2.0f, dy = y - r.y / 2.0f, dz = z - r.z / 2.0f;
                        const float e = std::sqrt(dx * dx + dy * dy + dz * dz) - R;
                        const float t = std::fmin(std::fmax(0.5f - e / 4.0f, 0.0f), 1.0f);
                        const uint16_t v = uint16_t(t * 65535.0f);
                        for (int b = 0; b < Width; b++) {
                            File[size_t(i) * Width + b] = uint8_t(Width == 1 ? v >> 8 : v >> (8 * b));
                        }
                    }
                }
            }
        }
        if (r.Bits == 32) {
            // Floats from -0.5 to 1.5, some empty runs, so that both clamps are met.
            for (size_t i = 0; i + 4 <= File.size(); i += 4) {
                const float f = (i / 1024) % 3 == 0 ? 0.0f : float(Rng() % 2001) / 1000.0f - 0.5f;
                std::memcpy(&File[i], &f, 4);
            }
        }
        const std::string Path = Dir.File("layers.raw");
        WriteAll(Path, File);
        // The first cell column past the block's high x side. For a side of 77 the last voxel is
        // 38 in cell 4, so this is 5. It gets no samples from the file but touches cells that do.
        const int Beside = ((-r.x / 2 + r.x - 1) >> 3) + 1;
        auto Prepare = [Beside, &r](VolumeObject &o) {
            FillCell(o, 0, 0, 0, [](int) { return uint16_t(40000); });
            FillCell(o, -1, 1, -2, [](int i) { return uint16_t(i * 60); });
            FillCell(o, Beside, 0, 0, [](int i) { return uint16_t(i * 3); });
            o.MarkDirtyCell(Beside, 0, 0, true);
            const int16_t Rects[3][4] = {{40, 30, 17, 9}, {-5, 61, 33, 21}, {90, -12, 7, 40}};
            const int At[3][3] = {{0, 0, 0}, {-1, 1, -2}, {Beside, 0, 0}};
            for (int k = 0; k < 3 && r.Rects; k++) {
                VolumeCell *c = o.GetCell(At[k][0], At[k][1], At[k][2], false, false, false);
                ASSERT_TRUE(c != nullptr && c->AllocAttributes());
                std::copy(Rects[k], Rects[k] + 4, c->Attrib->ScreenRect);
            }
        };
        // Three volumes start from the same cells and marks, so a difference afterwards can only
        // come from the way of importing.
        VolumeObject Expected, FromMemory, FromFile;
        for (VolumeObject *o : {&Expected, &FromMemory, &FromFile}) {
            Prepare(*o);
        }
        // Returns the shared dirty rectangle and sets it back to a fixed start, so each import's
        // growth is measured alone. The first call below throws away what the preparation had
        // marked.
        auto Rect = [] {
            const Rct d = VolumeObject::DirtRect;
            VolumeObject::DirtRect = Rct{200.0f, 100.0f, 1.0f, 1.0f};
            return std::vector<float>{d.x, d.y, d.w, d.h};
        };
        Rect();
        ImportSliceBySlice(Expected, File, r.Bits, r.x, r.y, r.z, r.Scale);
        const std::vector<float> WantRect = Rect();
        MemoryBinStream In;
        In.Write(File.data(), unsigned(File.size()));
        ASSERT_TRUE(FromMemory.ImportRawVoxels(In, r.Bits, r.x, r.y, r.z, r.Scale));
        // The import must read the samples to the last byte and no further, as a caller may have
        // more data behind them in the stream.
        EXPECT_EQ(In.GetReadPos(), unsigned(File.size()));
        EXPECT_EQ(Rect(), WantRect);
        ASSERT_TRUE(FromFile.ImportRawVoxels(Path.c_str(), 0, r.Bits, r.x, r.y, r.z, r.Scale));
        EXPECT_EQ(Rect(), WantRect);
        const std::vector<uint64_t> Want = ImportState(Expected);
        EXPECT_EQ(ImportState(FromMemory), Want) << r.x << " x " << r.y << " x " << r.z << " from memory";
        EXPECT_EQ(ImportState(FromFile), Want) << r.x << " x " << r.y << " x " << r.z << " from a file";
    }
    // The rectangle is static and still holds the test's start value, so it is emptied for
    // whatever runs next.
    VolumeObject::DirtRect = Rct{};
}
