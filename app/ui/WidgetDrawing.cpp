#include "app/ui/WidgetDrawing.h"

#include "app/render/IRenderSystem.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "app/ui/UniText.h"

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

// Runs Body with the viewport set to w's content when it clips its children.
template <class F> void Clipped(BaseWidget *w, F Body) {
    if ((w->Flags & WidgetClipChildren) == 0) {
        Body();
        return;
    }
    const Rct Saved = IRS->GetViewPort();
    IRS->SetViewPort(ContentRect(w));
    Body();
    IRS->SetViewPort(Saved);
}

bool Drawable(const BaseWidget *r) { return r != nullptr && (!Widgets::SkipInterfaceMode || r == WidgetDrawHooks::MainRoot()); }

} // namespace

BaseWidget *(*WidgetDrawHooks::MainRoot)() = FirstRoot;

bool Widgets::SkipInterfaceMode = false;

bool CheckMouseOver(BaseWidget *w) { return MouseOverDeep(w); }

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
    SubWidgets.SimplySetParent(this);
    if ((Flags2 & WidgetTopmost) != 0) {
        return;
    }
    if ((Flags & WidgetMouseOver) == 0) {
        Flags &= ~WidgetLeftPressed;
    }
    if ((Flags & WidgetUnclipped) != 0) {
        const Rct Saved = IRS->GetViewPort();
        IRS->SetViewPort(InitVP);
        CallCallbacks(WM_Draw);
        IRS->SetViewPort(Saved);
    } else {
        CallCallbacks(WM_Draw);
    }
    if ((Flags & WidgetMouseOver) != 0) {
        CallCallbacks(WN_DrawnUnderPointer);
    }
    Clipped(this, [this] {
        for (int i = 0; i < SubWidgets.Count(); i++) {
            if (SubWidgets[i] != nullptr) {
                SubWidgets[i]->_draw();
            }
        }
    });
}

void BaseWidget::_drawTopmost() {
    if ((Flags2 & WidgetTopmost) != 0 && PopupLeft(this)) {
        HoverTime = WidgetTimeMs() - 1000;
        PopupMode = 0;
    }
    if (!IsVisible()) {
        return;
    }
    SubWidgets.SimplySetParent(this);
    if ((Flags2 & WidgetTopmost) != 0) {
        CallCallbacks(WM_Draw);
        if ((Flags & WidgetMouseOver) != 0) {
            CallCallbacks(WN_DrawnUnderPointer);
        }
        Clipped(this, [this] {
            for (int i = 0; i < SubWidgets.Count(); i++) {
                if (SubWidgets[i] != nullptr) {
                    SubWidgets[i]->_draw();
                }
            }
        });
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
    FlushUText();
}
