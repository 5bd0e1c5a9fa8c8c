// The per-texel tile store: addressing, the cursor, layer blocks, backups, compaction, and
// building it from a mesh's UV layout with its padding.
#include "app/layers/ModelPointsScope.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/LayerCompositing.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/paintmesh/StoreFixture.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using meshbuild::Corner;
using meshbuild::Face;

// Items handed out and not yet returned, with 256 items to a chunk: 2 chunks with 500 free items
// give 12 in use. The pools are static and outlive a test, so callers compare differences, not
// totals.
int PoolInUse(std_OnePoolType &p) { return p.GetBlockCount() * 256 - p.GetFreeCount(); }

// Adds a quad builder to the fixture, which supplies the mesh m and the store s. The store starts
// as 64 x 32 texels, that is 4 x 2 tiles of 16 x 16; tests that need another size set SizeX and
// SizeY before they build.
class Store : public StoreTest {
protected:
    // A quad with the UV box (u0, v0)-(u1, v1) on its own four positions.
    unsigned int Quad(float u0, float v0, float u1, float v1, float x = 0.0f) {
        unsigned int c[4];
        const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
        for (int k = 0; k < 4; k++) {
            // New positions for every quad, so two quads never share a 3D edge and their UV
            // borders stay open. The x argument moves the quad in space and leaves its UVs alone.
            const int p = m.AddVertexPos(comms::cVec3(x + uv[k][0], uv[k][1], 0.0f));
            c[k] = Corner(m, unsigned(p), uv[k][0], uv[k][1]);
        }
        return Face(m, {c[0], c[1], c[2], c[3]});
    }
};

// Coordinates are reduced modulo the texture size and then split into tile and texel. For (65,
// -17), 65 mod 64 is 1 and -17 mod 32 is 15, which gives tile (0, 0) and index 16 * 15 + 1 = 241.
TEST_F(Store, AddressingWrapsIntoTheTexture) {
    struct Row {
        int x, y;
        int tx, ty, X, Y;
        const char *why;
    } rows[] = {
        {-1, 0, 3, 0, 15, 0, "x = -1 is the last column of the row"},
        {0, 32, 0, 0, 0, 0, "y = SizeY is row 0"},
        {65, -17, 0, 0, 1, 15, "both wrap, negative remainder made positive"},
        {63, 31, 3, 1, 15, 15, "the last texel"},
    };
    for (const Row &r : rows) {
        // A fresh cursor for each row, so no tile remembered from the row before can stand in for
        // the lookup.
        MapQuadRef ref;
        ASSERT_TRUE(s->GetQuadRef(ref, r.x, r.y, true, false, false)) << r.why;
        EXPECT_EQ(std::make_tuple(ref.TileX, ref.TileY, ref.X, ref.Y, ref.Index),
                  std::make_tuple(r.tx, r.ty, r.X, r.Y, 16 * r.Y + r.X))
            << r.why;
    }
}

TEST_F(Store, CreatingWithoutEditMakesAZeroTileWithoutBlocks) {
    MapQuadRef ref;
    // The first flag asks for a missing tile to be created and the last one announces an edit.
    // With neither, a missing tile is reported as false.
    EXPECT_FALSE(s->GetQuadRef(ref, 5, 5, false, false, false));
    // A TileX of -1 makes the cursor forget its tile, so the next call has to look it up again.
    ref.TileX = -1;
    ASSERT_TRUE(s->GetQuadRef(ref, 5, 5, true, true, false));
    EXPECT_EQ(ref.Tile->Layers.Count(), 0);
    EXPECT_EQ(ref.Tile->ActiveLQ, nullptr);
    for (const LayersSumm &t : ref.Tile->Summ) {
        EXPECT_EQ(TexelKind(t.Code), 0u);
        EXPECT_EQ(t.Color, 0u);
    }
    // The dirty set is keyed by tile coordinates, not texels: (5, 5) and (6, 6) both fall in tile
    // (0, 0).
    EXPECT_EQ(s->DirtyTiles.size(bi_DWORD{0, 0}), 1);
    MapQuadRef again;
    s->GetQuadRef(again, 6, 6, true, true, false);
    EXPECT_EQ(s->DirtyTiles.size(bi_DWORD{0, 0}), 1) << "a tile enters the dirty set once";
}

// The cursor caches the block together with the tile. Code that changes LayerID while staying on a
// tile must also set TileX to -1, or it goes on writing to the old layer's block.
TEST_F(Store, CursorKeepsItsBlockUntilTheTileChanges) {
    MapQuadRef ref;
    ref.LayerID = 0;
    s->GetQuadRef(ref, 1, 1, true, false, true);
    LayerQuad *b0 = ref.LQ;
    ASSERT_NE(b0, nullptr);
    // Layer 1 gets a block here, so the cursor could find one; that it still returns b0 is due to
    // the cache alone.
    ref.Tile->AddLayerRef(&m, m.GetLayer(1));
    ref.LayerID = 1;
    s->GetQuadRef(ref, 2, 1, true, false, false);
    EXPECT_EQ(ref.LQ, b0) << "same tile: LQ is not looked up again";
    ref.TileX = -1;
    s->GetQuadRef(ref, 2, 1, true, false, false);
    ASSERT_NE(ref.LQ, nullptr);
    EXPECT_EQ(ref.LQ->LayerID, 1);
}

// Walks one tile through three edit calls: without a block, with a block made on demand, and a
// repeated edit. Freeze and layer data are backed up separately, and EditStarted turns true only
// with the layer backup.
TEST_F(Store, EditBackups) {
    MapQuadRef ref;
    ASSERT_TRUE(s->GetQuadRef(ref, 0, 0, true, false, false));
    // A recognisable value written before any edit call, so the freeze backup can be told from a
    // zeroed array.
    ref.Tile->Summ[3].Freeze = 777;
    ref.TileX = -1;
    // Edit without create: the tile exists, but the active layer has no block in it and none may
    // be added.
    s->GetQuadRef(ref, 0, 0, false, false, true);
    EXPECT_NE(ref.Tile->FreezeBackup, nullptr) << "freeze is saved even without an active block";
    EXPECT_EQ(ref.Tile->FreezeBackup[3], 777);
    EXPECT_EQ(ref.Tile->EditBackup, nullptr);
    EXPECT_FALSE(s->EditStarted);

    ref.TileX = -1;
    s->GetQuadRef(ref, 0, 0, true, false, true);
    ASSERT_NE(ref.Tile->ActiveLQ, nullptr) << "create and edit add the active layer's block";
    ASSERT_NE(ref.Tile->EditBackup, nullptr);
    EXPECT_TRUE(s->EditStarted);
    LayerQuad *first = ref.Tile->EditBackup;
    // Changes the live block after its backup was taken. If the next edit call copied again, the
    // backup would show 1 instead of 0.
    ref.Tile->ActiveLQ->Points[0].Depth = 1.0f;
    ref.TileX = -1;
    s->GetQuadRef(ref, 0, 0, true, false, true);
    EXPECT_EQ(ref.Tile->EditBackup, first);
    EXPECT_EQ(first->Points[0].Depth, 0.0f) << "the backup is the state before the first edit";
}

// Blocks in a tile are sorted by their layer's position in the list, whatever order they were
// added in. Layer 1 is added first here and still ends up behind layer 0.
TEST_F(Store, CompactionAndBlockOrder) {
    MapQuadRef ref;
    s->GetQuadRef(ref, 0, 0, true, false, false);
    MapQuad *t = ref.Tile;
    LayerQuad *a = t->AddLayerRef(&m, m.GetLayer(1));
    LayerQuad *b = t->AddLayerRef(&m, m.GetLayer(0));
    ASSERT_EQ(t->Layers.Count(), 2);
    EXPECT_EQ(t->Layers[0], b) << "blocks follow the list order";
    EXPECT_EQ(t->AddLayerRef(&m, m.GetLayer(0)), b) << "found, not made twice";

    // A third layer sharing layer 1's position goes after it.
    const int id = m.AddLayer(false, -1, 2);
    // Forces a tie in the positions. The newcomer must go behind the block already there, so the
    // order stays predictable.
    m.LayerPosByID[id] = m.LayerPosByID[1];
    LayerQuad *c = t->AddLayerRef(&m, m.GetLayer(id));
    EXPECT_EQ(t->Layers[2], c);

    // After this, a has colour without coverage, c was never written and b has depth, so b is the
    // one block Compact may keep.
    a->Points[7].Color = 0x00FFFFFFu; // RGB without coverage is nothing
    b->Points[7].Depth = 0.5f;
    // Makes the active block one that Compact removes. The tile must then clear ActiveLQ, which
    // would otherwise point at a block given back to the pool.
    t->ActiveLQ = a;
    t->Compact();
    ASSERT_EQ(t->Layers.Count(), 1);
    EXPECT_EQ(t->Layers[0], b);
    EXPECT_EQ(t->ActiveLQ, nullptr);

    // With its only depth gone the block is empty, which is the condition under which
    // TryToDeleteLayer removes it.
    b->Points[7].Depth = 0.0f;
    t->TryToDeleteLayer(0);
    EXPECT_EQ(t->Layers.Count(), 0);
}

// A block survives compaction if a single texel has depth, coverage or specular. The rows put that
// texel first, last, at a row start and at odd places, so a scan that skips part of the block
// fails.
TEST_F(Store, CompactionLooksAtDepthCoverageAndSpecularOfEveryTexel) {
    struct Row {
        // Index of the one texel the row changes; the other 255 keep the filler.
        int Texel;
        void (*Set)(OneLayerPoint2D &);
        bool Kept;
        const char *Why;
    } Rows[] = {
        {0, [](OneLayerPoint2D &) {}, false, "spare byte, RGB and padding alone are nothing"},
        {200, [](OneLayerPoint2D &p) { p.Depth = -0.0f; }, false, "a negative zero depth is no depth"},
        {255, [](OneLayerPoint2D &p) { p.Depth = 1e-45f; }, true, "the smallest depth in the last texel"},
        {16, [](OneLayerPoint2D &p) { p.Depth = std::numeric_limits<float>::quiet_NaN(); }, true, "a NaN depth"},
        {0, [](OneLayerPoint2D &p) { p.Depth = 0.5f; }, true, "depth in the first texel"},
        {1, [](OneLayerPoint2D &p) { p.Color = 0x01000000u; }, true, "the least coverage"},
        {17, [](OneLayerPoint2D &p) { p.Specular = 1; }, true, "specular alone"},
        {131, [](OneLayerPoint2D &p) { p.Specular = 0x80; }, true, "specular in an odd texel"},
    };
    int Tile = 0;
    for (const Row &r : Rows) {
        MapQuadRef ref;
        // Each row works in its own tile. Eight rows fill the 4 x 2 tiles of the fixture's texture
        // exactly; a ninth would wrap round to the first tile.
        ASSERT_TRUE(s->GetQuadRef(ref, 16 * (Tile % 4), 16 * (Tile / 4), true, false, false));
        Tile++;
        LayerQuad *b = ref.Tile->AddLayerRef(&m, m.GetLayer(1));
        ASSERT_NE(b, nullptr);
        // Fills everything that must not count as content with set bits: RGB, the spare byte and
        // the bytes after Specular. A comparison of whole records with zero would then keep every
        // block.
        for (OneLayerPoint2D &p : b->Points) {
            p.Color = 0x00FFFFFFu;
            p.Spare = 0xFF;
            unsigned char *Bytes = reinterpret_cast<unsigned char *>(&p);
            for (size_t k = offsetof(OneLayerPoint2D, Specular) + 1; k < sizeof p; k++) {
                Bytes[k] = 0xFF; // whatever lies between texels
            }
        }
        // Runs after the filler, so the row's value is not overwritten by it.
        r.Set(b->Points[r.Texel]);
        ref.Tile->Compact();
        EXPECT_EQ(ref.Tile->Layers.Count(), r.Kept ? 1 : 0) << r.Why;
    }
}

// Covers two kinds of copies kept by a tile: per-layer backups, where the first copy wins, and the
// temporary backup, which exists even when there is no active block to copy.
TEST_F(Store, LayerBackupsAndTempBackup) {
    MapQuadRef ref;
    s->GetQuadRef(ref, 0, 0, true, false, false);
    MapQuad *t = ref.Tile;
    // No block for layer 0 yet, so there is nothing to back up and the call reports false.
    EXPECT_FALSE(t->DropLayerToLBackup(0));
    LayerQuad *b = t->AddLayerRef(&m, m.GetLayer(0));
    b->Points[1].Depth = 2.0f;
    EXPECT_TRUE(t->DropLayerToLBackup(0));
    b->Points[1].Depth = 3.0f;
    // Returns true because a backup exists, though it is the older one with depth 2 and not the
    // current depth 3.
    EXPECT_TRUE(t->DropLayerToLBackup(0));
    ASSERT_EQ(t->LBackups.Count(), 1);
    EXPECT_EQ(t->LBackups[0]->Points[1].Depth, 2.0f) << "the first copy is kept";
    ModelPointsScope::FreeLQ(t->LBackups[0]);

    // Without an active block the temporary backup has no source. Its block comes from a pool and
    // can hold old data, so it has to be cleared explicitly.
    t->ActiveLQ = nullptr;
    LayerQuad *tmp = t->GetTempBackup();
    ASSERT_NE(tmp, nullptr);
    for (const OneLayerPoint2D &p : tmp->Points) {
        EXPECT_TRUE(p.IsEmpty()) << "a backup of nothing is empty, not pool leftovers";
    }
    EXPECT_EQ(t->GetTempBackup(), tmp);
    ModelPointsScope::FreeLQ(tmp);
    // The block has just been freed, so the tile's pointer is cleared to keep it from being used
    // or freed again.
    t->SmoothBackup = nullptr;
}

// Changing the current layer only repoints ActiveLQ in existing tiles. A tile with no block for
// that layer gets null; its block comes later, with an edit that may create.
TEST_F(Store, CurrentLayer) {
    MapQuadRef ref;
    s->GetQuadRef(ref, 0, 0, true, false, false);
    LayerQuad *b1 = ref.Tile->AddLayerRef(&m, m.GetLayer(1));
    // The store takes its cue from the mesh: with no active layer there, the request is dropped
    // and the store keeps -1.
    m.CurrLayer = -1;
    s->SetCurrentLayer(1);
    EXPECT_EQ(s->CurrLayer, -1) << "nothing while the mesh has no active layer";
    m.CurrLayer = 0;
    s->SetCurrentLayer(1);
    EXPECT_EQ(s->CurrLayer, 1);
    EXPECT_EQ(ref.Tile->ActiveLQ, b1);
    s->SetCurrentLayer(0);
    EXPECT_EQ(ref.Tile->ActiveLQ, nullptr) << "no block is made";
    m.SetActiveLayer(1);
    EXPECT_EQ(ref.Tile->ActiveLQ, b1) << "the mesh's active layer reaches its stores";
}

// Duplicating, moving and deleting layers on the mesh must carry over to the block arrays of
// existing tiles. The block order goes 0, 1, then 0, 1, n, then 0, n, 1, and ends as 0, n.
TEST_F(Store, LayerListChangesReachTheTiles) {
    MapQuadRef ref;
    s->GetQuadRef(ref, 0, 0, true, false, false);
    MapQuad *t = ref.Tile;
    // Different depths mark the two blocks, so the copy can be traced to layer 1 and not to layer
    // 0.
    t->AddLayerRef(&m, m.GetLayer(0))->Points[0].Depth = 1.0f;
    t->AddLayerRef(&m, m.GetLayer(1))->Points[0].Depth = 2.0f;
    const int n = m.DuplicateLayer(1);
    ASSERT_EQ(t->Layers.Count(), 3);
    EXPECT_EQ(t->Layers[2]->LayerID, n);
    EXPECT_EQ(t->Layers[2]->Points[0].Depth, 2.0f);
    m.MoveLayerDown(n);
    EXPECT_EQ(t->Layers[1]->LayerID, n);
    m.DeleteLayer(1, false);
    ASSERT_EQ(t->Layers.Count(), 2);
    EXPECT_EQ(t->Layers[1]->LayerID, n);
    EXPECT_EQ(t->Dirty, 1);
}

// ---- building

// The texels of every kind over the whole texture.
std::vector<int> Kinds(ModelPointsScope *s) {
    // One entry per texel, row by row, so (x, y) is at y * SizeX + x. A texel whose tile does not
    // exist gives -1, which keeps it apart from kind 0 in an existing tile.
    std::vector<int> k;
    for (int y = 0; y < s->SizeY; y++) {
        for (int x = 0; x < s->SizeX; x++) {
            LayersSumm *t = s->GetAbsoluteLS(x, y);
            k.push_back(t != nullptr ? int(TexelKind(t->Code)) : -1);
        }
    }
    return k;
}

// A texel belongs to a face when its centre lies inside the UV outline. At 32 texels, Big spans 8
// to 28 in u and 8.25 to 28.25 in v, so the centres 8.5 to 27.5 are covered both ways: 20 x 20 =
// 400.
TEST_F(Store, TexelListsOfFaces) {
    s->SizeX = s->SizeY = 32;
    // Texels 8..27 both ways (400, four tiles); no centre on the diagonal.
    const unsigned int Big = Quad(0.25f, 0.2578125f, 0.875f, 0.8828125f);
    const unsigned int Small = Quad(0.375f, 0.375f, 0.625f, 0.625f); // 8 x 8 across the tile corner
    // Small moved by one texture width in u and minus one height in v: 1.375 * 32 = 44 and -0.625
    // * 32 = -20 both wrap to 12, where Small begins.
    const unsigned int Wrapped = Quad(1.375f, -0.625f, 1.625f, -0.375f);
    // Spans about 0.16 to 0.38 of a texel, short of the first centre at 0.5.
    const unsigned int Tiny = Quad(0.005f, 0.005f, 0.012f, 0.012f); // covers no texel centre
    FaceInfo None{};
    const int Empty = m.Faces.Add(None);
    ASSERT_TRUE(s->CreateFromMesh(&m, 0, true));

    ShortPtArray *L = m.Faces[int(Big)].TexelList;
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(L->Count, 400);
    ASSERT_NE(L->Index, nullptr) << "more than 256 texels get an index";
    ASSERT_EQ(L->Index->Count, 4) << "one cell per touched tile";
    // The cells must divide the list among the tiles: each covers a run of entries from First, the
    // entries of a run lie in that cell's tile, and the runs add up to the full list.
    int Sum = 0;
    for (int c = 0; c < 4; c++) {
        const SPTCell &cell = L->Index->Cells()[c];
        Sum += cell.Count;
        for (int i = cell.First; i < cell.First + cell.Count; i++) {
            EXPECT_EQ(L->Entries()[i].X / 16, cell.TileX);
            EXPECT_EQ(L->Entries()[i].Y / 16, cell.TileY);
        }
    }
    EXPECT_EQ(Sum, 400);

    ShortPtArray *S = m.Faces[int(Small)].TexelList;
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->Count, 64);
    EXPECT_EQ(S->Index, nullptr) << "256 or fewer: no index, even across tiles";

    ShortPtArray *W = m.Faces[int(Wrapped)].TexelList;
    ASSERT_NE(W, nullptr);
    ASSERT_EQ(W->Count, S->Count) << "UVs beyond 0..1 land at the wrapped texels";
    // Compared entry by entry, so wrapping must preserve the order of the list as well as its
    // texels.
    for (int i = 0; i < W->Count; i++) {
        EXPECT_EQ(W->Entries()[i].X, S->Entries()[i].X);
        EXPECT_EQ(W->Entries()[i].Y, S->Entries()[i].Y);
    }

    // Readers of TexelList meet two empty cases: a face that covers no centre has a list with
    // Count 0, and a face without corners has a null pointer.
    ASSERT_NE(m.Faces[int(Tiny)].TexelList, nullptr);
    EXPECT_EQ(m.Faces[int(Tiny)].TexelList->Count, 0);
    EXPECT_EQ(m.Faces[Empty].TexelList, nullptr) << "no corners, no list";

    LayersSumm *c = s->GetAbsoluteLS(10, 10);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(TexelKind(c->Code), 1u);
    MapQuadRef ref;
    ref.LayerID = 0;
    s->GetQuadRef(ref, 10, 10, false, false, false);
    ASSERT_NE(ref.LQ, nullptr);
    EXPECT_EQ(ref.LQ->Points[ref.Index].Color, 0xFF808080u) << "layer 0 painted grey";
}

// The quad covers 8 to 24 in texel units, so its last texel is 23. Padding forms a closed ring
// from 7 to 24, corners included, and beyond it the kind stays 0.
TEST_F(Store, AnOpenBorderGetsOneTexelOfPadding) {
    s->SizeX = s->SizeY = 32;
    Quad(0.25f, 0.25f, 0.75f, 0.75f); // texels 8..23
    ASSERT_TRUE(s->CreateFromMesh(&m, 0, false));
    const std::vector<int> k = Kinds(s);
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            const bool In = x >= 8 && x <= 23 && y >= 8 && y <= 23;
            const bool Ring = !In && x >= 7 && x <= 24 && y >= 7 && y <= 24;
            EXPECT_EQ(k[size_t(y * 32 + x)], In ? 1 : (Ring ? 2 : 0)) << x << "," << y;
            // An open border has no face on the far side to copy from, so the low bits that would
            // name a source texel stay zero.
            if (Ring) {
                EXPECT_EQ(s->GetAbsoluteLS(x, y)->Code & TexelLowMask, 0u) << "no seam source";
            }
        }
    }
}

// The islands are joined by positions 1 and 2, which both faces use through separate corners. The
// build has to find that shared 3D edge and point the padding beside one island at texels of the
// other.
TEST_F(Store, ASeamTexelCopiesTheFarSide) {
    s->SizeX = s->SizeY = 32;
    // Two quads sharing the 3D edge x = 1, laid out as separate UV islands.
    const int p[6] = {m.AddVertexPos({0, 0, 0}), m.AddVertexPos({1, 0, 0}), m.AddVertexPos({1, 1, 0}),
                      m.AddVertexPos({0, 1, 0}), m.AddVertexPos({2, 0, 0}), m.AddVertexPos({2, 1, 0})};
    // Island A covers columns 4 to 11 and island B columns 20 to 27, both over rows 8 to 23. The
    // gap is wider than the padding, so the two rings do not meet.
    const unsigned int a0 = Corner(m, p[0], 0.125f, 0.25f), a1 = Corner(m, p[1], 0.375f, 0.25f),
                       a2 = Corner(m, p[2], 0.375f, 0.75f), a3 = Corner(m, p[3], 0.125f, 0.75f);
    const unsigned int b0 = Corner(m, p[1], 0.625f, 0.25f), b1 = Corner(m, p[4], 0.875f, 0.25f),
                       b2 = Corner(m, p[5], 0.875f, 0.75f), b3 = Corner(m, p[2], 0.625f, 0.75f);
    Face(m, {a0, a1, a2, a3});
    Face(m, {b0, b1, b2, b3});
    ASSERT_TRUE(s->CreateFromMesh(&m, 0, false));
    // Right of island A (texels 4..11) lies column 12; its counterpart is B's first column 20.
    int Seam = 0;
    // Leaves out the end rows 8 and 23, where the corner of the island could decide the result in
    // place of the seam.
    for (int y = 9; y <= 22; y++) {
        LayersSumm *t = s->GetAbsoluteLS(12, y);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(TexelKind(t->Code), 2u) << y;
        // The code holds the source column in its low 14 bits and the source row in the next 14,
        // with the kind above them. Fourteen bits reach 16383, the last texel of the largest size
        // accepted.
        const int sx = int(t->Code & 0x3FFF), sy = int((t->Code >> 14) & 0x3FFF);
        if (sx != 0 || sy != 0) {
            Seam++;
            EXPECT_GE(sx, 20) << "the source lies in the far island";
            // The source must itself be a texel covered by a face; copying from padding would
            // spread a value that is itself a copy.
            EXPECT_EQ(TexelKind(s->GetAbsoluteLS(sx, sy)->Code), 1u);
        }
    }
    // 14 rows are looked at; a few near the ends may lack a source, but most must have one.
    EXPECT_GT(Seam, 10);
    // The left border of A has no counterpart: plain one-texel padding.
    EXPECT_EQ(s->GetAbsoluteLS(3, 16)->Code, 2u << TexelKindShift);
}

// A size is valid from 1 to 16384, and 16385 is the first value above. Both dimensions are tried
// in CreateTextures, and a refused call must leave no tiles behind.
TEST_F(Store, SizesOutsideTheRangeAreRefused) {
    // Gives the mesh a proper face, so a refusal can come only from the size.
    Quad(0.25f, 0.25f, 0.75f, 0.75f);
    for (int Size : {0, 16385, -4}) {
        s->SizeX = Size;
        s->SizeY = 16;
        EXPECT_FALSE(s->CreateFromMesh(&m, 0, false)) << Size;
        EXPECT_FALSE(s->CreateTextures(Size, 16)) << Size;
        EXPECT_FALSE(s->CreateTextures(16, Size)) << Size;
    }
    EXPECT_EQ(s->Tiles.elem_count(), 0);
}

// In u the face runs from -3 to 5, eight texture widths or 256 texels on a texture of 32. The
// build succeeds and the face gets an empty list instead of visiting the same texels over and
// over.
TEST_F(Store, AFaceWiderThanTheTextureHoldsNoTexels) {
    s->SizeX = s->SizeY = 32;
    const unsigned int f = Quad(-3.0f, 0.25f, 5.0f, 0.5f);
    ASSERT_TRUE(s->CreateFromMesh(&m, 0, false));
    ASSERT_NE(m.Faces[int(f)].TexelList, nullptr);
    EXPECT_EQ(m.Faces[int(f)].TexelList->Count, 0);
}

// Everything a build leaves, in an order that does not depend on thread timing.
struct Snapshot {
    // x, y, code, DuLen, DvLen, freeze, colour of the layer-0 block (0 without one)
    std::vector<std::tuple<int, int, uint32_t, float, float, int, uint32_t>> Texels;
    // First 0 for an incoming link and 1 for an outgoing one, then the destination x, y and the
    // source x, y.
    std::vector<std::tuple<int, int, int, int, int>> Links;
    // Face, x, y, in the order the face's list holds them.
    std::vector<std::tuple<int, int, int>> Lists;
    // x, y, Dirty, blocks, in DirtyTiles
    std::vector<std::tuple<int, int, int, int, bool>> Tiles;
    // Floats are compared exactly: a build that sums in a different order on more threads counts
    // as different even if the error is tiny.
    bool operator==(const Snapshot &o) const {
        return Texels == o.Texels && Links == o.Links && Lists == o.Lists && Tiles == o.Tiles;
    }
};

// Copies everything out by value, so the store can be deleted and the mesh's texel lists rebuilt
// while the snapshot stays valid.
Snapshot Take(PolyMesh &m, ModelPointsScope *s) {
    Snapshot r;
    hash_context c;
    for (int i = s->Tiles.next_i(c); i != -1; i = s->Tiles.next_i(c)) {
        auto *rec = s->Tiles.elem_rec(i);
        const int tx = int(rec->key.V1), ty = int(rec->key.V2);
        const LayerQuad *Base = rec->value->FindLayer(0);
        for (int k = 0; k < 256; k++) {
            const LayersSumm &t = rec->value->Summ[k];
            // Turns a tile key and index back into texture coordinates: tile (2, 1) with k = 35
            // gives x = 2 * 16 + 3 = 35 and y = 16 + 2 = 18.
            r.Texels.emplace_back(tx * 16 + k % 16, ty * 16 + k / 16, t.Code, t.DuLen, t.DvLen, t.Freeze,
                                  Base != nullptr ? Base->Points[k].Color : 0u);
        }
        r.Tiles.emplace_back(tx, ty, rec->value->Dirty, rec->value->Layers.Count(),
                             s->DirtyTiles.get(bi_DWORD{uint32_t(tx), uint32_t(ty)}) != nullptr);
        for (int k = 0; k < rec->value->InLinks.Count(); k++) {
            const EdgePointInfo &e = rec->value->InLinks[k];
            r.Links.emplace_back(0, e.DstX, e.DstY, e.SrcX, e.SrcY);
        }
        for (int k = 0; k < rec->value->OutLinks.Count(); k++) {
            const EdgePointInfo &e = rec->value->OutLinks[k];
            r.Links.emplace_back(1, e.DstX, e.DstY, e.SrcX, e.SrcY);
        }
    }
    for (int f = 0; f < m.Faces.Count(); f++) {
        ShortPtArray *L = m.Faces[f].TexelList;
        for (int i = 0; L != nullptr && i < L->Count; i++) {
            r.Lists.emplace_back(f, L->Entries()[i].X, L->Entries()[i].Y);
        }
    }
    // Records in the tile table and links in a tile may arrive in any order when threads race, so
    // they are sorted away. Lists is left unsorted on purpose: the order within a face's list is
    // part of the result.
    std::sort(r.Texels.begin(), r.Texels.end());
    std::sort(r.Links.begin(), r.Links.end());
    std::sort(r.Tiles.begin(), r.Tiles.end());
    return r;
}

// Builds the same mesh on one thread and on eight and demands equal snapshots, then checks the
// state itself, since two equally wrong builds would compare equal.
TEST_F(Store, EightWorkersBuildWhatOneBuilds) {
    meshbuild::QuadGrid(m, 120, 120);
    Snapshot One, Eight;
    for (int Workers : {1, 8}) {
        ModelPointsScope *b = new ModelPointsScope;
        b->SizeX = b->SizeY = 512;
        tbb::task_arena Arena(Workers);
        bool Ok = false;
        // Parallel work started inside execute stays in this arena, which is what limits the build
        // to the given number of workers.
        Arena.execute([&] { Ok = b->CreateFromMesh(&m, 0, true); });
        ASSERT_TRUE(Ok);
        (Workers == 1 ? One : Eight) = Take(m, b);
        delete b;
    }
    EXPECT_FALSE(One.Texels.empty());
    EXPECT_TRUE(One == Eight);
    // The start state: every listed texel grey and unfrozen on its layer-0 block; every tile
    // dirty, filed, with that one block.
    std::set<std::pair<int, int>> Listed;
    // Neighbouring faces may list the same texel, so the set counts it once; Grey is counted over
    // texels and has to match that number.
    for (const auto &[f, x, y] : One.Lists) {
        Listed.emplace(x, y);
    }
    int Grey = 0;
    for (const auto &[x, y, Code, Du, Dv, Freeze, Colour] : One.Texels) {
        if (Listed.count({x, y}) != 0) {
            Grey += Colour == 0xFF808080u && Freeze == 0 ? 1 : 0;
        } else {
            // Every tile has a layer-0 block, so padding and uncovered texels do have a record
            // there; it must have stayed at zero.
            EXPECT_EQ(Colour, 0u) << x << ", " << y << " lies in no face's list";
        }
    }
    EXPECT_EQ(Grey, int(Listed.size()));
    for (const auto &[x, y, Dirty, Blocks, Filed] : One.Tiles) {
        EXPECT_TRUE(Dirty == 1 && Blocks == 1 && Filed) << "tile " << x << ", " << y;
    }
}

// Compares chunk counts after three builds: the first fills the pools, the second must reuse them
// and the third must shrink them.
TEST_F(Store, RebuildTakesTheMemoryOfADeletedStore) {
    // A deleted store's tiles and blocks wait in the pools: a build of the same size makes no
    // new chunk, and a smaller build gives back the chunks it left unused. One worker, so that
    // no tile made twice by racing workers asks for an extra chunk.
    meshbuild::QuadGrid(m, 32, 32);
    tbb::task_arena Arena(1);
    auto Build = [&](int Size) {
        ModelPointsScope *b = new ModelPointsScope;
        b->SizeX = b->SizeY = Size;
        Arena.execute([&] { EXPECT_TRUE(b->CreateFromMesh(&m, 0, true)); });
        return b;
    };
    std_OnePoolType *Pools[2] = {&ModelPointsScope::MapQuadAllocator, &ModelPointsScope::LayerQuadAllocator};
    // 512 x 512 texels make 32 x 32 = 1024 tiles, at least four chunks in each pool. Deleting the
    // store returns the items but leaves the chunks in place for the next build.
    delete Build(512);
    int Kept[2];
    for (int p = 0; p < 2; p++) {
        Kept[p] = Pools[p]->GetBlockCount();
        // At least and not exactly, because the pools are static and may already hold chunks from
        // elsewhere in the process.
        EXPECT_GE(Kept[p], 1024 / 256) << "1024 tiles, each with a block, kept in pool " << p;
    }
    delete Build(512);
    for (int p = 0; p < 2; p++) {
        EXPECT_EQ(Pools[p]->GetBlockCount(), Kept[p]) << "the rebuild took the kept chunks of pool " << p;
    }
    // 16 x 16 texels are a single tile, so nearly all of the kept chunks are surplus. The store
    // stays alive until the counts are read.
    ModelPointsScope *Small = Build(16);
    for (int p = 0; p < 2; p++) {
        EXPECT_LT(Pools[p]->GetBlockCount(), Kept[p]) << "one tile keeps at most one chunk of pool " << p;
    }
    delete Small;
}

// Compares the growth of each pool with what is found by walking the store. An item taken in a
// batch and neither used nor returned shows up as a difference.
TEST_F(Store, BuildKeepsNoPoolItemsBeyondItsTilesAndBlocks) {
    // Workers take tiles and blocks from the pools in batches; what they did not use goes back,
    // so the pools hold in use just the store's tiles and their blocks. Sizes whose tile
    // counts are no multiple of a batch, on one worker and on eight.
    meshbuild::QuadGrid(m, 37, 29);
    for (int Workers : {1, 8}) {
        // 300 x 287 texels need up to 19 x 18 = 342 tiles and 77 x 64 up to 5 x 4 = 20, with
        // partly used tiles at the right edge.
        for (int Size : {300, 77}) {
            // Taken before the store exists, so items held by the fixture or left from before do
            // not count.
            const int Before[2] = {PoolInUse(ModelPointsScope::MapQuadAllocator), PoolInUse(ModelPointsScope::LayerQuadAllocator)};
            ModelPointsScope *b = new ModelPointsScope;
            b->SizeX = Size;
            b->SizeY = Size - 13;
            tbb::task_arena Arena(Workers);
            Arena.execute([&] { EXPECT_TRUE(b->CreateFromMesh(&m, 0, true)); });
            int Tiles = 0, Blocks = 0;
            b->ForEachTile([&](MapQuad *t) {
                Tiles++;
                Blocks += t->Layers.Count();
            });
            EXPECT_GT(Tiles, 16);
            EXPECT_EQ(PoolInUse(ModelPointsScope::MapQuadAllocator) - Before[0], Tiles) << Size << " on " << Workers;
            EXPECT_EQ(PoolInUse(ModelPointsScope::LayerQuadAllocator) - Before[1], Blocks) << Size << " on " << Workers;
            delete b;
        }
    }
}

// Eight threads ask for the same tiles at once, so several can find a backup missing at the same
// moment. One copy must win, and it must be complete before any thread may write to the block.
TEST_F(Store, SharedTilesTakeOneBackupEach) {
    // Four tiles; each thread edits every texel of all of them, as face workers sharing tiles do.
    s->SizeX = s->SizeY = 32;
    const int Before = PoolInUse(ModelPointsScope::LayerQuadAllocator);
    std::vector<std::thread> Workers;
    for (int w = 0; w < 8; w++) {
        Workers.emplace_back([this, w] {
            // Each thread has its own cursor, as a cursor remembers a tile and block between
            // calls.
            MapQuadRef ref;
            ref.LayerID = 0;
            for (int i = 0; i < 32 * 32; i++) {
                // Each thread visits all 1024 texels from a different start: thread 0 begins at
                // (0, 0), thread 1 at (5, 11). Their order through the tiles differs, which mixes
                // up who comes first.
                const int x = (i + w * 37) % 32, y = (i / 32 + w * 11) % 32;
                if (s->GetQuadRefMT(ref, x, y, true, true, true) && ref.LQ != nullptr) {
                    // Several threads store to the same byte, which would be a data race with a
                    // plain write. Relaxed order is enough since they all write 1 and it is read
                    // after the joins.
                    __atomic_store_n(&ref.LQ->Points[ref.Index].Spare, uint8_t(1), __ATOMIC_RELAXED);
                }
                // Forgets the tile after every texel, so each call goes through the shared lookup
                // and the backup check again.
                ref.TileX = -1;
            }
        });
    }
    for (std::thread &t : Workers) {
        t.join();
    }
    EXPECT_EQ(s->Tiles.elem_count(), 4);
    // Four tiles with two blocks each make 8. A thread that lost the race and kept its own copy
    // would push the number up.
    EXPECT_EQ(PoolInUse(ModelPointsScope::LayerQuadAllocator) - Before, 8) << "an active block and one backup per tile";
    hash_context c;
    for (int i = s->Tiles.next_i(c); i != -1; i = s->Tiles.next_i(c)) {
        MapQuad *t = *s->Tiles.elem(i);
        ASSERT_NE(t->EditBackup, nullptr);
        for (const OneLayerPoint2D &p : t->EditBackup->Points) {
            // Threads write nothing but 1 to Spare, so any 1 in the backup would mean it was
            // copied after somebody's write.
            EXPECT_EQ(p.Spare, 0) << "the backup precedes every edit";
        }
    }
}

// A process that ends with a store in the scene mesh frees its tiles and blocks while the
// statics go: the pools they go back to must still be there.
TEST(StoreAtExitDeath, AProcessEndingWithAStoreAliveExitsCleanly) {
    // In this style the child runs the test program afresh instead of continuing from a fork, so
    // it does not inherit the state of threads and pools used by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        ([] {
            CPMS = &PMS;
            PMS.AddLayer(true, -1, 0);
            MRenderTarget *rt = new MRenderTarget;
            PMS.RenderTargets.Add(rt);
            ModelPointsScope *s = new ModelPointsScope;
            // Hangs the store on the static scene mesh through its render target, so it is still
            // alive when the statics are destroyed.
            rt->PaintStore = s;
            s->SizeX = s->SizeY = 64;
            // No build runs here, so the link from store to mesh that the calls below work with is
            // set by hand.
            s->Mesh = &PMS;
            // Sixteen tiles cover the 64 x 64 store, each with a painted block and a backup of it,
            // so both pools have items out at exit.
            for (int t = 0; t < 16; t++) {
                MapQuadRef r;
                s->GetQuadRef(r, 16 * (t % 4), 16 * (t / 4), true, false, false);
                r.Tile->GetLayerRef(&PMS, PMS.GetLayer(0), true)->Points[0].Color = 0xFF102030u;
                r.Tile->DropLayerToLBackup(0);
            }
            // std::exit runs the destructors of static objects, which is the step under test; a
            // crash there would change the exit status.
            std::exit(0);
        })(),
        ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// The UVs are u = x / 2 and v = y / 2, so TangentA must point along x and TangentB along y. The
// averaged mode keeps the length instead of normalising it: four edges of 0.5 add up to 2.
TEST(TangentFrames, FollowTheUVGradients) {
    struct Row {
        bool Averaged;
        float Length; // of TangentA and TangentB
        const char *why;
    } rows[] = {
        {false, 1.0f, "unit mode: orthonormal frames"},
        {true, 2.0f, "averaged: four edges of UV gradient 0.5 per face, averaged over faces"},
    };
    for (const Row &r : rows) {
        PolyMesh m;
        meshbuild::QuadGrid(m, 2, 2); // u = x / 2, v = y / 2
        // One normal for each position, all along +z, so the expected tangents lie in the plane of
        // the grid.
        for (int p = 0; p < m.Positions.Count(); p++) {
            m.AddVertexN(comms::cVec3(0.0f, 0.0f, 1.0f));
        }
        m.CreateTangentSpace(m.FaceCorners, false, r.Averaged);
        for (int c = 0; c < m.Corners.Count(); c++) {
            const VertexUV &v = m.Corners[c];
            EXPECT_NEAR(v.TangentA.x, r.Length, 1e-4f) << r.why << " corner " << c;
            EXPECT_NEAR(v.TangentB.y, r.Length, 1e-4f) << r.why << " corner " << c;
            EXPECT_NEAR(v.TangentA.y, 0.0f, 1e-4f) << r.why;
            EXPECT_NEAR(v.TangentB.x, 0.0f, 1e-4f) << r.why;
        }
    }
    // Repeats the unit case through the entry point that works from the basic normals, on a fresh
    // mesh so no tangents from the loop can satisfy the checks.
    PolyMesh m;
    meshbuild::QuadGrid(m, 2, 2);
    for (int p = 0; p < m.Positions.Count(); p++) {
        m.AddVertexN(comms::cVec3(0.0f, 0.0f, 1.0f));
    }
    m.CreateTangentSpaceFromBasicNormals(false);
    EXPECT_NEAR(m.Corners[4].TangentA.x, 1.0f, 1e-4f);
    EXPECT_NEAR(m.Corners[4].TangentB.y, 1.0f, 1e-4f);
}

// A world vector is stored by its shares along T, B and N in red, green and blue. A share of 0
// becomes 0x80 and 1 becomes 0xFF, while B is negated, so its 1 ends at 128 - 127 = 0x01.
TEST(TexelFrames, ColourWordsRoundTrip) {
    WorldNormalsInQuad w{};
    // The axes are rotated against the world axes, so code that skips the change of basis does not
    // pass by accident.
    w.T = comms::cVec3(0.0f, 1.0f, 0.0f);
    w.B = comms::cVec3(0.0f, 0.0f, 1.0f);
    w.N = comms::cVec3(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(w.V32DW(w.N), 0xFF8080FFu) << "the normal itself is the flat blue";
    EXPECT_EQ(w.V32DW(w.T), 0xFFFF8080u);
    EXPECT_EQ(w.V32DW(w.B), 0xFF800180u) << "B points down the green axis";
    for (comms::cVec3 v : {comms::cVec3(0.3f, 0.5f, -0.2f), comms::cVec3(-1.0f, 0.1f, 0.4f)}) {
        // Only directions survive the packing, so the input must have unit length; the tolerance
        // covers the rounding to 8 bits.
        v.Normalize();
        const comms::cVec3 back = w.DW2V3(w.V32DW(v));
        EXPECT_NEAR(comms::cVec3::Dot(back, v), 1.0f, 1e-3f);
    }
    const comms::cVec3 t = w.T2W(comms::cVec3(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(t.x, 1.0f, 1e-6f) << "the first component goes along N";
}

} // namespace

namespace {

// Adds access to one tile on top of the quad builder and store. The tile is made without the edit
// flag and so starts without blocks; each test adds the layers it needs.
class TileCompositing : public Store {
protected:
    MapQuad *Tile() {
        MapQuadRef ref;
        s->GetQuadRef(ref, 0, 0, true, false, false);
        return ref.Tile;
    }
};

// Layer 1 lies over layer 0. Texel 0 shows that depth counts even where a layer has no coverage,
// and texel 1 that opaque blue at half strength over opaque red leaves about 128 of each.
TEST_F(TileCompositing, TexelsStackBottomUp) {
    MapQuad *t = Tile();
    LayerQuad *a = t->AddLayerRef(&m, m.GetLayer(0));
    LayerQuad *b = t->AddLayerRef(&m, m.GetLayer(1));
    a->Points[0] = OneLayerPoint2D{1.0f, 0xFF336699u, 0, 100};
    b->Points[0] = OneLayerPoint2D{2.0f, 0x00FFFFFFu, 0, 0}; // no coverage: colour ignored
    a->Points[1] = OneLayerPoint2D{0.0f, 0xFFFF0000u, 0, 0};
    b->Points[1] = OneLayerPoint2D{0.0f, 0xFF0000FFu, 0, 0};
    // The value works as the strength of the layer's colour: 0.5 lets half of the layer below
    // through.
    m.GetLayer(1)->ColorTransparency = 0.5f;
    t->UpdateLayersSumm(&m);
    EXPECT_EQ(t->Summ[0].Color, 0xFF336699u);
    EXPECT_EQ(t->Summ[0].Specular, 100);
    EXPECT_FLOAT_EQ(t->Summ[0].Depth, 3.0f) << "depths add";
    const uint32_t Mixed = t->Summ[1].Color;
    EXPECT_NEAR(int((Mixed >> 16) & 255), 128, 1) << "half red";
    EXPECT_NEAR(int(Mixed & 255), 128, 1) << "half blue";
    EXPECT_EQ(Mixed >> 24, 255u);
    EXPECT_EQ(t->Summ[2].Color >> 24, 0u) << "nothing painted, nothing covered";
}

// Baking multiplies the layer's factor into its depths, 2 * 0.5 = 1, and sets the factor to 1. The
// product is unchanged, so the composited tile must look the same before and after.
TEST_F(TileCompositing, BakingDepthTransparency) {
    MapQuad *t = Tile();
    t->AddLayerRef(&m, m.GetLayer(0));
    LayerQuad *b = t->AddLayerRef(&m, m.GetLayer(1));
    b->Points[5] = OneLayerPoint2D{2.0f, 0xFF102030u, 0, 0};
    m.GetLayer(1)->DepthTransparency = 0.5f;
    t->UpdateLayersSumm(&m);
    // A copy and not a reference, because the second UpdateLayersSumm writes over the same texel.
    const LayersSumm Before = t->Summ[5];
    m.ConvertLayerToSimpleBlending(1, false);
    EXPECT_FLOAT_EQ(b->Points[5].Depth, 1.0f);
    EXPECT_EQ(m.GetLayer(1)->DepthTransparency, 1.0f);
    t->UpdateLayersSumm(&m);
    EXPECT_FLOAT_EQ(t->Summ[5].Depth, Before.Depth) << "baking keeps what is shown";
    EXPECT_EQ(t->Summ[5].Color, Before.Color);
}

TEST_F(TileCompositing, TexelChannels) {
    LayersSumm sum{};
    // Full red with coverage 0x80 and no depth, so value and weight differ in the rows below: red
    // reads 1 with weight 128 / 255, and channel 4 reads the coverage itself with weight 1.
    OneLayerPoint2D p{0.0f, 0x80FF0000u, 0, 0};
    struct Row {
        int Channel;
        float Value, Weight;
    } rows[] = {{0, 1.0f, 128.0f / 255.0f}, {4, 128.0f / 255.0f, 1.0f}, {7, 0.0f, 128.0f / 255.0f}};
    for (const Row &r : rows) {
        const comms::cVec2 c = GetChannel(&sum, &p, r.Channel);
        EXPECT_FLOAT_EQ(c.x, r.Value) << r.Channel;
        EXPECT_FLOAT_EQ(c.y, r.Weight) << r.Channel;
    }
    // The highest freeze value: SetChannel must return false and leave the texel untouched.
    sum.Freeze = 65535;
    EXPECT_FALSE(SetChannel(&sum, &p, 1, 0, comms::cVec2(1.0f, 1.0f), 1.0f, true)) << "frozen";
    EXPECT_EQ(p.Color, 0x80FF0000u);
    sum.Freeze = 0;
    EXPECT_TRUE(SetChannel(&sum, &p, 1, 0, comms::cVec2(1.0f, 1.0f), 1.0f, true));
    // From 0x80FF0000, green becomes 0xFF, red keeps its 0xFF and coverage rises from 0x80 to
    // 0xFF.
    EXPECT_EQ(p.Color, 0xFFFFFF00u) << "green set, coverage grows to the weight";
}

} // namespace
