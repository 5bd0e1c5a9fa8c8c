/*
 * Sizes a thumbnail to the texture behind Value and requests its drawing, while the captioned
 * helpers place box and caption. The id is read again at each layout and each draw, so a changed
 * id shows without any call to the swatch.
 */
#include "comms/widgets/cImageSwatch.h"

#include "comms/image/cFormat.h"
#include "comms/render/cRender.h"
#include "comms/widgets/cCaptionedBox.h"

#include <algorithm>
#include <cmath>

namespace comms {

cImageSwatch::cImageSwatch(cWnd *Parent, int *TextureID, const char *Caption, float x, float y, int Align,
                           bool Visible, bool Enabled) {
    captioned::Construct(this, Parent, TextureID, Caption, x, y, Align, Visible, Enabled);
}

cImageSwatch::~cImageSwatch() = default;

bool cImageSwatch::OnButtonDown(int) { return false; }
int cImageSwatch::GetType() const { return TypeImageSwatch; }
cRect cImageSwatch::GetRelBounds() { return RelBounds; }

cVec2 cImageSwatch::FieldSize() const {
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return cVec2(0.0f, 0.0f);
    }
    const int Tex = *Value;
    const bool Rgba = Tex != -1 && cFormat::ChannelCount(cRender::GetTextureFormat(Tex)) == 4;
    const cVec2 Limit = Rgba ? t->ImageSwatch_ImageSize : t->ImageSwatch_Size;
    const float tw = Tex != -1 ? (float)cRender::GetTextureWidth(Tex) : 0.0f;
    // A width of 0 has no ratio to follow, and the division below needs it nonzero.
    if (tw == 0.0f) {
        return Limit;
    }
    const float th = (float)cRender::GetTextureHeight(Tex);
    const float e = std::max(t->Edit_Height, th / tw * Limit.x);
    // With a limit of 100 by 80, a 200 by 100 texture gives e = 50 and a field of 100 by 50. A 100
    // by 200 texture gives e = 200, above the limit, so the field becomes 40 by 80.
    return e > Limit.y ? cVec2(Limit.x * Limit.y / e, Limit.y) : cVec2(Limit.x, e);
}

void cImageSwatch::CalcRelBounds() {
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return;
    }
    const cVec2 s = FieldSize();
    // Rounds to whole pixels, halves upward: 39.5 becomes 40.
    captioned::Place(this, cVec2(std::floor(s.x + 0.5f), std::floor(s.y + 0.5f)), t->ImageSwatch_FontID);
}

void cImageSwatch::CalcRects() { captioned::CalcRects(this, true); }

void cImageSwatch::OnRender() {
    cTheme::DrawArgs a;
    if (!captioned::Request(this, cTheme::Parts::ImageSwatch, &a)) {
        return;
    }
    a.TextureID = *Value;
    GetTheme()->Draw(a);
}

} // namespace comms
