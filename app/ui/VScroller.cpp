/*
 * Draws and drives a vertical scroll bar that is a child of the widget it scrolls. When the host
 * draws, _tmp_AssignScrollParams derives Range, Page and Position from where the children lie; the
 * press, drag and wheel handlers change Position and raise WN_ValueChanged, and
 * _tmp_ChangeScrollParams then shifts the children to match. The children's Y is therefore the
 * lasting state, and a Position set without that notification is overwritten at the next host
 * draw. Named scrollers also keep range and position in Widgets::Scrollers, from which
 * AssignScroller restores them.
 */
#include "app/ui/VScroller.h"

#include "app/render/DrawFrame.h"
#include "app/render/RenderSystem.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "comms/platform/cLog.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

ClassArray<ScrollParam> Widgets::Scrollers;

namespace {


// The children a scroller moves: visible, not auxiliary, not the scroller itself.
bool Scrolled(const BaseWidget *c, const BaseWidget *Scroller) {
    return c != nullptr && c != Scroller && c->IsVisible() && (c->Flags2 & WidgetAuxiliary) == 0;
}

// The top and bottom of the host's scrolled children; (FLT_MAX, -FLT_MAX) when it has none.
void ScrolledSpan(BaseWidget *Host, const BaseWidget *Scroller, float &Top, float &Bottom) {
    Top = FLT_MAX, Bottom = -FLT_MAX;
    for (int i = 0; i < Host->SubWidgets.Count(); i++) {
        BaseWidget *c = Host->SubWidgets[i];
        if (Scrolled(c, Scroller)) {
            Top = std::min(Top, c->Y);
            Bottom = std::max(Bottom, c->Y + c->Height);
        }
    }
}

// A negative Range counts as 0, so content shorter than the page holds the position at 0.
float ClampPosition(float p, float Range) { return std::min(std::max(p, 0.0f), std::max(Range, 0.0f)); }

} // namespace

// Makes a zeroed entry when the name is not found, so asking for a name also registers it. Null
// means an empty name or no memory.
ScrollParam *Widgets::GetScroller(const char *Name) {
    if (Name == nullptr || Name[0] == 0) {
        comms::cLog::Message("GetScroller: a remembered scroller needs a name");
        return nullptr;
    }
    for (int i = 0; i < Scrollers.Count(); i++) {
        if (Scrollers[i] != nullptr && std::strcmp(Scrollers[i]->Name.cpchar(), Name) == 0) {
            return Scrollers[i];
        }
    }
    ScrollParam *p = new (std::nothrow) ScrollParam;
    if (p == nullptr || Scrollers.Add(p) < 0) {
        delete p;
        return nullptr;
    }
    p->Name.Assign(Name);
    return p;
}

// Takes any widget and ignores those that are not a VScroller. Fractions are cut off on the way to
// int: a position of 37.8 comes back as 37.
void StoreScrollerParams(BaseWidget *w) {
    VScroller *s = dynamic_cast<VScroller *>(w);
    if (s == nullptr) {
        return;
    }
    if (ScrollParam *p = Widgets::GetScroller(s->Name.cpchar())) {
        p->Range = int(s->Range);
        p->Position = int(s->Position);
    }
}

VScroller::VScroller() { Init(); }

void VScroller::reset_class(void *Data) { Target(this, Data)->Init(); }

void VScroller::Init() {
    BaseWidget::Init();
    Pressed = 0;
    Position = 0;
    Range = 100;
    Page = 50;
    Step = 1;
    AddCallback(WM_Draw, new wpcallback<VScroller>(this, &VScroller::draw), true);
    AddCallback(WM_LeftDown, new wpcallback<VScroller>(this, &VScroller::on_lmb), true);
    AddCallback(WM_LeftUp, new wpcallback<BaseWidget>(this, &BaseWidget::skip_lclick), true);
    AddCallback(WM_Wheel, new wpcallback<VScroller>(this, &VScroller::on_wheel, intptr_t(this)), true);
    AddCallback(WM_Move, new wpcallback<VScroller>(this, &VScroller::on_mmove), true);
    AddCallback(WN_DrawnUnderPointer, new wpcallback<VScroller>(this, &VScroller::on_mover), true);
}

void VScroller::Notify() { CallCallbacks(WN_ValueChanged); }

void VScroller::GetRects(Rct &Up, Rct &Thumb, Rct &Down) {
    const float S = Page + Range;
    Up = {ScreenX + 1, ScreenY + 1, 0, 0};
    Down = {ScreenX + 1, ScreenY + Height, 0, 0};
    // A host too small for its scroller has nothing to divide by: no thumb.
    if (!(S > 0) || !(Height > 0)) {
        Thumb = {ScreenX + 10, ScreenY, Width - 11, 0};
        return;
    }
    // The thumb takes the share Page / (Page + Range) of the track. With Height 200, Page 200,
    // Range 600 and Position 300, S is 800, so the thumb is 50 high and starts 75 down; at
    // Position 600 it starts at 150 and ends with the track.
    Thumb = {ScreenX + 10, ScreenY + Height * Position / S, Width - 11, Height * Page / S};
}

bool VScroller::draw() {
    Color = InterfaceColors::ButtonsColor();
    Position = ClampPosition(Position, Range);
    Rct Up, Thumb, Down;
    GetRects(Up, Thumb, Down);
    rsRestoreShader();
    rsRect(Upward({ScreenX + 9, ScreenY, Width - 10, Height - 1}), 0.0f, 0x40000000u);
    rsFlush();
    if (Thumb.h > 0 && Range > 0) {
        Rct Hover = Thumb;
        Hover.x -= 8, Hover.w += 8;
        const bool Over = Hover.Contains(float(Widgets::MouseX), float(Widgets::MouseY));
        DrawFrame(Upward(Thumb), -1, Rct{0, 0, 1, 1}, Over ? InterfaceColors::HighlightColor() : Color, -1, 1, 1);
    }
    // The button is polled here because its release may go to another widget. Without this a drag
    // would outlast the release, and WidgetAlwaysHit, set when the thumb is grabbed, would stay
    // on.
    const bool Held = _KEY(1) != 0;
    if (!Held) {
        Pressed = 0;
    }
    if (!Held || Pressed == 0) {
        Flags &= ~WidgetAlwaysHit;
    }
    return false;
}

bool VScroller::on_lmb() {
    Rct Up, Thumb, Down;
    GetRects(Up, Thumb, Down);
    Thumb.x -= 8, Thumb.w += 8;
    const float mx = float(Widgets::MouseX), my = float(Widgets::MouseY);
    int Part = 0;
    if (Up.Contains(mx, my)) {
        Part = 1;
    }
    if (Down.Contains(mx, my)) {
        Part = 3;
    }
    if (Thumb.h > 0 && Thumb.Contains(mx, my)) {
        Part = 2;
        Flags |= WidgetAlwaysHit;
    }
    Pressed = Part;
    if (Part != 0) {
        LastRepeatTime = WidgetTimeMs();
        LastMouseY = Widgets::MouseY;
    } else if (my > Up.y + Up.h && my < Thumb.y) {
        // A click on the bare track pages by Page - Step, which keeps one step of the old view in
        // sight: Page 200 and Step 16 move by 184.
        Position = std::max(0.0f, Position - (Page - Step));
        Notify();
    } else if (my > Thumb.y + Thumb.h && my < Down.y) {
        Position = std::min(Range, Position + Page - Step);
        Notify();
    }
    Widgets::lPressed = false;
    return true;
}

bool VScroller::on_mover() {
    const int Now = WidgetTimeMs();
    if ((Pressed == 1 || Pressed == 3) && Now - LastRepeatTime > 50) {
        Position = Pressed == 1 ? std::max(0.0f, Position - Step) : std::min(Range, Position + Step);
        LastRepeatTime = Now;
        Notify();
    }
    return true;
}

bool VScroller::on_mmove() {
    if (Pressed != 2) {
        return false;
    }
    const int dy = Widgets::MouseY - LastMouseY;
    // Taken even when the position ends up clamped, so the thumb reacts at once when the pointer
    // turns back at either end.
    LastMouseY = Widgets::MouseY;
    // A zero-height track would make the position not-a-number.
    if (dy == 0 || !(Height > 0)) {
        return false;
    }
    // The inverse of the scale in GetRects: with Height 200 and Range + Page 800, 10 pixels of
    // pointer travel move the position by 40 and the thumb by 10.
    Position = ClampPosition(Position + float(dy) * (Range + Page) / Height, Range);
    Notify();
    return false;
}

bool VScroller::on_wheel(intptr_t ScrollerArg) {
    VScroller *s = reinterpret_cast<VScroller *>(ScrollerArg);
    if (s == nullptr) {
        return false;
    }
    // One wheel notch counts 120, so with Step 16 a value of 120 lowers Position by 16 and -120
    // raises it by 16.
    s->Position = ClampPosition(s->Position + float(Widgets::lastWheel) * s->Step / -120.0f, s->Range);
    Widgets::lastWheel = 0;
    s->Notify();
    return true;
}

VScroller *BaseWidget::AssignScroller(const char *ScrollerName) {
    Flags |= WidgetClipChildren;
    VScroller *s = new VScroller;
    if (s == nullptr) {
        comms::cLog::Message("AssignScroller: out of memory");
        return nullptr;
    }
    s->Slim = true;
    s->Width = 15;
    s->Height = Height - PadTop - PadBottom - 2;
    s->X = Width - 15 - PadRight - PadLeft;
    s->Y = 1;
    s->Step = 16;
    if (ScrollerName != nullptr && ScrollerName[0] != 0) {
        s->Name.Assign("#SCROLLER_");
        s->Name.Add(ScrollerName);
        if (ScrollParam *p = Widgets::GetScroller(s->Name.cpchar())) {
            s->Range = float(p->Range);
            s->Position = float(p->Position);
        }
        // The remembered scroll has to go into the children's places, since the host's draw
        // callback reads Position back from them.
        for (int i = 0; i < SubWidgets.Count(); i++) {
            BaseWidget *c = SubWidgets[i];
            if (Scrolled(c, s)) {
                c->Y -= s->Position;
                c->ScreenY -= s->Position;
            }
        }
    }
    AddSubWidget(s);
    AddCallback(WM_Draw, new wpcallback<BaseWidget>(s, &BaseWidget::_tmp_AssignScrollParams, intptr_t(this)), false);
    s->AddCallback(WN_ValueChanged, new wpcallback<BaseWidget>(s, &BaseWidget::_tmp_ChangeScrollParams, intptr_t(this)),
                   false);
    AddCallback(WM_Wheel, new wpcallback<VScroller>(s, &VScroller::on_wheel, intptr_t(s)), false);
    // Runs once the callback above is registered, and puts the topmost child at -Position even if
    // it did not start at 0.
    s->CallCallbacks(WN_ValueChanged);
    s->Flags |= WidgetUnclipped;
    return s;
}

bool BaseWidget::_tmp_AssignScrollParams(intptr_t HostArg) {
    BaseWidget *Host = reinterpret_cast<BaseWidget *>(HostArg);
    VScroller *s = dynamic_cast<VScroller *>(this);
    if (Host == nullptr || s == nullptr) {
        return false;
    }
    s->X = Host->Width - s->Width - Host->PadRight;
    float Top, Bottom;
    ScrolledSpan(Host, s, Top, Bottom);
    // With children from -100 to 500, a scroller 200 high and no padding, Range is 600 - 200 = 400
    // and Position 100. A host with no scrolled children gets 0 for both, because its span is
    // hugely negative.
    s->Range = std::max(0.0f, Bottom - Top - s->Height + s->PadTop + s->PadBottom);
    s->Position = -Top > 0 ? -Top : 0.0f;
    s->Page = s->Height;
    return false;
}

bool BaseWidget::_tmp_ChangeScrollParams(intptr_t HostArg) {
    BaseWidget *Host = reinterpret_cast<BaseWidget *>(HostArg);
    VScroller *s = dynamic_cast<VScroller *>(this);
    if (Host == nullptr || s == nullptr) {
        return false;
    }
    float Top, Bottom;
    ScrolledSpan(Host, s, Top, Bottom);
    if (Top == FLT_MAX) {
        return false;
    }
    for (int i = 0; i < Host->SubWidgets.Count(); i++) {
        BaseWidget *c = Host->SubWidgets[i];
        if (Scrolled(c, s)) {
            // One common shift keeps the children's spacing: with Top -50 and Position 80 each Y
            // drops by 30 and the top ends at -80. Running it again then shifts by 0.
            c->Y -= Top + s->Position;
        }
    }
    return false;
}
