// Seams between UV islands, the island flood and numbering, the automatic seams and the UV
// flood.
#include "app/paintmesh/FlatFaces.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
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

// The second cache line of the key's first record (a face's loop fills several): for a chain
// whose head and first line were fetched a step earlier.
template <class H, class K> void FetchChainTail(const H &Hash, const K &Key) {
    if (Hash.table != nullptr && Hash.hash_size > 0) {
        if (const auto *r = Hash.table[uni_hash_of(Key) % uint32_t(Hash.hash_size)]) {
            __builtin_prefetch(reinterpret_cast<const char *>(r) + 64);
        }
    }
}

bool Cuts(SeamHash *CutBy, unsigned int a, unsigned int b) {
    return CutBy != nullptr && CutBy->get(EdgeKey(a, b)) != nullptr;
}

template <class H> struct BlockSize;
template <class V, class K, int N, int B> struct BlockSize<uni_hash<V, K, N, B>> {
    static constexpr int value = B;
};

// Each face's neighbours in one array: Next[Start[f] .. Start[f + 1]).
struct FaceGraph {
    PassArray<uint32_t> Start, Next;
    std::vector<uint8_t> Cornered; // the face has a loop
};

// The records of EdgeFaces and of the seam hashes grouped by edge with one counting sort on the
// smaller vertex, walked in index order: the floods and the estimate read each edge's faces and
// seam mark from here rather than looking every face side up in the hashes.
class EdgeTable {
public:
    EdgeTable(ClusteredMesh &M, SeamHash *CutBy) {
        const bool Both = CutBy == &M.Seams;
        // Sized by the vertices; a key naming a vertex past them grows the counts.
        Start.assign(size_t(M.Verts.Count()) + 2, 0);
        auto Each = [](auto &H, const auto &Fn) {
            for (int b = 0; b < H.blocks.Count(); b++) {
                for (int s = 0; s < BlockSize<std::decay_t<decltype(H)>>::value; s++) {
                    const auto &r = H.blocks[b][s];
                    if (r.idx >= 0) {
                        Fn(r.key, r.value);
                    }
                }
            }
        };
        auto Count = [&](const DWORDS2 &e, unsigned int) {
            if (size_t(e.V1) + 2 > Start.size()) {
                Start.resize(size_t(e.V1) + 2, 0);
            }
            Start[e.V1 + 1]++;
        };
        Each(M.EdgeFaces, Count);
        Each(M.Seams, Count);
        if (CutBy != nullptr && !Both) {
            Each(*CutBy, Count);
        }
        for (size_t v = 1; v < Start.size(); v++) {
            Start[v] += Start[v - 1];
        }
        Recs.resize(Start.back());
        At.assign(Start.begin(), Start.end() - 1);
        Each(M.EdgeFaces, [&](const DWORDS2 &e, unsigned int f) { Recs[At[e.V1]++] = Rec{e.V2, f, IsFace}; });
        Each(M.Seams, [&](const DWORDS2 &e, unsigned int) {
            Recs[At[e.V1]++] = Rec{e.V2, 0, uint32_t(Both ? IsSeam | IsCut : IsSeam)};
        });
        if (CutBy != nullptr && !Both) {
            Each(*CutBy, [&](const DWORDS2 &e, unsigned int) { Recs[At[e.V1]++] = Rec{e.V2, 0, IsCut}; });
        }
        // A vertex with many records has them sorted by the other vertex (those of one edge
        // staying in index order); a few are searched as they lie.
        for (size_t v = 0; v + 1 < Start.size(); v++) {
            if (Start[v + 1] - Start[v] > Few) {
                std::stable_sort(Recs.data() + Start[v], Recs.data() + Start[v + 1],
                                 [](const Rec &x, const Rec &y) { return x.V2 < y.V2; });
            }
        }
    }

    // The records of edge (V1, V2), in index order, to Fn.
    template <class F> void EdgeRecs(uint32_t V1, uint32_t V2, const F &Fn) const {
        if (size_t(V1) + 1 >= Start.size()) {
            return;
        }
        const Rec *b = Recs.data() + Start[V1], *e = Recs.data() + Start[V1 + 1];
        const bool Sorted = e - b > Few;
        if (Sorted) {
            b = std::lower_bound(b, e, V2, [](const Rec &r, uint32_t x) { return r.V2 < x; });
        }
        for (; b < e; b++) {
            if (b->V2 == V2) {
                Fn(*b);
            } else if (Sorted) {
                break;
            }
        }
    }

    // EstimateUV's count: a vertex on k border or seam sides beyond two adds (k - 2) / 2.
    void Estimate(ClusteredMesh &M) const {
        const int V = M.Verts.Count();
        std::vector<int> Count(size_t(V), 0);
        for (size_t v = 0; v + 1 < Start.size(); v++) {
            const uint32_t b = Start[v], e = Start[v + 1];
            for (uint32_t i = b; i < e; i++) {
                // Each edge once, at its first record.
                bool Seen = false;
                for (uint32_t j = e - b > Few ? i : b; j < i && !Seen; j++) {
                    Seen = Recs[j].V2 == Recs[i].V2;
                }
                if (Seen || (e - b > Few && i > b && Recs[i - 1].V2 == Recs[i].V2)) {
                    continue;
                }
                uint32_t Flags = 0, Faces = 0;
                EdgeRecs(uint32_t(v), Recs[i].V2, [&](const Rec &r) {
                    Flags |= r.Kind;
                    Faces += r.Kind == IsFace;
                });
                const int by = Faces == 1 ? 1 : (Flags & IsSeam) != 0 && Faces == 2 ? 2 : 0;
                if (by != 0 && int(v) < V && int(Recs[i].V2) < V) {
                    Count[v] += by;
                    Count[Recs[i].V2] += by;
                }
            }
        }
        int Extra = 0;
        for (int c : Count) {
            Extra += c >= 3 ? (c - 2) / 2 : 0;
        }
        M.EstimatedUVVerts = V - M.FreeVerts.Count() + Extra;
    }

    // Every face's neighbours as GetFaceNeib lists them (sides in loop order, the first other
    // face on each side's edge), those past the faces or across CutBy left out.
    void Graph(ClusteredMesh &M, SeamHash *CutBy, FaceGraph &G) const {
        const int N = M.Faces.Count();
        G.Start.assign(size_t(N) + 1, 0);
        G.Cornered.assign(size_t(N), 0);
        G.Next.clear();
        G.Next.reserve(Recs.size());
        DynArray<unsigned int> L;
        for (int f = 0; f < N; f++) {
            if (f + 8 < N) {
                M.FaceVerts.prefetch(unsigned(f + 8));
            }
            if (f + 4 < N) {
                M.FaceVerts.prefetch(unsigned(f + 4), true);
            }
            if (f + 2 < N) {
                FetchChainTail(M.FaceVerts, unsigned(f + 2));
            }
            M.LoopOf(unsigned(f), L);
            G.Cornered[size_t(f)] = L.Count() > 0;
            for (int k = 1; k < L.Count(); k++) {
                const DWORDS2 e = EdgeKey(L[k - 1], L[k]);
                // The other faces of the edge: one face (however often listed) is the one the
                // chain gives first; with more, the chain's order decides.
                uint32_t Across = None;
                bool Cut = false, Known = true;
                EdgeRecs(e.V1, e.V2, [&](const Rec &r) {
                    Cut = Cut || (r.Kind & IsCut) != 0;
                    if (r.Kind == IsFace && r.Face != unsigned(f)) {
                        Known = Known && (Across == None || Across == r.Face);
                        Across = r.Face;
                    }
                });
                if (Known) {
                    if (Across != None && Across < uint32_t(N) && !Cut) {
                        G.Next.push_back(Across);
                    }
                    continue;
                }
                hash_context c;
                M.EdgeFaces.start_scan(e, c);
                while (unsigned int *g = M.EdgeFaces.next(c)) {
                    if (*g != unsigned(f)) {
                        if (int(*g) < N && !Cuts(CutBy, e.V1, e.V2)) {
                            G.Next.push_back(*g);
                        }
                        break;
                    }
                }
            }
            G.Start[size_t(f) + 1] = uint32_t(G.Next.size());
        }
    }

private:
    static constexpr uint32_t IsFace = 1, IsSeam = 2, IsCut = 4;
    static constexpr uint32_t None = 0xFFFFFFFFu;
    static constexpr std::ptrdiff_t Few = 16;
    struct Rec {
        uint32_t V2, Face, Kind;
    };
    PassArray<uint32_t> Start, At; // by smaller vertex
    PassArray<Rec> Recs;
};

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
    const EdgeTable T(*this, CutBy);
    FaceGraph G;
    T.Graph(*this, CutBy, G);
    // The floods read and write the numbers in one array of their own: the face records are
    // too wide to keep in cache.
    std::vector<int32_t> Island(static_cast<size_t>(N));
    for (int f = 0; f < N; f++) {
        Island[size_t(f)] = Faces[f].island;
    }
    DynArray<unsigned int> Queue;
    int a = -1;
    for (int f = 0; f < N; f++) {
        if (Island[size_t(f)] != -1) {
            Queue.Add(unsigned(f));
            a = Island[size_t(f)] > a ? Island[size_t(f)] : a;
        }
    }
    for (int q = 0; q < Queue.Count(); q++) {
        const unsigned int f = Queue[q];
        for (uint32_t k = G.Start[f]; k < G.Start[f + 1]; k++) {
            const unsigned int g = G.Next[k];
            if (Island[g] == -1) {
                Island[g] = Island[f];
                Queue.Add(g);
            }
        }
    }
    // The faces the seeds reached keep their numbers; every other face with corners starts
    // with a + 1 + its index.
    std::vector<std::pair<uint32_t, unsigned int>> Seeded; // number, face
    Seeded.reserve(size_t(Queue.Count()));
    for (int q = 0; q < Queue.Count(); q++) {
        Seeded.emplace_back(uint32_t(Island[Queue[q]]), Queue[q]);
    }
    Queue.Free();
    std::vector<unsigned int> Sources;
    for (int f = 0; f < N; f++) {
        // A free slot has no neighbour and no corner: it is no island.
        if (Island[size_t(f)] == -1 && G.Cornered[size_t(f)] != 0) {
            Island[size_t(f)] = a + 1 + f;
            Sources.push_back(unsigned(f));
        }
    }
    // Smaller numbers spread until each face holds the smallest that reaches it. Taken in
    // rising order, a number still held by its face floods what it reaches once: every face
    // then holds its final number, as a wave of all numbers at once would leave it.
    std::stable_sort(Seeded.begin(), Seeded.end(),
                     [](const auto &x, const auto &y) { return x.first < y.first; });
    std::vector<unsigned int> Wave;
    auto Flood = [&](uint32_t n, unsigned int s) {
        if (uint32_t(Island[s]) != n) {
            return; // reached by a smaller number
        }
        Wave.clear();
        Wave.push_back(s);
        for (size_t w = 0; w < Wave.size(); w++) {
            const unsigned int f = Wave[w];
            for (uint32_t k = G.Start[f]; k < G.Start[f + 1]; k++) {
                const unsigned int g = G.Next[k];
                if (uint32_t(Island[g]) > n) {
                    Island[g] = int32_t(n);
                    Wave.push_back(g);
                }
            }
        }
    };
    for (const auto &[n, f] : Seeded) {
        Flood(n, f);
    }
    for (unsigned int f : Sources) {
        Flood(uint32_t(a + 1) + f, f);
    }
    // Fresh numbers are a + 1 + face index: one slot per face maps them onto new entries.
    std::vector<int32_t> Fresh(size_t(N), 0);
    for (int f = 0; f < N; f++) {
        const int32_t n = Faces[f].island = Island[size_t(f)];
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
    T.Estimate(*this);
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

void ClusteredMesh::EstimateUV() { EdgeTable(*this, &Seams).Estimate(*this); }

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
    // The flood is bound by cache misses: the loops of the next faces are read a few steps
    // ahead and their sides' buckets fetched, so that the misses overlap. A face reached over an
    // edge skips that edge: every face on it was taken when it was walked.
    constexpr int Ahead = 3, Ring = Ahead + 1;
    DynArray<unsigned int> Loops[Ring];
    std::vector<DWORDS2> Entry(size_t(List.Count()), DWORDS2{0, 0}); // for the faces reached
    int Loaded = -1;
    auto Load = [&](int j) {
        DynArray<unsigned int> &L = Loops[j % Ring];
        UVLoopOf(List[j], L);
        for (int k = 1; k < L.Count(); k++) {
            UVEdgeFaces.prefetch(EdgeKey(L[k - 1], L[k]));
        }
    };
    for (int i = 0; i < List.Count(); i++) {
        const unsigned int f = List[i];
        if (i + Ahead + 4 < List.Count()) {
            FaceUVs.prefetch(List[i + Ahead + 4]);
        }
        if (i + Ahead + 2 < List.Count()) {
            FaceUVs.prefetch(List[i + Ahead + 2], true);
        }
        if (i + Ahead + 1 < List.Count()) {
            FetchChainTail(FaceUVs, List[i + Ahead + 1]);
        }
        for (; Loaded < i + Ahead && Loaded + 1 < List.Count(); Loaded++) {
            Load(Loaded + 1);
        }
        if (i + 1 <= Loaded) {
            const DynArray<unsigned int> &N = Loops[(i + 1) % Ring];
            for (int k = 1; k < N.Count(); k++) {
                UVEdgeFaces.prefetch(EdgeKey(N[k - 1], N[k]), true);
            }
        }
        const DynArray<unsigned int> &L = Loops[i % Ring];
        const bool Reached = i >= Start;
        const DWORDS2 Came = Entry[size_t(i)];
        for (int k = 1; k < L.Count(); k++) {
            const DWORDS2 e = EdgeKey(L[k - 1], L[k]);
            if (Reached && e == Came) {
                continue;
            }
            hash_context c;
            UVEdgeFaces.start_scan(e, c);
            while (int *g = UVEdgeFaces.next(c)) {
                if (*g >= 0 && unsigned(*g) != f && !Held.get(*g)) {
                    Held.set(*g, true);
                    List.Add(unsigned(*g));
                    Entry.push_back(e);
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
