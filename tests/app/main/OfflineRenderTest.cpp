// The offline render of the running program: the settings' "Render" button on a voxel sphere,
// written as a PNG over the background and as a TGA with alpha, read back from the files.
#include "app/MC/render/AORenderer.h"
#include "app/MC/render/RenderParams.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MainServices.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RgbaImage.h"
#include "comms/image/cImage.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/app/MC/MCTestField.h"

#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using comms::cImage;
using comms::cMat4;

namespace {

void CopyShaders() {
    std::error_code e;
    std::filesystem::copy(pelmtest::SourceDir() + "/data/Shaders", std::string(getenv("HOME")) + "/Shaders",
                          std::filesystem::copy_options::recursive, e);
}

// Bytes R, G, B, A of the pixel x, y counted from the top-left corner.
const uint8_t *At(const cImage &Image, int x, int y) {
    return Image.GetPixels(0) + (size_t(Image.Height - 1 - y) * size_t(Image.Width) + size_t(x)) * 4;
}

bool Load(const std::string &Path, cImage &Image) {
    if (!LoadRgbaImage(Image, Path.c_str())) {
        return false;
    }
    ARGB2RGBA(Image);
    return true;
}

} // namespace

TEST(OfflineRender, StillOfTheVoxelSphereIntoPngAndTga) {
    pelmtest::OffscreenApp App(1024, 768, CopyShaders);
    ASSERT_TRUE(App.IsUp());
    App.Steps(2);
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
    const int W = int(InitVP.w), H = int(InitVP.h);
    ASSERT_GT(W, 0);

    // The background as the frame draws it, for the corners.
    cImage Back;
    comms::cRender::Clear(true, true, comms::cColor(0, 0, 0, 0), 1.0f);
    cMain_Services::RenderBackground();
    ASSERT_TRUE(comms::cRender::ScreenShot(&Back));
    ASSERT_EQ(Back.Width, W);

    const std::string Home = getenv("HOME");
    RParam.RenderFramesSeq = true;
    RParam.NumFinalFrames = 1;
    RParam.MaxRenederSteps = 30;
    RParam.RenderSize = 0;
    RParam.ViewSize = 0; // the whole viewport
    RParam.GetClassMask();
    RParam.StoreAlphaChannel = false;
    RParam.RenderResult.Assign((Home + "/still.png").c_str());
    RParam.Render();
    EXPECT_FALSE(InRender);

    cImage Png;
    ASSERT_TRUE(Load(Home + "/still.png", Png));
    EXPECT_EQ(Png.Width, W);
    EXPECT_EQ(Png.Height, H);
    const int Corners[4][2] = {{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}};
    for (const auto &c : Corners) {
        const uint8_t *p = At(Png, c[0], c[1]);
        const uint8_t *q = At(Back, c[0], c[1]);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(p[k], q[k], 2) << "corner " << c[0] << "," << c[1] << " channel " << k;
        }
    }
    const uint8_t *Centre = At(Png, W / 2, H / 2);
    const uint8_t *BackCentre = At(Back, W / 2, H / 2);
    EXPECT_GT(Centre[0] + Centre[1] + Centre[2], 150) << "the sphere is lit";
    EXPECT_NE(Centre[0] + Centre[1] + Centre[2], BackCentre[0] + BackCentre[1] + BackCentre[2]);

    RParam.StoreAlphaChannel = true;
    RParam.RenderResult.Assign((Home + "/still.tga").c_str());
    RParam.Render();
    cImage Tga;
    ASSERT_TRUE(Load(Home + "/still.tga", Tga));
    ASSERT_EQ(Tga.Width, W);
    for (const auto &c : Corners) {
        EXPECT_EQ(At(Tga, c[0], c[1])[3], 0) << "corner " << c[0] << "," << c[1];
    }
    EXPECT_EQ(At(Tga, W / 2, H / 2)[3], 255) << "the sphere";
    RParam.StoreAlphaChannel = false;
    RParam.RenderResult.Assign("");
    AssignVO(nullptr);
    RootVTree.ChildObjects.DeleteAll();
    App.Steps(1);
}
