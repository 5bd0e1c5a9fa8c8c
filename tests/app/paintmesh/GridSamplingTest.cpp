#include "GridFixture.h"
#include "MeshBuild.h"
#include "comms/core/cMat3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstring>
#include <thread>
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

namespace {

// The 2 x 2 patch with every field of a point a linear function of where it lies (X, Y in mesh
// units), so that any bilinear sample away from the open edges is that function at the place,
// whichever faces its four points come from.
class SampledFields : public GridMeshTest {
protected:
    void SetUp() override {
        GridMeshTest::SetUp();
        LiftedPatch([](const cVec3 &p) { return p.x + 10.0f * p.y; });
        for (int f = 0; f < m.Faces.Count(); f++) {
            for (int i = 0; i < 16; i++) {
                SurfPoint3D &P = m.Faces[f].Points[i];
                const float X = P.Pos.x, Y = P.Pos.y;
                P.Normal = cVec3(X, Y, 1);
                P.N0 = cVec3(0, X, 1);
                // Channels 16 X and 16 Y (2, 6, .. 30 at the points), specular 200.
                P.Color = unsigned(16 * X + 0.5f) | unsigned(16 * Y + 0.5f) << 8 | 200u << 24;
                P.Opacity = X / 2;
                P.Freeze = Y / 2;
            }
        }
    }
    void DropGrid(int f) {
        FaceInfo &F = m.Faces[f];
        delete[] F.Points;
        F.Points = nullptr;
        F.GridW = F.GridH = 0;
    }
};

cVec3 Unit(cVec3 v) {
    v.Normalize();
    return v;
}

// Face f's corner (0, 0) in mesh units: faces 0, 1 below faces 2, 3.
cVec3 Origin(int f) { return cVec3(float(f % 2), float(f / 2), 0); }

} // namespace

TEST_F(SampledFields, SurfaceSamplersAreBilinearAcrossFaces) {
    const struct {
        int Face;
        float u, v;
        const char *Why;
    } Rows[] = {
        {0, 0.125f, 0.125f, "grid point (0, 0) exactly"},
        {0, 0.6f, 0.3f, "inside one face"},
        {0, 1.0f, 0.5f, "on the side shared with face 1"},
        {3, 0.0f, 0.0f, "the corner of all four faces"},
        {2, 0.5f, 0.0f, "the side shared with face 0, seen from above"},
    };
    for (const auto &r : Rows) {
        const float X = Origin(r.Face).x + r.u, Y = Origin(r.Face).y + r.v;
        const unsigned int Color = unsigned(16 * X + 0.5f) | unsigned(16 * Y + 0.5f) << 8 | 200u << 24;
        ExpectNear(m.GetInterpPointN(r.Face, r.u, r.v), Unit(cVec3(X, Y, 1)), r.Why);

        cVec3 P, N;
        unsigned int C = 0;
        unsigned char Cover = 0;
        m.GetInterpSurfPoint(r.Face, r.u, r.v, &P, &N, &C, &Cover);
        ExpectNear(P, cVec3(X, Y, X + 10 * Y), r.Why);
        ExpectNear(N, cVec3(X, Y, 1), r.Why);
        EXPECT_EQ(C, Color) << r.Why;
        EXPECT_EQ(Cover, static_cast<unsigned char>(X / 2 * 255.0f)) << r.Why << ": truncated";

        cVec3 P2, N2, B;
        unsigned int C2 = 0;
        float Cover2 = -1, Freeze = -1;
        m.GetInterpSurfPointAll(r.Face, r.u, r.v, &P2, &N2, &C2, &Cover2, &B, &Freeze);
        ExpectNear(P2, P, r.Why);
        ExpectNear(N2, Unit(cVec3(X, Y, 1)), r.Why);
        ExpectNear(B, Unit(cVec3(0, X, 1)), r.Why);
        EXPECT_EQ(C2, Color) << r.Why;
        EXPECT_NEAR(Cover2, X / 2, 1e-6f) << r.Why;
        EXPECT_NEAR(Freeze, Y / 2, 1e-6f) << r.Why;
    }
    // Null outputs are skipped.
    cVec3 P;
    m.GetInterpSurfPoint(0, 0.5f, 0.5f, &P, nullptr, nullptr, nullptr);
    m.GetInterpSurfPointAll(0, 0.5f, 0.5f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ExpectNear(P, cVec3(0.5f, 0.5f, 5.5f), "position alone");
}

TEST_F(SampledFields, SurfaceSamplersWithoutAGridFallBack) {
    DropGrid(2);
    cVec3 P(9, 9, 9), N, N2, B;
    unsigned int C = 0, C2 = 0;
    unsigned char Cover = 9;
    float Cover2 = 9, Freeze = 9;
    m.GetInterpSurfPoint(2, 0.5f, 0.5f, &P, &N, &C, &Cover);
    ExpectNear(P, cVec3(0, 0, 0), "position");
    ExpectNear(N, cVec3(0, 0, 1), "normal up, not zero");
    EXPECT_EQ(C, 0xFF808080u);
    EXPECT_EQ(Cover, 0);
    m.GetInterpSurfPointAll(2, 0.5f, 0.5f, &P, &N2, &C2, &Cover2, &B, &Freeze);
    ExpectNear(N2, cVec3(0, 0, 1), "normal");
    ExpectNear(B, cVec3(0, 0, 1), "basic normal");
    EXPECT_EQ(C2, 0xFF808080u);
    EXPECT_EQ(Cover2, 0.0f);
    EXPECT_EQ(Freeze, 0.0f);
    ExpectNear(m.GetInterpPointN(2, 0.5f, 0.5f), cVec3(0, 0, 0), "the normal sampler needs a grid");
    // A sample of face 0 reaching into face 2 mixes in the neutral grey stand-in point there,
    // not the fallback: channels (8, 14, 0, 200) halfway to (128, 128, 128, 0).
    m.GetInterpSurfPoint(0, 0.5f, 1.0f, nullptr, nullptr, &C, nullptr);
    EXPECT_EQ(C, 68u | 71u << 8 | 64u << 16 | 100u << 24);
}

TEST_F(SampledFields, GridCornerAverages) {
    const struct {
        int Face, x, y;
        cVec3 Pos;
        const char *Why;
    } Rows[] = {
        {0, 2, 2, cVec3(0.5f, 0.5f, 5.5f), "inside: four points of the face"},
        {0, 4, 4, cVec3(1, 1, 11), "the face corner: one point of each of the four faces"},
        {3, 0, 0, cVec3(1, 1, 11), "the same corner from face 3"},
        {0, 0, 0, cVec3(0.125f, 0.125f, 1.375f), "an open corner: the one point the lookup yields"},
        {1, 2, 0, cVec3(1.5f, 0.125f, 2.75f), "an open side: two points"},
    };
    for (const auto &r : Rows) {
        ExpectNear(m.GetAvgPointPos(r.Face, r.x, r.y), r.Pos, r.Why);
        ExpectNear(m.GetAvgPointN(r.Face, r.x, r.y), Unit(cVec3(r.Pos.x, r.Pos.y, 1)), r.Why);
    }
    DropGrid(1);
    ExpectNear(m.GetAvgPointPos(1, 2, 2), cVec3(0, 0, 0), "a face without a grid");
    ExpectNear(m.GetAvgPointN(1, 2, 2), cVec3(0, 0, 0), "a face without a grid");
}

namespace {

// Layer 3 on faces 0 and 1 only: face 0 red-channel 255, opaque, displaced along x; face 1
// colour 0, transparent, displaced 2 along z. Faces 2 and 3 have no block.
class SampledLayer : public SampledFields {
protected:
    void SetUp() override {
        SampledFields::SetUp();
        const OneLayerPoint Rec[2] = {{cVec3(1, 0, 0), 0x000000FFu, 1.0f, 0.0f}, {cVec3(0, 0, 2), 0u, 0.0f, 0.0f}};
        for (int f : {0, 1}) {
            LayerOnFace *Block = m.GetSomeLayer(f, ID, true);
            ASSERT_NE(Block, nullptr);
            for (int i = 0; i < 16; i++) {
                Block->Points[i] = Rec[f];
                m.Faces[f].Points[i].N0 = f == 0 ? cVec3(1, 0, 0) : cVec3(0, 0, 1);
            }
        }
        m.CurrLayer = ID;
    }
    static constexpr int ID = 3;
};

} // namespace

TEST_F(SampledLayer, LayerRecordsBlendAndMissingBlocks) {
    const struct {
        int Face;
        float u, v;
        OneLayerPoint Want;
        const char *Why;
    } Rows[] = {
        {0, 0.375f, 0.375f, {cVec3(1, 0, 0), 0x000000FFu, 1.0f, 0}, "inside face 0"},
        {0, 1.0f, 0.375f, {cVec3(0.5f, 0, 1), 0x00000080u, 0.5f, 0}, "halfway to face 1: 127.5 rounds up"},
        {0, 0.375f, 1.0f, {cVec3(0.5f, 0, 0), 0x004040C0u, 0.5f, 0}, "halfway to face 2, made grey"},
    };
    for (const auto &r : Rows) {
        OneLayerPoint Out{cVec3(9, 9, 9), 0, 9, 42.0f};
        EXPECT_EQ(m.GetInterpLayerPoint(r.Face, ID, r.u, r.v, &Out), r.Want.Color) << r.Why;
        ExpectNear(Out.Offset, r.Want.Offset, r.Why);
        EXPECT_EQ(Out.Color, r.Want.Color) << r.Why;
        EXPECT_FLOAT_EQ(Out.Opacity, r.Want.Opacity) << r.Why;
        EXPECT_EQ(Out.Emboss, 42.0f) << r.Why << ": the fourth float is not written";
    }
    // The last row gave face 2 a default block; face 3 was never reached.
    const LayerOnFace *Made = m.GetSomeLayer(2, ID, false);
    ASSERT_NE(Made, nullptr);
    EXPECT_EQ(Made->Points[5].Color, 0x00808080u);
    EXPECT_EQ(Made->Points[5].Opacity, 0.0f);
    ExpectNear(Made->Points[5].Offset, cVec3(0, 0, 0), "a new block is empty");
    EXPECT_EQ(m.GetSomeLayer(3, ID, false), nullptr);

    // The active-layer form makes nothing and reads grey where there is no block.
    OneLayerPoint Out{};
    EXPECT_EQ(m.GetInterpLayerPoint(3, 0.5f, 0.5f, &Out), 0x00808080u);
    EXPECT_EQ(m.GetSomeLayer(3, ID, false), nullptr);
    EXPECT_EQ(m.GetInterpLayerPoint(1, 0.0f, 0.375f, &Out), 0x00000080u) << "across faces 0 and 1";
    EXPECT_FLOAT_EQ(Out.Opacity, 0.5f);
}

TEST_F(SampledLayer, SelectedChannelsReplaceOrBlend) {
    const OneLayerPoint Start{cVec3(2, 2, 2), 0x10203040u, 0.9f, 7.0f};
    const struct {
        bool D, C, S;
        float t; // negative: the replacing form
        OneLayerPoint Want;
        const char *Why;
    } Rows[] = {
        {true, true, true, -1, {cVec3(1, 0, 0), 0x000000FFu, 1.0f, 7}, "everything replaced"},
        {false, false, true, -1, {cVec3(2, 2, 2), 0x00203040u, 1.0f, 7}, "specular only: colour bytes and depth kept"},
        {false, true, false, -1, {cVec3(2, 2, 2), 0x100000FFu, 1.0f, 7}, "colour only: specular kept"},
        {true, true, true, 0.25f, {cVec3(1.75f, 1.5f, 1.5f), 0x0C182470u, 1.0f, 7}, "a quarter toward the sample"},
        {false, false, true, 0.25f, {cVec3(2, 2, 2), 0x0C203040u, 1.0f, 7}, "blended specular byte only"},
        {true, false, false, 0.5f, {cVec3(1.5f, 1, 1), 0x10203040u, 0.9f, 7}, "depth only: colour and opacity kept"},
        {true, true, true, 0.0f, {cVec3(2, 2, 2), 0x10203040u, 1.0f, 7}, "t = 0: all kept but the opacity"},
        {true, true, true, 1.0f, {cVec3(1, 0, 0), 0x000000FFu, 1.0f, 7}, "t = 1: the sample"},
    };
    for (const auto &r : Rows) {
        OneLayerPoint R = Start;
        float Freeze = -1;
        if (r.t < 0) {
            m.GetInterpLayerPointDCS(0, 0.375f, 0.375f, R, r.D, r.C, r.S, &Freeze);
        } else {
            m.GetInterpLayerPointDCS(0, 0.375f, 0.375f, R, r.D, r.C, r.S, r.t, &Freeze);
        }
        ExpectNear(R.Offset, r.Want.Offset, r.Why);
        EXPECT_EQ(R.Color, r.Want.Color) << r.Why;
        EXPECT_FLOAT_EQ(R.Opacity, r.Want.Opacity) << r.Why;
        EXPECT_EQ(R.Emboss, 7.0f) << r.Why;
        EXPECT_FLOAT_EQ(Freeze, 0.375f / 2) << r.Why;
    }
}

TEST_F(SampledLayer, DepthAlongBasicNormalsAndColourAsFloats) {
    float Depth = 0, Opacity = 0;
    comms::cVec4 C;
    // Face 0's N0 is x (its depth 1), face 1's z (its depth 2).
    comms::cVec4 &Ref = m.GetInterpLayerDC(0, 1.0f, 0.375f, Depth, Opacity, C);
    EXPECT_EQ(&Ref, &C);
    EXPECT_FLOAT_EQ(Depth, 1.5f);
    EXPECT_FLOAT_EQ(Opacity, 0.5f);
    EXPECT_EQ(C, comms::cVec4(127.5f, 0, 0, 0)) << "not rounded";
    // Reaching into face 3 gives it a block of the active layer.
    m.GetInterpLayerDC(1, 0.5f, 1.0f, Depth, Opacity, C);
    EXPECT_NE(m.GetSomeLayer(3, ID, false), nullptr);
    EXPECT_FLOAT_EQ(Opacity, 0.0f);
    EXPECT_EQ(C, comms::cVec4(64, 64, 64, 0)) << "half black, half the new grey";
}

// Channels exactly halfway between two levels, as on every face border, go to the even one.
TEST_F(SampledLayer, HalfwayChannelsRoundToEven) {
    // Channels (1, 3, 255, 5) on face 0, (0, 0, 0, 0) on face 1: halfway 0.5, 1.5, 127.5, 2.5.
    for (int i = 0; i < 16; i++) {
        m.GetSomeLayer(0, ID, false)->Points[i].Color = 0x05FF0301u;
        m.Faces[0].Points[i].Color = 0x05FF0301u;
        m.Faces[1].Points[i].Color = 0u;
    }
    const unsigned int Want = 0x02800200u;
    OneLayerPoint Out{};
    EXPECT_EQ(m.GetInterpLayerPoint(0, ID, 1.0f, 0.375f, &Out), Want) << "layer ID form";
    EXPECT_EQ(m.GetInterpLayerPoint(0, 1.0f, 0.375f, &Out), Want) << "active-layer form";
    OneLayerPoint R{};
    m.GetInterpLayerPointDCS(0, 1.0f, 0.375f, R, false, true, true, nullptr);
    EXPECT_EQ(R.Color, Want) << "replacing form";
    unsigned int C = 0;
    m.GetInterpSurfPoint(0, 1.0f, 0.375f, nullptr, nullptr, &C, nullptr);
    EXPECT_EQ(C, Want) << "surface colour";
    m.GetInterpSurfPointAll(0, 1.0f, 0.375f, nullptr, nullptr, &C, nullptr, nullptr, nullptr);
    EXPECT_EQ(C, Want) << "surface colour, all fields";
}

namespace {

// A 2 x 2 patch of unit quads with one grid point a face, at the face's centre, lifted by the
// face index.
class OnePointGrids : public GridMeshTest {
protected:
    void SetUp() override {
        GridMeshTest::SetUp();
        meshbuild::QuadGrid(m, 2, 2);
        OneNormalPerPosition();
        meshbuild::GridNeighbours(m, 2, 2);
        for (int f = 0; f < 4; f++) {
            meshbuild::GiveGrid(m, unsigned(f), 1, 1);
            SurfPoint3D &P = m.Faces[f].Points[0];
            P.Pos = Centre(f);
            P.Normal = P.N0 = cVec3(0, 0, 1);
            P.Color = 0x10u * unsigned(f);
        }
    }
    static cVec3 Centre(int f) { return cVec3(float(f % 2) + 0.5f, float(f / 2) + 0.5f, float(f)); }
};

} // namespace

TEST_F(OnePointGrids, TheCentreIsThePointAndElsewhereNeighboursMixIn) {
    const cVec3 All = (Centre(0) + Centre(1) + Centre(2) + Centre(3)) / 4.0f;
    const struct {
        int Face;
        float u, v;
        cVec3 Want;
        const char *Why;
    } Rows[] = {
        {0, 0.5f, 0.5f, Centre(0), "the face's one point"},
        {3, 0.5f, 0.5f, Centre(3), "another face's one point"},
        {0, 1.0f, 0.5f, (Centre(0) + Centre(1)) / 2.0f, "the side shared with face 1"},
        {0, 0.5f, 1.0f, (Centre(0) + Centre(2)) / 2.0f, "the side shared with face 2"},
        {0, 0.75f, 0.5f, Centre(0) * 0.75f + Centre(1) * 0.25f, "a quarter toward face 1"},
        {0, 1.0f, 1.0f, All, "the corner of the four faces"},
        {3, 0.0f, 0.0f, All, "the same corner from face 3"},
        {0, 0.0f, 0.0f, Centre(0), "an open corner: the face's own point four times"},
    };
    for (const auto &r : Rows) {
        cVec3 P;
        m.GetInterpSurfPoint(r.Face, r.u, r.v, &P, nullptr, nullptr, nullptr);
        ExpectNear(P, r.Want, r.Why);
        cVec3 N;
        ExpectNear(m.GetInterpPointPN(r.Face, r.u, r.v, N), r.Want, r.Why);
    }
}

namespace {

// An 8 x 8 patch of quads with 4 x 4 points a face; layer Shared has blocks on the even faces
// only, each record telling its face and point.
void SharedLayerMesh(PolyMesh &m, int Shared) {
    meshbuild::QuadGrid(m, 8, 8);
    while (m.Normals.Count() < m.Positions.Count()) {
        m.AddVertexN(cVec3(0, 0, 1));
    }
    for (int f = 0; f < m.Faces.Count(); f++) {
        CreateOneSubSurf(f);
    }
    for (int f = 0; f < m.Faces.Count(); f += 2) {
        LayerOnFace *B = m.GetSomeLayer(f, Shared, true);
        ASSERT_NE(B, nullptr);
        for (int i = 0; i < m.Faces[f].GridW * m.Faces[f].GridH; i++) {
            B->Points[i] = OneLayerPoint{cVec3(float(f), float(i), 1), 0x01020304u * unsigned(i + f), 0.5f, 0};
        }
    }
}

// Every face sampled on a 5 x 5 lattice that reaches its borders and corners; thread t of
// Threads starts all at once and takes the faces in the same order as every other, so that
// they reach the same missing blocks together.
std::vector<OneLayerPoint> SampleAcross(PolyMesh &m, int ID, int Threads) {
    const int Faces = m.Faces.Count(), Per = Faces * 25;
    std::vector<OneLayerPoint> Out(size_t(Per) * size_t(Threads));
    std::barrier Start(Threads);
    std::vector<std::thread> Workers;
    for (int t = 0; t < Threads; t++) {
        Workers.emplace_back([&, t] {
            Start.arrive_and_wait();
            for (int f = 0; f < Faces; f++) {
                for (int k = 0; k < 25; k++) {
                    OneLayerPoint &o = Out[size_t(t) * size_t(Per) + size_t(f * 25 + k)];
                    o = OneLayerPoint{};
                    m.GetInterpLayerPoint(f, ID, float(k % 5) * 0.25f, float(k / 5) * 0.25f, &o);
                }
            }
        });
    }
    for (std::thread &w : Workers) {
        w.join();
    }
    return Out;
}

int BlocksOf(FaceInfo &F, int ID) {
    int n = 0;
    for (int k = 0; k < F.Layers.Count(); k++) {
        n += F.Layers[k].LayerID == ID ? 1 : 0;
    }
    return n;
}

} // namespace

// Workers creating blocks of one layer across shared face borders leave one block a face and
// read what one thread reads.
TEST_F(GridMeshTest, WorkersCreatingBlocksTogetherLeaveOneAFace) {
    mp_divf = 1.0f / 8.0f;
    const int Shared = 6;
    PolyMesh One;
    CPMS = &One;
    SharedLayerMesh(One, Shared);
    const std::vector<OneLayerPoint> Want = SampleAcross(One, Shared, 1);
    const int Faces = One.Faces.Count();
    for (int Round = 0; Round < 6; Round++) {
        PolyMesh Many;
        CPMS = &Many;
        SharedLayerMesh(Many, Shared);
        const std::vector<OneLayerPoint> Got = SampleAcross(Many, Shared, 8);
        for (int f = 0; f < Faces; f++) {
            ASSERT_EQ(BlocksOf(Many.Faces[f], Shared), 1) << "round " << Round << " face " << f;
        }
        for (size_t i = 0; i < Got.size(); i++) {
            const OneLayerPoint &a = Got[i], &b = Want[i % Want.size()];
            ASSERT_TRUE(std::memcmp(&a, &b, sizeof a) == 0) << "round " << Round << " sample " << i;
        }
    }
    CPMS = &m;
}
