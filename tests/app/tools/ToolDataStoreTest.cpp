// The tool data store: store folders, dialogs answered through the interface's dialog hook, the
// history and its enumerators, and the pending restore of the frame step.
#include "app/reflection/Enumerator.h"
#include "app/reflection/MemberTypes.h"
#include "app/render/PlatformShims.h"
#include "app/tools/ToolDataStore.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/ButtonManager.h"
#include "tests/app/tools/ToolTestUtil.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using tooltest::g_Log;

namespace {

// What the dialog was set up with, and the path it answers ("" cancels).
struct DialogSeen {
    // Folder is the hook's second argument. DefaultName is the path the dialog held before it was
    // answered, and Extensions joins the filter entries with single spaces.
    std::string Folder, DefaultName, DefaultExtension, Extensions;
};
// One entry for each dialog shown, in order; SetUp empties it for every test.
std::vector<DialogSeen> g_Dialogs;
std::string g_Answer;

// Stands in for the interface's file dialog. It records the dialog before touching FilePath, since
// the answer overwrites the default name, and returns false for a cancel, in which case FilePath
// stays as it was.
bool AnswerDialog(BasicFileDialog &Dialog, DString &Folder) {
    DialogSeen Seen{Folder.cpchar(), Dialog.FilePath.ToCharPtr(), Dialog.DefaultExtension.ToCharPtr(), ""};
    for (int i = 0; i < Dialog.Extensions.Count(); i++) {
        Seen.Extensions += std::string(i ? " " : "") + Dialog.Extensions[i].ToCharPtr();
    }
    g_Dialogs.push_back(Seen);
    if (g_Answer.empty()) {
        return false;
    }
    Dialog.FilePath = g_Answer.c_str();
    return true;
}

// A recording tool that takes part in the data store. It logs each store and restore with its
// path, and two switches make either of them fail.
class StoringTool : public tooltest::RecTool {
public:
    // These two strings drive the names the tests expect: the folder "Curves", the default file
    // name "Curve", the enumerator "Curve" and the filter "curv".
    void GetAutostoreData(_str &Kind, _str &Extension) override {
        Kind.Assign("Curve");
        Extension.Assign("curv");
    }
    void StoreData(const char *Path) override {
        g_Log.push_back(std::string("StoreData ") + Path);
        // With Writes off the call is logged but no file appears, which is how a failed store
        // looks to the caller.
        if (Writes) {
            FILE *f = std::fopen(Path, "wb");
            std::fputs("curve", f);
            std::fclose(f);
        }
    }
    bool RestoreData(const char *Path) override {
        g_Log.push_back(std::string("RestoreData ") + Path);
        return Restores;
    }
    bool Writes = true;
    bool Restores = true;
};

// False for a missing path as well as for a plain file, so it can be asked before the folder is
// made.
bool IsFolder(const std::string &Path) {
    struct stat St;
    return stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

// Gives each test its own work folder, the scripted dialog, an empty history and one active
// storing tool. The hooks, the history and the work path are global, so TearDown has to undo each
// of them.
class Store : public tooltest::ToolFixture {
protected:
    void SetUp() override {
        ToolFixture::SetUp();
        WorkPath = cMain_WorkPath;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        ButtonManagerHooks::ShowFileDialog = AnswerDialog;
        g_Dialogs.clear();
        g_Answer.clear();
        ForgetHistory();
        // The service is a plain function pointer, so its lambda cannot capture the fixture; the
        // widget is reached through a static pointer instead.
        Panel = &PanelWidget;
        cTool_Services::ToolPanel = [] { return Panel; };
        Owned.push_back(std::make_unique<StoringTool>());
        // Owned keeps the ownership and Tool is only a typed view of the element just added, which
        // makes the static_cast valid.
        Tool = static_cast<StoringTool *>(Owned.back().get());
        BasicTool::InstallTool(Tool, "curves");
        Tool->Active = true;
    }
    void TearDown() override {
        ForgetHistory();
        ButtonManagerHooks::ShowFileDialog = Default;
        cMain_WorkPath = WorkPath;
        ForgetSafeUserFolders();
        ToolFixture::TearDown();
    }
    // History entries are C strings from the malloc family, so each is freed before the list is
    // cleared. The enumerator and the pending index refer to history positions and must be reset
    // together with it.
    static void ForgetHistory() {
        for (int i = 0; i < BasicTool::FileHistory.Count(); i++) {
            std::free(BasicTool::FileHistory[i]);
        }
        BasicTool::FileHistory.Clear();
        ENUM.Get("Curve")->Clear();
        BasicTool::CURR_STORE_IDX = 0;
    }
    // Flattens the enumerator to "text=value" strings, so one comparison covers order, names and
    // history positions.
    static std::vector<std::string> Entries() {
        std::vector<std::string> r;
        Enumerator *E = ENUM.Get("Curve");
        for (int i = 0; i < E->GetAmount(); i++) {
            r.push_back(std::string(E->GetStr(i)) + "=" + std::to_string(E->GetValueAt(i)));
        }
        return r;
    }
    // Creates a small real file and returns its path, for restores that need something on disk.
    std::string Write(const std::string &Name) {
        const std::string Path = Files.File(Name);
        FILE *f = std::fopen(Path.c_str(), "wb");
        std::fputs("x", f);
        std::fclose(f);
        return Path;
    }

    // Home serves as the work path; Files holds the answered paths, so stored files need not lie
    // in the store folder.
    pelmtest::TempDir Home, Files;
    comms::cStr WorkPath;
    BaseWidget PanelWidget;
    static inline BaseWidget *Panel = nullptr;
    StoringTool *Tool = nullptr;
    // Initialised when the fixture is constructed, before SetUp replaces the hook, so it holds the
    // hook to put back.
    bool (*Default)(BasicFileDialog &, DString &) = ButtonManagerHooks::ShowFileDialog;
};

TEST_F(Store, FirstStoreMakesTheFolderListsTheFileAndRebuildsThePanel) {
    const std::string Folder = Home.Path() + "/UserData/StoreData/Curves/";
    EXPECT_FALSE(IsFolder(Folder));
    // The name has two dots to show that only the last extension is cut: the entry reads
    // "#my.path".
    g_Answer = Files.File("my.path.curv");
    Tool->STORE_DATA();
    EXPECT_TRUE(IsFolder(Folder));
    ASSERT_EQ(g_Dialogs.size(), 1u);
    EXPECT_EQ(g_Dialogs[0].Extensions, "curv");
    EXPECT_EQ(g_Dialogs[0].DefaultExtension, "curv");
    EXPECT_EQ(g_Dialogs[0].DefaultName, Folder + "Curve");
    // The value of an entry is its place in the history counted from 1, which leaves 0 for the
    // SELECT_FILE line.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"SELECT_FILE=0", "#my.path=1"}));
    ASSERT_EQ(BasicTool::FileHistory.Count(), 1);
    EXPECT_EQ(std::string(BasicTool::FileHistory[0]), g_Answer);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"StoreData " + g_Answer, "CreateInterface curves"}));

    // The same bare name from another folder adds no entry; the entry points at the newer file.
    g_Log.clear();
    // The second file goes to Home so that the bare name repeats while the full path differs. The
    // history grows to 2 and the entry's value moves from 1 to 2. With no new entry to show, the
    // panel is not rebuilt.
    const std::string Other = Home.File("my.path.curv");
    g_Answer = Other;
    Tool->STORE_DATA();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"SELECT_FILE=0", "#my.path=2"}));
    EXPECT_EQ(BasicTool::FileHistory.Count(), 2);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"StoreData " + Other}));
}

TEST_F(Store, NothingChangesWithoutAFile) {
    struct Case {
        const char *What;
        bool Cancel, Writes, Restore;
    } Cases[] = {
        {"cancelled store", true, true, false},
        {"store that wrote nothing", false, false, false},
        {"cancelled restore", true, true, true},
        {"failed restore", false, true, true},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        ForgetHistory();
        g_Log.clear();
        Tool->Writes = c.Writes;
        Tool->Restores = false;
        // A cancel answers with the empty path. A restore needs a file that exists, while the
        // store gets a name that nothing has written, so the missing file can be noticed.
        g_Answer = c.Cancel ? "" : (c.Restore ? Write("old.curv") : Files.File("new.curv"));
        if (c.Restore) {
            Tool->RESTORE_DATA();
        } else {
            Tool->STORE_DATA();
        }
        EXPECT_EQ(BasicTool::FileHistory.Count(), 0);
        EXPECT_EQ(ENUM.Get("Curve")->GetAmount(), 0);
        // A cancel never reaches the tool. The other two cases call it exactly once, and its
        // failure alone keeps the history and the enumerator empty.
        EXPECT_EQ(g_Log.size(), c.Cancel ? 0u : 1u);
    }
}

TEST_F(Store, PendingRestoreTakesOnlyIndicesInsideTheHistory) {
    const std::string A = Write("a.curv"), B = Write("b.curv");
    // Two successful restores fill the history, a at place 1 and b at place 2.
    for (const std::string &p : {A, B}) {
        g_Answer = p;
        Tool->RESTORE_DATA();
    }
    ASSERT_EQ(Entries(), (std::vector<std::string>{"SELECT_FILE=0", "#a=1", "#b=2"}));
    // Index counts from 1: 2 restores B, the second file. 0 means no request, and 3 and -1 fall
    // outside the two entries, so the tool is not called.
    struct Case {
        int Index;
        bool Restores;
        std::vector<std::string> Log;
    } Cases[] = {
        {0, true, {}},
        {3, true, {}},
        {-1, true, {}},
        {2, true, {"RestoreData " + B}},
        {1, false, {"RestoreData " + A}},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Index);
        g_Log.clear();
        Tool->Restores = c.Restores;
        BasicTool::CURR_STORE_IDX = c.Index;
        BasicTool::ProcessTools();
        // The request is used up by one frame step, whether it was out of range, succeeded or
        // failed; otherwise it would be tried again in the next one.
        EXPECT_EQ(BasicTool::CURR_STORE_IDX, 0);
        EXPECT_EQ(g_Log, c.Log);
        // A pending restore reuses an entry that is already listed, so neither the history nor the
        // enumerator grows, and a failed one removes nothing.
        EXPECT_EQ(BasicTool::FileHistory.Count(), 2);
        EXPECT_EQ(ENUM.Get("Curve")->GetAmount(), 3);
    }
    // Without an active tool the request is dropped.
    Tool->Active = false;
    g_Log.clear();
    BasicTool::CURR_STORE_IDX = 1;
    BasicTool::ProcessTools();
    EXPECT_EQ(BasicTool::CURR_STORE_IDX, 0);
    EXPECT_TRUE(g_Log.empty());
}

TEST_F(Store, ImageFilterListsEveryImageKind) {
    BasicFileDialog Dialog;
    AddImageFilter(Dialog);
    std::string All;
    for (int i = 0; i < Dialog.Extensions.Count(); i++) {
        All += std::string(i ? " " : "") + Dialog.Extensions[i].ToCharPtr();
    }
    // Compared as one string, so the order of the filter entries is fixed as well as their set.
    EXPECT_EQ(All, "tga bmp png jpg dds tif tiff exr");
}

} // namespace
