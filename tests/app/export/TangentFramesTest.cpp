// The face-frame cache, the dual frames and the frames of the base surface.
#include "ExportMeshFixture.h"
#include "app/export/GTCash.h"
#include "app/paintmesh/PaintMeshServices.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using comms::cVec3;

namespace {

// Checks the tangent frames of small meshes against values worked out by hand and against Eigen's
// matrix inverse. A test first calls Build for a grid of quads in the fixture's mesh m, because
// corner, position and normal indices exist only after that, then overwrites the data its case
// needs. It runs one frame step, such as CreateTangentSpace or InvertTangentSpace, and reads
// TangentA and TangentB from the corners, or asks a GTCash for a blended frame. Switches and hooks
// that are static outlive a test, so a test that changes one puts it back.
void ExpectNear(const cVec3 &a, const cVec3 &b, const char *What) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << What;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << What;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << What;
}

} // namespace

// A cell is sampled at its centre, s = (x + 0.5) / w and t = (y + 0.5) / h. For the second row the
// corner values 0, 1, 2, 3 get the weights 0.1875, 0.5625, 0.1875 and 0.0625, which gives 0.5625 +
// 0.375 + 0.1875 = 1.125.
TEST_F(ExportMeshTest, FrameCacheBlendsTheCornersBilinearly) {
    const struct {
        int w, h, x, y;
        float Want; // of corner values 0, 1, 2, 3 at (0, 0), (1, 0), (1, 1), (0, 1)
    } Rows[] = {
        {1, 1, 0, 0, 1.5f},   // the one cell: the corners' average
        {2, 2, 1, 0, 1.125f}, // s = 0.75, t = 0.25
        {4, 2, 0, 1, 2.1875f}, // s = 0.125, t = 0.75
    };
    for (const auto &r : Rows) {
        // Without the clear, face 0 would still be the face of the row before, with that row's
        // grid size.
        m.Clear(true);
        Build(1, 1, r.w, r.h, 4, 4, [](int, int, int) { return 0u; });
        // A face's entries form a closed loop that ends with the first corner again, so a quad has
        // five. The writes below use the first four, which avoids setting corner 0 a second time
        // with the value 4.
        unsigned int e[5];
        hash_context hc;
        m.FaceCorners.start_scan(0, hc);
        for (unsigned int &k : e) {
            k = *m.FaceCorners.next(hc);
        }
        for (int k = 0; k < 4; k++) {
            VertexUV &c = m.Corners[int(e[k])];
            // Tangent, binormal and normal each vary along their own axis, so a cache that mixed
            // up two of them would put the value in the wrong component.
            c.TangentA = cVec3(float(k), 0, 0);
            c.TangentB = cVec3(0, float(k), 0);
            m.Normals[int(c.NormalIndex)] = cVec3(0, 0, float(k));
        }
        const GTCash G(0, m);
        cVec3 T, N, B;
        // The results come back in the order T, N, B, with the normal in the middle.
        G.GTNB(T, N, B, r.x, r.y);
        ExpectNear(T, cVec3(r.Want, 0, 0), "T");
        ExpectNear(B, cVec3(0, r.Want, 0), "B");
        ExpectNear(N, cVec3(0, 0, r.Want), "N");
    }
}

// For corner 0 the dual vectors are T' = (0.5, -0.5, 0.25) and B' = (0, 1, -0.5). With the first
// triple, x = (0.3, 0.3, 2), so x . T' = 0.15 - 0.15 + 0.5 = 0.5 and x . B' = 0.3 - 1 = -0.7, the
// coefficients that went in.
TEST_F(ExportMeshTest, InvertedFramesAreDualAndSingularOnesStay) {
    Build(1, 1, 2, 2, 4, 4, [](int, int, int) { return 0u; });
    VertexUV &c0 = m.Corners[0], &c1 = m.Corners[1];
    m.Normals[int(c0.NormalIndex)] = cVec3(0, 0.5f, 1);
    c0.TangentA = cVec3(2, 0, 0);
    c0.TangentB = cVec3(1, 1, 0);
    c1.TangentA = cVec3(1, 0, 0);
    c1.TangentB = cVec3(2, 0, 0); // with the normal: no basis
    // The frame is copied first because the inversion writes its result over the corner's own
    // tangent and binormal.
    const cVec3 T = c0.TangentA, B = c0.TangentB, N = m.Normals[int(c0.NormalIndex)];
    m.InvertTangentSpace();
    for (const cVec3 &abc : {cVec3(0.5f, -0.7f, 2.0f), cVec3(-1, 3, 0.25f)}) {
        const cVec3 x = T * abc.x + B * abc.y + N * abc.z;
        EXPECT_NEAR(cVec3::Dot(x, c0.TangentA), abc.x, 1e-5f);
        EXPECT_NEAR(cVec3::Dot(x, c0.TangentB), abc.y, 1e-5f);
    }
    ExpectNear(c1.TangentA, cVec3(1, 0, 0), "singular tangent kept");
    ExpectNear(c1.TangentB, cVec3(2, 0, 0), "singular binormal kept");
}

// The tilt is put only into the layer's offsets, so a frame built from the painted positions would
// come out as (1, 0, 0) and fail.
TEST_F(ExportMeshTest, BaseSurfaceFramesLeaveThePositionsExactly) {
    // The painted surface is flat; layer 0 (the base surface) is the tilted plane z = x.
    Build(2, 1, 2, 2, 8, 4, [](int, int, int) { return 0u; });
    for (int f = 0; f < m.Faces.Count(); f++) {
        LayerOnFace *L = m.GetSomeLayer(f, 0, false);
        for (int i = 0; i < 4; i++) {
            L->Points[i].Offset.z = L->Points[i].Offset.x;
        }
    }
    for (int p = 0; p < m.Positions.Count(); p++) {
        // Weight and Mark get recognisable values, so a position that was rebuilt from its
        // coordinates alone would show.
        m.Positions[p].Weight = 0.25f;
        m.Positions[p].Mark = 7;
    }
    const std::vector<VertexPos> Before(m.Positions.ToPtr(), m.Positions.ToPtr() + m.Positions.Count());
    m.CreateTangentSpaceBYLayer0();
    // The counts must agree before the loop below indexes both arrays, and a position added for
    // the calculation must not stay behind.
    ASSERT_EQ(m.Positions.Count(), int(Before.size()));
    for (size_t p = 0; p < Before.size(); p++) {
        const VertexPos &a = m.Positions[int(p)], &b = Before[p];
        // The comparison is exact on purpose: positions that were moved and then computed back
        // could differ in the last bits.
        EXPECT_TRUE(a.Pos.x == b.Pos.x && a.Pos.y == b.Pos.y && a.Pos.z == b.Pos.z) << p;
        EXPECT_EQ(a.Weight, b.Weight) << p;
        EXPECT_EQ(a.Mark, b.Mark) << p;
    }
    // The plane z = x rises by one for each step in x, so its unit tangent is (1, 0, 1) divided by
    // the square root of 2, while y is unaffected.
    const float r = 0.70710678f;
    for (int c = 0; c < m.Corners.Count(); c++) {
        ExpectNear(m.Corners[c].TangentA, cVec3(r, 0, r), "tangent along the tilted plane");
        ExpectNear(m.Corners[c].TangentB, cVec3(0, 1, 0), "binormal");
    }
}

TEST_F(ExportMeshTest, TangentFramesOfHashesFlagsAndNormalisation) {
    Build(2, 1, 2, 2, 8, 4, [](int, int, int) { return 0u; });
    // The current UVs turned a quarter; the original ones follow x and y.
    for (int c = 0; c < m.Corners.Count(); c++) {
        VertexUV &v = m.Corners[c];
        v.UV0 = comms::cVec2(m.Positions[int(v.PosIndex)].Pos.x, m.Positions[int(v.PosIndex)].Pos.y);
        // With u = y and v = -x the direction of growing u is (0, 1, 0) and that of growing v is
        // (-1, 0, 0). The original UVs give the plain axes, so the two sets cannot be confused.
        v.UV = comms::cVec2(v.UV0.y, -v.UV0.x);
    }
    const cVec3 Mark(7, 7, 7);
    using Hash = uni_hash<unsigned int, unsigned int, 1470993, 512>;
    // The tables map a face to its closed loop of corners. In one the greatest face is 0, in the
    // other the greatest corner is 0, and either is enough for the call to write no frames at all.
    Hash OnlyFace0, NoCorner;
    for (unsigned int c : {0u, 1u, 4u, 3u, 0u}) {
        OnlyFace0.add_i(0, c);
    }
    NoCorner.add_i(1, 0);
    NoCorner.add_i(1, 0);
    const struct {
        Hash *Table;   // null: the mesh's own
        bool Original; // UseOriginalUVforExport
        bool Averaged;
        cVec3 T, B;    // of corner 1, Mark for unchanged
        const char *Why;
    } Rows[] = {
        {&OnlyFace0, false, false, Mark, Mark, "only face 0: unchanged"},
        {&NoCorner, false, false, Mark, Mark, "greatest corner 0: unchanged"},
        {nullptr, false, false, {0, 1, 0}, {-1, 0, 0}, "current UVs: u = y, v = -x"},
        {nullptr, true, false, {1, 0, 0}, {0, 1, 0}, "original UVs"},
        {nullptr, true, true, {4, 0, 0}, {0, 4, 0}, "averaged: each face's four edges"},
    };
    for (const auto &r : Rows) {
        for (int c = 0; c < m.Corners.Count(); c++) {
            // The mark is neither a unit vector nor a sum that occurs here, so a corner that was
            // skipped can be told from one that was computed.
            m.Corners[c].TangentA = m.Corners[c].TangentB = Mark;
        }
        // The flag is static, so it is set for this one call and cleared before a failing
        // expectation or a later test can see it.
        PolyMesh::UseOriginalUVforExport = r.Original;
        m.CreateTangentSpace(r.Table != nullptr ? *r.Table : m.FaceCorners, false, r.Averaged);
        PolyMesh::UseOriginalUVforExport = false;
        ExpectNear(m.Corners[1].TangentA, r.T, r.Why);
        ExpectNear(m.Corners[1].TangentB, r.B, r.Why);
    }
}

namespace {

bool Finite(const cVec3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

// Two unit quads side by side (corners 0..5 on positions 0..5 at (i, j)); each row sets the UVs
// and what else it needs, builds the frames and reads those of one corner: corner 1 is shared by
// both quads, corner 0 belongs to quad 0 alone.
TEST_F(ExportMeshTest, FramesFollowUVScaleModesStoresAndDegenerateFaces) {
    // What a row changes besides its UVs: a paint store on the render target, an extra face of two
    // corners, or a second quad without area in UV space or in space.
    enum Kind { Plain, Store, PairFace, FlatUV, FlatPos };
    const cVec3 Mark(7, 7, 7);
    const struct {
        float Scale, Shear; // u = Scale x + Shear y, v = Scale y
        bool Averaged;
        // The sheared averaged rows start from T = (4, 4, 0) and B = (0, 4, 0). Mode 0 takes T's
        // part out of B: B - 16/32 T = (-2, 2, 0). Mode 1 takes B's part out of T: T - 16/16 B =
        // (4, 0, 0). Mode 2 leaves both alone.
        int Mode; // TBN_Normalisation
        Kind What;
        int Corner;
        cVec3 T, B;
        const char *Why;
    } Rows[] = {
        {1, 0, false, 0, Plain, 1, {1, 0, 0}, {0, 1, 0}, "unit"},
        {1, 0, true, 0, Plain, 1, {4, 0, 0}, {0, 4, 0}, "averaged: four edges a face"},
        {2, 0, true, 0, Plain, 1, {8, 0, 0}, {0, 8, 0}, "UVs doubled: averaged lengths double"},
        {2, 0, false, 0, Plain, 1, {1, 0, 0}, {0, 1, 0}, "UVs doubled: unit frames stay"},
        {1, 1, true, 2, Plain, 1, {4, 4, 0}, {0, 4, 0}, "DontNormalize keeps a sheared frame"},
        {1, 1, true, 0, Plain, 1, {4, 4, 0}, {-2, 2, 0}, "NormalizeBbyT"},
        {1, 1, true, 1, Plain, 1, {4, 0, 0}, {0, 4, 0}, "NormalizeTbyB"},
        {1, 0, false, 0, Store, 1, Mark, Mark, "unit mode beside a per-pixel store: unchanged"},
        {1, 0, true, 0, Store, 1, {4, 0, 0}, {0, 4, 0}, "averaged mode beside a store recomputes"},
        {1, 0, true, 0, PairFace, 1, {4, 0, 0}, {0, 4, 0}, "a face of two corners takes no part"},
        {1, 0, false, 0, PairFace, 1, {1, 0, 0}, {0, 1, 0}, "a face of two corners, unit mode"},
        {1, 0, true, 0, FlatUV, 0, {4, 0, 0}, {0, 4, 0}, "face 1 on a UV line, averaged"},
        {1, 0, false, 0, FlatUV, 0, {1, 0, 0}, {0, 1, 0}, "face 1 on a UV line, unit mode"},
        {1, 0, true, 0, FlatPos, 0, {4, 0, 0}, {0, 4, 0}, "face 1 on a line, averaged"},
        {1, 0, false, 0, FlatPos, 0, {1, 0, 0}, {0, 1, 0}, "face 1 on a line, unit mode"},
    };
    using Hash = uni_hash<unsigned int, unsigned int, 1470993, 512>;
    const auto KeepMode = cPaintMesh_Services::TBNNormalisation;
    const auto KeepTarget = cPaintMesh_Services::CurrentTextureTarget;
    // Static, so that the lambda below can read it without a capture; each row then only assigns a
    // new value.
    static int Mode = 0;
    cPaintMesh_Services::TBNNormalisation = [] { return Mode; };
    cPaintMesh_Services::CurrentTextureTarget = [] { return 0; };
    for (const auto &r : Rows) {
        // The mesh is built afresh for each row because the flat rows move positions and UVs that
        // later rows need in their grid places.
        m.Clear(true);
        Build(2, 1, 2, 2, 8, 4, [](int, int, int) { return 0u; });
        for (int c = 0; c < m.Corners.Count(); c++) {
            VertexUV &v = m.Corners[c];
            const cVec3 &p = m.Positions[int(v.PosIndex)].Pos;
            v.UV = comms::cVec2(r.Scale * p.x + r.Shear * p.y, r.Scale * p.y);
            v.TangentA = v.TangentB = Mark;
        }
        // The loops are copied into a table of the test's own, so a row can add a face while the
        // mesh's FaceCorners stays as Build made it.
        Hash Table;
        hash_context hc;
        for (unsigned int f = 0; f < 2; f++) {
            m.FaceCorners.start_scan(f, hc);
            while (const unsigned int *e = m.FaceCorners.next(hc)) {
                Table.add_i(f, *e);
            }
        }
        if (r.What == PairFace) {
            // Corners 1 and 4 are the edge both quads share. The loop is closed but encloses
            // nothing, so it must not change the average at corner 1.
            for (unsigned int c : {1u, 4u, 1u}) {
                Table.add_i(2, c);
            }
        }
        if (r.What == FlatUV) {
            // Face 1's far corners at the UVs of its near ones: no UV area.
            m.Corners[2].UV = m.Corners[1].UV;
            m.Corners[5].UV = m.Corners[4].UV;
        }
        if (r.What == FlatPos) {
            // Face 1's far side moved onto its near one: no area.
            m.Positions[2].Pos = m.Positions[1].Pos;
            m.Positions[5].Pos = m.Positions[4].Pos;
        }
        MRenderTarget *Target = nullptr;
        if (r.What == Store) {
            Target = new MRenderTarget;
            m.RenderTargets.Add(Target);
            Target->PaintStore = reinterpret_cast<ModelPointsScope *>(&Mode); // only tested for null
        }
        Mode = r.Mode;
        m.CreateTangentSpace(Table, false, r.Averaged);
        if (Target != nullptr) {
            // The pointer really leads to an int, so it goes back to null before the mesh is
            // cleared or destroyed and could treat it as a store.
            Target->PaintStore = nullptr;
        }
        ExpectNear(m.Corners[r.Corner].TangentA, r.T, r.Why);
        ExpectNear(m.Corners[r.Corner].TangentB, r.B, r.Why);
        for (int c = 0; c < m.Corners.Count(); c++) {
            // The row names one corner, but a division by a zero area would show at the corners of
            // the flat face, so all of them are checked for NaN and infinity.
            EXPECT_TRUE(Finite(m.Corners[c].TangentA) && Finite(m.Corners[c].TangentB)) << r.Why << ", corner " << c;
        }
    }
    cPaintMesh_Services::TBNNormalisation = KeepMode;
    cPaintMesh_Services::CurrentTextureTarget = KeepTarget;
}

// For x = a T + b B + c N, the dual frame gives back a = x . T' and b = x . B'; the dual vectors
// are the columns of the inverse of the matrix with rows T, B, N.
TEST_F(ExportMeshTest, InvertedFramesMatchAnotherLibrarysInverse) {
    Build(1, 1, 2, 2, 4, 4, [](int, int, int) { return 0u; });
    // The fixed seed makes a run repeatable, so the index in a failure message leads to the same
    // frame again.
    std::mt19937 Rng(269);
    std::uniform_real_distribution<float> U(-1.0f, 1.0f);
    constexpr int Frames = 10000;
    // The corners Build made come first in the array; random frame i sits at First + i, in step
    // with Rows[i].
    const int First = m.Corners.Count();
    std::vector<Eigen::Matrix3d> Rows;
    while (int(Rows.size()) < Frames) {
        const cVec3 T(U(Rng), U(Rng), U(Rng)), B(U(Rng), U(Rng), U(Rng)), N(U(Rng), U(Rng), U(Rng));
        Eigen::Matrix3d M;
        M << T.x, T.y, T.z, B.x, B.y, B.z, N.x, N.y, N.z;
        if (std::fabs(M.determinant()) < 0.2) {
            continue; // well away from singular, where float and double inverses agree
        }
        VertexUV v = m.Corners[0];
        v.TangentA = T;
        v.TangentB = B;
        // Each frame brings its own normal, since the inverse depends on all three vectors and a
        // shared normal would pair a corner with the wrong matrix.
        v.NormalIndex = unsigned(m.AddVertexN(N));
        m.Corners.Add(v);
        Rows.push_back(M);
    }
    m.InvertTangentSpace();
    for (int i = 0; i < Frames; i++) {
        const VertexUV &v = m.Corners[First + i];
        const Eigen::Matrix3d Inv = Rows[size_t(i)].inverse();
        for (int k = 0; k < 3; k++) {
            // The tolerance grows with entries above 1. With components up to 1 and a determinant
            // of at least 0.2 an entry can reach 10, which is allowed an error of 1e-3.
            EXPECT_NEAR(v.TangentA[k], Inv(k, 0), 1e-4 * std::max(1.0, std::fabs(Inv(k, 0)))) << i;
            EXPECT_NEAR(v.TangentB[k], Inv(k, 1), 1e-4 * std::max(1.0, std::fabs(Inv(k, 1)))) << i;
        }
        const Eigen::Vector3d abc(U(Rng), U(Rng), U(Rng));
        const Eigen::Vector3d x = Rows[size_t(i)].transpose() * abc; // a T + b B + c N
        const cVec3 X{float(x[0]), float(x[1]), float(x[2])};
        EXPECT_NEAR(cVec3::Dot(X, v.TangentA), abc[0], 1e-5) << i;
        EXPECT_NEAR(cVec3::Dot(X, v.TangentB), abc[1], 1e-5) << i;
    }
}
