// Interpolated reads of the density field, normals, the 2D grid helpers and position keys.
#include "app/MC/voxel/VolumeObject.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using comms::cVec3;

namespace {
// An explicit cell whose sample (i, j, k) is f(i, j, k).
VolumeCell *FillCell(VolumeObject &o, int cx, int cy, int cz, const std::function<uint16_t(int, int, int)> &f) {
    VolumeCell *Cell = o.GetCell(cx, cy, cz, true, false, false);
    // The cell needs its sample array before the writes below, since a uniform cell has none.
    Cell->Explicit(3, false);
    // A cell holds 9 samples per axis for 8 voxels, and its last plane repeats the first plane of
    // the next cell. Only this cell's copy is written, so neighbours agree only if their functions
    // do.
    for (int k = 0; k < VolumeCell::SideN; k++) {
        for (int j = 0; j < VolumeCell::SideN; j++) {
            for (int i = 0; i < VolumeCell::SideN; i++) {
                Cell->Vox[VolumeCell::Index(i, j, k)] = f(i, j, k);
            }
        }
    }
    return Cell;
}

// Cells -1..1 on each axis with samples f(global voxel position).
void FillField(VolumeObject &o, const std::function<uint16_t(int, int, int)> &f) {
    for (int cz = -1; cz <= 1; cz++) {
        for (int cy = -1; cy <= 1; cy++) {
            for (int cx = -1; cx <= 1; cx++) {
                // Passing global positions keeps the shared planes equal: sample 8 of cell 0 and
                // sample 0 of cell 1 both ask f for voxel 8. The field covers voxels -8 to 16.
                FillCell(o, cx, cy, cz, [&](int i, int j, int k) { return f(8 * cx + i, 8 * cy + j, 8 * cz + k); });
            }
        }
    }
}

// Each axis has its own decimal digit, so a wrong result shows which index was off: (2, 3, 5)
// gives 2350. The largest sample, (8, 8, 8), gives 8880 and fits 16 bits.
uint16_t Digits(int i, int j, int k) { return uint16_t(1000 * i + 100 * j + 10 * k); }

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

void ExpectUnit(const cVec3 &n, const cVec3 &Want, const char *Why) {
    // One Newton step of the fast reciprocal square root leaves under 0.2 % error.
    EXPECT_NEAR(n.x, Want.x, 2e-3f) << Why;
    EXPECT_NEAR(n.y, Want.y, 2e-3f) << Why;
    EXPECT_NEAR(n.z, Want.z, 2e-3f) << Why;
}
} // namespace

TEST(VolumeSampling, TrilinearValues) {
    VolumeObject o;
    // Cell (1, 1, 1) starts at voxel (8, 8, 8); cell (0, 0, 0) repeats it at its local 8.
    FillCell(o, 1, 1, 1, [](int i, int j, int k) { return uint16_t(i + j + k == 0 ? 12345 : 7); });
    // At its local (8, 8, 8) this cell holds 65535 where cell (1, 1, 1) holds 12345, so the first
    // row shows which cell is read. The step from 0 to 65535 lies between i = 4 and 5, hence
    // 32767.5 at x = 4.5.
    FillCell(o, 0, 0, 0, [](int i, int j, int k) {
        if (i == 4 && j == 3 && k == 3) {
            return uint16_t(4321);
        }
        return uint16_t(i <= 4 ? 0 : 65535);
    });
    // Cell (2, 0, 0) covers x from 16 to 24, which includes the row at 19.3.
    VolumeCell *Full = o.GetCell(2, 0, 0, true, false, false);
    Full->Uniform = 65535;
    struct Row {
        cVec3 p;
        float Want;
        const char *Why;
    } Rows[] = {
        {{8, 8, 8}, 12345, "a cell corner reads sample 0 of the cell above it"},
        {{4.5f, 4, 4}, 32767.5f, "halfway between the planes of 0 and 65535"},
        {{4, 3, 3}, 4321, "on a sample: the sample itself"},
        {{44, 44, 44}, 0, "an absent cell"},
        {{19.3f, 2.2f, 7.9f}, 65535, "a uniform cell has no array to read"},
        {{NaN, 1, 1}, 0, "a point that is not finite reads outside"},
        {{1, Inf, 1}, 0, "an infinite coordinate reads outside"},
        {{1, 1, 3e30f}, 0, "beyond any cell key"},
    };
    for (const Row &r : Rows) {
        EXPECT_FLOAT_EQ(o.GetInterpValue(r.p, false), r.Want) << r.Why;
        // A new cache for each row makes the first cached read look the cell up and the second
        // reuse it; both must match the plain read.
        VOCellCash c;
        EXPECT_FLOAT_EQ(o.GetCInterpValue(r.p, false, c), r.Want) << r.Why << " (through the cache)";
        EXPECT_FLOAT_EQ(o.GetCInterpValue(r.p, false, c), r.Want) << r.Why << " (cache hit)";
    }
}

TEST(VolumeSampling, TinyNegativeCoordinateStaysInsideTheCell) {
    // -1e-8 / 8 rounds to a whole cell fraction of 1: the read must stay in the 9^3 block.
    VolumeObject o;
    FillCell(o, -1, -1, -1, [](int i, int, int) { return uint16_t(i * 100); });
    // The point falls in cell -1 with a local position of 8, the last plane, so the result is 8 *
    // 100. Blending towards a sample 9 would leave the block.
    EXPECT_FLOAT_EQ(o.GetInterpValue({-1e-8f, -1e-8f, -1e-8f}, false), 800.0f);
}

TEST(VolumeSampling, BackupReadsTheFieldBeforeTheOperation) {
    VolumeObject o;
    FillCell(o, 0, 0, 0, [](int, int, int) { return uint16_t(100); });
    // The copy has to be taken before the write below, which goes straight into the samples and
    // saves nothing itself.
    ASSERT_NE(o.CreateBackup(0, 0, 0), nullptr);
    o.GetCell(0, 0, 0, false, false, false)->Vox[VolumeCell::Index(2, 2, 2)] = 900;
    // One cache serves the reads of the copies and the other the reads of the cells, so neither
    // read can be answered from what the other left behind.
    VOCellCash c1, c2;
    EXPECT_FLOAT_EQ(o.GetInterpValue({2, 2, 2}, false), 900);
    EXPECT_FLOAT_EQ(o.GetInterpValue({2, 2, 2}, true), 100);
    EXPECT_FLOAT_EQ(o.GetCInterpValue({2, 2, 2}, true, c1), 100);
    EXPECT_FLOAT_EQ(o.GetCInterpValue({2, 2, 2}, false, c2), 900);
    EXPECT_FLOAT_EQ(o.GetInterpValueSm({20, 20, 20}), 0) << "no cells around";
    DropBackups(o);
}

TEST(VolumeSampling, SmoothedValueOfAUniformFieldIsTheField) {
    VolumeObject o;
    // The point lies beside the corner where eight cells meet. All 27 cells around it are set so
    // that smoothing across a border does not mix in the 0 of an absent cell.
    for (int c = -1; c <= 1; c++) {
        for (int b = -1; b <= 1; b++) {
            for (int a = -1; a <= 1; a++) {
                o.GetCell(a, b, c, true, false, false)->Uniform = 30000;
            }
        }
    }
    EXPECT_FLOAT_EQ(o.GetInterpValueSm({0.2f, -0.4f, 0.1f}), 30000);
}

TEST(VolumeSampling, EdgeValues) {
    VolumeObject o;
    FillCell(o, 0, 0, 0, Digits);
    // This neighbour differs from the last plane of cell 0 on purpose. The row at x = 7.9995
    // expects 8350 and not 500, so the cell is chosen before the coordinate snaps to 8.
    o.GetCell(1, 0, 0, true, false, false)->Uniform = 500;
    VolumeObject Source;
    // Cell (0, 1, 0) exists only in Source, so y = 9.5 can give 777 only through SampleSource.
    FillCell(Source, 0, 1, 0, [](int, int, int) { return uint16_t(777); });
    o.SampleSource = &Source;
    struct Row {
        cVec3 p;
        float Want;
        const char *Why;
    } Rows[] = {
        {{2.25f, 3, 5}, 0.75f * 2350 + 0.25f * 3350, "an x edge: weights 0.75 and 0.25"},
        {{2, 3.5f, 5}, 0.5f * 2350 + 0.5f * 2450, "a y edge: halves"},
        {{2, 3, 5.75f}, 0.25f * 2350 + 0.75f * 2360, "a z edge"},
        {{2.25f, 3.5f, 5}, 0, "on no edge"},
        {{2, 3.5f, 5.5f}, 0, "on a face, not an edge"},
        {{2.9995f, 3, 5}, 3350, "just below a grid line snaps to it"},
        {{7.9995f, 3, 5}, 8350, "snapping to the cell's last plane reads no further"},
        {{2, 3, 5}, 2350, "on a sample"},
        {{9.5f, 1, 1}, 500, "a uniform cell"},
        {{1, 9.5f, 1}, 777, "a cell only the sample source holds"},
        {{1, 1, 12}, 0, "absent here and in the source"},
        {{NaN, 3, 5}, 0, "not finite"},
    };
    for (const Row &r : Rows) {
        VOCellCash c;
        EXPECT_FLOAT_EQ(o.GetInterpEdgeValue(r.p, c), r.Want) << r.Why;
    }
}

TEST(VolumeSampling, NormalsPointUpTheGradient) {
    VolumeObject o;
    // Over voxels -8 to 16 the ramp runs from 22000 to 46000, so no sample wraps in 16 bits and
    // the slope is the same everywhere.
    FillField(o, [](int x, int, int) { return uint16_t(30000 + 1000 * x); });
    const cVec3 p(1.3f, 2.2f, -3.1f);
    ExpectUnit(o.GetInterpNormal(p, false), {1, 0, 0}, "central differences");
    ExpectUnit(o.GetInterpPreciseNormal(p, 0.25f), {1, 0, 0}, "quarter-voxel steps");
    ExpectUnit(o.GetInterpNormal2(p, false), {1, 0, 0}, "two-voxel cube");
    ExpectUnit(o.GetInterpEdgeNormal({3, 2, -4}, false), {1, 0, 0}, "edge differences");

    // The field turned towards y in this operation: the backup-reading normals keep x.
    hash_context h;
    while (auto *r = o.Cells.next_key(h)) {
        const int cx = int(r->key.V1), cy = int(r->key.V2), cz = int(r->key.V3);
        // The copy is made before the samples change, so it keeps the ramp along x while the cell
        // gets the ramp along y.
        o.CreateBackup(cx, cy, cz);
        for (int k = 0; k < 9; k++) {
            for (int j = 0; j < 9; j++) {
                for (int i = 0; i < 9; i++) {
                    r->value->Vox[VolumeCell::Index(i, j, k)] = uint16_t(30000 + 1000 * (8 * cy + j));
                }
            }
        }
    }
    // The flag is false here and the copies are read all the same, unlike GetInterpNormal2 below,
    // where the flag decides.
    ExpectUnit(o.GetInterpNormal(p, false), {1, 0, 0}, "GetInterpNormal reads the undo copies");
    ExpectUnit(o.GetInterpNormal2(p, true), {1, 0, 0}, "from the copies when asked");
    ExpectUnit(o.GetInterpNormal2(p, false), {0, 1, 0}, "from the cells otherwise");
    DropBackups(o);
}

TEST(VolumeSampling, DegenerateNormalsAreZero) {
    VolumeObject o;
    FillField(o, [](int, int, int) { return uint16_t(40000); });
    // The points cover three ways to get no gradient: equal samples around (1, 1, 1), coordinates
    // that are not finite, and (50, 50, 50), which is past the last filled voxel.
    const cVec3 Points[] = {{1, 1, 1}, {NaN, 0, 0}, {0, Inf, 0}, {50, 50, 50}};
    for (const cVec3 &p : Points) {
        for (const cVec3 &n : {o.GetInterpNormal(p, false), o.GetInterpPreciseNormal(p, 0.5f),
                               o.GetInterpNormal2(p, false), o.GetInterpEdgeNormal(p, false)}) {
            EXPECT_EQ(n.x, 0.0f);
            EXPECT_EQ(n.y, 0.0f);
            EXPECT_EQ(n.z, 0.0f);
        }
    }
}

TEST(VolumeSampling, FastNormalize) {
    struct Row {
        cVec3 v;
        cVec3 Want;
    } Rows[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{3, 4, 0}, {0.6f, 0.8f, 0}},
        {{0, 0, -1e-3f}, {0, 0, -1}},
        {{65535, 0, 65535}, {0.70710678f, 0, 0.70710678f}},
    };
    for (const Row &r : Rows) {
        cVec3 v = r.v;
        // The vector is normalized in place. Zero must stay zero, while a length of 1e-3 is still
        // scaled up to 1.
        VolumeObject::FastNormalize(v);
        ExpectUnit(v, r.Want, "");
    }
}

TEST(VolumeSampling, GetIFloat) {
    // The grid is stored row by row, and u and v are scaled by width and height: u = 1/6 gives
    // column 0.5 and v = 0.25 gives row 0.5. The bilinear row is thus (0 + 1 + 10 + 11) / 4 = 5.5.
    const float g[6] = {0, 1, 2, 10, 11, 12}; // 3 x 2
    struct Row {
        const float *Grid;
        int w, h;
        float u, v, Want;
        const char *Why;
    } Rows[] = {
        {g, 3, 2, 0, 0, 0, "first element"},
        {g, 3, 2, 1.0f / 6, 0, 0.5f, "halfway along a row"},
        {g, 3, 2, 0, 0.25f, 5, "halfway down a column"},
        {g, 3, 2, 1.0f / 6, 0.25f, 5.5f, "bilinear"},
        {g, 3, 2, 0.9f, 0.8f, 12, "past the last column and row: the last ones"},
        {g, 3, 2, 0.99999994f, 0.5f, 12, "u just below 1"},
        {g, 3, 2, 1, 0.5f, -1000000, "u = 1 is outside"},
        {g, 3, 2, 0.5f, -0.001f, -1000000, "v below 0 is outside"},
        {g, 3, 2, NaN, 0.5f, -1000000, "not a number"},
        {g, 0, 2, 0.5f, 0.5f, -1000000, "a grid of width 0"},
        {g, 3, 0, 0.5f, 0.5f, -1000000, "a grid of height 0"},
        {nullptr, 3, 2, 0.5f, 0.5f, -1000000, "no grid"},
    };
    for (const Row &r : Rows) {
        EXPECT_FLOAT_EQ(GetIFloat(r.Grid, r.w, r.h, r.u, r.v), r.Want) << r.Why;
    }
}

TEST(VolumeSampling, SmoothFloatField) {
    const float N = -100000; // no data
    {
        // Interior all without data: nothing to average.
        std::vector<float> g = {1, 1, 1, 1, 1, N, N, 1, 1, N, N, 1, 1, 1, 1, 1};
        const std::vector<float> Before = g;
        // The interior elements stay without data although the border around them has values:
        // smoothing does not fill gaps.
        SmoothFloatField(g.data(), 4, 4, 3);
        EXPECT_EQ(g, Before);
    }
    {
        // A gap in the middle of a row: each side averages only with what has data.
        std::vector<float> g = {N, N, N, N, N, 0, 10, N, 30, 0, N, N, N, N, N};
        // The 10 has only the 0 on its left to average with, (10 + 0) / 2 = 5, and the 30 likewise
        // gives 15. The border zeros are read but not changed.
        SmoothFloatField(g.data(), 5, 3, 1);
        const std::vector<float> Want = {N, N, N, N, N, 0, 5, N, 15, 0, N, N, N, N, N};
        EXPECT_EQ(g, Want);
    }
    {
        // Passes read the previous pass, not values changed within the pass.
        std::vector<float> g = {0, 0, 0, 0, 0, 0, 0, 0, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        SmoothFloatField(g.data(), 6, 3, 1);
        EXPECT_FLOAT_EQ(g[7], 18) << "left neighbour of the peak: (0 + 0 + 90 + 0 + 0) / 5";
        // Had the new left neighbour been used within the pass, this would be (18 + 90) / 5 =
        // 21.6.
        EXPECT_FLOAT_EQ(g[8], 18);
        SmoothFloatField(g.data(), 6, 3, 1);
        // After the first pass the peak and both its row neighbours hold 18, while the border
        // elements above and below remain 0, which gives 54 / 5 = 10.8.
        EXPECT_FLOAT_EQ(g[8], (18 + 18 + 18 + 0 + 0) / 5.0f);
    }
    {
        std::vector<float> g = {1, 2, 3, 4};
        SmoothFloatField(g.data(), 2, 2, 5);
        EXPECT_EQ(g, (std::vector<float>{1, 2, 3, 4})) << "no interior";
    }
}

TEST(VolumeSampling, PositionKeys) {
    // The position is multiplied by the scale and rounded to the nearest integer: 1.4 * 2 = 2.8
    // gives 3, and -1.6 * 2 = -3.2 gives -3.
    const Vector3DH k({1.4f, -1.6f, 2.5f}, 2);
    EXPECT_EQ(k.x, 3);
    EXPECT_EQ(k.y, -3);
    EXPECT_EQ(k.z, 5);
    EXPECT_EQ(k.w, 0);
    const Vector3DH Bad({NaN, Inf, -Inf}, 1);
    EXPECT_EQ(Bad.x, 0) << "no integer holds it";
    Vector3DH v;
    v.w = 7;
    getVCoord({1.5f, 0.25f, 0.5f}, v);
    EXPECT_EQ(v.x, 2);
    EXPECT_EQ(v.y, 1);
    EXPECT_EQ(v.z, 0);
    EXPECT_EQ(v.w, 7) << "w is left as it was";
}
