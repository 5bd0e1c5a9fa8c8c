// Where a line meets a triangle, and whether two integer boxes overlap, for the mesh boolean.
//
// All three line tests share one (Moeller-Trumbore) formulation: with the line's start P,
// direction D and the corners A, B, C the meeting point is A + u (B - A) + v (C - A) = P + t D;
// each answers t, or -1 when the line misses the closed triangle. None bounds t.
//
// iSectionTri decides exactly on integer coordinates (products in 128 bits, so any 32-bit
// differences are exact; the boolean keeps them below 2^20) and reports through globals,
// so its callers run on one thread at a time.
#pragma once

#include "app/MC/bool/dVector.h"

#include <cstdint>

struct iVector {
    int count = 3;
    int32_t x = 0, y = 0, z = 0;
    iVector() = default;
    constexpr iVector(int32_t X, int32_t Y, int32_t Z) : count(3), x(X), y(Y), z(Z) {}
};

// The barycentric weights of B (u) and C (v) of the last accepted meeting point.
extern double _isLastU, _isLastV;
// Set (never cleared here) when an accepted meeting point lies exactly on the triangle's
// border, or the segment's end (t = 0 or 1) lies in the triangle: the caller clears it.
extern bool _isCriticalSituation;

double iSectionTri(const iVector &P, const iVector &D, const iVector &A, const iVector &B, const iVector &C);
// Double precision; -1 also when det lies within +-1e-6.
double SectionTri(const dVector &P, const dVector &D, const dVector &A, const dVector &B, const dVector &C);
// Double precision through u and v; -1 also when |det| <= 1e-6.
double SectionTri2(const dVector &P, const dVector &D, const dVector &A, const dVector &B, const dVector &C);
// Boxes [lo1, hi1] and [lo2, hi2] overlap or touch on all three axes.
bool CubesIntersects(const iVector &lo1, const iVector &hi1, const iVector &lo2, const iVector &hi2);
// The three-component dVector of the same coordinates.
dVector _i2c(const iVector &v);
