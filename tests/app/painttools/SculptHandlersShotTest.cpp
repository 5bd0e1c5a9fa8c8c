// The sculpt handlers and the camera shortcuts on the real driver: an active, a hovered and an
// idle handler drawn as red, yellow and green spheres, and a stored shortcut that brings its
// picture back after the view moved.
#include "app/painttools/SculptTool.h"
#include "app/painttools/StdPen.h"
#include "app/render/DrawHelpers.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "comms/image/cImage.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"
#include "tests/app/painttools/SculptFixture.h"
#include "tests/app/render/UvSphere.h"
#include "tests/comms/render/GLWindow.h"

#include <vector>

using namespace sculpttest;

namespace {

using T = SculptTool;
// The side of the square render target and of the viewport, in pixels, so a shot holds 160 * 160 *
// 4 = 102400 bytes.
constexpr int Size = 160;

// Handlers go straight into the shared pool T::scp, not the fixture's own Pool, since that is the
// one DrawHandlers is called on. Each test sets the mouse and the active list, takes a shot with
// Draw and judges it by counting pixels of a colour.
class SculptHandlersShot : public SculptFixture {
protected:
    // GLWindow is itself a test fixture. The empty TestBody makes it a concrete type, and the
    // using lines make SetUp and TearDown callable, so it can live as a plain member.
    struct Window : rendertest::GLWindow {
        void TestBody() override {}
        using GLWindow::SetUp;
        using GLWindow::TearDown;
    };
    void SetUp() override {
        Gl.SetUp();
        SculptFixture::SetUp();
        // Set after the base SetUp, which has just written its own 16 x 16 viewport. The base
        // TearDown puts back the value from before both.
        InitVP = Rct{0, 0, float(Size), float(Size)};
        SavedSphere = Shapes_Services::CreateSpherePatch;
        Shapes_Services::CreateSpherePatch = rendertest::UvSphere;
        T::scp.Clear();
        Viewer.m_State.Viewport = comms::cRect(0, 0, float(Size), float(Size));
        // The view centre is the position of the middle handler, with the other two 16 units to
        // either side, so the picture is laid out around the one that gets hovered.
        Viewer.m_Center = cVec3(24, 16, 0);
        Viewer.m_Dist = 70.0f;
        Viewer.Update();
        comms::cRender::SetViewer(&Viewer);
    }
    // Undoes SetUp from the inside out. The renderer holds a pointer to the Viewer member, so it
    // is cleared while the fixture still exists, and the window closes last because the steps
    // before it still deal with the renderer.
    void TearDown() override {
        T::scp.Clear();
        m_Stdpen.OnClear();
        cTool_Services::ResetAll();
        Shapes_Services::CreateSpherePatch = SavedSphere;
        comms::cRender::SetViewer(nullptr);
        SculptFixture::TearDown();
        Gl.TearDown();
    }
    // Handlers of radius 4 on vertices (8, 16), (24, 16) and (40, 16) of a 48 x 32 grid.
    void ThreeHandlers() {
        meshbuild::QuadGrid(PMS, 48, 32);
        T::scp.CreateVNV(&PMS);
        for (int x : {8, 24, 40}) {
            HandlerInfo h{};
            // A row of the 48-quad grid has 49 vertices, so (x, 16) is 16 * 49 + x; for x = 24
            // that is 808. Adding to Handlers directly leaves all three inactive.
            h.Vertex = 16 * 49 + x;
            h.Pos = PMS.Positions[h.Vertex].Pos;
            h.Radius = 4.0f;
            T::scp.Handlers.Add(h);
        }
    }
    // The pool's handlers drawn into a fresh target; R, G, B, A per pixel.
    std::vector<unsigned char> Draw() {
        const int Nearest = comms::cRender::GetSamplerStateID(comms::cFilter::Nearest, comms::cAddressMode::Clamp,
                                                              comms::cAddressMode::Clamp, comms::cAddressMode::Clamp);
        const int Target = comms::cRender::AddRenderTarget(Size, Size, comms::cFormat::Rgba8, Nearest, false, 1);
        const int Depth = comms::cRender::AddRenderDepth(Target);
        const int Face = 0;
        comms::cRender::PushRenderTarget(&Target, 1, Depth, &Face, false);
        comms::cRender::SetViewer(&Viewer);
        // The opaque black background fails every colour query made below, since each of them asks
        // for at least one high channel.
        comms::cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        T::scp.DrawHandlers(cVec3::Zero);
        comms::cRender::PopRenderTarget();
        comms::cImage Image;
        if (!comms::cRender::SaveRenderTarget(Target, &Image)) {
            // An ASSERT macro cannot be used in a function that returns a value, so the failure is
            // recorded and an empty shot returned, in which Count finds 0 pixels.
            ADD_FAILURE() << "the target cannot be read back";
            return {};
        }
        const unsigned char *p = Image.GetPixels(0);
        return std::vector<unsigned char>(p, p + size_t(Size) * Size * 4);
    }
    // Pixels whose red, green and blue are high (1), low (0) or either (-1), with their mean x.
    static int Count(const std::vector<unsigned char> &Shot, int r, int g, int b, float *MeanX = nullptr) {
        int n = 0;
        double Sx = 0;
        for (size_t i = 0; i + 3 < Shot.size(); i += 4) {
            const int c[3] = {Shot[i], Shot[i + 1], Shot[i + 2]}, Want[3] = {r, g, b};
            bool Match = true;
            for (int k = 0; k < 3; k++) {
                // Values from 40 to 100 are neither high nor low, so dim edge pixels drop out. A
                // pixel (200, 60, 0) counts as neither red nor yellow.
                Match = Match && (Want[k] < 0 || (Want[k] == 1 ? c[k] > 100 : c[k] < 40));
            }
            if (Match) {
                n++;
                Sx += double((i / 4) % Size);
            }
        }
        if (MeanX != nullptr) {
            *MeanX = n > 0 ? float(Sx / n) : -1.0f;
        }
        return n;
    }
    // Puts the mouse where the pick ray crosses the handler's centre.
    static bool MouseOver(const cVec3 &W) {
        const cVec3 S = cVec3::TransformCoordinate(W, comms::cRender::s_Viewer->m_WorldToScreen);
        // Tries the projected y and its mirror image, so the helper does not depend on which way
        // screen y runs. The pick ray decides: it must pass within 1 unit of W, well inside a
        // sphere of radius 4. On success the mouse stays at the accepted position.
        for (float y : {S.y, float(Size) - S.y}) {
            Widgets::MouseX = int(S.x + 0.5f);
            Widgets::MouseY = int(y + 0.5f);
            const comms::cSeg Ray = IRS->GetPickRay(comms::cVec2(float(Widgets::MouseX), float(Widgets::MouseY)));
            if ((Ray.ProjectPoint(0, W).Point - W).Length() < 1.0f) {
                return true;
            }
        }
        return false;
    }

    Window Gl;
    comms::cFreeViewer Viewer;
    int (*SavedSphere)(int, int, float, float, float, float, float, ShapeVertexCallback, ShapeTriangleCallback,
                       ShapeAction, float, float) = nullptr;
};

TEST_F(SculptHandlersShot, ActiveHoveredAndIdleHandlersAreRedYellowGreen) {
    ThreeHandlers();
    // Index 0 is the active handler, index 1 lies under the mouse and index 2 is left idle, so
    // each state appears once in the same picture.
    T::scp.ActiveHandlers.Add(0);
    ASSERT_TRUE(MouseOver(T::scp.Handlers[1].Pos));
    const std::vector<unsigned char> Shot = Draw();
    float Red = 0, Yellow = 0, Green = 0;
    EXPECT_GT(Count(Shot, 1, 0, 0, &Red), 100);
    EXPECT_GT(Count(Shot, 1, 1, 0, &Yellow), 100);
    EXPECT_GT(Count(Shot, 0, 1, 0, &Green), 100);
    EXPECT_LT(Red, Yellow) << "the active handler is the left one";
    EXPECT_LT(Yellow, Green) << "the idle one the right one";
    EXPECT_EQ(Count(Shot, -1, -1, 1), 0) << "nothing blue";

    // The mouse away from every sphere: the middle one turns green too.
    Widgets::MouseX = Widgets::MouseY = 0;
    const std::vector<unsigned char> Away = Draw();
    EXPECT_EQ(Count(Away, 1, 1, 0), 0);
    EXPECT_GT(Count(Away, 0, 1, 0), Count(Shot, 0, 1, 0));
}

TEST_F(SculptHandlersShot, ActivatingAShortcutBringsItsPictureBack) {
    // Supplies the preset object for the shortcut; TearDown resets the tool services, so the hook
    // does not outlive the test.
    cTool_Services::TakeShortcutPreset = [] { return static_cast<BaseClass *>(new ShortcutPresetSlot); };
    ThreeHandlers();
    Widgets::MouseX = Widgets::MouseY = 0;
    const std::vector<unsigned char> Stored = Draw();
    // Makes sure there is something to compare; two black pictures would also match at the end.
    ASSERT_GT(Count(Stored, 0, 1, 0), 300);
    StdPenTool::AddCamShortcut();
    // Both the centre and the angle change, so bringing back just one of them would not restore
    // the picture.
    Viewer.m_Center = cVec3(10, 0, 0);
    Viewer.Tumble(comms::cVec2(40, 25));
    const std::vector<unsigned char> Moved = Draw();
    ASSERT_NE(Moved, Stored) << "the view moved";
    StdPenTool::ActivateCamShortcut(0, false);
    const std::vector<unsigned char> Back = Draw();
    int Different = 0;
    for (size_t i = 0; i < Back.size(); i++) {
        // Compares channel by channel and lets differences of up to 8 levels pass as rounding.
        Different += std::abs(int(Back[i]) - int(Stored[i])) > 8;
    }
    EXPECT_EQ(Different, 0);
}

} // namespace
