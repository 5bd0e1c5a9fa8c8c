// The voxel tool extension that stores the cross-cell indexing of the cells' surface meshes
// (each cell's MeshInVCell: global vertex ids, face adjacency, linked cells) as one "MVSV"
// chunk and reads it back. Listed in no mode list. Nothing registers it: scenes carry the
// chunk only where a build registers the extension.
//
// Chunk: DWORD volume count; per volume of VTree, DWORD m and m cell entries {x, y, z as signed
// DWORDs, DWORD g and g global ids, DWORD a and a NearFaceRef, DWORD c and c x, y, z}.
// LoadData is safe on untrusted input: a chunk that does not hold what its counts say changes
// nothing and logs one line. Main thread only.
#pragma once

#include "app/MC/tools/VoxelExtension.h"

class MeshInVCellSaver : public VoxelExtension {
public:
    PELM_CLASS_BASICS(MeshInVCellSaver)
    ~MeshInVCellSaver() override = default;
    bool PresentInVoxelTools() override { return false; }
    bool PresentInSurfaceTools() override { return false; }
    int GetNumSaveChunks() override { return 1; }
    unsigned int GetSaveMagic(int) override;
    // Volumes past those of VTree are left unread; VertexIdCount continues after the largest
    // id read without bit 31.
    void LoadData(int, BinStream &In) override;
    void SaveData(int, BinStream &Out) override;
};
