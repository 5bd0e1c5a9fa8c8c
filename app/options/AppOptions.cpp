/*
 * Holds the program's settings as static values, registers them by name and moves them between
 * memory and six XML files in the user's folder. RegisterMembers gives a setting its saved name
 * and file bit; Write saves once per file, with SaveMask choosing the members, and Read parses the
 * files, loads them and then repairs what came in. The pen, light and picker keep their live state
 * in other classes, so Read pushes values out to them and Write collects them first. Write does
 * nothing until Read has run. Autosave timing, recent files and per-tool brush presets work on the
 * same settings.
 */
#include "app/options/AppOptions.h"
#include "app/ui/FileBrowser.h"

#include "app/core/PackedColor.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/KeyState.h"
#include "app/ui/PropertyPanels.h"
#include "app/utils/Threader.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cBadAlloc.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "excomms/cMeshIO.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <unistd.h>

using namespace recordmembers;

// These four have external linkage, so other sources can declare and use them, while
// Pen_DisplaceObject below is private to this one. RegisterMembers saves them under
// "PenInterface::" names, which differ from the variable names here.
bool Pen_SaveSpecInNM = 0;
bool Pen_SaveDispInNM = 0;
bool Pen_DontUseAnphaInNM = 0;
bool Pen_DontUseAnphaAtAll = 0;

namespace {

// The shell's export and display switches the options persist under their class's names.
bool Pen_DisplaceObject = 0;

CtrlISliderParams BorderEdgesRange{5, 200, 0};
CtrlFSliderParams PenSensivityRange{0, 2};
CtrlFSliderParams CamSpeedRange{0.1f, 5};

// A static setting registered as a member of the options object.
template <class Type, class F> void Static(BaseClass *Owner, F &Field, const char *Name, void *Extra, unsigned Mask) {
    // Raised again for each static setting. Points, which belongs to the object itself, is
    // registered through plain Member without it.
    BaseClass::StaticMode = true;
    Member<Type>(Owner, Field, Name, Extra, Mask);
}

// Fills a named enumeration once: a list that already has entries is left alone, so Read can run
// again without doubling it. Values count up from 0 in the order given, so "NM_3DMAX" is 0 and
// "NM_MAYA" is 1; reordering the names changes what a stored index means.
void FillEnum(const char *Name, std::initializer_list<const char *> Values) {
    Enumerator *e = ENUM.Get(Name);
    if (e == nullptr || e->GetAmount() != 0) {
        return;
    }
    unsigned v = 0;
    for (const char *s : Values) {
        e->Add(s, v++);
    }
}

} // namespace

bool AppOptions::ShowHints = 1;
bool AppOptions::ShowBottomHints = 1;
bool AppOptions::NarrowLeftPanel = 0;
bool AppOptions::ShowCurrentPointPos = 1;
bool AppOptions::DebugShadersMode = 0;
bool AppOptions::DontShowSurfaceHint = 0;
bool AppOptions::ShowGrid = 1;
bool AppOptions::ShowAxis = 0;
bool AppOptions::Autosave = 0;
bool AppOptions::SharpVoxExtrude = 0;
bool AppOptions::LockSymmetry = 1;
// Minutes: CheckAutosave multiplies by 60000 to compare with a millisecond clock, so 15 gives
// 900000 ms. ClampMembers holds it to 5..60.
int32_t AppOptions::AutosaveTime = 15;
int32_t AppOptions::NumAutosaves = 3;
int32_t AppOptions::Grid2DSize = 64;
int32_t AppOptions::Grid2DSub = 0;
uint32_t AppOptions::Grid2DColor = 0xFF00FFFFu;
int32_t AppOptions::UseBackgrImage = 0;
// Here and in SkyBoxImage, -1 means no picture chosen; Read replaces it with the stock texture
// once the files are loaded.
int32_t AppOptions::BackgrImage = -1;
int32_t AppOptions::SkyBoxImage = -1;
uint32_t AppOptions::WireframeColor = 0xFFFFFF00u;
uint32_t AppOptions::TopBackgroundColor = 0xFF828B94u;
uint32_t AppOptions::BottomBackgroundColor = 0xFF000000u;
uint32_t AppOptions::GridColor = 0xFF808080u;
uint32_t AppOptions::InterfaceColor = 0xFF676767u;
uint32_t AppOptions::HeadersColor = 0xFF7B7B7Bu;
uint32_t AppOptions::ToolsHeadersColor = 0xFF000000u;
uint32_t AppOptions::FontColor = 0xFFFFFFFFu;
uint32_t AppOptions::EditAreaColor = 0xFF808080u;
uint32_t AppOptions::EditAreaBorderColor = 0xFF404040u;
uint32_t AppOptions::EditAreaBorderHighlightColor = 0xFF909090u;
uint32_t AppOptions::ActiveTabFontColor = 0xFF000000u;
uint32_t AppOptions::PassiveTabColor = 0xFF808080u;
uint32_t AppOptions::ActiveTabColor = 0xFFFFFFFFu;
uint32_t AppOptions::BackgroundTabColor = 0xFF808080u;
uint32_t AppOptions::HeadersFontColor = 0xFFFFFFFFu;
uint32_t AppOptions::ButtonsColor = 0xFF7A7A7Au;
uint32_t AppOptions::HighlightColor = 0xFFA0A0A0u;
uint32_t AppOptions::FontHighlightColor = 0xFF000000u;
uint32_t AppOptions::HintsColor = 0xFFFFFFCCu;
uint32_t AppOptions::HintsTextColor = 0xFF000000u;
int32_t AppOptions::TBN_Normalisation = 0;
bool AppOptions::FlipPtexQuads = 0;
bool AppOptions::ControlsIn3D = 0;
bool AppOptions::ControlsWithGradient = 0;
bool AppOptions::ShowFocalShift = 0;
bool AppOptions::ShowFalloff = 1;
bool AppOptions::StorePenShapeForTools = 1;
bool AppOptions::StorePenRadiusForTools = 1;
// The four wheel settings are positions in WHEEL_ACTION_ENUM, which Read fills: 0 is radius, 1
// pressure, 2 opacity and 3 smooth. So the plain wheel changes the radius and Shift with the wheel
// changes smoothing by default.
int32_t AppOptions::WheelAction = 0;
int32_t AppOptions::CtrlWheelAction = 1;
int32_t AppOptions::ShiftWheelAction = 3;
int32_t AppOptions::AltWheelAction = 2;
uint32_t AppOptions::MainColor = 0xFF40CC40u;
uint32_t AppOptions::BackColor = 0xFF000000u;
float AppOptions::NearPlane = 1.0f;
int32_t AppOptions::PivotType = 0;
float AppOptions::SymmSnapValue = 0.4f;
int32_t AppOptions::SnappingMethod = 0;
bool AppOptions::ProjectionThrough = 0;
int32_t AppOptions::FreezeViewMode = 0;
float AppOptions::FreezePScrollSpeed = 1.0f;
// An upper limit on workers, not a count: ApplyWorkerCount uses it when it is at least 2 and below
// the processor count. With 32, a machine with 8 processors still gets 8 and one with 64 gets 32.
int32_t AppOptions::UsingProcessors = 32;
bool AppOptions::UseMultiCore = 1;
bool AppOptions::UseMulticoreForSaving = 1;
bool AppOptions::UseMRT = 1;
bool AppOptions::PickFromAllLayers = 0;
bool AppOptions::PickDepthToo = 1;
bool AppOptions::PickFromCentralPoint = 1;
_str AppOptions::EditorPath;
_str AppOptions::UpdatePage;
int32_t AppOptions::MeshViewQuality = 0;
int32_t AppOptions::EnvMap = -1;
int32_t AppOptions::NormalmapExportType = 0;
int32_t AppOptions::FillBordersMode = 0;
int32_t AppOptions::BorderEdgesWidth = 64;
// A stored copy of GlobalLightList[0]. Read sends it there after checking its length and Write
// fetches it back, so changing these between the two has no lasting effect.
float AppOptions::LightDirX = -0.450733f;
float AppOptions::LightDirY = -0.013461f;
float AppOptions::LightDirZ = 0.602237f;
float AppOptions::MillionsOfPolygons = 4.0f;
int32_t AppOptions::TexSizeX = 2;
int32_t AppOptions::TexSizeY = 2;
float AppOptions::LightAmbient = 0;
bool AppOptions::LowShadersQuality = 0;
bool AppOptions::ShowThumbs = 1;
bool AppOptions::ShowIThumbs = 1;
ClassArray<_str> AppOptions::ImgPath;
int32_t AppOptions::PickerType = 1;
int32_t AppOptions::PickColorMode = 0;
float AppOptions::PenSensivity = 1.0f;
float AppOptions::CamZoomSpeed = 1.0f;
float AppOptions::CamRotSpeed = 1.0f;
ClassArray<SliderState> AppOptions::SlidersStates;
ClassArray<FolderState> AppOptions::FoldersStates;
float AppOptions::MovementSensitivity = 1.0f;
float AppOptions::ZoomModulator = 1.0f;
float AppOptions::PanUDModulator = 1.0f;
float AppOptions::PanRLModulator = 1.0f;
float AppOptions::RotationSensitivity = 1.0f;
float AppOptions::SpinModulator = 1.0f;
float AppOptions::TiltModulator = 1.0f;
float AppOptions::RollModulator = 1.0f;
int32_t AppOptions::M3D_ActivationKey = 1;
int32_t AppOptions::PenIconSize = 1;
int32_t AppOptions::StripIconSize = 1;
int32_t AppOptions::MaskIconSize = 1;
int32_t AppOptions::MtlIconSize = 1;
int32_t AppOptions::ModelsIconSize = 2;
bool AppOptions::RotateAroundYAxis = 1;
bool AppOptions::DisableRoll = 0;
bool AppOptions::RealtimeUVPreview = 1;
float AppOptions::ZoomToVaryRadiusSensitivity = 1.0f;
float AppOptions::UpDonToVaryDepthSensitivity = 1.0f;
float AppOptions::RLToVaryTransparencySensitivity = 1.0f;
float AppOptions::SpinToVaryRotationSensitivity = 1.0f;
float AppOptions::TiltToVaryFocalShiftSensitivity = 1.0f;
float AppOptions::RollToVarySpecularSensitivity = 1.0f;
bool AppOptions::HidePenConstantlyInCapsMode = 0;
bool AppOptions::ShowPenShape = 1;
bool AppOptions::ShowPenAlpha = 1;
uint32_t AppOptions::PenCircleColor = 0xFFFFFF00u;
uint32_t AppOptions::PenShapeColor = 0xFFFF0000u;
uint32_t AppOptions::PenShapeColorWithCTRL = 0xFF0000FFu;
uint32_t AppOptions::PenShapeColorWithSHIFT = 0xFF00FF00u;
bool AppOptions::ShowCentralSpotInCapsMode = 1;
bool AppOptions::EdgeLoopFriendlyQuadrangulation = 1;
int32_t AppOptions::MessageAbovePen = 0;
int32_t AppOptions::MessageBelowPen = 0;
uint32_t AppOptions::MessagesColor = 0xFFFF0000u;
int32_t AppOptions::PickVertMode = 1;
ClassArray<_str> AppOptions::RecentFiles;
ClassArray<WindowPos> AppOptions::WPos;
ClassArray<OneHotKey> AppOptions::HotKeys;
ClassArray<OneToolPreset> AppOptions::ToolPresets;
NaviSystem AppOptions::Navi;
OnePreset AppOptions::CurPreset;
PresetsSettings AppOptions::PresSets;
// RegisterMembers lists channels 0, 1 and 3 but not 2, so the third value is not saved. SaveColors
// and ReadColors still copy all four to and from the pen.
bool AppOptions::EnableChannels[4] = {true, true, false, true};

// The file bits whose members take part in a save; -1 has every bit set. Write narrows it to one
// bit per file and must put it back.
int32_t AppOptions::SaveMask = -1;
// Set as soon as Read starts. Until then Write refuses to run, which keeps the built-in defaults
// from replacing the user's files.
bool AppOptions::WasRead = false;
// The result of ApplyWorkerCount, not a setting: the user's wish is in UsingProcessors and
// UseMultiCore.
int32_t AppOptions::NumProcessors = 1;
// On the OptionServices::NowMs clock, in milliseconds; the start of the running autosave interval.
int32_t AppOptions::LastAutosaveTime = 0;
// Null until the dock layout installs its store: Write tests for it.
#define PELM_APPOPTIONS_ENTRIES(X, T) X(T, StoreLayoutHook, nullptr, Hook)
PELM_HOOK_TABLE(AppOptions, PELM_APPOPTIONS_ENTRIES)

bool AppOptions::Snap3DGrid = false, AppOptions::RareGrid = false, AppOptions::NormalGrid = true,
     AppOptions::DenseGrid = false, AppOptions::CustomGrid = false;
// The grid step and the other settings defined from here down to SnapOriginalVerts are not among
// the members RegisterMembers lists, so Read and Write pass them by and they start from these
// values.
float AppOptions::GridStep3D = 1.0f;
int32_t AppOptions::GridSubSections = 1, AppOptions::GridStepsCount = 10, AppOptions::CachingMethod = 2;
bool AppOptions::SmallInterface = false;
int32_t AppOptions::PtexTextureSize = 3;
uint32_t AppOptions::CurrLayerColor = 0xFF20A020u, AppOptions::HintBGColor = 0xFF808080u,
         AppOptions::TopToolbarColor = 0xFF606060u, AppOptions::LeftToolbarColor = 0xFF808080u,
         AppOptions::MenuColor = 0xFF808080u;
bool AppOptions::InverseVerticalZoom = false;
int32_t AppOptions::PenPressureLevels = 650;
bool AppOptions::ShowGrid2D = false, AppOptions::SnapGrid2D = true, AppOptions::SnapOriginalVerts = false;

// The one object the registry loads into and saves from. It is defined after the static settings
// above, so its constructor finds them initialised and it is destroyed before them.
AppOptions AppOpt;

// Runs during static initialisation, before the files are read. The worker count is therefore set
// with Full off, which leaves UseMultiCore out of the decision until Read has the user's choice.
AppOptions::AppOptions() {
    LastAutosaveTime = OptionServices::NowMs();
    ApplyWorkerCount(false);
}

AppOptions::~AppOptions() = default;

// The guard makes repeated calls harmless to the member list: the three coordinates are registered
// once.
void SavedPoint::RegisterMembers() {
    if (!Registered(this)) {
        Member<_float>(this, x, "x");
        Member<_float>(this, y, "y");
        Member<_float>(this, z, "z");
    }
}

// Ties each persistent setting to its name in the files, an optional enumeration or slider range,
// and the bit of the file that holds it (see WriteOrder). The quoted name is the key in users'
// files: changing it makes an old value go unread, while renaming the variable costs nothing. Both
// Read and Write call this; after the first time it returns at once.
void AppOptions::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    // These lists are filled just before their use as registration arguments. WHEEL_ACTION_ENUM,
    // NMAPEXPORT_ENUM, FILLBORDER_ENUM and MESH_VIEW_QUALITY are fetched below too but filled
    // later in Read, which is early enough because loading comes after that.
    FillEnum("BGIMAGEUSAGE", {"GradientBackground", "ImageBackground", "PanoramaBackground"});
    FillEnum("TBNNORM", {"NormalizeBbyT", "NormalizeTbyB", "DontNormalize"});
    FillEnum("PENMSG", {"NOTHING", "ShowDepth", "ShowRadius", "ShowOpacity", "ShowSpecularity", "ShowFocalShift",
                        "ShowFalloff", "ShowPenPressure"});
    Static<_bool>(this, AppOptions::ShowHints, "ShowHints", nullptr, 1);
    Static<_bool>(this, AppOptions::ShowBottomHints, "ShowBottomHints", nullptr, 1);
    Static<_bool>(this, AppOptions::NarrowLeftPanel, "NarrowLeftPanel", nullptr, 1);
    Static<_bool>(this, AppOptions::ShowCurrentPointPos, "ShowCurrentPointPos", nullptr, 1);
    Static<_bool>(this, AppOptions::DebugShadersMode, "DebugShadersMode", nullptr, 1);
    Static<_bool>(this, AppOptions::DontShowSurfaceHint, "DontShowSurfaceHint", nullptr, 1);
    Static<_bool>(this, AppOptions::ShowGrid, "ShowGrid", nullptr, 1);
    Static<_bool>(this, AppOptions::ShowAxis, "ShowAxis", nullptr, 1);
    Static<_bool>(this, AppOptions::Autosave, "Autosave", nullptr, 1);
    Static<_bool>(this, AppOptions::SharpVoxExtrude, "SharpVoxExtrude", nullptr, 1);
    Static<_bool>(this, AppOptions::LockSymmetry, "LockSymmetry", nullptr, 1);
    Static<_int>(this, AppOptions::AutosaveTime, "AutosaveTime", nullptr, 1);
    Static<_int>(this, AppOptions::NumAutosaves, "NumAutosaves", nullptr, 1);
    Static<_int>(this, AppOptions::Grid2DSize, "Grid2DSize", nullptr, 1);
    Static<_int>(this, AppOptions::Grid2DSub, "Grid2DSub", nullptr, 1);
    Static<_color>(this, AppOptions::Grid2DColor, "Grid2DColor", nullptr, 1);
    Static<_index>(this, AppOptions::UseBackgrImage, "UseBackgrImage", ENUM.Get("BGIMAGEUSAGE"), 1);
    Static<_TextureID>(this, AppOptions::BackgrImage, "BackgrImage", nullptr, 1);
    Static<_TextureID>(this, AppOptions::SkyBoxImage, "SkyBoxImage", nullptr, 1);
    Static<_color>(this, AppOptions::WireframeColor, "WireframeColor", nullptr, 1);
    // From here to HighlightColor's group the saved colour names end in 1, unlike the variables.
    // Look a colour up in a theme file by the quoted name.
    Static<_color>(this, AppOptions::TopBackgroundColor, "TopBackgroundColor1", nullptr, 1);
    Static<_color>(this, AppOptions::BottomBackgroundColor, "BottomBackgroundColor1", nullptr, 1);
    Static<_color>(this, AppOptions::GridColor, "GridColor1", nullptr, 1);
    Static<_color>(this, AppOptions::InterfaceColor, "InterfaceColor1", nullptr, 1);
    Static<_color>(this, AppOptions::HeadersColor, "HeadersColor1", nullptr, 1);
    Static<_color>(this, AppOptions::ToolsHeadersColor, "ToolsHeadersColor1", nullptr, 1);
    Static<_color>(this, AppOptions::FontColor, "FontColor1", nullptr, 1);
    Static<_color>(this, AppOptions::EditAreaColor, "EditAreaColor1", nullptr, 1);
    Static<_color>(this, AppOptions::EditAreaBorderColor, "EditAreaBorderColor1", nullptr, 1);
    Static<_color>(this, AppOptions::EditAreaBorderHighlightColor, "EditAreaBorderHighlightColor1", nullptr, 1);
    Static<_color>(this, AppOptions::ActiveTabFontColor, "ActiveTabFontColor1", nullptr, 1);
    Static<_color>(this, AppOptions::PassiveTabColor, "PassiveTabColor1", nullptr, 1);
    Static<_color>(this, AppOptions::ActiveTabColor, "ActiveTabColor1", nullptr, 1);
    Static<_color>(this, AppOptions::BackgroundTabColor, "BackgroundTabColor1", nullptr, 1);
    Static<_color>(this, AppOptions::HeadersFontColor, "HeadersFontColor1", nullptr, 1);
    Static<_color>(this, AppOptions::ButtonsColor, "ButtonsColor1", nullptr, 1);
    Static<_color>(this, AppOptions::HighlightColor, "HighlightColor1", nullptr, 1);
    Static<_color>(this, AppOptions::FontHighlightColor, "FontHighlightColor1", nullptr, 1);
    Static<_color>(this, AppOptions::HintsColor, "HintsColor", nullptr, 1);
    Static<_color>(this, AppOptions::HintsTextColor, "HintsTextColor", nullptr, 1);
    // Points is a member of the object and not static, so these eight go through Member directly.
    Member<SavedPoint>(this, Points[0], "Points[0]", nullptr, 1);
    Member<SavedPoint>(this, Points[1], "Points[1]", nullptr, 1);
    Member<SavedPoint>(this, Points[2], "Points[2]", nullptr, 1);
    Member<SavedPoint>(this, Points[3], "Points[3]", nullptr, 1);
    Member<SavedPoint>(this, Points[4], "Points[4]", nullptr, 1);
    Member<SavedPoint>(this, Points[5], "Points[5]", nullptr, 1);
    Member<SavedPoint>(this, Points[6], "Points[6]", nullptr, 1);
    Member<SavedPoint>(this, Points[7], "Points[7]", nullptr, 1);
    // Bit 2 starts here, the general options file; the entries before this one go to the theme
    // file.
    Static<_bool>(this, Pen_DisplaceObject, "PenInterface::DisplaceObject", nullptr, 2);
    Static<_index>(this, AppOptions::TBN_Normalisation, "TBN_Normalisation", ENUM.Get("TBNNORM"), 2);
    Static<_bool>(this, AppOptions::FlipPtexQuads, "FlipPtexQuads", nullptr, 2);
    Static<_bool>(this, AppOptions::ControlsIn3D, "ControlsIn3D", nullptr, 2);
    Static<_bool>(this, AppOptions::ControlsWithGradient, "ControlsWithGradient", nullptr, 2);
    Static<_bool>(this, AppOptions::ShowFocalShift, "ShowFocalShift", nullptr, 2);
    Static<_bool>(this, AppOptions::ShowFalloff, "ShowFalloff", nullptr, 2);
    Static<_bool>(this, AppOptions::StorePenShapeForTools, "StorePenShapeForTools", nullptr, 2);
    Static<_bool>(this, AppOptions::StorePenRadiusForTools, "StorePenRadiusForTools", nullptr, 2);
    Static<_index>(this, AppOptions::WheelAction, "WHEEL_ACTION", ENUM.Get("WHEEL_ACTION_ENUM"), 2);
    Static<_index>(this, AppOptions::CtrlWheelAction, "CTRL_WHEEL_ACTION", ENUM.Get("WHEEL_ACTION_ENUM"), 2);
    Static<_index>(this, AppOptions::ShiftWheelAction, "SHIFT_WHEEL_ACTION", ENUM.Get("WHEEL_ACTION_ENUM"), 2);
    Static<_index>(this, AppOptions::AltWheelAction, "ALT_WHEEL_ACTION", ENUM.Get("WHEEL_ACTION_ENUM"), 2);
    Static<_color>(this, AppOptions::MainColor, "MainColor", nullptr, 2);
    Static<_color>(this, AppOptions::BackColor, "BackColor", nullptr, 2);
    Static<_bool>(this, AppOptions::EnableChannels[0], "EnableChannels[0]", nullptr, 2);
    Static<_bool>(this, AppOptions::EnableChannels[1], "EnableChannels[1]", nullptr, 2);
    Static<_bool>(this, AppOptions::EnableChannels[3], "EnableChannels[3]", nullptr, 2);
    Static<_float>(this, AppOptions::NearPlane, "NearPlane", nullptr, 2);
    Static<_int>(this, AppOptions::PivotType, "PivotType", nullptr, 2);
    Static<_bool>(this, Pen_SaveSpecInNM, "PenInterface::SaveSpecInNM", nullptr, 2);
    Static<_bool>(this, Pen_SaveDispInNM, "PenInterface::SaveDispInNM", nullptr, 2);
    Static<_bool>(this, Pen_DontUseAnphaInNM, "PenInterface::DontUseAnphaInNM", nullptr, 2);
    Static<_bool>(this, Pen_DontUseAnphaAtAll, "PenInterface::DontUseAnphaAtAll", nullptr, 2);
    Static<_float>(this, AppOptions::SymmSnapValue, "SymmSnapValue", nullptr, 2);
    // Settings owned by other classes are saved from here as well, by reference to their own
    // variables, so loading writes straight into GeneralPen, cMeshIO and the like.
    Static<_float>(this, GeneralPen::MeasureScale, "GeneralPen::MeasureScale", nullptr, 2);
    Static<_int>(this, AppOptions::SnappingMethod, "SnappingMethod", nullptr, 2);
    Static<_bool>(this, Global_DontSnapSubdVertices, "Global_DontSnapSubdVertices", nullptr, 2);
    Static<_bool>(this, AppOptions::ProjectionThrough, "ProjectionThrough", nullptr, 2);
    Static<_int>(this, AppOptions::FreezeViewMode, "FreezeViewMode", nullptr, 2);
    Static<_float>(this, AppOptions::FreezePScrollSpeed, "FreezePScrollSpeed", nullptr, 2);
    Static<_int>(this, AppOptions::UsingProcessors, "UsingProcessors", nullptr, 2);
    Static<_bool>(this, AppOptions::UseMultiCore, "UseMultiCore", nullptr, 2);
    Static<_bool>(this, AppOptions::UseMulticoreForSaving, "UseMulticoreForSaving", nullptr, 2);
    Static<_bool>(this, AppOptions::UseMRT, "UseMRT", nullptr, 2);
    Static<_bool>(this, AppOptions::PickFromAllLayers, "PickFromAllLayers", nullptr, 2);
    Static<_bool>(this, AppOptions::PickDepthToo, "PickDepthToo", nullptr, 2);
    Static<_bool>(this, AppOptions::PickFromCentralPoint, "PickFromCentralPoint", nullptr, 2);
    Static<_bool>(this, comms::cMeshIO::m_SwapYZ, "SwapYZ", nullptr, 2);
    Static<_str>(this, AppOptions::EditorPath, "EditorPath", nullptr, 2);
    Static<_str>(this, AppOptions::UpdatePage, "UpdatePage", nullptr, 2);
    Static<_index>(this, AppOptions::MeshViewQuality, "MeshViewQuality", ENUM.Get("MESH_VIEW_QUALITY"), 2);
    Static<_TextureID>(this, AppOptions::EnvMap, "EnvMap", nullptr, 2);
    Static<_index>(this, AppOptions::NormalmapExportType, "NMAP_EXPORT_TYPE", ENUM.Get("NMAPEXPORT_ENUM"), 2);
    Static<_index>(this, AppOptions::FillBordersMode, "FILL_BORDERS_MODE", ENUM.Get("FILLBORDER_ENUM"), 2);
    // A slider entry passes its range where an index entry passes its enumeration.
    Static<CtrlISlider>(this, AppOptions::BorderEdgesWidth, "BorderEdgesWidth", &BorderEdgesRange, 2);
    Static<_float>(this, AppOptions::LightDirX, "LightDirX", nullptr, 2);
    Static<_float>(this, AppOptions::LightDirY, "LightDirY", nullptr, 2);
    Static<_float>(this, AppOptions::LightDirZ, "LightDirZ", nullptr, 2);
    Static<_float>(this, AppOptions::MillionsOfPolygons, "MillionsOfPolygons", nullptr, 2);
    Static<_int>(this, AppOptions::TexSizeX, "TexSizeX", nullptr, 2);
    Static<_int>(this, AppOptions::TexSizeY, "TexSizeY", nullptr, 2);
    Static<_float>(this, AppOptions::LightAmbient, "LightAmbient", nullptr, 2);
    Static<_bool>(this, AppOptions::LowShadersQuality, "LowShadersQuality", nullptr, 2);
    Static<_bool>(this, AppOptions::ShowThumbs, "ShowThumbs", nullptr, 2);
    Static<_bool>(this, AppOptions::ShowIThumbs, "ShowIThumbs", nullptr, 2);
    Static<ClassArray<_str>>(this, AppOptions::ImgPath, "ImgPath", nullptr, 2);
    Static<_int>(this, AppOptions::PickerType, "PickerType", nullptr, 2);
    Static<_int>(this, AppOptions::PickColorMode, "PickColorMode", nullptr, 2);
    Static<CtrlFSlider>(this, AppOptions::PenSensivity, "PenSensivity", &PenSensivityRange, 2);
    Static<CtrlFSlider>(this, AppOptions::CamZoomSpeed, "CamZoomSpeed", &CamSpeedRange, 2);
    Static<CtrlFSlider>(this, AppOptions::CamRotSpeed, "CamRotSpeed", &CamSpeedRange, 2);
    Static<ClassArray<SliderState>>(this, AppOptions::SlidersStates, "SlidersStates", nullptr, 2);
    Static<ClassArray<FolderState>>(this, AppOptions::FoldersStates, "FoldersStates", nullptr, 2);
    Static<_float>(this, AppOptions::MovementSensitivity, "MovementSensitivity", nullptr, 2);
    Static<_float>(this, AppOptions::ZoomModulator, "ZoomModulator", nullptr, 2);
    Static<_float>(this, AppOptions::PanUDModulator, "PanUDModulator", nullptr, 2);
    Static<_float>(this, AppOptions::PanRLModulator, "PanRLModulator", nullptr, 2);
    Static<_float>(this, AppOptions::RotationSensitivity, "RotationSensitivity", nullptr, 2);
    Static<_float>(this, AppOptions::SpinModulator, "SpinModulator", nullptr, 2);
    Static<_float>(this, AppOptions::TiltModulator, "TiltModulator", nullptr, 2);
    Static<_float>(this, AppOptions::RollModulator, "RollModulator", nullptr, 2);
    // Stored as a position in M3D_KEYS, which is not filled here. It has no range check in
    // ClampMembers either, so code using it must check the index itself.
    Static<_index>(this, AppOptions::M3D_ActivationKey, "M3D_ActivationKey", ENUM.Get("M3D_KEYS"), 2);
    Static<_int>(this, AppOptions::PenIconSize, "PenIconSize", nullptr, 2);
    Static<_int>(this, AppOptions::StripIconSize, "StripIconSize", nullptr, 2);
    Static<_int>(this, AppOptions::MaskIconSize, "MaskIconSize", nullptr, 2);
    Static<_int>(this, AppOptions::MtlIconSize, "MtlIconSize", nullptr, 2);
    Static<_int>(this, AppOptions::ModelsIconSize, "ModelsIconSize", nullptr, 2);
    Static<_bool>(this, AppOptions::RotateAroundYAxis, "RotateAroundYAxis", nullptr, 2);
    Static<_bool>(this, AppOptions::DisableRoll, "DisableRoll", nullptr, 2);
    Static<_bool>(this, AppOptions::RealtimeUVPreview, "RealtimeUVPreview", nullptr, 2);
    Static<_float>(this, AppOptions::ZoomToVaryRadiusSensitivity, "ZoomToVaryRadiusSensitivity", nullptr, 2);
    Static<_float>(this, AppOptions::UpDonToVaryDepthSensitivity, "UpDonToVaryDepthSensitivity", nullptr, 2);
    Static<_float>(this, AppOptions::RLToVaryTransparencySensitivity, "RLToVaryTransparencySensitivity", nullptr, 2);
    Static<_float>(this, AppOptions::SpinToVaryRotationSensitivity, "SpinToVaryRotationSensitivity", nullptr, 2);
    Static<_float>(this, AppOptions::TiltToVaryFocalShiftSensitivity, "TiltToVaryFocalShiftSensitivity", nullptr, 2);
    Static<_float>(this, AppOptions::RollToVarySpecularSensitivity, "RollToVarySpecularSensitivity", nullptr, 2);
    // The pen's two colours are saved by component without the fourth one; Read sets that to 1
    // before loading.
    Static<_float>(this, GeneralPen::Color.x, "GeneralPen::Color.x", nullptr, 2);
    Static<_float>(this, GeneralPen::Color.y, "GeneralPen::Color.y", nullptr, 2);
    Static<_float>(this, GeneralPen::Color.z, "GeneralPen::Color.z", nullptr, 2);
    Static<_float>(this, GeneralPen::Color2.x, "GeneralPen::Color2.x", nullptr, 2);
    Static<_float>(this, GeneralPen::Color2.y, "GeneralPen::Color2.y", nullptr, 2);
    Static<_float>(this, GeneralPen::Color2.z, "GeneralPen::Color2.z", nullptr, 2);
    Static<_float>(this, GeneralPen::PenRadius, "GeneralPen::PenRadius", nullptr, 2);
    Static<_float>(this, GeneralPen::PenRotation, "GeneralPen::PenRotation", nullptr, 2);
    Static<_float>(this, GeneralPen::DeepDegree, "GeneralPen::DeepDegree", nullptr, 2);
    Static<_float>(this, GeneralPen::ColorOpacity, "GeneralPen::ColorOpacity", nullptr, 2);
    Static<_float>(this, GeneralPen::SpecularDegree, "GeneralPen::SpecularDegree", nullptr, 2);
    Static<_float>(this, GeneralPen::Falloff, "GeneralPen::Falloff", nullptr, 2);
    Static<_float>(this, GeneralPen::FocalShift, "GeneralPen::FocalShift", nullptr, 2);
    Static<_bool>(this, AppOptions::HidePenConstantlyInCapsMode, "HidePenConstantlyInCapsMode", nullptr, 2);
    Static<_bool>(this, AppOptions::ShowPenShape, "ShowPenShape", nullptr, 2);
    Static<_bool>(this, AppOptions::ShowPenAlpha, "ShowPenAlpha", nullptr, 2);
    Static<_color>(this, AppOptions::PenCircleColor, "PenCircleColor", nullptr, 2);
    Static<_color>(this, AppOptions::PenShapeColor, "PenShapeColor", nullptr, 2);
    Static<_color>(this, AppOptions::PenShapeColorWithCTRL, "PenShapeColorWithCTRL", nullptr, 2);
    Static<_color>(this, AppOptions::PenShapeColorWithSHIFT, "PenShapeColorWithSHIFT", nullptr, 2);
    Static<_bool>(this, AppOptions::ShowCentralSpotInCapsMode, "ShowCentralSpotInCapsMode", nullptr, 2);
    Static<_bool>(this, AppOptions::EdgeLoopFriendlyQuadrangulation, "EdgeLoopFriendlyQuadrangulation", nullptr, 2);
    Static<_int>(this, AppOptions::MessageAbovePen, "MessageAbovePen", nullptr, 2);
    Static<_int>(this, AppOptions::MessageBelowPen, "MessageBelowPen", nullptr, 2);
    Static<_color>(this, AppOptions::MessagesColor, "MessagesColor", nullptr, 2);
    // Saved under "PickVertMode2", so an entry named "PickVertMode" in a file does not reach this
    // setting.
    Static<_int>(this, AppOptions::PickVertMode, "PickVertMode2", nullptr, 2);
    Static<ClassArray<_str>>(this, AppOptions::RecentFiles, "RecentFiles", nullptr, 2);
    // The remaining groups have files of their own: bit 4 for windows, 8 for hotkeys, 16 for
    // presets and 32 for navigation.
    Static<ClassArray<WindowPos>>(this, WPos, "WPos", nullptr, 4);
    Static<ClassArray<OneHotKey>>(this, HotKeys, "HotKeys", nullptr, 8);
    Static<OnePreset>(this, CurPreset, "CurPreset", nullptr, 16);
    Static<PresetsSettings>(this, PresSets, "PresSets", nullptr, 16);
    Static<ClassArray<OneToolPreset>>(this, ToolPresets, "ToolPresets", nullptr, 16);
    Static<NaviSystem>(this, Navi, "Navi", nullptr, 32);
    // Loading makes list entries by class name.
    ClassArray<_str> Strings;
    // These locals are throwaway samples that stand for their classes during registration; they
    // hold no settings and are gone when the method returns.
    reg_class_auto(&Strings, nullptr);
    ClassArray<SliderState> Sliders;
    reg_class_auto(&Sliders, nullptr);
    ClassArray<FolderState> Folders;
    reg_class_auto(&Folders, nullptr);
    ClassArray<WindowPos> Windows;
    reg_class_auto(&Windows, nullptr);
    ClassArray<OneHotKey> Keys;
    reg_class_auto(&Keys, nullptr);
    SliderState Slider;
    reg_class(&Slider, nullptr);
    FolderState Folder;
    reg_class(&Folder, nullptr);
    WindowPos Window;
    reg_class(&Window, nullptr);
    OneHotKey Key;
    reg_class(&Key, nullptr);
    OneToolPreset Tool;
    reg_class(&Tool, nullptr);
}

// ---- files

namespace {

// Pairs a mask bit used in RegisterMembers with the file that receives the members carrying it. A
// new bit needs a row here and its file name in ReadOrder.
struct OptionFile {
    int Bit;
    const char *Name;
};
// Write order: by file bit.
constexpr OptionFile WriteOrder[] = {{1, "Options_Theme.xml"},   {2, "Options.xml"},
                                     {4, "Options_Windows.xml"}, {8, "Options_Hotkeys.xml"},
                                     {16, "Options_Presets.xml"}, {32, "Options_Navigation.xml"}};
// Order matters when two files hold the same entry, since the later load comes on top. The
// position here is also the index into Trees and Parsed in Read, whose loops and arrays are sized
// 6.
constexpr const char *ReadOrder[] = {"Options.xml",         "Options_Windows.xml", "Options_Theme.xml",
                                     "Options_Hotkeys.xml", "Options_Presets.xml", "Options_Navigation.xml"};

// The name is appended with no separator between, so the folder has to end with one.
comms::cStr UserPath(const char *Name) {
    comms::cStr Path = OptionServices::UserFolder();
    Path.Append(Name);
    return Path;
}

// The lists that Read replaces, by entry name.
struct ListEntry {
    // Must equal the name used in RegisterMembers, because Read looks it up in the parsed file to
    // see whether the list is there.
    const char *Name;
    void (*Empty)();
};
// Loading adds to a list instead of replacing it, so each list must be emptied first. A newly
// registered list belongs here too, or its entries would pile up on a second Read.
const ListEntry Lists[] = {
    {"RecentFiles", [] { AppOptions::RecentFiles.DeleteAll(); }},
    {"HotKeys", [] { AppOptions::HotKeys.DeleteAll(); }},
    {"SlidersStates", [] { AppOptions::SlidersStates.DeleteAll(); }},
    {"FoldersStates", [] { AppOptions::FoldersStates.DeleteAll(); }},
    {"WPos", [] { AppOptions::WPos.DeleteAll(); }},
    {"ImgPath", [] { AppOptions::ImgPath.DeleteAll(); }},
    {"ToolPresets", [] { AppOptions::ToolPresets.DeleteAll(); }},
    {"Navi", [] { AppOptions::Navi.reset_class(&AppOptions::Navi); }},
};

// Records the brush into a preset with every switch of tool use on but the material and the
// fill settings, the options' switches put back afterwards.
void RecordBrush(OnePreset *Preset, bool Colors) {
    // CreatePreset takes no switches as an argument, so the shared PresSets is changed for the
    // call and copied back from Kept. Leaving between the two copies would lose the user's own
    // switches.
    PresetsSettings Kept;
    AppOptions::PresSets.CopyTo(Kept);
    PresetsSettings &s = AppOptions::PresSets;
    s.StorePenShape = s.StoreStrip = s.StoreRadius = s.StoreDepth = s.StoreFocal = s.StoreSmooth = true;
    s.StoreOpacity = s.StoreSpecular = s.StoreSpeclOpacity = true;
    // The caller decides about colours; both callers here pass true.
    s.StoreColors = Colors;
    s.StoreMaterial = s.StoreFillPattern = false;
    PresetsManager::CreatePreset(Preset);
    Kept.CopyTo(AppOptions::PresSets);
}

// Values inside the range, ends included, stay as they are. For NearPlane with 0.1 to 2, a stored
// 0.05 becomes 0.1 and 3 becomes 2. Lo must not exceed Hi.
template <class T> void Clamp(T &Value, T Lo, T Hi) {
    if (!(Value >= Lo)) { // a float that is not a number goes to the bottom too
        Value = Lo;
    } else if (Value > Hi) {
        Value = Hi;
    }
}

// Tests by opening, so a file that cannot be opened counts as absent. The descriptor is wanted for
// nothing else and is closed at once.
bool FileExists(const char *Path) {
    const int Fd = comms::cIO::OpenRegularFile(Path, nullptr);
    if (Fd < 0) {
        return false;
    }
    close(Fd);
    return true;
}

} // namespace

// Runs in a fixed order: parse the files, empty the lists, set defaults that a file may override,
// load, then repair and push values out to the pen, light, picker and threads. Repairs come after
// loading because they judge what the files brought in; defaults moved below the load would wipe
// the user's values.
void AppOptions::Read() {
    WasRead = true;
    RegisterMembers();
    // Parse every file first: the lists are emptied only when each file that exists parses,
    // so one damaged file cannot wipe recent files, hotkeys or window states.
    xmlQuote Trees[6];
    // False both for an absent file and for a damaged one, so neither is loaded. Only the damaged
    // one clears AllParsed: on a first start with no files it stays true.
    bool Parsed[6] = {};
    bool AllParsed = true;
    for (int i = 0; i < 6; i++) {
        const comms::cStr Path = UserPath(ReadOrder[i]);
        if (!FileExists(Path.ToCharPtr())) {
            continue;
        }
        Parsed[i] = Trees[i].ReadFromFile(Path.ToCharPtr());
        if (!Parsed[i]) {
            comms::CoreError("Options: \"%s\" does not read; its settings and the lists are kept", ReadOrder[i]);
            AllParsed = false;
        }
    }
    // When a file is damaged this is skipped, and the lists are emptied one by one in the loading
    // loop instead.
    if (AllParsed) {
        for (const ListEntry &l : Lists) {
            l.Empty();
        }
    }

    // The result only picks the default of MillionsOfPolygons below, 1 or 4; a value in the
    // options file replaces it.
    const bool Unicode = OptionServices::LoadGlyphTable();
    // The texture lookup is a hook that may not be installed, in which case EnvMap keeps its
    // value. The lookup comes before loading, so a saved EnvMap wins.
    if (_TextureID::GetTextureID != nullptr) {
        EnvMap = _TextureID::GetTextureID("Textures/sky.dds", 0);
    }
    // Empty: the system opener (xdg-open) edits pictures.
    EditorPath.Free();
    UpdatePage.Free();
    MillionsOfPolygons = Unicode ? 1.0f : 4.0f;
    // Nine names, positions 0 to 8, the range ClampMembers allows for the wheel settings. These
    // lists have to be full before the loading loop, where saved values are matched to them.
    FillEnum("WHEEL_ACTION_ENUM", {"WHEEL_CHANGE_RADIUS", "WHEEL_CHANGE_PRESSURE", "WHEEL_CHANGE_OPACITY",
                                   "WHEEL_CHANGE_SMOOTH", "WHEEL_CHANGE_SPECULAR", "WHEEL_CHANGE_SPECULAR_OPACITY",
                                   "WHEEL_CHANGE_ANGLE", "WHEEL_CHANGE_FOCAL", "WHEEL_CHANGE_FALLOFF"});
    CreateHotkeyEnum();
    FillEnum("NMAPEXPORT_ENUM", {"NM_3DMAX", "NM_MAYA"});
    FillEnum("FILLBORDER_ENUM", {"FILLB_ASK", "FILLB_FILL", "FILLB_NOFILL"});
    FillEnum("MESH_VIEW_QUALITY", {"LOW_QUALITY_MESH", "HIGH_QUALITY_MESH"});
    // Starting colours for files that hold none. The fourth component is set here because the
    // files carry only x, y and z.
    GeneralPen::Color = comms::cVec4(0.25f, 0.8f, 0.25f, 1.0f);
    GeneralPen::Color2 = comms::cVec4(0, 0, 0, 1.0f);
    // Files without a brush then give back the brush as it is.
    RecordBrush(&CurPreset, true);

    // Puts all file bits on for loading, whatever an earlier save left.
    SaveMask = -1;
    for (int i = 0; i < 6; i++) {
        if (!Parsed[i]) {
            continue;
        }
        // Example: Options_Windows.xml is damaged and Options.xml is good. RecentFiles is found in
        // Options.xml, emptied and loaded anew, while WPos, which belongs to the damaged file,
        // keeps its entries.
        if (!AllParsed) {
            // A list this file holds replaces the kept one rather than growing it.
            for (const ListEntry &l : Lists) {
                if (Trees[i].GetSubQuote(l.Name) != nullptr) {
                    l.Empty();
                }
            }
        }
        // Running out of memory in one file is caught here and reported, and the loop goes on with
        // the next file. What was loaded up to then stays.
        const bool Loaded = comms::FalseOnBadAlloc("Options", [&] {
            ErrorPager Silent;
            Load(Trees[i], this, &Silent, nullptr);
            return true;
        });
        if (!Loaded) {
            comms::CoreError("Options: \"%s\" ran out of memory while loading", ReadOrder[i]);
        }
    }
    // The folders the user last worked in are the file dialog's places.
    for (int i = 0; i < FoldersStates.Count(); i++) {
        // List entries may be null, here as in the other loops over these arrays.
        if (FoldersStates[i] != nullptr) {
            FileBrowser::NoteFolder(FoldersStates[i]->Folder.cpchar());
        }
    }

    if (_TextureID::GetTextureID != nullptr) {
        // Tested after loading, so a picture the user chose is kept and just the -1 default is
        // replaced.
        if (SkyBoxImage == -1) {
            SkyBoxImage = _TextureID::GetTextureID("Textures/skybox.dds", 0);
        }
        if (BackgrImage == -1) {
            BackgrImage = _TextureID::GetTextureID("Textures/stdimage.dds", 0);
        }
    }

    // The marker file makes the dark preset apply once: without it the preset is activated over
    // the theme just loaded and the marker is written, and later starts find it and leave the
    // theme alone. If the marker cannot be written, the preset is applied again at the next start.
    const comms::cStr Marker = comms::cIO::ResolveWritePath("Temp/resettheme5.dat", true);
    if (!FileExists(Marker.ToCharPtr())) {
        DString Done("done");
        if (Done.WriteToFile(Marker.ToCharPtr()) != 0) {
            comms::CoreError("Options: cannot write the theme marker \"%s\"", Marker.ToCharPtr());
        }
        ActivateInterfacePreset("OptionsPresets/DefaultDark.Options.xml");
    }
    // Zero in either is taken as a sign that the loaded settings are unusable, so everything
    // RestoreOptions covers goes back to defaults, hotkeys included. This has to come before
    // ClampMembers, which would turn a NearPlane of 0 into 0.1 and hide the sign.
    if (InterfaceColor == 0 || NearPlane == 0) {
        RestoreOptions();
        if (NearPlane == 0) {
            NearPlane = 1;
        }
    }
    // Follows the possible restore so the pen receives the final channel switches and preset.
    ReadColors();
    comms::cVec3 Light(LightDirX, LightDirY, LightDirZ);
    const float Len = std::sqrt(Light.x * Light.x + Light.y * Light.y + Light.z * Light.z);
    // The negated test also catches a length that is not a number, and isfinite catches infinity.
    // A usable direction is passed on without being normalised: the default one has a length of
    // about 0.75 and goes through as it is.
    if (!(Len >= 0.0001f) || !std::isfinite(Len)) {
        Light = comms::cVec3(-0.866f, 0.43f, 0.43f);
    }
    GlobalLightList[0] = Light;
    // Goes back to the first entry, LOW_QUALITY_MESH, at each start, whatever the file held.
    MeshViewQuality = 0;
    // Deleting at index 20 keeps the first 20 paths: with 23 entries it runs three times and drops
    // the last three.
    while (ImgPath.Count() > 20) {
        ImgPath.DelElement(20);
    }
    OptionServices::SetPicker(PickerType, PickColorMode);
    // An oversized list is dropped whole, not trimmed. The limit is 1000 entries here and for the
    // window positions below.
    if (HotKeys.Count() > 1000) {
        HotKeys.DeleteAll();
    }
    if (WPos.Count() > 1000) {
        WPos.DeleteAll();
    }
    // A sensitivity of 0 marks the whole 3D mouse group as unset, so all of it returns to defaults
    // together. It must be tested before ClampMembers, which would lift the 0 to 0.25 and leave
    // the other values as they were.
    if (MovementSensitivity == 0) {
        FreezePScrollSpeed = 1;
        MovementSensitivity = ZoomModulator = PanUDModulator = PanRLModulator = 1;
        RotationSensitivity = SpinModulator = TiltModulator = RollModulator = 1;
        M3D_ActivationKey = 1;
        RotateAroundYAxis = RealtimeUVPreview = true;
        DisableRoll = false;
        ZoomToVaryRadiusSensitivity = UpDonToVaryDepthSensitivity = RLToVaryTransparencySensitivity = 1;
        SpinToVaryRotationSensitivity = TiltToVaryFocalShiftSensitivity = RollToVarySpecularSensitivity = 1;
    }
    if (Navi.Events.Count() == 0) {
        // No scheme of the user's own: the one that comes with the program.
        const comms::cStr Scheme = comms::cIO::ResolveReadPath("NavigationPresets/Pelmora.navigation");
        Navi.LoadScheme(Scheme.ToCharPtr());
    }
    // Last of the repairs, so values from the files, the preset and the restore all pass through
    // it.
    ClampMembers();
    // The files have now settled UseMultiCore, so it may take part in the decision.
    ApplyWorkerCount(true);
}

// Forces loaded numbers into the ranges the rest of the program expects. An upper end for an
// enumeration is its number of names minus one, so adding a name means raising the limit here, or
// the new choice would fall back to the old last one at the next start.
void AppOptions::ClampMembers() {
    Clamp(AutosaveTime, 5, 60);
    Clamp(NumAutosaves, 1, 10);
    Clamp(BorderEdgesWidth, 5, 200);
    Clamp(Grid2DSize, 4, 128);
    Clamp(Grid2DSub, 0, 8);
    Clamp(NearPlane, 0.1f, 2.0f);
    Clamp(PenSensivity, 0.0f, 2.0f);
    Clamp(CamZoomSpeed, 0.1f, 5.0f);
    Clamp(CamRotSpeed, 0.1f, 5.0f);
    Clamp(FreezePScrollSpeed, 0.0f, 5.0f);
    // All the 3D mouse factors share the range 0.25 to 4, so a saved 10 becomes 4. None of them
    // can be switched off with 0.
    for (float *f : {&MovementSensitivity, &ZoomModulator, &PanUDModulator, &PanRLModulator, &RotationSensitivity,
                     &SpinModulator, &TiltModulator, &RollModulator, &ZoomToVaryRadiusSensitivity,
                     &UpDonToVaryDepthSensitivity, &RLToVaryTransparencySensitivity, &SpinToVaryRotationSensitivity,
                     &TiltToVaryFocalShiftSensitivity, &RollToVarySpecularSensitivity}) {
        Clamp(*f, 0.25f, 4.0f);
    }
    Clamp(UseBackgrImage, 0, 2);
    Clamp(TBN_Normalisation, 0, 2);
    for (int32_t *w : {&WheelAction, &CtrlWheelAction, &ShiftWheelAction, &AltWheelAction}) {
        Clamp(*w, 0, 8);
    }
    Clamp(NormalmapExportType, 0, 1);
    Clamp(FillBordersMode, 0, 2);
    // PENMSG has eight names, hence 0 to 7, where 0 is "NOTHING".
    Clamp(MessageAbovePen, 0, 7);
    Clamp(MessageBelowPen, 0, 7);
    Clamp(MeshViewQuality, 0, 1);
    for (int i = 0; i < HotKeys.Count(); i++) {
        if (HotKeys[i] != nullptr) {
            Clamp(HotKeys[i]->Code, 0, 254);
        }
    }
}

// Collects the live values from the classes that own them, then saves the same object six times
// under different masks. The collecting must be finished before the loop, because the values go
// into different files. Layout chooses whether the dock layout is stored as well.
void AppOptions::Write(bool Layout) {
    if (!WasRead) {
        return;
    }
    OptionServices::GetPicker(PickerType, PickColorMode);
    LightDirX = GlobalLightList[0].x;
    LightDirY = GlobalLightList[0].y;
    LightDirZ = GlobalLightList[0].z;
    // Also records the current brush into CurPreset, which the presets file saves below.
    SaveColors();
    if (Layout && StoreLayoutHook != nullptr) {
        StoreLayoutHook();
    }
    RegisterMembers();
    for (const OptionFile &f : WriteOrder) {
        // Selects the members for this pass: with bit 8, HotKeys is the registered setting that
        // belongs to Options_Hotkeys.xml.
        SaveMask = f.Bit;
        const comms::cStr Path = UserPath(f.Name);
        // Each file goes through a temporary file and a rename: a failure keeps the old one.
        if (!WriteToFile(Path.ToCharPtr())) {
            // A failed file is reported and the loop goes on, so the other files are still saved.
            comms::CoreError("Options: cannot write \"%s\"; the previous file is kept", Path.ToCharPtr());
        }
    }
    // Left at the last bit, 32, the mask would limit a later save of this object to the navigation
    // scheme.
    SaveMask = -1;
    // The user may have changed the processor settings since Read; this makes them count without a
    // restart.
    ApplyWorkerCount(true);
}

// Sets defaults in memory; the files change at the next Write. It is not a full reset: recent
// files, window positions, tool presets, the navigation scheme and the camera speeds are among
// what it leaves alone. Some values differ from the initialisers at the top, for example
// ControlsIn3D is true here and false there, so keep the two sets apart when changing a default.
void AppOptions::RestoreOptions() {
    ShowHints = ShowBottomHints = ShowCurrentPointPos = ShowGrid = NormalGrid = true;
    NarrowLeftPanel = Snap3DGrid = RareGrid = DenseGrid = CustomGrid = ShowAxis = Autosave = SmallInterface = false;
    GridStep3D = 1.0f;
    GridSubSections = 1;
    GridStepsCount = 10;
    AutosaveTime = 15;
    HintsColor = 0xFFFFFFCCu;
    HintsTextColor = 0xFF000000u;
    UseMultiCore = UseMRT = true;
    WheelAction = 0;
    CtrlWheelAction = 1;
    ShiftWheelAction = 3;
    AltWheelAction = 2;
    ShowFocalShift = false;
    ShowFalloff = true;
    MainColor = 0xFF40CC40u;
    BackColor = 0xFF000000u;
    FillBordersMode = NormalmapExportType = 0;
    BorderEdgesWidth = 64;
    MeshViewQuality = 0;
    ShowThumbs = true;
    // This empties the user's key assignments, and the slider and folder states go the same way
    // further down. Read can get here by itself when it finds a zero interface colour or near
    // plane.
    HotKeys.DeleteAll();
    FreezeViewMode = 0;
    FreezePScrollSpeed = 1.0f;
    FontColor = 0xFFFFFFFFu;
    PassiveTabColor = 0xFF808080u;
    ActiveTabColor = 0xFFFFFFFFu;
    BackgroundTabColor = 0xFF808080u;
    ActiveTabFontColor = 0xFF000000u;
    HeadersFontColor = 0xFFFFFFFFu;
    TopBackgroundColor = 0xFF828B94u;
    BottomBackgroundColor = 0xFF000000u;
    GridColor = 0xFF808080u;
    InterfaceColor = 0xFFECE9D7u;
    HeadersColor = 0xFF216CECu;
    ToolsHeadersColor = 0xFF000000u;
    ButtonsColor = 0xFFF3F2EEu;
    HighlightColor = 0xFFBDC7EEu;
    FontHighlightColor = 0xFF000000u;
    CurrLayerColor = 0xFF20A020u;
    HintBGColor = 0xFF808080u;
    TopToolbarColor = 0xFF606060u;
    LeftToolbarColor = 0xFF808080u;
    MenuColor = 0xFF808080u;
    PickerType = 1;
    PickColorMode = 0;
    LightAmbient = 0;
    LowShadersQuality = false;
    MillionsOfPolygons = 4.0f;
    TexSizeX = TexSizeY = 2;
    UsingProcessors = 32;
    ControlsIn3D = true;
    ControlsWithGradient = false;
    InverseVerticalZoom = false;
    PenSensivity = 1.0f;
    PenPressureLevels = 650;
    SlidersStates.DeleteAll();
    FoldersStates.DeleteAll();
    ShowGrid2D = false;
    SnapGrid2D = true;
    Grid2DSize = 64;
    Grid2DSub = 0;
    Grid2DColor = 0xFF00FFFFu;
    NearPlane = 1.0f;
    EnableChannels[0] = EnableChannels[1] = EnableChannels[3] = true;
    EnableChannels[2] = false;
    StorePenShapeForTools = StorePenRadiusForTools = true;
    // Written straight into the pen. The numbers match the fallbacks ReadColors gives
    // ValidateFloat: 5 for the radius, 0.5 for the depth and 1 for the rest.
    GeneralPen::PenRadius = 5;
    GeneralPen::DeepDegree = 0.5f;
    GeneralPen::ColorOpacity = GeneralPen::SpecularOpacity = GeneralPen::SpecularDegree = GeneralPen::SmoothDegree = 1;
    MovementSensitivity = ZoomModulator = PanUDModulator = PanRLModulator = 1.0f;
    RotationSensitivity = SpinModulator = TiltModulator = RollModulator = 1.0f;
    M3D_ActivationKey = 1;
    ZoomToVaryRadiusSensitivity = UpDonToVaryDepthSensitivity = RLToVaryTransparencySensitivity = 1.0f;
    SpinToVaryRotationSensitivity = TiltToVaryFocalShiftSensitivity = RollToVarySpecularSensitivity = 1.0f;
    // Comes last, so what the preset sets wins over the colours assigned above.
    ActivateInterfacePreset("OptionsPresets/DefaultDark.Options.xml");
}

// Copies the pen's colours, channel switches and brush into the settings; Write calls it before
// saving. ReadColors is the way back.
void AppOptions::SaveColors() {
    // The pen's colours are 0..1; the packed words take bytes.
    comms::cVec4 Main = GeneralPen::Color * 255.0f, Back = GeneralPen::Color2 * 255.0f;
    // The default main colour of 0.25, 0.8, 0.25 and 1 is scaled to 63.75, 204, 63.75 and 255
    // before packing.
    MainColor = V4D2DW(Main);
    BackColor = V4D2DW(Back);
    for (int i = 0; i < 4; i++) {
        EnableChannels[i] = GeneralPen::EnableChannel[i];
    }
    RecordBrush(&CurPreset, true);
}

// Applies the stored brush and channel switches to the pen. MainColor and BackColor are not
// unpacked here; the brush comes from CurPreset, which SaveColors records with colours on.
void AppOptions::ReadColors() {
    // The material is never changed at start.
    const bool Material = CurPreset.Sets.StoreMaterial;
    // Switched off for the call and then restored, so the preset keeps its own choice when it is
    // saved again.
    CurPreset.Sets.StoreMaterial = false;
    PresetsManager::ActivatePreset(&CurPreset);
    CurPreset.Sets.StoreMaterial = Material;
    for (int i = 0; i < 4; i++) {
        GeneralPen::EnableChannel[i] = EnableChannels[i];
    }
    // Activating a preset may bring in bad numbers, so the check follows it. Rotation, falloff and
    // focal shift are not checked here.
    ValidateFloat(GeneralPen::PenRadius, 5);
    ValidateFloat(GeneralPen::DeepDegree, 0.5f);
    ValidateFloat(GeneralPen::SmoothDegree, 1);
    ValidateFloat(GeneralPen::ColorOpacity, 1);
    ValidateFloat(GeneralPen::SpecularOpacity, 1);
    ValidateFloat(GeneralPen::SpecularDegree, 1);
}

// Replaces a bad value instead of moving it to the nearest limit: a radius of 2000 becomes 5, not
// 1000. Zero lies below the 0.001 limit, so a saved opacity of 0 comes back as 1. A value that is
// not a number fails the comparison and is replaced too.
void AppOptions::ValidateFloat(float &Value, float Fallback) {
    if (!(Value >= 0.001f && Value <= 1000.0f)) {
        Value = Fallback;
    }
}

// Works out how many workers to use and tells Threader. On 8 processors, UsingProcessors of 4
// gives 4 and 32 gives 8. With Full set and UseMultiCore off the result is 1.
void AppOptions::ApplyWorkerCount(bool Full) {
    // At least one, even if the count comes back as zero or less.
    const int Cpus = std::max(1, OptionServices::CpuCount());
    NumProcessors = Cpus;
    // Values below 2 are ignored, not obeyed: a setting of 1 still gives the full count, and a
    // single worker is asked for through UseMultiCore.
    if (UsingProcessors < Cpus && UsingProcessors >= 2) {
        NumProcessors = UsingProcessors;
    }
    if (Full && !UseMultiCore) {
        NumProcessors = 1;
    }
    Threader::SetProcessorCount(NumProcessors);
}

// Meant to be polled: it returns true once when the interval has run out and restarts the clock
// itself, so the caller must save on that call. It also draws the countdown near the end.
bool AppOptions::CheckAutosave() {
    const int Now = OptionServices::NowMs();
    // With autosave off or nothing changed the interval keeps restarting, so the full time counts
    // from about when a change is first seen, not from the last save.
    if (!Autosave || !UndoMaster::SomeChanged()) {
        LastAutosaveTime = Now;
        return false;
    }
    // Widened to 64 bits before subtracting and multiplying, so neither result can overflow an
    // int.
    const int64_t Elapsed = int64_t(Now) - LastAutosaveTime;
    const int64_t Limit = int64_t(AutosaveTime) * 60000;
    if (Elapsed > Limit) {
        LastAutosaveTime = Now;
        return true;
    }
    // Whole seconds, rounded down. With 15 minutes the limit is 900000 ms: at 870000 elapsed 30
    // seconds remain and nothing is drawn, one millisecond later it gives 29 and the text appears.
    const int64_t Remaining = (Limit - Elapsed) / 1000;
    if (Remaining <= 29) {
        char Text[64];
        std::snprintf(Text, sizeof Text, "Autosave: %d s", int(Remaining));
        // The text starts 30 units left of the middle, which roughly centres it without measuring.
        OptionServices::DrawText(Text, OptionServices::ViewportWidth() / 2 - 30, 100, 0x80FF0000u);
    }
    return false;
}

// Starts a full new interval from now, so any countdown on screen goes away.
void AppOptions::PostponeAutosave() { LastAutosaveTime = OptionServices::NowMs(); }

// Keeps the list from oldest at index 0 to newest at the end, without duplicates among the paths
// added here. A null path is ignored.
void AppOptions::AddFileToRecent(const char *Path) {
    if (Path == nullptr) {
        return;
    }
    for (int i = 0; i < RecentFiles.Count(); i++) {
        // An exact comparison, so the same file under another spelling or letter case is a
        // separate entry. A match is moved to the end as the newest.
        if (RecentFiles[i] != nullptr && std::strcmp(RecentFiles[i]->cpchar(), Path) == 0) {
            RecentFiles.Move(i, RecentFiles.Count() - 1);
            return;
        }
    }
    _str *Entry = new (std::nothrow) _str(Path);
    // The list owns the entry once Add succeeds; a negative result means it was not taken, so it
    // is deleted here. Deleting null is allowed, which lets both failures share one branch.
    if (Entry == nullptr || RecentFiles.Add(Entry) < 0) {
        delete Entry;
        comms::CoreError("Options: no memory for a recent file");
        return;
    }
    // Adding a seventeenth path removes the oldest, at index 0.
    if (RecentFiles.Count() > 16) {
        RecentFiles.DelElement(0);
    }
}

// ---- per-tool brush presets

OneToolPreset *AppOptions::GetToolPreset(const char *ToolName) {
    // Finds the preset of a tool by exact name, or makes one; a null name is treated as the empty
    // name. The list owns the result, so callers must not delete it, and they have to expect null
    // when memory runs out.
    const char *Name = ToolName != nullptr ? ToolName : "";
    for (int i = 0; i < ToolPresets.Count(); i++) {
        if (ToolPresets[i] != nullptr && std::strcmp(ToolPresets[i]->Name.cpchar(), Name) == 0) {
            return ToolPresets[i];
        }
    }
    OneToolPreset *p = new (std::nothrow) OneToolPreset;
    if (p == nullptr || ToolPresets.Add(p) < 0) {
        delete p;
        comms::CoreError("Options: no memory for the preset of tool \"%s\"", Name);
        return nullptr;
    }
    // A new preset starts from the current brush, so switching to a tool for the first time has
    // something to activate.
    PresetsManager::CreatePreset(p);
    p->SetDefOptions();
    p->Name.Assign(Name);
    return p;
}

// Overwrites the tool's preset with the current brush, making the preset if needed. Without a
// current pen shape nothing is stored and an earlier preset stays as it was.
void AppOptions::StoreToolPreset(const char *ToolName) {
    if (GeneralPen::CurrentShapePtr == nullptr) {
        return;
    }
    OneToolPreset *p = GetToolPreset(ToolName);
    if (p != nullptr) {
        PresetsManager::CreatePreset(p);
        p->SetDefOptions();
    }
}

// Brings back the brush kept for a tool. Asking for an unknown tool adds a preset to the list as a
// side effect of GetToolPreset.
void AppOptions::ActivateToolPreset(const char *ToolName) {
    if (GeneralPen::CurrentShapePtr == nullptr) {
        return;
    }
    OneToolPreset *p = GetToolPreset(ToolName);
    if (p == nullptr) {
        return;
    }
    // The switches are set at activation, so a change of the two options takes effect on presets
    // stored earlier. With StorePenRadiusForTools off, for example, the preset's radius stays
    // recorded but is not marked for use.
    p->Sets.StoreMaterial = false;
    // One option governs shape, strip and focal shift together; the radius has its own.
    p->Sets.StorePenShape = p->Sets.StoreStrip = p->Sets.StoreFocal = StorePenShapeForTools;
    p->Sets.StoreRadius = StorePenRadiusForTools;
    PresetsManager::ActivatePreset(p);
}
