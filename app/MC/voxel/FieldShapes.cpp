// The field-shape engine: finds the cells a density field reaches (a flood fill over cell
// boundaries, or a coarse box scan), backs them up, runs the per-cell kernel over them on the
// workers and settles their storage and dirty marks on the main thread.
#include "app/MC/voxel/FieldShapes.h"

#include "app/MC/voxel/FieldFunctions.h"
#include "app/MC/voxel/VolumeBitSet.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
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

// A field function with the bounds FieldBounds knows of it.
struct FnField {
    static constexpr bool RowProbes = false;
    VoxFieldFunc Fn;
    float operator()(const cVec3 &p) const { return Fn(p); }
    bool Bounds(const cVec3 &Min, const cVec3 &Max, float &Lo, float &Hi) const { return FieldBounds(Fn, Min, Max, Lo, Hi); }
};

// One sphere of a merged batch, its parameters held here rather than in the globals (finite,
// R2 and B above 0). Its bounds over a box come from the box's nearest and farthest points,
// without roots: the flood only skips by them what its probes would find at 0 or below (or
// all at 1 and above), so any bounds that hold give its result.
struct SphereField {
    static constexpr bool RowProbes = true;
    cVec3 c;
    float R2, B;
    float Limit; // ProbeLimit(R2, B)
    float operator()(const cVec3 &p) const { return SphereValueAt(p, c, R2, B); }
    bool Bounds(const cVec3 &Min, const cVec3 &Max, float &Lo, float &Hi) const {
        float Near = 0, Far = 0;
        for (int a = 0; a < 3; a++) {
            const float l = Min[a] - c[a], h = Max[a] - c[a];
            const float n = l > 0 ? l : (h < 0 ? -h : 0.0f), f = std::max(-l, h);
            Near += n * n;
            Far += f * f;
        }
        // The squared distances' float rounding is some 1e-7 of them; the margins are far wider.
        const float k = 0.5f / B;
        Hi = 0.5f + k * (1.0f - Near * (1.0f - 1e-4f) / R2) + 1e-3f;
        Lo = 0.5f + k * (1.0f - Far * (1.0f + 1e-4f) / R2) - 1e-3f;
        return true;
    }
    // The first i of 0, iStep, .. 8 whose probe at (x0 + i, y, z) is above 0, or -1. A probe is
    // above 0 just when its squared distance is at most Limit; along the row that distance falls
    // up to c.x and then rises, so the lattice points on either side of c.x tell whether any is.
    int FirstPositive(int x0, int y, int z, int iStep) const {
        auto Reaches = [&](int i) { return (cVec3(float(x0 + i), float(y), float(z)) - c).LengthSq() <= Limit; };
        if (iStep >= 8) {
            return Reaches(0) ? 0 : (Reaches(8) ? 8 : -1);
        }
        int a = 0;
        while (a + iStep <= 8 && float(x0 + a + iStep) <= c.x) {
            a += iStep;
        }
        if (!Reaches(a) && !(a + iStep <= 8 && Reaches(a + iStep))) {
            return -1;
        }
        for (int i = 0; i <= 8; i += iStep) {
            if (Reaches(i)) {
                return i;
            }
        }
        return -1;
    }
};

// The largest squared distance whose sphere probe is above 0 (-1 for none): the probe falls
// with the distance, so a bisection over the floats finds it.
float ProbeLimit(float R2, float B) {
    auto Above = [&](float D2) { return FieldToProbe(SphereValueOfSq(D2, R2, B)) > 0; };
    if (!Above(0.0f)) {
        return -1.0f;
    }
    uint32_t Lo = 0, Hi = 0x7f800000u; // 0 is above, infinity is not
    while (Hi - Lo > 1) {
        const uint32_t Mid = Lo + (Hi - Lo) / 2;
        (Above(std::bit_cast<float>(Mid)) ? Lo : Hi) = Mid;
    }
    return std::bit_cast<float>(Lo);
}

// The flood fill's state of one shape call: the queue of cells, the queued set, the probe
// rules and the cells the field touches.
template <class Field, class Set, class Out> struct Flood {
    VolumeObject &o;
    Field Fn;
    Out &Touched;
    int Budget;
    int Step;
    bool OnlyChanges, FromBackup, Absolute;
    int Mode;
    DynArray<tri_int> &Queue;
    Set &Queued;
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
            const bool Bounded = !OnlyChanges && Fn.Bounds(cVec3(float(bx), float(by), float(bz)),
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
                    if constexpr (Field::RowProbes) {
                        if (Max == 0) {
                            // The loop below from the row's first probe above 0 on.
                            const int Hit = Fn.FirstPositive(bx, by + j, bz + k, iStep);
                            if (Hit < 0) {
                                continue;
                            }
                            Max = 1;
                            Faces |= FacesOf(Hit, j, k);
                            if (k < 8) {
                                Faces |= 1u | 2u | 4u | 8u | 32u;
                                Settled = true;
                                continue;
                            }
                            for (int i = Hit + iStep; i <= 8; i += iStep) {
                                Faces |= FacesOf(i, j, k);
                            }
                            continue;
                        }
                    }
                    if (Bounded && Edge && Max == 0 &&
                        Fn.Bounds(cVec3(float(bx), float(by + j), float(bz + k)),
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
    DynArray<tri_int> Queue;
    VolumeBitSet Queued;
    Flood<FnField, VolumeBitSet, VoxCellList> f{*this,   FnField{fn}, Touched, fn == vc_LongStrokeField ? LongBudget : CellBox,
                                                ProbeStep(*this), OnlyChanges, !UseTemp, false, Subtract, Queue, Queued, {}};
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
    DynArray<tri_int> Queue;
    VolumeBitSet Queued;
    Flood<FnField, VolumeBitSet, VoxCellList> f{*this,  FnField{fn}, Touched, fn == vc_LongStrokeField ? LongBudget : CellListBudget,
                                                ProbeStep(*this), OnlyChanges, !UseTemp, true, Subtract, Queue, Queued, {}};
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
    const uint16_t *Stored = (__atomic_load_n(&Cell->Flags, __ATOMIC_RELAXED) & VolumeCell::FillPending) == 0 ? Cell->Vox : nullptr;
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
    // Neighbours' workers read this byte while the shape grows: only atomic changes, and only of
    // the summary bits.
    const uint8_t Kept = uint8_t(Scratch.Flags & Summary);
    __atomic_and_fetch(&Cell->Flags, uint8_t(~Summary | Kept), __ATOMIC_RELAXED);
    __atomic_or_fetch(&Cell->Flags, uint8_t(Kept | (Changed ? VolumeCell::Dirty : 0)), __ATOMIC_RELAXED);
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

// ---- many spheres of one radius in one pass

namespace {
// The queued cells of one small sphere's flood: a cube of cells around its seed. A cell outside
// it counts as queued and marks the cube as too small.
struct LocalCells {
    tri_int Origin{0, 0, 0};
    int Side = 0;
    std::vector<uint8_t> Bits;
    bool Overflow = false;
    int At(const tri_int &c) const {
        const int x = c.x - Origin.x, y = c.y - Origin.y, z = c.z - Origin.z;
        if (x < 0 || y < 0 || z < 0 || x >= Side || y >= Side || z >= Side) {
            return -1;
        }
        return (z * Side + y) * Side + x;
    }
    bool get(const tri_int &c) {
        const int i = At(c);
        if (i < 0) {
            Overflow = true;
            return true;
        }
        return Bits[size_t(i)] != 0;
    }
    void set(const tri_int &c, bool On) {
        const int i = At(c);
        if (i >= 0) {
            Bits[size_t(i)] = On ? 1 : 0;
        }
    }
};

// A cell a sphere's flood touched: the cell's key, the sphere's index and the cell's place in
// that flood. The sphere-by-sphere merge meets the pairs in the order of (Sphere, Step).
struct SpherePair {
    uint64_t Key;
    uint32_t Sphere, Step;
    uint64_t Seq() const { return uint64_t(Sphere) << 32 | Step; }
};

// Cell coordinates within +-2^20 in 21 bits each.
constexpr int KeyBits = 21, KeyBias = 1 << 20;
inline uint64_t PackCell(int x, int y, int z) {
    return uint64_t(z + KeyBias) << (2 * KeyBits) | uint64_t(y + KeyBias) << KeyBits | uint64_t(x + KeyBias);
}
inline tri_int UnpackCell(uint64_t k) {
    constexpr uint64_t Mask = (uint64_t(1) << KeyBits) - 1;
    return tri_int{int(k & Mask) - KeyBias, int((k >> KeyBits) & Mask) - KeyBias, int(k >> (2 * KeyBits)) - KeyBias};
}

struct PairSink {
    std::vector<SpherePair> *Out;
    uint32_t Sphere, Steps;
    bool *Far; // set for a cell beyond the packed range
    void Add(const tri_DWORD &k) {
        const int x = int(k.V1), y = int(k.V2), z = int(k.V3);
        if (std::abs(x) >= KeyBias || std::abs(y) >= KeyBias || std::abs(z) >= KeyBias) {
            *Far = true;
            return;
        }
        Out->push_back(SpherePair{PackCell(x, y, z), Sphere, Steps++});
    }
};

// The cells of one batch with their spheres: Pairs[Begin, End) in merge order.
struct SphereRun {
    uint32_t Begin, End;
    VolumeCell *Cell;
    int Marks;        // dirty marks the sphere-by-sphere merge would have made
    uint64_t DirtyAt; // the pair that made the first of them (its Seq)
};

constexpr int SpheresPerChunk = 1024;

// floor and ceil of a float well within the int range (the library's calls cost more than the
// rows they bound).
inline int FloorInt(float v) {
    const int t = int(v);
    return t - (float(t) > v ? 1 : 0);
}
inline int CeilInt(float v) {
    const int t = int(v);
    return t + (float(t) < v ? 1 : 0);
}
} // namespace

void MergeSpheres(VolumeObject &o, const cVec3 *Centres, int Count, float Radius) {
    auto OneByOne = [&](int From) {
        for (int i = From; i < Count; i++) {
            o.CreateSphere(Centres[i], Radius, false, false);
        }
    };
    if (Count <= 0 || !std::isfinite(Radius) || !(Radius > 0)) {
        return; // each sphere would be refused
    }
    const float R2 = Radius * Radius, B = float(o.BorderWidth) / Radius;
    // Beyond Reach the field is below 0 (1 - d^2 / R^2 < -B), half a voxel of margin for rounding.
    const float Reach = Radius * std::sqrt(1.0f + B) + 0.5f, Reach2 = Reach * Reach;
    const int cs = o.CellSize;
    // The flood of a sphere queues only cells next to those it reaches.
    const int Around = std::isfinite(Reach) ? int(std::ceil(Reach / float(cs))) + 3 : 1000;
    // Tiny radii (whose fields may not be numbers) and large ones take the general path.
    if (!(B > 0) || !std::isfinite(B) || !(R2 >= std::numeric_limits<float>::min()) || cs != VolumeCell::CellSize ||
        Around > 16 || o.HeldMarks != nullptr) {
        OneByOne(0);
        return;
    }
    const int Step = ProbeStep(o);
    const float Limit = ProbeLimit(R2, B);
    const int Budget = GetSphereValue == vc_LongStrokeField ? LongBudget : CellBox;
    const int Chunks = (Count + SpheresPerChunk - 1) / SpheresPerChunk;
    std::vector<std::vector<SpherePair>> Found(static_cast<size_t>(Chunks));
    std::vector<uint8_t> Overflow(size_t(Chunks), 0);
    std::vector<SpherePair> Pairs;
    std::vector<SphereRun> Runs;
    try {
        tbb::parallel_for(tbb::blocked_range<int>(0, Chunks, 1), [&](const tbb::blocked_range<int> &r) {
            DynArray<tri_int> Queue;
            LocalCells Queued;
            Queued.Side = 2 * Around + 1;
            Queued.Bits.assign(size_t(Queued.Side) * Queued.Side * Queued.Side, 0);
            for (int Chunk = r.begin(); Chunk != r.end(); Chunk++) {
                std::vector<SpherePair> &Out = Found[size_t(Chunk)];
                const int Last = std::min(Count, (Chunk + 1) * SpheresPerChunk);
                for (int i = Chunk * SpheresPerChunk; i < Last; i++) {
                    const cVec3 c = Centres[i];
                    if (!IsFinite3(c)) {
                        continue;
                    }
                    // The seed as CreateFuncShape takes it from the sphere's box.
                    const AABoundBox Box{c - cVec3(Radius, Radius, Radius), c + cVec3(Radius, Radius, Radius)};
                    if (!IsFinite3(Box.Min) || !IsFinite3(Box.Max)) {
                        continue;
                    }
                    const cVec3 Centre = (Box.Min + Box.Max) * 0.5f;
                    AABoundBox Seed = Box;
                    if (o.SimplePen != 0) {
                        Seed = {Centre, Centre};
                    }
                    if (!WithinKeys(Seed.Min) || !WithinKeys(Seed.Max)) {
                        continue;
                    }
                    auto Middle = [cs](float Lo, float Hi) {
                        return (int(std::floor(Lo / float(cs))) + int(std::floor(Hi / float(cs)))) / 2;
                    };
                    const tri_int s{Middle(Seed.Min.x, Seed.Max.x), Middle(Seed.Min.y, Seed.Max.y),
                                    Middle(Seed.Min.z, Seed.Max.z)};
                    Queue.Clear();
                    Queued.Origin = tri_int{s.x - Around, s.y - Around, s.z - Around};
                    bool Far = false;
                    PairSink Sink{&Out, uint32_t(i), 0, &Far};
                    Flood<SphereField, LocalCells, PairSink> f{o,     SphereField{c, R2, B, Limit}, Sink, Budget, Step, false, false,
                                                               false, 0,                     Queue, Queued, {}};
                    f.Push(s);
                    for (const auto &d : FaceStep) {
                        f.Push(tri_int{s.x + d[0], s.y + d[1], s.z + d[2]});
                    }
                    f.Run();
                    for (int q = 0; q < Queue.Count(); q++) {
                        Queued.set(Queue[q], false);
                    }
                    Queued.Overflow |= Far;
                }
                Overflow[size_t(Chunk)] = Queued.Overflow ? 1 : 0;
                Queued.Overflow = false;
            }
        });
        if (std::find(Overflow.begin(), Overflow.end(), uint8_t(1)) != Overflow.end()) {
            OneByOne(0);
            return;
        }
        std::vector<size_t> Offset(size_t(Chunks) + 1, 0);
        for (int c = 0; c < Chunks; c++) {
            Offset[size_t(c) + 1] = Offset[size_t(c)] + Found[size_t(c)].size();
        }
        const size_t Total = Offset.back();
        if (Total == 0) {
            return;
        }
        if (Total >= size_t(UINT32_MAX)) {
            OneByOne(0);
            return;
        }
        Pairs.resize(Total);
        tbb::parallel_for(0, Chunks, [&](int c) {
            std::copy(Found[size_t(c)].begin(), Found[size_t(c)].end(), Pairs.begin() + std::ptrdiff_t(Offset[size_t(c)]));
            std::vector<SpherePair>().swap(Found[size_t(c)]);
        });
        // Each cell's pairs together, in merge order (a flood meets a cell once).
        tbb::parallel_sort(Pairs.begin(), Pairs.end(), [](const SpherePair &a, const SpherePair &b) {
            return a.Key != b.Key ? a.Key < b.Key : a.Sphere < b.Sphere;
        });
        for (size_t n = 0; n < Total;) {
            size_t e = n + 1;
            while (e < Total && Pairs[e].Key == Pairs[n].Key) {
                e++;
            }
            Runs.push_back(SphereRun{uint32_t(n), uint32_t(e), nullptr, 0, 0});
            n = e;
        }
    } catch (const std::bad_alloc &) {
        comms::CoreWarning("Sphere merge: no memory for a batch of %d; merging one by one", Count);
        OneByOne(0);
        return;
    }
    // Cells are made and backed up in the order the spheres first reach them.
    std::vector<uint32_t> ByFirst(Runs.size());
    for (size_t n = 0; n < Runs.size(); n++) {
        ByFirst[n] = uint32_t(n);
    }
    std::sort(ByFirst.begin(), ByFirst.end(),
              [&](uint32_t a, uint32_t b) { return Pairs[Runs[a].Begin].Seq() < Pairs[Runs[b].Begin].Seq(); });
    bool Plain = true;
    for (uint32_t n : ByFirst) {
        SphereRun &r = Runs[n];
        const tri_int k = UnpackCell(Pairs[r.Begin].Key);
        r.Cell = o.GetCell(k.x, k.y, k.z, true, true, false);
        if (r.Cell != nullptr && (r.Cell->Temp != nullptr || r.Cell->Side != CellSide)) {
            Plain = false;
        }
    }
    if (!Plain) {
        OneByOne(0); // the cells made so far are the ones these spheres would have made first
        return;
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Runs.size(), 16), [&](const tbb::blocked_range<size_t> &rr) {
        uint16_t v[VolumeCell::NumSamples];
        for (size_t n = rr.begin(); n != rr.end(); n++) {
            SphereRun &r = Runs[n];
            VolumeCell *Cell = r.Cell;
            if (Cell == nullptr) {
                continue;
            }
            const tri_int k = UnpackCell(Pairs[r.Begin].Key);
            const int bx = cs * k.x, by = cs * k.y, bz = cs * k.z;
            if (Cell->Vox != nullptr && (Cell->Flags & VolumeCell::FillPending) == 0) {
                std::copy(Cell->Vox, Cell->Vox + VolumeCell::NumSamples, v);
            } else {
                std::fill(v, v + VolumeCell::NumSamples, Cell->Uniform);
            }
            // Calls Visit(first index of the row, x0, x1, y, z) for the rows of samples within
            // Reach of c: only those take more than 0 from its sphere.
            auto Ball = [&](const cVec3 &c, auto &&Visit) {
                int Lo[3], Hi[3];
                const int Base[3] = {bx, by, bz};
                for (int a = 0; a < 3; a++) {
                    Lo[a] = std::max(0, CeilInt(c[a] - Reach) - Base[a]);
                    Hi[a] = std::min(CellSide - 1, FloorInt(c[a] + Reach) - Base[a]);
                }
                for (int z = Lo[2]; z <= Hi[2]; z++) {
                    const float dz = float(bz + z) - c.z;
                    for (int y = Lo[1]; y <= Hi[1]; y++) {
                        const float dy = float(by + y) - c.y, Rest = Reach2 - dz * dz - dy * dy;
                        if (!(Rest >= 0)) {
                            continue;
                        }
                        const float h = std::sqrt(Rest);
                        const int x0 = std::max(Lo[0], CeilInt(c.x - h) - bx);
                        const int x1 = std::min(Hi[0], FloorInt(c.x + h) - bx);
                        Visit(VolumeCell::Index(0, y, z), x0, x1, y, z);
                    }
                }
            };
            // FieldToSample of a finite value, without branches.
            auto ToSample = [](float f) { return uint16_t(int(std::min(std::max(f, 0.0f), 1.0f) * 65535.0f)); };
            // The first sphere that raises a sample: until then the samples are the stored ones.
            // A dirty cell is marked by every sphere, changed or not.
            const bool WasDirty = (Cell->Flags & VolumeCell::Dirty) != 0;
            int FirstChange = -1;
            for (uint32_t p = r.Begin; p < r.End && FirstChange < 0 && !WasDirty; p++) {
                const cVec3 c = Centres[Pairs[p].Sphere];
                bool Up = false;
                Ball(c, [&](int n0, int x0, int x1, int y, int z) {
                    for (int x = x0; x <= x1; x++) {
                        const cVec3 q(float(bx + x), float(by + y), float(bz + z));
                        Up |= ToSample(SphereValueAt(q, c, R2, B)) > v[n0 + x];
                    }
                });
                if (Up) {
                    FirstChange = int(p - r.Begin);
                }
            }
            if (WasDirty || FirstChange >= 0) {
                // The union takes each sample's value from its nearest centre (the field falls
                // with the distance, rounding included): one field value per sample.
                float Near[VolumeCell::NumSamples];
                std::fill(Near, Near + VolumeCell::NumSamples, std::numeric_limits<float>::infinity());
                // Whole rows of the sphere's box: a sample beyond its reach gets a distance whose
                // field is 0, which changes no maximum.
                for (uint32_t p = r.Begin + uint32_t(std::max(0, FirstChange)); p < r.End; p++) {
                    const cVec3 c = Centres[Pairs[p].Sphere];
                    float Dx2[CellSide];
                    for (int x = 0; x < CellSide; x++) {
                        const float dx = float(bx + x) - c.x;
                        Dx2[x] = dx * dx;
                    }
                    const int y0 = std::max(0, CeilInt(c.y - Reach) - by), y1 = std::min(CellSide - 1, FloorInt(c.y + Reach) - by);
                    const int z0 = std::max(0, CeilInt(c.z - Reach) - bz), z1 = std::min(CellSide - 1, FloorInt(c.z + Reach) - bz);
                    for (int z = z0; z <= z1; z++) {
                        const float dz = float(bz + z) - c.z, dz2 = dz * dz;
                        for (int y = y0; y <= y1; y++) {
                            const float dy = float(by + y) - c.y, dy2 = dy * dy;
                            float *Row = Near + VolumeCell::Index(0, y, z);
                            for (int x = 0; x < CellSide; x++) {
                                Row[x] = std::min(Row[x], Dx2[x] + dy2 + dz2); // as LengthSq adds
                            }
                        }
                    }
                }
                bool Up = false;
                for (int n = 0; n < VolumeCell::NumSamples; n++) {
                    if (Near[n] != std::numeric_limits<float>::infinity()) {
                        const uint16_t F = ToSample(SphereValueOfSq(Near[n], R2, B));
                        Up |= F > v[n];
                        v[n] = std::max(v[n], F);
                    }
                }
                if (Up && FirstChange < 0) {
                    FirstChange = 0; // a dirty cell's first change; only the flag needs it
                }
            }
            // The compact form each sphere's pass leaves: an array only while the samples differ.
            bool Same = true;
            bool In = false, Out = false;
            for (int i = 0; i < VolumeCell::NumSamples; i++) {
                Same &= v[i] == v[0];
                const bool Inside = (v[i] & 0x8000) != 0;
                In |= Inside;
                Out |= !Inside;
            }
            if (!Same && Cell->Vox == nullptr) {
                comms::cSpinLockGuard Guard(&vc_CellMutex3);
                Cell->Vox = o.AllocVox(false);
            }
            if (!Same && Cell->Vox == nullptr) {
                continue; // its array could not be had: the cell stays as it was
            }
            if (Same && Cell->Vox != nullptr) {
                comms::cSpinLockGuard Guard(&vc_CellMutex3);
                o.FreeVox(Cell->Vox);
                Cell->Vox = nullptr;
            }
            if (!Same) {
                std::copy(v, v + VolumeCell::NumSamples, Cell->Vox);
            }
            constexpr uint8_t Cleared = VolumeCell::HasOutside | VolumeCell::HasInside | VolumeCell::UniformKept |
                                        VolumeCell::MadeExplicit | VolumeCell::FillPending;
            Cell->Flags &= uint8_t(~Cleared);
            Cell->Flags |= (In ? VolumeCell::HasInside : 0) | (Out ? VolumeCell::HasOutside : 0);
            Cell->Uniform = v[0];
            if (FirstChange >= 0) {
                Cell->Flags |= VolumeCell::Dirty;
            }
            const int Passes = int(r.End - r.Begin);
            r.Marks = WasDirty ? Passes : (FirstChange >= 0 ? Passes - FirstChange : 0);
            r.DirtyAt = Pairs[WasDirty ? r.Begin : r.Begin + uint32_t(std::max(0, FirstChange))].Seq();
        }
    });
    // Dirty marks in the order the passes would have made them; repeats only restamp.
    std::vector<uint32_t> Marked;
    for (size_t n = 0; n < Runs.size(); n++) {
        if (Runs[n].Marks > 0) {
            Marked.push_back(uint32_t(n));
        }
    }
    std::sort(Marked.begin(), Marked.end(), [&](uint32_t a, uint32_t b) { return Runs[a].DirtyAt < Runs[b].DirtyAt; });
    for (uint32_t n : Marked) {
        const SphereRun &r = Runs[n];
        const tri_int k = UnpackCell(Pairs[r.Begin].Key);
        o.MarkDirtyCell(k.x, k.y, k.z, false);
        if (r.Marks > 1) {
            o.TouchDirtyCell(r.Cell, r.Marks - 1);
        }
    }
    // The globals as the last sphere's shape call leaves them.
    for (int i = Count - 1; i >= 0; i--) {
        if (IsFinite3(Centres[i])) {
            const AABoundBox Box{Centres[i] - cVec3(Radius, Radius, Radius), Centres[i] + cVec3(Radius, Radius, Radius)};
            vo_SphereCenter = Centres[i];
            vo_SphereRadius2 = R2;
            vo_Border = B;
            global_vc_fn = GetSphereValue;
            global_vc_Pos = Centres[i];
            global_vc_Subtract = 0;
            global_vc_add = false;
            const cVec3 Centre = (Box.Min + Box.Max) * 0.5f;
            global_vc_minp = o.SimplePen != 0 ? Centre : Box.Min;
            global_vc_maxp = o.SimplePen != 0 ? Centre : Box.Max;
            break;
        }
    }
}
