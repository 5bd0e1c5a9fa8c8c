// comms::cFontPanel: the font panel, a widget on layer 4 listing fontconfig's families with
// size and style buttons. Picking reaches the font state through cMacMain_FontHandler; the
// panel stays until toggled again. At most one panel exists.
//
// Main thread only.
#pragma once

#include "comms/core/cRect.h"
#include "comms/render/cWidget.h"

namespace comms {

class cFontPanel : public cWidget {
public:
    // Shows the panel when none is shown, else closes it.
    static void Toggle();
    // The shown panel, or null.
    static cFontPanel *Get();

    ~cFontPanel() override;

    // Top-left window pixels.
    cRect PanelRect() const;
    cRect ListRect() const;
    // Buttons: 0 smaller, 1 larger, 2 bold, 3 italic.
    cRect ButtonRect(int Index) const;
    void PickFamily(int Index);
    void PressButton(int Index);

    void OnRender() override;
    bool OnButtonDown(int Code) override;
    bool IsHot(bool Found) override;

    int m_Scroll = 0;
    static constexpr int RowHeight = 16;
};

} // namespace comms
