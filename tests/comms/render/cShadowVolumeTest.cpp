// Shadow-volume geometry: edges of small meshes and the volumes built from them.
#include "comms/core/cMat4.h"
#include "comms/render/cShadowVolume.h"

#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

using namespace comms;

namespace {

// Edges and normals are built from the finished lists, so a mesh comes back ready for Create. Bad
// indices are passed on unchecked, which the tests of broken meshes rely on.
cShadowVolume Mesh(std::initializer_list<cVec3> Points, std::initializer_list<int> Indices) {
    cShadowVolume v;
    for (const cVec3 &p : Points) {
        v.Positions.Add(p);
    }
    for (int i : Indices) {
        v.Indices.Add(i);
    }
    v.FillEdges();
    v.CalcFaceNormals();
    return v;
}

// A tetrahedron with every face turned outward.
cShadowVolume Tetrahedron() {
    // Counter-clockwise seen from outside: the first face 0, 2, 1 has the normal (0, 1, 0) x (1,
    // 0, 0) = (0, 0, -1), away from the fourth point at z = 1.
    return Mesh({cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), cVec3(0, 0, 1)},
                {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
}

// A cube with every face turned outward, 8 corners of the unit cube.
cShadowVolume Cube() {
    return Mesh({cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(1, 1, 0), cVec3(0, 1, 0), cVec3(0, 0, 1), cVec3(1, 0, 1),
                 cVec3(1, 1, 1), cVec3(0, 1, 1)},
                {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6,
                 1, 6, 5});
}

// Directed edges of the volume by the positions of their ends (volume vertex indices may
// repeat a point, so positions are what must pair up).
std::map<std::pair<int, int>, int> DirectedEdges(const cShadowVolume &v) {
    // The key is a pair of volume vertex indices, start before end, so a-b and b-a are counted
    // apart.
    std::map<std::pair<int, int>, int> Count;
    for (int i = 0; i < v.VolumeIndices.Count(); i += 3) {
        for (int c = 0; c < 3; c++) {
            Count[{v.VolumeIndices[i + c], v.VolumeIndices[i + (c + 1) % 3]}]++;
        }
    }
    return Count;
}

// Each silhouette edge gives a quad of two triangles, six indices. This holds for depth-pass
// volumes only, since caps would add triangles of their own.
int Silhouettes(const cShadowVolume &v) { return v.VolumeIndices.Count() / 6; }

} // namespace

TEST(ShadowVolume, OneLitTriangle) {
    struct Row {
        cShadowVolumeType::Enum Type;
        int Triangles;
    } Rows[] = {
        {cShadowVolumeType::ZPass, 6},  // three open edges, two sides each
        {cShadowVolumeType::ZFail, 8},  // and the near and far caps
    };
    for (const Row &r : Rows) {
        cShadowVolume v = Mesh({cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0)}, {0, 1, 2});
        EXPECT_EQ(v.OpenEdges.Count(), 3);
        // The triangle's normal is +Z and the light is at z = 5, so it is lit. Its three edges
        // have no second face and each throws a side: 3 * 2 triangles, plus one for each cap with
        // depth fail.
        v.Create(cVec3(0.2f, 0.2f, 5), r.Type);
        EXPECT_EQ(v.VolumeIndices.Count(), 3 * r.Triangles) << "type " << r.Type;
        EXPECT_EQ(v.VolumeVertices.Count(), 6) << "three points, three projected, each once";
        for (const cVec4 &p : v.VolumeVertices) {
            // Points of the mesh have w = 1, and points pushed away from the light to infinity
            // have w = 0.
            EXPECT_TRUE(p.w == 0.0f || p.w == 1.0f);
        }
    }
    // The triangle turned away from the light throws no shadow at all.
    cShadowVolume v = Mesh({cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0)}, {0, 1, 2});
    v.Create(cVec3(0.2f, 0.2f, -5), cShadowVolumeType::ZFail);
    EXPECT_EQ(v.VolumeIndices.Count(), 0);
}

TEST(ShadowVolume, ClosedMeshEmitsEachSilhouetteEdgeOnce) {
    struct Row {
        const char *Why;
        cShadowVolume Mesh;
        cVec3 Light;
        int Silhouette;
    } Rows[] = {
        {"tetrahedron lit on one face", Tetrahedron(), cVec3(0.2f, 0.2f, -5), 3},
        {"tetrahedron lit on two faces", Tetrahedron(), cVec3(5, 5, -5), 4},
        {"cube lit on one face", Cube(), cVec3(0.5f, 0.5f, 6), 4},
        {"cube lit on three faces", Cube(), cVec3(6, 7, 8), 6},
    };
    // The expected counts are the outline of the lit faces. On the tetrahedron two lit faces share
    // an edge, 3 + 3 - 2 = 4; on the cube three lit squares share three edges, 3 * 4 - 2 * 3 = 6.
    // Diagonals inside a lit square drop out.
    for (Row &r : Rows) {
        EXPECT_TRUE(r.Mesh.OpenEdges.IsEmpty()) << r.Why;
        EXPECT_TRUE(r.Mesh.NonManifoldEdges.IsEmpty()) << r.Why;
        r.Mesh.Create(r.Light, cShadowVolumeType::ZPass);
        EXPECT_EQ(Silhouettes(r.Mesh), r.Silhouette) << r.Why;
        // Each side quad appears once: no directed edge of the sides repeats.
        for (const auto &[Edge, n] : DirectedEdges(r.Mesh)) {
            EXPECT_EQ(n, 1) << r.Why << ": " << Edge.first << "-" << Edge.second;
        }
    }
}

TEST(ShadowVolume, DepthFailVolumeOfClosedMeshIsClosed) {
    const cVec3 Lights[] = {cVec3(0.2f, 0.2f, -5), cVec3(5, 5, -5), cVec3(-3, 0.3f, 0.2f)};
    for (const cVec3 &L : Lights) {
        // The loop takes each mesh by value, because Create writes the volume into the object it
        // is called on.
        for (cShadowVolume v : {Tetrahedron(), Cube()}) {
            v.Create(L, cShadowVolumeType::ZFail);
            ASSERT_FALSE(v.VolumeIndices.IsEmpty());
            const auto Edges = DirectedEdges(v);
            for (const auto &[Edge, n] : Edges) {
                // A surface is closed and evenly wound when each directed edge occurs once and its
                // reverse once. An open or doubled edge would leave the stencil count unbalanced
                // for some pixels.
                EXPECT_EQ(n, 1) << Edge.first << "-" << Edge.second;
                const auto Back = Edges.find({Edge.second, Edge.first});
                EXPECT_TRUE(Back != Edges.end() && Back->second == 1)
                    << "edge " << Edge.first << "-" << Edge.second << " has no way back";
            }
        }
    }
}

TEST(ShadowVolume, EdgeLists) {
    // Three triangles on the edge 0-1, all running 0 -> 1.
    cShadowVolume Fan = Mesh({cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), cVec3(0, -1, 0), cVec3(0, 0, 1)},
                             {0, 1, 2, 0, 1, 3, 0, 1, 4});
    ASSERT_EQ(Fan.NonManifoldEdges.Count(), 1) << "listed once although used three times";
    // The list holds indices into Edges, not the edges themselves.
    const cShadowVolume::Edge &e = Fan.Edges[Fan.NonManifoldEdges[0]];
    EXPECT_EQ(e.V0, 0);
    EXPECT_EQ(e.V1, 1);

    for (const cShadowVolume &v : {Fan, Tetrahedron(), Cube()}) {
        ASSERT_EQ(v.FaceEdges.Count(), v.Indices.Count());
        const cShadowVolume::Edge &Placeholder = v.Edges[0];
        EXPECT_TRUE(Placeholder.V0 == 0 && Placeholder.V1 == 0 && Placeholder.Face0 == 0 && Placeholder.Face1 == 0);
        for (int k = 0; k < v.FaceEdges.Count(); k++) {
            const int f = v.FaceEdges[k];
            // Entry 0 of Edges is a placeholder because 0 has no sign, and the sign of a FaceEdges
            // entry carries the direction.
            ASSERT_NE(f, 0) << "corner " << k;
            const cShadowVolume::Edge &Edge = v.Edges[f > 0 ? f : -f];
            EXPECT_LT(Edge.V0, Edge.V1);
            // The signed entry says which way the corner's triangle runs along the edge.
            const int From = v.Indices[k], To = v.Indices[k - k % 3 + (k + 1) % 3];
            // In the tetrahedron's first face 0, 2, 1, corner 0 runs 0 to 2, upward, so its entry
            // is positive. Corner 1 runs 2 to 1 along the edge stored as 1-2, so its entry is
            // negative. Corner 2 wraps back to the face's first index.
            EXPECT_EQ(f > 0 ? Edge.V0 : Edge.V1, From) << "corner " << k;
            EXPECT_EQ(f > 0 ? Edge.V1 : Edge.V0, To) << "corner " << k;
        }
    }
    EXPECT_EQ(Tetrahedron().Edges.Count(), 1 + 6);
    // The placeholder, the cube's 12 sides and one diagonal for each of its 6 squares.
    EXPECT_EQ(Cube().Edges.Count(), 1 + 18);
}

TEST(ShadowVolume, EmptyAndBrokenMeshesGiveNothing) {
    struct Row {
        const char *Why;
        cShadowVolume Mesh;
    } Rows[] = {
        {"no triangles", Mesh({cVec3(0, 0, 0)}, {})},
        {"no positions", Mesh({}, {0, 1, 2})},
        {"index past the positions", Mesh({cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0)}, {0, 1, 3})},
        {"negative index", Mesh({cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0)}, {0, -1, 2})},
        {"a triangle cut short", Mesh({cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0)}, {0, 1, 2, 0})},
    };
    RecordingStub Stub;
    cRender::SetInstance(&Stub);
    for (Row &r : Rows) {
        // One bad index or a leftover index drops the whole mesh, even the placeholder edge and
        // any sound triangle before it.
        EXPECT_TRUE(r.Mesh.Edges.IsEmpty()) << r.Why;
        EXPECT_TRUE(r.Mesh.FaceEdges.IsEmpty()) << r.Why;
        r.Mesh.Create(cVec3(0, 0, 5), cShadowVolumeType::ZFail);
        EXPECT_TRUE(r.Mesh.VolumeIndices.IsEmpty()) << r.Why;
        r.Mesh.Draw();
    }
    EXPECT_TRUE(Stub.Calls.empty()) << "an empty volume draws nothing";

    // A volume that has triangles is drawn in one call.
    cShadowVolume v = Mesh({cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0)}, {0, 1, 2});
    v.Create(cVec3(0, 0, 5), cShadowVolumeType::ZPass);
    v.Draw();
    EXPECT_EQ(Stub.Calls, std::vector<std::string>{"DrawIndexed memory"});
    // The stub is a local object, so the facade must let go of it before the test returns.
    cRender::SetInstance(nullptr);
}

TEST(ShadowVolume, TransformMovesPositions) {
    cShadowVolume v = Mesh({cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0)}, {0, 1, 2});
    cMat4 M = cMat4::Identity;
    // Vectors are rows, so the translation is in the last row of the matrix: (1, 0, 0) + (2, 3, 4)
    // = (3, 3, 4).
    M.m[3][0] = 2, M.m[3][1] = 3, M.m[3][2] = 4;
    v.Transform(M);
    EXPECT_EQ(v.Positions[1], cVec3(3, 3, 4));
}
