// comms::cMat2: a 2 x 2 float matrix, four floats m00, m01, m10, m11 in this order and
// nothing else. Row vectors like every engine matrix (v' = v·M, so A·B applies A first).
#pragma once

namespace comms {

class cMat2 {
public:
    float m[2][2];

    cMat2() = default;
    constexpr cMat2(float m00, float m01, float m10, float m11) : m{{m00, m01}, {m10, m11}} {}

    // Inverts in place; false (and unchanged) when the determinant is exactly 0.
    bool Invert() {
        const float d = m[0][0] * m[1][1] - m[1][0] * m[0][1];
        if (d == 0.0f) return false;
        *this = cMat2(m[1][1] / d, -m[0][1] / d, -m[1][0] / d, m[0][0] / d);
        return true;
    }

    cMat2 &operator*=(const cMat2 &b) {
        const cMat2 a = *this, c = b; // b may be this matrix
        for (int r = 0; r < 2; r++) {
            for (int k = 0; k < 2; k++) m[r][k] = a.m[r][0] * c.m[0][k] + a.m[r][1] * c.m[1][k];
        }
        return *this;
    }
    cMat2 &operator*=(float s) {
        for (auto &Row : m) for (float &e : Row) e *= s;
        return *this;
    }
    cMat2 &operator/=(float s) {
        for (auto &Row : m) for (float &e : Row) e /= s;
        return *this;
    }
    cMat2 &operator+=(const cMat2 &b) {
        for (int r = 0; r < 2; r++) for (int c = 0; c < 2; c++) m[r][c] += b.m[r][c];
        return *this;
    }
    cMat2 &operator-=(const cMat2 &b) {
        for (int r = 0; r < 2; r++) for (int c = 0; c < 2; c++) m[r][c] -= b.m[r][c];
        return *this;
    }

    static const cMat2 Zero, Identity;
};

inline constexpr cMat2 cMat2::Zero{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr cMat2 cMat2::Identity{1.0f, 0.0f, 0.0f, 1.0f};

} // namespace comms
