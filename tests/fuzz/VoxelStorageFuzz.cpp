// The voxel storage readers on arbitrary bytes, one per target (PELM_FUZZ_CODEC): the tree
// stream into a small scene (1), the layer cache chunk (2) and the curve store (3). A refused
// input leaves the state as it was; an accepted one stores and reads back to the same state.
#include "FuzzOneThread.h"
#include "app/MC/voxel/LayerCacheChunk.h"
#include "app/MC/prims/SplineBox.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/LayerCache.h"
#include "app/core/BinStream.h"
#include "comms/core/cCoreHooks.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {
void Quiet(comms::cLogLevel, const char *) {}

// The subtree as text, to compare states.
std::string Digest(const VoxTreeBranch *b) {
    std::string t = std::string(b->Name.cpchar()) + "/" + std::to_string(b->Level) + "/" + std::to_string(b->VobID) +
                    (b->Vob != nullptr ? "+" : "-") + "{";
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        t += Digest(b->ChildObjects[i]) + ";";
    }
    return t + "}";
}

[[maybe_unused]] void Tree(const uint8_t *Data, size_t Size) {
    RootVTree.ChildObjects.DeleteAll();
    RootVTree.Vob = nullptr;
    VTree.DeleteAll();
    CurVObj = LastUsedVO = nullptr;
    VoxTreeBranch *a = RootVTree.Add("A", false, &comms::cMat4::Identity);
    if (a == nullptr) {
        return;
    }
    const std::string Before = Digest(&RootVTree);
    const int Objects = VTree.Count();
    MemoryBinStream In;
    In.Write(Data, unsigned(Size));
    const bool Reset = Size > 0 && (Data[0] & 1) != 0;
    if (!RestoreVOTree(&RootVTree, In, Reset)) {
        if (Digest(&RootVTree) != Before || VTree.Count() != Objects) {
            std::abort();
        }
        return;
    }
    // What was read binds every layer with a non-zero identifier to an object.
    RemoveUnusedVObjects();
    MemoryBinStream Out;
    StoreVOTree(&RootVTree, Out);
    const std::string First = Digest(&RootVTree);
    RootVTree.ChildObjects.DeleteAll();
    if (!RestoreVOTree(&RootVTree, Out, false) || Digest(&RootVTree) != First) {
        std::abort();
    }
}

[[maybe_unused]] void Cache(const uint8_t *Data, size_t Size) {
    static const std::string Folder = [] {
        std::string d = std::filesystem::temp_directory_path().string() + "/fuzz_cache_chunk";
        std::filesystem::create_directories(d);
        return d;
    }();
    cVoxelCache_Services::CacheFolder = [] { return Folder.c_str(); };
    // Every file went into the folder; cleared after each reading.
    const auto ClearFolder = [] {
        std::error_code Ignored;
        for (const auto &e : std::filesystem::directory_iterator(Folder, Ignored)) {
            std::filesystem::remove_all(e.path(), Ignored);
        }
    };
    MemoryBinStream In;
    In.Write(Data, unsigned(Size));
    LoadCachePayload(In, true);
    ClearFolder();
    // From a file the records go file to file (FILE_ReadBinStream::ReadIntoFile).
    static const std::string Input = Folder + ".input";
    if (FILE *f = std::fopen(Input.c_str(), "wb")) {
        const bool Written = std::fwrite(Data, 1, Size, f) == Size;
        if (std::fclose(f) == 0 && Written) {
            FILE_ReadBinStream FromFile(Input.c_str());
            LoadCachePayload(FromFile, true);
            ClearFolder();
        }
    }
}

[[maybe_unused]] void Curves(const uint8_t *Data, size_t Size) {
    SplineBox b;
    b.AddPoint(comms::cVec3(1, 2, 3), comms::cVec3(1, 1, 1));
    MemoryBinStream Before;
    b.Store(Before);
    MemoryBinStream In;
    In.Write(Data, unsigned(Size));
    if (!b.Restore(In)) {
        MemoryBinStream After;
        b.Store(After);
        if (After.Size() != Before.Size() || std::memcmp(After.GetData(), Before.GetData(), Before.Size()) != 0) {
            std::abort();
        }
        return;
    }
    MemoryBinStream Out;
    b.Store(Out);
    SplineBox c;
    if (!c.Restore(Out)) {
        std::abort();
    }
    MemoryBinStream Again;
    c.Store(Again);
    if (Again.Size() != Out.Size() || std::memcmp(Again.GetData(), Out.GetData(), Out.Size()) != 0) {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    FuzzOnOneThread();
    CurVTree = &VTree;
#if PELM_FUZZ_CODEC == 1
    static bool Hooks = [] {
        VoxTree_InstallHooks();
        return true;
    }();
    (void)Hooks;
    Tree(Data, Size);
#elif PELM_FUZZ_CODEC == 2
    Cache(Data, Size);
#else
    Curves(Data, Size);
#endif
    return 0;
}
