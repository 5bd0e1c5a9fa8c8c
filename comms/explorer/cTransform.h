// comms::cTransform: a reflected scale, rotation and translation, with optional on-screen
// gizmos (move, rotate, scale) that edit the fields in place while ShowManipulator asks for
// them. The gizmos live on widget layer 1 from the OnProcess that shows them to the one that
// hides them or the object's destruction.
//
// A gizmo released while the widget host walks its lists leaves the host at once, so no later
// event of that walk reaches it, and is deleted once the walk has ended: the fields it is
// bound to may be gone by then.
//
// Main thread only.
#pragma once

#include "comms/class/cClassTypes.h"
#include "comms/core/cAngles.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

namespace comms {

class cMoveTool;
class cRotateTool;
class cScaleTool;
class cWidget;

class cTransform : public cClass {
public:
    // Values of ShowManipulator.
    enum Manipulator { NoManipulator = 0, Move = 1, Rotate3 = 2, Scale3 = 3, Universal = 4 };

    cTransform() { CallCtor(this); }
    ~cTransform() override { CallDtor(this); }

    COMMS_MEMBER_TYPE(cTransform, "cTransform")
    bool CheckDirectCasting() override { return true; }
    // Scale (1, 1, 1), no gizmos, identity parent; refills "cTransform_Manipulator".
    void CustomCtor() override;
    // Releases the gizmos.
    void CustomDtor() override;
    void RegisterMembers() override;
    // Makes and releases the gizmos ShowManipulator asks for and passes them the space, the
    // parent matrices and the combined-mode flags.
    void OnProcess() override;
    // False only for "ObjectSpace" while no move or rotate gizmo is asked for.
    bool IsEnabled(const char *MemberName) override;

    // The parent and its inverse (the identity when it has none); the gizmos get them at the
    // next OnProcess.
    void SetParentTransform(const cMat4 &Parent);
    // Scaling, then rotation, then translation.
    cMat4 ToMat4() const;

    cVec3 Scale = cVec3::One;
    cAngles Rotate = cAngles::Zero;
    cVec3 Translate = cVec3::Zero;
    int ShowManipulator = NoManipulator;
    bool ObjectSpace = false;

    cScaleTool *m_ScaleTool = nullptr;
    cRotateTool *m_RotateTool = nullptr;
    cMoveTool *m_MoveTool = nullptr;
    cMat4 m_ParentTransform = cMat4::Identity;
    cMat4 m_ParentInverse = cMat4::Identity;
};

// Takes a widget out of the host at once and deletes it: now outside a walk of the host's
// lists, when the outermost walk ends otherwise. Nothing for null.
void cTransform_ReleaseWidget(cWidget *Widget);

} // namespace comms
