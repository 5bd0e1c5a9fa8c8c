// CameraTracker: turns a list of cameras into a smooth camera path for a rendered frame
// sequence. Positions follow a Bezier spline, forward and up directions TCB splines, all over
// the cumulative chord length normalised to 0 .. 1, so the view moves at constant speed along
// the path. With fewer than two cameras the tracker makes one full turn of the current view
// about the world Y axis (the turntable orbit). Works on the current viewer
// (comms::cRender::s_Viewer, which must be set). Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "comms/core/cSplineBezier.h"
#include "comms/core/cSplineTCB.h"
#include "comms/core/cVec3.h"
#include "comms/render/cViewer.h"

class CameraShortcut;

class CameraTracker {
public:
    CameraTracker() = default;
    CameraTracker(const CameraTracker &) = delete;
    CameraTracker &operator=(const CameraTracker &) = delete;

    // Puts the stored camera state into the current viewer unchanged, updates it and keeps its
    // position, forward and up axes; the viewer stays at that camera.
    void AddCamera(const comms::cViewer::State &Camera);
    // The same for a camera shortcut's stored state; nothing for null.
    void AddCamera(CameraShortcut *Shortcut);
    // Builds the splines (a generated orbit is always closed); false, splines empty, when the
    // path has zero length.
    bool SetupSplines(bool Closed);
    // Places the current viewer at path parameter T (0 .. 1); nothing before a successful
    // SetupSplines.
    void SetCameraFromTime(float T);

    comms::cSplineTCB<comms::cVec3> UpSpline;
    comms::cSplineTCB<comms::cVec3> ForwardSpline;
    comms::cSplineBezier<comms::cVec3> PosSpline;
    DynArray<comms::cVec3, 15> Positions;
    DynArray<comms::cVec3, 15> Forwards;
    DynArray<comms::cVec3, 15> Ups;
};
