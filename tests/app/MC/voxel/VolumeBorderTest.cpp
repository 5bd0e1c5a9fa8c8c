// Shared border samples: writers keep them equal, WrapCell2 and WrapCell copy them across.
#include "app/MC/voxel/VolumeObject.h"
#include "tests/app/MC/VoxelSceneUtil.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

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

// A neighbour found only in the fallback object takes its undo copy there and is not touched;
// this object marks its key when the border changed, as for a neighbour of its own.
TEST(VolumeBorder, WrapCell2LeavesFallbackNeighboursUntouched) {
    VolumeObject o, Fallback;
    VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
    VolumeCell *Own = o.GetCell(0, 1, 0, true, false, false);   // step 2, same samples
    VolumeCell *Other = Fallback.GetCell(1, 0, 0, true, false, false);  // step 1, differs
    VolumeCell *Same = Fallback.GetCell(0, 0, 1, true, false, false);   // step 4, same samples
    Other->Uniform = 700;
    const uint8_t OtherFlags = Other->Flags;
    const uint16_t OtherStamp = Other->RectStamp, SameStamp = Same->RectStamp;
    o.WrapCell2(0, 0, 0, &Fallback);
    ASSERT_NE(Cell->Vox, nullptr);
    EXPECT_EQ(Cell->Vox[VolumeCell::Index(8, 3, 3)], 700);
    EXPECT_NE(Other->Backup, nullptr);
    EXPECT_NE(Same->Backup, nullptr);
    EXPECT_NE(Own->Backup, nullptr);
    ASSERT_EQ(Fallback.BackupList.Count(), 2);
    EXPECT_EQ(Fallback.BackupList[0], VolumeObject::Key(1, 0, 0)) << "copies in step order";
    EXPECT_EQ(Fallback.BackupList[1], VolumeObject::Key(0, 0, 1));
    ASSERT_EQ(o.BackupList.Count(), 2);
    EXPECT_EQ(o.BackupList[0], VolumeObject::Key(0, 0, 0));
    EXPECT_EQ(o.BackupList[1], VolumeObject::Key(0, 1, 0));
    EXPECT_EQ(Other->Flags, OtherFlags);
    EXPECT_EQ(Other->RectStamp, OtherStamp);
    EXPECT_EQ(Same->RectStamp, SameStamp);
    EXPECT_NE(o.RemeshCells.get(VolumeObject::Key(1, 0, 0)), nullptr) << "changed: marked here";
    EXPECT_EQ(o.RemeshCells.get(VolumeObject::Key(0, 0, 1)), nullptr);
    EXPECT_EQ(o.RemeshCells.get(VolumeObject::Key(0, 1, 0)), nullptr);
    EXPECT_EQ(Fallback.RemeshCells.elem_count(), 0);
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

namespace {
// WrapCell2 as it was written first: every shared sample through one write that makes the low
// cell explicit on its first difference.
void WrapCell2SampleBySample(VolumeObject &o, int x, int y, int z) {
    VolumeCell *Cell = o.GetCell(x, y, z, false, true, false);
    auto At = [](const VolumeCell *c, int i) { return c->Vox != nullptr ? c->Vox[i] : c->Uniform; };
    for (int Step = 1; Step < 8; Step++) {
        const int nx = x + (Step & 1), ny = y + ((Step >> 1) & 1), nz = z + ((Step >> 2) & 1);
        const VolumeCell *Nb = o.GetCell(nx, ny, nz, false, true, false);
        if (Nb == nullptr) {
            continue;
        }
        const bool sx = (Step & 1) != 0, sy = (Step & 2) != 0, sz = (Step & 4) != 0;
        const int Len = int(sx) + int(sy) + int(sz) == 1 ? 8 : 9;
        bool Changed = false;
        for (int k = 0; k < (sz ? 1 : Len); k++) {
            for (int j = 0; j < (sy ? 1 : Len); j++) {
                for (int i = 0; i < (sx ? 1 : Len); i++) {
                    const int il = VolumeCell::Index(sx ? 8 : i, sy ? 8 : j, sz ? 8 : k);
                    const uint16_t v = At(Nb, VolumeCell::Index(sx ? 0 : i, sy ? 0 : j, sz ? 0 : k));
                    if (At(Cell, il) == v) {
                        continue;
                    }
                    if (Cell->Vox == nullptr) {
                        Cell->Explicit(3, false);
                    }
                    Cell->Vox[il] = v;
                    Changed = true;
                }
            }
        }
        if (Changed) {
            o.MarkDirtyCell(nx, ny, nz, false);
        }
    }
    o.MarkDirtyCell(x, y, z, false);
}

// The cells' samples, flags and undo copies, and the remesh set by record index.
std::vector<uint64_t> WrapState(VolumeObject &o) {
    std::vector<uint64_t> f;
    for (int s = 0; s < 8; s++) {
        const VolumeCell *c = o.GetCell(s & 1, (s >> 1) & 1, s >> 2, false, false, false);
        if (c == nullptr) {
            f.push_back(~uint64_t(0));
            continue;
        }
        f.insert(f.end(), {c->Uniform, c->Flags, uint64_t(c->Vox != nullptr), uint64_t(c->Backup != nullptr)});
        for (int i = 0; c->Vox != nullptr && i < VolumeCell::NumSamples; i++) {
            f.push_back(c->Vox[i]);
        }
    }
    hash_context h;
    while (auto *r = o.RemeshCells.next_key(h)) {
        f.insert(f.end(), {uint64_t(r->idx), r->key.V1, r->key.V2, r->key.V3, r->value});
    }
    return f;
}
} // namespace

// Cells and neighbours uniform or with arrays, their shared samples equal or apart in one
// place: the same samples, arrays, marks and undo copies as the write of every sample.
TEST(VolumeBorder, WrapCell2MatchesSampleBySampleCopy) {
    std::mt19937 Rng(23);
    for (int Case = 0; Case < 96; Case++) {
        const unsigned Seed = unsigned(Rng());
        auto Build = [Seed](VolumeObject &o) {
            std::mt19937 r(Seed);
            const uint16_t Base = r() % 2 != 0 ? 0 : 65535;
            for (int s = 0; s < 8; s++) {
                const unsigned Kind = r() % 5;  // 0 absent, 1 uniform, 2 array of Base, 3 and 4 one odd sample
                if (s > 0 && Kind == 0) {
                    continue;
                }
                VolumeCell *c = o.GetCell(s & 1, (s >> 1) & 1, s >> 2, true, false, false);
                c->Uniform = Base;
                if (Kind >= 2 || (s == 0 && Kind == 0)) {
                    c->Explicit(3, false);
                }
                if (Kind >= 3) {
                    c->Vox[r() % VolumeCell::NumSamples] = uint16_t(r());
                    if (Kind == 4) {
                        c->Vox[VolumeCell::Index(r() % 9, r() % 9, 0)] = uint16_t(r());
                    }
                }
            }
        };
        VolumeObject Got, Want;
        Build(Got);
        Build(Want);
        Got.WrapCell2(0, 0, 0, nullptr);
        WrapCell2SampleBySample(Want, 0, 0, 0);
        ASSERT_EQ(WrapState(Got), WrapState(Want)) << "case " << Case;
    }
}

namespace {
// Numbers a pool's arrays by the order it hands them out: the first Count items are taken and
// given back so that they come again in that order. Arrays are then told apart by number, the
// same in two objects built alike, where their addresses are not.
struct PoolOrder {
    std::vector<unsigned char *> Items;

    explicit PoolOrder(std_OnePoolType &Pool, int Count) : Items(size_t(Count)) {
        EXPECT_EQ(Pool.AllocateMany(Items.data(), Count), Count);
        std::vector<unsigned char *> Back(Items.rbegin(), Items.rend());
        Pool.FreeMany(Back.data(), Count);
    }
    int64_t Of(const void *p) const {
        for (size_t i = 0; i < Items.size(); i++) {
            if (Items[i] == p) {
                return int64_t(i);
            }
        }
        return p == nullptr ? -1 : -2;
    }
    // Which array each cell and undo copy holds, and the free arrays in the order the pool
    // hands them out next (taken and given back, the pool as it was).
    std::vector<int64_t> State(VolumeObject &o) const {
        std::vector<int64_t> f;
        hash_context c;
        while (auto *r = o.Cells.next_key(c)) {
            f.push_back(Of(r->value->Vox));
            f.push_back(r->value->Backup != nullptr ? Of(r->value->Backup->Vox) : -3);
        }
        std::vector<unsigned char *> Free(size_t(o.VoxPool.GetFreeCount()));
        const int n = o.VoxPool.AllocateMany(Free.data(), int(Free.size()));
        for (int i = 0; i < n; i++) {
            f.push_back(Of(Free[size_t(i)]));
        }
        std::vector<unsigned char *> Back(Free.rbegin() + (int(Free.size()) - n), Free.rend());
        o.VoxPool.FreeMany(Back.data(), n);
        return f;
    }
};
} // namespace

// A layer wrapped on the workers must leave what wrapping, compacting and marking each cell
// in order leaves: samples, flags, stamps, the marks in order, which pool array went where
// and the pool's free list. The layer mixes cells with samples (some turning uniform), uniform
// cells that take arrays or not, absent cells, cells not made explicit, and stale upper
// borders, under a layer above. Rows also wrap cells with screen rectangles (the dirty
// rectangle grows in mark order), mark straight into the sets without a held list, and hold
// a list whose last mark is the layer's first.
TEST(VolumeBorder, WrapLayerEqualsWrappingCellByCell) {
    const struct {
        unsigned Seed;
        int Across, Down;
        bool AllCopies;  // false: one neighbour has no undo copy, so the layer is not taken
        bool Rects;      // some cells have screen rectangles
        bool Held;       // marks go to a held list
        bool Repeat;     // the held list ends with the layer's first mark
        bool Even;       // one uniform value and few odd samples: many arrays come out all-equal
    } Rows[] = {{1, 12, 8, true, false, true, false, false},  {2, 16, 9, true, false, true, false, false},
                {3, 5, 4, true, false, true, false, false},   {4, 9, 11, true, false, true, false, false},
                {5, 12, 8, false, false, true, false, false}, {6, 12, 8, true, true, true, false, false},
                {7, 16, 9, true, false, false, false, false}, {8, 12, 8, true, false, true, true, false},
                {9, 16, 9, true, false, true, true, false},   {10, 16, 9, true, false, true, false, true},
                {11, 12, 8, true, true, true, false, true},    {12, 16, 12, true, false, false, false, true}};
    for (const auto &r : Rows) {
        VolumeObject Want, Got, Probe;
        std::vector<PoolOrder> Orders;
        for (VolumeObject *o : {&Want, &Got, &Probe}) {
            Orders.emplace_back(o->VoxPool, 2048);
            std::mt19937 Rng(r.Seed);
            // One more cell across and down than the layer, and the layer above.
            for (int z = 0; z < 2; z++) {
                for (int y = 0; y <= r.Down; y++) {
                    for (int x = 0; x <= r.Across; x++) {
                        const unsigned Kind = Rng() % 8;
                        if (Kind == 0) {
                            continue;
                        }
                        VolumeCell *c = o->GetCell(x, y, z, true, false, false);
                        const uint16_t U = Rng() % 3 == 0 && !r.Even ? 0 : 50000;
                        c->Uniform = U;
                        if (Kind >= 4) {
                            // Samples mostly U; some with other values inside or on the borders.
                            c->Explicit(3, false);
                            int Odd = Kind == 4 ? 0 : int(Rng() % 40);
                            if (r.Even && Rng() % 4 != 0) {
                                Odd = 0;
                            }
                            for (int k = 0; k < Odd; k++) {
                                c->Vox[Rng() % VolumeCell::NumSamples] = uint16_t(Rng());
                            }
                            if (Kind == 5) {
                                c->Vox[VolumeCell::Index(0, 0, 8)] = uint16_t(Rng());
                            }
                        }
                        if (z == 0 && x < r.Across && y < r.Down && Kind != 7) {
                            c->Flags |= VolumeCell::MadeExplicit;
                        }
                        if (r.Rects && Rng() % 4 == 0 && c->AllocAttributes()) {
                            const int16_t Rect[4] = {int16_t(x * 7 - 20), int16_t(y * 5 - 9), int16_t(Rng() % 40),
                                                     int16_t(3 + Rng() % 20)};
                            std::copy(Rect, Rect + 4, c->Attrib->ScreenRect);
                        }
                        if (r.AllCopies || x != 3 || y != 2 || z != 1) {
                            o->CreateBackup(x, y, z);
                        }
                    }
                }
            }
        }
        auto WrapCellByCell = [&r](VolumeObject &o) {
            for (int i = 0; i < r.Across * r.Down; i++) {
                const int x = i % r.Across, y = i / r.Across;
                VolumeCell *c = o.GetCell(x, y, 0, false, false, false);
                if (c != nullptr && (c->Flags & VolumeCell::MadeExplicit) != 0) {
                    o.WrapCell2(x, y, 0, nullptr);
                    c->Compact(true, false);
                    o.MarkDirty(c, x, y, 0, false);
                }
            }
        };
        DynArray<VolumeObject::DirtyMark> WantMarks, GotMarks, ProbeMarks;
        if (r.Repeat) {
            Probe.HeldMarks = &ProbeMarks;
            WrapCellByCell(Probe);
            Probe.HeldMarks = nullptr;
            ASSERT_GT(ProbeMarks.Count(), 0);
            WantMarks.Add(ProbeMarks[0]);
            GotMarks.Add(ProbeMarks[0]);
        }
        const Rct Start{100.0f, 50.0f, 10.0f, 10.0f};
        VolumeObject::DirtRect = Start;
        Want.HeldMarks = r.Held ? &WantMarks : nullptr;
        WrapCellByCell(Want);
        Want.HeldMarks = nullptr;
        const Rct WantRect = VolumeObject::DirtRect;
        std::vector<VolumeCell *> Nb(size_t(8) * r.Across * r.Down);
        for (int i = 0; i < r.Across * r.Down; i++) {
            for (int s = 0; s < 8; s++) {
                Nb[size_t(8) * i + s] = Got.GetCell(i % r.Across + (s & 1), i / r.Across + ((s >> 1) & 1), s >> 2, false,
                                                    false, false);
            }
        }
        const std::vector<uint64_t> Before = LoadState(Got);
        const int Held0 = GotMarks.Count();
        DynArray<uint32_t> Work;
        VolumeObject::DirtRect = Start;
        Got.HeldMarks = r.Held ? &GotMarks : nullptr;
        ASSERT_EQ(Got.WrapLayer(Nb.data(), r.Across * r.Down, r.Across, 0, 0, 0, Work), r.AllCopies) << r.Seed;
        Got.HeldMarks = nullptr;
        const Rct GotRect = VolumeObject::DirtRect;
        if (!r.AllCopies) {
            EXPECT_EQ(LoadState(Got), Before) << "nothing changes when the layer is not taken";
            EXPECT_EQ(GotMarks.Count(), Held0);
            continue;
        }
        auto Keys = [](const DynArray<VolumeObject::DirtyMark> &m) {
            std::vector<uint64_t> k;
            for (int i = 0; i < m.Count(); i++) {
                k.push_back(uint64_t(m[i].Key.V1) << 40 | uint64_t(m[i].Key.V2) << 20 | m[i].Key.V3 |
                            uint64_t(m[i].SurfaceOnly) << 63);
            }
            return k;
        };
        if (r.Held) {
            EXPECT_GT(WantMarks.Count(), r.Across * r.Down);
        }
        EXPECT_EQ(Keys(GotMarks), Keys(WantMarks)) << r.Seed;
        EXPECT_EQ(LoadState(Got), LoadState(Want)) << r.Seed;
        EXPECT_EQ(Orders[1].State(Got), Orders[0].State(Want)) << r.Seed;
        EXPECT_EQ(Got.VoxPool.GetMemoryUsed(), Want.VoxPool.GetMemoryUsed()) << r.Seed;
        EXPECT_EQ(std::vector<float>({GotRect.x, GotRect.y, GotRect.w, GotRect.h}),
                  std::vector<float>({WantRect.x, WantRect.y, WantRect.w, WantRect.h}))
            << r.Seed;
    }
    VolumeObject::DirtRect = Rct{};
}
