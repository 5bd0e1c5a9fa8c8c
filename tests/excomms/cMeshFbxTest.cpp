/*
 * Loads FBX scenes through cMeshIO and checks the container that comes out. Most scenes are built
 * in memory by SceneMaker, written to the test's folder as scene.fbx and read back, in both the
 * binary and the ASCII form where the result must not depend on it. Warnings logged on the way
 * collect in g_Warnings, which SetUp empties and the failure tests inspect. The last test loads
 * stored files of other programs and compares names, triangle counts and bounds with the reports
 * kept beside them. Loaded meshes belong to the test, which deletes them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "comms/core/cCoreHooks.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshFbx.h"
#include "excomms/cMeshIO.h"
#include "tests/support/FbxBuilder.h"
#include "tests/support/TestUtil.h"

using comms::cMeshConatainer;
using namespace pelmtest::fbx;

namespace {

// Global because the log hook is a plain function pointer and cannot carry the fixture.
std::vector<std::string> g_Warnings;
void CatchLine(comms::cLogLevel Level, const char *Text) {
    if (Level == comms::cLogLevel::Warning) g_Warnings.push_back(Text);
}

// Routes log lines to CatchLine for the length of one test and puts the former hook back
// afterwards.
class FbxReadTest : public testing::Test {
protected:
    void SetUp() override {
        m_Saved = comms::cCoreHooks::LogLine;
        comms::cCoreHooks::LogLine = CatchLine;
        g_Warnings.clear();
    }
    void TearDown() override { comms::cCoreHooks::LogLine = m_Saved; }

    // The bytes as a file of the test folder, read through the codec registry.
    cMeshConatainer *Load(const std::string &Bytes) {
        // The tests of unreadable files look for this name in the warning text.
        const std::string Path = Dir.File("scene.fbx");
        EXPECT_TRUE(pelmtest::WriteFile(Path, Bytes));
        return comms::cMeshIO::LoadMesh(Path.c_str());
    }

    pelmtest::TempDir Dir;

private:
    void (*m_Saved)(comms::cLogLevel, const char *) = nullptr;
};

// Two triangles over four control points; Shift moves them along x.
MeshData Square(double Shift = 0.0) {
    MeshData m;
    m.Vertices = {Shift, 0, 0, Shift + 1, 0, 0, Shift + 1, 1, 0, Shift, 1, 0};
    // The last corner of each polygon is stored as -(index + 1), so -3 is point 2 and -4 is point
    // 3: triangles 0, 1, 2 and 0, 2, 3.
    m.Polygons = {0, 1, -3, 0, 2, -4};
    // Six normals, one per polygon corner. Corner c starts at element 3 * c, so Normals[10] in the
    // rows below is the y of corner 3.
    m.Normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    return m;
}

// One field of each polygon header in stream order: 1 is the surface and UV set word, 2 the
// object. The next header lies past the corners, at h + 4 after a triangle.
std::vector<int> Headers(const cMeshConatainer &m, int Field) {
    std::vector<int> r;
    for (int h = 0; h < m.Polys.Count(); h += m.Polys[h][0] + 1) r.push_back(m.Polys[h][Field]);
    return r;
}

// Every corner names an existing position, and an existing UV and normal or -1 (none).
void ExpectIndicesInside(const cMeshConatainer &m) {
    for (int h = 0; h < m.Polys.Count(); h += m.Polys[h][0] + 1) {
        // A count below 1 is refused before the loop uses it as a step, since -1 would keep h in
        // place for ever. An ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_GT(m.Polys[h][0], 0);
        // The last corner is element h + count, so the count must be less than what remains: with
        // 8 elements and a header at 4, 3 corners fit and 4 do not.
        ASSERT_LT(m.Polys[h][0], m.Polys.Count() - h);
        for (int k = h + 1; k <= h + m.Polys[h][0]; k++) {
            const comms::cVec<int, 3> &c = m.Polys[k];
            EXPECT_TRUE(c[0] >= 0 && c[0] < m.Positions.Count() && c[1] >= -1 && c[1] < m.TexCoords.Count() &&
                        c[2] >= -1 && c[2] < m.Normals.Count())
                << "corner " << k;
        }
    }
}

std::vector<std::string> Names(const comms::cList<comms::cObject> &List) {
    std::vector<std::string> r;
    for (const comms::cObject &o : List) r.push_back(o.Name.ToCharPtr());
    return r;
}

} // namespace

// Each row pairs a scene builder with a check, and both are lambdas without captures so that they
// convert to function pointers. Triangle streams make the element numbers predictable: headers at
// 0, 4, 8 and so on, with corner 0 of the second mesh at element 9.
TEST_F(FbxReadTest, WeldingSurfacesNormalsUVsAndNodeOrder) {
    struct Row {
        const char *Why;
        std::string (*Make)(bool Binary);
        void (*Check)(const cMeshConatainer &m);
    } Rows[] = {
        {"identical positions weld inside a mesh, never across meshes",
         [](bool Binary) {
             SceneMaker s(Binary);
             MeshData m = Square();
             m.Vertices.insert(m.Vertices.end(), {1, 1, 0}); // a copy of point 2
             // The new point has index 4, written as -5, so the two triangles meet at (1, 1, 0)
             // through different points, 4 and 2.
             m.Polygons = {0, 1, -5, 0, 2, -4};
             s.Mesh(s.Model("A", "Mesh", 0), m);
             s.Mesh(s.Model("B", "Mesh", 0), Square());
             return s.File();
         },
         [](const cMeshConatainer &m) {
             // Five points of the first mesh weld into four, and the second mesh adds its own four
             // although they lie at the same places.
             EXPECT_EQ(m.Positions.Count(), 8);
             EXPECT_EQ(m.Polys[3][0], m.Polys[6][0]) << "the copy is the same position";
             EXPECT_EQ(m.Polys[9][0], 4) << "the second mesh has its own positions";
         }},
        {"normals nearer than 0.001 merge per position; the same normal at two positions stays two",
         [](bool Binary) {
             SceneMaker s(Binary);
             MeshData m = Square();
             m.Normals[1] = 0.0005; // corner 0: point 0, a near copy of (0, 0, 1)
             m.Normals[10] = 0.01;  // corner 3: point 0 again, too far
             s.Mesh(s.Model("A", "Mesh", 0), m);
             return s.File();
         },
         [](const cMeshConatainer &m) {
             // The normal indices of corners 0 to 5; element 4 is skipped because it is the second
             // header.
             const std::vector<int> n = {m.Polys[1][2], m.Polys[2][2], m.Polys[3][2], m.Polys[5][2], m.Polys[6][2], m.Polys[7][2]};
             EXPECT_NE(n[0], n[3]) << "0.01 apart at one position";
             EXPECT_NE(n[1], n[2]) << "one normal at two positions";
             EXPECT_EQ(n[2], n[4]) << "point 2 twice with one normal";
             // Six corners less one merge, corner 4 with corner 2. Corners 0 and 3 share point 0
             // but stay apart.
             EXPECT_EQ(m.Normals.Count(), 5);
         }},
        {"near normals of one position merge",
         [](bool Binary) {
             SceneMaker s(Binary);
             MeshData m = Square();
             // Corner 0 keeps the exact (0, 0, 1), so the difference is 0.0005 and below the
             // merging distance.
             m.Normals[10] = 0.0005; // corner 3 is point 0 like corner 0
             s.Mesh(s.Model("A", "Mesh", 0), m);
             return s.File();
         },
         [](const cMeshConatainer &m) { EXPECT_EQ(m.Polys[1][2], m.Polys[5][2]); }},
        {"meshes sharing material names share surfaces, listed in another order",
         [](bool Binary) {
             SceneMaker s(Binary);
             MeshData a = Square(), b = Square(2);
             // One entry per polygon, an index into the materials of the mesh's own model in the
             // order they are attached.
             a.Materials = {0, 1};
             a.MaterialLayerName = "uv";
             b.Materials = {0, 1};
             b.MaterialLayerName = "uv";
             const int64_t A = s.Model("A", "Mesh", 0), B = s.Model("B", "Mesh", 0);
             s.Mesh(A, a);
             s.Mesh(B, b);
             s.Material("Red", A);
             s.Material("Blue", A);
             // Attached in reverse, so index 0 means Blue in B while it means Red in A.
             s.Material("Blue", B);
             s.Material("Red", B);
             return s.File();
         },
         [](const cMeshConatainer &m) {
             ASSERT_EQ(m.Surfaces.Count(), 2);
             EXPECT_STREQ(m.Surfaces[0].Name.ToCharPtr(), "Red");
             EXPECT_STREQ(m.Surfaces[1].Name.ToCharPtr(), "Blue");
             ASSERT_EQ(m.UVSets.Count(), 1);
             // Index 0 of B is Blue, surface 1, and its index 1 is Red, surface 0. The high halves
             // are 0 because both layers are named "uv" and share one UV set.
             EXPECT_EQ(Headers(m, 1), (std::vector<int>{0, 1, 1, 0}));
         }},
        {"a mesh without a material layer: UV set -1, surface 0",
         [](bool Binary) {
             SceneMaker s(Binary);
             s.Mesh(s.Model("A", "Mesh", 0), Square());
             return s.File();
         },
         [](const cMeshConatainer &m) {
             // The high 16 bits all set are UV set -1, and the low 16 bits are surface 0.
             EXPECT_EQ(Headers(m, 1), (std::vector<int>{int(0xFFFF0000u), int(0xFFFF0000u)}));
             ASSERT_EQ(m.Surfaces.Count(), 1) << "the default surface";
         }},
        {"the first texture name stays",
         [](bool Binary) {
             SceneMaker s(Binary);
             MeshData a = Square(), b = Square(2);
             a.Materials = {0, 0};
             b.Materials = {0, 0};
             const int64_t A = s.Model("A", "Mesh", 0), B = s.Model("B", "Mesh", 0);
             s.Mesh(A, a);
             s.Mesh(B, b);
             s.Texture("first.png", s.Material("M", A), "DiffuseColor");
             // A second material with the same name, which joins the surface made from the first.
             const int64_t Second = s.Material("M", B);
             s.Texture("second.png", Second, "DiffuseColor");
             s.Texture("bump.png", Second, "Bump");
             return s.File();
         },
         [](const cMeshConatainer &m) {
             ASSERT_EQ(m.Surfaces.Count(), 1);
             // Maps[0] holds the diffuse texture and Maps[2] the bump texture. The second diffuse
             // name is dropped because the place is taken.
             EXPECT_STREQ(m.Surfaces[0].Maps[0].FileName.ToCharPtr(), "first.png");
             EXPECT_STREQ(m.Surfaces[0].Maps[2].FileName.ToCharPtr(), "bump.png") << "an empty map takes a later name";
         }},
        {"meshes under meshes: parents first, the root never taken, transforms applied",
         [](bool Binary) {
             SceneMaker s(Binary);
             const int64_t Top = s.Model("Top", "Mesh", 0, {Prop3("Lcl Translation", 10, 0, 0)});
             const int64_t Group = s.Model("Group", "Null", Top);
             const int64_t Inner = s.Model("Inner", "Mesh", Group, {Prop3("Lcl Scaling", 2, 2, 2)});
             // Inner gets its mesh before Top, so the object order expected below can only come
             // from the node tree and not from the order of attachment.
             s.Mesh(Inner, Square());
             s.Mesh(Top, Square());
             s.Mesh(s.Model("Second", "Mesh", 0), Square());
             return s.File();
         },
         [](const cMeshConatainer &m) {
             // The Null node between them makes no object, yet Inner is still reached through it.
             EXPECT_EQ(Names(m.Objects), (std::vector<std::string>{"Top", "Inner", "Second"}));
             EXPECT_EQ(Headers(m, 2), (std::vector<int>{0, 0, 1, 1, 2, 2}));
             // Top owns positions 0 to 3, so position 6 is Inner's point 2. Its x of 1 is scaled
             // to 2 and then moved by Top's 10.
             EXPECT_EQ(m.Positions[6].x, 12.0f) << "child of a translated parent, scaled";
         }},
        {"normals by control point when their count matches",
         [](bool Binary) {
             SceneMaker s(Binary);
             MeshData m = Square();
             m.NormalMapping = "ByVertice";
             // Four normals for four points, each in another direction, so a lookup by corner
             // instead of by point would show.
             m.Normals = {1, 0, 0, 0, 1, 0, 0, 0, 1, -1, 0, 0};
             s.Mesh(s.Model("A", "Mesh", 0), m);
             return s.File();
         },
         [](const cMeshConatainer &m) {
             EXPECT_EQ(m.Normals[m.Polys[3][2]].z, 1.0f) << "corner 2 is point 2";
             EXPECT_EQ(m.Normals[m.Polys[7][2]].x, -1.0f) << "corner 5 is point 3";
         }},
        {"per-corner normals when the count differs",
         [](bool Binary) {
             SceneMaker s(Binary);
             MeshData m = Square();
             // Elements 15 to 17 are the normal of corner 5, now (-1, 0, 0). Read by point, that
             // corner would get normal 3, which is (0, 0, 1).
             m.Normals[15] = -1, m.Normals[17] = 0; // corner 5
             s.Mesh(s.Model("A", "Mesh", 0), m);
             return s.File();
         },
         [](const cMeshConatainer &m) { EXPECT_EQ(m.Normals[m.Polys[7][2]].x, -1.0f); }},
        {"UVs appended per mesh with the UV base; the material layer names the UV set",
         [](bool Binary) {
             SceneMaker s(Binary);
             for (const char *Name : {"A", "B"}) {
                 MeshData m = Square();
                 m.UVs = {0, 0, 1, 1};
                 // Indices into this mesh's own two UV pairs, one per corner; both meshes use the
                 // same ones.
                 m.UVIndex = {0, 1, 1, 0, 0, 1};
                 m.Materials = {0, 0};
                 m.MaterialLayerName = Name;
                 const int64_t Model = s.Model(Name, "Mesh", 0);
                 s.Mesh(Model, m);
                 s.Material("Mat", Model);
             }
             return s.File();
         },
         [](const cMeshConatainer &m) {
             EXPECT_EQ(m.TexCoords.Count(), 4);
             // Element 10 is corner 1 of the second mesh: its UV index 1 plus the 2 pairs of the
             // first mesh.
             EXPECT_EQ(m.Polys[10][1], 3);
             ASSERT_EQ(m.UVSets.Count(), 2);
             // The layers have different names, so the second mesh gets UV set 1 in the high half,
             // while the shared material keeps surface 0 in the low half.
             EXPECT_EQ(Headers(m, 1), (std::vector<int>{0, 0, 1 << 16, 1 << 16}));
         }},
        {"an empty scene gives one default surface",
         [](bool Binary) { return SceneMaker(Binary).File(); },
         [](const cMeshConatainer &m) {
             EXPECT_EQ(m.Surfaces.Count(), 1);
             EXPECT_EQ(m.Objects.Count(), 0);
             EXPECT_EQ(m.Polys.Count(), 0);
         }},
    };
    for (const Row &r : Rows) {
        for (bool Binary : {true, false}) {
            SCOPED_TRACE(std::string(r.Why) + (Binary ? " (binary)" : " (ASCII)"));
            cMeshConatainer *m = Load(r.Make(Binary));
            ASSERT_NE(m, nullptr);
            // Runs before the row's check, which uses corner indices to reach into the arrays.
            ExpectIndicesInside(*m);
            r.Check(*m);
            // Reached even when an ASSERT in the check fails, since that returns only from the
            // lambda.
            delete m;
        }
    }
}

// A file that cannot be read gives null and exactly one warning, which names both the cause and
// the file.
TEST_F(FbxReadTest, FilesTheLayerCannotReadGiveNullWithOneLine) {
    // The truncated row keeps 60 bytes, enough to be recognised as a binary FBX file, so the
    // expected cause is damage and not a wrong format.
    struct Row {
        const char *Why;
        std::string Bytes;
        const char *Cause;
    } Rows[] = {
        {"not FBX", "hello world", "not a binary FBX file"},
        {"version 6.1", SceneMaker(true).File(6100), "older than 7.0"},
        {"truncated", SceneMaker(true).File().substr(0, 60), "damaged binary file"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Emptied for each row, so that the count of one belongs to this file alone.
        g_Warnings.clear();
        EXPECT_EQ(Load(r.Bytes), nullptr);
        // An ASSERT, because the lines below read the first warning.
        ASSERT_EQ(g_Warnings.size(), 1u);
        EXPECT_NE(g_Warnings[0].find(r.Cause), std::string::npos) << g_Warnings[0];
        EXPECT_NE(g_Warnings[0].find("scene.fbx"), std::string::npos) << g_Warnings[0];
    }
}

TEST_F(FbxReadTest, BadMeshIsLeftOutAndTheRestLoads) {
    SceneMaker s(true);
    MeshData Bad = Square();
    // The closing -9 means point 8, but the square has only points 0 to 3. The whole mesh is
    // dropped with its object, at the cost of one warning.
    Bad.Polygons = {0, 1, -9};
    s.Mesh(s.Model("Bad", "Mesh", 0), Bad);
    s.Mesh(s.Model("Good", "Mesh", 0), Square());
    cMeshConatainer *m = Load(s.File());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Names(m->Objects), (std::vector<std::string>{"Good"}));
    EXPECT_EQ(g_Warnings.size(), 1u);
    delete m;
}

// What another program reads from a file: object, material and texture names, triangles and
// bounds with node transforms applied.
struct ProgramReport {
    // Stays -1 when the report is missing or has no such line, which the test catches by requiring
    // more than 0.
    int Faces = -1;
    float Min[3] = {}, Max[3] = {};
    std::set<std::string> Meshes, Materials, Textures;
};

// Every pattern is tried on every line. sscanf stores nothing until a literal prefix matches, so
// unrelated lines leave the values as they are.
ProgramReport ReadProgramReport(const std::string &Path) {
    ProgramReport r;
    std::ifstream In(Path);
    std::string Line, Section;
    while (std::getline(In, Line)) {
        std::sscanf(Line.c_str(), "Faces: %d", &r.Faces);
        std::sscanf(Line.c_str(), "Minimum point (%f %f %f)", &r.Min[0], &r.Min[1], &r.Min[2]);
        std::sscanf(Line.c_str(), "Maximum point (%f %f %f)", &r.Max[0], &r.Max[1], &r.Max[2]);
        // A line that does not start with a blank opens a section, and the indented lines after it
        // are its entries. Empty lines do not end a section.
        if (!Line.empty() && Line[0] != ' ') Section = Line;
        char Name[128];
        // rfind with position 0 tests only the start of the text. The node number is read with
        // %*d, which is not counted, so a result of 1 means the name was read; it runs up to the
        // closing bracket.
        if (Section.rfind("Meshes:  (name)", 0) == 0 && std::sscanf(Line.c_str(), " %*d (%127[^)])", Name) == 1) r.Meshes.insert(Name);
        // These names stand between single quotes, so blanks inside them are kept. The width of
        // 127 leaves room for the final zero in Name.
        if (Section.rfind("Named Materials", 0) == 0 && std::sscanf(Line.c_str(), "    '%127[^']'", Name) == 1) r.Materials.insert(Name);
        if (Section.rfind("Texture Refs", 0) == 0 && std::sscanf(Line.c_str(), "    '%127[^']'", Name) == 1) r.Textures.insert(Name);
    }
    return r;
}

// Blender's reading of its own file, written by make_blender_files.py's "expect" step.
ProgramReport ReadBlenderReport(const std::string &Path) {
    ProgramReport r;
    std::ifstream In(Path);
    std::string Line;
    while (std::getline(In, Line)) {
        // The first word is the key and the rest are its values. Names are split at blanks, so one
        // with a blank would become two. Names under a key that is not listed go to the textures.
        std::istringstream Words(Line);
        std::string Key, Word;
        Words >> Key;
        if (Key == "faces") Words >> r.Faces;
        else if (Key == "min") Words >> r.Min[0] >> r.Min[1] >> r.Min[2];
        else if (Key == "max") Words >> r.Max[0] >> r.Max[1] >> r.Max[2];
        else while (Words >> Word) (Key == "objects" ? r.Meshes : Key == "materials" ? r.Materials : r.Textures).insert(Word);
    }
    return r;
}

// Accepts both kinds of slash, because the path may come from another system: "C:\a\b.png" gives
// "b.png", and a bare name is returned whole.
std::string BaseName(const std::string &Path) {
    const size_t Slash = Path.find_last_of("/\\");
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// Files other programs wrote load with what those programs read from them (their reports,
// committed beside them). assimp cannot read its own 7.5 binary, so both of its files are
// compared with its reading of the ASCII one. Blender's file is compared with Blender's own
// reading: assimp names its meshes by their geometry, not their node, and drops the parent's
// scale from the child's place. Texture files are compared by their last component, since
// Blender records the absolute path it wrote from.
TEST_F(FbxReadTest, FilesOfOtherPrograms) {
    const std::string Folder = pelmtest::SourceDir() + "/tests/data/fbx/";
    const struct {
        const char *Report;
        std::vector<const char *> Files;
    } Sources[] = {
        {"assimp_ascii.info", {"assimp75.fbx", "assimp_ascii.fbx"}},
        {"blender34.expected", {"blender34.fbx"}}, // binary 7.4, zlib arrays, a parented mesh
    };
    // One report can serve several files, so it is read once and each file is compared with it.
    for (const auto &Src : Sources) {
        const std::string Report = Src.Report;
        const ProgramReport r = Report.find(".info") != std::string::npos ? ReadProgramReport(Folder + Report)
                                                                         : ReadBlenderReport(Folder + Report);
        // Stops at a report that could not be opened or parsed, before its empty sets are compared
        // with anything.
        ASSERT_GT(r.Faces, 0) << Src.Report;
        for (const char *File : Src.Files) {
            SCOPED_TRACE(File);
            cMeshConatainer *m = comms::cMeshIO::LoadMesh((Folder + File).c_str());
            ASSERT_NE(m, nullptr) << (g_Warnings.empty() ? "" : g_Warnings.back());
            ExpectIndicesInside(*m);
            const std::vector<std::string> Objects = Names(m->Objects);
            // Compared as sets, so neither the order of the objects nor a repeated name matters.
            EXPECT_EQ(std::set<std::string>(Objects.begin(), Objects.end()), r.Meshes);
            std::set<std::string> Surfaces, Maps;
            for (const comms::cSurface &s : m->Surfaces) {
                Surfaces.insert(s.Name.ToCharPtr());
                // Only the first map of each surface is compared, and surfaces without one add
                // nothing, so the set matches a report that lists real names only.
                if (!s.Maps[0].FileName.IsEmpty()) Maps.insert(BaseName(s.Maps[0].FileName.ToCharPtr()));
            }
            EXPECT_EQ(Surfaces, r.Materials);
            EXPECT_EQ(Maps, r.Textures);
            // The report counts triangles, so polygons with more corners must be split before
            // counting.
            m->Triangulate();
            EXPECT_EQ(m->GetPolyCount(), r.Faces);
            for (int a = 0; a < 3; a++) {
                float Lo = 1e30f, Hi = -1e30f;
                // Index a counts from x, so 0, 1 and 2 are x, y and z. Lo and Hi start the wrong
                // way round so that the first position sets both.
                for (const comms::cVec3 &p : m->Positions) Lo = std::min(Lo, (&p.x)[a]), Hi = std::max(Hi, (&p.x)[a]);
                // The tolerance grows with the larger bound, as float precision does: 0.002 for a
                // bound of 200, and never less than 0.00001 for small models.
                const float Tol = 1e-5f * std::max(1.0f, std::max(std::fabs(r.Min[a]), std::fabs(r.Max[a])));
                EXPECT_NEAR(Lo, r.Min[a], Tol) << "axis " << a;
                EXPECT_NEAR(Hi, r.Max[a], Tol) << "axis " << a;
            }
            delete m;
        }
    }
}
