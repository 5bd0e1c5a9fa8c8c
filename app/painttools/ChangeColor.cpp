#include "app/painttools/ChangeColor.h"

#include "app/core/PackedColor.h"
#include "app/core/uni_hash.h"
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/PointFunctions.h"
#include "app/paintmesh/MeshRecords.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/painttools/Eraser.h"
#include "app/painttools/PanelScan.h"
#include "app/painttools/KernelWeight.h"
#include "app/painttools/SymmCopies.h"
#include "app/pens/TexturePattern.h"
#include "app/reflection/WBaseCallback.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/ColorShader.h"
#include "app/tools/FaceWorkers.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenSampling.h"
#include "app/tools/StrokeModificators.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cPool.h"

#include <atomic>
#include <emmintrin.h>
#include <cmath>
#include <cstring>
#include <memory>

using comms::cVec3;
using comms::cVec4;
using GP = GeneralPen;
using SM = SurfaceModificator;

ChangeColorTool m_ChangeColor;

namespace {

// ---- dependence weighting

// A point's dependence: a factor on the weight, or the weight itself (modes 12 and 13 without
// a stroke-start sample).
struct DepFactor {
    float Value = 1.0f;
    bool Replace = false;
};

// The kept factors. A point of a face's grid has a slot in that face's dense block, found
// without a lock: a word per point, 0 while nothing is kept, else the factor's bits with a
// kept flag (and the replace flag). The blocks are made on first use, one face at a time, and
// all freed by ClearDepHash. A point outside the grid the mesh gives its face goes to the
// hashed shards (each behind its own byte spin lock), chosen by its 8 x 8 block of the face.
constexpr uint64_t DepKept = uint64_t(1) << 32, DepReplace = uint64_t(1) << 33;

uint64_t PackFactor(const DepFactor &f) {
    uint32_t Bits;
    std::memcpy(&Bits, &f.Value, sizeof Bits);
    return uint64_t(Bits) | DepKept | (f.Replace ? DepReplace : 0);
}

DepFactor UnpackFactor(uint64_t w) {
    DepFactor f;
    const uint32_t Bits = uint32_t(w);
    std::memcpy(&f.Value, &Bits, sizeof Bits);
    f.Replace = (w & DepReplace) != 0;
    return f;
}

struct DenseFace {
    int Points = 0;
    std::unique_ptr<std::atomic<uint64_t>[]> Slot;
};

// One block pointer per face of the mesh the stroke started on; the table is made by the
// first point of a stroke and stays until ClearDepHash.
struct DenseFaces {
    int Faces = 0;
    std::unique_ptr<std::atomic<DenseFace *>[]> Face;
};
std::atomic<DenseFaces *> DenseTable{nullptr};
volatile unsigned char DenseTableMutex = 0;

DenseFaces *DenseTableFor(int Faces) {
    DenseFaces *t = DenseTable.load(std::memory_order_acquire);
    if (t != nullptr) {
        return t;
    }
    comms::cSpinLockGuard Lock(&DenseTableMutex);
    t = DenseTable.load(std::memory_order_relaxed);
    if (t == nullptr) {
        t = new DenseFaces;
        t->Faces = Faces;
        t->Face.reset(new std::atomic<DenseFace *>[size_t(Faces)]);
        for (int i = 0; i < Faces; i++) {
            t->Face[size_t(i)].store(nullptr, std::memory_order_relaxed);
        }
        DenseTable.store(t, std::memory_order_release);
    }
    return t;
}

// The point's slot in its face's block; null when the point is not on the current mesh's grid
// of that face (the hashed shards keep it then).
std::atomic<uint64_t> *DenseSlot(const ModPointInfo &P) {
    const PolyMesh *m = CPMS;
    if (m == nullptr || P.Face < 0 || P.Face >= m->Faces.Count() || P.Point == nullptr) {
        return nullptr;
    }
    const FaceInfo &F = m->Faces[P.Face];
    const int W = F.GridW, H = F.GridH;
    if (F.Points == nullptr || P.X < 0 || P.Y < 0 || P.X >= W || P.Y >= H || P.Point != F.Points + (P.X + W * P.Y)) {
        return nullptr;
    }
    DenseFaces *t = DenseTableFor(m->Faces.Count());
    if (P.Face >= t->Faces) {
        return nullptr;
    }
    std::atomic<DenseFace *> &Cell = t->Face[size_t(P.Face)];
    DenseFace *d = Cell.load(std::memory_order_acquire);
    if (d == nullptr) {
        auto *Made = new DenseFace;
        Made->Points = W * H;
        Made->Slot.reset(new std::atomic<uint64_t>[size_t(W * H)]);
        for (int i = 0; i < W * H; i++) {
            Made->Slot[size_t(i)].store(0, std::memory_order_relaxed);
        }
        if (Cell.compare_exchange_strong(d, Made, std::memory_order_acq_rel, std::memory_order_acquire)) {
            d = Made;
        } else {
            delete Made;
        }
    }
    const int i = P.X + W * P.Y;
    return i < d->Points ? &d->Slot[size_t(i)] : nullptr;
}

int DenseEntries() {
    const DenseFaces *t = DenseTable.load(std::memory_order_acquire);
    int n = 0;
    for (int f = 0; t != nullptr && f < t->Faces; f++) {
        if (const DenseFace *d = t->Face[size_t(f)].load(std::memory_order_acquire)) {
            for (int i = 0; i < d->Points; i++) {
                n += (d->Slot[size_t(i)].load(std::memory_order_relaxed) & DepKept) != 0 ? 1 : 0;
            }
        }
    }
    return n;
}

void FreeDense() {
    DenseFaces *t = DenseTable.exchange(nullptr, std::memory_order_acq_rel);
    if (t == nullptr) {
        return;
    }
    for (int f = 0; f < t->Faces; f++) {
        delete t->Face[size_t(f)].load(std::memory_order_relaxed);
    }
    delete t;
}

constexpr int DependenceShards = 16;
struct alignas(64) DependenceShard {
    uni_hash<DepFactor, bi_DWORD, 20000, 200> Hash;
    volatile unsigned char DependenceMutex = 0;
};
DependenceShard DependenceHash[DependenceShards];

DependenceShard &ShardOf(const ModPointInfo &P) {
    const uint32_t Block = uint32_t(P.Face) * 2654435761u ^ (uint32_t(P.Y) >> 3) * 40503u ^ (uint32_t(P.X) >> 3) * 97u;
    return DependenceHash[(Block * 2654435761u) >> 28];
}

// x below 0 gives 0, otherwise the smaller of x and 1; not a number stays.
float Clamp01(float x) {
    if (x < 0.0f) {
        return 0.0f;
    }
    return x > 1.0f ? 1.0f : x;
}

// What the modes read of a point; Cavity is asked only by the cavity modes.
struct DepInputs {
    uint32_t Color = 0;
    bool HasStart = false;  // a stroke-start sample exists (h is valid)
    bool MaskUsable = true; // m is valid
    bool Vertex = true;     // the grid point form, whose mode 10 also needs the sample
    float Mask = 0.0f;      // m, the stroke-start coverage 0..1
    float Height = 0.0f;    // h
};

// The factor of the current mode; false when the weight stays as it is.
template <class CavityOf> bool FindFactor(const DepInputs &In, CavityOf Cavity, DepFactor &Out) {
    const int Mode = GP::DepthOnColorDependence;
    const cVec4 c = DW2V4D(In.Color);
    const float B = c.x, G = c.y, R = c.z, L = GP::AverageColorLevel;
    Out = DepFactor{};
    switch (Mode) {
    case 1: Out.Value = (R - L) / 128.0f; return true;
    case 2: Out.Value = (L - R) / 128.0f; return true;
    case 3: Out.Value = (G - L) / 128.0f; return true;
    case 4: Out.Value = (L - G) / 128.0f; return true;
    case 5: Out.Value = (B - L) / 128.0f; return true;
    case 6: Out.Value = (L - B) / 128.0f; return true;
    case 7: Out.Value = ((R + G + B) / 3.0f - L) / 128.0f; return true;
    case 8: Out.Value = (L - (R + G + B) / 3.0f) / 128.0f; return true;
    case 9:
    case 10: {
        if (Mode == 10 && In.Vertex && !In.HasStart) {
            return false;
        }
        double D2 = 0.0;
        for (int i = 0; i < 3; i++) {
            const double d = 255.0 * double(GP::Color[i]) - double(c[i]);
            D2 += d * d;
        }
        const double e = std::exp(-std::sqrt(D2) / (1.0 + double(GP::ColorDistance)));
        Out.Value = float(Mode == 9 ? e : 1.0 - e);
        return true;
    }
    case 11:
        if (!In.MaskUsable) {
            return false;
        }
        Out.Value = 1.0f - In.Mask;
        return true;
    case 12:
    case 13: {
        const bool Positive = GP::HeightScale > 0.0f;
        if (!In.HasStart) {
            Out.Replace = true;
            Out.Value = (Mode == 12) == Positive ? 0.0f : 1.0f;
            return true;
        }
        float f = In.Height / (GP::HeightScale + 1e-5f);
        if (!Positive) {
            f += 1.0f;
        }
        Out.Value = Mode == 12 ? Clamp01(f) : 1.0f - Clamp01(f);
        return true;
    }
    case 14:
    case 15: {
        Out.Value = CavityDependence(Mode, Cavity());
        return true;
    }
    default: return false;
    }
}

void ApplyFactor(float &Weight, const DepFactor &f) { Weight = f.Replace ? f.Value : Weight * f.Value; }

void VertexDependence(float &Weight, ModPointInfo &P) { OperateDependence(Weight, P); }
void TexelDependence(float &Weight, ModPointInfoPL &P) { OperateDependence(Weight, P); }
void EraserFrame() { m_EraserTool.Process(); }

} // namespace

namespace {

// The factor of a point without a kept one; false when the weight stays.
bool FindVertexFactor(ModPointInfo &P, DepFactor &f) {
    if (P.Point == nullptr) {
        return false;
    }
    DepInputs In;
    In.Color = P.Point->Color;
    In.HasStart = In.MaskUsable = P.HistoryPoint != nullptr;
    if (In.HasStart) {
        In.Mask = P.HistoryPoint->Opacity;
        In.Height = cVec3::Dot(P.HistoryPoint->Offset, P.Point->Normal) * PMS.DepthScale;
    }
    return FindFactor(In, [&] { return CPMS != nullptr ? CPMS->GetCavity(unsigned(P.Face), P.X, P.Y) : 0.0f; }, f);
}

} // namespace

void OperateDependence(float &Weight, ModPointInfo &P) {
    if (!EnableDepHash) {
        DepFactor f;
        if (FindVertexFactor(P, f)) {
            ApplyFactor(Weight, f);
        }
        return;
    }
    if (std::atomic<uint64_t> *Slot = DenseSlot(P)) {
        uint64_t w = Slot->load(std::memory_order_acquire);
        if ((w & DepKept) == 0) {
            if (P.Point == nullptr) {
                return;
            }
            DepFactor f;
            FindVertexFactor(P, f);
            // The first factor stored for the point is the one every later frame uses.
            uint64_t Empty = 0;
            const uint64_t Mine = PackFactor(f);
            w = Slot->compare_exchange_strong(Empty, Mine, std::memory_order_acq_rel) ? Mine : Empty;
        }
        ApplyFactor(Weight, UnpackFactor(w));
        return;
    }
    const bi_DWORD Key{uint32_t(P.Face), uint32_t(P.Y) * 65536u + uint32_t(P.X)};
    DependenceShard &Shard = ShardOf(P);
    {
        comms::cSpinLockGuard Lock(&Shard.DependenceMutex);
        if (const DepFactor *f = Shard.Hash.get(Key)) {
            const DepFactor Found = *f;
            ApplyFactor(Weight, Found);
            return;
        }
    }
    if (P.Point == nullptr) {
        return;
    }
    DepFactor f;
    FindVertexFactor(P, f);
    {
        // Another worker may have kept the point meanwhile: the first factor kept stays.
        comms::cSpinLockGuard Lock(&Shard.DependenceMutex);
        if (const DepFactor *Kept = Shard.Hash.get(Key)) {
            f = *Kept;
        } else {
            Shard.Hash.add_quick(Key, f);
        }
    }
    ApplyFactor(Weight, f);
}

void OperateDependence(float &Weight, ModPointInfoPL &P) {
    if (P.Texel == nullptr) {
        return;
    }
    DepInputs In;
    In.Color = P.Texel->Color;
    In.Vertex = false;
    In.HasStart = P.HistoryTexel != nullptr;
    // A texel without a stroke copy is its own stroke start.
    In.MaskUsable = P.LayerTexel != nullptr;
    if (const OneLayerPoint2D *Start = In.HasStart ? P.HistoryTexel : P.LayerTexel) {
        In.Mask = float(Start->Color >> 24) / 255.0f;
    }
    if (In.HasStart) {
        In.Height = P.HistoryTexel->Depth * PMS.DepthScale;
    }
    DepFactor f;
    if (!FindFactor(In, [&] { return P.Scope != nullptr ? P.Scope->GetCavity(P.X, P.Y) : 0.0f; }, f)) {
        return;
    }
    ApplyFactor(Weight, f);
    if (f.Replace) {
        return;
    }
    Weight = Weight > 0.0f ? (Weight < 1.0f ? Weight : 1.0f) : 0.0f;
}

float CavityDependence(int Mode, float c) {
    const float s = GP::CavityScale;
    return Mode == 14 ? Clamp01(c * s * s / 3.0f) : Clamp01(-c * s * s * s / 3.0f);
}

void ClearDepHash() {
    FreeDense();
    for (DependenceShard &Shard : DependenceHash) {
        if (Shard.Hash.elem_count() != 0) {
            Shard.Hash.reset();
        }
    }
}

int DependenceEntries() {
    int n = DenseEntries();
    for (DependenceShard &Shard : DependenceHash) {
        comms::cSpinLockGuard Lock(&Shard.DependenceMutex);
        n += Shard.Hash.elem_count();
    }
    return n;
}

void PaintTools_InstallHooks() {
    cTool_Services::OperateDependence = VertexDependence;
    cTool_Services::OperateDependencePL = TexelDependence;
    cTool_Services::ClearDepHash = ClearDepHash;
    cTool_Services::EraserProcess = EraserFrame;
}

// ---- the colour-change tool

namespace {

// Set on the first frame; a change of operation rebuilds the tool bar.
bool SeenOperation = false;
int LastOperation = 0;

// The target colour T of the current operation for a point whose stroke-start colour is T.
void Target(cVec4 &T, ModPointInfo *Vertex, ModPointInfoPL *Texel) {
    const int k = GP::ColorOpType;
    if (k < 0 || k >= GP::Shaders.Count() || GP::Shaders[k] == nullptr) {
        return;
    }
    ColorShader Context;
    Context.VertexRecord = Vertex;
    Context.TexelRecord = Texel;
    GP::Shaders[k]->Modify(T, GP::OpSign, &Context);
}

// The material's colour pattern tints the target and scales the blend; its opacity pattern
// scales the blend.
void MaterialOnColour(cVec4 &T, float &g, const MaterialPoint &M) {
    if (const TexturePattern *t = MaterialSlot(1)) {
        const cVec4 v = t->getPixelUV2(M.m, M.m2);
        T.x *= v.x / 256.0f;
        T.y *= v.y / 256.0f;
        T.z *= v.z / 256.0f;
        g *= v.w / 256.0f;
    }
    if (const TexturePattern *t = MaterialSlot(2)) {
        g *= t->getPixelUV2(M.m, M.m2).y / 256.0f;
    }
}

// Blends from the stroke-start colour S0 towards T by g over the current coverage o, keeping
// the current colour C when it is already closer to T (by the sum of the three channel
// distances). Four lanes at once, each with the same operations as one channel alone, and
// without a branch on the choice: the comparison has no pattern a texel run could learn.
cVec4 Blend(const cVec4 &S0, const cVec4 &C, const cVec4 &T, float g, float o) {
    const float l = (1.0f - g) * o, Total = g + l;
    if (!(Total > 0.0f)) {
        return S0;
    }
    const __m128 s = _mm_loadu_ps(&S0.x), t = _mm_loadu_ps(&T.x), c = _mm_loadu_ps(&C.x);
    const __m128 n = _mm_div_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(l), s), _mm_mul_ps(_mm_set1_ps(g), t)),
                                _mm_set1_ps(Total));
    const __m128 Abs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 dn = _mm_and_ps(_mm_sub_ps(n, t), Abs), dc = _mm_and_ps(_mm_sub_ps(c, t), Abs);
    // x + y, then + z, in the order a scalar sum takes.
    auto Sum3 = [](__m128 d) {
        return _mm_add_ss(_mm_add_ss(d, _mm_shuffle_ps(d, d, 1)), _mm_shuffle_ps(d, d, 2));
    };
    const __m128 Keep = _mm_cmpgt_ss(Sum3(dn), Sum3(dc));
    const __m128 Mask = _mm_shuffle_ps(Keep, Keep, 0);
    cVec4 N;
    _mm_storeu_ps(&N.x, _mm_or_ps(_mm_and_ps(Mask, c), _mm_andnot_ps(Mask, n)));
    N.w = S0.w;
    return N;
}

} // namespace

ChangeColorTool::ChangeColorTool() { Additive = false; }

void ChangeColorTool::RegisterMembers() {
    if (recordmembers::Registered(this)) {
        return;
    }
    using T = ChangeColorTool;
    static const struct {
        void (T::*Fn)();
        const char *Name;
    } Buttons[] = {
        {&T::COLOROP_DESATURATE, "COLOROP_DESATURATE"}, {&T::COLOROP_COLORIZE, "COLOROP_COLORIZE"},
        {&T::COLOROP_DARKEN, "COLOROP_DARKEN"},         {&T::COLOROP_LIGHTEN, "COLOROP_LIGHTEN"},
        {&T::COLOROP_SHARPEN, "COLOROP_SHARPEN"},       {&T::COLOROP_SMOOTH, "COLOROP_SMOOTH"},
        {&T::COLOROP_INC_HUE, "COLOROP_INC_HUE"},       {&T::COLOROP_DEC_HUE, "COLOROP_DEC_HUE"},
        {&T::COLOROP_SUBST_HUE, "COLOROP_SUBST_HUE"},   {&T::COLOROP_SUBST_HUESAT, "COLOROP_SUBST_HUESAT"},
    };
    for (int i = 0; i < 10; i++) {
        if (i % 2 == 0) {
            recordmembers::PanelCode(this, "2");
        }
        BaseClass::NoSaveMode = true;
        BaseClass::StaticMode = true;
        recordmembers::Command(this, Buttons[i].Fn, Buttons[i].Name);
    }
}

IconInfo ChangeColorTool::GetIconInfo() {
    IconInfo Info;
    Info.Index = 30;
    return Info;
}

void ChangeColorTool::CreateInterface(BaseWidget *) {
    BaseWidget *Panel = cTool_Services::AddToolClassPanel("COLOROPERATION", this);
    if (Panel == nullptr) {
        return;
    }
    if (auto *cb = new wpcallback<ChangeColorTool>(this, &ChangeColorTool::ReScan)) {
        Panel->AddCallback(WM_Draw, cb, false);
    }
}

void ChangeColorTool::ReScan() {
    RescanCounter = 0;
    FindFunctions(BaseWidget::CurrentWidget);
}

void ChangeColorTool::FindFunctions(BaseWidget *Widget) {
    ForEachKeyButton(Widget, "COLOROP_", [this](FrameWidget &Button) {
        Button.Pressed = RescanCounter == Operation ? 1 : 0;
        RescanCounter++;
    });
}

void ChangeColorTool::CreateToolset() {
    cTool_Services::AddToolsetPenControls(true, true);
    for (int Channel = 0; Channel < 3; Channel++) {
        cTool_Services::AddToolsetChannelControl(Channel);
    }
    cTool_Services::AddToolsetFlipper("PEN_MASK");
    cTool_Services::AddToolsetSlider("PEN_MASK", "PEN_MASK_HINT", 250, &GP::ColorOpacity, 0.0f, 2.0f);
    if (Operation == 6 || Operation == 7) {
        cTool_Services::AddToolsetSlider("HueShift", "HueShift_HINT", 250, &GlobalHueShift, -180.0f, 180.0f);
    }
}

void ChangeColorTool::Process() {
    ProcessStampMode();
    GP::ColorOpType = Operation + 1;
    if (!SeenOperation || LastOperation != Operation) {
        const bool Rebuild = SeenOperation;
        SeenOperation = true;
        LastOperation = Operation;
        if (Rebuild) {
            if (BaseWidget *Toolset = cTool_Services::Toolset()) {
                Toolset->DestroySubWidgets();
            }
            cTool_Services::AddToolsetCameraParams();
            CreateToolset();
            ResizeToolset();
        }
    }
    if (BasicTool::Pick.Picked && Widgets::lPressed && !BasicTool::Locked && !SM::SkipAction && !_NAVY()) {
        if (_SHIFT()) {
            SmoothMod.Apply();
        } else {
            OnStampModeDraw();
            SM::ApplyModFunfcion(ModifyPoint, true, true);
            int Flags[MaxMirrorCopies];
            const int n = MirrorCopyFlags(GP::SymmetryMask, Flags);
            for (int c = 0; c < n; c++) {
                GP::PushSymmParam(Flags[c]);
                SM::ApplyModFunfcion(ModifyPoint, true, true);
                GP::PopSymmParam(Flags[c]);
            }
        }
    }
    GP::ColorOpType = 0;
}

void ChangeColorTool::OnRectSelectionEnd(Rct Rect) {
    GP::ColorOpType = Operation + 1;
    SM::CreateRectPick(Rect);
    SM::ApplyModFunfcionInRectSymm(ModifyPoint, Rect, 0, true);
    GP::ColorOpType = 0;
}

float ChangeColorTool::ModifyPoint(float s, ModPointInfo &P, float, float) {
    if (!(std::sqrt(P.PenX * P.PenX + P.PenY * P.PenY) < 1.0f) || P.Point == nullptr || P.LayerPoint == nullptr) {
        return 0.0f;
    }
    const cVec3 N = P.Point->Normal, Q = P.Point->Pos;
    if (SM::UseViewDir && cVec3::Dot(SM::ViewDir, N) > 0.0f) {
        return 0.0f;
    }
    P.Normal = N;
    const cVec3 UVTexel(P.TexU, P.TexV, 0.0f);
    const MaterialPoint M = MaterialAt(Q, N, s, UVTexel);
    // Frozen paint stays: the blend and the erase factor both weigh by what is not frozen.
    const float Unfrozen = 1.0f - P.Point->Freeze;
    cVec4 A(1.0f, 1.0f, 1.0f, 1.0f), B(1.0f, 1.0f, 0.0f, 0.0f);
    if (BasicPenShape *Shape = GP::CurrentShapePtr) {
        Shape->GetWeight8D(P.PenX, P.PenY, A, B, 0.0f);
    }
    B *= Unfrozen;
    float W = KernelPenWeight(s, P);
    ApplyStencil(W, Q, s, UVTexel);
    if (GP::DepthOnColorDependence != 0) {
        OperateDependence(W, P);
    }
    OneLayerPoint &L = *P.LayerPoint;
    const OneLayerPoint Start = P.HistoryPoint != nullptr ? *P.HistoryPoint : L;
    const cVec4 S0 = DW2V4D(Start.Color), C = DW2V4D(L.Color);
    cVec4 T = S0;
    Target(T, &P, nullptr);
    float g = std::min(1.0f, A.w * W * GP::ColorOpacity) * Unfrozen;
    MaterialOnColour(T, g, M);
    if (CPMS != nullptr && CPMS->CurrLayer > 0) {
        L.Opacity *= 1.0f - B.z;
    }
    cVec4 New = Blend(S0, C, T, g, L.Opacity);
    L.Color = V4D2DW(New);
    return W;
}

float ChangeColorTool::ModifyPointPL(float s, ModPointInfoPL &P, float, float) {
    if (!(std::sqrt(P.PenX * P.PenX + P.PenY * P.PenY) < 1.0f) || P.LayerTexel == nullptr) {
        return 0.0f;
    }
    const cVec3 N = P.Normal;
    if (SM::UseViewDir && cVec3::Dot(SM::ViewDir, N) > 0.0f) {
        return 0.0f;
    }
    const cVec3 UVTexel(float(P.X) + 0.5f, float(P.Y) + 0.5f, 0.0f);
    const MaterialPoint M = MaterialAt(P.Pos, N, s, UVTexel);
    const float Unfrozen = P.Texel != nullptr ? 1.0f - float(P.Texel->Freeze) / 65535.0f : 1.0f;
    cVec4 A(1.0f, 1.0f, 1.0f, 1.0f), B(1.0f, 1.0f, 0.0f, 0.0f);
    if (BasicPenShape *Shape = GP::CurrentShapePtr) {
        Shape->GetWeight8D(P.PenX, P.PenY, A, B, 0.0f);
    }
    float W = KernelPenWeight(s, P);
    ApplyStencil(W, P.Pos, s, UVTexel);
    if (GP::DepthOnColorDependence != 0) {
        OperateDependence(W, P);
    }
    OneLayerPoint2D &L = *P.LayerTexel;
    const OneLayerPoint2D Start = P.HistoryTexel != nullptr ? *P.HistoryTexel : L;
    const cVec4 S0 = DW2V4D(Start.Color), C = DW2V4D(L.Color);
    cVec4 T = S0;
    Target(T, nullptr, &P);
    float g = std::min(1.0f, A.w * W * GP::ColorOpacity) * Unfrozen;
    MaterialOnColour(T, g, M);
    cVec4 New = Blend(S0, C, T, g, C.w / 255.0f);
    L.Color = V4D2DW(New);
    return W;
}

void InstallChangeColorTool() {
    RegisterPLFN(ChangeColorTool::ModifyPoint, ChangeColorTool::ModifyPointPL);
    RegisterPLFN(ChangeColorTool::ModifyPoint, ChangeColorTool::ModifyPointPL);
    BasicTool::InstallTool(&m_ChangeColor, "ChangeColor");
}
