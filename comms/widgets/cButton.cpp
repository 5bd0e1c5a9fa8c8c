/*
 * A push button that leaves placement, hover, pressing and most draw arguments to the press
 * functions, which work on its public fields. What it decides itself is its size, what a release
 * means and when its caption serves as a tooltip.
 */
#include "comms/widgets/cButton.h"

#include "comms/render/cRender.h"
#include "comms/widgets/cPressControl.h"

#include <algorithm>

namespace comms {

cButton::cButton(cWnd *Parent, const char *Caption, float x, float y, int Align, bool Visible, bool Enabled) {
    press::Construct(this, Parent, Caption, x, y, Align, Visible, Enabled);
}

int cButton::GetType() const { return TypeButton; }
cRect cButton::GetRelBounds() { return RelRect; }
// Icon buttons are left out of the tab order; the same test is passed to press::OnButtonDown.
bool cButton::GetTabStop() const { return IconIndex == -1; }

float cButton::GetWithinToolBarWidth() {
    const cTheme *t = GetTheme();
    return t != nullptr ? t->Button_IconSize.x : 0.0f;
}

cVec2 cButton::MeasureSize() const {
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return cVec2(0.0f, 0.0f);
    }
    // IsToolButton wins over an icon, and only a text button is measured: a caption 30 wide with
    // minimum 60 and padding 8 gives 60 + 16 = 76.
    if (IsToolButton) {
        return t->Button_ToolSize;
    }
    if (IconIndex != -1) {
        return t->Button_IconSize;
    }
    const float w = cRender::MeasureStringCells(t->Button_FontID, Text.ToCharPtr()).GetWidth();
    return cVec2(std::max(w, t->Button_MinWidth) + 2.0f * t->Button_PadX, t->Button_Height);
}

void cButton::CalcRelBounds() { RelRect = press::PlaceBox(this, MeasureSize()); }
void cButton::CalcRects() { press::CalcRects(this); }

void cButton::CalcTends() {
    press::MoveTends(this);
    cWnd::CalcTends();
}

bool cButton::IsHot(bool Found) { return press::IsHot(this, Found); }

bool cButton::OnButtonDown(int Key) { return press::OnButtonDown(this, Key, IconIndex == -1); }

bool cButton::OnButtonUp(int Key) {
    if (!cWidgets::IsCaptured(this)) {
        return false;
    }
    // While captured, the release of another key is consumed and the press goes on.
    if (Key != PressKey) {
        return true;
    }
    cWidgets::ReleaseCapture();
    // Asked while PressKey still holds the pressing code, which is cleared only afterwards.
    const bool Click = press::ReleaseCounts(this);
    // Released outside: no click, and the button is idle again.
    PressKey = -1;
    if (!Click) {
        return true;
    }
    press::SnapToHot(this);
    // Capture and PressKey are already cleared here, so a handler of the message finds the button
    // idle and free to be pressed again.
    const int ID = cWidgets::GetWidgetID(this);
    if (m_Listener != nullptr) {
        m_Listener->MsgProc(ID, 0, nullptr, nullptr);
    }
    if (m_Parent != nullptr) {
        m_Parent->MsgProc(ID, 0, nullptr, nullptr);
    }
    return true;
}

void cButton::OnRender() {
    CalcTends();
    cTheme::DrawArgs a;
    // False means there is nothing to draw this frame; the fades have moved on regardless.
    if (!press::FillArgs(this, cTheme::Parts::Button, &a)) {
        return;
    }
    a.IconIndex = IconIndex;
    const cTheme *t = GetTheme();
    if (t != nullptr) {
        t->Draw(a);
    }
}

bool cButton::OnSetToolTip(cStr *TipText, const cTheme **Theme) {
    // Only an icon button, once fully highlighted.
    if (IconIndex == -1 || HotTend[0] != 1.0f) {
        return false;
    }
    *TipText = Text;
    *Theme = GetTheme();
    return true;
}

} // namespace comms
