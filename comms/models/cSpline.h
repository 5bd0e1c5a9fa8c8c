// comms::cSpline: the engine's editable 3D curve, a chain of nodes (an end point with an
// incoming and an outgoing control vertex each) joined by cubic Bezier segments, open or
// closed, placed in the world by its transform. Node coordinates are local; the transform
// maps them to the world. Both the spline and its nodes are reflected classes, edited in the
// class explorer and stored in its XML files.
//
// Segment k joins node k to node k + 1 (a closed spline's last segment returns to node 0,
// and a single closed node loops on itself). Time runs from 0 to 1 over the whole curve:
// inside a segment proportionally to its Bezier parameter, at the joints proportionally to
// arc length.
//
// The segment cache (Segments, Bounds) is not tied to the nodes: editing a node leaves it as
// it was until the next FillCache. The queries rebuild it only when it is empty, so a query
// after an edit answers for the old curve. Without segments every place is (0, 0), every
// length and time 0 and every point and derivative the zero vector. A curve of total length
// 0 answers its first point at every time and length.
//
// While its transform shows a manipulator, the spline draws itself from widget layer 0 (through
// a small widget of its own, owned by the host like any other) and gives each node three move
// gizmos on layer 1 (cSplineEdit.cpp).
//
// Main thread only: the cache is rebuilt inside const queries.
#pragma once

#include "comms/class/cClassList.h"
#include "comms/class/cClassTypes.h"
#include "comms/core/cBounds.h"
#include "comms/core/cList.h"
#include "comms/core/cSegBezier.h"
#include "comms/core/cSphere.h"
#include "comms/core/cVec3.h"
#include "comms/explorer/cTransform.h"
#include "comms/render/cWidget.h"

namespace comms {

class cSpline;
class cMoveTool;

class cSpline_Node : public cClass {
public:
    cSpline_Node() { CallCtor(this); }
    ~cSpline_Node() override { CallDtor(this); }

    COMMS_MEMBER_TYPE(cSpline_Node, "cSpline_Node")
    bool CheckDirectCasting() override { return true; }
    // No gizmos; CV0 and CV1 10 units before and after EP along x.
    void CustomCtor() override;
    // Releases the gizmos.
    void CustomDtor() override;
    void RegisterMembers() override;
    // "3. Node" for the third node of its list; "Node" outside a list.
    using cClass::ToString;
    cStr ToString() override;

    // Creates the three gizmos (GizmoPoint taken from EP) while the spline shows a
    // manipulator, and releases them once it shows none. Nothing for a node outside a spline.
    void Process();
    // Draws the handles and applies this frame's drag of one of the gizmos: a dragged control
    // vertex turns the other one opposite it at its old distance, a dragged end point carries
    // both control vertices along.
    void Render();

    // The spline whose node list holds this node; null for a node outside one.
    cSpline *GetSpline();
    // Gizmo k (0 CV0, 1 GizmoPoint, 2 CV1) while it is in the widget host and bound to this
    // node; null otherwise.
    cMoveTool *GetGizmo(int k);

    cVec3 CV0 = cVec3(-10.0f, 0.0f, 0.0f);
    cVec3 EP = cVec3::Zero;
    cVec3 CV1 = cVec3(10.0f, 0.0f, 0.0f);
    // Not reflected: what the end point's gizmo drags; applied to EP in Render.
    cVec3 GizmoPoint = cVec3::Zero;
    // Not reflected: widget ids of the gizmos of CV0, GizmoPoint and CV1; -1 when absent.
    int GizmoIDs[3] = {-1, -1, -1};
};

class cSpline : public cClass {
public:
    struct Segment {
        cSegBezier<cVec3> Bezier;
        // Time at the segment's end; the last segment's is exactly 1.
        float TimeEnd;
        // Around the four control points.
        cSphere Sphere;
        // Arc length from the curve's start to the segment's end.
        float LengthEnd;
    };

    // A segment and the Bezier parameter inside it.
    struct Place {
        int SegmentIndex = 0;
        float LocalT = 0.0f;
    };

    // A segment and a lower bound of its squared distance from a point.
    struct ClosestPointRef {
        int SegmentIndex;
        float DistSq;
        // 1, -1 or 0 as a's DistSq is greater than, less than or equal to b's.
        static int Cmp(const ClosestPointRef *a, const ClosestPointRef *b);
    };

    cSpline();
    ~cSpline() override;

    const char *GetClassName() override { return "cSpline"; }
    cClass *new_element() override;
    cOneClassStorage *GetClassStorage() override;
    bool CheckDirectCasting() override { return true; }
    // Not shown, node count for resampling 10.
    void CustomCtor() override;
    // Takes the spline's widget off its layer and deletes it.
    void CustomDtor() override;
    void RegisterMembers() override;
    // "Spline", prefixed "2. " when second in a list of splines.
    using cClass::ToString;
    cStr ToString() override;

    // ---- Cache ----

    // Rebuilds Segments and Bounds from the nodes. Without segments (no nodes, or one node
    // of an open spline) the cache is empty and Bounds keeps its value.
    void FillCache() const;
    // FillCache when the cache is empty and there are nodes.
    void EnsureCache() const;
    float GetTotalLength() const;
    // The box of every control point of the cache; Empty while there never were segments.
    const cBounds &GetBounds() const;
    // Time and length range of segment k of the built cache; (0, 0) for a k outside it.
    void GetSegmentTimeRange(int k, float *Start, float *End) const;
    void GetSegmentLengthRange(int k, float *Start, float *End) const;

    // ---- Queries (each builds the cache when it is empty) ----
    //
    // A place whose segment is outside the cache answers as a spline without segments.

    // t clamped to [0, 1].
    Place GetPlaceByTime(float t) const;
    float GetTimeFromPlace(const Place &p) const;
    float GetLengthFromPlace(const Place &p) const;
    // Length clamped to [0, total]; the parameter taken as proportional to length inside
    // the segment, which it is not: GetPlaceByLengthAccurate measures it.
    Place GetPlaceByLength(float Length) const;
    Place GetPlaceByLengthAccurate(float Length) const;
    cVec3 GetValue(const Place &p) const;
    // dP/du of the segment, and dP/dt per unit of the curve's time.
    cVec3 GetDerivativeLocal(const Place &p) const;
    cVec3 GetDerivativeGlobal(const Place &p) const;
    cVec3 GetValueByTime(float t) const;
    cVec3 GetDerivativeLocal(float t) const;
    cVec3 GetDerivativeGlobal(float t) const;
    cVec3 GetValueByLength(float Length) const;
    // The place of the curve point nearest p; ToleranceSq is the squared straightness at
    // which the segments' search stops subdividing.
    Place CalcClosestPointPlaceAccurate(const cVec3 &p, float ToleranceSq) const;
    // A fast estimate from the segments' chords; its parameter may lie outside [0, 1].
    Place CalcClosestPointPlaceLinear(const cVec3 &p) const;

    // ---- Editing ----

    // Replaces the nodes by a smooth curve through Count points (a closed curve is passed
    // with its first point repeated at the end; one point alone loops on itself). A null
    // array or a count below 1 leaves no nodes.
    void SetFromPoints(const cVec3 *Points, int Count);
    // Asks, then replaces the nodes by SetUniformSampledNodeCount (3 to
    // MaxUniformSampledNodes) nodes evenly spaced along the curve as the nodes now stand.
    // "No", or fewer than 2 nodes, changes nothing.
    void SetUniformSampled();
    // Makes the transform a pure translation to the centre of the end points' world box and
    // moves every node so that the curve stays where it was in the world. Empties the cache.
    void CenterTransform();

    // ---- Display (cSplineEdit.cpp) ----

    // Once per frame from the class explorer: shows or hides the spline's widget and the
    // nodes' gizmos as the transform's manipulator asks, then hands the gizmos the transform.
    void OnProcess() override;
    // Gives every gizmo the transform and its inverse; nothing when the transform has no
    // inverse (a zero scale), so no gizmo is left with an undefined matrix.
    void UpdateParent();
    // Once per frame from its widget on layer 0: applies the node drags, rebuilds the cache
    // and draws the handles and red squares along the curve, about one per unit of length
    // (at most cSpline::MaxDisplayPoints).
    void OnRender();
    // Takes the spline's widget out of the host and deletes it; nothing when not shown.
    void ReleaseWidget();

    static constexpr int MaxDisplayPoints = 100000;
    // Most nodes SetUniformSampled makes, whatever the stored count asks.
    static constexpr int MaxUniformSampledNodes = 100000;

    cTransform Transform;
    cClassList<cSpline_Node> Nodes;
    bool Closed = false;
    int SetUniformSampledNodeCount = 10;
    // Not reflected: the id of the spline's widget while it is shown; -1 otherwise.
    int WidgetID = -1;
    // Not reflected: that widget, which forwards its drawing here; null while not shown.
    cWidget *Widget = nullptr;
    // Not reflected: the cache.
    mutable cList<Segment> Segments;
    mutable cBounds Bounds = cBounds::Empty;

private:
    // Segment k of the cache, or null.
    const Segment *SegmentAt(int k) const;
    // The time and length where segment k begins.
    float TimeStart(int k) const;
    float LengthStart(int k) const;
};

// Registers cSpline (with its node class) in the class registry.
void cSpline_Register();
// Has the class explorer register cSpline with the engine's other classes. Start-up.
void cSpline_InstallHooks();

} // namespace comms
