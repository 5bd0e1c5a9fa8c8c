/*
 * Checks the packed form of a joint matrix, three rows of four floats, against the full matrix.
 * Packing transposes the matrix and drops its fourth column, unpacking puts (0, 0, 0, 1) back, and
 * points and normals can be transformed from the packed rows directly.
 */
#include "comms/models/cAnim.h"

#include <gtest/gtest.h>

using comms::cAnim;
using comms::cMat4;
using comms::cVec3;

TEST(cAnimJoint, PackingTable) {
    struct Row {
        cMat4 M;
        // Packed row a holds column a of the matrix, so the translation from the bottom row ends
        // up in the fourth floats.
        float Rows[3][4];
        const char *Why;
    } Rows[] = {
        {cMat4::Identity, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, "identity"},
        {cMat4::Translation(5, 6, 7), {{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}}, "translation in the fourth floats"},
        {cMat4(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1),
         {{1, 4, 7, 10}, {2, 5, 8, 11}, {3, 6, 9, 12}},
         "transposed 3 x 4"},
    };
    for (const Row &r : Rows) {
        const cAnim::Joint j = cAnim::Joint::FromMat4(r.M);
        for (int a = 0; a < 3; a++) {
            for (int b = 0; b < 4; b++) {
                EXPECT_EQ(j.Rows[a][b], r.Rows[a][b]) << r.Why << " row " << a << " column " << b;
            }
        }
        EXPECT_EQ(j.ToMat4(), r.M) << r.Why << ": unpacking gives the matrix back";
    }
}

TEST(cAnimJoint, UnpackingSetsTheFourthColumnAndTransformsLikeTheMatrix) {
    const cMat4 M = cMat4::RotationXYZ(10, 20, 30) * cMat4::Scaling(2.0f) * cMat4::Translation(1, -2, 3);
    cMat4 Projective = M;
    Projective.m[0][3] = 0.5f;
    Projective.m[3][3] = 2.0f;
    // Projective differs from M in column 3 alone, which packing drops, so the comparisons below
    // are with M.
    const cAnim::Joint j = cAnim::Joint::FromMat4(Projective);
    EXPECT_EQ(j.ToMat4(), M) << "column 3 becomes (0, 0, 0, 1)";
    const cVec3 p(0.3f, -1.5f, 2.0f);
    const cVec3 a = j.TransformCoordinate(p), b = cVec3::TransformCoordinate(p, M);
    const cVec3 n = j.TransformNormal(p), m = cVec3::TransformNormal(p, M);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(a[k], b[k], 1e-5f);
        EXPECT_NEAR(n[k], m[k], 1e-5f);
    }
}
