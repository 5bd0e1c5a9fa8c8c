// The move, rotate and scale widgets the voxel tool makes on a handled curve point, drawn in a
// hidden window and told apart from an empty view by their axis colours
// ("HandleWidgets.<look>.png" in the working folder).
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/render/RenderSystem.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "comms/render/cWidget.h"
#include "tests/app/MC/WidgetView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using comms::cRender;
using comms::cVec3;

namespace {

// Pixel counts of one read-back picture by axis colour. A pixel adds to at most one of the three,
// since each test wants its own channel above 120 and both others below 80.
struct Tally {
    int Red = 0, Green = 0, Blue = 0;
};

class HandleWidgets : public widgettest::WidgetView {
protected:
    // The mode, the flag and the curve selection outlive a test, so each goes back here before the
    // base class tears down the view. Index -1 stands for no handled point, as in the "none" row.
    void TearDown() override {
        m_VoxelSculptTool.ResetHandlers();
        VoxelSculptTool::CurrentMode = 0;
        VoxelSculptTool::ApplyToWholeCurve = false;
        m_VoxelSculptTool.CurvesBox.CurCurve = m_VoxelSculptTool.CurvesBox.CurPoint = -1;
        WidgetView::TearDown();
    }
};

TEST_F(HandleWidgets, AHandledPointShowsTheThreeWidgetsInTheAxisColours) {
    constexpr int SW = 320, SH = 240;
    m_Viewer.SetLookAtViewProjection({60, 50, 90}, {0, 0, 0}, 60, comms::cRect(0, 0, SW, SH), 1, 5000);
    SetupVPTM();
    const int Nearest = cRender::GetSamplerStateID(comms::cFilter::Nearest, comms::cAddressMode::Clamp,
                                                   comms::cAddressMode::Clamp, comms::cAddressMode::Clamp);
    const int Target = cRender::AddRenderTarget(SW, SH, comms::cFormat::Rgba8, Nearest, false, 1);
    comms::RegisterImageCodecs();
    auto Shot = [&](const std::string &Name) {
        cRender::PushRenderTarget(&Target, 1, -1, nullptr, false);
        cRender::SetViewer(&m_Viewer);
        cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        // A widget that was not made is a null pointer and is skipped, so the "none" picture keeps
        // nothing but the clear colour. Depth and cull state are set again before each widget, so
        // what one leaves behind does not reach the next.
        for (comms::cWidget *w : {VoxelSculptTool::MoveTool, VoxelSculptTool::RotTool, VoxelSculptTool::ScaleTool}) {
            if (w != nullptr) {
                cRender::SetDepthState(-1);
                cRender::SetCullMode(comms::cCullMode::None);
                w->OnRender();
            }
        }
        ::rsFlush();
        cRender::PopRenderTarget();
        comms::cImage Image;
        EXPECT_TRUE(cRender::SaveRenderTarget(Target, &Image));
        EXPECT_TRUE(comms::SaveImage(
            (std::filesystem::current_path() / ("HandleWidgets." + Name + ".png")).string().c_str(), Image));
        Tally t;
        const unsigned char *p = Image.GetPixels(0);
        // Four bytes make a pixel, so i steps from pixel to pixel. (200, 40, 40) counts as red,
        // while (200, 200, 40) and the black background count as nothing.
        for (int i = 0; i < SW * SH * 4; i += 4) {
            const int R = p[i], G = p[i + 1], B = p[i + 2];
            t.Red += R > 120 && G < 80 && B < 80;
            t.Green += G > 120 && R < 80 && B < 80;
            t.Blue += B > 120 && R < 80 && G < 80;
        }
        return t;
    };
    VoxelSculptTool::CurrentMode = 32;
    // The rotate widget is made only for the whole curve; without this flag RotTool would stay
    // null and the "handled" row would fail.
    VoxelSculptTool::ApplyToWholeCurve = true;
    SplineBox &Box = m_VoxelSculptTool.CurvesBox;
    Box.DragState = 0;
    VoxelSculptTool::BindPoint.Pos = {0, 0, 0};
    struct Row {
        const char *Look;
        int Point;
        bool Widgets;
    } Rows[] = {{"none", -1, false}, {"handled", 0, true}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Look);
        Box.CurCurve = Box.CurPoint = r.Point;
        // This call makes the widgets from the selection set just above, so it has to come before
        // the shot.
        m_VoxelSculptTool.ProcessHandlers();
        EXPECT_EQ(VoxelSculptTool::MoveTool != nullptr, r.Widgets);
        EXPECT_EQ(VoxelSculptTool::RotTool != nullptr, r.Widgets);
        EXPECT_EQ(VoxelSculptTool::ScaleTool != nullptr, r.Widgets);
        const Tally t = Shot(r.Look);
        if (r.Widgets) {
            // Each axis colour shows on arrows, rings and handles.
            EXPECT_GT(t.Red, 100);
            EXPECT_GT(t.Green, 100);
            EXPECT_GT(t.Blue, 100);
        } else {
            // No count can be negative, so a zero sum means that each of the three is zero.
            EXPECT_EQ(t.Red + t.Green + t.Blue, 0);
        }
    }
}

} // namespace
