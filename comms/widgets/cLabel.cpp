/*
 * Shows the string behind Value in a box of the theme's size, with layout and the common drawing
 * arguments left to the captioned helpers. The string is read at each draw.
 */
#include "comms/widgets/cLabel.h"

#include "comms/widgets/cCaptionedBox.h"

namespace comms {

cLabel::cLabel(cWnd *Parent, const cStr *Value, const char *Caption, float x, float y, int Align, bool Visible,
               bool Enabled) {
    captioned::Construct(this, Parent, Value, Caption, x, y, Align, Visible, Enabled);
}

cLabel::~cLabel() = default;

bool cLabel::OnButtonDown(int) { return false; }
int cLabel::GetType() const { return TypeLabel; }
cRect cLabel::GetRelBounds() { return RelBounds; }

void cLabel::CalcRelBounds() {
    const cTheme *t = GetTheme();
    if (t != nullptr) {
        // The width comes from the theme alone, padding counted on both sides, so a longer value
        // never moves the layout.
        captioned::Place(this, cVec2(2.0f * t->Label_PadX + t->Label_Width, t->Label_Height), t->Label_FontID);
    }
}

void cLabel::CalcRects() { captioned::CalcRects(this, false); }

void cLabel::OnRender() {
    cTheme::DrawArgs a;
    if (!captioned::Request(this, cTheme::Parts::Label, &a)) {
        return;
    }
    // The box shows the value, the caption goes beside it.
    a.Text = *Value;
    a.Text2 = Text;
    GetTheme()->Draw(a);
}

} // namespace comms
