#include "app/ui/BaseWidget.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"
#include "app/ui/WidgetBehaviours.h"

#include <algorithm>
#include <cstring>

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
void NoMessage(const char *) {}

POINT FirstMoveClick{0, 0};

POINT Cursor() {
    POINT p{0, 0};
    GetCursorPos2(&p);
    return p;
}

// Keeps v within [Low, High], the lower bound first.
float Within(float v, float Low, float High) { return std::min(std::max(v, Low), High); }

} // namespace

void (*WidgetBehaviourHooks::DropRectSelection)() = NoSelection;
void (*WidgetBehaviourHooks::SaveOptions)() = NoSave;
void (*WidgetBehaviourHooks::DisableBottomHints)() = NoSave;
void (*WidgetBehaviourHooks::ShowMessage)(const char *) = NoMessage;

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

void BaseWidget::AllowMotion(BaseWidget *Moved, bool Drop) {
    CursorKind = 1;
    BaseWidget *Catcher = nullptr;
    for (int i = 0; i < SubWidgets.Count() && Catcher == nullptr; i++) {
        BaseWidget *c = SubWidgets[i];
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
    Catcher->KillCallback(WM_Move);
    Catcher->AddCallback(WM_Move, new wpcallback<BaseWidget>(Catcher, &BaseWidget::_tmp_AssignMotion, intptr_t(Moved)),
                         false);
    AddCallback(WM_LeftUp, new wpcallback<BaseWidget>(this, &BaseWidget::_tmp_StartMove, intptr_t(0)), false);
}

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
    const bool Far = dx * dx + dy * dy > 64;
    if (Far && !MoveStarted) {
        Moved->CallCallbacks(WN_DragStarted);
        if (BadWidgetsState) {
            return true;
        }
        BaseWidget *Other = Moved->OnStartMove(int(FirstMoveClick.x), int(FirstMoveClick.y));
        if (Other != nullptr && Other != Moved) {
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
    const float SX = Within(Moved->ScreenX, L[0] - 5000 - l, L[0] + L[2] + 5000 - r - l);
    const float SY = Within(Moved->ScreenY, L[1] - 5000 - t, L[1] + L[3] + 5000 - b - t);
    const float cxCorr = SX - Moved->ScreenX, cyCorr = SY - Moved->ScreenY;
    Moved->ScreenX = SX, Moved->ScreenY = SY;
    if (Moved->PopupMode != 0) {
        Moved->PopupX = SX, Moved->PopupY = SY;
    }
    Moved->X += cxCorr, Moved->Y += cyCorr;
    FirstMoveClick.x = c.x - long(cxCorr);
    FirstMoveClick.y = c.y - long(cyCorr);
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
    Color = uint32_t((Flags & WidgetMouseOver) != 0 ? Over : Off);
    return false;
}

int Widgets::HideSubmTime = 220;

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
    if (p == nullptr || Key != Widgets::lastKey || (_SHIFT() != 0) != (Shift != 0) || (_CTRL() != 0) != (Ctrl != 0) ||
        (_ALT() != 0) != (Alt != 0) || GetCursorPos2(&c) == 0) {
        return false;
    }
    p->MoveOnTop();
    p->PopupX = float(c.x) - p->Width / 2;
    p->PopupY = float(c.y) - p->Height / 2;
    p->Flags |= WidgetVisible | WidgetMouseOver;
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
