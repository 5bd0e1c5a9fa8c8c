// ShortPtArray: the texel list of one face, the texels of the per-texel store that the face
// covers, hung on the face's TexelList. One block: the count, the index of its tiles (only for
// lists of more than 256 texels, from _ExMalloc) and then Count entries. The face owns the
// list; ShortPtArray::Free releases the index and then the list, from any thread. Lists are
// cut from per-thread chunks of a few megabytes (a build makes one per face), so release a
// list only with ShortPtArray::Free.
#pragma once

#include "comms/core/cVec3.h"

#include <cstdint>

// One tile's run of a texel list: the entries First .. First + Count - 1.
struct SPTCell {
    int32_t First;
    int32_t Count;
    int16_t TileX, TileY;
    comms::cVec3 Centre;
    float Radius;
};

// The tiles of a long texel list: Count cells after the header, one block.
struct ShortPtIndex {
    int32_t Count;
    SPTCell *Cells() { return reinterpret_cast<SPTCell *>(this + 1); }
};

struct ShortPtEntry {
    comms::cVec3 Pos;
    comms::cVec3 Normal;
    int16_t X, Y; // absolute texel column and row
};

struct ShortPtArray {
    int32_t Count;
    ShortPtIndex *Index; // null when Count <= 256
    ShortPtEntry *Entries() { return reinterpret_cast<ShortPtEntry *>(this + 1); }

    // A list of Count zeroed entries with no index; null (logged by the allocator) when memory
    // ran out or Count is negative.
    static ShortPtArray *Alloc(int Count);
    // An index of Count zeroed cells; null as above.
    static ShortPtIndex *AllocIndex(int Count);
    // Releases the list's index, when it has one, then the list; null is ignored.
    static void Free(ShortPtArray *List);

    // While one of these lives (on any thread), chunks whose lists are all freed are kept for
    // new lists rather than given back; the last one to end gives the kept chunks back. A
    // store build holds one: it frees each face's old list just before making the new one.
    struct ChunkReuse {
        ChunkReuse();
        ~ChunkReuse();
        ChunkReuse(const ChunkReuse &) = delete;
        ChunkReuse &operator=(const ChunkReuse &) = delete;
    };
};
