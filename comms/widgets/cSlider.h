// comms::cSlider: a horizontal slider bound to a caller-owned int or float and its limits. A
// drag sets the value from the mouse and, when it ends on another value, sends code 4 (float)
// or 5 (int) to the parent; keyboard steps, Home and End change the value silently.
// comms::cEditSlider (an edit box beside a slider) and comms::cSliderRanged (boxes for the
// value and both limits over a slider) only lay their parts out: the parts keep the
// composite's parent as their parent and report to it with their own ids.
//
// Main thread only.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cStr.h"
#include "comms/widgets/cTheme.h"
#include "comms/widgets/cWnd.h"

namespace comms {

class cEdit;

class cSlider : public cWnd {
public:
    // The value and limits must outlive the slider.
    cSlider(cWnd *Parent, int *Value, const int *Min, const int *Max, const char *Caption, float x, float y, int Align,
            bool Visible, bool Enabled);
    cSlider(cWnd *Parent, float *Value, const float *Min, const float *Max, const char *Caption, float x, float y,
            int Align, bool Visible, bool Enabled);
    ~cSlider() override;

    bool OnButtonDown(int Code) override;
    bool OnButtonUp(int Code) override;
    bool OnChar(int Code, bool IsCode) override;
    void OnRender() override;
    bool IsHot(bool Found) override;
    int GetType() const override;
    cRect GetRelBounds() override;
    void CalcRects() override;
    void CalcRelBounds() override;
    bool GetTabStop() const override;

    void Init(cWnd *Parent, const char *Caption, float x, float y, int Align, bool Visible, bool Enabled);
    // One keyboard step for the code (Left and the left thumb directions go down).
    void HandleSliding(int Code);
    void CalcTends();

    float *m_pFloat = nullptr;
    const float *m_pMinFloat = nullptr, *m_pMaxFloat = nullptr;
    float m_FloatAtPress = 0.0f;
    int *m_pInt = nullptr;
    const int *m_pMinInt = nullptr, *m_pMaxInt = nullptr;
    cStr m_Caption;
    int m_IntAtPress = 0;
    float m_HotTend = 0.0f, m_HotTarget = 0.0f;
    float m_GrowTend = 0.0f, m_GrowTarget = 0.0f;
    float m_EndTend = 0.0f, m_EndTarget = 0.0f;
    cRect m_MaxHitRect = cRect::Empty;
    cRect m_BodyBounds = cRect::Empty;
    cRect m_CaptionBounds = cRect::Empty;
    cRect m_CaptionRect = cRect::Empty, m_CaptionHitRect = cRect::Empty;
    cMat4 m_GrowTransform = cMat4::Identity;
    cTheme::DrawArgs m_DrawArgs;
    float m_MinLabelWidth = 0.0f, m_MaxLabelWidth = 0.0f;
    bool m_Narrow = false;
    bool m_Stepping = false;
    int m_SteppingCode = -1;
    cRect m_RelBounds = cRect::Empty;

private:
    bool AtOrAboveMax() const;
    // (value - minimum) / (maximum - minimum) within 0..1; 0 for equal limits.
    float Fraction() const;
    cStr ValueText(float Value, int IntValue, bool IsFloat) const;
};

class cEditSlider : public cWnd {
public:
    cEditSlider(cWnd *Parent, float *Value, const float *Min, const float *Max, const char *Caption, bool Visible,
                bool Enabled);
    cEditSlider(cWnd *Parent, int *Value, const int *Min, const int *Max, const char *Caption, bool Visible,
                bool Enabled);
    ~cEditSlider() override;

    void OnRender() override;
    int GetType() const override;
    cRect GetRelBounds() override;
    void CalcRects() override;
    void CalcRelBounds() override;

    cRect m_RelBounds = cRect::Empty;
    // The parts, looked up among the children (null once a part is gone).
    cEdit *GetEdit() const;
    cSlider *GetSlider() const;
};

class cSliderRanged : public cWnd {
public:
    cSliderRanged(cWnd *Parent, float *Value, float *Min, float *Max, const char *Caption, bool Visible, bool Enabled);
    cSliderRanged(cWnd *Parent, int *Value, int *Min, int *Max, const char *Caption, bool Visible, bool Enabled);
    ~cSliderRanged() override;

    void OnRender() override;
    int GetType() const override;
    cRect GetRelBounds() override;
    void CalcRects() override;
    void CalcRelBounds() override;

    cRect m_RelBounds = cRect::Empty;
    // The parts in child order: the value, minimum and maximum boxes and the slider, looked up
    // among the children (null once a part is gone).
    cEdit *GetEdit(int Index) const;
    cSlider *GetSlider() const;
};

} // namespace comms
