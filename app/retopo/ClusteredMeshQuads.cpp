// Quad repair and hole filling, as the automatic retopology runs them after building a mesh.
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>

using comms::cVec3;
using meshwalk::EdgeKey;
using meshwalk::ForEach;
using meshwalk::None;

namespace {

int CornerCount(ClusteredMesh &M, unsigned int f) {
    const int n = M.FaceVerts.size(f);
    return n > 0 ? n - 1 : 0;
}

bool Odd(ClusteredMesh &M, unsigned int f) { return (CornerCount(M, f) & 1) != 0; }

int Valence(ClusteredMesh &M, unsigned int v) { return M.VertNeighbours.size(v); }

} // namespace

void ClusteredMesh::CleanupQuads() {
    DynArray<unsigned int> L, EF;
    for (;;) {
        float Best = FLT_MAX;
        unsigned int BestP = None, BestC = None;
        for (int fk = 0; fk < Faces.Count(); fk++) {
            const unsigned int k = unsigned(fk);
            if (!Odd(*this, k)) {
                continue;
            }
            LoopOf(k, L);
            const bool KTri = L.Count() == 4;
            unsigned int MergeP = None, MergeC = None;
            for (int i = 1; i < L.Count(); i++) {
                const unsigned int p = L[i - 1], c = L[i];
                EF.Clear();
                ForEach(EdgeFaces, EdgeKey(p, c), [&](unsigned int h) { EF.Add(h); });
                for (int j = 0; j < EF.Count(); j++) {
                    const unsigned int h = EF[j];
                    if (h == k || !Odd(*this, h)) {
                        continue;
                    }
                    if (KTri && CornerCount(*this, h) == 3) {
                        MergeP = p;
                        MergeC = c;
                        break;
                    }
                    const float Len = (Verts[int(p)] - Verts[int(c)]).Length();
                    if (Len < Best) {
                        Best = Len;
                        BestP = p;
                        BestC = c;
                    }
                }
            }
            if (MergeP != None) {
                EraseEdge(MergeP, MergeC);
            }
        }
        if (BestP == None) {
            break;
        }
        CollapseEdge(BestP, BestC);
        CreateTopoLists();
    }
    Cleanup(true);
    bool Cut = false;
    for (int fi = 0; fi < Faces.Count(); fi++) {
        const int n = ToDA(unsigned(fi), L);
        if (n < 6) {
            continue;
        }
        int BestScore = 0, BestL = -1, BestM = -1;
        for (int l = 0; l < n; l++) {
            for (int d = 3; d <= n - 3; d++) {
                const int m = (l + d) % n;
                if (l >= m) {
                    continue;
                }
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

void ClusteredMesh::CleanupQuads2() {
    DynArray<unsigned int> R, S, EF;
    for (bool Repaired = true; Repaired;) {
        Repaired = false;
        for (int fi = 0; fi < Faces.Count(); fi++) {
            if (ToDA(unsigned(fi), R) != 5) {
                continue;
            }
            for (int c = 0; c < 5; c++) {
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
        const chvert Rec = First->value;
        Hole.Clear();
        Hole.Add(unsigned(k0));
        Hole.Add(unsigned(Rec.vertex));
        for (int Step = 0; Step < 10000; Step++) {
            const chvert *Next = Border.get(int(Hole[Hole.Count() - 1]));
            if (Next == nullptr || Next->vertex == -1 || Next->vertex == k0) {
                break;
            }
            Hole.Add(unsigned(Next->vertex));
        }
        for (int i = 0; i < Hole.Count(); i++) {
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
