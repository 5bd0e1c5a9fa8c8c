/*
 * Checks the colour palettes in two stages. The PaletteGrid tests call the layout and hit-test
 * functions directly with tables of sizes and expected cells. The Palettes tests start the program
 * and drive the palette commands, the quick palette file and cell clicks, then read back the
 * shared state: GeneralPen::Palette, GlobalPal, the pen colours and the files written. As that
 * state is global, the fixture keeps a copy before each test and puts it back afterwards.
 */
#include "app/core/PackedColor.h"
#include "app/panels/ColorPicker.h"
#include "app/panels/Palette.h"
#include "app/render/PlatformShims.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/WidgetsFolder.h"

#include "comms/core/cIO.h"

#include "tests/app/shell/InterfaceFixture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Cells are 12 high and at least 12 wide, so 208 pixels hold 17 columns. A column's edges are cut
// down to whole pixels: column 3 starts at 3 * 208 / 17 = 36.7, so 36, and the last one runs from
// 195 to 208, 13 wide. The extra cell after the colours is the add button.
TEST(PaletteGrid, TheWindowSpreadsItsColumnsOverTheWidth) {
    struct Row {
        float Width;
        int Count, Cell, x, y, w;
        const char *Why;
    } Rows[] = {
        {208, 20, 0, 0, 2, 12, "17 columns from y 2"},
        {208, 20, 16, 195, 2, 13, "the 17th reaches the right edge"},
        {208, 20, 17, 0, 14, 12, "the 18th colour opens row 2 at y 14"},
        {208, 20, 20, 36, 14, 12, "the add button follows the last colour"},
        {23, 3, 0, 0, 2, 23, "below 24 pixels one column as wide as the window"},
        {23, 3, 2, 0, 26, 23, "each colour on a row of its own"},
        {23, 3, 3, 0, 38, 23, ""},
        {5, 1, 1, 0, 14, 5, "narrower than a cell: still one column"},
    };
    for (const Row &r : Rows) {
        const std::vector<PalCell> c = PaletteWindowCells(r.Width, r.Count);
        ASSERT_EQ(int(c.size()), r.Count + 1);
        const PalCell &k = c[size_t(r.Cell)];
        EXPECT_EQ(k.x, r.x) << r.Width << " cell " << r.Cell << " " << r.Why;
        EXPECT_EQ(k.y, r.y) << r.Width << " cell " << r.Cell << " " << r.Why;
        EXPECT_EQ(k.w, r.w) << r.Width << " cell " << r.Cell << " " << r.Why;
        EXPECT_EQ(k.h, 12);
    }
}

// The grid gets the height less 90, cut down to whole rows of 8: 131 leaves 41, so 5 rows and a
// grid height of 40. Columns are counted from the full width but spread over 2 pixels less: 100 /
// 12 gives 8 columns over 98, so column 7 starts at 85.75, cut to 85. Colours beyond rows times
// columns get no cell.
TEST(PaletteGrid, TheChannelPanelFitsItsGridToTheHeight) {
    struct Row {
        int Width;
        float Height;
        int Count, Shown, GridHeight, Cell, x, y, w, h;
        const char *Why;
    } Rows[] = {
        {100, 97, 20, 0, 0, 0, 0, 0, 0, 0, "under 98 pixels no grid"},
        {100, 98, 20, 8, 8, 7, 85, 0, 13, 8, "one row of 8 columns over 98 pixels; the rest is not shown"},
        {100, 130, 20, 20, 40, 8, 0, 8, 12, 8, "five rows 8 high"},
        {100, 131, 20, 20, 40, 19, 36, 16, 13, 8, "41 pixels still make rows of 8"},
        {300, 150, 3, 3, 56, 2, 23, 0, 12, 8, "60 pixels make 7 rows 8 high"},
        {11, 300, 5, 0, 0, 0, 0, 0, 0, 0, "narrower than a cell: no grid"},
    };
    for (const Row &r : Rows) {
        // Starts at -1 so that the rows without a grid prove the function writes 0 itself.
        int GridHeight = -1;
        const std::vector<PalCell> c = ChannelPaletteCells(r.Width, r.Height, r.Count, GridHeight);
        EXPECT_EQ(int(c.size()), r.Shown) << r.Why;
        EXPECT_EQ(GridHeight, r.GridHeight) << r.Why;
        if (r.Shown == 0) {
            continue;
        }
        const PalCell &k = c[size_t(r.Cell)];
        EXPECT_EQ(k.x, r.x) << r.Why;
        EXPECT_EQ(k.y, r.y) << r.Why;
        EXPECT_EQ(k.w, r.w) << r.Why;
        EXPECT_EQ(k.h, r.h) << r.Why;
    }
}

TEST(PaletteGrid, TheRingCellUnderTheCursor) {
    // Offsets are centre - cursor: a positive dx is a cursor left of the centre.
    struct Row {
        float dx, dy;
        int Cell;
        const char *Why;
    } Rows[] = {
        {5, 0, 0, "5 left of the centre: white"},
        {-5, 0, 1, "5 right: black"},
        {40, 0, 20, "40 straight left: ring 2, sector 4"},
        {-40, 0, 52, "40 straight right: ring 2, sector 12"},
        {70, 0, -1, "70 away: outside"},
        {0, -70, -1, ""},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(PalCellAt(200, r.dx, r.dy), r.Cell) << r.Why;
    }
    // Both sides of every ring boundary (radii 12.8, 25, 37.2, 49.2 and 64 of a 200 disc),
    // straight left of the centre (sector 4).
    const float Bounds[] = {12.8f, 25, 37.2f, 49.2f, 64};
    // Cells 0 and 1 are the two halves of the centre; after them a ring cell is 2 + 4 * sector +
    // ring, with both counted from 0. Sector 4 therefore starts at 2 + 16 = 18.
    const int Inside[] = {0, 2 + 16, 2 + 16 + 1, 2 + 16 + 2, 2 + 16 + 3};
    const int Outside[] = {2 + 16, 2 + 16 + 1, 2 + 16 + 2, 2 + 16 + 3, -1};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(PalCellAt(200, Bounds[i] - 0.05f, 0), Inside[i]) << "just inside " << Bounds[i];
        EXPECT_EQ(PalCellAt(200, Bounds[i] + 0.05f, 0), Outside[i]) << "just outside " << Bounds[i];
    }
    // Both sides of every sector boundary on ring 1: sector s starts at the angle
    // (s - 4) * 22.5 degrees of (dx, dy).
    for (int s = 0; s < 16; s++) {
        // Radius 30 lies between 25 and 37.2, so only the sector can change. Sector 0 starts at
        // -90 degrees, and a step of 0.002 radians before it must give sector 15, which is what (s
        // + 15) % 16 yields.
        const double a = (double(s) - 4) * 3.14159265358979 / 8;
        for (int Side = -1; Side <= 1; Side += 2) {
            const double b = a + Side * 0.002;
            const int Want = Side > 0 ? s : (s + 15) % 16;
            EXPECT_EQ(PalCellAt(200, float(30 * std::cos(b)), float(30 * std::sin(b))), 2 + 4 * Want + 1)
                << "sector " << s << (Side > 0 ? " from inside" : " from before");
        }
    }
}

// ---- with the program

class Palettes : public shelltest::InterfaceApp {
protected:
    void SetUp() override {
        InterfaceApp::SetUp();
        KeptPalette.assign(GeneralPen::Palette.ToPtr(), GeneralPen::Palette.ToPtr() + GeneralPen::Palette.Count());
        std::copy(GlobalPal, GlobalPal + 66, KeptGlobal);
    }
    // The hooks and palettes are globals, so they are restored before the base class tears down.
    // Clearing initpal lets the next InitGPal read its file again instead of keeping this test's
    // entries.
    void TearDown() override {
        cShell_Services::ShowFileDialog = KeptDialog;
        MessageBoxHooks::OnModalFrame = nullptr;
        MessageBoxHooks::CreateColorPicker = KeptPicker;
        SetPalette(KeptPalette);
        std::copy(KeptGlobal, KeptGlobal + 66, GlobalPal);
        initpal = 0;
        InterfaceApp::TearDown();
    }
    // Refills the palette in place, so p must not point into GeneralPen::Palette: it is emptied
    // first.
    static void SetPalette(const std::vector<unsigned> &p) {
        GeneralPen::Palette.Clear();
        for (unsigned c : p) {
            GeneralPen::Palette.Add(c);
        }
    }
    static std::vector<unsigned> Pal() {
        return std::vector<unsigned>(GeneralPen::Palette.ToPtr(), GeneralPen::Palette.ToPtr() + GeneralPen::Palette.Count());
    }
    // Where a relative file of the program lands.
    static std::string Written(const char *Name) { return comms::cIO::ResolveWritePath(Name, true).ToCharPtr(); }
    // A failed ASSERT here leaves only this helper; the calling test carries on with the failure
    // recorded.
    static void WriteBytes(const char *Name, const std::string &Bytes) {
        ASSERT_TRUE(pelmtest::WriteFile(Written(Name), Bytes));
    }
    // The path AnswerDialog hands back as the user's choice; an empty one plays a cancelled
    // dialog.
    static inline std::string Answer;
    static bool AnswerDialog(BasicFileDialog &d, DString &) {
        if (Answer.empty()) {
            return false;
        }
        d.FilePath = Answer.c_str();
        return true;
    }
    std::vector<unsigned> KeptPalette;
    uint32_t KeptGlobal[66];
    // These two are read by their initialisers when the fixture is constructed, before a test body
    // can replace the hooks.
    decltype(cShell_Services::ShowFileDialog) KeptDialog = cShell_Services::ShowFileDialog;
    decltype(MessageBoxHooks::CreateColorPicker) KeptPicker = MessageBoxHooks::CreateColorPicker;
};

// Writes each word low byte first, whatever the byte order of the machine: 0xFF000000 becomes 00
// 00 00 FF.
std::string Words(std::initializer_list<uint32_t> w) {
    std::string s;
    for (uint32_t v : w) {
        for (int i = 0; i < 4; i++) {
            s += char((v >> (8 * i)) & 0xFF);
        }
    }
    return s;
}

TEST_F(Palettes, TheQuickPaletteFileIsGolden) {
    ASSERT_TRUE(Start());
    std::vector<unsigned> Ten;
    for (unsigned i = 0; i < 10; i++) {
        Ten.push_back(0xFF000000u | (i * 0x111111u));
    }
    SetPalette(Ten);
    AssignPal();
    std::string Want = Words({0xFFFFFFFFu, 0xFF000000u});
    for (unsigned c : Ten) {
        Want += Words({c});
    }
    // Two fixed centre entries and ten colours fill entries 0 to 11; the other 54 are padded with
    // opaque black. That makes 66 words of 4 bytes, 264 in all.
    for (int i = 12; i < 66; i++) {
        Want += Words({0xFF000000u});
    }
    ASSERT_EQ(Want.size(), 264u);
    EXPECT_EQ(pelmtest::ReadFile(Written(QuickPaletteFile)), Want);
    // 70 colours: the first 64 are taken.
    std::vector<unsigned> Seventy;
    for (unsigned i = 0; i < 70; i++) {
        Seventy.push_back(0xFF000000u | i);
    }
    SetPalette(Seventy);
    AssignPal();
    // Entry 65 is colour 63 (0x3F), as the first two entries belong to the centre.
    EXPECT_EQ(GlobalPal[65], 0xFF00003Fu);
}

TEST_F(Palettes, AFileOfAnotherLengthFallsBackToTheDefault) {
    ASSERT_TRUE(Start());
    std::string Default = Words({0xFFFFFFFFu, 0xFF000000u});
    for (uint32_t i = 0; i < 64; i++) {
        Default += Words({0xFF100000u + i});
    }
    struct Row {
        int QuickBytes; // -1: no file
        bool WithDefault;
        uint32_t Entry2;
        const char *Why;
    } Rows[] = {
        {100, true, 0xFF100000u, "a 100-byte file: the default"},
        {265, true, 0xFF100000u, "one byte too many: the default"},
        {264, true, 0xAB000000u, "exactly 264 bytes: its own entries"},
        {-1, true, 0xFF100000u, "no file: the default"},
        {100, false, 0xFF000000u, "neither: made from the empty palette"},
    };
    for (const Row &r : Rows) {
        // Both files go first, so a row sees only what it writes itself.
        fs::remove(Written(QuickPaletteFile));
        fs::remove(Written(QuickPaletteDefault));
        if (r.WithDefault) {
            WriteBytes(QuickPaletteDefault, Default);
        }
        if (r.QuickBytes >= 0) {
            std::string q(size_t(r.QuickBytes), char(0));
            // Entry 2 occupies bytes 8 to 11, low byte first, so setting byte 11 makes it
            // 0xAB000000. The 265-byte file carries the mark too, and its row shows that the
            // length decides, not the content.
            if (r.QuickBytes >= 12) {
                q[11] = char(0xAB);
            }
            WriteBytes(QuickPaletteFile, q);
        }
        // A marker value in each entry shows up any that InitGPal fails to fill.
        std::fill(GlobalPal, GlobalPal + 66, 0x12345678u);
        GeneralPen::Palette.Clear();
        initpal = 0;
        InitGPal();
        EXPECT_EQ(GlobalPal[2], r.Entry2) << r.Why;
        EXPECT_NE(GlobalPal[65], 0x12345678u) << r.Why << ": no entry is left from before";
        // With initpal no longer reset, a second call must leave this changed entry alone.
        GlobalPal[2] = 7;
        InitGPal();
        EXPECT_EQ(GlobalPal[2], 7u) << "read once per run";
    }
}

TEST_F(Palettes, TheQuickPaletteGoesToAFileAndBack) {
    ASSERT_TRUE(Start());
    cShell_Services::ShowFileDialog = AnswerDialog;
    SetPalette({0xFF0000FFu, 0xFF00FF00u});
    for (int i = 0; i < 66; i++) {
        // The multiplier makes the 66 entries distinct, and even 65 * 0x030507 stays below
        // 0x1000000, so the alpha byte remains FF.
        GlobalPal[i] = 0xFF000000u | uint32_t(i * 0x030507);
    }
    uint32_t Ring[64];
    std::copy(GlobalPal + 2, GlobalPal + 66, Ring);
    Answer = Written("Palette/quick.aco");
    PenInterface::SaveShortPal();
    EXPECT_EQ(Pal(), (std::vector<unsigned>{0xFF0000FFu, 0xFF00FF00u})) << "the palette comes back";
    // Loading the saved file into the pen's palette replaces the two colours, which is why the
    // palette is set again below before the way back is tested.
    ASSERT_TRUE(GeneralPen::LoadPalette(Answer.c_str()));
    EXPECT_EQ(GeneralPen::Palette.Count(), 64) << "the 64 ring colours, not the centre";
    SetPalette({0xFF0000FFu});
    std::fill(GlobalPal, GlobalPal + 66, 0u);
    // A cancelled dialog changes nothing.
    Answer.clear();
    PenInterface::LoadShortPal();
    EXPECT_EQ(GlobalPal[5], 0u);
    Answer = Written("Palette/quick.aco");
    PenInterface::LoadShortPal();
    EXPECT_EQ(GlobalPal[0], 0xFFFFFFFFu);
    EXPECT_EQ(GlobalPal[1], 0xFF000000u);
    EXPECT_TRUE(std::equal(Ring, Ring + 64, GlobalPal + 2));
    // The one colour set before loading must survive, as only GlobalPal is meant to change.
    EXPECT_EQ(Pal(), (std::vector<unsigned>{0xFF0000FFu}));
    fs::remove(Answer);
}

// The palette window's grid built into a plain frame W wide.
struct Grid {
    explicit Grid(float Width) {
        W = new FrameWidget;
        W->Width = Width, W->Height = 126;
        W->Flags |= WidgetVisible;
        PenInterface::Root->AddSubWidget(W);
        Build();
    }
    ~Grid() { W->Destroy(); }
    void Build() {
        PenInterface::PALH = -1;
        // SetupPalette builds under the current widget, so W is made current for the call. Push
        // and pop must stay paired, or later widgets would land in W.
        W->PushCurrentWidget();
        PenInterface::SetupPalette();
        BaseWidget::PopCurrentWidget();
        Content = W->Find("PALGRID", false);
        Cells.clear();
        // Without a PALGRID the loop does not run and Cells stays empty. Children that are not
        // panels are passed over, so an index in Cells is the index of a colour.
        for (int i = 0; Content != nullptr && i < Content->SubWidgets.Count(); i++) {
            if (auto *p = dynamic_cast<PanelWidget *>(Content->SubWidgets[i])) {
                p->SetPositions();
                Cells.push_back(p);
            }
        }
    }
    BaseWidget *W = nullptr, *Content = nullptr;
    std::vector<PanelWidget *> Cells;
};

TEST_F(Palettes, RightClickCommandsActOnTheCellUnderThePress) {
    ASSERT_TRUE(Start());
    const std::vector<unsigned> Six = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u, 0xFF000005u, 0xFF000006u};
    GeneralPen::Color = comms::cVec4(1, 0, 0, 1); // packs to 0xFF0000FF
    // Stands in for the picker by writing pure green in blue, green, red order; alpha is not
    // touched, so the edited cell becomes 0xFF00FF00.
    MessageBoxHooks::CreateColorPicker = [](BaseWidget *, float *Bgra) { Bgra[0] = 0, Bgra[1] = 1, Bgra[2] = 0; };
    // Presses a button from inside the modal loop, which would otherwise wait for a user. Children
    // with a nonzero Flat or a negative Y are not taken for the button.
    MessageBoxHooks::OnModalFrame = [](BaseWidget *Box) {
        for (int i = 0; i < Box->SubWidgets.Count(); i++) {
            auto *f = dynamic_cast<FrameWidget *>(Box->SubWidgets[i]);
            if (f != nullptr && f->Flat == 0 && f->Y >= 0) {
                f->CallCallbacks(WM_LeftDown); // the first button: OK
                return;
            }
        }
    };
    // BottomRightOf3 presses exactly on the far corner of cell 3, which still counts as that cell,
    // the fourth colour. Insert puts the new colour before the cell hit; None marks commands that
    // take no position.
    enum Where { BottomRightOf3, TopLeftOf0, Outside, None };
    struct Row {
        const char *Command;
        Where At;
        std::vector<unsigned> After;
        bool Saved;
    } Rows[] = {
        {"insert", BottomRightOf3, {1, 2, 3, 0xFF, 4, 5, 6}, true},
        {"insert", TopLeftOf0, {0xFF, 1, 2, 3, 4, 5, 6}, true},
        {"insert", Outside, {1, 2, 3, 4, 5, 6}, false},
        {"delete", BottomRightOf3, {1, 2, 3, 5, 6}, true},
        {"delete", Outside, {1, 2, 3, 4, 5, 6}, false},
        {"edit", BottomRightOf3, {1, 2, 3, 0xFF00FF00u, 5, 6}, false},
        {"append", None, {1, 2, 3, 4, 5, 6, 0xFF}, false},
        {"clear", None, {}, false},
    };
    for (const Row &r : Rows) {
        // The palette is set before the grid is built, because the grid makes its cells from it.
        SetPalette(Six);
        Grid g(208);
        ASSERT_EQ(g.Cells.size(), 6u);
        const PanelWidget *c = r.At == TopLeftOf0 ? g.Cells[0] : g.Cells[3];
        Widgets::LastRmbX = int(r.At == BottomRightOf3 ? c->ScreenX + c->Width : c->ScreenX);
        Widgets::LastRmbY = int(r.At == BottomRightOf3 ? c->ScreenY + c->Height : c->ScreenY);
        if (r.At == Outside) {
            // Six colours fit in one row 12 high, so 40 below its top is past the cells.
            Widgets::LastRmbY = int(c->ScreenY + 40);
        }
        // Removed for each row, so that finding the file afterwards proves this command wrote it.
        fs::remove(Written(CurrentPaletteFile));
        const intptr_t G = reinterpret_cast<intptr_t>(g.Content);
        const std::string Cmd = r.Command;
        if (Cmd == "insert") {
            PenInterface::InsPalColor(G);
        } else if (Cmd == "delete") {
            PenInterface::DelPalColor(G);
        } else if (Cmd == "edit") {
            PenInterface::EditPalColor(G);
        } else if (Cmd == "append") {
            PenInterface::AddPaletteItem();
        } else {
            // A -1 in place of a grid widget clears the whole palette.
            PenInterface::DelPalColor(-1);
        }
        std::vector<unsigned> Want;
        for (unsigned v : r.After) {
            // Expands the table's shorthand: 0xFF is the pen colour 0xFF0000FF, a value below 16
            // gets an opaque alpha (4 becomes 0xFF000004), and others are taken as written.
            Want.push_back(v == 0xFF ? 0xFF0000FFu : v < 16 ? 0xFF000000u | v : v);
        }
        EXPECT_EQ(Pal(), Want) << r.Command << " at " << int(r.At);
        EXPECT_EQ(fs::exists(Written(CurrentPaletteFile)), r.Saved) << r.Command << " at " << int(r.At);
    }
}

TEST_F(Palettes, ACellClickSetsTheSlotOfItsButtons) {
    ASSERT_TRUE(Start());
    SetPalette({0x80FF8040u});
    Grid g(208);
    ASSERT_EQ(g.Cells.size(), 1u);
    EXPECT_EQ(g.Cells[0]->Color, 0xFFFF8040u) << "drawn opaque";
    struct Row {
        bool Left, Right;
        int Slot; // -1 none
    } Rows[] = {{true, false, 0}, {true, true, 1}, {false, true, 1}, {false, false, -1}};
    // The right button wins when both are down. With neither flag set the click picks nothing, so
    // both slots stay zero.
    for (const Row &r : Rows) {
        GeneralPen::Color = GeneralPen::Color2 = comms::cVec4(0, 0, 0, 0);
        Widgets::lPressed = r.Left, Widgets::rPressed = r.Right;
        g.Cells[0]->CallCallbacks(WM_LeftDown);
        EXPECT_FALSE(Widgets::lPressed || Widgets::rPressed) << "both flags are cleared";
        // Red is the lowest byte and alpha the highest: 0x80FF8040 gives red 0x40, green 0x80,
        // blue 0xFF and alpha 0x80. The cell is drawn opaque, but the pen gets the palette's own
        // alpha.
        const comms::cVec4 Want(0x40 / 255.0f, 0x80 / 255.0f, 1, 0x80 / 255.0f);
        for (int Slot = 0; Slot < 2; Slot++) {
            const comms::cVec4 &c = Slot == 0 ? GeneralPen::Color : GeneralPen::Color2;
            const bool Set = Slot == r.Slot;
            EXPECT_NEAR(c.x, Set ? Want.x : 0, 1e-6f) << r.Left << r.Right << " slot " << Slot;
            EXPECT_NEAR(c.w, Set ? Want.w : 0, 1e-6f) << "alpha comes along";
        }
    }
    // A pick inside an open drop-down folder closes it.
    WidgetsFolder *f = new WidgetsFolder;
    PenInterface::Root->AddSubWidget(f);
    f->Open = true;
    BaseWidget *Cell = g.Cells[0];
    // The cell is taken out of the grid before it joins the folder, so it never has two parents,
    // and it goes down with the folder at the end.
    Cell->RemoveFromParent();
    f->AddSubWidget(Cell);
    // The earlier clicks cleared the flags, so the button has to be set again for this pick to
    // count.
    Widgets::lPressed = true;
    Cell->CallCallbacks(WM_LeftDown);
    EXPECT_FALSE(f->Open);
    f->Destroy();
}

} // namespace
