/*
 * Sweeps a unit sphere through triangles kept in ellipsoid space and hands the result back in
 * world units. A move query divides its input by Radii, gathers the nearby triangles once, then
 * alternates between finding the earliest contact of the remaining move and turning what is left
 * of the move off that contact. A separate push-out query resolves overlap at rest, one push per
 * pass. The BSP tree holds its own copy of the triangles and is preferred once built, so after
 * adding models it has to be rebuilt, or queries keep seeing the older set.
 */
#include "comms/models/cCollisionMesh.h"

#include "comms/core/cMat4.h"
#include "comms/core/cMath.h"
#include "comms/core/cSeg.h"
#include "comms/core/cSolver.h"
#include "comms/models/cModel.h"
#include "comms/platform/cLog.h"

#include <cmath>

namespace comms {

namespace {

// Closer moves are dropped and contacts are backed off by this much.
constexpr float Closeness = 0.001f;
// A centre nearer than this to a triangle penetrates it and is pushed out to PushOut.
constexpr float Penetration = 1.001f;
// The added epsilon puts a pushed-out centre beyond the Penetration test, so that the same contact
// does not count as penetrating again on the next pass.
constexpr float PushOut = Penetration + cMath::Epsilon;

// Div takes a world vector into ellipsoid space and Mul brings it back, component by component.
cVec3 Mul(const cVec3 &a, const cVec3 &b) { return cVec3(a.x * b.x, a.y * b.y, a.z * b.z); }
cVec3 Div(const cVec3 &a, const cVec3 &b) { return cVec3(a.x / b.x, a.y / b.y, a.z / b.z); }

} // namespace

bool cCollisionMesh::RadiiUsable(const char *What) const {
    for (int i = 0; i < 3; i++) {
        if (Radii[i] == 0.0f || !std::isfinite(Radii[i])) {
            cLog::Warning("cCollisionMesh: %s ignored, the radii (%g, %g, %g) are not usable", What, Radii.x,
                          Radii.y, Radii.z);
            return false;
        }
    }
    return true;
}

void cCollisionMesh::AddModel(const cModel &Model, const cMat4 &Placement, int Tag) {
    if (!RadiiUsable("model")) {
        return;
    }
    for (const cModel::Mesh &m : Model.Meshes) {
        const int n = m.StaticVertices.Count();
        // A trailing incomplete triangle is dropped: with 7 indices k takes 0 and 3, and the last
        // index is not read.
        for (int k = 0; k + 2 < m.Indices.Count(); k += 3) {
            Triangle t;
            bool Valid = true;
            for (int c = 0; c < 3; c++) {
                const int i = m.Indices[k + c];
                // Once one corner is bad Valid stays false, so the remaining corners are not
                // looked up either.
                Valid = Valid && i >= 0 && i < n;
                if (Valid) {
                    // Placement comes first and the division second, because Radii are measured
                    // along the world axes, not the model's.
                    t.Points[c] = Div(cVec3::TransformCoordinate(m.StaticVertices[i].Pos, Placement), Radii);
                }
            }
            if (!Valid) {
                continue;
            }
            // The plane is built from the scaled points, since uneven scaling does not keep a
            // normal perpendicular to its triangle.
            t.Plane.SetFromPoints(t.Points[0], t.Points[1], t.Points[2]);
            t.Tag = Tag;
            Triangles.Add(t);
        }
    }
}

void cCollisionMesh::BuildBsp() {
    Bsp.Free();
    for (const Triangle &t : Triangles) {
        Bsp.AddTriangle(t.Points[0], t.Points[1], t.Points[2], t.Tag);
    }
    Bsp.Build(3, 1, 0.001f);
}

void cCollisionMesh::Free() {
    Triangles.Clear();
    Bsp.Free();
}

// The result refers either to the member list or to *Local, so Local must outlive every use of it.
const cList<cCollisionMesh::Triangle> &cCollisionMesh::Candidates(const cVec3 &Center, float Radius,
                                                                   cList<Triangle> *Local) const {
    if (Bsp.Root == nullptr) {
        return Triangles;
    }
    cList<cBsp::Triangle> Near;
    Bsp.GetTrianglesWithinRadius(Center, Radius, &Near);
    Local->Clear();
    for (const cBsp::Triangle &b : Near) {
        Triangle t;
        for (int c = 0; c < 3; c++) {
            t.Points[c] = b.Points[c];
        }
        t.Plane = b.Plane;
        t.Tag = b.Tag;
        Local->Add(t);
    }
    return *Local;
}

bool cCollisionMesh::Collide(const cVec3 &Position, cVec3 *Dest, cVec3 *Velocity, float Bounce, float Slide,
                             cVec3 *CollisionNormal, cVec3 *TriangleNormal, int *Tag) const {
    // On unusable radii *Dest stays as the caller set it, so the move counts as unobstructed.
    if (!RadiiUsable("collision")) {
        return false;
    }
    const cVec3 S = Div(Position, Radii);
    cVec3 E = Div(*Dest, Radii);
    cVec3 V = Velocity != nullptr ? Div(*Velocity, Radii) : cVec3::Zero;
    cList<Triangle> Local;
    CollisionArgs Args;
    Args.Bounce = Bounce;
    Args.Slide = Slide;
    // One gathering serves all responses of the call. The radius is the move's length plus the
    // sphere's own radius of 1 and the back-off: a move of 3 asks for 4.001.
    Args.Triangles = &Candidates(S, (E - S).Length() + 1.0f + Closeness, &Local);
    ProcessCollision(&Args, S, &E, &V, CollisionNormal, TriangleNormal, Tag);
    *Dest = Mul(E, Radii);
    if (Velocity != nullptr) {
        *Velocity = Mul(V, Radii);
    }
    if (Args.Iterations > 0) {
        // Normals return to world space by division, not by Mul, to stay perpendicular to the
        // surface: with radii (1, 2, 1), (0.707, 0.707, 0) becomes (0.707, 0.354, 0) before
        // normalizing. Without a hit they were not written and are left alone.
        for (cVec3 *n : {CollisionNormal, TriangleNormal}) {
            if (n != nullptr) {
                *n = Div(*n, Radii);
                n->NormalizeSafe(cVec3(0, 1, 0));
            }
        }
    }
    return Args.Iterations > 0;
}

void cCollisionMesh::ProcessCollision(CollisionArgs *Args, const cVec3 &S0, cVec3 *E, cVec3 *V,
                                      cVec3 *CollisionNormal, cVec3 *TriangleNormal, int *Tag) const {
    // Each response starts the next move from where the last one stopped; only the first
    // contact goes to the outputs.
    cVec3 S = S0;
    for (bool First = true;; First = false) {
        if (Args->Iterations > MaxIterations) {
            return;
        }
        Args->Start = S;
        Args->Dest = *E;
        Args->Move = *E - S;
        const float MoveLength = Args->Move.Length();
        // Written as a negation so that a length that is not a number also ends the move, at S.
        if (!(MoveLength >= Closeness)) {
            *E = S;
            return;
        }
        Args->Dir = Args->Move / MoveLength;
        Args->Velocity = *V;
        // Reset for each leg of the move; otherwise TestTriangle would compare new contacts with
        // the distance of the previous leg.
        Args->Found = false;
        for (const Triangle &t : *Args->Triangles) {
            TestTriangle(Args, t);
        }
        if (!Args->Found) {
            return;
        }
        Args->Iterations++;
        const cVec3 C = S + Args->Dir * Args->Distance;
        // The response normal runs from the contact to the sphere's centre. On an edge or corner
        // it differs from the triangle's plane normal, which is why both are reported.
        const cVec3 N = cVec3::Normalize(C - Args->Point);
        if (First) {
            if (CollisionNormal != nullptr) *CollisionNormal = N;
            if (TriangleNormal != nullptr) *TriangleNormal = Args->HitNormal;
            if (Tag != nullptr) *Tag = Args->HitTag;
        }
        const cVec3 R = Args->Dir - N * (2.0f * cVec3::Dot(N, Args->Dir));
        const cVec3 Next = C + N * Closeness;
        const float Left = (*E - Next).Length();
        const float Y = cVec3::Dot(R, N);
        // R is the mirrored direction, split here into its parts along and across the surface. For
        // Dir (0.6, -0.8, 0) and N (0, 1, 0), R is (0.6, 0.8, 0); Slide 1 with Bounce 0 leaves
        // (0.6, 0, 0), and Bounce 0.5 gives (0.6, 0.4, 0). Its length is not restored to 1, so
        // with 2 units left the first case moves on by 1.2.
        const cVec3 Response = (R - N * Y) * Args->Slide + N * (Y * Args->Bounce);
        const cVec3 NextDest = Next + Response * Left;
        // Just the speed of the old velocity is used; its direction is replaced by that of the
        // response.
        const cVec3 NextVelocity = Response * V->Length();
        if ((NextDest - Next).Length() < Closeness) {
            *E = Next;
            return;
        }
        S = Next;
        *E = NextDest;
        *V = NextVelocity;
    }
}

// Finds when the moving unit sphere first touches T, as a fraction of Move. The face is tried
// first through the plane; if that touch falls outside the triangle, the corners and edges are
// solved as quadratics.
void cCollisionMesh::TestTriangle(CollisionArgs *Args, const Triangle &T) const {
    const cVec3 &n = T.Plane.Normal;
    const float Facing = cVec3::Dot(n, Args->Dir);
    if (!(Facing <= 0.0f)) {
        return; // faces away from the motion, or not a number
    }
    const cVec3 &Start = Args->Start, &Move = Args->Move;
    const float G = cVec3::Dot(n, Move);
    const float H = cVec3::Dot(n, Start) + T.Plane.D;
    float t = 0.0f;
    cVec3 Contact;
    bool Have = false;
    if (G != 0.0f) {
        // The sphere overlaps the plane while H + G * t lies between -1 and 1. With H = 3 and G =
        // -4 the bounds come out as 1 and 0.5 and are swapped: it touches at 0.5 and leaves at 1.
        float t0 = (-1.0f - H) / G, t1 = (1.0f - H) / G;
        if (t0 > t1) {
            const float s = t0;
            t0 = t1;
            t1 = s;
        }
        if (t0 > 1.0f || t1 < 0.0f) {
            return;
        }
        // A sphere that already overlaps the plane at the start gets contact time 0.
        t = t0 > 0.0f ? t0 : 0.0f;
        const cVec3 OnPlane = Start - n + Move * t;
        if (cMath::PointInTriangle(OnPlane, T.Points[0], T.Points[1], T.Points[2])) {
            Contact = OnPlane;
            Have = true;
        }
    } else if (std::fabs(H) >= 1.0f) {
        // The move runs parallel to the plane at a radius or more from it, so no part of T can be
        // reached.
        return;
    }
    if (!Have) {
        // The end of the move, then the earliest root so far. It is overwritten below without a
        // comparison, which relies on the solver accepting no root beyond it.
        float u = 1.0f;
        const float a = Move.LengthSq();
        for (const cVec3 &P : T.Points) {
            float r;
            // Solves |Start + Move * r - P| = 1. From 3 above P with a Move of 4 straight down
            // this is 16r² - 24r + 8 = 0, with roots 0.5 and 1; the lower one is the touch.
            if (cSolver::GetLowestPositiveRoot2(a, 2.0f * cVec3::Dot(Move, Start - P),
                                                (P - Start).LengthSq() - 1.0f, u, &r)) {
                u = r;
                Contact = P;
                Have = true;
            }
        }
        for (int k = 0; k < 3; k++) {
            const cVec3 &P = T.Points[k];
            const cVec3 e = T.Points[(k + 1) % 3] - P;
            const float Z = e.LengthSq(), m = cVec3::Dot(e, Move);
            const cVec3 b = P - Start;
            const float q = cVec3::Dot(e, b);
            float r;
            if (cSolver::GetLowestPositiveRoot2(-a * Z + m * m, 2.0f * Z * cVec3::Dot(Move, b) - 2.0f * m * q,
                                                Z * (1.0f - b.LengthSq()) + q * q, u, &r)) {
                // The quadratic treats the edge as an endless line, so f checks where along it the
                // touch lies: m = 2, r = 0.5, q = -1 and Z = 4 give 0.5, the middle. Touches past
                // the ends are left to the corners.
                const float f = (m * r - q) / Z;
                if (f >= 0.0f && f <= 1.0f) {
                    u = r;
                    Contact = P + e * f;
                    Have = true;
                }
            }
        }
        if (!Have) {
            return;
        }
        t = u;
    }
    const float Distance = Move.Length() * t;
    if (Args->Found && !(Args->Distance > Distance)) {
        return; // the nearest contact wins; ties keep the earlier triangle
    }
    Args->Distance = Distance;
    Args->Point = Contact;
    Args->Found = true;
    Args->HitNormal = n;
    Args->HitTag = T.Tag;
}

void cCollisionMesh::Fix(cVec3 *Position) const {
    if (!RadiiUsable("push-out")) {
        return;
    }
    cVec3 p = Div(*Position, Radii);
    cList<Triangle> Local;
    CollisionArgs Args;
    Args.Triangles = &Candidates(p, Penetration, &Local);
    // The pushing happens in the loop condition. It stops at the first pass that moves nothing.
    for (int Pass = 0; Pass < MaxIterations && ProcessFix(Args, &p); Pass++) {
    }
    *Position = Mul(p, Radii);
}

bool cCollisionMesh::FixTriangle(const Triangle &T, cVec3 *P) const {
    const cVec3 &n = T.Plane.Normal;
    const float g = cVec3::Dot(n, *P) + T.Plane.D;
    if (!(std::fabs(g) < Penetration)) {
        return false;
    }
    const cVec3 q = *P - n * g;
    // Over the face the centre goes to the front side, even from behind: a centre at g = -0.5 ends
    // at PushOut along the normal.
    if (cMath::PointInTriangle(q, T.Points[0], T.Points[1], T.Points[2])) {
        *P = q + n * PushOut;
        return true;
    }
    bool Moved = false;
    // P may move at one edge and is then tested against the next from its new place.
    for (int k = 0; k < 3; k++) {
        cSeg Edge;
        Edge.SetFromEnds(T.Points[k], T.Points[(k + 1) % 3], cMath::Epsilon);
        if (Edge.Length < cMath::Epsilon) {
            continue;
        }
        const cVec3 c = Edge.ProjectPoint(0x30, *P).Point;
        const cVec3 Away = *P - c;
        // A centre exactly on the edge gives no direction to push along, so that edge is passed
        // over.
        if (Away.Length() < Penetration && Away != cVec3::Zero) {
            *P = c + cVec3::Normalize(Away) * PushOut;
            Moved = true;
        }
    }
    return Moved;
}

// Returning at the first push makes the next pass start from the head of the list with the new
// position, so Fix applies at most MaxIterations pushes.
bool cCollisionMesh::ProcessFix(const CollisionArgs &Args, cVec3 *P) const {
    for (const Triangle &t : *Args.Triangles) {
        if (FixTriangle(t, P)) {
            return true;
        }
    }
    return false;
}

} // namespace comms
