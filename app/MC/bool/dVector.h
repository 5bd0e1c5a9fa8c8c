// dVector: a double-precision vector of one to three used components (count) for the mesh
// booleans' triangle mesh (BasicMesh.h).
//
// Components beyond the count are 0. Every arithmetic result takes the larger count of its
// operands (a count outside 1..3 counts as 3) and zeroes the components beyond it. Plain data.
#pragma once

#include "comms/core/cStr.h"

#include <cmath>

struct dVector {
    int count = 3;
    double x = 0, y = 0, z = 0;

    dVector() = default;
    constexpr dVector(double X, double Y, double Z) : count(3), x(X), y(Y), z(Z) {}
    constexpr dVector(double X, double Y) : count(2), x(X), y(Y), z(0) {}
    constexpr dVector(int Count, double X, double Y, double Z) : count(Count), x(X), y(Y), z(Z) {}

    static const dVector MinValue, MaxValue, Origin, Origin1D, Origin2D, xAxis, xAxis2D, yAxis, yAxis2D, zAxis,
        Unit;

    // The count a result of operands with counts a and b takes.
    static int ResultCount(int a, int b) {
        a = a >= 1 && a <= 3 ? a : 3;
        b = b >= 1 && b <= 3 ? b : 3;
        return a > b ? a : b;
    }
    // The vector with the components beyond Count zeroed.
    static dVector Cut(int Count, double X, double Y, double Z) {
        return dVector(Count, X, Count >= 2 ? Y : 0, Count >= 3 ? Z : 0);
    }

    dVector operator+(const dVector &o) const { return Cut(ResultCount(count, o.count), x + o.x, y + o.y, z + o.z); }
    dVector operator-(const dVector &o) const { return Cut(ResultCount(count, o.count), x - o.x, y - o.y, z - o.z); }
    dVector operator-() const { return Cut(ResultCount(count, count), -x, -y, -z); }
    dVector operator*(double s) const { return Cut(ResultCount(count, count), x * s, y * s, z * s); }
    dVector operator/(double s) const { return Cut(ResultCount(count, count), x / s, y / s, z / s); }
    dVector &operator+=(const dVector &o) { return *this = *this + o; }
    dVector &operator-=(const dVector &o) { return *this = *this - o; }
    dVector &operator*=(double s) { return *this = *this * s; }

    double dot(const dVector &o) const { return x * o.x + y * o.y + z * o.z; }
    // Three components.
    dVector cross(const dVector &o) const { return dVector(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x); }
    // Of all three components, whatever the count.
    double length() const { return std::sqrt(x * x + y * y + z * z); }

    // Divides by the length when it exceeds comms::cMath::dEpsilon; else the zero vector of
    // the count (any other count: unchanged). Answers the vector.
    dVector &Normalize();
    // Widens [lo, hi] per component to hold the vector.
    void UpdateBoundBox(dVector &lo, dVector &hi) const;
};

// Appends "[x, y]" (the first count components, 6 decimals each).
comms::cStr &operator<<(comms::cStr &s, const dVector &v);
