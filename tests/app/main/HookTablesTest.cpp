// The hook tables as the shipped program leaves them: every table's reset gives back the
// defaults it was defined with, and the program started with its own data folder leaves inert
// exactly the hooks of the known-gap table below, each waiting for what will install it.
#include "app/InertHooks.h"
#include "comms/core/cHookRegistry.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Hooks that nothing in the program installs yet, each with what will install it. The list only
// shrinks: an entry installed since fails the test until its row goes.
struct KnownGap {
    const char *Entry;
    const char *InstalledBy;
};
const KnownGap KnownGaps[] = {
    {"", ""},
};

std::vector<std::string> GapNames() {
    std::vector<std::string> Names;
    for (const KnownGap &g : KnownGaps) {
        if (g.Entry[0] != '\0') {
            Names.push_back(g.Entry);
        }
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

void Scribble() {}

TEST(HookTables, EveryResetGivesBackTheRegisteredDefaults) {
    const std::vector<const char *> Tables = comms::cHookRegistry::Tables();
    ASSERT_FALSE(Tables.empty());
    for (const char *Table : Tables) {
        void (*Reset)() = comms::cHookRegistry::TableReset(Table);
        ASSERT_NE(Reset, nullptr) << Table << " registers no ResetAll";
        std::vector<const comms::cHookEntry *> Rows;
        for (const comms::cHookEntry *e : comms::cHookRegistry::Entries()) {
            if (std::strcmp(e->Table, Table) == 0) {
                Rows.push_back(e);
                // Any value but the default; never called.
                void (*Other)() = &Scribble;
                std::memcpy(e->Slot, &Other, sizeof(Other));
            }
        }
        Reset();
        for (const comms::cHookEntry *e : Rows) {
            EXPECT_TRUE(e->IsDefault(*e)) << comms::cHookRegistry::Name(*e) << " is not reset to its default";
        }
    }
}

TEST(HookTables, TheKnownGapsNameWhatWillInstallThem) {
    for (const KnownGap &g : KnownGaps) {
        if (g.Entry[0] != '\0') {
            EXPECT_NE(std::strstr(g.InstalledBy, "issue"), nullptr) << g.Entry << ": " << g.InstalledBy;
        }
    }
    const std::vector<std::string> Names = GapNames();
    EXPECT_EQ(std::adjacent_find(Names.begin(), Names.end()), Names.end()) << "a gap is listed twice";
}

// The lines "  inert hook: Table::Entry" of the log of `pelmora -hooks`, started headless in a
// fresh home folder with the program's own data folder, ended once start-up has logged them.
std::vector<std::string> ProgramInertHooks(std::string &Log) {
    pelmtest::TempDir Home;
    const std::string LogPath = Home.Path() + "/PelmoraV3/Log.txt";
    std::vector<std::string> Env = {"HOME=" + Home.Path(), "PELM_FILES_PATH=", "SDL_VIDEODRIVER=offscreen"};
    for (char **e = environ; *e != nullptr; e++) {
        if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "PELM_FILES_PATH=", 16) != 0 &&
            std::strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0) {
            Env.push_back(*e);
        }
    }
    std::vector<char *> EnvP;
    for (std::string &s : Env) {
        EnvP.push_back(s.data());
    }
    EnvP.push_back(nullptr);
    std::string Program = PELM_PROGRAM, Switch = "-hooks";
    char *Argv[] = {Program.data(), Switch.data(), nullptr};
    pid_t Pid = 0;
    if (posix_spawn(&Pid, Program.c_str(), nullptr, nullptr, Argv, EnvP.data()) != 0) {
        ADD_FAILURE() << "cannot start " << Program;
        return {};
    }
    // Start-up is over once the count is logged (the entries follow in the same call).
    bool Done = false;
    int Status = 0;
    for (;;) {
        Log = pelmtest::ReadFile(LogPath);
        if (Log.find("hook entries hold their inert default") != std::string::npos) {
            Done = true;
            break;
        }
        if (waitpid(Pid, &Status, WNOHANG) == Pid) {
            break;
        }
        usleep(50 * 1000);
    }
    if (Done) {
        kill(Pid, SIGTERM);
        waitpid(Pid, &Status, 0);
        Log = pelmtest::ReadFile(LogPath);
    }
    EXPECT_TRUE(Done) << "the program ended before its start-up logged the hooks:\n" << Log;
    std::vector<std::string> Names;
    const std::string Mark = "  inert hook: ";
    for (size_t At = Log.find(Mark); At != std::string::npos; At = Log.find(Mark, At + 1)) {
        const size_t From = At + Mark.size();
        Names.push_back(Log.substr(From, Log.find_first_of("\r\n", From) - From));
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

TEST(HookTables, TheShippedProgramLeavesInertOnlyTheKnownGaps) {
    std::string Log;
    const std::vector<std::string> Inert = ProgramInertHooks(Log);
    const std::vector<std::string> Gaps = GapNames();
    for (const std::string &Name : Inert) {
        EXPECT_TRUE(std::binary_search(Gaps.begin(), Gaps.end(), Name))
            << Name << " holds its inert default after start-up: install it, or list it with what will";
    }
    for (const std::string &Name : Gaps) {
        EXPECT_TRUE(std::binary_search(Inert.begin(), Inert.end(), Name))
            << Name << " is installed now: take its row out of the known gaps";
    }
    const std::string Count = std::to_string(Inert.size()) + " hook entries hold their inert default";
    EXPECT_NE(Log.find(Count), std::string::npos) << "the log lacks \"" << Count << "\"";
}

} // namespace
