// BasicTool: the base of every interactive tool, and the tool registry.
//
// A tool overrides only what it needs: every virtual operation below has a default that keeps
// a tool inert (handlers answer false, nothing is drawn, stored or written). Tools are
// long-lived objects handed to the registry (InstallTool), which keeps them sorted by
// GetPriory and never deletes them; at most one registered tool answers IsActive at a time,
// and ActiveTool answers a fallback tool with an empty name when none does, never null.
//
// ActiveBasicTool is the base of background tools: never activated, they are offered every
// event, frame and drawing by the static dispatchers beside the active tool, in registry
// order. IconInfo names a tool's icon in the theme's icon sheet.
//
// Calls into the shell, the tool panels and the options go through cTool_Services
// (ToolServices.h). Main thread only.
#pragma once

#include "app/core/AABoundBox.h"
#include "app/core/DynArray.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"
#include "app/render/Rct.h"
#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

class BaseWidget;
class BinStream;
class Enumerator;
class TextMenu;

// The icon of a tool: cell Index (row by row) of a sheet of 32 x 32 pixel icons.
struct IconInfo {
    // The theme's sheet (GetBaseIconsName: dark when the font colour's low byte is at most
    // 128) with its size in cells, and cell 0. A sheet that cannot be loaded gives 0 x 0.
    IconInfo();

    const char *File = nullptr;
    int Columns = 0;
    int Rows = 0;
    int Index = 0;
};

// The pick of the current frame: the mouse position, whether the paint mesh is hit, the
// picked point and the brush radius of the stroke step.
struct BasicPickInfo {
    int MouseX = 0, MouseY = 0;
    bool Picked = false;
    comms::cVec3 Point{0.0f, 0.0f, 0.0f};
    float Radius = 0.0f;

    // The normalised sum of the normals of SurfaceModificator::NearVerts; zero when empty.
    comms::cVec3 AverageNormal() const;
};

class BasicTool : public BaseClass {
public:
    BasicTool();
    ~BasicTool() override;
    BasicTool(const BasicTool &) = delete;
    BasicTool &operator=(const BasicTool &) = delete;

    // ---- the operations, in their fixed order; the defaults are those of a tool that does
    // nothing (see BasicTool.cpp for the few that do something)
    virtual float GetPriory();
    virtual bool OnLMB_Down();
    virtual bool OnLMB_Up();
    virtual bool OnRMB_Down();
    virtual bool OnRMB_Up();
    virtual bool OnMMB_Down();
    virtual bool OnMMB_Up();
    virtual bool OnMMove();
    virtual bool OnDBL();
    virtual bool OnRDBL();
    virtual bool OnMDBL();
    virtual bool OnKey(char Key);
    virtual bool OnGlobalKey(char Key);
    virtual bool IsActive();
    virtual void Activate();
    virtual void DeActivate();
    virtual void Process();
    virtual void Draw();
    virtual void DrawThumbnails();
    virtual void OnClear();
    virtual bool ProlongStrokes();
    virtual const char *GetHint();
    virtual const char *GetWorkHint();
    virtual const char *GetMessage();
    virtual IconInfo GetIconInfo();
    virtual int GetMenuCategory();
    virtual void CreateInterface(BaseWidget *Panel);
    virtual int GetToolsetHash();
    virtual int GetToolsListHash();
    virtual int GetToolParamHash();
    // The standard paint controls: pen, channels 0 to 2, depth, colour and specular.
    virtual void CreateToolset();
    virtual bool NeedMtlPreview();
    virtual bool NeedPenShapePreview();
    virtual bool NeedOpacityPreview();
    virtual bool NeedSimpleShapePreview();
    virtual bool PickInvisibleFaces();
    virtual bool NeedConditionPreview();
    virtual void OnHardwareReset();
    virtual void OnUnhideAll();
    virtual void OnInvertHidden();
    virtual void OnExpandHidden();
    virtual void OnContractHidden();
    virtual void OnDeleteHidden();
    virtual bool CheckIfInToolPanel();
    virtual const char *GetPageID();
    virtual int GetNumCommands();
    virtual void PerformCommand(int Command);
    virtual int GetMenuItemCategoty(int Command);
    virtual const char *GetCommandMessage(int Command);
    virtual const char *GetCommandHint(int Command);
    virtual bool GetHotkey(int Command, int &Key, bool &Ctrl, bool &Alt, bool &Shift);
    virtual bool RequiresStrips();
    virtual bool RequiresMtl();
    virtual bool RequiresChannel(int Channel);
    virtual void OnPick(float x, float y);
    virtual bool AllowRectSelection();
    virtual void OnRectSelectionEnd(Rct Rect);
    virtual bool UseCubicDistance();
    virtual bool NeedToCreateVertList();
    virtual bool CheckIfUndoPossible();
    virtual void GetAutostoreData(_str &Name, _str &Extension);
    virtual void StoreData(const char *Path);
    virtual bool RestoreData(const char *Path);
    virtual bool UseVertexBasedShader();
    virtual void ApplyChangesBeforeSave();
    // The cube-map preview when it draws the mesh itself, else the paint mesh (ViewLoPoly 0)
    // or its low-polygon form.
    virtual void DrawMesh();
    virtual void SaveData(BinStream &Out);
    virtual int GetSaveMagic();
    virtual void LoadData(BinStream &In);
    virtual void OnChangeVisibilityStatus();
    virtual void OnChangeFreezeState();
    virtual bool IgnoreShiftConstraint();
    virtual bool ForceShiftConstraint();
    virtual bool IgnorePenRadius();
    virtual bool IgnoreRectSelection();
    virtual void OnExit();
    virtual bool HasBigSaveDataSize();
    virtual int GetNumSaveChunks();
    virtual bool NeedToRenderVisualGuides();
    virtual comms::cMat4 GetTransformForVisualGuides();
    virtual bool NeedPutPointOnSurfaceInSoftStrokeMode();
    virtual bool AllowSoftStroke();
    virtual void CheckSpacing(bool &Check, float &Spacing);
    virtual bool AllowRadisRMBControl();
    virtual bool AllowRMBNavigation();
    virtual bool AllowMMBNavigation();
    virtual bool AllowScanThroughVolume();
    virtual void CorrectPointOnSurfacePos(comms::cVec3 &Point);
    virtual Enumerator *GetSubModesEnum();
    virtual void ActivateEnumMode(int Mode);
    virtual int GetActiveEnumMode();
    virtual Enumerator *GetExtraCommandsEnum();
    virtual void ActivateExtraCommand(int Command);
    // Both corners (active box minimum - voxel offset) x voxel scale.
    virtual AABoundBox GetVisibleAABB();
    virtual bool NeedLayersMenu();
    virtual bool NeedFreezeMenu();
    virtual bool NeedHideMenu();
    virtual int CreateCustomMenu(BaseWidget *Menu, int Index);
    virtual bool CanDrawInFreeSpace();
    virtual void RenderGuides();
    virtual void CollectInfo(char *Text);
    virtual bool DisableIncrementalRender();
    virtual int GetQuickPanelWidth();
    virtual Enumerator *GetQuickPanelEnum();
    virtual void CreateToolSpecificWindows(TextMenu *Menu, const char *Name);
    virtual void CreateToolSpecificPermanentWindow(TextMenu *Menu, const char *Name);
    virtual bool HandleUnusualHint(const char *Hint, int x, int y);
    virtual bool GetSpecificHintRect(const char *Hint, int &x, int &y);
    virtual bool AllowUsualMeshPicking();
    // The box of the paint mesh's positions times the voxel scale when the active box has
    // an x extent and the mesh a vertex; else the box of half-size 100 around the origin.
    virtual AABoundBox GetActiveAABB();
    virtual bool ForceRadiusChange();
    virtual bool DisablePenModifiers();
    virtual bool DisableRadiusVariation();
    virtual void VisiblePenRadiusModifier(float &Radius);
    virtual bool NeedRadiusControl();
    virtual bool SupportsSharpShape();
    virtual bool NeedSnapMidPoints();
    virtual bool SupportsCubeMapping();
    virtual bool OnCopy();
    virtual bool OnPaste();

    _str Name;
    int Page = 0;
    int SaveChunk = 0;
    bool Background = false;

    // ---- the registry, sorted by ascending GetPriory, equal priorities in installation
    // order; it does not own the tools
    static DynArray<BasicTool *, 15> Tools;
    static int CurrentPage;
    // Files stored or restored during this run, owned copies, oldest first; and the pending
    // restore: a 1-based position in it picked in the tool panel, 0 when idle.
    static DynArray<char *, 15> FileHistory;
    static int CURR_STORE_IDX;
    static comms::cList<void (*)()> ExtraPreRender, ExtraPostRender;
    static bool IgnoreRender;
    static BasicPickInfo Pick;
    static bool Locked;

    // Registers Tool under Name (not copied beyond the tool's own name); installing the
    // same object again changes nothing. A null tool is ignored.
    static void InstallTool(BasicTool *Tool, const char *Name);
    // The first active tool, else the fallback tool; never null.
    static BasicTool *ActiveTool();
    static bool SomeToolIsActive();
    // Deactivates every tool, then activates the tools named Name (none for null or an
    // unknown name). Activating the active tool by its own name does nothing.
    static void ActivateTool(const char *Name);
    // DeActivate and the preset store for every active tool, then the tool parameter windows
    // close.
    static void DeactivateAll();
    // The first tool of that exact name; null for a null name or none.
    static BasicTool *GetTool(const char *Name);
    // The n-th tool (from 0) of the category; null when there are fewer.
    static BasicTool *GetTool(int Category, int n);
    static int GetToolsAmount(int Category);
    // The n-th tool of the category shown in the tool panel on the current page, or null.
    static BasicTool *GetIconicTool(int Category, int n);
    // OnChangeVisibilityStatus of every tool, in registry order.
    static void SignalChangeVisibilityStatus();
    // The panel rebuilds; each does nothing while its widget does not exist.
    static void RecreateInterface();
    static void RecreateToolset();
    static void RecreatePage();

    // ---- the shared selection-shape input, run by the viewport before the active tool's
    // own handlers, and its per-frame step. The press, release, move and double-click steps
    // answer 0; btOnRMB_Down answers 1 when it used the press (a spline corner toggled), btOnKey
    // true when it used the key (widget key codes: 8 removes the last point, 27 cancels, and
    // in spline mode 13 applies and 46 removes the point under the mouse). While a widget is
    // resized or moved, presses are ignored and a move drops the shape.
    static int btOnLMB_Down();
    static int btOnLMB_Up();
    static int btOnRMB_Down();
    static int btOnRMB_Up();
    static int btOnMMove();
    static int btOnDBL();
    static bool btOnKey(int Key);
    static void ProcessTools();

    // ---- spline editing: clicks add points at the end, drag or insert points, or move the
    // gizmo that transforms them all
    static bool splAddMode;
    static bool splEditMode;
    static bool splTrnMode;
    static int SelCurvePoint; // the point being dragged, -1 for none
    static int splTrnSelModeIndex; // gizmo handle under the mouse, -1 for none
    static int splTrnCurModeIndex; // gizmo handle being dragged, -1 for none
    static comms::cVec2 splGizmoCenter;
    static bool ShowNumbersNearSpline; // points labelled "#1", "#2", ...

    // ---- the tool data store (ToolDataStore.h): asks for a file in the store folder of the
    // tool's kind and stores the tool's data into it or restores it from it
    void STORE_DATA();
    void RESTORE_DATA();
    // A save or open dialog in Folder with the default name and the filter of Extension
    // (no dot); true when a path was chosen, which goes into Result.
    static bool ShowSaveDialog(_str &Result, const char *Folder, const char *Name, const char *Extension);
    static bool ShowOpenDialog(_str &Result, const char *Folder, const char *Name, const char *Extension);

    // Shows Current of Total in the window title and a box with Caption (null for none) and a
    // bar, at most once per 500 ms (Progress.h).
    static void ShowProgress(int Current, int Total, const char *Caption);
};

class ActiveBasicTool : public BasicTool {
public:
    ActiveBasicTool();
    ~ActiveBasicTool() override;
    bool CheckIfInToolPanel() override;

    // The event dispatchers: true as soon as one background tool takes the event, and the
    // later ones do not see it. While a pick acceptor waits, StOnLMB_Down gives it the click.
    static bool StOnLMB_Down();
    static bool StOnLMB_Up();
    static bool StOnRMB_Down();
    static bool StOnRMB_Up();
    static bool StOnMMB_Down();
    static bool StOnMMB_Up();
    static bool StOnMMove();
    static bool StOnDBL();
    static bool StOnKey(char Key);
    // Whether a background tool draws off the mesh, so that the left button does not navigate.
    static bool StSkipNaviWithLMB();
    // The frame dispatchers: every background tool is called.
    static void StProcess();
    static void StDraw();
    static void StRenderActiveGuides();
};

// Lays out the tool parameter strip: stretches its extendable widgets over the free width
// (at most 100 pixels each), sizes auto-size sliders, and refreshes the hotkeys.
void ResizeToolset();
// A shown, live ComboBox or SimpleSlider.
bool extendableW(BaseWidget *Widget);

// The paint mesh's active box (written by the voxel layer, tool activation and the symmetry
// switch), the voxel offset and the voxel scale, which the tool boxes read.
extern AABoundBox ActiveAABB;
extern comms::cVec3 VoxelOffset;
extern float VoxelScale;
// The dock header's hash; -1 makes the shell rebuild the header.
extern int EDockHash;
