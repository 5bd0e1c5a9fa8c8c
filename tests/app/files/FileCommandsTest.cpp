// The scene commands over recording routes: incremental names, the question before the scene
// is replaced, the recent-files route, the dialog step's folders and the crash save.
#include "app/files/FileCommands.h"

#include "app/options/AppOptions.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Autosave.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/tools/Progress.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "excomms/BasicCloud.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

namespace filecommandstest {

// One log for all routes, in the order they ran, as a kind and its argument, such as "save:/path".
// Comparing it whole also shows that nothing else was called.
std::vector<std::string> Calls;
std::vector<int> Answers;
std::string Chosen; // the dialogs' answer; empty cancels
bool SaveWorks = true;
std::set<std::string> Existing;

// Hands out the queued answers from the front. Once they run out it gives 0, which is none of the
// buttons 1 to 3 that the tests press.
int NextAnswer() {
    if (Answers.empty()) {
        return 0;
    }
    const int a = Answers.front();
    Answers.erase(Answers.begin());
    return a;
}

bool Choose(comms::cStr *Path) {
    // Logged before the cancel is decided, so a cancelled dialog leaves its mark too.
    Calls.push_back("dialog");
    if (Chosen.empty()) {
        return false;
    }
    *Path = Chosen.c_str();
    return true;
}

// Replaces every route that would load, save, import or ask with a recorder, so a test sees which
// steps a command takes without touching real scene files. Tests that need the real routes or
// finer records change the hooks again in their own body.
class FileCommands : public testing::Test {
protected:
    void SetUp() override {
        KeptWork = cMain_WorkPath.ToCharPtr();
        cMain_WorkPath = Dir.Path().c_str();
        ForgetSafeUserFolders();
        // The write folder and, through Home, the user folder lead to the same scratch folder, so
        // whatever a command stores stays inside it.
        comms::cIO::SetDefaultSourceWriteFolder(Dir.Path().c_str());
        Home = Dir.Path() + "/";
        // Reads a static string because the lambda captures nothing; Home has to be set before
        // anything asks for the folder.
        OptionServices::UserFolder = [] { return comms::cStr(Home.c_str()); };
        Calls.clear();
        Answers.clear();
        Chosen.clear();
        Existing.clear();
        SaveWorks = true;
        KeptChanged = UndoMaster::Changed;
        UndoMaster::Changed = false;
        // With no name and an empty mesh each test starts as if on a new scene, so the first save
        // has to ask where to go.
        LastMeshName = "";
        PMS.Clear(false);
        // Runs before the recorders below are assigned, so nothing it installs can replace them.
        FileCommands_InstallHooks();
        FileCommands_Services::LoadMesh = [](PolyMesh &, const char *p) {
            Calls.push_back(std::string("load:") + p);
            return true;
        };
        FileCommands_Services::SaveMesh = [](PolyMesh &, const char *p) {
            Calls.push_back(std::string("save:") + p);
            // The call is logged even when SaveWorks makes it fail, which lets a test tell a
            // failed save from one that was never tried.
            return SaveWorks;
        };
        FileCommands_Services::ReadObj = [](PolyMesh &, const char *p, PolyMesh *, bool Ptex) {
            // The prefix shows the Ptex flag, so one recorder covers both ways of importing.
            Calls.push_back(std::string(Ptex ? "ptex:" : "obj:") + p);
            return true;
        };
        FileCommands_Services::ImportRefMesh = [](PolyMesh &, PolyMesh *, const char *p) {
            Calls.push_back(std::string("ref:") + p);
            return true;
        };
        FileCommands_Services::ImportDPMesh = [](PolyMesh &, PolyMesh *, const char *p) {
            Calls.push_back(std::string("dp:") + p);
            return true;
        };
        FileCommands_Services::Ask = [](const char *Text, const char *, ClassArray<_str> &, unsigned, BaseClass *) {
            Calls.push_back(std::string("ask:") + Text);
            return NextAnswer();
        };
        FileCommands_Services::CrashBox = [](const char *Text, const char *, int Flags) {
            // The flags go into the log as well, and the crash test checks them.
            Calls.push_back(std::string("crashbox:") + Text + ":" + std::to_string(Flags));
            return NextAnswer();
        };
        comms::cIO::s_LoadFileDialog = [](const char *, const comms::cList<comms::cStr> &, comms::cStr *Path,
                                          const char *, const char *) { return Choose(Path); };
        comms::cIO::s_SaveFileDialog = [](const char *, const comms::cList<comms::cStr> &, comms::cStr *Path,
                                          const char *, const char *, const char *) { return Choose(Path); };
        // Does nothing, so saving a scene in a test does not write the pens' state.
        cAutosave_Services::SaveAllPensInfo = [] {};
        DontSave = false;
        InPoorState = false;
    }
    // Puts back the services first and then each global the commands may have changed. The busy
    // flag is cleared by hand, so a test that stops in the middle of a command cannot block the
    // next one.
    void TearDown() override {
        FileCommands_Services::ResetAll();
        cShell_Services::ResetAll();
        cAutosave_Services::ResetAll();
        OptionServices::ResetAll();
        comms::cIO::s_LoadFileDialog = KeptLoad;
        comms::cIO::s_SaveFileDialog = KeptSave;
        UndoMaster::Changed = KeptChanged;
        LastMeshName = "";
        DontSave = false;
        InPoorState = false;
        PenInterface::FileCommandBusy = false;
        PMS.Clear(false);
        cMain_WorkPath = KeptWork.c_str();
        ForgetSafeUserFolders();
    }
    pelmtest::TempDir Dir;
    // Static for the sake of the UserFolder hook; SetUp gives it a new value for each test.
    static std::string Home;
    std::string KeptWork;
    bool KeptChanged = false;
    decltype(comms::cIO::s_LoadFileDialog) KeptLoad = comms::cIO::s_LoadFileDialog;
    decltype(comms::cIO::s_SaveFileDialog) KeptSave = comms::cIO::s_SaveFileDialog;
};
std::string FileCommands::Home;

// The question NextIncrementalName asks about each candidate, answered from a set of names instead
// of the disk.
bool InExisting(const char *Path) { return Existing.count(Path) != 0; }

// A stem counts as numbered only when its last four characters are an underscore and three digits.
// In scene_1000 they are 1000, with no underscore, so a fresh _001 is added, while scene_999 still
// counts up to 1000.
TEST(IncrementalName, Table) {
    const struct {
        const char *Name, *Next, *Why;
    } Rows[] = {
        {"a.pmb", "a_001.pmb", "a stem shorter than four characters"},
        {"a_001.pmb", "a_002.pmb", ""},
        {"_005.pmb", "_006.pmb", "a stem of exactly four characters qualifies"},
        {"a_0x1.pmb", "a_0x1_001.pmb", "not three digits"},
        {"scene_009.pmb", "scene_010.pmb", ""},
        {"scene_999.pmb", "scene_1000.pmb", "the number grows past three digits"},
        {"scene_1000.pmb", "scene_1000_001.pmb", "four digits are not a number"},
        {"/work/ship_07.pmb", "/work/ship_07_001.pmb", "two digits do not count"},
        {".pmb", "", "not longer than the extension"},
        {"", "", ""},
    };
    for (const auto &r : Rows) {
        // With a null predicate no candidate is checked for being taken, so the rows show the
        // naming alone.
        EXPECT_EQ(NextIncrementalName(r.Name, nullptr), r.Next) << r.Name << " " << r.Why;
    }
    // A version the user kept is never overwritten.
    Existing = {"b_001.pmb", "b_002.pmb"};
    // b_001 and b_002 are both taken, so the search goes on to b_003.
    EXPECT_EQ(NextIncrementalName("b.pmb", InExisting), "b_003.pmb");
    // This test runs without the fixture, so it has to empty the shared set itself.
    Existing.clear();
}

std::vector<std::string> SaveBoxes;

// Every failed save of a scene shows one box naming the file, whether its file could not be
// created or its writing stopped half way.
TEST_F(FileCommands, AFailedSaveShowsOneBoxNamingTheFile) {
    FileCommands_Services::ResetAll(); // the program's own routes
    // The fixture does not look after this hook, so the test keeps the old value and puts it back
    // at the end.
    const auto Kept = comms::cCoreHooks::ShowMessageBox;
    comms::cCoreHooks::ShowMessageBox = [](const char *, const char *Caption, int) {
        // Records the caption and not the message, since the caption is where the file's path is
        // looked for below.
        SaveBoxes.push_back(Caption);
        return 1;
    };
    // Under a plain file no folder can be made, not even by root.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("plain"), "x"));
    const std::string Limited = Dir.File("limited.pmb"), Missing = Dir.File("plain/x.pmb");
    // Static so that the two lambdas, which capture nothing, can share it: one stores the limit
    // and the other restores it. Inside the loop the bool of the same name hides it.
    static rlimit Saved;
    const struct {
        std::string Path;
        void (*Before)();
        void (*After)();
        const char *Why;
    } Rows[] = {
        {Limited,
         [] {
             // Writing past the limit raises SIGXFSZ, which ends the process by default. Once it
             // is ignored, the write returns an error instead, and that is the case under test.
             signal(SIGXFSZ, SIG_IGN);
             getrlimit(RLIMIT_FSIZE, &Saved);
             rlimit Small = Saved;
             // Lowers only the soft limit, to 100 bytes. The hard limit stays, so the process may
             // raise the soft one again without special rights.
             Small.rlim_cur = 100;
             setrlimit(RLIMIT_FSIZE, &Small);
         },
         [] {
             setrlimit(RLIMIT_FSIZE, &Saved);
             signal(SIGXFSZ, SIG_DFL);
         },
         "past the file-size limit"},
        {Missing, [] {}, [] {}, "a file that cannot be created"},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        SaveBoxes.clear();
        r.Before();
        const bool Saved = FileCommands_Services::SaveMesh(PMS, r.Path.c_str());
        // Comes directly after the save and before any check, because the limit holds for every
        // file the process writes, a test log included.
        r.After();
        EXPECT_FALSE(Saved);
        // Must be an ASSERT: the next line reads the first element, which would not exist if no
        // box had been shown.
        ASSERT_EQ(SaveBoxes.size(), 1u);
        EXPECT_NE(SaveBoxes[0].find(r.Path), std::string::npos) << SaveBoxes[0];
    }
    comms::cCoreHooks::ShowMessageBox = Kept;
}

TEST_F(FileCommands, IncrementalSavesFollowTheSceneName) {
    Chosen = Dir.File("x.pmb");
    PenInterface::SaveMeshIncrementally();
    PenInterface::SaveMeshIncrementally();
    // The dialog appears once only. The chosen x.pmb itself is not written: the first save already
    // goes to x_001.pmb, and the second counts on from the name that save left in LastMeshName.
    const std::vector<std::string> Want = {"dialog", "save:" + Dir.File("x_001.pmb"), "save:" + Dir.File("x_002.pmb")};
    EXPECT_EQ(Calls, Want);
    EXPECT_EQ(std::string(LastMeshName.ToCharPtr()), Dir.File("x_002.pmb"));
    // A cancelled first dialog saves nothing and keeps the scene without a name.
    LastMeshName = "";
    Calls.clear();
    Chosen.clear();
    PenInterface::SaveMeshIncrementally();
    // The log ends at the dialog, so no save was tried under an empty or made-up name.
    EXPECT_EQ(Calls, std::vector<std::string>{"dialog"});
    EXPECT_TRUE(LastMeshName.IsEmpty());
}

// The question about unsaved changes before the scene is cleared: the answers, the save the
// answer Save runs, and whether the scene was replaced.
TEST_F(FileCommands, TheQuestionBeforeClearing) {
    // Button 1 saves, 2 goes on without saving and 3 cancels. Choosing to save clears the scene
    // only when the save succeeds, so a cancelled dialog and a failed write must both leave it in
    // place.
    const struct {
        const char *Why;
        bool Changed;
        std::vector<int> Answers;
        std::string Dialog; // the save dialog's answer
        bool SaveWorks;
        bool Cleared;
        std::vector<std::string> Calls;
    } Rows[] = {
        {"unchanged: nothing asked", false, {}, "", true, true, {}},
        {"Save", true, {1}, "s.pmb", true, true, {"ask:WANT_TO_SAVE_BEFORE_CLEAR", "dialog", "save:S"}},
        {"Save, then Cancel in the dialog", true, {1}, "", true, false, {"ask:WANT_TO_SAVE_BEFORE_CLEAR", "dialog"}},
        {"Save that fails", true, {1}, "s.pmb", false, false, {"ask:WANT_TO_SAVE_BEFORE_CLEAR", "dialog", "save:S"}},
        {"Continue", true, {2}, "", true, true, {"ask:WANT_TO_SAVE_BEFORE_CLEAR"}},
        {"Cancel", true, {3}, "", true, false, {"ask:WANT_TO_SAVE_BEFORE_CLEAR"}},
    };
    for (const auto &r : Rows) {
        Calls.clear();
        Answers = r.Answers;
        // An empty Dialog has to stay empty to cancel; Dir.File would turn it into a path and the
        // dialog would succeed.
        Chosen = r.Dialog.empty() ? "" : Dir.File(r.Dialog);
        SaveWorks = r.SaveWorks;
        UndoMaster::Changed = r.Changed;
        // Lowered before the command so that it can serve as the sign that the scene was replaced.
        PenInterface::NeedRecreate = false;
        PenInterface::ClearScene();
        std::vector<std::string> Want = r.Calls;
        // The scratch folder's path is not fixed, so the rows write save:S and the real path is
        // filled in here.
        for (std::string &w : Want) {
            if (w == "save:S") {
                w = "save:" + Dir.File("s.pmb");
            }
        }
        EXPECT_EQ(Calls, Want) << r.Why;
        EXPECT_EQ(PenInterface::NeedRecreate, r.Cleared) << r.Why;
    }
}

TEST_F(FileCommands, OpenMeshAsksBeforeReplacingAChangedScene) {
    UndoMaster::Changed = true;
    // Cancel: the log must end with the question, although the dialog has a file ready.
    Answers = {3};
    Chosen = Dir.File("m.pmb");
    PenInterface::OpenMesh();
    EXPECT_EQ(Calls, std::vector<std::string>{"ask:WANT_TO_SAVE_BEFORE_CLEAR"});
    Calls.clear();
    // Answer 2 goes on without saving, so no save stands between the question and the dialog. The
    // file is chosen before the load, and its path becomes the scene's name.
    Answers = {2};
    PenInterface::OpenMesh();
    const std::vector<std::string> Want = {"ask:WANT_TO_SAVE_BEFORE_CLEAR", "dialog", "load:" + Dir.File("m.pmb")};
    EXPECT_EQ(Calls, Want);
    EXPECT_EQ(std::string(LastMeshName.ToCharPtr()), Dir.File("m.pmb"));
}

TEST_F(FileCommands, OpenElementRoutesByNameAndMarker) {
    // The ending is matched without regard to case and only the last one counts, so a.pmb.obj is
    // read as an OBJ. A leading # and the trailing (ref) or (dp) are cut from the path; the
    // trailing marker picks the import.
    const struct {
        const char *Text, *Route;
    } Rows[] = {
        {"/m/head.PMB", "load:/m/head.PMB"},     {"#/m/head.pmb", "load:/m/head.pmb"},
        {"/m/head.obj(ref)", "ref:/m/head.obj"}, {"/m/head.fbx(dp)", "dp:/m/head.fbx"},
        {"/m/head.obj", "obj:/m/head.obj"},      {"/m/a.pmb.obj", "obj:/m/a.pmb.obj"},
    };
    TextWidget Line;
    for (const auto &r : Rows) {
        Calls.clear();
        Line.Text.Assign(r.Text);
        BaseWidget *Was = BaseWidget::CurrentWidget;
        // The command reads its line from the current widget. The former pointer is restored
        // within the same pass, before the checks and well before Line goes out of scope.
        BaseWidget::CurrentWidget = &Line;
        PenInterface::OpenElement();
        BaseWidget::CurrentWidget = Was;
        EXPECT_EQ(Calls, std::vector<std::string>{r.Route}) << r.Text;
    }
}

// The import commands: which ask before replacing the scene, and which route reads the file
// into the scene or into the temporary mesh of a merge.
TEST_F(FileCommands, ImportsAskAndRouteByCommandAndFile) {
    // These recorders replace those of SetUp and compare the mesh's address with PMS. That is how
    // the log tells a load into the scene from one into the temporary mesh of a merge.
    FileCommands_Services::LoadMesh = [](PolyMesh &m, const char *p) {
        Calls.push_back(std::string(&m == &PMS ? "load:" : "merge-load:") + p);
        return true;
    };
    FileCommands_Services::ReadObj = [](PolyMesh &m, const char *p, PolyMesh *Frame, bool Ptex) {
        Calls.push_back(std::string(&m == &PMS ? "" : "merge-") + (Ptex ? "ptex:" : "obj:") + p +
                        (Frame == &PMS ? " framed" : ""));
        return true;
    };
    FileCommands_Services::ImportRefMesh = [](PolyMesh &m, PolyMesh *, const char *p) {
        Calls.push_back(std::string(&m == &PMS ? "ref:" : "merge-ref:") + p);
        return true;
    };
    const struct {
        const char *Why;
        void (*Run)();
        const char *File;
        std::vector<std::string> Calls;
    } Rows[] = {
        {"OPENOBJ", [] { PenInterface::OpenObj(0); }, "/m/a.obj", {"ask:WANT_TO_SAVE_BEFORE_CLEAR", "dialog", "obj:/m/a.obj"}},
        {"OPENOBJ_PTEX", [] { PenInterface::OpenObj(2); }, "/m/a.obj",
         {"ask:WANT_TO_SAVE_BEFORE_CLEAR", "dialog", "ptex:/m/a.obj"}},
        {"merge of a mesh", [] { PenInterface::OpenObj(1); }, "/m/a.obj", {"dialog", "merge-obj:/m/a.obj framed"}},
        {"merge of a scene file", [] { PenInterface::OpenObj(1); }, "/m/b.PMB", {"dialog", "merge-load:/m/b.PMB"}},
        {"reference import", [] { PenInterface::OpenRefObj(0); }, "/m/a.obj",
         {"ask:WANT_TO_SAVE_BEFORE_CLEAR", "dialog", "ref:/m/a.obj"}},
        {"a reference merge reads scene files as meshes", [] { PenInterface::OpenRefObj(1); }, "/m/b.pmb",
         {"dialog", "merge-ref:/m/b.pmb"}},
    };
    for (const auto &r : Rows) {
        Calls.clear();
        // The scene is marked changed for every row, so a missing question in the merge rows means
        // that merging never asks, not that there was nothing to lose.
        UndoMaster::Changed = true;
        // The merge rows leave this answer unused; it is set again for each row, so nothing
        // carries over.
        Answers = {2};
        Chosen = r.File;
        r.Run();
        EXPECT_EQ(Calls, r.Calls) << r.Why;
    }
    // A cancelled question ends the command before the dialog.
    Calls.clear();
    // Chosen still holds a file from the last row, so a dialog opened by mistake would show up in
    // the log.
    Answers = {3};
    PenInterface::OpenObj(0);
    EXPECT_EQ(Calls, std::vector<std::string>{"ask:WANT_TO_SAVE_BEFORE_CLEAR"});
}

TEST_F(FileCommands, FastSaveAsksOnlyWithoutAName) {
    Chosen = Dir.File("f.pmb");
    PenInterface::FastSaveMesh();
    PenInterface::FastSaveMesh();
    // The second save reuses the name from the first without a dialog. Unlike the incremental
    // save, it writes to the chosen name as it is, with no number added.
    const std::vector<std::string> Want = {"dialog", "save:" + Dir.File("f.pmb"), "save:" + Dir.File("f.pmb")};
    EXPECT_EQ(Calls, Want);
}

// The dialog step stores the chosen file's folder under the key, and a buffer still reading
// "UserData\" opens in the user data folder.
TEST_F(FileCommands, TheDialogStepKeepsTheFolder) {
    DString Folder("UserData\\");
    Chosen = Dir.File("sub/pick.pmb");
    OpenFileDialog Dialog;
    ASSERT_TRUE(RunFileDialog(Dialog, Folder, "TESTKEY"));
    // Only the folder is kept, with its closing slash: sub/pick.pmb leaves sub/ in the buffer.
    EXPECT_EQ(std::string(Folder.cpchar()), Dir.Path() + "/sub/");
    // Starts with a different folder on purpose; only a value really stored under TESTKEY can turn
    // it into the expected one.
    DString Later("elsewhere/");
    AppOptions::RememFolderState("TESTKEY", Later);
    EXPECT_EQ(std::string(Later.cpchar()), Dir.Path() + "/sub/");
    EXPECT_FALSE(PenInterface::FileCommandBusy);
}

// The voxel layers' point-cloud import asks for its file in the program's open dialog and
// reads with the reader of the chosen file's kind; a cancelled dialog gives no reader.
TEST_F(FileCommands, ThePointCloudImportAsksThroughTheOpenDialog) {
    Chosen = Dir.File("cloud.obj");
    // The reader opens this file for real, so it has to exist with known points. The first is all
    // zeros, and only the second tells a true read from an untouched vector.
    ASSERT_TRUE(pelmtest::WriteFile(Chosen, "v 0 0 0\nv 1 2 3\n"));
    BasicCloud *Reader = BasicCloud::GetReaderFromDialog(); // the registered reader, not ours
    ASSERT_NE(Reader, nullptr);
    comms::cVec3 p;
    ASSERT_TRUE(Reader->ReadPoint(p));
    ASSERT_TRUE(Reader->ReadPoint(p));
    // The z of the second line, 1 2 3, so both reads must have moved on through the file.
    EXPECT_EQ(p.z, 3.0f);
    Reader->Close();
    // An empty answer cancels the dialog, and the result has to be null and not the reader used
    // before.
    Chosen.clear();
    EXPECT_EQ(BasicCloud::GetReaderFromDialog(), nullptr);
    BasicCloud::ResetAll();
}

TEST_F(FileCommands, CrashSave) {
    // The box appears for a changed scene or for one with more than 1000 points: 1000 stays silent
    // and 1001 asks. DontSave overrides both, as the last row shows with a changed scene of 1001
    // points.
    const struct {
        const char *Why;
        int Points;
        bool Changed, DontSave;
        std::vector<int> Answers;
        bool Asked, Saved;
    } Rows[] = {
        {"unchanged, 1000 points", 1000, false, false, {1}, false, false},
        {"unchanged, 1001 points", 1001, false, false, {1}, true, true},
        {"changed", 10, true, false, {1}, true, true},
        {"cancelled box", 1001, false, false, {2}, true, false},
        {"decided at exit", 1001, true, true, {1}, false, false},
    };
    for (const auto &r : Rows) {
        Calls.clear();
        Answers = r.Answers;
        Chosen = Dir.File("crash.pmb");
        // Only the counter is set; the mesh stays empty, because the size test needs no real
        // points and the save is a recorder.
        PMS.TotalPoints = r.Points;
        UndoMaster::Changed = r.Changed;
        DontSave = r.DontSave;
        // Lowered for each row, since the command raises it and a value left by the row before
        // would hide a missing change.
        InPoorState = false;
        SaveMeshOnCrash();
        std::vector<std::string> Want;
        if (r.Asked) {
            // The platform box takes texts: the key's text in the language loaded, if any.
            Want.push_back(std::string("crashbox:") + TextManager::GetText("SAVE_WORK_CRASH") + ":3");
        }
        if (r.Saved) {
            Want.push_back("dialog");
            Want.push_back("save:" + Dir.File("crash.pmb"));
        }
        EXPECT_EQ(Calls, Want) << r.Why;
        // Raised only in the rows that go on to save; a cancelled box or a skipped question leaves
        // it down.
        EXPECT_EQ(InPoorState, r.Saved) << r.Why;
    }
}

// The autosave, dropped files and exchange step wait while a command's dialog runs frames.
TEST_F(FileCommands, TheBusyFlagHoldsOnlyWhileACommandRuns) {
    bool SeenBusy = false;
    // The hook captures nothing and cannot see the local flag, so it writes through a static
    // pointer. The pointer is set again on each run, because it would otherwise refer to a
    // variable of an earlier one.
    static bool *Seen = nullptr;
    Seen = &SeenBusy;
    comms::cIO::s_SaveFileDialog = [](const char *, const comms::cList<comms::cStr> &, comms::cStr *, const char *,
                                      const char *, const char *) {
        *Seen = PenInterface::FileCommandBusy;
        // Cancels the dialog, so SaveMesh returns false. The last check then shows that the flag
        // is lowered on this early way out as well.
        return false;
    };
    EXPECT_FALSE(PenInterface::SaveMesh());
    EXPECT_TRUE(SeenBusy);
    EXPECT_FALSE(PenInterface::FileCommandBusy);
}

} // namespace filecommandstest
