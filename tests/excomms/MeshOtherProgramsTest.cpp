// Our STL and PLY files read by other programs, and theirs read by ours.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "excomms/cMeshIO.h"
#include "tests/excomms/MeshCodecTestUtil.h"

using meshtest::cMeshConatainer;

namespace {

using Mesh = std::unique_ptr<cMeshConatainer>;

// The number after Key (and blanks, a colon) in Text; -1 when Key is missing.
int NumberAfter(const std::string &Text, const std::string &Key) {
    const size_t At = Text.find(Key);
    int v = -1;
    if (At == std::string::npos || std::sscanf(Text.c_str() + At + Key.size(), " : %d", &v) != 1) {
        std::sscanf(Text.c_str() + At + Key.size(), ": %d", &v);
    }
    return At == std::string::npos ? -1 : v;
}

struct AdmeshReport {
    int Facets = -1, Degenerate = -1, Disconnected = -1;
};
bool Admesh(const std::string &Path, AdmeshReport *r, const std::string &Options = "") {
    const std::string Text = pelmtest::CommandOutput("admesh " + Options + " '" + Path + "'");
    r->Facets = NumberAfter(Text, "Number of facets");
    r->Degenerate = NumberAfter(Text, "Degenerate facets");
    r->Disconnected = NumberAfter(Text, "Total disconnected facets");
    return r->Facets >= 0;
}

// "assimp info": Raw gives the file's own vertices, otherwise identical ones are joined.
bool AssimpInfo(const std::string &Path, bool Raw, int *Vertices, int *Faces) {
    const std::string Text = pelmtest::CommandOutput("assimp info '" + Path + "'" + (Raw ? " -r" : ""));
    *Vertices = NumberAfter(Text, "\nVertices");
    *Faces = NumberAfter(Text, "\nFaces");
    return *Vertices >= 0 && *Faces >= 0;
}

int Triangles(const cMeshConatainer &m) {
    int n = 0;
    for (int H = 0; H < m.Polys.Count(); H += m.Polys[H][0] + 1) n += m.Polys[H][0] - 2;
    return n;
}

class OtherProgramsTest : public meshtest::CodecTest {};

// Our binary STL of a quad box and of a closed box of 100,000 triangles: the same facets, none
// degenerate, all connected, and the same polygons on the same points when read back.
TEST_F(OtherProgramsTest, AdmeshReadsOurStl) {
    const struct {
        const char *Why;
        int nx, ny, nz;
    } Rows[] = {{"quads", 1, 1, 1}, {"100,000 triangles", 100, 100, 75}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        const Mesh Box(meshtest::MakeBox(r.nx, r.ny, r.nz));
        const std::string Path = Dir.File("ours.stl");
        ASSERT_TRUE(comms::cMeshIO::SaveMesh(*Box, Path.c_str()));
        AdmeshReport Report;
        if (!Admesh(Path, &Report)) GTEST_SKIP() << "admesh is not available";
        EXPECT_EQ(Report.Facets, Triangles(*Box));
        EXPECT_EQ(Report.Degenerate, 0);
        EXPECT_EQ(Report.Disconnected, 0);

        const Mesh Back(comms::cMeshIO::LoadMesh(Path.c_str()));
        ASSERT_NE(Back, nullptr);
        EXPECT_EQ(Back->Positions.Count(), Box->Positions.Count());
        cMeshConatainer Tris;
        Tris.Positions.AddRange(Box->Positions);
        Box->Triangulate(Tris.Polys);
        EXPECT_TRUE(meshtest::CornerPoints(*Back) == meshtest::CornerPoints(Tris));
    }
}

// Our PLY read by assimp: the same vertices and triangles; ours reads it back equal.
TEST_F(OtherProgramsTest, AssimpReadsOurPly) {
    const Mesh Box(meshtest::MakeBox(7, 3, 5));
    const std::string Path = Dir.File("ours.ply");
    ASSERT_TRUE(comms::cMeshIO::SaveMesh(*Box, Path.c_str()));
    int Vertices = 0, Faces = 0;
    if (!AssimpInfo(Path, false, &Vertices, &Faces)) GTEST_SKIP() << "assimp is not available";
    EXPECT_EQ(Vertices, Box->Positions.Count());
    EXPECT_EQ(Faces, Triangles(*Box));
    const Mesh Back(comms::cMeshIO::LoadMesh(Path.c_str()));
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(meshtest::Flat(*Back), meshtest::Flat(*Box));
    EXPECT_TRUE(meshtest::CornerPoints(*Back) == meshtest::CornerPoints(*Box));
}

// Files written by admesh (text and binary STL) and by assimp (text and binary STL and PLY)
// read with the facet counts those programs report; STL corners welded into the box's own
// points (assimp keeps corners apart where the facet normals differ), PLY vertices as the file
// holds them.
TEST_F(OtherProgramsTest, ReadsTheirFiles) {
    const Mesh Box(meshtest::MakeBox(4, 2, 3));
    const std::string Source = Dir.File("source.stl");
    ASSERT_TRUE(comms::cMeshIO::SaveMesh(*Box, Source.c_str()));
    bool Ok = false;
    pelmtest::CommandOutput("admesh -c -a '" + Dir.File("admesh-a.stl") + "' -b '" + Dir.File("admesh-b.stl") +
                                "' '" + Source + "'",
                            &Ok);
    if (!Ok) GTEST_SKIP() << "admesh is not available";
    for (const char *Format : {"stl", "stlb", "ply", "plyb"}) {
        pelmtest::CommandOutput("assimp export '" + Source + "' '" + Dir.File(std::string("assimp-") + Format) +
                                    (Format[1] == 't' ? ".stl" : ".ply") + "' -f" + Format,
                                &Ok);
        if (!Ok) GTEST_SKIP() << "assimp is not available";
    }
    const char *Files[] = {"admesh-a.stl", "admesh-b.stl", "assimp-stl.stl", "assimp-stlb.stl", "assimp-ply.ply",
                           "assimp-plyb.ply"};
    for (const char *File : Files) {
        SCOPED_TRACE(File);
        const std::string Path = Dir.File(File);
        const bool Ply = std::string(File).find(".ply") != std::string::npos;
        int Vertices = 0, Faces = 0;
        ASSERT_TRUE(AssimpInfo(Path, Ply, &Vertices, &Faces));
        if (!Ply) {
            AdmeshReport Report;
            ASSERT_TRUE(Admesh(Path, &Report, "-c"));
            EXPECT_EQ(Report.Facets, Faces);
        }
        const Mesh m(comms::cMeshIO::LoadMesh(Path.c_str()));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Positions.Count(), Ply ? Vertices : Box->Positions.Count());
        EXPECT_EQ(m->GetPolyCount(), Faces);
        EXPECT_EQ(Triangles(*m), Triangles(*Box));
        EXPECT_TRUE(meshtest::CornersValid(*m));
    }
}

} // namespace
