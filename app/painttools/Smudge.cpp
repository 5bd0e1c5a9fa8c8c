/*
 * Drags or pulls paint by resampling a screen-space cache of the surface. Process works out the
 * frame's screen shift, drops the stroke's data once the button is up, refreshes PBUFF and then
 * hands ModifyPoint to the stroke engine, or smooths instead while Shift is held. ModifyPoint
 * works on mesh points and ModifyPointPL on texels; both look up the point's stored offset, grow
 * it by the mode and blend the cached pixel found there into the layer. SmudgeShiftDir, RefCenter
 * and the pressure-scaled Degree reach the kernels through statics, so they have to be set before
 * the kernels run.
 */
#include "app/painttools/Smudge.h"

#include "app/core/PackedColor.h"
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/PointFunctions.h"
#include "app/paintmesh/MeshRecords.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/painttools/OneThread.h"
#include "app/painttools/PanelScan.h"
#include "app/painttools/SymmCopies.h"
#include "app/reflection/WBaseCallback.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/StrokeModificators.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "app/ui/PropertyPanels.h"
#include "comms/core/cPool.h"

#include <algorithm>
#include <cmath>

using comms::cVec2;
using comms::cVec3;
using comms::cVec4;
using GP = GeneralPen;
using SM = SurfaceModificator;

SmudgeTool m_SmudgeTool;
float SmudgeTool::Degree = 0.5f;
int SmudgeTool::WorkMode = 0;
PixStorage SmudgeTool::PBUFF;
uni_hash<cVec2, tri_DWORD, 3517, 512> MovDir;
volatile unsigned char MovDirMutex = 0;
cVec2 SmudgeShiftDir(0.0f, 0.0f);
cVec2 RefCenter(0.0f, 0.0f);

namespace {

using ST = SmudgeTool;

CtrlFSliderParams SmudgeDegreeRange{0.0f, 1.0f, 0.5f, 1.0f, 0};

float SmudgeWorldScale() { return CPMS != nullptr ? CPMS->ModelScale : 1.0f; }

cVec3 SmudgeToScreen(cVec3 p, bool UV) {
    if (UV) {
        cTool_Services::UVSToS(p);
    } else {
        WorldToScreenSpace(p);
    }
    return p;
}

// In UV mode the place comes from U and V alone and MeshPos is ignored; otherwise MeshPos is
// multiplied by the model scale before projection.
cVec2 SmudgeScreenOf(const cVec3 &MeshPos, float U, float V) {
    const cVec3 s = ST::PBUFF.UVMode ? SmudgeToScreen(cVec3(U, V, 0.0f), true) : SmudgeToScreen(MeshPos * SmudgeWorldScale(), false);
    return cVec2(s.x, s.y);
}

// The point's offset, made (0, 0) when missing. The entry stays where it is until the table
// is emptied at the stroke's end.
cVec2 *SmudgeOffset(const tri_DWORD &Key) {
    // Look-up and insertion share one lock, so two callers cannot both miss the same key and add
    // it twice.
    comms::cSpinLockGuard Guard(&MovDirMutex);
    cVec2 *o = MovDir.get(Key);
    return o != nullptr ? o : MovDir.add(Key, cVec2(0.0f, 0.0f));
}

// Grows the offset by the mode; the sample of the screen point plus it.
PixCell SmudgeGrow(cVec2 &o, const cVec2 &p, float w) {
    if (ST::WorkMode == 0) {
        o += SmudgeShiftDir * w;
    } else {
        const float g = float(double(w) * double(ST::Degree) * 0.1);
        // Moves o by the fraction g towards p - RefCenter, where the sample lies twice as far from
        // the centre as the point. With p.x 120, RefCenter.x 100, w 1 and Degree 0.5, g is 0.05:
        // o.x goes from 0 to 1 and tends to 20, so the sample drifts from 120 towards 140.
        if (ST::WorkMode == 1) {
            o.x += g * (p.x - o.x - RefCenter.x);
            o.y += g * (p.y - o.y - RefCenter.y);
        } else {
            // Here the limit is RefCenter - p, which puts the sample on the pen centre. With the
            // same numbers o.x goes from 0 to -1 and tends to -20, so the sample drifts towards
            // 100.
            o.x += g * (RefCenter.x - (o.x + p.x));
            o.y += g * (RefCenter.y - (o.y + p.y));
        }
    }
    PixCell Out{0.0f, 1000000.0f, cVec3(0.0f, 0.0f, 0.0f), 0.0f, 0.0f};
    ST::PBUFF.GetPixF(p.x + o.x, p.y + o.y, Out);
    return Out;
}

float SmudgeShapeWeight(float u, float v) {
    BasicPenShape *Shape = GP::CurrentShapePtr;
    return Shape != nullptr ? Shape->GetWeight(u, v, 0.0f) : 1.0f;
}

} // namespace

void SmudgeTool::RegisterMembers() {
    if (recordmembers::Registered(this)) {
        return;
    }
    recordmembers::PanelCode(this, "3");
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    recordmembers::Command(this, &SmudgeTool::SMUD_Smudge, "SMUD_Smudge");
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    recordmembers::Command(this, &SmudgeTool::SMUD_Collapse, "SMUD_Collapse");
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    recordmembers::Command(this, &SmudgeTool::SMUD_Expand, "SMUD_Expand");
    // Unlike the three commands, Degree is registered without setting NoSaveMode again.
    BaseClass::StaticMode = true;
    recordmembers::Member<CtrlFSlider>(this, Degree, "Degree", &SmudgeDegreeRange);
}

IconInfo SmudgeTool::GetIconInfo() {
    IconInfo Info;
    Info.Index = 29;
    return Info;
}

void SmudgeTool::CreateInterface(BaseWidget *) {
    BaseWidget *Panel = cTool_Services::AddToolClassPanel("SMUDGE_TOOL", this);
    if (Panel == nullptr) {
        return;
    }
    if (auto *cb = new wpcallback<SmudgeTool>(this, &SmudgeTool::ReScan)) {
        Panel->AddCallback(101, cb, false);
    }
}

void SmudgeTool::CreateToolset() {
    cTool_Services::AddToolsetPenControls(true, true);
    for (int Channel = 0; Channel < 3; Channel++) {
        cTool_Services::AddToolsetChannelControl(Channel);
    }
}

void SmudgeTool::ReScan() {
    RescanCounter = 0;
    FindFunctions(BaseWidget::CurrentWidget);
}

void SmudgeTool::FindFunctions(BaseWidget *Widget) {
    // Buttons are matched to modes by the order of the visit: the first one counts as mode 0, the
    // third as mode 2. That order must stay Smudge, Collapse, Expand, and ReScan must zero the
    // counter first.
    ForEachKeyButton(Widget, "SMUD_", [this](FrameWidget &Button) {
        Button.Pressed = RescanCounter == WorkMode ? 1 : 0;
        RescanCounter++;
    });
}

void SmudgeTool::ComputeShift() {
    const bool UV = CPMS != nullptr && CPMS->LastPick.InUV;
    const cVec3 Cur = SmudgeToScreen(SM::CurrPos, UV), Prev = SmudgeToScreen(SM::PrevPos, UV);
    RefCenter = cVec2(Cur.x, Cur.y);
    cVec3 d = Cur - Prev;
    const float L = d.Length();
    // With no movement d stays the zero vector instead of being divided by zero, and Process then
    // stops at its length test.
    if (L > 0.0f) {
        d = d * (1.0f / L);
    }
    // The shift points against the motion, so a point samples what lies behind the pen. The step
    // is capped at 10: a 25 pixel move to the right with Degree 0.5 and Pressure 1 gives (-5, 0).
    const cVec3 s = d * (-std::min(L, 10.0f) * Degree * SM::Pressure);
    SmudgeShiftDir = cVec2(s.x, s.y);
}

void SmudgeTool::Process() {
    ComputeShift();
    if (_CTRL() || _ALT() || GP::SelectionMode != 0) {
        return;
    }
    const bool Left = _KEY(1) != 0;
    // A cache that still holds cells marks a stroke that has just ended. Offsets and pixels go
    // together, because old offsets would make the next stroke start from displaced samples.
    if (!Left && PBUFF.Cells.elem_count() > 0) {
        PBUFF.PartialClear();
        MovDir.reset();
    }
    PBUFF.Create(*IRS->GetWorldViewProjTM(), 0.0f);
    PBUFF.UpdateValidation(false);
    // The test holds for collapse and expand too, although they don't use the shift: a pen at
    // rest, or a zero Degree or Pressure, changes nothing in any mode.
    if (!(SmudgeShiftDir.Length() > 0.0f) || !Left) {
        return;
    }
    if (_SHIFT()) {
        SmoothMod.Apply();
        int Flags[MaxMirrorCopies];
        const int n = MirrorCopyFlags(GP::SymmetryMask, Flags);
        for (int c = 0; c < n; c++) {
            GP::PushSymmParam(Flags[c]);
            // The vertex list is gathered again after the push, so that the smoothing works on the
            // points under the mirrored pen and not on those of the previous pass.
            SM::CreateVertList();
            SmoothMod.Apply();
            GP::PopSymmParam(Flags[c]);
        }
        return;
    }
    PBUFF.UpdateValidation(true);
    OneThreadScope One;
    BasicPenShape *Shape = GP::CurrentShapePtr;
    const bool Rotate = Shape != nullptr && Shape->RotateAlongMotion;
    // The shape follows the stroke direction during the kernel pass whatever the user chose; the
    // user's setting is put back afterwards.
    if (Shape != nullptr) {
        Shape->RotateAlongMotion = true;
    }
    const float SavedDegree = Degree;
    // ComputeShift has already put the pressure into SmudgeShiftDir, so this scaling matters to
    // collapse and expand, which read Degree in SmudgeGrow. It is undone below so the slider's
    // value doesn't shrink from frame to frame.
    Degree *= SM::Pressure;
    SM::ApplyModFunfcionSymm(ModifyPoint, true, false);
    Degree = SavedDegree;
    if (Shape != nullptr) {
        Shape->RotateAlongMotion = Rotate;
    }
}

float SmudgeTool::ModifyPoint(float, ModPointInfo &P, float, float) {
    // Pen coordinates run to 1 at the rim. The negated comparison also turns away NaN, which a
    // plain >= 1 would let through.
    if (!(std::sqrt(P.PenX * P.PenX + P.PenY * P.PenY) < 1.0f) || P.Point == nullptr || P.LayerPoint == nullptr) {
        return 0.0f;
    }
    const float w = (1.0f - P.Point->Freeze) * SmudgeShapeWeight(P.PenX, P.PenY);
    if (!(w > 0.0f)) {
        return w;
    }
    // The offset is created and grown only for points with a positive weight, so frozen points
    // never enter the table.
    cVec2 *o = SmudgeOffset(tri_DWORD{uint32_t(P.Face), uint32_t(P.X), uint32_t(P.Y)});
    if (o == nullptr) {
        return 0.0f;
    }
    const PixCell S = SmudgeGrow(*o, SmudgeScreenOf(P.Point->Pos, P.TexU, P.TexV), w);
    OneLayerPoint &L = *P.LayerPoint;
    if (GP::EnableChannel[0] && CPMS != nullptr && CPMS->CurrLayer > 0) {
        // The layer offset moves by w towards the sampled depth along N0. With w 0.25, a sampled
        // depth of 4 and no offset yet, the result is N0 * 1.
        L.Offset = P.Point->N0 * (w * S.Depth) + L.Offset * (1.0f - w);
    }
    if (GP::EnableChannel[1] || GP::EnableChannel[3]) {
        cVec4 c = DW2V4D(L.Color);
        cVec4 Src(S.Color.x, S.Color.y, S.Color.z, S.Specular);
        // A channel that is switched off gets the point's own value as its source, so the joint
        // blend below leaves it unchanged apart from rounding. Opacity is blended when either
        // channel is on.
        if (!GP::EnableChannel[3]) {
            Src.w = c.w;
        }
        if (!GP::EnableChannel[1]) {
            Src.x = c.x;
            Src.y = c.y;
            Src.z = c.z;
        }
        c = c * (1.0f - w) + Src * w;
        L.Color = V4D2DW(c);
        L.Opacity = (1.0f - w) * L.Opacity + w * S.Opacity;
    }
    return w;
}

float SmudgeTool::ModifyPointPL(float, ModPointInfoPL &P, float, float) {
    if (!(std::sqrt(P.PenX * P.PenX + P.PenY * P.PenY) < 1.0f) || P.LayerTexel == nullptr) {
        return 0.0f;
    }
    // Freeze is a 16-bit amount here: 65535 gives 0 and stops the texel, and a missing Texel
    // counts as unfrozen.
    const float Unfrozen = P.Texel != nullptr ? 1.0f - float(P.Texel->Freeze) / 65535.0f : 1.0f;
    float w = Unfrozen * SmudgeShapeWeight(P.PenX, P.PenY);
    if (!(w > 0.0f)) {
        return w;
    }
    cVec2 *o = SmudgeOffset(tri_DWORD{uint32_t(P.X), uint32_t(P.Y), 0u});
    if (o == nullptr) {
        return 0.0f;
    }
    const PixCell S = SmudgeGrow(*o, SmudgeScreenOf(P.Pos, float(P.X), float(P.Y)), w);
    OneLayerPoint2D &L = *P.LayerTexel;
    if (GP::EnableChannel[0]) {
        L.Depth = (1.0f - w) * L.Depth + w * S.Depth;
    }
    if (GP::EnableChannel[3]) {
        // The cap keeps the blend from overshooting the sample. It comes after the depth blend,
        // and the colour blend and the returned weight use the capped value.
        w = std::min(1.0f, w);
        const float s = float(L.Specular) * (1.0f - w) + w * S.Specular;
        // The fraction is cut off and the value clamped before the cast, since converting an
        // out-of-range float to uint8_t is undefined. 100 blended halfway with 201 gives 150.5 and
        // stores 150.
        L.Specular = uint8_t(std::min(255.0f, std::max(0.0f, std::trunc(s))));
    }
    if (GP::EnableChannel[1]) {
        cVec4 c = DW2V4D(L.Color);
        c.x = (1.0f - w) * c.x + w * S.Color.x;
        c.y = (1.0f - w) * c.y + w * S.Color.y;
        c.z = (1.0f - w) * c.z + w * S.Color.z;
        // The texel's coverage lives in the fourth colour component on a 0 to 255 scale, hence the
        // factor on the sampled opacity.
        c.w = (1.0f - w) * c.w + w * 255.0f * S.Opacity;
        L.Color = V4D2DW(c);
    }
    return w;
}

void InstallSmudgeTool() {
    // Process passes on only ModifyPoint; this registration is what pairs it with the texel
    // kernel.
    RegisterPLFN(SmudgeTool::ModifyPoint, SmudgeTool::ModifyPointPL);
    BasicTool::InstallTool(&m_SmudgeTool, "SmudgeTool");
}
