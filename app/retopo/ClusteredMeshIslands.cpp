// Seams between UV islands, the island flood and numbering, the automatic seams and the UV
// flood.
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"

#include <queue>
#include <vector>

using meshwalk::EdgeKey;

namespace {

using SeamHash = uni_hash<unsigned int, DWORDS2, 63241, 256>;

// The six seam directions in tie order: +Y, +Z, +X, -Y, -Z, -X.
const comms::cVec3 Directions[6] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {-1, 0, 0}};

// Visits each distinct key of a multimap once, with its first record.
template <class H, class F> void ForEachKey(H &Hash, const F &Fn) {
    hash_context all;
    while (auto *r = Hash.next_key(all)) {
        hash_context one;
        Hash.start_scan(r->key, one);
        if (Hash.next_i(one) == r->idx) {
            Fn(r->key);
        }
    }
}

bool Cuts(SeamHash *CutBy, unsigned int a, unsigned int b) {
    return CutBy != nullptr && CutBy->get(EdgeKey(a, b)) != nullptr;
}

} // namespace

void ClusteredMesh::SetHardEdgesBetweenUVSets() {
    // Faces all of one set have no edge between sets: the walk over every edge is skipped.
    bool OneSet = true;
    for (int f = 1; f < Faces.Count() && OneSet; f++) {
        OneSet = Faces[f].uvSet == Faces[0].uvSet;
    }
    if (OneSet) {
        return;
    }
    DynArray<unsigned int> L;
    for (int f = 0; f < Faces.Count(); f++) {
        LoopOf(unsigned(f), L);
        for (int i = 1; i < L.Count(); i++) {
            const DWORDS2 e = EdgeKey(L[i - 1], L[i]);
            hash_context c;
            EdgeFaces.start_scan(e, c);
            while (unsigned int *g = EdgeFaces.next(c)) {
                if (int(*g) < f && int(*g) < Faces.Count() && Faces[int(*g)].uvSet != Faces[f].uvSet) {
                    Seams.add_once(e, 1);
                    break;
                }
            }
        }
    }
}

void ClusteredMesh::ClearHardEdgessOnCurUVset() {
    hash_context all;
    while (auto *r = Seams.next_key(all)) {
        bool Touches = false;
        hash_context c;
        EdgeFaces.start_scan(r->key, c);
        while (unsigned int *g = EdgeFaces.next(c)) {
            if (int(*g) < Faces.Count() && Faces[int(*g)].uvSet == CurUVSet && Faces[int(*g)].layer == CurLayer) {
                Touches = true;
                break;
            }
        }
        if (Touches) {
            const DWORDS2 k = r->key;
            Seams.del_elm(k, r->value);
        }
    }
}

void ClusteredMesh::ExpandClusters(SeamHash *CutBy) {
    SetHardEdgesBetweenUVSets();
    const int N = Faces.Count();
    DynArray<unsigned int> Queue;
    int a = -1;
    for (int f = 0; f < N; f++) {
        if (Faces[f].island != -1) {
            Queue.Add(unsigned(f));
            a = Faces[f].island > a ? Faces[f].island : a;
        }
    }
    DynArray<FaceNeibInfo> Nb;
    for (int q = 0; q < Queue.Count(); q++) {
        const unsigned int f = Queue[q];
        GetFaceNeib(f, Nb);
        for (int k = 0; k < Nb.Count(); k++) {
            const unsigned int g = Nb[k].face;
            if (int(g) < N && Faces[int(g)].island == -1 && !Cuts(CutBy, Nb[k].a, Nb[k].b)) {
                Faces[int(g)].island = Faces[int(f)].island;
                Queue.Add(g);
            }
        }
    }
    DynArray<unsigned int> L;
    for (int f = 0; f < N; f++) {
        // A free slot has no neighbour and no corner: it is no island.
        if (Faces[f].island == -1 && FaceVerts.get(unsigned(f)) != nullptr) {
            Faces[f].island = a + 1 + f;
            Queue.Add(unsigned(f));
        }
    }
    // Smaller numbers spread until each group holds its smallest. They spread smallest first,
    // so a face takes its final number the first time it changes: in queue order a large
    // island's faces were renumbered once per wave crossing it.
    using Entry = std::pair<uint32_t, unsigned int>; // number, face
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> Wave;
    for (int q = 0; q < Queue.Count(); q++) {
        Wave.emplace(uint32_t(Faces[int(Queue[q])].island), Queue[q]);
    }
    Queue.Free();
    while (!Wave.empty()) {
        const auto [n, f] = Wave.top();
        Wave.pop();
        if (uint32_t(Faces[int(f)].island) != n) {
            continue; // renumbered since
        }
        GetFaceNeib(f, Nb);
        for (int k = 0; k < Nb.Count(); k++) {
            const unsigned int g = Nb[k].face;
            if (int(g) < N && uint32_t(Faces[int(g)].island) > n && !Cuts(CutBy, Nb[k].a, Nb[k].b)) {
                Faces[int(g)].island = int32_t(n);
                Wave.emplace(n, g);
            }
        }
    }
    // Fresh numbers are a + 1 + face index: one slot per face maps them onto new entries.
    std::vector<int32_t> Fresh(size_t(N), 0);
    for (int f = 0; f < N; f++) {
        const int32_t n = Faces[f].island;
        if (n == -1 || n <= a) {
            continue;
        }
        int32_t &m = Fresh[size_t(n - a - 1)];
        if (m == 0) {
            m = Islands.Count() + 1;
            Islands.Add(ClusterInfo{f, m, nullptr});
        }
        Faces[f].island = m;
    }
    EstimateUV();
}

void ClusteredMesh::ClearClusters() {
    for (int f = 0; f < Faces.Count(); f++) {
        Faces[f].island = -1;
    }
    const int Keep = IslandSeeds < 0 ? 0 : IslandSeeds;
    for (int i = Keep; i < Islands.Count(); i++) {
        delete Islands[i].outline;
    }
    if (Keep < Islands.Count()) {
        Islands.Del(Keep, Islands.Count() - Keep);
    }
}

void ClusteredMesh::KillClustersPreview() { DeleteOutlines(); }

void ClusteredMesh::EraseClusters() {
    for (int f = 0; f < Faces.Count(); f++) {
        Faces[f].island = -1;
    }
    DeleteOutlines();
    Islands.Clear();
    IslandSeeds = 0;
}

void ClusteredMesh::EstimateUV() {
    std::vector<int> Count(size_t(Verts.Count()), 0);
    auto Bump = [&](const DWORDS2 &e, int by) {
        if (int(e.V1) < Verts.Count() && int(e.V2) < Verts.Count()) {
            Count[e.V1] += by;
            Count[e.V2] += by;
        }
    };
    ForEachKey(EdgeFaces, [&](const DWORDS2 &e) {
        if (EdgeFaces.size(e) == 1) {
            Bump(e, 1);
        }
    });
    ForEachKey(Seams, [&](const DWORDS2 &e) {
        if (EdgeFaces.size(e) == 2) {
            Bump(e, 2);
        }
    });
    int Extra = 0;
    for (int c : Count) {
        Extra += c >= 3 ? (c - 2) / 2 : 0;
    }
    EstimatedUVVerts = Verts.Count() - FreeVerts.Count() + Extra;
}

void ClusteredMesh::AutoEdges(bool AllFaces) {
    ClearHardEdgessOnCurUVset();
    const int N = Faces.Count();
    std::vector<float> Weight(size_t(N) * 6, 0.0f);
    auto Best = [&](int f, bool Weighted) {
        int Win = 0;
        float Top = -10.0f;
        for (int k = 0; k < 6; k++) {
            const float d = comms::cVec3::Dot(Faces[f].normal, Directions[k]);
            const float s = Weighted && d > 0.3f ? d + Weight[size_t(f) * 6 + size_t(k)] : d;
            if (s > Top) {
                Top = s;
                Win = k;
            }
        }
        return Win;
    };
    auto Passes = [&](int f) {
        return AllFaces || (Faces[f].uvSet == CurUVSet && Faces[f].layer == CurLayer);
    };
    for (int f = 0; f < N; f++) {
        Faces[f].axis = Faces[f].island = Best(f, false);
    }
    ForEachKey(EdgeFaces, [&](const DWORDS2 &e) {
        if (EdgeFaces.size(e) != 2) {
            return;
        }
        const unsigned int c = *EdgeFaces.get(e, 0), d = *EdgeFaces.get(e, 1);
        if (c == 0 || d == 0 || int(c) >= N || int(d) >= N) {
            return;
        }
        Weight[size_t(c) * 6 + size_t(Faces[int(d)].axis)] += 0.2f;
        Weight[size_t(d) * 6 + size_t(Faces[int(c)].axis)] += 0.2f;
    });
    for (int f = 0; f < N; f++) {
        if (Passes(f)) {
            Faces[f].axis = Faces[f].island = Best(f, true);
        }
    }
    DynArray<FaceNeibInfo> Nb;
    for (int Pass = 0; Pass < 21; Pass++) {
        bool Changed = false;
        for (int f = 0; f < N; f++) {
            if (!Passes(f)) {
                continue;
            }
            GetFaceNeib(unsigned(f), Nb);
            const int n = Nb.Count();
            int Win = -1, WinCount = 0;
            bool SharesOwn = false;
            for (int i = 0; i < n; i++) {
                const int m = Faces[int(Nb[i].face)].island;
                SharesOwn = SharesOwn || m == Faces[f].island;
                int c = 0;
                for (int j = 0; j < n; j++) {
                    c += Faces[int(Nb[j].face)].island == m ? 1 : 0;
                }
                if (c > WinCount) {
                    WinCount = c;
                    Win = m;
                }
            }
            if (Win >= 0 && Win < 6 && Win != Faces[f].island && n <= 4 && (WinCount >= n - 1 || !SharesOwn) &&
                comms::cVec3::Dot(Faces[f].normal, Directions[Win]) > 0.3f) {
                Faces[f].axis = Faces[f].island = Win;
                Changed = true;
            }
        }
        if (!Changed) {
            break;
        }
    }
    for (int f = 0; f < N; f++) {
        if (!Passes(f)) {
            continue;
        }
        GetFaceNeib(unsigned(f), Nb);
        for (int i = 0; i < Nb.Count(); i++) {
            const int g = int(Nb[i].face);
            if (Faces[g].island != Faces[f].island && (AllFaces || Faces[g].uvSet == CurUVSet)) {
                Seams.add_once(DWORDS2{Nb[i].a, Nb[i].b}, 1);
            }
        }
    }
    KillClustersPreview();
    Islands.Free();
    IslandSeeds = 0;
    ClearClusters();
    ExpandClusters(&Seams);
    MeshChanged = true;
}

void ClusteredMesh::AutoEdges2() {
    Seams.reset();
    const int N = Faces.Count();
    for (int f = 0; f < N; f++) {
        const float d = comms::cVec3::Dot(Faces[f].normal, Directions[0]);
        Faces[f].axis = Faces[f].island = -d > d ? 1 : 0;
    }
    DynArray<FaceNeibInfo> Nb;
    for (int f = 0; f < N; f++) {
        GetFaceNeib(unsigned(f), Nb);
        for (int i = 0; i < Nb.Count(); i++) {
            if (Faces[int(Nb[i].face)].island != Faces[f].island) {
                Seams.add_once(DWORDS2{Nb[i].a, Nb[i].b}, 1);
            }
        }
    }
    KillClustersPreview();
    Islands.Free();
    IslandSeeds = 0;
    ClearClusters();
    ExpandClusters(&Seams);
    MeshChanged = true;
}

bool ClusteredMesh::ExpandUV(DynArray<unsigned int> &List) {
    hash_context Probe;
    if (UVEdgeFaces.next_key(Probe) == nullptr) {
        CreateUVedges();
    }
    UnlimitedBitset Held;
    for (int i = 0; i < List.Count(); i++) {
        Held.set(int(List[i]), true);
    }
    const int Start = List.Count();
    DynArray<unsigned int> L;
    for (int i = 0; i < List.Count(); i++) {
        const unsigned int f = List[i];
        // The loads of the faces ahead and of this face's sides overlap: the flood is bound
        // by their cache misses.
        if (i + 8 < List.Count()) {
            FaceUVs.prefetch(List[i + 8]);
        }
        if (i + 4 < List.Count()) {
            FaceUVs.prefetch(List[i + 4], true);
        }
        UVLoopOf(f, L);
        for (int k = 1; k < L.Count(); k++) {
            UVEdgeFaces.prefetch(EdgeKey(L[k - 1], L[k]));
        }
        for (int k = 1; k < L.Count(); k++) {
            hash_context c;
            UVEdgeFaces.start_scan(EdgeKey(L[k - 1], L[k]), c);
            while (int *g = UVEdgeFaces.next(c)) {
                if (*g >= 0 && unsigned(*g) != f && !Held.get(*g)) {
                    Held.set(*g, true);
                    List.Add(unsigned(*g));
                }
            }
        }
    }
    return List.Count() > Start;
}

void ClusteredMesh::CopyUVFaces(DynArray<unsigned int> &Out) {
    Out.Clear();
    for (int i = 0; i < SelFaces.Count(); i++) {
        Out.Add(SelFaces[i]);
    }
}
