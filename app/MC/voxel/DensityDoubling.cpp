// The two resolution-doubling kernels: the eight child cells of one parent cell filled from
// the parents' undo copies.
#include "app/MC/voxel/DensityDoubling.h"

#include "app/MC/voxel/VolumeObject.h"

#include "comms/core/cPool.h"

#include <algorithm>

int AvTypes[8][1 + 4 * AvTypeMaxEntries];

// A child sample of odd parity lies half a parent step further on, so doubling the offsets and
// subtracting the parity measures D in whole child units. For parity 0, D is 4 times the squared
// offset: the centre weighs 12, the 6 face neighbours 8 and the 12 edge neighbours 4, which makes
// 19 entries. The longest list, with all three parities odd, has 32 entries, so the limit of 64 is
// not reached.
void SetupAvTypes() {
    for (int Parity = 0; Parity < 8; Parity++) {
        const int pz = (Parity >> 2) & 1, py = (Parity >> 1) & 1, px = Parity & 1;
        int *Kernel = AvTypes[Parity];
        int n = 0;
        for (int dz = -3; dz <= 4; dz++) {
            for (int dy = -3; dy <= 4; dy++) {
                for (int dx = -3; dx <= 4; dx++) {
                    const int D = (2 * dz - pz) * (2 * dz - pz) + (2 * dy - py) * (2 * dy - py) +
                                  (2 * dx - px) * (2 * dx - px);
                    if (D <= 11 && n < AvTypeMaxEntries) {
                        int *e = Kernel + 1 + 4 * n++;
                        e[0] = dx;
                        e[1] = dy;
                        e[2] = dz;
                        e[3] = 12 - D;
                    }
                }
            }
        }
        Kernel[0] = n;
    }
}

namespace {
constexpr int ChildSide = VolumeCell::SideN;

// Reads parent-resolution samples of the 27 undo copies around one parent cell, each looked
// up once. A missing cell or one without a copy reads 0; a copy without array its uniform value.
struct ParentSamples {
    VolumeObject &o;
    int Cx, Cy, Cz;
    const VolumeCell *Cells[27];
    bool Known[27] = {};

    // Takes parent sample coordinates of the whole volume, not of the cell. They must fall in the
    // centre cell or one of its 26 neighbours, or Slot leaves the array. The shift rounds down and
    // the mask wraps, so x = -1 beside cell 0 reads sample 7 of cell -1. Known is kept apart from
    // Cells because null is a valid remembered answer.
    int At(int x, int y, int z) {
        const int cx = x >> VolumeCell::CellShift, cy = y >> VolumeCell::CellShift, cz = z >> VolumeCell::CellShift;
        const int Slot = (cx - Cx + 1) + 3 * (cy - Cy + 1) + 9 * (cz - Cz + 1);
        if (!Known[Slot]) {
            const VolumeCell *Cell = o.GetCell(cx, cy, cz, false, false, true);
            Cells[Slot] = Cell != nullptr ? Cell->Backup : nullptr;
            Known[Slot] = true;
        }
        const VolumeCell *b = Cells[Slot];
        if (b == nullptr) {
            return 0;
        }
        return b->Vox != nullptr ? b->Vox[VolumeCell::Index(x & 7, y & 7, z & 7)] : b->Uniform;
    }
};

// Doubles the contrast around the middle level 0x8000, which itself stays put, so the surface does
// not move. A density ramp spans twice as many child samples as parent samples, and the steeper
// slope restores its width in samples. 40000 becomes 47232, while 16384 and below become 0.
inline uint16_t Doubled(int Value) { return uint16_t(std::clamp(2 * Value - 0x8000, 0, 65535)); }

// The children of parent (x, y, z) that exist, each given an array to write; null for a child
// that is missing or whose array could not be had.
void ChildrenOf(VolumeObject &o, int x, int y, int z, VolumeCell *(&Kids)[8]) {
    for (int c = 0; c < 8; c++) {
        const int kx = c & 1, ky = (c >> 1) & 1, kz = (c >> 2) & 1;
        VolumeCell *Kid = o.GetCell(2 * x + kx, 2 * y + ky, 2 * z + kz, false, false, true);
        if (Kid != nullptr && Kid->Vox == nullptr) {
            comms::cSpinLockGuard Guard(&vc_CellMutex3);
            // The new array's contents do not matter, because both kernels write each of its
            // samples before compacting the child.
            Kid->Vox = o.AllocVox(false);
        }
        if (Kid != nullptr && Kid->Vox != nullptr) {
            Kid->Flags &= uint8_t(~(VolumeCell::Dirty | VolumeCell::FillPending));
            Kids[c] = Kid;
        } else {
            Kids[c] = nullptr;
        }
    }
}

// The parent's copy, or null when there is none or it has no array.
const VolumeCell *ParentCopy(VolumeObject &o, int x, int y, int z, VolumeCell *&Parent) {
    Parent = o.GetCell(x, y, z, false, true, true);
    if (Parent == nullptr || Parent->Backup == nullptr || Parent->Backup->Vox == nullptr) {
        return nullptr;
    }
    return Parent->Backup;
}
} // namespace

// Fills the children with the wide weighted kernels of AvTypes. It reads only undo copies, so the
// result does not depend on which neighbouring parents have already been processed. The answer is
// the parent cell, or null when its copy has no samples to refine.
VolumeCell *VolumeObject::GrowDensityInCell2(int x, int y, int z) {
    // Thread-safe once: parallel kernels may be the first to need the table.
    static const bool Ready = (SetupAvTypes(), true);
    (void)Ready;
    VolumeCell *Parent = nullptr;
    const VolumeCell *Copy = ParentCopy(*this, x, y, z, Parent);
    if (Copy == nullptr) {
        return nullptr;
    }
    VolumeCell *Kids[8];
    ChildrenOf(*this, x, y, z, Kids);
    ParentSamples Around{*this, x, y, z, {}};
    for (int c = 0; c < 8; c++) {
        VolumeCell *Kid = Kids[c];
        if (Kid == nullptr) {
            continue;
        }
        const int kx = c & 1, ky = (c >> 1) & 1, kz = (c >> 2) & 1;
        for (int k = 0; k < ChildSide; k++) {
            for (int j = 0; j < ChildSide; j++) {
                for (int i = 0; i < ChildSide; i++) {
                    // Each child covers half of the parent per axis, and two child samples share
                    // one parent sample: i = 5 in the upper x half gives 2 + 4 = 6.
                    const int lx = (i >> 1) + 4 * kx, ly = (j >> 1) + 4 * ky, lz = (k >> 1) + 4 * kz;
                    const int A = Copy->Vox[VolumeCell::Index(lx, ly, lz)];
                    uint16_t &Out = Kid->Vox[VolumeCell::Index(i, j, k)];
                    // Nearly empty and nearly full parent samples snap to the extremes without
                    // averaging, whatever their neighbours hold. This saves the kernel's many
                    // lookups away from the surface.
                    if (A <= 100 || A >= 65000) {
                        Out = A <= 100 ? 0 : 65535;
                        continue;
                    }
                    // The index must pack the parities as SetupAvTypes does, z highest: i = 5, j =
                    // 2, k = 1 picks kernel 5.
                    const int *Kernel = AvTypes[(k & 1) * 4 + (j & 1) * 2 + (i & 1)];
                    const int px = CellSize * x + lx, py = CellSize * y + ly, pz = CellSize * z + lz;
                    int Sum = 0, Weights = 0;
                    for (int e = 0; e < Kernel[0]; e++) {
                        const int *E = Kernel + 1 + 4 * e;
                        Sum += E[3] * Around.At(px + E[0], py + E[1], pz + E[2]);
                        Weights += E[3];
                    }
                    // Weights cannot be 0, since the zero offset is in each kernel. The weights
                    // total at most 108, so the sum of 16-bit samples fits an int with ample room.
                    Out = Doubled(Sum / Weights);
                }
            }
        }
        Kid->Compact(true, true);
    }
    return Parent;
}

// The lighter variant of GrowDensityInCell2: it needs no table, averages at most eight parent
// samples or a seven-point star, and has no shortcut for nearly empty or full samples.
VolumeCell *VolumeObject::GrowDensityInCell(int x, int y, int z) {
    VolumeCell *Parent = nullptr;
    if (ParentCopy(*this, x, y, z, Parent) == nullptr) {
        return nullptr;
    }
    VolumeCell *Kids[8];
    ChildrenOf(*this, x, y, z, Kids);
    ParentSamples Around{*this, x, y, z, {}};
    for (int c = 0; c < 8; c++) {
        VolumeCell *Kid = Kids[c];
        if (Kid == nullptr) {
            continue;
        }
        const int kx = c & 1, ky = (c >> 1) & 1, kz = (c >> 2) & 1;
        for (int k = 0; k < ChildSide; k++) {
            for (int j = 0; j < ChildSide; j++) {
                for (int i = 0; i < ChildSide; i++) {
                    // The child sample in parent units is (p + h / 2), h the odd parities.
                    const int px = CellSize * x + (i >> 1) + 4 * kx, py = CellSize * y + (j >> 1) + 4 * ky,
                              pz = CellSize * z + (k >> 1) + 4 * kz;
                    const int hx = i & 1, hy = j & 1, hz = k & 1;
                    int Value;
                    if (hx + hy + hz == 0) {
                        // A child sample lying on a parent sample is smoothed with half the weight
                        // on the centre. With 40000 at the centre and five neighbours, and 28000
                        // at the sixth, the mean is 39000 and the stored value 45232.
                        Value = (6 * Around.At(px, py, pz) + Around.At(px - 1, py, pz) + Around.At(px + 1, py, pz) +
                                 Around.At(px, py - 1, pz) + Around.At(px, py + 1, pz) + Around.At(px, py, pz - 1) +
                                 Around.At(px, py, pz + 1)) /
                                12;
                    } else {
                        // Between parent samples the mean runs over the 2, 4 or 8 parents that
                        // surround the position. For one odd axis, 30000 and 40000 give 35000,
                        // stored as 37232.
                        int Sum = 0, n = 0;
                        for (int dz = 0; dz <= hz; dz++) {
                            for (int dy = 0; dy <= hy; dy++) {
                                for (int dx = 0; dx <= hx; dx++) {
                                    Sum += Around.At(px + dx, py + dy, pz + dz);
                                    n++;
                                }
                            }
                        }
                        Value = Sum / n;
                    }
                    Kid->Vox[VolumeCell::Index(i, j, k)] = Doubled(Value);
                }
            }
        }
        Kid->Compact(true, true);
    }
    return Parent;
}
