/*
 * Formats log text and sends it through replaceable hook pointers, whose defaults here write to
 * stderr, echo their input or do nothing. CoreLog, CoreWarning and CoreError all funnel into LogV,
 * which shows warnings and errors to the thread's complaint scopes and then calls the LogLine
 * hook. The scopes form a per-thread list linked through m_Outer, so they need no lock but must
 * end in the reverse order of their creation.
 */
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"

#include <cstdarg>
#include <cstdlib>
#include <execinfo.h>
#include <cstdio>
#include <thread>

namespace comms {

thread_local int cQuietAllocation::s_Depth = 0;

// Hands a warning or error line to the complaint scopes of this thread.
void NoteComplaint(const char *Line);

namespace {

void DefaultLogLine(cLogLevel Level, const char *Text) {
    const char *Prefix = Level == cLogLevel::Error     ? "Error: "
                         : Level == cLogLevel::Warning ? "Warning: "
                                                       : "";
    std::fprintf(stderr, "%s%s\n", Prefix, Text ? Text : "");
}

// Only the Yes/No bit decides the answer: style 8 gives 4 (No), style 1 gives 1 (OK).
int DefaultMessageBox(const char *Text, const char *Caption, int Style) {
    CoreLog("[%s] %s", Caption ? Caption : "", Text ? Text : "");
    return (Style & cMessageBox_YesNo) ? 4 : 1;
}

const char *DefaultGetText(const char *Key) { return Key ? Key : ""; }

void DoNothing() {}

// Frames logged at most; deeper stacks are cut at the outer end.
constexpr int MaxStackFrames = 64;

// Static initialisation runs on the thread that starts the process.
std::thread::id g_MainThread = std::this_thread::get_id();

// Innermost live scope of this thread; null when there is none.
thread_local cFirstComplaint *t_Complaints = nullptr;

void LogV(cLogLevel Level, const char *Format, va_list Args) {
    char Line[4096];
    std::vsnprintf(Line, sizeof(Line), Format, Args);
    // Noted before the hook runs, so a warning logged from inside the hook cannot take this line's
    // place as the first complaint.
    if (Level != cLogLevel::Message) {
        NoteComplaint(Line);
    }
    cCoreHooks::LogLine(Level, Line);
}

} // namespace

void NoteComplaint(const char *Line) {
    for (cFirstComplaint *c = t_Complaints; c != nullptr; c = c->m_Outer) {
        // An empty buffer means nothing is recorded yet. Every enclosing scope is visited, since
        // an outer one may already hold an earlier line while an inner one is still empty.
        if (c->m_Line[0] == 0) {
            std::snprintf(c->m_Line, sizeof c->m_Line, "%s", Line);
        }
    }
}

cFirstComplaint::cFirstComplaint() : m_Outer(t_Complaints) {
    m_Line[0] = 0;
    t_Complaints = this;
}

cFirstComplaint::~cFirstComplaint() { t_Complaints = m_Outer; }

void cFirstComplaint::NoteTold() {
    for (cFirstComplaint *c = t_Complaints; c != nullptr; c = c->m_Outer) {
        c->m_Told = true;
    }
}

#define PELM_CORE_HOOKS(X, T)                                                                      \
    X(T, LogLine, DefaultLogLine, Hook)                                                            \
    X(T, ShowMessageBox, DefaultMessageBox, Hook)                                                  \
    X(T, GetText, DefaultGetText, Hook)                                                            \
    X(T, SaveOnCrash, DoNothing, Hook)                                                             \
    X(T, LogStack, LogCallStack, Seam)
PELM_HOOK_TABLE(cCoreHooks, PELM_CORE_HOOKS)

void LogCallStack() {
    void *Frames[MaxStackFrames];
    const int n = backtrace(Frames, MaxStackFrames);
    // The names take memory, which may be what ran out: then the addresses alone.
    char **Names = backtrace_symbols(Frames, n);
    CoreLog("Call stack (%d frames):", n);
    // Frame 0 is this function itself, so the listing starts at its caller; the count above still
    // includes it.
    for (int i = 1; i < n; i++) {
        if (Names != nullptr) {
            CoreLog("  #%d %s", i, Names[i]);
        } else {
            CoreLog("  #%d %p", i, Frames[i]);
        }
    }
    // The names lie inside the one block that backtrace_symbols allocated, so a single free
    // releases them all, and a null pointer is accepted.
    std::free(Names);
}

bool cCoreHooks::IsMainThread() { return std::this_thread::get_id() == g_MainThread; }
// The id is a plain variable without a lock, so set it before other threads call IsMainThread.
void cCoreHooks::SetMainThread() { g_MainThread = std::this_thread::get_id(); }

// A macro because va_start must run in the variadic function itself; that function's last named
// parameter has to be called Format.
#define PELM_LOG_BODY(Level)                                                                       \
    va_list Args;                                                                                  \
    va_start(Args, Format);                                                                        \
    LogV(Level, Format, Args);                                                                     \
    va_end(Args)

void CoreLog(const char *Format, ...) { PELM_LOG_BODY(cLogLevel::Message); }
void CoreWarning(const char *Format, ...) { PELM_LOG_BODY(cLogLevel::Warning); }
void CoreError(const char *Format, ...) { PELM_LOG_BODY(cLogLevel::Error); }

} // namespace comms
