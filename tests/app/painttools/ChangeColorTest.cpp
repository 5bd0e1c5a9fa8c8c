// The colour-change tool: its kernels on single records (the target in one frame, the cap on
// the blend, no drift under a still pen, frozen paint), the tool bar's hue slider following the
// operation and the panel's pressed button.
#include "app/painttools/ChangeColor.h"

#include "app/core/PackedColor.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "tests/app/painttools/KernelRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using comms::cVec4;
using GP = GeneralPen;

namespace {

// A plain pen whose shape is replaced by one with a fixed weight and fixed channels, so that each
// test sets the strength of a frame directly.
class ColourKernels : public kernelrecords::PlainPen {
protected:
    void SetUp() override {
        PlainPen::SetUp();
        GP::CurrentShapePtr = &Shape;
    }
    // One vertex frame with operation k; answers the new colour word.
    static uint32_t VertexFrame(kernelrecords::Vertex &v, int k) {
        // ColorOpType is one more than the operation's index, and 0 means that no operation is
        // set. Darken, index 2, therefore runs as 3, and the type is back at 0 after the frame.
        GP::ColorOpType = k + 1;
        ChangeColorTool::ModifyPoint(1, v.Rec, 1, 1);
        GP::ColorOpType = 0;
        return v.Layer.Color;
    }
    kernelrecords::FixedShape Shape;
};

TEST_F(ColourKernels, DarkenInOneFrameAndBrightenCappedWithCtrl) {
    struct Case {
        const char *What;
        bool Ctrl;
        uint32_t Expected;
    };
    // The Ctrl row in numbers: 200 x 1.5 = 300 is capped at 255 (FF), 100 becomes 150 (96), and 37
    // becomes 55.5, rounded to 56 (38). The specular byte 80 stays in both rows.
    const Case Cases[] = {
        {"darken gives black", false, 0x80000000u},
        {"with Ctrl x1.5, capped at 255", true, 0x80FF9638u},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        GP::OpSign = c.Ctrl;
        kernelrecords::Vertex v;
        v.Layer.Color = 0x80C86425u; // red 200, green 100, blue 37; specular 128
        v.Layer.Opacity = 1;
        v.StartStroke();
        EXPECT_EQ(VertexFrame(v, 2), c.Expected);
        kernelrecords::Texel t;
        t.Layer.Color = 0x80C86425u;
        t.StartStroke();
        // The texel kernel is called directly, so the type is given as index 2 plus 1, matching
        // the vertex frame above.
        GP::ColorOpType = 3;
        ChangeColorTool::ModifyPointPL(1, t.Rec, 1, 1);
        EXPECT_EQ(t.Layer.Color, c.Expected) << "texel";
    }
}

TEST_F(ColourKernels, AStillPenDoesNotDrift) {
    Shape.Weight = 0.5f;
    kernelrecords::Vertex v;
    v.Layer.Color = 0x00808080u;
    v.Layer.Opacity = 1;
    v.StartStroke();
    // Half weight takes 128 half way to black, which is 64 or hex 40. Each frame blends from the
    // stroke-start colour again and not from the last result, so repeats change nothing.
    const uint32_t First = VertexFrame(v, 2);
    EXPECT_EQ(First, 0x00404040u);
    for (int f = 0; f < 5; f++) {
        EXPECT_EQ(VertexFrame(v, 2), First);
    }
    // From the start colour a weight of 0.25 would give 96, lighter than the 64 already reached,
    // so the current colour wins.
    Shape.Weight = 0.25f;
    EXPECT_EQ(VertexFrame(v, 2), First) << "a lighter frame keeps what a stronger one reached";
}

TEST_F(ColourKernels, MaskStrengthTwoCapsTheBlendAtOne) {
    struct Case {
        float Strength, Weight;
        uint32_t Expected;
    };
    // The blend is strength times weight, at most 1. 2 x 0.7 = 1.4 is cut to 1 and gives black; 1
    // x 0.7 leaves 255 x 0.3 = 76.5, rounded to 77 (4D); 2 x 0.25 leaves 127.5, rounded to 128
    // (80).
    const Case Cases[] = {
        {2, 0.7f, 0x00000000u},
        {1, 0.7f, 0x004D4D4Du},
        {2, 0.25f, 0x00808080u},
    };
    for (const Case &c : Cases) {
        GP::ColorOpacity = c.Strength;
        Shape.Weight = c.Weight;
        kernelrecords::Vertex v;
        v.Layer.Color = 0x00FFFFFFu;
        v.Layer.Opacity = 1;
        v.StartStroke();
        EXPECT_EQ(VertexFrame(v, 2), c.Expected) << c.Strength << " " << c.Weight;
    }
}

TEST_F(ColourKernels, EraseChannelEmptiesCoverageAboveTheBaseLayer) {
    // The fourth channel at 0 is what empties the coverage. The base layer keeps its 0.6, since
    // only layers above it may become transparent.
    Shape.Chan = cVec4(1, 1, 1, 0);
    for (int Layer : {0, 1}) {
        PMS.CurrLayer = Layer;
        kernelrecords::Vertex v;
        v.Layer.Color = 0x00FFFFFFu;
        v.Layer.Opacity = 0.6f;
        v.StartStroke();
        VertexFrame(v, 2);
        EXPECT_FLOAT_EQ(v.Layer.Opacity, Layer > 0 ? 0.0f : 0.6f) << Layer;
    }
}

TEST_F(ColourKernels, FrozenPaintStays) {
    kernelrecords::Vertex v;
    v.Point.Freeze = 1;
    v.Layer.Color = 0x00FFFFFFu;
    v.Layer.Opacity = 1;
    v.StartStroke();
    EXPECT_EQ(VertexFrame(v, 2), 0x00FFFFFFu);
    kernelrecords::Texel t;
    // A texel stores its freeze in 16 bits, so 65535 equals the vertex's 1.
    t.Sum.Freeze = 65535;
    t.Layer.Color = 0xFFFFFFFFu;
    t.StartStroke();
    GP::ColorOpType = 3;
    ChangeColorTool::ModifyPointPL(1, t.Rec, 1, 1);
    EXPECT_EQ(t.Layer.Color, 0xFFFFFFFFu);
}

// A spread of texels desaturated over a second frame, each against the blend worked out channel
// by channel: from the stroke-start colour towards its grey by g over the current coverage, the
// current colour kept where its three channel distances to the grey sum lower.
TEST_F(ColourKernels, TexelBlendsMatchTheChannelByChannelRule) {
    // A fixed seed repeats the same colours in each run, so a failing i can be reproduced. It must
    // not be 0, because shifts and xors would then yield only zeros.
    uint32_t r = 2463534242u;
    auto Next = [&r] {
        r ^= r << 13;
        r ^= r >> 17;
        r ^= r << 5;
        return r;
    };
    int Kept = 0, Blended = 0;
    for (int i = 0; i < 4000; i++) {
        Shape.Weight = float(Next() % 1001) / 1000.0f;
        // The moduli mix the cases: every fourth texel can hit the cap on the blend, every fifth
        // is partly frozen, and every third still has its start colour, as in the first frame of a
        // stroke.
        GP::ColorOpacity = i % 4 == 0 ? 2.0f : 1.0f;
        kernelrecords::Texel t;
        t.Sum.Freeze = uint16_t(i % 5 == 0 ? Next() & 0xFFFFu : 0u);
        t.Start.Color = Next();
        t.Layer.Color = i % 3 == 0 ? t.Start.Color : Next();
        const cVec4 S0 = DW2V4D(t.Start.Color), C = DW2V4D(t.Layer.Color);
        cVec4 T = S0;
        // The target comes from the standard shader itself, so this test checks the blending and
        // not how the grey is made.
        StandardColorShaders()[1]->Modify(T, false, nullptr);
        const float g = std::min(1.0f, Shape.Weight * GP::ColorOpacity) * (1.0f - float(t.Sum.Freeze) / 65535.0f);
        // l is the share the current coverage keeps. With g = 0.5 and C.w = 51, l is 0.5 x 0.2 =
        // 0.1 and Total 0.6, so the start colour weighs 1/6 and the grey 5/6.
        const float l = (1.0f - g) * (C.w / 255.0f), Total = g + l;
        cVec4 N = S0;
        // With no blend and no coverage there is nothing to divide by, and the start colour is
        // expected.
        if (Total > 0.0f) {
            float dN = 0, dC = 0;
            for (int k = 0; k < 3; k++) {
                N[k] = (l * S0[k] + g * T[k]) / Total;
            }
            for (int k = 0; k < 3; k++) {
                dN += std::fabs(N[k] - T[k]);
                dC += std::fabs(C[k] - T[k]);
            }
            if (dN > dC) {
                // Only the three colour channels come from the current colour; the fourth stays
                // that of the start. On equal distances the blend is used.
                N.x = C.x, N.y = C.y, N.z = C.z;
            }
            (dN > dC ? Kept : Blended)++;
        }
        GP::ColorOpType = 1; // desaturate
        ChangeColorTool::ModifyPointPL(1, t.Rec, 1, 1);
        GP::ColorOpType = 0;
        ASSERT_EQ(t.Layer.Color, V4D2DW(N)) << i;
    }
    // Guards against a spread of inputs that would leave one of the two branches untested.
    EXPECT_GT(Kept, 100);
    EXPECT_GT(Blended, 100);
}

std::vector<std::string> g_Sliders;

// Watches which sliders the global tool adds to its tool bar, and puts back the operation it had
// before.
class ColourToolBar : public ::testing::Test {
protected:
    void SetUp() override {
        cTool_Services::AddToolsetSlider = [](const char *Key, const char *, int, float *, float, float) {
            g_Sliders.push_back(Key);
        };
        Operation = m_ChangeColor.Operation;
    }
    void TearDown() override {
        cTool_Services::ResetAll();
        m_ChangeColor.Operation = Operation;
        GP::ColorOpType = 0;
    }
    // Runs one frame with operation k and tells whether it added the hue slider. False also covers
    // a frame that added no sliders at all, so tests look at g_Sliders to tell the two apart.
    bool Frame(int k) {
        m_ChangeColor.Operation = k;
        g_Sliders.clear();
        m_ChangeColor.Process();
        EXPECT_EQ(GP::ColorOpType, 0) << "the operation is set only while the tool works";
        for (const std::string &s : g_Sliders) {
            if (s == "HueShift") {
                return true;
            }
        }
        return false;
    }
    int Operation = 0;
};

TEST_F(ColourToolBar, TheHueSliderFollowsTheOperation) {
    // Brings the tool to a known operation, whatever an earlier test left; whether this frame
    // rebuilds does not matter.
    Frame(5);
    g_Sliders.clear();
    EXPECT_FALSE(Frame(5));
    EXPECT_TRUE(g_Sliders.empty()) << "no rebuild while the operation stays";
    EXPECT_TRUE(Frame(6));
    EXPECT_TRUE(Frame(7));
    EXPECT_FALSE(Frame(5));
    EXPECT_FALSE(g_Sliders.empty()) << "rebuilt without the hue slider";
}

TEST(ColourPanel, TheCurrentOperationIsPressed) {
    BaseWidget *Root = new BaseWidget;
    const char *Names[] = {"COLOROP_DESATURATE", "COLOROP_COLORIZE", "COLOROP_DARKEN", "OTHER", "COLOROP_LIGHTEN"};
    std::vector<FrameWidget *> Frames;
    for (const char *n : Names) {
        FrameWidget *f = new FrameWidget;
        f->Text.Assign(n);
        // All start pressed, so a 0 afterwards shows that the tool cleared the button, and the 1
        // on "OTHER" that it left a foreign name alone.
        f->Pressed = 1;
        Root->AddSubWidget(f);
        Frames.push_back(f);
    }
    const int Saved = m_ChangeColor.Operation;
    // Operations count from 0 in the order of the COLOROP names, so 3 is the lighten button, at
    // position 4 here because "OTHER" lies between.
    m_ChangeColor.Operation = 3;
    m_ChangeColor.FindFunctions(Root);
    const uint8_t Expected[] = {0, 0, 0, 1, 1};
    for (size_t i = 0; i < Frames.size(); i++) {
        EXPECT_EQ(Frames[i]->Pressed, Expected[i]) << Names[i];
    }
    m_ChangeColor.Operation = Saved;
    delete Root;
}

} // namespace
