/*
 * Drags a bound position along one axis or within a plane, using handles that keep their size on
 * screen. CalcFrame places the centre and axes from the bound values and the current viewer; Pick
 * and ContinueMode call it, then fix the grab point, copies of the axes and, for a plane drag, the
 * plane. OnMouseMove measures from those frozen values while OnRender recalculates the live ones,
 * so the object's own motion does not feed back into the drag.
 */
#include "comms/render/cMoveTool.h"

#include "comms/core/cMat3.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <cmath>

namespace comms {

cMoveTool::cMoveTool(cVec3 *Pos) { Bind(Pos); }

cMoveTool::cMoveTool(cAngles *Orient, cVec3 *Pos, cSpace::Enum Space) { Bind(Orient, Pos, Space); }

cMoveTool::~cMoveTool() {
    // The record holds a bare pointer, which would dangle once this gizmo is gone.
    if (g_RepeatManipulator.MoveTool == this) {
        g_RepeatManipulator.Clear();
    }
}

void cMoveTool::Bind(cVec3 *Pos) {
    m_Orient = nullptr;
    m_Pos = Pos;
    m_Space = m_RequestedSpace = cSpace::Parent;
}

void cMoveTool::Bind(cAngles *Orient, cVec3 *Pos, cSpace::Enum Space) {
    m_Orient = Orient;
    m_Pos = Pos;
    if (Orient == nullptr) {
        m_Space = m_RequestedSpace = cSpace::Parent;
        return;
    }
    SetSpace(Space);
}

void cMoveTool::SetSpace(cSpace::Enum Space) {
    if (m_Orient == nullptr) {
        return;
    }
    m_RequestedSpace = Space;
    // During a drag only the request is stored, so the drawn axes keep matching the grabbed ones.
    if (m_Mode == ModeNone) {
        m_Space = Space;
    }
}

cVec3 cMoveTool::AxisToWorld(const cVec3 &Axis) const {
    // Orthonormalising drops the parent's scale and shear, so the three handles come out equally
    // long and perpendicular.
    cMat3 N = m_Parent.ToNormalMatrix();
    N.OrthoNormalize();
    return cVec3::Transform(Axis, N);
}

bool cMoveTool::CalcFrame() {
    if (m_Pos == nullptr || !cGizmo::HasViewer()) {
        return false;
    }
    m_Center = cVec3::TransformCoordinate(*m_Pos, m_Parent);
    const float L = cGizmo::ScreenLength(m_Center, m_ScreenSize);
    const cMat3 Local = m_Orient != nullptr ? m_Orient->ToMat3() : cMat3::Identity;
    for (int k = 0; k < 3; k++) {
        cVec3 e = cVec3::Zero;
        e[k] = 1.0f;
        if (m_Space == cSpace::Local) {
            e = cVec3::Transform(e, Local);
        }
        m_Axes[k].SetFromEnds(m_Center, m_Center + AxisToWorld(e) * L, cMath::Epsilon);
        if (m_Axes[k].IsZero()) {
            return false;
        }
    }
    m_CenterRadius = m_CenterFactor * L;
    // Visibility is frozen during a drag; otherwise a handle could vanish when the move brings its
    // axis into line with the eye.
    if (m_Mode == ModeNone) {
        const cVec3 View = cGizmo::ViewDirection(m_Center);
        for (int k = 0; k < 3; k++) {
            m_AxisVisible[k] = !cGizmo::IsHidden(View, m_Axes[k].Dir);
        }
    }
    return true;
}

int cMoveTool::CalcMode(bool Click) { return Pick(Click && cInput::IsDown(cGizmo::ControlKey)); }

int cMoveTool::Pick(bool WorldAxisPlane) {
    if (!CalcFrame()) {
        return ModeNone;
    }
    const cSeg Ray = cGizmo::PickRay();
    float Dist[3];
    cVec3 OnLine[3];
    int c = 0;
    int Hidden = -1;
    for (int k = 0; k < 3; k++) {
        if (!m_AxisVisible[k]) {
            // At infinity a hidden axis cannot be picked, since that distance also fails the
            // radius test below.
            Dist[k] = cMath::Infinity;
            OnLine[k] = m_Center;
            Hidden = k;
        } else {
            cVec3 p1, p2;
            cSeg::ClosestPoints(0x70, m_Axes[k], Ray, p1, p2);
            Dist[k] = (p1 - p2).Length();
            // The pick distance is measured to the finite handle, but the grab point lies on the
            // endless line through it, because a drag may run past the handle's ends.
            OnLine[k] = cGizmo::ClosestOnLine(m_Axes[k].A, m_Axes[k].Dir, Ray);
        }
        if (Dist[k] <= Dist[c]) {
            c = k;
        }
    }
    // A hidden axis becomes the normal, so the drag stays in the plane of the other two: looking
    // along Z it moves X and Y only. With all three visible the plane faces the viewer.
    const cVec3 Normal = Hidden >= 0 ? m_Axes[Hidden].Dir : cRender::s_Viewer->m_Forward;
    m_DragPlane = cPlane(Normal, -cVec3::Dot(Normal, m_Center));
    cVec3 Hit;
    float CenterDist = cMath::Infinity;
    if (m_DragPlane.RayIntersection(Ray.A, Ray.Dir, nullptr, &Hit)) {
        CenterDist = cSeg::Distance(0x10, Ray, m_Center);
    }
    const float Radius = m_LargeCenter ? 2.0f * m_CenterRadius : m_CenterRadius;
    int Mode;
    // The centre is tested before the axes because all three start there and would otherwise claim
    // the click.
    if (CenterDist < Radius) {
        m_GrabPoint = Hit;
        Mode = ModePlane;
    } else if (!(Dist[c] < m_CenterRadius)) {
        Mode = ModeNone;
    } else {
        m_GrabPoint = OnLine[c];
        Mode = c + 1;
        if (WorldAxisPlane) {
            cVec3 World = cVec3::Zero;
            World[c] = 1.0f;
            // This plane holds the points whose coordinate c equals the centre's. If the ray
            // misses it, the plain axis drag set above remains.
            m_DragPlane = cPlane(World, -cVec3::Dot(World, m_Center));
            if (m_DragPlane.RayIntersection(Ray.A, Ray.Dir, nullptr, &Hit)) {
                m_GrabPoint = Hit;
                Mode = ModePlane;
            }
        }
    }
    if (Mode != ModeNone) {
        KeepGrabCopies();
    }
    return Mode;
}

int cMoveTool::ContinueMode(int Mode) {
    if (!CalcFrame()) {
        return ModeNone;
    }
    // There is no distance test here: the point under the mouse becomes the grab point, so the
    // repeated drag starts without a jump.
    const cSeg Ray = cGizmo::PickRay();
    if (Mode >= ModeAxisX && Mode <= ModeAxisZ) {
        const cSeg &Axis = m_Axes[Mode - 1];
        m_GrabPoint = cGizmo::ClosestOnLine(Axis.A, Axis.Dir, Ray);
    } else if (Mode == ModePlane) {
        // The plane is rebuilt from the current view, so repeating a drag that used a world axis
        // plane does not bring that plane back.
        cVec3 Normal = cRender::s_Viewer->m_Forward;
        for (int k = 0; k < 3; k++) {
            if (!m_AxisVisible[k]) {
                Normal = m_Axes[k].Dir;
            }
        }
        m_DragPlane = cPlane(Normal, -cVec3::Dot(Normal, m_Center));
        if (!m_DragPlane.RayIntersection(Ray.A, Ray.Dir, nullptr, &m_GrabPoint)) {
            return ModeNone;
        }
    } else {
        return ModeNone;
    }
    KeepGrabCopies();
    return Mode;
}

void cMoveTool::KeepGrabCopies() {
    for (int k = 0; k < 3; k++) {
        m_GrabAxes[k] = m_Axes[k];
    }
    m_GrabCenter = m_Center;
}

int cMoveTool::RecordedMode() const { return g_RepeatManipulator.MoveTool == this ? g_RepeatManipulator.MoveMode : 0; }

void cMoveTool::Record(int Mode) {
    g_RepeatManipulator.Clear();
    g_RepeatManipulator.MoveTool = this;
    g_RepeatManipulator.MoveMode = Mode;
}

bool cMoveTool::OnMouseMove() {
    if (!IsCaptured()) {
        return false;
    }
    if (m_Pos == nullptr || !cGizmo::HasViewer() || m_Mode == ModeNone) {
        return true;
    }
    const cSeg Ray = cGizmo::PickRay();
    // Travel is Hit minus the grab point, added to the starting centre, so rounding does not build
    // up over events. A centre at x = 0 grabbed at x = 2 and dragged to x = 5 ends at x = 3, which
    // m_ParentInverse then takes into the parent's frame.
    cVec3 Hit = m_GrabPoint;
    if (m_Mode == ModePlane) {
        // A ray parallel to the plane keeps the position of the last event.
        if (!m_DragPlane.RayIntersection(Ray.A, Ray.Dir, nullptr, &Hit)) {
            return true;
        }
    } else if (m_Mode >= ModeAxisX && m_Mode <= ModeAxisZ) {
        const cSeg &Axis = m_GrabAxes[m_Mode - 1];
        cVec3 OnRay;
        cSeg::ClosestPoints(0x40, Axis, Ray, Hit, OnRay);
    }
    *m_Pos = cVec3::TransformCoordinate(m_GrabCenter + Hit - m_GrabPoint, m_ParentInverse);
    return true;
}

bool cMoveTool::DrawsAxis(int k) const {
    if (!m_AxisVisible[k]) {
        return false;
    }
    if (m_Mode == ModeNone || m_Mode == k + 1) {
        return true;
    }
    if (m_Mode != ModePlane) {
        return false;
    }
    // In a plane drag an axis is left out when the plane's normal equals that world axis: a normal
    // of (0, 1, 0) drops Y, while a tilted one drops none by this test.
    cVec3 World = cVec3::Zero;
    World[k] = 1.0f;
    const cVec3 d = m_DragPlane.Normal - World;
    return std::fabs(d.x) > cMath::Epsilon || std::fabs(d.y) > cMath::Epsilon || std::fabs(d.z) > cMath::Epsilon;
}

void cMoveTool::OnRender() {
    if (!CalcFrame()) {
        return;
    }
    const cViewer &v = *cRender::s_Viewer;
    bool Drawn[3];
    for (int k = 0; k < 3; k++) {
        Drawn[k] = DrawsAxis(k);
    }
    const float l = m_Axes[0].Length;
    for (int k = 0; k < 3; k++) {
        if (!Drawn[k]) {
            continue;
        }
        const cSeg &Axis = m_Axes[k];
        const bool Lit = m_Mode == k + 1 || m_HotMode == k + 1;
        const cColor &Color = Lit ? cColor::Yellow : cGizmo::AxisColors[k];
        cRender::DrawLine(m_Center, Axis.B - Axis.Dir * (m_HeadHeight * l), Color);
        if (m_Mode != ModePlane) {
            cRender::DrawConeSolid(Axis.B, Axis.Dir, m_HeadRadius * l, m_HeadHeight * l, Color, 12);
        }
    }
    const bool Dragging = m_Mode != ModeNone;
    if (Dragging) {
        // The grey start frame uses the length from the grab; the live length can differ once the
        // distance to the eye has changed.
        const float g = m_GrabAxes[0].Length;
        cVec3 Points[4];
        int n = 0;
        for (int k = 0; k < 3; k++) {
            if (Drawn[k]) {
                Points[n] = m_GrabAxes[k].B - m_GrabAxes[k].Dir * (m_HeadHeight * g);
                cRender::DrawLine(m_GrabCenter, Points[n], cColor::Gray);
                n++;
            }
        }
        // At most three axis ends plus the centre fill the four slots.
        Points[n++] = m_GrabCenter;
        cRender::DrawBillboardQuadsSolid(Points, n, 0.1f * g, cColor::Gray);
    }
    const bool CenterLit = m_Mode == ModePlane || m_HotMode == ModePlane;
    cRender::DrawCircle(m_Center, m_LargeCenter ? 2.0f * m_CenterRadius : m_CenterRadius, v.m_Forward,
                        CenterLit ? cColor::Yellow : cColor::White, m_CenterSegments);
    if (Dragging) {
        const cVec3 Moved = m_Center - m_GrabCenter;
        for (int k = 0; k < 3; k++) {
            if (Drawn[k]) {
                cGizmo::DrawLabel(m_Axes[k].B + v.m_Up * (0.2f * l), Moved[k]);
            }
        }
    }
}

} // namespace comms
