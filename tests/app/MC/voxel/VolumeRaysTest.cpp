// Ray marching through one object's cells, values and normals through the visible objects,
// occlusion and cavity, and the crossing searches.
#include "tests/app/MC/RayTestScene.h"
#include "app/MC/voxel/CubeStepper.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "tests/support/vdb/VdbRays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using comms::cVec3;

namespace {
const float NaN = std::numeric_limits<float>::quiet_NaN();

// The first crossing of 32768 along the ray by fine marching and bisection of the field
// before the current operation; false when there is none within Len.
bool BisectCrossing(VolumeObject &o, const cVec3 &p, const cVec3 &d, float Len, cVec3 &Out) {
    // The side of the origin decides what counts as a crossing, so the search finds the way in
    // from outside and the way out from inside. A value of exactly 32768 counts as outside.
    const bool Inside = o.GetInterpValue(p, true) > 32768;
    float a = 0;
    // Two crossings closer together than one step of 0.02 cancel out between samples and go
    // unseen.
    for (float t = 0.02f; t < Len; t += 0.02f) {
        if ((o.GetInterpValue(p + d * t, true) > 32768) != Inside) {
            float lo = a, hi = t;
            // Throughout the loop lo is on the origin's side and hi on the other. Forty halvings
            // of a bracket 0.02 wide go below what a float can resolve, so the midpoint taken
            // afterwards is as exact as the field reads allow.
            for (int i = 0; i < 40; i++) {
                const float m = 0.5f * (lo + hi);
                ((o.GetInterpValue(p + d * m, true) > 32768) != Inside ? hi : lo) = m;
            }
            Out = p + d * (0.5f * (lo + hi));
            return true;
        }
        // Keeps the last sample still on the origin's side, which makes [a, t] a bracket with
        // exactly one end across when the side changes.
        a = t;
    }
    return false;
}

// A ray grazing the surface may stop at a cube the surface crosses before the field along the
// ray does: false for rays that pass within a voxel of the surface before their crossing
// Want, or meet it at a glancing angle.
bool SquareHit(VolumeObject &o, const cVec3 &From, const cVec3 &d, const cVec3 &Want) {
    // The distance serves as a ray parameter below, which holds because d has unit length.
    const float tc = (Want - From).Length();
    // The walk stops 1.5 voxels short of the crossing, since the field rises there on any ray that
    // really hits. Earlier than that, a value above 16384, half the crossing level, means the ray
    // skims the surface. A ray that starts in the solid, farther than 1.5 from its crossing, is
    // refused at t = 0.
    for (float t = 0; t < tc - 1.5f; t += 0.1f) {
        if (o.GetInterpValue(From + d * t, true) > 16384) {
            return false;
        }
    }
    // The limit of 0.3 on the cosine to the normal keeps rays that meet the surface at about 17.5
    // degrees or more. The absolute value makes the test independent of which way the normal
    // points.
    return std::fabs(cVec3::Dot(o.GetInterpNormal(Want, true), d)) >= 0.3f;
}

// Rays from a sphere of radius Far around c towards points within Aim of c.
template <class F> void RandomRays(const cVec3 &c, float Far, float Aim, int Count, unsigned Seed, F &&Ray) {
    // The fixed seed repeats the same rays on each run of a build. The standard leaves the
    // algorithms of the distributions to the library, so another library may draw other rays;
    // bounds on hit counts need slack for that.
    std::mt19937 Rng(Seed);
    std::normal_distribution<float> N(0, 1);
    std::uniform_real_distribution<float> U(-1, 1);
    for (int i = 0; i < Count; i++) {
        // Three independent normal values give a direction spread evenly over the sphere, which
        // uniform values per axis would not: those crowd towards the corners of the cube.
        cVec3 s(N(Rng), N(Rng), N(Rng));
        s.Normalize();
        const cVec3 From = c + s * Far;
        // Aim bounds each axis separately, so a target can be up to Aim * sqrt(3) from c. With Aim
        // = 7 that is 12.1, and each ray enters a ball of radius 15; with Aim = 10 it is 17.3, and
        // some may miss.
        cVec3 d = c + cVec3(U(Rng), U(Rng), U(Rng)) * Aim - From;
        d.Normalize();
        Ray(From, d);
    }
}

// The searches need an object in the layer list; the through-values read the visible list.
class FieldQueries : public ::testing::Test {
protected:
    void SetUp() override {
        SetupRandPoss();
        cVoxelPick_Services::ResetAll();
        // This object only fills the layer list; the tests search objects of their own.
        // CrossingSearches empties the list at its end and expects the searches to fail without
        // it.
        VTree.Add(new VolumeObject);
        CurVTree = &VTree;
    }
    void TearDown() override {
        // The shown objects are locals of the test body and are already destroyed when this runs,
        // so the visible list must not carry their entries into the next test.
        VORenderQueue::LastVisTree.Clear();
        VTree.DeleteAll();
        cVoxelPick_Services::ResetAll();
    }
};
} // namespace

// Each row runs one branch of the walk. ScanRay takes the origin in p and overwrites it with the
// hit, so a row checks both the result and the point.
TEST(ScanRay, CasesOfTheWalk) {
    const cVec3 c(4, 4, 4);
    VolumeObject Ball;
    WriteBall(Ball, c, 10);
    FinishShape(Ball);
    VolumeObject Empty; // every flag of inner surface cleared
    WriteBall(Empty, c, 10);
    FinishShape(Empty);
    hash_context h;
    while (VolumeCell **p = Empty.Cells.next(h)) {
        (*p)->Flags &= uint8_t(~VolumeCell::HasInside);
    }
    // Samples depend on y only: solid below y = 3.5, constant along x.
    VolumeObject Layers;
    // The samples 0 to 8 filled below make up the single cell (0, 0, 0), and the cell box is set
    // by hand to just that cell.
    Layers.CellMin[0] = Layers.CellMin[1] = Layers.CellMin[2] = 0;
    Layers.CellMax[0] = Layers.CellMax[1] = Layers.CellMax[2] = 0;
    // Halfway between the planes y = 3 and y = 4 the field is 32767.5 for each x. A ray along x at
    // y = 3.5 therefore reads two equal probes, which leave nothing to interpolate between, and
    // the expected point is the floor of the origin: (1.5, 3.5, 2.5) gives (1, 3, 2).
    FillField(Layers, 0, 8, [](int, int y, int) { return uint16_t(y <= 3 ? 65535 : 0); });
    DropBackups(Layers);
    MeshAll(Layers);

    const cVec3 Side = c + cVec3(-30, 0, 0); // 20 voxels before the ball box
    struct Row {
        const char *Why;
        VolumeObject *o;
        cVec3 From, Dir;
        // Limits the distance from the origin to the object's box, not to the surface. From Side a
        // limit of 5 ends the search, while a start at z = -7, in the cell layer from -8 to 0,
        // finds the surface one voxel on with a limit of 0.
        float MaxEntry;
        bool Hit;
        cVec3 Want;
    } Rows[] = {
        {"outside, the box within reach", &Ball, Side, {1, 0, 0}, 100, true, c + cVec3(-10, 0, 0)},
        {"outside, the box farther than maxEntry", &Ball, Side, {1, 0, 0}, 5, false, {}},
        {"outside, the box behind the origin", &Ball, Side, {-1, 0, 0}, 1000, false, {}},
        {"inside the box ignores maxEntry", &Ball, c + cVec3(0, 0, -11), {0, 0, 1}, 0, true, c + cVec3(0, 0, -10)},
        {"from inside the solid: the way out", &Ball, c, {0, 1, 0}, 0, true, c + cVec3(0, 10, 0)},
        {"a direction of any length", &Ball, Side, {7, 0, 0}, 100, true, c + cVec3(-10, 0, 0)},
        {"cells without an inner surface are passed", &Empty, Side, {1, 0, 0}, 100, false, {}},
        {"equal probes give the sample cube's corner", &Layers, {1.5f, 3.5f, 2.5f}, {1, 0, 0}, 0, true, {1, 3, 2}},
        {"zero direction", &Ball, Side, {0, 0, 0}, 100, false, {}},
        {"direction not finite", &Ball, Side, {NaN, 1, 0}, 100, false, {}},
    };
    for (const Row &r : Rows) {
        cVec3 p = r.From;
        ASSERT_EQ(r.o->ScanRay(p, r.Dir, r.MaxEntry), r.Hit) << r.Why;
        const cVec3 Want = r.Hit ? r.Want : r.From;
        // A hit may be 0.15 voxels off. A miss has a tolerance of 0, because ScanRay has to leave
        // p exactly as it was given.
        EXPECT_NEAR((p - Want).Length(), 0.0f, r.Hit ? 0.15f : 0.0f) << r.Why;
    }
}

TEST(ScanRay, DuringAnOperationSeesTheSurfaceBefore) {
    const cVec3 c(0, 0, 0);
    VolumeObject o;
    WriteBall(o, c, 8);
    FinishShape(o);
    // Writing over the finished ball without finishing again leaves two surfaces at once: radius
    // 14 in the cells and radius 8 in the copies.
    WriteBall(o, c, 14); // a stroke in progress: copies hold the radius-8 ball
    hash_context h;
    while (VolumeCell **p = o.Cells.next(h)) {
        (*p)->Compact(false, false);
    }
    // Cells -3 to 2 span voxels -24 to 24, which holds the ball of radius 14 with room to spare.
    o.CellMin[0] = o.CellMin[1] = o.CellMin[2] = -3;
    o.CellMax[0] = o.CellMax[1] = o.CellMax[2] = 2;
    // The small offsets in y and z keep the ray off the grid lines. The ball is centred on the
    // origin, so the length of the hit point is the radius of the surface that was met.
    cVec3 p(-30, 0.3f, 0.2f);
    ASSERT_TRUE(o.ScanRay(p, {1, 0, 0}, 100));
    EXPECT_NEAR(p.Length(), 8.0f, 0.15f);
    // With the copies gone the same ray has only the cells to read, and the hit moves out from
    // radius 8 to radius 14.
    DropBackups(o);
    p = {-30, 0.3f, 0.2f};
    ASSERT_TRUE(o.ScanRay(p, {1, 0, 0}, 100));
    EXPECT_NEAR(p.Length(), 14.0f, 0.15f);
}

TEST(ScanRay, LandsOnTheFieldCrossing) {
    struct Shape {
        const char *Why;
        bool Torus;
    } Shapes[] = {{"sphere", false}, {"torus", true}};
    for (const Shape &s : Shapes) {
        const cVec3 c(3.3f, -2.1f, 5.7f);
        VolumeObject o;
        if (s.Torus) {
            WriteTorus(o, c, 16, 7);
        } else {
            WriteBall(o, c, 15);
        }
        FinishShape(o);
        float Worst = 0;
        int Hits = 0, Within = 0;
        // The starts at distance 45 are clear of both shapes: the ball reaches 15 from c and the
        // torus 16 + 7 = 23.
        RandomRays(c, 45, s.Torus ? 23 : 7, 400, 11, [&](const cVec3 &From, const cVec3 &d) {
            cVec3 Want, p = From;
            const bool Got = o.ScanRay(p, d, 100);
            // A length of 80 covers the whole shape: a ray from 45 away has left the sphere of
            // radius 23 around c after at most 45 + 23 = 68.
            if (!BisectCrossing(o, From, d, 80, Want)) {
                EXPECT_TRUE(!Got || (p - From).Length() > 1) << s.Why; // at most a grazed cube
                return;
            }
            if (!SquareHit(o, From, d, Want)) {
                return;
            }
            // A failed ASSERT returns from the lambda only, so the remaining rays still run and
            // are still counted.
            ASSERT_TRUE(Got) << s.Why;
            Hits++;
            Worst = std::max(Worst, (p - Want).Length());
            Within += (p - Want).Length() < 0.05f ? 1 : 0;
        });
        // The crossing is interpolated between two probes one voxel apart, which may both lie
        // on one side of it: a few land a little farther off on the curved field.
        EXPECT_GT(Hits, 100) << s.Why;
        // Integer division rounds the requirement down: 201 hits need 190 within 0.05.
        EXPECT_GE(Within, Hits * 95 / 100) << s.Why;
        EXPECT_LT(Worst, 0.15f) << s.Why;
    }
}

TEST(ScanRay, AgreesWithTheLevelSetIntersector) {
    struct Shape {
        const char *Why;
        bool Torus;
    } Shapes[] = {{"sphere", false}, {"torus", true}};
    for (const Shape &s : Shapes) {
        const cVec3 c(-6.4f, 2.2f, 1.5f);
        VolumeObject o;
        if (s.Torus) {
            WriteTorus(o, c, 14, 5);
        } else {
            WriteBall(o, c, 15);
        }
        FinishShape(o);
        VdbRayLevelSet Vdb;
        // The level set is built from the finished volume, so both intersectors work on the same
        // samples and differ only in how they find the surface.
        Vdb.FromVolume(o);
        int Both = 0;
        float Worst = 0;
        RandomRays(c, 40, s.Torus ? 19 : 10, 400, 17, [&](const cVec3 &From, const cVec3 &d) {
            float Hit[3];
            const float O[3] = {From.x, From.y, From.z}, D[3] = {d.x, d.y, d.z};
            const bool Ref = Vdb.Intersect(O, D, Hit);
            cVec3 p = From;
            const bool Got = o.ScanRay(p, d, 100);
            const cVec3 Want(Hit[0], Hit[1], Hit[2]);
            // Only rays that the level set hits squarely are compared. A ray that ScanRay hits and
            // the level set misses is passed over, not counted as a failure.
            if (!Ref || !SquareHit(o, From, d, Want)) {
                return;
            }
            ASSERT_TRUE(Got) << s.Why;
            Both++;
            Worst = std::max(Worst, (p - Want).Length());
        });
        EXPECT_GT(Both, 100) << s.Why;
        // Half a voxel is allowed here, against 0.15 in LandsOnTheFieldCrossing, because the
        // reference point lies on a converted surface and not on the field itself.
        EXPECT_LT(Worst, 0.5f) << s.Why;
    }
}

TEST_F(FieldQueries, ValuesAndNormalsThroughTheVisibleObjects) {
    VolumeObject a, b, Proxy, Surface, SurfaceNoProxy;
    WriteBall(a, {0, 0, 0}, 6);
    FinishShape(a);
    // The samples of b sit around its local origin and the transform alone moves it. The query
    // (46, 0, 0) becomes (6, 0, 0) in b, which is on its surface.
    b.SetTransform(comms::cMat4::Translation(comms::cVec3(40, 0, 0)));
    WriteBall(b, {0, 0, 0}, 6);
    FinishShape(b);
    WriteBall(Proxy, {0, 0, 0}, 6);
    FinishShape(Proxy);
    Surface.SurfaceMode = SurfaceNoProxy.SurfaceMode = true;
    Surface.SetTransform(comms::cMat4::Translation(comms::cVec3(0, 40, 0)));
    // Proxy is declared before Surface and so is destroyed after it; the pointer stays valid for
    // the whole life of Surface.
    Surface.DensityProxy = &Proxy;
    SurfaceNoProxy.SetTransform(comms::cMat4::Translation(comms::cVec3(0, -40, 0)));
    WriteBall(SurfaceNoProxy, {0, 0, 0}, 6); // its own samples do not count

    struct Row {
        const char *Why;
        std::initializer_list<VolumeObject *> Shown;
        cVec3 p;
        float Want;
    } Rows[] = {
        {"nothing visible", {}, {0, 0, 0}, 0},
        {"the centre of a ball", {&a, &b}, {0, 0, 0}, 65535},
        {"the other ball, placed by its entry", {&a, &b}, {40, 0, 0}, 65535},
        {"between the balls", {&a, &b}, {20, 0, 0}, 0},
        {"on the surface: the iso level", {&a, &b}, {46, 0, 0}, 32767},
        {"surface mode reads its proxy", {&Surface}, {0, 40, 0}, 65535},
        {"surface mode without a proxy", {&SurfaceNoProxy}, {0, -40, 0}, 0},
    };
    for (const Row &r : Rows) {
        ShowObjects(r.Shown);
        EXPECT_NEAR(VolumeObject::GetInterpValueThrough(r.p, false), r.Want, 1.0f) << r.Why;
    }

    // Each call replaces the visible list, so after this one the smoothed read has no object to
    // sample and must give exactly 0.
    ShowObjects({});
    EXPECT_EQ(VolumeObject::GetInterpValueSmThrough({0, 0, 0}), 0.0f);
    ShowObjects({&a, &b});
    EXPECT_NEAR(VolumeObject::GetInterpValueSmThrough({40, 0, 0}), 65535.0f, 1.0f);
    // Off the surface the smoothing and the point agree on the side.
    EXPECT_GT(VolumeObject::GetInterpValueSmThrough({44, 0, 0}), 32768.0f);
    EXPECT_LT(VolumeObject::GetInterpValueSmThrough({48, 0, 0}), 32768.0f);

    const cVec3 Zero(0, 0, 0);
    // The point is 14 voxels from either surface, so the differences vanish and the normal must
    // come back as exact zeros, not as a division by a zero length.
    EXPECT_EQ(VolumeObject::GetInterpNormalThrough({20, 0, 0}, 0), Zero) << "every object reads 0";
    EXPECT_EQ(VolumeObject::GetInterpNormalSmThrough({20, 0, 0}, 1), Zero) << "a flat smoothed field";
    const cVec3 Dirs[] = {{1, 0, 0}, {0, -1, 0}, {0.6f, 0, 0.8f}};
    for (const cVec3 &d : Dirs) {
        const cVec3 p = cVec3(40, 0, 0) + d * 6;
        const cVec3 ns = VolumeObject::GetInterpNormalSmThrough(p, 1);
        // Density grows towards the centre, so the gradient at (46, 0, 0) is near (-1, 0, 0), the
        // opposite of d.
        EXPECT_GT(cVec3::Dot(ns, -d), 0.99f) << "the smoothed normal points into the solid";
        EXPECT_NEAR(ns.Length(), 1.0f, 2e-3f);
        const cVec3 n = VolumeObject::GetInterpNormalThrough(p, 0);
        // The absolute value leaves the sign of the blended normal open; only its axis is checked.
        EXPECT_GT(std::fabs(cVec3::Dot(n, d)), 0.99f) << "the blended normal is the ball's";
        EXPECT_NEAR(n.Length(), 1.0f, 2e-3f);
    }
}

TEST_F(FieldQueries, OcclusionAndCavity) {
    VolumeObject Ball, Hollow, Flat;
    WriteBall(Ball, {0, 0, 0}, 12);
    FinishShape(Ball);
    // A solid block with a spherical hollow of radius 12.
    FillField(Hollow, -20, 20, [](int x, int y, int z) {
        // The argument is positive beyond radius 12, which makes the block solid there, and
        // negative inside, which makes the hollow. It is 0 at (12, 0, 0), the wall point of the
        // table.
        return ToDensity(std::sqrt(float(x * x + y * y + z * z)) - 12);
    });
    FinishShape(Hollow);
    VolumeCell *Full = Flat.GetCell(0, 0, 0, true, false, false);
    // 40000 is above the crossing level, so this cell is solid throughout. Its expected 0.5 equals
    // that of empty space, which shows that the results follow differences in the field and not
    // its level.
    Full->Uniform = 40000;

    struct Row {
        const char *Why;
        VolumeObject *o;
        cVec3 p;
        // One range serves both functions. Equal bounds demand that exact value; 0.51 and 0.49
        // keep the curved cases clear of the neutral 0.5.
        float Lo, Hi;
    } Rows[] = {
        {"a constant field", &Flat, {4, 4, 4}, 0.5f, 0.5f},
        {"outside every object", &Ball, {40, 40, 40}, 0.5f, 0.5f},
        {"on a convex surface: open", &Ball, {12, 0, 0}, 0.51f, 1},
        {"on a hollow's wall: closed", &Hollow, {12, 0, 0}, 0, 0.49f},
        {"deep inside", &Ball, {0, 0, 0}, 0.5f, 0.5f},
    };
    for (const Row &r : Rows) {
        ShowObjects({r.o});
        // The occlusion goes through the visible list and the cavity reads the object directly.
        // With one untransformed object shown, both see the same field.
        const float Occ = VolumeObject::GetOcclusionThrough(r.p, 3);
        const float Cav = r.o->GetCavity(r.p, 3);
        EXPECT_GE(Occ, r.Lo) << r.Why;
        EXPECT_LE(Occ, r.Hi) << r.Why;
        EXPECT_GE(Cav, r.Lo) << r.Why;
        EXPECT_LE(Cav, r.Hi) << r.Why;
    }
    // Anywhere: within [0, 1].
    ShowObjects({&Ball});
    std::mt19937 Rng(3);
    // The cube reaches past the radius of 12 on each side, so the points fall inside, outside and
    // near the surface.
    std::uniform_real_distribution<float> U(-16, 16);
    for (int i = 0; i < 200; i++) {
        const cVec3 p(U(Rng), U(Rng), U(Rng));
        for (const float v : {VolumeObject::GetOcclusionThrough(p, 6), Ball.GetCavity(p, 6)}) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
    }
}

TEST_F(FieldQueries, CrossingSearches) {
    // Balls A and B of radius 8 at x = -20 and 20 (surfaces at -28, -12, 12, 28); a far ball
    // with its surface at x = 112.
    VolumeObject Pair, Far;
    WriteBall(Pair, {-20, 0, 0}, 8);
    WriteBall(Pair, {20, 0, 0}, 8);
    FinishShape(Pair);
    WriteBall(Far, {120, 0, 0}, 8);
    FinishShape(Far);
    const float KeptScale = PMS.ModelScale;
    struct Row {
        const char *Why;
        int Search; // 0 ScanCellsGrad, 1 ScanCellsGradSm, 2 ScanCells
        VolumeObject *o;
        // The starts are chosen so that order beats distance. From -23 inside ball A the surface
        // at -28 is 5 away, yet the search goes along the direction to -12. ScanCells from -10,
        // facing ball A, turns away from the surface 2 voxels off and finds 12.
        cVec3 From, Dir;
        // Scene goes into the global PMS.ModelScale. The far surface is 101.5 from x = 10.5: a
        // length of 210 reaches it at scale 1 and fails at scale 2.
        float Len, Scene;
        bool Hit;
        float WantX;
    } Rows[] = {
        {"outside: against the direction first", 0, &Pair, {-4, 0, 0}, {1, 0, 0}, 200, 1, true, -12},
        {"inside: along the direction first", 0, &Pair, {-23, 0, 0}, {1, 0, 0}, 200, 1, true, -12},
        {"nothing within the length", 0, &Pair, {-4, 0, 0}, {0, 1, 0}, 200, 1, false, 0},
        {"more than 300 steps stretched over the length", 0, &Far, {10.5f, 0, 0}, {-1, 0, 0}, 210, 1, true, 112},
        {"the scene scale factor shortens the search", 0, &Far, {10.5f, 0, 0}, {-1, 0, 0}, 210, 2, false, 0},
        {"smoothed: outside, against the direction", 1, &Pair, {-4, 0, 0}, {1, 0, 0}, 100, 1, true, -12},
        {"smoothed: at most 100 steps", 1, &Far, {10.5f, 0, 0}, {-1, 0, 0}, 400, 1, false, 0},
        {"gradient walk when facing away from the solid", 2, &Pair, {-10, 0, 0}, {1, 0, 0}, 50, 1, true, -12},
        {"facing the solid: the scan, against the direction", 2, &Pair, {-10, 0, 0}, {-1, 0, 0}, 50, 1, true, 12},
    };
    for (const Row &r : Rows) {
        PMS.ModelScale = r.Scene;
        ShowObjects({r.o});
        VolumeObject &o = *r.o;
        cVec3 p = r.From;
        const bool Hit = r.Search == 0   ? o.ScanCellsGrad(p, r.Dir, r.Len)
                         : r.Search == 1 ? o.ScanCellsGradSm(p, r.Dir, r.Len)
                                         : o.ScanCells(p, r.Dir, r.Len);
        ASSERT_EQ(Hit, r.Hit) << r.Why;
        if (Hit) {
            EXPECT_NEAR(p.x, r.WantX, 0.5f) << r.Why;
            EXPECT_NEAR(p.y, 0.0f, 0.5f) << r.Why;
        } else {
            // A failed search must leave p untouched, so this comparison is exact.
            EXPECT_EQ(p, r.From) << r.Why;
        }
    }
    PMS.ModelScale = KeptScale;
    ShowObjects({&Pair});
    // The pair stays visible and its surface at -12 is only 8 voxels from the start, well within
    // 50, so the empty layer list is the one reason left for a miss.
    VTree.DeleteAll();
    for (int s = 0; s < 3; s++) {
        cVec3 p(-4, 0, 0);
        const bool Hit = s == 0   ? Pair.ScanCellsGrad(p, {1, 0, 0}, 50)
                         : s == 1 ? Pair.ScanCellsGradSm(p, {1, 0, 0}, 50)
                                  : Pair.ScanCells(p, {1, 0, 0}, 50);
        EXPECT_FALSE(Hit) << "no object in the layer list, search " << s;
        EXPECT_EQ(p, cVec3(-4, 0, 0));
    }
}
