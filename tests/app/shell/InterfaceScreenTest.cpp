// The whole interface on screen at 1024 x 768 (offscreen): the menu bar over the viewport, a
// header's highlight, a floating window's caption bar and its drag, and a window resize. Each
// screenshot is kept as "Interface.<test>.<n>.png" in the folder the tests run from.
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/TextMenu.h"
#include "comms/core/cIO.h"
#include "comms/main/cMacMain.h"

#include "tests/app/shell/InterfaceFixture.h"
#include "tests/app/ui/UiTestData.h"

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

constexpr uint32_t Grey = 0xFFA1A1A1u; // the viewport's background

// A tool whose own menu header follows the standard ones.
class MenuTool : public RecordingTool {
public:
    int CreateCustomMenu(BaseWidget *, int) override {
        PenInterface::AddTopMenuHeader("SHELL_TOOL_MENU", "SHELLTOOLMENU", nullptr);
        BaseWidget *Bar = PenInterface::TopMenuPanel;
        Header = dynamic_cast<TextWidget *>(Bar->SubWidgets[Bar->SubWidgets.Count() - 1]);
        return 0;
    }
    TextWidget *Header = nullptr;
};

class Screen : public InterfaceApp {
protected:
    // The glyph pages load only once the renderer runs: the interface is built again with
    // its texts measured.
    bool Start(int Width, int Height) {
        if (!InterfaceApp::Start(Width, Height)) {
            return false;
        }
        pelmtest::CopyUiData();
        PenInterface::NeedRecreate = true;
        App->Step();
        return true;
    }
    void Keep() {
        ASSERT_TRUE(App->Shoot());
        const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string Png = OldWork + "/Interface." + t->name() + "." + std::to_string(Shots++) + ".png";
        // Writes land in the program's write folder, which goes with the test: the picture is
        // moved out.
        ASSERT_TRUE(App->WritePng(Png)) << Png;
        // Run from the folder the program writes into, the picture is already in place.
        const std::string Written = comms::cIO::ResolveWritePath(Png.c_str(), false).ToCharPtr();
        std::error_code e;
        if (!std::filesystem::equivalent(Written, Png, e)) {
            e.clear();
            std::filesystem::copy_file(Written, Png, std::filesystem::copy_options::overwrite_existing, e);
        }
        EXPECT_FALSE(e) << Png;
    }
    // The bar (rows 0 to 23, as wide as its headers) covers the viewport's grey: all but its
    // skin's outer line and the glyphs' edges differ from it; the centre shows the grey.
    void ExpectBarOverViewport() {
        const int Bar = int(PenInterface::TopMenuPanel->Width);
        EXPECT_GT(Bar, 100);
        int Differ = 0;
        for (int y = 0; y < 24; y++) {
            for (int x = 0; x < Bar; x++) {
                Differ += pelmtest::PixelsDiffer(App->Pixel(x, y), Grey) ? 1 : 0;
            }
        }
        EXPECT_GE(Differ, Bar * 24 * 9 / 10) << "bar pixels showing the viewport";
        // Past the controls the tool panels may append after the headers lies the band above the
        // viewport, which the tools background fills in the panel colour.
        const int Content = std::max(Bar, PenInterface::GetTopMenuWidth());
        const uint32_t c = PenInterface::Color;
        const uint32_t Panel = (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
        App->ExpectPixel(Content + 20, 12, Panel, 8, "beside the bar");
        App->ExpectPixel(App->Shot().Width / 2, App->Shot().Height / 2, Grey, 8, "the viewport's centre");
    }
    std::vector<uint32_t> All() {
        std::vector<uint32_t> v;
        for (int y = 0; y < App->Height(); y++) {
            for (int x = 0; x < App->Width(); x++) {
                v.push_back(App->Pixel(x, y));
            }
        }
        return v;
    }
    int Shots = 0;
};

TEST_F(Screen, TheMenuBarCoversTheTopOfTheViewport) {
    ASSERT_TRUE(Start(1024, 768));
    App->Steps(2);
    Keep();
    ASSERT_EQ(App->Shot().Width, 1024);
    ASSERT_EQ(App->Shot().Height, 768);
    ExpectBarOverViewport();
}

TEST_F(Screen, AHoveredHeaderChangesOnlyItsHighlight) {
    MenuTool Tool;
    // The File menu finds a scene: the tool's own menu follows the standard ones.
    cInterface_Services::FillTopMenu = [](const char *Key, TextMenu *) {
        if (std::string(Key) == "FILE") {
            PenInterface::isNew = false;
        }
    };
    ASSERT_TRUE(Start(1024, 768));
    BasicTool::InstallTool(&Tool, "ShellMenuTool");
    BasicTool::ActivateTool("ShellMenuTool");
    PenInterface::CreateTopMenu();
    ASSERT_NE(Tool.Header, nullptr);
    // From the bar beside the headers (the gap before any control appended after them):
    // neither place has a hint.
    const int Beside = PenInterface::xm + 8;
    App->MouseMove(Beside, 12);
    App->Steps(3);
    Keep();
    const std::vector<uint32_t> Before = All();
    const TextWidget *h = Tool.Header;
    const int x = int(h->ScreenX), y = int(h->ScreenY), w = int(h->Width), hh = int(h->Height);
    App->MouseMove(x + w / 2, y + hh / 2);
    App->Steps(3);
    Keep();
    const std::vector<uint32_t> After = All();
    int Inside = 0, Outside = 0;
    for (int py = 0; py < App->Height(); py++) {
        for (int px = 0; px < App->Width(); px++) {
            const size_t i = size_t(py) * App->Width() + px;
            if (!pelmtest::PixelsDiffer(Before[i], After[i])) {
                continue;
            }
            // The highlight rectangle, grown by the tab-button skin's shadow, which its pieces
            // draw up to 7 pixels past the rectangle.
            constexpr int Shadow = 8;
            const bool In = px >= x - 4 - Shadow && px < x + w + 4 + Shadow && py >= y + 3 - Shadow &&
                            py < y + hh - 3 + Shadow;
            Inside += px >= x - 4 && px < x + w + 4 && py >= y + 3 && py < y + hh - 3 ? 1 : 0;
            Outside += In ? 0 : 1;
        }
    }
    EXPECT_GT(Inside, (w + 8) * (hh - 6) / 2);
    EXPECT_EQ(Outside, 0);
    BasicTool::ActivateTool(nullptr);
    for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
        if (BasicTool::Tools[i] == &Tool) {
            BasicTool::Tools.Del(i, 1);
        }
    }
}

TEST_F(Screen, AFloatingWindowShowsItsCaptionBarAndMovesWithIt) {
    ASSERT_TRUE(Start(1024, 768));
    App->ReportPushedButtons();
    const int x = 300, y = 250, w = 200, h = 150;
    // Held open: an unpinned floating window hides once the pointer has left it.
    BaseWidget *Window = PenInterface::CreatePopUpWindow("ShellFloat", "ShellFloat", Rct{x, y, w, h}, false, 0, 0, 0,
                                                         0, true, true, false);
    ASSERT_EQ(Window->GetParentWidget(), PenInterface::Root);
    App->MouseMove(900, 700);
    App->Steps(2);
    Keep();
    EXPECT_EQ(Window->ScreenX, x);
    EXPECT_EQ(Window->ScreenY, y);
    // The caption bar: its left and right ends (the text is centred), and the grey above it.
    EXPECT_TRUE(pelmtest::PixelsDiffer(App->Pixel(x + 3, y - 10), Grey));
    EXPECT_TRUE(pelmtest::PixelsDiffer(App->Pixel(x + w - 30, y - 10), Grey));
    App->ExpectPixel(x + 20, y - 24, Grey, 8, "above the caption bar");
    // A drag of the bar moves the window.
    const int dx = 120, dy = 80;
    App->MouseMove(x + 20, y - 10);
    App->Step();
    App->MouseDown(x + 20, y - 10);
    App->Step();
    for (int i = 1; i <= 4; i++) {
        App->MouseMove(x + 20 + dx * i / 4, y - 10 + dy * i / 4);
        App->Step();
    }
    App->MouseUp(x + 20 + dx, y - 10 + dy);
    App->MouseMove(900, 700);
    App->Steps(2);
    Keep();
    EXPECT_EQ(Window->ScreenX, x + dx);
    EXPECT_EQ(Window->ScreenY, y + dy);
    EXPECT_TRUE(pelmtest::PixelsDiffer(App->Pixel(x + dx + 3, y + dy - 10), Grey));
    App->ExpectPixel(x + 3, y - 10, Grey, 8, "where the bar was");
}

TEST_F(Screen, AWindowResizeRebuildsOnceWithTheSameChecks) {
    ASSERT_TRUE(Start(1024, 768));
    App->Steps(2);
    const int Builds = Count("CreatePenInterface");
    SDL_SetWindowSize(cMacMain_rWnd, 800, 600);
    App->Steps(3);
    EXPECT_EQ(Count("CreatePenInterface"), Builds + 1);
    Keep();
    ASSERT_EQ(App->Shot().Width, 800);
    EXPECT_EQ(PenInterface::TopMenuPanel->Width, float(double(PenInterface::xm) * 1.1));
    EXPECT_EQ(PenInterface::Root->X, 800 - 72);
    ExpectBarOverViewport();
}

} // namespace
