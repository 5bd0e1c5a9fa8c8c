// The maps of the topological symmetry: the quad-to-quad transform of the stroke (held against
// the geometric mirror and against Eigen's solution of the same corner correspondences) and the
// per-vertex transfer matrices with their bilinear blend.
#include "app/painttools/TopoSymm.h"

#include "SymmMeshes.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using comms::cMat3;
using comms::cVec3;
using symmmesh::Partner;

namespace {

cVec3 Mirror(const cVec3 &p) { return cVec3(-p.x, p.y, p.z); }

void ExpectNear(const cVec3 &a, const cVec3 &b, float Tol, const char *Why) {
    EXPECT_NEAR(a.x, b.x, Tol) << Why;
    EXPECT_NEAR(a.y, b.y, Tol) << Why;
    EXPECT_NEAR(a.z, b.z, Tol) << Why;
}

void ExpectMat(const cMat3 &a, const cMat3 &b, float Tol, const char *Why) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(a.m[r][c], b.m[r][c], Tol) << Why << " [" << r << "][" << c << "]";
        }
    }
}


class SymmTransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        PMS.Clear(true);
        CPMS = &PMS;
        symmmesh::ResetSymm();
        TopoSymm_InstallHooks();
    }
    void TearDown() override {
        symmmesh::ResetSymm();
        PMS.Clear(true);
        PMS.ModelScale = 1.0f;
        PMS.LastPick = SurfacePick{};
        CPMS = &PMS;
        mp_GM = 0;
        mp_divf = 0.0f;
        mp_Smooth = 0;
        cTool_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
    }

    // A quad of PMS on four new positions, without a grid; its index.
    int Quad(const cVec3 (&P)[4]) {
        const unsigned int f = unsigned(PMS.Faces.Count());
        unsigned int c[4];
        for (int t = 0; t < 4; t++) {
            VertexUV v{};
            v.PosIndex = v.NormalIndex = unsigned(PMS.AddVertexPos(P[t]));
            PMS.AddVertexN(cVec3(0, 0, 1));
            c[t] = unsigned(PMS.AddVertexUV(&v));
        }
        for (int t = 0; t <= 4; t++) {
            PMS.AddFaceVertex(f, c[t % 4]);
        }
        PMS.FinalizeFace(f);
        return int(f);
    }
    void Pair(int a, int b, int s) {
        TopoSymmTool::SymmMap.add(unsigned(a), FaceToFace{b, s, 4});
        TopoSymmTool::SymmMap.add(unsigned(b), FaceToFace{a, s, 4});
    }
    cVec3 World(int Face, int Corner) {
        return PMS.Positions[int(symmmesh::FaceVertices(PMS, Face)[size_t(Corner)])].Pos * PMS.ModelScale;
    }
    // The world point at (u, v) of the face's corner patch.
    cVec3 Inside(int Face, float u, float v) {
        const cVec3 c0 = World(Face, 0), c1 = World(Face, 1), c2 = World(Face, 2), c3 = World(Face, 3);
        return c0 + (c1 - c0) * u + (c3 - c0) * v + (c2 - c1 - c3 + c0) * (u * v);
    }
    // The mirror meshes, paired from a seam face and its mirror.
    void MirrorMesh(symmmesh::Shape S, int n, unsigned Seed) {
        const symmmesh::Soup s = symmmesh::Build(S, n, n, n);
        symmmesh::Load(PMS, s, Seed);
        for (int f = 0; f < PMS.Faces.Count() && TopoSymmTool::Picks.Count() == 0; f++) {
            std::vector<unsigned int> v = symmmesh::FaceVertices(PMS, f);
            int OnSeam = 0;
            for (unsigned int p : v) {
                OnSeam += s.Mirror[p] == p;
            }
            if (OnSeam != 2 || symmmesh::Centroid(PMS, f).x < 0) {
                continue;
            }
            for (int g = 0; g < PMS.Faces.Count(); g++) {
                const cVec3 d = symmmesh::Centroid(PMS, g) - Mirror(symmmesh::Centroid(PMS, f));
                if (d.Length() < 1e-5f) {
                    TopoSymmTool::Picks.Add(TopoSymmPick{f, g});
                }
            }
        }
        TopoSymmTool::CreateFaceToFaceList();
        ASSERT_EQ(TopoSymmTool::Order1.Count(), PMS.Faces.Count() / 2);
    }
};

const cVec3 TwistedA[4] = {{0.1f, 0.0f, 0.0f}, {1.2f, 0.1f, 0.3f}, {1.0f, 1.1f, -0.2f}, {-0.1f, 0.9f, 0.4f}};
const cVec3 TwistedB[4] = {{3.0f, 0.2f, 1.0f}, {4.1f, -0.1f, 1.4f}, {4.3f, 1.2f, 0.6f}, {2.9f, 1.0f, 1.5f}};

} // namespace

// Inside the faces of the mirrored quad sphere and of the subdivided cube, whose quads lie flat,
// the stroke's transform is the mirror: points, vectors and the rotation.
TEST_F(SymmTransformTest, MapsPointsInsideFacesOntoTheirMirrorImages) {
    struct Case {
        const char *Name;
        symmmesh::Shape S;
        int n;
    } Cases[] = {{"quad sphere", symmmesh::Shape::Sphere, 8}, {"subdivided cube", symmmesh::Shape::Box, 6}};
    const float Params[][2] = {{0.5f, 0.5f}, {0.1f, 0.8f}, {0.9f, 0.3f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
    const cMat3 R(-1, 0, 0, 0, 1, 0, 0, 0, 1);
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        symmmesh::ResetSymm();
        PMS.Clear(true);
        PMS.ModelScale = 2.5f;
        MirrorMesh(c.S, c.n, 11);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            SymmTransform T;
            ASSERT_TRUE(T.Create(f)) << "face " << f;
            for (const auto &uv : Params) {
                const cVec3 p = Inside(f, uv[0], uv[1]);
                ExpectNear(T.TransformPt(p), Mirror(p), 1e-4f, "point");
                const cVec3 v(0.3f, -0.7f, 0.2f);
                ExpectNear(T.TransformVec(p, v), Mirror(v), 1e-4f, "vector");
                cVec3 q = p;
                ASSERT_TRUE(TopoSymmTool::TransformPt(q, cVec3(0, 0, 1), f));
                ExpectNear(q, Mirror(p), 1e-4f, "the tool's point");
            }
            ExpectMat(T.GetRotation(Inside(f, 0.5f, 0.5f)), R, 1e-4f, "rotation");
        }
    }
}

// A twisted quad's corners land exactly on their partners for every shift, and the matrix is the
// solution of the four correspondences by Eigen's QR in double precision.
TEST_F(SymmTransformTest, ProjectiveMapMatchesTheCornerSystem) {
    const int A = Quad(TwistedA), B = Quad(TwistedB);
    for (int s = 0; s < 4; s++) {
        SCOPED_TRACE(s);
        TopoSymmTool::SymmMap.reset();
        Pair(A, B, s);
        SymmTransform T;
        ASSERT_TRUE(T.Create(A));
        Eigen::Matrix4d Am, Bm;
        for (int i = 0; i < 4; i++) {
            const cVec3 p = World(A, i) - World(A, 0), q = World(B, Partner(i, s)) - World(B, Partner(0, s));
            Am.row(i) << p.x, p.y, p.z, 1.0;
            Bm.row(i) << q.x, q.y, q.z, 1.0;
            ExpectNear(T.TransformPt(World(A, i)), World(B, Partner(i, s)), 1e-5f, "corner");
        }
        const Eigen::Matrix4d X = Am.colPivHouseholderQr().solve(Bm);
        for (int r = 0; r < 4; r++) {
            for (int c = 0; c < 4; c++) {
                EXPECT_NEAR(T.Matrix.m[r][c], X(r, c), 1e-5) << "[" << r << "][" << c << "]";
            }
        }
        ExpectNear(T.SourceOrigin, World(A, 0), 0.0f, "source origin");
        ExpectNear(T.TargetOrigin, World(B, Partner(0, s)), 0.0f, "target origin");
    }
}

// The stroke's transform takes the corners as the stroke found them, the tool's the current ones.
TEST_F(SymmTransformTest, StrokeTransformReadsTheVertexBackup) {
    const int A = Quad(TwistedA), B = Quad(TwistedB);
    Pair(A, B, 1);
    const unsigned int v = symmmesh::FaceVertices(PMS, A)[2];
    const cVec3 Before = PMS.Positions[int(v)].Pos;
    SurfaceModificator::Backup.add(v, VertexBackup{Before, cVec3(0, 0, 1), cVec3(0, 0, 1)});
    PMS.Positions[int(v)].Pos = Before + cVec3(0.3f, 0.2f, 0.5f);
    SymmTransform T;
    ASSERT_TRUE(T.Create(A));
    ExpectNear(T.TransformPt(Before), World(B, Partner(2, 1)), 1e-5f, "the corner where the stroke began");
    cVec3 p = World(A, 2);
    ASSERT_TRUE(TopoSymmTool::TransformPt(p, cVec3(0, 0, 1), A));
    ExpectNear(p, World(B, Partner(2, 1)), 1e-5f, "the corner where it is now");

    // Through the tool services, from the pick.
    PMS.LastPick.Hit = true;
    PMS.LastPick.Face = A;
    ASSERT_TRUE(cTool_Services::SymmCreateFromPick());
    ExpectNear(cTool_Services::SymmTransformPt(World(A, 0)), World(B, Partner(0, 1)), 1e-5f, "hooked point");
    PMS.LastPick.Hit = false;
    EXPECT_FALSE(cTool_Services::SymmCreateFromPick());
}

// What builds no map: an unpaired face, a triangle, a collapsed quad.
TEST_F(SymmTransformTest, RefusesFacesWithoutAMap) {
    const int A = Quad(TwistedA), B = Quad(TwistedB);
    const cVec3 Point[4] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    const int C = Quad(Point), D = Quad(TwistedB);
    // A triangle paired with a quad.
    const unsigned int t = unsigned(PMS.Faces.Count());
    for (int k = 0; k <= 3; k++) {
        PMS.AddFaceVertex(t, unsigned(k % 3));
    }
    Pair(C, D, 0);
    TopoSymmTool::SymmMap.add(t, FaceToFace{B, 0, 3});
    struct Row {
        int Face;
        const char *Why;
    } Rows[] = {{A, "not paired"}, {C, "collapsed"}, {int(t), "a triangle"}, {-1, "no face"}};
    for (const Row &r : Rows) {
        SymmTransform T;
        T.Matrix.m[0][0] = 7.0f;
        EXPECT_FALSE(T.Create(r.Face)) << r.Why;
        EXPECT_EQ(T.Matrix.m[0][0], 7.0f) << r.Why << ": the map stays as it was";
        cVec3 p(0.5f, 0.5f, 0.5f);
        EXPECT_FALSE(TopoSymmTool::TransformPt(p, cVec3(0, 0, 1), r.Face)) << r.Why;
        ExpectNear(p, cVec3(0.5f, 0.5f, 0.5f), 0.0f, r.Why);
    }
}

// A zero vector stays zero; every other keeps its length.
TEST_F(SymmTransformTest, TransformVecKeepsLength) {
    const int A = Quad(TwistedA), B = Quad(TwistedB);
    Pair(A, B, 2);
    SymmTransform T;
    ASSERT_TRUE(T.Create(A));
    const cVec3 p = Inside(A, 0.4f, 0.6f);
    ExpectNear(T.TransformVec(p, cVec3(0, 0, 0)), cVec3(0, 0, 0), 0.0f, "zero");
    const cVec3 Vectors[] = {{1, 0, 0}, {0, 0.001f, 0}, {-3, 4, 12}, {0.2f, -0.1f, 0.05f}};
    for (const cVec3 &v : Vectors) {
        EXPECT_NEAR(T.TransformVec(p, v).Length(), v.Length(), 1e-5f * (1.0f + v.Length()));
    }
}

// The bilinear blend of a face's four vertex matrices: each corner gives its own vertex's.
TEST_F(SymmTransformTest, GetTransformBlendsTheCornerMatrices) {
    const int A = Quad(TwistedA);
    CopyFaceToFace::Mat.Clear();
    for (int v = 0; v < PMS.Positions.Count(); v++) {
        const float k = float(v + 1);
        CopyFaceToFace::Mat.Add(cMat3(k, 2 * k, 0, -k, 1, k * k, 3, 0, -2 * k));
    }
    CopyFaceToFace C;
    ASSERT_TRUE(C.Create(A));
    const std::vector<unsigned int> v = symmmesh::FaceVertices(PMS, A);
    const struct {
        float u, v;
        int Corner;
    } Rows[] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 2}, {0, 1, 3}};
    for (const auto &r : Rows) {
        ExpectMat(C.GetTransform(r.u, r.v), CopyFaceToFace::Mat[int(v[size_t(r.Corner)])], 1e-5f, "corner");
    }
    cMat3 Mean = cMat3::Zero;
    for (int k = 0; k < 4; k++) {
        for (int i = 0; i < 9; i++) {
            (&Mean.m[0][0])[i] += 0.25f * (&CopyFaceToFace::Mat[int(v[size_t(k)])].m[0][0])[i];
        }
    }
    ExpectMat(C.GetTransform(0.5f, 0.5f), Mean, 1e-5f, "centre");
}

// On the mirrored quad sphere, whose shuffled loops give every shift, every vertex's matrix is
// the mirror: the corner matrices line up with the pairs' corners and are averaged, not summed.
TEST_F(SymmTransformTest, TransferMatricesOfAMirroredMeshAreTheMirror) {
    MirrorMesh(symmmesh::Shape::Sphere, 8, 4);
    int Shifts[4] = {0, 0, 0, 0};
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        Shifts[TopoSymmTool::SymmMap.get(unsigned(f))->shift & 3]++;
    }
    for (int s = 0; s < 4; s++) {
        EXPECT_GT(Shifts[s], 0) << "shift " << s;
    }
    ASSERT_EQ(CopyFaceToFace::Mat.Count(), PMS.Positions.Count()) << "built with the correspondence";
    const cMat3 R(-1, 0, 0, 0, 1, 0, 0, 0, 1);
    // Around a vertex of three faces the grid sampler reads the diagonal point from one side's
    // face walk, so corner positions there mirror only roughly.
    std::vector<int> Valence(size_t(PMS.Positions.Count()), 0);
    std::vector<bool> NearThree(Valence.size(), false);
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        for (unsigned int v : symmmesh::FaceVertices(PMS, f)) {
            Valence[v]++;
        }
    }
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const std::vector<unsigned int> v = symmmesh::FaceVertices(PMS, f);
        const bool Three = std::any_of(v.begin(), v.end(), [&](unsigned int p) { return Valence[p] == 3; });
        for (unsigned int p : v) {
            NearThree[p] = NearThree[p] || Three;
        }
    }
    for (int v = 0; v < CopyFaceToFace::Mat.Count(); v++) {
        ExpectMat(CopyFaceToFace::Mat[v], R, NearThree[size_t(v)] ? 2e-2f : 1e-3f, "vertex");
    }
    CopyFaceToFace C;
    ASSERT_TRUE(C.Create(3));
    ExpectMat(C.GetTransform(0.3f, 0.7f), R, 2e-3f, "inside a face");

    // The mesh's clearing empties them; the next Check rebuilds.
    PMS.Clear(true);
    EXPECT_EQ(CopyFaceToFace::Mat.Count(), 0);
}

// On the mirrored quad sphere with a lone quad beside it: the lone face's vertices keep zero.
// Then the faces within two rings of a vertex lose their grids, so the vertex and its ring get no
// position and the vertex no normal: the corners paired with it have no frame of their partner
// and are left out, not filled from a stale matrix, so its mirror vertex keeps zero.
TEST_F(SymmTransformTest, UnpairedAndDegenerateCornersKeepZero) {
    MirrorMesh(symmmesh::Shape::Sphere, 6, 8);
    const cVec3 Lone[4] = {{3, 0, 0}, {4, 0, 0}, {4, 1, 0}, {3, 1, 0}};
    const int L = Quad(Lone);
    CreateOneSubSurf(L);
    CopyFaceToFace::Check();
    ASSERT_EQ(CopyFaceToFace::Mat.Count(), PMS.Positions.Count());
    for (unsigned int v : symmmesh::FaceVertices(PMS, L)) {
        ExpectMat(CopyFaceToFace::Mat[int(v)], cMat3::Zero, 0.0f, "the unpaired face");
    }

    // A vertex on the -x side away from the seam, and its mirror image.
    int V = -1, W = -1;
    for (int v = 0; v < PMS.Positions.Count() - 4 && V < 0; v++) {
        const cVec3 p = PMS.Positions[v].Pos;
        if (p.x < -0.5f && std::fabs(p.y) < 0.4f && std::fabs(p.z) < 0.4f) {
            V = v;
        }
    }
    ASSERT_GE(V, 0);
    for (int v = 0; v < PMS.Positions.Count(); v++) {
        if ((PMS.Positions[v].Pos - Mirror(PMS.Positions[V].Pos)).Length() < 1e-5f) {
            W = v;
        }
    }
    ASSERT_GE(W, 0);
    std::vector<bool> Ring(size_t(PMS.Positions.Count()), false);
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const std::vector<unsigned int> v = symmmesh::FaceVertices(PMS, f);
        if (std::find(v.begin(), v.end(), unsigned(V)) != v.end()) {
            for (unsigned int p : v) {
                Ring[p] = true;
            }
        }
    }
    std::vector<std::pair<int, SurfPoint3D *>> Kept;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const std::vector<unsigned int> v = symmmesh::FaceVertices(PMS, f);
        if (std::any_of(v.begin(), v.end(), [&](unsigned int p) { return Ring[p]; })) {
            Kept.emplace_back(f, PMS.Faces[f].Points);
            PMS.Faces[f].Points = nullptr;
        }
    }
    CopyFaceToFace::Clear();
    CopyFaceToFace::Check();
    for (const auto &k : Kept) {
        PMS.Faces[k.first].Points = k.second;
    }
    ASSERT_EQ(CopyFaceToFace::Mat.Count(), PMS.Positions.Count());
    ExpectMat(CopyFaceToFace::Mat[W], cMat3::Zero, 0.0f, "no frame on the partner");
    int Mirrors = 0;
    for (int v = 0; v < CopyFaceToFace::Mat.Count(); v++) {
        Mirrors += std::fabs(CopyFaceToFace::Mat[v].m[0][0] + 1.0f) < 0.05f;
    }
    EXPECT_GT(Mirrors, PMS.Positions.Count() / 2) << "the faces away from the vertex keep their matrices";
    for (int v = 0; v < CopyFaceToFace::Mat.Count(); v++) {
        for (int i = 0; i < 9; i++) {
            ASSERT_TRUE(std::isfinite((&CopyFaceToFace::Mat[v].m[0][0])[i])) << "vertex " << v;
        }
    }
}
