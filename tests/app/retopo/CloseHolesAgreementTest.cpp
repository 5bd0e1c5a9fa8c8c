// Hole filling held against another library's half-edge mesh: the exported polygons of a filled
// open cylinder and of a filled scan-like blob with 30 holes all enter it, and it finds no
// boundary half-edge; and against Blender reading the same exports as OBJ files.
#include "app/retopo/ClusteredMesh.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/app/retopo/MeshInvariants.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/support/TestUtil.h"

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <sstream>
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

struct HoleCase {
    const char *Name;
    retopotest::Shape S;
    int Holes;
};

std::vector<HoleCase> HoleCases() {
    // The blob: 6 x 91 x 91 = 49,686 quads, 30 single faces taken out far apart.
    retopotest::Shape Blob = retopotest::Blob(91, 0.02f, 227);
    const size_t Faces = Blob.F.size();
    for (int h = 29; h >= 0; h--) {
        Blob.F.erase(Blob.F.begin() + long(size_t(h) * (Faces / 30) + 45));
    }
    return {{"cylinder", Cylinder(8), 2}, {"blob", Blob, 30}};
}

} // namespace

TEST(CloseHolesAgreement, FilledMeshesHaveNoBoundaryHalfEdge) {
    for (const auto &c : HoleCases()) {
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

// Blender (installed by the setup for the tests; ctest label "blender") selects no non-manifold
// edge in the filled exports, and making their normals consistent turns no face round.
TEST(CloseHolesAgreement, BlenderFindsNoOpenEdgeAndTurnsNoFace) {
    if (pelmtest::CommandOutput("command -v blender").empty()) GTEST_SKIP() << "Blender is not installed";
    pelmtest::TempDir Dir;
    const std::string Home = Dir.File("home");
    mkdir(Home.c_str(), 0700);
    auto Check = [&](ClusteredMesh &M, const std::string &Name, int &Open, int &Turned, int &Polys) {
        comms::cMeshConatainer C;
        M.ToMesh(&C, 0, nullptr);
        const std::string Obj = Dir.File(Name + ".obj"), Report = Dir.File(Name + ".txt");
        ASSERT_TRUE(comms::cMeshIO::SaveMesh(C, Obj.c_str())) << Name;
        bool Ok = false;
        const std::string Log = pelmtest::CommandOutput(
            "HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" + Home +
                "' blender --background -noaudio --factory-startup --python-exit-code 1 --python '" +
                pelmtest::SourceDir() + "/tests/data/retopo/closed_check.py' -- '" + Obj + "' '" + Report + "'",
            &Ok);
        ASSERT_TRUE(Ok) << Log;
        std::istringstream In(pelmtest::ReadFile(Report));
        In >> Open >> Turned >> Polys;
        ASSERT_FALSE(In.fail()) << Log;
    };
    for (const auto &c : HoleCases()) {
        ClusteredMesh M;
        retopotest::Load(M, c.S);
        int Open = -1, Turned = -1, Polys = -1;
        Check(M, std::string(c.Name) + "_open", Open, Turned, Polys);
        EXPECT_GT(Open, 0) << c.Name << ": the holes are seen before filling";
        M.CloseHoles();
        Check(M, c.Name, Open, Turned, Polys);
        EXPECT_EQ(Open, 0) << c.Name;
        EXPECT_EQ(Turned, 0) << c.Name;
        EXPECT_EQ(Polys, int(c.S.F.size()) + c.Holes) << c.Name;
    }
    // The check sees turned faces: the filled cylinder wound inwards has every face turned.
    ClusteredMesh M;
    retopotest::Load(M, Cylinder(8));
    M.CloseHoles();
    DynArray<unsigned int> L, R;
    for (int f = 0; f < M.Faces.Count(); f++) {
        if (M.ToDA(unsigned(f), L) > 0) {
            R.Clear();
            for (int k = L.Count() - 1; k >= 0; k--) {
                R.Add(L[k]);
            }
            M.FromDA(unsigned(f), R);
        }
    }
    M.CreateTopoLists();
    int Open = -1, Turned = -1, Polys = -1;
    Check(M, "inwards", Open, Turned, Polys);
    EXPECT_EQ(Open, 0);
    EXPECT_EQ(Turned, Polys);
}
