/*
 * Turns drags on a set of handles into changes of an oriented box, and those changes into
 * accumulated matrices. A step in _Process saves the old box, reads the captured handles into
 * Center, Size and Axis, and lets SetParams lay the handles out around the result;
 * ProcessTransforms then compares the old box with the new one. Handles are therefore both input
 * and output: the positions one step writes are what the next one measures a drag against. A
 * handle that could not be made stays null, and the steps test for that; without the centre disc
 * _Process does nothing.
 */
#include "app/MC/prims/CubePlacer.h"

#include "app/MC/prims/PlacerParts.h"
#include "app/MC/prims/WidgetElements.h"
#include "app/render/IRenderSystem.h"

#include <algorithm>
#include <cmath>

using comms::cMat4;
using comms::cVec3;

namespace {

constexpr uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, White = 0xFFFFFFFF;
constexpr uint32_t AxisColour[3] = {Red, Green, Blue};

// The uniform-scale cube's position at the last frame step, shared by every box placer.
cVec3 s_UniformPoint = cVec3::Zero;

float ScreenX(cVec3 p) {
    IRS_Services::WorldToScreenSpace(p);
    return p.x;
}

float Largest(const float (&s)[3]) { return std::max({s[0], s[1], s[2]}); }

// s when finite and at least Floor, else Floor.
float Floored(double s, float Floor) {
    // Tested after narrowing, so a double too large for a float falls back to Floor just as NaN
    // does.
    const float f = float(s);
    return std::isfinite(f) && f >= Floor ? f : Floor;
}

// The 3 x 3 block with a, b, c as rows, widened to 4 x 4.
cMat4 Rows(const cVec3 &a, const cVec3 &b, const cVec3 &c) {
    cMat4 M = cMat4::Identity;
    const cVec3 *r[3] = {&a, &b, &c};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            M.m[i][j] = (*r[i])[j];
        }
    }
    return M;
}

// The transpose of Rows. A row vector times this matrix gives its dot products with the three
// axes, which for orthonormal axes are its coordinates in that frame.
cMat4 Columns(const cVec3 (&Axes)[3]) {
    cMat4 M = cMat4::Identity;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            M.m[j][i] = Axes[i][j];
        }
    }
    return M;
}

bool SameAxes(const cVec3 (&a)[3], const cVec3 (&b)[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

} // namespace

// Works in a basis made of d and two vectors across it: Binv splits a point into those
// coordinates, and the second basis puts it together again with d stretched. With p = (10, 0, 0),
// d = X and k = 2, the point (13, 5, 0) becomes (3, 5, 0), then (6, 5, 0), and ends at (16, 5, 0).
// The length of d cancels out, so it need not be a unit vector.
cMat4 GetDirScale(cVec3 p, cVec3 d, float k) {
    if (k == 1.0f) {
        return cMat4::Identity;
    }
    cVec3 Side = cVec3::Cross(d, cVec3::AxisY);
    if (Side.Length() < 0.01f) {
        Side = cVec3::Cross(d, cVec3::AxisX);
    }
    Side = cVec3::Normalize(Side);
    const cVec3 Third = cVec3::Normalize(cVec3::Cross(d, Side));
    cMat4 Binv;
    if (!cMat4::Invert(Rows(Third, d, Side), &Binv)) {
        return cMat4::Identity;
    }
    return cMat4::Translation(-p) * Binv * Rows(Third, d * k, Side) * cMat4::Translation(p);
}

void CubePlacer::_init() { CreateCubeControls(); }

void CubePlacer::Process() { _Process(); }

void CubePlacer::InitGlobalTransform() { GlobalTransform = cMat4::Translation(Center); }

void CubePlacer::CreateCubeControls() {
    if (HandlesMade()) {
        return;
    }
    CenterDisc = AddHandle<CircleBoundPrim>(*this, 0x30FFFFFF);
    if (CenterDisc == nullptr) {
        return;
    }
    CenterDisc->LowPriority = true;
    CenterDisc->MoveMode = BaseDrawingPrim::MoveFree;
    for (int a = 0; a < 3; a++) {
        for (int k = 2 * a; k < 2 * a + 2; k++) {
            if ((Arrows[k] = AddHandle<ArrowPrim>(*this, AxisColour[a])) != nullptr) {
                Arrows[k]->Base = CenterDisc;
            }
        }
        if (a == 0 && (CircleRotator = AddHandle<CircleRotatorPrim>(*this, White)) != nullptr) {
            CircleRotator->Centre = CenterDisc;
        }
        // The rotators of axis a turn about the next axis, and take its colour.
        for (int k = 2 * a; k < 2 * a + 2; k++) {
            if ((Rotators[k] = AddHandle<RotatorPrim>(*this, AxisColour[(a + 1) % 3])) != nullptr) {
                Rotators[k]->Centre = CenterDisc;
            }
        }
        for (int k = 2 * a; k < 2 * a + 2; k++) {
            if ((Faces[k] = AddHandle<CubePrim>(*this, AxisColour[a])) != nullptr) {
                Faces[k]->Centre = CenterDisc;
            }
        }
    }
    if ((UniformCube = AddHandle<CubePrim>(*this, White)) != nullptr) {
        UniformCube->Centre = CenterDisc;
    }
    for (int a = 0; a < 3; a++) {
        Lines[2 * a] = AddGuideLine(*this, CenterDisc, Arrows[2 * a]);
        Lines[2 * a + 1] = AddGuideLine(*this, Arrows[2 * a + 1], CenterDisc);
    }
    SetParams(Center, Axis[0], Axis[1], Axis[2], Size[0], Size[1], Size[2]);
}

void CubePlacer::SetParams(cVec3 c, cVec3 u, cVec3 v, cVec3 w, float su, float sv, float sw) {
    const cVec3 n = WidgetViewDirection();
    Center = c;
    Axis[0] = u, Axis[1] = v, Axis[2] = w;
    float Finite = 0.0f;
    // Only finite sizes count towards the largest, so one infinite size cannot raise the floor of
    // the others. (50, NaN, 20) measures as 50, and the NaN becomes ExtentFloor(50).
    for (float s : {su, sv, sw}) {
        Finite = std::isfinite(s) ? std::max(Finite, s) : Finite;
    }
    const float Floor = ExtentFloor(Finite);
    Size[0] = Floored(su, Floor), Size[1] = Floored(sv, Floor), Size[2] = Floored(sw, Floor);
    const float m = Largest(Size);
    if (!HandlesMade()) {
        return;
    }
    CenterDisc->Pos = c;
    CenterDisc->Radius = 2.0f * m;
    if (CircleRotator != nullptr) {
        CircleRotator->Radius = 2.0f * m;
        CircleRotator->Anchor = c;
    }
    // With a largest size of 50 the free faces sit at 62.5, the arrows reach 80 and the rotators
    // sit at 90, so the three kinds do not coincide on an axis.
    for (int k = 0; k < 6; k++) {
        const int a = k / 2;
        const cVec3 Dir = k % 2 == 0 ? Axis[a] : -Axis[a];
        const cVec3 &Next = Axis[(a + 1) % 3];
        if (CubePrim *f = Faces[k]) {
            f->Direction = Dir;
            f->Up = Next;
            // A held face keeps its own Distance, but its position is still rebuilt from it, which
            // puts the handle back on the axis.
            if (!f->Captured) {
                f->Distance = 1.25f * m;
            }
            f->Pos = c + Dir * f->Distance;
            CheckDir(f, n);
        }
        if (ArrowPrim *r = Arrows[k]) {
            LayOutArrow(*r, Dir, float(1.6 * double(m)));
            if (!r->Captured) {
                r->Pos = c + Dir * r->Length;
            }
            CheckArrow(r, n);
        }
        if (RotatorPrim *r = Rotators[k]) {
            r->Direction = Dir;
            r->Axis = Next;
            r->Distance = float(1.8 * double(m));
            if (!r->Captured) {
                r->Pos = c + Dir * r->Distance;
            }
            CheckDir(r, n);
        }
    }
    if (UniformCube != nullptr) {
        UniformCube->Direction = u;
        UniformCube->Up = v;
        UniformCube->Offset = cVec3::Zero;
        UniformCube->PixelSize = 12.0f;
    }
}

void CubePlacer::CreateCPState(CP_State &State) const {
    State.Center = Center;
    for (int a = 0; a < 3; a++) {
        State.Size[a] = Size[a];
        State.Axis[a] = Axis[a];
    }
}

void CubePlacer::_Process() {
    _init();
    if (!HandlesMade()) {
        return;
    }
    // Must be read before the handles change the box, since ProcessTransforms takes the step's
    // change from it.
    CP_State Old;
    CreateCPState(Old);
    // Moving: the arrows drag the disc along.
    bool Moved = CenterDisc->Captured;
    for (const ArrowPrim *a : Arrows) {
        Moved = Moved || (a != nullptr && a->Captured);
    }
    if (Moved) {
        Center = CenterDisc->Pos;
    }
    // Reference distances, and scaling along one axis. A handle dragged onto the centre stops
    // at the floor: a zero size or reference would make every later ratio infinite.
    const float Floor = ExtentFloor(Largest(Size));
    for (int a = 0; a < 3; a++) {
        if (!AnyCaptured({Faces[2 * a], Faces[2 * a + 1]}) && Faces[2 * a] != nullptr) {
            RefDist[a] = Floored((Faces[2 * a]->Pos - Center).Length() / 1.25, Floor);
        }
    }
    for (int k : {0, 2, 4, 1, 3, 5}) {
        if (Faces[k] == nullptr || !Faces[k]->Captured) {
            continue;
        }
        const int a = k / 2;
        // The factor 1.25 undoes the layout in SetParams, so a face at rest measures as the
        // largest size. With sizes (50, 20, 50), the second face rests at 62.5 and gives a
        // reference of 50; dragged to 75 it gives 60, and the size goes from 20 to 24. The
        // reference then becomes 60, so the next step scales only by what was dragged since.
        const double d = Floored((Faces[k]->Pos - Center).Length() / 1.25, Floor);
        const double r = std::max(RefDist[a], Floor);
        Size[a] = Floored(double(Size[a]) * d / r, Floor);
        RefDist[a] = float(d);
    }
    // Uniform scaling by the screen distance the cube went right since the last step.
    if (UniformCube != nullptr) {
        CubePrim &u = *UniformCube;
        u.PlaneNormal = WidgetViewDirection();
        u.MoveMode = BaseDrawingPrim::MovePlaneNormal;
        u.Offset = cVec3::Zero;
        u.Distance = 0.0f;
        if (u.Captured) {
            // Exponential, so that dragging back undoes the scaling however many steps it takes:
            // 10 pixels right multiply by about 1.105, 10 pixels left by about 0.905.
            const double f = std::exp(0.01 * (double(ScreenX(u.Pos)) - double(ScreenX(s_UniformPoint))));
            const float Scaled = ExtentFloor(float(double(Largest(Size)) * f));
            for (float &s : Size) {
                s = Floored(double(s) * f, Scaled);
            }
        } else {
            u.Pos = CenterDisc->Pos;
        }
        s_UniformPoint = u.Pos;
    }
    // Turning, in the rotators' order and then the circle.
    TurnState *Turns[7] = {Rotators[0], Rotators[1], Rotators[2], Rotators[3], Rotators[4], Rotators[5], CircleRotator};
    // The same seven handles seen through their other base, in the same order, since Turns and
    // Turners are read with one index.
    const BaseDrawingPrim *Turners[7] = {Rotators[0], Rotators[1], Rotators[2], Rotators[3],
                                         Rotators[4], Rotators[5], CircleRotator};
    for (int i = 0; i < 7; i++) {
        if (Turners[i] == nullptr || !Turners[i]->Captured) {
            continue;
        }
        for (cVec3 &x : Axis) {
            x = cVec3::TransformNormal(x, Turns[i]->StepRotation);
        }
        // Used up here; left in place, the next step would turn the axes by it again.
        Turns[i]->StepRotation = cMat4::Identity;
    }
    // Unit already (to rounding) stays as it is, so that a second step without input finds
    // the same axes.
    for (cVec3 &x : Axis) {
        if (std::fabs(x.LengthSq() - 1.0f) > 1e-6f) {
            x = cVec3::Normalize(x);
        }
    }
    SetParams(Center, Axis[0], Axis[1], Axis[2], Size[0], Size[1], Size[2]);
    ProcessTransforms(Old, false);
    CreateCPState(LastState);
}

void CubePlacer::ProcessTransforms(const CP_State &Old, bool Force) {
    _init();
    // A box changed by typed numbers has no handle held, so its change is accumulated only with
    // Force.
    if (!Captured() && !Force) {
        if (AutoSize && !SizedByUser) {
            // A camera that gives no measure (no projection yet) leaves the sizes alone.
            const float s = GetAbsoluteFromVisual(Center, 100.0f);
            if (s > 0.0f) {
                Size[0] = Size[1] = Size[2] = s;
            }
            if (!KeepOrientation) {
                Axis[0] = cVec3::AxisX, Axis[1] = cVec3::AxisY, Axis[2] = cVec3::AxisZ;
                Transform3 = Transform2 = cMat4::Identity;
            }
        }
        return;
    }
    if (MoveOnly) {
        return;
    }
    const cMat4 T = cMat4::Translation(Center - Old.Center);
    cMat4 X = cMat4::Identity;
    // Equal frames give the identity exactly, so that a still handle adds no rounding.
    cMat4 Ninv;
    if (!SameAxes(Old.Axis, Axis) && cMat4::Invert(Columns(Axis), &Ninv)) {
        // Reads a point in the old frame and rebuilds it from the new axes at the same
        // coordinates: if u turns from X to Y, a point one unit along X from the centre ends one
        // unit along Y.
        X = cMat4::Translation(-Center) * Columns(Old.Axis) * Ninv * cMat4::Translation(Center);
    }
    cMat4 S = cMat4::Identity;
    for (int a = 0; a < 3; a++) {
        // An old size written past SetParams (a loaded member) gives no ratio.
        const double k = double(Size[a]) / double(Old.Size[a]);
        S = S * GetDirScale(Old.Center, Old.Axis[a], std::isfinite(k) && k != 0.0 ? float(k) : 1.0f);
    }
    const cMat4 D = S * X * T;
    Transform3 = Transform3 * D;
    GlobalTransform = GlobalTransform * D;
}

cMat4 CubePlacer::BoxMatrix() const {
    // With sizes (50, 20, 10), the world axes and the centre (5, 0, 0), the corner (1, -1, 1) goes
    // to (55, -20, 10).
    cMat4 M = Rows(Axis[0] * Size[0], Axis[1] * Size[1], Axis[2] * Size[2]);
    M.m[3][0] = Center.x, M.m[3][1] = Center.y, M.m[3][2] = Center.z;
    return M;
}
