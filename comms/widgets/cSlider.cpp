/*
 * Runs a slider that edits a number it does not own, and builds two composites that pair it with
 * edit boxes. OnRender advances the tends, then CalcRects lays out the track and, during a mouse
 * drag, writes the value from the mouse position before the theme draws it. Drags and held keys
 * share one capture: m_Stepping tells them apart, and OnButtonUp ends either. The float pointer is
 * tested first; the int pointer counts only when that one is null. The parts of a composite share
 * the same value and limit pointers, so a change made through one part is read by the others.
 */
#include "comms/widgets/cSlider.h"

#include "comms/core/cMath.h"
#include "comms/core/cSeg.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "comms/widgets/cEdit.h"
#include "comms/widgets/cControlRects.h"
#include "comms/widgets/cWidgets.h"

#include <algorithm>
#include <cmath>

namespace comms {

using namespace controlrects;

namespace {

enum {
    KeyHome = 30, KeyEnd = 31, KeyLeft = 36, KeyRight = 37, LeftThumbLeft = 107, LeftThumbRight = 108,
    RightThumbLeft = 112, RightThumbRight = 113
};

// Codes that may start a held step in OnChar. Home and End are left out because OnButtonDown
// handles them as single jumps.
bool IsStepKey(int Code) {
    return Code == KeyLeft || Code == KeyRight || Code == LeftThumbLeft || Code == LeftThumbRight ||
           Code == RightThumbLeft || Code == RightThumbRight;
}

} // namespace

// ---- slider ---------------------------------------------------------------------------------

cSlider::cSlider(cWnd *Parent, int *Value, const int *Min, const int *Max, const char *Caption, float x, float y,
                 int Align, bool Visible, bool Enabled) {
    // The pointers must be set before Init, which reads the value and its maximum to choose the
    // starting end tend.
    m_pInt = Value;
    m_pMinInt = Min;
    m_pMaxInt = Max;
    Init(Parent, Caption, x, y, Align, Visible, Enabled);
}

cSlider::cSlider(cWnd *Parent, float *Value, const float *Min, const float *Max, const char *Caption, float x, float y,
                 int Align, bool Visible, bool Enabled) {
    m_pFloat = Value;
    m_pMinFloat = Min;
    m_pMaxFloat = Max;
    Init(Parent, Caption, x, y, Align, Visible, Enabled);
}

cSlider::~cSlider() = default;

void cSlider::Init(cWnd *Parent, const char *Caption, float x, float y, int Align, bool Visible, bool Enabled) {
    InitControl(this, Parent, x, y, Align, Visible, Enabled);
    m_Caption = Caption != nullptr ? Caption : "";
    m_MaxHitRect = m_BodyBounds = m_CaptionBounds = m_CaptionRect = m_CaptionHitRect = m_RelBounds = cRect::Empty;
    m_GrowTransform = cMat4::Identity;
    m_HotTend = m_HotTarget = 0.0f;
    const cTheme *t = GetTheme();
    m_GrowTend = m_GrowTarget = t != nullptr ? t->NormalGrow : 0.0f;
    // Tend and target start equal, so a slider created at its maximum shows that end lit at once
    // instead of animating towards it.
    m_EndTend = m_EndTarget = AtOrAboveMax() ? 1.0f : 0.0f;
    m_MinLabelWidth = m_MaxLabelWidth = 0.0f;
    m_FloatAtPress = 0.0f;
    m_IntAtPress = 0;
    m_Narrow = m_Stepping = false;
    m_SteppingCode = -1;
}

int cSlider::GetType() const { return TypeSlider; }
cRect cSlider::GetRelBounds() { return m_RelBounds; }
bool cSlider::GetTabStop() const { return true; }

bool cSlider::AtOrAboveMax() const {
    if (m_pFloat != nullptr) {
        return *m_pFloat >= *m_pMaxFloat;
    }
    return m_pInt != nullptr && *m_pInt >= *m_pMaxInt;
}

float cSlider::Fraction() const {
    float v = 0.0f, Lo = 0.0f, Hi = 0.0f;
    if (m_pFloat != nullptr) {
        v = *m_pFloat, Lo = *m_pMinFloat, Hi = *m_pMaxFloat;
    } else if (m_pInt != nullptr) {
        v = static_cast<float>(*m_pInt), Lo = static_cast<float>(*m_pMinInt), Hi = static_cast<float>(*m_pMaxInt);
    }
    // Equal limits would divide by zero: the filled part is then empty.
    if (!(Hi != Lo)) {
        return 0.0f;
    }
    // With limits 0 and 20, a value of 5 gives 0.25 and a value of 30 is clamped to 1. Reversed
    // limits work too: 4 between 10 and 0 gives -6 / -10 = 0.6.
    const float f = (v - Lo) / (Hi - Lo);
    // Infinite inputs can yield NaN, which std::clamp would pass through into the fill rectangle,
    // hence the separate test.
    return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
}

cStr cSlider::ValueText(float Value, int IntValue, bool IsFloat) const {
    if (IsFloat) {
        const cTheme *t = GetTheme();
        return cStr::ToString(Value, t != nullptr ? t->Slider_Decimals : 0);
    }
    cStr s;
    s.Append(IntValue);
    return s;
}

// Any code that is not one of the three downward ones steps up, so callers must filter first;
// OnChar does so with IsStepKey or by matching the code that started the hold.
void cSlider::HandleSliding(int Code) {
    const bool Down = Code == KeyLeft || Code == LeftThumbLeft || Code == RightThumbLeft;
    const cTheme *t = GetTheme();
    if (m_pFloat != nullptr) {
        const float Steps = t != nullptr ? t->Slider_Steps : 20.0f;
        // Limits 0 and 1 with 20 steps move the value by 0.05 a step.
        const float Step = (*m_pMaxFloat - *m_pMinFloat) / Steps;
        float v = *m_pFloat + (Down ? -Step : Step);
        // The clamps also pull a value that was already outside the limits back inside. The
        // maximum is applied last, so it wins if the limits cross.
        v = std::max(v, *m_pMinFloat);
        v = std::min(v, *m_pMaxFloat);
        *m_pFloat = v;
    } else if (m_pInt != nullptr) {
        const int Steps = t != nullptr && t->Slider_IntSteps > 0 ? t->Slider_IntSteps : 1;
        // The division truncates, so a small range needs the floor of 1 to move at all: limits 0
        // to 100 with 20 steps give 5, while 0 to 5 give 0, raised to 1. The wider type keeps the
        // subtraction, and the addition below, from overflowing for limits near the ends of int.
        const long long Step = std::max((static_cast<long long>(*m_pMaxInt) - *m_pMinInt) / Steps, 1LL);
        long long v = static_cast<long long>(*m_pInt) + (Down ? -Step : Step);
        v = std::max<long long>(v, *m_pMinInt);
        v = std::min<long long>(v, *m_pMaxInt);
        *m_pInt = static_cast<int>(v);
    }
}

void cSlider::CalcTends() {
    const cTheme *t = GetTheme();
    if (t != nullptr) {
        cTheme::MoveTend(&m_HotTend, m_HotTarget, t->HotRate);
        cTheme::MoveTend(&m_EndTend, m_EndTarget, t->HotRate);
        cTheme::MoveTend(&m_GrowTend, m_GrowTarget, t->GrowRate);
    }
    // The base class tends advance even without a theme; only the slider's own three need the
    // theme's rates.
    cWnd::CalcTends();
}

// Measures the texts and derives the body and caption rectangles relative to the parent's content.
// It works from the texts of the limits and not of the current value, so the body keeps its width
// while the value is dragged.
void cSlider::CalcRelBounds() {
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return;
    }
    const bool IsFloat = m_pFloat != nullptr;
    m_DrawArgs.Text = m_Caption;
    m_DrawArgs.RangeTexts[0] = ValueText(IsFloat ? *m_pMinFloat : 0.0f, IsFloat ? 0 : *m_pMinInt, IsFloat);
    m_DrawArgs.RangeTexts[1] = ValueText(IsFloat ? *m_pMaxFloat : 0.0f, IsFloat ? 0 : *m_pMaxInt, IsFloat);
    auto Width = [&](const cStr &s) { return cRender::MeasureStringCells(t->Slider_FontID, s.ToCharPtr()).GetWidth(); };
    const float wMin = Width(m_DrawArgs.RangeTexts[0]), wMax = Width(m_DrawArgs.RangeTexts[1]);
    const float w = std::max(wMin, wMax), wCap = Width(m_Caption), wSuf = Width(t->Slider_CaptionSuffix);
    m_MinLabelWidth = t->Slider_MinLabelWidth;
    // Alignment 1 makes room for the minimum's text alone, alignment 3 for the wider of the two
    // limit texts. With padding 4 and texts 10 and 30 wide, that is at least 18 or 38. The theme's
    // width stays the lower bound in each case.
    if (t->Slider_CaptionAlign == 1) {
        m_MinLabelWidth = std::max(t->Slider_MinLabelWidth, 2.0f * t->Slider_PadX + wMin);
    } else if (t->Slider_CaptionAlign == 3) {
        m_MinLabelWidth = std::max(t->Slider_MinLabelWidth, 2.0f * t->Slider_PadX + w);
    }
    m_MaxLabelWidth = t->Slider_MaxLabelWidth;
    if (t->Slider_RangeAlign == 2) {
        m_MaxLabelWidth = std::max(t->Slider_MaxLabelWidth, 2.0f * t->Slider_PadX + wMax);
    } else if (t->Slider_RangeAlign == 3) {
        m_MaxLabelWidth = std::max(t->Slider_MaxLabelWidth, 2.0f * t->Slider_PadX + w);
    }
    float W = t->Slider_Width;
    if (m_Narrow) {
        // The amount taken off equals the shift cEditSlider::CalcRelBounds gives the slider, so
        // box, gap and slider together fill Slider_Width unless long texts widen the body.
        W -= 2.0f * t->Edit_PadX + t->Edit_MinWidth + t->LabelGap;
    }
    // T is the room wanted between the two labels. By default it is what the theme's own label
    // widths leave, so labels widened by their text lengthen the body rather than shorten the
    // track: width 200 with labels of 20 gives 160, and a label grown to 50 makes the body 230.
    // Alignments 3 and 5 ask only for enough room for the text drawn there, and W remains the
    // minimum for the whole.
    float T = W - t->Slider_MinLabelWidth - t->Slider_MaxLabelWidth;
    if (t->Slider_ValueAlign == 3) {
        T = 2.0f * t->Slider_PadX + w;
    } else if (t->Slider_ValueAlign == 5) {
        T = 2.0f * t->Slider_PadX + wCap + wSuf + w;
    }
    m_BodyBounds = cRect(0.0f, 0.0f, std::max(T + m_MinLabelWidth + m_MaxLabelWidth, W), t->Slider_Height);
    m_BodyBounds.AlignPoint(m_Align, m_Pos.x, m_Pos.y);
    if (t->Slider_ShowCaption && !m_Caption.IsEmpty()) {
        const float cw = wCap + 2.0f * t->TextPadX;
        // The caption is attached after the body has been aligned, so m_Pos places the body and
        // the caption extends to its left.
        m_CaptionBounds = cRect(m_BodyBounds.Left - cw, m_BodyBounds.Top, m_BodyBounds.Left, m_BodyBounds.Bottom);
        m_RelBounds = Union(m_BodyBounds, m_CaptionBounds);
    } else {
        m_CaptionBounds = cRect::Empty;
        m_RelBounds = m_BodyBounds;
    }
}

// Besides laying out, this is where a drag takes effect: while the mouse holds the capture, each
// call reads the mouse and writes the bound value. The steps depend on order, since the track ends
// need the label widths from CalcRelBounds and the filled part needs the updated value.
void cSlider::CalcRects() {
    if (ParentContentEmpty(this)) {
        return;
    }
    CalcRelBounds();
    const cTheme *t = GetTheme();
    const cRect Content = m_Parent->m_Content.ToRound();
    const cRect Body = Offset(m_BodyBounds, Content.Left, Content.Bottom);
    m_DrawArgs.Rect = Body;
    cMat4 Hot = cMat4::Identity;
    if (t != nullptr) {
        t->ScaleTransforms(Body, m_GrowTend, &m_GrowTransform, &Hot);
    }
    // m_Bounds follows the growth animation while m_Client keeps the body's ungrown size.
    m_Bounds = Mapped(Body, m_GrowTransform);
    m_Client = Body;
    m_DrawArgs.Rect4 = cRect(Body.Left, Body.Top, Body.Left + m_MinLabelWidth, Body.Bottom);
    m_DrawArgs.Rect5 = cRect(Body.Right - m_MaxLabelWidth, Body.Top, Body.Right, Body.Bottom);
    const float MidY = (Body.Top + Body.Bottom) / 2.0f;
    const cVec2 A(Body.Left + m_MinLabelWidth, MidY), B(Body.Right - m_MaxLabelWidth, MidY);
    const float L = B.x - A.x;
    // A track without length has no position to map the mouse to, so the value is left alone.
    if (!(L > cMath::Epsilon)) {
        return;
    }
    // A held step key owns the capture as well; without the m_Stepping test the mouse position
    // would overwrite each keyboard step.
    if (cWidgets::IsCaptured(this) && !m_Stepping) {
        cVec3 a(A.x, A.y, 0.0f), b(B.x, B.y, 0.0f);
        // The ends are mapped at full hot growth, which is the growth target IsHot sets for a
        // drag, and not at the current m_GrowTend. A still mouse therefore keeps giving the same
        // value while the growth animates.
        a = cVec3::TransformCoordinate(a, Hot);
        b = cVec3::TransformCoordinate(b, Hot);
        cSeg Track;
        Track.SetFromEnds(a, b, cMath::Epsilon);
        const cVec2 m = cInput::GetMousePosition();
        // The clamp holds the value at a limit when the mouse goes past the end of the track.
        const float tt = std::clamp(Track.ProjectPoint(0, cVec3(m.x, m.y, 0.0f)).T, 0.0f, 1.0f);
        if (m_pFloat != nullptr) {
            *m_pFloat = *m_pMinFloat + tt * (*m_pMaxFloat - *m_pMinFloat);
        } else if (m_pInt != nullptr) {
            // Double arithmetic holds every int exactly and cannot overflow on a wide range.
            // Adding 0.5 before floor rounds to the nearest integer, also below zero: 0.26 along 0
            // to 10 gives 2.6 and stores 3.
            const double v = *m_pMinInt + static_cast<double>(tt) * (static_cast<double>(*m_pMaxInt) - *m_pMinInt);
            *m_pInt = static_cast<int>(std::floor(v + 0.5));
        }
    }
    m_MaxHitRect = Mapped(m_DrawArgs.Rect5, m_GrowTransform);
    // Computed after the drag has written the value, so the fill matches the number drawn in the
    // same pass.
    m_DrawArgs.Rect2 = cRect(Body.Left, Body.Top, Body.Left + m_MinLabelWidth + Fraction() * L, Body.Bottom);
    cWnd::CalcRects();
    m_CaptionRect = m_CaptionBounds.IsEmpty() ? cRect::Empty : Offset(m_CaptionBounds, Content.Left, Content.Bottom);
    m_CaptionRect.Round();
    m_CaptionHitRect = cWnd_Intersect(m_CaptionRect, m_Parent->m_ChildClip);
}

// Sets the animation targets as well as answering the hit test. Keyboard focus lights and grows
// the slider like hovering does, but the result reports only the mouse or the capture. A true
// Found suppresses the hot state here.
bool cSlider::IsHot(bool Found) {
    const bool Captured = cWidgets::IsCaptured(this);
    const cVec2 Mouse = cInput::GetMousePosition();
    const bool Hot = !Found && IsVisible() && IsEnabled() && (Captured || cWnd_Contains(m_VisibleBounds, Mouse));
    const bool Focused = HasFocus(this);
    m_HotTarget = Hot || Focused ? 1.0f : 0.0f;
    const cTheme *t = GetTheme();
    if (t != nullptr) {
        // Only a held step key uses the pressed growth; a mouse drag stays at the hot growth,
        // which the mouse mapping in CalcRects relies on.
        m_GrowTarget = m_Stepping ? t->PressedGrow : (Hot || Focused ? t->HotGrow : t->NormalGrow);
        if (t->FocusOnHover && Hot && !Focused && m_Parent != nullptr && m_Parent->IsActive() &&
            !cWidgets::IsCaptured()) {
            SetFocus(this);
        }
    }
    // The end also lights up while the mouse is over the maximum's label, before the value has
    // reached it.
    m_EndTarget = AtOrAboveMax() || (Hot && cWnd_Contains(m_MaxHitRect, Mouse)) ? 1.0f : 0.0f;
    return Hot;
}

bool cSlider::OnButtonDown(int Code) {
    if (!IsVisible() || !IsEnabled()) {
        return false;
    }
    // While a drag or a held step is running, further presses are consumed without effect, so they
    // cannot restart it or change the value stored at the press.
    if (cWidgets::IsCaptured(this)) {
        return true;
    }
    const cVec2 Mouse = cInput::GetMousePosition();
    const bool Inside = cWnd_Contains(m_VisibleBounds, Mouse);
    // These keys need the focus but not the mouse over the slider, and they write the limit
    // directly without a message to the parent.
    if ((Code == KeyHome || Code == KeyEnd) && HasFocus(this)) {
        const bool ToMin = Code == KeyHome;
        if (m_pFloat != nullptr) {
            *m_pFloat = ToMin ? *m_pMinFloat : *m_pMaxFloat;
        } else if (m_pInt != nullptr) {
            *m_pInt = ToMin ? *m_pMinInt : *m_pMaxInt;
        }
        return true;
    }
    // The press only takes the capture and notes the old value. The value itself moves at the next
    // CalcRects, so the copy must be taken here, before that happens.
    if (Code == cInput::LeftButton && Inside) {
        cWidgets::SetCapture(this);
        if (m_Parent != nullptr && !m_Parent->IsActive()) {
            m_Parent->Activate();
        }
        SetFocus(this);
        if (m_pFloat != nullptr) {
            m_FloatAtPress = *m_pFloat;
        } else if (m_pInt != nullptr) {
            m_IntAtPress = *m_pInt;
        }
        return true;
    }
    // These clicks move the focus but still return false, so the caller sees the press as not
    // consumed.
    if (((Code == cInput::LeftButton || Code == cInput::RightButton) && cWnd_Contains(m_CaptionHitRect, Mouse)) ||
        (Code == cInput::RightButton && Inside)) {
        SetFocus(this);
    }
    return false;
}

bool cSlider::OnButtonUp(int Code) {
    if (!cWidgets::IsCaptured(this)) {
        return false;
    }
    // A held step ends only with the key that began it; other releases are consumed and the hold
    // goes on. Nothing is sent to the parent on this path.
    if (m_Stepping) {
        if (Code == m_SteppingCode) {
            m_Stepping = false;
            m_SteppingCode = -1;
            cWidgets::ReleaseCapture();
        }
        return true;
    }
    // Releasing another button during a drag is consumed and does not end the drag.
    if (Code != cInput::LeftButton) {
        return true;
    }
    // The capture is released before the message goes out, so the parent's handler runs with the
    // drag already over.
    cWidgets::ReleaseCapture();
    const int ID = cWidgets::GetWidgetID(this);
    if (m_pFloat != nullptr) {
        // A drag that returns to its starting value sends nothing. Otherwise the parent gets
        // pointers to the old and the new value, for example 3 and 7. The old one points at the
        // member itself, so it may be cleared only after the call.
        if (*m_pFloat != m_FloatAtPress && m_Parent != nullptr) {
            m_Parent->MsgProc(ID, 4, &m_FloatAtPress, m_pFloat);
        }
        m_FloatAtPress = 0.0f;
    } else if (m_pInt != nullptr) {
        if (*m_pInt != m_IntAtPress && m_Parent != nullptr) {
            m_Parent->MsgProc(ID, 5, &m_IntAtPress, m_pInt);
        }
        m_IntAtPress = 0;
    }
    return true;
}

bool cSlider::OnChar(int Code, bool IsCode) {
    if (!IsVisible() || !IsEnabled()) {
        return false;
    }
    if (cWidgets::IsCaptured(this)) {
        // Repeats of the key that began the hold step again; any other key is consumed until it is
        // released.
        if (IsCode && m_Stepping && Code == m_SteppingCode) {
            HandleSliding(Code);
        }
        return true;
    }
    if (!IsCode || !IsStepKey(Code) || !HasFocus(this)) {
        return false;
    }
    HandleSliding(Code);
    // The capture brings the matching release to the stepping branch of OnButtonUp, which ignores
    // releases when the slider is not captured. The first step has already been made above.
    cWidgets::SetCapture(this);
    m_Stepping = true;
    m_SteppingCode = Code;
    return true;
}

void cSlider::OnRender() {
    // Runs before CalcRects because the layout uses the new m_GrowTend for the transform.
    CalcTends();
    if (ParentContentEmpty(this)) {
        return;
    }
    CalcRects();
    const cTheme *t = GetTheme();
    if (t == nullptr) {
        return;
    }
    const bool IsFloat = m_pFloat != nullptr;
    m_DrawArgs.Part = cTheme::Parts::Slider;
    // Read after CalcRects, so the text shows the value a drag has just written.
    m_DrawArgs.Text2 = ValueText(IsFloat ? *m_pFloat : 0.0f, IsFloat || m_pInt == nullptr ? 0 : *m_pInt, IsFloat);
    m_DrawArgs.HotTend = m_HotTend;
    m_DrawArgs.Tend2 = m_EndTend;
    m_DrawArgs.Rect3 = m_CaptionRect;
    m_DrawArgs.Transform = m_GrowTransform;
    m_DrawArgs.ClipRect = m_Parent->m_ChildClip;
    m_DrawArgs.IsPressed = cWidgets::IsCaptured(this);
    m_DrawArgs.IsEnabled = IsEnabled();
    m_DrawArgs.EnabledTend = m_EnabledTend;
    m_DrawArgs.IsVisible = IsVisible();
    m_DrawArgs.VisibleTend = m_VisibleTend;
    m_DrawArgs.ActiveTend = m_Parent->GetCurActivity();
    m_DrawArgs.Alpha = m_Parent->GetCurAlpha();
    m_DrawArgs.HasFocus = HasFocus(this);
    t->Draw(m_DrawArgs);
}

// ---- edit slider ----------------------------------------------------------------------------

namespace {

// Overloaded on the number type so that the templates below can set the matching pair of limit
// pointers for int and float alike.
void SetLimits(cEdit *e, const int *Min, const int *Max) {
    e->m_pMinInt = Min;
    e->m_pMaxInt = Max;
}
void SetLimits(cEdit *e, const float *Min, const float *Max) {
    e->m_pMinFloat = Min;
    e->m_pMaxFloat = Max;
}

// The parts take the composite's parent as theirs, so they report to it with their own ids.
template <class T> void AddEditSliderParts(cWnd *w, T *Value, const T *Min, const T *Max, const char *Caption) {
    // The order of the AddChild calls is fixed: GetEdit looks for the box at index 0 and GetSlider
    // for the slider at index 1. The composite's parent and state are read here, so InitComposite
    // must have run. Only the box receives the caption.
    auto *e = new cEdit(w->m_Parent, Value, Caption, 0.0f, 0.0f, 0, w->m_Visible, w->m_Enabled);
    SetLimits(e, Min, Max);
    w->AddChild(e);
    auto *s = new cSlider(w->m_Parent, Value, Min, Max, nullptr, 0.0f, 0.0f, 0, w->m_Visible, w->m_Enabled);
    s->m_Narrow = true;
    w->AddChild(s);
}

template <class T> void AddRangedParts(cWnd *w, T *Value, T *Min, T *Max, const char *Caption) {
    cWnd *Parent = w->m_Parent;
    // Child order is value, minimum, maximum, slider, matching the indexes 0 to 3 used by the
    // getters. The limit boxes edit the very numbers that the value box and the slider read as
    // limits, so a new limit takes effect at their next layout or input.
    auto *v = new cEdit(Parent, Value, Caption, 0.0f, 0.0f, 0, w->m_Visible, w->m_Enabled);
    SetLimits(v, Min, Max);
    w->AddChild(v);
    auto *lo = new cEdit(Parent, Min, nullptr, 0.0f, 0.0f, 0, w->m_Visible, w->m_Enabled);
    w->AddChild(lo);
    auto *hi = new cEdit(Parent, Max, nullptr, 0.0f, 0.0f, 0, w->m_Visible, w->m_Enabled);
    w->AddChild(hi);
    w->AddChild(new cSlider(Parent, Value, Min, Max, nullptr, 0.0f, 0.0f, 0, w->m_Visible, w->m_Enabled));
    // The two limit boxes refer to each other, so the links can be made only once both exist.
    lo->m_UpperSibling = hi;
    hi->m_LowerSibling = lo;
}

} // namespace

cEditSlider::cEditSlider(cWnd *Parent, float *Value, const float *Min, const float *Max, const char *Caption,
                         bool Visible, bool Enabled) {
    InitComposite(this, Parent, Visible, Enabled);
    AddEditSliderParts(this, Value, Min, Max, Caption);
}

cEditSlider::cEditSlider(cWnd *Parent, int *Value, const int *Min, const int *Max, const char *Caption, bool Visible,
                         bool Enabled) {
    InitComposite(this, Parent, Visible, Enabled);
    AddEditSliderParts(this, Value, Min, Max, Caption);
}

cEditSlider::~cEditSlider() = default;

cEdit *cEditSlider::GetEdit() const { return ChildAs<cEdit>(this, 0, TypeEdit); }
cSlider *cEditSlider::GetSlider() const { return ChildAs<cSlider>(this, 1, TypeSlider); }
int cEditSlider::GetType() const { return TypeEditSlider; }
cRect cEditSlider::GetRelBounds() { return m_RelBounds; }

void cEditSlider::CalcRelBounds() {
    cEdit *e = GetEdit();
    cSlider *s = GetSlider();
    const cTheme *t = GetTheme();
    if (ParentContentEmpty(this) || e == nullptr || s == nullptr || t == nullptr) {
        return;
    }
    s->m_Pos = cVec2(m_Pos.x + t->Edit_MinWidth + 2.0f * t->Edit_PadX + t->LabelGap, m_Pos.y);
    s->m_Align = m_Align;
    // The slider is measured first because the box is centred on its body height. With m_Pos at
    // the top edge, a slider 20 high and a box 30 high put the box at y - 10 + 15 = y + 5, so both
    // have their middle at y - 10.
    s->CalcRelBounds();
    e->m_Pos = cVec2(m_Pos.x, m_Pos.y - s->m_BodyBounds.GetHeight() / 2.0f + t->Edit_Height / 2.0f);
    e->m_Align = m_Align;
    e->CalcRelBounds();
    m_RelBounds = Union(e->GetRelBounds(), s->GetRelBounds());
}

void cEditSlider::CalcRects() { LayOutComposite(this); }

// Draws nothing itself; rendering the composite only refreshes the layout of its parts.
void cEditSlider::OnRender() { CalcRects(); }

// ---- ranged slider --------------------------------------------------------------------------

cSliderRanged::cSliderRanged(cWnd *Parent, float *Value, float *Min, float *Max, const char *Caption, bool Visible,
                             bool Enabled) {
    InitComposite(this, Parent, Visible, Enabled);
    AddRangedParts(this, Value, Min, Max, Caption);
}

cSliderRanged::cSliderRanged(cWnd *Parent, int *Value, int *Min, int *Max, const char *Caption, bool Visible,
                             bool Enabled) {
    InitComposite(this, Parent, Visible, Enabled);
    AddRangedParts(this, Value, Min, Max, Caption);
}

cSliderRanged::~cSliderRanged() = default;

cEdit *cSliderRanged::GetEdit(int Index) const { return ChildAs<cEdit>(this, Index, TypeEdit); }
cSlider *cSliderRanged::GetSlider() const { return ChildAs<cSlider>(this, 3, TypeSlider); }
int cSliderRanged::GetType() const { return TypeSliderRanged; }
cRect cSliderRanged::GetRelBounds() { return m_RelBounds; }

// Puts the value box at the left, the two limit boxes at the right, and the slider in a row below
// them. Boxes are measured before the parts whose positions depend on their size.
void cSliderRanged::CalcRelBounds() {
    cEdit *v = GetEdit(0), *lo = GetEdit(1), *hi = GetEdit(2);
    cSlider *s = GetSlider();
    const cTheme *t = GetTheme();
    if (v == nullptr || lo == nullptr || hi == nullptr || s == nullptr || t == nullptr) {
        return;
    }
    const float x = m_Pos.x, y = m_Pos.y;
    v->m_Pos = cVec2(x, y);
    hi->m_Pos = cVec2(x + t->Slider_Width - (2.0f * t->Edit_PadX + t->Edit_MinWidth), y);
    v->m_Align = lo->m_Align = hi->m_Align = s->m_Align = m_Align;
    v->CalcRelBounds();
    hi->CalcRelBounds();
    // Assumes the minimum box is as wide as the maximum box just measured. With Slider_Width 300,
    // boxes 60 wide and a gap of 10, the maximum starts at x + 240 and the minimum at x + 170,
    // ending 10 short of it.
    lo->m_Pos = cVec2(x + t->Slider_Width - 2.0f * hi->GetRelBounds().GetWidth() - t->LabelGap, y);
    lo->CalcRelBounds();
    s->m_Pos = cVec2(x, y - (v->GetRelBounds().GetHeight() + t->Spacing));
    s->CalcRelBounds();
    m_RelBounds = Union(v->GetRelBounds(), s->GetRelBounds());
}

void cSliderRanged::CalcRects() { LayOutComposite(this); }

void cSliderRanged::OnRender() { CalcRects(); }

} // namespace comms
