// The materials list and the material texture panel on screen at 800 x 600 (offscreen): three
// materials show their previews and the current one its frame; the texture panel sits centred
// over the free area below the menu. Screenshots are kept as "Materials.<test>.png".
#include "app/options/AppOptions.h"
#include "app/panels/Materials.h"
#include "app/panels/PanelCalls.h"
#include "app/panels/ToolPanels.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/DockSpace.h"
#include "comms/core/cIO.h"

#include "tests/app/shell/InterfaceFixture.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the program with the global material list swapped for an empty one that the test fills.
// TearDown owns the cleaning: it destroys the windows in Made and deletes the test's materials
// before the program's own list returns.
class MaterialsScreen : public shelltest::InterfaceApp {
protected:
    void TearDown() override {
        // Windows go first, while the materials their cells show still exist. A window the program
        // has already destroyed is skipped by the IsLive check.
        for (BaseWidget *w : Made) {
            if (BaseWidget::IsLive(w)) {
                w->Destroy();
            }
        }
        // The list holds plain pointers, so the objects are deleted one by one before Free empties
        // it. This must come before the swap, or the program's own materials would be deleted.
        for (int i = 0; i < GeneralPen::Pens.Count(); i++) {
            delete GeneralPen::Pens[i];
        }
        GeneralPen::Pens.Free();
        GeneralPen::Pens.Swap(Kept);
        GeneralPen::CurrentPen = KeptPen;
        GeneralPen::CurrentPenPtr = KeptPtr;
        KillHashes();
        InterfaceApp::TearDown();
    }
    // Hides the base Start and fixes the size at 800 x 600. The UI data is copied before the first
    // step, and the list is swapped out after that step. From then on the test must set CurrentPen
    // and CurrentPenPtr itself, since both still refer to the kept list.
    bool Start() {
        if (!InterfaceApp::Start(800, 600)) {
            return false;
        }
        pelmtest::CopyUiData();
        App->Step();
        KeptPen = GeneralPen::CurrentPen;
        KeptPtr = GeneralPen::CurrentPenPtr;
        GeneralPen::Pens.Swap(Kept);
        return true;
    }
    // Takes the picture and leaves it under OldWork. The copy's error code is not looked at, so a
    // copy that fails doesn't fail the test; an ASSERT here leaves this helper, not the test that
    // called it.
    void Keep() {
        ASSERT_TRUE(App->Shoot());
        const std::string Png =
            OldWork + "/Materials." + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
        ASSERT_TRUE(App->WritePng(Png)) << Png;
        std::error_code e;
        std::filesystem::copy_file(comms::cIO::ResolveWritePath(Png.c_str(), false).ToCharPtr(), Png,
                                   std::filesystem::copy_options::overwrite_existing, e);
    }
    std::vector<BaseWidget *> Made;
    // Empty until Start; between Start and TearDown it holds the program's own materials.
    DynArray<OnePenStyle *> Kept;
    int KeptPen = 0;
    OnePenStyle *KeptPtr = nullptr;
    pelmtest::TempDir Dir;
};

// Wraps the member call in a plain function whose address can be handed to panels::Call.
bool DrawList() { return PenInterface::CreateMtlList(); }

} // namespace

TEST_F(MaterialsScreen, ThreeMaterialsShowTheirPreviewsAndTheCurrentFrame) {
    ASSERT_TRUE(Start());
    const char *Colours[3] = {"red", "lime", "blue"};
    // Entry 0 has no textures, so the three colours become entries 1 to 3 and match the cell
    // numbers in the table below.
    GeneralPen::Pens.Add(new OnePenStyle);
    for (const char *c : Colours) {
        const std::string Png = Dir.File(std::string(c) + ".png");
        ASSERT_EQ(std::system(("convert -size 16x16 xc:" + std::string(c) + " '" + Png + "' 2>/dev/null").c_str()), 0)
            << "ImageMagick's convert";
        auto *m = new OnePenStyle;
        // Depth, colour and specular sit at 0, 1 and 3; index 2 is not one of the three texture
        // channels used here.
        for (int k : {0, 1, 3}) {
            m->TextureNames[k].Assign(Png.c_str());
        }
        m->PreviewTexture = IRS->GetTextureID(Png.c_str(), false);
        ASSERT_GE(m->PreviewTexture, 0);
        GeneralPen::Pens.Add(m);
    }
    // The index and the pointer describe the same choice and have to be set together; here it is
    // the lime material.
    GeneralPen::CurrentPen = 2;
    GeneralPen::CurrentPenPtr = GeneralPen::Pens[2];
    const int KeptSize = AppOptions::MtlIconSize;
    AppOptions::MtlIconSize = 2;
    BaseWidget *Root = PenInterface::Root;
    auto *W = new BaseWidget;
    // Place takes a position within the root, so the root's own screen position is subtracted to
    // put the window at 300, 150 on screen.
    panels::Place(W, 300 - Root->ScreenX, 150 - Root->ScreenY, 200, 200);
    W->Flags |= WidgetVisible;
    W->Name.Assign("Materials");
    Root->AddSubWidget(W);
    Made.push_back(W);
    // Clears the key of the last built list, so that the first draw builds the cells in this new
    // window.
    PenInterface::MTL_HASH = -1;
    W->AddCallback(WM_Draw, panels::Call(&DrawList), false);
    App->Steps(3);
    Keep();
    AppOptions::MtlIconSize = KeptSize;

    // The cells' icons, entry 0 first.
    std::vector<BaseWidget *> Cells;
    // The cells lie two levels down, inside a box in the window. A cell is a PanelWidget with a
    // child, and that first child is the icon whose pixels are read. Four are expected: entry 0
    // and the three colours.
    for (int i = 0; i < W->SubWidgets.Count(); i++) {
        BaseWidget *Box = W->SubWidgets[i];
        for (int j = 0; BaseWidget::IsLive(Box) && j < Box->SubWidgets.Count(); j++) {
            if (auto *p = dynamic_cast<PanelWidget *>(Box->SubWidgets[j]); p != nullptr && p->SubWidgets.Count() > 0) {
                Cells.push_back(p->SubWidgets[0]);
            }
        }
    }
    ASSERT_EQ(Cells.size(), 4u);
    struct Row {
        int Cell;
        int Channel; // 0 red, 1 green, 2 blue: the strong one
        bool Framed;
    } Rows[] = {{1, 0, false}, {2, 1, true}, {3, 2, false}};
    for (const Row &r : Rows) {
        const BaseWidget *c = Cells[size_t(r.Cell)];
        const uint32_t p = App->Pixel(int(c->ScreenX + c->Width / 2), int(c->ScreenY + c->Height / 2));
        // Pixel gives red in the lowest byte, then green, then blue.
        const int Ch[3] = {int(p & 0xFF), int(p >> 8 & 0xFF), int(p >> 16 & 0xFF)};
        EXPECT_GT(Ch[r.Channel], 200) << "cell " << r.Cell;
        // Inside the frame the preview shows under a half-white fill.
        for (int k = 0; k < 3; k++) {
            if (k == r.Channel) {
                continue;
            }
            // Half white over lime leaves green at 255 and lifts red and blue from 0 to about 128;
            // an unframed preview keeps its weak channels near 0.
            if (r.Framed) {
                EXPECT_NEAR(Ch[k], 128, 24) << "cell " << r.Cell << " channel " << k;
            } else {
                EXPECT_LT(Ch[k], 60) << "cell " << r.Cell << " channel " << k;
            }
        }
        // The frame is the cell's outermost pixels: white on each side of the current cell.
        const int x0 = int(c->ScreenX), y0 = int(c->ScreenY), x1 = int(c->ScreenX + c->Width) - 1,
                  y1 = int(c->ScreenY + c->Height) - 1, xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
        for (auto [x, y] : {std::pair{x0, ym}, std::pair{x1, ym}, std::pair{xm, y0}, std::pair{xm, y1}}) {
            const uint32_t e = App->Pixel(x, y);
            // All three channels must be high, so the edge of a pure red, lime or blue preview
            // doesn't pass for a frame.
            const bool White = (e & 0xFF) > 230 && (e >> 8 & 0xFF) > 230 && (e >> 16 & 0xFF) > 230;
            EXPECT_EQ(White, r.Framed) << "cell " << r.Cell << " edge " << x << "," << y << " " << std::hex << e;
        }
        // The computed look has to agree with what the pixels showed.
        EXPECT_EQ(MtlCellOf(r.Cell).Selected, r.Framed) << "the frame, cell " << r.Cell;
    }
}

TEST_F(MaterialsScreen, TheTexturePanelSitsCentredBelowTheMenu) {
    ASSERT_TRUE(Start());
    PenInterface::CreateMtlOpacityControl();
    BaseWidget *W = PenInterface::MtlOpacity;
    ASSERT_NE(W, nullptr);
    W->Flags |= WidgetVisible;
    App->Steps(2);
    Keep();
    BaseWidget *Root = PenInterface::Root;
    EXPECT_FLOAT_EQ(W->ScreenY - Root->ScreenY, float(PenInterface::MenuHeight + 20));
    const Rct View = IRS->GetViewPort();
    // The viewport is the fallback; a free dock area with a width replaces it, as the panel is
    // centred over the free part of the screen.
    float Left = View.x, Width = View.w;
    if (DockSpace::EmptyDock != nullptr && DockSpace::EmptyDock->Width > 0) {
        Left = DockSpace::EmptyDock->ScreenX;
        Width = DockSpace::EmptyDock->Width;
    }
    EXPECT_GE(W->ScreenX, 0) << "on screen";
    // MtlPanelX answers in the root's coordinates, so the root's screen position is added back.
    // One pixel is allowed for rounding.
    EXPECT_NEAR(W->ScreenX, MtlPanelX(Left, Width, float(PenInterface::LeftToolsetWidth), Root->X) + Root->ScreenX,
                1.0f);
    // A point near the right end of the header strip, 8 pixels below the panel's top.
    const uint32_t Header = App->Pixel(int(W->ScreenX + 590), int(W->ScreenY + 8));
    // HeadersColor keeps red in bits 16 to 23 while Pixel keeps it in the lowest byte, so red and
    // blue change places: 0x00102030 becomes 0xFF302010.
    const uint32_t Want = 0xFF000000u | (AppOptions::HeadersColor >> 16 & 0xFF) | (AppOptions::HeadersColor & 0xFF00) |
                          (AppOptions::HeadersColor & 0xFF) << 16;
    // Compares the three colour bytes and leaves out the top one.
    for (int k = 0; k < 24; k += 8) {
        EXPECT_NEAR(int(Header >> k & 0xFF), int(Want >> k & 0xFF), 24) << std::hex << Header << " " << Want;
    }
}
