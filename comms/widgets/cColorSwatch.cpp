/*
 * Shows four caller-owned floats as a colour field, re-reading them at each draw and leaving
 * layout and the common request to the captioned helpers.
 */
#include "comms/widgets/cColorSwatch.h"

#include "comms/widgets/cCaptionedBox.h"

namespace comms {

cColorSwatch::cColorSwatch(cWnd *Parent, const float *Color, const char *Caption, float x, float y, int Align,
                           bool Visible, bool Enabled) {
    captioned::Construct(this, Parent, Color, Caption, x, y, Align, Visible, Enabled);
}

cColorSwatch::~cColorSwatch() = default;

bool cColorSwatch::OnButtonDown(int) { return false; }
int cColorSwatch::GetType() const { return TypeColorSwatch; }
cRect cColorSwatch::GetRelBounds() { return RelBounds; }

// Without a theme the previous rectangles stay as they were.
void cColorSwatch::CalcRelBounds() {
    const cTheme *t = GetTheme();
    if (t != nullptr) {
        captioned::Place(this, t->ColorSwatch_Size, t->ColorSwatch_FontID);
    }
}

void cColorSwatch::CalcRects() { captioned::CalcRects(this, true); }

void cColorSwatch::OnRender() {
    cTheme::DrawArgs a;
    if (!captioned::Request(this, cTheme::Parts::ColorSwatch, &a)) {
        return;
    }
    // Request returned true, so the theme used below is not null; Value is read untested.
    a.Color = cColor(Value[0], Value[1], Value[2], Value[3]);
    GetTheme()->Draw(a);
}

} // namespace comms
