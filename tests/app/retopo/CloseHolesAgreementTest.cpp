// Hole filling held against another library's half-edge mesh: the exported polygons of a filled
// open cylinder and of a filled scan-like blob with 30 holes all enter it, and it finds no
// boundary half-edge.
#include "app/retopo/ClusteredMesh.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/retopo/MeshInvariants.h"
#include "tests/app/retopo/Shapes.h"

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using comms::cVec3;

namespace {

using Peer = OpenMesh::PolyMesh_ArrayKernelT<>;

retopotest::Shape Cylinder(int N) {
    retopotest::Shape S;
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < N; i++) {
            const float a = 6.2831853f * float(i) / float(N);
            S.P.push_back({std::cos(a), std::sin(a), float(j)});
        }
    }
    for (int i = 0; i < N; i++) {
        const unsigned int a = unsigned(i), b = unsigned((i + 1) % N);
        S.F.push_back({a, b, b + unsigned(N), a + unsigned(N)});
    }
    return S;
}

// Boundary half-edges of the exported mesh, or -1 when a polygon was refused (a non-manifold or
// wrongly wound face).
int PeerBorders(ClusteredMesh &M) {
    comms::cMeshConatainer C;
    M.ToMesh(&C, 0, nullptr);
    Peer P;
    std::vector<Peer::VertexHandle> V;
    for (int i = 0; i < C.Positions.Count(); i++) {
        V.push_back(P.add_vertex(Peer::Point(C.Positions[i].x, C.Positions[i].y, C.Positions[i].z)));
    }
    for (int i = 0; i < C.Polys.Count();) {
        const int n = C.Polys[i][0];
        std::vector<Peer::VertexHandle> F;
        for (int k = 1; k <= n; k++) {
            F.push_back(V[size_t(C.Polys[i + k][0])]);
        }
        i += n + 1;
        if (!P.add_face(F).is_valid()) {
            return -1;
        }
    }
    int Borders = 0;
    for (auto h : P.halfedges()) {
        Borders += P.is_boundary(h);
    }
    return Borders;
}

} // namespace

TEST(CloseHolesAgreement, FilledMeshesHaveNoBoundaryHalfEdge) {
    // The blob: 6 x 91 x 91 = 49,686 quads, 30 single faces taken out far apart.
    retopotest::Shape Blob = retopotest::Blob(91, 0.02f, 227);
    const size_t Faces = Blob.F.size();
    for (int h = 29; h >= 0; h--) {
        Blob.F.erase(Blob.F.begin() + long(size_t(h) * (Faces / 30) + 45));
    }
    const struct {
        const char *Name;
        retopotest::Shape S;
        int Holes;
    } Cases[] = {{"cylinder", Cylinder(8), 2}, {"blob", Blob, 30}};
    for (const auto &c : Cases) {
        ClusteredMesh M;
        retopotest::Load(M, c.S);
        ASSERT_GT(PeerBorders(M), 0) << c.Name;
        const int Before = M.Faces.Count();
        M.CloseHoles();
        EXPECT_EQ(M.Faces.Count() - Before, c.Holes) << c.Name;
        EXPECT_EQ(retopotest::CheckMeshInvariants(M), "") << c.Name;
        EXPECT_EQ(PeerBorders(M), 0) << c.Name;
    }
}
