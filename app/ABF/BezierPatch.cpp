/*
 * Turns corners and corner normals into cubic control points and evaluates the resulting surfaces.
 * Both create methods rest on GetNPMid, which derives an edge point from the edge's two ends and
 * one normal, so patches that share an edge with the same normals get the same border curve.
 * create must run before get, and Smooth works on points already made.
 */
#include "app/ABF/BezierPatch.h"

#include <initializer_list>

using comms::cVec3;

cVec3 GetNPMid(cVec3 A, cVec3 B, cVec3 N) {
    N = cVec3::Normalize(N);
    const cVec3 e = B - A;
    // With A at the origin, B at (3, 0, 3) and N along z, the z part is removed and the result is
    // (1.002, 0, 0).
    return A + (e - N * cVec3::Dot(e, N)) * 0.334f;
}

void Create2P(cVec3 A, cVec3 NA, cVec3 B, cVec3 NB, cVec3 &outA, cVec3 &outB) {
    outA = GetNPMid(A, B, NA);
    outB = GetNPMid(B, A, NB);
}

void CorrectN(cVec3 &n, cVec3 d) {
    d = cVec3::Normalize(d);
    n = cVec3::Normalize(n - d * cVec3::Dot(n, d));
}

void TestBezier() {}

void BezierPatch::create(cVec3 P0, cVec3 N0, cVec3 P1, cVec3 N1, cVec3 P2, cVec3 N2, cVec3 P3, cVec3 N3) {
    Origin = P0;
    for (cVec3 &p : CP) {
        p = cVec3::Zero;
    }
    CP[3] = P1 - P0;
    CP[12] = P2 - P0;
    CP[15] = P3 - P0;
    // The border comes first, because the inner points below are built from CP[4], CP[7], CP[8]
    // and CP[11].
    Create2P(CP[0], N0, CP[3], N1, CP[1], CP[2]);
    Create2P(CP[0], N0, CP[12], N2, CP[4], CP[8]);
    Create2P(CP[12], N2, CP[15], N3, CP[13], CP[14]);
    Create2P(CP[3], N1, CP[15], N3, CP[7], CP[11]);

    // The normal at a border point a third of the way along is blended 2 to 1 in favour of the
    // nearer corner, then made perpendicular to the line between that point's two neighbours on
    // the border.
    cVec3 nE = cVec3::Normalize((N0 * 2.0f + N2) / 3.0f);
    CorrectN(nE, CP[0] - CP[8]);
    cVec3 nF = cVec3::Normalize((N1 * 2.0f + N3) / 3.0f);
    CorrectN(nF, CP[3] - CP[11]);
    Create2P(CP[4], nE, CP[7], nF, CP[5], CP[6]);

    cVec3 nG = cVec3::Normalize((N0 + N2 * 2.0f) / 3.0f);
    CorrectN(nG, CP[4] - CP[12]);
    cVec3 nH = cVec3::Normalize((N3 * 2.0f + N1) / 3.0f);
    CorrectN(nH, CP[7] - CP[15]);
    Create2P(CP[8], nG, CP[11], nH, CP[9], CP[10]);
}

void Bernstein(float t, float B[4]) {
    const float s = 1.0f - t;
    B[0] = s * s * s;
    B[1] = 3.0f * t * s * s;
    B[2] = 3.0f * t * t * s;
    B[3] = t * t * t;
}

cVec3 BezierPatch::get(float u, float v) const {
    float Bu[4], Bv[4];
    Bernstein(u, Bu);
    Bernstein(v, Bv);
    cVec3 Sum = cVec3::Zero;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            Sum += CP[4 * r + c] * (Bv[r] * Bu[c]);
        }
    }
    // The weights sum to 1, so Origin can be added once instead of to every control point.
    return Origin + Sum;
}

void BezierPatch::Smooth() {
    // Reading from a copy keeps the result independent of the order in which points are replaced.
    // The border is untouched, so neighbouring patches still meet.
    const cVec3 Old[16] = {CP[0], CP[1], CP[2],  CP[3],  CP[4],  CP[5],  CP[6],  CP[7],
                           CP[8], CP[9], CP[10], CP[11], CP[12], CP[13], CP[14], CP[15]};
    for (int i : {5, 6, 9, 10}) {
        CP[i] = (Old[i - 4] + Old[i + 4] + Old[i - 1] + Old[i + 1]) * 0.25f;
    }
}

void NPatch::create(cVec3 P0, cVec3 N0, cVec3 P1, cVec3 N1, cVec3 P2, cVec3 N2) {
    B300 = P1;
    B030 = P2;
    B003 = P0;
    B201 = GetNPMid(P0, P1, N0);
    B120 = GetNPMid(P1, P0, N1);
    B102 = GetNPMid(P0, P2, N0);
    B012 = GetNPMid(P2, P0, N2);
    B021 = GetNPMid(P2, P1, N2);
    B210 = GetNPMid(P1, P2, N1);
    // Equals the mean of the six edge points plus half its offset from the corners' mean: 1.5 / 6
    // gives the 1 / 4, and 0.5 / 3 gives the 1 / 6.
    B111 = (B201 + B120 + B102 + B012 + B021 + B210) / 4.0f - (P0 + P1 + P2) / 6.0f;
}

cVec3 NPatch::get(float u, float v) const {
    const float w = 1.0f - u - v;
    return B300 * (u * u * u) + B030 * (v * v * v) + B003 * (w * w * w) + B210 * (3.0f * u * u * v) +
           B120 * (3.0f * u * u * w) + B021 * (3.0f * u * v * v) + B012 * (3.0f * v * v * w) +
           B102 * (3.0f * v * w * w) + B201 * (3.0f * u * w * w) + B111 * (6.0f * u * v * w);
}

cVec3 NPatch::getL(float u, float v) const { return B300 * u + B030 * v + B003 * (1.0f - u - v); }

cVec3 BezierPatch2::get1D(float t, cVec3 a, cVec3 b, cVec3 c, cVec3 d) {
    const float s = 1.0f - t;
    return a * (s * s * s) + b * (3.0f * t * s * s) + c * (3.0f * t * t * s) + d * (t * t * t);
}
