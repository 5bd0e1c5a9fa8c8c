#include "app/MC/voxel/RawVoxels.h"

#include "app/MC/voxel/IndexRanges.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/ui/ButtonManager.h"
#include "app/render/PlatformShims.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"

#include <climits>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <tbb/parallel_invoke.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace recordmembers;

namespace {

constexpr unsigned RawTag = BinTag("RVOX");
constexpr int RawHeaderSize = 20;
constexpr int MaxRawSide = 65536;

Enumerator *Bitness() {
    Enumerator *e = ENUM.Get("BITNESS");
    if (e != nullptr && e->GetAmount() == 0) {
        e->Add("#8-bit", 0);
        e->Add("#16-bit", 1);
        e->Add("#32-bit float", 2);
    }
    return e;
}

CtrlFSliderRange SliceRange{0.0f, 100.0f};

bool ShowDialog(BasicFileDialog &Dialog, bool) { return Dialog.Show(); }
uint64_t VolumeFreeBytes(const char *Folder) { return comms::cIO::GetFolderFreeBytes(Folder); }
int AskWithBox(const char *MessageKey, BaseClass *Params, bool OkCancel) {
    return ShowModalMessageBox(TextManager::GetText(MessageKey), "", OkCancel ? StdButtons::OkCancel() : StdButtons::Ok(),
                               0, Params, nullptr, nullptr, 0);
}

// Layouts the readers accept: sides 1 .. 65,536 and whole-byte sample widths.
bool ValidLayout(int Bits, int SizeX, int SizeY, int SizeZ) {
    auto Side = [](int s) { return s >= 1 && s <= MaxRawSide; };
    return (Bits == 8 || Bits == 16 || Bits == 32) && Side(SizeX) && Side(SizeY) && Side(SizeZ);
}

uint64_t SampleBytes(int Bits, int SizeX, int SizeY, int SizeZ) {
    return uint64_t(SizeX) * uint64_t(SizeY) * uint64_t(SizeZ) * uint64_t(Bits / 8);
}

inline int FloorMod8(int v) { return v & 7; }

// The file dialog of both commands, starting in the folder remembered under "SAVERAW" (else
// "UserData/"), which then remembers the chosen folder. False when nothing was chosen.
bool ChooseRawFile(BasicFileDialog &Dialog, bool Save, const char *Label, const char *Filter) {
    Dialog.AddFilter(Label, Filter);
    Dialog.SetDefaultExtension("rawvox");
    DString Folder;
    Folder.Assign(GetSafeUserFolder("UserData/"));
    ButtonManagerHooks::RememFolderState("SAVERAW", Folder);
    Dialog.FilePath = Folder.cpchar();
    if (!cRawVoxels_Services::ChooseFile(Dialog, Save)) {
        return false;
    }
    comms::cStr Chosen;
    _splitpath(Dialog.GetFilePath(), nullptr, &Chosen, nullptr, nullptr);
    DString Kept;
    Kept.Assign(Chosen.ToCharPtr());
    ButtonManagerHooks::MemFolderState("SAVERAW", Kept);
    return true;
}

} // namespace

#define PELM_RAWVOXELS_ENTRIES(X, T)                                                                 \
    X(T, ChooseFile, ShowDialog, Seam)                                                               \
    X(T, AskParams, AskWithBox, Seam)                                                                \
    X(T, FreeBytes, VolumeFreeBytes, Seam)
PELM_HOOK_TABLE(cRawVoxels_Services, PELM_RAWVOXELS_ENTRIES)

void ImportVoxParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_index>(this, Bits, "Bits", Bitness());
    Member<_int>(this, SizeX, "SizeX");
    Member<_int>(this, SizeY, "SizeY");
    Member<_int>(this, SizeZ, "SizeZ");
    Member<_int>(this, HeaderSize, "HeaderSize");
    Member<_float>(this, SlicePosition, "SlicePosition", &SliceRange);
}

void ExportVoxParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_index>(this, Bits, "Bits", Bitness());
}

ImportVoxParams &RawImportParams() {
    static ImportVoxParams p;
    return p;
}

ExportVoxParams &RawExportParams() {
    static ExportVoxParams p;
    return p;
}

int RawBitsOfIndex(int Index) { return Index == 0 ? 8 : Index == 1 ? 16 : Index == 2 ? 32 : 0; }

// ---- export

bool VolumeObject::ExportRawVoxels(const char *Path, int Bits, bool Header) {
    int Lo[3] = {0, 0, 0}, Hi[3] = {-1, -1, -1};
    bool Any = false;
    hash_context c;
    while (auto *r = Cells.next_key(c)) {
        if (r->value == nullptr || (r->value->Flags & VolumeCell::HasInside) == 0) {
            continue;
        }
        const int k[3] = {int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3)};
        for (int a = 0; a < 3; a++) {
            Lo[a] = Any ? std::min(Lo[a], k[a]) : k[a];
            Hi[a] = Any ? std::max(Hi[a], k[a]) : k[a];
        }
        Any = true;
    }
    if (!Any) {
        return false;
    }
    if (Bits != 8 && Bits != 16 && Bits != 32) {
        comms::CoreWarning("Raw voxels: %d bits per sample cannot be written", Bits);
        return false;
    }
    // Sides past what the import takes, or a file the disk cannot hold, are refused before
    // anything is written: a stray far cell would otherwise write until the disk is full.
    int Size[3], Origin[3];
    for (int a = 0; a < 3; a++) {
        const int64_t Side = (int64_t(Hi[a]) - Lo[a]) * 8 + 8, First = int64_t(Lo[a]) * 8;
        if (Side > MaxRawSide || First < INT_MIN || First + Side - 1 > INT_MAX) {
            comms::CoreWarning("Raw voxels: the inside cells span %lld samples along %c from %lld, more than %d",
                               (long long)Side, "xyz"[a], (long long)First, MaxRawSide);
            return false;
        }
        Size[a] = int(Side);
        Origin[a] = int(First);
    }
    const uint64_t FileBytes = SampleBytes(Bits, Size[0], Size[1], Size[2]) + (Header ? RawHeaderSize : 0);
    const comms::cStr Folder = comms::cIO::ResolveWritePath(Path, false).GetFilePath();
    const uint64_t Free = cRawVoxels_Services::FreeBytes(Folder.IsEmpty() ? "." : Folder.ToCharPtr());
    if (FileBytes > Free) {
        comms::CoreWarning("Raw voxels: %llu bytes for \"%s\" do not fit the %llu bytes free there",
                           (unsigned long long)FileBytes, Path, (unsigned long long)Free);
        return false;
    }
    FILE_WriteBinStream Out(Path, false);
    if (!Out.Valid()) {
        Out.Abandon();
        return false;
    }
    if (Header) {
        Out.WriteDWORD(RawTag);
        Out.WriteDWORD(unsigned(Size[0]));
        Out.WriteDWORD(unsigned(Size[1]));
        Out.WriteDWORD(unsigned(Size[2]));
        Out.WriteDWORD(unsigned(Bits));
    }
    const int Width = Bits == 8 || Bits == 16 || Bits == 32 ? Bits / 8 : 0;
    uint8_t *Row = Width > 0 ? static_cast<uint8_t *>(_ExMalloc(size_t(Size[0]) * size_t(Width))) : nullptr;
    if (Width > 0 && Row == nullptr) {
        comms::CoreWarning("Raw voxels: no memory for a row of %d samples", Size[0]);
        Out.Abandon();
        return false;
    }
    VOCellCash Cache;
    for (int z = 0; z < Size[2] && Row != nullptr; z++) {
        cVoxel_Services::ShowProgress(z, Size[2]);
        for (int y = 0; y < Size[1]; y++) {
            uint8_t *o = Row;
            for (int x = 0; x < Size[0]; x++) {
                const int v = GetPreciseValue(Origin[0] + x, Origin[1] + y, Origin[2] + z, Cache, false);
                if (Width == 1) {
                    *o++ = uint8_t(v >> 8);
                } else if (Width == 2) {
                    *o++ = uint8_t(v);
                    *o++ = uint8_t(v >> 8);
                } else {
                    const float f = float(v) / 65535.0f;
                    std::memcpy(o, &f, 4);
                    o += 4;
                }
            }
            Out.Write(Row, unsigned(o - Row));
        }
    }
    _ExFree(Row);
    Out.Clear();
    if (!Out.Committed()) {
        comms::CoreWarning("Raw voxels: \"%s\" could not be written", Path);
        return false;
    }
    return true;
}

void VolumeObject::ExportRawVoxelsWithDialog() {
    SaveFileDialog Dialog;
    if (!ChooseRawFile(Dialog, true, "raw voxels", "*.rawvox")) {
        return;
    }
    if (CurVObj == nullptr) {
        return;
    }
    ExportVoxParams &p = RawExportParams();
    if (cRawVoxels_Services::AskParams("RAW_EXPORT_HINT", &p, true) != 1) {
        return;
    }
    CurVObj->ExportRawVoxels(Dialog.GetFilePath(), RawBitsOfIndex(p.Bits), true);
}

// ---- import

namespace {

// The volume sample a file sample maps to at scale s.
struct SampleMap {
    float s;
    bool Plain16;

    uint16_t From8(uint8_t b) const { return Clamp(double(b) * s * 65535.0 / 255.0); }
    uint16_t From16(uint16_t w) const { return Plain16 ? w : Clamp(double(w) * s); }
    uint16_t From32(float f) const {
        const double v = double(f) * s;
        return Clamp(65535.0 * (v > 1.0 ? 1.0 : v));
    }
    static uint16_t Clamp(double v) { return v >= 65535.0 ? 65535 : v > 0.0 ? uint16_t(v) : 0; }
};

} // namespace

namespace {

// One slice's samples of a cell: the union of the file's rows Y0..Y1, X0..X1 (the cell's part
// of the block) into local plane Lz. Touches only this cell; safe beside other cells' fills.
// Read maps the file sample at a pointer; the sample width and Nx (X1 - X0 + 1, 8 for whole
// cells) are constants where they can be, so that the rows compile to vector code.
template <class WidthT, class ReadFn, class Count>
void FillCellSlice(VolumeCell *Cell, const uint8_t *Slice, size_t RowBytes, WidthT Width, ReadFn Read, int Ox, int Oy,
                   int X0, Count Nx, int Y0, int Y1, int Lz) {
    uint16_t Mapped[8][8];
    uint16_t Top = 0;
    for (int Y = Y0; Y <= Y1; Y++) {
        const uint8_t *p = Slice + RowBytes * size_t(Y - Oy) + size_t(X0 - Ox) * size_t(Width);
        uint16_t *Row = Mapped[Y - Y0];
        for (int i = 0; i < Nx; i++) {
            Row[i] = Read(p + size_t(i) * size_t(Width));
        }
#if defined(__SSE2__)
        if constexpr (std::is_same_v<Count, std::integral_constant<int, 8>>) {
            continue;
        }
#endif
        for (int i = 0; i < Nx; i++) {
            Top = std::max(Top, Row[i]);
        }
    }
    // A uniform cell that no sample raises keeps its form: the union leaves it.
    const bool Uniform = Cell->Vox == nullptr && (Cell->Flags & VolumeCell::FillPending) == 0;
#if defined(__SSE2__)
    // Whole rows go eight samples at a time. SSE2 has no unsigned word maximum: max(a, b) is
    // a + (b - a saturated at 0), and b <= a where that difference is 0.
    if constexpr (std::is_same_v<Count, std::integral_constant<int, 8>>) {
        const int Rows = Y1 - Y0 + 1;
        auto Load = [](const uint16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
        if (Uniform) {
            const __m128i U = _mm_set1_epi16(short(Cell->Uniform));
            __m128i Above = _mm_setzero_si128();
            for (int r = 0; r < Rows; r++) {
                Above = _mm_or_si128(Above, _mm_subs_epu16(Load(Mapped[r]), U));
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(Above, _mm_setzero_si128())) == 0xFFFF) {
                return;
            }
        }
        if (Cell->Vox == nullptr || (Cell->Flags & VolumeCell::FillPending) != 0) {
            Cell->Explicit(3, false);
        }
        if (Cell->Vox == nullptr) {
            return;
        }
        for (int r = 0; r < Rows; r++) {
            uint16_t *Dst = Cell->Vox + VolumeCell::Index(0, (Y0 + r) & 7, Lz);
            const __m128i m = Load(Mapped[r]);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(Dst), _mm_adds_epu16(_mm_subs_epu16(Load(Dst), m), m));
        }
        return;
    }
#endif
    if (Uniform && Top <= Cell->Uniform) {
        return;
    }
    if (Cell->Vox == nullptr || (Cell->Flags & VolumeCell::FillPending) != 0) {
        // Without the cell lock: the pool locks itself and nothing else here is shared. Under
        // the lock, every worker waited while one took a page fault on a fresh pool block.
        Cell->Explicit(3, false);
    }
    if (Cell->Vox == nullptr) {
        return;
    }
    for (int Y = Y0; Y <= Y1; Y++) {
        uint16_t *Dst = Cell->Vox + VolumeCell::Index(X0 & 7, Y & 7, Lz);
        const uint16_t *Row = Mapped[Y - Y0];
        for (int i = 0; i < Nx; i++) {
            Dst[i] = std::max(Dst[i], Row[i]);
        }
    }
}

// Whether a sample of the cell's part of the slab (Depth slices from Slab) maps above U, as the
// union of a uniform cell U needs an array for. Stops at the first slice that has one.
template <class WidthT, class ReadFn, class Count>
bool RaisesUniform(const uint8_t *Slab, size_t SliceBytes, int Depth, size_t RowBytes, WidthT Width, ReadFn Read,
                   int Ox, int Oy, int X0, Count Nx, int Y0, int Y1, uint16_t U) {
    for (int k = 0; k < Depth; k++) {
        const uint8_t *Slice = Slab + SliceBytes * size_t(k);
        uint16_t Top = 0;
#if defined(__SSE2__)
        __m128i Above = _mm_setzero_si128();
#endif
        for (int Y = Y0; Y <= Y1; Y++) {
            const uint8_t *p = Slice + RowBytes * size_t(Y - Oy) + size_t(X0 - Ox) * size_t(Width);
            uint16_t Row[8];
            for (int i = 0; i < Nx; i++) {
                Row[i] = Read(p + size_t(i) * size_t(Width));
            }
#if defined(__SSE2__)
            if constexpr (std::is_same_v<Count, std::integral_constant<int, 8>>) {
                const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Row));
                Above = _mm_or_si128(Above, _mm_subs_epu16(r, _mm_set1_epi16(short(U))));
                continue;
            }
#endif
            for (int i = 0; i < Nx; i++) {
                Top = std::max(Top, Row[i]);
            }
        }
#if defined(__SSE2__)
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(Above, _mm_setzero_si128())) != 0xFFFF) {
            return true;
        }
#endif
        if (Top > U) {
            return true;
        }
    }
    return false;
}

// Room for this many bytes of slices read from a stream that does not hold them in memory.
constexpr size_t SlabBufferBytes = size_t(64) << 20;

} // namespace

bool VolumeObject::ImportRawVoxels(BinStream &In, int Bits, int SizeX, int SizeY, int SizeZ, float Scale) {
    if (!ValidLayout(Bits, SizeX, SizeY, SizeZ)) {
        comms::CoreWarning("Raw voxels: layout %d x %d x %d at %d bits refused", SizeX, SizeY, SizeZ, Bits);
        return false;
    }
    const int64_t Left = In.BytesLeft();
    if (Left >= 0 && uint64_t(Left) < SampleBytes(Bits, SizeX, SizeY, SizeZ)) {
        comms::CoreWarning("Raw voxels: %lld bytes hold fewer than %d x %d x %d samples", (long long)Left, SizeX,
                           SizeY, SizeZ);
        return false;
    }
    const int Width = Bits / 8;
    const size_t RowBytes = size_t(SizeX) * size_t(Width);
    const size_t SliceBytes = RowBytes * size_t(SizeY);
    // Slices come a cell layer at a time (fewer when they are large and must be copied): the
    // layer's cells are made and marked in file order, then filled in parallel, each cell by
    // one worker going through the slices in order.
    const uint8_t *Held = In.GetData() != nullptr ? In.GetData() + In.GetReadPos() : nullptr;
    const int SlabSlices = Held != nullptr ? 8 : int(std::clamp<size_t>(SlabBufferBytes / SliceBytes, 1, 8));
    uint8_t *Slab = nullptr;
    if (Held == nullptr) {
        Slab = static_cast<uint8_t *>(_ExMalloc(SliceBytes * size_t(SlabSlices)));
        if (Slab == nullptr) {
            comms::CoreWarning("Raw voxels: no memory for slices of %d x %d samples", SizeX, SizeY);
            return false;
        }
    }
    const SampleMap Map{Scale, Scale > 0.999f && Scale < 1.0001f};
    const int Ox = -SizeX / 2, Oy = -SizeY / 2, Oz = -SizeZ / 2;
    const int CellLo[2] = {Ox >> 3, Oy >> 3}, CellHi[2] = {(Ox + SizeX - 1) >> 3, (Oy + SizeY - 1) >> 3};
    const int Across = CellHi[0] - CellLo[0] + 1, Down = CellHi[1] - CellLo[1] + 1;
    const int LayerCells = Across * Down;
    // The block's cells of the last four layers made, a layer at (Cz & 3): finishing runs
    // three layers behind and finds a cell and its upper neighbours there without lookups.
    DynArray<VolumeCell *> Made, Around;  // Around: 8 per cell of a layer being finished
    if (!Made.CheckExact(4 * LayerCells + 1) || Made.Add(nullptr, 4 * LayerCells) < 0 ||
        int64_t(LayerCells) * 8 > INT_MAX || Around.AddUnset(8 * LayerCells) == nullptr) {
        _ExFree(Slab);
        comms::CoreWarning("Raw voxels: no memory for a layer of %d x %d cells", Across, Down);
        return false;
    }
    int Unfinished = Oz >> 3;  // the lowest cell layer not yet finished
    int Top = Unfinished - 1;  // the highest cell layer made
    // Cells outside the block or above the layers made are looked up.
    auto CellAt = [&](int cx, int cy, int cz) {
        if (cx <= CellHi[0] && cy <= CellHi[1] && cz <= Top) {
            return Made[((cz & 3) * Down + cy - CellLo[1]) * Across + cx - CellLo[0]];
        }
        return GetCell(cx, cy, cz, false, false, false);
    };
    // Nb null: WrapCell2 looks the neighbours up.
    auto Finish = [this](VolumeCell *Cell, int x, int y, int z, VolumeCell *const *Nb) {
        if (Cell == nullptr || (Cell->Flags & VolumeCell::MadeExplicit) == 0) {
            return;
        }
        if (Nb != nullptr) {
            WrapCell2(Cell, Nb, 0, x, y, z);
        } else {
            WrapCell2(x, y, z, this);
        }
        Cell->Compact(true, false);
        MarkDirty(Cell, x, y, z, false);
    };
    // Finishing a layer takes undo copies of its cells and their seven upper neighbours: they
    // are made together first, in parallel, then listed in the order the finishing takes them.
    // The cells found here go along with their keys: no second lookup.
    DynArray<tri_DWORD> CopyKeys;
    DynArray<VolumeCell *> CopyCells;
    BackupScratch Scratch;
    DynArray<uint8_t> Seen;  // per cell of the layer, the steps whose neighbour it copies first
    DynArray<uint32_t> WrapWork;
    auto FinishLayer = [&](int Cz) {
        CopyKeys.Clear();
        CopyCells.Clear();
        Seen.Clear();
        // Lookups on the workers only read the table, once it is there.
        const bool Table = Cells._check_table();
        auto OnCells = [&](auto Op) {
            auto Each = [&](int From, int To) {
                for (int i = From; i < To; i++) {
                    Op(i);
                }
            };
            if (Table) {
                ForIndexRanges(LayerCells, 16, Each);
            } else {
                Each(0, LayerCells);
            }
        };
        // The layer's cells with their neighbours.
        OnCells([&](int i) {
            const int cx = CellLo[0] + i % Across, cy = CellLo[1] + i / Across;
            for (int Step = 0; Step < 8; Step++) {
                Around[8 * i + Step] = CellAt(cx + (Step & 1), cy + ((Step >> 1) & 1), Cz + ((Step >> 2) & 1));
            }
        });
        if (Seen.Add(0, LayerCells) >= 0) {
            // The cells made explicit and their seven upper neighbours take undo copies, each
            // at its first visit going through the cells in order and each cell's steps in
            // order: a point is first visited by the first made cell of those up to one
            // before it across and down.
            auto MadeAt = [&](int j) {
                const VolumeCell *c = Around[8 * j];
                return c != nullptr && (c->Flags & VolumeCell::MadeExplicit) != 0;
            };
            OnCells([&](int i) {
                if (!MadeAt(i)) {
                    return;
                }
                const int ix = i % Across, iy = i / Across;
                uint8_t Takes = 0;
                for (int Step = 0; Step < 8; Step++) {
                    const int dx = Step & 1, dy = (Step >> 1) & 1;
                    bool First = true;
                    for (int e = 0; e < 4 && First; e++) {
                        const int qx = ix + dx - (e & 1), qy = iy + dy - (e >> 1);
                        if (qx >= 0 && qy >= 0 && qx < Across && qy < Down && qy * Across + qx < i) {
                            First = !MadeAt(qy * Across + qx);
                        }
                    }
                    const VolumeCell *Nb = Around[8 * i + Step];
                    if (First && Nb != nullptr && Nb->Backup == nullptr) {
                        Takes |= uint8_t(1u << Step);
                    }
                }
                Seen[i] = Takes;
            });
            for (int i = 0; i < LayerCells; i++) {
                const int cx = CellLo[0] + i % Across, cy = CellLo[1] + i / Across;
                for (unsigned Takes = Seen[i]; Takes != 0; Takes &= Takes - 1) {
                    const int Step = __builtin_ctz(Takes);
                    const tri_DWORD k = Key(cx + (Step & 1), cy + ((Step >> 1) & 1), Cz + ((Step >> 2) & 1));
                    if (CopyKeys.Add(k) >= 0 && CopyCells.Add(Around[8 * i + Step]) < 0) {
                        CopyKeys.pop_back();  // the lists stay in step
                    }
                }
            }
            CreateBackups(*this, CopyCells.ToPtr(), CopyKeys.ToPtr(), CopyKeys.Count(), Scratch);
        }
        // Wrapped on the workers when it can be, else one by one, the next cell's samples
        // fetched while this one is finished: the arrays of three layers are far larger than
        // the caches.
        if (WrapLayer(Around.ToPtr(), LayerCells, Across, CellLo[0], CellLo[1], Cz, WrapWork)) {
            return;
        }
        for (int i = 0; i < LayerCells; i++) {
            VolumeCell *const *Next = Around.ToPtr() + 8 * (i + 1);
            if (i + 1 < LayerCells && Next[0] != nullptr && (Next[0]->Flags & VolumeCell::MadeExplicit) != 0) {
                PrefetchWrap(Next[0], Next);
            }
            Finish(Around[8 * i], CellLo[0] + i % Across, CellLo[1] + i / Across, Cz, &Around[8 * i]);
        }
    };
    // The sets' part of the dirty marks is entered a layer at a time, each set on its own
    // thread, before the progress hook can look at them.
    DynArray<DirtyMark> Marks;
    const bool Hold = HeldMarks == nullptr;
    auto EnterMarks = [&] {
        if (Hold) {
            MarkDirtyCells(Marks.ToPtr(), Marks.Count(), false);
            Marks.Clear();
        }
    };
    if (Hold) {
        // Room for a layer's marks and its finishing's at once, not regrown step by step.
        Marks.CheckExact(2 * LayerCells);
        HeldMarks = &Marks;
    }
    // Runs Op(i) for each cell index of a layer, in parallel when the layer is large.
    auto OnLayer = [LayerCells](auto Op) {
        ForIndexRanges(LayerCells, 16, [&](int From, int To) {
            for (int i = From; i < To; i++) {
                Op(i);
            }
        });
    };
    DynArray<VolumeCell *> New;  // a layer's cells made ahead
    bool Ok = true;
    for (int z = 0; z < SizeZ && Ok;) {
        const int Z0 = Oz + z;
        // The slab: slices Z0 .. Z1 of one cell layer.
        const int Z1 = std::min({Oz + SizeZ - 1, (Z0 | 7), Z0 + SlabSlices - 1});
        const int Depth = Z1 - Z0 + 1;
        const uint8_t *Data = Held != nullptr ? Held + SliceBytes * size_t(z) : Slab;
        if (Held == nullptr) {
            const uint64_t Want = uint64_t(SliceBytes) * uint64_t(Depth);
            uint64_t Got = 0;
            while (Got < Want) {
                const unsigned Part = unsigned(std::min<uint64_t>(Want - Got, uint64_t(1) << 30));
                const unsigned n = In.Read(Slab + Got, Part);
                Got += n;
                if (n != Part) {
                    break;
                }
            }
            if (Got < Want) {
                Ok = false;
                break;
            }
        }
        // Made and marked as a slice at a time would: every visit marks the cell again. The
        // layer's cells are looked up and the missing ones made on the workers first, while the
        // held marks go into the sets (neither touches the other's data, nor what the progress
        // hook is shown); then they are entered and marked here in file order.
        const int Cz = Z0 >> 3;
        VolumeCell **Layer = &Made[(Cz & 3) * LayerCells];
        const bool Bulk = Cells._check_table();
        int Fresh = 0;
        std::atomic<bool> Rects{false};  // a cell found has attributes
        auto Prepare = [&] {
            if (!Bulk) {
                return;
            }
            OnLayer([&](int i) {
                VolumeCell **Found = Cells.get(Key(CellLo[0] + i % Across, CellLo[1] + i / Across, Cz));
                Layer[i] = Found != nullptr ? *Found : nullptr;
                if (Layer[i] != nullptr && Layer[i]->Attrib != nullptr) {
                    Rects.store(true, std::memory_order_relaxed);
                }
            });
            int Missing = 0;
            for (int i = 0; i < LayerCells; i++) {
                Missing += Layer[i] == nullptr;
            }
            Fresh = Missing > 0 && New.CheckExact(Missing) ? MakeCells(New.ToPtr(), Missing) : 0;
        };
        tbb::parallel_invoke(EnterMarks, Prepare);
        for (int k = 0; k < Depth; k++) {
            cVoxel_Services::ShowProgress(z + k, SizeZ);
        }
        // The cells are entered here; their marks and touches follow in the same order (the
        // table and the marks do not meet), or on the workers below when every cell is there
        // and none has attributes (whose rectangles widen the dirty area in mark order).
        bool Whole = Bulk && !Rects.load();
        constexpr int Ahead = 8;  // bucket heads fetched this many cells ahead
        for (int i = 0, Next = 0; i < LayerCells; i++) {
            if (Bulk && i + Ahead < LayerCells && Layer[i + Ahead] == nullptr) {
                Cells.prefetch(Key(CellLo[0] + (i + Ahead) % Across, CellLo[1] + (i + Ahead) / Across, Cz));
            }
            VolumeCell *Cell = Bulk ? Layer[i] : nullptr;
            if (Cell == nullptr) {
                const int cx = CellLo[0] + i % Across, cy = CellLo[1] + i / Across;
                if (Next < Fresh) {
                    Cell = New[Next++];
                    Cell = AddCell(Cell, cx, cy, Cz) ? Cell : nullptr;
                } else {
                    Cell = GetCell(cx, cy, Cz, true, false, false);
                }
                Layer[i] = Cell;
                Whole = Whole && Cell != nullptr;
            }
        }
        // Once a slice: the mark, then the cell's own part for the slab's other slices.
        DirtyMark *Slots = nullptr;
        const DirtyMark *Repeat = nullptr;  // the slot of a first mark that repeats the list's last
        if (Whole) {
            Whole = HoldMarks(Key(CellLo[0], CellLo[1], Cz), LayerCells, Slots, Repeat);
        }
        if (!Whole) {
            for (int i = 0; i < LayerCells; i++) {
                if (VolumeCell *Cell = Layer[i]) {
                    MarkDirty(Cell, CellLo[0] + i % Across, CellLo[1] + i / Across, Cz, false);
                    if (Depth > 1) {
                        TouchDirtyCell(Cell, Depth - 1);
                    }
                    Cell->Flags |= VolumeCell::MadeExplicit;
                }
            }
        }
        auto MarkOnWorker = [&](int From, int To) {
            for (int i = From; i < To && Whole; i++) {
                VolumeCell *Cell = Layer[i];
                TouchDirtyCell(Cell, Depth);
                Cell->Flags |= VolumeCell::MadeExplicit;
                if (Slots != nullptr && Slots + i != Repeat) {
                    Slots[i] = DirtyMark{Key(CellLo[0] + i % Across, CellLo[1] + i / Across, Cz), false, AABoundBox()};
                }
            }
        };
        Top = Cz;
        // A run of cells first finds which uniform ones the slab raises: those take their
        // arrays from the pool together, under one lock rather than one each (the workers
        // queued on it, behind any holder the system had paused). Such an array stands for
        // the cell's Uniform until Explicit fills it, as an array Explicit took would. Uniform
        // cells the slab does not raise are left as they are, as the slices would leave them.
        constexpr int RunCells = 16;
        auto FillRun = [&](int Run, int RunEnd, auto W, auto Read) {
            VolumeCell *Taking[RunCells];
            unsigned char *Arrays[RunCells];
            bool Keeps[RunCells] = {};
            int NumTaking = 0;
            for (int i = Run; i < RunEnd; i++) {
                VolumeCell *Cell = Layer[i];
                if (Cell == nullptr || Cell->Vox != nullptr || (Cell->Flags & VolumeCell::FillPending) != 0) {
                    continue;
                }
                const int cx = CellLo[0] + i % Across, cy = CellLo[1] + i / Across;
                const int X0 = std::max(Ox, cx * 8), X1 = std::min(Ox + SizeX - 1, cx * 8 + 7);
                const int Y0 = std::max(Oy, cy * 8), Y1 = std::min(Oy + SizeY - 1, cy * 8 + 7);
                const bool Raised =
                    X1 - X0 == 7 ? RaisesUniform(Data, SliceBytes, Depth, RowBytes, W, Read, Ox, Oy, X0,
                                                 std::integral_constant<int, 8>(), Y0, Y1, Cell->Uniform)
                                 : RaisesUniform(Data, SliceBytes, Depth, RowBytes, W, Read, Ox, Oy, X0, X1 - X0 + 1,
                                                 Y0, Y1, Cell->Uniform);
                Keeps[i - Run] = !Raised;
                if (Raised && Cell->Side == VolumeCell::SideN) {
                    Taking[NumTaking++] = Cell;
                }
            }
            // Fewer when memory ran out: Explicit then tries on its own, as before.
            const int Got = NumTaking > 0 ? VoxPool.AllocateMany(Arrays, NumTaking) : 0;
            for (int t = 0; t < Got; t++) {
                Taking[t]->Vox = reinterpret_cast<uint16_t *>(Arrays[t]);
                Taking[t]->Flags |= VolumeCell::FillPending;
            }
            for (int i = Run; i < RunEnd; i++) {
                VolumeCell *Cell = Layer[i];
                if (Cell == nullptr || Keeps[i - Run]) {
                    continue;
                }
                const int cx = CellLo[0] + i % Across, cy = CellLo[1] + i / Across;
                const int X0 = std::max(Ox, cx * 8), X1 = std::min(Ox + SizeX - 1, cx * 8 + 7);
                const int Y0 = std::max(Oy, cy * 8), Y1 = std::min(Oy + SizeY - 1, cy * 8 + 7);
                for (int k = 0; k < Depth; k++) {
                    const uint8_t *Slice = Data + SliceBytes * size_t(k);
                    if (X1 - X0 == 7) {
                        FillCellSlice(Cell, Slice, RowBytes, W, Read, Ox, Oy, X0, std::integral_constant<int, 8>(),
                                      Y0, Y1, (Z0 + k) & 7);
                    } else {
                        FillCellSlice(Cell, Slice, RowBytes, W, Read, Ox, Oy, X0, X1 - X0 + 1, Y0, Y1,
                                      (Z0 + k) & 7);
                    }
                }
            }
        };
        auto FillCells = [&](int From, int To, auto W, auto Read) {
            for (int Run = From; Run < To; Run += RunCells) {
                FillRun(Run, std::min(To, Run + RunCells), W, Read);
            }
        };
        auto FillWith = [&](int From, int To) {
            MarkOnWorker(From, To);
            using One = std::integral_constant<int, 1>;
            using Two = std::integral_constant<int, 2>;
            using Four = std::integral_constant<int, 4>;
            if (Width == 1) {
                FillCells(From, To, One(), [&Map](const uint8_t *p) { return Map.From8(p[0]); });
            } else if (Width == 2 && Map.Plain16) {
                FillCells(From, To, Two(), [](const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); });
            } else if (Width == 2) {
                FillCells(From, To, Two(), [&Map](const uint8_t *p) { return Map.From16(uint16_t(p[0] | (p[1] << 8))); });
            } else {
                FillCells(From, To, Four(), [&Map](const uint8_t *p) {
                    float f;
                    std::memcpy(&f, p, 4);
                    return Map.From32(f);
                });
            }
        };
        ForIndexRanges(LayerCells, 16, FillWith);
        // Cells three layers behind the slice no longer change: finish them so that uniform
        // ones drop their arrays while the import goes on.
        if (FloorMod8(Z0) <= 1 && FloorMod8(Z1) >= 1) {
            const int Z = (Z0 & ~7) | 1;
            for (; Unfinished < (Z >> 3) - 2; Unfinished++) {
                FinishLayer(Unfinished);
            }
        }
        z += Depth;
    }
    _ExFree(Slab);
    if (Held != nullptr && Ok) {
        In.SetReadPos(In.GetReadPos() + unsigned(SliceBytes * size_t(SizeZ)));
    }
    DynArray<tri_DWORD> Rest;
    hash_context c;
    while (auto *r = Cells.next_key(c)) {
        if (r->value != nullptr && (r->value->Flags & VolumeCell::MadeExplicit) != 0) {
            Rest.Add(r->key);
        }
    }
    for (int i = 0; i < Rest.Count(); i++) {
        const int x = int32_t(Rest[i].V1), y = int32_t(Rest[i].V2), z = int32_t(Rest[i].V3);
        Finish(GetCell(x, y, z, false, false, false), x, y, z, nullptr);
    }
    EnterMarks();
    if (Hold) {
        HeldMarks = nullptr;
    }
    if (!Ok) {
        comms::CoreWarning("Raw voxels: the samples end early");
    }
    return Ok;
}

bool VolumeObject::ImportRawVoxels(const char *Path, int HeaderSize, int Bits, int SizeX, int SizeY, int SizeZ,
                                   float Scale) {
    FILE_ReadBinStream In(Path);
    if (!In.Valid()) {
        comms::CoreWarning("Raw voxels: \"%s\" cannot be read", Path);
        return false;
    }
    if (HeaderSize < 0 || uint64_t(In.BytesLeft()) < uint64_t(HeaderSize)) {
        comms::CoreWarning("Raw voxels: \"%s\" is shorter than its %d-byte header", Path, HeaderSize);
        return false;
    }
    In.Skip(unsigned(HeaderSize));
    return ImportRawVoxels(In, Bits, SizeX, SizeY, SizeZ, Scale);
}

RawVoxelHeader ReadRawVoxelHeader(BinStream &In, int &Bits, int &SizeX, int &SizeY, int &SizeZ) {
    if (In.BytesLeft() < RawHeaderSize || In.ReadDWORD() != RawTag) {
        return RawVoxelHeader::None;
    }
    const unsigned x = In.ReadDWORD(), y = In.ReadDWORD(), z = In.ReadDWORD(), b = In.ReadDWORD();
    // Any other width, 12 or 24 bits among them, has no reader: it is not rounded to one.
    if (b != 8 && b != 16 && b != 32) {
        comms::CoreWarning("Raw voxels: the header's %u bits per sample are not 8, 16 or 32", b);
        return RawVoxelHeader::Refused;
    }
    SizeX = int(x);
    SizeY = int(y);
    SizeZ = int(z);
    Bits = int(b);
    return RawVoxelHeader::Valid;
}

bool VolumeObject::EstimateInitialParameters(const char *Path, int &HeaderSize, int &BitsIndex, int &SizeX,
                                             int &SizeY, int &SizeZ) {
    FILE_ReadBinStream In(Path);
    if (!In.Valid()) {
        return false;
    }
    const uint64_t Size = uint64_t(In.BytesLeft());
    int Bits = 0, x = 0, y = 0, z = 0;
    switch (ReadRawVoxelHeader(In, Bits, x, y, z)) {
    case RawVoxelHeader::Valid:
        SizeX = x;
        SizeY = y;
        SizeZ = z;
        BitsIndex = Bits / 8 - 1 - (Bits == 32);
        HeaderSize = RawHeaderSize;
        return true;
    case RawVoxelHeader::Refused:
        BitsIndex = -1;
        return true;
    case RawVoxelHeader::None:
        break;
    }
    if (Size > 0 && Size % 65536 == 0) {
        const uint64_t c = Size / 65536;
        SizeX = SizeY = 256;
        SizeZ = int(std::min<uint64_t>(c % 2 == 1 ? c : c / 2, uint64_t(INT32_MAX)));
        BitsIndex = c % 2 == 1 ? 0 : 1;
    }
    return false;
}

void VolumeObject::ImportRawVoxelsWithDialog() {
    OpenFileDialog Dialog;
    if (!ChooseRawFile(Dialog, false, "raw voxels data", "*.raw;*.rawvox;*.;*.*")) {
        return;
    }
    const char *Path = Dialog.GetFilePath();
    ImportVoxParams &p = RawImportParams();
    const int WasBits = p.Bits;
    const bool Header = EstimateInitialParameters(Path, p.HeaderSize, p.Bits, p.SizeX, p.SizeY, p.SizeZ);
    if (Header && p.Bits == -1) {
        // A header of a width no reader has: the dialog keeps offering the last choice.
        p.Bits = WasBits;
        cRawVoxels_Services::AskParams("INCORRECT_VOXIMP_PARAMS", nullptr, false);
        return;
    }
    if (!Header && cRawVoxels_Services::AskParams("RAW_IMPORT_HINT", &p, true) != 1) {
        return;
    }
    const int Bits = RawBitsOfIndex(p.Bits);
    FILE_ReadBinStream Probe(Path);
    const uint64_t FileSize = Probe.Valid() ? uint64_t(Probe.BytesLeft()) : 0;
    Probe.Clear();
    // A slice position of 0 would make the scale infinite.
    if (!ValidLayout(Bits, p.SizeX, p.SizeY, p.SizeZ) || p.HeaderSize < 0 || !(p.SlicePosition > 0.0f) ||
        FileSize < SampleBytes(Bits, p.SizeX, p.SizeY, p.SizeZ) + uint64_t(p.HeaderSize)) {
        cRawVoxels_Services::AskParams("INCORRECT_VOXIMP_PARAMS", nullptr, false);
        return;
    }
    if (CurVObj != nullptr) {
        CurVObj->ImportRawVoxels(Path, p.HeaderSize, Bits, p.SizeX, p.SizeY, p.SizeZ, 50.0f / p.SlicePosition);
    }
}
