// The exchange folder in a temporary home over recording routes: the inbound file's commands,
// questions and directives, the paths an outside file may make us write, the watcher's settled
// size and stop, the application links and the program a link starts, and the reply files.
#include "app/files/AppExchange.h"
#include "app/files/ExportSettings.h"
#include "app/files/FileCommands.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/MenuServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "comms/core/cIO.h"
#include "excomms/cMeshIO.h"
#include "excomms/cMeshLwo.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace appexchangetest {

// Drives the exchange between the program and outside ones inside a temporary home and checks what
// it did. The fixture puts recording functions in place of the loading, saving, asking and
// exporting routes; they append a line to Calls, and questions take their reply from Answers. A
// test delivers an import.txt or makes link folders, lets the inbound step, an export or a launch
// run, then compares Calls and the files left on disk. The routes, the scene PMS and the options
// are global, so SetUp and TearDown bring them to a known state around each test.
std::vector<std::string> Calls;
// Button numbers for the coming questions, first one first. When the list is empty the answer is
// 0, which stands for a box closed without a button.
std::vector<int> Answers;
// The path the save dialog returns; empty means the user cancelled.
std::string Chosen;
// The value of NeedFullTexPathNow as the export saw it. It has to be caught there, because the
// flag is cleared again before the caller returns.
bool FlagDuringExport = false;

// The front answer is used up, so {2, 2} replies 2 to the merge question and 2 to the save
// question after it, and a third question would get 0.
int NextAnswer() {
    if (Answers.empty()) {
        return 0;
    }
    const int a = Answers.front();
    Answers.erase(Answers.begin());
    return a;
}

// stat follows symbolic links, so this tells about a link's target. Tests that care about the link
// itself call lstat.
bool Exists(const std::string &Path) {
    struct stat s;
    return stat(Path.c_str(), &s) == 0;
}

// An import that merges gets the open scene as its frame mesh, and that is the only sign of a
// merge these routes see; another or no frame mesh adds no prefix.
std::string Frame(PolyMesh *f) { return f == &PMS ? "merge:" : ""; }

class Exchange : public testing::Test {
protected:
    void SetUp() override {
        // A watcher started by an earlier suite's program frames watches the old home.
        ExchangeWatcher::Stop();
        // HOME has to change before the remembered folders are dropped and the exchange folder is
        // looked up, or Folder would still lie in the old home.
        setenv("HOME", Home.Path().c_str(), 1);
        ForgetSafeUserFolders();
        // An empty name gives the folder itself, with its closing slash, so tests append file
        // names directly.
        Folder = ExchangeFile("");
        Calls.clear();
        Answers.clear();
        Chosen.clear();
        PMS.Clear(false);
        PMS.StoredPath = "";
        PMS.StoredPathUnconfirmed = false;
        UndoMaster::Changed = false;
        LastSavedPMBFile = "";
        UsedTextures.Clear();
        // The real hooks go in first and the recorders below replace single routes. In the other
        // order an install could overwrite a recorder.
        FileCommands_InstallHooks();
        AppExchange_InstallHooks();
        // A file must show the same size on two looks before it is taken, so the usual second
        // between polls would slow every delivery.
        ExchangeWatcher::PollMs = 5;
        FileCommands_Services::LoadMesh = [](PolyMesh &m, const char *p) {
            // Here the target mesh tells the two cases apart: loading into anything but PMS is the
            // merging kind.
            Calls.push_back(std::string(&m == &PMS ? "" : "merge:") + "load:" + p);
            return true;
        };
        FileCommands_Services::SaveMesh = [](PolyMesh &, const char *p) {
            Calls.push_back(std::string("save:") + p);
            return true;
        };
        FileCommands_Services::ReadObj = [](PolyMesh &, const char *p, PolyMesh *f, bool Ptex) {
            Calls.push_back(Frame(f) + (Ptex ? "ptex:" : "obj:") + p);
            return true;
        };
        FileCommands_Services::ImportRefMesh = [](PolyMesh &, PolyMesh *f, const char *p) {
            Calls.push_back(Frame(f) + "ref:" + p);
            return true;
        };
        FileCommands_Services::ImportDPMesh = [](PolyMesh &, PolyMesh *f, const char *p) {
            Calls.push_back(Frame(f) + "dp:" + p);
            return true;
        };
        FileCommands_Services::Ask = [](const char *Text, const char *, ClassArray<_str> &, unsigned, BaseClass *) {
            // A question whose text starts with # is recorded as "ask:#" alone, which keeps its
            // full wording out of the expectations.
            Calls.push_back(std::string("ask:") + (Text[0] == '#' ? "#" : Text));
            return NextAnswer();
        };
        AppExchange_Services::ReadExportSettings = [] { Calls.push_back("read-settings"); };
        AppExchange_Services::SaveExportSettings = [] { Calls.push_back("save-settings"); };
        AppExchange_Services::SetExportMap = [](int m, bool On) {
            Calls.push_back("map:" + std::to_string(m) + ":" + std::to_string(On));
        };
        AppExchange_Services::SetExportEnum = [](int o, const char *v) {
            Calls.push_back("enum:" + std::to_string(o) + ":" + v);
        };
        AppExchange_Services::ImportRetopo = [](const char *p) { Calls.push_back(std::string("retopo:") + p); };
        AppExchange_Services::PerformUnifiedExport = [](PolyMesh &, const char *p, int) {
            FlagDuringExport = AppExchange::NeedFullTexPathNow;
            Calls.push_back(std::string("export:") + p);
            AddUsedTexture((std::string(p) + "_color.png").c_str());
            return pelmtest::WriteFile(p, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        };
        comms::cIO::s_SaveFileDialog = [](const char *, const comms::cList<comms::cStr> &, comms::cStr *Path,
                                          const char *, const char *, const char *) {
            Calls.push_back("dialog");
            *Path = Chosen.c_str();
            return !Chosen.empty();
        };
    }
    void TearDown() override {
        // The watcher's thread is stopped before the routes and globals it runs beside are reset.
        ExchangeWatcher::Stop();
        ExchangeWatcher::PollMs = 1000;
        FileCommands_Services::ResetAll();
        AppExchange_Services::ResetAll();
        cShell_Services::ResetAll();
        cMenu_Services::ResetAll();
        comms::cIO::s_SaveFileDialog = KeptSave;
        PenInterface::FileCommandBusy = false;
        ExchangeState::TexOutputPath = "";
        ExchangeState::SkipImportDialog = ExchangeState::SkipExportDialog = false;
        PMS.Clear(false);
        PMS.StoredPath = "";
        UsedTextures.Clear();
        AppLinks.Clear();
        // The remembered folders belong to the temporary home, so the next test must look them up
        // again.
        ForgetSafeUserFolders();
    }
    // Writes "import.txt" and runs frames until the inbound step has taken it. On a loaded
    // machine the watcher may settle the file before the first frame looks, so that frame
    // takes it.
    void Deliver(const std::string &Text) {
        ASSERT_TRUE(pelmtest::WriteFile(Folder + "import.txt", Text));
        // The loop ends only when import.txt is gone, whether it was run, refused or moved aside.
        // A test in which the file has to stay needs its own loop, as the one with busy file
        // commands has.
        while (Exists(Folder + "import.txt")) {
            ProcessExternalFiles();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // One empty face is enough for the scene to count as open, which is what brings up the merge
    // question.
    void OpenScene() {
        FaceInfo f{};
        PMS.Faces.Add(f);
    }
    std::string File(const char *Name) { return Home.File(Name); }

    pelmtest::TempDir Home;
    // Made before SetUp changes HOME, and declared after Home, so it is destroyed while the
    // temporary folder still exists.
    pelmtest::EnvGuard KeptHome{"HOME"};
    std::string Folder;
    decltype(comms::cIO::s_SaveFileDialog) KeptSave = comms::cIO::s_SaveFileDialog;
};

TEST_F(Exchange, PppIntoAnEmptySceneImportsUnaskedAndBringsTheResultBack) {
    const std::string Model = File("model.obj"), Back = File("return.obj");
    // The three lines are the model, the path for the way back and the command.
    Deliver(Model + "\n" + Back + "\n[ppp]\n");
    // The settings are read and saved around the directives even when there are none, and both
    // happen before the import.
    EXPECT_EQ(Calls, (std::vector<std::string>{"read-settings", "save-settings", "dp:" + Model}));
    EXPECT_FALSE(Exists(Folder + "import.txt"));
    EXPECT_STREQ(PMS.StoredPath.ToCharPtr(), Back.c_str()) << "the File menu offers BringBackToApp";

    Calls.clear();
    ASSERT_TRUE(cMenu_Services::Run(MenuCommand::SaveChangedFiles));
    EXPECT_EQ(Calls, (std::vector<std::string>{"export:" + Back}));
    EXPECT_TRUE(Exists(Back));
    EXPECT_EQ(pelmtest::ReadFile(Folder + "export.txt"), Back) << "exactly the path: no newline, no zero";
    EXPECT_EQ(pelmtest::ReadFile(Folder + "textures.txt"), Back + "_color.png\n");
    // The list is emptied once it is written, so the next export does not report these textures
    // again.
    EXPECT_EQ(UsedTextures.Count(), 0);
    EXPECT_FALSE(Exists(Folder + "last_saved_pmb_file.txt")) << "no scene was saved";
}

// The merge question knows 1 for Merge, 2 for NewScane and 3 for Cancel. Only NewScane leads to
// the second question, where 1 saves, 2 goes on without saving and 3 cancels.
TEST_F(Exchange, AnOpenSceneAsksForTheImportingCommandsOnly) {
    const std::string Model = File("m.obj"), Scene = File("s.pmb");
    const struct {
        const char *Command;
        std::vector<int> Answers;
        std::vector<std::string> Expected;
        const char *Why;
    } Rows[] = {
        {"[ppp]", {3}, {"ask:MERGE_OR_NEW"}, "Cancel imports nothing"},
        {"[ppp]", {0}, {"ask:MERGE_OR_NEW"}, "a box closed without a button is Cancel"},
        {"[ppp]", {1}, {"ask:MERGE_OR_NEW", "merge:dp:" + Model}, "Merge imports framed by the scene"},
        {"[ppp]", {2, 2}, {"ask:MERGE_OR_NEW", "ask:WANT_TO_SAVE_BEFORE_CLEAR", "dp:" + Model}, "NewScane, Continue"},
        {"[ppp]", {2, 3}, {"ask:MERGE_OR_NEW", "ask:WANT_TO_SAVE_BEFORE_CLEAR"}, "NewScane, Cancel"},
        {"[mv]", {2, 2}, {"ask:MERGE_OR_NEW", "ask:WANT_TO_SAVE_BEFORE_CLEAR", "obj:" + Model}, ""},
        {"[ptex]", {1}, {"ask:MERGE_OR_NEW", "merge:ptex:" + Model}, ""},
        {"[ref]", {3}, {"ask:MERGE_OR_NEW"}, "the reference import asks too"},
        {"[retopo]", {}, {"retopo:" + Model}, "never asks"},
        {"[unknown]", {}, {}, "an unknown command imports nothing"},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(std::string(r.Command) + " " + r.Why);
        PMS.Clear(false);
        OpenScene();
        Calls.clear();
        // Assigning the list also drops answers a row before did not use, which would otherwise
        // reply to this row's questions.
        Answers = r.Answers;
        // The directive stands on the fourth line of each delivery, so the rows that cancel can
        // show that it was applied before the question was asked.
        Deliver(Model + "\n" + File("back.obj") + "\n" + r.Command + "\n[SkipExport]\n");
        std::vector<std::string> Expected = {"read-settings", "save-settings"};
        Expected.insert(Expected.end(), r.Expected.begin(), r.Expected.end());
        EXPECT_EQ(Calls, Expected);
        EXPECT_FALSE(Exists(Folder + "import.txt")) << "deleted whatever the answer";
        EXPECT_TRUE(ExchangeState::SkipExportDialog) << "the directives hold whatever the answer";
        EXPECT_FALSE(ExchangeState::SkipImportDialog);
    }
}

TEST_F(Exchange, NewScaneGoesOnOnlyAfterTheSceneWasSaved) {
    const std::string Model = File("m.obj");
    // Static, so that the lambda without a capture can read the value each row sets.
    static bool SaveWorks;
    cShell_Services::SaveMesh = [] {
        Calls.push_back("save-scene");
        return SaveWorks;
    };
    const struct {
        bool Saved;
        std::vector<std::string> Expected;
        const char *Why;
    } Rows[] = {
        {true, {"ask:MERGE_OR_NEW", "ask:WANT_TO_SAVE_BEFORE_CLEAR", "save-scene", "dp:" + Model}, "saved: imports"},
        {false, {"ask:MERGE_OR_NEW", "ask:WANT_TO_SAVE_BEFORE_CLEAR", "save-scene"},
         "a cancelled or failed save ends the step as Cancel does"},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        PMS.Clear(false);
        OpenScene();
        Calls.clear();
        // 2 picks NewScane and 1 asks for the save, so the result of save-scene decides whether
        // the import runs.
        Answers = {2, 1};
        SaveWorks = r.Saved;
        PMS.StoredPath = "";
        // Set by hand, so that a cleared flag afterwards can only come from the step under test.
        UndoMaster::Changed = true;
        Deliver(Model + "\n" + File("back.obj") + "\n[ppp]\n");
        std::vector<std::string> Expected = {"read-settings", "save-settings"};
        Expected.insert(Expected.end(), r.Expected.begin(), r.Expected.end());
        EXPECT_EQ(Calls, Expected);
        EXPECT_EQ(UndoMaster::Changed, !r.Saved) << "the undo files go only after a save";
        // The recording import neither clears nor adds faces, so the one face shows that the step
        // leaves emptying the scene to the import.
        EXPECT_EQ(PMS.Faces.Count(), 1) << "the scene was not replaced";
        // The return path is stored only when the step goes through; after a failed save the scene
        // keeps the path it had, here none.
        EXPECT_STREQ(PMS.StoredPath.ToCharPtr(), r.Saved ? File("back.obj").c_str() : "");
        EXPECT_FALSE(ExchangeState::SkipImportDialog);
    }
    UndoMaster::Changed = false;
}

TEST_F(Exchange, SceneSavesWriteOnlyToSafeNativePaths) {
    ASSERT_EQ(mkdir(File("out").c_str(), 0755), 0);
    const struct {
        std::string Path;
        bool Saved;
    } Rows[] = {
        {File("out/x.pmb"), true},
        {File("out/X.PMB"), true},
        {File("out/../x.pmb"), false},
        {"../x.pmb", false},
        {"x.pmb", false},
        {File("out/x.obj"), false},
        {File("missing/x.pmb"), false},
        {File("out/x\x01.pmb"), false},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Path);
        // The scene is open in each row, so the missing question in Calls means that saving does
        // not ask, not that there was nothing to ask about.
        OpenScene();
        Calls.clear();
        Deliver(r.Path + "\n-\n[SavePMB]\n");
        const std::vector<std::string> Saved = {"read-settings", "save-settings", "save:" + r.Path};
        const std::vector<std::string> Refused = {"read-settings", "save-settings"};
        EXPECT_EQ(Calls, r.Saved ? Saved : Refused) << "and it never asks";
    }
}

// A backslash counts as a separator. ".." is refused only as a whole part of the path, so
// "..a.obj" is an ordinary name. With an extension given, the name needs something before it, so
// ".pmb" alone fails.
TEST_F(Exchange, PathsOutsideFilesMayNameForWriting) {
    ASSERT_EQ(mkdir(File("d").c_str(), 0755), 0);
    const struct {
        std::string Path;
        // Null accepts any extension; otherwise the end of the name must match, which "a.pmb.txt"
        // does not.
        const char *Extension;
        bool Safe;
    } Rows[] = {
        {File("d/a.obj"), nullptr, true},
        {File("d\\a.obj"), nullptr, true},
        {File("d/../d/a.obj"), nullptr, false},
        {File("d/..a.obj"), nullptr, true},
        {"d/a.obj", nullptr, false},
        {"", nullptr, false},
        {File("d/a\tb.obj"), nullptr, false},
        {File("nothere/a.obj"), nullptr, false},
        {File("d/a.pmb"), ".pmb", true},
        {File("d/.pmb"), ".pmb", false},
        {File("d/"), ".pmb", false},
        {File("d/a.pmb.txt"), ".pmb", false},
    };
    for (const auto &r : Rows) {
        EXPECT_EQ(ExchangePathIsSafe(r.Path, r.Extension), r.Safe) << r.Path;
    }
}

TEST_F(Exchange, DirectivesSetTheExportOptionsInTheirOrder) {
    // Empty lines vanish, so the directives come after three lines; the command imports nothing.
    Deliver("m.obj\nback.obj\n[none]\n[ExportColor=0][ExportDispl=1][DisplDepth=16 bits]\n[DisplExt=TIFF]\n");
    // Directives run in the order of the text, also when several share a line, and the settings
    // are saved once, after the last of them.
    EXPECT_EQ(Calls, (std::vector<std::string>{"read-settings", "map:0:0", "map:3:1", "enum:0:16 bits", "enum:2:TIFF",
                                               "save-settings"}));
    EXPECT_FALSE(Exists(Folder + "import.txt"));
}

// The export options themselves, as the exchange's directives leave them in "Export.xml".
class ExportOptions : public Exchange {
protected:
    void SetUp() override {
        Exchange::SetUp();
        // The base SetUp has put recorders on these routes. Resetting them brings back the real
        // settings functions, so directives reach bc and Export.xml, while the import routes go on
        // recording.
        AppExchange_Services::ResetAll();
        bc.Init();
        // The displacement fields are set one by one, so the starting point does not rely on Init
        // covering them.
        bc.ExportDispl = false;
        bc.DisplDepth = bc.DisplExt = bc.DisplNorm = 0;
        comms::cMeshIO::m_SwapYZ = false;
    }
    void TearDown() override {
        bc.Init();
        bc.ExportDispl = false;
        bc.DisplDepth = bc.DisplExt = bc.DisplNorm = 0;
        comms::cMeshIO::m_SwapYZ = false;
        Exchange::TearDown();
    }
};

// "Export.xml" after the directive line on the default options, kept byte for byte in
// tests/app/files/golden; with PELM_WRITE_GOLDEN set (run alone) the test writes it instead.
TEST_F(ExportOptions, DirectivesChangeExportXml) {
    Deliver("m.obj\nback.obj\n[none]\n[ExportColor=0][ExportDispl=1][DisplDepth=16 bits]\n");
    const std::string Golden = pelmtest::SourceDir() + "/tests/app/files/golden/Export.xml";
    const std::string Written = pelmtest::ReadFile(File("PelmoraV3/Export.xml"));
    // Writing the file ends in a skip and not in a pass, so a run that only renewed the expected
    // bytes cannot be taken for a check.
    if (std::getenv("PELM_WRITE_GOLDEN") != nullptr) {
        ASSERT_TRUE(pelmtest::WriteFile(Golden, Written));
        GTEST_SKIP() << "golden file written";
    }
    EXPECT_EQ(Written, pelmtest::ReadFile(Golden));
    EXPECT_FALSE(Exists(File("PelmoraV3/Export.xml.tmp")));
    // The next exchange starts from the file: a later directive adds to the saved change.
    bc.Init();
    bc.DisplDepth = 0;
    Deliver("m.obj\nback.obj\n[none]\n[DisplExt=TIF][SpecNormExtension=PNG]\n");
    EXPECT_FALSE(bc.ExportColor);
    EXPECT_TRUE(bc.ExportDispl);
    EXPECT_EQ(bc.DisplDepth, 1);
    EXPECT_EQ(bc.DisplExt, 0); // "TIF" is the only 16-bit type
    EXPECT_EQ(bc.SpecNormExtension, 2);
    // The one field saved under each of its three lists reads back as the depth's entry.
    Deliver("m.obj\nback.obj\n[none]\n[DisplDepth=32 bits][DisplExt=EXR]\n");
    bc.DisplDepth = bc.DisplExt = 0;
    ASSERT_TRUE(ReadExpportSettings());
    EXPECT_EQ(bc.DisplDepth, 2);
    EXPECT_EQ(bc.DisplExt, 1);
}

// Option 0 sets the displacement depth, 2 the displacement file type within that depth and 3 the
// colour file type. A name or number without a match changes nothing, not even to a default.
TEST_F(ExportOptions, SettersChangeOneOptionOrNothing) {
    // Each row starts from file types no name maps to, so "unchanged" shows.
    const int StartExt = 5, StartColorExt = 3;
    const struct {
        int Depth, Option;
        const char *Name;
        int ExpectedExt, ExpectedDepth, ExpectedColorExt;
    } Rows[] = {
        {2, 2, "EXR", 1, 2, StartColorExt},                 // DISPEXT32
        {0, 2, "EXR", StartExt, 0, StartColorExt},          // DISPEXT8 has no "EXR"
        {0, 2, "PNG", 2, 0, StartColorExt},
        {0, 0, "32 bits", StartExt, 2, StartColorExt},
        {0, 0, "32 Bits", StartExt, 0, StartColorExt},      // names compare exactly
        {0, 3, "TIFF", StartExt, 0, 5},
        {0, 3, "tga", StartExt, 0, StartColorExt},          // "TGA" only in upper case
        {0, 6, "TIFF", StartExt, 0, StartColorExt},         // no such option
        {0, -1, "TIFF", StartExt, 0, StartColorExt},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(std::to_string(r.Option) + " " + r.Name);
        bc.DisplDepth = r.Depth;
        bc.DisplExt = StartExt;
        bc.ColorFileExtension = StartColorExt;
        SetExportEnum(r.Option, r.Name);
        EXPECT_EQ(bc.DisplExt, r.ExpectedExt);
        EXPECT_EQ(bc.DisplDepth, r.ExpectedDepth);
        EXPECT_EQ(bc.ColorFileExtension, r.ExpectedColorExt);
    }
    // Switch 3 swaps Y and Z. The calls with 5 and 4 after it must leave the four map flags as
    // Init and SetUp set them.
    SetBoolOpt(3, true);
    EXPECT_TRUE(comms::cMeshIO::m_SwapYZ);
    SetBoolOpt(5, false);
    SetExportMap(4, false);
    EXPECT_TRUE(bc.ExportColor && bc.ExportSpecular && bc.ExportNormalmap && !bc.ExportDispl);
}

TEST_F(ExportOptions, ADamagedFileKeepsTheOptionsAndIsReplaced) {
    // The text breaks off after a complete looking 0 for ExportColor. Options applied while
    // reading would have turned colour off, so the check for true shows that a damaged file is
    // taken as a whole or not at all.
    ASSERT_TRUE(pelmtest::WriteFile(File("PelmoraV3/Export.xml"), "<ExportOpt><ExportColor>0"));
    bc.SpecNormExtension = 4;
    EXPECT_FALSE(ReadExpportSettings());
    EXPECT_EQ(bc.SpecNormExtension, 4);
    EXPECT_TRUE(bc.ExportColor);
    // The failed read leaves the options in memory, the directive changes one of them and the save
    // writes them all. That is how the 4 set above gets into the new file.
    Deliver("m.obj\nback.obj\n[none]\n[ExportNormalmap=0]\n");
    bc.Init();
    ASSERT_TRUE(ReadExpportSettings());
    EXPECT_FALSE(bc.ExportNormalmap);
    EXPECT_EQ(bc.SpecNormExtension, 4);
}

// The path runs up to the closing bracket and loses blanks at its end. Its folder must exist
// inside the home, and ".." is refused even where it would lead back to the same folder.
TEST_F(Exchange, TextureOutputTakesTheTextAfterItsDirective) {
    ASSERT_EQ(mkdir(File("tex").c_str(), 0755), 0);
    const struct {
        std::string Line, Expected;
    } Rows[] = {
        {"[SkipImport][TexOutput:" + File("tex") + "/]", File("tex") + "/"},
        {"[TexOutput:" + File("tex") + "/a.png ]", File("tex") + "/a.png"},
        {"[TexOutput:" + File("none") + "/]", ""},
        {"[TexOutput:" + File("tex") + "/../tex/]", ""},
        {"[TexOutput:relative/]", ""},
        {"[TexOutput:/etc/]", ""}, // outside the user's home
        {"[TexOutput:/]", ""},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Line);
        Deliver("m.obj\nback.obj\n[none]\n" + r.Line + "\n");
        // Refused rows come after accepted ones, so an empty result also shows that the earlier
        // path is not kept in use.
        EXPECT_STREQ(ExchangeState::TexOutputPath.ToCharPtr(), r.Expected.c_str());
    }
}

// Blank lines count in the first three places and are dropped after them. If \r\n counted as two
// breaks, the second row's command would be read as blank and the import recorded as "dp:" instead
// of "obj:".
TEST_F(Exchange, TheFirstThreeLinesKeepTheirPlacesWhenBlank) {
    const std::string Scene = File("s.pmb"), Model = File("m.obj");
    const struct {
        std::string Text;
        std::vector<std::string> Expected;
        const char *Why;
    } Rows[] = {
        {Scene + "\n\n[SavePMB]\n", {"save:" + Scene}, "a blank return path is not the command"},
        {Model + "\r\n\r\n[mv]\r\n", {"obj:" + Model}, "\\r\\n is one line break"},
        {Model + "\r\r[mv]\r", {"obj:" + Model}, "returns alone break lines too"},
        {Model + "\n\n\n\n[SkipExport]\n", {"dp:" + Model}, "a blank command is the default"},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        PMS.Clear(false);
        Calls.clear();
        Deliver(r.Text);
        std::vector<std::string> Expected = {"read-settings", "save-settings"};
        Expected.insert(Expected.end(), r.Expected.begin(), r.Expected.end());
        EXPECT_EQ(Calls, Expected);
    }
    EXPECT_TRUE(PMS.StoredPath.IsEmpty()) << "the blank return path was kept as blank";
}

TEST_F(Exchange, AnImportFileThatIsALinkIsRemovedUnread) {
    const std::string Target = File("elsewhere.txt");
    ASSERT_TRUE(pelmtest::WriteFile(Target, File("m.obj") + "\n-\n[mv]\n"));
    ASSERT_EQ(symlink(Target.c_str(), (Folder + "import.txt").c_str()), 0);
    long long Size = -1;
    // Two looks are made because an ordinary file of steady size would be accepted on the second
    // one.
    EXPECT_FALSE(ImportFileSettled((Folder + "import.txt").c_str(), Size)) << "the watcher does not take it";
    EXPECT_FALSE(ImportFileSettled((Folder + "import.txt").c_str(), Size));
    // Called directly, since the watcher never reports a link and waiting for it would not end.
    RunInboundStep();
    EXPECT_TRUE(Calls.empty());
    struct stat s;
    // lstat looks at the link itself; Exists would report on the target, or on nothing if the
    // target were gone.
    EXPECT_NE(lstat((Folder + "import.txt").c_str(), &s), 0) << "the link went";
    EXPECT_EQ(pelmtest::ReadFile(Target), File("m.obj") + "\n-\n[mv]\n") << "its target stayed";
}

TEST_F(Exchange, TheImportDoesNotTakeOverTheReturnPath) {
    // The mesh import remembers its own file as the scene's path.
    FileCommands_Services::ReadObj = [](PolyMesh &m, const char *p, PolyMesh *, bool) {
        m.StoredPath = p;
        return true;
    };
    // The step has to set the return path after the import has run, or the path of the imported
    // model would win and the way back would overwrite it.
    Deliver(File("m.obj") + "\n" + File("back.obj") + "\n[mv]\n");
    EXPECT_STREQ(PMS.StoredPath.ToCharPtr(), File("back.obj").c_str());
}

TEST_F(Exchange, AnUnsafeReturnPathIsNotKept) {
    Deliver(File("m.obj") + "\n" + File("a/../../etc/x.obj") + "\n[mv]\n");
    EXPECT_TRUE(PMS.StoredPath.IsEmpty());
    Calls.clear();
    // Without a stored path the command neither asks nor exports, so nothing is recorded.
    cMenu_Services::Run(MenuCommand::SaveChangedFiles);
    EXPECT_TRUE(Calls.empty());
}

// Answer 2 refuses and leaves the path unconfirmed, so the next attempt asks again. Answer 1
// confirms it, and the second of the two saves exports without a question.
TEST_F(Exchange, AReturnPathFromASceneFileIsConfirmedOnce) {
    PMS.StoredPath = File("back.obj").c_str();
    PMS.StoredPathUnconfirmed = true;
    Answers = {2};
    SaveChangedFiles();
    EXPECT_EQ(Calls, (std::vector<std::string>{"ask:#"})) << "No exports nothing";
    Calls.clear();
    Answers = {1};
    SaveChangedFiles();
    SaveChangedFiles();
    EXPECT_EQ(Calls, (std::vector<std::string>{"ask:#", "export:" + File("back.obj"), "export:" + File("back.obj")}));
}

// Size carries the last size seen from one call to the next, with -1 for none. The file is seen
// with 4 bytes, then with 13, which differs, then with 13 again, and only that last look settles
// it.
TEST_F(Exchange, AGrowingFileSettlesOnlyWhenItsSizeHolds) {
    const std::string p = File("import.txt");
    long long Size = -1;
    EXPECT_FALSE(ImportFileSettled(p.c_str(), Size)) << "missing";
    ASSERT_TRUE(pelmtest::WriteFile(p, "half"));
    EXPECT_FALSE(ImportFileSettled(p.c_str(), Size)) << "first seen";
    ASSERT_TRUE(pelmtest::WriteFile(p, "half and more"));
    EXPECT_FALSE(ImportFileSettled(p.c_str(), Size)) << "grew since";
    EXPECT_TRUE(ImportFileSettled(p.c_str(), Size)) << "held still";
    unlink(p.c_str());
    EXPECT_FALSE(ImportFileSettled(p.c_str(), Size));
}

TEST_F(Exchange, AnOversizedFileIsMovedAsideOnce) {
    // The blanks alone reach the limit, so the path and the line breaks push the file over it.
    const std::string Big = File("m.obj") + "\n" + std::string(size_t(MaxImportBytes), ' ') + "\n";
    Deliver(Big);
    EXPECT_TRUE(Calls.empty());
    EXPECT_FALSE(Exists(Folder + "import.txt"));
    // The whole text is kept under the other name, so the sender can still find it, while
    // import.txt is free for the next delivery.
    EXPECT_EQ(pelmtest::ReadFile(Folder + "import.rejected.txt"), Big);
    Deliver(File("m.obj") + "\n-\n[mv]\n");
    EXPECT_EQ(Calls, (std::vector<std::string>{"read-settings", "save-settings", "obj:" + File("m.obj")}))
        << "later exchanges go on";
}

TEST_F(Exchange, BusyFileCommandsHoldTheInboundStep) {
    // This first frame starts the watcher; without it Found below would never become true.
    ProcessExternalFiles();
    ASSERT_TRUE(pelmtest::WriteFile(Folder + "import.txt", File("m.obj") + "\n"));
    // Waiting until the file is found gives the check its meaning: otherwise it could stay merely
    // because it had not settled yet.
    while (!ExchangeWatcher::Found()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    PenInterface::FileCommandBusy = true;
    ProcessExternalFiles();
    EXPECT_TRUE(Calls.empty());
    EXPECT_TRUE(Exists(Folder + "import.txt"));
    PenInterface::FileCommandBusy = false;
    ProcessExternalFiles();
    // Only the last call is compared, as the settings are read and saved before it.
    EXPECT_EQ(Calls.back(), "dp:" + File("m.obj"));
}

TEST_F(Exchange, StoppingTheWatcherWakesItFromItsPoll) {
    // With an hour between polls the join returns only because the stop wakes the thread.
    ExchangeWatcher::PollMs = 3600 * 1000;
    ExchangeWatcher::Start();
    // A stop without a running thread would return at once and show nothing.
    ASSERT_TRUE(ExchangeWatcher::Started());
    ExchangeWatcher::Stop();
    EXPECT_FALSE(ExchangeWatcher::Started());
}

// ---- links

void MakeLink(const std::string &Folder, const std::vector<std::pair<std::string, std::string>> &Files) {
    ASSERT_EQ(mkdir(Folder.c_str(), 0755), 0);
    for (const auto &f : Files) {
        ASSERT_TRUE(pelmtest::WriteFile(Folder + "/" + f.first, f.second));
    }
}

// Blanks and line ends are cut from the texts, and an extension keeps at most nine characters.
// Without its own file the extension is "obj", there are no parameters and the process is the
// program's name without folder and extension. need_full_tex_path.txt counts by being there, even
// when empty.
TEST_F(Exchange, LinksAreTheFoldersWithARunFile) {
    MakeLink(Folder + "Plain", {{"run.txt", "/opt/tools/modeller.bin\n"}});
    MakeLink(Folder + "Full", {{"run.txt", "/opt/x/app"},
                               {"params.txt", "-open \r\n"},
                               {"process.txt", "appproc"},
                               {"extension.txt", "fbxfbxfbxfbx\n"},
                               {"need_full_tex_path.txt", ""}});
    MakeLink(Folder + "NoRun", {{"params.txt", "x"}});
    ListAppLinks();
    ASSERT_EQ(AppLinks.Count(), 2);
    for (int i = 0; i < AppLinks.Count(); i++) {
        const AppExchangeLink &l = AppLinks[i];
        SCOPED_TRACE(l.Name.ToCharPtr());
        // Folders are listed in no order to rely on, so the expected values are picked by name and
        // not by index.
        const bool Plain = std::string(l.Name.ToCharPtr()) == "Plain";
        EXPECT_STREQ(l.Folder.ToCharPtr(), (Folder + l.Name.ToCharPtr() + "/").c_str());
        EXPECT_STREQ(l.ExportFile.ToCharPtr(), (Folder + l.Name.ToCharPtr() + "/export.txt").c_str());
        EXPECT_STREQ(l.Run.ToCharPtr(), Plain ? "/opt/tools/modeller.bin" : "/opt/x/app");
        EXPECT_STREQ(l.Params.ToCharPtr(), Plain ? "" : "-open");
        EXPECT_STREQ(l.Extension.ToCharPtr(), Plain ? "obj" : "fbxfbxfbx");
        EXPECT_STREQ(l.Process.ToCharPtr(), Plain ? "modeller" : "appproc");
        EXPECT_EQ(l.NeedFullTexPath, !Plain);
    }
    ClassArray<_str> Names;
    cMenu_Services::ListAppLinks(Names);
    EXPECT_EQ(Names.Count(), 2);
}

// A FIFO opened for reading waits for a writer. The test's own writer stands by, so that a
// listing that did wait gets an answer and lists the link instead of hanging.
TEST_F(Exchange, AFifoInALinkFolderIsSkippedWithoutWaiting) {
    MakeLink(Folder + "Pipe", {{"params.txt", "x"}});
    MakeLink(Folder + "Plain", {{"run.txt", "/opt/a"}});
    const std::string Fifo = Folder + "Pipe/run.txt";
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0644), 0);
    std::atomic<bool> Stop{false};
    std::thread Writer([&] {
        // A reader that went away leaves the write with EPIPE, not the process with SIGPIPE.
        sigset_t Pipe;
        sigemptyset(&Pipe);
        sigaddset(&Pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &Pipe, nullptr);
        while (!Stop.load()) {
            // Opening a FIFO for writing without waiting fails while no reader has it open, so the
            // loop tries again until one appears or the test ends.
            const int Fd = open(Fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (Fd >= 0) {
                (void)!write(Fd, "/opt/pipe\n", 10);
                close(Fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ListAppLinks();
    Stop = true;
    // The thread is joined before the next ASSERT, which may return early: destroying a
    // std::thread that is still joinable ends the process.
    Writer.join();
    ASSERT_EQ(AppLinks.Count(), 1);
    EXPECT_STREQ(AppLinks[0].Name.ToCharPtr(), "Plain");
}

TEST_F(Exchange, OnlyTheLinkAskingForFullTexturePathsGetsThem) {
    MakeLink(Folder + "A", {{"run.txt", "abc"}, {"need_full_tex_path.txt", ""}});
    MakeLink(Folder + "B", {{"run.txt", "abc"}});
    ListAppLinks();
    ASSERT_EQ(AppLinks.Count(), 2);
    // Run commands of three characters start nothing.
    for (int i = 0; i < 2; i++) {
        const bool Wants = AppLinks[i].NeedFullTexPath;
        Chosen = File(i == 0 ? "one.lwo" : "two.lwo");
        Calls.clear();
        // Preset to the wrong value, so an export that never ran fails the check as well.
        FlagDuringExport = !Wants;
        SaveChangedFilesEx(i);
        EXPECT_EQ(FlagDuringExport, Wants) << AppLinks[i].Name.ToCharPtr();
        EXPECT_FALSE(AppExchange::NeedFullTexPathNow) << "cleared for the next ordinary export";
        // The reply goes to the export.txt in the link's own folder, so each program sees only
        // what was exported for it.
        EXPECT_EQ(pelmtest::ReadFile(std::string(AppLinks[i].ExportFile.ToCharPtr())), Chosen);
    }
    Chosen.clear();
    AppExchange::NeedFullTexPathNow = false;
    SaveChangedFilesEx(0);
    EXPECT_FALSE(AppExchange::NeedFullTexPathNow) << "also after a cancelled dialog";
}

TEST_F(Exchange, ALinkedProgramGetsItsParametersAsOneArgument) {
    if (!Exists("/bin/sh")) {
        GTEST_SKIP() << "no /bin/sh for the fake program";
    }
    // The blanks in the folder and file names check that the run text is not split into words.
    const std::string Dir = File("my tools");
    ASSERT_EQ(mkdir(Dir.c_str(), 0755), 0);
    const std::string Program = Dir + "/fake app.sh", Out = Dir + "/argv.txt";
    // The script writes to a temporary name and then renames it, so the waiting loop cannot see a
    // half written file.
    ASSERT_TRUE(pelmtest::WriteFile(Program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + Out + ".tmp\"\nmv \"" +
                                                 Out + ".tmp\" \"" + Out + "\"\n"));
    ASSERT_EQ(chmod(Program.c_str(), 0755), 0);
    // A shell would run the touch and split at the semicolon. The text must arrive unchanged and
    // no file x may appear.
    MakeLink(Folder + "Fake", {{"run.txt", Program}, {"params.txt", "$(touch x); y"}});
    ListAppLinks();
    ASSERT_EQ(AppLinks.Count(), 1);
    char Here[4096];
    ASSERT_NE(getcwd(Here, sizeof Here), nullptr);
    // A relative x would be created in the working directory, so that is moved to a folder the
    // test can inspect.
    ASSERT_EQ(chdir(Dir.c_str()), 0);
    const bool Started = LaunchAppLink(AppLinks[0]);
    while (Started && !Exists(Out)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The old directory is restored before the start is asserted, so a failure does not leave the
    // process in a folder that is about to go.
    ASSERT_EQ(chdir(Here), 0);
    ASSERT_TRUE(Started);
    EXPECT_EQ(pelmtest::ReadFile(Out), "1\n$(touch x); y\n") << "the program and one argument";
    EXPECT_FALSE(Exists(Dir + "/x"));
    EXPECT_FALSE(Exists(File("x")));
}

TEST_F(Exchange, ARunCommandIsTheLinkFoldersFileOrAProgramOnPath) {
    const std::string Link = File("link") + "/";
    ASSERT_EQ(mkdir(Link.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((Link + "bin").c_str(), 0755), 0);
    // The three files have the same contents, so only the execute permission set below makes the
    // difference between a program and a document.
    for (const char *f : {"tool.sh", "bin/tool.sh", "readme.txt"}) {
        ASSERT_TRUE(pelmtest::WriteFile(Link + f, "#!/bin/sh\n"));
    }
    ASSERT_EQ(chmod((Link + "tool.sh").c_str(), 0755), 0);
    ASSERT_EQ(chmod((Link + "bin/tool.sh").c_str(), 0755), 0);
    const struct {
        std::string Run, Item;
        bool Program;
        const char *Why;
    } Rows[] = {
        {"tool.sh", Link + "tool.sh", true, "the link folder's program"},
        {"bin/tool.sh", Link + "bin/tool.sh", true, "a path relative to the link folder"},
        {"bin\\tool.sh", Link + "bin/tool.sh", true, "with a backslash"},
        {Link + "tool.sh", Link + "tool.sh", true, "an absolute path"},
        {"readme.txt", Link + "readme.txt", false, "a document"},
        {"sh", "sh", true, "a program on PATH, for posix_spawnp"},
        {"no-such-program-here", "", false, "nothing of that name"},
    };
    for (const auto &r : Rows) {
        // Starts as the opposite of the expected value, so the call must write it even when it
        // finds nothing.
        bool Program = !r.Program;
        EXPECT_EQ(ResolveRunCommand(r.Run, Link, Program), r.Item) << r.Why;
        EXPECT_EQ(Program, r.Program) << r.Why;
    }
}

TEST_F(Exchange, AProgramOnPathGetsItsParametersAsOneArgument) {
    const std::string Bin = File("bin");
    ASSERT_EQ(mkdir(Bin.c_str(), 0755), 0);
    const std::string Out = File("argv.txt");
    ASSERT_TRUE(pelmtest::WriteFile(Bin + "/pelm-fake-tool", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + Out +
                                                                  ".tmp\"\nmv \"" + Out + ".tmp\" \"" + Out + "\"\n"));
    ASSERT_EQ(chmod((Bin + "/pelm-fake-tool").c_str(), 0755), 0);
    pelmtest::EnvGuard KeptPath{"PATH"};
    const char *Path = std::getenv("PATH");
    // The new folder goes in front and the old PATH stays behind it, because the script itself
    // still needs mv.
    setenv("PATH", (Bin + ":" + (Path != nullptr ? Path : "/usr/bin:/bin")).c_str(), 1);
    MakeLink(Folder + "OnPath", {{"run.txt", "pelm-fake-tool"}, {"params.txt", "a b; c"}});
    ListAppLinks();
    ASSERT_EQ(AppLinks.Count(), 1);
    ASSERT_TRUE(LaunchAppLink(AppLinks[0]));
    while (!Exists(Out)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(pelmtest::ReadFile(Out), "1\na b; c\n") << "started through PATH, the parameters one argument";
}

TEST_F(Exchange, ALinkReplyStaysInsideTheExchangeFolder) {
    comms::cStr Exported = File("a.obj").c_str();
    comms::cStr Outside = File("elsewhere.txt").c_str();
    PostExport2(Exported, Outside);
    EXPECT_FALSE(Exists(File("elsewhere.txt")));
    // This path begins with the exchange folder, so comparing the beginning alone would let it
    // through; the ".." parts are what rule it out.
    comms::cStr Escaping = (Folder + "L/../../escape.txt").c_str();
    PostExport2(Exported, Escaping);
    EXPECT_FALSE(Exists(File("escape.txt")));
    // Set only for the accepted reply, which also has to name the last saved scene in its own
    // file.
    LastSavedPMBFile = File("s.pmb").c_str();
    comms::cStr Inside = (Folder + "export.txt").c_str();
    PostExport2(Exported, Inside);
    EXPECT_EQ(pelmtest::ReadFile(Folder + "export.txt"), File("a.obj"));
    EXPECT_EQ(pelmtest::ReadFile(Folder + "last_saved_pmb_file.txt"), File("s.pmb"));
}

// Replies are written under a temporary name and then renamed. A link waiting at that name must be
// replaced, since writing through it would overwrite the file it points to.
TEST_F(Exchange, ALinkAtAReplysTemporaryNameIsNotFollowed) {
    const std::string Victim = File("victim.txt");
    ASSERT_TRUE(pelmtest::WriteFile(Victim, "precious"));
    for (const char *Name : {"export.txt", "textures.txt", "last_saved_pmb_file.txt"}) {
        ASSERT_EQ(symlink(Victim.c_str(), (Folder + Name + ".tmp").c_str()), 0) << Name;
    }
    // With a saved scene on record all three reply files are due; textures.txt is expected even
    // though no texture was registered.
    LastSavedPMBFile = File("s.pmb").c_str();
    comms::cStr Exported = File("a.obj").c_str();
    comms::cStr Reply = (Folder + "export.txt").c_str();
    PostExport2(Exported, Reply);
    EXPECT_EQ(pelmtest::ReadFile(Victim), "precious");
    for (const char *Name : {"export.txt", "textures.txt", "last_saved_pmb_file.txt"}) {
        struct stat s;
        // lstat is needed here: a link that was merely renamed into place would pass stat as the
        // regular file behind it.
        ASSERT_EQ(lstat((Folder + Name).c_str(), &s), 0) << Name;
        EXPECT_TRUE(S_ISREG(s.st_mode)) << Name << " is a file of its own";
    }
    EXPECT_EQ(pelmtest::ReadFile(Folder + "export.txt"), File("a.obj"));
    EXPECT_EQ(pelmtest::ReadFile(Folder + "last_saved_pmb_file.txt"), File("s.pmb"));
}

} // namespace appexchangetest
