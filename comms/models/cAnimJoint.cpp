/*
 * Converts between the full matrix and the compact transposed joint, and applies the compact form
 * with one dot product per output coordinate.
 */
#include "comms/models/cAnim.h"

namespace comms {

cAnim::Joint cAnim::Joint::FromMat4(const cMat4 &M) {
    Joint j;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) {
            // Indices swap: the x translation M.m[3][0] lands in Rows[0][3].
            j.Rows[r][c] = M.m[c][r];
        }
    }
    return j;
}

cMat4 cAnim::Joint::ToMat4() const {
    cMat4 M;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 3; c++) {
            M.m[r][c] = Rows[c][r];
        }
        M.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    return M;
}

cVec3 cAnim::Joint::TransformCoordinate(const cVec3 &p) const {
    const auto Row = [&](int r) { return Rows[r][0] * p.x + Rows[r][1] * p.y + Rows[r][2] * p.z + Rows[r][3]; };
    return cVec3(Row(0), Row(1), Row(2));
}

cVec3 cAnim::Joint::TransformNormal(const cVec3 &v) const {
    // The fourth float is left out, so translation does not affect directions; the result is not
    // normalised.
    const auto Row = [&](int r) { return Rows[r][0] * v.x + Rows[r][1] * v.y + Rows[r][2] * v.z; };
    return cVec3(Row(0), Row(1), Row(2));
}

} // namespace comms
