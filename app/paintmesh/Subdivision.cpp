#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cLargePages.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {
// Fn(i) for i in 0 .. n - 1 on the task pool; the calls must not depend on each other.
template <class Body> void ForRange(size_t n, size_t Grain, const Body &Fn) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, Grain), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i != r.end(); i++) {
            Fn(i);
        }
    });
}

DWORDS2 SortedEdge(unsigned int a, unsigned int b) { return a < b ? DWORDS2{a, b} : DWORDS2{b, a}; }

// A face's corner list, closing entry included; the division meets short lists, so they stay
// off the heap.
using CornerList = StackArray<unsigned int, 32>;

void ReadCorners(PolyMesh &m, unsigned int Face, CornerList &Out) {
    Out.Clear();
    hash_context c;
    m.FaceCorners.start_scan(Face, c);
    while (unsigned int *e = m.FaceCorners.next(c)) {
        Out.Add(*e);
    }
}

// Puts Value in front of entry At (0..Count); false when memory ran out.
bool InsertCorner(CornerList &List, int At, unsigned int Value) {
    const int n = List.Count();
    if (List.Add(Value) < 0) {
        return false;
    }
    for (int i = n; i > At; i--) {
        List[i] = List[i - 1];
    }
    List[At] = Value;
    return true;
}

// The same as Table.del(Key, -1) followed by Table.add(Key, Values[i]) for i = 0..n-1, down to
// which record each element takes and the order of the free records, in one walk of the chain.
// False when memory ran out: then the key keeps the values stored so far.
template <class Table, class K, class V> bool ReplaceAll(Table &t, const K &Key, const V *Values, int n) {
    using Rec = typename Table::temp_s;
    if (!t._check_table()) {
        return n <= 0;
    }
    // Unlink the key's records; stacked last first, they are reused in the order that releasing
    // and taking them one by one would give.
    Rec *Stack = nullptr;
    Rec **Link = &t.table[uni_hash_of(Key) % uint32_t(t.hash_size)];
    while (*Link != nullptr) {
        Rec *r = *Link;
        if (r->key == Key) {
            *Link = r->link;
            r->link = Stack;
            Stack = r;
        } else {
            Link = &r->link;
        }
    }
    bool Done = true;
    for (int i = 0; i < n; i++) {
        Rec *r = Stack;
        if (r != nullptr) {
            Stack = r->link;
        } else if ((r = t._get_temp_s()) == nullptr) {
            Done = false;
            break;
        }
        r->key = Key;
        r->value = Values[i];
        r->link = nullptr;
        *Link = r;
        Link = &r->link;
    }
    // Records left over go back free, the first unlinked first.
    Rec *Rest = nullptr;
    while (Stack != nullptr) {
        Rec *r = Stack;
        Stack = r->link;
        r->link = Rest;
        Rest = r;
    }
    while (Rest != nullptr) {
        Rec *r = Rest;
        Rest = r->link;
        r->idx = ~r->idx;
        t.free_recs.Add(r);
    }
    return Done;
}

// Room for one level over every face of the mesh, taken once when the level starts rather than
// by growing step by step; a guess from all-quad meshes, so it is quiet when it fails.
void ReserveLevel(PolyMesh &m, comms::cList<unsigned char> &Kinds) {
    const comms::cQuietAllocation Quiet;
    const long long F = m.Faces.Count();
    // One more than the level needs: an append checks room for the index after it.
    auto Room = [](int Now, long long More) {
        const long long n = Now + More + 1;
        return n > 0x7fffffff ? 0x7fffffff : int(n);
    };
    // The blocks are written once, front to back: large pages save most of the page faults.
    auto Grow = [](auto &Array, int n) {
        if (n >= Array.Capacity() && Array.CheckExact(n)) {
            comms::AdviseLargePages(Array.ToPtr(), sizeof(Array[0]) * size_t(Array.Capacity()));
        }
    };
    Grow(m.Faces, Room(0, 4 * F));
    Grow(m.Positions, Room(m.Positions.Count(), 3 * F));
    Grow(m.Normals, Room(m.Normals.Count(), 3 * F));
    Grow(m.Corners, Room(m.Corners.Count(), 3 * F));
    Grow(m.SubdWeightList, Room(m.SubdWeightList.Count(), 8 * F));
    Kinds.EnsureCapacity(Room(Kinds.Count(), 3 * F));
}

// DivideEdge for lo < hi; when Own is given it holds the corner list of face OwnFace, which is
// read and updated there instead of in FaceCorners.
void SplitEdge(PolyMesh &m, unsigned int lo, unsigned int hi, bool smooth, comms::cList<unsigned char> &Kinds,
               unsigned int OwnFace, CornerList *Own) {
    const uint8_t g = m.Positions[int(lo)].SubdLevel > m.Positions[int(hi)].SubdLevel
                          ? m.Positions[int(lo)].SubdLevel
                          : m.Positions[int(hi)].SubdLevel;
    const uint8_t Level = uint8_t(g + 1);
    const float TangentScale = Level == 0 ? 0.5f : 1.0f;
    const cVec3 Mid = (m.Positions[int(lo)].Pos + m.Positions[int(hi)].Pos) * 0.5f;
    const unsigned int NewPos = unsigned(m.AddVertexPos(Mid));
    Kinds.Add(1);
    m.Positions[int(NewPos)].SubdLevel = Level;

    // The pairs are compared exactly: a combined key could take two pairs for one.
    std::pair<unsigned int, unsigned int> PrevNormals{0, 0}, PrevCorners{0, 0};
    bool HaveNormal = false, HaveCorner = false;
    unsigned int NewNormal = 0, NewCorner = 0;

    StackArray<unsigned int, 8> Users;
    {
        hash_context c;
        m.EdgeFaces.start_scan(DWORDS2{lo, hi}, c);
        while (unsigned int *f = m.EdgeFaces.next(c)) {
            Users.Add(*f);
        }
    }
    CornerList Other;
    for (int u = 0; u < Users.Count(); u++) {
        const unsigned int Face = Users[u];
        CornerList *List = &Other;
        if (Own != nullptr && Face == OwnFace) {
            List = Own;
        } else {
            ReadCorners(m, Face, Other);
        }
        for (int i = 0; i + 1 < List->Count(); i++) {
            const unsigned int cA = (*List)[i], cB = (*List)[i + 1];
            const unsigned int pA = m.Corners[int(cA)].PosIndex, pB = m.Corners[int(cB)].PosIndex;
            if (!((pA == lo && pB == hi) || (pA == hi && pB == lo))) {
                continue;
            }
            const unsigned int nA = m.Corners[int(cA)].NormalIndex, nB = m.Corners[int(cB)].NormalIndex;
            const std::pair<unsigned int, unsigned int> NPair{nA < nB ? nA : nB, nA < nB ? nB : nA};
            if (!HaveNormal || NPair != PrevNormals) {
                cVec3 n = m.Normals[int(nA)] + m.Normals[int(nB)];
                if (smooth) {
                    m.Positions[int(NewPos)].Pos = Hermit(m.Positions[int(pA)].Pos, m.Normals[int(nA)],
                                                          m.Positions[int(pB)].Pos, m.Normals[int(nB)], 0.5f, n,
                                                          TangentScale);
                }
                NewNormal = unsigned(m.AddVertexN(n));
                PrevNormals = NPair;
                HaveNormal = true;
            }
            const std::pair<unsigned int, unsigned int> CPair{cA < cB ? cA : cB, cA < cB ? cB : cA};
            if (!HaveCorner || CPair != PrevCorners) {
                VertexUV nc{};
                nc.PosIndex = NewPos;
                nc.NormalIndex = NewNormal;
                nc.UV = (m.Corners[int(cA)].UV + m.Corners[int(cB)].UV) * 0.5f;
                nc.UV0 = (m.Corners[int(cA)].UV0 + m.Corners[int(cB)].UV0) * 0.5f;
                NewCorner = unsigned(m.AddVertexUV(&nc));
                m.SubdWeightList.Add(VertexWeight{NewCorner, cA, 0.5f});
                m.SubdWeightList.Add(VertexWeight{NewCorner, cB, 0.5f});
                PrevCorners = CPair;
                HaveCorner = true;
            }
            if (InsertCorner(*List, i + 1, NewCorner)) {
                ReplaceAll(m.FaceCorners, Face, List->ToPtr(), List->Count());
            }
            break;
        }
    }
    m.EdgeFaces.del(DWORDS2{lo, hi}, -1);
}
} // namespace

void PolyMesh::DivideEdge(unsigned int a, unsigned int b, bool smooth, comms::cList<unsigned char> &Kinds) {
    SplitEdge(*this, a < b ? a : b, a < b ? b : a, smooth, Kinds, 0, nullptr);
}

void PolyMesh::DivideFace(unsigned int Face, bool, comms::cList<unsigned char> &Kinds, bool keepVisibility) {
    if (Face == 0) {
        ReserveLevel(*this, Kinds);
    }
    FaceInfo &F0 = Faces[int(Face)];
    const auto Mtl = F0.MtlIndex;
    const auto Obj = F0.ObjIndex;
    const auto RT = F0.RTIndex;
    const auto UVSet = F0.UVSetIndex;
    const uint8_t L = uint8_t(F0.ResLevel);
    const uint8_t Visible = keepVisibility ? F0.Visible : uint8_t(1);

    // Split this level's edges; the list grows as they are split.
    CornerList List;
    ReadCorners(*this, Face, List);
    for (int i = 0; i + 1 < List.Count(); i++) {
        const unsigned int p = Corners[int(List[i])].PosIndex, q = Corners[int(List[i + 1])].PosIndex;
        if (p != q && Positions[int(p)].SubdLevel <= L && Positions[int(q)].SubdLevel <= L) {
            SplitEdge(*this, p < q ? p : q, p < q ? q : p, false, Kinds, Face, &List);
        }
    }

    StackArray<unsigned int, 32> Basic, Orig, Half;
    cVec3 SumP(0, 0, 0), SumN(0, 0, 0);
    cVec2 SumUV(0, 0), SumUV0(0, 0);
    for (int i = 1; i < List.Count(); i++) {
        const VertexUV &c = Corners[int(List[i])];
        const uint8_t Lv = Positions[int(c.PosIndex)].SubdLevel;
        Basic.Add(List[i]);
        if (Lv <= L) {
            Orig.Add(List[i]);
            SumP += Positions[int(c.PosIndex)].Pos;
            SumN += Normals[int(c.NormalIndex)];
            SumUV += c.UV;
            SumUV0 += c.UV0;
        } else if (Lv == uint8_t(L + 1)) {
            Half.Add(List[i]);
        }
    }
    for (int i = 0; i + 1 < List.Count(); i++) {
        EdgeFaces.del_elm(SortedEdge(Corners[int(List[i])].PosIndex, Corners[int(List[i + 1])].PosIndex), Face);
    }
    const int N = Orig.Count();
    if (N == 0) {
        return;
    }
    const int K = Half.Count() / 2;
    cVec3 Centre = SumP / float(N);
    if (N % 2 == 0 && K >= 1) {
        Centre = cVec3(0, 0, 0);
        for (int i = 0; i < K; i++) {
            Centre += (Positions[int(Corners[int(Half[i])].PosIndex)].Pos +
                       Positions[int(Corners[int(Half[i + K])].PosIndex)].Pos) *
                      0.5f;
        }
        Centre = Centre / float(K);
    }

    const int H = Half.Count();
    if (H == 0) {
        FaceCorners.del(Face, -1);
    }
    const unsigned int CPos = unsigned(AddVertexPos(Centre));
    Kinds.Add(2);
    Positions[int(CPos)].SubdLevel = uint8_t(L + 1);
    // For every count of old corners the centre takes their normalised normal sum.
    VertexUV cc{};
    cc.PosIndex = CPos;
    cc.NormalIndex = unsigned(AddVertexN(SumN));
    cc.UV = SumUV / float(N);
    cc.UV0 = SumUV0 / float(N);
    const unsigned int C = unsigned(AddVertexUV(&cc));

    auto MakeSub = [&](int i, std::initializer_list<unsigned int> Cs) {
        // A further sub-face is appended by its first corner, with the record's defaults.
        const unsigned int f = i == 0 ? Face : unsigned(Faces.Count());
        if (i < N) {
            SubdWeightList.Add(VertexWeight{C, Orig[i], 1.0f / float(H)});
        }
        if (i == 0) {
            // The face's old list goes and the first sub-face's takes its place.
            unsigned int Closed[8];
            int n = 0;
            for (unsigned int c : Cs) {
                Closed[n++] = c;
            }
            Closed[n++] = *Cs.begin();
            ReplaceAll(FaceCorners, Face, Closed, n);
        } else {
            for (unsigned int c : Cs) {
                AddFaceVertex(f, c);
            }
            AddFaceVertex(f, *Cs.begin());
        }
        FinalizeFace(f);
        FaceInfo &Fi = Faces[int(f)];
        Fi.ResLevel = int8_t(uint8_t(L + 1));
        if (i != 0) {
            Fi.Visible = Visible;
        }
        Fi.MtlIndex = Mtl;
        Fi.ObjIndex = Obj;
        Fi.RTIndex = RT;
        Fi.UVSetIndex = UVSet;
    };
    if (H == 4 && N == 4) {
        const unsigned int G[3][3] = {
            {Orig[3], Half[0], Orig[0]}, {Half[3], C, Half[1]}, {Orig[2], Half[2], Orig[1]}};
        for (int j = 0; j < 2; j++) {
            for (int k = 0; k < 2; k++) {
                MakeSub(2 * j + k, {G[j][k], G[j][k + 1], G[j + 1][k + 1], G[j + 1][k]});
            }
        }
        return;
    }
    for (int i = 0; i < H; i++) {
        const unsigned int h = Half[i], h2 = Half[(i + 1) % H];
        int at = 0;
        while (at < Basic.Count() && Basic[at] != h) {
            at++;
        }
        const unsigned int Next = Basic[(at + 1) % Basic.Count()];
        if (Next != h2) {
            MakeSub(i, {C, h, Next, h2});
        } else {
            MakeSub(i, {C, h, h2});
        }
    }
}

int PolyMesh::GetParent(int Face) {
    CheckPList();
    return Face >= 0 && Face < PList.Count() ? int(PList[Face]) : -1;
}

int PolyMesh::GetInvParent(int Face) {
    return Face >= 0 && Face < InvPList.Count() ? int(InvPList[Face]) : -1;
}

namespace {
uint64_t EdgeId(unsigned int a, unsigned int b) {
    return a < b ? (uint64_t(a) << 32) | b : (uint64_t(b) << 32) | a;
}

// Every face's corner list read once, closing entry included: face f holds
// Corner[Start[f] .. Start[f + 1]), and Rec the table record of each entry when asked for.
struct FlatFaces {
    std::vector<unsigned int> Start;
    std::vector<unsigned int> Corner;
    std::vector<unsigned int> Rec;
};

// Reads the lists in blocks of faces side by side; only reads, so the order is the table's.
// False when a face has more than MaxEntries entries (MaxEntries > 0).
bool ReadFaceLists(PolyMesh &m, FlatFaces &Out, bool Records, int MaxEntries) {
    const int F = m.Faces.Count();
    Out.Start.assign(static_cast<size_t>(F) + 1, 0);
    Out.Corner.clear();
    Out.Rec.clear();
    // Made here, before the readers: they must not race to make it.
    m.FaceCorners._check_table();
    constexpr size_t Block = 2048;
    const size_t Blocks = (size_t(F) + Block - 1) / Block;
    std::vector<std::vector<unsigned int>> C(Blocks), R(Blocks);
    std::atomic<bool> Over{false};
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Blocks, 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t k = r.begin(); k != r.end(); k++) {
            C[k].reserve(Block * 5);
            if (Records) {
                R[k].reserve(Block * 5);
            }
            for (size_t f = k * Block; f < size_t(F) && f < (k + 1) * Block; f++) {
                hash_context c;
                m.FaceCorners.start_scan(unsigned(f), c);
                unsigned int n = 0;
                while (auto *e = m.FaceCorners.next_key(c)) {
                    C[k].push_back(e->value);
                    if (Records) {
                        R[k].push_back(unsigned(e->idx));
                    }
                    n++;
                }
                if (MaxEntries > 0 && n > unsigned(MaxEntries)) {
                    Over = true;
                }
                Out.Start[f + 1] = n;
            }
        }
    });
    if (Over) {
        return false;
    }
    for (size_t f = 0; f < size_t(F); f++) {
        Out.Start[f + 1] += Out.Start[f];
    }
    Out.Corner.resize(Out.Start[size_t(F)]);
    if (Records) {
        Out.Rec.resize(Out.Start[size_t(F)]);
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Blocks, 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t k = r.begin(); k != r.end(); k++) {
            std::copy(C[k].begin(), C[k].end(), Out.Corner.begin() + Out.Start[k * Block]);
            if (Records) {
                std::copy(R[k].begin(), R[k].end(), Out.Rec.begin() + Out.Start[k * Block]);
            }
        }
    });
    return true;
}

void ReadAllFaces(PolyMesh &m, FlatFaces &Out) { ReadFaceLists(m, Out, false, 0); }

// The distinct edges (smaller, larger node) of the faces, numbered in order of first use; one
// open-addressed table for the whole pass instead of a node per edge.
class EdgeNumbers {
public:
    explicit EdgeNumbers(size_t MaxEdges) {
        size_t Size = 16;
        while (Size < MaxEdges * 2) {
            Size *= 2;
        }
        Slots.assign(Size, Empty);
        Mask = Size - 1;
        Keys.reserve(MaxEdges);
    }
    // The edge's number; numbers go to new edges in order.
    unsigned int Number(unsigned int a, unsigned int b) {
        const uint64_t Id = EdgeId(a, b);
        for (size_t s = Slot(Id);; s = (s + 1) & Mask) {
            const unsigned int e = Slots[s];
            if (e == Empty) {
                Slots[s] = unsigned(Keys.size());
                Keys.push_back(Id);
                return Slots[s];
            }
            if (Keys[e] == Id) {
                return e;
            }
        }
    }
    std::vector<uint64_t> Keys; // by number
private:
    static constexpr unsigned int Empty = 0xffffffffu;
    size_t Slot(uint64_t Id) const { return size_t((Id * 0x9e3779b97f4a7c15ull) >> 20) & Mask; }
    std::vector<unsigned int> Slots;
    size_t Mask = 0;
};

// Lists per node in one array: node i owns Item[Start[i] .. Start[i] + Count[i]).
template <class T> struct NodeLists {
    std::vector<unsigned int> Start, Count;
    std::vector<T> Item;
    // Room for Room[i] items at node i (Room is replaced by the starts).
    void Layout(std::vector<unsigned int> &Room) {
        Start.assign(Room.size() + 1, 0);
        for (size_t i = 0; i < Room.size(); i++) {
            Start[i + 1] = Start[i] + Room[i];
        }
        Count.assign(Room.size(), 0);
        Item.resize(Start.back());
    }
    void Add(unsigned int i, const T &v) { Item[Start[i] + Count[i]++] = v; }
    const T *Begin(unsigned int i) const { return Item.data() + Start[i]; }
    const T *End(unsigned int i) const { return Item.data() + Start[i] + Count[i]; }
    int Size(unsigned int i) const { return int(Count[i]); }
    struct Range {
        const T *b, *e;
        const T *begin() const { return b; }
        const T *end() const { return e; }
    };
    Range Of(unsigned int i) const { return {Begin(i), End(i)}; }
};

// Enters the entries two steps either way around each face as diagonals of each entry, once
// each and in face order; Id maps a corner to the node the diagonals are kept for.
template <class IdFn>
void CollectDiagonals(const FlatFaces &Fs, size_t Nodes, NodeLists<unsigned int> &Out, IdFn Id) {
    std::vector<unsigned int> Room(Nodes, 0);
    const size_t F = Fs.Start.size() - 1;
    for (size_t f = 0; f < F; f++) {
        const unsigned int *L = Fs.Corner.data() + Fs.Start[f];
        const int m = int(Fs.Start[f + 1] - Fs.Start[f]) - 1;
        if (m >= 3) {
            for (int i = 0; i < m; i++) {
                Room[Id(L[i])] += 2;
            }
        }
    }
    Out.Layout(Room);
    for (size_t f = 0; f < F; f++) {
        const unsigned int *L = Fs.Corner.data() + Fs.Start[f];
        const int m = int(Fs.Start[f + 1] - Fs.Start[f]) - 1;
        if (m < 3) {
            continue;
        }
        for (int i = 0; i < m; i++) {
            const unsigned int Node = Id(L[i]);
            for (int d : {2, m - 2}) {
                const unsigned int q = Id(L[(i + d) % m]);
                if (std::find(Out.Begin(Node), Out.End(Node), q) == Out.End(Node)) {
                    Out.Add(Node, q);
                }
            }
        }
    }
}

struct CCEdge {
    unsigned int Normals[3] = {0, 0, 0};
    int NormalCount = 0; // distinct, counted up to 3
    int Uses = 0;
};

struct CCNeighbour {
    unsigned int Pos;
    bool Crease;
    bool Fixed;
};

void AddNormal(CCEdge &e, unsigned int n) {
    for (int i = 0; i < e.NormalCount && i < 3; i++) {
        if (e.Normals[i] == n) {
            return;
        }
    }
    if (e.NormalCount < 3) {
        e.Normals[e.NormalCount] = n;
    }
    e.NormalCount++;
}

// Each edge's two ends list each other, in edge order.
template <class T, class MakeFn>
void CollectNeighbours(const std::vector<uint64_t> &Keys, size_t Nodes, NodeLists<T> &Out, MakeFn Make) {
    std::vector<unsigned int> Room(Nodes, 0);
    for (uint64_t Id : Keys) {
        const unsigned int a = unsigned(Id >> 32), b = unsigned(Id & 0xffffffffu);
        Room[a]++;
        Room[b]++;
    }
    Out.Layout(Room);
    for (size_t e = 0; e < Keys.size(); e++) {
        const unsigned int a = unsigned(Keys[e] >> 32), b = unsigned(Keys[e] & 0xffffffffu);
        Make(e, a, b, Out);
    }
}
} // namespace

void PolyMesh::ApplyCatmullClark(unsigned int, comms::cList<unsigned char> &Kinds, bool keepBorders) {
    const int P = Positions.Count();
    FlatFaces Fs;
    ReadAllFaces(*this, Fs);
    EdgeNumbers Numbers(Fs.Corner.size());
    std::vector<CCEdge> Edges;
    Edges.reserve(Fs.Corner.size());
    for (size_t f = 0; f + 1 < Fs.Start.size(); f++) {
        const unsigned int *L = Fs.Corner.data() + Fs.Start[f];
        const int m = int(Fs.Start[f + 1] - Fs.Start[f]) - 1;
        for (int i = 0; i < m; i++) {
            const VertexUV &a = Corners[int(L[i])], &b = Corners[int(L[i + 1])];
            const unsigned int e = Numbers.Number(a.PosIndex, b.PosIndex);
            if (e == Edges.size()) {
                Edges.emplace_back();
            }
            AddNormal(Edges[e], a.NormalIndex);
            AddNormal(Edges[e], b.NormalIndex);
            Edges[e].Uses++;
        }
    }
    NodeLists<unsigned int> Diagonals;
    CollectDiagonals(Fs, size_t(P), Diagonals, [&](unsigned int c) { return Corners[int(c)].PosIndex; });
    NodeLists<CCNeighbour> Near;
    CollectNeighbours(Numbers.Keys, size_t(P), Near,
                      [&](size_t e, unsigned int a, unsigned int b, NodeLists<CCNeighbour> &N) {
                          const bool Border = Edges[e].Uses == 1;
                          const bool Crease = Edges[e].NormalCount > 2 || Border;
                          const bool Fixed = Border && keepBorders;
                          N.Add(a, {b, Crease, Fixed});
                          N.Add(b, {a, Crease, Fixed});
                      });
    auto Kind = [&](int p) { return p < Kinds.Count() ? Kinds[p] : 0; };

    std::vector<cVec3> Moved(static_cast<size_t>(P));
    ForRange(size_t(P), 4096, [&](size_t i) {
        const int p = int(i);
        Moved[size_t(p)] = Positions[p].Pos;
        const int n = Near.Size(unsigned(p));
        if (Kind(p) != 1 || n == 0) {
            return;
        }
        cVec3 Sum(0, 0, 0), CSum(0, 0, 0);
        int nc = 0;
        for (const CCNeighbour &q : Near.Of(unsigned(p))) {
            Sum += Positions[int(q.Pos)].Pos;
            if (q.Crease) {
                CSum += Positions[int(q.Pos)].Pos;
                nc++;
            }
        }
        Moved[size_t(p)] = nc > 0 ? CSum / float(nc) : Sum / float(n);
    });
    for (int p = 0; p < P; p++) {
        Positions[p].Pos = Moved[size_t(p)];
    }

    ForRange(size_t(P), 4096, [&](size_t i) {
        const int p = int(i);
        const int n = Near.Size(unsigned(p));
        // A position no face uses has no neighbours and stays where it is.
        if (Kind(p) != 0 || n == 0) {
            return;
        }
        int c = 0;
        cVec3 E(0, 0, 0), Crease[2];
        int nc = 0;
        for (const CCNeighbour &q : Near.Of(unsigned(p))) {
            const cVec3 &qp = Positions[int(q.Pos)].Pos;
            E += qp;
            c += (q.Crease ? 1 : 0) + (q.Fixed ? 10 : 0);
            if (q.Crease && nc < 2) {
                Crease[nc++] = qp;
            }
        }
        const cVec3 v = Positions[p].Pos;
        if (c > 2) {
            return;
        }
        if (c == 2) {
            Moved[size_t(p)] = (v * 6.0f + (Crease[0] + Crease[1]) * 4.0f) / 14.0f;
            return;
        }
        cVec3 D(0, 0, 0);
        for (unsigned int d : Diagonals.Of(unsigned(p))) {
            D += Positions[int(d)].Pos;
        }
        const float S = float(4 * n - Diagonals.Size(unsigned(p)));
        Moved[size_t(p)] = ((E * 4.0f - D) / (S / 3.0f) + v * float(n - 3)) / float(n);
    });
    for (int p = 0; p < P; p++) {
        Positions[p].Pos = Moved[size_t(p)];
    }
    CalcNormals();
}

void PreservePositions2(PolyMesh *Mesh, DynArray<comms::cVec3, 15> &Saved) {
    PolyMesh &m = *Mesh;
    const int P = m.Positions.Count();
    const int Old = Saved.Count() < P ? Saved.Count() : P;
    std::vector<cVec3> d(static_cast<size_t>(P), cVec3(0, 0, 0));
    std::vector<float> w(static_cast<size_t>(P), 0.0f);
    for (int i = 0; i < Old; i++) {
        d[size_t(i)] = Saved[i] - m.Positions[i].Pos;
        w[size_t(i)] = 1.0f;
        m.Positions[i].Pos = Saved[i];
    }
    for (int r = 0; r < m.SubdWeightList.Count(); r++) {
        const VertexWeight &v = m.SubdWeightList[r];
        if (v.Corner >= unsigned(m.Corners.Count()) || v.Source >= unsigned(m.Corners.Count())) {
            continue;
        }
        const unsigned int p = m.Corners[int(v.Corner)].PosIndex;
        const unsigned int s = m.Corners[int(v.Source)].PosIndex;
        if (p >= unsigned(P) || s >= unsigned(P) || p < unsigned(Old) || w[s] <= 0.0f) {
            continue;
        }
        d[p] += d[s] * (v.Weight * v.Weight / w[s]);
        w[p] += v.Weight * v.Weight;
    }
    for (int p = Old; p < P; p++) {
        if (w[size_t(p)] > 0.0f) {
            m.Positions[p].Pos += d[size_t(p)] / w[size_t(p)];
        }
    }
}

namespace {
struct UVNeighbour {
    unsigned int Corner;
    bool Crease;
};

// One smoothing of a texture coordinate of the corners (UV or UV0); the corner graph is shared.
void SmoothCornerCoords(PolyMesh &m, cVec2 VertexUV::*Coord, const NodeLists<UVNeighbour> &Near,
                        const NodeLists<unsigned int> &Diagonals, const std::vector<uint8_t> &Kind,
                        const std::vector<bool> &Border, int Mode) {
    const int C = m.Corners.Count();
    std::vector<cVec2> Moved(static_cast<size_t>(C));
    auto Pinned = [&](int c) { return Mode == 1 && Border[size_t(c)]; };
    for (int c = 0; c < C; c++) {
        Moved[size_t(c)] = m.Corners[c].*Coord;
        if (Kind[size_t(c)] != 1 || Near.Size(unsigned(c)) == 0 || Pinned(c)) {
            continue;
        }
        cVec2 Sum(0, 0), CSum(0, 0);
        int nc = 0;
        for (const UVNeighbour &q : Near.Of(unsigned(c))) {
            Sum += m.Corners[int(q.Corner)].*Coord;
            if (q.Crease) {
                CSum += m.Corners[int(q.Corner)].*Coord;
                nc++;
            }
        }
        Moved[size_t(c)] = nc > 0 ? CSum / float(nc) : Sum / float(Near.Size(unsigned(c)));
    }
    for (int c = 0; c < C; c++) {
        m.Corners[c].*Coord = Moved[size_t(c)];
    }
    for (int c = 0; c < C; c++) {
        const int n = Near.Size(unsigned(c));
        if (Kind[size_t(c)] != 0 || n == 0 || Pinned(c)) {
            continue;
        }
        int nc = 0;
        cVec2 E(0, 0), Crease[2];
        for (const UVNeighbour &q : Near.Of(unsigned(c))) {
            const cVec2 &qc = m.Corners[int(q.Corner)].*Coord;
            E += qc;
            if (q.Crease) {
                if (nc < 2) {
                    Crease[nc] = qc;
                }
                nc++;
            }
        }
        // The corner of a UV island: two neighbours, both on the island's border.
        if (nc > 2 || (Mode == 3 && n == 2 && nc == 2)) {
            continue;
        }
        const cVec2 v = m.Corners[c].*Coord;
        if (nc == 2) {
            Moved[size_t(c)] = (v * 6.0f + (Crease[0] + Crease[1]) * 4.0f) / 14.0f;
            continue;
        }
        cVec2 D(0, 0);
        for (unsigned int d : Diagonals.Of(unsigned(c))) {
            D += m.Corners[int(d)].*Coord;
        }
        const float S = float(4 * n - Diagonals.Size(unsigned(c)));
        Moved[size_t(c)] = ((E * 4.0f - D) / (S / 3.0f) + v * float(n - 3)) / float(n);
    }
    for (int c = 0; c < C; c++) {
        m.Corners[c].*Coord = Moved[size_t(c)];
    }
}
} // namespace

void PolyMesh::ApplyCatmullClarkToUV(unsigned int, comms::cList<unsigned char> &Kinds, int Mode, bool withUV0) {
    if (Mode < 1 || Mode > 3) {
        return;
    }
    const int C = Corners.Count();
    FlatFaces Fs;
    ReadAllFaces(*this, Fs);
    EdgeNumbers Numbers(Fs.Corner.size());
    std::vector<int> Uses;
    Uses.reserve(Fs.Corner.size());
    for (size_t f = 0; f + 1 < Fs.Start.size(); f++) {
        const unsigned int *L = Fs.Corner.data() + Fs.Start[f];
        const int m = int(Fs.Start[f + 1] - Fs.Start[f]) - 1;
        for (int i = 0; i < m; i++) {
            const unsigned int e = Numbers.Number(L[i], L[i + 1]);
            if (e == Uses.size()) {
                Uses.push_back(0);
            }
            Uses[e]++;
        }
    }
    NodeLists<unsigned int> Diagonals;
    CollectDiagonals(Fs, size_t(C), Diagonals, [](unsigned int c) { return c; });
    NodeLists<UVNeighbour> Near;
    std::vector<bool> Border(static_cast<size_t>(C), false);
    CollectNeighbours(Numbers.Keys, size_t(C), Near,
                      [&](size_t e, unsigned int a, unsigned int b, NodeLists<UVNeighbour> &N) {
                          const int n = Uses[e];
                          // A seam or island border is used by one face only; a corner edge of no
                          // length in UV cannot bend either.
                          const bool Crease = n == 1 || a == b ||
                                              (Corners[int(a)].UV.x == Corners[int(b)].UV.x &&
                                               Corners[int(a)].UV.y == Corners[int(b)].UV.y);
                          if (a != b) {
                              N.Add(a, {b, Crease});
                              N.Add(b, {a, Crease});
                          }
                          if (n != 2) {
                              Border[a] = Border[b] = true;
                          }
                      });
    std::vector<uint8_t> Kind(static_cast<size_t>(C), 0);
    for (int c = 0; c < C; c++) {
        const unsigned int p = Corners[c].PosIndex;
        Kind[size_t(c)] = p < unsigned(Kinds.Count()) ? Kinds[int(p)] : 0;
    }
    SmoothCornerCoords(*this, &VertexUV::UV, Near, Diagonals, Kind, Border, Mode);
    if (withUV0) {
        SmoothCornerCoords(*this, &VertexUV::UV0, Near, Diagonals, Kind, Border, Mode);
    }
}

void SubdCell(comms::cList<int> &List, int Q) {
    const int n = List.Count();
    int s = 1;
    while (s * s < n) {
        s++;
    }
    comms::cList<int> Out;
    Out.SetCount(4 * n, 0);
    const int s2 = 2 * s;
    for (int i = 0; i < n; i++) {
        const int r = i / s, c = i % s, g = List[i];
        const int at = 2 * r * s2 + 2 * c;
        if (at + s2 + 1 >= Out.Count()) {
            continue;
        }
        Out[at] = g;
        Out[at + 1] = Q + 3 * g;
        Out[at + s2] = Q + 3 * g + 1;
        Out[at + s2 + 1] = Q + 3 * g + 2;
    }
    List.Copy(Out);
}

void PolyMesh::CreateSubFaceList(ClassArray<SubFaceList> &Lists) {
    const int NF = Faces.Count();
    int F = 0;
    for (int f = 0; f < NF; f++) {
        if (CarcassCorners.get(unsigned(f)) != nullptr) {
            F = f + 1;
        }
    }
    std::vector<int> Count(static_cast<size_t>(F), 0);
    for (int f = 0; f < NF; f++) {
        const int p = GetParent(f);
        if (p >= 0 && p < F) {
            Count[size_t(p)]++;
        }
    }
    int M = 0;
    for (int c : Count) {
        M = c > M ? c : M;
    }
    int k = 0;
    for (long long Cells = 1; Cells < M; Cells *= 4) {
        k++;
    }

    // The first division cuts a carcass face of n corners into n faces, n - 1 of them appended
    // after the faces divided before it; every later level divides quads only, so there the
    // children of face g start at (faces before the level) + 3g.
    std::vector<int> FirstChild(static_cast<size_t>(F), 0);
    std::vector<bool> Quad(static_cast<size_t>(F), false);
    long long Next = F;
    for (int f = 0; f < F; f++) {
        const int n = CarcassCorners.size(unsigned(f)) - 1;
        FirstChild[size_t(f)] = int(Next);
        Quad[size_t(f)] = n == 4;
        Next += n > 1 ? n - 1 : 0;
    }

    const int Side = 1 << k;
    for (int f = 0; f < F; f++) {
        SubFaceList *L = new SubFaceList;
        L->GetObjectGlobalID();
        Lists.Add(L);
        if (!Quad[size_t(f)]) {
            // Not a quad: its sub-faces form no grid.
            continue;
        }
        L->SubFaces.Add(f);
        long long Q = Next;
        for (int Level = 0; Level < k; Level++) {
            if (Level == 0) {
                SubdCell(L->SubFaces, FirstChild[size_t(f)] - 3 * f);
            } else {
                SubdCell(L->SubFaces, int(Q));
                Q *= 4;
            }
        }
        L->W = L->H = Side;
        const int Nodes = (Side + 1) * (Side + 1);
        L->NodePositions.SetCount(Nodes, 0);
        L->NodeNormals.SetCount(Nodes, 0);
        L->NodeCorners.SetCount(Nodes, 0);
        unsigned int c[5];
        for (int j = 0; j < Side; j++) {
            for (int i = 0; i < Side; i++) {
                const int g = L->SubFaces[j * Side + i];
                if (g < 0 || g >= NF || FaceCornerEntries(*this, unsigned(g), c, 5) != 5) {
                    continue;
                }
                const int At[4] = {j * (Side + 1) + i, j * (Side + 1) + i + 1, (j + 1) * (Side + 1) + i + 1,
                                   (j + 1) * (Side + 1) + i};
                for (int q = 0; q < 4; q++) {
                    if (c[q] >= unsigned(Corners.Count())) {
                        continue;
                    }
                    L->NodeCorners[At[q]] = int(c[q]);
                    L->NodePositions[At[q]] = int(Corners[int(c[q])].PosIndex);
                    L->NodeNormals[At[q]] = int(Corners[int(c[q])].NormalIndex);
                }
            }
        }
    }
}

namespace {
// A face of more sides than this is left to the face-by-face division.
constexpr int MaxLevelSides = 64;
// An edge of more faces than this too.
constexpr int MaxEdgeUsers = 4;

// The record index of a free record on a table's stack.
template <class Table> uint32_t FreeIndex(typename Table::temp_s *r) { return uint32_t(~r->idx); }

// A table's free stack, replayed: indices, the top last; a new block is stacked when it runs
// dry, as the table itself does.
template <int B> struct FreeStack {
    std::vector<uint32_t> Items;
    int Blocks = 0;
    uint32_t Pop() {
        if (Items.empty()) {
            const uint32_t b = uint32_t(Blocks++);
            for (int s = B - 1; s >= 0; s--) {
                Items.push_back(b * B + uint32_t(s));
            }
        }
        const uint32_t r = Items.back();
        Items.pop_back();
        return r;
    }
    void Push(uint32_t r) { Items.push_back(r); }
};

// The records per block of a table.
template <class V, class K, int N, int B> constexpr int BlockOf(const uni_hash<V, K, N, B> *) { return B; }

template <class Table> typename Table::temp_s *RecordAt(Table &t, uint32_t i) {
    constexpr int B = BlockOf(static_cast<Table *>(nullptr));
    return &t.blocks[int(i / B)][int(i % B)];
}

// The division of every face of a fresh level, as flat arrays. Face f's closed corner list is
// entry Start[f] .. Start[f + 1] - 1; the split edge e was first met at face EdgeFace[e].
struct Level {
    int F = 0;
    uint8_t L = 0;
    std::vector<unsigned int> Start, Corner, Rec, Edge;
    std::vector<uint64_t> Keys;              // edge number -> (smaller << 32) | larger position
    std::vector<unsigned int> EdgeBegin;     // face f splits edges EdgeBegin[f] .. EdgeBegin[f + 1] - 1
    std::vector<uint8_t> UserCount;          // per edge
    std::vector<unsigned int> UserFace, UserSlot, UserRec; // per edge, MaxEdgeUsers each
    std::vector<unsigned int> MidCorner;     // per entry: the corner inserted after it
};

bool ReadLevel(PolyMesh &m, Level &Lv) {
    const int F = m.Faces.Count();
    const int P = m.Positions.Count(), C = m.Corners.Count(), N = m.Normals.Count();
    if (F <= 0 || m.Faces[0].ResLevel < 0 || m.Faces[0].ResLevel > 120) {
        return false;
    }
    Lv.F = F;
    Lv.L = uint8_t(m.Faces[0].ResLevel);
    const uint8_t L = Lv.L;
    for (int f = 0; f < F; f++) {
        if (m.Faces[f].ResLevel != m.Faces[0].ResLevel) {
            return false;
        }
    }
    {
        FlatFaces Fs;
        if (!ReadFaceLists(m, Fs, true, MaxLevelSides + 1)) {
            return false;
        }
        Lv.Start = std::move(Fs.Start);
        Lv.Corner = std::move(Fs.Corner);
        Lv.Rec = std::move(Fs.Rec);
    }
    if (Lv.Corner.size() != size_t(m.FaceCorners.elem_count())) {
        return false;
    }
    // Every face closed, of three sides or more, over valid indices, on this level.
    std::vector<uint8_t> Bad(size_t(F), 0);
    ForRange(size_t(F), 1024, [&](size_t f) {
        const unsigned int *Lst = Lv.Corner.data() + Lv.Start[f];
        const int n = int(Lv.Start[f + 1] - Lv.Start[f]);
        if (n < 4 || Lst[0] != Lst[n - 1]) {
            Bad[f] = 1;
            return;
        }
        for (int i = 0; i < n; i++) {
            if (Lst[i] >= unsigned(C) || m.Corners[int(Lst[i])].PosIndex >= unsigned(P) ||
                m.Corners[int(Lst[i])].NormalIndex >= unsigned(N)) {
                Bad[f] = 1;
                return;
            }
        }
        for (int i = 0; i + 1 < n; i++) {
            const unsigned int p = m.Corners[int(Lst[i])].PosIndex, q = m.Corners[int(Lst[i + 1])].PosIndex;
            const uint8_t a = m.Positions[int(p)].SubdLevel, b = m.Positions[int(q)].SubdLevel;
            if (p == q || a > L || b > L || (a > b ? a : b) != L) {
                Bad[f] = 1;
                return;
            }
        }
    });
    if (std::find(Bad.begin(), Bad.end(), uint8_t(1)) != Bad.end()) {
        return false;
    }
    // Edges numbered in order of first use, which is the order they are split in.
    EdgeNumbers Numbers(Lv.Corner.size());
    Lv.Edge.assign(Lv.Corner.size(), 0);
    Lv.EdgeBegin.assign(size_t(F) + 1, 0);
    for (int f = 0; f < F; f++) {
        for (unsigned int i = Lv.Start[size_t(f)]; i + 1 < Lv.Start[size_t(f) + 1]; i++) {
            Lv.Edge[i] = Numbers.Number(m.Corners[int(Lv.Corner[i])].PosIndex, m.Corners[int(Lv.Corner[i + 1])].PosIndex);
        }
        Lv.EdgeBegin[size_t(f) + 1] = unsigned(Numbers.Keys.size());
    }
    Lv.Keys = std::move(Numbers.Keys);
    const size_t E = Lv.Keys.size();
    // A face meets each of its edges once.
    ForRange(size_t(F), 1024, [&](size_t f) {
        for (unsigned int i = Lv.Start[f]; i + 1 < Lv.Start[f + 1]; i++) {
            for (unsigned int j = Lv.Start[f]; j < i; j++) {
                if (Lv.Edge[i] == Lv.Edge[j]) {
                    Bad[f] = 1;
                }
            }
        }
    });
    if (std::find(Bad.begin(), Bad.end(), uint8_t(1)) != Bad.end()) {
        return false;
    }
    // Each edge's faces, in the order the edge table keeps them; they must be exactly the faces
    // whose lists hold the edge.
    Lv.UserCount.assign(E, 0);
    Lv.UserFace.assign(E * MaxEdgeUsers, 0);
    Lv.UserSlot.assign(E * MaxEdgeUsers, 0);
    Lv.UserRec.assign(E * MaxEdgeUsers, 0);
    std::vector<uint8_t> BadEdge(E, 0);
    if (!m.EdgeFaces._check_table()) {
        return false;
    }
    ForRange(E, 1024, [&](size_t e) {
        const DWORDS2 Key{unsigned(Lv.Keys[e] >> 32), unsigned(Lv.Keys[e] & 0xffffffffu)};
        hash_context c;
        m.EdgeFaces.start_scan(Key, c);
        int n = 0;
        while (auto *r = m.EdgeFaces.next_key(c)) {
            const unsigned int u = r->value;
            if (n == MaxEdgeUsers || u >= unsigned(F)) {
                BadEdge[e] = 1;
                return;
            }
            int Slot = -1;
            for (unsigned int i = Lv.Start[u]; i + 1 < Lv.Start[u + 1]; i++) {
                if (Lv.Edge[i] == e) {
                    Slot = int(i - Lv.Start[u]);
                }
            }
            for (int k = 0; k < n; k++) {
                if (Lv.UserFace[e * MaxEdgeUsers + size_t(k)] == u) {
                    Slot = -1;
                }
            }
            if (Slot < 0) {
                BadEdge[e] = 1;
                return;
            }
            Lv.UserFace[e * MaxEdgeUsers + size_t(n)] = u;
            Lv.UserSlot[e * MaxEdgeUsers + size_t(n)] = unsigned(Slot);
            Lv.UserRec[e * MaxEdgeUsers + size_t(n)] = unsigned(r->idx);
            n++;
        }
        Lv.UserCount[e] = uint8_t(n);
    });
    if (std::find(BadEdge.begin(), BadEdge.end(), uint8_t(1)) != BadEdge.end()) {
        return false;
    }
    size_t Users = 0;
    for (uint8_t n : Lv.UserCount) {
        Users += n;
    }
    // Each user is a distinct (face, side): with as many users as sides and table elements,
    // every side of every face is there and nothing else is.
    return Users == Lv.Corner.size() - size_t(F) && Users == size_t(m.EdgeFaces.elem_count());
}
} // namespace

bool PolyMesh::DivideLevelAtOnce(comms::cList<unsigned char> &Kinds, bool keepVisibility) {
    ReserveLevel(*this, Kinds);
    Level Lv;
    if (!ReadLevel(*this, Lv)) {
        return false;
    }
    const int F = Lv.F;
    const uint8_t L = Lv.L, L1 = uint8_t(L + 1);
    const size_t E = Lv.Keys.size();
    auto Sides = [&](size_t f) { return int(Lv.Start[f + 1] - Lv.Start[f]) - 1; };

    // What each split makes: a normal per change of the normal pair and a corner per change of
    // the corner pair along the edge's faces.
    std::vector<uint8_t> EdgeNormals(E, 0), EdgeCorners(E, 0);
    ForRange(E, 2048, [&](size_t e) {
        std::pair<unsigned int, unsigned int> PN{0, 0}, PC{0, 0};
        int nn = 0, nc = 0;
        for (int k = 0; k < Lv.UserCount[e]; k++) {
            const unsigned int u = Lv.UserFace[e * MaxEdgeUsers + size_t(k)];
            const unsigned int i = Lv.Start[u] + Lv.UserSlot[e * MaxEdgeUsers + size_t(k)];
            const unsigned int cA = Lv.Corner[i], cB = Lv.Corner[i + 1];
            const unsigned int nA = Corners[int(cA)].NormalIndex, nB = Corners[int(cB)].NormalIndex;
            const std::pair<unsigned int, unsigned int> NP{nA < nB ? nA : nB, nA < nB ? nB : nA};
            const std::pair<unsigned int, unsigned int> CP{cA < cB ? cA : cB, cA < cB ? cB : cA};
            if (nn == 0 || NP != PN) {
                nn++;
                PN = NP;
            }
            if (nc == 0 || CP != PC) {
                nc++;
                PC = CP;
            }
        }
        EdgeNormals[e] = uint8_t(nn);
        EdgeCorners[e] = uint8_t(nc);
    });

    // Where each face's new items start: its splits in order, then its centre.
    struct FaceBase {
        unsigned int Pos, Normal, Corner, Weight, Face;
    };
    std::vector<FaceBase> Base(size_t(F) + 1);
    {
        FaceBase b{unsigned(Positions.Count()), unsigned(Normals.Count()), unsigned(Corners.Count()),
                   unsigned(SubdWeightList.Count()), unsigned(F)};
        for (size_t f = 0; f < size_t(F); f++) {
            Base[f] = b;
            unsigned long long nn = 1, nc = 1;
            for (unsigned int e = Lv.EdgeBegin[f]; e < Lv.EdgeBegin[f + 1]; e++) {
                nn += EdgeNormals[e];
                nc += EdgeCorners[e];
            }
            const unsigned long long m = unsigned(Sides(f));
            const unsigned long long Next[5] = {b.Pos + (Lv.EdgeBegin[f + 1] - Lv.EdgeBegin[f]) + 1ull,
                                                b.Normal + nn, b.Corner + nc, b.Weight + 2 * (nc - 1) + m,
                                                b.Face + m - 1};
            for (unsigned long long v : Next) {
                if (v > 0x7ffffff0ull) {
                    return false;
                }
            }
            b = FaceBase{unsigned(Next[0]), unsigned(Next[1]), unsigned(Next[2]), unsigned(Next[3]), unsigned(Next[4])};
        }
        Base[size_t(F)] = b;
    }
    const FaceBase &Begin = Base[0], &End = Base[size_t(F)];
    const size_t NewPos = End.Pos - Begin.Pos, NewNormals = End.Normal - Begin.Normal,
                 NewCorners = End.Corner - Begin.Corner, NewWeights = End.Weight - Begin.Weight,
                 NewFaces = End.Face - Begin.Face;
    // Room for the new items (Add's test: room for index count + n).
    if (!Positions.Check(int(End.Pos)) || !Normals.Check(int(End.Normal)) || !Corners.Check(int(End.Corner)) ||
        !SubdWeightList.Check(int(End.Weight)) || !Faces.Check(int(End.Face)) ||
        !Kinds.EnsureCapacity(Kinds.Count() + int(NewPos))) {
        return false;
    }

    const size_t Subs = NewFaces + size_t(F);
    // The records of both tables, replayed in the order the face-by-face division takes and
    // frees them. Live elements come out in the order they were appended: sub-face by sub-face.
    using FCTable = decltype(FaceCorners);
    using EFTable = decltype(EdgeFaces);
    FreeStack<BlockOf(static_cast<FCTable *>(nullptr))> FCFree;
    FreeStack<BlockOf(static_cast<EFTable *>(nullptr))> EFFree;
    for (int i = 0; i < FaceCorners.free_recs.Count(); i++) {
        FCFree.Items.push_back(FreeIndex<FCTable>(FaceCorners.free_recs[i]));
    }
    for (int i = 0; i < EdgeFaces.free_recs.Count(); i++) {
        EFFree.Items.push_back(FreeIndex<EFTable>(EdgeFaces.free_recs[i]));
    }
    FCFree.Blocks = FaceCorners.blocks.Count();
    EFFree.Blocks = EdgeFaces.blocks.Count();
    std::vector<uint32_t> FCLive(Subs * 5), EFLive(Subs * 4);
    auto ReplayFaceCorners = [&] {
        // Face f's chain of records in Cur[2 Start[f] ...], Len[f] of them.
        std::vector<uint32_t> Cur(Lv.Corner.size() * 2);
        std::vector<uint32_t> Len(static_cast<size_t>(F));
        for (size_t f = 0; f < size_t(F); f++) {
            Len[f] = Lv.Start[f + 1] - Lv.Start[f];
            std::copy(Lv.Rec.begin() + Lv.Start[f], Lv.Rec.begin() + Lv.Start[f + 1], Cur.begin() + 2 * Lv.Start[f]);
        }
        size_t t = 0;
        for (size_t f = 0; f < size_t(F); f++) {
            for (unsigned int e = Lv.EdgeBegin[f]; e < Lv.EdgeBegin[f + 1]; e++) {
                for (int k = 0; k < Lv.UserCount[e]; k++) {
                    // Replacing a list of n records by n + 1 takes them back last first, then one more.
                    const unsigned int u = Lv.UserFace[e * MaxEdgeUsers + size_t(k)];
                    uint32_t *r = Cur.data() + 2 * Lv.Start[u];
                    std::reverse(r, r + Len[u]);
                    r[Len[u]++] = FCFree.Pop();
                }
            }
            const uint32_t *r = Cur.data() + 2 * Lv.Start[f];
            for (uint32_t i = 0; i < Len[f]; i++) {
                FCFree.Push(r[i]);
            }
            for (int i = 0; i < Sides(f) * 5; i++) {
                FCLive[t++] = FCFree.Pop();
            }
        }
    };
    auto ReplayEdgeFaces = [&] {
        size_t t = 0;
        for (size_t f = 0; f < size_t(F); f++) {
            for (unsigned int e = Lv.EdgeBegin[f]; e < Lv.EdgeBegin[f + 1]; e++) {
                for (int k = 0; k < Lv.UserCount[e]; k++) {
                    EFFree.Push(Lv.UserRec[e * MaxEdgeUsers + size_t(k)]);
                }
            }
            for (int i = 0; i < Sides(f) * 4; i++) {
                EFLive[t++] = EFFree.Pop();
            }
        }
    };
    tbb::parallel_invoke(ReplayFaceCorners, ReplayEdgeFaces);

    // Room in both tables before anything changes; the free stacks first, so that adding
    // blocks does not regrow them block by block.
    bool Room = FaceCorners.free_recs.Check(FaceCorners.free_recs.Count() +
                                            (FCFree.Blocks - FaceCorners.blocks.Count()) * BlockOf(&FaceCorners)) &&
                EdgeFaces.free_recs.Check(EdgeFaces.free_recs.Count() +
                                          (EFFree.Blocks - EdgeFaces.blocks.Count()) * BlockOf(&EdgeFaces));
    while (Room && FaceCorners.blocks.Count() < FCFree.Blocks) {
        Room = FaceCorners._add_block();
    }
    while (Room && EdgeFaces.blocks.Count() < EFFree.Blocks) {
        Room = EdgeFaces._add_block();
    }
    Room = Room && FaceCorners._check_table() && EdgeFaces._check_table() &&
           FaceCorners.free_recs.CheckExact(int(FCFree.Items.size()) + 1) &&
           EdgeFaces.free_recs.CheckExact(int(EFFree.Items.size()) + 1);
    if (!Room) {
        return false;
    }

    // From here on nothing can fail: the arrays take their new items in place.
    const int KindsBegin = Kinds.Count();
    Positions.Add(VertexPos{}, int(NewPos));
    Normals.Add(cVec3(0, 0, 0), int(NewNormals));
    Corners.Add(VertexUV{}, int(NewCorners));
    SubdWeightList.Add(VertexWeight{}, int(NewWeights));
    Faces.Add(FaceInfo{}, int(NewFaces));
    Kinds.SetCountUnfilled(KindsBegin + int(NewPos));
    VertexPos *OutPos = Positions.ToPtr() + Begin.Pos;
    cVec3 *OutNormals = Normals.ToPtr() + Begin.Normal;
    VertexUV *OutCorners = Corners.ToPtr() + Begin.Corner;
    VertexWeight *OutWeights = SubdWeightList.ToPtr() + Begin.Weight;
    FaceInfo *OutFaces = Faces.ToPtr() + F;
    unsigned char *OutKinds = Kinds.ToPtr() + KindsBegin;

    // The splits and centres, face by face: items of face f go to its own ranges.
    std::vector<unsigned int> MidPos(E);
    Lv.MidCorner.assign(Lv.Corner.size(), 0);
    auto Normalised = [](cVec3 n) {
        n.Normalize();
        return n;
    };
    ForRange(size_t(F), 256, [&](size_t f) {
        FaceBase b = Base[f];
        for (unsigned int e = Lv.EdgeBegin[f]; e < Lv.EdgeBegin[f + 1]; e++) {
            const unsigned int lo = unsigned(Lv.Keys[e] >> 32), hi = unsigned(Lv.Keys[e] & 0xffffffffu);
            const unsigned int Pos = b.Pos++;
            MidPos[e] = Pos;
            OutPos[Pos - Begin.Pos] = VertexPos{(Positions[int(lo)].Pos + Positions[int(hi)].Pos) * 0.5f, 1.0f, 0, L1, 0};
            OutKinds[Pos - Begin.Pos] = 1;
            std::pair<unsigned int, unsigned int> PN{0, 0}, PC{0, 0};
            bool HaveN = false, HaveC = false;
            unsigned int Normal = 0, Corner = 0;
            for (int k = 0; k < Lv.UserCount[e]; k++) {
                const unsigned int u = Lv.UserFace[e * MaxEdgeUsers + size_t(k)];
                const unsigned int i = Lv.Start[u] + Lv.UserSlot[e * MaxEdgeUsers + size_t(k)];
                const unsigned int cA = Lv.Corner[i], cB = Lv.Corner[i + 1];
                const unsigned int nA = Corners[int(cA)].NormalIndex, nB = Corners[int(cB)].NormalIndex;
                const std::pair<unsigned int, unsigned int> NP{nA < nB ? nA : nB, nA < nB ? nB : nA};
                if (!HaveN || NP != PN) {
                    Normal = b.Normal++;
                    OutNormals[Normal - Begin.Normal] = Normalised(Normals[int(nA)] + Normals[int(nB)]);
                    PN = NP;
                    HaveN = true;
                }
                const std::pair<unsigned int, unsigned int> CP{cA < cB ? cA : cB, cA < cB ? cB : cA};
                if (!HaveC || CP != PC) {
                    Corner = b.Corner++;
                    VertexUV nc{};
                    nc.PosIndex = Pos;
                    nc.NormalIndex = Normal;
                    nc.UV = (Corners[int(cA)].UV + Corners[int(cB)].UV) * 0.5f;
                    nc.UV0 = (Corners[int(cA)].UV0 + Corners[int(cB)].UV0) * 0.5f;
                    OutCorners[Corner - Begin.Corner] = nc;
                    OutWeights[b.Weight++ - Begin.Weight] = VertexWeight{Corner, cA, 0.5f};
                    OutWeights[b.Weight++ - Begin.Weight] = VertexWeight{Corner, cB, 0.5f};
                    PC = CP;
                    HaveC = true;
                }
                Lv.MidCorner[i] = Corner;
            }
        }
    });

    // Centres and sub-faces (every one a quad): face f's sub-face i is f itself for i = 0,
    // else Base[f].Face + i - 1. Their closed corner lists, five entries each.
    std::vector<unsigned int> SubStart(size_t(F) + 1); // first sub-face slot of face f
    for (size_t f = 0; f < size_t(F); f++) {
        SubStart[f + 1] = SubStart[f] + unsigned(Sides(f));
    }
    std::vector<unsigned int> SubList(Subs * 5);
    ForRange(size_t(F), 256, [&](size_t f) {
        const int m = Sides(f);
        const unsigned int *Lst = Lv.Corner.data() + Lv.Start[f];
        const unsigned int *Mid = Lv.MidCorner.data() + Lv.Start[f];
        unsigned int Orig[MaxLevelSides], Half[MaxLevelSides];
        cVec3 SumP(0, 0, 0), SumN(0, 0, 0);
        cVec2 SumUV(0, 0), SumUV0(0, 0);
        for (int i = 0; i < m; i++) {
            const unsigned int o = Lst[(i + 1) % m];
            const VertexUV &c = Corners[int(o)];
            Orig[i] = o;
            Half[i] = Mid[i];
            SumP += Positions[int(c.PosIndex)].Pos;
            SumN += Normals[int(c.NormalIndex)];
            SumUV += c.UV;
            SumUV0 += c.UV0;
        }
        auto HalfPos = [&](int i) { return OutPos[MidPos[Lv.Edge[Lv.Start[f] + unsigned(i)]] - Begin.Pos].Pos; };
        cVec3 Centre = SumP / float(m);
        const int K = m / 2;
        if (m % 2 == 0 && K >= 1) {
            Centre = cVec3(0, 0, 0);
            for (int i = 0; i < K; i++) {
                Centre += (HalfPos(i) + HalfPos(i + K)) * 0.5f;
            }
            Centre = Centre / float(K);
        }
        const FaceBase &b = Base[f], &Next = Base[f + 1];
        const unsigned int CPos = Next.Pos - 1, CNormal = Next.Normal - 1, C = Next.Corner - 1;
        OutPos[CPos - Begin.Pos] = VertexPos{Centre, 1.0f, 0, L1, 0};
        OutKinds[CPos - Begin.Pos] = 2;
        OutNormals[CNormal - Begin.Normal] = Normalised(SumN);
        VertexUV cc{};
        cc.PosIndex = CPos;
        cc.NormalIndex = CNormal;
        cc.UV = SumUV / float(m);
        cc.UV0 = SumUV0 / float(m);
        OutCorners[C - Begin.Corner] = cc;
        unsigned int w = Next.Weight - unsigned(m) - Begin.Weight;
        for (int i = 0; i < m; i++) {
            OutWeights[w++] = VertexWeight{C, Orig[i], 1.0f / float(m)};
        }
        unsigned int *Out = SubList.data() + size_t(SubStart[f]) * 5;
        auto Put = [&](int i, unsigned int c0, unsigned int c1, unsigned int c2, unsigned int c3) {
            unsigned int *s = Out + size_t(i) * 5;
            s[0] = c0;
            s[1] = c1;
            s[2] = c2;
            s[3] = c3;
            s[4] = c0;
        };
        if (m == 4) {
            const unsigned int G[3][3] = {
                {Orig[3], Half[0], Orig[0]}, {Half[3], C, Half[1]}, {Orig[2], Half[2], Orig[1]}};
            for (int j = 0; j < 2; j++) {
                for (int k = 0; k < 2; k++) {
                    Put(2 * j + k, G[j][k], G[j][k + 1], G[j + 1][k + 1], G[j + 1][k]);
                }
            }
        } else {
            for (int i = 0; i < m; i++) {
                Put(i, C, Half[i], Lst[(i + 1) % m], Half[(i + 1) % m]);
            }
        }
        const FaceInfo &P = Faces[int(f)];
        FaceInfo Fi{};
        for (int &n : Fi.Neighbours) {
            n = -1;
        }
        Fi.Editable = 1;
        Fi.MarkX = Fi.MarkY = 128;
        Fi.ResLevel = int8_t(L1);
        Fi.Visible = keepVisibility ? P.Visible : uint8_t(1);
        Fi.MtlIndex = P.MtlIndex;
        Fi.ObjIndex = P.ObjIndex;
        Fi.RTIndex = P.RTIndex;
        Fi.UVSetIndex = P.UVSetIndex;
        for (int i = 1; i < m; i++) {
            OutFaces[b.Face - unsigned(F) + unsigned(i) - 1] = Fi;
        }
    });
    auto SubFace = [&](size_t f, int i) { return i == 0 ? unsigned(f) : Base[f].Face + unsigned(i) - 1; };


    for (size_t i = 0; i < NewPos; i++) {
        const cVec3 &p = OutPos[i].Pos;
        for (int k = 0; k < 3; k++) {
            if (p[k] < Bounds.Min[k]) {
                Bounds.Min[k] = p[k];
            }
            if (p[k] > Bounds.Max[k]) {
                Bounds.Max[k] = p[k];
            }
        }
    }
    for (int f = 0; f < F; f++) {
        Faces[f].ResLevel = int8_t(L1);
    }

    auto Rebuild = [&](auto &t, const std::vector<uint32_t> &Live, const auto &Free, auto KeyOf,
                       auto ValueOf, const std::vector<uint32_t> &OldBuckets) {
        using Rec = typename std::remove_reference_t<decltype(t)>::temp_s;
        const uint32_t H = uint32_t(t.hash_size);
        std::vector<uint32_t> Bucket(Live.size());
        ForRange(Live.size(), 4096, [&](size_t i) {
            Rec *r = RecordAt(t, Live[i]);
            r->key = KeyOf(i);
            r->value = ValueOf(i);
            r->idx = int(Live[i]);
            Bucket[i] = uni_hash_of(r->key) % H;
        });
        // The buckets in ranges, one range per task: each chain is built by one task only, its
        // records pushed at the head from the last so that it comes out in the order appended.
        const size_t Parts = 16;
        ForRange(Parts, 1, [&](size_t k) {
            const uint32_t Lo = uint32_t(uint64_t(H) * k / Parts), Hi = uint32_t(uint64_t(H) * (k + 1) / Parts);
            for (uint32_t b : OldBuckets) {
                if (b >= Lo && b < Hi) {
                    t.table[b] = nullptr;
                }
            }
            for (size_t i = Live.size(); i-- > 0;) {
                const uint32_t b = Bucket[i];
                if (b >= Lo && b < Hi) {
                    Rec *r = RecordAt(t, Live[i]);
                    r->link = t.table[b];
                    t.table[b] = r;
                }
            }
        });
        t.free_recs.Clear();
        for (uint32_t i : Free.Items) {
            Rec *r = RecordAt(t, i);
            r->idx = ~int(i);
            t.free_recs.Add(r);
        }
    };
    // Sub-face s of the level (faces in order, their sub-faces in order).
    std::vector<unsigned int> SubFaceOf(Subs);
    ForRange(size_t(F), 1024, [&](size_t f) {
        for (int i = 0; i < Sides(f); i++) {
            SubFaceOf[SubStart[f] + unsigned(i)] = SubFace(f, i);
        }
    });
    std::vector<uint32_t> OldFC(static_cast<size_t>(F)), OldEF(E);
    for (size_t f = 0; f < size_t(F); f++) {
        OldFC[f] = uni_hash_of(unsigned(f)) % uint32_t(FaceCorners.hash_size);
    }
    for (size_t e = 0; e < E; e++) {
        OldEF[e] = DWORDS2{unsigned(Lv.Keys[e] >> 32), unsigned(Lv.Keys[e] & 0xffffffffu)}.hash() %
                   uint32_t(EdgeFaces.hash_size);
    }
    Rebuild(
        FaceCorners, FCLive, FCFree, [&](size_t i) { return SubFaceOf[i / 5]; }, [&](size_t i) { return SubList[i]; },
        OldFC);
    Rebuild(
        EdgeFaces, EFLive, EFFree,
        [&](size_t i) {
            const unsigned int *s = SubList.data() + (i / 4) * 5 + i % 4;
            return SortedEdge(Corners[int(s[0])].PosIndex, Corners[int(s[1])].PosIndex);
        },
        [&](size_t i) { return SubFaceOf[i / 4]; }, OldEF);
    return true;
}
