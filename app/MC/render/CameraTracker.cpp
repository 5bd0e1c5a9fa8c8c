/*
 * Camera poses are collected as matching entries of three arrays, turned into three splines over
 * one shared parameter and sampled back as viewer placements. Entry k of each array belongs to the
 * same pose, so additions must go to all three. SetupSplines has to follow the last AddCamera; a
 * closed build leaves its closing copy in the arrays, so they must be cleared before another path
 * is collected.
 */
#include "app/MC/render/CameraTracker.h"

#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/render/RenderParams.h"
#include "app/painttools/StdPen.h"
#include "comms/core/cMat3.h"
#include "comms/render/cRender.h"

#include <cstdint>

using comms::cVec3;

namespace {
constexpr int OrbitSteps = 64;
constexpr float OrbitStepDeg = 360.0f / OrbitSteps;
} // namespace

void CameraTracker::AddCamera(const comms::cViewer::State &Camera) {
    comms::cViewer *v = comms::cRender::s_Viewer;
    v->m_State = Camera;
    v->Update();
    Positions.Add(v->m_State.Pos);
    Forwards.Add(v->m_Forward);
    Ups.Add(v->m_Up);
}

void CameraTracker::AddCamera(CameraShortcut *Shortcut) {
    if (Shortcut != nullptr) {
        AddCamera(Shortcut->Camera);
    }
}

bool CameraTracker::SetupSplines(bool Closed) {
    if (Positions.Count() <= 1) {
        Positions.Clear();
        Forwards.Clear();
        Ups.Clear();
        const comms::cViewer *v = comms::cRender::s_Viewer;
        cVec3 P = v->m_State.Pos, F = v->m_Forward, U = v->m_Up;
        const comms::cMat3 R = comms::cMat3::RotationY(RParam.CCW ? -OrbitStepDeg : OrbitStepDeg);
        // Stores 64 poses from 0 to 354.375 degrees in steps of 5.625; the closing copy below
        // supplies the one at 360.
        for (int k = 0; k < OrbitSteps; k++) {
            Positions.Add(P);
            Forwards.Add(F);
            Ups.Add(U);
            P = cVec3::Transform(P, R);
            U = cVec3::Transform(U, R);
            F = cVec3::Transform(F, R);
        }
        Closed = true;
    }
    // The old splines go before the length test, so after a failed build SetCameraFromTime finds
    // no segments and does nothing.
    UpSpline.Free();
    ForwardSpline.Free();
    PosSpline.SetFromKnots(nullptr, 0, comms::cSplineBezier<cVec3>::Open);
    if (Closed) {
        const cVec3 P = Positions[0], F = Forwards[0], U = Ups[0];
        Positions.Add(P);
        Forwards.Add(F);
        Ups.Add(U);
    }
    const int n = Positions.Count();
    DynArray<float> s;
    s.Add(0.0f);
    for (int k = 1; k < n; k++) {
        s.Add(s[k - 1] + (Positions[k] - Positions[k - 1]).Length());
    }
    const float L = s[n - 1];
    // Coinciding positions, such as the orbit of a view standing on the Y axis, would otherwise
    // divide by zero below.
    if (!(L > 0)) {
        return false;
    }
    DynArray<comms::cSplineBezier<cVec3>::Knot> Knots;
    for (int k = 0; k < n; k++) {
        if (k > 0) {
            // Chords of length 1 and 3 give s = 0, 1, 4 and so the parameters 0, 0.25, 1.
            s[k] /= L;
        }
        Knots.Add({Positions[k], s[k], false, false});
        UpSpline.AddValue(s[k], Ups[k], 0.0f, 0.0f, 0.0f);
        ForwardSpline.AddValue(s[k], Forwards[k], 0.0f, 0.0f, 0.0f);
    }
    PosSpline.SetFromKnots(&Knots[0], n, Closed ? comms::cSplineBezier<cVec3>::Closed
                                                 : comms::cSplineBezier<cVec3>::Open);
    return true;
}

void CameraTracker::SetCameraFromTime(float T) {
    comms::cViewer *v = comms::cRender::s_Viewer;
    if (PosSpline.Segments.IsEmpty()) {
        return; // no path was built: the view stays
    }
    const cVec3 P = PosSpline.GetValue(T);
    // Blending unit vectors generally changes their length, so both directions are normalised
    // before the axes are formed.
    const cVec3 U = FastNormalized(UpSpline.GetCurrentValue(T, false, 0.0f));
    const cVec3 F = FastNormalized(ForwardSpline.GetCurrentValue(T, false, 0.0f));
    const cVec3 S = cVec3::Cross(F, U);
    v->m_State.Pos = P;
    v->Update();
    v->m_State.Orient = comms::cMat3::FromVectors(F, S, U).ToQuat();
    v->Update();
}
