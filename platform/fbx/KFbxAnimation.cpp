// Transforms at a time, the kit's time and curves, poses, deformers and cameras.
#include "platform/fbx/KFbxScene.h"

#include <cmath>
#include <cstring>

namespace fbxsdk_2006_11_1 {

namespace {

constexpr double Pi = 3.14159265358979323846;

// Points are row vectors, so the offset sits in row 3 and the leftmost factor of a product acts
// first. Only three cells are written, so a default KFbxMatrix must be the identity. Sign -1 gives
// the inverse move.
KFbxMatrix Translation(const KFbxVector4 &t, double Sign = 1.0) {
    KFbxMatrix m;
    for (int i = 0; i < 3; i++) m.m[3][i] = Sign * t[i];
    return m;
}

KFbxMatrix Scaling(const KFbxVector4 &s) {
    KFbxMatrix m;
    for (int i = 0; i < 3; i++) m.m[i][i] = s[i];
    return m;
}

// The turn mixes the two axes that follow Axis cyclically and leaves Axis itself alone. For Axis
// 2, u is 0 and v is 1, so 90 degrees takes (1, 0, 0) to (0, 1, 0).
KFbxMatrix AxisRotation(int Axis, double Degrees) {
    const double a = Degrees * Pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const int u = (Axis + 1) % 3, v = (Axis + 2) % 3;
    KFbxMatrix m;
    m.m[u][u] = c;
    m.m[u][v] = s;
    m.m[v][u] = -s;
    m.m[v][v] = c;
    return m;
}

// Euler angles applied one axis after the other in the order's sequence (0 XYZ, 1 XZY, 2 YZX,
// 3 YXZ, 4 ZXY, 5 ZYX; others XYZ).
KFbxMatrix EulerRotation(const KFbxVector4 &Degrees, int64_t Order) {
    static const int Axes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    const int *Seq = Axes[Order >= 0 && Order < 6 ? Order : 0];
    KFbxMatrix m;
    // Degrees is indexed by axis, not by place in the sequence: order 4 turns by Degrees[2] first,
    // then Degrees[0], then Degrees[1].
    for (int k = 0; k < 3; k++) m = m * AxisRotation(Seq[k], Degrees[Seq[k]]);
    return m;
}

// For a pure rotation the transpose is the inverse, which is how Local undoes PostRotation; a
// matrix with scaling or translation would not be inverted this way.
KFbxMatrix Transposed(const KFbxMatrix &a) {
    KFbxMatrix t;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) t.m[r][c] = a.m[c][r];
    return t;
}

} // namespace

// Read left to right, a point is scaled about ScalingPivot, shifted, turned about RotationPivot,
// then moved by its offset and T. With pivot x 1 and scale 2, x 3 becomes 2, then 4, then 5.
// RotationOrder applies to R alone; the pre and post rotations stay XYZ.
KFbxMatrix KFbxTransformProps::Local() const {
    const KFbxVector4 &Sp = ScalingPivot, &Rp = RotationPivot;
    return Translation(Sp, -1.0) * Scaling(S) * Translation(Sp) * Translation(ScalingOffset) * Translation(Rp, -1.0) *
           Transposed(EulerRotation(PostRotation, 0)) * EulerRotation(R, RotationOrder) * EulerRotation(PreRotation, 0) *
           Translation(Rp) * Translation(RotationOffset) * Translation(T);
}

void KFbxXMatrix::SetT(const KFbxVector4 &t) {
    T = t;
    Compose();
}

void KFbxXMatrix::SetR(const KFbxVector4 &Degrees) {
    R = Degrees;
    Compose();
}

void KFbxXMatrix::SetS(const KFbxVector4 &s) {
    S = s;
    Compose();
}

// Rebuilds the whole of m from S, R and T, so a setter discards whatever was written to m
// directly, as Inverse does.
void KFbxXMatrix::Compose() {
    const KFbxMatrix c = Scaling(S) * EulerRotation(R, 0) * Translation(T);
    std::memcpy(m, c.m, sizeof(m));
}

KFbxVector4 KFbxXMatrix::GetT() const {
    KFbxVector4 t;
    for (int i = 0; i < 3; i++) t[i] = m[3][i];
    t[3] = 1.0;
    return t;
}

KFbxVector4 KFbxXMatrix::GetR() const {
    // Rows without scaling; the rotation is X, then Y, then Z.
    double r[3][3];
    // Dividing each row by its length removes the scale; a zero row stays zero instead of dividing
    // by zero.
    for (int i = 0; i < 3; i++) {
        const double l = std::sqrt(m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2]);
        for (int j = 0; j < 3; j++) r[i][j] = l > 0.0 ? m[i][j] / l : 0.0;
    }
    KFbxVector4 a;
    // In the X, Y, Z product the cell at row 0, column 2 is minus the sine of the Y angle.
    const double sy = -r[0][2];
    if (std::fabs(sy) < 0.9999999) {
        a[1] = std::asin(sy);
        a[0] = std::atan2(r[1][2], r[2][2]);
        a[2] = std::atan2(r[0][1], r[0][0]);
    } else {
        // With Y at plus or minus 90 degrees, X and Z turn about the same line and cannot be told
        // apart, so Z is set to 0 and X carries the whole turn.
        a[1] = sy > 0.0 ? Pi / 2.0 : -Pi / 2.0;
        a[0] = std::atan2(-r[2][1], r[1][1]);
        a[2] = 0.0;
    }
    for (int i = 0; i < 3; i++) a[i] *= 180.0 / Pi;
    return a;
}

// Gauss-Jordan elimination on m with the identity beside it: once the left half is reduced to the
// identity, the right half holds the inverse.
KFbxXMatrix KFbxXMatrix::Inverse() const {
    double a[4][8];
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            a[r][c] = m[r][c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    for (int c = 0; c < 4; c++) {
        int Pivot = c;
        for (int r = c + 1; r < 4; r++) {
            if (std::fabs(a[r][c]) > std::fabs(a[Pivot][c])) Pivot = r;
        }
        // Written as a negated test so that a NaN pivot is caught too; a singular matrix yields a
        // default KFbxXMatrix, not an error.
        if (!(std::fabs(a[Pivot][c]) > 1e-300)) return KFbxXMatrix();
        if (Pivot != c) {
            for (int k = 0; k < 8; k++) std::swap(a[c][k], a[Pivot][k]);
        }
        // Copied first, because the loop overwrites a[c][c] while the rest of the row still needs
        // the divisor; f below is copied for the same reason.
        const double d = a[c][c];
        for (int k = 0; k < 8; k++) a[c][k] /= d;
        for (int r = 0; r < 4; r++) {
            if (r == c) continue;
            const double f = a[r][c];
            for (int k = 0; k < 8; k++) a[r][k] -= f * a[c][k];
        }
    }
    KFbxXMatrix Inv;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) Inv.m[r][c] = a[r][c + 4];
    return Inv;
}

// The fourth component of v is ignored and taken as 1, so translation always applies.
KFbxVector4 KFbxXMatrix::MultT(const KFbxVector4 &v) const {
    KFbxVector4 o;
    for (int c = 0; c < 3; c++) o[c] = v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c] + m[3][c];
    o[3] = 1.0;
    return o;
}

int64_t KTime::GetFrameLength(ETimeMode Mode, double CustomRate) {
    double Fps;
    switch (Mode) {
    case eFRAMES120: Fps = 120.0; break;
    case eFRAMES100: Fps = 100.0; break;
    case eFRAMES60: Fps = 60.0; break;
    case eFRAMES50: Fps = 50.0; break;
    case eFRAMES48: Fps = 48.0; break;
    case eNTSC_DROP_FRAME:
    case eNTSC_FULL_FRAME: Fps = 30000.0 / 1001.0; break;
    case ePAL: Fps = 25.0; break;
    case eCINEMA: Fps = 24.0; break;
    case eFRAMES1000: Fps = 1000.0; break;
    case eCINEMA_ND: Fps = 24000.0 / 1001.0; break;
    case eCUSTOM: Fps = CustomRate; break;
    case eFRAMES96: Fps = 96.0; break;
    case eFRAMES72: Fps = 72.0; break;
    case eFRAMES59dot94: Fps = 60000.0 / 1001.0; break;
    default: Fps = 30.0; break;
    }
    // The negated tests also turn a NaN CustomRate into length 0, as they do zero, negative and
    // too large rates.
    if (!(Fps > 0.0) || !(Fps <= double(UnitsPerSecond))) return 0;
    return int64_t(std::llround(double(UnitsPerSecond) / Fps));
}

void KTime::SetTime(int Hours, int Minutes, int Seconds, int Frames, int Fields, ETimeMode Mode, double CustomRate) {
    const int64_t Frame = GetFrameLength(Mode, CustomRate);
    // Widening to 64 bits comes before the multiplications, so they do not overflow int. 1 h 2 min
    // 3 s gives 3723 seconds; a field is half a frame, rounded down to a whole unit.
    Value = ((int64_t(Hours) * 60 + Minutes) * 60 + Seconds) * UnitsPerSecond + int64_t(Frames) * Frame + int64_t(Fields) * (Frame / 2);
}

// Times must ascend. Outside the keys the end values hold, and surplus entries in the longer array
// are ignored.
double KFCurve::Evaluate(KTime t) const {
    const size_t n = Times.size() < Values.size() ? Times.size() : Values.size();
    if (n == 0) return Default;
    const int64_t x = t.Get();
    if (x <= Times[0]) return Values[0];
    if (x >= Times[n - 1]) return Values[n - 1];
    size_t lo = 0, hi = n - 1;
    // Throughout, Times[lo] <= x < Times[hi], so the divisor below is never zero, even with
    // duplicate keys. With keys 10 and 20 valued 1 and 3, x 15 gives 2.
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        (Times[mid] <= x ? lo : hi) = mid;
    }
    const double f = double(x - Times[lo]) / double(Times[hi] - Times[lo]);
    return double(Values[lo]) + (double(Values[hi]) - double(Values[lo])) * f;
}

double KFbxCamera::ComputeFieldOfView(double Focal) const {
    if (!(Focal > 0.0)) return 0.0;
    // Twice the angle of half the aperture: width 2 with Focal 25.4 gives a ratio of 1, so 90
    // degrees.
    return 2.0 * std::atan(ApertureWidth * 25.4 * 0.5 / Focal) * 180.0 / Pi;
}

int KFbxPose::Find(const KFbxNode *Node) const {
    for (size_t i = 0; i < Nodes.size(); i++) {
        if (Nodes[i] == Node) return int(i);
    }
    return -1;
}

int KFbxMesh::GetDeformerCount(KFbxDeformer::EDeformerType Type) const {
    int n = 0;
    for (const KFbxDeformer *d : Deformers) n += d->GetDeformerType() == Type ? 1 : 0;
    return n;
}

// The index counts only deformers of Type, since i drops on a match alone: 1 picks the second
// match. A negative or too large i gives null.
KFbxDeformer *KFbxMesh::GetDeformer(int i, KFbxDeformer::EDeformerType Type) const {
    for (KFbxDeformer *d : Deformers) {
        if (d->GetDeformerType() == Type && i-- == 0) return d;
    }
    return nullptr;
}

// Never null: without a valid take, callers get a shared empty node. Otherwise the pointer leads
// into Takes and lasts only until that vector reallocates.
const KFbxTakeNode *KFbxNode::GetCurrentTakeNode() const {
    static const KFbxTakeNode None;
    if (CurrentTake == nullptr || *CurrentTake < 0 || size_t(*CurrentTake) >= Takes.size()) return &None;
    return &Takes[size_t(*CurrentTake)];
}

KFbxXMatrix KFbxNode::GetLocalFromCurrentTake(KTime t) const {
    const KFbxTakeNode *Take = GetCurrentTakeNode();
    // Working on a copy keeps Props unchanged, and channels without a curve retain their static
    // value.
    KFbxTransformProps P = Props;
    for (int i = 0; i < 3; i++) {
        if (Take->Translation[i] != nullptr) P.T[i] = Take->Translation[i]->Evaluate(t);
        if (Take->Rotation[i] != nullptr) P.R[i] = Take->Rotation[i]->Evaluate(t);
        if (Take->Scaling[i] != nullptr) P.S[i] = Take->Scaling[i]->Evaluate(t);
    }
    return KFbxXMatrix(P.Local());
}

KFbxXMatrix KFbxNode::GetGlobalFromCurrentTake(KTime t, EPivotSet) const {
    KFbxXMatrix Global;
    // Up the chain to the root, which stands for no object; the importer bounds the depth.
    for (const KFbxNode *n = this; n != nullptr && n->Parent != nullptr; n = n->Parent) Global = Global * n->GetLocalFromCurrentTake(t);
    return Global;
}

void KFbxScene::FillTakeNameArray(std::vector<std::string> &Names) const { Names = TakeNames; }

// An unknown or null name leaves the current take as it was; among duplicates the first wins.
bool KFbxScene::SetCurrentTake(const char *Name) {
    for (size_t i = 0; i < TakeNames.size(); i++) {
        if (Name != nullptr && TakeNames[i] == Name) {
            CurrentTake = int(i);
            return true;
        }
    }
    return false;
}

const KFbxTakeInfo *KFbxScene::GetTakeInfo(const char *Name) const {
    for (const KFbxTakeInfo &Info : TakeInfos) {
        if (Name != nullptr && Info.mName == Name) return &Info;
    }
    return nullptr;
}

} // namespace fbxsdk_2006_11_1
