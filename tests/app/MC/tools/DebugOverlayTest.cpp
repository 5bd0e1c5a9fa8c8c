// The debug overlay drawn on the OpenGL backend under SDL's offscreen driver, and its lists.
#include "app/MC/tools/DebugOverlay.h"
#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/MC/tools/VoxLayerIO.h"
#include "app/MC/tools/VoxLayerOps.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/render/Mesh.h"
#include "excomms/cMeshConatainer.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/KeyState.h"
#include "app/ui/UniText.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "tests/comms/render/GLWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

using comms::cRender;
using comms::cVec3;

namespace {

// Virtual key codes the fake key query reports as down. It is a global because the platform hooks
// are plain function pointers, so the lambdas stored there cannot capture a fixture member.
std::set<int> g_Held;
// The cleared background: the label boxes darken it.
const comms::cColor Grey(0.5f, 0.5f, 0.5f, 1);

// Swaps the key hooks, view matrix, InitVP and measure scale in SetUp and puts them back in
// TearDown, since they are process-wide. Tests fill the debug lists, draw them through Frame or
// Shot and compare the pixels with GreyPixel.
class DebugOverlay : public rendertest::GLWindow {
protected:
    void SetUp() override {
        rendertest::GLWindow::SetUp();
        InitWinCodes();
        SavedKeyDown = comms::cInput_Platform::IsPlatformKeyDown;
        SavedActive = comms::cInput_Platform::IsWindowActive;
        comms::cInput_Platform::IsWindowActive = [] { return true; };
        // The query arrives with a platform code, so each held virtual key is translated first;
        // that lets the tests name keys by their Windows numbers, such as 27 for Esc.
        comms::cInput_Platform::IsPlatformKeyDown = [](int Code) {
            for (int vk : g_Held) {
                if (comms::cInput::ToPlatformCode(GetCodeByVK(vk)) == Code) {
                    return true;
                }
            }
            return false;
        };
        g_Held.clear();
        // Looking down -Z from z = 10 at the origin.
        m_Viewer.SetLookAtViewProjection({0, 0, 10}, {0, 0, 0}, 60, comms::cRect(0, 0, W, H), 0.1f, 100.0f);
        cRender::SetViewer(&m_Viewer);
        cRender::SetWorldMatrix(comms::cMat4::Identity);
        SavedM = *IRS->GetWorldViewProjTM();
        IRS->SetWorldViewProjTM(m_Viewer.m_ViewProjection);
        SavedVP = InitVP;
        SavedScale = GeneralPen::MeasureScale;
        InitVP = Rct{0, 0, float(W), float(H)};
        ClearDbg();
        DbgCells.Clear();
        // The background is read back from an empty frame rather than computed from Grey, so the
        // rounding of 0.5 to a byte does not matter. Alpha is masked off, as in the later
        // comparisons.
        GreyPixel = AtTop(Shot([] {}), 0, 0) & 0xFFFFFF;
    }
    void TearDown() override {
        ClearDbg();
        DbgCells.Clear();
        g_Held.clear();
        InitVP = SavedVP;
        IRS->SetWorldViewProjTM(SavedM);
        GeneralPen::MeasureScale = SavedScale;
        comms::cInput_Platform::IsPlatformKeyDown = SavedKeyDown;
        comms::cInput_Platform::IsWindowActive = SavedActive;
        rendertest::GLWindow::TearDown();
    }
    // One frame of the overlay with the keys held; the pixels, row 0 at the bottom.
    std::vector<unsigned char> Frame(std::set<int> Keys = {}) {
        // Acquire runs once with the keys down, so the drawing sees them, and again after the
        // release, so that a held key does not carry over into the next frame.
        g_Held = std::move(Keys);
        comms::cInput::Acquire();
        auto p = Shot(DrawDbgPoints);
        g_Held.clear();
        comms::cInput::Acquire();
        return p;
    }
    // Draw's pixels in a fresh target, row 0 at the bottom.
    std::vector<unsigned char> Shot(void (*Draw)()) {
        const int Nearest = cRender::GetSamplerStateID(comms::cFilter::Nearest, comms::cAddressMode::Clamp,
                                                       comms::cAddressMode::Clamp, comms::cAddressMode::Clamp);
        const int Target = cRender::AddRenderTarget(W, H, comms::cFormat::Rgba8, Nearest, false, 1);
        const int Depth = cRender::AddRenderDepth(Target);
        const int Face = 0;
        cRender::PushRenderTarget(&Target, 1, Depth, &Face, false);
        cRender::SetViewer(&m_Viewer);
        cRender::Clear(true, true, Grey, 1.0f);
        // Whatever the draw leaves batched is flushed while this target is still bound; after the
        // pop it would miss the saved image.
        Draw();
        ::rsFlush();
        cRender::PopRenderTarget();
        comms::cImage Image;
        EXPECT_TRUE(cRender::SaveRenderTarget(Target, &Image));
        const unsigned char *p = Image.GetPixels(0);
        // Copied out because the pixels belong to the local Image. The size assumes four bytes per
        // pixel, as the Rgba8 target gives.
        return std::vector<unsigned char>(p, p + size_t(W) * H * 4);
    }
    // Counts pixels that differ from the background in a colour channel; a difference in alpha
    // alone is not counted.
    int Lit(const std::vector<unsigned char> &p) const {
        int n = 0;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                n += (AtTop(p, x, y) & 0xFFFFFF) != GreyPixel;
            }
        }
        return n;
    }
    bool (*SavedKeyDown)(int) = nullptr;
    bool (*SavedActive)() = nullptr;
    Rct SavedVP{};
    comms::cMat4 SavedM;
    float SavedScale = 1.0f;
    uint32_t GreyPixel = 0;
};

} // namespace

TEST_F(DebugOverlay, AScreenPointIsItsExactColour) {
    // The argument holds alpha, red, green and blue from the high byte down, while a read-back
    // pixel has red lowest, so 0xFFFF0000 comes back as 0x0000FF.
    AddDbgScreenPoint(10, 12, 0xFFFF0000u);
    const auto p = Frame();
    EXPECT_EQ(AtTop(p, 10, 12) & 0xFFFFFF, 0x0000FFu) << "red in the low byte";
    EXPECT_EQ(Lit(p), 49) << "a 7-pixel square";
}

TEST_F(DebugOverlay, AfterClearDbgANewScreenPointHasItsOwnColour) {
    AddDbgScreenPoint(10, 12, 0xFFFF0000u);
    ClearDbg();
    // Colours are matched to points by index. Had ClearDbg kept the old colour list, this point
    // would take the stale red at index 0 instead of its green.
    AddDbgScreenPoint(30, 20, 0xFF00FF00u);
    const auto p = Frame();
    EXPECT_EQ(AtTop(p, 30, 20) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(AtTop(p, 10, 12) & 0xFFFFFF, GreyPixel);
}

TEST_F(DebugOverlay, PointsAndLabelsBehindTheCameraAreNotDrawn) {
    struct Case {
        cVec3 At;
        bool Drawn;
    };
    // The eye is at z = 10 looking down -Z, so z = 20 and z = 10.05 are behind it, the latter by
    // only 0.05. With x = y = 0 both would still divide out to the middle of the screen, so a
    // missing depth test would show as lit pixels.
    const Case Cases[] = {{{0, 0, 0}, true}, {{1, 1, -5}, true}, {{0, 0, 20}, false}, {{0, 0, 10.05f}, false}};
    for (const Case &c : Cases) {
        ClearDbg();
        AddDbgPoint(c.At, 0xFFFFFFFFu);
        EXPECT_EQ(Lit(Frame()) > 0, c.Drawn) << c.At.z;
        ClearDbg();
        AddDbgText(c.At, 0xFFFFFFFFu, "%s", "x");
        EXPECT_EQ(Lit(Frame({17, 18})) > 0, c.Drawn) << "label at " << c.At.z;
    }
}

TEST_F(DebugOverlay, EscEmptiesTheListsDrawnLabelsOnlyWithCtrlAndAlt) {
    struct Case {
        std::set<int> Keys;
        bool Emptied, LabelsEmptied;
    };
    // 27 is Esc, 17 Ctrl and 18 Alt. The third row shows that Ctrl without Alt leaves the label in
    // place.
    const Case Cases[] = {{{}, false, false}, {{27}, true, false}, {{27, 17}, true, false}, {{27, 17, 18}, true, true}};
    for (const Case &c : Cases) {
        ClearDbg();
        DbgCells.Clear();
        AddDbgPoint({0, 0, 0}, 0xFFFFFFFFu);
        AddDbgScreenPoint(5, 5, 0xFFFFFFFFu);
        AddDbgLine({-1, 0, 0}, {1, 0, 0}, 0xFFFFFFFFu, 0xFFFFFFFFu);
        AddDbgAABB({{-1, -1, -1}, {1, 1, 1}});
        AddDbgAABB2({{-1, -1, -1}, {1, 1, 1}}, 0xFF00FF00u);
        AddDbgCell(0, 0, 0);
        AddDbgNumber({0, 0, 0}, 7, 0xFFFFFFFFu);
        Frame(c.Keys);
        // One item went into each list, but a line is stored as two end points with a colour for
        // each, hence 2 * n below. The colour lists are counted too, because they must stay in
        // step with the positions.
        const int n = c.Emptied ? 0 : 1;
        EXPECT_EQ(DbgPoints.Count(), n);
        EXPECT_EQ(DbgPointsColors.Count(), n);
        EXPECT_EQ(DbgScreenPoints.Count(), n);
        EXPECT_EQ(DbgLines.Count(), 2 * n);
        EXPECT_EQ(DbgColor.Count(), 2 * n);
        EXPECT_EQ(DbgAABB.Count(), n);
        EXPECT_EQ(DbgAABB2Color.Count(), n);
        EXPECT_EQ(DbgCells.Count(), n);
        EXPECT_EQ(DbgNumbers.Count(), c.LabelsEmptied ? 0 : 1);
    }
    AddDbgCell(1, 2, 3);
    ClearDbg();
    EXPECT_EQ(DbgCells.Count(), 1) << "ClearDbg keeps the cells";
}

TEST_F(DebugOverlay, MissingColoursAreTheDefault) {
    // Added straight to the list, so no colour goes with it and the drawing has to fall back
    // instead of reading past the colour list. Magenta reads the same in either channel order.
    DbgScreenPoints.Add(cVec3(20, 20, 0));
    const auto p = Frame();
    EXPECT_EQ(AtTop(p, 20, 20) & 0xFFFFFF, 0xFF00FFu);
}

TEST_F(DebugOverlay, AnEightSegmentCircleCloses) {
    AddDbgCircle({1, 2, 3}, {0, 0, 1}, 2.0f, 0xFF123456u, 8);
    ASSERT_EQ(DbgLines.Count(), 16);
    EXPECT_EQ(DbgLines[15], DbgLines[0]);
    // Pairs each segment's end with the next one's start, 1 with 2 up to 13 with 14; end 15 was
    // matched with start 0 above.
    for (int i = 1; i + 1 < DbgLines.Count(); i += 2) {
        EXPECT_EQ(DbgLines[i], DbgLines[i + 1]) << "joined at " << i;
        EXPECT_NEAR((DbgLines[i] - cVec3(1, 2, 3)).Length(), 2.0f, 1e-5f);
    }
    EXPECT_EQ(DbgColor.Count(), 16);
    AddDbgCircle({0, 0, 0}, {1, 0, 0}, 1.0f, 0, 0);
    EXPECT_EQ(DbgLines.Count(), 16) << "no segments, no lines";
}

TEST_F(DebugOverlay, LabelsAreCutAndKeepWideWidths) {
    const std::string Long(5000, 'a');
    AddDbgText({0, 0, 0}, 0xFFFFFFFFu, "%s", Long.c_str());
    ASSERT_EQ(DbgNumbers.Count(), 1);
    // 4095 characters and a terminator make 4096; the rest of the 5000 is dropped.
    EXPECT_EQ(DbgNumbers[0]->_str.Length(), 4095);
    AddDbgNumber({0, 0, 0}, -42, 0);
    EXPECT_STREQ(DbgNumbers[1]->_str.ToCharPtr(), "-42");
    EXPECT_EQ(DbgNumbers[1]->Height, 12);
    // A width past the largest 16-bit value has to stop at 65535 rather than wrap. At 16 units a
    // letter the text is 65520 wide and still fits, so the font decides which branch applies.
    EXPECT_EQ(int(DbgNumbers[0]->Width), GetUStrWidth(DbgNumbers[0]->_str.ToCharPtr()) > 65535
                                             ? 65535
                                             : GetUStrWidth(DbgNumbers[0]->_str.ToCharPtr()));
}

TEST_F(DebugOverlay, MeasuringTicksArePowersOfTenApart) {
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float g, PixelsPerUnit;
        int Ticks;
        float Step;
    };
    // A length of 0.37 takes step 0.1 and 3 whole ticks. At 50 pixels per unit that step would
    // span just 5 pixels, so the step stays 1 and no tick fits. Exactly 10 keeps step 1 with 10
    // ticks. Zero, negative, infinite and NaN lengths must end with no ticks and step 1.
    const Case Cases[] = {
        {0.37f, 1e4f, 3, 0.1f}, {37.0f, 1e4f, 3, 10.0f}, {0.37f, 50.0f, 0, 1.0f}, {5.0f, 1.0f, 5, 1.0f},
        {10.0f, 1.0f, 10, 1.0f}, {0.0f, 1e4f, 0, 1.0f}, {-3.0f, 1e4f, 0, 1.0f}, {Inf, 1e4f, 0, 1.0f},
        {NaN, 1e4f, 0, 1.0f},
    };
    for (const Case &c : Cases) {
        // Starts at a value no case expects, so a call that returns without setting the step is
        // caught.
        float Step = -1;
        const int n = DbgMeasTicks(c.g, Step, [&](float s) { return s * c.PixelsPerUnit; });
        EXPECT_EQ(n, c.Ticks) << c.g;
        EXPECT_NEAR(Step, c.Step, c.Step * 1e-5f) << c.g;
    }
}

TEST_F(DebugOverlay, AMeasuringLineDrawsEvenWithoutAMeasureScale) {
    for (float m : {0.0f, std::numeric_limits<float>::infinity(), 1.0f}) {
        GeneralPen::MeasureScale = m;
        // The line is green and its ticks red, so the ticks can be counted on their own below.
        const auto p = Shot([] { DrawMeasLine({-3, 0, 0}, {3, 0, 0}, 0xFF00FF00u, 0xFFFF0000u, false); });
        EXPECT_GT(Lit(p), 0) << m;
        int Red = 0;
        for (int x = 0; x < W; x++) {
            for (int y = 0; y < H; y++) {
                Red += (AtTop(p, x, y) & 0xFFFFFF) == 0x0000FFu;
            }
        }
        EXPECT_EQ(Red > 0, m == 1.0f) << "ticks only at a finite positive scale, " << m;
    }
}

// The curve-profile preview: nine copies of the profile scaled by 50, one every 50 x StepY,
// in the shader's "Color" (a test shader showing its red channel doubled).
TEST_F(DebugOverlay, TheCurveProfilePreviewDrawsNineGreyCopiesAlongY) {
    // Doubling turns the expected 0.5 into 255 with no green or blue, which cannot be mistaken for
    // the half-grey background.
    rendertest::WriteShader("tempcurvtest", "// Vertex shader\n"
                                            "attribute vec3 Pos;\n"
                                            "uniform mat4 g_WorldViewProjectionMatrix;\n"
                                            "void main() { gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0); }\n"
                                            "// Fragment shader\n"
                                            "uniform vec4 Color;\n"
                                            "void main() { gl_FragColor = vec4(Color.x * 2.0, 0.0, 0.0, 1.0); }\n");
    ASSERT_EQ(TempCurvMesh, nullptr);
    TempCurvMeshInstances.Clear();
    EXPECT_EQ(Lit(Shot(DrawTempCurvMesh)), 0) << "nothing without a profile";
    EXPECT_EQ(TempCurvMeshInstances.Count(), 0);

    // A square of side 0.01 facing the camera: 0.5 units once scaled.
    comms::cMeshConatainer m;
    // Bit 0 of i picks the x side and bit 1 the y side, so the corners run in rows, not around the
    // square.
    for (int i = 0; i < 4; i++) {
        m.Positions.Add(cVec3(i & 1 ? 0.005f : -0.005f, i & 2 ? 0.005f : -0.005f, 0));
        m.TexCoords.Add(comms::cVec2(0, 0));
    }
    m.Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
    // The order 0, 1, 3, 2 walks around the outline; 0, 1, 2, 3 would cross over itself.
    for (int k : {0, 1, 3, 2}) {
        m.Polys.Add(comms::cVec<int, 3>{{k, k, -1}});
    }
    m.Objects.Add(comms::cObject{"profile", comms::cMat4::Identity});
    TempCurvMesh = CreateStaticFromRawMesh(&m);
    ASSERT_NE(TempCurvMesh, nullptr);
    const int Shader = IRS->GetShaderID("tempcurvtest", comms::cVertex::PositionNormalTextured::FormatID, "");
    ASSERT_NE(Shader, -1);
    TempCurvMesh->setShader(Shader);
    const float KeptStep = cuimp.StepY;
    cuimp.StepY = 0.024f; // copies 1.2 units apart, y = -4.8 .. 4.8
    const auto p = Shot(DrawTempCurvMesh);
    // The step and the mesh are put back before the checks below, because a failing ASSERT leaves
    // the test and the globals would stay changed.
    cuimp.StepY = KeptStep;
    cVoxel_Services::DeleteDisplayMesh(TempCurvMesh);
    TempCurvMesh = nullptr;

    ASSERT_EQ(TempCurvMeshInstances.Count(), 9);
    for (int i = 0; i < 9; i++) {
        SCOPED_TRACE(i);
        // The probe scales by 50 to (0.5, 1), then moves by 1.2 per copy: y is -3.8 for copy 0, 1
        // for copy 4 and 5.8 for copy 8.
        const cVec3 c = cVec3::TransformCoordinate(cVec3(0.01f, 0.02f, 0), TempCurvMeshInstances[i]);
        EXPECT_NEAR(c.x, 0.5f, 1e-5f);
        EXPECT_NEAR(c.y, 1.0f + float(i - 4) * 50 * 0.024f, 1e-4f);
    }
    EXPECT_EQ(cRender::GetWorldMatrix(), comms::cMat4::Identity);
    // The middle column crosses nine separate red squares.
    int Runs = 0;
    bool In = false;
    for (int y = 0; y < H; y++) {
        const uint32_t c = AtTop(p, W / 2, y) & 0xFFFFFF;
        const bool Red = c != GreyPixel;
        if (Red) {
            EXPECT_NEAR(int(c & 0xFF), 255, 2) << "Color (0.5, 0.5, 0.5, 1), doubled";
            EXPECT_EQ(c >> 8, 0u);
        }
        // Adds one only where background turns to red. The squares are 0.5 high and 1.2 apart, so
        // a gap of 0.7 separates the runs.
        Runs += Red && !In;
        In = Red;
    }
    EXPECT_EQ(Runs, 9);
    TempCurvMeshInstances.Clear();
}
