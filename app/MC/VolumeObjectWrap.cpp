// Making the shared border samples of neighbouring cells agree.
#include "app/MC/VolumeObject.h"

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

// Copies into the low-side cell Lo (its index n - 1 on the stepped axes) the samples the
// high-side cell Hi holds at the shared points (its index 0). Step: bit 0 x, bit 1 y, bit 2 z.
// True when Lo changed. One instance per step, so that the loops have fixed lengths.
template <int Step> bool CopyBorder(VolumeCell *Lo, const VolumeCell *Hi) {
    constexpr bool sx = (Step & 1) != 0, sy = (Step & 2) != 0, sz = (Step & 4) != 0;
    // Face borders stop short of the shared edges; edge and corner neighbours cover those.
    constexpr int Stepped = int(sx) + int(sy) + int(sz);
    constexpr int Len = Stepped == 1 ? n - 1 : n;
    constexpr int xe = sx ? 1 : Len, ye = sy ? 1 : Len, ze = sz ? 1 : Len;
    // Lo's shared point of Hi's sample i is Bl + i.
    constexpr int Bl = VolumeCell::Index(sx ? n - 1 : 0, sy ? n - 1 : 0, sz ? n - 1 : 0);
    constexpr int Dy = VolumeCell::Index(0, 1, 0), Dz = VolumeCell::Index(0, 0, 1);
    auto Each = [](auto Op) {
        for (int z = 0; z < ze; z++) {
            for (int y = 0; y < ye; y++) {
                const int Row = y * Dy + z * Dz;
                for (int x = 0; x < xe; x++) {
                    Op(Row + x);
                }
            }
        }
    };
    const uint16_t *H = Hi->Vox;
    const uint16_t Hu = Hi->Uniform;
    if (uint16_t *L = Lo->Vox) {
        // Writing a sample Lo already holds changes nothing: copy without a branch per sample.
        unsigned Diff = 0;
        if (H != nullptr) {
            Each([&](int i) {
                Diff |= unsigned(L[Bl + i] ^ H[i]);
                L[Bl + i] = H[i];
            });
        } else {
            Each([&](int i) {
                Diff |= unsigned(L[Bl + i] ^ Hu);
                L[Bl + i] = Hu;
            });
        }
        return Diff != 0;
    }
    // A uniform Lo takes an array only when some shared sample differs.
    unsigned Diff = 0;
    if (H != nullptr) {
        Each([&](int i) { Diff |= unsigned(Lo->Uniform ^ H[i]); });
    } else {
        Diff = unsigned(Lo->Uniform ^ Hu);
    }
    if (Diff == 0) {
        return false;
    }
    bool Changed = false;
    Each([&](int i) { Changed |= Put(Lo, Bl + i, Sample(Hi, i)); });
    return Changed;
}

bool CopyBorder(VolumeCell *Lo, const VolumeCell *Hi, int Step) {
    using Copy = bool (*)(VolumeCell *, const VolumeCell *);
    static constexpr Copy Steps[8] = {nullptr,         CopyBorder<1>, CopyBorder<2>, CopyBorder<3>,
                                      CopyBorder<4>, CopyBorder<5>, CopyBorder<6>, CopyBorder<7>};
    return Steps[Step](Lo, Hi);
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
