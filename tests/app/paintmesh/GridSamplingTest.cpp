#include "GridFixture.h"
#include "MeshBuild.h"
#include "comms/core/cMat3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using comms::cVec3;

namespace {

// A 2 x 2 patch of unit quads with 4 x 4 points a face, lifted by z = x + 10 y so that every
// sample tells where it came from.
class Sampling : public GridMeshTest {
protected:
    void SetUp() override {
        GridMeshTest::SetUp();
        LiftedPatch([](const cVec3 &p) { return p.x + 10.0f * p.y; });
        for (int f = 0; f < m.Faces.Count(); f++) {
            for (int i = 0; i < 16; i++) {
                m.Faces[f].Points[i].Normal = cVec3(0, 0, float(f));
            }
        }
    }
};

void ExpectNear(const cVec3 &a, const cVec3 &b, const char *Why) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << Why;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << Why;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << Why;
}

} // namespace

TEST_F(Sampling, GridPointsAndCornersAcrossFaces) {
    ASSERT_EQ(m.Faces[0].GridW, 4);
    cVec3 n;
    ExpectNear(m.GetInterpPointPN(0, 0.125f, 0.125f, n), m.Faces[0].Points[0].Pos, "cell centre: the point itself");
    EXPECT_EQ(n, cVec3(0, 0, 0));
    // The face corner shared by all four faces: the mean of one point of each.
    const cVec3 Corner = m.GetInterpPointPN(3, 0.0f, 0.0f, n);
    ExpectNear(Corner, cVec3(1, 1, 11), "the shared corner on the lifted plane");
    EXPECT_FLOAT_EQ(n.z, 1.5f) << "normals of faces 0..3 averaged";
    ExpectNear(m.GetInterpPointPos(3, 0.0f, 0.0f), Corner, "same through the position sampler");
}

TEST_F(Sampling, PositionFallsBackToTheCornersAtOpenEdges) {
    // Lift the grid away from the corner patch so that the two can be told apart.
    for (int f = 0; f < 4; f++) {
        for (int i = 0; i < 16; i++) {
            m.Faces[f].Points[i].Pos.z += 100.0f;
        }
    }
    // Face 3's corner (1, 1) is the mesh corner (2, 2): open edges on both sides.
    ExpectNear(m.GetInterpPointPos(3, 1.0f, 1.0f), cVec3(2, 2, 0), "corner patch at an open corner");
    EXPECT_GT(m.GetInterpPointPos(3, 0.5f, 0.5f).z, 99.0f) << "the grid inside";
    // A face without a grid beside it ends the grid as an open edge would.
    FaceInfo &F1 = m.Faces[1];
    delete[] F1.Points;
    F1.Points = nullptr;
    F1.GridW = F1.GridH = 0;
    ExpectNear(m.GetInterpPointPos(0, 1.0f, 0.5f), cVec3(1, 0.5f, 0), "next to a face without a grid");
}

TEST_F(Sampling, BackupPositionUndoesTheRunningStroke) {
    const int Layer = m.CurrLayer;
    LayerOnFace *Block = m.GetSomeLayer(0, Layer, true);
    ASSERT_NE(Block, nullptr);
    std::vector<OneLayerPoint> Saved(16);
    for (int i = 0; i < 16; i++) {
        Saved[size_t(i)] = Block->Points[i];
        Saved[size_t(i)].Offset += cVec3(0, 0, -3);
    }
    OneFaceBackup b{};
    b.Points = Saved.data();
    b.LayerID = Layer;
    m.FaceHistory.add(bi_DWORD{0, uint32_t(Layer)}, &b);
    const cVec3 Now = m.GetInterpPointPos(0, 0.375f, 0.375f);
    const cVec3 Before = m.GetInterpBackupPointPos(0, 0.375f, 0.375f);
    ExpectNear(Before, Now + cVec3(0, 0, -3), "moved back by the saved displacement");
    b.Dropped = 1;
    ExpectNear(m.GetInterpBackupPointPos(0, 0.375f, 0.375f), Now, "a dropped copy is no longer the stroke's");
    m.FaceHistory.reset();
}

// A layer's offsets sampled like the positions: faces without a block of the layer add zero and
// get none; the base layer's records are the positions the grid was built at.
TEST_F(Sampling, LayerOffsetsBlendAcrossFaces) {
    const int ID = 5;
    for (int f : {0, 3}) {
        LayerOnFace *Block = m.GetSomeLayer(f, ID, true);
        ASSERT_NE(Block, nullptr);
        for (int i = 0; i < 16; i++) {
            Block->Points[i].Offset = cVec3(float(f + 1), 0, 1);
        }
    }
    const struct {
        int Face;
        float u, v;
        cVec3 Want;
        const char *Why;
    } Rows[] = {
        {0, 0.375f, 0.375f, cVec3(1, 0, 1), "inside a face with the layer"},
        {1, 0.5f, 0.5f, cVec3(0, 0, 0), "inside a face without it"},
        {3, 0.0f, 0.0f, cVec3(1.25f, 0, 0.5f), "the corner of four faces, two with the layer"},
        {0, 0.0f, 0.0f, cVec3(1, 0, 1), "an open corner takes the face's own points"},
    };
    for (const auto &r : Rows) {
        ExpectNear(m.GetInterpLayerPointPos(r.Face, r.u, r.v, ID), r.Want, r.Why);
    }
    EXPECT_EQ(m.GetSomeLayer(1, ID, false), nullptr) << "no block is made";
    ExpectNear(m.GetInterpLayerPointPos(0, 0.375f, 0.375f, 77), cVec3(0, 0, 0), "a layer no face has");
    ExpectNear(m.GetInterpLayerPointPos(0, 0.375f, 0.375f, m.CurrLayer), cVec3(0.375f, 0.375f, 0),
               "the base layer holds the built positions");
    SurfPoint3D *Grid = m.Faces[0].Points;
    m.Faces[0].Points = nullptr;
    ExpectNear(m.GetInterpLayerPointPos(0, 0.5f, 0.5f, ID), cVec3(0, 0, 0), "a face without a grid");
    m.Faces[0].Points = Grid;
}

TEST_F(Sampling, BasicNormalsSetTheCornerNormals) {
    // Face f's points have the basic normal (f + 1, 0, 1), so each sample tells its faces apart.
    for (int f = 0; f < m.Faces.Count(); f++) {
        for (int i = 0; i < 16; i++) {
            m.Faces[f].Points[i].N0 = cVec3(float(f + 1), 0, 1);
        }
    }
    auto Unit = [](cVec3 v) {
        v.Normalize();
        return v;
    };
    struct Row {
        int Face;
        float u, v;
        cVec3 Want;
        const char *why;
    } rows[] = {
        {0, 0.125f, 0.125f, Unit(cVec3(1, 0, 1)), "a point's own basic normal, made unit"},
        {3, 0.0f, 0.0f, Unit(cVec3(2.5f, 0, 1)), "the corner of all four faces: averaged, then made unit"},
        {3, 1.0f, 1.0f, Unit(cVec3(4, 0, 1)), "an open mesh corner: the face's own points stand in"},
    };
    for (const Row &r : rows) {
        ExpectNear(m.GetInterpPointN0(r.Face, r.u, r.v), r.Want, r.why);
    }
    // Corner normals (one per position; position 4 is the centre, 8 the far corner) take the
    // basic normal at their face corner.
    m.CreateTangentSpaceFromBasicNormals(false);
    ExpectNear(m.Normals[0], rows[0].Want, "mesh corner of face 0");
    ExpectNear(m.Normals[4], rows[1].Want, "the shared centre");
    ExpectNear(m.Normals[8], rows[2].Want, "mesh corner of face 3");

    FaceInfo &F = m.Faces[2];
    delete[] F.Points;
    F.Points = nullptr;
    F.GridW = F.GridH = 0;
    ExpectNear(m.GetInterpPointN0(2, 0.5f, 0.5f), cVec3(0, 0, 0), "a face without a grid");
    ExpectNear(m.GetInterpPointN0(-1, 0.5f, 0.5f), cVec3(0, 0, 0), "no such face");
}

TEST_F(Sampling, FreezeIsBilinearAndZeroWithoutAGrid) {
    // Face f's points are frozen by (f + 1) / 8, point 5 of face 0 fully.
    for (int f = 0; f < m.Faces.Count(); f++) {
        for (int i = 0; i < 16; i++) {
            m.Faces[f].Points[i].Freeze = float(f + 1) / 8.0f;
        }
    }
    m.Faces[0].Points[5].Freeze = 1.0f;
    struct Row {
        int Face;
        float u, v;
        float Want;
        const char *why;
    } rows[] = {
        {0, 0.125f, 0.125f, 0.125f, "a point's own freeze"},
        {0, 0.375f, 0.375f, 1.0f, "the fully frozen point"},
        {0, 0.25f, 0.25f, (3 * 0.125f + 1.0f) / 4, "between it and three others"},
        {3, 0.0f, 0.0f, (1 + 2 + 3 + 4) / 32.0f, "the corner of all four faces"},
        {3, 1.0f, 1.0f, 0.5f, "an open corner: the face's own points stand in"},
    };
    for (const Row &r : rows) {
        EXPECT_NEAR(m.GetInterpFreeze(r.Face, r.u, r.v), r.Want, 1e-6f) << r.why;
    }
    FaceInfo &F = m.Faces[2];
    delete[] F.Points;
    F.Points = nullptr;
    F.GridW = F.GridH = 0;
    EXPECT_EQ(m.GetInterpFreeze(2, 0.5f, 0.5f), 0.0f) << "a face without a grid";
    EXPECT_EQ(m.GetInterpFreeze(-1, 0.5f, 0.5f), 0.0f) << "no such face";
}

// The corner normals of a mesh of more faces than one sampling run, with grids of several
// sizes, faces without a grid and normals shared by the faces around a position, against the
// face-by-face loop: the same values, the last face at a position winning.
TEST_F(GridMeshTest, CornerNormalsMatchTheFaceByFaceLoop) {
    const int nx = 300, ny = 80;
    meshbuild::QuadGrid(m, nx, ny);
    meshbuild::GridNeighbours(m, nx, ny);
    OneNormalPerPosition();
    unsigned int Seed = 12345;
    auto Next = [&Seed] {
        Seed = Seed * 1664525u + 1013904223u;
        return float(Seed >> 8) / float(1 << 24) - 0.5f;
    };
    for (int f = 0; f < m.Faces.Count(); f++) {
        if (f % 7 == 3) {
            continue;
        }
        meshbuild::GiveGrid(m, unsigned(f), 2 + f % 3, 2 + f % 2);
        FaceInfo &F = m.Faces[f];
        for (int i = 0; i < F.GridW * F.GridH; i++) {
            F.Points[i].N0 = cVec3::Normalize(cVec3(Next(), Next(), 1.0f));
        }
    }
    std::vector<cVec3> Before;
    for (int i = 0; i < m.Normals.Count(); i++) {
        Before.push_back(cVec3(float(i), 9, 9));
        m.Normals[i] = Before.back();
    }
    static const float CornerUV[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    DynArray<unsigned int> Vs;
    for (int f = 0; f < m.Faces.Count(); f++) {
        if (m.Faces[f].Points == nullptr || m.Faces[f].GridW <= 0 || m.Faces[f].GridH <= 0) {
            continue;
        }
        Vs.Clear();
        const int n = std::min(m.GetFaceVerts(unsigned(f), Vs), 4);
        for (int k = 0; k < n; k++) {
            if (Vs[k] < unsigned(m.Corners.Count()) && m.Corners[int(Vs[k])].NormalIndex < unsigned(m.Normals.Count())) {
                m.Normals[int(m.Corners[int(Vs[k])].NormalIndex)] = m.GetInterpPointN0(f, CornerUV[k][0], CornerUV[k][1]);
            }
        }
    }
    std::vector<cVec3> Want;
    for (int i = 0; i < m.Normals.Count(); i++) {
        Want.push_back(m.Normals[i]);
        m.Normals[i] = Before[size_t(i)];
    }
    m.CreateTangentSpaceFromBasicNormals(false);
    for (int i = 0; i < m.Normals.Count(); i++) {
        ASSERT_EQ(std::memcmp(&m.Normals[i], &Want[size_t(i)], sizeof(cVec3)), 0) << "normal " << i;
    }
}

namespace {

// The corner tangents as the face-by-face loop made them: per face the UV gradients of its
// edges against the face centre, area-weighted, added to its corners in face order, then made
// normal to the corner normal.
void ReferenceTangents(PolyMesh &m, std::vector<cVec3> &A, std::vector<cVec3> &B) {
    auto Unit = [](cVec3 v) {
        v.Normalize();
        return v;
    };
    auto Gradient = [](cVec3 e1, cVec3 e2, cVec3 x, float d1, float d2) {
        const comms::cMat3 M(e1.x, e2.x, x.x, e1.y, e2.y, x.y, e1.z, e2.z, x.z);
        comms::cMat3 Inv;
        return comms::cMat3::Invert(M, &Inv) ? cVec3::Transform(cVec3(d1, d2, 0.0f), Inv) : cVec3(0, 0, 0);
    };
    A.assign(size_t(m.Corners.Count()), cVec3(0, 0, 0));
    B = A;
    for (int f = 0; f < m.Faces.Count(); f++) {
        std::vector<unsigned int> C;
        bool Bad = false;
        hash_context h;
        m.FaceCorners.start_scan(unsigned(f), h);
        while (unsigned int *e = m.FaceCorners.next(h)) {
            Bad = Bad || *e >= unsigned(m.Corners.Count()) || m.Corners[int(*e)].PosIndex >= unsigned(m.Positions.Count());
            C.push_back(*e);
        }
        if (Bad || C.empty()) {
            continue;
        }
        C.pop_back();
        auto Pos = [&](unsigned int c) { return m.Positions[int(m.Corners[int(c)].PosIndex)].Pos; };
        cVec3 Centre(0, 0, 0);
        float Cu = 0, Cv = 0;
        for (unsigned int c : C) {
            Centre += Pos(c);
            Cu += m.Corners[int(c)].UV.x;
            Cv += m.Corners[int(c)].UV.y;
        }
        if (C.size() >= 2) {
            Centre = Centre / float(C.size());
            Cu /= float(C.size());
            Cv /= float(C.size());
        }
        cVec3 T(0, 0, 0), Bn(0, 0, 0), S(0, 0, 0);
        for (size_t i = 0; i + 1 < C.size(); i++) {
            const cVec3 p = Pos(C[i]);
            const cVec3 x = cVec3::Cross(Pos(C[i + 1]) - p, Centre - p);
            const comms::cVec2 ua = m.Corners[int(C[i])].UV, ub = m.Corners[int(C[i + 1])].UV;
            T += Gradient(Pos(C[i + 1]) - p, Centre - p, x, ub.x - ua.x, Cu - ua.x);
            Bn += Gradient(Pos(C[i + 1]) - p, Centre - p, x, ub.y - ua.y, Cv - ua.y);
            S += x;
        }
        T = Unit(T) * S.Length();
        Bn = Unit(Bn) * S.Length();
        for (unsigned int c : C) {
            A[c] += T;
            B[c] += Bn;
        }
    }
    for (int c = 0; c < m.Corners.Count(); c++) {
        const unsigned int n = m.Corners[c].NormalIndex;
        const cVec3 N = n < unsigned(m.Normals.Count()) ? m.Normals[int(n)] : cVec3(0, 0, 0);
        A[size_t(c)] = Unit(A[size_t(c)] - N * cVec3::Dot(N, A[size_t(c)]));
        B[size_t(c)] = Unit(B[size_t(c)] - N * cVec3::Dot(N, B[size_t(c)]));
    }
}

// The frames the mesh makes, bit for bit those of the reference.
void ExpectReferenceTangents(PolyMesh &m) {
    std::vector<cVec3> A, B;
    ReferenceTangents(m, A, B);
    m.CreateTangentSpaceFromBasicNormals(false);
    for (int c = 0; c < m.Corners.Count(); c++) {
        ASSERT_EQ(std::memcmp(&m.Corners[c].TangentA, &A[size_t(c)], sizeof(cVec3)), 0) << "corner " << c;
        ASSERT_EQ(std::memcmp(&m.Corners[c].TangentB, &B[size_t(c)], sizeof(cVec3)), 0) << "corner " << c;
    }
}

} // namespace

// A bumpy grid of more faces than one run of the workers, with a pentagon and a hexagon on its
// corners and a face naming a corner past the list: every corner's frame is the reference's.
TEST(TangentFrames, MatchTheFaceByFaceLoop) {
    PolyMesh m;
    meshbuild::HeightGrid(m, 140, 120, 30.0f, 2.0f);
    for (int p = 0; p < m.Positions.Count(); p++) {
        m.AddVertexN(cVec3(0.1f, 0.2f, 1.0f));
    }
    meshbuild::Face(m, {0, 1, 2, 143, 142});
    meshbuild::Face(m, {300, 301, 302, 303, 444, 443});
    const unsigned int Bad = unsigned(m.Faces.Count());
    for (unsigned int c : {5u, 6u, unsigned(m.Corners.Count()) + 7, 147u, 5u}) {
        m.AddFaceVertex(Bad, c);
    }
    ASSERT_GT(m.Faces.Count(), 16384);
    ExpectReferenceTangents(m);
}

// Quads only, so every run adds its frames by ranges of corners: copies of the grid's faces
// (turned, at the end of the list) and quads joining corners of far apart ranges give corners
// many frames from faces of different runs, each sum still taken in face order.
TEST(TangentFrames, RangesOfCornersKeepFaceOrder) {
    PolyMesh m;
    meshbuild::HeightGrid(m, 190, 180, 30.0f, 2.0f);
    for (int p = 0; p < m.Positions.Count(); p++) {
        m.AddVertexN(cVec3(0.1f, 0.2f, 1.0f));
    }
    const int Grid = m.Faces.Count();
    for (int f = 0; f < Grid; f += 3) {
        meshbuild::CopyFace(m, unsigned(f), size_t(f % 4));
    }
    const unsigned int Corners = unsigned(m.Corners.Count());
    for (unsigned int c = 0; c + 30000 < Corners; c += 13) {
        meshbuild::Face(m, {c, c + 1, c + 30000, c + 9001});
    }
    ASSERT_GT(m.Faces.Count(), 2 * 16384);
    ExpectReferenceTangents(m);
}
