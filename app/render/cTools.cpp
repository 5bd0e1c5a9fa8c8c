#include "app/render/cTools.h"

#include "comms/widgets/cWidgets.h"

namespace comms {

// ---- CMoveTool

CMoveTool::CMoveTool() { UseLargerLook(); }

CMoveTool::CMoveTool(cVec3 *Pos) : cMoveTool(Pos) { UseLargerLook(); }

CMoveTool::CMoveTool(cAngles *Orient, cVec3 *Pos, cSpace::Enum Space) : cMoveTool(Orient, Pos, Space) {
    UseLargerLook();
}

void CMoveTool::UseLargerLook() {
    m_ScreenSize = 150.0f;
    m_CenterFactor = 0.1f;
    m_HeadHeight = 0.15f;
    m_HeadRadius = 0.04f;
    m_CenterSegments = 32;
}

cVec3 CMoveTool::AxisToWorld(const cVec3 &Axis) const { return cVec3::TransformNormal(Axis, m_Parent); }

bool CMoveTool::DrawsAxis(int k) const {
    return m_AxisVisible[k] && (m_Mode == ModeNone || m_Mode == ModePlane || m_Mode == k + 1);
}

bool CMoveTool::IsHot(bool Found) { return !Found && IsCaptured(); }

bool CMoveTool::OnButtonDown(int Code) {
    if (IsCaptured()) {
        return true;
    }
    if (Code != cGizmo::DragButton) {
        return false;
    }
    m_Mode = Pick(false);
    if (m_Mode == ModeNone) {
        return false;
    }
    SetCapture();
    return true;
}

bool CMoveTool::OnButtonUp(int Code) {
    if (!IsCaptured()) {
        return false;
    }
    if (Code == cGizmo::DragButton) {
        EndDrag();
    }
    return true;
}

// ---- CRotateTool

CRotateTool::CRotateTool() { m_ScreenSize = 85.0f; }

CRotateTool::CRotateTool(cAngles *Orient, cVec3 *Pos, cSpace::Enum Space) : cRotateTool(Orient, Pos, Space) {
    m_ScreenSize = 85.0f;
}

bool CRotateTool::IsHot(bool Found) { return !Found && IsCaptured(); }

bool CRotateTool::OnButtonDown(int Code) {
    if (IsCaptured()) {
        return true;
    }
    if (Code != cGizmo::DragButton) {
        return false;
    }
    m_Mode = CalcMode();
    if (m_Mode == ModeNone) {
        return false;
    }
    StartDrag();
    SetCapture();
    cWidgets::BringToFront(this);
    return true;
}

bool CRotateTool::OnButtonUp(int Code) {
    if (!IsCaptured()) {
        return false;
    }
    if (Code == cGizmo::DragButton) {
        EndDrag();
    }
    return true;
}

// ---- CScaleTool

CScaleTool::CScaleTool() { m_ScreenSize = 110.0f; }

CScaleTool::CScaleTool(cVec3 *Scale, cAngles *Orient, cVec3 *Pos) : cScaleTool(Scale, Orient, Pos) {
    m_ScreenSize = 110.0f;
}

bool CScaleTool::IsHot(bool Found) { return !Found && IsCaptured(); }

bool CScaleTool::OnButtonDown(int Code) {
    if (IsCaptured()) {
        return true;
    }
    if (Code != cGizmo::DragButton) {
        return false;
    }
    m_Mode = CalcMode();
    if (m_Mode == ModeNone) {
        return false;
    }
    SetCapture();
    return true;
}

bool CScaleTool::OnButtonUp(int Code) {
    if (!IsCaptured()) {
        return false;
    }
    if (Code == cGizmo::DragButton) {
        EndDrag();
    }
    return true;
}

// The drag's own axis; the X factor for the centre handle.
int CScaleTool::LabelAxis() const { return (m_Mode - 1) % 3; }

} // namespace comms
