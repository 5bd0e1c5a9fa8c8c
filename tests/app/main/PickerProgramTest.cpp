// The colour picker in the shipped program: opened from its menu line, it draws its colour
// field inside its window, a click and a drag on the field choose the pen colour, the swatch
// and the marker show it, a drag out of the window paints nothing, and a stroke on an
// imported sphere paints in the chosen colour. The screenshots
// are kept as "PickerProgram.<step>.png" in the working folder.
#include "app/Main.h"
#include "app/core/PackedColor.h"
#include "app/panels/ColorPicker.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/MC/tools/DebugOverlay.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Autosave.h"
#include "app/shell/CommandLine.h"
#include "app/shell/Grid2D.h"
#include "app/shell/Guides.h"
#include "app/shell/Hotkeys.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInput.h"
#include "app/shell/SceneUnits.h"
#include "app/shell/SmallCommands.h"
#include "app/shell/TestObj.h"
#include "app/shell/MenuServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/DockSpace.h"
#include "app/ui/TextManager.h"
#include "comms/platform/cLog.h"

#include "tests/app/main/ShippedScene.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The widget under w whose hint is Hint.
BaseWidget *ByHint(BaseWidget *w, const char *Hint) {
    if (w == nullptr) {
        return nullptr;
    }
    if (std::strcmp(w->Hint.cpchar(), Hint) == 0) {
        return w;
    }
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        if (BaseWidget *f = ByHint(w->SubWidgets[i], Hint)) {
            return f;
        }
    }
    return nullptr;
}

// A blue, green, red vector 0..1 as the screenshot's R, G, B, A from the low byte.
uint32_t Shot(const comms::cVec3 &c) {
    const auto B = [](float v) { return uint32_t(std::lround(v * 255)); };
    return 0xFF000000u | B(c.z) | B(c.y) << 8 | B(c.x) << 16;
}

comms::cVec3 Rgb(float h, float s, float v) {
    comms::cVec3 hsv(h, s, v), c;
    HSVtoRGB(hsv, c);
    return c;
}

comms::cVec3 Hsv(const comms::cVec4 &c) {
    comms::cVec3 rgb(c.x, c.y, c.z), h;
    RGBtoHSV(rgb, h);
    return h;
}

} // namespace

// The program as its main installs it over the application's hooks, and put back after.
class PickerProgram : public testing::Test {
protected:
    void SetUp() override {
        ForgetSafeUserFolders();
        ParseCommandLine_Restart();
        KeptColour = GeneralPen::Color;
        // The picker leaves alpha alone; a pen colour of alpha 0 lays nothing down.
        GeneralPen::Color = comms::cVec4(0, 0, 0, 1);
        cMain_InstallProgramHooks();
    }
    void TearDown() override {
        PMS.Clear(true);
        App.reset();
        Widgets::RemoveAll();
        AppOptions::HotKeys.DeleteAll();
        ShellSteps::ResetAll();
        cInterface_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        cCommandLine_Services::ResetAll();
        PenInterface::NeedRecreate = false;
        ParseCommandLine_Restart();
        PenInput_Restart();
        ForgetSafeUserFolders();
        GeneralPen::Color = KeptColour;
    }
    std::unique_ptr<pelmtest::OffscreenApp> App;
    comms::cVec4 KeptColour;
};

TEST_F(PickerProgram, ClickAndDragOnTheFieldChooseTheColourThatPaints) {
    const std::string Work = std::filesystem::current_path().string();
    App = std::make_unique<pelmtest::OffscreenApp>(1024, 768, pelmtest::CopyProgramFolders);
    ASSERT_TRUE(App->IsUp());
    App->ReportPushedButtons();
    const std::string Obj = pelmtest::Home() + "/sphere.obj";
    std::ofstream(Obj) << pelmtest::SphereObj();
    App->Steps(4);
    // The import's settings box, answered with OK.
    MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = 1; };
    const bool Imported = cCommandLine_Services::ImportDPMesh(Obj.c_str());
    MessageBoxHooks::OnModalFrame = nullptr;
    ASSERT_TRUE(Imported) << comms::cLog::GetLog();
    App->Steps(4);
    const auto Keep = [&](const char *Step) { App->WritePng(Work + "/PickerProgram." + Step + ".png"); };

    // The bar kind; the window opens centred on the pointer.
    PenInterface::PickColor(reinterpret_cast<intptr_t>(&CPick), 1);
    App->MouseMove(200, 400);
    App->Step();
    ASSERT_TRUE(cMenu_Services::Run(MenuCommand::ChooseColor));
    App->Steps(3);
    BaseWidget *Field = ByHint(PenInterface::ColorPicker, TextManager::GetText("COLOR_PICKER_HINT"));
    ASSERT_NE(Field, nullptr);
    float q[4];
    GetCtlRct(Field, &CPick, q);
    ASSERT_GT(q[2], 100);
    ASSERT_GT(q[3], 100);
    const auto At = [&](float u, float v) {
        return std::pair<int, int>(int(q[0] + u * q[2] / 256), int(q[1] + v * q[3] / 256));
    };

    // A click on the value bar: value 0.9.
    const auto [vx, vy] = At(0.9f * 256, 239);
    App->Click(vx, vy);
    App->Steps(2);
    EXPECT_NEAR(Hsv(GeneralPen::Color).z, 0.9, 0.01);
    const float Value = Hsv(GeneralPen::Color).z;

    // A click at hue 240 (blue) and saturation 0.8.
    const auto [cx, cy] = At(240 * 256 / 360.0f, 4 + 0.2f * 218);
    App->Click(cx, cy);
    App->Steps(2);
    comms::cVec3 h = Hsv(GeneralPen::Color);
    EXPECT_NEAR(h.x, 240, 2);
    EXPECT_NEAR(h.y, 0.8, 0.01);
    EXPECT_NEAR(h.z, Value, 0.01) << "the value bar was not touched";

    // A drag from hue 60 to hue 120 (green), saturation 1.
    const auto [ax, ay] = At(60 * 256 / 360.0f, 4);
    const auto [bx, by] = At(120 * 256 / 360.0f, 4);
    App->MouseMove(ax, ay);
    App->Step();
    App->MouseDown(ax, ay);
    App->Step();
    for (int i = 1; i <= 6; i++) {
        App->MouseMove(ax + (bx - ax) * i / 6, ay + (by - ay) * i / 6);
        App->Step();
    }
    h = Hsv(GeneralPen::Color);
    EXPECT_NEAR(h.x, 120, 2) << "the colour follows the drag while the button is held";
    App->MouseUp(bx, by);
    App->Step();
    EXPECT_NEAR(h.y, 1, 0.01);
    App->MouseMove(bx, by + 1);
    App->Steps(2);
    ASSERT_TRUE(App->Shoot());
    Keep("picked");

    // The field's colours where no marker lies, the marker where the colour is, the swatch.
    const auto [fx, fy] = At(200, 110);
    App->ExpectPixel(fx, fy, Shot(Rgb(200 * 360 / 256.0f, 1 - (110 - 4) / 218.0f, h.z)), 14, "the field's colour");
    const auto [mx, my] = At(120 * 256 / 360.0f, 4);
    App->ExpectPixel(mx, my, 0xFF000000u, 0, "the marker's black centre at the chosen hue");
    App->ExpectPixel(mx + 1, my - 2, 0xFFFFFFFFu, 0, "and its white frame");
    const comms::cVec3 Chosen(GeneralPen::Color.x, GeneralPen::Color.y, GeneralPen::Color.z);
    // The swatch: the picker's one frame 42 high, below the field.
    BaseWidget *Swatch = nullptr;
    const BaseWidget *Box = Field->GetParentWidget();
    for (int i = 0; i < Box->SubWidgets.Count(); i++) {
        BaseWidget *s = Box->SubWidgets[i];
        if (s != nullptr && s->Height == 42 && s->Y > Field->Y) {
            Swatch = s;
        }
    }
    ASSERT_NE(Swatch, nullptr);
    App->ExpectPixel(int(Swatch->ScreenX + Swatch->Width / 2), int(Swatch->ScreenY + 21), Shot(Chosen), 24,
                    "the swatch shows the chosen colour (the frame shades its lower half)");

    // A drag from the field out of the window over the sphere stays the picker's until the
    // release: the colour follows it past the field's right end, where the hue is held at 360,
    // and nothing is painted beside the window, where the drag went over the sphere.
    {
        BaseWidget *Frame = PenInterface::ColorPicker;
        if (auto *Header = dynamic_cast<DockableHeader *>(Frame->GetParentWidget())) {
            Frame = Header;
        }
        const int W = App->Width(), H = App->Height();
        std::vector<uint32_t> Shown;
        for (int r = 0; r < H; r++) {
            for (int x = 0; x < W; x++) {
                Shown.push_back(App->Pixel(x, r));
            }
        }
        const int Steps = UndoMaster::UndoLevel;
        const int ox = int(q[0] + 60 * q[2] / 360), oy = int(q[1] + (4 + 0.5f * 219) * q[3] / 256);
        ASSERT_LT(ox + 300, W);
        App->MouseMove(ox, oy);
        App->Step();
        App->MouseDown(ox, oy);
        App->Step();
        for (int i = 1; i <= 10; i++) {
            App->MouseMove(ox + 30 * i, oy);
            App->Step();
        }
        EXPECT_TRUE(PenInterface::ColorPicker->IsVisible()) << "open while the drag goes on";
        const comms::cVec3 Out = Hsv(GeneralPen::Color);
        EXPECT_TRUE(Out.x < 2 || Out.x > 358) << Out.x << ": the hue follows the drag past the field's end";
        EXPECT_NEAR(Out.y, 0.5, 0.02);
        App->MouseUp(ox + 300, oy);
        App->Step();
        // Back where the pointer was for the picture before (the pen is drawn under it).
        App->MouseMove(bx, by + 1);
        App->Steps(2);
        EXPECT_EQ(UndoMaster::UndoLevel, Steps) << "no stroke was made";
        ASSERT_TRUE(App->Shoot());
        const int Left = int(Frame->ScreenX) - 8, Right = int(Frame->ScreenX + Frame->Width) + 8;
        int Changed = 0, Compared = 0;
        for (int r = std::max(0, oy - 8); r < std::min(H, oy + 9); r++) {
            for (int x = 0; x < W; x++) {
                if (x < Left || x > Right) {
                    Changed += App->Pixel(x, r) != Shown[size_t(r) * size_t(W) + size_t(x)];
                    Compared++;
                }
            }
        }
        EXPECT_GT(Compared, 17 * 300);
        EXPECT_EQ(Changed, 0) << "pixels along the drag";
        // The rest of the test paints in the colour chosen above.
        GeneralPen::Color = comms::cVec4(Chosen.x, Chosen.y, Chosen.z, GeneralPen::Color.w);
    }

    // Opened again right after a click (the menu line's), the window stays where it was, but
    // a place partly off the screen is brought wholly onto it at once, not left to the frame's
    // own limits (which on a real display can be wider than the window).
    BaseWidget *Window = PenInterface::ColorPicker;
    if (auto *Header = dynamic_cast<DockableHeader *>(Window->GetParentWidget())) {
        Window = Header;
    }
    Window->Flags &= ~uint32_t(WidgetVisible);
    App->Step();
    const float Shift = float(App->Width() - 40) - Window->ScreenX;
    Window->X += Shift, Window->PopupX += Shift, Window->ScreenX += Shift;
    Widgets::LastLMBTime = WidgetTimeMs();
    ASSERT_TRUE(cMenu_Services::Run(MenuCommand::ChooseColor));
    EXPECT_TRUE(Window->IsVisible());
    EXPECT_GE(Window->ScreenX, 0);
    EXPECT_LE(Window->ScreenX + Window->Width, float(App->Width())) << "the window's right edge";
    App->Steps(2);

    // The pointer leaves the pop-up, which hides; a stroke across the sphere's middle.
    App->MouseMove(900, 700);
    App->Steps(4);
    ASSERT_TRUE(App->Shoot());
    const int W = App->Width(), H = App->Height(), y = H / 2;
    std::vector<uint32_t> Before;
    for (int x = 0; x < W; x++) {
        Before.push_back(App->Pixel(x, y));
    }
    App->MouseMove(W / 2 - 60, y);
    App->Step();
    App->MouseDown(W / 2 - 60, y);
    App->Step();
    for (int i = 1; i <= 12; i++) {
        App->MouseMove(W / 2 - 60 + 10 * i, y);
        App->Step();
    }
    App->MouseUp(W / 2 + 60, y);
    App->MouseMove(900, 700);
    App->Steps(4);
    ASSERT_TRUE(App->Shoot());
    Keep("painted");
    int Green = 0;
    for (int x = W / 2 - 50; x <= W / 2 + 50; x++) {
        const uint32_t p = App->Pixel(x, y);
        const int r = int(p & 0xFF), g = int((p >> 8) & 0xFF), b = int((p >> 16) & 0xFF);
        Green += p != Before[size_t(x)] && g > 2 * r + 10 && g > 2 * b + 10;
    }
    EXPECT_GT(Green, 80) << "of 101 pixels under the stroke are painted green";
}
