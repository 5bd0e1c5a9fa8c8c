// The OBJ and MTL writers on small meshes: line counts per level, shared edge points, the
// sampled places, the MTL text, material and group lines, number format, failures and routes.
#include "app/core/FillEdges.h"
#include "app/export/ObjWriters.h"
#include "app/files/FileServices.h"
#include "comms/image/cImageCodecs.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshObj.h"
#include "tests/app/paintmesh/GridFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {

// The parts of an OBJ text the tests look at.
struct ObjText {
    std::vector<std::string> Lines;
    std::vector<cVec3> v, vn;
    std::vector<cVec2> vt;
    std::vector<std::vector<std::array<int, 3>>> f; // 1-based numbers as written
    // Counts the lines that start with the tag and a blank. The added blank keeps "v" from also
    // counting "vt" and "vn" lines.
    int Count(const char *Tag) const {
        const std::string t = std::string(Tag) + " ";
        int n = 0;
        for (const std::string &l : Lines) {
            n += l.compare(0, t.size(), t) == 0;
        }
        return n;
    }
};

// Returns the file's bytes unchanged, as the binary mode leaves line ends alone. A file that
// cannot be opened gives an empty string, so comparisons fail instead of the read.
std::string ReadText(const std::filesystem::path &p) {
    std::ifstream In(p, std::ios::binary);
    std::stringstream s;
    s << In.rdbuf();
    return s.str();
}

// Keeps every line in Lines and also sorts the v, vn, vt and f lines into numbers. Corner numbers
// stay 1-based, so callers subtract 1 before they index. Extraction by word skips the blank at the
// end of a face line, which therefore adds no extra corner.
ObjText Parse(const std::string &Text) {
    ObjText o;
    std::istringstream In(Text);
    std::string Line;
    while (std::getline(In, Line)) {
        o.Lines.push_back(Line);
        std::istringstream l(Line);
        std::string Tag;
        l >> Tag;
        if (Tag == "v" || Tag == "vn") {
            cVec3 p;
            l >> p.x >> p.y >> p.z;
            (Tag == "v" ? o.v : o.vn).push_back(p);
        } else if (Tag == "vt") {
            cVec2 t;
            l >> t.x >> t.y;
            o.vt.push_back(t);
        } else if (Tag == "f") {
            std::vector<std::array<int, 3>> Face;
            std::string c;
            while (l >> c) {
                // Starts at zero, so a part that sscanf does not reach stays 0, which is no valid
                // OBJ number.
                std::array<int, 3> n{};
                std::sscanf(c.c_str(), "%d/%d/%d", &n[0], &n[1], &n[2]);
                Face.push_back(n);
            }
            o.f.push_back(Face);
        }
    }
    return o;
}

// The tolerance must cover both the six written decimals and float steps: near 30, the largest
// offset used here, neighbouring floats are already about 1.9e-6 apart.
void ExpectNear(const cVec3 &a, const cVec3 &b, const std::string &Why) {
    EXPECT_NEAR(a.x, b.x, 2e-6f) << Why;
    EXPECT_NEAR(a.y, b.y, 2e-6f) << Why;
    EXPECT_NEAR(a.z, b.z, 2e-6f) << Why;
}

// Gives each test a folder of its own and small meshes built into m. A test builds with Row or
// TurnedPair, which both end in Finish, then calls Write to save to Obj and get the parsed text
// back.
class ObjFiles : public GridMeshTest {
protected:
    void SetUp() override {
        GridMeshTest::SetUp();
        comms::RegisterImageCodecs();
        // mkdtemp replaces the six X's in place, so the template has to be a writable string that
        // ends in them.
        std::string t = (std::filesystem::temp_directory_path() / "objwritersXXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        Dir = t;
        Obj = Dir / "scene.obj";
        // The flag is static and thus shared by all meshes. It is kept here and put back in
        // TearDown, so a test may change it freely.
        UseOriginal = PolyMesh::UseOriginalUVforExport;
        PolyMesh::UseOriginalUVforExport = false;
    }
    void TearDown() override {
        PolyMesh::UseOriginalUVforExport = UseOriginal;
        std::filesystem::remove_all(Dir);
        GridMeshTest::TearDown();
    }
    // nx x 1 unit quads, grids of 4 x 4 points lifted by z = 1 + x y / 4.
    void Row(int nx) {
        meshbuild::QuadGrid(m, nx, 1);
        Finish(1.0f / (4.0f * float(nx)), 1.0f);
    }
    // Two unit quads; the second one's corner loop starts at its far top corner, so that it
    // walks the shared side the other way. With Seam it has corners of its own on that side.
    void TurnedPair(bool Seam) {
        // Positions and corners are numbered alike, row by row: 0 to 2 at y = 0 and 3 to 5 at y =
        // 1. The face lists below rely on this, so the mesh must be empty beforehand.
        for (int j = 0; j <= 1; j++) {
            for (int i = 0; i <= 2; i++) {
                meshbuild::Corner(m, unsigned(m.AddVertexPos(cVec3(float(i), float(j), 0))), float(i) / 2, float(j));
            }
        }
        // Positions 1 and 4 are the ends of the shared side. With Seam the second face gets new
        // corners there with the same coordinates, which makes 8 corners over 6 positions.
        unsigned int c1 = 1, c4 = 4;
        if (Seam) {
            c1 = meshbuild::Corner(m, 1, 0.5f, 0.0f);
            c4 = meshbuild::Corner(m, 4, 0.5f, 1.0f);
        }
        meshbuild::Face(m, {0, 1, 4, 3});
        // The shared side is the second one of both loops: 1 to 4 in the first face, 4 to 1 here.
        meshbuild::Face(m, {5, c4, c1, 2});
        // Each quad is 1/2 wide in u, so a step of 1/8 is a quarter of it.
        Finish(1.0f / 8.0f, 1.0f);
    }
    // Builds the point grids and then overwrites their heights and normals. Both depend on x and y
    // alone, so points of different faces at one place agree, while a sample taken at a wrong
    // place shows up.
    void Finish(float divf, float Lift) {
        OneNormalPerPosition();
        BuildGrids(divf);
        for (int f = 0; f < m.Faces.Count(); f++) {
            FaceInfo &F = m.Faces[f];
            ASSERT_GT(F.GridW * F.GridH, 0);
            for (int i = 0; i < F.GridW * F.GridH; i++) {
                cVec3 &p = F.Points[i].Pos;
                // With Lift 1 the height is 1 at the origin, 1.25 at (1, 1) and 1.5 at (2, 1), so
                // the surface is curved and not a plane.
                p.z = Lift * (1.0f + p.x * p.y / 4.0f);
                F.Points[i].Normal = cVec3::Normalize(cVec3(p.x, 1, 2));
            }
        }
        // Tests name object 0, so there has to be one. The check keeps a second build on the same
        // mesh from adding another.
        if (m.Objects.Count() == 0) {
            m.Objects.Add(new OneSubObject);
        }
    }
    // ASSERT macros need a void function, so a failed save is only recorded and whatever Obj holds
    // is parsed.
    ObjText Write(int Level) {
        EXPECT_TRUE(m.SaveHiPolyObjFile(Obj.string().c_str(), Level, true));
        return Parse(ReadText(Obj));
    }
    std::filesystem::path Dir, Obj;
    bool UseOriginal = false;
};

} // namespace

// A face is cut into n = 8 >> Level cells a side, which gives n * n quads, (n - 1)^2 inner points
// and n - 1 points on each edge. Two faces at level 1 have n = 4: 6 corners, 2 * 9 inner points
// and 7 edges * 3 points. With the seam the coordinates see 8 corners and 8 edges, hence 8 + 18 +
// 24.
TEST_F(ObjFiles, LinesPerLevel) {
    const struct {
        int Faces, Level;
        bool Turned, Seam;
        int v, vt, f;
        const char *Why;
    } Rows[] = {
        {1, 3, false, false, 4, 4, 1, "one quad a face: no inner or edge points"},
        {1, 2, false, false, 4 + 1 + 4, 4 + 1 + 4, 4, "level 2"},
        {1, 1, false, false, 4 + 9 + 12, 4 + 9 + 12, 16, "level 1: 16 quads"},
        {1, 0, false, false, 4 + 49 + 28, 4 + 49 + 28, 64, "level 0: 64 quads"},
        {2, 1, false, false, 6 + 18 + 21, 6 + 18 + 21, 32, "two faces share a side's 3 points"},
        {2, 1, true, false, 6 + 18 + 21, 6 + 18 + 21, 32, "also when they walk it the other way"},
        {2, 1, true, true, 6 + 18 + 21, 8 + 18 + 24, 32, "a seam shares positions, not coordinates"},
    };
    for (const auto &r : Rows) {
        // All rows share one mesh, and TurnedPair needs its numbering to start at 0.
        m.Clear(true);
        if (r.Turned) {
            TurnedPair(r.Seam);
        } else {
            Row(r.Faces);
        }
        const ObjText o = Write(r.Level);
        EXPECT_EQ(o.Lines.front(), "mtllib scene.mtl") << r.Why;
        EXPECT_EQ(int(o.v.size()), r.v) << r.Why;
        EXPECT_EQ(int(o.vn.size()), r.v) << r.Why << ": a normal per position";
        EXPECT_EQ(int(o.vt.size()), r.vt) << r.Why;
        EXPECT_EQ(int(o.f.size()), r.f) << r.Why;
        // No place is written twice and every one is used.
        std::set<std::array<float, 3>> Places;
        // A place written twice would collapse in the set and make it smaller than the row's
        // count. Coordinates get no such check, since a seam repeats equal values on purpose.
        for (const cVec3 &p : o.v) {
            Places.insert({p.x, p.y, p.z});
        }
        EXPECT_EQ(int(Places.size()), r.v) << r.Why;
        std::set<int> Used, UsedT;
        for (const auto &Face : o.f) {
            ASSERT_EQ(Face.size(), 4u) << r.Why;
            for (const auto &c : Face) {
                EXPECT_EQ(c[0], c[2]) << r.Why << ": the normal has the position's number";
                Used.insert(c[0]);
                UsedT.insert(c[1]);
            }
        }
        EXPECT_EQ(int(Used.size()), r.v) << r.Why;
        EXPECT_EQ(int(UsedT.size()), r.vt) << r.Why;
        // The project's own reader takes every face.
        const std::string Text = ReadText(Obj);
        // The decoded mesh is owned here. Its polygon count must equal the number of f lines, so
        // quads have to come back as single polygons.
        std::unique_ptr<comms::cMeshConatainer> Back(
            comms::cMeshObj::DecodeText("scene", Text.c_str(), Text.size(), nullptr, 0));
        ASSERT_NE(Back, nullptr) << r.Why;
        EXPECT_EQ(Back->GetPolyCount(), r.f) << r.Why;
        EXPECT_TRUE(Back->IsValid(true)) << r.Why;
    }
}

// Each cell corner lies where the grid surface is at its place in the face, shifted by the
// mesh's offset; coordinates are the corners' bilinear blend; face lines end in a blank.
TEST_F(ObjFiles, CellsSampleTheGridSurface) {
    TurnedPair(false);
    m.ExportOffset = cVec3(10, 20, 30);
    // Places in a face are counted in eighths of its side; a level 1 cell is 2 of them wide.
    const int s = 2;
    const ObjText o = Write(1);
    for (const std::string &l : o.Lines) {
        if (l.rfind("f ", 0) == 0) {
            EXPECT_EQ(l.back(), ' ') << "a blank before the line feed";
        }
    }
    static const int Corner[4][2] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    for (int f = 0; f < 2; f++) {
        unsigned int e[4];
        FaceCornerEntries(m, unsigned(f), e, 4);
        for (int Cell = 0; Cell < 16; Cell++) {
            // Cells run row by row along the face's first side. Cell 6 gives a = 4 and b = 2, so
            // its corners are (4, 2), (6, 2), (6, 4) and (4, 4).
            const int a = (Cell % 4) * s, b = (Cell / 4) * s;
            const int At[4][2] = {{a, b}, {a + s, b}, {a + s, b + s}, {a, b + s}};
            const auto &Face = o.f[size_t(f * 16 + Cell)];
            for (int k = 0; k < 4; k++) {
                const float u = float(At[k][0]) / 8, v = float(At[k][1]) / 8;
                const std::string Why = "face " + std::to_string(f) + " at (" + std::to_string(At[k][0]) + ", " +
                                        std::to_string(At[k][1]) + ")";
                cVec2 c[4];
                for (int q = 0; q < 4; q++) {
                    c[q] = m.Corners[int(e[q])].UV;
                }
                // The bilinear blend in corner order: u = v = 1 leaves exactly c[2], and v = 0
                // runs from c[0] to c[1].
                const cVec2 uv = c[0] + (c[1] - c[0]) * u + (c[3] - c[0]) * v + (c[0] + c[2] - c[1] - c[3]) * (u * v);
                EXPECT_NEAR(o.vt[size_t(Face[size_t(k)][1] - 1)].x, uv.x, 1e-6f) << Why;
                EXPECT_NEAR(o.vt[size_t(Face[size_t(k)][1] - 1)].y, uv.y, 1e-6f) << Why;
                // At a face corner the file must reuse the mesh's own numbers, position and corner
                // entry alike, shifted by 1. The place itself is not compared with the grid there,
                // because the writer treats mesh corners differently from sampled points.
                bool AtCorner = false;
                for (int q = 0; q < 4; q++) {
                    if (At[k][0] == Corner[q][0] && At[k][1] == Corner[q][1]) {
                        AtCorner = true;
                        EXPECT_EQ(Face[size_t(k)][0] - 1, int(m.Corners[int(e[q])].PosIndex)) << Why;
                        EXPECT_EQ(Face[size_t(k)][1] - 1, int(e[q])) << Why;
                    }
                }
                if (!AtCorner) {
                    // The offset moves positions only; the normals on the next line are compared
                    // without it.
                    ExpectNear(o.v[size_t(Face[size_t(k)][0] - 1)], m.GetInterpPointPos(f, u, v) + m.ExportOffset, Why);
                    ExpectNear(o.vn[size_t(Face[size_t(k)][0] - 1)], m.GetInterpPointN(f, u, v), Why);
                }
            }
        }
    }
}

// A vertex inside the mesh is pulled toward the grid surface at its four face corners; the
// mesh's own corners on open edges stay.
TEST_F(ObjFiles, CornersMoveTowardTheGrid) {
    LiftedPatch([](const cVec3 &p) { return p.x + 10.0f * p.y; });
    // Equal normals on all 4 x 4 points make the expected sum at the centre point straight up.
    for (int f = 0; f < m.Faces.Count(); f++) {
        for (int i = 0; i < 16; i++) {
            m.Faces[f].Points[i].Normal = cVec3(0, 0, 1);
        }
    }
    // This mesh does not go through Finish, so the object is added by hand.
    m.Objects.Add(new OneSubObject);
    const ObjText o = Write(3);
    // Level 3 adds no inner or edge points, so the file holds just the 3 x 3 mesh positions and
    // number 4 is the centre. The assertion also guards the indexing below.
    ASSERT_EQ(o.v.size(), 9u);
    // The expected height is the mean of 4096 samples at 11 and one at 0, about 10.9973.
    ExpectNear(o.v[4], cVec3(1, 1, 11.0f * 4096.0f / 4097.0f), "the centre: 4 x 1024 samples at (1, 1, 11)");
    ExpectNear(o.v[0], cVec3(0, 0, 0), "an open corner samples itself");
    ExpectNear(o.vn[4], cVec3(0, 0, 1), "the corner normals summed and made unit");
}

// Each UV set gets a material block, also one with an empty name or no texture size, but only a
// set with a size gets a picture file.
TEST_F(ObjFiles, MtlBlocksAndTextures) {
    Row(1);
    const struct {
        const char *Name;
        int Size;
    } Sets[] = {{"Body", 0}, {"", 0}, {"Tex", 16}};
    for (const auto &s : Sets) {
        RTUVSet *Set = new RTUVSet;
        Set->Name = s.Name;
        Set->uvTexSizeX = Set->uvTexSizeY = s.Size;
        m.UVSets.Add(Set);
    }
    Write(2);
    // The blocks follow the order of the sets. Ke is written with a one-digit exponent, e+0, where
    // printf would give e+00, so a plain "%e" would break this comparison.
    std::string Want;
    for (const char *Name : {"Body", "", "Tex"}) {
        Want += std::string("newmtl ") + Name +
                "\nNs 100.000\nd 1.00000\nillum 2\nKd 1.00000 1.00000 1.00000\nKa 1.00000 1.00000 1.00000\n"
                "Ks 1.00000 1.00000 1.00000\nKe 0.00000e+0 0.00000e+0 0.00000e+0\nmap_Kd scene_" +
                Name + ".tga\n\n";
    }
    EXPECT_EQ(ReadText(Dir / "scene.mtl"), Want);
    std::set<std::string> Files;
    for (const auto &e : std::filesystem::directory_iterator(Dir)) {
        Files.insert(e.path().filename().string());
    }
    EXPECT_EQ(Files, (std::set<std::string>{"scene.obj", "scene.mtl", "scene_Tex.tga"}))
        << "a UV set without a texture size gets no texture";
    // Only a lower bound of one byte per texel, so the picture's format stays open.
    EXPECT_GT(std::filesystem::file_size(Dir / "scene_Tex.tga"), 16u * 16u);
    EXPECT_EQ(m.ExportUVSet, -2) << "the default choice again";
    EXPECT_EQ(AutoUseFillPrevResult, 0);
}

// With the imported layout, faces name their material and group when it changes.
TEST_F(ObjFiles, MaterialAndGroupLines) {
    Row(2);
    for (const char *Name : {"Skin", "Cloth"}) {
        OneMaterial *Mtl = new OneMaterial;
        Mtl->Name = Name;
        m.Materials.Add(Mtl);
    }
    m.Objects[0]->Name = "Head";
    OneSubObject *Hat = new OneSubObject;
    Hat->Name = "Hat";
    m.Objects.Add(Hat);
    m.Faces[1].MtlIndex = 1;
    m.Faces[1].ObjIndex = 1;
    // At level 2 each face gives four f lines. The names come once before the first of them,
    // material before group, and return only when the next face differs.
    const std::vector<std::string> Want = {"usemtl Skin", "g Head", "f", "f", "f", "f",
                                           "usemtl Cloth", "g Hat", "f", "f", "f", "f"};
    for (bool Original : {false, true}) {
        PolyMesh::UseOriginalUVforExport = Original;
        const ObjText o = Write(2);
        std::vector<std::string> Got;
        for (const std::string &l : o.Lines) {
            if (l.rfind("usemtl ", 0) == 0 || l.rfind("g ", 0) == 0) {
                Got.push_back(l);
            } else if (l.rfind("f ", 0) == 0) {
                Got.push_back("f");
            }
        }
        if (Original) {
            EXPECT_EQ(Got, Want);
        } else {
            EXPECT_EQ(o.Count("usemtl") + o.Count("g"), 0);
        }
    }
}

// Numbers keep '.' under a locale that writes decimal commas.
TEST_F(ObjFiles, DecimalPointsUnderACommaLocale) {
    Row(1);
    m.ExportOffset = cVec3(0.5f, 0.25f, 0);
    // Copied into a string because a later setlocale call may overwrite the text it returned.
    const std::string Old = std::setlocale(LC_NUMERIC, nullptr);
    // Where the locale is not installed the call returns null and changes nothing; the test then
    // still checks the format under the old locale.
    const bool Comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (Comma) {
        char b[16];
        std::snprintf(b, sizeof b, "%.1f", 0.5);
        EXPECT_STREQ(b, "0,5") << "the locale is in effect";
    }
    const ObjText o = Write(1);
    // The locale belongs to the whole process, so it is put back before the checks.
    std::setlocale(LC_NUMERIC, Old.c_str());
    // The first position is the mesh corner (0, 0, 0) plus the offset. Its z stays 0 although the
    // grid is lifted to 1 there, as this corner lies on open edges.
    EXPECT_EQ(o.Lines[1], "v 0.500000 0.250000 0.000000");
    EXPECT_EQ(ReadText(Obj).find(','), std::string::npos);
}

// A refused save must leave the earlier OBJ text as it was, create no folder and leave no extra
// file. The bad levels use the good path, so only the level can be the reason for the refusal.
TEST_F(ObjFiles, FailuresKeepTheOldFile) {
    Row(1);
    Write(3);
    const std::string Before = ReadText(Obj);
    const struct {
        std::filesystem::path Path;
        int Level;
        const char *Why;
    } Rows[] = {
        {Obj, 4, "a level past 3"},
        {Obj, -1, "a negative level"},
        {Dir / "missing" / "scene.obj", 1, "a folder that does not exist"},
    };
    for (const auto &r : Rows) {
        EXPECT_FALSE(m.SaveHiPolyObjFile(r.Path.string().c_str(), r.Level, true)) << r.Why;
        EXPECT_FALSE(std::filesystem::exists(Dir / "missing")) << r.Why;
    }
    EXPECT_FALSE(m.SaveHiPolyObjFile(nullptr, 1, true));
    EXPECT_EQ(ReadText(Obj), Before);
    // The mesh has no UV sets here and so no textures, which leaves two files from the first save.
    size_t Entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(Dir)) {
        Entries += e.is_regular_file();
    }
    EXPECT_EQ(Entries, 2u) << "the OBJ and MTL files, no temporary left";
}

// The plain writer: the faces of a corner table as stored.
TEST_F(ObjFiles, PlainObjOfTheStoredMesh) {
    Row(1);
    m.ExportOffset = cVec3(1, 0, 0);
    // One alternate position for four vertices: vertex 0 is written as (7, 8, 9) without the
    // offset, while vertex 1 falls back to (1, 0, 0) + (1, 0, 0).
    m.OrigPositions.Add(cVec3(7, 8, 9));
    ASSERT_TRUE(m.SaveObjFile(Obj.string().c_str(), m.FaceCorners, true, true));
    const ObjText o = Parse(ReadText(Obj));
    const std::vector<std::string> Head(o.Lines.begin(), o.Lines.begin() + 5);
    EXPECT_EQ(Head, (std::vector<std::string>{"# 4 position verts, 4 normal verts, 4 uv-verts 1 faces",
                                              "mtllib scene.mtl", "usemtl scene", "v 7.000000 8.000000 9.000000",
                                              "v 2.000000 0.000000 0.000000"}))
        << "the alternate position where there is one, else position plus offset";
    // Positions are numbered row by row but the face runs around its border, hence 1, 2, 4, 3.
    // Unlike the lines of SaveHiPolyObjFile, this one ends without a blank.
    EXPECT_EQ(o.Lines.back(), "f 1/1/1 2/2/2 4/4/4 3/3/3");
    EXPECT_EQ(o.Count("vt"), 4);
    EXPECT_EQ(o.Count("vn"), 4);
}

namespace {

std::string LastOther;
// Stands for a route installed earlier. It notes the name and answers false, which tells it apart
// from the writers' own true.
bool OtherRoute(const char *Name, PolyMesh &, const char *, int) {
    LastOther = Name;
    return false;
}

} // namespace

TEST_F(ObjFiles, RoutedCommands) {
    Row(1);
    RTUVSet *Set = new RTUVSet;
    Set->Name = "UV";
    Set->uvTexSizeX = Set->uvTexSizeY = 8;
    m.UVSets.Add(Set);
    m.ExportUVSet = 0;
    const auto Saved = MapRoutes_Services::Route;
    // Has to be set before InstallObjWriters, which keeps the route it finds for names it does not
    // handle.
    MapRoutes_Services::Route = OtherRoute;
    InstallObjWriters();
    const std::string Color = (Dir / "c.tga").string(), Spec = (Dir / "s.tga").string(), Mid = (Dir / "m.obj").string();
    EXPECT_TRUE(MapRoutes_Services::Route("SaveDiffuseAndSpecular", m, Color.c_str(), 1));
    EXPECT_TRUE(MapRoutes_Services::Route("SaveDiffuseAndSpecular", m, Spec.c_str(), 0));
    // The last argument is the level here; the four f lines checked below show that 2 arrived.
    EXPECT_TRUE(MapRoutes_Services::Route("SaveHiPolyObjFile", m, Obj.string().c_str(), 2));
    EXPECT_TRUE(MapRoutes_Services::Route("SaveBigObjFile", m, Mid.c_str(), 0));
    EXPECT_FALSE(MapRoutes_Services::Route("SaveNormalmap", m, Obj.string().c_str(), 0));
    // The route is shared by the whole program, so it is put back before the results are checked.
    MapRoutes_Services::Route = Saved;
    EXPECT_EQ(LastOther, "SaveNormalmap") << "other names go on to the earlier route";
    EXPECT_EQ(Parse(ReadText(Obj)).f.size(), 4u) << "level 2";
    EXPECT_TRUE(std::filesystem::exists(Color));
    EXPECT_TRUE(std::filesystem::exists(Spec));
    EXPECT_FALSE(std::filesystem::exists(Mid)) << "the mid-poly writer writes nothing";
}
