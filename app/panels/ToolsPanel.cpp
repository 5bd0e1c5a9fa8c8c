// The left tools panel and the steps that turn its clicks into the wanted tool, sub-mode and
// pen operation; the timed pen-parameter variation, the symmetry lines, the main window's
// channel rows and switches.
#include "app/MC/voxel/VolumeObject.h"

#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/TopoSymm.h"
#include "app/pens/TexturePattern.h"
#include "app/panels/PanelCalls.h"
#include "app/panels/ToolPanels.h"
#include "app/reflection/Enumerator.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/tools/DistortedGrid.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SplineCommands.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/DockSpace.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "comms/core/cHookRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

// VarParam sets the running variation and ProcessParamVariation steps or ends it. The three
// modifier flags mean something only while ppv_Key is not 0, since the mouse-driven case never
// compares them.
int ppv_Index = -1, ppv_Key = 0;
bool ppv_Ctrl = false, ppv_Alt = false, ppv_Shift = false;
// Indexed by the same item number as Operations, so the two tables must be reordered together:
// item 9, the rectangle, shows cell 49.
const int st_icns[16] = {14, 15, 22, 24, 16, 17, 36, 46, 61, 49, 50, 41, 51, 39, 37, 3};
// The container whose widgets the channel rows hold; null once it is destroyed.
static BaseWidget *ChannelRowsOwner = nullptr;

namespace {

using panels::Call;
using panels::Place;
using panels::Target;

int DefaultNow() { return WidgetTimeMs(); }
bool DefaultKey(int Code) { return _KEY(Code) != 0; }
bool DefaultCtrl() { return _CTRL() != 0; }
bool DefaultAlt() { return _ALT() != 0; }
bool DefaultShift() { return _SHIFT() != 0; }
const SurfacePick *NoTweakPick() { return nullptr; }

// Gives null when no tool is active, so each caller has to test the result before using it.
BasicTool *Active() { return BasicTool::SomeToolIsActive() ? BasicTool::ActiveTool() : nullptr; }

// One row of the operation palette, which SetSelMode copies into GeneralPen. SpecOpacity drives
// two pen flags at once, the specular and the opacity variation.
struct Operation {
    const char *Hint;
    int Type, Selection;
    bool Depth, SpecOpacity, Radius;
};
// The position in this table is the item number used by the palette, by st_icns and by SetSelMode.
// PenOperationItem holds the reverse mapping as plain arithmetic (types 2 to 6 are items 4 to 8,
// selections 1 to 5 are items 9 to 13), so moving a row means changing it there too.
const Operation Operations[15] = {
    {"PENPRESS_DEFAULT", 0, 0, true, false, true},       {"PENPRESS_SOFT", 1, 0, true, true, false},
    {"PENPRESS_DOUBLESOFT", 7, 0, true, true, true},     {"PENPRESS_MIDDLENARROW", 8, 0, true, true, true},
    {"PENPRESS_CONSTANT", 2, 0, true, true, true},       {"PENPRESS_POINTS", 3, 0, true, true, true},
    {"PENPRESS_LINES", 4, 0, false, false, false},       {"PENPRESS_CURVES", 5, 0, false, false, false},
    {"PENPRESS_PREVIEW", 6, 0, false, false, false},     {"DRAW_BY_RECT_HINT", 0, 1, false, false, false},
    {"DRAW_BY_LASSO_HINT", 0, 2, false, false, false},   {"DRAW_CONTOUR_HINT", 0, 3, false, false, false},
    {"DRAW_BY_CIRCLE_HINT", 0, 4, false, false, false},  {"DRAW_BY_SPLINE_HINT", 0, 5, false, false, false},
    {"DRAW_BY_SRC_POLY", 9, 0, false, false, false},
};

// A group whose slider state cannot be had counts as open, so its rows stay reachable.
bool GroupOpen(const char *Key) {
    const SliderState *State = AppOptions::GetSliderState(Key, true);
    return State == nullptr || State->State;
}

// Works in two passes, because the row height depends on how many rows there will be: the first
// collects the entries of the current page's tools, the second places the widgets and moves y down
// past each one. A key starting with '*' is a group header, another key of one character is a gap,
// and the rest are clickable rows.
void AddSubModes(BaseWidget *Container, int &y, int B) {
    struct Entry {
        const char *Key;
        int Code;
        bool SubMode;
        bool Shown;
    };
    std::vector<Entry> Entries;
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        BasicTool *t = BasicTool::Tools[i];
        if (t == nullptr || t->Page != BasicTool::CurrentPage) {
            continue;
        }
        // Open starts as true for each enumeration, so a closed group at the end of the sub-modes
        // does not hide the extra commands that follow.
        for (int e = 0; e < 2; e++) {
            Enumerator *En = e == 0 ? t->GetSubModesEnum() : t->GetExtraCommandsEnum();
            bool Open = true;
            int c = 0;
            for (int k = 0; En != nullptr; k++) {
                // The enumeration has no count here; the first null or empty key ends it.
                const char *Key = En->GetStr(k);
                if (Key == nullptr || Key[0] == 0) {
                    break;
                }
                // The header's state holds for all rows after it until the next header. This test
                // comes before the one-character test, so a lone '*' is a header and not a gap.
                if (Key[0] == '*') {
                    Open = GroupOpen(Key);
                    Entries.push_back({Key, 0, false, true});
                } else if (Key[1] == 0) {
                    Entries.push_back({Key, 0, false, true});
                } else {
                    // c counts real rows only, hidden ones included, so folding a group does not
                    // renumber the rows below it. Extra commands are shifted by 1024, which
                    // ActivateEnumMode uses to tell the two kinds apart; a sub-mode number must
                    // therefore stay below 1024.
                    Entries.push_back({Key, c + 1024 * e, e == 0, Open});
                    c++;
                }
            }
        }
    }
    int Rows = 0, Pad = 0;
    for (const Entry &e : Entries) {
        if (e.Key[0] != '*' && e.Key[1] == 0) {
            Pad += 3;
        } else if (e.Key[0] == '*' || e.Shown) {
            Rows++;
        }
    }
    float x = 0, yy = 0, w = 0, h = 0;
    // Without an empty dock area to measure, the height is taken as 10000, which in practice gives
    // rows of the full 18 pixels.
    const int Avail = DockSpace::EmptyDock != nullptr && EmptyDockRect(&x, &yy, &w, &h) ? int(h - 62) : 10000;
    int RowH = 18;
    if (Rows > 0) {
        RowH = (Avail - Pad) / Rows;
        // Rows are kept between 14 and 18 pixels. With 600 pixels available and two gaps of 3, 36
        // rows get 594 / 36 = 16; 45 rows would get 13 and are raised to 14, so a long list can
        // run past the available height.
        RowH = RowH > 18 ? 18 : RowH <= 13 ? 14 : RowH;
    }
    for (const Entry &e : Entries) {
        if (e.Key[0] != '*' && e.Key[1] == 0) {
            y += 3;
            continue;
        }
        if (e.Key[0] == '*') {
            const bool Open = GroupOpen(e.Key);
            PanelWidget *Head = new PanelWidget;
            Place(Head, float(dlw - 1), float(y), float(B + 1), float(RowH));
            Head->Color = AppOptions::ToolsHeadersColor;
            // The name keeps the leading star, as in the key that GroupOpen looks up; the visible
            // text below skips it.
            Head->Name.Assign(e.Key);
            DrawTexRect *Arrow =
                new DrawTexRect(Open ? "textures/DownArrow.dds" : "textures/RightArrow.dds", 0, 1, 1);
            Place(Arrow, -3, float(RowH / 2 - 8), 16, 16);
            Arrow->Color = AppOptions::HeadersFontColor;
            Head->AddSubWidget(Arrow);
            Head->AddCallback(WM_LeftDown, Call(&PenInterface::PanelClick), true);
            Container->AddSubWidget(Head);
            TextWidget *Text = new TextWidget;
            Text->Text.Assign(TextManager::GetText(e.Key + 1));
            Text->TextColor = AppOptions::HeadersFontColor;
            Place(Text, float(dlw + 4), float(y), float(B), float(RowH));
            Container->AddSubWidget(Text);
            y += RowH;
            continue;
        }
        if (!e.Shown) {
            continue;
        }
        FrameWidget *Line = new FrameWidget;
        Place(Line, float(dlw), float(y), float(B), float(RowH));
        const char *Text = TextManager::GetText(e.Key);
        Line->Text.Assign(Text);
        Line->SetHint((std::string(e.Key) + "_HINT").c_str());
        char ID[300];
        // The page number keeps rows with the same text on different pages apart. A long text is
        // cut to fit the buffer.
        std::snprintf(ID, sizeof(ID), "$[Page%d]%s", BasicTool::CurrentPage, Text);
        Line->Name.Assign(ID);
        Line->HoverColor = AppOptions::HighlightColor;
        Line->AddCallback(WM_LeftDown, Call(&PenInterface::ActivateEnumMode, e.Code), true);
        // Only sub-modes are compared with the tool's active mode on each draw. An extra command
        // is carried out once and has no current state to show.
        if (e.SubMode) {
            Line->AddCallback(WM_Draw, Call(&PenInterface::CheckEnumMode, e.Code), false);
        }
        Container->AddSubWidget(Line);
        y += RowH;
    }
}

} // namespace

// Pairs members of cPanel_Hooks with their defaults. The variation code reads the clock, the keys
// and the modifiers only through these entries, so replacing them drives it completely.
#define PELM_PANEL_HOOKS_ENTRIES(X, T)                                                             \
    X(T, NowMs, DefaultNow, Seam)                                                                  \
    X(T, KeyDown, DefaultKey, Seam)                                                                \
    X(T, Ctrl, DefaultCtrl, Seam)                                                                  \
    X(T, Alt, DefaultAlt, Seam)                                                                    \
    X(T, Shift, DefaultShift, Seam)                                                                \
    X(T, TweakStartPick, NoTweakPick, Hook)
PELM_HOOK_TABLE(cPanel_Hooks, PELM_PANEL_HOOKS_ENTRIES)

void PenInterface::CreateToolsPanel(BaseWidget *Container) {
    if (Container == nullptr) {
        return;
    }
    // The lists may still point at widgets of an earlier panel, so they are emptied before new
    // ones are added.
    for (DynArray<BaseWidget *> &List : ChWidgets) {
        List.Free();
    }
    ChannelRowsOwner = Container;
    // Registering the pointer lets it be cleared when the container is destroyed, which is how
    // EnableChannelInterface learns that its rows are stale.
    BaseWidget::AddImportantWidget(&ChannelRowsOwner);
    // Must run before IconSize, NCol, dlw and MinTW are read, because it sets them.
    const int n = CalcLeftToolsetWidth();
    const int S = IconSize;
    // For one tool or none, B is the width of a text row: a panel of 120 with one column and a
    // margin of 4 gives 112. NCol is raised to at least 1 to avoid dividing by zero.
    int B = n <= 1 ? LeftToolsetWidth / std::max(1, NCol) - 2 * dlw : 32;

    DrawTexRect *Opener = new DrawTexRect;
    Opener->SetIcon(0, st_icns[0], 4, 16);
    Place(Opener, float(B - S + 3), 2, float(S), float(S));
    Opener->Color = AppOptions::FontColor;
    Opener->SetHint("PENPRESS_OPERATION");
    // The icon is chosen again on each draw, so it follows the pen state even when something other
    // than this palette changes it.
    Opener->AddCallback(WM_Draw, Call(&PenInterface::AssignPenType), false);
    Container->AddSubWidget(Opener);

    FrameWidget *Palette = new FrameWidget;
    // One line of 15 icon cells, then two rows of 24 pixels for the sliders and switches, which
    // make up the 48.
    Place(Palette, float(S), 0, float(15 * S + texborder2), float(S + texborder2 + 48));
    Palette->FrameTexture = -3;
    Palette->Flags &= ~uint32_t(WidgetVisible);
    Opener->AddSubWidget(Palette);
    PenopPalette = Palette;
    BaseWidget::AddImportantWidget(&PenopPalette);
    Opener->AddCallback(WM_Draw, new wpcallback<PenInterface>(Target(), &PenInterface::ShowSubmenu, intptr_t(Palette), S, 0),
                        false);
    Palette->AddCallback(WM_Draw, new wpcallback<PenInterface>(Target(), &PenInterface::HideSubmenu, intptr_t(Opener)),
                         false);
    Palette->AddCallback(WM_LeftUp, new wpcallback<PenInterface>(Target(), &PenInterface::CloseOnClick), false);
    // Judges the theme by the lowest byte of the font colour alone. Items are tinted black or
    // white to match, at full strength under the mouse and with alpha 0xC0, about 75 percent,
    // otherwise.
    const bool DarkFont = (AppOptions::FontColor & 0xFFu) < 129;
    const uint32_t Over = DarkFont ? 0xFF000000u : 0xFFFFFFFFu, Off = DarkFont ? 0xC0000000u : 0xC0FFFFFFu;
    for (int i = 0; i < 15; i++) {
        DrawTexRect *Item = new DrawTexRect;
        Item->SetIcon(0, st_icns[i], 4, 16);
        Place(Item, float(texborder + i * S), float(texborder), float(S), float(S));
        Item->SetHint(Operations[i].Hint);
        Item->Name.Assign(("$PENOP" + std::to_string(i)).c_str());
        Item->AddCallback(WM_Draw,
                          new wpcallback<PenInterface>(Target(), &PenInterface::ShowMouseOver, int(Over), int(Off)), false);
        Item->AddCallback(WM_LeftDown, Call(&PenInterface::SetSelMode, i), true);
        Palette->AddSubWidget(Item);
        // Items from 7 on are covered by a veil of the same size. CheckIfToolAllowsRectSel makes
        // it fully transparent or a quarter-opaque white, depending on the active tool.
        if (i >= 7) {
            DrawTexRect *Veil = new DrawTexRect;
            Veil->SetIcon(0, 0, 4, 16);
            Place(Veil, Item->X, Item->Y, float(S), float(S));
            Veil->AddCallback(WM_Draw, Call(&PenInterface::CheckIfToolAllowsRectSel), false);
            Palette->AddSubWidget(Veil);
        }
    }
    // Half the width of the icon line. With S = 32 it is 240: the border slider covers 0 to 240,
    // the check box 252 to 268 and the depth slider 270 to 480, ending level with the last icon.
    const int W = (15 * S) / 2;
    const int Row2 = texborder + S;
    SimpleSlider *Border = new SimpleSlider(Color, &GeneralPen::BorderWidth, 0, 100);
    Border->Caption.Assign(TextManager::GetText("BorderWidth"));
    Border->SetHint("BorderWidth_HINT");
    Place(Border, float(texborder), float(Row2), float(W), 24);
    Palette->AddSubWidget(Border);
    TextWidget *Far = new TextWidget;
    // The check box works on the pen's flag by address, and SetFarSlColor reads the same flag when
    // the depth slider is drawn, so the two need no direct link.
    Far->CheckValue = &GeneralPen::EnableFarPlane;
    Far->Hint.Assign(TextManager::GetText("EnableFarPlane_HINT"));
    Far->Name.Assign("$FarPlane");
    Place(Far, float(texborder + W + 12), float(Row2 + 3), 16, 16);
    Palette->AddSubWidget(Far);
    SimpleSlider *Limit = new SimpleSlider(Color, &GeneralPen::FarPlaneLimit, 0, 100);
    Limit->Caption.Assign(TextManager::GetText("DepthLimit"));
    Limit->SetHint("DepthLimit_HINT");
    Place(Limit, float(texborder + W + 30), float(Row2), float(W - 30), 24);
    Limit->AddCallback(WM_Draw, Call(&PenInterface::SetFarSlColor), false);
    Palette->AddSubWidget(Limit);
    const int Row3 = texborder + S + 24;
    TextWidget *Ignore = new TextWidget;
    Ignore->Align = 0;
    Ignore->Text.Assign(TextManager::GetText("IgnoreBackfaces"));
    Ignore->SetHint("IgnoreBackfaces_HINT");
    Ignore->CheckValue = &SurfaceModificator::IgnoreBackFaces;
    Ignore->Name.Assign("$IgnoreBF");
    Place(Ignore, float(texborder), float(Row3), float(15 * S), 24);
    Palette->AddSubWidget(Ignore);
    const char *Page = BasicTool::ActiveTool() != nullptr ? BasicTool::ActiveTool()->GetPageID() : nullptr;
    // Decided while the panel is built: a later change of page or of the volume's surface mode
    // shows only after the panel is created again.
    if (Page != nullptr && std::strcmp(Page, "Voxels") == 0 && CurVObj != nullptr && CurVObj->SurfaceMode) {
        TextWidget *Smooth = new TextWidget;
        Smooth->Align = 0;
        Smooth->Text.Assign(TextManager::GetText("SmoothBackFaces"));
        Smooth->SetHint("SmoothBackFaces_HINT");
        Smooth->CheckValue = &SurfaceModificator::SmoothBackFaces;
        Smooth->Name.Assign("$SmoothBF");
        // The position depends on the real width of the previous switch, so that one must have its
        // text before this line runs.
        Place(Smooth, float(texborder + Ignore->GetRealWidth() + 8), float(Row3), float(15 * S), 24);
        Palette->AddSubWidget(Smooth);
    }
    FrameWidget *Load = new FrameWidget;
    Load->Text.Assign(TextManager::GetText("LoadShape"));
    Load->SetHint("LoadShape_HINT");
    Load->Name.Assign("$LoadShape");
    Load->HoverColor = AppOptions::HighlightColor;
    Place(Load, Palette->Width - float(texborder) - 80, float(Row3), 80, 24);
    Load->AddCallback(WM_LeftDown, Call(&LoadSpline), true);
    Palette->AddSubWidget(Load);

    int y = S + 2;
    // Two overlapping colour swatches with small swap corners in the two free corners. With L = 70
    // and s = 8 each swatch is 56 wide; the first spans 3 to 59 and the second 11 to 67.
    if (B <= 63 && LeftToolsetWidth > MinTW && n > 1) {
        const int L = LeftToolsetWidth, s = AppOptions::SmallInterface ? 12 : 8;
        BaseWidget *Corner = new BaseWidget;
        Place(Corner, float(L - s), float(y), float(s), float(s));
        Corner->Color = 0;
        Corner->SetHint("SWAP_COLORS");
        PanelWidget *Second = new PanelWidget;
        Place(Second, float(s + 3), float(y + s + 3), float(L - s - 6), float(L - s - 6));
        Second->Color = Color;
        Second->SetHint("SEL_SECONDARY_COLOR_HINT");
        PanelWidget *First = new PanelWidget;
        Place(First, 3, float(y + 3), float(L - s - 6), float(L - s - 6));
        First->Color = Color;
        First->SetHint("SEL_COLOR_HINT");
        First->AddCallback(WM_RightUp, Call(&PenInterface::ToggleColorUsage), true);
        BaseWidget *Corner2 = new BaseWidget;
        Place(Corner2, 0, float(y + L - s), float(s), float(s));
        Corner2->Color = 0;
        Corner2->SetHint("SWAP_COLORS");
        for (BaseWidget *w : {Corner, static_cast<BaseWidget *>(Second), static_cast<BaseWidget *>(First), Corner2}) {
            Container->AddSubWidget(w);
            // Row 1 of the channel rows holds these four, so EnableChannelInterface(1, ...) dims
            // or restores them together.
            ChWidgets[1].Add(w);
        }
        DrawTexRect *Veil = new DrawTexRect;
        Veil->SetIcon(0, 0, 4, 16);
        Veil->Color = 0x60FFFFFFu;
        Place(Veil, 0, 0, float(L), float(L));
        Veil->Flags &= ~uint32_t(WidgetVisible);
        First->AddSubWidget(Veil);
        // The callback sits on the swatch and receives the veil as its argument, so it can bring
        // the veil back after hiding it.
        First->AddCallback(WM_Draw, Call(&PenInterface::ControlColorEnable, intptr_t(Veil)), false);
        FrameWidget *Sep = new FrameWidget;
        Sep->Color = Color;
        Place(Sep, 2, float(y + L), float(L - 4), 2);
        Container->AddSubWidget(Sep);
        y += L + 4;
        B = S;
    }
    if (LeftToolsetWidth > MinTW && n > 1) {
        // k is the cell in the grid, while j numbers only the tools that were found. Frame and
        // icon must get the same j: ActivateTool stores it in PenOpType, and CheckCurrentTool
        // compares against it.
        int j = 0;
        for (int k = 0; k < n; k++) {
            BasicTool *Tool = BasicTool::GetIconicTool(0, k);
            if (Tool == nullptr) {
                continue;
            }
            // When the active tool belongs to another page, the first tool of this page takes
            // over, so that the panel and the active tool agree. If no tool is active, none is
            // activated here.
            if (k == 0 && Active() != nullptr && Active()->Page != BasicTool::CurrentPage) {
                BasicTool::ActivateTool(Tool->Name.cpchar());
            }
            // The column comes from k modulo NCol, and y moves on after the last column. With two
            // columns, S = 32 and dlw = 4, k = 3 lands at x = 36 in the second row.
            const float x = float(dlw + (k % NCol) * S);
            FrameWidget *Frame = new FrameWidget;
            Place(Frame, x, float(y), float(S), float(S));
            Frame->Color = 0x80FFFFFFu;
            Container->AddSubWidget(Frame);
            // Attached to the container and not to the frame, so the test still runs while the
            // frame itself is hidden.
            Container->AddCallback(WM_Draw, Call(&PenInterface::CheckCurrentTool, intptr_t(Frame), j), false);
            const IconInfo Info = Tool->GetIconInfo();
            DrawTexRect *Icon = new DrawTexRect(Info.File != nullptr ? Info.File : "", Info.Index, Info.Columns, Info.Rows);
            Place(Icon, x, float(y), float(S), float(S));
            Icon->Color = 0xFFFFFFFFu;
            const char *Hint = Tool->GetHint() != nullptr ? Tool->GetHint() : "";
            Icon->SetHint(Hint);
            Icon->Name.Assign((std::string("$") + Hint).c_str());
            Icon->AddCallback(WM_LeftDown, Call(&PenInterface::ActivateTool, j), true);
            Container->AddSubWidget(Icon);
            j++;
            if ((k % NCol) + 1 == NCol) {
                y += S;
            }
        }
    }
    // With at most one tool there is nothing to choose between, so its sub-modes take the place of
    // the icon grid. A panel narrowed to MinTW or less shows neither.
    if (n <= 1 && LeftToolsetWidth > MinTW) {
        AddSubModes(Container, y, B);
    }
    FrameWidget *Strip = new FrameWidget;
    Place(Strip, 0, Container->Height - 10, Container->Width, 10);
    Strip->Text.Assign(" ");
    Strip->Align = 0;
    Strip->HoverColor = AppOptions::HighlightColor;
    Container->AddSubWidget(Strip);
    const bool Wide = LeftToolsetWidth > MinTW;
    DrawTexRect *Arrow = new DrawTexRect("textures/BothSideArrows.tga", Wide ? 0 : 1, 2, 1);
    // The arrow is taller than its strip: 16 pixels starting at -3 put its middle at 5, the middle
    // of the 10 pixel strip.
    Place(Arrow, Wide ? -2.0f : -7.0f, -3, 16, 16);
    Arrow->Color = AppOptions::FontColor;
    Arrow->SetHint(Wide ? "CLOSE_LP_HINT" : "");
    Strip->AddSubWidget(Arrow);
    // The unary plus turns each lambda into a plain function pointer; without it the two branches
    // would have different types and the conditional would not compile. The clicks only set flags,
    // so the panel is not rebuilt from within a callback of one of its own widgets.
    Arrow->AddCallback(WM_LeftDown, Call(Wide ? +[] {
        AppOptions::NarrowLeftPanel = true;
        PenInterface::NeedRecreate = true;
        return true;
    } : +[] {
        AppOptions::NarrowLeftPanel = false;
        PenInterface::NeedRecreate = true;
        return true;
    }), true);
}

// Unlike BasicTool::ActivateTool, this only records the icon's number in PenOpType. The press is
// cleared so that the same click is not taken up again by code that looks at lPressed.
bool PenInterface::ActivateTool(int Index) {
    GeneralPen::PenOpType = Index;
    Widgets::lPressed = false;
    return true;
}

bool PenInterface::KillLpress() {
    Widgets::lPressed = false;
    return false;
}

// Shows the frame of the current tool and the one under the mouse. Both edges count as inside, so
// a mouse exactly on the border between two cells lights both.
bool PenInterface::CheckCurrentTool(intptr_t FrameArg, int Index) {
    BaseWidget *Frame = reinterpret_cast<BaseWidget *>(FrameArg);
    if (Frame == nullptr || Frame->IsDead()) {
        return false;
    }
    const float mx = float(Widgets::MouseX), my = float(Widgets::MouseY);
    const bool Inside = mx >= Frame->ScreenX && mx <= Frame->ScreenX + Frame->Width && my >= Frame->ScreenY &&
                        my <= Frame->ScreenY + Frame->Height;
    if (Inside || Index == GeneralPen::PenOpType) {
        Frame->Flags |= WidgetVisible;
    } else {
        Frame->Flags &= ~uint32_t(WidgetVisible);
    }
    return false;
}

// k indexes BasicTool::Tools directly and is not the icon number used by ActivateTool. A bad index
// or an empty slot changes nothing, yet the result is still true.
bool PenInterface::ChooseTool(int k) {
    if (k >= 0 && k < BasicTool::Tools.Count() && BasicTool::Tools[k] != nullptr) {
        BasicTool::ActivateTool(BasicTool::Tools[k]->Name.cpchar());
    }
    return true;
}

bool PenInterface::SwitchTool(int k) {
    BasicTool::ActivateTool(k == 0 ? "FreezeTool" : "CutFace");
    return false;
}

// Undoes the shift made in AddSubModes: code 5 is sub-mode 5, code 1026 is extra command 2.
// Without an active tool the click has no effect.
bool PenInterface::ActivateEnumMode(int Code) {
    if (BasicTool *t = Active()) {
        if (Code < 1024) {
            t->ActivateEnumMode(Code);
        } else {
            t->ActivateExtraCommand(Code - 1024);
        }
    }
    return false;
}

// Runs as the row's own draw callback, which is why CurrentWidget is the row. If no tool is active
// the row keeps the colours it had.
bool PenInterface::CheckEnumMode(int c) {
    FrameWidget *Line = dynamic_cast<FrameWidget *>(BaseWidget::CurrentWidget);
    BasicTool *t = Active();
    if (Line == nullptr || t == nullptr) {
        return false;
    }
    const bool On = c == t->GetActiveEnumMode() || (Line->Flags & WidgetMouseOver) != 0;
    Line->Color = On ? AppOptions::HighlightColor : AppOptions::ButtonsColor;
    Line->TextColor = On ? AppOptions::FontHighlightColor : AppOptions::FontColor;
    return false;
}

bool PenInterface::SetSelMode(int Item) {
    if (Item < 0 || Item >= 15) {
        return false;
    }
    const Operation &o = Operations[Item];
    GeneralPen::SelectionMode = 0;
    // Items 9 to 13 are the shape selections. Choosing one drops the points gathered so far, even
    // if the same shape was already chosen.
    if (Item >= 9 && Item <= 13) {
        GeneralPen::SelPoints.Free();
    }
    GeneralPen::PenPressureType = o.Type;
    GeneralPen::SelectionMode = o.Selection;
    GeneralPen::AllowDepthVariation = o.Depth;
    GeneralPen::AllowSpecVariation = GeneralPen::AllowOpacityVariation = o.SpecOpacity;
    GeneralPen::AllowRadiusVariation = o.Radius;
    return false;
}

// Types take precedence over selections: type 5 gives item 7, and type 0 with selection 3 gives 3
// + 8 = 11. A type outside 1 to 9 falls back to item 0.
int PenOperationItem() {
    const int t = GeneralPen::PenPressureType;
    if (t != 0) {
        GeneralPen::SelectionMode = 0;
        return t == 9 ? 14 : t == 8 ? 3 : t == 7 ? 2 : (t >= 2 && t <= 6) ? t + 2 : t == 1 ? 1 : 0;
    }
    return GeneralPen::SelectionMode != 0 ? GeneralPen::SelectionMode + 8 : 0;
}

bool PenInterface::AssignPenType() {
    if (DrawTexRect *Opener = dynamic_cast<DrawTexRect *>(BaseWidget::CurrentWidget)) {
        // The clamp keeps an unexpected SelectionMode from reading past the items: 7 would give 15
        // and is held at 14. The call can also reset SelectionMode, so drawing the opener affects
        // the pen state.
        Opener->SetIcon(0, st_icns[std::clamp(PenOperationItem(), 0, 14)], 4, 16);
    }
    return false;
}

bool PenInterface::CheckIfToolAllowsRectSel() {
    BaseWidget *Veil = BaseWidget::CurrentWidget;
    BasicTool *t = Active();
    if (Veil != nullptr && t != nullptr) {
        Veil->Color = t->AllowRectSelection() ? 0 : 0x40FFFFFFu;
    }
    return false;
}

bool PenInterface::SetFarSlColor() {
    if (BaseWidget *s = BaseWidget::CurrentWidget) {
        // Replaces only the alpha byte, so the slider keeps its colour and becomes half
        // transparent while the far plane is off.
        s->Color = (s->Color & 0x00FFFFFFu) | (GeneralPen::EnableFarPlane ? 0xFF000000u : 0x80000000u);
    }
    return false;
}

bool PenInterface::ToggleColorUsage() {
    GeneralPen::EnableColor = GeneralPen::EnableColor != 0 ? 0 : 1;
    return true;
}

bool PenInterface::ControlColorEnable(intptr_t VeilArg) {
    if (BaseWidget *Veil = reinterpret_cast<BaseWidget *>(VeilArg)) {
        if (GeneralPen::EnableColor == 0) {
            Veil->Flags |= WidgetVisible;
        } else {
            Veil->Flags &= ~uint32_t(WidgetVisible);
        }
    }
    return false;
}

void ApplyParamVariation(int Index, int Elapsed) {
    // A full range of 0 to 1 takes three seconds, so 300 ms gives e = 0.1. The colour opacity,
    // which goes up to 2, needs six.
    const float e = float(Elapsed) / 3000.0f;
    constexpr float TwoPi = 6.2831853f;
    float &Angle = GeneralPen::PenRotation;
    switch (Index) {
    case 0: GeneralPen::ColorOpacity = std::max(0.0f, GeneralPen::ColorOpacity - e); break;
    case 1: GeneralPen::ColorOpacity = std::min(2.0f, GeneralPen::ColorOpacity + e); break;
    case 2:
        Angle -= 2 * e;
        // Adds one turn when the angle drops below zero: 0.1 less a step of 0.2 becomes about
        // 6.18. Larger steps are handled after the switch.
        if (Angle < 0) {
            Angle += TwoPi;
        }
        break;
    case 3:
        Angle += 2 * e;
        if (Angle > TwoPi) {
            Angle -= TwoPi;
        }
        break;
    // The radius is kept within the navigation scheme's limits: unbounded, a held key would
    // take it to zero or infinity.
    case 4:
        // The radius is scaled, not shifted, so the result does not depend on how the time is
        // split into frames: two steps of 150 ms give exp(-0.3) twice, the same as one of 300 ms
        // with exp(-0.6), about 0.55.
        GeneralPen::PenRadius = std::clamp(GeneralPen::PenRadius * std::exp(-6 * e), MinVarRadius, MaxVarRadius);
        break;
    case 5:
        GeneralPen::PenRadius = std::clamp(GeneralPen::PenRadius * std::exp(6 * e), MinVarRadius, MaxVarRadius);
        break;
    case 6: GeneralPen::DeepDegree = std::max(0.0f, GeneralPen::DeepDegree - e); break;
    case 7: GeneralPen::DeepDegree = std::min(1.0f, GeneralPen::DeepDegree + e); break;
    case 8: GeneralPen::SmoothDegree = std::max(0.0f, GeneralPen::SmoothDegree - e); break;
    case 9: GeneralPen::SmoothDegree = std::min(1.0f, GeneralPen::SmoothDegree + e); break;
    case 10: GeneralPen::SpecularOpacity = std::max(0.0f, GeneralPen::SpecularOpacity - e); break;
    case 11: GeneralPen::SpecularOpacity = std::min(1.0f, GeneralPen::SpecularOpacity + e); break;
    case 12: GeneralPen::SpecularDegree = std::max(0.0f, GeneralPen::SpecularDegree - e); break;
    case 13: GeneralPen::SpecularDegree = std::min(1.0f, GeneralPen::SpecularDegree + e); break;
    default: break;
    }
    // A long pause between frames must not carry the angle past a whole turn.
    if (Index == 2 || Index == 3) {
        // fmod keeps the sign of its argument, hence the extra turn for negative results. From 0,
        // a pause of 30 seconds in case 2 gives -20, then -13.72 after the single wrap, -1.15
        // after fmod and finally 5.13.
        Angle = std::fmod(Angle, TwoPi);
        if (Angle < 0) {
            Angle += TwoPi;
        }
    }
}

namespace {
// True only during the first step that VarParam takes itself; it stands in for a held left button.
bool ForcedLeft = false;
int PrevCallMs = 0;
// PrevCallMs has no meaning until the first call, which therefore counts as zero elapsed time.
bool HavePrevCall = false;
} // namespace

// Starts a variation from a parameter line. If the line's hotkey is down with exactly its
// modifiers, the key is recorded and the first step is left to the next ProcessParamVariation. In
// all other cases, including an extra modifier held, the mouse drives it and one step is taken at
// once.
bool PenInterface::VarParam(intptr_t LineArg, int Index) {
    const BaseWidget *Line = reinterpret_cast<const BaseWidget *>(LineArg);
    if (Line != nullptr && Line->HotKey != 0) {
        const bool c = (Line->Flags2 & HotKeyCtrl) != 0, a = (Line->Flags2 & HotKeyAlt) != 0,
                   s = (Line->Flags2 & HotKeyShift) != 0;
        if (cPanel_Hooks::KeyDown(Line->HotKey) && cPanel_Hooks::Ctrl() == c && cPanel_Hooks::Alt() == a &&
            cPanel_Hooks::Shift() == s) {
            ppv_Key = Line->HotKey;
            ppv_Ctrl = c;
            ppv_Alt = a;
            ppv_Shift = s;
            ppv_Index = Index;
            return true;
        }
    }
    ppv_Key = 0;
    ppv_Index = Index;
    ForcedLeft = true;
    // Taken with ForcedLeft set so that a click already released still counts once. The next
    // regular call ends the variation if the button is up.
    ProcessParamVariation();
    ForcedLeft = false;
    return true;
}

void PenInterface::ProcessParamVariation() {
    // The clock is read before the test for a running variation, so idle calls keep PrevCallMs
    // fresh. Otherwise the first step after five idle seconds would count them all and move a
    // value by 1.67.
    const int Now = cPanel_Hooks::NowMs();
    const int Elapsed = HavePrevCall ? std::max(0, Now - PrevCallMs) : 0;
    PrevCallMs = Now;
    HavePrevCall = true;
    if (ppv_Index < 0) {
        return;
    }
    // Releasing the key or changing any modifier ends the variation without a last step.
    if (ppv_Key != 0) {
        if (!cPanel_Hooks::KeyDown(ppv_Key) || cPanel_Hooks::Ctrl() != ppv_Ctrl || cPanel_Hooks::Alt() != ppv_Alt ||
            cPanel_Hooks::Shift() != ppv_Shift) {
            ppv_Key = 0;
            ppv_Index = -1;
            return;
        }
    } else if (!ForcedLeft && !cPanel_Hooks::KeyDown(1)) {
        ppv_Index = -1;
        return;
    }
    ApplyParamVariation(ppv_Index, Elapsed);
}

// Values up to 3 are stored as the type and 5 is stored as -1. Any other value leaves the type
// alone and moves the symmetry centre to the origin.
bool PenInterface::SelectSymmetry(int t) {
    if (t <= 3) {
        GeneralPen::SymmetryType = t;
    } else if (t == 5) {
        GeneralPen::SymmetryType = -1;
    } else {
        GeneralPen::SymmCenter = comms::cVec3(0.0f, 0.0f, 0.0f);
    }
    if (BasicTool *Tool = Active()) {
        ActiveAABB = Tool->GetActiveAABB();
    }
    return false;
}

// Layer -1 stands for the current layer, and layer 0 is refused. Without a stored symmetry order
// the user is offered the tool that sets it up, and the requested operation is not carried out
// afterwards.
bool PenInterface::OperateSymm(int Layer, int Op) {
    const int ID = Layer == -1 ? PMS.CurrLayer : Layer;
    if (ID == 0) {
        return false;
    }
    if (TopoSymmTool::Order1.Count() == 0) {
        if (ShowModalMessageBox(TextManager::GetText("TOP_SYMM_MISS"), TextManager::GetText("SETUP_TOP_SYMM"),
                                StdButtons::OkCancel(), 0, nullptr, nullptr, nullptr, 0) == 1) {
            BasicTool::ActivateTool("TopoSymmTool");
        }
        return false;
    }
    // Operate takes no layer argument, so the target is handed over through PMS.CurrLayer and the
    // former value is put back at the end. After operation 0 the former layer is thus current
    // again, not the new copy.
    const int Kept = PMS.CurrLayer;
    PMS.CurrLayer = ID;
    switch (Op) {
    case 0:
        // Without a copy (-1) nothing is mirrored: the original stays as it was.
        PMS.CurrLayer = PMS.DuplicateLayer(ID);
        if (PMS.CurrLayer >= 0) {
            TopoSymmTool::Operate(false, 1, false);
        }
        break;
    case 1: TopoSymmTool::Operate(false, 1, false); break;
    case 2: TopoSymmTool::Operate(true, 0, true); break;
    case 3: TopoSymmTool::Operate(false, 1, true); break;
    default: break;
    }
    PMS.CurrLayer = Kept;
    return false;
}

void PenInterface::EnableChannelInterface(int Row, bool On) {
    if (ChannelRowsOwner == nullptr) {
        // The panel that filled the rows is gone (the interface was rebuilt or removed), and
        // its widgets with it: the rows would point at freed widgets.
        for (DynArray<BaseWidget *> &List : ChWidgets) {
            List.Free();
        }
        return;
    }
    if (Row < 0 || Row >= 6) {
        return;
    }
    for (int i = 0; i < ChWidgets[Row].Count(); i++) {
        BaseWidget *w = ChWidgets[Row][i];
        if (w == nullptr || w->IsDead()) {
            continue;
        }
        // Colour 0 marks a widget that should stay invisible, such as the swap corners; raising
        // its alpha would turn it into a black square. For others 0xFF204060 becomes 0x40204060
        // when switched off and returns to 0xFF204060 when switched on.
        if (w->Color != 0) {
            w->Color = On ? (w->Color | 0xFF000000u) : (w->Color & 0x40FFFFFFu);
        }
        if (TextWidget *t = dynamic_cast<TextWidget *>(w)) {
            t->TextColor = On ? 0xFFFFFFFFu : 0xFF999999u;
        }
        if (On) {
            w->Flags |= WidgetEnabled;
        } else {
            w->Flags &= ~uint32_t(WidgetEnabled);
        }
    }
}

bool PenInterface::ToggleChannel(int Channel) {
    if (Channel >= 0 && Channel < 4) {
        GeneralPen::EnableChannel[Channel] = !GeneralPen::EnableChannel[Channel];
    }
    return true;
}

// Used on the current widget: hides all its direct children while the interface is skipped and
// shows them all otherwise, so a child's own hidden state does not survive this call.
bool PenInterface::PreventInterfacePaining() {
    BaseWidget *w = BaseWidget::CurrentWidget;
    const bool Skip = Widgets::SkipInterfaceMode;
    for (int i = 0; w != nullptr && i < w->SubWidgets.Count(); i++) {
        if (BaseWidget *c = w->SubWidgets[i]) {
            if (Skip) {
                c->Flags &= ~uint32_t(WidgetVisible);
            } else {
                c->Flags |= WidgetVisible;
            }
        }
    }
    return Skip;
}

// Kind 1 follows the current strip and kind 2 the current pattern, where index 0 counts as none
// chosen. Other kinds leave the widget untouched.
bool PenInterface::SwitchBlackPanel(intptr_t WidgetArg, int Kind) {
    BaseWidget *w = reinterpret_cast<BaseWidget *>(WidgetArg);
    if (w == nullptr || (Kind != 1 && Kind != 2)) {
        return false;
    }
    const bool Shown = (Kind == 1 && GeneralPen::CurrentStrip != 0) || (Kind == 2 && GeneralPen::CurrentPattern != 0);
    if (Shown) {
        w->Flags |= WidgetVisible;
    } else {
        w->Flags &= ~uint32_t(WidgetVisible);
    }
    return false;
}

// Flips the channel just as ToggleChannel does, but also saves the pen.
bool PenInterface::DisableChannel(int Channel) {
    if (Channel >= 0 && Channel < 4) {
        GeneralPen::EnableChannel[Channel] = !GeneralPen::EnableChannel[Channel];
        GeneralPen::SavePen();
    }
    return false;
}

void KillHashes() {
    PenInterface::PrevShapeHash = PenInterface::PrevPenHash = PenInterface::PrevStripHash =
        PenInterface::PrevMaskHash = PenInterface::MTL_HASH = -1;
}

float DeltaH = 0, DeltaS = 1, DeltaV = 1, DeltaB = 0, DeltaC = 0, DeltaG = 1;

void ProcessDeltas(TexturePattern *p) {
    if (p == nullptr) {
        return;
    }
    const int Key = int(p->Serial) ^ TextManager::GetTextHash(p->FileName.cpchar());
    // On a change of pattern the six values are loaded first, so the comparison below finds no
    // difference. Without this step the corrections of the previous pattern would be written into
    // the new one.
    if (Key != TP_DeltaHash) {
        TP_DeltaHash = Key;
        DeltaH = p->Hue, DeltaS = p->Saturation, DeltaV = p->Value;
        DeltaB = p->Brightness, DeltaC = p->Contrast, DeltaG = p->Gamma;
    }
    bool Changed = false;
    for (auto [Stored, Wanted] : {std::pair{&p->Hue, DeltaH}, {&p->Saturation, DeltaS}, {&p->Value, DeltaV},
                                  {&p->Brightness, DeltaB}, {&p->Contrast, DeltaC}, {&p->Gamma, DeltaG}}) {
        // An exact comparison is enough, because an untouched value is a plain copy of the stored
        // one.
        if (*Stored != Wanted) {
            *Stored = Wanted;
            Changed = true;
        }
    }
    // A pattern without texels still keeps the new values; only the adjustment of the image is
    // left out.
    if (Changed && p->Texels != nullptr) {
        p->ApplyHSLBC(p->Texels, true);
        // While warping, the warp itself renders the warped copy again.
        if (p->WarpedTexels != nullptr && GeneralPen::DistortMode == 0) {
            p->ApplyHSLBC(p->WarpedTexels, false);
        }
    }
}
