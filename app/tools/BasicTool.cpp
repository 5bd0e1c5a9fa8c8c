/*
 * Supplies the neutral behaviour that a tool has until it overrides something, along with the
 * state that all tools share. Event handlers decline, hooks do nothing, and queries return a fixed
 * answer, so a tool states only where it differs. A few defaults do real work: drawing the mesh,
 * filling the toolset panel, and measuring the bounds of the scene. Some defaults call other
 * virtual methods, so overriding one of those changes the answer of both. Background tools are
 * ordinary tools with a flag set, by which the dispatchers pick them out of the shared registry.
 */
#include "app/tools/BasicTool.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"

#include <algorithm>

// The order of this list matters: the background dispatchers offer an event from the front, and
// the first tool to accept it hides it from those behind.
DynArray<BasicTool *, 15> BasicTool::Tools;
int BasicTool::CurrentPage = 0;
DynArray<char *, 15> BasicTool::FileHistory;
int BasicTool::CURR_STORE_IDX = 0;
comms::cList<void (*)()> BasicTool::ExtraPreRender;
comms::cList<void (*)()> BasicTool::ExtraPostRender;
bool BasicTool::IgnoreRender = false;
BasicPickInfo BasicTool::Pick;
bool BasicTool::Locked = false;

// Starts with no extent, which GetActiveAABB() reads as having no active region.
AABoundBox ActiveAABB{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
// An offset of 0 and a scale of 1 leave coordinates unchanged until they are set.
comms::cVec3 VoxelOffset{0.0f, 0.0f, 0.0f};
float VoxelScale = 1.0f;
int EDockHash = 0;

IconInfo::IconInfo() : File(GetBaseIconsName()) {
    const int Sheet = GetBaseIcons();
    // A negative id means that there is no sheet, and the grid then keeps its defaults. The cells
    // are 32 pixels wide and high, so a 512 x 256 sheet has 16 columns and 8 rows. The division
    // drops a partial cell at the edge.
    if (Sheet >= 0) {
        Columns = IRS->GetTextureWidth(Sheet) / 32;
        Rows = IRS->GetTextureHeight(Sheet) / 32;
    }
}

BasicTool::BasicTool() = default;
BasicTool::~BasicTool() = default;

float BasicTool::GetPriory() { return 100000.0f; }
// False from a handler means that the event was not taken. For a background tool the dispatcher
// then asks the next one, so an override should return true only if it used the event.
bool BasicTool::OnLMB_Down() { return false; }
bool BasicTool::OnLMB_Up() { return false; }
bool BasicTool::OnRMB_Down() { return false; }
bool BasicTool::OnRMB_Up() { return false; }
bool BasicTool::OnMMB_Down() { return false; }
bool BasicTool::OnMMB_Up() { return false; }
bool BasicTool::OnMMove() { return false; }
bool BasicTool::OnDBL() { return false; }
bool BasicTool::OnRDBL() { return false; }
bool BasicTool::OnMDBL() { return false; }
bool BasicTool::OnKey(char) { return false; }
bool BasicTool::OnGlobalKey(char) { return false; }
bool BasicTool::IsActive() { return false; }
void BasicTool::Activate() {}
void BasicTool::DeActivate() {}
void BasicTool::Process() {}
void BasicTool::Draw() {}
void BasicTool::DrawThumbnails() {}
void BasicTool::OnClear() {}
bool BasicTool::ProlongStrokes() { return true; }
const char *BasicTool::GetHint() { return ""; }
const char *BasicTool::GetWorkHint() { return ""; }
const char *BasicTool::GetMessage() { return ""; }
IconInfo BasicTool::GetIconInfo() { return IconInfo(); }
int BasicTool::GetMenuCategory() { return 0; }
void BasicTool::CreateInterface(BaseWidget *) {}
int BasicTool::GetToolsetHash() { return 0; }
int BasicTool::GetToolsListHash() { return 0; }
int BasicTool::GetToolParamHash() { return 0; }

// The order of these calls is the order in which the groups are added. Channels 0 to 2 each get a
// control of their own. An override replaces the whole set, so it has to add again whatever it
// wants to keep.
void BasicTool::CreateToolset() {
    cTool_Services::AddToolsetPenControls(true, true);
    for (int Channel = 0; Channel < 3; Channel++) {
        cTool_Services::AddToolsetChannelControl(Channel);
    }
    cTool_Services::AddToolsetDeepControls(true);
    cTool_Services::AddToolsetColorControls();
    cTool_Services::AddToolsetSpecularControls();
}

bool BasicTool::NeedMtlPreview() { return false; }
bool BasicTool::NeedPenShapePreview() { return false; }
bool BasicTool::NeedOpacityPreview() { return false; }
bool BasicTool::NeedSimpleShapePreview() { return false; }
bool BasicTool::PickInvisibleFaces() { return false; }
bool BasicTool::NeedConditionPreview() { return false; }
void BasicTool::OnHardwareReset() {}
void BasicTool::OnUnhideAll() {}
void BasicTool::OnInvertHidden() {}
void BasicTool::OnExpandHidden() {}
void BasicTool::OnContractHidden() {}
void BasicTool::OnDeleteHidden() {}
bool BasicTool::CheckIfInToolPanel() { return true; }
const char *BasicTool::GetPageID() { return "Paint"; }
// With no commands there is no valid index for the command methods below. A tool that raises this
// number should override them together, or its commands do nothing and have empty texts.
int BasicTool::GetNumCommands() { return 0; }
void BasicTool::PerformCommand(int) {}
// A command falls into the category of its tool unless an override sorts it elsewhere.
int BasicTool::GetMenuItemCategoty(int) { return GetMenuCategory(); }
const char *BasicTool::GetCommandMessage(int) { return ""; }
const char *BasicTool::GetCommandHint(int) { return ""; }
// On false the output arguments have not been written, so a caller may read them only after true.
bool BasicTool::GetHotkey(int, int &, bool &, bool &, bool &) { return false; }
bool BasicTool::RequiresStrips() { return true; }
bool BasicTool::RequiresMtl() { return true; }
bool BasicTool::RequiresChannel(int) { return true; }
void BasicTool::OnPick(float, float) {}
bool BasicTool::AllowRectSelection() { return true; }
void BasicTool::OnRectSelectionEnd(Rct) {}
bool BasicTool::UseCubicDistance() { return true; }
bool BasicTool::NeedToCreateVertList() { return true; }
bool BasicTool::CheckIfUndoPossible() { return true; }
void BasicTool::GetAutostoreData(_str &, _str &) {}
void BasicTool::StoreData(const char *) {}
bool BasicTool::RestoreData(const char *) { return false; }
bool BasicTool::UseVertexBasedShader() { return false; }
void BasicTool::ApplyChangesBeforeSave() {}

void BasicTool::DrawMesh() {
    // While the cubemap preview is on, the mesh is not drawn here at all.
    if (cTool_Services::GlobalCubemapPreview()) {
        return;
    }
    if (GeneralPen::ViewLoPoly == 0) {
        PMS.Render();
    } else {
        // Any value other than 0 shows the low-poly mesh; the flag passed is true for 1 and false
        // for the rest.
        PMS.DrawLoPolyMesh(GeneralPen::ViewLoPoly == 1);
    }
}

void BasicTool::SaveData(BinStream &) {}
int BasicTool::GetSaveMagic() { return 0; }
void BasicTool::LoadData(BinStream &) {}
void BasicTool::OnChangeVisibilityStatus() {}
void BasicTool::OnChangeFreezeState() {}
bool BasicTool::IgnoreShiftConstraint() { return false; }
bool BasicTool::ForceShiftConstraint() { return false; }
bool BasicTool::IgnorePenRadius() { return false; }
bool BasicTool::IgnoreRectSelection() { return false; }
void BasicTool::OnExit() {}
bool BasicTool::HasBigSaveDataSize() { return false; }
int BasicTool::GetNumSaveChunks() { return 1; }
bool BasicTool::NeedToRenderVisualGuides() { return true; }
// Identity, so guides are placed without any further transform.
comms::cMat4 BasicTool::GetTransformForVisualGuides() { return comms::cMat4::Identity; }
bool BasicTool::NeedPutPointOnSurfaceInSoftStrokeMode() { return true; }
bool BasicTool::AllowSoftStroke() { return true; }
// Both arguments are passed by reference and left alone, so the caller's spacing stands unless a
// tool changes it.
void BasicTool::CheckSpacing(bool &, float &) {}
bool BasicTool::AllowRadisRMBControl() { return true; }
bool BasicTool::AllowRMBNavigation() { return true; }
bool BasicTool::AllowMMBNavigation() { return true; }
bool BasicTool::AllowScanThroughVolume() { return false; }
void BasicTool::CorrectPointOnSurfacePos(comms::cVec3 &) {}
Enumerator *BasicTool::GetSubModesEnum() { return nullptr; }
void BasicTool::ActivateEnumMode(int) {}
int BasicTool::GetActiveEnumMode() { return 0; }
Enumerator *BasicTool::GetExtraCommandsEnum() { return nullptr; }
void BasicTool::ActivateExtraCommand(int) {}

AABoundBox BasicTool::GetVisibleAABB() {
    const comms::cVec3 Corner = (ActiveAABB.Min - VoxelOffset) * VoxelScale;
    return AABoundBox{Corner, Corner};
}

bool BasicTool::NeedLayersMenu() { return true; }
bool BasicTool::NeedFreezeMenu() { return true; }
bool BasicTool::NeedHideMenu() { return true; }
int BasicTool::CreateCustomMenu(BaseWidget *, int) { return -1; }
// StSkipNaviWithLMB() asks this of the background tools, so one override returning true there
// changes the answer for all.
bool BasicTool::CanDrawInFreeSpace() { return false; }
void BasicTool::RenderGuides() {}
void BasicTool::CollectInfo(char *) {}
bool BasicTool::DisableIncrementalRender() { return false; }
int BasicTool::GetQuickPanelWidth() { return 3; }
// Goes through the virtual call, so a tool that overrides GetSubModesEnum() gets its modes here
// too. Without that the result is null, which callers have to expect.
Enumerator *BasicTool::GetQuickPanelEnum() { return GetSubModesEnum(); }
void BasicTool::CreateToolSpecificWindows(TextMenu *, const char *) {}
void BasicTool::CreateToolSpecificPermanentWindow(TextMenu *, const char *) {}
bool BasicTool::HandleUnusualHint(const char *, int, int) { return false; }
bool BasicTool::GetSpecificHintRect(const char *, int &, int &) { return false; }
bool BasicTool::AllowUsualMeshPicking() { return true; }

AABoundBox BasicTool::GetActiveAABB() {
    const int Count = PMS.Positions.Count();
    // ActiveAABB serves only as a switch, judged by its x extent; the box itself is measured from
    // the mesh positions. The count must be above 0 because the first position seeds both corners.
    if (ActiveAABB.Max.x - ActiveAABB.Min.x > 0.0f && Count > 0) {
        comms::cVec3 Lo = PMS.Positions[0].Pos, Hi = Lo;
        for (int i = 1; i < Count; i++) {
            const comms::cVec3 &p = PMS.Positions[i].Pos;
            Lo = comms::cVec3(std::min(Lo.x, p.x), std::min(Lo.y, p.y), std::min(Lo.z, p.z));
            Hi = comms::cVec3(std::max(Hi.x, p.x), std::max(Hi.y, p.y), std::max(Hi.z, p.z));
        }
        // Scaling comes last, on the finished corners: positions from -1 to 3 with a VoxelScale of
        // 2 give -2 to 6.
        return AABoundBox{Lo * VoxelScale, Hi * VoxelScale};
    }
    // With no active region or no positions the answer is a fixed cube of side 200 around the
    // origin, to which VoxelScale is not applied.
    return AABoundBox{{-100.0f, -100.0f, -100.0f}, {100.0f, 100.0f, 100.0f}};
}

bool BasicTool::ForceRadiusChange() { return false; }
bool BasicTool::DisablePenModifiers() { return false; }
bool BasicTool::DisableRadiusVariation() { return false; }
// The radius comes by reference, and leaving it alone shows the pen at its own size.
void BasicTool::VisiblePenRadiusModifier(float &) {}
bool BasicTool::NeedRadiusControl() { return true; }
bool BasicTool::SupportsSharpShape() { return false; }
bool BasicTool::NeedSnapMidPoints() { return true; }
bool BasicTool::SupportsCubeMapping() { return true; }
bool BasicTool::OnCopy() { return false; }
bool BasicTool::OnPaste() { return false; }

// This flag is what the background dispatchers test. The constructor does not put the tool into
// Tools, so without a separate registration it receives no events.
ActiveBasicTool::ActiveBasicTool() { Background = true; }
ActiveBasicTool::~ActiveBasicTool() = default;
// Ordinary tools answer true here; background tools run alongside the chosen tool and are kept off
// the panel.
bool ActiveBasicTool::CheckIfInToolPanel() { return false; }
