/*
 * Keeps the levels of the box octree and records changed cells in them; AddDirtyCell only lists
 * the parents that Update has to recompute.
 */
#include "app/MC/voxel/ABOcTree.h"

#include <algorithm>
#include <new>

ABOcTree::ABOcTree() {
    for (int L = 0; L < Depth; L++) {
        ABOcTreeLevel *Level = new (std::nothrow) ABOcTreeLevel;
        if (Level == nullptr) {
            // A failed allocation leaves fewer levels than Depth, which AddDirtyCell's range check
            // allows for.
            break;
        }
        const int Buckets = std::max(2048, 524288 >> (3 * L));
        Level->Boxes.hash_size = Buckets;
        Level->DirtyNodes.hash_size = Buckets;
        if (Levels.Add(Level) < 0) {
            delete Level;
            break;
        }
    }
}

void ABOcTree::AddDirtyCell(int level, const tri_DWORD &key, const AABoundBox &box) {
    if (level < 0 || level >= Levels.Count()) {
        return;
    }
    Stamp++;
    ABOcTreeLevel &L = *Levels[level];
    // The signed shift rounds down, so negative cells group properly: -1 and -2 both go to -1.
    const tri_DWORD Parent = {uint32_t(int32_t(key.V1) >> 1), uint32_t(int32_t(key.V2) >> 1),
                              uint32_t(int32_t(key.V3) >> 1)};
    L.DirtyNodes.add_once(Parent, 1u);
    L.Boxes.add_once(key, box);
}

void ABOcTree::Clear() {
    Stamp++;
    for (int i = 0; i < Levels.Count(); i++) {
        Levels[i]->Boxes.reset();
        Levels[i]->DirtyNodes.reset();
    }
}
