// Edge extrusion and bevel of the clustered mesh.
#include "app/render/DrawHelpers.h"
#include "app/retopo/BevelParam.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UVUndo.h"
#include "app/scene/UndoMaster.h"
#include "app/ui/AskAboutUVset.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"

using comms::cVec3;
using meshwalk::EdgeKey;
using meshwalk::ForEach;
using meshwalk::None;

namespace {

// The end of the selected edges nearest to Point (the first of equals); None without edges.
unsigned int ExtrudeAnchor(ClusteredMesh &M, const cVec3 &Point) {
    unsigned int Best = None;
    float BestD = 0.0f;
    for (int i = 0; i < M.SelEdges.Count(); i++) {
        for (const unsigned int v : {M.SelEdges[i].V1, M.SelEdges[i].V2}) {
            const float d = (M.Verts[int(v)] - Point).Length();
            // The test for None takes the first end whatever its distance, so the starting 0 in
            // BestD is never compared.
            if (Best == None || d < BestD) {
                Best = v;
                BestD = d;
            }
        }
    }
    return Best;
}

// Whether some face of the edge runs from a to b.
bool RunsFromTo(ClusteredMesh &M, unsigned int a, unsigned int b) {
    bool Runs = false;
    DynArray<unsigned int> L;
    ForEach(M.EdgeFaces, EdgeKey(a, b), [&](unsigned int f) {
        M.LoopOf(f, L);
        for (int i = 1; i < L.Count(); i++) {
            Runs = Runs || (L[i - 1] == a && L[i] == b);
        }
    });
    return Runs;
}

int FaceCount(ClusteredMesh &M, DWORDS2 e) { return M.EdgeFaces.size(e); }

int IndexIn(const DynArray<unsigned int> &L, unsigned int x) {
    for (int i = 0; i < L.Count(); i++) {
        if (L[i] == x) {
            return i;
        }
    }
    return -1;
}

} // namespace

// Shifts every end of the selected edges by one offset, from the anchor to Point, and joins each
// edge to its shifted copy with a new four-cornered face. With Make false, or with nothing
// selected, no geometry is added, but the selection is still emptied and the normals and topology
// are rebuilt.
void ClusteredMesh::MakeEdgeExtrude(const cVec3 &Point, bool Make) {
    DynArray<DWORDS2> Outer;
    const unsigned int Anchor = ExtrudeAnchor(*this, Point);
    if (Make && Anchor != None) {
        const cVec3 D = Point - Verts[int(Anchor)];
        uni_hash<unsigned int, unsigned int, 3517, 512> Copy;
        for (int i = 0; i < SelEdges.Count(); i++) {
            for (const unsigned int v : {SelEdges[i].V1, SelEdges[i].V2}) {
                // Selected edges that meet in a vertex must share its copy, or the new faces would
                // come apart there. A chain 1-2, 2-3 therefore gets three new vertices, not four.
                if (Copy.get(v) != nullptr) {
                    continue;
                }
                unsigned int Hit = 0;
                const cVec3 P = Snap(Verts[int(v)] + D, Normals[int(v)], Hit, false);
                // The normal is taken by value because the Adds below may move the array's
                // storage.
                const cVec3 N = Normals[int(v)];
                // Zero normals fill the array up to the vertex count, so that the normal added
                // next has the same index as the vertex added after it.
                Normals.Add(cVec3(0, 0, 0), Verts.Count() - Normals.Count());
                Normals.Add(N);
                Copy.add(v, unsigned(Verts.Add(P)));
            }
        }
        DynArray<unsigned int> L;
        for (int i = 0; i < SelEdges.Count(); i++) {
            const unsigned int a = SelEdges[i].V1, b = SelEdges[i].V2;
            const unsigned int *ca = Copy.get(a), *cb = Copy.get(b);
            if (ca == nullptr || cb == nullptr) {
                continue;
            }
            const unsigned int a2 = *ca, b2 = *cb;
            L.Clear();
            // Neighbouring faces must run along their common edge in opposite directions to face
            // the same way. If a face already goes a to b, the new one is a2, b2, b, a and passes
            // the edge as b to a; otherwise it is a, b, b2, a2.
            if (RunsFromTo(*this, a, b)) {
                L.Add(a2);
                L.Add(b2);
                L.Add(b);
                L.Add(a);
            } else {
                L.Add(a);
                L.Add(b);
                L.Add(b2);
                L.Add(a2);
            }
            FromDA(GetNewFace(true, CurLayer, CurUVSet), L);
            Outer.Add(EdgeKey(a2, b2));
        }
    }
    // The selection moves to the far edges of the new faces, so another extrusion carries on from
    // there.
    SelEdges.Clear();
    SelEdges.AddValues(Outer.ToPtr(), Outer.Count());
    CalcFacesNormals();
    CreateTopoLists();
    MeshChanged = true;
}

void ClusteredMesh::DrawEdgeExtrudePreview(const cVec3 &Point, bool Make) {
    // Only border edges, those with exactly one face, stay selected. This happens even when Make
    // is false, so the call changes the selection as well as drawing. Going backwards keeps a
    // deletion from shifting edges not yet tested.
    for (int i = SelEdges.Count() - 1; i >= 0; i--) {
        if (FaceCount(*this, SelEdges[i]) != 1) {
            SelEdges.Del(i, 1);
        }
    }
    const unsigned int Anchor = ExtrudeAnchor(*this, Point);
    if (!Make || Anchor == None) {
        return;
    }
    const cVec3 D = Point - Verts[int(Anchor)];
    uni_hash<cVec3, unsigned int, 3517, 512> Copy;
    for (int i = 0; i < SelEdges.Count(); i++) {
        for (const unsigned int v : {SelEdges[i].V1, SelEdges[i].V2}) {
            if (Copy.get(v) == nullptr) {
                unsigned int Hit = 0;
                // The offset and the Snap call are the same as in MakeEdgeExtrude, so the outline
                // shows where the new vertices would go.
                Copy.add(v, Snap(Verts[int(v)] + D, Normals[int(v)], Hit, false));
            }
        }
    }
    constexpr unsigned int White = 0xFFFFFFFFu;
    rsEnableZ(false);
    rsRestoreShader();
    for (int i = 0; i < SelEdges.Count(); i++) {
        const cVec3 &a = Verts[int(SelEdges[i].V1)], &b = Verts[int(SelEdges[i].V2)];
        // Both lookups succeed, since the loop above stored a position for each end of every
        // selected edge.
        const cVec3 a2 = *Copy.get(SelEdges[i].V1), b2 = *Copy.get(SelEdges[i].V2);
        ::rsLine(a, b, White);
        ::rsLine(b, b2, White);
        ::rsLine(b2, a2, White);
        ::rsLine(a2, a, White);
    }
    rsFlush(true, true, true, true);
}

// ---- bevel

namespace {

// A pending change of one corner: in this face, vertex from becomes vertex to. Split queues these
// and Replace carries them out.
struct Replacement {
    unsigned int face, from, to;
};

// The state of one bevel, used in a fixed order: Collect, Split for every end, Strips, Junction
// for every end, CarrySeams, Replace. Until Replace runs, the existing faces keep their old
// corners, and the middle steps rely on that because NewOf is keyed by the old vertex.
struct BevelWork {
    ClusteredMesh &M;
    uni_hash<unsigned int, DWORDS2, 3517, 512> Selected;  // edge -> 1
    uni_hash<DWORDS2, unsigned int, 3517, 512> VertEdges; // vertex -> its selected edges
    uni_hash<unsigned int, bi_DWORD, 3517, 512> NewOf;    // (vertex, face) -> new vertex
    DynArray<unsigned int> Ends;
    DynArray<DWORDS2> Edges; // the selected edges, each once
    DynArray<Replacement> Repl;

    explicit BevelWork(ClusteredMesh &Mesh) : M(Mesh) {}

    bool IsSelected(unsigned int a, unsigned int b) { return Selected.get(EdgeKey(a, b)) != nullptr; }
    // x's new vertex in face f, x itself when x was not split there.
    unsigned int New(unsigned int x, unsigned int f) {
        const unsigned int *n = NewOf.get(bi_DWORD{x, f});
        return n != nullptr ? *n : x;
    }
    // The first two faces of an edge; None where missing.
    void TwoFaces(unsigned int a, unsigned int b, unsigned int &A, unsigned int &B) {
        A = B = None;
        int k = 0;
        ForEach(M.EdgeFaces, EdgeKey(a, b), [&](unsigned int f) {
            if (k == 0) {
                A = f;
            } else if (k == 1) {
                B = f;
            }
            k++;
        });
    }

    void Collect();
    void Split(unsigned int c);
    void Strips();
    void Junction(unsigned int c);
    void CarrySeams();
    void Replace();
};

void BevelWork::Collect() {
    uni_hash<unsigned int, unsigned int, 3517, 512> Seen;
    for (int i = 0; i < M.SelEdges.Count(); i++) {
        // EdgeKey puts the two vertices in one fixed order, so an edge selected as (5, 2) and
        // again as (2, 5) is taken once.
        const DWORDS2 e = EdgeKey(M.SelEdges[i].V1, M.SelEdges[i].V2);
        if (Selected.get(e) != nullptr) {
            continue;
        }
        Selected.add(e, 1);
        Edges.Add(e);
        VertEdges.add(e.V1, e);
        VertEdges.add(e.V2, e);
        for (const unsigned int v : {e.V1, e.V2}) {
            if (Seen.get(v) == nullptr) {
                Seen.add(v, 1);
                Ends.Add(v);
            }
        }
    }
}

// Divides the faces around c into groups separated by selected edges and gives each group its own
// copy of c. Faces are only read here; the corner changes are queued in Repl.
void BevelWork::Split(unsigned int c) {
    DynArray<unsigned int> F, Group, Nb, L;
    ForEach(M.VertNeighbours, c, [&](unsigned int x) { Nb.Add(x); });
    for (int i = 0; i < Nb.Count(); i++) {
        ForEach(M.EdgeFaces, EdgeKey(c, Nb[i]), [&](unsigned int f) {
            if (IndexIn(F, f) < 0) {
                Group.Add(unsigned(F.Count()));
                F.Add(f);
            }
        });
    }
    // Faces joined around c by an unselected edge share the smaller group number.
    for (bool Changed = true; Changed;) {
        Changed = false;
        for (int i = 0; i < Nb.Count(); i++) {
            unsigned int A, B;
            TwoFaces(c, Nb[i], A, B);
            if (IsSelected(c, Nb[i]) || A == None || B == None) {
                continue;
            }
            unsigned int &ga = Group[IndexIn(F, A)], &gb = Group[IndexIn(F, B)];
            const unsigned int g = ga < gb ? ga : gb;
            Changed = Changed || ga != g || gb != g;
            ga = gb = g;
        }
    }
    DynArray<unsigned int> Order; // old group number -> new one
    Order.Add(None, F.Count());
    int g = 0;
    for (int i = 0; i < F.Count(); i++) {
        if (Order[int(Group[i])] == None) {
            Order[int(Group[i])] = unsigned(g++);
        }
        Group[i] = Order[int(Group[i])];
    }
    // One group means the selected edges do not separate the faces at c, as at the end of a single
    // selected edge inside the mesh. The vertex stays whole and New returns c itself.
    if (g < 2) {
        return;
    }
    DynArray<cVec3> N, Dir;
    N.Add(cVec3(0, 0, 0), g);
    Dir.Add(cVec3(0, 0, 0), g);
    for (int i = 0; i < F.Count(); i++) {
        N[int(Group[i])] += M.Faces[int(F[i])].normal;
    }
    for (int k = 0; k < g; k++) {
        N[k].Normalize();
    }
    for (int i = 0; i < F.Count(); i++) {
        M.LoopOf(F[i], L);
        for (int s = 1; s < L.Count(); s++) {
            const unsigned int u = L[s - 1], v = L[s];
            if ((u == c || v == c) && IsSelected(u, v)) {
                // Adds the direction in the face plane at right angles to the selected side. For u
                // = (0,0,0), v = (1,0,0) and normal (0,0,1) it is (0,1,0), which points into a
                // face that runs counterclockwise. A group with two selected sides gets the sum of
                // both.
                Dir[int(Group[i])] += cVec3::Cross(cVec3::Normalize(M.Verts[int(u)] - M.Verts[int(v)]), N[int(Group[i])]);
            }
        }
    }
    DynArray<unsigned int> NewV;
    for (int k = 0; k < g; k++) {
        Dir[k].Normalize();
        const cVec3 P = M.Verts[int(c)], Nc = M.Normals[int(c)];
        M.Normals.Add(cVec3(0, 0, 0), M.Verts.Count() - M.Normals.Count());
        M.Normals.Add(Nc);
        // Every copy starts exactly at c, so the new faces have no width yet. The three BevelParam
        // lists grow together, and one index must mean the same vertex in all of them.
        NewV.Add(unsigned(M.Verts.Add(P)));
        BevelParam::Verts.Add(NewV[k]);
        BevelParam::Pos0.Add(P);
        BevelParam::Dir.Add(Dir[k]);
    }
    for (int i = 0; i < F.Count(); i++) {
        const unsigned int n = NewV[int(Group[i])];
        NewOf.add(bi_DWORD{c, F[i]}, n);
        Repl.Add(Replacement{F[i], c, n});
    }
}

// Fills the gap along each selected edge with a face between the copies of its ends on side A and
// on side B. An edge lacking a second face is skipped. All ends must have been split before this.
void BevelWork::Strips() {
    DynArray<unsigned int> L, S;
    for (int i = 0; i < Edges.Count(); i++) {
        const DWORDS2 e = Edges[i];
        unsigned int A, B;
        TwoFaces(e.V1, e.V2, A, B);
        if (A == None || B == None) {
            continue;
        }
        M.LoopOf(A, L);
        for (int s = 1; s < L.Count(); s++) {
            const unsigned int u = L[s - 1], v = L[s];
            if (EdgeKey(u, v) == e) {
                S.Clear();
                // A runs u to v, so the strip starts v to u along it and faces the same way. If u
                // was not split, its two middle entries are equal and go in once, leaving a corner
                // fewer.
                for (const unsigned int x : {New(v, A), New(u, A), New(u, B), New(v, B)}) {
                    if (S.Count() == 0 || S[S.Count() - 1] != x) {
                        S.Add(x);
                    }
                }
                M.FromDA(M.GetNewFace(false, M.Faces[int(A)].layer, M.Faces[int(A)].uvSet), S);
                break;
            }
        }
    }
}

void BevelWork::Junction(unsigned int c) {
    // With two selected edges the strips meet along one common edge at c. From three on they leave
    // a hole between the copies, which this face closes.
    if (VertEdges.size(c) < 3) {
        return;
    }
    DynArray<unsigned int> Nb, L, List;
    ForEach(M.VertNeighbours, c, [&](unsigned int x) { Nb.Add(x); });
    if (Nb.Count() == 0) {
        return;
    }
    unsigned int A, B;
    TwoFaces(c, Nb[0], A, B);
    if (A == None || B == None) {
        return;
    }
    M.LoopOf(A, L);
    bool xToC = false;
    for (int s = 1; s < L.Count(); s++) {
        xToC = xToC || (L[s - 1] == Nb[0] && L[s] == c);
    }
    // Starts in the face that runs from c to Nb[0], given neighbours that run consistently, so the
    // ring is walked in the same sense whichever face is listed first.
    unsigned int Cur = xToC ? B : A;
    if (NewOf.get(bi_DWORD{c, Cur}) == nullptr) {
        return;
    }
    List.Add(New(c, Cur));
    unsigned int Crossed = Nb[0];
    bool Closed = false;
    for (int Sweep = 0; Sweep < 500 && !Closed; Sweep++) {
        bool Moved = false;
        for (int i = 0; i < Nb.Count() && !Closed; i++) {
            // The edge just crossed is passed over, or the walk would step straight back into the
            // face it came from.
            if (Nb[i] == Crossed) {
                continue;
            }
            unsigned int P, Q;
            TwoFaces(c, Nb[i], P, Q);
            // An edge with a missing face means c lies on a border: the ring cannot close, and no
            // face is made.
            if (P == None || Q == None) {
                return;
            }
            if (P != Cur && Q != Cur) {
                continue;
            }
            Cur = P == Cur ? Q : P;
            Crossed = Nb[i];
            Moved = true;
            if (NewOf.get(bi_DWORD{c, Cur}) != nullptr && List[List.Count() - 1] != New(c, Cur)) {
                List.Add(New(c, Cur));
            }
            // The walk is complete once it is back at the first copy. Copies 10, 11, 12 give the
            // list 10, 11, 12, 10, and the repeated last entry is dropped below.
            Closed = List.Count() >= 2 && List[0] == List[List.Count() - 1];
        }
        if (!Moved) {
            break;
        }
    }
    if (!Closed) {
        return;
    }
    List.Del(List.Count() - 1, 1);
    M.FromDA(M.GetNewFace(false, M.Faces[int(Cur)].layer, M.Faces[int(Cur)].uvSet), List);
}

// Marks as seams the new edges that seam sides of the split faces turn into: if (3, 7) is a seam
// and this face's 3 becomes 20, (7, 20) is added. It must run before Replace, while the loops
// still hold the old vertices that New looks up.
void BevelWork::CarrySeams() {
    DynArray<unsigned int> L;
    for (int i = 0; i < Repl.Count(); i++) {
        const unsigned int f = Repl[i].face;
        M.LoopOf(f, L);
        for (int s = 1; s < L.Count(); s++) {
            const DWORDS2 Side = EdgeKey(L[s - 1], L[s]);
            if (M.Seams.get(Side) == nullptr) {
                continue;
            }
            const DWORDS2 Image = EdgeKey(New(L[s - 1], f), New(L[s], f));
            if (!(Image == Side) && M.Seams.get(Image) == nullptr) {
                M.Seams.add(Image, 1);
            }
        }
    }
}

void BevelWork::Replace() {
    DynArray<unsigned int> L, U;
    for (int i = 0; i < Repl.Count(); i++) {
        const Replacement &r = Repl[i];
        // The corners are read afresh for each record, so a face with two split corners keeps the
        // first change when the second is made.
        M.ToDA(r.face, L);
        for (int k = 0; k < L.Count(); k++) {
            if (L[k] == r.from) {
                L[k] = r.to;
            }
        }
        M.FromDA(r.face, L);
        // The face's UV vertices also name their mesh vertex and have to follow the change.
        M.UVLoopOf(r.face, U);
        for (int k = 0; k < U.Count(); k++) {
            if (int(U[k]) < M.UVVerts.Count() && M.UVVerts[int(U[k])].vertex == r.from) {
                M.UVVerts[int(U[k])].vertex = r.to;
            }
        }
    }
}

void ClearBevelLists() {
    BevelParam::Verts.Clear();
    BevelParam::Pos0.Clear();
    BevelParam::Dir.Clear();
}

} // namespace

void ClusteredMesh::MakeBevel(float) {
    UV_Undo::Drop(false);
    ClearBevelLists();
    {
        BevelWork W(*this);
        W.Collect();
        // Every end is split before any strip is built, because a strip needs the copies at both
        // ends of its edge.
        for (int i = 0; i < W.Ends.Count(); i++) {
            W.Split(W.Ends[i]);
        }
        W.Strips();
        for (int i = 0; i < W.Ends.Count(); i++) {
            W.Junction(W.Ends[i]);
        }
        W.CarrySeams();
        W.Replace();
    }
    ParamRecords_Init();
    // The mesh and the lists filled by Split are in place before the dialog opens, since
    // BevelParam::Process is handed to it.
    BevelParam::mesh = this;
    BevelParam::PrevBevel = -1.0f;
    const int Answer = UvSetHooks::ShowModalMessageBox(TextManager::GetText("BevelParam_HINT"), " ",
                                                       StdButtons::OkCancel(), 0, BevPm, nullptr, BevelParam::Process, 0);
    if (Answer == 1) {
        // ExpandClusters floods across EdgeFaces and stops at seams, so the topology is rebuilt
        // first and the seams carried over earlier keep the islands apart.
        CreateTopoLists();
        Cleanup(false);
        ExpandClusters(&Seams);
        CalcFacesNormals();
        SelEdges.Clear();
    } else {
        // Any answer other than 1 gives up the bevel, including the vertices and faces already
        // added above.
        UndoMaster::Undo();
    }
    MeshChanged = true;
    ClearBevelLists();
    BevelParam::mesh = nullptr;
}
