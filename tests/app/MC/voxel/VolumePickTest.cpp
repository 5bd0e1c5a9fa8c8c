// Casts against the cells' meshes, the surface planes around a hit and the voxel tool's pick,
// with the layers above replaced by recording hooks; the casts checked against a ray tracer.
#include "tests/app/MC/CastReference.h"
#include "tests/app/MC/PickTestWorld.h"
#include "tests/app/MC/RayTestScene.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"
#include "tests/app/paintmesh/TracerScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <vector>

using comms::cMat4;
using comms::cVec2;
using comms::cVec3;
using namespace picktest;

namespace {
// Casts rays at meshed balls and tori, picks on them, and compares the answers with known
// geometry, a ray tracer or a plain reference form. A test writes shapes into a VolumeObject,
// finishes them so that meshes and boxes exist, and lists the objects with Show when the cast goes
// over everything visible. Answers come back through the point passed by reference and through
// globals: the pick record in PMS, the vo_ drag state, SurfaceModificator and the Stub behind the
// hooks. SetUp therefore resets the record and the drag state around each test, and TearDown takes
// the hooks away. The last two tests also cover the flat copies that casts keep of the meshes, and
// when these must be made again.
class VoxelCasts : public ::testing::Test {
protected:
    void SetUp() override {
        InstallWorld();
        PMS.LastPick = {};
        PMS.PickMissed = false;
        vo_DragEnabled = false;
        vo_StartDragPoint = vo_FirstPick = vo_FirstDir = vo_LastLocalNormal = {0, 0, 0};
    }
    void TearDown() override {
        ResetWorld();
    }
};

// The offsets are -dot(n, p), so which of the two is larger depends on the way the normal faces:
// with n = +z a top at 20 has offset -20 and a vertex at 19 has -19. The absolute difference is
// free of that.
float Spread(const VolumeObject &o) { return std::fabs(o.SurfPlaneHigh - o.SurfPlaneLow); }
} // namespace

TEST_F(VoxelCasts, MatchesTheRayTracerOnTheCellTriangles) {
    VolumeObject o;
    // The left factor applies first, so the ball is halved to radius 6 and then centred at (3, -1,
    // 2), the point the rays below are aimed around.
    o.SetTransform(cMat4::Scaling(0.5f) * cMat4::Translation(3, -1, 2));
    WriteBall(o, {0, 0, 0}, 12);
    WriteTorus(o, {4, 2, 1}, 16, 4);
    FinishShape(o);
    Show({{NodeA(), &o}});
    const std::vector<cVec3> T = WorldTriangles(o);
    meshbuild::TracerScene Tracer(T);
    std::mt19937 Rng(21);
    std::normal_distribution<float> N(0, 1);
    std::uniform_real_distribution<float> U(-7, 7);
    int Hits = 0;
    for (int i = 0; i < 1000; i++) {
        // Three normally distributed components, normalised, give directions spread evenly over
        // the sphere. The origins lie 20 units from the centre and the targets within 7 of it on
        // each axis, which leaves both hits and misses.
        cVec3 s(N(Rng), N(Rng), N(Rng));
        s.Normalize();
        const cVec3 From = cVec3(3, -1, 2) + s * 20;
        cVec3 d = cVec3(3 + U(Rng), -1 + U(Rng), 2 + U(Rng)) - From;
        d.Normalize();
        const RTCRayHit r = Tracer.Trace(From, d);
        // The cast overwrites its point with the hit, so the origin stays in From to measure the
        // distance and to check that a miss changes nothing.
        cVec3 p = From;
        const bool Hit = VolumeObject::OcScanRayAll(p, d, 0, true, FLT_MAX, nullptr, false);
        ASSERT_EQ(Hit, r.hit.geomID != RTC_INVALID_GEOMETRY_ID) << "ray " << i;
        if (!Hit) {
            EXPECT_EQ(p, From);
            continue;
        }
        Hits++;
        // With d of unit length this projection is the distance along the ray, the same measure as
        // the tracer's tfar.
        const float t = cVec3::Dot(p - From, d);
        EXPECT_NEAR(t, r.ray.tfar, 1e-4f * r.ray.tfar) << "ray " << i;
        // T is a flat list with three corners to a triangle, so triangle 4 starts at corner 12.
        // The check is that the point lies on the triangle the tracer chose, not merely at the
        // same distance.
        const cVec3 *Tri = &T[3 * r.hit.primID];
        const cVec3 q = GetNearestPointToTriangle(p, Tri[0], Tri[1], Tri[2]);
        EXPECT_LT((q - p).Length(), 1e-4f * r.ray.tfar) << "on the tracer's triangle, ray " << i;
    }
    EXPECT_GT(Hits, 500);
}

TEST_F(VoxelCasts, CastCases) {
    VolumeObject A, B, Stroke;
    WriteBall(A, {0, 0, 0}, 10);
    FinishShape(A);
    B.SetTransform(cMat4::Translation(0, 0, 5));
    WriteBall(B, {0, 0, 0}, 10);
    FinishShape(B);
    // A stroke in progress: the cells' copies and meshes before it hold the radius-10 ball.
    WriteBall(Stroke, {0, 0, 0}, 10);
    FinishShape(Stroke);
    // The second ball is written without finishing it, so the undo copies of the first remain. The
    // object then has two surfaces, at 10 before the stroke and at 14 now, and the PickCurrent
    // rows tell them apart.
    WriteBall(Stroke, {0, 0, 0}, 14);
    MeshAll(Stroke);
    // The boxes must grow with the new meshes, or a cast could pass over cells that only the
    // radius-14 ball reaches. The flag goes up before the update.
    Stroke.BoxTreeStale = true;
    Stroke.BoxTree.Update(&Stroke);

    // At this offset the ball's top is at sqrt(100 - 0.13), about 9.99, which is within the 0.1
    // allowed around 10.
    const cVec3 Above(0.3f, 0.2f, 100), Down(0, 0, -1);
    // Past starts above the ball and looks away from it: the top lies at t = 10 - 20 = -10. It is
    // a miss by the signed distance and a hit at 10 by the absolute one.
    const cVec3 Past(0.3f, 0.2f, 20), Up(0, 0, 1);
    struct Row {
        const char *Why;
        std::initializer_list<std::pair<VoxTreeBranch *, VolumeObject *>> Shown;
        cVec3 From, Dir;
        bool AbsDist, PickCurrent;
        // For the signed casts the limit is compared with dot(point, direction). Looking down, -20
        // stands for the plane z = 20, and B's top at z = 15 has the key -15, which is larger and
        // so beyond the limit.
        float MaxKey;
        bool Hit;
        float WantZ;
        VoxTreeBranch *Branch;
    } Rows[] = {
        {"straight down onto the ball", {{NodeA(), &A}}, Above, Down, false, true, FLT_MAX, true, 10, NodeA()},
        {"a hit only behind the origin is a miss", {{NodeA(), &A}}, Past, Up, false, true, FLT_MAX, false, 20, nullptr},
        {"with absDist it is a hit at |t|", {{NodeA(), &A}}, Past, Up, true, true, FLT_MAX, true, 10, NodeA()},
        {"overlapping objects: the nearer wins", {{NodeA(), &A}, {NodeB(), &B}}, Above, Down, false, true, FLT_MAX, true,
         15, NodeB()},
        {"the list order does not matter", {{NodeB(), &B}, {NodeA(), &A}}, Above, Down, false, true, FLT_MAX, true, 15,
         NodeB()},
        {"a hit beyond the depth limit", {{NodeA(), &A}, {NodeB(), &B}}, Above, Down, false, true, -20, false, 15, NodeB()},
        {"during a stroke: the surface before it", {{NodeA(), &Stroke}}, Above, Down, false, false, FLT_MAX, true, 10,
         NodeA()},
        {"a mode that picks the current surface", {{NodeA(), &Stroke}}, Above, Down, false, true, FLT_MAX, true, 14,
         NodeA()},
        {"nothing visible", {}, Above, Down, false, true, FLT_MAX, false, 100, nullptr},
    };
    for (const Row &r : Rows) {
        Show(r.Shown);
        Stub.PickCurrent = r.PickCurrent;
        // Cleared for each row, so that a branch found afterwards was set by this cast and a null
        // one is not hidden by the row before.
        cVoxelPick_Services::SetLastPickBranch(nullptr);
        cVec3 p = r.From;
        // A false answer does not always mean an untouched point: the row beyond the depth limit
        // answers false, yet its point moves to z = 15 and its branch is recorded. A ray that
        // meets nothing keeps both as they were.
        EXPECT_EQ(VolumeObject::OcScanRayAll(p, r.Dir, 0, true, r.MaxKey, nullptr, r.AbsDist), r.Hit) << r.Why;
        EXPECT_NEAR(p.z, r.WantZ, 0.1f) << r.Why;
        EXPECT_EQ(cVoxelPick_Services::GetLastPickBranch(), r.Branch) << r.Why;
    }
}

TEST_F(VoxelCasts, SurfacePlanes) {
    // A ball of radius 20: vertices within rho of the top lie about rho^2 / 40 below it.
    VolumeObject o;
    WriteBall(o, {0, 0, 0}, 20);
    FinishShape(o);
    CurVObj = &o;
    Show({{NodeA(), &o}});
    const cVec3 Start(0.5f, 0.5f, 0);
    // NewNormal tells whether the cast replaces the last normal, and OnMean whether it moves the
    // point onto the mean plane. The spread bounds surround rho^2 / 40: radius 8 gives 64 / 40 =
    // 1.6, and a quarter of it, radius 2, gives 0.1.
    struct Row {
        const char *Why;
        int Mode;
        float Radius;
        bool Variation, Left;
        int PressureType;
        float SpreadLo, SpreadHi;
        bool NewNormal, OnMean;
    } Rows[] = {
        {"the pen radius", 0, 8, false, false, 0, 1.2f, 2.0f, true, false},
        {"SCULP_PLANE2: a quarter of the radius", 44, 8, false, false, 0, 0, 0.3f, true, true},
        {"rapid modes project onto the mean plane", 53, 8, false, false, 0, 1.2f, 2.0f, true, true},
        {"no extent vertex: one height", 43, 2, true, false, 0, 0, 0, true, false},
        {"pressure type 6 with the button down keeps the normal", 0, 8, false, true, 6, 1.2f, 2.0f, false, false},
        {"pressure type 6, button up", 0, 8, false, false, 6, 1.2f, 2.0f, true, false},
    };
    for (const Row &r : Rows) {
        VoxToolSettings::CurrentMode = r.Mode;
        Stub.Radius = r.Radius;
        Stub.RadiusVariation = r.Variation;
        SurfaceModificator::Pressure = 0.1f;
        Stub.PressureType = r.PressureType;
        Stub.Keys.clear();
        if (r.Left) {
            Stub.Keys.insert(1);
        }
        // This normal is at right angles to the one at the ball's top, so a kept normal cannot be
        // mistaken for a new one.
        const cVec3 Old(1, 0, 0);
        Stub.LastNormal = Old;
        cVec3 p = Start + cVec3(0, 0, 100);
        VolumeObject *Hit = nullptr;
        // The fourth argument is false here, unlike in the casts that want only the point: this
        // one also works out the planes and normals checked below.
        ASSERT_TRUE(VolumeObject::OcScanRayAll(p, {0, 0, -1}, 0, false, FLT_MAX, &Hit, false)) << r.Why;
        EXPECT_EQ(Hit, &o) << r.Why;
        // The last normal is saved in PrevN even in the row that then keeps it.
        EXPECT_EQ(SurfaceModificator::PrevN, Old) << r.Why;
        EXPECT_GE(Spread(o), r.SpreadLo) << r.Why;
        EXPECT_LE(Spread(o), r.SpreadHi) << r.Why;
        // The remaining checks measure along a new normal, so they mean nothing when the old one
        // stays.
        if (!r.NewNormal) {
            EXPECT_EQ(Stub.LastNormal, Old) << r.Why;
            continue;
        }
        const cVec3 n = Stub.LastNormal;
        EXPECT_GT(std::fabs(n.z), 0.99f) << r.Why;
        // The planes are offsets along the new normal: the hit plane passes through the hit,
        // the surface lies between the high and low planes.
        const cVec3 Top(0.5f, 0.5f, std::sqrt(400 - 0.5f));
        EXPECT_NEAR(o.SurfPlaneHit, -cVec3::Dot(n, Top), 0.1f) << r.Why;
        // Projected along the plane normal, which leans a little off the axis.
        EXPECT_NEAR(p.x, 0.5f, r.OnMean ? 0.05f : 1e-3f) << r.Why;
        EXPECT_NEAR(p.y, 0.5f, r.OnMean ? 0.05f : 1e-3f) << r.Why;
        // A plane is kept as the offset D in dot(n, p) + D = 0, so this is the offset of the
        // parallel plane through the answered point. It equals SurfPlaneMean only where the mode
        // projects the point.
        const float h = -cVec3::Dot(n, p);
        if (r.OnMean) {
            EXPECT_NEAR(h, o.SurfPlaneMean, 1e-3f) << r.Why;
        } else {
            EXPECT_NEAR(p.z, Top.z, 0.1f) << r.Why;
        }
        // Bracketing the mean needs planes that are apart, so rows whose spread may be zero are
        // left out.
        if (r.SpreadLo > 0) {
            EXPECT_LE(std::min(o.SurfPlaneHigh, o.SurfPlaneLow), o.SurfPlaneMean + 1e-3f) << r.Why;
            EXPECT_GE(std::max(o.SurfPlaneHigh, o.SurfPlaneLow), o.SurfPlaneMean - 1e-3f) << r.Why;
        }
    }
    // The gather leaves no cell marked.
    hash_context c;
    while (VolumeCell **q = o.Cells.next(c)) {
        EXPECT_EQ((*q)->Flags & VolumeCell::Locked, 0);
    }
}

TEST_F(VoxelCasts, ObjectCastAndPolygonScan) {
    VolumeObject o;
    // Scaling comes before the move, so the object-space ball of radius 10 is a world ball of
    // radius 20 around (10, 0, 0).
    o.SetTransform(cMat4::Scaling(2) * cMat4::Translation(10, 0, 0));
    WriteBall(o, {0, 0, 0}, 10);
    FinishShape(o);
    CurVObj = &o;
    Stub.Radius = 6;

    // OcScanRay: object-space ray, world answer; a miss keeps the point.
    cVec3 p(0.3f, 0.2f, 50);
    ASSERT_TRUE(o.OcScanRay(p, {0, 0, -1}, 0, false));
    // The ray meets the ball at about (0.3, 0.2, 10) in object space; doubled and moved by 10 this
    // is (10.6, 0.4, 20).
    EXPECT_NEAR((p - cVec3(10.6f, 0.4f, 20)).Length(), 0.0f, 0.2f);
    EXPECT_GT(std::fabs(Stub.LastNormal.z), 0.99f);
    EXPECT_GT(Spread(o), 0.1f) << "a curved surface under the pen";
    // Two normals are kept in step: the last normal in world space, and this one carried back into
    // object space.
    EXPECT_EQ(vo_LastLocalNormal, o.TransformNrmInv(Stub.LastNormal));
    cVec3 q(0.3f, 0.2f, 50);
    ASSERT_TRUE(o.OcScanRay(q, {0, 0, 1}, 0, true)) << "behind the origin counts";
    // The key is dot(point, direction), here simply z. The ball's bottom has -10 and its top 10,
    // so the bottom wins although the top is nearer to the start at 50.
    EXPECT_NEAR(q.z, -10, 0.1f) << "noPlane keeps the object-space point; the smallest key wins";
    cVec3 Miss(30, 30, 50);
    EXPECT_FALSE(o.OcScanRay(Miss, {0, 0, -1}, 0, false));
    EXPECT_EQ(Miss, cVec3(30, 30, 50));

    // ScanCellsPoly against every triangle with the same facing rule.
    std::vector<std::array<MCVertex, 3>> Tris;
    hash_context c;
    // Gathers the triangles of every cell in object space, where ScanCellsPoly works. A cell may
    // have no mesh, so the pointer is tested before its faces are read.
    while (VolumeCell **e = o.Cells.next(c)) {
        const VolumeCellAttrib *a = (*e)->Attrib;
        for (int f = 0; a != nullptr && f + 2 < a->Faces.Count(); f += 3) {
            Tris.push_back({a->Verts[a->Faces[f]], a->Verts[a->Faces[f + 1]], a->Verts[a->Faces[f + 2]]});
        }
    }
    std::mt19937 Rng(5);
    std::uniform_real_distribution<float> U(-14, 14);
    for (int i = 0; i < 200; i++) {
        const cVec3 From(U(Rng), U(Rng), U(Rng) + 40);
        cVec3 d = cVec3(U(Rng) * 0.5f, U(Rng) * 0.5f, 0) - From;
        d.Normalize();
        // Odd rays get a limit of 60, close to the longest distances these origins allow, and even
        // rays are in effect unlimited.
        const float MaxDist = i % 2 == 0 ? 1e9f : 60;
        float Best = MaxDist;
        cVec3 Want(0, 0, 0);
        for (const auto &t : Tris) {
            float u, v;
            // A triangle counts only when its winding normal points along the ray, so the scan
            // meets the surface on one facing only. RayTri answers FLT_MAX for a miss.
            if (cVec3::Dot(cVec3::Cross(t[1].Pos - t[0].Pos, t[2].Pos - t[0].Pos), d) <= 0 ||
                RayTri(From, d, t[0].Pos, t[1].Pos, t[2].Pos, u, v) == FLT_MAX) {
                continue;
            }
            // u weighs the second corner and v the third, so u = v = 0 is the first corner.
            const cVec3 h = t[0].Pos + (t[1].Pos - t[0].Pos) * u + (t[2].Pos - t[0].Pos) * v;
            // The octree passes over boxes whose entry lies beyond maxDist.
            if (cVec3::Dot(h, d) < Best && (h - From).Length() < MaxDist - 2) {
                Best = cVec3::Dot(h, d);
                Want = h;
            }
        }
        // (7, 7, 7) is far from unit length, so a normal the scan failed to write would be
        // noticed.
        cVec3 P = From, Nrm(7, 7, 7);
        const bool Hit = o.ScanCellsPoly(P, Nrm, d, MaxDist);
        // The origin can stand for "nothing found" because it is the centre of a ball of radius
        // 10, and no surface passes there.
        if (Want == cVec3(0, 0, 0)) {
            continue; // a hit near the distance limit may fall either way
        }
        ASSERT_TRUE(Hit) << i;
        EXPECT_NEAR((P - Want).Length(), 0.0f, 1e-3f) << i;
        EXPECT_NEAR(Nrm.Length(), 1.0f, 1e-3f) << i;
    }
    cVec3 P(30, 30, 50), Nrm(7, 7, 7);
    EXPECT_FALSE(o.ScanCellsPoly(P, Nrm, {0, 0, 1}, 1e9f)) << "a line past the ball";
    // A miss here sets the point to zero and leaves the normal alone, whereas OcScanRay keeps the
    // point it was given. Callers cannot treat the two alike.
    EXPECT_EQ(P, cVec3(0, 0, 0));
    EXPECT_EQ(Nrm, cVec3(7, 7, 7));
}

TEST_F(VoxelCasts, PickCases) {
    VolumeObject A, B;
    WriteBall(A, {0, 0, 0}, 10);
    FinishShape(A);
    // With the balls 40 apart, cursor x = 0.3 meets A, x = 40.3 meets B, and (50, 50) meets
    // neither.
    B.SetTransform(cMat4::Translation(40, 0, 0));
    WriteBall(B, {0, 0, 0}, 10);
    FinishShape(B);
    const cVec3 Top(0.3f, 0.2f, 10);
    // Setup changes the globals after the reset, Result is what Pick must answer, and Check looks
    // at the point and the globals afterwards. A false Result often goes with a recorded hit: true
    // is for points set by a drag or a drawing surface.
    struct Row {
        const char *Why;
        std::function<void()> Setup;
        cVec2 Cursor;
        bool Result;
        std::function<void(const cVec3 &v)> Check;
    } Rows[] = {
        {"a surface pick goes to the pick record", [] {}, {0.3f, 0.2f}, false,
         [&](const cVec3 &v) {
             EXPECT_NEAR((v - Top).Length(), 0.0f, 0.1f);
             EXPECT_TRUE(PMS.LastPick.Hit);
             // A voxel hit has no paint mesh face, which the record shows as -1.
             EXPECT_EQ(PMS.LastPick.Face, -1);
             EXPECT_FALSE(PMS.PickMissed);
             EXPECT_EQ(PMS.LastPick.Point, v);
             EXPECT_TRUE(vo_DragEnabled);
             EXPECT_EQ(vo_StartDragPoint, v);
             EXPECT_EQ(vo_FirstPick, v) << "no drawing plane, button up";
             EXPECT_EQ(Stub.Tablet, 1);
         }},
        {"a miss", [] {}, {50, 50}, false,
         [](const cVec3 &v) {
             EXPECT_EQ(v, cVec3(50, 50, 0));
             EXPECT_TRUE(PMS.PickMissed);
             EXPECT_FALSE(PMS.LastPick.Hit);
             EXPECT_FALSE(vo_DragEnabled);
         }},
        {"a pick recorded nearer than the surface limits the depth",
         [] {
             // The recorded point at z = 50 lies nearer to the viewer than the ball's top at 10.
             // The cast may not go deeper than it, so this counts as a miss and the cursor point
             // stays as it was.
             PMS.LastPick.Hit = true;
             PMS.LastPick.Point = {0, 0, 50};
         },
         {0.3f, 0.2f}, false,
         [](const cVec3 &v) {
             EXPECT_TRUE(PMS.PickMissed);
             EXPECT_EQ(v, cVec3(0.3f, 0.2f, 0));
         }},
        {"the tool inactive: recorded, answered false", [] { Stub.Active = false; }, {0.3f, 0.2f}, false,
         [](const cVec3 &) {
             EXPECT_TRUE(PMS.LastPick.Hit);
             EXPECT_FALSE(vo_DragEnabled);
         }},
        {"a drag before any surface point",
         [] {
             // vo_DragEnabled is still false after the reset, so there is no start point to drag
             // from.
             Stub.Drag = true;
             Stub.Keys = {1};
         },
         {3, 4}, false, [](const cVec3 &) { EXPECT_FALSE(PMS.LastPick.Hit); }},
        {"a drag with Ctrl as the mode's inverting state: on the view plane",
         [] {
             Stub.Drag = vo_DragEnabled = true;
             Stub.Keys = {1};
             Stub.Ctrl = Stub.Invert = true;
             // The cursor's travel (3, 4) is added to the start as it is, across the view, and the
             // depth of 10 does not change.
             vo_StartDragPoint = {0, 0, 10};
         },
         {3, 4}, true, [](const cVec3 &v) { EXPECT_EQ(v, cVec3(3, 4, 10)); }},
        {"a drag along the last normal, up",
         [] {
             Stub.Drag = vo_DragEnabled = true;
             Stub.Keys = {1};
             Stub.Invert = true;
             Stub.LastNormal = {0, 0.6f, 0.8f};
             vo_StartDragPoint = {0, 0, 10};
         },
         {3, 4}, true,
         [](const cVec3 &v) {
             // The travel's length is 5, so the point moves 5 * (0, 0.6, 0.8) = (0, 3, 4) from the
             // start at z = 10.
             EXPECT_NEAR((v - cVec3(0, 3, 14)).Length(), 0.0f, 1e-5f);
             EXPECT_EQ(PMS.LastPick.Point, v);
         }},
        {"a drag along the last normal, down",
         [] {
             Stub.Drag = vo_DragEnabled = true;
             Stub.Keys = {1};
             Stub.Invert = true;
             Stub.LastNormal = {0, 0.6f, 0.8f};
             vo_StartDragPoint = {0, 0, 10};
         },
         {-3, -4}, true, [](const cVec3 &v) { EXPECT_NEAR((v - cVec3(0, -3, 6)).Length(), 0.0f, 1e-5f); }},
        {"the drawing plane overrides a surface hit",
         [] {
             Stub.DrawOnPlane = Stub.Surface = true;
             Stub.SurfacePoint = {1, 2, 3};
             Stub.SurfaceNormal = {0, 1, 0};
             Stub.BasePoints = 2;
         },
         {0.3f, 0.2f}, true,
         [](const cVec3 &v) {
             EXPECT_EQ(v, cVec3(1, 2, 3));
             EXPECT_EQ(PMS.LastPick.Point, v);
             // The drawing plane's normal is stored negated in the last, previous and local
             // normals, while vo_FirstDir keeps it as given.
             EXPECT_EQ(Stub.LastNormal, cVec3(0, -1, 0));
             EXPECT_EQ(SurfaceModificator::PrevN, cVec3(0, -1, 0));
             EXPECT_EQ(vo_LastLocalNormal, cVec3(0, -1, 0));
             EXPECT_EQ(vo_FirstDir, cVec3(0, 1, 0));
         }},
        {"Shift keeps the surface hit",
         [] {
             Stub.DrawOnPlane = Stub.Surface = true;
             Stub.SurfacePoint = {1, 2, 3};
             // The answer returns to false because the point now comes from the ball and not from
             // the drawing surface.
             Stub.Keys = {16};
         },
         {0.3f, 0.2f}, false, [&](const cVec3 &v) { EXPECT_NEAR((v - Top).Length(), 0.0f, 0.1f); }},
        {"SCULP_SPHERE after a miss takes the drawing surface",
         [] {
             VoxToolSettings::CurrentMode = 8;
             Stub.Surface = true;
             Stub.SurfacePoint = {1, 2, 3};
         },
         {50, 50}, true,
         [](const cVec3 &v) {
             EXPECT_EQ(v, cVec3(1, 2, 3));
             EXPECT_TRUE(PMS.LastPick.Hit);
         }},
        {"SCULP_SPHERE continuing from its first point casts no ray",
         [] {
             VoxToolSettings::CurrentMode = 8;
             Stub.Continue = true;
             Stub.Keys = {1};
         },
         {0.3f, 0.2f}, false,
         [](const cVec3 &) {
             // The cursor is over the ball, so the missing hit shows that no cast was made.
             EXPECT_TRUE(PMS.PickMissed);
             EXPECT_FALSE(PMS.LastPick.Hit);
         }},
        {"right button on a drawing plane: the first point moves forward",
         [] {
             Stub.DrawOnPlane = true;
             Stub.Keys = {2};
             Stub.Rmb = 0;
             cVoxelPick_Services::AutoMoveForward = [] { return 2.0f; };
         },
         {0.3f, 0.2f}, false,
         [&](const cVec3 &v) { EXPECT_NEAR((vo_FirstPick - (v + cVec3(0, 0, -2))).Length(), 0.0f, 1e-4f); }},
        {"H selects the hit layer",
         [&] {
             CurVObj = &A;
             Stub.Keys = {72};
             Stub.Active = false;
         },
         {40.3f, 0.2f}, false,
         [&](const cVec3 &) {
             EXPECT_EQ(CurVObj, &B);
             EXPECT_EQ(cVoxelPick_Services::GetLastPickBranch(), nullptr);
         }},
    };
    for (const Row &r : Rows) {
        // Called by hand because the fixture runs it only once per test. It must come before
        // Setup, which it would undo, and it keeps one row's hooks and drag state from reaching
        // the next.
        SetUp();
        Show({{NodeA(), &A}, {NodeB(), &B}});
        CurVObj = &A;
        r.Setup();
        cVec3 v(r.Cursor.x, r.Cursor.y, 0);
        SCOPED_TRACE(r.Why);
        // Pick is called on A in every row, even where the cursor is over B, because the cast
        // behind it goes over all shown objects.
        EXPECT_EQ(A.Pick(v), r.Result);
        r.Check(v);
    }
}

// Pressure sets where the picked point lies between the two planes; the rows test the ends of that
// range, 0 on the low plane and 1 on the mean plane.
TEST_F(VoxelCasts, PlaneModesPutThePointBetweenLowAndMean) {
    VolumeObject o;
    WriteBall(o, {0, 0, 0}, 20);
    FinishShape(o);
    CurVObj = &o;
    Show({{NodeA(), &o}});
    struct Row {
        const char *Why;
        int Mode;
        float Pressure;
        float VolumeObject::*Plane;
    } Rows[] = {
        {"SCULP_PLANE, no pressure: the low plane", 43, 0, &VolumeObject::SurfPlaneLow},
        {"SCULP_VXPLANE, full pressure: the mean plane", 11, 1, &VolumeObject::SurfPlaneMean},
    };
    for (const Row &r : Rows) {
        VoxToolSettings::CurrentMode = r.Mode;
        SurfaceModificator::Pressure = r.Pressure;
        PMS.LastPick.Hit = false; // no depth limit from the previous pick
        cVec3 v(0.5f, 0.5f, 0);
        EXPECT_FALSE(o.Pick(v)) << r.Why;
        // A point on the plane satisfies dot(n, v) + D = 0, with D read through the row's member
        // pointer.
        EXPECT_NEAR(cVec3::Dot(Stub.LastNormal, v) + o.*r.Plane, 0.0f, 1e-3f) << r.Why;
        EXPECT_EQ(vo_StartDragPoint, v) << r.Why;
    }
}

TEST_F(VoxelCasts, PaintMeshProjectionsReachTheVoxels) {
    VolumeObject o;
    WriteBall(o, {0, 0, 0}, 10);
    FinishShape(o);
    Show({{NodeA(), &o}});
    // Connects the paint mesh's ray queries to the voxel casts; ScanVoxRay below goes through
    // these hooks.
    VoxelPick_InstallHooks();
    Stub.LastNormal = {1, 0, 0};
    struct Row {
        const char *Why;
        cVec3 From, Dir;
        bool Hit;
        float WantZ;
    } Rows[] = {
        {"in front", {0.3f, 0.2f, 30}, {0, 0, -1}, true, 10},
        {"behind the start, at its distance", {0.3f, 0.2f, 30}, {0, 0, 1}, true, 10},
        {"past the ball", {30, 0.2f, 30}, {0, 0, -1}, false, 30},
    };
    for (const Row &r : Rows) {
        cVec3 p = r.From;
        EXPECT_EQ(ScanVoxRay(p, r.Dir, 50), r.Hit) << r.Why;
        EXPECT_NEAR(p.z, r.WantZ, 0.1f) << r.Why;
        // The projections want only a point, so the tool's last normal must come through
        // unchanged.
        EXPECT_EQ(Stub.LastNormal, cVec3(1, 0, 0)) << "no planes: " << r.Why;
    }
}

// The paint mesh's closest-point query also meets the voxel surfaces drawn last frame, in
// world units through each object's placement: the nearest point of their triangles when it is
// nearer than the best so far.
TEST_F(VoxelCasts, ClosestPointReachesTheDrawnVoxels) {
    VolumeObject o;
    WriteBall(o, {0, 0, 0}, 10);
    FinishShape(o);
    // Placing the object after meshing is fine because its meshes are in object space.
    // WorldTriangles has to follow this line, as it uses the placement: a ball of radius 20 around
    // (20, 0, 0).
    o.SetTransform(cMat4::Scaling(2) * cMat4::Translation({20, 0, 0}));
    VoxelPick_InstallHooks();
    const std::vector<cVec3> Tris = WorldTriangles(o);
    ASSERT_FALSE(Tris.empty());
    struct Row {
        const char *Why;
        cVec3 P;
        // Best is a plain distance, not a square, and goes both in and out. The first point is
        // about 60 - 20 = 40 from the ball, so a known distance of 5 leaves nothing to find; the
        // inside point is about 16 away.
        float Best;
        bool Shown, Found;
    } Rows[] = {
        {"above the ball", {20, 0, 60}, 1e7f, true, true},
        {"inside the ball", {22, 3, 1}, 1e7f, true, true},
        {"a nearer point known already", {20, 0, 60}, 5.0f, true, false},
        {"nothing drawn", {20, 0, 60}, 1e7f, false, false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // The query reads the tree of what was drawn last, not the list that Show sets, so the
        // rows fill or clear that tree.
        if (r.Shown) {
            ShowObjects({&o});
        } else {
            VORenderQueue::LastVisTree.Clear();
        }
        float Best = r.Best;
        cVec3 Point(-1, -1, -1);
        ASSERT_EQ(cPick_Services::ClosestOnVoxels(r.P, Best, Point), r.Found);
        if (!r.Found) {
            // When nothing nearer is found, both the distance and the point must keep their
            // values, since a caller goes on using them.
            EXPECT_EQ(Best, r.Best);
            EXPECT_EQ(Point, cVec3(-1, -1, -1));
            continue;
        }
        float Want = FLT_MAX;
        for (size_t t = 0; t + 2 < Tris.size(); t += 3) {
            Want = std::min(Want, (GetNearestPointToTriangle(r.P, Tris[t], Tris[t + 1], Tris[t + 2]) - r.P).Length());
        }
        EXPECT_NEAR(Best, Want, 1e-3f * std::max(1.0f, Want));
        EXPECT_NEAR((Point - r.P).Length(), Want, 1e-3f * std::max(1.0f, Want));
        EXPECT_NEAR((Point - cVec3(20, 0, 0)).Length(), 20.0f, 1.0f) << "on the placed ball";
    }
    // The tree was filled from o, which is about to go out of scope.
    VORenderQueue::LastVisTree.Clear();
}

namespace {
// Compares bytes and not values, so a NaN equals the same NaN while 0 and -0 differ. That is what
// "bit for bit" asks for.
bool SameBits(const cVec3 &a, const cVec3 &b) { return std::memcmp(&a, &b, sizeof(cVec3)) == 0; }

// Object-space vertices of the object's current meshes.
std::vector<cVec3> CellVertices(VolumeObject &o) {
    std::vector<cVec3> Out;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        for (int i = 0; a != nullptr && i < a->Verts.Count(); i++) {
            Out.push_back(a->Verts[i].Pos);
        }
    }
    return Out;
}
} // namespace

// The casts against the plain one-triangle-at-a-time form, bit for bit: random rays, rays
// grazing the ball, rays through mesh vertices and edge middles (several triangles at one
// key), rays along the axes through vertices and box faces (flat slabs, equal entries), rays
// from inside, and cells with odd vertex values.
TEST_F(VoxelCasts, CastsAnswerAsThePlainForm) {
    VolumeObject A, B;
    A.SetTransform(cMat4::RotationXYZ(20, -35, 50) * cMat4::Scaling(0.75f) * cMat4::Translation(3, -1, 2));
    WriteBall(A, {0, 0, 0}, 14);
    WriteTorus(A, {1, 2, -1}, 20, 4);
    FinishShape(A);
    WriteBall(B, {6, 2, -3}, 9);
    FinishShape(B);
    Show({{NodeA(), &A}, {NodeB(), &B}});

    // Collected before the odd values go in, so that rays aimed at these vertices stay finite.
    const std::vector<cVec3> VA = CellVertices(A), VB = CellVertices(B);
    // Odd values in a few of A's cells: a NaN, an infinite and a huge corner.
    int Odd = 0;
    hash_context oc;
    const float OddValues[3] = {NAN, INFINITY, 1e30f};
    while (VolumeCell **p = A.Cells.next(oc)) {
        VolumeCellAttrib *a = (*p)->Attrib;
        // Takes the fifth-index corner of three scattered cells with enough vertices. This happens
        // before the first cast, so no flat copy holds the old values yet.
        if (a != nullptr && a->Verts.Count() > 5 && Odd < 3 && (oc.next_idx % 7) == 0) {
            a->Verts[5].Pos.y = OddValues[Odd++];
        }
    }
    ASSERT_EQ(Odd, 3);
    // The same rays one cast at a time and inside a batch (flat copies made at the first cast).
    // The same rays twice: while the objects' flat copies are being made, and once they are.
    for (const bool Made : {false, true}) {
        SCOPED_TRACE(Made ? "copies made" : "copies being made");
        // The generator restarts from the same seed in each pass, so both passes cast exactly the
        // same rays.
        std::mt19937 Rng(89);
        std::normal_distribution<float> N(0, 1);
        std::uniform_real_distribution<float> U(-1, 1);
        const auto Unit = [&] {
            cVec3 d(N(Rng), N(Rng), N(Rng));
            d.Normalize();
            return d;
        };
        const cVec3 Axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        // Rays in B's space (= world): origin and direction.
        enum Kind { Random, Grazing, ThroughVertex, ThroughEdge, AlongAxis, FromInside, KindCount };
        const char *Names[KindCount] = {"random", "grazing", "vertex", "edge", "axis", "inside"};
        int Ties = 0, Hits[KindCount] = {};
        // 4200 rays, 700 of each kind in turn.
        for (int i = 0; i < 6 * 700; i++) {
            const Kind k = Kind(i % KindCount);
            cVec3 From, d;
            switch (k) {
            case Random:
                From = cVec3(3, -1, 2) + Unit() * 40;
                d = cVec3(3 + 15 * U(Rng), -1 + 15 * U(Rng), 2 + 15 * U(Rng)) - From;
                break;
            case Grazing: {
                // Past A's ball at its radius, give or take a little, in A's space.
                d = Unit();
                // s is at right angles to d, so the ray passes A's centre at 14 give or take 2
                // percent, from 13.72 to 14.28. It starts 30 before that nearest point, and some
                // rays touch the ball while others just miss it.
                cVec3 s = cVec3::Cross(d, Unit());
                s.Normalize();
                const cVec3 Po = s * (14 * (1 + 0.02f * U(Rng))) - d * 30;
                From = cVec3::TransformCoordinate(Po, A.Transform);
                d = cVec3::TransformNormal(d, A.Transform);
                break;
            }
            case ThroughVertex:
            case ThroughEdge: {
                const bool InA = Rng() % 2 == 0;
                const std::vector<cVec3> &Vs = InA ? VA : VB;
                cVec3 At = Vs[Rng() % Vs.size()];
                if (k == ThroughEdge) {
                    At = (At + Vs[Rng() % Vs.size()]) * 0.5f;
                }
                // B has no transform, so its vertices are already in world space and only A's need
                // placing.
                if (InA) {
                    At = cVec3::TransformCoordinate(At, A.Transform);
                }
                d = Rng() % 3 == 0 ? Axes[Rng() % 6] : Unit();
                From = At - d * (10 + 30 * std::fabs(U(Rng)));
                break;
            }
            case AlongAxis: {
                // Along B's axes through its vertices and whole coordinates (box faces).
                d = Axes[Rng() % 6];
                cVec3 At = VB[Rng() % VB.size()];
                if (Rng() % 2 == 0) {
                    At = cVec3(std::round(At.x), std::round(At.y), std::round(At.z));
                }
                From = At - d * 40;
                break;
            }
            case FromInside:
                // A's ball has a world radius of 14 * 0.75 = 10.5, so an origin within 8 of its
                // centre is inside it.
                From = cVec3(3, -1, 2) + Unit() * (8 * std::fabs(U(Rng)));
                d = Unit();
                break;
            default:
                break;
            }
            // Axis directions stay exactly 0 and 1 in their components. The others need this
            // because A's scale shortens a transformed direction to 0.75.
            if (k != AlongAxis) {
                d.Normalize();
            }
            for (const bool AbsDist : {false, true}) {
                const castref::Cast Want = castref::CastAll(From, d, AbsDist);
                cVec3 p = From;
                const bool Hit = VolumeObject::OcScanRayAll(p, d, 0, true, FLT_MAX, nullptr, AbsDist);
                // A hit whose key is not below FLT_MAX, as an odd corner may give, is answered as
                // false. The point is still moved to it, so the next check asks only for Want.Hit.
                ASSERT_EQ(Hit, Want.Hit && Want.Key < FLT_MAX) << Names[k] << " ray " << i << " abs " << AbsDist;
                EXPECT_TRUE(SameBits(p, Want.Hit ? Want.World : From))
                    << Names[k] << " ray " << i << " abs " << AbsDist;
                Hits[k] += Hit ? 1 : 0;
                Ties += Want.Ties;
            }
            // Object-space casts on A.
            const cVec3 Po = cVec3::TransformCoordinate(From, A.InvTransform);
            // The inverse transform lengthens directions by 1 / 0.75, and the object-space casts
            // are given unit ones.
            cVec3 Do = cVec3::TransformNormal(d, A.InvTransform);
            Do.Normalize();
            const castref::Cast Want = castref::CastObject(A, Po, Do);
            cVec3 p = Po;
            ASSERT_EQ(A.OcScanRay(p, Do, 0, true), Want.Hit) << Names[k] << " ray " << i;
            EXPECT_TRUE(SameBits(p, Want.Hit ? Want.World : Po)) << Names[k] << " ray " << i;
            Ties += Want.Ties;
            // The short limit makes boxes and hits fall outside the range, which the long one
            // never does here.
            for (const float MaxDist : {1e9f, 25.0f}) {
                cVec3 q = Po, n(7, 7, 7), q2 = Po, n2(7, 7, 7);
                const bool WantPoly = castref::ScanPoly(A, q2, n2, Do, MaxDist);
                ASSERT_EQ(A.ScanCellsPoly(q, n, Do, MaxDist), WantPoly) << Names[k] << " ray " << i;
                EXPECT_TRUE(SameBits(q, q2) && SameBits(n, n2)) << Names[k] << " ray " << i;
            }
        }
        for (int k = 0; k < KindCount; k++) {
            EXPECT_GT(Hits[k], 100) << Names[k];
        }
        EXPECT_GT(Ties, 20) << "equal keys from several triangles were met";
        // Shows that the casts did build a flat copy; without this the comparisons could pass with
        // no copy involved.
        EXPECT_NE(A.CastCopy, nullptr);
    }
}

namespace {
// One ray's answers from every cast kind.
struct CastAnswers {
    // Slots 0 and 1 are OcScanRayAll with signed and absolute distance, slot 2 is OcScanRay and
    // slot 3 is ScanCellsPoly, the one that also gives Normal.
    bool Hit[4] = {};
    cVec3 Point[4], Normal;
    bool operator==(const CastAnswers &o) const {
        for (int i = 0; i < 4; i++) {
            if (Hit[i] != o.Hit[i] || !SameBits(Point[i], o.Point[i])) {
                return false;
            }
        }
        return SameBits(Normal, o.Normal);
    }
};
} // namespace

// Casts after each kind of edit answer as the plain form on the edited meshes: a flat copy kept
// from before an edit would answer as before it, and every edit here changes many answers. The
// box octree is brought up to date only after the meshes' own stages, so those stages see the
// meshes' stamp alone.
TEST_F(VoxelCasts, CopiesAnswerAsThePlainFormAfterEdits) {
    VolumeObject A;
    A.SetTransform(cMat4::RotationXYZ(10, 20, 30) * cMat4::Translation(1, 2, 3));
    WriteBall(A, {0, 0, 0}, 12);
    WriteTorus(A, {0, 0, 2}, 15, 3);
    FinishShape(A);
    Show({{NodeA(), &A}});
    std::mt19937 Rng(7);
    std::normal_distribution<float> N(0, 1);
    std::uniform_real_distribution<float> U(-16, 16);
    // The rays are made once and kept in object space, so answer i of one stage can be compared
    // with answer i of any other.
    std::vector<std::pair<cVec3, cVec3>> Rays; // object space: origin, unit direction
    for (int i = 0; i < 600; i++) {
        cVec3 s(N(Rng), N(Rng), N(Rng));
        s.Normalize();
        const cVec3 From = s * 40;
        cVec3 d = cVec3(U(Rng), U(Rng), U(Rng)) - From;
        d.Normalize();
        Rays.push_back({From, d});
    }
    // Casts every ray and checks each answer against the plain form; answers the answers and the
    // number of hits.
    const auto CastAll = [&](const char *Stage) {
        SCOPED_TRACE(Stage);
        std::vector<CastAnswers> Out;
        int Hits = 0;
        for (size_t i = 0; i < Rays.size(); i++) {
            const cVec3 Po = Rays[i].first, Do = Rays[i].second;
            const cVec3 From = cVec3::TransformCoordinate(Po, A.Transform);
            cVec3 d = cVec3::TransformNormal(Do, A.Transform);
            d.Normalize();
            CastAnswers Got;
            for (const bool AbsDist : {false, true}) {
                const castref::Cast Want = castref::CastAll(From, d, AbsDist);
                cVec3 p = From;
                Got.Hit[AbsDist] = VolumeObject::OcScanRayAll(p, d, 0, true, FLT_MAX, nullptr, AbsDist);
                Got.Point[AbsDist] = p;
                EXPECT_EQ(Got.Hit[AbsDist], Want.Hit && Want.Key < FLT_MAX) << "ray " << i << " abs " << AbsDist;
                EXPECT_TRUE(SameBits(p, Want.Hit ? Want.World : From)) << "ray " << i << " abs " << AbsDist;
            }
            const castref::Cast Want = castref::CastObject(A, Po, Do);
            cVec3 p = Po;
            Got.Hit[2] = A.OcScanRay(p, Do, 0, true);
            Got.Point[2] = p;
            EXPECT_EQ(Got.Hit[2], Want.Hit) << "ray " << i;
            EXPECT_TRUE(SameBits(p, Want.Hit ? Want.World : Po)) << "ray " << i;
            cVec3 q = Po, n(7, 7, 7), q2 = Po, n2(7, 7, 7);
            const bool WantPoly = castref::ScanPoly(A, q2, n2, Do, 1e9f);
            Got.Hit[3] = A.ScanCellsPoly(q, n, Do, 1e9f);
            Got.Point[3] = q;
            Got.Normal = n;
            EXPECT_EQ(Got.Hit[3], WantPoly) << "ray " << i;
            EXPECT_TRUE(SameBits(q, q2) && SameBits(n, n2)) << "ray " << i;
            // Only the signed cast over all shown objects is counted, so the number is at most
            // 600.
            Hits += Got.Hit[0] ? 1 : 0;
            Out.push_back(Got);
        }
        return std::make_pair(Out, Hits);
    };
    // Counts the rays with at least one differing answer. Both lists come from the same rays and
    // so have equal length.
    const auto Changed = [](const std::vector<CastAnswers> &a, const std::vector<CastAnswers> &b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); i++) {
            n += a[i] == b[i] ? 0 : 1;
        }
        return n;
    };
    const auto RefreshBoxes = [&] {
        // The order matters: the cells' own boxes are computed first, then the octree over them is
        // marked stale and updated.
        A.CalcCellsAABB();
        A.BoxTreeStale = true;
        A.BoxTree.Update(&A);
    };
    const auto Start = CastAll("as made");
    EXPECT_GT(Start.second, 200);

    // A mesh update: a second ball written (with undo copies) and meshed; the boxes after.
    WriteBall(A, {9, 0, 0}, 7);
    Stub.PickCurrent = true;
    // Writing samples does not touch the meshes that casts read, so not one answer may change
    // before MeshAll.
    EXPECT_EQ(Changed(Start.first, CastAll("samples written, meshes as made").first), 0);
    MeshAll(A);
    const auto Meshed = CastAll("the current surface after meshing, old boxes");
    // The new ball reaches x = 16, partly outside the old boxes. Some answers change now and more
    // after the boxes are refreshed, which is why both steps are checked.
    EXPECT_GT(Changed(Start.first, Meshed.first), 20);
    RefreshBoxes();
    const auto Grown = CastAll("the current surface after a mesh update");
    EXPECT_GT(Changed(Meshed.first, Grown.first), 20);
    // The surface before the operation where there are copies: the first answers.
    Stub.PickCurrent = false;
    const auto Before = CastAll("the surface before the operation");
    EXPECT_GT(Changed(Grown.first, Before.first), 20);
    // A copy made for the current surface, then asked for the earlier one.
    Stub.PickCurrent = true;
    // This single cast makes a copy of the current surface; its answer is not used. Switching
    // PickCurrent off must then discard that copy although no mesh has changed.
    cVec3 p = cVec3::TransformCoordinate(Rays[0].first, A.Transform);
    VolumeObject::OcScanRayAll(p, {0, 0, -1}, 0, true, FLT_MAX, nullptr, false);
    Stub.PickCurrent = false;
    EXPECT_EQ(Changed(Before.first, CastAll("a copy made for the other surface").first), 0);

    // Undo: the copies put back, the meshes made again; the boxes after. The last copy is made
    // for the current surface, which undo changes.
    Stub.PickCurrent = true;
    EXPECT_EQ(Changed(Grown.first, CastAll("the current surface again").first), 0);
    // Undo brings back the samples only, so meshing must follow before the casts can see the old
    // shape again.
    A.RestoreFromBackup();
    MeshAll(A);
    const auto Restored = CastAll("after undo, old boxes");
    EXPECT_GT(Changed(Grown.first, Restored.first), 20);
    RefreshBoxes();
    const auto Undone = CastAll("after undo");
    EXPECT_GT(Changed(Grown.first, Undone.first), 20);

    // Vertices written in place by code of its own: such a writer raises the stamp.
    hash_context s;
    while (VolumeCell **Cell = A.Cells.next(s)) {
        VolumeCellAttrib *a = (*Cell)->Attrib;
        for (int i = 0; a != nullptr && i < a->Verts.Count(); i++) {
            a->Verts[i].Pos = a->Verts[i].Pos * 0.97f;
        }
    }
    // Nothing else tells the casts that vertices were changed in place. Without the new stamp they
    // would answer from a copy of the larger shape.
    A.MeshStamp++;
    const auto Shrunk = CastAll("after vertices written in place, old boxes");
    EXPECT_GT(Changed(Undone.first, Shrunk.first), 20);

    // Hidden cells are passed over.
    hash_context h;
    int Hidden = 0;
    while (auto *r = A.Cells.next_key(h)) {
        // The key's parts are unsigned, so the cast is needed to recognise a negative y.
        if (int32_t(r->key.V2) < 0) {
            r->value->Flags |= VolumeCell::Hidden;
            Hidden++;
        }
    }
    ASSERT_GT(Hidden, 0);
    // Hiding changes only a flag, so here too the stamp must rise for the casts to leave those
    // cells out.
    A.MeshStamp++;
    const auto Hid = CastAll("after hiding cells");
    EXPECT_GT(Changed(Shrunk.first, Hid.first), 20);
    // The context stands at the end after the first walk; a fresh one starts again from the first
    // cell.
    h = hash_context();
    while (VolumeCell **Cell = A.Cells.next(h)) {
        (*Cell)->Flags &= uint8_t(~VolumeCell::Hidden);
    }
    A.MeshStamp++;
    EXPECT_EQ(Changed(Shrunk.first, CastAll("after showing them again").first), 0);

    // A surface edit in place: every vertex moved out along its normal.
    hash_context c;
    while (VolumeCell **Cell = A.Cells.next(c)) {
        VolumeCellAttrib *a = (*Cell)->Attrib;
        for (int i = 0; a != nullptr && i < a->Verts.Count(); i++) {
            // Normalised first, so that each vertex moves 0.6 whatever the length of its stored
            // normal.
            a->Verts[i].Pos += cVec3::Normalize(a->Verts[i].Normal) * 0.6f;
        }
        if (a != nullptr) {
            (*Cell)->CalcAB(a->Verts);
        }
    }
    // The stamp is not raised by hand in this edit, so recomputing the boxes must be enough to
    // make the casts drop their copy.
    RefreshBoxes();
    const auto Moved = CastAll("after moving the vertices in place");
    EXPECT_GT(Changed(Shrunk.first, Moved.first), 20);

    // Cell removal: the cells on the positive x side go.
    std::vector<tri_DWORD> Gone;
    hash_context k;
    while (auto *r = A.Cells.next_key(k)) {
        if (int32_t(r->key.V1) >= 0) {
            Gone.push_back(r->key);
        }
    }
    for (const tri_DWORD &g : Gone) {
        A.DeleteCell(int32_t(g.V1), int32_t(g.V2), int32_t(g.V3));
    }
    const auto Removed = CastAll("after removing cells, old boxes");
    EXPECT_GT(Changed(Moved.first, Removed.first), 20);
    RefreshBoxes();
    // The remaining meshes are the same, so tighter boxes may not change the number of hits.
    EXPECT_EQ(CastAll("after removing cells").second, Removed.second);

    A.Clear();
    const auto Cleared = CastAll("after Clear");
    // No copy may outlive the cells: a single hit here would come from meshes that are gone.
    EXPECT_EQ(Cleared.second, 0);
}
