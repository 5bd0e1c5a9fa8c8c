/*
 * Gives widgets ready-made behaviours: dragging, edge resizing, pop-ups that hide after a delay,
 * pin and close icons, and menu sizing. The set-up methods register the _tmp_ methods as
 * callbacks, with the widget they act on packed into an intptr_t argument. A press sets MovingRoot
 * or ReszRoot, later pointer moves change that widget by the travel since a stored anchor, and a
 * release or a button found up ends it. The two anchors are shared by all widgets here, so one
 * drag and one resize can run at a time.
 */
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "app/ui/WidgetBehaviours.h"
#include "app/ui/WidgetRouting.h"
#include "app/ui/WidgetsFolder.h"
#include "comms/core/cHookRegistry.h"

#include <algorithm>
#include <cstring>

// Unites the children's rectangles in this widget's own coordinates. A child that has children
// counts by their bounds, not by its own size: a child at (10, 20) whose only child is 100 x 10 at
// (5, 5) adds (15, 25, 100, 10). With nothing to count, the start values give a width of -20000,
// which a caller must test for as the recursion does.
Rct BaseWidget::CalcActiveBoundary() {
    float x0 = 10000, y0 = 10000, x1 = -10000, y1 = -10000;
    for (int i = 0; i < SubWidgets.Count(); i++) {
        BaseWidget *c = SubWidgets[i];
        if (c == nullptr || !c->IsVisible() || (c->Flags2 & WidgetAuxiliary) != 0 || c->Width >= 10000 ||
            std::strcmp(c->GetClassName(), "VScroller") == 0) {
            continue;
        }
        Rct r{c->X, c->Y, c->Width, c->Height};
        if (c->SubWidgets.Count() > 0) {
            r = c->CalcActiveBoundary();
            r.x += c->X;
            r.y += c->Y;
        }
        if (r.w < 0) {
            continue;
        }
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.w);
        y1 = std::max(y1, r.y + r.h);
    }
    return Rct{x0, y0, x1 - x0, y1 - y0};
}

namespace {
void NoSelection() {}

void NoSave() {}
bool BottomHints = true;
bool BottomHintsOn() { return BottomHints; }
void NoBottomHints() { BottomHints = false; }
void NoMessage(const char *) {}

POINT FirstMoveClick{0, 0};

POINT Cursor() {
    int x = 0, y = 0;
    WidgetRoutingHooks::PointerPos(x, y);
    return POINT{x, y};
}

// Keeps v within [Low, High], the lower bound first.
float Within(float v, float Low, float High) { return std::min(std::max(v, Low), High); }

} // namespace

void PushOutFromDeadZone(BaseWidget *) {}

bool CloseHintView() {
    if (BaseWidget::CurrentWidget != nullptr) {
        BaseWidget::CurrentWidget->Destroy();
    }
    WidgetBehaviourHooks::DisableBottomHints();
    WidgetBehaviourHooks::ShowMessage(TextManager::GetText("SHOW_HINT_HINT"));
    WidgetBehaviourHooks::SaveOptions();
    return true;
}

// Makes this widget a handle that drags Moved. Presses and releases are taken on the handle, but
// moves on a child spanning -10000 to 10000, since a fast pointer leaves the handle between two
// events. Drop also discards the press handlers registered so far.
void BaseWidget::AllowMotion(BaseWidget *Moved, bool Drop) {
    CursorKind = 1;
    BaseWidget *Catcher = nullptr;
    for (int i = 0; i < SubWidgets.Count() && Catcher == nullptr; i++) {
        BaseWidget *c = SubWidgets[i];
        // An earlier catcher is known by its geometry and used again, so repeated calls do not
        // pile up catchers.
        if (c != nullptr && c->X == -10000 && c->Width == 20000) {
            Catcher = c;
        }
    }
    if (Catcher == nullptr) {
        Catcher = new BaseWidget;
        if (Catcher == nullptr) {
            return;
        }
        Catcher->Init();
        Catcher->X = Catcher->Y = -10000;
        Catcher->Width = Catcher->Height = 20000;
        Catcher->Flags2 |= WidgetAuxiliary;
        AddSubWidget(Catcher);
    }
    if (Drop) {
        KillCallback(WM_LeftDown);
    }
    KillCallback(WM_LeftUp);
    AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(this, &BaseWidget::skip_lclick), false);
    AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(this, &BaseWidget::_tmp_StartMove, intptr_t(Moved)), false);
    // Replaces the handler instead of adding one, so a repeated call does not move the widget
    // twice per event.
    Catcher->KillCallback(WM_Move);
    Catcher->AddCallback(WM_Move, new wpcallback<BaseWidget>(Catcher, &BaseWidget::_tmp_AssignMotion, intptr_t(Moved)),
                         false);
    AddCallback(WM_LeftUp, new wpcallback<BaseWidget>(this, &BaseWidget::_tmp_StartMove, intptr_t(0)), false);
}

// Starts a drag when given a widget and ends it when given null. With CursorZone above 0 the
// pointer must be in the top strip: for a zone of 20 at ScreenY 100, y from 100 to 120. The
// release is tested too; one outside the strip is left to _tmp_AssignMotion, which ends the drag
// when it finds the button up.
bool BaseWidget::_tmp_StartMove(intptr_t MovedArg) {
    BaseWidget *Moved = reinterpret_cast<BaseWidget *>(MovedArg);
    const int g = CursorZone;
    const int cx = Widgets::MouseX, cy = Widgets::MouseY;
    if (g > 0 && (cx < ScreenX || cx > ScreenX + Width || cy < ScreenY || cy > ScreenY + g)) {
        return false;
    }
    if (Moved != nullptr) {
        MovingRoot = Moved;
        Moved->MoveOnTop();
        FirstMoveClick = Cursor();
        MoveStarted = false;
        return false;
    }
    // A move already ended on another path leaves nothing to end here.
    EndWidgetMove();
    FirstMoveClick = Cursor();
    WidgetBehaviourHooks::SaveOptions();
    return true;
}

bool BaseWidget::_tmp_AssignMotion(intptr_t MovedArg) {
    BaseWidget *Moved = reinterpret_cast<BaseWidget *>(MovedArg);
    if (!Widgets::lPressed && MovingRoot != nullptr) {
        MovingRoot->StoreParams();
    }
    if (Moved == nullptr || Moved != MovingRoot) {
        return false;
    }
    if (!_KEY(1)) {
        EndWidgetMove();
        return false;
    }
    const POINT c = Cursor();
    float dx = float(c.x - FirstMoveClick.x), dy = float(c.y - FirstMoveClick.y);
    // The drag starts beyond 8 pixels: a travel of (8, 0) gives 64 and does not count, (8, 1)
    // gives 65 and does. The anchor stays put until then, so the first step covers the whole
    // distance.
    const bool Far = dx * dx + dy * dy > 64;
    if (Far && !MoveStarted) {
        Moved->CallCallbacks(WN_DragStarted);
        // The callbacks may have changed the widget tree, so Moved is not touched again in that
        // case.
        if (BadWidgetsState) {
            return true;
        }
        BaseWidget *Other = Moved->OnStartMove(int(FirstMoveClick.x), int(FirstMoveClick.y));
        if (Other != nullptr && Other != Moved) {
            // OnStartMove may hand the drag to another widget. Later moves are compared with that
            // one, so they take effect through a callback registered for it, not through this one.
            MovingRoot = Moved = Other;
        }
    }
    if (!Far && !MoveStarted) {
        return false;
    }
    if (Moved->PopupMode != 0) {
        Moved->PopupX += dx, Moved->PopupY += dy;
    } else {
        Moved->X += dx, Moved->Y += dy;
    }
    Moved->ScreenX += dx, Moved->ScreenY += dy;
    MoveStarted = true;
    float l = 0, t = 0, r = 0, b = 0;
    Moved->CalcBoundary(l, t, r, b);
    const float *L = Widgets::MoveLimitations;
    // A dragged widget may lie up to 5000 pixels beyond the limits; _tmp_AssignResize allows no
    // such margin.
    const float SX = Within(Moved->ScreenX, L[0] - 5000 - l, L[0] + L[2] + 5000 - r - l);
    const float SY = Within(Moved->ScreenY, L[1] - 5000 - t, L[1] + L[3] + 5000 - b - t);
    const float cxCorr = SX - Moved->ScreenX, cyCorr = SY - Moved->ScreenY;
    Moved->ScreenX = SX, Moved->ScreenY = SY;
    if (Moved->PopupMode != 0) {
        Moved->PopupX = SX, Moved->PopupY = SY;
    }
    Moved->X += cxCorr, Moved->Y += cyCorr;
    // The anchor moves with the correction, so the grabbed point of the widget stays where
    // the pointer took it: a clamped widget waits until the pointer comes back.
    FirstMoveClick.x = c.x + long(cxCorr);
    // With the pointer at y 500 and a correction of -20 the anchor becomes 480. A pointer back at
    // 490 asks for +10 and is corrected again; the widget follows once y is under 480.
    FirstMoveClick.y = c.y + long(cyCorr);
    return false;
}

bool BaseWidget::skip_lclick() {
    Widgets::lPressed = false;
    WidgetBehaviourHooks::DropRectSelection();
    return true;
}

bool BaseWidget::skip_rclick() {
    Widgets::rPressed = false;
    return true;
}

void BaseWidget::SkipMouseClicks() {
    AddCallback(WM_LeftUp, new wpcallback<BaseWidget>(this, &BaseWidget::skip_lclick), false);
    AddCallback(WM_RightUp, new wpcallback<BaseWidget>(this, &BaseWidget::skip_rclick), false);
}

void BaseWidget::AssignMouseHighlight(uint32_t Over, uint32_t Off) {
    AddCallback(WM_Draw, new wpcallback<BaseWidget>(this, &BaseWidget::_tmp_ColorHighlight, intptr_t(Over), intptr_t(Off)),
                false);
}

bool BaseWidget::_tmp_ColorHighlight(intptr_t Over, intptr_t Off) {
    // A colour such as 0xFFFFFFFF turns negative in a 32-bit intptr_t; the cast back to uint32_t
    // restores it.
    Color = uint32_t((Flags & WidgetMouseOver) != 0 ? Over : Off);
    return false;
}

// Milliseconds a pop-up stays after the pointer was last over it or its owner; HidePopup reads it.
int Widgets::HideSubmTime = 220;

// The key handler is registered on Receiver; this widget is the pop-up and travels as the first
// argument.
void BaseWidget::AssignPopup(BaseWidget *Receiver, int Key, bool Shift, bool Ctrl, bool Alt) {
    if (Receiver == nullptr) {
        return;
    }
    Receiver->AddCallback(WM_KeyDown,
                          new wpcallback<BaseWidget>(Receiver, &BaseWidget::_tmp_AssignPopup, intptr_t(this),
                                                     intptr_t(Key), intptr_t(Shift), intptr_t(Ctrl), intptr_t(Alt)),
                          false);
}

bool BaseWidget::_tmp_AssignPopup(intptr_t PopupArg, intptr_t Key, intptr_t Shift, intptr_t Ctrl, intptr_t Alt) {
    BaseWidget *p = reinterpret_cast<BaseWidget *>(PopupArg);
    POINT c{0, 0};
    // The modifiers must match exactly: a key registered without Shift does not fire while Shift
    // is down. The cursor is asked for last, only for a matching key, and a failure there leaves
    // the pop-up as it was.
    if (p == nullptr || Key != Widgets::lastKey || (_SHIFT() != 0) != (Shift != 0) || (_CTRL() != 0) != (Ctrl != 0) ||
        (_ALT() != 0) != (Alt != 0) || GetCursorPos2(&c) == 0) {
        return false;
    }
    p->MoveOnTop();
    if (WidgetsFolder *f = dynamic_cast<WidgetsFolder *>(p)) {
        f->SetState(true);
    }
    // The pop-up is centred on the pointer: at x 400, one that is 100 wide starts at 350.
    p->PopupX = float(c.x) - p->Width / 2;
    p->PopupY = float(c.y) - p->Height / 2;
    p->Flags |= WidgetVisible | WidgetMouseOver;
    // Restarts the delay that HidePopup measures, which would otherwise run from an old hover
    // time.
    p->HoverTime = WidgetTimeMs();
    p->PopupMode = 1;
    p->ScreenX = p->PopupX;
    p->ScreenY = p->PopupY;
    return true;
}

namespace {

bool Hot(const BaseWidget *w) { return (w->Flags & WidgetMouseOver) != 0; }
bool Shown(const BaseWidget *w) { return w->IsVisible() && (w->Flags2 & WidgetAuxiliary) == 0; }
bool ChildUnderPointer(BaseWidget *w) {
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        if (CheckMouseOver(w->SubWidgets[i])) {
            return true;
        }
    }
    return false;
}

// The shared rule: Inside tells whether the pointer is still in the pop-up's content.
bool HidePopup(BaseWidget *Popup, BaseWidget *Owner, bool Inside) {
    // A held left button, a pin, the collapsible flag or the pointer in the content each keep the
    // pop-up. Otherwise both delays must run out: with 220 ms, an owner last hovered at 1000 still
    // holds it at 1220 and no longer at 1221. Without an owner only the pop-up's own time counts.
    if (Popup == nullptr || _KEY(1)) {
        return false;
    }
    if ((!Popup->IsVisible() && Popup->PopupMode == 0) || Hot(Popup) || Inside) {
        return false;
    }
    const int Now = WidgetTimeMs();
    if (Owner != nullptr && (Hot(Owner) || Now - Owner->HoverTime <= Widgets::HideSubmTime)) {
        return false;
    }
    if ((Popup->Flags2 & (WidgetPinned | WidgetCollapsible)) != 0 || Now - Popup->HoverTime <= Widgets::HideSubmTime) {
        return false;
    }
    Popup->Flags &= ~WidgetVisible;
    return false;
}

} // namespace

// Looks for the pointer over this widget or its children but hides CurrentWidget, while
// HideSubmenuSimple uses CurrentWidget for both and looks at its children alone.
bool BaseWidget::HideSubmenu(intptr_t Owner) {
    const bool Inside = Shown(this) && (Hot(this) || ChildUnderPointer(this));
    return HidePopup(CurrentWidget, reinterpret_cast<BaseWidget *>(Owner), Inside);
}

bool BaseWidget::HideSubmenuDeep(intptr_t Owner) { return HideSubmenu(Owner); }

bool BaseWidget::HideSubmenuSimple(intptr_t Owner) {
    BaseWidget *p = CurrentWidget;
    const bool Inside = p != nullptr && Shown(p) && ChildUnderPointer(p);
    return HidePopup(p, reinterpret_cast<BaseWidget *>(Owner), Inside);
}

// A pinned widget stays open, yet the result is true either way. PopupMode is reset here, while
// HidePopup leaves it set.
bool BaseWidget::CloseOnClick() {
    BaseWidget *w = CurrentWidget;
    if (w != nullptr && (w->Flags2 & WidgetPinned) == 0) {
        w->Flags &= ~(WidgetMouseOver | WidgetVisible);
        w->PopupMode = 0;
    }
    return true;
}

bool BaseWidget::_tmp_AlignSub(intptr_t Line) {
    const BaseWidget *l = reinterpret_cast<const BaseWidget *>(Line);
    if (l != nullptr) {
        X = l->Width - Width;
    }
    return false;
}

// ---- resizing

int ReszBorder = 6;

namespace {

POINT FirstReszClick{0, 0};

// Edges of w under the pointer: 1 left, 2 right, 4 bottom (there is no top edge).
int EdgeMask(const BaseWidget *w, POINT c) {
    // With ScreenX 100, Width 200 and a border of 6, the left edge is 100 to 106 and the right one
    // 294 to 300, ends included. Corners add up: right and bottom give 6. A widget narrower than
    // two borders can report left and right together, so results run from 0 to 7, and ReszCursors
    // is indexed with them.
    int Mask = 0;
    if (c.x >= w->ScreenX && c.x <= w->ScreenX + ReszBorder) {
        Mask |= 1;
    }
    if (c.x >= w->ScreenX + w->Width - ReszBorder && c.x <= w->ScreenX + w->Width) {
        Mask |= 2;
    }
    if (c.y >= w->ScreenY + w->Height - ReszBorder && c.y <= w->ScreenY + w->Height) {
        Mask |= 4;
    }
    return Mask;
}

BaseWidget *Catcher() {
    BaseWidget *c = new BaseWidget;
    if (c == nullptr) {
        return nullptr;
    }
    c->Init();
    c->X = c->Y = -10000;
    c->Width = c->Height = 20000;
    c->Flags2 |= WidgetAuxiliary;
    return c;
}

void EndResize() {
    WidgetBehaviourHooks::SaveOptions();
    ReszRoot = nullptr;
    ReszMask = 0;
}

} // namespace

// Lays two auxiliary children over the widget: a grip of the same size, which takes the presses
// and shows the edge cursors, and a 20000 pixel catcher, which follows the pointer while it is
// outside. The limits are stored on the grip and on this widget; _tmp_AssignResize reads this
// widget's.
BaseWidget *BaseWidget::AllowResize(int MinW, int MaxW, int MinH, int MaxH) {
    // A widget made resizable again (a re-used header) keeps its one grip and catcher and
    // takes the new limits.
    for (int i = 0; i < SubWidgets.Count(); i++) {
        BaseWidget *c = SubWidgets[i];
        if (c != nullptr && !c->IsDead() && (c->Flags2 & WidgetAuxiliary) != 0 &&
            c->HasCallback(WM_LeftDown, new wpcallback<BaseWidget>(c, &BaseWidget::_tmp_StartResize, intptr_t(this)))) {
            c->MinWidth = MinWidth = MinW, c->MaxWidth = MaxWidth = MaxW;
            c->MinHeight = MinHeight = MinH, c->MaxHeight = MaxHeight = MaxH;
            Flags2 |= WidgetResizable;
            return this;
        }
    }
    BaseWidget *Grip = new BaseWidget;
    BaseWidget *Catch = Catcher();
    if (Grip == nullptr || Catch == nullptr) {
        // Either allocation may have failed, and deleting null does nothing, so both can be
        // deleted without a test.
        delete Grip;
        delete Catch;
        return this;
    }
    Grip->Init();
    Grip->Width = Width, Grip->Height = Height;
    Grip->Flags2 |= WidgetAuxiliary;
    Grip->MinWidth = MinWidth = MinW, Grip->MaxWidth = MaxWidth = MaxW;
    Grip->MinHeight = MinHeight = MinH, Grip->MaxHeight = MaxHeight = MaxH;
    Grip->AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(Grip, &BaseWidget::_tmp_StartResize, intptr_t(this)),
                      false);
    Catch->AddCallback(WM_Move, new wpcallback<BaseWidget>(Catch, &BaseWidget::_tmp_AssignResize, intptr_t(this)),
                       false);
    // With a null argument the grip's move handler just picks the cursor, and its release handler
    // ends the resize.
    Grip->AddCallback(WM_Move, new wpcallback<BaseWidget>(Grip, &BaseWidget::_tmp_AssignResize, intptr_t(0)), false);
    Grip->AddCallback(WM_LeftUp, new wpcallback<BaseWidget>(Grip, &BaseWidget::_tmp_StartResize, intptr_t(0)), false);
    // These two keep the grip as large as this widget, whose size changes during a resize.
    Grip->AddCallback(WM_Draw, new wpcallback<BaseWidget>(Grip, &BaseWidget::_tmp_AssignSizeX, intptr_t(0)), false);
    Grip->AddCallback(WM_Draw, new wpcallback<BaseWidget>(Grip, &BaseWidget::_tmp_AssignSizeY, intptr_t(0)), false);
    AddSubWidget(Grip);
    AddSubWidget(Catch);
    Flags2 |= WidgetResizable;
    return this;
}

bool BaseWidget::_tmp_AssignSizeX(intptr_t Extra) {
    if (BaseWidget *p = GetParentWidget()) {
        Width = p->Width + float(Extra);
    }
    return false;
}

bool BaseWidget::_tmp_AssignSizeY(intptr_t Extra) {
    if (BaseWidget *p = GetParentWidget()) {
        Height = p->Height + float(Extra);
    }
    return false;
}

bool BaseWidget::_tmp_StartResize(intptr_t RootArg) {
    BaseWidget *Root = reinterpret_cast<BaseWidget *>(RootArg);
    if (Root == nullptr) {
        if (ReszRoot == nullptr) {
            return false;
        }
        EndResize();
        return true;
    }
    if (ReszRoot != nullptr) {
        return false;
    }
    const POINT c = Cursor();
    const int Mask = EdgeMask(Root, c);
    FirstReszClick = c;
    if (Mask != 0) {
        ReszRoot = Root;
        ReszMask = Mask;
        Widgets::lPressed = false;
    }
    // A press away from the edges still brings the widget to the front, but the result is false
    // and no resize starts.
    Root->MoveOnTop();
    return Mask != 0;
}

bool BaseWidget::_tmp_AssignResize(intptr_t RootArg) {
    BaseWidget *Root = reinterpret_cast<BaseWidget *>(RootArg);
    if (!Widgets::lPressed && ReszRoot != nullptr) {
        ReszRoot->StoreParams();
    }
    const POINT c = Cursor();
    // On this path the current widget is the grip, whose edges match those of the widget it
    // covers.
    if (Root == nullptr) {
        CursorKind = ReszCursors[EdgeMask(this, c)];
        return false;
    }
    if (Root != ReszRoot) {
        return false;
    }
    // Ends a resize whose release did not reach the grip.
    if (!_KEY(1)) {
        EndResize();
        return false;
    }
    const float dx = float(c.x - FirstReszClick.x), dy = float(c.y - FirstReszClick.y);
    // Ahead of the limits below, dragging the left edge moves the origin and takes the same amount
    // off the width: X 100, Width 200 and dx 10 give 110 and 190, so the right edge stays at 300.
    if ((ReszMask & 1) != 0) {
        (Root->PopupMode != 0 ? Root->PopupX : Root->X) += dx;
        Root->Width -= dx;
        Root->ScreenX += dx;
    }
    if ((ReszMask & 2) != 0) {
        Root->Width += dx;
    }
    if ((ReszMask & 4) != 0) {
        Root->Height += dy;
    }
    // The minimum is applied last, so it wins if it exceeds the maximum.
    Root->Width = std::max(std::min(Root->Width, float(Root->MaxWidth)), float(Root->MinWidth));
    Root->Height = std::max(std::min(Root->Height, float(Root->MaxHeight)), float(Root->MinHeight));
    float l = 0, t = 0, r = 0, b = 0;
    Root->CalcBoundary(l, t, r, b);
    const float *L = Widgets::MoveLimitations;
    const float SX = Within(Root->ScreenX, L[0] - l, L[0] + L[2] - r - l);
    const float SY = Within(Root->ScreenY, L[1] - t, L[1] + L[3] - b - t);
    Root->X += SX - Root->ScreenX, Root->Y += SY - Root->ScreenY;
    Root->ScreenX = SX, Root->ScreenY = SY;
    // Comes after the limits, so handlers see the size and place this step ends with.
    Root->CallCallbacks(WN_Resized);
    FirstReszClick = c;
    return false;
}

// ---- window records

void RestoreWindowState(BaseWidget *w, bool ResizableToo) {
    if (w == nullptr || w->Name.Length() == 0) {
        return;
    }
    const WidgetWindowState *s = WidgetTreeHooks::GetPos(w->Name.cpchar());
    if (s == nullptr) {
        return;
    }
    w->X = float(s->x), w->Y = float(s->y);
    w->PopupX = float(s->tpX), w->PopupY = float(s->tpY);
    w->Flags2 = s->EnableTopmost ? w->Flags2 | WidgetPinned : w->Flags2 & ~WidgetPinned;
    w->PopupMode = s->EnablePopup ? 1 : 0;
    // A pinned record also shows the widget; an unpinned one leaves its visibility as it was.
    if (s->EnableTopmost) {
        w->Flags |= WidgetVisible;
    }
    // The size comes back when the record asks for it, or for a resizable widget when the caller
    // does: AddCloseHighlight passes true, AllowPermanentTopmost false.
    if (s->EnableSize || (ResizableToo && (w->Flags2 & WidgetResizable) != 0)) {
        w->Width = float(s->Width), w->Height = float(s->Height);
    }
}

// ---- pins and close boxes

namespace {

uint32_t White() { return 0xFFFFFFFFu; }

int HudShader() {
    static int Shader = -1, Generation = -1;
    return ScreenShader("hud", Shader, Generation);
}

DrawTexRect *Icon(const char *Sheet, int Columns, float x, float y) {
    DrawTexRect *d = new DrawTexRect(Sheet, 0, Columns, 1);
    if (d == nullptr) {
        return nullptr;
    }
    d->Shader = HudShader();
    d->CursorKind = 10;
    d->Color = WidgetBehaviourHooks::HeadersFontColor();
    d->X = x, d->Y = y, d->Width = d->Height = 16;
    return d;
}

// A filled rectangle inset by a pixel while the pointer is over w.
void InsetHighlight(const BaseWidget *w, uint32_t Color) {
    if ((w->Flags & WidgetMouseOver) == 0) {
        return;
    }
    rsRestoreShader();
    rsRect(Upward({w->ScreenX + 1, w->ScreenY + 1, w->Width - 2, w->Height - 2}), 0.0f, Color);
    rsFlush();
}

} // namespace

#define PELM_WIDGET_BEHAVIOUR_HOOKS_ENTRIES(X, T) \
    X(T, DropRectSelection, NoSelection, Hook)    \
    X(T, SaveOptions, NoSave, Hook)               \
    X(T, ShowBottomHints, BottomHintsOn, Seam)    \
    X(T, DisableBottomHints, NoBottomHints, Seam) \
    X(T, ShowMessage, NoMessage, Hook)            \
    X(T, HeadersFontColor, White, Hook)
PELM_HOOK_TABLE(WidgetBehaviourHooks, PELM_WIDGET_BEHAVIOUR_HOOKS_ENTRIES)

void BaseWidget::AllowPermanentTopmost(int Offset, int y, bool RollUp) {
    // Room for the close icon, which is left out when the widget rolls up or Offset is negative.
    // In a widget 300 wide with Offset 0 the pin sits at 268, and the close icon, 16 inside the
    // pin, runs from 284 to the right edge.
    const int e = !RollUp && Offset >= 0 ? 16 : 0;
    DrawTexRect *Pin = Icon("textures\\2knopki.tga", 2, Width - 16 - float(Offset) - float(e), float(y));
    if (Pin == nullptr) {
        return;
    }
    Pin->AddCallback(WM_Draw,
                     new wpcallback<BaseWidget>(Pin, &BaseWidget::_tmp_DrawPermanentTopmost, intptr_t(this),
                                                intptr_t(Offset + e), intptr_t(y)),
                     false);
    Pin->AddCallback(WM_Draw, new wpcallback<BaseWidget>(Pin, &BaseWidget::_tmp_DrawWhiteRect), false);
    Pin->AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(Pin, &BaseWidget::_tmp_ClickPermanentTopmost, intptr_t(this)),
                     false);
    if (RollUp) {
        // The argument 2 exempts the first two children, which keep their visibility when the
        // widget rolls up.
        AddCallback(WM_Draw, new wpcallback<BaseWidget>(this, &BaseWidget::_tmp_TestEnshort, intptr_t(2)), false);
    }
    AddSubWidget(Pin);
    if (e == 16) {
        if (DrawTexRect *Close = Icon("textures\\smallwhiteicons.dds", 4, 16, 0)) {
            Close->AddCallback(WM_LeftDown,
                               new wpcallback<BaseWidget>(Close, &BaseWidget::_tmp_ClickPermanentTopmost, intptr_t(this)),
                               false);
            Close->AddCallback(WM_Draw, new wpcallback<BaseWidget>(Close, &BaseWidget::_tmp_DrawWhiteRect), false);
            Pin->AddSubWidget(Close);
        }
    }
    Flags2 = RollUp ? Flags2 | WidgetCollapsible : Flags2 & ~WidgetCollapsible;
    RestoreWindowState(this, false);
}

bool BaseWidget::_tmp_DrawPermanentTopmost(intptr_t OwnerArg, intptr_t Offset, intptr_t y) {
    const BaseWidget *Owner = reinterpret_cast<const BaseWidget *>(OwnerArg);
    if (Owner == nullptr) {
        return false;
    }
    // Set anew at each draw, so the pin follows the owner's width. A negative Offset counts from
    // the left: -4 puts the pin at x 4.
    Width = Height = 16;
    Y = float(y);
    X = Offset < 0 ? -float(Offset) : Owner->Width - 16 - float(Offset);
    if (DrawTexRect *d = dynamic_cast<DrawTexRect *>(this)) {
        // Cell 1 of the two-cell sheet shows the pinned state.
        d->UV.x = (Owner->Flags2 & WidgetPinned) != 0 ? 0.5f : 0.0f;
    }
    return false;
}

bool BaseWidget::_tmp_ClickPermanentTopmost(intptr_t OwnerArg) {
    BaseWidget *Owner = reinterpret_cast<BaseWidget *>(OwnerArg);
    if (Owner == nullptr) {
        return false;
    }
    // The close icon sits at x 16 inside the pin; the pin itself is a child of the owner.
    if (X == 16 && GetParentWidget() != Owner) {
        // The parent test is needed because a pin can itself sit at x 16, for example with Offset
        // -16.
        Owner->Flags2 &= ~WidgetPinned;
        Owner->Flags &= ~WidgetVisible;
    } else {
        Owner->Flags2 ^= WidgetPinned;
    }
    WidgetTreeHooks::AddWidget(Owner);
    Widgets::lPressed = false;
    return true;
}

// Rolls an unpinned widget up to a height of 4 and back down when pinned. PadBottom holds the full
// height meanwhile: 120 goes there on the first unpinned draw, later draws find Height 4 and leave
// it, and pinning copies 120 back. Such a widget can therefore not use PadBottom as padding, nor 4
// as its full height.
bool BaseWidget::_tmp_TestEnshort(intptr_t First) {
    const bool Pinned = (Flags2 & WidgetPinned) != 0;
    for (int i = std::max(0, int(First)); i < SubWidgets.Count(); i++) {
        if (BaseWidget *c = SubWidgets[i]) {
            // Written at each draw, so a child from First on cannot be hidden by itself while the
            // widget is pinned.
            c->Flags = Pinned ? c->Flags | WidgetVisible : c->Flags & ~WidgetVisible;
        }
    }
    if (Pinned) {
        if (Height == 4) {
            Height = PadBottom;
        }
    } else {
        if (Height != 4) {
            PadBottom = Height;
        }
        Height = 4;
    }
    return false;
}

bool BaseWidget::_tmp_DrawWhiteRect() {
    InsetHighlight(this, 0x60FFFFFFu);
    return false;
}

// Destroys children that match the new square in size and have CursorKind 10, so a repeated call
// leaves no old square behind. _tmp_Highlight then keeps the new one at the top right as the width
// changes.
void BaseWidget::AddCloseHighlight(int Size) {
    for (int i = 0; i < SubWidgets.Count(); i++) {
        BaseWidget *c = SubWidgets[i];
        if (c != nullptr && c->CursorKind == 10 && c->Width == Size && c->Height == Size) {
            c->Destroy();
        }
    }
    BaseWidget *Box = new BaseWidget;
    if (Box == nullptr) {
        return;
    }
    Box->Init();
    Box->CursorKind = 10;
    Box->Width = Box->Height = float(Size);
    Box->X = Width - float(Size);
    Box->AddCallback(WM_Draw, new wpcallback<BaseWidget>(Box, &BaseWidget::_tmp_Highlight, intptr_t(1), intptr_t(Size)),
                     false);
    Box->AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(Box, &BaseWidget::_tmp_ClickClose, intptr_t(this)), false);
    AddSubWidget(Box);
    RestoreWindowState(this, true);
}

bool BaseWidget::_tmp_Highlight(intptr_t AlignRight, intptr_t Size) {
    Width = Height = float(Size);
    Y = 0;
    const BaseWidget *p = GetParentWidget();
    X = AlignRight != 0 && p != nullptr ? p->Width - float(Size) : 0;
    InsetHighlight(this, 0x20FFFFFFu);
    return false;
}

bool BaseWidget::_tmp_ClickClose(intptr_t OwnerArg) {
    BaseWidget *Owner = reinterpret_cast<BaseWidget *>(OwnerArg);
    if (Owner == nullptr) {
        return false;
    }
    Owner->Flags2 &= ~WidgetPinned;
    Owner->Flags &= ~WidgetVisible;
    Owner->CallCallbacks(WN_Closed);
    // A close handler may have changed the widget tree; Owner and the press state are then left
    // alone.
    if (BadWidgetsState) {
        return true;
    }
    WidgetTreeHooks::AddWidget(Owner);
    Widgets::lPressed = false;
    return true;
}

// Measures the text lines in a first pass and sets the widest as every child's width in a second.
// A hot key adds its text and a gap of 20: a text of 80 with a key of 30 needs 130, which beats a
// plain 100, and this widget becomes 146 wide. Children that are not a TextWidget are not measured
// but get the width too.
bool BaseWidget::_tmp_AssignSize() {
    float A = 0;
    for (int i = 0; i < SubWidgets.Count(); i++) {
        TextWidget *t = dynamic_cast<TextWidget *>(SubWidgets[i]);
        if (t == nullptr) {
            continue;
        }
        float w = float(t->GetRealWidth());
        const char *Key = GetHotKeyHelper(t->HotKey, t->Flags2);
        if (Key[0] != 0) {
            w += float(GetTextWidth(Key)) + 20;
        }
        A = std::max(A, w);
    }
    for (int i = 0; i < SubWidgets.Count(); i++) {
        if (SubWidgets[i] != nullptr) {
            SubWidgets[i]->Width = A;
        }
    }
    Width = A + 16;
    return false;
}
