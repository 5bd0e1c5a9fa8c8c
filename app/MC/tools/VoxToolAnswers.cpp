// The voxel tool's answers to the tool framework: texts, the status line, the shader-preview
// hint, the one-time surface hint, its bounds and the short answers.
#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/prims/BasePrim.h"
#include "app/MC/prims/WidgetsScheme.h"
#include "app/MC/render/VoxFrameRender.h"
#include "app/MC/tools/VoxelExtension.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/MultilineText.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "app/options/AppOptions.h"
#include "app/MC/tools/PolynomeBackground.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <strings.h>

namespace {

bool In(int m, std::initializer_list<int> l) {
    for (int v : l) {
        if (v == m) {
            return true;
        }
    }
    return false;
}

VoxelExtension *Ext() { return VoxelExtension::Current; }

// The prefix is six characters long, the same 6 used in the strncmp calls and in the step to the
// path, so they must change together.
const char *const ShaderHintPrefix = "@@@SHD";
// The hint is 260 wide to leave a margin of 2 on both sides of the 256 preview.
constexpr int HintWidth = 260, PreviewSize = 256, HintFont = 12;

// The preview image of the last shader hint.
std::string CurrBigTexName;
// -1 means no texture is loaded. The id belongs to CurrBigTexName, and both are replaced when a
// hint names another path.
int CurrBigTexture = -1;

// Holds the last bounds computed by GetActiveAABB, so there is still an answer once no object is
// current.
AABoundBox RememberedBounds = {};

// The last argument turns drawing off, so this only measures. Width and font must match the
// drawing call in HandleUnusualHint, or the panel would not fit its text.
int UsageTextHeight(const char *Text) {
    int w = PreviewSize;
    return DrawMultilineText(0, 0, Text, HintFont, 0, w, 0, 0, false);
}

// A filled rectangle in the tree's coordinates (y down from the viewer's top).
void FillDown(int x, int y, int w, int h, uint32_t Colour) {
    // The renderer's y runs upwards here, so the rectangle is flipped: in a viewport 1000 high, y
    // 100 with height 16 covers 884 to 900. Without a viewer the height counts as 0.
    const comms::cViewer *Viewer = comms::cRender::s_Viewer;
    const float H = Viewer != nullptr ? Viewer->m_State.Viewport.Bottom - Viewer->m_State.Viewport.Top : 0.0f;
    const float Top = H - float(y) - float(h);
    comms::rsRect(comms::cRect(float(x), Top, float(x + w), Top + float(h)), 0.0f, Colour);
}

// The curve set the current mode edits; null outside the curve and text modes.
SplineBox *ActiveCurves() {
    if (VoxelSculptTool::CurrentMode == 32) {
        return &m_VoxelSculptTool.CurvesBox;
    }
    if (VoxelSculptTool::CurrentMode == 38) {
        return &m_VoxelSculptTool.TextBox;
    }
    return nullptr;
}

// The null test comes first, so outside modes 32 and 38 nothing is picked and the answer is false.
bool CurveUnderPointer() {
    SplineBox *b = ActiveCurves();
    CurvPickResult r;
    return b != nullptr && b->Pick(r, comms::cVec2(float(Widgets::MouseX), float(Widgets::MouseY)), -1);
}

// WhatToDoWithRMB's "Navigate".
constexpr int RMBNavigate = 4;

} // namespace

// The check box of the surface hint's message box.
class ShowSurfHintClass : public BaseClass {
public:
    PELM_CLASS_BASICS(ShowSurfHintClass)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override {
        // Registering again for the same object would add the check box twice, so a repeated call
        // stops here.
        if (recordmembers::Registered(this)) {
            return;
        }
        // The member is an application-wide option and not a field of this object, so static mode
        // is switched on before it is registered. The check box therefore edits the option itself.
        BaseClass::StaticMode = true;
        recordmembers::Member<_bool>(this, AppOptions::DontShowSurfaceHint, "AppOpt.DontShowSurfaceHint");
    }
};

bool VoxelSculptTool::SurfHintShown = false;

const char *VoxelSculptTool::GetHint() { return "VOX_SCULPT_TOOL_HINT"; }
const char *VoxelSculptTool::GetMessage() { return "VOX_SCULPT_TOOL"; }
const char *VoxelSculptTool::GetPageID() { return "Voxels"; }
float VoxelSculptTool::GetPriory() { return 17.0f; }

IconInfo VoxelSculptTool::GetIconInfo() {
    IconInfo i;
    i.Index = 28;
    return i;
}

// The progress text is built in a static buffer that the next call overwrites, so the pointer
// should not be kept. A stage of 42 reads "#Surface->voxels: 42%", and progress takes precedence
// over the mode's hint.
const char *VoxelSculptTool::GetWorkHint() {
    static char Buf[64];
    if (ApplySurfaceStage > 0) {
        std::snprintf(Buf, sizeof Buf, "#Surface->voxels: %d%%", int(ApplySurfaceStage));
        return Buf;
    }
    return CurrentMode == 37 ? "VOX_PRIM_WORKHINT" : " ";
}

// The line is appended, so Text must already be a terminated string with room left for it.
void VoxelSculptTool::CollectInfo(char *Text) {
    VolumeObject *v = CurVObj;
    if (v == nullptr || Text == nullptr) {
        return;
    }
    // The labels are looked up on the first call that has an object and kept for the rest of the
    // run.
    static const std::string Labels[5] = {TextManager::GetText("CurrObjTriangles"),
                                          TextManager::GetText("OverallTriangles"), TextManager::GetText("LinearScale"),
                                          TextManager::GetText("Uniform"), TextManager::GetText("NonUniform")};
    // Each unit axis is sent through the object's transform and its length taken as the reciprocal
    // of the inverse square root. A collapsed axis gets 0, since its inverse root has no finite
    // value.
    float l[3];
    for (int a = 0; a < 3; a++) {
        comms::cVec3 Axis(a == 0 ? 1.0f : 0.0f, a == 1 ? 1.0f : 0.0f, a == 2 ? 1.0f : 0.0f);
        const comms::cVec3 d = comms::cVec3::TransformNormal(Axis, v->Transform);
        const float q = d.LengthSq();
        l[a] = q > 0 ? 1.0f / FastInvSqrt(q) : 0.0f;
    }
    // The other axes are compared with x within 5 percent: lengths 2, 2.08 and 2.2 give ratios
    // 1.04 and 1.10, which counts as non-uniform. If x has length 0, the ratios are infinite or
    // not a number, fail the comparisons and give the same result.
    const float ry = l[1] / l[0], rz = l[2] / l[0];
    const bool Uniform = ry >= 0.95f && ry <= 1.05f && rz >= 0.95f && rz <= 1.05f;
    const std::string ScaleText = Uniform ? Labels[3] : "{CR}" + Labels[4] + "{C}";
    char Overall[32], Object[32];
    ConvTo3DIG(NumRendTri, Overall);
    ConvTo3DIG(CurrObjTris, Object);
    // The scale shown is the reciprocal of the transform's, so an object scaled by 0.5 shows 2.00.
    std::sprintf(Text + std::strlen(Text), "%s: %.02f (%s); %s: %s; %s: %s", Labels[2].c_str(),
                 double(1.0f / v->TransformScalar(1.0f)), ScaleText.c_str(), Labels[1].c_str(), Overall,
                 Labels[0].c_str(), Object);
}

bool VoxelSculptTool::GetSpecificHintRect(const char *Hint, int &w, int &h) {
    if (Hint == nullptr || std::strncmp(Hint, ShaderHintPrefix, 6) != 0) {
        return false;
    }
    w = HintWidth;
    // The 280 is what HandleUnusualHint draws around the text: 16 for the title, 260 for the
    // preview panel and 4 of padding below.
    h = UsageTextHeight(TextManager::GetText("SHADER_USAGE_HINT")) + 280;
    return true;
}

bool VoxelSculptTool::HandleUnusualHint(const char *Hint, int x, int y) {
    if (Hint == nullptr || std::strncmp(Hint, ShaderHintPrefix, 6) != 0) {
        return false;
    }
    const char *Path = Hint + 6;
    // The texture is reloaded only when the path changes, ignoring case, and the old one is
    // released first. After a failed load the id stays -1, and the same path is not tried again
    // until another hint has replaced it.
    if (strcasecmp(Path, CurrBigTexName.c_str()) != 0) {
        CurrBigTexName = Path;
        if (CurrBigTexture != -1) {
            IRS->DeleteTexture(CurrBigTexture);
        }
        CurrBigTexture = IRS->GetTextureID(Path, false);
    }
    if (CurrBigTexture == -1) {
        // The hint still counts as handled although nothing is drawn.
        return true;
    }
    // Cutting both pieces leaves the shader's own name: "Shaders/Custom/Clay/mcubes_256.tga"
    // becomes "Clay".
    std::string Title = Path;
    for (const char *Cut : {"Shaders/Custom/", "/mcubes_256.tga"}) {
        const size_t p = Title.find(Cut);
        if (p != std::string::npos) {
            Title.erase(p, std::strlen(Cut));
        }
    }
    const uint32_t Font = InterfaceColors::FontColor(), Panel = InterfaceColors::InterfaceColor();
    FillDown(x, y, HintWidth, 16, InterfaceColors::HeadersColor());
    FillDown(x, y + 16, HintWidth, HintWidth, Panel);
    // The rectangles are flushed before the title is drawn, so that the text ends up on top of
    // them.
    rsFlush(true, true, true, true);
    DrawCenetrAlignedText(x + HintWidth / 2, y, Title.c_str(), HintWidth, HintFont, Font);
    FlushUText();
    static int Shader = -1, Generation = -1;
    rsSetShader(ScreenShader("hud_smooth", Shader, Generation));
    rsSetTexture(CurrBigTexture, 0);
    // The image starts 2 in from the left and 2 below the 16 high title bar.
    DrawTexturedRectDown(float(x + 2), float(y + 18), float(PreviewSize), float(PreviewSize), 0, 0, 1, 1, 0xFFFFFFFFu);
    rsFlush(true, true, true, true);
    rsRestoreShader();
    const char *Usage = TextManager::GetText("SHADER_USAGE_HINT");
    const int h = UsageTextHeight(Usage);
    FillDown(x, y + 276, HintWidth, h + 4, Panel);
    rsFlush(true, true, true, true);
    int w = PreviewSize;
    DrawMultilineText(x + 2, y + 278, Usage, HintFont, Font, w, 0, 0, true);
    FlushUText();
    return true;
}

void VoxelSculptTool::ShowSurfHint() {
    if (SilentMode || SurfHintShown || AppOptions::DontShowSurfaceHint) {
        return;
    }
    // Set before the modal box opens, so a call made while it is showing does not open a second
    // one.
    SurfHintShown = true;
    // The box object lives on the stack; that is enough because the call returns only after the
    // message box closes.
    ShowSurfHintClass Box;
    ShowModalMessageBox(TextManager::GetText("SURF_TOOLS_HINT"), " ", StdButtons::Ok(), 0, &Box, nullptr, nullptr, 0);
}

AABoundBox VoxelSculptTool::GetActiveAABB() {
    if (CurVObj != nullptr) {
        RememberedBounds = CurVObj->CalcCellsAABBTransformed();
    }
    return RememberedBounds;
}

// Returns the remembered box without recomputing it, so it is as recent as the last GetActiveAABB
// call with an object, and all zero before the first.
AABoundBox VoxelSculptTool::GetVisibleAABB() { return RememberedBounds; }

comms::cMat4 VoxelSculptTool::GetTransformForVisualGuides() {
    return CurVObj != nullptr ? CurVObj->Transform : comms::cMat4::Identity;
}

// ---- short answers

bool VoxelSculptTool::NeedPenShapePreview() { return true; }
bool VoxelSculptTool::RequiresStrips() { return true; }
bool VoxelSculptTool::RequiresChannel(int Channel) { return Channel == 0; }
bool VoxelSculptTool::NeedToCreateVertList() { return false; }
bool VoxelSculptTool::IgnoreShiftConstraint() { return true; }
bool VoxelSculptTool::NeedToRenderVisualGuides() { return false; }
bool VoxelSculptTool::AllowScanThroughVolume() { return true; }
bool VoxelSculptTool::NeedLayersMenu() { return false; }
bool VoxelSculptTool::NeedFreezeMenu() { return false; }
bool VoxelSculptTool::NeedHideMenu() { return false; }
bool VoxelSculptTool::AllowUsualMeshPicking() { return false; }
bool VoxelSculptTool::SupportsCubeMapping() { return false; }
int VoxelSculptTool::GetToolsetHash() { return GeneralPen::SelectionMode; }
// The value differs only between surface representation and everything else; having no current
// object counts as 0.
int VoxelSculptTool::GetToolsListHash() { return CurVObj != nullptr && CurVObj->SurfaceMode ? 1 : 0; }
bool VoxelSculptTool::CheckIfUndoPossible() { return !BaseClass::InvisibleMode; }

bool VoxelSculptTool::NeedPutPointOnSurfaceInSoftStrokeMode() {
    return In(CurrentMode, {0, 4, 5, 6, 40, 45, 46, 50, 53, 54});
}

bool VoxelSculptTool::AllowSoftStroke() { return !In(CurrentMode, {11, 16, 21, 22, 24, 29, 43}); }

bool VoxelSculptTool::AllowPutOnSurfaceInLinesMode() { return !CanDrawInFreeSpace() && CurrentMode != 9; }

// Modes 1 and 13 to 17 are among those refused. A new mode number is refused as well until it is
// added here.
bool VoxelSculptTool::AllowInvertAction() {
    const int m = CurrentMode;
    return m == 0 || (m >= 2 && m <= 12) || In(m, {18, 19, 30, 35, 36, 40, 41}) || (m >= 44 && m <= 58);
}

bool VoxelSculptTool::DisableRadiusVariation() {
    return CurrentMode == 45 || CurrentMode == 46 || (CurrentMode >= 53 && CurrentMode <= 58);
}

// A current extension answers in place of the mode table, here and in the other methods that ask
// Ext() first. Without one, modes 21 to 26, 31 to 34, 38 and 39 refuse.
bool VoxelSculptTool::AllowRectSelection() {
    if (Ext() != nullptr) {
        return Ext()->AllowRectSelection();
    }
    const int m = CurrentMode;
    return !((m >= 21 && m <= 26) || (m >= 31 && m <= 34) || m == 38 || m == 39);
}

bool VoxelSculptTool::IgnoreRectSelection() { return WidgetsAreHot(); }

bool VoxelSculptTool::AllowDrag() {
    if (Ext() != nullptr) {
        return Ext()->AllowDrag();
    }
    return CurrentMode == 17 && !_SHIFT();
}

// Modes 23 to 25 allow it unconditionally. Mode 16 also needs a surface selection and neither Ctrl
// nor Shift held.
bool VoxelSculptTool::AllowStrightHandler() {
    if (In(CurrentMode, {23, 24, 25})) {
        return true;
    }
    return CurrentMode == 16 && !cVoxelPick_Services::CtrlHeld() && !_SHIFT() && cVoxel_Services::HasSurfaceSelection();
}

bool VoxelSculptTool::NeedSnapMidPoints() {
    if (In(CurrentMode, {5, 7, 49, 50, 51, 53, 54, 55})) {
        return true;
    }
    // For the remaining modes the answer depends on the pressure type, and only while strokes are
    // bound to the surface.
    const int p = GeneralPen::PenPressureType;
    return (p == 4 || p == 5) && !CanDrawInFreeSpace() && CurrentMode != 9;
}

bool VoxelSculptTool::SupportsSharpShape() {
    // Without an extension Kind is 0. Kind 2 wins outright, but in modes 48 to 51 the pen shape
    // decides before Kind 1 is considered, so Kind 1 with a blunt shape there gives false unless
    // SharpShapeForAll is set.
    const int Kind = Ext() != nullptr ? Ext()->NeedTrajectory() : 0;
    if (Kind == 2) {
        return true;
    }
    if (CurrentMode >= 48 && CurrentMode <= 51) {
        const BasicPenShape *s = GeneralPen::CurrentShapePtr;
        return (s != nullptr && s->SharpShape) || BasicPenShape::SharpShapeForAll;
    }
    return Kind == 1 || CurrentMode == 7;
}

bool VoxelSculptTool::SupportStrokeExtrusion() {
    return (Ext() != nullptr && Ext()->NeedTrajectory() == 1) || CurrentMode == 7;
}

bool VoxelSculptTool::SupportStrokeAirbrush() {
    return (Ext() != nullptr && Ext()->NeedTrajectory() == 2) || CurrentMode == 5 || CurrentMode == 6;
}

bool VoxelSculptTool::SupportRectSurfDistortion() { return SupportSurfaceApprach() || In(CurrentMode, {5, 6, 7}); }

bool VoxelSculptTool::CanDrawInFreeSpace() {
    if (Ext() != nullptr) {
        return Ext()->CanDrawInFreeSpace();
    }
    const int m = CurrentMode;
    // In rotate mode a curve must be under the pointer; otherwise the answer falls through to the
    // gizmo tests below.
    if ((m == 32 || m == 38) && !(cmRotateMode && !CurveUnderPointer())) {
        return true;
    }
    if (m == 42) {
        return true;
    }
    return cVoxel_Services::PrimGizmoHot() || (SHandler.Active && SHandler.HotHandle != 0) ||
           cVoxel_Services::BoxGizmoHighlighted();
}

bool VoxelSculptTool::AllowRadisRMBControl() {
    if (Ext() != nullptr) {
        return Ext()->AllowRadisRMBControl();
    }
    if ((CurrentMode == 32 || CurrentMode == 38) && CurveUnderPointer()) {
        return false;
    }
    const bool Nothing = PMS.PickMissed;
    if (PBG.UsePolynome || PBG.EditMode) {
        // Once base points exist, they alone decide: the control is available unless one is
        // highlighted, with -1 meaning none.
        if (cVoxelPick_Services::PolyBasePoints() > 0) {
            return cVoxel_Services::BasePointHighlight() == -1;
        }
        if (Nothing) {
            return true;
        }
        // Only a successful pick with the button set to navigate gets past this block, and the
        // final return then gives true.
        if (WhatToDoWithRMB != RMBNavigate) {
            return false;
        }
    }
    return Nothing || !DrawOnPlane() || WhatToDoWithRMB == RMBNavigate;
}

bool VoxelSculptTool::AllowMMBNavigation() {
    if (Ext() != nullptr) {
        return Ext()->AllowMMBNavigation();
    }
    if (CurrentMode != 32 && CurrentMode != 38) {
        return true;
    }
    // ActiveCurves cannot be null here, because only modes 32 and 38 get this far and it has a box
    // for both. A drag in progress blocks navigation even if the pointer has left the curve.
    if (ActiveCurves()->DragState != 0) {
        return false;
    }
    return !CurveUnderPointer();
}

// Unlike the middle button, this tests only whether a curve is under the pointer and not whether
// one is being dragged.
bool VoxelSculptTool::AllowRMBNavigation() {
    if (Ext() != nullptr) {
        return Ext()->AllowRMBNavigation();
    }
    return (CurrentMode != 32 && CurrentMode != 38) || !CurveUnderPointer();
}

void VoxToolAnswers_InstallHooks() {
    // Free drawing: an element of the current primitive's gizmo shown and highlighted.
    cVoxel_Services::PrimGizmoHot = [] {
        BasePrim *p = VoxelSculptTool::PrimParam.Pointee;
        WidgetsScheme *s = p != nullptr ? p->GetScheme() : nullptr;
        // A missing primitive or scheme leaves s null, so the loop never starts and the answer is
        // false. An element must be both visible and highlighted to count.
        for (int i = 0; s != nullptr && i < s->Elements.Count(); i++) {
            const BaseDrawingPrim *e = s->Elements[i];
            if (e != nullptr && e->Visible && e->Highlighted) {
                return true;
            }
        }
        return false;
    };
    cVoxel_Services::HasSurfaceSelection = [] { return CurVObj != nullptr && CurVObj->PickPool.Entries.Count() > 0; };
}
