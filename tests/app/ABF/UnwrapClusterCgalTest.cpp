// The conformal flattening against CGAL's LSCM with the same two pinned vertices.
#define CGAL_EIGEN3_ENABLED 1
#include "tests/app/ABF/IslandMeshes.h"

#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Surface_mesh_parameterization/LSCM_parameterizer_3.h>
#include <CGAL/Surface_mesh_parameterization/Two_vertices_parameterizer_3.h>
#include <CGAL/Surface_mesh_parameterization/parameterize.h>
#include <gtest/gtest.h>

using comms::cVec2;
using islands::Mesh;

namespace {

using Kernel = CGAL::Simple_cartesian<double>;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
using VertexIndex = SurfaceMesh::Vertex_index;
namespace SMP = CGAL::Surface_mesh_parameterization;

// CGAL's LSCM of the mesh with Pin1 and Pin2 fixed; empty when it failed.
std::vector<cVec2> CgalLscm(const Mesh &m, int Pin1, int Pin2) {
    SurfaceMesh sm;
    std::vector<VertexIndex> V;
    for (const comms::cVec3 &p : m.P) {
        V.push_back(sm.add_vertex(Kernel::Point_3(p.x, p.y, p.z)));
    }
    for (const auto &t : m.T) {
        sm.add_face(V[size_t(t[0])], V[size_t(t[1])], V[size_t(t[2])]);
    }
    SurfaceMesh::Halfedge_index Border;
    for (SurfaceMesh::Halfedge_index h : sm.halfedges()) {
        if (sm.is_border(h)) {
            Border = h;
            break;
        }
    }
    auto UV = sm.add_property_map<VertexIndex, Kernel::Point_2>("v:uv").first;
    using Pins = SMP::Two_vertices_parameterizer_3<SurfaceMesh>;
    using Lscm = SMP::LSCM_parameterizer_3<SurfaceMesh, Pins>;
    if (SMP::parameterize(sm, Lscm(Pins(V[size_t(Pin1)], V[size_t(Pin2)])), Border, UV) != SMP::OK) {
        return {};
    }
    std::vector<cVec2> Out;
    for (VertexIndex v : V) {
        Out.push_back(cVec2(float(UV[v].x()), float(UV[v].y())));
    }
    return Out;
}

struct Both {
    std::vector<cVec2> ours, theirs;
};

Both Flatten(const Mesh &m) {
    UnwrapCluster c;
    islands::Fill(c, m);
    EXPECT_TRUE(c.Unwrap(false));
    Both b;
    b.ours = islands::UVs(c);
    b.theirs = CgalLscm(m, int(c.pin1 - c.verts.ToPtr()), int(c.pin2 - c.verts.ToPtr()));
    return b;
}

} // namespace

// Developable islands: the same flattening up to a similarity, within 1e-4 of the island size.
TEST(UnwrapClusterCgal, DevelopableIslandsAgreeWithCgalsLscm) {
    struct Row {
        const char *name;
        Mesh mesh;
    } Rows[] = {{"cut cylinder", islands::CutCylinder(60, 20)},
                {"cut cone", islands::CutCone(60, 20)},
                {"folded strip", islands::FoldedStrip(80, 10)}};
    for (const Row &r : Rows) {
        const Both b = Flatten(r.mesh);
        ASSERT_EQ(b.theirs.size(), b.ours.size()) << r.name;
        EXPECT_LE(islands::AlignedError(b.ours, b.theirs), 1e-4) << r.name;
    }
}

// Curved islands: angle and area distortion at most 1.05 times CGAL's, and no folded triangle.
// CGAL folds one sliver of the scanned patch under the same weighting; ours may not.
TEST(UnwrapClusterCgal, CurvedIslandsDistortNoMoreThanCgalsLscm) {
    struct Row {
        const char *name;
        Mesh mesh;
    } Rows[] = {{"hemisphere", islands::SphereCap(50, 1.0)}, {"scanned patch", islands::ScannedPatch(158, 3)}};
    for (const Row &r : Rows) {
        const Both b = Flatten(r.mesh);
        ASSERT_EQ(b.theirs.size(), b.ours.size()) << r.name;
        const islands::Distortion Ours = islands::Measure(r.mesh, islands::Corners(r.mesh, b.ours));
        const islands::Distortion Theirs = islands::Measure(r.mesh, islands::Corners(r.mesh, b.theirs));
        EXPECT_LE(Ours.angle, 1.05 * Theirs.angle) << r.name;
        EXPECT_LE(Ours.area, 1.05 * Theirs.area) << r.name;
        EXPECT_EQ(Ours.folds, 0) << r.name;
        std::printf("%s: angle %.3f, area %.3f times CGAL's; folds %d, CGAL's %d\n", r.name, Ours.angle / Theirs.angle,
                    Ours.area / Theirs.area, Ours.folds, Theirs.folds);
    }
}
