/*
 * Tunes the base move, rotate and scale gizmos for this application. Every constructor first lets
 * the base class set itself up and then calls UseLargerLook, which replaces the base values. The
 * overrides change only how axes are carried, drawn and labelled, and what happens when a drag
 * starts.
 */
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
    m_SimpleInput = true;
    m_ScreenSize = 150.0f;
    m_CenterFactor = 0.1f;
    m_HeadHeight = 0.15f;
    m_HeadRadius = 0.04f;
    m_CenterSegments = 32;
}

cVec3 CMoveTool::AxisToWorld(const cVec3 &Axis) const { return cVec3::TransformNormal(Axis, m_Parent); }

bool CMoveTool::DrawsAxis(int k) const {
    // Axis k belongs to mode k + 1, so dragging one axis hides the other two. When idle or
    // dragging a plane, every axis marked visible is drawn.
    return m_AxisVisible[k] && (m_Mode == ModeNone || m_Mode == ModePlane || m_Mode == k + 1);
}

// ---- CRotateTool

CRotateTool::CRotateTool() { UseLargerLook(); }

CRotateTool::CRotateTool(cAngles *Orient, cVec3 *Pos, cSpace::Enum Space) : cRotateTool(Orient, Pos, Space) {
    UseLargerLook();
}

void CRotateTool::UseLargerLook() {
    m_SimpleInput = true;
    m_ScreenSize = 85.0f;
}

void CRotateTool::OnDragStart() {
    // The base class starts the drag before the gizmo is raised.
    cRotateTool::OnDragStart();
    cWidgets::BringToFront(this);
}

// ---- CScaleTool

CScaleTool::CScaleTool() { UseLargerLook(); }

CScaleTool::CScaleTool(cVec3 *Scale, cAngles *Orient, cVec3 *Pos) : cScaleTool(Scale, Orient, Pos) {
    UseLargerLook();
}

void CScaleTool::UseLargerLook() {
    m_SimpleInput = true;
    m_ScreenSize = 110.0f;
}

// The drag's own axis; the X factor for the centre handle.
int CScaleTool::LabelAxis() const { return (m_Mode - 1) % 3; }

} // namespace comms
