// The texture preview: zoom and pan steps, the reset, the wireframe cycle, the pattern preview
// switch, the mapping's round trip and the wires of both modes.
#include "app/files/TexPreview.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/shell/ViewOperations.h"
#include "app/shell/UVView.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/ui/BaseWidget.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// The preview keeps its view in globals shared with the rest of the program. Keep and Restore copy
// them through this struct; Keep fills it by position, so the order of the fields must match its
// list.
struct ViewState {
    float Scale, U, V, L, H, RTX, RTY;
};
ViewState Keep() { return {ScaleUV, ShiftU, ShiftV, TexPreviewL, TexPreviewH, GlobalRTX, GlobalRTY}; }
void Restore(const ViewState &s) {
    ScaleUV = s.Scale;
    ShiftU = s.U;
    ShiftV = s.V;
    TexPreviewL = s.L;
    TexPreviewH = s.H;
    GlobalRTX = s.RTX;
    GlobalRTY = s.RTY;
}

class Preview : public ::testing::Test {
protected:
    // Saves the globals before it changes them; TearDown puts them back, so a test may end with a
    // different zoom, shift or picture size.
    void SetUp() override {
        m_Kept = Keep();
        TexPreviewL = 500;
        TexPreviewH = 480;
        GlobalRTX = GlobalRTY = 1024;
        ScaleUV = 2;
        ShiftU = ShiftV = 0;
        PenInterface::DrawWF = 0;
    }
    void TearDown() override {
        Restore(m_Kept);
        PenInterface::DrawWF = 0;
        Widgets::lastKey = 0;
    }
    ViewState m_Kept;
};

TEST_F(Preview, ZoomPanAndResetSteps) {
    PenInterface *PI = PenInterface::instance();
    // Each key is sent five times and a step is a factor of 1.1, so from 2 zooming in ends at 2 /
    // 1.61051 = 1.2418 and zooming out at 3.2210. Key 72 must leave the scale alone.
    struct Row {
        int Key;
        float Factor;
    } Keys[] = {{107, 1 / std::pow(1.1f, 5.0f)}, {187, 1 / std::pow(1.1f, 5.0f)}, {109, std::pow(1.1f, 5.0f)},
                {189, std::pow(1.1f, 5.0f)},    {72, 1.0f}};
    for (const Row &r : Keys) {
        ScaleUV = 2;
        // The handler takes its key from this global instead of a parameter.
        Widgets::lastKey = r.Key;
        for (int i = 0; i < 5; i++) {
            PI->TexPreviewKeydown();
        }
        EXPECT_NEAR(ScaleUV, 2 * r.Factor, 1e-5f) << r.Key;
    }
    // The factor is exp((y - x) / 200): a drag of (0, 200) gives e, (200, 0) gives 1 / e, and
    // equal parts cancel out.
    struct Drag {
        comms::cVec2 d;
        float Factor;
    } Drags[] = {{{0, 200}, std::exp(1.0f)}, {{200, 200}, 1.0f}, {{200, 0}, std::exp(-1.0f)}};
    for (const Drag &r : Drags) {
        ScaleUV = 2;
        PenInterface::ScaleTexPreview(r.d);
        EXPECT_NEAR(ScaleUV, 2 * r.Factor, 1e-5f) << r.d.x << "," << r.d.y;
    }
    // A pan follows the mouse: the texel under the cursor moves with it.
    const comms::cVec2 Before = CalcPV_UV(100, 100);
    // The drag's y points up while picture y points down, so (30, -20) moves the texel from (100,
    // 100) to (130, 120).
    PenInterface::MoveTexPreview(comms::cVec2(30, -20));
    const comms::cVec2 After = CalcPV_UV(130, 120);
    EXPECT_NEAR(After.x, Before.x, 1e-5f);
    EXPECT_NEAR(After.y, Before.y, 1e-5f);
    EXPECT_TRUE(PI->TexPreviewReset());
    // The reset fits the texture's width into the picture: 1024 texels over 500 pixels is 2.048
    // texels per pixel.
    EXPECT_FLOAT_EQ(ScaleUV, 1024.0f / 500.0f);
    EXPECT_EQ(ShiftU, 0);
    EXPECT_EQ(ShiftV, 0);
    // The argument is a percentage of the whole width: 50 shows 512 texels over 500 pixels, and
    // 400 is cut to 100.
    PI->TexPreviewScale(50);
    EXPECT_FLOAT_EQ(ScaleUV, 512.0f / 500.0f);
    PI->TexPreviewScale(400);
    EXPECT_FLOAT_EQ(ScaleUV, 1024.0f / 500.0f) << "never beyond the whole width";
    for (int Expected : {1, 2, 0}) {
        EXPECT_TRUE(PI->TexPreviewWire());
        EXPECT_EQ(PenInterface::DrawWF, Expected);
    }
}

// A pending view choice is applied once and cleared.
TEST_F(Preview, ViewTexturesAppliesThePendingChoice) {
    PenInterface *PI = PenInterface::instance();
    static int Shown, Frozen;
    auto *KeptShift = cShell_Services::AutoShift;
    auto *KeptFreeze = cShell_Services::SetFeezeView;
    cShell_Services::AutoShift = [](BaseWidget *) { Shown++; };
    // A call with false would subtract 100, so it could not pass for the expected 0 or 1.
    cShell_Services::SetFeezeView = [](bool f) { Frozen += f ? 1 : -100; };
    const int KeptShade = PenInterface::ShadeMode, KeptView = CurTexView;
    // Choices 0 to 2 name a texture view and open it through AutoShift; 3 to 8 freeze the view and
    // set the shade mode to the choice less 3, so 6 gives 3. The other values tried change
    // nothing. The 9 in a row means the global kept its marker.
    const struct {
        int Choice;
        int Shown, Frozen, Shade, View;
    } Rows[] = {{-1, 0, 0, 9, 9}, {0, 1, 0, 9, 0}, {2, 1, 0, 9, 2}, {3, 0, 1, 0, 9},
                {6, 0, 1, 3, 9},  {8, 0, 1, 5, 9}, {9, 0, 0, 9, 9}, {42, 0, 0, 9, 9}};
    for (const auto &r : Rows) {
        Shown = Frozen = 0;
        PenInterface::ShadeMode = 9;
        CurTexView = 9;
        GeneralPen::ViewType = r.Choice;
        PI->ViewTextures();
        EXPECT_EQ(Shown, r.Shown) << r.Choice;
        EXPECT_EQ(Frozen, r.Frozen) << r.Choice;
        EXPECT_EQ(PenInterface::ShadeMode, r.Shade) << r.Choice;
        EXPECT_EQ(CurTexView, r.View) << r.Choice;
        EXPECT_EQ(GeneralPen::ViewType, -1) << r.Choice;
        // The choice was consumed by the first call, so a second must raise neither counter.
        PI->ViewTextures();
        EXPECT_EQ(Shown + Frozen, r.Shown + r.Frozen) << "applied once, " << r.Choice;
    }
    PenInterface::ShadeMode = KeptShade;
    CurTexView = KeptView;
    cShell_Services::AutoShift = KeptShift;
    cShell_Services::SetFeezeView = KeptFreeze;
}

// Picture pixels to UV and back; the error is counted in parts of the picture's width.
TEST_F(Preview, MappingRoundTrips) {
    std::mt19937 Rng(7);
    // Positions reach past the 500 x 480 picture on all sides, since the mapping must also hold
    // for points outside it.
    std::uniform_real_distribution<float> Pos(-200, 700), Scale(0.05f, 20), Shift(-3, 3);
    for (int i = 0; i < 10000; i++) {
        ScaleUV = Scale(Rng);
        ShiftU = Shift(Rng);
        ShiftV = Shift(Rng);
        const float x = Pos(Rng), y = Pos(Rng);
        const comms::cVec2 uv = CalcPV_UV(x, y);
        const comms::cVec2 p = CalcPV_XY(uv.x, uv.y);
        // Dividing by the picture's width makes the bound 0.005 of a pixel; y uses the same
        // divisor.
        ASSERT_LE(std::fabs(p.x - x) / TexPreviewL, 1e-5f) << i;
        ASSERT_LE(std::fabs(p.y - y) / TexPreviewL, 1e-5f) << i;
    }
}

TEST_F(Preview, PatternPreviewSwitch) {
    PenInterface *PI = PenInterface::instance();
    const int Kept = GeneralPen::HideTexPreview;
    GeneralPen::HideTexPreview = 0;
    Widgets::lastKey = 72;
    EXPECT_FALSE(PI->ToggleTexPreview(1)) << "H without Ctrl";
    EXPECT_EQ(GeneralPen::HideTexPreview, 0);
    // Argument 0 cycles the three states without looking at the key, which is still H from the
    // refused call above.
    for (int Expected : {1, 2, 0}) {
        EXPECT_TRUE(PI->ToggleTexPreview(0));
        EXPECT_EQ(GeneralPen::HideTexPreview, Expected);
    }
    const bool Ext = PenInterface::ExtendedMtlOp;
    // Non-zero so that a reset can be seen. The reset is expected only when the switch turns the
    // extended mode on, and that depends on the state the test found, hence the condition below.
    PenInterface::MtlNavyType = 1;
    EXPECT_TRUE(PI->ToggleTexPreview(2));
    EXPECT_EQ(PenInterface::ExtendedMtlOp, !Ext);
    if (PenInterface::ExtendedMtlOp) {
        EXPECT_EQ(PenInterface::MtlNavyType, 0);
    }
    PenInterface::ExtendedMtlOp = Ext;
    PenInterface::MtlNavyType = 0;
    GeneralPen::HideTexPreview = Kept;
}

// A 2 x 2 quad grid whose base face is its outline: mode 1 draws the outline, mode 2 all
// edges; faces of another texture or hidden draw nothing.
TEST_F(Preview, WiresOfBothModes) {
    PolyMesh M;
    meshbuild::QuadGrid(M, 2, 2);
    // Corners of the 3 x 3 grid are numbered row by row, so these are its four outer ones. The
    // first is repeated to close the ring, which gives four edges.
    for (unsigned int c : {0u, 2u, 8u, 6u, 0u}) {
        M.CarcassCorners.add(0, c);
    }
    for (int f = 0; f < M.Faces.Count(); f++) {
        M.Faces[f].RTIndex = 0;
        M.Faces[f].Visible = 1;
    }
    // Bit 0 marks the first edge of face 0 as a seam; the outline's first edge covers it and must
    // take the seam colour.
    M.Faces[0].UVSeamMask = 1;
    TexPreviewL = 400;
    GlobalRTX = GlobalRTY = 400;
    // At 1.25 texels per pixel the 400 texels take 400 / 1.25 = 320 pixels, which leaves 40 on
    // each side: the outline runs from 40 to 360.
    ScaleUV = 1.25f; // the unit square fills the middle 320 pixels
    BaseUVX = BaseUVY = 0;
    const Rct Screen{0, 0, 400, 400};
    std::vector<PreviewWire> W;
    CollectPreviewWires(M, 1, 0, Screen, W);
    ASSERT_EQ(W.size(), 4u);
    auto OnOutline = [](comms::cVec2 p) {
        const bool x = std::fabs(p.x - 40) < 1e-3f || std::fabs(p.x - 360) < 1e-3f;
        const bool y = std::fabs(p.y - 40) < 1e-3f || std::fabs(p.y - 360) < 1e-3f;
        return x || y;
    };
    for (const PreviewWire &w : W) {
        EXPECT_TRUE(OnOutline(w.a) && OnOutline(w.b));
        EXPECT_TRUE(std::fabs(w.a.x - w.b.x) < 1e-3f || std::fabs(w.a.y - w.b.y) < 1e-3f);
    }
    EXPECT_EQ(W[0].Color, 0xFF00FFFFu) << "the base face's first edge is a seam";
    CollectPreviewWires(M, 2, 0, Screen, W);
    // Four faces with four edges each: an inner edge is listed once for each of its two faces. It
    // is 16 and not 20 because the collector empties W before filling it.
    EXPECT_EQ(W.size(), 16u);
    CollectPreviewWires(M, 2, 1, Screen, W);
    EXPECT_TRUE(W.empty()) << "another texture";
    M.Faces[1].Visible = 0;
    CollectPreviewWires(M, 2, 0, Screen, W);
    EXPECT_EQ(W.size(), 12u);
    // The rectangle misses the picture altogether, so no wire is kept although the mode and
    // texture match.
    CollectPreviewWires(M, 2, 0, Rct{1000, 1000, 10, 10}, W);
    EXPECT_TRUE(W.empty()) << "off the picture";
    CollectPreviewWires(M, 0, 0, Screen, W);
    EXPECT_TRUE(W.empty());
}

} // namespace
