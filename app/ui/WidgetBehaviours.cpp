#include "app/ui/BaseWidget.h"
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
} // namespace

void (*WidgetBehaviourHooks::DropRectSelection)() = NoSelection;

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
