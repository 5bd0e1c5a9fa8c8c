// Programs and documents opened without a shell, file change times, free disk space, and the
// clipboard and text box before the window layer installs them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "comms/core/cIO.h"
#include "tests/support/TestUtil.h"

using namespace comms;

namespace {

// The #! line and mode 0755 let the file be executed directly, with no shell named by the caller.
bool WriteScript(const std::string &Path, const std::string &Body) {
    if (!pelmtest::WriteFile(Path, "#!/bin/sh\n" + Body)) {
        return false;
    }
    return chmod(Path.c_str(), 0755) == 0;
}

// Puts a fake xdg-open first on PATH that writes each argument on a line of its own to a log
// (and fails for an argument "fail"); PATH is restored afterwards.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override {
        const char *Path = std::getenv("PATH");
        // Copied before setenv changes the variable, since the pointer from getenv may not survive
        // that. An unset PATH becomes an empty string, as a std::string cannot be built from null.
        m_OldPath = Path != nullptr ? Path : "";
        // The final test sets the script's exit status: it is 1 when the first argument is "fail"
        // and 0 otherwise. The loop appends, so repeated opens pile up in one log.
        ASSERT_TRUE(WriteScript(m_Dir.File("xdg-open"),
                                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + Log() +
                                    "'; done\n[ \"$1\" != fail ]\n"));
        setenv("PATH", (m_Dir.Path() + ":" + m_OldPath).c_str(), 1);
        // Relative paths in the test are taken in the temporary folder.
        ASSERT_EQ(getcwd(m_OldCwd, sizeof m_OldCwd), m_OldCwd);
        // The hostile path below tries to create x and y by relative name, so the current folder
        // must be the one the test inspects.
        ASSERT_EQ(chdir(m_Dir.Path().c_str()), 0);
    }
    void TearDown() override {
        setenv("PATH", m_OldPath.c_str(), 1);
        // Runs before the fixture's members are destroyed, so the process has left m_Dir by the
        // time that object goes away.
        EXPECT_EQ(chdir(m_OldCwd), 0);
    }
    std::string Log() const { return m_Dir.File("log"); }
    std::string Logged() const { return pelmtest::ReadFile(Log()); }

    pelmtest::TempDir m_Dir;
    std::string m_OldPath;
    // On success getcwd returns this same buffer, which is what SetUp compares against.
    char m_OldCwd[4096] = {};
};

// Waits up to five seconds for a file to hold Lines lines.
std::string WaitForLines(const std::string &Path, int Lines) {
    // 500 rounds of 10 ms give the five seconds.
    for (int i = 0; i < 500; i++) {
        const std::string s = pelmtest::ReadFile(Path);
        // Counts newlines, so a last line still being written does not count as complete.
        if ((int)std::count(s.begin(), s.end(), '\n') >= Lines) {
            return s;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After a timeout the caller gets whatever is there, and its own comparison then shows what
    // was missing.
    return pelmtest::ReadFile(Path);
}

} // namespace

TEST_F(FakeOpener, PathsReachTheOpenerAsOneArgumentEach) {
    // A shell given this text unquoted would act on its quotes, semicolon, substitutions, pipe and
    // redirection, and could leave files x or y behind. The log must instead show it as one
    // unbroken line.
    const std::string Hostile = "my file \"quoted\" 'single'; rm -rf x $(touch x) `touch x` & | > y";
    EXPECT_TRUE(cIO::Exec(Hostile.c_str(), nullptr, false));
    // The log is read without waiting, so this relies on Exec returning only after the opener has
    // finished.
    EXPECT_EQ(Logged(), Hostile + "\n");
    EXPECT_NE(access(m_Dir.File("x").c_str(), F_OK), 0) << "no shell ran the path";
    EXPECT_NE(access(m_Dir.File("y").c_str(), F_OK), 0);

    // A document and an argument open in turn.
    std::remove(Log().c_str());
    EXPECT_TRUE(cIO::Exec("first doc.txt", "second doc.txt", true));
    EXPECT_EQ(Logged(), "first doc.txt\nsecond doc.txt\n") << "the path is passed as given, not made absolute";
}

TEST_F(FakeOpener, AFailingOpenerAnswersFalse) {
    EXPECT_FALSE(cIO::Exec("fail", nullptr, false));
    EXPECT_FALSE(cIO::Exec("ok.txt", "fail", false)) << "the second open failed";
    EXPECT_FALSE(cIO::Exec(nullptr, nullptr, false));
    EXPECT_FALSE(cIO::Exec("", nullptr, false));

    // Replaces PATH altogether, so neither the fake opener nor an installed one can be found.
    // TearDown puts the old value back.
    setenv("PATH", m_Dir.File("nowhere").c_str(), 1);
    EXPECT_FALSE(cIO::Exec("a.txt", nullptr, false)) << "no opener on the path";
}

TEST_F(FakeOpener, ExploreOpensTheAbsolutePath) {
    EXPECT_TRUE(cIO::Explore("Some Folder"));
    // Unlike Exec, which hands over the path as given, Explore is expected to resolve it first.
    EXPECT_EQ(Logged(), std::string(cIO::EnsureAbsolutePath("Some Folder").ToCharPtr()) + "\n");
}

TEST_F(FakeOpener, AProgramGetsItsArgumentOnlyWhenItNamesAnItem) {
    const std::string Program = m_Dir.File("Tool.App");
    const std::string Args = m_Dir.File("args");
    // printf reuses its format for each argument, so the count and then every argument come out
    // followed by a bar: one argument gives "1|item|", none gives "0|". The newline from echo
    // comes last and marks the record as complete for WaitForLines.
    ASSERT_TRUE(WriteScript(Program, "printf '%s|' \"$#\" \"$@\" >> '" + Args + "'; echo >> '" + Args + "'\n"));
    const std::string Item = m_Dir.File("scene with blanks;$(touch x).obj");
    ASSERT_TRUE(pelmtest::WriteFile(Item, "x"));

    EXPECT_TRUE(cIO::Exec(Program.c_str(), Item.c_str(), false));
    // The started program may still be running when Exec returns, so its output is polled for.
    EXPECT_EQ(WaitForLines(Args, 1), "1|" + Item + "|\n");
    EXPECT_TRUE(cIO::Exec(Program.c_str(), m_Dir.File("missing.obj").c_str(), false));
    // Args is appended to, so the second run is seen as a second line after the first.
    EXPECT_EQ(WaitForLines(Args, 2), "1|" + Item + "|\n0|\n") << "started alone";
    EXPECT_EQ(Logged(), "") << "a program is started, not opened";
    EXPECT_NE(access(m_Dir.File("x").c_str(), F_OK), 0);

    EXPECT_FALSE(cIO::Exec(m_Dir.File("Missing.app").c_str(), nullptr, false));
}

TEST(cIOSystem, NoProcessIsEverFoundInMemory) {
    EXPECT_FALSE(cIO::CheckProcessInMemory("Pelmora"));
    EXPECT_FALSE(cIO::CheckProcessInMemory(nullptr));
}

TEST(cIOSystem, CompareFileChangeTimes) {
    pelmtest::TempDir Dir;
    const std::string Old = Dir.File("old"), New = Dir.File("new");
    ASSERT_TRUE(pelmtest::WriteFile(Old, "a"));
    ASSERT_TRUE(pelmtest::WriteFile(New, "b"));
    // The same second, milliseconds apart.
    const timespec OldTime[2] = {{1700000000, 100000000}, {1700000000, 100000000}};
    const timespec NewTime[2] = {{1700000000, 103000000}, {1700000000, 103000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, Old.c_str(), OldTime, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, New.c_str(), NewTime, 0), 0);

    // Older is the expected answer. It is true for an earlier first file and also when either file
    // is missing, but false for equal times.
    struct Row {
        std::string First, Second;
        bool Older;
        const char *Why;
    };
    const Row Rows[] = {
        {Old, New, true, "earlier by 3 ms"},
        {New, Old, false, "later"},
        {Old, Old, false, "the same file"},
        {Dir.File("missing"), Old, true, "a missing first file must be rebuilt"},
        {Old, Dir.File("missing"), true, "a missing second file too"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(cIO::CompareFileChangeTimes(r.First.c_str(), r.Second.c_str()), r.Older) << r.Why;
    }
    // A null path gets the same answer as a missing file.
    EXPECT_TRUE(cIO::CompareFileChangeTimes(nullptr, Old.c_str()));
}

TEST(cIOSystem, DiskFreeSpaceAgreesWithDf) {
    cIO::Init();
    const std::string Folder = cIO::GetDefaultSourceFolder().ToCharPtr();
    // Asks df for the available space in units of 1 MiB; tail drops the heading and atof skips the
    // padding before the number.
    auto Df = [&] {
        bool Ok = false;
        const std::string Out = pelmtest::CommandOutput("df -m --output=avail '" + Folder + "' | tail -n 1", &Ok);
        EXPECT_TRUE(Ok) << Out;
        return std::atof(Out.c_str());
    };
    // Other processes write meanwhile: ours must lie within one unit of df's before and after.
    const double Before = Df();
    const float Free = cIO::GetDiskFreeSpace();
    const double After = Df();
    EXPECT_GT(Free, 0.0f);
    // With readings of 5000 before and 4990 after, anything from 4989 to 5001 passes. Taking min
    // and max covers space being freed as well as used.
    EXPECT_GE(Free, std::min(Before, After) - 1.0);
    EXPECT_LE(Free, std::max(Before, After) + 1.0);
    // The cast to an integer drops any fraction, so equality holds only for a whole number.
    EXPECT_EQ(Free, (float)(long long)Free) << "whole units";
}

TEST(cIOSystem, ClipboardAndTextBoxAnswerFalseUntilInstalled) {
    cStr Text("kept");
    EXPECT_FALSE(cIO::CopyToClipboard("text"));
    EXPECT_FALSE(cIO::CopyToClipboard(static_cast<const char *>(nullptr)));
    EXPECT_FALSE(cIO::CopyFromClipboard(&Text));
    EXPECT_TRUE(Text.IsEmpty()) << "emptied first";
    Text = "kept";
    // Text is set again because the clipboard call emptied it; a refused text box, by contrast,
    // must leave it as it was.
    EXPECT_FALSE(cIO::InputString(10, 10, &Text));
    EXPECT_EQ(Text, cStr("kept"));
    // CopyFromClipboard takes a string or an image pointer, so the cast is needed to select the
    // image overload for null.
    EXPECT_FALSE(cIO::CopyFromClipboard(static_cast<cImage *>(nullptr)));
}
