// The spatial face cells: fine cells of about 25 faces, coarse cells of 8 x 8 x 8 fine cells
// (the unit of one render mesh), their boxes, and a 64 x 64 index of the faces in UV space.
#include "app/core/Utils.h"
#include "app/paintmesh/CellMath.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/MeshInCell.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/TableFill.h"
#include "comms/core/cCoreHooks.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

namespace {

tri_DWORD FineKey(const comms::cVec3 &c, float Size) {
    return {uint32_t(CellCoord(c.x / Size)), uint32_t(CellCoord(c.y / Size)), uint32_t(CellCoord(c.z / Size))};
}

// Floor division by 8, so that -1 .. -8 map to -1.
tri_DWORD CoarseKey(const tri_DWORD &Fine) {
    return {uint32_t(int32_t(Fine.V1) >> 3), uint32_t(int32_t(Fine.V2) >> 3), uint32_t(int32_t(Fine.V3) >> 3)};
}

bool UsableSize(float s) { return std::isfinite(s) && s > 0.0f; }

// Fn(f) for every face index below n, on the workers.
template <class Fn> void EachFaceInParallel(int n, const Fn &Do) {
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 1024), [&](const tbb::blocked_range<int> &r) {
        for (int f = r.begin(); f != r.end(); f++) {
            Do(f);
        }
    });
}

// Every position dirty, on the workers.
void MarkAllDirty(PolyMesh &m) {
    tbb::parallel_for(tbb::blocked_range<int>(0, m.Positions.Count(), 16384), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i != r.end(); i++) {
            m.Positions[i].Dirty = 1;
        }
    });
}

[[gnu::always_inline]] inline void Grow(AABoundBox &Box, const AABoundBox &b) {
    for (int k = 0; k < 3; k++) {
        Box.Min[k] = CellMin(Box.Min[k], b.Min[k]);
        Box.Max[k] = CellMax(Box.Max[k], b.Max[k]);
    }
}

// Grows the key's box, or adds the box as a valid one; true when the key had none. Found
// receives the key's first box (null when memory ran out).
template <class H> bool GrowOrAdd(H &Boxes, const tri_DWORD &Key, const AABoundBox &b, ValidAABB *&Found) {
    if (ValidAABB *v = Boxes.get(Key)) {
        Grow(v->Box, b);
        Found = v;
        return false;
    }
    Found = Boxes.add(Key, ValidAABB{b, 1});
    return true;
}

// Left unset when made: only the faces that write theirs read them.
struct UVRange {
    UVRange() {}
    UVRange(int32_t ul, int32_t uh, int32_t vl, int32_t vh) : uLo(ul), uHi(uh), vLo(vl), vHi(vh) {}
    int32_t uLo, uHi, vLo, vHi;
    // The 1/64 UV grid takes faces spanning at most 300 columns and rows.
    bool Fits() const { return int64_t(uHi) - uLo <= 299 && int64_t(vHi) - vLo <= 299; }
};

} // namespace

float PolyMesh::GetBestCellSize(AABoundBox &Box) {
    const comms::cVec3 d = Box.Max - Box.Min;
    if (d.x < 0.0f || d.y < 0.0f || d.z < 0.0f) {
        return 1.0f; // inverted: a mesh without positions
    }
    const double Diagonal = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    const float Size = float(Diagonal / (Faces.Count() > 300000 ? 100.0 : 50.0));
    return UsableSize(Size) ? Size : 1.0f;
}

namespace {

// Faces in a row of one fine cell, with the union of their boxes.
struct Run {
    tri_DWORD Fine;
    AABoundBox Box;
};

// A key of runs, the index of its first run and the union of its runs' boxes.
struct KeyBox {
    size_t First;
    tri_DWORD Key;
    AABoundBox Box;
};

// Keys' places in a list of KeyBox, by open addressing; grows to stay at most half full.
class KeyIndex {
public:
    // The place of k in Keys; when absent, Keys.size() after k has been entered there as a key
    // of its own (by the caller, next). Throws bad_alloc.
    size_t Find(const tri_DWORD &k, const std::vector<KeyBox> &Keys) {
        if (2 * (Keys.size() + 1) > Slots.size()) {
            Grow(Keys);
        }
        const size_t Mask = Slots.size() - 1;
        for (size_t s = Mix(k) & Mask;; s = (s + 1) & Mask) {
            if (Slots[s] == 0) {
                Slots[s] = uint32_t(Keys.size() + 1);
                return Keys.size();
            }
            if (Keys[Slots[s] - 1].Key == k) {
                return Slots[s] - 1;
            }
        }
    }

private:
    static size_t Mix(const tri_DWORD &k) {
        return size_t((uint64_t(k.V1) * 0x9E3779B97F4A7C15ull ^ uint64_t(k.V2) * 0xC2B2AE3D27D4EB4Full ^
                       uint64_t(k.V3) * 0x165667B19E3779F9ull) >> 20);
    }
    void Grow(const std::vector<KeyBox> &Keys) {
        std::vector<uint32_t> Old(std::max<size_t>(1024, 2 * Slots.size()), 0);
        Old.swap(Slots);
        const size_t Mask = Slots.size() - 1;
        for (size_t i = 0; i < Keys.size(); i++) {
            size_t s = Mix(Keys[i].Key) & Mask;
            while (Slots[s] != 0) {
                s = (s + 1) & Mask;
            }
            Slots[s] = uint32_t(i + 1);
        }
    }
    std::vector<uint32_t> Slots; // a key's place + 1; 0 for none
};

// Enters Box under key k in Out (found at Last when it is not Out.size()), growing the key's box
// or appending it as the key's first box, First its place in the walk. Answers the key's place.
size_t Enter(KeyIndex &Index, std::vector<KeyBox> &Out, size_t Last, const tri_DWORD &k, const AABoundBox &Box,
             size_t First) {
    if (Last >= Out.size() || !(Out[Last].Key == k)) {
        Last = Index.Find(k, Out);
        if (Last == Out.size()) {
            Out.push_back(KeyBox{First, k, Box});
            return Last;
        }
    }
    Grow(Out[Last].Box, Box);
    return Last;
}

// The distinct keys KeyOf(fine cell) of the runs in the order of their first run, each box grown
// by its runs in run order as one walk over the runs would: every block of runs is gathered on
// the workers, then the blocks are joined in their order, a key's box grown by each block's box
// (fmin and fmax answer the same however the boxes are grouped). Runs[b] starts at run Start[b].
// Throws bad_alloc.
template <class KeyOf>
std::vector<KeyBox> DistinctKeys(const std::vector<std::vector<Run>> &Runs, const std::vector<size_t> &Start,
                                 const KeyOf &Key) {
    // The blocks are joined by shares of the keys, each share on one worker walking the blocks
    // in order: a key lives in one share, so its box grows block by block as in one walk, and its
    // first run is the first of its first block. The shares' keys are then put in order of their
    // first runs, which is the order one walk appends them in (first runs differ between keys).
    constexpr size_t Shares = 32;
    const auto ShareOf = [](const tri_DWORD &k) {
        return uint8_t((uint64_t(k.V1) * 0x9E3779B97F4A7C15ull + uint64_t(k.V2) * 0xC2B2AE3D27D4EB4Full +
                        uint64_t(k.V3) * 0x165667B19E3779F9ull) >> 59);
    };
    static_assert(Shares == 32, "the share is the top five bits");
    std::vector<std::vector<KeyBox>> Local(Runs.size());
    std::vector<std::vector<uint8_t>> LocalShare(Runs.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Runs.size(), 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t b = r.begin(); b != r.end(); b++) {
            KeyIndex Index;
            size_t Last = 0;
            for (size_t j = 0; j < Runs[b].size(); j++) {
                Last = Enter(Index, Local[b], j > 0 ? Last : Local[b].size(), Key(Runs[b][j].Fine), Runs[b][j].Box,
                             Start[b] + j);
            }
            LocalShare[b].resize(Local[b].size());
            for (size_t i = 0; i < Local[b].size(); i++) {
                LocalShare[b][i] = ShareOf(Local[b][i].Key);
            }
        }
    });
    std::vector<std::vector<KeyBox>> Joined(Shares);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Shares, 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t s = r.begin(); s != r.end(); s++) {
            KeyIndex Index;
            for (size_t b = 0; b < Local.size(); b++) {
                for (size_t i = 0; i < Local[b].size(); i++) {
                    if (LocalShare[b][i] == s) {
                        const KeyBox &k = Local[b][i];
                        Enter(Index, Joined[s], Joined[s].size(), k.Key, k.Box, k.First);
                    }
                }
            }
        }
    });
    size_t n = 0;
    for (const std::vector<KeyBox> &j : Joined) {
        n += j.size();
    }
    std::vector<KeyBox> All;
    All.reserve(n);
    for (const std::vector<KeyBox> &j : Joined) {
        All.insert(All.end(), j.begin(), j.end());
    }
    Joined = {};
    // First runs differ between keys: any sort leaves one order.
    tbb::parallel_sort(All.begin(), All.end(), [](const KeyBox &a, const KeyBox &b) { return a.First < b.First; });
    return All;
}

// The cells' boxes and the coarse cells' lists of PutFacesInCells entered from the runs, as the
// walk over the runs enters them, on the workers; false (the four tables left empty) when there
// are few runs or memory ran out, for the caller to walk them.
bool EnterBoxesOnWorkers(PolyMesh &m, const std::vector<std::vector<Run>> &Runs) {
    size_t n = 0;
    for (const std::vector<Run> &b : Runs) {
        n += b.size();
    }
    constexpr size_t FewRuns = 1024;
    if (n < FewRuns || m.CellBoxes.blocks.Count() != 0 || m.CoarseCellBoxes.blocks.Count() != 0 ||
        m.CoarseCellCells.blocks.Count() != 0 || m.CoarseCells.blocks.Count() != 0) {
        return false;
    }
    try {
        std::vector<size_t> Start(1, 0);
        for (const std::vector<Run> &b : Runs) {
            Start.push_back(Start.back() + b.size());
        }
        const std::vector<KeyBox> Fine = DistinctKeys(Runs, Start, [](const tri_DWORD &k) { return k; });
        const std::vector<KeyBox> Coarse = DistinctKeys(Runs, Start, CoarseKey);
        const auto FineKeyOf = [&](int i) { return Fine[size_t(i)].Key; };
        const auto CoarseKeyOf = [&](int i) { return Coarse[size_t(i)].Key; };
        if (FillEmptyTable(m.CellBoxes, int(Fine.size()), FineKeyOf,
                           [&](int i) { return ValidAABB{Fine[size_t(i)].Box, 1}; }, false) &&
            FillEmptyTable(m.CoarseCellCells, int(Fine.size()), [&](int i) { return CoarseKey(FineKeyOf(i)); },
                           FineKeyOf, false) &&
            FillEmptyTable(m.CoarseCellBoxes, int(Coarse.size()), CoarseKeyOf,
                           [&](int i) { return ValidAABB{Coarse[size_t(i)].Box, 1}; }, false) &&
            FillEmptyTable(m.CoarseCells, int(Coarse.size()), CoarseKeyOf, [](int) { return 1u; }, false)) {
            return true;
        }
    } catch (const std::bad_alloc &) {
    }
    m.CellBoxes.reset();
    m.CoarseCellCells.reset();
    m.CoarseCellBoxes.reset();
    m.CoarseCells.reset();
    return false;
}

// The face lists of PutFacesInCells on the workers, the faces with corners entered from the last
// to the first at their chains' heads; false (both lists left empty) when the mesh is small or
// memory ran out, for the caller to enter them one by one.
bool FillFaceLists(PolyMesh &m, int NumFaces, const PassArray<uint8_t> &HasCorners) {
    auto &CellFaces = m.CellFaces;
    auto &CoarseCellFaces = m.CoarseCellFaces;
    // Small meshes go one by one: the workers' start costs more than the lists.
    constexpr int FewFaces = 4096;
    if (NumFaces < FewFaces || CellFaces.blocks.Count() != 0 || CoarseCellFaces.blocks.Count() != 0) {
        return false;
    }
    // The faces with corners, last first: the order they are entered in. Spans of the walk are
    // counted on the workers, then each span's faces written from the sum of those before it.
    constexpr int Span = 65536;
    const int Spans = (NumFaces + Span - 1) / Span;
    std::vector<int> SpanStart(size_t(Spans) + 1, 0);
    // Fn(f) for the faces with corners of walk span s, from the last face down.
    const auto EachOfSpan = [&](int s, const auto &Fn) {
        const int Hi = NumFaces - 1 - s * Span, Lo = std::max(Hi - Span + 1, 0);
        for (int f = Hi; f >= Lo; f--) {
            if (HasCorners[f]) {
                Fn(f);
            }
        }
    };
    const tbb::blocked_range<int> AllSpans(0, Spans, 1);
    tbb::parallel_for(AllSpans, [&](const tbb::blocked_range<int> &r) {
        for (int s = r.begin(); s != r.end(); s++) {
            int k = 0;
            EachOfSpan(s, [&](int) { k++; });
            SpanStart[size_t(s) + 1] = k;
        }
    });
    for (int s = 0; s < Spans; s++) {
        SpanStart[size_t(s) + 1] += SpanStart[size_t(s)];
    }
    const int n = SpanStart[size_t(Spans)];
    UnsetPassArray<int> Order; // every entry written below
    try {
        Order.resize(size_t(n));
    } catch (const std::bad_alloc &) {
        return false;
    }
    tbb::parallel_for(AllSpans, [&](const tbb::blocked_range<int> &r) {
        for (int s = r.begin(); s != r.end(); s++) {
            int *At = Order.data() + SpanStart[size_t(s)];
            EachOfSpan(s, [&](int f) { *At++ = f; });
        }
    });
    const auto Fine = [&](int i) {
        const FaceInfo &F = m.Faces[Order[size_t(i)]];
        return tri_DWORD{uint32_t(F.Cell[0]), uint32_t(F.Cell[1]), uint32_t(F.Cell[2])};
    };
    const auto Face = [&](int i) { return unsigned(Order[size_t(i)]); };
    if (n == 0 || !FillEmptyTable(CellFaces, n, Fine, Face, true)) {
        return false;
    }
    if (!FillEmptyTable(CoarseCellFaces, n, [&](int i) { return CoarseKey(Fine(i)); }, Face, true)) {
        // One by one from an empty start, as if never tried.
        CellFaces.reset();
        return false;
    }
    return true;
}

// The UV grid's entries of PutFacesInCells on the workers, as the walk from the last face to the
// first enters them (each face's cells u by u, v by v within); false (the grid left empty) when
// the mesh is small, the entries too many or memory ran out, for the caller to walk.
bool FillUVGrid(PolyMesh &m, int NumFaces, const PassArray<uint8_t> &HasCorners, const PassArray<UVRange> &Ranges) {
    constexpr int FewFaces = 4096;
    if (NumFaces < FewFaces || m.UVGrid.blocks.Count() != 0) {
        return false;
    }
    const auto Side = [](int32_t Lo, int32_t Hi) { return Hi >= Lo ? int64_t(Hi) - Lo + 1 : 0; };
    // Entry i of the walk is face NumFaces - 1 - i's.
    const auto Cells = [&](int i) -> int64_t {
        const int f = NumFaces - 1 - i;
        const FaceInfo &F = m.Faces[f];
        if (!HasCorners[f] || (F.Points == nullptr && F.TexelList == nullptr) || !Ranges[size_t(f)].Fits()) {
            return 0;
        }
        const UVRange &r = Ranges[size_t(f)];
        return Side(r.uLo, r.uHi) * Side(r.vLo, r.vHi);
    };
    struct Entry {
        Entry() {}
        bi_DWORD Key;
        unsigned int Face;
    };
    PassArray<int64_t> At;
    PassArray<Entry> Entries;
    try {
        At.resize(size_t(NumFaces) + 1);
        At[0] = 0;
        EachFaceInParallel(NumFaces, [&](int i) { At[size_t(i) + 1] = Cells(i); });
        for (size_t i = 0; i < size_t(NumFaces); i++) {
            At[i + 1] += At[i];
        }
        if (At.back() == 0 || At.back() >= int64_t(INT_MAX)) {
            return false;
        }
        Entries.resize(size_t(At.back()));
    } catch (const std::bad_alloc &) {
        return false;
    }
    EachFaceInParallel(NumFaces, [&](int i) {
        if (At[size_t(i) + 1] == At[size_t(i)]) {
            return;
        }
        const unsigned int f = unsigned(NumFaces - 1 - i);
        const UVRange &r = Ranges[f];
        Entry *e = Entries.data() + At[size_t(i)];
        for (int32_t u = r.uLo; u <= r.uHi; u++) {
            for (int32_t v = r.vLo; v <= r.vHi; v++) {
                e->Key = bi_DWORD{uint32_t(u), uint32_t(v)};
                e->Face = f;
                e++;
            }
        }
    });
    return FillEmptyTable(m.UVGrid, int(Entries.size()), [&](int i) { return Entries[size_t(i)].Key; },
                          [&](int i) { return Entries[size_t(i)].Face; }, true);
}

} // namespace

bool PolyMesh::PutFacesInCells() {
    const auto EmptyIndexes = [this] {
        CellFaces.reset();
        CellBoxes.reset();
        CoarseCellFaces.reset();
        CoarseCells.reset();
        CoarseCellCells.reset();
        CoarseCellBoxes.reset();
        UVGrid.reset();
        CellVertices.reset();
        VertexCells.reset();
    };
    EmptyIndexes();
    CellsStamp++;
    if (FaceCorners.elem_count() == 0) {
        return true;
    }
    MarkAllDirty(*this);
    // A step that met no memory, here or in a worker, leaves no index half built: every one
    // is emptied and the caller told.
    const unsigned long long Refused = ExRefusedAllocations();
    const auto Abandon = [this, &EmptyIndexes] {
        comms::CoreError("PutFacesInCells: out of memory for the cells of %d faces", Faces.Count());
        EmptyIndexes();
        return false;
    };

    // The mean of every face's corner entries (the closing repeat too), and the box of them
    // scaled, which the runs below take. Faces are independent and the scans only read, so the
    // workers share them; the hashes below are filled in face order on this thread.
    const int NumFaces = Faces.Count();
    // In huge pages kept for the next call (a mesh this large otherwise faults in thousands of
    // small pages); the centres taken unset: every face's centre is written before any is read.
    struct FaceCentre {
        FaceCentre() {}
        comms::cVec3 P;
    };
    // Each face's box of its scaled corners, found with its centre from the same reads.
    struct FaceBox {
        FaceBox() {}
        AABoundBox B;
    };
    PassArray<FaceCentre> Centre;
    PassArray<FaceBox> Box;
    PassArray<uint8_t> HasCorners;
    // The UV ranges of the faces with a grid or texels, from the same reads.
    PassArray<UVRange> Ranges;
    try {
        Centre.resize(size_t(NumFaces));
        Box.resize(size_t(NumFaces));
        HasCorners.resize(size_t(NumFaces));
        Ranges.resize(size_t(NumFaces));
    } catch (const std::bad_alloc &) {
        return Abandon();
    }
    if (!FaceCorners._check_table()) {
        return Abandon();
    }
    // Held lists are read straight, without a scan's checks per face.
    const FlatFaces *Held = AllHeldLists(*this);
    std::atomic<bool> AnyUV{false};
    EachFaceInParallel(NumFaces, [&](int f) {
        comms::cVec3 Sum(0.0f, 0.0f, 0.0f);
        AABoundBox b{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
        int n = 0;
        const bool UV = Faces[f].Points != nullptr || Faces[f].TexelList != nullptr;
        comms::cVec2 Lo(FLT_MAX, FLT_MAX), Hi(-FLT_MAX, -FLT_MAX);
        const auto Add = [&](unsigned int e) {
            const VertexUV &c = Corners[int(e)];
            const comms::cVec3 &p = Positions[int(c.PosIndex)].Pos;
            Sum = Sum + p;
            const comms::cVec3 q = p * ModelScale;
            Grow(b, AABoundBox{q, q});
            n++;
            if (UV) {
                Lo.x = CellMin(Lo.x, c.UV.x);
                Lo.y = CellMin(Lo.y, c.UV.y);
                Hi.x = CellMax(Hi.x, c.UV.x);
                Hi.y = CellMax(Hi.y, c.UV.y);
            }
        };
        if (Held != nullptr) {
            const unsigned int *e = Held->Corner.data() + Held->Start[size_t(f)];
            const unsigned int *const End = Held->Corner.data() + Held->Start[size_t(f) + 1];
            for (; e != End; e++) {
                Add(*e);
            }
        } else {
            FaceScan c(*this, unsigned(f));
            while (const unsigned int *e = c.next()) {
                Add(*e);
            }
        }
        Box[size_t(f)].B = b;
        Centre[size_t(f)].P = n > 0 ? Sum / float(n) : Sum;
        HasCorners[f] = n > 0;
        if (UV && n > 0) {
            AnyUV.store(true, std::memory_order_relaxed);
            Ranges[size_t(f)] = UVRange{CellCoord(64.0f * Lo.x), CellCoord(64.0f * Hi.x), CellCoord(64.0f * Lo.y),
                                        CellCoord(64.0f * Hi.y)};
        }
    });

    // Three passes move the mean number of faces per occupied cell toward 25. The workers find
    // the keys and gather those of their faces in sets of their own (neighbouring faces mostly
    // share a cell: the last face's key is tried first); the sets are then joined to count the
    // occupied cells.
    using KeySet = uni_hash<int, tri_DWORD, 3517, 512>;
    struct LocalKeys {
        explicit LocalKeys(int Buckets) { Set.hash_size = Buckets; }
        KeySet Set;
    };
    const int64_t S = std::count(HasCorners.begin(), HasCorners.end(), uint8_t(1));
    float Size = UsableSize(CellSize) ? CellSize : 1.0f;
    int Occupied = 0;
    for (int Pass = 0; Pass < 3; Pass++) {
        tbb::enumerable_thread_specific<LocalKeys> Local(NumFaces / 80 + 10);
        std::atomic<bool> Short{false};
        tbb::parallel_for(tbb::blocked_range<int>(0, NumFaces, 1024), [&](const tbb::blocked_range<int> &r) {
            KeySet &Set = Local.local().Set;
            bool Any = false;
            tri_DWORD Last{};
            for (int f = r.begin(); f != r.end(); f++) {
                if (!HasCorners[f]) {
                    continue;
                }
                const tri_DWORD Key = FineKey(Centre[size_t(f)].P, Size);
                if (!Any || !(Last == Key)) {
                    if (Set.get(Key) == nullptr && Set.add(Key, 0) == nullptr) {
                        Short = true;
                    }
                    Any = true;
                    Last = Key;
                }
            }
        });
        if (Short) {
            return Abandon();
        }
        // The distinct keys are counted by shares of hash values, a worker for each share reading
        // every set (only read now).
        constexpr uint32_t Shares = 16;
        std::vector<KeySet *> Sets;
        for (LocalKeys &l : Local) {
            Sets.push_back(&l.Set);
        }
        std::atomic<int> Distinct{0};
        if (Sets.size() == 1) {
            // A set holds each key once: a single one needs no joining (a small mesh's pass).
            Distinct = Sets[0]->elem_count();
        } else {
            tbb::parallel_for(tbb::blocked_range<uint32_t>(0, Shares, 1), [&](const tbb::blocked_range<uint32_t> &r) {
                for (uint32_t Share = r.begin(); Share != r.end(); Share++) {
                    KeySet Count;
                    Count.hash_size = NumFaces / 10 / int(Shares) + 10;
                    int n = 0;
                    for (KeySet *Set : Sets) {
                        hash_context h;
                        while (const KeySet::temp_s *k = Set->next_key(h)) {
                            if ((k->key.hash() * 2654435761u) >> 28 != Share || Count.get(k->key) != nullptr) {
                                continue;
                            }
                            if (Count.add(k->key, 0) == nullptr) {
                                Short = true;
                                return;
                            }
                            n++;
                        }
                    }
                    Distinct.fetch_add(n, std::memory_order_relaxed);
                }
            });
        }
        if (Short) {
            return Abandon();
        }
        const int C = Distinct.load(std::memory_order_relaxed);
        if (C > 0 && S > 0) {
            const float Refined = float(double(Size) / std::sqrt(double(S) / double(C) / 25.0));
            if (UsableSize(Refined)) {
                Size = Refined;
            }
            Occupied = C;
        }
    }
    CellSize = Size;
    if (Occupied > 0) {
        CellFaces.hash_size = CellBoxes.hash_size = CoarseCellFaces.hash_size = CoarseCells.hash_size = Occupied;
        CoarseCellCells.hash_size = CoarseCellBoxes.hash_size = UVGrid.hash_size = Occupied;
        CellVertices.hash_size = VertexCells.hash_size = Occupied;
    }

    // Every face's cell, and the boxes of runs of faces in one cell, found on the workers a block
    // of faces at a time; the boxes are then entered in face order, the fine and coarse cells
    // learning of each other once.
    // fmin and fmax answer one of their arguments, chosen the same way however the arguments are
    // grouped, so growing a box by a run's box leaves what growing it face by face does.
    constexpr int RunBlock = 8192;
    std::vector<std::vector<Run>> Runs(size_t((NumFaces + RunBlock - 1) / RunBlock));
    std::atomic<bool> Short{false};
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Runs.size(), 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t b = r.begin(); b != r.end(); b++) {
            std::vector<Run> &Out = Runs[b];
            const int End = std::min(NumFaces, int(b + 1) * RunBlock);
            for (int f = int(b) * RunBlock; f < End; f++) {
                if (!HasCorners[f]) {
                    continue;
                }
                const tri_DWORD Fine = FineKey(Centre[size_t(f)].P, Size);
                FaceInfo &F = Faces[f];
                F.Cell[0] = int32_t(Fine.V1);
                F.Cell[1] = int32_t(Fine.V2);
                F.Cell[2] = int32_t(Fine.V3);
                const AABoundBox &b = Box[size_t(f)].B;
                if (!Out.empty() && Out.back().Fine == Fine) {
                    Grow(Out.back().Box, b);
                    continue;
                }
                try {
                    Out.push_back(Run{Fine, b});
                } catch (const std::bad_alloc &) {
                    Short = true;
                    return;
                }
            }
        }
    });
    if (Short) {
        return Abandon();
    }
    // A run in the cell of the run before grows the box found for that one: the first of the
    // key, as a lookup would give.
    tri_DWORD LastFine{}, LastCoarse{};
    ValidAABB *FineBox = nullptr, *CoarseBox = nullptr;
    // Many runs are entered on the workers, leaving none to this walk.
    if (EnterBoxesOnWorkers(*this, Runs)) {
        Runs.clear();
    }
    for (const std::vector<Run> &Block : Runs) {
        for (const Run &r : Block) {
            const tri_DWORD &Fine = r.Fine;
            const tri_DWORD Coarse = CoarseKey(Fine);
            if (FineBox != nullptr && LastFine == Fine) {
                Grow(FineBox->Box, r.Box);
            } else {
                if (GrowOrAdd(CellBoxes, Fine, r.Box, FineBox)) {
                    CoarseCellCells.add(Coarse, Fine);
                }
                LastFine = Fine;
            }
            if (CoarseBox != nullptr && LastCoarse == Coarse) {
                Grow(CoarseBox->Box, r.Box);
            } else {
                if (GrowOrAdd(CoarseCellBoxes, Coarse, r.Box, CoarseBox)) {
                    CoarseCells.add(Coarse, 1);
                }
                LastCoarse = Coarse;
            }
        }
    }
    Runs = {};

    PassArray<FaceCentre>().swap(Centre);
    PassArray<FaceBox>().swap(Box);

    // Face lists, filled from the last face to the first at the head of their chains: a key's
    // faces then come in face order without walking the long chains of the coarse cells. Their
    // records' pages are taken on the workers first, and large lists are filled there too.
    CellFaces.reserve(NumFaces, PopulateOnWorkers);
    CoarseCellFaces.reserve(NumFaces, PopulateOnWorkers);
    if (!FillFaceLists(*this, NumFaces, HasCorners)) {
        for (int f = NumFaces - 1; f >= 0; f--) {
            if (!HasCorners[f]) {
                continue;
            }
            const FaceInfo &F = Faces[f];
            const tri_DWORD Fine{uint32_t(F.Cell[0]), uint32_t(F.Cell[1]), uint32_t(F.Cell[2])};
            CellFaces.add_quick(Fine, unsigned(f));
            CoarseCellFaces.add_quick(CoarseKey(Fine), unsigned(f));
        }
    }
    // Many faces' UV cells are entered on the workers, leaving none to this walk.
    const bool UVFilled = AnyUV && FillUVGrid(*this, NumFaces, HasCorners, Ranges);
    for (int f = AnyUV && !UVFilled ? NumFaces - 1 : -1; f >= 0; f--) {
        const FaceInfo &F = Faces[f];
        if (!HasCorners[f] || (F.Points == nullptr && F.TexelList == nullptr)) {
            continue;
        }
        const UVRange &r = Ranges[f];
        if (!r.Fits()) {
            continue;
        }
        for (int32_t u = r.uLo; u <= r.uHi; u++) {
            for (int32_t v = r.vLo; v <= r.vHi; v++) {
                UVGrid.add_quick(bi_DWORD{uint32_t(u), uint32_t(v)}, unsigned(f));
            }
        }
    }

    MarkAllDirty(*this);
    CreateEdgesIndex();
    return ExRefusedAllocations() == Refused || Abandon();
}

void PolyMesh::InvalidateFaceGeometry(unsigned int Face, bool, bool) {
    GeoStamp++;
    if (Face >= unsigned(PMS.Faces.Count())) {
        return;
    }
    const FaceInfo &F = PMS.Faces[int(Face)];
    const tri_DWORD Fine{uint32_t(F.Cell[0]), uint32_t(F.Cell[1]), uint32_t(F.Cell[2])};
    hash_context c;
    PMS.CellBoxes.start_scan(Fine, c);
    while (ValidAABB *b = PMS.CellBoxes.next(c)) {
        b->Valid = 0;
    }
    GeoChanged = true;
    PMS.CoarseCellBoxes.start_scan(CoarseKey(Fine), c);
    while (ValidAABB *b = PMS.CoarseCellBoxes.next(c)) {
        b->Valid = 0;
    }
    // The cell's render meshes are refreshed now and rebuilt once allowed.
    PMS.CellMeshes.start_scan(CoarseKey(Fine), c);
    while (MeshInCell **m = PMS.CellMeshes.next(c)) {
        (*m)->Refined = false;
        (*m)->Stale = true;
    }
}
