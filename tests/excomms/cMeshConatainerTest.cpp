/*
 * Checks how cMeshConatainer edits its polygon stream, Polys, and the arrays that the stream
 * indexes. A polygon is a header {corner count, surface and UV set word, object} followed by one
 * {position, UV, normal} triple per corner, where -1 stands for none. The tests write such streams
 * with SetStream, run one operation and compare the result with streams worked out by hand. Most
 * expected values therefore depend on element positions: a triangle takes four elements, a quad
 * five.
 */
#include <gtest/gtest.h>

#include <vector>

#include "excomms/cMeshConatainer.h"

using comms::cMeshConatainer;
using comms::cVec3;
using Triple = comms::cVec<int, 3>;

namespace {

// A copy as a vector, so that EXPECT_EQ can compare whole streams.
std::vector<Triple> Stream(const cMeshConatainer &m) { return std::vector<Triple>(m.Polys.begin(), m.Polys.end()); }

// Replaces only the polygons and checks nothing, so a test can put in a malformed stream or one
// whose positions do not exist.
void SetStream(cMeshConatainer &m, const std::vector<Triple> &s) {
    m.Polys.Clear();
    for (const Triple &t : s) {
        m.Polys.Add(t);
    }
}

// Packs the second field of a header: surface in the low 16 bits, UV set in the high 16. Word(2,
// 1) is 0x10002. The shift is done unsigned because 0xFFFF << 16, the word for no UV set, does not
// fit a signed int.
int Word(int Surface, int UVSet) { return int(unsigned(Surface) | (unsigned(UVSet) << 16)); }

void ExpectVec(const cVec3 &v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-6f);
    EXPECT_NEAR(v.y, y, 1e-6f);
    EXPECT_NEAR(v.z, z, 1e-6f);
}

} // namespace

// A mesh without polygons counts as triangulated, and both Triangulate and CalcNormals must cope
// with empty arrays.
TEST(cMeshConatainer, EmptyContainer) {
    cMeshConatainer m;
    EXPECT_EQ(m.GetPolyCount(), 0);
    EXPECT_TRUE(m.IsTriangulated());
    m.Triangulate();
    EXPECT_EQ(m.Polys.Count(), 0);
    m.CalcNormals();
    EXPECT_EQ(m.Normals.Count(), 0);
}

// A polygon of n corners becomes n - 2 triangles that share its first corner: the quad 3, 4, 5, 6
// gives 3, 4, 5 and 3, 5, 6, each with a copy of the quad's header. Two corners thus give nothing,
// and the header claiming 9 corners with one element left drops the rest of the stream.
TEST(cMeshConatainer, TriangulationTable) {
    const int W = Word(2, 1);
    struct Row {
        const char *Why;
        std::vector<Triple> In, Out;
    };
    const Row Rows[] = {
        {"triangles stay",
         {{3, W, 0}, {0, 1, 2}, {1, 2, 3}, {2, 3, 4}},
         {{3, W, 0}, {0, 1, 2}, {1, 2, 3}, {2, 3, 4}}},
        {"triangle then quad: the quad fans with its header",
         {{3, 0, 0}, {0, -1, -1}, {1, -1, -1}, {2, -1, -1}, {4, W, 5}, {3, 7, 1}, {4, 8, 2}, {5, 9, 3}, {6, 10, 4}},
         {{3, 0, 0}, {0, -1, -1}, {1, -1, -1}, {2, -1, -1},
          {3, W, 5}, {3, 7, 1}, {4, 8, 2}, {5, 9, 3},
          {3, W, 5}, {3, 7, 1}, {5, 9, 3}, {6, 10, 4}}},
        {"a two-corner polygon among quads disappears",
         {{4, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {2, 0, 0}, {4, 0, 0}, {5, 0, 0}},
         {{3, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 0, 0}, {2, 0, 0}, {3, 0, 0}}},
        {"a header running past the end ends the stream",
         {{4, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {9, 0, 0}, {1, 0, 0}},
         {{3, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 0, 0}, {2, 0, 0}, {3, 0, 0}}},
    };
    for (const Row &r : Rows) {
        cMeshConatainer m;
        SetStream(m, r.In);
        comms::cList<Triple> Out;
        // The copy form runs first, because the form without an argument rewrites the stream that
        // r.In is compared with.
        m.Triangulate(Out);
        EXPECT_EQ(std::vector<Triple>(Out.begin(), Out.end()), r.Out) << r.Why;
        EXPECT_EQ(Stream(m), r.In) << r.Why << ": the copy form leaves the container";
        m.Triangulate();
        EXPECT_EQ(Stream(m), r.Out) << r.Why;
        EXPECT_TRUE(m.IsTriangulated()) << r.Why;
        // Each triangle is a header and three corners, hence the division by 4.
        EXPECT_EQ(m.GetPolyCount(), int(r.Out.size()) / 4) << r.Why;
    }
}

// Headers keep their place and their corners swap around as whole triples, so each position keeps
// its UV and normal.
TEST(cMeshConatainer, InvertRawReversesCorners) {
    cMeshConatainer m;
    SetStream(m, {{3, 1, 0}, {10, 0, 0}, {11, 0, 0}, {12, 0, 0}, {4, 2, 0}, {0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}});
    m.InvertRaw();
    const std::vector<Triple> Want = {{3, 1, 0}, {12, 0, 0}, {11, 0, 0}, {10, 0, 0}, {4, 2, 0},
                                      {3, 4, 5}, {2, 3, 4},  {1, 2, 3},  {0, 1, 2}};
    EXPECT_EQ(Stream(m), Want);
    EXPECT_FALSE(m.IsTriangulated());
    EXPECT_EQ(m.GetPolyCount(), 2);
}

// Normals come out one per position, five here, and even the position no polygon uses gets (0, 0,
// 1).
TEST(cMeshConatainer, CalcNormalsOfACounterClockwiseSquare) {
    cMeshConatainer m;
    m.Positions.Add(cVec3(0, 0, 0));
    m.Positions.Add(cVec3(1, 0, 0));
    m.Positions.Add(cVec3(1, 1, 0));
    m.Positions.Add(cVec3(0, 1, 0));
    m.Positions.Add(cVec3(5, 5, 5)); // used by no polygon
    SetStream(m, {{4, 0, 0}, {0, -1, -1}, {1, -1, -1}, {2, -1, -1}, {3, -1, -1}});
    m.CalcNormals();
    ASSERT_EQ(m.Normals.Count(), 5);
    for (const cVec3 &n : m.Normals) {
        ExpectVec(n, 0, 0, 1);
    }
    for (int k = 1; k <= 4; k++) {
        EXPECT_EQ(m.Polys[k][2], m.Polys[k][0]) << "each corner points at its position's normal";
    }

    // Reversing the corners turns the winding clockwise, so the recalculated normal points the
    // other way.
    m.InvertRaw();
    m.CalcNormals();
    ExpectVec(m.Normals[0], 0, 0, -1);
}

// Indices of the second mesh grow by the sizes of the first: 5 positions, 4 UVs, 1 normal, 2
// objects, 3 surfaces and 2 UV sets. The first stream has 4 elements, so b's headers land at
// elements 4 and 8.
TEST(cMeshConatainer, ConcateWithShiftsIndices) {
    cMeshConatainer a;
    for (int i = 0; i < 5; i++) a.Positions.Add(cVec3(float(i), 0, 0));
    for (int i = 0; i < 4; i++) a.TexCoords.Add(comms::cVec2(0, 0));
    a.Normals.Add(cVec3(0, 0, 1));
    a.Objects.Add(comms::cObject());
    a.Objects.Add(comms::cObject());
    for (int i = 0; i < 3; i++) a.Surfaces.Add(comms::cSurface());
    a.UVSets.Add(comms::cUVSet());
    a.UVSets.Add(comms::cUVSet());
    a.Name = "a";
    SetStream(a, {{3, Word(0, 0), 0}, {0, 0, 0}, {1, 1, 0}, {2, 2, 0}});

    cMeshConatainer b;
    for (int i = 0; i < 4; i++) b.Positions.Add(cVec3(0, float(i), 0));
    b.TexCoords.Add(comms::cVec2(1, 1));
    b.Normals.Add(cVec3(1, 0, 0));
    b.Objects.Add(comms::cObject());
    b.Surfaces.Add(comms::cSurface());
    b.Surfaces.Add(comms::cSurface::Gold);
    b.UVSets.Add(comms::cUVSet());
    b.Name = "b";
    b.Morphs.Add(new comms::OneMorph());
    SetStream(b, {{3, Word(1, 0), 0}, {2, 3, -1}, {1, -1, 0}, {0, 0, 0},
                  {1, Word(0, 0xFFFF), 0}, {3, 0, 0}});

    struct Row {
        int Element;
        Triple Want;
        const char *Why;
    };
    a.ConcateWith(&b);
    const Row Rows[] = {
        {4, {3, Word(4, 2), 2}, "surface 1 -> 4, UV set 0 -> 2, object 0 -> 2"},
        {5, {7, 7, -1}, "corner (2, 3, -1) -> (7, 7, -1)"},
        {6, {6, -1, 1}, "texture coordinate -1 stays"},
        {8, {1, Word(3, 0xFFFF), 2}, "no UV set stays no UV set"},
        {0, {3, Word(0, 0), 0}, "the first container's stream is untouched"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(a.Polys[r.Element], r.Want) << r.Why;
    }
    EXPECT_EQ(a.Positions.Count(), 9);
    EXPECT_EQ(a.Surfaces.Count(), 5);
    EXPECT_STREQ(a.Surfaces[4].Name.ToCharPtr(), "Gold");
    EXPECT_EQ(a.Morphs.Count(), 0) << "morphs are not appended";
    EXPECT_STREQ(a.Name.ToCharPtr(), "a");
    EXPECT_EQ(a.GetPolyCount(), 3);

    // The source grows while it is read here, so the sizes must be those from before the join. The
    // last corner was position 3, became 3 + 5 = 8 in the first join and is 8 + 9 = 17 now.
    a.ConcateWith(&a);
    EXPECT_EQ(a.GetPolyCount(), 6) << "joining with itself doubles the mesh";
    EXPECT_EQ(a.Polys[a.Polys.Count() - 1][0], 8 + 9) << "b's last corner, shifted twice";
}

// Clear empties the geometry and the name but leaves surfaces and UV sets, so a mesh can be
// refilled under the same materials.
TEST(cMeshConatainer, ClearKeepsMaterialsAndHashTableIsReleased) {
    cMeshConatainer m;
    m.Positions.Add(cVec3(1, 2, 3));
    m.Surfaces.Add(comms::cSurface::Jade);
    m.UVSets.Add(comms::cUVSet());
    m.Name = "mesh";
    SetStream(m, {{1, 0, 0}, {0, -1, -1}});
    m.Clear();
    EXPECT_EQ(m.Positions.Count(), 0);
    EXPECT_EQ(m.Polys.Count(), 0);
    EXPECT_TRUE(m.Name.IsEmpty());
    ASSERT_EQ(m.Surfaces.Count(), 1);
    EXPECT_STREQ(m.Surfaces[0].Name.ToCharPtr(), "Jade");
    EXPECT_EQ(m.UVSets.Count(), 1);

    m.HashBucketCount = 4;
    // The parentheses set all four buckets to null. One then gets a chain of two nodes, so the
    // release meets both empty buckets and a chain.
    m.HashBuckets = new comms::cMeshHashNode *[4]();
    m.HashBuckets[1] = new comms::cMeshHashNode{1, new comms::cMeshHashNode{2, nullptr}};
    m.HashEntryCount = 2;
    m.FreeHashTable();
    EXPECT_EQ(m.HashBuckets, nullptr);
    EXPECT_EQ(m.HashBucketCount, 0);
    EXPECT_EQ(m.HashEntryCount, 0);
}
