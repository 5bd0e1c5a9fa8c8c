// Near-equality checks for the float math tests, with gtest messages that show both sides.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cQuat.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace comms {
// The printers live in namespace comms so that argument-dependent lookup finds them when gtest
// streams a value from inside its own templates.
inline std::ostream &operator<<(std::ostream &o, const cVec2 &v) { return o << "(" << v.x << ", " << v.y << ")"; }
inline std::ostream &operator<<(std::ostream &o, const cVec3 &v) {
    return o << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
inline std::ostream &operator<<(std::ostream &o, const cVec4 &v) {
    return o << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
}
inline std::ostream &operator<<(std::ostream &o, const cQuat &q) {
    return o << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}
inline std::ostream &operator<<(std::ostream &o, const cMat3 &m) {
    for (const auto &Row : m.m) o << "[" << Row[0] << " " << Row[1] << " " << Row[2] << "]";
    return o;
}
inline std::ostream &operator<<(std::ostream &o, const cMat4 &m) {
    for (const auto &Row : m.m) o << "[" << Row[0] << " " << Row[1] << " " << Row[2] << " " << Row[3] << "]";
    return o;
}
} // namespace comms

namespace mathtest {

// N can't be deduced from the arguments, so callers spell out both template arguments, which also
// keeps the call from picking the overloads below.
template <class V, int N> ::testing::AssertionResult Near(const V &a, const V &b, float Tol) {
    for (int i = 0; i < N; i++) {
        // The test is written as a negated <= because a NaN difference compares false and must
        // fail; with > Tol it would pass. Two equal infinities fail as well, since their
        // difference is NaN.
        if (!(std::fabs(a[i] - b[i]) <= Tol)) return ::testing::AssertionFailure() << a << " vs " << b;
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Near(const comms::cVec2 &a, const comms::cVec2 &b, float Tol = 1e-5f) {
    return Near<comms::cVec2, 2>(a, b, Tol);
}
inline ::testing::AssertionResult Near(const comms::cVec3 &a, const comms::cVec3 &b, float Tol = 1e-5f) {
    return Near<comms::cVec3, 3>(a, b, Tol);
}
inline ::testing::AssertionResult Near(const comms::cQuat &a, const comms::cQuat &b, float Tol = 1e-5f) {
    // The components go through cVec4 to reuse the indexed loop, while a failure still prints the
    // quaternions. Signs count, so q and -q are reported as different although they describe the
    // same rotation.
    const comms::cVec4 va(a.x, a.y, a.z, a.w), vb(b.x, b.y, b.z, b.w);
    if (Near<comms::cVec4, 4>(va, vb, Tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " vs " << b;
}
inline ::testing::AssertionResult Near(const comms::cMat3 &a, const comms::cMat3 &b, float Tol = 1e-5f) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            // Negated for the same reason as in the template: a NaN element has to fail. The first
            // bad element ends the search, and the message shows both whole matrices.
            if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= Tol)) return ::testing::AssertionFailure() << a << " vs " << b;
        }
    }
    return ::testing::AssertionSuccess();
}
inline ::testing::AssertionResult Near(const comms::cMat4 &a, const comms::cMat4 &b, float Tol = 1e-5f) {
    if (comms::cMat4::Equals(a, b, Tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " vs " << b;
}

} // namespace mathtest
