/*
 * Shows a font panel in the window's corner and turns clicks into changes of the program's font
 * state. Toggle creates the panel and puts it on a widget layer, or frees the one shown; s_Panel
 * tracks it and the destructor clears it. The panel itself stores only its scroll position:
 * family, style and size are read from the cMacMain state at every drawing, so changes made
 * elsewhere show too. Unlike the modal dialogs it takes no capture and leaves clicks outside its
 * rectangle to others.
 */
#include "comms/dialogs/cFontPanel.h"

#include "comms/dialogs/DialogDrawing.h"
#include "comms/main/cMacFont.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/widgets/cWidgets.h"

#include <algorithm>
#include <new>

namespace comms {

namespace {

cFontPanel *s_Panel = nullptr;

} // namespace

void cFontPanel::Toggle() {
    if (s_Panel != nullptr) {
        // s_Panel is not cleared here; the destructor does that when the widget is deleted.
        cWidgets::FreeWidget(s_Panel, true);
        return;
    }
    cMacMain_FontInit();
    cFontPanel *Panel = new (std::nothrow) cFontPanel;
    // If no layer takes the panel it still belongs to this function, which deletes it; s_Panel
    // stays null, so the next Toggle tries again.
    if (Panel == nullptr || cWidgets::AddWidget(Panel, 4) == -1) {
        cLog::Warning("The font panel cannot be shown");
        delete Panel;
        return;
    }
    s_Panel = Panel;
    // The chosen family in view.
    Panel->m_Scroll = std::max(0, (int)cMacMain_FontFamily - 2);
}

cFontPanel *cFontPanel::Get() { return s_Panel; }

cFontPanel::~cFontPanel() {
    if (s_Panel == this) {
        s_Panel = nullptr;
    }
}

cRect cFontPanel::PanelRect() const {
    int W = 0, H = 0;
    cMacMain_Services::GetContentSize(&W, &H);
    // Up to 240 by 320 at (8, 8), shrinking with the window to keep 8 pixels free at the far
    // sides.
    const float h = (float)std::min(H - 16, 320);
    return cRect(8, 8, 8 + (float)std::min(W - 16, 240), 8 + h);
}

cRect cFontPanel::ListRect() const {
    const cRect p = PanelRect();
    return cRect(p.Left + 6, p.Top + 28, p.Right - 6, std::max(p.Top + 28, p.Bottom - 34));
}

cRect cFontPanel::ButtonRect(int Index) const {
    const cRect p = PanelRect();
    const float x = p.Left + 6 + (float)Index * 40;
    return cRect(x, p.Bottom - 28, x + 36, p.Bottom - 8);
}

void cFontPanel::PickFamily(int Index) {
    if (Index >= 0 && Index < cMacFont_Families().Count()) {
        // Each flag says whether the value after it applies, so this changes the family and leaves
        // the style alone.
        cMacMain_FontHandler(true, (int16_t)Index, false, 0, false, 0);
    }
}

void cFontPanel::PressButton(int Index) {
    switch (Index) {
    // Steps are 2, with a floor of 1: from 2 the size goes to 1, and "+" then gives 3.
    case 0: cMain_SetTextSize(std::max(1, cMain_GetTextSize() - 2)); break;
    case 1: cMain_SetTextSize(cMain_GetTextSize() + 2); break;
    // The XOR flips only the bold bit, so an italic style stays italic.
    case 2: cMacMain_FontHandler(false, 0, true, (int16_t)(cMacMain_FontStyle ^ cMacFont_Bold), false, 0); break;
    case 3: cMacMain_FontHandler(false, 0, true, (int16_t)(cMacMain_FontStyle ^ cMacFont_Italic), false, 0); break;
    default: break;
    }
}

void cFontPanel::OnRender() {
    typedef DialogDrawing D;
    static const char *const Labels[4] = {"-", "+", "B", "I"};
    const cRect p = PanelRect();
    cRender::FillRectangleSolid(p, D::Face);
    cRender::DrawRectangle(p, D::Edge);
    const cStr Title = cStr::Format("Fonts: %d px", (int)cMacMain_FontSize);
    cRender::DrawString(D::Font(), Title.ToCharPtr(), p.Left + 6, p.Top + 14, cRender::TextFlags::AlignCenterY, D::Ink);
    D::DrawList(ListRect(), cMacFont_Families(), m_Scroll, cMacMain_FontFamily, RowHeight);
    const bool On[4] = {false, false, (cMacMain_FontStyle & cMacFont_Bold) != 0,
                        (cMacMain_FontStyle & cMacFont_Italic) != 0};
    for (int b = 0; b < 4; b++) {
        D::DrawButton(ButtonRect(b), Labels[b], On[b], D::Edge);
    }
}

bool cFontPanel::OnButtonDown(int Code) {
    float x = 0, y = 0;
    DialogDrawing::MouseFromTop(&x, &y);
    // Returning false lets the click go on to other widgets; inside the panel every code is
    // consumed, even one that does nothing.
    if (!DialogDrawing::Inside(PanelRect(), x, y)) {
        return false;
    }
    const cRect l = ListRect();
    if (Code == cInput::WheelUp || Code == cInput::WheelDown) {
        // At full height the list is 258 pixels or 16 rows, so 40 families scroll to 24 at most.
        const int Most = std::max(0, cMacFont_Families().Count() - (int)(l.GetHeight() / RowHeight));
        m_Scroll = std::clamp(m_Scroll + (Code == cInput::WheelUp ? -3 : 3), 0, Most);
    } else if (Code == cInput::LeftButton) {
        if (DialogDrawing::Inside(l, x, y)) {
            // A click below the last family gives an index that PickFamily rejects.
            PickFamily(m_Scroll + (int)((y - l.Top) / RowHeight));
        }
        for (int b = 0; b < 4; b++) {
            if (DialogDrawing::Inside(ButtonRect(b), x, y)) {
                PressButton(b);
            }
        }
    }
    return true;
}

// Claims the mouse only over the panel and only while Found is false.
bool cFontPanel::IsHot(bool Found) {
    float x = 0, y = 0;
    DialogDrawing::MouseFromTop(&x, &y);
    return !Found && DialogDrawing::Inside(PanelRect(), x, y);
}

} // namespace comms
