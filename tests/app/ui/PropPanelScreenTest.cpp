// Pop-up property panels and languages in the running program (offscreen), driven by SDL
// events through the real frame, checked on screenshots.
#include "app/options/AppOptions.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/Languages.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"

#include "tests/app/ui/ScreenFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The command's target for the dock panel test. It is a widget so that it can be made a child of
// the panel line whose callback points at it.
struct Action : BaseWidget {
    int Runs = 0;
    void Run() { Runs++; }
};

// The paths that ListFiles hands out. They are global because the hook is a plain function pointer
// and cannot carry any state.
std::vector<std::string> g_Files;
// The directory, the mask and the flag are ignored, and the paths are added in the order of
// g_Files. That order decides the language index: the first path is language 0, the second
// language 1.
void ListFiles(const char *, const char *, ClassArray<_str> &Out, bool) {
    for (const std::string &f : g_Files) {
        Out.Add(new _str(f.c_str()));
    }
}

// Adds a clean language state to the screen fixture. Languages are reset on both sides of a test,
// so a selection made in one cannot reach the next.
class PanelScreenTest : public uiscreen::ScreenTest {
protected:
    // The base SetUp has to come first, because Root is read from the global it leaves behind.
    void SetUp() override {
        ScreenTest::SetUp();
        Root = uiscreen::g_Root;
        SavedList = LanguageHooks::CreateSortedFileList;
        ResetLanguagesForTests();
        App->Steps(2);
    }
    void TearDown() override {
        // The hook goes back before the languages are reset, so nothing that runs later lists this
        // test's files.
        LanguageHooks::CreateSortedFileList = SavedList;
        ResetLanguagesForTests();
        ScreenTest::TearDown();
    }

    BaseWidget *Root = nullptr;
    void (*SavedList)(const char *, const char *, ClassArray<_str> &, bool) = nullptr;
};

} // namespace

TEST_F(PanelScreenTest, RightClickInTheCornerOpensThePanelInsideTheViewport) {
    BaseWidget *Target = new BaseWidget;
    // The target fills the bottom right quarter of the 800 x 600 screen. A click at 795, 595 is
    // inside it but leaves only 5 pixels to the right and below, so the panel cannot open there
    // without being moved.
    Target->X = 400, Target->Y = 300, Target->Width = 400, Target->Height = 300;
    Root->AddSubWidget(Target);
    BaseWidget *Panel = Target->AssignPropPanel(false);
    for (const char *Line : {"#Open the file", "", "#Open the containing folder", "#Remove"}) {
        Panel->AddLine(Line, nullptr, false);
    }
    App->Steps(2);
    ASSERT_TRUE(App->Shoot());
    // Sampled while the panel is still closed, at a point inside the target, to serve as the
    // reference for the frame and for the area beside it.
    const uint32_t Background = App->Pixel(700, 500);

    App->Click(795, 595, SDL_BUTTON_RIGHT);
    App->Steps(2);
    ASSERT_TRUE(Panel->IsVisible()) << "the right click opened the panel";
    const int x0 = int(Panel->ScreenX), y0 = int(Panel->ScreenY);
    // These are the last pixels the panel covers, hence the 1 taken off: a panel ending at 800 has
    // its last column at 799.
    const int x1 = int(Panel->ScreenX + Panel->Width) - 1, y1 = int(Panel->ScreenY + Panel->Height) - 1;
    EXPECT_GE(x0, 0);
    EXPECT_GE(y0, 0);
    EXPECT_LE(x1, 799) << "fully inside the viewport";
    EXPECT_LE(y1, 599);
    EXPECT_EQ(x1, 799) << "pushed against the right edge";
    EXPECT_EQ(y1, 599) << "and the bottom edge";
    ASSERT_TRUE(App->Shoot());
    const uint32_t Frame = App->Pixel(x0 + 3, y0 + 3);
    EXPECT_TRUE(Differs(Frame, Background)) << "the frame is drawn";
    // All four corners in the interface colour of the options, which the frame's skin shades
    // down to three quarters of it toward the bottom (red in the screen pixel's low byte).
    const uint32_t Option = AppOptions::InterfaceColor;
    // Want holds red, green and blue in that order, to match the screen pixel, whose red is in the
    // low byte. An option of 0x204060 gives 32, 64 and 96, and for the 64 any value from 64 * 3 /
    // 4 - 8 = 40 to 72 is accepted.
    const int Want[3] = {int((Option >> 16) & 0xFF), int((Option >> 8) & 0xFF), int(Option & 0xFF)};
    for (const auto &[x, y] : {std::pair{x0 + 3, y0 + 3}, std::pair{x1 - 3, y0 + 3}, std::pair{x0 + 3, y1 - 3},
                               std::pair{x1 - 3, y1 - 3}}) {
        const uint32_t p = App->Pixel(x, y);
        for (int c = 0; c < 3; c++) {
            const int Got = int((p >> (8 * c)) & 0xFF);
            EXPECT_TRUE(Got <= Want[c] + 8 && Got >= Want[c] * 3 / 4 - 8)
                << "the frame colour at the corner " << x << ", " << y << ": " << std::hex << p << " of " << Option;
        }
    }
    EXPECT_FALSE(Differs(App->Pixel(x0 - 20, y0 + 10), Background)) << "nothing left of it";
}

TEST_F(PanelScreenTest, DockButtonOpensThePanelAndALineRunsItsCommand) {
    FrameWidget *Window = new FrameWidget;
    Window->X = 300, Window->Y = 200, Window->Width = 200, Window->Height = 100;
    Root->AddSubWidget(Window);
    BaseWidget *Panel = Window->AssignDockPropPanel();
    ASSERT_NE(Panel, nullptr);
    Panel->AddLine("#Store", nullptr, false);
    BaseWidget *Clear = Panel->AddLine("#Clear all", nullptr, false);
    Action *Act = new Action;
    // The target is attached to the line so that it lives as long as the callback that points at
    // it. It is made invisible because it only counts and has nothing to show.
    Act->Flags &= ~WidgetVisible;
    Clear->AddSubWidget(Act);
    Clear->AddCallback(WM_LeftDown, new wpcallback<Action>(Act, &Action::Run), false);
    App->Steps(2);
    ASSERT_TRUE(App->Shoot());
    const uint32_t Background = App->Pixel(700, 100);
    // The button sits above the window's top right corner, outside its rectangle.
    const int bx = 300 + 200 - 12 + 8, by = 200 - 20 + 8;
    // The button is 16 pixels square, so the scan of 8 pixels either way from its centre at 496,
    // 188 covers it exactly. Of those 256 pixels more than 20 must differ from the background.
    int Ink = 0;
    for (int y = by - 8; y < by + 8; y++) {
        for (int x = bx - 8; x < bx + 8; x++) {
            Ink += Differs(App->Pixel(x, y), Background) ? 1 : 0;
        }
    }
    EXPECT_GT(Ink, 20) << "the property button is drawn";

    App->Click(bx, by);
    App->Steps(2);
    ASSERT_TRUE(Panel->IsVisible()) << "a left click on the button opens the panel";
    EXPECT_NEAR(Panel->ScreenX + Panel->Width / 2, bx, 1) << "centred at the pointer";
    const int lx = int(Clear->ScreenX + 10), ly = int(Clear->ScreenY + Clear->Height / 2);
    // The pointer gets one frame over the line before the press, as it would with a real mouse.
    App->MouseMove(lx, ly);
    App->Step();
    App->Click(lx, ly);
    App->Steps(2);
    EXPECT_EQ(Act->Runs, 1) << "the line's command runs once";
    EXPECT_FALSE(Panel->IsVisible()) << "and the panel closes";
}

TEST_F(PanelScreenTest, CyrillicLanguageDrawsOtherGlyphs) {
    const std::string Home = getenv("HOME");
    const std::string Russian = Home + "/Languages/Russian.xml";
    ASSERT_TRUE(pelmtest::WriteFile(Russian, "<ClassArray.TextItem>\n <TextItem>\n  <ID>ENCODING</ID>\n"
                                             "  <Text>RUS</Text>\n </TextItem>\n</ClassArray.TextItem>\n"));
    // Russian comes second, so it is language 1 below. English.xml is only listed here; the test
    // writes no such file.
    g_Files = {Home + "/Languages/English.xml", Russian};
    LanguageHooks::CreateSortedFileList = ListFiles;
    ASSERT_EQ(EnableUnicode, 2);

    TextWidget *Label = new TextWidget;
    Label->X = 20, Label->Y = 20, Label->Width = 300, Label->Height = 24;
    // Single-byte Cyrillic: not UTF-8, so the English encoding shows other letters.
    Label->Text.Assign("\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0");
    Root->AddSubWidget(Label);
    App->Steps(2);
    ASSERT_TRUE(App->Shoot());
    // The label's area is stored row by row. The second scan has to use the same bounds and order,
    // because it pairs pixels through the running index i.
    std::vector<uint32_t> Before;
    for (int y = 15; y < 50; y++) {
        for (int x = 15; x < 330; x++) {
            Before.push_back(App->Pixel(x, y));
        }
    }

    // Selecting index 1 needs two languages, so a wrong count ends the test here.
    ASSERT_EQ(GetAmountOfLanguages(), 2);
    SelectLanguage(1);
    EXPECT_EQ(EnableUnicode, 4);
    App->Steps(2);
    ASSERT_TRUE(App->Shoot());
    int Changed = 0, Ink = 0;
    const uint32_t Background = App->Pixel(500, 300);
    size_t i = 0;
    for (int y = 15; y < 50; y++) {
        for (int x = 15; x < 330; x++, i++) {
            const uint32_t a = App->Pixel(x, y);
            // Both counts are needed. Changed alone would also be high if the label had vanished,
            // since each of its former letter pixels would then differ; Ink shows that something
            // is still drawn.
            Ink += Differs(a, Background) ? 1 : 0;
            Changed += Differs(a, Before[i]) ? 1 : 0;
        }
    }
    EXPECT_GT(Ink, 30) << "the label still draws";
    EXPECT_GT(Changed, 30) << "with other glyphs";

    SelectLanguage(0);
    EXPECT_EQ(EnableUnicode, 2) << "back to English";
}
