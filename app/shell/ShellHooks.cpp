/*
 * Holds small adapter functions over the shell's global state and the installer that puts their
 * addresses into the service tables of other modules. Values are read when a service is called,
 * not when it is installed, so a changed option or tool shows at the next call. Tool questions
 * take one of two routes: most go to BasicTool::ActiveTool(), where the registry's fallback may
 * answer, while a few go through ActiveOrNull and treat a missing tool as a plain no. Data flows
 * the other way as well, since some adapters set the viewed target, the last key or the rebuild
 * flag.
 */
#include "app/shell/ShellHooks.h"

#include "app/MC/voxel/Cloth.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/mouse3d/MouseWorker3D.h"
#include "app/options/AppOptions.h"
#include "app/options/NaviSystem.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/FaceDeletion.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/scene/MeshImport.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Autosave.h"
#include "app/shell/ShellServices.h"
#include "app/scene/SceneFile.h"
#include "app/shell/PenInterface.h"
#include "app/shell/QuickMenuServices.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"
#include "app/ui/WidgetRouting.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"

// Named apart from the anonymous helpers of the files batched with this one.
namespace shellhooks {
namespace {

// The active tool, or null when only the registry's fallback answers.
BasicTool *ActiveOrNull() { return BasicTool::SomeToolIsActive() ? BasicTool::ActiveTool() : nullptr; }

// ---- paint mesh

bool AltHeld() { return _ALT() != 0; }
// Writes the same global that ViewedTarget reads, so the paint mesh gets back the target it set
// last, unless other code changed CurViewRT in between.
void SetViewedTarget(int Target) { CurViewRT = Target; }
int ViewedTarget() { return CurViewRT; }
void TellFreezeChanged() { BasicTool::ActiveTool()->OnChangeFreezeState(); }
// Both outputs are written on each call, so the caller need not initialise them.
void WorkTextureSize(int &Width, int &Height) {
    Width = iGlobalRTX;
    Height = iGlobalRTY;
}
int TBNNormalisation() { return AppOptions::TBN_Normalisation; }
// Hides the layers menu (its visible bit) when there is one.
void ClearLayersMenuFlag() {
    // The pointer is tested with IsLive rather than against null, because the flag write below
    // needs a widget that still exists.
    if (BaseWidget::IsLive(PenInterface::LayersMenu)) {
        // Clears the visible bit alone; the menu's other flags keep their values and the widget is
        // not destroyed.
        PenInterface::LayersMenu->Flags &= ~uint32_t(WidgetVisible);
    }
}

// ---- cloth

// The unit ray under the cursor.
bool ClothPickRay(comms::cVec3 &Orig, comms::cVec3 &Dir) {
    // The ray is built from the cursor position held by Widgets at the time of the call. IRS must
    // therefore be set up before cloth picking starts.
    const comms::cSeg Ray = IRS->GetPickRay(comms::cVec2(float(Widgets::MouseX), float(Widgets::MouseY)));
    Orig = Ray.A;
    Dir = Ray.Dir;
    // The result does not depend on the ray, so a true here says nothing about whether a surface
    // was hit.
    return true;
}
comms::cVec3 ClothViewForward() {
    comms::cViewer *V = GetViewer();
    // Without a viewer the direction falls back to a unit vector along negative z, so callers
    // still get a usable direction of length 1.
    return V != nullptr ? V->m_Forward : comms::cVec3(0, 0, -1);
}
float ClothPenRadius() { return GeneralPen::PenRadius; }

// ---- picking

bool ScanThroughVolume() { return BasicTool::ActiveTool()->AllowScanThroughVolume(); }
const char *Text(const char *ID) { return TextManager::GetText(ID); }
// With no active tool the answer is false and hidden faces are not picked; the fallback tool is
// not asked.
bool PickHidden() {
    BasicTool *Tool = ActiveOrNull();
    return Tool != nullptr && Tool->PickInvisibleFaces();
}
bool LeftPressed() { return Widgets::lPressed; }
// Both outputs are set on every path. Without a current pen shape they become 0 and false, which
// means no jitter, and values from an earlier call cannot linger.
void PenJitter(float &Amount, bool &ByPressure) {
    const BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    Amount = Shape != nullptr ? Shape->Jitter : 0.0f;
    ByPressure = Shape != nullptr && Shape->JitterDependsOnPressure;
}
bool UsualMeshPicking() { return BasicTool::ActiveTool()->AllowUsualMeshPicking(); }
bool NoPenModifiers() { return BasicTool::ActiveTool()->DisablePenModifiers(); }
void ToolOnPick(float x, float y) { BasicTool::ActiveTool()->OnPick(x, y); }
int CurrentPage() { return BasicTool::CurrentPage; }

// ---- drawing

bool DisplaceObject() { return PenInterface::DisplaceObject; }
int ShadeMode() { return PenInterface::ShadeMode; }
bool DrawWireframe() { return PenInterface::DrawWireframe; }
bool PenButtonHeld() { return GeneralPen::LMB; }
// Like PickHidden, this answers false when no tool is active instead of passing the question to
// the fallback.
bool VertexBasedShader() {
    BasicTool *Tool = ActiveOrNull();
    return Tool != nullptr && Tool->UseVertexBasedShader();
}
float LightAmbient() { return AppOptions::LightAmbient; }
int FreezeViewMode() { return AppOptions::FreezeViewMode; }
float FreezePScrollSpeed() { return AppOptions::FreezePScrollSpeed; }
uint32_t WireframeColor() { return AppOptions::WireframeColor; }
int EnvMap() { return AppOptions::EnvMap; }

// ---- voxel engine

bool EdgeLoopQuads() { return AppOptions::EdgeLoopFriendlyQuadrangulation; }
// Having no current widget is a normal case and leaves this without effect.
void DestroyCurrentWidget() {
    if (BaseWidget::CurrentWidget != nullptr) {
        BaseWidget::CurrentWidget->Destroy();
    }
}
bool RadiusVariation() { return GeneralPen::AllowRadiusVariation; }
bool NeedRadiusControl() { return BasicTool::ActiveTool()->NeedRadiusControl(); }
bool CtrlHeld() { return _CTRL() != 0; }
bool Navigating() { return _NAVY() != 0; }

// ---- widget layers

int ViewerDragMode() {
    // The cast gives null both when there is no viewer and when the viewer is of another kind.
    // Either way the drag mode reads as 0.
    const auto *Viewer = dynamic_cast<const comms::cFreeViewer *>(comms::cRender::s_Viewer);
    return Viewer != nullptr ? Viewer->m_Mode : 0;
}
// The tools' key step: the selection shapes' shared step, the active tool's own and global
// key, then every other tool's global key, the first taker ending it.
bool ToolsOnKey(int VK) {
    // The shared step comes first, so a key it takes reaches no tool at all.
    if (BasicTool::btOnKey(VK)) {
        return true;
    }
    const char Key = char(VK);
    BasicTool *Active = ActiveOrNull();
    // OnGlobalKey is asked only if OnKey declined, since the || stops at the first true. When no
    // tool is active, the whole step is skipped and the loop below does the work.
    if (Active != nullptr && (Active->OnKey(Key) || Active->OnGlobalKey(Key))) {
        return true;
    }
    // Tools are asked in registry order, so if two of them want the same global key, the one with
    // the lower index gets it.
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        BasicTool *Tool = BasicTool::Tools[i];
        // The active tool has already been asked above; skipping it keeps its global key from
        // running twice for one press. With Active null, no registered tool is left out.
        if (Tool != Active && Tool->OnGlobalKey(Key)) {
            return true;
        }
    }
    return false;
}
bool ShowHints() { return AppOptions::ShowHints; }

// ---- render-system adapter

bool DebugShadersMode() { return AppOptions::DebugShadersMode; }
bool LowShadersQuality() { return AppOptions::LowShadersQuality; }
int LeftToolsetWidth() { return PenInterface::LeftToolsetWidth; }

// The start screen's custom choice: any importable mesh, from "Samples\" at first.
bool StartScreenMesh(comms::cStr &Path) {
    // Being static, the folder string is built once and the same object is handed to
    // ChooseMeshFile on each later call.
    static DString Folder("Samples\\");
    return ChooseMeshFile(Folder, Path);
}

} // namespace
BaseClass *NaviScheme() { return &AppOptions::Navi; }
// Stage 0 is the start of the key capture, so a capture that was under way begins again.
void ResetNaviKeyStage() { NaviKeyPressStage = 0; }
// Only raises a flag and returns at once. Callers must not expect the new interface to exist when
// this comes back.
void RebuildInterface() { PenInterface::NeedRecreate = true; }
// The text is flushed right after it is drawn, so it does not wait in the text batch for a later
// flush. The integer position is widened to the floats DrawText is given.
void DrawViewportText(const char *Text, int x, int y, uint32_t Color) {
    DrawText(float(x), float(y), Color, Text);
    FlushText();
}
// The viewport's width is cut to a whole number, not rounded: 1023.9 would give 1023.
int ViewportWidth() { return int(InitVP.w); }
bool ToolAllowsUndo() { return BasicTool::ActiveTool()->CheckIfUndoPossible(); }
bool CtrlAltShiftHeld() { return _CTRL() != 0 && _ALT() != 0 && _SHIFT1() != 0; }
// A material or stencil is dragged over the surface instead of painted.
bool PenDistortion() {
    // A distort mode alone is not enough: with neither a material nor a stencil chosen there is
    // nothing to drag, and the answer is false.
    return GeneralPen::DistortMode != 0 &&
           (GeneralPen::CurrentPenPtr != nullptr || GeneralPen::CurrentPatternPtr != nullptr);
}

// The 3D mouse reads the options' values afresh each time.
const Mouse3DOptions &Mouse3DSettings() {
    // One static object is refilled and returned by reference. A caller that keeps the reference
    // sees its values change at the next call, so it must copy the object to compare old settings
    // with new ones.
    static Mouse3DOptions o;
    using A = AppOptions;
    // The fields are copied one by one, so an option added to Mouse3DOptions needs its own line
    // here or it keeps its initial value.
    o.M3D_ActivationKey = A::M3D_ActivationKey;
    o.MovementSensitivity = A::MovementSensitivity;
    o.ZoomModulator = A::ZoomModulator;
    o.PanUDModulator = A::PanUDModulator;
    o.PanRLModulator = A::PanRLModulator;
    o.RotationSensitivity = A::RotationSensitivity;
    o.SpinModulator = A::SpinModulator;
    o.TiltModulator = A::TiltModulator;
    o.RollModulator = A::RollModulator;
    o.RotateAroundYAxis = A::RotateAroundYAxis;
    o.DisableRoll = A::DisableRoll;
    o.ZoomToVaryRadiusSensitivity = A::ZoomToVaryRadiusSensitivity;
    o.UpDonToVaryDepthSensitivity = A::UpDonToVaryDepthSensitivity;
    o.RLToVaryTransparencySensitivity = A::RLToVaryTransparencySensitivity;
    o.SpinToVaryRotationSensitivity = A::SpinToVaryRotationSensitivity;
    o.TiltToVaryFocalShiftSensitivity = A::TiltToVaryFocalShiftSensitivity;
    o.RollToVarySpecularSensitivity = A::RollToVarySpecularSensitivity;
    o.ShowFalloff = A::ShowFalloff;
    return o;
}
// A CurrentPen of 0 stands for no material. This tests the number, whereas PenDistortion tests
// CurrentPenPtr.
bool MaterialIsCurrent() { return GeneralPen::CurrentPen != 0; }
bool QuickPanelExists() { return BaseWidget::IsLive(PenInterface::QuickPanel); }
void QuickPanelCallbacks(int Code) {
    if (BaseWidget::IsLive(PenInterface::QuickPanel)) {
        // The code is passed on as unsigned, so a negative value would arrive as a very large one.
        // If the panel is not live, the call is dropped silently.
        PenInterface::QuickPanel->CallCallbacks(unsigned(Code));
    }
}
void SetLastKey(int Key) { Widgets::lastKey = Key; }

} // namespace shellhooks

void ShellHooks_Install() {
    // The installer only stores function addresses and calls none of them, so the tools, viewer
    // and render system need not exist yet. They must exist by the time a service that uses them
    // without a check is called. Running the installer again writes the same pointers.
    cPaintMesh_Services::AltHeld = shellhooks::AltHeld;
    cPaintMesh_Services::SetCurViewRT = shellhooks::SetViewedTarget;
    cPaintMesh_Services::CurrentTextureTarget = shellhooks::ViewedTarget;
    cPaintMesh_Services::OnChangeFreezeState = shellhooks::TellFreezeChanged;
    cPaintMesh_Services::WorkTextureSize = shellhooks::WorkTextureSize;
    cPaintMesh_Services::TBNNormalisation = shellhooks::TBNNormalisation;
    cPaintMesh_Services::ClearLayersMenuFlag = shellhooks::ClearLayersMenuFlag;
    // A scene that arrives outside the File menu (command line, crash backup, exchange) must
    // rebuild the menus too: the File menu decides at build time whether there is a scene.
    SceneFile_Services::SetNeedRecreate = [] { PenInterface::NeedRecreate = true; };

    // Each adapter's signature must match its member exactly, because function pointers of
    // different types do not convert; a mismatch stops the build.
    cPick_Services::AllowScanThroughVolume = shellhooks::ScanThroughVolume;
    cPick_Services::GetText = shellhooks::Text;
    cPick_Services::PickHidden = shellhooks::PickHidden;
    cPick_Services::LeftPressed = shellhooks::LeftPressed;
    cPick_Services::PenJitter = shellhooks::PenJitter;
    cPick_Services::AllowUsualMeshPicking = shellhooks::UsualMeshPicking;
    cPick_Services::DisablePenModifiers = shellhooks::NoPenModifiers;
    cPick_Services::OnPick = shellhooks::ToolOnPick;
    cPick_Services::CurrentPage = shellhooks::CurrentPage;

    cMeshDraw_Services::DisplaceObject = shellhooks::DisplaceObject;
    cMeshDraw_Services::ShadeMode = shellhooks::ShadeMode;
    cMeshDraw_Services::DrawWireframe = shellhooks::DrawWireframe;
    cMeshDraw_Services::PenButtonHeld = shellhooks::PenButtonHeld;
    cMeshDraw_Services::UseVertexBasedShader = shellhooks::VertexBasedShader;
    cMeshDraw_Services::LightAmbient = shellhooks::LightAmbient;
    cMeshDraw_Services::FreezeViewMode = shellhooks::FreezeViewMode;
    cMeshDraw_Services::FreezePScrollSpeed = shellhooks::FreezePScrollSpeed;
    cMeshDraw_Services::WireframeColor = shellhooks::WireframeColor;
    cMeshDraw_Services::EnvMap = shellhooks::EnvMap;

    // The voxel engine's answers are spread over three tables, for tools, picking and cloth. The
    // pen radius goes to cloth, while the question whether the radius may vary goes to picking.
    cVoxelTool_Services::EdgeLoopFriendlyQuadrangulation = shellhooks::EdgeLoopQuads;
    cVoxelTool_Services::DestroyCurrentWidget = shellhooks::DestroyCurrentWidget;
    cVoxelPick_Services::AllowRadiusVariation = shellhooks::RadiusVariation;
    cVoxelPick_Services::NeedRadiusControl = shellhooks::NeedRadiusControl;
    cVoxelPick_Services::CtrlHeld = shellhooks::CtrlHeld;
    cVoxelPick_Services::Navigating = shellhooks::Navigating;
    cVoxelCloth_Services::PickRay = shellhooks::ClothPickRay;
    cVoxelCloth_Services::ViewForward = shellhooks::ClothViewForward;
    cVoxelCloth_Services::PenRadius = shellhooks::ClothPenRadius;

    // UiKeyHooks is filled in two places: the drag mode here and PenDistortion further down.
    UiKeyHooks::ViewerDragMode = shellhooks::ViewerDragMode;
    WidgetRoutingHooks::ToolsOnKey = shellhooks::ToolsOnKey;
    WidgetRoutingHooks::ShowHints = shellhooks::ShowHints;

    IRS_Services::DebugShadersMode = shellhooks::DebugShadersMode;
    IRS_Services::LowShadersQuality = shellhooks::LowShadersQuality;
    IRS_Services::LeftToolsetWidth = shellhooks::LeftToolsetWidth;
    cQuickMenu_Services::ChooseMeshFile = shellhooks::StartScreenMesh;

    // The navigation commands edit and load the scheme of the options.
    cShell_Services::NaviScheme = shellhooks::NaviScheme;
    cShell_Services::ResetNaviKeyStage = shellhooks::ResetNaviKeyStage;
    // Quitting and crashing keep every pattern pen's settings beside its image.
    cAutosave_Services::SaveAllPensInfo = GeneralPen::SaveAllPensInfo;
    // Options and face deletion share one function, so both raise the same flag; several requests
    // before the flag is handled merge into one.
    OptionServices::NeedRecreate = shellhooks::RebuildInterface;
    cFaceDeletion_Services::SetNeedRecreate = shellhooks::RebuildInterface;
    OptionServices::DrawText = shellhooks::DrawViewportText;
    OptionServices::ViewportWidth = shellhooks::ViewportWidth;
    UndoMaster_Services::CheckIfUndoPossible = shellhooks::ToolAllowsUndo;
    MeshImport_Services::CtrlAltShiftHeld = shellhooks::CtrlAltShiftHeld;
    UiKeyHooks::PenDistortion = shellhooks::PenDistortion;
    // The 3D mouse gets its whole group here: settings, two state questions and two actions. The
    // quick-panel question and the quick-panel action both test IsLive, so the action does not
    // rely on the question having been asked first.
    Mouse3D_Services::Options = shellhooks::Mouse3DSettings;
    Mouse3D_Services::PenIsCurrent = shellhooks::MaterialIsCurrent;
    Mouse3D_Services::QuickPanelExists = shellhooks::QuickPanelExists;
    Mouse3D_Services::QuickPanelCallbacks = shellhooks::QuickPanelCallbacks;
    Mouse3D_Services::SetLastKey = shellhooks::SetLastKey;
}
