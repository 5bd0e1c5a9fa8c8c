// The other cell meshers and the sample triangulation against OpenVDB's volume-to-mesh of the
// same samples (adaptivity 0), the sample triangulation also as a closed 2-manifold in CGAL and
// against the weld of the live cell meshes.
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VolumeObject.h"
#include "tests/app/MC/CellSoup.h"
#include "tests/app/MC/CgalSurface.h"
#include "tests/app/MC/MeshDistance.h"
#include "tests/app/MC/VdbShapes.h"
#include "tests/support/vdb/VdbGrid.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// The two closed shapes: the sphere and the torus.
const Shape *const Closed[] = {&Shapes[0], &Shapes[1]};

// The shape's samples into the object (summary bits refreshed, no meshes) and into the grid.
void Fill(const Shape &s, VolumeObject &o, VdbGrid &g) {
    FillField(o, -s.Extent, s.Extent, s.F);
    for (int z = -s.Extent; z <= s.Extent; z++) {
        for (int y = -s.Extent; y <= s.Extent; y++) {
            for (int x = -s.Extent; x <= s.Extent; x++) {
                if (const uint16_t v = s.F(x, y, z)) {
                    g.SetValue(x, y, z, v);
                }
            }
        }
    }
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        (*p)->Compact(false, false);
    }
}

// Samples of exactly 32768: inside for OpenVDB's level 32767.5, outside for surface nets.
int SamplesAt32768(const Shape &s) {
    int n = 0;
    for (int z = -s.Extent; z <= s.Extent; z++) {
        for (int y = -s.Extent; y <= s.Extent; y++) {
            for (int x = -s.Extent; x <= s.Extent; x++) {
                n += s.F(x, y, z) == 32768;
            }
        }
    }
    return n;
}

// Calls Mesh on every cell, in table order.
template <class F> void ForCells(VolumeObject &o, F Mesh) {
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        Mesh(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), r->value);
    }
}

std::vector<P3> PointsOf(const TriangulationContext &tc) {
    std::vector<P3> Out;
    for (int i = 0; i < tc.Points.Count(); i++) {
        Out.push_back({tc.Points[i].x, tc.Points[i].y, tc.Points[i].z});
    }
    return Out;
}

std::vector<std::array<uint32_t, 3>> TrisOf(const TriangulationContext &tc) {
    std::vector<std::array<uint32_t, 3>> Out;
    for (int t = 0; t < tc.TriCount(); t++) {
        Out.push_back({uint32_t(tc.Tris[3 * t]), uint32_t(tc.Tris[3 * t + 1]), uint32_t(tc.Tris[3 * t + 2])});
    }
    return Out;
}
} // namespace

TEST(CellMeshersAgainstVdb, SurfaceNetsVerticesAndQuads) {
    for (const Shape *s : Closed) {
        // A sample of exactly 32768 is inside for OpenVDB's level 32767.5 and outside for surface
        // nets: raised by one, both tests agree.
        const Shape Agreed = {s->Name, s->Extent, [s](int x, int y, int z) {
                                  const uint16_t v = s->F(x, y, z);
                                  return uint16_t(v == 32768 ? 32769 : v);
                              }, s->Euler};
        ASSERT_EQ(SamplesAt32768(Agreed), 0);
        VolumeObject o;
        VdbGrid g;
        Fill(Agreed, o, g);
        ForCells(o, [&](int x, int y, int z, VolumeCell *) { o.AddIndexedCellTriangulation2(x, y, z); });
        const VdbMesh Ours = CellSoup(o), Theirs = g.ToMesh();
        ASSERT_GT(Theirs.Triangles.size(), 1000u) << s->Name;
        EXPECT_EQ(Ours.Triangles.size(), Theirs.Triangles.size())
            << s->Name << ": two triangles for each of OpenVDB's quads (split in two there)";
        EXPECT_LE(FarthestNearest(Ours.Points, Theirs.Points), 0.5f) << s->Name << ": ours to theirs";
        // OpenVDB averages the cube's edge crossings, which sits at a cube corner where the
        // surface passes through a sample; the Newton step projects the centre: at most half a
        // cube diagonal apart.
        EXPECT_LE(FarthestNearest(Theirs.Points, Ours.Points), 0.87f) << s->Name << ": theirs to ours";
    }
}

TEST(CellMeshersAgainstVdb, CachedMesherSurface) {
    for (const Shape *s : Closed) {
        VolumeObject o;
        VdbGrid g;
        Fill(*s, o, g);
        ForCells(o, [&](int x, int y, int z, VolumeCell *c) {
            ASSERT_TRUE(c->AllocAttributes());
            c->Flags |= VolumeCell::Dirty;
            o.AddCellTriangulation(x, y, z);
        });
        const VdbMesh Ours = CellSoup(o), Theirs = g.ToMesh();
        ASSERT_GT(Ours.Triangles.size(), 1000u) << s->Name;
        EXPECT_LE(FarthestFromSurface(Ours.Points, Theirs.Points, Theirs.Triangles), 1.0f) << s->Name;
        EXPECT_LE(FarthestFromSurface(Theirs.Points, Ours.Points, Ours.Triangles), 1.0f) << s->Name;
    }
}

TEST(CellMeshersAgainstVdb, SampleTriangulationClosedNearVdbAndTheLiveWeld) {
    for (const Shape *s : Closed) {
        ASSERT_EQ(AmbiguousFaces(*s), 0) << s->Name << ": no face where the case table chooses";
        VolumeObject o;
        VdbGrid g;
        Fill(*s, o, g);
        TriangulationContext tc;
        ForCells(o, [&](int x, int y, int z, VolumeCell *c) {
            o.AddGlobalCellTriangulation(x, y, z, c, &tc, comms::cMat4::Identity);
        });
        const std::vector<P3> Ours = PointsOf(tc);
        const auto Tris = TrisOf(tc);
        const VdbMesh Theirs = g.ToMesh();
        EXPECT_LE(FarthestFromSurface(Ours, Theirs.Points, Theirs.Triangles), 1.0f) << s->Name;
        EXPECT_LE(FarthestFromSurface(Theirs.Points, Ours, Tris), 1.0f) << s->Name;

        int Refused = 0;
        const SurfaceMesh sm = ToSurfaceMesh(
            [&](size_t i) -> const P3 & { return Ours[i]; }, Ours.size(), Tris[0].data(), Tris.size() * 3, Refused);
        EXPECT_EQ(Refused, 0) << s->Name;
        EXPECT_EQ(BorderHalfedges(sm), 0) << s->Name;
        EXPECT_EQ(int(sm.number_of_vertices()) - int(sm.number_of_edges()) + int(sm.number_of_faces()), s->Euler)
            << s->Name;

        // The live meshes interpolate at 32767.5, these at 32768: the same edges, nearly the same
        // places.
        ForCells(o, [&](int x, int y, int z, VolumeCell *) { o.AddIndexedCellTriangulation(x, y, z); });
        TriangulationContext Weld;
        o.PerformGlobalTriangulation(Weld);
        const std::vector<P3> Welded = PointsOf(Weld);
        EXPECT_EQ(Ours.size(), Welded.size()) << s->Name;
        EXPECT_EQ(Tris.size(), size_t(Weld.TriCount())) << s->Name;
        EXPECT_LE(FarthestNearest(Ours, Welded), 0.01f) << s->Name;
        EXPECT_LE(FarthestNearest(Welded, Ours), 0.01f) << s->Name;
    }
}
