/*
 * Exercises the resource file calls through their handles: reading, writing, seeking, appending,
 * failed rewrites and special files. A hook set during static initialisation points relative names
 * at one temporary folder. The tests share that folder, so each one uses file names of its own.
 */
#include "ClassEngine/Resfile.h"

#include "comms/core/cIO.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace fs = std::filesystem;
using pelmtest::ReadFile;
using pelmtest::WriteFile;

namespace {

// A local static is built on first use, so it is ready whenever the hook or a test first asks for
// it.
pelmtest::TempDir &DefaultDir() {
    static pelmtest::TempDir Dir;
    return Dir;
}
void UseTestDefaultFolder(comms::cStr *Folder) { *Folder = DefaultDir().Path().c_str(); }
// The comma expression installs the hook and yields true. Being a namespace-scope initialiser, it
// runs before main calls any test.
const bool s_HookInstalled = (comms::cMain_OnInitPath = &UseTestDefaultFolder, true);

constexpr unsigned int Invalid = 0xFFFFFFFFu;

TEST(Resfile, InvalidHandleDoesNothing) {
    ASSERT_TRUE(s_HookInstalled);
    EXPECT_EQ(RReset("no-such-file.bin"), Invalid);
    EXPECT_EQ(RReset(nullptr), Invalid);
    EXPECT_EQ(RReset(""), Invalid); // the default folder itself is no file
    char Buffer[4] = {};
    EXPECT_EQ(RBlockRead(Invalid, Buffer, 4), 0u);
    EXPECT_EQ(RBlockWrite(Invalid, Buffer, 4), 0u);
    EXPECT_EQ(RSeek(Invalid, 3), 0);
    EXPECT_EQ(RSeekFromCurrent(Invalid, 3), 0);
    EXPECT_EQ(RFileSize(Invalid), 0);
    EXPECT_EQ(RClose(Invalid), 0);
    EXPECT_EQ(IOresult(), 0);
}

TEST(Resfile, WriteReadSeekAndSize) {
    const unsigned int Out = RRewrite("h/data.bin"); // creates the missing folder
    ASSERT_NE(Out, Invalid);
    char Bytes[] = "0123456789";
    EXPECT_EQ(RBlockWrite(Out, Bytes, 10), 10u);
    EXPECT_EQ(RClose(Out), 0);
    EXPECT_EQ(RBlockWrite(Out, Bytes, 1), 0u); // a closed handle is dead
    EXPECT_EQ(ReadFile(DefaultDir().File("h/data.bin")), "0123456789");

    const unsigned int Add = RAppend("h/data.bin");
    EXPECT_EQ(RBlockWrite(Add, Bytes, 2), 2u);
    EXPECT_EQ(RClose(Add), 0);

    const unsigned int In = RReset("H\\DATA.bin"); // backslashes, wrong case
    ASSERT_NE(In, Invalid);
    char Got[8] = {};
    EXPECT_EQ(RBlockRead(In, Got, 3), 3u);
    // Ten bytes from the rewrite plus two appended.
    EXPECT_EQ(RFileSize(In), 12);
    EXPECT_EQ(RBlockRead(In, Got, 2), 2u); // continues where reading stopped
    EXPECT_EQ(std::string(Got, 2), "34");
    EXPECT_EQ(RSeek(In, 8), 0);
    EXPECT_EQ(RSeekFromCurrent(In, 1), 0);
    // The file now holds 012345678901. Seeking to 8 and one further leaves position 9, so only
    // three of the eight bytes asked for are there.
    EXPECT_EQ(RBlockRead(In, Got, 8), 3u);
    EXPECT_EQ(std::string(Got, 3), "901");
    EXPECT_EQ(RClose(In), 0);
}

TEST(Resfile, HandlesAreDistinctAndReused) {
    ASSERT_TRUE(WriteFile(DefaultDir().File("a.bin"), "a"));
    const unsigned int First = RReset("a.bin");
    const unsigned int Second = RReset("a.bin");
    ASSERT_NE(First, Invalid);
    ASSERT_NE(Second, Invalid);
    EXPECT_NE(First, Second);
    EXPECT_EQ(RClose(First), 0);
    const unsigned int Third = RReset("a.bin"); // may take First's slot, never its number
    EXPECT_NE(Third, First);
    // The closed handle must stay dead even if its slot now serves Third, whose size would be 1.
    EXPECT_EQ(RFileSize(First), 0);
    EXPECT_EQ(RFileSize(Third), 1);
    RClose(Second);
    RClose(Third);
}

// A rewrite whose writes fall short (here a file-size limit, which holds for root too)
// must not replace the old file.
TEST(Resfile, FailedRewriteKeepsTheOldFile) {
    const std::string Path = DefaultDir().File("old.bin");
    ASSERT_TRUE(WriteFile(Path, "old bytes"));
    struct rlimit Saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Saved), 0);
    struct rlimit Small = Saved;
    // Only the soft limit is lowered, so that it can be raised again afterwards.
    Small.rlim_cur = 64;
    // By default this signal ends the process; ignored, it lets the write past 64 bytes fail with
    // an error instead.
    void (*SavedSignal)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
    const unsigned int Out = RRewrite("old.bin");
    std::string Big(100000, 'x');
    const unsigned int Written = RBlockWrite(Out, Big.data(), static_cast<unsigned int>(Big.size()));
    const int Closed = RClose(Out);
    // Restored before the checks, so that a failing one cannot leave the limit in force for later
    // tests.
    setrlimit(RLIMIT_FSIZE, &Saved);
    signal(SIGXFSZ, SavedSignal);
    EXPECT_LT(Written, Big.size());
    // The close has to report the failure, as this is where the caller learns that the old file
    // was kept.
    EXPECT_NE(Closed, 0);
    EXPECT_EQ(ReadFile(Path), "old bytes");
    for (const auto &Entry : fs::directory_iterator(DefaultDir().Path())) {
        EXPECT_EQ(Entry.path().filename().string().find(".tmp"), std::string::npos) << "left behind: " << Entry.path();
    }
}

} // namespace

namespace {

// Reading opens regular files only, without waiting on a FIFO.
TEST(Resfile, ReadingRefusesSpecialFilesWithoutWaiting) {
    const std::string Fifo = DefaultDir().File("pipe.res");
    ASSERT_TRUE(pelmtest::MakeFifo(Fifo));
    // Static, because a lambda without captures can still reach it, and one with captures would
    // not convert to a plain function pointer.
    static unsigned int s_Handle;
    EXPECT_TRUE(pelmtest::FinishesWithoutAWriter(
        Fifo, [](void *Path) { s_Handle = RReset(static_cast<std::string *>(Path)->c_str()); }, (void *)&Fifo));
    EXPECT_EQ(s_Handle, Invalid);
    EXPECT_EQ(RReset("/dev/zero"), Invalid);
    EXPECT_EQ(RReset(DefaultDir().Path().c_str()), Invalid);
}

} // namespace
