// The screen-shape cut, its moves into a destination (split, clone, hide into the hidden space),
// cell hiding by shape, bringing hidden voxels back, and the filled rectangle.
#include "app/MC/voxel/ScreenShapeCut.h"

#include "app/MC/voxel/FieldFunctions.h"
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeBitSet.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/RectTests.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SelectionShapes.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cMath.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cViewer.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <string>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <vector>

using comms::cList;
using comms::cMat4;
using comms::cVec3;
using GP = GeneralPen;

VolumeObject *vo_Dest = nullptr;
float vo_SplitBorder = 0;
bool vo_EraseOld = true;
bool vo_AdditiveEraser = false;
bool vo_InverseHiding = false;
bool vo_InvertSelWeight = false;
cVec3 vo_Pos0 = {0, 0, 0}, vo_Dir0 = {0, 0, 1};
cVec3 vo_temp_Start = {0, 0, 0}, vo_temp_N = {0, 0, 1};

namespace {
VoxTreeBranch *NoLayer(VoxTreeBranch *) { return nullptr; }
} // namespace

#define PELM_VOLUMECUT_ENTRIES(X, T)                                                                 \
    X(T, CloneSpaceVT, NoLayer, Hook)                                                                \
    X(T, SeparateHidden, NoLayer, Hook)
PELM_HOOK_TABLE(cVolumeCut_Services, PELM_VOLUMECUT_ENTRIES)

namespace {

cVec3 ViewerRight() {
    const comms::cViewer *v = GetViewer();
    return v != nullptr ? v->m_Right : cVec3::AxisX;
}

// World units per screen pixel at P: 1 / the screen length of the viewer's right vector
// (Right, in P's space) there, through the installed projection.
float ScreenScaleAt(const cVec3 &P, const cVec3 &Right) {
    cVec3 a = P, b = P + Right;
    WorldToScreenSpace(a);
    WorldToScreenSpace(b);
    return 1.0f / std::hypot(b.x - a.x, b.y - a.y);
}

// The world-view-projection matrix replaced for one operation and put back at its end.
class ProjectionThrough {
public:
    explicit ProjectionThrough(const cMat4 &Local) : Saved(*IRS->GetWorldViewProjTM()) {
        IRS->SetWorldViewProjTM(Local * Saved);
    }
    ~ProjectionThrough() { IRS->SetWorldViewProjTM(Saved); }
    ProjectionThrough(const ProjectionThrough &) = delete;
    ProjectionThrough &operator=(const ProjectionThrough &) = delete;

private:
    cMat4 Saved;
};

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
uint16_t ToSample(float v) { return uint16_t(Clamp01(v) * 65535.0f); }

// A hidden cell anywhere in the 3 x 3 x 3 block around the cell.
bool HiddenAround(VolumeObject &o, int x, int y, int z) {
    for (int dz = -1; dz <= 1; dz++) {
        for (int dy = -1; dy <= 1; dy++) {
            for (int dx = -1; dx <= 1; dx++) {
                const VolumeCell *c = o.GetCell(x + dx, y + dy, z + dz, false, false, false);
                if (c != nullptr && (c->Flags & VolumeCell::Hidden) != 0) {
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace

// ---- the hidden space

VolumeObject *HiddenSpaceOf(VolumeObject &o) {
    if (o.HiddenObject != nullptr) {
        return o.HiddenObject;
    }
    if (CurVTree == nullptr) {
        return nullptr;
    }
    const std::string Name = std::string(o.LayerName.cpchar() != nullptr ? o.LayerName.cpchar() : "") + "_HiddenSpace";
    if (CurVTree->AddSpace(o.Transform, Name.c_str()) == 0 || CurVTree->Count() == 0) {
        return nullptr;
    }
    o.HiddenObject = (*CurVTree)[CurVTree->Count() - 1];
    o.HiddenObject->ShowObject = false;
    o.HiddenObject->SimplePen = 0;
    return o.HiddenObject;
}

// ---- the cut

namespace {

// The per-sample part of the cut that depends on the shape alone: the most a sample may keep and
// the most it may give, as samples. Read-only on shared state, so cells are worked in parallel.
struct CutRule {
    float Border, k, Sign, BordScale;
    bool Plane;
    bool Spans = false; // set by UseSpans

    // Lines of samples may be answered at once for a rectangle without far plane, stencil, pen
    // texture or plane limit, with a sound scale and depth factor.
    void UseSpans() {
        const comms::cFreeViewer *V = GetFreeViewer();
        Spans = GP::SelectionMode == 1 && !GP::EnableFarPlane && !Plane && ScreenModulatorIsOne() &&
                (V == nullptr || V->m_OrthoScale > 0.0f) && std::isfinite(Border) && k > 0.0f && std::isfinite(k) &&
                BordScale > 0.0f && std::isfinite(BordScale) &&
                std::all_of(GP::RectSelection, GP::RectSelection + 4, [](float v) { return std::isfinite(v); });
    }

    // The rule shared by every sample in the hull of Pts when all lie deep on one side of the
    // outline: 1 keeps everything, 2 cuts everything, 0 when samples may differ. With depth and w
    // positive at the points, the hull's screen image is the hull of their images; there the
    // rectangle's weight is at least the points' least and at most each edge's largest. The
    // margins cover the rounding of each sample's own projection, so the answer is the per-sample one.
    // Depth and w positive at S beyond their rounding; both are affine, so a hull of such points
    // lies in front.
    static bool InFront(const cVec3 &S) {
        const cMat4 &M = *IRS->GetWorldViewProjTM();
        const float Z = S.x * M.m[0][2] + S.y * M.m[1][2] + S.z * M.m[2][2] + M.m[3][2];
        const float W = S.x * M.m[0][3] + S.y * M.m[1][3] + S.z * M.m[2][3] + M.m[3][3];
        const float MagZ =
            std::fabs(S.x * M.m[0][2]) + std::fabs(S.y * M.m[1][2]) + std::fabs(S.z * M.m[2][2]) + std::fabs(M.m[3][2]);
        const float MagW =
            std::fabs(S.x * M.m[0][3]) + std::fabs(S.y * M.m[1][3]) + std::fabs(S.z * M.m[2][3]) + std::fabs(M.m[3][3]);
        return Z > 1e-5f * MagZ && W > 1e-5f * MagW;
    }

    int Deep(const cVec3 *Pts, int n) const {
        const float *r = GP::RectSelection;
        float Lo = 1e30f, Big = 0.0f;
        float Hi[4] = {-1e30f, -1e30f, -1e30f, -1e30f};
        for (int c = 0; c < n; c++) {
            const cVec3 &S = Pts[c];
            if (!InFront(S)) {
                return 0;
            }
            cVec3 p = S;
            WorldToScreenSpaceZ(p);
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                return 0;
            }
            Lo = std::min(Lo, GP::GetSelWeightSigned(p.x, p.y));
            Hi[0] = std::max(Hi[0], p.x - r[0]);
            Hi[1] = std::max(Hi[1], p.y - r[1]);
            Hi[2] = std::max(Hi[2], r[0] + r[2] - p.x);
            Hi[3] = std::max(Hi[3], r[1] + r[3] - p.y);
            Big = std::max({Big, std::fabs(p.x), std::fabs(p.y)});
        }
        const float Margin = 0.01f + 1e-5f * Big;
        const float Up = std::min({Hi[0], Hi[1], Hi[2], Hi[3], 1e8f}) + Margin;
        Lo -= Margin;
        const float wLo = Sign > 0 ? Lo : -Up, wHi = Sign > 0 ? Up : -Lo;
        const float KeepLeast = 0.5f - (wHi * BordScale - Border) * k, MoveLeast = 0.5f - (wHi * BordScale + Border) * k;
        if (KeepLeast >= 1.001f && MoveLeast >= 1.001f) {
            return 1;
        }
        const float KeepMost = 0.5f - (wLo * BordScale - Border) * k, MoveMost = 0.5f - (wLo * BordScale + Border) * k;
        if (KeepMost <= -0.001f && MoveMost <= -0.001f) {
            return 2;
        }
        return 0;
    }

    static void Fill(int Class, uint16_t &Limit, uint16_t &Out) {
        Limit = Class == 1 ? 65535 : 0;
        Out = Class == 1 ? 0 : 65535;
    }

    // Out = 65535 - clamp(move) x 65535, Limit = clamp(keep) x 65535 of the sample at S.
    void One(const cVec3 &S, uint16_t &Limit, uint16_t &Out) const {
        cVec3 p = S;
        WorldToScreenSpaceZ(p);
        float w = -1000.0f;
        if (p.z > 0) {
            w = Sign * GP::GetSelWeightSignedZ(p.x, p.y, p.z, BordScale);
        }
        if (GetScreenModulator(S, nullptr, true) < 0.5f) {
            w -= 1000.0f;
        }
        const float Dist = w * BordScale;
        float Keep = 0.5f - (Dist - Border) * k;
        if (Plane) {
            Keep = std::max(Keep, 0.5f - 0.25f * cVoxelTool_Services::GetSSDist(S));
        }
        const float Move = 0.5f - (Dist + Border) * k;
        Limit = ToSample(Keep);
        Out = uint16_t(65535.0f - Clamp01(Move) * 65535.0f);
    }

    // The rule of every sample of cell box B. With spans, a cell lying deep on one side is
    // answered whole, else its lines along the axis that projects shortest (the view direction's)
    // each at once where they can be: only samples near the outline are projected.
    void Cell(const cVec3 &B, uint16_t *Limit, uint16_t *Out) const {
        constexpr int N = VolumeCell::SideN;
        const float e = float(N - 1);
        if (Spans) {
            cVec3 C[8];
            for (int c = 0; c < 8; c++) {
                C[c] = B + cVec3((c & 1) != 0 ? e : 0.0f, (c & 2) != 0 ? e : 0.0f, (c & 4) != 0 ? e : 0.0f);
            }
            const int All = Deep(C, 8);
            if (All != 0) {
                for (int n = 0; n < VolumeCell::NumSamples; n++) {
                    Fill(All, Limit[n], Out[n]);
                }
                return;
            }
            cVec3 O = B;
            WorldToScreenSpaceZ(O);
            int Axis = 0;
            float Shortest = 1e30f;
            for (int a = 0; a < 3; a++) {
                cVec3 q = C[1 << a];
                WorldToScreenSpaceZ(q);
                const float L = std::hypot(q.x - O.x, q.y - O.y);
                if (L < Shortest) {
                    Shortest = L;
                    Axis = a;
                }
            }
            // (u, v, t) into (i, j, k) with t along the axis, in plain integers (an index array
            // written by parts and read whole stalls every line).
            const auto Map = [Axis](int u, int v, int t, int &i, int &j, int &kk) {
                i = Axis == 0 ? t : u;
                j = Axis == 0 ? u : Axis == 1 ? t : v;
                kk = Axis == 2 ? t : v;
            };
            // Looking along the axis in a parallel view, a line's samples share their screen
            // point to the bit (the axis adds exact zeros), so one sample answers the line once
            // its ends lie in front.
            const cMat4 &M = *IRS->GetWorldViewProjTM();
            const bool Along = M.m[Axis][0] == 0.0f && M.m[Axis][1] == 0.0f && M.m[Axis][3] == 0.0f;
            for (int v = 0; v < N; v++) {
                for (int u = 0; u < N; u++) {
                    int i0, j0, k0, i1, j1, k1;
                    Map(u, v, 0, i0, j0, k0);
                    Map(u, v, N - 1, i1, j1, k1);
                    cVec3 Ends[2];
                    Ends[0] = B + cVec3(float(i0), float(j0), float(k0));
                    Ends[1] = B + cVec3(float(i1), float(j1), float(k1));
                    if (Along && InFront(Ends[0]) && InFront(Ends[1])) {
                        uint16_t L, O;
                        One(Ends[0], L, O);
                        for (int t = 0; t < N; t++) {
                            int i, j, kk;
                            Map(u, v, t, i, j, kk);
                            const int n = VolumeCell::Index(i, j, kk);
                            Limit[n] = L;
                            Out[n] = O;
                        }
                        continue;
                    }
                    const int Class = Deep(Ends, 2);
                    for (int t = 0; t < N; t++) {
                        int i, j, kk;
                        Map(u, v, t, i, j, kk);
                        const int n = VolumeCell::Index(i, j, kk);
                        if (Class != 0) {
                            Fill(Class, Limit[n], Out[n]);
                        } else {
                            One(B + cVec3(float(i), float(j), float(kk)), Limit[n], Out[n]);
                        }
                    }
                }
            }
            return;
        }
        for (int kk = 0, n = 0; kk < N; kk++) {
            for (int jj = 0; jj < N; jj++) {
                for (int ii = 0; ii < N; ii++, n++) {
                    One(B + cVec3(float(ii), float(jj), float(kk)), Limit[n], Out[n]);
                }
            }
        }
    }
};

struct CutCell {
    VolumeCell *Cell;
    int x, y, z;
    bool InRect;
};

// Cells are cut a batch at a time: the rules of a batch in parallel, then the samples, the
// destination cells and the marks on the calling thread in hash order.
constexpr int CutBatch = 2048;

} // namespace

void VolumeObject::ApplyHoleRect(VolumeObject *Dest, float Border, bool EraseOld, bool Additive) {
    vo_BordScale = ScreenScaleAt(PMS.LastPick.Point, ViewerRight());
    const float h = (2.0f * Border + 10.0f) / Scale;
    const float *r = GP::RectSelection;
    const Rct Cut{r[0] - h, r[1] - h, r[2] + 2 * h, r[3] + 2 * h};
    const int Span = CellSize + 1;
    const bool Invert = cVoxelPick_Services::CtrlHeld() == VoxToolSettings::InvertEntry(VoxToolSettings::CurrentMode);
    const uint8_t HiddenValue = Invert ? VolumeCell::Hidden : 0;
    const ProjectionThrough Projection(Transform);
    const bool Plane = VoxToolSettings::CurrentMode == 10;
    const cVec3 F = TransformPtInv(vo_FirstPick), D = TransformNrmInv(vo_FirstDir);
    const bool Outside = vo_InvertSelWeight;
    CutRule Rule{Border, 0.2f / Scale, Outside ? -1.0f : 1.0f, vo_BordScale, Plane};
    Rule.UseSpans();
    DynArray<CutCell> Batch;
    std::vector<uint16_t> Rules;
    auto CutBatchNow = [&] {
        const int n = Batch.Count();
        if (n == 0) {
            return;
        }
        Rules.resize(size_t(n) * 2 * VolumeCell::NumSamples);
        const auto RulesOf = [&](int i) { return Rules.data() + size_t(i) * 2 * VolumeCell::NumSamples; };
        try {
            tbb::parallel_for(tbb::blocked_range<int>(0, n), [&](const tbb::blocked_range<int> &R) {
                for (int i = R.begin(); i != R.end(); i++) {
                    const CutCell &c = Batch[i];
                    uint16_t *Limit = RulesOf(i), *Out = Limit + VolumeCell::NumSamples;
                    if (c.InRect || !Outside) {
                        Rule.Cell(cVec3(float(c.x * CellSize), float(c.y * CellSize), float(c.z * CellSize)), Limit, Out);
                    } else {
                        // Outside the rectangle while selecting outside: cut whole, nothing moves.
                        std::fill(Limit, Limit + VolumeCell::NumSamples, uint16_t(0));
                        std::fill(Out, Out + VolumeCell::NumSamples, uint16_t(65535));
                    }
                }
            });
        } catch (const std::exception &e) {
            comms::CoreError("Shape cut failed: %s", e.what());
            Batch.Clear();
            return;
        }
        for (int i = 0; i < n; i++) {
            const CutCell &c = Batch[i];
            uint16_t *Vox = c.Cell->Vox;
            const uint16_t *Limit = RulesOf(i), *Out = Limit + VolumeCell::NumSamples;
            VolumeCell *Target = nullptr;
            bool Fetched = false;
            if (Dest == nullptr) {
                // Nothing moves: only the erase, in a loop the compiler can widen.
                if (EraseOld && !Additive) {
                    for (int k = 0; k < VolumeCell::NumSamples; k++) {
                        Vox[k] = std::min(Vox[k], Limit[k]);
                    }
                }
            }
            for (int k = 0; Dest != nullptr && k < VolumeCell::NumSamples; k++) {
                uint16_t &s = Vox[k];
                if (Dest != nullptr) {
                    const uint16_t Mv = std::min(Out[k], s);
                    if (Mv != 0 && !Fetched) {
                        Fetched = true;
                        Target = Dest->GetCell(c.x, c.y, c.z, true, true, false);
                        if (Target != nullptr) {
                            Target->Explicit(3, false);
                            if (Target->Vox == nullptr) {
                                Target = nullptr;
                            }
                        }
                    }
                    if (Target != nullptr) {
                        uint16_t &t = Target->Vox[k];
                        if (!Additive) {
                            t = std::max(t, Mv);
                        } else if (!vo_InverseHiding) {
                            const uint16_t Kept = std::min(s, Limit[k]);
                            t = uint16_t(std::min(65535, int(t) + (int(s) - int(Kept))));
                            s = Kept;
                        } else {
                            const int t2 = std::min(65535, int(t) + int(Mv));
                            s = uint16_t(std::clamp(int(t) + int(s) - t2, 0, 65535));
                            t = uint16_t(t2);
                        }
                    }
                }
                if (EraseOld && !Additive) {
                    s = std::min(s, Limit[k]);
                }
            }
            c.Cell->Compact(true, false);
            if (Target != nullptr) {
                Target->Compact(true, false);
            }
            if (EraseOld) {
                if (Target != nullptr) {
                    Dest->MarkDirtyCell(c.x, c.y, c.z, false);
                }
                MarkDirty(c.Cell, c.x, c.y, c.z, false);
            }
        }
        Batch.Clear();
    };
    hash_context It;
    while (auto *Rec = Cells.next_key(It)) {
        VolumeCell *Cell = Rec->value;
        const int x = int(Rec->key.V1), y = int(Rec->key.V2), z = int(Rec->key.V3);
        if (Cell->Vox == nullptr && (Cell->Flags & VolumeCell::HasInside) == 0) {
            continue;
        }
        const bool Hidden = (Cell->Flags & VolumeCell::Hidden) != 0;
        if (HideRect == 0 ? Hidden : (Cell->Flags & VolumeCell::Hidden) == HiddenValue) {
            continue;
        }
        const cVec3 B(float(x * CellSize), float(y * CellSize), float(z * CellSize));
        const AABoundBox Box{B, B + cVec3(float(Span), float(Span), float(Span))};
        const bool InRect = ABInRct(Cut, Box, 1.0f);
        if (!InRect && !Outside) {
            continue;
        }
        const cVec3 Centre = (Box.Min + Box.Max) * 0.5f;
        if (Plane && cVec3::Dot(Centre - F, D) < -12.0f) {
            continue;
        }
        if (HideRect != 0) {
            if (Hidden) {
                continue;
            }
            cVec3 s = Centre;
            WorldToScreenSpaceZ(s);
            const float w = Rule.Sign * GP::GetSelWeightSignedZ(s.x, s.y, s.z, 0.01f);
            if (w > 0) {
                CreateBackup(x, y, z);
                Cell->Flags = uint8_t((Cell->Flags & ~VolumeCell::Hidden) | HiddenValue);
                MarkDirtyCell(x, y, z, true);
            }
            continue;
        }
        if (EraseOld) {
            CreateBackup(x, y, z);
        }
        Cell->Explicit(3, false);
        if (Cell->Vox == nullptr) {
            continue; // no memory for the samples
        }
        Batch.Add(CutCell{Cell, x, y, z, InRect});
        if (Batch.Count() >= CutBatch) {
            CutBatchNow();
        }
    }
    CutBatchNow();
    if (HideRect != 0) {
        return;
    }
    // Cells beside hidden ones take their shared borders from their own positive neighbours, so
    // the hidden cells' samples do not show through the seam.
    hash_context Dirt;
    while (auto *Rec = RemeshCells.next_key(Dirt)) {
        const int x = int(Rec->key.V1), y = int(Rec->key.V2), z = int(Rec->key.V3);
        VolumeCell *Cell = GetCell(x, y, z, false, false, false);
        if (Cell == nullptr || (Cell->Flags & VolumeCell::Hidden) != 0 || !HiddenAround(*this, x, y, z)) {
            continue;
        }
        WrapCell2(x, y, z, this);
        Cell->Compact(true, false);
    }
}

void ApplyVHoles(const cMat4 &) {
    if (CurVObj != nullptr) {
        CurVObj->ApplyHoleRect(vo_Dest, vo_SplitBorder, vo_EraseOld, vo_AdditiveEraser);
    }
}

// ---- hiding and showing

void VolumeObject::HideVoxRect(bool Hide) {
    VolumeObject *Space = HiddenSpaceOf(*this);
    if (Space == nullptr) {
        return;
    }
    Space->Transform = Transform;
    Space->InvTransform = InvTransform;
    Space->Scale = Scale;
    vo_EraseOld = true;
    vo_SplitBorder = 0;
    vo_AdditiveEraser = true;
    vo_InverseHiding = !Hide;
    vo_Dest = Hide ? Space : this;
    CurVObj = Hide ? this : Space;
    MakeSymmOpVO(ApplyVHoles, CurVObj);
    CurVObj = this;
}

void VolumeObject::UnhideAllVoxels() {
    VolumeObject *Space = HiddenObject;
    if (Space == nullptr) {
        return;
    }
    bool Any = false;
    hash_context It;
    while (auto *Rec = Space->Cells.next_key(It)) {
        const int x = int(Rec->key.V1), y = int(Rec->key.V2), z = int(Rec->key.V3);
        VolumeCell *HiddenCell = Rec->value;
        VolumeCell *Cell = GetCell(x, y, z, true, true, false);
        if (Cell == nullptr) {
            continue;
        }
        Cell->Explicit(3, false);
        if (Cell->Vox == nullptr) {
            continue;
        }
        Space->CreateBackup(x, y, z);
        bool Changed = false;
        for (int n = 0; n < VolumeCell::NumSamples; n++) {
            const int h = HiddenCell->Vox != nullptr ? HiddenCell->Vox[n] : HiddenCell->Uniform;
            const uint16_t d = uint16_t(std::min(65535, int(Cell->Vox[n]) + h));
            Changed |= d != Cell->Vox[n];
            Cell->Vox[n] = d;
            if (HiddenCell->Vox != nullptr) {
                HiddenCell->Vox[n] = 0;
            }
        }
        // A hidden cell without an array has been added as well: it is emptied too, or its
        // density would come back a second time.
        if (HiddenCell->Vox == nullptr && HiddenCell->Uniform != 0) {
            HiddenCell->Uniform = 0;
            HiddenCell->Flags = uint8_t((HiddenCell->Flags & ~VolumeCell::HasInside) | VolumeCell::HasOutside);
            Space->MarkDirtyCell(x, y, z, false);
        }
        Cell->Compact(true, false);
        HiddenCell->Compact(true, false);
        if (Changed) {
            Any = true;
            for (int dz = -1; dz <= 1; dz++) {
                for (int dy = -1; dy <= 1; dy++) {
                    for (int dx = -1; dx <= 1; dx++) {
                        MarkDirtyCell(x + dx, y + dy, z + dz, false);
                    }
                }
            }
        }
    }
    if (Any) {
        Volume_Undo::Drop(nullptr, nullptr);
    }
    RemoveUnusedVObjects();
}

void VolumeObject::SeparateHidden() {
    if (VoxTreeBranch *Node = RootVTree.find(this)) {
        cVolumeCut_Services::SeparateHidden(Node);
    }
}

// ---- split and clone

VolumeObject *VolumeObject::SplitInTwo(bool NewLayer, bool EraseOld) {
    vo_EraseOld = EraseOld;
    DynArray<VORenderQueue> Queue;
    RootVTree.ProcessNode(Queue, true, false);
    const VORenderQueue *Entry = nullptr;
    for (int i = 0; i < Queue.Count() && Entry == nullptr; i++) {
        if (Queue[i].VObj == this) {
            Entry = &Queue[i];
        }
    }
    if (Entry == nullptr) {
        return nullptr;
    }
    const int SelectionMode = GP::SelectionMode;
    VolumeObject *Out = nullptr;
    if (NewLayer) {
        VoxTreeBranch *Node = cVolumeCut_Services::CloneSpaceVT(Entry->Branch);
        GP::SelectionMode = SelectionMode;
        Out = Node != nullptr ? Node->Vob : nullptr;
        if (Out == nullptr) {
            return nullptr;
        }
    } else {
        Out = new (std::nothrow) VolumeObject;
        if (Out == nullptr) {
            return nullptr;
        }
        Out->Transform = Transform;
        Out->InvTransform = InvTransform;
        Out->Scale = Scale;
    }
    vo_Dest = Out;
    AssignVO(this);
    MakeSymmOpVO(ApplyVHoles, CurVObj);
    CurVObj = LastUsedVO = NewLayer ? Out : this;
    GP::SelectionMode = SelectionMode;
    vo_Dest = nullptr;
    return Out;
}

comms::cMeshConatainer *VolumeObject::CreateClone(cVec3 *Centre, bool EraseOld) {
    VolumeObject *Clone = SplitInTwo(false, EraseOld);
    AssignVO(this);
    if (Clone == nullptr) {
        return nullptr;
    }
    hash_context It;
    while (auto *Rec = Clone->Cells.next_key(It)) {
        Clone->MarkDirtyCell(int(Rec->key.V1), int(Rec->key.V2), int(Rec->key.V3), false);
    }
    Clone->UpdateMesh(true);
    auto *Mesh = new (std::nothrow) comms::cMeshConatainer;
    if (Mesh != nullptr) {
        Clone->ToRawMesh(false, true, Mesh, cMat4::Identity, false, 0);
    }
    delete Clone;
    if (Mesh == nullptr || Centre == nullptr) {
        return Mesh;
    }
    const float Inf = comms::cMath::Infinity;
    cVec3 Lo(Inf, Inf, Inf), Hi(-Inf, -Inf, -Inf);
    for (int i = 0; i < Mesh->Positions.Count(); i++) {
        const cVec3 &p = Mesh->Positions[i];
        Lo = cVec3(std::min(Lo.x, p.x), std::min(Lo.y, p.y), std::min(Lo.z, p.z));
        Hi = cVec3(std::max(Hi.x, p.x), std::max(Hi.y, p.y), std::max(Hi.z, p.z));
    }
    if (Mesh->Positions.Count() == 0) {
        delete Mesh;
        return nullptr;
    }
    const cVec3 c = (Lo + Hi) * 0.5f;
    *Centre = c;
    for (int i = 0; i < Mesh->Positions.Count(); i++) {
        Mesh->Positions[i] -= c;
    }
    return Mesh;
}

// ---- the filled rectangle

void VolumeObject::ApplyFilledRect(cVec3 Start, cVec3 Dir, const cMat4 &M) {
    vo_Pos0 = Start;
    vo_Dir0 = Dir;
    vo_Thickness = GP::PenRadius / Scale;
    const ProjectionThrough Projection(M * Transform);
    vo_Mod = -0.2f;
    vo_BordScale = ScreenScaleAt(Start, cVec3::TransformNormal(TransformNrmInv(ViewerRight()), M));
    vo_Thickness = std::min(vo_Thickness, GetMaxSelWeight() * vo_BordScale);
    const float f = VoxToolSettings::BorderFormParam;
    vo_xCoef = f / std::sqrt(f * f + 1);
    vo_yCoef = 1 / std::sqrt(f * f + 1);
    VoxFieldFunc Field = PaintConePlane;
    if (VoxToolSettings::BorderStyle == 0) {
        Field = PaintRoundedPlane;
    } else if (VoxToolSettings::BorderStyle == 1) {
        Field = PaintSimplePlane;
    }
    // A random walk from the start collects up to 31 cells where the field is positive.
    cList<tri_DWORD> Seeds;
    VolumeBitSet Taken;
    cVec3 Cur = Start;
    float Reach = 12;
    for (int Attempt = 0; Attempt < 1000 && Seeds.Count() <= 30; Attempt++, Reach += 0.1f) {
        const cVec3 p = Cur + cVec3::RandNormal() * Reach;
        if (Field(p) > 0) {
            const float cs = float(CellSize);
            const tri_int c{int(std::floor(p.x / cs)), int(std::floor(p.y / cs)), int(std::floor(p.z / cs))};
            if (!Taken.get(c)) {
                Taken.set(c, true);
                Seeds.Add(Key(c.x, c.y, c.z));
                Cur = p;
            }
        }
    }
    CreateFuncShape(Field, Seeds, 0, false, false, false);
}

void FilledSymmOp(const cMat4 &M) {
    if (CurVObj != nullptr) {
        CurVObj->ApplyFilledRect(cVec3::TransformCoordinate(vo_temp_Start, M), cVec3::TransformNormal(vo_temp_N, M), M);
    }
}

void VolumeObject::ApplyFilledRectSymm(cVec3 Start, cVec3 Dir) {
    {
        const ProjectionThrough Projection(Transform);
        FindNZWeight(Start, Dir);
    }
    vo_temp_Start = Start;
    vo_temp_N = Dir;
    cList<cMat4> List;
    CollectSymmTransform(List);
    for (const cMat4 &M : List) {
        if (GP::SelectionMode != 0) {
            cVoxelTool_Services::CreatePolynome(InvTransform * M);
        }
        FilledSymmOp(M);
    }
}
