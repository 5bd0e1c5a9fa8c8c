// A plug-in of the voxel sculpt tool. The tool lists an extension's mode where it says, and
// stores the extension's chunks in the scene file after its own; the slots here are those the
// voxel engine's own extensions answer, each with the base answer in its comment.
#pragma once

#include "app/reflection/BaseClass.h"

class BinStream;

class VoxelExtension : public BaseClass {
public:
    ~VoxelExtension() override = default;
    // Listed in the volume-mode and surface-mode lists (true).
    virtual bool PresentInVoxelTools() { return true; }
    virtual bool PresentInSurfaceTools() { return true; }
    // Scene-file chunks of the extension (0), the tag of chunk Index (0: none).
    virtual int GetNumSaveChunks() { return 0; }
    virtual unsigned int GetSaveMagic(int) { return 0; }
    // Reads or writes chunk Index (nothing).
    virtual void LoadData(int, BinStream &) {}
    virtual void SaveData(int, BinStream &) {}
};
