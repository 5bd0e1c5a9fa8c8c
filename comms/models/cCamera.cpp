/*
 * Plays a list of camera shots by turning a time on the shared time line into one viewer state.
 * Step moves CurTimeSec, asks FindPlayable for another shot when the time leaves the current one,
 * and then has FillCurState blend two neighbouring frames into CurState. CurCamera and CurTimeSec
 * belong together: whoever switches the shot must also set a time inside it, because FillCurState
 * clamps to the shot named by CurCamera.
 */
#include "comms/models/cCamera.h"

#include "comms/render/cRender.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace comms {

cCamera::Camera &cCamera::Camera::operator=(const Camera &Other) {
    if (&Other != this) {
        Name = Other.Name;
        Znear = Other.Znear;
        Zfar = Other.Zfar;
        StartFrame = Other.StartFrame;
        Frames = Other.Frames;
    }
    return *this;
}

void cCamera::Camera::Free() {
    Name = "";
    Znear = 0.0f;
    Zfar = 0.0f;
    StartFrame = 0;
    Frames.Free();
}

void cCamera::Free() {
    CurCamera = -1;
    Fps = 0;
    CurTimeSec = 0.0f;
    // Zeroing raw bytes is valid only while the state is trivially copyable, so the build stops if
    // a member with its own copy logic is added.
    static_assert(std::is_trivially_copyable<cViewer::State>::value, "the viewer state is plain data");
    std::memset(static_cast<void *>(&CurState), 0, sizeof(CurState));
    Cameras.Free();
}

// CurState keeps the last evaluated view until the next Step writes over it.
void cCamera::Rewind() {
    CurCamera = -1;
    CurTimeSec = 0.0f;
}

float cCamera::GetStartTimeSec(int Index) const {
    if (Index < 0 || Index >= Cameras.Count() || Fps < 1) {
        return 0.0f;
    }
    return float(Cameras[Index].StartFrame) / float(Fps);
}

float cCamera::GetEndTimeSec(int Index) const {
    if (Index < 0 || Index >= Cameras.Count() || Fps < 1) {
        return 0.0f;
    }
    const Camera &c = Cameras[Index];
    // This is the time of the last frame itself: 31 frames from frame 30 at 30 per second run from
    // 1.0 to 2.0. CalcDurationSec counts 31 / 30 for the same shot, one frame interval more.
    return (float(c.StartFrame) + float(c.Frames.Count()) - 1.0f) / float(Fps);
}

float cCamera::CalcDurationSec() const {
    if (Fps < 1) {
        return 0.0f;
    }
    float Sum = 0.0f;
    for (const Camera &c : Cameras) {
        Sum += float(c.Frames.Count()) / float(Fps);
    }
    return Sum;
}

bool cCamera::IsPlayable(int Index) const {
    return Index >= 0 && Index < Cameras.Count() && !Cameras[Index].Frames.IsEmpty();
}

int cCamera::FindPlayable(int Index, int Dir) const {
    // Clamping to -1..Count lets callers pass either value to search from an end: -1 with Dir 1
    // first tests shot 0, Count with Dir -1 the last shot. Index itself is not tested.
    int i = Index < -1 ? -1 : Index > Cameras.Count() ? Cameras.Count() : Index;
    for (i += Dir; i >= 0 && i < Cameras.Count(); i += Dir) {
        if (!Cameras[i].Frames.IsEmpty()) {
            return i;
        }
    }
    return -1;
}

void cCamera::FillShotState(const Camera &Shot) {
    CurState.Aspect = 0.0f;
    CurState.InfiniteFarPlane = true;
    // Without a current viewer, the viewport stays as it was.
    if (cRender::s_Viewer != nullptr) {
        CurState.Viewport = cRender::s_Viewer->m_State.Viewport;
    }
    CurState.ZNear = Shot.Znear;
    CurState.ZFar = Shot.Zfar;
}

void cCamera::FillCurState() {
    if (!IsPlayable(CurCamera)) {
        return;
    }
    const Camera &c = Cameras[CurCamera];
    const float s = GetStartTimeSec(CurCamera), e = GetEndTimeSec(CurCamera);
    float t = CurTimeSec;
    // The negated comparisons also catch a NaN time, which becomes the shot's start.
    if (!(t > s)) {
        t = s;
    }
    if (!(t < e)) {
        t = e;
    }
    const float f = float(Fps) * (t - s);
    FillShotState(c);
    const int K = c.Frames.Count();
    // The strict bounds keep i + 1 inside the frames. With 3 frames, f = 1.25 blends frames 1 and
    // 2 at u = 0.25; f = 2 takes the last frame below without blending.
    if (f > 0.0f && f < float(K - 1)) {
        const int i = int(std::floor(f));
        const float u = f - float(i);
        const Frame &a = c.Frames[i], &b = c.Frames[i + 1];
        CurState.Pos = a.Pos + (b.Pos - a.Pos) * u;
        CurState.FovDeg = a.Fov + (b.Fov - a.Fov) * u;
        CurState.Orient = cQuat::Slerp(a.Orient, b.Orient, u, true);
        return;
    }
    const Frame &k = f > 0.0f ? c.Frames[K - 1] : c.Frames[0];
    CurState.Pos = k.Pos;
    CurState.Orient = k.Orient;
    CurState.FovDeg = k.Fov;
}

bool cCamera::Step(float DeltaSec) {
    const int First = FindPlayable(-1, 1), Last = FindPlayable(Cameras.Count(), -1);
    if (First < 0) {
        return true;
    }
    if (CurCamera == -1) {
        // FillCurState would do nothing here, as CurCamera is still -1, so the first frame is
        // copied directly.
        if (DeltaSec == 0.0f) {
            const Camera &c = Cameras[First];
            FillShotState(c);
            CurState.Pos = c.Frames[0].Pos;
            CurState.Orient = c.Frames[0].Orient;
            CurState.FovDeg = c.Frames[0].Fov;
            return false;
        }
        CurCamera = DeltaSec > 0.0f ? First : Last;
        CurTimeSec = DeltaSec > 0.0f ? GetStartTimeSec(First) : GetEndTimeSec(Last);
        FillCurState();
        return false;
    }
    bool Wrapped = false;
    CurTimeSec += DeltaSec;
    if (DeltaSec >= 0.0f) {
        // Time beyond the end is dropped: with an end at 2.0, a step of 0.1 from 1.95 enters the
        // next shot exactly at its start. One call therefore changes the shot at most once,
        // however large the step.
        if (CurTimeSec > GetEndTimeSec(CurCamera) || !IsPlayable(CurCamera)) {
            const int Next = FindPlayable(CurCamera, 1);
            Wrapped = Next < 0;
            CurCamera = Wrapped ? First : Next;
            CurTimeSec = GetStartTimeSec(CurCamera);
        }
    } else if (GetStartTimeSec(CurCamera) > CurTimeSec || !IsPlayable(CurCamera)) {
        const int Prev = FindPlayable(CurCamera, -1);
        Wrapped = Prev < 0;
        CurCamera = Wrapped ? Last : Prev;
        CurTimeSec = GetEndTimeSec(CurCamera);
    }
    FillCurState();
    return Wrapped;
}

void cCamera::Transform(const cMat4 &M) {
    const cQuat q = M.ToQuat();
    const cVec3 s = M.GetScaling();
    // A shot has a single near and far distance, so under uneven scaling the widest range is
    // taken: scales 1, 2 and 4 keep Znear and multiply Zfar by 4.
    const float Lo = std::fmin(s.x, std::fmin(s.y, s.z)), Hi = std::fmax(s.x, std::fmax(s.y, s.z));
    for (Camera &c : Cameras) {
        c.Znear *= Lo;
        c.Zfar *= Hi;
        for (Frame &f : c.Frames) {
            f.Pos = cVec3::TransformCoordinate(f.Pos, M);
            f.Orient = cQuat::Mul(f.Orient, q);
        }
    }
    // The state already evaluated moves too, so it matches the shots before the next Step.
    CurState.ZNear *= Lo;
    CurState.ZFar *= Hi;
    CurState.Pos = cVec3::TransformCoordinate(CurState.Pos, M);
    CurState.Orient = cQuat::Mul(CurState.Orient, q);
}

} // namespace comms
