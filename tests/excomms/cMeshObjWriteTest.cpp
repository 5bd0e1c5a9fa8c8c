/*
 * Builds meshes in memory, saves them as OBJ and MTL files and checks the text, the files left in
 * the folder and what comes back on loading. Meshes are put together with AddPoly, Obj and Surf;
 * Save writes one through cMeshIO and returns the OBJ text, which Body reduces to the lines after
 * the header. Round trips go through LoadMesh and, where the tool is installed, through "assimp
 * info", whose counts are compared with those that Expected works out. The tests share
 * process-wide state, namely the log hook, the locale, the axis flag and the background writer, so
 * they set what they rely on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/utils/MT_ChunksWriter.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "excomms/cMeshObj.h"
#include "tests/support/TestUtil.h"

using comms::cMeshConatainer;
using comms::cMeshIO;
using comms::cVec2;
using comms::cVec3;
using Triple = comms::cVec<int, 3>;

namespace {

void Quiet(comms::cLogLevel, const char *) {}

// Sets a comma-decimal locale for its lifetime; Active() is false when the system lacks it.
class GermanLocale {
public:
    // The old name is copied before the second call, which may overwrite the storage it lives in.
    // When the locale is missing, setlocale returns null and changes nothing, so restoring m_Old
    // later has no effect.
    GermanLocale() : m_Old(std::setlocale(LC_ALL, nullptr)) { m_Active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr; }
    ~GermanLocale() { std::setlocale(LC_ALL, m_Old.c_str()); }
    bool Active() const { return m_Active; }

private:
    std::string m_Old;
    bool m_Active = false;
};

// Appends a header triple and then the corners, the layout that readers of Polys step through.
// Indices are not checked, which lets a test build polygons that name missing items.
void AddPoly(cMeshConatainer &m, int Surface, int Object, std::vector<Triple> Corners) {
    m.Polys.Add(Triple{int(Corners.size()), Surface, Object});
    for (const Triple &c : Corners) m.Polys.Add(c);
}

comms::cObject Obj(const char *Name) {
    comms::cObject o;
    o.Name = Name;
    return o;
}

comms::cSurface Surf(const char *Name) {
    comms::cSurface s;
    s.Name = Name;
    return s;
}

// Two objects, two materials, texture coordinates and normals; the second object reuses
// positions of the first, and every list is used in index order, so it reads back unchanged.
cMeshConatainer *TwoObjectMesh() {
    cMeshConatainer *m = new cMeshConatainer();
    m->Name = "two";
    for (int i = 0; i < 6; i++) {
        // Multiples of 1/4 and 1/8 in this range have at most three decimals, so the six decimals
        // in the file hold them exactly.
        m->Positions.Add(cVec3(float(i % 3), float(i / 3), 0.25f * float(i)));
        m->TexCoords.Add(cVec2(0.125f * float(i), 1.0f - 0.125f * float(i)));
    }
    m->Normals.Add(cVec3(0, 0, 1));
    m->Normals.Add(cVec3(0, 1, 0));
    m->Objects.Add(Obj("left"));
    m->Objects.Add(Obj("right"));
    m->Surfaces.Add(Surf("red"));
    m->Surfaces.Add(Surf("blue"));
    m->Surfaces[1].Maps[0].FileName = "blue.png";
    // A quad and two triangles, 5 + 4 + 4 = 13 stream entries. First use runs 0, 1, 3, 2 and then
    // 4, 5, but the positions of an object are still expected in index order.
    AddPoly(*m, 0, 0, {{0, 0, 0}, {1, 1, 0}, {3, 3, 0}, {2, 2, 0}});
    AddPoly(*m, 1, 1, {{1, 1, 1}, {4, 4, 1}, {5, 5, 1}});
    AddPoly(*m, 1, 1, {{1, 1, 1}, {5, 5, 1}, {3, 3, 1}});
    return m;
}

// Whether two containers hold the same mesh as the writer and reader see it: positions and
// corners in written order, the same objects and materials.
void ExpectSameMesh(const cMeshConatainer &a, const cMeshConatainer &b) {
    ASSERT_EQ(a.Positions.Count(), b.Positions.Count());
    ASSERT_EQ(a.TexCoords.Count(), b.TexCoords.Count());
    ASSERT_EQ(a.Normals.Count(), b.Normals.Count());
    ASSERT_EQ(a.GetPolyCount(), b.GetPolyCount());
    ASSERT_EQ(a.Objects.Count(), b.Objects.Count());
    for (int i = 0; i < a.Objects.Count(); i++) {
        EXPECT_STREQ(a.Objects[i].Name.ToCharPtr(), b.Objects[i].Name.ToCharPtr());
    }
    for (int i = 0; i < a.Positions.Count(); i++) {
        for (int k = 0; k < 3; k++) EXPECT_NEAR(a.Positions[i][k], b.Positions[i][k], 1e-6) << i;
    }
    for (int i = 0; i < a.TexCoords.Count(); i++) {
        for (int k = 0; k < 2; k++) EXPECT_NEAR(a.TexCoords[i][k], b.TexCoords[i][k], 1e-6) << i;
    }
    for (int i = 0; i < a.Normals.Count(); i++) {
        for (int k = 0; k < 3; k++) EXPECT_NEAR(a.Normals[i][k], b.Normals[i][k], 1e-6) << i;
    }
    for (int i = 0; i < a.Polys.Count(); i++) {
        EXPECT_EQ(a.Polys[i], b.Polys[i]) << i;
    }
}

// What "assimp info" reports for a mesh. Raw: one vertex per corner and one face per
// polygon. Processed: faces as triangles, a default material only when there is none.
struct Counts {
    int Vertices = 0, Faces = 0, Materials = 0;
};

Counts Expected(const cMeshConatainer &m, bool Raw) {
    Counts c;
    // The step is the corner count plus one for the header. A polygon with n corners makes n - 2
    // triangles: for TwoObjectMesh that is 10 vertices and 3 faces raw, and 2 + 1 + 1 = 4 faces
    // processed.
    for (int H = 0; H < m.Polys.Count(); H += m.Polys[H][0] + 1) {
        c.Vertices += m.Polys[H][0];
        c.Faces += Raw ? 1 : m.Polys[H][0] - 2;
    }
    c.Materials = m.Surfaces.Count() > 0 ? m.Surfaces.Count() : 1;
    return c;
}

// Runs "assimp info" on the file; false when the tool is missing or gives no counts.
bool AssimpCounts(const std::string &Path, bool Raw, Counts *Out) {
    const std::string Command = "assimp info '" + Path + "'" + (Raw ? " -r" : "") + " 2>/dev/null";
    // popen starts a shell, so a missing tool still gives a stream. It is empty then, and the
    // missing fields are what make the function return false.
    FILE *p = popen(Command.c_str(), "r");
    if (p == nullptr) return false;
    std::string Text;
    char Buffer[4096];
    size_t n;
    while ((n = fread(Buffer, 1, sizeof(Buffer), p)) > 0) Text.append(Buffer, n);
    pclose(p);
    auto Field = [&Text](const char *Name, int *Value) {
        // "Name:" at the start of a line followed by blanks and a number.
        const std::string Key = std::string("\n") + Name + ":";
        // The line end in Key keeps a longer label that merely ends in the same word from
        // matching.
        const size_t At = Text.find(Key);
        if (At == std::string::npos) return false;
        return std::sscanf(Text.c_str() + At + Key.size(), " %d", Value) == 1;
    };
    return Field("Vertices", &Out->Vertices) && Field("Faces", &Out->Faces) && Field("Materials", &Out->Materials);
}

class ObjWriteTest : public testing::Test {
protected:
    void SetUp() override {
        m_Saved = comms::cCoreHooks::LogLine;
        comms::cCoreHooks::LogLine = Quiet;
        // The flag is static and may still be set by an earlier test; the coordinates expected
        // here need it off.
        cMeshIO::m_SwapYZ = false;
    }
    void TearDown() override { comms::cCoreHooks::LogLine = m_Saved; }

    // Writes the mesh as Name and answers the OBJ text ("" when saving failed).
    std::string Save(cMeshConatainer &m, const std::string &Name = "mesh.obj") {
        if (!cMeshIO::SaveMesh(m, Dir.File(Name).c_str())) return "";
        return pelmtest::ReadFile(Dir.File(Name));
    }
    // The file's lines after the fourth (the header and mtllib lines), empty lines dropped.
    static std::vector<std::string> Body(const std::string &Text) {
        std::vector<std::string> Lines;
        size_t Start = 0;
        int Index = 0;
        while (Start < Text.size()) {
            size_t End = Text.find("\r\n", Start);
            if (End == std::string::npos) End = Text.size();
            // Index goes up for empty lines too, because it stands first in the condition;
            // otherwise the four header lines would be miscounted. A last line without CR LF ends
            // at the end of the text.
            if (Index++ >= 4 && End > Start) Lines.push_back(Text.substr(Start, End - Start));
            Start = End + 2;
        }
        return Lines;
    }

    pelmtest::TempDir Dir;
    void (*m_Saved)(comms::cLogLevel, const char *) = nullptr;
};

} // namespace

TEST_F(ObjWriteTest, OneTriangleFile) {
    cMeshConatainer m;
    m.Name = "tri";
    m.Positions.Add(cVec3(0, 0, 0));
    m.Positions.Add(cVec3(1.5f, 0, 0));
    // The infinite value is expected in the file as 0.000000, since OBJ readers need a finite
    // number there.
    m.Positions.Add(cVec3(0, std::numeric_limits<float>::infinity(), -2));
    m.Positions.Add(cVec3(9, 9, 9)); // no face uses it: neither written nor counted in the header
    m.TexCoords.Add(cVec2(0.5f, 0.5f));
    m.Objects.Add(Obj("body"));
    m.Surfaces.Add(Surf("skin"));
    AddPoly(m, 0, 0, {{0, -1, -1}, {1, -1, -1}, {2, -1, -1}});
    const std::string Text = Save(m);
    // The text up to the group line ends in CR LF and the search string starts with another, so an
    // empty line parts the header from the groups. The texture coordinate that no corner names is
    // not counted: uv-s is 0.
    EXPECT_EQ(Text.substr(0, Text.find("\r\ng ")), "# Wavefront Obj file\r\n# tri\r\n# verts: 3 uv-s: 0\r\nmtllib mesh.mtl\r\n");
    EXPECT_EQ(Body(Text), (std::vector<std::string>{"g body", "v 0.000000 0.000000 0.000000", "v 1.500000 0.000000 0.000000",
                                                   "v 0.000000 0.000000 -2.000000", "# 3 positions",
                                                   "# 0 texture coordinates", "# 0 normals", "usemtl skin", "f 1 2 3",
                                                   "# 1 faces"}));
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("mesh.mtl")),
              "newmtl skin\nNs 100.000\nd 1.00000\nillum 2\nKd 1.00000 1.00000 1.00000\nKa 0.00000 0.00000 0.00000\n"
              "Ks 1.00000 1.00000 1.00000\nKe 0.00000e+0 0.00000e+0 0.00000e+0\n");
}

// The second triangle of each row reuses positions 1 and 2 and adds position 3. Its corners 1, 3,
// 2 become "f 2 4 3", numbered from 1 across the whole file, and four vertex lines are enough for
// both objects. A missing texture coordinate changes just its own corner to "2//2", while one
// missing normal removes the normals from the faces of both objects.
TEST_F(ObjWriteTest, CornerItemsOwnersAndNormals) {
    struct Row {
        const char *Why;
        bool Tex, Norm;
        std::vector<Triple> Second; // corners of the second object's triangle
        std::vector<std::string> Faces;
    } Rows[] = {
        {"positions only", false, false, {{1, -1, -1}, {3, -1, -1}, {2, -1, -1}}, {"f 1 2 3", "f 2 4 3"}},
        {"shared position written once, in the lower object", true, true, {{1, 1, 1}, {3, 3, 1}, {2, 2, 1}},
         {"f 1/1/1 2/2/1 3/3/1", "f 2/2/2 4/4/2 3/3/2"}},
        {"a corner without texture coordinate", true, true, {{1, -1, 1}, {3, 3, 1}, {2, 2, 1}},
         {"f 1/1/1 2/2/1 3/3/1", "f 2//2 4/4/2 3/3/2"}},
        {"a corner without normal drops every normal reference", true, true, {{1, 1, -1}, {3, 3, 1}, {2, 2, 1}},
         {"f 1/1 2/2 3/3", "f 2/2 4/4 3/3"}},
        {"normals only", false, true, {{1, -1, 1}, {3, -1, 1}, {2, -1, 1}}, {"f 1//1 2//1 3//1", "f 2//2 4//2 3//2"}},
    };
    for (const Row &r : Rows) {
        cMeshConatainer m;
        for (int i = 0; i < 4; i++) {
            m.Positions.Add(cVec3(float(i), 0, 0));
            if (r.Tex) m.TexCoords.Add(cVec2(float(i), 0));
        }
        if (r.Norm) {
            m.Normals.Add(cVec3(0, 0, 1));
            // A normal of length zero has no direction. The second object uses it, and the loop
            // below expects it in the file as 0 1 0.
            m.Normals.Add(cVec3(0, 0, 0));
        }
        m.Objects.Add(Obj("a"));
        m.Objects.Add(Obj("b"));
        const int t = r.Tex ? 0 : -1, n = r.Norm ? 0 : -1;
        AddPoly(m, 0, 0, {{0, t, n}, {1, r.Tex ? 1 : -1, n}, {2, r.Tex ? 2 : -1, n}});
        AddPoly(m, 0, 1, r.Second);
        std::vector<std::string> Faces, Vertices;
        for (const std::string &l : Body(Save(m))) {
            if (l[0] == 'f') Faces.push_back(l);
            if (l[0] == 'v' && l[1] == ' ') Vertices.push_back(l);
            if (l.rfind("vn ", 0) == 0 && m.Normals.Count() == 2 && l != "vn 0.000000 0.000000 1.000000") {
                EXPECT_EQ(l, "vn 0.000000 1.000000 0.000000") << "a zero normal is written pointing up";
            }
        }
        EXPECT_EQ(Faces, r.Faces) << r.Why;
        EXPECT_EQ(Vertices.size(), 4u) << r.Why;
    }
}

TEST_F(ObjWriteTest, ContainersWithoutObjectsOrWithBadIndices) {
    cMeshConatainer Empty;
    Empty.Positions.Add(cVec3(1, 2, 3));
    // Positions are written as part of an object, so without objects the position is left out and
    // just the face count remains.
    EXPECT_EQ(Body(Save(Empty)), std::vector<std::string>{"# 0 faces"});

    cMeshConatainer Bad;
    Bad.Positions.Add(cVec3(0, 0, 0));
    Bad.Objects.Add(Obj("o"));
    // Of the three polygons, the first names position 7 of 1 and the second object 3 of 1. The
    // last one is valid, so the rest of the mesh is still saved and the count line says 1. No
    // surface exists, hence no usemtl line.
    AddPoly(Bad, 0, 0, {{0, -1, -1}, {7, -1, -1}, {0, -1, -1}});
    AddPoly(Bad, 0, 3, {{0, -1, -1}, {0, -1, -1}, {0, -1, -1}});
    AddPoly(Bad, 0, 0, {{0, -1, -1}, {0, -1, -1}, {0, -1, -1}});
    EXPECT_EQ(Body(Save(Bad)), (std::vector<std::string>{"g o", "v 0.000000 0.000000 0.000000", "# 1 positions",
                                                         "# 0 texture coordinates", "# 0 normals", "f 1 1 1",
                                                         "# 1 faces"}))
        << "polygons with a missing position or object are left out";
}

TEST_F(ObjWriteTest, MorphFilesStayInTheFolder) {
    cMeshConatainer *m = TwoObjectMesh();
    const cVec3 First = m->Positions[0];
    // A morph's name becomes part of a file name, with slashes and backslashes turned into '_'.
    // "../../evil" gives "mesh_.._.._evil.obj", which is one name in the folder and no path out of
    // it.
    for (const char *Name : {"smile", "../../evil", "a/b\\c"}) {
        comms::OneMorph *Morph = new comms::OneMorph();
        Morph->Name = Name;
        Morph->Offsets.SetCount(m->Positions.Count(), cVec3(0.1f, 0.2f, 0.3f));
        m->Morphs.Add(Morph);
    }
    ASSERT_FALSE(Save(*m, "mesh.obj").empty());
    // Saving uses up the mesh's morphs: the list is empty afterwards. The base positions must come
    // back exactly, although the morph files hold them with the offsets added.
    EXPECT_TRUE(m->Morphs.IsEmpty());
    EXPECT_EQ(m->Positions[0].x, First.x);
    EXPECT_EQ(m->Positions[0].z, First.z);
    for (const char *File : {"mesh_smile.obj", "mesh_smile.mtl", "mesh_.._.._evil.obj", "mesh_a_b_c.obj"}) {
        EXPECT_FALSE(pelmtest::ReadFile(Dir.File(File)).empty()) << File;
    }
    cMeshConatainer *Smile = cMeshIO::LoadMesh(Dir.File("mesh_smile.obj").c_str());
    ASSERT_NE(Smile, nullptr);
    EXPECT_NEAR(Smile->Positions[0].y, First.y + 0.2f, 1e-6);
    delete Smile;
    delete m;
}

// A save that cannot be completed (here the file size limit stands in for a full disk)
// keeps the old OBJ and MTL, which name the same materials; nothing is left beside them.
TEST_F(ObjWriteTest, FailedSaveKeepsTheOldPair) {
    cMeshConatainer *m = TwoObjectMesh();
    ASSERT_FALSE(Save(*m, "pair.obj").empty());
    const std::string OldObj = pelmtest::ReadFile(Dir.File("pair.obj"));
    const std::string OldMtl = pelmtest::ReadFile(Dir.File("pair.mtl"));
    ASSERT_FALSE(OldMtl.empty());
    // A bigger mesh with other material names: its MTL is small, its OBJ is not.
    for (int i = 0; i < m->Surfaces.Count(); i++) {
        m->Surfaces[i].Name = ("renamed" + std::to_string(i)).c_str();
    }
    // The 15000 new positions take at least 30 bytes a line, some 450000 bytes, far over the 64 KB
    // limit set below. The MTL with its two materials stays under it, so the failure comes when
    // one of the two files could already be complete.
    for (int i = 0; i < 5000; i++) {
        const int n = m->Positions.Count();
        m->Positions.Add(cVec3(float(i), 1, 2));
        m->Positions.Add(cVec3(1, float(i), 2));
        m->Positions.Add(cVec3(1, 2, float(i)));
        AddPoly(*m, 0, 0, {{n, -1, -1}, {n + 1, -1, -1}, {n + 2, -1, -1}});
    }
    // The limit applies to a whole process and could not be raised again without privileges, so a
    // child takes it on and the test process stays free to save again.
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        // By default this signal ends the process at the limit. Ignored, it lets the write fail
        // with an error that SaveMesh can report.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit Limit = {64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &Limit);
        // Status 0 means that the save failed, as it should. _exit skips destructors and exit
        // handlers, so the child does not clean up the folder that the parent still checks.
        _exit(cMeshIO::SaveMesh(*m, Dir.File("pair.obj").c_str()) ? 1 : 0);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0) << "the save must report its failure";
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("pair.obj")), OldObj);
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("pair.mtl")), OldMtl);
    int Files = 0;
    for (const auto &Each : std::filesystem::directory_iterator(Dir.Path())) {
        Files += Each.is_regular_file() ? 1 : 0;
    }
    // The OBJ and the MTL; a temporary file left over would make it more.
    EXPECT_EQ(Files, 2);
    // Without the limit both change together.
    ASSERT_FALSE(Save(*m, "pair.obj").empty());
    EXPECT_NE(pelmtest::ReadFile(Dir.File("pair.mtl")).find("newmtl renamed0"), std::string::npos);
    delete m;
}

TEST_F(ObjWriteTest, FormattersWritePointsInAnyLocale) {
    GermanLocale German;
    if (!German.Active()) GTEST_SKIP() << "de_DE.UTF-8 is not available";
    EXPECT_STREQ(comms::WriteFloat(1.5f), "1.500000");
    EXPECT_STREQ(comms::Write2Floats(1.5f, -2.25f), "1.500000 -2.250000");
    EXPECT_STREQ(comms::Write4Floats(1, 2, 3, 0.5f), "1.000000 2.000000 3.000000 0.500000");
    // The longest case: a sign, 39 digits, a point and six decimals are 47 characters, so four
    // values with three blanks need 191.
    const std::string Big = comms::Write4Floats(-3.4e38f, -3.4e38f, -3.4e38f, -3.4e38f);
    EXPECT_EQ(std::count(Big.begin(), Big.end(), '.'), 4) << "the largest values fit whole";
    // sfloat turns what is not finite into 0 and passes other values on. The formatters do no such
    // thing themselves: the next test expects them to print infinity and NaN as the C library
    // does.
    EXPECT_EQ(comms::sfloat(std::nanf("")), 0.0f);
    EXPECT_EQ(comms::sfloat(-std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(comms::sfloat(-3.0f), -3.0f);
}

// The formatters give the C library's "%f" text, digit for digit, on values whose sixth
// decimal rounds, on both zeros, on the float extremes and on what is not a number.
TEST_F(ObjWriteTest, FormattersMatchTheCLibrary) {
    const float Rows[] = {0.0f,       -0.0f,     0.0000005f, 0.0000015f, -0.0000025f, 1.0f / 3.0f, 2.5e-7f,
                          123456.789f, 1e30f,    -3.4028235e38f, 1.1754944e-38f, 16777217.0f, 0.1f,
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::nanf("")};
    for (const float a : Rows) {
        // Pairing each value with each other one shows that the length or sign of the first does
        // not affect the second.
        for (const float b : Rows) {
            char Theirs[256];
            std::snprintf(Theirs, sizeof Theirs, "%f %f", double(a), double(b));
            EXPECT_STREQ(comms::Write2Floats(a, b), Theirs) << a << " " << b;
        }
        char One[128];
        std::snprintf(One, sizeof One, "%f", double(a));
        EXPECT_STREQ(comms::WriteFloat(a), One) << a;
    }
}

TEST_F(ObjWriteTest, WrittenFilesReadBackAndAreReadByAnotherReader) {
    comms::cMeshConatainer::PlaneArgs Args;
    cMeshConatainer *Plane = cMeshConatainer::GenPlane(Args);
    ASSERT_NE(Plane, nullptr);
    // An object is added because a mesh without objects is saved without its faces.
    Plane->Objects.Add(Obj("plane"));
    cMeshConatainer *Two = TwoObjectMesh();
    struct Row {
        const char *File;
        cMeshConatainer *Mesh;
    } Rows[] = {{"plane.obj", Plane}, {"two.obj", Two}};
    for (const Row &r : Rows) {
        for (bool UnderGerman : {false, true}) {
            // The guard is made in both rounds, so that its destructor also undoes the switch to
            // "C" in the first one.
            GermanLocale German;
            if (!UnderGerman) std::setlocale(LC_ALL, "C");
            if (UnderGerman && !German.Active()) continue;
            ASSERT_FALSE(Save(*r.Mesh, r.File).empty()) << r.File;
            cMeshConatainer *Back = cMeshIO::LoadMesh(Dir.File(r.File).c_str());
            ASSERT_NE(Back, nullptr) << r.File;
            // The reader numbers in written order; both test meshes are written in index order.
            cMeshConatainer Expect;
            Expect.Positions.Copy(r.Mesh->Positions);
            Expect.TexCoords.Copy(r.Mesh->TexCoords);
            Expect.Normals.Copy(r.Mesh->Normals);
            Expect.Objects.Copy(r.Mesh->Objects);
            Expect.Polys.Copy(r.Mesh->Polys);
            for (int H = 0; H < Expect.Polys.Count(); H += Expect.Polys[H][0] + 1) {
                // The low 16 bits are the surface and the bits above them the UV set. Surface 1
                // becomes 1 + 65536 = 65537, while surface 0 stays 0.
                const int s = Expect.Polys[H][1] & 0xFFFF;
                Expect.Polys[H][1] = s + s * 65536; // each surface gets its own UV set on loading
            }
            ExpectSameMesh(Expect, *Back);
            const int Surfaces = r.Mesh->Surfaces.Count();
            ASSERT_EQ(Back->Surfaces.Count(), Surfaces > 0 ? Surfaces : 1);
            for (int s = 0; s < Surfaces; s++) {
                EXPECT_STREQ(Back->Surfaces[s].Name.ToCharPtr(), r.Mesh->Surfaces[s].Name.ToCharPtr());
                // Loading puts the OBJ's folder in front of the texture name, so just the last
                // part is compared with "blue.png".
                EXPECT_EQ(Back->Surfaces[s].Maps[0].FileName.GetFileName().ToCharPtr(),
                          std::string(r.Mesh->Surfaces[s].Maps[0].FileName.ToCharPtr()));
            }
            delete Back;
        }
        Counts Raw, Processed;
        // Both meshes are freed here because the skip leaves the test before the deletes at its
        // end.
        if (!AssimpCounts(Dir.File(r.File), true, &Raw) || !AssimpCounts(Dir.File(r.File), false, &Processed)) {
            delete Plane;
            delete Two;
            GTEST_SKIP() << "assimp info is not available";
        }
        // Vertices are compared raw, where each corner counts as one. For the processed file just
        // faces and materials are checked.
        const Counts OursRaw = Expected(*r.Mesh, true);
        EXPECT_EQ(Raw.Vertices, OursRaw.Vertices) << r.File;
        EXPECT_EQ(Raw.Faces, OursRaw.Faces) << r.File;
        const Counts Ours = Expected(*r.Mesh, false);
        EXPECT_EQ(Processed.Faces, Ours.Faces) << r.File;
        EXPECT_EQ(Processed.Materials, Ours.Materials) << r.File;
    }
    delete Plane;
    delete Two;
}

// Names that end in a backslash are written so that the line does not go on with the next:
// they read back as the same names with every face, here and in another reader.
TEST_F(ObjWriteTest, NamesEndingInABackslashReadBack) {
    const std::string V3 = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";
    // A backslash right before a line end joins the next line to it. In these texts a blank, a
    // comment or the end of the text follows it, so it belongs to the name, and the writer has to
    // keep it apart from its own line ends in the same way.
    const struct {
        std::string Text;
        std::vector<std::string> Surfaces, Objects;
    } Rows[] = {
        // The material name is only a backslash, kept by the blank after it.
        {V3 + "usemtl \\ \nf 1 2 3\n", {"\\"}, {"default"}},
        {V3 + "g x\\ \nusemtl a\\ \nf 1 2 3\nusemtl b\\\\ \nf 2 4 3\n", {"a\\", "b\\\\"}, {"x\\"}},
        {V3 + "usemtl a\\#comment\nf 1 2 3\ng y\\", {"a\\"}, {"default", "y\\"}},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Text);
        ASSERT_TRUE(pelmtest::WriteFile(Dir.File("in.obj"), r.Text));
        std::unique_ptr<cMeshConatainer> In(cMeshIO::LoadMesh(Dir.File("in.obj").c_str()));
        ASSERT_NE(In, nullptr);
        const int Faces = In->GetPolyCount();
        ASSERT_FALSE(Save(*In, "out.obj").empty());
        std::unique_ptr<cMeshConatainer> Back(cMeshIO::LoadMesh(Dir.File("out.obj").c_str()));
        ASSERT_NE(Back, nullptr);
        EXPECT_EQ(Back->GetPolyCount(), Faces);
        ASSERT_EQ(Back->Surfaces.Count(), int(r.Surfaces.size()));
        for (int i = 0; i < Back->Surfaces.Count(); i++) {
            EXPECT_STREQ(Back->Surfaces[i].Name.ToCharPtr(), r.Surfaces[size_t(i)].c_str());
        }
        // Only objects that hold faces are written.
        for (int i = 0; i < Back->Objects.Count(); i++) {
            EXPECT_NE(std::find(r.Objects.begin(), r.Objects.end(), Back->Objects[i].Name.ToCharPtr()), r.Objects.end())
                << Back->Objects[i].Name.ToCharPtr();
        }
        Counts Theirs;
        if (!AssimpCounts(Dir.File("out.obj"), true, &Theirs)) GTEST_SKIP() << "assimp info is not available";
        EXPECT_EQ(Theirs.Faces, Faces);
        // It lists the materials by name, each quoted on a line of its own.
        const std::string Info = pelmtest::CommandOutput("assimp info '" + Dir.File("out.obj") + "' -r");
        for (const std::string &Name : r.Surfaces) {
            // The closing quote and blank make the match exact: a name that lost a backslash or
            // took in part of the next line is not found.
            EXPECT_NE(Info.find("\n    '" + Name + "' "), std::string::npos) << Name;
        }
    }
}

// The export ends by waiting for the background file writer: a queued write that failed is
// reported by this export, and nothing is left pending after it.
TEST_F(ObjWriteTest, WaitsForTheBackgroundWriter) {
    MT_ChunksWriter::Install();
    MT_ChunksWriter::SkipMode = false;
    ASSERT_EQ(MT_ChunksWriter::EndAll(), 0);
    // Writes to this device fail as on a full disk, so the queued block is bound to give the
    // background writer an error.
    const int Full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_NE(Full, -1);
    char Data[] = "queued";
    ASSERT_EQ(MT_ChunksWriter::AddToQueue(Data, int(sizeof Data), Full, nullptr, nullptr), 0);
    // The close is queued behind the data, so the writer closes the file after trying to write;
    // the test must not close it as well.
    ASSERT_EQ(MT_ChunksWriter::AddClose(Full, nullptr, nullptr), 0);
    cMeshConatainer m;
    m.Positions.Add(cVec3(0, 0, 0));
    m.Positions.Add(cVec3(1, 0, 0));
    m.Positions.Add(cVec3(0, 1, 0));
    m.Objects.Add(Obj("body"));
    m.Surfaces.Add(Surf("skin"));
    AddPoly(m, 0, 0, {{0, -1, -1}, {1, -1, -1}, {2, -1, -1}});
    // The mesh itself is valid, so the empty answer comes from the queued write. The EndAll after
    // it returns 0 because the export has already collected that error.
    EXPECT_EQ(Save(m), "");
    EXPECT_EQ(MT_ChunksWriter::EndAll(), 0);
}
