// The face-frame cache, the dual frames and the frames of the base surface.
#include "ExportMeshFixture.h"
#include "app/export/GTCash.h"

#include <vector>

using comms::cVec3;

namespace {

void ExpectNear(const cVec3 &a, const cVec3 &b, const char *What) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << What;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << What;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << What;
}

} // namespace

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
        m.Clear(true);
        Build(1, 1, r.w, r.h, 4, 4, [](int, int, int) { return 0u; });
        unsigned int e[5];
        hash_context hc;
        m.FaceCorners.start_scan(0, hc);
        for (unsigned int &k : e) {
            k = *m.FaceCorners.next(hc);
        }
        for (int k = 0; k < 4; k++) {
            VertexUV &c = m.Corners[int(e[k])];
            c.TangentA = cVec3(float(k), 0, 0);
            c.TangentB = cVec3(0, float(k), 0);
            m.Normals[int(c.NormalIndex)] = cVec3(0, 0, float(k));
        }
        const GTCash G(0, m);
        cVec3 T, N, B;
        G.GTNB(T, N, B, r.x, r.y);
        ExpectNear(T, cVec3(r.Want, 0, 0), "T");
        ExpectNear(B, cVec3(0, r.Want, 0), "B");
        ExpectNear(N, cVec3(0, 0, r.Want), "N");
    }
}

TEST_F(ExportMeshTest, InvertedFramesAreDualAndSingularOnesStay) {
    Build(1, 1, 2, 2, 4, 4, [](int, int, int) { return 0u; });
    VertexUV &c0 = m.Corners[0], &c1 = m.Corners[1];
    m.Normals[int(c0.NormalIndex)] = cVec3(0, 0.5f, 1);
    c0.TangentA = cVec3(2, 0, 0);
    c0.TangentB = cVec3(1, 1, 0);
    c1.TangentA = cVec3(1, 0, 0);
    c1.TangentB = cVec3(2, 0, 0); // with the normal: no basis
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
        m.Positions[p].Weight = 0.25f;
        m.Positions[p].Mark = 7;
    }
    const std::vector<VertexPos> Before(m.Positions.ToPtr(), m.Positions.ToPtr() + m.Positions.Count());
    m.CreateTangentSpaceBYLayer0();
    ASSERT_EQ(m.Positions.Count(), int(Before.size()));
    for (size_t p = 0; p < Before.size(); p++) {
        const VertexPos &a = m.Positions[int(p)], &b = Before[p];
        EXPECT_TRUE(a.Pos.x == b.Pos.x && a.Pos.y == b.Pos.y && a.Pos.z == b.Pos.z) << p;
        EXPECT_EQ(a.Weight, b.Weight) << p;
        EXPECT_EQ(a.Mark, b.Mark) << p;
    }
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
        v.UV = comms::cVec2(v.UV0.y, -v.UV0.x);
    }
    const cVec3 Mark(7, 7, 7);
    using Hash = uni_hash<unsigned int, unsigned int, 1470993, 512>;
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
            m.Corners[c].TangentA = m.Corners[c].TangentB = Mark;
        }
        PolyMesh::UseOriginalUVforExport = r.Original;
        m.CreateTangentSpace(r.Table != nullptr ? *r.Table : m.FaceCorners, false, r.Averaged);
        PolyMesh::UseOriginalUVforExport = false;
        ExpectNear(m.Corners[1].TangentA, r.T, r.Why);
        ExpectNear(m.Corners[1].TangentB, r.B, r.Why);
    }
}
