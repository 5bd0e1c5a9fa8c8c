// The curve and text modes of the voxel tool: button presses, the weld on release, the drag
// operation and the per-frame editing step (see CurveEditModes.h).
#include "app/MC/tools/CurveEditModes.h"

#include "app/MC/prims/SplineBox.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/tools/VoxelCurveActions.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/tools/VoxelToolKeys.h"
#include "app/MC/tools/VoxToolAppServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cSeg.h"
#include "comms/render/cViewer.h"

#include <cmath>

using comms::cMat4;
using comms::cVec2;
using comms::cVec3;

int PrevCCu = -1;

namespace curveedit {

using T = VoxelSculptTool;

// With PrevActivePoint, tells Handles whether the same point was active last frame. If not, the
// handle is loaded from the curve before anything is written back.
bool PrevActiveH = false;
int PrevActivePoint = -1;
// The part of the overall scale and rotation sliders that is already applied to the curve.
// OverallSliders applies the change against these, and 1 and 0 are neutral.
float pScale = 1.0f, pAngle = 0.0f;
// The pointer at the end of the last editing step, from which Drag works out the previous drag
// position.
int PrevMouseX = 0, PrevMouseY = 0;

constexpr int KeyX = 88, KeyY = 89, KeyZ = 90;

cVec3 ViewDir() {
    const comms::cViewer *v = GetViewer();
    return v != nullptr ? v->m_Forward : cVec3::AxisNegZ;
}

cVec2 Cursor() { return cVec2(float(Widgets::MouseX), float(Widgets::MouseY)); }

cVec3 Unit(const cVec3 &v) {
    const float l = v.Length();
    // A zero vector stays zero instead of dividing by zero; Move tests for that result.
    return l > 0 ? v / l : cVec3(0, 0, 0);
}

// Where the pick ray at s meets the plane through p with normal n; false when it runs
// parallel to the plane or meets it behind its origin.
bool Hit(const cVec3 &p, const cVec3 &n, cVec2 s, cVec3 &Out) {
    const comms::cSeg Ray = IRS->GetPickRay(s);
    const float d = cVec3::Dot(Ray.Dir, n);
    if (d == 0 || !std::isfinite(d)) return false;
    const float t = cVec3::Dot(p - Ray.A, n) / d;
    // Written as a negation so that NaN fails as well.
    if (!(t >= 0) || !std::isfinite(t)) return false;
    Out = Ray.A + Ray.Dir * t;
    return true;
}

cVec3 OnSurface(const cVec3 &p) {
    unsigned int Face = 0;
    return PMS.PutPointOnSurface(p, ViewDir(), Face, nullptr, false, false, false);
}

// Pixels between the press and the pointer now, by which Drag and DragEnd tell a click from a
// drag.
float Travel(const SplineBox &Box) {
    return std::hypot(float(Widgets::MouseX) - Box.PressX, float(Widgets::MouseY) - Box.PressY);
}

// Takes Windows virtual key codes, where 1, 2 and 4 are the left, right and middle mouse buttons;
// letters use their capital's code.
bool Down(int VK) { return _KEY(VK) != 0; }

// Adds a point at the pointer as a press does (the tool's radius, no up vector).
void AddAtPointer(SplineBox &Box) {
    Box.SharpByDefault = T::JaggedLineByDefault;
    cVoxKey_Ops::AddScreenPoint(Box, GeneralPen::PenRadius, false, nullptr);
}

void Press(SplineBox &Box) {
    Box.PressX = float(Widgets::MouseX);
    Box.PressY = float(Widgets::MouseY);
}

// Starts a drag on a segment. The near end becomes the current point and the far end the
// BranchAnchor; an anchor other than -1 is what sends Drag to Branch instead of moving a single
// point.
void GrabSegment(SplineBox &Box, const CurvPickResult &r) {
    Box.SharpByDefault = T::JaggedLineByDefault;
    Box.DragState = 1;
    Press(Box);
    Box.CurPoint = r.NearEnd;
    Box.BranchAnchor = r.FarEnd;
    // PressPos is the fixed base from which Drag computes its target, so it is taken once, at the
    // press.
    if (r.NearEnd >= 0 && r.NearEnd < Box.Points.Count()) Box.PressPos = Box.Points[r.NearEnd].Pos;
}

bool ValidPoint(const SplineBox &Box) { return Box.CurPoint >= 0 && Box.CurPoint < Box.Points.Count(); }

// The point picked under the pointer other than Exclude, into p; false when none.
bool SnapToPicked(SplineBox &Box, int Exclude, cVec3 &p) {
    CurvPickResult r;
    // Exclude keeps a dragged point, which lies under the pointer itself, from snapping to itself.
    // On failure p is untouched, so callers may ignore the result.
    if (!Box.Pick(r, Cursor(), Exclude) || r.OnSegment || r.Point < 0 || r.Point >= Box.Points.Count()) return false;
    p = Box.Points[r.Point].Pos;
    return true;
}

// The 3D text of mode 38 laid along TextBox's guide curve.
void TextStep() {
    SplineBox &Box = m_VoxelSculptTool.TextBox;
    // A reference to the service's own flag, so a change made inside ProcessTextTool shows up in
    // the test below.
    bool &Request = *cVoxToolApp_Services::Create3DText();
    Request = true;
    *cVoxToolApp_Services::Text3DThickness() = T::TextThickness;
    if (T::FlipSpline != Box.FlipProfile) {
        Box.FlipProfile = T::FlipSpline;
        Box.Invalidate();
    }
    cVoxToolApp_Services::ProcessTextTool();
    // The mesh file is taken when ProfileOnce is not yet set, or when the flag was lowered during
    // processing. A flag still raised on a later pass skips the reload.
    if (!Box.ProfileOnce || !Request) Box.SetMesh(GetSafeFolder("Temp/text.obj"));
    Request = false;
}

void SyncOptions(SplineBox &Box, int Mode) {
    // A newly selected curve first loads its options into the tool; the code below then writes
    // tool options to the curve. In the reverse order the former curve's settings would overwrite
    // those of the one just selected.
    if (Box.CurCurve != PrevCCu) {
        PrevCCu = Box.CurCurve;
        if (Box.CurCurve != -1) {
            const SplineCurve &c = *Box.Curves[Box.CurCurve];
            T::ProfileType = c.ProfileType;
            T::ProfileParam = c.ProfileParam;
            T::CurveFilledInside = c.FilledInside;
        }
    }
    if (Box.CurCurve != -1) {
        SplineCurve &c = *Box.Curves[Box.CurCurve];
        // Text mode forces type 0 on the curve without changing the tool's own ProfileType.
        const int Type = Mode == 38 ? 0 : T::ProfileType;
        if (c.ProfileType != Type) {
            Volume_Undo::Drop(nullptr, nullptr);
            c.ProfileType = Type;
            c.Dirty = true;
        }
        // Compared first, so that Dirty is raised on a real change and not on each frame.
        if (c.ProfileParam != T::ProfileParam) {
            c.ProfileParam = T::ProfileParam;
            c.Dirty = true;
        }
    }
    SplineBox &Curves = m_VoxelSculptTool.CurvesBox;
    // CurvesBox may not be the active set here, and VoxCurveFrame checks the selection of the
    // active one, so this one needs its own range check.
    if (Curves.CurCurve >= 0 && Curves.CurCurve < Curves.Curves.Count()) {
        SplineCurve &c = *Curves.Curves[Curves.CurCurve];
        if (c.FilledInside != T::CurveFilledInside) {
            c.FilledInside = T::CurveFilledInside;
            Curves.Invalidate();
        }
    }
    Box.DefaultProfileType = T::ProfileType;
}

// Links the on-screen handle with the current point in three ways: the first frame on a point
// loads the handle, whole-curve mode transforms the curve by the handle's change, and otherwise
// the handle's position and scale go to the point. During a drag the memory is cleared, so the
// handle is loaded afresh afterwards.
void Handles(SplineBox &Box) {
    if (Box.CurCurve == -1 || !ValidPoint(Box) || Box.DragState != 0) {
        PrevActiveH = false;
        return;
    }
    SplineCurve &c = *Box.Curves[Box.CurCurve];
    VertAttrib *A = Box.GetCurrAtrib();
    const cVec3 Pos = Box.Points[Box.CurPoint].Pos;
    if (!PrevActiveH || PrevActivePoint != Box.CurPoint) {
        T::CurrPos = Pos;
        if (A != nullptr) {
            const cVec3 t = A->Tangent, u = A->Up, w = cVec3::Cross(u, t);
            // Angles are in degrees. The two side axes turn about the tangent: at 0 they are -w
            // and u, at 90 they are u and w.
            const float th = 3.14159265358979f * A->Angles[1] / 180;
            const cVec3 r1 = u * std::sin(th) - w * std::cos(th), r2 = w * std::sin(th) + u * std::cos(th);
            cMat4 &L = T::CurrLsp;
            L = cMat4::Identity;
            for (int k = 0; k < 3; k++) {
                // The rows hold the tangent and the two side axes. The position is not part of
                // this matrix but is kept in CurrPos.
                L.m[0][k] = t[k];
                L.m[1][k] = r1[k];
                L.m[2][k] = r2[k];
            }
            // For a whole curve the scale is a change and starts at 1; for a single point it is
            // the point's own stored scale.
            T::CurrScale = T::ApplyToWholeCurve ? cVec3(1, 1, 1) : A->Scale;
        }
    } else if (T::ApplyToWholeCurve) {
        // Both scales are running totals and just their ratio is applied: going from 2 to 3 scales
        // the curve by 1.5.
        const cVec3 &s = T::CurrScale, &ps = T::PrevScale;
        // A zero axis of the previous scale has no ratio: that axis keeps its size.
        const cVec3 Ratio(ps.x != 0 ? s.x / ps.x : 1, ps.y != 0 ? s.y / ps.y : 1, ps.z != 0 ? s.z / ps.z : 1);
        cMat4 Inv;
        // A previous rotation without an inverse counts as no rotation.
        if (!cMat4::Invert(T::PrevAngle.ToMat4(), &Inv)) Inv = cMat4::Identity;
        // The steps apply from left to right: the point goes to the origin, is scaled, loses the
        // previous rotation, gains the current one and moves to the handle. Scaling or turning
        // before the first step would swing the curve about the world origin.
        cMat4 M = cMat4::Mul(cMat4::Translation(-Pos), cMat4::Scaling(Ratio));
        M = cMat4::Mul(cMat4::Mul(M, Inv), T::CurrAngle.ToMat4());
        M = cMat4::Mul(M, cMat4::Translation(T::CurrPos));
        Box.TransformCurve(Box.CurCurve, M);
        // Remembers what has been applied; otherwise the same scale and rotation would be applied
        // again on the next frame.
        T::PrevScale = T::CurrScale;
        T::PrevAngle = T::CurrAngle;
    } else {
        // CurrPos itself is corrected, so the handle stays with the point. The surface comes after
        // the symmetry plane and has the last word.
        Box.SnapPointToSymmPlane(T::CurrPos);
        if (T::StickCurveToGround) T::CurrPos = OnSurface(T::CurrPos);
        Box.SetPointPos(Box.CurPoint, T::CurrPos, true);
        if (A != nullptr && (T::CurrScale - A->Scale).Length() > 0) {
            A->Scale = T::CurrScale;
            c.Dirty = true;
        }
    }
    PrevActivePoint = Box.CurPoint;
    PrevActiveH = true;
}

void OverallSliders(SplineBox &Box) {
    if (Box.CurCurve != -1) {
        SplineCurve &c = *Box.Curves[Box.CurCurve];
        // -1 stands for the whole curve, otherwise the change is made at the current point.
        const int At = T::ApplyToWholeCurve ? -1 : Box.CurPoint;
        if (T::SplOverallScale != pScale) {
            // Moving the slider from 1 to 1.5 gives a ratio of 1.5, and from 1.5 on to 3 a ratio
            // of 2, so the steps multiply to the slider's value.
            const float Ratio = T::SplOverallScale / pScale;
            // A slider at 0 would make every later ratio infinite: that step is not applied.
            if (std::isfinite(Ratio)) Box.ScaleSpline(Box.CurCurve, At, Ratio, false);
            pScale = T::SplOverallScale;
            c.Dirty = true;
            // Takes over the attribute's scale after the change. With a stale CurrScale, Handles
            // would see a difference on the next frame and write the old scale back.
            if (const VertAttrib *A = Box.GetCurrAtrib()) T::PrevScale = T::CurrScale = A->Scale;
        }
        if (T::SplOverallRotation != pAngle) {
            Box.RotateSpline(Box.CurCurve, At, T::SplOverallRotation - pAngle, false);
            pAngle = T::SplOverallRotation;
            c.Dirty = true;
        }
    }
    // With the left button up, the sliders return to neutral together with their memories.
    // Resetting just the sliders would count as a change and undo the edit on the next frame.
    if (!Down(1)) {
        pScale = 1;
        pAngle = 0;
        T::SplOverallScale = 1;
        T::SplOverallRotation = 0;
    }
}

void DragEnd(SplineBox &Box) {
    // Waits until all three buttons are up; with no drag pending there is nothing to end.
    if (Down(1) || Down(2) || Down(4) || Box.DragState == 0) return;
    if (Box.DragState == 3) Box.CurPoint = -1;
    Box.DragState = 0;
    Box.BranchAnchor = -1;
    if (ValidPoint(Box)) {
        // Brings the handle to where the drag left the point.
        T::CurrPos = T::StartMPos = T::BindPoint.Pos = Box.Points[Box.CurPoint].Pos;
        // Under 3 pixels it was a click, and the point stays selected; a real drag ends with no
        // point selected.
        if (Travel(Box) >= 3) Box.CurPoint = -1;
    }
}

void Branch(SplineBox &Box, const cVec3 &n, const cVec3 &nPrev) {
    // The option swaps the meaning of Shift: key and option together cancel out.
    const bool Shift = (_SHIFT() != 0) != T::CurvInvertShiftAction;
    DepLink Link;
    Link.BranchPoints.Add(Box.CurPoint);
    Link.Root = Box.BranchAnchor;
    Link.Pivot = Box.CurPoint;
    // Without Shift or rotate mode the link keeps just the dragged near end, so the rest of the
    // branch is not listed in it.
    if (Shift || T::cmRotateMode) Box.ProcessDepLink(Link, Box.BranchAnchor, Box.CurPoint);
    const cVec3 P = Box.Points[Box.CurPoint].Pos;
    // The flags are, in order, move, extrude and scale, as the last call shows. The middle button
    // therefore scales and the right one moves, whatever the mode; the mode counts when neither is
    // down.
    if (Down(4)) {
        Box.TransformWholeBranch(Link, P, n, false, false, true, false);
    } else if (Down(2)) {
        Box.TransformWholeBranch(Link, P, n, true, false, false, false);
    } else if (T::cmRotateMode) {
        if (!Shift) {
            Box.TransformWholeBranch(Link, P, n, false, true, false, false);
        } else {
            // Starts from the previous frame's position instead of the point's own, so each call
            // adds the pointer's latest movement.
            Box.TransformWholeBranch(Link, nPrev, n, false, false, false, true);
        }
    } else {
        Box.TransformWholeBranch(Link, P, n, T::cmMoveMode, T::cmExtrudeMode, T::cmScaleMode, false);
    }
    ClearSpTempFields();
}

void Drag(SplineBox &Box) {
    const bool L = Down(1), R = Down(2), M = Down(4);
    if (!(L || R || M) || Box.DragState == 0 || !ValidPoint(Box)) return;
    // Extruding creates geometry, so it needs 8 pixels of travel against 3 for other drags; a
    // shaky click adds nothing.
    if (Travel(Box) < (T::cmExtrudeMode ? 8 : 3)) return;
    const cVec2 From(Box.PressX, Box.PressY);
    // Computed from the press position and press pixel, not from the last frame. Rounding does not
    // pile up, and bringing the pointer back brings the point back.
    cVec3 n = Box.PressPos + T::Move(Box.PressPos, From, Cursor());
    const cVec3 nPrev = Box.PressPos + T::Move(Box.PressPos, From, cVec2(float(PrevMouseX), float(PrevMouseY)));
    if (T::StickCurveToGround) n = OnSurface(n);
    const bool Ctrl = _CTRL() != 0;
    if (T::cmExtrudeMode && L && !R && !M) {
        if (Box.BranchAnchor != -1) {
            Branch(Box, n, nPrev);
        } else if (Box.DragState == 1 || Box.DragState == 3) {
            const int From = Box.CurPoint;
            // Copied by value before AddPoint, which may move the storage of Points.
            const cVec3 Radius = T::CurvExtrudeUniformly ? Box.Points[From].Radius
                                                        : cVec3(GeneralPen::PenRadius, GeneralPen::PenRadius,
                                                                GeneralPen::PenRadius);
            const int c = Box.AddCurve();
            if (c < 0) return;
            const int p = Box.AddPoint(n, Radius);
            if (p < 0) {
                // Without its end point the new curve would stay behind empty.
                Box.DelCurve(c);
                return;
            }
            Box.DragState = 2;
            VertAttrib a;
            a.PointIndex = uint16_t(From);
            if (Box.SharpByDefault) a.Flags |= VertAttrib::Sharp;
            Box.Curves[c]->Attribs.Add(a);
            // The same attribute is reused, so both ends carry the same Sharp flag.
            a.PointIndex = uint16_t(p);
            Box.Curves[c]->Attribs.Add(a);
            Box.Curves[c]->Dirty = true;
            Box.CurCurve = c;
            Box.CurPoint = p;
        } else if (Box.DragState == 2) {
            // Ctrl puts the new end exactly on another point, and VoxCurveWeld can then join the
            // two on release.
            if (Ctrl) SnapToPicked(Box, Box.CurPoint, n);
            Box.SetPointPos(Box.CurPoint, n, true);
        }
        return;
    }
    if (Box.BranchAnchor != -1) {
        Branch(Box, n, nPrev);
    } else if (Box.RadiusDrag || (!T::cmMoveMode && !M)) {
        return;
    } else {
        // The symmetry plane comes after the snap to a picked point and so has the last word.
        if (Ctrl) SnapToPicked(Box, Box.CurPoint, n);
        Box.SnapPointToSymmPlane(n);
        Box.SetPointPos(Box.CurPoint, n, true);
    }
}

} // namespace curveedit

cVec3 VoxelSculptTool::Move(const cVec3 &p, cVec2 From, cVec2 To) {
    using namespace curveedit;
    const cVec3 v = ViewDir();
    const bool x = Down(KeyX), y = Down(KeyY), z = Down(KeyZ);
    // No key or all three give free movement in the view plane.
    const int Held = int(x) + int(y) + int(z);
    cVec3 Normal = v, Axis(0, 0, 0);
    if (Held == 2) {
        Normal = !z ? cVec3::AxisZ : !y ? cVec3::AxisY : cVec3::AxisX;
    } else if (Held == 1) {
        Axis = x ? cVec3::AxisX : y ? cVec3::AxisY : cVec3::AxisZ;
        // Removing the part of the view direction along the axis leaves a plane that contains the
        // axis and faces the viewer as far as it can. For a view of (0.6, 0, -0.8) and the X axis
        // the normal is (0, 0, -1). Looking straight along the axis leaves zero, which is caught
        // below.
        Normal = Unit(v - Axis * cVec3::Dot(v, Axis));
    }
    const float Facing = cVec3::Dot(Normal, v);
    if (Normal.Length() == 0 || Facing == 0 || !std::isfinite(Facing)) return cVec3(0, 0, 0);
    cVec3 a, b;
    if (!Hit(p, Normal, From, a) || !Hit(p, Normal, To, b)) return cVec3(0, 0, 0);
    const cVec3 d = b - a;
    // The plane also allows movement across the axis; the projection removes it.
    return Held == 1 ? Axis * cVec3::Dot(d, Axis) : d;
}

bool VoxCurvePress(int Button) {
    using namespace curveedit;
    SplineBox &Box = VoxActiveCurveBox();
    CurvPickResult r;
    if (Button == 1) {
        Volume_Undo::Drop(nullptr, nullptr);
        Box.BranchAnchor = -1;
        if (CurveSegmentMode()) {
            // In segment mode a press that hits no segment is still consumed but starts no drag.
            if (Box.Pick(r, Cursor(), -1) && r.OnSegment) GrabSegment(Box, r);
            return true;
        }
        // With a point selected and no drag running, a press on empty space is consumed without
        // adding a point.
        if (Box.CurPoint != -1 && Box.DragState == 0 && !Box.Pick(r, Cursor(), -1)) return true;
        AddAtPointer(Box);
        if (T::cmScaleMode && ValidPoint(Box)) {
            Box.RadiusDrag = true;
            Box.RadiusDragStart = cVec3(float(Widgets::MouseX), float(Widgets::MouseY), 0);
            const cVec3 S = GetWorldToScreenSpace(Box.Points[Box.CurPoint].Pos);
            const float d = std::hypot(S.x - float(Widgets::MouseX), S.y - float(Widgets::MouseY));
            // The starting pixel distance between point and pointer, with 0 replaced by 1 so that
            // the stored distance is not zero.
            Box.RadiusDragLast = d == 0 ? 1 : d;
        }
        // A state of 3 left by AddAtPointer is kept, because DragEnd drops the selection for it.
        if (Box.DragState != 3) Box.DragState = 1;
        Press(Box);
        if (ValidPoint(Box)) Box.PressPos = Box.Points[Box.CurPoint].Pos;
        return true;
    }
    if (Button == 4) {
        // Code 18 is the Alt key. With Alt held or nothing under the pointer, the press is left to
        // others.
        if (Down(18) || !Box.Pick(r, Cursor(), -1)) return false;
        Volume_Undo::Drop(nullptr, nullptr);
        Box.BranchAnchor = -1;
        AddAtPointer(Box);
        Box.DragState = 1;
        Press(Box);
        // Comes after AddAtPointer, so that the ends of the picked segment replace the current
        // point it left.
        if (r.OnSegment) {
            Box.CurPoint = r.NearEnd;
            Box.BranchAnchor = r.FarEnd;
        }
        if (ValidPoint(Box)) Box.PressPos = Box.Points[Box.CurPoint].Pos;
        return false;
    }
    if (Button == 2) {
        if (Down(18) || !Box.Pick(r, Cursor(), -1)) return false;
        // The right button on a point goes to OnRmb and starts no drag; on a segment it grabs the
        // segment.
        if (!r.OnSegment) {
            Box.OnRmb();
            return true;
        }
        Volume_Undo::Drop(nullptr, nullptr);
        GrabSegment(Box, r);
        return true;
    }
    return false;
}

void VoxCurveWeld() {
    SplineBox &Box = m_VoxelSculptTool.CurvesBox;
    if (!VoxelSculptTool::cmExtrudeMode || _CTRL() == 0 || Box.Points.Count() == 0) return;
    // The freshly extruded end is the last point of the list, and the pick has to leave it out to
    // find what lies beneath it.
    const int L = Box.Points.Count() - 1;
    CurvPickResult r;
    if (!Box.Pick(r, curveedit::Cursor(), L) || r.OnSegment || r.Point < 0 || r.Point == L) return;
    if (Box.CurCurve < 0 || Box.CurCurve >= Box.Curves.Count()) return;
    SplineCurve &c = *Box.Curves[Box.CurCurve];
    // Accepts just a two-point curve whose second end is the last point, so older curves are not
    // rewired.
    if (c.Attribs.Count() != 2 || c.Attribs[1].PointIndex != L) return;
    // The curve is moved to the other point before the deletion, so it does not refer to a removed
    // point. As L is the last index, no other point changes its number.
    c.Attribs[1].PointIndex = uint16_t(r.Point);
    c.Dirty = true;
    Box.DelPoint(L);
}

void VoxCurveFrame() {
    using namespace curveedit;
    const int Mode = T::CurrentMode;
    // 1.
    VoxCurveSymmFrame();
    if (Mode != 32 && Mode != 38) {
        PrevActiveH = false;
        return;
    }
    // 2.
    if (Mode == 38) TextStep();
    m_VoxelSculptTool.TextBox.ProfileOnce = true;
    SplineBox &Box = VoxActiveCurveBox();
    // 3.
    if (Box.CurCurve < 0 || Box.CurCurve >= Box.Curves.Count()) {
        Box.CurCurve = -1;
        Box.CurPoint = -1;
    }
    // 4 to 6.
    SyncOptions(Box, Mode);
    // 7.
    Handles(Box);
    // 8.
    OverallSliders(Box);
    // 9.
    DragEnd(Box);
    // 10.
    Drag(Box);
    // Stored after Drag, which still needs the pointer of the previous frame.
    PrevMouseX = Widgets::MouseX;
    PrevMouseY = Widgets::MouseY;
}
