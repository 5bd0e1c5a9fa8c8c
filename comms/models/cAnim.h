// comms::cAnim: skeletal animation. Here only its packed joint matrix, the record through
// which a pose reaches the skinning of an engine model (cModel::SetAnim).
#pragma once

#include "comms/core/cMat4.h"

namespace comms {

class cAnim {
public:
    // A 4 x 4 matrix of the row-vector convention, stored transposed as 3 x 4:
    // Rows[r] = (M[0][r], M[1][r], M[2][r], M[3][r]). Row r gives output coordinate r of a
    // point (x, y, z, 1); the translation is the fourth float of each row. A pose is a
    // cList<Joint> with one entry per joint of the model, in joint order.
    struct Joint {
        float Rows[3][4];

        // Column 3 of M (projective terms) is dropped.
        static Joint FromMat4(const cMat4 &M);
        // Column 3 becomes (0, 0, 0, 1).
        cMat4 ToMat4() const;
        // The point (p, 1) and the direction v through the matrix.
        cVec3 TransformCoordinate(const cVec3 &p) const;
        cVec3 TransformNormal(const cVec3 &v) const;
    };
};

static_assert(sizeof(cAnim::Joint) == 12 * sizeof(float), "a joint is twelve floats");

} // namespace comms
