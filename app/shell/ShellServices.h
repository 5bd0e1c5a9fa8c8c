// The services of the subsystems above the shell that its frame calls: the file commands and
// layers panel, the tool panels, the options' layout keys, the editing tools' exchange with an
// external image editor, and the voxel benchmark automation. Each is a function pointer whose
// default does nothing (every channel button stays as it is), so that the frame runs before
// those subsystems exist; each installs its function at start-up, tests install recording
// ones. Main thread only.
#pragma once

class BaseClass;
class BaseWidget;
class BasicFileDialog;
class DString;

namespace comms {
class cStr;
}

struct cShell_Services {
    // ---- file commands and layers panel
    // Handles the exchange folder of external applications.
    static void (*ProcessExternalFiles)();
    // Enables or disables channel button Button (0, 1, 3, 4, 5) of the interface.
    static void (*EnableChannelInterface)(int Button, bool Enable);
    // Brings the layers panel up to date.
    static void (*DrawLayersInterface)();
    // The scene and mesh import commands behind PenInterface's members of the same names.
    // Defaults: dialogs cancelled (false), commands doing nothing.
    static bool (*ShowFileDialog)(BasicFileDialog &Dialog, DString &Folder);
    static bool (*LoadObjectDialog)(comms::cStr &Path);
    static bool (*SaveObjectDialog)(comms::cStr &Path);
    static bool (*SaveMesh)();
    static void (*FastSaveMesh)();
    static void (*SaveMeshIncrementally)();
    static void (*ClearScene)();
    static void (*OpenMesh)();
    static void (*OpenElement)();
    static void (*OpenObj)(int Mode);
    static void (*OpenDPObj)(int Merge);
    static void (*OpenRefObj)(int Merge);
    static void (*OpenUV)();
    static void (*ApplyHPMesh)();
    static void (*SetupSubpatches)();

    // ---- tool panels
    // Applies the pen-parameter variation of the frame.
    static void (*ProcessParamVariation)();
    // Moves a panel (the colour texture preview) to its place and shows it.
    static void (*AutoShift)(BaseWidget *Panel);

    // ---- editing tools: the freeze tool's frozen-view flag
    static void (*SetFeezeView)(bool Frozen);

    // ---- options: Ctrl+Alt+Shift+S stores, Ctrl+Alt+Shift+L restores the dock layout
    static void (*TestLayoutStoring)();

    // ---- editing tools: polls the exchange files of the external image editor
    static void (*ConnectorProcess)();

    // ---- voxel sculpt tool: one step of the benchmark automation while one runs
    static void (*ProcessMCAutomate)();

    // ---- the navigation controls' commands
    // Tool panels: lets the user choose a texture for *Slot (a texture id, -1 none); true when
    // one was chosen. Default: nothing chosen (false).
    static bool (*SelectTexture)(int *Slot);
    // Editing tools: chooses the reference image of axis 0, 1 or 2; switches reference-image
    // placement on. Defaults: nothing.
    static void (*SelectRefImage)(int Axis);
    static void (*ActivateRefImages)();
    // Options: the navigation scheme in use (a reflected object with its event list), null
    // when there is none (the default); the key capture of its editor back at its first stage.
    static BaseClass *(*NaviScheme)();
    static void (*ResetNaviKeyStage)();

    // Puts every pointer back to its default.
    static void ResetAll();
};
