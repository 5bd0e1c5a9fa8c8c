// The base class's defaults: an inert tool, the tool boxes and the standard strip.
#include "tests/app/tools/ToolTestUtil.h"

#include "app/paintmesh/PolyMesh.h"

#include <functional>

using tooltest::g_Log;

namespace {

using Tool = tooltest::ToolFixture;

// Pins the answers a tool gets when it overrides nothing, so that a derived tool can rely on them
// and override only what it needs.
TEST_F(Tool, OneThatOverridesNothingIsInert) {
    BasicTool t;
    // Each lambda refers to t, which therefore has to outlive the table. Rows that join calls with
    // || expect false, and rows that join them with && expect true, so in both forms one differing
    // part is enough to fail.
    struct Row {
        const char *Operation;
        std::function<bool()> Answer;
        bool Want;
    } Rows[] = {
        {"OnLMB_Down", [&] { return t.OnLMB_Down(); }, false},
        {"OnLMB_Up", [&] { return t.OnLMB_Up(); }, false},
        {"OnRMB_Down", [&] { return t.OnRMB_Down(); }, false},
        {"OnRMB_Up", [&] { return t.OnRMB_Up(); }, false},
        {"OnMMB_Down", [&] { return t.OnMMB_Down(); }, false},
        {"OnMMB_Up", [&] { return t.OnMMB_Up(); }, false},
        {"OnMMove", [&] { return t.OnMMove(); }, false},
        {"OnDBL", [&] { return t.OnDBL(); }, false},
        {"OnRDBL", [&] { return t.OnRDBL(); }, false},
        {"OnMDBL", [&] { return t.OnMDBL(); }, false},
        {"OnKey", [&] { return t.OnKey('a'); }, false},
        {"OnGlobalKey", [&] { return t.OnGlobalKey('a'); }, false},
        {"IsActive", [&] { return t.IsActive(); }, false},
        {"no scene chunk", [&] { return t.GetSaveMagic() == 0 && t.GetNumSaveChunks() == 1; }, true},
        {"RestoreData", [&] { return t.RestoreData("x"); }, false},
        {"page 0", [&] { return t.Page == 0 && t.SaveChunk == 0 && !t.Background; }, true},
        {"room Paint", [&] { return std::string(t.GetPageID()) == "Paint"; }, true},
        {"empty texts", [&] { return *t.GetHint() == 0 && *t.GetWorkHint() == 0 && *t.GetMessage() == 0; }, true},
        {"category 0 in the panel", [&] { return t.GetMenuCategory() == 0 && t.CheckIfInToolPanel(); }, true},
        {"priority", [&] { return t.GetPriory() == 100000.0f; }, true},
        {"no commands", [&] { return t.GetNumCommands() == 0 && t.GetMenuItemCategoty(3) == 0; }, true},
        {"hotkey", [&] {
             // The 7 is a marker: the row fails if GetHotkey returns true or if it returns false
             // but has overwritten the key. The three modifier flags are passed in but not
             // checked.
             int k = 7;
             bool c = false, a = false, s = false;
             return t.GetHotkey(0, k, c, a, s) || k != 7;
         },
         false},
        {"no enumerations", [&] { return t.GetSubModesEnum() == nullptr && t.GetQuickPanelEnum() == nullptr; }, true},
        {"no custom menu", [&] { return t.CreateCustomMenu(nullptr, 0) == -1; }, true},
        {"quick panel width 3", [&] { return t.GetQuickPanelWidth() == 3; }, true},
        {"guides transform", [&] { return t.GetTransformForVisualGuides() == comms::cMat4::Identity; }, true},
        {"navigation allowed", [&] { return t.AllowRMBNavigation() && t.AllowMMBNavigation(); }, true},
        {"OnCopy", [&] { return t.OnCopy() || t.OnPaste(); }, false},
        {"CanDrawInFreeSpace", [&] { return t.CanDrawInFreeSpace(); }, false},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(r.Answer(), r.Want) << r.Operation;
    }
}

// A background tool can be found through GetTool but is passed over by GetIconicTool. GetTool
// returns the very address that was installed, so the registry holds a pointer and the tool must
// outlive its entry.
TEST_F(Tool, ABackgroundToolIsNeverAToolIcon) {
    ActiveBasicTool Background;
    EXPECT_TRUE(Background.Background);
    EXPECT_FALSE(Background.CheckIfInToolPanel());
    BasicTool::InstallTool(&Background, "Back");
    EXPECT_EQ(BasicTool::GetIconicTool(0, 0), nullptr);
    EXPECT_EQ(BasicTool::GetTool(0, 0), &Background);
}

// GetActiveAABB falls back to a box of -100 to 100 when the mesh has no positions or ActiveAABB
// has no positive extent in x. Otherwise it measures the positions; ActiveAABB only decides which
// way is taken. The last row has no extent in y or z and is still accepted.
TEST_F(Tool, TheBoxes) {
    struct Row {
        const char *Why;
        AABoundBox Active;
        std::vector<comms::cVec3> Positions;
        float Scale;
        AABoundBox Want;
    } Rows[] = {
        {"empty mesh", {{0, 0, 0}, {5, 5, 5}}, {}, 1, {{-100, -100, -100}, {100, 100, 100}}},
        {"no x extent", {{2, 0, 0}, {2, 5, 5}}, {{1, 2, 3}}, 1, {{-100, -100, -100}, {100, 100, 100}}},
        {"a box turned inside out", {{3, 0, 0}, {2, 5, 5}}, {{1, 2, 3}}, 1, {{-100, -100, -100}, {100, 100, 100}}},
        {"positions times the scale", {{0, 0, 0}, {1, 0, 0}}, {{1, 2, 3}, {-1, 4, 0}}, 2, {{-2, 4, 0}, {2, 8, 6}}},
    };
    BasicTool t;
    for (const Row &r : Rows) {
        // These are globals, so each row sets all of its inputs again and clears the positions;
        // otherwise the points of one row would widen the box of the next.
        ActiveAABB = r.Active;
        VoxelScale = r.Scale;
        PMS.Positions.Clear();
        for (const comms::cVec3 &p : r.Positions) {
            PMS.Positions.Add(VertexPos{p, 1.0f, 0, 0, 0});
        }
        const AABoundBox b = t.GetActiveAABB();
        // In the last row (1, 2, 3) and (-1, 4, 0) times 2 are (2, 4, 6) and (-2, 8, 0). Taking
        // the extremes on each axis gives (-2, 4, 0) and (2, 8, 6).
        EXPECT_EQ(b.Min, r.Want.Min) << r.Why;
        EXPECT_EQ(b.Max, r.Want.Max) << r.Why;
    }
    PMS.Positions.Clear();

    ActiveAABB = AABoundBox{{3, 4, 5}, {9, 9, 9}};
    VoxelOffset = comms::cVec3(1, 1, 1);
    VoxelScale = 0.5f;
    const AABoundBox v = t.GetVisibleAABB();
    // The offset comes off before the scale is applied: (3 - 1) * 0.5 = 1, (4 - 1) * 0.5 = 1.5 and
    // (5 - 1) * 0.5 = 2. In the other order x would be 3 * 0.5 - 1 = 0.5.
    EXPECT_EQ(v.Min, comms::cVec3(1, 1.5f, 2));
    EXPECT_EQ(v.Max, v.Min);
}

// Each service hook is replaced by one that logs its name and arguments, so CreateToolset runs
// without building any controls.
TEST_F(Tool, TheStandardStripAddsThePaintControlsInOrder) {
    cTool_Services::AddToolsetPenControls = [](bool a, bool b) {
        g_Log.push_back(std::string("Pen ") + (a ? "1" : "0") + (b ? "1" : "0"));
    };
    cTool_Services::AddToolsetChannelControl = [](int c) { g_Log.push_back("Channel " + std::to_string(c)); };
    cTool_Services::AddToolsetDeepControls = [](bool a) { g_Log.push_back(std::string("Deep ") + (a ? "1" : "0")); };
    cTool_Services::AddToolsetColorControls = [] { g_Log.push_back("Color"); };
    cTool_Services::AddToolsetSpecularControls = [] { g_Log.push_back("Specular"); };
    BasicTool t;
    t.CreateToolset();
    // Compares the whole log, so a missing, extra or reordered call fails, as does a changed
    // argument. That needs the log to be empty when the test starts.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Pen 11", "Channel 0", "Channel 1", "Channel 2", "Deep 1", "Color",
                                               "Specular"}));
}

TEST_F(Tool, DrawMeshLeavesTheMeshToASteeredCubeMapPreview) {
    // Static so that the hook can count without capturing anything. A static keeps its value when
    // the test is repeated in one run, hence the reset on the next line.
    static int Asked;
    Asked = 0;
    cTool_Services::GlobalCubemapPreview = [] {
        Asked++;
        return true;
    };
    BasicTool t;
    t.DrawMesh();
    EXPECT_EQ(Asked, 1);
}

} // namespace
