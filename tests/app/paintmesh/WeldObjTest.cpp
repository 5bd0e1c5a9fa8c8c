// Welding a position-only OBJ whose faces each repeat their own positions, checked against the
// vertex joining of another mesh reader.
#include "app/paintmesh/PolyMesh.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/support/TestUtil.h"

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

// An n x n grid of quads in which every face writes its four corners as new "v" lines.
std::string DuplicatedGridObj(int n) {
    std::string Text = "# every face brings its own positions\n";
    // OBJ indices start at 1 and run on through the whole file, so each face moves the counter by
    // four.
    int Next = 1;
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            const int Corner[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
            for (const auto &c : Corner) {
                // The height depends only on the grid point, so every face writes identical
                // numbers for a shared corner. Point (3, 4), for example, gets 12 % 7 = 5 each
                // time.
                Text += "v " + std::to_string(c[0]) + " " + std::to_string(c[1] * c[0] % 7) + " " +
                        std::to_string(c[1]) + "\n";
            }
            Text += "f " + std::to_string(Next) + " " + std::to_string(Next + 1) + " " + std::to_string(Next + 2) +
                    " " + std::to_string(Next + 3) + "\n";
            Next += 4;
        }
    }
    return Text;
}

// The paint mesh of a container: one corner per polygon corner.
void FromContainer(PolyMesh &m, const comms::cMeshConatainer &c) {
    // Positions are added in the container's order, so its indices can be used for the mesh
    // unchanged.
    for (int i = 0; i < c.Positions.Count(); i++) {
        m.AddVertexPos(c.Positions[i]);
    }
    // Polys is a flat list in which each polygon's corner count is followed by that many corner
    // entries. A quad takes five entries, hence the step of n + 1.
    for (int h = 0; h < c.Polys.Count();) {
        const int n = c.Polys[h][0];
        const unsigned int f = unsigned(m.Faces.Count());
        unsigned int First = 0;
        for (int k = 0; k < n; k++) {
            const unsigned int Corner = meshbuild::Corner(m, unsigned(c.Polys[h + 1 + k][0]), 0, 0);
            First = k == 0 ? Corner : First;
            m.AddFaceVertex(f, Corner);
        }
        // The first corner is added again to close the loop before the face is finalised.
        m.AddFaceVertex(f, First);
        m.FinalizeFace(f);
        h += n + 1;
    }
}

} // namespace

TEST(WeldObj, ReferencedPositionsMatchJoinedVertices) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("dup.obj");
    const int n = 24;
    ASSERT_TRUE(pelmtest::WriteFile(Path, DuplicatedGridObj(n)));

    std::unique_ptr<comms::cMeshConatainer> c(comms::cMeshIO::LoadMesh(Path.c_str()));
    ASSERT_NE(c, nullptr);
    // The reader must keep all 2304 duplicates, or the weld would have nothing to do.
    ASSERT_EQ(c->Positions.Count(), 4 * n * n);
    PolyMesh m;
    FromContainer(m, *c);
    ASSERT_EQ(m.Faces.Count(), n * n);
    m.WeldVertices();
    std::set<unsigned int> Referenced;
    for (int k = 0; k < m.Corners.Count(); k++) {
        // Welding redirects corners and leaves the position array at its length, so the distinct
        // indices in use are what can be compared.
        Referenced.insert(m.Corners[k].PosIndex);
    }

    const aiScene *Scene = aiImportFile(Path.c_str(), aiProcess_JoinIdenticalVertices);
    ASSERT_NE(Scene, nullptr) << aiGetErrorString();
    ASSERT_EQ(Scene->mNumMeshes, 1u);
    const unsigned int Joined = Scene->mMeshes[0]->mNumVertices;
    aiReleaseImport(Scene);
    EXPECT_EQ(Referenced.size(), size_t(Joined));
    // The 25 x 25 grid points give 625, a count that depends on neither reader.
    EXPECT_EQ(Referenced.size(), size_t((n + 1) * (n + 1)));
    EXPECT_EQ(m.Positions.Count(), 4 * n * n) << "duplicates stay, unreferenced";
    // Welded faces share their edges now.
    const unsigned int a = m.Corners[1].PosIndex, b = m.Corners[2].PosIndex;
    // Edge keys put the smaller index first. This edge, from (1, 0) to (1, 1), lies between the
    // first two quads, so it has two faces only if their positions were welded.
    EXPECT_EQ(m.EdgeFaces.size(DWORDS2{a < b ? a : b, a < b ? b : a}), 2);
}
