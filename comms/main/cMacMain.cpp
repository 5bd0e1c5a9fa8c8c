#include "comms/main/cMacMain.h"
#include "comms/core/cHookRegistry.h"

#include "comms/core/cVec2.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cThread.h"
#include "comms/platform/cTimer.h"
#include "comms/main/cAudio.h"
#include "comms/main/cMacClipboard.h"
#include "comms/main/cMacInput.h"
#include "comms/main/cMacTdx.h"
#include "comms/render/cRender.h"
#include "comms/render/cRenderGL.h"

#include <SDL.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace comms;

#define PELM_MAC_MAIN_HOOKS_ENTRIES(X, T)   \
    X(T, OnPreInit, nullptr, Hook)          \
    X(T, OnInit, nullptr, Hook)             \
    X(T, OnRender, nullptr, Hook)           \
    X(T, OnClose, nullptr, Hook)            \
    X(T, OnCrash, nullptr, Hook)            \
    X(T, OnFree, nullptr, Hook)             \
    X(T, OnPostFree, nullptr, Hook)         \
    X(T, OnDrop, nullptr, Hook)             \
    X(T, OnDropURL, nullptr, Hook)          \
    X(T, OnDownloadProgress, nullptr, Hook)
PELM_HOOK_ENTRIES(cMacMain_Hooks, PELM_MAC_MAIN_HOOKS_ENTRIES)
cImage *cMacMain_Hooks::DropImage = nullptr;

void cMacMain_Hooks::ResetAll() {
    PELM_HOOK_RESET(cMacMain_Hooks, PELM_MAC_MAIN_HOOKS_ENTRIES)
    DropImage = nullptr;
}

namespace {

bool Windowed() { return false; }

void WindowContentSize(int *Width, int *Height) {
    *Width = 0;
    *Height = 0;
    if (SDL_Window *w = cMacMain_GetWindowRef()) {
        SDL_GL_GetDrawableSize(w, Width, Height);
    }
}

void DefaultCreationSize(int *Width, int *Height) {
    *Width = 800;
    *Height = 600;
}

bool s_QuitRequested = false;

} // namespace

#define PELM_MAC_MAIN_SERVICES_ENTRIES(X, T)            \
    X(T, GetFullScreenSetting, Windowed, Hook)          \
    X(T, StartTdxThread, cMacMain_StartTdxThread, Seam) \
    X(T, StopTdxThread, cMacMain_StopTdxThread, Seam)   \
    X(T, GetContentSize, WindowContentSize, Seam)       \
    X(T, CreationSize, DefaultCreationSize, Seam)
PELM_HOOK_TABLE(cMacMain_Services, PELM_MAC_MAIN_SERVICES_ENTRIES)

cStr cMacMain_CmdLineArgs;
cList<int> cMacMain_Codes;
cList<int> cMacMain_CodesRemap;
pthread_mutex_t cMacMain_GetKeysMutex;
pthread_mutex_t cMacMain_TdxMutex;
SDL_Window *cMacMain_rWnd = nullptr;
SDL_Window *cMacMain_rFullScreenWnd = nullptr;
bool cMacMain_FullScreen = false;
int cMacMain_FullScreenRestore = 0;
bool IsInExitState = false;
bool IgnoreSystemPause = false;

namespace comms {

cStr cMain_Title("Pelmora");

cStr cMain_GetCmdLineArgs() { return cMacMain_CmdLineArgs; }

void cMain_SetWindowTitle(const char *Title) {
    static cStr LastTitle;
    if (cMacMain_rWnd == nullptr || Title == nullptr || LastTitle == Title) {
        return;
    }
    SDL_SetWindowTitle(cMacMain_rWnd, Title);
    LastTitle = Title;
}

void cMain_Quit() {
    // Releasing the window here would pull it from under the GL context, which the
    // shutdown frees later; hiding it is what the user sees of it.
    if (cMacMain_rWnd != nullptr) {
        SDL_HideWindow(cMacMain_rWnd);
    }
    s_QuitRequested = true;
}

} // namespace comms

cStr cMacMain_JoinArgs(int argc, const char *const *argv, const char *WorkingFolder) {
    cStr Args;
    for (int i = 1; i < argc; i++) {
        if (!Args.IsEmpty()) {
            Args.Append(' ');
        }
        const char *a = argv[i] != nullptr ? argv[i] : "";
        // The program's own files are found from its data folder; a file the user names is
        // where the user's shell stands.
        if (WorkingFolder != nullptr && WorkingFolder[0] != 0 && a[0] != 0 && a[0] != '-' && a[0] != '/' &&
            std::strstr(a, "://") == nullptr) {
            Args.Append(WorkingFolder);
            if (WorkingFolder[std::strlen(WorkingFolder) - 1] != '/') {
                Args.Append('/');
            }
        }
        Args.Append(a);
    }
    return Args;
}

// ---- crash ---------------------------------------------------------------------------------

void CrashHandler(int Signal) {
    static volatile sig_atomic_t Entered = 0;
    if (Entered) {
        _exit(128 + Signal);
    }
    Entered = 1;
    // The hook may need a lock the faulting code held; never hang the process for good.
    alarm(10);
    // Where it happened, with calls that are safe in a signal handler: stderr and the log file.
    static const char Header[] = "Crash: call stack of the faulting thread:\n";
    void *Frames[64];
    const int n = backtrace(Frames, 64);
    const int LogFile = cLog::OpenFileForCrash();
    for (int Fd : {STDERR_FILENO, LogFile}) {
        if (Fd >= 0) {
            ssize_t Ignored = write(Fd, Header, sizeof Header - 1);
            (void)Ignored;
            backtrace_symbols_fd(Frames, n, Fd);
        }
    }
    if (LogFile >= 0) {
        close(LogFile);
    }
    if (cMacMain_Hooks::OnCrash != nullptr) {
        cMacMain_Hooks::OnCrash();
    }
    // Returning would run the faulting instruction again: end here, reporting the failure.
    _exit(128 + Signal);
}

void cMacMain_InstallCrashHandler() {
    // The first backtrace loads the unwinder, which allocates; not in the handler, then.
    void *Warm[2];
    backtrace(Warm, 2);

    static char AltStack[cThread::AltStackBytes];
    stack_t Stack = {};
    Stack.ss_sp = AltStack;
    Stack.ss_size = sizeof AltStack;
    sigaltstack(&Stack, nullptr);
    cThread::GivePoolWorkersAltStacks();

    struct sigaction Action = {};
    Action.sa_handler = CrashHandler;
    sigemptyset(&Action.sa_mask);
    sigaddset(&Action.sa_mask, SIGSEGV);
    sigaddset(&Action.sa_mask, SIGBUS);
    Action.sa_flags = SA_ONSTACK;
    sigaction(SIGSEGV, &Action, nullptr);
    sigaction(SIGBUS, &Action, nullptr);
}

// ---- 3D mouse ------------------------------------------------------------------------------

namespace {
void *s_SpnavLib = nullptr;
int (*s_SpnavClose)() = nullptr;
} // namespace

bool cMacMain_ConnectTdx() {
    if (s_SpnavLib == nullptr) {
        s_SpnavLib = dlopen("libspnav.so.0", RTLD_NOW | RTLD_LOCAL);
        if (s_SpnavLib == nullptr) {
            return false;
        }
    }
    auto Open = reinterpret_cast<int (*)()>(dlsym(s_SpnavLib, "spnav_open"));
    s_SpnavClose = reinterpret_cast<int (*)()>(dlsym(s_SpnavLib, "spnav_close"));
    if (Open == nullptr || s_SpnavClose == nullptr || Open() == -1) {
        s_SpnavClose = nullptr;
        return false;
    }
    return true;
}

void *cMacMain_TdxLibrary() { return s_SpnavClose != nullptr ? s_SpnavLib : nullptr; }

void cMacMain_DisconnectTdx() {
    if (s_SpnavClose != nullptr) {
        s_SpnavClose();
        s_SpnavClose = nullptr;
    }
}

// ---- window --------------------------------------------------------------------------------

SDL_Window *cMacMain_GetWindowRef() { return cMacMain_FullScreen ? cMacMain_rFullScreenWnd : cMacMain_rWnd; }

void cMacMain_ActivateWindow() {
    if (SDL_Window *w = cMacMain_GetWindowRef()) {
        SDL_RaiseWindow(w);
    }
}

void cMacMain_GlobalToLocal(int GlobalX, int GlobalY, cVec2 *Local) {
    int x = 0, y = 0, w = 0, h = 0;
    if (SDL_Window *Wnd = cMacMain_GetWindowRef()) {
        SDL_GetWindowPosition(Wnd, &x, &y);
        SDL_GetWindowSize(Wnd, &w, &h);
    }
    Local->x = (float)(GlobalX - x);
    Local->y = (float)(y + h - GlobalY);
}

void cMacMain_SetFullScreen() {
    if (cMacMain_FullScreen || cMacMain_rWnd == nullptr) {
        return;
    }
    // SDL keeps the GL context on the same window; a refusal leaves it windowed.
    if (SDL_SetWindowFullscreen(cMacMain_rWnd, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        return;
    }
    cMacMain_rFullScreenWnd = cMacMain_rWnd;
    cMacMain_FullScreenRestore = 1;
    cMacMain_FullScreen = true;
}

void cMacMain_SetWindowed() {
    if (!cMacMain_FullScreen) {
        return;
    }
    SDL_SetWindowFullscreen(cMacMain_rWnd, 0);
    cMacMain_FullScreen = false;
    cMacMain_rFullScreenWnd = nullptr;
    cMacMain_FullScreenRestore = 0;
}

// ---- events and frames ---------------------------------------------------------------------

namespace {

// Set by a hang-up or interrupt signal; the event loop turns it into a window close.
volatile sig_atomic_t s_QuitSignal = 0;

void QuitSignalHandler(int) { s_QuitSignal = 1; }

// SIGHUP and SIGINT end the program as closing its window does, like SIGTERM through SDL.
// Installed after SDL's own handlers, which leave a signal alone that was ignored at start.
void InstallQuitSignals() {
    struct sigaction Action = {};
    Action.sa_handler = QuitSignalHandler;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &Action, nullptr);
    sigaction(SIGINT, &Action, nullptr);
}

} // namespace

void cMacMain_Quit() {
    if (cMacMain_Hooks::OnClose == nullptr || cMacMain_Hooks::OnClose()) {
        s_QuitRequested = true;
    }
}

void cMacMain_Close() { cMacMain_Quit(); }

void cMacMain_DispatchEvent(const SDL_Event &Event) {
    if (Event.type == SDL_QUIT) {
        cMacMain_Quit();
    } else if (Event.type == SDL_WINDOWEVENT && Event.window.event == SDL_WINDOWEVENT_CLOSE &&
               cMacMain_rWnd != nullptr && Event.window.windowID == SDL_GetWindowID(cMacMain_rWnd)) {
        cMacMain_Close();
    } else {
        cMacMain_HandleInputEvent(Event);
    }
}

void cMacMain_OnRender(void *, void *) {
    if (IsInExitState) {
        // A quit asked for inside a modal loop (a message box's frames) ends that loop and then
        // the main one, which shuts down and writes the options: leaving here would skip that.
        if (s_QuitRequested) {
            return;
        }
        _exit(0);
    }
    cLog::ProcessPendingDialog();
    if (cRender::GetInstance() == nullptr) {
        return;
    }
    const bool WantFullScreen = cMacMain_Services::GetFullScreenSetting();
    if (WantFullScreen && !cMacMain_FullScreen) {
        cMacMain_SetFullScreen();
    } else if (!WantFullScreen && cMacMain_FullScreen) {
        cMacMain_SetWindowed();
    }

    const bool Active = cInput_Platform::IsWindowActive();
    if (Active && cTimer::GetSystemPause()) {
        cTimer::Acquire();
        cTimer::SetSystemPause(false);
        // Nothing typed or clicked while inactive reaches the application.
        cMacMain_FlushInput();
    } else if (!Active && !cTimer::GetSystemPause()) {
        cTimer::SetSystemPause(true);
    }
    if (cTimer::GetSystemPause() && !IgnoreSystemPause) {
        cThread::Sleep(100);
    }

    int Width = 0, Height = 0;
    cMacMain_Services::GetContentSize(&Width, &Height);
    if (Width <= 0 || Height <= 0) {
        return;
    }
    if (cMacMain_Hooks::OnRender != nullptr) {
        cMacMain_Hooks::OnRender(cRect(0.0f, 0.0f, (float)Width, (float)Height));
    }
}

bool cMacMain_QuitRequested() { return s_QuitRequested; }

void ProcessRenderCycle(bool (*Condition)()) {
    if (Condition == nullptr) {
        return;
    }
    while (!Condition()) {
        SDL_Event Event;
        if (SDL_PollEvent(&Event)) {
            cMacMain_DispatchEvent(Event);
        } else if (s_QuitSignal != 0) {
            s_QuitSignal = 0;
            cMacMain_Close();
        }
        cMacMain_OnRender(nullptr, nullptr);
    }
}

// ---- the process ---------------------------------------------------------------------------

namespace {

void BuildKeyTables() {
    cMacMain_Codes.Clear();
    cInput::FillPlatformCodes(&cMacMain_Codes);
    cMacMain_CodesRemap.Clear();
    for (int i = 0; i < 256; i++) {
        cMacMain_CodesRemap.Add(-1);
    }
    for (int c = 0; c < cMacMain_Codes.Count(); c++) {
        const int Platform = cMacMain_Codes[c];
        if (Platform >= 0 && Platform < 256) {
            cMacMain_CodesRemap[Platform] = c;
        }
    }
}

// The window fills the usable area of the display it is on.
void FitToScreen(SDL_Window *Wnd) {
    SDL_Rect Usable;
    const int Display = SDL_GetWindowDisplayIndex(Wnd);
    if (Display < 0 || SDL_GetDisplayUsableBounds(Display, &Usable) != 0 || Usable.w <= 0 || Usable.h <= 0) {
        return;
    }
    SDL_SetWindowPosition(Wnd, Usable.x, Usable.y);
    SDL_SetWindowSize(Wnd, Usable.w, Usable.h);
}

bool HasEnv(const char *Name) {
    const char *Value = std::getenv(Name);
    return Value != nullptr && Value[0] != 0;
}

void RunEventLoop() {
    s_QuitRequested = false;
    while (!s_QuitRequested) {
        SDL_Event Event;
        while (!s_QuitRequested && SDL_PollEvent(&Event)) {
            cMacMain_DispatchEvent(Event);
        }
        if (s_QuitSignal != 0) {
            s_QuitSignal = 0;
            cMacMain_Close();
        }
        if (s_QuitRequested) {
            break;
        }
        cMacMain_OnRender(nullptr, nullptr);
    }
}

bool s_TdxFound = false;

// The last steps of every shutdown, also of a start-up whose renderer failed.
void EndRendererAndWindow() {
    cRender::Free(true);
    if (cMacMain_Hooks::OnPostFree != nullptr) {
        cMacMain_Hooks::OnPostFree();
    }
    cMacMain_SetWindowed();
    SDL_DestroyWindow(cMacMain_rWnd);
    cMacMain_rWnd = nullptr;
    cThread::DeleteMutex(&cMacMain_GetKeysMutex);
}

} // namespace

void cMacMain_IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

int cMacMain_Startup(int argc, char **argv) {
    cMacMain_IgnoreFileSizeSignal();
    cLog::Init();
    {
        char Here[4096];
        cMacMain_CmdLineArgs = cMacMain_JoinArgs(argc, argv, getcwd(Here, sizeof Here));
    }
    cMacMain_InstallCrashHandler();
    cMacMain_InstallInput();
    cMacMain_InstallClipboard();
    setpriority(PRIO_PROCESS, 0, 20);
    BuildKeyTables();
    cThread::CreateMutex(&cMacMain_GetKeysMutex);

    if (cMacMain_Hooks::OnPreInit != nullptr) {
        cMacMain_Hooks::OnPreInit();
    }

    // Without a display SDL falls back to its offscreen driver on its own, and the program
    // would run on with no window anyone can see; running without one must be asked for.
    if (!HasEnv("SDL_VIDEODRIVER") && !HasEnv("DISPLAY") && !HasEnv("WAYLAND_DISPLAY")) {
        static const char Line[] = "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                                   "SDL_VIDEODRIVER=offscreen runs without one";
        std::fprintf(stderr, "%s\n", Line);
        cLog::Message("%s", Line);
        cThread::DeleteMutex(&cMacMain_GetKeysMutex);
        return 1;
    }

    // SDL has no window menu to add; the window manager supplies the window's commands.
    SDL_Window *Wnd = nullptr;
    // The GL library stays loaded until the process ends: unloading the driver early leaves
    // its last blocks without a module name for the leak checker's suppressions.
    if (SDL_Init(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0) {
        cRenderGL::SetWindowAttributes();
        int Width = 800, Height = 600;
        cMacMain_Services::CreationSize(&Width, &Height);
        Wnd = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, Width, Height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    }
    if (Wnd == nullptr) {
        cLog::Error("Couldn't create window");
        cThread::DeleteMutex(&cMacMain_GetKeysMutex);
        SDL_Quit();
        return -1;
    }
    cMacMain_rWnd = Wnd;
    InstallQuitSignals();

    cRender::SetInstance(new cRenderGL);
    if (!cRender::Init(Wnd, 0)) {
        // Without a renderer there is nothing to run; the caller must see the failure.
        EndRendererAndWindow();
        return 1;
    }
    // Readers lock the 3D-mouse state every frame, device or not.
    cThread::CreateMutex(&cMacMain_TdxMutex);
    s_TdxFound = cMacMain_ConnectTdx();
    if (s_TdxFound) {
        cLog::Message("3Dconnexion framework found");
        cMacMain_Services::StartTdxThread();
    } else {
        cLog::Message("3Dconnexion framework not found");
    }
    cAudio::Init();
    if (cMacMain_Hooks::OnInit != nullptr) {
        cMacMain_Hooks::OnInit();
    }
    cMain_SetWindowTitle(cMain_Title.ToCharPtr());
    SDL_ShowWindow(Wnd);
    FitToScreen(Wnd);
    cMacMain_InitTablet(Wnd);
    return 0;
}

void cMacMain_Shutdown() {
    if (cMacMain_rWnd == nullptr) {
        return;
    }
    if (cMacMain_Hooks::OnFree != nullptr) {
        cMacMain_Hooks::OnFree();
    }
    cAudio::Free();
    if (s_TdxFound) {
        cMacMain_Services::StopTdxThread();
        cMacMain_DisconnectTdx();
        s_TdxFound = false;
    }
    cThread::DeleteMutex(&cMacMain_TdxMutex);
    EndRendererAndWindow();
}

int cMacMain_Main(int argc, char **argv) {
    const int Result = cMacMain_Startup(argc, argv);
    if (Result != 0) {
        return Result;
    }
    RunEventLoop();
    cMacMain_Shutdown();
    return 0;
}
