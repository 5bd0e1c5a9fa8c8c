// Filling a mesh and the queries and rebuilds of its topology.
#include "app/paintmesh/EdgeUses.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/TableFill.h"

#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshIO.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

DWORDS2 EdgeKey(unsigned int a, unsigned int b) { return a < b ? DWORDS2{a, b} : DWORDS2{b, a}; }

// The face's corner entries, the closing repeat included, into Out (emptied first).
void FaceEntries(PolyMesh &M, unsigned int Face, DynArray<unsigned int> &Out) {
    Out.Clear();
    FaceScan c(M, Face);
    while (const unsigned int *e = c.next()) {
        Out.Add(*e);
    }
}

bool HasGridOrTexels(const FaceInfo &F) { return F.Points != nullptr || F.TexelList != nullptr; }

// Fn(i) for every i below n, on the workers; the calls must not depend on each other.
template <class Fn> void EachFace(int n, const Fn &Do) {
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 1024), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i != r.end(); i++) {
            Do(i);
        }
    });
}

// How many painted quads use each corner edge, kept with the edge's smaller corner: a corner
// starts only a few edges, so short runs of partners replace a table of every edge, whose
// chains missed the cache at every step on a large mesh. Corners past the list are counted
// aside.
class CornerEdgeUses {
public:
    // Quads: the five corner entries of each painted quad, the closing one included.
    CornerEdgeUses(const PassArray<unsigned int> &Quads, unsigned int NumCorners)
        : m_NumCorners(NumCorners), m_Off(size_t(NumCorners) + 1, 0) {
        Each(Quads, [&](unsigned int Lo, unsigned int) { m_Off[Lo + 1]++; });
        for (unsigned int c = 0; c < NumCorners; c++) {
            m_Off[c + 1] += m_Off[c];
        }
        m_Partners.resize(m_Off[NumCorners]);
        PassArray<uint32_t> Next(m_Off.begin(), m_Off.end() - 1);
        Each(Quads, [&](unsigned int Lo, unsigned int Hi) { m_Partners[Next[Lo]++] = Hi; });
    }
    int Uses(unsigned int a, unsigned int b) const {
        const unsigned int Lo = a < b ? a : b, Hi = a < b ? b : a;
        if (Lo >= m_NumCorners) {
            const auto Found = m_Aside.find(uint64_t(Lo) << 32 | Hi);
            return Found != m_Aside.end() ? Found->second : 0;
        }
        int n = 0;
        for (uint32_t i = m_Off[Lo]; i < m_Off[Lo + 1]; i++) {
            n += m_Partners[i] == Hi;
        }
        return n;
    }

private:
    // Fn(smaller, larger) for every edge of corners in the list; the others counted aside.
    template <class F> void Each(const PassArray<unsigned int> &Quads, F Fn) {
        const bool First = m_Aside.empty();
        for (size_t q = 0; q < Quads.size(); q += 5) {
            for (size_t k = 0; k < 4; k++) {
                const unsigned int a = Quads[q + k], b = Quads[q + k + 1];
                const unsigned int Lo = a < b ? a : b, Hi = a < b ? b : a;
                if (Lo < m_NumCorners) {
                    Fn(Lo, Hi);
                } else if (First) {
                    m_Aside[uint64_t(Lo) << 32 | Hi]++;
                }
            }
        }
    }

    unsigned int m_NumCorners;
    // Tens of megabytes on a large mesh, made once per call: huge pages, kept for the next.
    PassArray<uint32_t> m_Off;
    PassArray<uint32_t> m_Partners;
    std::unordered_map<uint64_t, int> m_Aside;
};

// CreateUVEdgesInfo's work: every painted face loses its seam bits, and a painted quad gets
// one for each edge that no other painted quad shares in UV space and that is not continued
// across the geometric edge.
void FillUVSeamMasks(PolyMesh &M) {
    const int F = M.Faces.Count();
    // The lists lie all over memory: the workers read them, each face's into its own five
    // slots, and the painted quads' slots are then closed up in face order. The scans must not
    // race to make the tables.
    if (F == 0 || !M.FaceCorners._check_table() || !M.EdgeFaces._check_table()) {
        return;
    }
    PassArray<unsigned int> Quads(size_t(F) * 5);
    PassArray<uint8_t> IsQuad(static_cast<size_t>(F));
    EachFace(F, [&](int f) {
        IsQuad[size_t(f)] = HasGridOrTexels(M.Faces[f]) && FaceCornerEntries(M, unsigned(f), &Quads[size_t(f) * 5], 5) == 5;
    });
    PassArray<int> QuadFaces;
    QuadFaces.reserve(size_t(F));
    size_t Kept = 0;
    for (int f = 0; f < F; f++) {
        if (IsQuad[size_t(f)]) {
            std::copy_n(&Quads[size_t(f) * 5], 5, &Quads[Kept]);
            Kept += 5;
            QuadFaces.push_back(f);
        }
    }
    Quads.resize(Kept);
    const CornerEdgeUses Shared(Quads, unsigned(M.Corners.Count()));
    // Only reads but each face's own mask.
    EachFace(F, [&](int f) {
        if (HasGridOrTexels(M.Faces[f]) && !IsQuad[size_t(f)]) {
            M.Faces[f].UVSeamMask = 0;
        }
    });
    EachFace(int(QuadFaces.size()), [&](int q) {
        const int f = QuadFaces[size_t(q)];
        DynArray<unsigned int> Other;
        uint8_t Mask = 0;
        const unsigned int *e = &Quads[5 * size_t(q)];
        for (int k = 0; k < 4; k++) {
            const unsigned int a = e[k], b = e[k + 1];
            const int n = Shared.Uses(a, b);
            bool Seam = true;
            if (n > 1) {
                Seam = false;
            } else if (n == 1) {
                // Open in UV space; still continuous when a face across the geometric edge
                // has a corner with the same UV as this edge's first corner.
                const comms::cVec2 UVa = M.Corners[int(a)].UV;
                hash_context c;
                M.EdgeFaces.start_scan(EdgeKey(M.Corners[int(a)].PosIndex, M.Corners[int(b)].PosIndex), c);
                while (Seam) {
                    unsigned int *g = M.EdgeFaces.next(c);
                    if (g == nullptr) {
                        break;
                    }
                    if (*g == unsigned(f)) {
                        continue;
                    }
                    FaceEntries(M, *g, Other);
                    for (int j = 0; j < Other.Count() && Seam; j++) {
                        const comms::cVec2 d = M.Corners[int(Other[j])].UV - UVa;
                        Seam = !(d.x * d.x + d.y * d.y < 1e-10f);
                    }
                }
            }
            if (Seam) {
                Mask |= uint8_t(1u << k);
            }
        }
        M.Faces[f].UVSeamMask = Mask;
    });
}

} // namespace

int PolyMesh::AddVertexPos(comms::cVec3 p) {
    const VertexPos v{p, 1.0f, 0, 0, 0};
    const int i = Positions.Add(v);
    if (i < 0) {
        return -1;
    }
    for (int k = 0; k < 3; k++) {
        if (p[k] < Bounds.Min[k]) {
            Bounds.Min[k] = p[k];
        }
        if (p[k] > Bounds.Max[k]) {
            Bounds.Max[k] = p[k];
        }
    }
    return i;
}

int PolyMesh::AddVertexN(comms::cVec3 n) {
    n.Normalize();
    return Normals.Add(n);
}

int PolyMesh::AddVertexUV(VertexUV *c) { return Corners.Add(*c); }

bool PolyMesh::AddFaceVertex(unsigned int Face, unsigned int Corner) {
    const unsigned int Count = unsigned(Faces.Count());
    if (Face > Count) {
        comms::CoreError("Corner %u of face %u refused: the mesh has %u faces", Corner, Face, Count);
        return false;
    }
    if (Face == Count) {
        const FaceInfo F = NewFaceInfo();
        if (Faces.Add(F) < 0) {
            return false;
        }
    }
    return FaceCorners.add(Face, Corner) != nullptr;
}

void PolyMesh::FinalizeFace(unsigned int Face) {
    hash_context c;
    // The edges' buckets, then their first records, are fetched together first: on a large mesh
    // each is a cache miss, and the entries below would wait for them one at a time. The corner
    // list is in cache for the later walks.
    for (bool Record : {false, true}) {
        FaceCorners.start_scan(Face, c);
        for (unsigned int *Prev = FaceCorners.next(c), *e; Prev != nullptr; Prev = e) {
            if ((e = FaceCorners.next(c)) != nullptr) {
                EdgeFaces.prefetch(EdgeKey(Corners[int(*Prev)].PosIndex, Corners[int(*e)].PosIndex), Record);
            }
        }
    }
    FaceCorners.start_scan(Face, c);
    unsigned int *Prev = FaceCorners.next(c);
    while (Prev != nullptr) {
        unsigned int *e = FaceCorners.next(c);
        if (e == nullptr) {
            break;
        }
        EdgeFaces.add_uniq(EdgeKey(Corners[int(*Prev)].PosIndex, Corners[int(*e)].PosIndex), Face);
        Prev = e;
    }
}

void PolyMesh::FinalizeFaces(unsigned int First, unsigned int Last, const std::atomic<bool> *Stop) {
    // The edges of a few faces are gathered first so that their bucket heads, then their first
    // records, are fetched together (a large mesh's table is far beyond the caches, and a face
    // alone has too few edges to hide the misses); they are entered in order, as face by face.
    constexpr int Batch = 256;
    DWORDS2 Keys[Batch];
    unsigned int Of[Batch];
    int n = 0;
    auto Enter = [&] {
        for (int i = 0; i < n; i++) {
            EdgeFaces.prefetch(Keys[i], true);
        }
        for (int i = 0; i < n; i++) {
            EdgeFaces.add_uniq(Keys[i], Of[i]);
        }
        n = 0;
    };
    for (unsigned int f = First; f < Last && (Stop == nullptr || !Stop->load(std::memory_order_relaxed)); f++) {
        hash_context c;
        FaceCorners.start_scan(f, c);
        const unsigned int *Prev = FaceCorners.next(c);
        for (const unsigned int *e; Prev != nullptr && (e = FaceCorners.next(c)) != nullptr; Prev = e) {
            Keys[n] = EdgeKey(Corners[int(*Prev)].PosIndex, Corners[int(*e)].PosIndex);
            Of[n] = f;
            EdgeFaces.prefetch(Keys[n]);
            if (++n == Batch) {
                Enter();
            }
        }
    }
    Enter();
}

int PolyMesh::GetFaceVerts(unsigned int Face, DynArray<unsigned int> &Out) {
    const int Start = Out.Count();
    int n = 0;
    FaceScan c(*this, Face);
    while (const unsigned int *e = c.next()) {
        Out.Add(*e);
        n++;
    }
    if (n == 0) {
        return 0;
    }
    // A refused allocation left fewer entries than counted: callers index what is returned.
    if (Out.Count() != Start + n) {
        Out.Del(Start, Out.Count() - Start);
        return 0;
    }
    Out.Del(Out.Count() - 1, 1);
    return n - 1;
}

bool PolyMesh::SetupUVIds() {
    const int NumMtl = Materials.Count();
    DynArray<int> SetOf;
    SetOf.Add(-1, NumMtl);
    bool Conflict = false;
    for (int k = 0; k < UVSets.Count(); k++) {
        RTUVSet *Set = UVSets[k];
        if (Set == nullptr) {
            continue;
        }
        for (int e = 0; e < Set->MtlsList.Count(); e++) {
            const OneMtlInUVSet *Entry = Set->MtlsList[e];
            const int m = Entry != nullptr ? Entry->MtlIndex : -1;
            if (m < 0 || m >= SetOf.Count()) {
                continue;
            }
            if (SetOf[m] == -1 || SetOf[m] == k) {
                SetOf[m] = k;
            } else {
                SetOf[m] = -2;
                Conflict = true;
            }
        }
    }
    for (int f = 0; f < Faces.Count(); f++) {
        FaceInfo &F = Faces[f];
        if (F.MtlIndex < SetOf.Count()) {
            const int s = SetOf[F.MtlIndex];
            F.UVSetIndex = int16_t(s >= 0 ? s : F.RTIndex);
        } else {
            F.UVSetIndex = -1;
        }
    }
    return Conflict;
}

namespace {

using EdgeTable = decltype(PolyMesh::UVEdges);
using EdgeRec = EdgeTable::temp_s;

// Enters edge keys in UVEdges in their order, the first use of a key only: one walk of the key's
// chain both looks for the edge and finds the chain's end, the same records, indices and chain
// order as a lookup followed by an append. Keys come in batches so that their bucket heads and
// first records are fetched ahead (the table and its records are far larger than the caches).
// False when memory ran out.
class EdgeEntry {
public:
    explicit EdgeEntry(EdgeTable &Table)
        : t(Table), Buckets(uint32_t(Table.hash_size)) {}
    bool Add(DWORDS2 Key) {
        Keys[n] = Key;
        Heads[n] = &t.table[uni_hash_of(Key) % Buckets];
        __builtin_prefetch(Heads[n]);
        return ++n < Batch || Flush();
    }
    bool Flush() {
        for (int i = 0; i < n; i++) {
            __builtin_prefetch(*Heads[i]);
        }
        const int Was = n;
        n = 0;
        for (int i = 0; i < Was; i++) {
            EdgeRec **Link = Heads[i];
            while (*Link != nullptr && !((*Link)->key == Keys[i])) {
                Link = &(*Link)->link;
            }
            if (*Link != nullptr) {
                continue;
            }
            EdgeRec *r = t._get_temp_s();
            if (r == nullptr) {
                return false;
            }
            r->key = Keys[i];
            r->value = 0;
            r->link = nullptr;
            *Link = r;
        }
        return true;
    }

private:
    static constexpr int Batch = 256;
    EdgeTable &t;
    const uint32_t Buckets;
    DWORDS2 Keys[Batch];
    EdgeRec **Heads[Batch];
    int n = 0;
};

// The edges of faces From .. To - 1, read from FaceCorners on this thread.
bool EnterFaceEdges(PolyMesh &m, int From, int To, EdgeEntry &Out) {
    for (int f = From; f < To; f++) {
        FaceScan c(m, unsigned(f));
        const unsigned int *Prev = c.next();
        for (const unsigned int *e; Prev != nullptr && (e = c.next()) != nullptr; Prev = e) {
            if (!Out.Add(EdgeKey(*Prev, *e))) {
                return false;
            }
        }
    }
    return true;
}

// The corner lists of a run of faces, read on the workers a block of faces each: face
// First + b * Block + j has Counts[b][j] entries, following on from its block's earlier faces in
// Entries[b].
struct FaceListRun {
    static constexpr int Block = 1024;
    static constexpr int Blocks = 32;
    int First = 0, Faces = 0;
    std::vector<unsigned int> Counts[Blocks], Entries[Blocks];

    // Only reads of FaceCorners, whose bucket table exists. Throws bad_alloc.
    void Read(PolyMesh &m, int From, int n) {
        First = From;
        Faces = n;
        tbb::parallel_for(tbb::blocked_range<int>(0, (n + Block - 1) / Block, 1), [&](const tbb::blocked_range<int> &r) {
            for (int b = r.begin(); b != r.end(); b++) {
                std::vector<unsigned int> &C = Counts[b], &E = Entries[b];
                C.clear();
                E.clear();
                for (int f = From + b * Block; f < From + n && f < From + (b + 1) * Block; f++) {
                    FaceScan c(m, unsigned(f));
                    const size_t Was = E.size();
                    while (const unsigned int *e = c.next()) {
                        E.push_back(*e);
                    }
                    C.push_back(unsigned(E.size() - Was));
                }
            }
        });
    }
    bool Enter(EdgeEntry &Out) const {
        for (int b = 0; b * Block < Faces; b++) {
            const unsigned int *e = Entries[b].data();
            for (const unsigned int k : Counts[b]) {
                for (unsigned int i = 1; i < k; i++) {
                    if (!Out.Add(EdgeKey(e[i - 1], e[i]))) {
                        return false;
                    }
                }
                e += k;
            }
        }
        return true;
    }
};

// The edge index of a large mesh built on the workers: every corner edge's first use found
// among the uses grouped by smaller corner (those held for the mesh, else grouped here), then
// the first uses entered in face order by FillEmptyTable, which leaves what entering them one by
// one does. False, the table left empty (its bucket table perhaps freed), when the mesh is
// small, a face lists a corner past the corner list, or memory ran out.
bool EnterEdgesOnWorkers(PolyMesh &m) {
    constexpr int FewFaces = 4096;
    const int NumFaces = m.Faces.Count();
    if (NumFaces < FewFaces || m.UVEdges.blocks.Count() != 0) {
        return false;
    }
    try {
        const EdgeUseGroups *Held = HeldEdgeUses(m);
        FlatFaces Read;
        EdgeUseGroups Made;
        if (Held == nullptr) {
            // Lists held for the passes are read from there.
            const FlatFaces *Lists = AllHeldLists(m);
            if (Lists == nullptr) {
                ReadAllFaces(m, Read);
            }
            if (!GroupEdgeUses(m, Lists != nullptr ? *Lists : Read, Made)) {
                return false;
            }
        }
        const EdgeUseGroups &G = Held != nullptr ? *Held : Made;
        const FlatFaces &Fs = *G.Lists;
        const uint32_t NumCorners = uint32_t(m.Corners.Count());
        constexpr int Block = 4096;
        const int Blocks = (NumFaces + Block - 1) / Block;
        const auto EachUse = [&](const tbb::blocked_range<int> &r, const auto &Fn) {
            const int End = std::min(NumFaces, r.end() * Block);
            for (int f = r.begin() * Block; f < End; f++) {
                for (uint32_t p = Fs.Start[size_t(f)] + 1; p < Fs.Start[size_t(f) + 1]; p++) {
                    const uint32_t a = Fs.Corner[p - 1], b = Fs.Corner[p];
                    Fn(p, a < b ? a : b, a < b ? b : a);
                }
            }
        };
        const tbb::blocked_range<int> AllBlocks(0, Blocks, 1);
        // A use is the edge's first when it leads its run of the same larger corner.
        UnsetPassArray<uint8_t> First(Fs.Corner.size());
        ClearOnWorkers(First.data(), First.size());
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, NumCorners, 4096), [&](const tbb::blocked_range<uint32_t> &r) {
            for (uint32_t c = r.begin(); c != r.end(); c++) {
                const GroupedUse *const b = G.Uses.data() + G.Off[c], *const e = G.Uses.data() + G.Off[c + 1];
                for (const GroupedUse *u = b; u != e; u++) {
                    if (u == b || u[-1].Hi != u->Hi) {
                        First[u->Pos] = 1;
                    }
                }
            }
        });
        // The first uses in face order, numbered by block.
        std::vector<uint32_t> BlockFirst(size_t(Blocks) + 1, 0);
        tbb::parallel_for(AllBlocks, [&](const tbb::blocked_range<int> &r) {
            for (int b = r.begin(); b != r.end(); b++) {
                uint32_t n = 0;
                EachUse(tbb::blocked_range<int>(b, b + 1, 1), [&](uint32_t p, uint32_t, uint32_t) { n += First[p]; });
                BlockFirst[size_t(b) + 1] = n;
            }
        });
        for (size_t b = 1; b < BlockFirst.size(); b++) {
            BlockFirst[b] += BlockFirst[b - 1];
        }
        const uint32_t Edges = BlockFirst.back();
        if (Edges == 0 || Edges > 0x7fffffff) {
            return false;
        }
        struct Key {
            Key() {}
            DWORDS2 k;
        };
        PassArray<Key> Keys(Edges);
        tbb::parallel_for(AllBlocks, [&](const tbb::blocked_range<int> &r) {
            for (int b = r.begin(); b != r.end(); b++) {
                uint32_t n = BlockFirst[size_t(b)];
                EachUse(tbb::blocked_range<int>(b, b + 1, 1), [&](uint32_t p, uint32_t Lo, uint32_t Hi) {
                    if (First[p]) {
                        Keys[n++].k = DWORDS2{Lo, Hi};
                    }
                });
            }
        });
        return FillEmptyTable(
            m.UVEdges, int(Edges), [&](int i) { return Keys[size_t(i)].k; }, [](int) { return GEdgesInfo(0); }, false);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// The groups held for one mesh at a time.
std::atomic<const EdgeUseGroups *> HeldUses{nullptr};

} // namespace

bool GroupEdgeUses(const PolyMesh &m, const FlatFaces &Fs, EdgeUseGroups &Out) {
    const int NumFaces = m.Faces.Count();
    const uint32_t NumCorners = uint32_t(m.Corners.Count());
    constexpr int Block = 4096;
    const tbb::blocked_range<int> AllBlocks(0, (NumFaces + Block - 1) / Block, 1);
    // Fn(face, position, smaller corner, larger corner) for every use of an edge in faces of blocks r.
    const auto EachUse = [&](const tbb::blocked_range<int> &r, const auto &Fn) {
        const int End = std::min(NumFaces, r.end() * Block);
        for (int f = r.begin() * Block; f < End; f++) {
            for (uint32_t p = Fs.Start[size_t(f)] + 1; p < Fs.Start[size_t(f) + 1]; p++) {
                const uint32_t a = Fs.Corner[p - 1], b = Fs.Corner[p];
                Fn(uint32_t(f), p, a < b ? a : b, a < b ? b : a);
            }
        }
    };
    // Counted, then placed (in any order within a corner), then each corner's sorted.
    // Cleared on the workers: one thread clearing megabytes costs more than the counting.
    UnsetPassArray<uint32_t> Next(size_t(NumCorners) + 1);
    ClearOnWorkers(Next.data(), sizeof(uint32_t) * Next.size());
    std::atomic<bool> Past{false};
    tbb::parallel_for(AllBlocks, [&](const tbb::blocked_range<int> &r) {
        EachUse(r, [&](uint32_t, uint32_t, uint32_t Lo, uint32_t Hi) {
            if (Hi >= NumCorners) {
                Past.store(true, std::memory_order_relaxed);
            } else {
                std::atomic_ref<uint32_t>(Next[Lo]).fetch_add(1, std::memory_order_relaxed);
            }
        });
    });
    if (Past) {
        return false;
    }
    Out.Off.resize(size_t(NumCorners) + 1);
    // Each corner's offset, the sum of the counts before it: summed by spans of corners on the
    // workers, the spans' starts then added up in order, each span's offsets written from there.
    constexpr uint32_t Span = 65536;
    const uint32_t Spans = (NumCorners + Span - 1) / Span;
    std::vector<uint32_t> SpanStart(size_t(Spans) + 1, 0);
    const tbb::blocked_range<uint32_t> AllSpans(0, Spans, 1);
    tbb::parallel_for(AllSpans, [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t s = r.begin(); s != r.end(); s++) {
            uint32_t n = 0;
            for (uint32_t c = s * Span; c < NumCorners && c < (s + 1) * Span; c++) {
                n += Next[c];
            }
            SpanStart[s + 1] = n;
        }
    });
    for (uint32_t s = 0; s < Spans; s++) {
        SpanStart[s + 1] += SpanStart[s];
    }
    tbb::parallel_for(AllSpans, [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t s = r.begin(); s != r.end(); s++) {
            uint32_t At = SpanStart[s];
            for (uint32_t c = s * Span; c < NumCorners && c < (s + 1) * Span; c++) {
                Out.Off[c] = At;
                At += Next[c];
                Next[c] = Out.Off[c];
            }
        }
    });
    const uint32_t Uses = SpanStart[Spans];
    Out.Off[NumCorners] = Uses;
    Out.Uses.resize(Uses);
    tbb::parallel_for(AllBlocks, [&](const tbb::blocked_range<int> &r) {
        EachUse(r, [&](uint32_t f, uint32_t p, uint32_t Lo, uint32_t Hi) {
            const uint32_t At = std::atomic_ref<uint32_t>(Next[Lo]).fetch_add(1, std::memory_order_relaxed);
            Out.Uses[At] = GroupedUse{Hi, p, f};
        });
    });
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, NumCorners, 4096), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t c = r.begin(); c != r.end(); c++) {
            std::sort(Out.Uses.data() + Out.Off[c], Out.Uses.data() + Out.Off[c + 1],
                      [](const GroupedUse &x, const GroupedUse &y) {
                          return x.Hi != y.Hi ? x.Hi < y.Hi : x.Pos < y.Pos;
                      });
        }
    });
    Out.Mesh = &m;
    Out.Lists = &Fs;
    return true;
}

const EdgeUseGroups *HeldEdgeUses(const PolyMesh &m) {
    const EdgeUseGroups *g = HeldUses.load(std::memory_order_acquire);
    if (g == nullptr || g->Mesh != &m || g->Lists != AllHeldLists(m) ||
        g->Off.size() != size_t(m.Corners.Count()) + 1) {
        return nullptr;
    }
    return g;
}

HoldEdgeUses::HoldEdgeUses(const PolyMesh &m) {
    const FlatFaces *Lists = AllHeldLists(m);
    if (Lists == nullptr || HeldUses.load(std::memory_order_acquire) != nullptr) {
        return;
    }
    try {
        auto g = std::make_unique<EdgeUseGroups>();
        if (!GroupEdgeUses(m, *Lists, *g)) {
            return;
        }
        const EdgeUseGroups *None = nullptr;
        if (HeldUses.compare_exchange_strong(None, g.get(), std::memory_order_acq_rel)) {
            Held = std::move(g);
        }
    } catch (const std::bad_alloc &) {
    }
}

void HoldEdgeUses::Drop() {
    const EdgeUseGroups *Was = Held.get();
    if (Was != nullptr) {
        HeldUses.compare_exchange_strong(Was, nullptr, std::memory_order_acq_rel);
    }
    Held.reset();
}

void PolyMesh::CreateEdgesIndex() {
    UVEdges.reset();
    // About one bucket per edge (most corner edges have two uses): a large mesh otherwise walks
    // long chains for every edge. Only the order of edges sharing a bucket changes, which
    // nothing reads: the table is not stored and its users go by key or record index.
    const long long Edges = (static_cast<long long>(FaceCorners.elem_count()) - Faces.Count()) / 2;
    if (Edges > UVEdges.hash_size && Edges <= 0x7fffffff) {
        UVEdges.rehash(int(Edges));
    }
    // Every bucket is about to be used: the table's pages are taken on the workers, not faulted
    // in one by one by the walk below.
    if (FaceCorners.elem_count() == 0 || !UVEdges._check_dense_table(ClearOnWorkers, PopulateOnWorkers)) {
        return;
    }
    if (Edges <= 0x7fffffff) {
        UVEdges.reserve(int(Edges), PopulateOnWorkers);
    }
    if (EnterEdgesOnWorkers(*this) || !UVEdges._check_table()) {
        return;
    }
    // The faces' lists lie in long chains of FaceCorners, slow to walk one face after another:
    // the workers read the next run of faces while this thread enters the edges of the last, in
    // face order. Short of memory for the runs, the rest is read here.
    EdgeEntry Out(UVEdges);
    const int NumFaces = Faces.Count();
    constexpr int Run = FaceListRun::Block * FaceListRun::Blocks;
    int Next = 0; // the first face not entered
    if (NumFaces > Run && FaceCorners._check_table()) {
        try {
            std::unique_ptr<FaceListRun> Ready(new FaceListRun), Reading(new FaceListRun);
            Ready->Read(*this, 0, std::min(Run, NumFaces));
            while (Next < NumFaces) {
                const int From = Next + Ready->Faces;
                tbb::task_group g;
                if (From < NumFaces) {
                    g.run([&] { Reading->Read(*this, From, std::min(Run, NumFaces - From)); });
                }
                const bool Full = Ready->Enter(Out);
                Next = From;
                bool Read = true;
                try {
                    g.wait();
                } catch (const std::bad_alloc &) {
                    Read = false;
                }
                if (!Full) {
                    return;
                }
                if (!Read) {
                    break; // Next is the first face of the run that could not be read
                }
                std::swap(Ready, Reading);
            }
        } catch (const std::bad_alloc &) {
            // The first run or the runs' room could not be had: Next is 0.
        }
    }
    if (EnterFaceEdges(*this, Next, NumFaces, Out)) {
        Out.Flush();
    }
}

void PolyMesh::CreateUVEdgesInfo() {
    try {
        FillUVSeamMasks(*this);
    } catch (const std::bad_alloc &) {
        comms::CoreError("UV seams of %d faces: out of memory", Faces.Count());
    }
}

void PolyMesh::WeldVertices() {
    uni_hash<unsigned int, HVec3, 3517, 512> First;
    First.hash_size = Positions.Count() / 2 + 10;
    DynArray<unsigned int> Map;
    if (!Map.CheckExact(Positions.Count())) {
        comms::CoreError("Welding %d positions: out of memory", Positions.Count());
        return;
    }
    bool Duplicate = false;
    for (int i = 0; i < Positions.Count(); i++) {
        const comms::cVec3 &p = Positions[i].Pos;
        // Adding +0 turns -0 into +0: equal as floats, they must also share a bucket.
        const HVec3 Key{p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
        if (unsigned int *j = First.get(Key)) {
            Map.Add(*j);
            Duplicate = true;
        } else {
            First.add(Key, unsigned(i));
            Map.Add(unsigned(i));
        }
    }
    if (!Duplicate) {
        return;
    }
    for (int c = 0; c < Corners.Count(); c++) {
        const unsigned int p = Corners[c].PosIndex;
        if (p < unsigned(Map.Count())) {
            Corners[c].PosIndex = Map[int(p)];
        }
    }
    EdgeFaces.reset();
    for (int f = 0; f < Faces.Count(); f++) {
        FinalizeFace(unsigned(f));
    }
}

void PolyMesh::CheckPList() {
    if (SubdWeightList.Count() > 0 && FaceCorners.elem_count() > 0) {
        if (PList.Count() >= Faces.Count()) {
            return;
        }
        PList.Clear();
        CreateParentList(*this, PList);
        InvPList.Clear();
        // Huge pages taken on the workers, with room for the index after the last, which the
        // append checks for: filled here, 4 KB ones would each fault in turn.
        if (PList.Count() < INT_MAX && InvPList.CheckExact(PList.Count() + 1)) {
            TakeLargePages(InvPList.ToPtr(), sizeof(unsigned int) * size_t(PList.Count()));
        }
        InvPList.Add(~0u, PList.Count());
        for (int k = 0; k < PList.Count(); k++) {
            const unsigned int p = PList[k];
            if (p != ~0u && p < unsigned(InvPList.Count())) {
                InvPList[int(p)] = unsigned(k);
            }
        }
    } else if (CarcassCorners.elem_count() > 0 && PList.Count() == 0) {
        PList.Free();
        InvPList.Free();
        for (int k = 0; k < Faces.Count(); k++) {
            PList.Add(unsigned(k));
            InvPList.Add(unsigned(k));
        }
    }
}

void PolyMesh::SwapYZ() {
    const bool Swap = comms::cMeshIO::m_SwapYZ;
    auto Turn = [Swap](comms::cVec3 &v) {
        v = Swap ? comms::cVec3(v.y, v.z, v.x) : comms::cVec3(v.z, v.x, v.y);
    };
    for (int i = 0; i < Positions.Count(); i++) {
        Turn(Positions[i].Pos);
    }
    for (int i = 0; i < Normals.Count(); i++) {
        Turn(Normals[i]);
    }
    Turn(Bounds.Min);
    Turn(Bounds.Max);
}

void PolyMesh::InvalidatePosVertex(unsigned int) {}

int PolyMesh::TestSrc(PolyMesh *Mesh) {
    if (Mesh == nullptr) {
        return 0;
    }
    hash_context c;
    while (Mesh->CarcassCorners.next_i(c) >= 0) {
    }
    return 0;
}

void PolyMesh::AddDirtyFace(unsigned int Face) {
    if (Face < unsigned(Faces.Count()) && Faces[int(Face)].Points != nullptr && DirtyFaces.get(Face) == nullptr) {
        DirtyFaces.add(Face, Face);
    }
}

void PolyMesh::MakeRoomForFaces(int Changing) {
    const int n = Faces.Count();
    if (n >= (1 << 28)) {
        return;
    }
    if (Changing > DirtyFaces.hash_size) {
        DirtyFaces.rehash(2 * n + 1);
    }
    if (Changing > FaceHistory.hash_size) {
        FaceHistory.rehash(2 * n + 1);
    }
}

void PolyMesh::SetAllDirty() {
    // AddDirtyFace for every face in order, without its two walks of the face's chain: the
    // table's few buckets hold thousands of faces each on a large mesh. The faces present are
    // marked and each chain's end is found once; the new records are taken and linked as the
    // table's append does, so indices and chains come out the same.
    using Rec = decltype(DirtyFaces)::temp_s;
    const int NumFaces = Faces.Count();
    if (NumFaces == 0 || !DirtyFaces._check_table()) {
        return;
    }
    const uint32_t Buckets = uint32_t(DirtyFaces.hash_size);
    std::vector<bool> Present;
    std::vector<Rec **> Tail;
    try {
        Present.assign(size_t(NumFaces), false);
        Tail.resize(Buckets);
    } catch (const std::bad_alloc &) {
        // Face by face needs no room of its own.
        for (int f = 0; f < NumFaces; f++) {
            AddDirtyFace(unsigned(f));
        }
        return;
    }
    for (uint32_t b = 0; b < Buckets; b++) {
        Rec **Link = &DirtyFaces.table[b];
        for (; *Link != nullptr; Link = &(*Link)->link) {
            if ((*Link)->key < unsigned(NumFaces)) {
                Present[(*Link)->key] = true;
            }
        }
        Tail[b] = Link;
    }
    for (int f = 0; f < NumFaces; f++) {
        if (Faces[f].Points == nullptr || Present[size_t(f)]) {
            continue;
        }
        Rec *r = DirtyFaces._get_temp_s();
        if (r == nullptr) {
            continue;
        }
        r->key = unsigned(f);
        r->value = unsigned(f);
        r->link = nullptr;
        Rec **&End = Tail[uni_hash_of(unsigned(f)) % Buckets];
        *End = r;
        End = &r->link;
    }
}
