// Whole-layer images on two unit quads of their own corners with 4 x 16 grids, apart in UV (columns
// 0 .. 3 and 8 .. 11 of a 16 x 16 texture), so that every grid point sits on a texel centre
// and each face's seam padding stays off the other; and on the scene mesh with a per-texel
// store.
#include "ExportMeshFixture.h"
#include "app/export/LayerImages.h"
#include "app/layers/ModelPointsScope.h"
#include "tests/app/paintmesh/LayerSceneFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using comms::cVec3;

namespace {

// Takes over an array returned by a layer getter, so delete[] runs on it when the test leaves,
// even through a failed ASSERT. A null result passes through and still compares equal to nullptr.
template <class T> std::unique_ptr<T[]> Own(T *p) { return std::unique_ptr<T[]>(p); }

// Every byte of a within 1 of b's.
bool Near(uint32_t a, uint32_t b) {
    // Bytes are compared one at a time because a word difference would let a carry hide a wrong
    // channel: 0x0100 and 0x00FF are 1 apart as numbers, but their low bytes are 255 apart, so
    // they do not match.
    for (int s = 0; s < 32; s += 8) {
        if (std::abs(int((a >> s) & 0xFFu) - int((b >> s) & 0xFFu)) > 1) {
            return false;
        }
    }
    return true;
}

// The two empty layers, 1 and 2, let a test read an image from one and write it into the other, so
// that both directions are checked without the source layer taking part in the result.
class LayerImages : public ExportMeshTest {
protected:
    void SetUp() override {
        ExportMeshTest::SetUp();
        Islands(2, 4, 16, 16, 16, [](int, int, int) { return 0xFF808080u; });
        // A quarter of 16 columns gives 4 and the full height gives 16 rows, which matches the 4 x
        // 16 grid one to one. Other UVs or sizes would break the index formulas below.
        SetFaceUV(0, 0.0f, 0.0f, 0.25f, 1.0f);
        SetFaceUV(1, 0.5f, 0.0f, 0.75f, 1.0f);
        m.AddLayer(false, -1, 1);
        m.AddLayer(false, -1, 2);
    }
    // Texel indices of grid point i of face f: colour words count rows from the top, depths
    // from the bottom.
    static int ColourAt(int f, int i) { return (15 - i / 4) * 16 + 8 * f + i % 4; }
    // Point 5 of face 1 is row 1, column 1 of its grid: DepthAt gives 1 * 16 + 8 + 1 = 25, while
    // ColourAt gives 14 * 16 + 8 + 1 = 233.
    static int DepthAt(int f, int i) { return (i / 4) * 16 + 8 * f + i % 4; }
    // Looks a block up without creating it, so null means the face holds nothing on that layer.
    // Tests rely on this to see whether a setter made or dropped a block.
    OneLayerPoint *Points(int f, int ID) {
        LayerOnFace *B = m.GetSomeLayer(f, ID, false);
        return B != nullptr ? B->Points : nullptr;
    }
    // Gives each of the 64 points its own colour, with no channel leaving its byte: at i = 63 they
    // are 189, 126 and 66. Point 10 gives 0xE1141E.
    static uint32_t Rgb(int i) { return uint32_t(3 * i | (2 * i) << 8 | (255 - 3 * i) << 16); }
};

TEST_F(LayerImages, ColourRoundTripOfOnePaintedFace) {
    OneLayerPoint *P = m.GetSomeLayer(0, 1, true)->Points;
    for (int i = 0; i < 64; i++) {
        // The top byte of a point's Color is specular, not alpha. The 0x40 put there must not turn
        // up in the colour image, whose alpha comes from Opacity.
        P[i].Color = 0x40000000u | Rgb(i);
        P[i].Opacity = i % 2 != 0 ? 1.0f : 0.4f;
    }
    const auto Image = Own(m.GetLayerColor(1, false));
    ASSERT_NE(Image, nullptr);
    for (int i = 0; i < 64; i++) {
        // Opacity 0.4 becomes 0.4 * 255 = 102 in the alpha byte, and 1.0 becomes 255.
        const uint32_t Alpha = i % 2 != 0 ? 255u : 102u;
        EXPECT_TRUE(Near(Image[size_t(ColourAt(0, i))], Alpha << 24 | Rgb(i))) << std::hex << Image[size_t(ColourAt(0, i))];
        EXPECT_EQ(Image[size_t(ColourAt(1, i))], 0u) << "no block on face 1";
    }

    // With no previous image there is nothing to compare against, so the whole image counts as
    // changed and layer 2 is filled from it.
    m.SetLayerColor(2, false, Image.get(), nullptr);
    const OneLayerPoint *Q = Points(0, 2);
    ASSERT_NE(Q, nullptr);
    for (int i = 0; i < 64; i++) {
        EXPECT_TRUE(Near(Q[i].Color & 0xFFFFFFu, Rgb(i))) << i;
        // The opacity has passed through one byte, so the tolerance is one and a half byte steps.
        EXPECT_NEAR(Q[i].Opacity, P[i].Opacity, 1.5f / 255.0f) << i;
    }
    EXPECT_EQ(Points(1, 2), nullptr) << "a face the image leaves transparent gets no block";
    EXPECT_EQ(Points(0, 1), P) << "the source layer keeps its block";
}

// A setter given a previous image writes just the points whose texel differs from it. The test
// first passes the same image twice, then changes a single texel.
TEST_F(LayerImages, ColourWhereTheImageDiffersFromThePrevious) {
    OneLayerPoint *P = m.GetSomeLayer(0, 1, true)->Points;
    for (int i = 0; i < 64; i++) {
        P[i] = OneLayerPoint{cVec3(0, 0, 0), 0x00112233u, 1.0f, 0.0f};
    }
    m.GetSomeLayer(1, 1, true); // all points empty
    std::vector<uint32_t> Image(256, 0xFF0000FFu), Previous = Image;
    m.SetLayerColor(1, false, Image.data(), Image.data());
    EXPECT_EQ(P[5].Color, 0x00112233u) << "no texel differs: nothing written";
    EXPECT_EQ(Points(1, 1), nullptr) << "the empty block goes all the same";

    // Point 5 of face 0 reads texel 14 * 16 + 1 = 225. Making the previous image differ there
    // leaves that point as the one to be rewritten.
    Previous[size_t(ColourAt(0, 5))] = 0;
    m.SetLayerColor(1, false, Image.data(), Previous.data());
    for (int i = 0; i < 64; i++) {
        // The written point is 0x000000FF and not 0xFF0000FF: the image's alpha goes to the
        // opacity, and the specular byte keeps its 0.
        EXPECT_EQ(P[i].Color, i == 5 ? 0x000000FFu : 0x00112233u) << i;
    }
}

// A fully transparent image takes the colour away from a layer. The block may go with it when it
// holds nothing else, but depth or specular in the same points must keep it alive.
TEST_F(LayerImages, TransparentColourDropsBlocksButKeepsDepthAndSpecular) {
    struct {
        cVec3 Offset;
        uint32_t Color;
        bool Kept;
    } Rows[] = {
        {{0, 0, 0}, 0x00FFFFFFu, false},   // colour only
        {{0, 0, 0.1f}, 0x00FFFFFFu, true}, // depth
        {{0, 0, 0}, 0x80000000u, true},    // specular paint is the layer's too
    };
    std::vector<uint32_t> Clear(256, 0u);
    for (const auto &r : Rows) {
        OneLayerPoint *P = m.GetSomeLayer(0, 1, true)->Points;
        for (int i = 0; i < 64; i++) {
            P[i] = OneLayerPoint{r.Offset, r.Color, 1.0f, 0.0f};
        }
        m.SetLayerColor(1, false, Clear.data(), nullptr);
        EXPECT_EQ(Points(0, 1) != nullptr, r.Kept) << std::hex << r.Color;
        // Clears the face so that the next row starts from a fresh block, whether or not this one
        // survived.
        m.DelLayerOnFace(0, 1);
    }
    // Layer 0's block is the surface itself.
    m.SetLayerColor(0, false, Clear.data(), nullptr);
    EXPECT_NE(Points(0, 0), nullptr);
    EXPECT_NE(Points(1, 0), nullptr);
}

TEST_F(LayerImages, SelectedFacesOnly) {
    // Face 1 gets a material and a UV set other than the exported ones, so the call with the
    // selection flag must pass it by. The later call without the flag reaches it.
    m.Faces[1].MtlIndex = 3;
    m.Faces[1].UVSetIndex = 3;
    m.ExportMtl = m.ExportUVSet = 0;
    std::vector<uint32_t> Image(256, 0xFF102030u);
    m.SetLayerColor(1, true, Image.data(), nullptr);
    EXPECT_NE(Points(0, 1), nullptr);
    EXPECT_EQ(Points(1, 1), nullptr);
    m.SetLayerColor(1, false, Image.data(), nullptr);
    EXPECT_NE(Points(1, 1), nullptr);
}

TEST_F(LayerImages, SpecularFromTheImage) {
    // The expected values fit alpha times first channel over 255: 128 * 255 / 255 = 128, 255 * 200
    // / 255 = 200, and alpha 0 gives 0 even for white.
    struct {
        uint32_t Word;
        uint32_t Specular;
    } Rows[] = {
        {0x80FFFFFFu, 128u}, // white, alpha 128
        {0xFF0000C8u, 200u}, // opaque, first channel 200
        {0x00FFFFFFu, 0u},
    };
    for (const auto &r : Rows) {
        OneLayerPoint *P = m.GetSomeLayer(0, 1, true)->Points;
        for (int i = 0; i < 64; i++) {
            P[i] = OneLayerPoint{cVec3(0, 0, 0), 0x00445566u, 0.5f, 0.0f};
        }
        std::vector<uint32_t> Image(256, r.Word);
        m.SetLayerSpecular(1, false, Image.data(), nullptr);
        const OneLayerPoint *Q = Points(0, 1);
        ASSERT_NE(Q, nullptr);
        // Specular replaces the top byte alone; the colour 0x445566 and the opacity stay. The
        // image is uniform, so one point stands for the rest.
        EXPECT_EQ(Q[9].Color, r.Specular << 24 | 0x445566u) << std::hex << r.Word;
        EXPECT_EQ(Q[9].Opacity, 0.5f);
        // Face 1 is not cleared between rows. In the last row its block from the row before falls
        // to specular 0, and must then be dropped.
        EXPECT_EQ(Points(1, 1) != nullptr, r.Specular != 0) << "a new block that stays empty goes";
    }
}

TEST_F(LayerImages, SpecularOfTheGridsIsTheSurfaceSummedForEveryLayer) {
    for (int f = 0; f < 2; f++) {
        for (int i = 0; i < 64; i++) {
            // The values go into the composited points of the face, not into a layer block. They
            // run from 10 to 137, so each fits the top byte and differs from the others.
            m.Faces[f].Points[i].Color = uint32_t(10 + f * 64 + i) << 24 | 0x123456u;
        }
    }
    // Layer 5 was not added, yet its image equals those of layers 0 and 1: on the grids the
    // specular is read from the surface whatever ID is asked for.
    for (int ID : {0, 1, 5}) {
        const auto Image = Own(m.GetLayerSpecular(ID, false));
        ASSERT_NE(Image, nullptr);
        for (int f = 0; f < 2; f++) {
            for (int i = 0; i < 64; i++) {
                const uint32_t s = uint32_t(10 + f * 64 + i);
                // Multiplying by 0x010101 repeats the value in three channels without a carry, so
                // 10 becomes 0x0A0A0A under an opaque alpha.
                EXPECT_TRUE(Near(Image[size_t(ColourAt(f, i))], 0xFF000000u | s * 0x010101u)) << ID << " " << i;
            }
        }
    }
}

TEST_F(LayerImages, DepthRoundTripAndMirrorOfColour) {
    OneLayerPoint *P = m.GetSomeLayer(0, 1, true)->Points;
    for (int i = 0; i < 64; i++) {
        // Counting from i + 1 keeps point 0 apart from an empty texel, which reads 0.
        P[i].Offset = cVec3(0, 0, 0.01f * float(i + 1));
    }
    const auto Depth = Own(m.GetLayerDisplacement(1, false));
    ASSERT_NE(Depth, nullptr);
    for (int i = 0; i < 64; i++) {
        EXPECT_NEAR(Depth[size_t(DepthAt(0, i))], 0.01f * float(i + 1), 1e-5f) << i;
    }

    m.SetLayerDisplacement(2, false, Depth.get(), nullptr);
    const OneLayerPoint *Q = Points(0, 2);
    ASSERT_NE(Q, nullptr);
    for (int i = 0; i < 64; i++) {
        EXPECT_NEAR(Q[i].Offset.z, 0.01f * float(i + 1), 1e-5f) << i << ": the depth lands on its own point";
        EXPECT_EQ(Q[i].Offset.x, 0.0f);
    }

    // The same array as colour words: rows count from the other end.
    std::vector<uint32_t> Words(256);
    for (int t = 0; t < 256; t++) {
        // Multiplying by 100 and rounding turns a depth back into its point number plus one and
        // absorbs the float error. Empty texels become transparent words.
        Words[size_t(t)] = Depth[size_t(t)] > 0.0f ? 0xFF000000u | uint32_t(std::lround(Depth[size_t(t)] * 100.0f)) : 0u;
    }
    m.SetLayerColor(2, false, Words.data(), nullptr);
    for (int i = 0; i < 64; i++) {
        // Colour point i reads the texel that a depth point in the mirrored row wrote. For i = 5
        // this is (15 - 1) * 4 + 1 = 57, so its low byte is 58.
        const int Mirror = (15 - i / 4) * 4 + i % 4;
        EXPECT_EQ(Q[i].Color & 0xFFu, uint32_t(Mirror + 1)) << i;
    }
}

TEST_F(ExportMeshTest, LayerColourRoundTripOnAWideTexture) {
    // Width and height differ here, so code that mixes them up or assumes a square texture reads
    // the wrong texel.
    Islands(1, 8, 4, 8, 4, [](int, int, int) { return 0u; }); // a texel per grid point
    m.AddLayer(false, -1, 1);
    m.AddLayer(false, -1, 2);
    OneLayerPoint *P = m.GetSomeLayer(0, 1, true)->Points;
    for (int i = 0; i < 32; i++) {
        P[i] = OneLayerPoint{cVec3(0, 0, 0), uint32_t(7 * i) << 16 | uint32_t(3 * i), 1.0f, 0.0f};
    }
    const auto Image = Own(m.GetLayerColor(1, false));
    ASSERT_NE(Image, nullptr);
    m.SetLayerColor(2, false, Image.get(), nullptr);
    const OneLayerPoint *Q = m.GetSomeLayer(0, 2, false)->Points;
    for (int i = 0; i < 32; i++) {
        EXPECT_TRUE(Near(Q[i].Color & 0xFFFFFFu, P[i].Color)) << i << ": each point reads its own texel";
    }
}

TEST_F(ExportMeshTest, LayerDepthBorderFillReachesElevenTexels) {
    Build(1, 1, 2, 2, 32, 32, [](int, int, int) { return 0u; });
    SetFaceUV(0, 10.0f / 32.0f, 10.0f / 32.0f, 12.0f / 32.0f, 12.0f / 32.0f); // texels 10 and 11
    m.AddLayer(false, -1, 1);
    // Layer 7 was not added. The getter still returns an array of the full size, filled with
    // zeros, rather than null.
    const auto Empty = Own(m.GetLayerDisplacement(7, false));
    ASSERT_NE(Empty, nullptr);
    for (int t = 0; t < 32 * 32; t++) {
        ASSERT_EQ(Empty[size_t(t)], 0.0f) << t;
    }
    OneLayerPoint *P = m.GetSomeLayer(0, 1, true)->Points;
    for (int i = 0; i < 4; i++) {
        P[i].Offset = cVec3(0, 0, 0.25f);
    }
    const auto Depth = Own(m.GetLayerDisplacement(1, false));
    // Column 11 belongs to the face; 16 and 20 lie 5 and 9 texels past its edge. The exact
    // comparison shows that padding repeats the border value without fading it.
    for (int x : {11, 16, 20}) {
        EXPECT_EQ(Depth[size_t(10 * 32 + x)], 0.25f) << x;
    }
    // Column 26 is 15 texels past the edge and stays empty. The index x * 33 is the texel at
    // column x of row x, which checks the diagonal as well.
    for (int x : {26, 30}) {
        EXPECT_EQ(Depth[size_t(10 * 32 + x)], 0.0f) << x;
        EXPECT_EQ(Depth[size_t(x * 33)], 0.0f) << x;
    }
}

TEST_F(LayerImages, DepthIntoLayerZeroOrAZeroImage) {
    // Copied before the call, since a reference into the block would change along with it and hide
    // a write.
    const cVec3 Base = Points(0, 0)[3].Offset;
    std::vector<float> Ones(256, 1.0f), Zeros(256, 0.0f);
    m.SetLayerDisplacement(0, false, Ones.data(), nullptr);
    EXPECT_EQ(Points(0, 0)[3].Offset.z, Base.z) << "layer 0 of the grids stays";

    OneLayerPoint *P = m.GetSomeLayer(0, 1, true)->Points;
    for (int i = 0; i < 64; i++) {
        P[i] = OneLayerPoint{cVec3(0, 0, 0.5f), 0x00FFFFFFu, 0.7f, 0.0f};
    }
    m.SetLayerDisplacement(1, false, Zeros.data(), nullptr);
    EXPECT_EQ(Points(1, 1), nullptr) << "no block made for zeros";
    // The same pointer shows that the zeros were written into the existing block, not into a new
    // one. Its depth is cleared while the rest of the point is kept.
    ASSERT_EQ(Points(0, 1), P);
    EXPECT_EQ(P[6].Offset.z, 0.0f);
    EXPECT_EQ(P[6].Opacity, 0.7f) << "colour and opacity stay";
}

TEST_F(LayerImages, NoTextureSizeOrNoImage) {
    m.SetLayerColor(1, false, nullptr, nullptr);
    m.SetLayerSpecular(1, false, nullptr, nullptr);
    m.SetLayerDisplacement(1, false, nullptr, nullptr);
    EXPECT_EQ(Points(0, 1), nullptr);
    // One side of zero is enough for the getters to return null instead of an empty array.
    m.ExportSizeX = 0;
    EXPECT_EQ(m.GetLayerColor(1, false), nullptr);
    EXPECT_EQ(m.GetLayerSpecular(1, false), nullptr);
    EXPECT_EQ(m.GetLayerDisplacement(1, false), nullptr);
}

// ---- with a per-texel store of one 16 x 16 tile on render target 0

class LayerImagesInStore : public LayerSceneTest {
protected:
    void SetUp() override {
        LayerSceneTest::SetUp();
        Build(1, {1});
        S = AddStore(1);
        PMS.ExportUVSet = 0;
        PMS.ExportSizeX = PMS.ExportSizeY = 16;
    }
    // The export size stays in the shared mesh after the test, so it is put back to 0 before the
    // base fixture clears the scene.
    void TearDown() override {
        PMS.ExportSizeX = PMS.ExportSizeY = 0;
        LayerSceneTest::TearDown();
    }
    ModelPointsScope *S = nullptr;
};

TEST_F(LayerImagesInStore, RoundTripsOfEachKind) {
    std::vector<uint32_t> Colour(256), Spec(256, 0xFFFFFFFFu);
    std::vector<float> Depth(256);
    for (int t = 0; t < 256; t++) {
        // Multiplying t by 0x10101 gives an opaque grey that differs in each of the 256 texels. At
        // t = 255 it is 0xFFFFFF, still clear of the alpha byte.
        Colour[size_t(t)] = 0xFF000000u | uint32_t(t) * 0x10101u;
        Depth[size_t(t)] = 0.001f * float(t + 1);
    }
    // A single texel departs from white, so a shift by one texel or row shows up at 17 or at its
    // neighbour 18.
    Spec[17] = 0x40FFFFFFu;
    // The three kinds are written one after another and read back afterwards, so a setter that
    // disturbs what another one stored fails here.
    PMS.SetLayerColor(1, false, Colour.data(), nullptr);
    PMS.SetLayerSpecular(1, false, Spec.data(), nullptr);
    PMS.SetLayerDisplacement(1, false, Depth.data(), nullptr);
    EXPECT_EQ(At(0, 1), nullptr) << "the grids stay untouched";

    const auto C = Own(PMS.GetLayerColor(1, false));
    const auto D = Own(PMS.GetLayerDisplacement(1, false));
    const auto W = Own(PMS.GetLayerSpecular(1, false));
    ASSERT_TRUE(C != nullptr && D != nullptr && W != nullptr);
    for (int t = 0; t < 256; t++) {
        ASSERT_EQ(C[size_t(t)], Colour[size_t(t)]) << t;
        ASSERT_NEAR(D[size_t(t)], Depth[size_t(t)], 1e-6f) << t;
    }
    EXPECT_EQ(W[17], 0x40FFFFFFu) << "white with the specular on top";
    EXPECT_EQ(W[18], 0xFFFFFFFFu);

    Block(S, 0, 0)->Points[0].Specular = 0x30;
    const auto G = Own(PMS.GetLayerSpecular(0, false));
    bool Grey = false;
    for (int t = 0; t < 256; t++) {
        // The whole image is searched because the test does not assume which texel point 0 of the
        // block lands on.
        Grey = Grey || G[size_t(t)] == 0xFF303030u;
    }
    EXPECT_TRUE(Grey) << "layer 0 comes out as opaque grey";
}

} // namespace
