// Volume smoothing, pinch and radius hiding: the brush box with its temporary arrays, the two
// gathering kernels, the commits between passes and the hidden-flag brush, with their
// symmetric forms.
#include "app/MC/voxel/VolumeSmoothing.h"

#include "app/MC/voxel/FieldShapes.h"
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using comms::cList;
using comms::cMat4;
using comms::cVec3;
using GP = GeneralPen;
using SM = SurfaceModificator;

// The kernels receive only cell coordinates, so the brush reaches them through these globals and
// global_vc_Pos. The Perform methods set them, prepare the cells with BrushBox, run a kernel that
// reads the current samples and writes Temp, and let FinaliseSmoothing turn Temp into the samples.
// Two brushes must therefore not run at once, and the globals must not change while a kernel runs.
float global_vc_radius = 0;
// Distance in samples from a point to the six neighbours it is averaged with: 2 in the wide pass,
// 1 in the narrow one.
int global_smooth_step = 1;
// Shared by both brushes: the addition to the divisor in smoothing, the strength in pinch.
float global_sm_add = 0;
// 1 lets smoothing only raise values, -1 only lower them, anything else allows both.
int global_sm_mode = 0;
cVec3 global_vc_Move = {0, 0, 0};

namespace {

bool Finite(const cVec3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Keeps NaN and infinity out of the int conversions in BrushBox, and a zero radius out of the
// kernels' divisions.
bool BrushCanHold(const cVec3 &Pos, float Radius) { return Finite(Pos) && std::isfinite(Radius) && Radius > 0; }

// Every cell of the brush box, x outermost, created with its undo copy and given a zeroed
// temporary array.
void BrushBox(VolumeObject &o, const cVec3 &p, float r, VoxCellList &List) {
    const float cs = float(o.CellSize);
    // Floor, not truncation, so that negative coordinates find their cell: with cells of 8, a
    // brush at -3 with radius 2 spans -5 to -1 and stays in cell -1.
    const int Lo[3] = {int(std::floor((p.x - r) / cs)), int(std::floor((p.y - r) / cs)), int(std::floor((p.z - r) / cs))};
    const int Hi[3] = {int(std::floor((p.x + r) / cs)), int(std::floor((p.y + r) / cs)), int(std::floor((p.z + r) / cs))};
    List.Clear();
    for (int x = Lo[0]; x <= Hi[0]; x++) {
        for (int y = Lo[1]; y <= Hi[1]; y++) {
            for (int z = Lo[2]; z <= Hi[2]; z++) {
                // The key is listed even if no cell comes back, so every user of the list checks
                // for null again.
                List.Add(VolumeObject::Key(x, y, z));
                VolumeCell *Cell = o.GetCell(x, y, z, true, true, false);
                // An array already there is kept with its contents, which is harmless because the
                // kernels write every element.
                if (Cell != nullptr && Cell->Temp == nullptr) {
                    Cell->Temp = o.AllocVox(true);
                }
            }
        }
    }
}

template <VolumeCell *(VolumeObject::*Kernel)(int, int, int)> void RunKernel(VolumeObject &o, VoxCellList &List) {
    o.Perform_MT_Operation(List, &VolumeObject::AsCellOp<Kernel>);
}

VolumeCell *ListedCell(VolumeObject &o, const tri_DWORD &k) {
    return o.GetCell(int(k.V1), int(k.V2), int(k.V3), false, false, false);
}

// Positions take the translation of the matrix, directions only its linear part.
cVec3 MirrorPoint(const cVec3 &p, const cMat4 &M) { return cVec3::TransformCoordinate(p, M); }
cVec3 MirrorDirection(const cVec3 &v, const cMat4 &M) { return cVec3::TransformNormal(v, M); }

} // namespace

// What one pass computed becomes what the next reads, for cells that hold samples.
void CommitSmoothingPass(VolumeObject &o, VoxCellList &List) {
    for (int i = 0; i < List.Count(); i++) {
        VolumeCell *Cell = ListedCell(o, List[i]);
        // A cell without an array goes on being read through its Uniform value until
        // FinaliseSmoothing.
        if (Cell != nullptr && Cell->Vox != nullptr && Cell->Temp != nullptr) {
            // Copied rather than swapped in, so Temp stays available for the next pass to write.
            std::memcpy(Cell->Vox, Cell->Temp, sizeof(uint16_t) * VolumeCell::NumSamples);
            // While this bit is set, readers ignore the array and take Uniform, so the copied
            // result would go unseen. Dirty is left alone and carries over to FinaliseSmoothing.
            Cell->Flags &= uint8_t(~VolumeCell::FillPending);
        }
    }
}

// The temporary arrays become the samples; uniform results drop their array.
void FinaliseSmoothing(VolumeObject &o, VoxCellList &List) {
    for (int i = 0; i < List.Count(); i++) {
        const int x = int(List[i].V1), y = int(List[i].V2), z = int(List[i].V3);
        VolumeCell *Cell = o.GetCell(x, y, z, false, false, false);
        if (Cell == nullptr) {
            continue;
        }
        // The uniform value is written here, not by the kernel: other kernels of the run read a
        // cell without an array through it.
        PromoteTemp(o, *Cell);
        // A kernel sets Dirty when any sample changed, and neither the summary nor the commit
        // clears it. A change made in an early pass is thus still reported after the last one.
        if ((Cell->Flags & VolumeCell::Dirty) != 0) {
            o.MarkDirtyCell(x, y, z, false);
        }
    }
}

// The summary bits of the temporary array as Compact computes them, the arrays kept.
void SummariseSmoothTemp(VolumeObject &o, VolumeCell &Cell, bool Changed) {
    // Compact works on a cell's Vox, so a scratch cell lends it Temp. The real Vox must stay as it
    // is, because kernels of neighbouring cells still read it.
    VolumeCell Scratch(&o);
    Scratch.Vox = Cell.Temp;
    Scratch.Side = uint8_t(VolumeCell::SideN);
    Scratch.Flags = 0;
    Scratch.Compact(false, false);
    Scratch.Vox = nullptr; // borrowed
    constexpr uint8_t Summary = VolumeCell::HasOutside | VolumeCell::HasInside | VolumeCell::UniformKept;
    // Only the three summary bits are replaced. Hidden, FillPending and an earlier Dirty survive.
    Cell.Flags = uint8_t((Cell.Flags & ~Summary) | (Scratch.Flags & Summary));
    if (Changed) {
        Cell.Flags |= VolumeCell::Dirty;
    }
}

// ---- smoothing

void VolumeObject::PerformSmoothing(cVec3 Pos, float Radius, float Add, int Mode) {
    if (!BrushCanHold(Pos, Radius)) {
        return;
    }
    global_vc_Pos = Pos;
    global_vc_radius = Radius;
    global_smooth_step = 1;
    global_sm_mode = Mode;
    // The kernel divides by 6 + Add, which this range holds between 2 and 22.
    global_sm_add = std::clamp(Add, -4.0f, 16.0f);
    VoxCellList List;
    BrushBox(*this, Pos, Radius, List);
    float s = GP::SmoothDegree;
    if (GP::AllowSmoothVariation) {
        s *= SM::Pressure;
    }
    // A degree of 1 gives 0.9 and so the minimum of one pass, 2 gives 2.9 and two passes, 3 gives
    // 4.9 and four. The cap keeps the conversion within int, and NaN fails the comparison and
    // gives one pass.
    const float RawPasses = 2.0f * s - 1.1f;
    const int Passes = RawPasses >= 1.0f ? int(std::min(RawPasses, 1e6f)) : 1;
    for (int j = 0; j < Passes; j++) {
        // A strong stroke takes a wide pass before each narrow one instead of more narrow ones.
        if ((Passes > 1 || s >= 1.0f) && !VoxToolSettings::AccurateSmoothing) {
            global_smooth_step = 2;
            RunKernel<&VolumeObject::MakeSmoothingInCell>(*this, List);
            // The narrow pass has to start from the wide result, so that is committed first.
            CommitSmoothingPass(*this, List);
        }
        global_smooth_step = 1;
        RunKernel<&VolumeObject::MakeSmoothingInCell>(*this, List);
        // The last narrow result stays in Temp, where FinaliseSmoothing picks it up.
        if (j < Passes - 1) {
            CommitSmoothingPass(*this, List);
        }
    }
    FinaliseSmoothing(*this, List);
}

void VolumeObject::PerformSmoothingSymm(cVec3 Pos, float Radius, float Add, int Mode) {
    cList<cMat4> List;
    CollectSymmTransform(List);
    // Each transform is a full run with its own finalising, so where the copies overlap, a later
    // one smooths what an earlier one left.
    for (const cMat4 &M : List) {
        PerformSmoothing(MirrorPoint(Pos, M), Radius, Add, Mode);
    }
}

// Blends each sample with the average of its six neighbours, more strongly towards the brush
// centre. It reads only committed samples and writes only this cell's Temp, so the order in which
// cells are handled does not affect the result.
VolumeCell *VolumeObject::MakeSmoothingInCell(int x, int y, int z) {
    VolumeCell *Cell = GetCell(x, y, z, true, true, true);
    if (Cell == nullptr || Cell->Temp == nullptr) {
        return Cell;
    }
    const float Add = global_sm_add;
    float d = SM::Pressure;
    // SmoothDegree scales the strength only in the plain case, with no Add and either mode 0 or a
    // radius up to 1. Pressure 0.8 and degree 0.5 then give 0.4, otherwise 0.8.
    if (!(Add != 0 || (global_sm_mode != 0 && global_vc_radius > 1))) {
        d *= GP::SmoothDegree;
    }
    d = std::min(d, 1.0f);
    // A negative Add lifts the field twice, by the smaller divisor and by this offset: Add = -4
    // gives 6553. A positive Add lowers it through the divisor alone.
    const float e = Add < 0 ? std::floor(-Add * 65535.0f / 40.0f) : 0.0f;
    const int s = global_smooth_step;
    // The wide pass reaches only 0.8 of the radius but has the larger gain.
    const float R = s == 2 ? 0.8f : 1.0f, G = s == 2 ? 1.1f : 1.035f;
    const float Reach = R * global_vc_radius;
    const cVec3 Centre = global_vc_Pos;
    const int Mode = global_sm_mode;
    // An array still waiting to be filled holds no valid samples, so Uniform stands in for it.
    const uint16_t *Stored = (Cell->Flags & VolumeCell::FillPending) == 0 ? Cell->Vox : nullptr;
    const uint16_t Uniform = Cell->Uniform;
    auto Own = [&](int i, int j, int k) { return Stored != nullptr ? Stored[VolumeCell::Index(i, j, k)] : Uniform; };
    const int bx = x << CellShift, by = y << CellShift, bz = z << CellShift;
    VOCellCash Cache;
    // A neighbour outside the cell is read from the committed samples of its own cell.
    auto Near = [&](int i, int j, int k) -> int {
        // Border samples are stored by the cells on both sides. Each side works out its own copy,
        // and they agree only if both see the same neighbours.
        if (i >= 0 && i < VolumeCell::SideN && j >= 0 && j < VolumeCell::SideN && k >= 0 && k < VolumeCell::SideN) {
            return Own(i, j, k);
        }
        return GetPreciseValue(bx + i, by + j, bz + k, Cache, false);
    };
    bool Changed = false;
    for (int k = 0; k < VolumeCell::SideN; k++) {
        for (int j = 0; j < VolumeCell::SideN; j++) {
            for (int i = 0; i < VolumeCell::SideN; i++) {
                const int n = VolumeCell::Index(i, j, k);
                const int C = Own(i, j, k);
                const cVec3 P(float(bx + i), float(by + j), float(bz + k));
                const float t = (P - Centre).Length() / Reach;
                const float w = 1.0f - t * t;
                // Temp replaces the whole array later, so samples outside the brush must be copied
                // too. Otherwise they would keep whatever Temp held before.
                if (!(w > 0)) {
                    Cell->Temp[n] = uint16_t(C);
                    continue;
                }
                const float N = float(Near(i - s, j, k) + Near(i + s, j, k) + Near(i, j - s, k) + Near(i, j + s, k) +
                                      Near(i, j, k - s) + Near(i, j, k + s));
                // Halfway out w is 0.75 and its square 0.5625, so d = 0.8 gives a weight of 0.45.
                const float W = w * w * d;
                const float A = N / (6.0f + Add);
                // Pushes the average away from the middle value 32768 by the gain: 40000 becomes
                // about 40253 in a narrow pass.
                const float S = (A - 32768.0f) * G + 32768.0f;
                const int V = int(std::clamp(e * W + S * W + (1.0f - W) * float(C), 0.0f, 65535.0f));
                int Out = V;
                if (Mode == 1) {
                    // Raising is also amplified by up to double: C = 1000, V = 1100 and W = 0.45
                    // give 1145.
                    Out = V <= C ? C : int(std::min(65535.0f, float(C) + float(V - C) * (W + 1.0f)));
                } else if (Mode == -1) {
                    Out = std::min(V, C);
                }
                Changed |= Out != C;
                Cell->Temp[n] = uint16_t(Out);
            }
        }
    }
    SummariseSmoothTemp(*this, *Cell, Changed);
    return Cell;
}

// ---- pinch

void VolumeObject::PerformPinchVox(cVec3 Pos, float Radius, cVec3, cVec3, float, cVec3, float Strength, cVec3 Move) {
    // The unnamed parameters have no effect. Only position, radius, strength and move shape the
    // result.
    if (!BrushCanHold(Pos, Radius) || !Finite(Move) || !std::isfinite(Strength)) {
        return;
    }
    global_vc_Pos = Pos;
    global_vc_radius = Radius;
    global_sm_add = Strength;
    global_vc_Move = Move;
    VoxCellList List;
    BrushBox(*this, Pos, Radius, List);
    // A single pass needs no commit: its result goes straight from Temp to the samples.
    RunKernel<&VolumeObject::MakePinchInCell>(*this, List);
    FinaliseSmoothing(*this, List);
}

void VolumeObject::PerformPinchVoxSymm(cVec3 Pos, float Radius, cVec3 A, cVec3 B, float F, cVec3 C, float Strength,
                                       cVec3 Move) {
    cList<cMat4> List;
    CollectSymmTransform(List);
    for (const cMat4 &M : List) {
        // The frame is fetched anew for each transform because the lines below overwrite it in
        // place. Without that, each mirror would be applied on top of the previous one.
        if (CurVObj != nullptr) {
            CurVObj->GetVoTNB(vo_T, vo_N, vo_B, true);
        }
        vo_T = MirrorDirection(TransformNrmInv(vo_T), M);
        vo_N = TransformNrmInv(vo_N);
        vo_B = MirrorDirection(TransformNrmInv(vo_B), M);
        PerformPinchVox(MirrorPoint(Pos, M), Radius, MirrorDirection(A, M), MirrorPoint(B, M), F, MirrorDirection(C, M),
                        Strength, MirrorDirection(Move, M));
    }
}

// Resamples the field: each sample takes the value found at a shifted point Q. A positive strength
// moves Q towards the centre, which spreads the central values outwards, and a negative one does
// the reverse. Since Q is P plus a share of Move, the shape shifts against Move.
VolumeCell *VolumeObject::MakePinchInCell(int x, int y, int z) {
    VolumeCell *Cell = GetCell(x, y, z, true, true, true);
    if (Cell == nullptr || Cell->Temp == nullptr) {
        return Cell;
    }
    const float k0 = global_sm_add * 0.2f;
    const float Radius = global_vc_radius;
    const cVec3 Centre = global_vc_Pos, Move = global_vc_Move;
    const uint16_t *Stored = (Cell->Flags & VolumeCell::FillPending) == 0 ? Cell->Vox : nullptr;
    const int bx = x << CellShift, by = y << CellShift, bz = z << CellShift;
    bool Changed = false;
    for (int k = 0; k < VolumeCell::SideN; k++) {
        for (int j = 0; j < VolumeCell::SideN; j++) {
            for (int i = 0; i < VolumeCell::SideN; i++) {
                const int n = VolumeCell::Index(i, j, k);
                const uint16_t C = Stored != nullptr ? Stored[n] : Cell->Uniform;
                const cVec3 P(float(bx + i), float(by + j), float(bz + k));
                const float t = (P - Centre).Length() / Radius;
                const float w = 1.0f - t * t;
                if (!(w > 0)) {
                    Cell->Temp[n] = C;
                    continue;
                }
                const float w2 = w * w;
                // Strength 5 gives k0 = 1, so at the centre q is 0 and Q is Centre + Move. The cap
                // stops q from going negative, which would read from the far side of the centre.
                const float q = 1.0f - std::min(1.0f, k0 * w2);
                // (P - Centre) q + Centre + w2 Move, written so that q = 1 without a move reads P itself.
                const cVec3 Q = P + (P - Centre) * (q - 1.0f) + Move * w2;
                // Q may lie in another cell. Its samples are still the old ones, because results
                // wait in Temp until all cells are done.
                const uint16_t v = uint16_t(std::clamp(GetInterpValue(Q, false), 0.0f, 65535.0f));
                Changed |= v != C;
                Cell->Temp[n] = v;
            }
        }
    }
    SummariseSmoothTemp(*this, *Cell, Changed);
    return Cell;
}

// ---- hiding by radius

void VolumeObject::HideInRadius(cVec3 Pos, float Radius, bool Hide) {
    if (!Finite(Pos) || !std::isfinite(Radius)) {
        return;
    }
    const int cs = CellSize;
    const float fcs = float(cs);
    // The conversion truncates towards zero, so the box is widened by one cell each way and the
    // distance test below makes the actual choice.
    const int Lo[3] = {int((Pos.x - Radius) / fcs - 1), int((Pos.y - Radius) / fcs - 1), int((Pos.z - Radius) / fcs - 1)};
    const int Hi[3] = {int((Pos.x + Radius) / fcs + 1), int((Pos.y + Radius) / fcs + 1), int((Pos.z + Radius) / fcs + 1)};
    const uint8_t Want = Hide ? VolumeCell::Hidden : 0;
    for (int x = Lo[0]; x <= Hi[0]; x++) {
        for (int y = Lo[1]; y <= Hi[1]; y++) {
            for (int z = Lo[2]; z <= Hi[2]; z++) {
                const cVec3 c(float(x * cs + cs / 2), float(y * cs + cs / 2), float(z * cs + cs / 2));
                // Cells are hidden whole, judged by their centre: with cells of 8, cell 2 has its
                // centre at 20. The margin of 6 takes in cells whose centre lies slightly outside
                // the brush.
                if (!((c - Pos).Length() < Radius + 6)) {
                    continue;
                }
                // Absent cells are not created, as there is nothing to hide. Cells already in the
                // wanted state are skipped and not marked dirty again.
                VolumeCell *Cell = GetCell(x, y, z, false, true, false);
                if (Cell == nullptr || (Cell->Flags & VolumeCell::Hidden) == Want) {
                    continue;
                }
                // Replaces the Hidden bit alone and keeps the other flags.
                Cell->Flags = uint8_t((Cell->Flags & ~VolumeCell::Hidden) | Want);
                MarkDirtyCell(x, y, z, true);
            }
        }
    }
}

void VolumeObject::HideInRadiusSymm(cVec3 Pos, float Radius, bool Hide) {
    cList<cMat4> List;
    CollectSymmTransform(List);
    for (const cMat4 &M : List) {
        HideInRadius(MirrorPoint(Pos, M), Radius, Hide);
    }
}
