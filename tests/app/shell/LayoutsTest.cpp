// The Window menu's layout and hotkey commands and the File menu's folder commands on the real
// interface (offscreen), with the file dialog answered by the test and a fake "xdg-open"
// first on PATH. With PELM_WRITE_GOLDEN set (run alone) the golden test writes its files.
#include "app/options/AppOptions.h"
#include "app/options/DocksLayout.h"
#include "app/render/PlatformShims.h"
#include "app/shell/Hotkeys.h"
#include "app/shell/Layouts.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/tools/BasicTool.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cIO.h"

#include "tests/app/shell/InterfaceFixture.h"
#include "tests/support/TestUtil.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

// What the last dialog offered, and the file it answers with ("" cancels).
std::vector<std::string> Offered;
std::string OfferedDefault;
std::string Chosen;

// Takes the place of the file dialog: it records what the command offered and answers at once with
// Chosen. The return value tells the command whether a file was picked, so an empty Chosen acts as
// a cancel.
bool AnswerDialog(BasicFileDialog &Dialog, DString &) {
    Offered.clear();
    for (int i = 0; i < Dialog.Extensions.Count(); i++) {
        Offered.push_back(Dialog.Extensions[i].ToCharPtr());
    }
    OfferedDefault = Dialog.DefaultExtension.ToCharPtr();
    Dialog.FilePath = Chosen.c_str();
    return !Chosen.empty();
}

// Asks the program for the path, so that the tests and the commands agree on where a page is kept.
std::string PageFile(int Page) { return PageLayoutFile(Page).ToCharPtr(); }

// Each string is allocated separately, since the array holds pointers. Items are added after
// whatever the array already contains.
void Fill(ClassArray<_str> &l, const std::vector<std::string> &Items) {
    for (const std::string &s : Items) {
        _str *e = new _str;
        e->Assign(s.c_str());
        l.Add(e);
    }
}

std::vector<std::string> Items(const ClassArray<_str> &l) {
    std::vector<std::string> v;
    for (int i = 0; i < l.Count(); i++) {
        v.push_back(l[i]->cpchar());
    }
    return v;
}

// Page texts without a final line end: the reflected strings keep none.
const char *const PageZero = "<DockLayoutElement><Ordering>1</Ordering></DockLayoutElement>";
// The Ordering differs from that of page 0, so a swap of the two pages would show up in the
// comparisons.
const char *const PageThree = "<DockLayoutElement><Ordering>3</Ordering></DockLayoutElement>";

// Takes the line ends off a page file's text, so it can be compared with the same page held in a
// workspace.
std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == '\n') {
        s.pop_back();
    }
    return s;
}

int Boxes = 0;
// Presses a button as soon as a modal box runs a frame; without this the test would wait for a
// user.
void CloseBox(BaseWidget *Box) {
    Boxes++;
    MessageBoxHooks::Press(1, Box, nullptr);
}


// Adds the hotkey hooks, the scripted file dialog and a clean set of page files to the interface
// fixture. Tests must call Start before they use a window command. CurrentPage and HotKeys are
// static and outlive a test, so they are put back or emptied at the end.
class LayoutApp : public InterfaceApp {
protected:
    void SetUp() override {
        InterfaceApp::SetUp();
        KeptPage = BasicTool::CurrentPage;
        Chosen.clear();
        Offered.clear();
    }
    void TearDown() override {
        InterfaceApp::TearDown();
        // Restored after the base teardown, so nothing that runs in there can change the page
        // again.
        BasicTool::CurrentPage = KeptPage;
        AppOptions::HotKeys.DeleteAll();
    }
    bool Start() {
        if (!InterfaceApp::Start(640, 480)) {
            return false;
        }
        // These hooks are set after the base Start, so they replace whatever it may have
        // installed.
        Hotkeys_InstallHooks();
        cShell_Services::ShowFileDialog = AnswerDialog;
        // The reader's parse-error box is closed at once.
        MessageBoxHooks::OnModalFrame = CloseBox;
        Boxes = 0;
        BasicTool::CurrentPage = 0;
        // Goes one past the last valid page, 9, since some tests look at page 10 as well. Removing
        // a file that does not exist merely fails, and the result is ignored.
        for (int Page = 0; Page <= 10; Page++) {
            std::remove(PageFile(Page).c_str());
        }
        return true;
    }
    std::string Here(const char *Name) { return Work.File(Name); }
    int KeptPage = 0;
};

} // namespace

// A workspace is a flat list that alternates page number and page text. Page 6 has a file but no
// text and is left out; page 0 has no file beforehand and appears because it is the current page.
TEST_F(LayoutApp, AWorkspaceHoldsTheNonEmptyPagesInOrder) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(pelmtest::WriteFile(PageFile(3), PageThree));
    ASSERT_TRUE(pelmtest::WriteFile(PageFile(6), ""));
    Chosen = Here("all.plm_workspace");
    EXPECT_EQ(PenInterface::WindowCmd(4), 0);
    EXPECT_EQ(Offered, std::vector<std::string>{"plm_workspace"});
    EXPECT_EQ(OfferedDefault, "plm_workspace");
    // The current page is stored first.
    const std::string Zero = Trimmed(pelmtest::ReadFile(PageFile(0)));
    ASSERT_FALSE(Zero.empty());
    ClassArray<_str> Read;
    ASSERT_TRUE(Read.SafeReadFromFile(Chosen.c_str()));
    EXPECT_EQ(Items(Read), (std::vector<std::string>{"0", Zero, "3", PageThree}));
}

TEST_F(LayoutApp, RestoringAWorkspaceStoresTheCurrentPageFirst) {
    ASSERT_TRUE(Start());
    // Page 5 is not in the saved workspace and its file was removed by Start, so any text found
    // there later must have been stored by the command.
    BasicTool::CurrentPage = 5;
    ClassArray<_str> Saved;
    Fill(Saved, {"0", PageZero, "3", PageThree});
    Chosen = Here("saved.plm_workspace");
    ASSERT_TRUE(Saved.WriteToFile(Chosen.c_str()));
    EXPECT_EQ(PenInterface::WindowCmd(5), 0);
    EXPECT_EQ(Offered, (std::vector<std::string>{"plm_wrokspace", "plm_workspace"}));
    EXPECT_EQ(OfferedDefault, "plm_workspace");
    EXPECT_EQ(pelmtest::ReadFile(PageFile(0)), PageZero);
    EXPECT_EQ(pelmtest::ReadFile(PageFile(3)), PageThree);
    EXPECT_NE(pelmtest::ReadFile(PageFile(5)).find("DockLayoutElement"), std::string::npos) << "page 5 kept its own";
    // A cancelled dialog changes nothing.
    Chosen.clear();
    // With the file gone, a restore in spite of the cancel would bring it back. Page 0 is not the
    // current page, so storing the current one cannot recreate it either.
    std::remove(PageFile(0).c_str());
    PenInterface::WindowCmd(5);
    EXPECT_EQ(pelmtest::ReadFile(PageFile(0)), "");
}

// The list is read in pairs. A pair with a bad number is passed over and reading goes on: 9, x, 4
// writes pages 9 and 4. Trailing characters and leading blanks make a number bad, and a last
// number without a text is dropped.
TEST_F(LayoutApp, OnlyPagesZeroToNineInDecimalAreWritten) {
    ASSERT_TRUE(Start());
    struct Case {
        std::vector<std::string> Items;
        std::vector<int> Written;
    };
    const Case Cases[] = {
        {{"0", "A"}, {0}},
        {{"-1", "A"}, {}},
        {{"10", "A"}, {}},
        {{"3x", "A"}, {}},
        {{" 3", "A"}, {}},
        {{"3"}, {}},
        {{"1", "A", "2"}, {1}},
        {{"9", "A", "x", "B", "4", "C"}, {4, 9}},
        {{}, {}},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Items.empty() ? "empty" : c.Items[0]);
        // Covers one page beyond each end of the range, so that a file written for -1 or 10 would
        // be noticed.
        for (int Page = -1; Page <= 10; Page++) {
            std::remove(PageFile(Page).c_str());
        }
        ClassArray<_str> l;
        Fill(l, c.Items);
        EXPECT_EQ(WriteWorkspacePages(l), int(c.Written.size()));
        std::vector<int> Found;
        for (int Page = -1; Page <= 10; Page++) {
            struct stat s;
            if (stat(PageFile(Page).c_str(), &s) == 0) {
                Found.push_back(Page);
            }
        }
        // The scan runs upwards, so the expected pages are listed in rising order and not in the
        // order of the items.
        EXPECT_EQ(Found, c.Written);
    }
}

TEST_F(LayoutApp, ResettingAllPagesCoversZeroToNine) {
    ASSERT_TRUE(Start());
    const std::string Default = pelmtest::ReadFile(pelmtest::SourceDir() + "/data/ToolsPresets/page_0.xml");
    ASSERT_FALSE(Default.empty());
    // A preset is provided for page 10 too. If page 10 still stays empty after the reset of all
    // pages, the command's own range is the reason and not a lack of something to copy.
    for (int Page = 0; Page <= 10; Page++) {
        char Name[40];
        std::snprintf(Name, sizeof Name, "ToolsPresets/page_%d.xml", Page);
        ASSERT_TRUE(pelmtest::WriteFile(comms::cIO::ResolveWritePath(Name, true).ToCharPtr(), Default));
    }
    BasicTool::CurrentPage = 4;
    EXPECT_EQ(PenInterface::WindowCmd(0), 0);
    for (int Page = 0; Page <= 10; Page++) {
        // Command 0 resets the current page alone: page 4 has text and the others are still empty.
        EXPECT_EQ(pelmtest::ReadFile(PageFile(Page)).empty(), Page != 4) << Page;
    }
    EXPECT_EQ(PenInterface::WindowCmd(1), 0);
    for (int Page = 0; Page <= 10; Page++) {
        EXPECT_EQ(pelmtest::ReadFile(PageFile(Page)), Page <= 9 ? Default : "") << Page;
    }
}

// Loading must be all or nothing: a file that cannot be read as hotkeys leaves OLD in place and
// asks for no rebuild, while a good one replaces the whole list. The command returns 0 in both
// cases.
TEST_F(LayoutApp, ADamagedHotkeyFileKeepsTheKeys) {
    ASSERT_TRUE(Start());
    struct Case {
        const char *Why;
        std::string Text;
        bool Replaced;
    };
    const Case Cases[] = {
        {"broken xml", "<ClassArray.OneHotKey><OneHotKey><ID>NEW", false},
        {"empty file", "", false},
        {"another kind of file", "<DockLayoutElement><Ordering>1</Ordering></DockLayoutElement>", false},
        {"a hotkey file", "", true},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        AppOptions::HotKeys.DeleteAll();
        AppOptions::AddHotKey("OLD", 'O', false, true, false, false, true);
        Chosen = Here("keys.hotkeys");
        if (c.Replaced) {
            // The flags after the code begin with Shift, then Ctrl, so NEW is Shift+N and OLD is
            // Ctrl+O. The check after loading would notice if the two were swapped.
            AppOptions::AddHotKey("NEW", 'N', true, false, false, false, false);
            AppOptions::DeleteHotKey("OLD");
            PenInterface::WindowCmd(21);
            EXPECT_EQ(Offered, std::vector<std::string>{"hotkeys"});
            // Goes back to OLD alone after saving, so a NEW found later must have come from the
            // file.
            AppOptions::HotKeys.DeleteAll();
            AppOptions::AddHotKey("OLD", 'O', false, true, false, false, true);
        } else {
            ASSERT_TRUE(pelmtest::WriteFile(Chosen, c.Text));
        }
        // Cleared first, so a true value afterwards can be put down to this load.
        PenInterface::NeedRecreate = false;
        EXPECT_EQ(PenInterface::WindowCmd(31), 0);
        EXPECT_EQ(AppOptions::GetHotKey("OLD") != nullptr, !c.Replaced);
        const OneHotKey *k = AppOptions::GetHotKey("NEW");
        EXPECT_EQ(k != nullptr && k->Code == 'N' && k->Shift && !k->Ctrl, c.Replaced);
        EXPECT_EQ(PenInterface::NeedRecreate, c.Replaced);
        PenInterface::NeedRecreate = false;
    }
}

TEST_F(LayoutApp, FolderCommandsOpenTheirFolders) {
    ASSERT_TRUE(Start());
    pelmtest::TempDir Bin;
    const std::string Log = Bin.File("log");
    // The script appends each of its arguments to the log on a line of its own, which shows what
    // the command asked to open.
    ASSERT_TRUE(pelmtest::WriteFile(Bin.File("xdg-open"),
                                    "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + Log + "'; done\n"));
    ASSERT_EQ(chmod(Bin.File("xdg-open").c_str(), 0755), 0);
    pelmtest::EnvGuard KeepPath("PATH");
    const char *Path = std::getenv("PATH");
    // The folder goes in front of the existing PATH, so this xdg-open is found before an installed
    // one, while the shell's other programs stay reachable.
    setenv("PATH", (Bin.Path() + ":" + (Path != nullptr ? Path : "")).c_str(), 1);
    // Runs one folder command and returns the path it passed on. The log is removed first so that
    // it holds this call alone. Trailing slashes are cut so that "/a/b/" equals "/a/b", but a lone
    // "/" is kept.
    auto Opened = [&](int Code) {
        std::remove(Log.c_str());
        EXPECT_EQ(PenInterface::Browse(Code), 0);
        std::string s = pelmtest::ReadFile(Log);
        if (!s.empty() && s.back() == '\n') {
            s.pop_back();
        }
        while (s.size() > 1 && s.back() == '/') {
            s.pop_back();
        }
        return s;
    };
    std::string Data = comms::cIO::GetDefaultSourceFolder().ToCharPtr();
    while (Data.size() > 1 && Data.back() == '/') {
        Data.pop_back();
    }
    // Codes 0, 12 and -3 all lead to the data folder, including a negative one, so a code without
    // a folder of its own still opens something useful.
    EXPECT_EQ(Opened(0), Data);
    EXPECT_EQ(Opened(12), Data);
    EXPECT_EQ(Opened(-3), Data);
    const std::string User = Opened(5);
    EXPECT_NE(User.find("UserData"), std::string::npos) << User;
    EXPECT_EQ(User.rfind('/') != std::string::npos ? User.substr(User.rfind('/') + 1) : User, "UserData");
    EXPECT_EQ(Opened(10), Data + "/Shaders");
}

TEST_F(LayoutApp, GoldenWorkspaceAndHotkeyFiles) {
    ASSERT_TRUE(Start());
    const std::string Golden = pelmtest::SourceDir() + "/tests/app/shell/golden/";
    ASSERT_TRUE(pelmtest::WriteFile(PageFile(0), PageZero));
    ASSERT_TRUE(pelmtest::WriteFile(PageFile(3), PageThree));
    ClassArray<_str> Space;
    // Called directly and not through window command 4, which would first store the current page 0
    // and so overwrite the fixed text just written.
    CollectWorkspace(Space);
    ASSERT_TRUE(Space.WriteToFile(Here("w.plm_workspace").c_str()));
    // The bindings added at startup are removed, so the file holds exactly the three below in a
    // known order.
    AppOptions::HotKeys.DeleteAll();
    AppOptions::AddHotKey("UNDO", 'Z', false, true, false, false, true);
    AppOptions::AddHotKey("[Page3]SMOOTH", 'S', true, false, true, false, true);
    AppOptions::AddHotKey("NAVIFRAME", 'F', false, false, false, false, true);
    Chosen = Here("k.hotkeys");
    PenInterface::WindowCmd(21);
    // In writing mode the test ends as skipped, since comparing files with what was just copied
    // from them would prove nothing.
    if (std::getenv("PELM_WRITE_GOLDEN") != nullptr) {
        ASSERT_TRUE(pelmtest::WriteFile(Golden + "Workspace.plm_workspace", pelmtest::ReadFile(Here("w.plm_workspace"))));
        ASSERT_TRUE(pelmtest::WriteFile(Golden + "Keys.hotkeys", pelmtest::ReadFile(Chosen)));
        GTEST_SKIP() << "golden files written";
    }
    EXPECT_EQ(pelmtest::ReadFile(Here("w.plm_workspace")), pelmtest::ReadFile(Golden + "Workspace.plm_workspace"));
    EXPECT_EQ(pelmtest::ReadFile(Chosen), pelmtest::ReadFile(Golden + "Keys.hotkeys"));
    // Read back, they give what was written.
    ClassArray<_str> Back;
    ASSERT_TRUE(Back.SafeReadFromFile((Golden + "Workspace.plm_workspace").c_str()));
    EXPECT_EQ(Items(Back), (std::vector<std::string>{"0", PageZero, "3", PageThree}));
    AppOptions::HotKeys.DeleteAll();
    // Loads the golden file and not the one written above, so the test also shows that the stored
    // format can still be read.
    Chosen = Golden + "Keys.hotkeys";
    PenInterface::WindowCmd(31);
    ASSERT_EQ(AppOptions::HotKeys.Count(), 3);
    const OneHotKey *k = AppOptions::GetHotKey("[Page3]SMOOTH");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->Code, 'S');
    EXPECT_TRUE(k->Shift && k->Alt && !k->Ctrl);
    // The first and last entries show that the order of the bindings survives the round trip.
    EXPECT_STREQ(AppOptions::HotKeys[0]->ID.cpchar(), "UNDO");
    EXPECT_STREQ(AppOptions::HotKeys[2]->ID.cpchar(), "NAVIFRAME");
}
