/*
 * Draws the list and the buttons shared by the dialogs and the font panel, and turns the mouse
 * position into the top-left pixels their rectangles use; it keeps no state beyond the constant
 * colours.
 */
#include "comms/dialogs/DialogDrawing.h"

#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"

namespace comms {

const cColor DialogDrawing::Face(0.86f, 0.86f, 0.86f, 1.0f);
const cColor DialogDrawing::TitleBar(0.22f, 0.27f, 0.36f, 1.0f);
const cColor DialogDrawing::Field(1.0f, 1.0f, 1.0f, 1.0f);
const cColor DialogDrawing::Select(0.20f, 0.40f, 0.80f, 1.0f);
const cColor DialogDrawing::ButtonFace(0.74f, 0.74f, 0.74f, 1.0f);
const cColor DialogDrawing::Edge(0.35f, 0.35f, 0.35f, 1.0f);
const cColor DialogDrawing::Ink(0.0f, 0.0f, 0.0f, 1.0f);
const cColor DialogDrawing::InkOnSelect(1.0f, 1.0f, 1.0f, 1.0f);

int DialogDrawing::Font() { return cRender::GetFontID("Calibri 11"); }

// The mouse position counts y from the bottom of the window, the dialog rectangles from the top,
// so y is flipped: at content height 600 a mouse y of 590 becomes 10.
void DialogDrawing::MouseFromTop(float *x, float *y) {
    int W = 0, H = 0;
    cMacMain_Services::GetContentSize(&W, &H);
    const cVec2 p = cInput::GetMousePosition();
    *x = p.x;
    *y = (float)H - p.y;
}

void DialogDrawing::DrawList(const cRect &Rect, const cList<cStr> &Names, int First, int Selected, int RowHeight) {
    cRender::FillRectangleSolid(Rect, Field);
    cRender::DrawRectangle(Rect, Edge);
    // Only whole rows are drawn: a list 100 high with rows of 16 shows 6 and leaves the last 4
    // pixels plain. RowHeight must not be 0.
    const int Rows = (int)(Rect.GetHeight() / (float)RowHeight);
    const int FontID = Font();
    // First indexes Names directly, so it must not be negative; a Selected of -1 matches no row.
    for (int r = 0; r < Rows && First + r < Names.Count(); r++) {
        const int i = First + r;
        const float Top = Rect.Top + (float)(r * RowHeight);
        const cRect Row(Rect.Left + 1, Top, Rect.Right - 1, Top + (float)RowHeight);
        if (i == Selected) {
            cRender::FillRectangleSolid(Row, Select);
        }
        cRender::DrawString(FontID, Names[i].ToCharPtr(), Row.Left + 4, Top + (float)RowHeight / 2,
                            cRender::TextFlags::AlignCenterY, i == Selected ? InkOnSelect : Ink);
    }
}

void DialogDrawing::DrawButton(const cRect &Rect, const char *Label, bool On, const cColor &Frame) {
    cRender::FillRectangleSolid(Rect, On ? Select : ButtonFace);
    cRender::DrawRectangle(Rect, Frame);
    cRender::DrawString(Font(), Label, (Rect.Left + Rect.Right) / 2, (Rect.Top + Rect.Bottom) / 2,
                        cRender::TextFlags::AlignCenterX | cRender::TextFlags::AlignCenterY, On ? InkOnSelect : Ink);
}

} // namespace comms
