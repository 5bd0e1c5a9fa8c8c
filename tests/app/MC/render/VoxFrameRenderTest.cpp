// The voxel frame's pieces that hold without a window: the preview meshes of interchange
// meshes (their uploads caught by a recording backend), the light vectors and shadow fit, the
// drawing-plane corners and dirty marks, and the release of the frame's targets.
#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/MC/render/VoxFrameRender.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/render/Mesh.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "excomms/cMeshConatainer.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cMeshConatainer;
using comms::cVec3;
using Textured = comms::cVertex::PositionNormalTextured;
using Plain = comms::cVertex::PositionNormal;

namespace {

// Keeps the last vertex and index upload and counts freed textures.
class UploadStub : public RecordingStub {
public:
    // The bytes are copied because the caller's buffer need not outlive the upload call. Vertex()
    // reads them back as a vertex type.
    std::vector<uint8_t> Vertices;
    // Widened to 32 bits whatever the upload's width, so a test compares one kind of list and
    // checks IndexSize separately.
    std::vector<uint32_t> Indices;
    int IndexSize = 0;
    int Freed = 0;
    // A format other than these two gets size 0.
    int GetVertexSize(int f) override {
        return f == Textured::FormatID ? int(sizeof(Textured)) : f == Plain::FormatID ? int(sizeof(Plain)) : 0;
    }
    // Size counts bytes here, while AddIndexBuffer gets a count of indices and the bytes of one
    // index. The two return different ids, 1 and 2. Each upload replaces the one before, so a test
    // must look at the buffers before it converts the next mesh.
    int AddVertexBuffer(const void *Data, int Size) override {
        const uint8_t *p = static_cast<const uint8_t *>(Data);
        Vertices.assign(p, p + Size);
        return 1;
    }
    int AddIndexBuffer(const void *Data, int Count, int Size) override {
        IndexSize = Size;
        Indices.resize(size_t(Count));
        for (int i = 0; i < Count; i++) {
            // An index size other than 2 is read as 32-bit.
            Indices[size_t(i)] = Size == 2 ? static_cast<const uint16_t *>(Data)[i] : static_cast<const uint32_t *>(Data)[i];
        }
        return 2;
    }
    // Counts calls whatever the id, so a needless free of -1 would show in the count as well.
    void FreeTexture(int) override { Freed++; }
    // Neither the index nor the format is checked: V must be the vertex type of the last upload,
    // and i must be below its vertex count.
    template <class V> const V &Vertex(int i) const { return reinterpret_cast<const V *>(Vertices.data())[i]; }
};

// Puts the recording backend in place of the renderer for one test and resets the voxel services
// on both sides, since both are global.
class VoxFrameRender : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        // The instance is set before Init, which needs one to work on.
        comms::cRender::SetInstance(&Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        cVoxel_Services::ResetAll();
    }
    void TearDown() override {
        cVoxel_Services::ResetAll();
        comms::cRender::Free(false);
        // The stub is a member of the fixture and dies with it, so the global pointer must not
        // keep its address.
        comms::cRender::SetInstance(nullptr);
    }
    UploadStub Stub;
};

// A container of Corners-gons over a line of positions, each polygon of object Object.
void AddPoly(cMeshConatainer &m, const std::vector<int> &Pos, int Object, const std::vector<int> &Tex = {}) {
    // A polygon is a run of triples: a header {corner count, 0, object}, then one triple
    // {position, texture coordinate, -1} for each corner. The corners {0, 1, 2} of object 0 become
    // {3,0,0}, {0,-1,-1}, {1,-1,-1}, {2,-1,-1}, so a polygon of n corners takes n + 1 places.
    m.Polys.Add(comms::cVec<int, 3>{{int(Pos.size()), 0, Object}});
    for (size_t i = 0; i < Pos.size(); i++) {
        // An empty Tex means no texture coordinates, stored as -1. Otherwise it must be at least
        // as long as Pos.
        m.Polys.Add(comms::cVec<int, 3>{{Pos[i], Tex.empty() ? -1 : Tex[i], -1}});
    }
}

void Grid(cMeshConatainer &m, int n) {
    for (int i = 0; i < n; i++) {
        // Rows of 300 points one unit apart in the plane z = 0. Point 300 is at (0, 1, 0),
        // straight above point 0, so the corners {0, 1, 300} make a right triangle with its normal
        // along z. Fewer than 301 points all lie on one line.
        m.Positions.Add(cVec3(float(i % 300), float(i / 300), 0));
    }
}

using Converter = StaticMesh *(*)(cMeshConatainer *);

} // namespace

TEST_F(VoxFrameRender, QuadFansAndTwoCornerPolygonsGiveNothing) {
    const struct {
        const char *Name;
        Converter f;
        bool Shared;
    } Rows[] = {{"Raw", CreateStaticFromRawMesh, true},
                {"Raw2", CreateStaticFromRawMesh2, false},
                {"MV", CreateStaticFromRawMeshMV, true},
                {"MC", CreateStaticFromRawMeshMC, true}};
    // The same quad and the same two-corner polygons go through four converters, which must agree
    // on the fan and on returning null.
    for (const auto &r : Rows) {
        cMeshConatainer Quad;
        Grid(Quad, 4);
        AddPoly(Quad, {0, 1, 2, 3}, 0);
        std::unique_ptr<StaticMesh> m(r.f(&Quad));
        ASSERT_NE(m, nullptr) << r.Name;
        // Both triangles start at corner 0: k = 2 gives (0, 1, 2) and k = 3 gives (0, 2, 3). A
        // converter that writes a vertex per corner gives the same numbers, because the corners
        // are the positions 0 to 3 in order.
        EXPECT_EQ(Stub.Indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3})) << r.Name << ": the fan (c0, c(k-1), ck)";
        EXPECT_EQ(Stub.IndexSize, 2) << r.Name;

        cMeshConatainer Lines;
        Grid(Lines, 4);
        AddPoly(Lines, {0, 1}, 0);
        AddPoly(Lines, {2, 3}, 0);
        EXPECT_EQ(r.f(&Lines), nullptr) << r.Name << ": no polygon of three corners";
    }
}

TEST_F(VoxFrameRender, IndexWidthFollowsTheVertexCount) {
    // The two counts lie on either side of the switch: 59999 vertices still get 16-bit indices,
    // 60000 get 32-bit ones.
    for (const int n : {59999, 60000}) {
        cMeshConatainer m;
        Grid(m, n);
        AddPoly(m, {0, 1, 300}, 0);
        std::unique_ptr<StaticMesh> Mesh(CreateStaticFromRawMeshMV(&m));
        ASSERT_NE(Mesh, nullptr);
        EXPECT_EQ(Stub.IndexSize, n <= 59999 ? 2 : 4) << n;
        // The triangle uses three positions, yet the mesh has n vertices: this converter keeps one
        // for each position, and that total sets the index width.
        EXPECT_EQ(Mesh->getNVert(), n);
    }
}

TEST_F(VoxFrameRender, LargeInputsBecomeFlatUnsharedPolygons) {
    // 6,000,001 positions: one vertex per corner, the flat normal of the triangle.
    cMeshConatainer m;
    Grid(m, 6000001);
    AddPoly(m, {0, 1, 300}, 0);
    std::unique_ptr<StaticMesh> Mesh(CreateStaticFromRawMesh(&m));
    ASSERT_NE(Mesh, nullptr);
    // Shared vertices would give 6,000,001 here. Three shows that the mesh was built from corners.
    EXPECT_EQ(Mesh->getNVert(), 3);
    const cVec3 n = Stub.Vertex<Textured>(0).Normal;
    // The sign is left open, so the test does not depend on which way the triangle winds.
    EXPECT_NEAR(std::fabs(n.z), 1.0f, 2e-3f);
    EXPECT_NEAR(n.x, 0.0f, 1e-6f);

    // 5,600,000 triples: s = 3, only headers at multiples of 3 are taken, whatever their size.
    cMeshConatainer s;
    Grid(s, 400);
    int Expected = 0;
    while (s.Polys.Count() < 5600000) {
        const int Header = s.Polys.Count();
        const int n = Header % 2 == 0 ? 3 : 4;
        if (s.Polys.Count() + n + 1 > 5600000) {
            break;
        }
        // A header counts by its place in the list: those at 0 and 12 are taken and add their
        // corners to the expected total, those at 4 and 8 are passed over.
        Expected += Header % 3 == 0 ? n : 0;
        AddPoly(s, n == 3 ? std::vector<int>{0, 1, 300} : std::vector<int>{0, 1, 301, 300}, 0);
    }
    while (s.Polys.Count() < 5600000) {
        s.Polys.Add(comms::cVec<int, 3>{{0, 0, 0}}); // empty polygons pad the list to the count
    }
    // The sampling step follows from the length of the list, so the expected number holds for
    // exactly this count.
    ASSERT_EQ(s.Polys.Count(), 5600000);
    std::unique_ptr<StaticMesh> Sampled(CreateStaticFromRawMesh2(&s));
    ASSERT_NE(Sampled, nullptr);
    EXPECT_EQ(Sampled->getNVert(), Expected);
}

TEST_F(VoxFrameRender, NegativeObjectsAreMarkedByCaseSensitiveName) {
    const struct {
        const char *Name;
        float u;
    } Rows[] = {{"hole_negative", 1.0f}, {"hole_NEGATIVE", 0.0f}, {"hole", 0.0f}};
    for (const auto &r : Rows) {
        for (Converter f : {CreateStaticFromRawMesh, CreateStaticFromRawMesh2}) {
            cMeshConatainer m;
            // Positions 0 to 2 belong to the plain object and 4 to 7 to the named one. Position 3
            // belongs to neither.
            Grid(m, 8);
            m.Objects.Add(comms::cObject{comms::cStr("plain"), cMat4::Identity});
            // AddPoly's object number is an index into this list, so the name under test must be
            // the second entry.
            m.Objects.Add(comms::cObject{comms::cStr(r.Name), cMat4::Identity});
            AddPoly(m, {0, 1, 2}, 0);
            AddPoly(m, {4, 5, 6, 7}, 1);
            std::unique_ptr<StaticMesh> Mesh(f(&m));
            ASSERT_NE(Mesh, nullptr);
            const int n = Mesh->getNVert();
            for (int i = 0; i < n; i++) {
                const Textured &v = Stub.Vertex<Textured>(i);
                // The first converter shares vertices, so vertex i is position i and the named
                // object starts at 4. The second writes corners in order: 0 to 2 for the triangle,
                // then 3 to 6 for the quad.
                const bool OfNegative = f == CreateStaticFromRawMesh ? i >= 4 : i >= 3;
                if (f == CreateStaticFromRawMesh && i == 3) {
                    continue; // a position no polygon uses
                }
                EXPECT_EQ(v.TexCoord.x, OfNegative ? r.u : 0.0f) << r.Name << " vertex " << i;
            }
        }
    }
}

TEST_F(VoxFrameRender, SkyMeshPlacesTextureCoordinatesAtTheirCorners) {
    cMeshConatainer m;
    Grid(m, 4);
    // Five texture coordinates for four positions, so the vertex count tells which of the two
    // lists the mesh follows. Coordinate 3 is left out of the polygon.
    for (int j = 0; j < 5; j++) {
        m.TexCoords.Add(comms::cVec2(0.1f * float(j), 0.5f));
    }
    AddPoly(m, {0, 1, 2, 3}, 0, {4, 2, 1, 0});
    std::unique_ptr<StaticMesh> Mesh(CreateStaticFromRawMeshUV(&m));
    ASSERT_NE(Mesh, nullptr);
    EXPECT_EQ(Mesh->getNVert(), 5);
    // The indices are those of the texture coordinates: the corners 4, 2, 1, 0 fan out into (4, 2,
    // 1) and (4, 1, 0).
    EXPECT_EQ(Stub.Indices, (std::vector<uint32_t>{4, 2, 1, 4, 1, 0}));
    // Corner 0 pairs position 0 with texture coordinate 4, so vertex 4 carries position 0.
    EXPECT_EQ(Stub.Vertex<Textured>(4).Pos, m.Positions[0]);
    EXPECT_EQ(Stub.Vertex<Textured>(3).Pos, cVec3(0, 0, 0)) << "an unused texture coordinate stays at the origin";
    EXPECT_FLOAT_EQ(Stub.Vertex<Textured>(3).TexCoord.x, 0.3f);
}

TEST_F(VoxFrameRender, DamagedIndicesAreSkipped) {
    // Corners with -1 or past-the-end indices are left out of the fan; nothing is read or
    // written outside the arrays (the sanitizers watch).
    const struct {
        const char *Name;
        Converter f;
    } Rows[] = {{"Raw", CreateStaticFromRawMesh},
                {"Raw2", CreateStaticFromRawMesh2},
                {"MV", CreateStaticFromRawMeshMV},
                {"UV", CreateStaticFromRawMeshUV}};
    for (const auto &r : Rows) {
        cMeshConatainer m;
        Grid(m, 4);
        // Four coordinates, so the texture indices 0 to 3 are valid and -1 is the bad one.
        for (int j = 0; j < 4; j++) {
            m.TexCoords.Add(comms::cVec2(0, 0));
        }
        AddPoly(m, {0, 1, 2, 3}, 0, {0, 1, 2, 3});
        AddPoly(m, {0, 1, 99, 2}, 0, {0, -1, 3, 2});   // one bad position (and one bad UV)
        AddPoly(m, {-1, 1000000, 2}, 0, {0, 1, 2});     // two bad: fewer than three left
        std::unique_ptr<StaticMesh> Mesh(r.f(&m));
        ASSERT_NE(Mesh, nullptr) << r.Name;
        for (uint32_t i : Stub.Indices) {
            // Whatever was dropped, the indices that remain must point into the vertex buffer.
            EXPECT_LT(int(i), Mesh->getNVert()) << r.Name;
        }
        // The quad gives 6 indices. The second polygon keeps corners 0, 1 and 2 and adds a
        // triangle, except in the UV form, where its -1 texture index drops one more corner and
        // leaves two. The third polygon adds nothing.
        EXPECT_EQ(Stub.Indices.size(), size_t(r.f == CreateStaticFromRawMeshUV ? 6 : 6 + 3)) << r.Name;
    }
}

TEST(VoxShadowFitTest, LightAlongTheViewLooksAlongIt) {
    // An orthonormal frame: 0.6 x 0.6 + 0.8 x 0.8 = 1 and Up · View = -0.48 + 0.48 = 0. View
    // already has unit length, so the normalized result can be compared with it directly.
    const cVec3 Right(1, 0, 0), Up(0, 0.6f, 0.8f), View(0, -0.8f, 0.6f);
    const VoxLightVectors v = ComputeLightVectors({0, 0, 1}, Right, Up, View);
    EXPECT_NEAR((v.D - View).Length(), 0.0f, 2e-3f) << "to the fast inverse square root's precision";
    EXPECT_NEAR(cVec3::Dot(v.R, v.D), 0.0f, 1e-3f);
    EXPECT_NEAR(cVec3::Dot(v.U, v.D), 0.0f, 1e-3f);
    // Normalizing a zero vector must not divide by its length.
    const VoxLightVectors z = ComputeLightVectors({0, 0, 0}, Right, Up, View);
    EXPECT_EQ(z.D, cVec3(0, 0, 0)) << "a zero light stays zero";
}

TEST(VoxShadowFitTest, GroupCentresLandInTheMap) {
    // A fixed seed, so a failing scene number names the same scene on the next run.
    std::mt19937 Rng(7);
    std::uniform_real_distribution<float> U(-1, 1);
    for (int Scene = 0; Scene < 50; Scene++) {
        cVec3 L(U(Rng), U(Rng), U(Rng));
        const VoxLightVectors v = ComputeLightVectors(L, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
        // Without a direction there is no light space to fit the points in, so such a scene is
        // passed over.
        if (v.D.Length() < 0.5f) {
            continue;
        }
        VoxShadowFit Fit;
        Fit.C = cVec3(U(Rng), U(Rng), U(Rng)) * 100.0f;
        Fit.h = 24;
        std::vector<cVec3> P;
        for (int i = 0; i < 30; i++) {
            P.push_back(Fit.C + cVec3(U(Rng), U(Rng), U(Rng)) * 300.0f);
            // All points are added before Matrix is called, so that the fit covers the whole set.
            Fit.Add(v, P.back());
        }
        const cMat4 B = Fit.Matrix(v);
        for (const cVec3 &p : P) {
            const cVec3 q = cVec3::TransformCoordinate(p, B);
            EXPECT_LE(std::fabs(q.x), 1.0f + 1e-4f) << Scene;
            EXPECT_LE(std::fabs(q.y), 1.0f + 1e-4f) << Scene;
            // Depth must land in the middle half, 0.25 to 0.75, which leaves a quarter of the
            // range free on either side, while x and y may use the full -1 to 1.
            EXPECT_GE(q.z, 0.25f - 1e-4f) << Scene;
            EXPECT_LE(q.z, 0.75f + 1e-4f) << Scene;
        }
        // The texture matrix: u = 0.5 x + 0.5, v = 0.5 - 0.5 y, depth unchanged.
        const cVec3 q = cVec3::TransformCoordinate(P[0], B);
        // Both matrices are applied to the same point. x = -1 and 1 become u = 0 and 1, and y = 1
        // becomes v = 0, because texture rows run downwards.
        const cVec3 t = cVec3::TransformCoordinate(P[0], ShadowTextureMatrix(B));
        EXPECT_NEAR(t.x, 0.5f * q.x + 0.5f, 1e-5f);
        EXPECT_NEAR(t.y, 0.5f - 0.5f * q.y, 1e-5f);
        EXPECT_NEAR(t.z, q.z, 1e-5f);
    }
}

TEST(VoxShadowFitTest, AFlatSceneGivesFiniteMatrices) {
    const VoxLightVectors v = ComputeLightVectors({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    VoxShadowFit Fit;
    Fit.C = cVec3(0, 0, 0);
    Fit.h = 24;
    for (float x : {-100.0f, 0.0f, 100.0f}) {
        // The points have z = 0 and the light runs along z, so their extent in depth is zero.
        // Dividing by that extent would put infinities into the matrix.
        Fit.Add(v, {x, x / 2, 0}); // every centre in the plane across the light
    }
    const cMat4 B = Fit.Matrix(v);
    for (const auto &Row : B.m) {
        for (float f : Row) {
            EXPECT_TRUE(std::isfinite(f));
        }
    }
}

TEST(VoxDrawPlaneTest, CornersAndDirtyMarks) {
    cVec3 P[4];
    PlaneCorners({1, 2, 3}, {0, 0, 0}, 10, {1, 0, 0}, {0, 0, -1}, P);
    for (const cVec3 &p : P) {
        // The shift is 0.01 along the last direction given, here (0, 0, -1), which takes z from 3
        // to 2.99.
        EXPECT_EQ(p, cVec3(1, 2, 3 - 0.01f)) << "a zero normal collapses the quad to C + o";
    }
    PlaneCorners({0, 0, 0}, {0, 0, 2}, 10, {1, 0, 0}, {0, 0, -1}, P);
    // Corners 0 and 3 are opposite: the diagonal of a square of side 20 is 28.28. The normal
    // passed has length 2, so the size must not grow with it.
    EXPECT_NEAR((P[0] - P[3]).Length(), 2 * std::sqrt(2.0f) * 10, 0.1f);
    EXPECT_NEAR(P[0].z, -0.01f, 1e-6f);

    // Mark only: the world-to-screen hook leaves the points as they are.
    cVoxel_Services::ResetAll();
    // An empty rectangle turned inside out: its right edge, 10000 - 20000 = -10000, lies left of
    // its left edge, so the first mark decides all four sides.
    VolumeObject::DirtRect = {10000, 10000, -20000, -20000};
    DrawPlane({100, 50, 0}, {0, 0, 1}, 10, true);
    const Rct &d = VolumeObject::DirtRect;
    EXPECT_GE(d.w, 20.0f);
    // One-sided bounds: the left edge is at most 88 and the right edge at least 110, so a more
    // generous mark passes too.
    EXPECT_LE(d.x, 100 - 10 - 2.0f);
    EXPECT_GE(d.x + d.w, 100 + 7 + 3.0f);
    // The rectangle is static, so it is left empty for the tests that follow.
    VolumeObject::DirtRect = {10000, 10000, -20000, -20000};
}

TEST_F(VoxFrameRender, TempTexturesAreReleasedOnce) {
    // Six different ids in six globals, none of them -1, which stands for no texture.
    DepthTexureID = 11, DepthBufferID = 12, ShadowTextureID = 13, ShadowDepthID = 14;
    VolumeObject::BackBufferTextureID = 15, VolumeObject::BackBufferDepthID = 16;
    DeleteTempTextures();
    EXPECT_EQ(Stub.Freed, 6);
    DeleteTempTextures();
    // The stub counts every call, so the unchanged count shows that the ids of -1 are not passed
    // on to the backend.
    EXPECT_EQ(Stub.Freed, 6) << "the second call deletes nothing";
    for (int id : {DepthTexureID, DepthBufferID, ShadowTextureID, ShadowDepthID, VolumeObject::BackBufferTextureID,
                   VolumeObject::BackBufferDepthID}) {
        EXPECT_EQ(id, -1);
    }
}
