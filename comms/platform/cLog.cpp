#include "comms/platform/cLog.h"
#include "comms/core/cHookRegistry.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace comms {

const char *const cLog::EndLn = "\r\n";

namespace {

// Guards the text and the auto-save settings and serialises the appends to the file.
std::mutex s_Lock;
std::string s_Log;
bool s_AutoSaveToFile = false;
std::string s_AutoSaveFilePn;

// The dialog state; the dialog only runs on the main thread.
std::atomic<bool> s_Visible{false};
cLog::Mode::Enum s_Mode = cLog::Mode::Log;
int s_Result = cLog::DialogClosed;
// The highest mode asked for by a worker thread, -1 when none.
std::atomic<int> s_PendingMode{-1};

// The message box shows the end of the log; "Copy" takes all of it.
constexpr int DialogTailLines = 40;

std::string Format(const char *Fmt, va_list Args) {
    char Small[1024];
    va_list Again;
    va_copy(Again, Args);
    const int Length = std::vsnprintf(Small, sizeof(Small), Fmt ? Fmt : "", Args);
    std::string Text;
    if (Length < 0) {
        Text = Fmt ? Fmt : "";
    } else if (static_cast<size_t>(Length) < sizeof(Small)) {
        Text.assign(Small, static_cast<size_t>(Length));
    } else {
        Text.resize(static_cast<size_t>(Length));
        std::vsnprintf(Text.data(), static_cast<size_t>(Length) + 1, Fmt, Again);
    }
    va_end(Again);
    return Text;
}

// Drops every "\r", makes every "\n" an "\r\n" and ends the text with one.
std::string ToLines(const std::string &Text) {
    std::string Lines;
    Lines.reserve(Text.size() + 2);
    for (char c : Text) {
        if (c == '\r') {
            continue;
        }
        if (c == '\n') {
            Lines += '\r';
        }
        Lines += c;
    }
    if (Lines.size() < 2 || Lines.compare(Lines.size() - 2, 2, "\r\n") != 0) {
        Lines += "\r\n";
    }
    return Lines;
}

// Opened per line through the file hub, so that a file removed or replaced meanwhile is
// recreated, not written into a dead inode, and the file follows the write folder once one
// is set. A failed append is ignored: the line stays in memory.
// The file the last line went to, for the crash handler, which may not allocate or lock.
// Written under s_Lock; a crash while it changes may miss the file, nothing worse.
char s_CrashFile[4096];

// The hub's answer for the log's name, kept while the name and the write folder stay.
std::string s_ResolvedName, s_ResolvedWriteFolder, s_Resolved;

void AppendToFile(const std::string &Path, const std::string &Lines) {
    const std::string WriteFolder = cIO::GetDefaultSourceWriteFolder().ToCharPtr();
    if (Path != s_ResolvedName || WriteFolder != s_ResolvedWriteFolder || s_Resolved.empty()) {
        s_Resolved = cIO::ResolveWritePath(Path.c_str(), false).ToCharPtr();
        s_ResolvedName = Path;
        s_ResolvedWriteFolder = WriteFolder;
        std::snprintf(s_CrashFile, sizeof s_CrashFile, "%s", s_Resolved.c_str());
    }
    int Fd = open(s_Resolved.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (Fd < 0 && errno == ENOENT) {
        s_Resolved = cIO::ResolveWritePath(Path.c_str(), true).ToCharPtr();
        Fd = open(s_Resolved.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    if (Fd < 0) {
        return;
    }
    cIO::WriteAll(Fd, Lines.data(), Lines.size());
    close(Fd);
}

void AddLines(const std::string &Lines) {
    std::lock_guard<std::mutex> Guard(s_Lock);
    s_Log += Lines;
    if (s_AutoSaveToFile && !s_AutoSaveFilePn.empty()) {
        AppendToFile(s_AutoSaveFilePn, Lines);
    }
}

void CoreLogLine(cLogLevel, const char *Text) { AddLines(ToLines(Text ? Text : "")); }

std::string DialogText() {
    std::string Text = cLog::GetLog();
    std::string Plain;
    Plain.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); i++) {
        if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') {
            continue;
        }
        Plain += Text[i];
    }
    return Plain;
}

int SdlAnswerDialog(const cLog::Dialog &Shown) {
    static const char *const Names[5] = {"Debug", "Ignore", "Ignore Always", "Copy", "Exit"};
    static const int Ids[5] = {cLog::DialogDebug, cLog::DialogIgnore, cLog::DialogIgnoreAlways, cLog::DialogCopy,
                               cLog::DialogExit};
    SDL_MessageBoxButtonData Buttons[5];
    int Count = 0;
    for (int i = 0; i < 5; i++) {
        if (Shown.Enabled[i]) {
            Buttons[Count++] = SDL_MessageBoxButtonData{0, Ids[i], Names[i]};
        }
    }
    // A box as tall as a long log would not fit the screen: show its last lines.
    const char *Text = Shown.Text;
    const char *Tail = Text + std::strlen(Text);
    for (int Lines = 0; Tail > Text; Tail--) {
        if (Tail[-1] == '\n' && ++Lines > DialogTailLines) {
            break;
        }
    }
    std::string Body = Tail > Text ? std::string("...\n") + Tail : std::string(Text);
    const SDL_MessageBoxData Data{Shown.DialogMode == cLog::Mode::Error || Shown.DialogMode == cLog::Mode::Assert
                                      ? SDL_MESSAGEBOX_ERROR
                                      : SDL_MESSAGEBOX_INFORMATION,
                                  nullptr, Shown.Title, Body.c_str(), Count, Buttons, nullptr};
    int Pressed = cLog::DialogClosed;
    if (SDL_ShowMessageBox(&Data, &Pressed) != 0) {
        std::fprintf(stderr, "%s: the dialog cannot be shown (%s)\n", Shown.Title, SDL_GetError());
        return cLog::DialogClosed;
    }
    return Pressed;
}

void SdlCopyToClipboard(const char *Text) { SDL_SetClipboardText(Text); }

int ShowDlg(cLog::Mode::Enum DialogMode) {
    if (!cCoreHooks::IsMainThread()) {
        int Pending = s_PendingMode.load();
        while (Pending < DialogMode && !s_PendingMode.compare_exchange_weak(Pending, DialogMode)) {
        }
        return cLog::DialogClosed;
    }
    // A dialog asked for from inside the open one (a log call of the clipboard, say) adds
    // its line only.
    if (s_Visible.exchange(true)) {
        return cLog::DialogClosed;
    }
    s_Mode = DialogMode;
    s_Result = cLog::DialogClosed;

    static const char *const Titles[] = {"Frame  Log", "Frame  Warning", "Frame  Error", "Frame  Assert"};
    const bool Assert = DialogMode == cLog::Mode::Assert;
    cLog::Dialog Shown{DialogMode,
                       Titles[DialogMode],
                       nullptr,
                       {Assert, DialogMode == cLog::Mode::Warning || Assert, Assert, true, DialogMode != cLog::Mode::Log}};
    for (;;) {
        const std::string Text = DialogText();
        Shown.Text = Text.c_str();
        const int Pressed = cLog::AnswerDialog(Shown);
        if (Pressed == cLog::DialogCopy) {
            cLog::CopyToClipboard(cLog::GetLog().c_str());
            continue;
        }
        const bool Known = Pressed == cLog::DialogDebug || Pressed == cLog::DialogIgnore ||
                           Pressed == cLog::DialogIgnoreAlways || Pressed == cLog::DialogExit;
        s_Result = Known ? Pressed : cLog::DialogClosed;
        break;
    }
    s_Visible.store(false);
    if (s_Result == cLog::DialogExit && (DialogMode == cLog::Mode::Warning || DialogMode == cLog::Mode::Assert)) {
        std::exit(0);
    }
    return s_Result;
}

} // namespace

#define PELM_LOG_ENTRIES(X, T)                      \
    X(T, AnswerDialog, SdlAnswerDialog, Seam)       \
    X(T, CopyToClipboard, SdlCopyToClipboard, Seam)
PELM_HOOK_TABLE(cLog, PELM_LOG_ENTRIES)

void cLog::Init() { cCoreHooks::LogLine = CoreLogLine; }

void cLog::AddString(const char *Fmt, va_list Args) { AddLines(ToLines(Format(Fmt, Args))); }

void cLog::Message(const char *Fmt, ...) {
    va_list Args;
    va_start(Args, Fmt);
    AddString(Fmt, Args);
    va_end(Args);
}

void cLog::Warning(const char *Fmt, ...) {
    va_list Args;
    va_start(Args, Fmt);
    AddString(Fmt, Args);
    va_end(Args);
}

int cLog::Error(const char *Fmt, ...) {
    va_list Args;
    va_start(Args, Fmt);
    const int Result = ShowModalMessage(Mode::Error, Fmt, Args);
    va_end(Args);
    return Result;
}

int cLog::ShowModalMessage(Mode::Enum DialogMode, const char *Fmt, va_list Args) {
    AddString(Fmt, Args);
    if (DialogMode < Mode::Log || DialogMode > Mode::Assert) {
        DialogMode = Mode::Error;
    }
    return ShowDlg(DialogMode);
}

int cLog::Show() { return ShowDlg(Mode::Log); }

bool cLog::IsVisible() { return s_Visible.load(); }

std::string cLog::GetLog() {
    std::lock_guard<std::mutex> Guard(s_Lock);
    return s_Log;
}

int cLog::OpenFileForCrash() {
    if (s_CrashFile[0] == 0) {
        return -1;
    }
    return open(s_CrashFile, O_WRONLY | O_APPEND | O_CLOEXEC);
}

void cLog::EnableAutoSaveToFile(bool Enable, const char *FileName) {
    // The hub logs while it starts: that must happen before appends resolve paths under
    // the log's lock.
    cIO::Init();
    std::lock_guard<std::mutex> Guard(s_Lock);
    s_AutoSaveToFile = Enable;
    s_AutoSaveFilePn = FileName ? FileName : "";
}

bool cLog::SaveToFile(const char *FileName) {
    const std::string Name = FileName ? FileName : "";
    bool Saved = false;
    if (!Name.empty()) {
        const std::string Text = GetLog();
        const cStr Target = cIO::ResolveWritePath(Name.c_str(), true);
        // Written beside the target and renamed over it, so a failure leaves the old file.
        cStr Temp;
        const int Fd = cIO::OpenTempFile(Target.ToCharPtr(), &Temp);
        if (Fd >= 0) {
            const bool Written = cIO::WriteAll(Fd, Text.data(), Text.size());
            Saved = cIO::CommitTempFile(Fd, Temp.ToCharPtr(), Target.ToCharPtr(), Written);
        }
    }
    if (!Saved) {
        Warning("Can't save file \"%s\"", Name.c_str());
    }
    return Saved;
}

void cLog::ProcessPendingDialog() {
    if (!cCoreHooks::IsMainThread()) {
        return;
    }
    const int Pending = s_PendingMode.exchange(-1);
    if (Pending >= 0) {
        ShowDlg(static_cast<Mode::Enum>(Pending));
    }
}

} // namespace comms
