/*
 * Checks the text log from both ends: what a message adds to the log in memory and to the
 * auto-save file, and which dialogs an error or warning raises. The log only grows, so the fixture
 * notes its length at the start and tests compare the part added since. Dialog tests replace the
 * dialog and clipboard functions with scripted ones, so no window opens and the answers are fixed
 * in advance. The default folder hook is installed before main, because the file hub reads it
 * once, at its first use.
 */
#include "comms/platform/cLog.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/platform/cThread.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using comms::cLog;

namespace {

// The file hub's default folder: a temporary one, fixed at the hub's first use.
pelmtest::TempDir &DefaultDir() {
    // Built on the first call, so it exists whenever the hub asks for the folder, and later calls
    // return the same one.
    static pelmtest::TempDir Dir;
    return Dir;
}
void UseTestDefaultFolder(comms::cStr *Folder) { *Folder = DefaultDir().Path().c_str(); }
// The comma expression makes the assignment run during static initialisation, ahead of the tests,
// and leaves the flag true.
const bool s_HookInstalled = (comms::cMain_OnInitPath = &UseTestDefaultFolder, true);

// The log is never cleared; each test looks at what it added.
class LogTest : public testing::Test {
protected:
    // The order matters: the length is taken last, so lines logged by the two Init calls stay out
    // of Added().
    void SetUp() override {
        cLog::Init();
        comms::cIO::Init(); // its start-up line comes before the test's lines
        m_Start = cLog::GetLog().size();
    }
    // Auto-save outlives a test, so it is switched off here; otherwise the next test's lines would
    // still go to this test's file.
    void TearDown() override { cLog::EnableAutoSaveToFile(false, nullptr); }
    std::string Added() const { return cLog::GetLog().substr(m_Start); }

    size_t m_Start = 0;
};

TEST_F(LogTest, LinesEndInCrLf) {
    struct Case {
        const char *Text;
        const char *Logged;
    } Cases[] = {
        {"one two", "one two\r\n"},
        {"one\ntwo", "one\r\ntwo\r\n"},
        {"ends\r\n", "ends\r\n"},          // no second line end
        {"car\rriage", "carriage\r\n"},    // a lone CR disappears
        {"", "\r\n"},                      // an empty message is an empty line
        {"a\n\nb\n", "a\r\n\r\nb\r\n"},
    };
    for (const Case &c : Cases) {
        // Measured afresh for each case, since Added() would also return the lines of the cases
        // before it.
        const size_t Before = cLog::GetLog().size();
        cLog::Message("%s", c.Text);
        EXPECT_EQ(cLog::GetLog().substr(Before), c.Logged) << "message \"" << c.Text << "\"";
    }
}

TEST_F(LogTest, FormatsLongLinesWhole) {
    // Long enough to overflow a modest fixed buffer: the logged line is 3 + 5000 + 5 characters
    // plus the line end, and a cut anywhere would show in the comparison.
    const std::string Long(5000, 'x');
    cLog::Warning("%d:%s:%.2f", 42, Long.c_str(), 0.5);
    EXPECT_EQ(Added(), "42:" + Long + ":0.50\r\n");
}

TEST_F(LogTest, CoreLinesReachTheLog) {
    comms::CoreLog("core %d", 1);
    comms::CoreWarning("warned");
    comms::CoreError("failed %s", "here");
    EXPECT_EQ(Added(), "core 1\r\nwarned\r\nfailed here\r\n");
}

TEST_F(LogTest, AutoSaveFileEqualsLog) {
    pelmtest::TempDir Dir;
    const std::string File = Dir.File("Log.txt");
    cLog::EnableAutoSaveToFile(true, File.c_str());
    cLog::Message("first");
    cLog::Warning("second\nthird");
    cLog::Message("fourth");
    EXPECT_EQ(pelmtest::ReadFile(File), "first\r\nsecond\r\nthird\r\nfourth\r\n");
    EXPECT_EQ(pelmtest::ReadFile(File), Added());

    // Removing the file (as start-up does) starts it afresh with the next line.
    std::remove(File.c_str());
    // Only the new line is in the recreated file; the four earlier ones remain in the log but are
    // not written again.
    cLog::Message("fifth");
    EXPECT_EQ(pelmtest::ReadFile(File), "fifth\r\n");

    cLog::EnableAutoSaveToFile(false, File.c_str());
    cLog::Message("not saved");
    EXPECT_EQ(pelmtest::ReadFile(File), "fifth\r\n");
}

struct Writer {
    int Id;
};

// Thread body: the argument points into the test's Writers array, which has to stay alive until
// WaitThreads returns.
void WriteMessages(void *Arg) {
    const int Id = static_cast<Writer *>(Arg)->Id;
    for (int i = 0; i < 10000; i++) {
        cLog::Message("thread %d message %05d end", Id, i);
    }
}

TEST_F(LogTest, ThreadsLoseAndGarbleNothing) {
    pelmtest::TempDir Dir;
    const std::string File = Dir.File("Log.txt");
    cLog::EnableAutoSaveToFile(true, File.c_str());
    Writer Writers[8];
    comms::cThread::Handle Threads[8];
    for (int t = 0; t < 8; t++) {
        Writers[t].Id = t;
        Threads[t] = comms::cThread::CreateThread(WriteMessages, &Writers[t]);
        ASSERT_NE(Threads[t], comms::cThread::Handle(0));
    }
    comms::cThread::WaitThreads(Threads, 8);

    const std::string Log = Added();
    // Equality here means file and memory took the lines of all eight threads in the same order,
    // so the two appends act as one step.
    ASSERT_EQ(pelmtest::ReadFile(File), Log);
    // Every line is whole, and each thread's lines come in its own order.
    int Next[8] = {};
    size_t Lines = 0;
    for (size_t At = 0; At < Log.size();) {
        const size_t End = Log.find("\r\n", At);
        ASSERT_NE(End, std::string::npos);
        const std::string Line = Log.substr(At, End - At);
        int Id = -1, Index = -1, Read = 0;
        // %n stores how many characters were read and is not counted in the result, hence 2.
        // "thread 3 message 00042 end" gives Id 3, Index 42 and Read 26. Read stays 0 if "end"
        // does not match, and the next check also rejects text glued on after it.
        ASSERT_EQ(std::sscanf(Line.c_str(), "thread %d message %d end%n", &Id, &Index, &Read), 2) << Line;
        ASSERT_EQ(static_cast<size_t>(Read), Line.size()) << Line;
        // Must come before Next[Id] is indexed, as a garbled line could hold any number.
        ASSERT_TRUE(Id >= 0 && Id < 8) << Line;
        // Each thread counts from 0, so a lost, repeated or swapped line breaks the match at once.
        ASSERT_EQ(Index, Next[Id]) << Line;
        Next[Id]++;
        Lines++;
        At = End + 2;
    }
    EXPECT_EQ(Lines, 80000u);
}

TEST_F(LogTest, SaveToFileReplacesWholeFileOrKeepsOldOne) {
    pelmtest::TempDir Dir;
    const std::string File = Dir.File("Saved.txt");
    ASSERT_TRUE(pelmtest::WriteFile(File, "old contents"));
    cLog::Message("saved line");
    EXPECT_TRUE(cLog::SaveToFile(File.c_str()));
    EXPECT_EQ(pelmtest::ReadFile(File), cLog::GetLog());

    // A folder that refuses new files: the old file stays as it was.
    const std::string Locked = Dir.File("locked");
    ASSERT_EQ(mkdir(Locked.c_str(), 0755), 0);
    const std::string Kept = Locked + "/Log.txt";
    ASSERT_TRUE(pelmtest::WriteFile(Kept, "good file"));
    // Removes write permission from the folder, not from the file in it. Overwriting the old file
    // in place would still work, so the expected failure shows that saving needs to create a new
    // file first.
    ASSERT_EQ(chmod(Locked.c_str(), 0555), 0);
    if (geteuid() == 0) {
        // root writes anywhere; a regular file where a folder belongs fails the same way
        ASSERT_TRUE(pelmtest::WriteFile(Dir.File("plain"), "a file"));
        EXPECT_FALSE(cLog::SaveToFile(Dir.File("plain/Log.txt").c_str()));
    } else {
        EXPECT_FALSE(cLog::SaveToFile(Kept.c_str()));
    }
    // Restored so that the temporary folder's contents can be deleted again.
    chmod(Locked.c_str(), 0755);
    EXPECT_EQ(pelmtest::ReadFile(Kept), "good file");
    EXPECT_NE(cLog::GetLog().find("Can't save file \""), std::string::npos);
}

// Answers the dialog from a script of buttons and records what it was shown.
struct Script {
    std::vector<int> Answers;
    std::vector<cLog::Dialog> Shown;
    std::vector<std::string> Titles, Texts;
};
Script g_Script;
std::string g_Clipboard;

// ShowModalMessage takes a va_list, so this wrapper lets tests pass plain arguments.
int ShowMode(cLog::Mode::Enum Mode, const char *Format, ...) {
    va_list Args;
    va_start(Args, Format);
    const int Result = cLog::ShowModalMessage(Mode, Format, Args);
    va_end(Args);
    return Result;
}

int ScriptedAnswer(const cLog::Dialog &Shown) {
    g_Script.Shown.push_back(Shown);
    g_Script.Titles.push_back(Shown.Title);
    g_Script.Texts.push_back(Shown.Text);
    // A script that has run out closes the dialog, which also ends any loop that keeps reopening
    // it.
    if (g_Script.Answers.empty()) {
        return cLog::DialogClosed;
    }
    const int Answer = g_Script.Answers.front();
    g_Script.Answers.erase(g_Script.Answers.begin());
    return Answer;
}
void ScriptedCopy(const char *Text) { g_Clipboard = Text; }

class LogDialogTest : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        g_Script = Script();
        g_Clipboard.clear();
        cLog::AnswerDialog = ScriptedAnswer;
        cLog::CopyToClipboard = ScriptedCopy;
    }
};

TEST_F(LogDialogTest, ButtonsByMode) {
    struct Case {
        cLog::Mode::Enum Mode;
        const char *Title;
        bool Enabled[5]; // Debug, Ignore, Ignore Always, Copy, Exit
    } Cases[] = {
        {cLog::Mode::Log, "Frame  Log", {false, false, false, true, false}},
        {cLog::Mode::Warning, "Frame  Warning", {false, true, false, true, true}},
        {cLog::Mode::Error, "Frame  Error", {false, false, false, true, true}},
        {cLog::Mode::Assert, "Frame  Assert", {true, true, true, true, true}},
    };
    for (const Case &c : Cases) {
        // Cleared for each case so that Shown[0] belongs to this mode and not to an earlier one.
        g_Script = Script();
        g_Script.Answers = {cLog::DialogIgnore};
        const int Result = c.Mode == cLog::Mode::Log ? cLog::Show() : ShowMode(c.Mode, "shown");
        ASSERT_EQ(g_Script.Shown.size(), 1u);
        EXPECT_EQ(Result, cLog::DialogIgnore);
        EXPECT_EQ(g_Script.Titles[0], c.Title);
        for (int b = 0; b < 5; b++) {
            EXPECT_EQ(g_Script.Shown[0].Enabled[b], c.Enabled[b]) << c.Title << " button " << b;
        }
    }
}

TEST_F(LogDialogTest, ErrorShowsLogCopyKeepsItOpen) {
    cLog::Message("before");
    // Copy does not end the call: the dialog is shown a second time and takes Exit, which is why
    // two showings are expected for one error.
    g_Script.Answers = {cLog::DialogCopy, cLog::DialogExit};
    const int Result = cLog::Error("broken %d", 7);
    EXPECT_EQ(Result, cLog::DialogExit) << "Exit in error mode only closes the dialog";
    ASSERT_EQ(g_Script.Shown.size(), 2u);
    EXPECT_EQ(g_Script.Shown[0].DialogMode, cLog::Mode::Error);
    EXPECT_NE(g_Script.Texts[0].find("before\nbroken 7\n"), std::string::npos) << "shown with \\n line ends";
    EXPECT_EQ(g_Clipboard, cLog::GetLog());
    EXPECT_FALSE(cLog::IsVisible());

    g_Script.Answers = {};
    EXPECT_EQ(cLog::Error("closed"), cLog::DialogClosed);
}

TEST_F(LogDialogTest, ExitEndsProcessInWarningMode) {
    // The statement runs in a child process. Code 3 is reached only if the dialog call returns, so
    // exit code 0 proves that the Exit button itself ended the process.
    EXPECT_EXIT(
        {
            g_Script.Answers = {cLog::DialogExit};
            ShowMode(cLog::Mode::Warning, "leaving");
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
}

// Written by the worker and read after WaitThread, so it needs no lock.
int g_WorkerResult = 0;
void ErrorOnWorker(void *) { g_WorkerResult = cLog::Error("worker failed"); }

TEST_F(LogDialogTest, WorkerErrorIsDeferredToMainThread) {
    comms::cThread::Handle t = comms::cThread::CreateThread(ErrorOnWorker, nullptr);
    ASSERT_NE(t, comms::cThread::Handle(0));
    comms::cThread::WaitThread(t);
    EXPECT_EQ(g_WorkerResult, cLog::DialogClosed);
    EXPECT_TRUE(g_Script.Shown.empty()) << "no dialog on a worker thread";
    EXPECT_EQ(Added(), "worker failed\r\n");

    g_Script.Answers = {cLog::DialogExit};
    // Called on the main thread, this shows the dialog that the worker's error left pending; the
    // scripted Exit answers it, and the second call finds nothing left to show.
    cLog::ProcessPendingDialog();
    ASSERT_EQ(g_Script.Shown.size(), 1u);
    EXPECT_EQ(g_Script.Shown[0].DialogMode, cLog::Mode::Error);
    cLog::ProcessPendingDialog();
    EXPECT_EQ(g_Script.Shown.size(), 1u) << "shown once";
}

} // namespace

// The log file goes through the file hub: its folder is made, and once a write folder is set
// the lines (and a whole-log save) go to the file's place there.
TEST_F(LogTest, TheFileFollowsTheWriteFolder) {
    ASSERT_TRUE(s_HookInstalled);
    pelmtest::TempDir Write;
    const std::string Default = comms::cIO::GetDefaultSourceFolder().ToCharPtr();
    ASSERT_EQ(Default, DefaultDir().Path());
    const std::string Name = Default + "/Logs/Log.txt";
    cLog::EnableAutoSaveToFile(true, Name.c_str());
    cLog::Message("before");
    EXPECT_EQ(pelmtest::ReadFile(Name), "before\r\n");
    // From here a name under the default folder maps to the same relative path under the write
    // folder, while the file already written keeps its single line.
    comms::cIO::SetDefaultSourceWriteFolder(Write.Path().c_str());
    cLog::Message("after");
    EXPECT_EQ(pelmtest::ReadFile(Write.File("Logs/Log.txt")), "after\r\n");
    EXPECT_EQ(pelmtest::ReadFile(Name), "before\r\n");
    EXPECT_TRUE(cLog::SaveToFile(Name.c_str()));
    EXPECT_EQ(pelmtest::ReadFile(Write.File("Logs/Log.txt")), cLog::GetLog());
    EXPECT_EQ(pelmtest::ReadFile(Name), "before\r\n");
    // The write folder is hub-wide state, so it is cleared before its temporary directory goes
    // away.
    comms::cIO::SetDefaultSourceWriteFolder(nullptr);
}

// The crash handler cannot resolve names or take locks: it appends to the file the last line
// went to, opened by a call that does neither.
TEST_F(LogTest, CrashHandlerAppendsToTheLastLogFile) {
    pelmtest::TempDir Dir;
    const std::string File = Dir.File("Log.txt");
    cLog::EnableAutoSaveToFile(true, File.c_str());
    cLog::Message("line");
    // A line has to be logged first, because that is what determines the file opened here. The
    // caller owns the descriptor and closes it.
    const int Fd = cLog::OpenFileForCrash();
    ASSERT_GE(Fd, 0);
    // Raw bytes bypass the log's line handling, so this "\n" gets no "\r" and the text never
    // enters the log in memory.
    ASSERT_EQ(write(Fd, "stack\n", 6), 6);
    close(Fd);
    EXPECT_EQ(pelmtest::ReadFile(File), "line\r\nstack\n");
}
