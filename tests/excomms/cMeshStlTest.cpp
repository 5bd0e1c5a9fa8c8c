#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "excomms/cMeshStl.h"
#include "tests/excomms/MeshCodecTestUtil.h"

using comms::cMeshStl;
using comms::cVec3;
using meshtest::AddPoly;
using meshtest::cMeshConatainer;
using meshtest::Flat;
using meshtest::Put;

namespace {

using Mesh = std::unique_ptr<cMeshConatainer>;

// A binary STL: Header (padded to 80 bytes), the count Count, then the facets of Corners
// (three points each) with zero normals.
std::string BinaryStl(const std::string &Header, uint32_t Count, const std::vector<cVec3> &Corners) {
    std::string s = Header;
    s.resize(80, ' ');
    Put(s, Count);
    for (size_t i = 0; i + 2 < Corners.size(); i += 3) {
        for (int k = 0; k < 3; k++) Put(s, 0.0f);
        for (int k = 0; k < 3; k++) {
            Put(s, Corners[i + k].x), Put(s, Corners[i + k].y), Put(s, Corners[i + k].z);
        }
        Put(s, uint16_t(0));
    }
    return s;
}

std::string Facet(const char *a, const char *b, const char *c) {
    return std::string("facet normal 0 0 1\n outer loop\n  vertex ") + a + "\n  vertex " + b + "\n  vertex " + c +
           "\n endloop\nendfacet\n";
}

class StlTest : public meshtest::CodecTest {
protected:
    Mesh Read(const std::string &Bytes, const std::string &Name = "m.stl") {
        return Mesh(Decode(m_Codec, Bytes, Name));
    }
    cMeshStl m_Codec;
};

// Text files: positions welded, polygons, objects.
TEST_F(StlTest, ReadsText) {
    const struct {
        const char *Why;
        std::string Text;
        int Positions;
        std::vector<int> Polys;
        std::vector<std::string> Objects;
    } Rows[] = {
        {"two facets sharing an edge weld into 4 positions",
         "solid a\n" + Facet("0 0 0", "1 0 0", "0 1 0") + Facet("1 0 0", "1 1 0", "0 1 0") + "endsolid a\n", 4,
         {3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, 0, 0, 1, -1, -1, 3, -1, -1, 2, -1, -1},
         {"a"}},
        {"corners within 0.005 are one position, decimal commas read",
         "solid a\n" + Facet("0 0 0", "1 0 0", "0 1 0") + Facet("1,003 0 0", "1 1 0", "0 1.004 0") + "endsolid\n", 4,
         {3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, 0, 0, 1, -1, -1, 3, -1, -1, 2, -1, -1},
         {"a"}},
        {"two solids of one name give one object",
         "solid a\n" + Facet("0 0 0", "1 0 0", "0 1 0") + "endsolid a\nsolid a\n" + Facet("0 0 1", "1 0 1", "0 1 1") +
             "endsolid a\n",
         6, {3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, 0, 0, 3, -1, -1, 4, -1, -1, 5, -1, -1}, {"a"}},
        {"different names give two objects, each facet in its solid's",
         "solid a\n" + Facet("0 0 0", "1 0 0", "0 1 0") + "endsolid a\nsolid b\n" + Facet("0 0 1", "1 0 1", "0 1 1") +
             "endsolid b\n",
         6, {3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, 0, 1, 3, -1, -1, 4, -1, -1, 5, -1, -1}, {"a", "b"}},
        {"a solid without a name names its object \"\"; CR LF, comments and tabs",
         "solid\r\n\r\n# made by hand\r\nfacet normal 0 0 1\r\n\touter loop\r\n\tvertex 0 0 0 # first\r\n\tvertex 1 0 "
         "0\r\n\tvertex 0 1 0\r\n\tendloop\r\nendfacet\r\nendsolid\r\n",
         3, {3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1}, {""}},
        {"a line far longer than 80 bytes is one line",
         "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex " + std::string(200, ' ') +
             "1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid a\n",
         3, {3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1}, {"a"}},
        {"a facet of two corners is no polygon",
         "solid a\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\nendsolid a\n", 2, {}, {"a"}},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        const Mesh m = Read(r.Text);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Positions.Count(), r.Positions);
        EXPECT_EQ(Flat(*m), r.Polys);
        ASSERT_EQ(m->Objects.Count(), int(r.Objects.size()));
        for (size_t i = 0; i < r.Objects.size(); i++) EXPECT_STREQ(m->Objects[int(i)].Name.ToCharPtr(), r.Objects[i].c_str());
        ASSERT_EQ(m->Surfaces.Count(), 1);
        EXPECT_STREQ(m->Surfaces[0].Name.ToCharPtr(), "default");
        EXPECT_STREQ(m->Name.ToCharPtr(), Dir.File("m.stl").c_str());
    }
    const Mesh Welded = Read("solid a\n" + Facet("0 0 0", "1 0 0", "0 1 0") + Facet("1.003 0 0", "1 1 0", "0 1 0") +
                             "endsolid a\n");
    ASSERT_NE(Welded, nullptr);
    EXPECT_FLOAT_EQ(Welded->Positions[1].x, 1.0f) << "the position stored first stays";
}

// Binary files, and files that are refused.
TEST_F(StlTest, ReadsBinaryAndRefusesBadFiles) {
    const std::vector<cVec3> Two = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const struct {
        const char *Why;
        std::string Bytes;
        int Positions, Polygons; // -1: refused
        const char *Warning;
    } Rows[] = {
        {"two facets", BinaryStl("binary", 2, Two), 4, 2, nullptr},
        {"a header beginning with \"solid\" is still binary when the size says so",
         BinaryStl("solid made by another program", 2, Two), 4, 2, nullptr},
        {"a count of 0", BinaryStl("x", 0, {}), 0, 0, nullptr},
        {"bytes after the facets are left alone", BinaryStl("x", 2, Two) + "trailing", 4, 2, nullptr},
        {"a count larger than the file", BinaryStl("x", 3, Two), -1, 0, "fewer than the 3 facets"},
        {"a huge count", BinaryStl("x", 0xFFFFFFFFu, Two), -1, 0, "facets of its header"},
        {"a truncated facet", BinaryStl("x", 2, Two).substr(0, 84 + 75), -1, 0, "facets of its header"},
        {"shorter than a header and not text", "binary", -1, 0, "neither STL text"},
        {"text that ends inside a facet", "solid a\nfacet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 4 5 6", -1, 0,
         "ends inside a facet"},
        {"a vertex line of two numbers",
         "solid a\nfacet normal 0 0 1\nouter loop\nvertex 1 2\nendloop\nendfacet\nendsolid a\n", -1, 0,
         "Too few position coordinates: \"vertex 1 2\""},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        meshtest::Warnings().clear();
        const Mesh m = Read(r.Bytes);
        if (r.Positions < 0) {
            EXPECT_EQ(m, nullptr);
        } else {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->Positions.Count(), r.Positions);
            EXPECT_EQ(m->GetPolyCount(), r.Polygons);
            ASSERT_EQ(m->Surfaces.Count(), 1);
            EXPECT_STREQ(m->Surfaces[0].Name.ToCharPtr(), "default");
            EXPECT_TRUE(meshtest::CornersValid(*m));
        }
        if (r.Warning != nullptr) EXPECT_TRUE(Warned(r.Warning)) << r.Warning;
    }
    EXPECT_EQ(Read(""), nullptr) << "an empty file";
}

// A text file cut anywhere but right after an "endsolid" (where it looks whole) is refused
// with one line; a 23-byte file cut inside its first facet is the shortest case.
TEST_F(StlTest, CutTextFilesAreRefused) {
    const std::string Whole = "solid a\n" + Facet("0 0 0", "1 0 0", "0 1 0") + "endsolid a\nsolid b\n" +
                              Facet("0 0 1", "1 0 1", "0 1 1") + Facet("1 0 1", "1 1 1", "0 1 1") + "endsolid b\n";
    for (size_t n = 0; n < Whole.size(); n++) {
        const std::string Cut = Whole.substr(0, n);
        SCOPED_TRACE(Cut);
        // Whole when its last line is an "endsolid" line, with or without its name.
        const size_t LastLine = Cut.find_last_of('\n', Cut.empty() || Cut.back() != '\n' ? n : n - 2);
        const bool LooksWhole = Cut.compare(LastLine == std::string::npos ? 0 : LastLine + 1, 8, "endsolid") == 0;
        meshtest::Warnings().clear();
        const Mesh m = Read(Cut);
        if (LooksWhole) {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->GetPolyCount(), n < Whole.size() / 2 ? 1 : 3);
            EXPECT_TRUE(meshtest::Warnings().empty());
            continue;
        }
        EXPECT_EQ(m, nullptr);
        if (n == 0) continue; // no data at all: the registry reports the empty file
        ASSERT_EQ(meshtest::Warnings().size(), 1u);
        // A cut "solid" word is no STL text at all.
        EXPECT_NE(meshtest::Warnings()[0].find(n < 5 ? "neither STL text" : "is cut short"), std::string::npos)
            << meshtest::Warnings()[0];
    }
    EXPECT_EQ(Read(Whole.substr(0, 23)), nullptr) << "23 bytes, cut inside the first facet";
}

// Writing: binary for polygons, a text solid for none; the container is handed back unchanged.
TEST_F(StlTest, Writes) {
    cMeshConatainer Quad;
    Quad.Positions.Add(cVec3(0, 0, 0)), Quad.Positions.Add(cVec3(1, 0, 0)), Quad.Positions.Add(cVec3(1, 1, 0));
    Quad.Positions.Add(cVec3(0, 1, 0));
    AddPoly(Quad, {0, 1, 2, 3});
    const std::vector<int> Before = Flat(Quad);
    const std::string Bytes = Encode(m_Codec, Quad, "quad.stl");
    EXPECT_EQ(Flat(Quad), Before);
    ASSERT_EQ(Bytes.size(), 84u + 2 * 50);
    EXPECT_EQ(Bytes.substr(0, 22), "Exported from Pelmora\n");
    EXPECT_EQ(Bytes.substr(22, 58), std::string(58, ' '));
    uint32_t Count = 0;
    std::memcpy(&Count, Bytes.data() + 80, 4);
    EXPECT_EQ(Count, 2u);
    float Normal[3];
    std::memcpy(Normal, Bytes.data() + 84, 12);
    EXPECT_FLOAT_EQ(Normal[0], 0.0f);
    EXPECT_FLOAT_EQ(Normal[1], 0.0f);
    EXPECT_FLOAT_EQ(Normal[2], 1.0f) << "the triangle (0,0,0) (1,0,0) (1,1,0) faces +z";

    cMeshConatainer Empty;
    EXPECT_EQ(Encode(m_Codec, Empty, "empty.stl"), "solid object\r\nendsolid object\r\n");
    const Mesh Back = Read("solid object\r\nendsolid object\r\n");
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->GetPolyCount(), 0);

    cMeshConatainer Broken;
    Broken.Positions.Add(cVec3(0, 0, 0));
    AddPoly(Broken, {0, 1, 2});
    EXPECT_EQ(Encode(m_Codec, Broken, "broken.stl"), "!");
    EXPECT_TRUE(Warned("refers to position 1 of 1"));
    comms::cMeshConatainer None;
    EXPECT_FALSE(m_Codec.Encode(None, nullptr));
}

// The text writer (used here directly, since a mesh with polygons is written binary).
TEST_F(StlTest, WritesText) {
    cMeshConatainer m;
    m.Name = "tri";
    m.Positions.Add(cVec3(0, 0, 0)), m.Positions.Add(cVec3(1, 0, 0)), m.Positions.Add(cVec3(0, 1, 0));
    AddPoly(m, {0, 1, 2});
    const std::string Path = Dir.File("t.stl");
    {
        comms::cData Data;
        Data.SetFilePn(Path.c_str(), true);
        m_Codec.ExportASCII(m, m.Polys, &Data);
        ASSERT_TRUE(Data.Clear());
    }
    const std::string Text = pelmtest::ReadFile(Path);
    EXPECT_EQ(Text, "solid tri\r\nfacet normal 0.000000 0.000000 1.000000\r\nouter loop\r\n"
                    "vertex 0.000000 0.000000 0.000000\r\nvertex 1.000000 0.000000 0.000000\r\n"
                    "vertex 0.000000 1.000000 0.000000\r\nendloop\r\nendfacet\r\n \r\nendsolid tri\r\n");
    const Mesh Back = Read(Text);
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Flat(*Back), Flat(m));
    EXPECT_STREQ(Back->Objects[0].Name.ToCharPtr(), "tri");
}

// A closed box written and read back: the same polygons on the same points, every position
// shared (welded) as before.
TEST_F(StlTest, RoundTrip) {
    std::unique_ptr<cMeshConatainer> Box(meshtest::MakeBox(5));
    cMeshConatainer Tris;
    Tris.Positions.AddRange(Box->Positions);
    Box->Triangulate(Tris.Polys);
    ASSERT_NE(Encode(m_Codec, *Box, "box.stl"), "!");
    const Mesh Back = Read(pelmtest::ReadFile(Dir.File("box.stl")));
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->Positions.Count(), Box->Positions.Count());
    EXPECT_EQ(Back->GetPolyCount(), Tris.GetPolyCount());
    const std::vector<cVec3> a = meshtest::CornerPoints(Tris), b = meshtest::CornerPoints(*Back);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) EXPECT_TRUE(a[i] == b[i]) << i;
    EXPECT_TRUE(meshtest::CornersValid(*Back));
}

TEST_F(StlTest, Helpers) {
    cMeshConatainer m;
    AddPoly(m, {0, 1, 2});
    EXPECT_EQ(cMeshStl::IsMeshTriangular(m), 1);
    AddPoly(m, {0, 1, 2, 3});
    EXPECT_EQ(cMeshStl::IsMeshTriangular(m), 0);
    cMeshConatainer Empty;
    EXPECT_EQ(cMeshStl::IsMeshTriangular(Empty), 0);
}

// The repair copy drops repeated corners of larger polygons and degenerate triangles.
TEST_F(StlTest, RepairCopy) {
    const struct {
        const char *Why;
        std::vector<int> Corners;
        std::vector<int> Kept; // source position indices kept, empty: dropped
    } Rows[] = {
        {"a clean pentagon is copied", {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
        {"a pentagon whose third corner repeats the second loses it", {0, 1, 1, 3, 4}, {0, 1, 3, 4}},
        {"a quad whose last corner repeats the first loses it", {0, 1, 2, 0}, {0, 1, 2}},
        {"a triangle with a repeated corner is dropped", {0, 1, 1}, {}},
        {"a pentagon with a repeat two corners apart is dropped", {0, 1, 0, 3, 4}, {}},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        cMeshConatainer Source, Target;
        for (int i = 0; i < 5; i++) Source.Positions.Add(cVec3(float(i), float(i * i), 0.5f));
        Source.Polys.Add(comms::cVec<int, 3>{int(r.Corners.size()), 0, 0});
        for (int p : r.Corners) Source.Polys.Add(comms::cVec<int, 3>{p, -1, -1});
        EXPECT_TRUE(cMeshStl::FindMeshError(Source, Target));
        std::vector<cVec3> Want, Got = meshtest::CornerPoints(Target);
        for (int p : r.Kept) Want.push_back(Source.Positions[p]);
        ASSERT_EQ(Got.size(), Want.size());
        for (size_t i = 0; i < Want.size(); i++) EXPECT_TRUE(Got[i] == Want[i]) << i;
    }
    // Positions within a grid cell of 0.01 of a placed one share it.
    cMeshConatainer Source, Target;
    Source.Positions.Add(cVec3(0, 0, 0)), Source.Positions.Add(cVec3(1, 0, 0)), Source.Positions.Add(cVec3(0, 1, 0));
    Source.Positions.Add(cVec3(1.005f, 0.001f, 0)), Source.Positions.Add(cVec3(1, 1, 0));
    AddPoly(Source, {0, 1, 2});
    AddPoly(Source, {3, 4, 2});
    cMeshStl::FindMeshError(Source, Target);
    EXPECT_EQ(Target.Positions.Count(), 4);
    EXPECT_EQ(Flat(Target), (std::vector<int>{3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, 0, 0, 1, -1, -1, 3, -1, -1,
                                                2, -1, -1}));
}

// Through the registry by extension, whatever its letter case.
TEST_F(StlTest, Registered) {
    std::unique_ptr<cMeshConatainer> Box(meshtest::MakeBox(2));
    ASSERT_TRUE(comms::cMeshIO::SaveMesh(*Box, Dir.File("b.STL").c_str()));
    const Mesh Back(comms::cMeshIO::LoadMesh(Dir.File("b.STL").c_str()));
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->GetPolyCount(), 2 * Box->GetPolyCount());
}

} // namespace
