// Refinement operations on BasicMesh: triangle quality, edge collapse, tangential smoothing,
// separating close neighbours, interior vertices and hard edges.
#include "app/MC/bool/BasicMesh.h"
#include "app/MC/bool/bmMeshSplitter.h"

#include "app/core/DynArray.h"
#include "comms/core/cCoreHooks.h"

#include <cmath>
#include <initializer_list>
#include <new>

// The per-vertex accumulator of smoothing.
struct nvVertex {
    // One used component at first; += takes the larger count of its operands, so the first
    // three-component sum widens it and loses nothing.
    dVector sum = dVector::Origin1D;
    // Positions in sum so far, two per triangle corner; at zero the vertex is skipped instead of
    // divided by it.
    int count = 0;
};

namespace {

// Cost of a collapse that must not happen. Permitted costs lie between 0 and 1.1, so no comparison
// confuses the two.
constexpr double Forbidden = 1e20;

// Copies the values of one key into a list, so that the callers can work through them by index
// without holding a scan open on the table.
void ValuesOf(bmTable<unsigned int, unsigned int> &Table, unsigned int Key, DynArray<unsigned int, 8> &Out) {
    Out.Clear();
    hash_context c;
    Table.start_scan(Key, c);
    while (unsigned int *v = Table.next(c)) {
        Out.Add(*v);
    }
}

// Takes its argument by value because Normalize works in place; the caller's vector stays as it
// was.
dVector Unit(dVector v) { return v.Normalize(); }

} // namespace

// Two different measures. With a = -1 it is the smallest 1.00001 - cos over the three corners:
// about 0.5 for an equilateral triangle, near 0 for a needle. Otherwise it is the sine of the
// angle at the corner that is neither a nor b. A missing vertex gives 0, the worst quality.
double BasicTriangle::getQ(BasicMesh &Mesh, int a, int b) const {
    BasicVertex *A = Mesh.verts.get(va), *B = Mesh.verts.get(vb), *C = Mesh.verts.get(vc);
    if (A == nullptr || B == nullptr || C == nullptr) {
        return 0;
    }
    if (a == -1) {
        const dVector d1 = Unit(B->pos - A->pos), d2 = Unit(C->pos - A->pos), d3 = Unit(C->pos - B->pos);
        return std::fmin(1.00001 - d1.dot(d2), std::fmin(1.00001 - d2.dot(d3), 1.00001 + d1.dot(d3)));
    }
    unsigned int g = va;
    for (unsigned int x : {va, vb, vc}) {
        if (x != unsigned(a) && x != unsigned(b)) {
            g = x;
        }
    }
    BasicVertex *Pa = Mesh.verts.get(unsigned(a)), *Pb = Mesh.verts.get(unsigned(b)), *Pg = Mesh.verts.get(g);
    if (Pa == nullptr || Pb == nullptr || Pg == nullptr) {
        return 0;
    }
    // Unit sides make the cross product's length the sine: 1 at a right angle, falling to 0 as the
    // corner closes to 0 or opens to 180 degrees.
    return Unit(Pa->pos - Pg->pos).cross(Unit(Pb->pos - Pg->pos)).length();
}

// Cost of moving a onto b, without changing the mesh. It forbids the collapse for a missing edge,
// a tetrahedron-like pair, a sharp fold or a flipped triangle; otherwise the thinner the vanishing
// triangles and the smaller the turn of the others, the cheaper it is.
double BasicMesh::check_collapse(int a, int b) {
    const int e = FindEdge(unsigned(a), unsigned(b));
    if (e < 0) {
        return Forbidden;
    }
    // In a tetrahedron every vertex has three neighbours; collapsing one of its edges would leave
    // two triangles over the same three vertices.
    if (vert_verts.size(unsigned(a)) == 3 && vert_verts.size(unsigned(b)) == 3) {
        return Forbidden;
    }
    DynArray<unsigned int, 8> OnEdge, Near;
    ValuesOf(edge_tris, unsigned(e), OnEdge);
    const auto HasBoth = [&](BasicTriangle *T) { return T->Has(unsigned(a)) && T->Has(unsigned(b)); };
    for (int i = 0; i < OnEdge.Count(); i++) {
        if (tris.get(OnEdge[i]) == nullptr) {
            continue;
        }
        ValuesOf(tri_tris, OnEdge[i], Near);
        BasicTriangle *F = Near.Count() > 0 ? tris.get(Near[0]) : nullptr;
        BasicTriangle *S = Near.Count() > 1 ? tris.get(Near[1]) : nullptr;
        BasicTriangle *R = Near.Count() > 2 ? tris.get(Near[2]) : nullptr;
        if (F == nullptr || S == nullptr) {
            continue;
        }
        // W1 and W2 are to be the neighbours across the two sides that fold together when this
        // triangle vanishes. A neighbour holding both a and b lies across the collapsing edge
        // itself, so R takes its place. With just two neighbours listed, both are used as they
        // come.
        BasicTriangle *W1 = F, *W2 = S;
        if (R != nullptr && !HasBoth(R)) {
            if (HasBoth(W2)) {
                BasicTriangle *x = W2;
                W2 = R;
                R = x;
            }
            if (HasBoth(W1)) {
                W1 = R;
            }
        }
        // The two become direct neighbours after the collapse; for unit normals, more than about
        // 26 degrees between them would create a crease.
        if (W1->N.dot(W2->N) < 0.9) {
            return Forbidden;
        }
    }
    // qmin gathers the thinnest vanishing triangle, dmin the largest normal change among the
    // triangles that survive. Both start at 1, their best value.
    double qmin = 1, dmin = 1;
    DynArray<unsigned int, 8> Around;
    ValuesOf(vert_tris, unsigned(a), Around);
    for (int i = 0; i < Around.Count(); i++) {
        BasicTriangle *T = tris.get(Around[i]);
        if (T == nullptr) {
            continue;
        }
        if (T->Has(unsigned(b))) {
            qmin = std::fmin(qmin, T->getQ(*this, a, b));
            continue;
        }
        BasicTriangle Moved = *T;
        for (unsigned int *v : {&Moved.va, &Moved.vb, &Moved.vc}) {
            *v = *v == unsigned(a) ? unsigned(b) : *v;
        }
        // The normal with a replaced by b against the present one. A negative product means the
        // triangle would turn over.
        const double d = Moved.CalcN(*this).dot(T->N);
        if (d < 0) {
            return Forbidden;
        }
        dmin = std::fmin(dmin, d);
    }
    // The fourth power lets only slivers become cheap. With no normal change, qmin 0.2 costs 0.1 *
    // 0.0016 = 0.00016, below the 0.0003 limit of collapse_slivers, while 0.3 costs 0.00081.
    return (1.1 - dmin) * qmin * qmin * qmin * qmin;
}

// Moves a onto b by rebuilding the triangles around a with b in its place. It repeats none of
// check_collapse's tests apart from the edge's existence, so callers ask that first. Answers 0
// when there is no such edge.
int BasicMesh::collapse(int a, int b) {
    if (FindEdge(unsigned(a), unsigned(b)) < 0) {
        return 0;
    }
    DynArray<unsigned int, 8> Around;
    ValuesOf(vert_tris, unsigned(a), Around);
    DynArray<BasicTriangle, 8> Copies;
    int First = -1, Last = -1;
    for (int i = 0; i < Around.Count(); i++) {
        BasicTriangle *T = tris.get(Around[i]);
        if (T == nullptr) {
            continue;
        }
        // Triangles on the edge would end up with b twice, so they are removed and not copied. An
        // edge with a single triangle has First equal to Last, which is removed once.
        if (T->Has(unsigned(b))) {
            First = First < 0 ? int(Around[i]) : First;
            Last = int(Around[i]);
            continue;
        }
        BasicTriangle Moved = *T;
        for (unsigned int *v : {&Moved.va, &Moved.vb, &Moved.vc}) {
            *v = *v == unsigned(a) ? unsigned(b) : *v;
        }
        Copies.Add(Moved);
    }
    if (First >= 0) {
        RemoveTriangle(unsigned(First));
    }
    if (Last >= 0 && Last != First) {
        RemoveTriangle(unsigned(Last));
    }
    // The copies are complete by now, so the removals can no longer disturb the scan or the
    // triangles to be re-added.
    RemoveVertex(unsigned(a));
    for (int i = 0; i < Copies.Count(); i++) {
        AddTriangle(Copies[i].va, Copies[i].vb, Copies[i].vc, Copies[i].tag);
    }
    return 1;
}

// Smooths k times, each vertex sliding only within its tangent plane. The vertices are chosen
// once, before anything moves: closed triangle ring and all pairs of ring normals with a dot
// product of at least c, so creases and open borders stay put.
void BasicMesh::smart_smooth(int k, double alpha, double c) {
    DynArray<unsigned int, 15> Selected;
    DynArray<unsigned int, 8> Around;
    hash_context h;
    while (auto *r = verts.next_key(h)) {
        if (!CheckIfVertexIsInside(r->key)) {
            continue;
        }
        ValuesOf(vert_tris, r->key, Around);
        bool Flat = true;
        for (int i = 0; i < Around.Count() && Flat; i++) {
            BasicTriangle *Ti = tris.get(Around[i]);
            for (int j = 0; j < Around.Count() && Flat && Ti != nullptr; j++) {
                BasicTriangle *Tj = tris.get(Around[j]);
                Flat = Tj == nullptr || Ti->N.dot(Tj->N) >= c;
            }
        }
        if (Flat) {
            Selected.Add(r->key);
        }
    }
    bmTable<nvVertex, unsigned int> Acc;
    Acc.rehash(verts.elem_count() | 1);
    for (int Iteration = 0; Iteration < k; Iteration++) {
        // Normals are renewed once per iteration and then kept while the positions shift under
        // them.
        CalcVertNormals();
        h = hash_context();
        while (nvVertex *n = Acc.next(h)) {
            n->sum = dVector::Origin;
            n->count = 0;
        }
        for (int Repeat = 0; Repeat < Selected.Count(); Repeat++) {
            h = hash_context();
            while (BasicTriangle *T = tris.next(h)) {
                BasicVertex *A = verts.get(T->va), *B = verts.get(T->vb), *C = verts.get(T->vc);
                if (A == nullptr || B == nullptr || C == nullptr) {
                    continue;
                }
                const unsigned int Ids[3] = {T->va, T->vb, T->vc};
                // Each corner collects the other two. In a closed ring every neighbour is
                // collected by two triangles, so the weights stay equal: six triangles add twelve
                // positions for six neighbours.
                const dVector Sums[3] = {B->pos + C->pos, A->pos + C->pos, A->pos + B->pos};
                for (int q = 0; q < 3; q++) {
                    nvVertex *n = Acc.get(Ids[q], 0, true);
                    if (n != nullptr) {
                        n->sum += Sums[q];
                        n->count += 2;
                    }
                }
            }
            for (int i = 0; i < Selected.Count(); i++) {
                nvVertex *n = Acc.get(Selected[i]);
                BasicVertex *V = verts.get(Selected[i]);
                if (n == nullptr || V == nullptr || n->count == 0) {
                    continue;
                }
                const dVector Avg = n->sum / double(n->count);
                const dVector T = Avg * alpha + V->pos * (1 - alpha);
                // Puts back the part of the move along the normal. With N (0,0,1), a vertex at
                // (0,0,5) and T at (1,0,3) it lands on (1,0,5).
                V->pos = T + V->N * (V->pos - T).dot(V->N);
            }
        }
    }
}

void BasicMesh::resolve_dist_threshold() {
    // Each push grows a pair's distance by a tenth until they leave their shared cell; the cap
    // only stops input that keeps pushing pairs into each other's cells.
    constexpr int MaxPasses = 100000;
    DynArray<unsigned int, 8> Near;
    for (int Pass = 0;; Pass++) {
        if (Pass == MaxPasses) {
            comms::CoreWarning("Close vertices still share cells after %d passes", MaxPasses);
            return;
        }
        bool Changed = false;
        hash_context h;
        while (auto *r = verts.next_key(h)) {
            ValuesOf(vert_verts, r->key, Near);
            for (int k = 0; k < Near.Count(); k++) {
                BasicVertex *Vi = verts.get(r->key), *Vn = verts.get(Near[k]);
                if (Vi == nullptr || Vn == nullptr) {
                    continue;
                }
                dVector &Pi = Vi->pos, &Pn = Vn->pos;
                // Cells are unit cubes cut by trunc, which rounds towards zero, so along each axis
                // the cell at 0 spans -1 to 1.
                if (std::trunc(Pi.x) != std::trunc(Pn.x) || std::trunc(Pi.y) != std::trunc(Pn.y) ||
                    std::trunc(Pi.z) != std::trunc(Pn.z)) {
                    continue;
                }
                const dVector D = Pn - Pi, M = (Pi + Pn) * 0.5;
                const double H = D.length();
                // Nearly coincident pairs are left alone; this also keeps H from being zero in the
                // divisions below.
                if (H <= 0.01) {
                    continue;
                }
                // Both ends move evenly about the midpoint to distance L: H 0.5 becomes 1, H 1.2
                // becomes 1.32. Pairs about 1 apart can still share a cell diagonally, hence the
                // growth by a factor instead of a fixed target.
                const double L = H < 0.99 ? 1 : 1.1 * H;
                Pi = M - D * (L / (2 * H));
                Pn = M + D * (L / (2 * H));
                Changed = true;
            }
        }
        if (!Changed) {
            return;
        }
    }
}

// True when the triangles around v close into a ring. Each neighbour then occurs once as next and
// once as previous corner, and the cubes cancel, even when they wrap. Neighbours 1, 2, 3 give
// (1-8)+(8-27)+(27-1) = 0; without the last triangle -26 remains. A vertex without triangles also
// answers true.
bool BasicMesh::CheckIfVertexIsInside(unsigned int v) {
    uint32_t Sum = 0;
    hash_context h;
    vert_tris.start_scan(v, h);
    while (unsigned int *t = vert_tris.next(h)) {
        BasicTriangle *T = tris.get(*t);
        if (T == nullptr) {
            continue;
        }
        const uint32_t c[3] = {T->va, T->vb, T->vc};
        for (int k = 0; k < 3; k++) {
            if (c[k] == v) {
                const uint32_t Next = c[(k + 1) % 3], Prev = c[(k + 2) % 3];
                Sum += Next * Next * Next - Prev * Prev * Prev;
                break;
            }
        }
    }
    return Sum == 0;
}

// Records edges whose two triangles have a normal product below c and whose ends are both
// interior. The key keeps the edge record's own order of ends, the same order in which
// bmMeshSplitter looks it up.
void BasicMesh::select_hard_edges(float c) {
    hash_context h;
    while (true) {
        const int e = edges.next_i(h);
        if (e < 0) {
            break;
        }
        const BasicEdge E = *edges.elem(e);
        unsigned int *t1 = edge_tris.get(unsigned(e), 0), *t2 = edge_tris.get(unsigned(e), 1);
        BasicTriangle *T1 = t1 != nullptr ? tris.get(*t1) : nullptr, *T2 = t2 != nullptr ? tris.get(*t2) : nullptr;
        if (T1 == nullptr || T2 == nullptr) {
            continue;
        }
        if (T1->N.dot(T2->N) < double(c) && CheckIfVertexIsInside(E.a) && CheckIfVertexIsInside(E.b)) {
            hard_edges.add(DWORDS2{E.a, E.b}, unsigned(e));
        }
    }
}

// Bevels what hard_edges holds at this moment, so select_hard_edges has to run first.
void BasicMesh::soften_edges(BasicMesh &Dst, float a) {
    bmMeshSplitter Splitter;
    Splitter.SoftenEdges(*this, Dst, a);
}
