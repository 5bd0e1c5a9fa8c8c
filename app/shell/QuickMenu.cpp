// The pie menu of tool page 0 (a disc of the quick palette's colour rings with the page's tools
// on a circle), the quick panel of the other pages (the active tool's sub-modes and extra
// commands as buttons) and the show-panel command that opens the other floating panels at the
// cursor.
#include "app/shell/QuickMenu.h"

#include "app/core/PackedColor.h"
#include "app/options/AppOptions.h"
#include "app/reflection/Enumerator.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/QuickMenuServices.h"
#include "app/shell/ShellServices.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/TextManager.h"
#include "comms/platform/cTimer.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cVertex.h"

#include <cmath>
#include <cstring>
#include <string>

// Entry 0 is 0, so ring r lies between entries r and r + 1 and the innermost ring is a full disc.
// The values must keep rising, because PieCellAt takes the first circle that holds the point. On a
// disc 148 wide the last ring ends 148 * 0.64 / 2 = 47.36 pixels from its centre.
const float PalRadiusList[6] = {0, 0.128f, 0.25f, 0.372f, 0.492f, 0.64f};
const float PalRadiusDX[6] = {0, 1, 1, 1, 1, 0.5f};
const float PalRadiusDY[6] = {0, 1, 0, 0, 0.5f, 1};

int LastOpenRM = -1;
bool ShouldDestroyRM = false;
int InitialSpPage = 0;
int InitialSpHash = 0;
int InitialSpMouseX = 0;
int InitialSpMouseY = 0;

namespace {

using QmS = cQuickMenu_Services;
constexpr float QmPi = 3.1415927f;

int QmNowMs() { return int(comms::cTimer::GetTimeMs()); }

// The arguments are bound when the menu is built, so each button carries its own index or code.
template <class F, class... A> wpcallback<PenInterface> *QmCall(F Function, A... Args) {
    return new wpcallback<PenInterface>(PenInterface::instance(), Function, Args...);
}

// These forwarders read the service pointer when the callback runs, so a service installed after
// the menu was built is still the one called.
bool QmFwdChooseTool(int Index) { return QmS::ChooseTool(Index); }
bool QmFwdActivateEnumMode(int Code) { return QmS::ActivateEnumMode(Code); }
bool QmFwdCheckEnumMode(int Mode) { return QmS::CheckEnumMode(Mode); }
bool QmFwdSavePal() {
    QmS::SaveShortPal();
    return false;
}
bool QmFwdLoadPal() {
    QmS::LoadShortPal();
    return false;
}

bool QmPinned(const BaseWidget *w) { return (w->Flags2 & WidgetPinned) != 0; }

// Places w, a child of the root, with its top left at the screen point (x, y).
void QmPlaceOnScreen(BaseWidget *w, int x, int y) {
    // A root coordinate of -1000 or less counts as 0. Both positions are written because X and Y
    // are relative to the root, while DestroyRect and DestroyCircle test the cursor against
    // ScreenX and ScreenY. With the root at 10, x = 300 gives X = 290 and ScreenX = 300.
    const BaseWidget *r = PenInterface::Root;
    const float rx = r->ScreenX > -1000 ? r->ScreenX : 0, ry = r->ScreenY > -1000 ? r->ScreenY : 0;
    w->X = float(x) - rx;
    w->Y = float(y) - ry;
    w->ScreenX = float(x);
    w->ScreenY = float(y);
}

// Also filters out null entries, so the loops over BasicTool::Tools can pass each entry unchecked.
bool QmOnPage(const BasicTool *t) { return t != nullptr && t->Page == BasicTool::CurrentPage; }

// Lays out the buttons of every tool on the current page, sub-modes before extra commands, in rows
// of n columns. The active tool only sets n and the hash that DestroyRect later compares.
BaseWidget *QmBuildQuickPanel() {
    const bool Narrow = AppOptions::NarrowLeftPanel;
    // Cleared just for this calculation, so w is the width of the wide toolset even when the
    // narrow one is in use. The shared LeftToolsetWidth is worked out again with the restored
    // option before the function returns.
    AppOptions::NarrowLeftPanel = false;
    cInterface_Services::CalcLeftToolsetWidth();
    AppOptions::NarrowLeftPanel = Narrow;
    const int w = PenInterface::LeftToolsetWidth;
    BasicTool *Active = BasicTool::ActiveTool();
    const int n = Active != nullptr ? std::max(1, Active->GetQuickPanelWidth()) : 1;

    FrameWidget *P = new FrameWidget;
    if (P == nullptr) {
        return nullptr;
    }
    P->Width = float(n * w + 6);
    // Keeps the colour but cuts the alpha down to its top bit: 0xC0203040 becomes 0x80203040.
    P->Color = (AppOptions::InterfaceColor & 0x00FFFFFFu) | (AppOptions::InterfaceColor & 0x80000000u);
    int x = 3, y = 3, i = 0;
    bool Pinnable = false;
    auto NewRow = [&] {
        y += 16;
        x = 3;
        i = 0;
    };
    for (int t = 0; t < BasicTool::Tools.Count(); t++) {
        BasicTool *Tool = BasicTool::Tools[t];
        if (!QmOnPage(Tool)) {
            continue;
        }
        for (int List = 0; List < 2; List++) {
            Enumerator *E = List == 0 ? Tool->GetSubModesEnum() : Tool->GetExtraCommandsEnum();
            if (E == nullptr || E->GetAmount() == 0) {
                continue;
            }
            // Counts buttons only, while j also counts headings and skipped entries. A list of
            // "*Head", "A1", "B1" gives its buttons the codes 0 and 1, and the count starts again
            // for each list.
            int o = 0;
            for (int j = 0; j < E->GetAmount(); j++) {
                const char *s = E->GetStr(j);
                if (s == nullptr || std::strlen(s) <= 1) {
                    continue;
                }
                if (s[0] == '*') {
                    // A heading needs a line of its own, so a partly filled row is closed first.
                    // At x = 3 the row is still empty and no gap is added.
                    if (x > 3) {
                        NewRow();
                    }
                    TextWidget *Head = new TextWidget;
                    Head->Text.Assign(TextManager::GetText(s + 1));
                    Head->X = float(x), Head->Y = float(y), Head->Width = P->Width, Head->Height = 16;
                    P->AddSubWidget(Head);
                    // Only a heading that is the first entry of a list makes the panel pinnable
                    // and movable.
                    Pinnable = Pinnable || j == 0;
                    y += 16;
                    continue;
                }
                FrameWidget *B = new FrameWidget;
                B->Text.Assign(TextManager::GetText(s));
                B->SetHint((std::string(s) + "_HINT").c_str());
                B->X = float(x), B->Y = float(y), B->Width = float(w), B->Height = 16;
                B->HoverColor = AppOptions::HighlightColor;
                B->KillCallback(WM_LeftDown);
                B->KillCallback(WM_LeftUp);
                // The list number sits above the low 1024 values: the second extra command gets 1
                // + 1024 = 1025. A list must stay within 1024 buttons, or sub-mode 1024 would read
                // as extra command 0.
                B->AddCallback(WM_LeftDown, QmCall(&QmFwdActivateEnumMode, o + 1024 * List), false);
                // Extra commands get no check callback, since CheckEnumMode is given only a
                // sub-mode number.
                if (List == 0) {
                    B->AddCallback(WM_Draw, QmCall(&QmFwdCheckEnumMode, o), false);
                }
                P->AddSubWidget(B);
                if (++i < n) {
                    x += w;
                } else {
                    NewRow();
                }
                o++;
            }
        }
    }
    // NewRow has not yet counted a partly filled last row. Three buttons in two columns leave y at
    // 19; this makes it 35, and the panel is 38 high.
    if (i != 0) {
        y += 16;
    }
    PenInterface::Root->AddSubWidget(P);
    P->Height = float(y + 3);
    const int mx = Widgets::MouseX, my = Widgets::MouseY;
    // The cursor must land inside the panel, or DestroyRect would close it at its first drawing. A
    // panel 246 wide and 38 high (y = 35) has the cursor 126 pixels from its left and 19 from its
    // top.
    QmPlaceOnScreen(P, mx - int(P->Width) / 2 - 3, my - y / 2 - 2);
    P->Flags |= WidgetVisible | WidgetMouseOver;
    // DestroyRect compares the page and hash with the current ones, and reopens the panel at this
    // cursor position when the hash has changed.
    InitialSpPage = BasicTool::CurrentPage;
    InitialSpHash = Active != nullptr ? Active->GetToolsListHash() : 0;
    InitialSpMouseX = mx;
    InitialSpMouseY = my;
    if (Pinnable) {
        P->AllowPermanentTopmost(2, 2, false);
        P->AllowMotion(P, true);
    }
    P->AddFirstCallback(WM_LeftUp, QmCall(&PenInterface::DestroyOnClick), false);
    P->AddFirstCallback(WM_Draw, QmCall(&PenInterface::DestroyRect), false);
    cInterface_Services::CalcLeftToolsetWidth();
    return P;
}

// Goes over the tools twice: first to count the icons that set the disc's size, then to place
// them. Both passes must use the same filter, or the icons would not fill the circle evenly. With
// no tools the size is 0 and no icon is placed.
BaseWidget *QmBuildPie() {
    int n = 0;
    for (int t = 0; t < BasicTool::Tools.Count(); t++) {
        BasicTool *Tool = BasicTool::Tools[t];
        n += QmOnPage(Tool) && Tool->CheckIfInToolPanel() ? 1 : 0;
    }
    const PieMenuSize Size = PieMenuSizeFor(n);
    const int D = Size.D;
    DrawTexRect *C = new DrawTexRect("Textures/circle.dds", 0, 1, 1);
    if (C == nullptr) {
        return nullptr;
    }
    C->Width = C->Height = float(D);
    PenInterface::Root->AddSubWidget(C);
    const int mx = Widgets::MouseX, my = Widgets::MouseY;
    QmPlaceOnScreen(C, int(float(mx) - float(D) / 2), int(float(my) - float(D) / 2));
    C->UV = Rct{0, 0, 1, 1};
    C->Color = AppOptions::InterfaceColor;
    C->Flags |= WidgetVisible;
    C->Flags2 |= WidgetPinned | WidgetTopmost;
    C->SetHint("ROUND_MENU_HINT");
    C->AddFirstCallback(WM_Draw, QmCall(&PenInterface::DestroyCircle), false);
    C->AddCallback(WM_LeftDown, QmCall(&PenInterface::ClickCircle), false);
    C->AddCallback(WM_RightDown, QmCall(&PenInterface::CircleRMB), false);
    C->AddFirstCallback(WN_PopupPanel, QmCall(&PenInterface::CircleRMBUP), false);
    int k = 0;
    for (int t = 0; t < BasicTool::Tools.Count(); t++) {
        BasicTool *Tool = BasicTool::Tools[t];
        if (!QmOnPage(Tool) || !Tool->CheckIfInToolPanel()) {
            continue;
        }
        // The angle uses k, the number of icons placed so far, while the click callback gets t,
        // the index in BasicTool::Tools. The first icon is at the right and the rest follow
        // clockwise on screen; of eight icons, k = 2 is at the bottom.
        const float a = float(k) * 6.2831855f / float(n);
        const IconInfo Info = Tool->GetIconInfo();
        DrawTexRect *Icon = new DrawTexRect(Info.File, Info.Index, Info.Columns, Info.Rows);
        // Relative to the disc's top left, with 16 being half an icon. For ten tools (R = 57, D =
        // 148) the first icon is at X = 57 + 74 - 16 = 115, Y = 58, so its right edge at 147 just
        // fits.
        Icon->X = float(int(std::cos(a) * float(Size.R) + float(D) / 2) - 16);
        Icon->Y = float(int(std::sin(a) * float(Size.R) + float(D) / 2) - 16);
        Icon->Width = Icon->Height = 32;
        Icon->Flags |= WidgetVisible;
        Icon->AddCallback(WM_Draw, QmCall(&PenInterface::ShowMouseOver, int(0xFFFFFFFFu), int(0xDFFFFFFFu)), false);
        Icon->AddCallback(WM_LeftDown, QmCall(&QmFwdChooseTool, t), false);
        C->AddSubWidget(Icon);
        k++;
    }
    if (BaseWidget *Panel = C->AssignPropPanel(true)) {
        if (BaseWidget *l = Panel->AddPropPanelElement("StorePal", "", false)) {
            l->AddCallback(WM_LeftDown, QmCall(&QmFwdSavePal), false);
        }
        if (BaseWidget *l = Panel->AddPropPanelElement("RestorePal", "", false)) {
            l->AddCallback(WM_LeftDown, QmCall(&QmFwdLoadPal), false);
        }
    }
    return C;
}

} // namespace

// Gives each tool 36 pixels of the circumference, room for a 32-pixel icon and a gap: 36 * n / (2
// * pi) = 18 * n / pi. Ten tools give R = 57 and D = 2 * int(74.67) = 148. D is always even.
PieMenuSize PieMenuSizeFor(int ToolCount) {
    const int R = int(float(ToolCount) * 18 / 3.1415f);
    return {R, 2 * int(float(R) * 1.31f)};
}

// Finds the ring by distance from that ring's own shifted centre, then the segment by the angle
// around the disc's centre. With Width 148, the offset (-40, 0) falls in ring 4, segment 8, which
// is cell 2 + 3 + 4 * 4 = 21.
int PieCellAt(float Width, float dx, float dy) {
    int Ring = -1;
    for (int r = 0; r < 5 && Ring < 0; r++) {
        const float ox = dx - PalRadiusDX[r + 1], oy = dy - PalRadiusDY[r + 1];
        if (std::sqrt(ox * ox + oy * oy) < Width * PalRadiusList[r + 1] / 2) {
            Ring = r;
        }
    }
    if (Ring < 0) {
        return -1;
    }
    // Segments start at the screen's downward direction and run clockwise on screen (y down).
    const double Step = 2 * double(QmPi) / 32;
    double a = std::atan2(double(dy), double(dx)) - double(QmPi) / 2;
    while (a < 0) {
        a += 2 * double(QmPi);
    }
    // Straight down gives an angle a hair below 0, because QmPi is a rounded float, and the loop
    // above turns that into almost a full turn. The small term lifts it to 32 and the remainder
    // brings it back to segment 0 instead of 31.
    const int s = int(a / Step + 1e-6) % 32;
    if (Ring == 0) {
        return s < 16 ? 0 : 1;
    }
    // Two neighbouring segments share a cell, so each outer ring has 16. The highest is ring 4,
    // segment 31: 2 + 3 + 4 * 15 = 65. DestroyCircle picks its colours by the same formula, and
    // the two must change together.
    return 2 + (Ring - 1) + 4 * (s / 2);
}

// Opens the menu for the current page, or returns null if one was opened or drawn less than 200 ms
// ago. An open menu renews LastOpenRM at each drawing, so repeating the command does not stack a
// second one on it.
BaseWidget *PenInterface::ShowSpaceMenuEx() {
    const int t = QmNowMs();
    // Backdates the first call so that it passes the 199 ms test below.
    if (LastOpenRM == -1) {
        LastOpenRM = t - 10000;
    }
    if (t - LastOpenRM <= 199) {
        return nullptr;
    }
    // A close request left from the previous menu would otherwise close the new one at its first
    // drawing.
    ShouldDestroyRM = false;
    LastOpenRM = t;
    QmS::InitGPal();
    if (Root == nullptr) {
        return nullptr;
    }
    return BasicTool::CurrentPage != 0 ? QmBuildQuickPanel() : QmBuildPie();
}

// Runs at each drawing of the quick panel and decides whether it stays. A page change closes it
// even when pinned; a close request or a cursor outside closes it only when unpinned. A surviving
// panel is rebuilt if the active tool's list hash has changed.
void PenInterface::DestroyRect() {
    BaseWidget *P = BaseWidget::CurrentWidget;
    if (P == nullptr) {
        return;
    }
    LastOpenRM = QmNowMs();
    bool Keep = false;
    if (BasicTool::CurrentPage != InitialSpPage) {
        P->Flags2 &= ~WidgetPinned;
        ShouldDestroyRM = true;
    } else if (!ShouldDestroyRM) {
        const Rct r{P->ScreenX, P->ScreenY, P->Width, P->Height};
        Keep = r.Contains(float(Widgets::MouseX), float(Widgets::MouseY));
    }
    if (!Keep && !QmPinned(P)) {
        P->Destroy();
    }
    BasicTool *Active = BasicTool::ActiveTool();
    // P is still read after Destroy, so Destroy must leave the widget's memory valid until this
    // callback ends.
    if (P->IsDead() || Active == nullptr || Active->GetToolsListHash() == InitialSpHash) {
        return;
    }
    const int x = Widgets::MouseX, y = Widgets::MouseY, px = Widgets::PMouseX, py = Widgets::PMouseY;
    // The builder places the panel by the cursor, so the original position is put in for the call
    // and the real one restored afterwards. Without this the panel would jump at each rebuild.
    Widgets::MouseX = InitialSpMouseX;
    Widgets::MouseY = InitialSpMouseY;
    // LastOpenRM was renewed at the top of this call, so ShowSpaceMenuEx would refuse to open
    // without this backdating.
    LastOpenRM = QmNowMs() - 10000;
    if (BaseWidget *N = ShowSpaceMenuEx()) {
        N->Flags2 = (N->Flags2 & ~WidgetPinned) | (P->Flags2 & WidgetPinned);
    }
    Widgets::MouseX = x, Widgets::MouseY = y, Widgets::PMouseX = px, Widgets::PMouseY = py;
    P->Destroy();
}

// Closes the disc on request or once the cursor is beyond half its width, then paints the rings in
// any case. The limit lies outside the rings to leave room for the icons: on a disc 148 wide the
// rings end near 47 pixels, the icons circle at 57 and closing starts past 74.
void PenInterface::DestroyCircle() {
    BaseWidget *C = BaseWidget::CurrentWidget;
    if (C == nullptr) {
        return;
    }
    LastOpenRM = QmNowMs();
    const float w = C->Width;
    const float cx = C->ScreenX + w / 2, cy = C->ScreenY + C->Height / 2;
    const float dx = float(Widgets::MouseX) - cx, dy = float(Widgets::MouseY) - cy;
    if (std::sqrt(dx * dx + dy * dy) > w / 2 || ShouldDestroyRM) {
        C->Destroy();
    }
    const uint32_t *Pal = QmS::GlobalPal();
    // A colour-only shader: the batch's default one samples a checker of its own, which would
    // tint the cells.
    static comms::cRenderCachedID Solid;
    const int Shader = Solid.Get([] {
        return IRS->GetShaderID("SolidUI", comms::cVertex::PositionColoredTextured2::FormatID, "#define SCREEN_SPACE");
    });
    comms::rsRestoreShader();
    comms::rsSetShader(Shader);
    // The batch's 2D points run upward from the viewer's bottom, the tree's downward.
    const float Up = IRS->GetViewPort().h;
    for (int r = 0; r < 5; r++) {
        const float ri = w * PalRadiusList[r] / 2, ro = w * PalRadiusList[r + 1] / 2;
        const float ix = cx + PalRadiusDX[r], iy = cy + PalRadiusDY[r];
        const float ox = cx + PalRadiusDX[r + 1], oy = cy + PalRadiusDY[r + 1];
        for (int s = 0; s < 32; s++) {
            // Segment 0 starts at pi / 2, which points down on screen, matching the angles in
            // PieCellAt.
            const float a0 = QmPi / 2 + 2 * QmPi * float(s) / 32, a1 = QmPi / 2 + 2 * QmPi * float(s + 1) / 32;
            const comms::cVec3 i0(ix + ri * std::cos(a0), Up - (iy + ri * std::sin(a0)), 0);
            const comms::cVec3 o0(ox + ro * std::cos(a0), Up - (oy + ro * std::sin(a0)), 0);
            const comms::cVec3 i1(ix + ri * std::cos(a1), Up - (iy + ri * std::sin(a1)), 0);
            const comms::cVec3 o1(ox + ro * std::cos(a1), Up - (oy + ro * std::sin(a1)), 0);
            const uint32_t c = r == 0 ? Pal[s < 16 ? 0 : 1] : Pal[2 + (r - 1) + 4 * (s / 2)];
            rsQuad2D(i0, o0, i1, o1, c, c, c, c, Rct{0, 0, 1, 1});
        }
    }
    // The queued quads must go out while the solid shader is still set, so the flush comes before
    // the restore.
    comms::rsFlush();
    comms::rsRestoreShader();
}

// A click anywhere on the disc closes it, even where no colour is hit. The hit test still needs
// the disc's position after Destroy.
bool PenInterface::ClickCircle() {
    BaseWidget *C = BaseWidget::CurrentWidget;
    if (C == nullptr) {
        return false;
    }
    C->Destroy();
    const int c = QmS::DetectPalClick(C);
    if (c < 0 || c >= 66) {
        return false;
    }
    // Unpacks red, green and blue and ignores the stored alpha, so the pen colour has 1 as its
    // last component: 0x00FF8000 gives about (1, 0.5, 0, 1).
    const uint32_t p = QmS::GlobalPal()[c];
    GeneralPen::Color = comms::cVec4(float((p >> 16) & 0xFF) / 255, float((p >> 8) & 0xFF) / 255,
                                     float(p & 0xFF) / 255, 1);
    Widgets::lPressed = false;
    return true;
}

// Stores the pen's colour in the cell under the cursor and leaves the disc open. Cells 0 and 1 of
// the inner disc are refused, so only 2 to 65 can be overwritten.
bool PenInterface::CircleRMB() {
    const int c = QmS::DetectPalClick(BaseWidget::CurrentWidget);
    if (c < 2 || c >= 66) {
        return false;
    }
    // The palette holds ARGB words and V4D2DW packs x into the low byte: blue goes first, so
    // a stored colour reads back as the same red, green and blue.
    const comms::cVec4 &p = GeneralPen::Color;
    comms::cVec4 v(p.z * 255, p.y * 255, p.x * 255, 255);
    QmS::GlobalPal()[c] = V4D2DW(v);
    return true;
}

bool PenInterface::CircleRMBUP() { return QmS::DetectPalClick(BaseWidget::CurrentWidget) > 1; }

bool PenInterface::ShowSomeMenu(int Code) {
    enum Placement { Remembered, Cursor, CursorUnlessClicked };
    struct Row {
        int Code;
        // Holds the address of the panel pointer, because the table is built once and the panel
        // must be looked up each time the command runs.
        BaseWidget **Slot; // null: a panel of the tool panels
        Placement How;
    };
    static const Row Rows[] = {
        {0, &NavyBar, Remembered},        {1, nullptr, CursorUnlessClicked},
        {2, &LayersMenu, CursorUnlessClicked}, {4, &Materials, CursorUnlessClicked},
        {5, &SubObjects, CursorUnlessClicked}, {6, nullptr, CursorUnlessClicked},
        {7, nullptr, CursorUnlessClicked},  {8, nullptr, CursorUnlessClicked},
        {9, nullptr, CursorUnlessClicked},  {10, nullptr, CursorUnlessClicked},
        {11, nullptr, CursorUnlessClicked}, {12, &MtlsPalette, CursorUnlessClicked},
        {13, nullptr, Cursor},              {14, nullptr, Cursor},
        {15, nullptr, Cursor},              {16, nullptr, Cursor},
        {17, nullptr, Cursor},              {18, nullptr, Cursor},
        {19, nullptr, Cursor},              {20, nullptr, Cursor},
        {21, &QuickPanel, Cursor},          {22, &SymmMenu, Cursor},
        {24, &LayersOptionsMenu, CursorUnlessClicked}, {25, nullptr, CursorUnlessClicked},
    };
    // Codes 3 and 23 have no row in the table, so they are handled before the search. A code
    // without a row does nothing.
    if (Code == 3) {
        ShowSpaceMenuEx();
        return false;
    }
    if (Code == 23) {
        QmS::ShowUVSetsManager();
        return false;
    }
    for (const Row &r : Rows) {
        if (r.Code != Code) {
            continue;
        }
        BaseWidget *w = r.Slot != nullptr ? *r.Slot : QmS::PanelWidget(Code);
        if (w == nullptr) {
            return false;
        }
        switch (r.How) {
        case Remembered: cShell_Services::AutoShift(w); break;
        case Cursor: QmS::AutoShift3(w); break;
        case CursorUnlessClicked: QmS::AutoShift2(w); break;
        }
    }
    return false;
}
