// The pie menu on screen at 1024 x 768 (offscreen): the disc centred at the cursor with its
// rings in the palette's colours, a click that takes a ring's colour for the pen, and the
// disc gone once the cursor leaves it. Screenshots are kept as "PieMenu.<test>.<n>.png".
#include "comms/core/cIO.h"
#include "app/shell/PenInterface.h"
#include "app/shell/QuickMenu.h"
#include "app/shell/QuickMenuServices.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "tests/app/ui/UiTestData.h"

#include "tests/app/shell/InterfaceFixture.h"

#include <filesystem>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

// A tool of page 0 shown in the tool panel.
class PanelTool : public BasicTool {
public:
    bool CheckIfInToolPanel() override { return true; }
};

class PieScreen : public InterfaceApp {
protected:
    // The tools in the list are members of this fixture, so they have to leave it before the
    // fixture is destroyed. The base class shuts down last, after the pages, the palette and the
    // menu state are back.
    void TearDown() override {
        for (BasicTool *t : Moved) {
            t->Page = 0;
        }
        // Runs backwards because deleting an entry moves the later ones down; the indices still to
        // be visited stay valid.
        for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
            for (PanelTool &t : Tools) {
                if (BasicTool::Tools[i] == &t) {
                    BasicTool::Tools.Del(i, 1);
                    break;
                }
            }
        }
        for (int i = 0; i < 66; i++) {
            cQuickMenu_Services::GlobalPal()[i] = 0;
        }
        LastOpenRM = -1;
        cQuickMenu_Services::ResetAll();
        InterfaceApp::TearDown();
    }
    // The interface is rebuilt for one frame after its data is copied. Then the tools of page 0
    // move to page 99, which leaves the six test tools alone there.
    bool Start() {
        if (!InterfaceApp::Start(1024, 768)) {
            return false;
        }
        pelmtest::CopyUiData();
        PenInterface::NeedRecreate = true;
        App->Step();
        for (int i = 0; i < BasicTool::Tools.Count(); i++) {
            if (BasicTool::Tools[i]->Page == 0) {
                Moved.push_back(BasicTool::Tools[i]);
                BasicTool::Tools[i]->Page = 99;
            }
        }
        for (int i = 0; i < 6; i++) {
            BasicTool::InstallTool(&Tools[i], ("PieTool" + std::to_string(i)).c_str());
        }
        for (int i = 0; i < 66; i++) {
            // Gives each entry its own opaque colour. Entry 2 is 0xFF162A3E: 2 * 0x030507 =
            // 0x060A0E, plus 0x102030. Even entry 65 fits in 24 bits, so the sum does not run into
            // the alpha byte.
            cQuickMenu_Services::GlobalPal()[i] = 0xFF000000u | uint32_t(i * 0x030507 + 0x102030);
        }
        return true;
    }
    void Keep() {
        ASSERT_TRUE(App->Shoot());
        const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string Png = OldWork + "/PieMenu." + t->name() + "." + std::to_string(Shots++) + ".png";
        ASSERT_TRUE(App->WritePng(Png)) << Png;
        // With an error code the copy does not throw, and the result is not checked: failing to
        // keep the picture does not fail the test.
        std::error_code e;
        std::filesystem::copy_file(comms::cIO::ResolveWritePath(Png.c_str(), false).ToCharPtr(), Png,
                                   std::filesystem::copy_options::overwrite_existing, e);
    }
    // ARGB as the screenshot's bytes R, G, B, A from the low byte up.
    static uint32_t Rgba(uint32_t Argb) {
        // Swaps red and blue and forces the alpha to full: 0xFF162A3E becomes 0xFF3E2A16.
        return 0xFF000000u | ((Argb >> 16) & 0xFF) | (Argb & 0xFF00) | ((Argb & 0xFF) << 16);
    }
    PanelTool Tools[6];
    std::vector<BasicTool *> Moved; // the other tools of page 0, on another page meanwhile
    int Shots = 0;
};

TEST_F(PieScreen, RingsShowThePaletteAndAClickTakesTheColour) {
    ASSERT_TRUE(Start());
    App->MouseMove(512, 400);
    App->Step();
    BaseWidget *C = PenInterface::ShowSpaceMenuEx();
    ASSERT_NE(C, nullptr);
    // Half of 88 is 44, so a disc centred on the cursor at 512 begins at x = 468.
    EXPECT_EQ(C->Width, 88);
    App->Steps(2);
    Keep();
    EXPECT_EQ(C->ScreenX + C->Width / 2, 512) << "centred at the cursor";
    EXPECT_EQ(C->ScreenY + C->Height / 2, 400);
    const uint32_t Two = cQuickMenu_Services::GlobalPal()[2];
    App->ExpectPixel(512, 409, Rgba(Two), 0, "ring 1, segment 0");
    // Nine pixels below the centre, on the pixel just compared. The pen must take palette entry 2
    // as fractions of 255, for red 0x16 = 22, about 0.086.
    App->Click(512, 409);
    App->Step();
    EXPECT_FLOAT_EQ(GeneralPen::Color.x, float((Two >> 16) & 0xFF) / 255);
    EXPECT_FLOAT_EQ(GeneralPen::Color.y, float((Two >> 8) & 0xFF) / 255);
    EXPECT_FLOAT_EQ(GeneralPen::Color.z, float(Two & 0xFF) / 255);
}

TEST_F(PieScreen, LeavingTheDiscClosesIt) {
    ASSERT_TRUE(Start());
    App->MouseMove(512, 400);
    App->Step();
    BaseWidget *C = PenInterface::ShowSpaceMenuEx();
    ASSERT_NE(C, nullptr);
    BaseWidget *Seen = C;
    // Registers the address of Seen so that it becomes null when the widget goes. C itself would
    // be left dangling, so the later checks read Seen.
    BaseWidget::AddImportantWidget(&Seen);
    App->Step();
    EXPECT_NE(Seen, nullptr);
    EXPECT_EQ(PenInterface::ShowSpaceMenuEx(), nullptr) << "a menu drawn this frame refuses a second";
    // 188 pixels right and 200 down from the centre, well beyond the disc's half width of 44.
    App->MouseMove(700, 600);
    App->Steps(3);
    EXPECT_EQ(Seen, nullptr) << "gone once the cursor left the disc";
}

} // namespace
