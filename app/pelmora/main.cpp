// The program's entry point: the application's hooks, then the platform spine.
#include "app/InertHooks.h"
#include "app/Main.h"
#include "app/MC/tools/DebugOverlay.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/shell/Autosave.h"
#include "app/shell/CommandLine.h"
#include "app/shell/Grid2D.h"
#include "app/shell/Guides.h"
#include "app/shell/Hotkeys.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInput.h"
#include "app/shell/PenInterface.h"
#include "app/shell/SceneUnits.h"
#include "app/shell/SmallCommands.h"
#include "app/shell/TestObj.h"
#include "comms/main/cMacMain.h"

#include <cstring>

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        cMain_ListInertHooks |= std::strcmp(argv[i], "-hooks") == 0;
    }
    cMain_InstallHooks();
    // The first frame builds the whole interface.
    ShellSteps::CreatePenInterface = PenInterface::CreatePenInterface;
    // The start screen opens for an empty scene and closes with a cleared paint mesh or a file
    // from the command line.
    cInterface_Services::CreateThumbnails = PenInterface::CreateThumbnails;
    cPaintMesh_Services::CloseThumbnails = PenInterface::CloseThumbnails;
    cCommandLine_Services::CloseThumbnails = PenInterface::CloseThumbnails;
    // Keys, the wheel and the pages bar; tests of the interface record these.
    Hotkeys_InstallHooks();
    // The command line, the crash-backup question and the autosave of the frame.
    Startup_InstallSteps();
    // The frame's input becomes pen state and strokes.
    PenInput_InstallSteps();
    // The debug overlay: the voxel engine adds to it, the frame draws it.
    DebugOverlay_InstallHooks();
    ShellSteps::DrawDbgPoints = DrawDbgPoints;
    // The warning banner for the tools and the voxel engine, faded by its own callback; the
    // statistics line and the 3D guides the frame draws.
    Guides_InstallHooks();
    // Cursor snapping to the 2D grid, the 3D grid and base-mesh vertices; the grid navigator.
    Grid2D_InstallHooks();
    // Undo and redo from the menus; the units boxes of the voxel menu.
    SmallCommands_InstallHooks();
    SceneUnits_InstallHooks();
    return cMacMain_Main(argc, argv);
}
