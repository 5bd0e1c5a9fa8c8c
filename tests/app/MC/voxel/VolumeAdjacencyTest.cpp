// Linking two hand-built cell meshes across their shared edge and walking between them.
#include "app/MC/voxel/VolumeObject.h"

#include <gtest/gtest.h>

namespace {
// A cell with one triangle over three vertices of the given global ids.
VolumeCell *MakeTriangleCell(VolumeObject &o, int x, uint32_t a, uint32_t b, uint32_t c) {
    VolumeCell *Cell = o.GetCell(x, 0, 0, true, false, false);
    EXPECT_TRUE(Cell->AllocAttributes());
    Cell->Attrib->Links = new MeshInVCell;
    const uint32_t Ids[3] = {a, b, c};
    for (int i = 0; i < 3; i++) {
        Cell->Attrib->Verts.Add(MCVertex{{float(i), 0, 0}, {0, 0, 1}, 0xFFFF, 0});
        Cell->Attrib->Faces.Add(uint16_t(i));
        // Vertex i of the cell carries the i-th global id, which is how equal vertices in
        // different cells are recognised.
        Cell->Attrib->Links->GlobalIds.Add(Ids[i]);
    }
    return Cell;
}
} // namespace

TEST(VolumeAdjacency, WalksCrossCellsAndComeBack) {
    VolumeObject o;
    // The high bit marks an id as shared between cells. Seeking and the returned GlobalId use the
    // id without it.
    const uint32_t Shared = 0x80000000u;
    VolumeCell *A = MakeTriangleCell(o, 0, 1, 2 | Shared, 3 | Shared);
    // B runs the common edge as 3 to 2, opposite to A's 2 to 3, as neighbouring faces with the
    // same winding do.
    VolumeCell *B = MakeTriangleCell(o, 1, 3 | Shared, 2 | Shared, 4);
    o.CreateAdjacent();

    ASSERT_EQ(A->Attrib->Links->Adj.Count(), 3);
    const NearFaceRef e = A->Attrib->Links->Adj[1]; // A's edge 2 -> 3
    EXPECT_EQ(e.Face, 0);
    EXPECT_EQ(e.Edge, 0);
    // Link counts from one: link 1 means CellLinks[0].
    EXPECT_EQ(e.Link, 1);
    ASSERT_EQ(A->Attrib->Links->CellLinks.Count(), 1);
    EXPECT_EQ(A->Attrib->Links->CellLinks[0].Cell, B);
    EXPECT_EQ(A->Attrib->Links->CellLinks[0].x, 1);
    EXPECT_EQ(A->Attrib->Links->Adj[0].Face, 0xFFFF) << "open edge";

    FaceReference r;
    ASSERT_TRUE(A->StartSeekG(0, 2, r));
    EXPECT_EQ(r.Corner, 1);
    // Stepping over A's edge 2 to 3 lands in B, where global id 2 is local vertex 1.
    ASSERT_TRUE(r.Next());
    EXPECT_EQ(r.Cell, B);
    EXPECT_EQ(r.LocalVert, 1) << "the same vertex in the other cell";
    ASSERT_TRUE(r.Prev());
    EXPECT_EQ(r.Cell, A);
    EXPECT_EQ(r.Corner, 1);
    EXPECT_EQ(r.GlobalId, 2u);
    EXPECT_FALSE(r.Prev()) << "edge 1 -> 2 is open";

    // Here 2 is a local vertex, whose global id is 3.
    ASSERT_TRUE(A->StartSeekL(0, 2, r));
    EXPECT_EQ(r.GlobalId, 3u);
    EXPECT_FALSE(A->StartSeekG(0, 4, r));
    EXPECT_TRUE(A->StartSeekI(0, 0, r));
    EXPECT_FALSE(A->StartSeekI(1, 0, r)) << "no face 1";
    VolumeCell *Bare = o.GetCell(5, 5, 5, true, false, false);
    // A cell without attributes has no faces to seek, so the answer is false.
    EXPECT_FALSE(Bare->StartSeekI(0, 0, r));
}
