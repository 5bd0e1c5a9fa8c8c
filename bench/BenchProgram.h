// The whole program started for a bench, as its main does: a fresh home folder, the shipped data
// folder (PELM_DATA_OUTPUT_DIR, defined by the bench's target) seen through a folder of links
// in the bench's temporary one (where the program's log goes), every hook, a window of W x H
// counted as active and the real interface. Run with SDL_VIDEODRIVER=offscreen.
#pragma once

#include "app/Main.h"
#include "app/shell/PenInterface.h"
#include "app/shell/TestObj.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"

#include "bench/BenchTemp.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

namespace benchsupport {

// Starts the program once; false when it could not start (no home folder, window or renderer).
// Home is a mkdtemp template ("/tmp/name_XXXXXX"), changed in place.
inline bool StartProgram(char *Home, int W, int H) {
    static int Width = 0, Height = 0;
    Width = W, Height = H;
    if (mkdtemp(Home) == nullptr) {
        return false;
    }
    setenv("HOME", Home, 1);
    setenv("PELM_FILES_PATH", Home, 1);
    static std::string Data;
    Data = LinkedDataFolder(PELM_DATA_OUTPUT_DIR);
    if (Data.empty()) {
        return false;
    }
    comms::cMain_OnInitPath = [](comms::cStr *Folder) { *Folder = Data.c_str(); };
    comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
    IgnoreSystemPause = true;
    cMain_InstallHooks();
    ShellSteps::CreatePenInterface = PenInterface::CreatePenInterface;
    cMacMain_Services::CreationSize = [](int *w, int *h) { *w = Width, *h = Height; };
    const char *Argv[] = {"pelmora", nullptr};
    if (cMacMain_Startup(1, const_cast<char **>(Argv)) != 0) {
        return false;
    }
    SDL_SetWindowSize(cMacMain_rWnd, W, H);
    comms::cInput_Platform::IsWindowActive = [] { return true; };
    return true;
}

} // namespace benchsupport
