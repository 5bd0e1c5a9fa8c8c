// The per-texel store's texture refresh on a recording backend: which tiles are recomposited,
// what the upload images hold, how tiles are batched into draws, the padding copies and the
// debug dump.
#include "app/layers/ModelPointsScope.h"
#include "app/ui/KeyState.h"
#include "comms/image/cImage.h"
#include "comms/platform/cInput.h"
#include "tests/app/paintmesh/DrawStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Drives UpdateDirtyQuads and UpdateTileNormals on a store of 256 x 256 texels, that is 16 x 16
// tiles of 16 x 16 texels, and checks both the tiles and what reached the backend. UploadStub
// copies each uploaded image and notes how many draws came before it, so a test can tell which
// draws used which image. Tile() fills a tile and lists it as dirty; the test then edits
// summaries, layer points or links by hand and runs a refresh. A refresh empties the dirty set, so
// a tile has to be listed again before it can be refreshed again.
constexpr int ColorTarget = 11, NormalTarget = 12;

// Keeps every upload image and the number of draws made before it.
class UploadStub : public DrawStub {
public:
    // DrawsBefore is the length of Draws at the moment of the upload. The draws from there up to
    // the next upload's DrawsBefore are the ones made with this image.
    struct Upload {
        std::vector<uint8_t> Pixels;
        size_t DrawsBefore;
    };
    std::vector<Upload> Uploads;
    int AddTexture(const comms::cImage &Image, int Sampler) override {
        const uint8_t *p = Image.GetPixels(0);
        // The pixels are copied, four bytes per texel, so reusing or freeing the image for a later
        // batch cannot alter what was recorded.
        Uploads.push_back({std::vector<uint8_t>(p, p + size_t(Image.Width) * Image.Height * 4), Draws.size()});
        return DrawStub::AddTexture(Image, Sampler);
    }
    // The 4 bytes of texel (c, r) of tile slot k in upload u.
    const uint8_t *Texel(size_t u, int k, int c, int r) const {
        // The image is 128 texels wide and holds eight tiles per row. Slot 9 starts at column 16,
        // row 16, so its texel (5, 3) is at column 21, row 19 and byte (19 * 128 + 21) * 4 = 9812.
        return &Uploads[u].Pixels[(size_t(16 * (k / 8) + r) * 128 + size_t(16 * (k % 8) + c)) * 4];
    }
    // Vertices drawn into the target between upload u and the next one.
    int VerticesAfter(size_t u, int Target) const {
        // The last upload has no successor, so its range runs to the end of the recorded draws.
        const size_t End = u + 1 < Uploads.size() ? Uploads[u + 1].DrawsBefore : Draws.size();
        int n = 0;
        for (size_t i = Uploads[u].DrawsBefore; i < End; i++) {
            n += Draws[i].Target == Target ? Draws[i].Vertices : 0;
        }
        return n;
    }
    int Saves() const {
        // Searching backwards from position 0 can match only at the start of the string, which
        // makes this a prefix test.
        return int(std::count_if(Calls.begin(), Calls.end(), [](const std::string &c) {
            return c.rfind("SaveRenderTarget", 0) == 0;
        }));
    }
};

// Keys held on the platform keyboard, by virtual key.
std::set<int> Held;

// Each test gets its own mesh, store and stub, but the render instance, the input hooks and Held
// are global, so SetUp and TearDown have to put them in a known state.
class Refresh : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        // The stub has to be the instance before Init, so that the initialisation runs on it.
        comms::cRender::SetInstance(&Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        Stub.Sizes = {{comms::cVertex::PositionColoredTextured2::FormatID, 32}};
        Stub.CurrentFormat = comms::cVertex::PositionColoredTextured2::FormatID;
        // Drops whatever Init recorded, so a test counts only its own calls.
        Stub.Calls.clear();
        m.AddLayer(true, -1, 0);
        MRenderTarget *rt = new MRenderTarget;
        m.RenderTargets.Add(rt);
        s = new ModelPointsScope;
        // The render target holds the store; s is only a shortcut to it and dangles once TearDown
        // has deleted it.
        rt->PaintStore = s;
        s->SizeX = s->SizeY = 256;
        s->Mesh = &m;
        s->ColorRT = ColorTarget;
        s->NormalRT = NormalTarget;
        InitWinCodes();
        Held.clear();
        comms::cInput_Platform::IsWindowActive = [] { return true; };
        // The hook is asked for platform codes while Held stores virtual keys, so every held key
        // goes through the same two translations before the comparison.
        comms::cInput_Platform::IsPlatformKeyDown = [](int Code) {
            for (int vk : Held) {
                if (comms::cInput::ToPlatformCode(GetCodeByVK(vk)) == Code) {
                    return true;
                }
            }
            return false;
        };
        // Key state is polled, so a change to Held needs an Acquire after it. This first one
        // starts the test with no key down.
        comms::cInput::Acquire();
    }
    void TearDown() override {
        Held.clear();
        comms::cInput::Acquire();
        // The store goes while the stub is still the render instance. Clearing the pointer keeps
        // the mesh, which is destroyed after TearDown, from reaching the deleted store.
        delete m.RenderTargets[0]->PaintStore;
        m.RenderTargets[0]->PaintStore = nullptr;
        comms::s_RsPoly2D.Clear();
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
    }
    // Tile (tx, ty) with every texel covered, a layer-0 block of one colour, in the dirty set.
    MapQuad *Tile(int tx, int ty, uint32_t Color, uint8_t Dirty) {
        MapQuadRef r;
        // GetQuadRef takes texel coordinates, hence the factor 16, and it also lists the tile in
        // the dirty set.
        s->GetQuadRef(r, 16 * tx, 16 * ty, true, true, false);
        LayerQuad *b = r.Tile->AddLayerRef(&m, m.GetLayer(0));
        for (int i = 0; i < 256; i++) {
            // Kind 1 is a covered texel. Other tests set kind 0 for an uncovered texel and kind 2
            // for padding, whose code then holds the source texel.
            r.Tile->Summ[i].Code = WithTexelKind(0, 1);
            r.Tile->Summ[i].DuLen = r.Tile->Summ[i].DvLen = 1.0f;
            b->Points[i].Color = Color;
        }
        // Written last so that the caller's value stands: 1 for changed layer data, 2 for changed
        // freeze only. With 0 the tile is still listed but counts as clean.
        r.Tile->Dirty = Dirty;
        return r.Tile;
    }
    UploadStub Stub;
    PolyMesh m;
    ModelPointsScope *s = nullptr;
};

// The rows share one tile. The stale summary colour shows whether compositing ran, while Changed
// and the draws per target show what was uploaded.
TEST_F(Refresh, OnlyChangedLayerDataIsRecomposited) {
    struct Row {
        const char *Why;
        uint8_t Dirty;
        bool Full;
        bool Recomposited, Uploaded, ColourDrawn;
    } Rows[] = {
        {"layer data changed", 1, false, true, true, true},
        {"only freeze changed: the normal target alone shows it", 2, false, false, true, false},
        {"clean tiles drop out", 0, false, false, false, false},
        {"after a build every listed tile is taken", 0, true, false, true, false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Stub.Draws.clear();
        Stub.Uploads.clear();
        MapQuad *T = Tile(1, 2, 0xFF336699u, r.Dirty);
        // Cleared after Tile() so that a true value below can only come from the refresh.
        T->Changed = false;
        for (LayersSumm &l : T->Summ) {
            // Differs from the layer's colour, so the summary matches the layer only if the tile
            // was recomposited.
            l.Color = 0x12345678u; // stale
            l.Freeze = 0xAB00;
        }
        s->FullRefresh = r.Full;
        s->UpdateDirtyQuads();
        EXPECT_EQ(T->Summ[37].Color == 0xFF336699u, r.Recomposited);
        EXPECT_EQ(T->Changed, r.Uploaded);
        EXPECT_EQ(Stub.DrawsInto(NormalTarget) > 0, r.Uploaded);
        EXPECT_EQ(Stub.DrawsInto(ColorTarget) > 0, r.ColourDrawn);
        EXPECT_EQ(T->Dirty, 0);
        EXPECT_EQ(s->DirtyTiles.elem_count(), 0) << "a refresh consumes the dirty set";
        EXPECT_FALSE(s->FullRefresh);
        if (r.Uploaded) {
            // Upload 0 is the normal image, whose third byte carries the freeze. The first row
            // recomposites and still expects 0xAB, so compositing must leave the freeze alone.
            EXPECT_EQ(Stub.Texel(0, 0, 5, 3)[2], 0xAB) << "the freeze's high byte";
        }
    }
}

TEST_F(Refresh, UploadPixelsCarryColourAndNormalBytes) {
    MapQuad *T = Tile(0, 0, 0xC0102030u, 1);
    LayerQuad *b = T->Layers[0];
    // Points are indexed by 16 * row + column, so this is texel (4, 3), the one read back from
    // both images.
    b->Points[16 * 3 + 4].Specular = 77;
    s->UpdateDirtyQuads();
    ASSERT_EQ(Stub.Uploads.size(), 2u) << "normal image, then colour image";
    const uint8_t *n = Stub.Texel(0, 0, 4, 3), *c = Stub.Texel(1, 0, 4, 3);
    // The colour word holds alpha in its top byte, then red, green and blue. The upload reorders
    // 0xC0102030 to the bytes 10 20 30 C0.
    EXPECT_EQ(std::vector<int>(c, c + 4), (std::vector<int>{0x10, 0x20, 0x30, 0xC0})) << "red, green, blue, alpha";
    EXPECT_EQ(std::vector<int>(n, n + 4), (std::vector<int>{128, 128, 0, 77})) << "flat, no freeze, specular";
}

// One image has 8 x 8 = 64 slots, so tile 65 needs a second upload and draw.
TEST_F(Refresh, SixtyFourTilesPerDraw) {
    struct Row {
        int Tiles;
        std::vector<int> Batches; // tiles per flush
    } Rows[] = {
        {1, {1}},
        {64, {64}},
        {65, {64, 1}},
        {130, {64, 64, 2}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Tiles);
        Stub.Draws.clear();
        Stub.Uploads.clear();
        for (int i = 0; i < r.Tiles; i++) {
            // The store is 16 tiles wide, so tile 129 lands at column 1 of row 8. Dirty value 2
            // keeps the colour image out of the upload count.
            MapQuad *T = Tile(i % 16, i / 16, 0xFF000000u, 2);
            for (LayersSumm &l : T->Summ) {
                // The tile's number goes into the freeze's high byte, the one that is uploaded, so
                // each slot tells which tile it holds. The largest number, 129, still fits in a
                // byte.
                l.Freeze = uint16_t(i << 8);
            }
        }
        s->UpdateDirtyQuads();
        // Must stop the test on a mismatch, since the loop below indexes Uploads by batch.
        ASSERT_EQ(Stub.Uploads.size(), r.Batches.size()) << "freeze only: one upload per flush";
        std::set<int> Seen;
        for (size_t u = 0; u < r.Batches.size(); u++) {
            EXPECT_EQ(Stub.VerticesAfter(u, NormalTarget), 6 * r.Batches[u]) << "one rectangle per tile";
            for (int k = 0; k < r.Batches[u]; k++) {
                // Reads the slot's last texel, so a tile copied only in part or to the wrong place
                // would show.
                Seen.insert(Stub.Texel(u, k, 15, 15)[2]);
            }
        }
        EXPECT_EQ(int(Seen.size()), r.Tiles) << "every tile in some slot, a new batch from slot 0";
    }
}

TEST_F(Refresh, SeamPaddingShowsItsSourceAfterTheSourceChanges) {
    // Texel (3, 5) of tile (0, 0) is padding that copies texel (40, 7) of tile (2, 0).
    MapQuad *Dst = Tile(0, 0, 0xFF000000u, 1);
    MapQuad *Src = Tile(2, 0, 0xFF000000u, 1);
    // Summaries and points use indices within the tile. Column 40 is column 8 of tile 2, so the
    // source index is 16 * 7 + 8 = 120 and the padding's is 83.
    const int d = 16 * 5 + 3, sIdx = 16 * 7 + 8;
    // The source's x is in the low 14 bits and its y starts at bit 14.
    Dst->Summ[d].Code = WithTexelKind(40 | 7 << 14, 2);
    // The same record, padding texel first and source texel second, is kept on both sides: in
    // OutLinks of the source's tile and in InLinks of the padding's tile.
    Src->OutLinks.Add(EdgePointInfo{3, 5, 40, 7});
    Dst->InLinks.Add(EdgePointInfo{3, 5, 40, 7});
    // Uses up the initial dirty state of both tiles, so in the loop only the source is dirty and
    // the padding's tile can change only through the link.
    s->UpdateDirtyQuads();
    for (uint32_t Color : {0xFF4080C0u, 0xFF00FF00u, 0x80102030u}) {
        SCOPED_TRACE(Color);
        Src->Layers[0]->Points[sIdx].Color = Color;
        Src->Layers[0]->Points[sIdx].Depth = 0.5f;
        MapQuadRef r;
        // Lists the source's tile again, as the previous refresh emptied the set. Setting Dirty
        // alone would not do that.
        s->GetQuadRef(r, 40, 7, false, true, false);
        Src->Dirty = 1;
        Stub.Uploads.clear();
        s->UpdateDirtyQuads();
        EXPECT_EQ(Dst->Summ[d].Color, Src->Summ[sIdx].Color);
        EXPECT_EQ(Dst->Summ[d].Color >> 24, Color >> 24);
        EXPECT_EQ(Dst->Layers[0]->Points[d].Color, Color) << "the active layer's point is copied too";
        EXPECT_EQ(Dst->Summ[d].Depth, Src->Summ[sIdx].Depth);
        EXPECT_EQ(Stub.Uploads.size(), 2u) << "both tiles in one batch";
        EXPECT_EQ(Stub.VerticesAfter(0, NormalTarget), 12) << "the padding's tile is uploaded as well";
    }
}

// The dump needs all three keys and a refresh that did some work; the rows take away one condition
// at a time.
TEST_F(Refresh, DebugDumpOnlyWhileTheKeysAreHeld) {
    struct Row {
        const char *Why;
        std::set<int> Keys;
        bool Refreshed;
        int Saves;
    } Rows[] = {
        {"Ctrl, Shift and F1 held after a refresh", {17, 16, 112}, true, 2},
        {"F1 missing", {17, 16}, true, 0},
        {"Ctrl missing", {16, 112}, true, 0},
        {"nothing refreshed", {17, 16, 112}, false, 0},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Held = r.Keys;
        // Makes the new contents of Held visible to the key queries inside the refresh.
        comms::cInput::Acquire();
        Stub.Calls.clear();
        // With 0 the tile is listed but drops out as clean, so the call has nothing to refresh
        // even though the keys are held.
        Tile(3, 3, 0xFF000000u, r.Refreshed ? 1 : 0);
        s->UpdateDirtyQuads();
        EXPECT_EQ(Stub.Saves(), r.Saves);
    }
}

} // namespace

namespace {

TEST_F(Refresh, NormalsFromTheDepthGradient) {
    struct Row {
        const char *Why;
        float a, b;    // depth = a x + b y
        float Du, Dv;  // gradient lengths of every texel
        // The expected bytes fit 128 + 127 n with the fraction dropped. For a = 1/64 the normal is
        // (1, 0, 1) / sqrt(2), and 128 + 89.8 gives 217; a component of -0.707 gives 38.2 and so
        // 38.
        int NrmX, NrmY;
    } Rows[] = {
        // n ~ (2a L Size / 8, 2b L Size / 8, 1) with L = 1 and Size = 256: (64 a, 64 b, 1).
        {"a slope along x", 1.0f / 64, 0.0f, 1.0f, 1.0f, 217, 128},
        {"a slope down along y", 0.0f, -1.0f / 64, 1.0f, 1.0f, 128, 38},
        {"shorter gradients in UV steepen the normal", 1.0f / 128, 0.0f, 2.0f, 2.0f, 217, 128},
        {"flat ground", 0.0f, 0.0f, 1.0f, 1.0f, 128, 128},
        {"no u gradient (a triangle without world area): flat", 1.0f / 64, 0.0f, 0.0f, 1.0f, 128, 128},
        {"a gradient that is not a number: flat", 1.0f / 64, 0.0f, NAN, 1.0f, 128, 128},
        {"an infinite v gradient: flat", 0.0f, 1.0f / 64, 1.0f, INFINITY, 128, 128},
    };
    MapQuad *T = Tile(4, 4, 0, 0);
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        for (int j = 0; j < 16; j++) {
            for (int i = 0; i < 16; i++) {
                LayersSumm &l = T->Summ[16 * j + i];
                // Tile (4, 4) starts at texel 64 in both directions, so this is one plane in store
                // coordinates. On a plane one-sided and central differences agree, and border
                // texels can expect the same normal as inner ones.
                l.Depth = r.a * float(64 + i) + r.b * float(64 + j);
                l.DuLen = r.Du;
                l.DvLen = r.Dv;
            }
        }
        s->UpdateTileNormals(4, 4);
        // Three corners of the tile and one inner texel, (1, 1).
        for (int k : {0, 17, 255, 15 * 16}) {
            EXPECT_EQ(T->Summ[k].NrmX, r.NrmX) << "texel " << k << ", border texels take one-sided differences";
            EXPECT_EQ(T->Summ[k].NrmY, r.NrmY) << "texel " << k;
            // 128 is the zero offset, as no normal-map layer exists here.
            EXPECT_EQ(T->Summ[k].LNrmX, 128);
        }
    }
}

TEST_F(Refresh, ABorderTexelTakesTheNextTilesNewDepth) {
    // Tiles (0, 0) and (1, 0) side by side, both flat; then only the first one's last column is
    // raised. The second tile's first column reads that column for its slope.
    MapQuad *A = Tile(0, 0, 0xFF000000u, 1);
    MapQuad *B = Tile(1, 0, 0xFF000000u, 1);
    s->UpdateDirtyQuads();
    ASSERT_EQ(B->Summ[16 * 5].NrmX, 128);
    Stub.Draws.clear();
    for (int j = 0; j < 16; j++) {
        // The depth is set on the layer's points, so it reaches the summaries, which the normals
        // read, only when the refresh recomposites the tile.
        A->Layers[0]->Points[16 * j + 15].Depth = 0.25f;
    }
    MapQuadRef r;
    // Only the first tile is listed, so the second stays clean and any change to it comes from its
    // neighbour's refresh.
    ASSERT_TRUE(s->GetQuadRef(r, 0, 0, false, true, false));
    A->Dirty = 1;
    s->UpdateDirtyQuads();
    // Saved before the full pass on the next line overwrites it; the partial and the full result
    // must agree.
    const uint8_t Refreshed = B->Summ[16 * 5].NrmX;
    s->UpdateTileNormals(1, 0);
    EXPECT_EQ(Refreshed, B->Summ[16 * 5].NrmX) << "the clean tile's border as a whole pass gives it";
    EXPECT_NE(Refreshed, 128) << "the raised column slopes the border texel";
    EXPECT_EQ(B->Summ[16 * 5 + 8].NrmX, 128) << "inside the clean tile nothing changes";
    EXPECT_EQ(Stub.VerticesAfter(0, NormalTarget), 6 * 2) << "the neighbour is uploaded too";
}

TEST_F(Refresh, NormalMapLayersOffsetTheNormal) {
    const int Map = m.AddLayer(false, "relief");
    // The value 26 marks a normal-map layer, and DepthTransparency below is the weight of its
    // offsets.
    m.GetLayer(Map)->ColorOp = 26;
    m.GetLayer(Map)->DepthTransparency = 0.5f;
    MapQuad *T = Tile(0, 0, 0, 0);
    LayerQuad *b = T->AddLayerRef(&m, m.GetLayer(Map));
    T->Summ[1].Code = WithTexelKind(0, 0);
    // An arbitrary value that a recomputation would replace, so finding 7 afterwards proves the
    // uncovered texel was skipped.
    T->Summ[1].NrmX = 7;
    struct Row {
        const char *Why;
        int Texel;
        // Offsets are measured from 128 and halved by the weight; x is subtracted and y added. Red
        // 0xA0 is 32 above, giving 128 - 16 = 112, and green 0x90 is 16 above, giving 128 + 8 =
        // 136.
        uint32_t Color;
        int LX, LY;
    } Rows[] = {
        {"red and green offsets, halved by the layer's weight", 0, 0xFFA09080u, 112, 136},
        {"red above 128 pushes x down", 2, 0xFFE09080u, 80, 136},
        {"a zero colour word adds nothing", 3, 0u, 128, 128},
        {"an uncovered texel keeps its normal and has no offset", 1, 0xFFFF0000u, 128, 128},
    };
    for (const Row &r : Rows) {
        b->Points[r.Texel].Color = r.Color;
    }
    s->UpdateTileNormals(0, 0);
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        EXPECT_EQ(T->Summ[r.Texel].LNrmX, r.LX);
        EXPECT_EQ(T->Summ[r.Texel].LNrmY, r.LY);
    }
    EXPECT_EQ(T->Summ[1].NrmX, 7);
    m.GetLayer(Map)->Visible = false;
    s->UpdateTileNormals(0, 0);
    // Texel 2 held 80 after the first pass, so the offset is rebuilt from neutral in each pass and
    // not accumulated.
    EXPECT_EQ(T->Summ[2].LNrmX, 128) << "hidden normal-map layers do not count";
}

} // namespace

namespace {

// Plain layers push from the source's tile, normal-map layers pull into the padding's tile, and
// world-frame layers pull only frames marked as smoothed. Each row dirties just one of the two
// tiles, which reveals the direction.
TEST_F(Refresh, PaddingLinksFollowTheActiveLayersKind) {
    // Texel (3, 5) of tile (0, 0) is seam padding of texel (40, 7) of tile (2, 0).
    MapQuad *Dst = Tile(0, 0, 0, 0);
    MapQuad *Src = Tile(2, 0, 0, 0);
    const int d = 16 * 5 + 3, sIdx = 16 * 7 + 8;
    Dst->Summ[d].Code = WithTexelKind(40 | 7 << 14, 2);
    Src->OutLinks.Add(EdgePointInfo{3, 5, 40, 7});
    Dst->InLinks.Add(EdgePointInfo{3, 5, 40, 7});
    for (MapQuad *T : {Dst, Src}) {
        // One zeroed frame per texel, so no frame starts with the smoothing mark. The test does
        // not free these arrays itself.
        T->LayerNrm = static_cast<WorldNormalsInQuad *>(_ExMalloc(256 * sizeof(WorldNormalsInQuad)));
        std::memset(static_cast<void *>(T->LayerNrm), 0, 256 * sizeof(WorldNormalsInQuad));
    }
    s->UpdateDirtyQuads();
    struct Row {
        const char *Why;
        const char *Name;
        // The world-frame rows have the same ColorOp as the plain ones; only the layer's name sets
        // them apart.
        int ColorOp;
        bool RefreshPadding; // the padding's tile is the dirty one, else the source's
        bool Smoothed;       // bit 31 on the source's frame
        bool Copied;
    } Rows[] = {
        {"a plain layer copies along the source tile's OutLinks", "plain", 0, false, false, true},
        {"a plain layer: the padding's own refresh does not pull", "plain", 0, true, false, false},
        {"a normal-map layer copies along the padding tile's InLinks", "relief", 26, true, false, true},
        {"a normal-map layer: the source's refresh does not push", "relief", 26, false, false, false},
        {"a world-frame layer copies frames the smoothing changed", "bumps [ext]", 0, true, true, true},
        {"a world-frame layer leaves unchanged frames", "bumps [ext]", 0, true, false, false},
    };
    uint32_t Color = 0xFF102030u;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Every row adds a new active layer, and both tiles need a block for it before the
        // refresh. Layers of earlier rows stay in the mesh.
        const int ID = m.AddLayer(true, r.Name);
        m.GetLayer(ID)->ColorOp = r.ColorOp;
        LayerQuad *bd = Dst->AddLayerRef(&m, m.GetLayer(ID)), *bs = Src->AddLayerRef(&m, m.GetLayer(ID));
        ASSERT_EQ(Dst->ActiveLQ, bd);
        // A new colour per row keeps a value left by an earlier row from passing as a copy.
        Color += 0x010101u;
        bs->Points[sIdx].Color = Color;
        bd->Points[d].Color = 0;
        WorldNormalsInQuad &fs = Src->LayerNrm[sIdx], &fd = Dst->LayerNrm[d];
        // The stamp combines the layer's ID in the low bits with the smoothing mark in bit 31.
        fs = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, 9, int32_t(r.Smoothed ? 0x80000000u : 0u) | ID};
        fd = {};
        (r.RefreshPadding ? Dst : Src)->Dirty = 1;
        MapQuadRef q;
        s->GetQuadRef(q, r.RefreshPadding ? 3 : 40, r.RefreshPadding ? 5 : 7, false, true, false);
        s->UpdateDirtyQuads();
        if (r.Smoothed) {
            // The point receives an encoded normal instead of the source's colour: (0, 0, 1) in a
            // frame of unit axes becomes the bytes 80 80 FF.
            EXPECT_EQ(bd->Points[d].Color, 0xFF8080FFu) << "the seam source's world normal in the source's frame";
            EXPECT_EQ(fd.WorldN, fs.WorldN) << "the frame travels";
            EXPECT_EQ(fd.FaceStamp, 9);
            EXPECT_EQ(fs.Stamp & 0x80000000u, 0u) << "the mark is consumed";
        } else {
            // Where no copy is expected, the point must still hold the 0 written above.
            EXPECT_EQ(bd->Points[d].Color == Color, r.Copied);
        }
    }
}

} // namespace
