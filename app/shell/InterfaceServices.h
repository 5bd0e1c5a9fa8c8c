// The builders and callbacks of the subsystems above the shell (file commands and layers panel,
// tool panels, options' dock layout, the start screen, the menus' contents, the hotkey
// dispatch) that the main interface's construction calls. Each is a function pointer whose
// default builds nothing and answers false, so that the interface is built before those
// subsystems exist; each installs its function at start-up, tests install recording ones.
// Widget slots passed by address are the interface's static members. Main thread only.
#pragma once

class BaseWidget;
class TextMenu;

struct cInterface_Services {
    // ---- start-up steps of the interface
    static void (*TestFileAccess)();
    // The texture preview window of the scene's colour texture, named Name, drawn with Shader,
    // stored into *Slot.
    static void (*CreateTexPreview)(BaseWidget **Slot, const char *Name, const char *Shader);
    static void (*CreatePresets)();
    static void (*CreateNavyBar)();
    static void (*CreatePalette)();
    static void (*CreateMtlOpacityControl)();
    // Add their menus to Parent from the running position y, which they advance.
    static void (*CreateStripMenu)(BaseWidget *Parent, int &y);
    static void (*CreateMasksMenu)(BaseWidget *Parent, int &y);
    // Fills the current widget (BaseWidget::CurrentWidget) with the material list; also its
    // draw callback, so it refreshes itself.
    static void (*CreateMtlList)();
    static void (*CreateConditionsPreview)();
    static void (*ClearConditionsPreview)();
    static void (*CreatePicker)();
    static void (*CreateGridNavigator)();
    // Sets PenInterface::LeftToolsetWidth.
    static void (*CalcLeftToolsetWidth)();
    static void (*CreateToolsBackground)(int x);
    // Fills the left tools panel's container (the page's tool icons or sub-modes).
    static void (*CreateToolsPanel)(BaseWidget *Container);
    static void (*RestoreLayout)();
    static void (*CreateThumbnails)();
    // ---- the top menu bar
    // Fills the drop-down of the header whose text key is Key ("FILE", "COMMANDS", "VIEW",
    // "Textures", "SYMMETRY", "LAYERS", "Freeze", "Hide", "Windows", "Help", "@ADV_MENU1").
    // Default: the shell's own menus (PenInterface::FillTopMenu); tests record instead.
    static void (*FillTopMenu)(const char *Key, TextMenu *Menu);
    static void (*CreateLayersInterface)();
    static void (*AddToolsetDependencyParams)();
    // ---- callbacks the interface attaches (answers as the widget callbacks answer)
    static bool (*OnDropRef)();
    // The reference-image button's file drop.
    static bool (*OnDropReference)();
    static bool (*ToggleChannel)(int Channel);
    static bool (*PreventInterfacePaining)();
    static bool (*ControlInvLayerWarning)();
    static bool (*OnHotkey)();
    static bool (*OnHotkeyDefinition)(int Mode);
    // Runs command Command of tool Tool (category 255: undo for Tool 0, redo for 1).
    static bool (*DoComm)(int Tool, int Command, int Category);
    // The full thumbnail of a pen shape or strip in (x, y, w, h).
    static void (*DrawFullPenThumbnail)(void *Shape, int x, int y, int w, int h);

    // ---- the measuring tool's units
    // Value (scene units) with Precision decimals and the unit's name into Out (Size bytes).
    // Default: the number alone.
    static void (*PrintUnit)(float Value, int Precision, char *Out, int Size);
    // The unit lengths are shown in ("DstValues", an index into "METRICS"). Default: a value
    // this table keeps, 0 at first.
    static int (*GetDstUnit)();
    static void (*SetDstUnit)(int Unit);

    // Puts every pointer back to its default.
    static void ResetAll();
};
