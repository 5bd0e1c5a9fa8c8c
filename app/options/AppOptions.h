// AppOptions: the store of every persistent application setting, and the records it keeps
// (recent files, picture paths, folder, slider and window states, hotkeys).
//
// Settings are static members, read and set directly by every part of the program. The one
// global instance AppOpt only carries the reflection: its registered members point at the
// statics and are written into six files of the user folder (OptionServices::UserFolder),
// chosen by each member's file bit:
//   1 "Options_Theme.xml", 2 "Options.xml", 4 "Options_Windows.xml", 8 "Options_Hotkeys.xml",
//   16 "Options_Presets.xml", 32 "Options_Navigation.xml".
// Nothing is written before the first Read (WasRead), so a crash during start-up never
// replaces the files with start values. Each file is replaced through a temporary file and a
// rename: a failed write is logged and leaves the old file. Values read from files (theirs
// or a shipped theme preset) are repaired and clamped to the ranges the options dialog
// offers before anything uses them.
//
// Lists own their records; lookups are linear scans with exact, case-sensitive keys, the
// first match wins. Pointers into a list stay valid until the list is emptied (Read,
// RestoreOptions, the dialog's restore buttons). Main thread only.
#pragma once

#include "app/options/NaviSystem.h"
#include "app/options/Presets.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "app/ui/BaseWidget.h"

#include <cstdint>

struct POINT;

// A point of the voxel picking plane.
class SavedPoint : public BaseClass {
public:
    PELM_CLASS_BASICS(SavedPoint)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    float x = 0, y = 0, z = 0;
};

// One key binding: the command's text id (maybe with a "[Page<n>]" tag), the key code
// (0..254) and the modifiers that must be held. Firm is never saved.
class OneHotKey : public BaseClass {
public:
    PELM_CLASS_BASICS(OneHotKey)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    void reset_class(void *Data) override;
    _str ID;
    int32_t Code = 0;
    bool Ctrl = false, Alt = false, Shift = false;
    bool Firm = false;
    // Presses of the combination, which choose among the widgets sharing it; not saved.
    int32_t Presses = 0;
};

// The last folder of one kind of file dialog.
class FolderState : public BaseClass {
public:
    PELM_CLASS_BASICS(FolderState)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    _str ID;
    _str Folder;
};

// Whether a collapsible slider group is open.
class SliderState : public BaseClass {
public:
    PELM_CLASS_BASICS(SliderState)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    _str ID;
    bool State = true;
};

// The placement of one named window; the widget framework reads it as its WidgetWindowState.
class WindowPos : public BaseClass, public WidgetWindowState {
public:
    PELM_CLASS_BASICS(WindowPos)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    void reset_class(void *Data) override;
    _str WndName;
};

// The tool page a "[Page<n>]" id belongs to: n for a well-formed tag, -1 for an id without
// one. Ids that begin "[P" are tested on their sixth character only: a digit d there gives d
// (the page test of the key lookup), anything else (or a shorter id) -2, a page no key matches.
int HotKeyPageOf(const char *ID);

class AppOptions : public BaseClass {
public:
    AppOptions();
    ~AppOptions() override;
    const char *GetClassName() override { return "AppOptions"; }
    BaseClass *new_element() override { return new AppOptions; }
    OneClassStorage *GetClassStorage() override {
        static OneClassStorage *Storage = RegisteredClassStorage<AppOptions>("AppOptions");
        return Storage;
    }
    void RegisterMembers() override;
    unsigned int GetClassMask() override { return unsigned(SaveMask); }
    bool ShouldSaveInShortForm() override { return false; }
    bool CheckDirectCasting() override { return true; }

    // Reads the six files with the defaults before and the repairs after them. A file that
    // exists but does not parse is logged and sets nothing; the lists are then kept, except
    // those a parsed file holds.
    void Read();
    // Writes the six files (StoreLayout first when Layout is set, through StoreLayoutHook).
    // Does nothing before the first Read. Failures are logged; the old files stay.
    void Write(bool Layout);
    // Factory reset; ends with the default dark theme, which writes the files.
    void RestoreOptions();
    // Records a scene file: a known path moves to the end, at most 16, newest last.
    void AddFileToRecent(const char *Path);

    // The brush between the pen state and CurPreset, MainColor, BackColor and EnableChannels.
    static void SaveColors();
    static void ReadColors();

    // ---- per-tool brush presets, by the tool's name (exact)
    // The tool's preset, made from the current brush when missing; null when memory ran out.
    static OneToolPreset *GetToolPreset(const char *ToolName);
    // Both do nothing while no pen shape is loaded.
    static void StoreToolPreset(const char *ToolName);
    static void ActivateToolPreset(const char *ToolName);
    // True when an autosave is due; draws the countdown in the last 30 s.
    static bool CheckAutosave();
    static void PostponeAutosave();
    static float GetNZMul() { return NearPlane; }
    // Value outside 0.001..1000 (or not a number) becomes Fallback.
    static void ValidateFloat(float &Value, float Fallback);
    // NumProcessors from the processor count, UsingProcessors and (with Full) UseMultiCore;
    // the thread pool follows it.
    static void ApplyWorkerCount(bool Full);
    // Clamps every ranged member (sliders, dialog ranges, enumerations) into its range.
    static void ClampMembers();

    // ---- folder, slider and window states
    static FolderState *GetFolderState(const char *Key, const char *Path);
    static void RememFolderState(const char *Key, DString &Folder);
    // Buffer form: Folder holds Size bytes; a remembered path that does not fit is not copied
    // (Folder kept, logged). False then.
    static bool RememFolderState(const char *Key, char *Folder, int Size);
    static void MemFolderState(const char *Key, const char *Path);
    static SliderState *GetSliderState(const char *Name, bool PerPage);
    static WindowPos *getPos(const char *ID);
    static void AddWidget(BaseWidget *Widget);

    // ---- hotkeys
    static void AddHotKey(const char *ID, int Code, bool Shift, bool Ctrl, bool Alt, bool Firm, bool Replace);
    static void DeleteHotKey(const char *ID);
    static OneHotKey *GetHotKey(const char *ID);
    // Page-aware: a tagged binding matches on its page only (BasicTool::CurrentPage).
    static OneHotKey *GetHotKey(int Code, bool Shift, bool Ctrl, bool Alt);

    SavedPoint Points[16];

    // Unregistered state.
    static int32_t SaveMask;
    static bool WasRead;
    static int32_t NumProcessors;
    static int32_t LastAutosaveTime;
    // Set by the dock layout when it exists: stores the layout before a Write(true).
    static void (*StoreLayoutHook)();
    // Puts StoreLayoutHook back to null (the hooks' reset; the options keep their values).
    static void ResetAll();

    // Bit 1.
    static bool ShowHints, ShowBottomHints, NarrowLeftPanel, ShowCurrentPointPos, DebugShadersMode,
        DontShowSurfaceHint, ShowGrid, ShowAxis, Autosave, SharpVoxExtrude, LockSymmetry;
    static int32_t AutosaveTime, NumAutosaves, Grid2DSize, Grid2DSub;
    static uint32_t Grid2DColor;
    static int32_t UseBackgrImage, BackgrImage, SkyBoxImage;
    static uint32_t WireframeColor, TopBackgroundColor, BottomBackgroundColor, GridColor, InterfaceColor,
        HeadersColor, ToolsHeadersColor, FontColor, EditAreaColor, EditAreaBorderColor, EditAreaBorderHighlightColor,
        ActiveTabFontColor, PassiveTabColor, ActiveTabColor, BackgroundTabColor, HeadersFontColor, ButtonsColor,
        HighlightColor, FontHighlightColor, HintsColor, HintsTextColor;
    // Bit 2.
    static int32_t TBN_Normalisation;
    static bool FlipPtexQuads, ControlsIn3D, ControlsWithGradient, ShowFocalShift, ShowFalloff, StorePenShapeForTools,
        StorePenRadiusForTools;
    static int32_t WheelAction, CtrlWheelAction, ShiftWheelAction, AltWheelAction;
    static uint32_t MainColor, BackColor;
    static bool EnableChannels[4];
    static float NearPlane;
    static int32_t PivotType;
    static float SymmSnapValue;
    static int32_t SnappingMethod;
    static bool ProjectionThrough;
    static int32_t FreezeViewMode;
    static float FreezePScrollSpeed;
    static int32_t UsingProcessors;
    static bool UseMultiCore, UseMulticoreForSaving, UseMRT, PickFromAllLayers, PickDepthToo, PickFromCentralPoint;
    static _str EditorPath;
    // The update page the Help menu opens with its version query; empty: none.
    static _str UpdatePage;
    static int32_t MeshViewQuality, EnvMap, NormalmapExportType, FillBordersMode, BorderEdgesWidth;
    static float LightDirX, LightDirY, LightDirZ, MillionsOfPolygons;
    static int32_t TexSizeX, TexSizeY;
    static float LightAmbient;
    static bool LowShadersQuality, ShowThumbs, ShowIThumbs;
    static ClassArray<_str> ImgPath;
    static int32_t PickerType, PickColorMode;
    static float PenSensivity, CamZoomSpeed, CamRotSpeed;
    static ClassArray<SliderState> SlidersStates;
    static ClassArray<FolderState> FoldersStates;
    static float MovementSensitivity, ZoomModulator, PanUDModulator, PanRLModulator, RotationSensitivity,
        SpinModulator, TiltModulator, RollModulator;
    static int32_t M3D_ActivationKey;
    static int32_t PenIconSize, StripIconSize, MaskIconSize, MtlIconSize, ModelsIconSize;
    static bool RotateAroundYAxis, DisableRoll, RealtimeUVPreview;
    static float ZoomToVaryRadiusSensitivity, UpDonToVaryDepthSensitivity, RLToVaryTransparencySensitivity,
        SpinToVaryRotationSensitivity, TiltToVaryFocalShiftSensitivity, RollToVarySpecularSensitivity;
    static bool HidePenConstantlyInCapsMode, ShowPenShape, ShowPenAlpha;
    static uint32_t PenCircleColor, PenShapeColor, PenShapeColorWithCTRL, PenShapeColorWithSHIFT;
    static bool ShowCentralSpotInCapsMode, EdgeLoopFriendlyQuadrangulation;
    static int32_t MessageAbovePen, MessageBelowPen;
    static uint32_t MessagesColor;
    static int32_t PickVertMode;
    static ClassArray<_str> RecentFiles;
    // Bits 4 and 8.
    static ClassArray<WindowPos> WPos;
    static ClassArray<OneHotKey> HotKeys;
    // Bit 16: the brush in use, the switches copied into every new preset, one preset per tool.
    static OnePreset CurPreset;
    static PresetsSettings PresSets;
    static ClassArray<OneToolPreset> ToolPresets;

    // Statics no file holds.
    static bool Snap3DGrid, RareGrid, NormalGrid, DenseGrid, CustomGrid;
    static float GridStep3D;
    static int32_t GridSubSections, GridStepsCount, CachingMethod;
    static bool SmallInterface;
    static int32_t PtexTextureSize;
    static uint32_t CurrLayerColor, HintBGColor, TopToolbarColor, LeftToolbarColor, MenuColor;
    static bool InverseVerticalZoom;
    static int32_t PenPressureLevels;
    static bool ShowGrid2D, SnapGrid2D, SnapOriginalVerts;
    // The navigation scheme in use (file bit 32).
    static NaviSystem Navi;
};

extern AppOptions AppOpt;

// The normal-map export switches, persisted with the options; the Textures menu's radio group
// (PenInterface::SaveSpecInNM and the rest) refers to them.
extern bool Pen_SaveSpecInNM, Pen_SaveDispInNM, Pen_DontUseAnphaInNM, Pen_DontUseAnphaAtAll;

// Applies a theme preset (a saved options form) and writes the options. False (logged, the
// settings as the readable part of the file left them) when the file does not read.
bool ActivateInterfacePreset(const char *Path);

// Registers a default binding: false when the id or (on this page) the key is bound already.
bool CheckHotKeyRegistration(const char *ID, int Code, bool Shift, bool Ctrl, bool Alt);
// The same for a "$" widget's command id; false for other widgets.
bool CheckHotKeyRegistration(BaseWidget *Widget, int Code, bool Shift, bool Ctrl, bool Alt);

// The button test of navigation schemes: the buttons 1, 2 and 4 answer true only on the first
// frame of a press while no navigation event runs; other keys are the plain key state.
struct NaviButtons {
    static bool Left, Right, Middle; // held at the last recording
    static int EventInProgress;       // -1 when none
    // Records the buttons' state at the end of a navigation run.
    static void Record();
    // The key state and cursor navigation reads. Defaults: _KEY and GetCursorPos2.
    static bool (*KeyDown)(int Code);
    static int (*CursorPos)(POINT *p);
    // Puts the defaults back.
    static void ResetAll();
};
bool _KEY2(int Code);

// Installs the options into the hooks of the layers below (folder states, hotkeys, window
// states, recent files, autosave, multi-core switches, tool services).
void AppOptions_InstallHooks();
