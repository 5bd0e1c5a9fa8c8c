// Elementary topology edits of the clustered mesh. The derived hashes are kept only as far as
// the next edit of the same batch reads them; Cleanup rebuilds them at the batch's end.
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"

#include <algorithm>
#include <utility>

using comms::cVec3;
using meshwalk::EdgeKey;
using meshwalk::ForEach;
using meshwalk::None;

namespace {

// The faces of an edge in stored order.
void EdgeFacesOf(ClusteredMesh &M, unsigned int a, unsigned int b, DynArray<unsigned int> &Out) {
    Out.Clear();
    ForEach(M.EdgeFaces, EdgeKey(a, b), [&](unsigned int f) { Out.Add(f); });
}

void Unlink(ClusteredMesh &M, unsigned int a, unsigned int b) {
    while (M.VertNeighbours.del_elm(a, b)) {
    }
    while (M.VertNeighbours.del_elm(b, a)) {
    }
}

void Link(ClusteredMesh &M, unsigned int a, unsigned int b) {
    M.VertNeighbours.add_uniq(a, b);
    M.VertNeighbours.add_uniq(b, a);
}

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
    for (int i = 0; i < L.Count(); i++) {
        H.add(Face, L[i]);
    }
    H.add(Face, L[0]);
}

} // namespace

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
        FreeFaces.Add(Face);
    }
    FaceUVs.del(Face, -1);
}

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
            EraseKeep.Clear();
            for (int i = 0; i < NV.Count(); i++) {
                EraseKeep.Add(NV[i]);
            }
        }
        (void)B;
    }
    Unlink(*this, a, b);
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
        if (n < 4) {
            EraseFace(f);
            continue;
        }
        const int m = ToDAUV(f, U);
        for (int k = 0; k < n; k++) {
            const unsigned int p = L[k], c = L[(k + 1) % n];
            if ((p == a && c == b) || (p == b && c == a)) {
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
    N.NormalizeSafe(cVec3(0, 0, 1));
    unsigned int Hit = 0;
    Verts[int(a)] = Snap((Verts[int(a)] + Verts[int(b)]) * 0.5f, N, Hit, false);
    Normals[int(a)] = N;
    DynArray<unsigned int> Nb;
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
                if (k > 0) {
                    MoveSeam(*this, EdgeKey(L[k - 1], b), EdgeKey(L[k - 1], a));
                }
                L[k] = a;
                Changed = true;
            }
            if (Changed) {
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
                if (p == b) {
                    std::swap(ua, ub);
                }
                if (ua < unsigned(UVVerts.Count()) && ub < unsigned(UVVerts.Count())) {
                    const float u = UVVerts[int(ua)].u * (1 - t) + UVVerts[int(ub)].u * t;
                    const float v = UVVerts[int(ua)].v * (1 - t) + UVVerts[int(ub)].v * t;
                    const float du = NewUV != None ? UVVerts[int(NewUV)].u - u : 0;
                    const float dv = NewUV != None ? UVVerts[int(NewUV)].v - v : 0;
                    if (NewUV == None || du * du + dv * dv > 1e-7f) {
                        NewUV = unsigned(UVVerts.Add(uv_vertexx{NewV, Faces[int(f)].uvSet, u, v}));
                    }
                    U.Insert(k, NewUV);
                } else {
                    U.Insert(k, None);
                }
            }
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
    if (NewV != None) {
        Unlink(*this, a, b);
        Link(*this, NewV, a);
        Link(*this, NewV, b);
        MeshChanged = true;
    }
    return DWORDS2{NewV, NewUV};
}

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
            for (int k = j;; k = (k + 1) % n) {
                L1.Add(L[k]);
                U1.Add(HasUV ? U[k] : None);
                if (L[k] == a) {
                    break;
                }
            }
            for (int k = ja;; k = (k + 1) % n) {
                L2.Add(L[k]);
                U2.Add(unsigned(GetUvByFID(int(f), int(L[k]))));
                if (L[k] == b) {
                    break;
                }
            }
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
