// comms::cLog: the engine's log and its modal log/error dialog.
//
// Every message becomes at least one line ended by "\r\n" (EndLn). Lines are kept in memory
// for the whole run and, while auto-save is on, appended to the log file at once, so the
// file holds every line up to the last even when the process dies.
//
// Threads: every call may be made from any thread. One lock covers the text and the file,
// so lines of different threads never interleave and none is lost. The dialog is modal and
// opens on the main thread only; asked for on another thread it is deferred to the next
// ProcessPendingDialog of the main thread (the call itself answers DialogClosed at once).
//
// Init installs the log under comms::cCoreHooks::LogLine, so that the core library's
// CoreLog/CoreWarning/CoreError lines land here; call it at start-up before threads start.
#pragma once

#include <cstdarg>
#include <string>

namespace comms {

class cLog {
public:
    cLog() = delete;

    struct Mode {
        enum Enum { Log = 0, Warning = 1, Error = 2, Assert = 3 };
    };

    // Dialog results. Copy never ends the dialog, it only answers a single showing.
    enum {
        DialogClosed = -1,
        DialogDebug = 101,
        DialogIgnore = 102,
        DialogIgnoreAlways = 103,
        DialogCopy = 104,
        DialogExit = 105,
    };

    static const char *const EndLn;

    // One showing of the dialog, as handed to AnswerDialog.
    struct Dialog {
        Mode::Enum DialogMode;
        const char *Title; // "Frame  Error" and so on
        const char *Text;  // the whole log, "\n" line ends
        // Debug, Ignore, Ignore Always, Copy, Exit.
        bool Enabled[5];
    };
    // Shows the dialog once and answers the pressed button (DialogDebug .. DialogExit) or
    // DialogClosed. Main thread only. The default is an SDL message box with the enabled
    // buttons; tests install their own answer here.
    static int (*AnswerDialog)(const Dialog &Shown);
    // Puts the text on the system clipboard ("Copy"). Default: SDL's clipboard.
    static void (*CopyToClipboard)(const char *Text);
    // Puts AnswerDialog and CopyToClipboard back to their defaults.
    static void ResetAll();

    // Installs the log as the core library's log line.
    static void Init();

    // printf-style; one or more lines, no dialog.
    static void Message(const char *Format, ...) __attribute__((format(printf, 1, 2)));
    static void Warning(const char *Format, ...) __attribute__((format(printf, 1, 2)));
    // Adds the line and shows the dialog in error mode; answers the dialog's result.
    static int Error(const char *Format, ...) __attribute__((format(printf, 1, 2)));

    // The common path: formats, turns every line end into "\r\n", ends the text with one,
    // keeps it and appends it to the auto-save file.
    static void AddString(const char *Format, va_list Args);
    // Adds the line, then shows the dialog in the given mode. "Exit" in warning or assert
    // mode ends the process with status 0.
    static int ShowModalMessage(Mode::Enum DialogMode, const char *Format, va_list Args);
    // Shows the dialog to read the log; only "Copy" and the close box are live.
    static int Show();
    static bool IsVisible();

    // A copy of the whole log text.
    static std::string GetLog();

    // Appends every following line to FileName while Enable is on. The name goes through
    // the file hub at each line: made absolute, moved into the write folder once there is
    // one, its folders created when missing.
    static void EnableAutoSaveToFile(bool Enable, const char *FileName);
    // Replaces FileName (through the file hub, as above) with the whole log. The old file
    // stays intact until the new one is complete; false and a warning line on failure.
    static bool SaveToFile(const char *FileName);
    // The log file the last line was appended to, opened for appending; -1 when there is
    // none. Safe in a signal handler (the crash handler writes the call stack there).
    static int OpenFileForCrash();

    // Shows a dialog that a worker thread asked for; call once per frame on the main thread.
    static void ProcessPendingDialog();
};

} // namespace comms
