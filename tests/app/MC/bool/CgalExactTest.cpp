// The exact tests held against CGAL's exact predicates: the line-triangle test on a million
// random cases, and the triangulator on random cut-triangle graphs against a constrained
// Delaunay triangulation of the same input.
#include "app/MC/bool/IntersectionTests.h"
#include "app/MC/bool/iPlaneTriangulator.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/intersections.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;

} // namespace

TEST(BoolCgalExact, LineTriangleMatchesCgal) {
    std::mt19937 Rng(20261226);
    // Coordinates run from -2^19 to 2^19, so the difference of two random ones is at most 2^20 and
    // fits an int32_t easily.
    const int32_t R = 1 << 19;
    std::uniform_int_distribution<int32_t> Coord(-R, R);
    std::uniform_real_distribution<double> W(-0.2, 1.2);
    int Hits = 0, Critical = 0, Compared = 0;
    for (int i = 0; i < 1000000; i++) {
        const iVector A(Coord(Rng), Coord(Rng), Coord(Rng)), B(Coord(Rng), Coord(Rng), Coord(Rng)),
            C(Coord(Rng), Coord(Rng), Coord(Rng));
        iVector P(Coord(Rng), Coord(Rng), Coord(Rng)), Q;
        // Even cases draw both points of the line freely. Odd cases aim it at the triangle, so
        // that hits and narrow misses are frequent.
        if (i % 2 == 0) {
            Q = iVector(Coord(Rng), Coord(Rng), Coord(Rng));
        } else {
            // Through a point near the triangle: hits and near misses.
            const double u = W(Rng), v = W(Rng) * (1.2 - u);
            // Computes A + u(B - A) + v(C - A) for one coordinate. The target lies in the triangle
            // when u and v are not negative and u + v is at most 1. Rounding to integers may move
            // it off the plane or over a side, so u and v never serve as the expected answer; CGAL
            // judges the rounded points.
            const auto At = [&](int32_t a, int32_t b, int32_t c) {
                return int32_t(std::lround(a + u * (double(b) - a) + v * (double(c) - a)));
            };
            Q = iVector(At(A.x, B.x, C.x), At(A.y, B.y, C.y), At(A.z, B.z, C.z));
        }
        const iVector D(Q.x - P.x, Q.y - P.y, Q.z - P.z);
        const K::Point_3 a(A.x, A.y, A.z), b(B.x, B.y, B.z), c(C.x, C.y, C.z), p(P.x, P.y, P.z), q(Q.x, Q.y, Q.z);
        // Skipped are lines without a direction, triangles without an area and lines lying in the
        // triangle's plane, where the intersection would not be a single point with one t. A line
        // parallel to the plane but outside it stays in and must be a miss for both.
        if ((D.x == 0 && D.y == 0 && D.z == 0) || CGAL::collinear(a, b, c) ||
            (CGAL::coplanar(a, b, c, p) && CGAL::coplanar(a, b, c, q))) {
            continue;
        }
        // Both globals are further results of iSectionTri. They are reset for every case so that
        // nothing carries over, and a _isLastU that is still NaN afterwards means no hit.
        _isCriticalSituation = false;
        _isLastU = std::numeric_limits<double>::quiet_NaN();
        const double t = iSectionTri(P, D, A, B, C);
        const bool Ours = !std::isnan(_isLastU);
        // A critical case gives no verdict to compare. These are counted, and the limit at the end
        // keeps the test from passing by calling many cases critical.
        if (_isCriticalSituation) {
            Critical++;
            continue;
        }
        // An infinite line, not a segment: t may be negative or greater than 1.
        const K::Line_3 Line(p, q);
        const K::Triangle_3 Tri(a, b, c);
        const bool Theirs = CGAL::do_intersect(Line, Tri);
        Compared++;
        ASSERT_EQ(Ours, Theirs) << "case " << i;
        if (!Ours) {
            continue;
        }
        Hits++;
        const auto X = CGAL::intersection(Line, Tri);
        ASSERT_TRUE(X);
        // With lines in the triangle's plane skipped above, the intersection can only be a point,
        // never a segment.
        const K::Point_3 *Pt = boost::get<K::Point_3>(&*X);
        ASSERT_NE(Pt, nullptr);
        const double Got[3] = {P.x + t * D.x, P.y + t * D.y, P.z + t * D.z};
        const double Want[3] = {Pt->x(), Pt->y(), Pt->z()};
        for (int k = 0; k < 3; k++) {
            // The kernel's predicates are exact, but its constructed points are rounded doubles,
            // so positions get a tolerance: 1e-9 * 2^20, about 0.001 grid units.
            ASSERT_LE(std::fabs(Got[k] - Want[k]), 1e-9 * (1 << 20)) << "case " << i;
        }
    }
    // At least a tenth of the million cases must be hits, so the position check is exercised as
    // well as the yes or no.
    EXPECT_GT(Hits, 100000);
    EXPECT_LT(Critical, 100);
    RecordProperty("Compared", Compared);
}

namespace {

// The turn from a over b to c in the xy plane: 1 for left, -1 for right, 0 for collinear; z is
// ignored. Only the sign is returned, so the products in Overlap stay between -1 and 1.
int64_t Orient(const iVector &a, const iVector &b, const iVector &c) {
    const CGAL::Orientation o = CGAL::orientation(K::Point_2(a.x, a.y), K::Point_2(b.x, b.y), K::Point_2(c.x, c.y));
    return o == CGAL::LEFT_TURN ? 1 : o == CGAL::RIGHT_TURN ? -1 : 0;
}

// Positive when counter-clockwise. The products need 64 bits: the whole corner triangle of the
// test below gives 100000 * 100000 = 10^10.
int64_t TwiceArea(const iVector &a, const iVector &b, const iVector &c) {
    return (int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - (int64_t(c.x) - a.x) * (int64_t(b.y) - a.y);
}

// The interiors of two triangles meet (exact orientations): a proper crossing of their
// sides, a corner strictly inside the other, or the same three corners.
bool Overlap(const iVector T[3], const iVector U[3]) {
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            const iVector &p = T[i], &q = T[(i + 1) % 3], &r = U[j], &s = U[(j + 1) % 3];
            // Both products must be strictly negative. Triangles that merely share a side or a
            // corner give a zero here and do not count as overlapping.
            if (Orient(p, q, r) * Orient(p, q, s) < 0 && Orient(r, s, p) * Orient(r, s, q) < 0) {
                return true;
            }
        }
    }
    const auto StrictlyIn = [](const iVector &p, const iVector X[3]) {
        // Accepts either winding: the point has to be on the same side of all three sides, and a
        // zero, meaning on a side's line, is not inside.
        const int64_t a = Orient(X[0], X[1], p), b = Orient(X[1], X[2], p), c = Orient(X[2], X[0], p);
        return (a > 0 && b > 0 && c > 0) || (a < 0 && b < 0 && c < 0);
    };
    for (int i = 0; i < 3; i++) {
        if (StrictlyIn(T[i], U) || StrictlyIn(U[i], T)) {
            return true;
        }
    }
    // Two copies of one triangle have no proper crossings and no corner strictly inside, so they
    // are caught by comparing their corner sets.
    std::set<std::pair<int, int>> a, b;
    for (int i = 0; i < 3; i++) {
        a.insert({T[i].x, T[i].y});
        b.insert({U[i].x, U[i].y});
    }
    return a == b;
}

} // namespace

TEST(BoolCgalExact, TriangulatorCoversWhatCgalCovers) {
    std::mt19937 Rng(7);
    // The same right triangle with legs of 100000 in which the boolean expresses points of a cut
    // triangle; its long side is x + y = 100000.
    const iVector Corner[3] = {{0, 0, 0}, {100000, 0, 0}, {0, 100000, 0}};
    int Complete = 0, Cases = 0;
    for (int Case = 0; Case < 400; Case++) {
        std::vector<iVector> P(Corner, Corner + 3);
        // Points on the border split it into one-sided pieces, as the boolean's cut points do.
        std::vector<std::vector<int>> Side(3);
        std::uniform_int_distribution<int> Count(0, 2), Along(1, 99999), In(1, 99998);
        for (int s = 0; s < 3; s++) {
            // The set sorts the distances and drops repeated ones, so the points follow each other
            // along the side and no piece has zero length.
            std::set<int> Ts;
            for (int k = Count(Rng); k > 0; k--) {
                Ts.insert(Along(Rng));
            }
            Side[size_t(s)].push_back(s);
            for (int t : Ts) {
                // Each side runs from corner s to the next. For t = 30000 the points are (30000,
                // 0), (70000, 30000) and (0, 70000).
                P.push_back(s == 0 ? iVector(t, 0, 0) : s == 1 ? iVector(100000 - t, t, 0) : iVector(0, 100000 - t, 0));
                Side[size_t(s)].push_back(int(P.size()) - 1);
            }
            Side[size_t(s)].push_back((s + 1) % 3);
        }
        // Corners and border points make at most 9, so the upper bound is at least 11 and the
        // total never exceeds 20.
        const int Interior = std::uniform_int_distribution<int>(0, 20 - int(P.size()))(Rng);
        for (int k = 0; k < Interior; k++) {
            // x + y is at most 99999, which keeps the point strictly inside; for x = 99998 only y
            // = 1 is left.
            const int x = In(Rng), y = std::uniform_int_distribution<int>(1, 99999 - x)(Rng);
            P.push_back(iVector(x, y, 0));
        }
        std::set<std::pair<int, int>> Seen;
        bool Distinct = true;
        for (const iVector &p : P) {
            Distinct = Distinct && Seen.insert({p.x, p.y}).second;
        }
        // Two numbers for one position would make the graph ambiguous. The case is dropped before
        // Cases is raised, so it does not weigh on the final ratio.
        if (!Distinct) {
            continue;
        }
        // Two-sided segments between points that cross nothing and pass through no point.
        std::vector<std::pair<int, int>> Cuts;
        // Inner points are stored last, so every number from First on is an inner point.
        const int First = int(P.size()) - Interior;
        for (int Try = 0; Try < 30 && Interior >= 2; Try++) {
            const int a = std::uniform_int_distribution<int>(0, int(P.size()) - 1)(Rng);
            // One end is always an inner point, so a cut can never run along the border.
            const int b = First + std::uniform_int_distribution<int>(0, Interior - 1)(Rng);
            if (a == b) {
                continue;
            }
            const K::Segment_2 S(K::Point_2(P[size_t(a)].x, P[size_t(a)].y), K::Point_2(P[size_t(b)].x, P[size_t(b)].y));
            bool Ok = true;
            for (size_t i = 0; i < P.size() && Ok; i++) {
                // A segment through a third point is refused; it would have to be split there.
                Ok = int(i) == a || int(i) == b || !S.has_on(K::Point_2(P[i].x, P[i].y));
            }
            for (const auto &c : Cuts) {
                if (!Ok) {
                    break;
                }
                const K::Segment_2 T(K::Point_2(P[size_t(c.first)].x, P[size_t(c.first)].y),
                                     K::Point_2(P[size_t(c.second)].x, P[size_t(c.second)].y));
                const bool Shared = c.first == a || c.first == b || c.second == a || c.second == b;
                // When the cuts share an end, that end is collinear with S, so the other end
                // decides: it must lie off S's line. Because && binds tighter than ||, either end
                // of T being off the line is enough. A repeated or reversed cut has both ends on
                // the line and is refused. Cuts without a common end must not touch at all.
                Ok = Shared ? !(c.first == a && c.second == b) && !(c.first == b && c.second == a) &&
                                  CGAL::orientation(S.source(), S.target(), T.source()) != CGAL::COLLINEAR ||
                                  CGAL::orientation(S.source(), S.target(), T.target()) != CGAL::COLLINEAR
                            : !CGAL::do_intersect(S, T);
            }
            if (Ok) {
                Cuts.push_back({a, b});
            }
        }
        // Every inner point lies on a cut, as the boolean's points lie on intersection lines.
        std::vector<int> Map(P.size(), -1);
        std::vector<iVector> Kept;
        for (size_t i = 0; i < P.size(); i++) {
            bool Used = int(i) < First;
            for (const auto &c : Cuts) {
                Used = Used || c.first == int(i) || c.second == int(i);
            }
            if (Used) {
                Map[i] = int(Kept.size());
                Kept.push_back(P[i]);
            }
        }
        P.swap(Kept);
        for (auto &c : Cuts) {
            // Both ends of a cut were marked as used above, so neither maps to -1.
            c = {Map[size_t(c.first)], Map[size_t(c.second)]};
        }
        Cases++;
        iPlaneTriangulator t;
        // The point's index is passed as its number, so edges and resulting triangles can refer to
        // P directly.
        for (size_t i = 0; i < P.size(); i++) {
            t.AddVertex(P[i].x, P[i].y, unsigned(i));
        }
        CGAL::Constrained_Delaunay_triangulation_2<K, CGAL::Default, CGAL::Exact_predicates_tag> Cdt;
        std::vector<decltype(Cdt)::Vertex_handle> H;
        for (const iVector &p : P) {
            H.push_back(Cdt.insert(K::Point_2(p.x, p.y)));
        }
        for (const auto &s : Side) {
            for (size_t k = 0; k + 1 < s.size(); k++) {
                // The flag marks border pieces as one-sided; the cuts below pass false because
                // triangles are needed on both sides of them. Every edge goes to CGAL as a
                // constraint too, so both sides get the same graph.
                t.AddEdge(unsigned(s[k]), unsigned(s[k + 1]), true);
                Cdt.insert_constraint(H[size_t(s[k])], H[size_t(s[k + 1])]);
            }
        }
        for (const auto &c : Cuts) {
            t.AddEdge(unsigned(c.first), unsigned(c.second), false);
            Cdt.insert_constraint(H[size_t(c.first)], H[size_t(c.second)]);
        }
        int64_t Theirs = 0;
        // CGAL's faces are counter-clockwise and fill the convex hull, here the corner triangle,
        // so this sum should be 10^10.
        for (auto f = Cdt.finite_faces_begin(); f != Cdt.finite_faces_end(); ++f) {
            const auto &a = f->vertex(0)->point(), &b = f->vertex(1)->point(), &c = f->vertex(2)->point();
            Theirs += TwiceArea(iVector(int(a.x()), int(a.y()), 0), iVector(int(b.x()), int(b.y()), 0),
                                iVector(int(c.x()), int(c.y()), 0));
        }
        const bool Done = t.Triangulate();
        Complete += Done;
        SCOPED_TRACE(Case);
        std::vector<std::array<iVector, 3>> Ours;
        std::set<std::pair<unsigned, unsigned>> Sides;
        int64_t Area = 0;
        hash_context h;
        while (BasicTriangle *T = t.tris.next(h)) {
            Ours.push_back({*t.verts.get(T->va), *t.verts.get(T->vb), *t.verts.get(T->vc)});
            const int64_t A2 = TwiceArea(Ours.back()[0], Ours.back()[1], Ours.back()[2]);
            EXPECT_LT(A2, 0) << "stored clockwise, not degenerate";
            // Our triangles have negative areas, so subtracting them adds up their sizes.
            Area -= A2;
            for (auto e : {std::pair{T->va, T->vb}, std::pair{T->vb, T->vc}, std::pair{T->vc, T->va}}) {
                // The smaller number goes first, so a side is found whichever way a triangle runs
                // along it; the lookup of the cuts orders its pair the same way.
                Sides.insert({std::min(e.first, e.second), std::max(e.first, e.second)});
            }
        }
        // An incomplete result still never overlaps itself.
        if (Done) {
            // Equal area together with the absence of overlaps, checked below, means the triangles
            // cover the whole corner triangle without a gap.
            EXPECT_EQ(Area, Theirs);
        } else {
            EXPECT_LT(Area, Theirs);
        }
        for (size_t i = 0; i < Ours.size(); i++) {
            for (size_t j = i + 1; j < Ours.size(); j++) {
                EXPECT_FALSE(Overlap(Ours[i].data(), Ours[j].data())) << i << " and " << j;
            }
        }
        for (const auto &c : Cuts) {
            // In a complete result each cut must appear as a triangle side. An incomplete one may
            // lack some, so it is exempt.
            EXPECT_TRUE(!Done || Sides.count({unsigned(std::min(c.first, c.second)), unsigned(std::max(c.first, c.second))}));
        }
    }
    // The greedy method leaves holes that no base reaches in some graphs (the boolean then
    // retries with jittered operands); about half complete.
    EXPECT_GT(Complete, Cases / 3);
    RecordProperty("Complete", Complete);
    RecordProperty("Cases", Cases);
    std::printf("%d of %d random graphs triangulated completely\n", Complete, Cases);
}
