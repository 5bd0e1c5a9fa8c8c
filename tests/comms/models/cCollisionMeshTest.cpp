/*
 * Moves a unit sphere or an ellipsoid against a world of one or two square floors and checks where
 * it comes to rest. Floor builds a cModel, AddModel turns it into triangles with planes, and
 * Collide or Fix then adjusts a point in place; the basic cases run both with and without BuildBsp
 * and expect the same answers. Radii matters at two moments, when a model is added and again at
 * each query, so it has to be set before World is called.
 */
#include "comms/models/cCollisionMesh.h"

#include "comms/core/cMat4.h"
#include "comms/models/cModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using comms::cCollisionMesh;
using comms::cMat4;
using comms::cModel;
using comms::cVec3;

namespace {

// A square of two triangles at height y facing +Y (or -Y when Down), 40 units across.
void Floor(cModel *m, float y, bool Down) {
    m->Free();
    m->Meshes.SetCount(1, cModel::Mesh());
    cModel::Mesh &Mesh = m->Meshes[0];
    const cVec3 Corners[4] = {cVec3(-20, y, -20), cVec3(20, y, -20), cVec3(20, y, 20), cVec3(-20, y, 20)};
    for (const cVec3 &c : Corners) {
        comms::cVertex::Bump v;
        std::memset(static_cast<void *>(&v), 0, sizeof v);
        v.Pos = c;
        Mesh.StaticVertices.Add(v);
    }
    // Up takes corners 0, 2, 1: the edges (40, 0, 40) and (40, 0, 0) have a cross product along
    // +Y. Flip swaps the last two corners of each triangle, which reverses the normal.
    const int Up[6] = {0, 2, 1, 0, 3, 2}, Flip[6] = {0, 1, 2, 0, 2, 3};
    for (int i : Down ? Flip : Up) Mesh.Indices.Add(i);
}

void World(cCollisionMesh *c, bool Bsp, bool Down = false) {
    cModel m;
    Floor(&m, 0, Down);
    c->AddModel(m, cMat4::Identity, 4);
    if (Bsp) c->BuildBsp();
}

} // namespace

TEST(cCollisionMesh, FloorCases) {
    for (bool Bsp : {false, true}) {
        cCollisionMesh c;
        World(&c, Bsp);
        ASSERT_EQ(c.Triangles.Count(), 2);
        ASSERT_GT(c.Triangles[0].Plane.Normal.y, 0.99f) << "fixture faces up";

        cVec3 Dest(0, 0, 0), Normal, TriNormal;
        int Tag = 0;
        EXPECT_TRUE(c.Collide(cVec3(0, 2, 0), &Dest, nullptr, 0, 0, &Normal, &TriNormal, &Tag)) << Bsp;
        // The floor is at 0, the radius is 1 and the closeness 0.001, so the centre stops at
        // 1.001. Fix, further down, leaves two closeness steps and ends at 1.002.
        EXPECT_NEAR(Dest.y, 1.001f, 1e-4f) << "rests one radius and the closeness above";
        EXPECT_NEAR(Dest.x, 0.0f, 1e-5f);
        EXPECT_NEAR(Normal.y, 1.0f, 1e-5f);
        EXPECT_NEAR(TriNormal.y, 1.0f, 1e-5f);
        EXPECT_EQ(Tag, 4);

        Dest = cVec3(2, 0, 0);
        EXPECT_TRUE(c.Collide(cVec3(0, 2, 0), &Dest, nullptr, 0, 1, nullptr, nullptr, nullptr));
        EXPECT_NEAR(Dest.y, 1.001f, 1e-3f) << "slides along the floor";
        EXPECT_NEAR(Dest.x, 2.0f, 1e-3f) << "the whole remaining length along the floor";

        Dest = cVec3(0, 2.0005f, 0);
        EXPECT_FALSE(c.Collide(cVec3(0, 2, 0), &Dest, nullptr, 0, 0, nullptr, nullptr, nullptr));
        EXPECT_EQ(Dest, cVec3(0, 2, 0)) << "a move shorter than the closeness goes nowhere";

        cVec3 P(0, 0.5f, 0);
        c.Fix(&P);
        EXPECT_NEAR(P.y, 1.002f, 1e-5f) << "pushed out";
    }
    for (bool Bsp : {false, true}) {
        cCollisionMesh c;
        World(&c, Bsp, true);
        cVec3 Dest(0, 0, 0);
        EXPECT_FALSE(c.Collide(cVec3(0, 2, 0), &Dest, nullptr, 0, 0, nullptr, nullptr, nullptr))
            << "a floor facing along the motion is ignored";
        EXPECT_EQ(Dest, cVec3(0, 0, 0));
    }
}

TEST(cCollisionMesh, EllipsoidRadiiScaleTheWorld) {
    cCollisionMesh c;
    c.Radii = cVec3(1, 2, 1);
    World(&c, false);
    cVec3 Dest(0, 0, 0), Normal;
    EXPECT_TRUE(c.Collide(cVec3(0, 5, 0), &Dest, nullptr, 0, 0, &Normal, nullptr, nullptr));
    // Work is done in a space divided by the radii: the start height 5 becomes 2.5, the sphere
    // rests at 1.001, and multiplying by 2 gives 2.002.
    EXPECT_NEAR(Dest.y, 2.002f, 1e-3f) << "the ellipsoid's half height";
    EXPECT_NEAR(Normal.y, 1.0f, 1e-5f);
}

TEST(cCollisionMesh, UnusableRadiiDoNothing) {
    for (float r : {0.0f, NAN, INFINITY}) {
        cCollisionMesh c;
        c.Radii = cVec3(1, r, 1);
        World(&c, false);
        EXPECT_TRUE(c.Triangles.IsEmpty());
        c.Radii = cVec3(1, 1, 1);
        World(&c, false);
        // The triangles were added with good radii and only now do the radii go bad, so Collide
        // and Fix have to refuse by themselves, not merely find an empty world.
        c.Radii = cVec3(1, r, 1);
        cVec3 Dest(0, 0, 0);
        EXPECT_FALSE(c.Collide(cVec3(0, 2, 0), &Dest, nullptr, 0, 0, nullptr, nullptr, nullptr));
        EXPECT_EQ(Dest, cVec3(0, 0, 0));
        cVec3 P(0, 0.5f, 0);
        c.Fix(&P);
        EXPECT_EQ(P, cVec3(0, 0.5f, 0));
    }
}

// Between a floor and a ceiling closer than the sphere's diameter plus two closeness steps,
// a bouncing sphere keeps responding until MaxIterations stops it.
TEST(cCollisionMesh, IterationBound) {
    cModel Bottom, Top;
    Floor(&Bottom, 0, false);
    Floor(&Top, 2.0015f, true);
    for (int Max : {0, 3, 1000000}) {
        cCollisionMesh c;
        c.MaxIterations = Max;
        c.AddModel(Bottom, cMat4::Identity, 1);
        c.AddModel(Top, cMat4::Identity, 2);
        cCollisionMesh::CollisionArgs Args;
        Args.Bounce = 1;
        Args.Slide = 0;
        Args.Triangles = &c.Triangles;
        cVec3 E(0, -50, 0), V(0, -1, 0);
        // With the centre at 1.0007 the sphere has 0.0007 left below and 0.0008 above, both under
        // the closeness of 0.001, so each response leads straight to the next.
        c.ProcessCollision(&Args, cVec3(0, 1.0007f, 0), &E, &V, nullptr, nullptr, nullptr);
        EXPECT_EQ(Args.Iterations, Max + 1) << "at most MaxIterations + 1 responses";
    }
}
