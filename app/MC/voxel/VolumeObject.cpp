/*
 * Keeps the cells of a voxel object in a hash map, reads and writes single samples through it, and
 * records which cells need remeshing and redrawing. A new cell is built in a pool block, made
 * empty, then entered by AddCell. Writes pass through ExplicitCell, which finds or creates the
 * cell, takes the undo copy if asked, marks the cell and fills its array; SetPreciseValue then
 * repeats border samples in the neighbours below. Marks go into the dirty sets at once, or wait in
 * HeldMarks for MarkDirtyCells to enter them in bulk. On teardown cells go before the pools,
 * because their destructors give memory back to them.
 */
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxToolSettings.h"

#include "app/MC/voxel/IndexRanges.h"
#include "app/MC/voxel/SurfaceJob.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "comms/core/cPool.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include <tbb/parallel_invoke.h>

// The destructor of an object clears this pointer and LastUsedVO when they point at it.
VolumeObject *CurVObj = nullptr;
VolumeObject *LastUsedVO = nullptr;
VOTree VTree;
VOTree *CurVTree = &VTree;
// One lock byte for all objects: GetCell with lock set and the locking pool calls of the cells
// share it.
volatile unsigned char vc_CellMutex3 = 0;

Rct VolumeObject::DirtRect = {0, 0, 0, 0};
uint16_t VolumeObject::RenderStamp = 0;
bool VolumeObject::AllowBB = false;
bool VolumeObject::AllowProgress = false;

namespace {
// Object ids: distinct for the whole run and never 0, so that undo records, layer links and
// cache lookups cannot reach another object; 32 bits because files store them.
std::atomic<uint32_t> LastObjectId{0};

// The counter wraps from 0xFFFFFFFF to 0, and the loop then steps on to 1. Each step is atomic, so
// two threads creating objects get different ids.
uint32_t NextObjectId() {
    uint32_t Id = ++LastObjectId;
    while (Id == 0) {
        Id = ++LastObjectId;
    }
    return Id;
}

} // namespace

// Lifts the counter to at least Id and never lowers it: with the counter at 5 and Id 9, the next
// object gets 10. A failed exchange reloads Last, so the loop also ends when another thread has
// gone past Id.
void RaiseObjectIdCounter(uint32_t Id) {
    uint32_t Last = LastObjectId.load();
    while (Last < Id && !LastObjectId.compare_exchange_weak(Last, Id)) {
    }
}

namespace {
// The scratch sample GetPreciseValueRef hands out when a cell has no array: per thread, so
// that harmless writes through it never race.
thread_local uint16_t VTmp = 0;

constexpr int Mask = VolumeCell::CellSize - 1;
constexpr int S = VolumeCell::SideN;

// Yields only local 0 to 7. The mask also suits negative coordinates: -1 gives local 7, matching
// cell -1 from the shift by CellShift. Border samples at local 8 need VolumeCell::Index.
inline int LocalIndex(int x, int y, int z) { return (x & Mask) + S * ((y & Mask) + S * (z & Mask)); }

// Division rounding towards minus infinity (b > 0); -1 - a cannot overflow where a - b + 1
// would for the lowest coordinates.
inline int FloorDiv(int a, int b) { return a >= 0 ? a / b : -1 - (-1 - a) / b; }
} // namespace

VolumeObject::VolumeObject() {
    ObjectId = NextObjectId();
    // A block holds 729 samples of two bytes, 1458 bytes. The sizes are set here, before anything
    // is allocated from the pools.
    VoxPool.SetQuantSize(VolumeCell::NumSamples * int(sizeof(uint16_t)));
    CellPool.SetQuantSize(int(sizeof(VolumeCell)));
    CellPool.CutFromMappings();
    AttribPool.SetQuantSize(int(sizeof(VolumeCellAttrib)));
    DirtyGroups.hash_size = RemeshCells.hash_size = RedrawCells.hash_size = 65536;
    // These two are static, so constructing one object sets them for all.
    AllowBB = true;
    AllowProgress = false;
}

VolumeObject::~VolumeObject() {
    PVB.ReleaseCleanerOf(this);
    hash_context c;
    while (VolumeCell **p = Cells.next(c)) {
        FreeCell(*p);
    }
    // With the map emptied, the walk in Clear meets no cell and none is freed twice.
    Cells.reset();
    Clear();
    ClearEstimateStructures();
    FreeCastCopy(CastCopy);
    if (CurVObj == this) {
        CurVObj = nullptr;
    }
    if (LastUsedVO == this) {
        LastUsedVO = nullptr;
    }
}

// ---- pools

uint16_t *VolumeObject::AllocVox(bool Cleared) {
    uint16_t *Vox = reinterpret_cast<uint16_t *>(VoxPool.Allocate());
    // Without Cleared the samples are undefined, so the caller must write all 729 or treat the
    // array as pending.
    if (Vox != nullptr && Cleared) {
        std::memset(Vox, 0, VolumeCell::NumSamples * sizeof(uint16_t));
    }
    return Vox;
}

void VolumeObject::FreeVox(uint16_t *Vox) { VoxPool.Free(reinterpret_cast<unsigned char *>(Vox)); }

VolumeCell *VolumeObject::AllocCell() {
    unsigned char *Block = CellPool.Allocate();
    return Block != nullptr ? CellIn(Block) : nullptr;
}

VolumeCell *VolumeObject::CellIn(unsigned char *Block) {
    VolumeCell *Cell = new (Block) VolumeCell(this);
    // Drops the Dirty flag the constructor sets. Side is still 0, so the cell needs SetEmptyCell
    // or the like before its samples can be used.
    Cell->Flags = 0;
    return Cell;
}

namespace {
// What GetCell(create) makes of a new cell block: an empty uniform cell.
void SetEmptyCell(VolumeCell *Cell) {
    Cell->Side = uint8_t(VolumeCell::SideN);
    Cell->Vox = nullptr;
    Cell->Uniform = 0;
    // HasOutside agrees with Uniform = 0, which lies below 0x8000; Dirty asks for the first
    // meshing.
    Cell->Flags = VolumeCell::Dirty | VolumeCell::HasOutside;
}
} // namespace

int VolumeObject::MakeCells(VolumeCell **Out, int n) {
    // The blocks land in Out and are made into cells where they lie: no second array to
    // allocate (and fault in) each time.
    static_assert(sizeof(unsigned char *) == sizeof(VolumeCell *));
    if (n <= 0) {
        return 0;
    }
    // The pool may deliver fewer than n blocks. Only the first Got entries of Out become cells,
    // and the caller must go by the returned count.
    const int Got = CellPool.AllocateMany(reinterpret_cast<unsigned char **>(Out), n);
    auto Make = [&](int From, int To) {
        for (int i = From; i < To; i++) {
            unsigned char *Block;
            // The entry was written as an unsigned char pointer; copying its bytes reads it back
            // without accessing it as another pointer type.
            std::memcpy(&Block, &Out[i], sizeof(Block));
            // Never null below Got; the test spares gcc a false out-of-bounds warning.
            if (Block != nullptr) {
                SetEmptyCell(Out[i] = new (Block) VolumeCell(this));
            }
        }
    };
    // Each range touches only its own entries of Out. The cells are not in the map yet; AddCell
    // enters them.
    ForIndexRanges(Got, 64, Make);
    return Got;
}

// Takes over the cell: when the map has no room the cell is freed, and the caller must not touch
// it again. The key must be known to be free, as it is after the failed lookup in GetCellUnlocked.
bool VolumeObject::AddCell(VolumeCell *Cell, int x, int y, int z) {
    if (Cells.add_quick(Key(x, y, z), Cell) == nullptr) {
        FreeCell(Cell);
        return false;
    }
    const int p[3] = {x, y, z};
    for (int a = 0; a < 3; a++) {
        // The bounds only widen here, and DeleteCell does not narrow them, so they may enclose
        // more than the cells present.
        CellMin[a] = std::min(CellMin[a], p[a]);
        CellMax[a] = std::max(CellMax[a], p[a]);
    }
    return true;
}

void VolumeObject::FreeCell(VolumeCell *Cell) {
    if (Cell == nullptr) {
        return;
    }
    MeshStamp++;
    // The destructor gives the samples, backup and attributes to this object's pools, so it must
    // run before the block itself goes back. The map is not touched: callers remove the entry
    // themselves.
    Cell->~VolumeCell();
    CellPool.Free(reinterpret_cast<unsigned char *>(Cell));
}

void VolumeObject::FreeCells(VolumeCell *const *List, int n) {
    constexpr int Batch = 64;
    // A cell has up to two sample arrays, hence 128 array slots for 64 cell blocks.
    unsigned char *Vox[2 * Batch], *Blocks[Batch];
    int nv = 0, nb = 0;
    // Each pool gets its items in the order FreeCell one by one would give them back.
    auto GiveBack = [&] {
        VoxPool.FreeMany(Vox, nv);
        CellPool.FreeMany(Blocks, nb);
        nv = nb = 0;
    };
    for (int i = 0; i < n; i++) {
        VolumeCell *Cell = List[i];
        if (Cell == nullptr) {
            continue;
        }
        // What has been gathered so far is handed back first, so that the order in the pools holds
        // when FreeCell returns this cell and its backup directly.
        if (Cell->Backup != nullptr) {
            // Its own copy goes back to the pools at once.
            GiveBack();
            FreeCell(Cell);
            continue;
        }
        MeshStamp++;
        Vox[nv++] = reinterpret_cast<unsigned char *>(Cell->Vox);
        Vox[nv++] = reinterpret_cast<unsigned char *>(Cell->Temp);
        // The arrays are already queued; without this the destructor would return them a second
        // time.
        Cell->Vox = Cell->Temp = nullptr;
        Cell->~VolumeCell();
        Blocks[nb++] = reinterpret_cast<unsigned char *>(Cell);
        if (nb == Batch) {
            GiveBack();
        }
    }
    GiveBack();
}

// ---- lookup

VolumeCell *VolumeObject::GetCell(int x, int y, int z, bool create, bool backup, bool lock) {
    // The lock spans lookup, creation and backup, so two threads asking for the same missing cell
    // cannot both add it. Without it the caller must make sure that nobody changes the map
    // meanwhile.
    if (lock) {
        comms::cSpinLockGuard Guard(&vc_CellMutex3);
        return GetCellUnlocked(x, y, z, create, backup);
    }
    return GetCellUnlocked(x, y, z, create, backup);
}

VolumeCell *VolumeObject::GetCellUnlocked(int x, int y, int z, bool create, bool backup) {
    const tri_DWORD k = Key(x, y, z);
    if (VolumeCell **Found = Cells.get(k)) {
        VolumeCell *Cell = *Found;
        // An existing backup stays, so the copy shows the cell as it was before the first change,
        // not before the latest.
        if (backup && Cell->Backup == nullptr) {
            CreateBackup(x, y, z);
        }
        return Cell;
    }
    if (!create) {
        return nullptr;
    }
    VolumeCell *Cell = AllocCell();
    if (Cell == nullptr) {
        return nullptr;
    }
    SetEmptyCell(Cell);
    // AddCell has already freed the cell when it fails.
    if (!AddCell(Cell, x, y, z)) {
        return nullptr;
    }
    // CreateBackup goes by coordinates, so it comes after the cell is in the map. The copy shows
    // the new cell while it is still empty.
    if (backup) {
        CreateBackup(x, y, z);
    }
    return Cell;
}

// ---- single samples

int VolumeObject::GetPreciseValue(int x, int y, int z, VOCellCash &Cache, bool fromBackup) {
    // The shift rounds down, so sample 8 is local 0 of cell 1 and sample -1 is local 7 of cell -1.
    const int cx = x >> VolumeCell::CellShift, cy = y >> VolumeCell::CellShift, cz = z >> VolumeCell::CellShift;
    if (cx != Cache.x || cy != Cache.y || cz != Cache.z) {
        VolumeCell *Cell = GetCell(cx, cy, cz, false, false, false);
        if (fromBackup && Cell != nullptr && Cell->Backup != nullptr) {
            Cell = Cell->Backup;
        }
        // A missing cell is cached as well, so one cache must not outlive the creation or deletion
        // of cells. It does not record fromBackup either: use separate caches for current and
        // backup reads. The fields not listed return to their defaults, so a later write through
        // this cache prepares the cell anew.
        Cache = {cx, cy, cz, Cell};
    }
    const VolumeCell *Cell = Cache.Cell;
    if (Cell == nullptr) {
        return 0;
    }
    return Cell->Vox != nullptr ? Cell->Vox[LocalIndex(x, y, z)] : Cell->Uniform;
}

// A cell ready for writing: created, marked, with a filled array (unless memory ran out).
VolumeCell *VolumeObject::ExplicitCell(int x, int y, int z, bool backup) {
    // The undo copy is made inside GetCell, before the array is filled or any sample changes.
    VolumeCell *Cell = GetCell(x, y, z, true, backup, false);
    if (Cell == nullptr) {
        return nullptr;
    }
    MarkDirty(Cell, x, y, z, false);
    // Mode 3 serves both cases: it fills an array left pending, or allocates a missing one and
    // fills it with Uniform.
    if (Cell->Vox == nullptr || (Cell->Flags & VolumeCell::FillPending) != 0) {
        Cell->Explicit(3, false);
    }
    return Cell;
}

// Unlike SetPreciseValue this takes no undo copy and writes nothing to the neighbours, so the
// caller has to see to the copy and to the border samples at local 8.
uint16_t *VolumeObject::GetPreciseValueRef(int x, int y, int z, VOCellCash &Cache) {
    const int cx = x >> VolumeCell::CellShift, cy = y >> VolumeCell::CellShift, cz = z >> VolumeCell::CellShift;
    if (cx != Cache.x || cy != Cache.y || cz != Cache.z) {
        Cache = {cx, cy, cz, ExplicitCell(cx, cy, cz, false)};
    }
    VolumeCell *Cell = Cache.Cell;
    if (Cell == nullptr || Cell->Vox == nullptr) {
        return &VTmp;
    }
    return &Cell->Vox[LocalIndex(x, y, z)];
}

void VolumeObject::SetPreciseValue(int x, int y, int z, uint16_t Value, VOCellCash &Cache) {
    const int cx = x >> VolumeCell::CellShift, cy = y >> VolumeCell::CellShift, cz = z >> VolumeCell::CellShift;
    // A cell cached by a read has not been backed up, marked or filled, so the first write goes
    // through ExplicitCell even when the coordinates match.
    if (cx != Cache.x || cy != Cache.y || cz != Cache.z || !Cache.Written) {
        // Saved first, because the assignment to Cache below resets every field, including the
        // remembered neighbours.
        const bool Was = Cache.Written;
        const int px = Cache.x, py = Cache.y, pz = Cache.z;
        VolumeCell *Prev = Cache.Cell;
        Cache = {cx, cy, cz, ExplicitCell(cx, cy, cz, true)};
        Cache.Written = true;
        if (Was) {
            // In a run along +x the cell just left is the lower neighbour of the new one. Going
            // from cell (4, 0, 0) to (5, 0, 0), it is the cell that step 1 needs, and no lookup is
            // made.
            Cache.px = px, Cache.py = py, Cache.pz = pz;
            Cache.PrevWritten = Prev;
        }
    }
    VolumeCell *Cell = Cache.Cell;
    if (Cell == nullptr) {
        return;
    }
    if (Cell->Vox == nullptr) {
        // Compacted since it was cached.
        Cell->Explicit(3, false);
        if (Cell->Vox == nullptr) {
            return;
        }
    }
    const int lx = x & Mask, ly = y & Mask, lz = z & Mask;
    Cell->Vox[LocalIndex(x, y, z)] = Value;
    // A sample at local 0 is also the local-8 border sample of the cells below it.
    const int Zero = (lx == 0 ? 1 : 0) | (ly == 0 ? 2 : 0) | (lz == 0 ? 4 : 0);
    if (Zero == 0) {
        return;
    }
    // The bits of Step name the axes on which to go one cell down, and only axes at local 0
    // qualify. Sample (16, 3, 8) is local (0, 3, 0) of cell (2, 0, 1): Zero is 5, so steps 1, 4
    // and 5 run. A sample at a cell corner reaches all seven.
    for (int Step = 1; Step < 8; Step++) {
        if ((Step & ~Zero) != 0) {
            continue;
        }
        const int dx = Step & 1, dy = (Step >> 1) & 1, dz = (Step >> 2) & 1;
        VolumeCell *n;
        if ((Cache.BelowKnown & (1 << Step)) != 0) {
            n = Cache.Below[Step];
        } else {
            const int nx = cx - dx, ny = cy - dy, nz = cz - dz;
            const bool IsPrev = Cache.PrevWritten != nullptr && Cache.px == nx && Cache.py == ny && Cache.pz == nz;
            // The neighbour changes as well, so it gets its own undo copy and mark, and is created
            // if missing.
            n = IsPrev ? Cache.PrevWritten : ExplicitCell(nx, ny, nz, true);
            // A null result is remembered too, so a cell that could not be made is not tried again
            // for each sample of the run.
            Cache.Below[Step] = n;
            Cache.BelowKnown = uint8_t(Cache.BelowKnown | (1 << Step));
        }
        if (n == nullptr) {
            continue;
        }
        if (n->Vox == nullptr) {
            n->Explicit(3, false);
            if (n->Vox == nullptr) {
                continue;
            }
        }
        // Index is needed here, as LocalIndex would mask 8 to 0. For sample (16, 3, 8), step 5
        // writes local (8, 3, 8) of cell (1, 0, 0).
        n->Vox[VolumeCell::Index(lx + 8 * dx, ly + 8 * dy, lz + 8 * dz)] = Value;
    }
}

// ---- dirt

void VolumeObject::MarkDirtyCell(int x, int y, int z, bool surfaceOnly) {
    // Coordinates without a cell are entered in the dirty sets all the same; only the changes to
    // the cell itself are skipped.
    VolumeCell **Found = Cells.get(Key(x, y, z));
    MarkDirty(Found != nullptr ? *Found : nullptr, x, y, z, surfaceOnly);
}

void VolumeObject::TouchDirtyCell(VolumeCell *Cell, int Times) {
    Cell->Flags |= VolumeCell::Dirty;
    // Moves the stamp as far as Times single touches would, modulo 65536, so that the next
    // UpdateRect recomputes the rectangle.
    Cell->RectStamp = uint16_t(unsigned(Cell->RectStamp) - 1234u * unsigned(Times));
    if (Cell->Attrib != nullptr && Cell->Attrib->ScreenRect[2] > 0) {
        const int16_t *r = Cell->Attrib->ScreenRect;
        // Right and Bottom are taken before x and y move, since they need the old corner. A
        // DirtRect spanning x 10 to 30 joined with a cell spanning 5 to 25 becomes x = 5, w = 25.
        const float Right = std::max(DirtRect.x + DirtRect.w, float(r[0] + r[2]));
        const float Bottom = std::max(DirtRect.y + DirtRect.h, float(r[1] + r[3]));
        DirtRect.x = std::min(DirtRect.x, float(r[0]));
        DirtRect.y = std::min(DirtRect.y, float(r[1]));
        DirtRect.w = Right - DirtRect.x;
        DirtRect.h = Bottom - DirtRect.y;
    }
}

void VolumeObject::MarkDirty(VolumeCell *Cell, int x, int y, int z, bool surfaceOnly) {
    const tri_DWORD k = Key(x, y, z);
    if (Cell != nullptr) {
        TouchDirtyCell(Cell);
    }
    // Only the entries in the sets are put off; the cell itself was touched above.
    if (HeldMarks != nullptr) {
        const int n = HeldMarks->Count();
        // A repeat of the last mark changes no set.
        if (n > 0 && (*HeldMarks)[n - 1].Key == k && (*HeldMarks)[n - 1].SurfaceOnly == surfaceOnly) {
            return;
        }
        if (HeldMarks->Add(DirtyMark{k, surfaceOnly, AABoundBox()}) >= 0) {
            return;
        }
        // No room: enter the held marks, then this one, in order.
        MarkDirtyCells(HeldMarks->ToPtr(), n, false);
        HeldMarks->Clear();
    }
    const tri_DWORD Group = Key(FloorDiv(x, DirtyGroupSize), FloorDiv(y, DirtyGroupSize), FloorDiv(z, DirtyGroupSize));
    // The value is 2 when only the surface changed and 1 when the voxels did. The last mark of a
    // cell decides, which is why held marks keep their order.
    RemeshCells.add_once(k, surfaceOnly ? 2u : 1u);
    DirtyGroups.add_once(Group, 1u);
    RedrawCells.add_once(k, 1u);
}

// Reserves room for Total marks starting with Lead, less one when the last held mark already
// equals the first. With 5 marks held, Total = 3 and such a repeat, two slots are added; Slots
// then points at the old fifth mark, so mark i is still Slots[i], and Repeat points there too. The
// new slots are unset and the caller must fill them. False means there was no room.
bool VolumeObject::HoldMarks(tri_DWORD Lead, int Total, DirtyMark *&Slots, const DirtyMark *&Repeat) {
    const int n = HeldMarks->Count();
    const int Skip = n > 0 && (*HeldMarks)[n - 1].Key == Lead && !(*HeldMarks)[n - 1].SurfaceOnly ? 1 : 0;
    DirtyMark *Out = Total - Skip > 0 ? HeldMarks->AddUnset(Total - Skip) : nullptr;
    Slots = Out != nullptr ? Out - Skip : nullptr;
    Repeat = Skip != 0 ? Slots : nullptr;
    return Out != nullptr || Total == Skip;
}

namespace {
// add_once with a new element put at the head of its chain: one walk instead of two. The
// index it takes is the same, and chain order among distinct keys shows nowhere.
template <class H, class K, class V> void SetOnce(H &Hash, const K &Key, const V &Value) {
    if (V *Found = Hash.get(Key)) {
        *Found = Value;
    } else {
        Hash.add_quick(Key, Value);
    }
}
} // namespace

// Enters marks in the sets without touching the cells; their flags and stamps must be handled
// separately, as MarkDirty does. Five tasks run side by side, each changing containers that the
// others leave alone, while Marks is only read. Within a task the marks go in order, so the last
// one for a key wins.
void VolumeObject::MarkDirtyCells(const DirtyMark *Marks, int n, bool BoxLevel0) {
    if (n <= 0) {
        return;
    }
    const int G = DirtyGroupSize;
    // Each set's bucket heads are fetched some marks ahead, and the chains' first records a
    // few later, so that the misses of a run of marks overlap.
    constexpr int Ahead = 16, Near = 6;
    auto Fetch = [&](auto &Hash, int i) {
        if (i + Ahead < n) {
            Hash.prefetch(Marks[i + Ahead].Key);
        }
        if (i + Near < n) {
            Hash.prefetch(Marks[i + Near].Key, true);
        }
    };
    auto Remesh = [&] {
        for (int i = 0; i < n; i++) {
            Fetch(RemeshCells, i);
            SetOnce(RemeshCells, Marks[i].Key, Marks[i].SurfaceOnly ? 2u : 1u);
        }
    };
    auto Groups = [&] {
        for (int i = 0; i < n; i++) {
            const tri_DWORD &k = Marks[i].Key;
            // The key parts go back to signed before the division, so that negative cells fall
            // into negative groups.
            SetOnce(DirtyGroups, Key(FloorDiv(int32_t(k.V1), G), FloorDiv(int32_t(k.V2), G), FloorDiv(int32_t(k.V3), G)),
                    1u);
        }
    };
    auto Redraw = [&] {
        for (int i = 0; i < n; i++) {
            Fetch(RedrawCells, i);
            SetOnce(RedrawCells, Marks[i].Key, 1u);
        }
    };
    auto Nodes = [&] {
        if (!BoxLevel0 || BoxTree.Levels.Count() == 0) {
            return;
        }
        ABOcTreeLevel &L = *BoxTree.Levels[0];
        for (int i = 0; i < n; i++) {
            const tri_DWORD &k = Marks[i].Key;
            // A node covers 2 x 2 x 2 cells: cells 6 and 7 give node 3, and cells -2 and -1 give
            // node -1.
            SetOnce(L.DirtyNodes, Key(int32_t(k.V1) >> 1, int32_t(k.V2) >> 1, int32_t(k.V3) >> 1), 1u);
        }
    };
    auto Boxes = [&] {
        if (!BoxLevel0 || BoxTree.Levels.Count() == 0) {
            return;
        }
        ABOcTreeLevel &L = *BoxTree.Levels[0];
        BoxTree.Stamp++;
        for (int i = 0; i < n; i++) {
            // Boxes are kept per cell, not per node, and come from the marks. Marks held by
            // MarkDirty carry an empty box and are entered with BoxLevel0 false.
            SetOnce(L.Boxes, Marks[i].Key, Marks[i].Box);
        }
    };
    tbb::parallel_invoke(Remesh, Groups, Redraw, Nodes, Boxes);
}

// ---- deletion

void VolumeObject::DeleteCell(int x, int y, int z) {
    // The cells are freed while the map still leads to them and the entries go afterwards, so
    // nothing may look the key up in between.
    const tri_DWORD k = Key(x, y, z);
    hash_context c;
    Cells.start_scan(k, c);
    while (VolumeCell **p = Cells.next(c)) {
        FreeCell(*p);
    }
    Cells.del(k, -1);
}

void VolumeObject::DelUnused() {
    DynArray<tri_DWORD> Unused;
    hash_context c;
    while (auto *r = Cells.next_key(c)) {
        const VolumeCell *Cell = r->value;
        // Such a cell reads as 0 everywhere, just like a missing one, so deleting it changes no
        // sample. A backup it holds goes with it.
        if (Cell->Vox == nullptr && Cell->Uniform == 0 && Cell->Attrib == nullptr) {
            Unused.Add(r->key);
        }
    }
    // Deletion waits until the walk is over, as it would remove entries from the map being walked.
    for (int i = 0; i < Unused.Count(); i++) {
        DeleteCell(int(Unused[i].V1), int(Unused[i].V2), int(Unused[i].V3));
    }
    // The tree may still count the deleted cells, so it is dropped and flagged as stale.
    if (Unused.Count() > 0) {
        BoxTree.Clear();
        BoxTreeStale = true;
    }
    VoxPool.KillDirtyGarbage();
    CellPool.KillDirtyGarbage();
    AttribPool.KillDirtyGarbage();
}

void VolumeObject::Clear() {
    // The cells must hand back their blocks before the pools release their memory.
    ClearKeepingPools();
    VoxPool.Free();
    CellPool.Free();
    AttribPool.Free();
}

void VolumeObject::ClearKeepingPools() {
    // The fold-back's cleaner may still be freeing undo copies into the pools emptied below.
    PVB.ReleaseCleanerOf(this);
    hash_context c;
    while (VolumeCell **p = Cells.next(c)) {
        FreeCell(*p);
    }
    Cells.reset();
    DirtyGroups.reset();
    RemeshCells.reset();
    RedrawCells.reset();
    hash_context g;
    // Resetting the hash would not delete the display meshes its entries point to, so they go one
    // by one first.
    while (MCMeshInCell *m = GroupMeshes.next(g)) {
        if (m->Mesh != nullptr) {
            cVoxel_Services::DeleteDisplayMesh(m->Mesh);
        }
    }
    GroupMeshes.reset();
    BoxTree.Clear();
    BackupList.Free();
    PickPool.ClearTemp();
}

void VolumeObject::SetEmplty() {
    hash_context c;
    while (auto *r = Cells.next_key(c)) {
        const int x = int(r->key.V1), y = int(r->key.V2), z = int(r->key.V3);
        VolumeCell *Cell = r->value;
        // Copied before anything changes. The cells stay in the map as uniform empty ones, so the
        // walk meets no removed key.
        CreateBackup(x, y, z);
        Cell->Flags = uint8_t((Cell->Flags | VolumeCell::HasOutside) & ~VolumeCell::HasInside);
        Cell->Uniform = 0;
        FreeVox(Cell->Vox);
        Cell->Vox = nullptr;
        // Both flags speak of an array that is now gone; a FillPending left behind would describe
        // a later array wrongly.
        Cell->Flags &= ~(VolumeCell::FillPending | VolumeCell::UniformKept);
        Cell->FreeAttributes();
        MarkDirtyCell(x, y, z, false);
    }
}

// Empties the samples like SetEmplty but keeps the attributes, so the old mesh stays until the
// marked cells are remeshed.
void VolumeObject::ClearWithUndo() {
    hash_context c;
    while (auto *r = Cells.next_key(c)) {
        const int x = int(r->key.V1), y = int(r->key.V2), z = int(r->key.V3);
        VolumeCell *Cell = GetCell(x, y, z, false, true, false);
        Cell->Uniform = 0;
        FreeVox(Cell->Vox);
        Cell->Vox = nullptr;
        Cell->Flags &= ~(VolumeCell::FillPending | VolumeCell::UniformKept);
        MarkDirtyCell(x, y, z, false);
    }
}

// ---- surfaces

int VolumeObject::GetPolycount() {
    int n = 0;
    hash_context c;
    while (VolumeCell **p = Cells.next(c)) {
        if ((*p)->Attrib != nullptr) {
            // Faces holds three indices per triangle, so 36 entries count as 12.
            n += (*p)->Attrib->Faces.Count() / 3;
        }
    }
    return n;
}

// Gives the triangle count of an object that consists of surfaces alone. A single cell with a
// sample array or a nonzero Uniform makes the result 0, whatever was counted before it.
int VolumeObject::DetectPureGeometry() {
    int n = 0;
    bool AnyFaces = false;
    hash_context c;
    while (VolumeCell **p = Cells.next(c)) {
        const VolumeCell *Cell = *p;
        if (Cell->Vox != nullptr || Cell->Uniform != 0) {
            return 0;
        }
        if (Cell->Attrib != nullptr) {
            AnyFaces = AnyFaces || Cell->Attrib->Faces.Count() > 0;
            n += Cell->Attrib->Faces.Count() / 3;
        }
    }
    return AnyFaces ? n : 0;
}

bool VolumeObject::CheckIfUseCUDA(float radius) {
    const int Mode = VoxToolSettings::CurrentMode;
    // In modes 5 to 7 the radius must be at least 10, with no strip and no shape that uses
    // spacing; the limit of 64 holds in every mode. Radius 8 gives false in mode 6 and true in
    // mode 4, and 64 gives false in both.
    if (Mode >= 5 && Mode <= 7 &&
        (radius < 10 || GeneralPen::CurrentStrip > 0 ||
         (GeneralPen::CurrentShapePtr != nullptr && GeneralPen::CurrentShapePtr->UseSpacing))) {
        return false;
    }
    return radius < 64;
}

// ---- timing hooks and leftovers that do nothing

void StartTimer(int) {}
void EndTimer(const char *, int) {}
float AccumTimer(int) { return 0; }
// Steps away from zero: 2 becomes 3, -2 becomes -3, and 0 becomes 1.
float IncDepth(float a) { return a >= 0 ? a + 1 : a - 1; }

void TestOV() {
    if (CurVObj == nullptr) {
        return;
    }
    // Visits each entry of the current object's map and changes nothing.
    hash_context c;
    while (CurVObj->Cells.next(c) != nullptr) {
    }
}

void TestXYZ() {}
void cppPerform(void *) {}
void InitCppMu() {}
