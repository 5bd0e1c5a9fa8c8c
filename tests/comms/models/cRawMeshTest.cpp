/*
 * Checks cRawMesh by building small meshes in memory and comparing what each operation leaves
 * behind. Polygons live in one flat list of integer triples: a header {corner count, material, 0},
 * then one triple of indices per corner, so many expectations are subscripts into that stream.
 * AddPolys and ByPosition write it, Square supplies the two-triangle mesh used for splitting and
 * tangents, and Stream flattens it for comparison. Several tests damage single indices by hand,
 * then run the operation and look at what was kept, carried over or dropped.
 */
#include "comms/models/cRawMesh.h"

#include "comms/platform/cLog.h"
#include "comms/render/cVertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

using comms::cList;
using comms::cRawMesh;
using comms::cRawSplit;
using comms::cVec2;
using comms::cVec3;
using comms::cVec4;
using comms::cVertex;
using Triple = comms::cVec<int, 3>;

namespace {

// A polygon of corners {position, texture, normal} with a material.
struct Poly {
    int Material;
    // Fewer than three corners is allowed; the triangulation and normal tests depend on such
    // polygons.
    std::vector<Triple> Corners;
};

// A polygon with n corners takes n + 1 triples. For the two triangles of Square the headers land
// at 0 and 4 and the corners at 1 to 3 and 5 to 7, which is what the literal subscripts in the
// tests built on Square refer to.
void AddPolys(cRawMesh &m, std::initializer_list<Poly> Polys) {
    for (const Poly &p : Polys) {
        m.Polys.Add(Triple{int(p.Corners.size()), p.Material, 0});
        for (const Triple &c : p.Corners) {
            m.Polys.Add(c);
        }
    }
}

// Corners given by position index only, the other indices equal to it.
Poly ByPosition(std::initializer_list<int> Positions, int Material = 0) {
    Poly p{Material, {}};
    for (int i : Positions) {
        p.Corners.push_back(Triple{i, i, i});
    }
    return p;
}

// Flattening to plain ints lets gtest compare a whole stream at once and print both sides when
// they differ.
std::vector<int> Stream(const cList<Triple> &Polys) {
    std::vector<int> v;
    for (const Triple &t : Polys) {
        v.insert(v.end(), {t[0], t[1], t[2]});
    }
    return v;
}

// Two triangles over the unit square sharing the edge 0-2, every attribute per position.
void Square(cRawMesh &m) {
    // Each pass adds one entry to all three lists, so index i means the same corner in each of
    // them and the equal indices from ByPosition are valid. The texture coordinates copy x and y,
    // which lines the tangent frame up with the X and Y axes.
    for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(1, 1, 0), cVec3(0, 1, 0)}) {
        m.Positions.Add(p);
        m.TexCoords.Add(cVec2(p.x, p.y));
        m.Normals.Add(cVec3::AxisZ);
    }
    AddPolys(m, {ByPosition({0, 1, 2}), ByPosition({0, 2, 3})});
}

// Searching on from at + 1 also counts overlapping matches: "aa" occurs twice in "aaa".
int Count(const std::string &Text, const std::string &Part) {
    int n = 0;
    for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) {
        n++;
    }
    return n;
}

// Must stay a fragment of the message that Split logs when it drops triangles; if the wording
// changes, the counts taken with it no longer rise.
const char *const DropLine = "triangles whose material, position, tangent or skin index";

} // namespace

// Each row runs both forms of Triangulate on the same mesh and expects the same stream. A polygon
// of n corners becomes n - 2 triangles around its first corner, so the quad's 5 triples turn into
// 8, with the header repeated for each triangle.
TEST(cRawMesh, FanTriangulationTable) {
    struct Row {
        Poly In;
        std::vector<int> Out;
        const char *Why;
    } Rows[] = {
        {{2, {{0, 10, 20}, {1, 11, 21}, {2, 12, 22}, {3, 13, 23}}},
         {3, 2, 0, 0, 10, 20, 1, 11, 21, 2, 12, 22, 3, 2, 0, 0, 10, 20, 2, 12, 22, 3, 13, 23},
         "a quad gives (a, b, c) and (a, c, d), material kept"},
        {ByPosition({0, 1}), {}, "a two-corner polygon disappears"},
        {ByPosition({}), {}, "an empty polygon disappears"},
        {ByPosition({4, 5, 6}), {3, 0, 0, 4, 4, 4, 5, 5, 5, 6, 6, 6}, "a triangle stays"},
    };
    for (const Row &r : Rows) {
        cRawMesh m;
        AddPolys(m, {r.In});
        cList<Triple> Out;
        // A stale entry, so the test fails if Triangulate appends to the output list instead of
        // replacing its contents.
        Out.Add(Triple{9, 9, 9});
        m.Triangulate(&Out);
        EXPECT_EQ(Stream(Out), r.Out) << r.Why;
        // Comes second because it overwrites the stream that the call above reads.
        m.Triangulate();
        EXPECT_EQ(Stream(m.Polys), r.Out) << r.Why << " (in place)";
        // Holds for the rows with an empty result too: a stream without polygons counts as
        // triangulated.
        EXPECT_TRUE(m.IsTriangulated()) << r.Why;
    }
}

// This overload writes bare position indices without headers. The quad gives 0 1 2 and 0 2 3, the
// two-corner polygon gives nothing, and the last triangle follows directly, nine values in all.
TEST(cRawMesh, PositionIndicesPerTriangle) {
    cRawMesh m;
    AddPolys(m, {ByPosition({0, 1, 2, 3}), ByPosition({7, 8}), ByPosition({4, 5, 6})});
    cList<int> Out;
    m.Triangulate(&Out);
    EXPECT_EQ(std::vector<int>(Out.begin(), Out.end()), (std::vector<int>{0, 1, 2, 0, 2, 3, 4, 5, 6}));
}

// InvertRaw reverses the whole corner list, so the first corner changes as well: 0 1 2 3 becomes 3
// 2 1 0. Odd and even counts are both covered because an odd one has a middle corner that stays in
// place.
TEST(cRawMesh, InvertRawTable) {
    struct Row {
        Poly In;
        std::vector<int> Positions;
    } Rows[] = {
        {ByPosition({0, 1, 2}), {2, 1, 0}},
        {ByPosition({0, 1, 2, 3}), {3, 2, 1, 0}},
        {ByPosition({0, 1, 2, 3, 4}), {4, 3, 2, 1, 0}},
    };
    for (const Row &r : Rows) {
        cRawMesh m;
        AddPolys(m, {r.In, ByPosition({7, 8, 9})});
        m.InvertRaw();
        std::vector<int> Got;
        // Starts at 1 to step over the header of the first polygon.
        for (int i = 1; i <= int(r.Positions.size()); i++) {
            Got.push_back(m.Polys[i][0]);
        }
        EXPECT_EQ(Got, r.Positions);
        // The second polygon 7 8 9 becomes 9 8 7, so the last triple of the stream now holds 7.
        // Reaching it requires stepping by the first polygon's corner count.
        EXPECT_EQ(m.Polys.GetLast()[0], 7) << "the next polygon is flipped too";
        EXPECT_EQ(m.Polys[0][0], int(r.Positions.size())) << "headers stay";
    }
}

// A header's corner count decides where the next header is, so a wrong count makes the rest of the
// stream unreadable. The polygons before the bad header still count: in the last row the
// two-corner polygon gives 1, and the header asking for 1000000 corners is not counted.
TEST(cRawMesh, CountsAndMalformedStreams) {
    struct Row {
        std::vector<int> Stream;
        int Polys;
        bool Triangulated;
        const char *Why;
    } Rows[] = {
        {{}, 0, true, "empty"},
        {{3, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2}, 1, true, "one triangle"},
        {{4, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}, 1, false, "a quad"},
        {{3, 0, 0, 0, 0, 0, 1, 1, 1}, 0, false, "a triangle cut short ends the stream"},
        {{-2, 0, 0, 0, 0, 0}, 0, false, "a negative corner count ends the stream"},
        {{2, 0, 0, 0, 0, 0, 1, 1, 1, 1000000, 0, 0}, 1, false, "a header past the end ends the stream"},
    };
    for (const Row &r : Rows) {
        cRawMesh m;
        // The bound is written as i + 2 < size because size - 2 is unsigned and would wrap to a
        // huge number for the empty stream.
        for (size_t i = 0; i + 2 < r.Stream.size(); i += 3) {
            m.Polys.Add(Triple{r.Stream[i], r.Stream[i + 1], r.Stream[i + 2]});
        }
        EXPECT_EQ(m.GetPolyCount(), r.Polys) << r.Why;
        EXPECT_EQ(m.IsTriangulated(), r.Triangulated) << r.Why;
        // The other walkers of the stream run on the same malformed data. Their results aren't
        // compared; they have to return without reading past the end.
        m.InvertRaw();
        m.ClearMaterials();
        cList<cRawSplit<cVertex::Bump>> Out;
        m.Split(&Out);
        // With no materials named there is one split, even when no polygon could be read.
        EXPECT_EQ(Out.Count(), 1) << r.Why;
    }
}

TEST(cRawMesh, ClearAndClearMaterials) {
    cRawMesh m;
    Square(m);
    m.Materials.Add("a");
    m.Materials.Add("b");
    // Elements 0 and 4 are the two headers, so both triangles start with a nonzero material that
    // ClearMaterials has to reset along with emptying the name list.
    m.Polys[0][1] = 1;
    m.Polys[4][1] = 1;
    m.ClearMaterials();
    EXPECT_EQ(m.Materials.Count(), 0);
    EXPECT_EQ(m.Polys[0][1], 0);
    EXPECT_EQ(m.Polys[4][1], 0);
    m.Clear();
    // Counts can't be negative, so a sum of 0 means each of the four lists is empty.
    EXPECT_EQ(m.Positions.Count() + m.TexCoords.Count() + m.Normals.Count() + m.Polys.Count(), 0);
    EXPECT_GT(m.Positions.Capacity(), 0) << "memory is kept";
}

// Two triangles have six corners, two of which are shared, so welding leaves four vertices. Giving
// one shared corner a different texture coordinate makes it a vertex of its own and the count
// five, while the index count stays six.
TEST(cRawMesh, SplitWeldsWholeEqualVertices) {
    struct Row {
        bool OtherUv;
        int Vertices;
        const char *Why;
    } Rows[] = {
        {false, 4, "identical shared corners weld"},
        {true, 5, "one shared corner with another UV splits"},
    };
    for (const Row &r : Rows) {
        cRawMesh m;
        Square(m);
        if (r.OtherUv) {
            // The new entry gets index 4, after the four that Square added.
            m.TexCoords.Add(cVec2(0.5f, 0.5f));
            m.Polys[5][1] = 4; // second triangle's corner at position 0
        }
        cList<cRawSplit<cVertex::Bump>> Out;
        m.Split(&Out);
        ASSERT_EQ(Out.Count(), 1);
        EXPECT_STREQ(Out[0].Name.ToCharPtr(), "default") << "no materials";
        EXPECT_EQ(Out[0].Vertices.Count(), r.Vertices) << r.Why;
        EXPECT_EQ(Out[0].Indices.Count(), 6) << r.Why;
        // The tables used for welding are emptied again before Split returns.
        EXPECT_TRUE(m.HashTables.IsEmpty());
        for (int i = 0; i < 6; i++) {
            const cVertex::Bump &v = Out[0].Vertices[Out[0].Indices[i]];
            // Maps index i to its corner in the stream: 1 skips the first header and i / 3 the
            // second. For i = 2 this is 3, for i = 3 it is 5.
            const int p = m.Polys[1 + i + i / 3][0];
            EXPECT_EQ(v.Pos, m.Positions[p]);
            EXPECT_EQ(v.Normal, cVec3::AxisZ);
        }
    }
}

// Splits follow the material list in order and number, so a material without triangles still gets
// its own empty entry. Callers can therefore use the same index for both lists.
TEST(cRawMesh, SplitPerMaterial) {
    cRawMesh m;
    Square(m);
    m.Materials.Add("unused");
    m.Materials.Add("used");
    m.Polys[0][1] = 1;
    m.Polys[4][1] = 1;
    cList<cRawSplit<cVertex::Bump>> Out;
    m.Split(&Out);
    ASSERT_EQ(Out.Count(), 2);
    EXPECT_STREQ(Out[0].Name.ToCharPtr(), "unused");
    EXPECT_EQ(Out[0].Vertices.Count(), 0);
    EXPECT_EQ(Out[0].Indices.Count(), 0);
    EXPECT_STREQ(Out[1].Name.ToCharPtr(), "used");
    EXPECT_EQ(Out[1].Vertices.Count(), 4);
    EXPECT_EQ(Out[1].Indices.Count(), 6);
}

TEST(cRawMesh, CornerWithoutANormalKeepsThePreviousOne) {
    cRawMesh m;
    Square(m);
    // Makes the second corner's normal differ from the others; with the same Z normal everywhere a
    // carried-over value couldn't be told apart.
    m.Normals[1] = cVec3::AxisX;
    m.Polys[3][2] = 99; // third corner of the first triangle
    m.Polys[5][1] = -1; // first corner of the second: no texture coordinates
    cList<cRawSplit<cVertex::Bump>> Out;
    m.Split(&Out);
    ASSERT_EQ(Out[0].Indices.Count(), 6);
    const cVertex::Bump &Third = Out[0].Vertices[Out[0].Indices[2]];
    EXPECT_EQ(Third.Normal, cVec3::AxisX) << "the second corner's normal carried over";
    EXPECT_EQ(Third.TexCoord.x, 1.0f);
    // Its own texture coordinate at position 0 would be (0, 0). The (1, 1) comes from the third
    // corner of the first triangle, so carrying over crosses the triangle boundary.
    const cVertex::Bump &Fourth = Out[0].Vertices[Out[0].Indices[3]];
    EXPECT_EQ(Fourth.TexCoord.x, 1.0f) << "texture coordinates carried over";
    EXPECT_EQ(Fourth.TexCoord.y, 1.0f);
}

// Each row spoils the second triangle and leaves the first intact. The valid positions are 0 to 3,
// so 4 is the first index out of range; without materials there is one split, so material 1 is
// already too large.
TEST(cRawMesh, SplitDropsTrianglesThatIndexOutsideTheirLists) {
    struct Row {
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*Spoil)(cRawMesh &m);
        const char *Why;
    } Rows[] = {
        {[](cRawMesh &m) { m.Polys[6][0] = 4; }, "position index past the positions"},
        {[](cRawMesh &m) { m.Polys[6][0] = -1; }, "negative position index"},
        {[](cRawMesh &m) { m.Polys[4][1] = 1; }, "material index past the splits"},
        {[](cRawMesh &m) { m.Polys[4][1] = -3; }, "negative material index"},
        {[](cRawMesh &m) {
             // Runs while the stream is still valid and fills the tangent list, so that normal
             // index 4 then lies one past its end.
             m.CalcTangents();
             m.Polys[6][2] = 4;
         },
         "normal index past the tangents"},
        {[](cRawMesh &m) {
             // Three entries cover positions 0, 1 and 2 of the first triangle but not position 3
             // of the second.
             m.JointIndices.SetCount(3, cVec4(0, 0, 0, 0));
             m.JointWeights.SetCount(4, cVec4(1, 0, 0, 0));
         },
         "joint indices shorter than the positions"},
        {[](cRawMesh &m) {
             m.JointIndices.SetCount(4, cVec4(0, 0, 0, 0));
             m.JointWeights.SetCount(3, cVec4(1, 0, 0, 0));
         },
         "joint weights shorter than the positions"},
    };
    for (const Row &r : Rows) {
        cRawMesh m;
        Square(m);
        r.Spoil(m);
        // The log keeps growing from row to row, so the test compares the number of messages
        // before and after Split.
        const std::string Before = comms::cLog::GetLog();
        cList<cRawSplit<cVertex::Anim>> Out;
        m.Split(&Out);
        ASSERT_EQ(Out.Count(), 1) << r.Why;
        EXPECT_EQ(Out[0].Indices.Count(), 3) << r.Why << ": the first triangle stays";
        EXPECT_EQ(Out[0].Vertices.Count(), 3) << r.Why;
        const std::string After = comms::cLog::GetLog();
        EXPECT_EQ(Count(After, DropLine) - Count(Before, DropLine), 1) << r.Why;
    }
}

TEST(cRawMesh, SplitAnimCarriesSkinAndTangents) {
    cRawMesh m;
    Square(m);
    for (int i = 0; i < 4; i++) {
        // The first joint index repeats the position's number, so each vertex of the split can be
        // traced back to its source position.
        m.JointIndices.Add(cVec4(float(i), 1, 2, 3));
        m.JointWeights.Add(cVec4(0.25f, 0.25f, 0.25f, 0.25f));
    }
    m.CalcTangents();
    cList<cRawSplit<cVertex::Anim>> Out;
    m.Split(&Out);
    ASSERT_EQ(Out[0].Vertices.Count(), 4);
    for (int i = 0; i < 6; i++) {
        const cVertex::Anim &v = Out[0].Vertices[Out[0].Indices[i]];
        const int p = m.Polys[1 + i + i / 3][0];
        EXPECT_EQ(v.Indices.x, float(p));
        EXPECT_EQ(v.Weights.w, 0.25f);
        // Texture u grows with x and v with y, so the tangent is the X axis and the bitangent the
        // Y axis.
        EXPECT_NEAR(v.Tangent.x, 1.0f, 1e-6f);
        EXPECT_NEAR(v.BiTangent.y, 1.0f, 1e-6f);
    }
}

// The same three polygons are used in both modes. Per face gives one normal per polygon, three in
// all; per position gives one per entry of Positions, five in all. CalcNormals also rewrites the
// corners' normal indices, to the polygon's number or the position's.
TEST(cRawMesh, CalcNormalsTable) {
    struct Row {
        bool PerFace;
        int Normals;
        std::vector<cVec3> Expected;
        const char *Why;
    } Rows[] = {
        {true, 3, {cVec3::AxisZ, cVec3::AxisZ, cVec3::AxisZ}, "per face; the two-corner polygon gets (0, 0, 1)"},
        {false, 5, {cVec3::AxisZ, cVec3::AxisZ, cVec3::AxisZ, cVec3::AxisZ, cVec3::AxisZ},
         "per position; the unused position gets (0, 0, 1)"},
    };
    for (const Row &r : Rows) {
        cRawMesh m;
        for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(2, 0, 0), cVec3(2, 2, 0), cVec3(0, 2, 0), cVec3(9, 9, 9)}) {
            m.Positions.Add(p);
        }
        AddPolys(m, {ByPosition({0, 1, 2}), ByPosition({0, 1}), ByPosition({0, 2, 3})});
        m.CalcNormals(r.PerFace);
        ASSERT_EQ(m.Normals.Count(), r.Normals) << r.Why;
        for (int i = 0; i < r.Normals; i++) {
            EXPECT_EQ(m.Normals[i], r.Expected[i]) << r.Why << " normal " << i;
        }
        // Corner 5 is the first of the second polygon (position 0), corner 10 the last of
        // the third (position 3).
        EXPECT_EQ(m.Polys[5][2], r.PerFace ? 1 : 0) << r.Why;
        EXPECT_EQ(m.Polys[10][2], r.PerFace ? 2 : 3) << r.Why;
    }
    cRawMesh Empty;
    Empty.CalcNormals(false);
    Empty.CalcNormals(true);
    EXPECT_TRUE(Empty.Normals.IsEmpty());
}

// The cross products are (0, 0, 16) and (1, 0, 0). The expected x is about 1/4096, and the
// tolerance of 1e-6 separates that from plain area weighting, which would give about 1/16.
TEST(cRawMesh, NormalsAreWeightedBySquaredFaceSize) {
    // A large face along +Z and a small one along +X meet at position 0.
    cRawMesh m;
    for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(4, 0, 0), cVec3(0, 4, 0), cVec3(0, 1, 0), cVec3(0, 0, 1)}) {
        m.Positions.Add(p);
    }
    AddPolys(m, {ByPosition({0, 1, 2}), ByPosition({0, 3, 4})});
    m.CalcNormals(false);
    // |n| is 16 and 1: the weights are 16^3 and 1.
    cVec3 Expected(1, 0, 4096);
    Expected.Normalize();
    EXPECT_NEAR(m.Normals[0].x, Expected.x, 1e-6f);
    EXPECT_NEAR(m.Normals[0].z, Expected.z, 1e-6f);
}

// In the first two rows no frame can be solved: the determinant of the texture edges, or the edges
// themselves, are zero, and dividing by it would give NaN. The list must still have its four
// entries.
TEST(cRawMesh, CalcTangentsSkipsFramelessPolygons) {
    struct Row {
        void (*Spoil)(cRawMesh &m);
        const char *Why;
    } Rows[] = {
        {[](cRawMesh &m) {
             for (cVec2 &t : m.TexCoords) {
                 t.y = 0.5f;
             }
         },
         "v does not vary"},
        {[](cRawMesh &m) {
             for (cVec3 &p : m.Positions) {
                 p = cVec3(1, 2, 3);
             }
         },
         "degenerate triangles"},
        {[](cRawMesh &m) { m.Polys[2][1] = 77; }, "a texture index outside the list"},
    };
    for (const Row &r : Rows) {
        cRawMesh m;
        Square(m);
        r.Spoil(m);
        m.CalcTangents();
        ASSERT_EQ(m.Tangents.Count(), 4) << r.Why;
        for (const auto &t : m.Tangents) {
            EXPECT_FALSE(std::isnan(t[0].x) || std::isnan(t[1].x)) << r.Why;
        }
    }
    cRawMesh m;
    Square(m);
    m.TexCoords.Clear();
    m.CalcTangents();
    EXPECT_TRUE(m.Tangents.IsEmpty()) << "no texture coordinates";
}

// The return value is the vertex's index in Vertices, so a repeated number means a weld and the
// next number means an append. The calls build on each other: each expected index depends on the
// appends before it.
TEST(cRawMesh, AddVertexToHashTableOutsideTheTables) {
    cRawMesh m;
    cList<cVertex::Bump> Vertices;
    const cVertex::Bump v{};
    EXPECT_EQ(m.AddVertexToHashTable(0, &Vertices, v, 3), 0) << "no tables: appended";
    EXPECT_EQ(m.AddVertexToHashTable(0, &Vertices, v, 3), 1) << "and not filed";
    // The one table starts empty, yet the repeated call with key 5 finds vertex 3 again, so filing
    // works beyond the table's current size.
    m.HashTables.SetCount(1, cList<cRawMesh::HashEntry *>());
    EXPECT_EQ(m.AddVertexToHashTable(0, &Vertices, v, -1), 2) << "negative key";
    EXPECT_EQ(m.AddVertexToHashTable(0, &Vertices, v, 5), 3);
    EXPECT_EQ(m.AddVertexToHashTable(0, &Vertices, v, 5), 3) << "found under its key";
    EXPECT_EQ(m.AddVertexToHashTable(0, &Vertices, v, 4), 4) << "another key never welds";
    // -0.0f == 0.0f is true, but the sign bit differs, so a byte comparison treats this as a new
    // vertex.
    cVertex::Bump NegativeZero{};
    NegativeZero.Pos.x = -0.0f;
    EXPECT_EQ(m.AddVertexToHashTable(0, &Vertices, NegativeZero, 5), 5) << "compared as bytes";
    m.FreeHashTables();
    EXPECT_TRUE(m.HashTables.IsEmpty());
}
