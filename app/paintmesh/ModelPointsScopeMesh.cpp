// The store's side that follows the paint mesh: the active layer and layer order, faces'
// texel lists, and the layer-list changes carried into every store of the mesh.
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cPool.h"

#include <cstring>

namespace {

// Null means either no mesh or no layer with this ID; RefineLayersOrder relies on that answer to
// decide which blocks to drop.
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

// An ID outside the table, or a null mesh, answers 0, so such a block sorts level with the layer
// at position 0.
int LayerPos(PolyMesh *Mesh, int ID) {
    return Mesh != nullptr && ID >= 0 && ID < Mesh->LayerPosByID.Count() ? Mesh->LayerPosByID[ID] : 0;
}

template <class Fn> void ForEachStore(Fn f) {
    for (int i = 0; i < PMS.RenderTargets.Count(); i++) {
        ModelPointsScope *s = PMS.RenderTargets[i]->PaintStore;
        if (s != nullptr) {
            f(s);
        }
    }
}

// Pairs with the release store in FileLayerBlock: a thread that reads the pointer without holding
// gqr3 also sees the block's contents as they were when it was filed.
LayerQuad *LoadActive(MapQuad *T) { return __atomic_load_n(&T->ActiveLQ, __ATOMIC_ACQUIRE); }

} // namespace

ModelPointsScope *GetStoreOf(PolyMesh *Mesh, int RT) {
    if (Mesh == nullptr || RT < 0 || RT >= Mesh->RenderTargets.Count() || Mesh->RenderTargets[RT] == nullptr) {
        return nullptr;
    }
    return Mesh->RenderTargets[RT]->PaintStore;
}

// Returns the tile's existing block for the layer if there is one, otherwise allocates one and
// files it. A null Layer never allocates.
LayerQuad *MapQuad::AddLayerRef(PolyMesh *Mesh, OneLayerInfo *Layer) {
    if (LayerQuad *b = FindLayerRecord(Layer); b != nullptr || Layer == nullptr) {
        return b;
    }
    LayerQuad *Fresh = ModelPointsScope::NewLayerBlock(Layer);
    LayerQuad *b = FileLayerBlock(Mesh, Fresh);
    // A different result means the block was not taken, either because the layer already had one
    // or because the insert failed. The tile does not own Fresh then, so it is released here.
    if (b != Fresh) {
        ModelPointsScope::FreeLQ(Fresh);
    }
    return b;
}

// The tile takes ownership only when the returned pointer is Fresh itself; on any other result the
// caller still owns it and has to free it.
LayerQuad *MapQuad::FileLayerBlock(PolyMesh *Mesh, LayerQuad *Fresh) {
    if (Fresh == nullptr) {
        return nullptr;
    }
    if (LayerQuad *b = FindLayerRecord(Fresh->Layer)) {
        return b;
    }
    const int p = LayerPos(Mesh, Fresh->LayerID);
    int At = Layers.Count();
    // Keeps Layers sorted by mesh position by inserting before the first block that lies higher.
    // With blocks at positions 0, 2 and 5, a new one at 3 goes to index 2; with none higher it is
    // appended.
    for (int i = 0; i < Layers.Count(); i++) {
        if (LayerPos(Mesh, Layers[i]->LayerID) > p) {
            At = i;
            break;
        }
    }
    if (!Layers.Insert(At, Fresh)) {
        comms::CoreError("Out of memory adding a layer block to a tile");
        return nullptr;
    }
    // The pointer is published only after the block is in Layers, so a reader never gets an active
    // block the tile does not yet hold.
    if (Mesh != nullptr && Fresh->LayerID == Mesh->CurrLayer) {
        __atomic_store_n(&ActiveLQ, Fresh, __ATOMIC_RELEASE);
    }
    return Fresh;
}

// Ref works as a one-tile cache: lookup, dirty mark, block creation and backups happen only when
// the texel falls in another tile than the previous call. A caller that needs different flags for
// the same tile must therefore start with a new Ref.
bool ModelPointsScope::GetQuadRef(MapQuadRef &Ref, int x, int y, bool Create, bool MarkDirty, bool Edit, bool) {
    Wrap(x, y);
    // Tiles are 16 by 16 texels. Texel (40, 18) lies in tile (2, 1) at X 8, Y 2, which gives Index
    // 16 * 2 + 8 = 40.
    const int tx = x >> 4, ty = y >> 4;
    if (Ref.TileX != tx || Ref.TileY != ty) {
        Ref.Tile = TileAt(tx, ty, Create);
        // The coordinates are remembered even when the tile is null, so later texels of that tile
        // return false without another lookup.
        Ref.TileX = tx;
        Ref.TileY = ty;
        MapQuad *T = Ref.Tile;
        if (T != nullptr && MarkDirty) {
            AddDirty(tx, ty);
        }
        if (T != nullptr && Edit) {
            // The active block has to exist before TakeEditBackups runs, so that the backups are
            // taken from the tile in the state the edit starts from.
            if (Create && T->ActiveLQ == nullptr && Mesh != nullptr) {
                T->AddLayerRef(Mesh, Mesh->GetLayer(Mesh->CurrLayer));
            }
            TakeEditBackups(T);
        }
        // LayerID -1 means the caller wants no particular layer, and LQ stays null.
        Ref.LQ = T != nullptr && Ref.LayerID != -1 ? T->FindLayer(Ref.LayerID) : nullptr;
    }
    Ref.X = x & 15;
    Ref.Y = y & 15;
    Ref.Index = 16 * Ref.Y + Ref.X;
    return Ref.Tile != nullptr;
}

// Worker-thread form of GetQuadRef, with the same caching in Ref, so each worker needs its own
// Ref. gqr1 covers the tile lookup, filing and backups, gqr2 the dirty list, gqr3 the creation of
// the active block and mut1 the search for the layer's block.
bool ModelPointsScope::GetQuadRefMT(MapQuadRef &Ref, int x, int y, bool Create, bool MarkDirty, bool Edit, bool) {
    Wrap(x, y);
    const int tx = x >> 4, ty = y >> 4;
    if (Ref.TileX != tx || Ref.TileY != ty) {
        {
            comms::cSpinLockGuard Guard(&gqr1);
            Ref.Tile = TileAt(tx, ty, false);
        }
        if (Ref.Tile == nullptr && Create) {
            // The new tile is cleared outside the lock; a thread that lost the race to file
            // its tile gives it back.
            MapQuad *Fresh = NewTile();
            comms::cSpinLockGuard Guard(&gqr1);
            Ref.Tile = TileAt(tx, ty, false);
            if (Ref.Tile == nullptr && Fresh != nullptr && Tiles.add(bi_DWORD{uint32_t(tx), uint32_t(ty)}, Fresh) != nullptr) {
                Ref.Tile = Fresh;
                Fresh = nullptr;
            }
            // Fresh is also still set when adding it to the map failed; it is freed then too, and
            // the call returns false.
            if (Fresh != nullptr) {
                FreeMQ(Fresh);
            }
        }
        Ref.TileX = tx;
        Ref.TileY = ty;
        MapQuad *T = Ref.Tile;
        if (T != nullptr && MarkDirty) {
            comms::cSpinLockGuard Guard(&gqr2);
            AddDirty(tx, ty);
        }
        if (T != nullptr && Edit) {
            // The unlocked read keeps workers off gqr3 once the tile has an active block. The test
            // is repeated under the lock because another worker may have created the block in
            // between.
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

// The store records the new ID even if the mesh has no such layer, but its tiles then keep their
// active blocks. Otherwise each tile is pointed at its block for the layer, or at null where it
// has none; no blocks are created here.
void ModelPointsScope::SetCurrentLayer(int LayerID) {
    if (Mesh == nullptr || Mesh->CurrLayer == -1) {
        return;
    }
    CurrLayer = LayerID;
    if (FindMeshLayer(Mesh, LayerID) == nullptr) {
        return;
    }
    ForEachTile([LayerID](MapQuad *t) { t->ActiveLQ = t->FindLayer(LayerID); });
}

void ModelPointsScope::GlobalSetCurrentLayer(int LayerID) {
    ForEachStore([LayerID](ModelPointsScope *s) {
        // Stores already on this layer are skipped, which saves a walk over all their tiles.
        if (s->CurrLayer != LayerID) {
            s->SetCurrentLayer(LayerID);
        }
    });
}

// Unlike SetCurrentLayer, this touches only tiles in the dirty list and creates the layer's block
// where it is missing.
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
        // An existing EditBackup is kept, since it holds the earlier state; replacing it would
        // lose the point to go back to.
        if (Backup && b != nullptr && t->EditBackup == nullptr) {
            t->EditBackup = CopyLQ(b);
            EditStarted = true;
        }
    }
}

// Goes through GetQuadRef with create, dirty and edit all set, so each tile reached is created if
// needed, marked dirty, given an active block and backed up.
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
    // With an index, one texel per cell is enough and the full list is not walked. Cells whose
    // First lies outside the entries are passed over.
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

void ModelPointsScope::InitFace(int Face, bool PaintGrey) {
    if (Mesh == nullptr || Face < 0 || Face >= Mesh->Faces.Count() || Mesh->Faces[Face].TexelList == nullptr) {
        return;
    }
    InitFaceMT(Face, Mesh->GetLayer(0), PaintGrey);
}

// Works on every store registered in PMS, not just the one it is called on; CompactFaces does the
// same.
void ModelPointsScope::CompactAll() {
    ForEachStore([](ModelPointsScope *s) { s->ForEachTile([](MapQuad *t) { t->Compact(); }); });
}

void ModelPointsScope::CompactFaces(int LayerID) {
    ForEachStore([LayerID](ModelPointsScope *s) {
        s->ForEachTile([LayerID](MapQuad *t) { t->TryToDeleteLayer(LayerID); });
    });
}

// Brings each tile in line with the mesh's layer list in three steps: drop blocks of layers that
// are gone, sort the rest by position, then refresh their Layer pointers.
void ModelPointsScope::RefineLayersOrder() {
    if (Mesh == nullptr) {
        return;
    }
    hash_context c;
    for (int i = Tiles.next_i(c); i != -1; i = Tiles.next_i(c)) {
        auto *rec = Tiles.elem_rec(i);
        MapQuad *t = rec->value;
        bool Changed = false;
        // k advances only past blocks that stay, because Del moves the next block into the current
        // slot.
        for (int k = 0; k < t->Layers.Count();) {
            LayerQuad *b = t->Layers[k];
            if (FindMeshLayer(Mesh, b->LayerID) != nullptr) {
                k++;
                continue;
            }
            // Must be cleared before the block is freed, or the tile would keep a dangling active
            // pointer.
            if (t->ActiveLQ == b) {
                t->ActiveLQ = nullptr;
            }
            FreeLQ(b);
            t->Layers.Del(k, 1);
            Changed = true;
        }
        // Bubble sort that ends after a pass without swaps. Positions 3, 1, 2 become 1, 3, 2 and
        // then 1, 2, 3 in the first pass. The strict comparison leaves equal positions alone;
        // swapping them would never end.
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
        // Done for unchanged tiles too, and never yields null here, as blocks without a mesh layer
        // were removed above.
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

// ---- layer-list changes

namespace {
// Covers the stores of one mesh, whereas ForEachStore walks those in PMS. A null mesh visits
// nothing.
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

// Does not skip stores already on this layer, so active pointers are looked up again even when the
// ID is unchanged.
void StoresSetCurrentLayer(PolyMesh *Mesh, int LayerID) {
    ForEachStoreOf(Mesh, [LayerID](ModelPointsScope *s) { s->SetCurrentLayer(LayerID); });
}

void StoresMarkDirtyLayer(PolyMesh *Mesh, int LayerID) {
    ForEachStoreOf(Mesh, [LayerID](ModelPointsScope *s) { s->MarkDirtyLayer(LayerID); });
}

void StoresDeleteLayer(PolyMesh *Mesh, int LayerID) {
    ForEachTileOf(Mesh, [LayerID](ModelPointsScope *, MapQuad *t) {
        bool Lost = false;
        // Runs backwards so that Del does not shift blocks still to be checked, and removes every
        // block with this ID.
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
        // Set only in stores where a tile really gave up a block.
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
        // Looked up again because AddLayerRef may have changed Layers since the first search.
        a = t->FindLayer(Src);
        if (b == nullptr || a == nullptr) {
            return false;
        }
        // Only the texels are copied; they overwrite whatever a block already present for Dst
        // held.
        std::memcpy(b->Points, a->Points, sizeof(b->Points));
        return true;
    });
}

// Tiles hold blocks only for some layers, so a swap is made only if the neighbour Step away is
// layer A. In a tile holding 5 and 7, moving 5 by +1 past A = 7 gives 7, 5; with A = 6 nothing
// changes and the tile is not dirtied.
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

