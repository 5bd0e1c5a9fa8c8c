// The pen's point kernels on single hand-made grid points and texels: the edge cases of each
// kernel as rows over the six kernels, against values worked out from the pen's rules.
#include "app/core/PackedColor.h"
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/PointFunctions.h"
#include "app/layers/TempBrushInfo.h"
#include "app/paintmesh/ChannelOps.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/MeshRecords.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/pens/TexturePattern.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/tools/GlobalModificator.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TrajectoryMaster.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/tiff_io.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using comms::cVec3;
using comms::cVec4;
using GP = GeneralPen;
using SM = SurfaceModificator;

// Named: the tests are compiled in batches.
namespace penkerneltest {

// A shape with fixed weights.
class FixedShape : public BasicPenShape {
public:
    // The third value of Ch is the erase weight: the tests pass 0.5 there to halve an opacity or a
    // depth, and 0 where nothing may be erased. The other weights are mostly 1, so the expected
    // numbers depend only on the pen's settings.
    FixedShape(cVec4 C, cVec4 Ch, bool Spots = false) : C(C), Ch(Ch) { DrawBySpots = Spots; }
    // The position is ignored, so a test can put the point wherever it likes and still know the
    // weights. Any dependence on position that shows up then comes from the kernel itself, such as
    // its cut at the rim.
    void GetWeight8D(float, float, cVec4 &Colour, cVec4 &Channels, float) override {
        Colour = C;
        Channels = Ch;
    }
    float GetWeight(float, float, float) override { return C.w; }
    cVec4 C, Ch;
};

// The pen values the kernels read, put back after each test.
struct PenState {
    // The default initialisers read the globals, so merely constructing a PenState takes the
    // snapshot. It has to be constructed before a test writes any of these values, which the
    // fixture gets by holding it as a member.
    float PenRadius = GP::PenRadius, Falloff = GP::Falloff, DeepDegree = GP::DeepDegree,
          ColorOpacity = GP::ColorOpacity, SpecularOpacity = GP::SpecularOpacity, SpecularDegree = GP::SpecularDegree;
    bool Depth = GP::AllowDepthVariation, Opacity = GP::AllowOpacityVariation, Spec = GP::AllowSpecVariation;
    bool Channels[4] = {GP::EnableChannel[0], GP::EnableChannel[1], GP::EnableChannel[2], GP::EnableChannel[3]};
    unsigned DepthAction = GP::DepthAction, EnableColor = GP::EnableColor;
    int Dependence = GP::DepthOnColorDependence, ColorUsage = GP::ColorUsage, Strip = GP::CurrentStrip;
    BasicPenShape *Shape = GP::CurrentShapePtr, *StripPtr = GP::CurrentStripPtr;
    cVec4 Colour = GP::CurrColor1;
    bool UseViewDir = SM::UseViewDir, Simplified = SM::SimplifiedMaker;
    cVec3 ViewDir = SM::ViewDir;
    int Layer = PMS.CurrLayer;
    float Scale = PMS.ModelScale;
    PolyMesh *Current = CPMS;
    // Writes back exactly what the initialisers read. A pen value that a new test changes needs
    // both a field above and an assignment here, or the change carries over into the tests that
    // run later in the same process.
    void Restore() const {
        GP::PenRadius = PenRadius, GP::Falloff = Falloff, GP::DeepDegree = DeepDegree;
        GP::ColorOpacity = ColorOpacity, GP::SpecularOpacity = SpecularOpacity, GP::SpecularDegree = SpecularDegree;
        GP::AllowDepthVariation = Depth, GP::AllowOpacityVariation = Opacity, GP::AllowSpecVariation = Spec;
        std::memcpy(GP::EnableChannel, Channels, sizeof(Channels));
        GP::DepthAction = DepthAction, GP::EnableColor = EnableColor;
        GP::DepthOnColorDependence = Dependence, GP::ColorUsage = ColorUsage, GP::CurrentStrip = Strip;
        GP::CurrentShapePtr = Shape, GP::CurrentStripPtr = StripPtr;
        GP::CurrColor1 = Colour;
        SM::UseViewDir = UseViewDir, SM::SimplifiedMaker = Simplified, SM::ViewDir = ViewDir;
        PMS.CurrLayer = Layer;
        PMS.ModelScale = Scale;
        CPMS = Current;
        // GLMOD has no field in the snapshot; it goes to null after each test whatever it was
        // before.
        GLMOD = nullptr;
    }
};

// One of the six kernels.
struct Kernel {
    // Exactly one of the two function pointers is set in each row. Point tests Vertex against null
    // to choose which form it calls and reads back, so a row with both set would run as a
    // per-vertex kernel.
    const char *Name;
    fnModPoint Vertex;   // null for a per-texel kernel
    fnModPointPL Texel;  // null for a per-vertex kernel
    bool Additive, Drawing;
};
const Kernel Kernels[] = {
    {"ModifyPoint", GP::ModifyPoint, nullptr, false, false},
    {"ModifyPointPS", GP::ModifyPointPS, nullptr, false, true},
    {"ModifyPointGrow", GP::ModifyPointGrow, nullptr, true, false},
    {"ModifyPointPL", nullptr, GP::ModifyPointPL, false, false},
    {"ModifyPointPLPS", nullptr, GP::ModifyPointPLPS, false, true},
    {"ModifyPointGrowPL", nullptr, GP::ModifyPointGrowPL, true, false},
};
// Returns a reference into the static table, which is what lets a Point keep it as a member. An
// unknown name yields the first row, ModifyPoint, so a name passed here has to match the table's
// spelling exactly.
const Kernel &Find(const char *Name) {
    for (const Kernel &k : Kernels) {
        if (std::string(k.Name) == Name) {
            return k;
        }
    }
    return Kernels[0];
}

// A grid point or a texel with its stroke-start copy, facing the viewer along +z. Opacity is
// 0..1 for both forms (a texel keeps it in the colour word's fourth byte).
struct Point {
    // V and T are wired to the members of this same object, so a Point must stay where it was
    // built: a copy would still have its pointers aimed at the original's Grid, LP and TP. Both
    // forms are set up whichever kernel is used, and only Call chooses between them.
    explicit Point(const Kernel &K) : K(K) {
        Grid.Pos = cVec3(0, 0, 0);
        Grid.Normal = Grid.N0 = cVec3(0, 0, 1);
        Grid.Freeze = 0;
        V.Point = &Grid;
        V.LayerPoint = &LP;
        V.HistoryPoint = &LP0;
        V.Layer = &Layer;
        // Summ is the one data member here that is declared without an initialiser and filled
        // bytewise; a texel kernel reads it through T.Texel, so leftover memory would otherwise
        // reach the result.
        std::memset(&Summ, 0, sizeof(Summ));
        T.Texel = &Summ;
        T.LayerTexel = &TP;
        T.HistoryTexel = &TP0;
        T.Layer = &Layer;
        T.Normal = cVec3(0, 0, 1);
        Set(0, 0x000000, 0, 0);
    }
    // Both the current value and the stroke start.
    void Set(float Depth, uint32_t Rgb, float Opacity, int Spec) {
        // The two forms pack the top byte differently: specular for a grid point, opacity for a
        // texel. Set(0.25f, 0x204060, 0.5f, 30) gives LP the word 0x1E204060 with opacity 0.5
        // beside it, and TP the word 0x80204060 (127.5 rounds to 128) with specular 30 beside it.
        LP = OneLayerPoint{cVec3(0, 0, Depth), (Rgb & 0xFFFFFFu) | (uint32_t(Spec) << 24), Opacity, 0};
        LP0 = LP;
        TP = OneLayerPoint2D{Depth, (Rgb & 0xFFFFFFu) | (uint32_t(std::lround(Opacity * 255)) << 24), 0, uint8_t(Spec)};
        TP0 = TP;
    }
    void Pen(float x, float y) { V.PenX = T.PenX = x, V.PenY = T.PenY = y; }
    void Strip(float u, float v) { V.StripU = T.StripU = u, V.StripV = T.StripV = v; }
    // The defaults of 1 make scale and pressure drop out of the arithmetic. Tests that need them
    // pass s as the divisor of the depth and the ratio S / R as the pressure.
    float Call(float s = 1, float R = 1, float S = 1) {
        return K.Vertex != nullptr ? K.Vertex(s, V, R, S) : K.Texel(s, T, R, S);
    }
    float Depth() const { return K.Vertex != nullptr ? LP.Offset.z : TP.Depth; }
    uint32_t Rgb() const { return (K.Vertex != nullptr ? LP.Color : TP.Color) & 0xFFFFFFu; }
    float Opacity() const { return K.Vertex != nullptr ? LP.Opacity : float(TP.Color >> 24) / 255.0f; }
    // Reads the texel form only. Tests use it where the rounding of the stored byte is itself the
    // thing checked, which the float from Opacity would blur.
    int OpacityByte() const { return int(TP.Color >> 24); }
    int Spec() const { return K.Vertex != nullptr ? int(LP.Color >> 24) : int(TP.Specular); }
    // Bytes of the current value, to see that nothing changed.
    std::vector<uint8_t> Bytes() const {
        // Both the grid point and the texel are copied, so a kernel that wrote to the wrong form
        // would show too. Comparing raw bytes is sound here because both copies come from the same
        // object, including any padding between its fields.
        std::vector<uint8_t> b(sizeof(LP) + sizeof(TP));
        std::memcpy(b.data(), &LP, sizeof(LP));
        std::memcpy(b.data() + sizeof(LP), &TP, sizeof(TP));
        return b;
    }

    const Kernel &K;
    SurfPoint3D Grid{};
    OneLayerPoint LP{}, LP0{};
    LayersSumm Summ;
    OneLayerPoint2D TP{}, TP0{};
    OneLayerInfo Layer;
    ModPointInfo V;
    ModPointInfoPL T;
};

class PenKernels : public ::testing::Test {
protected:
    // Starts every test from neutral values: unit radius and degrees, no pressure variation, no
    // shape, no strip and the base layer. With these a full weight gives a depth of 1 x 1 / 1 = 1,
    // and a test needs to set only what it is about.
    void SetUp() override {
        CPMS = &PMS;
        PMS.CurrLayer = 0;
        PMS.ModelScale = 1;
        GP::PenRadius = 1, GP::Falloff = 0, GP::DeepDegree = 1;
        GP::ColorOpacity = GP::SpecularOpacity = GP::SpecularDegree = 1;
        GP::AllowDepthVariation = GP::AllowOpacityVariation = GP::AllowSpecVariation = false;
        GP::EnableChannel[0] = GP::EnableChannel[1] = GP::EnableChannel[3] = true;
        GP::DepthAction = 1;
        GP::EnableColor = 1;
        GP::DepthOnColorDependence = 0;
        GP::ColorUsage = 0;
        GP::CurrentStrip = 0;
        GP::CurrentShapePtr = GP::CurrentStripPtr = nullptr;
        GP::CurrColor1 = cVec4(1, 1, 1, 1);
        SM::UseViewDir = false;
        SM::SimplifiedMaker = false;
        // Points against the +z normal that Point gives its grid point and texel, so they face the
        // viewer.
        SM::ViewDir = cVec3(0, 0, -1);
        TMaster.Clear();
    }
    void TearDown() override {
        Saved.Restore();
        TMaster.Clear();
    }
    // GoogleTest builds a new fixture object for each test, and this member is initialised during
    // that construction, before SetUp runs. That order is what makes it hold the earlier values
    // and not the ones SetUp writes.
    PenState Saved;
};

// The start values are all non-zero and the shape would paint and erase with full weights, so a
// kernel that let the rim through would have to alter some byte. Running with and without a shape
// covers both ways of getting the weights.
TEST_F(PenKernels, APointOnThePenRimChangesNothing) {
    FixedShape Shape(cVec4(1, 1, 1, 1), cVec4(1, 1, 0.5f, 0));
    for (BasicPenShape *s : {static_cast<BasicPenShape *>(nullptr), static_cast<BasicPenShape *>(&Shape)}) {
        GP::CurrentShapePtr = s;
        for (const Kernel &k : Kernels) {
            Point p(k);
            p.Set(0.25f, 0x204060, 0.5f, 30);
            p.Pen(1, 0);
            const auto Before = p.Bytes();
            EXPECT_EQ(p.Call(), 0.0f) << k.Name;
            EXPECT_EQ(p.Bytes(), Before) << k.Name;
        }
    }
}

TEST_F(PenKernels, StandardKernelWithoutAShape) {
    // cw (1, 1, 1, 1), chw (1, 1, 0, 0): the freeze value is not applied, the depth is
    // w DeepDegree PenRadius / s (or S with depth variation) and nothing is erased.
    PMS.CurrLayer = 1;
    // With s = 2 the expected depth is 0.5 x 3 / 2 = 0.75. With depth variation the per-vertex
    // kernel uses S in place of PenRadius / s and gives 0.5 x 0.7 = 0.35.
    GP::DeepDegree = 0.5f;
    GP::PenRadius = 3;
    // Channel 1 is colour and channel 3 specular; with both off only the depth, channel 0, is left
    // to act.
    GP::EnableChannel[1] = GP::EnableChannel[3] = false;
    const struct {
        const char *Kernel;
        bool Variation;
        float Depth;
    } Rows[] = {
        {"ModifyPoint", false, 0.5f * 3 / 2}, {"ModifyPoint", true, 0.5f * 0.7f},
        {"ModifyPointPL", false, 0.5f * 3 / 2}, {"ModifyPointPL", true, 0.5f * 3 / 2}, // no pressure per texel
    };
    for (const auto &r : Rows) {
        GP::AllowDepthVariation = r.Variation;
        Point p(Find(r.Kernel));
        p.Set(0, 0x102030, 1, 0);
        // Both forms get a non-zero freeze value, so the returned weight of 1 and the full depth
        // below prove that it was not multiplied in.
        p.Grid.Freeze = 0.5f;
        p.Summ.Freeze = 32768;
        EXPECT_EQ(p.Call(2, 1, 0.7f), 1.0f) << r.Kernel;
        EXPECT_FLOAT_EQ(p.Depth(), r.Depth) << r.Kernel << " variation " << r.Variation;
        EXPECT_FLOAT_EQ(p.Opacity(), 1) << r.Kernel;
    }
}

// Every row applies the dab twice. With d = 0.25 x 1 / 1 = 0.25, action 1 starting at 0.5 must
// stay at 0.75; a kernel that added to the current depth instead of the stroke start would reach
// 1.0.
TEST_F(PenKernels, DepthActionMeasuresFromTheStrokeStart) {
    GP::EnableChannel[1] = GP::EnableChannel[3] = false;
    GP::DeepDegree = 0.25f;
    const struct {
        unsigned Action;
        float Start, Expected;
    } Rows[] = {
        {1, 0.5f, 0.75f}, // start + d, however often
        {0, 0.1f, 0.25f}, // N d when longer
        {0, 0.5f, 0.5f},  // kept: already longer than d
    };
    for (const char *k : {"ModifyPoint", "ModifyPointPL"}) {
        for (const auto &r : Rows) {
            GP::DepthAction = r.Action;
            Point p(Find(k));
            p.Set(r.Start, 0, 1, 0);
            p.Call();
            p.Call();
            EXPECT_FLOAT_EQ(p.Depth(), r.Expected) << k << " action " << r.Action << " start " << r.Start;
        }
    }
}

// Usage 0 blends from the stroke start, so a repeated dab gives the same result. Usage 1 blends
// from the current value: the first dab takes blue from 0 to 0x80, and the second goes half of the
// remaining way, (128 + 255) / 2 = 191.5, stored as 0xC0.
TEST_F(PenKernels, ColourUsageDecidesWhetherASecondDabBlendsAgain) {
    FixedShape Shape(cVec4(1, 1, 1, 1), cVec4(1, 1, 0, 0));
    GP::CurrentShapePtr = &Shape;
    GP::CurrColor1 = cVec4(1, 0, 0, 1); // blue in packed order
    GP::ColorOpacity = 0.5f;
    GP::EnableChannel[0] = GP::EnableChannel[3] = false;
    for (const char *k : {"ModifyPoint", "ModifyPointPL"}) {
        for (int Usage : {0, 1}) {
            GP::ColorUsage = Usage;
            Point p(Find(k));
            p.Set(0, 0x000000, 1, 0);
            p.Call();
            const uint32_t First = p.Rgb();
            EXPECT_EQ(First, 0x000080u) << k; // half-way to blue
            p.Call();
            EXPECT_EQ(p.Rgb(), Usage == 0 ? First : 0x0000C0u) << k << " usage " << Usage;
        }
    }
}

TEST_F(PenKernels, HalfOpacityOnATransparentPoint) {
    // Per vertex (1 - a) o0 + a² = 0.25; per texel 255 - 127.5 rounds to 128.
    FixedShape Shape(cVec4(1, 1, 1, 1), cVec4(1, 1, 0, 0));
    GP::CurrentShapePtr = &Shape;
    GP::ColorOpacity = 0.5f;
    for (const char *k : {"ModifyPoint", "ModifyPointPS", "ModifyPointPL", "ModifyPointPLPS"}) {
        Point p(Find(k));
        p.Set(0, 0x808080, 0, 0);
        p.Call();
        // A grid point keeps its opacity as a float and can be compared directly; a texel has only
        // a byte, so its row checks the rounded integer.
        if (Find(k).Vertex != nullptr) {
            EXPECT_FLOAT_EQ(p.Opacity(), 0.25f) << k;
        } else {
            EXPECT_EQ(p.OpacityByte(), 128) << k;
        }
    }
}

// The shape paints at full opacity and erases by 0.5. Under the lock the painting must not raise
// the opacity, so layer 1 shows the erase alone, 0.6 x (1 - 0.5) = 0.3, and layer 0, where nothing
// is erased, keeps 0.6.
TEST_F(PenKernels, LockedTransparencyOnlyErases) {
    FixedShape Shape(cVec4(1, 1, 1, 1), cVec4(1, 1, 0.5f, 0));
    GP::CurrentShapePtr = &Shape;
    const struct {
        int Layer;
        float Expected; // from 0.6
    } Rows[] = {{1, 0.3f}, {0, 0.6f}};
    for (const char *k : {"ModifyPoint", "ModifyPointPS", "ModifyPointPL", "ModifyPointPLPS"}) {
        for (const auto &r : Rows) {
            PMS.CurrLayer = r.Layer;
            Point p(Find(k));
            p.Layer.LockTransparency = true;
            p.Set(0, 0x808080, 0.6f, 0);
            p.Call();
            // The tolerance is one byte step: 0.6 is stored as 153 in a texel, and half of that,
            // 76.5, has no exact byte.
            EXPECT_NEAR(p.Opacity(), r.Expected, 1.0 / 255) << k << " layer " << r.Layer;
        }
    }
}

// The stroke start holds 0.2, byte 51, while the current texel already stands at 200. A dab of
// opacity 0.1 worked out from the start alone would land far below that, so the test catches a
// kernel that overwrites what the stroke has already built up.
TEST_F(PenKernels, ATexelNeverLosesOpacityWhileUnlocked) {
    PMS.CurrLayer = 2;
    GP::ColorOpacity = 0.1f;
    for (float Erase : {0.0f, 0.5f, 1.0f}) {
        FixedShape Shape(cVec4(1, 1, 1, 1), cVec4(1, 1, Erase, 0));
        GP::CurrentShapePtr = &Shape;
        for (const char *k : {"ModifyPointPL", "ModifyPointPLPS"}) {
            Point p(Find(k));
            p.Set(0, 0x808080, 0.2f, 0);
            p.TP.Color = (p.TP.Color & 0xFFFFFFu) | (200u << 24); // raised earlier in the stroke
            p.Call();
            EXPECT_GE(p.OpacityByte(), 200) << k << " erase " << Erase;
        }
        // Per vertex the erase lowers first, then t = (1 - a) o0 + a² is the floor.
        Point v(Find("ModifyPoint"));
        v.Set(0, 0x808080, 0.2f, 0);
        v.LP.Opacity = 0.8f;
        v.Call();
        // The three rows give 0.8 with no erase, 0.4 with half of it, and with full erase the
        // floor 0.9 x 0.2 + 0.1 x 0.1 = 0.19.
        EXPECT_NEAR(v.Opacity(), std::max(0.8f * (1 - Erase), 0.9f * 0.2f + 0.01f), 1e-6) << "erase " << Erase;
    }
}

TEST_F(PenKernels, AdditiveKernels) {
    FixedShape Shape(cVec4(1, 1, 1, 1), cVec4(1, 1, 0, 0));
    GP::CurrentShapePtr = &Shape;
    GP::EnableChannel[0] = GP::EnableChannel[3] = false;
    // Per vertex: the weight is g / 8, so a colour opacity of 4 applies 0.5.
    GP::ColorOpacity = 4;
    GP::EnableColor = 0;
    Point v(Find("ModifyPointGrow"));
    // The opacity would be 0.9 + 0.5 and is held at 1. For the colour, the white already there
    // weighs 0.9 x (1 - 0.5) = 0.45 against 0.5 for the black target, giving 114.75 / 0.95 =
    // 120.8, stored as 0x79.
    v.Set(0, 0xFFFFFF, 0.9f, 0);
    EXPECT_FLOAT_EQ(v.Call(), 0.125f);
    EXPECT_FLOAT_EQ(v.Opacity(), 1);
    // Without the pen colour the target is black: (0.9 x 0.5 x 255) / (0.45 + 0.5).
    EXPECT_EQ(v.Rgb(), 0x797979u);
    // Per texel the specular target is sp + so: sp 102, so 1 gives 103.
    GP::EnableChannel[1] = false;
    GP::EnableChannel[3] = true;
    GP::SpecularDegree = 0.4f;
    GP::SpecularOpacity = 8; // cw4 / 8 x 8 = 1
    Point t(Find("ModifyPointGrowPL"));
    t.Set(0, 0, 0, 7);
    t.Call();
    EXPECT_EQ(t.Spec(), 103);
}

// DeepDegree is 0, so the dab adds no depth and only the erase is visible. The shape's 0.5 and the
// strip's 0.2 multiply; the pressure ratio of 2 doubles the product per vertex, giving 0.8, while
// the texel ignores it and ends at 0.9.
TEST_F(PenKernels, StripEraseScalesWithPressurePerVertexOnly) {
    FixedShape Shape(cVec4(1, 1, 1, 1), cVec4(1, 1, 0.5f, 0));
    FixedShape Strip(cVec4(1, 1, 1, 1), cVec4(1, 1, 0.2f, 0));
    GP::CurrentShapePtr = &Shape;
    GP::CurrentStripPtr = &Strip;
    GP::CurrentStrip = 1;
    GP::EnableChannel[1] = GP::EnableChannel[3] = false;
    GP::DeepDegree = 0;
    PMS.CurrLayer = 1;
    const struct {
        const char *Kernel;
        float Depth; // from 1 with S / R = 2
    } Rows[] = {{"ModifyPoint", 1 - 0.5f * 2 * 0.2f}, {"ModifyPointPL", 1 - 0.5f * 0.2f}};
    for (const auto &r : Rows) {
        Point p(Find(r.Kernel));
        p.Set(1, 0, 1, 0);
        p.Call(1, 1, 2);
        EXPECT_FLOAT_EQ(p.Depth(), r.Depth) << r.Kernel;
    }
}

TEST_F(PenKernels, ReplayReadsTheBrushSampleAndWritesItBack) {
    // An empty trajectory leaves the sample's weights as they are: they paint, and the sample
    // keeps them.
    FixedShape Shape(cVec4(0, 0, 0, 0), cVec4(0, 0, 0, 0));
    GP::CurrentShapePtr = &Shape;
    GP::EnableChannel[0] = GP::EnableChannel[3] = false;
    SM::SimplifiedMaker = true;
    for (const char *k : {"ModifyPointPS", "ModifyPointPLPS"}) {
        // A new sample for each kernel, because the kernel writes back into it and the second one
        // would otherwise start from the first one's output.
        TempBrushInfo b{0, 0.5f, 0x0000FFu};
        Point p(Find(k));
        p.V.BrushSample = p.T.BrushSample = &b;
        p.Set(0, 0x000000, 1, 0);
        p.Call();
        EXPECT_EQ(p.Rgb(), 0x000080u) << k;
        EXPECT_EQ(b.Color, 0x0000FFu) << k;
        EXPECT_EQ(b.Opacity, 0.5f) << k;
    }
}

// The services are global, so the test copies them, runs the installation on empty lists and puts
// the copies back. The checks in between are non-fatal apart from the count, which guards the
// indexing that follows it.
TEST_F(PenKernels, InstalledPairsRegisterInOrder) {
    // The pen's other hooks go back as they were.
    const auto Channel = cPaintMesh_Services::ChannelEnabled;
    const auto Spec = cPaintMesh_Services::SpecularDegree;
    const auto Cavity = cChannelOps_Services::CavityRadius;
    const auto Colour = cMeshDraw_Services::PenColor, Colour2 = cMeshDraw_Services::PenColor2;
    const auto Radius = cPick_Services::PenRadius;
    const auto Pressure = cPick_Services::PenPressureType;
    const auto GetMode = cPick_Services::GetConstraintMode;
    const auto SetMode = cPick_Services::SetConstraintMode;
    const auto Selection = cPick_Services::SelectionMode;
    const auto Click = cPick_Services::LastClickPos;
    std::vector<fnModPoint> List(fnModList.ToPtr(), fnModList.ToPtr() + fnModList.Count());
    std::vector<fnModPointPL> ListPL(fnModListPL.ToPtr(), fnModListPL.ToPtr() + fnModListPL.Count());
    // Both lists are emptied together because they are parallel: entry i of one is the partner of
    // entry i of the other, as the restoring loop at the end relies on. Starting empty also makes
    // the count of 3 exact.
    fnModList.Clear();
    fnModListPL.Clear();
    Pen_InstallHooks();
    EXPECT_EQ(cPLFN_Services::ModifyPointPS, &GP::ModifyPointPS);
    EXPECT_EQ(cPLFN_Services::ModifyPointGrowPL, &GP::ModifyPointGrowPL);
    InitPLFN();
    EXPECT_EQ(ConvertPLFN(GP::ModifyPointPS), &GP::ModifyPointPLPS);
    EXPECT_EQ(ConvertPLFN(GP::ModifyPoint), &GP::ModifyPointPL);
    EXPECT_EQ(ConvertPLFN(GP::ModifyPointGrow), &GP::ModifyPointGrowPL);
    ASSERT_EQ(fnModList.Count(), 3);
    EXPECT_EQ(fnModList[0], &GP::ModifyPointPS);
    EXPECT_EQ(fnModList[1], &GP::ModifyPoint);
    EXPECT_EQ(fnModList[2], &GP::ModifyPointGrow);
    fnModList.Clear();
    fnModListPL.Clear();
    // Registers the earlier pairs again one by one in their old order, so each function's index in
    // the lists is the same as before the test.
    for (size_t i = 0; i < List.size() && i < ListPL.size(); i++) {
        RegisterPLFN(List[i], ListPL[i]);
    }
    cPaintMesh_Services::ChannelEnabled = Channel;
    cPaintMesh_Services::SpecularDegree = Spec;
    cChannelOps_Services::CavityRadius = Cavity;
    cMeshDraw_Services::PenColor = Colour, cMeshDraw_Services::PenColor2 = Colour2;
    cPick_Services::PenRadius = Radius;
    cPick_Services::PenPressureType = Pressure;
    cPick_Services::GetConstraintMode = GetMode;
    cPick_Services::SetConstraintMode = SetMode;
    cPick_Services::SelectionMode = Selection;
    cPick_Services::LastClickPos = Click;
}

// Packed colour words of an 8-bit RGBA picture, as the file stores them (not premultiplied).
std::vector<uint32_t> Words(const tiff_io &t) {
    std::vector<uint32_t> w(size_t(t.Width) * t.Height);
    for (int y = 0; y < t.Height; y++) {
        for (int x = 0; x < t.Width; x++) {
            const unsigned char *p = t.Planes[0] + size_t(y) * t.RowStride + size_t(x) * t.PixelStride;
            // Puts alpha in the top byte and blue in the lowest, the same layout as a texel's
            // colour word, so the result can be assigned to OneLayerPoint2D and compared byte for
            // byte.
            w[size_t(y) * t.Width + x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    return w;
}

TEST_F(PenKernels, FlatDabIsTheOverCompositeOfThePenColour) {
    if (std::system("command -v oiiotool >/dev/null") != 0) {
        GTEST_SKIP() << "oiiotool is not installed";
    }
    comms::RegisterImageCodecs();
    pelmtest::TempDir Dir;
    const std::string Layer = Dir.File("layer.png"), Over = Dir.File("over.png");
    // The fixed seed makes the picture repeatable. The minimum of 0.02 applies to alpha as well,
    // so no pixel is wholly transparent.
    ASSERT_EQ(std::system(("oiiotool --pattern noise:type=uniform:min=0.02:max=1:mono=0:seed=5 32x32 4 -d uint8 -o '" +
                           Layer + "'")
                              .c_str()),
              0);
    // The pen colour (red 0.2, green 0.4, blue 0.7) at 50 %, premultiplied, over the picture;
    // read and composited in float so that only the final bytes are rounded.
    ASSERT_EQ(std::system(("oiiotool --iconfig oiio:UnassociatedAlpha 1 --pattern constant:color=0.1,0.2,0.35,0.5 "
                           "32x32 4 -i:type=float '" +
                           Layer + "' --premult --over --unpremult -d uint8 -o '" + Over + "'")
                              .c_str()),
              0);
    tiff_io In, Want;
    ASSERT_TRUE(In.read(Layer.c_str()));
    ASSERT_TRUE(Want.read(Over.c_str()));
    ASSERT_EQ(In.Width, 32);
    ASSERT_EQ(Want.Width, 32);
    const std::vector<uint32_t> Texels = Words(In), Expected = Words(Want);

    PlanePen Shape;
    GP::CurrentShapePtr = &Shape;
    GP::CurrColor1 = cVec4(0.7f, 0.4f, 0.2f, 1); // packed order: blue, green, red
    GP::ColorOpacity = 0.5f;
    GP::EnableChannel[0] = GP::EnableChannel[3] = false;
    const Kernel &k = Find("ModifyPointPLPS");
    int Worst = 0;
    for (size_t i = 0; i < Texels.size(); i++) {
        Point p(k);
        p.Pen(0.3f, 0.2f); // inside the flat core
        // The word goes straight into both the current texel and the stroke start. Going through
        // Set would split off the opacity as a float and round it again.
        p.TP = p.TP0 = OneLayerPoint2D{0, Texels[i], 0, 0};
        // Shows that the dab really hit; a kernel that did nothing would otherwise only turn up as
        // a colour difference.
        ASSERT_GT(p.Call(), 0.0f);
        for (int c = 0; c < 4; c++) {
            const int Got = int((p.TP.Color >> (8 * c)) & 0xFFu), Ref = int((Expected[i] >> (8 * c)) & 0xFFu);
            Worst = std::max(Worst, std::abs(Got - Ref));
        }
    }
    // One level is allowed because both sides round to bytes by their own arithmetic. All four
    // channels are held to it, alpha included.
    EXPECT_LE(Worst, 1);
}

// A 1 x 1 pattern of one colour word.
TexturePattern *Flat(uint32_t Word) {
    TexturePattern *t = new TexturePattern;
    comms::cImage Image;
    // This is EXPECT and not ASSERT because GoogleTest's fatal assertions return without a value
    // and so compile only in functions returning void.
    EXPECT_TRUE(CreateRgbaImage(Image, 1, 1));
    *reinterpret_cast<uint32_t *>(Image.GetPixels(0)) = Word;
    t->CreateFromImage(Image, false, "flat.png");
    return t;
}

TEST_F(PenKernels, MaterialSlotsAndTheStencil) {
    const comms::cMat4 SavedM = *IRS->GetWorldViewProjTM();
    IRS->SetWorldViewProjTM(comms::cMat4::Identity);
    OnePenStyle Mtl;
    Mtl.Channels[1] = Flat(0xFF000000u);
    TextureMask Mask;
    Mask.Pattern = Flat(0xFF000000u);
    GP::ColorOpacity = 0.8f;
    // A white pen everywhere, so that without the black texture every kernel brightens.
    FixedShape Shape(cVec4(1, 1, 1, 1), cVec4(1, 1, 0, 0));
    GP::CurrentShapePtr = &Shape;
    for (const Kernel &k : Kernels) {
        // What one call leaves: depth, colour, opacity and specular.
        auto Paint = [&k] {
            Point p(k);
            p.Set(0, 0x808080, 1, 40);
            p.Call();
            return std::vector<float>{p.Depth(), float(p.Rgb()), p.Opacity(), float(p.Spec())};
        };
        // Painted with no material and no stencil, this is the reference the later steps must
        // reproduce exactly. It has to be taken before the pen pointers are set.
        const std::vector<float> Plain = Paint();
        // CurrentPen, CurrentPenPtr, CurrentPatternPtr and InvertMask are not in PenState, so each
        // pass of the loop clears them itself before the next kernel paints its reference.
        GP::CurrentPen = 1;
        GP::CurrentPenPtr = &Mtl;
        Point Black(k);
        Black.Set(0, 0x808080, 1, 40);
        Black.Call();
        for (int c = 0; c < 3; c++) {
            EXPECT_LT(int((Black.Rgb() >> (8 * c)) & 0xFF), 0x80) << k.Name << ": a black colour texture darkens";
        }
        Mtl.ChannelEnabled[1] = false;
        EXPECT_EQ(Paint(), Plain) << k.Name << ": a disabled slot is skipped";
        Mtl.ChannelEnabled[1] = true;
        // The pointer still refers to the material here and only the index is 0, so equality with
        // the plain result shows that the index alone switches the material off.
        GP::CurrentPen = 0;
        EXPECT_EQ(Paint(), Plain) << k.Name << ": material 0 is no material";
        GP::CurrentPenPtr = nullptr;

        GP::CurrentPatternPtr = &Mask;
        Point Masked(k);
        Masked.Set(0, 0x808080, 1, 40);
        const auto Before = Masked.Bytes();
        EXPECT_EQ(Masked.Call(), 0.0f) << k.Name;
        EXPECT_EQ(Masked.Bytes(), Before) << k.Name << ": a black stencil masks everything";
        GP::InvertMask = true;
        EXPECT_EQ(Paint(), Plain) << k.Name << ": inverted it lets everything through";
        GP::InvertMask = false;
        GP::CurrentPatternPtr = nullptr;
    }
    IRS->SetWorldViewProjTM(SavedM);
}

} // namespace penkerneltest
