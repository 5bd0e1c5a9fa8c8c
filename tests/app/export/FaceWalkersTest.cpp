// The face walkers on small quads: who owns overlapping texels, the padding ring at an open
// border and across a seam, Ptex corner plotting, normal-map colours, layer displacement and the
// surface-sampled vector displacement.
#include "ExportMeshFixture.h"
#include "app/core/Utils.h"
#include "app/export/MapRasterisers.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/MeshLists.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using comms::cVec3;

namespace {

uint32_t Rgb(uint32_t Word) { return Word & 0xFFFFFFu; }

// Colour words are stored with row 0 at the top of the texture.
uint32_t WordAt(const std::vector<uint32_t> &Img, int W, int H, int x, int y) {
    return Img[size_t(H - 1 - y) * size_t(W) + size_t(x)];
}

} // namespace

TEST_F(ExportMeshTest, OverlappingIslandsGoToTheLargerStampAndTiesToTheLaterFace) {
    Islands(2, 2, 2, 8, 8, [](int f, int, int) { return f == 0 ? 0x0000FFu : 0x00FF00u; });
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float Stamp0, Stamp1;
        int Owner;
        float Stored0; // face 0's stamp after the walk
    } Rows[] = {
        {2.0f, 1.0f, 0, 2.0f},
        {1.0f, 2.0f, 1, 1.0f},
        {1.0f, 1.0f, 1, 1.0f},  // equal: the later face
        {NaN, 0.0f, 1, 0.0f},   // NaN is corrected on the face and loses nothing
        {-3.0f, 0.5f, 1, 0.0f},
        {3e38f, 1e30f, 1, 1e30f}, // both clamped to 1e30: a tie
    };
    for (const auto &r : Rows) {
        m.Faces[0].ProjScalar = r.Stamp0;
        m.Faces[1].ProjScalar = r.Stamp1;
        std::vector<uint32_t> Img(64, 0u);
        RastPN R;
        R.ColorOut = Img.data();
        m.RasterizeQuad(0, nullptr, nullptr, R, false, false);
        m.RasterizeQuad(1, nullptr, nullptr, R, false, false);
        const uint32_t Want = r.Owner == 0 ? 0x0000FFu : 0x00FF00u;
        for (int i = 0; i < 64; i++) {
            ASSERT_EQ(Rgb(Img[size_t(i)]), Want) << r.Stamp0 << " vs " << r.Stamp1 << " texel " << i;
        }
        EXPECT_EQ(m.Faces[0].ProjScalar, r.Stored0) << r.Stamp0;
    }
}

TEST_F(ExportMeshTest, OpenBorderGetsAHalfCellBandOfTheBorderPoints) {
    // Channel 0 names the point's column, channel 1 its row.
    Build(1, 1, 4, 4, 16, 16, [](int, int x, int y) { return uint32_t(x * 40) | uint32_t(y * 40) << 8; });
    SetFaceUV(0, 0.25f, 0.25f, 0.75f, 0.75f); // texels 4 .. 12, cells two texels wide
    const uint32_t Empty = 0xDEADBEEFu;
    std::vector<uint32_t> Img(256, Empty);
    RastPN R;
    R.ColorOut = Img.data();
    m.RasterizeQuad(0, nullptr, nullptr, R, false, false);
    int Written = 0;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            const uint32_t w = WordAt(Img, 16, 16, x, y);
            const bool Inside = x >= 3 && x <= 12 && y >= 3 && y <= 12; // one texel of band
            EXPECT_EQ(w != Empty, Inside) << x << ", " << y;
            Written += w != Empty;
            if (!Inside) {
                continue;
            }
            if (x == 3 || x == 4) {
                EXPECT_EQ(w & 0xFFu, 0u) << "left band repeats column 0 at " << x << ", " << y;
            }
            if (x == 12) {
                EXPECT_EQ(w & 0xFFu, 120u) << "right band repeats column 3 at " << y;
            }
            if (y == 3 || y == 4) {
                EXPECT_EQ((w >> 8) & 0xFFu, 0u) << "bottom band repeats row 0 at " << x;
            }
            if (y == 12) {
                EXPECT_EQ((w >> 8) & 0xFFu, 120u) << "top band repeats row 3 at " << x;
            }
        }
    }
    EXPECT_EQ(Written, 100);
}

TEST_F(ExportMeshTest, NeighbourPointsJoinTheFacesWithoutASeam) {
    // Two quads side by side over a 16 x 8 texture: a point's position is linear in its UV, so
    // every texel between the outermost point centres holds position (2u, v).
    Build(2, 1, 4, 4, 16, 8, [](int, int, int) { return 0u; });
    std::vector<cVec3> Pos(16 * 8, cVec3(-1, -1, -1));
    RastPN R;
    m.RasterizeQuad(0, Pos.data(), nullptr, R, false, false);
    m.RasterizeQuad(1, Pos.data(), nullptr, R, false, false);
    for (int y = 1; y <= 6; y++) {
        for (int x = 1; x <= 14; x++) {
            const cVec3 &p = Pos[size_t(y * 16 + x)];
            EXPECT_NEAR(p.x, 2.0f * (float(x) + 0.5f) / 16.0f, 1e-5f) << x << ", " << y;
            EXPECT_NEAR(p.y, (float(y) + 0.5f) / 8.0f, 1e-4f) << x << ", " << y; // rows sample at y + 0.5001
        }
    }
}

TEST_F(ExportMeshTest, PtexLayoutPlotsEachGridPointOnOneTexel) {
    Build(1, 1, 4, 4, 16, 16, [](int, int x, int y) { return uint32_t(1 + x + 4 * y) * 0x010101u; });
    SetFaceUV(0, 0.25f, 0.25f, 0.75f, 0.75f); // point (x, y) at texel (5 + 2x, 5 + 2y)
    m.RenderTargets.Add(new MRenderTarget);
    int Page = 0;
    m.RenderTargets[0]->PatchSpace = reinterpret_cast<UnlimitedBitset *>(&Page); // only tested for null
    m.Faces[0].RTIndex = 0;
    std::vector<uint32_t> Img(256, 0u);
    RastPN R;
    R.ColorOut = Img.data();
    m.RasterizeQuad(0, nullptr, nullptr, R, false, false);
    EXPECT_TRUE(R.CornersOnly);
    int Written = 0;
    for (int y = 4; y <= 12; y++) {
        for (int x = 4; x <= 12; x++) {
            const uint32_t w = Rgb(WordAt(Img, 16, 16, x, y));
            const bool OnPoint = x % 2 == 1 && y % 2 == 1 && x <= 11 && y <= 11;
            Written += w != 0;
            if (OnPoint) {
                EXPECT_EQ(w, uint32_t(1 + (x - 5) / 2 + 4 * ((y - 5) / 2)) * 0x010101u) << x << ", " << y;
            } else {
                EXPECT_EQ(w, 0u) << "filled between points at " << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(Written, 16);
}

TEST_F(ExportMeshTest, NormalMapColoursInEitherEnumerationAndObjectSpace) {
    const float s = 0.6f, c = 0.8f;
    const struct {
        int Type;
        bool Tangent;
        cVec3 n;
        uint32_t Want; // packed: channel 0 (blue after the writers' swap) lowest
        const char *Why;
    } Rows[] = {
        {0, true, {0, 0, 1}, 0x8080FFu, "flat: (128, 128, 255) after the swap"},
        {1, true, {0, 0, 1}, 0x8080FFu, "flat, the other enumeration"},
        {1, true, {0, s, c}, 0x80CCE6u, "tilted towards +B: green above 128"},
        {0, true, {0, s, c}, 0x8034E6u, "tilted towards +B: green below 128"},
        {1, false, {0, s, c}, 0xE6CC80u, "object space: x in channel 0"},
        {0, false, {1, 0, 0}, 0x8080FFu, "object space +X: blue 255, red 128 once saved"},
    };
    Build(1, 1, 2, 2, 4, 4, [](int, int, int) { return 0x40000000u; });
    const int SavedType = AppOptions::NormalmapExportType;
    const bool SavedSpec = Pen_SaveSpecInNM;
    Pen_SaveSpecInNM = false;
    for (const auto &r : Rows) {
        AppOptions::NormalmapExportType = r.Type;
        for (int i = 0; i < 4; i++) {
            m.Faces[0].Points[i].Normal = r.n;
        }
        std::vector<uint32_t> Img(16, 0u);
        RastPN R;
        R.NormalMapOut = Img.data();
        m.RasterizeQuad(0, nullptr, nullptr, R, false, r.Tangent);
        for (uint32_t w : Img) {
            ASSERT_EQ(w, 0xFF000000u | r.Want) << r.Why;
        }
    }
    AppOptions::NormalmapExportType = SavedType;
    Pen_SaveSpecInNM = SavedSpec;
}

TEST_F(ExportMeshTest, NormalMapAndSpecularMadeTogetherKeepTheirOwnColours) {
    Build(1, 1, 2, 2, 4, 4, [](int, int, int) { return 0x40000000u; });
    const bool SavedSpec = Pen_SaveSpecInNM;
    Pen_SaveSpecInNM = true;
    std::vector<uint32_t> N(16, 0u), S(16, 0u);
    RastPN R;
    R.NormalMapOut = N.data();
    R.SpecularOut = S.data();
    m.RasterizeQuad(0, nullptr, nullptr, R, false, true);
    Pen_SaveSpecInNM = SavedSpec;
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(N[size_t(i)], 0x408080FFu) << i;
        EXPECT_EQ(S[size_t(i)], 0xFF404040u) << i;
    }
    EXPECT_EQ(R.NormalMapOut, N.data()); // the outputs are put back
    EXPECT_EQ(R.SpecularOut, S.data());
}

TEST_F(ExportMeshTest, LayerDisplacementAlongTheBasicNormal) {
    Build(1, 1, 2, 2, 4, 4, [](int, int, int) { return 0u; });
    for (int i = 0; i < 4; i++) {
        m.Faces[0].Points[i].Pos.z = 0.5f; // layer 0 keeps z = 0
    }
    m.AddLayer(false, -1, 1);
    m.GetLayer(1)->DepthTransparency = 0.5f;
    LayerOnFace *L = m.GetSomeLayer(0, 1, true);
    for (int i = 0; i < 4; i++) {
        L->Points[i].Offset = cVec3(0.1f, 0.2f, 0.25f);
    }
    const struct {
        int Layer;
        float Want;
    } Rows[] = {
        {0, 0.5f},    // the surface over the base surface
        {-1, 0.5f},   // as layer 0
        {1, 0.125f},  // the layer's offset along N0, times its depth transparency
        {7, 0.0f},    // no layer, no records
    };
    for (const auto &r : Rows) {
        std::vector<float> D(16, -9.0f);
        std::vector<uint32_t> C(16, 0u);
        RastPN R;
        R.ColorOut = C.data(); // only the scalars are written
        m.RasterizeLayerQuad(0, D.data(), r.Layer, R, false);
        EXPECT_EQ(R.ColorOut, nullptr);
        EXPECT_EQ(C, std::vector<uint32_t>(16, 0u));
        for (float d : D) {
            ASSERT_NEAR(d, r.Want, 1e-6f) << r.Layer;
        }
    }
}

TEST_F(ExportMeshTest, VectorDisplacementSamplesTheSurfaceOnANonSquareTexture) {
    Build(1, 1, 4, 4, 16, 4, [](int, int, int) { return 0u; });
    for (int i = 0; i < 16; i++) {
        m.Faces[0].Points[i].Pos.z = 0.5f;
    }
    const struct {
        int Mode;
        cVec3 Inner; // the vector where the grid covers the sample (absolute mode: z)
    } Rows[] = {
        {2, {0, 0, 0.5f}},
        {0, {0, 0, -0.5f}}, // world space turns z
        {1, {0, 0, 0.5f}},  // (D . T, D . B, D . N)
    };
    for (const auto &r : Rows) {
        std::vector<float> X(64, -9.0f), Y(64, -9.0f), Z(64, -9.0f);
        RastPN2 R;
        R.Mode = r.Mode;
        R.VectorX = X.data();
        R.VectorY = Y.data();
        R.VectorZ = Z.data();
        m.RasterizeLayerQuadVD2(0, 0, R, false, 0);
        for (int y = 0; y < 4; y++) {
            for (int x = 0; x < 16; x++) {
                const size_t n = size_t(y * 16 + x);
                const float s = (float(x) + 0.5f) / 16.0f, t = (float(y) + 0.5f) / 4.0f;
                if (r.Mode == 2) {
                    EXPECT_NEAR(X[n], s, 1e-5f) << x << ", " << y;
                    EXPECT_NEAR(Y[n], t, 1e-4f) << x << ", " << y;
                }
                const bool Inner = s > 0.125f && s < 0.875f && t > 0.125f && t < 0.875f; // between point centres
                if (!Inner) {
                    continue;
                }
                if (r.Mode != 2) {
                    EXPECT_NEAR(X[n], r.Inner.x, 1e-5f) << r.Mode << " at " << x << ", " << y;
                    EXPECT_NEAR(Y[n], r.Inner.y, 1e-5f) << r.Mode << " at " << x << ", " << y;
                }
                EXPECT_NEAR(Z[n], r.Inner.z, 1e-5f) << r.Mode << " at " << x << ", " << y;
            }
        }
    }
}

TEST_F(ExportMeshTest, SeparateTrianglesOverwriteEachOther) {
    Islands(2, 2, 2, 4, 4, [](int, int, int) { return 0u; });
    std::vector<cVec3> Pos(16, cVec3(-1, -1, -1));
    m.Faces[0].ProjScalar = 5.0f; // a single triangle draws without stamps
    m.RasterizePN(0, 1, 2, Pos.data(), nullptr, false); // the lower left half of island 0
    EXPECT_NEAR(Pos[2].x, 0.625f, 1e-5f);
    m.RasterizePN(4, 5, 6, Pos.data(), nullptr, false); // the same texels of island 1
    EXPECT_NEAR(Pos[2].x, 1.625f, 1e-5f);
    EXPECT_EQ(Pos[15].x, -1.0f) << "outside both triangles";
}

namespace {

// Counts the system heap's blocks of at least Bytes.
struct BigBlocks {
    static inline std::size_t Bytes = 0;
    static inline int Count = 0;
    static void *Malloc(std::size_t Size) {
        if (Size >= Bytes) {
            Count++;
        }
        return std::malloc(Size);
    }
};

} // namespace

TEST_F(ExportMeshTest, TrianglesOfAWholeMeshMakeNoTextureSizedBuffer) {
    const int W = 64, H = 64;
    Islands(2, 2, 2, W, H, [](int, int, int) { return 0u; });
    std::vector<cVec3> Pos(size_t(W * H), cVec3(-1, -1, -1));
    auto *const Saved = ExSystemHeap::Malloc;
    BigBlocks::Bytes = size_t(W) * size_t(H) * sizeof(float);
    BigBlocks::Count = 0;
    ExSystemHeap::Malloc = BigBlocks::Malloc;
    for (int t = 0; t < 1000; t++) {
        const unsigned int b = (t & 1) != 0 ? 4u : 0u; // the islands take turns
        m.RasterizePN(b, b + 1, b + 2, Pos.data(), nullptr, false);
    }
    ExSystemHeap::Malloc = Saved;
    EXPECT_EQ(BigBlocks::Count, 0);
    EXPECT_NEAR(Pos[2].x, 1.0f + 2.5f / W, 1e-5f) << "the last triangle, of island 1, won";
}

// A folded face whose two corner triangles cover the same texels: the second one is kept.
TEST_F(ExportMeshTest, TwoTrianglesOfOneFaceTheLaterWins) {
    const int W = 8, H = 8;
    Build(1, 1, 4, 4, W, H, [](int, int, int) { return 0u; });
    for (int c = 0; c < m.Corners.Count(); c++) {
        if (m.Corners[c].UV.x == 1.0f && m.Corners[c].UV.y == 1.0f) {
            m.Corners[c].UV = comms::cVec2(0, 0); // onto the opposite corner
        }
    }
    std::vector<float> X(size_t(W * H), -9.0f);
    RastPN2 R;
    R.Mode = 2; // absolute: x is the face parameter s
    R.VectorX = X.data();
    m.RasterizeLayerQuadVD2(0, 0, R, false, 0);
    int Seen = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x + y < W - 1; x++) {
            const float u = (float(x) + 0.5f) / float(W), v = (float(y) + 0.5f) / float(H);
            if (u < 0.125f || 1.0f - v < 0.125f || 1.0f - v > 0.875f) {
                continue; // outside the grid's point centres
            }
            EXPECT_NEAR(X[size_t(y * W + x)], 1.0f - v, 1e-4f) << x << ", " << y << " (the first gives " << u << ")";
            Seen++;
        }
    }
    EXPECT_GT(Seen, 8);
}
