// The whole-object operations and the object symmetry, flip and merges on small fields: the
// hull kernel's distances, batches and untouched cells, the whole smoothing's cell choice and
// passes, the doubling's children, transform and undo step, closing a cavity, the offset, the
// relief, mirror symmetry in one and two planes, the flip there and back, the mirrored copy,
// the uniform scale and a merge out of a mirroring transform.
#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/MC/voxel/WholeVolumeOps.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "tests/app/MC/PenSymmetry.h"
#include "tests/app/MC/VoxelSceneUtil.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

using Field = std::function<uint16_t(int, int, int)>;

// A pure function of the position: cells that share a border get equal samples, and a test can
// work out the expected value again after the operation. Negative coordinates wrap to unsigned,
// which is well defined. Callers cut the result to the range they need.
uint32_t Noise(int x, int y, int z) {
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Cells Lo..Hi on every axis filled from f at voxel positions, so shared borders agree.
void Fill(VolumeObject &o, int Lo, int Hi, const Field &f) {
    // Cells Lo..Hi cover voxels 8 * Lo to 8 * Hi + 8, so -2..1 gives -16..16, a range that is
    // symmetric about 0.
    for (int z = Lo; z <= Hi; z++) {
        for (int y = Lo; y <= Hi; y++) {
            for (int x = Lo; x <= Hi; x++) {
                FillCell(o, x, y, z, [&](int n) {
                    const int i = n % 9, j = n / 9 % 9, k = n / 81;
                    return f(x * 8 + i, y * 8 + j, z * 8 + k);
                });
            }
        }
    }
}

// A ball of radius R around c with a four-voxel ramp.
Field Ball(cVec3 c, float R) {
    return [c, R](int x, int y, int z) {
        const float d = (cVec3(float(x), float(y), float(z)) - c).Length();
        // The value is full up to R - 2 and 0 from R + 2 on. At exactly R it is 0.5 * 65535 cut to
        // 32767, one below the 0x8000 that the tests take as inside.
        return uint16_t(std::clamp(0.5f + (R - d) / 4.0f, 0.0f, 1.0f) * 65535.0f);
    };
}

int At(VolumeObject &o, int x, int y, int z) {
    // The cell cache is new for each call, so nothing looked up before an operation is used after
    // it.
    VOCellCash c;
    return o.GetPreciseValue(x, y, z, c, false);
}

// Every cell's surface from its samples.
void MeshAll(VolumeObject &o) {
    std::vector<tri_DWORD> Keys;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) Keys.push_back(r->key);
    for (const tri_DWORD &k : Keys) o.AddIndexedCellTriangulation(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3));
}

// Frees the backup of every cell and clears the pointer, the list and the count together, so
// nothing refers to a freed cell. Tests call it after filling, so that the operation under test
// starts without earlier copies.
void DropCopies(VolumeObject &o) {
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        o.FreeCell((*p)->Backup);
        (*p)->Backup = nullptr;
    }
    o.BackupList.Free();
    o.BackupCount = 0;
}

// The sum of squared differences between face neighbours over a voxel box: lower is smoother.
double Roughness(VolumeObject &o, int Lo, int Hi) {
    double s = 0;
    for (int z = Lo; z < Hi; z++)
        for (int y = Lo; y < Hi; y++)
            for (int x = Lo; x < Hi; x++) {
                const double v = At(o, x, y, z);
                s += std::pow(v - At(o, x + 1, y, z), 2) + std::pow(v - At(o, x, y + 1, z), 2) +
                     std::pow(v - At(o, x, y, z + 1), 2);
            }
    return s;
}

// The samples of a voxel box, x innermost.
std::vector<int> Samples(VolumeObject &o, int Lo, int Hi) {
    // With N = Hi - Lo + 1, voxel (x, y, z) is at (x - Lo) + N * ((y - Lo) + N * (z - Lo)).
    std::vector<int> v;
    for (int z = Lo; z <= Hi; z++)
        for (int y = Lo; y <= Hi; y++)
            for (int x = Lo; x <= Hi; x++) v.push_back(At(o, x, y, z));
    return v;
}

// The box of the surface vertices after the object's transform. Cells without a mesh are skipped,
// so the object must be meshed first; with no vertices at all the box stays inverted, Min above
// Max.
AABoundBox WorldBox(VolumeObject &o) {
    AABoundBox b = {cVec3(1e9f, 1e9f, 1e9f), cVec3(-1e9f, -1e9f, -1e9f)};
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        if ((*p)->Attrib == nullptr) continue;
        for (int v = 0; v < (*p)->Attrib->Verts.Count(); v++) {
            const cVec3 w = o.TransformPt((*p)->Attrib->Verts[v].Pos);
            b.Min = cVec3(std::min(b.Min.x, w.x), std::min(b.Min.y, w.y), std::min(b.Min.z, w.z));
            b.Max = cVec3(std::max(b.Max.x, w.x), std::max(b.Max.y, w.y), std::max(b.Max.z, w.z));
        }
    }
    return b;
}

// A reference to the pen's own mask, so assigning it changes what the operations see. Bits 1, 2
// and 4 stand for the planes x = 0, y = 0 and z = 0.
int &s_Mask = GeneralPen::SymmetryMask;

class WholeVolumeOps : public VoxelScene {
protected:
    PenSymmetry Symmetry;
    static void SetUpTestSuite() {
        // Static, so the folder outlives this function and is still there while the tests write
        // undo files.
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        // The folders are redirected before the undo system is reset and started, so that it
        // starts out with the temporary ones.
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        VolumeUndo_InstallHooks();
        UndoMaster::Init();
    }
    void SetUp() override {
        VoxelScene::SetUp();
        cVolumeUndo_Services::ResetAll();
        cVoxelCache_Services::ResetAll();
        // Steps left by an earlier test would upset the checks that compare UndoLevel with exact
        // numbers.
        UndoMaster::RemoveAllFromDisk();
        UndoMaster_Services::ResetAll();
        s_Mask = 0;
        vo_HullBatch = 10000;
    }
    void TearDown() override {
        UndoMaster::RemoveAllFromDisk();
        cVoxelTool_Services::ResetAll();
        // One test changes the batch size, a global, so it is put back for whatever runs next in
        // this process.
        vo_HullBatch = 10000;
        VoxelScene::TearDown();
    }
    // A volume of the scene list (the undo records find volumes there).
    VolumeObject &Add() {
        VolumeObject *v = new VolumeObject;
        VTree.Add(v);
        CurVObj = LastUsedVO = v;
        return *v;
    }
};

// ---- the hull

TEST_F(WholeVolumeOps, HullDistancesFollowTheThickness) {
    // Diagonal steps are longer than straight ones, by about 1.41 across an edge and 1.73 across a
    // corner, so fewer of them fit. For thickness 4 that is about 2.8 and 2.3, listed as 3 and 2;
    // thickness 1 leaves no diagonal step.
    const struct {
        int Thickness, Face, Edge, Corner;
    } Rows[] = {{1, 1, 0, 0}, {4, 4, 3, 2}, {6, 6, 4, 3}};
    for (const auto &r : Rows) {
        VolumeObject &o = Add();
        o.MakeHull(r.Thickness);
        EXPECT_EQ(vo_stp[0], r.Face);
        EXPECT_EQ(vo_stp[1], r.Edge);
        EXPECT_EQ(vo_stp[2], r.Corner);
    }
}

TEST_F(WholeVolumeOps, HullOfOneKeepsOnlySamplesWithALessDenseFaceNeighbour) {
    VolumeObject &o = Add();
    const Field f = Ball(cVec3(0.3f, -0.2f, 0.1f), 10);
    Fill(o, -2, 1, f);
    // The cells with inside samples are noted before the hull is made, because the operation may
    // change the flags that select them.
    std::vector<tri_DWORD> Inside;
    hash_context c;
    while (auto *r = o.Cells.next_key(c))
        if (r->value->Flags & VolumeCell::HasInside) Inside.push_back(r->key);
    o.MakeHull(1);
    int Zeroed = 0;
    // Each cell's own copy of its samples, border copies included.
    for (const tri_DWORD &k : Inside) {
        const int cx = int32_t(k.V1), cy = int32_t(k.V2), cz = int32_t(k.V3);
        // Samples are read from the cell itself, because a border voxel is stored in several cells
        // and a lookup by position would show just one copy.
        const VolumeCell *Cell = o.GetCell(cx, cy, cz, false, false, false);
        for (int n = 0; n < VolumeCell::NumSamples; n++) {
            const int x = cx * 8 + n % 9, y = cy * 8 + n / 9 % 9, z = cz * 8 + n / 81;
            const int s = f(x, y, z);
            const int m = std::min({s, int(f(x - 1, y, z)), int(f(x + 1, y, z)), int(f(x, y - 1, z)),
                                    int(f(x, y + 1, z)), int(f(x, y, z - 1)), int(f(x, y, z + 1))});
            // The expected value is the sample minus the least of itself and its six face
            // neighbours. In the full inside that is 65535 - 65535 = 0; on the ramp, which falls
            // by about 16384 per voxel, up to about that much remains. A cell without an array has
            // one value for all samples.
            ASSERT_EQ(Cell->Vox != nullptr ? Cell->Vox[n] : Cell->Uniform, s - m) << x << " " << y << " " << z;
            // Counts samples that held something and must now be 0, to show that the hollowing was
            // really exercised.
            Zeroed += s > 0 && s == m;
        }
    }
    EXPECT_GT(Zeroed, 1000) << "the full inside and the ramp's steady parts";
}

TEST_F(WholeVolumeOps, HullLeavesCellsWithoutInsideSamplesButBacksThemUp) {
    VolumeObject &o = Add();
    // The remainder keeps every sample at 32767 or less, so none counts as inside.
    FillCell(o, 5, 5, 5, [](int n) { return uint16_t(Noise(n, 1, 2) % 0x8000); });
    const uint64_t Before = VolumeHash(o);
    o.MakeHull(3);
    EXPECT_EQ(VolumeHash(o), Before);
    EXPECT_NE(o.GetCell(5, 5, 5, false, false, false)->Backup, nullptr);
}

TEST_F(WholeVolumeOps, HullIsTheSameWhicheverBatchACellFallsIn) {
    std::vector<std::vector<int>> Results;
    // The fill makes 4 x 4 x 4 = 64 cells. A batch of 10000 takes them together, while the small
    // sizes split them; the first result is the reference.
    for (int Batch : {10000, 0, 1, 6}) {
        ClearScene();
        VolumeObject &o = Add();
        Fill(o, -2, 1, Ball(cVec3(0, 0, 0), 12));
        vo_HullBatch = Batch;
        o.MakeHull(4);
        Results.push_back(Samples(o, -16, 16));
    }
    for (const auto &r : Results) EXPECT_EQ(r, Results[0]);
    // Samples gives 33 values per axis starting at -16, so offset 16 on each axis is voxel 0. A
    // wall of 4 leaves the middle of a radius 12 ball empty.
    EXPECT_EQ(Results[0][16 + 33 * (16 + 33 * 16)], 0) << "the middle is hollow";
}

// ---- the whole smoothing

TEST_F(WholeVolumeOps, TotalSmoothTakesUniformCellsOnlyNextToSamples) {
    VolumeObject &o = Add();
    FillCell(o, 0, 0, 0, [](int n) { return uint16_t(Noise(n, 0, 0)); });
    FillCell(o, 1, 0, 0, [](int) { return uint16_t(65535); });  // beside the array
    FillCell(o, 9, 9, 9, [](int) { return uint16_t(65535); });  // in a uniform region
    // d counts through the 27 cells around (9, 9, 9), with d = 13 the middle one, so that cell has
    // full neighbours on every side and smoothing could not change it.
    for (int d = 0; d < 27; d++) FillCell(o, 9 + d % 3 - 1, 9 + d / 3 % 3 - 1, 9 + d / 9 - 1, [](int) { return uint16_t(65535); });
    o.TotalSmooth(1);
    // A backup shows that the smoothing took the cell; the one in the uniform region must have
    // none.
    EXPECT_NE(o.GetCell(1, 0, 0, false, false, false)->Backup, nullptr);
    EXPECT_EQ(o.GetCell(9, 9, 9, false, false, false)->Backup, nullptr);
    EXPECT_EQ(o.GetCell(9, 9, 9, false, false, false)->Uniform, 65535);
}

TEST_F(WholeVolumeOps, TotalSmoothIsThePlainSixNeighbourMean) {
    VolumeObject &o = Add();
    const Field f = [](int x, int y, int z) { return uint16_t(Noise(x, y, z)); };
    Fill(o, -1, 0, f);
    o.TotalSmooth(1);
    // Every cell's own copy, borders included; absent cells beyond the block read 0.
    auto F = [&](int x, int y, int z) { return x < -8 || x > 8 || y < -8 || y > 8 || z < -8 || z > 8 ? 0 : int(f(x, y, z)); };
    // The bits of c pick cell -1 or 0 on each axis: c = 5 gives (-1, 0, -1).
    for (int c = 0; c < 8; c++) {
        const int cx = -(c & 1), cy = -(c >> 1 & 1), cz = -(c >> 2);
        const VolumeCell *Cell = o.GetCell(cx, cy, cz, false, false, false);
        ASSERT_NE(Cell->Vox, nullptr);
        for (int n = 0; n < VolumeCell::NumSamples; n++) {
            const int x = cx * 8 + n % 9, y = cy * 8 + n / 9 % 9, z = cz * 8 + n / 81;
            // The sample itself is not part of the mean, and the division drops the remainder. The
            // neighbours come from the original field, so a pass must not read values it has
            // already smoothed.
            const int Sum = F(x - 1, y, z) + F(x + 1, y, z) + F(x, y - 1, z) + F(x, y + 1, z) + F(x, y, z - 1) + F(x, y, z + 1);
            ASSERT_EQ(Cell->Vox[n], Sum / 6) << x << " " << y << " " << z;
        }
    }
}

TEST_F(WholeVolumeOps, EveryPassSmoothsThePreviousResult) {
    std::vector<double> Rough;
    for (int Passes : {0, 1, 2}) {
        ClearScene();
        VolumeObject &o = Add();
        const Field b = Ball(cVec3(0, 0, 0), 11);
        Fill(o, -2, 1, [&](int x, int y, int z) {
            // The noise adds between -6000 and 5999; the clamp keeps the sum from wrapping around
            // in 16 bits.
            return uint16_t(std::clamp(int(b(x, y, z)) + int(Noise(x, y, z) % 12000) - 6000, 0, 65535));
        });
        o.TotalSmooth(Passes);
        Rough.push_back(Roughness(o, -12, 12));
    }
    EXPECT_LT(Rough[1], Rough[0] * 0.8);
    // If the second pass started again from the original samples, it would give the first result
    // once more and this drop would not appear.
    EXPECT_LT(Rough[2], Rough[1] * 0.9);
}

// ---- the doubling

TEST_F(WholeVolumeOps, DoublingCoversEveryCellHalvesTheTransformAndIsOneStep) {
    VolumeObject &o = Add();
    // Starts at scale 2 so that halving is visible: twice the voxels at scale 1 keep the world
    // size.
    o.SetTransform(cMat4::Scaling(2.0f));
    const Field b = Ball(cVec3(0, 0, 0), 11);
    Fill(o, -2, 1, b);
    // A full cell well away from the ball, to check how a cell without a sample array is split.
    FillCell(o, 4, 0, 0, [](int) { return uint16_t(65535); });
    DropCopies(o);
    // An earlier step.
    o.GetCell(-2, -2, -2, false, true, false);
    Volume_Undo::Drop(nullptr, nullptr);
    ASSERT_EQ(UndoMaster::UndoLevel, 1);
    const std::vector<int> Before = Samples(o, -17, 33);
    std::vector<tri_DWORD> Old;  // the cells that hold anything
    hash_context c;
    while (auto *r = o.Cells.next_key(c))
        if (r->value->Vox != nullptr || r->value->Uniform != 0) Old.push_back(r->key);

    o.GrowDencity();
    for (const tri_DWORD &k : Old) {
        const int x = int32_t(k.V1), y = int32_t(k.V2), z = int32_t(k.V3);
        for (int d = 0; d < 8; d++) {
            // Cell x splits into 2x and 2x + 1, and the bits of d choose the half on each axis.
            // This holds for negative cells too: -2 gives -4 and -3.
            const VolumeCell *Kid = o.GetCell(2 * x + (d & 1), 2 * y + (d >> 1 & 1), 2 * z + (d >> 2), false, false, false);
            if (Kid != nullptr) continue;
            // Only a child that came out empty is dropped (by the final DelUnused): its parent
            // octant lay outside the surface.
            for (int n = 0; n < 125; n++) {
                // A child covers four parent voxels per axis, which is five samples with both
                // ends, hence 5 x 5 x 5 = 125. With bit 0 of d set, lx runs from 4 to 8.
                const int lx = 4 * (d & 1) + n % 5, ly = 4 * (d >> 1 & 1) + n / 5 % 5, lz = 4 * (d >> 2) + n / 25;
                ASSERT_LT(b(8 * x + lx, 8 * y + ly, 8 * z + lz), 0x8000) << x << " " << y << " " << z << " " << d;
            }
        }
    }
    // The loop above compares with the ball alone, which is empty around cell 4, so it would
    // accept missing children there. This one requires all eight children of the full cell, (8..9,
    // 0..1, 0..1).
    for (int d = 0; d < 8; d++) {
        const VolumeCell *Kid = o.GetCell(8 + (d & 1), d >> 1 & 1, d >> 2, false, false, false);
        ASSERT_NE(Kid, nullptr);
        EXPECT_EQ(Kid->Vox, nullptr) << "a uniform parent gives uniform children";
        EXPECT_EQ(Kid->Uniform, 65535);
    }
    EXPECT_EQ(At(o, 0, 0, 0), 65535);
    EXPECT_EQ(At(o, 30, 0, 0), 0);
    // Voxel 20 lies where 10 was, at 0.75 of full value on the ramp, and voxel 24 where 12 was, at
    // 0.25, so the surface runs between them.
    EXPECT_GT(At(o, 20, 0, 0), 0x8000) << "radius 11 became 22";
    EXPECT_LT(At(o, 24, 0, 0), 0x8000);
    EXPECT_FLOAT_EQ(o.Scale, 1.0f);
    EXPECT_EQ(UndoMaster::UndoLevel, 1) << "the earlier step is gone, the doubling is the only one";
    UndoMaster::Undo();
    EXPECT_EQ(Samples(o, -17, 33), Before);
    EXPECT_FLOAT_EQ(o.Scale, 2.0f);
}

// ---- cavities, offset, relief

TEST_F(WholeVolumeOps, CloseInnerHolesFillsTheCavityAndKeepsTheOutside) {
    VolumeObject &o = Add();
    const Field Outer = Ball(cVec3(0, 0, 0), 14), Inner = Ball(cVec3(0.2f, 0.1f, -0.3f), 7);
    // Subtracting the inner ball leaves a shell from about 7 to 14. At the centre 65535 - 65535
    // gives 0, and the max keeps differences from going below 0 and wrapping.
    Fill(o, -3, 2, [&](int x, int y, int z) { return uint16_t(std::max(0, int(Outer(x, y, z)) - int(Inner(x, y, z)))); });
    MeshAll(o);
    ASSERT_LT(At(o, 0, 0, 0), 0x8000);
    o.CloseInnerHoles();
    for (int x = -5; x <= 5; x++) EXPECT_GE(At(o, x, 0, 0), 0x8000) << x;
    // The ramp of the outer ball ends at 16, so these samples were 0 before and must stay exactly
    // 0.
    for (int x : {-18, -17, 17, 18}) EXPECT_EQ(At(o, x, 0, 0), 0) << x;
    EXPECT_GE(At(o, 12, 0, 0), 0x8000);
}

// The cell normals point into the solid: a positive offset grows it.
TEST_F(WholeVolumeOps, ExtrudeMovesTheSurfaceAgainstTheNormals) {
    // The ball has radius 14. Growing by 3 puts the surface at 17, between 16 and 19, with or
    // without Clear. Shrinking by 3 gives 11, between 9 and 13, if the old content is cleared; if
    // it is kept, the old ball still covers the smaller one and the surface stays at 14.
    const struct {
        float Offset;
        bool Clear;
        int Inside, Outside;  // x of a sample on either side afterwards
    } Rows[] = {{3, true, 16, 19}, {3, false, 16, 19}, {-3, false, 13, 16}, {-3, true, 9, 13}};
    for (const auto &r : Rows) {
        ClearScene();
        VolumeObject &o = Add();
        Fill(o, -3, 2, Ball(cVec3(0, 0, 0), 14));
        MeshAll(o);
        DropCopies(o);
        o.ExtrudeVO(r.Offset, 0, r.Clear);
        EXPECT_GE(At(o, r.Inside, 0, 0), 0x8000) << r.Offset << " " << r.Clear;
        EXPECT_LT(At(o, r.Outside, 0, 0), 0x8000) << r.Offset << " " << r.Clear;
        EXPECT_GE(At(o, 0, 0, 0), 0x8000);
    }
}

TEST_F(WholeVolumeOps, ReliefFlattensBackFacingPartsByTheFactor) {
    const struct {
        float Factor;
        float Kept;  // of a back-facing vertex's height
    } Rows[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.5f, 0.5f}};
    for (const auto &r : Rows) {
        ClearScene();
        VolumeObject &o = Add();
        Fill(o, -3, 2, Ball(cVec3(0, 0, 0), 12));
        MeshAll(o);
        DropCopies(o);
        // Holds the cell and the vertex index along with the old position, so each vertex can be
        // found again afterwards. This relies on the relief moving vertices in place.
        struct Vert {
            VolumeCell *Cell;
            int i;
            cVec3 Pos, Normal;
        };
        std::vector<Vert> Before;
        hash_context c;
        while (VolumeCell **p = o.Cells.next(c))
            if ((*p)->Attrib)
                for (int i = 0; i < (*p)->Attrib->Verts.Count(); i++)
                    Before.push_back({*p, i, (*p)->Attrib->Verts[i].Pos, (*p)->Attrib->Verts[i].Normal});
        // The plane x = -4 facing +x: the ball's left cap lies behind it.
        o.Barelief(cVec3(-4, 0, 0), cVec3(1, 0, 0), r.Factor);
        int Checked = 0;
        for (const Vert &v : Before) {
            const cVec3 p = v.Cell->Attrib->Verts[v.i].Pos;
            const float d = v.Pos.x + 4;
            // Vertices on or behind the plane are not moved at all.
            if (d <= 0) {
                EXPECT_EQ(p.x, v.Pos.x);
            } else if (v.Normal.x > 0) {
                // Normals point into the solid, so a positive x normal belongs to the ball's left
                // half. Those vertices end up just above the plane: a height of 2 becomes 0.01.
                EXPECT_NEAR(p.x + 4, 0.005f * d, 1e-3f);
            } else {
                // The right half keeps the given share of its height: with factor 0.5, a vertex at
                // x = 8 is 12 above the plane and moves to height 6, which is x = 2.
                EXPECT_NEAR(p.x + 4, r.Kept * d, 1e-3f);
                Checked++;
            }
        }
        EXPECT_GT(Checked, 50);
    }
}

// ---- symmetry

TEST_F(WholeVolumeOps, SymmetryKeepsThePickedSideOfEveryMaskedPlane) {
    // Masks 3 and 5 combine two planes: x with y, and x with z. The sign of the pick on each
    // masked axis says which side is the source.
    const struct {
        int Mask;
        cVec3 Pick;
    } Rows[] = {{1, {5, 3, 2}}, {1, {-5, 3, 2}}, {3, {5, -3, 2}}, {5, {-5, 3, 2}}};
    for (const auto &r : Rows) {
        ClearScene();
        VolumeObject &o = Add();
        // Noise has no symmetry of its own, so equal mirror samples can only come from the
        // operation.
        const Field f = [](int x, int y, int z) { return uint16_t(Noise(x, y, z)); };
        Fill(o, -2, 1, f);
        s_Mask = r.Mask;
        o.LastPickPos = r.Pick;
        o.Symmetry();
        const int sx = r.Pick.x > 0 ? 1 : -1, sy = r.Pick.y > 0 ? 1 : -1, sz = r.Pick.z > 0 ? 1 : -1;
        for (int z = -15; z <= 15; z++)
            for (int y = -15; y <= 15; y++)
                for (int x = -15; x <= 15; x++) {
                    const int v = At(o, x, y, z);
                    // Each masked plane on its own: the object equals its mirror image.
                    if (r.Mask & 1) {
                        ASSERT_EQ(v, At(o, -x, y, z));
                    }
                    if (r.Mask & 2) {
                        ASSERT_EQ(v, At(o, x, -y, z));
                    }
                    if (r.Mask & 4) {
                        ASSERT_EQ(v, At(o, x, y, -z));
                    }
                    // An axis outside the mask sets no limit, and samples on a masked plane are
                    // left out. With mask 3 and pick (5, -3, 2), voxel (4, -2, -7) is on the kept
                    // side, because z is not masked.
                    const bool Kept = (!(r.Mask & 1) || x * sx > 0) && (!(r.Mask & 2) || y * sy > 0) &&
                                      (!(r.Mask & 4) || z * sz > 0);
                    if (Kept) {
                        ASSERT_EQ(v, f(x, y, z)) << "the picked side is the source";
                    }
                }
    }
}

TEST_F(WholeVolumeOps, SymmetryWithoutMaskChangesNothing) {
    VolumeObject &o = Add();
    Fill(o, -1, 0, [](int x, int y, int z) { return uint16_t(Noise(x, y, z)); });
    const uint64_t Before = VolumeHash(o);
    // SetUp left the mask at 0, so neither this call nor the copy below may alter o.
    o.Symmetry();
    o.CopyWithSymmetryTo(&Add(), false);
    EXPECT_EQ(VolumeHash(o), Before);
}

// ---- flip and the mirrored copy

TEST_F(WholeVolumeOps, FlipTwiceRestoresTheObjectAndOnceMirrorsIt) {
    VolumeObject &o = Add();
    o.ObjectId = 77;
    // The centre is off the origin on each axis, so a mirrored ball differs from the original.
    // Cells -2..1 map onto themselves under x to -x - 1.
    Fill(o, -2, 1, Ball(cVec3(3.5f, -2, 1), 11));
    MeshAll(o);
    const uint64_t Before = VolumeHash(o);
    const int At3 = At(o, 3, 1, 2);
    const VolumeCell *Zero = o.GetCell(0, 1, 0, false, false, false);
    ASSERT_NE(Zero, nullptr);
    const int Faces = Zero->Attrib != nullptr ? Zero->Attrib->Faces.Count() : 0;
    const uint16_t F1 = Faces > 0 ? Zero->Attrib->Faces[1] : 0;
    o.Flip(true, false, false);
    // The pointers are compared, not the contents: the flip must move the same cell object to its
    // new key. Cell 0 covers voxels 0..8, which mirror to -8..0, the range of cell -1.
    EXPECT_EQ(o.GetCell(-1, 1, 0, false, false, false), Zero) << "cell x = 0 moves to -1";
    EXPECT_EQ(At(o, -3, 1, 2), At3) << "voxel 3 moves to -3";
    if (Faces > 0) {
        // Mirroring turns triangles inside out, and exchanging the first two indices of each turns
        // them back, so the old second index now comes first.
        EXPECT_EQ(Zero->Attrib->Faces[0], F1) << "the winding is restored by the exchange";
    }
    EXPECT_EQ(UndoMaster::UndoLevel, 1);
    o.Flip(true, false, false);
    EXPECT_EQ(VolumeHash(o), Before);
    UndoMaster::Undo();  // flips again, without a record of its own
    // The second flip had brought the original back, so undoing it must leave the object mirrored
    // once, with the first flip as the one step remaining.
    EXPECT_EQ(At(o, -3, 1, 2), At3);
    EXPECT_EQ(UndoMaster::UndoLevel, 1);
}

TEST_F(WholeVolumeOps, CopyWithSymmetryMirrorsCellByCell) {
    VolumeObject &o = Add();
    Fill(o, -2, 1, Ball(cVec3(3.5f, -2, 1), 11));
    MeshAll(o);
    o.SetTransform(cMat4::Translation(1, 2, 3));
    VolumeObject &d = Add();
    s_Mask = 1;
    o.CopyWithSymmetryTo(&d, false);
    int Cells = 0;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const int x = int32_t(r->key.V1), y = int32_t(r->key.V2), z = int32_t(r->key.V3);
        const VolumeCell *s = r->value, *m = d.GetCell(-x - 1, y, z, false, false, false);
        ASSERT_NE(m, nullptr);
        for (int k = 0; k < 9; k++)
            for (int j = 0; j < 9; j++)
                for (int i = 0; i < 9; i++) {
                    const int a = s->Vox ? s->Vox[VolumeCell::Index(i, j, k)] : s->Uniform;
                    // The sample order is reversed along x: sample 3 of cell 0 is voxel 3 and goes
                    // to sample 5 of cell -1, which is -8 + 5 = -3.
                    const int b = m->Vox ? m->Vox[VolumeCell::Index(8 - i, j, k)] : m->Uniform;
                    ASSERT_EQ(a, b);
                }
        if (s->Attrib != nullptr) {
            ASSERT_EQ(m->Attrib->Verts.Count(), s->Attrib->Verts.Count());
            for (int v = 0; v < s->Attrib->Verts.Count(); v++) {
                EXPECT_EQ(m->Attrib->Verts[v].Pos.x, -s->Attrib->Verts[v].Pos.x);
                EXPECT_EQ(m->Attrib->Verts[v].Normal.y, s->Attrib->Verts[v].Normal.y);
            }
            for (int f = 0; f + 2 < s->Attrib->Faces.Count(); f += 3) {
                // Here the last two indices of each triangle are exchanged, which restores the
                // winding just as well.
                EXPECT_EQ(m->Attrib->Faces[f + 1], s->Attrib->Faces[f + 2]);
            }
        }
        Cells++;
    }
    // Each source cell was matched to its own mirrored cell, so equal counts mean that the copy
    // has no others.
    EXPECT_EQ(d.Cells.elem_count(), Cells);
    EXPECT_FALSE(nequalM(d.Transform, o.Transform));
    EXPECT_EQ(At(d, -4, -2, 1), At(o, 3, -2, 1));
}

// ---- re-voxelising

TEST_F(WholeVolumeOps, MakeUniformKeepsTheWorldShape) {
    VolumeObject &o = Add();
    o.SetTransform(cMat4::Scaling(2, 3, 4));
    Fill(o, -3, 2, Ball(cVec3(0, 0, 0), 12));
    MeshAll(o);
    DropCopies(o);
    const AABoundBox Old = WorldBox(o);
    o.MakeUniform();
    // The smallest of the three scales becomes the common one, so no axis loses detail; y and z
    // get 1.5 and 2 times as many voxels instead.
    EXPECT_FLOAT_EQ(o.Scale, 2.0f);
    EXPECT_FALSE(nequalM(o.Transform, cMat4::Scaling(2.0f)));
    // The box is taken from vertices, so the new samples must be meshed before it can be measured
    // again.
    MeshAll(o);
    const AABoundBox New = WorldBox(o);
    for (int a = 0; a < 3; a++) {
        // The allowance is in world units, slightly more than one voxel of size 2. Indexing from x
        // steps through x, y and z.
        EXPECT_NEAR((&New.Min.x)[a], (&Old.Min.x)[a], 2.5f) << a;
        EXPECT_NEAR((&New.Max.x)[a], (&Old.Max.x)[a], 2.5f) << a;
    }
    EXPECT_GE(At(o, 0, 0, 23), 0x8000) << "z stretched twice: radius 48 world, 24 voxels of 2";
}

TEST_F(WholeVolumeOps, MergeOutOfAMirroringTransformIsNotInsideOut) {
    const struct {
        // The mirrored row takes the centre from x = 10 to -10; the identity row is the plain case
        // to compare with.
        cMat4 Src;
        float WorldX;  // of the ball's centre
    } Rows[] = {{cMat4::Scaling(-1, 1, 1), -10}, {cMat4::Identity, 10}};
    for (const auto &r : Rows) {
        ClearScene();
        VolumeObject &o = Add();
        o.SetTransform(r.Src);
        Fill(o, -1, 3, Ball(cVec3(10, 0, 0), 8));
        MeshAll(o);
        VolumeObject &d = Add();
        o.MergeToOtherVO(&d, 0);
        const int wx = int(r.WorldX);
        EXPECT_GE(At(d, wx, 0, 0), 0x8000);
        EXPECT_GE(At(d, wx + 5, 0, 0), 0x8000);
        // The ball and its ramp end 10 voxels from the centre, so 11 must read 0. A merge turned
        // inside out would fill this point and leave the centre empty.
        EXPECT_EQ(At(d, wx + 11, 0, 0), 0);
        EXPECT_EQ(At(d, -wx, 0, 0), 0);
    }
}

TEST_F(WholeVolumeOps, MergeOfASetPlacesEachObjectByItsWorldMatrix) {
    const struct {
        bool Clear;
        bool OldKept;
    } Rows[] = {{true, false}, {false, true}};
    for (const auto &r : Rows) {
        ClearScene();
        VolumeObject &a = Add();
        Fill(a, -2, 1, Ball(cVec3(0, 0, 0), 8));
        MeshAll(a);
        VolumeObject &b = Add();
        Fill(b, -2, 1, Ball(cVec3(0, 0, 0), 6));
        MeshAll(b);
        DynArray<VORenderQueue, 15> Set;
        VORenderQueue e{};
        e.VObj = &b;
        e.Transform = cMat4::Translation(20, 0, 0);
        // The inverse is given by hand and must match Transform: the two translations cancel.
        e.InvTransform = cMat4::Translation(-20, 0, 0);
        Set.Add(e);
        a.MergeVOSset(Set, r.Clear, false);
        EXPECT_GE(At(a, 20, 0, 0), 0x8000);
        // The ball of radius 6 now sits at 20 and reaches 26, so 25 is inside and 28 lies past its
        // ramp.
        EXPECT_GE(At(a, 25, 0, 0), 0x8000);
        EXPECT_LT(At(a, 28, 0, 0), 0x8000);
        // Voxel 0 belongs to the target's own ball, which stays only when Clear is false.
        EXPECT_EQ(At(a, 0, 0, 0) >= 0x8000, r.OldKept) << r.Clear;
    }
}

TEST_F(WholeVolumeOps, HullShellMergesBetweenItsTwoOffsets) {
    VolumeObject &o = Add();
    Fill(o, -3, 2, Ball(cVec3(0, 0, 0), 12));
    MeshAll(o);
    VolumeObject &d = Add();
    o.MergeHullToOtherVO(&d, 2, 3, false);
    EXPECT_LT(At(d, 0, 0, 0), 0x8000);
    // With offsets 2 and 3 around radius 12 the shell is 9 to 14 or 10 to 15, depending on which
    // one goes inward. Voxels 7, 12 and 16 give the same answer for both.
    EXPECT_LT(At(d, 7, 0, 0), 0x8000);
    EXPECT_GE(At(d, 12, 0, 0), 0x8000);
    EXPECT_LT(At(d, 16, 0, 0), 0x8000);
}

} // namespace
