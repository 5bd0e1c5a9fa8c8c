// The services of the layers above the tool framework that it calls: the shell's interface
// widgets and pages, the tool panels' standard controls, the options' tool presets, the pens'
// cube-map preview and the window title. Each is a function pointer whose default is inert
// (no widget exists, nothing is added or stored), so that tools work before anything is
// installed; the providing subsystem installs its function at start-up, tests install
// recording ones. Defaults that do something:
//   ChooseGlobalPage         sets BasicTool::CurrentPage
//   GetToolsetWidth          the summed width of the strip's shown, live children
//   RefreshHotkeysAssignment the interface framework's ::RefreshHotkeysAssignment
//   SetWindowTitle           comms::cMain_SetWindowTitle
//   DrawProgress             DrawProgressBox (Progress.h)
//   GlobalCubemapPreview     the pens' cube-map preview (MaterialPreview.h)
//   ExtendedMtlOp, ExtendedMtlOpState  flags of this table
//
// Main thread only.
#pragma once

#include "app/core/DynArray.h"

class BaseClass;
class BaseWidget;
class BasicFileDialog;
class DString;
class NavyAcceptor;
class TexturePattern;
struct ModPointInfo;
struct ModPointInfoPL;
struct ProgressBox;
struct OneSelPoint;
struct Rct;

namespace comms {
class cImage;
class cMat3;
class cVec2;
class cVec3;
} // namespace comms

// The options the brush cursor and its messages read (colours 0xAARRGGBB; message kinds are
// ShowPenMessage types, 0 none).
struct PenCursorOptions {
    bool HidePenConstantlyInCapsMode = false;
    bool ShowCentralSpotInCapsMode = true;
    bool ShowPenShape = true;
    bool ShowPenAlpha = true;
    unsigned int PenShapeColor = 0xFFFF0000u;
    unsigned int PenShapeColorWithCTRL = 0xFF0000FFu;
    unsigned int PenShapeColorWithSHIFT = 0xFF00FF00u;
    unsigned int PenCircleColor = 0xFFFFFF00u;
    int MessageAbovePen = 0;
    int MessageBelowPen = 0;
    unsigned int MessagesColor = 0xFFFF0000u;
};

struct cTool_Services {
    // ---- application shell
    // The interface root, the tool panel and the tool parameter strip; null until the
    // interface is built.
    static BaseWidget *(*Root)();
    static BaseWidget *(*ToolPanel)();
    static BaseWidget *(*Toolset)();
    // Shows the page of the main window (stores and restores its dock layout).
    static void (*ChooseGlobalPage)(int Page);
    // Rebuilds the dock header (after EDockHash is set to -1).
    static void (*CreateEmptyDockHeader)();
    static void (*AddToolsetCameraParams)();
    // A screen position of the UV view to UV coordinates, in place.
    static void (*SToUV)(comms::cVec2 &Point);
    // The rotation pivot of the viewer. Default the origin.
    static comms::cVec3 (*WorldCenter)();
    // How the stroke collects its points: 0 the spatial search, otherwise the flood fill.
    // Default 1.
    static int (*PickVertMode)();

    // ---- tool panels
    // Closes the tool parameter windows under the interface root.
    static void (*DestroyToolParam)();
    static int (*GetToolsetWidth)();
    static void (*AddToolsetPenControls)(bool First, bool Second);
    static void (*AddToolsetChannelControl)(int Channel);
    static void (*AddToolsetDeepControls)(bool Flag);
    static void (*AddToolsetColorControls)();
    static void (*AddToolsetSpecularControls)();
    // A flipper that folds the tool-bar controls after it under Key; a slider titled Key with
    // the hint key Hint, Width pixels wide, bound to Value (which must outlive the tool bar)
    // over Min..Max; a text line with its hint; an empty gap of Width pixels. Defaults: nothing.
    static void (*AddToolsetFlipper)(const char *Key);
    static void (*AddToolsetSlider)(const char *Key, const char *Hint, int Width, float *Value, float Min, float Max);
    static void (*AddToolsetText)(const char *Key, const char *Hint);
    static void (*AddToolsetBlank)(int Width);
    // Shows a pen colour (blue, green, red 0..1) in the colour picker's slot 0 or 1.
    static void (*SetPickerColor)(int Slot, const comms::cVec3 &Color);

    // ---- options
    // The open flag of a collapsible slider group, made open on first use; with PerPage the
    // key is Name followed by the current tool page's number. The flag stays valid until the
    // options are read again. Default: null (no store; callers show the group open).
    static bool *(*GetSliderState)(const char *Name, bool PerPage);
    // Key bindings of commands, by text id (exact, case-sensitive, maybe with a page tag).
    // Binds the key to ID (first removing ID's binding when Replace); Firm bindings cannot be
    // given to another command. Default: nothing.
    static void (*AddHotKey)(const char *ID, int Code, bool Shift, bool Ctrl, bool Alt, bool Firm, bool Replace);
    // Removes ID's first binding. Default: nothing.
    static void (*DeleteHotKey)(const char *ID);
    // The key bound to ID and its modifiers as widget hotkey bits (HotKeyShift, HotKeyAlt,
    // HotKeyCtrl); false when ID has none. Default: false.
    static bool (*GetHotKey)(const char *ID, int &Code, unsigned &Flags2);
    // The id of the command the key runs on the current tool page; null when unbound. The text
    // lives until the binding changes. Default: null.
    static const char *(*GetHotKeyCommand)(int Code, bool Shift, bool Ctrl, bool Alt);
    // Registers a default binding: false when ID or the key is bound already. Default: false.
    static bool (*CheckHotKeyRegistration)(const char *ID, int Code, bool Shift, bool Ctrl, bool Alt);
    // Keeps the pen settings as the named tool's preset; loads them back.
    static void (*StoreToolPreset)(const char *Name);
    static void (*ActivateToolPreset)(const char *Name);
    static void (*RefreshHotkeysAssignment)(BaseWidget *Root);
    // Loads the brush presets of the data file into the presets manager, replacing its list
    // when Replace is set.
    static void (*LoadPresets)(const char *File, bool Replace);

    // ---- pens
    // The brush cursor's options. Default: the options' values at program load.
    static PenCursorOptions (*PenCursor)();
    // The whole-screen widget's cursor kind (9 the pen, -2 hidden). Default: nothing.
    static void (*SetWholeScreenCursor)(int Kind);
    // The interface's white texture; -1 (the default) when none.
    static int (*WhiteTexture)();
    // True when the cube-map preview draws the mesh itself (DrawMesh then draws nothing).
    static bool (*GlobalCubemapPreview)();

    // ---- tool panels: the material panel's state that the material preview reads and writes
    // The opacity of the material preview, 0..1. Default 0.3.
    static float (*PenOpacity)();
    // 0 while the material pattern is the navigation target of the panel, else the stencil.
    // Default 0.
    static int (*MtlNavyType)();
    // The panel's extended-opacity switch and the state its control was built for.
    static bool *(*ExtendedMtlOp)();
    static bool *(*ExtendedMtlOpState)();
    // Rebuilds the material opacity control; shows or hides it; whether it shows. Defaults:
    // nothing, nothing, hidden.
    static void (*CreateMtlOpacityControl)();
    static void (*SetMtlOpacityVisible)(bool Visible);
    static bool (*MtlOpacityVisible)();
    // Brings a material pattern's colour adjustment (and texture) up to the panel's values; a
    // null pattern is ignored. Default: nothing.
    static void (*ProcessDeltas)(TexturePattern *Pattern);

    // ---- progress display
    static void (*SetWindowTitle)(const char *Title);
    static void (*DrawProgress)(const ProgressBox &Box);

    // ---- topological symmetry of the paint tools: the mirror of the picked mesh region
    // Builds the transform from the current pick; false when the topology gives none (the
    // default: no transform).
    static bool (*SymmCreateFromPick)();
    // The rotation that maps the neighbourhood of the point to its counterpart. Default identity.
    static comms::cMat3 (*SymmGetRotation)(const comms::cVec3 &Point);
    // The point's counterpart, and a vector at the point mapped across. Defaults: unchanged.
    static comms::cVec3 (*SymmTransformPt)(const comms::cVec3 &Point);
    static comms::cVec3 (*SymmTransformVec)(const comms::cVec3 &Point, const comms::cVec3 &Vec);

    // ---- the current voxel object of the voxel engine, for the stroke trajectory. Defaults: no
    // object, scale 1, points and normals unchanged.
    static bool (*HaveCurVObj)();
    // The object's uniform scale.
    static float (*CurVObjScale)();
    // A world point into object space (the object's inverse matrix).
    static comms::cVec3 (*CurVObjPointInv)(const comms::cVec3 &Point);
    // A world direction into object space, normalised.
    static comms::cVec3 (*CurVObjTransformNrmInv)(const comms::cVec3 &Vec);
    // Puts the current object back as the running stroke found it. Default: nothing.
    static void (*RestoreCurVObjFromBackup)();

    // ---- paint tools: the pen kernels' dependence of a weight on the point's existing colour
    // or depth (GeneralPen::DepthOnColorDependence); safe on the face workers. Defaults: the
    // weight unchanged.
    static void (*OperateDependence)(float &Weight, ModPointInfo &Point);
    static void (*OperateDependencePL)(float &Weight, ModPointInfoPL &Texel);

    // ---- fill tool: the texture coordinates of a grid point or a texel, for
    // GlobalModificator::Prepare; safe on the face workers. Defaults: (0, 0).
    static comms::cVec2 (*GetUVfrmPI)(const ModPointInfo &Point);
    static comms::cVec2 (*GetUVfrmPIPL)(const ModPointInfoPL &Texel);

    // ---- paint tools: forgets the dependence weighting of the last stroke (the frame calls
    // it while the left button is up)
    static void (*ClearDepHash)();

    // ---- materials and their projection
    // The folder remembered under Key replaces Folder; MemFolderState remembers one.
    // Defaults: Folder unchanged; nothing remembered.
    static void (*RememFolderState)(const char *Key, DString &Folder);
    static void (*MemFolderState)(const char *Key, const DString &Folder);
    // Shows the open dialog starting in Folder; true when a file was chosen (its path in the
    // dialog, its folder in Folder). Default: the interface's file dialog
    // (ButtonManagerHooks::ShowFileDialog).
    static bool (*ShowFileDialog)(BasicFileDialog &Dialog, DString &Folder);
    // The object the navigation control steers; null (the default) when none.
    static NavyAcceptor *(*TP_Global)();
    // A texel position of the UV view's render target to the UV view's screen, in place.
    // Default: unchanged.
    static void (*UVSToS)(comms::cVec3 &Point);

    // ---- fill and curve tools: traces the image's contours into Points, fitted into the
    // rectangle, each contour's last point marked. Default: nothing added, and a log line that
    // images cannot be traced yet.
    static void (*ConvertPicToContour)(comms::cImage &Image, DynArray<OneSelPoint, 15> &Points, const Rct &Target);

    // ---- application shell: a fading banner near the top of the viewport showing Text, its
    // display lengthened by Milliseconds. Default: nothing.
    static void (*ShowFloatingWarning)(const char *Text, int Milliseconds);

    // ---- file commands and layers panel: the floating warning that the stroke paints on a
    // hidden layer (shown when the user's option for it is on). Default: nothing.
    static void (*WarnPaintiongOnInvisibleLayer)();

    // ---- the pen-operation tools: the shell's tablet eraser end of this frame, the fill tool's
    // pattern handed to the pen kernels (or cleared) and the eraser tool's frame step. Defaults:
    // not pressed, nothing, nothing.
    static bool (*EraserPressed)();
    static void (*ProcessFillUsage)();
    static void (*EraserProcess)();
    // The fill tool's option to lend its pattern to the other tools, for binding as a member;
    // default: a flag of this table, false.
    static bool *(*UseFillInOtherTools)();
    // The pick tool's options, for binding as members: 0 "PickFromAllLayers", 1 "PickDepthToo",
    // 2 "PickFromCentralPoint"; another number gives null. Default: flags of this table,
    // false, true, true.
    static bool *(*PickOption)(int Which);
    // Adds to the tool panel a panel titled by the key showing the tool's reflected members;
    // default: none (null).
    static BaseWidget *(*AddToolClassPanel)(const char *TitleKey, BaseClass *Tool);

    // ---- options and shell: the camera shortcuts' material presets and projection.
    // TakeShortcutPreset makes a preset of the current brush through the preset manager, takes
    // it out of the manager's list with only its material switch set (the current-tool switch
    // kept) and hands it to the caller, who owns it; null (the default) when none was made.
    // ApplyShortcutPreset activates such a preset as the manager's own list entry would be;
    // the caller keeps it. NewShortcutPreset is an empty preset for a shortcut read from a
    // file, owned by the caller; null (the default) when no preset class is installed.
    // SetOrthoCamera sets the shell's camera button (orthographic or not). Defaults: nothing.
    static BaseClass *(*TakeShortcutPreset)();
    static void (*ApplyShortcutPreset)(BaseClass *Preset);
    static BaseClass *(*NewShortcutPreset)();
    static void (*SetOrthoCamera)(bool Ortho);

    // ---- the UV view: the 2D transform handle drawn centred on (x, y) in tree pixels, answering
    // the part under the cursor (-1 none, 0 move .. 4 rotate); the view's screen rectangle, of
    // width 0 when no view is shown. Defaults: nothing drawn and -1; the empty rectangle.
    static int (*Draw2DHandler)(int x, int y);
    static Rct (*GetUvPrvRect)();

    // ---- the spline's numeric editor: a modal box with the text " ", OK and Cancel and the
    // panel of Object's members, which the user edits in place; the 1-based button pressed, 0
    // when the box could not be shown. Default: the interface's ShowModalMessageBox.
    static int (*EditObjectBox)(BaseClass *Object);

    // Puts every pointer back to its default.
    static void ResetAll();
};
