/*
 * Fills a planar figure of integer points and given edges with triangles by greedy search. Callers
 * reset the object, add points and edges and run Triangulate; FillHoles can follow and lets every
 * edge, including newly made ones, start a triangle. The table remained links the steps: it holds
 * how many triangles an edge is still due, two for an ordinary edge and one for a border,
 * AddTriangle counts it down, and the result is complete when no count is above zero. Validity
 * tests use 64-bit integers and are exact for plane coordinates; only the scores that rank
 * candidates are floating point.
 */
#include "app/MC/bool/iPlaneTriangulator.h"

#include "app/MC/bool/BoolDebug.h"
#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <new>

// The shared triangulator and a mesh that takes iTestTriang's result; being global, they serve one
// user at a time.
iPlaneTriangulator iPT;
BasicMesh ibm;

namespace {

// Bucket tables grow with their content: only the order of different keys sharing a bucket
// changes, which nothing here reads.
template <class T> void Grow(T &Table) {
    // Rehashes when there are more than two entries per bucket: 201 entries over 100 buckets ask
    // for 403. The upper limit keeps n * 2 within int.
    const int n = Table.elem_count();
    if (n > Table.hash_size * 2 && n < (1 << 28)) {
        Table.rehash(n * 2 | 1);
    }
}

int Sign(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
// Positive when v lies counter-clockwise of u with y pointing up. Differences up to 100000 give
// products of 10^10, beyond 32 bits, hence the wide operands.
int64_t Cross(int64_t ux, int64_t uy, int64_t vx, int64_t vy) { return ux * vy - vx * uy; }

} // namespace

// Tells whether the interior of segment 1-2 meets segment 3-4, ends of 3-4 included. The rule is
// not symmetric: (0,0)-(4,0) against (2,0)-(2,3) is a hit, the same two swapped are not. A common
// end point, parallel lines and overlapping collinear segments all answer false.
bool precise_check_lines_intersection(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    if ((x1 == x3 && y1 == y3) || (x1 == x4 && y1 == y4) || (x2 == x3 && y2 == y3) || (x2 == x4 && y2 == y4)) {
        return false;
    }
    const int64_t D = int64_t(x2 - int64_t(x1)) * (y3 - int64_t(y4)) - int64_t(x3 - int64_t(x4)) * (y2 - int64_t(y1));
    if (D == 0) {
        return false;
    }
    // N1 / D is the position of the crossing along 1-2 and N2 / D that along 3-4. In the example
    // above D is -12, N1 -6 and N2 0, so positions 0.5 and 0.
    const int64_t N1 = int64_t(x3 - int64_t(x1)) * (y3 - int64_t(y4)) - int64_t(x3 - int64_t(x4)) * (y3 - int64_t(y1));
    if (N1 == 0 || N1 == D) {
        return false;
    }
    const int64_t N2 = int64_t(x2 - int64_t(x1)) * (y3 - int64_t(y1)) - int64_t(x3 - int64_t(x1)) * (y2 - int64_t(y1));
    // Compares against D instead of dividing, which keeps the test exact; a negative D reverses
    // each comparison.
    return D > 0 ? N1 > 0 && N1 < D && N2 >= 0 && N2 <= D : N1 < 0 && N1 > D && N2 <= 0 && N2 >= D;
}

// Inside when the point is on the same side of all three edges, whichever way the corners wind. A
// zero sign fits both cases, so points on a side or corner count as inside.
bool precise_check_point_in_triangle(int x0, int y0, int x1, int y1, int x2, int y2, int px, int py) {
    const int s1 = Sign(Cross(int64_t(x1) - x0, int64_t(y1) - y0, int64_t(px) - x0, int64_t(py) - y0));
    const int s2 = Sign(Cross(int64_t(x2) - x1, int64_t(y2) - y1, int64_t(px) - x1, int64_t(py) - y1));
    const int s3 = Sign(Cross(int64_t(x0) - x2, int64_t(y0) - y2, int64_t(px) - x2, int64_t(py) - y2));
    return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

// Sign of a * d - b * c, widened before multiplying so that the products cannot overflow 32 bits.
int get_isign(int a, int b, int c, int d) { return Sign(int64_t(a) * d - int64_t(b) * c); }

// Three compare-and-swaps sort the ids, so a triangle has one key regardless of winding or
// starting corner.
tri_DWORD iPlaneTriangulator::Triple(unsigned int a, unsigned int b, unsigned int c) {
    unsigned int t;
    if (a > b) t = a, a = b, b = t;
    if (b > c) t = b, b = c, c = t;
    if (a > b) t = a, a = b, b = t;
    return tri_DWORD{a, b, c};
}

// An id that is already known is moved to the new place, not stored twice.
void iPlaneTriangulator::AddVertex(int x, int y, unsigned int Id) {
    if (iVector *v = verts.get(Id)) {
        *v = iVector(x, y, 0);
        return;
    }
    verts.add(Id, iVector(x, y, 0));
}

// The first entry of an edge decides whether it is a border; later calls in either direction
// change nothing. AddTriangle depends on this when it passes its sides as two-sided, since an
// existing border keeps its count of one.
void iPlaneTriangulator::AddEdge(unsigned int a, unsigned int b, bool OneSided) {
    const DWORDS2 k = Pair(a, b);
    if (edges.get(k) != nullptr) {
        return;
    }
    const int Id = edges.add_i(k, BasicEdge{a, b});
    if (Id < 0) {
        comms::CoreError("No memory for an edge of a planar triangulation");
        return;
    }
    // Triangles still due: one for a border, two for an edge with material on both sides.
    remained.add_once(k, OneSided ? 1 : 2);
    vert_edges.add(a, unsigned(Id));
    vert_edges.add(b, unsigned(Id));
    if (OneSided) {
        border_edges.add(k, 1);
    }
    Grow(edges);
    Grow(remained);
    Grow(vert_edges);
    Grow(border_edges);
}

void iPlaneTriangulator::reset() {
    // The boolean resets for every triangle: small tables keep their blocks, which hand out
    // slots from 0 again all the same.
    verts.optimal_reset();
    tris.optimal_reset();
    edges.optimal_reset();
    base_edges.optimal_reset();
    edge_tris.optimal_reset();
    vert_edges.optimal_reset();
    border_edges.optimal_reset();
    remained.optimal_reset();
    tri_by_verts.optimal_reset();
    edge_ids.optimal_reset();
}

// Stores the triangle with its missing sides and lowers the due count of each side. It does not
// test whether a side is still open or the triangle overlaps another; Search does that beforehand.
unsigned int iPlaneTriangulator::AddTriangle(unsigned int a, unsigned int b, unsigned int c) {
    BasicTriangle T;
    T.N = dVector::Origin;
    T.va = a;
    T.vb = b;
    T.vc = c;
    T.tag = 0;
    const int t = tris.get_free_idx();
    tris.add(unsigned(t), T);
    AddEdge(a, b, false);
    AddEdge(b, c, false);
    AddEdge(c, a, false);
    // Runs after the AddEdge calls because it needs the edges' slots; a negative slot means that
    // the edge could not be stored.
    for (const DWORDS2 &k : {Pair(a, b), Pair(b, c), Pair(c, a)}) {
        const int e = edges.get_i(k);
        if (e >= 0) {
            edge_tris.add_uniq(unsigned(e), unsigned(t));
            edge_ids.add_once(k, unsigned(e));
        }
    }
    tri_by_verts.add(Triple(a, b, c), unsigned(t));
    Grow(edge_tris);
    Grow(edge_ids);
    Grow(tri_by_verts);
    for (const DWORDS2 &k : {Pair(a, b), Pair(b, c), Pair(c, a)}) {
        // Called for its side effect: it creates a missing entry with 2, so the lookup on the next
        // line has something to count down. A new inner side thus goes to 1, a border from 1 to 0.
        get_remained(k.V1, k.V2);
        (*remained.get(k))--;
    }
    return unsigned(t);
}

bool iPlaneTriangulator::check_remained(unsigned int a, unsigned int b) {
    const int *r = remained.get(Pair(a, b));
    // A pair without an entry is open, as a side not drawn yet may still be made; only a count of
    // exactly 0 closes it.
    return r == nullptr || *r != 0;
}

int iPlaneTriangulator::get_remained(unsigned int a, unsigned int b) {
    const DWORDS2 k = Pair(a, b);
    if (int *r = remained.get(k)) {
        return *r;
    }
    remained.add(k, 2);
    return 2;
}

// Tests a candidate side against the segments collected in m_Segs, which the caller must have
// filled. The candidate goes in as the first segment, so an edge that merely ends on it counts as
// crossing.
bool iPlaneTriangulator::Crosses(const iVector &a, const iVector &b) const {
    const int32_t lx = a.x < b.x ? a.x : b.x, hx = a.x < b.x ? b.x : a.x;
    const int32_t ly = a.y < b.y ? a.y : b.y, hy = a.y < b.y ? b.y : a.y;
    for (const Seg &s : m_Segs) {
        // Disjoint boxes cannot meet.
        if ((s.x1 < lx && s.x2 < lx) || (s.x1 > hx && s.x2 > hx) || (s.y1 < ly && s.y2 < ly) || (s.y1 > hy && s.y2 > hy)) {
            continue;
        }
        if (precise_check_lines_intersection(a.x, a.y, b.x, b.y, s.x1, s.y1, s.x2, s.y2)) {
            return true;
        }
    }
    return false;
}

// Looks for a foreign point in or on the triangle, from the caller's m_Points. The corners are
// left out by id, not by position, so another id at a corner's place does count. The box test
// spares most exact ones.
bool iPlaneTriangulator::Inside(unsigned int a, unsigned int b, unsigned int c, const iVector &A, const iVector &B,
                                const iVector &C) const {
    const int32_t lx = std::min(A.x, std::min(B.x, C.x)), hx = std::max(A.x, std::max(B.x, C.x));
    const int32_t ly = std::min(A.y, std::min(B.y, C.y)), hy = std::max(A.y, std::max(B.y, C.y));
    for (const Pt &p : m_Points) {
        if (p.x < lx || p.x > hx || p.y < ly || p.y > hy || p.id == a || p.id == b || p.id == c) {
            continue;
        }
        if (precise_check_point_in_triangle(A.x, A.y, B.x, B.y, C.x, C.y, p.x, p.y)) {
            return true;
        }
    }
    return false;
}

namespace {

// Visits the entries in the order of next_key. Among equal scores that order influences which
// candidate wins, so the loops that collect points and bases all go through here.
template <class Table, class Out> void SlotOrder(Table &t, Out &&Each) {
    hash_context c;
    while (auto *r = t.next_key(c)) {
        Each(r);
    }
}

} // namespace

// Stand-alone form of the test in Search: it refills m_Segs from all edges first, overwriting what
// was there. An unknown end point gives false.
bool iPlaneTriangulator::CheckIntersectionWith(unsigned int a, unsigned int b) {
    const iVector *A = verts.get(a), *B = verts.get(b);
    if (A == nullptr || B == nullptr) {
        return false;
    }
    m_Segs.clear();
    SlotOrder(edges, [&](auto *r) {
        const iVector *p = verts.get(r->value.a), *q = verts.get(r->value.b);
        if (p != nullptr && q != nullptr) {
            m_Segs.push_back(Seg{p->x, p->y, q->x, q->y});
        }
    });
    return Crosses(*A, *B);
}

// True when the triangle holds no other point, and also when one of its corners is unknown. It
// refills m_Points.
bool iPlaneTriangulator::ChechIfNoInsidePoints(unsigned int a, unsigned int b, unsigned int c) {
    const iVector *A = verts.get(a), *B = verts.get(b), *C = verts.get(c);
    if (A == nullptr || B == nullptr || C == nullptr) {
        return true;
    }
    m_Points.clear();
    SlotOrder(verts, [&](auto *r) { m_Points.push_back(Pt{r->key, r->value.x, r->value.y}); });
    return !Inside(a, b, c, *A, *B, *C);
}

// Smallest sine between the lines v-p and v-q and the existing edges at v, looking only at edges
// less than 90 degrees away; 1 when nothing is that near. With v (0,0), p (10,0) and an edge to
// (10,10), the part towards p is 100 / 10 / 14.14, about 0.707.
double iPlaneTriangulator::GetMinimalAngleBetweenEdges(unsigned int v, unsigned int p, unsigned int q) {
    const iVector *V = verts.get(v), *P = verts.get(p), *Q = verts.get(q);
    if (V == nullptr || P == nullptr || Q == nullptr) {
        return 1;
    }
    m_Scratch.clear();
    hash_context c;
    vert_edges.start_scan(v, c);
    while (unsigned int *e = vert_edges.next(c)) {
        const BasicEdge *E = edges.elem(int(*e));
        if (E == nullptr) {
            continue;
        }
        const unsigned int f = E->a == v ? E->b : E->a;
        const iVector *F = verts.get(f);
        if (F == nullptr) {
            continue;
        }
        const int64_t dx = int64_t(F->x) - V->x, dy = int64_t(F->y) - V->y, dz = int64_t(F->z) - V->z;
        m_Scratch.push_back(Far{f, dx, dy, std::sqrt(double(dx * dx + dy * dy + dz * dz))});
    }
    double m = 1;
    const int64_t e[2][3] = {{int64_t(P->x) - V->x, int64_t(P->y) - V->y, int64_t(P->z) - V->z},
                             {int64_t(Q->x) - V->x, int64_t(Q->y) - V->y, int64_t(Q->z) - V->z}};
    const unsigned int Own[2] = {p, q};
    for (const Far &d : m_Scratch) {
        for (int k = 0; k < 2; k++) {
            // An edge is not compared with itself, but the edge to p is still compared with v-q,
            // so the corner's own angle counts once that edge exists.
            if (d.v == Own[k] || d.dx * e[k][0] + d.dy * e[k][1] <= 0) {
                continue;
            }
            const int64_t cr = e[k][1] * d.dx - e[k][0] * d.dy;
            // Same direction from v: the new side would run along an existing edge. Crosses does
            // not report collinear overlap, so this zero is what rules such a candidate out.
            if (cr == 0) {
                return 0;
            }
            const double Len = std::sqrt(double(e[k][0] * e[k][0] + e[k][1] * e[k][1] + e[k][2] * e[k][2]));
            m = std::fmin(m, std::fabs(double(cr)) / Len / d.len);
        }
    }
    return m;
}

// Index in m_Points of a point id by way of its table slot, or -1 for an id that was never added.
int iPlaneTriangulator::IndexOf(unsigned int Id) {
    const int Slot = verts.get_i(Id);
    return Slot >= 0 && size_t(Slot) < m_SlotIdx.size() ? m_SlotIdx[size_t(Slot)] : -1;
}

// The measure of GetMinimalAngleBetweenEdges for corner v and one other corner p, from the
// step's edge lists; the measure of (v, p, q) is the smaller of the parts towards p and q.
double iPlaneTriangulator::Part(int v, int p) {
    if (v < 0 || p < 0) {
        return 1;
    }
    // One cell per ordered pair of points; negative means not yet computed, as results lie between
    // 0 and 1.
    double &Cached = m_Part[size_t(v) * m_Points.size() + size_t(p)];
    if (Cached >= 0) {
        return Cached;
    }
    const Pt &V = m_Points[size_t(v)], &P = m_Points[size_t(p)];
    const int64_t ex = int64_t(P.x) - V.x, ey = int64_t(P.y) - V.y;
    const double Len = std::sqrt(double(ex * ex + ey * ey));
    double m = 1;
    for (int f : m_Adj[size_t(v)]) {
        if (f == p) {
            continue;
        }
        const Pt &F = m_Points[size_t(f)];
        const int64_t dx = int64_t(F.x) - V.x, dy = int64_t(F.y) - V.y;
        if (dx * ex + dy * ey <= 0) {
            continue;
        }
        const int64_t cr = ey * dx - ex * dy;
        // An existing edge lies exactly along v-p; nothing can score lower, so the loop ends.
        if (cr == 0) {
            m = 0;
            break;
        }
        m = std::fmin(m, std::fabs(double(cr)) / Len / std::sqrt(double(dx * dx + dy * dy)));
    }
    Cached = m;
    return m;
}

// The greedy search: bases in order, each other point in slot order, the best valid
// candidate added, until none is left. AllEdges lets every edge serve as a base.
void iPlaneTriangulator::Search(bool AllEdges) {
    // Each round adds one triangle and rebuilds all working lists, since the new sides change
    // angles, crossings and due counts. It ends because a set of three corners is never used
    // twice.
    while (true) {
        m_Points.clear();
        SlotOrder(verts, [&](auto *r) { m_Points.push_back(Pt{r->key, r->value.x, r->value.y}); });
        m_Segs.clear();
        SlotOrder(edges, [&](auto *r) {
            const iVector *p = verts.get(r->value.a), *q = verts.get(r->value.b);
            if (p != nullptr && q != nullptr) {
                m_Segs.push_back(Seg{p->x, p->y, q->x, q->y});
            }
        });
        // The angle measure of corner v towards p depends only on v's edges and p:
        // one value per ordered pair of points for this step, made when first asked.
        const int n = int(m_Points.size());
        m_Part.assign(size_t(n) * size_t(n), -1.0);
        // Indexed by slot in verts, so it must cover every slot of the table's blocks; free slots
        // stay -1.
        m_SlotIdx.assign(size_t(verts.blocks.Count()) * Block, -1);
        for (int i = 0; i < n; i++) {
            m_SlotIdx[size_t(verts.get_i(m_Points[size_t(i)].id))] = i;
        }
        m_Adj.assign(size_t(n), {});
        SlotOrder(edges, [&](auto *r) {
            const int ia = IndexOf(r->value.a), ib = IndexOf(r->value.b);
            if (ia >= 0 && ib >= 0) {
                m_Adj[size_t(ia)].push_back(ib);
                m_Adj[size_t(ib)].push_back(ia);
            }
        });
        // remained by point pair for this step (INT_MIN: no entry).
        m_Remained.assign(size_t(n) * size_t(n), INT_MIN);
        SlotOrder(remained, [&](auto *r) {
            const int ia = IndexOf(r->key.V1), ib = IndexOf(r->key.V2);
            if (ia >= 0 && ib >= 0) {
                m_Remained[size_t(ia) * size_t(n) + size_t(ib)] = r->value;
                m_Remained[size_t(ib) * size_t(n) + size_t(ia)] = r->value;
            }
        });
        // check_remained by point index, through the matrix instead of a hash lookup.
        const auto Open = [&](int i, int j) {
            const int r = m_Remained[size_t(i) * size_t(n) + size_t(j)];
            return r == INT_MIN || r != 0;
        };
        // The stored best is single precision: a later equal score replaces it when
        // rounding lowered the stored value.
        float Best = 0;
        bool Found = false;
        unsigned int Ba = 0, Bb = 0, Bg = 0;
        m_Bases.clear();
        if (AllEdges) {
            SlotOrder(edges, [&](auto *r) { m_Bases.push_back(unsigned(r->idx)); });
        } else {
            // Only the edges present when Triangulate began are in base_edges; sides made during
            // the search do not become bases until FillHoles.
            SlotOrder(base_edges, [&](auto *r) { m_Bases.push_back(r->value); });
        }
        for (unsigned int BaseId : m_Bases) {
            const BasicEdge *E = edges.elem(int(BaseId));
            if (E == nullptr || E->a == E->b) {
                continue;
            }
            const unsigned int a = E->a, b = E->b;
            const bool Border = border_edges.get(Pair(a, b)) != nullptr;
            // No score on this base can beat the best (the measure is at most 1, give
            // or take a rounding), so its candidates need no tests.
            if (!((Border ? 1.000001 : 6.000001) > double(Best)) || !check_remained(a, b)) {
                continue;
            }
            const int ia = IndexOf(a), ib = IndexOf(b);
            if (ia < 0 || ib < 0) {
                continue; // an end that was never added as a point
            }
            const iVector A = *verts.get(a), B = *verts.get(b);
            for (int ig = 0; ig < n; ig++) {
                const Pt &g = m_Points[size_t(ig)];
                // Both new sides must still be due a triangle, and these three corners must not
                // form one already.
                if (g.id == a || g.id == b || !Open(ib, ig) || !Open(ig, ia) ||
                    tri_by_verts.get(Triple(a, b, g.id)) != nullptr) {
                    continue;
                }
                // The score is the smallest of three corner measures (each the smaller
                // of two parts): once one part cannot beat the best, the rest is not
                // needed, and neither are the costly validity tests.
                const double Add = Border ? 0 : 5;
                double s = 1;
                bool Beats = true;
                // Each corner of the triangle measured towards its two other corners; the smallest
                // of the six values is the score.
                const int Parts[6][2] = {{ia, ib}, {ia, ig}, {ib, ig}, {ib, ia}, {ig, ia}, {ig, ib}};
                for (int k = 0; k < 6 && Beats; k++) {
                    s = std::fmin(s, Part(Parts[k][0], Parts[k][1]));
                    // The small lower limit rejects needles and sides that run along an existing
                    // edge.
                    Beats = s > 0.000001 && s + Add > double(Best);
                }
                if (!Beats) {
                    continue;
                }
                s += Add;
                const iVector G(g.x, g.y, 0);
                // Only the sides towards g need the crossing test, as a-b is an edge already.
                if (Inside(a, b, g.id, A, B, G) || Crosses(A, G) || Crosses(B, G)) {
                    continue;
                }
                Best = float(s);
                Found = true;
                Ba = a, Bb = b, Bg = g.id;
            }
        }
        if (!Found) {
            break;
        }
        const iVector &A = *verts.get(Ba), &B = *verts.get(Bb), &G = *verts.get(Bg);
        // The turn from a-b to a-g selects the order of corners so that every triangle comes out
        // clockwise with y up: (0,0), (10,0), (0,10) gives c = 100 and is stored as b, a, g.
        const int64_t c = Cross(int64_t(B.x) - A.x, int64_t(B.y) - A.y, int64_t(G.x) - A.x, int64_t(G.y) - A.y);
        if (c < 0) {
            AddTriangle(Ba, Bb, Bg);
        } else {
            AddTriangle(Bb, Ba, Bg);
        }
    }
}

// True while some edge is still due a triangle, which means a hole or an unfilled side.
bool iPlaneTriangulator::Remaining() {
    hash_context h;
    while (int *r = remained.next(h)) {
        if (*r > 0) {
            return true;
        }
    }
    return false;
}

// Second pass after an incomplete Triangulate: the triangles made so far stay, and all edges may
// now serve as bases. Answers true at once when nothing is open, false if edges stay open or
// memory runs out.
bool iPlaneTriangulator::FillHoles() {
    try {
        if (Remaining()) {
            Search(true);
        }
    } catch (const std::bad_alloc &) {
        comms::CoreError("No memory to triangulate %d points", verts.elem_count());
        return false;
    }
    return !Remaining();
}

bool iPlaneTriangulator::Triangulate() {
    bool Complete = true;
    try {
        // Three points leave one possible triangle, so the search is skipped. It is complete only
        // if all three sides were entered as borders; a two-sided or missing side is left with one
        // triangle due.
        if (verts.elem_count() == 3) {
            unsigned int Id[3];
            iVector P[3];
            int n = 0;
            SlotOrder(verts, [&](auto *r) {
                Id[n] = r->key;
                P[n++] = r->value;
            });
            const int64_t c = Cross(int64_t(P[1].x) - P[0].x, int64_t(P[1].y) - P[0].y, int64_t(P[2].x) - P[0].x,
                                    int64_t(P[2].y) - P[0].y);
            // Same clockwise order as in Search, with the first two ids exchanged when they turn
            // the other way.
            if (c >= 0) {
                AddTriangle(Id[1], Id[0], Id[2]);
            } else {
                AddTriangle(Id[0], Id[1], Id[2]);
            }
        } else {
            // Fixes the set of bases before Search adds edges of its own.
            SlotOrder(edges, [&](auto *r) {
                base_edges.add(unsigned(r->idx), unsigned(r->idx));
                edge_ids.add_once(Pair(r->value.a, r->value.b), unsigned(r->idx));
            });
            Search(false);
        }
        Complete = !Remaining();
    } catch (const std::bad_alloc &) {
        comms::CoreError("No memory to triangulate %d points", verts.elem_count());
        return false;
    }
    // An incomplete figure is written out for inspection if there is a dump path; the answer is
    // false either way.
    if (!Complete) {
        const comms::cStr Dump = bmDumpPath("!tr1.ply");
        if (!Dump.IsEmpty()) {
            BasicMesh m;
            CopyTo(m);
            m.WriteToPly(Dump.ToCharPtr());
        }
    }
    return Complete;
}

// Builds the plane figure in a temporary mesh under the same point ids and lets RemoveDeadVerts
// fill Dst from it.
void iPlaneTriangulator::CopyTo(BasicMesh &Dst) {
    BasicMesh Temp;
    SlotOrder(verts, [&](auto *r) {
        Temp.AddVertex(dVector(double(r->value.x), double(r->value.y), double(r->value.z)), r->key, 0xFFFFFFFFu, 0, 0);
    });
    SlotOrder(tris, [&](auto *r) { Temp.AddTriangle(r->value.va, r->value.vb, r->value.vc, r->value.tag); });
    Temp.RemoveDeadVerts(Dst);
}

// Writes the triangles at the positions that Mesh has for the same ids, so the figure appears in
// space and not in the plane. Ids unknown to Mesh are left out, together with the triangles that
// use them.
bool iPlaneTriangulator::testwrite(BasicMesh &Mesh, char const *Path) {
    BasicMesh Out;
    SlotOrder(verts, [&](auto *r) {
        if (BasicVertex *v = Mesh.verts.get(r->key)) {
            Out.AddVertex(*v, r->key);
        }
    });
    SlotOrder(tris, [&](auto *r) {
        if (Out.verts.get(r->value.va) && Out.verts.get(r->value.vb) && Out.verts.get(r->value.vc)) {
            Out.AddTriangle(r->value.va, r->value.vb, r->value.vc, 0);
        }
    });
    return Out.WriteToPly(Path);
}

// Runs a fixed figure through the shared iPT, so whatever was in it is lost.
void iTestTriang() {
    iPT.reset();
    // Two nested pentagons joined by one spoke.
    const int P[10][2] = {{50000, 0},     {97553, 34549}, {79389, 90451}, {20611, 90451}, {2447, 34549},
                          {50000, 30000}, {69021, 43820}, {61756, 66180}, {38244, 66180}, {30979, 43820}};
    for (unsigned int i = 0; i < 10; i++) {
        iPT.AddVertex(P[i][0], P[i][1], i);
    }
    // Outer points are 0 to 4, inner ones 5 to 9; the remainder closes each ring, so i = 4 joins 4
    // to 0 and 9 to 5.
    for (unsigned int i = 0; i < 5; i++) {
        iPT.AddEdge(i, (i + 1) % 5, false);
        iPT.AddEdge(5 + i, 5 + (i + 1) % 5, false);
    }
    iPT.AddEdge(0, 5, false);
    iPT.Triangulate();
    iPT.CopyTo(ibm);
    const comms::cStr Dump = bmDumpPath("!tr.ply");
    if (!Dump.IsEmpty()) {
        ibm.WriteToPly(Dump.ToCharPtr());
    }
}
