// The process spine on SDL2: start-up and shutdown in a fixed order, the one main window and
// its full-screen switch, the event loop whose every pass runs one frame tick, the modal loop
// of dialogs, and the quit, close and crash handlers that lead to the application hooks.
//
// The engine knows the application only through cMacMain_Hooks, which the application fills
// before cMacMain_Main runs (a null hook is skipped). Services of platform parts that are
// built elsewhere (key table, input events, settings, 3D-mouse thread) are reached through
// cMacMain_Services, whose defaults do nothing.
//
// Main thread only, except CrashHandler (signal context of the faulting thread).
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cRect.h"
#include "comms/core/cStr.h"

#include <pthread.h>

namespace comms {
class cImage;
class cVec2;
} // namespace comms
struct SDL_Window;
union SDL_Event;

struct cMacMain_Hooks {
    static void (*OnPreInit)();
    static void (*OnInit)();
    static void (*OnRender)(const comms::cRect &Rect);
    // True: the application agrees to end. Null counts as true.
    static bool (*OnClose)();
    // Runs in signal context; see CrashHandler.
    static void (*OnCrash)();
    static void (*OnFree)();
    static void (*OnPostFree)();
    // A dropped file, or null for the image decoded into DropImage.
    static void (*OnDrop)(const char *Path);
    // Dropped text that is no decodable image address.
    static void (*OnDropURL)(const char *Text);
    // Bytes received so far; false stops the download. Null counts as true.
    static bool (*OnDownloadProgress)(int Bytes);
    // Where a dropped image address is decoded; null: such drops go to OnDropURL.
    static comms::cImage *DropImage;
    // Puts every entry, DropImage too, back to the default it was defined with.
    static void ResetAll();
};

struct cMacMain_Services {
    // The engine settings' FullScreen member.
    static bool (*GetFullScreenSetting)();
    // Starts the 3D-mouse thread after the daemon answered; stops it at shutdown (defaults:
    // cMacMain_StartTdxThread, cMacMain_StopTdxThread).
    static void (*StartTdxThread)();
    static void (*StopTdxThread)();
    // Drawable size of the current window in pixels; 0, 0 without one. Replaceable so that
    // tests can present degenerate sizes.
    static void (*GetContentSize)(int *Width, int *Height);
    // The size the window is created at, before it is fitted to the screen (default 800 x
    // 600). Headless drivers keep the drawing surface of that size: tests that draw larger
    // ask for it here.
    static void (*CreationSize)(int *Width, int *Height);
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

extern comms::cStr cMacMain_CmdLineArgs;
extern comms::cList<int> cMacMain_Codes;
// 256 entries: platform code -> engine code, -1 where none.
extern comms::cList<int> cMacMain_CodesRemap;
extern pthread_mutex_t cMacMain_GetKeysMutex;
extern pthread_mutex_t cMacMain_TdxMutex;
extern SDL_Window *cMacMain_rWnd;
// The window while full screen is on (SDL switches the main window itself), else null.
extern SDL_Window *cMacMain_rFullScreenWnd;
extern bool cMacMain_FullScreen;
extern int cMacMain_FullScreenRestore;
// Set by the application when it has decided to end; the next tick ends the process.
extern bool IsInExitState;
// While true an inactive window does not slow the frame loop.
extern bool IgnoreSystemPause;

namespace comms {
extern cStr cMain_Title;

cStr cMain_GetCmdLineArgs();
// Sets the title when a main window exists and Title differs from the last one set here.
void cMain_SetWindowTitle(const char *Title);
// Asks the event loop to end (the window is hidden now and released by the shutdown, after
// the renderer that draws into it).
void cMain_Quit();
} // namespace comms

// The whole life of the process: cMacMain_Startup, the event loop, cMacMain_Shutdown.
// Answers 0 after an orderly shutdown, -1 when the main window cannot be created and 1 when
// the renderer cannot start.
int cMacMain_Main(int argc, char **argv);
// Start-up up to the event loop: input, key tables, the pre-init hook, the window, the
// renderer, the 3D mouse, audio, the init hook, then the window is shown. 0 when frames may
// run; -1 or 1 as cMacMain_Main, with everything it had set up undone.
int cMacMain_Startup(int argc, char **argv);
// After the last frame: the free hook, audio, the 3D mouse, the renderer, the post-free hook
// and the window. Nothing without a started window.
void cMacMain_Shutdown();

// Joins the arguments after the program path with single blanks. With a WorkingFolder, an
// argument that is neither a switch ("-..."), an absolute path nor an address ("...://") is
// taken as a path relative to it and joined with it.
comms::cStr cMacMain_JoinArgs(int argc, const char *const *argv, const char *WorkingFolder = nullptr);

// The frame tick; both arguments are ignored and may be null.
void cMacMain_OnRender(void *Timer, void *UserData);
// Until Condition answers true: takes at most one pending event, dispatches it and runs one
// frame tick. A null condition returns at once.
void ProcessRenderCycle(bool (*Condition)());
// Whether the event loop was asked to end (a modal loop then gives up).
bool cMacMain_QuitRequested();
// Sends one event to the quit and close handlers or to cMacMain_HandleInputEvent.
void cMacMain_DispatchEvent(const SDL_Event &Event);

void cMacMain_SetFullScreen();
void cMacMain_SetWindowed();
SDL_Window *cMacMain_GetWindowRef();
void cMacMain_ActivateWindow();
// Window-local position (y upward from the bottom edge) of a point in screen coordinates.
void cMacMain_GlobalToLocal(int GlobalX, int GlobalY, comms::cVec2 *Local);

// The quit event and window close: ask OnClose, and end the loop when it agrees.
void cMacMain_Quit();
void cMacMain_Close();

// Makes a write past the file-size limit fail with EFBIG instead of ending the process, so a
// save that meets the limit fails as a save and leaves the old file and no temporary one.
// The first step of cMacMain_Startup.
void cMacMain_IgnoreFileSizeSignal();
// Installs CrashHandler for SIGSEGV and SIGBUS on an alternate signal stack, so that a
// stack overflow of the main thread still reaches it, and gives the thread pool's workers
// theirs (cThread::GivePoolWorkersAltStacks): call it on the main thread.
void cMacMain_InstallCrashHandler();
// Runs the crash hook once, then ends the process with status 128 + the signal number. A
// hook that hangs is ended by an alarm after 10 s.
void CrashHandler(int Signal);

// Probes the 3D-mouse daemon through libspnav, loaded at run time; true when it answered.
bool cMacMain_ConnectTdx();
void cMacMain_DisconnectTdx();
// The loaded library while connected to the daemon, else null.
void *cMacMain_TdxLibrary();
