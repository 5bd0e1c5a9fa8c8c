// The Exit command in the running program, forked: with or without unsaved changes (the quit
// box answered "Exit") it ends through the normal shutdown with status 0, and the shutdown
// writes the options again.
#include "app/Main.h"
#include "app/MainServices.h"
#include "app/options/OptionServices.h"
#include "app/reflection/ClassArray.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Autosave.h"
#include "app/shell/PenInterface.h"
#include "app/shell/TestObj.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cLog.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace exitprogramtest {

bool Changed = false;
int Frames = 0;
std::string Options;

void Say(const char *Text) { fprintf(stderr, "%s;", Text); }

// The third frame gives the Exit command, once the start-up has written its options.
void FrameThenExit() {
    TestObj();
    if (++Frames != 3) {
        return;
    }
    UndoMaster::Changed = Changed;
    Options = std::string(OptionServices::UserFolder().ToCharPtr()) + "Options.xml";
    std::remove(Options.c_str());
    Say(PenInterface::ExitProgram() ? "stays" : "ends");
}

TEST(ExitProgramDeath, EndsThroughTheShutdownWithStatusZeroAndWritesTheOptions) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        bool Changed;
        const char *Said;
    } Rows[] = {{false, "^ends;left;options;\n$"}, {true, "^asked;ends;left;options;\n$"}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Changed);
        pelmtest::TempDir Home;
        EXPECT_EXIT(
            ([&] {
                setenv("HOME", Home.Path().c_str(), 1);
                setenv("PELM_FILES_PATH", Home.Path().c_str(), 1);
                comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
                IgnoreSystemPause = true;
                // The program's own start, as its main makes it.
                cMain_InstallHooks();
                ShellSteps::CreatePenInterface = PenInterface::CreatePenInterface;
                Startup_InstallSteps();
                Changed = r.Changed;
                cMain_Services::TestObj = FrameThenExit;
                // "Exit" in the quit box: end without saving.
                cAutosave_Services::Ask = [](const char *, const char *, ClassArray<_str> &, unsigned) {
                    Say("asked");
                    return 2;
                };
                const char *Argv[] = {"pelmora", nullptr};
                const int Result = cMacMain_Main(1, const_cast<char **>(Argv));
                Say("left");
                Say(pelmtest::ReadFile(Options).empty() ? "no options" : "options");
                fprintf(stderr, "\n");
                exit(Result);
            })(),
            ::testing::ExitedWithCode(0), r.Said);
    }
}

} // namespace exitprogramtest
