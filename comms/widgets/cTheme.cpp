/*
 * Holds the two shared themes and the helpers that widgets use to animate and to scale their
 * rectangles. Init must run before either theme pointer is used. The repeat settings are
 * references to the input module's variables, so setting one here changes input handling directly.
 */
#include "comms/widgets/cTheme.h"

#include "comms/core/cMath.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/widgets/cTheme_Fragile.h"
#include "comms/widgets/cTheme_WindowsStandard.h"
#include "comms/widgets/cWidgets.h"

#include <cmath>

namespace comms {

cTheme *cTheme::Fragile = nullptr;
cTheme *cTheme::WindowsStandard = nullptr;
float &cTheme::CharRepeatDelaySec = cInput::CharRepeatDelaySec;
float &cTheme::CharRepeatRateSec = cInput::CharRepeatRateSec;
float &cTheme::GamepadRepeatDelaySec = cInput::GamepadRepeatDelaySec;
float &cTheme::GamepadRepeatRateSec = cInput::GamepadRepeatRateSec;
float cTheme::ToolTipDelaySec = 0.5f;

void cTheme::Init() {
    // The null tests make repeated calls harmless: an existing theme is kept, along with pointers
    // to it.
    if (Fragile == nullptr) {
        Fragile = new cTheme_Fragile;
    }
    if (WindowsStandard == nullptr) {
        WindowsStandard = new cTheme_WindowsStandard;
    }
}

// Grow is a distance added at both ends of the longer side: 5 on a side of 100 gives a factor of
// 110 / 100 = 1.1, applied to both axes about the centre. Either output may be null.
void cTheme::ScaleTransforms(const cRect &Rect, float Grow, cMat4 *Grown, cMat4 *Hot) const {
    const float m = std::fmax(Rect.GetWidth(), Rect.GetHeight());
    const cVec2 Centre((Rect.Left + Rect.Right) * 0.5f, (Rect.Top + Rect.Bottom) * 0.5f);
    // A point (or an empty rectangle) has no size to grow by a ratio of.
    const bool Flat = !(m > 0.0f) || Rect.IsEmpty();
    if (Grown != nullptr) {
        *Grown = Flat ? cMat4::Identity : cMat4::ScalingAt(Centre, (2.0f * Grow + m) / m);
    }
    if (Hot != nullptr) {
        *Hot = Flat ? cMat4::Identity : cMat4::ScalingAt(Centre, (2.0f * HotGrow + m) / m);
    }
}

float cTheme::MoveTend(float Value, float Target, float Rate, float FrameTimeSec) {
    const float Gap = Target - Value;
    // The flat theme does not animate: its tends jump, whatever the frame time.
    if (Rate >= cMath::Infinity) {
        return Target;
    }
    const float Step = Rate * FrameTimeSec;
    // Snapping within one step prevents overshooting: from 0 to 1 at a step of 0.4 the values are
    // 0.4, 0.8, 1.
    if (std::fabs(Gap) <= Step) {
        return Target;
    }
    if (!(Step > 0.0f)) {
        return Value;
    }
    return Gap > 0.0f ? Value + Step : Value - Step;
}

void cTheme::MoveTend(float *Value, float Target, float Rate) {
    *Value = MoveTend(*Value, Target, Rate, cTimer::GetFrameTimeSec());
}

bool cTheme::TakesFocusOnHover(bool IsHot, bool HasFocus, bool ParentIsActive) const {
    return IsHot && !HasFocus && FocusOnHover && ParentIsActive && !cWidgets::IsCaptured();
}

} // namespace comms
