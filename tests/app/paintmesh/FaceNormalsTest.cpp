/*
 * Checks how a mesh gets its normals, from the corner normals summed over faces to the normals of
 * the points in each face's grid, along with edge interpolation, smoothing groups, edge lengths
 * and softening. Most tests build a small mesh in the fixture's m as positions, corners and faces,
 * run one mesh method and compare with values known from geometry. The large-mesh tests compare
 * CalcNormals with a plain loop over the faces, bit for bit. The order of the calls matters:
 * normals must exist before CalcNormals fills them, and grids before point normals are read. Tests
 * with several rows clear m and free its normals before building again.
 */
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PointGrid.h"

#include "GridFixture.h"
#include "MeshBuild.h"
#include "app/paintmesh/PolyMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {

class Normals : public GridMeshTest {};

float AngleDeg(const cVec3 &a, const cVec3 &b) {
    const float c = cVec3::Dot(cVec3::Normalize(a), cVec3::Normalize(b));
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN,
    // hence the clamp. A NaN product comes out of fmax as -1, that is 180 degrees, so it fails a
    // limit on the angle instead of slipping through.
    return std::acos(std::fmin(1.0f, std::fmax(-1.0f, c))) * 180.0f / 3.1415927f;
}

// The unit cube: 8 positions, 6 quads wound counter-clockwise seen from outside, one corner per
// face corner with the face's own UVs.
void Cube(PolyMesh &m) {
    // The bits of the index are the coordinates: bit 0 is x, bit 1 is y and bit 2 is z, so
    // position 5 is (1, 0, 1).
    for (int i = 0; i < 8; i++) {
        m.AddVertexPos(cVec3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
        m.AddVertexN(cVec3(0, 0, 1));
    }
    // The first quad runs 0 2 3 1, through (0,0,0), (0,1,0), (1,1,0) and (1,0,0), which turns
    // counter-clockwise when seen from below, so it faces -z.
    const unsigned int F[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &q : F) {
        meshbuild::Face(m, {meshbuild::Corner(m, q[0], 0, 0), meshbuild::Corner(m, q[1], 1, 0),
                            meshbuild::Corner(m, q[2], 1, 1), meshbuild::Corner(m, q[3], 0, 1)});
    }
}

} // namespace

TEST_F(Normals, FlatQuadFacesItsWinding) {
    for (bool Reversed : {false, true}) {
        m.Clear(true);
        // The normal count has to start from zero for the second pass, as the test reads the
        // normals by the index of their position.
        m.Normals.Free();
        const cVec3 P[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        for (const cVec3 &p : P) {
            // Corners and positions are both added from empty, so corner k belongs to position k
            // and the faces below can name corners 0 to 3 directly.
            meshbuild::Corner(m, unsigned(m.AddVertexPos(p)), p.x, p.y);
        }
        OneNormalPerPosition();
        if (Reversed) {
            meshbuild::Face(m, {0, 3, 2, 1});
        } else {
            meshbuild::Face(m, {0, 1, 2, 3});
        }
        m.CalcNormals();
        for (int n = 0; n < 4; n++) {
            EXPECT_EQ(m.Normals[n], cVec3(0, 0, Reversed ? -1.0f : 1.0f)) << n;
        }
    }
}

// The normals as the single loop over the faces in order makes them: each face's sum of corner
// crosses taken from every normal its corners name.
std::vector<cVec3> FaceByFaceNormals(PolyMesh &m) {
    const int N = m.Normals.Count();
    FlatFaces Fs;
    ReadAllFaces(m, Fs);
    std::vector<cVec3> Sum(size_t(N), cVec3::Zero);
    for (size_t f = 0; f + 1 < Fs.Start.size(); f++) {
        const unsigned int *c = Fs.Corner.data() + Fs.Start[f];
        const int Entries = int(Fs.Start[f + 1] - Fs.Start[f]);
        // The last entry of a face repeats its first corner, so a quad has five entries and k is
        // 4. A face with a single entry, or none, gives k = 0 and is skipped.
        const int k = Entries > 0 ? Entries - 1 : 0;
        bool Valid = k > 0;
        for (int i = 0; i < k && Valid; i++) {
            // One bad corner or position rules out the whole face, not just that corner.
            // CalcNormals has to leave such a face out in the same way to match.
            Valid = c[i] < unsigned(m.Corners.Count()) && m.Corners[int(c[i])].PosIndex < unsigned(m.Positions.Count());
        }
        if (!Valid) {
            continue;
        }
        // Adding k before the modulo wraps i = -1 to the last corner.
        auto P = [&](int i) { return m.Positions[int(m.Corners[int(c[(i + k) % k])].PosIndex)].Pos; };
        cVec3 S = cVec3::Zero;
        for (int i = 0; i < k; i++) {
            // Previous times next points against the winding: at corner (0,0,0) of a
            // counter-clockwise unit square it is (0,1,0) x (1,0,0) = (0,0,-1). The four corners
            // give (0,0,-4), and subtracting that below makes the normal point up.
            S += cVec3::Cross(P(i - 1) - P(i), P(i + 1) - P(i));
        }
        for (int i = 0; i < k; i++) {
            const unsigned int n = m.Corners[int(c[i])].NormalIndex;
            // A corner may name a normal past the list; its term is dropped while the other
            // corners of the face still get theirs. A normal named by two corners of one face
            // takes the sum twice.
            if (n < unsigned(N)) {
                Sum[n] -= S;
            }
        }
    }
    for (cVec3 &v : Sum) {
        v = cVec3::Normalize(v);
    }
    return Sum;
}

// Bit for bit, since a float sum taken in another order differs in its last bits.
void ExpectSameNormals(PolyMesh &m, const std::vector<cVec3> &Want) {
    ASSERT_EQ(size_t(m.Normals.Count()), Want.size());
    int Differ = 0;
    for (int n = 0; n < m.Normals.Count(); n++) {
        // The count goes up for every difference, but only the first five are reported one by one,
        // so a wholly wrong result does not flood the log.
        if (std::memcmp(&m.Normals[n], &Want[size_t(n)], sizeof(cVec3)) != 0 && Differ++ < 5) {
            ADD_FAILURE() << "normal " << n;
        }
    }
    EXPECT_EQ(Differ, 0);
}

TEST_F(Normals, SumsAsFaceByFaceAdding) {
    // Several blocks of faces of 3 to 5 corners whose normals are shared far apart in face
    // order, some past the normals; faces naming a missing corner or position, and one without
    // corners besides the closing entry. The reference is the single loop over the faces.
    meshbuild::HeightGrid(m, 90, 90, 10.0f, 1.5f);
    const int Grid = m.Faces.Count();
    for (int f = 0; f < Grid; f += 3) {
        meshbuild::CopyFace(m, unsigned(f), size_t(f % 4));
    }
    const unsigned int Corners = unsigned(m.Corners.Count());
    // Reuses five corners in a row for a pentagon and a triangle. The bound c + 4 keeps the last
    // of them in range.
    for (unsigned int c = 0; c + 4 < Corners; c += 97) {
        meshbuild::Face(m, {c, c + 1, c + 2, c + 3, c + 4});
        meshbuild::Face(m, {c + 2, c, c + 4});
    }
    VertexUV Far{};
    // The corner itself exists but names a position that does not, which is a different case from
    // a missing corner.
    Far.PosIndex = unsigned(m.Positions.Count()) + 5;
    const unsigned int Bad = unsigned(m.AddVertexUV(&Far));
    meshbuild::Face(m, {0, 1, Bad});
    // The entries are added directly to build a malformed face: corners 7, a missing one and 8,
    // closed by 7 again. The single entry after it makes a face that has a closing entry and
    // nothing else.
    const unsigned int Lone = unsigned(m.Faces.Count());
    m.AddFaceVertex(Lone, 7);
    m.AddFaceVertex(Lone, Corners + 1000);
    m.AddFaceVertex(Lone, 8);
    m.AddFaceVertex(Lone, 7);
    m.AddFaceVertex(unsigned(m.Faces.Count()), 9);
    OneNormalPerPosition();
    const int N = m.Normals.Count();
    for (int c = 0; c < m.Corners.Count(); c++) {
        // Written after OneNormalPerPosition, since N has to be known first. The multiplier throws
        // neighbouring corners far apart, and the modulus of N + 40 lets some of them land on the
        // 40 indices past the normals.
        m.Corners[c].NormalIndex = unsigned(c * 7919 % (N + 40));
    }
    // Guards the premise that the faces fill several blocks. A smaller mesh would let the test
    // pass without exercising the order of the sums.
    ASSERT_GT(m.Faces.Count(), 2 * 4096);

    const std::vector<cVec3> Want = FaceByFaceNormals(m);
    m.CalcNormals();
    ExpectSameNormals(m, Want);
}

TEST_F(Normals, SumOrderHoldsAtEverySize) {
    // Large meshes sum on the workers by blocks of faces and ranges of normals: a normal shared
    // by faces far apart, in many blocks and named by corners of other ranges in between, must
    // still take its terms in face order. Small ones sum on the calling thread.
    struct Row {
        const char *Why;
        int Side;
        int Stride; // corner c takes normal c * Stride mod (normals + 40); 1 keeps the grid's own
        int Shared; // every Shared-th corner names normal 3 as well (0: none)
    } Rows[] = {
        {"small: one walk", 40, 7919, 0},
        {"just past the walk's limit", 92, 7919, 0},
        {"hundreds of thousands of faces, normals scattered", 320, 7919, 0},
        {"the grid's own normals, one per position", 300, 1, 0},
        {"one normal named from every block", 300, 7919, 29},
        {"all corners on a few normals", 200, 0, 0},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        m.Clear(true);
        m.Normals.Free();
        meshbuild::HeightGrid(m, r.Side, r.Side, 10.0f, 1.5f);
        OneNormalPerPosition();
        const int N = m.Normals.Count();
        for (int c = 0; c < m.Corners.Count(); c++) {
            // Stride 0 has its own branch that spreads the corners over normals 0, 1 and 2, so
            // each of them gathers a very long sum. With the general formula they would all fall
            // on normal 0.
            unsigned int n = r.Stride == 0 ? unsigned(c % 3) : unsigned((long long)c * r.Stride % (N + 40));
            // The test for Shared > 0 comes first because c % 0 is undefined.
            if (r.Shared > 0 && c % r.Shared == 0) {
                n = 3;
            }
            m.Corners[c].NormalIndex = n;
        }
        const std::vector<cVec3> Want = FaceByFaceNormals(m);
        m.CalcNormals();
        ExpectSameNormals(m, Want);
    }
}

TEST_F(Normals, SmoothingGroupsOfACube) {
    const struct {
        // Neighbouring faces of the cube are 90 degrees apart. At 30 nothing merges and 6 faces
        // times 4 corners give 24 normals; at 100 the three faces at a vertex share one, which
        // gives 8.
        float Angle;
        int Normals;
        const char *Why;
    } Rows[] = {{30, 24, "faces 90 degrees apart stay apart"},
                {100, 8, "one normal per vertex"},
                {0, 24, "no angle and no material limit: faceted"}};
    for (const auto &r : Rows) {
        m.Clear(true);
        m.Normals.Free();
        Cube(m);
        m.AutoCreateSmoothGroups(r.Angle);
        EXPECT_EQ(m.Normals.Count(), r.Normals) << r.Why;
        DynArray<unsigned int> c;
        EXPECT_EQ(m.GetFaceVerts(0, c), 4);
        for (int n = 0; n < m.Normals.Count(); n++) {
            EXPECT_NEAR(m.Normals[n].Length(), 1.0f, 1e-5f);
        }
    }
}

TEST_F(Normals, SmoothingGroupsKeepCornersOfOtherUVsOrWindingsApart) {
    // Two coplanar quads sharing the edge of positions 1 and 4; the shared corners have equal
    // UVs in both faces unless said otherwise.
    const struct {
        // UVs of the second quad at positions 1 2 5 4. In the last row positions 1 and 4 have the
        // same UVs as in the first quad, but the quad runs the other way round in UV space, so
        // only the winding can keep the corners apart.
        cVec2 B[4];
        int Corners;
        const char *Why;
    } Rows[] = {{{{1, 0}, {2, 0}, {2, 1}, {1, 1}}, 6, "same UV and winding: shared"},
                {{{5, 0}, {6, 0}, {6, 1}, {5, 1}}, 8, "other UVs"},
                {{{1, 0}, {0, 0}, {0, 1}, {1, 1}}, 8, "mirrored UV winding"}};
    for (const auto &r : Rows) {
        m.Clear(true);
        m.Normals.Free();
        for (int j = 0; j < 2; j++) {
            for (int i = 0; i < 3; i++) {
                m.AddVertexPos(cVec3(float(i), float(j), 0));
            }
        }
        using meshbuild::Corner;
        meshbuild::Face(m, {Corner(m, 0, 0, 0), Corner(m, 1, 1, 0), Corner(m, 4, 1, 1), Corner(m, 3, 0, 1)});
        meshbuild::Face(m, {Corner(m, 1, r.B[0].x, r.B[0].y), Corner(m, 2, r.B[1].x, r.B[1].y),
                            Corner(m, 5, r.B[2].x, r.B[2].y), Corner(m, 4, r.B[3].x, r.B[3].y)});
        m.AutoCreateSmoothGroups(30);
        EXPECT_EQ(m.Normals.Count(), 6) << r.Why;
        // Two quads bring 8 corners. Sharing those at positions 1 and 4 leaves 6. The normals are
        // 6 in each row because the quads are coplanar, so a split in UV must not split the
        // shading.
        EXPECT_EQ(m.Corners.Count(), r.Corners) << r.Why;
    }
}

TEST(Hermite, EndsStraightCaseAndOnePlace) {
    cVec3 n;
    const cVec3 p0(0, 0, 0), p1(1, 0, 0), r(0, 0, 1);
    // The ends must come back exactly, not just closely, so that curves meeting at a vertex leave
    // no gap.
    EXPECT_EQ(Hermit(p0, r, p1, r, 0.0f, n, 1.0f), p0);
    EXPECT_EQ(Hermit(p0, r, p1, r, 1.0f, n, 1.0f), p1);
    for (float t : {0.1f, 0.5f, 0.9f}) {
        const cVec3 q = Hermit(p0, r, p1, r, t, n, 1.0f);
        // Both normals are square to the segment, so the curve has to stay on the straight line
        // between the ends.
        EXPECT_NEAR(q.y, 0.0f, 1e-6f);
        EXPECT_NEAR(q.z, 0.0f, 1e-6f);
        EXPECT_GT(q.x, 0.0f);
        EXPECT_LT(q.x, 1.0f);
        EXPECT_NEAR(n.z, 1.0f, 1e-6f);
    }
    // Curved ends bend the curve off the segment.
    const cVec3 q = Hermit(p0, cVec3::Normalize({-1, 0, 1}), p1, cVec3::Normalize({1, 0, 1}), 0.5f, n, 1.0f);
    // The two normals lean away from each other, as they do on top of an arch, so the middle rises
    // above the line z = 0.
    EXPECT_GT(q.z, 0.01f);
    // Both ends at one place: that place and the normalised first normal, no NaN.
    const cVec3 s = Hermit(p1, cVec3(0, 0, 3), p1, r, 0.4f, n, 1.0f);
    // With a segment of zero length there is no direction to normalise. The first normal goes in
    // with length 3 and must come out with length 1.
    EXPECT_EQ(s, p1);
    EXPECT_EQ(n, cVec3(0, 0, 1));
}

TEST_F(Normals, InterpolatedEdgeIsSymmetricAndFollowsTheGrid) {
    LiftedPatch([](const cVec3 &p) { return 0.3f * std::sin(p.x * 2.0f) * std::cos(p.y * 1.3f); });
    for (int f = 0; f < m.Faces.Count(); f++) {
        // The interpolation along the edges is read only after the normals of all faces are made,
        // since an inner edge borders two faces.
        m.CreateFaceNormals(unsigned(f), true);
    }
    // Edges: inner (4, 5), border (0, 1), inner vertical (1, 4).
    const int E[3][2] = {{4, 5}, {0, 1}, {1, 4}};
    for (const auto &e : E) {
        for (float t : {0.0f, 0.2f, 0.5f, 0.85f}) {
            cVec3 na, nb;
            const cVec3 a = m.GetInterpEdgePN(e[0], e[1], t, na);
            // Walking the edge from its other end at 1 - t must reach the same point and normal,
            // otherwise the two faces at the edge would disagree along it.
            const cVec3 b = m.GetInterpEdgePN(e[1], e[0], 1.0f - t, nb);
            EXPECT_NEAR((a - b).Length(), 0.0f, 1e-5f) << e[0] << "-" << e[1] << " t " << t;
            EXPECT_NEAR((na - nb).Length(), 0.0f, 1e-5f);
        }
        // Starts outside the valid range, so the checks below prove that the call wrote t.
        float t = -1;
        cVec3 n;
        const cVec3 q = m.FindInterpEdgePN(e[0], e[1], t, n);
        EXPECT_GT(t, 0.0f);
        EXPECT_LT(t, 1.0f);
        cVec3 n2;
        // The point found must agree with the one computed from the returned t.
        EXPECT_NEAR((q - m.GetInterpEdgePN(e[0], e[1], t, n2)).Length(), 0.0f, 1e-5f);
    }
    // A marker value, which shows that a failed lookup leaves the normal argument alone and
    // returns the zero vector.
    cVec3 n(9, 9, 9);
    EXPECT_EQ(m.GetInterpEdgePN(0, 8, 0.5f, n), cVec3::Zero) << "no edge joins them";
    EXPECT_EQ(n, cVec3(9, 9, 9));
}

TEST_F(Normals, BulgeMark) {
    meshbuild::QuadGrid(m, 1, 1);
    OneNormalPerPosition();
    BuildGrids(1.0f / 5.5f);
    FaceInfo &F = m.Faces[0];
    ASSERT_EQ(F.GridW, 5);
    // The lift is measured against the sum of two sides, 1.6 here. The row with 0.005 raises the
    // point by 0.008 and must not be marked; the one with 0.015 raises it by 0.024 and must be.
    const float Sides = 2.0f * 0.8f; // grid corner points are 4/5 of the side apart
    const struct {
        float Lift;
        int Flag;
        const char *Why;
    } Rows[] = {{0.0f, 0, "flat"}, {0.005f, 0, "0.5 % of the sides"}, {0.015f, 1, "1.5 % of the sides"}};
    for (const auto &r : Rows) {
        // Raises the point in column 3 of row 1. MarkX and MarkY must name that point, and they
        // are compared only when the flag is set.
        F.Points[3 + 5 * 1].Pos.z = r.Lift * Sides;
        m.CreateFaceNormals(0, false);
        EXPECT_EQ(F.CellFlag, r.Flag) << r.Why;
        if (r.Flag) {
            EXPECT_EQ(F.MarkX, 3);
            EXPECT_EQ(F.MarkY, 1);
        }
    }
}

TEST_F(Normals, LengthFieldLeavesUnusedPositionsAtZero) {
    meshbuild::QuadGrid(m, 2, 1, 2.0f);
    // No face uses this position, so there is no edge to measure and its entry has to be 0 rather
    // than the result of a division by zero.
    m.AddVertexPos(cVec3(50, 50, 50));
    m.ModelScale = 3.0f;
    DynArray<float, 15> L;
    m.CreateLengthField(L);
    ASSERT_EQ(L.Count(), m.Positions.Count());
    EXPECT_EQ(L[m.Positions.Count() - 1], 0.0f);
    // The quads have sides of 2, so the edges at position 0 are both 2 long, and the model scale
    // of 3 makes that 6.
    EXPECT_FLOAT_EQ(L[0], 6.0f);
}

TEST_F(Normals, SoftenKeepsBordersCreasesAndFlatPatches) {
    // A 4 x 4 quad patch; faces right of x = 2 name their own copies of the normals, so the line
    // x = 2 is a crease.
    for (int j = 0; j <= 4; j++) {
        for (int i = 0; i <= 4; i++) {
            m.AddVertexPos(cVec3(float(i), float(j), 0));
        }
    }
    for (int k = 0; k < 2 * 25; k++) {
        m.AddVertexN(cVec3(0, 0, 1));
    }
    auto C = [&](int i, int j, bool Right) {
        VertexUV c{};
        c.PosIndex = uint32_t(j * 5 + i);
        // The right half uses the second set of 25 normals. At the middle of the line x = 2,
        // position 12 is named with normal 12 from the left and 37 from the right, which is what
        // makes it a crease.
        c.NormalIndex = c.PosIndex + (Right ? 25u : 0u);
        c.UV = cVec2(float(i), float(j));
        return unsigned(m.AddVertexUV(&c));
    };
    for (int j = 0; j < 4; j++) {
        for (int i = 0; i < 4; i++) {
            const bool R = i >= 2;
            meshbuild::Face(m, {C(i, j, R), C(i + 1, j, R), C(i + 1, j + 1, R), C(i, j + 1, R)});
        }
    }
    m.CalcNormals();
    DynArray<VertexPos, 15> Before;
    // A copy is needed because ApplySoften changes the positions in place.
    Before.AddValues(m.Positions.ToPtr(), m.Positions.Count());
    m.ApplySoften();
    for (int p = 0; p < m.Positions.Count(); p++) {
        EXPECT_EQ(m.Positions[p].Pos, Before[p].Pos) << "flat patch: nothing moves, " << p;
    }
    // Lift one vertex on the crease, one on the border and one inside.
    const int Crease = 2 * 5 + 2, Border = 0 * 5 + 1, Inner = 2 * 5 + 1;
    for (int p : {Crease, Border, Inner}) {
        m.Positions[p].Pos.z = 0.5f;
    }
    // The lift bends the faces around the three vertices, so the normals are made again before
    // softening reads the mesh.
    m.CalcNormals();
    m.ApplySoften();
    EXPECT_EQ(m.Positions[Crease].Pos.z, 0.5f) << "crease vertex fixed";
    EXPECT_EQ(m.Positions[Border].Pos.z, 0.5f) << "border vertex fixed";
    EXPECT_LT(m.Positions[Inner].Pos.z, 0.5f) << "inner vertex relaxed";
}

TEST_F(Normals, SphereNormalsWithinOneDegree) {
    // A cube sphere of 6 x n x n quads wound counter-clockwise from outside, shared positions.
    const int n = 12;
    std::map<std::tuple<long, long, long>, unsigned int> Index;
    auto Vertex = [&](cVec3 p) {
        p = cVec3::Normalize(p);
        // Vertices on the cube's edges are computed from two or three faces with slightly
        // different rounding. Rounding the key to five decimals joins them, and the vertices lie
        // much farther apart than that.
        const auto Key = std::make_tuple(std::lround(p.x * 1e5), std::lround(p.y * 1e5), std::lround(p.z * 1e5));
        auto it = Index.find(Key);
        if (it != Index.end()) {
            return it->second;
        }
        const unsigned int i = unsigned(m.AddVertexPos(p));
        m.AddVertexN(p);
        Index[Key] = i;
        return i;
    };
    const cVec3 Axes[6][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                              {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                              {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
    for (const auto &A : Axes) {
        // The cross product of the two side axes must be the outward axis, otherwise the quads
        // below would be wound the wrong way.
        ASSERT_EQ(cVec3::Cross(A[1], A[2]), A[0]);
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                unsigned int c[4];
                const int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
                for (int k = 0; k < 4; k++) {
                    // Maps the grid steps to -1 to 1 across the cube face: for n = 12, step 0
                    // gives -1, step 6 gives 0 and step 12 gives 1.
                    const float s = 2.0f * float(i + di[k]) / float(n) - 1.0f, t = 2.0f * float(j + dj[k]) / float(n) - 1.0f;
                    const unsigned int p = Vertex(A[0] + A[1] * s + A[2] * t);
                    VertexUV v{};
                    v.PosIndex = v.NormalIndex = p;
                    v.UV = v.UV0 = cVec2(float(i + di[k]) / float(n), float(j + dj[k]) / float(n));
                    c[k] = unsigned(m.AddVertexUV(&v));
                }
                meshbuild::Face(m, {c[0], c[1], c[2], c[3]});
            }
        }
    }
    // A closed surface of 6 * 144 = 864 quads has 866 vertices. A larger count would mean that
    // some shared vertex was added twice.
    ASSERT_EQ(m.Positions.Count(), 6 * n * n + 2);
    m.CalcNormals();
    mp_Smooth = 1;
    BuildGrids(1.0f / float(4 * n));
    ASSERT_EQ(m.Faces[0].GridW, 4);
    // Runs once the grids exist, because it is the grid points whose N0 is compared below.
    m.CreateN0byVN();
    float WorstN = 0, WorstN0 = 0;
    for (int f = 0; f < m.Faces.Count(); f++) {
        FaceInfo &F = m.Faces[f];
        for (int y = 0; y < F.GridH; y++) {
            for (int x = 0; x < F.GridW; x++) {
                PointInfo p = m.GetPoint(unsigned(f), x, y, nullptr, true);
                m.CalcNormal(p);
                // On a unit sphere about the origin the true normal at a point is the point
                // itself, so this angle is the error of the computed normal.
                WorstN = std::fmax(WorstN, AngleDeg(p.Point->Normal, p.Point->Pos));
                WorstN0 = std::fmax(WorstN0, AngleDeg(p.Point->N0, p.Point->Pos));
            }
        }
    }
    EXPECT_LT(WorstN, 1.0f);
    EXPECT_LT(WorstN0, 1.0f);
}

TEST_F(Normals, NormalMapLayerTurnsPointNormals) {
    meshbuild::QuadGrid(m, 1, 1);
    OneNormalPerPosition();
    BuildGrids(1.0f / 3.5f);
    // The tangents are set by hand to x and y, so the expected normals can be read off the colours
    // directly.
    for (int k = 0; k < 4; k++) {
        m.Corners[k].TangentA = cVec3(1, 0, 0);
        m.Corners[k].TangentB = cVec3(0, 1, 0);
    }
    const int Id = m.AddLayer(false, -1, -1);
    m.GetLayer(Id)->ColorOp = 26;
    LayerOnFace *L = m.GetSomeLayer(0, Id, true);
    ASSERT_NE(L, nullptr);
    const struct {
        // Red is the highest byte. As the rows show, 0x80 in a channel means no part along its
        // axis and 0xFF the full part, so 0xFF8080 gives the first tangent (1, 0, 0).
        uint32_t Color;
        float Opacity;
        bool Visible;
        cVec3 Normal;
        const char *Why;
    } Rows[] = {{0x8080FFu, 1.0f, true, {0, 0, 1}, "the flat colour keeps the normal"},
                {0xFF8080u, 1.0f, true, {1, 0, 0}, "red turns it along the first tangent"},
                {0x80FF80u, 1.0f, true, {0, -1, 0}, "green turns it against the second"},
                {0xFF8080u, 0.0f, true, {0, 0, 1}, "transparent: no change"},
                {0xFF8080u, 1.0f, false, {0, 0, 1}, "hidden layer: no change"}};
    for (const auto &r : Rows) {
        for (int i = 0; i < 9; i++) {
            L->Points[i].Color = r.Color;
            L->Points[i].Opacity = r.Opacity;
        }
        m.GetLayer(Id)->Visible = r.Visible;
        // The rows reuse one layer, and the fourth expects (0,0,1) straight after a turned normal.
        // The call therefore has to start again from the geometry and not from the last result.
        m.CreateFaceNormals(0, false);
        // Point 4 is the middle of the 3 x 3 grid.
        const cVec3 n = m.Faces[0].Points[4].Normal;
        EXPECT_NEAR(n.x, r.Normal.x, 1e-5f) << r.Why;
        EXPECT_NEAR(n.y, r.Normal.y, 1e-5f) << r.Why;
        EXPECT_NEAR(n.z, r.Normal.z, 1e-5f) << r.Why;
    }
}
