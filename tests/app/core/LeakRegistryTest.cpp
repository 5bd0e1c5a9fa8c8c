/*
 * Drives the leak registry through AddPtr, RemPtr and PrintLeaks with made-up addresses and checks
 * the text files that PrintLeaks writes. The fixture points the default write folder at a
 * temporary directory, and each test compares leaks.txt with the text that Summary builds.
 * Printing also empties the registry, so PrintLeaks serves both to get a report and to return to
 * an empty start. The last test adds threads and uses LeakWalkProbe to hold a report open while
 * they go on calling.
 */
#include "app/core/LeakRegistry.h"

#include "comms/core/cIO.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// No block lies behind these addresses; the tests use them only as identities to register and
// remove.
unsigned char *At(uintptr_t Address) { return reinterpret_cast<unsigned char *>(Address); }

// Reports go to a fresh write folder; the registry starts and ends empty.
class LeakRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        Saved = comms::cIO::GetDefaultSourceWriteFolder();
        comms::cIO::SetDefaultSourceWriteFolder(Dir.Path().c_str());
        // Comes after the folder switch, so that blocks registered before the test are reported
        // into the temporary directory and dropped.
        PrintLeaks();
    }
    void TearDown() override {
        LeakWalkProbe = nullptr;
        // Runs while the temporary folder is still set; restoring the saved folder first would
        // send this report there.
        PrintLeaks();
        comms::cIO::SetDefaultSourceWriteFolder(Saved.ToCharPtr());
    }
    std::string Report(const char *Name) const { return pelmtest::ReadFile(Dir.File(Name)); }
    // Looks only at the text read back, so an empty file counts as absent.
    bool Exists(const char *Name) const { return !Report(Name).empty(); }

    pelmtest::TempDir Dir;
    comms::cStr Saved;
};

// The summary: the totals ("blocks, kilobytes k"), then one line per class from class 0.
std::string Summary(const char *Totals, const std::vector<const char *> &Lines) {
    std::string s = std::string("\nLeaks: ") + Totals + "\n";
    int File = 1;
    for (const char *l : Lines) {
        char Name[32];
        std::snprintf(Name, sizeof Name, "leaks_%07d.txt", File);
        s += std::string(Name) + " : " + l + "\n";
        // The number in the name grows fourfold per class: three lines give leaks_0000001.txt,
        // leaks_0000004.txt and leaks_0000016.txt.
        File *= 4;
    }
    return s;
}

TEST_F(LeakRegistry, ThreeBlocksOfOneCallStackFormOneGroupInTheFirstFile) {
    // One AddPtr call in a loop gives all three blocks the same call stack; separate calls would
    // form separate groups.
    for (int Size : {100, 200, 300}) {
        AddPtr(At(0x10000 + Size), Size);
    }
    PrintLeaks();
    const std::string Group = Report("leaks_0000001.txt");
    const std::string Head = "##0001-----------\n3 leaks, 600 bytes, consists of:100 200 300 \n";
    // Must stop the test on a mismatch, because the substr below throws when the text is shorter
    // than Head.
    ASSERT_EQ(Group.substr(0, Head.size()), Head);
    // The description: the registering frames as the C library names them, then a line feed.
    const std::string Description = Group.substr(Head.size());
    EXPECT_NE(Description.find("app_core_tests"), std::string::npos) << Description;
    EXPECT_EQ(Description.back(), '\n');
    EXPECT_EQ(Report("leaks.txt"), Summary("3, 0 k", {"pointers: 3, subsets: 1, size: 600"}));
}

TEST_F(LeakRegistry, SummariesListEveryClassUpToTheHighestWritten) {
    struct Row {
        std::vector<int> Sizes; // registered one after another from one call site
        int Removed;            // how many of them RemPtr removes afterwards (from the first)
        // The kilobytes fit a division by 1000 that drops the remainder (600 gives 0, 1023 gives
        // 1, 5000 gives 5), while the class bounds lie at 1024 and 4096.
        const char *Totals;
        std::vector<const char *> Lines;
        const char *Why;
    };
    const Row Rows[] = {
        {{5000}, 0, "1, 5 k",
         {"pointers: 0, subsets: 0, size: 0", "pointers: 0, subsets: 0, size: 0",
          "pointers: 1, subsets: 1, size: 5000"},
         "class 2, with zero lines for classes 0 and 1"},
        {{1023}, 0, "1, 1 k", {"pointers: 1, subsets: 1, size: 1023"}, "just below the second class"},
        {{1024}, 0, "1, 1 k", {"pointers: 0, subsets: 0, size: 0", "pointers: 1, subsets: 1, size: 1024"},
         "the second class starts at 1024"},
        {{4095}, 0, "1, 4 k", {"pointers: 0, subsets: 0, size: 0", "pointers: 1, subsets: 1, size: 4095"},
         "the second class ends below 4096"},
        {{4096}, 0, "1, 4 k",
         {"pointers: 0, subsets: 0, size: 0", "pointers: 0, subsets: 0, size: 0",
          "pointers: 1, subsets: 1, size: 4096"},
         "the third class starts at 4096"},
        {{}, 0, "0, 0 k", {"pointers: 0, subsets: 0, size: 0"}, "nothing registered: class 0 alone"},
    };
    // The rows share one fixture, so each relies on the previous PrintLeaks having emptied the
    // registry. Otherwise the second row would report 2 blocks and 6023 bytes.
    for (const Row &r : Rows) {
        for (size_t i = 0; i < r.Sizes.size(); i++) {
            AddPtr(At(0x20000 + 64 * i), r.Sizes[i]);
        }
        PrintLeaks();
        EXPECT_EQ(Report("leaks.txt"), Summary(r.Totals, r.Lines)) << r.Why;
    }
    AddPtr(At(0x30000), 5000);
    PrintLeaks();
    EXPECT_FALSE(Exists("leaks_0000001.txt"));
    EXPECT_FALSE(Exists("leaks_0000004.txt"));
    // The expected prefix is 51 characters long: 17 for the head line, 1 for the line feed and 33
    // up to the colon. A change to the text needs a new count.
    EXPECT_EQ(Report("leaks_0000016.txt").substr(0, 51), "##0001-----------\n1 leaks, 5000 bytes, consists of:");
}

TEST_F(LeakRegistry, ABlockRegisteredTwiceAndRemovedOnceIsGone) {
    for (int i = 0; i < 2; i++) {
        AddPtr(At(0x40000), 64);
    }
    // Stays registered, so the report has one block to show: the expected 1 pointer and 8 bytes
    // are this one alone.
    AddPtr(At(0x40100), 8);
    RemPtr(At(0x40000));
    RemPtr(At(0x99999)); // never registered
    PrintLeaks();
    EXPECT_EQ(Report("leaks.txt"), Summary("1, 0 k", {"pointers: 1, subsets: 1, size: 8"}));
}

TEST_F(LeakRegistry, ASecondReportFindsAnEmptyRegistryAndRemovesTheOldFiles) {
    AddPtr(At(0x50000), 5000);
    AddPtr(At(0x50100), 10);
    PrintLeaks();
    // Shows that the file was there first; without this, its absence after the second report would
    // prove nothing.
    ASSERT_TRUE(Exists("leaks_0000016.txt"));
    PrintLeaks();
    EXPECT_FALSE(Exists("leaks_0000016.txt"));
    EXPECT_FALSE(Exists("leaks_0000001.txt"));
    EXPECT_EQ(Report("leaks.txt"), Summary("0, 0 k", {"pointers: 0, subsets: 0, size: 0"}));
}

TEST_F(LeakRegistry, AddressesEqualInTheirLow32BitsStayApart) {
    // Keys cut to 32 bits would make both blocks 0x12345670, and removing the first would then not
    // leave just the 20-byte one.
    const uintptr_t Low = 0x12345670;
    AddPtr(At((uintptr_t(1) << 32) | Low), 10);
    AddPtr(At((uintptr_t(2) << 32) | Low), 20);
    RemPtr(At((uintptr_t(1) << 32) | Low));
    PrintLeaks();
    EXPECT_EQ(Report("leaks.txt"), Summary("1, 0 k", {"pointers: 1, subsets: 1, size: 20"}));
}

TEST_F(LeakRegistry, BlocksFromTwoCallSitesFormTwoGroups) {
    AddPtr(At(0x60000), 10);
    AddPtr(At(0x60100), 20);
    PrintLeaks();
    EXPECT_EQ(Report("leaks.txt"), Summary("2, 0 k", {"pointers: 2, subsets: 2, size: 30"}));
    const std::string Groups = Report("leaks_0000001.txt");
    EXPECT_NE(Groups.find("##0001-----------\n1 leaks, 10 bytes, consists of:10 \n"), std::string::npos);
    EXPECT_NE(Groups.find("##0002-----------\n1 leaks, 20 bytes, consists of:20 \n"), std::string::npos);
}

// Eight threads register and remove their own blocks while a report runs on this thread. The
// report must see a registry that does not change under it, and no block may be left behind.
std::atomic<long> g_Calls{0};
std::atomic<int> g_Done{0};
// Stays -1 until the probe runs, so the later check for 0 or more proves that the report called
// it.
int g_RecordsAtWalk = -1;

// Installed as LeakWalkProbe, this holds the report until the workers have made 8000 more calls or
// have all finished. A registry that made them wait for the end of the walk would hang here, as
// g_Calls would stand still. The 8 repeats Threads in the test below and must change with it.
void WaitForOtherThreads(int Records) {
    g_RecordsAtWalk = Records;
    const long Start = g_Calls.load();
    while (g_Calls.load() < Start + 8000 && g_Done.load() < 8) {
        sched_yield();
    }
}

TEST_F(LeakRegistry, ThreadsLeaveNoFalseLeakAndTheReportWalksAnUnchangingRegistry) {
    constexpr int Threads = 8, PerThread = 100000, Batch = 1000;
    g_Calls = 0, g_Done = 0, g_RecordsAtWalk = -1;
    std::vector<std::thread> Workers;
    for (int t = 0; t < Threads; t++) {
        Workers.emplace_back([t] {
            // The thread number sits above bit 40 and the offsets end at 99,999 * 16, so no two
            // workers share an address.
            const uintptr_t Base = uintptr_t(t + 1) << 40;
            // In batches, so that the registry holds thousands of blocks at any time.
            for (int b = 0; b < PerThread; b += Batch) {
                for (int i = b; i < b + Batch; i++) {
                    AddPtr(At(Base + uintptr_t(i) * 16), 16);
                    g_Calls.fetch_add(1);
                }
                for (int i = b; i < b + Batch; i++) {
                    RemPtr(At(Base + uintptr_t(i) * 16));
                    g_Calls.fetch_add(1);
                }
            }
            g_Done.fetch_add(1);
        });
    }
    while (g_Calls.load() < 8 * Batch && g_Done.load() < Threads) {
        sched_yield();
    }
    LeakWalkProbe = WaitForOtherThreads;
    PrintLeaks();
    LeakWalkProbe = nullptr;
    // Joined before the first assertion: a failed ASSERT returns at once, and destroying a thread
    // that is still joinable ends the program.
    for (std::thread &w : Workers) {
        w.join();
    }
    ASSERT_GE(g_RecordsAtWalk, 0);
    // Every record seen at the start of the walk was reported, and nothing else.
    const std::string During = Report("leaks.txt");
    EXPECT_EQ(During.substr(0, During.find(',')), "\nLeaks: " + std::to_string(g_RecordsAtWalk)) << During;
    // Blocks that the first report took out were still passed to RemPtr by their workers, which
    // must cope with addresses no longer registered.
    PrintLeaks();
    EXPECT_EQ(Report("leaks.txt"), Summary("0, 0 k", {"pointers: 0, subsets: 0, size: 0"}));
}

} // namespace
