#include "app/layers/ModelPointsScope.h"

#include "app/core/Utils.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cPool.h"

#include <cstring>

volatile unsigned char allocmq_mtx = 0, alloclq_mtx = 0, gqr1 = 0, gqr2 = 0, gqr3 = 0, mut1 = 0;

std_OnePoolType ModelPointsScope::MapQuadAllocator;
std_OnePoolType ModelPointsScope::LayerQuadAllocator;
uni_hash<ReUVHashElem, tri_DWORD, 3517, 512> ModelPointsScope::ReUVHash;
int32_t WorldNormalsInQuad::SessionID = 0;

namespace {

int WrapInt(int v, int Size) {
    const int r = v % Size;
    return r < 0 ? r + Size : r;
}

bi_DWORD TileKey(int tx, int ty) { return bi_DWORD{uint32_t(tx), uint32_t(ty)}; }

OneLayerInfo *FindMeshLayer(PolyMesh *Mesh, int ID) {
    if (Mesh == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < Mesh->LayerList.Count(); i++) {
        if (Mesh->LayerList[i]->LayerID == ID) {
            return Mesh->LayerList[i];
        }
    }
    return nullptr;
}

int LayerPos(PolyMesh *Mesh, int ID) {
    return Mesh != nullptr && ID >= 0 && ID < Mesh->LayerPosByID.Count() ? Mesh->LayerPosByID[ID] : 0;
}

bool BlockEmpty(const LayerQuad *b) {
    for (const OneLayerPoint2D &p : b->Points) {
        if (!p.IsEmpty()) {
            return false;
        }
    }
    return true;
}

// A pool copy of Src; null when memory ran out.
LayerQuad *CopyBlock(const LayerQuad *Src) {
    LayerQuad *b = ModelPointsScope::AllocLQ();
    if (b != nullptr) {
        std::memcpy(static_cast<void *>(b), Src, sizeof(LayerQuad));
    }
    return b;
}

template <class Fn> void ForEachStore(Fn f) {
    for (int i = 0; i < PMS.RenderTargets.Count(); i++) {
        ModelPointsScope *s = PMS.RenderTargets[i]->PaintStore;
        if (s != nullptr) {
            f(s);
        }
    }
}

template <class Fn> void ForEachTile(ModelPointsScope *s, Fn f) {
    hash_context c;
    for (int i = s->Tiles.next_i(c); i != -1; i = s->Tiles.next_i(c)) {
        MapQuad *t = *s->Tiles.elem(i);
        if (t != nullptr) {
            f(t);
        }
    }
}

LayerQuad *LoadActive(MapQuad *T) { return __atomic_load_n(&T->ActiveLQ, __ATOMIC_ACQUIRE); }

} // namespace

ModelPointsScope *GetStoreOf(PolyMesh *Mesh, int RT) {
    if (Mesh == nullptr || RT < 0 || RT >= Mesh->RenderTargets.Count()) {
        return nullptr;
    }
    return Mesh->RenderTargets[RT]->PaintStore;
}

// ---- pools

MapQuad *ModelPointsScope::AllocMQ() {
    comms::cSpinLockGuard Guard(&allocmq_mtx);
    return reinterpret_cast<MapQuad *>(MapQuadAllocator.Allocate());
}

void ModelPointsScope::FreeMQ(MapQuad *Tile) {
    if (Tile == nullptr) {
        return;
    }
    Tile->Release();
    comms::cSpinLockGuard Guard(&allocmq_mtx);
    MapQuadAllocator.Free(reinterpret_cast<unsigned char *>(Tile));
}

LayerQuad *ModelPointsScope::AllocLQ() {
    comms::cSpinLockGuard Guard(&alloclq_mtx);
    return reinterpret_cast<LayerQuad *>(LayerQuadAllocator.Allocate());
}

void ModelPointsScope::FreeLQ(LayerQuad *Block) {
    if (Block == nullptr) {
        return;
    }
    comms::cSpinLockGuard Guard(&alloclq_mtx);
    LayerQuadAllocator.Free(reinterpret_cast<unsigned char *>(Block));
}

// ---- MapQuad

void MapQuad::Release() {
    for (int i = 0; i < Layers.Count(); i++) {
        ModelPointsScope::FreeLQ(Layers[i]);
    }
    ModelPointsScope::FreeLQ(EditBackup);
    EditBackup = nullptr;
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

LayerQuad *MapQuad::FindLayer(int LayerID) {
    for (int i = 0; i < Layers.Count(); i++) {
        if (Layers[i]->LayerID == LayerID) {
            return Layers[i];
        }
    }
    return nullptr;
}

LayerQuad *MapQuad::AddLayerRef(PolyMesh *Mesh, OneLayerInfo *Layer) {
    for (int i = 0; i < Layers.Count(); i++) {
        if (Layers[i]->Layer == Layer) {
            return Layers[i];
        }
    }
    if (Layer == nullptr) {
        return nullptr;
    }
    LayerQuad *b = ModelPointsScope::AllocLQ();
    if (b == nullptr) {
        return nullptr;
    }
    std::memset(static_cast<void *>(b->Points), 0, sizeof(b->Points));
    b->Layer = Layer;
    b->LayerID = Layer->LayerID;
    const int p = LayerPos(Mesh, b->LayerID);
    int At = Layers.Count();
    for (int i = 0; i < Layers.Count(); i++) {
        if (LayerPos(Mesh, Layers[i]->LayerID) > p) {
            At = i;
            break;
        }
    }
    if (!Layers.Insert(At, b)) {
        ModelPointsScope::FreeLQ(b);
        comms::CoreError("Out of memory adding a layer block to a tile");
        return nullptr;
    }
    if (Mesh != nullptr && b->LayerID == Mesh->CurrLayer) {
        __atomic_store_n(&ActiveLQ, b, __ATOMIC_RELEASE);
    }
    return b;
}

LayerQuad *MapQuad::GetLayerRef(PolyMesh *Mesh, OneLayerInfo *Layer, bool Create) {
    if (Create) {
        return AddLayerRef(Mesh, Layer);
    }
    for (int i = 0; i < Layers.Count(); i++) {
        if (Layers[i]->Layer == Layer) {
            return Layers[i];
        }
    }
    return nullptr;
}

LayerQuad *MapQuad::AddLayerRefMT(PolyMesh *Mesh, OneLayerInfo *Layer) {
    comms::cSpinLockGuard Guard(&mut1);
    return AddLayerRef(Mesh, Layer);
}

LayerQuad *MapQuad::GetLayerRefMT(PolyMesh *Mesh, OneLayerInfo *Layer, bool Create) {
    comms::cSpinLockGuard Guard(&mut1);
    return GetLayerRef(Mesh, Layer, Create);
}

void MapQuad::Compact() {
    for (int i = 0; i < Layers.Count();) {
        LayerQuad *b = Layers[i];
        if (!BlockEmpty(b)) {
            i++;
            continue;
        }
        if (ActiveLQ == b) {
            ActiveLQ = nullptr;
        }
        ModelPointsScope::FreeLQ(b);
        Layers.Del(i, 1);
    }
}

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
    LayerQuad *c = CopyBlock(b);
    if (c == nullptr || LBackups.Add(c) < 0) {
        ModelPointsScope::FreeLQ(c);
        comms::CoreError("Out of memory copying a layer block");
        return false;
    }
    return true;
}

LayerQuad *MapQuad::GetTempBackup() {
    if (SmoothBackup != nullptr) {
        return SmoothBackup;
    }
    LayerQuad *b = ActiveLQ != nullptr ? CopyBlock(ActiveLQ) : ModelPointsScope::AllocLQ();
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
    ForEachTile(this, [](MapQuad *t) { FreeMQ(t); });
    Tiles.reset();
    DirtyTiles.reset();
    {
        comms::cSpinLockGuard Guard(&allocmq_mtx);
        MapQuadAllocator.KillDirtyGarbage();
    }
    comms::cSpinLockGuard Guard(&alloclq_mtx);
    LayerQuadAllocator.KillDirtyGarbage();
}

void ModelPointsScope::Wrap(int &x, int &y) const {
    x = WrapInt(x, SizeX > 0 ? SizeX : 1);
    y = WrapInt(y, SizeY > 0 ? SizeY : 1);
}

MapQuad *ModelPointsScope::TileAt(int tx, int ty, bool Create) {
    MapQuad **p = Tiles.get(TileKey(tx, ty));
    if (p != nullptr) {
        return *p;
    }
    if (!Create) {
        return nullptr;
    }
    MapQuad *t = AllocMQ();
    if (t == nullptr) {
        return nullptr;
    }
    std::memset(static_cast<void *>(t), 0, sizeof(MapQuad));
    if (Tiles.add(TileKey(tx, ty), t) == nullptr) {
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

bool ModelPointsScope::TakeEditBackups(MapQuad *T) {
    bool Active = false;
    if (T->ActiveLQ != nullptr) {
        if (T->EditBackup == nullptr) {
            T->EditBackup = CopyBlock(T->ActiveLQ);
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

bool ModelPointsScope::GetQuadRef(MapQuadRef &Ref, int x, int y, bool Create, bool MarkDirty, bool Edit, bool) {
    Wrap(x, y);
    const int tx = x >> 4, ty = y >> 4;
    if (Ref.TileX != tx || Ref.TileY != ty) {
        Ref.Tile = TileAt(tx, ty, Create);
        Ref.TileX = tx;
        Ref.TileY = ty;
        MapQuad *T = Ref.Tile;
        if (T != nullptr && MarkDirty) {
            AddDirty(tx, ty);
        }
        if (T != nullptr && Edit) {
            if (Create && T->ActiveLQ == nullptr && Mesh != nullptr) {
                T->AddLayerRef(Mesh, Mesh->GetLayer(Mesh->CurrLayer));
            }
            TakeEditBackups(T);
        }
        Ref.LQ = T != nullptr && Ref.LayerID != -1 ? T->FindLayer(Ref.LayerID) : nullptr;
    }
    Ref.X = x & 15;
    Ref.Y = y & 15;
    Ref.Index = 16 * Ref.Y + Ref.X;
    return Ref.Tile != nullptr;
}

bool ModelPointsScope::GetQuadRefMT(MapQuadRef &Ref, int x, int y, bool Create, bool MarkDirty, bool Edit, bool) {
    Wrap(x, y);
    const int tx = x >> 4, ty = y >> 4;
    if (Ref.TileX != tx || Ref.TileY != ty) {
        {
            comms::cSpinLockGuard Guard(&gqr1);
            Ref.Tile = TileAt(tx, ty, Create);
        }
        Ref.TileX = tx;
        Ref.TileY = ty;
        MapQuad *T = Ref.Tile;
        if (T != nullptr && MarkDirty) {
            comms::cSpinLockGuard Guard(&gqr2);
            AddDirty(tx, ty);
        }
        if (T != nullptr && Edit) {
            if (Create && LoadActive(T) == nullptr && Mesh != nullptr) {
                comms::cSpinLockGuard Guard(&gqr3);
                if (T->ActiveLQ == nullptr) {
                    T->AddLayerRefMT(Mesh, FindMeshLayer(Mesh, Mesh->CurrLayer));
                }
            }
            // One tile serves several faces on different workers: the first one takes the
            // backups, before any of them writes to the tile.
            comms::cSpinLockGuard Guard(&gqr1);
            TakeEditBackups(T);
        }
        if (T != nullptr && Ref.LayerID != -1) {
            comms::cSpinLockGuard Guard(&mut1);
            Ref.LQ = T->FindLayer(Ref.LayerID);
        } else {
            Ref.LQ = nullptr;
        }
    }
    Ref.X = x & 15;
    Ref.Y = y & 15;
    Ref.Index = 16 * Ref.Y + Ref.X;
    return Ref.Tile != nullptr;
}

LayersSumm *ModelPointsScope::GetAbsoluteLS(int x, int y) {
    Wrap(x, y);
    MapQuad *T = TileAt(x >> 4, y >> 4, false);
    return T != nullptr ? &T->Summ[16 * (y & 15) + (x & 15)] : nullptr;
}

float ModelPointsScope::GetAbsoluteDV(int x, int y) {
    LayersSumm *s = GetAbsoluteLS(x, y);
    return s != nullptr ? s->Depth : 0.0f;
}

void ModelPointsScope::SetCurrentLayer(int LayerID) {
    if (Mesh == nullptr || Mesh->CurrLayer == -1) {
        return;
    }
    CurrLayer = LayerID;
    if (FindMeshLayer(Mesh, LayerID) == nullptr) {
        return;
    }
    ForEachTile(this, [LayerID](MapQuad *t) { t->ActiveLQ = t->FindLayer(LayerID); });
}

void ModelPointsScope::GlobalSetCurrentLayer(int LayerID) {
    ForEachStore([LayerID](ModelPointsScope *s) {
        if (s->CurrLayer != LayerID) {
            s->SetCurrentLayer(LayerID);
        }
    });
}

void ModelPointsScope::SetCurrentLayerToDirtyFaces(int LayerID, bool Backup) {
    OneLayerInfo *L = FindMeshLayer(Mesh, LayerID);
    if (L == nullptr) {
        return;
    }
    hash_context c;
    for (int i = DirtyTiles.next_i(c); i != -1; i = DirtyTiles.next_i(c)) {
        const bi_DWORD k = DirtyTiles.elem_rec(i)->key;
        MapQuad *t = TileAt(int(k.V1), int(k.V2), false);
        if (t == nullptr || (t->ActiveLQ != nullptr && t->ActiveLQ->LayerID == LayerID)) {
            continue;
        }
        LayerQuad *b = t->AddLayerRef(Mesh, L);
        t->ActiveLQ = b;
        if (Backup && b != nullptr && t->EditBackup == nullptr) {
            t->EditBackup = CopyBlock(b);
            EditStarted = true;
        }
    }
}

void ModelPointsScope::MarkDirtyFace(int Face) {
    if (Mesh == nullptr || Face < 0 || Face >= Mesh->Faces.Count()) {
        return;
    }
    ShortPtArray *L = Mesh->Faces[Face].TexelList;
    if (L == nullptr) {
        return;
    }
    MapQuadRef r;
    r.LayerID = Mesh->CurrLayer;
    ShortPtEntry *e = L->Entries();
    if (L->Index != nullptr) {
        SPTCell *Cells = L->Index->Cells();
        for (int i = 0; i < L->Index->Count; i++) {
            if (Cells[i].First >= 0 && Cells[i].First < L->Count) {
                GetQuadRef(r, e[Cells[i].First].X, e[Cells[i].First].Y, true, true, true);
            }
        }
        return;
    }
    for (int i = 0; i < L->Count; i++) {
        GetQuadRef(r, e[i].X, e[i].Y, true, true, true);
    }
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

void ModelPointsScope::InitFace(int Face, bool PaintGrey) {
    if (Mesh == nullptr || Face < 0 || Face >= Mesh->Faces.Count()) {
        return;
    }
    ShortPtArray *L = Mesh->Faces[Face].TexelList;
    if (L == nullptr) {
        return;
    }
    OneLayerInfo *Base = Mesh->GetLayer(0);
    MapQuadRef r;
    ShortPtEntry *e = L->Entries();
    for (int i = 0; i < L->Count; i++) {
        if (!GetQuadRef(r, e[i].X, e[i].Y, true, true, false)) {
            continue;
        }
        LayerQuad *b = r.Tile->AddLayerRef(Mesh, Base);
        if (b != nullptr && PaintGrey) {
            b->Points[r.Index].Color = 0xFF808080u;
            b->Points[r.Index].Depth = 0.0f;
        }
        r.Tile->Dirty = 1;
        r.Tile->Summ[r.Index].Freeze = 0;
    }
}

void ModelPointsScope::CompactAll() {
    ForEachStore([](ModelPointsScope *s) { ForEachTile(s, [](MapQuad *t) { t->Compact(); }); });
}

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

void ModelPointsScope::CompactFaces(int LayerID) {
    ForEachStore([LayerID](ModelPointsScope *s) {
        ForEachTile(s, [LayerID](MapQuad *t) { t->TryToDeleteLayer(LayerID); });
    });
}

void ModelPointsScope::RefineLayersOrder() {
    if (Mesh == nullptr) {
        return;
    }
    hash_context c;
    for (int i = Tiles.next_i(c); i != -1; i = Tiles.next_i(c)) {
        auto *rec = Tiles.elem_rec(i);
        MapQuad *t = rec->value;
        bool Changed = false;
        for (int k = 0; k < t->Layers.Count();) {
            LayerQuad *b = t->Layers[k];
            if (FindMeshLayer(Mesh, b->LayerID) != nullptr) {
                k++;
                continue;
            }
            if (t->ActiveLQ == b) {
                t->ActiveLQ = nullptr;
            }
            FreeLQ(b);
            t->Layers.Del(k, 1);
            Changed = true;
        }
        for (bool Swapped = true; Swapped;) {
            Swapped = false;
            for (int k = 1; k < t->Layers.Count(); k++) {
                if (LayerPos(Mesh, t->Layers[k]->LayerID) < LayerPos(Mesh, t->Layers[k - 1]->LayerID)) {
                    LayerQuad *b = t->Layers[k];
                    t->Layers[k] = t->Layers[k - 1];
                    t->Layers[k - 1] = b;
                    Swapped = Changed = true;
                }
            }
        }
        for (int k = 0; k < t->Layers.Count(); k++) {
            t->Layers[k]->Layer = FindMeshLayer(Mesh, t->Layers[k]->LayerID);
        }
        if (Changed) {
            t->Dirty = 1;
            AddDirty(int(rec->key.V1), int(rec->key.V2));
        }
    }
}

void ModelPointsScope::UpdateLayersValidation() {
    ForEachStore([](ModelPointsScope *s) { s->RefineLayersOrder(); });
}

bool ModelPointsScope::CreateTextures(int Width, int Height) {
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
            IRS->PushRenderTarget(rt);
            IRS->ClearDevice();
            IRS->PopRenderTarget();
        }
    }
    return true;
}

// ---- layer-list changes

namespace {
template <class Fn> void ForEachStoreOf(PolyMesh *Mesh, Fn f) {
    for (int i = 0; Mesh != nullptr && i < Mesh->RenderTargets.Count(); i++) {
        ModelPointsScope *s = Mesh->RenderTargets[i]->PaintStore;
        if (s != nullptr) {
            f(s);
        }
    }
}

// Calls f(store, tile) for every tile; a true answer marks the tile dirty.
template <class Fn> void ForEachTileOf(PolyMesh *Mesh, Fn f) {
    ForEachStoreOf(Mesh, [&](ModelPointsScope *s) {
        hash_context c;
        for (int i = s->Tiles.next_i(c); i != -1; i = s->Tiles.next_i(c)) {
            auto *rec = s->Tiles.elem_rec(i);
            if (f(s, rec->value)) {
                rec->value->Dirty = 1;
                if (s->DirtyTiles.get(rec->key) == nullptr) {
                    s->DirtyTiles.add(rec->key, 1u);
                }
            }
        }
    });
}
} // namespace

void StoresSetCurrentLayer(PolyMesh *Mesh, int LayerID) {
    ForEachStoreOf(Mesh, [LayerID](ModelPointsScope *s) { s->SetCurrentLayer(LayerID); });
}

void StoresMarkDirtyLayer(PolyMesh *Mesh, int LayerID) {
    ForEachStoreOf(Mesh, [LayerID](ModelPointsScope *s) { s->MarkDirtyLayer(LayerID); });
}

void StoresDeleteLayer(PolyMesh *Mesh, int LayerID) {
    ForEachTileOf(Mesh, [LayerID](ModelPointsScope *, MapQuad *t) {
        bool Lost = false;
        for (int k = t->Layers.Count() - 1; k >= 0; k--) {
            LayerQuad *b = t->Layers[k];
            if (b->LayerID != LayerID) {
                continue;
            }
            if (t->ActiveLQ == b) {
                t->ActiveLQ = nullptr;
            }
            ModelPointsScope::FreeLQ(b);
            t->Layers.Del(k, 1);
            Lost = true;
        }
        return Lost;
    });
}

void StoresDropLayerToLBackup(PolyMesh *Mesh, int LayerID) {
    ForEachTileOf(Mesh, [LayerID](ModelPointsScope *s, MapQuad *t) {
        if (!t->DropLayerToLBackup(LayerID)) {
            return false;
        }
        s->EditStarted = true;
        return true;
    });
}

void StoresDuplicateLayer(PolyMesh *Mesh, int Src, OneLayerInfo *Dst) {
    ForEachTileOf(Mesh, [Mesh, Src, Dst](ModelPointsScope *, MapQuad *t) {
        LayerQuad *a = t->FindLayer(Src);
        if (a == nullptr) {
            return false;
        }
        LayerQuad *b = t->AddLayerRef(Mesh, Dst);
        a = t->FindLayer(Src);
        if (b == nullptr || a == nullptr) {
            return false;
        }
        std::memcpy(b->Points, a->Points, sizeof(b->Points));
        return true;
    });
}

void StoresMoveLayer(PolyMesh *Mesh, int LayerID, int A, int Step) {
    ForEachTileOf(Mesh, [LayerID, A, Step](ModelPointsScope *, MapQuad *t) {
        for (int k = 0; k < t->Layers.Count(); k++) {
            const int j = k + Step;
            if (t->Layers[k]->LayerID == LayerID && j >= 0 && j < t->Layers.Count() && t->Layers[j]->LayerID == A) {
                LayerQuad *b = t->Layers[k];
                t->Layers[k] = t->Layers[j];
                t->Layers[j] = b;
                return true;
            }
            if (t->Layers[k]->LayerID == LayerID) {
                return false;
            }
        }
        return false;
    });
}

ModelPointsScope *PolyMesh::GetMPS(int Index) { return GetStoreOf(this, Index); }
