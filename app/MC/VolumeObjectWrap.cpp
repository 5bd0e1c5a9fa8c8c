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

// True when Lo already holds at the shared points what Hi holds: then nothing is written.
// Checked without Put's branches, since in most cells nothing changes.
bool SameBorder(const VolumeCell *Lo, const VolumeCell *Hi, int Step, int xe, int ye, int ze) {
    if (Lo->Vox == nullptr && Hi->Vox == nullptr) {
        return Lo->Uniform == Hi->Uniform;
    }
    const int Bl =
        VolumeCell::Index((Step & 1) != 0 ? n - 1 : 0, (Step & 2) != 0 ? n - 1 : 0, (Step & 4) != 0 ? n - 1 : 0);
    constexpr int Dy = VolumeCell::Index(0, 1, 0), Dz = VolumeCell::Index(0, 0, 1);
    auto Equal = [&](auto LoAt, auto HiAt) {
        unsigned Diff = 0;
        for (int z = 0; z < ze; z++) {
            for (int y = 0; y < ye; y++) {
                const int Row = y * Dy + z * Dz;
                for (int x = 0; x < xe; x++) {
                    Diff |= unsigned(LoAt(Bl + Row + x) ^ HiAt(Row + x));
                }
            }
        }
        return Diff == 0;
    };
    const uint16_t *L = Lo->Vox, *H = Hi->Vox;
    const uint16_t Lu = Lo->Uniform, Hu = Hi->Uniform;
    if (L != nullptr && H != nullptr) {
        return Equal([L](int i) { return L[i]; }, [H](int i) { return H[i]; });
    }
    if (L != nullptr) {
        return Equal([L](int i) { return L[i]; }, [Hu](int) { return Hu; });
    }
    return Equal([Lu](int) { return Lu; }, [H](int i) { return H[i]; });
}

// Copies into the low-side cell Lo (its index n - 1 on the stepped axes) the samples the
// high-side cell Hi holds at the shared points (its index 0). Step: bit 0 x, bit 1 y, bit 2 z.
// True when Lo changed.
bool CopyBorder(VolumeCell *Lo, const VolumeCell *Hi, int Step) {
    const bool sx = (Step & 1) != 0, sy = (Step & 2) != 0, sz = (Step & 4) != 0;
    // Face borders stop short of the shared edges; edge and corner neighbours cover those.
    const int Stepped = int(sx) + int(sy) + int(sz);
    const int Len = Stepped == 1 ? n - 1 : n;
    const int xe = sx ? 1 : Len, ye = sy ? 1 : Len, ze = sz ? 1 : Len;
    if (SameBorder(Lo, Hi, Step, xe, ye, ze)) {
        return false;
    }
    bool Changed = false;
    for (int z = 0; z < ze; z++) {
        for (int y = 0; y < ye; y++) {
            for (int x = 0; x < xe; x++) {
                const int il = VolumeCell::Index(sx ? n - 1 : x, sy ? n - 1 : y, sz ? n - 1 : z);
                const int ih = VolumeCell::Index(sx ? 0 : x, sy ? 0 : y, sz ? 0 : z);
                Changed |= Put(Lo, il, Sample(Hi, ih));
            }
        }
    }
    return Changed;
}
} // namespace

void VolumeObject::WrapCell2(int x, int y, int z, VolumeObject *fallback) {
    VolumeCell *Cell = GetCell(x, y, z, false, true, false);
    if (Cell == nullptr) {
        return;
    }
    for (int Step = 1; Step < 8; Step++) {
        const int nx = x + (Step & 1), ny = y + ((Step >> 1) & 1), nz = z + ((Step >> 2) & 1);
        VolumeCell *Nb = GetCell(nx, ny, nz, false, true, false);
        if (Nb == nullptr && fallback != nullptr) {
            Nb = fallback->GetCell(nx, ny, nz, false, true, false);
        }
        if (Nb != nullptr && CopyBorder(Cell, Nb, Step)) {
            MarkDirtyCell(nx, ny, nz, false);
        }
    }
    MarkDirtyCell(x, y, z, false);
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
