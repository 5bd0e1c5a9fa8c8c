// The widget host inside the program's real frame, on the offscreen window: drawing order
// of layers and z-order, clicks pushed as SDL events, raising from a handler, the cursor of
// the hot widget, characters, and handlers that run whole frames of a modal loop.
#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cWidgets.h"

#include "tests/comms/widgets/Probe.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

using namespace comms;
using pelmtest::OffscreenApp;
using widgettest::Log;
using widgettest::Probe;

namespace {

constexpr uint32_t Grey = 0xFFA1A1A1u; // the frame's background, 0.63
// One colour per layer, bytes R, G, B, A from the low byte.
constexpr uint32_t LayerColours[5] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFF00FFu};

// A probe that fills its rectangle (top-left window pixels) and is hot under the mouse.
class Box : public Probe {
public:
    Box(std::string Name, int Left, int Top, int Right, int Bottom, uint32_t Colour, int WindowHeight)
        : Probe(std::move(Name)), L(Left), T(Top), R(Right), B(Bottom), C(Colour), H(WindowHeight) {
        Render = [this] { OffscreenApp::FillRect(L, T, R, B, C); };
        HotTest = [this] { return Contains(cInput::GetMousePosition()); };
    }
    // Mouse positions count y upward from the window's lower edge.
    bool Contains(const cVec2 &p) const {
        const float y = (float)H - p.y;
        return p.x >= (float)L && p.x < (float)R && y >= (float)T && y < (float)B;
    }
    int L, T, R, B;
    uint32_t C;
    int H;
};

class WidgetFrame : public ::testing::Test {
protected:
    void SetUp() override {
        widgettest::ResetHost();
        ASSERT_TRUE(m_App.IsUp());
    }
    void TearDown() override { widgettest::ResetHost(); }

    Box *AddBox(const char *Name, int Layer, int Left, int Top, int Right, int Bottom, uint32_t Colour) {
        Box *b = new Box(Name, Left, Top, Right, Bottom, Colour, m_App.Height());
        EXPECT_NE(cWidgets::AddWidget(b, Layer), -1);
        return b;
    }

    OffscreenApp m_App;
};

} // namespace

TEST_F(WidgetFrame, LaterLayersDrawOverEarlierOnes) {
    // Five boxes stepping down and right, each overlapping the next.
    for (int k = 4; k >= 0; k--) {
        const std::string Name = "layer" + std::to_string(k);
        AddBox(Name.c_str(), k, 20 + 30 * k, 20 + 20 * k, 120 + 30 * k, 100 + 20 * k, LayerColours[k]);
    }
    m_App.Step();
    ASSERT_TRUE(m_App.Shoot());
    m_App.ExpectPixel(25, 25, LayerColours[0], 2, "layer 0 alone");
    m_App.ExpectPixel(5, 5, Grey, 2, "background");
    for (int k = 0; k < 4; k++) {
        // Inside both box k and box k + 1, outside box k + 2.
        const int x = 20 + 30 * (k + 1) + 5, y = 20 + 20 * (k + 1) + 5;
        m_App.ExpectPixel(x, y, LayerColours[k + 1], 2, "the later layer on top");
    }
    m_App.ExpectPixel(235, 175, LayerColours[4], 2, "layer 4 alone");
}

TEST_F(WidgetFrame, ZOrderInsideALayerAndRaising) {
    Box *Red = AddBox("red", 3, 40, 40, 140, 140, LayerColours[0]);
    Box *Green = AddBox("green", 3, 90, 90, 190, 190, LayerColours[1]);
    m_App.Step();
    ASSERT_TRUE(m_App.Shoot());
    m_App.ExpectPixel(115, 115, LayerColours[1], 2, "the later widget on top");

    // A click on red's uncovered part raises it from its own handler; the frame that
    // handles the click already draws it on top.
    Red->OnDown = [](int) { return false; };
    Red->OnDown = [Red](int) {
        cWidgets::BringToFront(Red);
        return true;
    };
    m_App.Click(50, 50);
    m_App.Step();
    ASSERT_TRUE(m_App.Shoot());
    m_App.ExpectPixel(115, 115, LayerColours[0], 2, "raised");
    EXPECT_EQ(widgettest::Order(3), (std::vector<int>{1, 0}));
    (void)Green;
}

TEST_F(WidgetFrame, ClickOnAnOverlapGoesToTheCapturedThenTheTopWidgetOnly) {
    struct Row {
        bool Capture;
        std::vector<std::string> Expected;
    } Rows[] = {
        {false, {"top.down"}},
        {true, {"low.down", "top.down"}},
    };
    for (const Row &r : Rows) {
        widgettest::ResetHost();
        Box *Low = AddBox("low", 2, 40, 40, 140, 140, LayerColours[0]);
        Box *Top = AddBox("top", 2, 90, 90, 190, 190, LayerColours[1]);
        // Each consumes presses inside its own box; the captured one declines this one.
        Low->OnDown = [Low, &r](int) { return !r.Capture && Low->Contains(cInput::GetMousePosition()); };
        Top->OnDown = [Top](int) { return Top->Contains(cInput::GetMousePosition()); };
        Top->OnUp = Low->OnUp = [](int) { return true; };
        if (r.Capture) {
            cWidgets::SetCapture(Low);
        }
        m_App.Step();
        Log().clear();
        m_App.MouseDown(115, 115);
        m_App.Step();
        std::vector<std::string> Downs;
        for (const std::string &e : Log()) {
            if (e.find(".down") != std::string::npos) {
                Downs.push_back(e);
            }
        }
        EXPECT_EQ(Downs, r.Expected) << (r.Capture ? "captured" : "free");
        m_App.MouseUp(115, 115);
        m_App.Step();
    }
}

TEST_F(WidgetFrame, WheelAndKeysReachTheWidgets) {
    Box *All = AddBox("all", 1, 0, 0, 320, 240, LayerColours[2]);
    std::vector<int> Codes;
    All->OnDown = [&Codes](int Code) {
        Codes.push_back(Code);
        return true;
    };
    All->Consume = true;
    m_App.Wheel(10, 10, 1);
    m_App.Wheel(10, 10, -2);
    m_App.Step();
    EXPECT_EQ(Codes, (std::vector<int>{cInput::WheelUp, cInput::WheelDown}));
    Codes.clear();
    ASSERT_TRUE(m_App.TypeText("ab"));
    EXPECT_EQ(Codes, (std::vector<int>{cInput::A, cInput::A + 1}));
    EXPECT_EQ(All->Chars, (std::vector<int>{'a', 'b'}));
    EXPECT_FALSE(m_App.TypeText("A")) << "a capital needs Shift";
}

TEST_F(WidgetFrame, TheHotWidgetsCursorIsShown) {
    Box *Text = AddBox("text", 3, 0, 0, 100, 100, LayerColours[3]);
    Box *Cross = AddBox("cross", 1, 0, 0, 320, 240, LayerColours[1]);
    Text->CursorKind = cInput::Cursor::IBeam;
    Cross->CursorKind = cInput::Cursor::CrossHair;
    struct Row {
        int x, y;
        int Cursor;
    } Rows[] = {
        {50, 50, cInput::Cursor::IBeam},
        {200, 50, cInput::Cursor::CrossHair},
        {50, 90, cInput::Cursor::IBeam},
    };
    for (const Row &r : Rows) {
        m_App.MouseMove(r.x, r.y);
        // The move is routed in the first frame; the hot test of the second sees it.
        m_App.Steps(2);
        EXPECT_EQ(cMacMain_CurCursorIndex, r.Cursor) << r.x << ", " << r.y;
    }
}

// A press whose handler runs two whole frames, as a modal box does, while those frames
// free, raise and add widgets on several layers and take some out without deleting them.
TEST_F(WidgetFrame, HandlersThatRunFramesOfAModalLoop) {
    Box *Modal = AddBox("modal", 3, 0, 0, 320, 240, LayerColours[3]);
    Box *Below1 = AddBox("below1", 1, 0, 0, 10, 10, LayerColours[1]);
    Box *Below2 = AddBox("below2", 1, 0, 0, 10, 10, LayerColours[1]);
    Box *Below3 = AddBox("below3", 1, 0, 0, 10, 10, LayerColours[1]);
    Box *Layer0 = AddBox("layer0", 0, 0, 0, 10, 10, LayerColours[0]);
    Box *Churn = AddBox("churn", 4, 300, 0, 310, 10, LayerColours[4]);
    Box *Mover = AddBox("mover", 2, 0, 0, 10, 10, LayerColours[2]);
    std::vector<Probe *> Kept;
    int InnerFrames = 0;
    int Added = 0;

    // Every inner frame's render walk churns the lists.
    Churn->Render = [&] {
        OffscreenApp::FillRect(300, 0, 310, 10, LayerColours[4]);
        if (cWidgets::s_WalkDepth < 2) {
            return; // only inside the modal loop
        }
        for (int l = 0; l <= 2; l++) {
            cWidgets::AddWidget(new Probe("added" + std::to_string(Added++)), l);
        }
        cWidgets::BringToFront(Mover);
        cWidgets::BringToFront(Layer0);
        // Out at once, without deletion, while the outer input walk still has layer 1 ahead.
        for (Probe *p : {static_cast<Probe *>(Below2), static_cast<Probe *>(Below3)}) {
            if (cWidgets::GetWidgetID(p) != -1) {
                cWidgets::FreeWidget(p, false);
                Kept.push_back(p);
            }
        }
        cWidgets::FreeWidget(Layer0, true);
    };
    Modal->OnDown = [&](int) {
        cWidgets::FreeWidget(Below1, true);
        cWidgets::BringToFront(Mover);
        ProcessRenderCycle([] {
            static int Frames = 0;
            return Frames++ % 3 == 2;
        });
        InnerFrames++;
        EXPECT_EQ(cWidgets::s_WalkDepth, 1) << "back in the outer walk";
        EXPECT_EQ(cWidgets::GetWidget(cWidgets::GetWidgetID(Below1)), Below1) << "still queued";
        cWidgets::SetCapture();
        return false; // the outer walk goes on down the layers
    };
    m_App.Step();
    Log().clear();
    m_App.MouseDown(150, 120);
    m_App.Step();
    EXPECT_EQ(InnerFrames, 1);
    EXPECT_EQ(cWidgets::s_WalkDepth, 0);
    EXPECT_TRUE(cWidgets::s_ToFree.IsEmpty());
    EXPECT_TRUE(cWidgets::s_BringToFront.IsEmpty());
    EXPECT_TRUE(cWidgets::IsCaptured(Modal)) << "an argless capture after a nested frame";
    EXPECT_EQ(cWidgets::GetWidgetID(Below1), -1);
    EXPECT_EQ(cWidgets::GetWidgetID(Layer0), -1);
    EXPECT_EQ(Added, 6) << "two inner frames, three widgets each";
    EXPECT_EQ(cWidgets::GetLayerOrder(2)->GetLast(), cWidgets::GetWidgetID(Mover) & 0xFFFF);
    int Deleted = 0;
    for (const std::string &e : Log()) {
        Deleted += e == "below1.deleted" || e == "layer0.deleted";
    }
    EXPECT_EQ(Deleted, 2);
    // More frames run clean with what the churn left.
    cWidgets::ReleaseCapture();
    m_App.MouseUp(150, 120);
    m_App.Steps(3);
    for (Probe *p : Kept) {
        delete p;
    }
}

namespace {
// Notes whether the renderer was still up when the widget went.
class RenderProbe : public Probe {
public:
    using Probe::Probe;
    ~RenderProbe() override { *RendererUp = cRender::GetInstance() != nullptr; }
    bool *RendererUp = nullptr;
};
} // namespace

TEST(WidgetProgram, StartUpMakesTheThemesAndShutdownFreesEveryWidget) {
    widgettest::ResetHost();
    bool Deleted = false, RendererUp = false;
    {
        OffscreenApp App;
        ASSERT_TRUE(App.IsUp());
        EXPECT_NE(cTheme::Fragile, nullptr);
        EXPECT_NE(cTheme::WindowsStandard, nullptr);
        auto *w = new RenderProbe("last");
        w->Deleted = &Deleted;
        w->RendererUp = &RendererUp;
        cWidgets::AddWidget(w, 17);
        App.Step();
    }
    EXPECT_TRUE(Deleted);
    EXPECT_TRUE(RendererUp) << "widgets go before the renderer";
    EXPECT_EQ(cWidgets::GetLayerOrder(17)->Count(), 0);
}
