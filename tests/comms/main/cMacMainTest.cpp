// The process spine: command line, frame tick, modal loop, crash handler and a whole run.
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/core/cThreadStart.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cThread.h"
#include "comms/main/cMacMain.h"
#include "comms/render/cRender.h"

#include "tests/comms/render/RecordingStub.h"
#include "tests/support/TestUtil.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace comms;

namespace {

int s_Frames = 0;
cRect s_LastRect;
int s_Width = 0, s_Height = 0;

void CountFrame(const cRect &Rect) {
    s_Frames++;
    s_LastRect = Rect;
}
void FixedSize(int *w, int *h) { *w = s_Width, *h = s_Height; }

// A frame tick with a stand-in backend and a content size of our choosing.
class FrameTick : public ::testing::Test {
protected:
    void SetUp() override {
        cRender::SetInstance(&m_Stub);
        cMacMain_Hooks::OnRender = CountFrame;
        cMacMain_Services::GetContentSize = FixedSize;
        IgnoreSystemPause = true;
        s_Frames = 0;
    }
    void TearDown() override {
        cRender::SetInstance(nullptr);
        cMacMain_Hooks::OnRender = nullptr;
    }
    RecordingStub m_Stub;
};

} // namespace

TEST(MacMain, CommandLineJoin) {
    struct Row {
        std::vector<const char *> Args;
        const char *Expected;
    } Rows[] = {
        {{"prog", "a", "b c"}, "a b c"}, // one blank between arguments, the argument's own kept
        {{"prog"}, ""},
        {{"prog", "", "x"}, "x"}, // an empty first argument adds no leading blank
        {{"prog", "a", "", "b"}, "a  b"},
    };
    for (const Row &r : Rows) {
        EXPECT_STREQ(cMacMain_JoinArgs((int)r.Args.size(), r.Args.data()).ToCharPtr(), r.Expected)
            << r.Args.size() << " arguments";
    }
    // A file the user names stands in the folder the program was started from.
    const Row InFolder[] = {
        {{"prog", "scene.pmb"}, "/home/u/work/scene.pmb"},
        {{"prog", "-mv", "sub/m.obj"}, "-mv /home/u/work/sub/m.obj"},
        {{"prog", "/abs/s.pmb"}, "/abs/s.pmb"},
        {{"prog", "../s.pmb"}, "/home/u/work/../s.pmb"},
        {{"prog", "-recent"}, "-recent"},
        {{"prog", "http://x/y.obj"}, "http://x/y.obj"},
    };
    for (const Row &r : InFolder) {
        EXPECT_STREQ(cMacMain_JoinArgs((int)r.Args.size(), r.Args.data(), "/home/u/work").ToCharPtr(), r.Expected);
        EXPECT_STREQ(cMacMain_JoinArgs((int)r.Args.size(), r.Args.data(), "/home/u/work/").ToCharPtr(), r.Expected);
    }
}

TEST_F(FrameTick, DegenerateContentRendersNoFrame) {
    const int Sizes[][2] = {{0, 600}, {800, 0}, {0, 0}, {-5, 10}, {10, -5}};
    for (const auto &s : Sizes) {
        s_Width = s[0], s_Height = s[1];
        cMacMain_OnRender(nullptr, nullptr);
    }
    EXPECT_EQ(s_Frames, 0);

    s_Width = 800, s_Height = 600;
    cMacMain_OnRender(nullptr, nullptr);
    EXPECT_EQ(s_Frames, 1);
    EXPECT_EQ(s_LastRect, cRect(0, 0, 800, 600));
}

TEST_F(FrameTick, NoRendererNoFrame) {
    s_Width = 800, s_Height = 600;
    cRender::SetInstance(nullptr);
    cMacMain_OnRender(nullptr, nullptr);
    EXPECT_EQ(s_Frames, 0);
}

TEST_F(FrameTick, ModalLoopRunsUntilConditionHolds) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    s_Width = 64, s_Height = 64;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event User = {};
    User.type = SDL_USEREVENT;
    SDL_PushEvent(&User);
    SDL_PushEvent(&User);

    ProcessRenderCycle(nullptr);
    ProcessRenderCycle([] { return true; });
    EXPECT_EQ(s_Frames, 0);
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT), 2) << "no event taken";

    static int Asked;
    Asked = 0;
    ProcessRenderCycle([] { return ++Asked == 4; });
    EXPECT_EQ(s_Frames, 3);
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT), 0) << "one event per pass";
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

namespace {

void CrashOnce() {
    static int Calls = 0;
    fprintf(stderr, "crash hook call %d\n", ++Calls);
}

} // namespace

TEST(MacMainDeath, FaultRunsTheCrashHookOnceAndFails) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int Signal : {SIGSEGV, SIGBUS}) {
        EXPECT_EXIT(
            {
                cMacMain_Hooks::OnCrash = CrashOnce;
                cMacMain_InstallCrashHandler();
                raise(Signal);
                fprintf(stderr, "resumed\n");
                exit(0);
            },
            ::testing::ExitedWithCode(128 + Signal),
            "^Crash: call stack of the faulting thread:\n(.*\n)+crash hook call 1\n$");
    }
}

namespace {

// Not a tail call, so every level keeps its frame.
int Recurse(int Depth) {
    volatile char Frame[512];
    Frame[0] = static_cast<char>(Depth);
    return Depth == 0x7fffffff ? 0 : Recurse(Depth + 1) + Frame[0];
}

void Overflow(void *) { Recurse(0); }

// A loop whose second half can only run on a pool worker: the thread that started the loop
// waits in its own half until a worker has overflowed and ended the process.
void OverflowOnAPoolWorker() {
    static std::atomic<bool> WorkerStarted{false};
    const std::thread::id Starter = std::this_thread::get_id();
    tbb::parallel_for(tbb::blocked_range<int>(0, 2, 1), [&](const tbb::blocked_range<int> &) {
        if (std::this_thread::get_id() != Starter) {
            WorkerStarted = true;
            Overflow(nullptr);
        }
        while (!WorkerStarted) {
            std::this_thread::yield();
        }
    }, tbb::simple_partitioner());
}

// Each way the program starts a thread, with a thread that overflows its stack.
const struct {
    const char *Name;
    void (*Start)();
    bool NeedsAWorker = false;
} OverflowingThreads[] = {
    {"StartThread", [] { StartThread([] { Overflow(nullptr); }).join(); }},
    {"StartAsync", [] { StartAsync([] { Overflow(nullptr); }).wait(); }},
    {"StartPosixThread",
     [] {
         pthread_t t = 0;
         if (StartPosixThread(&t, Overflow, nullptr)) {
             pthread_join(t, nullptr);
         }
     }},
    {"cThread", [] { cThread::WaitThread(cThread::CreateThread(Overflow, nullptr)); }},
    {"thread pool worker", OverflowOnAPoolWorker, true},
};

} // namespace

// A stack overflow on a thread, however it was started, still runs the crash hook: the handler
// runs on the thread's own alternate stack.
TEST(MacMainDeath, StackOverflowOnAnyThreadRunsTheCrashHook) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The address sanitizer gives every thread it knows an alternate stack of its own, which
    // would hide a thread that got none from us; the children run without them.
    const pelmtest::EnvGuard Asan("ASAN_OPTIONS");
    const char *Old = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(Old != nullptr ? Old : "") + ":use_sigaltstack=0").c_str(), 1);
    for (const auto &Way : OverflowingThreads) {
        if (Way.NeedsAWorker && tbb::this_task_arena::max_concurrency() < 2) {
            continue; // one processor: the pool has no worker
        }
        EXPECT_EXIT(
            {
                cMacMain_Hooks::OnCrash = CrashOnce;
                cMacMain_InstallCrashHandler();
                Way.Start();
                fprintf(stderr, "no overflow\n");
                exit(0);
            },
            ::testing::ExitedWithCode(128 + SIGSEGV), "^Crash: call stack of the faulting thread:\n(.*\n)+crash hook call 1\n$")
            << Way.Name;
    }
}

namespace {

int s_RunFrames = 0;
void Mark(const char *Step) { fprintf(stderr, "%s;", Step); }

} // namespace

// A whole run on the offscreen driver: start-up in order, frames, a quit event asked of the
// close hook, the shutdown in order and status 0.
TEST(MacMainDeath, RunStartsRendersAndShutsDownInOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        ([&] {
            cLog::AnswerDialog = [](const cLog::Dialog &) { return (int)cLog::DialogClosed; };
            IgnoreSystemPause = true;
            cMacMain_Hooks::OnPreInit = [] { Mark(cRender::GetInstance() == nullptr ? "preinit" : "bad"); };
            cMacMain_Hooks::OnInit = [] {
                Mark(cRender::GetType() == 1 ? "init" : "bad");
                Mark(cLog::GetLog().find("3Dconnexion framework ") != std::string::npos ? "tdx" : "bad");
            };
            cMacMain_Hooks::OnRender = [](const cRect &r) {
                if (++s_RunFrames == 3) {
                    Mark(r.Right > 0 && r.Bottom > 0 ? "frames" : "bad");
                    SDL_Event Quit = {};
                    Quit.type = SDL_QUIT;
                    SDL_PushEvent(&Quit);
                }
            };
            cMacMain_Hooks::OnClose = [] {
                Mark("close");
                return true;
            };
            cMacMain_Hooks::OnFree = [] { Mark(cRender::GetInstance() != nullptr ? "free" : "bad"); };
            cMacMain_Hooks::OnPostFree = [] { Mark(cRender::GetInstance() == nullptr ? "postfree" : "bad"); };
            const char *Argv[] = {"pelmora", "a", "b c"};
            const int Result = cMacMain_Main(3, const_cast<char **>(Argv));
            // The names stand in the working folder.
            char Here[4096];
            const std::string Cwd = getcwd(Here, sizeof Here) != nullptr ? Here : "";
            Mark(std::string(cMacMain_CmdLineArgs.ToCharPtr()) == Cwd + "/a " + Cwd + "/b c" ? "args" : "bad");
            fprintf(stderr, "\n");
            exit(Result);
        })(),
        ::testing::ExitedWithCode(0), "^preinit;init;tdx;frames;close;free;postfree;args;\n$");
}

// Hang-up, interrupt and terminate end a run as closing the window does: the close hook is
// asked, the shutdown runs and the status is 0.
TEST(MacMainDeath, QuitSignalsCloseTheWindow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static int s_Signal;
    for (int Signal : {SIGHUP, SIGINT, SIGTERM}) {
        s_Signal = Signal;
        s_RunFrames = 0;
        EXPECT_EXIT(
            ([&] {
                cLog::AnswerDialog = [](const cLog::Dialog &) { return (int)cLog::DialogClosed; };
                IgnoreSystemPause = true;
                cMacMain_Hooks::OnRender = [](const cRect &) {
                    if (++s_RunFrames == 2) {
                        raise(s_Signal);
                    }
                };
                cMacMain_Hooks::OnClose = [] {
                    Mark("close");
                    return true;
                };
                cMacMain_Hooks::OnFree = [] { Mark("free"); };
                const char *Argv[] = {"pelmora"};
                const int Result = cMacMain_Main(1, const_cast<char **>(Argv));
                fprintf(stderr, "\n");
                exit(Result);
            })(),
            ::testing::ExitedWithCode(0), "^close;free;\n$")
            << strsignal(Signal);
    }
}

TEST(MacMainDeath, ExitFlagEndsAtNextTickWithoutShutdown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        ([&] {
            cLog::AnswerDialog = [](const cLog::Dialog &) { return (int)cLog::DialogClosed; };
            IgnoreSystemPause = true;
            cMacMain_Hooks::OnRender = [](const cRect &) {
                Mark("frame");
                IsInExitState = true;
            };
            cMacMain_Hooks::OnFree = [] { Mark("free"); };
            const char *Argv[] = {"pelmora"};
            cMacMain_Main(1, const_cast<char **>(Argv));
            exit(3);
        })(),
        ::testing::ExitedWithCode(0), "^frame;$");
}

namespace {

// In a fresh folder: a file, then a save over it past the file-size limit, with the limit
// restored afterwards. Marks what came of it.
void SavePastTheLimit() {
    char Folder[] = "/tmp/pelm_fsize_XXXXXX";
    if (mkdtemp(Folder) == nullptr) {
        Mark("no folder");
        return;
    }
    const std::string Target = std::string(Folder) + "/keep.dat";
    const std::string Old = "the old contents";
    cIO::SaveFile(Target.c_str(), Old.data(), Old.size(), false, false);
    rlimit Saved = {};
    getrlimit(RLIMIT_FSIZE, &Saved);
    rlimit Small = Saved;
    Small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &Small);
    const std::string New(65536, 'n');
    const bool Stored = cIO::SaveFile(Target.c_str(), New.data(), New.size(), false, false);
    setrlimit(RLIMIT_FSIZE, &Saved);
    Mark(Stored ? "stored" : "refused");
    cFile Kept;
    Mark(cIO::LoadFile(Target.c_str(), &Kept, false) &&
                 std::string(reinterpret_cast<const char *>(Kept.GetBytes()), size_t(Kept.GetSize())) == Old
             ? "old kept"
             : "old lost");
    int Entries = 0;
    if (DIR *d = opendir(Folder)) {
        while (const dirent *e = readdir(d)) {
            Entries += e->d_name[0] != '.';
        }
        closedir(d);
    }
    Mark(Entries == 1 ? "no temporary" : "temporary left");
    unlink(Target.c_str());
    rmdir(Folder);
}

} // namespace

// A save past the file-size limit fails as a save: the program's start-up ignores the signal
// that the limit raises, so the write fails instead of the process ending mid-save, and the
// old file and nothing else stays.
TEST(MacMainDeath, ASavePastTheFileSizeLimitFailsAndKeepsTheOldFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        ([&] {
            cLog::AnswerDialog = [](const cLog::Dialog &) { return (int)cLog::DialogClosed; };
            IgnoreSystemPause = true;
            cMacMain_Hooks::OnRender = [](const cRect &) {
                SavePastTheLimit();
                IsInExitState = true;
            };
            const char *Argv[] = {"pelmora"};
            cMacMain_Main(1, const_cast<char **>(Argv));
            exit(3);
        })(),
        ::testing::ExitedWithCode(0), "^refused;old kept;no temporary;$");
}

// With no display and no driver asked for, start-up stops at once with status 1 and says why,
// on stderr and in the log, instead of running on with no visible window.
TEST(MacMainDeath, NoDisplayEndsWithOneClearLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        ([&] {
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            cLog::AnswerDialog = [](const cLog::Dialog &) { return (int)cLog::DialogClosed; };
            IgnoreSystemPause = true;
            // Should start-up go on regardless, the first frame ends the run with status 0.
            cMacMain_Hooks::OnRender = [](const cRect &) { IsInExitState = true; };
            const char *Argv[] = {"pelmora"};
            const int Result = cMacMain_Main(1, const_cast<char **>(Argv));
            Mark(cLog::GetLog().find("No display found") != std::string::npos ? "logged" : "missing");
            exit(Result);
        })(),
        ::testing::ExitedWithCode(1),
        "^No display found \\(neither DISPLAY nor WAYLAND_DISPLAY is set\\); SDL_VIDEODRIVER=offscreen runs "
        "without one\nlogged;$");
}
