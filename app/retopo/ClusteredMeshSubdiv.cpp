// Subdivision, Catmull-Clark smoothing and mirror symmetry of the clustered mesh.
#include "app/options/AppOptions.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/GeneralPen.h"

#include <climits>
#include <cmath>

using comms::cVec3;
using meshwalk::EdgeKey;
using meshwalk::ForEach;
using meshwalk::None;

namespace {

using EdgeMap = uni_hash<unsigned int, DWORDS2, 3517, 512>;

// Two buckets per vertex plus a few, because a closed quad mesh has about two edges per vertex:
// 1000 vertices give 2015 buckets.
void Size(EdgeMap &H, int Count) {
    H.reset();
    H.rehash(2 * Count + 15);
}

// Spreads a table over at least Buckets buckets, so its chains stay short as the mesh grows
// (never shrinks a table).
template <class H> void Grow(H &Hash, int64_t Buckets) {
    // The upper bound keeps the later cast to int in range. Or-ing with 1 makes the bucket count
    // odd, so a request for 4096 asks for 4097.
    if (Buckets > Hash.hash_size && Buckets < (int64_t(1) << 30)) {
        Hash.rehash(int(Buckets) | 1);
    }
}

// An absent edge reads as None, so callers can test the result without touching the table's
// pointer.
unsigned int Lookup(EdgeMap &H, DWORDS2 e) {
    const unsigned int *v = H.get(e);
    return v != nullptr ? *v : None;
}

// Works on a copy. The fallback matters where summed normals cancel out, as two opposite ones do,
// and no direction is left.
cVec3 UnitOr(const cVec3 &v, const cVec3 &Fallback) {
    cVec3 u = v;
    u.NormalizeSafe(Fallback);
    return u;
}

} // namespace

// Works in two passes. The first gives each side of the visible faces on the current layer one
// midpoint, held in Mid by edge, and lists the faces to split. The second replaces each listed
// face of n corners by n quads around a new centre. The face loops keep their old corners
// throughout the first pass, so the second can find the midpoints again by the same edge keys.
void ClusteredMesh::Subdiv() {
    EdgeMap Mid, UVMid;
    Size(Mid, Verts.Count());
    Size(UVMid, UVVerts.Count());
    // A midpoint per side at most and a centre per face: fewer than one new vertex per loop
    // entry, so the arrays grow once, from the kept mappings.
    const int64_t VertsAfter = int64_t(Verts.Count()) + FaceVerts.elem_count();
    // The sum is made in 64 bits and tested first because CheckLarge is given an int.
    if (VertsAfter < INT_MAX) {
        Verts.CheckLarge(int(VertsAfter));
        Normals.CheckLarge(int(VertsAfter));
    }
    DynArray<unsigned int> Listed, L, U;
    for (int f = 0; f < Faces.Count(); f++) {
        if (Faces[f].visible == 0 || Faces[f].layer != CurLayer) {
            continue;
        }
        const int n = ToDA(unsigned(f), L);
        // The sides' buckets lie all over the table: their fetches are started together.
        for (int k = 0; k < n; k++) {
            Mid.prefetch(EdgeKey(L[(k + n - 1) % n], L[k]));
        }
        for (int k = 0; k < n; k++) {
            const unsigned int p = L[(k + n - 1) % n], c = L[k];
            const DWORDS2 e = EdgeKey(p, c);
            // A face sharing this side has already split it. Reusing that midpoint keeps the two
            // faces joined.
            if (Mid.get(e) != nullptr) {
                continue;
            }
            // P and N are computed as values before GetNewVert adds to the arrays they are read
            // from.
            const cVec3 P = (Verts[int(p)] + Verts[int(c)]) * 0.5f;
            const cVec3 N = UnitOr(Normals[int(p)] + Normals[int(c)], cVec3(0, 0, 1));
            unsigned int Hit = 0;
            const unsigned int m = GetNewVert(Snap(P, N, Hit, false), N);
            Mid.add(e, m);
            // A seam must follow the split or it would lie on an edge that no longer exists: seam
            // 4-9 with midpoint 20 becomes 4-20 and 20-9.
            if (Seams.get(e) != nullptr) {
                Seams.del(e, -1);
                Seams.add(EdgeKey(p, m), 1);
                Seams.add(EdgeKey(m, c), 1);
            }
        }
        // UV corners pair with mesh corners by position, so a UV loop of another length is
        // ignored.
        if (ToDAUV(unsigned(f), U) == n && n > 0) {
            for (int k = 0; k < n; k++) {
                const unsigned int up = U[(k + n - 1) % n], uc = U[k];
                // Keyed by UV vertices, not mesh vertices: where two faces have separate UVs along
                // one edge, each gets its own UV midpoint, and both refer to the same mesh vertex.
                const DWORDS2 ue = EdgeKey(up, uc);
                if (UVMid.get(ue) != nullptr || int(up) >= UVVerts.Count() || int(uc) >= UVVerts.Count()) {
                    continue;
                }
                // Copied, because the Add below may move the storage of UVVerts.
                const uv_vertexx a = UVVerts[int(up)], b = UVVerts[int(uc)];
                const unsigned int m = Lookup(Mid, EdgeKey(a.vertex, b.vertex));
                if (m != None) {
                    UVMid.add(ue, unsigned(UVVerts.Add(uv_vertexx{m, Faces[f].uvSet, (a.u + b.u) * 0.5f, (a.v + b.v) * 0.5f})));
                }
            }
        }
        if (n >= 3) {
            Listed.Add(unsigned(f));
        }
    }
    // The split multiplies the faces by their corner counts: the loop and edge tables grow first.
    int64_t Pieces = 0;
    // A face of n corners becomes n quads, one of which keeps the old index, so it adds n - 1: 100
    // quads add 300 and end as 400 faces.
    for (int i = 0; i < Listed.Count(); i++) {
        Pieces += FaceVerts.size(Listed[i]) - 1;
    }
    const int64_t FacesAfter = int64_t(Faces.Count()) + Pieces;
    Grow(FaceVerts, FacesAfter);
    Grow(FaceUVs, FacesAfter);
    // The edge and neighbour tables are made afresh below: only their bucket counts carry over.
    const int64_t EdgeBuckets = int64_t(EdgeFaces.elem_count()) + 2 * Pieces;
    // Nothing between here and CreateTopoLists may count on these two tables describing the mesh.
    EdgeFaces.reset();
    Grow(EdgeFaces, EdgeBuckets);
    VertNeighbours.reset();
    Grow(VertNeighbours, int64_t(Verts.Count()));
    if (FacesAfter < INT_MAX) {
        Faces.CheckLarge(int(FacesAfter)); // grown once, from the kept mappings
    }
    DynArray<unsigned int> M, UM, Piece, UPiece;
    for (int i = 0; i < Listed.Count(); i++) {
        const unsigned int f = Listed[i];
        const int n = ToDA(f, L);
        const bool WithUV = ToDAUV(f, U) == n;
        M.Clear();
        UM.Clear();
        for (int k = 0; k < n; k++) {
            Mid.prefetch(EdgeKey(L[k], L[(k + 1) % n]));
        }
        // All midpoints are looked up before anything is added for this face, so a missing one
        // leaves its loops as they were.
        bool Whole = true;
        cVec3 C(0, 0, 0), CN(0, 0, 0);
        for (int k = 0; k < n && Whole; k++) {
            // M[k] lies between corner k and corner k + 1. The first pass named sides from the
            // previous corner, but the set of edges is the same.
            const unsigned int m = Lookup(Mid, EdgeKey(L[k], L[(k + 1) % n]));
            Whole = m != None;
            if (Whole) {
                M.Add(m);
                C += Verts[int(m)];
                CN += Normals[int(m)];
            }
            if (Whole && WithUV) {
                const unsigned int um = Lookup(UVMid, EdgeKey(U[k], U[(k + 1) % n]));
                Whole = um != None;
                UM.Add(um);
            }
        }
        if (!Whole) {
            continue;
        }
        // The centre is the mean of the side midpoints after their snapping, and is then snapped
        // itself.
        C = C / float(n);
        CN = UnitOr(CN, cVec3(0, 0, 1));
        unsigned int Hit = 0;
        const unsigned int Centre = GetNewVert(Snap(C, CN, Hit, false), CN);
        unsigned int UVCentre = None;
        if (WithUV) {
            float u = 0, v = 0;
            for (int k = 0; k < n; k++) {
                u += UVVerts[int(U[k])].u;
                v += UVVerts[int(U[k])].v;
            }
            UVCentre = unsigned(UVVerts.Add(uv_vertexx{Centre, Faces[int(f)].uvSet, u / float(n), v / float(n)}));
            // The old UV loop goes before the first piece stores its own under the same face
            // index.
            FaceUVs.del(f, -1);
        }
        // Read before GetNewFace extends Faces, and given to the new pieces so that they stay on
        // the layer and UV set of the face they come from.
        const int Layer = Faces[int(f)].layer, Set = Faces[int(f)].uvSet;
        for (int k = 0; k < n; k++) {
            const unsigned int Face = k == 0 ? f : GetNewFace(false, Layer, Set);
            const int pk = (k + n - 1) % n;
            Piece.Clear();
            // Corner, next midpoint, centre, previous midpoint keeps the winding. With corners 0 1
            // 2 3, midpoints 4 5 6 7 and centre 8, the first two pieces are 0 4 8 7 and 1 5 8 4;
            // their common side 4-8 runs in opposite directions, as it should between neighbours.
            Piece.Add(L[k]);
            Piece.Add(M[k]);
            Piece.Add(Centre);
            Piece.Add(M[pk]);
            FromDA(Face, Piece);
            if (WithUV) {
                UPiece.Clear();
                UPiece.Add(U[k]);
                UPiece.Add(UM[k]);
                UPiece.Add(UVCentre);
                UPiece.Add(UM[pk]);
                FromDAUV(Face, UPiece);
            } else {
                // The first piece reuses f, which may still hold a UV loop whose length did not
                // match the corners.
                FaceUVs.del(Face, -1);
            }
        }
    }
    // The topology is rebuilt from the finished loops, once for the whole split.
    CreateTopoLists();
    CalcFacesNormals();
    MeshChanged = true;
    // A selected index would now stand for only one quad of the face it used to name.
    SelFaces.Clear();
}

// Splits one face into quads around a centre, one per side. A straight corner, such as a midpoint
// left by an earlier split next door, serves as the middle of its side; other sides are cut by
// SplitEdge. C and U keep the loops as they were at the start, so the walk is not disturbed by the
// vertices SplitEdge inserts.
void ClusteredMesh::SubdivFace(unsigned int Face) {
    DynArray<unsigned int> C, U, Now, NowUV;
    const int n = ToDA(Face, C);
    if (n == 0) {
        return;
    }
    const bool WithUV = ToDAUV(Face, U) == n;
    // A corner is straight when its sides run on within about 18 degrees in its tangent plane.
    DynArray<unsigned char> Straight;
    Straight.Add(0, n);
    int Start = 0;
    for (int k = 0; k < n; k++) {
        const cVec3 Nk = Normals[int(C[k])];
        cVec3 In = Verts[int(C[k])] - Verts[int(C[(k + n - 1) % n])];
        cVec3 Out = Verts[int(C[(k + 1) % n])] - Verts[int(C[k])];
        // Removing the part along the normal makes the test ignore how the surface bends and
        // measure only the turn within it.
        In = In - Nk * cVec3::Dot(In, Nk);
        Out = Out - Nk * cVec3::Dot(Out, Nk);
        const bool HasIn = In.LengthSq() > 0.0f;
        In.NormalizeSafe(cVec3(0, 0, 0));
        Out.NormalizeSafe(cVec3(0, 0, 0));
        Straight[k] = HasIn && cVec3::Dot(In, Out) > 0.95f ? 1 : 0;
        if (Straight[k] == 0) {
            // The walk must begin at a real corner; starting on a straight one would take a
            // midpoint for the end of a side.
            Start = k;
        }
    }
    DynArray<unsigned int> Corner, MidV, CornerUV, MidUV;
    // Steps counts the old sides used up. With five corners 0 to 4 and only 1 straight, Start is
    // 4: side 4-0 is cut, 0-1-2 is taken whole with 1 as its midpoint, then 2-3 and 3-4 are cut.
    // That gives four corners and four quads.
    for (int b = Start, Steps = 0; Steps < n;) {
        const int j = (b + 1) % n;
        // The second test stops a straight corner from using up a side beyond the full turn.
        if (Straight[j] != 0 && Steps + 2 <= n) {
            Corner.Add(C[b]);
            MidV.Add(C[j]);
            if (WithUV) {
                CornerUV.Add(U[b]);
                MidUV.Add(U[j]);
            }
            b = (j + 1) % n;
            Steps += 2;
            continue;
        }
        const DWORDS2 r = SplitEdge(C[b], C[j], 0.5f);
        if (r.V1 != None) {
            Corner.Add(C[b]);
            MidV.Add(r.V1);
            if (WithUV) {
                // The UV vertex this face got at the midpoint, whatever its neighbour got.
                unsigned int Got = None;
                // The loops are read again because SplitEdge has changed them since C and U were
                // taken.
                const int m = ToDA(Face, Now);
                if (ToDAUV(Face, NowUV) == m) {
                    for (int q = 0; q < m; q++) {
                        Got = Now[q] == r.V1 ? NowUV[q] : Got;
                    }
                }
                CornerUV.Add(U[b]);
                MidUV.Add(Got);
            }
        }
        b = j;
        Steps++;
    }
    if (Corner.Count() == 0) {
        return;
    }
    cVec3 P(0, 0, 0), N(0, 0, 0);
    float u = 0, v = 0;
    bool UVsWhole = WithUV;
    for (int i = 0; i < Corner.Count(); i++) {
        // Only the real corners count towards the centre; reused midpoints would pull it towards
        // their sides.
        P += Verts[int(Corner[i])];
        N += Normals[int(Corner[i])];
        if (WithUV && int(CornerUV[i]) < UVVerts.Count()) {
            u += UVVerts[int(CornerUV[i])].u;
            v += UVVerts[int(CornerUV[i])].v;
        } else {
            // One corner without a usable UV vertex drops the UVs of all the pieces, so they are
            // not left partly mapped.
            UVsWhole = false;
        }
    }
    const int k = Corner.Count();
    P = P / float(k);
    N = UnitOr(N, cVec3(0, 0, 1));
    unsigned int Hit = 0;
    const unsigned int Centre = GetNewVert(Snap(P, N, Hit, false), N);
    unsigned int UVCentre = None;
    if (UVsWhole) {
        UVCentre = unsigned(UVVerts.Add(uv_vertexx{Centre, Faces[int(Face)].uvSet, u / float(k), v / float(k)}));
    }
    int WasSelected = -1;
    // The position is found and removed before the face is erased; the pieces then take its place
    // in the selection.
    for (int i = 0; i < SelFaces.Count(); i++) {
        WasSelected = SelFaces[i] == Face ? i : WasSelected;
    }
    if (WasSelected >= 0) {
        SelFaces.Del(WasSelected, 1);
    }
    EraseFace(Face);
    DynArray<unsigned int> Piece, UPiece;
    for (int i = 0; i < k; i++) {
        const int q = (i + 1) % k;
        const unsigned int f = GetNewFace(false, CurLayer, CurUVSet);
        Piece.Clear();
        // Each piece surrounds corner q: the midpoint before it, the corner, the midpoint after
        // it, the centre. This follows the winding of the old face.
        Piece.Add(MidV[i]);
        Piece.Add(Corner[q]);
        Piece.Add(MidV[q]);
        Piece.Add(Centre);
        FromDA(f, Piece);
        FaceUVs.del(f, -1);
        if (UVsWhole) {
            UPiece.Clear();
            UPiece.Add(MidUV[i]);
            UPiece.Add(CornerUV[q]);
            UPiece.Add(MidUV[q]);
            UPiece.Add(UVCentre);
            FromDAUV(f, UPiece);
        }
        if (WasSelected >= 0) {
            SelFaces.Add(f);
        }
    }
    MeshChanged = true;
}

// Moves the vertices by the Catmull-Clark vertex rule without adding any. It averages over the
// faces of all layers, hidden ones included, and needs VertNeighbours to match the present faces.
void ClusteredMesh::SmoothWithCC() {
    const int nv = Verts.Count();
    DynArray<cVec3> FSum, New;
    DynArray<int> FCount;
    FSum.Add(cVec3(0, 0, 0), nv);
    FCount.Add(0, nv);
    DynArray<unsigned int> L;
    for (int f = 0; f < Faces.Count(); f++) {
        const int n = ToDA(unsigned(f), L);
        if (n == 0) {
            continue;
        }
        cVec3 c(0, 0, 0);
        for (int k = 0; k < n; k++) {
            c += Verts[int(L[k])];
        }
        c = c / float(n);
        for (int k = 0; k < n; k++) {
            FSum[int(L[k])] += c;
            FCount[int(L[k])]++;
        }
    }
    // New starts as a copy, so skipped vertices keep their place, and the sums below read old
    // positions only. Writing straight into Verts would make the result depend on vertex order.
    New.AddValues(Verts.ToPtr(), nv);
    for (int v = 0; v < nv; v++) {
        cVec3 R(0, 0, 0);
        int n = 0;
        ForEach(VertNeighbours, unsigned(v), [&](unsigned int x) {
            R += Verts[int(x)];
            n++;
        });
        // Without faces or neighbours the rule has nothing to average: the vertex stays.
        if (n == 0 || FCount[v] == 0) {
            continue;
        }
        const float fn = float(n);
        // The usual rule takes edge midpoints with weight 2 and the vertex with n - 3; using
        // neighbour positions instead moves one share to the vertex, hence n - 2. With four
        // neighbours the weights are 1/4 face mean, 1/4 neighbour mean and 1/2 the vertex itself.
        New[v] = (FSum[v] / float(FCount[v]) + R / fn + Verts[v] * (fn - 2.0f)) / fn;
    }
    for (int v = 0; v < nv; v++) {
        Verts[v] = New[v];
    }
}

// Keeps the faces with a corner on the source side, erases the others in scope and adds a mirrored
// copy of each kept one. With no symmetry set, only the rebuilding and cleaning at the end run.
void ClusteredMesh::ApplySymmetry(bool onlyCurrent) {
    if (GeneralPen::SymmetryMask != 0) {
        const float Tol = AppOptions::SymmSnapValue;
        const bool Inv = uvtool()->InvSymmDirection;
        // The counts are taken before anything is added, so the loops below do not meet the
        // mirrored faces and UV vertices.
        const int FaceCount = Faces.Count();
        const int OldUV = UVVerts.Count();
        DynArray<unsigned char> Takes, Kept, MarkV, MarkUV;
        Takes.Add(0, FaceCount);
        Kept.Add(0, FaceCount);
        MarkV.Add(0, Verts.Count());
        MarkUV.Add(0, OldUV);
        DynArray<unsigned int> L, U;
        for (int f = 0; f < FaceCount; f++) {
            const MeshFaceInfo &I = Faces[f];
            Takes[f] = I.visible != 0 && (!onlyCurrent || (I.layer == CurLayer && I.uvSet == CurUVSet)) ? 1 : 0;
            if (Takes[f] == 0) {
                continue;
            }
            const int n = ToDA(unsigned(f), L);
            for (int k = 0; k < n && Kept[f] == 0; k++) {
                cVec3 p = Verts[int(L[k])];
                // One corner answering 1 is enough to keep a face, so faces crossing the plane
                // stay. The test gets a copy of the point, and the mesh does not move here.
                Kept[f] = CheckPointSymm(p, Inv, Tol, nullptr) == 1 ? 1 : 0;
            }
            if (Kept[f] == 0) {
                continue;
            }
            for (int k = 0; k < n; k++) {
                MarkV[int(L[k])] = 1;
            }
            const int m = ToDAUV(unsigned(f), U);
            for (int k = 0; k < m; k++) {
                if (int(U[k]) < OldUV) {
                    MarkUV[int(U[k])] = 1;
                }
            }
        }
        DynArray<unsigned int> Mirror, UVMirror;
        Mirror.Add(None, MarkV.Count());
        UVMirror.Add(None, OldUV);
        for (int v = 0; v < MarkV.Count(); v++) {
            if (MarkV[v] == 0) {
                continue;
            }
            cVec3 p = Verts[v], n = Normals[v];
            if (CheckPointSymm(p, Inv, Tol, &n) == 1) {
                // Taken afresh from Verts, since p has been through CheckPointSymm.
                cVec3 q = Verts[v];
                ApplySymmToPoint(q, Inv, Tol);
                Mirror[v] = GetNewVert(q, cVec3(0, 0, 1));
            } else {
                unsigned int Hit = 0;
                Verts[v] = Snap(p, n, Hit, false);
                // A vertex not on the source side becomes its own mirror, so both halves share it
                // and join there without a gap.
                Mirror[v] = unsigned(v);
            }
        }
        for (int u = 0; u < OldUV; u++) {
            if (MarkUV[u] != 0) {
                const uv_vertexx w = UVVerts[u];
                if (int(w.vertex) < Mirror.Count() && Mirror[int(w.vertex)] != None) {
                    // The copy has UV vertices of its own at the same u and v, even for shared
                    // mesh vertices, so both halves cover the same place in the UV map.
                    UVMirror[u] = unsigned(UVVerts.Add(uv_vertexx{Mirror[int(w.vertex)], w.uvSet, w.u, w.v}));
                }
            }
        }
        // Seams that lie on no face edge are left to Cleanup.
        DynArray<DWORDS2> All;
        // Edges are collected before any face is erased and before Seams is added to.
        for (int f = 0; f < FaceCount; f++) {
            const int n = ToDA(unsigned(f), L);
            for (int k = 0; k < n; k++) {
                All.Add(EdgeKey(L[k], L[(k + 1) % n]));
            }
        }
        for (int i = 0; i < All.Count(); i++) {
            const DWORDS2 e = All[i];
            // Testing V2 alone against the range relies on EdgeKey putting the larger index there.
            if (Seams.get(e) == nullptr || int(e.V2) >= Mirror.Count() || Mirror[int(e.V1)] == None ||
                Mirror[int(e.V2)] == None) {
                continue;
            }
            const DWORDS2 m = EdgeKey(Mirror[int(e.V1)], Mirror[int(e.V2)]);
            // An edge lying on the plane maps to itself and is found here, as is one already met
            // through the neighbouring face.
            if (Seams.get(m) == nullptr) {
                Seams.add(m, 1);
            }
        }
        for (int f = 0; f < FaceCount; f++) {
            if (Takes[f] != 0 && Kept[f] == 0) {
                EraseFace(unsigned(f));
            }
        }
        DynArray<unsigned int> R, RU;
        for (int f = 0; f < FaceCount; f++) {
            if (Kept[f] == 0) {
                continue;
            }
            const int n = ToDA(unsigned(f), L);
            if (n == 0) {
                continue;
            }
            const int m = ToDAUV(unsigned(f), U);
            R.Clear();
            // Mirroring turns a face inside out, so the loop is reversed. Quad 0 1 2 3 with 0 and
            // 3 on the plane and copies 10 and 11 of 1 and 2 becomes 3 11 10 0.
            for (int k = n - 1; k >= 0; k--) {
                R.Add(Mirror[int(L[k])]);
            }
            const unsigned int g = GetNewFace(false, Faces[f].layer, Faces[f].uvSet);
            FromDA(g, R);
            FaceUVs.del(g, -1);
            if (m > 0) {
                RU.Clear();
                // Reversed like the corners, so that each UV vertex still pairs with its own
                // corner.
                for (int k = m - 1; k >= 0; k--) {
                    RU.Add(int(U[k]) < OldUV ? UVMirror[int(U[k])] : None);
                }
                FromDAUV(g, RU);
            }
        }
    }
    // Cleanup comes after the tables are rebuilt, and the normals last, for the faces that remain.
    CreateTopoLists();
    Cleanup(false);
    CalcFacesNormals();
}
