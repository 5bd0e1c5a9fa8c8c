// The field-shape engine: finds the cells a density field reaches (a flood fill over cell
// boundaries, or a coarse box scan), backs them up, runs the per-cell kernel over them on the
// workers and settles their storage and dirty marks on the main thread.
#include "app/MC/FieldShapes.h"

#include "app/MC/FieldFunctions.h"
#include "app/MC/VolumeBitSet.h"
#include "app/MC/VolumeObject.h"
#include "app/tools/SurfaceModificator.h"

#include <algorithm>
#include <cmath>
#include <vector>

using comms::cList;
using comms::cVec2;
using comms::cVec3;

VoxFieldFunc vc_LongStrokeField = GetSphereSegValue;

namespace {

constexpr int CellSide = VolumeCell::SideN;
constexpr int CellBox = 150000, CellListBudget = 300000, LongBudget = 3000000;
// Beyond this a cell coordinate (in voxels) no longer fits the cell keys.
constexpr float FarVoxel = 1.0e9f;

// Face bits of a boundary probe: -X, +X, -Y, +Y, -Z, +Z.
constexpr int FaceStep[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

unsigned FacesOf(int i, int j, int k) {
    return (i == 0 ? 1u : 0u) | (i == 8 ? 2u : 0u) | (j == 0 ? 4u : 0u) | (j == 8 ? 8u : 0u) | (k == 0 ? 16u : 0u) |
           (k == 8 ? 32u : 0u);
}

bool IsFinite3(const cVec3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool WithinKeys(const cVec3 &v) { return std::fabs(v.x) < FarVoxel && std::fabs(v.y) < FarVoxel && std::fabs(v.z) < FarVoxel; }

// The kernel table: the stored sample S combined with the field's sample F.
inline uint16_t CombineSample(uint16_t S, uint16_t F, int Mode, bool Add) {
    if (Mode == 0) {
        return std::max(S, F);
    }
    if (Add) {
        return S > F ? uint16_t(S - F) : uint16_t(0);
    }
    return Mode == 1 ? std::min(S, uint16_t(65535 - F)) : std::min(S, F);
}

// The flood fill's state of one shape call: the queue of cells, the queued set, the probe
// rules and the cells the field touches.
struct Flood {
    VolumeObject &o;
    VoxFieldFunc Fn;
    VoxCellList &Touched;
    int Budget;
    int Step;
    bool OnlyChanges, FromBackup, Absolute;
    int Mode;
    DynArray<tri_int> Queue;
    VolumeBitSet Queued;
    VOCellCash Cache;

    void Push(const tri_int &c) {
        if (Queue.Count() < Budget && !Queued.get(c)) {
            Queued.set(c, true);
            Queue.Add(c);
        }
    }

    // The probe at voxel (x, y, z), as the flood fill compares it.
    int Probe(int x, int y, int z) {
        const int P = FieldToProbe(Fn(cVec3(float(x), float(y), float(z))));
        if (!OnlyChanges) {
            return P;
        }
        int S = o.GetPreciseValue(x, y, z, Cache, FromBackup);
        if (Absolute) {
            // Seeded from cells: any difference counts, complemented for every carving mode.
            if (Mode != 0) {
                S = 65535 - S;
            }
            const int d = std::abs(P - S);
            return d < 2 ? 0 : d;
        }
        if (Mode == 1) {
            S = 65535 - S;
        }
        const int d = P - S;
        return d <= 1 ? 0 : d;
    }

    void Run() {
        const int cs = o.CellSize;
        for (int h = 0; h < Queue.Count(); h++) {
            const tri_int c = Queue[h];
            const int bx = c.x * cs, by = c.y * cs, bz = c.z * cs;
            float Lo = 0, Hi = 0;
            const bool Bounded = !OnlyChanges && FieldBounds(Fn, cVec3(float(bx), float(by), float(bz)),
                                                             cVec3(float(bx + 8), float(by + 8), float(bz + 8)), Lo, Hi);
            if (Bounded && Hi <= 0.0f) {
                continue; // every probe would be 0 or less
            }
            int Max = 0;
            unsigned Faces = 0;
            bool Settled = false;
            if (Bounded && Lo >= 1.0f) {
                // Every probe is 65535: the first one already reaches all six faces.
                Max = 65535;
                Faces = 63;
                Settled = true;
            }
            for (int k = 0; k <= 8 && !Settled; k += Step) {
                const bool kEdge = k == 0 || k == 8;
                for (int j = 0; j <= 8 && !Settled; j += Step) {
                    const bool Edge = kEdge || j == 0 || j == 8;
                    // Inside rows only their two ends lie on the boundary.
                    const int iStep = Edge ? Step : 8;
                    if (Bounded && Edge && Max == 0 &&
                        FieldBounds(Fn, cVec3(float(bx), float(by + j), float(bz + k)),
                                    cVec3(float(bx + 8), float(by + j), float(bz + k)), Lo, Hi) &&
                        Hi <= 0.0f) {
                        continue; // no probe of this row is above 0
                    }
                    for (int i = 0; i <= 8 && !Settled; i += iStep) {
                        if (Max != 0) {
                            Faces |= FacesOf(i, j, k);
                            continue;
                        }
                        Max = std::max(Max, Probe(bx + i, by + j, bz + k));
                        if (Max != 0) {
                            // From here on only the faces of the probes count. Below the top
                            // layer, the layers still to come reach every face but -Z.
                            Faces |= FacesOf(i, j, k);
                            if (k < 8) {
                                Faces |= 1u | 2u | 4u | 8u | 32u;
                                Settled = true;
                            }
                        }
                    }
                }
            }
            if (Max == 0) {
                continue;
            }
            Touched.Add(tri_DWORD{uint32_t(c.x), uint32_t(c.y), uint32_t(c.z)});
            for (int f = 0; f < 6; f++) {
                if ((Faces & (1u << f)) != 0) {
                    Push(tri_int{c.x + FaceStep[f][0], c.y + FaceStep[f][1], c.z + FaceStep[f][2]});
                }
            }
        }
    }
};

int ProbeStep(const VolumeObject &o) {
    const float r = std::min(SurfaceModificator::PrevR, SurfaceModificator::Radius) / o.Scale;
    return r < 1.0f ? 1 : (r < 4.0f ? 2 : 4);
}

} // namespace

void PromoteTemp(VolumeObject &o, VolumeCell &Cell) {
    if (Cell.Temp != nullptr) {
        if (Cell.Vox != nullptr) {
            o.FreeVox(Cell.Vox);
        }
        Cell.Vox = Cell.Temp;
        Cell.Temp = nullptr;
        Cell.Uniform = Cell.Vox[0];
        Cell.Flags &= uint8_t(~VolumeCell::FillPending);
    }
    if ((Cell.Flags & VolumeCell::UniformKept) != 0) {
        if (Cell.Vox != nullptr) {
            o.FreeVox(Cell.Vox);
            Cell.Vox = nullptr;
        }
        Cell.Flags &= uint8_t(~VolumeCell::UniformKept);
    }
}

namespace {
// The sample F the field gives every sample position of the cell at (bx, by, bz) when its bounds
// put the whole cell at 1 or above (65535) or at 0 or below (0).
bool SettledCell(VoxFieldFunc Fn, int bx, int by, int bz, uint16_t &F) {
    float Lo = 0, Hi = 0;
    if (!FieldBounds(Fn, cVec3(float(bx), float(by), float(bz)),
                     cVec3(float(bx + CellSide - 1), float(by + CellSide - 1), float(bz + CellSide - 1)), Lo, Hi)) {
        return false;
    }
    F = Lo >= 1.0f ? uint16_t(65535) : uint16_t(0);
    return Lo >= 1.0f || Hi <= 0.0f;
}

// A uniform cell under such a field stays uniform: the kernel settles it without an array.
bool SettlesUniform(const VolumeObject &o, const VolumeCell &Cell, int x, int y, int z, uint16_t &F) {
    return Cell.Vox == nullptr && (Cell.Flags & VolumeCell::FillPending) == 0 &&
           SettledCell(global_vc_fn, o.CellSize * x, o.CellSize * y, o.CellSize * z, F);
}

// Preparation, parallel kernels and finalisation over the touched cells (steps shared by both
// flood-filled shapes).
void ApplyTouched(VolumeObject &o, VoxCellList &Touched, int Mode, bool UseTemp) {
    // The cells found here, so that the finalisation need not look them up again (cells never
    // move while the shape runs). Main thread.
    static std::vector<VolumeCell *> Found;
    Found.assign(size_t(Touched.Count()), nullptr);
    for (int n = 0; n < Touched.Count(); n++) {
        const tri_DWORD &k = Touched[n];
        VolumeCell *Cell = o.GetCell(int(k.V1), int(k.V2), int(k.V3), true, true, false);
        if (Cell == nullptr) {
            continue;
        }
        Found[size_t(n)] = Cell;
        uint16_t F = 0;
        if (UseTemp) {
            if (Cell->Temp == nullptr) {
                Cell->Temp = o.AllocVox(true);
            }
        } else if (!SettlesUniform(o, *Cell, int(k.V1), int(k.V2), int(k.V3), F)) {
            Cell->Explicit(1, false);
        }
    }
    o.Perform_MT_Operation(Touched, UseTemp ? &VolumeObject::AsCellOp<&VolumeObject::CreateFuncShapeInCellUsingTemp>
                                            : &VolumeObject::AsCellOp<&VolumeObject::CreateFuncShapeInCell>);
    for (int n = 0; n < Touched.Count(); n++) {
        const int x = int(Touched[n].V1), y = int(Touched[n].V2), z = int(Touched[n].V3);
        // A cell the preparation could not make may have been made by its kernel.
        VolumeCell *Cell = Found[size_t(n)] != nullptr ? Found[size_t(n)] : o.GetCell(x, y, z, false, false, false);
        if (Cell == nullptr) {
            continue;
        }
        PromoteTemp(o, *Cell);
        if (Mode == 2) {
            Cell->Flags |= VolumeCell::Locked;
        }
        if ((Cell->Flags & VolumeCell::Dirty) != 0) {
            o.MarkDirtyCell(x, y, z, false);
        }
    }
    if (Mode != 2) {
        return;
    }
    // Intersecting: what the field did not reach is outside the result.
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        VolumeCell *Cell = r->value;
        if ((Cell->Flags & VolumeCell::Locked) != 0) {
            Cell->Flags &= uint8_t(~VolumeCell::Locked);
            continue;
        }
        const int x = int(r->key.V1), y = int(r->key.V2), z = int(r->key.V3);
        o.GetCell(x, y, z, false, true, false);
        Cell->FreeAttributes();
        if (Cell->Vox != nullptr) {
            o.FreeVox(Cell->Vox);
            Cell->Vox = nullptr;
        }
        Cell->Uniform = 0;
        Cell->Flags &= uint8_t(~(VolumeCell::FillPending | VolumeCell::UniformKept));
        Cell->Flags |= VolumeCell::HasOutside | VolumeCell::HasInside | VolumeCell::Dirty;
        o.MarkDirtyCell(x, y, z, false);
    }
}
} // namespace

void VolumeObject::CreateFuncShape(VoxFieldFunc fn, cVec3 pos, const AABoundBox &Box, int Subtract, bool Add,
                                   bool OnlyChanges, bool UseTemp) {
    static VoxCellList Touched;
    Touched.Clear();
    global_vc_fn = fn;
    global_vc_Pos = pos;
    global_vc_Subtract = Subtract;
    global_vc_add = Add;
    if (fn == nullptr || !IsFinite3(Box.Min) || !IsFinite3(Box.Max)) {
        return;
    }
    const cVec3 Centre = (Box.Min + Box.Max) * 0.5f;
    AABoundBox Seed = Box;
    if (SimplePen != 0) {
        Seed = {Centre, Centre};
    } else if ((Box.Max - Box.Min).Length() > 1000.0f) {
        Seed = {Centre - cVec3(20, 20, 20), Centre + cVec3(20, 20, 20)};
    }
    global_vc_minp = Seed.Min;
    global_vc_maxp = Seed.Max;
    if (!WithinKeys(Seed.Min) || !WithinKeys(Seed.Max)) {
        return;
    }
    const float cs = float(CellSize);
    auto Middle = [cs](float Lo, float Hi) {
        return (int(std::floor(Lo / cs)) + int(std::floor(Hi / cs))) / 2;
    };
    const tri_int s{Middle(Seed.Min.x, Seed.Max.x), Middle(Seed.Min.y, Seed.Max.y), Middle(Seed.Min.z, Seed.Max.z)};
    Flood f{*this, fn, Touched, fn == vc_LongStrokeField ? LongBudget : CellBox, ProbeStep(*this), OnlyChanges,
            !UseTemp, false, Subtract, {}, {}, {}};
    f.Push(s);
    for (const auto &d : FaceStep) {
        f.Push(tri_int{s.x + d[0], s.y + d[1], s.z + d[2]});
    }
    f.Run();
    ApplyTouched(*this, Touched, Subtract, UseTemp);
}

void VolumeObject::CreateFuncShape(VoxFieldFunc fn, cList<tri_DWORD> &Seeds, int Subtract, bool Add, bool OnlyChanges,
                                   bool UseTemp) {
    static VoxCellList Touched;
    Touched.Clear();
    global_vc_fn = fn;
    global_vc_Subtract = Subtract;
    global_vc_add = Add;
    if (fn == nullptr) {
        return;
    }
    Flood f{*this,       fn, Touched, fn == vc_LongStrokeField ? LongBudget : CellListBudget, ProbeStep(*this),
            OnlyChanges, !UseTemp, true, Subtract, {}, {}, {}};
    for (const tri_DWORD &k : Seeds) {
        f.Push(tri_int{int(k.V1), int(k.V2), int(k.V3)});
    }
    f.Run();
    ApplyTouched(*this, Touched, Subtract, UseTemp);
}

void VolumeObject::CreateFuncShapeWeighted(VoxWeightedFieldFunc fn, cVec3 pos, const AABoundBox &Box, bool Subtract,
                                           bool Add) {
    static VoxCellList Touched;
    Touched.Clear();
    global_vc_fn2 = fn;
    global_vc_Pos = pos;
    global_vc_Subtract = Subtract ? 1 : 0;
    global_vc_add = Add;
    if (fn == nullptr || !WithinKeys(Box.Min) || !WithinKeys(Box.Max)) {
        return;
    }
    const float B = float(BorderWidth), cs = float(CellSize);
    int Lo[3], Hi[3], n[3];
    for (int a = 0; a < 3; a++) {
        Lo[a] = int(std::floor((Box.Min[a] - B) / cs));
        Hi[a] = int(std::floor((Box.Max[a] + B) / cs));
        n[a] = Hi[a] - Lo[a] + 2;
        if (n[a] > 100 || n[a] < 2) {
            return;
        }
    }
    // The largest value at a block's corner and half-cell points, blocks Lo .. Hi + 1.
    std::vector<float> Grid(size_t(n[0]) * size_t(n[1]) * size_t(n[2]), 0.0f);
    const int h = CellSize / 2;
    for (int z = 0; z < n[2]; z++) {
        for (int y = 0; y < n[1]; y++) {
            for (int x = 0; x < n[0]; x++) {
                const int ox = (Lo[0] + x) * CellSize, oy = (Lo[1] + y) * CellSize, oz = (Lo[2] + z) * CellSize;
                float m = 0.0f;
                for (int c = 0; c < 8; c++) {
                    const cVec2 v = fn(cVec3(float(ox + (c & 1) * h), float(oy + ((c >> 1) & 1) * h),
                                             float(oz + ((c >> 2) & 1) * h)));
                    m = v.x > m ? v.x : m;
                }
                Grid[(size_t(z) * n[1] + y) * n[0] + x] = m;
            }
        }
    }
    auto At = [&](int x, int y, int z) { return Grid[(size_t(z) * n[1] + y) * n[0] + x]; };
    for (int z = 0; z + 1 < n[2]; z++) {
        for (int y = 0; y + 1 < n[1]; y++) {
            for (int x = 0; x + 1 < n[0]; x++) {
                bool Hit = false;
                for (int c = 0; c < 8 && !Hit; c++) {
                    Hit = At(x + (c & 1), y + ((c >> 1) & 1), z + ((c >> 2) & 1)) > 0.0f;
                }
                if (!Hit) {
                    continue;
                }
                const int cx = Lo[0] + x, cy = Lo[1] + y, cz = Lo[2] + z;
                VolumeCell *Cell = GetCell(cx, cy, cz, true, true, false);
                if (Cell == nullptr) {
                    continue;
                }
                Cell->Explicit(1, false);
                Touched.Add(Key(cx, cy, cz));
            }
        }
    }
    Perform_MT_Operation(Touched, &VolumeObject::AsCellOp<&VolumeObject::CreateFuncShapeInCellW>);
    for (int i = 0; i < Touched.Count(); i++) {
        const int x = int(Touched[i].V1), y = int(Touched[i].V2), z = int(Touched[i].V3);
        VolumeCell *Cell = GetCell(x, y, z, false, false, false);
        if (Cell == nullptr) {
            continue;
        }
        if ((Cell->Flags & VolumeCell::UniformKept) != 0) {
            FreeVox(Cell->Vox);
            Cell->Vox = nullptr;
            Cell->Flags &= uint8_t(~VolumeCell::UniformKept);
        }
        if ((Cell->Flags & VolumeCell::Dirty) != 0) {
            MarkDirtyCell(x, y, z, false);
        }
    }
}

// ---- per-cell kernels (worker threads: only this cell is written)

namespace {
constexpr int FieldBlock = 3; // samples per side of a block that the field's bounds settle

// The field's sample of every sample position of the cell at (bx, by, bz), x fastest. A block
// that the field's bounds put wholly at 1 or above (0 or below) takes 65535 (0) unevaluated: the
// samples evaluating it would give.
void CellFieldSamples(VoxFieldFunc Fn, int bx, int by, int bz, uint16_t *F) {
    static_assert(CellSide % FieldBlock == 0);
    auto Settled = [Fn](int x0, int y0, int z0, int Side, uint16_t &Value) {
        float Lo = 0, Hi = 0;
        if (!FieldBounds(Fn, cVec3(float(x0), float(y0), float(z0)),
                         cVec3(float(x0 + Side - 1), float(y0 + Side - 1), float(z0 + Side - 1)), Lo, Hi)) {
            return false;
        }
        Value = Lo >= 1.0f ? uint16_t(65535) : uint16_t(0);
        return Lo >= 1.0f || Hi <= 0.0f;
    };
    uint16_t Value = 0;
    float Lo = 0, Hi = 0;
    const bool Bounded = FieldBounds(Fn, cVec3(float(bx), float(by), float(bz)),
                                     cVec3(float(bx + CellSide - 1), float(by + CellSide - 1), float(bz + CellSide - 1)), Lo, Hi);
    if (!Bounded) {
        for (int k = 0, n = 0; k < CellSide; k++) {
            for (int j = 0; j < CellSide; j++) {
                for (int i = 0; i < CellSide; i++, n++) {
                    F[n] = FieldToSample(Fn(cVec3(float(bx + i), float(by + j), float(bz + k))));
                }
            }
        }
        return;
    }
    if (Lo >= 1.0f || Hi <= 0.0f) {
        std::fill(F, F + VolumeCell::NumSamples, Lo >= 1.0f ? uint16_t(65535) : uint16_t(0));
        return;
    }
    for (int k0 = 0; k0 < CellSide; k0 += FieldBlock) {
        for (int j0 = 0; j0 < CellSide; j0 += FieldBlock) {
            for (int i0 = 0; i0 < CellSide; i0 += FieldBlock) {
                const bool Whole = Settled(bx + i0, by + j0, bz + k0, FieldBlock, Value);
                for (int k = k0; k < k0 + FieldBlock; k++) {
                    for (int j = j0; j < j0 + FieldBlock; j++) {
                        uint16_t *Row = F + VolumeCell::Index(0, j, k);
                        for (int i = i0; i < i0 + FieldBlock; i++) {
                            Row[i] = Whole ? Value : FieldToSample(Fn(cVec3(float(bx + i), float(by + j), float(bz + k))));
                        }
                    }
                }
            }
        }
    }
}
} // namespace

VolumeCell *VolumeObject::CreateFuncShapeInCell(int x, int y, int z) {
    VolumeCell *Cell = GetCell(x, y, z, true, true, true);
    if (Cell == nullptr) {
        return nullptr;
    }
    const VoxFieldFunc Fn = global_vc_fn;
    const int Mode = global_vc_Subtract;
    const bool Add = global_vc_add;
    uint16_t Whole = 0;
    if (SettlesUniform(*this, *Cell, x, y, z, Whole)) {
        // The flags and value that filling, combining and compacting an array would leave.
        const uint16_t New = CombineSample(Cell->Uniform, Whole, Mode, Add);
        constexpr uint8_t Cleared = VolumeCell::HasOutside | VolumeCell::HasInside | VolumeCell::UniformKept |
                                    VolumeCell::MadeExplicit | VolumeCell::FillPending;
        Cell->Flags &= uint8_t(~Cleared);
        Cell->Flags |= (New & 0x8000) != 0 ? VolumeCell::HasInside : VolumeCell::HasOutside;
        if (New != Cell->Uniform) {
            Cell->Flags |= VolumeCell::Dirty;
        }
        Cell->Uniform = New;
        return Cell;
    }
    Cell->Explicit(2, true);
    if (Cell->Vox == nullptr) {
        return Cell; // its array could not be had: the cell stays as it was
    }
    const int bx = CellSize * x, by = CellSize * y, bz = CellSize * z;
    uint16_t F[VolumeCell::NumSamples];
    CellFieldSamples(Fn, bx, by, bz, F);
    bool Changed = false;
    uint16_t *v = Cell->Vox;
    for (int n = 0; n < VolumeCell::NumSamples; n++) {
        const uint16_t New = CombineSample(v[n], F[n], Mode, Add);
        Changed |= New != v[n];
        v[n] = New;
    }
    Cell->Compact(false, true);
    if (Changed) {
        Cell->Flags |= VolumeCell::Dirty;
    }
    return Cell;
}

VolumeCell *VolumeObject::CreateFuncShapeInCellUsingTemp(int x, int y, int z) {
    VolumeCell *Cell = GetCell(x, y, z, true, true, true);
    if (Cell == nullptr || Cell->Temp == nullptr) {
        return Cell;
    }
    const VoxFieldFunc Fn = global_vc_fn;
    const int Mode = global_vc_Subtract;
    const bool Add = global_vc_add;
    const int bx = CellSize * x, by = CellSize * y, bz = CellSize * z;
    // An array still waiting for its fill stands for the uniform value.
    const uint16_t *Stored = (Cell->Flags & VolumeCell::FillPending) == 0 ? Cell->Vox : nullptr;
    uint16_t F[VolumeCell::NumSamples];
    CellFieldSamples(Fn, bx, by, bz, F);
    bool Changed = false;
    for (int n = 0; n < VolumeCell::NumSamples; n++) {
        const uint16_t S = Stored != nullptr ? Stored[n] : Cell->Uniform;
        const uint16_t New = CombineSample(S, F[n], Mode, Add);
        Changed |= New != S;
        Cell->Temp[n] = New;
    }
    VolumeCell Scratch(this);
    Scratch.Vox = Cell->Temp;
    Scratch.Side = uint8_t(CellSide);
    Scratch.Flags = 0;
    Scratch.Compact(false, false);
    Scratch.Vox = nullptr; // borrowed
    constexpr uint8_t Summary = VolumeCell::HasOutside | VolumeCell::HasInside | VolumeCell::UniformKept;
    Cell->Flags = uint8_t((Cell->Flags & ~Summary) | (Scratch.Flags & Summary));
    if (Changed) {
        Cell->Flags |= VolumeCell::Dirty;
    }
    return Cell;
}

VolumeCell *VolumeObject::CreateFuncShapeInCellW(int x, int y, int z) {
    VolumeCell *Cell = GetCell(x, y, z, true, true, true);
    if (Cell == nullptr) {
        return nullptr;
    }
    Cell->Explicit(2, true);
    if (Cell->Vox == nullptr) {
        return Cell;
    }
    const VoxWeightedFieldFunc Fn = global_vc_fn2;
    const int Mode = global_vc_Subtract;
    const int bx = CellSize * x, by = CellSize * y, bz = CellSize * z;
    bool Changed = false;
    uint16_t *v = Cell->Vox;
    for (int k = 0; k < CellSide; k++) {
        for (int j = 0; j < CellSide; j++) {
            for (int i = 0; i < CellSide; i++, v++) {
                const cVec2 aw = Fn(cVec3(float(bx + i), float(by + j), float(bz + k)));
                const float A = aw.x == aw.x ? aw.x : 0.0f, w = aw.y == aw.y ? aw.y : 0.0f;
                const uint16_t S = *v;
                const float s = float(S) / 65535.0f;
                uint16_t New;
                if (Mode != 0) {
                    New = FieldToSample(std::min(1.0f - A, s) * w + s * (1.0f - w));
                } else {
                    New = std::max(S, FieldToSample(std::max(0.0f, A * w + s * (1.0f - w))));
                }
                Changed |= New != S;
                *v = New;
            }
        }
    }
    Cell->Compact(false, true);
    if (Changed) {
        Cell->Flags |= VolumeCell::Dirty;
    }
    return Cell;
}
