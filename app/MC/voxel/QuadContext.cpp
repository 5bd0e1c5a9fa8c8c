#include "app/MC/voxel/QuadContext.h"

#include "app/MC/voxel/DualEdgeTables.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cLargePages.h"
#include "excomms/cMeshConatainer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace {
constexpr int IsoLevel = 0x8000;

inline bool Inside(uint16_t v) { return v > IsoLevel; }

// Quad corners from the four cubes around an edge (in icd order), by whether the edge's lower
// sample is inside: the turn shows the outward side.
constexpr int QuadTurn[2][4] = {{0, 2, 3, 1}, {0, 1, 3, 2}};

// Calls Quad(x, y, z, a, In) for every crossing edge of the cell in walk order: the edge along
// axis a from the sample of dual key (x, y, z), In when that sample is inside.
template <class F> void ForEachCellQuad(int i, int j, int k, const VolumeCell *Cell, F &&Quad) {
    constexpr uint8_t Both = VolumeCell::HasOutside | VolumeCell::HasInside;
    if (Cell == nullptr || Cell->Vox == nullptr || (Cell->Flags & Both) != Both) {
        return;
    }
    const uint16_t *Vox = Cell->Vox;
    constexpr int Step[3] = {1, VolumeCell::SideN, VolumeCell::SideN * VolumeCell::SideN};
    for (int lz = 0; lz < VolumeCell::CellSize; lz++) {
        for (int ly = 0; ly < VolumeCell::CellSize; ly++) {
            for (int lx = 0; lx < VolumeCell::CellSize; lx++) {
                const int s = VolumeCell::Index(lx, ly, lz);
                const bool In = Inside(Vox[s]);
                for (int a = 0; a < 3; a++) {
                    if (Inside(Vox[s + Step[a]]) != In) {
                        Quad(8 * i + lx + 1, 8 * j + ly + 1, 8 * k + lz + 1, a, In);
                    }
                }
            }
        }
    }
}

// ---- the whole object at once
//
// The cells' quads are gathered on oneTBB's workers and their corners welded through a shared
// table that keeps, for every dual key, the first corner slot naming it. Numbering vertices
// by that slot reproduces the cell-by-cell walk exactly: same quads, same vertex order.
// Fresh blocks ask for large pages: page faults otherwise cost more than the work.

// Dual keys packed into 64 bits, 21 biased bits a coordinate.
constexpr int KeyBits = 21;
constexpr int64_t KeyBias = int64_t(1) << (KeyBits - 1);
constexpr uint64_t KeyMask = (uint64_t(1) << KeyBits) - 1;
constexpr uint64_t NoKey = ~uint64_t(0);
constexpr uint32_t NoSlot = ~uint32_t(0);
// Marks a slot that is its key's first while the quads hold table entries.
constexpr uint32_t FirstMark = 0x80000000u;

inline uint64_t PackKey(int x, int y, int z) {
    return (uint64_t(x + KeyBias) << (2 * KeyBits)) | (uint64_t(y + KeyBias) << KeyBits) | uint64_t(z + KeyBias);
}
inline float KeyCorner(uint64_t Key, int Shift) { return float(int(int64_t((Key >> Shift) & KeyMask) - KeyBias)) - 0.5f; }

// Whether every dual key of the cell (8i .. 8i + 8 on each axis) fits the packing.
inline bool PackableCell(int64_t i) { return 8 * i + KeyBias >= 0 && 8 * i + 8 + KeyBias <= int64_t(KeyMask); }

// n plain elements, not yet touched; null when memory ran out.
template <class T> std::unique_ptr<T[]> NewArray(size_t n) {
    static_assert(std::is_trivial_v<T>);
    std::unique_ptr<T[]> a(new (std::nothrow) T[n]);
    comms::AdviseLargePages(a.get(), sizeof(T) * n);
    return a;
}

// Room for n more elements, on large pages where the block is new.
template <class T, int N> bool Reserve(DynArray<T, N> &a, int n) {
    const bool Fresh = a.Count() + n >= a.Capacity();
    if (!a.CheckExact(a.Count() + n + 1)) {
        return false;
    }
    if (Fresh) {
        comms::AdviseLargePages(a.ToPtr() + a.Count(), sizeof(T) * size_t(n));
    }
    return true;
}

// Open addressing over packed keys, filled by many threads at once; never resized.
class WeldTable {
public:
    bool Init(size_t AtLeast) {
        Size = 1024;
        Bits = 10;
        while (Size < AtLeast) {
            Size *= 2;
            Bits++;
        }
        Keys = NewArray<uint64_t>(Size);
        First = NewArray<uint32_t>(Size);
        if (Keys == nullptr || First == nullptr) {
            return false;
        }
        tbb::parallel_for(tbb::blocked_range<size_t>(0, Size), [&](const tbb::blocked_range<size_t> &r) {
            std::fill(Keys.get() + r.begin(), Keys.get() + r.end(), NoKey);
            std::fill(First.get() + r.begin(), First.get() + r.end(), NoSlot);
        });
        return true;
    }
    // The entry of Key (inserted when new) after lowering its first slot to Slot; NoSlot when
    // the table is full.
    uint32_t Use(uint64_t Key, uint32_t Slot) {
        size_t e = Home(Key);
        for (size_t Probe = 0; Probe < Size; Probe++, e = (e + 1) & (Size - 1)) {
            std::atomic_ref<uint64_t> Held(Keys[e]);
            uint64_t Now = Held.load(std::memory_order_relaxed);
            if (Now == NoKey && Held.compare_exchange_strong(Now, Key, std::memory_order_relaxed)) {
                Now = Key;
            }
            if (Now == Key) {
                std::atomic_ref<uint32_t> Earliest(First[e]);
                uint32_t Was = Earliest.load(std::memory_order_relaxed);
                while (Slot < Was && !Earliest.compare_exchange_weak(Was, Slot, std::memory_order_relaxed)) {
                }
                return uint32_t(e);
            }
        }
        return NoSlot;
    }
    uint64_t Key(uint32_t e) const { return Keys[e]; }
    // The first slot of entry e, or what SetFirst put there.
    uint32_t FirstOf(uint32_t e) const { return First[e]; }
    void SetFirst(uint32_t e, uint32_t Value) { First[e] = Value; }

private:
    // Keys of one 8^3 block of the grid land within 256 entries of each other, so that a
    // cell's corners mostly hit cached lines: the block picks where the window starts, the
    // position in the block the offset.
    size_t Home(uint64_t Key) const {
        constexpr uint64_t Low3 = 7 | (7 << KeyBits) | (uint64_t(7) << (2 * KeyBits));
        const uint64_t Block = (Key & ~Low3) * 0x9E3779B97F4A7C15ull;
        const uint64_t Local = (Key & 7) | ((Key >> (KeyBits - 3)) & 0x38) | ((Key >> (2 * KeyBits - 6)) & 0x1C0);
        return size_t((Block >> (64 - Bits)) + ((Local ^ (Local >> 8)) & 255)) & (Size - 1);
    }

    size_t Size = 0;
    int Bits = 0;
    std::unique_ptr<uint64_t[]> Keys;
    std::unique_ptr<uint32_t[]> First;
};

struct CellQuads {
    VolumeCell *Cell;
    int i, j, k;
    int64_t FirstQuad;
};

// The quads of every cell of Obj into the empty Context, as AddGlobalCellQuads over the cells
// in table order would give them. False, Context empty, when the object does not suit (keys
// beyond the packing, counts beyond an int) or memory ran out.
bool AddObjectQuads(VolumeObject *Obj, QuadContext &Context) {
    if (Context.Quads.Count() != 0 || Context.Vertices.Count() != 0) {
        return false;
    }
    std::vector<CellQuads> Cells;
    try {
        hash_context c;
        while (auto *r = Obj->Cells.next_key(c)) {
            const CellQuads Cell{r->value, int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), 0};
            if (!PackableCell(Cell.i) || !PackableCell(Cell.j) || !PackableCell(Cell.k)) {
                return false;
            }
            Cells.push_back(Cell);
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    const int nCells = int(Cells.size());
    tbb::parallel_for(tbb::blocked_range<int>(0, nCells), [&](const tbb::blocked_range<int> &r) {
        for (int n = r.begin(); n < r.end(); n++) {
            int64_t Count = 0;
            ForEachCellQuad(Cells[n].i, Cells[n].j, Cells[n].k, Cells[n].Cell, [&Count](int, int, int, int, bool) { Count++; });
            Cells[n].FirstQuad = Count;
        }
    });
    int64_t QuadTotal = 0;
    for (CellQuads &Cell : Cells) {
        const int64_t Count = Cell.FirstQuad;
        Cell.FirstQuad = QuadTotal;
        QuadTotal += Count;
    }
    // Slots are numbered in an int, with the top bit of an entry free for FirstMark.
    if (QuadTotal == 0 || 4 * QuadTotal >= INT_MAX) {
        return QuadTotal == 0;
    }
    const int Slots = int(4 * QuadTotal);
    auto Turn = NewArray<uint8_t>(size_t(QuadTotal));
    if (Turn == nullptr || !Reserve(Context.Quads, Slots)) {
        return false;
    }
    Context.Quads.Add(0, Slots);
    uint32_t *Quads = reinterpret_cast<uint32_t *>(Context.Quads.ToPtr());
    // The quads first hold the table entries of their corners, in walk order.
    WeldTable Table;
    // A closed surface has about one vertex per quad, a third of the slots; a table that
    // fills up anyway is made twice as large.
    for (size_t Room = size_t(Slots) / 3 + 1;; Room *= 2) {
        if (!Table.Init(Room)) {
            Context.Quads.Free();
            return false;
        }
        std::atomic<bool> Full{false};
        tbb::parallel_for(tbb::blocked_range<int>(0, nCells), [&](const tbb::blocked_range<int> &r) {
            for (int n = r.begin(); n < r.end() && !Full.load(std::memory_order_relaxed); n++) {
                int64_t q = Cells[n].FirstQuad;
                ForEachCellQuad(Cells[n].i, Cells[n].j, Cells[n].k, Cells[n].Cell, [&](int x, int y, int z, int a, bool In) {
                    for (int m = 0; m < 4; m++) {
                        const uint32_t s = uint32_t(4 * q + m);
                        Quads[s] = Table.Use(PackKey(x + icdx[a][m], y + icdy[a][m], z + icdz[a][m]), s);
                        if (Quads[s] == NoSlot) {
                            Full.store(true, std::memory_order_relaxed);
                        }
                    }
                    Turn[q++] = In;
                });
            }
        });
        if (!Full.load()) {
            break;
        }
    }
    // Vertices are numbered in the order of their first slots: count them per run of slots,
    // then number each run from its start.
    constexpr int Run = 1 << 16;
    const int Runs = (Slots + Run - 1) / Run;
    std::vector<int> RunStart;
    try {
        RunStart.assign(size_t(Runs) + 1, 0);
    } catch (const std::bad_alloc &) {
        Context.Quads.Free();
        return false;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, Runs), [&](const tbb::blocked_range<int> &r) {
        for (int b = r.begin(); b < r.end(); b++) {
            int Count = 0;
            for (int s = b * Run; s < std::min(Slots, (b + 1) * Run); s++) {
                if (Table.FirstOf(Quads[s]) == uint32_t(s)) {
                    Quads[s] |= FirstMark;
                    Count++;
                }
            }
            RunStart[size_t(b) + 1] = Count;
        }
    });
    for (int b = 0; b < Runs; b++) {
        RunStart[size_t(b) + 1] += RunStart[size_t(b)];
    }
    const int VertexTotal = RunStart[size_t(Runs)];
    if (!Reserve(Context.Vertices, VertexTotal)) {
        Context.Quads.Free();
        return false;
    }
    Context.Vertices.Add(comms::cVec3(0, 0, 0), VertexTotal);
    comms::cVec3 *Vertices = Context.Vertices.ToPtr();
    // Each entry's first slot lies in one run only, so its number is written once.
    tbb::parallel_for(tbb::blocked_range<int>(0, Runs), [&](const tbb::blocked_range<int> &r) {
        for (int b = r.begin(); b < r.end(); b++) {
            int v = RunStart[size_t(b)];
            for (int s = b * Run; s < std::min(Slots, (b + 1) * Run); s++) {
                if ((Quads[s] & FirstMark) != 0) {
                    const uint32_t e = Quads[s] & ~FirstMark;
                    const uint64_t Key = Table.Key(e);
                    Table.SetFirst(e, uint32_t(v));
                    Vertices[v++] = comms::cVec3(KeyCorner(Key, 2 * KeyBits), KeyCorner(Key, KeyBits), KeyCorner(Key, 0));
                }
            }
        }
    });
    tbb::parallel_for(tbb::blocked_range<int64_t>(0, QuadTotal), [&](const tbb::blocked_range<int64_t> &r) {
        for (int64_t q = r.begin(); q < r.end(); q++) {
            uint32_t *c = Quads + 4 * q;
            const uint32_t e[4] = {c[0] & ~FirstMark, c[1] & ~FirstMark, c[2] & ~FirstMark, c[3] & ~FirstMark};
            for (int m = 0; m < 4; m++) {
                c[m] = Table.FirstOf(e[QuadTurn[Turn[q]][m]]);
            }
        }
    });
    return true;
}
} // namespace

QuadContext::~QuadContext() {
    Quads.Free();
    Vertices.Free();
    VertexTable.reset();
}

int QuadContext::VertexOf(int x, int y, int z) {
    const tri_DWORD Key{uint32_t(x), uint32_t(y), uint32_t(z)};
    if (const bi_DWORD *Known = VertexTable.get(Key)) {
        return int(Known->V1);
    }
    const int Index = Vertices.Add(comms::cVec3(float(x) - 0.5f, float(y) - 0.5f, float(z) - 0.5f));
    if (Index < 0 || VertexTable.add_quick(Key, bi_DWORD{uint32_t(Index), 0}) == nullptr) {
        if (Index >= 0) {
            Vertices.pop_back();
        }
        Failed = true;
        return -1;
    }
    return Index;
}

bool QuadContext::AddQuad(int a, int b, int c, int d) {
    if (a < 0 || b < 0 || c < 0 || d < 0 || !Quads.Check(Quads.Count() + 4)) {
        Failed = true;
        return false;
    }
    Quads.Add(a);
    Quads.Add(b);
    Quads.Add(c);
    Quads.Add(d);
    return true;
}

void VolumeObject::AddGlobalCellQuads(int i, int j, int k, VolumeCell *Cell, QuadContext *Context) {
    if (Context == nullptr) {
        return;
    }
    ForEachCellQuad(i, j, k, Cell, [Context](int x, int y, int z, int a, bool In) {
        int V[4];
        for (int c = 0; c < 4; c++) {
            V[c] = Context->VertexOf(x + icdx[a][c], y + icdy[a][c], z + icdz[a][c]);
        }
        const int *t = QuadTurn[In];
        Context->AddQuad(V[t[0]], V[t[1]], V[t[2]], V[t[3]]);
    });
}

void QuadContext::Relax(int Passes) {
    const int n = Vertices.Count();
    if (n == 0 || Passes <= 0) {
        return;
    }
    DynArray<comms::cVec3, 15> Old;
    if (!Reserve(Old, n)) {
        Failed = true;
        return;
    }
    Old.Add(comms::cVec3(0, 0, 0), n);
    const int Slots = Quads.Count() / 4 * 4;
    // The quad slots of every vertex in rising order: each vertex then adds its quads' sums in
    // the order a scatter over the quads would, on its own thread, and ends bit for bit the same.
    auto Start = NewArray<int>(size_t(n) + 1);
    auto Cursor = NewArray<int>(size_t(n));
    auto Uses = NewArray<int>(size_t(Slots) + 1);
    if (Start == nullptr || Cursor == nullptr || Uses == nullptr) {
        Failed = true;
        return;
    }
    const int *q = Quads.ToPtr();
    std::fill(Start.get(), Start.get() + n + 1, 0);
    tbb::parallel_for(tbb::blocked_range<int>(0, Slots), [&](const tbb::blocked_range<int> &r) {
        for (int s = r.begin(); s < r.end(); s++) {
            std::atomic_ref<int>(Start[q[s] + 1]).fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (int v = 0; v < n; v++) {
        Start[v + 1] += Start[v];
    }
    std::copy(Start.get(), Start.get() + n, Cursor.get());
    tbb::parallel_for(tbb::blocked_range<int>(0, Slots), [&](const tbb::blocked_range<int> &r) {
        for (int s = r.begin(); s < r.end(); s++) {
            Uses[std::atomic_ref<int>(Cursor[q[s]]).fetch_add(1, std::memory_order_relaxed)] = s;
        }
    });
    tbb::parallel_for(tbb::blocked_range<int>(0, n), [&](const tbb::blocked_range<int> &r) {
        for (int v = r.begin(); v < r.end(); v++) {
            std::sort(Uses.get() + Start[v], Uses.get() + Start[v + 1]);
        }
    });
    auto Sums = NewArray<comms::cVec3>(size_t(Slots / 4) + 1);
    if (Sums == nullptr) {
        Failed = true;
        return;
    }
    for (int p = 0; p < Passes; p++) {
        std::memcpy(Old.ToPtr(), Vertices.ToPtr(), sizeof(comms::cVec3) * size_t(n));
        tbb::parallel_for(tbb::blocked_range<int>(0, Slots / 4), [&](const tbb::blocked_range<int> &r) {
            for (int k = r.begin(); k < r.end(); k++) {
                const int *c = q + 4 * k;
                Sums[k] = Old[c[0]] + Old[c[1]] + Old[c[2]] + Old[c[3]];
            }
        });
        tbb::parallel_for(tbb::blocked_range<int>(0, n), [&](const tbb::blocked_range<int> &r) {
            for (int v = r.begin(); v < r.end(); v++) {
                comms::cVec3 Moved = Old[v];
                float Weight = 1.0f;
                for (int u = Start[v]; u < Start[v + 1]; u++) {
                    Moved += Sums[Uses[u] / 4];
                    Weight += 4.0f;
                }
                Moved /= Weight;
                Vertices[v] = Moved;
            }
        });
    }
}

comms::cVec3 QuadContext::SnapVertex(comms::cVec3 p, VolumeObject *Obj) {
    if (Obj == nullptr) {
        return p;
    }
    VOCellCash Cache;
    for (int Iteration = 0; Iteration < 9; Iteration++) {
        const float fx = std::floor(p.x), fy = std::floor(p.y), fz = std::floor(p.z);
        // A point far outside the int range has no samples to read.
        if (!(std::fabs(fx) < 1e9f && std::fabs(fy) < 1e9f && std::fabs(fz) < 1e9f)) {
            return p;
        }
        const int cx = int(fx), cy = int(fy), cz = int(fz);
        float S[8];
        for (int m = 0; m < 8; m++) {
            S[m] = float(Obj->GetPreciseValue(cx + (m & 1), cy + ((m >> 1) & 1), cz + (m >> 2), Cache, false));
        }
        const comms::cVec3 g((S[1] + S[3] + S[5] + S[7] - S[0] - S[2] - S[4] - S[6]) / 4.0f,
                             (S[2] + S[3] + S[6] + S[7] - S[0] - S[1] - S[4] - S[5]) / 4.0f,
                             (S[4] + S[5] + S[6] + S[7] - S[0] - S[1] - S[2] - S[3]) / 4.0f);
        const float Len = g.Length();
        if (Len == 0.0f) {
            return p;
        }
        const float tx = p.x - fx, ty = p.y - fy, tz = p.z - fz;
        auto Lerp = [](float a, float b, float t) { return a + (b - a) * t; };
        const float f = Lerp(Lerp(Lerp(S[0], S[1], tx), Lerp(S[2], S[3], tx), ty),
                             Lerp(Lerp(S[4], S[5], tx), Lerp(S[6], S[7], tx), ty), tz);
        const comms::cVec3 n = g / Len;
        const float K = (f - float(IsoLevel)) / Len;
        if (std::fabs(K) <= 1.0f) {
            return p - n * K;
        }
        p -= K > 0 ? n : -n;
    }
    return p;
}

void QuadContext::Snap(VolumeObject *Obj) {
    if (Obj == nullptr) {
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, Vertices.Count()), [&](const tbb::blocked_range<int> &r) {
        for (int v = r.begin(); v < r.end(); v++) {
            Vertices[v] = SnapVertex(Vertices[v], Obj);
        }
    });
}

bool QuadContext::ToMesh(comms::cMeshConatainer *Out, const char *ObjName, const char *MtlName, comms::cMat4 M) {
    if (Out == nullptr) {
        return false;
    }
    const int Base = Out->Positions.Count(), PolyBase = Out->Polys.Count(), nQuads = QuadCount();
    // Room first, so that running out of memory leaves Out as it was.
    if (int64_t(Base) + Vertices.Count() > INT_MAX || int64_t(PolyBase) + 5 * int64_t(nQuads) > INT_MAX ||
        !Out->Positions.EnsureCapacity(Base + Vertices.Count()) || !Out->Polys.EnsureCapacity(PolyBase + 5 * nQuads)) {
        comms::CoreError("Out of memory for the %d quads of \"%s\"", nQuads, ObjName != nullptr ? ObjName : "");
        return false;
    }
    comms::cObject Obj;
    Obj.Name = ObjName != nullptr ? ObjName : "";
    const int ObjIndex = Out->Objects.Add(Obj);
    const char *Wanted = MtlName != nullptr ? MtlName : "";
    int Mtl = -1;
    for (int s = 0; s < Out->Surfaces.Count() && Mtl < 0; s++) {
        if (std::strcmp(Out->Surfaces[s].Name.ToCharPtr(), Wanted) == 0) {
            Mtl = s;
        }
    }
    if (Mtl < 0) {
        comms::cSurface Surface;
        Surface.Name = Wanted;
        Mtl = Out->Surfaces.Add(Surface);
    }
    Out->Positions.SetCountUnfilled(Base + Vertices.Count());
    comms::cVec3 *Positions = Out->Positions.ToPtr() + Base;
    tbb::parallel_for(tbb::blocked_range<int>(0, Vertices.Count()), [&](const tbb::blocked_range<int> &r) {
        for (int v = r.begin(); v < r.end(); v++) {
            Positions[v] = comms::cVec3::TransformCoordinate(Vertices[v], M);
        }
    });
    const bool Reverse = CheckInv(M);
    Out->Polys.SetCountUnfilled(PolyBase + 5 * nQuads);
    comms::cVec<int, 3> *Polys = Out->Polys.ToPtr() + PolyBase;
    tbb::parallel_for(tbb::blocked_range<int>(0, nQuads), [&](const tbb::blocked_range<int> &r) {
        for (int q = r.begin(); q < r.end(); q++) {
            // The UV set word stays 0: the surface index alone.
            comms::cVec<int, 3> *p = Polys + 5 * q;
            p[0] = comms::cVec<int, 3>{{4, Mtl, ObjIndex}};
            for (int m = 0; m < 4; m++) {
                const int c = Reverse ? Quads[4 * q + 3 - m] : Quads[4 * q + m];
                p[1 + m] = comms::cVec<int, 3>{{Base + c, -1, -1}};
            }
        }
    });
    return true;
}

bool VolumeObject::ExportGlobalQuads(comms::cMeshConatainer *Out) {
    if (Out == nullptr) {
        return false;
    }
    DynArray<VORenderQueue> Shown;
    cVoxelPick_Services::FillVisList(Shown);
    const comms::cMat4 Placement = VoxExportMatrix(comms::cMat4::Identity);
    bool Ok = true;
    for (int s = 0; s < Shown.Count(); s++) {
        VolumeObject *o = Shown[s].VObj;
        if (o == nullptr) {
            continue;
        }
        int64_t SurfaceVerts = 0;
        hash_context c;
        while (VolumeCell **p = o->Cells.next(c)) {
            if ((*p)->Attrib != nullptr) {
                SurfaceVerts += (*p)->Attrib->Verts.Count();
            }
        }
        if (SurfaceVerts == 0) {
            continue;
        }
        QuadContext qc;
        if (!AddObjectQuads(o, qc)) {
            qc.VertexTable.hash_size = int(std::min<int64_t>(SurfaceVerts / 2 + 100, 1 << 26));
            // Each cell vertex stands on one crossing edge, which gives one quad, and the dual
            // vertices are about as many: a guess, taken quietly, so the arrays do not grow step
            // by step.
            if (SurfaceVerts < (1 << 28)) {
                const comms::cQuietAllocation Quiet;
                qc.Quads.CheckExact(int(4 * SurfaceVerts));
                qc.Vertices.CheckExact(int(SurfaceVerts + SurfaceVerts / 8));
            }
            c = hash_context();
            while (auto *r = o->Cells.next_key(c)) {
                o->AddGlobalCellQuads(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), r->value, &qc);
            }
        }
        qc.Relax(1);
        qc.Snap(o);
        qc.Relax(1);
        qc.Snap(o);
        if (qc.Failed) {
            comms::CoreError("Out of memory for the quads of \"%s\"", o->LayerName.cpchar());
            Ok = false;
            continue;
        }
        if (!qc.ToMesh(Out, o->LayerName.cpchar(), cVoxelStore_Services::ShaderName(o), Shown[s].Transform * Placement)) {
            Ok = false;
        }
    }
    return Ok;
}
