// Quad repair and hole filling, as the automatic retopology runs them after building a mesh.
#include "app/render/IRenderSystem.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UV_map_Tool.h"
#include "comms/core/cHookRegistry.h"
#include "comms/render/cViewer.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <vector>

using comms::cVec3;
using meshwalk::EdgeKey;
using meshwalk::ForEach;
using meshwalk::None;

namespace {

// Repairs a polygon mesh by pairing off or collapsing odd-sided faces, cutting large ones and
// filling open borders with new faces. The work rests on parity and adjacency: a face's closed
// vertex loop gives its corner count, while EdgeFaces and VertNeighbours tell which faces share an
// edge and which vertices adjoin. Edits change this shared mesh state, so a rebuild or cleanup
// follows each collapse, round of cuts or fill. CleanupQuads starts with full sweeps and moves on
// to a priority queue; FindBestHole yields a vertex loop of the kind the two cap methods turn into
// faces.
int CornerCount(ClusteredMesh &M, unsigned int f) {
    const int n = M.FaceVerts.size(f);
    return n > 0 ? n - 1 : 0;
}

// An empty face slot has 0 corners and so counts as even, which makes the repairs pass over it.
bool Odd(ClusteredMesh &M, unsigned int f) { return (CornerCount(M, f) & 1) != 0; }

int Valence(ClusteredMesh &M, unsigned int v) { return M.VertNeighbours.size(v); }

// A result of 1 marks a border edge, the test by which FindBestHole walks along a hole.
int EdgeFaceCount(ClusteredMesh &M, unsigned int a, unsigned int b) {
    int n = 0;
    ForEach(M.EdgeFaces, EdgeKey(a, b), [&](unsigned int) { n++; });
    return n;
}

// The current viewer's forward axis (looking down -z without one).
cVec3 CapViewForward() {
    comms::cViewer *V = GetViewer();
    return V != nullptr ? V->m_Forward : cVec3(0, 0, -1);
}

// The caps' common end: hashes, normals, cleanup and the tool's islands rebuilt.
void AfterCap(ClusteredMesh &M) {
    M.CreateTopoLists();
    M.CalcFacesNormals();
    M.Cleanup(false);
    uvtool()->ExpandClusters();
    M.MeshChanged = true;
}

// One sweep over every odd face, as the repair is described: a triangle pair is merged at once,
// the shortest edge between two odd faces (the first in scan order on ties) comes back in P, C.
// True when anything was merged.
bool QuadSweep(ClusteredMesh &M, DynArray<unsigned int> &L, DynArray<unsigned int> &EF, unsigned int &BestP,
               unsigned int &BestC) {
    // BestP and BestC are written only when a candidate turns up, so the caller must set BestP to
    // None beforehand to recognise a sweep that found nothing.
    bool Merged = false;
    float Best = FLT_MAX;
    for (int fk = 0; fk < M.Faces.Count(); fk++) {
        const unsigned int k = unsigned(fk);
        if (!Odd(M, k)) {
            continue;
        }
        M.LoopOf(k, L);
        // LoopOf repeats the first vertex at the end, so a triangle has 4 entries and the pairs
        // (L[i - 1], L[i]) cover the closing edge too.
        const bool KTri = L.Count() == 4;
        unsigned int MergeP = None, MergeC = None;
        for (int i = 1; i < L.Count(); i++) {
            const unsigned int p = L[i - 1], c = L[i];
            // The edge's faces are copied out first, so the loop below can break early, which the
            // ForEach callback cannot.
            EF.Clear();
            ForEach(M.EdgeFaces, EdgeKey(p, c), [&](unsigned int h) { EF.Add(h); });
            for (int j = 0; j < EF.Count(); j++) {
                const unsigned int h = EF[j];
                if (h == k || !Odd(M, h)) {
                    continue;
                }
                // The break leaves only the loop over this edge's faces, so a later edge with a
                // triangle partner replaces an earlier one. The erase waits until the whole loop
                // of k has been read.
                if (KTri && CornerCount(M, h) == 3) {
                    MergeP = p;
                    MergeC = c;
                    break;
                }
                const float Len = (M.Verts[int(p)] - M.Verts[int(c)]).Length();
                // The strict comparison keeps the first of equally long edges; QuadPairAfter has
                // to reproduce that choice.
                if (Len < Best) {
                    Best = Len;
                    BestP = p;
                    BestC = c;
                }
            }
        }
        if (MergeP != None) {
            M.EraseEdge(MergeP, MergeC);
            Merged = true;
        }
    }
    return Merged;
}

// A collapse candidate: face K's loop edge ending at entry I, valid while K's stamp is unchanged.
struct QuadPair {
    float Len;
    unsigned int K;
    // Index into the closed loop, starting at 1: the edge runs from entry I - 1 to entry I.
    int I;
    // Value of the face's counter when the pair was queued. A later increment of the counter makes
    // the pair stale without searching the heap for it.
    unsigned int Stamp;
};

// Heap order: the top is the shortest, then the lowest face, then the earliest edge in its loop.
bool QuadPairAfter(const QuadPair &x, const QuadPair &y) {
    // The standard heap functions keep the greatest element on top, so the order is reversed: for
    // lengths 5 and 2 the 5 comes "after", and the 2 rises to the top. The tie rules below repeat
    // QuadSweep's scan order, so both phases pick the same edge.
    if (x.Len != y.Len) {
        return x.Len > y.Len;
    }
    return x.K != y.K ? x.K > y.K : x.I > y.I;
}

enum { PairNone, PairLive, PairMerge };

// What a sweep makes of odd face k's edge (p, c): nothing, a collapse candidate, or a merge.
int PairState(ClusteredMesh &M, unsigned int k, bool KTri, unsigned int p, unsigned int c,
              DynArray<unsigned int> &EF) {
    EF.Clear();
    ForEach(M.EdgeFaces, EdgeKey(p, c), [&](unsigned int h) { EF.Add(h); });
    int State = PairNone;
    for (int j = 0; j < EF.Count(); j++) {
        const unsigned int h = EF[j];
        if (h == k || !Odd(M, h)) {
            continue;
        }
        // A merge outranks a collapse, so it ends the scan at once, even if an earlier face had
        // already made the edge a candidate.
        if (KTri && CornerCount(M, h) == 3) {
            return PairMerge;
        }
        State = PairLive;
    }
    return State;
}

// Queues face f's candidates; false when f would be merged by a sweep.
bool PushPairs(ClusteredMesh &M, unsigned int f, unsigned int Stamp, DynArray<unsigned int> &L,
               DynArray<unsigned int> &EF, std::vector<QuadPair> &Heap) {
    if (!Odd(M, f)) {
        return true;
    }
    M.LoopOf(f, L);
    const bool KTri = L.Count() == 4;
    for (int i = 1; i < L.Count(); i++) {
        const int State = PairState(M, f, KTri, L[i - 1], L[i], EF);
        // Pairs of f queued before this point stay in the heap. That does no harm to the order of
        // work, since the caller leaves the queue phase and the heap is cleared before it is
        // filled again.
        if (State == PairMerge) {
            return false;
        }
        const float Len = (M.Verts[int(L[i - 1])] - M.Verts[int(L[i])]).Length();
        // QuadSweep starts from FLT_MAX and so can never choose an infinite or NaN length. The
        // same test here keeps such values out of the heap, where a NaN would also break the
        // ordering.
        if (State == PairLive && Len < FLT_MAX) {
            Heap.push_back(QuadPair{Len, f, i, Stamp});
            std::push_heap(Heap.begin(), Heap.end(), QuadPairAfter);
        }
    }
    return true;
}

} // namespace

namespace {
// The do-nothing function listed with QuadRepairWatch in the table below. CleanupQuads calls that
// hook with false after each collapse and with true once, when the collapsing has ended.
void NoQuadRepairWatch(ClusteredMesh &, bool) {}
} // namespace

#define PELM_CLUSTEREDMESH_ENTRIES(X, T) X(T, QuadRepairWatch, NoQuadRepairWatch, Seam)
PELM_HOOK_TABLE(ClusteredMesh, PELM_CLUSTEREDMESH_ENTRIES)

void ClusteredMesh::CleanupQuads() {
    // Two phases share one loop. Each round finds the shortest edge between two odd faces, by
    // sweep or from the heap, and collapses it; the loop ends when neither finds one. Faces with
    // six or more corners are cut afterwards.
    DynArray<unsigned int> L, EF, Nb;
    std::vector<QuadPair> Heap;
    std::vector<unsigned int> Stamp, Near;
    bool Queued = false;
    for (;;) {
        unsigned int BestP = None, BestC = None;
        if (!Queued) {
            const bool Merged = QuadSweep(*this, L, EF, BestP, BestC);
            if (BestP == None) {
                break;
            }
            // A sweep without merges leaves no triangle pair: from here the sweeps' choice is
            // the queue's smallest live entry, as long as no collapse makes a triangle pair.
            if (!Merged) {
                Queued = true;
                Heap.clear();
                // Starting all counters at 0 matches the stamp given to the first entries. The
                // edge this sweep chose is queued as well, but its collapse below raises the
                // counters of its faces and so retires it.
                Stamp.assign(size_t(Faces.Count()), 0u);
                for (int f = 0; f < Faces.Count(); f++) {
                    PushPairs(*this, unsigned(f), 0, L, EF, Heap);
                }
            }
        } else {
            while (!Heap.empty()) {
                std::pop_heap(Heap.begin(), Heap.end(), QuadPairAfter);
                const QuadPair q = Heap.back();
                Heap.pop_back();
                // An unchanged stamp means the face's loop is as it was when queued, so q.I still
                // names the same edge and q.Len is still its length. Stale entries are simply
                // dropped here.
                if (q.Stamp != Stamp[q.K] || !Odd(*this, q.K)) {
                    continue;
                }
                LoopOf(q.K, L);
                // The stamp covers only the face itself. The neighbour across the edge may have
                // turned even since, so the pair is judged again before it is used.
                if (PairState(*this, q.K, L.Count() == 4, L[q.I - 1], L[q.I], EF) == PairLive) {
                    BestP = L[q.I - 1];
                    BestC = L[q.I];
                    break;
                }
            }
            if (BestP == None) {
                break;
            }
        }
        // The faces the collapse changes: those on the edge (a triangle among them is freed)
        // and every face at either end, whose loops or lengths change.
        Near.clear();
        auto Around = [&](unsigned int v) {
            Nb.Clear();
            ForEach(VertNeighbours, v, [&](unsigned int x) { Nb.Add(x); });
            for (int i = 0; i < Nb.Count(); i++) {
                // A face at v has two edges meeting there and is therefore collected twice; the
                // sort and unique below reduce it to one entry.
                ForEach(EdgeFaces, EdgeKey(v, Nb[i]), [&](unsigned int h) { Near.push_back(h); });
            }
        };
        if (Queued) {
            // This end is looked up before the collapse, while the edge and its faces are still in
            // the lists. The surroundings of BestP are read afterwards, from the rebuilt lists.
            Around(BestC);
        }
        CollapseEdge(BestP, BestC);
        CreateTopoLists();
        QuadRepairWatch(*this, false);
        if (!Queued) {
            continue;
        }
        Around(BestP);
        std::sort(Near.begin(), Near.end());
        Near.erase(std::unique(Near.begin(), Near.end()), Near.end());
        for (unsigned int f : Near) {
            if (f < Stamp.size()) {
                Stamp[f]++;
            }
        }
        // Pairs of the changed faces and of the faces beside them, whose neighbours' parity
        // may have changed; a triangle pair sends the next round back to a full sweep.
        const size_t Changed = Near.size();
        // The bound is fixed before the loop because Near grows inside it. Only the changed faces
        // are expanded, so exactly one ring of neighbours is added.
        for (size_t n = 0; n < Changed && Queued; n++) {
            LoopOf(Near[n], L);
            for (int i = 1; i < L.Count(); i++) {
                ForEach(EdgeFaces, EdgeKey(L[i - 1], L[i]), [&](unsigned int h) { Near.push_back(h); });
            }
        }
        std::sort(Near.begin(), Near.end());
        Near.erase(std::unique(Near.begin(), Near.end()), Near.end());
        for (unsigned int f : Near) {
            // Neighbours that did not change themselves keep their stamp and may be queued twice.
            // The copies are equal, and collapsing one raises the face's counter, which retires
            // the other.
            if (f < Stamp.size() && !PushPairs(*this, f, Stamp[f], L, EF, Heap)) {
                Queued = false;
                break;
            }
        }
    }
    QuadRepairWatch(*this, true);
    Cleanup(true);
    bool Cut = false;
    for (int fi = 0; fi < Faces.Count(); fi++) {
        const int n = ToDA(unsigned(fi), L);
        if (n < 6) {
            continue;
        }
        int BestScore = 0, BestL = -1, BestM = -1;
        for (int l = 0; l < n; l++) {
            // A chord spanning at least 3 edges each way leaves both parts with four or more
            // corners. For n = 6 only d = 3 is possible, giving the chords 0-3, 1-4 and 2-5.
            for (int d = 3; d <= n - 3; d++) {
                const int m = (l + d) % n;
                // Each chord would come up from both of its ends; only the one with the lower
                // index first is scored.
                if (l >= m) {
                    continue;
                }
                // Shorter chords score higher, but an end with three neighbours outweighs ordinary
                // lengths: length 30 gives 70, and 1070 with one such end. The score must exceed
                // 0, so without such an end a chord longer than 99 is never cut.
                int Score = int(100 - (Verts[int(L[l])] - Verts[int(L[m])]).Length());
                Score += Valence(*this, L[l]) == 3 ? 1000 : 0;
                Score += Valence(*this, L[m]) == 3 ? 1000 : 0;
                if (Score > BestScore) {
                    BestScore = Score;
                    BestL = l;
                    BestM = m;
                }
            }
        }
        if (BestL >= 0 && ConnectVerts(L[BestL], L[BestM], false)) {
            Cut = true;
        }
    }
    if (Cut) {
        Cleanup(false);
    }
}

// Turns two pentagons sharing an edge into four quads when the corner opposite that edge has three
// neighbours in both. Passes repeat until one finds no such pair, with normals and adjacency
// rebuilt in between.
void ClusteredMesh::CleanupQuads2() {
    DynArray<unsigned int> R, S, EF;
    for (bool Repaired = true; Repaired;) {
        Repaired = false;
        for (int fi = 0; fi < Faces.Count(); fi++) {
            if (ToDA(unsigned(fi), R) != 5) {
                continue;
            }
            for (int c = 0; c < 5; c++) {
                // In a pentagon the corner opposite edge (c, c + 1) is c + 3: for c = 0 the edge
                // is R[0]-R[1] and the corner R[3].
                const unsigned int a = R[c], b = R[(c + 1) % 5], Opp = R[(c + 3) % 5];
                if (Valence(*this, Opp) != 3) {
                    continue;
                }
                EF.Clear();
                ForEach(EdgeFaces, EdgeKey(a, b), [&](unsigned int h) { EF.Add(h); });
                unsigned int Opp2 = None;
                for (int j = 0; j < EF.Count() && Opp2 == None; j++) {
                    if (EF[j] == unsigned(fi) || ToDA(EF[j], S) != 5) {
                        continue;
                    }
                    for (int q = 0; q < 5; q++) {
                        const unsigned int x = S[q], y = S[(q + 1) % 5];
                        // The neighbour may run along the shared edge in either direction, so both
                        // orders are accepted.
                        if (((x == a && y == b) || (x == b && y == a)) && Valence(*this, S[(q + 3) % 5]) == 3) {
                            Opp2 = S[(q + 3) % 5];
                        }
                    }
                }
                if (Opp2 == None) {
                    continue;
                }
                const DWORDS2 r = SplitEdge(std::min(a, b), std::max(a, b), 0.5f);
                if (r.V1 == None) {
                    continue;
                }
                // The new midpoint M makes the pentagon a hexagon R0, M, R1, R2, R3, R4; joining M
                // to R3 leaves the quads M, R1, R2, R3 and R0, M, R3, R4. The neighbour is divided
                // the same way.
                ConnectVerts(r.V1, Opp, false);
                ConnectVerts(r.V1, Opp2, false);
                Repaired = true;
                break;
            }
        }
        if (Repaired) {
            CalcFacesNormals();
            CreateTopoLists();
        }
    }
}

// Records every edge that has exactly one face, chains these edges into loops and builds one new
// face per chain.
void ClusteredMesh::CloseHoles() {
    uni_hash<chvert, int, 3517, 512> Border;
    Border.reset();
    Border.hash_size = std::min(Verts.Count() + 1000, 3000000);
    DynArray<unsigned int> L;
    for (int fi = 0; fi < Faces.Count(); fi++) {
        LoopOf(unsigned(fi), L);
        for (int i = 1; i < L.Count(); i++) {
            const unsigned int p = L[i - 1], c = L[i];
            if (int(p) >= 0 && EdgeFaces.size(EdgeKey(p, c)) == 1) {
                // The map leads from an edge's end back to its start, against the face's own
                // direction. A face running 5 to 6 stores 6 -> 5, so the filling face uses the
                // edge the opposite way, as neighbours with matching orientation do.
                Border.add_quick(int(c), chvert{int(p), Faces[fi].layer, Faces[fi].uvSet});
            }
        }
    }
    DynArray<unsigned int> Hole;
    for (int Holes = 0; Holes < 100000; Holes++) {
        hash_context All;
        auto *First = Border.next_key(All);
        if (First == nullptr) {
            break;
        }
        const int k0 = First->key;
        // Copied out because the entry is deleted before the layer and UV set are needed for the
        // new face.
        const chvert Rec = First->value;
        Hole.Clear();
        Hole.Add(unsigned(k0));
        Hole.Add(unsigned(Rec.vertex));
        // The chain normally ends on returning to k0 or at a missing link. The step limit also
        // stops a chain that runs into a cycle without k0.
        for (int Step = 0; Step < 10000; Step++) {
            const chvert *Next = Border.get(int(Hole[Hole.Count() - 1]));
            if (Next == nullptr || Next->vertex == -1 || Next->vertex == k0) {
                break;
            }
            Hole.Add(unsigned(Next->vertex));
        }
        for (int i = 0; i < Hole.Count(); i++) {
            // Removing the visited vertices is what moves the outer loop on; otherwise next_key
            // would start from the same entry again.
            Border.del(int(Hole[i]), -1);
        }
        const unsigned int f = GetNewFace(false, 0, CurUVSet);
        Faces[int(f)].layer = Rec.layer;
        Faces[int(f)].uvSet = Rec.uvSet;
        FromDA(f, Hole);
        if (FaceVerts.get(f) == nullptr) {
            FreeFaces.Add(f); // a chain too short for a face keeps its slot free
        }
    }
    CalcFacesNormals();
    CreateTopoLists();
    MeshChanged = true;
}

// Picks the border vertex nearest to Point among visible ones whose normal faces the viewer, then
// follows border edges from it. If there is no such vertex, Out keeps its previous contents.
void ClusteredMesh::FindBestHole(DynArray<unsigned int> &Out, const cVec3 &Point) {
    const cVec3 View = CapViewForward();
    int Best = -1;
    float BestD = 0.0f;
    for (int v = 0; v < Verts.Count(); v++) {
        if (!VisibleVerts.get(v) || Verts[v].x >= 20000.0f || cVec3::Dot(Normals[v], View) >= 0.0f) {
            continue;
        }
        bool Border = false;
        ForEach(VertNeighbours, unsigned(v), [&](unsigned int x) { Border = Border || EdgeFaceCount(*this, unsigned(v), x) == 1; });
        const float d = (Verts[v] - Point).Length();
        if (Border && (Best < 0 || d < BestD)) {
            Best = v;
            BestD = d;
        }
    }
    if (Best < 0) {
        return;
    }
    Out.Clear();
    Out.Add(unsigned(Best));
    unsigned int Cur = unsigned(Best), Prev = None;
    for (;;) {
        unsigned int Next = None;
        hash_context c;
        VertNeighbours.start_scan(Cur, c);
        while (const unsigned int *x = VertNeighbours.next(c)) {
            // Excluding Prev keeps the walk from turning straight back along the edge it came by.
            if (VisibleVerts.get(int(*x)) && *x != Prev && EdgeFaceCount(*this, Cur, *x) == 1) {
                Next = *x;
                break;
            }
        }
        if (Next == None) {
            return;
        }
        // Any vertex already in Out ends the walk, not only the starting one. Testing this before
        // the length limit lets a loop of 81 vertices still close.
        for (int i = 0; i < Out.Count(); i++) {
            if (Out[i] == Next) {
                return;
            }
        }
        // A longer border counts as no hole: with 81 vertices collected and another new one found,
        // the result is emptied.
        if (Out.Count() > 80) {
            Out.Clear();
            return;
        }
        Out.Add(Next);
        Prev = Cur;
        Cur = Next;
    }
}

// Fills the loop with a fan of n triangles around Centre, the last joining Loop[n - 1] to Loop[0].
// An empty loop changes nothing.
void ClusteredMesh::CreateFaceFromCap(DynArray<unsigned int> &Loop, unsigned int Centre) {
    const int n = Loop.Count();
    if (n == 0) {
        return;
    }
    const cVec3 C = Verts[int(Centre)];
    float s = 0.0f;
    for (int k = 0; k < n; k++) {
        // Sums the fan's cross products along the view axis; a positive sum means it faces away
        // from the viewer. The whole sum is used because single triangles of a concave loop can
        // have the opposite sign. With forward (0, 0, -1), spokes (1, 0, 0) and (0, 1, 0) add -1,
        // so that order is kept.
        s += cVec3::Dot(cVec3::Cross(Verts[int(Loop[k])] - C, Verts[int(Loop[(k + 1) % n])] - C), CapViewForward());
    }
    if (s > 0.0f) {
        InvA(Loop);
    }
    SelFaces.Clear();
    DynArray<unsigned int> T;
    for (int k = 0; k < n; k++) {
        T.Clear();
        T.Add(Loop[k]);
        T.Add(Loop[(k + 1) % n]);
        T.Add(Centre);
        FromDA(GetNewFace(true, CurLayer, CurUVSet), T);
    }
    AfterCap(*this);
}

// Makes one face of the whole loop. The average of its vertices serves only as the reference point
// for finding the orientation and is not added to the mesh.
void ClusteredMesh::CreateSingleFaceFromCap(DynArray<unsigned int> &Loop, unsigned int) {
    const int n = Loop.Count();
    if (n == 0) {
        return;
    }
    cVec3 C(0, 0, 0);
    for (int k = 0; k < n; k++) {
        C += Verts[int(Loop[k])];
    }
    C /= float(n);
    cVec3 N(0, 0, 0);
    for (int k = 0; k < n; k++) {
        N += cVec3::Cross(Verts[int(Loop[k])] - C, Verts[int(Loop[(k + 1) % n])] - C);
    }
    if (cVec3::Dot(N, CapViewForward()) > 0.0f) {
        InvA(Loop);
    }
    SelFaces.Clear();
    FromDA(GetNewFace(true, CurLayer, CurUVSet), Loop);
    AfterCap(*this);
}

// Looks for an edge chain that starts at a vertex with three neighbours and reaches another such
// vertex. For the first one found, SelEdges receives the edges branching off the chain, and the
// result is true.
bool ClusteredMesh::FindAndremoveQuadSnake() {
    DynArray<unsigned int> Nb;
    DynArray<DWORDS2> Chain;
    for (int i = 0; i < Verts.Count(); i++) {
        if (Valence(*this, unsigned(i)) != 3) {
            continue;
        }
        Nb.Clear();
        ForEach(VertNeighbours, unsigned(i), [&](unsigned int x) { Nb.Add(x); });
        for (int q = 0; q < Nb.Count(); q++) {
            Chain.Clear();
            GetEdgeList(EdgeKey(unsigned(i), Nb[q]), Chain, 8, false);
            bool Snake = false;
            for (int e = 0; e < Chain.Count() && !Snake; e++) {
                for (const unsigned int End : {Chain[e].V1, Chain[e].V2}) {
                    // The starting vertex has three neighbours itself and must not count as the
                    // other end.
                    Snake = Snake || (End != unsigned(i) && Valence(*this, End) == 3);
                }
            }
            if (!Snake) {
                continue;
            }
            auto InChain = [&](DWORDS2 k) {
                for (int e = 0; e < Chain.Count(); e++) {
                    if (Chain[e] == k) {
                        return true;
                    }
                }
                return false;
            };
            SelEdges.Clear();
            for (int e = 0; e < Chain.Count(); e++) {
                for (const unsigned int End : {Chain[e].V1, Chain[e].V2}) {
                    ForEach(VertNeighbours, End, [&](unsigned int x) {
                        const DWORDS2 k = EdgeKey(End, x);
                        if (InChain(k)) {
                            return;
                        }
                        // Consecutive chain edges share a vertex, so its side edges come up more
                        // than once; this search keeps SelEdges free of duplicates.
                        for (int s = 0; s < SelEdges.Count(); s++) {
                            if (SelEdges[s] == k) {
                                return;
                            }
                        }
                        SelEdges.Add(k);
                    });
                }
            }
            return true;
        }
    }
    return false;
}

// Pairs each odd visible face with another odd face by a breadth-first search across shared edges,
// then collapses the edges crossed on the way. The two end faces lose one edge each and turn even,
// while a face in between loses two and keeps its parity.
void ClusteredMesh::RemoveNGons() {
    DynArray<int> Parent;
    DynArray<DWORDS2> Reach;
    DynArray<unsigned int> Queue, L, F;
    DynArray<DWORDS2> Path, Crossed;
    // Every pairing removes two odd faces; a bound on the restarts keeps a pairing that changes
    // no parity from running forever.
    int Restarts = 0;
    const int MaxRestarts = 2 * Faces.Count() + 16;
    for (int s = 0; s < Faces.Count(); s++) {
        if (!Faces[s].visible || !Odd(*this, unsigned(s))) {
            continue;
        }
        Parent.Clear();
        Reach.Clear();
        for (int f = 0; f < Faces.Count(); f++) {
            // -2 marks a face not yet reached and -1 the start; other values name the face it was
            // reached from. Reach holds the edge crossed to get there.
            Parent.Add(-2);
            Reach.Add(DWORDS2{None, None});
        }
        Parent[s] = -1;
        Queue.Clear();
        Queue.Add(unsigned(s));
        Path.Clear();
        for (int qi = 0; qi < Queue.Count() && Path.Count() == 0; qi++) {
            const unsigned int cur = Queue[qi];
            const int n = ToDA(cur, L);
            Crossed.Clear();
            // Only the start can be odd here, since reaching another odd face ends the search. Its
            // edges whose ends have seven neighbours in total, such as 3 and 4, are preferred; the
            // others are used only if there is none.
            if (Odd(*this, cur)) {
                for (int k = 0; k < n; k++) {
                    const unsigned int p = L[(k + n - 1) % n], c = L[k];
                    if (Valence(*this, p) + Valence(*this, c) == 7) {
                        Crossed.Add(EdgeKey(p, c));
                    }
                }
            }
            if (Crossed.Count() == 0) {
                for (int k = 0; k < n; k++) {
                    Crossed.Add(EdgeKey(L[(k + n - 1) % n], L[k]));
                }
            }
            for (int e = 0; e < Crossed.Count() && Path.Count() == 0; e++) {
                F.Clear();
                ForEach(EdgeFaces, Crossed[e], [&](unsigned int h) { F.Add(h); });
                for (int q = 0; q < F.Count(); q++) {
                    const unsigned int h = F[q];
                    if (h == cur || int(h) >= Parent.Count() || Parent[int(h)] != -2) {
                        continue;
                    }
                    if (Odd(*this, h)) {
                        Path.Add(Crossed[e]);
                        // Walks back to the start, collecting edges. For a route 2 -> 5 -> 9 with
                        // 9 odd, Path gets edge 5-9 and then Reach[5], the edge 2-5; face 2 has
                        // parent -1 and stops the walk.
                        for (int g = int(cur); Parent[g] >= 0; g = Parent[g]) {
                            Path.Add(Reach[g]);
                        }
                        break;
                    }
                    Parent[int(h)] = int(cur);
                    Reach[int(h)] = Crossed[e];
                    Queue.Add(h);
                }
            }
        }
        if (Path.Count() == 0) {
            continue;
        }
        UV_map_Tool *T = uvtool();
        T->UV_WorkMode = 13;
        T->TweakEdges = true;
        T->TweakVerts = T->TweakFaces = false;
        for (int pass = 0; pass < 2; pass++) {
            for (int e = 0; e < Path.Count(); e++) {
                // An earlier collapse may already have removed this edge, so its key is checked
                // first. The second pass retries keys still present after the cleanup.
                if (EdgeFaces.get(Path[e]) != nullptr) {
                    CollapseEdge(Path[e].V1, Path[e].V2);
                }
            }
            Cleanup(false);
        }
        // The limit is fixed from the face count at entry: 100 faces give 216, so the 217th
        // pairing is still carried out and then the method returns.
        if (++Restarts > MaxRestarts) {
            return;
        }
        // The sweep starts again with face 1 (the loop's increment follows).
        s = 0;
    }
}
