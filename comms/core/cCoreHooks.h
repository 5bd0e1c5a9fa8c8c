// Services the core library needs from the layers above it: the log, message boxes,
// localised texts, the scene's crash save and the call-stack log.
//
// The core sits at the bottom of the link order, so it cannot call those layers directly.
// Each service is a function pointer with a safe default; the layer that provides the real
// service installs it at start-up (the log installs LogLine, the UI installs ShowMessageBox
// and GetText, the file commands install SaveOnCrash). Defaults never block and never open
// a window, so tests and tools run without a display.
//
// The pointers are plain globals: install them on the main thread before worker threads
// start. The installed functions themselves must be safe to call from any thread unless
// noted.
#pragma once

namespace comms {

enum class cLogLevel : int { Message = 0, Warning = 1, Error = 2 };

// ShowMessageBox style bits.
enum : int {
    cMessageBox_Ok = 1,     // a single OK button; answers 1
    cMessageBox_YesNo = 8,  // Yes and No; answers 8 for Yes, 4 for No or when closed otherwise
};

struct cCoreHooks {
    // Appends one line to the log. Default: writes the line to stderr.
    static void (*LogLine)(cLogLevel Level, const char *Text);
    // Modal box on the main thread only. Default: logs the texts and answers No/OK.
    static int (*ShowMessageBox)(const char *Text, const char *Caption, int Style);
    // Visible text for a text key, never null. Default: the key itself.
    static const char *(*GetText)(const char *Key);
    // Offers the user to save the scene after memory ran out; main thread only. Default: nothing.
    static void (*SaveOnCrash)();
    // Writes the current call stack to the log. Default: LogCallStack.
    static void (*LogStack)();

    // Puts every entry back to its default.
    static void ResetAll();

    // Whether the caller runs on the main thread (the thread that started the process,
    // or the one named by SetMainThread).
    static bool IsMainThread();
    static void SetMainThread();
};

// While one lives on a thread, an allocation that fails there is not treated as running out
// of memory (no reserve release, no box, no save offer, no log line): speculative
// reservations such as size hints take this path and fall back to growing on demand.
class cQuietAllocation {
public:
    cQuietAllocation() { s_Depth++; }
    ~cQuietAllocation() { s_Depth--; }
    cQuietAllocation(const cQuietAllocation &) = delete;
    cQuietAllocation &operator=(const cQuietAllocation &) = delete;
    static bool Active() { return s_Depth > 0; }

private:
    static thread_local int s_Depth;
};

// While one lives on a thread, it keeps the first warning or error line that CoreWarning or
// CoreError log on that thread (the lines are logged as ever): a reader's one-line reason can
// then be shown to the user who asked for the file. Scopes nest; each keeps its own first line.
class cFirstComplaint {
public:
    cFirstComplaint();
    ~cFirstComplaint();
    cFirstComplaint(const cFirstComplaint &) = delete;
    cFirstComplaint &operator=(const cFirstComplaint &) = delete;
    // Empty while nothing was complained about.
    const char *Line() const { return m_Line; }
    // Whether a box told the user of the fault already (NoteTold), so that no second one is due.
    bool Told() const { return m_Told; }
    // A box about the fault was shown on this thread: every scope of the thread learns of it.
    static void NoteTold();

private:
    friend void NoteComplaint(const char *Line);
    cFirstComplaint *m_Outer;
    char m_Line[512];
    bool m_Told = false;
};

// printf-style lines through cCoreHooks::LogLine; lines longer than 4095 bytes are cut.
void CoreLog(const char *Format, ...) __attribute__((format(printf, 1, 2)));
void CoreWarning(const char *Format, ...) __attribute__((format(printf, 1, 2)));
void CoreError(const char *Format, ...) __attribute__((format(printf, 1, 2)));
// Logs the caller's call stack, one CoreLog line per frame (module, offset and address; names
// where the module exports them). Not for signal handlers: it allocates.
void LogCallStack();

} // namespace comms
