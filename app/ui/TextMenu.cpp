/*
 * Builds a menu's widget tree and runs it from callbacks. Init hangs the handlers on the trigger
 * and on its frame: drawing the trigger redoes the layout, while a click or a resting pointer
 * leads to ShowSubmenu, which picks a side and sets the frame's visible flag. The frame's own draw
 * then lets HideSubmenu decide whether that flag goes again. Submenus are menus hung on a line,
 * one Level deeper, which is how HideMenuWorker tells rivals from parents. The pinned flag, set by
 * a drag, holds a frame open against the automatic closing.
 */
#include "app/ui/TextMenu.h"

#include "app/render/DrawFrame.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"
#include "app/ui/UiShellHooks.h"
#include "app/ui/VScroller.h"
#include "comms/render/RenderLookup.h"

#include <algorithm>
#include <cctype>
#include <cstring>

bool TextMenu::TopMenuActive = false;
// Time that must have passed since the trigger's LeaveTime before an unforced ShowSubmenu opens
// the frame: 150 is still refused, 151 opens.
int Widgets::ShowSubmTime = 150;

namespace {

// The forced opening by a click, as ShowOnClick asks for it.
constexpr intptr_t ForcedOpen = -1000000;

bool Hot(const BaseWidget *w) { return (w->Flags & WidgetMouseOver) != 0; }
bool Pinned(const BaseWidget *w) { return (w->Flags2 & WidgetPinned) != 0; }

int RightArrowTexture() {
    static comms::cRenderCachedID Texture;
    return KeptTexture(Texture, "textures\\RightArrow.dds");
}
int CloseTexture() {
    static comms::cRenderCachedID Texture;
    return KeptTexture(Texture, "Textures/close.tga");
}

// A DrawTexRect showing the whole of Texture; draws nothing when the texture is missing.
DrawTexRect *WholeTexture(int Texture) {
    DrawTexRect *r = new DrawTexRect;
    // An id of 0 or below leaves the rectangle without an icon, but callers still get a widget to
    // size and place.
    if (r != nullptr && Texture > 0) {
        r->SetIcon(Texture, 0, 1, 1);
    }
    return r;
}

// The text a line shows for the text it was given.
const char *DisplayText(const char *Text) {
    // "#Open" shows as "Open".
    if (Text[0] == '#') {
        return Text + 1;
    }
    // "3D" and "Save as" stay as they are, "SAVE" goes to the lookup, and so does an empty text,
    // which meets neither test. The cast keeps isdigit defined for bytes above 0x7F.
    if (std::isdigit(static_cast<unsigned char>(Text[0])) != 0 || std::strchr(Text, ' ') != nullptr) {
        return Text;
    }
    return TextManager::GetText(Text);
}

// Children the line layout places and widens: not the scroller, arrow icons or the holder.
bool Laid(BaseWidget *c, BaseWidget *Holder, BaseWidget *Scroller) {
    return BaseWidget::IsLive(c) && c != Holder && c != Scroller && dynamic_cast<DrawTexRect *>(c) == nullptr;
}

} // namespace

TextMenu::TextMenu() { Init(); }

TextMenu::TextMenu(int PlacementArg, int, const char *MenuName) {
    // Init has to see the name, as it decides on the holder by it, and it resets Placement to 3,
    // so the argument can only be stored afterwards.
    Name.Assign(MenuName != nullptr ? MenuName : "");
    Init();
    Name.Assign("");
    Placement = PlacementArg;
    LineAlign = 0;
}

void TextMenu::reset_class(void *Data) { Target(this, Data)->Init(); }

// Puts the settings back to their defaults and builds an empty frame. Lines of an earlier frame do
// not carry over, as that frame is destroyed first. The other methods test Frame for null before
// they use it.
void TextMenu::Init() {
    Margin = 4;
    Level = 0;
    Placement = 3;
    LineAlign = 0;
    OpenOnClick = FillParent = ShowHolder = true;
    HoverHighlight = IsTopMenu = HasScroller = false;
    MaxFrameHeight = 1000;
    CursorKind = 0;
    if (Frame != nullptr) {
        Frame->Destroy();
    }
    Frame = new FrameWidget;
    if (Frame == nullptr) {
        return;
    }
    const bool Named = Name.Length() != 0;
    if (Named) {
        Frame->Name.Assign(Name);
    }
    Frame->Flags2 |= WidgetModal | WidgetTopmost;
    Frame->FrameKind = -3;
    Frame->Hint.Assign(" ");
    // The frame starts hidden; ShowSubmenu is what sets the flag.
    Frame->Flags &= ~WidgetVisible;
    if (Named) {
        FrameWidget *Holder = new FrameWidget;
        if (Holder != nullptr) {
            Holder->Color = 0xFFFFFFFFu;
            Holder->AllowMotion(Frame, true);
            Holder->Name.Assign("HOLDER");
            Holder->FrameTexture = -9;
            Frame->AddSubWidget(Holder);
            // The drag notice of the frame is what pins it. It is registered for named menus
            // alone, so an unnamed menu gets no pinning handler here.
            Frame->AddCallback(WN_DragStarted,
                               new wpcallback<TextMenu>(this, &TextMenu::__tmp__onStartMove, intptr_t(Holder)), false);
        }
    }
    // The closing test runs with the frame's draw and the layout with the trigger's, so a menu
    // times out without a timer of its own.
    Frame->AddCallback(WM_Draw, new wpcallback<TextMenu>(this, &TextMenu::HideSubmenu, intptr_t(this)), false);
    AddCallback(WM_Draw, new wpcallback<TextMenu>(this, &TextMenu::OnDraw), false);
    Frame->AddCallback(WM_LeftDown, new wpcallback<TextMenu>(this, &TextMenu::CloseOnClick), false);
    // The second zero arrives as Forced, which sends a hover through the delay and key tests of
    // ShowSubmenu; ShowOnClick passes ForcedOpen to skip them.
    AddCallback(WN_DrawnUnderPointer, new wpcallback<TextMenu>(this, &TextMenu::ShowSubmenu, intptr_t(0), intptr_t(0)),
                false);
    AddCallback(WM_LeftDown, new wpcallback<TextMenu>(this, &TextMenu::ShowOnClick), false);
    AddCallback(WM_LeftUp, new wpcallback<BaseWidget>(this, &BaseWidget::skip_lclick), false);
    AddSubWidget(Frame);
}

TextWidget *TextMenu::AddLine(const char *Text, const char *HintID, BaseWidget *Container) {
    if (Frame == nullptr) {
        return nullptr;
    }
    if (Text == nullptr) {
        Text = "";
    }
    TextWidget *Line = new TextWidget;
    if (Line == nullptr) {
        return nullptr;
    }
    // The name keeps the text as given, behind a "$": "#Open" makes a line named "$#Open". The
    // prefix also keeps a line from being taken for the holder, which SetupPositions finds by the
    // bare name "HOLDER".
    Line->Name.Assign("$");
    Line->Name.Add(Text);
    const char *Shown = DisplayText(Text);
    Line->Font = 12;
    Line->SetHint(HintID);
    Line->Text.Assign(Shown);
    Line->Align = LineAlign;
    Line->Width = float(GetTextWidth(Line->Text.cpchar()));
    Line->Height = float(GetTextHeight() + 3);
    // Put first among the line's draw callbacks, so that the highlight lies under what the later
    // ones draw.
    Line->AddFirstCallback(WM_Draw, new wpcallback<TextMenu>(this, &TextMenu::DrawSel, intptr_t(Line)), false);
    if (Container != nullptr) {
        const int n = Container->SubWidgets.Count();
        if (n > 0 && Container->SubWidgets[n - 1] != nullptr) {
            Line->Y = Line->Height + Container->SubWidgets[n - 1]->Y;
        }
        Container->AddSubWidget(Line);
    } else {
        Frame->AddSubWidget(Line);
    }
    SetupPositions();
    Frame->Flags |= WidgetHoverShield;
    return Line;
}

void TextMenu::AddSeparator() {
    if (Frame == nullptr) {
        return;
    }
    FrameWidget *Sep = new FrameWidget;
    BaseWidget *Spacer = new BaseWidget;
    // Neither widget has a parent yet, so both are deleted directly; deleting a null pointer does
    // nothing.
    if (Sep == nullptr || Spacer == nullptr) {
        delete Sep;
        delete Spacer;
        return;
    }
    Sep->Width = 0;
    Sep->Height = 2;
    Sep->X = -2;
    Sep->FrameTexture = -257;
    Sep->Color = InterfaceColors::InterfaceColor();
    Sep->AddFirstCallback(WM_Draw, new wpcallback<TextMenu>(this, &TextMenu::DrawSep, intptr_t(Frame)), false);
    Frame->AddSubWidget(Sep);
    // The spacer adds 2 pixels below the rule, so a separator takes 4 of the menu's height.
    Spacer->Width = 6;
    Spacer->Height = 2;
    Frame->AddSubWidget(Spacer);
    SetupPositions();
}

BaseWidget *TextMenu::AddPanel() {
    BaseWidget *Panel = Frame != nullptr ? new BaseWidget : nullptr;
    if (Panel == nullptr) {
        return nullptr;
    }
    // The layout stacks a panel by its Height, which is not set here and is left to the caller;
    // the width is stretched to that of the menu.
    Panel->Name.Assign("Panel");
    Panel->Width = 10;
    Frame->AddSubWidget(Panel);
    return Panel;
}

TextMenu *TextMenu::AddSubmenu(TextWidget *Line, const char *) {
    if (Line == nullptr) {
        return nullptr;
    }
    DString SubName;
    if (Name.Length() != 0) {
        SubName.Assign("SUB_");
        SubName.Add(Name);
    }
    TextMenu *Sub = new TextMenu(1, 0, SubName.cpchar());
    if (Sub == nullptr) {
        return nullptr;
    }
    // The deeper level keeps HideMenuWorker from closing the parent menu when this one opens.
    Sub->Level = Level + 1;
    Sub->HoverHighlight = true;
    Sub->Color = InterfaceColors::InterfaceColor();
    // With this off, hovering is not refused in ShowSubmenu, and a click does not toggle the
    // frame.
    Sub->OpenOnClick = false;
    Line->AddSubWidget(Sub);

    if (DrawTexRect *Arrow = AddSubmenuArrow(Line)) {
        // The line's width changes with each layout, so the arrow is moved to the right end
        // whenever it is drawn.
        Arrow->AddCallback(WM_Draw, new wpcallback<TextMenu>(this, &TextMenu::AlignSub, intptr_t(Line)), false);
    }
    return Sub;
}

DrawTexRect *AddSubmenuArrow(TextWidget *Line) {
    DrawTexRect *Arrow = WholeTexture(RightArrowTexture());
    if (Arrow != nullptr) {
        Arrow->Width = Arrow->Height = 16;
        Arrow->Y = float(int((Line->Height - 16) / 2));
        Arrow->Color = InterfaceColors::FontColor();
        Arrow->KillCallback(WM_LeftDown);
        Arrow->KillCallback(WM_LeftUp);
        Line->AddSubWidget(Arrow);
    }
    Line->AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(Line, &BaseWidget::skip_lclick), false);
    Line->AddCallback(WM_LeftUp, new wpcallback<BaseWidget>(Line, &BaseWidget::skip_lclick), false);
    return Arrow;
}

void TextMenu::DelLine(int Index) {
    if (Frame == nullptr || Index < 0) {
        return;
    }
    // Counted among the live children, as if the removed ones were gone already.
    for (int i = 0, k = 0; i < Frame->SubWidgets.Count(); i++) {
        BaseWidget *c = Frame->SubWidgets[i];
        if (!BaseWidget::IsLive(c)) {
            continue;
        }
        if (k++ == Index) {
            c->Destroy();
            SetupPositions();
            return;
        }
    }
}

// Finds the holder and the scroller, stacks the other children while noting the widest and the
// lowest, then gives them one common width and sizes the holder and the frame around them. Nothing
// is remembered about single lines, so a changed text or visibility shows up at the next run.
void TextMenu::SetupPositions() {
    if (Frame == nullptr) {
        return;
    }
    const int m = Margin;
    const int L = m + 4;
    // A menu above or below its trigger is at least as wide as the trigger: with a width of 100
    // and a margin of 4, L is 8 and c is 92, and the frame becomes 4 + 92 + 4 = 100. A menu at the
    // side has a floor of 32 instead.
    const float c = Placement != 0 && Placement != 1 ? Width - float(L) : 32.0f;
    ClassArray<BaseWidget> &Kids = Frame->SubWidgets;

    FrameWidget *Holder = nullptr;
    VScroller *Scroller = nullptr;
    for (int i = 0; i < Kids.Count(); i++) {
        BaseWidget *k = Kids[i];
        if (!BaseWidget::IsLive(k)) {
            continue;
        }
        if (Holder == nullptr && std::strcmp(k->Name.cpchar(), "HOLDER") == 0) {
            Holder = dynamic_cast<FrameWidget *>(k);
        } else if (Scroller == nullptr) {
            Scroller = dynamic_cast<VScroller *>(k);
        }
    }
    const float s = Scroller != nullptr ? Scroller->Position : 0.0f;
    // Forgetting the holder also gives back its room at the top; the hidden strip is then passed
    // over by the visibility test below.
    if (Holder != nullptr && !ShowHolder) {
        Holder->Flags &= ~WidgetVisible;
        Holder = nullptr;
    }
    // New lines are appended and would end up behind the scroller, so it is moved back to the end
    // of the list. The loop stops one short because a scroller already last needs no move.
    if (Scroller != nullptr) {
        for (int i = 0; i + 1 < Kids.Count(); i++) {
            if (Kids[i] == Scroller) {
                Kids.Del(i, 1);
                Kids.Add(Scroller);
                break;
            }
        }
    }

    const bool IsPinned = Pinned(Frame);
    const float Top = Holder == nullptr ? 0.0f : IsPinned ? 12.0f : 6.0f;
    // Only y carries the scroll offset. Since e starts at Top, a menu without lines still keeps
    // the holder's room.
    float y = Top - s, e = Top;
    Frame->PadTop = Frame->PadRight = Frame->PadBottom = float(m);
    Frame->Flags |= WidgetHoverShield;

    float f = 0;
    for (int i = 0; i < Kids.Count(); i++) {
        BaseWidget *k = Kids[i];
        // Hidden children take no room and do not widen the menu, though the next loop still gives
        // them the common width.
        if (!Laid(k, Holder, Scroller) || !k->IsVisible()) {
            continue;
        }
        k->X = float(L);
        k->Y = y;
        y += k->Height;
        float Need = float(L) + k->Width;
        if (TextWidget *t = dynamic_cast<TextWidget *>(k)) {
            // Measured from the text and not from Width, which the previous run stretched;
            // otherwise the lines themselves would hold the menu at its widest. With L at 8, a
            // text of 60 and a hot key of 30, the need is 8 + 60 + 30 + 16 = 114.
            Need = float(L + t->GetRealWidth() + GetTextWidth(GetHotKeyHelper(t->HotKey, t->Flags2)) + 16);
        }
        f = std::max(f, Need);
        e = std::max(e, y);
    }
    const float W = std::max(c, f);
    for (int i = 0; i < Kids.Count(); i++) {
        if (Laid(Kids[i], Holder, Scroller)) {
            Kids[i]->Width = W - float(L);
        }
    }

    if (Holder != nullptr) {
        Holder->Height = 16;
        Holder->Text.Assign("");
        if (!IsPinned) {
            Holder->Width = W + 2;
            Holder->Y = -2;
            Holder->X = 3;
            Holder->FrameTexture = -9;
            Holder->Color = 0xFFFFFFFFu;
            // Back in its place, the strip loses everything after its first child, and with that a
            // close box from the time it was pinned.
            for (int i = 1; i < Holder->SubWidgets.Count(); i++) {
                if (BaseWidget::IsLive(Holder->SubWidgets[i])) {
                    Holder->SubWidgets[i]->Destroy();
                }
            }
        } else {
            Holder->Width = W + 6;
            Holder->Y = -4;
            Holder->X = 1;
            Holder->FrameTexture = -3;
            Holder->Color = TabColors::ActiveTabColor();
            Holder->Align = 0;
            // The title is the text of the line the menu hangs on; over any other parent it stays
            // empty, as set above.
            if (TextWidget *Title = dynamic_cast<TextWidget *>(GetParentWidget())) {
                Holder->Text.Assign(Title->Text);
            }
            Holder->TextColor = TabColors::ActiveTabFontColor();
            Holder->OwnColor = 1;
            DrawTexRect *Box = nullptr;
            for (int i = 0, k = 0; i < Holder->SubWidgets.Count(); i++) {
                // The box is sought as the second live child, not at index 1, because a destroyed
                // one can stay in the list until the tree's next pass.
                if (BaseWidget::IsLive(Holder->SubWidgets[i]) && k++ == 1) {
                    Box = dynamic_cast<DrawTexRect *>(Holder->SubWidgets[i]);
                }
            }
            // Made only when none was found: this code runs at every draw and would otherwise add
            // a box each time.
            if (Box == nullptr && (Box = WholeTexture(CloseTexture())) != nullptr) {
                Box->Color = TabColors::ActiveTabFontColor();
                Box->CursorKind = 0;
                Box->AddCallback(WM_LeftDown, new wpcallback<TextMenu>(this, &TextMenu::CloseMenu, intptr_t(Frame)), false);
                Holder->AddSubWidget(Box);
            }
            if (Box != nullptr) {
                Box->Width = Box->Height = 16;
                Box->X = Holder->Width - 16;
                Box->Y = (Holder->Height - 16) / 2;
            }
        }
    }

    Frame->Width = float(m) + W + 4;
    Frame->Height = float(m) + e + 4;
    const float Max = float(MaxFrameHeight);
    if (Frame->Height > Max && !HasScroller) {
        // Init alone clears this flag, so from now on the frame keeps MaxFrameHeight.
        HasScroller = true;
        const float Full = Frame->Height;
        // Cut first, so that the scroller is made as tall as the frame it scrolls.
        Frame->Height = Max;
        if (VScroller *New = Frame->AssignScroller("")) {
            New->Height -= 7;
            New->Y += 3;
            // Range is the part that does not fit: 1300 of content in a frame of 1000 leaves 300
            // to scroll.
            New->Range = Full - Max;
            New->Page = Max;
        }
    } else if (HasScroller) {
        if (Scroller != nullptr) {
            // A menu that shrank has nothing more to scroll.
            Scroller->Range = std::max(0.0f, Frame->Height - Max);
            Scroller->Page = Max;
        }
        Frame->Height = Max;
    }
    if (HasScroller) {
        Frame->Flags |= WidgetClipChildren;
    } else {
        Frame->Flags &= ~WidgetClipChildren;
    }
}

bool TextMenu::ShowSubmenu(intptr_t, intptr_t Forced) {
    if (Frame == nullptr) {
        return false;
    }
    // A click menu does not open by hovering, except in a menu bar where a click has already
    // opened one. ShowOnClick gets round this by clearing OpenOnClick during its call.
    const bool Refused = OpenOnClick && !(IsTopMenu && TopMenuActive);
    // A torn-off hover menu is left alone while the pointer is over its trigger. With key 1 down
    // the pin is dropped below, though an unforced call then still returns without opening.
    if (Pinned(Frame) && !OpenOnClick) {
        if (!_KEY(1)) {
            return false;
        }
    }
    Frame->Flags2 &= ~WidgetPinned;
    if (Forced != ForcedOpen) {
        if (_KEY(1) || WidgetTimeMs() - LeaveTime <= Widgets::ShowSubmTime) {
            return false;
        }
    }
    if (Refused) {
        return false;
    }
    const Rct vp = IRS->GetViewPort();
    const float VW = vp.w, VH = vp.h;
    const float SX = ScreenX, SY = ScreenY, w = Width, h = Height;
    const float fw = Frame->Width, fh = Frame->Height, FY = Frame->ScreenY;
    // The side is chosen anew at each opening from where the trigger stands, so Placement may
    // change between 0 and 1. In the upper half the top edges line up, in the lower half the
    // bottom ones: a trigger 20 high and a frame of 200 give a Y of -180.
    if (Placement == 0 || Placement == 1) {
        if (SX < VW / 2) {
            Placement = 1;
            Frame->X = w;
        } else {
            Placement = 0;
            Frame->X = -fw;
        }
        Frame->Y = SY < VH / 2 ? 0 : h - fh;
    } else {
        if (Placement == 3) {
            // Tested with the frame's screen position as it was on entry. In a view 800 high, a
            // frame 300 high at 500 ends at 800, beyond 760, and starts below 380, so it goes
            // above. Placement then stays 2 until something else sets it.
            if (FY + fh > VH - 40 && FY > VH / 2 - 20) {
                Placement = 2;
                Frame->Y = -fh;
            } else {
                Frame->Y = h;
            }
        } else {
            Frame->Y = -fh;
        }
        Frame->X = SX < VW / 2 ? 0 : w - fw;
    }
    // The call can come again while the frame is open, so the tree is walked for rivals only on
    // the change from hidden to shown.
    if (!Frame->IsVisible()) {
        HideAllThisLevelMenu();
    }
    Frame->Flags |= WidgetVisible;
    Frame->Flags2 |= WidgetModal;
    return true;
}

bool TextMenu::ShowOnClick() {
    if (OpenOnClick && Frame != nullptr) {
        if (Frame->IsVisible()) {
            Frame->Flags &= ~WidgetVisible;
            if (IsTopMenu) {
                TopMenuActive = false;
            }
        } else {
            // Cleared for the length of the call so that ShowSubmenu does not refuse a click menu,
            // then put back.
            OpenOnClick = false;
            ShowSubmenu(0, ForcedOpen);
            OpenOnClick = true;
            if (IsTopMenu) {
                TopMenuActive = true;
            }
        }
    }
    // The press is used up even for a hover submenu, which gets here without being toggled.
    Widgets::lPressed = false;
    return true;
}

bool TextMenu::HideSubmenu(intptr_t) {
    if (Frame == nullptr) {
        return false;
    }
    bool Inside = Hot(Frame);
    // The children are asked too, since the pointer may be on one of them and not on the frame
    // itself.
    for (int i = 0; !Inside && i < Frame->SubWidgets.Count(); i++) {
        Inside = CheckMouseOver(Frame->SubWidgets[i]);
    }
    const int Now = WidgetTimeMs();
    const bool Open = Frame->IsVisible() && (Frame->Flags2 & WidgetAuxiliary) == 0 && Inside;
    // The trigger's last hover counts for twice as long as the frame's, which leaves time to cross
    // from one to the other: with HideSubmTime at 200, the frame outlasts the trigger's hover by
    // 400 and its own by 200.
    if (Open || Hot(this) || Now - HoverTime <= 2 * Widgets::HideSubmTime ||
        Now - Frame->HoverTime <= Widgets::HideSubmTime || Pinned(Frame)) {
        return false;
    }
    Frame->Flags &= ~WidgetVisible;
    // While the pointer is still on the menu bar the mode stays on, so that moving to the next
    // title opens its menu.
    if (Widgets::MouseY > UiShellHooks::MenuHeight()) {
        TopMenuActive = false;
    }
    return false;
}

void HideMenuWorker(BaseWidget *w, TextMenu *Menu) {
    if (w == nullptr || Menu == nullptr) {
        return;
    }
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        BaseWidget *c = w->SubWidgets[i];
        if (c == nullptr || !c->IsVisible()) {
            continue;
        }
        TextMenu *Other = dynamic_cast<TextMenu *>(c);
        if (Other != nullptr && Other != Menu && Other->Level == Menu->Level && Other->Frame != nullptr &&
            !Pinned(Other->Frame)) {
            Other->Frame->Flags &= ~WidgetVisible;
            continue;
        }
        // Menus of other levels are walked through, which is how a level 1 submenu is found below
        // a line of a level 0 menu.
        HideMenuWorker(c, Menu);
    }
}

void TextMenu::HideAllThisLevelMenu() { HideMenuWorker(UiShellHooks::Root(), this); }

bool TextMenu::CloseOnClick() {
    if (Frame != nullptr && !Pinned(Frame)) {
        // The mouse-over flag goes too, so that Hot does not report a pointer over a frame no
        // longer shown.
        Frame->Flags &= ~(WidgetMouseOver | WidgetVisible);
        Widgets::lPressed = false;
    }
    return true;
}

void TextMenu::CloseMenu(intptr_t FrameArg) {
    BaseWidget *f = reinterpret_cast<BaseWidget *>(FrameArg);
    if (f != nullptr) {
        // Were the pin left on, ShowSubmenu would turn a hover submenu away at its next opening.
        f->Flags2 &= ~WidgetPinned;
        f->Flags &= ~WidgetVisible;
    }
}

void TextMenu::__tmp__onStartMove(intptr_t) {
    if (Frame != nullptr) {
        // The next layout sees the pin and turns the strip into a title with a close box.
        Frame->Flags2 |= WidgetPinned;
    }
}

bool TextMenu::OnDraw() {
    BaseWidget *p = GetParentWidget();
    if (p == nullptr) {
        return false;
    }
    // The trigger covers its parent exactly, so pointing at the line or title counts as pointing
    // at the menu.
    if (FillParent) {
        Width = p->Width;
        Height = p->Height;
        X = Y = 0;
        if (Hot(this) && HoverHighlight) {
            // The mask caps the alpha and keeps the colour: 0xFF becomes 0x40. The flush sends the
            // rectangle out before whatever is drawn next.
            rsRect(Upward({ScreenX, ScreenY, p->Width, p->Height}), 0.0f, InterfaceColors::HighlightColor() & 0x40FFFFFFu);
            rsFlush();
        }
    }
    // Comes after the size is copied, because the least width of a drop-down is taken from Width.
    SetupPositions();
    return false;
}

bool TextMenu::DrawSel(intptr_t LineArg) {
    BaseWidget *Line = reinterpret_cast<BaseWidget *>(LineArg);
    if (Line != nullptr && Frame != nullptr && Hot(Line)) {
        // The bar spans the frame, not the line: for a frame at 40 that is 120 wide it runs from
        // 43 to 157.
        DrawFrame(Upward({Frame->ScreenX + 3, Line->ScreenY, Frame->Width - 6, Line->Height + 1}), -1, Rct{0, 0, 1, 1},
                  InterfaceColors::HighlightColor() & 0x80FFFFFFu, -1, 1, 1);
    }
    return false;
}

// Trims the rule at draw time, when the frame's width is settled. With a margin of 4 and W at 100
// the frame is 108 wide, so the rule gets 90 where the layout gave it 92. The argument is the
// frame; the rule is reached through CurrentWidget.
bool TextMenu::DrawSep(intptr_t FrameArg) {
    BaseWidget *f = reinterpret_cast<BaseWidget *>(FrameArg);
    if (f != nullptr && CurrentWidget != nullptr) {
        CurrentWidget->Width = f->Width - 18;
    }
    return false;
}

bool TextMenu::AlignSub(intptr_t LineArg) {
    BaseWidget *Line = reinterpret_cast<BaseWidget *>(LineArg);
    if (Line != nullptr && CurrentWidget != nullptr) {
        CurrentWidget->X = Line->Width - CurrentWidget->Width;
    }
    return false;
}
