// The stroke records of the paint mesh: "SUPL" keeps the per-pixel tiles a stroke touched,
// "MESH" the faces it backed up (through OneBackupItem, app/paintmesh/FaceUndo.h).
#include "app/scene/PaintMeshUndo.h"

#include "app/core/BinStream.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/UndoRecordIO.h"
#include "comms/core/cCoreHooks.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

using namespace undorec;

bool SurfaceUndo::NeedCleanup = false;

namespace {
// A layer block as stored: layer ID, pointer slot, 256 texels of depth, colour, two flag bytes
// and two zero bytes.
constexpr unsigned int BlockBytes = 3080;
static_assert(8 + 256 * 12 == BlockBytes, "the stored block size");
// Target number, layer ID, column, row, the block, the freeze word; then maybe 256 WORDs.
constexpr unsigned int RecordHead = 16, FreezeBytes = 512;
// On a little-endian host the texels lie in memory as stored but for two padding bytes each.
constexpr bool TexelsAsIs = std::endian::native == std::endian::little && sizeof(OneLayerPoint2D) == 12 &&
                            offsetof(OneLayerPoint2D, Depth) == 0 && offsetof(OneLayerPoint2D, Color) == 4 &&
                            offsetof(OneLayerPoint2D, Spare) == 8 && offsetof(OneLayerPoint2D, Specular) == 9;

void PutBlockRecord(BinStream &s, int Target, const bi_DWORD &Tile, const LayerQuad &b, const uint16_t *Freeze) {
    uint8_t Buf[RecordHead + BlockBytes + 2 + FreezeBytes];
    Put32(Buf, uint32_t(Target + 1));
    Put32(Buf + 4, uint32_t(b.LayerID));
    Put32(Buf + 8, Tile.V1);
    Put32(Buf + 12, Tile.V2);
    uint8_t *p = Buf + RecordHead;
    Put32(p, uint32_t(b.LayerID));
    Put32(p + 4, b.Layer != nullptr ? 1u : 0u);
    p += 8;
    if constexpr (TexelsAsIs) {
        std::memcpy(p, b.Points, sizeof b.Points);
        for (int k = 0; k < 256; k++, p += 12) {
            p[10] = p[11] = 0; // padding in memory, zero in the record
        }
    } else {
        for (const OneLayerPoint2D &t : b.Points) {
            PutF32(p, t.Depth);
            Put32(p + 4, t.Color);
            p[8] = t.Spare;
            p[9] = t.Specular;
            p[10] = p[11] = 0;
            p += 12;
        }
    }
    p[0] = Freeze != nullptr ? 1 : 0;
    p[1] = 0;
    p += 2;
    if (Freeze != nullptr && TexelsAsIs) {
        std::memcpy(p, Freeze, FreezeBytes);
        p += FreezeBytes;
    } else if (Freeze != nullptr) {
        for (int k = 0; k < 256; k++) {
            p[0] = uint8_t(Freeze[k]);
            p[1] = uint8_t(Freeze[k] >> 8);
            p += 2;
        }
    }
    s.Write(Buf, unsigned(p - Buf));
}

void ReadBlock(const uint8_t *p, LayerQuad &b) {
    p += 8; // layer ID and pointer slot: the replay sets both from the record
    if constexpr (TexelsAsIs) {
        std::memcpy(static_cast<void *>(b.Points), p, sizeof b.Points); // the two padding bytes take the record's zeros
        return;
    }
    for (OneLayerPoint2D &t : b.Points) {
        t.Depth = GetF32(p);
        t.Color = Get32(p + 4);
        t.Spare = p[8];
        t.Specular = p[9];
        p += 12;
    }
}

void FreeTemporaryArrays(MapQuad &T, bool Both) {
    if (T.StrokeBuf != nullptr) {
        cPaintMeshUndo_Services::FreeStrokeBuf(T.StrokeBuf);
        T.StrokeBuf = nullptr;
    }
    if (Both) {
        ModelPointsScope::FreeLQ(T.SmoothBackup);
        T.SmoothBackup = nullptr;
    }
}

// One tile of the "SUPL" drop: its records, then the backups end (or, without reset, the
// next intermediate step starts from the block as it is now).
void DropTile(BinStream &s, PolyMesh &M, int t, const bi_DWORD &Key, MapQuad &T, bool WithoutReset) {
    FreeTemporaryArrays(T, false);
    if (WithoutReset) {
        if (T.EditBackup != nullptr) {
            PutBlockRecord(s, t, Key, *T.EditBackup, T.FreezeBackup);
        }
        for (int i = 0; i < T.LBackups.Count(); i++) {
            PutBlockRecord(s, t, Key, *T.LBackups[i], nullptr);
        }
        LayerQuad *Current = T.EditBackup != nullptr ? T.FindLayer(M.CurrLayer) : nullptr;
        LayerQuad *Copy = Current != nullptr ? ModelPointsScope::CopyLQ(Current) : nullptr;
        if (Copy != nullptr) {
            for (int i = 0; i < T.LBackups.Count(); i++) {
                if (T.LBackups[i]->LayerID == M.CurrLayer) {
                    ModelPointsScope::FreeLQ(T.LBackups[i]);
                    T.LBackups.Del(i, 1);
                    break;
                }
            }
            if (T.LBackups.Add(Copy) < 0) {
                ModelPointsScope::FreeLQ(Copy);
            }
        }
        return;
    }
    if (T.EditBackup != nullptr && T.Changed) {
        T.Changed = false;
        PutBlockRecord(s, t, Key, *T.EditBackup, T.FreezeBackup);
    }
    // Both backups end with the stroke: a freeze backup kept past it would stand for
    // the next stroke's starting state.
    ModelPointsScope::FreeLQ(T.EditBackup);
    T.EditBackup = nullptr;
    _ExFree(T.FreezeBackup);
    T.FreezeBackup = nullptr;
    for (int i = 0; i < T.LBackups.Count(); i++) {
        PutBlockRecord(s, t, Key, *T.LBackups[i], nullptr);
        ModelPointsScope::FreeLQ(T.LBackups[i]);
    }
    T.LBackups.Free();
    T.Compact();
}

// The tiles of a store in its scan order, read a few places ahead so that what DropTile reads
// of the coming tiles is asked for early: a drop visits every tile of the store, and one cache
// miss after another (tile, its block list, each block) was most of its time.
class TileWalk {
public:
    using Entry = decltype(ModelPointsScope::Tiles)::temp_s;

    explicit TileWalk(ModelPointsScope &S) : m_Tiles(S.Tiles) { Fill(); }
    // The next tile, or null after the last.
    Entry *Next() {
        if (m_Done == m_Read) {
            return nullptr;
        }
        Entry *e = At(m_Done++);
        Fill();
        Prefetch();
        return e;
    }

private:
    static constexpr int Ahead = 16; // tiles read ahead; a power of two
    Entry *At(unsigned int i) const { return m_Ring[i % Ahead]; }
    void Fill() {
        while (m_Read - m_Done < unsigned(Ahead)) {
            Entry *e = m_Tiles.next_key(m_Scan);
            if (e == nullptr) {
                return;
            }
            m_Ring[m_Read++ % Ahead] = e;
            __builtin_prefetch(&e->value->StrokeBuf);
            __builtin_prefetch(&e->value->LBackups);
        }
    }
    // The block list of the tile half the ring on, the blocks of the one a quarter on (each
    // asked for when what leads to it should have arrived).
    void Prefetch() const {
        if (m_Read - m_Done > unsigned(Ahead / 2)) {
            const MapQuad *T = At(m_Done + Ahead / 2)->value;
            if (T->Layers.Count() > 0) {
                __builtin_prefetch(&T->Layers[0]);
            }
        }
        if (m_Read - m_Done > unsigned(Ahead / 4)) {
            const MapQuad *T = At(m_Done + Ahead / 4)->value;
            for (int k = 0; k < T->Layers.Count(); k++) {
                __builtin_prefetch(T->Layers[k]->Points);
            }
        }
    }

    decltype(ModelPointsScope::Tiles) &m_Tiles;
    hash_context m_Scan;
    Entry *m_Ring[Ahead] = {};
    unsigned int m_Read = 0, m_Done = 0;
};

// The "SUPL" drop in both forms.
void DropTiles(bool WithoutReset) {
    if (!PlanePicUndo::Detect()) {
        return;
    }
    PolyMesh &M = PMS;
    FILE_WriteBinStream s(nullptr, true);
    s.WriteDWORD(BinTag("SUPL"));
    WriteBrushState(&s);
    s.WriteDWORD(uint32_t(M.CurrLayer));
    const int Length = M.LayersBackupText.Length();
    s.WriteDWORD(Length > 0 ? uint32_t(Length + 1) : 0u);
    if (Length > 0) {
        s.Write(M.LayersBackupText.cpchar(), unsigned(Length));
        s.WriteBYTE(0);
    }
    for (int t = 0; t < M.RenderTargets.Count(); t++) {
        ModelPointsScope *S = M.GetMPS(t);
        if (S == nullptr || !S->EditStarted) {
            continue;
        }
        TileWalk Walk(*S);
        while (TileWalk::Entry *e = Walk.Next()) {
            DropTile(s, M, t, e->key, *e->value, WithoutReset);
        }
        S->EditStarted = false;
    }
    if (WithoutReset) {
        s.WriteDWORD(0);
    }
    UndoMaster::SaveUndoInfo(s);
    if (WithoutReset) {
        FILE_WriteBinStream::EnsureThreadEnded();
    }
}

void Unlink(PolyMesh &M, const bi_DWORD &Key, const OneFaceBackup *b) {
    if (Key.V1 < unsigned(M.Faces.Count()) && M.Faces[int(Key.V1)].Backup == b) {
        M.Faces[int(Key.V1)].Backup = nullptr;
    }
}

void WriteStrokeStep(OneBackupItem &Item, bool Redo) {
    FILE_WriteBinStream s(nullptr, true);
    s.WriteDWORD(BinTag("MESH"));
    s.WriteDWORD(Redo ? 1u : 0u);
    Item.Save(&s);
    UndoMaster::SaveUndoInfo(s);
}
} // namespace

// ---- "SUPL"

unsigned int PlanePicUndo::GetMagic() { return BinTag("SUPL"); }

bool PlanePicUndo::Detect() {
    for (int t = 0; t < PMS.RenderTargets.Count(); t++) {
        const ModelPointsScope *S = PMS.GetMPS(t);
        if (S != nullptr && S->EditStarted) {
            return true;
        }
    }
    return false;
}

void PlanePicUndo::DropSurfaceUndo(bool) { DropTiles(false); }

void PlanePicUndo::DropSurfaceUndoWithoutReset() { DropTiles(true); }

void PlanePicUndo::Undo(BinStream &In) {
    PolyMesh &M = PMS;
    M.LayersBackupText.Clear();
    M.StoreLayersInfo(M.LayersBackupText);
    Reader r{In};
    OneBackupItem State;
    State.Mesh = &M;
    const bool StateRead = ReadBrushState(&In, State);
    const int32_t LayerID = r.I32();
    const uint32_t m = r.U32();
    if (!StateRead || r.Short || (m > 0 && !r.Holds(m))) {
        comms::CoreError("Undo record \"SUPL\": the head does not fit; the step is skipped");
        M.LayersBackupText.Clear();
        return;
    }
    if (m > 0) {
        std::string Text(m, '\0');
        r.Bytes(&Text[0], m);
        Text.resize(std::strlen(Text.c_str()));
        if (!Text.empty()) {
            _str t(Text.c_str());
            M.RestoreLayersInfo(t);
        }
    }
    uint8_t Buf[BlockBytes + 2 + FreezeBytes];
    const bool LayerFound = ExistingLayer(M, LayerID) != nullptr;
    while (LayerFound && !r.AtEnd()) {
        const uint32_t Target = r.U32();
        if (Target == 0) {
            break;
        }
        const int32_t BlockLayer = r.I32();
        const uint32_t Column = r.U32(), Row = r.U32();
        if (r.Short || !r.Bytes(Buf, BlockBytes + 2)) {
            comms::CoreError("Undo record \"SUPL\": a block record is cut short; the rest is skipped");
            break;
        }
        const bool HasFreeze = (Buf[BlockBytes] | (Buf[BlockBytes + 1] << 8)) == 1;
        if (HasFreeze && !r.Bytes(Buf + BlockBytes + 2, FreezeBytes)) {
            comms::CoreError("Undo record \"SUPL\": a block record is cut short; the rest is skipped");
            break;
        }
        ModelPointsScope *S = M.GetMPS(int(Target) - 1);
        MapQuad **Tile = S != nullptr ? S->Tiles.get(bi_DWORD{Column, Row}) : nullptr;
        if (Tile == nullptr) {
            // The store changed under the record: what was restored so far stays, and the
            // closing steps below still file its opposite and clear the layer text.
            comms::CoreLog("Undo: a tile of a paint step no longer exists; the step stops there");
            break;
        }
        OneLayerInfo *Layer = ExistingLayer(M, BlockLayer);
        if (Layer == nullptr) {
            continue;
        }
        MapQuad &T = **Tile;
        if (cMeshDraw_Services::DisplaceObject() && S->SizeX > 0 && S->SizeY > 0) {
            const bi_DWORD Cell{uint32_t(uint64_t(Column) * 1024u / unsigned(S->SizeX)),
                                uint32_t(uint64_t(Row) * 1024u / unsigned(S->SizeY))};
            hash_context c;
            M.UVGrid.start_scan(Cell, c);
            while (unsigned int *f = M.UVGrid.next(c)) {
                M.InvalidateFaceGeometry(*f, true, true);
            }
        }
        FreeTemporaryArrays(T, true);
        T.Changed = true;
        if (!T.DropLayerToLBackup(BlockLayer)) {
            // No block of the layer yet: the opposite step must take the one made here away
            // again, so it keeps an empty one (dropped by the compaction after the undo).
            LayerQuad *Empty = ModelPointsScope::NewLayerBlock(Layer);
            if (Empty != nullptr && T.LBackups.Add(Empty) < 0) {
                ModelPointsScope::FreeLQ(Empty);
            }
        }
        S->EditStarted = true;
        LayerQuad *b = T.AddLayerRef(&M, Layer);
        if (b == nullptr) {
            comms::CoreError("Out of memory putting a tile back from undo");
            continue;
        }
        ReadBlock(Buf, *b);
        b->Layer = Layer;
        b->LayerID = BlockLayer;
        if (HasFreeze) {
            for (int k = 0; k < 256; k++) {
                const uint8_t *p = Buf + BlockBytes + 2 + 2 * k;
                T.Summ[k].Freeze = uint16_t(p[0] | (p[1] << 8));
            }
        }
        T.Dirty = 1;
        MapQuadRef Ref;
        S->GetQuadRef(Ref, int(Column) * 16, int(Row) * 16, false, true, false);
    }
    const int Pressure = cPick_Services::PenPressureType();
    DropTiles(Pressure == 4 || Pressure == 5);
    // The text was the opposite record's only; a later stroke notes its own.
    M.LayersBackupText.Clear();
    State.Apply();
}

// ---- "MESH"

unsigned int SurfaceUndo::GetMagic() { return BinTag("MESH"); }

void SurfaceUndo::DropSurfaceUndo(bool Redo) {
    PolyMesh &M = PMS;
    PlanePicUndo::DropSurfaceUndo(true);
    if (NeedCleanup) {
        NeedCleanup = false;
        for (int f = 0; f < M.Faces.Count(); f++) {
            M.Faces[f].Backup = nullptr;
        }
    }
    OneBackupItem Item;
    Item.Mesh = &M;
    hash_context c;
    while (auto *e = M.FaceHistory.next_key(c)) {
        OneFaceBackup *b = e->value;
        if (b == nullptr) {
            // A face the stroke left without a block on the layer (its texels went to the
            // per-texel store) has nothing to take back.
            if (M.GetSomeLayer(int(e->key.V1), int(e->key.V2), false) == nullptr) {
                continue;
            }
            OneFaceBackup Empty{};
            Empty.Face = int32_t(e->key.V1);
            Empty.LayerID = int32_t(e->key.V2);
            Item.Faces.Add(Empty);
            continue;
        }
        M.InvalidateFaceGeometry(e->key.V1, true, true);
        if (b->Dropped) {
            Unlink(M, e->key, b);
            DeleteFaceBackup(b);
            e->value = nullptr;
        } else if (b->Points == nullptr && M.GetSomeLayer(int(e->key.V1), int(e->key.V2), false) == nullptr) {
            // A copy without points only takes the face's block away, and the face has none:
            // a per-texel stroke copies such faces, and their step would cost a second undo
            // that shows nothing. The reset below deletes the copy.
            continue;
        } else {
            Item.Faces.Add(*b); // the arrays stay the backup's
        }
    }
    // Without face copies, a layer list the stroke left as it was restores nothing either: such
    // a step would make one stroke cost two undos, the first of them showing nothing.
    bool LayersChanged = M.LayersBackupText.Length() > 0;
    if (LayersChanged && Item.Faces.Count() == 0) {
        _str Now;
        M.StoreLayersInfo(Now);
        LayersChanged = std::strcmp(Now.cpchar(), M.LayersBackupText.cpchar()) != 0;
    }
    if (Item.Faces.Count() > 0 || LayersChanged) {
        WriteStrokeStep(Item, Redo);
    }
    M.LayersBackupText.Clear();
    c = hash_context();
    while (auto *e = M.FaceHistory.next_key(c)) {
        Unlink(M, e->key, e->value);
        DeleteFaceBackup(e->value);
    }
    M.FaceHistory.reset();
}

void SurfaceUndo::DropSurfaceUndoWithoutReset() {
    PolyMesh &M = PMS;
    PlanePicUndo::DropSurfaceUndoWithoutReset();
    bool Fresh = false;
    hash_context c;
    while (auto *e = M.FaceHistory.next_key(c)) {
        if (e->value == nullptr) {
            continue;
        }
        M.InvalidateFaceGeometry(e->key.V1, true, true);
        if (!e->value->Dropped) {
            Fresh = true;
            break;
        }
    }
    if (!Fresh) {
        return;
    }
    OneBackupItem Item;
    Item.Mesh = &M;
    c = hash_context();
    while (auto *e = M.FaceHistory.next_key(c)) {
        OneFaceBackup *b = e->value;
        if (b == nullptr) {
            continue;
        }
        if (e->key.V1 < unsigned(M.Faces.Count()) && M.Faces[int(e->key.V1)].Backup == nullptr) {
            M.Faces[int(e->key.V1)].Backup = b;
            NeedCleanup = true;
        }
        Item.Faces.Add(*b);
    }
    WriteStrokeStep(Item, true);
    c = hash_context();
    while (OneFaceBackup **b = M.FaceHistory.next(c)) {
        if (*b != nullptr) {
            (*b)->Dropped = 1;
        }
    }
}

void SurfaceUndo::Undo(BinStream &In) {
    PolyMesh &M = PMS;
    M.LoPolyDirty = true;
    OneBackupItem *Item = new (std::nothrow) OneBackupItem;
    if (Item == nullptr) {
        comms::CoreError("Out of memory undoing a stroke");
        return;
    }
    Item->Mesh = &M;
    _str Text;
    M.StoreLayersInfo(Text);
    const int64_t StepBytes = int64_t(In.Size());
    if (!Item->Load(&In)) {
        delete Item;
        return;
    }
    if (StepBytes >= MaxRedoRecordBytes) {
        Item->CreateRedo = false;
    }
    M.LayersBackupText.Assign(Text);
    Item->Undo();
    Item->Apply();
    Item->Erase();
    bool Entered = false;
    for (int i = 0; i < Item->Faces.Count(); i++) {
        OneFaceBackup &Saved = Item->Faces[i];
        const bi_DWORD Key{uint32_t(Saved.Face), uint32_t(Saved.LayerID)};
        OneFaceBackup *b = M.FaceHistory.get(Key) == nullptr ? NewFaceBackup() : nullptr;
        if (b == nullptr || M.FaceHistory.add(Key, b) == nullptr) {
            delete b;
            FreeFaceBackupArrays(Saved);
            continue;
        }
        *b = Saved; // the arrays move to the stroke's backup
        if (Saved.Face >= 0 && Saved.Face < M.Faces.Count()) {
            M.Faces[Saved.Face].Backup = b;
        }
        Entered = true;
    }
    // The text was the opposite record's; a stroke that goes on keeps it for its own step.
    if (!Entered) {
        M.LayersBackupText.Clear();
    }
    delete Item;
}
