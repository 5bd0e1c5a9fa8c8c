// The boolean on real solids: two UV spheres' intersection and union held against CGAL's
// corefinement and Blender's exact boolean (volumes, closed results), overlapping turned
// cubes, and random pairs of closed meshes that end closed or refused.
#include "app/MC/bool/BasicMesh.h"
#include "comms/core/cCoreHooks.h"
#include "tests/app/MC/bool/BlenderPly.h"
#include "tests/app/MC/bool/BoolMeshes.h"
#include "tests/app/MC/bool/BoolShapes.h"
#include "tests/support/TestUtil.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

// A power of two, so scaling a double by it and dividing it out again loses no bits. The two
// spheres together span 2.7 units, about 707800 grid units, which stays under the extent of 2^20
// that the boolean refuses.
constexpr double Grid = 1 << 18; // grid units per sphere unit

// The faces pass BasicMesh vertex numbers straight to CGAL, which numbers added vertices 0, 1, 2
// and so on. That only fits when the numbers have no gaps and come in scan order, hence the Dense
// copy. Positions are divided by Scale, so volumes measured on the result are in shape units.
Mesh ToCgal(BasicMesh &m, double Scale) {
    BasicMesh Dense;
    m.RemoveDeadVerts(Dense);
    Mesh sm;
    hash_context c;
    while (BasicVertex *v = Dense.verts.next(c)) {
        sm.add_vertex(K::Point_3(v->pos.x / Scale, v->pos.y / Scale, v->pos.z / Scale));
    }
    // The vertex scan has run to its end; a fresh context starts the triangle scan from the
    // beginning.
    c = hash_context();
    while (BasicTriangle *t = Dense.tris.next(c)) {
        sm.add_face(Mesh::Vertex_index(t->va), Mesh::Vertex_index(t->vb), Mesh::Vertex_index(t->vc));
    }
    return sm;
}

struct Pair {
    BasicMesh A, B;
};

// The centres are sqrt(0.62), about 0.79, apart, so the unit spheres overlap and both intersection
// and union are single solids.
void Spheres(Pair &p) {
    boolshape::UVSphere(p.A, 142, 71, 1, dVector(0, 0, 0), Grid);
    boolshape::UVSphere(p.B, 142, 71, 1, dVector(0.7, 0.3, 0.2), Grid);
}

// Intersection with the operands as given; union with both inverted and the result inverted.
bool Boolean(BasicMesh &A, BasicMesh &B, bool Union, BasicMesh &Out) {
    if (!Union) {
        return Out.boolean(A, B, false);
    }
    // Turned inside out, a solid stands for its complement, and the union is the complement of the
    // intersection of both complements.
    A.invertNormals();
    B.invertNormals();
    const bool Ok = Out.boolean(A, B, false);
    // The operands belong to the caller, who uses them again for the next operation. They are
    // turned back before Ok is returned, so a refused union restores them too.
    A.invertNormals();
    B.invertNormals();
    Out.invertNormals();
    return Ok;
}

} // namespace

TEST(BoolSpheres, IntersectionAndUnionMatchCgal) {
    Pair p;
    Spheres(p);
    // 142 * 2 * (71 - 1) = 19880 triangles; the known volumes below hold for this tessellation
    // only.
    ASSERT_EQ(p.A.tris.elem_count(), 19880);
    // The two volumes sum to 8.37075, as intersection and union must sum to the volumes of both
    // operands. That is just under the 8.37758 of two true unit spheres, because the facets lie
    // inside the sphere.
    struct Row {
        bool Union;
        double Known; // in sphere units
    } Rows[] = {{false, 1.84074}, {true, 6.53001}};
    Mesh a = ToCgal(p.A, Grid), b = ToCgal(p.B, Grid);
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Union ? "union" : "intersection");
        BasicMesh Out;
        ASSERT_TRUE(Boolean(p.A, p.B, r.Union, Out));
        EXPECT_TRUE(Out.CheckMesh());
        EXPECT_TRUE(boolmesh::Closed(Out));
        Mesh Ours = ToCgal(Out, Grid);
        // A face that CGAL could not join to its neighbours is missing from Ours, which can show
        // here as an open border.
        EXPECT_TRUE(CGAL::is_closed(Ours));
        // Corefinement cuts the intersection lines into its inputs, so each row works on copies of
        // a and b.
        Mesh ca = a, cb = b, Theirs;
        ASSERT_TRUE(r.Union ? PMP::corefine_and_compute_union(ca, cb, Theirs)
                            : PMP::corefine_and_compute_intersection(ca, cb, Theirs));
        // Out is in grid units and Theirs in sphere units, so only our volume is divided by Grid
        // cubed.
        const double V = boolshape::Volume(Out) / (Grid * Grid * Grid), W = PMP::volume(Theirs);
        EXPECT_NEAR(V / W, 1, 1e-4) << V << " against " << W;
        EXPECT_NEAR(V / r.Known, 1, 1e-4) << V;
        std::printf("%s: ours %.6f, CGAL %.6f, %d triangles\n", r.Union ? "union" : "intersection", V, W,
                    Out.tris.elem_count());
    }
}

// Blender's exact boolean of the same spheres, and its view of our results.
TEST(BoolSpheres, BlenderAgrees) {
    if (!BlenderInstalled()) GTEST_SKIP() << "Blender is not installed";
    pelmtest::TempDir Dir;
    Pair p;
    Spheres(p);
    BasicMesh I, U;
    ASSERT_TRUE(Boolean(p.A, p.B, false, I));
    ASSERT_TRUE(Boolean(p.A, p.B, true, U));
    const std::string Fa = Dir.File("a.ply"), Fb = Dir.File("b.ply"), Fi = Dir.File("i.ply"), Fu = Dir.File("u.ply");
    // The files hold grid units, so Blender's volumes further down come out in cubic grid units as
    // well.
    ASSERT_TRUE(p.A.WriteToPly(Fa.c_str()) && p.B.WriteToPly(Fb.c_str()) && I.WriteToPly(Fi.c_str()) &&
                U.WriteToPly(Fu.c_str()));
    std::vector<BlenderPlyCounts> c;
    std::string Log;
    ASSERT_TRUE(BlenderReadPly(Dir.Path(), {Fi, Fu}, c, Log)) << Log;
    // The counts follow the order of the files passed in: c[0] is the intersection, c[1] the
    // union.
    EXPECT_EQ(c[0].NonManifold, 0);
    EXPECT_EQ(c[1].NonManifold, 0);
    EXPECT_EQ(c[0].Faces, I.tris.elem_count());
    // Blender's exact boolean on the operands.
    const std::string Report = Dir.File("volumes.txt"), Script = Dir.File("bool.py");
    // The scene is emptied and both operands are imported again for each operation, because
    // applying the modifier changes a's mesh. INTERSECT comes before UNION, and the volumes are
    // read back in that order. Doubled percent signs reach the Python text as single ones.
    std::FILE *f = std::fopen(Script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "import bpy, bmesh\n"
                 "out = open(r'%s', 'w')\n"
                 "for op in ('INTERSECT', 'UNION'):\n"
                 "    bpy.ops.wm.read_factory_settings(use_empty=True)\n"
                 "    bpy.ops.import_mesh.ply(filepath=r'%s')\n"
                 "    a = bpy.context.selected_objects[0]\n"
                 "    bpy.ops.import_mesh.ply(filepath=r'%s')\n"
                 "    b = bpy.context.selected_objects[0]\n"
                 "    bpy.context.view_layer.objects.active = a\n"
                 "    m = a.modifiers.new('b', 'BOOLEAN')\n"
                 "    m.operation = op\n"
                 "    m.solver = 'EXACT'\n"
                 "    m.object = b\n"
                 "    bpy.ops.object.modifier_apply(modifier='b')\n"
                 "    bm = bmesh.new()\n"
                 "    bm.from_mesh(a.data)\n"
                 "    out.write('%%.9f\\n' %% bm.calc_volume(signed=True))\n"
                 "out.close()\n",
                 Report.c_str(), Fa.c_str(), Fb.c_str());
    // Closing flushes the script to disk, which has to happen before Blender opens it.
    std::fclose(f);
    bool Ok = false;
    const std::string Home = Dir.File("home");
    // The home, config and cache folders point into the temporary directory, which keeps the
    // user's own Blender settings out of the run. With --python-exit-code 1 a Python exception
    // gives a failing exit status.
    Log = pelmtest::CommandOutput("HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" + Home +
                                      "' blender --background -noaudio --factory-startup --python-exit-code 1 --python '" +
                                      Script + "' 2>&1",
                                  &Ok);
    ASSERT_TRUE(Ok) << Log;
    std::FILE *r = std::fopen(Report.c_str(), "r");
    ASSERT_NE(r, nullptr);
    double Vi = 0, Vu = 0;
    ASSERT_EQ(std::fscanf(r, "%lf %lf", &Vi, &Vu), 2) << Log;
    std::fclose(r);
    const double G3 = Grid * Grid * Grid;
    // Both volumes are in cubic grid units, so their ratio needs no scaling; G3 only makes the
    // message readable.
    EXPECT_NEAR(boolshape::Volume(I) / Vi, 1, 1e-4) << Vi / G3;
    EXPECT_NEAR(boolshape::Volume(U) / Vu, 1, 1e-4) << Vu / G3;
}

TEST(BoolSpheres, TurnedCubesOverlapAndUnion) {
    BasicMesh A, B;
    // At Grid / 4 = 65536 units per half side, each cube is 131072 grid units wide.
    boolshape::Box(A, dVector(0, 0, 0), dVector(1, 1, 1), boolshape::Identity, Grid / 4);
    boolshape::Box(B, dVector(0.9, 0.6, 0.4), dVector(1, 1, 1), boolshape::Rotation(1, 2, 3, 0.5), Grid / 4);
    Mesh a = ToCgal(A, Grid / 4), b = ToCgal(B, Grid / 4);
    for (bool Union : {false, true}) {
        SCOPED_TRACE(Union ? "union" : "overlap");
        BasicMesh Out;
        ASSERT_TRUE(Boolean(A, B, Union, Out));
        EXPECT_TRUE(boolmesh::Closed(Out));
        Mesh ca = a, cb = b, Theirs;
        ASSERT_TRUE(Union ? PMP::corefine_and_compute_union(ca, cb, Theirs)
                          : PMP::corefine_and_compute_intersection(ca, cb, Theirs));
        const double S = Grid / 4, V = boolshape::Volume(Out) / (S * S * S);
        // The sliver clean-up may collapse a vertex of the overlap's creases (its cost weighs
        // sliver angles, not the crease), which costs the overlap about 3 per cent here.
        EXPECT_NEAR(V / PMP::volume(Theirs), 1, Union ? 1e-6 : 0.05);
        // Every piece keeps its source triangle's winding and normal.
        hash_context c;
        while (BasicTriangle *t = Out.tris.next(c)) {
            const dVector n = t->CalcN(Out);
            // Triangles without a usable normal are passed over. For the others a cosine above
            // 0.95 allows about 18 degrees between the computed and the stored normal. In the
            // union row this also requires invertNormals to have turned N together with the
            // winding.
            if (n.length() > 0.5) {
                EXPECT_GT(n.dot(t->N), 0.95);
            }
        }
    }
}

TEST(BoolSpheres, RandomPairsEndClosedOrRefused) {
    // All shapes come from this one seeded sequence, so adding or removing a draw changes every
    // case after it.
    std::mt19937 Rng(11);
    std::uniform_real_distribution<double> U(-1, 1);
    int Closed = 0, Refused = 0;
    for (int Case = 0; Case < 12; Case++) {
        SCOPED_TRACE(Case);
        BasicMesh M[2];
        for (BasicMesh &m : M) {
            const int Kind = std::uniform_int_distribution<int>(0, 2)(Rng);
            const dVector C(0.5 * U(Rng), 0.5 * U(Rng), 0.5 * U(Rng));
            if (Kind == 0) {
                // The radius lies between 0.5 and 1.1, with 16 to 27 segments and 9 to 12 rings
                // depending on the case.
                boolshape::UVSphere(m, 16 + Case, 9 + Case % 4, 0.8 + 0.3 * U(Rng), C, 1);
                // Radial noise keeps it closed and star-shaped.
                hash_context c;
                while (BasicVertex *v = m.verts.next(c)) {
                    v->pos = C + (v->pos - C) * (1 + 0.05 * U(Rng));
                }
            } else if (Kind == 1) {
                boolshape::Torus(m, C, 0.7, 0.25, 18, 10, 1);
            } else {
                boolshape::Box(m, C, dVector(0.6, 0.5, 0.7), boolshape::Rotation(U(Rng), U(Rng), 1, U(Rng)), 1);
            }
            // The shapes are built around one unit in size and enlarged here. The farthest
            // coordinate is 0.5 + 1.1 * 1.05 = 1.655 units, about 108500 on the grid.
            m.scale(1 << 16);
        }
        BasicMesh Out;
        // A refusal writes a log line and is an accepted outcome here, so the global hook is
        // silenced for this one call and put back straight after it.
        const auto Old = comms::cCoreHooks::LogLine;
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        // Even cases intersect, odd cases unite.
        const bool Ok = Boolean(M[0], M[1], Case % 2 == 1, Out);
        comms::cCoreHooks::LogLine = Old;
        if (Ok) {
            EXPECT_TRUE(boolmesh::Closed(Out));
            Closed++;
        } else {
            // A refusal has to leave an empty mesh, not a half-built one.
            EXPECT_EQ(Out.tris.elem_count(), 0);
            Refused++;
        }
    }
    std::printf("%d closed, %d refused\n", Closed, Refused);
    // At least nine of the twelve must succeed; otherwise refusing everything would pass the test.
    EXPECT_GT(Closed, 8);
}
