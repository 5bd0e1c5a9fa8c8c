// Merged meshes against OpenVDB: the inside/outside of every sample away from the surface
// against a level set made from the same triangles, the cell meshes against the level set's
// zero surface, and the three merge modes against OpenVDB's CSG of two level sets, with the
// enclosed volumes measured by CGAL.
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/VolumeObject.h"
#include "tests/app/MC/CellSoup.h"
#include "tests/app/MC/ClosedMeshes.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/MeshDistance.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/orient_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/repair_polygon_soup.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

void Merge(VolumeObject &o, const VdbMesh &m, int Mode) {
    MeshMerger mm;
    for (const auto &t : m.Triangles) {
        const P3 &a = m.Points[t[0]], &b = m.Points[t[1]], &c = m.Points[t[2]];
        mm.AddTriangle(comms::cVec3(a[0], a[1], a[2]), comms::cVec3(b[0], b[1], b[2]), comms::cVec3(c[0], c[1], c[2]));
    }
    mm.Merge2(&o, Mode, false);
}

std::array<int, 6> Bounds(const VdbMesh &m) {
    std::array<int, 6> b = {1 << 20, 1 << 20, 1 << 20, -(1 << 20), -(1 << 20), -(1 << 20)};
    for (const P3 &p : m.Points) {
        for (int a = 0; a < 3; a++) {
            b[a] = std::min(b[a], int(std::floor(p[a])) - 3);
            b[3 + a] = std::max(b[3 + a], int(std::ceil(p[a])) + 3);
        }
    }
    return b;
}

// Samples inside the box more than one voxel from the level set's surface whose side differs
// (ours inside above 32767, theirs below 0); Checked counts the samples compared.
int64_t SideDifferences(VolumeObject &o, const VdbLevelSet &ls, const std::array<int, 6> &b, int64_t &Checked) {
    VOCellCash Cache;
    int64_t n = 0;
    Checked = 0;
    for (int z = b[2]; z <= b[5]; z++) {
        for (int y = b[1]; y <= b[4]; y++) {
            for (int x = b[0]; x <= b[3]; x++) {
                const float Phi = ls.Value(x, y, z);
                if (std::fabs(Phi) <= 1.0f) {
                    continue;
                }
                Checked++;
                n += (o.GetPreciseValue(x, y, z, Cache, false) > 32767) != (Phi < 0.0f);
            }
        }
    }
    return n;
}

// Every cell meshed, as one triangle soup.
VdbMesh CellMeshes(VolumeObject &o) {
    MeshAll(o);
    return CellSoup(o);
}

// The volume CGAL measures inside a triangle soup welded at equal points; NaN unless it welds
// into a closed mesh.
double CgalVolume(const VdbMesh &m) {
    using K = CGAL::Simple_cartesian<double>;
    namespace PMP = CGAL::Polygon_mesh_processing;
    std::vector<K::Point_3> Points;
    for (const P3 &p : m.Points) {
        Points.emplace_back(p[0], p[1], p[2]);
    }
    std::vector<std::vector<std::size_t>> Polys;
    for (const auto &t : m.Triangles) {
        Polys.push_back({t[0], t[1], t[2]});
    }
    PMP::repair_polygon_soup(Points, Polys);
    PMP::orient_polygon_soup(Points, Polys);
    CGAL::Surface_mesh<K::Point_3> sm;
    PMP::polygon_soup_to_polygon_mesh(Points, Polys, sm);
    if (!CGAL::is_closed(sm)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return std::fabs(PMP::volume(sm));
}

// Every vertex of each surface within one voxel of the other surface.
void ExpectSameSurface(const VdbMesh &Ours, const VdbMesh &Theirs, const std::string &Name) {
    ASSERT_GT(Ours.Triangles.size(), 500u) << Name;
    ASSERT_GT(Theirs.Triangles.size(), 500u) << Name;
    EXPECT_LE(FarthestFromSurface(Ours.Points, Theirs.Points, Theirs.Triangles), 1.0f) << Name << ": ours to theirs";
    EXPECT_LE(FarthestFromSurface(Theirs.Points, Ours.Points, Ours.Triangles), 1.0f) << Name << ": theirs to ours";
}

TEST(MergeAgainstVdb, ClosedMeshesMatchTheLevelSet) {
    const std::array<float, 3> C = {0.31f, -0.27f, 0.18f};
    const VdbMesh Blob = BlobMesh(C, 30.0f, 200, 252);
    ASSERT_GE(Blob.Triangles.size(), 100000u);
    struct Row {
        const char *Name;
        VdbMesh Mesh;
    } Rows[] = {
        {"sphere", SphereMesh(C, 24.0f)},
        {"torus", TorusMesh(C, 24.0f, 9.0f)},
        {"100,000-triangle blob", Blob},
        {"blob with inverted faces", Inverted(Blob)},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        VolumeObject o;
        Merge(o, r.Mesh, MeshMerger::Union);
        VdbLevelSet ls;
        ls.FromMesh(r.Mesh.Points, r.Mesh.Triangles, 3.0f);
        int64_t Checked = 0;
        EXPECT_EQ(SideDifferences(o, ls, Bounds(r.Mesh), Checked), 0);
        EXPECT_GT(Checked, 100000);
        ExpectSameSurface(CellMeshes(o), ls.ToMesh(), r.Name);
    }
}

TEST(MergeAgainstVdb, ModesMatchCsgOfTwoSpheres) {
    const VdbMesh A = SphereMesh({0.31f, -0.27f, 0.18f}, 26.0f);
    const VdbMesh B = SphereMesh({17.6f, 6.2f, -3.3f}, 20.0f);
    VdbMesh Both = A;
    for (const P3 &p : B.Points) {
        Both.Points.push_back(p);
    }
    const std::array<int, 6> Box = Bounds(Both);
    struct Row {
        int Mode;
        const char *Name;
    } Rows[] = {{MeshMerger::Union, "union"}, {MeshMerger::Subtract, "subtract"}, {MeshMerger::Intersect, "intersect"}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        VolumeObject o;
        Merge(o, A, MeshMerger::Union);
        Merge(o, B, r.Mode);
        VdbLevelSet La, Lb;
        La.FromMesh(A.Points, A.Triangles, 3.0f);
        Lb.FromMesh(B.Points, B.Triangles, 3.0f);
        if (r.Mode == MeshMerger::Union) {
            La.Union(Lb);
        } else if (r.Mode == MeshMerger::Subtract) {
            La.Difference(Lb);
        } else {
            La.Intersection(Lb);
        }
        int64_t Checked = 0;
        EXPECT_EQ(SideDifferences(o, La, Box, Checked), 0);
        EXPECT_GT(Checked, 100000);
        const VdbMesh Ours = CellMeshes(o), Theirs = La.ToMesh();
        ExpectSameSurface(Ours, Theirs, r.Name);
        const double Mine = CgalVolume(Ours), Other = CgalVolume(Theirs);
        ASSERT_FALSE(std::isnan(Mine)) << "our cell meshes weld into a closed surface";
        ASSERT_FALSE(std::isnan(Other)) << "the level set's surface is closed";
        EXPECT_NEAR(Mine, Other, 0.01 * Other);
    }
}

} // namespace
