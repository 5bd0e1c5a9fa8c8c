// The UV tool's input helpers on small grids: the border path search, UV edge strips, seeds and
// seams by click, polygons from point lists and the mirrored pick without symmetry.
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UV_map_Tool.h"
#include "tests/app/retopo/MeshQueries.h"
#include "tests/app/retopo/PickFixture.h"
#include "tests/app/retopo/Shapes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

using comms::cVec3;
using namespace retopotest;

namespace {

// Gives each test the shared UV tool with an empty mesh. The mesh is cleared after the base
// fixture is set up and again before it is torn down, so faces, seeds and seams don't pass from
// one test to the next.
class ToolInput : public PickView {
protected:
    void SetUp() override {
        PickView::SetUp();
        t.Mesh.Clear();
    }
    void TearDown() override {
        t.Mesh.Clear();
        PickView::TearDown();
    }
    // Keeps the order in which ForEach visits the neighbours, because the depth 0 rows of the path
    // test depend on which one comes first.
    std::vector<unsigned int> NeighboursOf(unsigned int v) {
        std::vector<unsigned int> r;
        meshwalk::ForEach(t.Mesh.VertNeighbours, v, [&](unsigned int n) { r.push_back(n); });
        return r;
    }
    UV_map_Tool &t = *uvtool();
};

// Two 10-unit quads: bottom 0, 1, 2, top 3, 4, 5; the edge 1-4 is inside.
TEST_F(ToolInput, FindConnectorWalksBorderEdgesOnly) {
    meshq::NoSnap Off;
    Load(t.Mesh, Grid(2, 1, 10.0f));
    // Vertex 0 is a corner, so its neighbours are 1 and 3. Their order is read from the mesh
    // instead of being assumed.
    const std::vector<unsigned int> N0 = NeighboursOf(0);
    ASSERT_EQ(N0.size(), 2u);
    struct Row {
        const char *Why;
        int From, To, Depth;
        float Cost;
        // Vertices expected after the start entry, without From itself. Empty with a finite cost
        // means that more than one route is right, so only its shape is checked.
        std::vector<int> Path;
    } Rows[] = {
        {"depth 0 finds the first border neighbour", 0, int(N0[0]), 0, 10, {int(N0[0])}},
        {"depth 0 looks at the first border neighbour only", 0, int(N0[1]), 0, FLT_MAX, {}},
        {"two steps along the bottom", 0, 2, 2, 20, {1, 2}},
        {"the inner edge is never taken", 1, 4, 3, 30, {}},
        {"too shallow for the way round", 1, 4, 1, FLT_MAX, {}},
    };
    for (const Row &r : Rows) {
        DynArray<uv_NewVert> Path;
        uv_NewVert Start;
        // The grid has only vertices 0 to 5, so 99 marks an entry that the search can't have
        // written itself.
        Start.vertex = 99;
        Path.Add(Start);
        const float Cost = t.FindConnector(r.From, r.To, Path, r.Depth, 0.0f);
        EXPECT_FLOAT_EQ(Cost, r.Cost) << r.Why;
        EXPECT_EQ(Path[0].vertex, 99) << r.Why << ": the path so far is kept";
        if (r.Cost == FLT_MAX) {
            EXPECT_EQ(Path.Count(), 1) << r.Why;
        } else if (!r.Path.empty()) {
            ASSERT_EQ(Path.Count(), int(r.Path.size()) + 1) << r.Why;
            for (size_t k = 0; k < r.Path.size(); k++) {
                EXPECT_EQ(Path[int(k) + 1].vertex, r.Path[k]) << r.Why;
                EXPECT_EQ(Path[int(k) + 1].pos, t.Mesh.Verts[r.Path[k]]) << r.Why;
            }
        } else {
            // From 1 to 4 the ways 1-0-3-4 and 1-2-5-4 both cost 3 * 10 = 30, and either will do.
            // The count is the start entry plus three steps, and the first step must not be the
            // inner edge straight to 4.
            ASSERT_EQ(Path.Count(), 4) << r.Why;
            EXPECT_EQ(Path[3].vertex, r.To) << r.Why;
            EXPECT_NE(Path[1].vertex, r.To) << r.Why;
        }
    }
}

// Only UV positions and selected edges matter here, so no shape is loaded. In the first row the
// edges join into 0-1-2-3 with u falling from 3 to 0, so the strip is expected as 3, 2, 1, 0.
TEST_F(ToolInput, StripsRunTowardGrowingUOrV) {
    struct Row {
        const char *Why;
        std::vector<std::pair<float, float>> UV;
        std::vector<DWORDS2> Edges;
        std::vector<std::vector<unsigned int>> Strips;
    } Rows[] = {
        {"a chain against u is turned round",
         {{3, 0}, {2, 0}, {1, 0}, {0, 0}},
         {{0, 1}, {2, 3}, {1, 2}},
         {{3, 2, 1, 0}}},
        {"a chain along v joined at both ends stays",
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}},
         {{1, 2}, {1, 0}, {3, 2}},
         {{0, 1, 2, 3}}},
        {"two chains one after the other",
         {{0, 0}, {1, 0}, {5, 5}, {5, 4}},
         {{1, 0}, {2, 3}},
         {{0, 1}, {3, 2}}},
    };
    for (const Row &r : Rows) {
        t.Mesh.UVVerts.Clear();
        for (auto &p : r.UV) {
            t.Mesh.UVVerts.Add(uv_vertexx{0, 0, p.first, p.second});
        }
        t.Mesh.SelUVEdges.Clear();
        for (const DWORDS2 &e : r.Edges) {
            t.Mesh.SelUVEdges.Add(e);
        }
        // Used lives across the calls of one row: it carries what earlier strips took, so the next
        // call moves on to the next chain.
        DynArray<bool> Used;
        DynArray<unsigned int> Strip;
        for (const auto &Want : r.Strips) {
            ASSERT_TRUE(t.ExtractStripFromEdges(Used, Strip)) << r.Why;
            EXPECT_EQ(std::vector<unsigned int>(Strip.ToPtr(), Strip.ToPtr() + Strip.Count()), Want) << r.Why;
        }
        // With all edges taken the call fails and also empties Strip, which still held the
        // previous chain.
        EXPECT_FALSE(t.ExtractStripFromEdges(Used, Strip)) << r.Why;
        EXPECT_EQ(Strip.Count(), 0) << r.Why;
    }
    t.Mesh.SelUVEdges.Clear();
}

TEST_F(ToolInput, ClicksToggleSeedsAndSeams) {
    Load(t.Mesh, Grid(2, 1, 10.0f));
    PickResult p;
    p.Face = 1;
    t.ClickOnFace(p);
    p.Face = 0;
    t.ClickOnFace(p);
    ASSERT_EQ(t.Mesh.IslandSeeds, 2);
    EXPECT_EQ(t.Mesh.Islands[1].island, 2) << "one past the largest number";
    // A second click on a seeded face takes its seed away, and the seed of face 0 moves down to
    // index 0.
    p.Face = 1;
    t.ClickOnFace(p);
    ASSERT_EQ(t.Mesh.IslandSeeds, 1);
    EXPECT_EQ(t.Mesh.Islands[0].seedFace, 0);

    // The edge is given larger end first on purpose, while the seams are looked up as 1, 4.
    // ClickOnEdge works on the selected edges, not on a pick.
    t.Mesh.SelEdges.Add(DWORDS2{4, 1});
    t.ClickOnEdge(true);
    t.ClickOnEdge(true);
    EXPECT_EQ(t.Mesh.Seams.size(DWORDS2{1, 4}), 2) << "each click adds an entry, smaller end first";
    // One call with false removes both entries that the two clicks added.
    t.ClickOnEdge(false);
    EXPECT_EQ(t.Mesh.Seams.size(DWORDS2{1, 4}), 0);
}

// The view looks down -z: every polygon comes out facing +z, whatever the order of its points.
TEST_F(ToolInput, AddPolyLineMakesOneFaceFacingTheViewer) {
    meshq::NoSnap Off;
    struct Row {
        const char *Why;
        std::vector<cVec3> P; // the last entry is the cursor's and stands for the first
        int Corners;          // 0: no face
    } Rows[] = {
        {"counter-clockwise", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}, 4},
        {"clockwise", {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {3, 3, 0}}, 4},
        {"a triangle", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}}, 3},
        {"too few entries", {{0, 0, 0}, {10, 0, 0}, {0, 0, 0}}, 0},
        {"too few once near points merge", {{0, 0, 0}, {10, 0, 0}, {10, 0.001f, 0}, {0, 0, 0}}, 0},
    };
    for (const Row &r : Rows) {
        // Each row starts from an empty mesh so that the new vertices are numbered from 0, which
        // the edge check at the end of the loop needs.
        t.Mesh.Clear();
        t.Mesh.Layers.Add(new RetopoGroup);
        DynArray<uv_NewVert> Pts;
        for (const cVec3 &p : r.P) {
            uv_NewVert v;
            // Only the position is set, so the polygon has to be built from points alone. The
            // clockwise row ends at (3, 3, 0) and still gives four corners, which shows that the
            // last entry is left out.
            v.pos = p;
            Pts.Add(v);
        }
        t.AddPolyLine(Pts);
        const std::vector<unsigned int> Used = meshq::UsedFaces(t.Mesh);
        if (r.Corners == 0) {
            EXPECT_TRUE(Used.empty()) << r.Why;
            continue;
        }
        ASSERT_EQ(Used.size(), 1u) << r.Why;
        EXPECT_EQ(meshq::Corners(t.Mesh, Used[0]).size(), size_t(r.Corners)) << r.Why;
        EXPECT_GT(t.Mesh.GetFaceNormal(int(Used[0])).z, 0.0f) << r.Why;
        // Points 0 and 1 stay adjacent even when the order is reversed to face the viewer, so this
        // edge must exist with exactly one face.
        EXPECT_EQ(t.Mesh.EdgeFaces.size(DWORDS2{0, 1}), 1) << r.Why;
    }
}

TEST_F(ToolInput, NoSymmetryNoMirroredPick) {
    Load(t.Mesh, Grid(2, 1, 10.0f));
    // The pick names a real edge and face, so the -1 values below come from the missing symmetry
    // and not from an empty input.
    PickResult p;
    p.EdgeV1 = 0;
    p.EdgeV2 = 1;
    p.Face = 0;
    const PickResult r = t.GetSymmetricalPick(p);
    EXPECT_EQ(r.Vertex, -1);
    EXPECT_EQ(r.Face, -1);
    EXPECT_EQ(r.EdgeV1, -1);
    EXPECT_EQ(r.EdgeV2, -1);
}

} // namespace
