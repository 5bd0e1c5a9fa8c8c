/*
 * Turns drags, keys, wheel steps and gamepad sticks into changes of an orbit centre, a distance,
 * an orientation and an orthographic scale. The button handlers choose m_Mode and hold the mouse
 * capture, OnMouseMove sends the delta to the operation for that mode, and OnRender flies by
 * gamepad while no mode is active. Update then derives the eye and hands the state to
 * cViewer::Update. Until that has run, m_Forward, m_Right and m_Up describe the previous
 * orientation, so code that replaces the orientation must update before reading them.
 */
#include "comms/render/cFreeViewer.h"
#include "comms/core/cHookRegistry.h"

#include "comms/core/cMat3.h"
#include "comms/core/cSphere.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"

#include <algorithm>
#include <cmath>

namespace comms {

namespace {

bool Off() { return false; }

// Input codes the viewer answers.
enum {
    KeyHome = 30,
    KeyNumPad1 = 79,
    KeyNumPad2 = 80,
    KeyNumPad4 = 82,
    KeyNumPad5 = 83,
    KeyNumPad6 = 84,
    KeyNumPad7 = 85,
    KeyNumPad8 = 86,
    KeyLeftTrigger = 120,
};

cQuat QuatOf(const cMat3 &M) { return M.ToQuat(); }

} // namespace

#define PELM_FREE_VIEWER_SETTINGS_ENTRIES(X, T) \
    X(T, ControlViewerWithGamepad, Off, Hook)   \
    X(T, ClassExplorerVisible, Off, Hook)
PELM_HOOK_TABLE(cFreeViewer_Settings, PELM_FREE_VIEWER_SETTINGS_ENTRIES)

void SnapVec(cVec3 &v) {
    // Magnitudes decide but the sign survives: (0.2, -0.9, 0.4) becomes (0, -0.9, 0) and then (0,
    // -1, 0). A tie such as (0.5, 0.5, 0) is only normalised, to about (0.71, 0.71, 0).
    const float a = std::fabs(v.x), b = std::fabs(v.y), c = std::fabs(v.z);
    if (a > b && a > c) {
        v.y = v.z = 0.0f;
    } else if (a < b && b > c) {
        v.x = v.z = 0.0f;
    } else if (a < c && b < c) {
        v.x = v.y = 0.0f;
    }
    v.Normalize();
}

void cFreeViewer::CtorArgs::SetDefaults() {
    Viewer.SetDefaults();
    HomeCenter = cVec3::Zero;
    HomeAngles = cAngles(-28.0f, 45.0f, 0.0f);
    HomeDist = 20.0f;
    HomeOrthoScale = 20.0f;
}

cFreeViewer::cFreeViewer(const CtorArgs &Args)
    : cViewer(cViewer::CtorArgs()), m_HomeCenter(Args.HomeCenter), m_HomeAngles(Args.HomeAngles),
      m_HomeDist(Args.HomeDist), m_HomeOrthoScale(Args.HomeOrthoScale), m_OrthoScale(Args.HomeOrthoScale) {
    m_State.ZNear = Args.Viewer.ZNear;
    m_State.ZFar = Args.Viewer.ZFar;
    Home();
}

void cFreeViewer::Update() {
    // The axes of the orientation as it is now, not as the last update left them.
    cVec3 F, R, U;
    m_State.Orient.ToMat3().ToVectors(&F, &R, &U);
    cVec3 Eye = m_Center - F * m_Dist;
    if (m_CenterOverridden) {
        Eye += R * m_OffsetRight + U * m_OffsetUp;
    }
    m_State.Pos = Eye;
    m_State.IsOrtho = m_IsOrtho;
    m_State.OrthoZoom = m_OrthoScale;
    cViewer::Update();
}

// Leaves m_OrthoScale alone, so a later switch to orthographic without a view resumes the last
// scale.
void cFreeViewer::Home() {
    m_IsOrtho = false;
    Update();
    m_Center = m_HomeCenter;
    m_State.Orient = m_HomeAngles.ToQuat();
    m_Dist = m_HomeDist;
    m_AimChanged = false;
    m_CenterOverridden = false;
    m_OffsetRight = m_OffsetUp = 0.0f;
    Update();
}

void cFreeViewer::SetView(OrthoView::Enum View) {
    // Forward, right and up of views 1 to 6.
    static const cVec3 Axes[6][3] = {
        {cVec3::AxisNegX, cVec3::AxisNegZ, cVec3::AxisY}, {cVec3::AxisNegY, cVec3::AxisX, cVec3::AxisNegZ},
        {cVec3::AxisNegZ, cVec3::AxisX, cVec3::AxisY},    {cVec3::AxisX, cVec3::AxisZ, cVec3::AxisY},
        {cVec3::AxisY, cVec3::AxisX, cVec3::AxisZ},       {cVec3::AxisZ, cVec3::AxisNegX, cVec3::AxisY},
    };
    if (View >= 1 && View <= 6) {
        const cVec3 *a = Axes[View - 1];
        m_OffsetRight = m_OffsetUp = 0.0f;
        m_State.Orient = QuatOf(cMat3::FromVectors(a[0], a[1], a[2]));
    }
    Update();
}

void cFreeViewer::SetOrthoProj(OrthoView::Enum View) {
    m_IsOrtho = true;
    if (View != OrthoView::None) {
        m_OrthoScale = m_HomeOrthoScale;
        SetView(View);
    }
    Update();
}

void cFreeViewer::SetPerspProj() {
    m_IsOrtho = false;
    Update();
}

void cFreeViewer::Dolly(const cVec2 &d) {
    // Right and negative y both move in. For d = (10, -5) Move is 15: at the default speeds an
    // orthographic scale of 20 grows by the factor 1.03 to 20.6, or a distance of 20 shrinks by 3
    // to 17.
    const float Move = d.x - d.y;
    if (m_IsOrtho) {
        // One long move may not shrink the scale to zero or below: at most tenfold per move.
        const float Factor = std::max(1.0f + Move * m_OrthoDollySpeed, 0.1f);
        m_OrthoScale = std::min(m_OrthoScale * Factor, m_OrthoScaleLimit);
        m_OrthoScale = std::max(m_OrthoScale, OrthoScaleMin);
    } else {
        m_Dist -= Move * m_DollySpeed;
        // A distance of 2 and a step of 5 give -3: the centre advances by 3 and the distance
        // becomes 0, which leaves the eye where the full step took it. An overridden centre must
        // stay put, so its distance may go negative.
        if (!m_CenterOverridden && m_Dist < 0.0f) {
            // Through the centre: the centre goes ahead of the eye.
            m_Center += m_Forward * -m_Dist;
            m_Dist = 0.0f;
        }
    }
    Update();
}

void cFreeViewer::TrackAmounts(const cVec2 &d, float *a, float *b) const {
    // The orthographic scale is pixels per world unit, so 40 pixels at scale 20 are 2 units and
    // the picture keeps up with the mouse.
    if (m_IsOrtho) {
        *a = d.x / m_OrthoScale;
        *b = d.y / m_OrthoScale;
    } else {
        // The step grows with distance, and the added 10 keeps tracking alive at distance 0. At
        // the default speed 100 pixels move 3 units from distance 20 and 1 unit from distance 0.
        const float k = m_TrackSpeed * (std::fabs(m_Dist) + 10.0f);
        *a = k * d.x;
        *b = k * d.y;
    }
}

void cFreeViewer::PanBy(float a, float b, const cVec3 &Right, const cVec3 &Up) {
    // The view moves against the drag, so the picture follows the mouse. An overridden centre is
    // pinned to its point, so the eye's offsets take the pan; they run along the screen axes,
    // whatever Right and Up were passed.
    if (m_CenterOverridden) {
        m_OffsetRight -= a;
        m_OffsetUp -= b;
    } else {
        m_Center -= Right * a + Up * b;
    }
    Update();
}

void cFreeViewer::Track(const cVec2 &d) {
    float a, b;
    TrackAmounts(d, &a, &b);
    PanBy(a, b, m_Right, m_Up);
}

void cFreeViewer::PlaneTrack(const cVec2 &d, const cVec3 &N) {
    // The double cross product is m_Right with its part along N removed: N = (0, 1, 0) and Right
    // (0.8, 0.6, 0) leave (0.8, 0, 0), normalised to (1, 0, 0). N must not be parallel to m_Right,
    // since nothing would remain to normalise.
    const cVec3 T1 = cVec3::Normalize(cVec3::Cross(cVec3::Cross(N, m_Right), N));
    const cVec3 T2 = cVec3::Normalize(cVec3::Cross(N, T1));
    float a, b;
    TrackAmounts(d, &a, &b);
    PanBy(a, b, T1, T2);
}

void cFreeViewer::Tumble(const cVec2 &d) {
    cQuat &q = m_State.Orient;
    // A factor on the left turns about the camera's own axis, one on the right about a world axis.
    // Pitch goes left and yaw right, so yaw runs about the world's vertical and adds no roll;
    // swapping the sides would tilt the horizon.
    q = cQuat::Mul(QuatOf(cMat3::RotationX(d.y * m_TumbleSpeed)), q);
    q = cQuat::Mul(q, QuatOf(cMat3::RotationY(-d.x * m_TumbleSpeed)));
    Update();
}

void cFreeViewer::ScreenTumble(const cVec2 &d) {
    const cVec3 R = m_Right, U = m_Up;
    cQuat &q = m_State.Orient;
    q = cQuat::Mul(q, QuatOf(cMat3::Rotation(R, d.y * m_TumbleSpeed)));
    q = cQuat::Mul(q, QuatOf(cMat3::Rotation(U, -d.x * m_TumbleSpeed)));
    Update();
}

void cFreeViewer::Roll(const cVec2 &d) {
    m_State.Orient = cQuat::Mul(QuatOf(cMat3::RotationZ((d.x + d.y) * m_RollSpeed)), m_State.Orient);
    Update();
}

void cFreeViewer::ScreenRoll(const cVec2 &d) {
    m_State.Orient = cQuat::Mul(m_State.Orient, QuatOf(cMat3::Rotation(m_Forward, (d.x + d.y) * m_RollSpeed)));
    Update();
}

void cFreeViewer::Transform(const cMat4 &M) {
    m_State.Orient = cQuat::Mul(M.ToQuat(), m_State.Orient);
    m_Center += cVec3(M.m[3][0], M.m[3][1], M.m[3][2]);
    Update();
}

bool cFreeViewer::Aim(float Wheel) {
    if (m_IsOrtho || m_CenterOverridden) {
        return false;
    }
    m_AimChanged = true;
    // The eye stays because distance and centre change by the same amount: at distance 20 a wheel
    // step of -1 gives 18.8 and pulls the centre back by 1.2. The clamp at 0 stops the centre at
    // the eye.
    const float Dist = std::min(std::max(m_Dist + Wheel * m_AimSpeed, 0.0f), cMath::Infinity);
    m_Center += m_Forward * (Dist - m_Dist);
    m_Dist = Dist;
    Update();
    return true;
}

void cFreeViewer::SnapAxis() {
    cMat3 M = m_State.Orient.ToMat3();
    for (int r = 0; r < 3; r++) {
        cVec3 Row = M.GetRow(r);
        SnapVec(Row);
        M.SetRow(r, Row);
    }
    m_State.Orient = QuatOf(M);
    Update();
}

void cFreeViewer::SetCenter(const cVec3 &c) {
    m_Center = c;
    m_CenterOverridden = true;
    m_OffsetRight = m_OffsetUp = 0.0f;
    Update();
}

void cFreeViewer::OverrideCenter(const cVec3 &c) {
    const cVec3 P = m_State.Pos, F = m_Forward;
    // f is the depth of c in front of the eye and Q is c brought back by that depth, so P - Q lies
    // in the screen plane. With P at the origin, F = (0, 0, 1), Right X, Up Y and c = (3, 1, 10),
    // f is 10, Q is (3, 1, 0) and the offsets are -3 and -1, which leads Update back to P. A point
    // behind the eye gives a negative distance.
    const float f = cVec3::Dot(F, c - P);
    const cVec3 Q = c - F * f;
    m_Center = c;
    m_OffsetRight = cVec3::Dot(P - Q, m_Right);
    m_OffsetUp = cVec3::Dot(P - Q, m_Up);
    m_Dist = f;
    m_CenterOverridden = true;
    Update();
}

void cFreeViewer::Frame(const cBounds &Box, const cMat4 &M, const cRect &Rect) {
    if (Box.Min.x > Box.Max.x || Box.Min.y > Box.Max.y || Rect.Left > Rect.Right || Rect.Top > Rect.Bottom ||
        Rect.GetWidth() < 1.0f || Rect.GetHeight() < 1.0f) {
        return;
    }
    cVec3 Corners[8];
    Box.ToPoints(Corners);
    cVec3::TransformCoordinate(Corners, 8, M);

    const cQuat Orient = m_State.Orient;
    const bool WasOrtho = m_IsOrtho;
    // Home clears an overridden centre and its offsets, which would displace the fit, but it also
    // resets orientation and projection; hence the two copies taken before it.
    Home();
    m_Center = cSphere::FromPoints(Corners, 8).Center;
    m_State.Orient = Orient;

    const cRect &View = m_State.Viewport;
    const float ViewCx = (View.Left + View.Right) * 0.5f, ViewCy = (View.Top + View.Bottom) * 0.5f;
    const float RectCx = (Rect.Left + Rect.Right) * 0.5f, RectCy = (Rect.Top + Rect.Bottom) * 0.5f;
    if (WasOrtho) {
        m_IsOrtho = true;
        // m_Right and m_Up still belong to the home orientation; the extents below need those of
        // the restored one.
        Update();
        float X = 0.0f, Y = 0.0f;
        for (const cVec3 &p : Corners) {
            X = std::max(X, std::fabs(cVec3::Dot(m_Right, p - m_Center)));
            Y = std::max(Y, std::fabs(cVec3::Dot(m_Up, p - m_Center)));
        }
        // A tiny object is not magnified beyond half the rectangle's pixels per unit.
        m_OrthoScale = std::min(Rect.GetWidth() / (2.0f * std::max(X, 1.0f)),
                                Rect.GetHeight() / (2.0f * std::max(Y, 1.0f)));
        // The centre moves opposite to the wanted shift: with the view's middle at y 300, the
        // rectangle's at 200 and a scale of 20 it rises 5 units, so the box appears 100 pixels
        // lower.
        m_Center += m_Up * ((ViewCy - RectCy) / m_OrthoScale) + m_Right * ((ViewCx - RectCx) / m_OrthoScale);
    } else {
        Update();
        cFrustum f;
        CalcFrustum(&f, 1000.0f);
        f.Scale(cVec2(Rect.GetWidth() / View.GetWidth(), Rect.GetHeight() / View.GetHeight()));
        float Dist = -1.0f;
        for (int k = 2; k < 6; k++) {
            // The side plane moved inwards through the corner deepest inside it.
            cPlane Side = f.Planes[k];
            for (const cVec3 &p : Corners) {
                if (cVec3::Dot(Side.Normal, p) + Side.D < 0.0f) {
                    Side.D = -cVec3::Dot(Side.Normal, p);
                }
            }
            cVec3 Hit;
            // Where the moved plane crosses the view axis gives the distance at which this side
            // just fits: a flat box of half width 5 and a side slope of 0.5 need 10 units. The
            // largest of the four distances satisfies them all.
            if (Side.RayIntersection(m_Center, m_Forward, nullptr, &Hit)) {
                Dist = std::max(Dist, (Hit - m_Center).Length());
            }
        }
        if (Dist >= 0.0f) {
            m_Dist = Dist;
        }
        // The matrices must match the new distance before the centre goes through them. Its screen
        // depth is kept, so it only shifts sideways by the pixels between the two middles.
        Update();
        cVec3 s = cVec3::TransformCoordinate(m_Center, m_WorldToScreen);
        s.x += ViewCx - RectCx;
        s.y += ViewCy - RectCy;
        m_Center = cVec3::TransformCoordinate(s, m_ScreenToWorld);
    }
    Update();
}

// ---- Widget ------------------------------------------------------------------------------

bool cFreeViewer::OnButtonDown(int Code) {
    if (!IsCaptured() && !m_InputEnabled) {
        return false;
    }
    switch (Code) {
    case KeyHome: Home(); return true;
    case KeyNumPad1: SetView(OrthoView::AlongPosY); return true;
    case KeyNumPad2: SetView(OrthoView::AlongNegZ); return true;
    case KeyNumPad4: SetView(OrthoView::AlongPosX); return true;
    case KeyNumPad5:
        if (m_IsOrtho) {
            SetPerspProj();
        } else {
            SetOrthoProj(OrthoView::None);
        }
        return true;
    case KeyNumPad6: SetView(OrthoView::AlongNegX); return true;
    case KeyNumPad7: SetView(OrthoView::AlongNegY); return true;
    case KeyNumPad8: SetView(OrthoView::AlongPosZ); return true;
    default: break;
    }
    if (!cInput::IsDown(cInput::Alt) && Code != cInput::MiddleButton) {
        return false;
    }
    // Further buttons during a drag are swallowed without changing the mode; OnMouseMove looks at
    // them to vary the motion.
    if (m_Mode != ModeNone && m_Mode != ModeWaiting) {
        return true;
    }
    int Mode = ModeNone;
    switch (Code) {
    case cInput::WheelUp:
    case cInput::WheelDown:
        Aim(cInput::GetWheelDelta());
        // Waiting is entered even when Aim refuses, so the capture is held until Alt is released.
        Mode = ModeWaiting;
        break;
    case cInput::LeftButton: Mode = ModeTumble; break;
    case cInput::RightButton: Mode = ModeDolly; break;
    case cInput::MiddleButton: Mode = ModeTrack; break;
    default: break;
    }
    if (Mode == ModeNone) {
        return false;
    }
    if (m_Mode == ModeNone) {
        SetCapture();
    }
    m_Mode = Mode;
    return true;
}

bool cFreeViewer::OnButtonUp(int Code) {
    if (!IsCaptured()) {
        return false;
    }
    // Indexed by mode, so the order must follow the enum: track, tumble, dolly.
    static const int StartButton[4] = {-1, cInput::MiddleButton, cInput::LeftButton, cInput::RightButton};
    switch (m_Mode) {
    case ModeTrack:
    case ModeTumble:
    case ModeDolly:
        if (Code == StartButton[m_Mode]) {
            // While Alt is down the capture outlives the drag, and the next button starts another
            // one from ModeWaiting.
            if (cInput::IsDown(cInput::Alt)) {
                m_Mode = ModeWaiting;
            } else {
                m_Mode = ModeNone;
                ReleaseCapture();
            }
        }
        break;
    case ModeWaiting:
        if (Code == cInput::Alt) {
            m_Mode = ModeNone;
            ReleaseCapture();
        }
        break;
    default: ReleaseCapture(); break;
    }
    return true;
}

bool cFreeViewer::OnMouseMove() {
    if (!IsCaptured()) {
        return false;
    }
    const cVec2 d = cInput::GetMouseDelta();
    switch (m_Mode) {
    case ModeTrack: Track(d); break;
    case ModeTumble:
        if (cInput::IsDown(cInput::RightButton)) {
            Track(d);
        } else if (cInput::IsDown(cInput::MiddleButton)) {
            Roll(d);
        } else {
            Tumble(d);
        }
        break;
    case ModeDolly:
        if (cInput::IsDown(cInput::LeftButton)) {
            Track(d);
        } else if (cInput::IsDown(cInput::MiddleButton)) {
            Roll(d);
        } else {
            Dolly(d);
        }
        break;
    default: break;
    }
    return true;
}

void cFreeViewer::OnRender() {
    if (cFreeViewer_Settings::ControlViewerWithGamepad() && !cFreeViewer_Settings::ClassExplorerVisible() &&
        m_Mode == ModeNone) {
        const float FrameSec = cTimer::GetFrameTimeSec();
        const float s = FrameSec * (cInput::IsDown(KeyLeftTrigger) ? 200.0f : 50.0f);
        const cVec2 Left = cInput::GetLeftThumbPos(), Right = cInput::GetRightThumbPos();
        const cVec3 Move = cVec3::Truncate(m_Forward * (s * Left.y) + m_Right * (s * Left.x), s);
        const float Turn = FrameSec * 100.0f;
        const float Yaw = -Turn * Right.x, Pitch = Turn * Right.y;
        const float e = cMath::Epsilon;
        // Idle sticks must skip this block, since it sets the distance to 0 and would lose the
        // orbit centre.
        if (std::fabs(Move.x) > e || std::fabs(Move.y) > e || std::fabs(Move.z) > e || std::fabs(Yaw) > e ||
            std::fabs(Pitch) > e) {
            // Flight: the eye itself moves, the centre rides on it.
            m_Center = m_Center - m_Forward * m_Dist + Move;
            // At distance 0 eye and centre coincide, so the turns below pivot on the eye.
            m_Dist = 0.0f;
            m_State.Orient = cQuat::Mul(m_State.Orient, cAngles(0.0f, Yaw, 0.0f).ToQuat());
            m_State.Orient = cQuat::Mul(cAngles(Pitch, 0.0f, 0.0f).ToQuat(), m_State.Orient);
            Update();
        }
    }
    if (m_CenterCrossEnabled) {
        if (m_Mode != ModeNone || !cInput::IsDown(cInput::Alt)) {
            m_AimChanged = false;
        }
        // The orbit centre is shown while navigating and after an aim until Alt is let go.
        if (m_Mode != ModeNone || m_AimChanged) {
            const cColor Cross(0.9333334f, 0.8000001f, 0.33333334f, 1.0f);
            for (const cVec3 &Axis : {cVec3::AxisX, cVec3::AxisY, cVec3::AxisZ}) {
                cRender::DrawLine(m_Center - Axis, m_Center + Axis, Cross);
            }
        }
    }
}

bool cFreeViewer::IsHot(bool Found) { return !Found && m_Mode != ModeNone; }

bool cFreeViewer::OnSetCursor(cInput::Cursor::Enum *Cursor) {
    if (m_Mode != ModeTrack) {
        return false;
    }
    *Cursor = cInput::Cursor::OpenHand;
    return true;
}

} // namespace comms
