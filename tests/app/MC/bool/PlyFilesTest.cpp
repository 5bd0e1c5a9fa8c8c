// The mesh's ASCII PLY files: the exact text written, round trips, refused files, and other
// programs reading what we wrote.
#include "app/MC/bool/BasicMesh.h"
#include "comms/core/cCoreHooks.h"
#include "tests/app/MC/AssimpCounts.h"
#include "tests/app/MC/bool/BlenderPly.h"
#include "tests/app/MC/bool/BoolMeshes.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The list Record appends to, null while no capture is alive. The hook is a plain function that
// gets only a level and a line, so its target has to be a global.
std::vector<std::string> *Logged = nullptr;
void Record(comms::cLogLevel, const char *Line) {
    if (Logged != nullptr) {
        Logged->push_back(Line);
    }
}

// Collects log lines for as long as it lives. Old takes the previous hook in its initialiser,
// before the constructor body replaces it, and the destructor puts it back before clearing Logged.
// Captures must not overlap, because the destructor sets Logged to null and not to an outer
// capture's list.
struct LogCapture {
    std::vector<std::string> Lines;
    decltype(comms::cCoreHooks::LogLine) Old = comms::cCoreHooks::LogLine;
    LogCapture() {
        Logged = &Lines;
        comms::cCoreHooks::LogLine = Record;
    }
    ~LogCapture() {
        comms::cCoreHooks::LogLine = Old;
        Logged = nullptr;
    }
};

std::string Golden() { return pelmtest::ReadFile(pelmtest::SourceDir() + "/tests/data/meshbool/tetrahedron.ply"); }

} // namespace

TEST(BoolPly, TetrahedronWritesTheGoldenText) {
    pelmtest::TempDir Dir;
    BasicMesh m;
    boolmesh::Tetrahedron(m);
    ASSERT_TRUE(m.WriteToPly(Dir.File("t.ply").c_str()));
    // An empty golden text would say nothing about the writer, so it fails before the comparison.
    ASSERT_FALSE(Golden().empty());
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("t.ply")), Golden());
    // Another locale's decimal comma does not reach the file.
    const std::string Old = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null for a locale that is not installed, so this part runs only where one
    // of the two exists. Old is a copy because a later setlocale call may overwrite the string it
    // returned.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr) {
        ASSERT_TRUE(m.WriteToPly(Dir.File("l.ply").c_str()));
        std::setlocale(LC_NUMERIC, Old.c_str());
        EXPECT_EQ(pelmtest::ReadFile(Dir.File("l.ply")), Golden());
    }
    std::setlocale(LC_NUMERIC, Old.c_str());
}

TEST(BoolPly, RemovedVertexWritesDenseIndicesAndReadsBack) {
    pelmtest::TempDir Dir;
    BasicMesh m;
    boolmesh::Cube(m, 1.0 / 3.0);
    // 1e4 / 3 has no finite decimal form, so the writer has to round.
    m.shift(dVector(-0.1234567, 1e4 / 3, -7));
    // Five triangles go with vertex 2, leaving 12 - 5 = 7. The remaining ids have a gap at 2,
    // which the file's face lists must not show.
    m.RemoveVertex(2);
    ASSERT_TRUE(m.WriteToPly(Dir.File("c.ply").c_str()));
    const std::string Text = pelmtest::ReadFile(Dir.File("c.ply"));
    EXPECT_NE(Text.find("element vertex 7\n"), std::string::npos);
    EXPECT_NE(Text.find("element face 7\n"), std::string::npos);
    BasicMesh Back;
    ASSERT_TRUE(Back.ReadFromPly(Dir.File("c.ply").c_str()));
    ASSERT_EQ(Back.verts.elem_count(), 7);
    ASSERT_EQ(Back.tris.elem_count(), 7);
    BasicMesh Dense;
    // Dense holds the remaining vertices renumbered without the gap, in the order the file is
    // expected to list them.
    m.RemoveDeadVerts(Dense);
    std::vector<bool> Used(7);
    hash_context c;
    while (BasicTriangle *t = Back.tris.next(c)) {
        for (unsigned v : {t->va, t->vb, t->vc}) {
            // This also guards the index into Used. With the later check that each entry was used,
            // it proves that the faces refer to 0 to 6 without a gap.
            ASSERT_LT(v, 7u);
            Used[v] = true;
        }
    }
    for (unsigned i = 0; i < 7; i++) {
        EXPECT_TRUE(Used[i]) << i;
        const dVector &a = Dense.verts.get(i)->pos, &b = Back.verts.get(i)->pos;
        // Six decimals, then a float on the way in.
        for (double d : {a.x - b.x, a.y - b.y, a.z - b.z}) {
            // Half of the sixth decimal is 5e-7. A float adds a relative error of about 6e-8,
            // which for values below 1e4 is at most 6e-4.
            EXPECT_LE(std::fabs(d), 5e-7 + 1e4 * 6e-8);
        }
    }
    EXPECT_EQ(Back.verts.get(0)->tag, 0xFFFFFFFFu);
}

TEST(BoolPly, MalformedFilesAreRefused) {
    // Both parts are passed as text, so a row can give a count that no 64-bit integer holds or a
    // word of a chosen length while the rest of the header stays well formed.
    const auto Header = [](const std::string &Format, const std::string &Verts) {
        return "ply\nformat " + Format + " 1.0\nelement vertex " + Verts +
               "\nproperty float32 x\nproperty float32 y\nproperty float32 z\nelement face 1\n"
               "property list uint8 int32 vertex_indices\nend_header\n";
    };
    const std::string Head = Header("ascii", "3");
    const std::string Verts = "0 0 0\n1 0 0\n0 1 0\n";
    struct Row {
        const char *Why;
        // Several texts sit right at a limit: a word of 255 characters passes and one of 256
        // fails, corner 2 is the last one that 3 vertices allow, and 1e39 is beyond the largest
        // float, about 3.4e38.
        std::string Text;
        bool Ok;
    } Rows[] = {
        {"well formed", Head + Verts + "3 0 1 2\n", true},
        {"no final line feed", Head + Verts + "3 0 1 2", true},
        {"empty file", "", false},
        {"short header", "ply\nformat ascii", false},
        {"a word over 255 characters", Header(std::string(256, 'a'), "3") + Verts + "3 0 1 2\n", false},
        {"a negative count", Header("ascii", "-3") + Verts + "3 0 1 2\n", false},
        {"more vertices than bytes", Header("ascii", "2000000000") + Verts + "3 0 1 2\n", false},
        {"a count past 64 bits", Header("ascii", "99999999999999999999") + Verts + "3 0 1 2\n", false},
        {"a word of 255 characters", Header(std::string(255, 'a'), "3") + Verts + "3 0 1 2\n", true},
        {"a corner past the vertices", Head + Verts + "3 0 1 3\n", false},
        {"a negative corner", Head + Verts + "3 0 -1 2\n", false},
        {"a coordinate that is not finite", Head + "0 0 0\nnan 0 0\n0 1 0\n3 0 1 2\n", false},
        {"an infinite coordinate", Head + "0 0 0\n1e39 0 0\n0 1 0\n3 0 1 2\n", false},
        {"a word for a number", Head + "0 0 0\n1 x 0\n0 1 0\n3 0 1 2\n", false},
        {"a face cut short", Head + Verts + "3 0 1\n", false},
        {"a decimal comma", Head + "0 0 0\n1,5 0 0\n0 1 0\n3 0 1 2\n", false},
    };
    pelmtest::TempDir Dir;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        ASSERT_TRUE(pelmtest::WriteFile(Dir.File("x.ply"), r.Text));
        BasicMesh m;
        // The mesh starts as a cube, so the counts below also show that reading discards the old
        // content, both on success and on refusal.
        boolmesh::Cube(m);
        LogCapture Log;
        EXPECT_EQ(m.ReadFromPly(Dir.File("x.ply").c_str()), r.Ok);
        // A refusal logs exactly one line, and a successful read logs none.
        EXPECT_EQ(Log.Lines.size(), r.Ok ? 0u : 1u);
        EXPECT_EQ(m.verts.elem_count(), r.Ok ? 3 : 0);
        EXPECT_EQ(m.tris.elem_count(), r.Ok ? 1 : 0);
    }
    BasicMesh m;
    LogCapture Log;
    EXPECT_FALSE(m.ReadFromPly(Dir.File("missing.ply").c_str()));
    // On Linux a directory can often be opened for reading and fails only at the first read, yet
    // it has to be refused like a missing file.
    EXPECT_FALSE(m.ReadFromPly(Dir.Path().c_str()));
    EXPECT_EQ(Log.Lines.size(), 2u);
}

TEST(BoolPly, FailedWriteKeepsTheOldFile) {
    pelmtest::TempDir Dir;
    BasicMesh m;
    boolmesh::Tetrahedron(m);
    LogCapture Log;
    EXPECT_FALSE(m.WriteToPly(Dir.File("no/such/folder.ply").c_str()));
    EXPECT_EQ(Log.Lines.size(), 1u);
    // A target the temporary file cannot replace stays as it was.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("keep.ply"), "old"));
    ASSERT_EQ(::mkdir(Dir.File("dir.ply").c_str(), 0700), 0);
    // A file inside keeps a rename from replacing the directory, and afterwards it shows that
    // nothing was deleted to make room.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("dir.ply/inside"), "old"));
    EXPECT_FALSE(m.WriteToPly(Dir.File("dir.ply").c_str()));
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("dir.ply/inside")), "old");
    EXPECT_TRUE(m.WriteToPly(Dir.File("keep.ply").c_str()));
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("keep.ply")), Golden());
    // The two failed writes logged one line each and the successful one added none.
    EXPECT_EQ(Log.Lines.size(), 2u);
}

// assimp and Blender read our files with our counts.
TEST(BoolPly, AssimpReadsOurCounts) {
    if (pelmtest::CommandOutput("command -v assimp").empty()) GTEST_SKIP() << "assimp is not installed";
    pelmtest::TempDir Dir;
    BasicMesh m;
    boolmesh::Cube(m);
    m.RemoveVertex(5);
    ASSERT_TRUE(m.WriteToPly(Dir.File("c.ply").c_str()));
    const AssimpCounts c = AssimpInfo(Dir.File("c.ply"));
    ASSERT_TRUE(c.Ran);
    // The cube's 12 triangles less the five around vertex 5.
    EXPECT_EQ(c.Faces, 7);
    // Each face corner a vertex without post-processing.
    EXPECT_TRUE(c.Vertices == 7 || c.Vertices == 21) << c.Vertices;
}

TEST(BoolPly, BlenderReadsOurCountsAndAClosedBevel) {
    if (!BlenderInstalled()) GTEST_SKIP() << "Blender is not installed";
    pelmtest::TempDir Dir;
    BasicMesh Tet, Open, Cube, Soft;
    boolmesh::Tetrahedron(Tet);
    boolmesh::Cube(Open);
    Open.RemoveVertex(5);
    boolmesh::Cube(Cube);
    // The hard edges are selected first, then soften_edges builds the bevelled mesh in Soft.
    Cube.select_hard_edges(0.5f);
    Cube.soften_edges(Soft, 0.1f);
    const std::vector<std::string> Files = {Dir.File("tet.ply"), Dir.File("open.ply"), Dir.File("soft.ply")};
    ASSERT_TRUE(Tet.WriteToPly(Files[0].c_str()));
    ASSERT_TRUE(Open.WriteToPly(Files[1].c_str()));
    ASSERT_TRUE(Soft.WriteToPly(Files[2].c_str()));
    std::vector<BlenderPlyCounts> c;
    std::string Log;
    // The counts are read back in the order of Files, so c[0] is the tetrahedron, c[1] the open
    // cube and c[2] the bevel.
    ASSERT_TRUE(BlenderReadPly(Dir.Path(), Files, c, Log)) << Log;
    EXPECT_EQ(c[0].Vertices, 4);
    EXPECT_EQ(c[0].Faces, 4);
    EXPECT_EQ(c[0].NonManifold, 0);
    EXPECT_EQ(c[1].Vertices, 7);
    EXPECT_EQ(c[1].Faces, 7);
    // Removing five triangles around one corner leaves a hole with five edges. Each has a face on
    // one side only, which Blender counts as non-manifold.
    EXPECT_EQ(c[1].NonManifold, 5) << "the border around the removed corner";
    EXPECT_EQ(c[2].Vertices, 24);
    // Each of the 8 corners becomes 3 vertices, one for each adjoining side, which gives 24. The
    // faces are 6 * 2 for the sides, 12 * 2 for the strips along the edges and 8 at the corners,
    // 44 together.
    EXPECT_EQ(c[2].Faces, 44);
    EXPECT_EQ(c[2].NonManifold, 0);
}
