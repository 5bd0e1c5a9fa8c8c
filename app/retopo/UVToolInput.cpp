// The UV tool's mouse and key handlers and their helpers: brush selection, seams and island
// seeds by click, the mirrored pick, the border path search, polygons from point lists and UV
// edge strips.
#include "app/render/IRenderSystem.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/RetopoTool.h"
#include "app/retopo/UVUndo.h"
#include "app/retopo/UVView.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using comms::cVec2;
using comms::cVec3;
using meshwalk::EdgeKey;
using meshwalk::ForEach;

namespace {

// Linear search from the front, giving the first match or -1. Toggle and SelectVert rely on -1 to
// mean not selected, which keeps duplicates out of the selection lists.
template <class T> int IndexIn(const DynArray<T> &List, const T &Value) {
    for (int i = 0; i < List.Count(); i++) {
        if (List[i] == Value) {
            return i;
        }
    }
    return -1;
}

// Adds the brush's elements not yet in Sel or, with Remove, takes out those that are.
template <class T> void Toggle(DynArray<T> &Sel, const DynArray<T> &Brush, bool Remove, DynArray<float> *Weights) {
    for (int i = 0; i < Brush.Count(); i++) {
        const int At = IndexIn(Sel, Brush[i]);
        if (Remove && At >= 0) {
            // Weights runs parallel to Sel, so the same index goes from both. The bounds check
            // covers a weight list shorter than the selection.
            Sel.Del(At, 1);
            if (Weights != nullptr && At < Weights->Count()) {
                Weights->Del(At, 1);
            }
        } else if (!Remove && At < 0) {
            Sel.Add(Brush[i]);
            if (Weights != nullptr) {
                Weights->Add(1.0f);
            }
        }
    }
}

} // namespace

// Applies the brush to the selection: plain replaces, Shift adds, Ctrl removes. OnLMB_Down calls
// it once for the press and OnMMove repeats it while BrushSelecting holds.
void UV_map_Tool::AddSel() {
    const bool Ctrl = _CTRL() != 0;
    // With neither key held, each call starts from an empty selection, so the result is just what
    // the brush covers at that moment. The weights are cleared with the vertices to keep the two
    // lists the same length.
    if (!Ctrl && _SHIFT() == 0) {
        Mesh.SelVerts.Clear();
        Mesh.SelVertWeights.Clear();
        Mesh.SelEdges.Clear();
        Mesh.SelFaces.Clear();
    }
    if (TweakVerts) {
        DynArray<unsigned int> B;
        Mesh.CollectVertsInBrush(B);
        Toggle(Mesh.SelVerts, B, Ctrl, &Mesh.SelVertWeights);
    }
    // Edges and faces are collected only when the hover pick holds an element of that kind. The
    // vertex brush above has no such condition.
    if (TweakEdges && Mesh.Hover.EdgeV1 != -1) {
        DynArray<DWORDS2> B;
        Mesh.CollectEdgesInBrush(B);
        Toggle(Mesh.SelEdges, B, Ctrl, nullptr);
    }
    if (TweakFaces && Mesh.Hover.Face != -1) {
        DynArray<unsigned int> B;
        Mesh.CollectFacesInBrush(B);
        Toggle(Mesh.SelFaces, B, Ctrl, nullptr);
    }
}

// Turns the whole of SelEdges into seams, or with Add false takes them out. The caller must fill
// SelEdges first; MarkIslands does so again for the mirrored chain.
void UV_map_Tool::ClickOnEdge(bool Add) {
    for (int i = 0; i < Mesh.SelEdges.Count(); i++) {
        const DWORDS2 e = EdgeKey(Mesh.SelEdges[i].V1, Mesh.SelEdges[i].V2);
        if (Add) {
            Mesh.Seams.add(e, 1);
        } else {
            Mesh.Seams.del(e, -1);
        }
    }
}

// Toggles a seed: a click on a face that is already a seed removes it, and a click on another face
// adds one. Seeds occupy the first IslandSeeds entries of Islands, and IslandSeeds must change
// together with the list.
void UV_map_Tool::ClickOnFace(const PickResult &Picked) {
    Mesh.DeleteOutlines();
    // Entries past the seeds are dropped first, so the search, the numbering and the Add below see
    // seeds only, and a new seed lands directly after the old ones.
    if (Mesh.Islands.Count() > Mesh.IslandSeeds) {
        Mesh.Islands.Del(Mesh.IslandSeeds, Mesh.Islands.Count() - Mesh.IslandSeeds);
    }
    for (int i = 0; i < Mesh.Islands.Count(); i++) {
        if (Mesh.Islands[i].seedFace == Picked.Face) {
            Mesh.Islands.Del(i, 1);
            Mesh.IslandSeeds--;
            return;
        }
    }
    // The new number is one above the largest in use, so it can't clash after a seed in the middle
    // was removed. Seeds numbered 1 and 4 give 5; an empty list gives 1.
    int Largest = 0;
    for (int i = 0; i < Mesh.Islands.Count(); i++) {
        Largest = std::max(Largest, Mesh.Islands[i].island);
    }
    Mesh.Islands.Add(ClusterInfo{Picked.Face, Largest + 1, nullptr});
    Mesh.IslandSeeds++;
}

// Looks for the counterpart of a pick under the active symmetry planes. Without symmetry the
// default PickResult comes back, and callers test its fields against -1 before using them.
PickResult UV_map_Tool::GetSymmetricalPick(const PickResult &Picked) {
    PickResult r;
    const int m = GeneralPen::SymmetryMask;
    if ((m & 7) == 0) {
        return r;
    }
    cVec2 Cursor;
    GetCursorPos2S(Cursor);
    for (int x = 0; x <= ((m & 1) != 0 ? 1 : 0); x++) {
        for (int y = 0; y <= ((m & 2) != 0 ? 1 : 0); y++) {
            for (int z = 0; z <= ((m & 4) != 0 ? 1 : 0); z++) {
                // Index packs the mirrored axes as bits: 1 for x, 2 for y, 4 for z. The loop
                // limits come from the same bits of the mask, so a mask of 5 visits 4, 1 and 5,
                // and 0, the unmirrored case, is skipped.
                const int Index = x + 2 * y + 4 * z;
                if (Index == 0) {
                    continue;
                }
                if (Picked.EdgeV1 != -1) {
                    const DWORDS2 e = Mesh.GetOppPEdge(DWORDS2{unsigned(Picked.EdgeV1), unsigned(Picked.EdgeV2)});
                    r.EdgeV1 = int(e.V1);
                    r.EdgeV2 = int(e.V2);
                } else {
                    // The pick runs at the same cursor position with the mirrored parameters in
                    // force. The push and the pop must stay paired on the same Index, or the
                    // mirrored state would outlast this pick.
                    GeneralPen::PushSymmParam(Index);
                    r = Mesh.Pick(int(Cursor.x), int(Cursor.y), Picked.Vertex != -1, false, Picked.Face != -1, false,
                                  meshwalk::None);
                    GeneralPen::PopSymmParam(Index);
                }
            }
        }
    }
    return r;
}

// Depth-first search for a short way from From to To along edges with at most one face. It returns
// the length, including the Length walked so far, or FLT_MAX when nothing was found. On success
// the vertices after From are added to Path, ending with To. No visited list is kept, so Depth is
// what ends the recursion: a call with 5 can give a path of at most 6 edges.
float UV_map_Tool::FindConnector(int From, int To, DynArray<uv_NewVert> &Path, int Depth, float Length) {
    if (From < 0 || From >= Mesh.Verts.Count()) {
        return FLT_MAX;
    }
    float Best = FLT_MAX;
    DynArray<uv_NewVert> BestPath;
    bool Done = false;
    ForEach(Mesh.VertNeighbours, unsigned(From), [&](unsigned int n) {
        // An edge with two or more faces lies inside the mesh and can't be part of a border path.
        // The lambda can only return from its own call, so Done turns the remaining neighbours
        // into no-ops.
        if (Done || int(n) >= Mesh.Verts.Count() || Mesh.EdgeFaces.size(EdgeKey(unsigned(From), n)) > 1) {
            return;
        }
        uv_NewVert e;
        e.vertex = int(n);
        e.pos = Mesh.Verts[int(n)];
        const float Cost = Length + (Mesh.Verts[int(n)] - Mesh.Verts[From]).Length();
        // A direct edge is a straight line, so no detour through other neighbours can be shorter,
        // and the search at this level stops here.
        if (int(n) == To) {
            Path.Add(e);
            Best = Cost;
            BestPath.Clear();
            Done = true;
            return;
        }
        if (Depth <= 0) {
            Best = FLT_MAX;
            BestPath.Clear();
            Done = true;
            return;
        }
        // Each branch extends its own copy, so a failed or longer branch leaves Path untouched.
        DynArray<uv_NewVert> Copy;
        Path.CopyArrayTo(Copy);
        Copy.Add(e);
        // Cost goes down as the new starting length, so the results are full lengths and compare
        // directly. With 2.0 walked, an edge of 0.5 and a last edge of 1.0, the call returns 3.5.
        const float c = FindConnector(int(n), To, Copy, Depth - 1, Cost);
        if (c < Best) {
            Best = c;
            Copy.CopyArrayTo(BestPath);
        }
    });
    if (Done) {
        return Best;
    }
    // BestPath already starts with the entries Path came in with, because each Copy was filled
    // from Path, so it can stand in for the whole list.
    if (Best < FLT_MAX) {
        BestPath.CopyArrayTo(Path);
    }
    return Best;
}

// Builds one face from a closed list of points, in which the last entry stands for the first.
// Entries without a valid vertex get a new one, and the indices are written back to Points, which
// ClosingTest reads afterwards. The caller takes the undo record.
void UV_map_Tool::AddPolyLine(DynArray<uv_NewVert> &Points) {
    const unsigned int Face = Mesh.GetNewFace(true, -1, -1);
    if (Points.Count() < 4) {
        return;
    }
    // Points closer than 0.01 to the one before are merged into it. The index stays put after a
    // deletion, so the next point is measured against the same kept predecessor.
    for (int i = 1; i < Points.Count();) {
        if ((Points[i].pos - Points[i - 1].pos).Length() < 0.01f) {
            Points.Del(i, 1);
        } else {
            i++;
        }
    }
    // Four entries are the least that make a face: three corners and the closing repeat of the
    // first.
    if (Points.Count() < 4) {
        return;
    }
    const int n = Points.Count();
    // The last entry is made an exact copy of the first, so the outline closes on one vertex even
    // if the last click was slightly off. It must be repeated below once the first entry has
    // received its vertex.
    Points[n - 1] = Points[0];
    cVec3 c(0, 0, 0);
    for (int i = 1; i < n - 1; i++) {
        c += Points[i].pos;
    }
    c /= float(n - 2);
    // The cross products of all sides around c are summed, so the direction comes from the whole
    // outline and not from one corner, which might be concave or nearly straight.
    cVec3 N(0, 0, 0);
    for (int i = 0; i + 1 < n; i++) {
        N += cVec3::Cross(Points[i].pos - c, Points[i + 1].pos - c);
    }
    // A normal that points along ViewDir means the outline runs the wrong way round for the
    // current view, so the points are reversed while the face is built. Closing the list first
    // keeps it closed after the swap.
    const bool Reversed = cVec3::Dot(N, SurfaceModificator::ViewDir) > 0;
    auto Reverse = [&]() {
        for (int i = 0, j = n - 1; i < j; i++, j--) {
            std::swap(Points[i], Points[j]);
        }
    };
    if (Reversed) {
        Reverse();
    }
    unsigned int Prev = 0;
    for (int i = 0; i < n; i++) {
        // The closing step reuses entry 0, whose vertex was settled in the first pass. Going by
        // the last entry would create a second vertex at the same place and leave the face open.
        uv_NewVert &p = i == n - 1 ? Points[0] : Points[i];
        if (p.vertex < 0 || p.vertex >= Mesh.Verts.Count()) {
            p.vertex = int(Mesh.GetNewVert(p.pos, cVec3(0, 0, 1)));
        }
        const unsigned int v = unsigned(p.vertex);
        // The face list keeps the repeated first vertex, while edges start with the second entry.
        // A quad has 5 entries, so it stores 5 face vertices and 4 edges.
        Mesh.FaceVerts.add(Face, v);
        if (i > 0) {
            Mesh.EdgeFaces.add(EdgeKey(Prev, v), Face);
            Mesh.VertNeighbours.add_uniq(Prev, v);
            Mesh.VertNeighbours.add_uniq(v, Prev);
        }
        Prev = v;
    }
    Points[n - 1] = Points[0];
    // The caller's order is restored, now with vertex indices filled in. ClosingTest depends on
    // that order when it takes entries 2 and 3 as the far side of a quad.
    if (Reversed) {
        Reverse();
    }
    Mesh.Cleanup(false);
    ExpandClusters();
    Mesh.CalcFacesNormals();
    Mesh.MeshChanged = true;
}

// Takes one connected strip out of SelUVEdges per call and marks its edges in Used. Call it again
// with the same Used until it returns false, and leave SelUVEdges unchanged in between, as Used
// goes by index.
bool UV_map_Tool::ExtractStripFromEdges(DynArray<bool> &Used, DynArray<unsigned int> &Strip) {
    Strip.Clear();
    const DynArray<DWORDS2> &E = Mesh.SelUVEdges;
    // A caller may start with an empty Used; missing flags are filled in as false.
    while (Used.Count() < E.Count()) {
        Used.Add(false);
    }
    int Start = -1;
    for (int i = 0; i < E.Count() && Start < 0; i++) {
        if (!Used[i]) {
            Start = i;
        }
    }
    if (Start < 0) {
        return false;
    }
    Used[Start] = true;
    Strip.Add(E[Start].V1);
    Strip.Add(E[Start].V2);
    // The strip grows at both ends, and the scan restarts after each addition because an edge
    // passed over earlier may fit the new end. Edges (1,2), (2,3), (3,1) give 1 2, then 1 2 3,
    // then 3 1 2 3: a closed loop has the same vertex at both ends.
    for (bool Found = true; Found;) {
        Found = false;
        for (int i = 0; i < E.Count() && !Found; i++) {
            if (Used[i]) {
                continue;
            }
            const unsigned int First = Strip[0], Last = Strip[Strip.Count() - 1];
            if (E[i].V1 == First) {
                Strip.Insert(0, E[i].V2);
            } else if (E[i].V2 == First) {
                Strip.Insert(0, E[i].V1);
            } else if (E[i].V1 == Last) {
                Strip.Add(E[i].V2);
            } else if (E[i].V2 == Last) {
                Strip.Add(E[i].V1);
            } else {
                continue;
            }
            Used[i] = true;
            Found = true;
        }
    }
    const unsigned int a = Strip[0], b = Strip[Strip.Count() - 1];
    if (int(a) < Mesh.UVVerts.Count() && int(b) < Mesh.UVVerts.Count()) {
        const float du = Mesh.UVVerts[int(b)].u - Mesh.UVVerts[int(a)].u;
        const float dv = Mesh.UVVerts[int(b)].v - Mesh.UVVerts[int(a)].v;
        // The strip is turned to run toward larger u or v, whichever differs more between its
        // ends. From (0.8, 0.2) to (0.1, 0.4) du is -0.7 and dv is 0.2, so u decides and the strip
        // is reversed. A closed loop has both differences zero and stays as it is.
        if (std::fabs(du) > std::fabs(dv) ? du < 0 : dv < 0) {
            for (int i = 0, j = Strip.Count() - 1; i < j; i++, j--) {
                std::swap(Strip[i], Strip[j]);
            }
        }
    }
    return Strip.Count() > 0;
}

// ---- the handlers

namespace {

bool OverSurface() { return BasicTool::Pick.Picked; }

void UndoRecord() { UV_Undo::Drop(false); }

// Common ending of the edits that erase, collapse or split. It neither recalculates normals nor
// sets MeshChanged; callers that need the normals refreshed do that before calling it.
void Finish(UV_map_Tool &T) {
    T.Mesh.Cleanup(false);
    T.ExpandClusters();
    T.Mesh.CleanupSel();
}

uv_NewVert OnVertex(const ClusteredMesh &M, unsigned int v) {
    uv_NewVert e;
    e.vertex = int(v);
    e.pos = M.Verts[int(v)];
    return e;
}

bool IsVertex(const ClusteredMesh &M, const uv_NewVert &e) { return e.vertex >= 0 && e.vertex < M.Verts.Count(); }

void ClearSelection(ClusteredMesh &M) {
    M.SelVerts.Clear();
    M.SelVertWeights.Clear();
    M.SelEdges.Clear();
    M.SelFaces.Clear();
}

// Adds a vertex once, with its weight, so SelVerts and SelVertWeights stay the same length.
void SelectVert(ClusteredMesh &M, unsigned int v) {
    if (IndexIn(M.SelVerts, v) < 0) {
        M.SelVerts.Add(v);
        M.SelVertWeights.Add(1.0f);
    }
}

// An end on an edge without a vertex gets one by splitting the edge there; false when the
// point lies at or beyond an end of the edge.
bool MakeVertex(ClusteredMesh &M, uv_NewVert &e) {
    if (IsVertex(M, e)) {
        return true;
    }
    if (e.edgeA < 0 || e.edgeB < 0 || e.edgeA >= M.Verts.Count() || e.edgeB >= M.Verts.Count()) {
        return false;
    }
    const DWORDS2 Edge{unsigned(e.edgeA), unsigned(e.edgeB)};
    const float t = M.GetSplitPoint(Edge, e.pos);
    // Written as a negated range test so that a NaN from the split computation is refused as well.
    if (!(t > 0.0f && t < 1.0f)) {
        return false;
    }
    const DWORDS2 r = M.SplitEdge(Edge.V1, Edge.V2, t);
    if (r.V1 == meshwalk::None || int(r.V1) >= M.Verts.Count()) {
        return false;
    }
    // The entry takes the new vertex's own position, which then replaces the clicked point in the
    // later steps.
    e.vertex = int(r.V1);
    e.pos = M.Verts[int(r.V1)];
    return true;
}

void AfterCut(UV_map_Tool &T) {
    T.Mesh.CalcFacesNormals();
    T.Mesh.Cleanup(false);
    T.ExpandClusters();
    T.Mesh.MeshChanged = true;
}

// The closing test on entries 0 and B of the polygon being built.
void ClosingTest(UV_map_Tool &T, int B) {
    ClusteredMesh &M = T.Mesh;
    DynArray<uv_NewVert> &P = T.NewPoly;
    // 1. A cut from or to a point on an edge.
    if (P[0].edgeA >= 0 || P[B].edgeA >= 0) {
        // MakeVertex changes both P and the mesh, so the points are kept aside before the undo
        // record and the splits.
        DynArray<uv_NewVert> Kept;
        P.CopyArrayTo(Kept);
        UndoRecord();
        // If the first end can't be made a vertex, the second isn't tried. Whatever was split by
        // then is taken back by the undo below.
        const bool Ends = MakeVertex(M, P[0]) && MakeVertex(M, P[B]);
        if (Ends && M.ConnectVertsPoly(P, false)) {
            const uv_NewVert End = OnVertex(M, unsigned(P[B].vertex));
            // After a successful cut the next one starts where this one ended: the first copy of
            // the end point is fixed and the second is the entry that follows the cursor.
            P.Clear();
            P.Add(End);
            P.Add(End);
            AfterCut(T);
            return;
        }
        // The refused cut's splits are taken back. The undo empties NewPoly; the points come
        // back as placed, since the vertices made for them went with the undo.
        UndoMaster::Undo();
        Kept.CopyArrayTo(P);
    } else if (IsVertex(M, P[0]) && IsVertex(M, P[B]) &&
               M.ConnectVerts(unsigned(P[0].vertex), unsigned(P[B].vertex), true)) {
        // 2. A cut between two vertices of one face.
        UndoRecord();
        M.ConnectVertsPoly(P, false);
        AfterCut(T);
        P.Clear();
        return;
    }
    // 3. Back on the first point: the polygon.
    if ((P[B].pos - P[0].pos).Length() < 1e-10f) {
        // The polygon closes only on a practically identical position, so the closing point has to
        // be an exact copy of the first and not merely near it.
        UndoRecord();
        T.AddPolyLine(P);
        T.NewPolyPenRadius = GeneralPen::PenRadius;
        // AddPolyLine may have merged points, so the count is checked again: only a full quad can
        // continue the strip. A single face on the edge from P[2] to P[3] means it is still a
        // border edge, and further quads can attach there.
        if (T.UV_WorkMode == 4 && P.Count() == 5 && IsVertex(M, P[2]) && IsVertex(M, P[3]) &&
            M.EdgeFaces.size(EdgeKey(unsigned(P[2].vertex), unsigned(P[3].vertex))) == 1) {
            // The strip grows from the far side of the quad just made.
            const uv_NewVert e2 = P[2], e3 = P[3];
            // Entries 2 and 3 already hold e2 and e3, so the list becomes e3, e2, e2, e3, e3. That
            // is the same layout BuildPolygon sets up from a selected edge, with the new quad
            // lying flat on its base.
            P[0] = e3;
            P[1] = e2;
            P[4] = e3;
        } else {
            P.Clear();
        }
        return;
    }
    // 4. Closed along border edges.
    if (IsVertex(M, P[0]) && IsVertex(M, P[B])) {
        bool AllVerts = true;
        for (int i = 0; i < P.Count(); i++) {
            AllVerts = AllVerts && IsVertex(M, P[i]);
        }
        // The search runs from the last point back to the first along border edges, and a path
        // found is appended to P, which closes the outline. It is skipped when more than three
        // points are all existing vertices.
        if (!(AllVerts && B > 2) && T.FindConnector(P[B].vertex, P[0].vertex, P, 5, 0.0f) < FLT_MAX) {
            UndoRecord();
            T.AddPolyLine(P);
            P.Clear();
            return;
        }
    }
    // 5. The point is fixed; a new entry follows the cursor (copied first: Add may move P).
    const uv_NewVert Last = P[P.Count() - 1];
    P.Add(Last);
}

// Handles a click while polygons are built. In mode 3 points are placed one by one and ClosingTest
// decides after each; otherwise a quad is raised from the first selected edge and kept as exactly
// five entries.
void BuildPolygon(UV_map_Tool &T) {
    DynArray<uv_NewVert> &P = T.NewPoly;
    if (T.UV_WorkMode == 3) {
        if (P.Count() < 2) {
            if (P.Count() == 1) {
                // The second entry starts as a copy of the first and becomes the one that follows
                // the cursor. The copy is made before Add, which may move the array.
                const uv_NewVert First = P[0];
                P.Add(First);
            }
        } else {
            ClosingTest(T, P.Count() - 1);
        }
        return;
    }
    if (P.Count() == 5) {
        // Method 3 needs two clicks per quad: the first switches QuadSide to 1 and leaves the
        // points alone, the second resets it and closes the quad.
        if (T.EdgeExtrudeMethod == 3 && T.QuadSide == 0) {
            T.QuadSide = 1;
            return;
        }
        if (T.EdgeExtrudeMethod == 3) {
            T.QuadSide = 0;
        }
        ClosingTest(T, 4);
        return;
    }
    P.Clear();
    ClusteredMesh &M = T.Mesh;
    if (M.SelEdges.Count() > 0) {
        const DWORDS2 e = M.SelEdges[0];
        if (int(e.V1) < M.Verts.Count() && int(e.V2) < M.Verts.Count()) {
            const uv_NewVert p = OnVertex(M, e.V1), q = OnVertex(M, e.V2);
            // Entries 0 and 1 are the base edge, 2 and 3 its far side, and 4 the closing copy of
            // 0. At first the far side lies on the base, in the order that makes p q q p a proper
            // outline.
            P.Add(p);
            P.Add(q);
            P.Add(q);
            P.Add(p);
            P.Add(p);
            T.NewPolyPenRadius = GeneralPen::PenRadius;
        }
    }
}

// The seeds and seams of the UV modes; true when a face or an edge chain was handled.
bool MarkIslands(UV_map_Tool &T) {
    ClusteredMesh &M = T.Mesh;
    const PickResult Picked = M.Hover;
    bool Done = false;
    if (Picked.Face != -1) {
        UndoRecord();
        T.ClickOnFace(Picked);
        const PickResult s = T.GetSymmetricalPick(Picked);
        // A face that is its own mirror image must be left out, since a second ClickOnFace on it
        // would remove the seed just placed.
        if (s.Face != -1 && s.Face != Picked.Face) {
            T.ClickOnFace(s);
        }
        Done = true;
    }
    if (M.SelEdges.Count() > 0) {
        const bool Ctrl = _KEY(17) != 0;
        UndoRecord();
        T.ClickOnEdge(!Ctrl);
        const PickResult s = T.GetSymmetricalPick(Picked);
        if (s.EdgeV1 != -1 && (s.EdgeV1 != Picked.EdgeV1 || s.EdgeV2 != Picked.EdgeV2)) {
            // ClickOnEdge works from SelEdges, so the mirrored chain is gathered into that list
            // before the second call.
            M.GetEdgeList(DWORDS2{unsigned(s.EdgeV1), unsigned(s.EdgeV2)}, M.SelEdges,
                          T.UV_WorkMode == 1 ? UV_map_Tool::EdgesWidth : 300, Ctrl);
            T.ClickOnEdge(!Ctrl);
        }
        Done = true;
    }
    if (Done) {
        M.MeshChanged = true;
        T.ExpandClusters();
        M.DeleteOutlines();
    }
    return Done;
}

} // namespace

// Runs the possible actions of a left press in a fixed order. Steps that return true end the
// press; caps, free points, strokes, deletions and edge edits let it go on to later steps. Most
// editing steps take their undo record before they touch the mesh.
bool UV_map_Tool::OnLMB_Down() {
    ClusteredMesh &M = Mesh;
    const cVec3 P = BasicTool::Pick.Point;
    // 1. The reference's gizmo takes the press.
    if (ProcessMRSLMB()) {
        return true;
    }
    Dragging = false;
    // 3.
    if (UV_WorkMode <= 2 && MarkIslands(*this)) {
        return true;
    }
    Dragging = false;
    // 5. Caps.
    if (AllowCapHoles() && OverSurface()) {
        DynArray<unsigned int> Hole;
        M.FindBestHole(Hole, P);
        // Fewer than three vertices can't bound a face. Shift closes the hole with a single face;
        // without it a new vertex at the cursor is passed along for the cap.
        if (Hole.Count() > 2) {
            UndoRecord();
            if (_SHIFT() != 0) {
                M.CreateSingleFaceFromCap(Hole, meshwalk::None);
            } else {
                M.CreateFaceFromCap(Hole, M.GetNewVert(P, SurfaceModificator::LastNormal));
            }
        }
    }
    // 6. Free points.
    if (AllowAddFreeVerts() && OverSurface()) {
        UndoRecord();
        M.LooseVerts.Add(M.GetNewVert(P, SurfaceModificator::LastNormal));
        M.UpdatePosVisibility();
    }
    // 7.
    if (M.SelEdges.Count() == 0) {
        ClearModes();
    }
    // 8. Select and operate.
    if (AllowAdditiveSelection()) {
        if (ExtrudeRequested != 0 && OverSurface()) {
            UndoRecord();
            M.MakeEdgeExtrude(P, true);
            ExpandClusters();
            return true;
        }
        if (!SplitPreviewOn && TransformSelection == 0 && GeneralPen::SelectionMode == 0) {
            // The record is taken once at the press. The repeated AddSel calls from OnMMove take
            // none, so one sweep of the brush is one undo step.
            UV_Undo::Drop(true);
            AddSel();
            BrushSelecting = true;
            return true;
        }
    }
    // 9. Strokes; away from the surface a slice.
    if (UV_WorkMode == 12 && _NAVY() == 0) {
        if (OverSurface()) {
            UndoRecord();
            DrawnLines &L = Lines;
            const bool Ctrl = _CTRL() != 0;
            // With no stroke point under the cursor, a stroke that has a point within 8 pixels of
            // the press becomes the selected one. With a point hovered and no Ctrl, that point is
            // picked up for dragging.
            if (L.hoverPoint == -1) {
                for (int i = 0; i < L.strokes.Count(); i++) {
                    const DynArray<OneDrawnPoint> &Pts = L.strokes[i]->points;
                    for (int k = 0; k < Pts.Count(); k++) {
                        if (GetScreenDistance(Pts[k].pos, P) < 8.0f) {
                            L.selStroke = i;
                            break;
                        }
                    }
                }
            } else if (L.hoverStroke != -1 && !Ctrl) {
                L.dragging = 1;
                L.dragStroke = L.selStroke = L.hoverStroke;
                L.dragPoint = L.hoverPoint;
            }
            // The order matters: Ctrl first tries to break a stroke, then to end one, and only
            // when both refuse does it continue a stroke with a new point.
            if (Ctrl && !L.TryToBreakStroke() && !L.TryToEndStroke(P)) {
                L.TryToContinueStroke(P);
                L.AddPoint(P, M.Hover.Vertex);
            }
        } else {
            Lines.dragging = 1;
            Lines.dragPoint = -1;
            Lines.dragStroke = -1;
            Lines.selStroke = -1;
            // Only the start is stored here. OnLMB_Up makes the slice once DrawingSlice is set,
            // even if the release happens over the surface.
            GetCursorPos2S(SliceStart);
            DrawingSlice = true;
        }
    }
    // 10. Delete polygons.
    if (UV_WorkMode == 5) {
        UndoRecord();
        for (int i = 0; i < M.SelFaces.Count(); i++) {
            M.EraseFace(M.SelFaces[i]);
        }
        M.Cleanup(false);
        ExpandClusters();
    }
    // 11. Drags.
    if (AllowVertsDrag() || AllowEdgesSlide()) {
        if (!OverSurface()) {
            return true;
        }
        UndoRecord();
        Dragging = true;
        // The anchor is the surface point of the press. OnMMove measures the drag from it and uses
        // its depth to turn the cursor back into a world position.
        DragAnchor = P;
        return true;
    }
    // 12.
    if (AllowAddPoly() && OverSurface()) {
        BuildPolygon(*this);
        return true;
    }
    // 13. The ring split.
    if (SplitPreviewOn && M.SelEdges.Count() > 0) {
        UndoRecord();
        M.SplitSelEdges(unsigned(SplitEdgeV1), unsigned(SplitEdgeV2), SplitFraction);
        M.CalcFacesNormals();
        Finish(*this);
        SplitPreviewOn = false;
    }
    // 14.
    if (AllowEraseEdges()) {
        UndoRecord();
        for (int i = 0; i < M.SelEdges.Count(); i++) {
            M.EraseEdge(M.SelEdges[i].V1, M.SelEdges[i].V2);
        }
        Finish(*this);
    }
    // 15.
    if (AllowCollapseEdges()) {
        UndoRecord();
        for (int i = 0; i < M.SelEdges.Count(); i++) {
            M.CollapseEdge(M.SelEdges[i].V1, M.SelEdges[i].V2);
        }
        Finish(*this);
    }
    return false;
}

namespace {

// The one selected vertex lands on the picked vertex when that lies within 8 pixels.
void WeldSnap(ClusteredMesh &M) {
    const int h = M.Hover.Vertex;
    if (M.SelVerts.Count() != 1 || h < 0 || h >= M.Verts.Count()) {
        return;
    }
    const int s = int(M.SelVerts[0]);
    if (h != s && s < M.Verts.Count() && GetScreenDistance(M.Verts[s], M.Verts[h]) < 8.0f) {
        // Only the position is copied, which makes the two coincide exactly. The welding itself is
        // left to the WeldSelectedVerts call that follows in both release handlers.
        M.Verts[s] = M.Verts[h];
    }
}

} // namespace

bool UV_map_Tool::OnLMB_Up() {
    ClusteredMesh &M = Mesh;
    if (CheckIfInViewer()) {
        return true;
    }
    // 2. Strokes: the slice closes, else the stroke ends.
    if (UV_WorkMode == 12 && DrawingSlice) {
        UndoRecord();
        cVec2 End;
        GetCursorPos2S(End);
        if (GeneralPen::ShiftConstraintMode > 0) {
            CorrectSlice(End);
        }
        // The cursor and the projections the slice is cut under both count y downward.
        Lines.AddSlice(SliceStart.x, SliceStart.y, End.x, End.y);
        DrawingSlice = false;
        Lines.dragging = 0;
    } else if (UV_WorkMode == 12) {
        if (_CTRL() == 0) {
            Lines.EndStroke();
        }
        Lines.OnUp();
    }
    if (AllowVertsDrag()) {
        M.CalcFacesNormals();
        M.MeshChanged = true;
    }
    // Only a single dragged vertex can weld. Cleanup and the cluster update are needed only when
    // WeldSelectedVerts reports a change.
    if (Dragging && M.SelVerts.Count() == 1) {
        WeldSnap(M);
        if (M.WeldSelectedVerts()) {
            M.Cleanup(false);
            M.CalcFacesNormals();
            ExpandClusters();
        }
        M.MeshChanged = true;
    }
    if (AllowEdgesSlide() && Dragging) {
        M.Cleanup(false);
        M.CalcFacesNormals();
        ExpandClusters();
    }
    return false;
}

// A right press makes a face from nearby points if the mode allows it, otherwise it starts a drag.
// One undo record covers both.
bool UV_map_Tool::OnRMB_Down() {
    ClusteredMesh &M = Mesh;
    const cVec3 P = BasicTool::Pick.Point;
    // The flags are reset before the early return, so a press off the surface can't leave an older
    // drag or temporary selection active.
    Dragging = TempRMBSelection = SlideByRMB = false;
    if (!OverSurface()) {
        return true;
    }
    UndoRecord();
    // 2. A face from the points around the cursor.
    if (AllowAddFreeVerts() && M.Hover.Vertex == -1 && _ALT() == 0) {
        DynArray<unsigned int> Near;
        M.FindBestNearVerts(Near, P, _SHIFT() != 0 ? 3 : 4);
        M.CreateFaceFromVerts(Near);
        if (Near.Count() > 2 && M.CheckPtInVerts(Near, P)) {
            M.SelFaces.Clear();
            const unsigned int f = M.GetNewFace(true, -1, -1);
            for (int i = 0; i < Near.Count(); i++) {
                M.FaceVerts.add(f, Near[i]);
            }
            // The first vertex is repeated at the end, the same closed form AddPolyLine stores.
            M.FaceVerts.add(f, Near[0]);
            M.CreateTopoLists();
            M.CalcFacesNormals();
            M.Cleanup(false);
            ExpandClusters();
            M.MeshChanged = true;
            return false;
        }
    }
    // 3. A drag of the picked element.
    Dragging = true;
    DragAnchor = P;
    const PickResult &H = M.Hover;
    // Without additive selection the drag replaces the selected vertices by those of the hovered
    // element, trying vertex, edge and face in that order.
    if (!AllowAdditiveSelection()) {
        M.SelVerts.Clear();
        M.SelVertWeights.Clear();
        if (H.Vertex >= 0) {
            SelectVert(M, unsigned(H.Vertex));
        } else if (H.EdgeV1 >= 0 && H.EdgeV2 >= 0) {
            SelectVert(M, unsigned(H.EdgeV1));
            SelectVert(M, unsigned(H.EdgeV2));
        } else if (H.Face >= 0) {
            DynArray<unsigned int> L;
            M.ToDA(unsigned(H.Face), L);
            for (int i = 0; i < L.Count(); i++) {
                SelectVert(M, L[i]);
            }
        }
    } else if (AllowSelEdges()) {
        SlideByRMB = true;
        // An existing edge selection is kept and slid as a whole. Only an empty one borrows the
        // hovered edge, and TempRMBSelection marks it so that OnRMB_Up clears it again.
        if (M.SelEdges.Count() == 0 && H.EdgeV1 >= 0 && H.EdgeV2 >= 0) {
            M.SelEdges.Add(DWORDS2{unsigned(H.EdgeV1), unsigned(H.EdgeV2)});
            TempRMBSelection = true;
        }
    } else if (AllowSelVerts() && M.SelVerts.Count() == 0 && H.Vertex >= 0) {
        SelectVert(M, unsigned(H.Vertex));
        TempRMBSelection = true;
    }
    return true;
}

bool UV_map_Tool::OnRMB_Up() {
    ClusteredMesh &M = Mesh;
    if (AllowCapHoles() && OverSurface()) {
        DynArray<unsigned int> Hole;
        M.FindBestHole(Hole, BasicTool::Pick.Point);
        if (Hole.Count() > 2) {
            UndoRecord();
            M.CreateSingleFaceFromCap(Hole, meshwalk::None);
        }
    }
    auto DropTemp = [&]() {
        if (TempRMBSelection) {
            ClearSelection(M);
            TempRMBSelection = false;
        }
    };
    // The snap and weld read SelVerts, so the temporary selection may be dropped only after them.
    if (Dragging && M.SelVerts.Count() == 1) {
        WeldSnap(M);
        if (M.WeldSelectedVerts()) {
            M.Cleanup(false);
            M.CalcFacesNormals();
            ExpandClusters();
        }
        DropTemp();
        return true;
    }
    DropTemp();
    if (M.RetopoMode && !OverSurface()) {
        ShowToolMenu();
    }
    return false;
}

// Continues what a press began: brush selection, a drag or a stroke. It checks the button state
// itself and so ends a selection or drag whose release never reached the handlers.
bool UV_map_Tool::OnMMove() {
    ClusteredMesh &M = Mesh;
    const bool Navy = _NAVY() != 0;
    // 1. Brush selection.
    if (_KEY(1) == 0 || Navy || !AllowAdditiveSelection() || SplitPreviewOn) {
        BrushSelecting = false;
    } else if (TransformSelection == 0 && BrushSelecting) {
        AddSel();
        return true;
    }
    // 2. Drags.
    if (Dragging) {
        if ((_KEY(1) == 0 && _KEY(2) == 0) || Navy) {
            Dragging = false;
        } else if (AllowSmooth()) {
            M.SmoothSelected(KeepEdgesWhileSmoothing, true);
            M.CollectVertsInsidePen(BasicTool::Pick.Point, GeneralPen::PenRadius);
        } else {
            cVec2 Cursor;
            GetCursorPos2S(Cursor);
            // The anchor is projected, its screen x and y are replaced by the cursor's and the
            // depth is kept, so the unprojected point lies at the anchor's depth and the drag runs
            // parallel to the screen.
            cVec3 W = DragAnchor;
            WorldToScreenSpace2(W);
            // The cursor and the screen projections both count y downward from the viewport's top.
            W.x = Cursor.x;
            W.y = Cursor.y;
            ScreenToWorldSpace(W);
            // A failed unprojection can give infinite or NaN coordinates, which would spread into
            // the vertices. An unchanged point is skipped too.
            if (std::isfinite(W.x) && std::isfinite(W.y) && std::isfinite(W.z) && !(W == DragAnchor)) {
                if (AllowEdgesSlide()) {
                    // Sliding gets the press point and the current point each time, so the anchor
                    // stays. Moving applies only the step since the last event, so the anchor
                    // advances; otherwise earlier steps would be added again.
                    M.SlideEdges(DragAnchor, W);
                } else {
                    M.MoveSelected(W - DragAnchor);
                    DragAnchor = W;
                }
            }
        }
    }
    // 3. Strokes.
    if (UV_WorkMode == 12) {
        const bool Ctrl = _CTRL() != 0, Left = _KEY(1) != 0;
        if (OverSurface() && _NAVY() == 0) {
            // With Ctrl the last point follows the cursor without a button held; a left drag adds
            // points along the way instead.
            if (Ctrl) {
                Lines.SetLastPoint(BasicTool::Pick.Point, M.Hover.Vertex);
            } else if (Left) {
                Lines.OnDrag();
                Lines.AddPoint(BasicTool::Pick.Point, M.Hover.Vertex);
            }
        }
        if (!Ctrl && !Left) {
            Lines.EndStroke();
        }
    }
    return false;
}

bool UV_map_Tool::OnDBL() {
    // In mode 4 the second press of a double click counts as a normal press, so quick clicking
    // doesn't lose a quad.
    if (UV_WorkMode == 4 && OverSurface()) {
        return OnLMB_Down();
    }
    if (UV_WorkMode <= 2) {
        InitUV_rect();
        if (UV_rect.Contains(float(Widgets::MouseX), float(Widgets::MouseY))) {
            const cVec2 uv = Scr2UV(cVec2(float(Widgets::MouseX), float(Widgets::MouseY)));
            Mesh.OnLMB_DBL(uv.x, uv.y);
        }
    }
    return false;
}

bool UV_map_Tool::OnMDBL() {
    if (UV_WorkMode <= 2) {
        InitUV_rect();
        if (UV_rect.Contains(float(Widgets::MouseX), float(Widgets::MouseY))) {
            const cVec2 uv = Scr2UV(cVec2(float(Widgets::MouseX), float(Widgets::MouseY)));
            Mesh.OnMMB_DBL(uv.x, uv.y);
            return true;
        }
    }
    return false;
}

// Handles keys in stages: UV view keys first, then an open reference, then the mode-dependent
// switch and finally loop and ring selection. A stage that doesn't return lets the key go on to
// the next.
bool UV_map_Tool::OnKey(char Key) {
    ClusteredMesh &M = Mesh;
    // The cast keeps codes above 127 positive where char is signed.
    const int k = static_cast<unsigned char>(Key);
    const bool Ctrl = _CTRL() != 0, Shift = _SHIFT() != 0, Alt = _ALT() != 0;
    // First stage: the UV modes.
    if (UV_WorkMode <= 2) {
        if (Ctrl && _KEY(67) != 0 && uvBody) {
            CopyUVSel();
            return true;
        }
        if (Ctrl && _KEY(86) != 0 && uvBody) {
            UndoRecord();
            M.PasteUVFaces(SelectedUVFaces);
            return true;
        }
        if (k == 65) {
            InitUV_rect();
            if (UV_rect.Contains(float(Widgets::MouseX), float(Widgets::MouseY))) {
                if (!Shift) {
                    UV_scale = 1.0f;
                    UV_Shift = cVec2(0, 0);
                }
                if (Shift) {
                    float r[4];
                    M.GetSelUvRect(r);
                    // The rectangle is read as corner and size. For 0.2, 0.4, 0.5, 0.25 the shift
                    // is (-0.05, 0.025), which is the centre minus 0.5, and the scale is the
                    // smaller of 2 and 4, so the larger side still fits. An empty selection leaves
                    // the view alone.
                    if (r[2] > 0.0f) {
                        UV_Shift = cVec2(r[0] + r[2] / 2.0f - 0.5f, r[1] + r[3] / 2.0f - 0.5f);
                        UV_scale = std::min(1.0f / r[2], 1.0f / r[3]);
                    }
                }
                return true;
            }
        }
    }
    // Second stage. A reference applies on Enter and goes on Escape.
    if (RefOpen()) {
        if (k == 13) {
            ApplyMRS();
        } else if (k == 27) {
            ClearMRS();
        }
    }
    const bool Additive = AllowAdditiveSelection();
    auto EraseSelFaces = [&]() {
        UndoRecord();
        for (int i = 0; i < M.SelFaces.Count(); i++) {
            M.EraseFace(M.SelFaces[i]);
        }
        Finish(*this);
    };
    auto SelEdgesDo = [&](bool Collapse) {
        UndoRecord();
        for (int i = 0; i < M.SelEdges.Count(); i++) {
            if (Collapse) {
                M.CollapseEdge(M.SelEdges[i].V1, M.SelEdges[i].V2);
            } else {
                M.EraseEdge(M.SelEdges[i].V1, M.SelEdges[i].V2);
            }
        }
        Finish(*this);
    };
    switch (k) {
    case 38:
    case 40:
        if (M.RetopoMode && !Ctrl && !Shift) {
            return NextMode(k == 38 ? -1 : 1) != 0;
        }
        break;
    case 112:
    case 113:
    case 114:
        if (!M.RetopoMode) {
            // The three codes map straight to the UV modes: 113 gives mode 1.
            UV_WorkMode = k - 112;
            return true;
        }
        break;
    case 68:
        if (Ctrl && !Shift && !Alt) {
            ClearSelection(M);
            return true;
        }
        break;
    case 27:
        // A half-finished two-click quad is forgotten, so the next quad starts with its first
        // click again.
        QuadSide = 0;
        if (UV_WorkMode == 12) {
            UndoRecord();
            Lines.Clear();
        }
        if (AllowAddPoly()) {
            NewPoly.Clear();
            return true;
        }
        ClearModes();
        if (Additive) {
            SplitPreviewOn = false;
        }
        break;
    case 8:
        if (AllowAddPoly()) {
            // Takes back the last entry of the polygon. The key counts as handled even when the
            // list is already empty.
            if (NewPoly.Count() > 0) {
                NewPoly.Del(NewPoly.Count() - 1, 1);
            }
            return true;
        }
        if (AllowSelEdges()) {
            SelEdgesDo(true);
            return true;
        }
        break;
    case 45:
        if (AllowSelEdges() && Additive) {
            // Only the request is set here; no edge is split in this handler.
            SplitRequested = true;
        } else if (AllowSelFaces()) {
            UndoRecord();
            DynArray<unsigned int> Faces;
            // The loop runs over a copy, so changes to SelFaces during the subdivision can't
            // disturb it.
            M.SelFaces.CopyArrayTo(Faces);
            for (int i = 0; i < Faces.Count(); i++) {
                M.SubdivFace(Faces[i]);
            }
            M.CreateTopoLists();
            M.CalcFacesNormals();
            Finish(*this);
        }
        return true;
    case 13:
        if (UV_WorkMode == 12) {
            UndoRecord();
            // The strokes are cleared last, after the mesh has been built from them and its lists
            // and normals renewed.
            Lines.ApplyToMesh(M);
            M.CreateTopoLists();
            M.CalcFacesNormals();
            M.Cleanup(false);
            ExpandClusters();
            Lines.Clear();
        }
        break;
    case 46:
        if (AllowAddFreeVerts() && M.Hover.Vertex >= 0 && M.Hover.Vertex < M.Verts.Count() &&
            IndexIn(M.LooseVerts, unsigned(M.Hover.Vertex)) >= 0) {
            UndoRecord();
            const unsigned int v = unsigned(M.Hover.Vertex);
            // The vertex is moved far away and its index handed to FreeVerts instead of being cut
            // from Verts, because removing it would shift the indices that faces and edges hold.
            M.LooseVerts.Del(IndexIn(M.LooseVerts, v), 1);
            M.Verts[int(v)].x = 200000.0f;
            M.FreeVerts.Add(v);
            M.MeshChanged = true;
            return false;
        }
        // In stroke mode the current stroke goes first.
        if (UV_WorkMode == 12) {
            DelRetopoStroke();
        }
        if (AllowSelFaces()) {
            EraseSelFaces();
            return true;
        }
        if (AllowSelEdges()) {
            SelEdgesDo(false);
            return true;
        }
        break;
    default:
        break;
    }
    // Last stage.
    if (AllowSelEdges() && Additive && !Ctrl && !Alt && !Shift && (k == 76 || k == 82)) {
        UndoRecord();
        if (k == 76) {
            M.SelEdgeLoops();
        } else {
            M.SelEdgeRings();
        }
        return true;
    }
    // These two codes are reported as handled even if no case above found something to delete.
    return k == 46 || k == 8;
}
