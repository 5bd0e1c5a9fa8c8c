// comms::cToolBar: the strip of tool buttons at the top of a form. It lays its children out in
// a row and, when they do not fit, can be dragged sideways with the middle mouse button. The
// form draws the strip; the bar only lays out.
//
// Main thread only.
#pragma once

#include "comms/widgets/cWnd.h"

namespace comms {

class cForm;

class cToolBar : public cWnd {
public:
    // A bar of no form yet: the caller sets m_Parent and attaches it (SetToolBar).
    cToolBar() = default;
    // The form becomes the parent and attaches the bar (SetToolBar); the children are added to
    // the bar afterwards (AddChild) with the bar as their parent.
    cToolBar(cForm *Form, bool Visible, bool Enabled);

    // A middle-button press starts a drag while the children overflow.
    bool OnButtonDown(int Code) override;
    bool OnButtonUp(int Code) override;
    bool OnMouseMove() override;
    // Lays out only; the form draws the strip.
    void OnRender() override;
    // Hot only while dragging.
    bool IsHot(bool Found) override;
    // The open hand while dragging.
    bool OnSetCursor(cInput::Cursor::Enum *Cursor) override;
    int GetType() const override { return TypeToolBar; }
    void CalcRects() override;

    // Places the shown children in a row from Scroll.
    void AlignChildren();

    // How far the row is scrolled: 0 or negative; a form scrolls its focused control into view
    // through it.
    float Scroll = 0.0f;
    // The lowest Scroll: the bar's width less the children's when they overflow, else 0.
    float MinScroll = 0.0f;
    float GrabScroll = 0.0f;
    float GrabX = 0.0f;
    // The layout cursor; after layout Scroll plus the children's width.
    float RowX = 0.0f;
    float RowY = 0.0f;
};

} // namespace comms
