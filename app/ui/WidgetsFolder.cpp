/*
 * A click toggles the group through SetState, which converts the children between closed and open
 * positions, shifts the widgets below and resizes both container and folder. Drawing changes no
 * positions: it measures the children again to size the frame. Both paths take the caption height
 * from HeaderHeight, which must first run while the folder still has its closed height.
 */
#include "app/ui/WidgetsFolder.h"

#include "app/render/DrawFrame.h"

#include <algorithm>

namespace {
bool Grouped(const BaseWidget *c) { return c != nullptr && (c->Flags2 & WidgetAuxiliary) == 0; }
} // namespace

WidgetsFolder::WidgetsFolder() { Init(); }

void WidgetsFolder::reset_class(void *Data) {
    WidgetsFolder *f = Target(this, Data);
    f->TextWidget::Init();
    f->Init();
}

void WidgetsFolder::Init() {
    Container = nullptr;
    Open = false;
    NoShift = false;
    FolderMargin = 4;
    Color = InterfaceColors::InterfaceColor();
    CursorKind = 3;
    AddCallback(WM_Draw, new wpcallback<WidgetsFolder>(this, &WidgetsFolder::OnDraw), true);
    // Registered again so that the caption is drawn after the frame.
    AddCallback(WM_Draw, new wpcallback<TextWidget>(this, &TextWidget::draw), true);
    AddCallback(WM_LeftDown, new wpcallback<WidgetsFolder>(this, &WidgetsFolder::OnClick), true);
    AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(this, &BaseWidget::skip_lclick), true);
    AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(this, &BaseWidget::skip_rclick), true);
}

float WidgetsFolder::HeaderHeight() {
    // Latched on first use, because Height later includes the open group and could no longer give
    // the caption's height.
    if (AreaHeight == 0) {
        AreaHeight = Height;
    }
    return AreaHeight;
}

void WidgetsFolder::SetState(bool State) {
    if (Open == State) {
        return;
    }
    Open = State;
    const float hh = HeaderHeight();
    // An empty group adds nothing below the caption.
    int M = int(hh) - FolderMargin;
    for (int i = 0; i < SubWidgets.Count(); i++) {
        BaseWidget *c = SubWidgets[i];
        if (!Grouped(c)) {
            continue;
        }
        c->Flags = Open ? c->Flags | WidgetVisible : c->Flags & ~WidgetVisible;
        // Closed children sit one caption height higher than open ones; OpenY is the open position
        // in either direction, so both measure the same extent.
        const float OpenY = Open ? c->Y + hh : c->Y;
        c->Y = Open ? OpenY : c->Y - hh;
        M = std::max(M, int(OpenY + c->Height));
    }
    // With a caption of 20, a margin of 4 and one child 30 high at closed Y 0, M is 50, D is 34
    // and the open height is 54. Closing measures again, so it undoes the opening shift only if
    // the children's extent is unchanged.
    const int D = int(float(M) - (hh - float(FolderMargin)));
    BaseWidget *Box = Container != nullptr ? Container : GetParentWidget();
    if (Box != nullptr && !NoShift) {
        // Uses the height from before the switch, so Height may be updated only after this loop.
        const int Bottom = int(Y + Height);
        const int Shift = Open ? D : -D;
        for (int i = 0; i < Box->SubWidgets.Count(); i++) {
            BaseWidget *c = Box->SubWidgets[i];
            if (Grouped(c) && c != this && int(c->Y) >= Bottom) {
                c->Y += float(Shift);
            }
        }
        Box->Height += float(Shift);
        Box->MinHeight += Shift;
        Box->MaxHeight += Shift;
    }
    Height = Open ? hh + float(D) : hh;
}

bool WidgetsFolder::OnClick() {
    SetState(!Open);
    return true;
}

bool WidgetsFolder::OnDraw() {
    const float hh = HeaderHeight();
    float b = hh;
    if (Open) {
        for (int i = 0; i < SubWidgets.Count(); i++) {
            if (Grouped(SubWidgets[i])) {
                b = std::max(b, SubWidgets[i]->Y + SubWidgets[i]->Height);
            }
        }
        b += float(FolderMargin);
    } else {
        // Hides children that were added or made visible while closed, since SetState(false)
        // returns early then.
        for (int i = 0; i < SubWidgets.Count(); i++) {
            if (Grouped(SubWidgets[i])) {
                SubWidgets[i]->Flags &= ~WidgetVisible;
            }
        }
    }
    const float SX = ScreenX, SY = ScreenY, w = Width, m = float(FolderMargin);
    DrawFrame(Upward({SX, SY, w, b}), -1, Rct{0, 0, 1, 1}, Color, -2, 1, 1);
    if (Open) {
        DrawFrame(Upward({SX + m, SY + hh, w - 2 * m, b - m - hh}), -2, Rct{0, 0, 1, 1}, Color, -1, 1, 1);
    }
    const uint32_t Ink = InterfaceColors::FontColor();
    DrawSmallIcon(Rct{SX, SY, hh, hh}, Open ? 1 : 0, Ink);
    DrawSmallIcon(Rct{SX + w - hh, SY, hh, hh}, Open ? 1 : 0, Ink);
    return false;
}
