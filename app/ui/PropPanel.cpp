/*
 * Builds the pop-up command panels of a widget and opens them at the pointer. A panel is made
 * hidden as a direct child of its owner, and the caller then appends lines, each of which goes
 * under the lowest live one and stretches the panel to fit. A right click on the owner, or a left
 * click on the property button of a docked window, runs the same handler, which checks that the
 * panel is still a child, places it inside the viewport and shows it. Lines named with a leading
 * "$" take their hotkey from the command of that name.
 */
#include "app/ui/PropPanel.h"

#include "app/render/IRenderSystem.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"
#include "app/ui/WidgetRouting.h"
#include "comms/render/RenderLookup.h"

#include <algorithm>
#include <iterator>

namespace {

// One cached ID is kept per theme, so a change of theme picks the other picture without mixing up
// the two.
int PropertyTexture() {
    static comms::cRenderCachedID Light, Dark;
    return IsDark() ? KeptTexture(Dark, "textures/dark/property.tga")
                    : KeptTexture(Light, "textures/light/property.tga");
}

// The hidden pop-up frame both kinds of panel share, named Name while it is added.
FrameWidget *NewPanel(BaseWidget *Owner, const char *Name) {
    FrameWidget *p = new FrameWidget;
    if (p == nullptr) {
        return nullptr;
    }
    p->Name.Assign(Name);
    p->Flags &= ~WidgetVisible;
    p->Flags2 |= WidgetTopmost;
    p->FrameKind = -3;
    p->Hint.Assign(" ");
    p->X = p->Y = p->Width = p->Height = 0;
    Owner->AddSubWidget(p);
    p->Name.Assign("PROPPANEL");
    p->AddCallback(WM_Draw, new wpcallback<BaseWidget>(p, &BaseWidget::HideSubmenuSimple, intptr_t(p)), false);
    p->AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(p, &BaseWidget::CloseOnClick), false);
    return p;
}


} // namespace

void RefreshHotkeysAssignment(BaseWidget *Root) {
    // A marked widget keeps its keys, and so does everything under it.
    if (Root == nullptr || (Root->Flags & WidgetDeadMask) != 0) {
        return;
    }
    const char *Name = Root->Name.cpchar();
    if (Name[0] == '$') {
        int Key = 0;
        unsigned Mods = 0;
        // A command found with key code 0 counts as having no hotkey, so its modifiers are cleared
        // too.
        const bool Has = WidgetRoutingHooks::GetHotKey(Name + 1, Key, Mods) && Key != 0;
        Root->HotKey = Has ? Key : 0;
        // Only the three modifier bits are replaced; Flags2 also carries unrelated bits such as
        // WidgetTopmost, which must survive.
        Root->Flags2 = (Root->Flags2 & ~(HotKeyShift | HotKeyAlt | HotKeyCtrl)) |
                       (Has ? Mods & (HotKeyShift | HotKeyAlt | HotKeyCtrl) : 0u);
    }
    for (int i = 0; i < Root->SubWidgets.Count(); i++) {
        RefreshHotkeysAssignment(Root->SubWidgets[i]);
    }
}

// The new panel's address travels as the callback argument, and the handler runs on this widget
// because it looks the panel up among its own children. The caller fills the returned panel with
// lines.
BaseWidget *BaseWidget::AssignPropPanel(bool AutoSize) {
    FrameWidget *p = NewPanel(this, "PROPPANEL");
    if (p == nullptr) {
        return nullptr;
    }
    AddDependentCallback(p, WM_RightUp, new wpcallback<BaseWidget>(this, &BaseWidget::_tmp_PropRClick, intptr_t(p)),
                         false);
    AddCallback(WM_RightDown, new wpcallback<BaseWidget>(this, &BaseWidget::skip_rclick), false);
    if (AutoSize) {
        p->AddCallback(WM_Draw, new wpcallback<BaseWidget>(p, &BaseWidget::_tmp_AssignSize), false);
    }
    return p;
}

BaseWidget *BaseWidget::AssignDockPropPanel() {
    DrawTexRect *Button = new DrawTexRect;
    if (Button == nullptr) {
        return nullptr;
    }
    Button->SetIcon(PropertyTexture(), 0, 1, 1);
    const uint32_t Ink = InterfaceColors::FontColor();
    std::fill(std::begin(Button->CornerColors), std::end(Button->CornerColors), Ink);
    Button->Width = Button->Height = 16;
    // The 16-pixel button overhangs the window: at Width 200 it spans 188 to 204, and it ends 4
    // pixels above the top edge. WidgetUnclipped is set below for that reason.
    Button->X = Width - 12;
    Button->Y = -20;
    Button->CursorKind = 0;
    Button->Flags |= WidgetUnclipped;
    Button->AssignMouseHighlight(0xFFFFFFFFu, 0xA0FFFFFFu);
    Button->AddFirstCallback(WM_Draw, new wpcallback<BaseWidget>(Button, &BaseWidget::_tmp_PlaceDockProp), false);
    AddSubWidget(Button);
    FrameWidget *p = NewPanel(this, "DOCKPROP");
    if (p == nullptr) {
        return nullptr;
    }
    // Bound to the window, not to the button: the handler accepts a panel only if it is a child of
    // the widget it runs on.
    Button->AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(this, &BaseWidget::_tmp_PropRClick, intptr_t(p)), false);
    return p;
}

BaseWidget *BaseWidget::AddPropPanelElement(const char *Text, const char *HintID, bool Named) {
    FrameWidget *l = new FrameWidget;
    if (l == nullptr) {
        return nullptr;
    }
    if (Text == nullptr) {
        Text = "";
    }
    l->Color = 0x00FFFFFFu;
    l->HoverColor = 0x40FFFFFFu;
    l->Font = 12;
    l->Align = 0;
    l->Text.Assign(Text);
    l->SetHint(HintID);
    // A frame swallows left clicks; a line lets them through to the panel, which closes once a
    // line was chosen (a submenu's line swallows them again, to stay open).
    l->KillCallback(WM_LeftDown);
    l->AddCallback(WM_LeftDown, new wpcallback<TextWidget>(l, &TextWidget::pre_click), true);
    l->AddCallback(WM_LeftDown, new wpcallback<TextWidget>(l, &TextWidget::click), true);
    // The first line starts at 4; a later one starts at the lowest bottom edge among the live
    // children.
    float y = 4;
    for (int i = 0; i < SubWidgets.Count(); i++) {
        const BaseWidget *c = SubWidgets[i];
        if (BaseWidget::IsLive(c)) {
            y = std::max(y, c->Y + c->Height);
        }
    }
    l->X = 8;
    l->Y = y;
    if (Text[0] == 0) {
        // An empty text makes a thin rule. The mask leaves at most a quarter of the alpha, so an
        // opaque 0xFF becomes 0x40.
        const uint32_t Quarter = InterfaceColors::FontColor() & 0x40FFFFFFu;
        l->Height = 2;
        l->Color = l->HoverColor = Quarter;
        l->FrameKind = -4;
        l->Flags |= WidgetKeepHoverColor;
    } else {
        int h = GetTextHeight();
        if (l->IconTexture != -1) {
            h = std::max(h, l->IconHeight);
        }
        l->Height = float(h + 4);
    }
    if (Named) {
        l->Name.Assign("$");
        l->Name.Add(Text);
        // The hotkey must be known before the width is measured below, since its text is part of
        // the line.
        RefreshHotkeysAssignment(l);
    }
    float w = float(l->GetRealWidth() + 16);
    const char *Key = GetHotKeyHelper(l->HotKey, l->Flags2);
    if (Key[0] != 0) {
        w += float(GetTextWidth(Key) + 20);
    }
    l->Width = w;
    AddSubWidget(l);
    Height = float(int(l->Height + l->Y) + 4);
    // The panel only ever widens. A text 100 wide with a key 30 wide gives a line of 100 + 16 + 30
    // + 20 = 166 and a panel of at least 182; the loop then stretches the earlier lines too,
    // leaving 8 pixels on either side.
    Width = std::max(Width, l->Width + 16);
    for (int i = 0; i < SubWidgets.Count(); i++) {
        if (SubWidgets[i] != nullptr) {
            SubWidgets[i]->Width = Width - 16;
        }
    }
    return l;
}

BaseWidget *BaseWidget::AddLine(const char *Key, const char *HintID, bool Named) {
    return AddPropPanelElement(TextManager::GetText(Key != nullptr ? Key : ""), HintID, Named);
}

TextMenu *BaseWidget::AddPropPanelSubmenu(TextWidget *Line) {
    if (Line == nullptr) {
        return nullptr;
    }
    TextMenu *Sub = new TextMenu(1, 1, nullptr);
    if (Sub == nullptr) {
        return nullptr;
    }
    Sub->HoverHighlight = true;
    Sub->Color = InterfaceColors::InterfaceColor();
    Sub->OpenOnClick = false;
    // The menu opens over the line it belongs to: added to the panel it would fill the panel
    // and open wherever the pointer rests on it.
    Line->AddSubWidget(Sub);
    if (DrawTexRect *Arrow = AddSubmenuArrow(Line)) {
        Arrow->AddCallback(WM_Draw, new wpcallback<BaseWidget>(Arrow, &BaseWidget::_tmp_AlignSub, intptr_t(Line)), false);
    }
    return Sub;
}

// Answers true when the panel was opened, when the cursor position can't be read or when a
// WN_PopupPanel callback took the request over, and false when the panel is not a child of this
// widget.
bool BaseWidget::_tmp_PropRClick(intptr_t PanelArg) {
    BaseWidget *p = reinterpret_cast<BaseWidget *>(PanelArg);
    POINT c{0, 0};
    if (GetCursorPos2(&c) == 0 || CallCallbacks(WN_PopupPanel)) {
        return true;
    }
    bool Child = false;
    // The pointer is only compared here, before anything is read through it, so a null panel or
    // one that has left this widget is turned away without being touched.
    for (int i = 0; i < SubWidgets.Count() && !Child; i++) {
        Child = p != nullptr && SubWidgets[i] == p;
    }
    if (!Child) {
        return false;
    }
    const Rct vp = IRS->GetViewPort();
    // Centres the panel on the pointer and keeps it in view: with the pointer at 790, a panel 100
    // wide and a viewport of 800, 740 is cut to 700. The limit at 0 is applied last, so a panel
    // larger than the viewport shows its top left part.
    const float x = std::max(0.0f, std::min(float(c.x) - p->Width / 2, vp.w - p->Width));
    const float y = std::max(0.0f, std::min(float(c.y) - p->Height / 2, vp.h - p->Height));
    p->Flags |= WidgetVisible | WidgetMouseOver;
    p->HoverTime = WidgetTimeMs();
    p->PopupMode = 1;
    p->PopupX = p->ScreenX = x;
    p->PopupY = p->ScreenY = y;
    p->Flags2 |= WidgetModal | WidgetTopmost;
    return true;
}

bool BaseWidget::_tmp_PrpPanelDraw() { return false; }
