// The voxel readers on arbitrary bytes, one per target (PELM_FUZZ_CODEC): the store stream (1),
// an RLE2 block (2), a raw voxel import from memory (3), the surface-link chunk (4) and a raw
// voxel file read from its header (5). Reading must stay inside the data; what loads must
// store and load again to the same state.
#include "FuzzSmallVolume.h"
#include "app/MC/tools/MeshInVCellSaver.h"
#include "app/MC/voxel/RawVoxels.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/core/BinStream.h"
#include "comms/core/cCoreHooks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
void Quiet(comms::cLogLevel, const char *) {}

// Adds up the cell hashes instead of chaining them, so the order in which the table yields its
// cells does not matter. Surfaces count by the number of their vertices, faces and reference
// vertices, not by their contents.
uint64_t Hash(VolumeObject &o) {
    uint64_t Sum = 0;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const VolumeCell &Cell = *r->value;
        uint64_t h = (uint64_t(r->key.V1) * 31 + r->key.V2) * 31 + r->key.V3;
        // Of the flags, these three bits take part; a difference in other bits does not change the
        // hash.
        h = h * 31 + (Cell.Flags & (VolumeCell::HasOutside | VolumeCell::HasInside | VolumeCell::Hidden));
        // A cell without samples feeds Uniform once per sample, so it hashes the same as a cell
        // whose stored samples all equal that value.
        for (int i = 0; i < VolumeCell::NumSamples; i++) {
            h = h * 1099511628211ull + (Cell.Vox != nullptr ? Cell.Vox[i] : Cell.Uniform);
        }
        if (Cell.Attrib != nullptr) {
            h = h * 31 + uint64_t(Cell.Attrib->Verts.Count()) * 7 + uint64_t(Cell.Attrib->Faces.Count()) * 5 +
                uint64_t(Cell.Attrib->RefVerts.Count());
        }
        Sum += h;
    }
    return Sum * 31 + o.ObjectId;
}

// Changes the scene as well as reading it: DelUnused runs on each volume before it is hashed. The
// multiplication makes the order of the volumes count.
uint64_t SceneHash() {
    uint64_t h = uint64_t(VTree.Count());
    for (int i = 0; i < VTree.Count(); i++) {
        VTree[i]->DelUnused();
        h = h * 1000003 + Hash(*VTree[i]);
    }
    return h;
}

void ClearScene() {
    // Both pointers may refer to a volume in VTree, so they are reset before the volumes go.
    CurVObj = nullptr;
    LastUsedVO = nullptr;
    VTree.DeleteAll();
}

// Any only receives the calls; the state compared is the volumes in VTree. Taking the first hash
// before Store means that the scene written has already been through DelUnused, as the reloaded
// one will be when it is hashed.
[[maybe_unused]] void Restore(const uint8_t *Data, size_t Size) {
    ClearScene();
    MemoryBinStream In;
    In.Write(Data, unsigned(Size));
    VolumeObject Any;
    Any.Restore(In, false, nullptr);
    if (VTree.Count() == 0) {
        return;
    }
    const uint64_t First = SceneHash();
    MemoryBinStream Out;
    Any.Store(Out, nullptr, true);
    ClearScene();
    Out.SetReadPos(0);
    Any.Restore(Out, false, nullptr);
    if (SceneHash() != First) {
        std::abort();
    }
    ClearScene();
}

[[maybe_unused]] void RLE2(const uint8_t *Data, size_t Size) {
    if (Size < 2) {
        return;
    }
    // Ranges from 1 to 2296 samples and is never zero; bytes 2 and 5 give 1 + 16 + 5 = 22.
    const int n = 1 + Data[0] * 8 + Data[1];
    MemoryBinStream In;
    In.Write(Data + 2, unsigned(Size - 2));
    // The four values behind the n samples are guards. They are checked before Ok is looked at, so
    // a refused block is held to its bounds too.
    std::vector<uint16_t> s(size_t(n) + 4, 0xBEEF);
    const bool Ok = RestoreRLE2(In, s.data(), n);
    for (int i = n; i < n + 4; i++) {
        if (s[size_t(i)] != 0xBEEF) {
            std::abort();
        }
    }
    if (!Ok) {
        return;
    }
    // The decoded samples have to match, not the encoded bytes: the input may be packed
    // differently from what StoreRLE2 writes.
    MemoryBinStream Out;
    StoreRLE2(Out, s.data(), n);
    std::vector<uint16_t> t(static_cast<size_t>(n));
    if (!RestoreRLE2(Out, t.data(), n) || std::memcmp(t.data(), s.data(), size_t(n) * 2) != 0) {
        std::abort();
    }
}

[[maybe_unused]] void RawImport(const uint8_t *Data, size_t Size) {
    if (Size < 4) {
        return;
    }
    // Byte 0 picks the width with its low two bits and the scale with the rest: 6 gives 32 bits
    // and 1 / 16 = 0.0625. The width 12 is not among those that RawFile accepts.
    const int Bits = Data[0] % 4 == 0 ? 8 : Data[0] % 4 == 1 ? 16 : Data[0] % 4 == 2 ? 32 : 12;
    const int x = 1 + Data[1] % 40, y = 1 + Data[2] % 40, z = 1 + Data[3] % 40;
    const float Scale = float(Data[0] >> 2) / 16.0f;
    VolumeObject o;
    UseSmallTables(o);
    uint64_t Once = 0;
    // The second pass imports the same bytes into the same object, so cells left from the first
    // must not alter the result.
    for (int Pass = 0; Pass < 2; Pass++) {
        MemoryBinStream In;
        In.Write(Data + 4, unsigned(Size - 4));
        const bool Ok = o.ImportRawVoxels(In, Bits, x, y, z, Scale);
        if (!Ok) {
            if (o.Cells.elem_count() != 0) {
                std::abort();
            }
            return;
        }
        o.DelUnused();
        if (Pass == 0) {
            Once = Hash(o);
        } else if (Hash(o) != Once) {
            std::abort();
        }
    }
}

// A header names only widths that have a reader, and the samples behind it import or are
// refused without a trace.
[[maybe_unused]] void RawFile(const uint8_t *Data, size_t Size) {
    MemoryBinStream In;
    In.Write(Data, unsigned(Size));
    int Bits = 0, x = 0, y = 0, z = 0;
    const RawVoxelHeader h = ReadRawVoxelHeader(In, Bits, x, y, z);
    if (h != RawVoxelHeader::Valid) {
        return;
    }
    // The header takes 20 bytes; the import below goes on from that read position.
    if ((Bits != 8 && Bits != 16 && Bits != 32) || In.GetReadPos() != 20) {
        std::abort();
    }
    VolumeObject o;
    UseSmallTables(o);
    if (!o.ImportRawVoxels(In, Bits, x, y, z, 1.0f) && o.Cells.elem_count() != 0) {
        std::abort();
    }
}

[[maybe_unused]] void SurfaceLinks(const uint8_t *Data, size_t Size) {
    ClearScene();
    VTree.Add(new VolumeObject);
    VTree.Add(new VolumeObject);
    MemoryBinStream In;
    In.Write(Data, unsigned(Size));
    MeshInVCellSaver s;
    s.LoadData(0, In);
    if (In.GetReadPos() > Size) {
        std::abort();
    }
    // The saved bytes are not compared; saving just has to cope with whatever was loaded.
    MemoryBinStream Out;
    s.SaveData(0, Out);
    ClearScene();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    // A build calls one target, hence the maybe_unused marks. A codec value other than 1, 2, 3 or
    // 5 ends up in SurfaceLinks.
    CurVTree = &VTree;
#if PELM_FUZZ_CODEC == 1
    Restore(Data, Size);
#elif PELM_FUZZ_CODEC == 2
    RLE2(Data, Size);
#elif PELM_FUZZ_CODEC == 3
    RawImport(Data, Size);
#elif PELM_FUZZ_CODEC == 5
    RawFile(Data, Size);
#else
    SurfaceLinks(Data, Size);
#endif
    return 0;
}
