// Showing and dragging a spline: its widget on layer 0 draws the curve and applies the drags
// of its nodes' move gizmos on layer 1.
#include "comms/models/cSpline.h"

#include "comms/core/cColor.h"
#include "comms/render/cMoveTool.h"
#include "comms/render/cRender.h"
#include "comms/widgets/cWidgets.h"

#include <cmath>
#include <new>

namespace comms {

namespace {

// Count sample times t = i / L below 1 + cMath::Epsilon, about one per unit of length; capped
// so that a very long curve can neither exhaust memory nor stall the frame.
int DisplayPointCount(float L) {
    const double Limit = (1.0 + double(cMath::Epsilon)) * double(L);
    if (!(Limit < double(cSpline::MaxDisplayPoints))) {
        return cSpline::MaxDisplayPoints;
    }
    const double Below = std::floor(Limit);
    return int(Below == Limit ? Below : Below + 1.0);
}

// Turns Other to the opposite side of EP from Moved, keeping its distance from EP. A moved
// point on EP gives no direction and leaves Other as it is.
void Mirror(const cVec3 &EP, const cVec3 &Moved, cVec3 *Other) {
    const cVec3 d = cVec3::Normalize(Moved - EP);
    if (std::fabs(cVec3::Dot(d, d) - 1.0f) <= cMath::Epsilon) {
        *Other = EP - d * (EP - *Other).Length();
    }
}

// The spline's stand-in on layer 0. The host owns and deletes what it holds, and the spline
// belongs to its list or to whoever made it, so the host gets this instead.
class SplineWidget : public cWidget {
public:
    explicit SplineWidget(cSpline *Spline) : m_Spline(Spline) {}
    ~SplineWidget() override {
        // Deleted by the host first (FreeLayer, FreeAll): the spline must not free it again.
        if (m_Spline != nullptr && m_Spline->Widget == this) {
            m_Spline->Widget = nullptr;
            m_Spline->WidgetID = -1;
        }
    }
    void OnRender() override {
        if (m_Spline != nullptr) {
            m_Spline->OnRender();
        }
    }

    cSpline *m_Spline;
};

} // namespace

// ---- cSpline_Node ----

cSpline *cSpline_Node::GetSpline() {
    cClass *List = GetParent();
    cClass *Owner = List != nullptr ? List->GetParent() : nullptr;
    cSpline *Spline = Owner != nullptr ? dynamic_cast<cSpline *>(Owner) : nullptr;
    return Spline != nullptr && static_cast<cClass *>(&Spline->Nodes) == List ? Spline : nullptr;
}

cMoveTool *cSpline_Node::GetGizmo(int k) {
    if (k < 0 || k > 2 || GizmoIDs[k] == -1) {
        return nullptr;
    }
    // The id is checked against what it names: after the host freed a layer, the slot may
    // hold somebody else's widget.
    cMoveTool *Gizmo = dynamic_cast<cMoveTool *>(cWidgets::GetWidget(GizmoIDs[k]));
    const cVec3 *Bound[3] = {&CV0, &GizmoPoint, &CV1};
    return Gizmo != nullptr && Gizmo->m_Pos == Bound[k] ? Gizmo : nullptr;
}

void cSpline_Node::CustomDtor() {
    for (int k = 0; k < 3; k++) {
        // Out of the host at once, deleted when no walk of the host can still reach it:
        // the gizmo points into this node.
        cTransform_ReleaseWidget(GetGizmo(k));
        GizmoIDs[k] = -1;
    }
}

void cSpline_Node::Process() {
    const cSpline *Spline = GetSpline();
    const bool Show = Spline != nullptr && Spline->Transform.ShowManipulator != cTransform::NoManipulator;
    if (Show && GizmoIDs[0] == -1) {
        GizmoPoint = EP;
        cVec3 *Bound[3] = {&CV0, &GizmoPoint, &CV1};
        for (int k = 0; k < 3; k++) {
            cMoveTool *Gizmo = new (std::nothrow) cMoveTool(Bound[k]);
            GizmoIDs[k] = Gizmo != nullptr ? cWidgets::AddWidget(Gizmo, 1) : -1;
            if (GizmoIDs[k] == -1) {
                // The three come and go together.
                delete Gizmo;
                CustomDtor();
                return;
            }
        }
    } else if (!Show && GizmoIDs[0] != -1) {
        CustomDtor();
    }
}

void cSpline_Node::Render() {
    cSpline *Spline = GetSpline();
    const cMat4 M = Spline != nullptr ? Spline->Transform.ToMat4() : cMat4::Identity;
    const cVec3 End = cVec3::TransformCoordinate(EP, M);
    cRender::DrawLine(End, cVec3::TransformCoordinate(CV0, M), cColor::Blue);
    cRender::DrawLine(End, cVec3::TransformCoordinate(CV1, M), cColor::Blue);

    const cMoveTool *Gizmo[3] = {GetGizmo(0), GetGizmo(1), GetGizmo(2)};
    if (Gizmo[2] != nullptr && Gizmo[2]->IsCaptured()) {
        Mirror(EP, CV1, &CV0);
    } else if (Gizmo[0] != nullptr && Gizmo[0]->IsCaptured()) {
        Mirror(EP, CV0, &CV1);
    } else if (Gizmo[1] != nullptr && Gizmo[1]->IsCaptured()) {
        const cVec3 Delta = GizmoPoint - EP;
        CV0 += Delta;
        CV1 += Delta;
        EP = GizmoPoint;
    }
    // EP may have been edited elsewhere (the explorer): the next drag starts from there.
    if (Gizmo[1] == nullptr || !Gizmo[1]->IsCaptured()) {
        GizmoPoint = EP;
    }
}

// ---- cSpline ----

void cSpline::CustomDtor() { ReleaseWidget(); }

void cSpline::ReleaseWidget() {
    if (SplineWidget *W = static_cast<SplineWidget *>(Widget)) {
        W->m_Spline = nullptr;
        // Deleted once no walk of the host can still reach it.
        cTransform_ReleaseWidget(W);
    }
    Widget = nullptr;
    WidgetID = -1;
}

void cSpline::OnProcess() {
    if (Transform.ShowManipulator == cTransform::NoManipulator) {
        ReleaseWidget();
    } else if (Widget == nullptr) {
        SplineWidget *W = new (std::nothrow) SplineWidget(this);
        WidgetID = W != nullptr ? cWidgets::AddWidget(W, 0) : -1;
        if (WidgetID == -1) {
            delete W;
        } else {
            Widget = W;
        }
    }
    for (int i = 0; i < Nodes.Count(); i++) {
        if (cSpline_Node *n = Nodes[i]) {
            n->Process();
        }
    }
    UpdateParent();
}

void cSpline::UpdateParent() {
    const cMat4 M = Transform.ToMat4();
    cMat4 Inverse;
    if (!cMat4::Invert(M, &Inverse)) {
        return;
    }
    for (int i = 0; i < Nodes.Count(); i++) {
        cSpline_Node *n = Nodes[i];
        for (int k = 0; n != nullptr && k < 3; k++) {
            if (cMoveTool *Gizmo = n->GetGizmo(k)) {
                Gizmo->SetParent(M, Inverse);
            }
        }
    }
}

void cSpline::OnRender() {
    UpdateParent();
    for (int i = 0; i < Nodes.Count(); i++) {
        if (cSpline_Node *n = Nodes[i]) {
            n->Render();
        }
    }
    FillCache();
    const float L = GetTotalLength();
    if (std::fabs(L) <= cMath::Epsilon) {
        return;
    }
    // One list for every spline and frame: it only grows past the longest curve drawn yet.
    static cList<cVec3> p;
    p.Clear();
    const int Count = DisplayPointCount(L);
    if (!p.EnsureCapacity(Count)) {
        return;
    }
    // Past the cap the samples spread over the whole curve instead of its start.
    const float Step = Count == MaxDisplayPoints ? 1.0f / float(Count - 1) : 1.0f / L;
    const cMat4 M = Transform.ToMat4();
    for (int i = 0; i < Count; i++) {
        p.Add(cVec3::TransformCoordinate(GetValueByTime(float(i) * Step), M));
    }
    cRender::DrawBillboardQuadsSolid(p.ToPtr(), p.Count(), 0.5f, cColor::Red);
}

} // namespace comms
