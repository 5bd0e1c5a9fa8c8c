/*
 * Holds a scale, rotation and translation and keeps up to three on-screen gizmos in step with
 * ShowManipulator. OnProcess makes or releases the gizmos, then passes the space, parent matrices
 * and combined-mode flags to those that exist, so a changed setting reaches them at the next call.
 * The gizmos are built with pointers to this object's fields and have to be released before it
 * goes, which CustomDtor does. cTransform_ReleaseWidget decides whether a widget is deleted at
 * once or after the host's current walk.
 */
#include "comms/explorer/cTransform.h"

#include "comms/class/cEnum.h"
#include "comms/core/cStr.h"
#include "comms/render/cMoveTool.h"
#include "comms/render/cRotateTool.h"
#include "comms/render/cScaleTool.h"
#include "comms/widgets/cWidgets.h"

#include <new>

namespace comms {

namespace {

// Owns one widget already taken out of the host and deletes it with itself. Freed through
// the host, it lives until the running walk ends.
class DeferredDelete : public cWidget {
public:
    explicit DeferredDelete(cWidget *Widget) : m_Widget(Widget) {}
    ~DeferredDelete() override { delete m_Widget; }

private:
    cWidget *m_Widget;
};

// Takes the pointer by reference so that it can be nulled here; a null pointer is how OnProcess
// knows that a gizmo has to be made.
template <class T> void Release(T *&Gizmo) {
    cTransform_ReleaseWidget(Gizmo);
    Gizmo = nullptr;
}

// Adds a new gizmo to layer 1; null (nothing kept) when there is no memory or no slot.
template <class T> T *Show(T *Gizmo) {
    if (Gizmo != nullptr && cWidgets::AddWidget(Gizmo, 1) == -1) {
        delete Gizmo;
        return nullptr;
    }
    return Gizmo;
}

} // namespace

void cTransform_ReleaseWidget(cWidget *Widget) {
    if (Widget == nullptr) {
        return;
    }
    // With false the host lets go of the widget without deleting it, so the lines below can choose
    // when that happens.
    cWidgets::FreeWidget(Widget, false);
    if (cWidgets::s_WalkDepth == 0) {
        delete Widget;
        return;
    }
    DeferredDelete *Holder = new (std::nothrow) DeferredDelete(Widget);
    const int ID = Holder != nullptr ? cWidgets::AddWidget(Holder, 0) : -1;
    if (ID == -1) {
        // No way to wait for the walk's end: the widget is out of the lists, so nothing
        // of the walk reaches it any more; deleting at once is the lesser risk.
        if (Holder != nullptr) {
            // The holder's destructor deletes Widget too, so just one of these two branches may
            // run; doing both would free it twice.
            delete Holder;
        } else {
            delete Widget;
        }
        return;
    }
    cWidgets::FreeWidget(ID, true);
}

void cTransform::CustomCtor() {
    Scale = cVec3::One;
    m_ScaleTool = nullptr;
    m_RotateTool = nullptr;
    m_MoveTool = nullptr;
    cEnum *e = cEnums::Get("cTransform_Manipulator");
    e->Clear();
    const char *Names[] = {"No Manipulator", "Move", "Rotate", "Scale", "Universal"};
    for (const char *Name : Names) {
        e->Add(Name, (unsigned int)e->Count());
    }
    m_ParentTransform = cMat4::Identity;
    m_ParentInverse = cMat4::Identity;
}

void cTransform::CustomDtor() {
    Release(m_ScaleTool);
    Release(m_RotateTool);
    Release(m_MoveTool);
}

void cTransform::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    RegValue("_cFloat3", &Scale, "Scale");
    RegValue("_cFloat3", &Rotate, "Rotate");
    RegValue("_cFloat3", &Translate, "Translate");
    RegEnum(&ShowManipulator, "ShowManipulator", "cTransform_Manipulator");
    RegValue("_cBool", &ObjectSpace, "ObjectSpace");
}

void cTransform::OnProcess() {
    const int m = ShowManipulator;
    const bool Universe = m == Universal;
    if (m == Move || Universe) {
        // The null test keeps an existing gizmo from frame to frame. If Show failed, the pointer
        // is still null and the next OnProcess tries again.
        if (m_MoveTool == nullptr) {
            m_MoveTool = Show(new (std::nothrow) cMoveTool(&Rotate, &Translate, cSpace::Parent));
        }
    } else {
        Release(m_MoveTool);
    }
    if (m == Scale3 || Universe) {
        if (m_ScaleTool == nullptr) {
            m_ScaleTool = Show(new (std::nothrow) cScaleTool(&Scale, &Rotate, &Translate));
        }
    } else {
        Release(m_ScaleTool);
    }
    if (m == Rotate3 || Universe) {
        if (m_RotateTool == nullptr) {
            m_RotateTool = Show(new (std::nothrow) cRotateTool(&Rotate, &Translate, cSpace::Parent));
        }
    } else {
        Release(m_RotateTool);
    }
    const cSpace::Enum Space = ObjectSpace ? cSpace::Local : cSpace::Parent;
    if (m_MoveTool != nullptr) {
        m_MoveTool->SetSpace(Space);
        m_MoveTool->SetParent(m_ParentTransform, m_ParentInverse);
        m_MoveTool->m_LargeCenter = Universe;
    }
    if (m_RotateTool != nullptr) {
        m_RotateTool->SetSpace(Space);
        m_RotateTool->SetParent(m_ParentTransform, m_ParentInverse);
        m_RotateTool->m_NoFreeRotation = Universe;
    }
    if (m_ScaleTool != nullptr) {
        m_ScaleTool->SetParent(m_ParentTransform);
        m_ScaleTool->m_NoAxisLines = Universe;
    }
}

bool cTransform::IsEnabled(const char *MemberName) {
    if (MemberName == nullptr || cStr::Compare(MemberName, "ObjectSpace") != 0) {
        return true;
    }
    // Scale3 is left out because OnProcess passes no space to the scale gizmo, so ObjectSpace
    // would change nothing there.
    return ShowManipulator == Move || ShowManipulator == Rotate3 || ShowManipulator == Universal;
}

void cTransform::SetParentTransform(const cMat4 &Parent) {
    m_ParentTransform = Parent;
    if (!cMat4::Invert(Parent, &m_ParentInverse)) {
        m_ParentInverse = cMat4::Identity;
    }
}

cMat4 cTransform::ToMat4() const {
    // The leftmost factor acts first: with Scale 2, no rotation and Translate 5 along x, a point
    // at x = 1 goes to 1 * 2 + 5 = 7.
    return cMat4::Scaling(Scale) * Rotate.ToMat4() * cMat4::Translation(Translate);
}

} // namespace comms
