// Elementary topology edits of the clustered mesh. The derived hashes are kept only as far as
// the next edit of the same batch reads them; Cleanup rebuilds them at the batch's end.
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/ScreenProjection.h"
#include "comms/render/cViewer.h"

#include <algorithm>
#include <utility>

using comms::cVec3;
using meshwalk::EdgeKey;
using meshwalk::ForEach;
using meshwalk::None;

namespace {

// The faces of an edge in stored order.
void EdgeFacesOf(ClusteredMesh &M, unsigned int a, unsigned int b, DynArray<unsigned int> &Out) {
    // Out is a snapshot, so callers can change EdgeFaces while they go through the list. The
    // stored order matters, because EraseEdge merges the last two entries while CollapseEdge and
    // SpinSelEdges work on the first two.
    Out.Clear();
    ForEach(M.EdgeFaces, EdgeKey(a, b), [&](unsigned int f) { Out.Add(f); });
}

// The loops repeat until del_elm finds nothing more, so duplicate entries go too, and both
// directions are cleared because each end keeps its own neighbour list.
void Unlink(ClusteredMesh &M, unsigned int a, unsigned int b) {
    while (M.VertNeighbours.del_elm(a, b)) {
    }
    while (M.VertNeighbours.del_elm(b, a)) {
    }
}

// Stores the link under both ends, since ConnectVerts and the other walks start from either one.
// add_uniq keeps repeated calls from piling up duplicates.
void Link(ClusteredMesh &M, unsigned int a, unsigned int b) {
    M.VertNeighbours.add_uniq(a, b);
    M.VertNeighbours.add_uniq(b, a);
}

// A seam mark follows an edge whose end has been renamed. If the target edge is already marked,
// the old mark just disappears, so no edge gets two marks through this path.
void MoveSeam(ClusteredMesh &M, DWORDS2 From, DWORDS2 To) {
    if (M.Seams.get(From) != nullptr) {
        M.Seams.del(From, -1);
        if (M.Seams.get(To) == nullptr) {
            M.Seams.add(To, 1);
        }
    }
}

// Raw loop write: the corners closed by their first entry; an empty list clears the loop.
void WriteLoop(uni_hash<unsigned int, unsigned int, 63241, 256> &H, unsigned int Face, const DynArray<unsigned int> &L) {
    H.del(Face, -1);
    if (L.Count() == 0) {
        return;
    }
    // Corners 5, 7, 9 are stored as 5, 7, 9, 5. Pass the open corner list here; a list that
    // already ends with its first corner would be closed twice.
    for (int i = 0; i < L.Count(); i++) {
        H.add(Face, L[i]);
    }
    H.add(Face, L[0]);
}

// The current viewer's forward axis (looking down -z without one).
cVec3 ViewForward() {
    comms::cViewer *V = GetViewer();
    return V != nullptr ? V->m_Forward : cVec3(0, 0, -1);
}

// One ring pair: the current edge and the edge found across a face, each with its fraction
// measured from its smaller end.
struct RingPair {
    DWORDS2 Edge;
    float F;
    DWORDS2 Found;
    float FoundF;
};

// Steps 1 to 3 of the ring split: the pairs in the order they are found; false when a-b is
// not selected.
bool CollectRing(ClusteredMesh &M, unsigned int a, unsigned int b, float t, DynArray<RingPair> &Pairs) {
    Pairs.Clear();
    const DWORDS2 Start = EdgeKey(a, b);
    bool Selected = false;
    for (int i = 0; i < M.SelEdges.Count() && !Selected; i++) {
        Selected = M.SelEdges[i] == Start;
    }
    if (!Selected) {
        return false;
    }
    uni_hash<int, DWORDS2, 3517, 512> Sel, Visited;
    Sel.hash_size = Visited.hash_size = M.SelEdges.Count() + 4;
    for (int i = 0; i < M.SelEdges.Count(); i++) {
        Sel.add_uniq(M.SelEdges[i], i);
    }
    struct Step {
        DWORDS2 first;
        float second;
    };
    DynArray<Step> Stack;
    // t arrives measured from a, but the pairs measure from V1. With t = 0.25 and a as the larger
    // end, the stored fraction is 0.75, which is the same point on the edge.
    Stack.Add(Step{Start, a == Start.V1 ? t : 1.0f - t});
    while (Stack.Count() > 0) {
        const Step Cur = Stack[Stack.Count() - 1];
        Stack.Del(Stack.Count() - 1, 1);
        // The current edge is marked before the search, otherwise FindConnectiveEdge would return
        // it as its own partner, since it is selected and lies in the same faces.
        Visited.add_uniq(Cur.first, 0);
        // Skip 0 asks for the first face that offers a partner and skip 1 for the second, so the
        // ring grows to both sides of the edge.
        for (int skip = 0; skip < 2; skip++) {
            DWORDS2 Out{0, 0};
            const int r = M.FindConnectiveEdge(Cur.first, Out, skip, Sel, Visited);
            if (r == 0) {
                continue;
            }
            // A positive result means both edges run from V1 to V2 in the same sense across the
            // face, so the fraction carries over; a negative one means they are opposed and it is
            // mirrored, 0.25 becoming 0.75. This keeps the cut from crossing over inside the face.
            const float f = r > 0 ? Cur.second : 1.0f - Cur.second;
            if (Visited.get(Out) == nullptr) {
                Stack.Add(Step{Out, f});
            }
            Pairs.Add(RingPair{Cur.first, Cur.second, Out, f});
        }
    }
    return true;
}

// Selected edge 3-8 with middle vertex 20 turns into 3-20 and 8-20. An edge usually belongs to two
// ring pairs, so this runs twice for it; the second call finds both halves present and changes
// nothing.
void ReplaceByHalves(DynArray<DWORDS2> &Sel, DWORDS2 Edge, unsigned int Mid) {
    for (int i = Sel.Count() - 1; i >= 0; i--) {
        if (Sel[i] == Edge) {
            Sel.Del(i, 1);
        }
    }
    for (const unsigned int End : {Edge.V1, Edge.V2}) {
        const DWORDS2 Half = EdgeKey(End, Mid);
        bool Have = false;
        for (int i = 0; i < Sel.Count() && !Have; i++) {
            Have = Sel[i] == Half;
        }
        if (!Have) {
            Sel.Add(Half);
        }
    }
}

} // namespace

// Takes the face off each side of its closed loop, then frees its id. A side left with no face
// also loses its neighbour link, so VertNeighbours describes only edges that still carry a face.
// The loop must still be stored when this is called, because the sides are read from it.
void ClusteredMesh::EraseFace(unsigned int Face) {
    DynArray<unsigned int> L;
    LoopOf(Face, L);
    if (L.Count() > 0) {
        for (int i = 1; i < L.Count(); i++) {
            const DWORDS2 e = EdgeKey(L[i - 1], L[i]);
            EdgeFaces.del_elm(e, Face);
            if (EdgeFaces.get(e) == nullptr) {
                Unlink(*this, L[i - 1], L[i]);
            }
        }
        FaceVerts.del(Face, -1);
        // The id is handed back only when a loop was stored, so erasing the same face twice does
        // not put it in the free list twice.
        FreeFaces.Add(Face);
    }
    FaceUVs.del(Face, -1);
}

// Removes an edge by merging the last two faces stored on it: D, the last, is dissolved and E, the
// one before, keeps its id and takes over D's other corners. A border edge takes its single face
// with it. An edge without faces is left untouched, neighbour links included.
void ClusteredMesh::EraseEdge(unsigned int a, unsigned int b) {
    DynArray<unsigned int> F;
    EdgeFacesOf(*this, a, b, F);
    if (F.Count() == 0) {
        return;
    }
    const unsigned int D = F[F.Count() - 1];
    bool Rebuilt = false;
    unsigned int E = None;
    if (F.Count() == 1) {
        EraseFace(D);
    } else {
        E = F[F.Count() - 2];
        EraseKeep.Clear();
        EraseGone.Clear();
        EraseKeepUV.Clear();
        EraseGoneUV.Clear();
        DynArray<unsigned int> L;
        ToDA(D, L);
        for (int i = 0; i < L.Count(); i++) {
            EraseGone.Add(L[i]);
            // UVs are read per corner while both faces still have their old loops, which keeps the
            // UV list parallel to the corner list. A corner without a UV becomes -1 cast to
            // unsigned.
            EraseGoneUV.Add(unsigned(GetUvByFID(int(D), int(L[i]))));
        }
        ToDA(E, L);
        for (int i = 0; i < L.Count(); i++) {
            EraseKeep.Add(L[i]);
            EraseKeepUV.Add(unsigned(GetUvByFID(int(E), int(L[i]))));
        }
        const int n = EraseKeep.Count(), m = EraseGone.Count();
        int k = -1;
        unsigned int A = a, B = b;
        // k is the position in E where the shared edge starts, and A is the end that E reaches
        // first. A and B are swapped if E runs from b to a, so the splice below needs just one
        // case.
        for (int i = 0; i < n && k < 0; i++) {
            const unsigned int p = EraseKeep[i], c = EraseKeep[(i + 1) % n];
            if (p == a && c == b) {
                k = i;
            } else if (p == b && c == a) {
                k = i;
                A = b;
                B = a;
            }
        }
        int l = -1;
        for (int i = 0; i < m && l < 0; i++) {
            if (EraseGone[i] == A) {
                l = i;
            }
        }
        // With E = 1,2,3,4, D = 3,2,5,6 and edge 2-3, k is 1, A is 2 and l is 1. E gives 1,2, then
        // D gives 5,6 and E finishes with 3,4. The result 1,2,5,6,3,4 relies on D running along
        // the edge in the opposite direction to E; that is why the m - 2 corners after A leave out
        // both shared ends.
        if (k >= 0 && l >= 0) {
            DynArray<unsigned int> NV, NU;
            for (int i = 0; i <= k; i++) {
                NV.Add(EraseKeep[i]);
                NU.Add(EraseKeepUV[i]);
            }
            for (int j = 1; j <= m - 2; j++) {
                NV.Add(EraseGone[(l + j) % m]);
                NU.Add(EraseGoneUV[(l + j) % m]);
            }
            for (int i = k + 1; i < n; i++) {
                NV.Add(EraseKeep[i]);
                NU.Add(EraseKeepUV[i]);
            }
            if (NV.Count() < 3) {
                EraseFace(E);
            } else {
                WriteLoop(FaceVerts, E, NV);
                WriteLoop(FaceUVs, E, NU); // -1 entries written; Cleanup drops such a loop
                Rebuilt = true;
            }
            if (D != E) {
                EraseFace(D);
            }
            // From here EraseKeep holds the merged outline instead of E's old corners; the
            // relinking at the end of the method reads it.
            EraseKeep.Clear();
            for (int i = 0; i < NV.Count(); i++) {
                EraseKeep.Add(NV[i]);
            }
        }
        (void)B;
    }
    Unlink(*this, a, b);
    // Erasing D unlinked the sides that only D had, although they now belong to E. So links among
    // the outline corners are cleared, in both directions because i and j run over ordered pairs,
    // and then the outline's own sides are linked and registered for E. SpinSelEdges needs this at
    // once, as its ConnectVerts call finds the merged face through these hashes.
    if (Rebuilt) {
        const int n = EraseKeep.Count();
        for (int i = 0; i < n; i++) {
            for (int j = 0; j < n; j++) {
                if (i != j) {
                    while (VertNeighbours.del_elm(EraseKeep[i], EraseKeep[j])) {
                    }
                }
            }
        }
        for (int i = 0; i < n; i++) {
            const unsigned int p = EraseKeep[i], c = EraseKeep[(i + 1) % n];
            Link(*this, p, c);
            EdgeFaces.add_uniq(EdgeKey(p, c), E);
        }
    }
}

// Merges b into a: a moves to the middle of the edge and takes over b's faces, neighbours, seams
// and UV pairs, while b drops out of the loops. The faces on the edge lose a corner first, then
// the remaining faces around b are rewritten.
void ClusteredMesh::CollapseEdge(unsigned int a, unsigned int b) {
    DynArray<unsigned int> F, L, U;
    EdgeFacesOf(*this, a, b, F);
    // b's UV vertices pair with a's in every face holding both; a's go to the UV midpoint.
    DynArray<unsigned int> PairFrom, PairTo;
    for (int i = 0; i < F.Count(); i++) {
        const int uA = GetUvByFID(int(F[i]), int(a)), uB = GetUvByFID(int(F[i]), int(b));
        if (uA < 0 || uB < 0 || uA >= UVVerts.Count() || uB >= UVVerts.Count()) {
            continue;
        }
        bool Seen = false;
        for (int j = 0; j < PairTo.Count(); j++) {
            Seen = Seen || PairTo[j] == unsigned(uA);
        }
        // Two faces often share the same UV vertices, and averaging twice would overshoot. With a
        // at 0 and b at 1 the first pass gives 0.5 and a second would give 0.75, so each UV vertex
        // of a moves only once.
        if (!Seen) {
            UVVerts[uA].u = (UVVerts[uA].u + UVVerts[uB].u) * 0.5f;
            UVVerts[uA].v = (UVVerts[uA].v + UVVerts[uB].v) * 0.5f;
        }
        PairFrom.Add(unsigned(uB));
        PairTo.Add(unsigned(uA));
    }
    EdgeFaces.del(EdgeKey(a, b), -1);
    for (int i = 0; i < F.Count() && i < 2; i++) {
        const unsigned int f = F[i];
        const int n = ToDA(f, L);
        // A triangle would be left with two corners, so it is erased; a face with four or more
        // just drops b.
        if (n < 4) {
            EraseFace(f);
            continue;
        }
        const int m = ToDAUV(f, U);
        for (int k = 0; k < n; k++) {
            const unsigned int p = L[k], c = L[(k + 1) % n];
            if ((p == a && c == b) || (p == b && c == a)) {
                // At is the index of b, whichever way the face runs along the edge. In 4, a, b, 7
                // the match is at k = 1 and b sits at 2. The UV list loses the same index so that
                // the two stay parallel.
                const int At = p == b ? k : (k + 1) % n;
                L.Del(At, 1);
                if (m == n) {
                    U.Del(At, 1);
                }
                break;
            }
        }
        WriteLoop(FaceVerts, f, L);
        if (m > 0) {
            WriteLoop(FaceUVs, f, U);
        }
    }
    cVec3 N = Normals[int(a)] + Normals[int(b)];
    // Opposite normals can cancel to zero, so the +z axis serves as a fallback direction before
    // the normal is used for snapping.
    N.NormalizeSafe(cVec3(0, 0, 1));
    unsigned int Hit = 0;
    Verts[int(a)] = Snap((Verts[int(a)] + Verts[int(b)]) * 0.5f, N, Hit, false);
    Normals[int(a)] = N;
    DynArray<unsigned int> Nb;
    // The neighbours are copied first because the loop below edits VertNeighbours, including
    // entries that involve b.
    ForEach(VertNeighbours, b, [&](unsigned int x) { Nb.Add(x); });
    for (int i = 0; i < Nb.Count(); i++) {
        const unsigned int x = Nb[i];
        if (x == a) {
            continue;
        }
        VertNeighbours.add_uniq(a, x);
        while (VertNeighbours.del_elm(x, b)) {
        }
        VertNeighbours.add_uniq(x, a);
        // Faces are looked up through the old edges of b, which EdgeFaces still lists here. A face
        // reached a second time through its other edge at b no longer contains b, so nothing
        // changes on that visit.
        DynArray<unsigned int> XF;
        EdgeFacesOf(*this, b, x, XF);
        for (int j = 0; j < XF.Count(); j++) {
            const unsigned int f = XF[j];
            LoopOf(f, L);
            UVLoopOf(f, U);
            if (L.Count() == 0) {
                continue;
            }
            bool Changed = false;
            for (int k = 0; k < L.Count(); k++) {
                if (L[k] != b) {
                    continue;
                }
                if (U.Count() == L.Count()) {
                    for (int q = 0; q < PairFrom.Count(); q++) {
                        if (PairFrom[q] == U[k]) {
                            U[k] = PairTo[q];
                            break;
                        }
                    }
                }
                // Only the side arriving at b is checked. If b is the first corner it has no
                // predecessor at k = 0, but its closing copy at the end of the loop does, so that
                // side is not missed.
                if (k > 0) {
                    MoveSeam(*this, EdgeKey(L[k - 1], b), EdgeKey(L[k - 1], a));
                }
                L[k] = a;
                Changed = true;
            }
            if (Changed) {
                // L came from LoopOf and already ends with its first corner, so it is written back
                // entry by entry; WriteLoop would add another closing corner.
                FaceVerts.del(f, -1);
                for (int k = 0; k < L.Count(); k++) {
                    FaceVerts.add(f, L[k]);
                }
                if (U.Count() > 0) {
                    FaceUVs.del(f, -1);
                    for (int k = 0; k < U.Count(); k++) {
                        FaceUVs.add(f, U[k]);
                    }
                }
                // The rewritten face now lies on a's edges for the edits that follow.
                for (int k = 1; k < L.Count(); k++) {
                    // Where a and b both stood in the loop, two neighbouring entries are now a;
                    // such a side has no length and must not be registered as an edge.
                    if (L[k - 1] != L[k]) {
                        EdgeFaces.add_uniq(EdgeKey(L[k - 1], L[k]), f);
                    }
                }
            }
        }
    }
    VertNeighbours.del(b, -1);
    while (VertNeighbours.del_elm(a, b)) {
    }
    EdgeFaces.del(EdgeKey(a, b), -1);
    MeshChanged = true;
}

// Inserts one vertex at fraction t from a towards b into each face on the edge. The result is not
// an edge key: V1 is the new vertex and V2 the last UV vertex made for it. Both are None if no
// face holds the edge, and V2 alone is None if no usable UVs were found.
DWORDS2 ClusteredMesh::SplitEdge(unsigned int a, unsigned int b, float t) {
    DynArray<unsigned int> F, L, U;
    EdgeFacesOf(*this, a, b, F);
    unsigned int NewV = None, NewUV = None;
    for (int i = 0; i < F.Count(); i++) {
        const unsigned int f = F[i];
        const int n = ToDA(f, L);
        const int m = ToDAUV(f, U);
        bool Made = false;
        for (int k = 0; k < L.Count(); k++) {
            const int pk = (k + L.Count() - 1) % L.Count();
            const unsigned int p = L[pk], c = L[k];
            if (!((p == a && c == b) || (p == b && c == a))) {
                continue;
            }
            // The vertex is made at the first matching face and shared by the rest, so the faces
            // stay joined along the edge. A seam on the edge passes to both halves at the same
            // moment.
            if (NewV == None) {
                const cVec3 P = Verts[int(a)] * (1 - t) + Verts[int(b)] * t;
                cVec3 N = Normals[int(a)] * (1 - t) + Normals[int(b)] * t;
                N.NormalizeSafe(cVec3(0, 0, 1));
                unsigned int Hit = 0;
                NewV = GetNewVert(Snap(P, N, Hit, false), N);
                if (Seams.get(EdgeKey(a, b)) != nullptr) {
                    Seams.del(EdgeKey(a, b), -1);
                    Seams.add(EdgeKey(NewV, a), 1);
                    Seams.add(EdgeKey(NewV, b), 1);
                }
            }
            if (m == n && m > 0) {
                unsigned int ua = U[pk], ub = U[k];
                // ua has to belong to a, because t is measured from a. A face that runs from b to
                // a lists the two the other way round.
                if (p == b) {
                    std::swap(ua, ub);
                }
                if (ua < unsigned(UVVerts.Count()) && ub < unsigned(UVVerts.Count())) {
                    const float u = UVVerts[int(ua)].u * (1 - t) + UVVerts[int(ub)].u * t;
                    const float v = UVVerts[int(ua)].v * (1 - t) + UVVerts[int(ub)].v * t;
                    const float du = NewUV != None ? UVVerts[int(NewUV)].u - u : 0;
                    const float dv = NewUV != None ? UVVerts[int(NewUV)].v - v : 0;
                    // Faces that agree on the UV position share one UV vertex. If the interpolated
                    // point is more than about 0.0003 away from the latest one, as across a seam,
                    // this face gets its own.
                    if (NewUV == None || du * du + dv * dv > 1e-7f) {
                        NewUV = unsigned(UVVerts.Add(uv_vertexx{NewV, Faces[int(f)].uvSet, u, v}));
                    }
                    U.Insert(k, NewUV);
                } else {
                    // A placeholder goes in even without usable UVs, so that the UV loop stays as
                    // long as the corner loop.
                    U.Insert(k, None);
                }
            }
            // Splitting side 6-4 of 4,5,6 matches at k = 0 and gives 9,4,5,6, which is the same
            // cyclic order with 9 between 6 and 4. The extra k++ steps past the corner that has
            // just shifted up by one.
            L.Insert(k, NewV);
            Made = true;
            k++;
        }
        if (Made) {
            EdgeFaces.add_uniq(EdgeKey(a, NewV), f);
            EdgeFaces.add_uniq(EdgeKey(b, NewV), f);
            WriteLoop(FaceVerts, f, L);
            if (m > 0) {
                WriteLoop(FaceUVs, f, U);
            }
        }
    }
    // The old link gives way to two new ones. SplitSelEdges calls ConnectVerts right after
    // splitting, and that search starts from the new vertex's neighbours.
    if (NewV != None) {
        Unlink(*this, a, b);
        Link(*this, NewV, a);
        Link(*this, NewV, b);
        MeshChanged = true;
    }
    return DWORDS2{NewV, NewUV};
}

// Cuts a face along a-b. It looks through the faces on a's edges for the first one that also holds
// b and leaves at least three corners on both sides. With testOnly set it only reports whether
// such a face exists.
bool ClusteredMesh::ConnectVerts(unsigned int a, unsigned int b, bool testOnly) {
    DynArray<unsigned int> Nb, F, L, U;
    ForEach(VertNeighbours, a, [&](unsigned int x) { Nb.Add(x); });
    for (int i = 0; i < Nb.Count(); i++) {
        EdgeFacesOf(*this, a, Nb[i], F);
        for (int q = 0; q < F.Count(); q++) {
            const unsigned int f = F[q];
            const int n = ToDA(f, L);
            int j = -1, ja = -1;
            for (int k = 0; k < n; k++) {
                if (L[k] == b && j < 0) {
                    j = k;
                }
                if (L[k] == a && ja < 0) {
                    ja = k;
                }
            }
            if (j < 0 || ja < 0) {
                continue;
            }
            const bool HasUV = ToDAUV(f, U) == n;
            DynArray<unsigned int> L1, U1, L2, U2;
            // Both walks include their two ends. For face 1,2,3,4 with a = 1 and b = 3, L1 is
            // 3,4,1 and L2 is 1,2,3. They are sure to stop, because a and b were both found in the
            // loop above.
            for (int k = j;; k = (k + 1) % n) {
                L1.Add(L[k]);
                U1.Add(HasUV ? U[k] : None);
                if (L[k] == a) {
                    break;
                }
            }
            for (int k = ja;; k = (k + 1) % n) {
                L2.Add(L[k]);
                // The second half's UVs are collected now, while f still has its whole loop; after
                // FromDA and FromDAUV it holds only the first half.
                U2.Add(unsigned(GetUvByFID(int(f), int(L[k]))));
                if (L[k] == b) {
                    break;
                }
            }
            // Two corners mean that a and b are already neighbours in this face, so there is
            // nothing to cut and the search goes on.
            if (L1.Count() <= 2 || L2.Count() <= 2) {
                continue;
            }
            if (!testOnly) {
                FromDA(f, L1);
                if (HasUV) {
                    FromDAUV(f, U1);
                }
                const unsigned int g = GetNewFace(false, Faces[int(f)].layer, CurUVSet);
                FromDA(g, L2);
                if (HasUV) {
                    FromDAUV(g, U2);
                }
                MeshChanged = true;
            }
            return true;
        }
    }
    return false;
}

// Puts `to` in place of `from` in the faces around `from`. `to` keeps its position, but on faces
// that hold both, its UV vertices take the coordinates of `from`. Only loops, UVs and seams are
// rewritten, so the neighbour and edge hashes still list the old ids until they are rebuilt.
void ClusteredMesh::ReplaceVertex(unsigned int from, unsigned int to) {
    DynArray<unsigned int> F, L, U, Done, PairFrom, PairTo;
    EdgeFacesOf(*this, from, to, F);
    for (int i = 0; i < F.Count(); i++) {
        const int uF = GetUvByFID(int(F[i]), int(from)), uT = GetUvByFID(int(F[i]), int(to));
        if (uF < 0 || uT < 0 || uF >= UVVerts.Count() || uT >= UVVerts.Count()) {
            continue;
        }
        bool Seen = false;
        for (int j = 0; j < PairFrom.Count(); j++) {
            Seen = Seen || PairFrom[j] == unsigned(uF);
        }
        if (!Seen) {
            PairFrom.Add(unsigned(uF));
            PairTo.Add(unsigned(uT));
            UVVerts[uT].u = UVVerts[uF].u;
            UVVerts[uT].v = UVVerts[uF].v;
        }
    }
    DynArray<unsigned int> Nb;
    ForEach(VertNeighbours, from, [&](unsigned int x) { Nb.Add(x); });
    for (int i = 0; i < Nb.Count(); i++) {
        EdgeFacesOf(*this, from, Nb[i], F);
        for (int q = 0; q < F.Count(); q++) {
            const unsigned int f = F[q];
            bool Handled = false;
            // A face normally touches `from` along two edges and so turns up twice; Done makes
            // sure it is rewritten once.
            for (int d = 0; d < Done.Count(); d++) {
                Handled = Handled || Done[d] == f;
            }
            if (Handled) {
                continue;
            }
            Done.Add(f);
            LoopOf(f, L);
            UVLoopOf(f, U);
            const bool HasUV = U.Count() == L.Count();
            // Seams are moved before the loop is changed, because the old edge keys are read from
            // it. The side from-to shrinks to nothing, so its mark is dropped rather than moved.
            for (int k = 0; k + 1 < L.Count(); k++) {
                if (L[k] == from) {
                    const unsigned int Next = L[k + 1] == from ? to : L[k + 1];
                    const DWORDS2 e = EdgeKey(from, L[k + 1]);
                    if (Seams.get(e) != nullptr) {
                        Seams.del(e, -1);
                        if (Next != to && Seams.get(EdgeKey(to, Next)) == nullptr) {
                            Seams.add(EdgeKey(to, Next), 1);
                        }
                    }
                }
            }
            for (int k = 0; k < L.Count(); k++) {
                if (L[k] != from) {
                    continue;
                }
                L[k] = to;
                if (HasUV) {
                    for (int p = 0; p < PairFrom.Count(); p++) {
                        if (PairFrom[p] == U[k]) {
                            U[k] = PairTo[p];
                            break;
                        }
                    }
                }
            }
            FaceVerts.del(f, -1);
            for (int k = 0; k < L.Count(); k++) {
                FaceVerts.add(f, L[k]);
            }
            if (HasUV) {
                FaceUVs.del(f, -1);
                for (int k = 0; k < U.Count(); k++) {
                    FaceUVs.add(f, U[k]);
                }
            }
        }
    }
    MeshChanged = true;
}

// Each selected vertex pulls in the vertices closer than 0.01 to it and keeps its own id and
// position. Returns whether anything was merged.
bool ClusteredMesh::WeldSelectedVerts() {
    bool Any = false;
    for (int i = 0; i < SelVerts.Count(); i++) {
        const unsigned int s = SelVerts[i];
        if (s >= unsigned(Verts.Count()) || Verts[int(s)].x >= 10000) {
            continue;
        }
        const cVec3 P = Verts[int(s)];
        for (int v = 0; v < Verts.Count(); v++) {
            if (unsigned(v) != s && (Verts[v] - P).Length() < 0.01f) {
                ReplaceVertex(unsigned(v), s);
                Any = true;
            }
        }
    }
    return Any;
}

// Projects Point onto the edge and returns the fraction from V1. For an edge from (0,0,0) to
// (4,0,0), the point (1,5,0) gives 0.25. The result is not clamped, so (6,0,0) gives 1.5, and a
// caller that needs a point on the edge must limit it. Edges shorter than 0.001 give 0, which
// avoids dividing by almost nothing.
float ClusteredMesh::GetSplitPoint(DWORDS2 Edge, const cVec3 &Point) {
    if (Edge.V1 == None || Edge.V2 == None) {
        return 0;
    }
    const cVec3 A = Verts[int(Edge.V1)], B = Verts[int(Edge.V2)];
    const float Len = (B - A).Length();
    if (Len < 0.001f) {
        return 0;
    }
    return cVec3::Dot(Point - A, (B - A) / Len) / Len;
}

// Turns each selected edge inside the two faces beside it: EraseEdge merges them and ConnectVerts
// cuts the result between two other corners. Edges with fewer than two usable faces stay as they
// are and remain selected.
void ClusteredMesh::SpinSelEdges(bool backwards) {
    DynArray<DWORDS2> Out;
    DynArray<unsigned int> F, L;
    for (int i = 0; i < SelEdges.Count(); i++) {
        const unsigned int lo = std::min(SelEdges[i].V1, SelEdges[i].V2), hi = std::max(SelEdges[i].V1, SelEdges[i].V2);
        EdgeFacesOf(*this, lo, hi, F);
        unsigned int Ends[2] = {None, None};
        for (int q = 0; q < F.Count() && q < 2; q++) {
            const int n = ToDA(F[q], L);
            for (int k = 0; k < n; k++) {
                const unsigned int p = L[k], c = L[(k + 1) % n];
                if ((p == lo && c == hi) || (p == hi && c == lo)) {
                    // Both faces step the same way along their own loops, which gives the
                    // rotation. For 1,2,3,4 and 3,2,5,6 with edge 2-3, forwards picks 4 and 5,
                    // backwards picks 1 and 6. In triangles both choices are the one remaining
                    // corner.
                    Ends[q] = backwards ? L[(k + n - 1) % n] : L[(k + 2) % n];
                    break;
                }
            }
        }
        if (Ends[0] != None && Ends[1] != None) {
            EraseEdge(lo, hi);
            ConnectVerts(Ends[0], Ends[1], false);
            Out.Add(EdgeKey(Ends[0], Ends[1]));
        } else {
            Out.Add(SelEdges[i]);
        }
    }
    SelEdges.Clear();
    for (int i = 0; i < Out.Count(); i++) {
        SelEdges.Add(Out[i]);
    }
    CreateTopoLists();
    CleanupSel();
    MeshChanged = true;
}

// Returns true when the outline can be added: no existing face runs along one of its sides in the
// same direction. Properly joined neighbours use a shared side in opposite directions, so a match
// means that this side is already taken. Fewer than three corners also give true, so callers must
// check the count themselves.
bool ClusteredMesh::CheckImpossibleFace(DynArray<unsigned int> &Corners) {
    const int n = Corners.Count();
    if (n <= 2) {
        return true;
    }
    DynArray<unsigned int> F, L;
    for (int i = 0; i < n; i++) {
        const unsigned int a = Corners[i], b = Corners[(i + 1) % n];
        EdgeFacesOf(*this, a, b, F);
        for (int q = 0; q < F.Count(); q++) {
            const int m = ToDA(F[q], L);
            for (int k = 0; k < m; k++) {
                if (L[k] == a && L[(k + 1) % m] == b) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Looks across the faces of Edge for another selected, unvisited edge. skip passes over that many
// faces that have a candidate, not single edges. Returns 0 if nothing is found, otherwise the
// relative direction of the two edges.
int ClusteredMesh::FindConnectiveEdge(DWORDS2 Edge, DWORDS2 &Out, int skip, uni_hash<int, DWORDS2, 3517, 512> &Selected,
                                      uni_hash<int, DWORDS2, 3517, 512> &Visited) {
    DynArray<unsigned int> F, L;
    EdgeFacesOf(*this, Edge.V1, Edge.V2, F);
    for (int q = 0; q < F.Count(); q++) {
        const int n = ToDA(F[q], L);
        int Sign = -1;
        bool Found = false, Skipped = false;
        for (int k = 0; k < n && !Skipped; k++) {
            const unsigned int p = L[(k + n - 1) % n], c = L[k];
            const DWORDS2 Key = EdgeKey(p, c);
            // The sign flips once for each of the two edges that the loop enters at its V1. In
            // 0,1,2,3, edges 0-1 and 2-3 both end at their larger id, so the result is -1 and the
            // fractions mirror; in 0,1,3,2 the second is walked from 3 to 2 and the result is +1.
            if (Key == Edge && c == Key.V1) {
                Sign = -Sign;
            }
            if (p != c && Selected.get(Key) != nullptr && Visited.get(Key) == nullptr) {
                if (skip > 0) {
                    skip--;
                    Skipped = true;
                    continue;
                }
                // Several candidates in one face: the last in loop order stays in Out.
                Out = Key;
                Found = true;
                if (c == Key.V1) {
                    Sign = -Sign;
                }
            }
        }
        if (Found && !Skipped) {
            return Sign;
        }
    }
    return 0;
}

// Cuts a whole ring of selected edges and joins the new vertices face by face. The pairs are
// collected before the first split, since they name edges of the uncut mesh. A pair is skipped if
// either of its edges could not be split.
void ClusteredMesh::SplitSelEdges(unsigned int a, unsigned int b, float t) {
    DynArray<RingPair> Pairs;
    if (!CollectRing(*this, a, b, t, Pairs)) {
        return;
    }
    uni_hash<unsigned int, DWORDS2, 3517, 512> Mid;
    DynArray<DWORDS2> NewSel;
    for (int i = 0; i < SelEdges.Count(); i++) {
        NewSel.Add(SelEdges[i]);
    }
    // An edge is usually in two pairs, once as the found edge and once as the current one. Mid
    // remembers its new vertex, so the second request reuses it instead of splitting an edge that
    // the loops no longer contain.
    auto SplitOnce = [&](DWORDS2 e, float f) -> unsigned int {
        if (const unsigned int *v = Mid.get(e)) {
            return *v;
        }
        const DWORDS2 r = SplitEdge(e.V1, e.V2, f);
        if (r.V1 == None) {
            return None;
        }
        Mid.add(e, r.V1);
        return r.V1;
    };
    for (int i = 0; i < Pairs.Count(); i++) {
        const RingPair &P = Pairs[i];
        const unsigned int vc = SplitOnce(P.Edge, P.F);
        const unsigned int vf = SplitOnce(P.Found, P.FoundF);
        if (vc == None || vf == None) {
            continue;
        }
        ConnectVerts(vf, vc, false);
        ReplaceByHalves(NewSel, P.Found, vf);
        ReplaceByHalves(NewSel, P.Edge, vc);
    }
    SelEdges.Clear();
    for (int i = 0; i < NewSel.Count(); i++) {
        SelEdges.Add(NewSel[i]);
    }
    MeshChanged = true;
}

// Previews the cut of SplitSelEdges from the same pairs without touching the mesh. The points are
// plain interpolations along the edges, whereas the real split also snaps them, so the final
// vertices can lie slightly elsewhere.
void ClusteredMesh::DrawSplittedSelEdges(unsigned int a, unsigned int b, float t) {
    DynArray<RingPair> Pairs;
    if (!CollectRing(*this, a, b, t, Pairs)) {
        return;
    }
    auto At = [&](DWORDS2 e, float f) { return Verts[int(e.V1)] * (1.0f - f) + Verts[int(e.V2)] * f; };
    constexpr unsigned int Cyan = 0xFF00FFFFu;
    rsEnableZ(false);
    rsRestoreShader();
    for (int i = 0; i < Pairs.Count(); i++) {
        ::rsLine(At(Pairs[i].Found, Pairs[i].FoundF), At(Pairs[i].Edge, Pairs[i].F), Cyan);
    }
    rsFlush(true, true, true, true);
}

// Like ConnectVerts, but the cut follows a path. Both ends must be existing vertices, while points
// between them may have a negative id and are then created. The ids are written back into Path, so
// a later call with the same Path reuses them.
bool ClusteredMesh::ConnectVertsPoly(DynArray<uv_NewVert> &Path, bool testOnly) {
    const int n = Path.Count();
    if (n < 2 || Path[0].vertex < 0 || Path[n - 1].vertex < 0) {
        return false;
    }
    for (int i = 1; i < n - 1; i++) {
        if (Path[i].vertex < 0) {
            Path[i].vertex = int(GetNewVert(Path[i].pos, cVec3(0, 0, 1)));
        }
    }
    const unsigned int Fv = unsigned(Path[0].vertex), Zv = unsigned(Path[n - 1].vertex);
    DynArray<unsigned int> Nb, F, L;
    ForEach(VertNeighbours, Fv, [&](unsigned int x) { Nb.Add(x); });
    for (int i = 0; i < Nb.Count(); i++) {
        EdgeFacesOf(*this, Fv, Nb[i], F);
        for (int q = 0; q < F.Count(); q++) {
            const unsigned int f = F[q];
            const int m = ToDA(f, L);
            int j = -1, jf = -1;
            for (int k = 0; k < m; k++) {
                if (L[k] == Zv && j < 0) {
                    j = k;
                }
                if (L[k] == Fv && jf < 0) {
                    jf = k;
                }
            }
            if (j < 0 || jf < 0) {
                continue;
            }
            DynArray<unsigned int> L1, L2, U1, U2;
            for (int k = j;; k = (k + 1) % m) {
                L1.Add(L[k]);
                if (L[k] == Fv) {
                    break;
                }
            }
            // For face 1,2,3,4 and path 1,9,3, L1 becomes 3,4,1,9 and L2 becomes 1,2,3,9: the
            // inner points are added forwards to one half and backwards to the other, so both keep
            // the winding of the face. With inner points, even neighbouring ends can be joined, as
            // path 1,9,2 gives 1,2,9 for the second half.
            for (int k = 1; k < n - 1; k++) {
                L1.Add(unsigned(Path[k].vertex));
            }
            for (int k = jf;; k = (k + 1) % m) {
                L2.Add(L[k]);
                if (L[k] == Zv) {
                    break;
                }
            }
            for (int k = n - 2; k >= 1; k--) {
                L2.Add(unsigned(Path[k].vertex));
            }
            if (L1.Count() <= 2 || L2.Count() <= 2) {
                continue;
            }
            if (!testOnly) {
                // Both UV lists are looked up before f is rewritten, because the lookup goes by
                // face and f will soon hold only the first half.
                for (int k = 0; k < L1.Count(); k++) {
                    U1.Add(unsigned(GetUvByFID(int(f), int(L1[k]))));
                }
                for (int k = 0; k < L2.Count(); k++) {
                    U2.Add(unsigned(GetUvByFID(int(f), int(L2[k]))));
                }
                FromDA(f, L1);
                FromDAUV(f, U1);
                const unsigned int g = GetNewFace(false, Faces[int(f)].layer, CurUVSet);
                FromDA(g, L2);
                FromDAUV(g, U2);
                MeshChanged = true;
            }
            return true;
        }
    }
    return false;
}

// Creates no face; it puts Corners into a usable order and winding in place, for the caller to
// build from.
void ClusteredMesh::CreateFaceFromVerts(DynArray<unsigned int> &Corners) {
    const int n = Corners.Count();
    if (n == 0) {
        return;
    }
    if (n == 4) {
        auto Per = [&](int i0, int i1, int i2, int i3) {
            const cVec3 &p0 = Verts[int(Corners[i0])], &p1 = Verts[int(Corners[i1])], &p2 = Verts[int(Corners[i2])],
                        &p3 = Verts[int(Corners[i3])];
            return (p1 - p0).Length() + (p2 - p1).Length() + (p3 - p2).Length() + (p0 - p3).Length();
        };
        // Four corners have only three different cyclic orders, and a crossed one is longer than
        // the plain outline. Unit square corners given as (0,0), (1,1), (1,0), (0,1) measure about
        // 4.83, while exchanging the middle two gives 4, so that order is taken. On a tie for the
        // shortest, the given order stays.
        const float A = Per(0, 1, 2, 3), B = Per(0, 2, 1, 3), C = Per(0, 1, 3, 2);
        if (B < A && B < C) {
            std::swap(Corners[1], Corners[2]);
        } else if (C < A && C < B) {
            std::swap(Corners[2], Corners[3]);
        }
    }
    cVec3 Ctr(0, 0, 0);
    for (int i = 0; i < n; i++) {
        Ctr += Verts[int(Corners[i])];
    }
    Ctr /= float(n);
    cVec3 N(0, 0, 0);
    // The summed cross products around the centre give the outline's overall normal, which also
    // works for corners that are not quite flat. If it points along the view direction, the face
    // would show its back to the viewer, so the order is turned round.
    for (int i = 0; i < n; i++) {
        N += cVec3::Cross(Verts[int(Corners[i])] - Ctr, Verts[int(Corners[(i + 1) % n])] - Ctr);
    }
    if (cVec3::Dot(N, ViewForward()) > 0.0f) {
        InvA(Corners);
    }
}

// Tests whether Point lies inside the outline as seen on screen, by counting the sides on one side
// of it: an odd number means inside. Outlines that CheckImpossibleFace rejects count as not hit.
bool ClusteredMesh::CheckPtInVerts(DynArray<unsigned int> &Corners, const cVec3 &Point) {
    const int n = Corners.Count();
    if (n <= 2 || !CheckImpossibleFace(Corners)) {
        return false;
    }
    const cVec3 P = GetWorldToScreenSpace(Point);
    DynArray<cVec3> S;
    for (int i = 0; i < n; i++) {
        S.Add(GetWorldToScreenSpace(Verts[int(Corners[i])]));
    }
    int Count = 0;
    for (int i = 0; i < n; i++) {
        cVec3 A = S[i], B = S[(i + 1) % n];
        if (A.x > B.x) {
            std::swap(A, B);
        }
        // The range is open at the left and closed at the right, so a corner shared by two sides
        // is not counted twice. An upright side has equal x values and fails the range test before
        // the division by B.x - A.x is reached. In a square from 0 to 10, point (5,5) counts only
        // the side at y = 10, so it is inside.
        if (A.x < P.x && P.x <= B.x && P.y < A.y + (B.y - A.y) * (P.x - A.x) / (B.x - A.x)) {
            Count++;
        }
    }
    return (Count & 1) != 0;
}

// Appends the Count nearest vertices that could carry a new face. Out is not cleared first, and it
// stays unchanged if there are too few candidates.
void ClusteredMesh::FindBestNearVerts(DynArray<unsigned int> &Out, const cVec3 &Point, int Count) {
    const cVec3 View = ViewForward();
    DynArray<IdxDist> C;
    for (int v = 0; v < Verts.Count(); v++) {
        if (!VisibleVerts.get(v) || Verts[v].x >= 20000.0f || cVec3::Dot(Normals[v], View) >= 0.0f) {
            continue;
        }
        bool Any = false, Border = false;
        ForEach(VertNeighbours, unsigned(v), [&](unsigned int x) {
            Any = true;
            int fc = 0;
            ForEach(EdgeFaces, EdgeKey(unsigned(v), x), [&](unsigned int) { fc++; });
            Border = Border || fc == 1;
        });
        // Only loose vertices and those on an edge with exactly one face qualify; a vertex whose
        // edges all have two faces has no open side left.
        if (!Any || Border) {
            C.Add(IdxDist{v, (Verts[v] - Point).Length()});
        }
    }
    if (Count <= 0 || C.Count() < Count) {
        return;
    }
    // The stable sort keeps equally distant vertices in index order, so the choice does not change
    // between calls on the same mesh.
    std::stable_sort(C.ToPtr(), C.ToPtr() + C.Count(), [](const IdxDist &x, const IdxDist &y) { return x.Distance < y.Distance; });
    for (int i = 0; i < Count; i++) {
        Out.Add(unsigned(C[i].Index));
    }
    if (Count == 4) {
        cVec3 Ctr(0, 0, 0);
        for (int i = 0; i < 4; i++) {
            Ctr += Verts[C[i].Index];
        }
        Ctr /= 4.0f;
        // Decides between a quad and a triangle. If the point is nearer to the closest vertex than
        // to the centre of the four, the farthest is dropped. In a square of side 2, a point 0.3
        // from a corner along the diagonal is about 1.11 from the centre, so three corners remain.
        if (C[0].Distance < (Ctr - Point).Length()) {
            Out.Del(Out.Count() - 1, 1);
        }
    }
}
