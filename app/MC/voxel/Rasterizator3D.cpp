/*
 * Sweeps a triangle from corners A to corners B and visits the voxels it passes, slice by slice.
 * Rasterize and Rasterize2 pick Axis and set SweepT, each corner's progress from A to B, before
 * RasterizeSlice hands the slice to the 2D scanner with Axis turned into depth. Scanned points
 * arrive at the five-argument OnPoint, which restores the voxel coordinates for the six-argument
 * one, where VRast3D writes the volume. Axis and SweepT are shared state, so an instance can run
 * one sweep at a time.
 */
#include "app/MC/voxel/Rasterizator3D.h"

#include "app/MC/voxel/VolumeObject.h"
#include "comms/core/cMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using comms::cVec3;

namespace {

float Comp(const cVec3 &p, int Axis) { return Axis == 0 ? p.x : (Axis == 1 ? p.y : p.z); }

bool Finite(const cVec3 &p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Past 2^29 the 2D scanner drops every slice, and a walk in unit steps out there would never
// end in float; such sweeps produce nothing at once.
constexpr float MaxCoord = 536870912.0f;

bool Usable(const cVec3 &p) { return Finite(p) && std::fabs(p.x) <= MaxCoord && std::fabs(p.y) <= MaxCoord && std::fabs(p.z) <= MaxCoord; }

bool AllFinite(const cVec3 *A, const cVec3 *B) {
    for (int k = 0; k < 3; k++) {
        if (!Usable(A[k]) || !Usable(B[k])) {
            return false;
        }
    }
    return true;
}

} // namespace

// Blends the corners' progress with u weighting corner 1 and v corner 2: SweepT {0, 1, 0.5} at u =
// v = 0.5 gives t = 0.75.
void Rasterizator3D::OnPoint(int x, int y, float depth, float u, float v) {
    const float t = SweepT[0] + (SweepT[1] - SweepT[0]) * u + (SweepT[2] - SweepT[0]) * v;
    // Slices may reach beyond A or B at some corners, and this trims those parts; the negated test
    // drops NaN too.
    if (!(t >= 0.0f && t <= 1.0f)) {
        return;
    }
    // Floor keeps rounding even across zero, where a bare cast would pull negative depths upward.
    const int d = int(std::floor(depth + 0.5f));
    switch (Axis) {
    case 0:
        OnPoint(d, y, x, u, v, t);
        break;
    case 1:
        OnPoint(x, d, y, u, v, t);
        break;
    default:
        OnPoint(x, y, d, u, v, t);
        break;
    }
}

void Rasterizator3D::OnPoint(int, int, int, float, float, float) {}

// Each case swaps at most two coordinates, so the switch in OnPoint can undo it; the two must
// change together.
void Rasterizator3D::RasterizeSlice(const cVec3 *P) {
    cVec3 Q[3];
    for (int k = 0; k < 3; k++) {
        switch (Axis) {
        case 0:
            Q[k] = cVec3(P[k].z, P[k].y, P[k].x);
            break;
        case 1:
            Q[k] = cVec3(P[k].x, P[k].z, P[k].y);
            break;
        default:
            Q[k] = P[k];
            break;
        }
    }
    RasterOpGeoUV::Rasterize(Q[0], Q[1], Q[2]);
}

void Rasterizator3D::Rasterize(cVec3 a0, cVec3 a1, cVec3 a2, cVec3 b0, cVec3 b1, cVec3 b2) {
    const cVec3 A[3] = {a0, a1, a2}, B[3] = {b0, b1, b2};
    if (!AllFinite(A, B)) {
        return;
    }
    // 1.
    cVec3 N = cVec3::Cross(A[1] - A[0], A[2] - A[0]);
    N.Normalize();
    const float ax = std::fabs(N.x), ay = std::fabs(N.y), az = std::fabs(N.z);
    // A tie for the largest component falls to axis 0.
    Axis = (ay > ax && ay > az) ? 1 : ((az > ax && az > ay) ? 2 : 0);
    // 2.
    float Along = 0;
    for (int k = 0; k < 3; k++) {
        Along += cVec3::Dot(B[k] - A[k], N);
    }
    // The winding of A must not decide the direction, so N is turned to agree with the corners'
    // summed travel.
    if (Along < 0) {
        N = -N;
    }
    // 3.
    const int step = Comp(N, Axis) > 0 ? 1 : -1;
    float w[3];
    for (int k = 0; k < 3; k++) {
        w[k] = Comp(B[k], Axis) - Comp(A[k], Axis);
        // The slice loop divides by w, so one corner that does not move along the axis cancels the
        // whole sweep.
        if (w[k] == 0) {
            return;
        }
    }
    // Corners travelling apart along the axis never meet either stop rule below; every slice
    // corner sits at its start plus the offset, so the sweep also ends once all of them have
    // passed the six corners' extent on the axis.
    double lo = DBL_MAX, hi = -DBL_MAX;
    for (int k = 0; k < 3; k++) {
        lo = std::min({lo, double(Comp(A[k], Axis)), double(Comp(B[k], Axis))});
        hi = std::max({hi, double(Comp(A[k], Axis)), double(Comp(B[k], Axis))});
    }
    // 4.
    for (double o = 0;; o += step) {
        bool Past = true;
        for (int k = 0; k < 3; k++) {
            const double c = double(Comp(A[k], Axis)) + o;
            Past = Past && (step > 0 ? c > hi : c < lo);
        }
        if (Past) {
            return;
        }
        cVec3 P[3];
        bool AllAbove = true, AllBelow = true;
        for (int k = 0; k < 3; k++) {
            SweepT[k] = float(o / double(w[k]));
            P[k] = A[k] + (B[k] - A[k]) * SweepT[k];
            AllAbove = AllAbove && SweepT[k] > 1.0f;
            AllBelow = AllBelow && SweepT[k] < 0.0f;
        }
        if (AllAbove || AllBelow) {
            return;
        }
        RasterizeSlice(P);
    }
}

// Unlike Rasterize, cuts flat slices on whole-numbered planes across the axis, and accepts corners
// that stand still along it.
void Rasterizator3D::Rasterize2(cVec3 a0, cVec3 a1, cVec3 a2, cVec3 b0, cVec3 b1, cVec3 b2) {
    const cVec3 A[3] = {a0, a1, a2}, B[3] = {b0, b1, b2};
    if (!AllFinite(A, B)) {
        return;
    }
    // 1.
    cVec3 D[3];
    for (int k = 0; k < 3; k++) {
        D[k] = B[k] - A[k];
        D[k].Normalize();
    }
    float best = 0;
    for (int a = 0; a < 3; a++) {
        float m[3];
        bool AnyMoves = false;
        for (int k = 0; k < 3; k++) {
            m[k] = std::fabs(Comp(D[k], a));
            AnyMoves = AnyMoves || m[k] >= 0.01f;
        }
        if (!AnyMoves) {
            continue;
        }
        // Nearly still corners are left out of the minimum, so the axis chosen is the one whose
        // slowest moving corner is fastest; a tie goes to the later axis.
        for (float &mk : m) {
            if (mk < 0.01f) {
                mk = FLT_MAX;
            }
        }
        const float mm = std::min({m[0], m[1], m[2]});
        if (mm >= best) {
            Axis = a;
            best = mm;
        }
    }
    // 2.
    float lo = comms::cMath::Infinity, hi = -comms::cMath::Infinity;
    for (int k = 0; k < 3; k++) {
        lo = std::min({lo, Comp(A[k], Axis), Comp(B[k], Axis)});
        hi = std::max({hi, Comp(A[k], Axis), Comp(B[k], Axis)});
    }
    // 3.
    float s[3], e[3];
    cVec3 S[3], E[3];
    int Last = -1;
    for (int k = 0; k < 3; k++) {
        const float wk = Comp(B[k], Axis) - Comp(A[k], Axis);
        if (std::fabs(wk) >= 0.01f) {
            // Extends the corner's path to the planes lo and hi: travel from 2 to 6 with lo = 0
            // and hi = 8 gives s = -0.5 and e = 1.5.
            s[k] = (lo - Comp(A[k], Axis)) / wk;
            e[k] = (hi - Comp(A[k], Axis)) / wk;
            S[k] = A[k] + (B[k] - A[k]) * s[k];
            E[k] = A[k] + (B[k] - A[k]) * e[k];
            Last = k;
        }
    }
    if (Last < 0) {
        return;
    }
    // 4.
    const cVec3 M = B[Last] - A[Last];
    // A corner without enough travel of its own borrows that of corner Last, whose axis component
    // is at least 0.01 in size, so the division holds.
    for (int k = 0; k < 3; k++) {
        if (std::fabs(Comp(B[k], Axis) - Comp(A[k], Axis)) < 0.01f) {
            s[k] = (lo - Comp(A[k], Axis)) / Comp(M, Axis);
            e[k] = (hi - Comp(A[k], Axis)) / Comp(M, Axis);
            S[k] = A[k] + M * s[k];
            E[k] = B[k] + M * e[k];
        }
    }
    // 5.
    for (double p = std::floor(double(lo)) + 1; p <= double(hi); p += 1) {
        const float lambda = float((p - double(lo)) / (double(hi) - double(lo)));
        for (int k = 0; k < 3; k++) {
            SweepT[k] = (1 - lambda) * s[k] + lambda * e[k];
            SliceCorners[k] = S[k] * (1 - lambda) + E[k] * lambda;
        }
        RasterizeSlice(SliceCorners);
    }
}

// Works backwards from the target voxel: the displacement blended at (u, v) is subtracted to find
// where to read, so every visited voxel gets a value.
void VRast3D::OnPoint(int X, int Y, int Z, float u, float v, float) {
    const cVec3 d = BaseDir + DirU * u + DirV * v;
    const float value =
        Volume->GetCInterpValue(cVec3(float(X) - d.x, float(Y) - d.y, float(Z) - d.z), true, ReadCache);
    Volume->SetPreciseValue(X, Y, Z, uint16_t(int(value) & 0xFFFF), WriteCache);
    // The read cache may hold the live cell this write (or its border copies) just changed;
    // looked up afresh, a written cell answers from its undo copy, the state before the sweep.
    ReadCache = VOCellCash();
}

void TestRast3D() {}
