/*
 * Places four drag handles around the bound object, picks one with the mouse and turns the drag
 * distance into scale factors. CalcFrame computes the handle points, directions, visibility and
 * pick ray; CalcMode and ContinueMode both run it and then Grab, which fixes the reference that
 * OnMouseMove measures against. During a drag just the ray is refreshed, so OnRender skips
 * CalcFrame while a mode is active and draws from the frozen handles and m_Factors. Handle numbers
 * run from 0 to 3 and modes from 1 to 4, hence the +1 and -1 between them.
 */
#include "comms/render/cScaleTool.h"

#include "comms/core/cMat3.h"
#include "comms/core/cQuat.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

namespace comms {

cScaleTool::cScaleTool(cVec3 *Scale, cAngles *Orient, cVec3 *Pos) { Bind(Scale, Orient, Pos); }

cScaleTool::~cScaleTool() {
    // The repeat record holds a plain pointer, which must not outlive the gizmo it names.
    if (g_RepeatManipulator.ScaleTool == this) {
        g_RepeatManipulator.Clear();
    }
}

void cScaleTool::Bind(cVec3 *Scale, cAngles *Orient, cVec3 *Pos) {
    const bool All = Scale != nullptr && Orient != nullptr && Pos != nullptr;
    m_Scale = All ? Scale : nullptr;
    m_Orient = All ? Orient : nullptr;
    m_Pos = All ? Pos : nullptr;
}

bool cScaleTool::CalcFrame() {
    if (m_Scale == nullptr || m_Orient == nullptr || m_Pos == nullptr || !cGizmo::HasViewer()) {
        return false;
    }
    const cViewer &v = *cRender::s_Viewer;
    const cVec3 C = cVec3::TransformCoordinate(*m_Pos, m_Parent);
    m_L = cGizmo::ScreenLength(C, m_ScreenSize);
    const cMat3 Local = m_Orient->ToMat3();
    const cVec3 View = cGizmo::ViewDirection(C);
    for (int k = 0; k < 3; k++) {
        cVec3 Axis = Local.GetRow(k);
        if ((*m_Scale)[k] < 0.0f) {
            Axis = -Axis;
        }
        // The parent matrix may scale, so the axis is normalised after the transform; otherwise
        // m_L would not be the handle's distance from the centre.
        m_Dirs[k] = cVec3::Normalize(cVec3::TransformNormal(Axis, m_Parent));
        m_Handles[k] = C + m_Dirs[k] * m_L;
        // A hidden axis is not picked or drawn, and a uniform drag leaves its factor at 1.
        m_Visible[k] = !cGizmo::IsHidden(View, m_Dirs[k]);
    }
    m_Dirs[3] = v.m_Right;
    m_Handles[3] = C;
    m_Visible[3] = true;
    m_PickRadius = m_PickFactor * m_L;
    m_Ray = cGizmo::PickRay();
    return true;
}

void cScaleTool::Grab(int e) {
    // The line runs through the centre and not through the handle. For an axis both give the same
    // line, so the point can be compared with the one OnMouseMove finds.
    m_GrabPoint = cGizmo::ClosestOnLine(m_Handles[3], m_Dirs[e], m_Ray);
    m_GrabScale = *m_Scale;
    m_Factors[0] = m_Factors[1] = m_Factors[2] = 1.0f;
}

int cScaleTool::CalcMode() {
    if (!CalcFrame()) {
        return ModeNone;
    }
    float Best = cMath::Infinity;
    int e = 0;
    for (int k = 0; k < 4; k++) {
        const float d = m_Visible[k] ? cSeg::Distance(0x10, m_Ray, m_Handles[k]) : cMath::Infinity;
        // On a tie the later handle wins, so the centre cube beats an axis at equal distance.
        // Hidden handles count as infinitely far and fail the radius test below.
        if (d <= Best) {
            Best = d;
            e = k;
        }
    }
    if (!(Best < m_PickRadius)) {
        return ModeNone;
    }
    Grab(e);
    return e + 1;
}

// Skips the distance test of CalcMode, so the drag can start with the mouse away from the handle.
int cScaleTool::ContinueMode(int Mode) {
    if (Mode <= ModeNone || Mode > ModeUniform || !CalcFrame()) {
        return ModeNone;
    }
    Grab(Mode - 1);
    return Mode;
}

int cScaleTool::RecordedMode() const {
    return g_RepeatManipulator.ScaleTool == this ? g_RepeatManipulator.ScaleMode : 0;
}

void cScaleTool::Record(int Mode) {
    // Clear comes first because it would wipe the two fields set after it.
    g_RepeatManipulator.Clear();
    g_RepeatManipulator.ScaleTool = this;
    g_RepeatManipulator.ScaleMode = Mode;
}

void cScaleTool::OnDragStart() {
    // Control is read once here, so pressing or releasing it later in the drag changes nothing.
    m_OtherAxes = !m_SimpleInput && m_Mode != ModeUniform && cInput::IsDown(cGizmo::ControlKey);
}

bool cScaleTool::OnMouseMove() {
    if (!IsCaptured()) {
        return false;
    }
    if (m_Mode == ModeNone || m_Scale == nullptr || !cGizmo::HasViewer()) {
        return true;
    }
    // The frame stays as it was at the grab; only the ray follows the mouse.
    m_Ray = cGizmo::PickRay();
    const int a = m_Mode - 1;
    const cVec3 p = cGizmo::ClosestOnLine(m_Handles[a], m_Dirs[a], m_Ray);
    const cVec3 Along = p - m_GrabPoint;
    // Both points lie on the drag line, so the length with the sign of the dot product is the
    // signed travel. With m_L = 50, moving 25 outward gives f = 1.5, moving 50 inward gives 0, and
    // going further mirrors the object.
    const float s = cVec3::Dot(Along, m_Dirs[a]) < 0.0f ? -Along.Length() : Along.Length();
    const float f = s / m_L + 1.0f;
    for (int k = 0; k < 3; k++) {
        if (m_Mode == ModeUniform) {
            m_Factors[k] = m_Visible[k] ? f : 1.0f;
        } else {
            // Dragging X gives (f, 1, 1), or (1, f, f) when m_OtherAxes is set.
            m_Factors[k] = (k == a) != m_OtherAxes ? f : 1.0f;
        }
    }
    // A component that was 0 at the grab stays 0 whatever the factor, and -2 with a factor of 1.5
    // becomes -3.
    for (int k = 0; k < 3; k++) {
        (*m_Scale)[k] = m_GrabScale[k] * m_Factors[k];
    }
    return true;
}

int cScaleTool::LabelAxis() const {
    if (m_Mode == ModeUniform) {
        return m_Visible[0] ? 0 : 1;
    }
    // With m_OtherAxes the dragged axis keeps factor 1, so the label takes the next axis, which
    // does scale: for Z, (2 + 1) % 3 = 0, that is X.
    return (m_Mode - 1 + (m_OtherAxes ? 1 : 0)) % 3;
}

void cScaleTool::OnRender() {
    if (m_Scale == nullptr || m_Orient == nullptr || m_Pos == nullptr) {
        return;
    }
    const bool Dragging = m_Mode != ModeNone;
    if (!Dragging && !CalcFrame()) {
        return;
    }
    if (!cGizmo::HasViewer()) {
        return;
    }
    const cViewer &v = *cRender::s_Viewer;
    const cVec3 C = m_Handles[3];
    const cQuat Rotation = m_Orient->ToQuat();
    const float Cube = 0.12f * m_L;
    const int a = m_Mode - 1;
    cVec3 Drawn[3];
    for (int k = 0; k < 3; k++) {
        // Set before the visibility test because the label below reads Drawn[a] even when that
        // handle is not drawn.
        Drawn[k] = m_Dirs[k] * (m_L * m_Factors[k]) + C;
        bool Draws = m_Visible[k];
        if (m_Mode >= ModeAxisX && m_Mode <= ModeAxisZ) {
            Draws = Draws && ((k == a) != m_OtherAxes);
        }
        if (!Draws) {
            continue;
        }
        // The gray line and quad mark where the handle stood at the grab, while the cube moves
        // with its factor.
        if (Dragging) {
            cRender::DrawLine(C, m_Handles[k], cColor::Gray);
            cRender::DrawBillboardQuadsSolid(&m_Handles[k], 1, 0.096f * m_L, cColor::Gray);
        }
        if (!m_NoAxisLines) {
            cRender::DrawLine(C, Drawn[k], cColor::DimGray);
        }
        const bool Lit = m_Mode == k + 1 || m_HotMode == k + 1;
        cRender::DrawCubeSolid(Drawn[k], Cube, Lit ? cColor::Yellow : cGizmo::AxisColors[k], Rotation);
    }
    const bool CenterLit = m_Mode == ModeUniform || m_HotMode == ModeUniform;
    cRender::DrawCubeSolid(C, Cube, CenterLit ? cColor::Yellow : cColor::White, Rotation);
    if (Dragging) {
        const int k = LabelAxis();
        const cVec3 At =
            m_Mode == ModeUniform ? C + (v.m_Right + v.m_Up) * (0.2f * m_L) : Drawn[a] + v.m_Up * (0.2f * m_L);
        cGizmo::DrawLabel(At, m_Factors[k]);
    }
}

} // namespace comms
