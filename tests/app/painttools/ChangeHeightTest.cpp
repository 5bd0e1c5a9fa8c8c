// The height-change kernels on single records: magnify and minify from the stroke-start depth,
// strokes that follow one another, what stays, and Ctrl's swap for the frame.
#include "app/painttools/ChangeHeight.h"

#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "tests/app/painttools/KernelRecords.h"

#include <gtest/gtest.h>

using comms::cVec3;

namespace {

// Saves the tool's static operation and degree, which outlive a test, and fixes the degree at 0.5.
// At full weight magnify then multiplies a depth by 1.5 and minify divides it by 1.5.
class HeightKernels : public kernelrecords::PlainPen {
protected:
    void SetUp() override {
        PlainPen::SetUp();
        Op = ChangeHeightTool::CurOp;
        Degree = ChangeHeightTool::ModDegree;
        ChangeHeightTool::ModDegree = 0.5f;
    }
    void TearDown() override {
        ChangeHeightTool::CurOp = Op;
        ChangeHeightTool::ModDegree = Degree;
        PlainPen::TearDown();
    }
    int Op = 0;
    float Degree = 0.5f;
};

TEST_F(HeightKernels, StrokesScaleTheStartDepth) {
    struct Case {
        const char *What;
        int Op;
        float Start;
        int Strokes, Frames;
        float Freeze;
        float Expected;
    };
    const Case Cases[] = {
        {"magnify: 2 units to 3 however long the pen stays", 0, 2, 1, 4, 0, 3},
        {"a second stroke starts from 3", 0, 2, 2, 1, 0, 4.5f},
        {"minify: 2 units to 2/1.5", 1, 2, 1, 3, 0, 2 / 1.5f},
        {"a dent is magnified too", 0, -2, 1, 1, 0, -3},
        {"zero displacement stays", 0, 0, 1, 1, 0, 0},
        {"zero displacement stays when minified", 1, 0, 1, 1, 0, 0},
        {"a frozen point stays", 0, 2, 1, 1, 1, 2},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        ChangeHeightTool::CurOp = c.Op;
        kernelrecords::Vertex v;
        v.Point.Freeze = c.Freeze;
        // The vertex keeps its displacement as a vector, here along z alone, and the texel as one
        // number. Both kernels must reach the same depth.
        v.Layer.Offset = cVec3(0, 0, c.Start);
        kernelrecords::Texel t;
        t.Sum.Freeze = uint16_t(c.Freeze * 65535);
        t.Layer.Depth = c.Start;
        for (int s = 0; s < c.Strokes; s++) {
            // Taken once per stroke, outside the frame loop: frames scale the depth kept here, so
            // four frames still give 2 x 1.5 = 3. A second stroke starts from that 3 and reaches
            // 4.5.
            v.StartStroke();
            t.StartStroke();
            for (int f = 0; f < c.Frames; f++) {
                ChangeHeightTool::ModifyPoint(1, v.Rec, 1, 1);
                ChangeHeightTool::ModifyPointPL(1, t.Rec, 1, 1);
            }
        }
        EXPECT_NEAR(v.Layer.Offset.z, c.Expected, 1e-5f);
        EXPECT_NEAR(t.Layer.Depth, c.Expected, 1e-5f) << "texel";
    }
}

TEST_F(HeightKernels, AWeakerFrameDoesNotUndoAStrongerOne) {
    kernelrecords::FixedShape Shape;
    GeneralPen::CurrentShapePtr = &Shape;
    kernelrecords::Vertex v;
    v.Layer.Offset = cVec3(0, 0, 2);
    v.StartStroke();
    ChangeHeightTool::ModifyPoint(1, v.Rec, 1, 1);
    // Alone, this weight would raise the start depth of 2 only to about 2.2, so the 3 from the
    // full-weight frame has to stay.
    Shape.Weight = 0.2f;
    ChangeHeightTool::ModifyPoint(1, v.Rec, 1, 1);
    EXPECT_FLOAT_EQ(v.Layer.Offset.z, 3);
    // Moves the record out of the pen's reach, where the kernel answers 0.
    v.Rec.PenX = 1;
    EXPECT_EQ(ChangeHeightTool::ModifyPoint(1, v.Rec, 1, 1), 0.0f) << "outside the pen";
}

} // namespace

namespace {

TEST(HeightPanel, TheChosenOperationIsPressed) {
    BaseWidget *Root = new BaseWidget;
    FrameWidget *Buttons[2] = {new FrameWidget, new FrameWidget};
    Buttons[0]->Text.Assign("MAGNIFY");
    Buttons[1]->Text.Assign("MINIFY");
    for (FrameWidget *b : Buttons) {
        Root->AddSubWidget(b);
    }
    const int Saved = ChangeHeightTool::CurOp;
    // Operation 0 is magnify and 1 is minify, the same order as Buttons.
    ChangeHeightTool::CurOp = 1;
    m_ChHeight.RescanCounter = 0;
    m_ChHeight.FindFunctions(Root);
    EXPECT_EQ(Buttons[0]->Pressed, 0);
    EXPECT_EQ(Buttons[1]->Pressed, 1);
    // Drawing a button marks it by its number.
    ChangeHeightTool::CurOp = 0;
    // The buttons still hold 0 and 1 from the scan, so both have to flip. OnFnPaint gets only a
    // number and finds its button through CurrentWidget, which must be set before each call.
    for (int i = 0; i < 2; i++) {
        BaseWidget::CurrentWidget = Buttons[i];
        m_ChHeight.OnFnPaint(i);
    }
    // Cleared before the widgets are deleted, so the global does not point at a dead button.
    BaseWidget::CurrentWidget = nullptr;
    EXPECT_EQ(Buttons[0]->Pressed, 1);
    EXPECT_EQ(Buttons[1]->Pressed, 0);
    ChangeHeightTool::CurOp = Saved;
    delete Root;
}

} // namespace
