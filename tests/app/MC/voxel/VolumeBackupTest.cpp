// Undo copies of cells: made once per operation, restored when a stroke is cancelled.
#include "app/MC/voxel/RawVoxels.h"
#include "app/MC/voxel/VolumeObject.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "app/MC/voxel/VoxelServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {
// A hash of every sample and summary flag of the listed cells, read through the object.
uint64_t StateHash(VolumeObject &o, const std::vector<tri_DWORD> &Keys) {
    uint64_t h = 1469598103934665603ull;
    // The multiplication after each xor makes the hash depend on order, so two samples that trade
    // places are noticed.
    auto Mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (const tri_DWORD &k : Keys) {
        const VolumeCell *c = o.GetCell(int(k.V1), int(k.V2), int(k.V3), false, false, false);
        // Only the lasting summary bits are mixed in. Marks of a running operation would make
        // equal states look different. An absent cell gets a value of its own, so losing a cell
        // changes the hash as well.
        Mix(c == nullptr ? 0xDEAD : c->Flags & (VolumeCell::HasOutside | VolumeCell::HasInside | VolumeCell::Hidden));
        VOCellCash Cache;
        // Nine steps take in the border samples shared with the next cell, not only the cell's own
        // eight.
        for (int z = 0; z < 9; z++) {
            for (int y = 0; y < 9; y++) {
                for (int x = 0; x < 9; x++) {
                    Mix(uint64_t(o.GetPreciseValue(8 * int(k.V1) + x, 8 * int(k.V2) + y, 8 * int(k.V3) + z, Cache, false)));
                }
            }
        }
    }
    return h;
}

} // namespace

TEST(VolumeBackup, CreateBackupOncePerOperation) {
    VolumeObject o;
    EXPECT_EQ(o.CreateBackup(0, 0, 0), nullptr) << "absent cell";
    VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
    Cell->Uniform = 70;
    Cell->Flags |= VolumeCell::Hidden | VolumeCell::Locked;
    VolumeCell *b = o.CreateBackup(0, 0, 0);
    ASSERT_NE(b, nullptr);
    // The second call must answer the first copy. A new one would capture changes already made by
    // the operation, and undo would restore those.
    EXPECT_EQ(o.CreateBackup(0, 0, 0), b);
    EXPECT_EQ(o.BackupCount, 1);
    EXPECT_EQ(o.BackupList.Count(), 1);
    EXPECT_EQ(b->Uniform, 70);
    EXPECT_EQ(b->Vox, nullptr);
    EXPECT_TRUE(b->Flags & VolumeCell::Hidden);
    EXPECT_FALSE(b->Flags & VolumeCell::Locked) << "marks of the running operation are not copied";
    EXPECT_EQ(o.GetBackup(0, 0, 0), b);
    EXPECT_EQ(LastUsedVO, &o);
}

TEST(VolumeBackup, SurfaceIsBackedUpInsideTheCell) {
    VolumeObject o;
    VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
    ASSERT_TRUE(Cell->AllocAttributes());
    Cell->Attrib->Verts.Add(MCVertex{{1, 2, 3}, {0, 0, 1}, 0xFFFF, 0});
    Cell->Attrib->Faces.Add(0);
    Cell->Attrib->Links = new MeshInVCell;
    Cell->Attrib->Links->GlobalIds.Add(42);
    VolumeCell *b = o.CreateBackup(0, 0, 0);
    // The surface is kept in two places: vertices and faces go into backup arrays inside the live
    // cell, while the copy holds only the links and empty vertex arrays. Restoring needs both.
    EXPECT_EQ(Cell->Attrib->VertsBackup.Count(), 1);
    EXPECT_EQ(Cell->Attrib->FacesBackup.Count(), 1);
    ASSERT_NE(b->Attrib, nullptr);
    ASSERT_NE(b->Attrib->Links, nullptr);
    EXPECT_NE(b->Attrib->Links, Cell->Attrib->Links) << "a deep copy";
    EXPECT_EQ(b->Attrib->Links->GlobalIds[0], 42u);
    EXPECT_EQ(b->Attrib->Verts.Count(), 0);
}

TEST(VolumeBackup, GetBackupWithoutCopyAnswersTheCell) {
    VolumeObject o;
    EXPECT_EQ(o.GetBackup(1, 1, 1), nullptr);
    VolumeCell *Cell = o.GetCell(1, 1, 1, true, false, false);
    // Without a copy the live cell still holds the state from before the operation, so callers can
    // read the old state through GetBackup in both cases. Only an absent cell gives null.
    EXPECT_EQ(o.GetBackup(1, 1, 1), Cell);
}

TEST(VolumeBackup, MoveToBackupPutsAFreshCellInPlace) {
    VolumeObject o;
    VOCellCash c;
    // Voxel 9 lies in cell 1, since 9 / 8 = 1, at local position 1 on each axis.
    o.SetPreciseValue(9, 9, 9, 50000, c);
    // The write above took an undo copy of its own. Dropping it starts a new operation whose old
    // state includes the 50000.
    DropBackups(o);
    VolumeCell *Old = o.GetCell(1, 1, 1, false, false, false);
    EXPECT_EQ(o.MoveToBackup(5, 5, 5), nullptr);
    // The old cell itself becomes the copy, without duplicating samples, and a new cell takes its
    // place in the table. Pointers held from before the move therefore refer to the copy and must
    // be looked up again.
    VolumeCell *Moved = o.MoveToBackup(1, 1, 1);
    EXPECT_EQ(Moved, Old);
    VolumeCell *Fresh = o.GetCell(1, 1, 1, false, false, false);
    ASSERT_NE(Fresh, Old);
    EXPECT_EQ(Fresh->Backup, Old);
    EXPECT_EQ(Fresh->Uniform, 0);
    // A fresh cell is all zero, so it has outside and no inside.
    EXPECT_EQ(Fresh->Flags & (VolumeCell::HasOutside | VolumeCell::HasInside), VolumeCell::HasOutside);
    EXPECT_EQ(o.MoveToBackup(1, 1, 1), Old) << "a second move answers the copy";
    EXPECT_EQ(o.BackupCount, 1);
    o.RestoreFromBackup();
    VOCellCash r;
    EXPECT_EQ(o.GetPreciseValue(9, 9, 9, r, false), 50000);
}

TEST(VolumeBackup, RestoreUniformedCellMakesItExplicitAgain) {
    VolumeObject o;
    VOCellCash c;
    for (int i = 0; i < 8; i++) {
        // The values are 0, 1000 and so on up to 7000 at x from 1 to 8, so the sample at x = 5 was
        // written with i = 4 and must come back as 4000.
        o.SetPreciseValue(i + 1, 1, 1, uint16_t(1000 * i), c);
    }
    o.GetCell(0, 0, 0, false, false, false)->Compact(true, false);
    DropBackups(o);
    o.ClearWithUndo();
    VolumeCell *Cell = o.GetCell(0, 0, 0, false, false, false);
    // Clearing leaves the cell uniform without an array, so the restore has to give it one again.
    // The cell object itself stays in the table, which is why the same pointer is used after the
    // restore.
    EXPECT_EQ(Cell->Vox, nullptr);
    o.RestoreFromBackup();
    ASSERT_NE(Cell->Vox, nullptr);
    EXPECT_EQ(Cell->Vox[VolumeCell::Index(5, 1, 1)], 4000);
    EXPECT_EQ(Cell->Backup, nullptr);
    EXPECT_EQ(o.BackupList.Count(), 0);
    EXPECT_FALSE(Cell->Flags & VolumeCell::MadeExplicit) << "compacted";
    for (int x = -1; x <= 1; x++) {
        EXPECT_NE(o.RemeshCells.get(VolumeObject::Key(x, 1, -1)), nullptr) << "the 27 around are dirty";
    }
}

TEST(VolumeBackup, SurfaceModeRestoresVertices) {
    // This hook is global and switches the restore to surfaces, so ResetAll at the end puts it
    // back for the tests that follow.
    cVoxel_Services::SupportSurfaceApprach = [] { return true; };
    VolumeObject o;
    VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
    ASSERT_TRUE(Cell->AllocAttributes());
    Cell->Attrib->Verts.Add(MCVertex{{1, 2, 3}, {0, 0, 1}, 0xFFFF, 0});
    // The second flag asks for an undo copy. It has to be taken before the vertex is moved, or the
    // copy would hold 9 instead of 1.
    o.GetCell(0, 0, 0, false, true, false);
    Cell->Attrib->Verts[0].Pos.x = 9;
    o.RestoreFromBackup();
    EXPECT_EQ(Cell->Attrib->Verts[0].Pos.x, 1);
    unsigned int *Mark = o.RemeshCells.get(VolumeObject::Key(0, 0, 0));
    ASSERT_NE(Mark, nullptr);
    EXPECT_EQ(*Mark, 2u) << "surface only";
    cVoxel_Services::ResetAll();
}

// More backups than the list holds: the list stops, the count goes on, and restoring
// visits every cell of the hash.
TEST(VolumeBackup, RestoreBeyondTheListRestoresEverything) {
    VolumeObject o;
    std::mt19937 Rng(82);
    std::vector<tri_DWORD> Keys;
    VOCellCash c;
    for (int i = 0; i < 20000; i++) {
        // 40 x 25 x 20 cells give 20000 different keys, one per step. For example i = 1999 becomes
        // cell (39, 24, 1).
        const int x = i % 40, y = (i / 40) % 25, z = i / 1000;
        Keys.push_back(VolumeObject::Key(x, y, z));
        // Offsets from 1 to 7 stay off the shared borders, so each write touches one cell and
        // needs one undo copy.
        o.SetPreciseValue(8 * x + 1 + int(Rng() % 7), 8 * y + 1 + int(Rng() % 7), 8 * z + 1 + int(Rng() % 7),
                          uint16_t(Rng()), c);
    }
    // Summary bits are refreshed by compaction only: settle them before taking the hash.
    for (int i = 0; i < 20000; i++) {
        const tri_DWORD &k = Keys[i];
        o.GetCell(int(k.V1), int(k.V2), int(k.V3), false, false, false)->Compact(i % 3 == 0, false);
    }
    // Without this the copies of the filling phase would remain, and the restore would go back to
    // a state before the hash was taken.
    DropBackups(o);
    const uint64_t Before = StateHash(o, Keys);

    VOCellCash w;
    for (int i = 0; i < 20000; i++) {
        const tri_DWORD &k = Keys[i];
        o.SetPreciseValue(8 * int(k.V1) + 4, 8 * int(k.V2) + 4, 8 * int(k.V3) + 4, uint16_t(Rng()), w);
        // Compacting half of the changed cells lets the restore meet cells whose storage differs
        // from what the write left.
        if (i % 2 == 0) {
            o.GetCell(int(k.V1), int(k.V2), int(k.V3), false, false, false)->Compact(true, false);
        }
    }
    EXPECT_EQ(o.BackupList.Count(), VolumeObject::MaxBackupList);
    EXPECT_EQ(o.BackupCount, 20000);
    // Proves that the second round changed something; otherwise the equality after the restore
    // would say nothing.
    EXPECT_NE(StateHash(o, Keys), Before);
    o.RestoreFromBackup();
    EXPECT_EQ(StateHash(o, Keys), Before);
    hash_context h;
    while (VolumeCell **p = o.Cells.next(h)) {
        // Cells beyond the end of the list have to lose their copy too, so the whole table is
        // walked instead of the list.
        EXPECT_EQ((*p)->Backup, nullptr);
    }
}

// The bulk form against CreateBackup one by one: the same list, counts and copies, over cells
// with arrays (some of smaller cells), pending fills, uniform cells, surfaces with links, absent
// cells and cells that have their copy already; enough keys for the parallel path.
TEST(VolumeBackup, BulkCopiesEqualCopiesOneByOne) {
    VolumeObject a, b;
    std::vector<tri_DWORD> Keys;
    std::mt19937 Rng(7);
    for (VolumeObject *o : {&a, &b}) {
        // Both objects draw from a generator with the same seed, so they are built alike and any
        // later difference comes from the way of copying.
        std::mt19937 r(11);
        for (int i = 0; i < 300; i++) {
            const int x = i % 10, y = (i / 10) % 10, z = i / 100;
            const int Kind = int(r() % 5);
            if (Kind == 0) {
                continue;  // absent
            }
            VolumeCell *Cell = o->GetCell(x, y, z, true, false, false);
            Cell->Uniform = uint16_t(r());
            if (Kind == 2 && i % 7 == 0) {
                Cell->Side = 5;  // a smaller cell: its copy's array is cleared, not taken ahead
            }
            if (Kind == 2 || Kind == 3) {
                Cell->Explicit(Kind == 2 ? 3 : 1, false);  // 1 leaves the fill pending
                // The loop runs for kind 2 only; kind 3 keeps its fill pending, so its samples are
                // not written here.
                for (int k = 0; Kind == 2 && k < VolumeCell::NumSamples; k++) {
                    Cell->Vox[k] = uint16_t(r());
                }
            }
            if (Kind == 4 && Cell->AllocAttributes()) {
                Cell->Attrib->Verts.Add(MCVertex{{float(x), 0, 0}, {0, 0, 1}, 0xFFFF, 0});
                Cell->Attrib->Faces.Add(uint16_t(i));
                Cell->Attrib->Links = new MeshInVCell;
                Cell->Attrib->Links->GlobalIds.Add(uint32_t(i));
            }
        }
        // These two cells, if present, have their copy before the bulk call, which must leave it
        // alone and neither count nor list it again.
        o->CreateBackup(3, 3, 0);
        o->CreateBackup(4, 3, 0);
    }
    for (int i = 0; i < 300; i++) {
        Keys.push_back(VolumeObject::Key(i % 10, (i / 10) % 10, i / 100));
    }
    // Shuffled keys show that the list follows the order of the request, not the order in which
    // the cells were made.
    std::shuffle(Keys.begin(), Keys.end(), Rng);
    for (const tri_DWORD &k : Keys) {
        a.CreateBackup(int(k.V1), int(k.V2), int(k.V3));
    }
    // Two calls through one scratch, the second shorter: its arrays still hold the first's items.
    std::vector<VolumeCell *> Found;
    for (const tri_DWORD &k : Keys) {
        // Found and Keys run in parallel, index by index, and absent cells stay in as null so that
        // the positions keep matching.
        Found.push_back(b.GetCell(int(k.V1), int(k.V2), int(k.V3), false, false, false));
    }
    BackupScratch Scratch;
    CreateBackups(b, Found.data(), Keys.data(), 200, Scratch);
    // The first call takes 200 keys and this one the remaining 100, with both arrays advanced by
    // the same offset.
    CreateBackups(b, Found.data() + 200, Keys.data() + 200, int(Keys.size()) - 200, Scratch);
    EXPECT_EQ(LastUsedVO, &b);
    ASSERT_EQ(a.BackupCount, b.BackupCount);
    ASSERT_EQ(a.BackupList.Count(), b.BackupList.Count());
    for (int i = 0; i < a.BackupList.Count(); i++) {
        const tri_DWORD &k = a.BackupList[i];
        ASSERT_TRUE(k == b.BackupList[i]) << i;
        const VolumeCell *ca = a.GetBackup(int(k.V1), int(k.V2), int(k.V3));
        const VolumeCell *cb = b.GetBackup(int(k.V1), int(k.V2), int(k.V3));
        // GetBackup answers the live cell when there is no copy, so the comparison below would
        // pass without any backup. These two checks rule that out.
        ASSERT_NE(ca, a.GetCell(int(k.V1), int(k.V2), int(k.V3), false, false, false));
        ASSERT_NE(cb, b.GetCell(int(k.V1), int(k.V2), int(k.V3), false, false, false));
        EXPECT_EQ(ca->Uniform, cb->Uniform);
        EXPECT_EQ(ca->Flags, cb->Flags);
        ASSERT_EQ(ca->Vox == nullptr, cb->Vox == nullptr);
        for (int s = 0; ca->Vox != nullptr && s < VolumeCell::NumSamples; s++) {
            ASSERT_EQ(ca->Vox[s], cb->Vox[s]) << i;
        }
        ASSERT_EQ(ca->Attrib == nullptr, cb->Attrib == nullptr);
        if (ca->Attrib != nullptr) {
            ASSERT_NE(cb->Attrib->Links, nullptr);
            EXPECT_EQ(ca->Attrib->Links->GlobalIds[0], cb->Attrib->Links->GlobalIds[0]);
            const VolumeCell *Cell = b.GetCell(int(k.V1), int(k.V2), int(k.V3), false, false, false);
            // The bulk form must also fill the backup arrays inside the live cell, exactly once,
            // as CreateBackup does.
            EXPECT_EQ(Cell->Attrib->VertsBackup.Count(), 1);
            EXPECT_EQ(Cell->Attrib->FacesBackup.Count(), 1);
        }
    }
}
