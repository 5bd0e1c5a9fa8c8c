// Viewport selection on the clustered mesh: brush collections, edge loops and rings,
// conversions between vertices, edges and faces, sharp edges and connected pieces.
#include "app/retopo/ClusteredMesh.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/retopo/MeshPickTree.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UVUndo.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/KeyState.h"

#include <cmath>
#include <vector>

using comms::cVec3;
using meshwalk::EdgeKey;
using meshwalk::ForEach;
using meshwalk::None;

namespace {

// A set that also keeps its insertion order.
template <class K> class OrderedSet {
public:
    // A duplicate returns false and leaves List untouched, so callers can test and insert in one
    // call. The stored value 1 carries no meaning; only the key's presence counts.
    bool Add(const K &k) {
        if (Set.get(k) != nullptr) {
            return false;
        }
        Set.add(k, 1);
        List.Add(k);
        return true;
    }
    bool Has(const K &k) { return Set.get(k) != nullptr; }
    // Callers walk this by index while still adding to it, which turns the set into a work queue
    // for flood fills.
    DynArray<K> List;

private:
    uni_hash<unsigned char, K, 3517, 512> Set;
};

// Measures straight-line distance from the last pick point, not distance along the surface. A
// point exactly at the radius is outside.
bool WithinBrush(const cVec3 &p) { return (p - PMS.LastPick.Point).Length() < GeneralPen::PenRadius; }

} // namespace

// ---- brush collections

void ClusteredMesh::CollectVertsInBrush(DynArray<unsigned int> &Out) {
    // Without a hovered vertex there is no seed to spread from, so vertices are taken by position
    // alone, connected or not. This branch filters by VisibleVerts; the flood below goes by
    // connection and distance instead.
    if (Hover.Vertex == -1) {
        std::vector<unsigned int> In;
        PickPoints().Within(PMS.LastPick.Point, GeneralPen::PenRadius, In);
        for (unsigned int v : In) {
            if (VisibleVerts.get(int(v))) {
                Out.Add(v);
            }
        }
        return;
    }
    OrderedSet<unsigned int> Marked;
    Marked.Add(unsigned(Hover.Vertex));
    Out.Add(unsigned(Hover.Vertex));
    // Count() is read again on each pass because the body appends to the list. The flood stops at
    // vertices outside the brush, so a patch inside the radius that is joined only through outside
    // vertices is not reached. The seed itself is taken without a distance test.
    for (int i = 0; i < Marked.List.Count(); i++) {
        ForEach(VertNeighbours, Marked.List[i], [&](unsigned int n) {
            if (!Marked.Has(n) && WithinBrush(Verts[int(n)])) {
                Marked.Add(n);
                Out.Add(n);
            }
        });
    }
}

// Floods from the hovered face across shared edges, keeping faces whose centre lies in the brush.
// With no hovered face nothing is added.
void ClusteredMesh::CollectFacesInBrush(DynArray<unsigned int> &Out) {
    if (Hover.Face == -1) {
        return;
    }
    OrderedSet<unsigned int> Marked;
    Marked.Add(unsigned(Hover.Face));
    Out.Add(unsigned(Hover.Face));
    // Two buffers are needed: L is still being walked when the inner callback loads a neighbour's
    // loop into G.
    DynArray<unsigned int> L, G;
    for (int i = 0; i < Marked.List.Count(); i++) {
        LoopOf(Marked.List[i], L);
        // Loops are handled as closed, with the first corner repeated at the end, so the pairs
        // (k-1, k) from k = 1 cover every side, including the closing one.
        for (int k = 1; k < L.Count(); k++) {
            ForEach(EdgeFaces, EdgeKey(L[k - 1], L[k]), [&](unsigned int g) {
                if (Marked.Has(g)) {
                    return;
                }
                LoopOf(g, G);
                // Count() - 1 is the number of corners. Skipping anything below two also keeps the
                // division below away from zero for an empty loop.
                if (G.Count() - 1 < 2) {
                    return;
                }
                cVec3 c(0, 0, 0);
                // Starting at 1 counts the repeated corner once, so the centre is a plain average
                // of the corners.
                for (int e = 1; e < G.Count(); e++) {
                    c += Verts[int(G[e])];
                }
                if (WithinBrush(c / float(G.Count() - 1))) {
                    Marked.Add(g);
                    Out.Add(g);
                }
            });
        }
    }
}

void ClusteredMesh::CollectEdgesInBrush(DynArray<DWORDS2> &Out) {
    if (Hover.EdgeV1 == -1 || Hover.EdgeV2 == -1) {
        return;
    }
    OrderedSet<DWORDS2> Marked;
    const DWORDS2 Start{unsigned(Hover.EdgeV1), unsigned(Hover.EdgeV2)};
    Marked.Add(Start);
    Out.Add(Start);
    for (int i = 0; i < Marked.List.Count(); i++) {
        const DWORDS2 e = Marked.List[i];
        // The flood spreads through both ends of an edge, and each neighbouring edge is judged by
        // its midpoint. A long edge can therefore be left out although one of its ends is inside
        // the brush.
        for (const unsigned int End : {e.V1, e.V2}) {
            ForEach(VertNeighbours, End, [&](unsigned int n) {
                const DWORDS2 k = EdgeKey(End, n);
                if (!Marked.Has(k) && WithinBrush((Verts[int(End)] + Verts[int(n)]) * 0.5f)) {
                    Marked.Add(k);
                    Out.Add(k);
                }
            });
        }
    }
}

// Replaces the vertex selection and its weights together; the two lists must stay the same length,
// since entry i of one belongs to entry i of the other.
void ClusteredMesh::CollectVertsInsidePen(const cVec3 &Centre, float Radius) {
    SelVerts.Clear();
    SelVertWeights.Clear();
    std::vector<unsigned int> In;
    PickPoints().Within(Centre, Radius, In);
    for (unsigned int v : In) {
        if (!VisibleVerts.get(int(v))) {
            continue;
        }
        const float t = (Verts[int(v)] - Centre).Length() / Radius;
        SelVerts.Add(v);
        // Smooth falloff from 1 at the centre to 0 at the radius. Halfway out, t = 0.5 gives 1 -
        // 0.25 * 2.25 = 0.4375.
        SelVertWeights.Add(1.0f - t * t * (2.0f - t) * (2.0f - t));
    }
}

// ---- loops and rings

bool ClusteredMesh::GetEdgeVisibility(unsigned int a, unsigned int b) {
    // One qualifying face is enough to show the edge, and an edge without faces stays hidden.
    bool Shown = false;
    ForEach(EdgeFaces, EdgeKey(a, b), [&](unsigned int f) {
        if (Shown || int(f) >= Faces.Count()) {
            return;
        }
        const MeshFaceInfo &F = Faces[int(f)];
        // In retopo mode the mesh's own flag decides; otherwise the face with the same index in
        // PMS does. Both cases also require the current UV set.
        if (RetopoMode) {
            Shown = F.visible != 0 && F.uvSet == CurUVSet;
        } else {
            Shown = int(f) < PMS.Faces.Count() && PMS.Faces[int(f)].Visible != 0 && F.uvSet == CurUVSet;
        }
    });
    return Shown;
}

// Continues a walk that arrived at Cur from Prev and returns the vertex that goes on most nearly
// straight, or None where the walk must end.
unsigned int ClusteredMesh::GetNextEdge(unsigned int Prev, unsigned int Cur, bool allowIrregular, bool crossSeams) {
    if (Prev == None || Cur == None) {
        return None;
    }
    const int n = VertNeighbours.size(Cur);
    const DWORDS2 In = EdgeKey(Prev, Cur);
    const bool Border = EdgeFaces.size(In) == 1;
    // Inside the surface, an odd number of neighbours leaves no edge directly opposite: 4 passes,
    // 3 or 5 stops unless allowIrregular is set. Border edges skip this parity test, but two or
    // fewer neighbours end either kind of walk.
    if (n <= 2 || (!Border && !allowIrregular && n % 2 != 0)) {
        return None;
    }
    const cVec3 N = int(Cur) < Normals.Count() ? Normals[int(Cur)] : cVec3(0, 0, 0);
    cVec3 Dir = cVec3::Normalize(Verts[int(Cur)] - Verts[int(Prev)]);
    // Removing the part along the normal compares directions within the surface, so a bend over a
    // ridge does not count as a turn. A missing normal is zero and leaves the direction unchanged.
    Dir = Dir - N * cVec3::Dot(Dir, N);
    // Vertices of the faces on the incoming edge: a step to one of them turns into a face.
    OrderedSet<unsigned int> Beside;
    DynArray<unsigned int> L;
    ForEach(EdgeFaces, In, [&](unsigned int f) {
        LoopOf(f, L);
        for (int i = 0; i < L.Count(); i++) {
            Beside.Add(L[i]);
        }
    });
    unsigned int Winner = None;
    float Best = -1.0f;
    ForEach(VertNeighbours, Cur, [&](unsigned int h) {
        // A walk along the border stays on border edges, and an interior walk never turns onto
        // one.
        if (h == Prev || (EdgeFaces.size(EdgeKey(Cur, h)) == 1) != Border) {
            return;
        }
        cVec3 c = cVec3::Normalize(Verts[int(h)] - Verts[int(Cur)]);
        c = c - N * cVec3::Dot(c, N);
        // -100 is below the starting Best of -1, so a vertex beside the incoming edge can never
        // win. On a regular quad grid this rules out both sideways neighbours and leaves only the
        // one straight ahead.
        const float Score = Beside.Has(h) ? -100.0f : cVec3::Dot(c, Dir);
        if (Score > Best) {
            Best = Score;
            Winner = h;
        }
    });
    if (Winner == None || !GetEdgeVisibility(Cur, Winner)) {
        return None;
    }
    if (!crossSeams && Seams.get(EdgeKey(Cur, Winner)) != nullptr) {
        return None;
    }
    // Any other seam meeting at Cur ends the walk, even when crossSeams allows walking along a
    // seam edge.
    bool SeamBeside = false;
    ForEach(VertNeighbours, Cur, [&](unsigned int h) {
        SeamBeside = SeamBeside || (h != Prev && h != Winner && Seams.get(EdgeKey(Cur, h)) != nullptr);
    });
    return SeamBeside ? None : Winner;
}

// Finds the face whose loop runs from b to a and returns its opposite edge. The argument order
// picks the side: with consistently wound faces, swapping a and b gives the face across the edge.
DWORDS2 ClusteredMesh::GetNextEdgeRing(unsigned int a, unsigned int b, bool) {
    const DWORDS2 Miss{None, None};
    DynArray<unsigned int> L;
    bool Found = false;
    DWORDS2 Result = Miss;
    ForEach(EdgeFaces, EdgeKey(a, b), [&](unsigned int f) {
        if (Found) {
            return;
        }
        LoopOf(f, L);
        for (int k = 1; k < L.Count() && !Found; k++) {
            if (L[k - 1] == b && L[k] == a) {
                Found = true;
                // With loop v0 v1 v2 v3 v0, b = v0 and a = v1, k is 1 and the result is {v3, v2}:
                // V1 lies next to b and V2 next to a. A face that is not a quad leaves the miss in
                // place, which ends the ring there.
                if (L.Count() == 5) {
                    Result = DWORDS2{L[(k + 2) % 4], L[(k + 1) % 4]};
                }
            }
        }
    });
    if (Result.V1 == None || !GetEdgeVisibility(Result.V1, Result.V2)) {
        return Miss;
    }
    return Result;
}

namespace {

bool Holds(const DynArray<DWORDS2> &List, const DWORDS2 &e) {
    for (int i = 0; i < List.Count(); i++) {
        if (List[i] == e) {
            return true;
        }
    }
    return false;
}

// One end of a growing chain: the pair it stands on, the edges it met, and whether it is
// closed or reached the selection.
struct ChainSide {
    // The order gives the direction of travel: an edge loop leaves through Second, while a ring
    // enters the face whose loop runs from Second to First.
    unsigned int First, Second;
    OrderedSet<DWORDS2> Met;
    bool Closed = false, Selected = false;
};

// Grows both sides until the step limit, both close, or one meets the selection; Step moves
// a side and answers the new edge (smaller index first), or false when the side cannot move.
template <class StepF>
void GrowChain(ClusteredMesh &M, ChainSide (&Sides)[2], int maxSteps, bool ClosesOnFailure, StepF &&Step) {
    // Keys are normalised so that a match does not depend on the order in which a selected edge
    // stores its ends.
    OrderedSet<DWORDS2> Selection;
    for (int i = 0; i < M.SelEdges.Count(); i++) {
        Selection.Add(EdgeKey(M.SelEdges[i].V1, M.SelEdges[i].V2));
    }
    for (int Iter = 0; Iter < maxSteps; Iter++) {
        for (ChainSide &s : Sides) {
            if (s.Closed) {
                continue;
            }
            DWORDS2 e;
            if (!Step(s, e)) {
                // A loop side that fails is finished. A ring side stays open and is tried again
                // each round, so the step limit can be what ends the growth.
                s.Closed = s.Closed || ClosesOnFailure;
                continue;
            }
            // Meeting its own edge again means this side has come full circle.
            if (!s.Met.Add(e)) {
                s.Closed = true;
                continue;
            }
            // Tested after the edge is stored, so the chain includes the selected edge it reached.
            // If the start edge is selected, a closed loop ends here when it comes back to it.
            if (Selection.Has(e)) {
                s.Selected = true;
                return;
            }
        }
        if (Sides[0].Closed && Sides[1].Closed) {
            return;
        }
    }
}

void TakeChain(ClusteredMesh &M, ChainSide (&Sides)[2], DynArray<DWORDS2> &Out) {
    // When one side reached the selection, only that side is taken, which fills the gap up to it.
    // Otherwise both sides are kept.
    const bool AnySelected = Sides[0].Selected || Sides[1].Selected;
    for (ChainSide &s : Sides) {
        if (AnySelected && !s.Selected) {
            continue;
        }
        for (int i = 0; i < s.Met.List.Count(); i++) {
            if (!Holds(Out, s.Met.List[i])) {
                Out.Add(s.Met.List[i]);
            }
        }
    }
    if (GeneralPen::SymmetryMask != 0) {
        // The count is fixed before appending, so mirrored edges are not mirrored back again.
        const int n = Out.Count();
        for (int i = 0; i < n; i++) {
            const DWORDS2 Opp = M.GetOppPEdge(EdgeKey(Out[i].V1, Out[i].V2));
            if (Opp.V1 != None) {
                Out.Add(Opp);
            }
        }
    }
}

} // namespace

// Walks both ways from the edge. With maxSteps 30 that is at most 30 edges per side plus the
// start, 61 before symmetry adds any.
void ClusteredMesh::GetEdgeList(DWORDS2 Edge, DynArray<DWORDS2> &Out, int maxSteps, bool crossSeams) {
    const unsigned int a = Edge.V1, b = Edge.V2;
    if (a == None || b == None) {
        return;
    }
    Out.Add(Edge);
    ChainSide Sides[2];
    Sides[0].First = a, Sides[0].Second = b;
    Sides[1].First = b, Sides[1].Second = a;
    GrowChain(*this, Sides, maxSteps, true, [&](ChainSide &s, DWORDS2 &e) {
        const unsigned int Next = GetNextEdge(s.First, s.Second, false, crossSeams);
        if (Next == None) {
            return false;
        }
        s.First = s.Second;
        s.Second = Next;
        e = EdgeKey(s.First, s.Second);
        return true;
    });
    TakeChain(*this, Sides, Out);
}

void ClusteredMesh::GetEdgeRing(DWORDS2 Edge, DynArray<DWORDS2> &Out, int maxSteps) {
    const unsigned int a = Edge.V1, b = Edge.V2;
    if (a == None || b == None || Holds(Out, Edge)) {
        return;
    }
    Out.Add(Edge);
    ChainSide Sides[2];
    Sides[0].First = a, Sides[0].Second = b;
    Sides[1].First = b, Sides[1].Second = a;
    GrowChain(*this, Sides, maxSteps, false, [&](ChainSide &s, DWORDS2 &e) {
        const DWORDS2 pq = GetNextEdgeRing(s.First, s.Second, false);
        if (pq.V1 == None) {
            return false;
        }
        // The swap keeps each end on its own rail: V2 follows First and V1 follows Second. The
        // next lookup then runs against the face just crossed and finds the one beyond it.
        s.First = pq.V2;
        s.Second = pq.V1;
        e = EdgeKey(pq.V1, pq.V2);
        return true;
    });
    TakeChain(*this, Sides, Out);
}

namespace {

// Grows a chain from each selected edge and merges the results afterwards. GrowChain reads
// SelEdges as its stopping set, so adding edges during the pass would make later chains depend on
// earlier ones.
template <class GrowF> void ExtendSelectedEdges(ClusteredMesh &M, GrowF &&Grow) {
    OrderedSet<DWORDS2> Visited;
    DynArray<DWORDS2> Chain;
    const int n = M.SelEdges.Count();
    for (int i = 0; i < n; i++) {
        const DWORDS2 e = M.SelEdges[i];
        // An edge already covered by an earlier chain is not grown again.
        if (Visited.Has(EdgeKey(e.V1, e.V2))) {
            continue;
        }
        Chain.Clear();
        Grow(e, Chain);
        for (int k = 0; k < Chain.Count(); k++) {
            Visited.Add(EdgeKey(Chain[k].V1, Chain[k].V2));
        }
    }
    OrderedSet<DWORDS2> Have;
    for (int i = 0; i < M.SelEdges.Count(); i++) {
        Have.Add(EdgeKey(M.SelEdges[i].V1, M.SelEdges[i].V2));
    }
    for (int i = 0; i < Visited.List.Count(); i++) {
        if (Have.Add(Visited.List[i])) {
            M.SelEdges.Add(Visited.List[i]);
        }
    }
}

} // namespace

void ClusteredMesh::SelEdgeLoops() {
    // Holding Ctrl lets loops run along seam edges.
    const bool Cross = _CTRL() != 0;
    ExtendSelectedEdges(*this, [&](DWORDS2 e, DynArray<DWORDS2> &Chain) { GetEdgeList(e, Chain, 30, Cross); });
}

void ClusteredMesh::SelEdgeRings() {
    ExtendSelectedEdges(*this, [&](DWORDS2 e, DynArray<DWORDS2> &Chain) { GetEdgeRing(e, Chain, 3000); });
}

// ---- conversions

int ClusteredMesh::ToEdges() {
    // With only edges selected there is nothing to convert, so the selection is kept and 0
    // returned. Otherwise the old edge selection is replaced, not extended.
    if (SelFaces.Count() == 0 && SelVerts.Count() == 0) {
        return 0;
    }
    UV_Undo::Drop(true);
    SelEdges.Clear();
    OrderedSet<DWORDS2> Have;
    for (int i = 0; i < SelVerts.Count(); i++) {
        const unsigned int v = SelVerts[i];
        ForEach(VertNeighbours, v, [&](unsigned int n) {
            // An edge between two selected vertices is met from both ends but added once.
            if (Have.Add(EdgeKey(v, n))) {
                SelEdges.Add(EdgeKey(v, n));
            }
        });
    }
    DynArray<unsigned int> L;
    for (int i = 0; i < SelFaces.Count(); i++) {
        LoopOf(SelFaces[i], L);
        for (int k = 1; k < L.Count(); k++) {
            if (Have.Add(EdgeKey(L[k - 1], L[k]))) {
                SelEdges.Add(EdgeKey(L[k - 1], L[k]));
            }
        }
    }
    SelVerts.Clear();
    SelVertWeights.Clear();
    SelFaces.Clear();
    return 1;
}

void ClusteredMesh::ToFaces() {
    if (SelEdges.Count() == 0 && SelVerts.Count() == 0) {
        return;
    }
    UV_Undo::Drop(true);
    SelFaces.Clear();
    OrderedSet<unsigned int> Have;
    auto FacesOf = [&](DWORDS2 e) {
        ForEach(EdgeFaces, e, [&](unsigned int f) {
            if (Have.Add(f)) {
                SelFaces.Add(f);
            }
        });
    };
    for (int i = 0; i < SelVerts.Count(); i++) {
        const unsigned int v = SelVerts[i];
        // Faces around a vertex are reached through its edges, so the same face turns up more than
        // once and Have filters the repeats.
        ForEach(VertNeighbours, v, [&](unsigned int n) { FacesOf(EdgeKey(v, n)); });
    }
    for (int i = 0; i < SelEdges.Count(); i++) {
        FacesOf(EdgeKey(SelEdges[i].V1, SelEdges[i].V2));
    }
    SelVerts.Clear();
    SelVertWeights.Clear();
    SelEdges.Clear();
}

void ClusteredMesh::ToVerts() {
    if (SelEdges.Count() == 0 && SelFaces.Count() == 0) {
        return;
    }
    UV_Undo::Drop(true);
    SelVerts.Clear();
    SelVertWeights.Clear();
    OrderedSet<unsigned int> Have;
    for (int i = 0; i < SelEdges.Count(); i++) {
        for (const unsigned int v : {SelEdges[i].V1, SelEdges[i].V2}) {
            if (Have.Add(v)) {
                SelVerts.Add(v);
            }
        }
    }
    DynArray<unsigned int> L;
    for (int i = 0; i < SelFaces.Count(); i++) {
        LoopOf(SelFaces[i], L);
        // Starting at 0 includes the repeated closing corner; Have drops it.
        for (int k = 0; k < L.Count(); k++) {
            if (Have.Add(L[k])) {
                SelVerts.Add(L[k]);
            }
        }
    }
    SelEdges.Clear();
    SelFaces.Clear();
    // Gives each vertex full weight and brings the weight list back to the length of SelVerts.
    SelVertWeights.Add(1.0f, SelVerts.Count());
}

// ---- sharp edges and connected pieces

ClusteredMesh *ClusteredMesh::SelSharp(float Angle) {
    CalcFacesNormals();
    // Angle is in degrees. A dot product below the cosine means a wider angle: for 30 the limit is
    // about 0.866, so faces 45 degrees apart (0.707) are sharp and 20 degrees apart (0.94) are
    // not.
    const float c = std::cos(Angle * float(M_PI) / 180.0f);
    UV_Undo::Drop(false);
    SelEdges.Clear();
    DynArray<unsigned int> Around;
    hash_context All;
    while (auto *Rec = EdgeFaces.next_key(All)) {
        // Each edge once: its faces are gathered at its first record.
        if (EdgeFaces.get(Rec->key) != &Rec->value) {
            continue;
        }
        Around.Clear();
        ForEach(EdgeFaces, Rec->key, [&](unsigned int f) { Around.Add(f); });
        for (int i = 0; i < Around.Count(); i++) {
            for (int j = 0; j < Around.Count(); j++) {
                const unsigned int f = Around[i], g = Around[j];
                // f < g tests each pair once and skips a face against itself. A border edge has a
                // single face, hence no pair, and is never selected.
                if (f < g && cVec3::Dot(Faces[int(f)].normal, Faces[int(g)].normal) < c) {
                    SelEdges.Add(Rec->key);
                }
            }
        }
    }
    MeshChanged = true;
    return this;
}

// Grows the face selection to whole pieces joined through shared edges; faces touching only at a
// corner are not joined. Visibility is not considered.
void ClusteredMesh::ExpandConnectedSelFaces() {
    OrderedSet<unsigned int> Set;
    for (int i = 0; i < SelFaces.Count(); i++) {
        Set.Add(SelFaces[i]);
    }
    DynArray<unsigned int> L;
    for (int i = 0; i < Set.List.Count(); i++) {
        LoopOf(Set.List[i], L);
        for (int k = 1; k < L.Count(); k++) {
            ForEach(EdgeFaces, EdgeKey(L[k - 1], L[k]), [&](unsigned int f) { Set.Add(f); });
        }
    }
    // Rebuilt from the set, so the original faces come first in their old order, without
    // duplicates.
    SelFaces.Clear();
    for (int i = 0; i < Set.List.Count(); i++) {
        SelFaces.Add(Set.List[i]);
    }
}

// Three-way comparison for sorting by ascending Distance. Returning the difference as an int would
// truncate gaps such as 0.3 to 0 and treat them as equal.
int cms_idw_compare(const void *a, const void *b) {
    const float x = static_cast<const IdxDist *>(a)->Distance, y = static_cast<const IdxDist *>(b)->Distance;
    return x > y ? 1 : (x < y ? -1 : 0);
}
