// PenInterface: the main interface object. It has no instance data: the interface's state is
// held in static members that the shell, the file commands and the tool panels read and
// write directly; the single object exists only as the target of widget callbacks
// (wpcallback<PenInterface>, bound to its member functions).
//
// Widget pointers kept here are cleared when their widget is destroyed (the interface
// registers them with BaseWidget::AddImportantWidget). instance() may be called from any
// thread; everything else is main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "app/render/Rct.h"
#include "app/shell/MenuServices.h"

#include <cstdint>

class BaseClass;
class BaseWidget;
class BasicPenShape;
class BasicFileDialog;
class ComboBox;
class DockSpace;
class SimpleSlider;
class TextMenu;
class TextWidget;
class DString;
class FillThumbnail;

namespace comms {
class cStr;
class cVec2;
}

class TexturePatternTransform;
class PatternPen;

class PenInterface {
public:
    // The single object, made on the first call (concurrent first calls make one); never
    // destroyed.
    static PenInterface *instance();

    // The root of the interface's widget tree; null until the interface is built, and the
    // frame routine does no tool work without it.
    static BaseWidget *Root;
    // The widget over the whole window whose cursor kind follows the pick.
    static BaseWidget *WholeScreen;
    static DockSpace *RootDock;
    // The tool options bar and the tool panel, filled by the active tool.
    static BaseWidget *Toolset;
    static BaseWidget *ToolPanel;
    static BaseWidget *ConditionsPreview;
    static BaseWidget *GridNavy;
    // Set to have the next frame rebuild the whole interface.
    static bool NeedRecreate;
    static bool isOrthoCamera;
    // How the viewport draws the paint mesh: the view mode (0 shaded, 1 environment, 2 shaded
    // with halved light, 3 colour only, 4 specular, 5 relief), the per-texel displacement shown
    // on the render meshes, and the wireframe overlays.
    static int ShadeMode;
    static bool DisplaceObject;
    static bool DrawWireframe;
    // 0: the mouse moves the material pattern, else the mask pattern.
    static int MtlNavyType;
    // 0 textures unfiltered, 1 filtered.
    static int TextureFiltering;

    // ---- camera and view modes (ViewOperations.cpp)
    // The camera button's click: flips isOrthoCamera, which the frame applies to the viewer;
    // true.
    bool ToggleOrthoCamera();
    // The camera button's draw callback: its icon is cell 11 of its own 4 x 4 sheet while the
    // camera is orthographic, else cell 7.
    void ShowOrtho();
    // The shading and texture-view lines: 0 to 2 show the colour texture preview with that
    // texture view, 3 to 8 choose ShadeMode 0 to 5 (3 and 4 with the frozen view), 9 toggles
    // the 2D grid; every type but 9 resets GeneralPen::ViewType to -1. False.
    bool SelectViewType(int type);
    // Camera bookmarks by code: 8 add, 9 delete the current one, 10 go to the current one, 11
    // to the next; other codes do nothing. a and b are not used. True.
    bool SetViewDir(int code, int a, int b);

    // ---- navigation controls and view commands (Navigation.cpp)
    // The floating "NAVIGATOR" window; null when there is none.
    static BaseWidget *NavyBar;
    // The navigation row into Parent (the dock header strip), or into Toolset when null.
    static void CreateNavigationControls(BaseWidget *Parent);
    static void CreateNavyBar();
    // Up to four Size x Size buttons from (x, y) rightwards: rotate, move, scale, reset, one
    // for each non-null hint. Acceptor: 0 the camera, 1 the current pattern transform, else a
    // NavyAcceptor.
    static void CreateExtraNavy(BaseWidget *Parent, int x, int y, int Size, intptr_t Acceptor, const char *RotateHint,
                                const char *MoveHint, const char *ScaleHint, const char *ResetHint);
    // The buttons' click (codes below 100; bit 8 halves the rate) and the value labels' draw
    // callback (105 to 107): true for a click it acted on.
    bool OnNavyClick(int Code, intptr_t Acceptor);
    // A line of the navigation combo box; afterwards the box shows its title line. True.
    bool SelView(int Code);

    // ---- exit and autosave (Autosave.cpp)
    // The File menu's Exit: after the quit dialog allows it, the event loop ends and the
    // normal shutdown runs (the options are written). True when quitting was cancelled.
    static bool ExitProgram();
    // Text callback of the autosave menu line: the time left until the next autosave.
    static void PrintRemainingTime();

    // ---- file commands (PenInterfaceFiles.cpp); each forwards to the file commands' entry
    // of cShell_Services, which does nothing until they are installed.
    // Set while a file command runs: its dialogs run frames, and the frame's autosave, dropped
    // files and exchange folder wait until it ends.
    static bool FileCommandBusy;
    // Shows a prepared dialog starting in Folder; true when confirmed, Folder then holding the
    // chosen file's folder. The flag is not used.
    static bool ShowFileDialog(BasicFileDialog &Dialog, DString &Folder, bool Flag);
    // Open / save dialog over the mesh codecs; true with the chosen path in Path.
    static bool LoadObjectDialog(comms::cStr &Path);
    static bool SaveObjectDialog(comms::cStr &Path);
    // A mesh file into the splines library as a curve profile, or into the models folder as an
    // object to merge (app/MC/VoxLayerIO.h); false (logged) when it could not be read or
    // copied, or the profile's dialog was cancelled. The dialogs ask for the file first.
    static bool ImportCurveProfile(const char *Path);
    static bool ImportMergeProfile(const char *Path);
    static void ImportCurveProfileDialog();
    static void ImportMergeProfileDialog();
    // The scene commands of the File menu. SaveMesh: false when nothing was saved.
    static bool SaveMesh();
    static void FastSaveMesh();
    static void SaveMeshIncrementally();
    static void ClearScene();
    static void OpenMesh();
    // Opens the file named by the text of BaseWidget::CurrentWidget.
    static void OpenElement();
    // Whether a texture target of the scene has a per-pixel store / is a Ptex target.
    static bool DetectDP();
    static bool DetectPtex();
    // The mesh import commands; the results are 0.
    static int OpenObj(int Mode);
    static int OpenDPObj(int Merge);
    static int OpenRefObj(int Merge);
    static int OpenUV();
    static int ApplyHPMesh();
    static int SetupSubpatches();

    // ---- the main interface (PenInterfaceBuild.cpp)
    // Builds the interface, or rebuilds everything below the three root widgets, which are
    // made once and kept; pointers into the old content are invalid afterwards.
    static void CreatePenInterface();
    // Draw callbacks: the current widget's colour is Over while the pointer is over it, else
    // Off; Overlay is visible exactly while pen channel Channel is switched off. Both false.
    bool ShowMouseOver(int Over, int Off);
    bool ControlDisable(int Channel, intptr_t Overlay);

    static constexpr int MenuHeight = 48;
    static constexpr int ToolsetHeight = 24;
    static int width, height, sliderheight, texborder, texborder2;
    static int LeftToolsetWidth;
    static BaseWidget *ColorTexturePreview, *QuickPanel, *InvWarn, *MtlsPalette, *SubObjects, *Materials;
    static BaseWidget *TopMenuPanel, *TmbWidget, *LayersMenu, *LayersOptionsMenu, *Palette, *SymmMenu;
    static bool isNew, AllowPtex;
    static uint32_t Color;
    static int WhiteTexture, StdShader, IconsTexture;
    static const char *IconsName;
    static int PrevShapeHash, PrevPenHash, PrevStripHash, PrevMaskHash, MTL_HASH, h_prs, PALH, prevHASH;
    static DynArray<BaseWidget *> ChWidgets[6];
    // The root panel's area (left, top, width, height) that pop-ups keep out of.
    static float DeadZone[4];

    // ---- the top menu bar and the shared callbacks (TopMenu.cpp)
    // Fills TopMenuPanel; the result of the final hotkey refresh (always true).
    static bool CreateTopMenu();
    // A header at xm in the bar with its drop-down menu named Name (null: none); xm advances.
    static TextMenu *AddTopMenuHeader(const char *Key, const char *Name, const char *Hint);
    static void EnableTMHL(TextWidget *Header);
    void HighlightTopMenu();
    // The right edge of the bar's visible, live content, 0 for an empty bar.
    static int GetTopMenuWidth();
    static BaseWidget *AddTopMenuBlank(int Width);
    static BaseWidget *AddTopMenuDelimiter();
    static ComboBox *AddTopMenuComboBox(const char *Hint, int Width);
    // A collapsed slider state adds nothing and answers a shared slider of no widget.
    static SimpleSlider *AddTopMenuSlider(const char *Name, const char *Hint, int Width, float *Value, float Min,
                                          float Max);
    static void AddToolsToMenu(int Category, TextMenu *Menu);
    static void AddToolsetCameraParams();
    bool ShowSubmenu(intptr_t Popup, int x, int y);
    bool ShowSubmenu2(intptr_t Popup, int x, int y);
    bool HideSubmenu(intptr_t Owner);
    bool CloseOnClick();
    bool DestroyOnClick();
    bool PanelClick();
    bool CloseWidget(intptr_t Widget);
    bool StdHilight();
    bool HighlightButton();
    bool SelectDropMenu(int Item);
    bool SetVisibleTms(int Mode, intptr_t Widget);
    bool SetVisibleTmsFont(intptr_t Widget);

    static BaseWidget *PW;
    static int MHeight, xm, mdw;
    static int CurDropItem;
    static int TmMode;
    static bool TmbErased;

    // ---- windows (PopUpWindows.cpp); see the .cpp for the dock groups
    // A floating or docked window frame, never null; a floating window of the same id under
    // the root goes first.
    static BaseWidget *CreatePopUpWindow2(const char *ID, const char *Group, const char *Caption, Rct Rect,
                                          bool Resizable, int MinW, int MaxW, int MinH, int MaxH, bool ScreenCoords,
                                          bool Pinned, bool Dockable);
    static BaseWidget *CreatePopUpWindow(const char *ID, const char *Caption, Rct Rect, bool Resizable, int MinW,
                                         int MaxW, int MinH, int MaxH, bool ScreenCoords, bool Pinned, bool Dockable);
    // A dockable window whose content shows Object's members, rebuilt after every resize.
    static BaseWidget *CreateClassEditorWindow(BaseClass *Object, const char *ID, const char *Caption, Rct Rect,
                                               bool Resizable, int MinW, int MaxW, int MinH, int MaxH,
                                               bool ScreenCoords, bool Pinned, int TopMargin, int BottomMargin);
    bool OnClassResize(intptr_t Object, intptr_t Content, int TopMargin, int BottomMargin);
    bool ControlDockableClassEditor(intptr_t Object, intptr_t Stamp);
    // Moves Frame into the root dock's window DockID; nothing when there is none or Frame has
    // no parent.
    static void SubstWindow(BaseWidget *Frame, const char *DockID, bool MakeActive);

    // ---- the tool panel builder and the tools panel (app/panels, library app_panels: defined
    // there; the shell and the layers below it reach them only through their hook tables)
    // The options bar: each Add appends at the summed width of the bar's shown, live children
    // (GetToolsetWidth). A collapsed slider (its slider state) adds nothing and answers a
    // stand-by slider of no widget, never null.
    static int StdSliderWidth;
    static BaseWidget *DepthPalette, *ColorPalette, *SpeclPalette, *PenopPalette;
    static ComboBox *AddToolsetComboBox(const char *Hint, int Width);
    static BaseWidget *AddToolsetTexRect(const char *Hint, int Icon, int Texture, bool Highlight);
    static SimpleSlider *AddToolsetSlider(const char *Name, const char *Hint, int Width, int *Value, int Min, int Max);
    static SimpleSlider *AddToolsetSlider(const char *Name, const char *Hint, int Width, float *Value, float Min,
                                          float Max);
    static SimpleSlider *AddToolsetSlider11(const char *Name, const char *Hint, int Width, float *Value, float Min,
                                            float Max);
    static BaseWidget *AddToolsetBlank(int Width);
    static BaseWidget *AddToolsetDelimiter();
    static void AddToolsetFlipper(const char *Name);
    static BaseWidget *AddToolsetPenIcon(bool *Flag, const char *Hint);
    static BaseWidget *AddToolsetChecker(bool *Flag, const char *Name, const char *Hint);
    static BaseWidget *AddToolsetButton(const char *Name, const char *Hint);
    static BaseWidget *AddToolsetText(const char *Name, const char *Hint);
    static SimpleSlider *AddToolsetSpecularControls();
    static SimpleSlider *AddToolsetColorControls();
    static SimpleSlider *AddToolsetDeepControls(bool WithDepth);
    static void AddToolsetPenControls(bool WithSmoothing, bool WithFocal);
    static void AddToolsetChannelControl(int Channel);
    static void AddToolsetDependencyParams();
    // The parameter window "TOOL_PARAM<page>" showing Object's members; never null.
    static BaseWidget *AddToolClassPanel(const char *Caption, BaseClass *Object);
    static BaseWidget *CreateSeparateSlider(const char *Name, float *Value, float Min, float Max, float Scale);
    static void DestroyToolParam();
    static bool ToggleSlider(intptr_t Name);
    static int GetToolsetWidth();
    // Sets LeftToolsetWidth, IconSize, NCol and dlw; the number of icon tools of the page.
    static int CalcLeftToolsetWidth();
    static void CreateToolsBackground(int x);
    static void ClearToolset();
    static bool _DrawDelimiter();
    static int GetToolHeight();
    static BaseWidget *AddToolButton(int Icon, const char *Hint);
    static BaseWidget *AddToolHeader(const char *Name);
    // A tool button whose icon sits centred over a text menu (the answer).
    static TextMenu *AddTextMenu(int Icon, const char *Hint);
    // A header line in Root at (x, y) (AddHeader: x 0) as wide as the panel; y advances by its
    // height. Nothing (null) in the small-interface mode.
    static BaseWidget *AddLHeader(int x, int &y, const char *Name);
    static BaseWidget *AddHeader(int &y, const char *Name);
    static SimpleSlider *AddToolSlider(float Min, float Max, float *Value, uint32_t Colour, const char *Label,
                                       const char *Hint);
    static void AddText(BaseWidget *Container, const char *Name, int y);
    static bool OnPenPaint(intptr_t Flag);
    static bool OnBoolClick(intptr_t Flag);
    static bool ControlRLock();
    static bool ControlAbsDLock();
    static bool ToggleRLock();
    static bool ToggleAbsDLock();
    static bool SetupDependX();
    static bool OnFlipperPress(intptr_t Name);
    // The left tool panel (Container given by the shell) and its steps.
    static void CreateToolsPanel(BaseWidget *Container);
    static bool ActivateTool(int Index);
    static bool CheckCurrentTool(intptr_t Frame, int Index);
    static bool ChooseTool(int k);
    static bool SwitchTool(int k);
    static bool ActivateEnumMode(int Code);
    static bool CheckEnumMode(int c);
    static bool SetSelMode(int Item);
    static bool AssignPenType();
    static bool CheckIfToolAllowsRectSel();
    static bool SetFarSlColor();
    static bool ToggleColorUsage();
    static bool ControlColorEnable(intptr_t Veil);
    static bool VarParam(intptr_t Line, int Index);
    static void ProcessParamVariation();
    static void ProcessRChange();
    static bool SelectSymmetry(int t);
    // The layer menu's "SYMM_OP" lines on a layer (-1 the current one, 0 nothing): 0 duplicate
    // and mirror, 1 mirror, 2 copy blue to red, 3 red to blue; without the topological symmetry's
    // face pairs it asks to set them up and, on OK, activates "TopoSymmTool". False.
    static bool OperateSymm(int Layer, int Op);
    static bool KillLpress();
    // The main window's channel rows and switches.
    static void EnableChannelInterface(int Row, bool On);
    static bool ToggleChannel(int Channel);
    static bool PreventInterfacePaining();
    static bool SwitchBlackPanel(intptr_t Widget, int Kind);
    static bool DisableChannel(int Channel);

    // ---- the presets window and the conditions preview (app/panels: PresetsPanel.cpp and
    // ConditionsPreview.cpp; reached by the shell through cInterface_Services)
    static BaseWidget *Presets;
    // The sampled scene patch under the conditions window.
    static FillThumbnail &CPreview;
    static void CreatePresets();
    static bool ControlPresetsList();
    static bool DrawPresetItem(int k);
    static bool SelectPresetItem(int k);
    static bool AddPresetItem();
    static bool RenamePreset(int k);
    static bool MovePresetItemToTop(int k);
    static bool DeletePresetItem(int k);
    static bool ClearAllPresets();
    static bool StorePresets();
    static bool ReStorePresets();
    static void CreateConditionsPreview();
    static bool DrawConditionsPreview();
    static bool ToggleCondPreview();
    // Draw steps keeping sizes in step (all false): Target's width = the current widget's + d;
    // Target's height = the current widget's + d for d up to 16384, else the current widget's
    // + d - 32768 - Target's y; the current widget's width = Source's + d. Null targets and
    // sources are ignored.
    static bool AssignSizeX(intptr_t Target, int d);
    static bool AssignSizeY(intptr_t Target, int d);
    static bool AssignSizeXI(intptr_t Source, int d);

    // ---- the palette and the colour picker (app/panels, library app_panels: defined there)
    // The palette window and its grid (Palette.cpp); the steps answer 1 where a widget step
    // answers.
    static BaseWidget *ColorPicker;
    static ClassArray<_str> AcoList;
    static void CreatePalette();
    static bool SetupPalette();
    static bool OnPalItemDraw(int Index);
    static bool OnPalClick(int Index);
    static bool AddPaletteItem();
    static bool InsPalColor(intptr_t Grid);
    static bool DelPalColor(intptr_t Grid);
    static bool EditPalColor(intptr_t Grid);
    static bool LoadPalette();
    static bool SavePalette();
    static bool OnSelectPal();
    static bool OnSelectPal2(int Index);
    static bool OnPalResize();
    static bool StorePal();
    static bool RestorePal();
    static bool SaveShortPal();
    static bool LoadShortPal();
    // The colour picker (ColorPicker.cpp); Record is a ColorPickStruct.
    static void CreateColorPicker(BaseWidget *Host, struct ColorPickStruct *Record, bool WindowMode);
    static void CreatePicker();
    static bool DrawPickColor(intptr_t Record);
    static bool PickColorClick(intptr_t Record);
    static bool PickColorMove(intptr_t Record);
    static bool PickColor(intptr_t Record, int Kind);
    static bool CheckPickColor(intptr_t Record, int Kind);
    static bool ToggleRgbHsv(intptr_t Record);
    static bool ToggleRgbHsvControl(intptr_t Record, intptr_t Widget, int Group);
    static bool SetRGBHSVText(intptr_t Record);
    static bool AssignColor(intptr_t Record);
    static bool SetPickerRefresh(intptr_t Record);
    static bool CheckPickerRefresh(intptr_t Record);
    static bool SelectPickImage(intptr_t Record, int Choice);
    static bool PastePickImage(intptr_t Record);
    static bool ChannelChange(intptr_t Record, int Which);
    static void MovePicker(float dx, float dy);
    static void ScalePicker(float dx, float dy);
    static bool IsInColorPicker(int x, int y);
    static bool GetCurrColor(int Slot);
    static bool SelectColor(int Slot);
    static bool SetCorners(int First, int Second);
    static bool GetCurrSpecular();
    // ---- the pen, strip and mask pickers and the pen views (app/panels/PenPickers.h)
    static BaseWidget *PensPalette, *PenOptPalette, *StripsPalette, *MasksPalette;
    static void CreateStripMenu(BaseWidget *Parent, int &y);
    static void CreateMasksMenu(BaseWidget *Parent, int &y);
    static bool DrawPenSubmenu();
    // The "PenOpt" window's first draw step: the current shape's icon over its property panel,
    // rebuilt only when the count, size, icon size or current shape changes.
    static bool DrawPenOptions();
    static bool DrawPenStripSubmenu();
    static bool DrawPenMaskSubmenu();
    static bool DrawPenShapeSubmenu();
    static bool PenShapeTextureMenu(int Index);
    static bool PenStripTextureMenu(int Index);
    static bool PenMaskTextureMenu(int Index);
    static bool SelectPenShape(int Index);
    static bool SelectPenStrip(int Index);
    static bool SelectPenMask(int Index);
    static bool SelectCurrentMask(int Index);
    static bool DisableStrip();
    static bool DisableMask();
    static bool AddPenShape();
    static bool AddPenStrip();
    static bool AddPenMask();
    static bool DeletePen(int Index);
    static bool DeletePenGrp(int Index);
    static bool CloseCurPen();
    static bool DeleteStrip(int Index);
    static bool CloseCurStrip();
    static bool DeleteStripGrp(int Index);
    static bool DeleteMask(int Index);
    static bool RefreshPensPreviews();
    static bool RefreshStripsPreviews();
    static bool AssignIconSize(int Kind, int Size);
    static bool DeleteSetItem(int Index, int SetType);
    static bool SetPenShapeTexture();
    static bool SetPenStripTexture();
    static bool SetPenMaskTexture();
    static void DrawFullPenThumbnail(BasicPenShape *Shape, int x, int y, int AlignX, int AlignY);
    // ---- the materials list, channel menus and the material texture panel
    // (app/panels/Materials.h)
    static BaseWidget *MtlOpacity;
    static float PenOpacity;
    static bool CreateMtlList();
    static bool AssignMtlTexture(int Index, intptr_t Cell);
    static bool AddExistMtlFolder(int Kind, intptr_t Unused);
    static bool SelectCurrentMtl(int Index);
    static bool AddNewMtl();
    static bool DeleteMtl(int Index);
    static bool CloseCurMtl();
    static bool DisableMtl();
    static bool CreatePatternMenu(int Channel, intptr_t Host, int Shader);
    static bool CreateResizablePatternMenu(int Channel, intptr_t Panel, int Shader);
    static bool DisablePattern(int Channel);
    static bool SelectCurrentTexture(int Channel);
    static bool AssignPatternTexture(int Channel, intptr_t Widget);
    static bool SelectBlank(int Channel, int UseTexture);
    static bool DisableOpenTex();
    static bool OnOpacityChange();
    static BaseWidget *CreateDockableShadersPanel();
    // The shader and model picker frames' resize callbacks: the frame is rebuilt with one cell per
    // shader preview (the voxel library's OnShadersRsize).
    static void OnShadersRsize(BaseWidget *Frame);
    static void OnModelsRsize(BaseWidget *Frame);
    static BaseWidget *CreateMtlNavyControls(TexturePatternTransform *Transform, int x, int y, const char *Name);
    static void CreateMtlOpacityControl();
    static bool ToggleLockScale(int Unused);
    static bool ShowLockTex();
    static bool ShowHideTex();
    static void ShowHideTexOf(BaseWidget *Widget);
    static bool InvertMask();
    static bool FlipTexX();
    static bool FlipTexY();
    static bool ResetTex();
    // ---- library folders, pen packages and external pen editing (app/panels/PenFolders.h)
    static bool AddPenFolder(int SetType, BaseWidget *Line);
    static bool RenamePenFolder(int SetType, BaseWidget *Line, int Folder);
    static bool RemovePenFolder(int SetType, int Folder);
    static bool SelectPenFolder(int SetType, int Folder);
    static bool MoveBrushTo(int SetType, int Item, int Folder);
    static bool AddExistPenFolder(int SetType, BaseWidget *Line);
    static bool AddPackage(int SetType, BaseWidget *Line);
    static bool CreatePackage(int SetType, BaseWidget *Line);
    static bool SavePenToPSD(PatternPen *Pen);
    static bool LoadPenFromPSD(PatternPen *Pen);
    static bool ConnectPenToPS(PatternPen *Pen);
    static bool ConnectPenToPSTIF(PatternPen *Pen);
    // ---- the model picker (app/panels/ModelPicker.h)
    static int PrevModHash[2];
    static BaseWidget *CreateDockableModelsPanel(int Kind, bool ReplacePen);
    static bool DrawModelsSubmenu(int Kind);
    static bool DrawModelPreview(int Index, int Kind);
    static bool SelectModel(int Index, int Kind);
    static bool RenameSetItem(int Index, int SetType);

    // ---- the start screen (StartScreen.cpp)
    // The thumbnail textures of the rows voxel sculpting, per-pixel painting and subdivided-
    // mesh painting, freed when the start screen closes.
    static DynArray<int> Thumbs[3];
    // Nothing when the option is off or the viewport is below 850 x 500.
    static void CreateThumbnails();
    // Codes 200 + i voxel sample i, 100 + i per-pixel sample i, i subdivided-mesh sample i;
    // false when a file dialog was cancelled (the start screen stays).
    bool SelectThumbnail(int Code);
    static void CloseThumbnails();
    bool ChooseComboTheme();
    bool CheckCurrTmMode(int Mode);

    // ---- the pie menu and the quick panel (QuickMenu.cpp)
    // The pie menu on tool page 0, else the quick panel, at the cursor; null when refused
    // (within 200 ms of the last opening or drawing of one).
    static BaseWidget *ShowSpaceMenuEx();
    // The show-panel command of the Window menu; false.
    bool ShowSomeMenu(int Code);
    void DestroyCircle();
    bool ClickCircle();
    bool CircleRMB();
    bool CircleRMBUP();
    void DestroyRect();

    // ---- hotkeys and the mouse wheel (Hotkeys.cpp)
    // The root's key callbacks: the bound widget's left-button callbacks run; END over a "$"
    // widget opens the definition prompt, BACK removes its key (Remove forces removal).
    bool OnHotkey();
    bool OnHotkeyDefinition(int Remove);
    // The prompt's key callback: modifiers alone keep it, Esc assigns nothing.
    bool DefHotkey();
    // Once per frame: the wheel's notches change the pen parameter the options choose. True.
    bool OnMousewheel();

    // ---- small commands (SmallCommands.cpp)
    // Category 255: Tool 0 undoes, 1 redoes; else tool Tool performs Command. True.
    static bool DoComm(int Tool, int Command, int Category);
    // Ctrl+Z undoes, Ctrl+Y redoes; true when it acted.
    static bool OnUndoRequest();
    static bool ToggeleWireframe();
    // ViewLoPoly 0 -> 1 -> 2 -> 0, each with its banner.
    static bool ToggeleLopoly();
    static bool ToggleFreezeVievType();

    // ---- the grid navigator (Grid2D.cpp)
    static void CreateGridNavigator();
    // Draw callback: the navigator at the top right corner of the free dock area.
    void SetGridNavyPos();

    // ---- the pages bar and the tools dock header (PageTabs.cpp)
    // Builds the "PAGES" bar over the empty dock area, or keeps it when nothing it shows
    // changed (EDockHash holds the signature of the last build).
    static void CreateEmptyDockHeader();
    // Stores the current page's layout, makes Page current and applies its layout. True.
    bool ChooseGlobalPage(int Page);
    // Draw callback of the tools background: the interface colour left of, above and below
    // the widget. False.
    bool DrawInvFrameRect();

    // ---- layouts, workspaces, hotkey files and folders (Layouts.cpp); the results are 0
    static int WindowCmd(int Code);
    static int Browse(int Code);
    bool ShowOptions();
    bool SelLang(int Index);

    // ---- the top menus (TopMenus.cpp)
    // Fills the drop-down of the header whose text key is Key (cInterface_Services::FillTopMenu's
    // default).
    static void FillTopMenu(const char *Key, TextMenu *Menu);
    // Each adds its header at xm and fills its menu; the File menu first recomputes isNew.
    static void CreateFileMenu();
    static void CreateEditMenu();
    static void CreateViewMenu();
    static void CreateWindowMenu();
    static void CreateTexturesMenu();
    static void CreateSymmMenu();
    static void CreateLayerMenu();
    static void CreateFreezeMenu();
    static void CreateHideMenu();
    static void CreateHelpMenu();
    // Nothing unless the language file has a text for "@ADV_MENU1".
    static void CreateExtraMenu();
    // 0 the manual, 1 the community page, 2 the update page, 3 the about box, 256 + i the
    // Extra menu's address i; only http and https addresses are opened. True.
    bool ShowHelp(int Type);
    // Draw callback of the hi-poly export lines: the line's text with the face count times 4,
    // 16 or 64 (n 0, 1, 2) in thousands. False.
    bool SetHPText(int n);
    // The normal-map export switches (saved with the options), at most one of them set.
    static bool &SaveSpecInNM, &SaveDispInNM, &DontUseAnphaInNM, &DontUseAnphaAtAll;
    // The floating pen sliders of the Window menu.
    static BaseWidget *DepthSlider, *RadiusSlider, *AngleSlider, *SmoothSlider, *OpacitySlider, *SpecularSlider,
        *SpecOpcSlider;
    bool ImportImagePlane();
    // The lines' commands that live above the shell: each runs its entry of cMenu_Services
    // (MenuServices.h) and answers that.
#define PELM_MENU_MEMBER0(Name) bool Name();
#define PELM_MENU_MEMBER1(Name) bool Name(int);
    PELM_MENU_COMMANDS0(PELM_MENU_MEMBER0)
    PELM_MENU_COMMANDS1(PELM_MENU_MEMBER1)
#undef PELM_MENU_MEMBER0
#undef PELM_MENU_MEMBER1

    // ---- the texture preview (defined in app/files/TexPreview.cpp)
    // Wireframe (0 none, 1 base faces, 2 all), the window being resized, the pattern
    // preview's extended operation switch. The texture shown and its view are CurViewRT
    // (ScreenProjection.h) and CurTexView (ViewOperations.h).
    static int DrawWF;
    static BaseWidget *BASETF;
    static bool ExtendedMtlOp;
    // Builds or rebuilds the preview window (its pointer into *Window); nothing without a
    // paint texture.
    void CreateTexPreview(int Texture, const char *Name, int Shader, BaseWidget **Window);
    bool OnTexResize();
    static bool IsInTexPreview(int x, int y);
    // Pan by a mouse move and zoom by exp((d.y - d.x) / 200).
    static void MoveTexPreview(comms::cVec2 d);
    static void ScaleTexPreview(comms::cVec2 d);
    bool MoveTexPreview();
    bool AssignTexture();
    bool DrawWires();
    bool TPOnLMB();
    bool ActivateTexPrv();
    bool OnLMB_TexView();
    bool TexPreviewKeydown();
    bool TexPreviewReset();
    bool TexPreviewWire();
    bool ShowHowtoUseTP();
    bool ChooseRT();
    bool SelectRT();
    bool ToggleTexPreview(int Mode);
    void CloseTexPreview();
    bool CaptureTexVSlider();
    bool PaintTexVSlider();
    void TexPreviewScale(int Percent);
    // Applies the pending view choice GeneralPen::ViewType and clears it: 0 to 2 show the
    // preview with that texture view, 3 to 8 freeze the view and choose ShadeMode 0 to 5.
    void ViewTextures();

    // ---- the layers panel and the layer commands (defined in app/files/LayersPanel.cpp and
    // LayerCommands.cpp; see app/files/LayersPanel.h). The control mirror: each value shown by
    // the panel, with its shadow ("1") holding what was last written to or read from the
    // current layer record.
    static float LayerBrightness, LayerBrightness1, LayerContrast, LayerContrast1, LayerSpecBrightness,
        LayerSpecBrightness1, LayerSpecContrast, LayerSpecContrast1, EmbossPower, EmbossPower1, ColorOpacity,
        ColorOpacity1, GeometryModulator, GeometryModulator1;
    static bool LockLayerTransp, LockLayerTransp1, InverseLinkage, InverseLinkage1;
    static int LayerColorOp, LayerColorOp1, LayerDepthOp, LayerDepthOp1, LinkedLayer, LinkedLayer1, prevLOHASH;
    // Makes the "Layers" and "Blending" windows once; the "Layers" window.
    static BaseWidget *CreateLayersInterface();
    // The per-frame update: each window is rebuilt when its signature changed.
    static void DrawLayersInterface();
    bool ControlLayerStateChange();
    bool ToggleLayerVisibility(int ID);
    bool ControlLayerBackground(int ID);
    bool ControlVisibleLayer(int ID);
    bool ControlLayerName(int Index);
    bool LayerStartMove();
    bool LayerEndMove();
    static void WarnPaintiongOnInvisibleLayer();
    // Faces of the object are shown exactly when it and their material are visible.
    static void OnToggleVisibility(int Object);
    bool AssignCurLayerName();
    bool OnLinkChange();
    bool OnLinkPaint();
    bool MoveLayerUp(int ID);
    bool MoveLayerDown(int ID);
    bool FreezeTr(int ID, int Inverse);
    bool ClickOnLayer(int ID);
    bool RenameLayer(int Index);
    bool PlaceLayer();
    bool TrashLayer();

private:
    PenInterface() = default;
};

// The floating warning banner shows until this time (ms) + 3 s; -1 never.
extern int LastWarnTime;
// The drop menu's end condition: a line was chosen.
bool WhenEndDropCycle();
// Special hints (text holding "@@@"): drawn at (x, y) with size (w, h), and their size.
void HandleSpecificHints(int x, int y, int w, int h, const char *Hint);
void GetSpecificHintRect(const char *Hint, int &w, int &h);
// The top of the warning banner on a screen H pixels high.
int WarnBannerTop(int H);
// Installs the shell into the widget layers' hooks (roots, menu height, special hints). The
// program's entry point makes the frame build the interface (ShellSteps::CreatePenInterface),
// so that programs started by tests keep the steps they set.
void PenInterface_InstallHooks();
