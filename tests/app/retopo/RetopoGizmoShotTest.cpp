// The placement gizmo on the OpenGL backend under SDL's offscreen driver, 1024 x 768: a box
// placed as a reference mesh half behind the retopology mesh's plane shows through it (the
// pass without depth test) and the gizmo's handles are drawn around it; checked by counting
// pixels, the shots kept as PNGs in the working folder.
#include "app/options/AppOptions.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/render/VertexFormats.h"
#include "app/retopo/CubPrimClose.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRenderGL.h"
#include "comms/render/cViewer.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/support/TestUtil.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cRender;
using comms::cVec3;

namespace {

constexpr int ShotW = 1024, ShotH = 768;
const comms::cColor ShotBack(0.2f, 0.3f, 0.4f, 1.0f);

class GizmoShot : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
        (void)rendertest::DataDir();
        comms::RegisterImageCodecs(); // the checker textures
        static const bool VideoUp = SDL_Init(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
        ASSERT_TRUE(VideoUp) << SDL_GetError();
        comms::cRenderGL::SetWindowAttributes();
        Window = SDL_CreateWindow("retopology", 0, 0, ShotW, ShotH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        cRender::SetInstance(new comms::cRenderGL);
        ASSERT_TRUE(cRender::Init(Window, 0)) << comms::cLog::GetLog();
        RegisterFormats();
        View.SetLookAtViewProjection({0, 0, 160}, {0, 0, 0}, 60, comms::cRect(0, 0, ShotW, ShotH), 1, 1000);
        cRender::SetViewer(&View);
        SetupVPTM();
        InitVP = {0, 0, float(ShotW), float(ShotH)};
        // The handles' shader takes the scene light when there is one: none, as at start, so
        // they are shaded by their facing whatever an earlier test lit.
        KeptLight = GlobalLightList[0];
        GlobalLightList[0] = cVec3(0, 0, 0);
        KeptChecker = UV_map_Tool::CheckerType;
        UV_map_Tool::CheckerType = 0;
        UV_map_Tool::AutoSnap = false;
        UV_map_Tool::LastActive = &Tool;
        GeneralPen::SymmetryMask = 0;
        GeneralPen::SymmCenter = cVec3(0, 0, 0);
        AppOptions::SymmSnapValue = 0;
        SurfaceModificator::ViewDir = cVec3(0, 0, -1);
        PMS.Clear(true);
        BasicTool::Pick = BasicPickInfo{};
        Tool.Mesh.RetopoMode = true;
        Tool.Mesh.DrawWire = true;
        Tool.UV_WorkMode = 4;
        // An occluding plane of 4 x 4 quads, 100 wide, at z = 0.
        retopotest::Shape S = retopotest::Grid(4, 4, 25.0f, cVec3(-50, -50, 0));
        retopotest::Load(Tool.Mesh, S);
    }
    void TearDown() override {
        Tool.ClearMRS();
        FreeHandlerParams2();
        Tool.Mesh.Clear();
        UV_map_Tool::CheckerType = KeptChecker;
        GlobalLightList[0] = KeptLight;
        cPick_Services::ResetAll();
        UV_map_Tool::AutoSnap = true;
        UV_map_Tool::LastActive = nullptr;
        GeneralPen::SymmetryMask = 0;
        BasicTool::Pick = BasicPickInfo{};
        comms::VertexTS::FormatID = KeptTS;
        comms::VertexPC::FormatID = KeptPC;
        cRender::Free(true);
        cRender::s_Viewer = nullptr;
        if (Window != nullptr) {
            SDL_DestroyWindow(Window);
        }
    }
    void RegisterFormats() {
        KeptTS = comms::VertexTS::FormatID;
        KeptPC = comms::VertexPC::FormatID;
        comms::cVertex::Format Ts, Pc;
        Ts.Add("Pos", comms::cVertexUsage::Position, comms::cVertexType::Float, 3);
        Ts.Add("TexCoord", comms::cVertexUsage::TexCoord, comms::cVertexType::Float, 2);
        Ts.Add("Color", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
        Ts.Add("Specular", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
        comms::VertexTS::FormatID = cRender::AddVertexFormat(Ts);
        Pc.Add("Pos", comms::cVertexUsage::Position, comms::cVertexType::Float, 3);
        Pc.Add("Color", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
        comms::VertexPC::FormatID = cRender::AddVertexFormat(Pc);
        Ts.Free();
        Pc.Free();
    }
    std::vector<unsigned char> Shot(const std::string &Name) {
        cRender::SetViewer(&View);
        cRender::SetWorldMatrix(cMat4::Identity);
        cRender::Clear(true, true, ShotBack, 1.0f);
        cRender::SetCullMode(comms::cCullMode::None);
        cRender::SetBlendState(cRender::GetBlendStateID(comms::cBlendFactor::SrcAlpha, comms::cBlendFactor::InvSrcAlpha,
                                                        comms::cBlendMode::Add, 0xF));
        Tool.DrawMesh();
        comms::cImage Image;
        EXPECT_TRUE(cRender::ScreenShot(&Image));
        const std::string Png = (std::filesystem::current_path() / ("GizmoShot." + Name + ".png")).string();
        EXPECT_TRUE(comms::SaveImage(Png.c_str(), Image)) << "kept to look at";
        std::vector<unsigned char> p(size_t(ShotW) * ShotH * 4);
        EXPECT_TRUE(cRender::ReadScreenPixels(ShotW, ShotH, p.data()));
        return p;
    }
    // Pixels of the rectangle (bottom-left origin) that differ between two shots.
    static int Changed(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b, int x0, int y0,
                       int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++) {
                const size_t i = (size_t(y) * ShotW + size_t(x)) * 4;
                n += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 24;
            }
        }
        return n;
    }

    // Pixels of the rectangle in the colour of one channel (0 red, 1 green, 2 blue): it stands
    // well above the other two, as lit or shaded handle faces do, unlike the grey plane, the
    // white ring and the blue-grey background.
    static int InChannel(const std::vector<unsigned char> &p, int Channel, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++) {
                const unsigned char *c = &p[(size_t(y) * ShotW + size_t(x)) * 4];
                const int Own = c[Channel], a = c[(Channel + 1) % 3], b = c[(Channel + 2) % 3];
                n += Own > 60 && 3 * a < Own && 3 * b < Own;
            }
        }
        return n;
    }

    SDL_Window *Window = nullptr;
    comms::cViewer View;
    UV_map_Tool Tool;
    int KeptChecker = 1, KeptTS = -1, KeptPC = -1;
    cVec3 KeptLight;
    pelmtest::TempDir Dir;
};

TEST_F(GizmoShot, TheReferenceShowsThroughAndTheGizmoIsDrawn) {
    const auto Plane = Shot("Plane");
    // A box 20 wide centred 10 behind the plane, offset right: its pivot goes to its centre.
    retopotest::Shape Box = retopotest::Cube();
    for (cVec3 &p : Box.P) {
        p = p * 10.0f + cVec3(20, 0, -10);
    }
    retopotest::WriteObj(Box, Dir.File("box.obj"));
    ASSERT_EQ(Tool.CreateMRS(Dir.File("box.obj").c_str()), 1);
    ASSERT_NE(Tool.RefRenderMesh, nullptr);
    ASSERT_NE(PlacementGizmo(), nullptr);
    EXPECT_LT((PlacementGizmo()->Placer.Center - cVec3(20, 0, -10)).Length(), 1e-3f)
        << "a box that misses the origin has its pivot at its centre";
    const auto Placed = Shot("Placed");
    // The box projects around x = 512 + 20 * 768 / (2 tan 30 * 170) ~ 590, y = 384.
    EXPECT_GT(Changed(Plane, Placed, 560, 360, 620, 410), 1000) << "the box behind the plane shows through";
    // The gizmo's handles reach well past the box.
    const int Around = Changed(Plane, Placed, 0, 0, ShotW, ShotH) - Changed(Plane, Placed, 540, 330, 640, 440);
    EXPECT_GT(Around, 200) << "the gizmo is drawn around it";
    // Its own colours along each axis of the box (centre about (590, 384), bottom-left origin):
    // the red x arrows left and right, the green y arrows above and below, and beyond these
    // the blue rotators that turn about z.
    const struct {
        const char *Why;
        int Channel, x0, y0, x1, y1;
    } Handles[] = {
        {"the +x arrow", 0, 700, 344, ShotW, 424},
        {"the -x arrow", 0, 100, 344, 500, 424},
        {"the +y arrow", 1, 530, 470, 660, ShotH},
        {"the -y arrow", 1, 530, 0, 660, 290},
        {"the rotator above", 2, 500, 680, 690, ShotH},
        {"the rotator below", 2, 500, 0, 690, 90},
    };
    for (const auto &h : Handles) {
        EXPECT_GT(InChannel(Placed, h.Channel, h.x0, h.y0, h.x1, h.y1), 200) << h.Why;
        EXPECT_EQ(InChannel(Plane, h.Channel, h.x0, h.y0, h.x1, h.y1), 0) << h.Why << ": not in the plane's shot";
    }

    // A reference around the origin keeps the pivot where it was.
    retopotest::Shape Centred = retopotest::Cube();
    for (cVec3 &p : Centred.P) {
        p = p * 10.0f;
    }
    retopotest::WriteObj(Centred, Dir.File("centred.obj"));
    Tool.ClearMRS();
    FreeHandlerParams2();
    ASSERT_EQ(Tool.CreateMRS(Dir.File("centred.obj").c_str()), 1);
    EXPECT_EQ(PlacementGizmo()->Placer.Center, cVec3(0, 0, 0));
    EXPECT_EQ(Tool.CreateMRS(Dir.File("missing.obj").c_str()), 0) << "a file that cannot be read opens nothing";
    EXPECT_NE(Tool.RefMesh, nullptr) << "and leaves the open reference alone";
}

} // namespace
