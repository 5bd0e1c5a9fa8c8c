// The material preview in the running program (offscreen): a checker material under a stencil
// that keeps the left half of the screen (the right half with InvertMask), and the warp mesh of
// a moved grid, which covers the viewport to both edges.
#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/tools/DistortedGrid.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/MaterialPreview.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/ToolServices.h"
#include "app/ui/WidgetRouting.h"
#include "comms/image/cImage.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/tools/ToolTestUtil.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A w x h picture of Word(x, y) (0xAARRGGBB, row 0 the top).
template <class F> std::string WritePicture(const std::string &Path, int w, int h, F Word) {
    comms::cImage Image;
    EXPECT_TRUE(CreateRgbaImage(Image, w, h));
    uint32_t *p = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            p[y * w + x] = Word(x, y);
        }
    }
    ARGB2RGBA(Image);
    EXPECT_TRUE(SaveRgbaImage(Image, Path.c_str()));
    return Path;
}

int Grey(uint32_t Rgba) { return int(Rgba & 0xFF); }

int s_White = -1;

class PreviewScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(App.IsUp());
        App.Steps(2);
        // A 2 x 2 checker of 50-pixel cells: one repeat every 100 pixels.
        Style.TextureNames[1].Assign(WritePicture(Dir.File("checker.png"), 2, 2, [](int x, int y) {
                                         return (x + y) % 2 ? 0xFF000000u : 0xFFFFFFFFu;
                                     }).c_str());
        Mask.FileName.Assign(WritePicture(Dir.File("quarter.png"), 4, 4, [](int x, int y) {
                                 return x < 2 && y < 2 ? 0xFFFFFFFFu : 0xFF000000u;
                             }).c_str());
        Style.Activate();
        Mask.Activate();
        ASSERT_NE(Style.Channels[1], nullptr);
        ASSERT_NE(Style.Channels[1]->TextureID, -1);
        KeptMtl = TransMtl.UVMatrix, KeptMask = TransMask.UVMatrix;
        TransMtl.UVMatrix = comms::cMat4::Scaling(1.0f / 100.0f, 1.0f / 100.0f, 1.0f);
        TransMask.UVMatrix = comms::cMat4::Scaling(1.0f / InitVP.w, 1.0f / InitVP.h, 1.0f);
        Pens = GeneralPen::Pens.Count(), Patterns = GeneralPen::Patterns.Count();
        // Entry 0 of each list stands for none.
        if (Pens == 0) {
            GeneralPen::Pens.Add(nullptr);
        }
        if (Patterns == 0) {
            GeneralPen::Patterns.Add(nullptr);
        }
        GeneralPen::Pens.Add(&Style);
        GeneralPen::Patterns.Add(&Mask);
        GeneralPen::CurrentPen = GeneralPen::Pens.Count() - 1, GeneralPen::CurrentPenPtr = &Style;
        GeneralPen::CurrentPattern = GeneralPen::Patterns.Count() - 1, GeneralPen::CurrentPatternPtr = &Mask;
        GeneralPen::MappingType = 0;
        cTool_Services::PenOpacity = [] { return 1.0f; };
        comms::cImage White;
        ASSERT_TRUE(CreateRgbaImage(White, 4, 4));
        std::fill_n(reinterpret_cast<uint32_t *>(White.GetPixels(0)), 16, 0xFFFFFFFFu);
        s_White = GetTextureByRgbaImage(White);
        cTool_Services::WhiteTexture = [] { return s_White; };
    }
    void TearDown() override {
        GeneralPen::CurrentPen = 0, GeneralPen::CurrentPenPtr = nullptr;
        GeneralPen::CurrentPattern = 0, GeneralPen::CurrentPatternPtr = nullptr;
        GeneralPen::Pens.Del(Pens, GeneralPen::Pens.Count() - Pens);
        GeneralPen::Patterns.Del(Patterns, GeneralPen::Patterns.Count() - Patterns);
        GeneralPen::InvertMask = false;
        TransMtl.UVMatrix = KeptMtl, TransMask.UVMatrix = KeptMask;
        ResetMaterialPreview();
        Style.DeActivate();
        Mask.DeActivate();
        cTool_Services::ResetAll();
    }
    // Draws the preview over a fresh frame and takes the picture.
    void Shoot() {
        comms::cRender::BeginFrame();
        IRS->ClearDevice();
        GeneralPen::RenderMtlPreview(nullptr);
        ASSERT_TRUE(App.Shoot());
        comms::cRender::EndFrame();
    }
    tooltest::DabColourGuard Colours;
    pelmtest::OffscreenApp App{800, 600, pelmtest::CopyUiData};
    pelmtest::TempDir Dir;
    OnePenStyle Style;
    TextureMask Mask;
    comms::cMat4 KeptMtl, KeptMask;
    int Pens = 0, Patterns = 0;
};

// The stencil's top-left quarter is white: the stroke keeps the material in the screen's top-left
// quarter, and the sheet shows it there (inverted, in the three other quarters).
TEST_F(PreviewScreen, TheStencilKeepsAQuarterOfTheCheckerAndInvertedTheRest) {
    for (bool Invert : {false, true}) {
        GeneralPen::InvertMask = Invert;
        Shoot();
        // Two cell centres of each quarter, well inside the stencil's texels.
        const int Quarters[4][2] = {{125, 125}, {525, 125}, {125, 425}, {525, 425}};
        for (int q = 0; q < 4; q++) {
            const int x = Quarters[q][0], y = Quarters[q][1];
            const int a = Grey(App.Pixel(x, y)), b = Grey(App.Pixel(x + 50, y));
            const bool Kept = (q == 0) != Invert;
            if (Kept) {
                EXPECT_GT(std::abs(a - b), 200) << "the checker in quarter " << q << " " << a << " " << b;
            } else {
                EXPECT_LT(std::abs(a - b), 40) << "nothing in quarter " << q << " " << a << " " << b;
            }
        }
    }
}

TEST_F(PreviewScreen, TheWarpMeshOfAMovedGridReachesBothEdges) {
    GeneralPen::CurrentPattern = 0, GeneralPen::CurrentPatternPtr = nullptr;
    const int W = App.Width(), H = App.Height();
    // Far from the brush: the corners and the middles of the right and bottom edges.
    const int Far[][2] = {{1, 1}, {W - 2, 1}, {1, H - 2}, {W - 2, H - 2}, {W - 1, 310}, {410, H - 1}};
    const int Moved[][2] = {{425, 325}, {125, 125}, {725, 525}};
    Shoot();
    std::vector<int> Plain, PlainBrush;
    for (const auto &f : Far) {
        Plain.push_back(Grey(App.Pixel(f[0], f[1])));
    }
    for (const auto &m : Moved) {
        PlainBrush.push_back(Grey(App.Pixel(m[0], m[1])));
    }
    TexturePattern &Checker = *Style.Channels[1];
    Checker.Grid = new DistortedGrid(64);
    // The grid tiles with the 100-pixel checker: a brush at a cell centre drags half a repeat
    // there and at the same place of every other repeat.
    Checker.Grid->MoveGrid(425, 325, 20, comms::cVec2(0.5f, 0.0f), TransMtl.UVMatrix);
    Shoot();
    for (size_t i = 0; i < Plain.size(); i++) {
        EXPECT_NEAR(Grey(App.Pixel(Far[i][0], Far[i][1])), Plain[i], 40)
            << "the mesh covers the viewport at " << Far[i][0] << ", " << Far[i][1];
    }
    // Under the brush the cell centre shows the other colour.
    for (size_t i = 0; i < PlainBrush.size(); i++) {
        EXPECT_GT(std::abs(Grey(App.Pixel(Moved[i][0], Moved[i][1])) - PlainBrush[i]), 150)
            << Moved[i][0] << ", " << Moved[i][1];
    }
}

// A sphere straight ahead of the camera, drawn by the cube-map preview while the material
// projection is steered: the checker lies on it, lit, and the screen around it stays empty.
TEST_F(PreviewScreen, TheCubeMapPreviewOfASphere) {
    GeneralPen::CurrentPattern = 0, GeneralPen::CurrentPatternPtr = nullptr;
    comms::cViewer *Viewer = GetViewer();
    ASSERT_NE(Viewer, nullptr);
    ASSERT_FALSE(Viewer->m_State.IsOrtho);
    // A third of the half height of the view, ten units ahead.
    const float Distance = 10.0f;
    const float Radius = Distance * std::tan(Viewer->m_State.FovDeg * 0.5f * 3.1415927f / 180.0f) / 3.0f;
    const comms::cVec3 Centre = Viewer->m_State.Pos + Viewer->m_Forward * Distance;
    PMS.Clear(false);
    const int Around = 32, Down = 16;
    for (int j = 0; j <= Down; j++) {
        for (int i = 0; i <= Around; i++) {
            const float a = 6.2831853f * float(i) / Around, b = 3.1415927f * float(j) / Down;
            const comms::cVec3 p(std::sin(b) * std::cos(a), std::cos(b), std::sin(b) * std::sin(a));
            const unsigned int k = unsigned(PMS.AddVertexPos(Centre + p * Radius));
            PMS.AddVertexN(p);
            meshbuild::Corner(PMS, k, float(i) / Around, float(j) / Down);
        }
    }
    for (int j = 0; j < Down; j++) {
        for (int i = 0; i < Around; i++) {
            const auto At = [&](int x, int y) { return unsigned(y * (Around + 1) + x); };
            meshbuild::Face(PMS, {At(i, j), At(i + 1, j), At(i + 1, j + 1), At(i, j + 1)});
        }
    }
    GeneralPen::MappingType = 1;
    const unsigned int KeptEnable = GeneralPen::EnableColor;
    GeneralPen::EnableColor = 0;
    TransMtl.UVMatrix = comms::cMat4::Scaling(1.0f / Radius, 1.0f / Radius, 1.0f);
    cTool_Services::TP_Global = [] { return static_cast<NavyAcceptor *>(&TransMtl); };
    int (*KeptNavy)() = WidgetRoutingHooks::CurNavyMode;
    WidgetRoutingHooks::CurNavyMode = [] { return 1; };
    comms::cInput_MouseState.Left = true;
    comms::cRender::BeginFrame();
    IRS->ClearDevice();
    comms::cRender::SetWorldMatrix(comms::cMat4::Identity);
    const bool Drew = GlobalCubemapPreview();
    ASSERT_TRUE(App.Shoot());
    comms::cRender::EndFrame();
    comms::cInput_MouseState.Left = false;
    WidgetRoutingHooks::CurNavyMode = KeptNavy;
    GeneralPen::EnableColor = KeptEnable;
    GeneralPen::MappingType = 0;
    PMS.Clear(false);
    EXPECT_TRUE(Drew);
    const int W = App.Width(), H = App.Height();
    int Low = 255, High = 0;
    // The sphere spans a third of the half height: 100 pixels of 600.
    for (int y = H / 2 - 70; y <= H / 2 + 70; y += 7) {
        for (int x = W / 2 - 70; x <= W / 2 + 70; x += 7) {
            const int g = Grey(App.Pixel(x, y));
            Low = std::min(Low, g), High = std::max(High, g);
        }
    }
    EXPECT_GT(High, 120) << "the lit white cells";
    EXPECT_LT(Low, 40) << "and the checker's black ones";
    for (const auto &c : {std::pair<int, int>{5, 5}, {W - 5, 5}, {5, H - 5}, {W - 5, H - 5}}) {
        EXPECT_EQ(Grey(App.Pixel(c.first, c.second)), 0) << "nothing around the sphere";
    }
}

} // namespace
