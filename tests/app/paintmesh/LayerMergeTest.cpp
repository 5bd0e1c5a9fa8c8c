// The commands that rewrite a layer's data (clears, inversions, fills, masks, freeze, merges) on
// the faces and on a per-texel store: their edge cases, the composite across merges, undo through
// recording undo hooks, and the texel merge against another program's "over".
#include "app/core/PackedColor.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/FaceWork.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/Enumerator.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/core/cPool.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/ui/EnglishTexts.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using comms::cVec3;
using comms::cVec4;

namespace {

using Bytes = std::vector<unsigned char>;

// Mixes the bits by xor-shifts and odd multipliers. Each step can be reversed, so different inputs
// give different outputs, and 0 stays 0. The tests draw their paint from it, so the same input
// gives the same value on each run.
uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    return x ^ (x >> 16);
}

// The undo store's side: the stroke record out of the face history, the texel record out of the
// tiles' copies, the freeze record; Undo puts all three back as the record makers would.
struct UndoRecorder {
    // The recorder's state is static because the hooks that Install sets are lambdas without
    // captures. Install has to run before Drop or Undo, which both go through this pointer.
    static inline PolyMesh *Mesh = nullptr;
    static inline std::vector<Bytes> Records;
    struct TileCopy {
        ModelPointsScope *Store;
        bi_DWORD Key;
        // Held by value: Drop frees the tile's own copy right after taking this one.
        LayerQuad Block;
    };
    static inline std::vector<TileCopy> Tiles;
    struct FreezeCopy {
        ModelPointsScope *Store;
        bi_DWORD Key;
        std::vector<uint16_t> Freeze;
    };
    static inline std::vector<FreezeCopy> TileFreeze;
    static inline std::vector<std::pair<int, std::vector<float>>> FaceFreeze;
    static inline std::vector<std::pair<ModelPointsScope *, std::map<uint64_t, std::vector<uint16_t>>>> TexelFreeze;
    static inline int SurfaceDrops = 0, FreezeDrops = 0;

    static void Install(PolyMesh &M) {
        Mesh = &M;
        Records.clear();
        Tiles.clear();
        TileFreeze.clear();
        FaceFreeze.clear();
        TexelFreeze.clear();
        SurfaceDrops = FreezeDrops = 0;
        cFaceUndo_Services::DropSurfaceUndo = [](bool) { Drop(); };
        cFaceUndo_Services::DropFreezeUndo = [] { DropFreeze(); };
    }
    // Calls f on the paint store of each render target and passes over targets that have none.
    template <class Fn> static void EachStore(Fn f) {
        for (int i = 0; i < Mesh->RenderTargets.Count(); i++) {
            if (ModelPointsScope *s = Mesh->RenderTargets[i]->PaintStore) {
                f(*s);
            }
        }
    }
    // Turns whatever backups are pending into records and leaves none pending, so a second call
    // straight after finds no face or tile changes to save. It runs both as the DropSurfaceUndo
    // hook and by a direct call from the undo test.
    static void Drop() {
        SurfaceDrops++;
        PolyMesh &M = *Mesh;
        EachStore([](ModelPointsScope &s) {
            if (!s.EditStarted) {
                return;
            }
            hash_context c;
            for (int i = s.Tiles.next_i(c); i != -1; i = s.Tiles.next_i(c)) {
                auto *rec = s.Tiles.elem_rec(i);
                MapQuad &T = *rec->value;
                for (int k = 0; k < T.LBackups.Count(); k++) {
                    Tiles.push_back({&s, rec->key, *T.LBackups[k]});
                    ModelPointsScope::FreeLQ(T.LBackups[k]);
                }
                // The copies were freed in the loop above, so the list must not keep their
                // pointers.
                T.LBackups.Clear();
                // The stroke's own copies: the freeze values only where the tile changed.
                if (T.EditBackup != nullptr && T.Changed && T.FreezeBackup != nullptr) {
                    TileFreeze.push_back({&s, rec->key, std::vector<uint16_t>(T.FreezeBackup, T.FreezeBackup + 256)});
                    T.Changed = false;
                }
                ModelPointsScope::FreeLQ(T.EditBackup);
                T.EditBackup = nullptr;
                _ExFree(T.FreezeBackup);
                T.FreezeBackup = nullptr;
            }
            // Marks the edit as finished: the next Drop passes this store over until a command
            // starts a new one.
            s.EditStarted = false;
        });
        OneBackupItem Item;
        Item.Mesh = &M;
        std::vector<OneFaceBackup *> Owned;
        hash_context c;
        while (auto *r = M.FaceHistory.next_key(c)) {
            // A history entry with a null value still gets a record, holding just the face and the
            // layer, so that the undo visits that pair as well.
            OneFaceBackup Empty{};
            Empty.Face = int32_t(r->key.V1);
            Empty.LayerID = int32_t(r->key.V2);
            Item.Faces.Add(r->value != nullptr ? *r->value : Empty);
            // Item.Faces takes copies of the structs. The originals are remembered here and
            // deleted only after Save has written the item out.
            Owned.push_back(r->value);
        }
        MemoryBinStream s;
        // Undo reads back only this tag before it hands the stream to Load, so the zero word that
        // follows is left for Load to read.
        s.WriteDWORD(BinTag("MESH"));
        s.WriteDWORD(0);
        Item.Save(&s);
        Records.push_back(Bytes(s.GetData(), s.GetData() + s.Size()));
        M.LayersBackupText.Clear();
        for (OneFaceBackup *b : Owned) {
            DeleteFaceBackup(b);
        }
        M.FaceHistory.reset();
        for (int f = 0; f < M.Faces.Count(); f++) {
            // The backups have just been deleted, so no face may go on pointing at one.
            M.Faces[f].Backup = nullptr;
        }
    }
    // Copies the whole freeze state, changed or not: one float for each grid point and one 16-bit
    // value for each texel. A face without points is saved as an empty list, for which Undo writes
    // nothing back.
    static void DropFreeze() {
        FreezeDrops++;
        for (int f = 0; f < Mesh->Faces.Count(); f++) {
            const FaceInfo &F = Mesh->Faces[f];
            std::vector<float> v;
            for (int i = 0; F.Points != nullptr && i < F.GridW * F.GridH; i++) {
                v.push_back(F.Points[i].Freeze);
            }
            FaceFreeze.push_back({f, v});
        }
        EachStore([](ModelPointsScope &s) {
            std::map<uint64_t, std::vector<uint16_t>> Saved;
            hash_context c;
            for (int i = s.Tiles.next_i(c); i != -1; i = s.Tiles.next_i(c)) {
                auto *rec = s.Tiles.elem_rec(i);
                // Packs the two halves of the tile key into one integer, which orders the map.
                // Tile (3, 1) becomes 0x0000000300000001, and Undo splits it again in the same
                // way.
                std::vector<uint16_t> &v = Saved[(uint64_t(rec->key.V1) << 32) | rec->key.V2];
                for (const LayersSumm &t : rec->value->Summ) {
                    v.push_back(t.Freeze);
                }
            }
            TexelFreeze.push_back({&s, Saved});
        });
    }
    // Undoes everything recorded, newest first.
    static void Undo() {
        // The order matters: the records go first because they bring back the layer list, and the
        // tile blocks after them are looked up by layer ID in that list. Freeze values come last.
        // A failing ASSERT in here leaves only this function; the calling test goes on.
        PolyMesh &M = *Mesh;
        for (auto r = Records.rbegin(); r != Records.rend(); ++r) {
            MemoryBinStream s;
            s.Write(r->data(), unsigned(r->size()));
            ASSERT_EQ(s.ReadDWORD(), BinTag("MESH"));
            OneBackupItem Item;
            Item.Mesh = &M;
            ASSERT_TRUE(Item.Load(&s));
            Item.CreateRedo = false;
            Item.Undo();
            Item.Erase();
            for (int i = 0; i < Item.Faces.Count(); i++) {
                FreeFaceBackupArrays(Item.Faces[i]);
            }
        }
        // The restored list has new records: the scene's stores are re-pointed with it, this
        // test mesh's store here.
        EachStore([](ModelPointsScope &s) { s.RefineLayersOrder(); });
        // Walking backwards lets the oldest copy win: if a block was copied by two commands, the
        // state from before the first is written last.
        for (auto t = Tiles.rbegin(); t != Tiles.rend(); ++t) {
            MapQuad **T = t->Store->Tiles.get(t->Key);
            ASSERT_NE(T, nullptr);
            LayerQuad *b = (*T)->GetLayerRef(&M, M.GetLayer(t->Block.LayerID), true);
            // Points is an array inside the block, so sizeof covers all 256 texels.
            std::memcpy(b->Points, t->Block.Points, sizeof(b->Points));
            (*T)->TryToDeleteLayer(t->Block.LayerID);
        }
        for (const FreezeCopy &t : TileFreeze) {
            MapQuad *T = *t.Store->Tiles.get(t.Key);
            for (int i = 0; i < 256; i++) {
                T->Summ[i].Freeze = t.Freeze[size_t(i)];
            }
        }
        for (auto &[f, v] : FaceFreeze) {
            for (size_t i = 0; i < v.size(); i++) {
                M.Faces[f].Points[i].Freeze = v[i];
            }
            // Called once the face's values are all back, so that the state kept for the whole
            // face follows its points again.
            M.UpdateFreezeState(unsigned(f));
        }
        for (auto &[Store, Saved] : TexelFreeze) {
            for (auto &[Key, v] : Saved) {
                MapQuad *T = *Store->Tiles.get(bi_DWORD{uint32_t(Key >> 32), uint32_t(Key)});
                for (int i = 0; i < 256; i++) {
                    T->Summ[i].Freeze = v[size_t(i)];
                }
            }
        }
        // Everything is emptied, so a second Undo restores nothing. The two drop counters keep
        // their values until the next Install.
        Records.clear();
        Tiles.clear();
        TileFreeze.clear();
        FaceFreeze.clear();
        TexelFreeze.clear();
    }
};

// Everything a command may change and an undo must restore, as bytes: the list, the grid
// points, every face's blocks and every tile's non-empty blocks and freeze values.
struct Snapshot {
    std::string List;
    Bytes Grid, FaceBlocks;
    // Keyed and sorted by tile, so equality does not depend on the order in which the hash table
    // is walked.
    std::map<uint64_t, Bytes> TileBlocks;
    bool operator==(const Snapshot &o) const {
        return List == o.List && Grid == o.Grid && FaceBlocks == o.FaceBlocks && TileBlocks == o.TileBlocks;
    }
};

// Adds the raw bytes of n elements, which makes a snapshot comparison exact to the bit: 0.0 and
// -0.0 count as different. T has to be plain data, as a pointer inside it would be compared by
// address.
template <class T> void Append(Bytes &b, const T *p, size_t n) {
    const unsigned char *c = reinterpret_cast<const unsigned char *>(p);
    b.insert(b.end(), c, c + n * sizeof(T));
}

// The scene shared by the tests: two faces side by side with 4 x 4 grid points each, one store of
// 64 x 32 texels, and layers 0 to 3, of which 0 is an opaque grey base on both. Paint fills a
// layer, a command runs, and the result is checked by value, by Snapshot (exact bytes) or by
// Composite (largest difference). While a test runs, the global CPMS points at this fixture's
// mesh.
class LayerMerge : public ::testing::Test {
protected:
    static constexpr int W = 4, H = 4;

    void SetUp() override {
        CPMS = &m;
        UndoRecorder::Install(m);
        // As bytes this pen is 0.2 * 255 = 51 (0x33) blue, 0.6 * 255 = 153 (0x99) green and 255
        // (0xFF) red, which gives the 0xFF9933 that the fill test expects.
        cMeshDraw_Services::PenColor = [] { return cVec4(0.2f, 0.6f, 1.0f, 1.0f); };
        cPaintMesh_Services::SpecularDegree = [] { return 0.5f; };
        meshbuild::QuadGrid(m, 2, 1);
        // Tops the normals up until there is one for each position.
        while (m.Normals.Count() < m.Positions.Count()) {
            m.AddVertexN(cVec3(0, 0, 1));
        }
        for (int id = 0; id < 4; id++) {
            m.AddLayer(id == 1, -1, id);
        }
        // The list text names mask links by layer name, as the layers panel lists them.
        Enumerator *Links = ENUM.Get("$LRLINKAGELIST");
        Links->Clear();
        // Stands for the LinkedLayer of -1 that a layer without a mask has.
        Links->Add("NO_LINK", unsigned(-1));
        for (int id = 0; id < 4; id++) {
            Links->Add(m.GetLayer(id)->Name.cpchar(), unsigned(id));
        }
        for (int f = 0; f < m.Faces.Count(); f++) {
            meshbuild::GiveGrid(m, unsigned(f), W, H);
            FaceInfo &F = m.Faces[f];
            F.Visible = F.Editable = 1;
            for (int i = 0; i < W * H; i++) {
                // Face f starts at x = f and its points are a quarter apart: point 5 of face 1
                // lies in column 1 of row 1, at (1.25, 0.25, 0).
                F.Points[i].Pos = cVec3(float(f) + float(i % W) / W, float(i / W) / H, 0.0f);
                F.Points[i].N0 = cVec3(0, 0, 1);
            }
            LayerOnFace *Base = m.GetSomeLayer(f, 0, true);
            for (int i = 0; i < W * H; i++) {
                // In a face word the top byte is specular, here 16, and opacity is a float of its
                // own. In a texel word the top byte is coverage and specular has its own byte, so
                // the same base is written as 0xFF808080 with 16 further down.
                Base->Points[i] = OneLayerPoint{F.Points[i].Pos, 0x10808080u, 1.0f, 0.0f};
            }
        }
        meshbuild::GridNeighbours(m, 2, 1);
        MRenderTarget *rt = new MRenderTarget;
        m.RenderTargets.Add(rt);
        s = new ModelPointsScope;
        rt->PaintStore = s;
        // 64 x 32 texels make 4 x 2 tiles of 16 x 16. Only three of the eight are created below,
        // so the tests also meet tiles that do not exist.
        s->SizeX = 64;
        s->SizeY = 32;
        s->Mesh = &m;
        // The first two tiles touch, so (1, 0) supplies right-hand neighbours for (0, 0). The
        // third has neither of them beside it.
        for (const auto &[tx, ty] : {std::pair{0, 0}, {1, 0}, {3, 1}}) {
            MapQuadRef r;
            s->GetQuadRef(r, tx * 16, ty * 16, true, false, false);
            LayerQuad *b = r.Tile->AddLayerRef(&m, m.GetLayer(0));
            for (int i = 0; i < 256; i++) {
                r.Tile->Summ[i].Code = WithTexelKind(0, 1);
                b->Points[i] = OneLayerPoint2D{0.0f, 0xFF808080u, 0, 16};
            }
        }
    }
    // The services, the modal hook and the link list are global and outlive the fixture. Left set,
    // they would carry this test's answers into the next one, and CPMS would point at a destroyed
    // mesh.
    void TearDown() override {
        CPMS = &PMS;
        cFaceUndo_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        cMeshDraw_Services::ResetAll();
        MessageBoxHooks::OnModalFrame = nullptr;
        ENUM.Get("$LRLINKAGELIST")->Clear();
    }

    // A fresh scene for the next row of a table.
    void Rebuild() {
        // TearDown goes first, then the mesh is emptied by hand, because SetUp adds its faces and
        // layers 0 to 3 to whatever is there. SetUp also installs the recorder afresh, so the drop
        // counters start from 0 for each row.
        TearDown();
        m.Clear(true);
        m.FreeUndoHistory();
        m.LayerList.DeleteAll();
        m.LayerPosByID.Clear();
        m.LayersBackupText.Clear();
        m.CurrLayer = 0;
        SetUp();
    }
    // Paints the layer on every face and tile with seeded colours, coverage, specular and depth.
    void Paint(int ID, uint32_t Seed, float MinOpacity = 0.2f) {
        for (int f = 0; f < m.Faces.Count(); f++) {
            LayerOnFace *b = m.GetSomeLayer(f, ID, true);
            for (int i = 0; i < W * H; i++) {
                // A face has 16 points, fewer than the step of 64, so the two faces never share a
                // hash input.
                const uint32_t h = Hash(Seed * 977u + uint32_t(f * 64 + i));
                // The mask and the set bit keep the specular byte between 8 and 63. Specular adds
                // up over the layers, and even three painted layers over the base give at most 3 *
                // 63 + 16 = 205, so the sum stays within a byte.
                b->Points[i] = OneLayerPoint{cVec3(0.0f, 0.0f, float(h & 7) * 0.01f), (h & 0x3FFFFFFFu) | 0x08000000u,
                                             MinOpacity + (1.0f - MinOpacity) * float((h >> 8) & 255) / 255.0f, 0.0f};
            }
        }
        s->ForEachTile([&](MapQuad *T) {
            LayerQuad *b = T->AddLayerRef(&m, m.GetLayer(ID));
            for (int i = 0; i < 256; i++) {
                // The tile's address is part of the input, so tiles differ from each other, but
                // texel values may also differ from run to run. Tests have to compare with what
                // they read from the block, not with fixed numbers.
                const uint32_t h = Hash(Seed * 7919u + uint32_t(i) + uint32_t(reinterpret_cast<uintptr_t>(T) >> 4));
                // Coverage runs from the minimum up to 255: with 0.2 it is 51 + (0 to 204). The
                // max with 1 below keeps a texel from being fully transparent when the minimum is
                // 0.
                const uint32_t a = uint32_t(MinOpacity * 255.0f) + ((h >> 24) % (256u - uint32_t(MinOpacity * 255.0f)));
                b->Points[i] = OneLayerPoint2D{float(h & 7) * 0.01f, (h & 0xFFFFFFu) | (std::max(a, 1u) << 24), 0,
                                               uint8_t((h >> 3) & 63)};
            }
        });
    }
    // Composites every face and every tile as the frame would, with the grid normals.
    void Recomposite() {
        // Attributes are applied before normals, and the dirty marks are cleared by hand so that
        // none of them is left for the next call.
        m.Apply_MT_Operation(0, ApplyAttr, 0, 0);
        for (int p = 0; p < m.Positions.Count(); p++) {
            m.Positions[p].Dirty = 0;
        }
        m.Apply_MT_Operation(0, ApplyNrm, 0, 0);
        m.DirtyFaces.reset();
        s->ForEachTile([&](MapQuad *T) { T->UpdateLayersSumm(&m); });
    }
    // Reads the state as it stands and does not composite. The grid points hold composited values,
    // so a test that compares snapshots across a recomposite calls Recomposite before each Take.
    Snapshot Take() {
        Snapshot r;
        m.StoreLayersInfo(Text);
        // The text may have a null pointer, from which a std::string must not be built.
        r.List = Text.cpchar() != nullptr ? Text.cpchar() : "";
        for (int f = 0; f < m.Faces.Count(); f++) {
            FaceInfo &F = m.Faces[f];
            Append(r.Grid, F.Points, size_t(W * H));
            for (int k = 0; k < F.Layers.Count(); k++) {
                // The ID goes in ahead of the points, so the same data under another layer does
                // not compare equal. Blocks are added in list order, so a changed order shows up
                // as well.
                Append(r.FaceBlocks, &F.Layers[k].LayerID, 1);
                Append(r.FaceBlocks, F.Layers[k].Points, size_t(W * H));
            }
        }
        hash_context c;
        for (int i = s->Tiles.next_i(c); i != -1; i = s->Tiles.next_i(c)) {
            auto *rec = s->Tiles.elem_rec(i);
            Bytes &b = r.TileBlocks[(uint64_t(rec->key.V1) << 32) | rec->key.V2];
            for (int k = 0; k < rec->value->Layers.Count(); k++) {
                const LayerQuad *q = rec->value->Layers[k];
                // A tile block whose 256 texels are all empty counts the same as no block, so an
                // undo may leave either. Face blocks get no such allowance: an empty one still
                // shows in the snapshot.
                bool Empty = true;
                for (const OneLayerPoint2D &p : q->Points) {
                    Empty = Empty && p.IsEmpty();
                }
                if (!Empty) {
                    Append(b, &q->LayerID, 1);
                    Append(b, q->Points, 256);
                }
            }
            for (const LayersSumm &t : rec->value->Summ) {
                Append(b, &t.Freeze, 1);
            }
        }
        return r;
    }
    // The largest difference of any composite channel between now and Before (colour bytes
    // with specular, opacity in 1/255, depth in 1/1000 units), on grid points and texels.
    struct Composite {
        // Grid points come first with 8 values each, then texels with 6: 2 * 16 * 8 + 3 * 256 * 6
        // = 4864 values. Two captures are compared index by index, so they only match up while the
        // scene has the same faces and tiles.
        std::vector<float> Values;
    };
    Composite Capture() {
        // Composites first, so a capture changes the grid points and tile sums and is always up to
        // date with the layers.
        Recomposite();
        Composite r;
        for (int f = 0; f < m.Faces.Count(); f++) {
            for (int i = 0; i < W * H; i++) {
                const SurfPoint3D &P = m.Faces[f].Points[i];
                const cVec4 c = DW2V4D(P.Color);
                // The factors bring the channels to one scale, so that a single limit serves them
                // all: a difference of 1 is one colour level, 1/255 of opacity or 0.001 units of
                // position.
                r.Values.insert(r.Values.end(), {c.x, c.y, c.z, c.w, P.Opacity * 255.0f, P.Pos.x * 1000.0f,
                                                 P.Pos.y * 1000.0f, P.Pos.z * 1000.0f});
            }
        }
        s->ForEachTile([&](MapQuad *T) {
            for (const LayersSumm &t : T->Summ) {
                const cVec4 c = DW2V4D(t.Color);
                r.Values.insert(r.Values.end(), {c.x, c.y, c.z, c.w, float(t.Specular), t.Depth * 1000.0f});
            }
        });
        return r;
    }
    static float Worst(const Composite &a, const Composite &b) {
        // Captures of different sizes start at 1e9, so any sensible limit fails instead of the
        // common part passing alone.
        float w = a.Values.size() == b.Values.size() ? 0.0f : 1e9f;
        for (size_t i = 0; i < std::min(a.Values.size(), b.Values.size()); i++) {
            w = std::max(w, std::fabs(a.Values[i] - b.Values[i]));
        }
        return w;
    }
    // Answers every modal box with the button; Captions receives each box's caption.
    void AnswerBoxes(int Button) {
        Answer = Button;
        // The lambda has no captures, so the button reaches it through the static Answer.
        MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = Answer; };
    }
    // Null either when the tile does not exist or when it has no block for the layer.
    LayerQuad *Block(int tx, int ty, int ID) {
        MapQuad **T = s->Tiles.get(bi_DWORD{uint32_t(tx), uint32_t(ty)});
        return T != nullptr ? (*T)->FindLayer(ID) : nullptr;
    }
    // Only for tiles that exist, (0, 0), (1, 0) and (3, 1) after SetUp: the lookup is dereferenced
    // without a test.
    MapQuad *Tile(int tx, int ty) { return *s->Tiles.get(bi_DWORD{uint32_t(tx), uint32_t(ty)}); }

    // The button given to each modal box. The merge tests use 1 for yes and 2 for no.
    static inline int Answer = 0;
    PolyMesh m;
    ModelPointsScope *s = nullptr;
    _str Text;
};

TEST_F(LayerMerge, ClearingAndInvertingOneChannel) {
    Paint(1, 1);
    // A tile whose layer-1 block has only coverage and one that also has depth.
    for (OneLayerPoint2D &p : Block(0, 0, 1)->Points) {
        p.Depth = 0.0f;
        // Coverage is now all that this block holds, so clearing the colour leaves it with
        // nothing. The other two tiles keep their depth and specular.
        p.Specular = 0;
    }
    m.SetZeroColor(1);
    for (int f = 0; f < m.Faces.Count(); f++) {
        for (int i = 0; i < W * H; i++) {
            EXPECT_EQ(m.GetSomeLayer(f, 1, false)->Points[i].Opacity, 0.0f);
        }
    }
    EXPECT_EQ(Block(0, 0, 1), nullptr) << "emptied by the clear: dropped";
    ASSERT_NE(Block(1, 0, 1), nullptr) << "still holds depth and specular";
    EXPECT_EQ(Block(1, 0, 1)->Points[5].Color >> 24, 0u);
    // The command also makes the layer it worked on the current one.
    EXPECT_EQ(m.CurrLayer, 1);

    // Layer 2 has no tile data: the inversion gives every tile a block with specular 255.
    m.InvertSpecular(2);
    for (const auto &[tx, ty] : {std::pair{0, 0}, {1, 0}, {3, 1}}) {
        ASSERT_NE(Block(tx, ty, 2), nullptr);
        for (const OneLayerPoint2D &p : Block(tx, ty, 2)->Points) {
            // A texel without data has specular 0, and 255 - 0 = 255.
            EXPECT_EQ(p.Specular, 255);
        }
    }
    EXPECT_TRUE(s->EditStarted) << "the new blocks are in the texel undo";
}

TEST_F(LayerMerge, CopyColorToSpecularOfOneTexel) {
    // The colour bytes 91, 60 and 30 have a mean of 60.3, cut to 60. Coverage scales it: 60.3 *
    // 128 / 255 is 30.3, cut to 30, and a transparent texel gives 0.
    struct Row {
        uint32_t Alpha;
        int Expected;
    } Rows[] = {{255, 60}, {128, 30}, {0, 0}};
    for (const Row &r : Rows) {
        LayerQuad *b = Tile(0, 0)->AddLayerRef(&m, m.GetLayer(1));
        b->Points[0].Color = (r.Alpha << 24) | (91u << 16) | (60u << 8) | 30u;
        s->CopyColorToSpecular(1);
        EXPECT_EQ(b->Points[0].Specular, r.Expected) << "alpha " << r.Alpha;
    }
}

TEST_F(LayerMerge, FillByColorHonoursBlocksAndFreeze) {
    Paint(1, 2);
    m.DelLayerOnFace(1, 1);
    m.FillByColor(1, true);
    EXPECT_EQ(m.GetSomeLayer(1, 1, false), nullptr) << "keep-transparency makes no block";
    // The pen: blue 0.2, green 0.6, red 1.0, specular 0.5.
    EXPECT_EQ(m.GetSomeLayer(0, 1, false)->Points[3].Color, 0x80FF9933u);
    // The flag spares faces without a block. In a block that exists the point goes to full
    // opacity, whatever Paint gave it.
    EXPECT_EQ(m.GetSomeLayer(0, 1, false)->Points[3].Opacity, 1.0f);

    // Face 0 fully frozen, face 1 partly: its point 0 frozen at 1, point 1 at 0.5.
    m.Faces[0].Freeze = 2;
    // The flag for the whole face is separate from its points' values. Writing the points below
    // does not change it, so the test sets both to agree.
    m.Faces[1].Freeze = 1;
    m.Faces[1].Points[0].Freeze = 1.0f;
    m.Faces[1].Points[1].Freeze = 0.5f;
    Paint(2, 3);
    // Taken by value, because the fill rewrites the blocks in place.
    const OneLayerPoint Kept0 = m.GetSomeLayer(0, 2, false)->Points[7];
    const OneLayerPoint Kept1 = m.GetSomeLayer(1, 2, false)->Points[0];
    const OneLayerPoint Half = m.GetSomeLayer(1, 2, false)->Points[1];
    m.FillByColor(2, false);
    EXPECT_EQ(std::memcmp(&m.GetSomeLayer(0, 2, false)->Points[7], &Kept0, sizeof(Kept0)), 0) << "frozen face";
    EXPECT_EQ(std::memcmp(&m.GetSomeLayer(1, 2, false)->Points[0], &Kept1, sizeof(Kept1)), 0) << "frozen point";
    const OneLayerPoint &Q = m.GetSomeLayer(1, 2, false)->Points[1];
    // At freeze 0.5 the pen reaches the point with a strength of 0.5. It lifts a lower opacity to
    // that and leaves a higher one alone: 0.3 becomes 0.5, while 0.8 stays.
    EXPECT_EQ(Q.Opacity, std::max(0.5f, Half.Opacity));
    EXPECT_NE(Q.Color, Half.Color) << "half frozen: blended toward the pen";
    // Unfrozen texels take the pen colour (blue 0.2, green 0.6, red 1.0) at full coverage.
    EXPECT_EQ(Block(0, 0, 2)->Points[9].Color, 0xFFFF9933u);
    // 0.5 * 255 = 127.5 is cut to 127 on texels, whereas the face word above holds 0x80 for the
    // same pen.
    EXPECT_EQ(Block(0, 0, 2)->Points[9].Specular, 127);
}

TEST_F(LayerMerge, ApplyLayerMaskWithoutInverseDropsUnmaskedData) {
    Paint(1, 4);
    Paint(2, 5);
    m.GetLayer(2)->LinkedLayer = 1;
    // Takes the mask's block off face 1 but leaves it on face 0, so the two faces cover both
    // cases.
    m.DelLayerOnFace(1, 1);
    // Removes the painted mask from the tiles too. The block added next to tile (1, 0) is then the
    // only texel mask, with coverage 128 on texel 0 alone.
    StoresDeleteLayer(&m, 1);
    LayerQuad *Mask = Tile(1, 0)->AddLayerRef(&m, m.GetLayer(1));
    Mask->Points[0].Color = 0x80000000u;
    const OneLayerPoint2D Was = Block(1, 0, 2)->Points[0];
    m.ApplyLayerMask(2);
    // The mask is now part of the layer's own data. A link left in place would apply it a second
    // time.
    EXPECT_EQ(m.GetLayer(2)->LinkedLayer, -1);
    EXPECT_EQ(m.GetSomeLayer(1, 2, false), nullptr) << "face without a mask block";
    for (const OneLayerPoint2D &p : Block(0, 0, 2)->Points) {
        EXPECT_TRUE(p.IsEmpty()) << "tile without a mask block is zeroed";
    }
    // Integer arithmetic that cuts the fraction off: a coverage of 200 gives 200 * 128 / 255 =
    // 100.
    EXPECT_EQ(Block(1, 0, 2)->Points[0].Color >> 24, (Was.Color >> 24) * 128u / 255u);
    EXPECT_EQ(Block(1, 0, 2)->Points[0].Specular, Was.Specular * 128u / 255u);
    EXPECT_EQ(Block(1, 0, 2)->Points[1].Color >> 24, 0u);
}

TEST_F(LayerMerge, FreezeByLayerMaskKeepsFullyFrozenTexels) {
    Paint(1, 6);
    // Texels 0 and 1 both become transparent in the mask layer, and only texel 0 is frozen
    // beforehand, so the pair shows what the earlier freeze changes.
    Block(0, 0, 1)->Points[0].Color &= 0xFFFFFFu;
    Block(0, 0, 1)->Points[1].Color &= 0xFFFFFFu;
    Tile(0, 0)->Summ[0].Freeze = 65535;
    int Told = 0;
    // The hook below is a lambda without captures and reaches the local count through this static
    // pointer, which is set anew on each run.
    static int *Counter = nullptr;
    Counter = &Told;
    cPaintMesh_Services::OnChangeFreezeState = [] { ++*Counter; };
    m.FreezeByLayerMask(1, false);
    EXPECT_EQ(Tile(0, 0)->Summ[0].Freeze, 65535) << "transparent, but fully frozen before";
    EXPECT_EQ(Tile(0, 0)->Summ[1].Freeze, 0);
    // Multiplying by 257 stretches a byte over the 16-bit range exactly: 255 * 257 = 65535, and
    // 128 becomes 32896.
    EXPECT_EQ(Tile(0, 0)->Summ[2].Freeze, (Block(0, 0, 1)->Points[2].Color >> 24) * 257u);
    EXPECT_EQ(m.Faces[0].Points[3].Freeze, m.GetSomeLayer(0, 1, false)->Points[3].Opacity);
    EXPECT_EQ(Tile(0, 0)->Dirty, 2);
    // One notice and one freeze record for the whole command, however many faces and tiles it
    // touched.
    EXPECT_EQ(Told, 1);
    EXPECT_EQ(UndoRecorder::FreezeDrops, 1);
}

TEST_F(LayerMerge, RefusedMergesChangeNothing) {
    Paint(1, 7);
    Paint(2, 8);
    m.GetLayer(3)->Visible = false;
    Paint(3, 9);
    m.GetLayer(1)->Visible = false;
    m.GetLayer(0)->Visible = false;
    // The snapshot includes the composited grid points, so they are brought up to date with the
    // hidden layers first.
    Recomposite();
    const Snapshot Before = Take();
    struct Row {
        int ID;
        const char *Why;
    } Rows[] = {{0, "the base layer"}, {3, "a hidden layer"}, {2, "no visible layer below"}, {9, "no such layer"}};
    for (const Row &r : Rows) {
        // A refusal is told by the return value: the same ID comes back instead of that of the
        // layer below. The mesh and its store are asked separately and must both refuse, without
        // leaving an undo record or a backup of the layer list.
        EXPECT_EQ(m.MergeDown(r.ID), r.ID) << r.Why;
        EXPECT_EQ(s->MergeDown(r.ID), r.ID) << r.Why;
        EXPECT_TRUE(Take() == Before) << r.Why;
        EXPECT_EQ(UndoRecorder::SurfaceDrops, 0) << r.Why;
        EXPECT_EQ(m.LayersBackupText.Length(), 0) << r.Why;
    }
}

TEST_F(LayerMerge, MergeDownKeepsTheComposite) {
    struct Row {
        const char *Why;
        std::function<void(PolyMesh &)> Setup;
    } Rows[] = {
        {"two plain layers", [](PolyMesh &) {}},
        {"masked, blended, embossed onto one below",
         [](PolyMesh &M) {
             // The layer is masked by layer 1 but merges into layer 2, so its mask is neither the
             // source nor the target of the merge.
             OneLayerInfo *L = M.GetLayer(3);
             L->LinkedLayer = 1;
             L->ColorOp = 3;
             L->EmbossPower = 0.5f;
             L->Contrast = 0.2f;
             L->ColorTransparency = 0.8f;
             L->DepthTransparency = 0.7f;
             L->SpecContrast = 0.3f;
         }},
        {"not blended, half transparent", [](PolyMesh &M) { M.GetLayer(3)->ColorTransparency = 0.5f; }},
    };
    for (const Row &r : Rows) {
        Rebuild();
        Paint(1, 10);
        Paint(2, 11);
        Paint(3, 12);
        // Runs after the painting and before the capture, so that the settings are part of the
        // composite to be kept.
        r.Setup(m);
        const Composite Before = Capture();
        // A merge that went through returns the ID of the layer that received the data.
        EXPECT_EQ(m.MergeDown(3), 2) << r.Why;
        EXPECT_EQ(m.GetLayer(2)->LinkedLayer, -1);
        EXPECT_EQ(m.LayerList.Count(), 3) << r.Why;
        // The merged result is stored in whole levels again, so rounding may move a channel, but
        // by no more than one level.
        EXPECT_LE(Worst(Before, Capture()), 1.0f) << r.Why;
        EXPECT_EQ(UndoRecorder::SurfaceDrops, 1) << r.Why;
    }
}

TEST_F(LayerMerge, MergeVisibleLayersKeepsTheCompositeAfterYes) {
    int Removed = 0;
    static int *Counter = nullptr;
    // Static for the same reason as in the freeze test: the hook cannot capture the local count.
    Counter = &Removed;
    cPaintMesh_Services::RemoveAllUndoFromDisk = [] { ++*Counter; };
    pelmtest::EnglishTexts Texts;
    Paint(1, 13, 0.4f);
    Paint(2, 14, 0.4f);
    Paint(3, 15, 0.4f);
    m.GetLayer(2)->Visible = false;
    // Half the points of layer 3 carry nothing: there the composite is the layers below.
    for (int f = 0; f < m.Faces.Count(); f++) {
        // Every second point gets opacity 0, which gives 8 of the 16 on each face.
        for (int i = 0; i < W * H; i += 2) {
            m.GetSomeLayer(f, 3, false)->Points[i].Opacity = 0.0f;
        }
    }
    const Composite Before = Capture();
    // Taken after Capture, which has just composited, so the grid part is current.
    const Snapshot Kept = Take();

    AnswerBoxes(2);
    // A refusal by the user returns the current layer and must leave both the layers and the undo
    // files alone.
    EXPECT_EQ(m.MergeVisibleLayers(), m.CurrLayer) << "answered no";
    EXPECT_TRUE(Take() == Kept);
    EXPECT_EQ(Removed, 0);

    AnswerBoxes(1);
    // Layers 1 and 3 are visible above the base, and the lower of them receives the merge.
    EXPECT_EQ(m.MergeVisibleLayers(), 1);
    // The merge drops the undo kept on disk, once, and only after a yes.
    EXPECT_EQ(Removed, 1);
    ASSERT_EQ(m.LayerList.Count(), 3) << "layer 3 merged, hidden layer 2 kept";
    EXPECT_EQ(m.LayerList[2]->LayerID, 2);
    EXPECT_LE(Worst(Before, Capture()), 1.0f);
    EXPECT_STREQ(TextManager::GetText("MERGE_VISIBLE_LAYERS"), "Merge visible layers");
}

TEST_F(LayerMerge, MergeVisibleLayersKeepsPaintNearTheBaseColour) {
    // One opaque layer a few levels off the base, on one channel or on all of them, above and
    // below: after the merge every grid point and texel shows it within a level.
    pelmtest::EnglishTexts Texts;
    const struct Channel {
        const char *Name;
        uint32_t Mask; // the colour bytes that differ; the top byte is specular or coverage
        bool Specular;
    } Channels[] = {
        {"blue", 0x0000FFu, false},  {"green", 0x00FF00u, false}, {"red", 0xFF0000u, false},
        {"specular", 0u, true},      {"every channel", 0xFFFFFFu, true},
    };
    // Five channels, ten distances and two signs make 100 scenes, each built from nothing.
    for (const Channel &c : Channels) {
        for (int Delta = 1; Delta <= 10; Delta++) {
            for (int Sign : {1, -1}) {
                SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(Sign * Delta));
                Rebuild();
                // The base: 0x80 on every colour byte.
                auto Off = [&](uint32_t Base) {
                    // Replaces just the bytes that the mask names. For green with Delta 3 and Sign
                    // -1, 0x808080 becomes 0x807D80, since 0x80 - 3 = 0x7D. The top byte of Base
                    // passes through unchanged.
                    uint32_t r = Base;
                    for (int k = 0; k < 3; k++) {
                        if ((c.Mask >> (8 * k)) & 0xFF) {
                            r = (r & ~(0xFFu << (8 * k))) | uint32_t(0x80 + Sign * Delta) << (8 * k);
                        }
                    }
                    return r;
                };
                // Specular adds up over the layers: the layer's own is the difference.
                const uint8_t Spec = uint8_t(c.Specular ? Delta : 0);
                for (int f = 0; f < m.Faces.Count(); f++) {
                    LayerOnFace *b = m.GetSomeLayer(f, 1, true);
                    for (int i = 0; i < W * H; i++) {
                        // The face word starts with an empty top byte that takes the specular. The
                        // texel word below starts with 0xFF there, which is full coverage, and
                        // gets its specular separately.
                        b->Points[i] = OneLayerPoint{cVec3(0, 0, 0), Off(0x808080u) | uint32_t(Spec) << 24, 1.0f, 0.0f};
                    }
                }
                s->ForEachTile([&](MapQuad *T) {
                    LayerQuad *b = T->AddLayerRef(&m, m.GetLayer(1));
                    for (int i = 0; i < 256; i++) {
                        b->Points[i] = OneLayerPoint2D{0.0f, Off(0xFF808080u), 0, Spec};
                    }
                });
                const Composite Before = Capture();
                // Has to be set again for each scene, since Rebuild goes through TearDown, which
                // clears the modal hook.
                AnswerBoxes(1);
                ASSERT_EQ(m.MergeVisibleLayers(), 1);
                EXPECT_LE(Worst(Before, Capture()), 1.0f);
            }
        }
    }
}

TEST_F(LayerMerge, MergeVisibleLayersWithoutVisibleLayersAboveTheBase) {
    pelmtest::EnglishTexts Texts;
    Paint(1, 16);
    // Only the base stays visible, so there is nothing to merge.
    m.GetLayer(1)->Visible = m.GetLayer(2)->Visible = m.GetLayer(3)->Visible = false;
    const Snapshot Before = Take();
    // The answer would be yes, so the result of -1 cannot come from the user declining.
    AnswerBoxes(1);
    EXPECT_EQ(m.MergeVisibleLayers(), -1);
    EXPECT_TRUE(Take() == Before);
}

TEST_F(LayerMerge, SmoothFreezeLeavesTexelsMissingANeighbour) {
    for (int i = 0; i < 256; i++) {
        // The offset of 500 is larger than the 256 texels of a tile, so the two tiles get
        // different values.
        Tile(0, 0)->Summ[i].Freeze = uint16_t(Hash(uint32_t(i)) & 0xFFFF);
        Tile(1, 0)->Summ[i].Freeze = uint16_t(Hash(uint32_t(i) + 500u) & 0xFFFF);
    }
    std::vector<uint16_t> Old;
    for (const LayersSumm &t : Tile(0, 0)->Summ) {
        Old.push_back(t.Freeze);
    }
    s->SmoothFreeze(0.5f);
    // Texel (x, y) has index 16 * y + x, so (15, 5) is 95 and its right-hand neighbour is (0, 5)
    // of the next tile. A texel keeps its value when one of its four neighbours lies outside the
    // store or in a tile that does not exist.
    struct Row {
        int x, y;
        bool Same;
        const char *Why;
    } Rows[] = {{0, 5, true, "x = 0"},
                {5, 0, true, "y = 0"},
                {5, 15, true, "no tile above"},
                {5, 5, false, "inside"},
                {15, 5, false, "the neighbour in the next tile counts"}};
    for (const Row &r : Rows) {
        const int i = 16 * r.y + r.x;
        EXPECT_EQ(Tile(0, 0)->Summ[i].Freeze == Old[size_t(i)], r.Same) << r.Why;
    }
    // Every texel reads its neighbours as they were before the call.
    for (int y = 1; y < 15; y++) {
        for (int x = 1; x < 15; x++) {
            const int i = 16 * y + x;
            const double Sum = double(Old[size_t(i - 1)]) + Old[size_t(i + 1)] + Old[size_t(i - 16)] + Old[size_t(i + 16)];
            // The mean of the neighbours is cut to a whole number before the mix, and the mix is
            // cut again. With a sum of 10 and an old value of 5, the mean 2.5 becomes 2, and 2 *
            // 0.5 + 5 * 0.5 = 3.5 becomes 3.
            const double v = std::trunc(std::floor(Sum / 4.0) * 0.5 + double(Old[size_t(i)]) * 0.5);
            ASSERT_EQ(Tile(0, 0)->Summ[i].Freeze, uint16_t(v)) << x << ", " << y;
        }
    }
    // The values from before the smoothing are kept in the tile for the undo.
    EXPECT_NE(Tile(0, 0)->FreezeBackup, nullptr);
}

TEST_F(LayerMerge, CopyLayerAndDeleteUnfrozen) {
    Paint(1, 17);
    ModelPointsScope::CopyLayer(&m, 1, 3, false);
    EXPECT_EQ(std::memcmp(Block(3, 1, 3)->Points, Block(3, 1, 1)->Points, sizeof(LayerQuad::Points)), 0);
    // With the last argument true the target layer gets a block under its own ID, but its texels
    // are left empty instead of copied.
    ModelPointsScope::CopyLayer(&m, 1, 2, true);
    EXPECT_TRUE(Block(0, 0, 2)->Points[4].IsEmpty());
    EXPECT_EQ(Block(0, 0, 2)->LayerID, 2);

    Tile(0, 0)->Summ[0].Freeze = 65535;
    Tile(0, 0)->Summ[1].Freeze = 32768;
    // Copies, not references: the deletion below rewrites these texels in place.
    const OneLayerPoint2D p0 = Block(0, 0, 1)->Points[0], p1 = Block(0, 0, 1)->Points[1];
    m.DeleteLayerContence(1);
    const OneLayerPoint2D &q0 = Block(0, 0, 1)->Points[0], &q1 = Block(0, 0, 1)->Points[1];
    EXPECT_EQ(std::memcmp(&q0, &p0, sizeof(p0)), 0) << "fully frozen";
    // A texel keeps the share that is frozen. 32768 / 65535 is just over a half, so a coverage of
    // 200 becomes 100, with the fraction cut off.
    EXPECT_EQ(q1.Color >> 24, uint32_t(float(p1.Color >> 24) * (32768.0f / 65535.0f)));
    EXPECT_EQ(q1.Specular, uint8_t(float(p1.Specular) * (32768.0f / 65535.0f)));
    EXPECT_TRUE(Block(0, 0, 1)->Points[2].IsEmpty()) << "unfrozen";
}

TEST_F(LayerMerge, EveryCommandUndoesBitExact) {
    using Step = std::function<void(PolyMesh &, ModelPointsScope &)>;
    const Step Nothing = [](PolyMesh &, ModelPointsScope &) {};
    // Setup runs before the first snapshot and so belongs to the state that must come back. Run is
    // the command being undone.
    struct Row {
        const char *Name;
        Step Setup, Run;
    } Rows[] = {
        {"SetZeroSpecular", Nothing, [](PolyMesh &M, ModelPointsScope &) { M.SetZeroSpecular(2); }},
        {"SetZeroColor", Nothing, [](PolyMesh &M, ModelPointsScope &) { M.SetZeroColor(2); }},
        {"SetZeroHeight", Nothing, [](PolyMesh &M, ModelPointsScope &) { M.SetZeroHeight(2); }},
        {"InvertSpecular", Nothing, [](PolyMesh &M, ModelPointsScope &) { M.InvertSpecular(3); }},
        {"InvertColor", Nothing, [](PolyMesh &M, ModelPointsScope &) { M.InvertColor(2); }},
        {"CopyColorToSpecular", Nothing, [](PolyMesh &M, ModelPointsScope &) { M.CopyColorToSpecular(2); }},
        {"FillByColor", Nothing, [](PolyMesh &M, ModelPointsScope &) { M.FillByColor(3, false); }},
        {"FillByColor keeping transparency", Nothing,
         [](PolyMesh &M, ModelPointsScope &) { M.FillByColor(2, true); }},
        {"ApplyLayerMask", [](PolyMesh &M, ModelPointsScope &) { M.GetLayer(2)->LinkedLayer = 1; },
         [](PolyMesh &M, ModelPointsScope &) { M.ApplyLayerMask(2); }},
        {"FreezeByLayerMask", Nothing, [](PolyMesh &M, ModelPointsScope &) { M.FreezeByLayerMask(2, true); }},
        {"MergeDown", Nothing, [](PolyMesh &M, ModelPointsScope &) { M.MergeDown(2); }},
        {"MergeDown of a masked, blended layer",
         [](PolyMesh &M, ModelPointsScope &) {
             M.GetLayer(2)->LinkedLayer = 1;
             M.GetLayer(2)->ColorOp = 7;
         },
         [](PolyMesh &M, ModelPointsScope &) { M.MergeDown(2); }},
        {"MergeDown into the layer it masks", [](PolyMesh &M, ModelPointsScope &) { M.GetLayer(1)->LinkedLayer = 2; },
         [](PolyMesh &M, ModelPointsScope &) { M.MergeDown(2); }},
        {"DeleteUnfrozen", Nothing, [](PolyMesh &, ModelPointsScope &S) { S.DeleteUnfrozen(2, true, true, true); }},
        {"SmoothFreeze", Nothing, [](PolyMesh &, ModelPointsScope &S) { S.SmoothFreeze(0.7f); }},
    };
    for (const Row &r : Rows) {
        Rebuild();
        Paint(1, 20);
        Paint(2, 21);
        // Face 1 has no block on layer 2, so most of the commands below also meet a face with
        // nothing to change, and the undo must not leave a block there.
        m.DelLayerOnFace(1, 2);
        // A half-frozen point with its face marked as partly frozen, and the random texel values
        // below, make the commands work through partial freeze too.
        m.Faces[1].Points[2].Freeze = 0.5f;
        m.Faces[1].Freeze = 1;
        for (int i = 0; i < 256; i++) {
            Tile(1, 0)->Summ[i].Freeze = uint16_t(Hash(uint32_t(i)) & 0xFFFF);
        }
        r.Setup(m, *s);
        // Brings the grid points up to date before the first snapshot, as is done before the
        // second, so the two differ only if the undo missed something.
        Recomposite();
        const Snapshot Before = Take();
        r.Run(m, *s);
        // Collects whatever the command left in the face history and the tiles. Without this,
        // changes that the command had not handed to the hooks would never become records, and
        // Undo would not restore them.
        UndoRecorder::Drop();
        UndoRecorder::Undo();
        // The undo recomposites what it restored; the rest recomposites as the frame would.
        Recomposite();
        const Snapshot After = Take();
        // The parts are compared one at a time, so that a failure names the part that did not come
        // back.
        EXPECT_EQ(After.List, Before.List) << r.Name;
        EXPECT_TRUE(After.FaceBlocks == Before.FaceBlocks) << r.Name;
        EXPECT_TRUE(After.Grid == Before.Grid) << r.Name;

        EXPECT_TRUE(After.TileBlocks == Before.TileBlocks) << r.Name;
    }
}

// Words of an export (top row first) as a PNG; the image keeps its bottom row first.
bool WritePng(const std::vector<uint32_t> &w, int Width, int Height, const std::string &Path) {
    std::vector<unsigned char> Rgba(size_t(Width) * Height * 4);
    for (int y = 0; y < Height; y++) {
        for (int x = 0; x < Width; x++) {
            const uint32_t c = w[size_t(y) * Width + x];
            // Turns the rows over: with a height of 32, row 0 of the export lands in row 31 of the
            // image.
            unsigned char *p = &Rgba[(size_t(Height - 1 - y) * Width + x) * 4];
            // Takes the 0xAARRGGBB word apart into bytes in the order red, green, blue, alpha.
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
            p[3] = uint8_t(c >> 24);
        }
    }
    const comms::cImage Image(comms::cImage::ECopy, Rgba.data(), comms::cFormat::Rgba8, Width, Height, 1, 1);
    return comms::SaveImage(Path.c_str(), Image);
}

TEST_F(LayerMerge, TexelMergeDownAgreesWithAnotherProgramsOver) {
    if (std::system("command -v oiiotool >/dev/null") != 0) {
        GTEST_SKIP() << "oiiotool is not installed";
    }
    // Has to come before the first WritePng, which saves through these codecs.
    comms::RegisterImageCodecs();
    pelmtest::TempDir Dir;
    Paint(1, 30);
    Paint(2, 31);
    // The base texels are opaque and of varied colour.
    s->ForEachTile([](MapQuad *T) {
        for (int i = 0; i < 256; i++) {
            // Full coverage in the base makes the final colours independent of what lies behind
            // it, so comparing red, green and blue is enough.
            T->FindLayer(0)->Points[i].Color = 0xFF000000u | (Hash(uint32_t(i) + 99u) & 0xFFFFFFu);
        }
    });
    const size_t n = size_t(s->SizeX) * size_t(s->SizeY);
    std::vector<std::string> Files;
    for (int id = 0; id < 3; id++) {
        // Filled with zeros, so texels in the five tiles that do not exist start out transparent.
        std::vector<uint32_t> Image(n, 0u);
        ASSERT_TRUE(s->ExportLayerColor(Image.data(), id));
        Files.push_back(Dir.File("layer" + std::to_string(id) + ".png"));
        ASSERT_TRUE(WritePng(Image, s->SizeX, s->SizeY, Files.back()));
    }
    const std::string Out = Dir.File("over.ppm");
    // Read as stored and premultiplied in float, so that the other program rounds only at the end.
    auto Read = [](const std::string &f) { return " -i:type=float '" + f + "' --premult"; };
    // The tool works on a stack: layer 2 goes over layer 1, and the result over layer 0. Alpha is
    // dropped and the values are rounded to bytes only on output.
    ASSERT_EQ(std::system(("oiiotool --no-autopremult" + Read(Files[2]) + Read(Files[1]) + " --over" + Read(Files[0]) +
                           " --over --ch R,G,B -d uint8 -o '" + Out + "'")
                              .c_str()),
              0);
    // This is the store's merge alone, not the mesh's, so the blocks of layer 2 are deleted by
    // hand in the next line. Left in place, they would be composited over the merged layer once
    // more.
    ASSERT_EQ(s->MergeDown(2), 1);
    StoresDeleteLayer(&m, 2);
    // The merged layer over the opaque base, as the store composites it.
    s->ForEachTile([&](MapQuad *T) { T->UpdateLayersSumm(&m); });
    std::vector<uint32_t> Mine(n, 0);
    ASSERT_TRUE(s->ExportColor(Mine.data()));
    const std::string Theirs = pelmtest::ReadFile(Out);
    ASSERT_GE(Theirs.size(), n * 3);
    // The pixels of a binary PPM are the last bytes of the file, so counting n * 3 = 6144 bytes
    // back from the end skips a header of any length.
    const unsigned char *Pixels = reinterpret_cast<const unsigned char *>(Theirs.data() + Theirs.size() - n * 3);
    int Worst = 0, Compared = 0;
    for (size_t i = 0; i < n; i++) {
        // Texels outside the three tiles have no coverage in the export and are not compared.
        if ((Mine[i] >> 24) == 0) {
            continue;
        }
        const unsigned char *p = Pixels + i * 3;
        Worst = std::max({Worst, std::abs(int((Mine[i] >> 16) & 255) - int(p[0])),
                          std::abs(int((Mine[i] >> 8) & 255) - int(p[1])), std::abs(int(Mine[i] & 255) - int(p[2]))});
        Compared++;
    }
    // Makes sure that all texels of the three tiles took part: with an empty export the loop would
    // compare nothing and Worst would stay 0.
    EXPECT_EQ(Compared, 3 * 256);
    // The merge stores layer 1 in bytes before the base is added, while the other program rounds
    // once at the end, so one level of difference is allowed.
    EXPECT_LE(Worst, 1);
}

} // namespace
