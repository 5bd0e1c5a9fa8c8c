/*
 * Draws and toggles a check box tied to a caller's bool, leaving placement, hover and press
 * tracking to the press helpers. A press takes the capture through press::OnButtonDown, and
 * OnButtonUp flips the bool and tells the parent. OnRender moves the fades before filling the draw
 * request, so the mark follows the bool whoever changes it.
 */
#include "comms/widgets/cCheckBox.h"

#include "comms/render/cRender.h"
#include "comms/widgets/cPressControl.h"

#include <algorithm>

namespace comms {

cCheckBox::cCheckBox(cWnd *Parent, bool *BoundValue, const char *Caption, float x, float y, int Align,
                     bool Visible, bool Enabled) {
    press::Construct(this, Parent, Caption, x, y, Align, Visible, Enabled);
    Value = BoundValue;
    // Value and target start equal, so a box created checked shows its mark at once.
    CheckTend[0] = CheckTend[1] = Value != nullptr && *Value ? 1.0f : 0.0f;
}

int cCheckBox::GetType() const { return TypeCheckBox; }
cRect cCheckBox::GetRelBounds() { return RelRect; }
bool cCheckBox::GetTabStop() const { return true; }

// A caption 60 wide with minimum 40, padding 4 and height 16 gives 60 + 8 + 16 = 84 by 16; without
// a theme the size is zero.
cVec2 cCheckBox::MeasureSize() const {
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return cVec2(0.0f, 0.0f);
    }
    const float w = cRender::MeasureStringCells(t->CheckBox_FontID, Text.ToCharPtr()).GetWidth();
    // Room for the square mark at the left.
    return cVec2(std::max(w, t->CheckBox_MinWidth) + 2.0f * t->CheckBox_PadX + t->CheckBox_Height, t->CheckBox_Height);
}

void cCheckBox::CalcRelBounds() { RelRect = press::PlaceBox(this, MeasureSize()); }
void cCheckBox::CalcRects() { press::CalcRects(this); }

void cCheckBox::CalcTends() {
    press::MoveTends(this);
    const cTheme *t = GetTheme();
    CheckTend[1] = Value != nullptr && *Value ? 1.0f : 0.0f;
    if (t != nullptr) {
        cTheme::MoveTend(&CheckTend[0], CheckTend[1], t->VisibleRate);
    }
    cWnd::CalcTends();
}

bool cCheckBox::IsHot(bool Found) { return press::IsHot(this, Found); }

bool cCheckBox::OnButtonDown(int Key) { return press::OnButtonDown(this, Key, true); }

bool cCheckBox::OnButtonUp(int Key) {
    if (!cWidgets::IsCaptured(this)) {
        return false;
    }
    // Another key's release is consumed but leaves the press running.
    if (Key != PressKey) {
        return true;
    }
    if (press::ReleaseCounts(this) && Value != nullptr) {
        *Value = !*Value;
        press::SnapToHot(this);
        if (m_Parent != nullptr) {
            m_Parent->MsgProc(cWidgets::GetWidgetID(this), 2, Value, nullptr);
        }
    }
    // The capture ends even when the release did not count, so a cancelled press cannot linger.
    cWidgets::ReleaseCapture();
    PressKey = -1;
    return true;
}

void cCheckBox::OnRender() {
    CalcTends();
    cTheme::DrawArgs a;
    if (!press::FillArgs(this, cTheme::Parts::CheckBox, &a)) {
        return;
    }
    a.Tend2 = CheckTend[0];
    a.IsChecked = Value != nullptr && *Value;
    const cTheme *t = GetTheme();
    if (t != nullptr) {
        t->Draw(a);
    }
}

} // namespace comms
