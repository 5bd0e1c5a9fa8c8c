/*
 * Draws, picks and drags the on-screen handles of the widget schemes. Render derives a mesh
 * handle's position from the elements it is linked to and builds the Transform that Pick later
 * tests the mouse ray against, so a hit answers to the last drawn placement. A drag runs through
 * OnMove, which sets Anchor, has OnStdMove find the points under the previous and the current
 * mouse, and turns them into a shift, a scale or an angle. Turning kinds leave their result in
 * StepRotation; the others change their own fields or the linked elements, and the next Render
 * follows.
 */
#include "app/MC/prims/WidgetElements.h"

#include "app/MC/prims/PrimLib.h"
#include "app/MC/prims/SimpleHandlers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/KeyState.h"
#include "comms/core/cMath.h"
#include "comms/core/cPlane.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <cmath>
#include <cstring>

using comms::cMat4;
using comms::cSeg;
using comms::cVec2;
using comms::cVec3;

namespace {

// Must stay equal to the limit in WidgetsScheme::PickElements, which drops a distance that is not
// below FloatMaxValue.
constexpr float NoHit = comms::cMath::FloatMaxValue;
constexpr float RadToDeg = float(180.0 / 3.14159265358979323846);

float s(const cVec3 &p, float Pixels) { return GetAbsoluteFromVisual(p, Pixels); }

// The drag points of the previous and the current mouse position.
void DragPoints(BaseDrawingPrim &e, cVec2 Prev, cVec2 Cur, cVec3 &From, cVec3 &To) {
    // OnStdMove reports through DragPoint, so the first result has to be copied out before the
    // second call overwrites it. Anchor, MoveMode and the direction that mode uses must be set
    // beforehand, or both points are measured on the wrong line or plane.
    e.OnStdMove(Cur);
    To = e.DragPoint;
    e.OnStdMove(Prev);
    From = e.DragPoint;
}

// Callers add this difference to a position instead of taking the drag point itself, so a handle
// grabbed off its centre does not jump to the mouse.
cVec3 Delta(BaseDrawingPrim &e, cVec2 Prev, cVec2 Cur) {
    cVec3 From, To;
    DragPoints(e, Prev, Cur, From, To);
    return To - From;
}

// 64 segments of a view-facing circle.
void DrawCircle(const cVec3 &Centre, float Radius, uint32_t Colour) {
    const cVec3 v = WidgetViewDirection();
    // The first radius may be any vector square to the view. Looking straight along X makes this
    // product zero, which has no direction to normalise, hence the second try with Y.
    cVec3 r = cVec3::Cross(v, cVec3::AxisX);
    if (r == cVec3::Zero) {
        r = cVec3::Cross(v, cVec3::AxisY);
    }
    r = cVec3::Normalize(r);
    // 64 turns of 5.625 degrees make 360, so the last segment closes the circle.
    const cMat4 Turn = cMat4::Rotation(v, 5.625f);
    cVec3 p = Centre + r * Radius;
    ::rsRestoreShader();
    for (int k = 0; k < 64; k++) {
        r = cVec3::TransformNormal(r, Turn);
        const cVec3 q = Centre + r * Radius;
        ::rsLine(p, q, Colour);
        p = q;
    }
    ::rsFlush(true, true, true, true);
}

// Where the ray meets the view-facing plane through p, as a distance along the ray.
bool ViewPlaneHit(const cSeg &Ray, const cVec3 &p, cVec3 &Hit, float &Dist) {
    const cVec3 n = WidgetViewDirection();
    // The plane is n . x + D = 0, so D = -(n . p) puts p on it. On a miss Dist stays unset and
    // callers must not read it; on a hit it is a true length if Ray.Dir has length 1.
    const comms::cPlane Plane(n, -cVec3::Dot(n, p));
    if (!Plane.RayIntersection(Ray.A, Ray.Dir, nullptr, &Hit)) {
        return false;
    }
    Dist = cVec3::Dot(Hit - Ray.A, Ray.Dir);
    return true;
}

bool Shown(const BaseDrawingPrim *e) { return e != nullptr && e->Visible; }

} // namespace

// ---- ObjectBasedPrim

void ObjectBasedPrim::Unplace() { Transform = cMat4::Zero; }

void ObjectBasedPrim::Render(uint32_t Colour) { RenderObject(Colour); }

float ObjectBasedPrim::Pick(cSeg &Ray) {
    if (PickMesh != nullptr && !PickAsSphere && PickAccel != nullptr) {
        // The tree's placement is reused until a byte of Transform differs, so Transform can be
        // assigned freely without telling this cache.
        if (!PlacedValid || std::memcmp(&PlacedFor, &Transform, sizeof Transform) != 0) {
            Placed = PickAccel->Place(Transform);
            Placed.Ok = Placed.Ok && IsPlacement(Transform);
            PlacedFor = Transform;
            PlacedValid = true;
        }
        return Placed.Beside(Ray) ? NoHit : PickAccel->Pick(Ray, Placed);
    }
    // Stops an element that Unplace has zeroed from being hit on the two paths below, which do not
    // go through the tree.
    if (!IsPlacement(Transform)) {
        return NoHit;
    }
    if (PickMesh != nullptr && !PickAsSphere) {
        return PickObject(Ray, *PickMesh, Transform);
    }
    const cVec3 O = cVec3::TransformCoordinate(cVec3::Zero, Transform);
    // A uniform scale of 2 gives a radius of 2 x sqrt(3), about 3.46, because the distance is
    // taken to the image of the corner (1, 1, 1).
    return PickSphere(Ray, O, (cVec3::TransformCoordinate(cVec3::One, Transform) - O).Length());
}

void ObjectBasedPrim::RenderObject(uint32_t Colour) {
    comms::cRender::SetCullMode(comms::cCullMode::Back);
    // OnStdMove sets ConstraintAxis while X, Y or Z is held in a free drag. The guide spans 10
    // pixels to either side of Pos at any zoom. Culling is left at None on return, whatever it was
    // before.
    if (Captured && ConstraintAxis >= 0 && ConstraintAxis <= 2) {
        static const cVec3 Axes[3] = {cVec3::AxisX, cVec3::AxisY, cVec3::AxisZ};
        static const uint32_t Colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
        const cVec3 &a = Axes[ConstraintAxis];
        const float L = s(Pos, 10.0f);
        MeshLib *Cone = GetPrim("ToolsPresets//Cone.obj", true);
        if (Cone != nullptr) {
            DrawRawMesh(Cone->RMesh, GetLTransform(Pos - a * L, Pos + a * L, 0.5f, 1.0f, 1.0f, 0),
                        Colours[ConstraintAxis]);
        }
    } else {
        DrawRawMesh(PrimRenderMesh(Lib), Transform, Colour);
    }
    comms::cRender::SetCullMode(comms::cCullMode::None);
}

void ObjectBasedPrim::AssignObject(const char *Name, bool KeepNormals) {
    MeshLib *e = GetPrim(Name, KeepNormals);
    PickMesh = e != nullptr ? e->Mesh : nullptr;
    Lib = e;
    PickAccel = e != nullptr ? e->Tree : nullptr;
    // The kept placement came from the previous tree. Transform may be unchanged, so the
    // comparison in Pick would not notice the new mesh.
    PlacedValid = false;
}

// ---- turning

float TurnState::Snap(float a) {
    // With Ctrl, an event of 0.15 rad counts as 0.3: below the step of 0.3927, so 0 is returned
    // and 0.3 kept. A second such event brings the remainder to 0.6, returns 0.3927 and keeps
    // 0.2073. TotalAngle gathers the scaled angle before snapping, so it can differ from the sum
    // of the returned steps.
    const bool Shift = _SHIFT1() != 0, Ctrl = _CTRL() != 0;
    float Step = 0.0f;
    if (Shift && Ctrl) {
        Step = 0.19634955f;
    } else if (Ctrl) {
        Step = 0.3926991f, a *= 2.0f;
    } else if (Shift) {
        Step = 0.7853982f, a *= 3.0f;
    }
    TotalAngle += a;
    Remainder += a;
    if (Step > 0.0f) {
        a = 0.0f;
        if (Remainder > Step) {
            a = Step, Remainder -= Step;
        }
        if (Remainder < -Step) {
            a = -Step, Remainder += Step;
        }
    }
    LastAngle = a;
    return a;
}

namespace {
// The signed angle from the previous to the current drag point around Pivot, about Axis.
float TurnAngle(const cVec3 &From, const cVec3 &To, const cVec3 &Pivot, const cVec3 &Axis) {
    // Positive means counter-clockwise about Axis: with Axis = Z, going from +X to +Y gives a = Y,
    // b = X, a cross product of -Z, and atan2(1, 0) = pi/2. The result lies between -pi and pi, so
    // one event cannot report more than half a turn.
    const cVec3 a = cVec3::Normalize(To - Pivot), b = cVec3::Normalize(From - Pivot);
    return std::atan2(-cVec3::Dot(cVec3::Cross(a, b), Axis), cVec3::Dot(a, b));
}
} // namespace

// ---- circles

CircleBoundPrim::CircleBoundPrim() { MoveMode = MoveFree; }

void CircleBoundPrim::Render(uint32_t Colour) {
    if (Centre != nullptr) {
        DrawCircle(Centre->Pos, Radius, Colour);
    }
}

float CircleBoundPrim::Pick(cSeg &Ray) {
    cVec3 h;
    float d;
    // The order of the tests matters: h and d hold nothing usable until ViewPlaneHit has
    // succeeded.
    return ViewPlaneHit(Ray, Pos, h, d) && (Pos - h).Length() < Radius ? d : NoHit;
}

void CircleBoundPrim::OnMove(cVec2 Prev, cVec2 Cur) {
    // The drag line or plane passes through Anchor, so it has to be the position before this step.
    Anchor = Pos;
    Pos = Pos + Delta(*this, Prev, Cur);
}

CircleRotatorPrim::CircleRotatorPrim() { MoveMode = MovePlaneNormal; }

void CircleRotatorPrim::Render(uint32_t Colour) {
    if (Centre != nullptr) {
        DrawCircle(Centre->Pos, Radius, Colour);
    }
}

float CircleRotatorPrim::Pick(cSeg &Ray) {
    cVec3 h;
    float d;
    if (Centre == nullptr || !ViewPlaneHit(Ray, Anchor, h, d)) {
        return NoHit;
    }
    const float r = (Centre->Pos - h).Length();
    // With Radius 10 a hit lies between 9.9 and 11 from the centre.
    return r > 0.99f * Radius && r < 1.1f * Radius ? d : NoHit;
}

void CircleRotatorPrim::OnMove(cVec2 Prev, cVec2 Cur) {
    if (Centre == nullptr) {
        return;
    }
    const cVec3 n = WidgetViewDirection();
    // Anchoring at the centre with the view direction as normal puts both drag points in the plane
    // of the drawn circle, so the angle between them is the whole turn. Snap works in radians
    // while RotationAt takes degrees.
    Anchor = Centre->Pos;
    PlaneNormal = n;
    MoveMode = MovePlaneNormal;
    cVec3 From, To;
    DragPoints(*this, Prev, Cur, From, To);
    const float a = Snap(TurnAngle(From, To, Centre->Pos, n));
    StepRotation = cMat4::RotationAt(Centre->Pos, n, a * RadToDeg);
}

// ---- rotators

RotatorPrim::RotatorPrim() {
    MoveMode = MovePlaneNormal;
    AssignObject("ToolsPresets//Sector.obj", true);
}

void RotatorPrim::Render(uint32_t Colour) {
    if (Centre == nullptr) {
        Unplace();
        return;
    }
    // Restored at each drawing because OnMove replaces it with the view direction.
    PlaneNormal = Axis;
    Pos = Centre->Pos + Direction * Distance;
    Transform = GetLTransform(Centre->Pos, Pos, 1.0f, 0.1f, 1.0f, 0, &Axis, &Direction);
    RenderObject(Colour);
}

void RotatorPrim::OnMove(cVec2 Prev, cVec2 Cur) {
    if (Centre == nullptr) {
        return;
    }
    Anchor = Pos;
    // The mouse is followed in the view-facing plane through the handle, not in the plane of the
    // turn, which may be seen edge-on. The angle is still measured about Axis.
    PlaneNormal = WidgetViewDirection();
    MoveMode = MovePlaneNormal;
    cVec3 From, To;
    DragPoints(*this, Prev, Cur, From, To);
    const float a = Snap(TurnAngle(From, To, Centre->Pos, Axis));
    StepRotation = cMat4::RotationAt(Centre->Pos, Axis, a * RadToDeg);
}

RotorPrim::RotorPrim() {
    MoveMode = MovePlaneNormal;
    AssignObject("ToolsPresets//Gear.obj", true);
}

void RotorPrim::Render(uint32_t Colour) {
    if (Centre == nullptr) {
        Unplace();
        return;
    }
    PlaneNormal = Axis;
    Pos = Centre->Pos + Axis * Distance;
    // The spin goes about a world axis through the centre, so it is applied to the finished
    // placement. It uses TotalAngle, so the gear turns smoothly even while StepRotation advances
    // in snapped steps.
    Transform = GetLTransform(Centre->Pos, Pos, 1.0f, 0.2f, 0.3f, 0) *
                cMat4::RotationAt(Centre->Pos, Axis, TotalAngle * RadToDeg);
    RenderObject(Colour);
}

void RotorPrim::OnMove(cVec2 Prev, cVec2 Cur) {
    const cVec3 n = WidgetViewDirection();
    PlaneNormal = n;
    // The plane lies 2 units nearer the viewer than the gear. In a view-facing plane through Pos
    // itself, the cross product in TurnAngle would run along n, and an Axis square to the view
    // would give no sign.
    Anchor = Pos - n * 2.0f;
    MoveMode = MovePlaneNormal;
    cVec3 From, To;
    DragPoints(*this, Prev, Cur, From, To);
    const float Side = TurnAngle(From, To, Pos, Axis);
    cVec3 OnScreen = Pos;
    IRS_Services::WorldToScreenSpace(OnScreen);
    // TurnAngle supplies just the direction; the amount comes from pixels moved. A move of 10
    // pixels with the cursor 100 pixels from the gear gives 10 / (25 x 10 + 5), about 0.039 rad.
    // The added 5 keeps the divisor above zero when the cursor is right on the gear.
    const double e = std::hypot(double(Cur.x) - OnScreen.x, double(Cur.y) - OnScreen.y);
    const double m = std::hypot(double(Cur.x) - Prev.x, double(Cur.y) - Prev.y) / (25.0 * std::sqrt(e) + 5.0);
    const float a = Snap(float(Side > 0.0f ? m : -m));
    StepRotation = cMat4::RotationAt(Pos, Axis, a * RadToDeg);
}

// ---- arrows and cubes

ArrowPrim::ArrowPrim() : SnapStep(GeneralPen::VisibleGrid) {
    MoveMode = MoveLineDir;
    AssignObject("ToolsPresets//Cone.obj", true);
}

void ArrowPrim::Render(uint32_t Colour) {
    LineDir = Direction;
    if (Base == nullptr) {
        Unplace();
        return;
    }
    Pos = Base->Pos + Direction * Length;
    const float L = (Base->Pos - Pos).Length();
    float w;
    if (PixelSize > 0.0f) {
        w = s(Pos, PixelSize) / L;
    } else {
        // Width is relative to the arrow's length. A 12 pixel width is used from 0.12 up, raised
        // to 0.12 between 0.06 and 0.12, and doubled below that: 0.2 stays 0.2, 0.08 becomes 0.12,
        // 0.05 becomes 0.10. Both limits join without a jump.
        const float w0 = s(Pos, 12.0f) / L;
        w = w0 >= 0.12f ? w0 : (w0 >= 0.06f ? 0.12f : 2.0f * w0);
    }
    Transform = GetLTransform(Base->Pos, Pos, 1.0f, w, 1.0f, 0);
    RenderObject(Colour);
}

void ArrowPrim::OnMove(cVec2 Prev, cVec2 Cur) {
    Anchor = Pos;
    const cVec3 d = Delta(*this, Prev, Cur);
    Pos = Pos + d;
    cVec3 LinkStep = d;
    const bool Shift = _SHIFT1() != 0, Ctrl = _CTRL() != 0;
    if (Shift || Ctrl) {
        // With SnapStep 1, Ctrl gives H = 0.25. A drag of 0.3 along Direction moves the linked
        // elements by 0.25 and keeps 0.05 for later events. One event passes on at most one step,
        // however far the mouse went.
        const float H = (Shift && Ctrl ? 0.1f : (Ctrl ? 0.25f : 1.0f)) * SnapStep;
        SnapRemainder += cVec3::Dot(d, Direction);
        LinkStep = cVec3::Zero;
        if (SnapRemainder > H) {
            SnapRemainder -= H, LinkStep = Direction * H;
        } else if (SnapRemainder < -H) {
            SnapRemainder += H, LinkStep = Direction * -H;
        }
    }
    // Pos took the unsnapped step above, but Render rebuilds it from Base, so the cone ends up
    // following the snapped base.
    for (BaseDrawingPrim *e : {Base, Second}) {
        if (e != nullptr) {
            e->Pos = e->Pos + LinkStep;
        }
    }
}

CubePrim::CubePrim() {
    MoveMode = MoveLineDir;
    AssignObject("ToolsPresets//Cube.obj", true);
}

void CubePrim::Render(uint32_t Colour) {
    LineDir = Direction;
    // In MovePlaneNormal mode Pos stays as the drag left it; in the other modes it is rebuilt from
    // the fields at each drawing.
    if (MoveMode != MovePlaneNormal) {
        Pos = Offset + Direction * Distance + (Centre != nullptr ? Centre->Pos : cVec3::Zero);
    }
    cVec3 Drawn = Pos;
    // A cube right on its centre would leave a segment of zero length to place it by. Only the
    // drawn point is shifted; Pos keeps its value.
    if (Centre != nullptr && Drawn == Centre->Pos) {
        Drawn = Drawn + cVec3::Normalize(cVec3::Cross(Up, Direction));
    }
    // This is the length of the segment from p0 to Drawn. Without a centre, p0 is one unit above
    // Pos, hence 1.
    const float Across = Centre != nullptr ? (Centre->Pos - Drawn).Length() : 1.0f;
    const float w = PixelSize > 0.0f ? s(Pos, PixelSize) / Across : 0.1f;
    const cVec3 p0 = Centre != nullptr ? Centre->Pos : Pos + cVec3::AxisY;
    Transform = GetLTransform(p0, Drawn, 1.0f, w, 1.0f, 0, &Up, &Direction);
    RenderObject(Colour);
}

void CubePrim::OnMove(cVec2 Prev, cVec2 Cur) {
    Anchor = Pos;
    Pos = Pos + Delta(*this, Prev, Cur);
    if (Centre != nullptr) {
        // Render rebuilds Pos from these fields, so a slide that was not written back would vanish
        // at the next drawing. Distance is taken as a length and so is not negative.
        if (Offset != cVec3::Zero) {
            Offset = Pos - Centre->Pos;
        } else {
            Distance = (Centre->Pos - Pos).Length();
        }
    }
}

// ---- ring and sphere

RingRadiusPrim::RingRadiusPrim() {
    MoveMode = MoveFree;
    Color = 0xFFFF0000;
    PlaneNormal = cVec3::AxisY;
    AssignObject("ToolsPresets//Ring.obj", true);
}

void RingRadiusPrim::Render(uint32_t Colour) {
    const cVec3 a = AxisStart != nullptr ? AxisStart->Pos : cVec3::Zero;
    const cVec3 b = AxisEnd != nullptr ? AxisEnd->Pos : a + cVec3::AxisY;
    // An axis from (0, 0, 0) to (0, 10, 0) with Fraction 0.25 puts the ring's centre at (0, 2.5,
    // 0). Radius is divided by the axis length below because GetLTransform takes widths relative
    // to the segment.
    Pos = a * (1.0f - Fraction) + b * Fraction;
    Transform = GetLTransform(a, b, Fraction, Radius / (b - a).Length(), 1.0f, 0);
    RenderObject(Colour);
}

void RingRadiusPrim::OnMove(cVec2 Prev, cVec2 Cur) {
    Anchor = Pos;
    cVec3 From, To;
    DragPoints(*this, Prev, Cur, From, To);
    // A previous drag point on the ring's centre would make the radius infinite.
    const float From0 = (Pos - From).Length();
    if (From0 >= comms::cMath::Epsilon) {
        // If the mouse goes from 4 to 6 units from the centre, a radius of 10 becomes 15.
        Radius *= (Pos - To).Length() / From0;
    }
}

BoundSpherePrim::BoundSpherePrim() {
    MoveMode = MoveFree;
    PickAsSphere = true;
    AssignObject("ToolsPresets//Sphere.obj", false);
}

void BoundSpherePrim::Render(uint32_t Colour) {
    DrawnRadius = s(Pos, PixelSize);
    // The segment is one unit long, so the world radius can be passed as the width without
    // dividing by a length.
    Transform = GetLTransform(Pos, Pos + cVec3::AxisZ, 0.0f, DrawnRadius, 1.0f, 0);
    RenderObject(Colour);
}

float BoundSpherePrim::Pick(cSeg &Ray) {
    return PickRadius > 0.0f ? PickSphere(Ray, Pos, PickRadius) : ObjectBasedPrim::Pick(Ray);
}

void BoundSpherePrim::OnMove(cVec2 Prev, cVec2 Cur) {
    Anchor = Pos;
    Pos = Pos + Delta(*this, Prev, Cur);
}

// ---- connectors

ActiveFaceConnector::ActiveFaceConnector() {
    MoveMode = MoveFree;
    Color = 0xFFA0A000;
    AssignObject("ToolsPresets//Cube.obj", true);
}

void ActiveFaceConnector::Render(uint32_t Colour) {
    const int n = Corners.Count();
    // Fewer than three corners span no face and give no normal. The corners are read without a
    // null test, so the array must not hold null.
    if (n < 3) {
        Unplace();
        return;
    }
    cVec3 Sum = cVec3::Zero, c = cVec3::Zero;
    for (int i = 0; i < n; i++) {
        const cVec3 &p = Corners[i]->Pos;
        const cVec3 &Before = Corners[(i + n - 1) % n]->Pos;
        const cVec3 &After = Corners[(i + 1) % n]->Pos;
        // Summing over all corners gives a usable normal even if they are not quite in one plane.
        // The winding sets its sign: a unit square running counter-clockwise in XY adds (0, 0, -1)
        // per corner and yields -Z.
        Sum = Sum + cVec3::Cross(p - Before, p - After);
        c = c + p;
    }
    const cVec3 N = cVec3::Normalize(Sum);
    c = c / float(n);
    const cVec3 d = cVec3::Normalize(Corners[1]->Pos - Corners[0]->Pos);
    const float L = s(Pos, 8.0f);
    const cMat4 Full = GetLTransform(c, c + N * L, 0.0f, 1.0f, 1.0f, 0, &N, &d);
    Pos = c;
    if (Captured) {
        // Ctrl then moves the face along its normal.
        UpAxis = N;
        for (int i = 0; i < n; i++) {
            // A corner that is itself captured keeps its UpAxis, since OnStdMove reads it for that
            // corner's own Ctrl drag.
            if (!Corners[i]->Captured) {
                Corners[i]->UpAxis = N;
            }
        }
    }
    if (Captured || Highlighted) {
        Transform = Full;
        RenderObject(Colour);
    } else {
        Transform = GetLTransform(c, c + N * (L * 0.5f), 0.0f, 1.0f, 1.0f, 0, &N, &d);
        RenderObject(Colour & 0x60FFFFFF);
    }
    // An idle face is drawn at half size, but Pick has to see the full one, so the larger
    // transform is put back after drawing.
    Transform = Full;
}

void ActiveFaceConnector::OnMove(cVec2 Prev, cVec2 Cur) {
    Anchor = Pos;
    const cVec3 d = Delta(*this, Prev, Cur);
    // Pos is left alone here; Render takes it from the corners' average again.
    for (int i = 0; i < Corners.Count(); i++) {
        Corners[i]->Moved = true;
        Corners[i]->Pos = Corners[i]->Pos + d;
    }
}

ActiveLineConnector::ActiveLineConnector() {
    MoveMode = MoveFree;
    Color = 0xFFA0A000;
    AssignObject("ToolsPresets//Cylinder.obj", true);
}

void ActiveLineConnector::Render(uint32_t Colour) {
    if (!Shown(First) || !Shown(Second)) {
        Unplace();
        return;
    }
    const cVec3 &a = First->Pos, &b = Second->Pos;
    const float L = (b - a).Length();
    // The thickness is 3 pixels but at most 1/25 of the edge, so a short edge does not turn into a
    // block: 50 units long allows 2. The length factor divides by the same m, so the thickness
    // does not alter the length.
    const float m = std::fmin(s(Pos, 3.0f), L / 25.0f);
    Transform = GetLTransform(a, b, 0.5f, m / L, 0.5f * L / m, 0);
    // Coinciding ends give L = 0 and no usable matrix. Transform is set before this test and for
    // both looks below, so an edge drawn as a plain line is still picked as the cylinder.
    if (!IsPlacement(Transform)) {
        return;
    }
    if (Captured || Highlighted) {
        RenderObject(Colour);
    } else {
        ::rsLine(a, b, Colour);
        ::rsFlush(true, true, true, true);
    }
}

void ActiveLineConnector::OnMove(cVec2 Prev, cVec2 Cur) {
    Anchor = Pos;
    const cVec3 d = Delta(*this, Prev, Cur);
    for (BaseDrawingPrim *e : {First, Second}) {
        if (e != nullptr) {
            e->Moved = true;
            e->Pos = e->Pos + d;
        }
    }
}

PassiveLineConnector::PassiveLineConnector() {
    MoveMode = MoveFree;
    Color = 0xFFA0A000;
    AssignObject("ToolsPresets//Cylinder.obj", true);
}

void PassiveLineConnector::Render(uint32_t Colour) {
    if (!Shown(First) || !Shown(Second)) {
        Unplace();
        return;
    }
    const float L = (Second->Pos - First->Pos).Length();
    // One pixel thick. This kind does not override OnMove, so a drag reaches the empty base
    // version and moves nothing.
    const float w = s(Pos, 1.0f);
    Transform = GetLTransform(First->Pos, Second->Pos, 0.5f, w / L, 0.5f * L / w, 0);
    RenderObject(Colour);
}

// ---- visibility and colour rules

void AutoColor(ArrowPrim *Arrow) {
    const cVec3 &d = Arrow->Direction;
    if (d == cVec3::Zero) {
        return;
    }
    const float a[3] = {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
    static const uint32_t Colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    int Best = 0;
    for (int i = 1; i < 3; i++) {
        // Lengths are compared without sign: (-0.9, 0.1, 0.4) is coloured red for X.
        if (a[i] > a[Best]) {
            Best = i;
        }
    }
    Arrow->Color = Colours[Best];
}

namespace {
void ShowWithin(BaseDrawingPrim *e, const cVec3 &Dir, const cVec3 &View, float Low, float High) {
    // WidgetsScheme::Render skips invisible elements, so a handle whose visibility changed in
    // mid-drag would vanish under the mouse.
    if (!e->Captured) {
        const float t = cVec3::Dot(Dir, View);
        e->Visible = t > Low && t < High;
    }
}
} // namespace

void CheckArrow(ArrowPrim *Arrow, const cVec3 &View) { ShowWithin(Arrow, Arrow->Direction, View, -0.95f, 0.95f); }
// For unit vectors, -0.95 hides a handle within about 18 degrees of pointing against View, and
// 0.35 one within about 70 degrees of pointing along it.
void CheckDir(CubePrim *Handle, const cVec3 &View) { ShowWithin(Handle, Handle->Direction, View, -0.95f, 0.35f); }
void CheckDir(RotatorPrim *Handle, const cVec3 &View) { ShowWithin(Handle, Handle->Direction, View, -0.95f, 0.35f); }
