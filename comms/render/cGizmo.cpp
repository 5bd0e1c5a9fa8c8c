/*
 * Runs the press, drag and release cycle for the gizmos and offers the measuring, picking and
 * labelling they share. A press asks the derived class for a mode through PickMode or RepeatMode;
 * a nonzero answer starts the drag, takes the capture and, unless input is simple, is recorded for
 * the repeat button. ScreenLength, ViewDirection, PickRay and DrawLabel dereference
 * cRender::s_Viewer, so HasViewer must hold before they are called.
 */
#include "comms/render/cGizmo.h"

#include "comms/platform/cInput.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <cmath>

namespace comms {

cRepeatManipulator g_RepeatManipulator;

const cColor cGizmo::AxisColors[3] = {cColor(1, 0, 0, 1), cColor(0, 1, 0, 1), cColor(0, 0, 1, 1)};

bool cGizmo::IsHot(bool Found) {
    m_HotMode = 0;
    if (Found) {
        return false;
    }
    if (IsCaptured()) {
        return true;
    }
    if (m_SimpleInput || cWidget_Host::IsAnyCaptured()) {
        return false;
    }
    m_HotMode = PickMode(false);
    return m_HotMode != 0;
}

bool cGizmo::OnButtonDown(int Code) {
    if (IsCaptured()) {
        return true;
    }
    int Mode = 0;
    if (Code == DragButton) {
        Mode = PickMode(!m_SimpleInput);
    } else if (Code == RepeatButton && !m_SimpleInput && RecordedMode() != 0) {
        Mode = RepeatMode(RecordedMode());
    }
    m_Mode = Mode;
    if (Mode == 0) {
        return false;
    }
    OnDragStart();
    m_CaptureButton = Code;
    SetCapture();
    if (!m_SimpleInput) {
        Record(Mode);
    }
    return true;
}

bool cGizmo::OnButtonUp(int Code) {
    if (!IsCaptured()) {
        return false;
    }
    if (Code == m_CaptureButton) {
        // Mode and capture are cleared before the hook runs, so OnDragEnd sees an idle gizmo.
        m_Mode = 0;
        m_CaptureButton = -1;
        ReleaseCapture();
        OnDragEnd();
    }
    return true;
}

cMat4 cGizmo::InverseOrIdentity(const cMat4 &M) {
    cMat4 Inverse;
    return cMat4::Invert(M, &Inverse) ? Inverse : cMat4::Identity;
}

bool cGizmo::HasViewer() { return cRender::s_Viewer != nullptr; }

float cGizmo::ScreenLength(const cVec3 &Center, float Pixels) {
    const cViewer &v = *cRender::s_Viewer;
    // The centre goes to the screen, moves right by Pixels at unchanged depth and comes back; the
    // world distance covered is the result, which in perspective grows as the centre recedes.
    cVec3 s = cVec3::TransformCoordinate(Center, v.m_WorldToScreen);
    s.x += Pixels;
    return (cVec3::TransformCoordinate(s, v.m_ScreenToWorld) - Center).Length();
}

cVec3 cGizmo::ViewDirection(const cVec3 &Center) {
    const cViewer &v = *cRender::s_Viewer;
    if (v.m_State.IsOrtho) {
        return -v.m_Forward;
    }
    return cVec3::Normalize(v.m_State.Pos - Center);
}

bool cGizmo::IsHidden(const cVec3 &ViewDir, const cVec3 &Axis) {
    // The absolute value covers both ends of the axis; 0.98 is the cosine of about 11.5 degrees.
    return std::fabs(cVec3::Dot(ViewDir, Axis)) > HideThreshold;
}

cSeg cGizmo::PickRay() { return cRender::s_Viewer->GetPickRay(cInput::GetMousePosition()); }

cVec3 cGizmo::ClosestOnLine(const cVec3 &From, const cVec3 &Dir, const cSeg &Ray) {
    cSeg Line;
    Line.SetFromRay(From, Dir, cMath::Epsilon);
    cVec3 OnLine, OnRay;
    cSeg::ClosestPoints(0x40, Line, Ray, OnLine, OnRay);
    return OnLine;
}

void cGizmo::DrawLabel(const cVec3 &p, float Value) { DrawLabel(p, cStr::ToString((double)Value, 2).ToCharPtr()); }

void cGizmo::DrawLabel(const cVec3 &p, const char *Text) {
    const cViewer &v = *cRender::s_Viewer;
    if (v.CullPoint(p)) {
        return;
    }
    static cRenderCachedID Font;
    const int ID = Font.Get([] { return cRender::GetFontID("Calibri 11"); });
    cStr s = cColor::Yellow.ToString();
    s.Append(Text);
    // Window y grows upward, text rows downward: mirrored within the viewport, so that a
    // label placed above a handle shows above it.
    const cVec3 w = cVec3::TransformCoordinate(p, v.m_WorldToScreen);
    const cRect &Area = v.m_State.Viewport;
    // With Top 0 and Bottom 600 a window y of 500 becomes row 100; adding 0.5 before the floor
    // rounds to whole pixels.
    cRender::DrawString(ID, s.ToCharPtr(), std::floor(w.x + 0.5f), std::floor(Area.Top + Area.Bottom - w.y + 0.5f),
                        cRender::TextFlags::AlignCenterX | cRender::TextFlags::AlignCenterY, nullptr, 0);
}

} // namespace comms
