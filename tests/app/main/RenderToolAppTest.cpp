// The render room's tool in the running program on a voxel ball: the still's area outlined
// in yellow, and the interactive render settling frame by frame until the camera moves.
#include "app/MC/render/AORenderer.h"
#include "app/MC/render/RenderParams.h"
#include "app/MC/render/RenderTool.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicTool.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/app/MC/MCTestField.h"

#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using comms::cMat4;

namespace {

constexpr uint32_t Yellow = 0xFF00FFFFu; // R, G, B, A from the low byte up

void CopyShaders() {
    std::error_code e;
    std::filesystem::copy(pelmtest::SourceDir() + "/data/Shaders", std::string(getenv("HOME")) + "/Shaders",
                          std::filesystem::copy_options::recursive, e);
}

// The red, green and blue bytes of a window rectangle, row by row.
std::vector<int> Area(const pelmtest::OffscreenApp &App, int x0, int y0, int x1, int y1) {
    std::vector<int> Out;
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            const uint32_t p = App.Pixel(x, y);
            Out.push_back(int(p & 0xFF));
            Out.push_back(int((p >> 8) & 0xFF));
            Out.push_back(int((p >> 16) & 0xFF));
        }
    }
    return Out;
}

double MeanAbsDifference(const std::vector<int> &a, const std::vector<int> &b) {
    double Sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        Sum += std::abs(a[i] - b[i]);
    }
    return a.empty() ? 0.0 : Sum / double(a.size());
}

class RenderToolApp : public ::testing::Test {
protected:
    void SetUp() override { KeptIncremental = VolumeObject::Incremental; }
    void TearDown() override {
        RParam.RealtimeRender = false;
        RParam.ViewSize = 0;
        // The drawing compiled the voxel shaders for a context that is gone with the program.
        VoxelSculptTool::ShadersState = 7;
        RParam.Lights.reset_class(&RParam.Lights);
        // The tool's drawing switches the incremental redraw off for good.
        VolumeObject::Incremental = KeptIncremental;
        AssignVO(nullptr);
        RootVTree.ChildObjects.DeleteAll();
    }
    // A lit voxel ball in front of the camera, and the render tool active.
    static void Scene() {
        VoxTreeBranch *b = RootVTree.Add("Ball", false, &cMat4::Identity);
        ASSERT_NE(b, nullptr);
        VolumeObject &o = *b->Vob;
        FillField(o, -26, 26, [](int x, int y, int z) { return BallValue(x, y, z, 0, 0, 0, 20); });
        MeshAll(o);
        o.CreateWholeMesh();
        o.Shader.AssignShader("mcubes");
        AssignVO(&o);
        comms::cViewer *View = comms::cRender::s_Viewer;
        ASSERT_NE(View, nullptr);
        View->SetLookAtViewProjection({0, 0, 120}, {0, 0, 0}, 60, View->m_State.Viewport, 1, 1000);
        RParam.ViewSize = 1;
        RParam.ViewSizeX = 640;
        RParam.ViewSizeY = 480;
        BasicTool::ActivateTool("RenderTool");
        ASSERT_TRUE(m_RenderTool.IsActive());
    }
    bool KeptIncremental = false;
};

} // namespace

TEST_F(RenderToolApp, OutlinesTheCustomSizeInYellow) {
    pelmtest::OffscreenApp App(1024, 768, CopyShaders);
    ASSERT_TRUE(App.IsUp());
    App.Steps(2);
    Scene();
    RParam.RealtimeRender = false;
    App.Steps(3);
    ASSERT_TRUE(App.Shoot());
    // Left edge at truncate(512 - 320), top edge at truncate(384 - 240).
    EXPECT_TRUE(App.ExpectPixel(192, 300, Yellow, 2, "left edge") ||
                App.ExpectPixel(193, 300, Yellow, 2, "left edge, one pixel in"));
    EXPECT_TRUE(App.ExpectPixel(300, 144, Yellow, 2, "top edge") ||
                App.ExpectPixel(300, 145, Yellow, 2, "top edge, one pixel in"));
    EXPECT_NE(App.Pixel(512, 384), Yellow) << "the ball, not the outline, in the middle";
    BasicTool::DeactivateAll();
    // The voxel frame's textures belong to this program's context.
    AORenderer::DeleteTempTextures();
    App.Steps(1);
}

TEST_F(RenderToolApp, InteractiveRenderSettlesAndRestartsWhenTheCameraMoves) {
    pelmtest::OffscreenApp App(1024, 768, CopyShaders);
    ASSERT_TRUE(App.IsUp());
    App.Steps(2);
    Scene();
    RParam.RealtimeRender = true;
    // The middle of the ball, away from the outline and the panels.
    auto Frame = [&] {
        App.Step();
        EXPECT_TRUE(App.Shoot());
        return Area(App, 432, 304, 592, 464);
    };
    std::vector<std::vector<int>> Frames;
    for (int k = 0; k < 60; k++) {
        Frames.push_back(Frame());
    }
    const double Early = MeanAbsDifference(Frames[2], Frames[12]);
    const double Late = MeanAbsDifference(Frames[45], Frames[55]);
    EXPECT_GT(AOR.StepCount, 50) << "one step a frame, never cleared";
    EXPECT_GT(Early, 0.0) << "the first steps change the picture";
    EXPECT_LT(Late, Early * 0.5) << "later steps change it less: " << Early << " then " << Late;

    // Orbiting the camera a little: the accumulation starts again.
    comms::cViewer *View = comms::cRender::s_Viewer;
    View->SetLookAtViewProjection({30, 10, 116}, {0, 0, 0}, 60, View->m_State.Viewport, 1, 1000);
    std::vector<std::vector<int>> After;
    for (int k = 0; k < 14; k++) {
        After.push_back(Frame());
    }
    EXPECT_LT(AOR.StepCount, 20);
    const double Again = MeanAbsDifference(After[2], After[12]);
    EXPECT_GT(Again, Late * 1.5) << "the moved view changes as fast as at the start: " << Again << " after " << Late;
    BasicTool::DeactivateAll();
    // The voxel frame's textures belong to this program's context.
    AORenderer::DeleteTempTextures();
    App.Steps(1);
}
