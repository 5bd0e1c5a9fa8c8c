// The import against other programs: files another mesh tool wrote from one generated mesh,
// the topology check against a geometry library's polygon-soup test, and the UV overlap test
// against a brute-force triangle overlap.
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/MeshImport.h"
#include "app/scene/SceneFile.h"
#include "comms/platform/cLog.h"
#include "excomms/cMeshIO.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Fixture that lets imports run unattended: the UV question and the log dialogs are answered by
// callbacks, and texture requests get -1 or do nothing, so the models need no image files.
class MeshImportPeer : public ::testing::Test {
protected:
    void SetUp() override {
        MeshImport_Services::ResetAll();
        MeshImport_Services::GetTextureID = [](const char *) { return -1; };
        MeshImport_Services::LoadPatternTexture = [](const char *) {};
        // Keep UVs, no smoothing, the smallest point budget.
        MeshImport_Services::AskAboutUV = [](ImportOptions &o, PolyMesh *) {
            o.Resolution = 0.001f;
            o.Preserve = false;
            return 1;
        };
        comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return int(comms::cLog::DialogIgnore); };
    }
    void TearDown() override { MeshImport_Services::ResetAll(); }
    pelmtest::TempDir Dir;
};

using Key = std::tuple<long, long, long>;
// Turns a position into whole steps of 0.0001, so that coordinates which went through different
// file formats can be compared as exact set keys. For example 1.50003 becomes 15000.
Key Round(const comms::cVec3 &p) {
    return {std::lround(p.x * 1e4f), std::lround(p.y * 1e4f), std::lround(p.z * 1e4f)};
}

// Reads the integer after the first "Label:" in Text, with any spaces between colon and number.
// Returns -1 when the label is missing or no number follows it.
int NumberAfter(const std::string &Text, const char *Label) {
    const size_t At = Text.find(Label);
    int n = -1;
    if (At != std::string::npos) {
        std::sscanf(Text.c_str() + At + std::strlen(Label), ": %d", &n);
    }
    return n;
}

// One OBJ grid is converted by the assimp command line tool into four formats. For each file the
// tool's own face count and the generated positions are the reference for what ReadObj produces.
TEST_F(MeshImportPeer, FilesOfAnotherToolImportWithItsCountsAndPositions) {
    // A bumpy 6 x 4 quad grid away from the origin.
    std::set<Key> Expected;
    std::string Text;
    const int nx = 6, ny = 4;
    for (int j = 0; j <= ny; j++) {
        for (int i = 0; i <= nx; i++) {
            const comms::cVec3 p(float(i) * 0.5f + 1.0f, 0.3f * std::sin(float(i)) * std::cos(float(j)) + 2.0f,
                                 float(j) * 0.5f + 3.0f);
            char Line[128];
            std::snprintf(Line, sizeof Line, "v %.6f %.6f %.6f\nvt %.4f %.4f\n", p.x, p.y, p.z, float(i) / nx,
                          float(j) / ny);
            Text += Line;
            Expected.insert(Round(p));
        }
    }
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) {
            // OBJ indices start at 1 and a row holds nx + 1 = 7 points. For i = 0, j = 1 the
            // corners are 8, 9, 16, 15, which walks around the quad.
            const int a = j * (nx + 1) + i + 1, b = a + 1, c = b + nx + 1, d = a + nx + 1;
            Text += "f " + std::to_string(a) + "/" + std::to_string(a) + " " + std::to_string(b) + "/" +
                    std::to_string(b) + " " + std::to_string(c) + "/" + std::to_string(c) + " " + std::to_string(d) +
                    "/" + std::to_string(d) + "\n";
        }
    }
    const std::string Source = Dir.File("grid.obj");
    std::ofstream(Source) << Text;
    struct Row {
        const char *File;
        const char *Format;
    } Rows[] = {{"out.obj", "obj"}, {"out.ply", "ply"}, {"out.stl", "stl"}, {"out.fbx", "fbxa"}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.File);
        const std::string Path = Dir.File(r.File);
        bool Ok = false;
        pelmtest::CommandOutput("assimp export '" + Source + "' '" + Path + "' -f" + r.Format + " 2>&1", &Ok);
        if (!Ok) {
            // The skip leaves the whole test, so the formats after this one are not tried either.
            GTEST_SKIP() << "assimp is not available";
        }
        // The count is asked for each file instead of assuming 24 quads, because STL stores only
        // triangles and needs two for each quad. The newline in the label ties the match to the
        // start of a line.
        const int Polygons = NumberAfter(pelmtest::CommandOutput("assimp info '" + Path + "' -r 2>&1"), "\nFaces");
        ASSERT_GT(Polygons, 0);
        PolyMesh m;
        ASSERT_TRUE(m.ReadObj(Path.c_str(), true, nullptr, false));
        // Several corner records can carry the same key, so the set reduces them to distinct keys,
        // and their number is compared with the polygon count.
        std::set<unsigned int> Base;
        hash_context h;
        for (int i = m.CarcassCorners.next_i(h); i != -1; i = m.CarcassCorners.next_i(h)) {
            Base.insert(m.CarcassCorners.elem_rec(i)->key);
        }
        EXPECT_EQ(int(Base.size()), Polygons);
        std::set<Key> Got;
        for (int i = 0; i < m.OrigPositions.Count(); i++) {
            // ExportOffset brings the stored position back to file coordinates. The grid starts
            // near 1, 2, 3, so a lost or wrong offset would show here.
            Got.insert(Round(m.OrigPositions[i] + m.ExportOffset));
        }
        // Sets ignore repeats, so a format that writes a point once per triangle still passes; a
        // missing, moved or extra point fails.
        EXPECT_EQ(Got, Expected);
    }
}

// The faces of a polygon soup into a paint mesh, one corner per position.
void Soup(PolyMesh &m, int Positions, const std::vector<std::vector<std::size_t>> &Faces) {
    // The mesh must start empty: faces below pass position numbers as corner numbers, which holds
    // only while both are added in step from zero.
    for (int i = 0; i < Positions; i++) {
        meshbuild::Corner(m, unsigned(m.AddVertexPos(comms::cVec3(float(i), float(i * i % 7), 0.0f))), 0.0f, 0.0f);
    }
    for (const std::vector<std::size_t> &f : Faces) {
        const unsigned int n = unsigned(m.Faces.Count());
        for (std::size_t c : f) {
            m.AddFaceVertex(n, unsigned(c));
        }
        // The first corner is given again to close the ring, so 0, 1, 4, 3 is added as 0, 1, 4, 3,
        // 0 before the face is finalized.
        m.AddFaceVertex(n, unsigned(f[0]));
        m.FinalizeFace(n);
    }
}

TEST_F(MeshImportPeer, TopologyCheckAgreesWithAPolygonSoupTest) {
    // A 3 x 2 grid of positions: quads 0-1-4-3 and 1-2-5-4.
    struct Row {
        const char *Why;
        std::vector<std::vector<std::size_t>> Faces;
        // The answer expected from both checks. In a clean soup neighbours run along a shared edge
        // in opposite directions: 0-1-4-3 goes from 1 to 4 and 1-2-5-4 closes from 4 to 1. The
        // flipped 4-5-2-1 closes from 1 to 4 again and is refused.
        bool Clean;
    } Rows[] = {
        {"two quads", {{0, 1, 4, 3}, {1, 2, 5, 4}}, true},
        {"a quad and two triangles", {{0, 1, 4, 3}, {1, 2, 5}, {1, 5, 4}}, true},
        {"a flipped neighbour repeats a directed edge", {{0, 1, 4, 3}, {4, 5, 2, 1}}, false},
        {"the same face twice", {{0, 1, 4, 3}, {0, 1, 4, 3}}, false},
        {"a third face on edge 1-4", {{0, 1, 4, 3}, {1, 2, 5, 4}, {4, 1, 2}}, false},
        {"a two-corner face", {{0, 1, 4, 3}, {1, 2}}, false},
    };
    for (const Row &r : Rows) {
        PolyMesh m;
        Soup(m, 6, r.Faces);
        EXPECT_EQ(CGAL::Polygon_mesh_processing::is_polygon_soup_a_polygon_mesh(r.Faces), r.Clean) << r.Why;
        EXPECT_EQ(TestMesh(&m), r.Clean) << r.Why;
    }
}

using Tri = std::array<comms::cVec2, 3>;

// Twice the signed area of the triangle o, a, b: positive when it turns counterclockwise, zero
// when the points lie on one line.
double Cross(comms::cVec2 o, comms::cVec2 a, comms::cVec2 b) {
    return double(a.x - o.x) * double(b.y - o.y) - double(a.y - o.y) * double(b.x - o.x);
}

// The area two triangles share: one clipped by the other's three edges.
double OverlapArea(Tri a, Tri b) {
    // Both triangles are made counterclockwise first, because the clipping keeps what lies to the
    // left of each edge of b.
    if (Cross(a[0], a[1], a[2]) < 0) std::swap(a[1], a[2]);
    if (Cross(b[0], b[1], b[2]) < 0) std::swap(b[1], b[2]);
    std::vector<comms::cVec2> Poly(a.begin(), a.end());
    for (int e = 0; e < 3 && !Poly.empty(); e++) {
        const comms::cVec2 p = b[size_t(e)], q = b[size_t((e + 1) % 3)];
        std::vector<comms::cVec2> Out;
        for (size_t i = 0; i < Poly.size(); i++) {
            const comms::cVec2 s = Poly[i], t = Poly[(i + 1) % Poly.size()];
            const double ds = Cross(p, q, s), dt = Cross(p, q, t);
            if (ds >= 0) Out.push_back(s);
            // The side s-t crosses the clipping line, so the crossing point is added. With ds = 3
            // and dt = -1, k is 0.75. The signs differ here, so the divisor cannot be zero.
            if ((ds >= 0) != (dt >= 0)) {
                const float k = float(ds / (ds - dt));
                Out.push_back(comms::cVec2(s.x + (t.x - s.x) * k, s.y + (t.y - s.y) * k));
            }
        }
        Poly = Out;
    }
    double Area = 0;
    for (size_t i = 0; i + 2 < Poly.size() + 0 && Poly.size() >= 3; i++) {
        // A fan around the first point adds up the area. Fewer than three points left after
        // clipping give zero.
        Area += Cross(Poly[0], Poly[i + 1], Poly[i + 2]) * 0.5;
    }
    return std::fabs(Area);
}

TEST_F(MeshImportPeer, UVOverlapAgreesWithBruteForceOnRandomLayouts) {
    // The fixed seed gives the same sequence of random numbers on every run.
    std::mt19937 Rng(87);
    std::uniform_real_distribution<float> Pos(0.25f, 0.75f), Size(0.05f, 0.3f);
    int Checked[2] = {0, 0};
    for (int Layout = 0; Layout < 80; Layout++) {
        std::vector<Tri> Tris(size_t(2 + Layout % 3));
        // Every other layout gathers its triangles around one centre, so that both answers come up.
        const comms::cVec2 Shared0(Pos(Rng), Pos(Rng));
        for (Tri &t : Tris) {
            const comms::cVec2 c = Layout % 2 != 0 ? Shared0 : comms::cVec2(Pos(Rng), Pos(Rng));
            for (comms::cVec2 &v : t) {
                // Offsets run from -0.1 to 0.15 around a centre in 0.25 to 0.75, so coordinates
                // stay within about 0.15 to 0.9 and inside the unit square.
                v = comms::cVec2(std::fmin(std::fmax(c.x + Size(Rng) - 0.15f, 0.0f), 1.0f),
                                 std::fmin(std::fmax(c.y + Size(Rng) - 0.15f, 0.0f), 1.0f));
            }
        }
        // Overlap is summed over pairs, so a spot under three triangles counts three times.
        double Shared = 0;
        for (size_t i = 0; i < Tris.size(); i++)
            for (size_t k = i + 1; k < Tris.size(); k++) Shared += OverlapArea(Tris[i], Tris[k]);
        const double Texels = Shared * 511.0 * 511.0;
        // Exactly zero is kept as a clear "no overlap", and 40 or more as a clear "overlap".
        if (Texels > 0.0 && Texels < 40.0) {
            continue; // too close to the mask's threshold to call
        }
        PolyMesh m;
        OneMaterial *Mtl = new OneMaterial;
        m.Materials.Add(Mtl);
        RTUVSet *Set = new RTUVSet;
        Set->MtlsList.Add(new OneMtlInUVSet);
        m.UVSets.Add(Set);
        for (const Tri &t : Tris) {
            // Each triangle has its own position, used by all three of its corners. Triangles
            // therefore share no corners, and only their UVs differ in shape.
            const unsigned int p = unsigned(m.AddVertexPos(comms::cVec3(0, 0, 0)));
            meshbuild::Face(m, {meshbuild::Corner(m, p, t[0].x, t[0].y), meshbuild::Corner(m, p, t[1].x, t[1].y),
                                meshbuild::Corner(m, p, t[2].x, t[2].y)});
        }
        m.SetupUVIds();
        EXPECT_EQ(TestClustersForSelfIntersection(&m, 0), Texels >= 40.0) << "layout " << Layout << ", " << Texels;
        EXPECT_EQ(TestClustersForSelfIntersection(&m, -1), Texels >= 40.0) << "layout " << Layout;
        // The comparison picks the slot: 0 for layouts without overlap, 1 for those with it. The
        // final checks need more than ten of each, so a test that gave one constant answer could
        // not pass.
        Checked[Texels >= 40.0]++;
    }
    EXPECT_GT(Checked[0], 10);
    EXPECT_GT(Checked[1], 10);
}

} // namespace
