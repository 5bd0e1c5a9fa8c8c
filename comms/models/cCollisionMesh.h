// comms::cCollisionMesh: moves an ellipsoid through a static world of triangles, sliding and
// bouncing off what it meets, and pushes a resting ellipsoid out of what it penetrates.
//
// Everything works in ellipsoid space, where coordinates are divided by Radii so that the
// ellipsoid is a unit sphere; triangles are stored there when they are added, so Radii must
// be set first (changing it later does not rescale them). A radius of zero or one that is
// not finite makes AddModel, Collide and Fix do nothing, with a log line.
//
// Collide and Fix are const and keep their state per call: any number of threads may query
// one mesh at once while nothing adds to it.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cPlane.h"
#include "comms/core/cVec3.h"
#include "comms/models/cBsp.h"

namespace comms {

class cMat4;
class cModel;

class cCollisionMesh {
public:
    struct Triangle {
        cVec3 Points[3]; // ellipsoid space
        cPlane Plane;    // unit normal; zero for a degenerate triangle
        int Tag = 0;
    };

    // The state of one Collide call.
    struct CollisionArgs {
        cVec3 Start, Dest, Move, Velocity, Dir;
        bool Found = false;
        cVec3 HitNormal;      // plane normal of the nearest triangle hit
        int HitTag = 0;
        float Distance = 0;   // along Move to the contact
        cVec3 Point;          // the contact on the triangle
        float Bounce = 0, Slide = 0;
        int Iterations = 0;   // responses so far
        const cList<Triangle> *Triangles = nullptr;
    };

    cVec3 Radii = cVec3(1, 1, 1);
    cList<Triangle> Triangles;
    cBsp Bsp;
    // Bound on collision responses (at most MaxIterations + 1) and push-out passes.
    int MaxIterations = 5;

    // Appends the triangles of every mesh with static vertices, placed by Placement and
    // scaled into ellipsoid space, with Tag. Triangles whose indices leave their mesh's
    // vertices are skipped.
    void AddModel(const cModel &Model, const cMat4 &Placement, int Tag);
    // Rebuilds Bsp over Triangles (split cost 3, balance cost 1, epsilon 0.001).
    void BuildBsp();
    // Empties Triangles (keeping the memory) and frees Bsp.
    void Free();

    // Moves from Position towards Dest, which receives where the ellipsoid stops; Velocity
    // (may be null) is turned by the responses. Bounce and Slide scale the reflected motion
    // across and along the surface. CollisionNormal, TriangleNormal and Tag (each may be
    // null) describe the first contact. True when something was hit.
    bool Collide(const cVec3 &Position, cVec3 *Dest, cVec3 *Velocity, float Bounce, float Slide,
                 cVec3 *CollisionNormal, cVec3 *TriangleNormal, int *Tag) const;
    // Pushes Position out of the triangles it penetrates, in up to MaxIterations passes.
    void Fix(cVec3 *Position) const;

    // Records in Args the contact with T when it is nearer than the one found so far.
    void TestTriangle(CollisionArgs *Args, const Triangle &T) const;
    // Moves from S towards E (in/out) with velocity V (in/out), responding to contacts until
    // the move is spent or MaxIterations is passed. Outputs as in Collide (ellipsoid space).
    void ProcessCollision(CollisionArgs *Args, const cVec3 &S, cVec3 *E, cVec3 *V, cVec3 *CollisionNormal,
                          cVec3 *TriangleNormal, int *Tag) const;
    // Pushes P (in/out) out of T; whether it moved.
    bool FixTriangle(const Triangle &T, cVec3 *P) const;
    // FixTriangle over Args' triangles until the first that moves P; whether one did.
    bool ProcessFix(const CollisionArgs &Args, cVec3 *P) const;

private:
    bool RadiiUsable(const char *What) const;
    // The candidates around Center within Radius: from Bsp when it has a tree, else all.
    const cList<Triangle> &Candidates(const cVec3 &Center, float Radius, cList<Triangle> *Local) const;
};

} // namespace comms
