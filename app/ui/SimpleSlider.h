// SimpleSlider: edits a bound float or integer between MinValue and MaxValue. It shows a
// caption between two arrows and a value box; pressing on the caption and dragging changes
// the value (the whole range takes 200 pixels of motion), pressing on the value box opens a
// text entry whose value is taken as typed, not clamped. Shown values are the stored ones
// scaled by VisibleScale (100 shows a percentage), reciprocal first when Reciprocal is set.
// Changes run the slider's value-changed callbacks (WN_ValueChanged). Values stay finite: a
// reciprocal slider refuses a typed 0, and a range end of 0 does not make the drag infinite.
// The bound values are owned by the caller. Main thread only.
#pragma once

#include "app/ui/BaseWidget.h"

class SimpleSlider : public BaseWidget {
public:
    SimpleSlider();
    // Bound to Value (not owned) with the range Min..Max, scale 1, drawn in Colour.
    SimpleSlider(unsigned int Colour, float *Value, float Min, float Max);
    PELM_CLASS_BASICS(SimpleSlider)
    void reset_class(void *Data) override;
    bool CheckDirectCasting() override { return true; }

    // The defaults below; registers the slider's callbacks.
    void Init();
    // Width = the caption's pixel width + 58; answers 1.
    int AutoSize();
    float ToVisibleScale(float v) const;
    float ToRealScale(float v) const;
    // Mouse callback: button down (Moving 0) or mouse move (Moving 1).
    bool on_mmove(intptr_t Moving);
    // Draw callback; applies a drag in progress; answers false.
    bool draw();
    // The value box's text for the current value, as drawn: a bound integer as an integer.
    void ValueText(char *Out, int Size) const;

    float *FloatValue = nullptr;
    int *IntValue = nullptr;
    float OwnValue = 0;
    float MinValue = 0;
    float MaxValue = 1;
    float VisibleScale = 1;
    bool Reciprocal = false;
    _str Caption;
    // Only the alpha byte is used, for the caption.
    uint32_t CaptionColor = 0xFFFFFFFFu;
    int CaptionFont = 12;
    bool Compact = true;
    int DragStartX = 0;
    // The tool strip's layout sizes the slider to its caption (AutoSize) instead of
    // stretching it.
    bool AutoSizeEnabled = false;

private:
    // The bound integer, else the bound float, else OwnValue.
    float Current() const;
    // Applies the motion since DragStartX.
    void Drag();
    // The text entry over the value box.
    void EditValue();
};
