// Programs, documents and file times for the hub, and the clipboard and text-box entry points
// whose bodies the window layer installs.
#include <spawn.h>
#include "comms/core/cHookRegistry.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "comms/core/cIO.h"
#include "comms/core/cThreadStart.h"

// Starts programs, opens documents, compares file times, and routes clipboard and text-input calls
// to hooks. Until the window layer installs a body, a hook is a stub that answers false, so
// callers see an ordinary failure. Exec and StartProgram launch through Spawn and leave the child
// to Reap, while documents go through OpenWithDesktop, which waits for the handler to exit.
// Children inherit this process's environment through environ, which POSIX leaves to the program
// to declare.
extern char **environ;

namespace comms {

namespace {

bool NoText(const char *) { return false; }
bool NoTextOut(cStr *) { return false; }
bool NoImage(const cImage &) { return false; }
bool NoImageOut(cImage *) { return false; }
bool NoInput(int, int, cStr *) { return false; }
bool NoLoadDialog(const char *, const cList<cStr> &, cStr *, const char *, const char *) { return false; }
bool NoSaveDialog(const char *, const cList<cStr> &, cStr *, const char *, const char *, const char *) {
    return false;
}

// Runs the child with Argv (null-terminated); -1 when it could not start.
pid_t Spawn(const char *Program, char *const *Argv, bool SearchPath) {
    pid_t Pid = -1;
    // posix_spawn returns the error number instead of setting errno. The p variant searches PATH
    // when Program holds no slash.
    const int Error = SearchPath ? posix_spawnp(&Pid, Program, nullptr, nullptr, Argv, environ)
                                 : posix_spawn(&Pid, Program, nullptr, nullptr, Argv, environ);
    return Error == 0 ? Pid : -1;
}

bool ExitedWithZero(pid_t Pid) {
    int Status = 0;
    pid_t Done;
    // A signal can interrupt the wait, so EINTR tries again. Status means something only when Pid
    // itself is returned; a child killed by a signal counts as failed.
    do {
        Done = waitpid(Pid, &Status, 0);
    } while (Done == -1 && errno == EINTR);
    return Done == Pid && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// The desktop's handler for one document, folder or address.
bool OpenWithDesktop(const char *Path) {
    const char *Argv[] = {"xdg-open", Path, nullptr};
    const pid_t Pid = Spawn("xdg-open", const_cast<char *const *>(Argv), true);
    return Pid != -1 && ExitedWithZero(Pid);
}

// A started program runs on its own; a thread collects its exit so that no zombie stays.
void Reap(pid_t Pid) {
    // Without a thread the child is collected when the program ends.
    std::thread Reaper = StartThread([Pid] { ExitedWithZero(Pid); });
    // Destroying a std::thread that is still joinable ends the program, hence the detach.
    if (Reaper.joinable()) {
        Reaper.detach();
    }
}

bool Exists(const cStr &Path) {
    struct stat Info;
    return !Path.IsEmpty() && lstat(Path.ToCharPtr(), &Info) == 0;
}

} // namespace

#define PELM_IO_ENTRIES(X, T)                        \
    X(T, s_CopyTextToClipboard, NoText, Hook)        \
    X(T, s_CopyTextFromClipboard, NoTextOut, Hook)   \
    X(T, s_CopyImageToClipboard, NoImage, Hook)      \
    X(T, s_CopyImageFromClipboard, NoImageOut, Hook) \
    X(T, s_InputString, NoInput, Hook)               \
    X(T, s_LoadFileDialog, NoLoadDialog, Hook)       \
    X(T, s_SaveFileDialog, NoSaveDialog, Hook)
PELM_HOOK_TABLE(cIO, PELM_IO_ENTRIES)

bool cIO::CopyToClipboard(const char *Text) { return s_CopyTextToClipboard(Text != nullptr ? Text : ""); }

bool cIO::CopyFromClipboard(cStr *Text) {
    if (Text == nullptr) {
        return false;
    }
    *Text = cStr();
    // Text is emptied before and after, so a hook that fails halfway leaves no partial text
    // behind.
    if (s_CopyTextFromClipboard(Text)) {
        return true;
    }
    *Text = cStr();
    return false;
}

bool cIO::CopyToClipboard(const cImage &Image) { return s_CopyImageToClipboard(Image); }

bool cIO::CopyFromClipboard(cImage *Image) { return Image != nullptr && s_CopyImageFromClipboard(Image); }

bool cIO::InputString(int x, int y, cStr *Text) { return Text != nullptr && s_InputString(x, y, Text); }

bool cIO::Exec(const char *Path, const char *Argument, bool) {
    if (Path == nullptr || Path[0] == 0) {
        return false;
    }
    const cStr Program(Path);
    if (cStr::CompareNoCase(Program.GetFileExtension().ToCharPtr(), "app") == 0) {
        cStr Item;
        if (Argument != nullptr) {
            Item = EnsureAbsolutePath(Argument);
        }
        // An argument that does not exist on disk is dropped: Argv then ends right after Path,
        // since the first null closes the list.
        const bool WithItem = Exists(Item);
        const char *Argv[] = {Path, WithItem ? Item.ToCharPtr() : nullptr, nullptr};
        const pid_t Pid = Spawn(Path, const_cast<char *const *>(Argv), false);
        if (Pid == -1) {
            return false;
        }
        Reap(Pid);
        return true;
    }
    // Anything but an "app" goes to the desktop's handler, first Path and then Argument as a
    // second document; the call blocks until each handler exits.
    if (!OpenWithDesktop(Path)) {
        return false;
    }
    return Argument == nullptr || OpenWithDesktop(Argument);
}

bool cIO::StartProgram(const char *Program, const char *Argument) {
    if (Program == nullptr || Program[0] == 0) {
        return false;
    }
    // Argument is passed on as given, without the existence check of Exec; null simply ends the
    // list.
    const char *Argv[] = {Program, Argument, nullptr};
    const pid_t Pid = Spawn(Program, const_cast<char *const *>(Argv), true);
    if (Pid == -1) {
        return false;
    }
    Reap(Pid);
    return true;
}

bool cIO::Explore(const char *Path) {
    const cStr Abs = EnsureAbsolutePath(Path);
    return Exec(Abs.ToCharPtr(), nullptr, false);
}

bool cIO::CheckProcessInMemory(const char *) { return false; }

// True when First is older than Second, or when either cannot be read. Equal times answer false.
bool cIO::CompareFileChangeTimes(const char *First, const char *Second) {
    struct stat a, b;
    if (First == nullptr || Second == nullptr || stat(EnsureAbsolutePath(First).ToCharPtr(), &a) != 0 ||
        stat(EnsureAbsolutePath(Second).ToCharPtr(), &b) != 0) {
        return true;
    }
    // Nanoseconds count only for equal seconds: 10 s + 5 ns is before 10 s + 7 ns.
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) {
        return a.st_mtim.tv_sec < b.st_mtim.tv_sec;
    }
    return a.st_mtim.tv_nsec < b.st_mtim.tv_nsec;
}

} // namespace comms
