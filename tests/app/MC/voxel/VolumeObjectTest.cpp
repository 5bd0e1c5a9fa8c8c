// Cells, samples, dirt, deletion and the bit set of a voxel object.
#include "app/MC/voxel/VolumeBitSet.h"
#include "app/MC/voxel/VolumeObject.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <cstring>

#include <set>
#include <tuple>

namespace {
// Copies the stored value to v when the key is found. On a miss v keeps what the caller put there,
// so callers that check the value start it at something the table would not hold.
bool Has(uni_hash<unsigned int, tri_DWORD, 62144, 1024> &h, int x, int y, int z, unsigned int *v = nullptr) {
    unsigned int *p = h.get(VolumeObject::Key(x, y, z));
    if (p != nullptr && v != nullptr) {
        *v = *p;
    }
    return p != nullptr;
}
} // namespace

TEST(VolumeObject, ConstructorDefaults) {
    VolumeObject a, b;
    EXPECT_NE(a.ObjectId, 0u);
    EXPECT_NE(a.ObjectId, b.ObjectId) << "ids never repeat in a run";
    EXPECT_EQ(a.BorderWidth, 4);
    // Min starts above max, which marks an object without cells. The first cell created then pulls
    // both bounds to itself, as the next test shows when CellMin[0] becomes -1.
    EXPECT_EQ(a.CellMin[0], 10000);
    EXPECT_EQ(a.CellMax[2], -10000);
    EXPECT_TRUE(a.VisChanged);
    EXPECT_TRUE(a.ClampLargeShapes);
    EXPECT_EQ(a.DirtyGroups.hash_size, 65536);
    EXPECT_EQ(a.RemeshCells.hash_size, 65536);
    EXPECT_TRUE(VolumeObject::AllowBB);
    EXPECT_FALSE(VolumeObject::AllowProgress);
    EXPECT_EQ(a.BoxTree.Levels.Count(), 6);
    // The counts fall by 8 twice, as one parent box stands for 2 x 2 x 2 children, then by 4 to
    // 2048, where they stay for the upper levels.
    const int Buckets[6] = {524288, 65536, 8192, 2048, 2048, 2048};
    for (int L = 0; L < 6; L++) {
        EXPECT_EQ(a.BoxTree.Levels[L]->Boxes.hash_size, Buckets[L]) << "level " << L;
    }
}

TEST(VolumeObject, NegativeVoxelLiesInCellMinusOne) {
    VolumeObject o;
    VOCellCash c;
    // Cell and local coordinates round down: voxel -1 gives cell -1 and local -1 - 8 * -1 = 7.
    // Division towards zero would put it in cell 0 at local -1, outside the array.
    o.SetPreciseValue(-1, 0, 0, 1234, c);
    EXPECT_EQ(c.x, -1);
    EXPECT_EQ(c.y, 0);
    // With the first flag false GetCell is a pure lookup and returns null for a missing cell. With
    // true it creates the cell.
    VolumeCell *Cell = o.GetCell(-1, 0, 0, false, false, false);
    ASSERT_NE(Cell, nullptr);
    ASSERT_NE(Cell->Vox, nullptr);
    EXPECT_EQ(Cell->Vox[VolumeCell::Index(7, 0, 0)], 1234) << "local x 7";
    EXPECT_TRUE(o.DirtyGroups.get(VolumeObject::Key(-1, 0, 0)) != nullptr) << "group -1";
    EXPECT_EQ(o.CellMin[0], -1);
}

// A mark's dirty group is its cell coordinates divided by the group size, rounded down, out to
// the ends of the coordinate range (where the rounding once overflowed).
TEST(VolumeObject, DirtyGroupRoundsDownAcrossTheWholeRange) {
    // Besides the range ends, the values sit on both sides of a group edge. With a group size of
    // 6, -7 gives -2, -6 and -5 give -1, 5 gives 0 and 6 gives 1.
    const int Coords[] = {INT_MIN, INT_MIN + 1, INT_MIN + 6, -7, -6, -5, -1, 0, 5, 6, INT_MAX};
    for (int x : Coords) {
        VolumeObject o;
        o.MarkDirtyCell(x, x, 0, false);
        // The expected value is worked out in 64 bits because -INT_MIN does not fit in an int. For
        // x = -7 and size 6 it is -((7 + 5) / 6) = -2, and for x = -6 it is -(11 / 6) = -1.
        const int64_t g = x >= 0 ? int64_t(x) / o.DirtyGroupSize : -((-int64_t(x) + o.DirtyGroupSize - 1) / o.DirtyGroupSize);
        const int32_t G = int32_t(g);
        EXPECT_NE(o.DirtyGroups.get(VolumeObject::Key(G, G, 0)), nullptr) << x;
        EXPECT_NE(o.RemeshCells.get(VolumeObject::Key(x, x, 0)), nullptr) << x;
    }
}

TEST(VolumeObject, FreshCellReadsZeroAndIsOutside) {
    VolumeObject o;
    VolumeCell *Cell = o.GetCell(2, 3, 4, true, false, false);
    ASSERT_NE(Cell, nullptr);
    // A new cell has no sample array. While Vox is null, Uniform stands for all its samples, so
    // code must test Vox before indexing it.
    EXPECT_EQ(Cell->Vox, nullptr);
    // Nine samples a side are the cell's own 8 plus one layer copied from the next cell, which
    // makes 9 * 9 * 9 = 729 in the array.
    EXPECT_EQ(Cell->Side, 9);
    EXPECT_EQ(Cell->Flags, VolumeCell::Dirty | VolumeCell::HasOutside);
    EXPECT_EQ(Cell->Owner, &o);
    EXPECT_EQ(o.RemeshCells.elem_count(), 0) << "creation does not mark";
    VOCellCash c;
    for (int i = 0; i < 9; i++) {
        // The first eight voxels lie in cell (2, 3, 4). The last has x = 24, which is cell 3 and
        // does not exist, so this also covers a read from a missing cell.
        EXPECT_EQ(o.GetPreciseValue(16 + i, 24 + i % 8, 32 + i / 2, c, false), i == 8 ? 0 : 0);
    }
}

// The compaction cases, one per row.
TEST(VolumeCell, CompactTable) {
    // A sample with its top bit set (0x8000 and up) counts as inside, one below as outside. So
    // 40000 gives HasInside alone, while 7 mixed with 9 gives HasOutside alone: the values differ
    // but do not cross the surface.
    struct Row {
        const char *Why;
        int Fill;          // the value of every sample
        int Odd;           // -1: none; else the value of sample 5
        bool AllowFree;
        bool KeepsArray;
        uint8_t Summary;   // HasOutside | HasInside
        uint8_t Kept;      // UniformKept or 0
        int Uniform;
    } Rows[] = {
        {"0x8000 in a uniform-0 cell crosses the surface", 0, 0x8000, true, true,
         VolumeCell::HasOutside | VolumeCell::HasInside, 0, 0},
        {"729 equal writes drop the array", 40000, -1, true, false, VolumeCell::HasInside, 0, 40000},
        {"without allow free the uniform array stays", 40000, -1, false, true, VolumeCell::HasInside,
         VolumeCell::UniformKept, 40000},
        {"mixed samples keep the array, Uniform is sample 0", 7, 9, true, true, VolumeCell::HasOutside, 0, 7},
    };
    for (const Row &r : Rows) {
        VolumeObject o;
        VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
        Cell->Explicit(3, false);
        ASSERT_NE(Cell->Vox, nullptr);
        EXPECT_TRUE(Cell->Flags & VolumeCell::MadeExplicit);
        // Border samples are filled too, because Compact judges all 729 of them. One left at
        // another value would make the cell mixed.
        for (int i = 0; i < VolumeCell::NumSamples; i++) {
            Cell->Vox[i] = uint16_t(r.Fill);
        }
        if (r.Odd >= 0) {
            Cell->Vox[5] = uint16_t(r.Odd);
        }
        Cell->Compact(r.AllowFree, false);
        EXPECT_EQ(Cell->Vox != nullptr, r.KeepsArray) << r.Why;
        // Only the two summary bits are compared, since other bits such as Dirty may be set as
        // well.
        EXPECT_EQ(Cell->Flags & (VolumeCell::HasOutside | VolumeCell::HasInside), r.Summary) << r.Why;
        EXPECT_EQ(Cell->Flags & VolumeCell::UniformKept, r.Kept) << r.Why;
        EXPECT_EQ(Cell->Uniform, r.Uniform) << r.Why;
        EXPECT_FALSE(Cell->Flags & VolumeCell::MadeExplicit) << r.Why;
    }
}

TEST(VolumeCell, Compact8IgnoresBorderCopies) {
    VolumeObject o;
    VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
    // The test needs this call to leave equal samples behind, as just one is written afterwards.
    Cell->Explicit(3, false);
    // Local x = 8 is a copy of the neighbour's local x = 0. Compact8 judges only the cell's own
    // samples, 0 to 7 on each axis, so this inside value neither keeps the array nor sets
    // HasInside. Compact would see both sides and keep the array.
    Cell->Vox[VolumeCell::Index(8, 3, 3)] = 65535;
    Cell->Compact8();
    EXPECT_EQ(Cell->Vox, nullptr) << "only the border differs";
    EXPECT_EQ(Cell->Flags & (VolumeCell::HasOutside | VolumeCell::HasInside), VolumeCell::HasOutside);
}

TEST(VolumeCell, ExplicitModes) {
    VolumeObject o;
    VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
    Cell->Uniform = 500;
    // Mode 1 allocates the array but puts off the fill. While FillPending is set the array does
    // not yet show the cell's value: it reads 0 here although Uniform is 500.
    Cell->Explicit(1, false);
    ASSERT_NE(Cell->Vox, nullptr);
    EXPECT_TRUE(Cell->Flags & VolumeCell::FillPending);
    EXPECT_EQ(Cell->Vox[100], 0) << "fill waits";
    // Mode 2 on a cell that already has an array carries out the waiting fill from Uniform and
    // clears the flag. The checks take a middle sample and 728, the last one.
    Cell->Explicit(2, false);
    EXPECT_FALSE(Cell->Flags & VolumeCell::FillPending);
    EXPECT_EQ(Cell->Vox[100], 500);
    EXPECT_EQ(Cell->Vox[728], 500);
}

TEST(VolumeObject, SetPreciseValueWritesBorderCopies) {
    // A voxel at a multiple of 8 on an axis is stored twice along that axis: at local 0 of its own
    // cell and at local 8 of the one before. So (8, 8, 8) lands in 2 * 2 * 2 = 8 cells, (8, 9, 9)
    // in 2 and (9, 9, 9) in 1. Missing neighbours are created by the write.
    struct Row {
        int v[3];
        std::set<std::tuple<int, int, int>> Cells;
    } Rows[] = {
        {{8, 8, 8},
         {{1, 1, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}}},
        {{9, 9, 9}, {{1, 1, 1}}},
        {{8, 9, 9}, {{1, 1, 1}, {0, 1, 1}}},
    };
    for (const Row &r : Rows) {
        VolumeObject o;
        VOCellCash c;
        o.SetPreciseValue(r.v[0], r.v[1], r.v[2], 777, c);
        std::set<std::tuple<int, int, int>> Got;
        hash_context h;
        while (auto *e = o.Cells.next_key(h)) {
            Got.insert({int(e->key.V1), int(e->key.V2), int(e->key.V3)});
            const VolumeCell *Cell = e->value;
            ASSERT_NE(Cell->Vox, nullptr);
            // The same voxel has a different local position in each cell: x = 8 is local 0 in cell
            // 1 and local 8 in cell 0.
            const int lx = r.v[0] - 8 * int(e->key.V1), ly = r.v[1] - 8 * int(e->key.V2),
                      lz = r.v[2] - 8 * int(e->key.V3);
            EXPECT_EQ(Cell->Vox[VolumeCell::Index(lx, ly, lz)], 777);
            EXPECT_NE(Cell->Backup, nullptr) << "undo copy before the first write";
            EXPECT_TRUE(Has(o.RemeshCells, int(e->key.V1), int(e->key.V2), int(e->key.V3)));
        }
        EXPECT_EQ(Got, r.Cells);
        // Neighbours that receive only a border copy get an undo copy too, so undo can restore
        // every cell the write changed.
        EXPECT_EQ(o.BackupCount, int(r.Cells.size()));
    }
}

TEST(VolumeObject, CachedMissDoesNotSearchAgain) {
    VolumeObject o;
    VOCellCash c;
    // Voxels (3, 3, 3) and (4, 4, 4) share cell (0, 0, 0). The cache stores that cell's
    // coordinates with a null pointer, meaning "looked up, not there", so code that creates cells
    // by another route should not go on reading with an old cache.
    EXPECT_EQ(o.GetPreciseValue(3, 3, 3, c, false), 0);
    EXPECT_EQ(c.Cell, nullptr);
    EXPECT_EQ(c.x, 0);
    // A cell created behind the cache's back stays unseen until the cache moves on.
    VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
    Cell->Uniform = 9;
    EXPECT_EQ(o.GetPreciseValue(4, 4, 4, c, false), 0) << "served from the cached miss";
    VOCellCash Fresh;
    EXPECT_EQ(o.GetPreciseValue(4, 4, 4, Fresh, false), 9);
}

TEST(VolumeObject, FromBackupReadsTheCopy) {
    VolumeObject o;
    VOCellCash c;
    o.SetPreciseValue(1, 1, 1, 100, c);
    // With the old copies gone, the second write takes a new one, which holds the 100 that the
    // backup read expects.
    DropBackups(o);
    VOCellCash c2;
    o.SetPreciseValue(1, 1, 1, 200, c2);
    VOCellCash r1, r2;
    EXPECT_EQ(o.GetPreciseValue(1, 1, 1, r1, true), 100);
    EXPECT_EQ(o.GetPreciseValue(1, 1, 1, r2, false), 200);
}

TEST(VolumeObject, GetPreciseValueRefCreatesAndNeverNull) {
    VolumeObject o;
    VOCellCash c;
    // Voxel -9 lies in cell -2 at local -9 + 16 = 7.
    uint16_t *p = o.GetPreciseValueRef(-9, 0, 0, c);
    ASSERT_NE(p, nullptr);
    *p = 4242;
    VOCellCash r;
    EXPECT_EQ(o.GetPreciseValue(-9, 0, 0, r, false), 4242);
    // The pointer reaches a single sample. The caller gets no undo copy, and the copies of this
    // voxel in the cells at y = -1 and z = -1 are not changed by writing through it.
    EXPECT_EQ(o.GetCell(-2, 0, 0, false, false, false)->Backup, nullptr) << "no undo copy";
    // The mark is made when the pointer is handed out, since a later write through it cannot mark
    // anything.
    EXPECT_TRUE(Has(o.RemeshCells, -2, 0, 0));
}

TEST(VolumeObject, MarkDirtyCellSets) {
    // A false mark stores 1 and a true mark stores 2. The second call replaces the value of the
    // first, whichever way round they come, and adds no second entry.
    struct Row {
        bool First, Second;
        unsigned int Expect;
    } Rows[] = {
        {true, false, 1},  // samples changed wins over a surface refresh marked before
        {false, true, 2},  // the last mark decides
        {true, true, 2},
    };
    for (const Row &r : Rows) {
        VolumeObject o;
        o.MarkDirtyCell(-7, 5, 12, r.First);
        o.MarkDirtyCell(-7, 5, 12, r.Second);
        unsigned int v = 0;
        EXPECT_TRUE(Has(o.RemeshCells, -7, 5, 12, &v));
        EXPECT_EQ(v, r.Expect);
        EXPECT_TRUE(Has(o.RedrawCells, -7, 5, 12));
        // With groups of 6 cells, -7 falls in group -2, 5 in group 0 and 12 in group 2.
        EXPECT_TRUE(Has(o.DirtyGroups, -2, 0, 2)) << "groups round towards minus infinity";
        EXPECT_EQ(o.RemeshCells.elem_count(), 1);
    }
}

TEST(VolumeObject, MarkDirtyCellWidensDirtRect) {
    VolumeObject o;
    // DirtRect is static and so shared by all objects. The test sets it to a known start and
    // zeroes it at the end to keep later tests independent.
    VolumeObject::DirtRect = {10, 10, 5, 5};
    VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
    ASSERT_TRUE(Cell->AllocAttributes());
    // The cell's rect is x, y, width, height and covers x 2 to 22 and y 12 to 15. Joined with
    // DirtRect, 10 to 15 on both axes, it gives x 2 to 22 and y 10 to 15, hence 2, 10, 20, 5.
    const int16_t r[4] = {2, 12, 20, 3};
    std::copy(r, r + 4, Cell->Attrib->ScreenRect);
    const uint16_t Stamp = Cell->RectStamp;
    o.MarkDirtyCell(0, 0, 0, false);
    // The subtraction is done in int, so the cast back to 16 bits is needed when the stamp wraps.
    // From 0 it would go to 64302, and 0 - 64302 cast to uint16_t is 1234 again.
    EXPECT_EQ(uint16_t(Stamp - Cell->RectStamp), 1234);
    EXPECT_FLOAT_EQ(VolumeObject::DirtRect.x, 2);
    EXPECT_FLOAT_EQ(VolumeObject::DirtRect.y, 10);
    EXPECT_FLOAT_EQ(VolumeObject::DirtRect.w, 20);
    EXPECT_FLOAT_EQ(VolumeObject::DirtRect.h, 5);
    VolumeObject::DirtRect = {0, 0, 0, 0};
}

// One touch for n leaves the cell and DirtRect as n touches do: the stamp wraps alike, and
// the flag and the widened rect are the same after the first.
TEST(VolumeObject, TouchDirtyCellTimesEqualsRepeatedTouches) {
    struct Row {
        int Times;
        uint16_t Stamp;
        bool Rect;
    };
    // The rows mix stamps that wrap with ones that do not, with and without a screen rect. At a
    // step of 1234, 60 touches take off 74040, more than 16 bits hold, so 12345 must end at 3841
    // either way.
    const Row Rows[] = {{1, 0, false}, {2, 1000, true}, {7, 5, true}, {7, 65000, false}, {60, 12345, true}};
    for (const Row &r : Rows) {
        Rct After[2];
        uint16_t Stamps[2];
        uint8_t Flags[2];
        // Way 0 touches the cell Times times, way 1 makes one call with the count. Each starts
        // from a new object and a reset DirtRect, otherwise the second would inherit the rect
        // widened by the first.
        for (int Way = 0; Way < 2; Way++) {
            VolumeObject o;
            VolumeObject::DirtRect = {10, 10, 5, 5};
            VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
            // A new cell already carries Dirty. Clearing it here lets the comparison show what the
            // touches themselves set.
            Cell->Flags = VolumeCell::HasOutside;
            Cell->RectStamp = r.Stamp;
            if (r.Rect) {
                ASSERT_TRUE(Cell->AllocAttributes());
                const int16_t Screen[4] = {2, 12, 20, 3};
                std::copy(Screen, Screen + 4, Cell->Attrib->ScreenRect);
            }
            if (Way == 0) {
                for (int i = 0; i < r.Times; i++) {
                    o.TouchDirtyCell(Cell);
                }
            } else {
                o.TouchDirtyCell(Cell, r.Times);
            }
            After[Way] = VolumeObject::DirtRect;
            Stamps[Way] = Cell->RectStamp;
            Flags[Way] = Cell->Flags;
        }
        EXPECT_EQ(Stamps[0], Stamps[1]) << r.Times;
        EXPECT_EQ(Flags[0], Flags[1]) << r.Times;
        EXPECT_EQ(std::memcmp(&After[0], &After[1], sizeof(Rct)), 0) << r.Times;
    }
    VolumeObject::DirtRect = {0, 0, 0, 0};
}

TEST(VolumeObject, DelUnusedKeepsFullAndSurfaceCells) {
    VolumeObject o;
    o.GetCell(0, 0, 0, true, false, false);                      // uniform 0: goes
    o.GetCell(1, 0, 0, true, false, false)->Uniform = 65535;     // full: stays
    o.GetCell(2, 0, 0, true, false, false)->AllocAttributes();   // surface: stays
    // The second flag asks GetCell for an undo copy. DelUnused removes this cell, so Copied must
    // not be used after that call.
    VolumeCell *Copied = o.GetCell(3, 0, 0, true, true, false);  // a copy does not keep it
    ASSERT_NE(Copied->Backup, nullptr);
    // This entry gives the octree something to lose. Once cells are deleted, DelUnused empties the
    // boxes and sets BoxTreeStale, so the tree must be rebuilt before use.
    o.BoxTree.AddDirtyCell(0, VolumeObject::Key(0, 0, 0), AABoundBox{});
    o.DelUnused();
    EXPECT_EQ(o.GetCell(0, 0, 0, false, false, false), nullptr);
    EXPECT_EQ(o.GetCell(3, 0, 0, false, false, false), nullptr);
    EXPECT_NE(o.GetCell(1, 0, 0, false, false, false), nullptr);
    EXPECT_NE(o.GetCell(2, 0, 0, false, false, false), nullptr);
    EXPECT_TRUE(o.BoxTreeStale);
    EXPECT_EQ(o.BoxTree.Levels[0]->Boxes.elem_count(), 0);
}

TEST(VolumeObject, DelUnusedWithNothingToDeleteLeavesTheOctree) {
    VolumeObject o;
    // Uniform is set directly, with no compaction after it, so the cell is kept for its value and
    // not for an updated HasInside flag.
    o.GetCell(1, 0, 0, true, false, false)->Uniform = 65535;
    o.DelUnused();
    EXPECT_FALSE(o.BoxTreeStale);
}

TEST(VolumeObject, SetEmplyAndClearWithUndo) {
    VolumeObject o;
    VOCellCash c;
    o.SetPreciseValue(3, 3, 3, 60000, c);
    VolumeCell *Cell = o.GetCell(0, 0, 0, false, false, false);
    // Compaction brings the summary flags up to date: 60000 is inside and the zeros are outside,
    // so both bits are set and the array stays. SetEmplty then has a HasInside bit to remove.
    Cell->Compact(true, false);
    Cell->AllocAttributes();
    // Without this the undo copy from the first write would still be there, taken before 60000 was
    // stored. The copy checked below has to come from SetEmplty.
    DropBackups(o);
    o.SetEmplty();
    EXPECT_EQ(Cell->Vox, nullptr);
    EXPECT_EQ(Cell->Attrib, nullptr);
    EXPECT_EQ(Cell->Flags & (VolumeCell::HasOutside | VolumeCell::HasInside), VolumeCell::HasOutside);
    ASSERT_NE(Cell->Backup, nullptr);
    EXPECT_EQ(Cell->Backup->Vox[VolumeCell::Index(3, 3, 3)], 60000);

    VolumeObject p;
    VOCellCash d;
    p.SetPreciseValue(3, 3, 3, 60000, d);
    VolumeCell *q = p.GetCell(0, 0, 0, false, false, false);
    q->Compact(true, false);
    // Unlike SetEmplty, this resets the samples but not the summary. Until Compact runs, HasInside
    // can be set on a cell that reads 0 throughout, so do not rely on the flags in between.
    p.ClearWithUndo();
    EXPECT_EQ(q->Vox, nullptr);
    EXPECT_EQ(q->Uniform, 0);
    EXPECT_TRUE(q->Flags & VolumeCell::HasInside) << "flags stay until the next compaction";
}

TEST(VolumeObject, ClearKeepsIdentityAndDeleteCell) {
    VolumeObject o;
    const uint32_t Id = o.ObjectId;
    VOCellCash c;
    // Voxel (0, 0, 0) is also a border copy in seven neighbours down to (-1, -1, -1). That is why
    // a cell remains after DeleteCell and why CellMin[0] is -1.
    o.SetPreciseValue(0, 0, 0, 5, c);
    o.DeleteCell(0, 0, 0);
    EXPECT_EQ(o.GetCell(0, 0, 0, false, false, false), nullptr);
    EXPECT_NE(o.GetCell(-1, -1, -1, false, false, false), nullptr);
    o.Clear();
    EXPECT_EQ(o.Cells.elem_count(), 0);
    EXPECT_EQ(o.RemeshCells.elem_count(), 0);
    EXPECT_EQ(o.BackupList.Count(), 0);
    EXPECT_EQ(o.ObjectId, Id);
    EXPECT_EQ(o.CellMin[0], -1) << "bounds stay";
    // A new cache is needed because c was filled before the cells were deleted.
    VOCellCash d;
    o.SetPreciseValue(1, 1, 1, 5, d);
    EXPECT_EQ(o.GetPreciseValue(1, 1, 1, d, false), 5) << "usable after Clear";
}

TEST(VolumeObject, PolycountAndPureGeometry) {
    VolumeObject o;
    VolumeCell *a = o.GetCell(0, 0, 0, true, false, false);
    a->AllocAttributes();
    for (int i = 0; i < 6; i++) {
        // Faces holds vertex indices, three to a triangle, so six entries make the two polygons
        // counted below.
        a->Attrib->Faces.Add(uint16_t(i % 3));
    }
    EXPECT_EQ(o.GetPolycount(), 2);
    EXPECT_EQ(o.DetectPureGeometry(), 2);
    // The value 3 is still outside the surface and no array exists, yet it is enough for
    // DetectPureGeometry to return 0. The polygon count does not depend on it.
    o.GetCell(1, 0, 0, true, false, false)->Uniform = 3;
    EXPECT_EQ(o.GetPolycount(), 2);
    EXPECT_EQ(o.DetectPureGeometry(), 0) << "samples present";
}

TEST(VolumeBitSet, ExpandAndWords) {
    VolumeBitSet s, out;
    s.set({0, 0, 0}, true);
    EXPECT_TRUE(s.get({0, 0, 0}));
    EXPECT_FALSE(s.get({1, 0, 0}));
    // Expanding adds all neighbours, diagonal ones included, so a single member becomes 3 * 3 * 3
    // = 27. The result goes to out.
    s.expand(out);
    EXPECT_EQ(out.count(), 27);
    EXPECT_TRUE(out.get({-1, -1, -1}));
    EXPECT_TRUE(out.get({1, 1, 1}));
    EXPECT_FALSE(out.get({2, 0, 0}));

    VolumeBitSet w;
    // A word covers 32 positions along x, so 31 is the last bit of one word and 32 the first of
    // the next.
    w.set({31, 0, 0}, true);
    w.set({32, 0, 0}, true);
    EXPECT_EQ(w.Words.elem_count(), 2) << "x = 31 and 32 fall in different words";
    EXPECT_EQ(w.count(), 2);
    w.set({31, 0, 0}, false);
    EXPECT_EQ(w.count(), 1);
    w.clear();
    EXPECT_EQ(w.count(), 0);
}

TEST(VolumeBitSet, Row3AgreesWithGetAcrossWords) {
    // Rows that lie in one word, straddle two (either way) or sit at negative x, against three
    // single lookups, on a set with members on both sides of each word boundary.
    VolumeBitSet s;
    for (int x : {-66, -64, -33, -32, -31, -1, 0, 1, 5, 30, 31, 32, 33, 63, 64}) {
        s.set({x, 2, -3}, true);
    }
    s.set({31, 3, -3}, true); // another row: must not show
    for (int x = -70; x <= 70; x++) {
        unsigned Want = 0;
        // Bit 0 stands for x - 1, bit 1 for x and bit 2 for x + 1. At x = 31 all three neighbours
        // are members, giving 7. At x = -65 only -66 and -64 are, giving 5.
        for (int d = 0; d < 3; d++) {
            Want |= s.get({x - 1 + d, 2, -3}) ? 1u << d : 0u;
        }
        EXPECT_EQ(s.row3({x, 2, -3}), Want) << x;
    }
    EXPECT_EQ(s.row3({31, 4, -3}), 0u) << "no word for the row";
}

TEST(ABOcTree, AddDirtyCellMarksParent) {
    ABOcTree t;
    const AABoundBox b = {{1, 2, 3}, {4, 5, 6}};
    t.AddDirtyCell(0, VolumeObject::Key(-3, 5, 0), b);
    // The parent key is each coordinate shifted right by one: -3 becomes -2 and 5 becomes 2.
    // Halving by division would turn -3 into -1 and mark the wrong parent. The mark is kept on the
    // child's level, in parent coordinates.
    EXPECT_NE(t.Levels[0]->DirtyNodes.get(VolumeObject::Key(-2, 2, 0)), nullptr) << "arithmetic shift";
    const AABoundBox *Got = t.Levels[0]->Boxes.get(VolumeObject::Key(-3, 5, 0));
    ASSERT_NE(Got, nullptr);
    EXPECT_EQ(Got->Max.z, 6);
    t.AddDirtyCell(0, VolumeObject::Key(-3, 5, 0), b);
    EXPECT_EQ(t.Levels[0]->Boxes.elem_count(), 1) << "replaced, not added";
    t.Clear();
    EXPECT_EQ(t.Levels[0]->Boxes.elem_count(), 0);
    EXPECT_EQ(t.Levels[0]->DirtyNodes.elem_count(), 0);
}

// Compact against the scan of every sample it replaced, on arrays that are uniform, apart in
// one place (first, middle, last) or across the surface.
TEST(VolumeCell, CompactMatchesSampleBySampleScan) {
    struct Want {
        uint8_t Flags;
        uint16_t Uniform;
        bool Array;
    };
    // The plain reference: rebuild the summary bits from zero, compare each sample with the first,
    // and stop once both sides are seen, since such a cell cannot be uniform. The array goes only
    // if all samples are equal and freeing is allowed.
    auto Scan = [](const uint16_t *Vox, uint8_t Flags, bool AllowFree) {
        Flags &= uint8_t(~(VolumeCell::HasOutside | VolumeCell::HasInside | VolumeCell::UniformKept));
        bool Same = true;
        for (int i = 0; i < VolumeCell::NumSamples; i++) {
            Flags |= (Vox[i] & 0x8000) != 0 ? VolumeCell::HasInside : VolumeCell::HasOutside;
            Same = Same && Vox[i] == Vox[0];
            if ((Flags & (VolumeCell::HasInside | VolumeCell::HasOutside)) ==
                (VolumeCell::HasInside | VolumeCell::HasOutside)) {
                Same = false;
                break;
            }
        }
        if (Same && !AllowFree) {
            Flags |= VolumeCell::UniformKept;
        }
        Flags &= uint8_t(~(VolumeCell::MadeExplicit | VolumeCell::FillPending));
        return Want{Flags, Vox[0], !(Same && AllowFree)};
    };
    // 0x7FFF and 0x8000 are the last outside and the first inside value.
    const uint16_t Fills[] = {0, 1, 0x7FFF, 0x8000, 40000, 65535};
    const int Odd[] = {-1, 0, 364, VolumeCell::NumSamples - 1};
    // Some of these equal the fill, such as 0 in an array of 0, so the array stays uniform even
    // though a sample was written.
    const uint16_t OddValues[] = {0, 2, 0x8001, 65535};
    for (uint16_t Fill : Fills) {
        for (int At : Odd) {
            for (uint16_t v : OddValues) {
                for (bool AllowFree : {true, false}) {
                    VolumeObject o;
                    VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
                    Cell->Explicit(3, false);
                    std::fill(Cell->Vox, Cell->Vox + VolumeCell::NumSamples, Fill);
                    if (At >= 0) {
                        Cell->Vox[At] = v;
                    }
                    // Stale bits are set on purpose. Compact has to clear them where they do not
                    // apply, for instance HasInside on an array of zeros.
                    Cell->Flags |= VolumeCell::UniformKept | VolumeCell::HasInside;
                    // The scan must come first, because Compact may free the array and change the
                    // flags it reads.
                    const Want w = Scan(Cell->Vox, Cell->Flags, AllowFree);
                    Cell->Compact(AllowFree, false);
                    EXPECT_EQ(Cell->Flags, w.Flags) << Fill << " " << At << " " << v << " " << AllowFree;
                    EXPECT_EQ(Cell->Uniform, w.Uniform);
                    EXPECT_EQ(Cell->Vox != nullptr, w.Array);
                }
            }
        }
    }
}
