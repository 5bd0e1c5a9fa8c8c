// The voxel engine's conversions into and out of BasicMesh: a voxel sphere goes in and comes
// back with its triangles and positions.
#include "app/MC/voxel/VoxelBoolMesh.h"
#include "app/MC/bool/BasicMesh.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/MCTestField.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(BoolVoxelRoundTrip, SphereKeepsTrianglesAndPositions) {
    VolumeObject o;
    FillField(o, -9, 9, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 6.0f); });
    MeshAll(o);
    int64_t Triangles = 0;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        if ((*p)->Attrib != nullptr) {
            // Faces holds three indices for each triangle. Cells with no Attrib carry no mesh and
            // are passed over.
            Triangles += (*p)->Attrib->Faces.Count() / 3;
        }
    }
    ASSERT_GT(Triangles, 100);
    BasicMesh m;
    VO2BM(&o, m, comms::cMat4::Identity, false);
    EXPECT_EQ(m.tris.elem_count(), Triangles);
    EXPECT_EQ(m.verts.elem_count(), o.VertexIdCount);
    EXPECT_TRUE(m.CheckMesh());
    // Positions come in multiplied by 256.
    EXPECT_NEAR(m.maxsize() / 256, 12, 1.5);
    comms::cMeshConatainer Out;
    BM2MC(m, &Out);
    ASSERT_EQ(Out.GetPolyCount(), int(Triangles));
    ASSERT_EQ(Out.Positions.Count(), m.verts.elem_count());
    c = hash_context();
    // The running index pairs the two meshes by order: the container must list its positions in
    // the order in which the vertex table is walked.
    int i = 0;
    while (BasicVertex *v = m.verts.next(c)) {
        const comms::cVec3 &p = Out.Positions[i++];
        EXPECT_EQ(p.x, float(v->pos.x / 256));
        EXPECT_NEAR(p.y * 256.0, v->pos.y, 1e-3);
        EXPECT_NEAR(p.z * 256.0, v->pos.z, 1e-3);
        // After both conversions each vertex must still lie within one voxel of the ball's
        // surface, measured from its centre (0.3, 0.2, 0.1).
        EXPECT_LT(std::fabs(std::sqrt((p.x - 0.3) * (p.x - 0.3) + (p.y - 0.2) * (p.y - 0.2) + (p.z - 0.1) * (p.z - 0.1)) - 6),
                  1.0);
    }
}
