// The scene's volume list for store and file tests: emptied around each test, and a hash of
// everything the store stream carries, so that two scenes compare by one number.
#pragma once

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/MC/voxel/VoxelServices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

inline void ClearScene() {
    CurVObj = nullptr;
    LastUsedVO = nullptr;
    VTree.DeleteAll();
    CurVTree = &VTree;
    cVoxelStore_Services::ResetAll();
    cVoxel_Services::ResetAll();
}

class VoxelScene : public ::testing::Test {
protected:
    void SetUp() override { ClearScene(); }
    void TearDown() override { ClearScene(); }
};

// Order-independent over cells: each cell's key, side, stored flags and effective samples,
// and its surface arrays.
inline uint64_t CellHash(const tri_DWORD &k, const VolumeCell &c) {
    uint64_t h = 1469598103934665603ull;
    auto Mix = [&h](const void *p, size_t n) {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        for (size_t i = 0; i < n; i++) {
            h = (h ^ b[i]) * 1099511628211ull;
        }
    };
    Mix(&k, sizeof(k));
    Mix(&c.Side, 1);
    const uint8_t Flags = c.Flags & (VolumeCell::HasOutside | VolumeCell::HasInside | VolumeCell::Hidden);
    Mix(&Flags, 1);
    for (int i = 0; i < VolumeCell::NumSamples; i++) {
        const uint16_t s = c.Vox != nullptr ? c.Vox[i] : c.Uniform;
        Mix(&s, 2);
    }
    if (c.Attrib != nullptr) {
        Mix(c.Attrib->Verts.ToPtr(), sizeof(MCVertex) * size_t(c.Attrib->Verts.Count()));
        Mix(c.Attrib->Faces.ToPtr(), 2 * size_t(c.Attrib->Faces.Count()));
        Mix(c.Attrib->RefVerts.ToPtr(), sizeof(MCVertex) * size_t(c.Attrib->RefVerts.Count()));
    }
    return h;
}

inline uint64_t VolumeHash(VolumeObject &o) {
    uint64_t Sum = 0;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        if (r->value != nullptr) {
            Sum += CellHash(r->key, *r->value);
        }
    }
    uint64_t h = Sum * 31 + o.ObjectId;
    h = h * 31 + o.Color;
    h = h * 31 + (o.SurfaceMode ? 1 : 0);
    for (const char *p = o.LayerName.cpchar(); *p != 0; p++) {
        h = h * 31 + uint8_t(*p);
    }
    uint32_t m[16];
    std::memcpy(m, &o.Transform, sizeof(m));
    for (uint32_t v : m) {
        h = h * 31 + v;
    }
    return h;
}

inline uint64_t SceneHash() {
    uint64_t h = uint64_t(VTree.Count());
    for (int i = 0; i < VTree.Count(); i++) {
        h = h * 1000003 + VolumeHash(*VTree[i]);
    }
    return h;
}

// Everything a load leaves behind, in order: each cell by record index (key, flags, uniform,
// screen stamp, samples), the three dirty sets and level 0 of the box octree by record index,
// and the cell bounds. Equal lists mean two loads cannot be told apart.
inline std::vector<uint64_t> LoadState(VolumeObject &o) {
    std::vector<uint64_t> f;
    auto Key = [](const tri_DWORD &k) { return (uint64_t(k.V1) * 1000003u + k.V2) * 1000003u + k.V3; };
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const VolumeCell &v = *r->value;
        f.insert(f.end(), {uint64_t(r->idx), Key(r->key), uint64_t(v.Flags), uint64_t(v.Uniform),
                           uint64_t(v.RectStamp), uint64_t(v.Side), uint64_t(v.Vox != nullptr)});
        for (int i = 0; v.Vox != nullptr && i < VolumeCell::NumSamples; i++) {
            f.push_back(v.Vox[i]);
        }
    }
    auto Set = [&](auto &Hash) {
        hash_context s;
        while (auto *r = Hash.next_key(s)) {
            f.insert(f.end(), {uint64_t(r->idx), Key(r->key), uint64_t(r->value)});
        }
    };
    Set(o.RemeshCells);
    Set(o.DirtyGroups);
    Set(o.RedrawCells);
    Set(o.BoxTree.Levels[0]->DirtyNodes);
    hash_context b;
    while (auto *r = o.BoxTree.Levels[0]->Boxes.next_key(b)) {
        uint32_t Bits[6];
        std::memcpy(Bits, &r->value, sizeof(Bits));
        f.insert(f.end(), {uint64_t(r->idx), Key(r->key)});
        f.insert(f.end(), Bits, Bits + 6);
    }
    for (int a = 0; a < 3; a++) {
        f.insert(f.end(), {uint64_t(uint32_t(o.CellMin[a])), uint64_t(uint32_t(o.CellMax[a]))});
    }
    return f;
}

// A cell of samples from a function of the local index, compacted.
template <class F> VolumeCell *FillCell(VolumeObject &o, int x, int y, int z, F Sample) {
    VolumeCell *c = o.GetCell(x, y, z, true, false, false);
    c->Explicit(3, false);
    for (int i = 0; i < VolumeCell::NumSamples; i++) {
        c->Vox[i] = Sample(i);
    }
    c->Compact(true, false);
    return c;
}
