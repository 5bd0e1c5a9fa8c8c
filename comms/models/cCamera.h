// comms::cCamera: playback of animated cameras. A track holds shots, each with its own near
// and far planes, a start frame on a time line shared by all shots (at Fps) and sampled
// frames. Step runs through the shots in list order, forward or backward, wrapping at either
// end, and evaluates the current shot into a viewer state (CurState) that a viewer adopts.
//
// A shot without frames is skipped by playback; a track whose shots are all empty plays as
// one without shots. With Fps below 1 every start and end time and the duration are 0.
// Main thread only.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cQuat.h"
#include "comms/core/cStr.h"
#include "comms/render/cViewer.h"

namespace comms {

class cCamera {
public:
    struct Frame {
        cVec3 Pos = cVec3::Zero;
        cQuat Orient = cQuat::Identity;
        float Fov = 0.0f; // in the unit of the viewer state's FovDeg
    };

    class Camera {
    public:
        cStr Name;
        float Znear = 0.0f, Zfar = 0.0f;
        int StartFrame = 0; // the shot's first frame on the shared time line
        cList<Frame> Frames;

        Camera() = default;
        Camera(const Camera &Other) { *this = Other; }
        Camera &operator=(const Camera &Other);
        ~Camera() { Free(); }
        // Empty name and frames, planes and start frame 0.
        void Free();
    };

    int CurCamera = -1; // the shot being played; -1 when rewound
    int Fps = 0;
    float CurTimeSec = 0.0f; // on the shared time line
    cList<Camera> Cameras;
    // Of it the track writes Pos, Orient, Viewport, InfiniteFarPlane, FovDeg, ZNear, ZFar and
    // Aspect (0: from the viewport).
    cViewer::State CurState;

    // The empty track, as Free leaves it.
    cCamera() { Free(); }
    cCamera(const cCamera &) = delete;
    cCamera &operator=(const cCamera &) = delete;

    // Rewound, Fps 0, time 0, every byte of CurState zero, no shots.
    void Free();
    // Rewound at time 0.
    void Rewind();
    // StartFrame / Fps of shot Index; 0 for an index outside the shots or Fps below 1.
    float GetStartTimeSec(int Index) const;
    // (StartFrame + frames - 1) / Fps of shot Index; 0 in the same cases.
    float GetEndTimeSec(int Index) const;
    // Sum over the shots of frames / Fps; 0 with Fps below 1.
    float CalcDurationSec() const;
    // Advances by DeltaSec and evaluates; true when playback wrapped around an end of the
    // shot list, and true without effect when no shot has frames. From rewound, a step of
    // exactly 0 shows the first shot's first frame and stays rewound; a positive one starts
    // the first shot at its start, a negative one the last shot at its end.
    bool Step(float DeltaSec);
    // The current shot at the current time (clamped to the shot) into CurState; nothing
    // without a current shot with frames. The viewport is the current viewer's.
    void FillCurState();
    // Every frame's position and orientation and the current state through M; near planes
    // scaled by M's smallest axis scale, far planes by its largest.
    void Transform(const cMat4 &M);

private:
    bool IsPlayable(int Index) const;
    // The next playable shot after Index, or before it (Dir -1); -1 when there is none.
    int FindPlayable(int Index, int Dir) const;
    // Planes, aspect and viewport of a shot into CurState.
    void FillShotState(const Camera &Shot);
};

} // namespace comms
