/*
 * Turns a chain of nodes into cubic Bezier segments and answers questions about position, speed,
 * length and nearest point on the resulting curve. FillCache walks neighbouring nodes and stores
 * each segment with its running length, its end time and an enclosing sphere. Queries work in two
 * steps: a time, a length or a point in space is first resolved to a Place, and the Place is then
 * evaluated on its segment. The editing functions write nodes and then refill or empty the cache,
 * since a filled cache does not notice changed nodes.
 */
#include "comms/models/cSpline.h"

#include "comms/explorer/cClassExplorer.h"
#include "comms/main/cMacDialogs.h"
#include "comms/platform/cLog.h"

#include <new>

namespace comms {

namespace {

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// u of a value inside [Start, End]; 0 for an empty range (a segment of zero length, where
// every u gives the same point).
float Fraction(float Value, float Start, float End) {
    // With Start 2 and End 6, a Value of 3 gives 0.25. The clamp keeps a Value outside the range
    // from leaving [0, 1].
    const float Range = End - Start;
    return Range > 0.0f ? Clamp01((Value - Start) / Range) : 0.0f;
}

} // namespace

// ---- cSpline_Node ----

void cSpline_Node::CustomCtor() {
    for (int &ID : GizmoIDs) {
        ID = -1;
    }
    CV0 = EP - cVec3(10.0f, 0.0f, 0.0f);
    CV1 = EP + cVec3(10.0f, 0.0f, 0.0f);
    GizmoPoint = EP;
}

void cSpline_Node::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    RegValue("_cFloat3", &CV0, "CV0");
    RegValue("_cFloat3", &EP, "EP");
    RegValue("_cFloat3", &CV1, "CV1");
}

cStr cSpline_Node::ToString() {
    cClass *List = GetParent();
    const int Index = List != nullptr ? List->IndexOf(static_cast<cClass *>(this)) : -1;
    if (Index < 0) {
        return cStr("Node");
    }
    return cStr::Format("%d. Node", Index + 1);
}

// ---- cSpline: registry ----

int cSpline::ClosestPointRef::Cmp(const ClosestPointRef *a, const ClosestPointRef *b) {
    // Compares instead of returning the difference: a difference of 0.3 cut down to int would be 0
    // and make unequal distances look equal.
    if (a->DistSq > b->DistSq) {
        return 1;
    }
    return a->DistSq < b->DistSq ? -1 : 0;
}

cSpline::cSpline() { CallCtor(static_cast<cClass *>(this)); }

cSpline::~cSpline() {
    CallDtor(static_cast<cClass *>(this));
    Segments.Free();
}

// Gives null when memory runs out instead of throwing.
cClass *cSpline::new_element() { return new (std::nothrow) cSpline; }

cOneClassStorage *cSpline::GetClassStorage() {
    static cOneClassStorage *Cache = nullptr;
    return cClass_CachedStorage(Cache, GetClassName());
}

void cSpline::CustomCtor() {
    WidgetID = -1;
    SetUniformSampledNodeCount = 10;
}

void cSpline::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    {
        // A throwaway node registers the node class ahead of the list member that holds such
        // nodes.
        cSpline_Node Temporary;
        cClass_RegClass(&Temporary, nullptr);
    }
    // Both member classes are registered before their members: a registration on the way
    // would use up the one-shot simple mode.
    cClass_GetClassMember(&Transform, Transform.GetClassName());
    cClass_GetClassMember(&Nodes, Nodes.GetClassName());
    SimpleMode = 1;
    RegComposite(Transform, "Transform");
    RegMethod(&cSpline::CenterTransform, "&cSpline::CenterTransform");
    // Set a second time because registering Transform has used up the first setting.
    SimpleMode = 1;
    RegComposite(Nodes, "Nodes");
    RegValue("_cBool", &Closed, "Closed");
    RegSeparator();
    RegMethod(&cSpline::SetUniformSampled, "&cSpline::SetUniformSampled");
    RegValue("_cInt", &SetUniformSampledNodeCount, "SetUniformSampledNodeCount");
}

cStr cSpline::ToString() {
    cClass *List = GetParent();
    // Only a parent that is a list of splines gives a number; under another kind of parent the
    // index would not count splines.
    if (List != nullptr && List->GetClassName() != nullptr &&
        cStr::Compare(List->GetClassName(), "cClassList.cSpline") == 0) {
        const int Index = List->IndexOf(static_cast<cClass *>(this));
        if (Index >= 0) {
            return cStr::Format("%d. Spline", Index + 1);
        }
    }
    return cStr("Spline");
}

void cSpline_Register() {
    cSpline Temporary;
    cClass_RegClass(&Temporary, nullptr);
}

void cSpline_InstallHooks() { cClassExplorer_AddRegistrar(cSpline_Register); }

// ---- Cache ----

void cSpline::FillCache() const {
    // Cleared ahead of the early returns, so a rebuild that cannot finish leaves an empty cache
    // and not the old curve.
    Segments.Clear();
    const int n = Nodes.Count();
    // Four nodes give three segments when open and four when closed. An open spline without nodes
    // gives -1, which the next test catches along with 0. Reserving all m places there means the
    // Add calls below need no check of their own.
    const int m = Closed ? n : n - 1;
    if (m <= 0 || !Segments.EnsureCapacity(m)) {
        return;
    }
    Bounds = cBounds::Empty;
    float Sum = 0.0f;
    for (int k = 0; k < m; k++) {
        const cSpline_Node *a = Nodes[k];
        // The remainder matters only for a closed spline: with four nodes, segment 3 runs from
        // node 3 to node 0, and a single node is joined to itself.
        const cSpline_Node *b = Nodes[(k + 1) % n];
        if (a == nullptr || b == nullptr) {
            // Only code adds empty slots; such a list has no curve.
            cLog::Warning("cSpline: node list has an empty slot");
            Segments.Clear();
            return;
        }
        Segment s;
        s.Bezier.P0 = a->EP;
        s.Bezier.P1 = a->CV1;
        s.Bezier.P2 = b->CV0;
        s.Bezier.P3 = b->EP;
        const cVec3 Ctrl[4] = {s.Bezier.P0, s.Bezier.P1, s.Bezier.P2, s.Bezier.P3};
        Sum += s.Bezier.CalcLength(0.0f, 1.0f, 0.01f);
        s.LengthEnd = Sum;
        // A cubic Bezier stays inside the hull of its four control points, so a sphere around them
        // also encloses the curve. CalcClosestPointPlaceAccurate relies on this to skip segments.
        s.Sphere = cSphere::FromPoints(Ctrl, 4);
        const cBounds Box = cBounds::FromPoints(Ctrl, 4);
        Bounds.Add(Box.Min);
        Bounds.Add(Box.Max);
        s.TimeEnd = 0.0f;
        Segments.Add(s);
    }
    // A curve of length 0 keeps every time 0 but the last (no division by its length).
    if (Sum > 0.0f) {
        // Segments of length 2, 3 and 5 have LengthEnd 2, 5 and 10, so their TimeEnd becomes 0.2,
        // 0.5 and 1.
        const float Inv = 1.0f / Sum;
        for (Segment &s : Segments) {
            s.TimeEnd = s.LengthEnd * Inv;
        }
    }
    // Set outright because the multiplication above may round to slightly off 1, and because a
    // curve of length 0 skipped it.
    Segments.GetLast().TimeEnd = 1.0f;
}

void cSpline::EnsureCache() const {
    // One node of an open spline leaves the cache empty, so each query calls FillCache again,
    // which returns at its segment count test.
    if (Segments.IsEmpty() && Nodes.Count() > 0) {
        FillCache();
    }
}

float cSpline::GetTotalLength() const {
    EnsureCache();
    return Segments.IsEmpty() ? 0.0f : Segments.GetLast().LengthEnd;
}

const cBounds &cSpline::GetBounds() const {
    EnsureCache();
    return Bounds;
}

// The pointer leads into Segments and must not be kept across a FillCache or a clear.
const cSpline::Segment *cSpline::SegmentAt(int k) const {
    return k >= 0 && k < Segments.Count() ? &Segments[k] : nullptr;
}

// Neither this nor LengthStart checks k against the cache; callers pass an index that SegmentAt
// accepted or that a search over Segments produced.
float cSpline::TimeStart(int k) const { return k > 0 ? Segments[k - 1].TimeEnd : 0.0f; }
float cSpline::LengthStart(int k) const { return k > 0 ? Segments[k - 1].LengthEnd : 0.0f; }

void cSpline::GetSegmentTimeRange(int k, float *Start, float *End) const {
    // Does not build the cache first, so an empty one answers (0, 0) even when there are nodes.
    const Segment *s = SegmentAt(k);
    *Start = s != nullptr ? TimeStart(k) : 0.0f;
    *End = s != nullptr ? s->TimeEnd : 0.0f;
}

void cSpline::GetSegmentLengthRange(int k, float *Start, float *End) const {
    const Segment *s = SegmentAt(k);
    *Start = s != nullptr ? LengthStart(k) : 0.0f;
    *End = s != nullptr ? s->LengthEnd : 0.0f;
}

// ---- Queries ----

cSpline::Place cSpline::GetPlaceByTime(float t) const {
    EnsureCache();
    const int m = Segments.Count();
    // A curve of length 0 is its first point.
    if (m == 0 || !(Segments.GetLast().LengthEnd > 0.0f)) {
        return Place();
    }
    t = Clamp01(t);
    int k = m - 1;
    for (int i = 0; i < m; i++) {
        // A time exactly on a joint belongs to the earlier segment. With end times 0.2, 0.5 and 1,
        // t = 0.5 gives segment 1 at parameter 1, and t = 0.35 gives segment 1 at (0.35 - 0.2) /
        // 0.3 = 0.5.
        if (t <= Segments[i].TimeEnd) {
            k = i;
            break;
        }
    }
    return Place{k, Fraction(t, TimeStart(k), Segments[k].TimeEnd)};
}

float cSpline::GetTimeFromPlace(const Place &p) const {
    EnsureCache();
    const Segment *s = SegmentAt(p.SegmentIndex);
    if (s == nullptr) {
        return 0.0f;
    }
    const float T0 = TimeStart(p.SegmentIndex);
    // The inverse of GetPlaceByTime: segment 1 from 0.2 to 0.5 at parameter 0.5 gives 0.35 again.
    return T0 + (s->TimeEnd - T0) * p.LocalT;
}

float cSpline::GetLengthFromPlace(const Place &p) const {
    EnsureCache();
    const Segment *s = SegmentAt(p.SegmentIndex);
    if (s == nullptr) {
        return 0.0f;
    }
    const float L0 = LengthStart(p.SegmentIndex);
    // Treats length as proportional to LocalT, so it undoes GetPlaceByLength; for a place from
    // GetPlaceByLengthAccurate the result is only an approximation.
    return L0 + (s->LengthEnd - L0) * p.LocalT;
}

cSpline::Place cSpline::GetPlaceByLength(float Length) const {
    EnsureCache();
    const int m = Segments.Count();
    if (m == 0) {
        return Place();
    }
    const float Total = Segments.GetLast().LengthEnd;
    // On a curve of length 0 this makes Length 0, the search stops at segment 0 and Fraction
    // answers 0, so no separate test is needed as in GetPlaceByTime.
    Length = Length < 0.0f ? 0.0f : (Length > Total ? Total : Length);
    int k = m - 1;
    for (int i = 0; i < m; i++) {
        if (Length <= Segments[i].LengthEnd) {
            k = i;
            break;
        }
    }
    return Place{k, Fraction(Length, LengthStart(k), Segments[k].LengthEnd)};
}

cSpline::Place cSpline::GetPlaceByLengthAccurate(float Length) const {
    // The coarse query builds the cache and picks the segment, which is already right; only LocalT
    // is replaced below.
    Place p = GetPlaceByLength(Length);
    if (Segments.IsEmpty()) {
        return p;
    }
    const float Total = Segments.GetLast().LengthEnd;
    // Clamped again because GetPlaceByLength clamped its own copy.
    Length = Length < 0.0f ? 0.0f : (Length > Total ? Total : Length);
    // The Bezier measures from its own start: with end lengths 2, 5 and 10, a Length of 4 lies 2
    // into segment 1.
    p.LocalT = Segments[p.SegmentIndex].Bezier.CalcParameterForLength(Length - LengthStart(p.SegmentIndex), 0.01f);
    return p;
}

cVec3 cSpline::GetValue(const Place &p) const {
    EnsureCache();
    const Segment *s = SegmentAt(p.SegmentIndex);
    return s != nullptr ? s->Bezier.GetValue(p.LocalT) : cVec3::Zero;
}

cVec3 cSpline::GetDerivativeLocal(const Place &p) const {
    EnsureCache();
    const Segment *s = SegmentAt(p.SegmentIndex);
    return s != nullptr ? s->Bezier.Get1stDerivative(p.LocalT) : cVec3::Zero;
}

cVec3 cSpline::GetDerivativeGlobal(const Place &p) const {
    EnsureCache();
    const Segment *s = SegmentAt(p.SegmentIndex);
    if (s == nullptr) {
        return cVec3::Zero;
    }
    // A segment without time has no length either: it does not move.
    const float Duration = s->TimeEnd - TimeStart(p.SegmentIndex);
    // Chain rule: the parameter covers 0 to 1 while time covers Duration, so a segment lasting
    // 0.25 moves four times as fast per unit of time as per unit of parameter.
    return Duration > 0.0f ? s->Bezier.Get1stDerivative(p.LocalT) / Duration : cVec3::Zero;
}

cVec3 cSpline::GetValueByTime(float t) const { return GetValue(GetPlaceByTime(t)); }
cVec3 cSpline::GetDerivativeLocal(float t) const { return GetDerivativeLocal(GetPlaceByTime(t)); }
cVec3 cSpline::GetDerivativeGlobal(float t) const { return GetDerivativeGlobal(GetPlaceByTime(t)); }
cVec3 cSpline::GetValueByLength(float Length) const { return GetValue(GetPlaceByLengthAccurate(Length)); }

cSpline::Place cSpline::CalcClosestPointPlaceAccurate(const cVec3 &p, float ToleranceSq) const {
    EnsureCache();
    const int m = Segments.Count();
    if (m == 0) {
        return Place();
    }
    cList<ClosestPointRef> Refs;
    if (!Refs.EnsureCapacity(m)) {
        return Place();
    }
    for (int k = 0; k < m; k++) {
        const cSphere &s = Segments[k].Sphere;
        // The gap between p and the sphere is the least distance the segment can have. A centre 7
        // away with radius 3 gives 4, stored as 16; a point inside the sphere gives 0.
        float d = (p - s.Center).Length() - s.Radius;
        d = d > 0.0f ? d : 0.0f;
        Refs.Add(ClosestPointRef{k, d * d});
    }
    Refs.Sort(ClosestPointRef::Cmp);
    float Best = 1e30f;
    Place Result;
    for (const ClosestPointRef &r : Refs) {
        // Refs is sorted by lower bound, so once one bound reaches the best distance found, no
        // later segment can be nearer. Without the sort this break could skip the right segment.
        if (r.DistSq >= Best) {
            break;
        }
        float d2 = 0.0f;
        const float u = Segments[r.SegmentIndex].Bezier.CalcClosestPointParameterAccurate(p, ToleranceSq, &d2);
        if (d2 < Best) {
            Best = d2;
            Result = Place{r.SegmentIndex, u};
        }
    }
    return Result;
}

cSpline::Place cSpline::CalcClosestPointPlaceLinear(const cVec3 &p) const {
    EnsureCache();
    float Best = 1e30f;
    Place Result;
    for (int k = 0; k < Segments.Count(); k++) {
        float d2 = 0.0f;
        const float u = Segments[k].Bezier.CalcClosestPointParameterLinear(p, &d2);
        // Every segment is tried, without the sphere test; on a tie the lowest segment index wins.
        if (d2 < Best) {
            Best = d2;
            Result = Place{k, u};
        }
    }
    return Result;
}

// ---- Editing ----

void cSpline::SetFromPoints(const cVec3 *Points, int Count) {
    Nodes.RemoveAt(0, Nodes.Count());
    if (Points == nullptr) {
        Count = 0;
    }
    for (int i = 0; i < Count; i++) {
        int Prev = i - 1, Next = i + 1;
        if (i == 0) {
            // A closed curve repeats its first point at the end, so the neighbours skip that copy.
            // For A B C D A, point 0 looks back to D (index 3) and point 4 looks ahead to B (index
            // 1), giving both copies of A the same tangent.
            Prev = Closed ? Count - 2 : 0;
        }
        if (i == Count - 1) {
            Next = Closed ? 1 : Count - 1;
        }
        // A single closed point has no neighbours but itself.
        Prev = Prev >= 0 && Prev < Count ? Prev : i;
        Next = Next >= 0 && Next < Count ? Next : i;
        // Half the vector between the neighbours is the tangent, and a third of that is the Bezier
        // handle. For points at x = 0, 6 and 12 the middle one gets T = 2, so its control vertices
        // lie at 4 and 8.
        const cVec3 T = (Points[Next] - Points[Prev]) * 0.5f * 0.33333334f;
        cSpline_Node *Node = new (std::nothrow) cSpline_Node;
        // A node the list did not accept still belongs to this function, hence the delete; on a
        // null Node that does nothing.
        if (Node == nullptr || Nodes.Add(Node) < 0) {
            delete Node;
            cLog::Warning("cSpline::SetFromPoints: out of memory after %d of %d nodes", i, Count);
            // The nodes made so far stay, and FillCache below builds the curve from them.
            break;
        }
        Node->EP = Points[i];
        Node->CV0 = Node->EP - T;
        Node->CV1 = Node->EP + T;
        Node->GizmoPoint = Node->EP;
    }
    FillCache();
}

void cSpline::SetUniformSampled() {
    int c = SetUniformSampledNodeCount < 3 ? 3 : SetUniformSampledNodeCount;
    if (c > MaxUniformSampledNodes) {
        // The count comes from a file; a huge one would stall on allocating nodes.
        cLog::Warning("cSpline::SetUniformSampled: %d nodes asked, %d made", c, MaxUniformSampledNodes);
        c = MaxUniformSampledNodes;
    }
    const cStr Question =
        cStr::Format("Are you sure you want to set uniform sampled spline with %d nodes ?", c);
    if (!cMessageBox::YesNo("Confirm Set Uniform Sampled", Question.ToCharPtr())) {
        return;
    }
    // The cache may predate the last edits.
    FillCache();
    if (Nodes.Count() < 2) {
        return;
    }
    const float L = GetTotalLength();
    // The number of gaps between nodes. Ten nodes on a closed curve have ten, the last leading
    // back to the start; on an open curve they have nine, which puts the last node at the curve's
    // end. An open curve of length 90 then gets a Step of 10.
    const int D = Closed ? c : c - 1;
    const float Step = L / float(D);
    // New nodes are collected apart from Nodes, so running out of memory midway leaves the spline
    // as it was.
    cClassList<cSpline_Node> Temporary;
    for (int i = 0; i < c; i++) {
        const Place p = GetPlaceByLengthAccurate(float(i) * Step);
        cSpline_Node *Node = new (std::nothrow) cSpline_Node;
        if (Node == nullptr || Temporary.Add(Node) < 0) {
            // The old curve stays rather than a partial one.
            delete Node;
            cLog::Warning("cSpline::SetUniformSampled: out of memory for %d nodes", c);
            return;
        }
        Node->EP = GetValue(p);
        // The derivative is per unit of whole-curve time and a new segment covers about 1 / D of
        // it; a third of that movement is the handle. A derivative of 90 with D = 9 gives 10 per
        // segment and a handle of about 3.33.
        const cVec3 T = GetDerivativeGlobal(p) * (1.0f / float(D)) * 0.33333334f;
        Node->CV0 = Node->EP - T;
        Node->CV1 = Node->EP + T;
        Node->GizmoPoint = Node->EP;
    }
    Nodes.FullCopy(static_cast<cClass *>(&Temporary), nullptr, &Nodes, static_cast<cClass *>(&Nodes), nullptr, nullptr);
    Temporary.RemoveAt(0, Temporary.Count());
    // Until here the cache still describes the old curve, which the sampling loop had to read.
    FillCache();
}

void cSpline::CenterTransform() {
    if (Nodes.Count() == 0) {
        return;
    }
    // Taken before Transform is overwritten, because the second loop still needs the old mapping
    // to find where each node was in the world.
    const cMat4 M = Transform.ToMat4();
    cBounds Box = cBounds::Empty;
    for (int i = 0; i < Nodes.Count(); i++) {
        if (const cSpline_Node *n = Nodes[i]) {
            Box.Add(cVec3::TransformCoordinate(n->EP, M));
        }
    }
    if (Box.Min.x > Box.Max.x) {
        return; // only empty slots
    }
    const cVec3 C = (Box.Min + Box.Max) * 0.5f;
    // With unit scale and no rotation the transform only adds C, so each node has to store its
    // world position minus C. For C = (5, 0, 0), a node at world x = 7 becomes local x = 2.
    Transform.Scale = cVec3::One;
    Transform.Rotate = cAngles::Zero;
    Transform.Translate = C;
    for (int i = 0; i < Nodes.Count(); i++) {
        if (cSpline_Node *n = Nodes[i]) {
            // Control vertices go through the full matrix as points, just like EP; moving all the
            // control points of a Bezier by one affine map moves the whole curve by it.
            n->CV0 = cVec3::TransformCoordinate(n->CV0, M) - C;
            n->EP = cVec3::TransformCoordinate(n->EP, M) - C;
            n->CV1 = cVec3::TransformCoordinate(n->CV1, M) - C;
            n->GizmoPoint = n->EP;
        }
    }
    // Emptied and not refilled: the segments hold the old local coordinates, and the next query
    // rebuilds them through EnsureCache.
    Segments.Clear();
    Bounds = cBounds::Empty;
}

} // namespace comms
