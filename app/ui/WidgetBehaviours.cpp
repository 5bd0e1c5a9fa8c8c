#include "app/ui/BaseWidget.h"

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
