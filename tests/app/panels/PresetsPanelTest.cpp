/*
 * Drives the presets window through its commands and checks four results: the presets in the
 * manager, the row widgets, the XML written to disk and the pixels on screen. Begin replaces
 * message boxes, text entry and file dialogs with functions that answer from the variables at the
 * top, so a test sets an answer, calls a PenInterface command and then looks at the outcome. Rows
 * follow the list only in the list's draw step, which DrawList runs by hand. The row layout and
 * tint tests need no running program, as they compare the plan computed from a single preset.
 */
#include "app/options/AppOptions.h"
#include "app/options/Presets.h"
#include "app/panels/PresetsPanel.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cIO.h"

#include "tests/app/shell/InterfaceFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// These stand outside the fixture because the replacing functions capture nothing. An answer stays
// in force until a test changes it, and SetUp resets them all.
int BoxAnswer = 1; // 1 Yes, 2 No
int Boxes = 0;
std::string Typed; // the rename entry's answer; empty: cancelled
std::string Chosen; // the file dialogs' answer; empty: cancelled

std::string MainFile() { return comms::cIO::ResolveWritePath("Presets.xml", false).ToCharPtr(); }
bool Exists(const std::string &Path) {
    struct stat s;
    return stat(Path.c_str(), &s) == 0;
}

// Returns a raw pointer that the tests hand to PrManager.Presets; DeleteAll empties that list.
OnePreset *NewPreset(const char *Name) {
    OnePreset *p = new OnePreset;
    p->Name.Assign(Name);
    return p;
}

class PresetsWindow : public shelltest::InterfaceApp {
protected:
    void SetUp() override {
        InterfaceApp::SetUp();
        // Set before the program starts, so that the interface built by the start already contains
        // the presets window.
        cInterface_Services::CreatePresets = PenInterface::CreatePresets;
        Boxes = 0;
        BoxAnswer = 1;
        Typed.clear();
        Chosen.clear();
    }
    // Starts the program, then answers its boxes, text entries and file dialogs (the start
    // installs the program's own).
    bool Begin() {
        if (!Start()) {
            return false;
        }
        // Answers on the box's modal frame by writing the result directly; no button is looked for
        // or pressed.
        MessageBoxHooks::OnModalFrame = [](BaseWidget *) {
            Boxes++;
            *MessageBoxHooks::Result() = BoxAnswer;
        };
        KeptInput = comms::cIO::s_InputString;
        // Returning false is a cancelled entry, and Text is then left untouched. An empty name
        // therefore cannot be typed in these tests.
        comms::cIO::s_InputString = [](int, int, comms::cStr *Text) {
            if (Typed.empty()) {
                return false;
            }
            *Text = Typed.c_str();
            return true;
        };
        cShell_Services::ShowFileDialog = [](BasicFileDialog &Dialog, DString &) {
            if (Chosen.empty()) {
                return false;
            }
            // The chosen path is given back through the dialog itself, for saving and for loading
            // alike.
            Dialog.FilePath = Chosen.c_str();
            return true;
        };
        return true;
    }
    void TearDown() override {
        MessageBoxHooks::OnModalFrame = nullptr;
        // Null means that Begin never got as far as replacing the text entry, and then there is
        // nothing to put back.
        if (KeptInput != nullptr) {
            comms::cIO::s_InputString = KeptInput;
        }
        cShell_Services::ResetAll();
        InterfaceApp::TearDown();
    }
    // The list area and its rows after the list's draw step ran.
    BaseWidget *Area() { return PresetsListArea(); }
    void DrawList() {
        BaseWidget *a = Area();
        ASSERT_NE(a, nullptr);
        // The draw step works on the current widget, so the list area is put there for the call
        // and the former one restored. A failed ASSERT leaves only this method, not the test.
        BaseWidget *Was = BaseWidget::CurrentWidget;
        BaseWidget::CurrentWidget = a;
        PenInterface::ControlPresetsList();
        BaseWidget::CurrentWidget = Was;
    }
    std::vector<BaseWidget *> Rows() {
        std::vector<BaseWidget *> r;
        BaseWidget *a = Area();
        if (a != nullptr && a->SubWidgets.Count() > 0) {
            // The rows are children of the area's first child. Rows replaced by a rebuild may
            // still be listed there, so only live ones are returned, in list order.
            BaseWidget *Content = a->SubWidgets[0];
            for (int i = 0; i < Content->SubWidgets.Count(); i++) {
                if (BaseWidget::IsLive(Content->SubWidgets[i])) {
                    r.push_back(Content->SubWidgets[i]);
                }
            }
        }
        return r;
    }
    // Reads the manager's list and not the widgets, so a test can hold the two against each other.
    std::vector<std::string> Names() {
        std::vector<std::string> r;
        for (int i = 0; i < PrManager.Presets.Count(); i++) {
            r.push_back(PrManager.Presets[i]->Name.cpchar());
        }
        return r;
    }
    bool (*KeptInput)(int, int, comms::cStr *) = nullptr;
};

// Every check line of the "What_to_store" submenu, anywhere under w.
void CheckLines(BaseWidget *w, std::vector<bool *> &Out) {
    // Adds a widget before its children and the children in order, so Out follows the order of the
    // menu's lines.
    if (auto *t = dynamic_cast<TextWidget *>(w); t != nullptr && t->CheckValue != nullptr) {
        Out.push_back(t->CheckValue);
    }
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        CheckLines(w->SubWidgets[i], Out);
    }
}

TEST_F(PresetsWindow, TheDockMenuSwitchesWhatNewPresetsStore) {
    ASSERT_TRUE(Begin());
    ASSERT_NE(PenInterface::Presets, nullptr);
    EXPECT_STREQ(PenInterface::Presets->Name.cpchar(), "PRESETS");
    std::vector<bool *> Checks;
    CheckLines(PenInterface::Presets, Checks);
    ASSERT_EQ(Checks.size(), 11u);
    const PresetsSettings &s = AppOptions::PresSets;
    // The addresses are compared, not the values: each menu line has to point at its own setting,
    // so two lines swapped would fail even while both are on.
    const bool *Expected[] = {&s.StorePenShape, &s.StoreStrip,    &s.StoreDepth,        &s.StoreFocal,
                              &s.StoreSmooth,   &s.StoreColors,   &s.StoreOpacity,      &s.StoreSpecular,
                              &s.StoreSpeclOpacity, &s.StoreMaterial, &s.StoreFillPattern};
    for (size_t i = 0; i < Checks.size(); i++) {
        EXPECT_EQ(Checks[i], Expected[i]) << "line " << i;
    }
}

// Each step: what it does, whether the rows are built again, whether "Presets.xml" is written,
// the names after it.
TEST_F(PresetsWindow, RowsAreRebuiltWhenTheListChangesAndEveryChangeIsWritten) {
    ASSERT_TRUE(Begin());
    PrManager.Presets.DeleteAll();
    const std::string Export = comms::cIO::ResolveWritePath("Two.preset", false).ToCharPtr();
    struct Step {
        const char *What;
        std::function<void()> Do;
        // Rebuilt and Written are separate, since a change can do one without the other: a rename
        // writes the file but keeps the rows, an import builds rows but leaves "Presets.xml"
        // unwritten.
        bool Rebuilt, Written;
        std::vector<std::string> After;
    };
    // Each step works on the list left by the one before, so their order cannot change. New
    // presets go to the front, which is why "Clay" is second after the second add. The export
    // saves both presets, and the last step reads that file into the list that was cleared in
    // between.
    const Step Steps[] = {
        {"add", [] { PenInterface::AddPresetItem(); }, true, true, {"Preset #"}},
        {"rename", [] { Typed = "Clay"; PenInterface::RenamePreset(0); }, false, true, {"Clay"}},
        {"cancelled rename", [] { Typed.clear(); PenInterface::RenamePreset(0); }, false, false, {"Clay"}},
        {"rename outside the list", [] { Typed = "X"; PenInterface::RenamePreset(5); }, false, false, {"Clay"}},
        {"add another", [] { PenInterface::AddPresetItem(); }, true, true, {"Preset #", "Clay"}},
        {"move to the top", [] { PenInterface::MovePresetItemToTop(1); }, true, true, {"Clay", "Preset #"}},
        {"export", [&] { Chosen = Export; PenInterface::StorePresets(); }, false, false, {"Clay", "Preset #"}},
        {"delete, No", [] { BoxAnswer = 2; PenInterface::DeletePresetItem(0); }, false, false, {"Clay", "Preset #"}},
        {"delete, Yes", [] { BoxAnswer = 1; PenInterface::DeletePresetItem(0); }, true, true, {"Preset #"}},
        {"clear, No", [] { BoxAnswer = 2; PenInterface::ClearAllPresets(); }, false, false, {"Preset #"}},
        {"clear, Yes", [] { BoxAnswer = 1; PenInterface::ClearAllPresets(); }, true, true, {}},
        {"cancelled import", [] { Chosen.clear(); PenInterface::ReStorePresets(); }, false, false, {}},
        {"import", [&] { Chosen = Export; PenInterface::ReStorePresets(); }, true, false, {"Clay", "Preset #"}},
    };
    // Lets the rows catch up with the emptied list first, so that this build is not counted for
    // the first step.
    DrawList();
    for (const Step &s : Steps) {
        SCOPED_TRACE(s.What);
        // Removed before each step, so finding the file afterwards proves that this very step
        // wrote it.
        std::remove(MainFile().c_str());
        const int Builds = PresetListBuilds;
        s.Do();
        // The rebuild happens here and not in the command, so the count of builds has to be read
        // after this call.
        DrawList();
        EXPECT_EQ(PresetListBuilds != Builds, s.Rebuilt);
        EXPECT_EQ(Exists(MainFile()), s.Written);
        std::vector<std::string> Got = Names();
        for (std::string &n : Got) {
            // True when the name begins with the prefix. The number after it is cut off, as the
            // table does not fix it.
            if (n.rfind("Preset #", 0) == 0) {
                n = "Preset #";
            }
        }
        EXPECT_EQ(Got, s.After);
        const std::vector<BaseWidget *> r = Rows();
        ASSERT_EQ(r.size(), s.After.size());
        for (size_t k = 0; k < r.size(); k++) {
            // Rows lie without gaps from 0: row 2 starts at twice the row height.
            EXPECT_EQ(r[k]->Y, float(PresetRowHeight * int(k)));
            EXPECT_EQ(r[k]->Height, float(PresetRowHeight));
        }
    }
    std::remove(Export.c_str());
}

// A rename writes the list at once, the name whole whatever its length.
TEST_F(PresetsWindow, ARenameIsWrittenWithTheWholeName) {
    ASSERT_TRUE(Begin());
    PrManager.Presets.DeleteAll();
    OnePreset *p = NewPreset("Old");
    // Number, colour and text fields are given values of their own, so the written file shows each
    // of them.
    p->Radius = 12;
    p->Depth = 0.25f;
    p->Color = 0xFF336699u;
    p->ShapeName.Assign("#3");
    PrManager.Presets.Add(p);
    Typed = "Rough clay";
    PenInterface::RenamePreset(0);
    const std::string Golden = pelmtest::SourceDir() + "/tests/app/panels/golden/RenamedPresets.xml";
    // With the variable set, the expected file is replaced by the present output first, and the
    // comparison below then holds by itself.
    if (std::getenv("PELM_WRITE_GOLDEN") != nullptr) {
        pelmtest::WriteFile(Golden, pelmtest::ReadFile(MainFile()));
    }
    EXPECT_EQ(pelmtest::ReadFile(MainFile()), pelmtest::ReadFile(Golden));

    // 3003 characters with a different ending, so a name cut at some buffer's length would lose
    // "end" and be noticed.
    Typed = std::string(3000, 'n') + "end";
    PenInterface::RenamePreset(0);
    EXPECT_EQ(std::string(PrManager.Presets[0]->Name.cpchar()), Typed);
    // Emptied and loaded again, so the last check sees the name as it was written to disk and not
    // the one still in memory.
    PrManager.Presets.DeleteAll();
    ASSERT_TRUE(PrManager.LoadPresets("Presets.xml", true));
    ASSERT_EQ(PrManager.Presets.Count(), 1);
    EXPECT_EQ(std::string(PrManager.Presets[0]->Name.cpchar()), Typed);
}

TEST_F(PresetsWindow, AnImportComesBeforeThePresetsThere) {
    ASSERT_TRUE(Begin());
    PrManager.Presets.DeleteAll();
    PrManager.Presets.Add(NewPreset("A"));
    PrManager.Presets.Add(NewPreset("B"));
    Chosen = comms::cIO::ResolveWritePath("AB.preset", false).ToCharPtr();
    PenInterface::StorePresets();
    ASSERT_TRUE(Exists(Chosen));
    // Replaces A and B by C alone, so that A and B can come back only from the exported file.
    PrManager.Presets.DeleteAll();
    PrManager.Presets.Add(NewPreset("C"));
    PenInterface::ReStorePresets();
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", "C"}));
    std::remove(Chosen.c_str());
}

// The row rules on one preset at a time; squares are 32 wide from the row's left (x 10).
TEST(PresetRows, SquaresTextsAndLayout) {
    struct Row {
        const char *What;
        std::function<void(OnePreset &)> Set;
        float Width;
        std::vector<int> Textures; // of the squares, left to right
        const char *Values;
        bool Wide;
    };
    const Row Rows[] = {
        {"neither radius nor depth",
         [](OnePreset &p) {
             // A value that is not stored shows as a question mark. The shape's preview of 7 has
             // to appear in the square regardless.
             p.Sets.StoreRadius = p.Sets.StoreDepth = false;
             p.ShapePreview = 7;
         },
         200, {7}, "r=? d=?", true},
        {"radius as an integer, depth in percent",
         [](OnePreset &p) {
             // The fraction of the radius is dropped, not rounded: 25.9 shows as 25. The depth of
             // 0.5 is multiplied up to 50%.
             p.Radius = 25.9f;
             p.Depth = 0.5f;
         },
         200, {-1}, "r=25 d=50%", true},
        {"three random pens, a strip and a material",
         [](OnePreset &p) {
             // The random pens take the place of the single shape square, one each, and push the
             // strip and the material to the fourth and fifth squares.
             for (int t : {11, 12, 13}) {
                 OneRandomPen *r = new OneRandomPen;
                 r->PreviewTexture = t;
                 p.RPens.Add(r);
             }
             p.StripPreview = 20;
             p.MtlTexture = 30;
         },
         240, {11, 12, 13, 20, 30}, "r=0 d=0%", true},
        {"no pen shape: the strip still takes the second square",
         [](OnePreset &p) {
             // The preview of 7 is set to show that it is not used: the first square stays, with
             // -1 for no texture, so the strip does not move to the left.
             p.Sets.StorePenShape = false;
             p.ShapePreview = 7;
             p.StripPreview = 20;
         },
         200, {-1, 20}, "r=0 d=0%", true},
        {"a strip and material not stored take no square",
         [](OnePreset &p) {
             // Both textures exist, yet the switches alone decide, and just the shape square is
             // left.
             p.Sets.StoreStrip = p.Sets.StoreMaterial = false;
             p.StripPreview = 20;
             p.MtlTexture = 30;
         },
         200, {-1}, "r=0 d=0%", true},
        {"91 wide is narrow", [](OnePreset &) {}, 91, {-1}, "r=0 d=0%", false},
        {"92 wide is wide", [](OnePreset &) {}, 92, {-1}, "r=0 d=0%", true},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.What);
        OnePreset p;
        p.Name.Assign("N");
        r.Set(p);
        // The row starts at x 10 and y 100, away from zero, so a plan that forgot the row's own
        // position would fail.
        const Rct Box{10, 100, r.Width, 32};
        const PresetRowPlan Plan = PlanPresetRow(p, Box, 12);
        ASSERT_EQ(Plan.Squares.size(), r.Textures.size());
        for (size_t i = 0; i < Plan.Squares.size(); i++) {
            EXPECT_EQ(Plan.Squares[i].x, 10.0f + 32.0f * float(i));
            EXPECT_EQ(Plan.Squares[i].Texture, r.Textures[i]);
        }
        EXPECT_EQ(Plan.Values, r.Values);
        EXPECT_EQ(Plan.Name, "N");
        // The values line starts at 119, so that a text 12 high ends one pixel above the row's
        // bottom at 132.
        const float Bottom = 100 + 32 - 12 - 1;
        if (r.Wide) {
            // In a wide row the texts stand 3 pixels right of the last square: x 45 with one
            // square, 173 with five. The name is above the values.
            EXPECT_EQ(Plan.NameX, 10 + 32.0f * float(r.Textures.size()) + 3);
            EXPECT_EQ(Plan.ValuesX, Plan.NameX);
            EXPECT_EQ(Plan.NameY, 101);
            EXPECT_EQ(Plan.ValuesY, Bottom);
        } else {
            // A narrow row has no room beside the square, so both texts start 3 pixels from the
            // row's left edge and swap places: values on top, name at the bottom.
            EXPECT_EQ(Plan.NameX, 13);
            EXPECT_EQ(Plan.ValuesX, 13);
            EXPECT_EQ(Plan.NameY, Bottom);
            EXPECT_EQ(Plan.ValuesY, 101);
        }
    }
}

// The pen-shape squares take the preset's colour when it stores colours and does not ignore
// them; strip and material squares never do.
TEST(PresetRows, Tints) {
    struct Row {
        bool StoreColors, IgnoreColor;
        uint32_t Shape;
    };
    // Ignoring the colour wins over storing it. White as a tint leaves a preview's own colours
    // unchanged.
    for (const Row r : {Row{true, false, 0xFF102030u}, Row{false, false, 0xFFFFFFFFu}, Row{true, true, 0xFFFFFFFFu}}) {
        OnePreset p;
        p.Color = 0xFF102030u;
        p.Sets.StoreColors = r.StoreColors;
        p.IgnoreColor = r.IgnoreColor;
        p.ShapePreview = 1;
        p.StripPreview = 2;
        p.MtlTexture = 3;
        const PresetRowPlan Plan = PlanPresetRow(p, Rct{0, 0, 200, 32}, 12);
        ASSERT_EQ(Plan.Squares.size(), 3u);
        EXPECT_EQ(Plan.Squares[0].Tint, r.Shape);
        EXPECT_EQ(Plan.Squares[1].Tint, 0xFFFFFFFFu);
        EXPECT_EQ(Plan.Squares[2].Tint, 0xFFFFFFFFu);
    }
}

} // namespace

namespace {

// The window on screen: each row's shape square is the white preview in the preset's colour,
// one row every 32 pixels; the window's background shows below the last row.
TEST_F(PresetsWindow, RowsShowTheirPreviewsAtTheirPitch) {
    ASSERT_TRUE(Begin());
    PrManager.Presets.DeleteAll();
    // A white 4 x 4 picture as the shapes' preview.
    std::string Tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 32, 8};
    // 4 x 4 pixels of 4 bytes are 64 bytes, all at full value. A white picture multiplied by the
    // tint gives the tint itself.
    Tga += std::string(64, char(0xFF));
    const std::string White = comms::cIO::ResolveWritePath("PresetWhite.tga", false).ToCharPtr();
    ASSERT_TRUE(pelmtest::WriteFile(White, Tga));
    const int WhiteTexture = IRS->GetTextureID(White.c_str(), false);
    ASSERT_GE(WhiteTexture, 0);
    const uint32_t Colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (uint32_t c : Colours) {
        OnePreset *p = NewPreset("P");
        p->Sets.StoreColors = true;
        p->Color = c;
        p->ShapePreview = WhiteTexture;
        PrManager.Presets.Add(p);
    }
    BaseWidget *w = PenInterface::Presets;
    ASSERT_NE(w, nullptr);
    // Shown (with its dock holder) and pinned, as the user leaves it open.
    for (BaseWidget *a = w; a != nullptr; a = a->GetParentWidget()) {
        a->Flags |= WidgetVisible;
        a->Flags2 |= WidgetPinned;
    }
    // Parks the mouse in the lower left corner so that no row is hovered in the first shot.
    App->MouseMove(5, App->Height() - 5);
    App->Steps(3);
    const std::vector<BaseWidget *> r = Rows();
    ASSERT_EQ(r.size(), 3u);
    ASSERT_TRUE(App->Shoot());
    if (std::getenv("PELM_WRITE_SHOTS") != nullptr) {
        App->WritePng(std::getenv("PELM_WRITE_SHOTS"));
    }
    for (size_t k = 0; k < r.size(); k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(r[k]->ScreenY, r[0]->ScreenY + float(32 * k));
        // 16 pixels in from the row's left and top is the centre of the 32-pixel square, well away
        // from its edges.
        const int cx = int(r[k]->ScreenX + 16), cy = int(r[k]->ScreenY + 16);
        // Shot pixels are R, G, B, A from the low byte; the colours are 0xAARRGGBB.
        const uint32_t c = Colours[k];
        // Swaps red and blue for the comparison: 0xFFFF0000 is expected as 0xFF0000FF.
        const uint32_t Rgba = (c >> 16 & 0xFFu) | (c & 0xFF00u) | (c & 0xFFu) << 16 | 0xFF000000u;
        App->ExpectPixel(cx, cy, Rgba, 8, "the tinted preview");
    }
    // Hovering a row lays a light veil over it (its colour is modulated by the batch's default
    // texture, so only "lighter" is held): the hovered row lightens, the next one stays.
    const int hx = int(r[1]->ScreenX + r[1]->Width - 8), hy = int(r[1]->ScreenY + 16);
    // Both are read from the first shot, before the mouse moves; the next Shoot replaces that
    // picture.
    const uint32_t Plain = App->Pixel(hx, hy), Next = App->Pixel(hx, hy + 32);
    App->MouseMove(hx, hy);
    App->Steps(2);
    ASSERT_TRUE(App->Shoot());
    if (std::getenv("PELM_WRITE_SHOTS") != nullptr) {
        App->WritePng(std::string(std::getenv("PELM_WRITE_SHOTS")) + ".hover.png");
    }
    const uint32_t Lit = App->Pixel(hx, hy);
    int Gain = 0;
    // No channel may get darker, and the three together have to gain at least 6, so a change of
    // one or two steps does not pass for the veil.
    for (int c = 0; c < 3; c++) {
        const int a = int(Plain >> (8 * c) & 0xFFu), b = int(Lit >> (8 * c) & 0xFFu);
        EXPECT_GE(b, a) << "channel " << c;
        Gain += b - a;
    }
    EXPECT_GE(Gain, 6);
    // Only the colour bytes are compared; the mask leaves alpha out.
    EXPECT_EQ(App->Pixel(hx, hy + 32) & 0xFFFFFFu, Next & 0xFFFFFFu);
}

} // namespace
