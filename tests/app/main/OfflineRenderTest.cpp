// The offline render of the running program: the settings' "Render" button on a voxel sphere,
// written as a PNG over the background and as a TGA with alpha, read back from the files; the
// lightness as the saved picture shows it, and a result that cannot be written.
#include "app/MC/render/AORenderer.h"
#include "app/MC/render/RenderParams.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MainServices.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/ui/MessageBoxes.h"
#include "comms/image/cImage.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/app/MC/MCTestField.h"

#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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

// A voxel ball of radius 20 at the origin, the object the render draws, seen from 120 away.
bool BallInView(pelmtest::OffscreenApp &App) {
    App.Steps(2);
    VoxTreeBranch *b = RootVTree.Add("Ball", false, &cMat4::Identity);
    comms::cViewer *View = comms::cRender::s_Viewer;
    if (b == nullptr || View == nullptr) {
        return false;
    }
    VolumeObject &o = *b->Vob;
    FillField(o, -26, 26, [](int x, int y, int z) { return BallValue(x, y, z, 0, 0, 0, 20); });
    MeshAll(o);
    o.CreateWholeMesh();
    o.Shader.AssignShader("mcubes");
    AssignVO(&o);
    View->SetLookAtViewProjection({0, 0, 120}, {0, 0, 0}, 60, View->m_State.Viewport, 1, 1000);
    return true;
}

// One still of the whole viewport into Path.
void RenderStill(const std::string &Path, float Lightness) {
    RParam.RenderFramesSeq = true;
    RParam.NumFinalFrames = 1;
    RParam.MaxRenederSteps = 30;
    RParam.RenderSize = 0;
    RParam.ViewSize = 0;
    RParam.GetClassMask();
    RParam.StoreAlphaChannel = false;
    RParam.Lightness = Lightness;
    RParam.RenderResult.Assign(Path.c_str());
    RParam.Render();
}

// The mean of (R + G + B) / 3 over a block of 2 s + 1 pixels a side around (x, y), 0..1.
double Mean(const cImage &Image, int x, int y, int s) {
    double Sum = 0;
    for (int j = y - s; j <= y + s; j++) {
        for (int i = x - s; i <= x + s; i++) {
            const uint8_t *p = At(Image, i, j);
            Sum += (p[0] + p[1] + p[2]) / 3.0 / 255.0;
        }
    }
    return Sum / double((2 * s + 1) * (2 * s + 1));
}

int Boxes = 0;

} // namespace

TEST(OfflineRender, StillOfTheVoxelSphereIntoPngAndTga) {
    pelmtest::OffscreenApp App(1024, 768, CopyShaders);
    ASSERT_TRUE(App.IsUp());
    ASSERT_TRUE(BallInView(App));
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

    // The lightness slider scales the saved image: twice the lightness, twice the sphere's
    // brightness where it does not clip; the start value gives a picture that is not near
    // black. A result that cannot be written is told in a box, once, and leaves no file.
    const float Kept = RParam.Lightness;

    RenderStill(Home + "/shipped.png", 125); // the start value
    cImage Shipped;
    ASSERT_TRUE(Load(Home + "/shipped.png", Shipped));
    EXPECT_GT(Mean(Shipped, W / 2, H / 2, std::min(W, H) / 2 - 1), 0.15) << "the picture's mean luminance";

    cImage Low, High;
    RenderStill(Home + "/low.png", 20);
    RenderStill(Home + "/high.png", 40);
    ASSERT_TRUE(Load(Home + "/low.png", Low));
    ASSERT_TRUE(Load(Home + "/high.png", High));
    const double l = Mean(Low, W / 2, H / 2, 10), h = Mean(High, W / 2, H / 2, 10);
    EXPECT_GT(l, 0.02) << "the sphere's middle";
    EXPECT_NEAR(h / l, 2.0, 0.15) << "low " << l << ", high " << h;

    // A file below a file: no folder can be made there.
    std::ofstream(Home + "/plain") << "x";
    Boxes = 0;
    MessageBoxHooks::OnModalFrame = [](BaseWidget *Box) {
        Boxes++;
        MessageBoxHooks::Press(1, Box, nullptr);
    };
    RenderStill(Home + "/plain/still.png", 100);
    MessageBoxHooks::OnModalFrame = nullptr;
    EXPECT_EQ(Boxes, 1);
    EXPECT_FALSE(std::filesystem::exists(Home + "/plain/still.png"));
    EXPECT_FALSE(InRender);

    RParam.Lightness = Kept;
    RParam.RenderResult.Assign("");
    AssignVO(nullptr);
    RootVTree.ChildObjects.DeleteAll();
    // The renderer outlives the program of this test: its targets go with this context.
    AOR.FreeTextures();
    App.Steps(1);
}
