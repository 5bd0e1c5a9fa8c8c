// The tool panels' and options' calls that the pie menu, the quick panel and the start screen
// make. Each is a function pointer installed at start-up by the layer above; the defaults
// keep the shell usable alone: the palette is the shell's own 66 zero colours, a palette
// cell is found with the pie menu's own ring geometry, dialogs are cancelled and commands do
// nothing. Tests install recording ones. Main thread only.
#pragma once

#include <cstdint>

class BaseWidget;

namespace comms {
class cStr;
}

struct cQuickMenu_Services {
    // The 66-colour quick palette (ARGB); never null.
    static uint32_t *(*GlobalPal)();
    // Loads the palette when it is not loaded yet.
    static void (*InitGPal)();
    // The palette cell under the cursor on the disc Disc, -1 outside its outer ring.
    static int (*DetectPalClick)(BaseWidget *Disc);
    // Activates tool Index of BasicTool::Tools and closes the pie menu (ShouldDestroyRM).
    static bool (*ChooseTool)(int Index);
    // Code o + 1024 * list: list 0 activates sub-mode o, list 1 runs extra command o.
    static bool (*ActivateEnumMode)(int Code);
    // Draw callback of a sub-mode button: highlighted while sub-mode Mode is active.
    static bool (*CheckEnumMode)(int Mode);
    // Placements of a floating panel: AutoShift2 at the cursor unless the left button was
    // pressed less than 200 ms ago; AutoShift3 centred at the cursor. (AutoShift itself is
    // cShell_Services::AutoShift.)
    static void (*AutoShift2)(BaseWidget *Panel);
    static void (*AutoShift3)(BaseWidget *Panel);
    // The panels of the show-panel command that the tool panels own (codes 1, 6 to 20, 25);
    // null when there is none (the default).
    static BaseWidget *(*PanelWidget)(int Code);
    static void (*ShowUVSetsManager)();
    static void (*SaveShortPal)();
    static void (*LoadShortPal)();
    // Asks for a mesh to import (the import extensions of every mesh codec, the folder kept
    // under "OPENOBJ", starting at "Samples\"); false when cancelled (the default).
    static bool (*ChooseMeshFile)(comms::cStr &Path);
    // Imports a picture as a textured plane.
    static void (*ImportImagePlane)();
    // Activates the interface preset file Path.
    static void (*ActivateInterfacePreset)(const char *Path);

    // Puts every pointer back to its default.
    static void ResetAll();
};
