// The strokes' overlay on the OpenGL backend under SDL's offscreen driver, 640 x 480: an open
// stroke in green, a closed one in orange, the selected one in white, the control points of a
// spline as small squares and the one under the pen point as a white sphere, checked by
// counting pixels. The shots are kept as PNGs in the working folder.
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/render/VertexFormats.h"
#include "app/render/mShapes.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRenderGL.h"
#include "comms/render/cViewer.h"
#include "tests/app/render/UvSphere.h"
#include "tests/app/retopo/MeshQueries.h"
#include "tests/app/retopo/StrokeShapes.h"
#include "tests/comms/render/GLWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using comms::cRender;
using comms::cVec3;

namespace {

// The window, the view rectangle and the read-back buffer share this one size, so a screen
// position in pixels leads straight to a place in the buffer.
constexpr int ShotW = 640, ShotH = 480;

// Each test draws the strokes of Tool through the real renderer and judges the picture by counting
// coloured pixels. SetUp makes a hidden window and a renderer and puts its own values into several
// globals; Shot draws and reads the pixels back, and Count searches them. The globals outlive the
// fixture while Tool and View do not, so TearDown has to undo the pointers to them.
class StrokeShot : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        (void)rendertest::DataDir();
        comms::RegisterImageCodecs();
        // The function-local static runs SDL's start-up once per process and remembers the
        // outcome, so later tests reuse it instead of starting video again.
        static const bool VideoUp = SDL_Init(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
        ASSERT_TRUE(VideoUp) << SDL_GetError();
        // SDL applies GL attributes when a window is created, so this must come before
        // SDL_CreateWindow.
        comms::cRenderGL::SetWindowAttributes();
        Window = SDL_CreateWindow("strokes", 0, 0, ShotW, ShotH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        cRender::SetInstance(new comms::cRenderGL);
        ASSERT_TRUE(cRender::Init(Window, 0)) << comms::cLog::GetLog();
        KeptPC = comms::VertexPC::FormatID;
        // Three floats of position and four colour bytes make 16 bytes per vertex. The format is
        // registered with the renderer just created, so this has to follow Init.
        comms::cVertex::Format Pc;
        Pc.Add("Pos", comms::cVertexUsage::Position, comms::cVertexType::Float, 3);
        Pc.Add("Color", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
        comms::VertexPC::FormatID = cRender::AddVertexFormat(Pc);
        Pc.Free();
        View.SetLookAtViewProjection({0, 0, 160}, {0, 0, 0}, 60, comms::cRect(0, 0, ShotW, ShotH), 1, 1000);
        cRender::SetViewer(&View);
        SetupVPTM();
        InitVP = {0, 0, float(ShotW), float(ShotH)};
        KeptSphere = Shapes_Services::CreateSpherePatch;
        Shapes_Services::CreateSpherePatch = rendertest::UvSphere; // the screen spheres' mesh
        KeptWhite = cTool_Services::WhiteTexture;
        // The texture is looked up when the function is called, not here.
        cTool_Services::WhiteTexture = [] { return IRS->GetTextureID("textures\\white", false); };
        // A global now points at a member of this fixture; TearDown sets it to null before Tool
        // goes away.
        UV_map_Tool::LastActive = &Tool;
        PMS.Clear(true);
        // Hovering follows the last pick, so a pick left by an earlier test could light up a
        // control point in the first shot.
        PMS.LastPick = SurfacePick{};
    }
    void TearDown() override {
        UV_map_Tool::LastActive = nullptr;
        Shapes_Services::CreateSpherePatch = KeptSphere;
        cTool_Services::WhiteTexture = KeptWhite;
        PMS.LastPick = SurfacePick{};
        comms::VertexPC::FormatID = KeptPC;
        // The renderer is freed while its window still exists, since its GL objects need the
        // context of that window.
        cRender::Free(true);
        cRender::s_Viewer = nullptr;
        if (Window != nullptr) {
            SDL_DestroyWindow(Window);
        }
    }
    // Draws the strokes once and returns the frame as 640 x 480 x 4 bytes. The PNG is a separate
    // capture for people to look at; the counts use the returned buffer. The checks are EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    std::vector<unsigned char> Shot(const std::string &Name) {
        cRender::SetViewer(&View);
        cRender::SetWorldMatrix(comms::cMat4::Identity);
        // This background is about (51, 77, 102) in bytes, which fails all three colour tests
        // below, so empty screen adds nothing to a count.
        cRender::Clear(true, true, comms::cColor(0.2f, 0.3f, 0.4f, 1.0f), 1.0f);
        // With culling off, the winding of the overlay's triangles cannot hide them.
        cRender::SetCullMode(comms::cCullMode::None);
        cRender::SetBlendState(cRender::GetBlendStateID(comms::cBlendFactor::SrcAlpha, comms::cBlendFactor::InvSrcAlpha,
                                                        comms::cBlendMode::Add, 0xF));
        // Drawing also refreshes hoverStroke and hoverPoint from the last pick: the test sets the
        // pick, takes a shot and then reads them.
        Tool.Lines.Draw(&Tool.Mesh);
        comms::cImage Image;
        EXPECT_TRUE(cRender::ScreenShot(&Image));
        const std::string Png = (std::filesystem::current_path() / ("StrokeShot." + Name + ".png")).string();
        EXPECT_TRUE(comms::SaveImage(Png.c_str(), Image)) << "kept to look at";
        std::vector<unsigned char> p(size_t(ShotW) * ShotH * 4);
        EXPECT_TRUE(cRender::ReadScreenPixels(ShotW, ShotH, p.data()));
        return p;
    }
    // Pixels passing Is within Half pixels of the screen point of world p (all when Half < 0).
    template <class F> static int Count(const std::vector<unsigned char> &p, F &&Is, const cVec3 &At = cVec3(0, 0, 0),
                                        int Half = -1) {
        const cVec3 s = GetWorldToScreenSpace(At);
        int n = 0;
        for (int y = 0; y < ShotH; y++) {
            for (int x = 0; x < ShotW; x++) {
                const int Row = ShotH - 1 - y; // the pixels come bottom row first
                // The window is 2 * Half + 1 pixels wide: Half 10 looks at 21 x 21 = 441 pixels,
                // Half 1 at 3 x 3. Parts of it beyond the screen are not visited, so a point near
                // the border needs no clamping.
                if (Half >= 0 && (std::abs(x - int(s.x)) > Half || std::abs(y - int(s.y)) > Half)) {
                    continue;
                }
                const unsigned char *c = &p[(size_t(Row) * ShotW + size_t(x)) * 4];
                n += Is(int(c[0]), int(c[1]), int(c[2]));
            }
        }
        return n;
    }
    // The limits leave room for rounding but not for blending: (128, 255, 0) mixed half and half
    // with the background gives about (90, 166, 51), which fails. Thin, soft edges therefore do
    // not count.
    static bool Green(int r, int g, int b) { return r > 100 && r < 160 && g > 230 && b < 40; }
    static bool Orange(int r, int g, int b) { return r > 230 && g > 100 && g < 160 && b < 40; }
    static bool White(int r, int g, int b) { return r > 235 && g > 235 && b > 235; }

    SDL_Window *Window = nullptr;
    comms::cViewer View;
    UV_map_Tool Tool;
    int KeptPC = -1;
    decltype(Shapes_Services::CreateSpherePatch) KeptSphere = nullptr;
    decltype(cTool_Services::WhiteTexture) KeptWhite = nullptr;
    meshq::NoSnap Off;
};

// Three shots share one set of strokes: plain colours, then a spline with a hovered control point,
// then the same spline with the pick moved away. The first shot also serves as the reference for
// the second.
TEST_F(StrokeShot, StrokesInTheirColoursWithControlPointsAndTheHoveredOne) {
    DrawnLines &L = Tool.Lines;
    // Open, left: green. Closed, right: orange. The selected one along the bottom: white.
    L.strokes.Add(retopotest::LineStroke(cVec3(-50, -20, 0), cVec3(-50, 30, 0), 1.0f));
    L.strokes.Add(retopotest::CircleStroke(cVec3(30, 10, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 15.0f, 48));
    L.strokes.Add(retopotest::LineStroke(cVec3(-40, -40, 0), cVec3(40, -40, 0), 1.0f));
    // Stroke 2 is open and would be green; selection takes precedence over that colour.
    L.selStroke = 2;
    const auto Plain = Shot("Plain");
    EXPECT_GT(Count(Plain, Green), 100);
    EXPECT_GT(Count(Plain, Orange), 150);
    EXPECT_GT(Count(Plain, White), 200);
    EXPECT_EQ(Count(Plain, Green, cVec3(30, 10, 0), 40), 0) << "the closed stroke is not green";
    EXPECT_EQ(Count(Plain, Orange, cVec3(-50, 5, 0), 20), 0) << "the open one is not orange";
    EXPECT_EQ(L.hoverPoint, -1);

    // The open stroke becomes a spline through its control points; the pen on one of them.
    OneDrawnStroke &s = *L.strokes[0];
    s.points.Clear();
    // The points climb from y = -20 to y = 30 in steps of 12.5, along the same line as the stroke
    // they replace.
    for (int i = 0; i < 5; i++) {
        s.points.Add(OneDrawnPoint{cVec3(-50, -20.0f + 12.5f * float(i), 0), cVec3(0, 0, -1)});
    }
    s.Update(true);
    ASSERT_EQ(s.spline, 0) << "five points stay freehand";
    // The first of these six repeats the point at y = 30, so the eleven points include a segment
    // of zero length, which the spline has to cope with.
    for (int i = 0; i < 6; i++) {
        s.points.Add(OneDrawnPoint{cVec3(-50, 30.0f + float(i), 0), cVec3(0, 0, -1)});
    }
    s.Update(true);
    ASSERT_EQ(s.spline, 1);
    ASSERT_GE(s.controls.Count(), 4);
    const cVec3 Hovered = s.controls[2].pos, Other = s.controls[s.controls.Count() - 2].pos;
    // The pick is written by hand, exactly on a control point, so no pen input or surface is
    // needed.
    PMS.LastPick.Point = Hovered;
    PMS.LastPick.Hit = true;
    const auto Spline = Shot("Spline");
    EXPECT_EQ(L.hoverStroke, 0);
    EXPECT_EQ(L.hoverPoint, 2);
    EXPECT_GT(Count(Spline, White, Hovered, 10), 30) << "the hovered point's sphere";
    // The same window held no white before, so the white found above comes from hovering and not
    // from the selected stroke.
    EXPECT_EQ(Count(Plain, White, Hovered, 10), 0);
    // Asking for 6 of the 9 pixels allows one row or column to be lost when the projected position
    // is truncated to whole pixels.
    EXPECT_GE(Count(Spline, Green, Other, 1), 6) << "a 3 x 3 square at another control point";

    // Away from every control point nothing is hovered.
    PMS.LastPick.Point = cVec3(0, 60, 0);
    const auto Away = Shot("Away");
    EXPECT_EQ(L.hoverPoint, -1);
    EXPECT_EQ(Count(Away, White, Hovered, 10), 0);
}

} // namespace
