#include "app/ui/WidgetDrawing.h"
#include "comms/core/cHookRegistry.h"

#include "app/render/DrawFrame.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "app/ui/MultilineText.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "app/ui/WidgetBehaviours.h"
#include "app/ui/WidgetRouting.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

BaseWidget *FirstRoot() { return Widgets::ActiveWidgets.Count() > 0 ? Widgets::ActiveWidgets[0] : nullptr; }

// The content rectangle of w in the adapter's y-up coordinates.
Rct ContentRect(const BaseWidget *w) {
    const float Top = w->ScreenY + w->PadTop;
    const float H = w->Height - (w->PadTop + w->PadBottom);
    return Rct{w->ScreenX + w->PadLeft, InitVP.h - Top - H, w->Width - (w->PadLeft + w->PadRight), H};
}

bool MouseOverDeep(BaseWidget *w) {
    if (w == nullptr || !w->IsVisible() || (w->Flags2 & WidgetAuxiliary) != 0) {
        return false;
    }
    if ((w->Flags & WidgetMouseOver) != 0) {
        return true;
    }
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        if (MouseOverDeep(w->SubWidgets[i])) {
            return true;
        }
    }
    return false;
}

bool AnyChildMouseOver(BaseWidget *w) {
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        if (CheckMouseOver(w->SubWidgets[i])) {
            return true;
        }
    }
    return false;
}

// A pop-up left by the pointer with the button up: whether it closes now.
bool PopupLeft(BaseWidget *w) {
    if (w->PopupMode == 0 || (w->Flags & WidgetMouseOver) != 0 || (w->Flags2 & (WidgetPinned | WidgetCollapsible)) != 0 ||
        _KEY(1)) {
        return false;
    }
    return !w->IsVisible() || (w->Flags2 & WidgetAuxiliary) != 0 || !AnyChildMouseOver(w);
}

// What the nearest clipping ancestor lets through, in screen coordinates (y down); none at the
// top of the tree. The viewport a clipping widget sets replaces its ancestors', so only the
// nearest one counts.
struct ClipBox {
    bool On = false;
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
};
ClipBox Clip;
// The widget whose draw callbacks run now while it lies wholly outside Clip.
const BaseWidget *CulledWidget = nullptr;

// Text is drawn a pixel above its widget and glyphs may reach past its edges: a margin keeps
// such ink from being lost.
constexpr float SpillMargin = 4;

bool WhollyClipped(const BaseWidget *w) {
    if (!Clip.On || (w->Flags & WidgetUnclipped) != 0 || w->PopupMode != 0) {
        return false;
    }
    const float m = SpillMargin;
    return w->ScreenX - m >= Clip.Right || w->ScreenX + w->Width + m <= Clip.Left || w->ScreenY - m >= Clip.Bottom ||
           w->ScreenY + w->Height + m <= Clip.Top;
}

// Runs w's callbacks for Code, marked culled when w lies wholly outside what is let through.
void CallDrawCallbacks(BaseWidget *w, unsigned Code) {
    const BaseWidget *Saved = CulledWidget;
    CulledWidget = WhollyClipped(w) ? w : nullptr;
    w->CallCallbacks(Code);
    CulledWidget = Saved;
}

// Runs Body with the viewport set to w's content when it clips its children.
template <class F> void Clipped(BaseWidget *w, F Body) {
    if ((w->Flags & WidgetClipChildren) == 0) {
        Body();
        return;
    }
    const Rct Saved = IRS->GetViewPort();
    const ClipBox SavedClip = Clip;
    IRS->SetViewPort(ContentRect(w));
    const float Left = w->ScreenX + w->PadLeft, Top = w->ScreenY + w->PadTop;
    Clip = {true, Left, Top, Left + w->Width - (w->PadLeft + w->PadRight), Top + w->Height - (w->PadTop + w->PadBottom)};
    Body();
    Clip = SavedClip;
    IRS->SetViewPort(Saved);
}

// Draws the children in order; a callback may change the list, so it is read anew each time.
// Drawing a widget runs its callback table, whose array and records lie apart in memory: while
// child i draws, the drawing records of child i + 1, the array of child i + 2 and the table of
// child i + 3 are asked for, each from what the step before brought in.
void DrawChildren(BaseWidget *w) {
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        BaseWidget *const *Kids = w->SubWidgets.ToPtr();
        const int n = w->SubWidgets.Count();
        if (i + 3 < n && Kids[i + 3] != nullptr) {
            __builtin_prefetch(&Kids[i + 3]->Callbacks);
        }
        if (i + 2 < n && Kids[i + 2] != nullptr) {
            __builtin_prefetch(Kids[i + 2]->Callbacks.ToPtr());
        }
        if (i + 1 < n && Kids[i + 1] != nullptr) {
            const BaseWidget *Next = Kids[i + 1];
            const DynArray<WBaseCallback *> &Table = Next->Callbacks;
            for (int k = 0; k < Table.Count(); k++) {
                if (Next->MayHandle(k, WM_Draw)) {
                    __builtin_prefetch(Table[k]);
                }
            }
        }
        if (Kids[i] != nullptr) {
            Kids[i]->_draw();
        }
    }
}

// The child list's link to its widget, written only when it changed: a frame that changes
// nothing leaves the widgets' lines clean.
void LinkChildren(BaseWidget *w) {
    if (w->SubWidgets.parent != w) {
        w->SubWidgets.SimplySetParent(w);
    }
}

bool Drawable(const BaseWidget *r) { return r != nullptr && (!Widgets::SkipInterfaceMode || r == WidgetDrawHooks::MainRoot()); }

uint32_t DefaultHintsColor() { return 0xFF3C3C3Cu; }
uint32_t DefaultHintsTextColor() { return 0xFFFFFFFFu; }
int NoMenu() { return 0; }
bool NoSpecificHint(const char *, int &, int &) { return false; }
void NoSpecificHints(int, int, const char *) {}

} // namespace

#define PELM_WIDGET_DRAW_HOOKS_ENTRIES(X, T)          \
    X(T, MainRoot, FirstRoot, Seam)                   \
    X(T, HintsColor, DefaultHintsColor, Hook)         \
    X(T, HintsTextColor, DefaultHintsTextColor, Hook) \
    X(T, MenuHeight, NoMenu, Hook)                    \
    X(T, SpecificHintRect, NoSpecificHint, Hook)      \
    X(T, HandleSpecificHints, NoSpecificHints, Hook)
PELM_HOOK_TABLE(WidgetDrawHooks, PELM_WIDGET_DRAW_HOOKS_ENTRIES)

bool Widgets::SkipInterfaceMode = false;

bool CheckMouseOver(BaseWidget *w) { return MouseOverDeep(w); }

bool PaintCulled(const BaseWidget *w) { return w != nullptr && w == CulledWidget; }

void BaseWidget::_draw() {
    if (PopupLeft(this)) {
        HoverTime = WidgetTimeMs() - 1000;
        if (CheckIfInDock()) {
            PopupMode = 0;
        } else {
            Flags &= ~WidgetVisible;
            return;
        }
    }
    if (!IsVisible()) {
        return;
    }
    LinkChildren(this);
    if ((Flags2 & WidgetTopmost) != 0) {
        return;
    }
    if ((Flags & (WidgetMouseOver | WidgetLeftPressed)) == WidgetLeftPressed) {
        Flags &= ~WidgetLeftPressed;
    }
    if ((Flags & WidgetUnclipped) != 0) {
        const Rct Saved = IRS->GetViewPort();
        IRS->SetViewPort(InitVP);
        CallCallbacks(WM_Draw);
        IRS->SetViewPort(Saved);
    } else {
        CallDrawCallbacks(this, WM_Draw);
    }
    if ((Flags & WidgetMouseOver) != 0) {
        CallDrawCallbacks(this, WN_DrawnUnderPointer);
    }
    Clipped(this, [this] { DrawChildren(this); });
}

void BaseWidget::_drawTopmost() {
    if ((Flags2 & WidgetTopmost) != 0 && PopupLeft(this)) {
        HoverTime = WidgetTimeMs() - 1000;
        PopupMode = 0;
    }
    if (!IsVisible()) {
        return;
    }
    LinkChildren(this);
    if ((Flags2 & WidgetTopmost) != 0) {
        CallDrawCallbacks(this, WM_Draw);
        if ((Flags & WidgetMouseOver) != 0) {
            CallDrawCallbacks(this, WN_DrawnUnderPointer);
        }
        Clipped(this, [this] { DrawChildren(this); });
    }
    for (int i = 0; i < SubWidgets.Count(); i++) {
        if (SubWidgets[i] != nullptr) {
            SubWidgets[i]->_drawTopmost();
        }
    }
}

void Widgets::DrawWidgets() {
    FrameRects.Clear();
    for (int i = 0; i < ActiveWidgets.Count(); i++) {
        BaseWidget *r = ActiveWidgets[i];
        if (!Drawable(r)) {
            continue;
        }
        r->ScreenX = r->X + r->PadLeft;
        r->ScreenY = r->Y + r->PadTop;
        r->_setup_positions();
    }
    for (int i = 0; i < ActiveWidgets.Count(); i++) {
        if (Drawable(ActiveWidgets[i])) {
            ActiveWidgets[i]->_draw();
        }
    }
    for (int i = 0; i < ActiveWidgets.Count(); i++) {
        if (ActiveWidgets[i] != nullptr) {
            ActiveWidgets[i]->_drawTopmost();
        }
    }
    DrawHint();
    FlushUText();
}

namespace {

const int HintWrap = 300, HintFont = 12;

// The hint beside the pointer, once the pointer has rested there for 400 ms.
void DrawLocalHint(const char *Hint, float VW, float VH) {
    static bool Started = false;
    static int px = 0, py = 0, t = 0;
    const int Now = WidgetTimeMs();
    const int x = Widgets::MouseX, y = Widgets::MouseY;
    if (!Started || std::abs(x - px) > 3 || std::abs(y - py) > 3) {
        Started = true;
        px = x, py = y, t = Now;
    }
    const int Elapsed = Now - t;
    if (std::strlen(Hint) <= 1 || Elapsed <= 400) {
        return;
    }
    const bool Special = std::strstr(Hint, "@@@") != nullptr;
    int w = HintWrap, h = 0;
    if (Special) {
        w = 0;
        if (!WidgetDrawHooks::SpecificHintRect(Hint, w, h)) {
            return;
        }
    } else {
        h = DrawMultilineText(0, 0, Hint, HintFont, 0, w, 0, 0, false);
    }
    Rct Box{float(x), float(y), float(w), float(h)};
    if (Box.x > VW / 2) {
        Box.x -= Box.w;
    }
    if (Box.y > VH - Box.h - 60) {
        Box.y -= Box.h;
    }
    if (!Special) {
        Box = {Box.x - 2, Box.y - 2, Box.w + 4, Box.h + 4};
    }
    DynArray<Rct> Obstacles;
    Obstacles.Add({0, 0, float(IRS_Services::LeftToolsetWidth()), 100000});
    Obstacles.Add({0, 0, 10000, float(WidgetDrawHooks::MenuHeight())});
    Obstacles.Add({VW, 0, 10000, 100000});
    for (int i = 0; i < FrameRects.Count(); i++) {
        Obstacles.Add(FrameRects[i]);
    }
    for (int Round = 0; Round < 4; Round++) {
        for (int i = Obstacles.Count() - 1; i >= 0; i--) {
            PushRectOf(Obstacles[i], Box);
        }
    }
    rsFlush();
    FrameRects.Clear();
    if (Special) {
        WidgetDrawHooks::HandleSpecificHints(int(Box.x), int(Box.y), Hint);
        return;
    }
    const uint32_t Alpha = uint32_t(std::min(Elapsed - 400, 255)) << 24;
    DrawFrame(Upward(Box), -2, {0, 0, 1, 1}, (WidgetDrawHooks::HintsColor() & 0xFFFFFFu) | Alpha, -1, 1, 1);
    w = HintWrap;
    DrawMultilineText(int(Box.x) + 2, int(Box.y) + 2, Hint, HintFont, (WidgetDrawHooks::HintsTextColor() & 0xFFFFFFu) | Alpha,
                      w, 0, 0, true);
}

// The hint as one line in a bar at the bottom of the area, with the box that closes the bar.
void DrawBottomHint(DString &Hint, const Rct &Area) {
    std::string Line(Hint.cpchar());
    Line.erase(std::remove_if(Line.begin(), Line.end(), [](char c) { return c == '\n' || c == '\r'; }), Line.end());
    const int Font = InitVP.h >= 700 ? 12 : 8;
    const int Bottom = int(Area.y + Area.h);
    const int Width = int(Area.w - 20 - Widgets::MoveLimitations[0]);
    const int H = Bottom - DrawBottomAlignedText(int(Area.x) + 2, Bottom, Line.c_str(), Width, Font, 0, 0, false);
    const Rct Bar{Area.x, float(Bottom - H), Area.w, float(H)};
    DrawFrame(Upward(Bar), IRS->GetTextureID("textures\\stdbutton.tga", false), {0, 0, 1, 1},
              InterfaceColors::InterfaceColor() & 0x80FFFFFFu, -1, 1, 1);
    DrawBottomAlignedText(int(Area.x) + 2, Bottom, Line.c_str(), Width, Font, InterfaceColors::FontColor(), 0, true);
    const int Close = IRS->GetTextureID("textures/close.tga", false);
    BaseWidget *Root = WidgetDrawHooks::MainRoot();
    if (Close < 0 || Root == nullptr) {
        return;
    }
    const Rct Box{Area.x + Area.w - 16, Bar.y, 16, 16};
    BaseWidget *Button = Root->Find("HelpCloseBtn", false);
    if (Button == nullptr && (Button = new BaseWidget) != nullptr) {
        Button->Init();
        Button->Name.Assign("HelpCloseBtn");
        Button->Width = Button->Height = 16;
        Button->AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(Button, &CloseHintView), false);
        Root->AddSubWidget(Button);
    }
    if (Button != nullptr) {
        Button->X = Box.x - Root->ScreenX - Root->PadLeft, Button->Y = Box.y - Root->ScreenY - Root->PadTop;
    }
    const bool Over = Widgets::MouseX >= Box.x && Widgets::MouseX <= Box.x + 16 && Widgets::MouseY >= Box.y &&
                      Widgets::MouseY <= Box.y + 16;
    const uint32_t Ink = InterfaceColors::FontColor();
    TexturedQuad(Close, Box, {0, 0, 1, 1}, Over ? Ink : Ink & 0x80FFFFFFu);
}

} // namespace

void DrawHint() {
    if (Widgets::CurrentHint.Length() == 0 || !WidgetRoutingHooks::ShowHints() || MovingRoot != nullptr) {
        return;
    }
    const Rct V = IRS->GetViewPort();
    const float VW = V.w, VH = V.h;
    const int Left = IRS_Services::LeftToolsetWidth();
    Rct Area{V.x + float(Left), InitVP.h - V.y - V.h, V.w, V.h - 16};
    float dx = 0, dy = 0, dw = 0, dh = 0;
    if (IRS_Services::EmptyDock(&dx, &dy, &dw, &dh)) {
        Area = {dx + float(Left), dy, dw - float(Left), dh};
    }
    _str Text;
    Text.Assign(Widgets::CurrentHint.cpchar());
    ReplaceAll(Text);
    DString Hint;
    ExpandHintReferences(Text.cpchar(), Hint);
    if (LocalHint) {
        DrawLocalHint(Hint.cpchar(), VW, VH);
    } else if (WidgetBehaviourHooks::ShowBottomHints()) {
        DrawBottomHint(Hint, Area);
    }
}
