/*
 * Keeps per-texel paint as a sparse hash of 16 x 16 tiles, each holding its composite texels and a
 * list of blocks, one per layer painted there. Tiles and blocks come from two pools shared by
 * every store, so whatever leaves a tile goes back through FreeMQ or FreeLQ. Texel coordinates
 * wrap at the store's size before they are split into a tile key and an index within the tile.
 * Marking a tile dirty sets its flag and files its key in DirtyTiles, which later tells compaction
 * where to look for blocks that have become empty.
 */
#include "app/layers/ModelPointsScope.h"

#include "app/core/Utils.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/ShortPtArray.h"
#include "app/render/IRenderSystem.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cPool.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

// Spin lock bytes, zero meaning free. In this code allocmq_mtx covers returning tiles, alloclq_mtx
// returning blocks, and mut1 the layer lists of all tiles together.
volatile unsigned char allocmq_mtx = 0, alloclq_mtx = 0, gqr1 = 0, gqr2 = 0, gqr3 = 0, mut1 = 0;

// The pools and the hash are created on the heap and referenced, so no static destructor ends
// them; a store destroyed during program exit can still free into them.
std_OnePoolType &ModelPointsScope::MapQuadAllocator = *new std_OnePoolType;
std_OnePoolType &ModelPointsScope::LayerQuadAllocator = *new std_OnePoolType;
uni_hash<ReUVHashElem, tri_DWORD, 3517, 512> &ModelPointsScope::ReUVHash = *new uni_hash<ReUVHashElem, tri_DWORD, 3517, 512>;
int32_t WorldNormalsInQuad::SessionID = 0;

namespace {

// The % operator keeps the sign of v, so a negative remainder is lifted by Size: -1 with Size 1024
// gives 1023. Size must not be 0.
int WrapInt(int v, int Size) {
    const int r = v % Size;
    return r < 0 ? r + Size : r;
}

bi_DWORD TileKey(int tx, int ty) { return bi_DWORD{uint32_t(tx), uint32_t(ty)}; }

// On a little-endian host two texels are three 64-bit words; the masks keep the bits that
// IsEmpty looks at (depth without its sign, the colour's alpha, specular).
constexpr bool TexelWords = std::endian::native == std::endian::little && sizeof(OneLayerPoint2D) == 12 &&
                            offsetof(OneLayerPoint2D, Depth) == 0 && offsetof(OneLayerPoint2D, Color) == 4 &&
                            offsetof(OneLayerPoint2D, Specular) == 9 && std::numeric_limits<float>::is_iec559;
// Bytes 0-11 are the first texel, 12-23 the second. Word 0 keeps the first depth and the alpha in
// byte 7; word 1 the specular in byte 9 and the second depth; word 2 the alpha in byte 19 and the
// specular in byte 21. Dropping the sign bit makes a depth of -0.0 count as empty. A change to the
// texel's layout needs new masks.
constexpr uint64_t PairMask[3] = {0xFF0000007FFFFFFFull, 0x7FFFFFFF0000FF00ull, 0x0000FF00FF000000ull};

// Whether every texel IsEmpty. A block with paint mostly shows it in its first texel; an empty
// one (as compaction after an undo finds thousands of) is read whole, 16 texels at a time
// without a branch per texel.
bool BlockEmpty(const LayerQuad *b) {
    if (!b->Points[0].IsEmpty()) {
        return false;
    }
    if constexpr (TexelWords) {
        static_assert(sizeof(b->Points) == 256 * 12, "whole pairs of texels");
        const unsigned char *p = reinterpret_cast<const unsigned char *>(b->Points);
        // Each chunk is 192 bytes, eight pairs of texels, and the exit test runs once per chunk,
        // at most 16 times per block.
        for (int Chunk = 0; Chunk < 256 * 12; Chunk += 16 * 12) {
            uint64_t Any = 0;
            for (int i = Chunk; i < Chunk + 16 * 12; i += 24) {
                uint64_t w[3];
                std::memcpy(w, p + i, sizeof w);
                Any |= (w[0] & PairMask[0]) | (w[1] & PairMask[1]) | (w[2] & PairMask[2]);
            }
            if (Any != 0) {
                return false;
            }
        }
        return true;
    }
    for (const OneLayerPoint2D &p : b->Points) {
        if (!p.IsEmpty()) {
            return false;
        }
    }
    return true;
}

} // namespace

// The copy keeps the source's Layer and LayerID, so it can still be matched by id. The caller owns
// it; null means the pool gave no block. Src must not be null.
LayerQuad *ModelPointsScope::CopyLQ(const LayerQuad *Src) {
    LayerQuad *b = ModelPointsScope::AllocLQ();
    if (b != nullptr) {
        std::memcpy(static_cast<void *>(b), Src, sizeof(LayerQuad));
    }
    return b;
}

// ---- pools

// The pools lock themselves. Allocation does not also hold the store's pool lock: the first
// write to a fresh pool block waits for the kernel to clear it, and every other worker of a
// build would stall behind that lock.
MapQuad *ModelPointsScope::AllocMQ() { return reinterpret_cast<MapQuad *>(MapQuadAllocator.Allocate()); }

void ModelPointsScope::FreeMQ(MapQuad *Tile) {
    if (Tile == nullptr) {
        return;
    }
    // Release runs before the lock is taken, so the block lock inside FreeLQ is never nested in
    // the tile lock.
    Tile->Release();
    comms::cSpinLockGuard Guard(&allocmq_mtx);
    MapQuadAllocator.Free(reinterpret_cast<unsigned char *>(Tile));
}

LayerQuad *ModelPointsScope::AllocLQ() { return reinterpret_cast<LayerQuad *>(LayerQuadAllocator.Allocate()); }

void ModelPointsScope::FreeLQ(LayerQuad *Block) {
    if (Block == nullptr) {
        return;
    }
    comms::cSpinLockGuard Guard(&alloclq_mtx);
    LayerQuadAllocator.Free(reinterpret_cast<unsigned char *>(Block));
}

LayerQuad *ModelPointsScope::NewLayerBlock(OneLayerInfo *Layer) { return NewLayerBlock(AllocLQ(), Layer); }

// Pool memory arrives with old contents, so the texels are zeroed before use. Layer must not be
// null once there is a block, as its LayerID is read.
LayerQuad *ModelPointsScope::NewLayerBlock(LayerQuad *b, OneLayerInfo *Layer) {
    if (b != nullptr) {
        std::memset(static_cast<void *>(b->Points), 0, sizeof(b->Points));
        b->Layer = Layer;
        b->LayerID = Layer->LayerID;
    }
    return b;
}

// ---- MapQuad

void MapQuad::Release() {
    for (int i = 0; i < Layers.Count(); i++) {
        ModelPointsScope::FreeLQ(Layers[i]);
    }
    ModelPointsScope::FreeLQ(EditBackup);
    EditBackup = nullptr;
    // ActiveLQ is cleared without a free because it refers to a block of the list, already
    // returned by the loop above.
    ActiveLQ = nullptr;
    _ExFree(FreezeBackup);
    FreezeBackup = nullptr;
    _ExFree(LayerNrm);
    LayerNrm = nullptr;
    _ExFree(SumNrm);
    SumNrm = nullptr;
    Layers.Free();
    OutLinks.Free();
    InLinks.Free();
    LBackups.Free();
}

// Matches by id, while FindLayerRecord matches by the layer's address. Both expect a list without
// null entries.
LayerQuad *MapQuad::FindLayer(int LayerID) {
    for (int i = 0; i < Layers.Count(); i++) {
        if (Layers[i]->LayerID == LayerID) {
            return Layers[i];
        }
    }
    return nullptr;
}

LayerQuad *MapQuad::FindLayerRecord(const OneLayerInfo *Layer) {
    for (int i = 0; i < Layers.Count(); i++) {
        if (Layers[i]->Layer == Layer) {
            return Layers[i];
        }
    }
    return nullptr;
}

LayerQuad *MapQuad::GetLayerRef(PolyMesh *Mesh, OneLayerInfo *Layer, bool Create) {
    return Create ? AddLayerRef(Mesh, Layer) : FindLayerRecord(Layer);
}

LayerQuad *MapQuad::AddLayerRefMT(PolyMesh *Mesh, OneLayerInfo *Layer) {
    {
        comms::cSpinLockGuard Guard(&mut1);
        // A null Layer leaves here as well, because NewLayerBlock would read its LayerID.
        if (LayerQuad *b = FindLayerRecord(Layer); b != nullptr || Layer == nullptr) {
            return b;
        }
    }
    // The new block is taken and cleared outside the lock; a thread that lost the race to
    // file its block gives it back.
    LayerQuad *Fresh = ModelPointsScope::NewLayerBlock(Layer);
    LayerQuad *b;
    {
        comms::cSpinLockGuard Guard(&mut1);
        // Another thread may have filed a block for this layer between the two locks, so the
        // result can differ from Fresh and must be the one used.
        b = FileLayerBlock(Mesh, Fresh);
    }
    if (b != Fresh) {
        ModelPointsScope::FreeLQ(Fresh);
    }
    return b;
}

// Holds the lock for the whole call, so with Create the block is also made under it, unlike in
// AddLayerRefMT.
LayerQuad *MapQuad::GetLayerRefMT(PolyMesh *Mesh, OneLayerInfo *Layer, bool Create) {
    comms::cSpinLockGuard Guard(&mut1);
    return GetLayerRef(Mesh, Layer, Create);
}

void MapQuad::Compact() {
    // The index moves on only past a kept block: after Del(i, 1) the next block sits at i, and
    // stepping over it would leave it unchecked.
    for (int i = 0; i < Layers.Count();) {
        LayerQuad *b = Layers[i];
        if (!BlockEmpty(b)) {
            i++;
            continue;
        }
        // Cleared before the free, or the tile would keep pointing at memory the pool may hand out
        // again.
        if (ActiveLQ == b) {
            ActiveLQ = nullptr;
        }
        ModelPointsScope::FreeLQ(b);
        Layers.Del(i, 1);
    }
}

// Removes the layer's block only if it is empty; a block with paint stays. The search ends at the
// first match.
void MapQuad::TryToDeleteLayer(int LayerID) {
    for (int i = 0; i < Layers.Count(); i++) {
        LayerQuad *b = Layers[i];
        if (b->LayerID != LayerID) {
            continue;
        }
        if (BlockEmpty(b)) {
            if (ActiveLQ == b) {
                ActiveLQ = nullptr;
            }
            ModelPointsScope::FreeLQ(b);
            Layers.Del(i, 1);
        }
        return;
    }
}

// An existing backup is kept, so the copy shows the layer as it was at the first call. False means
// the tile has no such block or memory ran out.
bool MapQuad::DropLayerToLBackup(int LayerID) {
    for (int i = 0; i < LBackups.Count(); i++) {
        if (LBackups[i]->LayerID == LayerID) {
            return true;
        }
    }
    LayerQuad *b = FindLayer(LayerID);
    if (b == nullptr) {
        return false;
    }
    LayerQuad *c = ModelPointsScope::CopyLQ(b);
    if (c == nullptr || LBackups.Add(c) < 0) {
        ModelPointsScope::FreeLQ(c);
        comms::CoreError("Out of memory copying a layer block");
        return false;
    }
    return true;
}

// The copy is made once and returned by later calls, even if ActiveLQ has changed since. If the
// pool fails, SmoothBackup stays null and the next call tries again.
LayerQuad *MapQuad::GetTempBackup() {
    if (SmoothBackup != nullptr) {
        return SmoothBackup;
    }
    LayerQuad *b = ActiveLQ != nullptr ? ModelPointsScope::CopyLQ(ActiveLQ) : ModelPointsScope::AllocLQ();
    if (b != nullptr && ActiveLQ == nullptr) {
        // Nothing to copy: an empty block rather than whatever the pool left in it.
        std::memset(static_cast<void *>(b), 0, sizeof(LayerQuad));
        b->LayerID = -1;
    }
    SmoothBackup = b;
    return b;
}

// ---- the store

ModelPointsScope::ModelPointsScope() {
    // The element sizes must be set before the first allocation. The pools are shared, so each new
    // store sets the same values again.
    MapQuadAllocator.SetQuantSize2(int(sizeof(MapQuad)));
    LayerQuadAllocator.SetQuantSize2(int(sizeof(LayerQuad)));
}

ModelPointsScope::~ModelPointsScope() {
    if (ColorRT != -1) {
        IRS->DeleteTexture(ColorRT);
    }
    if (NormalRT != -1) {
        IRS->DeleteTexture(NormalRT);
    }
    // A later re-projection must not read this store through the reverse UV hash.
    hash_context h;
    for (int i = ReUVHash.next_i(h); i != -1; i = ReUVHash.next_i(h)) {
        const auto *rec = ReUVHash.elem_rec(i);
        if (rec->value.Store == this) {
            // Key and value are copied first because rec points into the table being changed. The
            // loop repeats the delete until no equal pair is left.
            const tri_DWORD Key = rec->key;
            const ReUVHashElem Value = rec->value;
            while (ReUVHash.del_elm(Key, Value)) {
            }
        }
    }
    ForEachTile([](MapQuad *t) { FreeMQ(t); });
    Tiles.reset();
    DirtyTiles.reset();
    if (Scratch != nullptr && ReleaseScratch != nullptr) {
        ReleaseScratch(Scratch);
    }
}

void ModelPointsScope::Wrap(int &x, int &y) const {
    // A store without a size yet wraps by 1, which avoids dividing by zero and sends every
    // coordinate to 0.
    x = WrapInt(x, SizeX > 0 ? SizeX : 1);
    y = WrapInt(y, SizeY > 0 ? SizeY : 1);
}

MapQuad *ModelPointsScope::NewTile() { return NewTile(AllocMQ()); }

MapQuad *ModelPointsScope::NewTile(MapQuad *t) {
    if (t != nullptr) {
        // All-zero is the empty state: Release and the layer searches would otherwise follow
        // leftover pool contents as pointers.
        std::memset(static_cast<void *>(t), 0, sizeof(MapQuad));
    }
    return t;
}

// Takes tile coordinates, not texels, and does not wrap them.
MapQuad *ModelPointsScope::TileAt(int tx, int ty, bool Create) {
    MapQuad **p = Tiles.get(TileKey(tx, ty));
    if (p != nullptr) {
        return *p;
    }
    if (!Create) {
        return nullptr;
    }
    MapQuad *t = NewTile();
    if (t == nullptr) {
        return nullptr;
    }
    if (Tiles.add(TileKey(tx, ty), t) == nullptr) {
        // The hash did not take the tile, so nothing else owns it and it is returned here.
        FreeMQ(t);
        comms::CoreError("Out of memory adding a tile");
        return nullptr;
    }
    return t;
}

void ModelPointsScope::AddDirty(int tx, int ty) {
    const bi_DWORD k = TileKey(tx, ty);
    if (DirtyTiles.get(k) == nullptr) {
        DirtyTiles.add(k, 1u);
    }
}

// The first backup of each kind wins, so repeated calls keep the earliest state. The result tells
// whether the tile has an active block, not whether a copy was made; freeze is backed up either
// way.
bool ModelPointsScope::TakeEditBackups(MapQuad *T) {
    bool Active = false;
    if (T->ActiveLQ != nullptr) {
        if (T->EditBackup == nullptr) {
            T->EditBackup = ModelPointsScope::CopyLQ(T->ActiveLQ);
        }
        EditStarted = true;
        Active = true;
    }
    if (T->FreezeBackup == nullptr) {
        uint16_t *f = static_cast<uint16_t *>(_ExMalloc(256 * sizeof(uint16_t)));
        if (f != nullptr) {
            for (int i = 0; i < 256; i++) {
                f[i] = T->Summ[i].Freeze;
            }
        }
        T->FreezeBackup = f;
    }
    return Active;
}

LayersSumm *ModelPointsScope::GetAbsoluteLS(int x, int y) {
    Wrap(x, y);
    MapQuad *T = TileAt(x >> 4, y >> 4, false);
    // Texel (35, 20) lies in tile (2, 1) at index 16 * 4 + 3 = 67. In a store 1024 wide, x = -1
    // wraps to 1023: tile column 63, texel column 15.
    return T != nullptr ? &T->Summ[16 * (y & 15) + (x & 15)] : nullptr;
}

float ModelPointsScope::GetAbsoluteDV(int x, int y) {
    LayersSumm *s = GetAbsoluteLS(x, y);
    // A place without a tile reads as depth 0.
    return s != nullptr ? s->Depth : 0.0f;
}

void ModelPointsScope::MarkDirtyLayer(int LayerID) {
    hash_context c;
    for (int i = Tiles.next_i(c); i != -1; i = Tiles.next_i(c)) {
        auto *rec = Tiles.elem_rec(i);
        if (rec->value->FindLayer(LayerID) != nullptr) {
            rec->value->Dirty = 1;
            AddDirty(int(rec->key.V1), int(rec->key.V2));
        }
    }
}

void ModelPointsScope::RefreshAll() {
    hash_context c;
    for (int i = Tiles.next_i(c); i != -1; i = Tiles.next_i(c)) {
        auto *rec = Tiles.elem_rec(i);
        rec->value->Dirty = 1;
        AddDirty(int(rec->key.V1), int(rec->key.V2));
    }
}

// Visits only tiles listed as dirty and leaves that list as it is. A listed key without a tile is
// skipped, not created.
void ModelPointsScope::CompactDirtyFaces(int LayerID) {
    hash_context c;
    for (int i = DirtyTiles.next_i(c); i != -1; i = DirtyTiles.next_i(c)) {
        const bi_DWORD k = DirtyTiles.elem_rec(i)->key;
        MapQuad *t = TileAt(int(k.V1), int(k.V2), false);
        if (t != nullptr) {
            t->TryToDeleteLayer(LayerID);
        }
    }
}

bool ModelPointsScope::CreateTextures(int Width, int Height) {
    // Checked before anything is stored, so a refused size leaves the old dimensions that Wrap
    // relies on.
    if (Width < 1 || Height < 1 || Width > MaxStoreSide || Height > MaxStoreSide) {
        comms::CoreError("Paint texture size %d x %d is outside 1..%d", Width, Height, MaxStoreSide);
        return false;
    }
    SizeX = Width;
    SizeY = Height;
    ColorRT = IRS->AddRenderTargetRGBA(Width, Height, true);
    NormalRT = IRS->AddRenderTargetRGBA(Width, Height, true);
    for (int rt : {ColorRT, NormalRT}) {
        if (rt != -1) {
            // Push and pop bracket the clear, so the caller's render target is current again
            // afterwards.
            IRS->PushRenderTarget(rt);
            IRS->ClearDevice();
            IRS->PopRenderTarget();
        }
    }
    return true;
}
