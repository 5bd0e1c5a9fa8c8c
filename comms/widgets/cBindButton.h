// comms::cBindButton: shows a caption and the name of a bound key, and lets the user bind
// another key, mouse button or gamepad button: a click (or Enter, Space or (A) while focused)
// starts listening, the next press becomes the binding and is reported to the parent with
// message 1 (old and new code). Esc and a wheel step end listening at once; any other press
// is waited out until its release, so it reaches no other widget.
//
// Main thread only.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cStr.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cWnd.h"

namespace comms {

class cBindButton : public cWnd {
public:
    enum State { Idle = 0, Pressed = 1, Listening = 2, Waiting = 3 };

    // Key must not be null and must outlive the button; the caller adds it (AddChild).
    cBindButton(cWnd *Parent, int *Key, const char *Caption, float x, float y, int Align, bool Visible, bool Enabled);
    ~cBindButton() override;

    bool OnButtonDown(int Code) override;
    bool OnButtonUp(int Code) override;
    void OnRender() override;
    bool IsHot(bool Found) override;
    int GetType() const override;
    cRect GetRelBounds() override;
    void CalcRects() override;
    void CalcRelBounds() override;
    bool GetTabStop() const override;
    void CalcTends();

    cStr m_Text;
    int *m_Key = nullptr;
    float m_HotTend = 0.0f, m_HotTarget = 0.0f;
    float m_GrowTend = 0.0f, m_GrowTarget = 0.0f;
    cRect m_HitRect = cRect::Empty;
    cRect m_BoxBounds = cRect::Empty;
    cRect m_CaptionBounds = cRect::Empty;
    cRect m_CaptionRect = cRect::Empty;
    cRect m_CaptionHitRect = cRect::Empty;
    cMat4 m_GrowTransform = cMat4::Identity;
    cTheme::DrawArgs m_DrawArgs;
    int m_State = Idle;
    cRect m_RelBounds = cRect::Empty;
    int m_HeldCode = -1;

private:
    // The release of the pressing code counts: over the button, or a key press.
    bool ReleaseCounts() const;
};

} // namespace comms
