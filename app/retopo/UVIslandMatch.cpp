// The UV border walk and the border alignment of two islands, and pasting a UV layout through
// the correspondence they give.
#include "app/retopo/UVIslandMatch.h"

#include "app/core/bitset.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/UVUndo.h"
#include "comms/core/cList.h"

#include <cfloat>
#include <cmath>

using comms::cList;

namespace {

// Finds how one UV island lies over another of the same topology and copies coordinates through
// that match. PasteUVFaces indexes the mesh, walks the border of the island behind each face list,
// and gives both borders to TryToSubst. That tries every rotation in both senses, spreads each
// trial inwards face by face, and keeps the one closest in relative edge lengths. All steps share
// one TopoIntermediate, which describes the loops as they were at Create; moving coordinates
// leaves it valid, changing loops does not.
bi_DWORD Dir(int a, int b) { return bi_DWORD{uint32_t(a), uint32_t(b)}; }

// The face listed last for the directed edge, -1 none.
int LastFace(TopoIntermediate &T, bi_DWORD e) {
    const int n = T.DirUVEdges.size(e);
    return n > 0 ? *T.DirUVEdges.get(e, n - 1) : -1;
}

// The corners of a UV loop without its closing repeat.
void Corners(ClusteredMesh &M, int Face, DynArray<unsigned int> &Out) {
    M.UVLoopOf(unsigned(Face), Out);
    // An empty loop stays empty, with no closing entry to remove.
    if (Out.Count() > 0) {
        Out.Del(Out.Count() - 1, 1);
    }
}

// Where (a, b) runs in the cyclic loop: the position of a, -1 when it does not.
int SideAt(const DynArray<unsigned int> &L, int a, int b) {
    const int m = L.Count();
    for (int i = 0; i < m; i++) {
        // The modulo lets the side from the last corner back to the first be found too: in {5, 8,
        // 9}, the side (9, 5) is at 2.
        if (int(L[i]) == a && int(L[(i + 1) % m]) == b) {
            return i;
        }
    }
    return -1;
}

float Len(ClusteredMesh &M, int a, int b) {
    // An index outside the array gives length 0, so such an edge adds nothing to the sums in
    // TryToSubst.
    if (a < 0 || b < 0 || a >= M.UVVerts.Count() || b >= M.UVVerts.Count()) {
        return 0;
    }
    const float du = M.UVVerts[a].u - M.UVVerts[b].u, dv = M.UVVerts[a].v - M.UVVerts[b].v;
    return std::sqrt(du * du + dv * dv);
}

} // namespace

void TopoIntermediate::Create(ClusteredMesh *Mesh) {
    // Both hashes are emptied first, so one object can be built again for a changed mesh.
    DirUVEdges.reset();
    UVNeighbours.reset();
    DirUVEdges.hash_size = Mesh->Faces.Count() + 10;
    UVNeighbours.hash_size = Mesh->Faces.Count() + 10;
    DynArray<unsigned int> L;
    for (int f = 0; f < Mesh->Faces.Count(); f++) {
        Mesh->UVLoopOf(unsigned(f), L);
        for (int i = 1; i < L.Count(); i++) {
            const int p = int(L[i - 1]), c = int(L[i]);
            DirUVEdges.add_quick(Dir(p, c), f);
            // An inner edge is met from both of its faces, and the unique adds keep it from
            // counting twice. The number of neighbours is used as the valence, so duplicates would
            // spoil the matching.
            UVNeighbours.add_uniq(p, c);
            UVNeighbours.add_uniq(c, p);
        }
    }
}

void ClusteredMesh::CreateEdgeList(cList<int> &List, cList<TopoVertex> &Border, TopoIntermediate *Topo) {
    Border.Clear();
    int a = -1, b = -1;
    DynArray<unsigned int> L;
    for (int i = 0; i < List.Count() && a < 0; i++) {
        if (List[i] < 0 || List[i] >= Faces.Count()) {
            continue;
        }
        Corners(*this, List[i], L);
        for (int k = 1; k < L.Count() && a < 0; k++) {
            // A side is on the border when no face runs it the other way. The first such side
            // found starts the walk; if the listed faces have none, Border stays empty and
            // TryToSubst finds no match.
            if (Topo->DirUVEdges.size(Dir(int(L[k]), int(L[k - 1]))) == 0) {
                a = int(L[k - 1]), b = int(L[k]);
            }
        }
    }
    if (a < 0) {
        return;
    }
    Border.Add(TopoVertex{a, 0});
    Border.Add(TopoVertex{b, 0});
    bool Closed = false;
    // The limit on rounds ends a walk that never gets back to its start.
    for (int Round = 0; Round < 50000 && !Closed; Round++) {
        const int Prev = Border[Border.Count() - 2].uv, Cur = Border.GetLast().uv;
        bool Grew = false;
        hash_context c;
        Topo->UVNeighbours.start_scan(Cur, c);
        while (int *x = Topo->UVNeighbours.next(c)) {
            // The next border vertex is a neighbour that no face joins back to Cur, the same test
            // that chose the first side, so the walk keeps its direction.
            if (*x == Prev || Topo->DirUVEdges.size(Dir(*x, Cur)) != 0) {
                continue;
            }
            // Reaching the start closes the loop; the start is not added a second time.
            if (*x == a) {
                Closed = true;
            } else {
                Border.Add(TopoVertex{*x, 0});
                Grew = true;
            }
        }
        // A chain that cannot go on stays as it is for every later round.
        if (!Grew) {
            break;
        }
    }
    for (TopoVertex &v : Border) {
        v.valence = Topo->UVNeighbours.size(v.uv);
    }
}

bool ClusteredMesh::TryToSubst(cList<TopoVertex> &S, cList<TopoVertex> &D, cList<int> &Pairs, TopoIntermediate *Topo) {
    Pairs.Clear();
    // Borders of different lengths cannot be paired vertex for vertex.
    if (S.Count() != D.Count()) {
        return false;
    }
    const int n = S.Count();
    float Best = FLT_MAX;
    DynArray<unsigned int> Ls, Ld;
    for (int i = 0; i < 2 * n; i++) {
        const bool Reversed = i >= n;
        // The first n trials rotate D, the next n rotate it backwards. For n = 4, i = 1 pairs k =
        // 0, 1, 2, 3 with 1, 2, 3, 0, and i = 5 with 2, 1, 0, 3.
        auto J = [&](int k) { return Reversed ? n - 1 - (k + i) % n : (k + i) % n; };
        bool Fail = false;
        for (int k = 0; k < n && !Fail; k++) {
            // Comparing valences along the border rejects most wrong alignments before the
            // costlier spread.
            Fail = S[k].valence != D[J(k)].valence;
        }
        if (Fail) {
            continue;
        }
        uni_hash<int, int, 3517, 512> M;
        M.hash_size = Faces.Count() + 10;
        for (int k = 0; k < n; k++) {
            M.add_once(S[k].uv, D[J(k)].uv);
        }
        DynArray<bi_DWORD> Q;
        for (int k = 1; k < n; k++) {
            Q.Add(Dir(S[k - 1].uv, S[k].uv));
        }
        UnlimitedBitset Handled;
        // The faces are met from the border inwards, each side queued in the sense its
        // neighbour runs it.
        for (int q = 0; q < Q.Count() && !Fail; q++) {
            // The ends are copied out because Q grows inside this loop and may move its storage.
            const int p = int(Q[q].V1), c = int(Q[q].V2);
            const int fs = LastFace(*Topo, Dir(p, c));
            if (fs >= 0 && Handled.get(fs)) {
                continue;
            }
            // Both pointers lead into M and are last read in the SideAt call, before anything is
            // added to M.
            const int *e = M.get(p), *f = M.get(c);
            if (e == nullptr || f == nullptr) {
                Fail = true;
                break;
            }
            // In a reversed trial the other island's faces run the side from f to e. Turning Ld
            // round afterwards makes both loops run the same way: {1, 2, 3} becomes {3, 2, 1},
            // where 2 to 1 can be found.
            const int fd = LastFace(*Topo, Reversed ? Dir(*f, *e) : Dir(*e, *f));
            if (fs < 0 || fd < 0) {
                continue;
            }
            // Each source face is spread from once, which also makes the queue run dry.
            Handled.set(fs, true);
            Corners(*this, fs, Ls);
            Corners(*this, fd, Ld);
            if (Reversed) {
                InvA(Ld);
            }
            const int F1 = SideAt(Ls, p, c), F2 = SideAt(Ld, *e, *f);
            if (Ls.Count() != Ld.Count() || F1 < 0 || F2 < 0) {
                Fail = true;
                break;
            }
            const int m = Ls.Count();
            // A side whose ends are both mapped still leads to its neighbour when that face
            // has not been met: otherwise a vertex whose faces all lie behind such sides is
            // never mapped and the answer maps only part of the island.
            for (int k = 0; k < m; k++) {
                const int x = int(Ls[k]), y = int(Ls[(k + 1) % m]);
                const int Across = LastFace(*Topo, Dir(y, x));
                if (M.get(x) == nullptr || M.get(y) == nullptr || (Across >= 0 && !Handled.get(Across))) {
                    Q.Add(Dir(y, x));
                }
            }
            // Both loops are read from the matched side, so corners at equal steps are partners. A
            // vertex already mapped keeps its partner; a new pair must agree in valence or the
            // trial fails.
            for (int g = 0; g < m && !Fail; g++) {
                const int s = int(Ls[(F1 + g) % m]), d = int(Ld[(F2 + g) % m]);
                if (M.get(s) == nullptr) {
                    if (Topo->UVNeighbours.size(s) != Topo->UVNeighbours.size(d)) {
                        Fail = true;
                    } else {
                        M.add(s, d);
                    }
                }
            }
        }
        if (Fail) {
            continue;
        }
        // Relative UV edge lengths decide between the alignments that map the whole island.
        double SumS = 0, SumD = 0;
        // The neighbour hash covers the whole mesh, so only edges with both ends mapped count.
        // Each is met from both ends, which doubles both sums alike and cancels in the ratios.
        hash_context h;
        while (auto *r = Topo->UVNeighbours.next_key(h)) {
            const int *mx = M.get(r->key), *my = M.get(r->value);
            if (mx != nullptr && my != nullptr) {
                SumS += Len(*this, r->key, r->value);
                SumD += Len(*this, *mx, *my);
            }
        }
        // Without a positive total length there is nothing to divide by.
        if (!(SumS > 0) || !(SumD > 0)) {
            continue;
        }
        double Err = 0;
        hash_context h2;
        while (auto *r = Topo->UVNeighbours.next_key(h2)) {
            const int *mx = M.get(r->key), *my = M.get(r->value);
            if (mx != nullptr && my != nullptr) {
                // Each edge is compared as a share of its island's total, so size does not matter:
                // lengths 1, 1, 2 against 2, 2, 4 give no error.
                const double t = Len(*this, r->key, r->value) / SumS - Len(*this, *mx, *my) / SumD;
                Err += t * t;
            }
        }
        // On a tie the earlier trial stays, so an unreversed alignment wins over an equal reversed
        // one.
        if (float(Err) < Best) {
            Best = float(Err);
            Pairs.Clear();
            hash_context a;
            while (auto *r = M.next_key(a)) {
                Pairs.Add(r->key);
                Pairs.Add(r->value);
            }
        }
    }
    return Pairs.Count() > 0;
}

void ClusteredMesh::PasteUVFaces(DynArray<unsigned int> &List) {
    TopoIntermediate Topo;
    Topo.Create(this);
    cList<int> A, B, Pairs;
    for (int i = 0; i < List.Count(); i++) {
        A.Add(int(List[i]));
    }
    for (int i = 0; i < SelFaces.Count(); i++) {
        B.Add(int(SelFaces[i]));
    }
    cList<TopoVertex> First, Second;
    CreateEdgeList(A, First, &Topo);
    CreateEdgeList(B, Second, &Topo);
    // Without a match the mesh stays untouched and no undo record is written.
    if (!TryToSubst(First, Second, Pairs, &Topo)) {
        return;
    }
    // Written after the match is known and before the first coordinate changes.
    UV_Undo::Drop(false);
    for (int i = 0; i + 1 < Pairs.Count(); i += 2) {
        const int To = Pairs[i], From = Pairs[i + 1];
        if (To >= 0 && From >= 0 && To < UVVerts.Count() && From < UVVerts.Count()) {
            UVVerts[To].u = UVVerts[From].u;
            UVVerts[To].v = UVVerts[From].v;
        }
    }
    MeshChanged = true;
}
