// The top menu bar: headers laid out left to right with their drop-down menus, the controls the
// tool panels append to it, tool commands gathered into menus, the small callbacks the shell's
// panels share, and the special hints that draw pen and strip thumbnails.
#include "app/options/AppOptions.h"
#include "app/render/DrawFrame.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/KeyState.h"
#include "app/ui/PropPanel.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Builds the bar in one left-to-right pass: CreateTopMenu empties the panel, then each menu
// builder calls AddTopMenuHeader, which places a header at the shared cursor xm, hangs a drop-down
// under it and moves the cursor on. Controls appended by tool panels don't use the cursor; they go
// to the right edge measured from the panel's visible children. The panel must exist before the
// bar is built, since PW is taken from it. Callbacks that need the widget being handled read
// BaseWidget::CurrentWidget, and popups reach them as pointers stored in integers.
BaseWidget *PenInterface::PW = nullptr;
int PenInterface::MHeight = 24;
// Left edge of the next header. CreateTopMenu resets it to 0 and AddTopMenuHeader advances it, so
// headers must be added in display order.
int PenInterface::xm = 0;
int PenInterface::mdw = 8;
// The value -2 stands for no pick yet: SelectDropMenu overwrites it and WhenEndDropCycle tests for
// it.
int PenInterface::CurDropItem = -2;
int PenInterface::TmMode = 0;
bool PenInterface::TmbErased = false;

namespace {

PenInterface *MenuTarget() { return PenInterface::instance(); }

// Null counts as not hovered, so callbacks can pass CurrentWidget unchecked; Held and SetShown
// need a real widget.
bool Hovered(const BaseWidget *w) { return w != nullptr && (w->Flags & WidgetMouseOver) != 0; }

void SetShown(BaseWidget *w, bool Shown) {
    if (Shown) {
        w->Flags |= WidgetVisible;
    } else {
        w->Flags &= ~uint32_t(WidgetVisible);
    }
}

bool Held(const BaseWidget *w) { return (w->Flags2 & WidgetPinned) != 0; }

// Widgets appended to the bar start at its current right edge.
template <class W> W *Append(W *w, float y, float Width, float Height) {
    // The edge is read before w joins the panel, so w can't count towards its own position.
    w->X = float(PenInterface::GetTopMenuWidth());
    w->Y = y;
    w->Width = Width;
    w->Height = Height;
    // Without a panel the widget is still returned, at x 0 and with no parent, so callers can go
    // on setting it up.
    if (PenInterface::TopMenuPanel != nullptr) {
        PenInterface::TopMenuPanel->AddSubWidget(w);
    }
    return w;
}

bool FwdDoComm(int Tool, int Command, int Category) { return cInterface_Services::DoComm(Tool, Command, Category); }

// The number after a special hint's sixth character; -1 when the text is shorter or no
// number follows (hints come from language files).
int HintNumber(const char *Hint) {
    // Stepping six characters into a shorter text would read past its terminator.
    if (std::strlen(Hint) < 6) {
        return -1;
    }
    char *End = nullptr;
    const long n = std::strtol(Hint + 6, &End, 10);
    // "@@@PEN12" gives 12; a bare "@@@PEN" leaves End where it started and gives -1. The range
    // test comes before the narrowing to int, so a huge number can't wrap into a valid index.
    if (End == Hint + 6 || n < -1 || n > 1000000) {
        return -1;
    }
    return int(n);
}

} // namespace

// Returns the empty drop-down for the caller to fill, or null while there is no bar. The name goes
// to the menu, the key gives the header's text.
TextMenu *PenInterface::AddTopMenuHeader(const char *Key, const char *Name, const char *Hint) {
    if (PW == nullptr) {
        return nullptr;
    }
    TextWidget *Header = new TextWidget;
    Header->Text.Assign(TextManager::GetText(Key));
    Header->Align = 0;
    Header->Font = 12;
    Header->X = float(xm);
    Header->Y = 0;
    Header->Height = float(MHeight);
    Header->Width = float(Header->GetRealWidth() + mdw);
    if (Hint != nullptr) {
        Header->SetHint(Hint);
    }
    PW->AddSubWidget(Header);
    // The next header starts 4 units after this one: at xm 0, a text 40 wide plus mdw 8 makes a
    // width of 48, and xm becomes 52.
    xm = int(float(xm) + Header->Width + 4.0f);
    EnableTMHL(Header);
    TextMenu *Menu = new TextMenu(3, 0, Name);
    Menu->IsTopMenu = true;
    Menu->Color = Color;
    if (Menu->Frame != nullptr) {
        Menu->Frame->Color = Color;
    }
    Header->AddSubWidget(Menu);
    return Menu;
}

// Rebuilds the whole bar from nothing, so it can be called again after a change of tool, scene or
// language. False means that the panel doesn't exist yet.
bool PenInterface::CreateTopMenu() {
    PW = TopMenuPanel;
    if (PW == nullptr) {
        return false;
    }
    PW->DestroySubWidgets();
    MHeight = MenuHeight - ToolsetHeight;
    xm = 0;
    mdw = 8;
    // The File menu recomputes isNew, which the rest of the bar follows.
    CreateFileMenu();
    CreateEditMenu();
    CreateViewMenu();
    CreateTexturesMenu();
    if (!isNew) {
        BasicTool *Tool = BasicTool::ActiveTool();
        CreateSymmMenu();
        if (Tool->NeedLayersMenu()) {
            CreateLayerMenu();
        }
        if (Tool->NeedFreezeMenu()) {
            CreateFreezeMenu();
        }
        if (Tool->NeedHideMenu()) {
            CreateHideMenu();
        }
        // The tool is told where the free space begins and answers with the width it used; zero or
        // less leaves the cursor in place.
        const int Used = Tool->CreateCustomMenu(PW, xm);
        if (Used > 0) {
            xm += Used;
        }
        cInterface_Services::CreateLayersInterface();
    }
    CreateWindowMenu();
    CreateHelpMenu();
    CreateExtraMenu();
    if (BasicTool::CurrentPage == 0) {
        cInterface_Services::AddToolsetDependencyParams();
    }
    // Leaves a tenth of spare room at the right: headers that end at 500 give a panel of 550.
    PW->Width = float(double(xm) * 1.1);
    // Runs last because it walks the finished bar; lines added after it would be missed.
    RefreshHotkeysAssignment(PW);
    return true;
}

// The callback is put in front of the header's other draw callbacks, so the colour chosen in
// HighlightTopMenu is set before the text is drawn with it.
void PenInterface::EnableTMHL(TextWidget *Header) {
    if (Header != nullptr) {
        Header->AddFirstCallback(WM_Draw, new wpcallback<PenInterface>(MenuTarget(), &PenInterface::HighlightTopMenu), true);
    }
}

void PenInterface::HighlightTopMenu() {
    TextWidget *h = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget);
    if (h == nullptr) {
        return;
    }
    if (Hovered(h)) {
        h->TextColor = AppOptions::ActiveTabFontColor;
        // The highlight is 4 units wider on each side and 3 lower at top and bottom: a header of
        // 48 by 24 at (100, 0) gets a frame of 56 by 18 at (96, 3).
        const Rct r{h->ScreenX - 4, h->ScreenY + 3, h->Width + 8, h->Height - 6};
        DrawFrame(Upward(r), -3, Rct{0, 0, 1, 1}, AppOptions::ActiveTabColor, -1, 1, 1);
        rsFlush();
    } else {
        h->TextColor = AppOptions::FontColor;
    }
    h->OwnColor = 1;
}

// Takes the furthest right edge, not the sum of widths, so gaps count and the order of children
// doesn't matter. Hidden and dead children are skipped, and fractions are cut off: edges at 48 and
// 112.5 give 112.
int PenInterface::GetTopMenuWidth() {
    int Right = 0;
    if (TopMenuPanel == nullptr) {
        return 0;
    }
    for (int i = 0; i < TopMenuPanel->SubWidgets.Count(); i++) {
        const BaseWidget *c = TopMenuPanel->SubWidgets[i];
        if (c != nullptr && c->IsVisible() && !c->IsDead()) {
            Right = std::max(Right, int(c->X + c->Width));
        }
    }
    return Right;
}

BaseWidget *PenInterface::AddTopMenuBlank(int Width) {
    return Append(new BaseWidget, 4, float(Width), float(ToolsetHeight - 8));
}

// Takes 9 units in all, a line of 3 between two blanks of 3, and returns the right-hand blank.
BaseWidget *PenInterface::AddTopMenuDelimiter() {
    rsRestoreShader();
    AddTopMenuBlank(3);
    FrameWidget *Line = new FrameWidget;
    Line->FrameTexture = -256;
    Line->Color = AppOptions::InterfaceColor;
    Append(Line, 0, 3, float(ToolsetHeight));
    return AddTopMenuBlank(3);
}

ComboBox *PenInterface::AddTopMenuComboBox(const char *Hint, int Width) {
    ComboBox *c = new ComboBox;
    c->Font = 12;
    c->SetHint(Hint);
    return Append(c, 2, float(Width), float(ToolsetHeight - 4));
}

// Name serves twice: it finds the option that switches the slider on and is the key of its
// caption. The result is never null, so callers can set it up without a test.
SimpleSlider *PenInterface::AddTopMenuSlider(const char *Name, const char *Hint, int Width, float *Value, float Min,
                                             float Max) {
    const SliderState *State = AppOptions::GetSliderState(Name, false);
    if (State == nullptr || !State->State) {
        // Belongs to no widget: the caller's settings land here and show nowhere.
        static SimpleSlider *Shared = new SimpleSlider;
        return Shared;
    }
    SimpleSlider *s = new SimpleSlider(AppOptions::InterfaceColor, Value, Min, Max);
    s->Caption.Assign(TextManager::GetText(Name));
    s->SetHint(Hint);
    s->CaptionFont = 12;
    // The caption must fit whatever width was asked for: a caption 70 wide needs 118, so a
    // requested 100 is raised to 118.
    const int Fit = GetTextWidth(s->Caption.cpchar()) + 48;
    return Append(s, 0, float(std::max(Width, Fit)), float(ToolsetHeight));
}

// Scans the commands of all tools and keeps those of one category, in tool order and then command
// order. A null hint leaves the command out of the menu; an empty one puts a separator in its
// place.
void PenInterface::AddToolsToMenu(int Category, TextMenu *Menu) {
    if (Menu == nullptr) {
        return;
    }
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        BasicTool *t = BasicTool::Tools[i];
        for (int k = 0; t != nullptr && k < t->GetNumCommands(); k++) {
            if (t->GetMenuItemCategoty(k) != Category) {
                continue;
            }
            const char *Hint = t->GetCommandHint(k);
            if (Hint == nullptr) {
                continue;
            }
            if (Hint[0] == 0) {
                Menu->AddSeparator();
                continue;
            }
            TextWidget *Line = Menu->AddLine(t->GetCommandMessage(k), Hint, nullptr);
            if (Line == nullptr) {
                continue;
            }
            int Key = 0;
            bool Ctrl = false, Alt = false, Shift = false;
            // GetHotkey fills Ctrl, Alt, Shift while the registration takes Shift, Ctrl, Alt; as
            // all are bool, a mixed-up order would compile unnoticed.
            if (t->GetHotkey(k, Key, Ctrl, Alt, Shift)) {
                CheckHotKeyRegistration(Line, Key, Shift, Ctrl, Alt);
            }
            // The line remembers positions, not pointers, so the order of Tools and of a tool's
            // commands must stay the same while the menu exists.
            Line->AddCallback(WM_LeftDown, new wpcallback<PenInterface>(MenuTarget(), &FwdDoComm, i, k, Category), false);
        }
    }
}

void PenInterface::AddToolsetCameraParams() {}

// Draw-time callback of the owner line: it opens the popup once the pointer has rested there long
// enough. The answer is false on every path, whether or not the popup opened.
bool PenInterface::ShowSubmenu(intptr_t PopupArg, int x, int y) {
    BaseWidget *Popup = reinterpret_cast<BaseWidget *>(PopupArg);
    BaseWidget *Current = BaseWidget::CurrentWidget;
    if (Popup == nullptr || Current == nullptr) {
        return false;
    }
    if (x != -1000000 && _KEY(1)) {
        return false;
    }
    // The time since LeaveTime must exceed ShowSubmTime, so that sweeping the pointer over a menu
    // doesn't open each submenu on the way.
    if (!Hovered(Current) || WidgetTimeMs() - Current->LeaveTime <= Widgets::ShowSubmTime) {
        return false;
    }
    if (!Popup->IsVisible()) {
        Popup->MoveOnTop();
    }
    Popup->Flags |= WidgetVisible;
    // A position of (0, 0) means leave the popup where it is, and a pinned popup keeps its place
    // too.
    if ((x != 0 || y != 0) && !Held(Popup)) {
        Popup->X = float(x);
        Popup->Y = float(y);
        Popup->PopupMode = 0;
    }
    return false;
}

// Differs from ShowSubmenu in three ways: a held button doesn't block it, the popup isn't raised
// to the top, and PopupMode is left alone.
bool PenInterface::ShowSubmenu2(intptr_t PopupArg, int x, int y) {
    BaseWidget *Popup = reinterpret_cast<BaseWidget *>(PopupArg);
    BaseWidget *Current = BaseWidget::CurrentWidget;
    if (Popup == nullptr || Current == nullptr) {
        return false;
    }
    if (!Hovered(Current) || WidgetTimeMs() - Current->LeaveTime <= Widgets::ShowSubmTime) {
        return false;
    }
    Popup->Flags |= WidgetVisible;
    if ((x != 0 || y != 0) && !Held(Popup)) {
        Popup->X = float(x);
        Popup->Y = float(y);
    }
    return false;
}

bool PenInterface::HideSubmenu(intptr_t Owner) {
    BaseWidget *Current = BaseWidget::CurrentWidget;
    return Current != nullptr && Current->HideSubmenu(Owner);
}

// Holding Ctrl or Shift keeps the menu open, so several lines can be clicked in a row.
bool PenInterface::CloseOnClick() {
    BaseWidget *Current = BaseWidget::CurrentWidget;
    if (Current != nullptr && !_CTRL() && !_SHIFT()) {
        Current->CloseOnClick();
    }
    return true;
}

bool PenInterface::DestroyOnClick() {
    BaseWidget *Current = BaseWidget::CurrentWidget;
    if (Current != nullptr && !Held(Current)) {
        Current->Destroy();
    }
    return true;
}

// Flips the stored open state under the clicked panel's name. The hash changes even when no state
// was found.
bool PenInterface::PanelClick() {
    BaseWidget *Current = BaseWidget::CurrentWidget;
    if (Current != nullptr) {
        if (SliderState *s = AppOptions::GetSliderState(Current->Name.cpchar(), true)) {
            s->State = !s->State;
        }
    }
    EDockHash++;
    return true;
}

bool PenInterface::CloseWidget(intptr_t Widget) {
    if (BaseWidget *w = reinterpret_cast<BaseWidget *>(Widget)) {
        SetShown(w, false);
    }
    return true;
}

bool PenInterface::StdHilight() {
    BaseWidget *w = BaseWidget::CurrentWidget;
    if (Hovered(w)) {
        rsRect(Upward(Rct{w->ScreenX + 1, w->ScreenY + 1, w->Width - 2, w->Height - 2}), 0, 0x60FFFFFFu);
        rsFlush();
    }
    return false;
}

bool PenInterface::HighlightButton() {
    FrameWidget *w = dynamic_cast<FrameWidget *>(BaseWidget::CurrentWidget);
    if (w == nullptr) {
        return false;
    }
    if (Hovered(w)) {
        w->Color = AppOptions::HighlightColor;
        w->TextColor = AppOptions::FontHighlightColor;
    } else {
        // Clearing the top byte makes the idle button's alpha zero. The result is then false for a
        // button colour whose red, green and blue are all zero.
        w->Color = AppOptions::ButtonsColor & 0x00FFFFFFu;
        w->TextColor = AppOptions::FontColor;
    }
    w->FrameTexture = -2;
    w->OwnColor = 1;
    return w->Color != 0;
}

// The pick is stored before the answer, so item 0 also ends the drop cycle although it returns
// false.
bool PenInterface::SelectDropMenu(int Item) {
    CurDropItem = Item;
    return Item != 0;
}

bool WhenEndDropCycle() { return PenInterface::CurDropItem != -2; }

bool PenInterface::SetVisibleTms(int Mode, intptr_t Widget) {
    if (BaseWidget *w = reinterpret_cast<BaseWidget *>(Widget)) {
        SetShown(w, TmMode == Mode);
    }
    return false;
}

// Acts on pinned widgets only; others keep their present visibility.
bool PenInterface::SetVisibleTmsFont(intptr_t Widget) {
    BaseWidget *w = reinterpret_cast<BaseWidget *>(Widget);
    if (w != nullptr && Held(w)) {
        SetShown(w, !TmbErased);
    }
    return false;
}

// A pen or strip hint ends here even if its number is missing or past the list, in which case
// nothing is drawn. Other hints are offered to the tools in order until one accepts.
void HandleSpecificHints(int x, int y, int w, int h, const char *Hint) {
    if (Hint == nullptr) {
        return;
    }
    const bool Pen = std::strncmp(Hint, "@@@PEN", 6) == 0;
    const bool Strip = std::strncmp(Hint, "@@@STR", 6) == 0;
    if (Pen || Strip) {
        const DynArray<BasicPenShape *> &List = Pen ? GeneralPen::RadialShapes : GeneralPen::Strips;
        const int n = HintNumber(Hint);
        if (n >= 0 && n < List.Count()) {
            cInterface_Services::DrawFullPenThumbnail(List[n], x, y, w, h);
        }
        return;
    }
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        if (BasicTool::Tools[i] != nullptr && BasicTool::Tools[i]->HandleUnusualHint(Hint, x, y)) {
            return;
        }
    }
}

void GetSpecificHintRect(const char *Hint, int &w, int &h) {
    for (int i = 0; Hint != nullptr && i < BasicTool::Tools.Count(); i++) {
        if (BasicTool::Tools[i] != nullptr && BasicTool::Tools[i]->GetSpecificHintRect(Hint, w, h)) {
            return;
        }
    }
    // Size used when no tool claims the hint, which includes a null hint; w and h are therefore
    // set here even if the caller left them unset.
    w = 390;
    h = 96;
}
