// Cell meshes against OpenVDB's volume-to-mesh of the same samples, and the welded meshes as
// closed 2-manifolds in CGAL's surface mesh.
#include "app/MC/voxel/VolumeObject.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/MeshDistance.h"
#include "tests/app/MC/VdbShapes.h"
#include "tests/support/vdb/VdbGrid.h"

#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace {
// Adds up the signed volumes of the tetrahedra from the origin to each triangle, a · (b × c) / 6.
// For a closed mesh the parts outside cancel, so the origin may lie anywhere, and the sign tells
// the winding. The triangle (1,0,0), (0,1,0), (0,0,1) gives 1/6.
double Volume(const std::vector<std::array<P3, 3>> &Tris) {
    double v = 0;
    for (const auto &t : Tris) {
        const P3 &a = t[0], &b = t[1], &c = t[2];
        v += (double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
              double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
              double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0])) /
             6.0;
    }
    return v;
}
} // namespace

TEST(MCAgainstVdb, CellMeshesMatchVolumeToMesh) {
    for (const Shape &s : Shapes) {
        // A closed orientable surface has an even Euler number, so 1 can't be a real expectation.
        // It marks the shapes that skip the manifold check.
        if (s.Euler != 1) {
            // The manifold check below means something only where the table had no choice.
            ASSERT_EQ(AmbiguousFaces(s), 0) << s.Name << ": a field with no face where the case table chooses";
        }
        VolumeObject o;
        VdbGrid g;
        FillField(o, -s.Extent, s.Extent, s.F);
        for (int z = -s.Extent; z <= s.Extent; z++) {
            for (int y = -s.Extent; y <= s.Extent; y++) {
                for (int x = -s.Extent; x <= s.Extent; x++) {
                    const uint16_t v = s.F(x, y, z);
                    // Zero samples are left out of the grid, which relies on unset voxels counting
                    // as outside.
                    if (v != 0) {
                        g.SetValue(x, y, z, v);
                    }
                }
            }
        }
        MeshAll(o);

        std::vector<P3> Ours;
        std::vector<std::array<P3, 3>> OurTris;
        hash_context c;
        while (VolumeCell **p = o.Cells.next(c)) {
            const VolumeCellAttrib *a = (*p)->Attrib;
            if (a == nullptr) {
                continue;
            }
            for (int i = 0; i < a->Verts.Count(); i++) {
                // Each cell brings its own copy of a vertex on a shared face. The repeats don't
                // change nearest distances.
                Ours.push_back({a->Verts[i].Pos.x, a->Verts[i].Pos.y, a->Verts[i].Pos.z});
            }
            for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
                std::array<P3, 3> t;
                for (int k = 0; k < 3; k++) {
                    const comms::cVec3 &v = a->Verts[a->Faces[f + k]].Pos;
                    t[k] = {v.x, v.y, v.z};
                }
                OurTris.push_back(t);
            }
        }
        const VdbMesh m = g.ToMesh();
        std::vector<std::array<P3, 3>> TheirTris;
        for (const auto &t : m.Triangles) {
            TheirTris.push_back({m.Points[t[0]], m.Points[t[1]], m.Points[t[2]]});
        }
        ASSERT_GT(OurTris.size(), 1000u) << s.Name;
        // Measured both ways, because one direction alone would accept a mesh that covers just
        // part of the other. OpenVDB places its points inside voxels and not on grid edges, so the
        // two agree within a voxel and not exactly.
        EXPECT_LE(FarthestNearest(Ours, m.Points), 1.0f) << s.Name << ": ours to theirs";
        EXPECT_LE(FarthestNearest(m.Points, Ours), 1.0f) << s.Name << ": theirs to ours";
        // The sign is dropped for OpenVDB's mesh alone, so its winding plays no part, while ours
        // must come out positive.
        const double Mine = Volume(OurTris), Theirs = std::abs(Volume(TheirTris));
        EXPECT_GT(Mine, 0) << s.Name << ": outward windings enclose a positive volume";
        EXPECT_NEAR(Mine, Theirs, 0.01 * Theirs) << s.Name;

        if (s.Euler == 1) {
            continue;
        }
        // Welded by the object-wide ids: a closed 2-manifold of the shape's genus.
        o.CreateIndexedStructure();
        using K = CGAL::Simple_cartesian<double>;
        CGAL::Surface_mesh<K::Point_3> sm;
        std::map<uint32_t, CGAL::Surface_mesh<K::Point_3>::Vertex_index> Vi;
        int Refused = 0;
        // The first loop has run this context to its end, so a new one is needed to visit the
        // cells again.
        c = hash_context();
        while (VolumeCell **p = o.Cells.next(c)) {
            const VolumeCellAttrib *a = (*p)->Attrib;
            if (a == nullptr || a->Links == nullptr) {
                continue;
            }
            // Adds a point the first time its id is met and returns the same one afterwards, which
            // joins the cells' separate meshes. Bit 31 is a marker and is masked off.
            auto Vertex = [&](int i) {
                const uint32_t Id = a->Links->GlobalIds[i] & 0x7FFFFFFFu;
                auto it = Vi.find(Id);
                if (it == Vi.end()) {
                    const comms::cVec3 &q = a->Verts[i].Pos;
                    it = Vi.insert({Id, sm.add_vertex(K::Point_3(q.x, q.y, q.z))}).first;
                }
                return it->second;
            };
            for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
                const auto v0 = Vertex(a->Faces[f]), v1 = Vertex(a->Faces[f + 1]), v2 = Vertex(a->Faces[f + 2]);
                // add_face returns the null face when a triangle would break the manifold, for
                // example by using an edge twice in the same direction.
                Refused += sm.add_face(v0, v1, v2) == CGAL::Surface_mesh<K::Point_3>::null_face();
            }
        }
        EXPECT_EQ(Refused, 0) << s.Name << ": every triangle fits a manifold";
        int Border = 0;
        for (auto h : sm.halfedges()) {
            // A border halfedge has no face beside it, so a single one means the surface has a
            // hole.
            Border += sm.is_border(h);
        }
        EXPECT_EQ(Border, 0) << s.Name;
        // Vertices minus edges plus faces is 2 - 2 * genus for a connected closed surface: 2 for a
        // sphere, 0 for a torus.
        const int Euler = int(sm.number_of_vertices()) - int(sm.number_of_edges()) + int(sm.number_of_faces());
        EXPECT_EQ(Euler, s.Euler) << s.Name;
    }
}
