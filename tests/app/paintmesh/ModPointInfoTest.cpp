// The shared rules of the point records: the position a grid point's callback is given, the
// freeze byte a visited face gets, and the brush sample's conversions.
#include "app/core/PackedColor.h"
#include "app/layers/ModPointInfo.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/TempBrushInfo.h"
#include "app/paintmesh/MeshRecords.h"

#include <gtest/gtest.h>

#include <vector>

using comms::cVec3;
using comms::cVec4;

namespace {

TEST(StrokePointPos, TakesOutTheLayerOffsets) {
    SurfPoint3D S{};
    S.Pos = cVec3(1, 2, 3);
    S.N0 = cVec3(0, 0, 1);
    OneLayerPoint Now{}, Start{};
    Now.Offset = cVec3(0.5f, 0.25f, 1.0f);
    Now.Emboss = 0.75f;
    Start.Offset = cVec3(0.25f, 0.25f, 0.5f);
    OneLayerInfo Layer;
    Layer.DepthTransparency = 0.5f;
    ModPointInfo P;
    P.Point = &S;
    P.LayerPoint = &Now;
    P.Layer = &Layer;
    struct Row {
        const char *Why;
        OneLayerPoint *History;
        cVec3 Pos;
    };
    const Row Rows[] = {
        {"no stroke copy: only the normal offset", nullptr, {1, 2, 2.25f}},
        {"the copy is the layer point: only the normal offset", &Now, {1, 2, 2.25f}},
        {"with a copy also (D - D0) x DepthTransparency", &Start, {1 - 0.125f, 2, 2.25f - 0.25f}},
    };
    for (const Row &r : Rows) {
        P.HistoryPoint = r.History;
        const cVec3 p = StrokePointPos(P);
        EXPECT_FLOAT_EQ(p.x, r.Pos.x) << r.Why;
        EXPECT_FLOAT_EQ(p.y, r.Pos.y) << r.Why;
        EXPECT_FLOAT_EQ(p.z, r.Pos.z) << r.Why;
    }
    // HistoryPoint still points at Start from the last row, so this also shows that a stroke copy
    // has no effect without a layer point.
    P.LayerPoint = nullptr;
    EXPECT_EQ(StrokePointPos(P).z, 3.0f) << "without a layer point the point itself";
    P.Point = nullptr;
    EXPECT_EQ(StrokePointPos(P).z, 0.0f);
}

// State 0 means unfrozen, 2 frozen through and 1 anything between. A lone value between the
// limits, such as 0.5, is enough for 1.
TEST(FreezeCount, FaceStateByTable) {
    struct Row {
        const char *Why;
        std::vector<float> Points;
        std::vector<uint16_t> Texels;
        uint8_t State;
    };
    const Row Rows[] = {
        {"grid below 0.001", {0.0005f, 0.0f, 0.0009f}, {}, 0},
        {"grid above 0.999", {0.9995f, 1.0f}, {}, 2},
        {"mixed grid", {0.0005f, 0.9995f}, {}, 1},
        {"a middle value", {0.5f, 0.5f}, {}, 1},
        {"texels at 0", {}, {0, 0, 0}, 0},
        {"texels above 65000", {}, {65001, 65535}, 2},
        {"mixed texels", {}, {0, 65001}, 1},
        {"a texel at exactly 65000 is not frozen through", {}, {65000}, 1},
        {"nothing counted", {}, {}, 0},
    };
    for (const Row &r : Rows) {
        // A new counter for each row, because the counts add up over calls.
        FreezeCount c;
        for (float f : r.Points) {
            c.AddPoint(f);
        }
        for (uint16_t f : r.Texels) {
            c.AddTexel(f);
        }
        EXPECT_EQ(c.State(), r.State) << r.Why;
    }
}

TEST(TempBrushInfo, ConversionsRoundTrip) {
    // The colour word holds specular 0x80, red 0xFF, green 0x40 and blue 0x20 from the top byte
    // down. ToCV puts blue in x and red in z, hence 32 / 255 and 1.
    TempBrushInfo b{0.75f, 0.5f, 0x80FF4020u};
    cVec4 Colour, DepthSpec;
    b.ToCV(Colour, DepthSpec);
    EXPECT_FLOAT_EQ(Colour.x, 32.0f / 255.0f);
    EXPECT_FLOAT_EQ(Colour.z, 1.0f);
    EXPECT_EQ(Colour.w, 0.5f) << "the opacity, not the specular byte";
    EXPECT_EQ(DepthSpec.x, 0.75f);
    EXPECT_FLOAT_EQ(DepthSpec.y, 128.0f / 255.0f);
    TempBrushInfo c{};
    c.FromCV(Colour, DepthSpec);
    // Compared exactly: the bytes must survive the trip through floats, with specular coming back
    // from DepthSpec.y.
    EXPECT_EQ(c.Color, b.Color);
    EXPECT_EQ(c.Depth, b.Depth);
    EXPECT_EQ(c.Opacity, b.Opacity);
}

} // namespace
