// The preset mesh library, the placement along a segment and the mesh, sphere and kind picks,
// the picks held against a ray tracer on the same triangles, and the shipped preset meshes
// checked by other mesh tools.
#include "app/MC/prims/PrimLib.h"
#include "app/MC/prims/SimpleHandlers.h"
#include "app/MC/prims/WidgetElements.h"
#include "app/render/Mesh.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/app/MC/WidgetView.h"
#include "tests/app/paintmesh/TracerScene.h"
#include "tests/support/TestUtil.h"

#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cMeshConatainer;
using comms::cSeg;
using comms::cVec3;
using widgettest::NoHit;

namespace {

// Bare names: the tests add the folder and the .obj ending themselves, since the library and the
// tools outside it are given different paths.
const char *const Presets[] = {"Cone",    "Gear",        "Sector",       "Ring",      "Cylinder", "Cube",
                               "Sphere",  "Cube2",       "Sphere2",      "Hemisphere2", "OpenCylinder",
                               "Cylinder2", "Pyramid",   "Octahedron"};

// These two have a rim of open edges by design, so the checks for a closed surface leave them out.
bool IsOpen(const std::string &Name) { return Name == "Hemisphere2" || Name == "OpenCylinder"; }

class PrimLibTest : public widgettest::WidgetView {
protected:
    // Counts the pixels that differ from a black background. The channels are joined by OR before
    // the comparison, so a dim colour in any of them can count, and the 16 leaves room for a
    // nearly black pixel.
    int LitPixels(const std::function<void()> &Draw) {
        comms::cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        Draw();
        const auto p = Read();
        int Lit = 0;
        for (size_t i = 0; i < p.size(); i += 4) {
            Lit += (p[i] | p[i + 1] | p[i + 2]) > 16;
        }
        return Lit;
    }
};

TEST_F(PrimLibTest, FirstRequestFixesTheVariantAndSpellingsAreDistinctKeys) {
    // The double slash matters: the file system reads it as the same file as a single slash, but
    // the library looks entries up by the text of the name.
    MeshLib *Computed = GetPrim("ToolsPresets//Cube.obj", false);
    ASSERT_NE(Computed, nullptr);
    ASSERT_NE(Computed->Mesh, nullptr);
    ASSERT_NE(Computed->RMesh, nullptr);
    // The second argument counts only when the entry is first made. Asking again with the other
    // value returns the same entry, its normals still computed.
    EXPECT_EQ(GetPrim("ToolsPresets//Cube.obj", true), Computed);
    EXPECT_EQ(Computed->RMesh->getNVert(), Computed->Mesh->Positions.Count())
        << "normals computed: one shared vertex per position";
    MeshLib *Kept = GetPrim("ToolsPresets/Cube.obj", true);
    ASSERT_NE(Kept, Computed);
    ASSERT_NE(Kept->RMesh, nullptr);
    EXPECT_GT(Kept->RMesh->getNVert(), Kept->Mesh->Positions.Count()) << "the file's faces: a vertex per corner";
    // One entry per spelling. The count holds only if the library was empty when the test began.
    EXPECT_EQ(PrimLib.Count(), 2);
    // A null name gives null and adds no entry, as the unchanged count shows.
    EXPECT_EQ(GetPrim(nullptr, true), nullptr);
    EXPECT_EQ(PrimLib.Count(), 2);
}

TEST_F(PrimLibTest, MissingFileIsReadOnce) {
    const char *Name = "ToolsPresets//Late176.obj";
    const std::string Path = rendertest::DataDir() + "/ToolsPresets/Late176.obj";
    // A file left behind by a run that stopped halfway would make the first request succeed, so it
    // is removed beforehand.
    std::remove(Path.c_str());
    MeshLib *e = GetPrim(Name, true);
    // A failed load still returns an entry, with both meshes null. Callers have to check Mesh and
    // RMesh and not just the entry itself.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Mesh, nullptr);
    EXPECT_EQ(e->RMesh, nullptr);
    ASSERT_TRUE(pelmtest::WriteFile(Path, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    EXPECT_EQ(GetPrim(Name, true), e);
    EXPECT_EQ(e->Mesh, nullptr) << "the file that appeared later is not read again";
    // Emptying the library is what allows the file to be read again. The entry e belongs to the
    // emptied library, so it isn't used from here on.
    FreeMeshLib();
    EXPECT_EQ(PrimLib.Count(), 0);
    MeshLib *Fresh = GetPrim(Name, true);
    ASSERT_NE(Fresh, nullptr);
    EXPECT_NE(Fresh->Mesh, nullptr) << "the file itself loads";
    // Cleans up for the next run; an ASSERT that fails earlier skips this line, which the removal
    // at the top makes up for.
    std::remove(Path.c_str());
}

TEST_F(PrimLibTest, RenderPrimitiveDrawsOnlyBetweenDistinctPointsWithARadius) {
    // The first row draws, and each of the others spoils just one thing: the distance between the
    // points, the radius or the file.
    struct Row {
        cVec3 p0, p1;
        float Radius;
        const char *Name;
        bool Drawn;
    } Rows[] = {
        {{-20, 0, 0}, {20, 0, 0}, 5, "ToolsPresets/Cone.obj", true},
        {{3, 0, 0}, {3, 0, 0}, 5, "ToolsPresets/Cone.obj", false},
        {{-20, 0, 0}, {20, 0, 0}, 0, "ToolsPresets/Cone.obj", false},
        {{-20, 0, 0}, {20, 0, 0}, 5, "ToolsPresets/NoSuch.obj", false},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(LitPixels([&] { RenderPrimitive(r.Name, r.p0, r.p1, r.Radius, 0xFF00FF00); }) > 0, r.Drawn)
            << r.Name << " " << r.p0.x << " " << r.Radius;
    }
}

TEST_F(PrimLibTest, PlacementAlongASegment) {
    const cVec3 Up = cVec3::AxisZ;
    // The origin is p0 + Pivot x (p1 - p0), the cross axes have the length Width x |p1 - p0|, and
    // Y is Length times that. In the first row the segment is 10 long, so the origin is at y = 5,
    // X has length 0.1 x 10 = 1 and Y has length 2. A negative Length points Y backwards.
    struct Row {
        cVec3 p0, p1;
        float Pivot, Width, Length;
        int Mode;
        const cVec3 *Up;
        cVec3 Origin, YAxis, XAxis;
        const char *Why;
    } Rows[] = {
        {{0, 0, 0}, {0, 10, 0}, 0.5f, 0.1f, 2, 0, nullptr, {0, 5, 0}, {0, 2, 0}, {-1, 0, 0}, "up hint world X"},
        {{0, 0, 0}, {0, 10, 0}, 0.5f, 0.1f, -2, 0, nullptr, {0, 5, 0}, {0, -2, 0}, {0, 0, -1}, "negative length"},
        {{1, 0, 0}, {1, 0, 4}, 1, 0.5f, 1, 0, &Up, {1, 0, 4}, {0, 0, 2}, {0, -2, 0}, "up parallel to the line"},
        {{0, 0, 0}, {0, 10, 0}, 0, 0.1f, 1, 2, &Up, {0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, "mode 2 turns the cross axes"},
    };
    for (const Row &r : Rows) {
        const cMat4 M = GetLTransform(r.p0, r.p1, r.Pivot, r.Width, r.Length, r.Mode, r.Up);
        // With row vectors the matrix rows are the images of the axes, and row 3 is the origin.
        const cVec3 O(M.m[3][0], M.m[3][1], M.m[3][2]), Y(M.m[1][0], M.m[1][1], M.m[1][2]),
            X(M.m[0][0], M.m[0][1], M.m[0][2]), Z(M.m[2][0], M.m[2][1], M.m[2][2]);
        EXPECT_LT((O - r.Origin).Length(), 1e-5f) << r.Why;
        EXPECT_LT((Y - r.YAxis).Length(), 1e-5f) << r.Why;
        EXPECT_LT((X - r.XAxis).Length(), 1e-5f) << r.Why;
        // Z has no column of its own in the table: equal length and a right angle to X are enough
        // to show that the cross section stays round.
        EXPECT_NEAR(Z.Length(), X.Length(), 1e-5f) << r.Why;
        EXPECT_NEAR(cVec3::Dot(X, Z), 0, 1e-5f) << r.Why;
        EXPECT_TRUE(IsPlacement(M)) << r.Why;
    }
    // A segment of length 0 scales all the axes to nothing, which leaves a matrix that can't be
    // inverted for a pick.
    EXPECT_FALSE(IsPlacement(GetLTransform({2, 2, 2}, {2, 2, 2}, 0.5f, 1, 1, 0))) << "a segment of length 0";
    EXPECT_FALSE(IsPlacement(GetLTransform({0, 0, 0}, {1, 0, 0}, 0.5f, INFINITY, 1, 0))) << "an infinite width";
    cSeg Ray;
    // The ray runs straight through (2,2,2), so a miss comes from the matrix being refused and not
    // from the aim.
    Ray.SetFromRay({2, 2, 10}, {0, 0, -1}, comms::cMath::Epsilon);
    EXPECT_EQ(PickObject(Ray, GetLTransform({2, 2, 2}, {2, 2, 2}, 0.5f, 1, 1, 0), 3), NoHit);
}

TEST_F(PrimLibTest, KindsWithoutAMeshPickTheTransformsSphere) {
    InitPrimitives();
    ASSERT_NE(sh_Cylinder, nullptr);
    cMeshConatainer *Loaded = sh_Cylinder;
    InitPrimitives();
    EXPECT_EQ(sh_Cylinder, Loaded) << "loaded once";
    // With row vectors the left factor acts first: the scaling happens about the origin, then the
    // result moves to x = 5.
    const cMat4 M = cMat4::Scaling(2) * cMat4::Translation(5, 0, 0);
    // The radius is the distance from the centre to the image of (1,1,1), here 2 x sqrt(3), about
    // 3.46. Of the three heights below, 0 and 3 therefore hit and 3.6 misses.
    const float Radius = (cVec3::TransformCoordinate(cVec3::One, M) - cVec3(5, 0, 0)).Length();
    for (float y : {0.0f, 3.0f, 3.6f}) {
        cSeg Ray;
        Ray.SetFromRay({5, y, 50}, {0, 0, -1}, comms::cMath::Epsilon);
        const float Sphere = PickSphere(Ray, {5, 0, 0}, Radius);
        // An index of -1 is included to show that a kind outside the table also falls back to the
        // sphere.
        for (int Kind : {3, 7, -1}) {
            EXPECT_EQ(PickObject(Ray, M, Kind), Sphere) << Kind << " at " << y;
        }
        EXPECT_EQ(Sphere < NoHit, y < Radius) << y;
    }
}

// Fan triangles of a container under M, three points each; Band widens each triangle as the
// triangle test does, by that fraction of its edges beyond every side.
std::vector<cVec3> FanTriangles(const cMeshConatainer &m, const cMat4 &M, float Band = 0) {
    std::vector<cVec3> T;
    // Polys is one packed list: a corner count n, then n corners, then the next count, hence the
    // step of n + 1. A quad gives the triangles 0,1,2 and 0,2,3, and a face with fewer than three
    // corners gives none.
    for (int h = 0; h < m.Polys.Count();) {
        const int n = m.Polys[h][0];
        for (int k = 2; k < n; k++) {
            const cVec3 a = cVec3::TransformCoordinate(m.Positions[m.Polys[h + 1][0]], M);
            const cVec3 b = cVec3::TransformCoordinate(m.Positions[m.Polys[h + k][0]], M);
            const cVec3 c = cVec3::TransformCoordinate(m.Positions[m.Polys[h + 1 + k][0]], M);
            const cVec3 e1 = b - a, e2 = c - a;
            // Written in edge coordinates (u, v), the corners are (-Band, -Band), (1 + 2 Band,
            // -Band) and (-Band, 1 + 2 Band). These bound u >= -Band, v >= -Band and u + v <= 1 +
            // Band; with Band = 0 the triangle is unchanged.
            T.push_back(a - (e1 + e2) * Band);
            T.push_back(a + e1 * (1 + 2 * Band) - e2 * Band);
            T.push_back(a - e1 * Band + e2 * (1 + 2 * Band));
        }
        h += n + 1;
    }
    return T;
}

cMat4 RandomPlacement(std::mt19937 &g) {
    std::uniform_real_distribution<float> u(-1, 1), s(0.5f, 3);
    cVec3 Axis(u(g), u(g), u(g));
    // A draw too close to zero has no reliable direction, so the Y axis takes its place.
    Axis = Axis.LengthSq() > 1e-4f ? cVec3::Normalize(Axis) : cVec3::AxisY;
    // Scaling, then rotation, then the move. The scales run from 0.5 to 3 and differ per axis, so
    // the matrix can always be inverted but doesn't keep lengths, and a pick has to bring its
    // distance back to world units.
    return cMat4::Scaling(s(g), s(g), s(g)) * cMat4::Rotation(Axis, 180 * u(g)) *
           cMat4::Translation(5 * u(g), 5 * u(g), 5 * u(g));
}

// A ray from a point 40 units away towards a point near the mesh; every triangle lies ahead.
cSeg RandomRay(std::mt19937 &g, const cVec3 &Centre) {
    std::uniform_real_distribution<float> u(-1, 1);
    cVec3 From;
    // Points outside the unit ball are drawn again; without that, directions would crowd towards
    // the corners of the cube. Those within 0.1 of the middle are dropped too, before the vector
    // is normalized.
    do {
        From = cVec3(u(g), u(g), u(g));
    } while (From.LengthSq() < 0.01f || From.LengthSq() > 1);
    From = Centre + cVec3::Normalize(From) * 40;
    // The target lies up to 3 units from the centre along each axis, near enough for many hits and
    // far enough for some misses.
    const cVec3 To = Centre + cVec3(u(g), u(g), u(g)) * 3;
    cSeg Ray;
    Ray.SetFromRay(From, cVec3::Normalize(To - From), comms::cMath::Epsilon);
    return Ray;
}

// PickObject, and an element picking the same library mesh through its tree, against the ray
// tracer.
TEST_F(PrimLibTest, MeshPicksMatchARayTracerOnTheSameTriangles) {
    std::mt19937 g(176);
    int Hits = 0, Rays = 0;
    for (const char *Name : Presets) {
        const std::string File = std::string("ToolsPresets//") + Name + ".obj";
        MeshLib *e = GetPrim(File.c_str(), true);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->Mesh, nullptr) << File;
        ObjectBasedPrim Element;
        // The name and flag are the same as in GetPrim above, so the element takes the library
        // entry already made and both picks see the same triangles.
        Element.AssignObject(File.c_str(), true);
        ASSERT_NE(Element.PickAccel, nullptr) << File;
        for (int t = 0; t < 8; t++) {
            const cMat4 M = RandomPlacement(g);
            // The object is assigned once per preset and only the transform changes between the
            // eight placements, so the tree pick must take the current transform into account each
            // time.
            Element.Transform = M;
            // The triangle test keeps a band of 0.001 (of the edges) around each triangle.
            const meshbuild::TracerScene Scene(FanTriangles(*e->Mesh, M, 0.001f));
            const cVec3 Centre(M.m[3][0], M.m[3][1], M.m[3][2]);
            for (int r = 0; r < 60; r++) {
                cSeg Ray = RandomRay(g, Centre);
                const float Ours = PickObject(Ray, *e->Mesh, M);
                const float ByTree = Element.Pick(Ray);
                // Ray.Dir has unit length, so the tracer's tfar is a distance in world units and
                // can be compared directly with both picks.
                const RTCRayHit Theirs = Scene.Trace(Ray.A, Ray.Dir);
                const bool TheyHit = Theirs.hit.geomID != RTC_INVALID_GEOMETRY_ID;
                Rays++;
                ASSERT_EQ(Ours < NoHit, TheyHit) << Name << " placement " << t << " ray " << r;
                ASSERT_EQ(ByTree < NoHit, TheyHit) << Name << " placement " << t << " ray " << r << " (tree)";
                if (TheyHit) {
                    Hits++;
                    // Rays start 40 units from the centre, and the allowance grows only beyond
                    // that: a hit at 30 gets 1e-4, one at 80 gets 2e-4.
                    const float Tolerance = 1e-4f * std::fmax(1.0f, Theirs.ray.tfar / 40);
                    EXPECT_NEAR(Ours, Theirs.ray.tfar, Tolerance) << Name;
                    EXPECT_NEAR(ByTree, Theirs.ray.tfar, Tolerance) << Name << " (tree)";
                }
            }
        }
    }
    // There are 14 presets x 8 placements x 60 rays = 6720 rays, so more than 1344 have to hit.
    EXPECT_GT(Hits, Rays / 5) << "enough rays hit to test anything";
    EXPECT_LT(Hits, Rays) << "and some must miss";
}

TEST_F(PrimLibTest, SpherePickMatchesARayTracersSphere) {
    std::mt19937 g(1760);
    std::uniform_real_distribution<float> u(-1, 1), r(0.5f, 6);
    RTCDevice Dev = rtcNewDevice(nullptr);
    int Hits = 0;
    for (int i = 0; i < 300; i++) {
        const cVec3 Centre(5 * u(g), 5 * u(g), 5 * u(g));
        const float Radius = r(g);
        RTCScene Scene = rtcNewScene(Dev);
        RTCGeometry G = rtcNewGeometry(Dev, RTC_GEOMETRY_TYPE_SPHERE_POINT);
        auto *P = static_cast<float *>(
            rtcSetNewGeometryBuffer(G, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, 4 * sizeof(float), 1));
        // One sphere point is four floats: the centre, then the radius.
        P[0] = Centre.x, P[1] = Centre.y, P[2] = Centre.z, P[3] = Radius;
        // The geometry is committed before it is attached. The scene then holds its own reference,
        // so ours can be released at once, and the scene itself has to be committed before a ray
        // is traced.
        rtcCommitGeometry(G);
        rtcAttachGeometry(Scene, G);
        rtcReleaseGeometry(G);
        rtcCommitScene(Scene);
        cSeg Ray = RandomRay(g, Centre);
        const float Ours = PickSphere(Ray, Centre, Radius);
        auto Trace = [&](const cVec3 &O, const cVec3 &D) {
            RTCIntersectContext Ctx;
            rtcInitIntersectContext(&Ctx);
            RTCRayHit h{};
            h.ray.org_x = O.x, h.ray.org_y = O.y, h.ray.org_z = O.z;
            h.ray.dir_x = D.x, h.ray.dir_y = D.y, h.ray.dir_z = D.z;
            h.ray.tnear = 0, h.ray.tfar = INFINITY, h.ray.mask = ~0u;
            // Embree writes geomID only on a hit, so it has to start as invalid for a miss to be
            // recognised.
            h.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(Scene, &Ctx, &h);
            return h;
        };
        const RTCRayHit In = Trace(Ray.A, Ray.Dir);
        const bool TheyHit = In.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        EXPECT_EQ(Ours < NoHit, TheyHit) << i;
        if (TheyHit && Ours < NoHit) {
            Hits++;
            // The answer is the chord's middle, the ray's point nearest the centre.
            const float Far = 200;
            // A second ray comes back from 200 units along the first, and its entry point is the
            // first ray's exit. For a centre 40 away and a radius of 2 on the axis, In is 38 and
            // Out is 158, so the exit is at 200 - 158 = 42 and the middle at 40.
            const RTCRayHit Out = Trace(Ray.A + Ray.Dir * Far, -Ray.Dir);
            ASSERT_NE(Out.hit.geomID, RTC_INVALID_GEOMETRY_ID);
            EXPECT_NEAR(Ours, 0.5f * (In.ray.tfar + (Far - Out.ray.tfar)), 1e-4f * 40) << i;
        }
        rtcReleaseScene(Scene);
    }
    rtcReleaseDevice(Dev);
    EXPECT_GT(Hits, 50);
}

// Every shipped preset is read by another mesh tool, and the closed ones are closed and wound
// one way, as a mesh repair tool sees them.
TEST_F(PrimLibTest, ShippedPresetsLoadElsewhereAndTheClosedOnesHaveNoOpenEdges) {
    const std::string Dir = pelmtest::SourceDir() + "/data/ToolsPresets/";
    pelmtest::TempDir Tmp;
    for (const char *Name : Presets) {
        bool Ok = false;
        const std::string Info = pelmtest::CommandOutput("assimp info '" + Dir + Name + ".obj'", &Ok);
        // Only a failed command with no report at all counts as a missing tool. If a report
        // appears but the command fails, the test goes on and fails below.
        if (Info.find("Faces") == std::string::npos && !Ok) {
            GTEST_SKIP() << "assimp info is not available";
        }
        EXPECT_TRUE(Ok) << Name << ": " << Info;
        EXPECT_NE(Info.find("Faces"), std::string::npos) << Name;
        // Open presets still had to load in the other tool; only the checks for a closed surface
        // are passed over.
        if (IsOpen(Name)) {
            continue;
        }
        cMeshConatainer *m = comms::cMeshIO::LoadMesh((Dir + Name + ".obj").c_str());
        ASSERT_NE(m, nullptr) << Name;
        std::string Stl = "solid preset\n";
        const std::vector<cVec3> T = FanTriangles(*m, cMat4::Identity);
        // LoadMesh hands the container to the caller. It can go now because T holds copies of the
        // positions.
        delete m;
        char Line[160];
        for (size_t i = 0; i < T.size(); i += 3) {
            Stl += "facet normal 0 0 0\nouter loop\n";
            for (size_t k = i; k < i + 3; k++) {
                // STL has no shared vertices, so facets are joined by equal coordinates. Corners
                // that come from the same position print as the same text and meet exactly.
                std::snprintf(Line, sizeof Line, "vertex %.6f %.6f %.6f\n", T[k].x, T[k].y, T[k].z);
                Stl += Line;
            }
            Stl += "endloop\nendfacet\n";
        }
        Stl += "endsolid preset\n";
        const std::string StlPath = Tmp.File(std::string(Name) + ".stl");
        ASSERT_TRUE(pelmtest::WriteFile(StlPath, Stl));
        const std::string Report = pelmtest::CommandOutput("admesh '" + StlPath + "'", &Ok);
        if (!Ok && Report.find("Results") == std::string::npos) {
            GTEST_SKIP() << "admesh is not available";
        }
        // Reads the number after the first colon that follows the key. A key that isn't in the
        // report gives -1, which fails the checks for 0 and for 1 alike.
        auto Count = [&](const std::string &Key) {
            const size_t At = Report.find(Key);
            if (At == std::string::npos) {
                return -1;
            }
            return std::atoi(Report.c_str() + Report.find(':', At) + 1);
        };
        // Zero disconnected facets means that every edge has a neighbour. The next two counts show
        // that the winding agrees across the surface, and the last one that there is a single
        // piece.
        EXPECT_EQ(Count("Total disconnected facets"), 0) << Name << "\n" << Report;
        EXPECT_EQ(Count("Facets reversed"), 0) << Name;
        EXPECT_EQ(Count("Backwards edges"), 0) << Name;
        EXPECT_EQ(Count("Number of parts"), 1) << Name;
    }
}

} // namespace
