/*
 * Scales the depth a layer already has under the pen, outwards or back towards the surface, and
 * adds none where the stroke began at zero. Process hands ModifyPoint to SurfaceModificator once
 * directly and once per mirror copy; the texel form is tied to it by the pairing made at
 * installation. Both kernels read the static CurOp and ModDegree, so the Ctrl swap has to stay
 * alive while they run. The panel code numbers the operation buttons in the order it finds them
 * and compares those numbers with CurOp to show which one is pressed.
 */
#include "app/painttools/ChangeHeight.h"

#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/PointFunctions.h"
#include "app/paintmesh/MeshRecords.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/painttools/ChangeColor.h"
#include "app/painttools/KernelWeight.h"
#include "app/painttools/PanelScan.h"
#include "app/painttools/StdPen.h"
#include "app/painttools/SymmCopies.h"
#include "app/pens/TexturePattern.h"
#include "app/reflection/WBaseCallback.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenSampling.h"
#include "app/tools/StrokeModificators.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"

#include <cmath>

using comms::cVec3;
using comms::cVec4;
using GP = GeneralPen;
using SM = SurfaceModificator;

ChangeHeightTool m_ChHeight;
int ChangeHeightTool::CurOp = 0;
float ChangeHeightTool::ModDegree = 0.5f;

namespace {

// The material's depth pattern scales k by its green level about the pattern's mean.
float MaterialOnDegree(float k, const MaterialPoint &M) {
    // With k = 0.4 and a mean green of 128, a green of 192 gives 0.4 * 64 / 256 = 0.1, and a green
    // of 64 gives -0.1. A negative k proposes a move against the chosen operation, which the
    // comparison at the end of each kernel refuses.
    if (const TexturePattern *t = MaterialSlot(0)) {
        const double g = t->getPixelUV2(M.m, M.m2).y;
        return float(double(k) * (g - double(t->MeanColor.y)) / 256.0);
    }
    return k;
}

// A swapped operation while Ctrl is held, put back when the scope ends.
class CtrlSwap {
public:
    // The value is saved before the swap, and 1 - CurOp only works while CurOp is 0 or 1.
    // Restoring in the destructor also covers the early returns of Process; without it a held Ctrl
    // would flip the operation on each frame.
    CtrlSwap() : m_Saved(ChangeHeightTool::CurOp) {
        if (_CTRL()) {
            ChangeHeightTool::CurOp = 1 - ChangeHeightTool::CurOp;
        }
    }
    ~CtrlSwap() { ChangeHeightTool::CurOp = m_Saved; }
    CtrlSwap(const CtrlSwap &) = delete;
    CtrlSwap &operator=(const CtrlSwap &) = delete;

private:
    int m_Saved;
};

} // namespace

void ChangeHeightTool::RegisterMembers() {
    if (recordmembers::Registered(this)) {
        return;
    }
    recordmembers::PanelCode(this, "2");
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    // MAGNIFY comes before MINIFY to match their CurOp values 0 and 1, since the buttons are later
    // marked by position, not by name.
    recordmembers::Command(this, &ChangeHeightTool::MAGNIFY, "MAGNIFY");
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    recordmembers::Command(this, &ChangeHeightTool::MINIFY, "MINIFY");
}

IconInfo ChangeHeightTool::GetIconInfo() {
    IconInfo Info;
    Info.Index = 63;
    return Info;
}

bool ChangeHeightTool::SupportsSharpShape() {
    const BasicPenShape *Shape = GP::CurrentShapePtr;
    return Shape != nullptr ? Shape->SharpShape : BasicPenShape::SharpShapeForAll;
}

void ChangeHeightTool::CreateInterface(BaseWidget *) {
    BaseWidget *Panel = cTool_Services::AddToolClassPanel("HEIGHTOPERATION", this);
    RescanCounter = 0;
    if (Panel == nullptr) {
        return;
    }
    if (auto *cb = new wpcallback<ChangeHeightTool>(this, &ChangeHeightTool::ReScan)) {
        Panel->AddCallback(WM_Draw, cb, false);
    }
}

void ChangeHeightTool::ReScan() {
    RescanCounter = 0;
    FindFunctions(BaseWidget::CurrentWidget);
}

// Both captions contain "NIFY", so one search finds the pair. RescanCounter must be 0 on entry, as
// ReScan leaves it; otherwise the numbers would run on from 2 and neither button would match
// CurOp.
void ChangeHeightTool::FindFunctions(BaseWidget *Widget) {
    ForEachKeyButton(Widget, "NIFY", [this](FrameWidget &Button) {
        if (auto *cb = new wpcallback<ChangeHeightTool>(this, &ChangeHeightTool::OnFnPaint, RescanCounter)) {
            Button.AddCallback(WM_Draw, cb, true);
        }
        Button.Pressed = RescanCounter == CurOp ? 1 : 0;
        RescanCounter++;
    });
}

void ChangeHeightTool::OnFnPaint(int Index) {
    if (auto *Frame = dynamic_cast<FrameWidget *>(BaseWidget::CurrentWidget)) {
        Frame->Pressed = Index == CurOp ? 1 : 0;
    }
}

void ChangeHeightTool::CreateToolset() {
    cTool_Services::AddToolsetPenControls(true, true);
    for (int Channel = 0; Channel < 3; Channel++) {
        cTool_Services::AddToolsetChannelControl(Channel);
    }
    cTool_Services::AddToolsetText("HEIGHTOPERATION", "HEIGHTOP_HINT");
    cTool_Services::AddToolsetBlank(5);
    cTool_Services::AddToolsetFlipper("MOD_DEGREE");
    cTool_Services::AddToolsetSlider("MOD_DEGREE", "MOD_DEGREE_HINT", 250, &ModDegree, 0.0f, 1.0f);
}

// Stamp mode is served before any test, so it also runs on frames that do not paint.
void ChangeHeightTool::Process() {
    ProcessStampMode();
    CtrlSwap Swap;
    if (!BasicTool::Pick.Picked || !Widgets::lPressed || BasicTool::Locked || _NAVY()) {
        return;
    }
    // Smoothing takes the place of the height change for this frame, so no mirror copies are made
    // here.
    if (_SHIFT()) {
        SmoothMod.Apply();
        return;
    }
    OnStampModeDraw();
    SM::ApplyModFunfcion(ModifyPoint, true, true);
    int Flags[MaxMirrorCopies];
    const int n = MirrorCopyFlags(GP::SymmetryMask, Flags);
    // The direct stroke is already done above; each further pass pushes one mirror combination and
    // must pop the same flags before the next.
    for (int c = 0; c < n; c++) {
        GP::PushSymmParam(Flags[c]);
        SM::ApplyModFunfcion(ModifyPoint, true, true);
        GP::PopSymmParam(Flags[c]);
    }
}

void ChangeHeightTool::OnRectSelectionEnd(Rct Rect) {
    CtrlSwap Swap;
    SM::CreateRectPick(Rect);
    SM::ApplyModFunfcionInRectSymm(ModifyPoint, Rect, 0, true);
}

float ChangeHeightTool::ModifyPoint(float s, ModPointInfo &P, float, float) {
    // The negated comparison also rejects a pen position that is not a number, which a plain >= 1
    // test would let through.
    if (!(std::sqrt(P.PenX * P.PenX + P.PenY * P.PenY) < 1.0f) || P.Point == nullptr || P.LayerPoint == nullptr) {
        return 0.0f;
    }
    const cVec3 n = P.Point->Normal;
    if (SM::UseViewDir && cVec3::Dot(SM::ViewDir, n) > 0.0f) {
        return 0.0f;
    }
    P.Normal = n;
    const MaterialPoint M = MaterialAt(P.Point->Pos, n, s, cVec3(P.TexU, P.TexV, 0.0f));
    // B.x starts at 1, so with no current shape the degree depends on W, ModDegree and the
    // material alone.
    cVec4 A(1.0f, 1.0f, 1.0f, 1.0f), B(1.0f, 1.0f, 0.0f, 0.0f);
    if (BasicPenShape *Shape = GP::CurrentShapePtr) {
        Shape->GetWeight8D(P.PenX, P.PenY, A, B, 0.0f);
    }
    // Frozen depth stays, with or without a shape.
    B *= 1.0f - P.Point->Freeze;
    float W = KernelPenWeight(s, P);
    if (GP::DepthOnColorDependence != 0) {
        OperateDependence(W, P);
    }
    // The shape's B.x and the freeze enter k but not W. A fully frozen point therefore gets k = 0
    // and keeps its depth, yet may still return a weight above 0.
    const float k = MaterialOnDegree(B.x * W * ModDegree, M);
    OneLayerPoint &L = *P.LayerPoint;
    // With no stroke-start sample the current offset stands in, and repeated dabs then build on
    // each other.
    const cVec3 S = P.HistoryPoint != nullptr ? P.HistoryPoint->Offset : L.Offset;
    // From a start depth of 2, k = 0.25 proposes 2.5. A second dab with the same k proposes 2.5
    // again and one with k = 0.1 proposes 2.2; neither exceeds what is there, so the point stays.
    // Lengths are compared along the normal, so dents deepen as bumps grow.
    if (CurOp == 0) {
        const cVec3 N = S * (1.0f + k);
        if (std::fabs(cVec3::Dot(n, N)) > std::fabs(cVec3::Dot(n, L.Offset))) {
            L.Offset = N;
        }
    } else {
        // Dividing mirrors the other branch: a start depth of 2 with k = 0.25 gives 1.6, and only
        // a smaller result is taken.
        const cVec3 N = S / (1.0f + k);
        if (std::fabs(cVec3::Dot(n, L.Offset)) > std::fabs(cVec3::Dot(n, N))) {
            L.Offset = N;
        }
    }
    return W;
}

// Works as the grid form does, but on a signed scalar depth, so absolute values replace the
// projection on the normal, and the shape's B.x plays no part.
float ChangeHeightTool::ModifyPointPL(float s, ModPointInfoPL &P, float, float) {
    if (!(std::sqrt(P.PenX * P.PenX + P.PenY * P.PenY) < 1.0f) || P.LayerTexel == nullptr) {
        return 0.0f;
    }
    if (SM::UseViewDir && cVec3::Dot(SM::ViewDir, P.Normal) > 0.0f) {
        return 0.0f;
    }
    // The half moves the material sample from the texel's corner to its centre.
    const MaterialPoint M = MaterialAt(P.Pos, P.Normal, s, cVec3(float(P.X) + 0.5f, float(P.Y) + 0.5f, 0.0f));
    float W = KernelPenWeight(s, P);
    if (GP::DepthOnColorDependence != 0) {
        OperateDependence(W, P);
    }
    // Frozen texels keep their depth, as frozen grid points do.
    const float Unfrozen = P.Texel != nullptr ? 1.0f - float(P.Texel->Freeze) / 65535.0f : 1.0f;
    const float k = MaterialOnDegree(W * ModDegree * Unfrozen, M);
    OneLayerPoint2D &L = *P.LayerTexel;
    const float S = P.HistoryTexel != nullptr ? P.HistoryTexel->Depth : L.Depth;
    if (CurOp == 0) {
        const float N = S * (1.0f + k);
        if (std::fabs(N) > std::fabs(L.Depth)) {
            L.Depth = N;
        }
    } else {
        const float N = S / (1.0f + k);
        if (std::fabs(L.Depth) > std::fabs(N)) {
            L.Depth = N;
        }
    }
    return W;
}

void InstallChangeHeightTool() {
    // The tool passes only ModifyPoint to SurfaceModificator, so this pairing is what connects the
    // texel kernel to it.
    RegisterPLFN(ChangeHeightTool::ModifyPoint, ChangeHeightTool::ModifyPointPL);
    BasicTool::InstallTool(&m_ChHeight, "ChangeHeight");
}
