/*
 * Copies depth, colour and specular from one screen position to another by way of PBUFF, a cache
 * of the model created from the current view matrix. Process turns clicks into the mapping's
 * parameters, refreshes the cache and runs the kernels. These project each point to the screen,
 * send that position through GetClonePos, read the cache there and blend the result in by the pen
 * shape and the opacities. The mapping and the cache are static state shared by the mouse
 * handling, the kernels and the markers, so both must be set before a kernel runs. Copying by
 * topological symmetry bypasses all this and is left to TopoSymmTool.
 */
#include "app/painttools/CloneTool.h"

#include "app/core/PackedColor.h"
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/PointFunctions.h"
#include "app/paintmesh/MeshRecords.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/painttools/OneThread.h"
#include "app/painttools/TopoSymm.h"
#include "app/reflection/Enumerator.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SelectionShapes.h"
#include "app/tools/StrokeModificators.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/TextManager.h"

#include <algorithm>
#include <cmath>

using comms::cVec2;
using comms::cVec3;
using comms::cVec4;
using GP = GeneralPen;
using SM = SurfaceModificator;

CloneTool m_CloneTool;
int CloneTool::CloneType = CloneTool::CLONE_TRANSLATE;
float CloneTool::Dx = 0.0f;
float CloneTool::Dy = -5000.0f;
float CloneTool::SymmCx = 0.0f;
float CloneTool::SymmCy = 0.0f;
int CloneTool::NumSectors = 4;
bool CloneTool::CCW = true;
float CloneTool::DepthOpacity = 1.0f;
float CloneTool::ColorOpacity = 1.0f;
bool CloneTool::ThroughAllLayers = false;
bool CloneTool::IncludingLayer0 = true;
float CloneTool::AltCx = 0.0f;
float CloneTool::AltCy = 0.0f;
float CloneTool::DirX = 1.0f;
float CloneTool::DirY = 0.0f;
bool CloneTool::Scopy = false;
bool CloneTool::FirstClick = true;
unsigned int CloneTool::CHash = 0;
PixStorage CloneTool::PBUFF;

namespace {

using CT = CloneTool;

CtrlISliderParams CloneSectorRange{2, 12, 2};
CtrlFSliderParams CloneOpacityRange{0.0f, 1.0f, 1.0f, 1.0f, 0};

// The position in this table is the value stored in CloneType, so the order must follow the CLONE_
// constants.
const char *const CloneTypeKeys[6] = {"CLONE_TRANSLATE", "CLONE_MIRROR", "CLONE_INVERT",
                                 "CLONE_SECTOR",    "SymmetryCopyMode", "SC_PEN_COPY"};

// The rotation by one sector and the signed count it was built for.
int CloneSect = 10000;
float CloneRot[4] = {0.0f, 0.0f, 0.0f, 0.0f};

void CloneDropSelection() {
    GP::HaveRectSelection = false;
    GP::SelPoints.Free();
}

// The symmetry copy counts only while some symmetry is on; otherwise the tool goes on as for the
// other types until Draw switches one on.
bool CloneSymmInForce() { return CT::CloneType == CT::SymmetryCopyMode && GP::SymmetryMask != 0; }

void CloneCacheSettings() {
    CT::PBUFF.AllLayers = CT::ThroughAllLayers;
    CT::PBUFF.AllowUsingLayer0(CT::IncludingLayer0);
}

float CloneWorldScale() { return CPMS != nullptr ? CPMS->ModelScale : 1.0f; }

// The screen position of a point: through the UV view's mapping when the cache was made there.
cVec2 CloneScreenOf(const cVec3 &MeshPos, float U, float V) {
    // The cache is looked up in screen pixels, so a point must take the same route as the cache
    // did: the UV mapping in UV mode, otherwise the scaled mesh position through the view.
    cVec3 s;
    if (CT::PBUFF.UVMode) {
        s = cVec3(U, V, 0.0f);
        cTool_Services::UVSToS(s);
    } else {
        s = MeshPos * CloneWorldScale();
        WorldToScreenSpace(s);
    }
    return cVec2(s.x, s.y);
}

PixCell CloneSample(cVec2 Screen) {
    // All the fields are given values first, so the kernels read defined numbers even where
    // GetPixF writes nothing.
    PixCell Out{0.0f, 1000000.0f, cVec3(0.0f, 0.0f, 0.0f), 0.0f, 0.0f};
    const cVec2 Src = CT::GetClonePos(Screen);
    CT::PBUFF.GetPixF(Src.x, Src.y, Out);
    return Out;
}

float CloneShapeWeight(float u, float v) {
    BasicPenShape *Shape = GP::CurrentShapePtr;
    return Shape != nullptr ? Shape->GetWeight(u, v, 0.0f) : 1.0f;
}

// Cuts the fraction off and then limits the value, so 254.9 gives 254, -3 gives 0 and 300 gives
// 255. The conversion to a byte that follows would otherwise be given values out of its range.
float CloneByteOf(float v) { return std::min(255.0f, std::max(0.0f, std::trunc(v))); }

void CloneMarker(float x, float y, uint32_t Color) {
    constexpr int Segments = 16;
    constexpr float Radius = 4.0f;
    for (int i = 0; i < Segments; i++) {
        const float a0 = 6.2831855f * float(i) / Segments, a1 = 6.2831855f * float(i + 1) / Segments;
        rsLine(x + Radius * std::cos(a0), y + Radius * std::sin(a0), x + Radius * std::cos(a1),
               y + Radius * std::sin(a1), 0.0f, Color);
    }
    rsLine(x - 6.0f, y, x + 6.0f, y, 0.0f, Color);
    rsLine(x, y - 6.0f, x, y + 6.0f, 0.0f, Color);
}

} // namespace

void CloneTool::RegisterMembers() {
    if (recordmembers::Registered(this)) {
        return;
    }
    Enumerator *Types = ENUM.Get("CLONE_TYPE");
    // The list is shared by name, so it is filled only while empty; a second filling would double
    // the entries.
    if (Types != nullptr && Types->GetAmount() == 0) {
        for (int i = 0; i < 6; i++) {
            Types->Add(CloneTypeKeys[i], unsigned(i));
        }
    }
    using recordmembers::AllMasks;
    using recordmembers::Member;
    BaseClass::StaticMode = true;
    // The last argument of each Member call uses the bits that GetClassMask sets, so a bit changed
    // in one place must be changed in the other.
    Member<_index>(this, CloneType, "CloneType", Types, AllMasks);
    BaseClass::StaticMode = true;
    Member<_float>(this, Dx, "Dx", nullptr, 8);
    BaseClass::StaticMode = true;
    Member<_float>(this, Dy, "Dy", nullptr, 8);
    BaseClass::StaticMode = true;
    Member<_float>(this, SymmCx, "SymmCx", nullptr, 16);
    BaseClass::StaticMode = true;
    Member<_float>(this, SymmCy, "SymmCy", nullptr, 16);
    BaseClass::StaticMode = true;
    Member<CtrlISlider>(this, NumSectors, "NumSectors", &CloneSectorRange, 32);
    BaseClass::StaticMode = true;
    Member<_bool>(this, CCW, "CCW", nullptr, 32);
    BaseClass::StaticMode = true;
    Member<CtrlFSlider>(this, DepthOpacity, "DepthOpacity", &CloneOpacityRange, 64);
    BaseClass::StaticMode = true;
    Member<CtrlFSlider>(this, ColorOpacity, "ColorOpacity", &CloneOpacityRange, 64);
    BaseClass::StaticMode = true;
    Member<_bool>(this, ThroughAllLayers, "ThroughAllLayers", nullptr, AllMasks);
    BaseClass::StaticMode = true;
    Member<_bool>(this, IncludingLayer0, "IncludingLayer0", nullptr, 128);
}

// Draw also uses the result to notice that the panel is out of date. Plain translation without
// symmetry or all layers gives 1 + 4 + 8 + 64 = 77, and switching to the sector type gives 1 + 4 +
// 16 + 32 + 64 = 117.
unsigned int CloneTool::GetClassMask() {
    unsigned int m = 1 | 4;
    if (GP::SymmetryMask != 0) {
        m |= 2;
    }
    if (CloneType == CLONE_TRANSLATE) {
        m |= 8;
    }
    if (CloneType == CLONE_INVERT || CloneType == CLONE_SECTOR) {
        m |= 16;
    }
    if (CloneType == CLONE_SECTOR) {
        m |= 32;
    }
    if (CloneType != SC_PEN_COPY) {
        m |= 64;
    }
    if (ThroughAllLayers) {
        m |= 128;
    }
    return m;
}

IconInfo CloneTool::GetIconInfo() {
    IconInfo Info;
    Info.Index = 40;
    return Info;
}

void CloneTool::CreateInterface(BaseWidget *) { cTool_Services::AddToolClassPanel("CLONE_TOOL", this); }

void CloneTool::CreateToolset() {
    cTool_Services::AddToolsetPenControls(true, true);
    for (int Channel = 0; Channel < 3; Channel++) {
        cTool_Services::AddToolsetChannelControl(Channel);
    }
}

// Maps a target position to the position it copies from. The kernels call it for each point they
// sample and Draw calls it for the marker, so what is shown and what is copied agree.
cVec2 CloneTool::GetClonePos(cVec2 p) {
    switch (CloneType) {
    case CLONE_TRANSLATE:
        return cVec2(p.x + Dx, p.y + Dy);
    case CLONE_MIRROR: {
        // n is the unit normal of the mirror line through the centre, and twice the distance along
        // it is taken away. With the centre at (100, 100), n = (1, 0) and p = (130, 100), k is 60
        // and the source is (70, 100).
        const cVec2 n(-DirY, DirX), d(p.x - SymmCx, p.y - SymmCy);
        const float k = 2.0f * cVec2::Dot(n, d);
        return cVec2(p.x - k * n.x, p.y - k * n.y);
    }
    case CLONE_INVERT:
        return cVec2(2.0f * SymmCx - p.x, 2.0f * SymmCy - p.y);
    case CLONE_SECTOR: {
        // A count outside the slider's range would give no rotation (or none that is ever
        // rebuilt): it is held to 2..12, and any other signed count rebuilds the rotation.
        NumSectors = std::clamp(NumSectors, 2, 12);
        // The sign carries the direction, so changing CCW alone also rebuilds the rotation. Four
        // sectors turn by a quarter: around (100, 100), the point (150, 100) copies from (100,
        // 150), and with CCW off from (100, 50).
        const int N = CCW ? NumSectors : -NumSectors;
        if (N != CloneSect) {
            const float a = 6.2831855f / float(N);
            CloneRot[0] = std::cos(a);
            CloneRot[1] = -std::sin(a);
            CloneRot[2] = std::sin(a);
            CloneRot[3] = std::cos(a);
            CloneSect = N;
        }
        const float dx = p.x - SymmCx, dy = p.y - SymmCy;
        return cVec2(CloneRot[0] * dx + CloneRot[1] * dy + SymmCx, CloneRot[2] * dx + CloneRot[3] * dy + SymmCy);
    }
    case SymmetryCopyMode:
        // The position stays as it is because the symmetry is already in the cache, which
        // PrepareCacheSymm creates between PushSymmParam and PopSymmParam.
        return p;
    default:
        return cVec2(0.0f, 0.0f);
    }
}

void CloneTool::TransformClonePos(cVec2 &p) { p = GetClonePos(p); }

// Ctrl+click picks the fixed point of the mapping: the source spot for translation, or the centre
// for mirror, inversion and sectors. The symmetry copy has none, so nothing is stored for it.
void CloneTool::OnCtrlClick(cVec2 p) {
    if (CloneType == CLONE_TRANSLATE) {
        AltCx = p.x;
        AltCy = p.y;
    } else if (CloneType >= CLONE_MIRROR && CloneType <= CLONE_SECTOR) {
        SymmCx = p.x;
        SymmCy = p.y;
    }
}

// Completes the mapping from the point picked with Ctrl and the pen position p. For translation
// the offset is chosen so that p copies exactly from the picked spot: a pick at (300, 200) and p
// at (100, 250) give (200, -50).
void CloneTool::OnFirstClick(cVec2 p) {
    if (CloneType == CLONE_TRANSLATE) {
        Dx = AltCx - p.x;
        Dy = AltCy - p.y;
    } else if (CloneType == CLONE_MIRROR) {
        const float dx = p.x - SymmCx, dy = p.y - SymmCy;
        const float L = std::sqrt(dx * dx + dy * dy);
        if (L != 0.0f) {
            // The mirror line runs at right angles to the line from the centre to p, so p copies
            // from its opposite across the centre. A centre of (100, 100) and p = (130, 100) give
            // the direction (0, -1).
            DirX = dy / L;
            DirY = -dx / L;
        } else {
            // With p on the centre there is no direction. A zero vector makes GetClonePos return
            // its argument unchanged, and the division by zero is avoided.
            DirX = DirY = 0.0f;
        }
    }
}

bool CloneTool::GetBasicPoint(cVec2 &p) {
    if (CloneType <= CLONE_TRANSLATE) {
        return false;
    }
    p = cVec2(SymmCx, SymmCy);
    return true;
}

bool CloneTool::GetBasicDir(cVec2 &d) {
    if (CloneType != CLONE_MIRROR) {
        return false;
    }
    d = cVec2(DirX, DirY);
    return true;
}

// The cache belongs to the view matrix of this moment, so it has to be prepared again after the
// view changes and before a kernel samples it.
void CloneTool::PrepareCache() {
    PBUFF.Create(*IRS->GetWorldViewProjTM(), 0.0f);
    CloneCacheSettings();
}

void CloneTool::PrepareCacheSymm() {
    const int Mask = GP::SymmetryMask;
    for (int i = 0; i <= (Mask & 1); i++) {
        for (int j = 0; j <= ((Mask >> 1) & 1); j++) {
            for (int k = 0; k <= ((Mask >> 2) & 1); k++) {
                if (i == 0 && j == 0 && k == 0) {
                    continue;
                }
                const int Flags = i + 2 * j + 4 * k;
                GP::PushSymmParam(Flags);
                PrepareCache();
                GP::PopSymmParam(Flags);
                break;
            }
        }
    }
}

void CloneTool::Process() {
    if (CPMS == nullptr || CPMS->Faces.Count() == 0) {
        return;
    }
    if (CloneType == SC_PEN_COPY) {
        // Pen copying depends on the vertex order that TopoSymmTool holds. Without one the type
        // falls back to translation before the message appears, so the question is not asked again
        // on the next frame.
        if (TopoSymmTool::Order1.Count() == 0) {
            CloneType = CLONE_TRANSLATE;
            const char *const Buttons[2] = {"Ok", "Cancel"};
            if (IRS_Services::ShowModalMessageBox(TextManager::GetText("TOP_SYMM_MISS"),
                                                  TextManager::GetText("SETUP_TOP_SYMM"), Buttons, 2, 0) == 1) {
                BasicTool::ActivateTool("TopoSymmTool");
            }
        } else if (CPMS->LastPick.Hit && Widgets::lPressed && !_NAVY()) {
            TopoSymmTool::CopyInPen();
        }
        return;
    }
    Scopy = CloneSymmInForce();
    POINT Cursor{};
    GetCursorPos2(&Cursor);
    const cVec2 p(float(Cursor.x), float(Cursor.y));
    const bool Left = Widgets::lPressed;
    if (!Scopy && !_ALT()) {
        if (_CTRL()) {
            if (Left) {
                OnCtrlClick(p);
                FirstClick = true;
                CloneDropSelection();
            }
        } else {
            // While FirstClick is set the mapping is worked out anew on each frame, so the source
            // marker rests on the picked spot as the pen hovers. The press computes it a last time
            // and then clears the flag, which fixes the mapping until the next Ctrl+click.
            if (FirstClick) {
                OnFirstClick(p);
            }
            if (Left) {
                if (FirstClick) {
                    // A selection left from the earlier mapping is dropped on the first press
                    // only; later strokes keep theirs.
                    CloneDropSelection();
                }
                FirstClick = false;
            }
        }
        GetClonePos(p);
    }
    Scopy = CloneSymmInForce();
    if (!(_CTRL() || _ALT() || GP::SelectionMode != 0)) {
        if (_SHIFT()) {
            SmoothMod.Apply();
        } else if (Left) {
            if (Scopy) {
                PrepareCacheSymm();
            } else {
                PrepareCache();
            }
            PBUFF.UpdateValidation(false);
            CloneCacheSettings();
            if (CPMS->LastPick.Hit) {
                OneThreadScope One;
                PBUFF.UpdateValidation(true);
                CloneCacheSettings();
                // For the symmetry copy the kernel runs on the pen's own side only, as the
                // symmetry has already served to make the source. The other types paint all the
                // symmetric copies.
                if (Scopy) {
                    SM::ApplyModFunfcion(ModifyPoint, true, false);
                } else {
                    SM::ApplyModFunfcionSymm(ModifyPoint, true, false);
                }
            }
        } else {
            // With the button up the cache is still prepared on each frame, after a partial clear
            // of the cells it holds.
            if (PBUFF.Cells.elem_count() > 0) {
                PBUFF.PartialClear();
            }
            PrepareCache();
            PBUFF.UpdateValidation(false);
        }
    }
    Draw();
}

// The pick is made first, then the cache, then the kernel runs, since the kernel samples whatever
// the cache holds at that time.
void CloneTool::OnRectSelectionEnd(Rct Rect) {
    SM::CreateRectPick(Rect);
    if (CloneSymmInForce()) {
        PrepareCacheSymm();
        SM::ApplyModFunfcionInRect(ModifyPoint, Rect, 0.0f, true);
        return;
    }
    OneThreadScope One;
    PrepareCache();
    PBUFF.UpdateValidation(true);
    CloneCacheSettings();
    SM::ApplyModFunfcionInRectSymm(ModifyPoint, Rect, 0.0f, true);
}

void CloneTool::Draw() {
    if (CPMS == nullptr || CPMS->Faces.Count() == 0) {
        return;
    }
    // Switching a symmetry on here makes the mask non-zero, so the message appears once and
    // CloneSymmInForce holds from then on.
    if (CloneType == SymmetryCopyMode && GP::SymmetryMask == 0) {
        GP::SymmetryMask = 1;
        GP::SymmetryType = 1;
        const char *const Ok[1] = {"Ok"};
        IRS_Services::ShowModalMessageBox(" ", TextManager::GetText("NO_CLONE_SYMM"), Ok, 1, 0);
    }
    const unsigned int Mask = GetClassMask();
    // CHash starts at 0 while the mask always has bits 1 and 4, so the first Draw builds the panel
    // too.
    if (Mask != CHash) {
        BasicTool::RecreateInterface();
        CHash = Mask;
    }
    Scopy = CloneSymmInForce();
    POINT Cursor{};
    GetCursorPos2(&Cursor);
    const cVec2 p(float(Cursor.x), float(Cursor.y));
    // While Ctrl is held the user is picking the source or the centre, so the marker follows the
    // cursor instead of the mapped position.
    const cVec2 Src = _CTRL() ? p : GetClonePos(p);
    // A finished selection is shown where it will copy from.
    if (GP::SelectionMode != 0 && GP::HaveRectSelection) {
        DrawSelMode(TransformClonePos, 0x60FF0000u);
    }
    if (Scopy) {
        return;
    }
    rsRestoreShader();
    rsEnableZ(false);
    CloneMarker(Src.x, Src.y, 0xF0FF0000u);
    if (CloneType > CLONE_TRANSLATE) {
        CloneMarker(SymmCx, SymmCy, 0xF000FF00u);
        if (CloneType == CLONE_MIRROR) {
            rsLine(SymmCx - 100.0f * DirX, SymmCy - 100.0f * DirY, SymmCx + 100.0f * DirX, SymmCy + 100.0f * DirY,
                   0.0f, 0xF000FF00u);
        }
    }
    rsFlush(true, true, true, true);
}

float CloneTool::ModifyPoint(float, ModPointInfo &P, float, float) {
    if (!(std::sqrt(P.PenX * P.PenX + P.PenY * P.PenY) < 1.0f) || P.Point == nullptr || P.LayerPoint == nullptr) {
        return 0.0f;
    }
    float w = (1.0f - P.Point->Freeze) * CloneShapeWeight(P.PenX, P.PenY);
    // The negated test also stops a weight that is not a number before it can reach the layer.
    if (!(w > 0.0f)) {
        return w;
    }
    const PixCell S = CloneSample(CloneScreenOf(P.Point->Pos, P.TexU, P.TexV));
    OneLayerPoint &L = *P.LayerPoint;
    // Without a stroke-start sample the layer point stands in for its own history. L0 then refers
    // to the point being written, so it sees the changes made above it in this call.
    const OneLayerPoint &L0 = P.HistoryPoint != nullptr ? *P.HistoryPoint : L;
    if (GP::EnableChannel[0] && CPMS != nullptr && CPMS->CurrLayer > 0) {
        const cVec3 n = P.Point->N0;
        // The sampled depth is laid along N0 and mixed with the stroke-start offset, then blended
        // in by w. A depth of 4 over a start depth of 2 at half opacity and w = 1 gives 3. At full
        // opacity the history drops out.
        if (DepthOpacity < 1.0f) {
            L.Offset = (L0.Offset * (1.0f - DepthOpacity) + n * (DepthOpacity * S.Depth)) * w + L.Offset * (1.0f - w);
        } else {
            L.Offset = n * (w * S.Depth) + L.Offset * (1.0f - w);
        }
    }
    if (GP::EnableChannel[1] || GP::EnableChannel[3]) {
        cVec4 c = DW2V4D(L.Color);
        cVec4 Src(S.Color.x, S.Color.y, S.Color.z, S.Specular);
        // A channel that is switched off takes its source from the current colour, so at full
        // opacity the blend gives back the value it had.
        if (!GP::EnableChannel[3]) {
            Src.w = c.w;
        }
        if (!GP::EnableChannel[1]) {
            Src.x = c.x;
            Src.y = c.y;
            Src.z = c.z;
        }
        // Paint on a transparent part of the layer is replaced outright.
        w = 1.0f - (1.0f - w) * L.Opacity;
        // From here w is the raised weight, and it is also what the method returns. A pen weight
        // of 0.25 becomes 1 at layer opacity 0, 0.625 at 0.5 and stays 0.25 at 1.
        const float k = ColorOpacity;
        if (k < 1.0f) {
            const cVec4 c0 = DW2V4D(L0.Color);
            c = c * (1.0f - w) + (c0 * (1.0f - k) + Src * k) * w;
            L.Opacity = (1.0f - w) * L.Opacity + w * (k * S.Opacity + (1.0f - k) * L0.Opacity);
        } else {
            c = c * (1.0f - w) + Src * w;
            L.Opacity = (1.0f - w) * L.Opacity + w * S.Opacity;
        }
        L.Color = V4D2DW(c);
    }
    return w;
}

float CloneTool::ModifyPointPL(float, ModPointInfoPL &P, float a, float b) {
    if (!(std::sqrt(P.PenX * P.PenX + P.PenY * P.PenY) < 1.0f) || P.LayerTexel == nullptr) {
        return 0.0f;
    }
    // When a is 0 the ratio is infinite or not a number, and the texel is then left alone. The
    // grid form has no such factor and weighs by shape and freeze only.
    const float Ratio = b / a;
    if (!std::isfinite(Ratio)) {
        return 0.0f;
    }
    const float Unfrozen = P.Texel != nullptr ? 1.0f - float(P.Texel->Freeze) / 65535.0f : 1.0f;
    float w = Ratio * Unfrozen * CloneShapeWeight(P.PenX, P.PenY);
    if (!(w > 0.0f)) {
        return w;
    }
    const PixCell S = CloneSample(CloneScreenOf(P.Pos, float(P.X), float(P.Y)));
    OneLayerPoint2D &L = *P.LayerTexel;
    const OneLayerPoint2D &L0 = P.HistoryTexel != nullptr ? *P.HistoryTexel : L;
    const float k = ColorOpacity;
    if (GP::EnableChannel[0]) {
        const float h = DepthOpacity < 1.0f ? DepthOpacity * S.Depth + (1.0f - DepthOpacity) * L0.Depth : S.Depth;
        L.Depth = (1.0f - w) * L.Depth + w * h;
    }
    if (GP::EnableChannel[3]) {
        w = std::min(1.0f, w * k);
        const float s = float(L.Specular);
        const float Target = k < 1.0f ? k * S.Specular + (1.0f - k) * float(L0.Specular) : S.Specular;
        L.Specular = uint8_t(CloneByteOf(s * (1.0f - w) + w * Target));
    }
    if (GP::EnableChannel[1]) {
        const float g = std::min(1.0f, Ratio * k);
        cVec4 c = DW2V4D(L.Color);
        // Two steps follow: the sample is laid over the stroke-start colour, and that result is
        // mixed into the current colour by w. Here the fourth component is the coverage, 0 to 255,
        // whereas the grid form keeps specular there and opacity in a field of its own.
        const cVec4 c0 = DW2V4D(L0.Color);
        const float G = g * S.Opacity;
        float A = 255.0f - (1.0f - G) * (255.0f - c0.w);
        cVec3 K(G * S.Color.x + c0.w * (1.0f - G) / 255.0f * c0.x, G * S.Color.y + c0.w * (1.0f - G) / 255.0f * c0.y,
                G * S.Color.z + c0.w * (1.0f - G) / 255.0f * c0.z);
        if (A > 255.0f) {
            A = 255.0f;
        } else if (A / 255.0f > 0.0f) {
            // K holds colour already multiplied by coverage, and this undoes it. With G = 0.5 over
            // an empty texel, a source of 200 gives K = 100 and A = 127.5, so 100 * 255 / 127.5
            // restores 200.
            K = K * (255.0f / A);
        }
        K = cVec3(std::min(K.x, 255.0f), std::min(K.y, 255.0f), std::min(K.z, 255.0f));
        // Each colour counts by its coverage, so the hidden colour of an empty texel does not
        // bleed in. With w = 0.5, K = 200 and A = 127.5 over coverage 0, X is 63.75 and the colour
        // stays 200. At X = 0 nothing is written, as the division would fail.
        const float X = w * A + c.w * (1.0f - w);
        if (X > 0.0f) {
            c.x = (c.w * c.x * (1.0f - w) + K.x * A * w) / X;
            c.y = (c.w * c.y * (1.0f - w) + K.y * A * w) / X;
            c.z = (c.w * c.z * (1.0f - w) + K.z * A * w) / X;
            c.w = X;
            L.Color = V4D2DW(c);
        }
    }
    return w;
}

void InstallCloneTool() {
    // Strokes and selections are started with ModifyPoint alone; registering the two together is
    // what lets texel layers use ModifyPointPL.
    RegisterPLFN(CloneTool::ModifyPoint, CloneTool::ModifyPointPL);
    BasicTool::InstallTool(&m_CloneTool, "CloneTool");
}
