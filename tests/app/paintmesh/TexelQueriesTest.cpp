// Interpolated reads of the per-texel store, the tangent frame of a face at a UV point, its
// normal-map colour and the cavity measure.
#include "app/layers/ModelPointsScope.h"
#include "app/layers/TexelQueries.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/paintmesh/StoreFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

using comms::cVec2;
using comms::cVec3;

// Tiles hold 256 texels, 16 to a side, so this store is 4 by 2 tiles. Column 40 falls in tile 2,
// and columns 15 and 16 lie on either side of a tile border.
constexpr int SX = 64, SY = 32; // the fixture's store

// Texel centres in UV.
float U(float x) { return (x + 0.5f) / SX; }
// Fractional arguments land between centres, which lets the tests choose blend weights: U(30.5f)
// is 31 / 64, the edge shared by columns 30 and 31, so each gets half.
float V(float y) { return (y + 0.5f) / SY; }

class TexelReads : public StoreTest {
protected:
    // Makes the tile if needed, marks the texel's kind in Code and returns the record for the
    // caller to fill. Assigning a whole record through the reference replaces Code as well, so
    // such initialisers must carry the kind bits themselves; setting single fields keeps the kind
    // given here.
    LayersSumm &Summ(int x, int y, uint32_t Kind = 1) {
        MapQuadRef r;
        s->GetQuadRef(r, x, y, true, false, false);
        LayersSumm &l = r.Tile->Summ[r.Index];
        l.Code = WithTexelKind(l.Code, Kind);
        return l;
    }
    // Goes through Summ first, so the tile exists and the texel has its kind before the layer's
    // block is attached to that tile. The kind is written on each call: leaving out the last
    // argument resets a texel marked 2 back to 1.
    OneLayerPoint2D &Point(int x, int y, int Layer, uint32_t Kind = 1) {
        Summ(x, y, Kind);
        MapQuadRef r;
        s->GetQuadRef(r, x, y, true, false, false);
        LayerQuad *b = r.Tile->AddLayerRef(&m, m.GetLayer(Layer));
        return b->Points[r.Index];
    }
};

// The store repeats in both directions. u = 0.25 / SX is texel coordinate -0.25, so column 63
// weighs 0.25 and column 0 weighs 0.75; blue becomes 255 * 0.75 = 191.25, or 0xBF. v = 0 is row
// -0.5, half row 31 and half row 0.
TEST_F(TexelReads, CentresReturnTheirTexelAndBordersWrap) {
    Summ(10, 5) = {0, 0, 2.0f, 0xFF102030u, 40, 1000, 255, 1, 128, 128, 0, 0, 1u << 28};
    Summ(SX - 1, 0) = {0, 0, 4.0f, 0xFF000000u, 0, 4000, 128, 128, 128, 128, 0, 0, 1u << 28};
    Summ(0, 0) = {0, 0, 8.0f, 0xFF0000FFu, 100, 8000, 128, 128, 128, 128, 0, 0, 1u << 28};
    // Just the depth is set here, so in the row -0.5 case this texel adds 16 to the depth mix but
    // nothing to colour or freeze: alpha is 255 / 2, rounded to 0x80, and freeze is 4000 / 2.
    Summ(SX - 1, SY - 1).Depth = 16.0f;
    struct Row {
        const char *Why;
        float u, v;
        float Depth;
        uint32_t Color;
        uint16_t Freeze;
    } Rows[] = {
        {"a texel centre is that texel", U(10), V(5), 2.0f, 0xFF102030u, 1000},
        {"a quarter texel left of column 0 takes 3/4 of column 0 and 1/4 of the last column", 0.25f / SX, V(0),
         0.25f * 4.0f + 0.75f * 8.0f, 0xFF0000BFu, 7000},
        {"below row 0 the last row is read", U(SX - 1), 0.0f, 0.5f * 4.0f + 0.5f * 16.0f, 0x80000000u, 2000},
        {"no tile anywhere near", U(40), V(20), 0.0f, 0u, 0},
    };
    // The single-value reads must agree with the full record read at the same point, so each row
    // checks them against the same expected numbers.
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        LayersSumm Out{};
        s->GetInterpLayersSumm(r.u, r.v, &Out);
        EXPECT_NEAR(Out.Depth, r.Depth, 1e-4f);
        EXPECT_NEAR(s->GetInterpDv(r.u, r.v), r.Depth, 1e-4f);
        EXPECT_EQ(Out.Color, r.Color);
        EXPECT_NEAR(s->GetInterpFreeze(r.u, r.v), r.Freeze, 1);
    }
    // Start values that no result can equal, so the zeros expected for absent tiles must really
    // have been written. Bytes 255 and 1 lie 127 above and below the neutral 128, hence 1 and -1.
    float x = 9, y = 9;
    s->GetInterpNXNY(U(10), V(5), x, y);
    EXPECT_NEAR(x, 1.0f, 1e-6f);
    EXPECT_NEAR(y, -1.0f, 1e-6f);
    s->GetInterpNXNY(U(40), V(20), x, y);
    EXPECT_EQ(x, 0.0f) << "absent tiles give (0, 0)";
    EXPECT_EQ(y, 0.0f);
}

// Colour channels are weighted by position times alpha, while alpha, depth and specular are
// weighted by position alone. In the last row alpha is (255 + 85) / 2 = 170, and the colours mix 3
// to 1: blue 191 (0xBF), red 64 (0x40). Specular is 200 / 2 = 100 even though coverage is uneven.
TEST_F(TexelReads, LayerColourIsWeightedByCoverage) {
    struct Row {
        const char *Why;
        uint32_t c[4]; // P00, P10, P01, P11
        float fx, fy;
        uint32_t Color;
        uint8_t Specular;
    } Rows[] = {
        {"no coverage anywhere: colour 0, alpha 0", {0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu}, 0.5f, 0.5f,
         0u, 50},
        {"one covered texel keeps its colour, a quarter of its alpha",
         {0xFF102030u, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu}, 0.5f, 0.5f, 0x40102030u, 50},
        {"at a texel centre that texel alone", {0x00FFFFFFu, 0xFF804020u, 0x00FFFFFFu, 0x00FFFFFFu}, 1.0f, 0.0f,
         0xFF804020u, 200},
        {"two covered texels of different alpha mix by alpha", {0xFF0000FFu, 0x55FF0000u, 0, 0}, 0.5f, 0.0f,
         0xAA4000BFu, 100},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Bit 0 of k picks the column and bit 1 the row, matching the order of c. The rows reuse
        // the same four texels, so each compared field is rewritten here. Depths 0, 1, 2, 3 form a
        // plane, which makes the expected depth simply fx + 2 * fy.
        for (int k = 0; k < 4; k++) {
            OneLayerPoint2D &p = Point(20 + (k & 1), 8 + (k >> 1), 1);
            p.Color = r.c[k];
            p.Depth = float(k);
            p.Specular = k == 1 ? 200 : 0;
        }
        OneLayerPoint2D Out{};
        s->GetInterpLayer(U(20 + r.fx), V(8 + r.fy), 1, &Out, false);
        EXPECT_EQ(Out.Color, r.Color);
        EXPECT_EQ(Out.Specular, r.Specular);
        EXPECT_NEAR(Out.Depth, r.fx + 2.0f * r.fy, 1e-4f);
    }
}

TEST_F(TexelReads, CoveredOnlyReadsTakeTheBorderTexelInsteadOfFading) {
    // Column 30 is the island's last covered column; column 31 is padding.
    for (int y = 12; y <= 13; y++) {
        Summ(30, y) = {0, 0, 6.0f, 0xFF204060u, 80, 0, 128, 128, 128, 128, 0, 0, 1u << 28};
        // Kind 2 marks padding. Its summed depth stays zero, which is what pulls the plain read
        // further down to 3.
        Summ(31, y, 2);
        Point(30, y, 1) = {6.0f, 0xFF204060u, 0, 80};
        // The kind has to be passed again, since the default would turn this texel into a covered
        // one. White and depth 1 differ from column 30, so any padding that leaked into the layer
        // read would show.
        Point(31, y, 1, 2) = {1.0f, 0xFFFFFFFFu, 0, 0};
    }
    struct Row {
        const char *Why;
        float x, y; // texel coordinates of the query
    } Rows[] = {
        {"half way to the padding", 30.5f, 12.0f},
        {"half way, between two rows", 30.5f, 12.5f},
        {"the row above lies outside the island", 30.75f, 13.5f},
    };
    // Weights of skipped texels are shared out among the covered ones, so the result keeps full
    // strength. At (30.75, 13.5) the one covered texel, (30, 13), weighs 0.25 * 0.5 = 0.125, yet
    // its colour and depth come back whole.
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        LayersSumm Sum{};
        s->GetInterpLayersSummEx(U(r.x), V(r.y), &Sum);
        EXPECT_EQ(Sum.Color, 0xFF204060u);
        EXPECT_NEAR(Sum.Depth, 6.0f, 1e-4f);
        EXPECT_EQ(Sum.Specular, 80);
        OneLayerPoint2D Layer{};
        s->GetInterpLayerEx(U(r.x), V(r.y), 1, &Layer);
        EXPECT_EQ(Layer.Color, 0xFF204060u);
        EXPECT_NEAR(Layer.Depth, 6.0f, 1e-4f);
    }
    LayersSumm Plain{};
    s->GetInterpLayersSumm(U(30.5f), V(12), &Plain);
    EXPECT_NEAR(Plain.Depth, 3.0f, 1e-4f) << "the plain read counts the padding texel's zero depth";
    OneLayerPoint2D None{};
    s->GetInterpLayerEx(U(5), V(5), 1, &None);
    EXPECT_EQ(None.Color, 0u) << "nothing covered anywhere: zero";
}

TEST_F(TexelReads, LayerPresenceIsPerTile) {
    Point(3, 3, 1).Color = 0; // a block on tile (0, 0), empty at this texel
    MapQuadRef r;
    s->GetQuadRef(r, 40, 3, true, false, false); // tile (2, 0) without blocks
    struct Row {
        const char *Why;
        float x, y;
        int Layer;
        bool Present;
    } Rows[] = {
        {"an empty texel of a tile holding the layer's block", 9, 9, 1, true},
        {"the tile has no block of layer 0", 9, 9, 0, false},
        {"a tile without blocks", 40, 3, 1, false},
        {"one of the four texels reaches the tile with the block", 15.5f, 3, 1, true},
        {"no tiles at all", 40, 25, 1, false},
    };
    // Presence asks whether a tile under the four texels holds a block of the layer, not whether
    // anything is painted there. Coordinate 15.5 touches columns 15 and 16, and column 15 belongs
    // to tile (0, 0), which has the block.
    for (const Row &w : Rows) {
        EXPECT_EQ(s->CheckLayerPresence(U(w.x), V(w.y), w.Layer, false), w.Present) << w.Why;
    }
}

TEST_F(TexelReads, FromBackupReadsTakeEditBackupsOnlyWhenAsked) {
    // The layer is made active before its block is added, so that the block becomes the tile's
    // ActiveLQ; the rest of the test edits through that pointer.
    m.SetActiveLayer(1);
    Point(2, 2, 1) = {1.0f, 0xFF112233u, 0, 0};
    MapQuadRef r;
    s->GetQuadRef(r, 2, 2, false, false, false);
    ASSERT_NE(r.Tile->ActiveLQ, nullptr);
    OneLayerPoint2D Out{};
    s->GetInterpLayer(U(2), V(2), 1, &Out, false);
    EXPECT_EQ(r.Tile->EditBackup, nullptr) << "a plain read changes nothing";
    EXPECT_EQ(s->DirtyTiles.elem_count(), 0);
    // A null output is accepted: the call then serves just to take the backup. This must come
    // before the edit below, as a backup taken afterwards would already hold the new colour.
    s->GetInterpLayer(U(2), V(2), 1, nullptr, true);
    ASSERT_NE(r.Tile->EditBackup, nullptr) << "the first read from the backup takes it";
    r.Tile->ActiveLQ->Points[r.Index].Color = 0xFF000000u;
    s->GetInterpLayer(U(2), V(2), 1, &Out, true);
    EXPECT_EQ(Out.Color, 0xFF112233u) << "the backup keeps the state before the edit";
    // Nothing was painted on layer 7, so the EditBackup alone makes the answer true, whichever
    // layer is asked for.
    EXPECT_TRUE(s->CheckLayerPresence(U(2), V(2), 7, true)) << "with the flag an EditBackup counts";
}

TEST_F(TexelReads, ReadsFromManyThreadsAgreeWithOneThread) {
    // Gaps between the written texels make many samples blend written and unwritten ones, so the
    // coverage branches run in the threads too.
    for (int y = 0; y < SY; y += 3) {
        for (int x = 0; x < SX; x += 2) {
            OneLayerPoint2D &p = Point(x, y, 1);
            p = {float(x + y), 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 8), 0, uint8_t(x)};
            Summ(x, y).Depth = float(x - y);
        }
    }
    auto Sample = [&](int i, std::vector<float> &Out) {
        // 97 and 89 share no factor, so the 2000 samples are all at different points, and both
        // coordinates stay below 1.
        const float u = float(i % 97) / 97.0f, v = float(i % 89) / 89.0f;
        OneLayerPoint2D a{}, b{};
        LayersSumm c{}, d{};
        s->GetInterpLayer(u, v, 1, &a, false);
        s->GetInterpLayerEx(u, v, 1, &b);
        s->GetInterpLayersSumm(u, v, &c);
        s->GetInterpLayersSummEx(u, v, &d);
        Out.push_back(a.Depth + float(a.Color) + float(b.Color) + b.Depth + float(c.Color) + d.Depth +
                      s->GetInterpDv(u, v) + float(s->CheckLayerPresence(u, v, 1, false)));
    };
    std::vector<float> Want;
    for (int i = 0; i < 2000; i++) {
        Sample(i, Want);
    }
    // Counted before the threads start, so the check at the end shows that reading absent areas
    // adds no tiles.
    const int Tiles = s->Tiles.elem_count();
    // Sized up front: each thread appends to its own inner vector, and the outer one must not move
    // while they run. The main thread looks at the results after the joins. Exact comparison works
    // because each thread repeats the same arithmetic.
    std::vector<std::vector<float>> Got(8);
    std::vector<std::thread> Threads;
    for (int t = 0; t < 8; t++) {
        Threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; i++) {
                Sample(i, Got[size_t(t)]);
            }
        });
    }
    for (std::thread &t : Threads) {
        t.join();
    }
    for (const std::vector<float> &g : Got) {
        EXPECT_EQ(g, Want);
    }
    EXPECT_EQ(s->Tiles.elem_count(), Tiles);
    EXPECT_EQ(s->DirtyTiles.elem_count(), 0);
}

TEST_F(TexelReads, CavityOfFlatGroundIsZero) {
    // Fills a rectangle with axis-aligned frames and gives its last column RightNormal. Calling it
    // again on the same rectangle overwrites the frames and reuses the array already allocated for
    // the tile.
    auto Frames = [&](int x0, int y0, int w, int h, cVec3 RightNormal) {
        for (int y = y0; y < y0 + h; y++) {
            for (int x = x0; x < x0 + w; x++) {
                LayersSumm &l = Summ(x, y);
                l.DuLen = l.DvLen = 2.0f;
                MapQuadRef r;
                s->GetQuadRef(r, x, y, false, false, false);
                if (r.Tile->SumNrm == nullptr) {
                    r.Tile->SumNrm = new WorldNormalsInQuad[256]();
                }
                WorldNormalsInQuad &f = r.Tile->SumNrm[r.Index];
                f.T = cVec3(1, 0, 0);
                f.B = cVec3(0, 1, 0);
                f.N = cVec3(0, 0, 1);
                f.WorldN = x == x0 + w - 1 ? RightNormal : f.N;
            }
        }
    };
    m.ModelScale = 2.0f;
    Frames(2, 2, 5, 5, cVec3(0, 0, 1));
    EXPECT_EQ(s->GetCavity(4, 4), 0.0f) << "every normal equals the centre's, perpendicular to T and B";
    EXPECT_EQ(s->GetCavity(20, 20), 0.0f) << "no frames anywhere near";
    // Column 6 now leans by 0.6 along T. Seen from column 5, that is 300 * ModelScale 2 * 0.6 /
    // DuLen 2 = 180.
    Frames(2, 2, 5, 5, cVec3(0.6f, 0, 0.8f));
    EXPECT_NEAR(s->GetCavity(5, 4), 300.0 * 2.0 * 0.6 / 2.0, 1e-3) << "the right neighbour leans along T";
    EXPECT_NEAR(s->GetCavity(6, 4), 300.0 * 2.0 * 0.6 / 2.0, 1e-3)
        << "the centre and (+1, 0) have an uncovered neighbour: the centre (-1, 0) answers";
    // Undo stores the frames through the tile's own release.
    s->ForEachTile([](MapQuad *T) {
        // The array came from new[], and clearing the pointer keeps the tile from holding a freed
        // address.
        delete[] T->SumNrm;
        T->SumNrm = nullptr;
    });
}

// A quad face over the UV box (u0, v0)-(u1, v1) with tangents along x and y and normal +z.
unsigned int FramedQuad(PolyMesh &m, const cVec2 uv[4]) {
    unsigned int c[4];
    for (int k = 0; k < 4; k++) {
        const int p = m.AddVertexPos(cVec3(uv[k].x, uv[k].y, 0.0f));
        // Normals are added until index p exists, whatever number the mesh already had, so the
        // vertex has a +z normal before its corner is made.
        while (m.Normals.Count() <= p) {
            m.AddVertexN(cVec3(0, 0, 1));
        }
        c[k] = meshbuild::Corner(m, unsigned(p), uv[k].x, uv[k].y);
        // The tangents are deliberately skewed: they are not unit length, not perpendicular to
        // each other, and both have a part along the normal. A frame that comes out orthonormal
        // has therefore been corrected by the code under test.
        m.Corners[int(c[k])].TangentA = cVec3(1, 0.2f, 0.3f);
        m.Corners[int(c[k])].TangentB = cVec3(0.1f, 1, -0.2f);
    }
    return meshbuild::Face(m, {c[0], c[1], c[2], c[3]});
}

TEST_F(TexelReads, TangentFramesFollowTheOption) {
    const cVec2 Box[4] = {{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.5f}, {0.1f, 0.5f}};
    const int f = int(FramedQuad(m, Box));
    // Static, so the lambda can read it without a capture and it stays valid after the test
    // returns, while the loop changes the option under the installed function.
    static int Option = 0;
    cPaintMesh_Services::TBNNormalisation = [] { return Option; };
    for (Option = 0; Option <= 2; Option++) {
        SCOPED_TRACE(Option);
        cVec3 T, B, N;
        ASSERT_EQ(s->GetTBN(f, 0.3f, 0.2f, T, B, N), 0);
        EXPECT_NEAR(N.z, 1.0f, 1e-6f);
        if (Option == 2) {
            EXPECT_EQ(T, cVec3(0, 0, 0)) << "any other value sets only N";
            EXPECT_EQ(B, cVec3(0, 0, 0));
            continue;
        }
        EXPECT_NEAR(T.Length(), 1.0f, 1e-5f);
        EXPECT_NEAR(B.Length(), 1.0f, 1e-5f);
        EXPECT_NEAR(cVec3::Dot(T, B), 0.0f, 1e-5f);
        EXPECT_NEAR(cVec3::Dot(T, N), 0.0f, 1e-5f);
        // The first vector keeps its own direction; the second is bent to it.
        if (Option == 0) {
            // Removing the normal's part from (1, 0.2, 0.3) leaves (1, 0.2, 0), and scaling keeps
            // the ratio 0.2. With option 1, B goes first: (0.1, 1, -0.2) becomes (0.1, 1, 0),
            // ratio 0.1.
            EXPECT_NEAR(T.y / T.x, 0.2f, 1e-5f);
        } else {
            EXPECT_NEAR(B.x / B.y, 0.1f, 1e-5f);
        }
    }
}

TEST_F(TexelReads, FacesWithoutUsableTrianglesGiveTheZeroFrame) {
    const cVec2 Collapsed[4] = {{0.3f, 0.3f}, {0.3f, 0.3f}, {0.3f, 0.3f}, {0.3f, 0.3f}};
    const cVec2 Box[4] = {{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.5f}, {0.1f, 0.5f}};
    const int Degenerate = int(FramedQuad(m, Collapsed));
    const int Good = int(FramedQuad(m, Box));
    // Built after the quads, so the vertex 0 it refers to already exists.
    const int Empty = int(meshbuild::Face(m, {meshbuild::Corner(m, 0, 0.0f, 0.0f)}));
    struct Row {
        const char *Why;
        int Face;
        float u, v;
        bool Ok;
    } Rows[] = {
        {"a face whose UVs collapse to a point has no weights", Degenerate, 0.3f, 0.3f, false},
        {"a face of one corner has no triangle", Empty, 0.0f, 0.0f, false},
        {"a face index past the end", 1000, 0.3f, 0.3f, false},
        {"outside the face the nearest triangle serves; the closing corner is skipped", Good, 0.9f, 0.9f, true},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Filled with 9 so that a failing call has to clear the outputs itself; leaving them
        // untouched would fail the zero check below.
        cVec3 T(9, 9, 9), B(9, 9, 9), N(9, 9, 9);
        EXPECT_EQ(s->GetTBN(r.Face, r.u, r.v, T, B, N) == 0, r.Ok);
        for (const cVec3 &w : {T, B, N}) {
            EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z));
        }
        if (!r.Ok) {
            EXPECT_EQ(N, cVec3(0, 0, 0));
            EXPECT_EQ(s->GetLocalNColor(r.Face, r.u, r.v, cVec3(0, 0, 1)), 0xFF808080u)
                << "the zero frame gives the flat colour";
        }
    }
}

TEST_F(TexelReads, NormalColoursInTheFaceFrame) {
    const cVec2 Box[4] = {{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.5f}, {0.1f, 0.5f}};
    const int f = int(FramedQuad(m, Box));
    // Replaces the skewed tangents with the axes, so each component of the normal drives one
    // channel. These four corners are the first in the mesh, hence indices 0 to 3.
    for (int k = 0; k < 4; k++) {
        m.Corners[k].TangentA = cVec3(1, 0, 0);
        m.Corners[k].TangentB = cVec3(0, 1, 0);
    }
    struct Row {
        cVec3 n;
        uint32_t Color;
    } Rows[] = {
        {{0, 0, 1}, 0xFF808002u},   // blue 128 - 126.5, rounded
        {{0, 0, -5}, 0xFF8080FFu},  // normalised first; blue 254.5 rounds to 255
        {{1, 0, 0}, 0xFF028080u},
        {{0, 1, 0}, 0xFF80FF80u},
    };
    // Each channel is 128 plus or minus 126.5 times a component, with red and blue inverted: +x
    // gives red 1.5, rounded to 2, while +y gives green 254.5, rounded to 255.
    for (const Row &r : Rows) {
        EXPECT_EQ(s->GetLocalNColor(f, 0.3f, 0.3f, r.n), r.Color) << r.n.x << " " << r.n.y << " " << r.n.z;
    }
}

TEST(TexelHelpers, FloatImagesWrapWithoutHalfTexelShift) {
    const float Img[6] = {0, 1, 2, 10, 11, 12}; // 3 x 2
    struct Row {
        float u, v, Want;
        const char *Why;
    } Rows[] = {
        {0.0f, 0.0f, 0.0f, "sample 0 sits at coordinate 0"},
        {1.0f / 3.0f, 0.5f, 11.0f, "sample (1, 1)"},
        {5.0f / 6.0f, 0.0f, 1.0f, "between the last column and the first"},
        {-1.0f / 6.0f, 0.25f, 6.0f, "negative u wraps to the last column; half way up"},
        {NAN, 0.0f, 0.0f, "not a position"},
    };
    // Coordinates are multiplied by the size with no half-sample offset. u = 5/6 is column 2.5,
    // the mean of 2 and the wrapped 0. u = -1/6 with v = 0.25 is column -0.5, row 0.5, the mean of
    // 2, 0, 12 and 10, which is 6.
    for (const Row &r : Rows) {
        EXPECT_NEAR(GetInterpFloat(Img, 3, 2, r.u, r.v), r.Want, 1e-5f) << r.Why;
    }
    EXPECT_EQ(GetInterpFloat(nullptr, 3, 2, 0.5f, 0.5f), 0.0f);
    EXPECT_EQ(GetInterpFloat(Img, 0, 2, 0.5f, 0.5f), 0.0f);
}

TEST(TexelHelpers, TriangleWeights) {
    const cVec2 a(0, 0), b(2, 0), c(0, 2);
    struct Row {
        cVec2 p;
        bool Ok;
        float s, t, Outside;
    } Rows[] = {
        {{0.5f, 0.5f}, true, 0.25f, 0.25f, 0.0f},
        {{-1.0f, 1.0f}, true, -0.5f, 0.5f, 0.5f},
        {{2.0f, 2.0f}, true, 1.0f, 1.0f, 1.0f},
    };
    // s runs towards b and t towards c. Outside is zero within the triangle and otherwise tells
    // how far the weights break their limits: s = -0.5 gives 0.5, and s + t = 2 gives 2 - 1 = 1.
    for (const Row &r : Rows) {
        float s, t, o;
        ASSERT_EQ(getuv(r.p, a, b, c, s, t, o), r.Ok);
        EXPECT_NEAR(s, r.s, 1e-6f);
        EXPECT_NEAR(t, r.t, 1e-6f);
        EXPECT_NEAR(o, r.Outside, 1e-6f);
    }
    float s, t, o;
    EXPECT_FALSE(getuv(cVec2(1, 1), a, b, cVec2(4, 0), s, t, o)) << "collinear corners";
    // Both are declared without a value, so the failing call must still write them.
    EXPECT_FALSE(std::isnan(s) || std::isnan(t));
    cVec3 v(1, 2, 3);
    // Takes away the part of v along the second vector and does not normalise: the result keeps
    // length sqrt(5).
    GrammShmidt(v, cVec3(0, 0, 1));
    EXPECT_EQ(v, cVec3(1, 2, 0));
}

} // namespace
