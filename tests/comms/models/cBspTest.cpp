/*
 * Checks a BSP tree of tagged triangles against results worked out by hand or by a plain search
 * over the whole input. Triangles go in through AddTriangle, Build turns them into nodes with
 * Front and Back children, and the segment and radius queries walk those nodes. Build takes
 * triangles out of the input list, so a test that needs the originals copies them first. Cut
 * pieces keep the tag of their source, which is how tree results are matched to the input. Later
 * tests carry a tree through its byte form, a transform and files on disk.
 */
#include "comms/models/cBsp.h"

#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/core/cMat4.h"
#include "comms/core/cMath.h"
#include "comms/platform/cLog.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

using comms::cBsp;
using comms::cFile;
using comms::cList;
using comms::cPlane;
using comms::cVec3;

namespace {

// Positive in front of the plane and negative behind it. A zero plane gives 0 for any point, which
// the degenerate test relies on.
float Dist(const cPlane &p, const cVec3 &x) { return cVec3::Dot(p.Normal, x) + p.D; }

// A one-triangle tree in the plane z = 0, facing +Z.
void OneTriangle(cBsp *b) {
    b->AddTriangle(cVec3(0, 0, 0), cVec3(2, 0, 0), cVec3(0, 2, 0), 7);
    ASSERT_TRUE(b->Build(3, 1, 0.001f));
}

// The nearest crossing of a segment with the triangles, by testing every one.
bool BruteHit(const cList<cBsp::Triangle> &Tris, const cVec3 &S, const cVec3 &E, float *t, int *Tag) {
    bool Found = false;
    for (const cBsp::Triangle &Tri : Tris) {
        const float a = Dist(Tri.Plane, S), b = Dist(Tri.Plane, E);
        // A start on the plane counts as behind it, so going from there to the front is a
        // crossing, while ending on the plane is not. The OneTriangle table expects the same rule
        // of Intersects. It also keeps a - b away from zero for the division below: a = 1 and b =
        // -3 give u = 0.25.
        if (!((a > 0 && b < 0) || (a <= 0 && b > 0))) continue;
        const float u = a / (a - b);
        const cVec3 P = S + (E - S) * u;
        if (Tri.IsAbove(P) && (!Found || u < *t)) {
            Found = true;
            *t = u;
            *Tag = Tri.Tag;
        }
    }
    return Found;
}

// Distance from P to a triangle, sampled finely enough for the margins used below.
float TriangleDistance(const cBsp::Triangle &T, const cVec3 &P) {
    const float s = Dist(T.Plane, P);
    const cVec3 Q = P - T.Plane.Normal * s;
    if (T.IsAbove(Q)) return std::fabs(s);
    float Best = 1e30f;
    for (int k = 0; k < 3; k++) {
        const cVec3 &A = T.Points[k], &B = T.Points[(k + 1) % 3];
        const cVec3 e = B - A;
        // The projection of P onto the edge, as a fraction of the edge. Clamping it to 0..1 makes
        // a corner the nearest point when the projection falls past an end. The corners must be
        // distinct, or this divides by zero.
        float u = cVec3::Dot(P - A, e) / e.LengthSq();
        u = u < 0 ? 0 : u > 1 ? 1 : u;
        Best = std::fmin(Best, (A + e * u - P).Length());
    }
    return Best;
}

// Centres lie within 10 of the origin on each axis and corners within 2 of their centre, so no
// coordinate goes beyond 12, the range of the later queries. The tag is the index in the input.
// Original must be filled before Build runs.
void RandomSoup(int Count, unsigned Seed, cBsp *b, cList<cBsp::Triangle> *Original) {
    std::mt19937 Rng(Seed);
    std::uniform_real_distribution<float> U(-10, 10), V(-2, 2);
    for (int i = 0; i < Count; i++) {
        const cVec3 c(U(Rng), U(Rng), U(Rng));
        b->AddTriangle(c + cVec3(V(Rng), V(Rng), V(Rng)), c + cVec3(V(Rng), V(Rng), V(Rng)),
                       c + cVec3(V(Rng), V(Rng), V(Rng)), i);
    }
    Original->AddRange(b->Triangles);
}

} // namespace

TEST(cBsp, OneTriangle) {
    cBsp b;
    OneTriangle(&b);
    ASSERT_NE(b.Root, nullptr);
    EXPECT_EQ(b.Root->Back, nullptr);
    EXPECT_EQ(b.Root->Front, nullptr);
    EXPECT_TRUE(b.Triangles.IsEmpty()) << "the root's triangle leaves the input";
    const struct {
        cVec3 S, E;
        bool Hit;
        const char *Why;
    } Rows[] = {
        {cVec3(0.5f, 0.5f, 1), cVec3(0.5f, 0.5f, -1), true, "through the interior from the front"},
        {cVec3(0.5f, 0.5f, -1), cVec3(0.5f, 0.5f, 1), true, "from behind as well"},
        {cVec3(3, 3, 1), cVec3(3, 3, -1), false, "crossing the plane outside the triangle"},
        {cVec3(0.5f, 0.5f, 0), cVec3(0.5f, 0.5f, 1), true, "starting on the plane, ending in front"},
        {cVec3(0.5f, 0.5f, 1), cVec3(0.5f, 0.5f, 0), false, "ending on the plane"},
        {cVec3(0.5f, 0.5f, 2), cVec3(0.5f, 0.5f, 1), false, "staying in front"},
    };
    for (const auto &r : Rows) {
        // No row can produce this value, so a hit that left P unset would fail below.
        cVec3 P(9, 9, 9);
        cBsp::Triangle T;
        EXPECT_EQ(b.Intersects(r.S, r.E, &P, &T), r.Hit) << r.Why;
        if (r.Hit) {
            EXPECT_NEAR(P.x, 0.5f, 1e-6f) << r.Why;
            EXPECT_NEAR(P.z, 0.0f, 1e-6f) << r.Why;
            EXPECT_EQ(T.Tag, 7) << r.Why;
        }
    }
}

TEST(cBsp, ChoosesTheCheaperSplitter) {
    cBsp b;
    // The first lies in front of the second's plane x = 0; the second spans the first's
    // plane z = 0.
    b.AddTriangle(cVec3(1, 0, 0), cVec3(3, 0, 0), cVec3(1, 2, 0), 1);
    b.AddTriangle(cVec3(0, 0, 1), cVec3(0, 0, -1), cVec3(0, 1, 0), 2);
    // The winding gives the second triangle a normal along +X, so the first, at x = 1 to 3, is in
    // front. The opposite winding would put it on the Back side.
    ASSERT_GT(Dist(b.Triangles[1].Plane, b.Triangles[0].Points[0]), 0) << "fixture: first in front of second";
    ASSERT_TRUE(b.Build(3, 1, 0.001f));
    ASSERT_NE(b.Root, nullptr);
    // The first triangle's plane would cut the second at z = 0, while the plane x = 0 cuts
    // nothing, so the triangle added later becomes the root.
    EXPECT_EQ(b.Root->Tri.Tag, 2) << "score 2 against 4";
    ASSERT_NE(b.Root->Front, nullptr);
    EXPECT_EQ(b.Root->Front->Tri.Tag, 1) << "nothing cut";
    EXPECT_EQ(b.Root->Back, nullptr);
    cList<cBsp::Triangle> All;
    b.GetAllTriangles(&All);
    EXPECT_EQ(All.Count(), 2);
}

TEST(cBsp, SplitPieces) {
    cBsp::Triangle t;
    t.Points[0] = cVec3(0, -1, 0);
    t.Points[1] = cVec3(2, 1, 0);
    t.Points[2] = cVec3(-2, 1, 0);
    t.Tag = 5;
    t.CalcPlanes();
    const struct {
        cPlane Cut;
        int Front, Back;
        const char *Why;
    } Rows[] = {
        {cPlane(cVec3(0, 1, 0), 0), 2, 1, "two corners above"},
        {cPlane(cVec3(0, -1, 0), 0), 1, 2, "two corners below"},
        {cPlane(cVec3(1, 0, 0), 0), 1, 1, "one corner in the plane"},
    };
    for (const auto &r : Rows) {
        // Two slots a side are enough: at worst a plane leaves a triangle on one side and a quad,
        // stored as two triangles, on the other.
        cBsp::Triangle F[2], B[2];
        int nf = 0, nb = 0;
        t.Split(r.Cut, 0.001f, F, &nf, B, &nb);
        EXPECT_EQ(nf, r.Front) << r.Why;
        EXPECT_EQ(nb, r.Back) << r.Why;
        float Area = 0;
        for (int i = 0; i < nf; i++) {
            EXPECT_EQ(F[i].Tag, 5);
            for (const cVec3 &p : F[i].Points) EXPECT_GE(Dist(r.Cut, p), -1e-5f) << r.Why;
            Area += cVec3::Cross(F[i].Points[1] - F[i].Points[0], F[i].Points[2] - F[i].Points[0]).Length();
        }
        for (int i = 0; i < nb; i++) {
            for (const cVec3 &p : B[i].Points) EXPECT_LE(Dist(r.Cut, p), 1e-5f) << r.Why;
            Area += cVec3::Cross(B[i].Points[1] - B[i].Points[0], B[i].Points[2] - B[i].Points[0]).Length();
        }
        // A cross product's length is twice the area, so a base of 4 and a height of 2 give 8. A
        // lost or overlapping piece changes the sum even if the counts are right.
        EXPECT_NEAR(Area, 8.0f, 1e-4f) << "the pieces cover the triangle: " << r.Why;
    }
}

TEST(cBsp, DegenerateTriangle) {
    cBsp b;
    b.AddTriangle(cVec3(0, 0, 0), cVec3(1, 1, 1), cVec3(2, 2, 2), 1);
    const cBsp::Triangle &d = b.Triangles[0];
    EXPECT_EQ(d.Plane.Normal, cVec3::Zero);
    EXPECT_EQ(Dist(d.Plane, cVec3(5, -3, 2)), 0.0f) << "every point lies in a zero plane";
    for (const cPlane &e : d.EdgePlanes) EXPECT_EQ(e.Normal, cVec3::Zero);
    // A real triangle after it must still be found although the degenerate one is the root.
    b.AddTriangle(cVec3(0, 0, 5), cVec3(2, 0, 5), cVec3(0, 2, 5), 2);
    ASSERT_TRUE(b.Build(3, 1, 0.001f));
    cBsp::Triangle T;
    // The zero plane puts both ends at distance 0, so the root reports no crossing and the search
    // must still go on to its child. The null argument shows that the hit point is optional.
    EXPECT_TRUE(b.Intersects(cVec3(0.5f, 0.5f, 6), cVec3(0.5f, 0.5f, 4), nullptr, &T));
    EXPECT_EQ(T.Tag, 2);
}

TEST(cBsp, RandomSoupsAgreeWithBruteForce) {
    for (unsigned Seed = 1; Seed <= 4; Seed++) {
        cBsp b;
        cList<cBsp::Triangle> Original;
        RandomSoup(120, Seed, &b, &Original);
        ASSERT_TRUE(b.Build(3, 1, 0.001f));
        std::mt19937 Rng(Seed * 77);
        std::uniform_real_distribution<float> U(-12, 12);
        int Hits = 0;
        for (int q = 0; q < 400; q++) {
            const cVec3 S(U(Rng), U(Rng), U(Rng)), E(U(Rng), U(Rng), U(Rng));
            float t = 0;
            int Tag = -1;
            const bool Expected = BruteHit(Original, S, E, &t, &Tag);
            cVec3 P;
            cBsp::Triangle T;
            const bool Got = b.Intersects(S, E, &P, &T);
            ASSERT_EQ(Got, Expected) << "seed " << Seed << " query " << q;
            if (Got) {
                Hits++;
                EXPECT_NEAR((P - S).Length(), (E - S).Length() * t, 1e-3f) << "the nearest hit";
                EXPECT_EQ(T.Tag, Tag);
            }
        }
        // Guards against a run where both sides miss nearly all the time and agree without testing
        // much.
        EXPECT_GT(Hits, 20) << "the queries reach the triangles";
        // Every triangle truly within the radius is among those returned (pieces keep tags).
        for (int q = 0; q < 50; q++) {
            const cVec3 C(U(Rng), U(Rng), U(Rng));
            const float R = 1.5f;
            cList<cBsp::Triangle> Near;
            b.GetTrianglesWithinRadius(C, R, &Near);
            for (const cBsp::Triangle &o : Original) {
                // The margin leaves out triangles so close to the radius that rounding could
                // decide either way.
                if (TriangleDistance(o, C) >= R - 0.01f) continue;
                bool Listed = false;
                for (const cBsp::Triangle &n : Near) Listed |= n.Tag == o.Tag;
                EXPECT_TRUE(Listed) << "triangle " << o.Tag;
            }
            // This bounds the distance to the plane, not to the triangle, so a returned triangle
            // may itself lie farther away than R.
            for (const cBsp::Triangle &n : Near) EXPECT_LT(std::fabs(Dist(n.Plane, C)), R);
        }
    }
}

TEST(cBsp, SaveLoadAnswersTheSame) {
    cBsp b;
    cList<cBsp::Triangle> Original;
    RandomSoup(60, 9, &b, &Original);
    ASSERT_TRUE(b.Build(3, 1, 0.001f));
    cFile f;
    ASSERT_TRUE(b.Save(&f));
    f.SetPosition(0);
    cBsp c;
    ASSERT_TRUE(c.Load(f));
    EXPECT_EQ(f.GetPosition(), f.GetSize());
    cList<cBsp::Triangle> A, B;
    b.GetAllTriangles(&A);
    c.GetAllTriangles(&B);
    ASSERT_EQ(A.Count(), B.Count());
    for (int i = 0; i < A.Count(); i++) {
        EXPECT_EQ(A[i].Tag, B[i].Tag);
        EXPECT_EQ(A[i].Points[2], B[i].Points[2]);
    }
    std::mt19937 Rng(5);
    std::uniform_real_distribution<float> U(-12, 12);
    for (int q = 0; q < 200; q++) {
        const cVec3 S(U(Rng), U(Rng), U(Rng)), E(U(Rng), U(Rng), U(Rng));
        cVec3 P1, P2;
        const bool H1 = b.Intersects(S, E, &P1, nullptr), H2 = c.Intersects(S, E, &P2, nullptr);
        ASSERT_EQ(H1, H2);
        if (H1) EXPECT_EQ(P1, P2);
    }
    // A one-node tree: 41 bytes, flags 0.
    cBsp One;
    OneTriangle(&One);
    cFile g;
    ASSERT_TRUE(One.Save(&g));
    // Nine floats for the corners take 36 bytes, the tag 4 and the flags 1. Planes are not stored.
    ASSERT_EQ(g.GetSize(), 41);
    EXPECT_EQ(g.GetBytes()[40], 0);
    // Truncated: false, the part read well formed.
    cFile h;
    // The byte cut off is the flags of the last node, which leaves that node incomplete and the
    // earlier ones whole.
    h.Copy(f.GetBytes(), f.GetSize() - 1, "cut");
    cBsp d;
    EXPECT_FALSE(d.Load(h));
    d.GetAllTriangles(&A);
    // A still held the triangles of b, so this count also shows that GetAllTriangles replaces the
    // list's contents instead of appending.
    EXPECT_EQ(A.Count(), B.Count() - 1);
}

TEST(cBsp, TransformMovesPointsAndPlanes) {
    cBsp b;
    OneTriangle(&b);
    b.Transform(comms::cMat4::Translation(cVec3(0, 0, 3)));
    // Planes left behind at z = 0 would still report a hit here.
    EXPECT_FALSE(b.Intersects(cVec3(0.5f, 0.5f, 1), cVec3(0.5f, 0.5f, -1), nullptr, nullptr));
    cVec3 P;
    EXPECT_TRUE(b.Intersects(cVec3(0.5f, 0.5f, 4), cVec3(0.5f, 0.5f, 2), &P, nullptr));
    EXPECT_NEAR(P.z, 3.0f, 1e-6f);
}

// A file holding a chain of a million nodes, each the back child of the one before.
TEST(cBsp, MillionNodeChain) {
    // A walk that recursed once per node would need a million nested calls, so loading, querying,
    // saving, listing and freeing all have to cope with this depth without exhausting the stack.
    const int Count = 1000000;
    cList<unsigned char> Bytes;
    ASSERT_TRUE(Bytes.SetCountUnfilled(Count * 41));
    for (int i = 0; i < Count; i++) {
        unsigned char *p = Bytes.ToPtr() + size_t(i) * 41;
        // z = -i: each node lies behind the one before, facing +Z.
        const float v[9] = {0, 0, float(-i), 1, 0, float(-i), 0, 1, float(-i)};
        std::memcpy(p, v, 36);
        std::memcpy(p + 36, &i, 4);
        // Flag value 1 announces a back child, whose bytes follow directly. The last node has 0,
        // which ends the chain.
        p[40] = i + 1 < Count ? 1 : 0;
    }
    cFile f;
    f.Copy(Bytes.ToPtr(), Bytes.Count(), "chain");
    cBsp b;
    ASSERT_TRUE(b.Load(f));
    cBsp::Triangle T;
    // The segment runs from z = -999998.5 to z = -1000001, so it crosses just the last node, at z
    // = -999999. Floats of this size are 1/16 apart, so the half is kept exactly.
    ASSERT_TRUE(b.Intersects(cVec3(0.2f, 0.2f, -Count + 1.5f), cVec3(0.2f, 0.2f, -Count - 1.0f), nullptr, &T));
    EXPECT_EQ(T.Tag, Count - 1) << "the deepest node";
    cList<cBsp::Triangle> Near;
    // The node at z = 0 is 0.25 from the centre; the next, at z = -1, is 0.75 away and outside the
    // radius.
    b.GetTrianglesWithinRadius(cVec3(0, 0, -0.25f), 0.5f, &Near);
    ASSERT_EQ(Near.Count(), 1);
    EXPECT_EQ(Near[0].Tag, 0);
    cFile Out;
    ASSERT_TRUE(b.Save(&Out));
    ASSERT_EQ(Out.GetSize(), f.GetSize());
    EXPECT_EQ(std::memcmp(Out.GetBytes(), f.GetBytes(), size_t(f.GetSize())), 0);
    cList<cBsp::Triangle> All;
    b.GetAllTriangles(&All);
    EXPECT_EQ(All.Count(), Count);
    b.Free();
    EXPECT_EQ(b.Root, nullptr);

    cFile Cut;
    // This leaves 21 of the last node's 41 bytes, so the load fails at the far end of the chain
    // and Free has a very deep partial tree to release.
    Cut.Copy(Bytes.ToPtr(), Bytes.Count() - 20, "cut");
    EXPECT_FALSE(b.Load(Cut));
    b.Free();
}

TEST(cBsp, FileHub) {
    pelmtest::TempDir Dir;
    cBsp b;
    OneTriangle(&b);
    const std::string Path = Dir.File("tree");
    ASSERT_TRUE(comms::cIO::SaveBsp(Path.c_str(), b));
    const std::string Bytes = pelmtest::ReadFile(Path + ".cBsp");
    ASSERT_EQ(Bytes.size(), 44u) << "the default extension, a 3-byte header and one node";
    EXPECT_EQ(Bytes.substr(0, 3), std::string("cb\0", 3));
    cBsp c;
    // The log accumulates, so the search starts at its size before the call and earlier messages
    // cannot satisfy the check.
    size_t LogStart = comms::cLog::GetLog().size();
    ASSERT_TRUE(comms::cIO::LoadBsp(Path.c_str(), &c));
    EXPECT_NE(comms::cLog::GetLog().find("Loaded BSP file \"", LogStart), std::string::npos);
    EXPECT_TRUE(c.Intersects(cVec3(0.5f, 0.5f, 1), cVec3(0.5f, 0.5f, -1), nullptr, nullptr));

    const struct {
        std::string Bytes;
        const char *Why;
    } Bad[] = {
        {"cc\0" + Bytes.substr(3), "wrong tag"},
        {"cb\1" + Bytes.substr(3), "version 1"},
        {Bytes.substr(0, 30), "truncated tree"},
        {"c", "truncated header"},
    };
    for (const auto &r : Bad) {
        const std::string P = Dir.File("bad.cBsp");
        ASSERT_TRUE(pelmtest::WriteFile(P, r.Bytes));
        LogStart = comms::cLog::GetLog().size();
        EXPECT_FALSE(comms::cIO::LoadBsp(P.c_str(), &c)) << r.Why;
        EXPECT_NE(comms::cLog::GetLog().find("Can't decode BSP file \"", LogStart), std::string::npos) << r.Why;
        // c still holds the good tree when the first bad file is tried, so a null root shows that
        // a failed load drops the old one.
        EXPECT_EQ(c.Root, nullptr) << r.Why;
    }
    LogStart = comms::cLog::GetLog().size();
    EXPECT_FALSE(comms::cIO::LoadBsp(Dir.File("missing").c_str(), &c));
    EXPECT_NE(comms::cLog::GetLog().find("Can't load BSP file \"", LogStart), std::string::npos);
}
