// The File menu on screen at 1024 x 768 (offscreen): a click on its header opens the list
// below it, hovering a line highlights only that line, and Escape closes the list, leaving
// the picture as it was. Each screenshot is kept as "TopMenus.<test>.<n>.png" in the folder
// the tests run from.
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/TextMenu.h"
#include "comms/core/cIO.h"

#include "tests/app/shell/InterfaceFixture.h"
#include "tests/app/ui/UiTestData.h"

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

class MenuScreen : public InterfaceApp {
protected:
    void SetUp() override {
        InterfaceApp::SetUp();
        cInterface_Services::FillTopMenu = PenInterface::FillTopMenu;
    }
    // The glyph pages load only once the renderer runs: the interface is built again with its
    // texts measured.
    bool Start() {
        if (!InterfaceApp::Start(1024, 768)) {
            return false;
        }
        pelmtest::CopyUiData();
        PenInterface::NeedRecreate = true;
        App->Step();
        return true;
    }
    std::vector<uint32_t> Keep() {
        std::vector<uint32_t> v;
        EXPECT_TRUE(App->Shoot());
        const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string Png = OldWork + "/TopMenus." + t->name() + "." + std::to_string(Shots++) + ".png";
        EXPECT_TRUE(App->WritePng(Png)) << Png;
        // Run from the folder the program writes into, the picture is already in place.
        const std::string Written = comms::cIO::ResolveWritePath(Png.c_str(), false).ToCharPtr();
        std::error_code e;
        if (!std::filesystem::equivalent(Written, Png, e)) {
            e.clear();
            std::filesystem::copy_file(Written, Png, std::filesystem::copy_options::overwrite_existing, e);
        }
        EXPECT_FALSE(e) << Png;
        for (int y = 0; y < App->Height(); y++) {
            for (int x = 0; x < App->Width(); x++) {
                v.push_back(App->Pixel(x, y));
            }
        }
        return v;
    }
    // The pixels of a and b that differ inside (x, y, w, h) and outside it.
    void Differences(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, Rct r, int &Inside,
                     int &Outside) {
        Inside = Outside = 0;
        Box = Rct{1e9f, 1e9f, -1e9f, -1e9f};
        for (int y = 0; y < App->Height(); y++) {
            for (int x = 0; x < App->Width(); x++) {
                const size_t i = size_t(y) * App->Width() + x;
                if (!pelmtest::PixelsDiffer(a[i], b[i])) {
                    continue;
                }
                const bool In = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                (In ? Inside : Outside)++;
                if (!In) {
                    Box = Rct{std::min(Box.x, float(x)), std::min(Box.y, float(y)), std::max(Box.w, float(x)),
                              std::max(Box.h, float(y))};
                }
            }
        }
    }
    // Where the last Differences found pixels outside its rectangle: left, top, right, bottom.
    std::string Where() const {
        return std::to_string(int(Box.x)) + "," + std::to_string(int(Box.y)) + " to " + std::to_string(int(Box.w)) +
               "," + std::to_string(int(Box.h));
    }
    int Shots = 0;
    Rct Box;
};

} // namespace

TEST_F(MenuScreen, TheFileMenuOpensBelowItsHeaderAndEscapeClosesIt) {
    ASSERT_TRUE(Start());
    BaseWidget *Bar = PenInterface::TopMenuPanel;
    ASSERT_NE(Bar, nullptr);
    TextWidget *File = dynamic_cast<TextWidget *>(Bar->SubWidgets[0]);
    ASSERT_NE(File, nullptr);
    TextMenu *Menu = nullptr;
    for (int i = 0; i < File->SubWidgets.Count() && Menu == nullptr; i++) {
        Menu = dynamic_cast<TextMenu *>(File->SubWidgets[i]);
    }
    ASSERT_NE(Menu, nullptr);
    ASSERT_NE(Menu->Frame, nullptr);
    // From the middle of the viewport, where nothing shows a hint.
    App->MouseMove(600, 500);
    App->Steps(3);
    const std::vector<uint32_t> Before = Keep();

    const int hx = int(File->ScreenX + File->Width / 2), hy = int(File->ScreenY + File->Height / 2);
    App->Click(hx, hy);
    App->Steps(3);
    ASSERT_TRUE(Menu->Frame->IsVisible());
    const std::vector<uint32_t> Open = Keep();
    const Rct List{Menu->Frame->ScreenX, Menu->Frame->ScreenY, Menu->Frame->Width, Menu->Frame->Height};
    EXPECT_NEAR(List.x, 0, 1);
    EXPECT_GE(List.y, File->ScreenY + File->Height - 1);
    EXPECT_GT(List.h, 100);
    int Inside = 0, Outside = 0;
    Differences(Before, Open, List, Inside, Outside);
    EXPECT_GT(Inside, int(List.w * List.h) / 2) << "the list covers the viewport below the header";

    // The second line, with the pointer resting on it.
    TextWidget *Second = nullptr;
    for (int i = 0, Seen = 0; i < Menu->Frame->SubWidgets.Count() && Second == nullptr; i++) {
        TextWidget *t = dynamic_cast<TextWidget *>(Menu->Frame->SubWidgets[i]);
        if (t != nullptr && BaseWidget::IsLive(t) && t->Name.cpchar()[0] == '$' && ++Seen == 2) {
            Second = t;
        }
    }
    ASSERT_NE(Second, nullptr);
    EXPECT_STREQ(Second->Name.cpchar(), "$OPEN_FILE");
    App->MouseMove(int(Second->ScreenX + 20), int(Second->ScreenY + Second->Height / 2));
    App->Steps(3);
    ASSERT_TRUE(Menu->Frame->IsVisible());
    const std::vector<uint32_t> Hover = Keep();
    // The highlight spans the line across the list, reaching at most half way to its
    // neighbours.
    const Rct Row{List.x, Second->ScreenY - Second->Height / 2, List.w, Second->Height * 2};
    Differences(Open, Hover, Row, Inside, Outside);
    EXPECT_GT(Inside, 100) << "the hovered line is highlighted";
    EXPECT_EQ(Outside, 0) << "nothing else changes: " << Where();

    // Escape with the pointer still on the list, which alone would keep it open.
    App->PressKey(SDL_SCANCODE_ESCAPE);
    App->Step();
    EXPECT_FALSE(Menu->Frame->IsVisible());
    EXPECT_FALSE(TextMenu::TopMenuActive);
    App->MouseMove(600, 500);
    App->Steps(3);
    const std::vector<uint32_t> After = Keep();
    Differences(Before, After, Rct{0, 0, 0, 0}, Inside, Outside);
    EXPECT_EQ(Outside, 0) << "the picture is the one before the menu opened: " << Where();
}
