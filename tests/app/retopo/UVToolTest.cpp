// The UV tool: its answers to the tool framework, the command lists and their dispatch through
// recording actions, the saved chunk and the file store, activation, and the per-frame routine.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/FaceDeletion.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/Enumerator.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/scene/ImportDP.h"
#include "app/scene/SceneFile.h"
#include "app/tools/ToolHooks.h"
#include "app/options/AppOptions.h"
#include "app/shell/PenInterface.h"
#include "app/ui/AskAboutUVset.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/SimpleSlider.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"
#include "comms/platform/cInput.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/app/scene/SceneFixture.h"
#include "tests/app/retopo/StreamBytes.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {

// The action tables hold plain function pointers, which cannot capture a test's locals, so the
// recording actions report through this global. SetUp empties it, and a test that runs several
// cases empties it again before each one.
std::vector<std::string> g_Ran;

// Each key needs a function of its own, since an action receives just the tool and cannot tell
// which slot it was called from. The template argument supplies the number, so slot 7 logs "k7".
template <int Key> void RecordKey(UV_map_Tool &) { g_Ran.push_back("k" + std::to_string(Key)); }

// Keeps the tool's static tables, function pointers and symmetry mask apart from the tests: SetUp
// copies them out and TearDown copies them back, so a test may replace them freely. The tool, the
// paint mesh PMS and the simulated keys start afresh for each test.
class UVTool : public ::testing::Test {
protected:
    void SetUp() override {
        InitWinCodes();
        comms::cInput::Init(); // its first call lets every key and button go
        Keys(false, false, false);
        g_Ran.clear();
        // The copies must be taken before a test body runs, because Recording and the stubs
        // overwrite the statics in place and TearDown has nothing else to restore them from.
        std::copy(std::begin(UV_map_Tool::Actions), std::end(UV_map_Tool::Actions), SavedActions);
        // KindActions is two-dimensional, so std::copy over begin and end would meet whole rows,
        // which cannot be assigned. A byte copy of the full table works because its elements are
        // plain pointers; both arrays must have the same dimensions.
        std::memcpy(SavedKinds, UV_map_Tool::KindActions, sizeof SavedKinds);
        SavedScr2UV = UV_map_Tool::Scr2UV;
        SavedCorr = UV_map_Tool::GetUvCorrespondence;
        SavedSel = UV_map_Tool::CreateTempSel, SavedCollapse = UV_map_Tool::CollapseTempSelVerts;
        SavedSmooth = UV_map_Tool::SmoothTempSelVerts;
        SavedSymm = GeneralPen::SymmetryMask;
        // Makes uvtool() answer with the fixture's tool, so code that looks up the tool being
        // worked on reaches T and not the application's own instance.
        UV_map_Tool::LastActive = &T;
        PMS.Clear(true);
    }
    void TearDown() override {
        // Key and button states are global, so a test that ended with one held would otherwise
        // pass it on.
        Keys(false, false, false);
        // The frames made the preview window; it must not outlive the tool its callbacks call.
        for (BaseWidget *W : {T.UVPreviewWindow, T.LayersWindow}) {
            // Either pointer is null when the test ran no frame or when the mode made no such
            // window.
            if (W != nullptr) {
                W->Destroy();
            }
        }
        std::copy(std::begin(SavedActions), std::end(SavedActions), UV_map_Tool::Actions);
        std::memcpy(UV_map_Tool::KindActions, SavedKinds, sizeof SavedKinds);
        UV_map_Tool::Scr2UV = SavedScr2UV;
        UV_map_Tool::GetUvCorrespondence = SavedCorr;
        UV_map_Tool::CreateTempSel = SavedSel, UV_map_Tool::CollapseTempSelVerts = SavedCollapse;
        UV_map_Tool::SmoothTempSelVerts = SavedSmooth;
        GeneralPen::SymmetryMask = SavedSymm;
        // T is destroyed after TearDown, and tests also point LastActive and RetopoInstance at
        // tools local to their bodies. Both are cleared so that a later lookup cannot reach a tool
        // that is gone.
        UV_map_Tool::LastActive = nullptr;
        UV_map_Tool::RetopoInstance = nullptr;
        PMS.Clear(true);
    }
    // Writes straight into the global input state that the tool reads, so no event has to be sent.
    // Each call sets all three values: a key passed as false is let go.
    static void Keys(bool Shift, bool Ctrl, bool Left) {
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Shift] = Shift;
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Control] = Ctrl;
        comms::cInput_MouseState.Left = Left;
    }
    // Every action records its key; the kind actions record kind and key.
    void Recording() {
        // The table must have exactly as many entries as Actions, in key order, because the copy
        // below runs over the whole of it and the tests read the slot number back from the log.
        static void (*const Rec[18])(UV_map_Tool &) = {
            RecordKey<0>,  RecordKey<1>,  RecordKey<2>,  RecordKey<3>,  RecordKey<4>,  RecordKey<5>,
            RecordKey<6>,  RecordKey<7>,  RecordKey<8>,  RecordKey<9>,  RecordKey<10>, RecordKey<11>,
            RecordKey<12>, RecordKey<13>, RecordKey<14>, RecordKey<15>, RecordKey<16>, RecordKey<17>};
        std::copy(std::begin(Rec), std::end(Rec), UV_map_Tool::Actions);
        // The first index is the command's place after the 18 plain keys: in the UV list command
        // 18 uses row 0, 19 row 1 and 26 row 8. Slots not replaced here keep their real actions,
        // which leave nothing in the log.
        UV_map_Tool::KindActions[0][UV_map_Tool::KindFaces] = [](UV_map_Tool &) { g_Ran.push_back("Smooth"); };
        UV_map_Tool::KindActions[0][UV_map_Tool::KindEdges] = [](UV_map_Tool &) { g_Ran.push_back("ToLine"); };
        UV_map_Tool::KindActions[1][UV_map_Tool::KindEdges] = [](UV_map_Tool &) { g_Ran.push_back("EquDst"); };
        UV_map_Tool::KindActions[1][UV_map_Tool::KindIslands] = [](UV_map_Tool &) { g_Ran.push_back("ToAbf"); };
        UV_map_Tool::KindActions[1][UV_map_Tool::KindFaces] = [](UV_map_Tool &) { g_Ran.push_back("uvHide"); };
        UV_map_Tool::KindActions[8][UV_map_Tool::KindIslands] = [](UV_map_Tool &) { g_Ran.push_back("CopyUV"); };
    }
    // Sets all four element flags together, so no kind is left on from an earlier row. Nothing is
    // converted here; the selection follows at the next Process.
    void Kinds(bool Verts, bool Edges, bool Faces, bool Body) {
        T.uvVerts = Verts, T.uvEdges = Edges, T.uvFaces = Faces, T.uvBody = Body;
    }
    // Two separate grids of quads, islands flooded, UVs flattened and packed.
    void TwoIslands() {
        // The second grid is built 5 units along x, and its face indices are raised by the first
        // grid's point count. Without that offset its faces would refer to the first grid's points
        // and the two would not be separate islands.
        retopotest::Shape S = retopotest::Grid(2, 2, 1.0f);
        const retopotest::Shape B = retopotest::Grid(2, 2, 1.0f, cVec3(5, 0, 0));
        const unsigned int Base = unsigned(S.P.size());
        S.P.insert(S.P.end(), B.P.begin(), B.P.end());
        for (auto f : B.F) {
            for (unsigned int &v : f) {
                v += Base;
            }
            S.F.push_back(f);
        }
        retopotest::Load(T.Mesh, S);
        // The order matters: the islands are flooded first, since unwrapping works on them, and
        // the topology lists are made last, from the finished UVs. Faces 0 to 3 then belong to the
        // first island and 4 to 7 to the second.
        T.ExpandClusters();
        T.Mesh.Unwrap(1);
        T.Mesh.CreateTopoLists();
        // Tests that start from here count on every face having UVs; a face without them would set
        // off the unwrapping that ModeChangeUnwrapsUnassignedFaces covers.
        ASSERT_FALSE(T.Mesh.TestPartialAssignment());
    }

    UV_map_Tool T;
    // The dimensions repeat those of the static tables. If a table grows, its copy must grow too,
    // or the std::copy in SetUp writes past the end.
    void (*SavedActions[18])(UV_map_Tool &);
    void (*SavedKinds[10][UV_map_Tool::KindCount])(UV_map_Tool &);
    cVec2 (*SavedScr2UV)(cVec2);
    bool (*SavedCorr)(UV_map_Tool &, unsigned int, VertCorrespondence &);
    void (*SavedSel)(ClusteredMesh &, bool);
    void (*SavedCollapse)(ClusteredMesh &, cVec2, float, float);
    void (*SavedSmooth)(ClusteredMesh &, float);
    int SavedSymm = 0;
};

// Pins answers that the framework and saved files depend on, read from a freshly constructed tool
// before any frame has run. The class mask is the one answer here that follows state: 1 with
// nothing selected, 2 once a face is.
TEST_F(UVTool, FixedAnswers) {
    EXPECT_STREQ(T.GetClassName(), "UV_map_Tool");
    EXPECT_EQ(T.GetPriory(), 15.0f);
    EXPECT_EQ(T.GetIconInfo().Index, 60);
    EXPECT_STREQ(T.GetPageID(), "UV");
    EXPECT_EQ(T.GetClassMask(), 1u);
    T.Mesh.SelFaces.Add(0);
    EXPECT_EQ(T.GetClassMask(), 2u);
    _str Name, Ext;
    T.GetAutostoreData(Name, Ext);
    EXPECT_STREQ(Name.cpchar(), "UV");
    EXPECT_STREQ(Ext.cpchar(), "uv");
    // The tag is packed with its first letter in the top byte: 'U' 0x55, 'V' 0x56, 'M' 0x4D and
    // '1' 0x31 give 0x55564D31. Changing it would make chunks in existing scene files
    // unrecognisable.
    EXPECT_EQ(unsigned(T.GetSaveMagic()), unsigned('U') << 24 | unsigned('V') << 16 | unsigned('M') << 8 | '1');
    // The defaults of the fields the later steps read.
    EXPECT_EQ(T.UV_WorkMode, 1);
    EXPECT_EQ(T.EdgeExtrudeMethod, 3);
    EXPECT_EQ(T.SnapForce, 45.0f);
    EXPECT_EQ(T.NumCylinderSegments, 12);
    EXPECT_TRUE(T.uvBody && T.uvSelect && T.uvManipulate && !T.uvBrush && !T.uvTweak);
    EXPECT_TRUE(T.Mesh.DrawWire);
    EXPECT_FALSE(T.Mesh.RetopoMode);
    EXPECT_GE(UV_map_Tool::PalColors.Count(), 256);
    EXPECT_EQ(UV_map_Tool::CheckerType, 1);
    EXPECT_EQ(UV_map_Tool::ViewBias, 3.0f);
}

// Hints and the mode answers per work mode, Shift in mode 1 taking loops.
TEST_F(UVTool, AnswersByMode) {
    // One expected answer per column, in the order of the checks below. Loops is read without
    // Shift and LoopsShift with it, and mode 1 is the one row where the two differ. The last two
    // rows share a hint because neither number has one of its own.
    struct Row {
        int Mode;
        const char *Hint;
        bool Edges, Faces, Loops, LoopsShift, Radius, Split, Drag, Slide, Poly, Pen;
    };
    const Row Rows[] = {
        {0, "MARK_CLUSTERS_HINT", false, true, false, false, true, false, false, false, false, false},
        {1, "MARK_EDGES_HINT", true, false, false, true, true, false, false, false, false, false},
        {2, "MARK_LOOPS_HINT", true, false, true, true, true, false, false, false, false, false},
        {3, "TopToolAddPolygones_HINT", true, false, false, false, true, false, false, false, true, false},
        {4, "TopToolAddQuads_HINT", false, false, false, false, false, false, false, false, true, false},
        {6, "TopToolTweakVerts_HINT", false, false, false, false, true, false, true, false, false, false},
        {7, "TopToolTweakWithBrush_HINT", false, false, false, false, true, false, true, false, false, true},
        {8, "TopToolSplitEdges_HINT", false, false, false, false, false, true, false, false, false, false},
        {11, "TopToolSlideEdges_HINT", false, false, false, false, false, false, false, true, false, false},
        {13, "TopToolSelectAndOperate_HINT", false, false, false, false, true, false, false, false, false, false},
        {15, "TopToolAddCaps_HINT", false, false, false, false, false, false, false, false, false, false},
        {16, "UVMAP_TOOL_WORK_HINT", false, false, false, false, true, false, false, false, false, false},
        {-1, "UVMAP_TOOL_WORK_HINT", false, false, false, false, true, false, false, false, false, false},
    };
    for (const Row &r : Rows) {
        T.UV_WorkMode = r.Mode;
        EXPECT_STREQ(T.GetWorkHint(), r.Hint) << r.Mode;
        EXPECT_EQ(T.AllowSelEdges(), r.Edges) << r.Mode;
        EXPECT_EQ(T.AllowSelFaces(), r.Faces) << r.Mode;
        // Vertices are not selectable in any of the modes listed, so this check has no column.
        EXPECT_FALSE(T.AllowSelVerts());
        EXPECT_EQ(T.AllowSelEdgeLoops(), r.Loops) << r.Mode;
        EXPECT_EQ(T.NeedRadiusControl(), r.Radius) << r.Mode;
        EXPECT_EQ(T.AllowSplitPreview(), r.Split) << r.Mode;
        EXPECT_EQ(T.AllowVertsDragInGeneral(), r.Drag) << r.Mode;
        EXPECT_EQ(T.AllowEdgesSlide(), r.Slide) << r.Mode;
        EXPECT_EQ(T.AllowAddPoly(), r.Poly) << r.Mode;
        EXPECT_EQ(T.AllowPenUsage(), r.Pen) << r.Mode;
        EXPECT_FALSE(T.AllowSmooth()) << r.Mode;
        // Shift is pressed for the two answers that depend on it. Smoothing then follows the Pen
        // column, so it is allowed in mode 7 alone, and without Shift it was refused in each row
        // above.
        Keys(true, false, false);
        EXPECT_EQ(T.AllowSelEdgeLoops(), r.LoopsShift) << r.Mode;
        EXPECT_EQ(T.AllowSmooth(), r.Pen) << r.Mode;
        Keys(false, false, false);
    }
    // Select-and-operate drags and slides only while transforming.
    T.UV_WorkMode = 13;
    // In the table above mode 13 refused both dragging and sliding with these two fields at their
    // defaults, so the change in the answers comes from setting them.
    T.TransformSelection = 1;
    T.TweakEdges = true;
    EXPECT_TRUE(T.AllowVertsDragInGeneral());
    EXPECT_TRUE(T.AllowEdgesSlide());
    // ClearModes puts TransformSelection back to 0, which by itself takes the permission to drag
    // away again; the work mode is still 13.
    T.ClearModes();
    EXPECT_FALSE(T.AllowVertsDragInGeneral());
    EXPECT_EQ(T.TransformSelection, 0);
}

// The hashes let the interface notice that its controls or lists no longer fit the tool's state.
// Rows change several fields at once, so a mismatch says that the mixture changed but not which
// field caused it.
TEST_F(UVTool, HashesAndEnumModes) {
    struct Row {
        bool Verts, Edges, Faces, Body, Brush, Tweak;
        int Mode, Symm, Toolset, List;
    };
    const Row Rows[] = {
        {false, false, false, false, false, false, 0, 0, 0, 0},
        {false, false, true, false, false, false, 1, 0, 1, 1},
        {false, true, false, false, false, true, 2, 3, 6, 34},
        {true, false, false, true, true, false, 1, 0, 17, 28},
    };
    for (const Row &r : Rows) {
        Kinds(r.Verts, r.Edges, r.Faces, r.Body);
        T.uvBrush = r.Brush, T.uvTweak = r.Tweak, T.UV_WorkMode = r.Mode;
        GeneralPen::SymmetryMask = r.Symm;
        EXPECT_EQ(T.GetToolsetHash(), r.Toolset);
        EXPECT_EQ(T.GetToolsListHash(), r.List);
    }
    T.UV_WorkMode = 1;
    // The number comes back even when the mode is refused, so the return value does not tell
    // whether the switch took place; GetActiveEnumMode or UV_WorkMode does.
    EXPECT_EQ(T.ActivateEnumModeN(5), 5);
    EXPECT_EQ(T.UV_WorkMode, 1) << "mesh modes are not taken";
    EXPECT_EQ(T.ActivateEnumModeN(2), 2);
    EXPECT_EQ(T.GetActiveEnumMode(), 2);
    Enumerator *E = T.GetSubModesEnum();
    ASSERT_NE(E, nullptr);
    // A heading and three modes. The heading, marked by its leading asterisk, occupies entry 0, so
    // mode n stands at entry n + 1: mode 2 is entry 3, "MARK_LOOPS".
    ASSERT_EQ(E->GetAmount(), 4);
    EXPECT_STREQ(E->GetStr(0), "*Modes");
    EXPECT_STREQ(E->GetStr(3), "MARK_LOOPS");
}

// The right button's radius control: always in mode 7, never over a picked vertex or with
// vertices selected, else only without selected edges.
TEST_F(UVTool, RadiusByRightButton) {
    T.UV_WorkMode = 1;
    EXPECT_TRUE(T.AllowRadisRMBControl());
    T.Mesh.SelEdges.Add(DWORDS2{0, 1});
    EXPECT_FALSE(T.AllowRadisRMBControl());
    // The edge selected above is still there, which shows that mode 7 is decided before the
    // selection is looked at.
    T.UV_WorkMode = 7;
    EXPECT_TRUE(T.AllowRadisRMBControl());
    T.UV_WorkMode = 1;
    // The edges are cleared first, so the refusal that follows can come from the selected vertex
    // alone.
    T.Mesh.SelEdges.Clear();
    T.Mesh.SelVerts.Add(0);
    EXPECT_FALSE(T.AllowRadisRMBControl());
}

// Counts the widget itself and everything below it, so an empty menu gives 1. Going down the tree
// means that a line added inside a nested container is noticed as well.
int CountWidgets(BaseWidget *w) {
    int n = 1;
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        n += CountWidgets(w->SubWidgets[i]);
    }
    return n;
}

TEST_F(UVTool, PreviewLineOnlyInPopups) {
    // The near misses show that the name is compared whole and with its case: neither a longer
    // name, a shorter one, an empty one nor the lower-case form adds the line. Each name gets a
    // new menu, so earlier additions cannot count.
    for (const char *Name : {"Popups", "Popups2", "Popup", "", "popups"}) {
        TextMenu M;
        const int Before = CountWidgets(&M);
        T.CreateToolSpecificWindows(&M, Name);
        EXPECT_EQ(CountWidgets(&M) > Before, std::string(Name) == "Popups") << Name;
    }
    // A null menu with the matching name must be accepted without being touched; getting past this
    // call is the check.
    T.CreateToolSpecificWindows(nullptr, "Popups");
}

// Takes the lookup order from its last resort upward: the UV room's own tool, then the installed
// retopology instance, then the last active tool, which wins over both.
TEST_F(UVTool, ToolWorkedOnFallsBackToTheRetopologyTool) {
    UV_map_Tool Retopo;
    // SetUp made T the active tool, and that would hide the two fallbacks.
    UV_map_Tool::LastActive = nullptr;
    EXPECT_EQ(uvtool(), &UVMapTool()) << "neither installed nor active";
    UV_map_Tool::RetopoInstance = &Retopo;
    EXPECT_EQ(uvtool(), &Retopo);
    UV_map_Tool::LastActive = &T;
    EXPECT_EQ(uvtool(), &T);
}

TEST_F(UVTool, ClearHooksEmptyTheUVRoomsMesh) {
    // Both hooks act on the UV room's own tool although T is the active one. The mesh is loaded
    // anew for each hook, since the second would otherwise find it already emptied by the first.
    for (void (*Clear)() : {ClearUVMesh, ClearUVPreview}) {
        retopotest::Load(UVMapTool().Mesh, retopotest::Grid(1, 1, 1.0f));
        Clear();
        EXPECT_EQ(UVMapTool().Mesh.Faces.Count(), 0);
    }
}

// The list shown follows the element kinds, islands first; retopology lists lack three entries.
TEST_F(UVTool, CommandLists) {
    // Uv chooses between the UV lists and the retopology ones; the digit in the name comes from
    // the element kinds. The rows with both edges and islands on get list 4, not list 2, so
    // islands take precedence.
    struct Row {
        bool Verts, Edges, Faces, Body, Uv;
        const char *Name;
        int Commands;
        const char *Last;
    };
    const Row Rows[] = {
        {false, false, false, false, true, "UVMODES0", 14, "uvInvSel"},
        {false, false, true, false, true, "UVMODES1", 23, "uvUnhideAll"},
        {false, true, false, false, true, "UVMODES2", 26, "uvClrSeams"},
        {true, false, false, false, true, "UVMODES3", 19, "uvRelax"},
        {false, true, false, true, true, "UVMODES4", 28, "PasteUV"},
        {false, true, false, true, false, "RTPUV4", 25, "PasteUV"},
        {false, false, false, false, false, "RTPUV0", 11, "uvInvSel"},
    };
    for (const Row &r : Rows) {
        Kinds(r.Verts, r.Edges, r.Faces, r.Body);
        Enumerator *E = T.GetExtraCommandsEnumTemp(r.Uv);
        ASSERT_NE(E, nullptr);
        // The list must be the one registered in ENUM under that name, not a copy, so that other
        // code looking it up by name sees the same entries.
        EXPECT_EQ(E, ENUM.Get(r.Name));
        int Commands = 0;
        for (int i = 0; i < E->GetAmount(); i++) {
            // Entries starting with an asterisk are headings and are not counted. The comparison
            // adds 0 or 1. The totals show the three missing entries: 28 against 25 for list 4,
            // and 14 against 11 for list 0.
            Commands += E->GetStr(i)[0] != '*';
        }
        EXPECT_EQ(Commands, r.Commands) << r.Name;
        EXPECT_STREQ(E->GetStr(E->GetAmount() - 1), r.Last) << r.Name;
        // The enumerator is shared and lives on between calls, so a second request that filled it
        // again would double its entries.
        EXPECT_EQ(T.GetExtraCommandsEnumTemp(r.Uv)->GetAmount(), E->GetAmount()) << "filled once";
    }
    // In the retopology list command 6 is "UpdateIsl" and 7 "STORE_UV".
    Kinds(false, false, false, false);
    Enumerator *R = T.GetExtraCommandsEnumTemp(false);
    std::vector<std::string> Cmds;
    // Leaving the headings out makes the index in Cmds equal to the command number that
    // ActivateExtraCommandTemp takes.
    for (int i = 0; i < R->GetAmount(); i++) {
        if (R->GetStr(i)[0] != '*') {
            Cmds.push_back(R->GetStr(i));
        }
    }
    EXPECT_EQ(Cmds[6], "UpdateIsl");
    EXPECT_EQ(Cmds[7], "STORE_UV");
}

TEST_F(UVTool, Dispatch) {
    Recording();
    // N counts commands without headings, in the list picked by Uv. Ran is the exact log in order,
    // so a second call of the same action would fail the row too.
    struct Row {
        bool Verts, Edges, Faces, Body, Uv;
        int N;
        std::vector<std::string> Ran;
    };
    // Command 19 runs once for each kind that is on, edges before islands. Command 18 uses the
    // face action for islands as well, and runs it once when both are on. Retopology numbers skip
    // UV keys 0, 8 and 9: 0 runs key 1, 6 runs key 7, 7 runs key 10, and 15 lands on the first
    // kind row where the UV list needs 18. Numbers outside the list, or a kind command with no
    // kind on, log nothing.
    const Row Rows[] = {
        {false, true, false, true, true, 19, {"EquDst", "ToAbf"}},
        {false, false, true, false, true, 19, {"uvHide"}},
        {false, true, false, true, true, 18, {"Smooth", "ToLine"}},
        {true, false, true, true, true, 18, {"Smooth"}},
        {false, false, false, true, true, 26, {"CopyUV"}},
        {false, false, false, false, true, 0, {"k0"}},
        {false, false, false, false, true, 9, {"k9"}},
        {false, false, false, false, false, 6, {"k7"}},
        {false, false, false, false, false, 7, {"k10"}},
        {false, false, false, false, false, 0, {"k1"}},
        {false, true, false, false, false, 16, {"EquDst"}},
        {false, true, false, false, false, 15, {"ToLine"}},
        {false, false, false, false, true, 28, {}},
        {false, false, false, false, true, -1, {}},
        {false, false, false, false, true, 1000, {}},
        {false, false, false, false, true, 20, {}},
    };
    for (const Row &r : Rows) {
        Kinds(r.Verts, r.Edges, r.Faces, r.Body);
        g_Ran.clear();
        T.ActivateExtraCommandTemp(r.N, r.Uv);
        EXPECT_EQ(g_Ran, r.Ran) << r.N << (r.Uv ? " uv" : " retopology");
    }
    // The framework's entry is the UV tool's list.
    g_Ran.clear();
    // Key 8 is one of the three that the retopology numbering leaves out, so seeing "k8" shows
    // that the UV numbering was used.
    T.ActivateExtraCommand(8);
    EXPECT_EQ(g_Ran, std::vector<std::string>{"k8"});
    // The reflected leading commands run the same keys.
    g_Ran.clear();
    // These four have fixed keys and take no number. The last one runs key 9, not 3, so the
    // expected log is not a plain run of numbers.
    T.ClearClustersCmd();
    T.ClearEdgesCmd();
    T.AutoEdgesCmd();
    T.ApplyUVCmd();
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"k0", "k1", "k2", "k9"}));
}

// The command that clears the selection writes an undo record first and clears every kind.
TEST_F(UVTool, ClearSelectionCommand) {
    // Recording is not called here, so command 12 runs the real action from the table. Two element
    // kinds are selected beforehand to show that clearing is not limited to one of them.
    retopotest::Load(T.Mesh, retopotest::Grid(2, 1, 1.0f));
    T.Mesh.SelFaces.Add(0);
    T.Mesh.SelVerts.Add(1);
    T.ActivateExtraCommandTemp(12, true);
    EXPECT_EQ(T.Mesh.SelFaces.Count(), 0);
    EXPECT_EQ(T.Mesh.SelVerts.Count(), 0);
}

// Turns the mesh into its stored bytes, so that two meshes can be compared in one step. The length
// is passed explicitly because the stream contains zero bytes, at which a plain C string would
// end.
std::string Stream(ClusteredMesh &M) {
    MemoryBinStream S;
    M.StoreInfo(S);
    return std::string(reinterpret_cast<const char *>(S.GetData()), S.Size());
}

// The chunk is the mesh stream alone; loading it back gives the same stream and islands.
TEST_F(UVTool, SavedChunk) {
    TwoIslands();
    const std::string Before = Stream(T.Mesh);
    MemoryBinStream Chunk;
    T.SaveData(Chunk);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Chunk.GetData()), Chunk.Size()), Before);
    // The islands are copied out before the load and compared face by face, apart from the stream
    // comparison, so the test also covers the values the loaded mesh holds in memory.
    std::vector<int> Islands;
    for (int f = 0; f < T.Mesh.Faces.Count(); f++) {
        Islands.push_back(T.Mesh.Faces[f].island);
    }
    UV_map_Tool U;
    UV_map_Tool::LastActive = &U;
    U.LoadData(Chunk);
    EXPECT_EQ(Stream(U.Mesh), Before);
    ASSERT_EQ(U.Mesh.Faces.Count(), int(Islands.size()));
    // Guards against a hollow match: if the islands had all become one number on both sides, the
    // comparison face by face would still pass. Two grids must give two islands.
    std::set<int> Distinct;
    for (int f = 0; f < U.Mesh.Faces.Count(); f++) {
        EXPECT_EQ(U.Mesh.Faces[f].island, Islands[size_t(f)]) << f;
        Distinct.insert(U.Mesh.Faces[f].island);
    }
    EXPECT_EQ(Distinct.size(), 2u);
}

// Through the scene file: the tool's chunk is the mesh stream, and opening the scene gives the
// same stream and islands back.
TEST_F(UVTool, ChunkThroughTheSceneFile) {
    TwoIslands();
    const std::string Golden = Stream(T.Mesh);
    // The tool list is global. It is put aside and replaced by T alone, so that saving and loading
    // the scene involve this tool and no other; the order is kept for restoring it.
    std::vector<BasicTool *> Saved;
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        Saved.push_back(BasicTool::Tools[i]);
    }
    BasicTool::Tools.Clear();
    BasicTool::InstallTool(&T, "uv_mapper_tool");
    Tools_InstallHooks();
    // A message during saving or loading would otherwise wait for somebody to answer it; the stub
    // chooses Ignore at once.
    comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return int(comms::cLog::DialogIgnore); };
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("uv.pmb");
    {
        PolyMesh m;
        scenetest::BuildScene(m, false);
        ASSERT_TRUE(m.SaveMesh(Path.c_str()));
    }
    const std::string File = pelmtest::ReadFile(Path);
    const std::vector<scenetest::Chunk> List = scenetest::Chunks(File);
    // The chunk is found by its tag in the raw file, so the test checks what was really written
    // and not what the loader makes of it. The result points into List, which must therefore stay
    // alive while it is read.
    const scenetest::Chunk *C = scenetest::Find(List, BinTag("UVM1"));
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->Payload, Golden);
    // Empties the mesh first. Without this the comparison after loading would pass even if the
    // loader never touched the tool.
    T.Mesh.Clear();
    {
        PolyMesh m;
        ASSERT_TRUE(LoadSceneFromMemory(m, File.data(), File.size(), Path.c_str()));
    }
    EXPECT_EQ(Stream(T.Mesh), Golden);
    std::set<int> Islands;
    for (int f = 0; f < T.Mesh.Faces.Count(); f++) {
        Islands.insert(T.Mesh.Faces[f].island);
    }
    // Island numbers start at 1 here, and loading must give back these very numbers, not merely
    // two different ones.
    EXPECT_EQ(Islands, (std::set<int>{1, 2}));
    // T has to leave the global list before the fixture destroys it, and the other tools return in
    // their earlier order.
    BasicTool::Tools.Clear();
    for (BasicTool *t : Saved) {
        BasicTool::Tools.Add(t);
    }
    SceneFile_Services::ResetAll();
}

// The store keeps mesh and strokes; a damaged file answers false and changes nothing.
TEST_F(UVTool, FileStore) {
    pelmtest::TempDir Dir;
    TwoIslands();
    OneDrawnStroke *L = new OneDrawnStroke;
    // One stroke with one point is enough to give the file a part after the mesh, which the
    // cut-off cases below need.
    L->points.Add(OneDrawnPoint{cVec3(1, 2, 3), cVec3(0, 0, 1)});
    T.Lines.strokes.Add(L);
    const std::string Path = Dir.File("a.uv");
    T.StoreData(Path.c_str());
    const std::string File = pelmtest::ReadFile(Path);
    ASSERT_FALSE(File.empty());
    const std::string Mesh = Stream(T.Mesh);

    UV_map_Tool U;
    UV_map_Tool::LastActive = &U;
    // U starts with a small mesh of its own. Against an empty one, a failed load that wiped the
    // mesh could not be told from one that left it alone.
    retopotest::Load(U.Mesh, retopotest::Grid(1, 1, 1.0f));
    const std::string Small = Stream(U.Mesh);
    struct Case {
        const char *Name;
        std::string Bytes;
    };
    // The cuts fall in different parts: a third of the file ends inside the mesh, while two bytes
    // short ends inside the strokes, after the mesh has been read in full. The last case replaces
    // bytes 8 to 11 and continues at 12, so the length stays right and the count alone is wrong.
    const Case Damaged[] = {
        {"empty", ""},
        {"cut in the mesh", File.substr(0, File.size() / 3)},
        {"cut in the strokes", File.substr(0, File.size() - 2)},
        {"huge island count", File.substr(0, 8) + retopotest::Word(0xFFFFFFFFu) + File.substr(12)},
    };
    for (const Case &c : Damaged) {
        const std::string P = Dir.File(std::string(c.Name) + ".uv");
        ASSERT_TRUE(pelmtest::WriteFile(P, c.Bytes));
        EXPECT_FALSE(U.RestoreData(P.c_str())) << c.Name;
        // In the case cut in the strokes the mesh part is whole, so this holds only if the tool
        // takes over nothing until the entire file has been read.
        EXPECT_EQ(Stream(U.Mesh), Small) << c.Name;
        EXPECT_EQ(U.Lines.strokes.Count(), 0) << c.Name;
    }
    EXPECT_FALSE(U.RestoreData(Dir.File("missing.uv").c_str()));
    EXPECT_FALSE(U.RestoreData(nullptr));
    // The same tool loads the good file after all the refusals, which shows that the failed
    // attempts left nothing behind that blocks a later load.
    ASSERT_TRUE(U.RestoreData(Path.c_str()));
    EXPECT_EQ(Stream(U.Mesh), Mesh);
    EXPECT_EQ(U.Lines.strokes.Count(), 1);
}

// Activation rebuilds from the paint mesh when empty or with Control held, otherwise only
// refreshes positions times the scene scale.
TEST_F(UVTool, Activation) {
    // The grid of 2 by 2 quads is where the 4 faces expected after the first activation come from:
    // the tool's mesh is empty then, so it is rebuilt.
    meshbuild::QuadGrid(PMS, 2, 2);
    PMS.ModelScale = 2.0f;
    T.Activate();
    EXPECT_TRUE(T.IsActive());
    EXPECT_TRUE(T.Mesh.MeshChanged);
    ASSERT_EQ(T.Mesh.Faces.Count(), 4);
    // Positions follow the paint mesh; faces stay.
    T.Mesh.SelFaces.Add(0);
    // Moves one vertex of the paint mesh only. With the scale of 2 the tool must show 14 for x = 7
    // and 18 for z = 9, while the face selected just before survives because nothing was rebuilt.
    PMS.Positions[1].Pos = cVec3(7, 8, 9);
    T.Activate();
    EXPECT_EQ(T.Mesh.SelFaces.Count(), 1);
    EXPECT_EQ(T.Mesh.Verts[1].x, 14.0f);
    EXPECT_EQ(T.Mesh.Verts[1].z, 18.0f);
    // Control rebuilds: the selection is gone.
    Keys(false, true, false);
    T.Activate();
    EXPECT_EQ(T.Mesh.SelFaces.Count(), 0);
    T.DeActivate();
    EXPECT_FALSE(T.IsActive());
    // A new scene also forgets the layers a solo view would show again.
    RetopoGroup Solo;
    // TempList holds a pointer to an object on this test's stack, so OnClear has to empty the list
    // before the test ends.
    RetopoGroup::TempList.Add(&Solo);
    T.Mesh.CurUVSet = 2;
    T.Lines.strokes.Add(new OneDrawnStroke);
    T.OnClear();
    EXPECT_EQ(T.Mesh.Faces.Count(), 0);
    EXPECT_EQ(T.Mesh.CurUVSet, 0);
    EXPECT_EQ(T.Lines.strokes.Count(), 0);
    EXPECT_TRUE(RetopoGroup::TempList.IsEmpty());
}

// ---- the per-frame routine

TEST_F(UVTool, IslandsGrowOnceWhenSwitchedOn) {
    TwoIslands();
    T.UV_WorkMode = 1;
    T.uvBody = false;
    // A frame with islands off comes first, because the growth is set off by the flag changing
    // between two frames and not by the flag being on.
    T.Process();
    T.Mesh.SelFaces.Add(0);
    T.uvBody = true;
    T.Process();
    // A set is used because the order in which the growth adds faces does not matter. Face 0
    // brings in its whole island, faces 0 to 3, and nothing of the second one.
    std::set<unsigned int> Sel(T.Mesh.SelFaces.ToPtr(), T.Mesh.SelFaces.ToPtr() + T.Mesh.SelFaces.Count());
    EXPECT_EQ(Sel, (std::set<unsigned int>{0, 1, 2, 3}));
    // Face 4 lies in the second island. Growing again in this frame would select all 8 faces, so
    // the count of 5 shows that it did not.
    T.Mesh.SelFaces.Add(4);
    T.Process();
    EXPECT_EQ(T.Mesh.SelFaces.Count(), 5) << "kept on, it grows no further";
}

TEST_F(UVTool, CurrentLayerMovesToAVisibleOne) {
    // Visible gives the layers in order, Cur the layer before the frame and Expect the one after
    // it. Left holds the mouse button during the frame.
    struct Row {
        std::vector<bool> Visible;
        int Cur, Expect;
        bool Left;
    };
    // From hidden layer 1 the later visible layer 2 is taken, not layer 0; from the last layer the
    // choice comes round to 0. With nothing visible the layer stays, and so it does while the
    // button is held, so that a stroke in progress does not change layer.
    const Row Rows[] = {
        {{true, false, true}, 1, 2, false}, {{true, false, false}, 2, 0, false},
        {{false, false, false}, 1, 1, false}, {{true, false, true}, 1, 1, true},
        {{true, true}, 0, 0, false},
    };
    for (const Row &r : Rows) {
        T.Mesh.Layers.DeleteAll();
        for (bool v : r.Visible) {
            RetopoGroup *g = new RetopoGroup;
            g->Visible = v;
            T.Mesh.Layers.Add(g);
        }
        T.Mesh.CurLayer = r.Cur;
        Keys(false, false, r.Left);
        T.Process();
        EXPECT_EQ(T.Mesh.CurLayer, r.Expect);
    }
    Keys(false, false, false);
    // With no layer at all there is nothing to move to, so the frame makes one and gives it the
    // first default name.
    T.Mesh.Layers.DeleteAll();
    T.Process();
    ASSERT_EQ(T.Mesh.Layers.Count(), 1);
    EXPECT_STREQ(T.Mesh.Layers[0]->Name.cpchar(), "RetopoGroup1");
}

// The drag moves the temporary selection by the cursor's UV step times the weights; with
// symmetry counterparts move mirrored, a vertex without one alone.
TEST_F(UVTool, UVDrag) {
    TwoIslands();
    // With this mapping 100 pixels are one UV unit, so the steps expected below can be read off
    // the cursor positions.
    UV_map_Tool::Scr2UV = [](cVec2 p) { return cVec2(p.x / 100.0f, p.y / 100.0f); };
    // Only vertex 0 has a counterpart, vertex 1. The map is a 2 by 2 matrix that turns u around
    // and keeps v, so a step of (0.1, -0.05) becomes (-0.1, -0.05).
    UV_map_Tool::GetUvCorrespondence = [](UV_map_Tool &, unsigned int k, VertCorrespondence &c) {
        if (k != 0) {
            return false;
        }
        c.Vertex = 1;
        c.Map[0] = -1, c.Map[1] = 0, c.Map[2] = 0, c.Map[3] = 1;
        return true;
    };
    T.uvTweak = true;
    T.UV_WorkMode = 1;
    Widgets::MouseX = 100, Widgets::MouseY = 100;
    // This frame runs with the button up and leaves the cursor at (100, 100) as the start from
    // which the next step is measured.
    T.Process();
    // The button held, nothing temporarily selected: nothing moves, the mesh stays clean.
    std::vector<cVec2> Before;
    for (int k = 0; k < T.Mesh.UVVerts.Count(); k++) {
        Before.push_back(cVec2(T.Mesh.UVVerts[k].u, T.Mesh.UVVerts[k].v));
    }
    T.Mesh.MeshChanged = false;
    Keys(false, false, true);
    Widgets::MouseX = 150;
    T.Process();
    EXPECT_FALSE(T.Mesh.MeshChanged);
    for (int k = 0; k < T.Mesh.UVVerts.Count(); k++) {
        EXPECT_EQ(T.Mesh.UVVerts[k].u, Before[size_t(k)].x);
    }
    GeneralPen::SymmetryMask = 1;
    // TempSel and TempSelWeights run in parallel: the weight at a place belongs to the vertex at
    // the same place, so both must be extended together.
    T.Mesh.TempSel.Add(0);
    T.Mesh.TempSelWeights.Add(0.5f);
    T.Mesh.TempSel.Add(2);
    T.Mesh.TempSelWeights.Add(1.0f);
    // The step since the last frame is 170 - 150 and 90 - 100 pixels, or (0.2, -0.1) in UV. Vertex
    // 0 with weight 0.5 moves by (0.1, -0.05), its counterpart by (-0.1, -0.05), and vertex 2 with
    // weight 1 by the full step.
    Widgets::MouseX = 170, Widgets::MouseY = 90;
    T.Process();
    EXPECT_TRUE(T.Mesh.MeshChanged);
    EXPECT_NEAR(T.Mesh.UVVerts[0].u, Before[0].x + 0.1f, 1e-6f);
    EXPECT_NEAR(T.Mesh.UVVerts[0].v, Before[0].y - 0.05f, 1e-6f);
    EXPECT_NEAR(T.Mesh.UVVerts[1].u, Before[1].x - 0.1f, 1e-6f) << "mirrored";
    EXPECT_NEAR(T.Mesh.UVVerts[1].v, Before[1].y - 0.05f, 1e-6f);
    EXPECT_NEAR(T.Mesh.UVVerts[2].u, Before[2].x + 0.2f, 1e-6f) << "no counterpart: alone";
    EXPECT_NEAR(T.Mesh.UVVerts[2].v, Before[2].y - 0.1f, 1e-6f);
    // Vertex 3 is neither selected nor a counterpart, so it must keep its exact value; no
    // tolerance is needed.
    EXPECT_EQ(T.Mesh.UVVerts[3].u, Before[3].x);
    // The button let go drops the temporary selection.
    Keys(false, false, false);
    T.Process();
    EXPECT_EQ(T.Mesh.TempSel.Count(), 0);
    EXPECT_EQ(T.Mesh.TempSelWeights.Count(), 0);
}

// The Root service is a plain function pointer, so the lambda standing in for it cannot capture
// the test's local root and reads it from here.
BaseWidget *g_Root = nullptr;

// The preview window is shown in the UV modes and hidden in the mesh modes.
// Floating in a holder of its own, the holder goes with the window: left shown, it would take
// the presses over the hidden window's place.
TEST_F(UVTool, PreviewShownOnlyInUVModes) {
    BaseWidget *(*SavedRoot)() = cTool_Services::Root;
    cTool_Services::Root = [] { return g_Root; };
    for (bool Held : {false, true}) {
        BaseWidget Root;
        BaseWidget *Prev = new BaseWidget;
        Prev->Name.Assign("UV_PREV");
        // Top is the widget whose visibility is checked: the window itself, or its holder when
        // there is one.
        BaseWidget *Top = Prev;
        if (Held) {
            Top = new BaseWidget;
            Top->Name.Assign("UV_PREV_SINGLE");
            Top->AddSubWidget(Prev);
        }
        Root.AddSubWidget(Top);
        g_Root = &Root;
        T.UVPreviewWindow = Prev;
        // The order goes back and forth between mesh modes and UV modes, so that both hiding and
        // showing again are exercised, and not just the first state. Modes 0, 1 and 2 are the UV
        // modes.
        for (int Mode : {3, 1, 7, 0, 2}) {
            T.UV_WorkMode = Mode;
            T.Process();
            EXPECT_EQ(Top->IsVisible(), Mode < 3) << Held << Mode;
        }
        // Root ends with this pass of the loop, so the tool must hold no pointer into its tree
        // when the next pass begins or when TearDown destroys the tool's windows.
        T.UVPreviewWindow = nullptr;
    }
    g_Root = nullptr;
    cTool_Services::Root = SavedRoot;
}

// The frame makes the preview window once; the mesh modes hide it.
TEST_F(UVTool, PreviewWindowMadeOnce) {
    T.UV_WorkMode = 1;
    T.Process();
    BaseWidget *W = T.UVPreviewWindow;
    ASSERT_NE(W, nullptr);
    EXPECT_STREQ(W->Name.cpchar(), "UV_PREV");
    EXPECT_TRUE(W->IsVisible());
    T.UV_WorkMode = 3;
    T.Process();
    // The pointer is compared before the visibility: the window has to be hidden and kept, not
    // destroyed and made anew at the next mode change.
    EXPECT_EQ(T.UVPreviewWindow, W);
    EXPECT_FALSE(W->IsVisible());
}

// In the UV modes the selection takes the chosen element kind: face 0 of a 2 x 2 island
// becomes its four corners or sides; from the corners, faces are every face touching them.
TEST_F(UVTool, SelectionTakesTheChosenKind) {
    // The last three numbers are the sizes of the three selections after one frame that begins
    // with face 0 alone selected.
    struct Row {
        int Mode;
        bool Verts, Edges, Faces;
        int Corners, Sides, FacesAfter;
    };
    // The first three rows convert to the one kind that is on and empty the others. With no kind
    // on, or in mode 3, the face selection is left as it was.
    const Row Rows[] = {
        {1, true, false, false, 4, 0, 0}, {2, false, true, false, 0, 4, 0}, {0, false, false, true, 0, 0, 1},
        {1, false, false, false, 0, 0, 1}, {3, true, false, false, 0, 0, 1},
    };
    TwoIslands();
    for (const Row &r : Rows) {
        // The frame of the row before has converted the selection, so all three kinds are cleared
        // before face 0 is chosen again.
        T.Mesh.SelUVVerts.Clear(), T.Mesh.SelUVEdges.Clear(), T.Mesh.SelFaces.Clear();
        T.Mesh.SelFaces.Add(0);
        T.UV_WorkMode = r.Mode;
        Kinds(r.Verts, r.Edges, r.Faces, false);
        T.Process();
        EXPECT_EQ(T.Mesh.SelUVVerts.Count(), r.Corners) << r.Mode << r.Verts << r.Edges << r.Faces;
        EXPECT_EQ(T.Mesh.SelUVEdges.Count(), r.Sides) << r.Mode << r.Verts << r.Edges << r.Faces;
        EXPECT_EQ(T.Mesh.SelFaces.Count(), r.FacesAfter) << r.Mode << r.Verts << r.Edges << r.Faces;
    }
    T.UV_WorkMode = 1;
    Kinds(true, false, false, false);
    T.Process();
    Kinds(false, false, true, false);
    T.Process();
    // Going to corners and back is not a round trip: face 0 has the centre vertex of the 2 by 2
    // grid among its corners, and all four faces touch that one.
    EXPECT_EQ(T.Mesh.SelFaces.Count(), 4);
    EXPECT_EQ(T.Mesh.SelUVVerts.Count(), 0);
}

// The retopology mesh shows the voxel layer tree of the current object; the UV mesh does not.
TEST_F(UVTool, RetopologyShowsTheVoxelTree) {
    VolumeObject *SavedObj = CurVObj;
    VolumeObject Obj;
    struct Row {
        bool Retopo, Current;
        bool Window;
    };
    // The tree needs both conditions: the retopology mesh and a current object. The other two rows
    // take away one each.
    for (const Row &r : {Row{true, true, true}, Row{false, true, false}, Row{true, false, false}}) {
        // Forgets the browser and the remembered hash, so that the frame decides anew for each row
        // and does not rely on the row before.
        VoxelSculptTool::VObjBrowser = nullptr;
        VoxelSculptTool::vthash = -1;
        T.Mesh.RetopoMode = r.Retopo;
        CurVObj = r.Current ? &Obj : nullptr;
        T.Process();
        BaseWidget *W = VoxelSculptTool::VObjBrowser;
        // The liveness test comes first because W is null in the rows without a window, and its
        // name may be read only after that.
        EXPECT_EQ(BaseWidget::IsLive(W) && std::string(W->Name.cpchar()) == "VoxTree", r.Window)
            << r.Retopo << r.Current;
        if (BaseWidget::IsLive(W)) {
            W->Destroy();
        }
    }
    VoxelSculptTool::VObjBrowser = nullptr;
    CurVObj = SavedObj;
    T.Mesh.RetopoMode = false;
}

// Layer actions take no argument at all, so a log of their own records them by button number, in
// the way g_Ran does for the commands.
std::vector<int> g_LayerRan;
template <int I> void RecordLayer() { g_LayerRan.push_back(I); }

// The retopology mesh has the layers panel: seven buttons with their hints, each running its
// action, rebuilt only when the layer list changes. The UV mesh has none.
TEST_F(UVTool, RetopologyLayersPanel) {
    // The fixture does not save LayerActions, so this test copies the table itself and puts it
    // back at the end.
    void (*Saved[7])();
    std::copy(std::begin(UV_map_Tool::LayerActions), std::end(UV_map_Tool::LayerActions), Saved);
    void (*const Rec[7])() = {RecordLayer<0>, RecordLayer<1>, RecordLayer<2>, RecordLayer<3>,
                              RecordLayer<4>, RecordLayer<5>, RecordLayer<6>};
    std::copy(std::begin(Rec), std::end(Rec), UV_map_Tool::LayerActions);
    T.Process();
    EXPECT_EQ(T.LayersWindow, nullptr);
    T.Mesh.RetopoMode = true;
    T.Process();
    BaseWidget *W = T.LayersWindow;
    ASSERT_NE(W, nullptr);
    EXPECT_STREQ(W->Name.cpchar(), "RetopoGroups");
    const char *const Hints[7] = {"ADD_NEW_LAYER_HINT",    "DELETE_LAYER_HINT",     "SUBDIV_RTP_LAYER_HINT",
                                  "SYMM_RTP_LAYER_HINT",   "SELECT_RTP_LAYER_HINT", "SEL_TO_RTP_LAYER_HINT",
                                  "CLEAR_RTP_LAYER_HINT"};
    g_LayerRan.clear();
    for (int i = 0; i < 7; i++) {
        BaseWidget *b = W->Find(("$RtpGroupBtn" + std::to_string(i)).c_str(), true);
        ASSERT_NE(b, nullptr) << i;
        // Two checks per hint: it must be the text belonging to this button's key, and it must
        // differ from the key itself, so that a text really exists for it.
        EXPECT_STREQ(b->Hint.cpchar(), TextManager::GetText(Hints[i])) << i;
        EXPECT_STRNE(b->Hint.cpchar(), Hints[i]) << "a text for " << Hints[i];
        b->CallCallbacks(WM_LeftDown);
    }
    EXPECT_EQ(g_LayerRan, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // Button 1, the one with the delete hint, also answers a drop, with the same action as a
    // press.
    W->Find("$RtpGroupBtn1", true)->CallCallbacks(WN_Dropped);
    EXPECT_EQ(g_LayerRan.back(), 1) << "a drop deletes";
    // The address of the first button serves as the mark of a rebuild: it stays the same while the
    // list is unchanged and is marked dead once a layer has been added.
    BaseWidget *First = W->Find("$RtpGroupBtn0", true);
    T.Process();
    EXPECT_EQ(T.LayersWindow->Find("$RtpGroupBtn0", true), First) << "same list: kept";
    T.Mesh.Layers.Add(new RetopoGroup);
    T.Process();
    EXPECT_TRUE(First->IsDead()) << "a new layer: rebuilt";
    ASSERT_NE(T.LayersWindow, nullptr);
    EXPECT_NE(T.LayersWindow->Find("$RtpGroupBtn0", true), nullptr);
    std::copy(std::begin(Saved), std::end(Saved), UV_map_Tool::LayerActions);
    T.Mesh.RetopoMode = false;
}

// One call made by the brush. Values that a stub is not given stay zero, so they should be read
// only for the kinds that pass them: Centre and Radius for "collapse".
struct BrushCall {
    std::string What;
    cVec2 Centre;
    float Strength, Radius;
};
std::vector<BrushCall> g_Brush;

// Control pulls together, Shift with Control pushes apart, Shift alone relaxes; the centre is
// the current cursor, where the UV view draws the brush.
TEST_F(UVTool, BrushActsAtTheCurrentCursor) {
    UV_map_Tool::Scr2UV = [](cVec2 p) { return cVec2(p.x / 100.0f, p.y / 100.0f); };
    // Logs "sel?" when the flag arrives as false, so the check for "sel" below also covers the
    // argument.
    UV_map_Tool::CreateTempSel = [](ClusteredMesh &, bool w) { g_Brush.push_back({w ? "sel" : "sel?", {}, 0, 0}); };
    UV_map_Tool::CollapseTempSelVerts = [](ClusteredMesh &, cVec2 c, float s, float r) {
        g_Brush.push_back({"collapse", c, s, r});
    };
    UV_map_Tool::SmoothTempSelVerts = [](ClusteredMesh &, float s) { g_Brush.push_back({"smooth", {}, s, 0}); };
    const float Radius = GeneralPen::PenRadius, Smooth = GeneralPen::SmoothDegree;
    // The pen radius is in pixels and passes through the same scale of 100, which gives the 0.2
    // expected below. The smoothing degree is set above 1 to show the limit at work.
    GeneralPen::PenRadius = 20.0f;
    GeneralPen::SmoothDegree = 3.0f;
    T.uvBrush = true;
    T.UV_WorkMode = 1;
    // The brush's time step runs from the frame routine's last brush frame, which an earlier
    // program in this process may have left on a later clock: a frame without the button
    // starts it at the clock's present.
    T.Process();
    struct Row {
        bool Shift, Ctrl;
        const char *What;
        int Sign;
    };
    for (const Row &r : {Row{false, true, "collapse", 1}, Row{true, true, "collapse", -1}, Row{true, false, "smooth", 1}}) {
        g_Brush.clear();
        Widgets::MouseX = 300, Widgets::MouseY = 200;
        // The previous y is set far from the current one. A centre taken from it would have v =
        // 0.1, where the cursor's own 200 gives 2.0.
        Widgets::PMouseY = 10;
        T.Mesh.MeshChanged = false;
        T.Mesh.ResetSymmCaches = false;
        Keys(r.Shift, r.Ctrl, true);
        T.Process();
        // A brush frame makes two calls, the selection first and then the action on it; the action
        // works on the temporary selection, so the order cannot be turned round.
        ASSERT_EQ(g_Brush.size(), 2u) << r.What;
        EXPECT_EQ(g_Brush[0].What, "sel");
        EXPECT_EQ(g_Brush[1].What, r.What);
        if (r.Sign < 0) {
            // Zero is accepted on both sides because the strength follows the time since the last
            // brush frame, and two frames may fall on the same clock reading. Only the sign is
            // certain.
            EXPECT_LE(g_Brush[1].Strength, 0.0f);
        } else {
            EXPECT_GE(g_Brush[1].Strength, 0.0f);
        }
        if (std::string(r.What) == "collapse") {
            EXPECT_EQ(g_Brush[1].Centre.x, 3.0f);
            EXPECT_EQ(g_Brush[1].Centre.y, 2.0f) << "the current y";
            EXPECT_NEAR(g_Brush[1].Radius, 0.2f, 1e-6f);
            // The time step is limited, so the pull cannot exceed 500 / 1500, a third of
            // DeepDegree, however long ago the last brush frame was. The small addition allows for
            // rounding.
            EXPECT_LE(std::fabs(g_Brush[1].Strength), 500.0f * GeneralPen::DeepDegree / 1500.0f + 1e-6f);
        } else {
            EXPECT_EQ(g_Brush[1].Strength, 1.0f) << "at most 1";
        }
        EXPECT_TRUE(T.Mesh.MeshChanged && T.Mesh.ResetSymmCaches);
    }
    GeneralPen::PenRadius = Radius;
    GeneralPen::SmoothDegree = Smooth;
}

// A mode change with faces left without UVs unwraps them and clears the face selection.
TEST_F(UVTool, ModeChangeUnwrapsUnassignedFaces) {
    TwoIslands();
    T.UV_WorkMode = 0;
    // Lets the tool take note of mode 0, so that the frame after the switch to mode 1 sees a
    // change.
    T.Process();
    DynArray<unsigned int> None;
    // Loading from an empty array leaves faces without UVs, as the assertion after it confirms;
    // otherwise there would be nothing to unwrap.
    T.Mesh.FromDAUV(0, None);
    ASSERT_TRUE(T.Mesh.TestPartialAssignment());
    T.Mesh.SelFaces.Add(1);
    T.UV_WorkMode = 1;
    T.Process();
    EXPECT_FALSE(T.Mesh.TestPartialAssignment());
    EXPECT_EQ(T.Mesh.SelFaces.Count(), 0);
    EXPECT_TRUE(T.Mesh.MeshChanged);
}

// ---- the options bar

// The bar's controls, built into a bar of the test's own.
struct Bar {
    // Puts its own strip in place of the application's toolbar for as long as the object lives,
    // and the destructor gives the old one back. CreateToolset must therefore be called while a
    // Bar exists.
    Bar() : Saved(PenInterface::Toolset) {
        PenInterface::Toolset = &Strip;
    }
    ~Bar() { PenInterface::Toolset = Saved; }
    // The names of the check boxes in order, with the flag each is bound to.
    std::vector<std::pair<std::string, bool *>> Checkers() {
        std::vector<std::pair<std::string, bool *>> r;
        for (int i = 0; i < Strip.SubWidgets.Count(); i++) {
            auto *t = dynamic_cast<TextWidget *>(Strip.SubWidgets[i]);
            // Labels are text widgets too; a check box is told from them by having a flag bound to
            // it.
            if (t != nullptr && t->CheckValue != nullptr) {
                r.emplace_back(t->Name.cpchar(), t->CheckValue);
            }
        }
        return r;
    }
    std::vector<ComboBox *> Combos() {
        std::vector<ComboBox *> r;
        for (int i = 0; i < Strip.SubWidgets.Count(); i++) {
            if (auto *c = dynamic_cast<ComboBox *>(Strip.SubWidgets[i])) {
                r.push_back(c);
            }
        }
        return r;
    }
    bool Slides(const float *Value) {
        for (int i = 0; i < Strip.SubWidgets.Count(); i++) {
            auto *s = dynamic_cast<SimpleSlider *>(Strip.SubWidgets[i]);
            // Compares addresses, not numbers: the question is whether a slider controls this very
            // variable, and two variables may hold equal values.
            if (s != nullptr && s->FloatValue == Value) {
                return true;
            }
        }
        return false;
    }
    BaseWidget Strip;
    BaseWidget *Saved;
};

// The text lines of a combo box's list, hidden ones included, separators left out.
std::vector<TextWidget *> Lines(ComboBox *c) {
    std::vector<TextWidget *> r;
    // A box without a list has a null Frame; the condition then ends the loop before the first
    // read and the result is empty.
    for (int i = 0; c->Frame != nullptr && i < c->Frame->SubWidgets.Count(); i++) {
        auto *t = dynamic_cast<TextWidget *>(c->Frame->SubWidgets[i]);
        if (t != nullptr && dynamic_cast<FrameWidget *>(t) == nullptr) {
            r.push_back(t);
        }
    }
    return r;
}

// The three combo boxes always; the selection checkers only without brush or tweak; the brush's
// relaxing and smoothing only with the brush; the islands preview last.
TEST_F(UVTool, ToolsetByInteraction) {
    struct Row {
        bool Brush, Tweak;
        std::vector<std::string> Checkers;
    };
    const std::vector<std::string> Kinds = {"$uvVerts", "$uvEdges", "$uvFaces", "$uvBody", "$uvBrush", "$uvTweak"};
    // Puts the names that belong to one interaction after the six shared ones, keeping the order
    // in which the bar shows them.
    auto With = [&](std::vector<std::string> More) {
        std::vector<std::string> r = Kinds;
        r.insert(r.end(), More.begin(), More.end());
        return r;
    };
    const Row Rows[] = {
        {false, false, With({"$uvSelect", "$uvManipulate", "$IslandsPreview"})},
        {true, false, With({"$PreserveEdges", "$IslandsPreview"})},
        {false, true, With({"$IslandsPreview"})},
    };
    for (const Row &r : Rows) {
        // A new bar for each row, since CreateToolset adds its controls to the strip and the row
        // before would still be counted.
        Bar B;
        T.uvBrush = r.Brush, T.uvTweak = r.Tweak;
        T.CreateToolset();
        std::vector<std::string> Names;
        for (const auto &c : B.Checkers()) {
            Names.push_back(c.first);
        }
        EXPECT_EQ(Names, r.Checkers) << r.Brush << r.Tweak;
        std::vector<std::string> Hints;
        for (ComboBox *c : B.Combos()) {
            Hints.push_back(c->Hint.cpchar());
        }
        EXPECT_EQ(Hints, (std::vector<std::string>{TextManager::GetText("UVSET_HINT"), TextManager::GetText("UVMOVE_HINT"),
                                                   TextManager::GetText("UV_CHECKER_HINT")}));
        EXPECT_EQ(B.Slides(&GeneralPen::SmoothDegree), r.Brush) << "the relaxing's strength with the brush only";
    }
    // The check boxes write the tool's own flags and the shared ones.
    Bar B;
    T.uvBrush = true, T.uvTweak = false;
    T.CreateToolset();
    // The expected addresses follow the order of the check boxes with the brush on. Comparing
    // pointers shows which variable a box writes without having to press it.
    const std::vector<bool *> Flags = {&T.uvVerts, &T.uvEdges, &T.uvFaces, &T.uvBody, &T.uvBrush, &T.uvTweak,
                                       &UV_map_Tool::PreserveEdges, &AppOptions::RealtimeUVPreview};
    std::vector<bool *> Bound;
    for (const auto &c : B.Checkers()) {
        Bound.push_back(c.second);
    }
    EXPECT_EQ(Bound, Flags);
    T.uvBrush = false;
}

std::vector<std::string> g_Boxes;

// The UV-set box lists the paint mesh's sets and chooses among them only; its three command
// lines run their commands. The move box keeps showing "[moveto]" and line k moves the selected
// faces to set k. The checker box writes the checker kind.
TEST_F(UVTool, ToolsetUVSetLines) {
    auto *SavedBox = UvSetHooks::ShowModalMessageBox;
    auto SavedInput = comms::cIO::s_InputString;
    // Stands in for the modal box, which would wait for the user: it logs the message, so the test
    // can tell which box was opened, and answers at once.
    UvSetHooks::ShowModalMessageBox = [](const char *Message, const char *, ClassArray<_str> &, unsigned int,
                                         BaseClass *, BaseWidget *, void (*)(int), int) {
        g_Boxes.push_back(Message);
        return 2;
    };
    // Plays the user who types a new name and confirms it.
    comms::cIO::s_InputString = [](int, int, comms::cStr *Text) {
        *Text = "Renamed";
        return true;
    };
    // An empty name and one with a space are included because the box must give each set a line of
    // its own, whatever its name, or the later lines would choose the wrong set.
    for (const char *Name : {"Skin", "", "Two words"}) {
        auto *R = new MRenderTarget;
        R->Name.Assign(Name);
        PMS.RenderTargets.Add(R);
    }
    TwoIslands();
    const int SavedChecker = UV_map_Tool::CheckerType;
    Bar B;
    T.CreateToolset();
    const std::vector<ComboBox *> C = B.Combos();
    ASSERT_EQ(C.size(), 3u);
    std::vector<std::string> Shown;
    for (TextWidget *t : Lines(C[0])) {
        Shown.push_back(t->Text.cpchar());
    }
    EXPECT_EQ(Shown, (std::vector<std::string>{"Skin", "", "Two words", TextManager::GetText("add_new_uvset"),
                                               TextManager::GetText("delete_unused_uvsets"),
                                               TextManager::GetText("rename_curr_uvset")}));
    // The box is bound to the mesh's own field, so choosing a line changes the current set
    // directly and no callback has to copy it.
    EXPECT_EQ(C[0]->Value, &T.Mesh.CurUVSet);
    Lines(C[0])[1]->CallCallbacks(WM_LeftDown);
    EXPECT_EQ(T.Mesh.CurUVSet, 1);
    // Command lines, each run once; none chooses a set.
    Lines(C[0])[3]->CallCallbacks(WM_LeftDown);
    EXPECT_EQ(g_Boxes, (std::vector<std::string>{TextManager::GetText("NEW_UVSET_HINT")})) << "add: the new-set box";
    Lines(C[0])[5]->CallCallbacks(WM_LeftDown);
    // Set 1 was chosen just above, so the rename has to reach the second target. The current set
    // stays at 1 afterwards, because a command line must not store its own position as a set
    // number.
    EXPECT_STREQ(PMS.RenderTargets[1]->Name.cpchar(), "Renamed") << "rename: the current set";
    EXPECT_EQ(T.Mesh.CurUVSet, 1);
    // Moving: faces 0 and 2 go to set 2; the box still shows its first line.
    const std::vector<TextWidget *> Move = Lines(C[1]);
    // The title and three sets. With the title at index 0, set n stands at index n + 1, so
    // pressing Move[3] sends the faces to set 2.
    ASSERT_EQ(Move.size(), 4u);
    EXPECT_STREQ(Move[0]->Text.cpchar(), TextManager::GetText("[moveto]"));
    EXPECT_FALSE(Move[0]->IsVisible());
    T.Mesh.SelFaces.Clear();
    T.Mesh.SelFaces.Add(0), T.Mesh.SelFaces.Add(2);
    Move[3]->CallCallbacks(WM_LeftDown);
    EXPECT_EQ(T.Mesh.Faces[0].uvSet, 2);
    EXPECT_EQ(T.Mesh.Faces[2].uvSet, 2);
    // Face 1 was not selected and keeps set 0, so the move is limited to the selection.
    EXPECT_EQ(T.Mesh.Faces[1].uvSet, 0);
    // The move box is a command and not a setting: after a press it returns to its title, so the
    // same set can be chosen again for other faces.
    EXPECT_EQ(C[1]->Selected, 0);
    // The checker kind.
    Lines(C[2])[2]->CallCallbacks(WM_LeftDown);
    EXPECT_EQ(UV_map_Tool::CheckerType, 2);
    // The checker kind is static and not among the fields the fixture saves, and the two hooks are
    // global as well, so the test restores them itself.
    UV_map_Tool::CheckerType = SavedChecker;
    UvSetHooks::ShowModalMessageBox = SavedBox;
    comms::cIO::s_InputString = SavedInput;
    g_Boxes.clear();
}

} // namespace
