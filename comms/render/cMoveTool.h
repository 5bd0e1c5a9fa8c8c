// comms::cMoveTool: a widget that moves a bound position by dragging one of three axis
// arrows (along that axis) or the centre circle (in a plane). The position is the caller's
// and stays in the parent frame's coordinates while the handles are shown in the world; the
// gizmo only writes into it during a drag. An optional bound orientation gives the local
// axes of space cSpace::Local.
//
// Input: the left button picks and drags; the middle button repeats the last drag mode when
// this gizmo made it (g_RepeatManipulator); Control at a click on an axis drags in the plane
// perpendicular to that world axis. The drag holds the widget capture.
//
// Unbound, or without a current viewer, every operation is a no-op and nothing is picked.
// Main thread only.
#pragma once

#include "comms/core/cAngles.h"
#include "comms/core/cMat4.h"
#include "comms/core/cPlane.h"
#include "comms/core/cSeg.h"
#include "comms/render/cGizmo.h"

namespace comms {

class cMoveTool : public cGizmo {
public:
    // Modes: none, along X, Y, Z, in the drag plane.
    enum { ModeNone = 0, ModeAxisX = 1, ModeAxisY = 2, ModeAxisZ = 3, ModePlane = 4 };

    cMoveTool() = default;
    explicit cMoveTool(cVec3 *Pos);
    cMoveTool(cAngles *Orient, cVec3 *Pos, cSpace::Enum Space);
    // Clears g_RepeatManipulator when it names this gizmo.
    ~cMoveTool() override;

    // Binds a position only: no orientation, both spaces Parent.
    void Bind(cVec3 *Pos);
    // A null orientation leaves both spaces Parent; otherwise the requested space is set, and
    // the current one too unless a drag is under way (it follows when the drag ends).
    void Bind(cAngles *Orient, cVec3 *Pos, cSpace::Enum Space);
    // Only with an orientation bound; a change during a drag takes effect when it ends.
    void SetSpace(cSpace::Enum Space);
    // Stores the matrix and its inverse (the identity when it has none).
    void SetParent(const cMat4 &Parent) { SetParent(Parent, InverseOrIdentity(Parent)); }
    void SetParent(const cMat4 &Parent, const cMat4 &Inverse) {
        m_Parent = Parent;
        m_ParentInverse = Inverse;
    }

    bool OnMouseMove() override;
    void OnRender() override;

    // Centre, L, axis segments and their visibility (kept during a drag) for this frame.
    // False when nothing is bound, there is no viewer or an axis has zero length.
    virtual bool CalcFrame();
    // The mode the handle under the mouse would start (0 none), with the grab point, drag
    // plane and grab-time copies set for it. Click allows the Control variant.
    int CalcMode(bool Click);
    // Prepares a repeat of Mode at the mouse; answers the mode, 0 when it cannot start.
    int ContinueMode(int Mode);

    cSpace::Enum m_Space = cSpace::Parent;
    cSpace::Enum m_RequestedSpace = cSpace::Parent;
    float m_ScreenSize = 78.0f;
    float m_CenterFactor = 0.12f;
    cAngles *m_Orient = nullptr;
    cVec3 *m_Pos = nullptr;
    cVec3 m_Center = cVec3::Zero;
    cSeg m_Axes[3] = {};
    float m_CenterRadius = 0.0f;
    bool m_AxisVisible[3] = {true, true, true};
    cVec3 m_GrabPoint = cVec3::Zero;
    cVec3 m_GrabCenter = cVec3::Zero;
    cPlane m_DragPlane = cPlane(cVec3::AxisZ, 0.0f);
    cSeg m_GrabAxes[3] = {};
    cMat4 m_Parent = cMat4::Identity;
    cMat4 m_ParentInverse = cMat4::Identity;
    // Doubles the centre's pick and drawn radius.
    bool m_LargeCenter = false;

protected:
    // Drawing proportions of the arrows (of the X axis length) and of the centre circle.
    float m_HeadHeight = 0.3f;
    float m_HeadRadius = 0.06f;
    int m_CenterSegments = 12;

    // The unit axis carried into the world; the engine gizmo keeps it orthonormal.
    virtual cVec3 AxisToWorld(const cVec3 &Axis) const;
    virtual bool DrawsAxis(int k) const;
    int PickMode(bool Click) override { return CalcMode(Click); }
    int RepeatMode(int Mode) override { return ContinueMode(Mode); }
    int RecordedMode() const override;
    void Record(int Mode) override;
    // A space change asked for during the drag applies now.
    void OnDragEnd() override { m_Space = m_RequestedSpace; }

private:
    // The handle pick of CalcMode; WorldAxisPlane turns an axis pick into a drag in the plane
    // perpendicular to the world axis.
    int Pick(bool WorldAxisPlane);
    void KeepGrabCopies();
};

} // namespace comms
