// The autosave rotation with an injected clock, the crash-backup question and the crash
// backup, the quit dialog through the message-box hook, the screenshot names and the
// remaining-time text of the autosave line.
#include "app/options/AppOptions.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "app/render/PlatformShims.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Autosave.h"
#include "app/shell/PenInterface.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/utils/MT_ChunksWriter.h"
#include "comms/main/cMacMain.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace autosavetest {

// The hooks installed in SetUp are lambdas without captures, so whatever they read or record has
// to live at namespace scope. The clock counts milliseconds and moves only when a test moves it.
// SetUp puts all of this back to its starting values before each test.
int Clock = 0;
int Saves = 0;
// One entry per hook call, in call order: "save:<path>", "load:<path>",
// "ask:<text>:<icon>:<button>...", "savecommand" or "pens". Tests compare these strings exactly,
// so a change of format in a hook has to be made in the expectations too.
std::vector<std::string> Calls;
std::vector<int> Answers; // the message box's answers, in order; 0 when none is left
bool LoadAnswer = true, SaveCommandAnswer = false, Rendering = false;
// IgnoreFlag follows each SetIgnoreCrash call, and IgnoredDuringLoad is a copy taken inside the
// load hook. Two variables are needed because the flag is expected to be down again by the time a
// test can look at it.
bool IgnoredDuringLoad = false, IgnoreFlag = false;

void WriteText(const std::string &Path, const std::string &Text) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so it can be read back on the next line. No folder is created here; the target folder
    // must exist already.
    std::ofstream(Path, std::ios::binary) << Text;
}
bool Exists(const std::string &Path) { return std::ifstream(Path).good(); }

class Autosave : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Made on the first call and kept until the process ends, so the tests of this suite share
        // one folder. That is why SetUp has to remove files an earlier test may have left.
        static pelmtest::TempDir Home;
        HomePath = Home.Path();
    }
    void SetUp() override {
        // A copy of the text is taken because the next line overwrites the path it comes from;
        // TearDown puts it back.
        KeptWorkPath = cMain_WorkPath.ToCharPtr();
        cMain_WorkPath = HomePath.c_str();
        ForgetSafeUserFolders();
        // Files are put there before anything of the program makes the folder.
        std::filesystem::create_directories(HomePath + "/UserData");
        std::remove(User("AutoBackupOnCrash.pmb").c_str());
        // autosave4.pmb is in the list although no test expects it to be written: the rotation
        // test checks that it is absent, and a leftover would make that check fail.
        for (const char *n : {"autosave.pmb", "autosave1.pmb", "autosave2.pmb", "autosave3.pmb", "autosave4.pmb"}) {
            std::remove(User(n).c_str());
        }
        Clock = 1000000;
        Saves = 0;
        Calls.clear();
        Answers.clear();
        LoadAnswer = true, SaveCommandAnswer = false, Rendering = false;
        IgnoredDuringLoad = IgnoreFlag = false;
        // Filled by position, so the order here must match the members of the unnamed struct
        // below: Autosave, Time, Num, Last, Changed.
        Kept = {AppOptions::Autosave, AppOptions::AutosaveTime, AppOptions::NumAutosaves, AppOptions::LastAutosaveTime,
                UndoMaster::Changed};
        OptionServices::NowMs = [] { return Clock; };
        OptionServices::DrawText = [](const char *, int, int, uint32_t) {};
        AppOptions::Autosave = true;
        AppOptions::AutosaveTime = 5;
        // The interval starts at the test's own clock, so no autosave is due until the clock is
        // moved.
        AppOptions::LastAutosaveTime = Clock;
        UndoMaster::Changed = true;
        // Each save leaves the number of the save in the file, so the rotation can be read back.
        cAutosave_Services::SaveScene = [](const char *Path) {
            Calls.push_back(std::string("save:") + Path);
            // The counter is raised before it is written, so the first file of a test holds
            // "save1". A test can therefore name the newest file's text as "save" plus the current
            // value of Saves.
            WriteText(Path, "save" + std::to_string(++Saves));
            return true;
        };
        cAutosave_Services::LoadScene = [](const char *Path) {
            Calls.push_back(std::string("load:") + Path);
            IgnoredDuringLoad = IgnoreFlag;
            return LoadAnswer;
        };
        cAutosave_Services::Ask = [](const char *Text, const char *, ClassArray<_str> &Buttons, unsigned Icon) {
            // With the buttons appended, the crash question reads
            // "ask:<text>:0:<Load>:<Delete>:<Skip>", so text, icon, button order and button count
            // are all checked by one comparison.
            std::string Entry = std::string("ask:") + Text + ":" + std::to_string(Icon);
            for (int i = 0; i < Buttons.Count(); i++) {
                Entry += std::string(":") + Buttons[i]->cpchar();
            }
            Calls.push_back(Entry);
            if (Answers.empty()) {
                return 0;
            }
            // The value is copied out before erase, which would leave a reference to the front
            // element dangling.
            const int a = Answers.front();
            Answers.erase(Answers.begin());
            return a;
        };
        cAutosave_Services::SaveCommand = [] {
            Calls.push_back("savecommand");
            return SaveCommandAnswer;
        };
        cAutosave_Services::InRender = [] { return Rendering; };
        cAutosave_Services::SaveAllPensInfo = [] { Calls.push_back("pens"); };
        cAutosave_Services::SetIgnoreCrash = [](bool v) { IgnoreFlag = v; };
        // The backup question is asked once a process. Without this restart only the first test to
        // reach it would see the question, and the rest would depend on test order.
        TestAutoBackup_Restart();
        DontSave = ExitState = IsInExitState = false;
    }
    void TearDown() override {
        cAutosave_Services::ResetAll();
        OptionServices::ResetAll();
        AppOptions::Autosave = Kept.Autosave;
        AppOptions::AutosaveTime = Kept.Time;
        AppOptions::NumAutosaves = Kept.Num;
        AppOptions::LastAutosaveTime = Kept.Last;
        UndoMaster::Changed = Kept.Changed;
        // AutoBackup leaves this mode switched on, as the crash backup test checks, and it would
        // otherwise carry over into later tests of the process.
        MT_ChunksWriter::SkipMode = false;
        TestAutoBackup_Restart();
        // Left set, the next frame tick of a later test would end the process.
        DontSave = ExitState = IsInExitState = false;
        cMain_WorkPath = KeptWorkPath.c_str();
        ForgetSafeUserFolders();
    }
    static std::string User(const char *Name) { return HomePath + "/UserData/" + Name; }
    static std::string Text(const char *Name) { return pelmtest::ReadFile(User(Name)); }
    // Due: one millisecond past five minutes.
    static void RunDue() {
        // Makes 300001 ms, which is due only while AutosaveTime is the 5 minutes set in SetUp. A
        // test that changes the interval needs its own step.
        Clock += 5 * 60000 + 1;
        AutosaveStep();
    }
    struct {
        bool Autosave;
        int32_t Time, Num, Last;
        bool Changed;
    } Kept{};
    std::string KeptWorkPath;
    static std::string HomePath;
};
std::string Autosave::HomePath;

TEST_F(Autosave, NoneOrOneAutosaveKeepsOnlyTheNewestFile) {
    // Zero behaves like one: the step is expected to raise the option itself to 1, which the last
    // check of the loop reads back.
    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        AppOptions::NumAutosaves = n;
        RunDue();
        // The second save is what tests the rotation, since with two files kept the first save
        // would now be in autosave1.pmb. Saves runs on through the loop, so the file ends as
        // "save2" in the first round and "save4" in the second.
        RunDue();
        EXPECT_EQ(Text("autosave.pmb"), "save" + std::to_string(Saves));
        EXPECT_FALSE(Exists(User("autosave1.pmb")));
        EXPECT_EQ(AppOptions::NumAutosaves, 1);
    }
}

// Each case lays out four files, runs one due autosave and compares all four slots. In the first
// case "new" moves to autosave1, "mid" to autosave2 and "old" to autosave3, while "oldest" drops
// out.
TEST_F(Autosave, FourAutosavesShiftTheEarlierOnesByOne) {
    AppOptions::NumAutosaves = 4;
    struct Case {
        std::vector<const char *> Before; // autosave, autosave1, autosave2, autosave3; null: missing
        // Same slots as Before. The "save" in the first slot is only a placeholder; the check uses
        // the running number of the save instead.
        std::vector<const char *> After;
    };
    const Case Cases[] = {
        {{"new", "mid", "old", "oldest"}, {"save", "new", "mid", "old"}},
        // A missing middle file: the rotation goes on around it and loses nothing.
        {{"new", nullptr, "old", "oldest"}, {"save", "new", nullptr, "old"}},
        {{nullptr, nullptr, nullptr, nullptr}, {"save", nullptr, nullptr, nullptr}},
    };
    const char *Names[] = {"autosave.pmb", "autosave1.pmb", "autosave2.pmb", "autosave3.pmb"};
    for (const Case &c : Cases) {
        for (int i = 0; i < 4; i++) {
            // Removed even when the case writes the file again, because a null entry must mean a
            // missing file and the previous case has left its results here.
            std::remove(User(Names[i]).c_str());
            if (c.Before[i] != nullptr) {
                WriteText(User(Names[i]), c.Before[i]);
            }
        }
        RunDue();
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(Names[i]);
            if (c.After[i] == nullptr) {
                EXPECT_FALSE(Exists(User(Names[i])));
            } else if (i == 0) {
                EXPECT_EQ(Text(Names[i]), "save" + std::to_string(Saves));
            } else {
                EXPECT_EQ(Text(Names[i]), c.After[i]);
            }
        }
        // With four files kept, the last slot is autosave3.pmb; the file pushed out of it must not
        // be renamed to a fifth name.
        EXPECT_FALSE(Exists(User("autosave4.pmb")));
    }
}

TEST_F(Autosave, WithoutChangesNothingIsSavedAndTheTimerRestarts) {
    UndoMaster::Changed = false;
    // Each round is past the interval, yet nothing is saved and the last time moves to the
    // present. Without that restart, the first change after a long idle spell would be saved at
    // once.
    for (int i = 0; i < 3; i++) {
        RunDue();
        EXPECT_EQ(AppOptions::LastAutosaveTime, Clock);
    }
    EXPECT_EQ(Saves, 0);
    // Changes made now wait a whole interval from the last frame.
    UndoMaster::Changed = true;
    // One minute after the last restart is too early. The RunDue that follows brings the total to
    // 360001 ms, past the five minutes, and exactly one save comes of it.
    Clock += 60000;
    AutosaveStep();
    EXPECT_EQ(Saves, 0);
    RunDue();
    EXPECT_EQ(Saves, 1);
}

// The scene writer's own save, whose file stays a copy: the scene keeps its file, its recent
// list and its unsaved changes.
TEST_F(Autosave, TheDefaultSaveIsTheScenesAndLeavesTheScenesFileAlone) {
    // Takes away the recording hooks from SetUp so that the default save runs. The injected clock
    // belongs to OptionServices and stays, so RunDue still works.
    cAutosave_Services::ResetAll();
    AppOptions::NumAutosaves = 2;
    PMS.Clear(false);
    // Clearing the mesh may forget the changes, with the hooks a program left installed.
    UndoMaster::Changed = true;
    const comms::cStr KeptFile = LastSavedPMBFile;
    // A made-up path that an autosave must leave as it is; had the save gone through as an
    // ordinary one, the path would now name autosave.pmb.
    LastSavedPMBFile = "/work/mine.pmb";
    const int Recent = AppOptions::RecentFiles.Count();
    RunDue();
    RunDue();
    EXPECT_TRUE(UndoMaster::SomeChanged());
    EXPECT_STREQ(LastSavedPMBFile.ToCharPtr(), "/work/mine.pmb");
    EXPECT_EQ(AppOptions::RecentFiles.Count(), Recent);
    ASSERT_TRUE(Exists(User("autosave.pmb")));
    ASSERT_TRUE(Exists(User("autosave1.pmb")));
    // Loading the file back shows that the copy is a readable scene and not merely a file of the
    // right name.
    EXPECT_TRUE(PMS.LoadMesh(User("autosave.pmb").c_str()));
    LastSavedPMBFile = KeptFile;
}

// One row of the crash-backup table: whether a backup exists beforehand, the button answered, what
// the load hook returns, the calls expected after that, and whether the backup is still on disk at
// the end.
struct BackupCase {
    const char *Name;
    bool File;
    int Answer;
    bool Loads;
    std::vector<std::string> Want; // after the question
    bool Kept;
};

TEST_F(Autosave, TheCrashBackupQuestion) {
    const std::string Path = User("AutoBackupOnCrash.pmb");
    // The texts as the table an earlier program in this process may have loaded gives them.
    std::string Ask = std::string("ask:") + TextManager::GetText("PrevBackupFound") + ":0";
    // The button order gives the answers their meaning: 1 loads, 2 deletes and 3 skips. 0 stands
    // for a box left without an answer.
    for (const char *Key : {"Load", "Delete", "Skip"}) {
        Ask += std::string(":") + TextManager::GetText(Key);
    }
    // The backup goes only after a successful load or an explicit delete. A failed load, a skip
    // and no answer all keep it, so the user's last copy is not lost.
    const BackupCase Cases[] = {
        {"load", true, 1, true, {Ask, "load:" + Path}, false},
        {"a failed load keeps it", true, 1, false, {Ask, "load:" + Path}, true},
        {"delete", true, 2, true, {Ask}, false},
        {"skip", true, 3, true, {Ask}, true},
        {"no answer", true, 0, true, {Ask}, true},
        {"no backup", false, 1, true, {}, false},
    };
    for (const BackupCase &c : Cases) {
        SCOPED_TRACE(c.Name);
        std::remove(Path.c_str());
        if (c.File) {
            WriteText(Path, "backup");
        }
        Calls.clear();
        Answers = {c.Answer};
        LoadAnswer = c.Loads;
        // Has to be cleared by hand, since the load hook writes it only in the rows that load;
        // otherwise "delete" would still see the value from the row before.
        IgnoredDuringLoad = false;
        TestAutoBackup_Restart();
        TestAutoBackup();
        EXPECT_EQ(Calls, c.Want);
        EXPECT_EQ(Exists(Path), c.Kept);
        // The flag must be up while the backup loads, in the failing row as well, and down again
        // afterwards in every row.
        EXPECT_EQ(IgnoredDuringLoad, c.Answer == 1 && c.File);
        EXPECT_FALSE(IgnoreFlag);
        // Asked once a process.
        Calls.clear();
        // No restart before this call. In the rows that keep the backup the file is still there,
        // so the silence comes from the once-a-process rule and not from a missing file.
        TestAutoBackup();
        EXPECT_TRUE(Calls.empty());
    }
}

TEST_F(Autosave, TheCrashBackupIsWrittenOnlyWithChangesAndDirectly) {
    UndoMaster::Changed = false;
    AutoBackup();
    EXPECT_TRUE(Calls.empty());
    UndoMaster::Changed = true;
    AutoBackup();
    EXPECT_EQ(Calls, (std::vector<std::string>{"save:" + User("AutoBackupOnCrash.pmb")}));
    EXPECT_TRUE(MT_ChunksWriter::SkipMode);
    // A crash while the backup itself is being loaded writes none over it.
    MT_ChunksWriter::SkipMode = false;
    WriteText(User("AutoBackupOnCrash.pmb"), "backup");
    Calls.clear();
    // Calling AutoBackup from inside the load stands in for a crash at that moment. This hook
    // records nothing itself, so the question is the only entry expected in Calls.
    cAutosave_Services::LoadScene = [](const char *) {
        AutoBackup();
        return true;
    };
    Answers = {1};
    TestAutoBackup();
    EXPECT_EQ(Calls.size(), 1u);
    // Still the one save from the first half of the test: the nested AutoBackup wrote nothing
    // although there are unsaved changes.
    EXPECT_EQ(Saves, 1);
}

// One row of the quit table: the state and answers going in, then what is expected. Cancelled is
// the return value of onexit, where true means that the program stays open.
struct QuitCase {
    const char *Name;
    bool Changed, Rendering;
    int Answer;
    bool SaveWorks;
    bool Cancelled;
    bool Asked, SaveCommand;
    bool DontSave, ExitState, IsInExitState;
};

TEST_F(Autosave, TheQuitDialog) {
    // Answer 1 saves, 2 exits and 3 cancels; 0 is a closed box and counts as a cancel. A save that
    // is itself cancelled also keeps the program. After a successful save IsInExitState stays
    // down, unlike after a plain exit. An offline render refuses to quit without asking.
    const QuitCase Cases[] = {
        {"no changes", false, false, 0, false, false, false, false, true, true, true},
        {"exit", true, false, 2, false, false, true, false, true, true, true},
        {"save", true, false, 1, true, false, true, true, true, true, false},
        {"save, dialog cancelled", true, false, 1, false, true, true, true, false, false, false},
        {"cancel", true, false, 3, false, true, true, false, false, false, false},
        {"box closed", true, false, 0, false, true, true, false, false, false, false},
        {"offline render", true, true, 2, false, true, false, false, false, false, false},
    };
    for (const QuitCase &c : Cases) {
        SCOPED_TRACE(c.Name);
        DontSave = ExitState = IsInExitState = false;
        UndoMaster::Changed = c.Changed;
        Rendering = c.Rendering;
        SaveCommandAnswer = c.SaveWorks;
        Answers = {c.Answer};
        Calls.clear();
        EXPECT_EQ(onexit(), c.Cancelled);
        // The standard buttons keep the texts of their first use in the process.
        std::string Ask = std::string("ask:") + TextManager::GetText("WANT_TO_SAVE") + ":2";
        for (int i = 0; i < StdButtons::SaveExitCancel().Count(); i++) {
            Ask += std::string(":") + StdButtons::SaveExitCancel()[i]->cpchar();
        }
        EXPECT_EQ(std::count(Calls.begin(), Calls.end(), Ask), c.Asked ? 1 : 0);
        EXPECT_EQ(std::count(Calls.begin(), Calls.end(), "savecommand"), c.SaveCommand ? 1 : 0);
        // The pens are saved once even when the user then cancels; only the offline render row
        // leaves before that.
        EXPECT_EQ(std::count(Calls.begin(), Calls.end(), "pens"), c.Rendering ? 0 : 1);
        EXPECT_EQ(DontSave, c.DontSave);
        EXPECT_EQ(ExitState, c.ExitState);
        EXPECT_EQ(IsInExitState, c.IsInExitState);
        IsInExitState = false;
    }
}

TEST_F(Autosave, ExitCancelledKeepsTheProgram) {
    Answers = {3};
    // True means cancelled here too, as with onexit, so neither the quit request nor the exit
    // state may be set.
    EXPECT_TRUE(PenInterface::ExitProgram());
    EXPECT_FALSE(cMacMain_QuitRequested());
    EXPECT_FALSE(ExitState);
}

TEST_F(Autosave, ScreenshotNamesTakeTheFirstFreeNumber) {
    char Name[1024];
    PrepareScreenShotFile(Name, sizeof Name);
    EXPECT_EQ(std::string(Name), HomePath + "/ScreenShots/Screen0000.bmp");
    // Depends on the call above having made the folder, since writing a file does not. Without
    // Screen0000.bmp on disk, the next name would be 0000 again.
    WriteText(Name, "x");
    // Taking 0002 leaves a gap at 0001. The expected name is that gap, not 0003, so the search
    // goes by the first free number and not by the highest one.
    WriteText(HomePath + "/ScreenShots/Screen0002.bmp", "x");
    PrepareScreenShotFile(Name, sizeof Name);
    EXPECT_EQ(std::string(Name), HomePath + "/ScreenShots/Screen0001.bmp");
    // The folder is shared with the other tests and SetUp does not clear it, so these files would
    // shift the numbers of a later run in this process.
    std::remove((HomePath + "/ScreenShots/Screen0000.bmp").c_str());
    std::remove((HomePath + "/ScreenShots/Screen0002.bmp").c_str());
}

TEST(RemainingTime, CountsTheOptionsMinutesDownToZero) {
    // Elapsed is in milliseconds against an option of 5 minutes. Up to 500 ms no time is shown.
    // After that whole elapsed seconds come off 300: 61999 ms counts as 61, which leaves 239 and
    // gives 3:59. Past the interval the text stays at 0:00 and does not go negative.
    const struct {
        int Elapsed;
        const char *After; // what follows the line's text
    } Cases[] = {
        {0, ""},         {500, ""},       {501, " [5:00]"},    {1000, " [4:59]"},
        {61999, " [3:59]"}, {299000, " [0:01]"}, {300000, " [0:00]"}, {900000, " [0:00]"},
    };
    // The line's text as the table an earlier program in this process may have loaded gives it.
    const std::string Line = TextManager::GetText("PERFORM_AUTOSAVE");
    for (const auto &c : Cases) {
        char Text[128];
        RemainingTimeText(c.Elapsed, 5, Text, sizeof Text);
        EXPECT_EQ(std::string(Text), Line + c.After) << c.Elapsed;
    }
}

} // namespace autosavetest
