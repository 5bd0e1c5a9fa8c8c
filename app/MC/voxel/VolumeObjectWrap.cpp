// Making the shared border samples of neighbouring cells agree.
#include "app/MC/voxel/VolumeObject.h"

#include "app/MC/voxel/IndexRanges.h"

#include <atomic>
#include <climits>

namespace {
constexpr int n = VolumeCell::SideN;

inline uint16_t Sample(const VolumeCell *c, int i) { return c->Vox != nullptr ? c->Vox[i] : c->Uniform; }

// Writes v at sample i of To when it differs, making To explicit first if it is uniform.
// True when anything changed.
inline bool Put(VolumeCell *To, int i, uint16_t v) {
    if (Sample(To, i) == v) {
        return false;
    }
    if (To->Vox == nullptr) {
        To->Explicit(3, false);
        if (To->Vox == nullptr) {
            return false;
        }
    }
    To->Vox[i] = v;
    return true;
}

// The sample points a step's neighbour shares with the cell. Step: bit 0 x, bit 1 y, bit 2 z.
template <int Step> struct Border {
    static constexpr bool sx = (Step & 1) != 0, sy = (Step & 2) != 0, sz = (Step & 4) != 0;
    // Face borders stop short of the shared edges; edge and corner neighbours cover those.
    static constexpr int Stepped = int(sx) + int(sy) + int(sz);
    static constexpr int Len = Stepped == 1 ? n - 1 : n;
    static constexpr int xe = sx ? 1 : Len, ye = sy ? 1 : Len, ze = sz ? 1 : Len;
    // The low-side cell's shared point of the high-side cell's sample i is Bl + i.
    static constexpr int Bl = VolumeCell::Index(sx ? n - 1 : 0, sy ? n - 1 : 0, sz ? n - 1 : 0);
    static constexpr int Dy = VolumeCell::Index(0, 1, 0), Dz = VolumeCell::Index(0, 0, 1);
    // Op(i) for each shared sample i of the high-side cell.
    template <class OpT> static void Each(OpT Op) {
        for (int z = 0; z < ze; z++) {
            for (int y = 0; y < ye; y++) {
                const int Row = y * Dy + z * Dz;
                for (int x = 0; x < xe; x++) {
                    Op(Row + x);
                }
            }
        }
    }
};

// Whether a uniform low-side cell of value U differs at the shared points from the high-side
// samples H (null: all Hu).
template <int Step> bool BorderDiffers(uint16_t U, const uint16_t *H, uint16_t Hu) {
    if (H == nullptr) {
        return U != Hu;
    }
    unsigned Diff = 0;
    Border<Step>::Each([&](int i) { Diff |= unsigned(U ^ H[i]); });
    return Diff != 0;
}

// Copies into the low-side cell Lo (its index n - 1 on the stepped axes) the samples the
// high-side cell holds at the shared points (its index 0): H, or Hu everywhere when H is
// null. True when Lo changed. One instance per step, so that the loops have fixed lengths.
template <int Step> bool CopyBorder(VolumeCell *Lo, const uint16_t *H, uint16_t Hu) {
    using B = Border<Step>;
    if (uint16_t *L = Lo->Vox) {
        // Writing a sample Lo already holds changes nothing: copy without a branch per sample.
        unsigned Diff = 0;
        if (H != nullptr) {
            B::Each([&](int i) {
                Diff |= unsigned(L[B::Bl + i] ^ H[i]);
                L[B::Bl + i] = H[i];
            });
        } else {
            B::Each([&](int i) {
                Diff |= unsigned(L[B::Bl + i] ^ Hu);
                L[B::Bl + i] = Hu;
            });
        }
        return Diff != 0;
    }
    // A uniform Lo takes an array only when some shared sample differs.
    if (!BorderDiffers<Step>(Lo->Uniform, H, Hu)) {
        return false;
    }
    bool Changed = false;
    B::Each([&](int i) { Changed |= Put(Lo, B::Bl + i, H != nullptr ? H[i] : Hu); });
    return Changed;
}

bool CopyBorder(VolumeCell *Lo, const uint16_t *H, uint16_t Hu, int Step) {
    using Copy = bool (*)(VolumeCell *, const uint16_t *, uint16_t);
    static constexpr Copy Steps[8] = {nullptr,         CopyBorder<1>, CopyBorder<2>, CopyBorder<3>,
                                      CopyBorder<4>, CopyBorder<5>, CopyBorder<6>, CopyBorder<7>};
    return Steps[Step](Lo, H, Hu);
}

bool CopyBorder(VolumeCell *Lo, const VolumeCell *Hi, int Step) { return CopyBorder(Lo, Hi->Vox, Hi->Uniform, Step); }

bool BorderDiffers(const VolumeCell *Lo, const VolumeCell *Hi, int Step) {
    using Differs = bool (*)(uint16_t, const uint16_t *, uint16_t);
    static constexpr Differs Steps[8] = {nullptr,           BorderDiffers<1>, BorderDiffers<2>, BorderDiffers<3>,
                                         BorderDiffers<4>, BorderDiffers<5>, BorderDiffers<6>, BorderDiffers<7>};
    return Steps[Step](Lo->Uniform, Hi->Vox, Hi->Uniform);
}
} // namespace

void VolumeObject::WrapCell2(int x, int y, int z, VolumeObject *fallback) {
    VolumeCell *Cell = GetCell(x, y, z, false, true, false);
    if (Cell == nullptr) {
        return;
    }
    VolumeCell *Nb[8] = {};
    unsigned Foreign = 0;
    for (int Step = 1; Step < 8; Step++) {
        const int nx = x + (Step & 1), ny = y + ((Step >> 1) & 1), nz = z + ((Step >> 2) & 1);
        Nb[Step] = GetCell(nx, ny, nz, false, true, false);
        if (Nb[Step] == nullptr && fallback != nullptr) {
            Nb[Step] = fallback->GetCell(nx, ny, nz, false, true, false);
            Foreign |= Nb[Step] != nullptr ? 1u << Step : 0u;
        }
    }
    WrapCell2(Cell, Nb, Foreign, x, y, z);
}

void VolumeObject::WrapCell2(VolumeCell *Cell, VolumeCell *const Nb[8], unsigned Foreign, int x, int y, int z) {
    if (Cell->Backup == nullptr) {
        CreateBackup(x, y, z);
    }
    for (int Step = 1; Step < 8; Step++) {
        VolumeCell *From = Nb[Step];
        if (From == nullptr) {
            continue;
        }
        const int nx = x + (Step & 1), ny = y + ((Step >> 1) & 1), nz = z + ((Step >> 2) & 1);
        // A neighbour from another object gets its copy there; here it is only marked.
        const bool Own = ((Foreign >> Step) & 1) == 0;
        if (Own && From->Backup == nullptr) {
            CreateBackup(nx, ny, nz);
        }
        if (CopyBorder(Cell, From, Step)) {
            MarkDirty(Own ? From : nullptr, nx, ny, nz, false);
        }
    }
    MarkDirty(Cell, x, y, z, false);
}

namespace {
// What WrapLayer keeps per cell: the kind, the steps whose copy changed the cell (bits 8 ..
// 14) and the sample at (0, 0, n - 1) before any cell of the layer was wrapped (bits 16 ..).
enum : uint32_t {
    Skipped = 0,  // absent or not made explicit: left alone
    Copying = 1,  // has samples: copies and compacts on the workers
    Still = 2,    // uniform, and no neighbour differs: nothing to copy
    Taking = 3,   // uniform, takes an array: wrapped here in order, as the pool's order goes
    KindMask = 3,
    Kept = 4,     // copying, and its array came out all-equal: given back in order
};
constexpr int ChangedShift = 8, CornerShift = 16;
constexpr int Corner = VolumeCell::Index(0, 0, n - 1);
} // namespace

bool VolumeObject::WrapLayer(VolumeCell *const *Nb, int Count, int Across, int X0, int Y0, int Z,
                             DynArray<uint32_t> &Work) {
    Work.Clear();
    // Per cell its kind and bits, then where its marks go in the list.
    if (Count <= 0 || Count > INT_MAX / 2 || Work.AddUnset(2 * Count) == nullptr) {
        return Count <= 0;
    }
    // First only reads: kinds, corners, and whether every copy the wrap would take exists.
    // A cell with attributes may widen the dirty rectangle at its marks, in an order that
    // shows in the result: such a layer is marked cell by cell.
    std::atomic<bool> Ready{true}, Ordered{Count % Across != 0};
    ForIndexRanges(Count, 16, [&](int From, int To) {
        for (int i = From; i < To; i++) {
            const VolumeCell *Cell = Nb[8 * i];
            uint32_t w = Skipped;
            if (Cell != nullptr && (Cell->Flags & VolumeCell::MadeExplicit) != 0) {
                bool Ok = Cell->Backup != nullptr && (Cell->Flags & VolumeCell::FillPending) == 0;
                bool Differs = false, Attrib = Cell->Attrib != nullptr;
                for (int Step = 1; Step < 8; Step++) {
                    const VolumeCell *Hi = Nb[8 * i + Step];
                    if (Hi != nullptr) {
                        Ok = Ok && Hi->Backup != nullptr && (Hi->Flags & VolumeCell::FillPending) == 0;
                        Differs = Differs || (Cell->Vox == nullptr && BorderDiffers(Cell, Hi, Step));
                        Attrib = Attrib || Hi->Attrib != nullptr;
                    }
                }
                if (!Ok) {
                    Ready.store(false, std::memory_order_relaxed);
                }
                if (Attrib) {
                    Ordered.store(true, std::memory_order_relaxed);
                }
                w = Cell->Vox != nullptr ? Copying : Differs ? Taking : Still;
            }
            if (Cell != nullptr) {
                w |= uint32_t(Sample(Cell, Corner)) << CornerShift;
            }
            Work[i] = w;
        }
    });
    if (!Ready.load()) {
        return false;
    }
    // The copies from the layer's own neighbours, then those from the layer above. A cell
    // writes only its upper borders and reads only its neighbours' lower ones, which no copy
    // writes, except the (0, 0, n - 1) of the x-y neighbour, which its copy from above
    // writes: hence the two passes (and the corners kept for the cells taking arrays).
    // Arrays neither come nor go here: the compaction only notes an all-equal array.
    auto Copies = [&](int First, int Last, bool Compact) {
        ForIndexRanges(Count, 16, [&](int From, int To) {
            for (int i = From; i < To; i++) {
                if ((Work[i] & KindMask) != Copying) {
                    continue;
                }
                VolumeCell *Cell = Nb[8 * i];
                for (int Step = First; Step <= Last; Step++) {
                    const VolumeCell *Hi = Nb[8 * i + Step];
                    if (Hi != nullptr && CopyBorder(Cell, Hi, Step)) {
                        Work[i] |= 1u << (ChangedShift + Step);
                    }
                }
                if (Compact) {
                    Cell->Compact(false, false);
                    if ((Cell->Flags & VolumeCell::UniformKept) != 0) {
                        Work[i] |= Kept;
                    }
                }
            }
        });
    };
    Copies(1, 3, false);
    Copies(4, 7, true);
    const int Down = Count / Across;
    // A uniform cell's copies from its neighbours as its turn in the order finds them; its
    // Changed bits go to Work.
    auto Take = [&](int i) {
        VolumeCell *Cell = Nb[8 * i];
        const int ix = i % Across, iy = i / Across;
        for (int Step = 1; Step < 8; Step++) {
            VolumeCell *Hi = Nb[8 * i + Step];
            if (Hi == nullptr) {
                continue;
            }
            bool Changed;
            if (Step == 3 && Hi->Vox != nullptr && ix + 1 < Across && iy + 1 < Down) {
                // The x-y neighbour's column as it was before its own copies.
                uint16_t Column[Corner + 1];
                for (int k = 0; k < Corner; k += VolumeCell::Index(0, 0, 1)) {
                    Column[k] = Hi->Vox[k];
                }
                Column[Corner] = uint16_t(Work[i + Across + 1] >> CornerShift);
                Changed = CopyBorder(Cell, Column, Hi->Uniform, Step);
            } else {
                Changed = CopyBorder(Cell, Hi, Step);
            }
            if (Changed) {
                Work[i] |= 1u << (ChangedShift + Step);
            }
        }
    };
    if (Ordered.load()) {
        // In order: the marks, the arrays dropped, and the cells taking arrays.
        for (int i = 0; i < Count; i++) {
            const uint32_t w = Work[i];
            if ((w & KindMask) == Skipped) {
                continue;
            }
            if ((w & KindMask) == Taking) {
                Take(i);
            }
            VolumeCell *Cell = Nb[8 * i];
            const int x = X0 + i % Across, y = Y0 + i / Across;
            for (int Step = 1; Step < 8; Step++) {
                if ((Work[i] >> (ChangedShift + Step)) & 1) {
                    MarkDirty(Nb[8 * i + Step], x + (Step & 1), y + ((Step >> 1) & 1), Z + ((Step >> 2) & 1), false);
                }
            }
            MarkDirty(Cell, x, y, Z, false);
            if ((w & Kept) != 0) {
                uint16_t *Old = Cell->Vox;
                Cell->Vox = nullptr;
                Cell->Flags &= ~VolumeCell::UniformKept;
                FreeVox(Old);
            } else if ((w & KindMask) != Copying) {
                Cell->Compact(true, false);
            }
            MarkDirty(Cell, x, y, Z, false);
        }
        return true;
    }
    // Otherwise only what the pool sees goes in order here: the arrays given back (a batch at
    // a time) and the cells taking arrays. The marks' touches of the cells only add up, so
    // the workers make them, each cell's from the one thread that has it.
    {
        constexpr int Batch = 64;
        unsigned char *Back[Batch];
        int nb = 0;
        for (int i = 0; i < Count; i++) {
            const uint32_t w = Work[i];
            if ((w & Kept) != 0) {
                VolumeCell *Cell = Nb[8 * i];
                Back[nb++] = reinterpret_cast<unsigned char *>(Cell->Vox);
                Cell->Vox = nullptr;
                Cell->Flags &= ~VolumeCell::UniformKept;
                if (nb == Batch) {
                    VoxPool.FreeMany(Back, nb);
                    nb = 0;
                }
            } else if ((w & KindMask) == Taking) {
                VoxPool.FreeMany(Back, nb);
                nb = 0;
                Take(i);
                Nb[8 * i]->Compact(true, false);
            }
        }
        VoxPool.FreeMany(Back, nb);
    }
    auto Changed = [&](int j, int Step) { return (Work[j] >> (ChangedShift + Step)) & 1; };
    // Neighbours past the layer's last row or column take their touches here.
    for (int i = 0; i < Count; i++) {
        const int ix = i % Across, iy = i / Across;
        if (ix + 1 < Across && iy + 1 < Down) {
            i += Across - 2 - ix;  // on to the row's last cell
            continue;
        }
        for (int Step = 1; Step < 8; Step++) {
            if (Changed(i, Step) && (((Step & 1) != 0 && ix + 1 == Across) || ((Step & 2) != 0 && iy + 1 == Down))) {
                TouchDirtyCell(Nb[8 * i + Step]);
            }
        }
    }
    // The marks in order: per cell the neighbours whose copy changed it, then the cell (its
    // second mark repeats the first and adds nothing). Held ones are written on the workers,
    // each cell's at its place in the list; only the first can repeat the list's last.
    uint32_t *At = Work.ToPtr() + Count;
    int64_t Total = 0;
    int First = -1;
    for (int i = 0; i < Count; i++) {
        At[i] = uint32_t(Total);
        const uint32_t w = Work[i];
        if ((w & KindMask) != Skipped) {
            Total += 1 + __builtin_popcount((w >> ChangedShift) & 0xFEu);
            First = First < 0 ? i : First;
        }
    }
    auto MarkKey = [&](int i, int Step) {
        return Key(X0 + i % Across + (Step & 1), Y0 + i / Across + ((Step >> 1) & 1), Z + ((Step >> 2) & 1));
    };
    DirtyMark *Out = nullptr;
    const DirtyMark *Repeat = nullptr;  // the place of a first mark that repeats the list's last
    bool Held = false;
    if (HeldMarks != nullptr && First >= 0 && Total < INT_MAX) {
        int Step = 1;
        while (Step < 8 && !Changed(First, Step)) {
            Step++;
        }
        Held = HoldMarks(MarkKey(First, Step & 7), int(Total), Out, Repeat);
    }
    ForIndexRanges(Count, 16, [&](int From, int To) {
        for (int i = From; i < To; i++) {
            const int ix = i % Across, iy = i / Across;
            const uint32_t w = Work[i];
            // Cell i of the layer: its own two marks, and those of the cells before it in the
            // layer whose copies from it changed them; then the cell above it likewise.
            for (int Above = 0; Above < 2; Above++) {
                VolumeCell *Cell = Nb[8 * i + 4 * Above];
                if (Cell == nullptr) {
                    continue;
                }
                int Times = Above == 0 && (w & KindMask) != Skipped ? 2 : 0;
                for (int Step = 1 + 3 * Above; Step < 4 + 4 * Above; Step++) {
                    const int dx = Step & 1, dy = (Step >> 1) & 1;
                    if (ix >= dx && iy >= dy) {
                        Times += int(Changed(i - dx - dy * Across, Step));
                    }
                }
                if (Times > 0) {
                    TouchDirtyCell(Cell, Times);
                }
                if (Above == 0 && (w & KindMask) == Still) {
                    Cell->Compact(true, false);
                }
            }
            if (Out == nullptr || (w & KindMask) == Skipped) {
                continue;
            }
            DirtyMark *m = Out + At[i];
            for (int Step = 1; Step < 8; Step++) {
                if (Changed(i, Step)) {
                    if (m != Repeat) {
                        *m = DirtyMark{MarkKey(i, Step), false, AABoundBox()};
                    }
                    m++;
                }
            }
            if (m != Repeat) {
                *m = DirtyMark{MarkKey(i, 0), false, AABoundBox()};
            }
        }
    });
    if (Held) {
        return true;
    }
    // Without a held list (or room in it), one by one as the sets take them.
    for (int i = 0; i < Count; i++) {
        if ((Work[i] & KindMask) == Skipped) {
            continue;
        }
        const int x = X0 + i % Across, y = Y0 + i / Across;
        for (int Step = 1; Step < 8; Step++) {
            if (Changed(i, Step)) {
                MarkDirty(nullptr, x + (Step & 1), y + ((Step >> 1) & 1), Z + ((Step >> 2) & 1), false);
            }
        }
        MarkDirty(nullptr, x, y, Z, false);
        MarkDirty(nullptr, x, y, Z, false);
    }
    return true;
}

void VolumeObject::PrefetchWrap(const VolumeCell *Cell, VolumeCell *const Nb[8]) {
    // Byte ranges [From, To] of an array, every Gap bytes Count times.
    auto Lines = [](const VolumeCell *c, int From, int To, int Gap = 0, int Count = 1) {
        if (c == nullptr || c->Vox == nullptr) {
            return;
        }
        const char *v = reinterpret_cast<const char *>(c->Vox);
        for (int k = 0; k < Count; k++) {
            for (int b = (From + k * Gap) & ~63; b <= To + k * Gap; b += 64) {
                __builtin_prefetch(v + b);
            }
        }
    };
    constexpr int Whole = VolumeCell::NumSamples * 2 - 1;
    constexpr int Row = VolumeCell::Index(0, 1, 0) * 2, Plane = VolumeCell::Index(0, 0, 1) * 2;
    // The cell takes borders everywhere and is scanned whole; the low-x face lies in every
    // row; the low-y face and the x-y edge in the first row of each plane; the rest in the
    // first plane.
    Lines(Cell, 0, Whole);
    Lines(Nb[1], 0, Whole);
    Lines(Nb[2], 0, Row - 1, Plane, n);
    Lines(Nb[3], 0, 1, Plane, n);
    Lines(Nb[4], 0, Plane - 1);
    Lines(Nb[5], 0, Plane - 1);
    Lines(Nb[6], 0, Row - 1);
    Lines(Nb[7], 0, 1);
}

void VolumeObject::WrapCell(int x, int y, int z) {
    VolumeCell *Cell = GetCell(x, y, z, false, true, false);
    if (Cell == nullptr) {
        return;
    }
    Cell->Explicit(3, false);
    for (int Step = 1; Step < 8; Step++) {
        const int nx = x - (Step & 1), ny = y - ((Step >> 1) & 1), nz = z - ((Step >> 2) & 1);
        VolumeCell *Nb = GetCell(nx, ny, nz, false, true, false);
        if (Nb == nullptr) {
            continue;
        }
        Nb->Explicit(3, false);
        if (CopyBorder(Nb, Cell, Step)) {
            MarkDirtyCell(nx, ny, nz, false);
        }
    }
    MarkDirtyCell(x, y, z, false);
}
