#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "excomms/cDataBlock.h"
#include "excomms/cMeshPly.h"
#include "tests/excomms/MeshCodecTestUtil.h"

using comms::cMeshPly;
using comms::cVec3;
using meshtest::AddPoly;
using meshtest::cMeshConatainer;
using meshtest::Flat;
using meshtest::Put;

namespace {

using Mesh = std::unique_ptr<cMeshConatainer>;

std::string Be(std::initializer_list<unsigned char> Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

class PlyTest : public meshtest::CodecTest {
protected:
    Mesh Read(const std::string &Bytes) { return Mesh(Decode(m_Codec, Bytes, "m.ply")); }
    cMeshPly m_Codec;
};

const char TriangleHeader[] = "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n";

// Headers followed as declared: types, offsets, element order, list types.
TEST_F(PlyTest, Reads) {
    std::string Colours = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty "
                          "float y\nproperty float z\nproperty uchar red\nproperty uchar green\nproperty uchar "
                          "blue\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";
    for (int v = 0; v < 3; v++) {
        Put(Colours, float(v)), Put(Colours, float(v + 10)), Put(Colours, float(v + 20));
        Colours += "\xff\x80\x01";
    }
    Colours += Be({3}), Put(Colours, 0), Put(Colours, 1), Put(Colours, 2);

    std::string ColourFirst = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty uchar red\nproperty "
                              "float x\nproperty float y\nproperty float z\nelement face 1\nproperty list uchar int "
                              "vertex_indices\nend_header\n";
    for (int v = 0; v < 3; v++) {
        ColourFirst += "\x07";
        Put(ColourFirst, float(v)), Put(ColourFirst, float(v + 10)), Put(ColourFirst, float(v + 20));
    }
    ColourFirst += Be({3}), Put(ColourFirst, 0), Put(ColourFirst, 1), Put(ColourFirst, 2);

    // Faces first, with uint indices behind an int count, and a comment element in between.
    std::string FacesFirst = "ply\nformat binary_little_endian 1.0\nelement face 1\nproperty list int uint "
                             "vertex_indices\nelement note 2\nproperty short a\nproperty list uchar float "
                             "b\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    Put(FacesFirst, 3), Put(FacesFirst, 0u), Put(FacesFirst, 1u), Put(FacesFirst, 2u);
    for (int i = 0; i < 2; i++) Put(FacesFirst, short(5)), FacesFirst += Be({1}), Put(FacesFirst, 0.5f);
    for (int v = 0; v < 3; v++) Put(FacesFirst, float(v)), Put(FacesFirst, float(v + 10)), Put(FacesFirst, float(v + 20));

    // Big-endian: 3F 80 00 00 is 1.0.
    std::string Big = "ply\r\nformat binary_big_endian 1.0\r\n" + std::string(TriangleHeader) +
                      "element face 1\nproperty list uchar ushort vertex_indices\nend_header\n";
    Big += Be({0x3F, 0x80, 0, 0, 0x41, 0x20, 0, 0, 0x41, 0xA0, 0, 0});
    Big += std::string(8, '\0') + Be({0x41, 0x30, 0, 0}) + Be({0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0x41, 0xA0, 0, 0});
    Big += Be({3, 0, 0, 0, 1, 0, 2});

    const struct {
        const char *Why;
        std::string Bytes;
        std::vector<float> Xyz; // the coordinates of every position
        std::vector<int> Polys;
    } Rows[] = {
        {"colours after z: a record of 15 bytes", Colours, {0, 10, 20, 1, 11, 21, 2, 12, 22},
         {3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1}},
        {"a colour before x", ColourFirst, {0, 10, 20, 1, 11, 21, 2, 12, 22}, {3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1}},
        {"faces before vertices, uint indices, another element with a list", FacesFirst,
         {0, 10, 20, 1, 11, 21, 2, 12, 22}, {3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1}},
        {"big-endian, ushort indices", Big, {1, 10, 20, 0, 0, 11, 1, 0, 20}, {3, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1}},
        {"text, face 4 0 1 2 3 with tabs and line breaks anywhere",
         "ply\nformat ascii 1.0\ncomment hello\nelement vertex 4\nproperty float x\nproperty float y\nproperty float "
         "z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1\t0 0\n1 1 0\n0 1\n0\n4\t0 1\n2 3\n",
         {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {4, 0, 0, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1}},
        {"faces with a corner outside the vertices or fewer than 3 corners are skipped",
         "ply\nformat ascii 1.0\n" + std::string(TriangleHeader) +
             "element face 4\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n3 0 -1 "
             "2\n2 0 1\n3 2 1 0\n",
         {0, 0, 0, 1, 0, 0, 0, 1, 0}, {3, 0, 0, 2, -1, -1, 1, -1, -1, 0, -1, -1}},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        const Mesh m = Read(r.Bytes);
        ASSERT_NE(m, nullptr);
        std::vector<float> Xyz;
        for (const cVec3 &p : m->Positions) Xyz.insert(Xyz.end(), {p.x, p.y, p.z});
        EXPECT_EQ(Xyz, r.Xyz);
        EXPECT_EQ(Flat(*m), r.Polys);
        ASSERT_EQ(m->Surfaces.Count(), 1);
        EXPECT_STREQ(m->Surfaces[0].Name.ToCharPtr(), "plyMaterial");
        ASSERT_EQ(m->Objects.Count(), 1);
        EXPECT_STREQ(m->Objects[0].Name.ToCharPtr(), "plyObject");
    }
    EXPECT_TRUE(Warned("Face 0 refers to vertex 3 of 3"));
    EXPECT_TRUE(Warned("1 faces with fewer than 3 corners"));
}

TEST_F(PlyTest, Refuses) {
    const std::string Face = "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
    std::string Short = "ply\nformat binary_little_endian 1.0\n" + std::string(TriangleHeader) + Face;
    for (int i = 0; i < 9; i++) Put(Short, 1.0f);
    Short += Be({3}), Put(Short, 0);
    std::string HugeList = "ply\nformat binary_little_endian 1.0\n" + std::string(TriangleHeader) +
                           "element face 1\nproperty list uint int vertex_indices\nend_header\n";
    for (int i = 0; i < 9; i++) Put(HugeList, 1.0f);
    Put(HugeList, 0xFFFFFFF0u);
    const struct {
        const char *Why;
        std::string Bytes;
        const char *Warning;
    } Rows[] = {
        {"\"ply \" is not \"ply\"", "ply \nformat ascii 1.0\n" + std::string(TriangleHeader) + "end_header\n",
         "does not begin with"},
        {"double coordinates",
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty double x\nproperty double y\nproperty double "
         "z\nend_header\n0 0 0\n",
         "Coordinate x of"},
        {"int coordinates",
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty int y\nproperty float z\nend_header\n0 0 0\n",
         "Coordinate y of"},
        {"no z", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n0 0\n",
         "no vertex coordinate z"},
        {"the header never ends", "ply\nformat ascii 1.0\n" + std::string(TriangleHeader), "before \"end_header\""},
        {"an unknown property type", "ply\nformat ascii 1.0\nelement vertex 1\nproperty quad x\nend_header\n",
         "Bad property line"},
        {"a vertex count far beyond the file",
         "ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\nproperty float x\nproperty float "
         "y\nproperty float z\nend_header\n",
         "cannot hold its 2000000000 vertices"},
        {"a face count beyond the file", "ply\nformat ascii 1.0\n" + std::string(TriangleHeader) +
                                              "element face 99\nproperty list uchar int v\nend_header\n0 0 0 0 0 0 0 0 0\n",
         "ends inside its face elements"},
        {"a truncated face", Short, "ends inside its face elements"},
        {"a corner count beyond the file", HugeList, "ends inside its face elements"},
        {"text that ends early", "ply\nformat ascii 1.0\n" + std::string(TriangleHeader) + Face + "0 0 0 1 0 0 0 1\n",
         "ends inside its vertex elements"},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        meshtest::Warnings().clear();
        EXPECT_EQ(Read(r.Bytes), nullptr);
        EXPECT_TRUE(Warned(r.Warning)) << r.Warning;
    }
    EXPECT_EQ(Read(""), nullptr);
}

TEST_F(PlyTest, Writes) {
    std::unique_ptr<cMeshConatainer> Box(meshtest::MakeBox(1));
    ASSERT_EQ(Box->Positions.Count(), 8);
    ASSERT_EQ(Box->GetPolyCount(), 6);
    const std::string Bytes = Encode(m_Codec, *Box, "box.ply");
    const std::string Header = "ply\nformat binary_little_endian 1.0\ncomment by Pelmora\nelement vertex 8\nproperty "
                               "float x\nproperty float y\nproperty float z\nelement face 6\nproperty list uchar int "
                               "vertex_indices\nend_header\n";
    ASSERT_EQ(Bytes.substr(0, Header.size()), Header);
    EXPECT_EQ(Bytes.size(), Header.size() + 96 + 6 * (1 + 16));
    const Mesh Back = Read(Bytes);
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Flat(*Back), Flat(*Box));
    for (int i = 0; i < 8; i++) EXPECT_TRUE(Back->Positions[i] == Box->Positions[i]) << i;

    // A polygon of 300 corners becomes 298 triangles, a count byte never holds a wrong count.
    cMeshConatainer Round;
    std::vector<int> Corners;
    for (int i = 0; i < 300; i++) {
        Round.Positions.Add(cVec3(std::cos(i * 0.021f), std::sin(i * 0.021f), 0.0f));
        Corners.push_back(i);
    }
    Round.Polys.Add(comms::cVec<int, 3>{300, 0, 0});
    for (int p : Corners) Round.Polys.Add(comms::cVec<int, 3>{p, -1, -1});
    const Mesh Fan = Read(Encode(m_Codec, Round, "round.ply"));
    ASSERT_NE(Fan, nullptr);
    ASSERT_EQ(Fan->GetPolyCount(), 298);
    EXPECT_EQ(Fan->Polys[0], (comms::cVec<int, 3>{3, 0, 0}));
    EXPECT_EQ(Fan->Polys[4 * 297 + 3][0], 299);

    cMeshConatainer Broken;
    AddPoly(Broken, {0, 1, 2});
    EXPECT_EQ(Encode(m_Codec, Broken, "broken.ply"), "!");
    EXPECT_FALSE(m_Codec.Encode(Broken, nullptr));
}

TEST_F(PlyTest, Helpers) {
    const std::string Path = Dir.File("lines");
    ASSERT_TRUE(pelmtest::WriteFile(Path, std::string("\n\nfirst\r\nsecond\rthird\n") + std::string(300, 'x') +
                                              std::string("\nz\0w", 4)));
    comms::cData Data;
    Data.SetFilePn(Path.c_str(), false);
    comms::cDataBlock In(Data);
    char Line[256];
    const std::vector<std::pair<bool, std::string>> Want = {
        {true, "first"}, {true, "second"}, {true, "third"}, {true, std::string(255, 'x')}, {false, "z"}};
    for (const auto &w : Want) {
        EXPECT_EQ(cMeshPly::ReadLine(In, Line, 255), w.first);
        EXPECT_EQ(std::string(Line), w.second);
    }
    EXPECT_STREQ(cMeshPly::nextsp("element  vertex 8"), "vertex 8");
    EXPECT_STREQ(cMeshPly::nextsp("last"), "");
    uint32_t v = 0x0000803F;
    cMeshPly::swaplbe(v);
    EXPECT_EQ(v, 0x3F800000u);
}

TEST_F(PlyTest, Registered) {
    std::unique_ptr<cMeshConatainer> Box(meshtest::MakeBox(3));
    ASSERT_TRUE(comms::cMeshIO::SaveMesh(*Box, Dir.File("b.ply").c_str()));
    const Mesh Back(comms::cMeshIO::LoadMesh(Dir.File("b.ply").c_str()));
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->GetPolyCount(), Box->GetPolyCount());
    EXPECT_EQ(Back->Positions.Count(), Box->Positions.Count());
}

} // namespace
