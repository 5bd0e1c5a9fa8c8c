// OcScan: a uniform grid of cubic cells over a box; a hash keyed by the cell coordinates lists,
// per cell, the ids of the boxes that touch it (most recently added first). Rays walk the
// cells to collect candidates; the exact tests are the caller's. Empty until Create; Clear
// releases the hash. Building is single-threaded; several threads may Scan one built grid.
#pragma once

#include "app/core/AABoundBox.h"
#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"

#include <cstdint>
#include <vector>

class OcScan {
public:
    using CellHash = uni_hash<int, tri_DWORD, 100000, 10000>;

    OcScan() = default;
    ~OcScan() { Clear(); }
    OcScan(const OcScan &) = delete;
    OcScan &operator=(const OcScan &) = delete;

    // A new empty hash over the cube of 1.05 times the box's largest extent, centred on it.
    // False (logged) when memory ran out; the grid is then empty.
    bool Create(const AABoundBox &Box, int CellsPerSide);
    // Enters Id once in every cell its box touches, the cell range clamped into the cube.
    void AddAABB(const AABoundBox &Box, int Id);
    // After the last AddAABB: copies each cell's ids, in the hash's order, into one array so
    // that walks read them without following the hash chains. AddAABB drops the copy. Out of
    // memory is logged and leaves the walks on the hash.
    void Pack();
    // Items the caller reads next per packed cell, for Scan to fetch into the cache.
    struct CellItems {
        // Per packed cell, then the end (PackedCellStarts().size() values): its first item.
        // Items run on to the next cell's first.
        const uint32_t *First = nullptr;
        // Item i lies in the group of GroupBytes bytes at Items + i / PerGroup * GroupBytes.
        const void *Items = nullptr;
        uint32_t PerGroup = 1, GroupBytes = 0;
    };
    // The ids of the cells along the segment from Start - Dir * Back towards
    // Start + Dir * Length, nearest cells first; Dir of unit length. On an empty grid Out is
    // left as it was. Where, when given, gets for each id in Out its index in PackedIds, or
    // ~0u when it was read from the hash. Beside, when given, is an array along the packed ids
    // that the caller reads next at those indices: its entries are fetched into the cache
    // together with the ids (a hint only, nothing is read from it). Ahead, when given: the
    // groups holding the items of the cells met are fetched too (a hint only).
    void Scan(const comms::cVec3 &Start, const comms::cVec3 &Dir, float Back, float Length, DynArray<int, 15> &Out,
              int MaxCount, DynArray<unsigned int, 15> *Where = nullptr, const uint32_t *Beside = nullptr,
              const CellItems *Ahead = nullptr) const;
    // The packed ids of all cells, and a number naming this packing, 0 while there is none: a
    // copy made along the packed ids holds while the number is the same.
    const std::vector<int> &PackedIds() const { return CellIds; }
    // Per packed cell (the cells that hold an id, in the order of their bits) where its ids
    // start in PackedIds, then the end; empty while there is no packing.
    const std::vector<uint32_t> &PackedCellStarts() const { return CellStart; }
    uint64_t PackSerial() const { return Serial; }
    // Whether the grid is built over a finite box.
    bool Valid() const;
    // Releases the hash; bounds and cell size keep their values.
    void Clear();
    // x after Count float additions of h, each rounded, as a loop would leave it. Once the sum
    // is normal and has the sign of h, each addition that stays in its binade adds the same
    // rounded amount: those are counted at once, and only ties and the additions that change
    // the binade are made one by one. Walks add up their distance with it.
    static float Repeated(float x, float h, int Count);

    CellHash *Hash = nullptr;
    AABoundBox Box{};        // the cube the cells divide
    float CellsPerSide = 0;  // stored as a float
    float CellSize = 0;

private:
    // One bit per cell that holds an id, so that a walk looks up only those; empty for grids
    // too fine to keep one. Each 8 x 8 x 8 block of cells has one cache line, a word per
    // 4 x 4 x 4 of its cells, so that a walk through a block reads one line whatever its
    // direction. Blocks holds one bit per block, small enough to stay in the cache while a walk
    // crosses the empty parts of the cube.
    struct alignas(64) BlockBits {
        uint64_t Word[8];
    };
    std::vector<BlockBits> Occupied;
    std::vector<uint64_t> Blocks;
    int SideCells = 0, SideBlocks = 0;
    // The range of cells that hold an id, per axis: walks skip the lookups outside it and end
    // once they move away from it.
    int FilledLo[3] = {0, 0, 0}, FilledHi[3] = {-1, -1, -1};
    // The packed ids: per block of Occupied, the set bits of the blocks before it; per set bit
    // in bit order, where its ids start in CellIds (then the end).
    std::vector<uint32_t> BlockRank, CellStart;
    std::vector<int> CellIds;
    uint64_t Serial = 0;
    void DropPack();
    // The block of a cell inside the cube, and the bit of the cell in its block's line.
    size_t BlockOf(int x, int y, int z) const {
        return (size_t(z >> 3) * size_t(SideBlocks) + size_t(y >> 3)) * size_t(SideBlocks) + size_t(x >> 3);
    }
    static unsigned BitInBlock(int x, int y, int z) {
        return unsigned((z >> 2 & 1) << 8 | (y >> 2 & 1) << 7 | (x >> 2 & 1) << 6 | (z & 3) << 4 | (y & 3) << 2 |
                        (x & 3));
    }
};
