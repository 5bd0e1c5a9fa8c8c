/*
 * Computes the boolean of two meshes by cutting both surfaces along their common curve and
 * dropping the pieces on the unwanted side. BasicMesh::boolean brings the operands to dense ids
 * and retries bool_struct::do_boolean when an attempt fails. An attempt merges the operands, finds
 * where edges pierce triangles, joins those points into segments, cuts the triangles along them in
 * a parameter plane, labels the pieces beside the segments, spreads the labels and removes pieces.
 * The stages hand over through the tables of bool_struct, so their order is fixed and clear() must
 * run between attempts.
 */
#include "app/MC/bool/MeshBoolean.h"

#include "app/MC/bool/BoolDebug.h"
#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr int Plane = 100000;       // the parameter plane's side
constexpr int64_t MaxExtent = 1 << 20; // the exact tests' limit on coordinate differences

iPlaneTriangulator *plt = nullptr;

// One triangulator serves all calls and keeps its tables between them, so two booleans must not
// run at the same time, and whoever fills it resets it first.
iPlaneTriangulator &Plt() {
    static iPlaneTriangulator Shared;
    plt = &Shared;
    return Shared;
}

// Increasing ids give a triangle's corners an order that does not depend on its winding. The
// crossing test and CalcIUV both use it, so u belongs to s[1] and v to s[2] in both.
void Sorted(const BasicTriangle &T, unsigned int s[3]) {
    s[0] = T.va, s[1] = T.vb, s[2] = T.vc;
    std::sort(s, s + 3);
}

// The rounding of the grid: floor of the single-precision c + 0.5; false when it leaves the
// range the exact tests take.
bool Round(double c, int32_t &Out) {
    // The finite and magnitude tests must come before the cast, which is undefined for values an
    // int32_t cannot hold. Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2.
    const float f = float(c + 0.5);
    if (!std::isfinite(f) || std::fabs(f) >= float(1 << 30)) {
        return false;
    }
    Out = int32_t(std::floor(f));
    return true;
}

// Writes the mesh as a dump when dumps are asked.
void Dump(iPlaneTriangulator &t, BasicMesh &m, const char *Name) {
    const comms::cStr Path = bmDumpPath(Name);
    if (!Path.IsEmpty()) {
        t.testwrite(m, Path.ToCharPtr());
    }
}

// Triangles of the work mesh by the grid cells their boxes cover, for the candidate search:
// an edge's candidates come out in increasing triangle id, as a scan of all would give them.
struct TriangleGrid {
    int64_t Lo[3] = {0, 0, 0};
    int64_t Cell = 1;
    int N[3] = {1, 1, 1};
    std::vector<std::vector<int>> Cells;

    // Inclusive cell ranges of a box on the three axes. Triangles are filed and edges looked up
    // through this same mapping, so two boxes that touch share at least one cell. With Lo 10 and
    // Cell 8, a box from 20 to 34 covers cells 1 to 3.
    void Span(const iVector &lo, const iVector &hi, int a[3], int b[3]) const {
        const int32_t l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
        for (int k = 0; k < 3; k++) {
            a[k] = int(std::clamp<int64_t>((l[k] - Lo[k]) / Cell, 0, N[k] - 1));
            b[k] = int(std::clamp<int64_t>((h[k] - Lo[k]) / Cell, 0, N[k] - 1));
        }
    }
};

// The work mesh: A's vertices and triangles, then B's with vertex ids moved up by Offset, as
// two CopyTo calls give them (the same ids, edges and edge records), with only the relations
// the boolean reads: the triangles of each edge.
void Merge(BasicMesh &Work, BasicMesh &A, BasicMesh &B, unsigned int Offset) {
    Work.reset();
    const int nT = A.tris.elem_count() + B.tris.elem_count();
    Work.verts.rehash((A.verts.elem_count() + B.verts.elem_count()) * 2 | 1);
    Work.tris.rehash(nT * 2 | 1);
    Work.edges.rehash(nT * 3 | 1);
    Work.edge_tris.rehash(nT * 3 | 1);
    for (auto [m, o] : {std::pair{&A, 0u}, std::pair{&B, Offset}}) {
        hash_context c;
        while (auto *r = m->verts.next_key(c)) {
            Work.AddVertex(r->value, o + r->key);
        }
    }
    // The vertices of both operands are in by now, which CalcN needs. A's triangles go first and
    // take ids 0 to nTA-1, and their edges come before B's; do_boolean tells the operands apart by
    // these ranges alone.
    for (auto [m, o] : {std::pair{&A, 0u}, std::pair{&B, Offset}}) {
        hash_context c;
        while (BasicTriangle *S = m->tris.next(c)) {
            BasicTriangle T;
            T.va = o + S->va;
            T.vb = o + S->vb;
            T.vc = o + S->vc;
            T.tag = S->tag;
            T.N = T.CalcN(Work);
            const unsigned int t = unsigned(Work.tri_counter++);
            Work.tris.add(t, T);
            const unsigned int e[3] = {Work.AddEdge(int(T.va), int(T.vb)), Work.AddEdge(int(T.vb), int(T.vc)),
                                       Work.AddEdge(int(T.vc), int(T.va))};
            for (unsigned int x : e) {
                Work.edge_tris.add_uniq(x, t);
            }
        }
    }
}

} // namespace

// The point is stored in pos as well as returned. A crossing lies at t along its edge, 0 at the
// record's a and 1 at its b, so the edge record must not be turned round once t is found. A
// missing vertex or edge gives the origin.
dVector inters_point::CalcPos(bool_struct *b) {
    if (!crossing) {
        BasicVertex *v = b->work.verts.get(unsigned(vertex));
        pos = v != nullptr ? v->pos : dVector::Origin;
        return pos;
    }
    BasicEdge *e = b->work.edges.elem(edge);
    BasicVertex *A = e != nullptr ? b->work.verts.get(e->a) : nullptr;
    BasicVertex *B = e != nullptr ? b->work.verts.get(e->b) : nullptr;
    pos = A != nullptr && B != nullptr ? A->pos * (1 - t) + B->pos * t : dVector::Origin;
    return pos;
}

// Places the point in the parameter plane of triangle Tri, where the smallest vertex id sits at
// (0, 0), the middle one at (0, Plane) and the largest at (Plane, 0). The point is a corner, a
// crossing inside Tri, or a crossing on one of Tri's own edges; one that fits none of these gives
// (0, 0).
iVector inters_point::CalcIUV(bool_struct &b, int Tri) {
    BasicTriangle *T = b.work.tris.get(unsigned(Tri));
    if (T == nullptr) {
        return iVector(0, 0, 0);
    }
    unsigned int s[3];
    Sorted(*T, s);
    const iVector Corner[3] = {iVector(0, 0, 0), iVector(0, Plane, 0), iVector(Plane, 0, 0)};
    if (!crossing) {
        for (int k = 0; k < 3; k++) {
            if (unsigned(vertex) == s[k]) {
                return Corner[k];
            }
        }
        return iVector(0, 0, 0);
    }
    // The weights u and v were measured against the sorted corners, so v runs along x and u along
    // y: u = 0.25 and v = 0.5 give (50000, 25000).
    if (tri == Tri) {
        return iVector(int32_t(Plane * v), int32_t(Plane * u), 0);
    }
    BasicEdge *e = b.work.edges.elem(edge);
    if (e == nullptr) {
        return iVector(0, 0, 0);
    }
    const unsigned int a = e->a, c = e->b;
    // Both are truncated, so l + r can fall one short of Plane: t = 1/3 gives 33333 and 66666. On
    // the edge between s[1] and s[2] the other coordinate is therefore Plane - l, which keeps x +
    // y at exactly Plane and the point on the border.
    const int32_t l = int32_t(Plane * t), r = int32_t((1 - t) * Plane);
    if (a == s[0] && c == s[2]) return iVector(l, 0, 0);
    if (a == s[2] && c == s[0]) return iVector(r, 0, 0);
    if (a == s[0] && c == s[1]) return iVector(0, l, 0);
    if (a == s[1] && c == s[0]) return iVector(0, r, 0);
    if (a == s[2] && c == s[1]) return iVector(Plane - l, l, 0);
    if (a == s[1] && c == s[2]) return iVector(l, Plane - l, 0);
    return iVector(0, 0, 0);
}

void bool_struct::add_volume_object(unsigned int Id, iVector &lo, iVector &hi, bool Flag) {
    const int c = cell_size > 0 ? cell_size : 1;
    for (int i = lo.x / c; i <= hi.x / c; i++) {
        for (int j = lo.y / c; j <= hi.y / c; j++) {
            for (int k = lo.z / c; k <= hi.z / c; k++) {
                (Flag ? cells_flagged : cells_unflagged).add(tri_DWORD{unsigned(i), unsigned(j), unsigned(k)}, Id);
            }
        }
    }
}

void bool_struct::clear() {
    work.reset();
    result.reset();
    edge_tri_point.reset();
    edge_points.reset();
    points.reset();
    segments.reset();
    tri_segments.reset();
    segment_pieces.reset();
    piece_marks.reset();
    piece_sides.reset();
    tri_pairs.reset();
    cells_unflagged.reset();
    cells_flagged.reset();
}

// One attempt. False means a degenerate contact, a triangulation that did not work out, or
// coordinates beyond the grid, and leaves the tables partly filled; true leaves the finished
// surface in result. Both operands need dense ids, because vertex, edge and triangle ids index
// plain arrays here.
bool bool_struct::do_boolean() {
    BasicMesh &A = *mesh_a, &B = *mesh_b;
    const unsigned int nVA = unsigned(A.verts.elem_count());
    const int nEA = A.edges.elem_count(), nTA = A.tris.elem_count(), nTB = B.tris.elem_count();
    Merge(work, A, B, nVA);
    const int nV = work.verts.elem_count(), nE = work.edges.elem_count(), nT = work.tris.elem_count();
    // Buckets for the sizes to come (only the order of different keys in a bucket depends on
    // their number, and nothing reads it).
    points.rehash(nV * 2 | 1);
    edge_points.rehash(nE | 1);
    edge_tri_point.rehash(nE | 1);
    tri_pairs.rehash(nE | 1);
    segments.rehash(nE * 2 | 1);
    tri_segments.rehash(nT * 4 | 1);
    segment_pieces.rehash(nE | 1);
    piece_marks.rehash(nT * 2 | 1);
    piece_sides.rehash(nE | 1);
    hash_context h;
    while (auto *r = work.verts.next_key(h)) {
        inters_point p;
        // Points of original vertices keep the vertex id, so edge ends serve as point ids later
        // on. The position is taken before the rounding below: original vertices reach result with
        // their operand coordinates, while crossings are computed on the grid.
        p.crossing = false;
        p.vertex = int(r->key);
        p.pos = r->value.pos;
        points.add(r->key, p);
    }
    // Integer positions by vertex id.
    std::vector<iVector> ip(static_cast<size_t>(nV));
    int64_t Lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX}, Hi[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    h = hash_context();
    while (auto *r = work.verts.next_key(h)) {
        iVector &q = ip[r->key];
        if (!Round(r->value.pos.x, q.x) || !Round(r->value.pos.y, q.y) || !Round(r->value.pos.z, q.z)) {
            comms::CoreError("A boolean operand lies outside the exact grid");
            return false;
        }
        r->value.pos = _i2c(q);
        const int32_t c[3] = {q.x, q.y, q.z};
        for (int k = 0; k < 3; k++) {
            Lo[k] = std::min<int64_t>(Lo[k], c[k]);
            Hi[k] = std::max<int64_t>(Hi[k], c[k]);
        }
    }
    // Measured again on the rounded coordinates, since jitter can widen the extent after the check
    // in BasicMesh::boolean.
    if (std::max({Hi[0] - Lo[0], Hi[1] - Lo[1], Hi[2] - Lo[2]}) >= MaxExtent) {
        comms::CoreError("Boolean operands %lld grid units across: the exact tests take less than %lld",
                         static_cast<long long>(std::max({Hi[0] - Lo[0], Hi[1] - Lo[1], Hi[2] - Lo[2]})),
                         static_cast<long long>(MaxExtent));
        return false;
    }
    // Boxes of edges and triangles.
    std::vector<iVector> ELo(static_cast<size_t>(nE)), EHi(static_cast<size_t>(nE)), TLo(static_cast<size_t>(nT)),
        THi(static_cast<size_t>(nT));
    const auto Box = [&](std::initializer_list<unsigned int> Vs, iVector &lo, iVector &hi) {
        lo = iVector(INT32_MAX, INT32_MAX, INT32_MAX);
        hi = iVector(INT32_MIN, INT32_MIN, INT32_MIN);
        for (unsigned int v : Vs) {
            const iVector &q = ip[v];
            lo = iVector(std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z));
            hi = iVector(std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z));
        }
    };
    int32_t FLo[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, FHi[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    for (int e = 0; e < nE; e++) {
        const BasicEdge &E = *work.edges.elem(e);
        Box({E.a, E.b}, ELo[size_t(e)], EHi[size_t(e)]);
        const int32_t c[3] = {ip[E.a].x, ip[E.a].y, ip[E.a].z};
        for (int k = 0; k < 3; k++) {
            FLo[k] = std::min(FLo[k], c[k]);
            FHi[k] = std::max(FHi[k], c[k]);
        }
    }
    for (int t = 0; t < nT; t++) {
        const BasicTriangle &T = *work.tris.get(unsigned(t));
        Box({T.va, T.vb, T.vc}, TLo[size_t(t)], THi[size_t(t)]);
    }
    cell_size = nE > 0 ? std::max({FHi[0] - FLo[0], FHi[1] - FLo[1], FHi[2] - FLo[2]}) / 20 : 0;

    // Candidates: every edge against every triangle of the other operand in id order, found
    // through a grid of about one triangle per cell.
    // One grid per operand: an edge looks only at the other operand's triangles.
    TriangleGrid Grid[2];
    {
        int64_t Sum = 0;
        for (int t = 0; t < nT; t++) {
            Sum += std::max({THi[size_t(t)].x - int64_t(TLo[size_t(t)].x), THi[size_t(t)].y - int64_t(TLo[size_t(t)].y),
                             THi[size_t(t)].z - int64_t(TLo[size_t(t)].z)});
        }
        // Coarser cells when the extent needs more than 256 along an axis.
        const int64_t Span = std::max({Hi[0] - Lo[0], Hi[1] - Lo[1], Hi[2] - Lo[2]});
        // The cell side is the mean of the triangles' longest box sides, but at least Span / 255 +
        // 1, which holds an axis under 256 cells. With a Span of 1000 and a mean of 2 the side
        // becomes 4, giving 1000 / 4 + 1 = 251 cells.
        const int64_t Cell = std::max({int64_t(1), nT > 0 ? Sum / nT : 1, Span / 255 + 1});
        for (TriangleGrid &G : Grid) {
            G.Cell = Cell;
            for (int k = 0; k < 3; k++) {
                G.Lo[k] = Lo[k];
                G.N[k] = int((Hi[k] - Lo[k]) / Cell + 1);
            }
            G.Cells.resize(size_t(G.N[0]) * size_t(G.N[1]) * size_t(G.N[2]));
        }
        for (int t = 0; t < nT; t++) {
            TriangleGrid &G = Grid[t < nTA ? 0 : 1];
            int a[3], b[3];
            G.Span(TLo[size_t(t)], THi[size_t(t)], a, b);
            for (int z = a[2]; z <= b[2]; z++)
                for (int y = a[1]; y <= b[1]; y++)
                    for (int x = a[0]; x <= b[0]; x++)
                        G.Cells[(size_t(z) * size_t(G.N[1]) + size_t(y)) * size_t(G.N[0]) + size_t(x)].push_back(t);
        }
    }
    // Stamp holds the last edge that met each triangle, so a triangle filed in several cells is
    // tested once per edge and nothing needs clearing between edges; -1 matches no edge.
    std::vector<int> Near, Stamp(size_t(nT), -1);
    for (int e = 0; e < nE; e++) {
        Near.clear();
        const TriangleGrid &G = Grid[e < nEA ? 1 : 0];
        int a[3], b[3];
        G.Span(ELo[size_t(e)], EHi[size_t(e)], a, b);
        for (int z = a[2]; z <= b[2]; z++)
            for (int y = a[1]; y <= b[1]; y++)
                for (int x = a[0]; x <= b[0]; x++) {
                    for (int k : G.Cells[(size_t(z) * size_t(G.N[1]) + size_t(y)) * size_t(G.N[0]) + size_t(x)]) {
                        if (Stamp[size_t(k)] != e) {
                            Stamp[size_t(k)] = e;
                            if (CubesIntersects(ELo[size_t(e)], EHi[size_t(e)], TLo[size_t(k)], THi[size_t(k)])) {
                                Near.push_back(k);
                            }
                        }
                    }
                }
        std::sort(Near.begin(), Near.end());
        const BasicEdge E = *work.edges.elem(e);
        for (int k : Near) {
            unsigned int s[3];
            Sorted(*work.tris.get(unsigned(k)), s);
            const iVector &P = ip[E.a], &Q = ip[E.b];
            const double t = iSectionTri(P, iVector(Q.x - P.x, Q.y - P.y, Q.z - P.z), ip[s[0]], ip[s[1]], ip[s[2]]);
            // A contact exactly on a border or an end has no definite side, so the attempt is
            // given up and the caller shifts B. The flag is global and must be cleared here, or
            // the next attempt would stop at its first test.
            if (_isCriticalSituation) {
                _isCriticalSituation = false;
                return false;
            }
            if (!(t > 0 && t < 1)) {
                continue;
            }
            inters_point p;
            p.crossing = true;
            p.edge = e;
            p.tri = k;
            p.t = t;
            p.u = _isLastU;
            p.v = _isLastV;
            p.CalcPos(this);
            const unsigned int Id = unsigned(points.get_free_idx());
            points.add(Id, p);
            // Three records serve three later steps: the point by edge and triangle for joining
            // segments, the points of the edge for splitting it, and k paired with each triangle
            // on the edge as a candidate for a segment.
            edge_tri_point.add(bi_DWORD{unsigned(e), unsigned(k)}, Id);
            edge_points.add(unsigned(e), Id);
            hash_context c;
            work.edge_tris.start_scan(unsigned(e), c);
            while (unsigned int *j = work.edge_tris.next(c)) {
                tri_pairs.add(unsigned(tri_pairs.get_free_idx()), DWORDS2{*j, unsigned(k)});
            }
        }
    }
    ip.clear();

    // Intersection segments.
    const auto Edges = [&](unsigned int t, int Out[3]) {
        const BasicTriangle &T = *work.tris.get(t);
        Out[0] = work.FindEdge(T.va, T.vb);
        Out[1] = work.FindEdge(T.vb, T.vc);
        Out[2] = work.FindEdge(T.vc, T.va);
    };
    h = hash_context();
    // Two triangles that cross share a segment whose two ends are each an edge of one piercing the
    // other, so six lookups collect both. The pair was recorded once per end point, so the same
    // segment arises twice under different ids, and later steps must tolerate that.
    while (auto *r = tri_pairs.next_key(h)) {
        const unsigned int t1 = r->value.V1, t2 = r->value.V2;
        std::vector<unsigned int> Found;
        for (int Side = 0; Side < 2; Side++) {
            const unsigned int x = Side == 0 ? t1 : t2, y = Side == 0 ? t2 : t1;
            int e[3];
            Edges(x, e);
            for (int k = 0; k < 3; k++) {
                if (e[k] >= 0) {
                    if (unsigned int *p = edge_tri_point.get(bi_DWORD{unsigned(e[k]), y})) {
                        Found.push_back(*p);
                    }
                }
            }
        }
        if (Found.size() == 2) {
            const unsigned int s = unsigned(segments.get_free_idx());
            segments.add(s, inters_edge{Found[0], Found[1], true});
            tri_segments.add_uniq(t1, s);
            tri_segments.add_uniq(t2, s);
        }
    }
    // Edge pieces, split at their points in order along the edge.
    std::vector<std::pair<unsigned int, double>> List;
    for (int e = 0; e < nE; e++) {
        const BasicEdge E = *work.edges.elem(e);
        // The edge's own ends enter as points at 0 and 1. Crossings at 0.7 and 0.2 are sorted into
        // 0, 0.2, 0.7, 1 and make three pieces; an uncut edge makes one.
        List.assign({{E.a, 0.0}, {E.b, 1.0}});
        hash_context c;
        edge_points.start_scan(unsigned(e), c);
        while (unsigned int *p = edge_points.next(c)) {
            List.push_back({*p, points.get(*p)->t});
        }
        for (size_t i = 0; i < List.size(); i++) {
            for (size_t j = 0; j + 1 < List.size() - i; j++) {
                if (List[j].second > List[j + 1].second) {
                    std::swap(List[j], List[j + 1]);
                }
            }
        }
        unsigned int *First = work.edge_tris.get(unsigned(e), 0), *Second = work.edge_tris.get(unsigned(e), 1);
        for (size_t i = 0; i + 1 < List.size(); i++) {
            const unsigned int s = unsigned(segments.get_free_idx());
            segments.add(s, inters_edge{List[i].first, List[i + 1].first, false});
            if (First != nullptr) {
                tri_segments.add_uniq(*First, s);
            }
            if (Second != nullptr) {
                tri_segments.add_uniq(*Second, s);
            }
        }
    }

    // Re-triangulation of every triangle in its parameter plane.
    iPlaneTriangulator &t = Plt();
    std::vector<unsigned int> Pieces;
    struct Seg {
        unsigned int from, to;
        bool crossing;
    };
    std::vector<Seg> Segs;
    std::vector<BasicTriangle> Made;
    result.Reserve(nV + points.elem_count(), nT * 2);
    for (int T = 0; T < nT; T++) {
        const BasicTriangle Tri = *work.tris.get(unsigned(T));
        Segs.clear();
        hash_context c;
        tri_segments.start_scan(unsigned(T), c);
        while (unsigned int *s = tri_segments.next(c)) {
            const inters_edge &S = *segments.get(*s);
            Segs.push_back({S.from, S.to, S.crossing});
        }
        // The plane's points and segments; the triangulator is loaded only where it is asked
        // (or for a dump).
        bool Loaded = false;
        const auto Load = [&] {
            if (Loaded) {
                return;
            }
            Loaded = true;
            t.reset();
            for (const Seg &S : Segs) {
                const iVector a = points.get(S.from)->CalcIUV(*this, T), b = points.get(S.to)->CalcIUV(*this, T);
                t.AddVertex(a.x, a.y, S.from);
                t.AddVertex(b.x, b.y, S.to);
                t.AddEdge(S.from, S.to, !S.crossing);
            }
        };
        Made.clear();
        // A triangle that nothing cuts (its three edges whole, three corners) keeps them: the
        // triangulator's three-point answer, made here without its tables.
        unsigned int Id[3];
        int n = 0;
        bool Whole = Segs.size() == 3;
        for (const Seg &S : Segs) {
            Whole = Whole && !S.crossing;
            for (unsigned int v : {S.from, S.to}) {
                bool New = true;
                for (int k = 0; k < n; k++) {
                    New = New && Id[k] != v;
                }
                if (New && Whole) {
                    Whole = n < 3;
                    if (Whole) {
                        Id[n++] = v;
                    }
                }
            }
        }
        // Three segments over exactly three points, none of zero length and no two alike, can only
        // be one closed triangle. Segments 1-2, 2-3 and 2-1 have three points too but fail on the
        // equal keys.
        Whole = Whole && n == 3 && Segs[0].from != Segs[0].to && Segs[1].from != Segs[1].to && Segs[2].from != Segs[2].to &&
                !(BasicMesh::EdgeKey(Segs[0].from, Segs[0].to) == BasicMesh::EdgeKey(Segs[1].from, Segs[1].to)) &&
                !(BasicMesh::EdgeKey(Segs[1].from, Segs[1].to) == BasicMesh::EdgeKey(Segs[2].from, Segs[2].to)) &&
                !(BasicMesh::EdgeKey(Segs[0].from, Segs[0].to) == BasicMesh::EdgeKey(Segs[2].from, Segs[2].to));
        if (Whole) {
            for (unsigned int v : Id) {
                result.AddVertex(points.get(v)->pos, v, 0xFFFFFFFFu, 0, 0);
            }
            iVector P[3];
            for (int k = 0; k < 3; k++) {
                P[k] = points.get(Id[k])->CalcIUV(*this, T);
            }
            // Twice the signed area in the plane. The first two points are swapped when it is not
            // negative, so the piece runs clockwise, which is the sense of the sorted corners (0,
            // 0), (0, Plane), (Plane, 0).
            const int64_t Cr = (int64_t(P[1].x) - P[0].x) * (int64_t(P[2].y) - P[0].y) -
                               (int64_t(P[2].x) - P[0].x) * (int64_t(P[1].y) - P[0].y);
            BasicTriangle q;
            q.va = Cr >= 0 ? Id[1] : Id[0];
            q.vb = Cr >= 0 ? Id[0] : Id[1];
            q.vc = Id[2];
            Made.push_back(q);
        } else {
            Load();
            c = hash_context();
            while (auto *r = t.verts.next_key(c)) {
                // Vertices of result carry point ids. A point on a shared edge or segment
                // therefore becomes one vertex however many triangles add it, and the pieces of
                // neighbours join.
                result.AddVertex(points.get(r->key)->pos, r->key, 0xFFFFFFFFu, 0, 0);
            }
            // Holes that no given segment bounds are filled from the created edges; what
            // stays open fails the attempt.
            if (!t.Triangulate() && !t.FillHoles()) {
                Dump(t, result, "out.ply");
                return false;
            }
            c = hash_context();
            while (BasicTriangle *p = t.tris.next(c)) {
                Made.push_back(*p);
            }
        }
        // Parity of the triangle's corner order against increasing ids; an odd one needs its
        // pieces reversed. For (5, 2, 9) only 5 > 2 holds, so Odd is true and a piece 2, 5, 9 is
        // stored as 2, 9, 5, which is 5, 2, 9 started elsewhere.
        const bool Odd = (Tri.va > Tri.vb) ^ (Tri.vb > Tri.vc) ^ (Tri.va > Tri.vc);
        Pieces.clear();
        bool Suspect = false;
        for (const BasicTriangle &p : Made) {
            const unsigned int Id = Odd ? result.AddBareTriangle(p.va, p.vc, p.vb, Tri.tag)
                                        : result.AddBareTriangle(p.va, p.vb, p.vc, Tri.tag);
            BasicTriangle &Piece = *result.tris.get(Id);
            // A piece tilted more than about 18 degrees from its parent (cosine 0.95), or facing
            // the other way, fails the attempt. Accepted pieces take the parent's normal, which
            // the classification relies on and which a very thin piece could not give reliably.
            Suspect = Suspect || Piece.N.dot(Tri.N) <= 0.95;
            Piece.N = Tri.N;
            Pieces.push_back(Id);
        }
        if (Suspect) {
            if (!Loaded) {
                Load();
                t.Triangulate();
            }
            Dump(t, result, "out.ply");
            return false;
        }
        c = hash_context();
        tri_segments.start_scan(unsigned(T), c);
        while (unsigned int *s = tri_segments.next(c)) {
            const inters_edge S = *segments.get(*s);
            if (!S.crossing) {
                continue;
            }
            int nf = -1, nl = -1;
            unsigned int of = 0, ol = 0;
            // Of the pieces holding both ends of the segment, the first and the last are kept,
            // with the corner each has off the segment; a proper cut has one on either side.
            for (unsigned int p : Pieces) {
                const BasicTriangle &Q = *result.tris.get(p);
                if (Q.Has(S.from) && Q.Has(S.to)) {
                    const unsigned int Third = Q.va != S.from && Q.va != S.to ? Q.va : Q.vb != S.from && Q.vb != S.to ? Q.vb : Q.vc;
                    if (nf < 0) {
                        nf = int(p);
                        of = Third;
                    }
                    nl = int(p);
                    ol = Third;
                }
            }
            // A segment needs a piece on each side.
            if (nf < 0 || nl == nf) {
                Dump(t, result, "out.ply");
                return false;
            }
            segment_pieces.add(*s, unsigned(nf));
            segment_pieces.add(*s, unsigned(nl));
            // Bit 0 of a mark names the operand, 1 for B. The verdicts added later are 2 for
            // remove and 4 for keep.
            const unsigned int Mark = T >= nTA ? 1 : 0;
            piece_marks.add_once(unsigned(nf), Mark);
            piece_marks.add_once(unsigned(nl), Mark);
            dVector D = points.get(S.to)->pos - points.get(S.from)->pos, E = points.get(ol)->pos - points.get(of)->pos;
            D.Normalize();
            E.Normalize();
            // Side lies in the triangle's plane at right angles to the segment and is turned
            // towards the last piece. With N = (0, 0, 1) and D = (1, 0, 0) the cross product is
            // (0, 1, 0); if the last piece lies at negative y it becomes (0, -1, 0). The first
            // piece gets the opposite direction.
            dVector Side = Tri.N.cross(D);
            if (Side.dot(E) < 0) {
                Side = -Side;
            }
            piece_sides.add_once(bi_DWORD{unsigned(nl), *s}, Side);
            piece_sides.add_once(bi_DWORD{unsigned(nf), *s}, -Side);
        }
    }
    (void)nTB;

    // The pieces' edges and relations, all at once.
    result.LinkTriangles(0);
    // Classification beside every intersection segment.
    h = hash_context();
    std::vector<unsigned int> Ids, Marks;
    while (auto *r = segments.next_key(h)) {
        if (!r->value.crossing) {
            continue;
        }
        Ids.clear();
        Marks.clear();
        hash_context c;
        segment_pieces.start_scan(r->key, c);
        while (unsigned int *p = segment_pieces.next(c)) {
            Ids.push_back(*p);
            unsigned int *m = piece_marks.get(*p);
            Marks.push_back(m != nullptr ? *m : 0);
        }
        std::vector<unsigned int> New = Marks;
        // Piece j is judged against the pieces i of the other operand. If the direction from the
        // segment into j goes along the normal of i, j lies outside i's operand. With the cut flag
        // true, outside means 2 and inside 4: a normal (0, 0, 1) and a direction (0, 0, -1) give
        // 4, so j stays.
        for (size_t i = 0; i < Ids.size(); i++) {
            for (size_t j = 0; j < Ids.size(); j++) {
                if (i == j || (Marks[i] & 1) == (Marks[j] & 1)) {
                    continue;
                }
                const dVector &N = result.tris.get(Ids[i])->N;
                const dVector *S = piece_sides.get(bi_DWORD{Ids[j], r->key});
                const bool Outside = S != nullptr && N.dot(*S) > 0;
                const bool OfB = (Marks[j] & 1) != 0;
                New[j] |= (OfB ? Outside == cut_b_outside : Outside == cut_a_outside) ? 2 : 4;
            }
        }
        for (size_t i = 0; i < Ids.size(); i++) {
            // A piece listed twice keeps both verdicts.
            unsigned int &m = *piece_marks.get(Ids[i]);
            m |= New[i];
        }
    }
    // Spreading over edges of two pieces. Nothing changes the edges meanwhile: their pairs
    // and the marks are gathered once into arrays; a piece without an entry gets one, in the
    // order the first pass reaches it.
    {
        std::vector<std::pair<unsigned int, unsigned int>> Pairs;
        h = hash_context();
        while (true) {
            const int e = result.edges.next_i(h);
            if (e < 0) {
                break;
            }
            unsigned int *x = result.edge_tris.get(unsigned(e), 0), *y = result.edge_tris.get(unsigned(e), 1);
            // Along an intersection two pieces of each operand meet, four on one edge. Asking for
            // exactly two keeps the labels from spreading across the cut.
            if (x != nullptr && y != nullptr && result.edge_tris.get(unsigned(e), 2) == nullptr) {
                Pairs.push_back({*x, *y});
            }
        }
        const size_t nP = size_t(result.tri_counter);
        std::vector<unsigned int> M(nP, 0);
        std::vector<char> Has(nP, 0);
        h = hash_context();
        while (auto *r = piece_marks.next_key(h)) {
            M[r->key] = r->value;
            Has[r->key] = 1;
        }
        std::vector<unsigned int> Created;
        for (const auto &[x, y] : Pairs) {
            for (unsigned int p : {x, y}) {
                if (!Has[p]) {
                    Has[p] = 1;
                    Created.push_back(p);
                }
            }
        }
        for (int Pass = 0; Pass < 500; Pass++) {
            bool Changed = false;
            for (const auto &[x, y] : Pairs) {
                unsigned int &mx = M[x], &my = M[y];
                const unsigned int Before[2] = {mx, my};
                // A whole mark is copied, operand bit included, but a mark with a single verdict
                // does not replace one that holds the opposite verdict. With mx = 0 and my = 3 the
                // last step makes mx 3; with mx = 2 and my = 4 both stay.
                if ((mx & 4) && !(my & 2)) {
                    my = mx;
                }
                const unsigned int m0 = mx;
                bool Step3 = true;
                if (m0 & 2) {
                    if (!(my & 4)) {
                        my = m0;
                    } else {
                        Step3 = false;
                    }
                }
                if (Step3 && (my & 4) && !(mx & 2)) {
                    mx = my;
                }
                if ((my & 2) && !(mx & 4)) {
                    mx = my;
                }
                Changed = Changed || Before[0] != mx || Before[1] != my;
            }
            if (!Changed) {
                break;
            }
        }
        h = hash_context();
        while (auto *r = piece_marks.next_key(h)) {
            r->value = M[r->key];
        }
        for (unsigned int p : Created) {
            piece_marks.add(p, M[p]);
        }
    }
    // Removal of the pieces marked so, then of the vertices left without pieces.
    h = hash_context();
    while (auto *r = piece_marks.next_key(h)) {
        // Only the remove bit counts: a piece that carries both verdicts goes, and one that no
        // label reached stays.
        if (r->value & 2) {
            result.RemoveTriangle(r->key);
        }
    }
    h = hash_context();
    std::vector<unsigned int> Unused;
    while (auto *r = result.verts.next_key(h)) {
        if (result.vert_tris.get(r->key) == nullptr) {
            Unused.push_back(r->key);
        }
    }
    for (unsigned int v : Unused) {
        result.RemoveVertex(v);
    }
    collapse_slivers();
    return true;
}

// Collapses edges along the intersection where that costs next to nothing. Each round takes the
// cheapest candidate in its cheaper direction, until none costs less than 0.0003. The chosen
// candidate is dropped afterwards, so there are at most as many rounds as candidates.
void bool_struct::collapse_slivers() {
    std::vector<DWORDS2> Cand;
    bmTable<int, DWORDS2> Seen;
    hash_context h;
    while (auto *r = segments.next_key(h)) {
        if (r->value.crossing) {
            const DWORDS2 k = BasicMesh::EdgeKey(r->value.from, r->value.to);
            // The same segment can be listed under two ids and with its ends reversed; the sorted
            // key lets it in once.
            if (Seen.get(k) == nullptr) {
                Seen.add(k, 1);
                Cand.push_back(k);
            }
        }
    }
    // Costs are kept per candidate and made again only near the last collapse: a cost reads
    // the triangles around the pair and their neighbours, two rings of the kept vertex.
    std::vector<bool> Alive(Cand.size(), true), Dirty(Cand.size(), true);
    std::vector<double> Cost[2] = {std::vector<double>(Cand.size()), std::vector<double>(Cand.size())};
    std::vector<unsigned int> Ring;
    // The rings by vertex id: the collapse that last reached each vertex.
    unsigned int Ids = 0;
    h = hash_context();
    while (auto *r = result.verts.next_key(h)) {
        Ids = std::max(Ids, r->key + 1);
    }
    for (const DWORDS2 &k : Cand) {
        Ids = std::max({Ids, k.V1 + 1, k.V2 + 1});
    }
    std::vector<int> Reached(Ids, -1);
    int Round = 0;
    while (true) {
        double Limit = 0.0003;
        int Choice = -1;
        bool Forward = true;
        for (size_t i = 0; i < Cand.size(); i++) {
            if (!Alive[i]) {
                continue;
            }
            if (Dirty[i]) {
                Cost[0][i] = result.check_collapse(int(Cand[i].V1), int(Cand[i].V2));
                Cost[1][i] = result.check_collapse(int(Cand[i].V2), int(Cand[i].V1));
                Dirty[i] = false;
            }
            // Limit is both the ceiling and the cheapest cost so far. The comparison is strict, so
            // of equal costs the earlier candidate wins.
            if (Cost[0][i] < Limit) {
                Limit = Cost[0][i], Choice = int(i), Forward = true;
            }
            if (Cost[1][i] < Limit) {
                Limit = Cost[1][i], Choice = int(i), Forward = false;
            }
        }
        if (Choice < 0) {
            break;
        }
        const unsigned int Gone = Forward ? Cand[size_t(Choice)].V1 : Cand[size_t(Choice)].V2;
        const unsigned int Kept = Forward ? Cand[size_t(Choice)].V2 : Cand[size_t(Choice)].V1;
        result.collapse(int(Gone), int(Kept));
        Round++;
        Ring.assign({Kept});
        Reached[Kept] = Round;
        // Breadth-first over three steps from the kept vertex. n is fixed before the inner loop,
        // so vertices found at this depth are expanded at the next; comparing with Round spares
        // clearing Reached between collapses.
        for (int Depth = 0; Depth < 3; Depth++) {
            const size_t n = Ring.size();
            for (size_t r = 0; r < n; r++) {
                hash_context c;
                result.vert_verts.start_scan(Ring[r], c);
                while (unsigned int *v = result.vert_verts.next(c)) {
                    if (*v >= Reached.size()) {
                        Reached.resize(size_t(*v) + 1, -1);
                    }
                    if (Reached[*v] != Round) {
                        Reached[*v] = Round;
                        Ring.push_back(*v);
                    }
                }
            }
        }
        const DWORDS2 Key = BasicMesh::EdgeKey(Gone, Kept);
        for (size_t i = 0; i < Cand.size(); i++) {
            if (!Alive[i]) {
                continue;
            }
            DWORDS2 &k = Cand[i];
            if (k == Key) {
                Alive[i] = false;
                continue;
            }
            // Candidates that named the vanished vertex now name the kept one, which can leave a
            // pair unsorted: after 7 goes into 1, (2, 7) reads (2, 1). Such a pair does not equal
            // the sorted Key when 2 later goes into 1, but it becomes (1, 1) and is dropped below.
            if (k.V1 == Gone) {
                k.V1 = Kept;
            }
            if (k.V2 == Gone) {
                k.V2 = Kept;
            }
            if (k.V1 == k.V2) {
                Alive[i] = false;
            }
            Dirty[i] = Dirty[i] || Reached[k.V1] == Round || Reached[k.V2] == Round;
        }
    }
}

bool BasicMesh::boolean(BasicMesh &A, BasicMesh &B, bool) {
    // The target is emptied at once, so it must be neither A nor B.
    reset();
    try {
        bool_struct b;
        b.cut_b_outside = true;
        b.cut_a_outside = true;
        // Operands with ids other than dense are worked on as dense copies; B's jitter goes
        // to a copy, never to the caller's mesh.
        BasicMesh a, Jittered;
        // Ids are distinct, so the largest plus one equals the count only when they are 0 to n-1:
        // ids 0, 1, 3 give 4 against 3. The counter comparison likewise finds gaps in the triangle
        // ids. A mesh without vertices passes.
        const auto Dense = [](BasicMesh &m) {
            if (m.verts.elem_count() == 0) {
                return true;
            }
            hash_context h;
            unsigned int Largest = 0;
            while (auto *r = m.verts.next_key(h)) {
                Largest = std::max(Largest, r->key);
            }
            return Largest + 1 == unsigned(m.verts.elem_count()) && m.tri_counter == m.tris.elem_count();
        };
        if (!Dense(A)) {
            A.RemoveDeadVerts(a);
        }
        BasicMesh &OpA = Dense(A) ? A : a;
        b.mesh_a = &OpA;
        b.mesh_b = &B;
        if (!Dense(B)) {
            B.RemoveDeadVerts(Jittered);
            b.mesh_b = &Jittered;
        }
        // The exact tests need coordinate differences below 2^20 grid units.
        dVector Lo = dVector::MaxValue, Hi = dVector::MinValue;
        for (BasicMesh *m : {b.mesh_a, b.mesh_b}) {
            hash_context h;
            while (BasicVertex *v = m->verts.next(h)) {
                v->pos.UpdateBoundBox(Lo, Hi);
            }
        }
        const double Extent = std::max({Hi.x - Lo.x, Hi.y - Lo.y, Hi.z - Lo.z});
        // The spare unit covers rounding, which can move either end by about half a unit. The
        // comparison is negated so that a NaN extent is refused as well, and the count test skips
        // empty operands, whose bounds were never set.
        if (b.mesh_a->verts.elem_count() + b.mesh_b->verts.elem_count() > 0 && !(Extent + 1 < double(MaxExtent))) {
            comms::CoreError("Boolean operands %g grid units across: the exact tests take less than %lld", Extent,
                             static_cast<long long>(MaxExtent));
            return false;
        }
        bool Done = false;
        for (int Attempt = 0; Attempt < 4 && !Done; Attempt++) {
            if (Attempt > 0) {
                b.clear();
                // B is copied once, at the first retry; later retries shift the same copy again,
                // so the shifts add up, and at the third a coordinate may be up to 30 units from
                // B's. A B without dense ids already works on its copy.
                if (b.mesh_b != &Jittered) {
                    B.CopyTo(Jittered, 0);
                    b.mesh_b = &Jittered;
                }
                Jittered.randshift(10);
            }
            Done = b.do_boolean();
        }
        if (!Done) {
            comms::CoreError("The boolean of meshes of %d and %d triangles failed in four attempts", A.tris.elem_count(),
                             B.tris.elem_count());
            return false;
        }
        // result still has point ids and the gaps of the removed pieces; this copy makes the ids
        // dense.
        b.result.RemoveDeadVerts(*this);
        return true;
    } catch (const std::bad_alloc &) {
        reset();
        comms::CoreError("No memory for the boolean of meshes of %d and %d triangles", A.tris.elem_count(),
                         B.tris.elem_count());
        return false;
    }
}

// Replays a boolean from two dumped meshes and does nothing when dumps are off. Both operands and
// the result are inverted, which turns the intersection into a union.
void TestBool() {
    const comms::cStr In1 = bmDumpPath("!arg1.ply"), In2 = bmDumpPath("!arg2.ply"), Out = bmDumpPath("!rt.ply");
    if (In1.IsEmpty() || In2.IsEmpty() || Out.IsEmpty()) {
        return;
    }
    BasicMesh m1, m2, m3;
    for (auto [m, Path] : {std::pair{&m1, &In1}, std::pair{&m2, &In2}}) {
        m->ReadFromPly(Path->ToCharPtr());
        // Enlarged because the exact tests work on whole units: a detail 0.1 wide becomes 12.8
        // units instead of vanishing. The result is written at this size.
        m->scale(128);
        m->invertNormals();
    }
    m3.boolean(m1, m2, false);
    m3.invertNormals();
    m3.WriteToPly(Out.ToCharPtr());
}
