// Shared border samples: writers keep them equal, WrapCell2 and WrapCell copy them across.
#include "app/MC/VolumeObject.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <random>

namespace {
// Every local-8 sample equals its neighbour's local-0 sample wherever both cells exist.
int BorderMismatches(VolumeObject &o) {
    int Bad = 0;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const int cx = int(r->key.V1), cy = int(r->key.V2), cz = int(r->key.V3);
        VolumeCell *Cell = r->value;
        for (int z = 0; z < 9; z++) {
            for (int y = 0; y < 9; y++) {
                for (int x = 0; x < 9; x++) {
                    if (x < 8 && y < 8 && z < 8) {
                        continue;
                    }
                    const int dx = x / 8, dy = y / 8, dz = z / 8;
                    VolumeCell *Nb = o.GetCell(cx + dx, cy + dy, cz + dz, false, false, false);
                    if (Nb == nullptr) {
                        continue;
                    }
                    const int Mine = Cell->Vox ? Cell->Vox[VolumeCell::Index(x, y, z)] : Cell->Uniform;
                    const int i = VolumeCell::Index(x - 8 * dx, y - 8 * dy, z - 8 * dz);
                    const int Theirs = Nb->Vox ? Nb->Vox[i] : Nb->Uniform;
                    Bad += Mine != Theirs;
                }
            }
        }
    }
    return Bad;
}

} // namespace

// Random writes through the three accessors, over a small block so that cells meet often.
TEST(VolumeBorder, WritersKeepBordersEqual) {
    for (unsigned Seed = 1; Seed <= 4; Seed++) {
        std::mt19937 Rng(Seed);
        VolumeObject o;
        VOCellCash Set, Ref, Get;
        // Every cell of the block exists before references write into it, so that the
        // reference writes (which touch one cell) only ever land inside a cell's own voxels.
        for (int z = -3; z < 3; z++) {
            for (int y = -3; y < 3; y++) {
                for (int x = -3; x < 3; x++) {
                    o.GetCell(x, y, z, true, false, false)->Explicit(3, false);
                }
            }
        }
        for (int i = 0; i < 20000; i++) {
            const int x = int(Rng() % 40) - 20, y = int(Rng() % 40) - 20, z = int(Rng() % 40) - 20;
            const uint16_t v = uint16_t(Rng());
            switch (Rng() % 3) {
            case 0:
                o.SetPreciseValue(x, y, z, v, Set);
                break;
            case 1:
                // A reference writes one cell only: use it where no border copy exists.
                if ((x & 7) != 0 && (y & 7) != 0 && (z & 7) != 0) {
                    *o.GetPreciseValueRef(x, y, z, Ref) = v;
                }
                break;
            default:
                EXPECT_LE(o.GetPreciseValue(x, y, z, Get, false), 65535);
                break;
            }
        }
        EXPECT_EQ(BorderMismatches(o), 0) << "seed " << Seed;
    }
}

TEST(VolumeBorder, WrapCell2Cases) {
    // A uniform cell between uniform neighbours of its value keeps no array.
    {
        VolumeObject o;
        for (int i = 0; i < 8; i++) {
            o.GetCell(i & 1, (i >> 1) & 1, i >> 2, true, false, false)->Uniform = 500;
        }
        o.WrapCell2(0, 0, 0, &o);
        EXPECT_EQ(o.GetCell(0, 0, 0, false, false, false)->Vox, nullptr);
        EXPECT_EQ(o.RemeshCells.elem_count(), 1) << "only the cell itself is marked";
    }
    // A differing sample on the shared face: an array with only that face changed.
    {
        VolumeObject o;
        VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
        VolumeCell *Nb = o.GetCell(1, 0, 0, true, false, false);
        Nb->Explicit(3, false);
        Nb->Vox[VolumeCell::Index(0, 3, 4)] = 999;
        Nb->Vox[VolumeCell::Index(1, 3, 4)] = 777; // not shared
        o.WrapCell2(0, 0, 0, &o);
        ASSERT_NE(Cell->Vox, nullptr);
        int Changed = 0;
        for (int i = 0; i < VolumeCell::NumSamples; i++) {
            Changed += Cell->Vox[i] != 0;
        }
        EXPECT_EQ(Changed, 1);
        EXPECT_EQ(Cell->Vox[VolumeCell::Index(8, 3, 4)], 999);
        EXPECT_NE(o.RemeshCells.get(VolumeObject::Key(1, 0, 0)), nullptr);
        EXPECT_NE(Cell->Backup, nullptr) << "undo copy before the write";
    }
    // The positive corner of the object: only marked.
    {
        VolumeObject o;
        VolumeCell *Cell = o.GetCell(5, 5, 5, true, false, false);
        Cell->Uniform = 3;
        o.WrapCell2(5, 5, 5, nullptr);
        EXPECT_EQ(Cell->Vox, nullptr);
        EXPECT_NE(o.RemeshCells.get(VolumeObject::Key(5, 5, 5)), nullptr);
    }
    // Random neighbours, some only in the fallback object: every shared sample agrees after.
    {
        std::mt19937 Rng(7);
        VolumeObject o, Fallback;
        VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
        Cell->Explicit(3, false);
        for (int s = 1; s < 8; s++) {
            VolumeObject &Owner = s % 2 != 0 ? o : Fallback;
            VolumeCell *Nb = Owner.GetCell(s & 1, (s >> 1) & 1, s >> 2, true, false, false);
            Nb->Explicit(3, false);
            for (int i = 0; i < VolumeCell::NumSamples; i++) {
                Nb->Vox[i] = uint16_t(Rng());
            }
        }
        o.WrapCell2(0, 0, 0, &Fallback);
        for (int z = 0; z < 9; z++) {
            for (int y = 0; y < 9; y++) {
                for (int x = 0; x < 9; x++) {
                    const int s = (x / 8) | ((y / 8) << 1) | ((z / 8) << 2);
                    if (s == 0) {
                        continue;
                    }
                    VolumeObject &Owner = s % 2 != 0 ? o : Fallback;
                    VOCellCash c;
                    EXPECT_EQ(Cell->Vox[VolumeCell::Index(x, y, z)], Owner.GetPreciseValue(x, y, z, c, false))
                        << x << "," << y << "," << z;
                }
            }
        }
    }
}

TEST(VolumeBorder, WrapCellPushesTheLowBorder) {
    std::mt19937 Rng(11);
    VolumeObject o;
    VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
    Cell->Explicit(3, false);
    for (int i = 0; i < VolumeCell::NumSamples; i++) {
        Cell->Vox[i] = uint16_t(Rng());
    }
    for (int s = 1; s < 8; s++) {
        o.GetCell(-(s & 1), -((s >> 1) & 1), -(s >> 2), true, false, false);
    }
    DropBackups(o);
    o.WrapCell(0, 0, 0);
    EXPECT_EQ(BorderMismatches(o), 0);
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        EXPECT_NE((*p)->Vox, nullptr) << "every neighbour is made explicit";
    }
}
