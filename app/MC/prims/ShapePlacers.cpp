/*
 * Lets the user place a sheet, a sphere or a tapered cylinder by dragging handles. SetParams turns
 * the stored shape into handle positions, and Process turns captured handles back into the shape,
 * then lays all handles out again so that they agree. The two directions must therefore stay exact
 * inverses: a factor changed in one has to change in the other, or a shape would creep while its
 * handle is held. The sphere differs in that its handles hold the values and its fields are copies
 * of them. Handles may be null, so they are tested before use.
 */
#include "app/MC/prims/ShapePlacers.h"

#include "app/MC/prims/PlacerParts.h"
#include "app/MC/prims/SimpleHandlers.h"
#include "app/MC/prims/WidgetElements.h"

#include <algorithm>
#include <cmath>

using comms::cMat4;
using comms::cVec3;

namespace {

constexpr uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF;
constexpr int32_t InPlane = BaseDrawingPrim::MovePlaneNormal;

// A handle keeping its kind's colour.
template <class T> T *Add(WidgetsScheme &s) {
    // The element array owns the handle once Add succeeds. A negative answer means it was not
    // taken, so it is deleted here and the caller gets null.
    T *e = new T;
    if (s.Elements.Add(e) < 0) {
        delete e;
        return nullptr;
    }
    return e;
}

template <class T> void Slide(T *e, const cVec3 &Normal) {
    if (e != nullptr) {
        e->MoveMode = InPlane;
        e->PlaneNormal = Normal;
    }
}

void Place(BaseDrawingPrim *e, const cVec3 &p) {
    if (e != nullptr) {
        e->Pos = p;
    }
}

// A missing handle counts as not captured, so callers may use the pointer after a true answer
// without testing it again.
bool IsCaptured(const BaseDrawingPrim *e) { return e != nullptr && e->Captured; }

} // namespace

// ---- sheet

SheetPlacer::SheetPlacer() {
    // The centre comes first because the normal arrows and guide lines below take its pointer.
    // Positions are not set here; they come with SetParams.
    if ((CenterSphere = Add<BoundSpherePrim>(*this)) != nullptr) {
        CenterSphere->MoveMode = InPlane;
    }
    for (BoundSpherePrim *&c : Corners) {
        if ((c = Add<BoundSpherePrim>(*this)) != nullptr) {
            c->MoveMode = InPlane;
        }
    }
    for (int k = 0; k < 4; k++) {
        if ((EdgeCubes[k] = Add<CubePrim>(*this)) != nullptr) {
            EdgeCubes[k]->MoveMode = InPlane;
        }
        if ((EdgeArrows[k] = Add<ArrowPrim>(*this)) != nullptr) {
            EdgeArrows[k]->PixelSize = 16.0f;
        }
    }
    for (ArrowPrim *&a : NormalArrows) {
        if ((a = Add<ArrowPrim>(*this)) != nullptr) {
            a->Base = CenterSphere;
            a->PixelSize = 16.0f;
        }
    }
    int i = 0;
    Lines[i++] = AddGuideLine(*this, CenterSphere, NormalArrows[0]);
    Lines[i++] = AddGuideLine(*this, CenterSphere, NormalArrows[1]);
    // Walks the outline rather than the array order: 0 to 1, 1 to 3, 3 to 2 and 2 to 0. Array
    // order would draw two diagonals. With the two normal lines and the four edge lines this fills
    // all ten entries.
    for (int k : {0, 1, 3, 2}) {
        static constexpr int Next[4] = {1, 3, 0, 2};
        Lines[i++] = AddGuideLine(*this, Corners[k], Corners[Next[k]]);
    }
    for (int k = 0; k < 4; k++) {
        Lines[i++] = AddGuideLine(*this, EdgeCubes[k], EdgeArrows[k]);
    }
}

void SheetPlacer::SetParams(cVec3 c, cVec3 n, cVec3 a, cVec3 b, float w, float h) {
    Center = c, Normal = n, AxisA = a, AxisB = b, Width = w, Height = h;
    Place(CenterSphere, c);
    Slide(CenterSphere, n);
    // Half extents along the two axes. With w = 4, h = 2, axes X and Z and the centre at the
    // origin, corner 0 lies at (-2, 0, -1) and corner 3 at (2, 0, 1).
    const cVec3 hw = a * (0.5f * w), hh = b * (0.5f * h);
    const cVec3 CornerAt[4] = {c - hw - hh, c + hw - hh, c - hw + hh, c + hw + hh};
    for (int k = 0; k < 4; k++) {
        Place(Corners[k], CornerAt[k]);
        Slide(Corners[k], n);
    }
    // Dir, Reach and EdgeAt share one order, which Process relies on: entries 0 and 1 belong to
    // the width, 2 and 3 to the height. The reach of 0.6 puts an arrow past its edge, which is at
    // 0.5.
    const cVec3 Dir[4] = {a, -a, -b, b};
    const float Reach[4] = {0.6f * w, 0.6f * w, 0.6f * h, 0.6f * h};
    const cVec3 EdgeAt[4] = {c + hw, c - hw, c - hh, c + hh};
    const cVec3 View = WidgetViewDirection();
    for (int k = 0; k < 4; k++) {
        if (CubePrim *e = EdgeCubes[k]) {
            Place(e, EdgeAt[k]);
            Slide(e, n);
            e->Direction = n;
            e->Up = a;
        }
        if (ArrowPrim *r = EdgeArrows[k]) {
            r->Base = CenterSphere;
            LayOutArrow(*r, Dir[k], Reach[k]);
            AutoColor(r);
        }
    }
    for (int k = 0; k < 2; k++) {
        if (ArrowPrim *r = NormalArrows[k]) {
            LayOutArrow(*r, k == 0 ? n : -n, (w + h) / 6.0f);
            CheckArrow(r, View);
            AutoColor(r);
        }
    }
}

void SheetPlacer::Process() {
    if (CenterSphere == nullptr) {
        return;
    }
    // A dragged arrow is read through the centre sphere, which it holds as its Base, so arrows and
    // sphere move the sheet by the same path.
    if (AnyCaptured({CenterSphere, EdgeArrows[0], EdgeArrows[1], EdgeArrows[2], EdgeArrows[3], NormalArrows[0],
                     NormalArrows[1]})) {
        Center = CenterSphere->Pos;
    }
    // A sheet of size 0 has no diagonal to scale by: it keeps its size.
    const double k0 = std::sqrt(double(Width) * Width + double(Height) * Height) / 2.0;
    for (const BoundSpherePrim *c : Corners) {
        if (IsCaptured(c) && k0 > 0.0) {
            // The corner's distance over the half diagonal scales both extents. A 6 by 8 sheet has
            // a half diagonal of 5, so a corner dragged to distance 10 gives 12 by 16.
            const double f = double((c->Pos - Center).Length()) / k0;
            Width = float(Width * f), Height = float(Height * f);
        }
    }
    if (AnyCaptured({EdgeCubes[0], EdgeCubes[1]})) {
        const CubePrim *e = IsCaptured(EdgeCubes[0]) ? EdgeCubes[0] : EdgeCubes[1];
        // Only the offset along the axis counts, and the centre stays, so both edges move: a cube
        // 3 from the centre gives a width of 6. The absolute value keeps the width positive when
        // the cube is dragged across the centre.
        Width = std::fabs(2.0f * cVec3::Dot(e->Pos - Center, AxisA));
    }
    if (AnyCaptured({EdgeCubes[2], EdgeCubes[3]})) {
        const CubePrim *e = IsCaptured(EdgeCubes[2]) ? EdgeCubes[2] : EdgeCubes[3];
        Height = std::fabs(2.0f * cVec3::Dot(e->Pos - Center, AxisB));
    }
    SetParams(Center, Normal, AxisA, AxisB, Width, Height);
}

// ---- sphere

SpherePlacer::SpherePlacer() {
    if ((CenterSphere = Add<BoundSpherePrim>(*this)) != nullptr) {
        CenterSphere->Pos = Center;
    }
    if ((Ring = Add<RingRadiusPrim>(*this)) != nullptr) {
        // Needs the start sphere alone: with Fraction 0 the ring sits at the centre. Its radius
        // must be set before the Process call below, which copies it into Radius.
        Ring->AxisStart = CenterSphere;
        Ring->Fraction = 0.0f;
        Ring->Radius = Radius;
    }
    const uint32_t Colour[3] = {Red, Green, Blue};
    const cVec3 Dir[3] = {cVec3::AxisX, cVec3::AxisY, cVec3::AxisZ};
    for (int a = 0; a < 3; a++) {
        if ((Arrows[a] = AddHandle<ArrowPrim>(*this, Colour[a])) != nullptr) {
            Arrows[a]->Direction = Dir[a];
            Arrows[a]->Base = CenterSphere;
        }
        Lines[a] = AddGuideLine(*this, CenterSphere, Arrows[a]);
    }
    Process();
}

void SpherePlacer::SetParams(cVec3 c, float r) {
    // Writes the handles alone; Process then copies them into Center and Radius. Setting the
    // fields directly would be undone by the next Process.
    Place(CenterSphere, c);
    if (Ring != nullptr) {
        Ring->Radius = r;
    }
    Process();
}

void SpherePlacer::Process() {
    if (CenterSphere == nullptr || Ring == nullptr) {
        return;
    }
    Center = CenterSphere->Pos;
    Radius = Ring->Radius;
    for (ArrowPrim *a : Arrows) {
        if (a != nullptr) {
            LayOutArrow(*a, a->Direction, 1.5f * Radius);
        }
    }
}

// ---- cylinder

CylinderPlacer::CylinderPlacer() {
    // Both end spheres come first because the rings, arrows, cubes and guide lines made below
    // refer to them.
    StartSphere = Add<BoundSpherePrim>(*this);
    EndSphere = Add<BoundSpherePrim>(*this);
    const float Fraction[3] = {0.0f, 1.0f, 0.5f};
    RingRadiusPrim **Rings[3] = {&StartRing, &EndRing, &MiddleRing};
    for (int k = 0; k < 3; k++) {
        if ((*Rings[k] = Add<RingRadiusPrim>(*this)) != nullptr) {
            (*Rings[k])->AxisStart = StartSphere;
            (*Rings[k])->AxisEnd = EndSphere;
            (*Rings[k])->Fraction = Fraction[k];
        }
    }
    if (MiddleRing != nullptr) {
        MiddleRing->Color = Blue;
    }
    for (CubePrim *&c : SectionCubes) {
        c = Add<CubePrim>(*this);
    }
    for (BoundSpherePrim *&s : SideSpheres) {
        s = Add<BoundSpherePrim>(*this);
    }
    ArrowPrim **ArrowAt[3] = {&SideArrows[0], &SideArrows[1], &AxisArrow};
    const uint32_t Colour[3] = {Red, Green, Blue};
    for (int k = 0; k < 3; k++) {
        if (ArrowPrim *a = *ArrowAt[k] = AddHandle<ArrowPrim>(*this, Colour[k])) {
            a->Base = StartSphere;
            a->Second = EndSphere;
            a->MoveMode = BaseDrawingPrim::MoveLineDir;
        }
    }
    for (CubePrim **c : {&MiddleCube, &FarCube}) {
        if ((*c = Add<CubePrim>(*this)) != nullptr) {
            (*c)->Centre = StartSphere;
            (*c)->MoveMode = BaseDrawingPrim::MoveFree;
        }
    }
    Lines[0] = AddGuideLine(*this, StartSphere, AxisArrow);
    Lines[1] = AddGuideLine(*this, SectionCubes[0], SideSpheres[0]);
    Lines[2] = AddGuideLine(*this, SectionCubes[1], SideSpheres[1]);
    Lines[3] = AddGuideLine(*this, StartSphere, SideArrows[0]);
    Lines[4] = AddGuideLine(*this, StartSphere, SideArrows[1]);
    SetParams(P0, P1, R0, R1, S0, S1);
}

void CylinderPlacer::SetParams(cVec3 p0, cVec3 p1, float r0, float r1, float s0, float s1) {
    const double l = LargerScale();
    const cVec3 d = p1 - p0;
    const float L = d.Length();
    float Lp = L;
    // While the far cube or the end sphere is held, the stretch stays as it was, so the relation
    // between handle and real end does not change in the middle of a drag.
    if (!AnyCaptured({FarCube, EndSphere})) {
        const double G = 0.2 * (double(r0) + r1) * l;
        HandleStretch = 1.0f;
        if (G > L) {
            // Lp is the length the handles are spread over. With both radii 20, scale 1 and a
            // length of 2, G is 8: Lp becomes 8 and the stretch 0.25, which puts the end handle 8
            // from the start.
            Lp = float(G);
            // A zero length has no ratio: the end handle stays on the start.
            if (L > 0.0f) {
                HandleStretch = float(L / G);
            }
        }
    } else {
        Lp = L / HandleStretch;
    }
    if (StartSphere != nullptr) {
        StartSphere->Pos = p0;
        StartSphere->PickRadius = r0;
    }
    Place(EndSphere, p0 + d / HandleStretch);
    if (StartRing != nullptr && EndRing != nullptr && MiddleRing != nullptr) {
        StartRing->Radius = float(l * r0);
        EndRing->Radius = float(l * r1);
        // One and a half times the mean radius, so that the ring stands clear of the surface:
        // radii of 20 give 30. Process divides by the same expression.
        MiddleRing->Radius = float(0.75 * (double(r0) + r1) * l);
        MiddleRing->Color = Blue;
    }
    const cVec3 dn = L > 0.0f ? d / L : cVec3::AxisY;
    // Starts from the previous Side2, so the cross-section keeps its turn when the axis changes.
    cVec3 a = cVec3::Cross(dn, Side2);
    // An axis along Side2 leaves no cross product, so X is tried and then Y. The axis cannot be
    // parallel to both, so one of them yields a side.
    for (const cVec3 &Hint : {cVec3::AxisX, cVec3::AxisY}) {
        if (a.Length() < 1e-6f) {
            a = cVec3::Cross(dn, Hint);
        }
    }
    Side1 = cVec3::Normalize(a);
    Side2 = cVec3::Normalize(cVec3::Cross(Side1, dn));
    P0 = p0, P1 = p1, R0 = r0, R1 = r1, S0 = s0, S1 = s1;
    const cVec3 mid = (p0 + p1) * 0.5f;
    const float ravg = 0.5f * (r0 + r1);
    const cVec3 Side[2] = {Side1, Side2};
    const float s[2] = {s0, s1};
    for (int k = 0; k < 2; k++) {
        if (CubePrim *c = SectionCubes[k]) {
            c->Pos = mid + Side[k] * (s[k] * ravg);
            c->Direction = Side[k];
            c->Up = dn;
            Slide(c, dn);
        }
        Place(SideSpheres[k], mid + Side[k] * float(2.0 * l * ravg));
        Slide(SideSpheres[k], dn);
        if (SideArrows[k] != nullptr) {
            LayOutArrow(*SideArrows[k], Side[k], float(1.5 * l * r0));
        }
    }
    if (AxisArrow != nullptr) {
        LayOutArrow(*AxisArrow, dn, 1.4f * Lp);
    }
    // Laid out over Lp, not L, so the handles of a very short cylinder do not bunch together.
    // Process undoes 0.5 and 1.6 again.
    const float Reach[2] = {0.5f * Lp, 1.6f * Lp};
    CubePrim *Cubes[2] = {MiddleCube, FarCube};
    for (int k = 0; k < 2; k++) {
        if (CubePrim *c = Cubes[k]) {
            c->Direction = dn;
            c->Up = Side1;
            c->MoveMode = BaseDrawingPrim::MoveFree;
            c->Distance = Reach[k];
            c->Pos = p0 + dn * Reach[k];
        }
    }
}

void CylinderPlacer::Process() {
    if (StartSphere == nullptr || EndSphere == nullptr) {
        return;
    }
    const double l = LargerScale();
    cVec3 p0 = P0, p1 = P1;
    float r0 = R0, r1 = R1, s0 = S0, s1 = S1;
    if (StartSphere->Captured) {
        // The end follows by the same offset, so dragging the start sphere moves the whole
        // cylinder. P0 still holds the start from before the drag step.
        p1 = p1 + (StartSphere->Pos - P0);
        p0 = StartSphere->Pos;
    } else {
        p0 = StartSphere->Pos;
        if (AnyCaptured({EndSphere, SideArrows[0], SideArrows[1], AxisArrow})) {
            // Undoes the handle stretch: with a stretch of 0.25, an end handle 8 away from the
            // start means a real length of 2.
            p1 = p0 + (EndSphere->Pos - p0) * HandleStretch;
        }
    }
    // Scales or radii of 0 give no ratio: the radii are then left as they were.
    if (IsCaptured(MiddleRing)) {
        const double k = 0.75 * (double(r0) + r1) * l;
        if (k > 0.0) {
            // Scales both radii by one factor, which keeps the taper. Radii 20 and 10 at scale 1
            // expect a ring of 22.5; dragged to 45 they become 40 and 20.
            const double f = MiddleRing->Radius / k;
            r0 = float(r0 * f), r1 = float(r1 * f);
        }
    } else if (l > 0.0 && StartRing != nullptr && EndRing != nullptr) {
        r0 = float(StartRing->Radius / l);
        r1 = float(EndRing->Radius / l);
    }
    const cVec3 mid = (p0 + p1) * 0.5f;
    const float L = (p1 - p0).Length();
    const cVec3 dn = L > 0.0f ? (p1 - p0) / L : cVec3::AxisY;
    const float Sum = r0 + r1;
    if (IsCaptured(SectionCubes[0]) && Sum > 0.0f) {
        // The inverse of the layout's s * mean radius: with radii of 20, a cube dragged to 30 from
        // the middle gives a scale of 1.5.
        s0 = 2.0f * (SectionCubes[0]->Pos - mid).Length() / Sum;
    }
    if (IsCaptured(SectionCubes[1]) && Sum > 0.0f) {
        s1 = 2.0f * (SectionCubes[1]->Pos - mid).Length() / Sum;
    }
    if (IsCaptured(SideSpheres[0])) {
        Side1 = cVec3::Normalize(SideSpheres[0]->Pos - mid);
        // Side2 has to be renewed with Side1, because SetParams derives the sides from Side2 alone
        // and would otherwise drop this turn.
        Side2 = cVec3::Cross(Side1, dn);
    } else if (IsCaptured(SideSpheres[1])) {
        Side2 = cVec3::Normalize(SideSpheres[1]->Pos - mid);
        Side1 = cVec3::Cross(dn, Side2);
    }
    if (L > 0.0f && IsCaptured(MiddleCube)) {
        // The cube rests at half the handle length, where f is 1. Dragged from 25 to 50 on a
        // cylinder of length 50, it gives f = 2 and doubles length and radii; the start stays put.
        const double f = 2.0 * (MiddleCube->Pos - p0).Length() / L * HandleStretch;
        p1 = p0 + (p1 - p0) * float(f);
        r0 = float(r0 * f), r1 = float(r1 * f);
    } else if (L > 0.0f && IsCaptured(FarCube)) {
        // Changes the length alone. At length 50 the cube rests at 80; dragged to 120 it gives f =
        // 1.5 and a length of 75.
        const double f = double((FarCube->Pos - p0).Length()) * HandleStretch / L / 1.6;
        p1 = p0 + (p1 - p0) * float(f);
    }
    SetParams(p0, p1, r0, r1, s0, s1);
}

cMat4 CylinderPlacer::GetTransform(const cMat4 &M) const {
    // A cone's tip of 0 would divide by zero; a tip of 0.01 looks the same.
    const float r0 = std::max(R0, 0.01f), r1 = std::max(R1, 0.01f);
    const float Len = (P1 - P0).Length();
    // The tiny addend keeps r0 / L finite for a zero length.
    const float L = Len + 1e-10f;
    const float g = (r0 - r1) / (2.0f * r1);
    cMat4 Taper = cMat4::Identity;
    // A projective taper: after the division by w, y = -1 and y = 1 stay in place while the
    // cross-section shrinks by 1 + 2g at the far end. Radii 20 and 10 give g = 0.5, so the divisor
    // there is 2 and the radius 10.
    Taper.m[1][1] = 1.0f + g, Taper.m[1][3] = g;
    Taper.m[3][1] = g, Taper.m[3][3] = 1.0f + g;
    const cVec3 dn = Len > 0.0f ? (P1 - P0) / Len : cVec3::AxisY;
    // With these arguments the cross-section rows get length r0 and the axis row half the length,
    // centred on the midpoint. Passing Side1 as Up lines x, scaled by S0, up with Side1 and z,
    // scaled by S1, with Side2.
    const cMat4 Place = GetLTransform(P0, P1, 0.5f, r0 / L, 0.5f * L / r0, 0, &Side1, &dn);
    return M * Taper * cMat4::Scaling(S0, 1.0f, S1) * Place;
}
