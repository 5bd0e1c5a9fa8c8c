// The voxel tool's mesh subdivision held against another library's uniform Catmull-Clark
// refinement on a closed quad mesh.
#include "app/MC/VoxelSculptTool.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/paintmesh/OsdReference.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>

namespace {

// Feeds one torus to SubdivideMesh as a polygon container and to the reference refiner as a quad
// list, for one and two levels. Counts are compared before positions, because the distance loops
// index both point sets up to the same N.
TEST(RawMeshSubdivision, TorusMatchesUniformRefinement) {
    const osdref::QuadMesh q = osdref::Torus(8, 6);
    comms::cMeshConatainer m;
    for (const comms::cVec3 &p : q.Positions) {
        m.Positions.Add(p);
    }
    // Corner indices lie flat, four per quad, so quad 2 reads q.Quads[8] to q.Quads[11].
    for (size_t f = 0; f < q.Quads.size() / 4; f++) {
        // A header entry with the corner count and object index 0 must precede the four corner
        // entries.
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
        // The requested level's N vertices are taken from the end of the array, skipping whatever
        // precedes them.
        const osdref::Vertex *Last = All.data() + All.size() - size_t(N);
        ASSERT_EQ(Out->Positions.Count(), N);
        // Five entries per face, one header plus four corners, holds only if the output is all
        // quads.
        EXPECT_EQ(Out->Polys.Count(), 5 * r->GetLevel(Levels).GetNumFaces());
        // Vertex order differs between the two: each point is matched to its nearest.
        float Worst = 0;
        for (int i = 0; i < N; i++) {
            float Best = FLT_MAX;
            for (int j = 0; j < N; j++) {
                const comms::cVec3 d = Out->Positions[i] - comms::cVec3(Last[j].P[0], Last[j].P[1], Last[j].P[2]);
                Best = std::fmin(Best, d.Length());
            }
            Worst = std::fmax(Worst, Best);
        }
        EXPECT_LT(Worst, 1e-5f);
    }
}

} // namespace
