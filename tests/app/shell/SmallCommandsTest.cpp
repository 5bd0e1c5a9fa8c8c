// The shell's small commands: undo and redo through DoComm and the keys, the view switches
// and the shared helpers.
#include "app/options/AppOptions.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/reflection/WBaseCallback.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/PenInterface.h"
#include "app/shell/SmallCommands.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/ButtonManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The log shared by the fixture's hooks and its tool. The hooks are plain function pointers, so
// their lambdas can't capture, and what they write or read has to live at namespace scope.
std::vector<std::string> Calls;

class CommandTool : public BasicTool {
public:
    void PerformCommand(int Command) override { Calls.push_back("tool " + std::to_string(Command)); }
};

// What the replaced Ctrl and last-key hooks answer. A test sets both before its call, and TearDown
// puts them back to "nothing pressed".
bool g_Ctrl = false;
int g_Key = 0;

// Swaps the process-wide undo, redo and keyboard hooks for recording ones and registers a
// recording tool, so a test sees which path a command took without touching a real undo store.
class SmallCommands : public ::testing::Test {
protected:
    void SetUp() override {
        Calls.clear();
        SavedUndo = cFaceUndo_Services::UndoStep;
        SavedRedo = UndoMaster_Services::KillBackup;
        SavedCtrl = WidgetCallbackHooks::Ctrl;
        SavedKey = WidgetCallbackHooks::LastKey;
        cFaceUndo_Services::UndoStep = [] { Calls.push_back("undo"); };
        // The first call a redo makes out of the undo store.
        UndoMaster_Services::KillBackup = [] { Calls.push_back("redo"); };
        WidgetCallbackHooks::Ctrl = [] { return g_Ctrl; };
        WidgetCallbackHooks::LastKey = [] { return g_Key; };
        // The registry gets the address of a fixture member, so TearDown must take it out before
        // the fixture is destroyed.
        BasicTool::Tools.Add(&Tool);
    }
    void TearDown() override {
        // Goes from the end down, so a deletion does not shift entries still to be visited.
        for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
            if (BasicTool::Tools[i] == &Tool) {
                BasicTool::Tools.Del(i, 1);
            }
        }
        cFaceUndo_Services::UndoStep = SavedUndo;
        UndoMaster_Services::KillBackup = SavedRedo;
        WidgetCallbackHooks::Ctrl = SavedCtrl;
        WidgetCallbackHooks::LastKey = SavedKey;
        g_Ctrl = false;
        g_Key = 0;
    }
    CommandTool Tool;
    void (*SavedUndo)() = nullptr;
    void (*SavedRedo)() = nullptr;
    bool (*SavedCtrl)() = nullptr;
    int (*SavedKey)() = nullptr;
};

} // namespace

TEST_F(SmallCommands, DoCommUndoesRedoesOrRunsTheToolsCommand) {
    // SetUp added the tool last, so this is its index and Me + 1 lies just past the end.
    const int Me = BasicTool::Tools.Count() - 1;
    struct Case {
        int Tool, Command, Category;
        std::vector<std::string> Calls;
    };
    // With category 255 the first number picks the action: 0 undoes, 1 redoes, 2 does nothing.
    // With category 3 it is an index into the registry, where -1 and Me + 1 reach no tool. DoComm
    // answers true in all six cases.
    const Case Cases[] = {
        {0, 0, 255, {"undo"}},  {1, 0, 255, {"redo"}},       {2, 0, 255, {}},
        {Me, 7, 3, {"tool 7"}}, {Me + 1, 7, 3, {}},          {-1, 7, 3, {}},
    };
    for (const Case &c : Cases) {
        Calls.clear();
        EXPECT_TRUE(PenInterface::DoComm(c.Tool, c.Command, c.Category));
        EXPECT_EQ(Calls, c.Calls) << c.Tool << " " << c.Category;
    }
}

TEST_F(SmallCommands, CtrlZUndoesAndCtrlYRedoes) {
    struct Case {
        bool Ctrl;
        int Key;
        bool Acts;
        std::vector<std::string> Calls;
    };
    // Ctrl and the right key are both needed: Z alone and Ctrl+X answer false and log nothing.
    const Case Cases[] = {
        {true, 'Z', true, {"undo"}}, {true, 'Y', true, {"redo"}}, {false, 'Z', false, {}}, {true, 'X', false, {}},
    };
    for (const Case &c : Cases) {
        Calls.clear();
        g_Ctrl = c.Ctrl;
        g_Key = c.Key;
        EXPECT_EQ(PenInterface::OnUndoRequest(), c.Acts) << char(c.Key);
        EXPECT_EQ(Calls, c.Calls) << char(c.Key);
    }
}

TEST_F(SmallCommands, TheViewSwitchesCycle) {
    const int Saved = AppOptions::FreezeViewMode;
    const bool Wire = PenInterface::DrawWireframe;
    AppOptions::FreezeViewMode = 4;
    // From 4 the mode steps to 5, wraps to 0 and goes on to 1.
    for (int Want : {5, 0, 1}) {
        EXPECT_TRUE(PenInterface::ToggleFreezeVievType());
        EXPECT_EQ(AppOptions::FreezeViewMode, Want);
    }
    EXPECT_TRUE(PenInterface::ToggeleWireframe());
    EXPECT_EQ(PenInterface::DrawWireframe, !Wire);
    // The second toggle also restores the flag for later tests.
    PenInterface::ToggeleWireframe();
    EXPECT_EQ(PenInterface::DrawWireframe, Wire);
    AppOptions::FreezeViewMode = Saved;
}

TEST(SmallHelpers, AnswerAsTheToolsExpect) {
    char Out[32];
    for (auto [n, Text] : {std::pair{1234567, "1 234 567"}, {1000, "1 000"}, {999, "999"}}) {
        ConvTo3DIG(n, Out);
        EXPECT_STREQ(Out, Text);
    }
    int t = WidgetTimeMs() - 200;
    EXPECT_TRUE(CheckDT(t));
    EXPECT_FALSE(CheckDT(t)) << "the time was taken";
    struct Rec {
        int Name, Value;
    } Recs[] = {{1, 30}, {2, -4}, {3, 30}, {4, 7}};
    // Orders by the second field, ascending: -4, 7, 30, 30. The names of the two equal records are
    // not checked, as qsort leaves the order of ties open.
    std::qsort(Recs, 4, sizeof(Rec), cmpf);
    EXPECT_EQ(Recs[0].Value, -4);
    EXPECT_EQ(Recs[1].Value, 7);
    EXPECT_EQ(Recs[3].Value, 30);
    const char *const List[] = {"a", "bc", "", "after"};
    EXPECT_TRUE(CheckInList("bc", List));
    EXPECT_FALSE(CheckInList("after", List)) << "the list ends at the empty string";
    // "b" only begins the entry "bc": the whole string has to match.
    EXPECT_FALSE(CheckInList("b", List));
    // x lands in the lowest byte (1 gives FF), then y (0.5 gives 80) and z (0 gives 00), under a
    // top byte of FF.
    EXPECT_EQ(V3DW(comms::cVec3(1, 0.5f, 0)), 0xFF0080FFu);
    // The sign does not matter and the bound is exclusive: 0.00009 counts as zero, 0.0001 does
    // not.
    for (auto [x, Zero] : {std::pair{0.0f, true}, {0.00009f, true}, {-0.00009f, true}, {0.0001f, false}, {-0.001f, false}}) {
        EXPECT_EQ(fzero(x), Zero) << x;
    }
    for (auto [x, Want] : {std::pair{-1.0f, 0.0f}, {0.25f, 0.25f}, {7.0f, 1.0f}}) {
        // Changes its argument in place; x belongs to the loop's own copy of the pair.
        clamp01(x);
        EXPECT_EQ(x, Want);
    }
    // The mouse position is process-wide, so it is kept here and put back at the end.
    const int mx = Widgets::MouseX, my = Widgets::MouseY;
    Widgets::MouseX = 12, Widgets::MouseY = 34;
    AcceptFirstClick();
    EXPECT_EQ(GeneralPen::LastClickPos.x, 12.0f);
    EXPECT_EQ(GeneralPen::LastClickPos.y, 34.0f);
    Widgets::MouseX = mx, Widgets::MouseY = my;
}
