// comms::cRotateTool: a widget that turns a bound orientation (degrees) about a bound centre
// by dragging on a sphere of rings: a ring about each axis, an outer ring about the view
// direction and the sphere between them for free rotation. Each drag applies one rotation,
// from the grab direction to the current one, to the orientation held at the grab, so
// turning the mouse in circles never accumulates error.
//
// Orientation and position are the caller's, both bound or both null, in the parent frame's
// coordinates. Input as for cMoveTool: the left button drags, the middle button repeats the
// last mode of this gizmo; the drag holds the widget capture.
//
// Unbound, or without a current viewer, every operation is a no-op. Main thread only.
#pragma once

#include "comms/core/cAngles.h"
#include "comms/core/cMat4.h"
#include "comms/core/cSeg.h"
#include "comms/render/cGizmo.h"

namespace comms {

class cRotateTool : public cGizmo {
public:
    // Modes: none, free rotation, about X, Y, Z, about the view direction.
    enum { ModeNone = 0, ModeFree = 1, ModeAxisX = 2, ModeAxisY = 3, ModeAxisZ = 4, ModeView = 5 };

    cRotateTool() = default;
    cRotateTool(cAngles *Orient, cVec3 *Pos, cSpace::Enum Space);
    // Clears g_RepeatManipulator when it names this gizmo.
    ~cRotateTool() override;

    // Both pointers or neither: when either is null both become null. Both spaces take Space.
    void Bind(cAngles *Orient, cVec3 *Pos, cSpace::Enum Space);
    // The requested space, and the current one unless a drag is under way.
    void SetSpace(cSpace::Enum Space);
    // Stores the matrix and its inverse (the identity when it has none).
    void SetParent(const cMat4 &Parent) { SetParent(Parent, InverseOrIdentity(Parent)); }
    void SetParent(const cMat4 &Parent, const cMat4 &Inverse) {
        m_Parent = Parent;
        m_ParentInverse = Inverse;
    }

    bool OnMouseMove() override;
    void OnRender() override;

    // Centre, unit axes, Forward, L, ring radius and tolerance for this frame; false when
    // nothing is bound or there is no viewer.
    bool CalcFrame();
    // The mode under the mouse with its grab direction and rotation axis; 0 for none.
    int CalcMode();
    // Prepares a repeat of Mode at the mouse; 0 when it cannot start.
    int ContinueMode(int Mode);

    float m_ScreenSize = 120.0f;
    float m_RingFactor = 0.86f;
    float m_RingToleranceFactor = 0.08f;
    cAngles *m_Orient = nullptr;
    cVec3 *m_Pos = nullptr;
    cSpace::Enum m_Space = cSpace::Parent;
    cSpace::Enum m_RequestedSpace = cSpace::Parent;
    cVec3 m_Center = cVec3::Zero;
    cVec3 m_Axes[3] = {cVec3::AxisX, cVec3::AxisY, cVec3::AxisZ};
    cVec3 m_Forward = cVec3::AxisNegZ;
    float m_L = 0.0f;
    float m_R = 0.0f;
    float m_T = 0.0f;
    cVec3 m_GrabDir = cVec3::AxisX;
    cAngles m_GrabOrient = cAngles::Zero;
    cVec3 m_CurDir = cVec3::AxisX;
    cVec3 m_RotAxis = cVec3::AxisZ;
    float m_CurAngle = 0.0f;
    cMat4 m_Parent = cMat4::Identity;
    cMat4 m_ParentInverse = cMat4::Identity;
    // Clicks on the sphere away from the rings are ignored.
    bool m_NoFreeRotation = false;

protected:
    int PickMode(bool) override { return CalcMode(); }
    int RepeatMode(int Mode) override { return ContinueMode(Mode); }
    int RecordedMode() const override;
    void Record(int Mode) override;
    // Keeps the orientation at the grab; the current direction starts at the grab one.
    void OnDragStart() override;
    // A space change asked for during the drag applies now.
    void OnDragEnd() override { m_Space = m_RequestedSpace; }

private:
    // The unit direction from the centre to the ray's nearer sphere hit, or to the ray point
    // nearest the centre when it misses.
    cVec3 SphereDirection(const cSeg &Ray) const;
    bool ViewPlaneHit(const cSeg &Ray, cVec3 *Hit) const;
};

} // namespace comms
