/*
 * Runs a gathering kernel over the pen or a selection rectangle, then turns what the statics hold
 * into settings of the general pen. The entry points first clear the statics they use, because the
 * kernels only add to them or keep a best value, and read them after the engine returns. Colour
 * picks divide the sums by W, depth picks keep the largest depth in W, and layer picks keep the
 * best product of pen weight and opacity in BestW. When nothing was gathered, the pen and the
 * current layer stay as they were.
 */
#include "app/painttools/PickTool.h"

#include "app/core/PackedColor.h"
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/PointFunctions.h"
#include "app/paintmesh/MeshRecords.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/painttools/OneThread.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"

#include <cfloat>
#include <cmath>
#include <string>

using comms::cVec3;
using comms::cVec4;
using GP = GeneralPen;
using SM = SurfaceModificator;

PickTool m_PickTool;
cVec4 PickTool::Summ(0.0f, 0.0f, 0.0f, 0.0f);
float PickTool::W = 0.0f;
float PickTool::AvgZ = 0.0f;
float PickTool::rmax = FLT_MAX;
int PickTool::TopL = -1;
float PickTool::BestW = 0.0f;

namespace {

bool PickOptionOn(int Which) {
    const bool *f = cTool_Services::PickOption(Which);
    return f != nullptr && *f;
}
bool PickAllLayers() { return PickOptionOn(0); }
bool PickDepthTooOn() { return PickOptionOn(1); }
bool PickCentral() { return PickOptionOn(2); }

float PickShapeWeight(float u, float v) {
    BasicPenShape *Shape = GP::CurrentShapePtr;
    return Shape != nullptr ? Shape->GetWeight(u, v, 0.0f) : 1.0f;
}

void PickGather(const cVec4 &c, float z, float h, float d) {
    // In central mode the pen weight plays no part: the nearest point replaces whatever was held,
    // with W at 1 so that the later division by W leaves its colour and depth unchanged. Of points
    // at equal distance the first one seen stays.
    if (PickCentral()) {
        if (d < PickTool::rmax) {
            PickTool::rmax = d;
            PickTool::Summ = c;
            PickTool::W = 1.0f;
            PickTool::AvgZ = z;
        }
        return;
    }
    PickTool::Summ += c * h;
    PickTool::W += h;
    PickTool::AvgZ += h * z;
}

float PickWorldScale() { return CPMS != nullptr ? CPMS->ModelScale : 1.0f; }

// Runs the kernel over the pen on one thread, empty layer tiles included.
void PickGatherOverPen(fnModPoint Fn) {
    SM::ApplyToEmptyLayer = true;
    {
        OneThreadScope One;
        SM::ApplyModFunfcion(Fn, false, false);
    }
    SM::ApplyToEmptyLayer = false;
}

// Summ to 0..1 and the average depth in world units; false when nothing was gathered.
bool PickNormalise() {
    // W is both the divisor and the sign that a point was found, so it is tested before any
    // division. Example: values 200 at weight 1 and 100 at weight 0.5 sum to 250 with W 1.5, and
    // 250 / (1.5 * 255) gives about 0.65.
    if (!(PickTool::W > 0.0f)) {
        return false;
    }
    PickTool::AvgZ = PickTool::AvgZ / PickTool::W * PickWorldScale();
    PickTool::Summ *= 1.0f / (PickTool::W * 255.0f);
    return true;
}

void PickDepthOfColour() {
    // A depth of exactly zero leaves the pen's depth alone. Otherwise it is stored relative to the
    // pen radius and without its sign: -0.5 under a radius of 2 gives 0.25.
    if (PickDepthTooOn() && GP::EnableChannel[0] && PickTool::AvgZ != 0.0f && GP::PenRadius != 0.0f) {
        GP::DeepDegree = std::fabs(PickTool::AvgZ) / GP::PenRadius;
    }
}

// The dependence level of the picked colour (modes 1 to 8); false for the other modes.
bool PickLevelByMode(int Mode, const cVec4 &c) {
    // The modes come in pairs that share a channel. c holds 0..1 values with blue in x and red in
    // z, so modes 1 and 2 read red, and the level goes back to 0..255.
    switch (Mode) {
    case 1:
    case 2:
        GP::AverageColorLevel = 255.0f * c.z;
        return true;
    case 3:
    case 4:
        GP::AverageColorLevel = 255.0f * c.y;
        return true;
    case 5:
    case 6:
        GP::AverageColorLevel = 255.0f * c.x;
        return true;
    case 7:
    case 8:
        GP::AverageColorLevel = 255.0f * (c.x + c.y + c.z) / 3.0f;
        return true;
    default:
        return false;
    }
}

const char *PickSwitches[3] = {"PickFromAllLayers", "PickDepthToo", "PickFromCentralPoint"};

} // namespace

void PickTool::RegisterMembers() {
    if (recordmembers::Registered(this)) {
        return;
    }
    for (int i = 0; i < 3; i++) {
        // An option without a flag is left out. Static mode is set anew before each registration
        // because the flag is not a field of this object.
        if (bool *Flag = cTool_Services::PickOption(i)) {
            BaseClass::StaticMode = true;
            recordmembers::Member<_bool>(this, *Flag, PickSwitches[i]);
        }
    }
}

IconInfo PickTool::GetIconInfo() {
    IconInfo Info;
    Info.Index = 12;
    return Info;
}

void PickTool::CreateInterface(BaseWidget *) { cTool_Services::AddToolClassPanel("PICK_TOOL", this); }

void PickTool::CreateToolset() {
    cTool_Services::AddToolsetPenControls(true, true);
    for (int Channel = 0; Channel < 3; Channel++) {
        cTool_Services::AddToolsetChannelControl(Channel);
    }
    cTool_Services::AddToolsetDeepControls(true);
    cTool_Services::AddToolsetColorControls();
    cTool_Services::AddToolsetSpecularControls();
}

void PickTool::ResetGather() {
    Summ = cVec4(0.0f, 0.0f, 0.0f, 0.0f);
    W = 0.0f;
    rmax = FLT_MAX;
    AvgZ = 0.0f;
}

void PickTool::Process() {
    if (!BasicTool::Pick.Picked || !(Widgets::lPressed || Widgets::rPressed) || BasicTool::Locked) {
        return;
    }
    ResetGather();
    PickGatherOverPen(ModifyPoint);
    if (!PickNormalise()) {
        return;
    }
    GP::SetColor(Widgets::rPressed ? 1 : 0, cVec4(Summ.x, Summ.y, Summ.z, 1.0f));
    if (Widgets::lPressed) {
        GP::SpecularDegree = Summ.w;
    }
    PickDepthOfColour();
}

void PickTool::DoPick() {
    // Keys 1 and 2 are the left and right mouse buttons. With neither down and another tool active
    // the pick goes on and counts as a left one; with this tool active it stops.
    const bool Left = _KEY(1) != 0, Right = _KEY(2) != 0;
    if (!Left && !Right && BasicTool::ActiveTool() == &m_PickTool) {
        return;
    }
    ResetGather();
    PickGatherOverPen(ModifyPoint);
    if (!PickNormalise()) {
        return;
    }
    if (GP::DepthOnColorDependence == 0) {
        if (GP::EnableChannel[3]) {
            GP::SpecularDegree = Summ.w;
        }
        GP::SetColor(Right ? 1 : 0, cVec4(Summ.x, Summ.y, Summ.z, 255.0f));
    }
    // A right pick changes no dependence setting. In modes other than 0 the pen's colour is left
    // alone and the picked paint feeds a level or the height scale.
    if (!Right) {
        const int Mode = GP::DepthOnColorDependence;
        if (Mode == 0) {
            GP::SpecularDegree = Summ.w;
        } else if (Mode == 12 || Mode == 13) {
            // Keeps the height scale from becoming zero. The replacement also counts as a depth
            // for PickDepthOfColour below.
            if (AvgZ == 0.0f) {
                AvgZ = 0.001f;
            }
            GP::HeightScale = AvgZ;
        } else {
            PickLevelByMode(Mode, Summ);
        }
    }
    PickDepthOfColour();
}

void PickTool::DoPickDepth() {
    if (CPMS == nullptr || CPMS->CurrLayer <= 0) {
        return;
    }
    // The depth kernels keep a maximum in W, so only W needs clearing; it is already relative to
    // the pen radius and goes to the pen undivided.
    W = 0.0f;
    {
        OneThreadScope One;
        SM::ApplyModFunfcion(ModifyPointD, false, false);
    }
    if (W > 0.0f) {
        GP::DeepDegree = W;
    }
}

void PickTool::DoPickLayer() {
    const char *Page = BasicTool::ActiveTool()->GetPageID();
    if (Page != nullptr && std::string(Page) == "Voxels") {
        return;
    }
    TopL = -1;
    BestW = 0.0f;
    PickGatherOverPen(ModifyPointL);
    if (TopL == -1 || CPMS == nullptr || TopL == CPMS->CurrLayer) {
        return;
    }
    CPMS->CurrLayer = TopL;
    std::string Text = TextManager::GetText("LAYER_PICKED");
    Text += ' ';
    if (const OneLayerInfo *Layer = CPMS->GetLayer(TopL)) {
        Text += Layer->Name.cpchar();
    }
    cTool_Services::ShowFloatingWarning(Text.c_str(), 1000);
}

void PickTool::OnRectSelectionEnd(Rct Rect) {
    Summ = cVec4(0.0f, 0.0f, 0.0f, 0.0f);
    W = 0.0f;
    rmax = FLT_MAX;
    SM::CreateRectPick(Rect);
    SM::ApplyModFunfcionInRect(ModifyPoint, Rect, 0.0f, true);
    if (!(W > 0.0f)) {
        return;
    }
    Summ *= 1.0f / (W * 255.0f);
    const int Mode = GP::DepthOnColorDependence;
    if (Mode == 0) {
        GP::Color = cVec4(Summ.x, Summ.y, Summ.z, 255.0f);
        GP::SpecularDegree = Summ.w;
    } else {
        PickLevelByMode(Mode, Summ);
    }
}

float PickTool::ModifyPoint(float, ModPointInfo &P, float, float) {
    const float d = std::sqrt(P.PenX * P.PenX + P.PenY * P.PenY);
    if (!(d < 1.0f) || P.Point == nullptr) {
        return 0.0f;
    }
    const float h = PickShapeWeight(P.PenX, P.PenY);
    uint32_t Word = 0;
    // All layers means the point's own colour; otherwise the history colour comes before the
    // layer's current one, and a point with neither adds nothing.
    if (PickAllLayers()) {
        Word = P.Point->Color;
    } else if (P.HistoryPoint != nullptr) {
        Word = P.HistoryPoint->Color;
    } else if (P.LayerPoint != nullptr) {
        Word = P.LayerPoint->Color;
    } else {
        return 0.0f;
    }
    const float z = P.LayerPoint != nullptr ? cVec3::Dot(P.Point->N0, P.LayerPoint->Offset) : 0.0f;
    PickGather(DW2V4D(Word), z, h, d);
    return 0.0f;
}

float PickTool::ModifyPointPL(float, ModPointInfoPL &P, float, float) {
    const float d = std::sqrt(P.PenX * P.PenX + P.PenY * P.PenY);
    if (!(d < 1.0f)) {
        return 0.0f;
    }
    float h = PickShapeWeight(P.PenX, P.PenY);
    cVec4 c;
    float z = 0.0f;
    if (PickAllLayers()) {
        if (P.Texel == nullptr) {
            return 0.0f;
        }
        c = DW2V4D(P.Texel->Color);
        c.w = float(P.Texel->Specular);
        z = P.Texel->Depth;
    } else {
        if (P.LayerTexel == nullptr) {
            return 0.0f;
        }
        c = DW2V4D(P.LayerTexel->Color);
        c.w = float(P.LayerTexel->Specular);
        z = P.LayerTexel->Depth;
        // The layer's coverage, in the top byte of the colour, scales the weight so that faint
        // paint counts for less in the average: coverage 51 at pen weight 1 gives 0.2.
        h = float(double(h) * double(P.LayerTexel->Color >> 24) / 255.0);
    }
    PickGather(c, z, h, d);
    return 0.0f;
}

float PickTool::ModifyPointD(float, ModPointInfo &P, float, float) {
    if (!(std::sqrt(P.PenX * P.PenX + P.PenY * P.PenY) < 1.0f) || !(GP::PenRadius > 0.0f) || P.Point == nullptr ||
        P.LayerPoint == nullptr) {
        return 0.0f;
    }
    const float z = cVec3::Dot(P.Point->N0, P.LayerPoint->Offset);
    W = std::max(W, std::fabs(z * PickWorldScale()) / GP::PenRadius);
    return 0.0f;
}

float PickTool::ModifyPointDPL(float, ModPointInfoPL &P, float, float) {
    if (!(std::sqrt(P.PenX * P.PenX + P.PenY * P.PenY) < 1.0f) || !(GP::PenRadius > 0.0f) || P.LayerTexel == nullptr) {
        return 0.0f;
    }
    W = std::max(W, std::fabs(P.LayerTexel->Depth * PickWorldScale()) / GP::PenRadius);
    return 0.0f;
}

namespace {

void PickOfferLayer(float h, float Weight, int ID) {
    // The strict test keeps the first of equal offers, and turns away a point with no paint, whose
    // weight is 0 and ID -1, since BestW starts at 0.
    if (h * Weight > PickTool::BestW) {
        PickTool::BestW = h * Weight;
        PickTool::TopL = ID;
    }
}

} // namespace

float PickTool::ModifyPointL(float, ModPointInfo &P, float, float) {
    if (!(std::sqrt(P.PenX * P.PenX + P.PenY * P.PenY) < 1.0f) || CPMS == nullptr || P.Face < 0 ||
        P.Face >= CPMS->Faces.Count()) {
        return 0.0f;
    }
    const float h = PickShapeWeight(P.PenX, P.PenY);
    // An opacity of at most 1 can only lower the weight, so a point whose pen weight does not beat
    // BestW is dropped before its layers are searched. With BestW at 0.45, from weight 0.9 and
    // opacity 0.5, a pen weight of 0.4 stops here.
    if (!(h > BestW)) {
        return 0.0f;
    }
    FaceInfo &F = CPMS->Faces[P.Face];
    const int i = P.Y * F.GridW + P.X;
    if (i < 0 || i >= F.GridW * F.GridH) {
        return 0.0f;
    }
    float Weight = 0.0f;
    int ID = -1;
    // Goes from the last layer back and stops at the first visible one with opacity above 0.01,
    // even if a layer further down is stronger.
    for (int k = F.Layers.Count() - 1; k >= 0; k--) {
        const LayerOnFace &L = F.Layers[k];
        if (L.Points == nullptr || L.Layer == nullptr || !L.Layer->Visible) {
            continue;
        }
        if (L.Points[i].Opacity > 0.01f) {
            Weight = L.Points[i].Opacity;
            ID = L.LayerID;
            break;
        }
    }
    PickOfferLayer(h, Weight, ID);
    return 0.0f;
}

float PickTool::ModifyPointLPL(float, ModPointInfoPL &P, float, float) {
    if (!(std::sqrt(P.PenX * P.PenX + P.PenY * P.PenY) < 1.0f) || P.Scope == nullptr) {
        return 0.0f;
    }
    const float h = PickShapeWeight(P.PenX, P.PenY);
    if (!(h > BestW)) {
        return 0.0f;
    }
    MapQuadRef Ref;
    if (!P.Scope->GetQuadRef(Ref, P.X, P.Y, false, false, false)) {
        return 0.0f;
    }
    float Weight = 0.0f;
    int ID = -1;
    // Runs forward without stopping, so a later layer with coverage replaces an earlier one and
    // the last such layer is offered.
    for (int k = 0; k < Ref.Tile->Layers.Count(); k++) {
        const LayerQuad *Q = Ref.Tile->Layers[k];
        if (Q == nullptr) {
            continue;
        }
        const uint32_t a = Q->Points[Ref.Index].Color >> 24;
        if (a != 0) {
            Weight = float(double(a) / 255.0);
            ID = Q->LayerID;
        }
    }
    PickOfferLayer(h, Weight, ID);
    return 0.0f;
}

void InstallPickTool() {
    RegisterPLFN(PickTool::ModifyPoint, PickTool::ModifyPointPL);
    RegisterPLFN(PickTool::ModifyPointD, PickTool::ModifyPointDPL);
    RegisterPLFN(PickTool::ModifyPointL, PickTool::ModifyPointLPL);
    BasicTool::InstallTool(&m_PickTool, "PickTool");
}
