// Bucket counts for the few cells of a fuzz target's volume. The tables' defaults are made for
// volumes of millions of cells; making and freeing them would cost most of a run, and a table
// hashes the same way at any size.
#pragma once

#include "app/MC/voxel/VolumeObject.h"

// v's tables must not exist yet (a new volume).
inline void UseSmallTables(VolumeObject &v) {
    constexpr int Buckets = 61;
    v.Cells.hash_size = v.DirtyGroups.hash_size = v.RemeshCells.hash_size = v.RedrawCells.hash_size = Buckets;
    for (int L = 0; L < v.BoxTree.Levels.Count(); L++) {
        v.BoxTree.Levels[L]->Boxes.hash_size = v.BoxTree.Levels[L]->DirtyNodes.hash_size = Buckets;
    }
}
