#include "app/paintmesh/DivideFaces.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/SmoothingLists.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

using comms::cVec2;
using comms::cVec3;

using smoothing::ForRange;

namespace {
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

using CornerTable = decltype(PolyMesh::FaceCorners);
using CornerRec = CornerTable::temp_s;

// While a level divides a large mesh, the records of FaceCorners hang from many more buckets:
// with its fixed bucket count a chain holds some twenty records of several faces at millions of
// faces, and the division walks a face's chain several times, one cache miss per record. The
// stored layout (the bucket count, and each chain's order, which the scene file shows) is put
// back at the end. Every write of the level takes a key's records out of its chain and puts
// the new ones at the chain's end (ReplaceAll, del), or appends to a key whose records end the
// chain or that has none; so a chain ends up holding first the records of the keys no write
// touched, in their old order, then the touched keys in the order of their last write, each
// key's records in its own order. The wide buckets are a multiple of the stored ones, so the
// keys of one wide chain all belong to one stored chain. An append that breaks the rule puts
// the stored layout back first and the level goes on with it.
class WideCorners {
public:
    WideCorners(PolyMesh &Mesh, int MinFaces) : m(Mesh) {
        CornerTable &t = m.FaceCorners;
        const long long F = m.Faces.Count();
        if (F < MinFaces || F <= 0 || t.table == nullptr || t.hash_size <= 0) {
            return;
        }
        // About one key per wide bucket after the level: a quad becomes four faces.
        const long long Narrow = t.hash_size;
        const long long Times = std::max(2LL, (5 * F + Narrow - 1) / Narrow);
        if (Narrow * Times > 0x7fffffff || 8 * F > 0x7fffffff) {
            return;
        }
        try {
            const size_t N = size_t(Narrow);
            // Everything putting the stored layout back needs is taken now, so that it cannot
            // fail: the keys it sorts are below KeyCap, and a write of another key puts the
            // layout back first.
            KeyCap = uint32_t(std::max(8 * F, 1024LL));
            Touched.assign(KeyCap, 0);
            Keys.resize(KeyCap);
            KeyStart.assign(N + 1, 0);
            LastKey.assign(N, None);
            Log.reserve(size_t(KeyCap));
            WideHeads.assign(size_t(Narrow * Times), nullptr);
            // The stored chains, record by record: counted, then copied out while each record
            // moves to the end of its wide chain. Each stored bucket is one worker's, and so are
            // its wide buckets.
            InitStart.assign(N + 1, 0);
            ForRange(N, 4096, [&](size_t b) {
                unsigned int n = 0;
                for (const CornerRec *r = t.table[b]; r != nullptr; r = r->link) {
                    n++;
                }
                InitStart[b + 1] = n;
            });
            for (size_t b = 0; b < N; b++) {
                InitStart[b + 1] += InitStart[b];
            }
            Init.resize(InitStart[N]);
        } catch (const std::bad_alloc &) {
            return; // nothing relinked: the table is as it was
        }
        NarrowSize = int(Narrow);
        WideSize = int(Narrow * Times);
        NarrowHeads = t.table;
        ForRange(size_t(NarrowSize), 4096, [&](size_t b) {
            unsigned int k = InitStart[b];
            for (CornerRec *r = NarrowHeads[b]; r != nullptr;) {
                CornerRec *Next = r->link;
                Init[k++] = r->idx;
                CornerRec **Link = &WideHeads[Of(r->key, WideSize)];
                while (*Link != nullptr) {
                    Link = &(*Link)->link;
                }
                r->link = nullptr;
                *Link = r;
                r = Next;
            }
        });
        t.table = WideHeads.data();
        t.hash_size = WideSize;
    }
    ~WideCorners() { Narrow(); }
    WideCorners(const WideCorners &) = delete;
    WideCorners &operator=(const WideCorners &) = delete;

    bool On(const PolyMesh &Mesh) const { return NarrowHeads != nullptr && &Mesh == &m; }
    // Before the key's records are taken out and new ones put at the end of its chain.
    void Moving(unsigned int Key) {
        if (Note(Key)) {
            LastKey[Of(Key, NarrowSize)] = Key;
        }
    }
    // Before every record of the key is deleted.
    void Deleting(unsigned int Key) {
        if (Note(Key) && LastKey[Of(Key, NarrowSize)] == Key) {
            LastKey[Of(Key, NarrowSize)] = None;
        }
    }
    // Before one record is appended to the key.
    void Appending(unsigned int Key) {
        if (NarrowHeads == nullptr || LastKey[Of(Key, NarrowSize)] == Key) {
            return;
        }
        for (const CornerRec *r = WideHeads[Of(Key, WideSize)]; r != nullptr; r = r->link) {
            if (r->key == Key) {
                // Records of the key lie before others of its stored chain.
                Narrow();
                return;
            }
        }
        Moving(Key);
    }

    // Puts the stored bucket count and chains back; the records, their indices and the free
    // records are not touched. Takes no memory.
    void Narrow() {
        if (NarrowHeads == nullptr) {
            return;
        }
        CornerTable &t = m.FaceCorners;
        const size_t N = size_t(NarrowSize);
        const uint32_t Wide = uint32_t(WideSize);
        // The touched keys by stored bucket, each bucket's in order of their last write: the
        // log read backwards, once to count and once to place them from each bucket's end.
        for (size_t i = Log.size(); i-- > 0;) {
            if (Touched[Log[i]] == 0) {
                Touched[Log[i]] = 1;
                KeyStart[Of(Log[i], NarrowSize) + 1]++;
            }
        }
        for (size_t b = 0; b < N; b++) {
            KeyStart[b + 1] += KeyStart[b];
        }
        PassArray<uint32_t> &Fill = LastKey;
        for (size_t b = 0; b < N; b++) {
            Fill[b] = KeyStart[b + 1];
        }
        for (size_t i = Log.size(); i-- > 0;) {
            if (Touched[Log[i]] == 1) {
                Touched[Log[i]] = 2;
                Keys[--Fill[Of(Log[i], NarrowSize)]] = Log[i];
            }
        }
        auto IsTouched = [&](uint32_t k) { return k < KeyCap && Touched[k] != 0; };
        // A stored bucket's wide buckets are b, b + N, b + 2N ...: each worker relinks the
        // records of its buckets only.
        ForRange(N, 1024, [&](size_t b) {
            // The untouched keys' records leave their wide chains, then go first, in the old
            // order; then each touched key's records, taken out of its wide chain in order.
            for (size_t w = b; w < Wide; w += N) {
                for (CornerRec **Link = &WideHeads[w]; *Link != nullptr;) {
                    if (!IsTouched((*Link)->key)) {
                        *Link = (*Link)->link;
                    } else {
                        Link = &(*Link)->link;
                    }
                }
            }
            CornerRec **Tail = &NarrowHeads[b];
            for (unsigned int i = InitStart[b]; i < InitStart[b + 1]; i++) {
                CornerRec *r = t._record(Init[i]);
                if (!IsTouched(r->key)) {
                    *Tail = r;
                    Tail = &r->link;
                }
            }
            for (unsigned int i = KeyStart[b]; i < KeyStart[b + 1]; i++) {
                const uint32_t k = Keys[i];
                for (CornerRec **Link = &WideHeads[Of(k, WideSize)]; *Link != nullptr;) {
                    CornerRec *r = *Link;
                    if (r->key == k) {
                        *Link = r->link;
                        *Tail = r;
                        Tail = &r->link;
                    } else {
                        Link = &r->link;
                    }
                }
            }
            *Tail = nullptr;
        });
        t.table = NarrowHeads;
        t.hash_size = NarrowSize;
        NarrowHeads = nullptr;
        PassArray<CornerRec *>().swap(WideHeads);
        PassArray<int>().swap(Init);
        PassArray<unsigned int>().swap(InitStart);
        PassArray<uint32_t>().swap(LastKey);
        PassArray<uint32_t>().swap(Log);
        PassArray<uint8_t>().swap(Touched);
        PassArray<uint32_t>().swap(Keys);
        PassArray<unsigned int>().swap(KeyStart);
    }

private:
    static constexpr uint32_t None = 0xffffffffu;
    // The key's bucket among Size, as the table finds it.
    static uint32_t Of(unsigned int Key, int Size) { return uni_hash_of(Key) % uint32_t(Size); }
    // Logs a write of the key; false when the stored layout is back (now or before): the key is
    // past what was made room for, or the log is full and memory ran out.
    bool Note(unsigned int Key) {
        if (NarrowHeads == nullptr) {
            return false;
        }
        if (Key >= KeyCap) {
            Narrow();
            return false;
        }
        if (Log.size() == Log.capacity()) {
            try {
                Log.reserve(Log.size() * 2);
            } catch (const std::bad_alloc &) {
                Narrow();
                return false;
            }
        }
        Log.push_back(Key);
        return true;
    }

    PolyMesh &m;
    int NarrowSize = 0, WideSize = 0;
    uint32_t KeyCap = 0;
    CornerRec **NarrowHeads = nullptr; // the stored bucket table, while the wide one is used
    PassArray<CornerRec *> WideHeads;
    PassArray<unsigned int> InitStart; // stored bucket b's chain at the start: Init[InitStart[b] ..]
    PassArray<int> Init;               // record indices
    PassArray<uint32_t> LastKey;       // per stored bucket: the key whose records end its chain, or None
    PassArray<uint32_t> Log;           // the keys written, in order
    PassArray<uint8_t> Touched;        // per key: written by the level
    PassArray<uint32_t> Keys;          // the touched keys by stored bucket, from KeyStart
    PassArray<unsigned int> KeyStart;
};

// The level's wide corner table, when DivideEveryFace runs one on this thread.
thread_local WideCorners *t_Wide = nullptr;

WideCorners *WideOf(const PolyMesh &m) { return t_Wide != nullptr && t_Wide->On(m) ? t_Wide : nullptr; }

// ReplaceAll on FaceCorners.
void WriteCorners(PolyMesh &m, unsigned int Face, const unsigned int *Values, int n) {
    if (WideCorners *w = WideOf(m)) {
        w->Moving(Face);
    }
    ReplaceAll(m.FaceCorners, Face, Values, n);
}

// Edge entries a divided quad leaves: four sub-faces of four edges.
constexpr long long EdgeBucketsPerFace = 16;

// Room for Levels levels over every face of the mesh, taken once when they start rather than
// by growing step by step; a guess from all-quad meshes, so it is quiet when it fails.
void ReserveLevels(PolyMesh &m, comms::cList<unsigned char> &Kinds, int Levels) {
    if (Levels < 1) {
        return;
    }
    const comms::cQuietAllocation Quiet;
    const long long F = m.Faces.Count();
    // Each level turns a quad into four and adds about three positions per face it divides.
    long long Faces = F;
    for (int l = 0; l < Levels && Faces <= 0x7fffffff; l++) {
        Faces *= 4;
    }
    const long long Added = Faces - F;
    // One more per level than the levels need: an append checks room for the index after it,
    // and each level's own reservation asks for that one more again.
    auto Room = [Levels](int Now, long long More) {
        const long long n = Now + More + Levels;
        return n > 0x7fffffff ? 0x7fffffff : int(n);
    };
    // The blocks are written once, front to back: large pages save most of the page faults.
    // The new block takes them before the old items are copied in, so the copy faults no 4 KB
    // pages either; the workers take them, the division's thread would take them one by one.
    // An eighth more than asked: meshes with seams make a few more corners than the guess, and
    // each time that it falls short the whole block moves again.
    auto Grow = [](auto &Array, int n) {
        std::remove_reference_t<decltype(Array)> Fresh;
        if (n < Array.Capacity() || !Fresh.CheckExact(int(std::min<long long>(n + n / 8LL, 0x7fffffff)))) {
            return;
        }
        TakeLargePages(Fresh.ToPtr(), sizeof(Array[0]) * size_t(Fresh.Capacity()));
        Fresh.AddValues(Array.ToPtr(), Array.Count());
        if (Fresh.Count() == Array.Count()) {
            Array.Swap(Fresh);
        }
    };
    Grow(m.Faces, Room(0, Faces));
    Grow(m.Positions, Room(m.Positions.Count(), Added));
    Grow(m.Normals, Room(m.Normals.Count(), Added));
    Grow(m.Corners, Room(m.Corners.Count(), Added));
    Grow(m.SubdWeightList, Room(m.SubdWeightList.Count(), Added / 3 * 8));
    Kinds.EnsureCapacity(Room(Kinds.Count(), Added));
}

// The level's room, and its edge table's buckets.
void ReserveLevel(PolyMesh &m, comms::cList<unsigned char> &Kinds) {
    ReserveLevels(m, Kinds, 1);
    const long long F = m.Faces.Count();
    // Every split and every new edge walks a bucket's chain of the edge table: about one bucket
    // per edge entry of the level keeps them short. Only the edges' order within shared buckets
    // changes, which nothing reads.
    const long long Buckets = EdgeBucketsPerFace * F;
    if (Buckets > m.EdgeFaces.hash_size && Buckets <= 0x7fffffff) {
        // The walk spreads the records over every bucket: their pages are taken first. Levels
        // after the first quadruple the buckets, and the workers share the walk.
        m.EdgeFaces.rehash(int(Buckets), PopulateOnWorkers, [](int n, const auto &Walk) {
            tbb::parallel_for(tbb::blocked_range<int>(0, n, 4096),
                              [&](const tbb::blocked_range<int> &r) { Walk(r.begin(), r.end()); });
        });
    }
    // The records the level's lists and edges will take, with their pages taken on the workers;
    // a quad becomes four of five corner entries and four edge entries.
    auto Reserve = [F](auto &Table, long long PerFace) {
        const long long n = PerFace * F - Table.elem_count();
        if (n > 0 && n <= 0x7fffffff) {
            Table.reserve(int(n), PopulateOnWorkers);
        }
    };
    Reserve(m.FaceCorners, 20);
    Reserve(m.EdgeFaces, EdgeBucketsPerFace);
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
                WriteCorners(m, Face, List->ToPtr(), List->Count());
            }
            break;
        }
    }
    m.EdgeFaces.del(DWORDS2{lo, hi}, -1);
}
} // namespace

void PolyMesh::ReserveDivisions(int Levels, comms::cList<unsigned char> &Kinds) {
    ReserveLevels(*this, Kinds, Levels);
}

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

    // Positions from here on are made by this call.
    const unsigned int OldPositions = unsigned(Positions.Count());
    // Split this level's edges; the list grows as they are split.
    CornerList List;
    ReadCorners(*this, Face, List);
    // Every edge is looked up, then the corner lists of the faces across the sides this face
    // splits, which the splits rewrite: each step's cache misses are taken side by side rather
    // than one after another in the splits. A side a neighbour has split already leads to the
    // neighbour's new faces, whose lists nothing here reads: walking them only waited on memory.
    StackArray<DWORDS2, 32> Keys;
    for (int i = 0; i + 1 < List.Count(); i++) {
        const unsigned int p = Corners[int(List[i])].PosIndex;
        const DWORDS2 Key = SortedEdge(p, Corners[int(List[i + 1])].PosIndex);
        EdgeFaces.prefetch(Key);
        __builtin_prefetch(&Positions[int(p)]);
        Keys.Add(Key);
    }
    for (int i = 0; i < Keys.Count(); i++) {
        EdgeFaces.prefetch(Keys[i], true);
    }
    StackArray<unsigned int, 32> Across;
    for (int i = 0; i < Keys.Count(); i++) {
        const DWORDS2 k = Keys[i];
        if (k.V1 == k.V2 || Positions[int(k.V1)].SubdLevel > L || Positions[int(k.V2)].SubdLevel > L) {
            continue; // not split below
        }
        hash_context c;
        EdgeFaces.start_scan(Keys[i], c);
        while (const unsigned int *f = EdgeFaces.next(c)) {
            if (*f != Face) {
                Across.Add(*f);
                FaceCorners.prefetch(*f);
            }
        }
    }
    for (int i = 0; i < Across.Count(); i++) {
        FaceCorners.prefetch(Across[i], true);
    }
    for (int i = 0; i < Across.Count(); i++) {
        hash_context c;
        FaceCorners.start_scan(Across[i], c);
        while (const unsigned int *e = FaceCorners.next(c)) {
            __builtin_prefetch(&Corners[int(*e)]);
        }
    }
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
    // The sub-faces' edges: the sides of the list, and from each side's middle to the centre
    // position made below. All are looked up soon, by the removals here and by FinalizeFace.
    Keys.Clear();
    for (int i = 0; i + 1 < List.Count(); i++) {
        Keys.Add(SortedEdge(Corners[int(List[i])].PosIndex, Corners[int(List[i + 1])].PosIndex));
    }
    for (int i = 0; i < Half.Count(); i++) {
        Keys.Add(SortedEdge(Corners[int(Half[i])].PosIndex, unsigned(Positions.Count())));
    }
    for (bool Record : {false, true}) {
        for (int i = 0; i < Keys.Count(); i++) {
            EdgeFaces.prefetch(Keys[i], Record);
        }
    }
    for (int i = 0; i + 1 < List.Count(); i++) {
        const DWORDS2 Side = SortedEdge(Corners[int(List[i])].PosIndex, Corners[int(List[i + 1])].PosIndex);
        // A side with a position made by this call's splits cannot have been entered for the
        // face: there is nothing to remove, and its chain need not be walked.
        if (Side.V2 < OldPositions) {
            EdgeFaces.del_elm(Side, Face);
        }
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
        if (WideCorners *w = WideOf(*this)) {
            w->Deleting(Face);
        }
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
            WriteCorners(*this, Face, Closed, n);
        } else {
            WideCorners *w = WideOf(*this);
            for (unsigned int c : Cs) {
                if (w != nullptr) {
                    w->Appending(f);
                }
                AddFaceVertex(f, c);
            }
            if (w != nullptr) {
                w->Appending(f);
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

namespace {
// The first reads of dividing face f, started some faces ahead in stages, each once the one
// before has had time to arrive: its list's bucket, the list's records, its corners, then its
// positions and its sides' edge buckets. A face's own prefetches come too late for these, each
// waiting on the one before. Only reads: a list changed meanwhile fetches a little in vain.
void FetchAhead(PolyMesh &m, int f, int F) {
    constexpr int Bucket = 12, Records = 8, CornersAt = 4, Sides = 2;
    if (m.FaceCorners.table == nullptr) {
        return;
    }
    if (f + Bucket < F) {
        m.FaceCorners.prefetch(unsigned(f + Bucket));
    }
    if (f + Records < F) {
        m.FaceCorners.prefetch(unsigned(f + Records), true);
    }
    if (f + CornersAt < F) {
        hash_context c;
        m.FaceCorners.start_scan(unsigned(f + CornersAt), c);
        while (const unsigned int *e = m.FaceCorners.next(c)) {
            if (*e < unsigned(m.Corners.Count())) {
                __builtin_prefetch(&m.Corners[int(*e)]);
            }
        }
    }
    if (f + Sides < F) {
        hash_context c;
        m.FaceCorners.start_scan(unsigned(f + Sides), c);
        unsigned int Prev = ~0u;
        while (const unsigned int *e = m.FaceCorners.next(c)) {
            if (*e >= unsigned(m.Corners.Count())) {
                continue;
            }
            const unsigned int p = m.Corners[int(*e)].PosIndex;
            if (p < unsigned(m.Positions.Count())) {
                __builtin_prefetch(&m.Positions[int(p)]);
            }
            if (Prev != ~0u) {
                m.EdgeFaces.prefetch(SortedEdge(Prev, p));
            }
            Prev = p;
        }
    }
}
} // namespace

void DivideEveryFace(PolyMesh &m, comms::cList<unsigned char> &Kinds, void (*Each)(void *, int), void *Context,
                     int WideFrom) {
    const int F = m.Faces.Count();
    WideCorners Wide(m, WideFrom);
    struct Scope {
        WideCorners *Was;
        explicit Scope(WideCorners *w) : Was(t_Wide) { t_Wide = w; }
        ~Scope() { t_Wide = Was; }
    } On(&Wide);
    for (int f = 0; f < F; f++) {
        // Not before the first face: its division sizes the tables first.
        if (f > 0) {
            FetchAhead(m, f, F);
        }
        m.DivideFace(unsigned(f), false, Kinds, false);
        if (Each != nullptr) {
            Each(Context, f);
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
using smoothing::NodeLists;

// What the rules need of an edge: whether it has three distinct corner normals or more, and
// whether one face uses it. Both counts stop there, which keeps the table small.
struct CCEdge {
    unsigned int Normals[2] = {0, 0};
    uint8_t NormalCount = 0; // distinct, up to 3
    uint8_t Uses = 0;        // up to 2
};

// A corner's position and normal.
struct CornerNodes {
    unsigned int Pos, Normal;
};

struct CCNeighbour {
    unsigned int Pos;
    bool Crease;
    bool Fixed;
};

void AddNormal(CCEdge &e, unsigned int n) {
    if (e.NormalCount > 2) {
        return;
    }
    for (int i = 0; i < e.NormalCount; i++) {
        if (e.Normals[i] == n) {
            return;
        }
    }
    if (e.NormalCount < 2) {
        e.Normals[e.NormalCount] = n;
    }
    e.NormalCount++;
}

} // namespace

void PolyMesh::ApplyCatmullClark(unsigned int, comms::cList<unsigned char> &Kinds, bool keepBorders) {
    const int P = Positions.Count();
    FlatFaces Fs;
    ReadAllFaces(*this, Fs);
    // The passes below look up corners all over the mesh, several times each: the two indices
    // they read, copied out in one pass, take a sixth of the memory of the corner records.
    PassArray<CornerNodes> Nodes(static_cast<size_t>(Corners.Count()));
    ForRange(Nodes.size(), 16384, [&](size_t c) {
        Nodes[c] = {Corners[int(c)].PosIndex, Corners[int(c)].NormalIndex};
    });
    auto PosOf = [&](unsigned int c) { return Nodes[c].Pos; };
    // Each edge's uses tell whether one face uses it (flag 1) and whether its ends have three
    // distinct normals or more (flag 2); neither depends on the order of the uses.
    smoothing::EdgeFile Edges;
    smoothing::FileEdges(
        Fs, size_t(P), PosOf,
        [&](const smoothing::FiledEdge *Use, int n) {
            CCEdge e;
            for (int i = 0; i < n; i++) {
                AddNormal(e, Nodes[Fs.Corner[Use[i].First]].Normal);
                AddNormal(e, Nodes[Fs.Corner[Use[i].First + 1]].Normal);
                e.Uses += e.Uses < 2 ? 1 : 0;
            }
            return uint8_t((e.Uses == 1 ? 1 : 0) | (e.NormalCount > 2 ? 2 : 0));
        },
        Edges);
    // Each table goes as soon as its last reader is done: the next ones are mapped on the pages
    // it leaves, which on a large level costs far less than fresh pages. The face lists stay for
    // the normals.
    NodeLists<CCNeighbour> Near;
    smoothing::ListNeighbours(Edges, size_t(P), Near,
                              [&](unsigned int a, unsigned int b, uint8_t Flag, CCNeighbour *Pair) {
                                  const bool Border = (Flag & 1) != 0;
                                  const bool Crease = (Flag & 2) != 0 || Border;
                                  const bool Fixed = Border && keepBorders;
                                  Pair[0] = {b, Crease, Fixed};
                                  Pair[1] = {a, Crease, Fixed};
                                  return 2;
                              });
    Edges = smoothing::EdgeFile();
    auto Kind = [&](int p) { return p < Kinds.Count() ? Kinds[p] : 0; };
    NodeLists<unsigned int> Diagonals;
    smoothing::CollectDiagonals(Fs, size_t(P), Diagonals, PosOf, [&](unsigned int p) { return Kind(int(p)) == 0; });
    PassArray<CornerNodes>().swap(Nodes);

    PassArray<cVec3> Moved(static_cast<size_t>(P));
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
    ForRange(size_t(P), 16384, [&](size_t p) { Positions[int(p)].Pos = Moved[p]; });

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
    ForRange(size_t(P), 16384, [&](size_t p) { Positions[int(p)].Pos = Moved[p]; });
    ::CalcNormals(*this, Fs);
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
                        const NodeLists<unsigned int> &Diagonals, const PassArray<uint8_t> &Kind,
                        const PassArray<uint8_t> &Border, int Mode) {
    const int C = m.Corners.Count();
    PassArray<cVec2> Moved(static_cast<size_t>(C));
    auto Pinned = [&](int c) { return Mode == 1 && Border[size_t(c)] != 0; };
    // Each step reads the coordinates and writes only its corner's Moved, so corners go to the
    // workers in any order; the coordinates change between the steps only.
    ForRange(size_t(C), 4096, [&](size_t i) {
        const int c = int(i);
        Moved[size_t(c)] = m.Corners[c].*Coord;
        if (Kind[size_t(c)] != 1 || Near.Size(unsigned(c)) == 0 || Pinned(c)) {
            return;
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
    });
    ForRange(size_t(C), 16384, [&](size_t c) { m.Corners[int(c)].*Coord = Moved[c]; });
    ForRange(size_t(C), 4096, [&](size_t i) {
        const int c = int(i);
        const int n = Near.Size(unsigned(c));
        if (Kind[size_t(c)] != 0 || n == 0 || Pinned(c)) {
            return;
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
            return;
        }
        const cVec2 v = m.Corners[c].*Coord;
        if (nc == 2) {
            Moved[size_t(c)] = (v * 6.0f + (Crease[0] + Crease[1]) * 4.0f) / 14.0f;
            return;
        }
        cVec2 D(0, 0);
        for (unsigned int d : Diagonals.Of(unsigned(c))) {
            D += m.Corners[int(d)].*Coord;
        }
        const float S = float(4 * n - Diagonals.Size(unsigned(c)));
        Moved[size_t(c)] = ((E * 4.0f - D) / (S / 3.0f) + v * float(n - 3)) / float(n);
    });
    ForRange(size_t(C), 16384, [&](size_t c) { m.Corners[int(c)].*Coord = Moved[c]; });
}
} // namespace

void PolyMesh::ApplyCatmullClarkToUV(unsigned int, comms::cList<unsigned char> &Kinds, int Mode, bool withUV0) {
    if (Mode < 1 || Mode > 3) {
        return;
    }
    const int C = Corners.Count();
    FlatFaces Fs;
    ReadAllFaces(*this, Fs);
    auto Self = [](unsigned int c) { return c; };
    // Flag 1: one face uses the edge; flag 2: other than two do.
    smoothing::EdgeFile Edges;
    smoothing::FileEdges(
        Fs, size_t(C), Self,
        [](const smoothing::FiledEdge *, int n) { return uint8_t((n == 1 ? 1 : 0) | (n != 2 ? 2 : 0)); }, Edges);
    PassArray<uint8_t> Kind(static_cast<size_t>(C), 0);
    ForRange(size_t(C), 16384, [&](size_t c) {
        const unsigned int p = Corners[int(c)].PosIndex;
        Kind[c] = p < unsigned(Kinds.Count()) ? Kinds[int(p)] : 0;
    });
    NodeLists<unsigned int> Diagonals;
    smoothing::CollectDiagonals(Fs, size_t(C), Diagonals, Self, [&](unsigned int c) { return Kind[c] == 0; });
    Fs = FlatFaces();
    NodeLists<UVNeighbour> Near;
    smoothing::ListNeighbours(Edges, size_t(C), Near, [&](unsigned int a, unsigned int b, uint8_t Flag, UVNeighbour *Pair) {
        if (a == b) {
            return 0;
        }
        // A seam or island border is used by one face only; a corner edge of no length in UV
        // cannot bend either.
        const bool Crease = (Flag & 1) != 0 ||
                            (Corners[int(a)].UV.x == Corners[int(b)].UV.x && Corners[int(a)].UV.y == Corners[int(b)].UV.y);
        Pair[0] = {b, Crease};
        Pair[1] = {a, Crease};
        return 2;
    });
    // Both ends of an edge that other than two faces use; several edges may mark one corner.
    PassArray<uint8_t> Border(static_cast<size_t>(C), 0);
    ForRange(size_t(C), 2048, [&](size_t a) {
        for (unsigned int s = Edges.Start[a]; s != Edges.End[a]; s++) {
            if ((Edges.Flag[s] & 2) != 0) {
                std::atomic_ref<uint8_t>(Border[a]).store(1, std::memory_order_relaxed);
                std::atomic_ref<uint8_t>(Border[Edges.Edge[s].Hi]).store(1, std::memory_order_relaxed);
            }
        }
    });
    Edges = smoothing::EdgeFile();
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
