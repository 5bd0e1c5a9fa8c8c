// The overlay drawing in the running program (offscreen, 1024 x 768, shots kept beside the
// test binary): a debug screen point, the 2D grid, the statistics box, the warning banner's
// life, the low-polygon banners and the grid navigator.
#include "app/MC/tools/DebugOverlay.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/SurfaceModificator.h"
#include "app/options/AppOptions.h"
#include "app/shell/Grid2D.h"
#include "app/shell/Guides.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/DockSpace.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/TextManager.h"
#include "comms/core/cIO.h"

#include "tests/app/shell/InterfaceFixture.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace shelltest {
namespace {

// Runs the interface offscreen with the overlay functions placed in the shell's hooks, and checks
// what they leave in a shot's pixels, in the widgets or in the unit printer. Drawing happens in
// frames, so a test sets options, steps the program and takes a new shot before it reads pixels.
// Blended colours are worked out from an earlier shot of the same place. The options touched are
// shared by the whole program, so the fixture keeps their values and puts them back.
struct GuidesProgram : InterfaceApp {
    void SetUp() override {
        InterfaceApp::SetUp();
        ShellSteps::DrawDbgPoints = DrawDbgPoints;
        ShellSteps::DrawGrid = DrawGrid;
        IntfHooks::ShowStats = ShowStats;
        cInterface_Services::ControlInvLayerWarning = ControlInvLayerWarning;
        cInterface_Services::CreateGridNavigator = PenInterface::CreateGridNavigator;
    }
    void TearDown() override {
        ClearDbg();
        GNC_.tex_reset();
        IntfHooks::ShowStats = SavedStats;
        AppOptions::ShowGrid2D = Saved.Show;
        AppOptions::Grid2DSize = Saved.Size;
        AppOptions::Grid2DSub = Saved.Sub;
        AppOptions::Grid2DColor = Saved.Color;
        GeneralPen::ViewLoPoly = Saved.LoPoly;
        InterfaceApp::TearDown();
    }
    // Takes the shot that the following pixel checks read, and also saves it as a picture.
    // WritePng's file lies where ResolveWritePath puts it, so it is copied from there to the work
    // folder. The copy reports through an error code instead of throwing, so a picture that cannot
    // be copied does not fail the test.
    void Keep(const char *Name) {
        ASSERT_TRUE(App->Shoot());
        const std::string Png = OldWork + "/GuidesProgram." + Name + ".png";
        std::error_code e;
        if (App->WritePng(Png)) {
            fs::copy_file(comms::cIO::ResolveWritePath(Png.c_str(), false).ToCharPtr(), Png,
                          fs::copy_options::overwrite_existing, e);
        }
    }
    // A channel of Over blended by Alpha over a channel of Under.
    static int Blend(uint32_t Under, uint32_t Over, int Shift, int Alpha) {
        // Shift picks the byte: 0, 8 or 16 for the three colours. With Under 161, Over 255 and
        // Alpha 128 the result is (255 x 128 + 161 x 127) / 255 = 208.2, rounded to 208.
        const int u = int((Under >> Shift) & 255), o = int((Over >> Shift) & 255);
        return int(std::lround((o * Alpha + u * (255 - Alpha)) / 255.0));
    }
    // Member initialisers run when the fixture is built, before SetUp installs ShowStats, so this
    // holds the earlier hook.
    void (*SavedStats)() = IntfHooks::ShowStats;
    // Filled at construction as well, before a test can change an option.
    struct {
        bool Show = AppOptions::ShowGrid2D;
        int Size = AppOptions::Grid2DSize, Sub = AppOptions::Grid2DSub;
        uint32_t Color = AppOptions::Grid2DColor;
        int LoPoly = GeneralPen::ViewLoPoly;
    } Saved;
};

// ARGB as the shot's bytes R, G, B, A from the low byte up.
uint32_t Shot(uint32_t Argb) {
    // Alpha and green keep their places while red and blue trade: 0xFFFF0000 becomes 0xFF0000FF.
    return (Argb & 0xFF00FF00u) | ((Argb >> 16) & 0xFFu) | ((Argb & 0xFFu) << 16);
}

TEST_F(GuidesProgram, AScreenPointAndTheStatisticsBoxHaveTheirExactColours) {
    ASSERT_TRUE(Start(1024, 768));
    App->Steps(3);
    AddDbgScreenPoint(100, 100, 0xFFFF0000u);
    App->Steps(1);
    Keep("Point");
    App->ExpectPixel(100, 100, 0xFF0000FFu, 0, "the debug screen point");
    const int Left = int(Widgets::MoveLimitations[0]);
    // Two pixels right of the left limit and three up from the bottom edge is inside the box.
    // Alpha is forced to full because the shot's pixel is opaque whatever the option's own alpha
    // says.
    App->ExpectPixel(Left + 2, 768 - 3, Shot(AppOptions::InterfaceColor) | 0xFF000000u, 0, "the statistics box");
}

TEST_F(GuidesProgram, TheGridBlendsItsLinesOverTheViewport) {
    ASSERT_TRUE(Start(1024, 768));
    AppOptions::Grid2DSize = 50;
    AppOptions::Grid2DSub = 0;
    AppOptions::Grid2DColor = 0xFF00FF00u;
    AppOptions::ShowGrid2D = false;
    App->Steps(3);
    Keep("NoGrid");
    const int y = 410; // between the rows of lines and subdivision lines
    // The row without the grid is kept for every column, as the interface does not have one
    // background colour across the window.
    std::vector<uint32_t> Under(1024);
    for (int x = 0; x < 1024; x++) {
        Under[x] = App->Pixel(x, y);
    }
    AppOptions::ShowGrid2D = true;
    App->Steps(2);
    Keep("Grid");
    // Compares the three colour bytes and leaves alpha out. An Alpha of 0 asks for the pixel as it
    // was without the grid. The line colour is pure green, which reads the same in both byte
    // orders, so it needs no Shot.
    auto Expect = [&](int x, int Alpha, const char *Why) {
        const uint32_t Got = App->Pixel(x, y);
        for (int s = 0; s < 24; s += 8) {
            EXPECT_NEAR(int((Got >> s) & 255), Blend(Under[x], 0x0000FF00u, s, Alpha), 1) << Why << " x " << x << " byte " << s / 8;
        }
    };
    Expect(50, 0x80, "a main line");
    Expect(500, 0x80, "a main line in the free viewport");
    Expect(25, 0, "between lines");
    // One subdivision halves the 50-pixel cell, so column 25, untouched until now, gets a line at
    // half the strength of a main one.
    AppOptions::Grid2DSub = 1;
    App->Steps(2);
    Keep("GridSub");
    Expect(50, 0x80, "a main line");
    Expect(25, 0x40, "the subdivision line");
    // Three subdivisions of a 100-pixel cell lie at its quarters.
    AppOptions::Grid2DSize = 100;
    // Three lines split the cell into four parts of 25 pixels; the columns at 100 and 200 must
    // stay main lines and not be blended a second time.
    AppOptions::Grid2DSub = 3;
    App->Steps(2);
    Keep("GridSub3");
    for (int x : {125, 150, 175, 225}) {
        Expect(x, 0x40, "a quarter line");
    }
    Expect(100, 0x80, "a main line");
    Expect(200, 0x80, "a main line");
    Expect(110, 0, "between lines");
    Expect(140, 0, "between lines");
    ASSERT_NE(PenInterface::GridNavy, nullptr);
    EXPECT_TRUE(PenInterface::GridNavy->IsVisible()) << "shown while the grid is drawn";
    AppOptions::ShowGrid2D = false;
    App->Steps(2);
    EXPECT_FALSE(PenInterface::GridNavy->IsVisible());
}

TEST_F(GuidesProgram, TheBannerShowsInTheInterfaceColourAndFades) {
    ASSERT_TRUE(Start(1024, 768));
    App->Steps(3);
    BaseWidget *Banner = PenInterface::InvWarn;
    ASSERT_NE(Banner, nullptr);
    ShowFloatingWarning("A warning", 2000);
    App->Steps(1);
    // Six pixels inside the corner. The position is read after a frame has been run with the
    // banner shown.
    const int x = int(Banner->ScreenX) + 6, y = int(Banner->ScreenY) + 6;
    ASSERT_TRUE(App->Shoot());
    // What the banner covers: the viewport beside it on its row (above it lies the menu's band).
    const uint32_t Under = App->Pixel(int(Banner->ScreenX) - 20, y), Full = App->Pixel(x, y);
    // The banner's skin shades its colour a little.
    for (int s = 0; s < 24; s += 8) {
        EXPECT_NEAR(int((Full >> s) & 255), int((Shot(AppOptions::InterfaceColor) >> s) & 255), 6) << s;
    }
    // With the frame above this makes 60 frames, one second at 60 frames a second, still within
    // the 2000 ms asked for.
    App->Steps(59);
    Keep("Banner1s");
    App->ExpectPixel(x, y, Full, 1, "the banner after 1 s, as when shown");
    // 60 + 150 = 210 frames, or 3.5 s, well past the banner's time.
    App->Steps(150);
    Keep("Banner3s5");
    EXPECT_FALSE(Banner->IsVisible());
    App->ExpectPixel(x, y, Under, 1, "the banner is gone after 3.5 s");
}

TEST_F(GuidesProgram, LowPolygonViewCyclesWithItsBanners) {
    ASSERT_TRUE(Start(1024, 768));
    App->Steps(2);
    GeneralPen::ViewLoPoly = 0;
    auto *Banner = dynamic_cast<TextWidget *>(PenInterface::InvWarn);
    ASSERT_NE(Banner, nullptr);
    // Starting from 0, each toggle moves one level on and the third comes back to 0. The pairs
    // also tie each level to the text key of its banner.
    for (auto [Level, Key] : {std::pair{1, "LO_POLY_DISP"}, {2, "LO_POLY_NO_DISP"}, {0, "HI_POLY_MODE"}}) {
        EXPECT_TRUE(PenInterface::ToggeleLopoly());
        EXPECT_EQ(GeneralPen::ViewLoPoly, Level);
        EXPECT_STREQ(Banner->Text.cpchar(), TextManager::GetText(Key));
        // The stored time lies 1700 ms before the present one (300 - 2000). The exact comparison
        // needs the widget clock to stand still between the toggle and this line, so no frame is
        // run in the loop.
        EXPECT_EQ(LastWarnTime, WidgetTimeMs() + 300 - 2000);
        EXPECT_TRUE(Banner->IsVisible());
    }
}

TEST_F(GuidesProgram, TheNavigatorSitsTopRightWithItsLabels) {
    ASSERT_TRUE(Start(1024, 768));
    AppOptions::ShowGrid2D = true;
    AppOptions::Grid2DSize = 50;
    App->Steps(3);
    BaseWidget *n = PenInterface::GridNavy;
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->Name.cpchar(), "GridNavy");
    EXPECT_EQ(n->Width, 128.0f);
    EXPECT_EQ(n->Height, 32.0f) << "the cursor is not over it";
    int Buttons = 0;
    const char *Names[4] = {};
    int Labels = 0;
    for (int i = 0; i < n->SubWidgets.Count(); i++) {
        BaseWidget *w = n->SubWidgets[i];
        if (dynamic_cast<DrawTexRect *>(w) != nullptr) {
            Buttons++;
        } else if (dynamic_cast<TextWidget *>(w) != nullptr && Labels < 4) {
            // The order of the children is recorded, because the names are checked by place below.
            Names[Labels++] = w->Name.cpchar();
            EXPECT_FALSE(w->IsVisible()) << w->Name.cpchar();
        }
    }
    EXPECT_EQ(Buttons, 4);
    // Has to stop the test here: with fewer labels the names left over are null.
    ASSERT_EQ(Labels, 4);
    EXPECT_STREQ(Names[0], "R");
    EXPECT_STREQ(Names[1], "TX");
    EXPECT_STREQ(Names[2], "TY");
    EXPECT_STREQ(Names[3], "S");
    // A widget's X counts from the root, so the root's own offset is taken off the screen
    // position.
    EXPECT_EQ(n->X, 280.0f - PenInterface::Root->X) << "where it was made, without a free area";
    EXPECT_EQ(n->Y, float(PenInterface::MenuHeight + 20));
    // With a free area the navigator goes to its top right corner.
    DockSpace *Kept = DockSpace::EmptyDock;
    auto *Free = new DockSpace;
    Free->ScreenX = 300, Free->ScreenY = 70, Free->Width = 600, Free->Height = 500;
    DockSpace::EmptyDock = Free;
    PenInterface::instance()->SetGridNavyPos();
    // The right edge, 300 + 600 = 900, less the navigator's width of 128 gives 772 on the screen;
    // its top is 20 below the area's, 70 + 20 = 90.
    EXPECT_EQ(n->X, 300.0f + 600.0f - 128.0f - PenInterface::Root->X);
    EXPECT_EQ(n->Y, 90.0f);
    DockSpace::EmptyDock = Kept;
    delete Free;
    App->Steps(1);
    // Over the scale button the size label shows its value.
    App->MouseMove(int(n->ScreenX) + 68 + 16, int(n->ScreenY) + 10);
    // The hover takes effect as frames run: the navigator grows from 32 to 48 and the label under
    // the buttons appears.
    App->Steps(3);
    Keep("Navigator");
    EXPECT_EQ(n->Height, 48.0f);
    // The four labels are the last children and the size label is the very last; the loop below
    // goes over the three before it.
    auto *Size = dynamic_cast<TextWidget *>(n->SubWidgets[n->SubWidgets.Count() - 1]);
    ASSERT_NE(Size, nullptr);
    EXPECT_TRUE(Size->IsVisible());
    EXPECT_EQ(std::string(Size->Text.cpchar()), std::string(TextManager::GetText("gSize")) + ": 50.0");
    for (int i = 0; i < 3; i++) {
        EXPECT_FALSE(n->SubWidgets[n->SubWidgets.Count() - 4 + i]->IsVisible()) << i;
    }
}

// Filled by the PrintUnit hook, in the order ShowStats prints.
std::vector<float> Printed;

TEST_F(GuidesProgram, ThePointerPositionIsPrintedInSceneUnits) {
    ASSERT_TRUE(Start(1024, 768));
    App->Steps(2);
    const SurfacePick Pick = PMS.LastPick;
    const float Model = PMS.ModelScale, Measure = GeneralPen::MeasureScale;
    const comms::cVec3 Prev = SurfaceModificator::PrevPos;
    const int Pressure = GeneralPen::PenPressureType;
    const bool Show = AppOptions::ShowCurrentPointPos;
    // Records the raw value before it is turned into text, so the test does not depend on the
    // format.
    cInterface_Services::PrintUnit = [](float v, int, char *Out, int Size) {
        Printed.push_back(v);
        std::snprintf(Out, size_t(Size), "%g", double(v));
    };
    PMS.ModelScale = 2;
    PMS.LastPick.Hit = true;
    PMS.LastPick.Face = -1;
    PMS.LastPick.Point = comms::cVec3(10, 20, 30);
    // Differs from the pick point by 4 in z alone, which makes the segment's length 4.
    SurfaceModificator::PrevPos = comms::cVec3(10, 20, 26);
    GeneralPen::MeasureScale = 0.5f;
    AppOptions::ShowCurrentPointPos = true;
    struct Case {
        int Pressure;
        std::vector<float> Values;
    };
    // A line's length is the measure scale over the mesh scale times the segment, 0.5 / 2 x 4.
    const Case Cases[] = {{0, {5, 10, 15}}, {4, {5, 10, 15, 1}}, {5, {5, 10, 15, 1}}};
    for (const Case &c : Cases) {
        GeneralPen::PenPressureType = c.Pressure;
        // Emptied directly before the call, since the running program may have printed through the
        // hook as well.
        Printed.clear();
        ShowStats();
        EXPECT_EQ(Printed, c.Values) << c.Pressure;
    }
    // With the option off nothing may be printed, although the pick still hits and the pressure
    // type is still 5.
    AppOptions::ShowCurrentPointPos = false;
    Printed.clear();
    ShowStats();
    EXPECT_TRUE(Printed.empty());
    AppOptions::ShowCurrentPointPos = Show;
    GeneralPen::PenPressureType = Pressure;
    GeneralPen::MeasureScale = Measure;
    SurfaceModificator::PrevPos = Prev;
    PMS.ModelScale = Model;
    PMS.LastPick = Pick;
}

} // namespace
} // namespace shelltest
