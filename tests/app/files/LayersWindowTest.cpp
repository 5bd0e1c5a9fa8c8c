// The "Layers" and "Blending" windows in the running program: when each is rebuilt, what the
// rows, header and footer hold, end to end the current row's colour and a row dragged onto
// another by pushed mouse motion, and the hidden-layer warning on the program's stepped clock.
#include "app/files/LayersPanel.h"

#include "app/files/ImagePlaneImport.h"

#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/Enumerator.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Guides.h"
#include "app/shell/PenInterface.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "tests/app/scene/SceneFixture.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

namespace layerswindowtest {

using PI = PenInterface;

template <class W> std::vector<W *> All(BaseWidget *From) {
    std::vector<W *> Out;
    std::vector<BaseWidget *> Stack{From};
    while (!Stack.empty()) {
        BaseWidget *x = Stack.back();
        Stack.pop_back();
        if (x != From && !x->IsDead()) {
            if (auto *w = dynamic_cast<W *>(x)) Out.push_back(w);
        }
        for (int i = x->SubWidgets.Count() - 1; i >= 0; i--) Stack.push_back(x->SubWidgets[i]);
    }
    return Out;
}

std::vector<BaseWidget *> Rows(BaseWidget *w) {
    std::vector<BaseWidget *> Out;
    for (BaseWidget *b : All<BaseWidget>(w)) {
        if (b->Name.cpchar() != nullptr && std::string(b->Name.cpchar()).rfind("layer", 0) == 0) Out.push_back(b);
    }
    return Out;
}

std::vector<int> Order() {
    std::vector<int> Out;
    for (int i = 0; i < PMS.LayerList.Count(); i++) Out.push_back(PMS.LayerList[i]->LayerID);
    return Out;
}

// The background is a gentle gradient: a few levels apart is the same colour.
bool Near(uint32_t a, uint32_t b) {
    for (int c = 0; c < 24; c += 8) {
        if (std::abs(int((a >> c) & 0xFF) - int((b >> c) & 0xFF)) > 6) return false;
    }
    return true;
}

bool Has(BaseWidget *w, unsigned Code) {
    for (int i = 0; i < w->Callbacks.Count(); i++) {
        if (w->Callbacks[i]->Code == Code) return true;
    }
    return false;
}

// A row can be dragged when it holds the motion catcher.
bool Draggable(BaseWidget *Row) {
    for (int i = 0; i < Row->SubWidgets.Count(); i++) {
        if (Row->SubWidgets[i]->Width == 20000) return true;
    }
    return false;
}

// The row's right-click lines, as its first right press makes them.
BaseWidget *Panel(BaseWidget *Row) {
    Row->PushCurrentWidget();
    Row->CallCallbacks(WM_RightDown);
    BaseWidget::PopCurrentWidget();
    for (int i = 0; i < Row->SubWidgets.Count(); i++) {
        if (std::string(Row->SubWidgets[i]->Name.cpchar() != nullptr ? Row->SubWidgets[i]->Name.cpchar() : "") ==
            "PROPPANEL")
            return Row->SubWidgets[i];
    }
    return nullptr;
}

class LayersWindow : public testing::Test {
protected:
    void SetUp() override {
        char Here[4096];
        OldWork = getcwd(Here, sizeof Here) != nullptr ? Here : "";
        ASSERT_EQ(chdir(Work.Path().c_str()), 0);
        App = std::make_unique<pelmtest::OffscreenApp>(640, 480, pelmtest::CopyUiData);
        ASSERT_TRUE(App->IsUp());
        App->Steps(2);
    }
    void TearDown() override {
        for (BaseWidget *w : {PI::LayersMenu, PI::LayersOptionsMenu}) {
            if (BaseWidget::IsLive(w)) w->Destroy();
        }
        // The steps the rows' commands stored belong to this scene.
        UndoMaster::RemoveAllFromDisk();
        App.reset();
        // Windows shown or moved here leave their remembered places in the options, which
        // live for the process: the next program would open them there.
        AppOptions::WPos.DeleteAll();
        PMS.Clear(false);
        UndoMaster::Changed = false;
        PI::prevHASH = PI::prevLOHASH = 0;
        if (!OldWork.empty()) {
            EXPECT_EQ(chdir(OldWork.c_str()), 0);
        }
    }
    // Layers 0 .. Count - 1 with the current one; the windows made at the sizes given.
    void Scene(int Count, int Current, bool PerPixel, float W, float H) {
        scenetest::BuildScene(PMS, PerPixel);
        while (PMS.LayerList.Count() < Count) PMS.AddLayer(false, -1, -1);
        while (PMS.LayerList.Count() > Count) PMS.DeleteLayer(PMS.LayerList[PMS.LayerList.Count() - 1]->LayerID, false);
        layerspanel::SelectCurrentLayer(Current);
        PI::CreateLayersInterface();
        ASSERT_NE(PI::LayersMenu, nullptr);
        ASSERT_NE(PI::LayersOptionsMenu, nullptr);
        for (BaseWidget *w : {PI::LayersMenu, PI::LayersOptionsMenu}) {
            w->Flags |= WidgetVisible;
            w->Width = W, w->Height = H;
        }
    }
    // A child of each window, to see which window the next update rebuilds.
    void Mark() {
        BaseWidget *w[2] = {PI::LayersMenu, PI::LayersOptionsMenu};
        for (int k = 0; k < 2; k++) {
            Marks[k] = nullptr;
            for (int i = w[k]->SubWidgets.Count() - 1; i >= 0; i--) {
                if (!w[k]->SubWidgets[i]->IsDead()) Marks[k] = w[k]->SubWidgets[i];
            }
        }
    }
    bool Rebuilt(int Window) const { return Marks[Window] == nullptr || Marks[Window]->IsDead(); }

    pelmtest::TempDir Work;
    std::string OldWork;
    std::unique_ptr<pelmtest::OffscreenApp> App;
    BaseWidget *Marks[2] = {};
};

TEST_F(LayersWindow, EachWindowIsRebuiltOnlyWhenWhatItShowsChanged) {
    Scene(3, 1, true, 260, 300);
    PI::DrawLayersInterface();
    struct Row {
        const char *Why;
        void (*Change)();
        bool Layers, Blending;
    };
    const Row Steps[] = {
        {"a quiet frame", [] {}, false, false},
        {"a rename", [] { PMS.GetLayer(2)->Name.Assign("Longer name"); }, false, true},
        {"a resize", [] { PI::LayersMenu->Width = 300; }, true, true},
        {"the frame after the resize", [] {}, false, false},
        {"a new layer while hidden",
         [] {
             PI::LayersMenu->Flags &= ~uint32_t(WidgetVisible);
             layerspanel::SelectCurrentLayer(-65536);
         },
         false, true},
        {"shown again", [] { PI::LayersMenu->Flags |= WidgetVisible; }, true, false},
        {"another current layer", [] { layerspanel::SelectCurrentLayer(1); }, false, true},
    };
    for (const Row &s : Steps) {
        Mark();
        s.Change();
        PI::DrawLayersInterface();
        EXPECT_EQ(Rebuilt(0), s.Layers) << s.Why;
        EXPECT_EQ(Rebuilt(1), s.Blending) << s.Why;
    }
    // The mask link chooses by name: the rename shows in the list.
    Enumerator *e = ENUM.Get("$LRLINKAGELIST");
    ASSERT_EQ(e->GetAmount(), 1 + PMS.LayerList.Count());
    const std::vector<int> Now = Order();
    const int p = 1 + int(std::find(Now.begin(), Now.end(), 2) - Now.begin());
    EXPECT_STREQ(e->GetStr(p), "#Longer name");
}

TEST_F(LayersWindow, RowsHeaderAndFooterFollowTheModeAndSize) {
    struct Row {
        const char *Why;
        int Layers;
        bool PerPixel;
        float W, H;
        int Sliders;
        bool List;
        int Eyes, Panels, Renames, Movable;
    };
    const Row Cases[] = {
        {"one layer painted per vertex: nothing but the row", 1, false, 200, 200, 0, true, 0, 0, 0, 0},
        {"one layer painted per pixel: eye, panel, rename, drag", 1, true, 200, 200, 0, true, 1, 1, 1, 1},
        {"per vertex the bottom row alone lacks them", 3, false, 260, 200, 2, true, 2, 2, 2, 2},
        {"no room for the list: header and footer only", 3, true, 260, 85, 2, false, 0, 0, 0, 0},
    };
    for (const Row &c : Cases) {
        SCOPED_TRACE(c.Why);
        Scene(c.Layers, c.Layers - 1, c.PerPixel, c.W, c.H);
        PI::prevHASH = PI::prevLOHASH = 0;
        PI::DrawLayersInterface();
        BaseWidget *w = PI::LayersMenu;
        EXPECT_EQ(int(All<SimpleSlider>(w).size()), c.Sliders);
        const auto Boxes = All<ComboBox>(w);
        ASSERT_GE(Boxes.size(), 2u);
        EXPECT_EQ(Boxes[0]->X, c.Sliders == 0 ? 2.0f : All<SimpleSlider>(w)[0]->Width - 3) << "the blend lists";
        const auto R = Rows(w);
        EXPECT_EQ(int(R.size()), c.List ? c.Layers : 0);
        int Eyes = 0, Panels = 0, Renames = 0, Movable = 0;
        for (DrawTexRect *t : All<DrawTexRect>(w)) Eyes += Has(t, WM_LeftDown);
        for (BaseWidget *r : R) {
            Panels += Panel(r) != nullptr;
            Movable += Draggable(r);
        }
        for (BaseWidget *b : All<BaseWidget>(w)) Renames += Has(b, WM_LeftDouble);
        EXPECT_EQ(Eyes, c.Eyes);
        EXPECT_EQ(Panels, c.Panels);
        EXPECT_EQ(Renames, c.Renames);
        EXPECT_EQ(Movable, c.Movable);
        int Footer = 0;
        for (FrameWidget *f : All<FrameWidget>(w)) Footer += f->Y == c.H - 23 && Has(f, WM_Draw);
        EXPECT_EQ(Footer, 1) << "the footer frame runs the synchronisation";
        w->Destroy();
        PI::LayersOptionsMenu->Destroy();
    }
}

TEST_F(LayersWindow, TheRightClickLinesComeInOrderWithMergeDownAboveIndexOne) {
    Scene(3, 2, true, 260, 300);
    PI::DrawLayersInterface();
    const char *Keys[] = {"SHOW_LAYER_BLENDING_LIST", "DUPLICATE_LAYER", "DUPLICATE_WITH_FLIP", "FLIP_LAYER",
                          "COPY_BLUE_TO_RED", "COPY_RED_TO_BLUE", "Copy_channels", "", "MERGE_VISIBLE",
                          "MERGE_DOWN", "MERGE_UP", "", "FREEZE_TRANSP", "FREEZE_TRANSP_INV", "APPLY_LMASK",
                          "ApplyBlending", "", "COLOR2SPECULAR", "INVERTCOLOR", "INVERTSPECULAR", "",
                          "FILLLAYER", "FILLLAYERTR", "", "SETZEROHEIGHT", "SETZEROCOLOR", "SETZEROSPECULAR"};
    const auto Panels = [](BaseWidget *Row) {
        int n = 0;
        for (int i = 0; i < Row->SubWidgets.Count(); i++) {
            n += !Row->SubWidgets[i]->IsDead() && Row->SubWidgets[i]->Name == "PROPPANEL";
        }
        return n;
    };
    for (BaseWidget *r : Rows(PI::LayersMenu)) {
        const int ID = std::atoi(r->Name.cpchar() + 5);
        EXPECT_EQ(Panels(r), 0) << "no lines before the first right press, row " << ID;
        Panel(r);
        BaseWidget *P = Panel(r);
        ASSERT_NE(P, nullptr) << ID;
        EXPECT_EQ(Panels(r), 1) << "made once, row " << ID;
        std::vector<std::string> Got, Want;
        for (TextWidget *t : All<TextWidget>(P)) Got.push_back(t->Text.cpchar() != nullptr ? t->Text.cpchar() : "");
        for (const char *k : Keys) {
            if (std::string(k) == "MERGE_DOWN" && ID <= 1) continue;
            Want.push_back(k[0] != 0 ? TextManager::GetText(k) : "");
        }
        EXPECT_EQ(Got, Want) << "row of layer " << ID;
    }
}

TEST_F(LayersWindow, TheCurrentRowIsHighlightedAndADraggedRowMovesItsLayer) {
    Scene(3, 1, false, 260, 300);
    // The floating frame around the window, shown in the viewport with the pointer over it.
    BaseWidget *Frame = PI::LayersMenu->GetParentWidget();
    ASSERT_NE(Frame, nullptr);
    Frame->Flags |= WidgetVisible;
    Frame->X = Frame->PopupX = 300;
    Frame->Y = Frame->PopupY = 60;
    App->ReportPushedButtons();
    App->MouseMove(400, 100);
    App->Steps(3);
    const auto R = Rows(PI::LayersMenu);
    ASSERT_EQ(R.size(), 3u);
    // Rows top down: layers 2, 1, 0.
    BaseWidget *Row1 = R[1], *Row2 = R[0];
    ASSERT_STREQ(Row1->Name.cpchar(), "layer1");
    ASSERT_TRUE(App->Shoot());
    // Left of the eye: the row's own colour.
    const int x = int(Row1->ScreenX) + 4, y = int(Row1->ScreenY) + 9;
    // A click on a row makes its layer current and draws the row in the highlight colour;
    // the row left goes back to the window's colour.
    const int x2 = int(Row2->ScreenX) + 4, y2 = int(Row2->ScreenY) + 9;
    const uint32_t Window = App->Pixel(int(Row1->ScreenX) + 4, int(Row1->ScreenY) + 19 * 3 + 9);
    for (const auto &[cx, cy, ID] : {std::tuple{x2, y2, 2}, std::tuple{x, y, 1}}) {
        App->Click(cx, cy);
        App->MouseMove(int(Row1->ScreenX) + 100, int(Row1->ScreenY) + 19 * 3 + 9);
        App->Steps(2);
        ASSERT_TRUE(App->Shoot());
        EXPECT_EQ(PMS.CurrLayer, ID);
        EXPECT_FALSE(Near(App->Pixel(cx, cy), Window)) << ID;
        EXPECT_TRUE(Near(App->Pixel(x, cy == y ? y2 : y), Window)) << ID;
    }
    // Drag layer 1's row onto the upper half of layer 2's.
    const int tx = int(Row2->ScreenX) + 100, ty = int(Row2->ScreenY) + 4;
    App->MouseMove(x, y);
    App->Step();
    App->MouseDown(x, y);
    App->Step();
    for (int k = 1; k <= 4; k++) {
        App->MouseMove(x + (tx - x) * k / 4, y + (ty - y) * k / 4);
        App->Step();
    }
    App->MouseUp(tx, ty);
    App->Steps(2);
    EXPECT_EQ(Order(), (std::vector<int>{0, 2, 1}));
    // A right click opens the row's lines, made by that very press.
    const auto Now = Rows(PI::LayersMenu);
    ASSERT_FALSE(Now.empty());
    BaseWidget *Top = Now[0];
    App->Click(int(Top->ScreenX) + 100, int(Top->ScreenY) + 9, SDL_BUTTON_RIGHT);
    App->Steps(2);
    bool Open = false;
    for (int i = 0; i < Top->SubWidgets.Count(); i++) {
        const BaseWidget *p = Top->SubWidgets[i];
        Open |= !p->IsDead() && p->Name == "PROPPANEL" && (p->Flags & WidgetVisible) != 0 && p->SubWidgets.Count() > 20;
    }
    EXPECT_TRUE(Open) << Top->Name.cpchar();
}

TEST_F(LayersWindow, TheHiddenLayerWarningFadesInItsThirdSecond) {
    // The banner of a scene's interface, made here: building that interface would leave its
    // state to the next program of the process.
    ASSERT_EQ(PI::InvWarn, nullptr);
    EXPECT_NO_FATAL_FAILURE(PI::WarnPaintiongOnInvisibleLayer()) << "no banner: nothing to show";
    FrameWidget *Banner = new FrameWidget;
    Banner->Flags &= ~uint32_t(WidgetVisible);
    PI::Root->AddSubWidget(Banner);
    Banner->AddCallback(WM_Draw, new wpcallback<BaseWidget>(Banner, &ControlInvLayerWarning), false);
    PI::InvWarn = Banner;
    BaseWidget::AddImportantWidget(&PI::InvWarn);
    const struct {
        double After; // seconds since the warning
        bool Shown;
        int MinAlpha, MaxAlpha;
    } Rows[] = {{1.0, true, 255, 255}, {1.9, true, 255, 255}, {2.5, true, 100, 155}, {3.2, false, 0, 0}};
    double Now = 0;
    PI::WarnPaintiongOnInvisibleLayer();
    for (const auto &r : Rows) {
        App->Step(r.After - Now);
        Now = r.After;
        // The banner's frame step, as a drawn frame runs it (the start screen hides the root).
        Banner->PushCurrentWidget();
        Banner->CallCallbacks(WM_Draw);
        BaseWidget::PopCurrentWidget();
        EXPECT_EQ(Banner->IsVisible(), r.Shown) << r.After;
        if (r.Shown) {
            const int a = int(Banner->Color >> 24);
            EXPECT_GE(a, r.MinAlpha) << r.After;
            EXPECT_LE(a, r.MaxAlpha) << r.After;
        }
    }
}

// Every point of layer ID in one colour, fully opaque, no displacement.
void Paint(int ID, uint32_t Colour) {
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const FaceInfo &F = PMS.Faces[f];
        LayerOnFace *b = PMS.GetSomeLayer(f, ID, true);
        ASSERT_NE(b, nullptr);
        for (int i = 0; i < F.GridW * F.GridH; i++) {
            b->Points[i].Offset = comms::cVec3(0, 0, 0);
            b->Points[i].Color = Colour;
            b->Points[i].Opacity = 1;
            b->Points[i].Emboss = 0;
        }
    }
    PMS.InvalidateLayer(ID);
}

TEST_F(LayersWindow, AnAltClickOnAnEyeShowsTheLayerAloneInTheViewport) {
    // A plane painted red on layer 1 and green on layer 2 above it, per vertex.
    PMS.Clear(false);
    ASSERT_TRUE(BuildImagePlane(PMS, ImagePlaneSizes{64, 16, 4}, nullptr, nullptr, nullptr, 0));
    ASSERT_EQ(Order(), (std::vector<int>{0, 1}));
    PMS.AddLayer(true, -1, -1);
    ASSERT_EQ(Order(), (std::vector<int>{0, 1, 2}));
    Paint(1, 0xFF0000u); // layer colours are 0xRRGGBB
    Paint(2, 0x00FF00u);
    PMS.SetAllDirty();
    layerspanel::SelectCurrentLayer(2);
    PI::CreateLayersInterface();
    ASSERT_NE(PI::LayersMenu, nullptr);
    for (BaseWidget *w : {PI::LayersMenu, PI::LayersOptionsMenu}) {
        w->Flags |= WidgetVisible;
        w->Width = 260, w->Height = 300;
    }
    // The window floats at the right; the plane is sampled left of it.
    BaseWidget *Frame = PI::LayersMenu->GetParentWidget();
    ASSERT_NE(Frame, nullptr);
    Frame->Flags |= WidgetVisible;
    Frame->X = Frame->PopupX = 360;
    Frame->Y = Frame->PopupY = 60;
    App->MouseMove(600, 460);
    App->Steps(4);
    const auto R = Rows(PI::LayersMenu);
    ASSERT_EQ(R.size(), 3u);
    ASSERT_STREQ(R[1]->Name.cpchar(), "layer1");
    DrawTexRect *Eye = nullptr;
    for (DrawTexRect *e : All<DrawTexRect>(PI::LayersMenu)) {
        if (e->ScreenY == R[1]->ScreenY && e->ScreenX < R[1]->ScreenX + 26) Eye = e;
    }
    ASSERT_NE(Eye, nullptr);
    const int ex = int(Eye->ScreenX + Eye->Width / 2), ey = int(Eye->ScreenY + Eye->Height / 2);
    const int px = 120, py = App->Height() / 2;
    struct Step {
        bool Alt;
        bool Shown[3];
        int Strong; // the channel that shows: 0 red, 1 green
        const char *Why;
    } Steps[] = {
        {false, {true, true, true}, 1, "the top layer shows"},
        {true, {true, true, false}, 0, "alone: the layer above is hidden"},
        {true, {true, true, true}, 1, "the second Alt-click brings it back"},
    };
    for (const Step &s : Steps) {
        if (s.Alt) {
            App->KeyDown(SDL_SCANCODE_LALT);
            App->Click(ex, ey);
            App->Step();
            App->KeyUp(SDL_SCANCODE_LALT);
            App->MouseMove(600, 460);
        }
        App->Steps(4);
        for (int ID = 0; ID < 3; ID++) {
            EXPECT_EQ(PMS.GetVisible(ID), s.Shown[ID]) << s.Why << ", layer " << ID;
        }
        ASSERT_TRUE(App->Shoot());
        const uint32_t p = App->Pixel(px, py);
        const int Ch[2] = {int(p & 0xFF), int(p >> 8 & 0xFF)};
        EXPECT_GT(Ch[s.Strong], Ch[1 - s.Strong] + 40) << s.Why << std::hex << " " << p;
    }
}

} // namespace layerswindowtest
