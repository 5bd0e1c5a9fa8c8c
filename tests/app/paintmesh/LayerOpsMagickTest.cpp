// The gamma and RGB adjustments held against ImageMagick's "-evaluate pow" and "-evaluate
// multiply" on the same colours, on grid points and on texels: every colour channel agrees
// within 1.
#include "LayerSceneFixture.h"
#include "app/layers/LayerOps.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/PolyMesh.h"
#include "tests/app/paintmesh/LayerMagick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

// ImageMagick's evaluation of the words' colour channels, as one row of pixels.
std::vector<uint32_t> MagickEvaluate(const std::vector<uint32_t> &In, bool Pow, double Value) {
    std::vector<uint32_t> Out(In.size());
    void *i = MagickImageFrom(In.data(), int(In.size()), 1);
    EXPECT_NE(i, nullptr);
    if (i != nullptr) {
        MagickEvaluateColour(i, Pow, Value);
        MagickPixels(i, int(In.size()), 1, Out.data());
        MagickFree(i);
    }
    return Out;
}

// The largest difference of the three colour bytes over all words; the top byte (specular or
// coverage) is not ImageMagick's to change.
int LargestDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    int m = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        for (int c = 0; c < 3; c++) {
            m = std::max(m, std::abs(int((a[i] >> (8 * c)) & 0xFF) - int((b[i] >> (8 * c)) & 0xFF)));
        }
    }
    return m;
}

class LayerOpsMagick : public LayerSceneTest {
protected:
    void TearDown() override {
        LayerSceneTest::TearDown();
        cFaceUndo_Services::ResetAll();
        cLayerOp_Services::ResetAll();
    }
    // The layer's colour words: every grid point of every face, then every texel of every tile.
    std::vector<uint32_t> PointWords() {
        std::vector<uint32_t> r;
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            const OneLayerPoint *p = At(f, 1);
            for (int i = 0; p != nullptr && i < Points(f); i++) {
                r.push_back(p[i].Color);
            }
        }
        return r;
    }
    std::vector<uint32_t> TexelWords(ModelPointsScope *s, int Tiles) {
        std::vector<uint32_t> r;
        for (int t = 0; t < Tiles; t++) {
            const LayerQuad *B = Tile(s, t)->FindLayer(1);
            for (int i = 0; B != nullptr && i < 256; i++) {
                r.push_back(B->Points[i].Color);
            }
        }
        return r;
    }
};

TEST_F(LayerOpsMagick, GammaAndRGBAgreeWithImageMagickOnGridPointsAndTexels) {
    const struct Row {
        const char *Why;
        bool Pow;
        double Value;
        std::function<void()> Apply;
    } Rows[] = {
        {"gamma 2.2", true, 2.2f,
         [] {
             CorrectGamma Op;
             Op.Gamma = 2.2f;
             Op.Apply();
         }},
        {"gamma 0.45: dark values rise steeply", true, 0.45f,
         [] {
             CorrectGamma Op;
             Op.Gamma = 0.45f;
             Op.Apply();
         }},
        {"RGB at half", false, 0.5,
         [] {
             CorrectRGB Op;
             Op.DeltaR = Op.DeltaG = Op.DeltaB = 50.0f;
             Op.Apply();
         }},
        {"RGB at 130 %: bright values clip at 255", false, 1.3,
         [] {
             CorrectRGB Op;
             Op.DeltaR = Op.DeltaG = Op.DeltaB = 130.0f;
             Op.Apply();
         }},
    };
    constexpr int Tiles = 8;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PMS.Clear(true);
        Build(64, {1});
        ModelPointsScope *s = AddStore(Tiles);
        // Seeded colours over every byte value; the top byte varies on the points (specular)
        // and is full on the texels (coverage).
        std::mt19937 Rng(1);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            OneLayerPoint *p = Paint(f, 1, 0, 1.0f);
            for (int i = 0; i < Points(f); i++) {
                p[i].Color = uint32_t(Rng());
            }
        }
        for (int t = 0; t < Tiles; t++) {
            LayerQuad *B = Block(s, t, 1);
            for (int i = 0; i < 256; i++) {
                B->Points[i].Color = 0xFF000000u | (uint32_t(Rng()) & 0xFFFFFFu);
            }
        }
        const std::vector<uint32_t> PointsBefore = PointWords(), TexelsBefore = TexelWords(s, Tiles);
        ASSERT_GT(PointsBefore.size(), 1000u);
        ASSERT_EQ(TexelsBefore.size(), size_t(Tiles) * 256);
        r.Apply();
        EXPECT_LE(LargestDifference(PointWords(), MagickEvaluate(PointsBefore, r.Pow, r.Value)), 1) << "grid points";
        EXPECT_LE(LargestDifference(TexelWords(s, Tiles), MagickEvaluate(TexelsBefore, r.Pow, r.Value)), 1) << "texels";
        EXPECT_NE(PointWords(), PointsBefore) << "the adjustment changed the points";
    }
}

} // namespace
