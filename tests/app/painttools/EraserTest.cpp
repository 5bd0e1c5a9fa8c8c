// The eraser's kernels on single records: how far one frame and a stroke of frames take the
// coverage, specular and depth down, what they keep, and the restoring kernels; and the
// eraser's own brush across tool switches.
#include "app/painttools/Eraser.h"

#include "tests/app/painttools/KernelRecords.h"

#include <gtest/gtest.h>

using comms::cVec3;
using GP = GeneralPen;

namespace {

// The tool's Degree is a static that the cases below assign freely, so this fixture adds it to the
// pen state that PlainPen saves and restores.
class EraserKernels : public kernelrecords::PlainPen {
protected:
    // PlainPen goes first here and last in TearDown, so the eraser's own value is saved and put
    // back inside the base fixture's span.
    void SetUp() override {
        PlainPen::SetUp();
        Degree = EraserTool::Degree;
    }
    void TearDown() override {
        EraserTool::Degree = Degree;
        PlainPen::TearDown();
    }
    float Degree = 1.0f;
};

// Specular is the byte held in the top 8 bits of a grid point's layer Color, Opacity is a float
// from 0 to 1, and Depth is the z of the layer Offset.
struct VertexState {
    float Opacity;
    uint32_t Specular;
    float Depth;
};

TEST_F(EraserKernels, GridPointFrames) {
    struct Case {
        const char *What;
        float Degree;
        int Frames;
        int Layer;
        float Freeze;
        VertexState Current; // before the stroke's first frame; the start is (0.8, 200, 2)
        VertexState Expected;
    };
    // Every frame aims at start * (1 - Degree), not at a share of the current value. With degree
    // 0.5 the targets are 0.8 -> 0.4, 200 -> 100 and 2 -> 1, and three frames stop there, where
    // compounding would leave 0.1 of opacity. In the third case the current 0.1, 20 and 0.5
    // already lie below those targets, so the frame must not raise them.
    const Case Cases[] = {
        {"degree 1 at full weight: all gone in one frame", 1, 1, 1, 0, {0.8f, 200, 2}, {0, 0, 0}},
        {"degree 0.5 over three frames: half, not an eighth", 0.5f, 3, 1, 0, {0.8f, 200, 2}, {0.4f, 100, 1}},
        {"lower current values are kept", 0.5f, 1, 1, 0, {0.1f, 20, 0.5f}, {0.1f, 20, 0.5f}},
        {"layer 0 keeps its depth", 1, 1, 0, 0, {0.8f, 200, 2}, {0, 0, 2}},
        {"a frozen point is unchanged", 1, 1, 1, 1, {0.8f, 200, 2}, {0.8f, 200, 2}},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        EraserTool::Degree = c.Degree;
        PMS.CurrLayer = c.Layer;
        kernelrecords::Vertex v;
        v.Point.Freeze = c.Freeze;
        v.Layer.Opacity = 0.8f;
        v.Layer.Color = 200u << 24 | 0x123456u;
        v.Layer.Offset = cVec3(0, 0, 2);
        // StartStroke copies Layer into the history record, so the start values have to be set
        // before it and the current ones after it. The second set stands for what earlier frames
        // of the same stroke have left.
        v.StartStroke();
        v.Layer.Opacity = c.Current.Opacity;
        v.Layer.Color = c.Current.Specular << 24 | 0x123456u;
        v.Layer.Offset = cVec3(0, 0, c.Current.Depth);
        for (int f = 0; f < c.Frames; f++) {
            // The kernel returns the weight it applied: 1 at full weight, 0 for the frozen point.
            EXPECT_FLOAT_EQ(EraserTool::ModifyPoint(1, v.Rec, 1, 1), c.Freeze > 0 ? 0.0f : 1.0f);
        }
        EXPECT_NEAR(v.Layer.Opacity, c.Expected.Opacity, 1e-6f);
        EXPECT_EQ(v.Layer.Color >> 24, c.Expected.Specular);
        EXPECT_EQ(v.Layer.Color & 0xFFFFFFu, 0x123456u) << "the colour stays";
        EXPECT_NEAR(v.Layer.Offset.z, c.Expected.Depth, 1e-6f);
    }
}

// A texel keeps its coverage in the top byte of Color and its specular in a field of its own, the
// reverse of the grid point, where that byte is the specular. Layer 0 differs as well: a texel
// loses its depth there, while a grid point keeps it.
TEST_F(EraserKernels, TexelFrames) {
    struct Case {
        const char *What;
        float Degree;
        int Frames;
        int Layer;
        // Freeze is a 16-bit integer for texels, so 65535 is fully frozen where the grid point
        // uses 1.0.
        uint16_t Freeze;
        uint32_t Opacity, Specular; // expected bytes; the start is (200, 100, depth 2)
        float Depth;
    };
    const Case Cases[] = {
        {"degree 1 at full weight", 1, 1, 1, 0, 0, 0, 0},
        {"degree 0.5 over three frames", 0.5f, 3, 1, 0, 100, 50, 1},
        {"layer 0 loses texel depth too", 1, 1, 0, 0, 0, 0, 0},
        {"a frozen texel is unchanged", 1, 1, 1, 65535, 200, 100, 2},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        EraserTool::Degree = c.Degree;
        PMS.CurrLayer = c.Layer;
        kernelrecords::Texel t;
        t.Sum.Freeze = c.Freeze;
        t.Layer.Color = 200u << 24 | 0x654321u;
        t.Layer.Specular = 100;
        t.Layer.Depth = 2;
        t.StartStroke();
        for (int f = 0; f < c.Frames; f++) {
            EraserTool::ModifyPointPL(1, t.Rec, 1, 1);
        }
        EXPECT_EQ(t.Layer.Color >> 24, c.Opacity);
        EXPECT_EQ(t.Layer.Color & 0xFFFFFFu, 0x654321u);
        EXPECT_EQ(t.Layer.Specular, c.Specular);
        EXPECT_FLOAT_EQ(t.Layer.Depth, c.Depth);
    }
}

// The rim itself counts as outside: PenX of exactly 1 already gives weight 0. The texel half uses
// a negative coordinate, so a test of the plain value instead of its size would fail here.
TEST_F(EraserKernels, OutsideThePenNothingChanges) {
    kernelrecords::Vertex v;
    v.Layer.Opacity = 0.8f;
    v.StartStroke();
    v.Rec.PenX = 1.0f;
    EXPECT_EQ(EraserTool::ModifyPoint(1, v.Rec, 1, 1), 0.0f);
    EXPECT_EQ(v.Layer.Opacity, 0.8f);
    kernelrecords::Texel t;
    t.Layer.Color = 0xFF000000u;
    t.StartStroke();
    t.Rec.PenY = -1.5f;
    EXPECT_EQ(EraserTool::ModifyPointPL(1, t.Rec, 1, 1), 0.0f);
    EXPECT_EQ(t.Layer.Color, 0xFF000000u);
}

// The restoring kernels add Degree of full coverage to the start value and never lower what is
// there.
TEST_F(EraserKernels, RestoringRaisesCoverageFromTheStart) {
    struct Case {
        const char *What;
        uint32_t Start, Current, Expected;
    };
    EraserTool::Degree = 0.5f;
    // Half the degree is 127.5 of 255. From 100 that makes 227.5, stored as 227; from 200 it makes
    // 327.5, capped at 255. A current 240 is above 227 and stays, and a start of 0 is left at 0
    // rather than raised to 127.
    const Case Cases[] = {
        {"half the degree up from the start", 100, 50, 227},
        {"at most 255", 200, 200, 255},
        {"a higher current value stays", 100, 240, 240},
        {"nothing where the stroke found no coverage", 0, 0, 0},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        kernelrecords::Texel t;
        t.Layer.Color = c.Start << 24;
        t.StartStroke();
        t.Layer.Color = c.Current << 24;
        EraserTool::ModifyPointInvPL(1, t.Rec, 1, 1);
        EXPECT_EQ(t.Layer.Color >> 24, c.Expected);
    }
    // The grid point gets 0.3 + 0.5 = 0.8, although its current value is 0.1. Measuring the second
    // frame from the current 0.8 would run into full coverage instead.
    kernelrecords::Vertex v;
    v.Layer.Opacity = 0.3f;
    v.StartStroke();
    v.Layer.Opacity = 0.1f;
    EraserTool::ModifyPointInv(1, v.Rec, 1, 1);
    EXPECT_FLOAT_EQ(v.Layer.Opacity, 0.8f);
    EraserTool::ModifyPointInv(1, v.Rec, 1, 1);
    EXPECT_FLOAT_EQ(v.Layer.Opacity, 0.8f) << "a second frame measures from the start again";
}

// The brush list and the current brush are static, so the fixture swaps in three pens of its own
// and puts the former entries back in their old order.
class EraserBrush : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < GP::RadialShapes.Count(); i++) {
            SavedShapes.Add(GP::RadialShapes[i]);
        }
        SavedPtr = GP::CurrentShapePtr;
        SavedIndex = GP::CurrentShape;
        GP::RadialShapes.Free();
        for (SimplePen &s : Shapes) {
            GP::RadialShapes.Add(&s);
        }
        Choose(0);
        // With -1 in both, neither side has a remembered brush, which is the state the first
        // activation in the test depends on.
        EraserTool::PrevBrush = EraserTool::EraserBrush = -1;
    }
    void TearDown() override {
        m_EraserTool.EraserActive = false;
        EraserTool::PrevBrush = EraserTool::EraserBrush = -1;
        // The list still points at Shapes, which are members of this fixture and die with it, so
        // those pointers have to leave the list here.
        GP::RadialShapes.Free();
        for (int i = 0; i < SavedShapes.Count(); i++) {
            GP::RadialShapes.Add(SavedShapes[i]);
        }
        GP::CurrentShapePtr = SavedPtr;
        GP::CurrentShape = SavedIndex;
    }
    // The index and the pointer describe one choice and must change together; the test checks both
    // after a switch.
    void Choose(int i) {
        GP::CurrentShape = i;
        GP::CurrentShapePtr = &Shapes[i];
    }
    SimplePen Shapes[3];
    DynArray<BasicPenShape *> SavedShapes;
    BasicPenShape *SavedPtr = nullptr;
    int SavedIndex = 0;
};

TEST_F(EraserBrush, SurvivesSwitchingToolsBothWays) {
    m_EraserTool.Activate();
    EXPECT_EQ(GP::CurrentShape, 0) << "the first activation takes the current brush";
    Choose(2);
    // Brush 2 is also marked as selected, to show that leaving the eraser empties the selection as
    // well as bringing brush 0 back.
    GP::SelectedShapes.Add(2);
    m_EraserTool.DeActivate();
    EXPECT_EQ(GP::CurrentShape, 0);
    EXPECT_EQ(GP::CurrentShapePtr, &Shapes[0]);
    EXPECT_EQ(GP::SelectedShapes.Count(), 0);
    // Brush 1 is now chosen with the eraser off. Activating must store it for the other tools
    // before brush 2 returns, or the last deactivation would give 0 instead of 1.
    Choose(1);
    m_EraserTool.Activate();
    EXPECT_EQ(GP::CurrentShape, 2) << "the eraser's brush is back";
    EXPECT_EQ(GP::CurrentShapePtr, &Shapes[2]);
    m_EraserTool.DeActivate();
    EXPECT_EQ(GP::CurrentShape, 1) << "and the other tools' brush too";
}

} // namespace
