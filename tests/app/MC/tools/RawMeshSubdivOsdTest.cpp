// The voxel tool's mesh subdivision held against another library's uniform Catmull-Clark
// refinement: a closed quad mesh, an open grid and an open mesh of triangles and quads.
#include "app/MC/tools/VoxelSculptTool.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/paintmesh/OsdReference.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Each point of a matched to its nearest in b (the two number vertices differently): the
// largest such distance.
float WorstNearest(const comms::cMeshConatainer &a, const std::vector<comms::cVec3> &b) {
    float Worst = 0;
    for (int i = 0; i < a.Positions.Count(); i++) {
        float Best = FLT_MAX;
        for (const comms::cVec3 &q : b) {
            Best = std::fmin(Best, (a.Positions[i] - q).Length());
        }
        Worst = std::fmax(Worst, Best);
    }
    return Worst;
}

TEST(RawMeshSubdivision, TorusMatchesUniformRefinement) {
    const osdref::QuadMesh q = osdref::Torus(8, 6);
    comms::cMeshConatainer m;
    for (const comms::cVec3 &p : q.Positions) {
        m.Positions.Add(p);
    }
    for (size_t f = 0; f < q.Quads.size() / 4; f++) {
        m.Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
        for (int k = 0; k < 4; k++) {
            m.Polys.Add(comms::cVec<int, 3>{{q.Quads[f * 4 + size_t(k)], -1, -1}});
        }
    }
    m.Objects.Add(comms::cObject{"torus", comms::cMat4::Identity});
    for (int Levels : {1, 2}) {
        SCOPED_TRACE(Levels);
        std::unique_ptr<comms::cMeshConatainer> Out(VoxelSculptTool::SubdivideMesh(&m, Levels, false));
        ASSERT_NE(Out, nullptr);
        std::unique_ptr<OpenSubdiv::Far::TopologyRefiner> r(osdref::Refiner(q, Levels));
        ASSERT_NE(r, nullptr);
        const std::vector<osdref::Vertex> All = osdref::Refine(*r, q);
        const int N = r->GetLevel(Levels).GetNumVertices();
        ASSERT_EQ(Out->Positions.Count(), N);
        EXPECT_EQ(Out->Polys.Count(), 5 * r->GetLevel(Levels).GetNumFaces());
        std::vector<comms::cVec3> Last;
        for (size_t j = All.size() - size_t(N); j < All.size(); j++) {
            Last.push_back(comms::cVec3(All[j].P[0], All[j].P[1], All[j].P[2]));
        }
        EXPECT_LT(WorstNearest(*Out, Last), 1e-5f);
    }
}

// One level of the other library's refinement of m (any polygons), with the paint mesh's
// border rule: a border vertex goes to (6v + 4(e1 + e2)) / 14 of its border edge points,
// i.e. 5/7 v + 1/7 (a + b), where the other library's rule gives 3/4 v + 1/8 (a + b) =: w.
// From w, a + b = 8w - 6v, so the border vertex is (8w - v) / 7.
std::vector<comms::cVec3> ReferenceLevel(const comms::cMeshConatainer &m) {
    using namespace OpenSubdiv;
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    std::vector<int> Counts, Indices;
    for (int i = 0; i < m.Polys.Count();) {
        const int n = m.Polys[i][0];
        Counts.push_back(n);
        for (int k = 1; k <= n; k++) {
            Indices.push_back(m.Polys[i + k][0]);
        }
        i += n + 1;
    }
    Far::TopologyDescriptor d;
    d.numVertices = m.Positions.Count();
    d.numFaces = int(Counts.size());
    d.numVertsPerFace = Counts.data();
    d.vertIndicesPerFace = Indices.data();
    Sdc::Options o;
    o.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    std::unique_ptr<Far::TopologyRefiner> r(Factory::Create(d, Factory::Options(Sdc::SCHEME_CATMARK, o)));
    if (r == nullptr) {
        return {};
    }
    r->RefineUniform(Far::TopologyRefiner::UniformOptions(1));
    std::vector<osdref::Vertex> v(size_t(r->GetNumVerticesTotal()));
    for (int i = 0; i < m.Positions.Count(); i++) {
        v[size_t(i)] = osdref::Vertex{{m.Positions[i].x, m.Positions[i].y, m.Positions[i].z}};
    }
    osdref::Vertex *Child = v.data() + m.Positions.Count();
    Far::PrimvarRefiner(*r).Interpolate(1, v.data(), Child);
    const int N = r->GetLevel(1).GetNumVertices();
    std::vector<comms::cVec3> Out;
    for (int i = 0; i < N; i++) {
        Out.push_back(comms::cVec3(Child[i].P[0], Child[i].P[1], Child[i].P[2]));
    }
    const Far::TopologyLevel &Base = r->GetLevel(0);
    for (int i = 0; i < m.Positions.Count(); i++) {
        if (Base.IsVertexBoundary(i)) {
            comms::cVec3 &w = Out[size_t(Base.GetVertexChildVertex(i))];
            w = (w * 8.0f - m.Positions[i]) / 7.0f;
        }
    }
    return Out;
}

// An open, bent W x H grid; Split cuts every other cell into two triangles.
void Grid(comms::cMeshConatainer &m, int W, int H, bool Split) {
    for (int j = 0; j <= H; j++) {
        for (int i = 0; i <= W; i++) {
            m.Positions.Add(comms::cVec3(float(i), float(j), 0.3f * std::sin(float(i)) * std::cos(0.7f * float(j))));
        }
    }
    auto At = [&](int i, int j) { return j * (W + 1) + i; };
    auto Face = [&](std::initializer_list<int> Corners) {
        m.Polys.Add(comms::cVec<int, 3>{{int(Corners.size()), 0, 0}});
        for (int c : Corners) {
            m.Polys.Add(comms::cVec<int, 3>{{c, -1, -1}});
        }
    };
    for (int j = 0; j < H; j++) {
        for (int i = 0; i < W; i++) {
            if (Split && (i + j) % 2 == 1) {
                Face({At(i, j), At(i + 1, j), At(i + 1, j + 1)});
                Face({At(i, j), At(i + 1, j + 1), At(i, j + 1)});
            } else {
                Face({At(i, j), At(i + 1, j), At(i + 1, j + 1), At(i, j + 1)});
            }
        }
    }
    m.Objects.Add(comms::cObject{"grid", comms::cMat4::Identity});
}

TEST(RawMeshSubdivision, OpenMeshesMatchUniformRefinementWithTheBorderRule) {
    const struct {
        const char *Name;
        int W, H;
        bool Split;
    } Cases[] = {{"open grid", 5, 4, false}, {"triangles and quads", 4, 4, true}};
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.Name);
        comms::cMeshConatainer m;
        Grid(m, c.W, c.H, c.Split);
        std::unique_ptr<comms::cMeshConatainer> One(VoxelSculptTool::SubdivideMesh(&m, 1, false));
        std::unique_ptr<comms::cMeshConatainer> Two(VoxelSculptTool::SubdivideMesh(&m, 2, false));
        ASSERT_NE(One, nullptr);
        ASSERT_NE(Two, nullptr);
        // Level 2 from our level 1: the library refines the topology we built.
        const std::vector<comms::cVec3> R1 = ReferenceLevel(m), R2 = ReferenceLevel(*One);
        ASSERT_EQ(One->Positions.Count(), int(R1.size()));
        ASSERT_EQ(Two->Positions.Count(), int(R2.size()));
        EXPECT_LT(WorstNearest(*One, R1), 1e-5f);
        EXPECT_LT(WorstNearest(*Two, R2), 1e-5f);
    }
}

} // namespace
