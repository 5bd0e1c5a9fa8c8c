// The voxel store stream: volumes with their cells (samples in the RLE2 code, surface meshes),
// headers and the layer tree text, as VolumeObject::Store writes and VolumeObject::Restore
// reads it (VolumeObject.h). The scene file's voxel chunk, branch files, the layer cache and
// the voxel undo record all carry it.
//
// Stream: DWORD version (5 written; 1, 3, 4, 5 read), DWORD volume count (not in version 1),
// the volume records, then DWORD tree length and the tree text (optional for the reader).
// Cell coordinates are WORDs (cell form 2) unless a cell lies outside +-32,767, when the
// volume's cells use DWORDs (cell form 3); form 1 (byte samples) is read only.
//
// Restore is safe on untrusted input: every count and size is checked against the bytes left
// before anything is allocated, and the whole stream is checked before the scene is touched,
// so a bad stream changes nothing and logs one line.
//
// The layer tree, the shader binding and the voxel tool live above this layer; they are
// reached through cVoxelStore_Services, whose defaults keep a plain list of volumes:
//   StoreVOTree            an empty tree text
//   RestoreVOTree, RemoveUnusedVObjects, ResetRootTransforms, AddFlatBranch,
//   ActivateVoxelTool, AssignShader, LoadShaderText
//                          do nothing
//   AddSpace               appends a new volume with the transform and name to CurVTree
//   AddToRoot              AddSpace with the identity and no name
//   ShaderName             "" ; ShaderText false (no extra parameters)
// Main thread only.
#pragma once

#include "app/reflection/DString.h"
#include "comms/core/cMat4.h"

#include <cstddef>
#include <cstdint>

class BinStream;
class VolumeObject;
struct StoreCursor;

struct cVoxelStore_Services {
    // The layer tree of RootVTree as reflection text (StoreVOTree).
    static void (*StoreVOTree)(DString &Text);
    // Reads Length bytes of tree text into RootVTree and binds its layers to the volumes; Reset
    // (the undo records) replaces the root's children, otherwise the stored ones are appended.
    static void (*RestoreVOTree)(const char *Text, unsigned int Length, bool Reset);
    // Drops the volumes that no branch of the tree uses.
    static void (*RemoveUnusedVObjects)();
    // Sets the three transforms of RootVTree to the identity.
    static void (*ResetRootTransforms)();
    // A new volume of the scene with the transform and name (VOTree::AddSpace); null when
    // memory ran out.
    static VolumeObject *(*AddSpace)(const comms::cMat4 &Transform, const char *Name);
    // A new volume under the root branch with the identity and no name (VoxTreeBranch::Add).
    static VolumeObject *(*AddToRoot)();
    // A branch of level 1 under RootVTree for the volume (name, transforms, VobID).
    static void (*AddFlatBranch)(VolumeObject *Volume);
    // Activates "VOX_SCULPT_TOOL" in mode 0.
    static void (*ActivateVoxelTool)();
    // The name of the volume's shader; never null.
    static const char *(*ShaderName)(VolumeObject *Volume);
    // The whole shader binding as reflection text when it has extra parameters; false when not.
    static bool (*ShaderText)(VolumeObject *Volume, DString &Text);
    static void (*AssignShader)(VolumeObject *Volume, const char *Name);
    // Loads the shader binding from reflection text when the text has sub-elements.
    static void (*LoadShaderText)(VolumeObject *Volume, const char *Text);

    // Puts every entry back to its default.
    static void ResetAll();
};

// Whether Size bytes hold a store stream that Restore would load (the check pass alone, which
// touches nothing); false with a log line otherwise.
bool CheckVoxelStore(const uint8_t *Data, size_t Size);
// Writes n >= 1 samples in the RLE2 code.
void StoreRLE2(BinStream &Out, const uint16_t *Samples, int n);
// Reads n samples of the RLE2 code into Samples (which must hold n). The first WORD is read
// even for n = 0. False when a run would pass n or the stream ends inside the block; Samples
// beyond what was decoded are then unspecified.
bool RestoreRLE2(BinStream &In, uint16_t *Samples, int n);
// The same from a cursor, which moves past the block (ok cleared on failure). With Samples
// null the block is only checked and passed.
bool RestoreRLE2(StoreCursor &c, uint16_t *Samples, int n);
// Reads a DWORD; true with Value set when it lies in 1 .. 59,999, else false with Value kept.
bool TryRead1(BinStream &In, int &Value);

// RLE2 over plain bytes: appends the code of n >= 1 samples to Out (which must hold
// MaxRLE2Bytes(n)); answers the bytes written.
int EncodeRLE2(const uint16_t *Samples, int n, uint8_t *Out);
constexpr int MaxRLE2Bytes(int n) { return 2 + (n / 35 + 1) + 2 * n; }
