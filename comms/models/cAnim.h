// comms::cAnim: skeletal animation. A joint hierarchy, frames sampled at Fps that give every
// joint's pose in model space, and one box per frame. Evaluating a frame or a time writes the
// current pose (CurJoints, CurBounds, CurTimeSec), as plain joint matrices or, given a model,
// as skinning matrices relative to its bind pose; cModel::SetAnim reads that pose.
//
// Evaluation needs every frame to hold one joint per hierarchy entry, every parent inside
// the hierarchy and one box per frame (IsWellFormed). An animation that breaks this
// evaluates to the reset state, draws nothing, and Blend, LerpFrames and Smooth leave it
// alone. With Fps below 1 every evaluation time is 0.
//
// The current state is mutable: const evaluations of one object share and overwrite it.
// CurJoints only grows, so evaluating every frame allocates nothing once it has grown.
// Main thread only; the drawing keeps one font id shared by all animations.
#pragma once

#include "comms/core/cBounds.h"
#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cQuat.h"
#include "comms/core/cStr.h"

namespace comms {

class cModel;

class cAnim {
public:
    // A 4 x 4 matrix of the row-vector convention, stored transposed as 3 x 4:
    // Rows[r] = (M[0][r], M[1][r], M[2][r], M[3][r]). Row r gives output coordinate r of a
    // point (x, y, z, 1); the translation is the fourth float of each row. A pose is a
    // cList<Joint> with one entry per joint of the model, in joint order.
    struct Joint {
        float Rows[3][4];

        // Column 3 of M (projective terms) is dropped.
        static Joint FromMat4(const cMat4 &M);
        // Column 3 becomes (0, 0, 0, 1).
        cMat4 ToMat4() const;
        // The point (p, 1) and the direction v through the matrix.
        cVec3 TransformCoordinate(const cVec3 &p) const;
        cVec3 TransformNormal(const cVec3 &v) const;
    };

    struct Hierarchy {
        cStr Name;
        int Parent = -1; // index in Hierarchies; -1 for a root
    };

    // A joint's pose in model space: scaled per axis, rotated, then moved.
    struct FrameJoint {
        cVec3 Pos = cVec3::Zero;
        cQuat Orient = cQuat::Identity;
        cVec3 Scale = cVec3(1.0f, 1.0f, 1.0f);

        // Rows 0..2 are the rotation's rows times Scale.x, .y, .z; row 3 is (Pos, 1).
        cMat4 ToMat4() const;
        // Pos from row 3, Orient from M's rotation with w >= 0, Scale from M's row lengths.
        void Set(const cMat4 &M);
        // Pos and Scale linearly, Orient along the shorter arc.
        static FrameJoint Lerp(const FrameJoint &A, const FrameJoint &B, float T);
    };

    cList<Hierarchy> Hierarchies;
    cList<cList<FrameJoint> > Frames;
    cList<cBounds> FrameBounds;
    int Fps = 0;
    mutable cList<Joint> CurJoints;
    mutable cBounds CurBounds = cBounds::Empty;
    mutable float CurTimeSec = 0.0f;

    cAnim() = default;
    cAnim(const cAnim &) = delete;
    cAnim &operator=(const cAnim &) = delete;
    ~cAnim() { Free(); }

    // Releases every list; Fps 0, CurBounds empty, CurTimeSec 0.
    void Free();
    // Deep copy of everything, the current state included.
    void Copy(const cAnim &Other);

    // (frames - 1) / Fps with at least two frames and Fps >= 1, else 0.
    float GetDurationSec() const;
    // Every frame holds one joint per hierarchy entry, every parent is -1 or a joint, and
    // there is one box per frame.
    bool IsWellFormed() const;

    // Frame clamped to the frames; CurTimeSec its time.
    void SetFrame(int Frame) const;
    // Interpolated between the two frames around the time; CurTimeSec the time as given,
    // or the clamped frame's time before the first or from the last frame on.
    void SetFrame(float TimeSec) const;
    // The same as skinning matrices: the model's inverse bind pose applied first. Only when
    // the model has one joint per hierarchy entry (else the reset state).
    void SetFrame(int Frame, const cModel &Model) const;
    void SetFrame(float TimeSec, const cModel &Model) const;
    // Advances CurTimeSec, wraps it into the duration and evaluates; true when it wrapped.
    // False and nothing changed without frames.
    bool Step(float DeltaSec) const;
    bool Step(const cModel &Model, float DeltaSec) const;

    // One box per frame around its joint positions.
    void UpdateBounds();
    // One box per frame around the model skinned by that frame (a skinned model with one
    // joint per hierarchy entry); otherwise as UpdateBounds(). Leaves the current state at
    // the last frame and the model's skinned vertices emptied.
    void UpdateBounds(cModel &Model);
    // Moves every frame joint and the current pose by M; boxes are rebuilt from joints.
    void Transform(const cMat4 &M);
    // Every frame's box and joints through M, its scale and shear absorbed into the joints'
    // Scale and Orient. Nothing when the box count differs from the frame count.
    void TransformFrames(const cMat4 &M);
    // The current pose and its box through M.
    void TransformJoints(const cMat4 &M) const;

    // The skeleton of a frame (clamped) or of the current pose in the current world
    // transform: white bones to each parent, the box in green, the names in blue.
    void DrawFrame(int Frame, bool Names, bool Bounds) const;
    void DrawJoints(bool Names, bool Bounds) const;

    // Skinning matrices for Model of several animations sampled at their own times and
    // blended from the back: Weights[k] (clamped to 0..1) is the share of animation k
    // against the blend of all after it. Answers the blended box; Empty, with Joints empty,
    // when there are fewer than two animations, a count does not match or an animation has
    // no frames, is not well formed or has another joint count than Model.
    static cBounds Blend(const cList<const cAnim *> &Anims, const cList<float> &TimesSec, const cList<float> &Weights,
                         cList<Joint> *Joints, const cModel &Model);
    // Every frame joint T of the way towards Other's; only with equal joint and frame counts.
    void LerpFrames(const cAnim &Other, float T);
    // Each inner frame, in order, becomes the halfway pose of its (already smoothed)
    // predecessor and its successor. Only with at least three frames.
    void Smooth();
    // Keeps the frames s .. e - 1 of the rounded frame indices of the times (frame e itself
    // is dropped); nothing when fewer than two would remain.
    void Crop(float StartSec, float EndSec);
    // round(frames x NewFps / Fps) (at least 2) samples spread over the old duration; only
    // with NewFps > 0 other than Fps, Fps >= 1 and at least two frames.
    void ReSample(int NewFps);

private:
    void ResetCur() const;
    void EvalFrame(int Frame, const cModel *Model) const;
    void EvalTime(float TimeSec, const cModel *Model) const;
    bool StepWith(const cModel *Model, float DeltaSec) const;
};

static_assert(sizeof(cAnim::Joint) == 12 * sizeof(float), "a joint is twelve floats");
static_assert(sizeof(cAnim::FrameJoint) == 10 * sizeof(float), "a frame joint is ten floats");

} // namespace comms
