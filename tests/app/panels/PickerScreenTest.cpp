// The colour picker's kinds and the palette window on screen at 640 x 480 (offscreen): the
// square kinds in the centred square of a 300 x 200 area, the bar across all of it, the
// markers at their computed pixels, and the palette cells in their colours. Screenshots are
// kept as "Picker.<test>.<kind>.png".
#include "app/core/PackedColor.h"
#include "app/panels/ColorPicker.h"
#include "app/panels/Palette.h"
#include "app/reflection/WBaseCallback.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/options/AppOptions.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/SimpleSlider.h"

#include "comms/core/cIO.h"
#include "comms/image/cImageIO.h"

#include "tests/app/shell/InterfaceFixture.h"
#include "tests/app/ui/UiTestData.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

// RunTool and StartDisplay pass this block on to the programs they spawn, so the DISPLAY that
// StartDisplay sets reaches xclip without naming it on a command line.
extern char **environ;

namespace {

// Modal answers: the box's first or second button.
void PressButton(BaseWidget *Box, size_t Which) {
    // Takes the direct children that are unflattened frames at a Y of 0 or more, in child order,
    // so Which counts places in the box's child list and not positions on screen. A Which beyond
    // the buttons found presses nothing, and the box stays open.
    std::vector<FrameWidget *> Buttons;
    for (int i = 0; i < Box->SubWidgets.Count(); i++) {
        auto *f = dynamic_cast<FrameWidget *>(Box->SubWidgets[i]);
        if (f != nullptr && f->Flat == 0 && f->Y >= 0) {
            Buttons.push_back(f);
        }
    }
    if (Which < Buttons.size()) {
        Buttons[Which]->CallCallbacks(WM_LeftDown);
    }
}
void PressFirst(BaseWidget *Box) { PressButton(Box, 0); }
void PressSecond(BaseWidget *Box) { PressButton(Box, 1); }

// Start fills KeptPalette, Add fills Made, and TearDown uses both to undo what a test did to the
// shared interface and palette. A test calls Start first, because Add needs the root widget.
class PickerScreen : public shelltest::InterfaceApp {
protected:
    void TearDown() override {
        // The widgets go while the interface is still up; the base class takes the program down
        // last.
        for (BaseWidget *w : Made) {
            w->Destroy();
        }
        GeneralPen::Palette.Clear();
        GeneralPen::Palette.AddValues(KeptPalette.data(), int(KeptPalette.size()));
        InterfaceApp::TearDown();
    }
    bool Start() {
        // The copy is made before the program starts, so a failed start still leaves TearDown the
        // palette to put back.
        KeptPalette.assign(GeneralPen::Palette.ToPtr(), GeneralPen::Palette.ToPtr() + GeneralPen::Palette.Count());
        if (!InterfaceApp::Start(640, 480)) {
            return false;
        }
        pelmtest::CopyUiData();
        for (const char *t : {"cp_hsv.dds", "cp_hsv2.dds", "cp_hsv3.dds", "cp_hsv4.dds"}) {
            const std::string To = comms::cIO::ResolveWritePath((std::string("Textures/") + t).c_str(), true).ToCharPtr();
            std::error_code e;
            // A copy that fails is not reported here, since the error code is not read; it would
            // show later as wrong pixels.
            std::filesystem::copy_file(pelmtest::SourceDir() + "/data/Textures/" + t, To,
                                       std::filesystem::copy_options::overwrite_existing, e);
        }
        // Asked for after the textures are in place, with one step run before a test adds its own
        // widgets.
        PenInterface::NeedRecreate = true;
        App->Step();
        return true;
    }
    // A widget at window pixels (x, y): the root need not lie at the window's corner.
    BaseWidget *Add(BaseWidget *w, float x, float y, float Width, float Height) {
        BaseWidget *Root = PenInterface::Root;
        // Child positions count from the root. With a root at screen x 10, a widget wanted at
        // window x 100 gets X = 90.
        w->X = x - Root->ScreenX, w->Y = y - Root->ScreenY, w->Width = Width, w->Height = Height;
        w->Flags |= WidgetVisible;
        PenInterface::Root->AddSubWidget(w);
        // TearDown destroys what is listed here, so a test need not remove its widgets itself.
        Made.push_back(w);
        return w;
    }
    // Takes a fresh shot, and the pixel checks after a call read that same shot. A failed ASSERT
    // leaves this method only; the calling test records the failure and goes on.
    void Keep(const std::string &Tag) {
        ASSERT_TRUE(App->Shoot());
        const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string Png = OldWork + "/Picker." + t->name() + "." + Tag + ".png";
        ASSERT_TRUE(App->WritePng(Png)) << Png;
        std::error_code e;
        // WritePng's file is looked up through the write path and copied to the plain path in
        // OldWork, where the picture is meant to stay. A failed copy is ignored, so it cannot fail
        // a test.
        std::filesystem::copy_file(comms::cIO::ResolveWritePath(Png.c_str(), false).ToCharPtr(), Png,
                                   std::filesystem::copy_options::overwrite_existing, e);
    }
    // A colour (blue, green, red 0..1) as the screenshot's bytes R, G, B, A from the low byte.
    static uint32_t Shot(float b, float g, float r) {
        // Rounds to the nearest byte: 0.375 gives 95.625, so 96, and 0.75 gives 191.25, so 191.
        // Shot(0.375, 0.375, 0.75) is therefore 0xFF6060BF, with red in the low byte although it
        // is the last argument.
        const auto B = [](float v) { return uint32_t(std::lround(v * 255)); };
        return 0xFF000000u | B(r) | B(g) << 8 | B(b) << 16;
    }
    // Black and white pixels of the last shot within 3 pixels of (x, y).
    void CountAround(float x, float y, int &Black, int &White) {
        Black = White = 0;
        // A block of 7 by 7 pixels, 49 in all, around the truncated position. Pixels that are
        // neither near black nor near white count in neither sum.
        for (int j = int(y) - 3; j <= int(y) + 3; j++) {
            for (int i = int(x) - 3; i <= int(x) + 3; i++) {
                const uint32_t p = App->Pixel(i, j);
                if (!pelmtest::PixelsDiffer(p, 0xFF000000u)) {
                    Black++;
                } else if (!pelmtest::PixelsDiffer(p, 0xFFFFFFFFu)) {
                    White++;
                }
            }
        }
    }
    std::vector<BaseWidget *> Made;
    std::vector<unsigned> KeptPalette;
};

TEST_F(PickerScreen, TheKindsFillTheirAreaAndShowTheirMarkers) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(App->Shoot());
    const float x0 = 100, y0 = 100;
    // Read before the picker is added, so these are the empty background. A 200-pixel square
    // centred in 300 runs from 50 to 250, which puts offsets 25 and 275 in the middle of the two
    // margins.
    const uint32_t Left = App->Pixel(int(x0) + 25, int(y0) + 100), Right = App->Pixel(int(x0) + 275, int(y0) + 100);
    // Hue 120, saturation 0.5, value 0.75.
    float Colour[3] = {0.375f, 0.75f, 0.375f};
    ColorPickStruct R;
    // Only the three-component binding is used; the components stand in the order blue, green,
    // red.
    R.Bind4[0] = R.Bind4[1] = nullptr;
    R.Bind3[0] = Colour;
    BaseWidget *P = Add(new BaseWidget, x0, y0, 300, 200);
    // The callback carries the address of R as an integer, so R has to outlive the frames drawn,
    // and changing R.kind is enough to switch the picture on the same widget.
    P->AddCallback(WM_Draw, new wpcallback<PenInterface>(PenInterface::instance(), &PenInterface::DrawPickColor,
                                                         reinterpret_cast<intptr_t>(&R)),
                   false);
    // The expected colours follow from the hue of 120, saturation 0.5 and value 0.75. On the ring
    // only the hue changes: hue 0 keeps the largest component at 0.75 for red and the others at
    // 0.75 * (1 - 0.5) = 0.375. The value bar's end has value 1, hence green 1 and the others 0.5.
    struct Probe {
        int x, y; // in the area
        uint32_t Rgba;
        const char *Why;
    };
    struct Row {
        int Kind;
        bool Square;
        std::vector<Probe> Probes;
    } Rows[] = {
        {0, true, {{238, 100, Shot(0.375f, 0.375f, 0.75f), "the ring at hue 0"}}},
        {1, false, {{1, 186, Shot(0, 0, 0), "the value bar starts black"}, {298, 186, Shot(0.5f, 1, 0.5f), "and ends at full value"}}},
        {2, true, {{150, 93, Shot(0.75f, 0.75f, 0.75f), "the disc's centre has no saturation"}}},
        {3, true, {{150, 100, Shot(0.25f, 0.5f, 0.25f), "the inner square's centre: saturation and value 0.5"},
                   {52, 100, Shot(0.75f, 0.75f, 0.375f), "the ring's left edge at hue 180"}}},
    };
    for (const Row &r : Rows) {
        R.kind = r.Kind;
        // Frames have to run after the kind changes, or Keep would shoot the previous kind.
        App->Steps(2);

        Keep(std::to_string(r.Kind));
        for (const Probe &p : r.Probes) {
            // Points are offsets in the area, moved to window pixels here. Drawn colours may be
            // off by 8, while the margins below have to match exactly.
            App->ExpectPixel(int(x0) + p.x, int(y0) + p.y, p.Rgba, 8, p.Why);
        }
        if (r.Square) {
            App->ExpectPixel(int(x0) + 25, int(y0) + 100, Left, 0, "the margin left of the square is empty");
            App->ExpectPixel(int(x0) + 275, int(y0) + 100, Right, 0, "and right of it");
        } else {
            // The same point that is margin for a square kind has to change for the bar, which
            // proves that it is not squeezed into the centred square.
            EXPECT_TRUE(pelmtest::PixelsDiffer(App->Pixel(int(x0) + 25, int(y0) + 100), Left)) << "the bar fills the width";
        }
        float q[4];
        // Brings the widget's screen position up to date before GetCtlRct reads it; the marker
        // positions are then mapped through the rectangle in q.
        P->SetPositions();
        GetCtlRct(P, &R, q);
        // The vector keeps the blue, green, red order of Colour. The markers are computed from
        // this hsv, so they are expected where the drawing should put them for the bound colour.
        comms::cVec3 c(Colour[0], Colour[1], Colour[2]), hsv;
        RGBtoHSV(c, hsv);
        for (const PickMarker &m : PickMarkers(r.Kind, hsv)) {
            const comms::cVec2 s = ToIntCoor(m.p, q[0], q[1], q[2], q[3]);
            int Black = 0, White = 0;
            CountAround(s.x, s.y, Black, White);
            // A marker covers 16 pixels: 4 black inside 12 white, or all 16 white. The counts are
            // exact, so a marker shifted out of the block, drawn twice or cut off fails.
            EXPECT_EQ(Black, m.BlackCentre ? 4 : 0) << "kind " << r.Kind << " marker at " << s.x << "," << s.y;
            EXPECT_EQ(White, m.BlackCentre ? 12 : 16) << "kind " << r.Kind << " marker at " << s.x << "," << s.y;
        }
    }
}

TEST_F(PickerScreen, ThePaletteWindowsCellsShowTheirColours) {
    ASSERT_TRUE(Start());
    // The second colour has an alpha of 0; its cell still has to come out opaque, which is why the
    // expected colour gets a full alpha below.
    const std::vector<unsigned> Colours = {0xFFFF0000u, 0x0000FF00u, 0xFF0000FFu, 0xFF808080u};
    // Replaces the shared palette; the copy made in Start brings the old one back after the test.
    GeneralPen::Palette.Clear();
    GeneralPen::Palette.AddValues(Colours.data(), int(Colours.size()));
    BaseWidget *W = Add(new FrameWidget, 100, 300, 208, 60);
    W->Color = 0;
    W->AddCallback(WM_Draw, new wpcallback<PenInterface>(PenInterface::instance(), &PenInterface::SetupPalette), false);
    PenInterface::PALH = -1;
    App->Steps(2);
    Keep("cells");
    for (size_t i = 0; i < Colours.size(); i++) {
        const unsigned c = Colours[i] | 0xFF000000u;
        // Swaps red and blue, as palette entries are 0xAARRGGBB and shots have red lowest:
        // 0xFFFF0000 becomes 0xFF0000FF.
        const uint32_t Rgba = 0xFF000000u | ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
        // Cells are 12 pixels apart, so the points at x 106, 118, 130 and 142 are cell centres, 8
        // pixels below the window's top at 300.
        App->ExpectPixel(100 + 12 * int(i) + 6, 308, Rgba, 2, "cell colours, opaque");
    }
}

// ---- the builder

TEST_F(PickerScreen, TheBuilderLaysThePickerOutInItsHost) {
    ASSERT_TRUE(Start());
    float Colour[3] = {0.375f, 0.75f, 0.375f};
    ColorPickStruct R;
    R.Bind4[0] = R.Bind4[1] = nullptr;
    R.Bind3[0] = Colour;
    BaseWidget *H = Add(new FrameWidget, 50, 50, 206, 292);
    // Added before the picker is built, so it holds index 0, and every loop over the picker's own
    // widgets starts at 1.
    BaseWidget *Kept = new BaseWidget;
    H->AddSubWidget(Kept);
    struct Row {
        int Kind;
        bool History;
    } Rows[] = {{1, false}, {4, true}};
    // Both kinds are built in the same host, one after the other; the picture kind is the one that
    // brings the history box.
    for (const Row &Case : Rows) {
        R.kind = Case.Kind;
        // Goes from the end so that no index is skipped should the list shrink. The dead widgets
        // are swept before the next build, which leaves the host with its own child alone.
        for (int i = H->SubWidgets.Count() - 1; i >= 1; i--) {
            H->SubWidgets[i]->Destroy();
        }
        Widgets::DestroyDeadWidgets();
        PenInterface::CreateColorPicker(H, &R, false);
        EXPECT_EQ(R.KeptChildren, 1) << "the host's own child stays";
        EXPECT_EQ(H->SubWidgets[0], Kept);
        std::vector<BaseWidget *> Buttons, Areas;
        std::vector<SimpleSlider *> Sliders;
        ComboBox *History = nullptr;
        for (int i = 1; i < H->SubWidgets.Count(); i++) {
            BaseWidget *c = H->SubWidgets[i];
            // The order of these tests matters: sliders and the combo box are taken by type first,
            // then the buttons by their place in the top row. The area needs the exact class name,
            // since a cast to BaseWidget would accept every widget left.
            if (auto *s = dynamic_cast<SimpleSlider *>(c)) {
                Sliders.push_back(s);
            } else if (auto *b = dynamic_cast<ComboBox *>(c)) {
                History = b;
            } else if (c->Y == 1 && c->Height == 17) {
                Buttons.push_back(c);
            } else if (std::string(c->GetClassName()) == "BaseWidget") {
                Areas.push_back(c);
            }
        }
        // Five kind buttons over the width less 8: four 39 wide, the last the rest.
        ASSERT_EQ(Buttons.size(), 5u);
        // 206 - 8 = 198 pixels shared by five is 39 whole pixels each. The fourth button starts at
        // 4 + 117 = 121, and the fifth takes 198 - 156 = 42, so the row ends flush.
        EXPECT_EQ(Buttons[3]->X, 4 + 3 * 39);
        EXPECT_EQ(Buttons[4]->Width, 206 - 8 - 4 * 39);
        ASSERT_EQ(Areas.size(), 1u);
        EXPECT_EQ(Areas[0]->X, 4);
        EXPECT_EQ(Areas[0]->Y, 18);
        EXPECT_EQ(Areas[0]->Width, 198);
        EXPECT_EQ(Areas[0]->Height, 292 - 86);
        // Three rows of an hsv and an rgb slider from B + 20 = 224, right of the 60-pixel swatch.
        ASSERT_EQ(Sliders.size(), 6u);
        // Even indices are hsv sliders and odd ones rgb. Both of a pair lie on the same spot, at Y
        // 224, 244 and 264, so only one of them may be visible at a time.
        for (size_t i = 0; i < 6; i++) {
            EXPECT_EQ(Sliders[i]->X, 64);
            EXPECT_EQ(Sliders[i]->Y, 224 + 20 * int(i / 2));
            EXPECT_EQ(Sliders[i]->Width, 206 - 60 - 2);
        }
        EXPECT_EQ(Sliders[5]->VisibleScale, 255) << "blue shows 255 at full, as red and green";
        EXPECT_EQ(Sliders[1]->VisibleScale, 255);
        // The value slider stops just above 0. At exactly 0 every hue and saturation gives the
        // same black, and the triple could not be found again from the colour.
        EXPECT_FLOAT_EQ(Sliders[4]->MinValue, 0.00001f);
        EXPECT_EQ(History != nullptr, Case.History);
        if (History != nullptr) {
            EXPECT_EQ(History->X, 139);
            EXPECT_EQ(History->Y, 203);
            EXPECT_EQ(History->Width, 206 - 142);
        }
        // The host's draw steps show the hsv sliders in mode 0 and the rgb ones in mode 1.
        for (int Mode = 0; Mode < 2; Mode++) {
            R.rgbMode = Mode;
            // The host is made the current widget around the call and popped straight after it, as
            // the draw callbacks are fired by hand here and not by a frame.
            H->PushCurrentWidget();
            H->CallCallbacks(WM_Draw);
            BaseWidget::PopCurrentWidget();
            EXPECT_EQ(Sliders[0]->IsVisible(), Mode == 0);
            EXPECT_EQ(Sliders[1]->IsVisible(), Mode == 1);
        }
        // A slider change sets colour 0 from the triple it edits.
        R.hsv = comms::cVec3(0, 1, 1);
        // The triple is set directly and the notification fired by hand. rgbMode is still 1 from
        // the loop above, so it is the slider that decides which triple counts, not the mode.
        Sliders[0]->CallCallbacks(WN_ValueChanged);
        EXPECT_FLOAT_EQ(Colour[2], 1) << "hue 0 is red, the third component";
        EXPECT_FLOAT_EQ(Colour[0], 0);
    }
    // A refresh rebuilds everything after the kept child.
    BaseWidget *Before = H->SubWidgets[1];
    R.refresh = 1;
    H->PushCurrentWidget();
    // Gets only the address of R, with the host as the current widget. It has to clear the flag as
    // well, or the picker would be built again at the next check.
    PenInterface::CheckPickerRefresh(reinterpret_cast<intptr_t>(&R));
    BaseWidget::PopCurrentWidget();
    EXPECT_EQ(R.refresh, 0);
    EXPECT_TRUE(Before->IsDead());
    EXPECT_FALSE(Kept->IsDead());
}

TEST_F(PickerScreen, TheHistoryDropsMissingPicturesAndMovesAChoiceFirst) {
    ASSERT_TRUE(Start());
    pelmtest::TempDir Dir;
    std::vector<std::string> Files;
    // The widths 4 and 2 differ so that R.Image.Width alone tells which file was loaded. Each
    // picture has two rows of 4-byte pixels, 32 and 16 bytes to fill.
    for (int w : {4, 2}) {
        comms::cImage I(comms::cFormat::Rgba8, w, 2, 1, 1);
        std::fill(I.GetPixels(0), I.GetPixels(0) + w * 2 * 4, uint8_t(w * 40));
        Files.push_back(Dir.File("p" + std::to_string(w) + ".png"));
        ASSERT_TRUE(comms::SaveImage(Files.back().c_str(), I));
    }
    // Plain string copies of the history, taken before DeleteAll empties the list; the end of the
    // test builds new entries from them.
    std::vector<std::string> Kept;
    for (int i = 0; i < AppOptions::ImgPath.Count(); i++) {
        Kept.push_back(AppOptions::ImgPath[i]->cpchar());
    }
    AppOptions::ImgPath.DeleteAll();
    // The first name is never written to disk, so the list starts with an entry that cannot be
    // opened, followed by the two good ones.
    for (const std::string &f : {Dir.File("gone.png"), Files[0], Files[1]}) {
        _str *e = new _str;
        e->Assign(f.c_str());
        AppOptions::ImgPath.Add(e);
    }
    ColorPickStruct R;
    R.kind = 4;
    BaseWidget *H = Add(new FrameWidget, 50, 50, 206, 292);
    PenInterface::CreateColorPicker(H, &R, false);
    ASSERT_EQ(AppOptions::ImgPath.Count(), 2) << "a picture that no longer opens is dropped";
    EXPECT_EQ(R.Image.Width, 4) << "the first entry is the picker's picture";
    ComboBox *Box = nullptr;
    for (int i = 0; i < H->SubWidgets.Count() && Box == nullptr; i++) {
        Box = dynamic_cast<ComboBox *>(H->SubWidgets[i]);
    }
    ASSERT_NE(Box, nullptr);
    // Does by hand what a click would: the selection is set and the box made current, then the
    // handler runs. The list turns from {4 wide, 2 wide} into {2 wide, 4 wide}.
    Box->Selected = 1;
    Box->PushCurrentWidget();
    PenInterface::SelectPickImage(reinterpret_cast<intptr_t>(&R), 1);
    BaseWidget::PopCurrentWidget();
    EXPECT_STREQ(AppOptions::ImgPath[0]->cpchar(), Files[1].c_str()) << "the choice moves first";
    EXPECT_EQ(R.Image.Width, 2);
    // The handler only asks for a rebuild. None is run here, so Box stays in place for the steps
    // below.
    EXPECT_EQ(R.refresh, 1);
    // The last line asks before it clears the list.
    for (int Answer : {2, 1}) {
        MessageBoxHooks::OnModalFrame = Answer == 1 ? &PressFirst : &PressSecond;
        // The index after the last picture, 2 with two pictures in the list, is the clearing line.
        Box->Selected = AppOptions::ImgPath.Count();
        Box->PushCurrentWidget();
        PenInterface::SelectPickImage(reinterpret_cast<intptr_t>(&R), 1);
        BaseWidget::PopCurrentWidget();
        EXPECT_EQ(AppOptions::ImgPath.Count(), Answer == 1 ? 0 : 2) << (Answer == 1 ? "Yes clears" : "No keeps");
    }
    // Put back to null so that boxes opened by later tests are not answered by these functions.
    MessageBoxHooks::OnModalFrame = nullptr;
    AppOptions::ImgPath.DeleteAll();
    for (const std::string &k : Kept) {
        _str *e = new _str;
        e->Assign(k.c_str());
        AppOptions::ImgPath.Add(e);
    }
}

TEST_F(PickerScreen, APasteWithEveryNameTakenAddsNothing) {
    ASSERT_TRUE(Start());
    const auto Saved = cPicker_Hooks::PasteImageFromClipboard;
    // Stands in for the clipboard with a 3 x 1 picture. The size goes into the file's name, so
    // only names beginning with ClipImg3x1_ matter here.
    cPicker_Hooks::PasteImageFromClipboard = [](std::vector<uint32_t> &Argb, int &w, int &h) {
        w = 3, h = 1;
        Argb.assign(3, 0xFF102030u);
        return true;
    };
    // Made straight in the folder: each name through the file hub would scan it again.
    const std::filesystem::path Folder =
        std::filesystem::path(comms::cIO::ResolveWritePath("PickData/ClipImg3x1_000.png", true).ToCharPtr()).parent_path();
    // Takes all 10,000 numbers, 000 to 9999. The format pads to three digits at least, so 1000 and
    // above simply become longer. The files can be empty, since it is the name being taken that
    // counts.
    for (int k = 0; k <= 9999; k++) {
        char Name[40];
        std::snprintf(Name, sizeof Name, "ClipImg3x1_%03d.png", k);
        FILE *f = std::fopen((Folder / Name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const int Before = AppOptions::ImgPath.Count();
    ColorPickStruct R;
    PenInterface::PastePickImage(reinterpret_cast<intptr_t>(&R));
    // With no free number the paste has to leave the list, the refresh flag and the picture as
    // they were.
    EXPECT_EQ(AppOptions::ImgPath.Count(), Before);
    EXPECT_EQ(R.refresh, 0);
    EXPECT_TRUE(R.Image.IsEmpty());
    // Without a clipboard picture nothing happens either.
    cPicker_Hooks::PasteImageFromClipboard = [](std::vector<uint32_t> &, int &, int &) { return false; };
    PenInterface::PastePickImage(reinterpret_cast<intptr_t>(&R));
    EXPECT_EQ(AppOptions::ImgPath.Count(), Before);
    cPicker_Hooks::PasteImageFromClipboard = Saved;
    std::filesystem::remove_all(comms::cIO::ResolveWritePath("PickData", false).ToCharPtr());
}

// ---- the clipboard

// Runs Argv with its output into Out and its error output into Err ("": /dev/null); its exit
// status, -1 when it could not start or did not end within 30 s.
int RunTool(const std::vector<std::string> &Argv, const std::string &Out = "", const std::string &Err = "") {
    posix_spawn_file_actions_t Files;
    posix_spawn_file_actions_init(&Files);
    // The child gets its own three standard streams. With input from /dev/null a tool cannot wait
    // for the terminal, and the output files are emptied at each run.
    posix_spawn_file_actions_addopen(&Files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Files, 1, Out.empty() ? "/dev/null" : Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&Files, 2, Err.empty() ? "/dev/null" : Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The pointers borrow the strings in Argv, which live until the call returns. The list has to
    // end in a null pointer, which is how the new program finds its end.
    std::vector<char *> Args;
    for (const std::string &a : Argv) {
        Args.push_back(const_cast<char *>(a.c_str()));
    }
    Args.push_back(nullptr);
    pid_t Pid = -1;
    // Searches PATH for the tool, and returns the error number itself instead of setting errno.
    const int Error = posix_spawnp(&Pid, Args[0], &Files, nullptr, Args.data(), environ);
    posix_spawn_file_actions_destroy(&Files);
    if (Error != 0) {
        return -1;
    }
    int Status = 0;
    // 3000 tries 10 ms apart make the 30 seconds. WNOHANG returns 0 while the tool runs; one ended
    // by a signal has no exit status and gives -1.
    for (int i = 0; i < 3000; i++) {
        if (waitpid(Pid, &Status, WNOHANG) == Pid) {
            return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After the kill a waiting waitpid collects the child, so that no zombie is left.
    kill(Pid, SIGKILL);
    waitpid(Pid, &Status, 0);
    return -1;
}

// A virtual X display of the test's own for the clipboard; the GL program stays offscreen.
class PickerPaste : public PickerScreen {
protected:
    void TearDown() override {
        // The test matters: kill with a pid of -1, the value while no server runs, would signal
        // every process this user may signal.
        if (Server > 0) {
            kill(Server, SIGTERM);
            int Status;
            waitpid(Server, &Status, 0);
        }
        AppOptions::ImgPath.DeleteAll();
        for (const std::string &s : KeptHistory) {
            _str *e = new _str;
            e->Assign(s.c_str());
            AppOptions::ImgPath.Add(e);
        }
        PickerScreen::TearDown();
    }
    bool StartDisplay() {
        // The history is copied before anything can fail, because TearDown empties the list and
        // refills it from this copy.
        for (int i = 0; i < AppOptions::ImgPath.Count(); i++) {
            KeptHistory.push_back(AppOptions::ImgPath[i]->cpchar());
        }
        int Ready[2];
        if (pipe(Ready) != 0) {
            return false;
        }
        // Only the reading end is closed in the child. The server has to inherit the writing end,
        // whose number it gets after -displayfd, to report the display it chose.
        fcntl(Ready[0], F_SETFD, FD_CLOEXEC);
        const std::string Fd = std::to_string(Ready[1]);
        const char *Argv[] = {"Xvfb", "-displayfd", Fd.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24",
                              nullptr};
        if (posix_spawnp(&Server, "Xvfb", nullptr, nullptr, const_cast<char **>(Argv), environ) != 0) {
            // A failed spawn may leave the pid undefined, so it is set back to the value that
            // means no server.
            Server = -1;
        }
        // With this copy closed the server holds the only writing end. If it dies, the read ends
        // at once instead of waiting for the timeout.
        close(Ready[1]);
        std::string Number;
        pollfd p = {Ready[0], POLLIN, 0};
        char c;
        // Reads the number byte by byte up to the line's end, waiting up to 20 seconds for each
        // byte: "99" and a newline become ":99". A timeout or an early end leaves Number empty if
        // nothing had arrived.
        while (Server > 0 && poll(&p, 1, 20000) > 0 && read(Ready[0], &c, 1) == 1 && c != '\n') {
            Number += c;
        }
        close(Ready[0]);
        if (Number.empty()) {
            return false;
        }
        setenv("DISPLAY", (":" + Number).c_str(), 1);
        return true;
    }
    // Puts the PNG file on the clipboard and waits until xclip's child serves it.
    bool Offer(const std::string &Png) {
        // xclip puts itself in the background to serve the selection, so its exit status comes
        // back at once and does not yet prove that the picture can be read.
        if (RunTool({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", Png}) != 0) {
            return false;
        }
        const std::string Back = Dir.File("back.png");
        for (int i = 0; i < 100; i++) {
            // Reads the clipboard back and compares whole files, up to 100 times. Back is emptied
            // at each run, so an earlier try cannot produce a match.
            if (RunTool({"xclip", "-o", "-selection", "clipboard", "-t", "image/png"}, Back) == 0 &&
                pelmtest::ReadFile(Back) == pelmtest::ReadFile(Png)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Guards the variable that StartDisplay overwrites.
    pelmtest::EnvGuard Display{"DISPLAY"};
    pelmtest::TempDir Dir;
    pid_t Server = -1;
    std::vector<std::string> KeptHistory;
};

TEST_F(PickerPaste, TwoPastesOfOneSizeGetTheNextNumbersFirstInTheHistory) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(StartDisplay()) << "Xvfb did not start";
    comms::cImage Source(comms::cFormat::Rgba8, 64, 32, 1, 1);
    unsigned char *p = Source.GetPixels(0);
    for (int i = 0; i < 64 * 32; i++) {
        // Red runs with the pixel's number, green with the row and blue against the column, so
        // flipped, shifted or swapped data would show. Pixel 65, row 1 and column 1, is 455 mod
        // 256 = 199, then 8 and 254.
        p[4 * i] = uint8_t(i * 7), p[4 * i + 1] = uint8_t(i / 64 * 8), p[4 * i + 2] = uint8_t(255 - i % 64), p[4 * i + 3] = 255;
    }
    const std::string Png = Dir.File("source.png");
    ASSERT_TRUE(comms::SaveImage(Png.c_str(), Source));
    ASSERT_TRUE(Offer(Png)) << "xclip never served the picture";
    // Files left from another run would take the first numbers, and the expected names would no
    // longer hold.
    for (const char *Name : {"PickData/ClipImg64x32_000.png", "PickData/ClipImg64x32_001.png"}) {
        std::remove(comms::cIO::ResolveWritePath(Name, false).ToCharPtr());
    }
    ColorPickStruct R;
    // The second round pastes the same picture while number 000 is on disk from the first, which
    // forces 001.
    for (const char *Name : {"PickData/ClipImg64x32_000.png", "PickData/ClipImg64x32_001.png"}) {
        R.refresh = 0;
        PenInterface::PastePickImage(reinterpret_cast<intptr_t>(&R));
        ASSERT_GT(AppOptions::ImgPath.Count(), 0);
        EXPECT_STREQ(AppOptions::ImgPath[0]->cpchar(), Name) << "the new name stands first";
        EXPECT_EQ(R.refresh, 1);
        EXPECT_EQ(R.Image.Width, 64);
        EXPECT_EQ(R.Image.Height, 32);
        const std::string Saved = comms::cIO::ResolveWritePath(Name, false).ToCharPtr();
        const std::string Err = Dir.File("compare.txt");
        // Counts the pixels that differ and writes the number to the error output; "null:" throws
        // the difference picture away. The exit status is not needed, since a tool that failed
        // would not leave exactly "0".
        RunTool({"compare", "-metric", "AE", Png, Saved, "null:"}, "", Err);
        EXPECT_EQ(pelmtest::ReadFile(Err), "0") << Saved << " equals the clipboard's picture";
    }
    for (const char *Name : {"PickData/ClipImg64x32_000.png", "PickData/ClipImg64x32_001.png"}) {
        std::remove(comms::cIO::ResolveWritePath(Name, false).ToCharPtr());
    }
}

} // namespace
