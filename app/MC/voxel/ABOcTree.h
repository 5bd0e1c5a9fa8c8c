// The box octree over a voxel object's surface cells, used by ray picking. Level 0 holds one
// box per surface cell keyed by the cell's coordinates; level L the union box of a 2^L block
// of cells keyed by the coordinates shifted right by L. DirtyNodes of level L lists the keys of
// level L + 1 to recompute. Main thread only.
#pragma once

#include "app/core/AABoundBox.h"
#include "app/core/uni_hash.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"

class VolumeObject;

class ABOcTreeLevel : public BaseClass {
public:
    uni_hash<AABoundBox, tri_DWORD, 3517, 512> Boxes;
    uni_hash<unsigned int, tri_DWORD, 3517, 512> DirtyNodes;
};

class ABOcTree {
public:
    // Six levels; both hashes of level L get max(2048, 524288 / 8^L) buckets.
    ABOcTree();

    // Sets the box of key at level and lists the parent node (key >> 1 per axis) as dirty.
    void AddDirtyCell(int level, const tri_DWORD &key, const AABoundBox &box);
    // Brings the upper levels up to date from the dirty nodes (re-adding every surface cell
    // first when the object's BoxTreeStale is set). Defined with the mesh update.
    void Update(VolumeObject *Obj);
    // Empties both hashes of every level.
    void Clear();

    int Depth = 6;
    ClassArray<ABOcTreeLevel> Levels;
    // Raised by AddDirtyCell, Update and Clear; whoever writes Levels otherwise raises it too
    // (the ray casts keep flat copies made for one stamp).
    uint32_t Stamp = 0;
};
