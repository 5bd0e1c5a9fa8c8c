/*
 * Turns a bound orientation by dragging rings around its position: three axis rings and a
 * free-rotation ball of radius m_R, and a view ring of radius m_L. CalcFrame refreshes the centre
 * and sizes before each pick, drag step and draw. CalcMode finds the part under the cursor, or
 * ContinueMode takes a given one, and both store the grab direction. OnDragStart then saves the
 * orientation, and OnMouseMove applies the whole turn since the grab to that saved copy, so
 * rounding does not build up from move to move.
 */
#include "comms/render/cRotateTool.h"

#include "comms/core/cMat3.h"
#include "comms/core/cPlane.h"
#include "comms/core/cQuat.h"
#include "comms/core/cSphere.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <cmath>

namespace comms {

namespace {

bool IsUnit(const cVec3 &v) { return std::fabs(v.Length() - 1.0f) <= cMath::Epsilon; }

// v without its part along the unit Axis, made unit (zero when v lies along the axis).
cVec3 IntoPlane(const cVec3 &v, const cVec3 &Axis) {
    return cVec3::Normalize(v - Axis * cVec3::Dot(v, Axis));
}

} // namespace

cRotateTool::cRotateTool(cAngles *Orient, cVec3 *Pos, cSpace::Enum Space) { Bind(Orient, Pos, Space); }

// The shared repeat record holds a plain pointer to its tool, which would dangle if it were not
// cleared here.
cRotateTool::~cRotateTool() {
    if (g_RepeatManipulator.RotateTool == this) {
        g_RepeatManipulator.Clear();
    }
}

// Takes both pointers or neither, so CalcFrame can refuse an incomplete binding. The tool writes
// through Orient later, so the targets have to outlive the binding.
void cRotateTool::Bind(cAngles *Orient, cVec3 *Pos, cSpace::Enum Space) {
    const bool Both = Orient != nullptr && Pos != nullptr;
    m_Orient = Both ? Orient : nullptr;
    m_Pos = Both ? Pos : nullptr;
    m_Space = m_RequestedSpace = Space;
}

void cRotateTool::SetSpace(cSpace::Enum Space) {
    m_RequestedSpace = Space;
    // While a mode is active the request is only noted, so the axes do not switch under a running
    // drag.
    if (m_Mode == ModeNone) {
        m_Space = Space;
    }
}

bool cRotateTool::CalcFrame() {
    if (m_Orient == nullptr || m_Pos == nullptr || !cGizmo::HasViewer()) {
        return false;
    }
    m_Center = cVec3::TransformCoordinate(*m_Pos, m_Parent);
    if (m_Space == cSpace::Parent) {
        for (int k = 0; k < 3; k++) {
            m_Axes[k] = cVec3::Normalize(cVec3(m_Parent.m[k][0], m_Parent.m[k][1], m_Parent.m[k][2]));
        }
    } else if (m_Space == cSpace::Local) {
        const cMat3 Local = m_Orient->ToMat3();
        for (int k = 0; k < 3; k++) {
            m_Axes[k] = cVec3::Normalize(cVec3::TransformNormal(Local.GetRow(k), m_Parent));
        }
    }
    m_Forward = cRender::s_Viewer->m_Forward;
    m_L = cGizmo::ScreenLength(m_Center, m_ScreenSize);
    m_R = m_RingFactor * m_L;
    m_T = m_RingToleranceFactor * m_L;
    return true;
}

bool cRotateTool::ViewPlaneHit(const cSeg &Ray, cVec3 *Hit) const {
    const cPlane View(m_Forward, -cVec3::Dot(m_Forward, m_Center));
    return View.RayIntersection(Ray.A, Ray.Dir, nullptr, Hit);
}

// When the ray misses the ball, the centre's projection on the ray stands in for the hit, so a
// drag goes on past the ball's outline.
cVec3 cRotateTool::SphereDirection(const cSeg &Ray) const {
    float Far, Near;
    const cVec3 p = cSphere(m_Center, m_R).RayIntersection(Ray.A, Ray.Dir, Far, Near)
                        ? Ray.A + Ray.Dir * Near
                        : Ray.ProjectPoint(0x10, m_Center).Point;
    return cVec3::Normalize(p - m_Center);
}

// The view ring is tested first and wins where it overlaps the ball; then the axis rings, and last
// the rest of the ball as free rotation.
int cRotateTool::CalcMode() {
    if (!CalcFrame()) {
        return ModeNone;
    }
    const cSeg Ray = cGizmo::PickRay();
    cVec3 Hit;
    if (ViewPlaneHit(Ray, &Hit) && std::fabs((Hit - m_Center).Length() - m_L) <= m_T) {
        m_GrabDir = cVec3::Normalize(Hit - m_Center);
        m_RotAxis = m_Forward;
        return ModeView;
    }
    float Far, Near;
    if (!cSphere(m_Center, m_R).RayIntersection(Ray.A, Ray.Dir, Far, Near)) {
        return ModeNone;
    }
    const cVec3 d = cVec3::Normalize(Ray.A + Ray.Dir * Near - m_Center);
    m_GrabDir = d;
    int c = 0;
    float a[3];
    // The smallest cosine marks the axis most nearly square to d, so d lies closest to that axis's
    // ring. With axes along x, y, z and d = (0.8, 0.6, 0) the cosines are 0.8, 0.6, 0 and c ends
    // as 2. On a tie the later axis wins.
    for (int k = 0; k < 3; k++) {
        a[k] = cVec3::Dot(d, m_Axes[k]);
        if (std::fabs(a[k]) <= std::fabs(a[c])) {
            c = k;
        }
    }
    // The tolerance factor doubles as the cosine limit of a ring pick.
    if (std::fabs(a[c]) < m_RingToleranceFactor) {
        m_GrabDir = cVec3::Normalize(d - m_Axes[c] * a[c]);
        m_RotAxis = m_Axes[c];
        return c + ModeAxisX;
    }
    return m_NoFreeRotation ? ModeNone : ModeFree;
}

// Starts a given mode from wherever the cursor is, without testing its distance to the ring. All
// modes need the ray to meet the view plane, even those that take their direction from the ball.
int cRotateTool::ContinueMode(int Mode) {
    if (Mode <= ModeNone || Mode > ModeView || !CalcFrame()) {
        return ModeNone;
    }
    const cSeg Ray = cGizmo::PickRay();
    cVec3 Hit;
    if (!ViewPlaneHit(Ray, &Hit)) {
        return ModeNone;
    }
    if (Mode == ModeView) {
        m_GrabDir = cVec3::Normalize(Hit - m_Center);
        m_RotAxis = m_Forward;
        return Mode;
    }
    if (Mode == ModeFree && m_NoFreeRotation) {
        return ModeNone;
    }
    m_GrabDir = SphereDirection(Ray);
    if (Mode != ModeFree) {
        m_RotAxis = m_Axes[Mode - ModeAxisX];
        m_GrabDir = IntoPlane(m_GrabDir, m_RotAxis);
    }
    return Mode;
}

int cRotateTool::RecordedMode() const {
    return g_RepeatManipulator.RotateTool == this ? g_RepeatManipulator.RotateMode : 0;
}

void cRotateTool::Record(int Mode) {
    g_RepeatManipulator.Clear();
    g_RepeatManipulator.RotateTool = this;
    g_RepeatManipulator.RotateMode = Mode;
}

// Needs a CalcMode or ContinueMode that returned a mode: that proves m_Orient is bound and has set
// m_GrabDir.
void cRotateTool::OnDragStart() {
    m_GrabOrient = *m_Orient;
    m_CurDir = m_GrabDir;
    m_CurAngle = 0.0f;
}

bool cRotateTool::OnMouseMove() {
    if (!IsCaptured()) {
        return false;
    }
    if (m_Mode == ModeNone || !CalcFrame()) {
        return true;
    }
    const cSeg Ray = cGizmo::PickRay();
    cVec3 Current = cVec3::Zero;
    if (m_Mode == ModeView) {
        cVec3 Hit;
        if (ViewPlaneHit(Ray, &Hit)) {
            Current = cVec3::Normalize(Hit - m_Center);
        }
    } else {
        Current = SphereDirection(Ray);
        if (m_Mode != ModeFree) {
            Current = IntoPlane(Current, m_RotAxis);
        }
    }
    // A missed view plane, or a direction along the ring's axis, leaves a zero vector here; the
    // grab direction replaces it, so m_CurDir stays usable for drawing.
    if (!IsUnit(Current)) {
        Current = m_GrabDir;
    }
    m_CurDir = Current;
    const float Angle = cVec3::Angle(m_GrabDir, Current);
    cVec3 Axis = cVec3::Normalize(cVec3::Cross(m_GrabDir, Current));
    if (m_Mode != ModeFree) {
        // The angle has no sign, so the side comes from the cross product. About z, a grab at (1,
        // 0, 0) and a cursor at (0, -1, 0) give d = -1: m_CurAngle is negative for the label,
        // while the rotation uses the positive angle about the flipped axis.
        const float d = cVec3::Dot(Axis, m_RotAxis);
        // A zero product means grab and current directions are equal or opposite: no axis.
        m_CurAngle = d > 0.0f ? Angle : d < 0.0f ? -Angle : 0.0f;
        if (d != 0.0f) {
            Axis = d > 0.0f ? m_RotAxis : -m_RotAxis;
        }
    }
    if (!IsUnit(Axis)) {
        return true;
    }
    // The axis was found in world space, but the orientation is relative to the parent, so it is
    // taken back through the inverse first.
    Axis = cVec3::Normalize(cVec3::TransformNormal(Axis, m_ParentInverse));
    const cQuat q = cQuat::Mul(m_GrabOrient.ToQuat(), cMat3::Rotation(Axis, Angle).ToQuat());
    *m_Orient = q.ToAngles();
    return true;
}

void cRotateTool::OnRender() {
    if (!CalcFrame()) {
        return;
    }
    const cViewer &v = *cRender::s_Viewer;
    cRender::SetDepthState(-1);
    if (m_Mode >= ModeAxisX && m_Mode <= ModeAxisZ) {
        // The signed angle goes in the slot of the dragged axis: a turn about the second axis
        // reads as zero, angle, zero.
        float Angles[3] = {0.0f, 0.0f, 0.0f};
        Angles[m_Mode - ModeAxisX] = m_CurAngle;
        cStr Text("[");
        Text.Append(cStr::ToString(Angles, 3, 2, " "));
        Text.Append("]");
        cGizmo::DrawLabel(m_Center + v.m_Up * (1.2f * m_L), Text.ToCharPtr());
    }
    if (m_Mode >= ModeAxisX && m_Mode <= ModeView) {
        const float r = m_Mode == ModeView ? m_L : m_R;
        const cVec3 Points[3] = {m_Center, m_Center + m_GrabDir * r, m_Center + m_CurDir * r};
        cRender::DrawBillboardQuadsSolid(Points, 3, 0.08f * m_L, cColor::Gray);
        static cRenderCachedID Blend;
        cRender::SetBlendState(Blend.Get([] {
            return cRender::GetBlendStateID(cBlendFactor::SrcAlpha, cBlendFactor::InvSrcAlpha, cBlendMode::Add, 15);
        }));
        const cColor Fill(cColor::Gray.r, cColor::Gray.g, cColor::Gray.b, 0.5f);
        cRender::DrawSector(m_Center, r, m_GrabDir, m_CurDir, cColor::Gray, Fill, 5.0f);
    }
    cRender::DrawCircle(m_Center, m_R, m_Forward, cColor::Black, 48);
    const bool ViewLit = m_Mode == ModeView || m_HotMode == ModeView;
    cRender::DrawCircle(m_Center, m_L, m_Forward, ViewLit ? cColor::Yellow : cColor::White, 48);
    for (int k = 0; k < 3; k++) {
        const bool Lit = m_Mode == k + ModeAxisX || m_HotMode == k + ModeAxisX;
        cRender::DrawFacingCircle(m_Center, m_R, m_Axes[k], Lit ? cColor::Yellow : cGizmo::AxisColors[k], 48);
    }
}

} // namespace comms
