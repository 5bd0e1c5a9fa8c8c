/*
 * Turns stored frames into a current pose, then measures, moves and draws it. The SetFrame and
 * Step overloads lead into EvalFrame or EvalTime, which clear the mutable pose, check the lists,
 * build a model-space matrix per joint and, given a model, put its inverse bind pose in front.
 * Stepping keeps its clock in CurTimeSec, so setting a frame in between also moves the clock.
 * Edits to the stored frames do not refresh the current pose by themselves, except in Transform,
 * which moves both.
 */
#include "comms/models/cAnim.h"

#include "comms/core/cMath.h"
#include "comms/models/cModel.h"
#include "comms/render/cRender.h"

#include <cmath>

namespace comms {

// Frame joints ---------------------------------------------------------------------------

cMat4 cAnim::FrameJoint::ToMat4() const {
    const cMat3 R = Orient.ToMat3();
    const float s[3] = {Scale.x, Scale.y, Scale.z};
    cMat4 M;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            // Scaling whole rows puts the scale before the rotation for row vectors, so Scale (2,
            // 1, 1) stretches along the joint's own x axis, not the model's.
            M.m[r][c] = R.m[r][c] * s[r];
        }
        M.m[r][3] = 0.0f;
    }
    M.m[3][0] = Pos.x;
    M.m[3][1] = Pos.y;
    M.m[3][2] = Pos.z;
    M.m[3][3] = 1.0f;
    return M;
}

void cAnim::FrameJoint::Set(const cMat4 &M) {
    Pos = cVec3(M.m[3][0], M.m[3][1], M.m[3][2]);
    cQuat q = M.ToQuat();
    // q and -q are the same rotation, and the root below yields w >= 0. Without the flip, (0, 0,
    // 0.6, -0.8) would come back as (0, 0, 0.6, 0.8), the opposite turn.
    if (q.w < 0.0f) {
        q = cQuat(-q.x, -q.y, -q.z, -q.w);
    }
    // w rebuilt from x, y, z as the file formats do, so a stored pose reads back the same.
    const float ww = 1.0f - (q.x * q.x + q.y * q.y + q.z * q.z);
    // Rounding can push x, y, z slightly past unit length; the clamp keeps the root from turning
    // that into NaN.
    q.w = std::sqrt(std::fmin(std::fmax(ww, 0.0f), 1.0f));
    Orient = q;
    Scale = M.GetScaling();
}

cAnim::FrameJoint cAnim::FrameJoint::Lerp(const FrameJoint &A, const FrameJoint &B, float T) {
    FrameJoint r;
    r.Pos = A.Pos + (B.Pos - A.Pos) * T;
    r.Orient = cQuat::Slerp(A.Orient, B.Orient, T, true);
    r.Scale = A.Scale + (B.Scale - A.Scale) * T;
    return r;
}

// Lifetime -------------------------------------------------------------------------------

void cAnim::Free() {
    Hierarchies.Free();
    Frames.Free();
    FrameBounds.Free();
    Fps = 0;
    CurJoints.Free();
    CurBounds = cBounds::Empty;
    CurTimeSec = 0.0f;
}

void cAnim::Copy(const cAnim &Other) {
    if (&Other == this) {
        return;
    }
    Hierarchies = Other.Hierarchies;
    Frames = Other.Frames;
    FrameBounds = Other.FrameBounds;
    Fps = Other.Fps;
    CurJoints = Other.CurJoints;
    CurBounds = Other.CurBounds;
    CurTimeSec = Other.CurTimeSec;
}

float cAnim::GetDurationSec() const {
    // N frames enclose N - 1 intervals: 31 frames at 30 Fps last 1 second.
    return Fps >= 1 && Frames.Count() >= 2 ? float(Frames.Count() - 1) / float(Fps) : 0.0f;
}

namespace {

// Checks the range alone. Parents need not precede their children, because poses are already in
// model space and no chain is walked.
bool ParentsValid(const cList<cAnim::Hierarchy> &Hierarchies) {
    for (const cAnim::Hierarchy &h : Hierarchies) {
        if (h.Parent < -1 || h.Parent >= Hierarchies.Count()) {
            return false;
        }
    }
    return true;
}

} // namespace

bool cAnim::IsWellFormed() const {
    if (FrameBounds.Count() < Frames.Count() || !ParentsValid(Hierarchies)) {
        return false;
    }
    for (const cList<FrameJoint> &f : Frames) {
        if (f.Count() != Hierarchies.Count()) {
            return false;
        }
    }
    return true;
}

// Evaluation -----------------------------------------------------------------------------

void cAnim::ResetCur() const {
    CurTimeSec = 0.0f;
    CurJoints.Clear();
    CurBounds = cBounds::Empty;
}

void cAnim::EvalFrame(int Frame, const cModel *Model) const {
    // Reset before any test, so that each early return leaves an empty pose rather than the
    // previous one.
    ResetCur();
    const int H = Hierarchies.Count();
    if (Frames.IsEmpty() || (Model != nullptr && Model->Joints.Count() != H)) {
        return;
    }
    const int n = Frame < 0 ? 0 : Frame >= Frames.Count() ? Frames.Count() - 1 : Frame;
    const cList<FrameJoint> &f = Frames[n];
    // The resize stands last in the chain: a failed check must leave CurJoints empty, not sized
    // with unfilled entries.
    if (f.Count() != H || FrameBounds.Count() < Frames.Count() || !ParentsValid(Hierarchies) ||
        !CurJoints.SetCountUnfilled(H)) {
        return;
    }
    const cMat4 *BindInv = Model != nullptr ? Model->GetBindPoseInv().ToPtr() : nullptr;
    for (int j = 0; j < H; j++) {
        const cMat4 M = f[j].ToMat4();
        // The left factor acts first: the inverse bind pose takes a vertex into the joint's space,
        // then M carries it out to the animated place.
        CurJoints[j] = Joint::FromMat4(BindInv != nullptr ? cMat4::Mul(BindInv[j], M) : M);
    }
    CurBounds = FrameBounds[n];
    CurTimeSec = Fps >= 1 ? float(n) / float(Fps) : 0.0f;
}

void cAnim::EvalTime(float TimeSec, const cModel *Model) const {
    ResetCur();
    const int H = Hierarchies.Count();
    if (Frames.IsEmpty() || (Model != nullptr && Model->Joints.Count() != H)) {
        return;
    }
    const int Last = Frames.Count() - 1;
    const float f = Fps >= 1 ? float(Fps) * TimeSec : 0.0f;
    // Written as a negation so that a NaN time also lands on frame 0 instead of reaching the int
    // conversion below.
    if (!(f > 0.0f)) {
        EvalFrame(0, Model);
        return;
    }
    // From here on f is below Last, which makes i + 1 a valid frame and also covers an animation
    // of one frame.
    if (f >= float(Last)) {
        EvalFrame(Last, Model);
        return;
    }
    const int i = int(std::floor(f));
    // At 30 Fps, 0.25 s gives f = 7.5: frames 7 and 8 mixed half and half.
    const float t = f - float(i);
    const cList<FrameJoint> &A = Frames[i], &B = Frames[i + 1];
    if (A.Count() != H || B.Count() != H || FrameBounds.Count() < Frames.Count() || !ParentsValid(Hierarchies) ||
        !CurJoints.SetCountUnfilled(H)) {
        return;
    }
    const cMat4 *BindInv = Model != nullptr ? Model->GetBindPoseInv().ToPtr() : nullptr;
    for (int j = 0; j < H; j++) {
        const cMat4 M = FrameJoint::Lerp(A[j], B[j], t).ToMat4();
        CurJoints[j] = Joint::FromMat4(BindInv != nullptr ? cMat4::Mul(BindInv[j], M) : M);
    }
    CurBounds = cBounds::Lerp(FrameBounds[i], FrameBounds[i + 1], t);
    CurTimeSec = TimeSec;
}

void cAnim::SetFrame(int Frame) const { EvalFrame(Frame, nullptr); }
void cAnim::SetFrame(float TimeSec) const { EvalTime(TimeSec, nullptr); }
void cAnim::SetFrame(int Frame, const cModel &Model) const { EvalFrame(Frame, &Model); }
void cAnim::SetFrame(float TimeSec, const cModel &Model) const { EvalTime(TimeSec, &Model); }

bool cAnim::StepWith(const cModel *Model, float DeltaSec) const {
    if (Frames.IsEmpty()) {
        return false;
    }
    CurTimeSec += DeltaSec;
    const float d = GetDurationSec();
    // A time exactly at the duration does not wrap, so the last frame is still shown.
    const bool Wrapped = CurTimeSec > d;
    if (Wrapped) {
        CurTimeSec = cMath::Periodic(CurTimeSec, 0.0f, d, nullptr);
    }
    // EvalTime resets CurTimeSec first; the new time survives because it is passed by value. A
    // time below 0 is clamped to frame 0, which puts the clock back to 0.
    EvalTime(CurTimeSec, Model);
    return Wrapped;
}

bool cAnim::Step(float DeltaSec) const { return StepWith(nullptr, DeltaSec); }
bool cAnim::Step(const cModel &Model, float DeltaSec) const { return StepWith(&Model, DeltaSec); }

// Bounds and transforms ------------------------------------------------------------------

void cAnim::UpdateBounds() {
    FrameBounds.SetCount(Frames.Count(), cBounds::Empty);
    for (int k = 0; k < Frames.Count() && k < FrameBounds.Count(); k++) {
        for (const FrameJoint &j : Frames[k]) {
            // Skin that reaches past the joints is not covered; the overload taking a model
            // measures the skin itself.
            FrameBounds[k].Add(j.Pos);
        }
    }
}

void cAnim::UpdateBounds(cModel &Model) {
    FrameBounds.Free();
    if (Model.IsStatic || Model.Joints.Count() != Hierarchies.Count()) {
        UpdateBounds();
        return;
    }
    // Sized first: evaluating a frame needs one box per frame.
    FrameBounds.SetCount(Frames.Count(), cBounds::Empty);
    for (int k = 0; k < FrameBounds.Count(); k++) {
        // The order matters: SetFrame fills CurJoints with skinning matrices, SetAnim hands them
        // to the model, and CalcBounds then measures that pose.
        SetFrame(k, Model);
        Model.SetAnim(CurJoints);
        FrameBounds[k] = Model.CalcBounds();
    }
    Model.ClearStaticVertices();
}

void cAnim::Transform(const cMat4 &M) {
    // Just the rotation of M reaches the joints' orientation and Scale stays as it is. A scale in
    // M therefore spreads the joints apart without enlarging them; TransformFrames carries it into
    // Scale.
    const cQuat q = M.ToQuat();
    for (cList<FrameJoint> &f : Frames) {
        for (FrameJoint &j : f) {
            j.Pos = cVec3::TransformCoordinate(j.Pos, M);
            j.Orient = cQuat::Mul(j.Orient, q);
        }
    }
    UpdateBounds();
    for (Joint &j : CurJoints) {
        // M goes on the right, after whatever the matrix already does, so this suits plain poses
        // and skinning matrices alike.
        j = Joint::FromMat4(cMat4::Mul(j.ToMat4(), M));
    }
    // All eight corners: the two corners alone turn into an inverted box under a rotation.
    CurBounds = cBounds::Transform(CurBounds, M);
}

void cAnim::TransformFrames(const cMat4 &M) {
    if (FrameBounds.Count() != Frames.Count()) {
        return;
    }
    for (int k = 0; k < Frames.Count(); k++) {
        FrameBounds[k] = cBounds::Transform(FrameBounds[k], M);
        for (FrameJoint &j : Frames[k]) {
            // Goes through a full matrix so that scale is picked up: a uniform 2 turns Scale (1,
            // 1, 1) into (2, 2, 2) and doubles Pos. The current pose keeps its old values until
            // the next evaluation.
            j.Set(cMat4::Mul(j.ToMat4(), M));
        }
    }
}

// Changes the evaluated pose and not the frames, so the next SetFrame or Step discards it.
void cAnim::TransformJoints(const cMat4 &M) const {
    CurBounds = cBounds::Transform(CurBounds, M);
    for (Joint &j : CurJoints) {
        j = Joint::FromMat4(cMat4::Mul(j.ToMat4(), M));
    }
}

// Drawing --------------------------------------------------------------------------------

namespace {

// The twelve edges of a box that is not inverted.
void DrawBox(const cBounds &Box, const cColor &Color) {
    if (Box.Min.x > Box.Max.x || Box.Min.y > Box.Max.y || Box.Min.z > Box.Max.z) {
        return;
    }
    cVec3 p[8];
    for (int k = 0; k < 8; k++) {
        // Bits 0, 1 and 2 of k choose Max on x, y and z: corner 5 is (Max.x, Min.y, Max.z).
        p[k] = cVec3((k & 1) != 0 ? Box.Max.x : Box.Min.x, (k & 2) != 0 ? Box.Max.y : Box.Min.y,
                     (k & 4) != 0 ? Box.Max.z : Box.Min.z);
    }
    for (int k = 0; k < 8; k++) {
        for (const int Bit : {1, 2, 4}) {
            // An edge joins two corners that differ in one bit. Starting from the corner with that
            // bit clear draws each edge once: 8 x 3 / 2 = 12.
            if ((k & Bit) == 0) {
                cModelDraw::DrawLine(p[k], p[k | Bit], Color);
            }
        }
    }
}

// Bones, box and names of joints whose points PointOf gives.
template <class PointOf>
void DrawSkeleton(const cList<cAnim::Hierarchy> &Hierarchies, const PointOf &Point, const cBounds &Box, bool Names,
                  bool Bounds, int *Font, int *FontGeneration) {
    for (int i = 0; i < Hierarchies.Count(); i++) {
        if (Hierarchies[i].Parent >= 0) {
            cModelDraw::DrawLine(Point(Hierarchies[i].Parent), Point(i), cColor::White);
        }
    }
    if (Bounds) {
        DrawBox(Box, cColor::Green);
    }
    if (!Names) {
        return;
    }
    // The font id is looked up again when the renderer's generation has changed, and also while
    // the last lookup gave -1.
    if (*FontGeneration != cRender::GetGeneration() || *Font == -1) {
        *Font = cModelDraw::GetFontID("Calibri 11");
        *FontGeneration = cRender::GetGeneration();
    }
    const cMat4 World = cRender::GetWorldMatrix();
    // The name positions are taken through World by hand below, so the world matrix must be
    // identity meanwhile or it would be applied twice. The caller's matrix is put back afterwards.
    cRender::SetWorldMatrix(cMat4::Identity);
    for (int i = 0; i < Hierarchies.Count(); i++) {
        cModelDraw::DrawString(*Font, Hierarchies[i].Name.ToCharPtr(), cVec3::TransformCoordinate(Point(i), World),
                               1 | 4, cColor::Blue);
    }
    cRender::SetWorldMatrix(World);
}

} // namespace

void cAnim::DrawFrame(int Frame, bool Names, bool Bounds) const {
    // The check covers the indexing of f and FrameBounds below. The stored frame is drawn
    // directly, leaving the current pose untouched.
    if (Frames.IsEmpty() || !IsWellFormed()) {
        return;
    }
    const int n = Frame < 0 ? 0 : Frame >= Frames.Count() ? Frames.Count() - 1 : Frame;
    const cList<FrameJoint> &f = Frames[n];
    static int Font = -1, FontGeneration = -1;
    DrawSkeleton(
        Hierarchies, [&](int i) { return f[i].Pos; }, FrameBounds[n], Names, Bounds, &Font, &FontGeneration);
}

void cAnim::DrawJoints(bool Names, bool Bounds) const {
    if (CurJoints.IsEmpty() || CurJoints.Count() < Hierarchies.Count() || !ParentsValid(Hierarchies)) {
        return;
    }
    static int Font = -1, FontGeneration = -1;
    DrawSkeleton(
        Hierarchies,
        [&](int i) {
            const Joint &j = CurJoints[i];
            // This is the joint's position in a pose evaluated without a model. In a skinning
            // matrix the same column is where the model's origin lands.
            return cVec3(j.Rows[0][3], j.Rows[1][3], j.Rows[2][3]);
        },
        CurBounds, Names, Bounds, &Font, &FontGeneration);
}

} // namespace comms
