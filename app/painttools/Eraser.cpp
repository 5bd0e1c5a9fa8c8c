/*
 * Erases layer paint under the pen by shrinking opacity, specular and depth toward zero, or with
 * Ctrl raises opacity again. Process chooses the action: smoothing with Shift, painting a flat
 * normal on a layer with the normal map operation, otherwise one of two kernels. Each kernel has a
 * mesh point form and a texel form. All four take their strength from PenWeight, start from the
 * history record when there is one, and write only a value that goes further in their own
 * direction. Activate and DeActivate exchange the pen shape, so the eraser keeps its own brush
 * apart from the one used before it.
 */
#include "app/painttools/Eraser.h"

#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/PointFunctions.h"
#include "app/paintmesh/MeshRecords.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/ChangeColor.h"
#include "app/painttools/KernelWeight.h"
#include "app/pens/TexturePattern.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenSampling.h"
#include "app/tools/StrokeModificators.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"

#include <algorithm>
#include <cmath>

using comms::cVec3;
using comms::cVec4;
using GP = GeneralPen;
using SM = SurfaceModificator;

EraserTool m_EraserTool;
float EraserTool::Degree = 1.0f;
// Both brushes are indices into GP::RadialShapes; -1 means that none has been remembered yet.
int EraserTool::PrevBrush = -1;
int EraserTool::EraserBrush = -1;

namespace {

constexpr int NormalMapColorOp = 26;

bool ValidShape(int i) { return i >= 0 && i < GP::RadialShapes.Count() && GP::RadialShapes[i] != nullptr; }

// The index must have passed ValidShape, because the shape is dereferenced here without a test.
// The pointer and the index are set together so that they name the same shape, and the multiple
// selection is dropped.
void MakeShapeCurrent(int i) {
    GP::CurrentShapePtr = GP::RadialShapes[i];
    GP::CurrentShape = i;
    GP::CurrentShapePtr->Activate();
    GP::SelectedShapes.Clear();
}

// The pen weight w of a point; false outside the pen. Unfrozen is 1 - freeze; Dependence only
// for the erasing kernels.
template <class Record>
bool PenWeight(float s, Record &P, float Unfrozen, const cVec3 &Pos, const cVec3 &UVTexel, bool Dependence,
               float &w) {
    // Written as a negated "less than" so that a NaN pen coordinate also counts as outside. On
    // this path w is left as the caller set it.
    if (!(std::sqrt(P.PenX * P.PenX + P.PenY * P.PenY) < 1.0f)) {
        return false;
    }
    w = KernelPenWeight(s, P);
    w *= Unfrozen;
    ApplyStencil(w, Pos, s, UVTexel);
    if (Dependence && GP::DepthOnColorDependence != 0) {
        OperateDependence(w, P);
    }
    return true;
}

// The erase fraction F of weight w: the degree, modulated by the material's depth texture
// about its mean green.
float EraseFraction(float w, const MaterialPoint &M) {
    // A texel at the mean green leaves F unchanged, and one 64 above it gives half as much again:
    // with w 1 and Degree 0.5, F is 0.5 * 1.5 = 0.75. F can leave the range 0 to 1, so the kernels
    // clamp what they derive from it and compare before writing.
    float F = w * EraserTool::Degree;
    if (const TexturePattern *t = MaterialSlot(0)) {
        const double g = t->getPixelUV2(M.m, M.m2).y;
        F = float(double(F) * (1.0 + (g - double(t->MeanColor.y)) / 128.0));
    }
    return F;
}

} // namespace

void EraserTool::Activate() {
    EraserActive = true;
    PrevBrush = GP::CurrentShape;
    // The first activation has no eraser brush, and a remembered index may lie past the end of a
    // list that has become shorter; both cases adopt the shape in use.
    if (EraserBrush == -1 || EraserBrush >= GP::RadialShapes.Count()) {
        EraserBrush = GP::CurrentShape;
    }
    if (ValidShape(EraserBrush)) {
        MakeShapeCurrent(EraserBrush);
    }
}

void EraserTool::DeActivate() {
    EraserActive = false;
    // The eraser's brush has to be saved before the previous shape is restored, since
    // MakeShapeCurrent overwrites CurrentShape. If the previous index is no longer valid, the
    // eraser's shape stays current.
    EraserBrush = GP::CurrentShape;
    if (ValidShape(PrevBrush)) {
        MakeShapeCurrent(PrevBrush);
    }
}

IconInfo EraserTool::GetIconInfo() {
    IconInfo Info;
    Info.Index = 45;
    return Info;
}

void EraserTool::CreateToolset() {
    cTool_Services::AddToolsetPenControls(true, true);
    for (int Channel = 0; Channel < 3; Channel++) {
        cTool_Services::AddToolsetChannelControl(Channel);
    }
    cTool_Services::AddToolsetFlipper("ERASE_DEGREE");
    cTool_Services::AddToolsetSlider("ERASE_DEGREE", "ERASE_DEGREE_HINT", 200, &Degree, 0.0f, 1.0f);
}

bool EraserTool::SupportsSharpShape() {
    const BasicPenShape *Shape = GP::CurrentShapePtr;
    return Shape != nullptr ? Shape->SharpShape : BasicPenShape::SharpShapeForAll;
}

void EraserTool::OnRectSelectionEnd(Rct Rect) {
    SM::CreateRectPick(Rect);
    // A rectangle always erases; the Ctrl and Shift variants exist only in Process.
    SM::ApplyModFunfcionInRectSymm(ModifyPoint, Rect, 0, true);
}

void EraserTool::Process() {
    if (!BasicTool::Pick.Picked || !Widgets::lPressed || BasicTool::Locked || _NAVY()) {
        return;
    }
    if (_SHIFT()) {
        SmoothMod.Apply();
        return;
    }
    OneLayerInfo *Layer = CPMS != nullptr ? CPMS->GetLayer(CPMS->CurrLayer) : nullptr;
    if (Layer != nullptr && Layer->ColorOp == NormalMapColorOp) {
        // DrawMod takes its colour and strength from the shared pen settings, so they are saved,
        // replaced for one Apply and put back. Anything added between must not return early, or
        // the user's pen would keep the flat normal colour.
        const float Opacity = GP::ColorOpacity;
        const unsigned int EnableColor = GP::EnableColor;
        const bool ColorChannel = GP::EnableChannel[1];
        const cVec4 c1 = GP::CurrColor1, c2 = GP::CurrColor2, c = GP::Color, c0 = GP::Color2;
        GP::ColorOpacity = Degree;
        GP::EnableColor = 1;
        GP::EnableChannel[1] = true;
        // Blue 1, green and red 0.5: the flat normal.
        const cVec4 Flat(1.0f, 0.5f, 0.5f, 1.0f);
        GP::CurrColor1 = GP::CurrColor2 = GP::Color = GP::Color2 = Flat;
        DrawMod.Apply();
        GP::ColorOpacity = Opacity;
        GP::EnableColor = EnableColor;
        GP::EnableChannel[1] = ColorChannel;
        GP::CurrColor1 = c1;
        GP::CurrColor2 = c2;
        GP::Color = c;
        GP::Color2 = c0;
        return;
    }
    const int Mode = GP::PenPressureType;
    const bool Replay = !(Mode == 4 || Mode == 5 || Mode == 6 || Mode == 9);
    SM::ApplyModFunfcionSymm(_CTRL() ? ModifyPointInv : ModifyPoint, true, Replay);
}

float EraserTool::ModifyPoint(float s, ModPointInfo &P, float R, float S) {
    if (P.Point == nullptr || P.LayerPoint == nullptr) {
        return 0.0f;
    }
    P.Normal = P.Point->N0;
    const cVec3 Q = P.Point->Pos, UVTexel(P.TexU, P.TexV, 0.0f);
    const MaterialPoint M = MaterialAt(Q, P.Point->Normal, s, UVTexel);
    float w = 0.0f;
    if (!PenWeight(s, P, 1.0f - P.Point->Freeze, Q, UVTexel, true, w)) {
        return 0.0f;
    }
    w *= S / R;
    const float F = EraseFraction(w, M), K = std::max(0.0f, 1.0f - F);
    OneLayerPoint &L = *P.LayerPoint;
    // Working from the history record keeps overlapping passes from adding up. With a start
    // opacity of 0.8 and F 0.25 the result is 0.6, and a second pass with the same F finds 0.6
    // already there and writes nothing. Without a history record the live value is the start, so
    // repeated calls do compound.
    const OneLayerPoint Start = P.HistoryPoint != nullptr ? *P.HistoryPoint : L;
    if (GP::EnableChannel[1]) {
        const float o = std::max(0.0f, K * Start.Opacity);
        if (o < L.Opacity) {
            L.Opacity = o;
        }
    }
    if (GP::EnableChannel[3]) {
        // Specular is the top byte of Color, so the low 24 bits are kept when it is replaced. A
        // negative F gives a value above the start, possibly over 255, but the comparison below
        // then rejects it.
        const float sp = std::max(0.0f, std::trunc(float(Start.Color >> 24) * (1.0f - F)));
        if (sp < float(L.Color >> 24)) {
            L.Color = (L.Color & 0x00FFFFFFu) | (uint32_t(sp) << 24);
        }
    }
    // Layer 0 is excluded because its records hold positions rather than offsets, and scaling them
    // would drag the surface toward the origin.
    if (GP::EnableChannel[0] && CPMS != nullptr && CPMS->CurrLayer > 0) {
        const cVec3 d = Start.Offset * K;
        if (L.Offset.Length() > d.Length()) {
            L.Offset = d;
        }
    }
    return w;
}

float EraserTool::ModifyPointPL(float s, ModPointInfoPL &P, float, float) {
    if (P.LayerTexel == nullptr) {
        return 0.0f;
    }
    // Texel freeze is a 16-bit fraction: 65535 brings the weight to zero, and a missing texel
    // record counts as unfrozen.
    const float Unfrozen = P.Texel != nullptr ? 1.0f - float(P.Texel->Freeze) / 65535.0f : 1.0f;
    const cVec3 UVTexel(float(P.X) + 0.5f, float(P.Y) + 0.5f, 0.0f);
    const MaterialPoint M = MaterialAt(P.Pos, P.Normal, s, UVTexel);
    float w = 0.0f;
    if (!PenWeight(s, P, Unfrozen, P.Pos, UVTexel, true, w)) {
        return 0.0f;
    }
    const float F = EraseFraction(w, M), K = std::max(0.0f, 1.0f - F);
    OneLayerPoint2D &L = *P.LayerTexel;
    const OneLayerPoint2D Start = P.HistoryTexel != nullptr ? *P.HistoryTexel : L;
    if (GP::EnableChannel[1]) {
        // In texel records the top byte of Color is opacity, while specular has a field of its
        // own. Truncation rounds toward more erasing: 255 at K 0.5 becomes 127.
        const float o = std::trunc(float(Start.Color >> 24) * K);
        if (o < float(L.Color >> 24)) {
            L.Color = (L.Color & 0x00FFFFFFu) | (uint32_t(o) << 24);
        }
    }
    if (GP::EnableChannel[3]) {
        const float sp = std::trunc(std::max(0.0f, float(Start.Specular) * (1.0f - F)));
        if (sp < float(L.Specular)) {
            L.Specular = uint8_t(sp);
        }
    }
    if (GP::EnableChannel[0]) {
        const float d = K * Start.Depth;
        // Depth is signed, so magnitudes are compared; a dent of -0.4 at K 0.5 rises to -0.2 just
        // as a bump sinks.
        if (std::fabs(d) < std::fabs(L.Depth)) {
            L.Depth = d;
        }
    }
    return w;
}

// Adds to the opacity instead of scaling it, so a point erased to zero can come back. Colour,
// specular and depth are untouched, and neither the material's depth texture nor the depth on
// colour dependence affects the weight.
float EraserTool::ModifyPointInv(float s, ModPointInfo &P, float R, float S) {
    if (P.Point == nullptr || P.LayerPoint == nullptr) {
        return 0.0f;
    }
    P.Normal = P.Point->N0;
    const cVec3 UVTexel(P.TexU, P.TexV, 0.0f);
    float w = 0.0f;
    if (!PenWeight(s, P, 1.0f - P.Point->Freeze, P.Point->Pos, UVTexel, false, w)) {
        return 0.0f;
    }
    w *= S / R;
    OneLayerPoint &L = *P.LayerPoint;
    const float Start = P.HistoryPoint != nullptr ? P.HistoryPoint->Opacity : L.Opacity;
    if (GP::EnableChannel[1]) {
        const float o = std::min(1.0f, Start + w * Degree);
        if (o > L.Opacity) {
            L.Opacity = o;
        }
    }
    return w;
}

float EraserTool::ModifyPointInvPL(float s, ModPointInfoPL &P, float R, float S) {
    if (P.LayerTexel == nullptr) {
        return 0.0f;
    }
    const float Unfrozen = P.Texel != nullptr ? 1.0f - float(P.Texel->Freeze) / 65535.0f : 1.0f;
    const cVec3 UVTexel(float(P.X) + 0.5f, float(P.Y) + 0.5f, 0.0f);
    float w = 0.0f;
    if (!PenWeight(s, P, Unfrozen, P.Pos, UVTexel, false, w)) {
        return 0.0f;
    }
    w *= S / R;
    OneLayerPoint2D &L = *P.LayerTexel;
    const uint32_t Start = (P.HistoryTexel != nullptr ? P.HistoryTexel->Color : L.Color) >> 24;
    // Unlike the mesh point form, a texel whose starting opacity is zero is skipped, so only
    // texels that still have some opacity are strengthened. From 100 with Degree 0.5 and w 0.5 the
    // sum is 163.75, stored as 163.
    if (GP::EnableChannel[1] && Start > 0) {
        const float o = std::min(255.0f, std::trunc(float(Start) + Degree * w * 255.0f));
        if (o > float(L.Color >> 24)) {
            L.Color = (L.Color & 0x00FFFFFFu) | (uint32_t(o) << 24);
        }
    }
    return w;
}

void InstallEraserTool() {
    // Callers pass only the mesh point kernel, so each one is registered here with its texel
    // counterpart; a new kernel needs its own pair.
    RegisterPLFN(EraserTool::ModifyPoint, EraserTool::ModifyPointPL);
    RegisterPLFN(EraserTool::ModifyPointInv, EraserTool::ModifyPointInvPL);
    BasicTool::InstallTool(&m_EraserTool, "EraserTool");
}
