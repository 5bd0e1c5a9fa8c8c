// Blending and reshaping of animations.
#include "comms/models/cAnim.h"
#include "comms/models/cModel.h"

#include <climits>
#include <cmath>

namespace comms {

namespace {

// Two frame indices and the share t of the second. At either end of an animation t is 0, so i1
// then merely has to be a valid index.
struct Sample {
    int i0, i1;
    float t;
};

template <class T> T LerpValue(const T &a, const T &b, float u) { return a + (b - a) * u; }

} // namespace

cBounds cAnim::Blend(const cList<const cAnim *> &Anims, const cList<float> &TimesSec, const cList<float> &Weights,
                     cList<Joint> *Joints, const cModel &Model) {
    // Cleared before the checks, so that a refused blend does not leave an older pose in Joints.
    Joints->Clear();
    const int N = Anims.Count();
    // The last animation is the base that the others are laid over and needs no weight, so N - 1
    // weights are enough.
    if (N < 2 || TimesSec.Count() != N || Weights.Count() < N - 1) {
        return cBounds::Empty;
    }
    for (const cAnim *a : Anims) {
        if (a == nullptr || a->Frames.IsEmpty() || a->Hierarchies.Count() != Model.Joints.Count() ||
            !a->IsWellFormed()) {
            return cBounds::Empty;
        }
    }
    const int J = Anims[0]->Hierarchies.Count();
    cList<Sample> Samples;
    cList<float> w;
    if (!Samples.SetCountUnfilled(N) || !w.SetCountUnfilled(Weights.Count()) || !Joints->SetCountUnfilled(J)) {
        Joints->Clear();
        return cBounds::Empty;
    }
    for (int i = 0; i < Weights.Count(); i++) {
        // Turned into the share of everything behind animation i, the factor the interpolations
        // below take. Weights 0.25 and 0.5 over three animations give 0.75 and 0.5, hence final
        // shares of 0.25, 0.375 and 0.375. A NaN weight counts as 0, since fmax returns its other
        // operand.
        w[i] = 1.0f - std::fmin(std::fmax(Weights[i], 0.0f), 1.0f);
    }
    for (int i = 0; i < N; i++) {
        const cAnim &a = *Anims[i];
        const int Last = a.Frames.Count() - 1;
        const float f = float(a.Fps) * TimesSec[i];
        if (!(f > 0.0f)) {
            Samples[i] = {0, Last > 0 ? 1 : 0, 0.0f};
        } else if (f >= float(Last)) {
            Samples[i] = {Last, Last, 0.0f};
        } else {
            const int i0 = int(std::floor(f));
            Samples[i] = {i0, i0 + 1 < Last ? i0 + 1 : Last, f - float(i0)};
        }
    }
    // Reads the frames directly instead of calling SetFrame, so the animations' own current poses
    // stay as they were and one animation may appear twice at different times.
    const auto JointOf = [&](int i, int j) {
        const cAnim &a = *Anims[i];
        const Sample &s = Samples[i];
        return FrameJoint::Lerp(a.Frames[s.i0][j], a.Frames[s.i1][j], s.t);
    };
    const cList<cMat4> &BindInv = Model.GetBindPoseInv();
    for (int j = 0; j < J; j++) {
        const FrameJoint A = JointOf(N - 2, j), B = JointOf(N - 1, j);
        cVec3 P = LerpValue(A.Pos, B.Pos, w[N - 2]), S = LerpValue(A.Scale, B.Scale, w[N - 2]);
        cQuat Q = cQuat::Slerp(A.Orient, B.Orient, w[N - 2], true);
        // Folds from the back: P, Q and S hold the blend of all animations after k, and each pass
        // lays animation k over it.
        for (int k = N - 3; k >= 0; k--) {
            const FrameJoint K = JointOf(k, j);
            P = LerpValue(K.Pos, P, w[k]);
            Q = cQuat::Slerp(K.Orient, Q, w[k], true);
            S = LerpValue(K.Scale, S, w[k]);
        }
        // The same order as FrameJoint::ToMat4, scale, rotation, then move, with the inverse bind
        // pose in front.
        const cMat4 M = cMat4::Mul(cMat4::Mul(cMat4::Mul(BindInv[j], cMat4::Scaling(S)), Q.ToMat4()),
                                   cMat4::Translation(P));
        (*Joints)[j] = Joint::FromMat4(M);
    }
    const auto BoxOf = [&](int i) {
        const cAnim &a = *Anims[i];
        const Sample &s = Samples[i];
        return cBounds::Lerp(a.FrameBounds[s.i0], a.FrameBounds[s.i1], s.t);
    };
    // The boxes are folded with the same shares as the joints; the result is an interpolation, not
    // a measurement of the blended skin.
    cBounds Box = cBounds::Lerp(BoxOf(N - 2), BoxOf(N - 1), w[N - 2]);
    for (int k = N - 3; k >= 0; k--) {
        Box = cBounds::Lerp(BoxOf(k), Box, w[k]);
    }
    return Box;
}

void cAnim::LerpFrames(const cAnim &Other, float T) {
    if (Hierarchies.Count() != Other.Hierarchies.Count() || Frames.Count() != Other.Frames.Count() ||
        !IsWellFormed() || !Other.IsWellFormed()) {
        return;
    }
    for (int k = 0; k < Frames.Count(); k++) {
        for (int j = 0; j < Frames[k].Count(); j++) {
            // The boxes keep their old values; UpdateBounds refits them. T is not clamped, so
            // values outside 0..1 extrapolate.
            Frames[k][j] = FrameJoint::Lerp(Frames[k][j], Other.Frames[k][j], T);
        }
    }
}

void cAnim::Smooth() {
    if (Frames.Count() < 3 || !IsWellFormed()) {
        return;
    }
    for (int k = 0; k + 2 < Frames.Count(); k++) {
        for (int j = 0; j < Frames[k + 1].Count(); j++) {
            // Works in place, and the frame's own old pose drops out. Positions 0, 8, 4, 10 become
            // 0, 2, 6, 10: first (0 + 4) / 2, then (2 + 10) / 2. Both end frames stay.
            Frames[k + 1][j] = FrameJoint::Lerp(Frames[k][j], Frames[k + 2][j], 0.5f);
        }
    }
}

void cAnim::Crop(float StartSec, float EndSec) {
    if (Frames.Count() < 2) {
        return;
    }
    const int Last = Frames.Count() - 1;
    // Limited as floats first, so that no huge or NaN time reaches an int.
    const auto Index = [&](float Sec) {
        const float f = std::floor(Sec * float(Fps) + 0.5f);
        return !(f > 0.0f) ? 0 : f >= float(Last) ? Last : int(f);
    };
    // With 61 frames at 30 Fps, times 0.5 and 1.5 give s = 15 and e = 45, which keeps frames 15 to
    // 44.
    const int s = Index(StartSec), e = Index(EndSec);
    if (e - s < 2) {
        return;
    }
    const auto Keep = [&](auto &List) {
        // The tail goes first, while e still counts from the old start. The count tests allow for
        // a box list shorter than the frames, as Crop does not require a well-formed animation.
        if (List.Count() > e) {
            List.RemoveAt(e, List.Count() - e);
        }
        List.RemoveAt(0, s < List.Count() ? s : List.Count());
    };
    Keep(Frames);
    Keep(FrameBounds);
}

void cAnim::ReSample(int NewFps) {
    if (NewFps <= 0 || NewFps == Fps || Fps < 1 || Frames.Count() < 2 || !IsWellFormed()) {
        return;
    }
    // 31 frames taken from 30 to 60 Fps give 62 samples, 1/61 s apart, the first at 0 and the last
    // on the final frame.
    const float Want = std::floor(float(Frames.Count()) * float(NewFps) / float(Fps) + 0.5f);
    if (!(Want < float(INT_MAX / 2))) {
        return;
    }
    const int n = Want < 2.0f ? 2 : int(Want);
    const float d = float(Frames.Count() - 1) / float(Fps);
    // Sampling overwrites the current pose of the object it runs on, so a copy is sampled and this
    // animation's own pose survives.
    cAnim Source;
    Source.Copy(*this);
    // Built aside and swapped in whole, so that running out of memory loses nothing.
    cList<cList<FrameJoint> > NewFrames;
    cList<cBounds> NewBounds;
    if (!NewFrames.SetCountUnfilled(n) || !NewBounds.SetCountUnfilled(n)) {
        return;
    }
    for (int i = 0; i < n; i++) {
        Source.SetFrame(float(i) / float(n - 1) * d);
        cList<FrameJoint> &f = NewFrames[i];
        if (!f.SetCountUnfilled(Source.CurJoints.Count())) {
            return;
        }
        for (int j = 0; j < f.Count(); j++) {
            // Evaluated without a model, CurJoints holds plain model-space poses, which Set can
            // split back into position, rotation and scale.
            f[j].Set(Source.CurJoints[j].ToMat4());
        }
        NewBounds[i] = Source.CurBounds;
    }
    Frames = NewFrames;
    FrameBounds = NewBounds;
    Fps = NewFps;
}

} // namespace comms
