// The plug-ins of the voxel sculpt tool. A VoxelExtension is an extra mode of the tool: it is
// listed in the tool's mode lists where it says, receives the tool's input, frames and stroke
// steps while its mode is current, may answer the tool's navigation questions and stores its
// own chunks in the scene file after the tool's two. A MainMenuExtension adds command lines to
// the "Voxels" menu and to a voxel layer's context menu. The defaults below are the answers of
// an extension that asks for nothing.
//
// Registries: VoxelExts and VoxelMenuExts own what is registered, in registration order, until
// the process ends. An extension's mode is 187 plus the number registered before it and never
// changes; modes 0 .. 186 belong to the tool. VoxelExtension::Current is null or the
// registered extension whose mode is the tool's current mode; only
// VoxelSculptTool::SetCurrentMode changes it. Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/render/Rct.h"

class BinStream;
class BaseWidget;
class VoxTreeBranch;

// The first mode number of extensions.
constexpr int FirstVoxelExtMode = 187;

class VoxelExtension : public BaseClass {
public:
    PELM_CLASS_BASICS(VoxelExtension)
    ~VoxelExtension() override = default;
    // The text key of the extension's entry in the mode lists ("???").
    virtual const char *GetID() { return "???"; }
    // The mode after which the entry stands in the volume list / the surface list (0).
    virtual int GetPrevVoxelTool() { return 0; }
    virtual int GetPrevSurfaceTool() { return 0; }
    // Listed in the volume-mode and surface-mode lists (true). While the extension is current
    // the second also makes the tool treat its mode as a surface mode.
    virtual bool PresentInVoxelTools() { return true; }
    virtual bool PresentInSurfaceTools() { return true; }
    // True: the extension built the toolset row (false).
    virtual bool CreateToolset() { return false; }
    // True: the extension built the option panel. The default adds a panel of the extension's
    // own editable members (mask 7) under "VOX_SCULPT_TOOL" when it has any, else answers false.
    virtual bool CreateInterface(BaseWidget *Panel);
    // Every frame while current (nothing).
    virtual void Process() {}
    // Input while current; true consumes the event (false).
    virtual bool OnLMB_Down() { return false; }
    virtual bool OnLMB_Up() { return false; }
    virtual bool OnMMB_Down() { return false; }
    virtual bool OnMMB_Up() { return false; }
    virtual bool OnRMB_Down() { return false; }
    virtual bool OnRMB_Up() { return false; }
    virtual bool OnKey(char) { return false; }
    // The tool's answers while current (true, true, true, false).
    virtual bool AllowMMBNavigation() { return true; }
    virtual bool AllowRMBNavigation() { return true; }
    virtual bool AllowRadisRMBControl() { return true; }
    virtual bool CanDrawInFreeSpace() { return false; }
    // The mode became current / stops being current; the scene is being cleared (nothing).
    virtual void OnActivate() {}
    virtual void OnDeActivate() {}
    virtual void OnClear() {}
    // Not consulted by the tool (false).
    virtual bool DisableRadiusVariation() { return false; }
    // The tool's answers while current (false, false, true, false); true from
    // OnRectSelectionEnd consumes the finished rectangle.
    virtual bool DrawOnPlane() { return false; }
    virtual bool OnRectSelectionEnd(Rct) { return false; }
    virtual bool AllowRectSelection() { return true; }
    virtual bool AllowDrag() { return false; }
    // Every stroke step while current (nothing).
    virtual void OnDraw() {}
    // The stroke path: 1 or 2 a trajectory (extrusion / airbrush), else plain points (0).
    virtual int NeedTrajectory() { return 0; }
    // The current object builds its cross-cell vertex indexing before each Process (true).
    virtual bool NeedGlobalIndexing() { return true; }
    // Scene-file chunks of the extension (0), the tag of chunk Index (0: none).
    virtual int GetNumSaveChunks() { return 0; }
    virtual unsigned int GetSaveMagic(int) { return 0; }
    // Reads or writes chunk Index (nothing).
    virtual void LoadData(int, BinStream &) {}
    virtual void SaveData(int, BinStream &) {}

    // Gives Ext the next mode number and appends it to VoxelExts, which owns it from then on.
    // A null extension is ignored.
    static void Register(VoxelExtension *Ext);
    // The extension of the current mode, or null.
    static VoxelExtension *Current;

    // 187 plus the number of extensions registered before this one; 0 until registered.
    int ModeID = 0;
};

class MainMenuExtension : public BaseClass {
public:
    PELM_CLASS_BASICS(MainMenuExtension)
    ~MainMenuExtension() override = default;
    // The number of command lines (0), the caption and hint keys of line Index ("???").
    virtual int GetNumLines() { return 0; }
    virtual const char *GetID(int) { return "???"; }
    virtual const char *GetHint(int) { return "???"; }
    // The key of a submenu holding the lines; null puts them into the menu itself (null).
    virtual const char *GetSubmenuID() { return nullptr; }
    // The menu the lines belong to ("Voxels").
    virtual const char *GetHostMenu() { return "Voxels"; }
    // The lines appear in a voxel layer's context menu / in the main menu (false, false).
    virtual bool IsInRMBMenu() { return false; }
    virtual bool IsInMainMenu() { return false; }
    // Runs the command of line Index (nothing).
    virtual void Perform(int) {}

    // Appends Ext to VoxelMenuExts, which owns it from then on. A null extension is ignored.
    static void Register(MainMenuExtension *Ext);
};

extern ClassArray<VoxelExtension> VoxelExts;
extern ClassArray<MainMenuExtension> VoxelMenuExts;

// Registers the built-in extension (MeshInVCellSaver) on the first call; later calls do nothing.
void RegisterVoxelExtensions();
// Deletes every registered extension, clears Current and re-arms the built-in registration, as
// at start-up (tests start from it).
void ResetVoxelExtensions();
// Inserts the registered extensions into a mode list (entries: name and value, headers
// negative): each listed extension goes right after the first entry whose value is its
// predecessor (the surface one when Surface and PresentInSurfaceTools, else the volume one when
// Voxel and PresentInVoxelTools); one without a predecessor in the list is left out. So
// extensions naming the same predecessor stand last-registered first. Registers the built-in
// extension first.
void InsertExtsInEnum(Enumerator *List, bool Voxel, bool Surface);

// The scene-file chunks of all extensions together.
int VoxelExtSaveChunks();
// The extension that stores extension chunk Index (0 for the first chunk after the tool's own)
// with its local index; null (Local -1) when Index is negative or past the last.
VoxelExtension *VoxelExtForChunk(int Index, int &Local);

// One line of a menu extension to be shown.
struct VoxelMenuExtLine {
    MainMenuExtension *Ext;
    int Line;
    // The submenu key the line goes into; null for the menu itself.
    const char *Submenu;
    // A separator comes before the line.
    bool Separator;
};

// The lines of VoxelMenuExts that a menu shows, in order: those of extensions whose host is
// Host (exact) and whose submenu key contains Include and lacks Exclude (each null for no
// test; a null key passes an exclusion and fails an inclusion), taking the main-menu lines
// when Layer is false and the context-menu lines when it is true. An extension's lines go into
// its submenu when it has one and no Include was given, else into the menu itself, after a
// separator when Separator is set and this is the main menu.
void CollectVoxelMenuExtLines(const char *Host, bool Layer, const char *Include, const char *Exclude, bool Separator,
                              DynArray<VoxelMenuExtLine> &Out);
// Runs a chosen line: the layer (may be null) becomes current first.
void PerformVoxelMenuExtLine(const VoxelMenuExtLine &Line, VoxTreeBranch *Layer);
