/*
 * Fits a plane to the points under the pen or in a selection and moves them towards it in three
 * passes: the first sums weighted normals, the second sums or maximises offsets along the unit
 * normal, the third moves points by the result. The passes talk through avgN, avgS, W and Samples,
 * so their order is fixed, and a zero avgN means that no plane is held. Each mirror copy has a
 * plane of its own in the underscored arrays, loaded into the same statics for its turn while the
 * stroke's plane waits in a StrokePlane.
 */
#include "app/painttools/PlaneTool.h"

#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/PointFunctions.h"
#include "app/paintmesh/MeshRecords.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/painttools/OneThread.h"
#include "app/painttools/SymmCopies.h"
#include "app/reflection/Enumerator.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/StrokeModificators.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/PropertyPanels.h"

#include <algorithm>
#include <cmath>

using comms::cVec3;
using GP = GeneralPen;
using SM = SurfaceModificator;

PlaneTool m_PlaneTool;
int PlaneTool::NORM_SOURCE = PlaneTool::CURR_POS;
int PlaneTool::PLANE_MODE = PlaneTool::MAKE_PLANAR;
float PlaneTool::PlaneExtrusion = 0.0f;
float PlaneTool::Degree = 1.0f;
bool PlaneTool::CutMode = false;
float PlaneTool::DepthM = 1.0f;
cVec3 PlaneTool::avgN(0.0f, 0.0f, 0.0f);
float PlaneTool::avgS = 0.0f;
float PlaneTool::W = 0.0f;
int PlaneTool::Samples = 0;
cVec3 PlaneTool::_avgN[8];
float PlaneTool::_W[8] = {};
float PlaneTool::_avgS[8] = {};
int PlaneTool::_Samples[8] = {};

namespace {

using PT = PlaneTool;

CtrlFSliderParams PlaneExtrusionRange{0.0f, 20.0f, 0.0f, 1.0f, 0};

// A texel normal this close to right angles with the plane has no finite move along itself.
constexpr float PlaneMinNormalDot = 1e-6f;

// The point's weight; false outside the pen.
bool PlanePenWeight(float u, float v, float Unfrozen, float &w) {
    if (!(std::sqrt(u * u + v * v) < 1.0f)) {
        return false;
    }
    BasicPenShape *Shape = GP::CurrentShapePtr;
    w = Shape != nullptr ? Shape->GetWeight(u, v, 0.0f) * Unfrozen : 1.0f;
    return true;
}

float PlaneTexelUnfrozen(const ModPointInfoPL &P) {
    return P.Texel != nullptr ? 1.0f - float(P.Texel->Freeze) / 65535.0f : 1.0f;
}

void PlaneAddOffset(float w, const cVec3 &Pos) {
    const float d = cVec3::Dot(PT::avgN, Pos);
    // With a selection mode on, the largest offset is taken instead of the mean. W stays 0 there,
    // which makes PlaneFit skip the division and the extrusion.
    if (GP::SelectionMode != 0) {
        PT::avgS = std::max(PT::avgS, d);
        PT::W = 0.0f;
    } else {
        PT::avgS += w * d;
        PT::W += w;
    }
    PT::Samples++;
}

// Whether the cut keeps the point where it is; the fraction of the move made this frame.
bool PlaneCut(const cVec3 &Move) {
    if (!PT::CutMode) {
        return false;
    }
    const float t = cVec3::Dot(PT::avgN, Move);
    // t is the move along the plane normal. MOVE_TO keeps points that would sink and so only
    // raises; the other modes keep points that would rise and so only lower. A point 2 above the
    // plane has a negative t: it is cut down in CUT_OFF and stays put in MOVE_TO.
    return PT::PLANE_MODE == PT::MOVE_TO ? t < 0.0f : t > 0.0f;
}
// Capped at 1 so that strong pressure does not carry a point past the plane: degree 0.8 at
// pressure 2 gives 1, not 1.6.
float PlaneFraction() { return std::min(1.0f, PT::Degree * SM::Pressure); }

bool PlaneHave() { return PT::avgN.LengthSq() > 0.0f && PT::Samples > 0; }

float PlaneWorldScale() { return CPMS != nullptr && CPMS->ModelScale != 0.0f ? CPMS->ModelScale : 1.0f; }

// The fit over the pen (Rect null) or a selection; Extrude adds the stroke's extrusion; Start
// is the offset the offset sum starts from. A zero normal sum leaves the offset as it was.
void PlaneFit(const Rct *Rect, bool Extrude, float Start) {
    if (Rect != nullptr) {
        SM::ApplyModFunfcionInRect(PT::ModifyPoint, *Rect, 0.0f, true);
    } else {
        SM::ApplyModFunfcion(PT::ModifyPoint, false, false);
    }
    if (!(PT::avgN.LengthSq() > 0.0f)) {
        return;
    }
    PT::avgN.Normalize();
    PT::avgS = Start;
    PT::W = 0.0f;
    PT::Samples = 0;
    if (Rect != nullptr) {
        SM::ApplyModFunfcionInRect(PT::ModifyPoint1, *Rect, 0.0f, true);
    } else {
        SM::ApplyModFunfcion(PT::ModifyPoint1, false, false);
    }
    // Offsets 1 and 3, each at weight 1, sum to 4 with W 2, so the plane sits at 2. The extrusion
    // is divided by the model scale to get into mesh units: 2 at scale 4 adds 0.5.
    if (PT::W > 0.0f) {
        PT::avgS = PT::avgS / PT::W + (Extrude ? PT::PlaneExtrusion / PlaneWorldScale() : 0.0f);
    }
}

// The stroke's plane, put aside while a copy's slot is loaded.
struct StrokePlane {
    cVec3 N;
    float W, S;
    int Samples;
    static StrokePlane Take() { return StrokePlane{PT::avgN, PT::W, PT::avgS, PT::Samples}; }
    void Put() const {
        PT::avgN = N;
        PT::W = W;
        PT::avgS = S;
        PT::Samples = Samples;
    }
    static StrokePlane Slot(int f) { return StrokePlane{PT::_avgN[f], PT::_W[f], PT::_avgS[f], PT::_Samples[f]}; }
    static void Keep(int f) {
        PT::_avgN[f] = PT::avgN;
        PT::_W[f] = PT::W;
        PT::_avgS[f] = PT::avgS;
        PT::_Samples[f] = PT::Samples;
    }
};

void PlaneFillEnum(const char *Name, const char *const *Keys, int n) {
    Enumerator *e = ENUM.Get(Name);
    // Filling only an empty list keeps a rebuilt panel from adding the entries again. The ids are
    // the key positions, so the key order has to match the values of NORM_SOURCE and PLANE_MODE.
    if (e == nullptr || e->GetAmount() != 0) {
        return;
    }
    for (int i = 0; i < n; i++) {
        e->Add(Keys[i], unsigned(i));
    }
}
const char *const PlaneSourceKeys[2] = {"START_POS", "CURR_POS"};
const char *const PlaneModeKeys[3] = {"MAKE_PLANAR", "CUT_OFF", "MOVE_TO"};

} // namespace

void PlaneTool::RegisterMembers() {
    if (recordmembers::Registered(this)) {
        return;
    }
    using recordmembers::Member;
    BaseClass::StaticMode = true;
    Member<_index>(this, NORM_SOURCE, "NORM_SOURCE", ENUM.Get("NORM_SOURCE_ENUM"));
    BaseClass::StaticMode = true;
    Member<_index>(this, PLANE_MODE, "PLANE_MODE", ENUM.Get("PLANE_MODE_ENUM"));
    BaseClass::StaticMode = true;
    Member<CtrlFSlider>(this, PlaneExtrusion, "PlaneExtrusion", &PlaneExtrusionRange);
}

IconInfo PlaneTool::GetIconInfo() {
    IconInfo Info;
    Info.Index = 27;
    return Info;
}

void PlaneTool::CreateInterface(BaseWidget *) {
    PlaneFillEnum("NORM_SOURCE_ENUM", PlaneSourceKeys, 2);
    PlaneFillEnum("PLANE_MODE_ENUM", PlaneModeKeys, 3);
    cTool_Services::AddToolClassPanel("PLANE_TOOL", this);
}

void PlaneTool::CreateToolset() {
    cTool_Services::AddToolsetPenControls(true, true);
    cTool_Services::AddToolsetFlipper("PLANE_DEGREE_SL");
    cTool_Services::AddToolsetSlider("PLANE_DEGREE_SL", "PLANE_DEGREE_SL_HINT", 180, &Degree, 0.0f, 1.0f);
}

void PlaneTool::Process() {
    const OneLayerInfo *Layer = CPMS != nullptr ? CPMS->GetLayer(CPMS->CurrLayer) : nullptr;
    DepthM = Layer != nullptr ? Layer->DepthTransparency : 1.0f;
    if (!BasicTool::Pick.Picked || !Widgets::lPressed || BasicTool::Locked) {
        // Releasing the button drops the plane, which is how the next stroke gets a new one when
        // NORM_SOURCE is START_POS. A pen that slips off the model with the button held keeps it.
        if (!Widgets::lPressed) {
            avgN = cVec3(0.0f, 0.0f, 0.0f);
        }
        return;
    }
    // Ctrl turns MAKE_PLANAR into a cut that only lowers points, since PlaneCut treats it like
    // CUT_OFF.
    CutMode = PLANE_MODE != MAKE_PLANAR || _CTRL() != 0;
    int Flags[MaxMirrorCopies];
    const int Copies = MirrorCopyFlags(GP::SymmetryMask, Flags);
    if (_SHIFT()) {
        const bool Saved[3] = {GP::EnableChannel[0], GP::EnableChannel[1], GP::EnableChannel[3]};
        GP::EnableChannel[0] = true;
        GP::EnableChannel[1] = GP::EnableChannel[3] = false;
        SmoothMod.Apply();
        for (int c = 0; c < Copies; c++) {
            GP::PushSymmParam(Flags[c]);
            SM::CreateVertList();
            SmoothMod.Apply();
            GP::PopSymmParam(Flags[c]);
        }
        GP::EnableChannel[0] = Saved[0];
        GP::EnableChannel[1] = Saved[1];
        GP::EnableChannel[3] = Saved[2];
        return;
    }
    // Forgetting the plane forces a new fit on each call; with START_POS the first one found
    // serves the whole stroke.
    if (NORM_SOURCE == CURR_POS) {
        avgN = cVec3(0.0f, 0.0f, 0.0f);
    }
    OneThreadScope One;
    bool Fitted = false;
    if (!(avgN.LengthSq() > 0.0f)) {
        PlaneFit(nullptr, true, 0.0f);
        Fitted = true;
    }
    if (PlaneHave()) {
        // The fit adds into shared statics and needs one thread; the move writes just the point it
        // is given, so the workers may come back for it.
        One.Restore();
        SM::ApplyModFunfcion(ModifyPoint2, true, false);
    }
    for (int c = 0; c < Copies; c++) {
        const int f = Flags[c];
        One.Off();
        GP::PushSymmParam(f);
        SM::CreateVertList();
        const StrokePlane Stroke = StrokePlane::Take();
        StrokePlane::Slot(f).Put();
        // A copy refits exactly when the stroke did; otherwise it moves towards the plane its slot
        // kept from an earlier call.
        if (Fitted) {
            avgN = cVec3(0.0f, 0.0f, 0.0f);
            PlaneFit(nullptr, false, 0.0f);
        }
        One.Restore();
        if (PlaneHave()) {
            SM::ApplyModFunfcion(ModifyPoint2, true, false);
        }
        // Kept before the stroke's plane goes back, since both use the same statics.
        StrokePlane::Keep(f);
        Stroke.Put();
        GP::PopSymmParam(f);
    }
}

void PlaneTool::OnRectSelectionEnd(Rct Rect) {
    const bool Backs = SM::IgnoreBackFaces;
    SM::IgnoreBackFaces = true;
    if (NORM_SOURCE == CURR_POS) {
        avgN = cVec3(0.0f, 0.0f, 0.0f);
    }
    SM::CreateRectPick(Rect);
    bool Fitted = false;
    if (!(avgN.LengthSq() > 0.0f)) {
        // With a selection mode on, the offset is a maximum and needs a start far below the real
        // offsets: -3 and -1 then give -1, where a start at 0 would win over both.
        PlaneFit(&Rect, false, -1000000.0f);
        Fitted = true;
    }
    if (PlaneHave()) {
        SM::ApplyModFunfcionInRect(ModifyPoint2, Rect, 1.0f, true);
    }
    int Flags[MaxMirrorCopies];
    const int Copies = MirrorCopyFlags(GP::SymmetryMask, Flags);
    for (int c = 0; c < Copies; c++) {
        const int f = Flags[c];
        GP::PushSymmParam(f);
        SM::CreateRectPick(Rect);
        const StrokePlane Stroke = StrokePlane::Take();
        StrokePlane::Slot(f).Put();
        if (Fitted) {
            avgN = cVec3(0.0f, 0.0f, 0.0f);
            PlaneFit(&Rect, false, -1000000.0f);
        }
        if (PlaneHave()) {
            SM::ApplyModFunfcionInRect(ModifyPoint2, Rect, 1.0f, true);
        }
        StrokePlane::Keep(f);
        Stroke.Put();
        GP::PopSymmParam(f);
    }
    SM::IgnoreBackFaces = Backs;
}

float PlaneTool::ModifyPoint(float, ModPointInfo &P, float, float) {
    float w = 0.0f;
    if (P.Point == nullptr || !PlanePenWeight(P.PenX, P.PenY, 1.0f - P.Point->Freeze, w)) {
        return 0.0f;
    }
    avgN += P.Point->Normal * w;
    return 0.0f;
}

float PlaneTool::ModifyPointPL(float, ModPointInfoPL &P, float, float) {
    float w = 0.0f;
    if (!PlanePenWeight(P.PenX, P.PenY, PlaneTexelUnfrozen(P), w)) {
        return 0.0f;
    }
    avgN += P.Normal * w;
    return 0.0f;
}

float PlaneTool::ModifyPoint1(float, ModPointInfo &P, float, float) {
    float w = 0.0f;
    if (P.Point == nullptr || !PlanePenWeight(P.PenX, P.PenY, 1.0f - P.Point->Freeze, w)) {
        return 0.0f;
    }
    PlaneAddOffset(w, P.Point->Pos);
    return 0.0f;
}

float PlaneTool::ModifyPoint1PL(float, ModPointInfoPL &P, float, float) {
    float w = 0.0f;
    if (!PlanePenWeight(P.PenX, P.PenY, PlaneTexelUnfrozen(P), w)) {
        return 0.0f;
    }
    const float Depth = P.LayerTexel != nullptr ? P.LayerTexel->Depth : 0.0f;
    PlaneAddOffset(w, P.Pos + P.Normal * Depth);
    return 0.0f;
}

float PlaneTool::ModifyPoint2(float, ModPointInfo &P, float, float) {
    float w = 0.0f;
    if (P.Point == nullptr || P.LayerPoint == nullptr || !PlanePenWeight(P.PenX, P.PenY, 1.0f - P.Point->Freeze, w)) {
        return 0.0f;
    }
    // A layer whose depth shows not at all cannot be moved onto the plane.
    if (DepthM == 0.0f) {
        return 0.0f;
    }
    // s is how far the plane lies above the point, negative when the point is above it. With avgS
    // 5, a point at 3 and weight 0.5, s is 2 and the move is 1 along avgN; at fraction 1 and
    // DepthM 0.5 the offset grows by 2, which shows as 1.
    const float s = avgS - cVec3::Dot(avgN, P.Point->Pos);
    const cVec3 Move = avgN * (w * s);
    if (PlaneCut(Move)) {
        return w;
    }
    P.LayerPoint->Offset += Move * (PlaneFraction() / DepthM);
    return w;
}

float PlaneTool::ModifyPoint2PL(float, ModPointInfoPL &P, float, float) {
    float w = 0.0f;
    if (P.LayerTexel == nullptr || !PlanePenWeight(P.PenX, P.PenY, PlaneTexelUnfrozen(P), w)) {
        return 0.0f;
    }
    const cVec3 N = P.Normal;
    const float Nn = cVec3::Dot(N, avgN);
    if (DepthM == 0.0f || !(std::fabs(Nn) >= PlaneMinNormalDot)) {
        return 0.0f;
    }
    const float Depth = P.Texel != nullptr ? P.Texel->Depth : P.LayerTexel->Depth;
    const float s = avgS - cVec3::Dot(avgN, P.Pos + N * Depth);
    // A texel moves only along its own normal, so the distance is divided by the cosine between
    // the two normals: a distance of 1 at Nn 0.5 takes a slide of 2. That division is why a
    // near-zero Nn is turned away above.
    const cVec3 Move = N * (w * s / Nn);
    if (PlaneCut(Move)) {
        return w;
    }
    P.LayerTexel->Depth += cVec3::Dot(Move, N) * PlaneFraction() / DepthM;
    return w;
}

void InstallPlaneTool() {
    // The code above passes only the first kernel of each pair to the engine; registration ties it
    // to its PL partner.
    RegisterPLFN(PlaneTool::ModifyPoint, PlaneTool::ModifyPointPL);
    RegisterPLFN(PlaneTool::ModifyPoint1, PlaneTool::ModifyPoint1PL);
    RegisterPLFN(PlaneTool::ModifyPoint2, PlaneTool::ModifyPoint2PL);
    BasicTool::InstallTool(&m_PlaneTool, "PlaneTool");
}
