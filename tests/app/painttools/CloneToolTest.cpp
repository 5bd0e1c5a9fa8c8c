// The clone tool: the source positions of every clone type (with the Ctrl+click and the first
// press), the pen copy's fallback without symmetry pairs, and the kernels against a screen
// cache filled by hand (opacity, transparent paint, channels, freeze).
#include "app/painttools/CloneTool.h"

#include "app/core/PackedColor.h"
#include "app/painttools/TopoSymm.h"
#include "tests/app/painttools/KernelRecords.h"
#include "tests/app/painttools/ToolPlane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using comms::cVec2;
using comms::cVec3;
using comms::cVec4;
using CT = CloneTool;
using GP = GeneralPen;

namespace {

// The clone settings and source as they start, put back after each case.
struct CloneState {
    // Saving on construction and restoring on destruction lets a test change the static settings
    // freely, even when an ASSERT returns early.
    CloneState() { Save(); }
    ~CloneState() { Restore(); }
    void Save() {
        Type = CT::CloneType, Sectors = CT::NumSectors, Ccw = CT::CCW;
        // The slots of D pair with the assignments in Restore by index alone, so a setting added
        // here needs the same slot there and a larger array.
        D[0] = CT::Dx, D[1] = CT::Dy, D[2] = CT::SymmCx, D[3] = CT::SymmCy, D[4] = CT::AltCx, D[5] = CT::AltCy;
        D[6] = CT::DirX, D[7] = CT::DirY, D[8] = CT::DepthOpacity, D[9] = CT::ColorOpacity;
    }
    void Restore() {
        CT::CloneType = Type, CT::NumSectors = Sectors, CT::CCW = Ccw;
        CT::Dx = D[0], CT::Dy = D[1], CT::SymmCx = D[2], CT::SymmCy = D[3], CT::AltCx = D[4], CT::AltCy = D[5];
        CT::DirX = D[6], CT::DirY = D[7], CT::DepthOpacity = D[8], CT::ColorOpacity = D[9];
        // The screen cache is emptied and UVMode set to false rather than put back to a saved
        // value, so pixels filled by hand do not reach the next test.
        CT::PBUFF.Clear();
        CT::PBUFF.UVMode = false;
    }
    int Type = 0, Sectors = 4;
    bool Ccw = true;
    float D[10] = {};
};

TEST(CloneSource, EveryTypeMapsThePenToItsSource) {
    struct Case {
        const char *What;
        int Type;
        cVec2 Click, First; // Ctrl+click, then the first press (skipped when Click.x < 0)
        int Sectors;
        bool Ccw;
        cVec2 Pen, Source;
    };
    // The mirror row has its centre at (100, 100) and its press 10 to the right, so only x is
    // reflected: 2 * 100 - 120 = 80, and y stays 130. Invert reflects both: 2 * 50 - 60 = 40 and 2
    // * 50 - 70 = 30. Four sectors turn by 90 degrees, taking the offset (10, 0) to (0, 10); two
    // turn by 180, taking it to (-10, 0).
    const Case Cases[] = {
        {"translate: 50 left and 60 below", CT::CLONE_TRANSLATE, {100, 200}, {150, 260}, 4, true, {150, 260}, {100, 200}},
        {"translate: the offset stays", CT::CLONE_TRANSLATE, {100, 200}, {150, 260}, 4, true, {10, 20}, {-40, -40}},
        {"mirror across the line at right angles to the first press", CT::CLONE_MIRROR, {100, 100}, {110, 100}, 4, true,
         {120, 130}, {80, 130}},
        {"mirror with the press on the centre: the pen itself", CT::CLONE_MIRROR, {100, 100}, {100, 100}, 4, true,
         {120, 130}, {120, 130}},
        {"invert through the centre", CT::CLONE_INVERT, {50, 50}, {-1, -1}, 4, true, {60, 70}, {40, 30}},
        {"four sectors counter-clockwise: right to above", CT::CLONE_SECTOR, {50, 50}, {-1, -1}, 4, true, {60, 50},
         {50, 60}},
        {"four sectors clockwise: right to below", CT::CLONE_SECTOR, {50, 50}, {-1, -1}, 4, false, {60, 50}, {50, 40}},
        {"no sectors is held to two", CT::CLONE_SECTOR, {50, 50}, {-1, -1}, 0, true, {60, 50}, {40, 50}},
        {"then four works", CT::CLONE_SECTOR, {50, 50}, {-1, -1}, 4, true, {60, 50}, {50, 60}},
        {"the mirrored view: the pen itself", CT::SymmetryCopyMode, {-1, -1}, {-1, -1}, 4, true, {7, 8}, {7, 8}},
        {"the pen copy has no source", CT::SC_PEN_COPY, {-1, -1}, {-1, -1}, 4, true, {7, 8}, {0, 0}},
    };
    // One state covers the whole table and nothing is reset between rows, so a row that skips the
    // click runs with whatever source the rows before it left.
    CloneState State;
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        CT::CloneType = c.Type;
        CT::NumSectors = c.Sectors;
        CT::CCW = c.Ccw;
        if (c.Click.x >= 0) {
            CT::OnCtrlClick(c.Click);
        }
        // The press has to follow the Ctrl+click because the offset is measured between them:
        // (150, 260) - (100, 200) = (50, 60), which puts the source of pen (10, 20) at (-40, -40).
        if (c.First.x >= 0) {
            CT::OnFirstClick(c.First);
        }
        const cVec2 s = CT::GetClonePos(c.Pen);
        EXPECT_NEAR(s.x, c.Source.x, 1e-3f);
        EXPECT_NEAR(s.y, c.Source.y, 1e-3f);
        cVec2 t = c.Pen;
        // The in-place form must give exactly the position GetClonePos returned, hence the
        // comparison without a tolerance.
        CT::TransformClonePos(t);
        EXPECT_EQ(t.x, s.x);
        EXPECT_EQ(t.y, s.y);
    }
}

// The replacement message box captures nothing, so it leaves its call count and texts in these
// globals for the test to read.
int g_Boxes = 0;
std::string g_Caption, g_Text;

class CloneFrame : public toolplane::Plane {};

TEST_F(CloneFrame, ThePenCopyWithoutPairsFallsBackToTranslateAndAsks) {
    CloneState State;
    // The fallback is only reached while there are no symmetry pairs, so pairs left by another
    // test would make the rest meaningless.
    ASSERT_EQ(TopoSymmTool::Order1.Count(), 0);
    auto SavedBox = IRS_Services::ShowModalMessageBox;
    g_Boxes = 0;
    IRS_Services::ShowModalMessageBox = [](const char *Text, const char *Caption, const char *const *, int Count,
                                           int) {
        g_Boxes++;
        g_Caption = Caption;
        g_Text = Text;
        return Count; // the last button: Cancel
    };
    CT::CloneType = CT::SC_PEN_COPY;
    Frame(m_CloneTool, cVec3(1.5f, 1.5f, 0), cVec3(1.5f, 1.5f, 0));
    // The real message box goes back as soon as the frame is done, before the results are checked.
    IRS_Services::ShowModalMessageBox = SavedBox;
    EXPECT_EQ(CT::CloneType, CT::CLONE_TRANSLATE);
    EXPECT_EQ(g_Boxes, 1);
    EXPECT_EQ(g_Caption, TextManager::GetText("SETUP_TOP_SYMM"));
    EXPECT_EQ(g_Text, TextManager::GetText("TOP_SYMM_MISS"));
    // Cancel must not lead into the symmetry tool. The check allows any other active tool, and
    // also that tool while it is not active.
    EXPECT_FALSE(BasicTool::ActiveTool()->IsActive() && BasicTool::ActiveTool()->Name == "TopoSymmTool");
}

class CloneKernels : public kernelrecords::PlainPen {
protected:
    // The cache shows Sample over cell 0 (screen pixels 0 to 31, the UV view's mapping unchanged),
    // and the source is the point itself.
    void Fill(const PixCell &Sample) {
        // Emptying the cache first leaves only the pixels written below. The ASSERTs here return
        // from Fill alone, so the calling test carries on after a failure.
        CT::PBUFF.Clear();
        CT::PBUFF.UVMode = true;
        for (unsigned y = 0; y < 32; y++) {
            for (unsigned x = 0; x < 32; x++) {
                PixCell *p = CT::PBUFF.GetPix0(x, y);
                ASSERT_NE(p, nullptr);
                *p = Sample;
            }
        }
        // The pixels are written directly and no frame is drawn, so the cell's valid flag is set
        // by hand.
        CellInfo **Cell = CT::PBUFF.Cells.get(bi_DWORD{0, 0});
        ASSERT_NE(Cell, nullptr);
        (*Cell)->Valid.store(true);
        CT::CloneType = CT::CLONE_TRANSLATE;
        CT::Dx = CT::Dy = 0;
    }
    // As a member it is built before SetUp and destroyed after TearDown, so it brackets everything
    // the fixture changes.
    CloneState State;
};

// Green in the third row: sample 100 and stroke start 120 at opacity 0.5 give 110, and pen weight
// 0.5 moves the current 20 halfway there, to 65. Coverage goes the same way: 0.8 and 0.5 give
// 0.65, then halfway from 1 is 0.825. With a layer opacity of 0 there is no paint to mix with, so
// the weight of 0.3 is ignored.
TEST_F(CloneKernels, VertexColourBlendsByOpacityWeightAndCoverage) {
    // Sample: blue 200, green 100, red 50, specular 20, coverage 0.8.
    const PixCell Sample{0.0f, 0.0f, cVec3(200, 100, 50), 20, 0.8f};
    struct Case {
        const char *What;
        float Shape, Kappa, Opacity;
        bool Colour, Specular;
        cVec4 Expected; // blue, green, red, specular
        float ExpectedOpacity;
    };
    // Current colour (10, 20, 30, 40), stroke start (110, 120, 130, 140) at coverage 0.5.
    const Case Cases[] = {
        {"full weight, full opacity: the sample", 1, 1, 1, true, true, {200, 100, 50, 20}, 0.8f},
        {"opacity 0.5: half sample, half stroke start", 1, 0.5f, 1, true, true, {155, 110, 90, 80}, 0.65f},
        {"opacity 0.5 at pen weight 0.5", 0.5f, 0.5f, 1, true, true, {82.5f, 65, 60, 60}, 0.825f},
        {"transparent paint takes the sample whole", 0.3f, 1, 0, true, true, {200, 100, 50, 20}, 0.8f},
        {"colour off: colour stays, specular and coverage cloned", 1, 1, 1, false, true, {10, 20, 30, 20}, 0.8f},
    };
    Fill(Sample);
    kernelrecords::FixedShape Shape;
    GP::CurrentShapePtr = &Shape;
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        Shape.Weight = c.Shape;
        CT::ColorOpacity = c.Kappa;
        GP::EnableChannel[0] = false;
        GP::EnableChannel[1] = c.Colour;
        GP::EnableChannel[3] = c.Specular;
        kernelrecords::Vertex v;
        // Any position inside the 32 x 32 filled pixels would do, as they all hold the same
        // sample.
        v.Rec.TexU = 10;
        v.Rec.TexV = 12;
        // The stroke start is written directly instead of through StartStroke, so that it differs
        // from the current paint and the two blends can be told apart.
        v.Start.Color = 0x8C827870u; // 140, 130, 120, 110
        v.Start.Opacity = 0.5f;
        v.Layer.Color = 0x281E140Au; // 40, 30, 20, 10
        v.Layer.Opacity = c.Opacity;
        CT::ModifyPoint(1, v.Rec, 1, 1);
        const cVec4 Got = DW2V4D(v.Layer.Color);
        for (int k = 0; k < 4; k++) {
            // Colours are stored as whole bytes, so an expected 82.5 can only be met within a
            // tolerance.
            EXPECT_NEAR(Got[k], c.Expected[k], 1.0f) << k;
        }
        EXPECT_NEAR(v.Layer.Opacity, c.ExpectedOpacity, 1e-5f);
    }
}

TEST_F(CloneKernels, TexelWeightAndChannels) {
    const PixCell Sample{0.5f, 0.0f, cVec3(200, 100, 50), 20, 1.0f};
    Fill(Sample);
    struct Case {
        const char *What;
        uint16_t Freeze;
        bool Colour;
        float Weight;
        uint32_t Colour32;
        float Depth;
    };
    // The packed result reads coverage 255, red 50, green 100, blue 200 from the top byte down.
    // Freeze 32768 leaves 1 - 32768 / 65535 = 0.49999 of the weight, which takes the depth from 0
    // to about 0.25. Turning colour off leaves depth cloning untouched.
    const Case Cases[] = {
        {"unfrozen: the sample", 0, true, 1.0f, 0xFF3264C8u, 0.5f},
        {"freeze 32768: a little under half", 32768, true, 32767.0f / 65535, 0, 0.25f},
        {"colour off keeps colour", 0, false, 1.0f, 0x80102030u, 0.5f},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        GP::EnableChannel[1] = c.Colour;
        GP::EnableChannel[3] = false;
        kernelrecords::Texel t;
        t.Sum.Freeze = c.Freeze;
        t.Layer.Color = 0x80102030u;
        t.StartStroke();
        const float w = CT::ModifyPointPL(1, t.Rec, 1, 1);
        EXPECT_NEAR(w, c.Weight, 1e-6f);
        // A divisor of 65536 would give exactly 0.5, so the strict upper bound pins the scale to
        // 65535. The mixed colour of this row is not compared.
        if (c.Freeze != 0) {
            EXPECT_LT(w, 0.5f);
            EXPECT_GT(w, 0.4999f);
        } else {
            EXPECT_EQ(t.Layer.Color, c.Colour32);
        }
        EXPECT_NEAR(t.Layer.Depth, c.Depth, 1e-4f);
    }
}

} // namespace
