/*
 * Builds the bevelled copy in one pass of numbered steps. SoftenEdges sets the source and target,
 * lets Soften do the work and empties the working lists. Soften starts with one wedge per triangle
 * corner, merges wedges across soft edges, shifts the survivors and gives them target ids, which
 * CalcTrueVertex then looks up by triangle and source vertex. Everything written goes through
 * addt, which records directed sides; strips and fans take their orientation from those sides, so
 * source triangles must be written first, then strips, then fans.
 */
#include "app/MC/bool/bmMeshSplitter.h"

#include "comms/core/cCoreHooks.h"

#include <initializer_list>
#include <cmath>
#include <new>
#include <utility>

bool bmOneExtraVertex::Holds(int t) const {
    for (int x : tri_list) {
        if (x == t) {
            return true;
        }
    }
    return false;
}

// tri_count mirrors the list's size. Refusing duplicates matters when merged wedges already share
// triangles.
int bmOneExtraVertex::AddTri(int t) {
    if (!Holds(t)) {
        tri_list.push_back(t);
        tri_count = int(tri_list.size());
    }
    return tri_count;
}

// Passing the wedge itself changes nothing: its triangles are all present, so the list does not
// grow during the loop.
void bmOneExtraVertex::AddV(const bmOneExtraVertex &Other) {
    for (int t : Other.tri_list) {
        AddTri(t);
    }
}

// The map stores positions in wedges, so it has to be rebuilt whenever that vector is replaced or
// filtered. The | 1 keeps the requested size above zero when there are no wedges.
void bmMeshSplitter::Index() {
    vert_wedges.reset();
    vert_wedges.rehash(int(wedges.size()) | 1);
    for (size_t i = 0; i < wedges.size(); i++) {
        vert_wedges.add(wedges[i].vert, int(i));
    }
}

dVector bmMeshSplitter::GetTriTangent(int t, int e, float &w) {
    w = 0;
    BasicTriangle *T = t >= 0 ? src->tris.get(unsigned(t)) : nullptr;
    if (T == nullptr || e < 0 || size_t(e) >= edge_infos.size()) {
        return dVector::Origin;
    }
    const bmOneEdgeInfo &E = edge_infos[size_t(e)];
    const unsigned int c[3] = {T->va, T->vb, T->vc};
    int k = 0;
    // Finds the corner k where the side k to k+1 is the edge, in either direction; k = 3 means the
    // triangle does not have it.
    while (k < 3 && !((c[k] == E.va && c[(k + 1) % 3] == E.vb) || (c[k] == E.vb && c[(k + 1) % 3] == E.va))) {
        k++;
    }
    if (k == 3) {
        return dVector::Origin;
    }
    BasicVertex *A = src->verts.get(c[k]), *B = src->verts.get(c[(k + 1) % 3]), *C = src->verts.get(c[(k + 2) % 3]);
    if (A == nullptr || B == nullptr || C == nullptr) {
        return dVector::Origin;
    }
    dVector D = A->pos - B->pos;
    D.Normalize();
    // Points inwards because N follows the winding. For A (0,0,0), B (1,0,0), C (0,1,0) and N
    // (0,0,1), D is (-1,0,0) and the product (0,1,0), towards C; the height is 1 and w becomes
    // 1/3.
    dVector Tan = D.cross(T->N);
    Tan.Normalize();
    w = float(std::fabs((C->pos - A->pos).dot(Tan)) / 3);
    return Tan;
}

// Id goes in as a source vertex and comes out as a target vertex. When no wedge there holds t, it
// stays unchanged, which is right for vertices that were not split, as they keep their source id.
// Usable once step 7 has set new_id.
void bmMeshSplitter::CalcTrueVertex(int t, unsigned int &Id) {
    hash_context h;
    vert_wedges.start_scan(Id, h);
    while (int *i = vert_wedges.next(h)) {
        if (wedges[size_t(*i)].Holds(t)) {
            Id = unsigned(wedges[size_t(*i)].new_id);
            return;
        }
    }
}

void bmMeshSplitter::addt(const BasicTriangle &T) {
    // Strips rely on this: where a hard edge ends and both sides share one vertex, one of the
    // strip's two triangles collapses and is dropped, leaving a single triangle.
    if (T.va == T.vb || T.vb == T.vc || T.vc == T.va) {
        return;
    }
    dst->AddTriangle(T.va, T.vb, T.vc, T.tag);
    out_edges.add(DWORDS2{T.va, T.vb}, 1);
    out_edges.add(DWORDS2{T.vb, T.vc}, 1);
    out_edges.add(DWORDS2{T.vc, T.va}, 1);
}

bool bmMeshSplitter::CheckEdgeExists(unsigned int p, unsigned int q) { return out_edges.get(DWORDS2{p, q}) != nullptr; }

void bmMeshSplitter::SoftenEdges(BasicMesh &Src, BasicMesh &Dst, float a) {
    src = &Src;
    dst = &Dst;
    try {
        Soften(a);
    } catch (const std::bad_alloc &) {
        comms::CoreError("No memory to soften the edges of a mesh of %d triangles", Src.tris.elem_count());
    }
    wedges.clear();
    edge_infos.clear();
    vert_wedges.reset();
}

void bmMeshSplitter::Soften(float a) {
    BasicMesh &S = *src;
    // 1. Edge infos in edge table order, indexed by sorted pair.
    bmTable<int, DWORDS2> EdgeIndex;
    EdgeIndex.rehash(S.edges.elem_count() | 1);
    hash_context h;
    while (auto *r = S.edges.next_key(h)) {
        bmOneEdgeInfo E;
        E.va = r->value.a;
        E.vb = r->value.b;
        const unsigned int Id = unsigned(r->idx);
        unsigned int *t1 = S.edge_tris.get(Id, 0), *t2 = S.edge_tris.get(Id, 1);
        E.tri1 = t1 != nullptr ? int(*t1) : -1;
        E.tri2 = t2 != nullptr ? int(*t2) : -1;
        // An edge counts as hard only with a triangle on each side and two interior ends, even if
        // it is recorded in hard_edges; the rest are merged across.
        E.hard = E.tri1 >= 0 && E.tri2 >= 0 && S.CheckIfVertexIsInside(E.va) && S.CheckIfVertexIsInside(E.vb) &&
                 S.hard_edges.get(DWORDS2{E.va, E.vb}) != nullptr;
        EdgeIndex.add(BasicMesh::EdgeKey(E.va, E.vb), int(edge_infos.size()));
        edge_infos.push_back(E);
    }
    const auto EdgeOf = [&](unsigned int p, unsigned int q) {
        int *i = EdgeIndex.get(BasicMesh::EdgeKey(p, q));
        return i != nullptr ? *i : -1;
    };
    // 2. One wedge per triangle corner.
    h = hash_context();
    while (auto *r = S.tris.next_key(h)) {
        const BasicTriangle &T = r->value;
        const int t = int(r->key);
        const int e01 = EdgeOf(T.va, T.vb), e12 = EdgeOf(T.vb, T.vc), e20 = EdgeOf(T.vc, T.va);
        const unsigned int Corner[3] = {T.va, T.vb, T.vc};
        // For each corner, first the side leaving it in winding order, then the side arriving: va
        // has va-vb and vc-va.
        const int Bound[3][2] = {{e01, e20}, {e12, e01}, {e20, e12}};
        for (int k = 0; k < 3; k++) {
            bmOneExtraVertex W;
            W.vert = Corner[k];
            BasicVertex *V = S.verts.get(Corner[k]);
            W.tag = V != nullptr ? V->tag : 0;
            W.tri_list.push_back(t);
            W.tri_count = 1;
            W.tri1 = W.tri2 = t;
            W.pos = dVector::Origin;
            W.edge1 = Bound[k][0];
            W.edge2 = Bound[k][1];
            wedges.push_back(std::move(W));
        }
    }
    Index();
    // 3. Merge the wedges across soft edges until nothing merges.
    for (bool Merged = true; Merged;) {
        Merged = false;
        for (size_t e = 0; e < edge_infos.size(); e++) {
            if (edge_infos[e].hard) {
                continue;
            }
            // A merge at one end of an edge says nothing about the other end, so the two ends are
            // handled separately.
            for (unsigned int v : {edge_infos[e].va, edge_infos[e].vb}) {
                int i1 = -1, i2 = -1;
                hash_context s;
                vert_wedges.start_scan(v, s);
                while (int *i = vert_wedges.next(s)) {
                    const bmOneExtraVertex &W = wedges[size_t(*i)];
                    if (!W.active) {
                        continue;
                    }
                    for (int Field : {W.edge1, W.edge2}) {
                        if (Field == int(e)) {
                            (i1 < 0 ? i1 : i2) = *i;
                        }
                    }
                }
                if (i1 < 0 || i2 < 0) {
                    continue;
                }
                bmOneExtraVertex &W1 = wedges[size_t(i1)], &W2 = wedges[size_t(i2)];
                // The pair is joined at this edge: two wedges that meet on both sides (the last
                // two of a ring) must not be joined across their other, maybe hard, edge.
                const int e1 = int(e);
                // The four cases tell which bound of each wedge is this edge. W1 keeps its other
                // bound and takes over W2's other one with its triangle: bounds (5, 3) and (3, 8)
                // joined at edge 3 give (5, 8).
                if (W1.edge1 == e1 && W2.edge1 == e1) {
                    W1.edge1 = W2.edge2;
                    W1.tri1 = W2.tri2;
                } else if (W2.edge1 == e1 && W1.edge2 == e1) {
                    W1.edge2 = W2.edge2;
                    W1.tri2 = W2.tri2;
                } else if (W1.edge1 == e1 && W2.edge2 == e1) {
                    W1.edge1 = W2.edge1;
                    W1.tri1 = W2.tri1;
                } else if (W1.edge2 == e1 && W2.edge2 == e1) {
                    W1.edge2 = W2.edge1;
                    W1.tri2 = W2.tri1;
                }
                if (i1 != i2) {
                    for (int t : W2.tri_list) {
                        W1.AddTri(t);
                    }
                }
                W2.active = false;
                // Equal bounds mean the ring has closed. If that edge is soft, no hard edge
                // separates anything here and the vertex needs no wedge. If it is hard, a single
                // crease ends at this vertex and the wedge stays.
                if (W1.edge1 == W1.edge2 && (W1.edge1 < 0 || !edge_infos[size_t(W1.edge1)].hard)) {
                    W1.active = false;
                }
                Merged = true;
            }
        }
    }
    // 4, 5. Only the active wedges of interior vertices stay.
    std::vector<bmOneExtraVertex> Kept;
    for (bmOneExtraVertex &W : wedges) {
        if (W.active && S.CheckIfVertexIsInside(W.vert)) {
            Kept.push_back(std::move(W));
        }
    }
    wedges.swap(Kept);
    Kept.clear();
    Index();
    // 6. Each wedge moves into its own side.
    for (bmOneExtraVertex &W : wedges) {
        W.new_id = -1;
        float w1, w2;
        // The offset is the mean of the two inward directions times the smallest of a and both
        // thirds of height, so small triangles limit the shift. Perpendicular tangents with widths
        // 0.3 and 0.5 and a = 0.2 give a move of 0.1 along each. A missing triangle yields width 0
        // and no move.
        const dVector T1 = GetTriTangent(W.tri1, W.edge1, w1), T2 = GetTriTangent(W.tri2, W.edge2, w2);
        float d = w1 < a ? w1 : a;
        d = w2 < d ? w2 : d;
        BasicVertex *V = S.verts.get(W.vert);
        W.pos = (V != nullptr ? V->pos : dVector::Origin) + (T1 + T2) * (double(d) * 0.5);
    }
    // 7. Target vertices: the first wedge keeps the source id; further wedges take ids above
    // every source id, which a later source vertex could otherwise already use.
    unsigned int NextId = 0;
    h = hash_context();
    dst->Reserve(S.verts.elem_count() + int(wedges.size()), S.tris.elem_count() * 2);
    while (auto *r = S.verts.next_key(h)) {
        // Ends one above the largest source id, which is known only after this loop; hence the
        // second pass for further wedges.
        NextId = r->key + 1 > NextId ? r->key + 1 : NextId;
        BasicVertex V;
        V.N = dVector::Origin;
        int *First = vert_wedges.get(r->key);
        if (First != nullptr) {
            bmOneExtraVertex &W = wedges[size_t(*First)];
            W.new_id = int(r->key);
            V.pos = W.pos;
            V.tag = W.tag;
        } else {
            V.pos = r->value.pos;
            V.tag = r->value.tag;
        }
        dst->AddVertex(V, r->key);
    }
    h = hash_context();
    while (auto *r = S.verts.next_key(h)) {
        hash_context s;
        vert_wedges.start_scan(r->key, s);
        bool First = true;
        while (int *i = vert_wedges.next(s)) {
            if (First) {
                First = false;
                continue;
            }
            bmOneExtraVertex &W = wedges[size_t(*i)];
            BasicVertex V;
            V.pos = W.pos;
            V.N = dVector::Origin;
            V.tag = W.tag;
            W.new_id = int(dst->AddVertex(V, NextId++));
        }
    }
    // 8. The source triangles on their wedges' vertices.
    h = hash_context();
    while (auto *r = S.tris.next_key(h)) {
        BasicTriangle T = r->value;
        for (unsigned int *v : {&T.va, &T.vb, &T.vc}) {
            CalcTrueVertex(int(r->key), *v);
        }
        addt(T);
    }
    // 9. A strip of two triangles along every hard edge.
    for (const bmOneEdgeInfo &E : edge_infos) {
        if (!E.hard) {
            continue;
        }
        // A1-B1 is the edge as seen from tri1, A2-B2 the same edge as seen from tri2.
        unsigned int A1 = E.va, B1 = E.vb, A2 = E.va, B2 = E.vb;
        CalcTrueVertex(E.tri1, A1);
        CalcTrueVertex(E.tri1, B1);
        CalcTrueVertex(E.tri2, A2);
        CalcTrueVertex(E.tri2, B2);
        // Neighbouring triangles must run along a shared side in opposite directions. If tri1
        // wrote A1 to B1, both pairs are swapped so that the strip runs back along it; its second
        // triangle then also opposes tri2.
        if (CheckEdgeExists(A1, B1)) {
            std::swap(A1, B1);
            std::swap(A2, B2);
        }
        BasicTriangle T;
        T.tag = 0;
        T.va = A1, T.vb = B1, T.vc = A2;
        addt(T);
        T.va = B2, T.vb = A2, T.vc = B1;
        addt(T);
    }
    // 10. A fan where three or more wedges meet, ordered around the vertex.
    std::vector<unsigned int> L;
    h = hash_context();
    while (auto *r = S.verts.next_key(h)) {
        L.clear();
        hash_context s;
        vert_wedges.start_scan(r->key, s);
        while (int *i = vert_wedges.next(s)) {
            L.push_back(unsigned(wedges[size_t(*i)].new_id));
        }
        const size_t k = L.size();
        if (k < 3) {
            continue;
        }
        for (size_t p = 1; p < k; p++) {
            for (size_t q = p + 1; q < k; q++) {
                // Puts next the vertex whose written side leads back to the previous one, so that
                // the fan runs against the strip ends. For 7, 20, 21 with sides 21 to 7 and 20 to
                // 21 the order becomes 7, 21, 20.
                if (CheckEdgeExists(L[q], L[p - 1])) {
                    std::swap(L[q], L[p]);
                    break;
                }
            }
        }
        BasicTriangle T;
        T.tag = 0;
        // All fan triangles share L[0]; k wedges give k - 2 triangles.
        for (size_t b = 2; b < k; b++) {
            T.va = L[0], T.vb = L[b - 1], T.vc = L[b];
            addt(T);
        }
    }
}
