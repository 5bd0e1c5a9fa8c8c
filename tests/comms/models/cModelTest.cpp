/*
 * Exercises a model class by building small models by hand, running one operation and comparing
 * the result with values worked out independently. The geometry tests cover counts, bounds,
 * skinning, ray hits, generated spheres, normals and tangents. The drawing tests install a backend
 * that turns calls into text lines, so both the order and the arguments of backend calls can be
 * compared as a list of strings. That list is emptied between steps, so a comparison sees just the
 * calls made since the last one. The backend, the drawing hooks and the world matrix are global,
 * so the tests that change them also put them back.
 */
#include "comms/models/cModel.h"

#include "comms/core/cMath.h"
#include "comms/render/cRender.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using comms::cAnim;
using comms::cBounds;
using comms::cList;
using comms::cMat4;
using comms::cModel;
using comms::cQuat;
using comms::cRender;
using comms::cVec2;
using comms::cVec3;
using comms::cVec4;
using comms::cVertex;

namespace {

cVertex::Bump StaticVertex(const cVec3 &p, const cVec3 &n = cVec3::AxisZ, const cVec2 &t = cVec2(0, 0)) {
    return cVertex::Bump{p, n, t, cVec3::AxisX, cVec3::AxisY};
}

// The two texture coordinates differ, so a skinning test can tell that both were carried over and
// not swapped.
cVertex::Anim SkinnedVertex(const cVec3 &p, const cVec4 &Joints, const cVec4 &Weights) {
    return cVertex::Anim{p, cVec3::AxisZ, cVec2(0.25f, 0.75f), cVec3::AxisX, cVec3::AxisY, Joints, Weights};
}

// The unit cube [0, 1]^3 as one static mesh of 12 triangles.
void UnitCube(cModel &m) {
    m.Meshes.SetCount(1, cModel::Mesh());
    cModel::Mesh &Mesh = m.Meshes[0];
    for (int i = 0; i < 8; i++) {
        // The bits of i are the coordinates: bit 0 is x, bit 1 is y, bit 2 is z. Corner 5 (binary
        // 101) is therefore (1, 0, 1), and corner 7 is (1, 1, 1).
        Mesh.StaticVertices.Add(StaticVertex(cVec3(float(i & 1), float(i >> 1 & 1), float(i >> 2 & 1))));
    }
    // Corners run around each face so that the cross product of the first two edges points out of
    // the cube. For the first face, 0, 2, 3 gives (0, 1, 0) x (1, 1, 0) = (0, 0, -1), the outward
    // side of z = 0. The expected corner normal in the normals test depends on this winding.
    const int Faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &f : Faces) {
        // Splits the quad along the diagonal from its first to its third corner. Corner 7 is third
        // in all three faces that hold it, so it belongs to two triangles of each, and those faces
        // weigh equally in its normal.
        const int Tri[6] = {f[0], f[1], f[2], f[0], f[2], f[3]};
        Mesh.Indices.AddRange(Tri, 6);
    }
    // Bounds is stored in the model, so it has to be refreshed after vertices are added by hand.
    m.UpdateBounds();
}

// Compares per component, not by distance. A NaN component fails, because a comparison with NaN is
// false.
bool Near(const cVec3 &a, const cVec3 &b, float Tol) {
    return std::fabs(a.x - b.x) <= Tol && std::fabs(a.y - b.y) <= Tol && std::fabs(a.z - b.z) <= Tol;
}

// A recording backend that also tells buffer sizes and hands out distinct buffer ids.
class BufferStub : public RecordingStub {
public:
    int AddVertexBuffer(const void *, int Bytes) override {
        Log("AddVertexBuffer " + std::to_string(Bytes));
        return NextID++;
    }
    int AddIndexBuffer(const void *, int Count, int Size) override {
        Log("AddIndexBuffer " + std::to_string(Count) + "x" + std::to_string(Size));
        return NextID++;
    }
    void SetVertexBuffer(int ID, intptr_t) override { Log("SetVertexBuffer " + std::to_string(ID)); }
    void SetIndexBuffer(int ID) override { Log("SetIndexBuffer " + std::to_string(ID)); }
    void DrawIndexed(comms::cTopology::Enum t, int First, int Count) override {
        Log("DrawIndexed " + std::to_string(int(t)) + " " + std::to_string(First) + " " + std::to_string(Count));
    }
    void DrawIndexed(comms::cTopology::Enum t, const void *Vertices, int VertexCount, const void *,
                     int IndexCount, int IndexSize) override {
        Log("DrawIndexed memory " + std::to_string(int(t)) + " " + std::to_string(VertexCount) + " " +
            std::to_string(IndexCount) + "x" + std::to_string(IndexSize));
        // Kept as a pointer because the log holds only counts; a test uses it to see which vertex
        // list was drawn.
        LastVertices = Vertices;
    }
    void DrawArrays(comms::cTopology::Enum t, const void *, int Count) override {
        Log("DrawArrays memory " + std::to_string(int(t)) + " " + std::to_string(Count));
    }
    int NextID = 10;
    const void *LastVertices = nullptr;
};

// Puts the recording stub behind the render facade for the length of one test. Models local to a
// test body are destroyed before TearDown, so the stub is still installed at that point.
class ModelDrawing : public ::testing::Test {
protected:
    void SetUp() override { cRender::SetInstance(&m_Stub); }
    void TearDown() override { cRender::SetInstance(nullptr); }
    // Returns the calls logged so far and empties the log. Calling it without using the result
    // drops the calls made by the setup.
    std::vector<std::string> Take() {
        std::vector<std::string> l = m_Stub.Calls;
        m_Stub.Calls.clear();
        return l;
    }
    BufferStub m_Stub;
};

using Lines = std::vector<std::string>;

} // namespace

TEST(cModel, EmptyAndFreedModels) {
    cModel m;
    const auto Check = [](const cModel &m, const char *Why) {
        EXPECT_EQ(m.GetTriangleCount(), 0) << Why;
        EXPECT_EQ(m.GetVertexCount(), 0) << Why;
        EXPECT_TRUE(m.IsStatic) << Why;
        EXPECT_EQ(m.Bounds, cBounds::Empty) << Why;
        // The empty box is inverted, with its minimum at 1e30 and its maximum at -1e30, so the
        // first point added by minimum and maximum replaces both ends.
        EXPECT_EQ(m.Bounds.Min.x, 1e30f) << Why;
        EXPECT_EQ(m.Bounds.Max.y, -1e30f) << Why;
        EXPECT_EQ(m.CalcBounds(), cBounds::Empty) << Why;
    };
    Check(m, "constructed");
    UnitCube(m);
    // Changes the state that Free must restore: the static flag, the joints and the cached
    // inverses. GetBindPoseInv is called just to fill that cache, otherwise the check that it is
    // empty after Free would prove nothing.
    m.IsStatic = false;
    m.Joints.SetCount(2, cModel::Joint());
    m.GetBindPoseInv();
    m.Free();
    Check(m, "freed");
    EXPECT_TRUE(m.Joints.IsEmpty() && m.BindPoseInv.IsEmpty() && m.Meshes.IsEmpty());
}

TEST(cModel, CountsTable) {
    struct Row {
        std::vector<int> IndexCounts;
        int Triangles;
        const char *Why;
    } Rows[] = {
        {{7}, 2, "7 indices count 2 triangles"},
        {{7, 2, 3}, 3, "rounded down per mesh"},
        {{}, 0, "no meshes"},
    };
    for (const Row &r : Rows) {
        cModel m;
        for (int n : r.IndexCounts) {
            cModel::Mesh Mesh;
            Mesh.Indices.SetCount(n, 0);
            // The two lists have different lengths, 2 and 5, so the vertex count shows which list
            // was read. Only IsStatic decides that; both lists are filled in either case.
            Mesh.StaticVertices.SetCount(2, StaticVertex(cVec3::Zero));
            Mesh.AnimVertices.SetCount(5, SkinnedVertex(cVec3::Zero, cVec4(0, 0, 0, 0), cVec4(0, 0, 0, 0)));
            m.Meshes.Add(Mesh);
        }
        EXPECT_EQ(m.GetTriangleCount(), r.Triangles) << r.Why;
        EXPECT_EQ(m.GetVertexCount(), 2 * int(r.IndexCounts.size())) << r.Why << ": static counts static vertices";
        m.IsStatic = false;
        EXPECT_EQ(m.GetVertexCount(), 5 * int(r.IndexCounts.size())) << r.Why << ": skinned counts source vertices";
    }
}

TEST(cModel, StaticModelsAreNotSkinned) {
    cModel m;
    UnitCube(m);
    // A copy, because the model's own list is what the steps below might change.
    const cList<cVertex::Bump> Before = m.Meshes[0].StaticVertices;
    cList<cAnim::Joint> Pose;
    Pose.Add(cAnim::Joint::FromMat4(cMat4::Translation(5, 5, 5)));
    // Gives the static model a skinnable vertex with full weight on joint 0. If SetAnim ignored
    // the static flag, the eight cube corners would be replaced by a single vertex at (14, 14,
    // 14).
    m.Meshes[0].AnimVertices.Add(SkinnedVertex(cVec3(9, 9, 9), cVec4(0, 0, 0, 0), cVec4(1, 0, 0, 0)));
    for (int Step = 0; Step < 3; Step++) {
        if (Step == 0) {
            m.SetAnim(Pose);
        } else if (Step == 1) {
            m.GoToBindPose();
        } else {
            // For a static model these vertices are the source data and cannot be rebuilt from a
            // pose, so clearing must leave them alone.
            m.ClearStaticVertices();
        }
        ASSERT_EQ(m.Meshes[0].StaticVertices.Count(), Before.Count()) << Step;
        for (int i = 0; i < Before.Count(); i++) {
            EXPECT_EQ(m.Meshes[0].StaticVertices[i].Pos, Before[i].Pos) << Step;
        }
    }
}

TEST(cModel, SkinningSkipsPairsWithoutWeightOrJoint) {
    struct Row {
        cVec4 Joints, Weights;
        cVec3 Expected;
        const char *Why;
    } Rows[] = {
        {cVec4(0, 1, 0, 0), cVec4(0, 0, 0, 0), cVec3(1, 2, 3), "all-zero weights keep the source"},
        {cVec4(2, 2, 2, 2), cVec4(1, 1, 1, 1), cVec3(1, 2, 3), "joint index equal to the count is ignored"},
        {cVec4(-1, 1e10f, NAN, 0), cVec4(1, 1, 1, 0), cVec3(1, 2, 3), "negative, huge and NaN indices"},
        {cVec4(2, 0, 0, 0), cVec4(1, 0.5f, 0, 0), cVec3(5.5f, 11, 16.5f), "the valid pair alone, not renormalised"},
        {cVec4(1, 0, 0, 0), cVec4(1, 0, 0, 0), cVec3(1, 12, 3), "translation by joint 1"},
    };
    cList<cAnim::Joint> Pose;
    Pose.Add(cAnim::Joint::FromMat4(cMat4::Scaling(11.0f)));
    Pose.Add(cAnim::Joint::FromMat4(cMat4::Translation(0, 10, 0)));
    for (const Row &r : Rows) {
        cModel m;
        m.IsStatic = false;
        m.Meshes.SetCount(1, cModel::Mesh());
        m.Meshes[0].AnimVertices.Add(SkinnedVertex(cVec3(1, 2, 3), r.Joints, r.Weights));
        m.SetAnim(Pose);
        ASSERT_EQ(m.Meshes[0].StaticVertices.Count(), 1);
        const cVertex::Bump &v = m.Meshes[0].StaticVertices[0];
        EXPECT_TRUE(Near(v.Pos, r.Expected, 1e-5f)) << r.Why;
        EXPECT_EQ(v.TexCoord.x, 0.25f) << r.Why;
        EXPECT_EQ(v.TexCoord.y, 0.75f) << r.Why;
    }
}

TEST(cModel, SkinningAgreesWithFullMatrices) {
    // A fixed seed makes the random poses and vertices repeat from run to run.
    comms::cMath::Randomize(77);
    cList<cAnim::Joint> Pose;
    std::vector<cMat4> Matrices;
    for (int j = 0; j < 5; j++) {
        const cVec3 a = cVec3::RandRange1() * 180.0f, t = cVec3::RandRange1() * 10.0f, s = cVec3::RandRange1();
        const cMat4 M = cMat4::Scaling(1.5f + s.x, 1.5f + s.y, 1.5f + s.z) * cMat4::RotationXYZ(a.x, a.y, a.z) *
                        cMat4::Translation(t);
        Matrices.push_back(M);
        // The same matrix is kept in full and as a joint, so the expected values below come from a
        // separate calculation and not from the joint's own form.
        Pose.Add(cAnim::Joint::FromMat4(M));
    }
    cModel m;
    m.IsStatic = false;
    m.Meshes.SetCount(2, cModel::Mesh());
    for (int i = 0; i < 200; i++) {
        cVertex::Anim v = SkinnedVertex(cVec3::RandRange1() * 4.0f, cVec4(0, 0, 0, 0), cVec4(0, 0, 0, 0));
        v.Normal = cVec3::RandNormal();
        for (int k = 0; k < 4; k++) {
            // The index must stay within the five joints, because the check below uses it to index
            // Matrices directly.
            v.Indices[k] = float(comms::cMath::Rand(0, 4));
            // The four weights are independent and need not add up to 1. The expected position and
            // normal are plain weighted sums, so this also checks that skinning does not normalise
            // either of them.
            v.Weights[k] = comms::cMath::Rand01();
        }
        // Alternates between the two meshes, which gives each of them 100 vertices.
        m.Meshes[i % 2].AnimVertices.Add(v);
    }
    m.SetAnim(Pose);
    for (const cModel::Mesh &Mesh : m.Meshes) {
        ASSERT_EQ(Mesh.StaticVertices.Count(), Mesh.AnimVertices.Count());
        for (int i = 0; i < Mesh.AnimVertices.Count(); i++) {
            const cVertex::Anim &a = Mesh.AnimVertices[i];
            cVec3 p = cVec3::Zero, n = cVec3::Zero;
            for (int k = 0; k < 4; k++) {
                const cMat4 &M = Matrices[size_t(a.Indices[k])];
                p += cVec3::TransformCoordinate(a.Pos, M) * a.Weights[k];
                n += cVec3::TransformNormal(a.Normal, M) * a.Weights[k];
            }
            EXPECT_TRUE(Near(Mesh.StaticVertices[i].Pos, p, 1e-3f));
            EXPECT_TRUE(Near(Mesh.StaticVertices[i].Normal, n, 1e-4f));
        }
    }
    m.ClearStaticVertices();
    EXPECT_EQ(m.Meshes[0].StaticVertices.Count(), 0);
    EXPECT_GT(m.Meshes[0].StaticVertices.Capacity(), 0) << "memory kept";
    // Rebuilds the cleared list from the source vertices. The comparison is exact, since the bind
    // pose needs a copy and no arithmetic.
    m.GoToBindPose();
    ASSERT_EQ(m.Meshes[1].StaticVertices.Count(), 100);
    EXPECT_EQ(m.Meshes[1].StaticVertices[7].Pos, m.Meshes[1].AnimVertices[7].Pos);
    EXPECT_EQ(m.Meshes[1].StaticVertices[7].Normal, m.Meshes[1].AnimVertices[7].Normal);
}

TEST(cModel, BindPoseInverseIsComputedOnceAndUndoesTheBindPose) {
    cModel m;
    m.Joints.SetCount(2, cModel::Joint());
    m.Joints[0].Pos = cVec3(1, 2, 3);
    m.Joints[1].Pos = cVec3(-4, 0, 2);
    m.Joints[1].Orient = cQuat::Normalize(cQuat(0.3f, -0.2f, 0.5f, 0.8f));
    // Taken by value on purpose: it must keep the first result for the comparison with the cache
    // after the joints have moved.
    const cList<cMat4> First = m.GetBindPoseInv();
    ASSERT_EQ(First.Count(), 2);
    for (int i = 0; i < 2; i++) {
        const cMat4 Bind = m.Joints[i].Orient.ToMat4() * cMat4::Translation(m.Joints[i].Pos);
        EXPECT_TRUE(cMat4::Equals(First[i] * Bind, cMat4::Identity, 1e-5f)) << i;
    }
    // Neither a direct edit of a joint nor Transform refreshes the cached inverses. Code that
    // moves joints after the first call keeps getting the inverses of the earlier pose; Free
    // empties the cache.
    m.Joints[0].Pos = cVec3(100, 100, 100);
    m.Transform(cMat4::Translation(1, 1, 1));
    const cList<cMat4> &Second = m.GetBindPoseInv();
    EXPECT_EQ(Second[0], First[0]) << "the cache is kept";
}

TEST(cModel, RayIntersectionTable) {
    struct Row {
        cVec3 Origin, Dir;
        bool Hit;
        float Dist;
        const char *Why;
    } Rows[] = {
        {cVec3(0.5f, 0.5f, -2), cVec3(0, 0, 1), true, 2, "towards the cube: the near face"},
        {cVec3(0.5f, 0.5f, -2), cVec3(0, 0, 2), true, 1, "distance in lengths of the direction"},
        {cVec3(0.5f, 0.5f, -2), cVec3(0, 0, -1), false, 1e30f, "pointing away"},
        {cVec3(0.5f, 0.5f, 0.5f), cVec3(1, 0, 0), true, 0.5f, "from inside, back faces count"},
        {cVec3(3, 3, 3), cVec3(0, 1, 0), false, 1e30f, "beside it"},
    };
    cModel m;
    UnitCube(m);
    for (const Row &r : Rows) {
        float d = -1;
        EXPECT_EQ(m.RayIntersection(r.Origin, r.Dir, d), r.Hit) << r.Why;
        EXPECT_NEAR(d, r.Dist, 1e-5f) << r.Why;
    }
    // Positions 3 to 5 hold the second triangle, corners 0, 3, 1, and valid corners are 0 to 7.
    // The ray goes through the middle of the face, on the diagonal that both triangles share, so
    // the first triangle can still report the hit.
    m.Meshes[0].Indices[4] = 8; // second triangle names a vertex past the list
    float d;
    EXPECT_TRUE(m.RayIntersection(cVec3(0.5f, 0.5f, -2), cVec3(0, 0, 1), d)) << "the other triangles still count";
}

TEST(cModel, GenSphereFourByTwo) {
    cModel m;
    const cVec3 Center(1, 2, 3);
    m.GenSphere(Center, 2.0f, 4, 2);
    ASSERT_EQ(m.Meshes.Count(), 1);
    const cModel::Mesh &s = m.Meshes[0];
    // Columns 0 to 3 have three vertices each and column 4 adds one: 4 * 3 + 1 = 13. Each of the 4
    // slices has one triangle at the top and one at the bottom, so 4 * 2 * 3 = 24 indices.
    EXPECT_EQ(s.StaticVertices.Count(), 13);
    EXPECT_EQ(s.Indices.Count(), 24);
    EXPECT_TRUE(m.IsStatic);
    EXPECT_STREQ(s.MaterialName.ToCharPtr(), "Import/Uv");
    EXPECT_STREQ(s.Name.ToCharPtr(), "");
    EXPECT_NEAR(m.Bounds.Min.y, 0.0f, 1e-5f);
    EXPECT_NEAR(m.Bounds.Max.y, 4.0f, 1e-5f);
    // Column 0 is top pole, ring vertex, bottom pole; column 4 its ring vertex alone.
    const cVertex::Bump &First = s.StaticVertices[1], &Last = s.StaticVertices[12];
    EXPECT_EQ(First.Pos, Last.Pos) << "the seam";
    EXPECT_EQ(First.TexCoord.x, 0.0f);
    EXPECT_EQ(Last.TexCoord.x, 1.0f);
    int Equator = 0;
    for (const cVertex::Bump &v : s.StaticVertices) {
        EXPECT_NEAR((v.Pos - Center).Length(), 2.0f, 1e-5f);
        EXPECT_NEAR(v.Normal.Length(), 1.0f, 1e-5f);
        Equator += std::fabs(v.Pos.y - Center.y) < 1e-5f ? 1 : 0;
    }
    // Four slices give five ring vertices, because the seam position is stored twice, once with
    // texture coordinate 0 and once with 1.
    EXPECT_EQ(Equator, 5);
    for (int Index : s.Indices) {
        EXPECT_GE(Index, 0);
        EXPECT_LT(Index, 13);
    }
}

TEST(cModel, GenSphereCountsAndRefusals) {
    struct Row {
        int Slices, Stacks, Vertices, Indices;
    } Rows[] = {
        {1, 2, 4, 6},
        {8, 5, 4 * 9 + 16, 24 * 8},
        {3, 3, 2 * 4 + 6, 12 * 3},
        {0, 2, 0, 0},
        {4, 1, 0, 0},
        {-1, 4, 0, 0},
    };
    for (const Row &r : Rows) {
        cModel m;
        UnitCube(m);
        m.GenSphere(cVec3::Zero, 1.0f, r.Slices, r.Stacks);
        EXPECT_EQ(m.GetVertexCount(), r.Vertices) << r.Slices << " x " << r.Stacks;
        EXPECT_EQ(m.GetTriangleCount() * 3, r.Indices) << r.Slices << " x " << r.Stacks;
        for (const cModel::Mesh &Mesh : m.Meshes) {
            for (int Index : Mesh.Indices) {
                EXPECT_LT(Index, r.Vertices);
            }
        }
    }
}

TEST(cModel, TransformKeepsNormalsPerpendicular) {
    cModel m;
    m.GenSphere(cVec3::Zero, 1.0f, 3, 2); // a double pyramid: flat faces
    cModel::Mesh &s = m.Meshes[0];
    // Give every triangle its own vertices with the face normal.
    cList<cVertex::Bump> Flat;
    cList<int> Indices;
    for (int i = 0; i < s.Indices.Count(); i++) {
        // Add returns the position of the new element, so the new indices simply count up from 0.
        // The loops below rely on that when they read vertices i, i + 1 and i + 2 as one triangle.
        Indices.Add(Flat.Add(s.StaticVertices[s.Indices[i]]));
    }
    s.StaticVertices = Flat;
    s.Indices = Indices;
    // Has to follow the split: with shared vertices a normal would be an average of several faces
    // and perpendicular to none of them.
    m.CalcNormals();
    m.Joints.SetCount(1, cModel::Joint());
    m.Joints[0].Pos = cVec3(1, 0, 0);
    // Uneven scaling is the hard case for normals. Edge (1, 1, 0) with normal (1, -1, 0) scales to
    // (1, 3, 0) and (1, -3, 0), whose dot product is -8. Dividing the normal by the scale gives
    // (1, -1/3, 0) and a dot product of 0; its length then has to be brought back to 1.
    const cMat4 M = cMat4::Scaling(1.0f, 3.0f, 0.25f) * cMat4::RotationXYZ(20, 30, 40) * cMat4::Translation(0, 5, 0);
    m.Transform(M);
    for (int i = 0; i < s.Indices.Count(); i += 3) {
        const cVec3 a = s.StaticVertices[i].Pos, b = s.StaticVertices[i + 1].Pos, c = s.StaticVertices[i + 2].Pos;
        for (int k = 0; k < 3; k++) {
            const cVec3 &n = s.StaticVertices[i + k].Normal;
            EXPECT_NEAR(n.Length(), 1.0f, 1e-5f);
            EXPECT_NEAR(cVec3::Dot(n, cVec3::Normalize(b - a)), 0.0f, 1e-5f);
            EXPECT_NEAR(cVec3::Dot(n, cVec3::Normalize(c - a)), 0.0f, 1e-5f);
        }
    }
    EXPECT_TRUE(Near(m.Joints[0].Pos, cVec3::TransformCoordinate(cVec3(1, 0, 0), M), 1e-5f));
    EXPECT_EQ(m.Bounds, m.CalcBounds()) << "bounds recomputed";
}

TEST(cModel, NormalsAndTangentsSkipBadTriangles) {
    cModel m;
    UnitCube(m);
    // These three indices form one more triangle with two corners outside the list. It must be
    // skipped as a whole, including its valid corner 0.
    m.Meshes[0].Indices.Add(-5);
    m.Meshes[0].Indices.Add(100);
    m.Meshes[0].Indices.Add(0);
    // A face whose texture coordinates do not vary: no NaN anywhere.
    m.CalcNormals();
    m.CalcTangents();
    for (const cVertex::Bump &v : m.Meshes[0].StaticVertices) {
        EXPECT_NEAR(v.Normal.Length(), 1.0f, 1e-5f);
        // The helper filled in the X and Y axes, so finding Z in both fields shows that
        // CalcTangents wrote its fallback and did not just leave the old values.
        EXPECT_EQ(v.Tangent, cVec3::AxisZ) << "all texture coordinates are 0";
        EXPECT_EQ(v.BiTangent, cVec3::AxisZ);
    }
    const cVec3 Corner = m.Meshes[0].StaticVertices[7].Normal;
    EXPECT_TRUE(Near(Corner, cVec3::Normalize(cVec3(1, 1, 1)), 1e-5f)) << "equal faces share the corner";
}

TEST(cModel, MeshCopyNeverTakesBuffers) {
    cModel::Mesh a;
    a.Name = "a";
    a.MaterialName = "Group/Material";
    a.MaterialID = 3;
    a.Indices.Add(1);
    a.StaticVertices.Add(StaticVertex(cVec3(1, 2, 3)));
    a.VertexBufferID = 40;
    a.IndexBufferID = 41;
    cModel::Mesh b;
    b.VertexBufferID = 50;
    b.Copy(a);
    EXPECT_STREQ(b.Name.ToCharPtr(), "a");
    EXPECT_STREQ(b.MaterialName.ToCharPtr(), "Group/Material");
    EXPECT_EQ(b.MaterialID, 3);
    EXPECT_EQ(b.Indices.Count(), 1);
    EXPECT_EQ(b.StaticVertices[0].Pos, cVec3(1, 2, 3));
    // A buffer id belongs to one mesh. Copying it would leave two meshes that both free the same
    // buffer.
    EXPECT_EQ(b.VertexBufferID, 50) << "keeps its own";
    EXPECT_EQ(b.IndexBufferID, -1);
    a.VertexBufferID = a.IndexBufferID = -1; // no backend to free them in
    b.VertexBufferID = -1;
}

TEST(cModel, MaterialIdsWithoutARegistry) {
    // The result below depends on there being no registry, so the test stops here if one is set.
    ASSERT_EQ(comms::g_Materials, nullptr);
    cModel m;
    m.GenSphere(cVec3::Zero, 1, 4, 4);
    m.Meshes[0].MaterialID = 12;
    m.GetMaterialsID();
    // The stale id 12 is overwritten, not kept, when the name cannot be looked up.
    EXPECT_EQ(m.Meshes[0].MaterialID, -1);
}

TEST_F(ModelDrawing, BuffersPerMeshInTheModelsLayout) {
    struct Row {
        // The static flag picks the vertex layout. Eight static vertices of 14 floats take 8 * 56
        // = 448 bytes, and eight skinned ones of 22 floats take 8 * 88 = 704.
        bool Static;
        const char *VertexBytes;
    } Rows[] = {{true, "AddVertexBuffer 448"}, {false, "AddVertexBuffer 704"}};
    for (const Row &r : Rows) {
        cModel m;
        UnitCube(m);
        m.IsStatic = r.Static;
        for (const cVertex::Bump &v : m.Meshes[0].StaticVertices) {
            m.Meshes[0].AnimVertices.Add(SkinnedVertex(v.Pos, cVec4(0, 0, 0, 0), cVec4(1, 0, 0, 0)));
        }
        m.Meshes.SetCount(3, m.Meshes[0]);
        m.Meshes[1].Indices.Clear(); // no indices: no buffers
        m.Meshes[2].StaticVertices.Clear();
        m.Meshes[2].AnimVertices.Clear(); // no vertices: no buffers
        Take();
        m.CreateRenderBuffers();
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        EXPECT_EQ(Take(), (Lines{r.VertexBytes, "AddIndexBuffer 36x4"})) << r.Static;
        EXPECT_EQ(m.Meshes[0].VertexBufferID, 10);
        EXPECT_EQ(m.Meshes[0].IndexBufferID, 11);
        EXPECT_EQ(m.Meshes[1].VertexBufferID, -1);
        EXPECT_EQ(m.Meshes[2].IndexBufferID, -1);

        m.Draw(0);
        EXPECT_EQ(Take(), (Lines{"SetVertexBuffer 10", "SetIndexBuffer 11", "DrawIndexed 3 0 -1"}));
        m.Draw(5);
        EXPECT_EQ(Take(), Lines{}) << "mesh 5 of 3 draws nothing";
        m.CreateRenderBuffers();
        EXPECT_EQ(Take(), (Lines{"FreeVertexBuffer 10", "FreeIndexBuffer 11", r.VertexBytes, "AddIndexBuffer 36x4"}))
            << "old buffers go first";
        m.Free();
        EXPECT_EQ(Take(), (Lines{"FreeVertexBuffer 12", "FreeIndexBuffer 13"}));
        // The counter has reached 14 by now; the next row expects ids 10 and 11 again.
        m_Stub.NextID = 10;
    }
}

TEST_F(ModelDrawing, DrawFromMemoryWithoutBuffers) {
    cModel m;
    UnitCube(m);
    m.Meshes.SetCount(2, m.Meshes[0]);
    // The second mesh keeps only skinned source vertices while the model stays static, so the
    // choice in Draw has to come from the empty list.
    m.Meshes[1].StaticVertices.Clear();
    for (int i = 0; i < 8; i++) {
        m.Meshes[1].AnimVertices.Add(SkinnedVertex(cVec3::Zero, cVec4(0, 0, 0, 0), cVec4(0, 0, 0, 0)));
    }
    Take();
    // Index -1 draws every mesh, whereas -2 below is out of range and draws nothing.
    m.Draw(-1);
    EXPECT_EQ(Take(), (Lines{"DrawIndexed memory 3 8 36x4", "DrawIndexed memory 3 8 36x4"}));
    m.Draw(1);
    EXPECT_EQ(m_Stub.LastVertices, m.Meshes[1].AnimVertices.ToPtr()) << "skinned source when no static vertices";
    Take();
    m.Draw(5);
    m.Draw(-2);
    EXPECT_EQ(Take(), Lines{}) << "indices out of range draw nothing";
    m.Meshes[0].Indices.Clear();
    m.Draw(0);
    EXPECT_EQ(Take(), Lines{}) << "no indices";
}

TEST_F(ModelDrawing, TangentSpaceLines) {
    cModel m;
    UnitCube(m);
    m.Meshes.SetCount(2, m.Meshes[0]);
    Take();
    m.DrawTangentSpace(false, false, 1.0f);
    EXPECT_EQ(Take(), Lines{});
    m.DrawTangentSpace(true, true, 0.5f);
    const Lines Calls = Take();
    ASSERT_FALSE(Calls.empty());
    // Two meshes of 8 vertices, three segments per vertex and two end points per segment: 16 * 3 *
    // 2 = 96.
    EXPECT_EQ(Calls.back(), "DrawArrays memory 1 96") << "16 vertices, three segments each";
    EXPECT_NE(std::find(Calls.begin(), Calls.end(), "GetShaderID Colored " +
                                                        std::to_string(cVertex::PositionColored::FormatID) + " []"),
              Calls.end());
    // With the second flag off, one segment per vertex remains: 16 * 2 = 32 points. Points left
    // over from the previous call would make it 128.
    m.DrawTangentSpace(true, false, 0.5f);
    EXPECT_EQ(Take().back(), "DrawArrays memory 1 32") << "the list starts empty on every call";
}

namespace {

// Lives outside the test because the replacement hooks capture nothing and can only write to
// something with static storage.
std::vector<std::string> Drawn;

} // namespace

TEST_F(ModelDrawing, JointsThroughTheDrawingHooks) {
    cModel m;
    m.Joints.SetCount(3, cModel::Joint());
    m.Joints[0].Name = "root";
    m.Joints[1].Name = "arm";
    m.Joints[1].Parent = 0;
    m.Joints[1].Pos = cVec3(0, 1, 0);
    m.Joints[2].Name = "hand";
    m.Joints[2].Parent = 1;
    // Joint positions are in model space, not relative to the parent: the line to this joint ends
    // at 2, not at 1 + 2 = 3.
    m.Joints[2].Pos = cVec3(0, 2, 0);
    // A backend start of its own, so the names look their font up again whatever drew before.
    ASSERT_TRUE(cRender::Init(nullptr, 0));
    // The hooks are shared by the whole program, so the current ones are saved here and put back
    // at the end.
    const auto Line = comms::cModelDraw::DrawLine;
    const auto Font = comms::cModelDraw::GetFontID;
    const auto String = comms::cModelDraw::DrawString;
    // The defaults draw through the facade: the bone lines reach the backend.
    Take();
    m.DrawJoints(false);
    bool Drew = false;
    for (const std::string &c : Take()) {
        // True when the logged call starts with this name, whatever arguments follow.
        Drew = Drew || c.rfind("DrawArrays", 0) == 0;
    }
    EXPECT_TRUE(Drew) << "bone lines through the facade";
    comms::cModelDraw::DrawLine = [](const cVec3 &a, const cVec3 &b, const comms::cColor &c) {
        Drawn.push_back("line " + std::to_string(int(a.y)) + "-" + std::to_string(int(b.y)) + " " +
                        std::to_string(c.ToDword()));
    };
    comms::cModelDraw::GetFontID = [](const char *Name) {
        Drawn.push_back(std::string("font ") + Name);
        return 4;
    };
    comms::cModelDraw::DrawString = [](int Font, const char *Text, const cVec3 &p, int Align,
                                       const comms::cColor &) {
        Drawn.push_back("text " + std::to_string(Font) + " " + Text + " " + std::to_string(int(p.y)) + " " +
                        std::to_string(Align) + " " + (cRender::GetWorldMatrix() == cMat4::Identity ? "I" : "W"));
    };
    // A world matrix other than identity shows how lines and names differ. Lines are passed in
    // model space, such as 0-1. Names are passed already moved, the root at 0 + 10 = 10, while the
    // world matrix is identity, so the shift is not applied twice.
    cRender::SetWorldMatrix(cMat4::Translation(0, 10, 0));
    m.DrawJoints(false);
    m.DrawJoints(true);
    m.DrawJoints(true);
    const std::string White = std::to_string(comms::cColor::White.ToDword());
    // Three joints give two lines, since joint 0 has no parent. The first call draws no names and
    // asks for no font; the second looks the font up once, and the third uses the same id 4
    // without asking again.
    EXPECT_EQ(Drawn, (std::vector<std::string>{"line 0-1 " + White, "line 1-2 " + White, "line 0-1 " + White,
                                               "line 1-2 " + White, "font Calibri 11", "text 4 root 10 5 I",
                                               "text 4 arm 11 5 I", "text 4 hand 12 5 I", "line 0-1 " + White,
                                               "line 1-2 " + White, "text 4 root 10 5 I", "text 4 arm 11 5 I",
                                               "text 4 hand 12 5 I"}));
    EXPECT_EQ(cRender::GetWorldMatrix(), cMat4::Translation(0, 10, 0)) << "world matrix restored";
    comms::cModelDraw::DrawLine = Line;
    comms::cModelDraw::GetFontID = Font;
    comms::cModelDraw::DrawString = String;
    // The facade keeps this matrix between tests, so the shift must not be left behind for the
    // next one.
    cRender::SetWorldMatrix(cMat4::Identity);
    cRender::Free(false);
}
