// Mode 32 in a hidden window under SDL's offscreen driver: a branching curve network, a ribbon
// and a filled patch drawn by the curve set, and the move, rotate and scale widgets on the
// current point, told apart by pixel statistics ("CurveModes.png" in the working folder).
#include "app/MC/prims/SplineBox.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "comms/render/cWidget.h"
#include "tests/app/MC/WidgetView.h"
#include "tests/app/MC/WorkFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using comms::cRender;
using comms::cVec3;

namespace {

// The render target, the viewer's rectangle, InitVP and the pixel indexing share this size, so
// they stay in agreement when it changes.
constexpr int SW = 320, SH = 240;

// Draws the tool's static curve box and its widgets into an offscreen target, reads the picture
// back into Pixels, and lets the test count pixels by colour around projected world points.
class CurveModesShot : public widgettest::WidgetView {
protected:
    static void SetUpTestSuite() { EnsureWorkFolder(); }
    void SetUp() override {
        WidgetView::SetUp();
        (void)rendertest::DataDir();
        // "Color" as it is, unlit, so the curve meshes show wherever they cover.
        rendertest::WriteShader("curvemodes", "// Vertex shader\n"
                                              "attribute vec3 Pos;\n"
                                              "uniform mat4 g_WorldViewProjectionMatrix;\n"
                                              "void main() { gl_Position = g_WorldViewProjectionMatrix * vec4(Pos, 1.0); }\n"
                                              "// Fragment shader\n"
                                              "uniform vec4 Color;\n"
                                              "void main() { gl_FragColor = vec4(clamp(Color.xyz * 0.5, 0.0, 1.0), 1.0); }\n");
        KeptVO = CurVObj;
        CurVObj = nullptr;
        KeptVP = InitVP;
        InitVP = Rct{0, 0, float(SW), float(SH)};
        // The eye is off the z axis on purpose of the check: seen straight along z, the z axis of
        // a widget at the centre would shrink towards a point and leave little blue to count.
        m_Viewer.SetLookAtViewProjection({60, -120, 300}, {0, 0, 0}, 60, comms::cRect(0, 0, SW, SH), 1, 5000);
        SetupVPTM();
        VoxelSculptTool::CurrentMode = 32;
        VoxelSculptTool::ApplyToWholeCurve = true;
    }
    // The handlers and the shared curve box are cleared first and the base class goes last, the
    // reverse of SetUp, so the tool's cleanup runs while what the base set up still exists.
    void TearDown() override {
        m_VoxelSculptTool.ResetHandlers();
        SplineBox &Box = m_VoxelSculptTool.CurvesBox;
        Box.Clear();
        Box.CurCurve = -1;
        Box.CoarsePreview = false;
        VoxelSculptTool::CurrentMode = 0;
        VoxelSculptTool::ApplyToWholeCurve = false;
        cVoxelTool_Services::ResetAll();
        CurVObj = KeptVO;
        InitVP = KeptVP;
        WidgetView::TearDown();
    }
    // Rows of three numbers and of one can be mixed: {{1}, {-60, 100, 0}} starts at existing point
    // 1 and adds one new point, which is how a branch shares its root. The radius r applies to new
    // points; a reused point keeps its own.
    static int Curve(const std::vector<std::vector<float>> &Pts, float r, const cVec3 &Up = cVec3(0, 0, 0)) {
        SplineBox &Box = m_VoxelSculptTool.CurvesBox;
        const int c = Box.AddCurve();
        for (const std::vector<float> &p : Pts) {
            VertAttrib a;
            // Three numbers make a new point, one reuses an existing point.
            a.PointIndex = uint16_t(p.size() == 1 ? int(p[0]) : Box.AddPoint(cVec3(p[0], p[1], p[2]), cVec3(r, r, r)));
            a.Up = Up;
            Box.Curves[c]->Attribs.Add(a);
        }
        return c;
    }
    comms::cVec2 Screen(const cVec3 &p) {
        comms::cVec2 s;
        m_Viewer.WorldToClosestScreenPoint(p, &s);
        // The projected y grows upwards, so it is flipped to match the window rows that In
        // expects.
        return comms::cVec2(s.x, float(SH) - s.y);
    }
    struct Tally {
        int Lit = 0, Red = 0, Green = 0, Blue = 0;
    };
    // Window pixels, y down.
    Tally In(int x0, int y0, int x1, int y1) const {
        Tally t;
        // Clamped to the picture, so a rectangle reaching past an edge counts fewer pixels instead
        // of reading outside the buffer. The upper bounds are exclusive.
        for (int y = std::max(0, y0); y < std::min(SH, y1); y++) {
            for (int x = std::max(0, x0); x < std::min(SW, x1); x++) {
                // The rows are stored bottom up: window pixel (0, 0) is in row 239 and starts at
                // byte 239 * 320 * 4 = 305920.
                const unsigned char *q = &Pixels[(size_t(SH - 1 - y) * SW + size_t(x)) * 4];
                const int R = q[0], G = q[1], B = q[2];
                t.Lit += R + G + B > 30;
                // One channel has to be strong and the other two weak, so a grey of 128, 128, 128
                // counts as lit but as none of the three colours.
                t.Red += R > 120 && G < 80 && B < 80;
                t.Green += G > 120 && R < 80 && B < 80;
                t.Blue += B > 120 && R < 80 && G < 80;
            }
        }
        return t;
    }
    // Returns void because ASSERT_TRUE needs that. A failed read-back ends just this function, so
    // the test checks afterwards that Pixels is not empty.
    void Shot() {
        const int Nearest = cRender::GetSamplerStateID(comms::cFilter::Nearest, comms::cAddressMode::Clamp,
                                                       comms::cAddressMode::Clamp, comms::cAddressMode::Clamp);
        const int Target = cRender::AddRenderTarget(SW, SH, comms::cFormat::Rgba8, Nearest, false, 1);
        const int Depth = cRender::AddRenderDepth(Target);
        const int Face = 0;
        cRender::PushRenderTarget(&Target, 1, Depth, &Face, false);
        cRender::SetViewer(&m_Viewer);
        cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        cRender::SetBlendState(cRender::GetBlendStateID(comms::cBlendFactor::SrcAlpha, comms::cBlendFactor::InvSrcAlpha,
                                                        comms::cBlendMode::Add, 0xF));
        m_VoxelSculptTool.CurvesBox.Render(false);
        cRender::SetBlendState(-1);
        for (comms::cWidget *w : {VoxelSculptTool::MoveTool, VoxelSculptTool::RotTool, VoxelSculptTool::ScaleTool}) {
            if (w != nullptr) {
                cRender::SetDepthState(-1);
                cRender::SetCullMode(comms::cCullMode::None);
                w->OnRender();
            }
        }
        ::rsFlush();
        // Popped after the flush, so drawing that is still queued goes into this target and not
        // into the one below it.
        cRender::PopRenderTarget();
        comms::cImage Image;
        ASSERT_TRUE(cRender::SaveRenderTarget(Target, &Image));
        // Has to come before SaveImage, which needs a codec for the .png name.
        comms::RegisterImageCodecs();
        EXPECT_TRUE(comms::SaveImage((std::filesystem::current_path() / "CurveModes.png").string().c_str(), Image));
        const unsigned char *p = Image.GetPixels(0);
        // Copied, 320 * 240 * 4 = 307200 bytes, because Image is local and its memory ends with
        // this function.
        Pixels.assign(p, p + size_t(SW) * SH * 4);
    }

    std::vector<unsigned char> Pixels;
    VolumeObject *KeptVO = nullptr;
    Rct KeptVP{};
};

TEST_F(CurveModesShot, NetworkRibbonPatchAndHandlesOnTheCurrentPoint) {
    SplineBox &Box = m_VoxelSculptTool.CurvesBox;
    Box.Clear();
    Box.CoarsePreview = true;
    // The network: a curve and a branch leaving its middle point (index 1).
    const int Net = Curve({{-100, 40, 0}, {-60, 60, 0}, {-20, 40, 0}}, 4);
    // Index 1 is the network's middle point just because the box was cleared above and the network
    // was added first; another curve added before it would shift the number.
    Curve({{1}, {-60, 100, 0}}, 4);
    const int Ribbon = Curve({{20, 70, 0}, {60, 80, 0}, {100, 70, 0}}, 6, cVec3(0, 0, 1));
    Box.Curves[Ribbon]->SurfaceStrip = true;
    const int Patch = Curve({{-40, -70, 0}, {40, -70, 0}, {40, -20, 0}, {-40, -20, 0}}, 3);
    // The strip and fill flags are set before the loop below builds the meshes, so that the meshes
    // are built with them.
    Box.Curves[Patch]->FilledInside = true;
    for (int i = 0; i < Box.Curves.Count(); i++) {
        SplineCurve &c = *Box.Curves[i];
        c.CreateTempStructures(Box);
        ASSERT_NE(c.RenderMesh, nullptr) << i;
        // The shader is set on the mesh that CreateTempStructures has just made, so it cannot be
        // moved before that call.
        c.RenderMesh->setShader(IRS->GetShaderID("curvemodes", comms::cVertex::PositionNormalTextured::FormatID, ""));
    }
    // The handles on the network's middle point.
    Box.CurCurve = Net;
    Box.CurPoint = 1;
    Box.DragState = 0;
    // The position is copied from the same point that CurPoint names, so the widgets and the
    // selection agree when ProcessHandlers runs.
    VoxelSculptTool::BindPoint.Pos = Box.Points[1].Pos;
    m_VoxelSculptTool.ProcessHandlers();
    ASSERT_NE(VoxelSculptTool::MoveTool, nullptr);
    ASSERT_NE(VoxelSculptTool::RotTool, nullptr);
    ASSERT_NE(VoxelSculptTool::ScaleTool, nullptr);
    Shot();
    ASSERT_FALSE(Pixels.empty());
    auto Around = [&](const cVec3 &p, int r) {
        const comms::cVec2 s = Screen(p);
        // The rectangle covers 2r by 2r pixels: 36 for r = 3, 64 for r = 4 and 576 for r = 12. The
        // limits below are to be read against these areas.
        return In(int(s.x) - r, int(s.y) - r, int(s.x) + r, int(s.y) + r);
    };
    EXPECT_GT(Around(cVec3(-60, 85, 0), 3).Lit, 10) << "the branch";
    // The probe lies on the straight line between the first two points, a quarter of the way: from
    // (-100, 40) to (-60, 60) that is (-90, 45).
    EXPECT_GT(Around(cVec3(-90, 45, 0), 3).Lit, 10) << "the network's first segment";
    EXPECT_GT(Around(cVec3(60, 80, 0), 4).Lit, 30) << "the ribbon";
    // Centred on the middle of the four corners. More than 500 of 576 pixels have to be lit, which
    // an outline alone would not reach.
    EXPECT_GT(Around(cVec3(0, -45, 0), 12).Lit, 500) << "the patch's inside is filled";
    EXPECT_EQ(Around(cVec3(100, -80, 0), 10).Lit, 0) << "empty space";
    // The widgets' axis colours anywhere in the view (the curves are grey).
    const Tally h = In(0, 0, SW, SH);
    EXPECT_GT(h.Red, 100) << "the widgets' x axis";
    EXPECT_GT(h.Green, 100) << "the widgets' y axis";
    EXPECT_GT(h.Blue, 100) << "the widgets' z axis";
}

} // namespace
