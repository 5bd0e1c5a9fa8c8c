// The retopology tool: its modes and quick-panel positions, the command lists, the statistics
// line, the options bar per mode, the "Retopo" menu and the pop-up lines, the saved chunk on
// its own and through the scene file, the ".mesh" store, activation and registration.
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/core/BinStream.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/Enumerator.h"
#include "app/retopo/RetopoTool.h"
#include "app/scene/SceneFile.h"
#include "app/shell/MenuServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolHooks.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"
#include "comms/core/cHookRegistry.h"
#include "comms/platform/cLog.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/app/retopo/StreamBytes.h"
#include "tests/app/scene/SceneFixture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using comms::cVec3;

namespace {

// Returns what StoreInfo writes as a string, so two meshes can be compared by value and a test can
// take a before-and-after print of one mesh. The size is passed explicitly, because the bytes may
// hold zeros.
std::string Stream(ClusteredMesh &M) {
    MemoryBinStream S;
    M.StoreInfo(S);
    return std::string(reinterpret_cast<const char *>(S.GetData()), S.Size());
}

std::string Bytes(MemoryBinStream &S) { return std::string(reinterpret_cast<const char *>(S.GetData()), S.Size()); }

// A quad and a hexagon side by side, apart.
retopotest::Shape QuadAndHexagon() {
    // The hexagon has radius 1 around x = 4, so it spans x from 3 to 5 and shares no vertex with
    // the quad, which ends at x = 1. The vertices number 4 + 6 = 10 and the faces split into 2 + 4
    // = 6 triangles; the statistics test depends on these numbers.
    retopotest::Shape S;
    S.P = {cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(1, 1, 0), cVec3(0, 1, 0)};
    for (int k = 0; k < 6; k++) {
        const float a = float(k) * 3.14159265f / 3.0f;
        S.P.push_back(cVec3(4.0f + std::cos(a), std::sin(a), 0));
    }
    S.F = {{0, 1, 2, 3}, {4, 5, 6, 7, 8, 9}};
    return S;
}

// Replaces every "{Key}" of Pattern by the text of Key; colour tags stay.
std::string Texts(std::string Pattern) {
    // The loop header has no step: each branch has to move At forward itself, or the same brace
    // would be found again. Patterns must close every brace they open.
    for (size_t At = 0; (At = Pattern.find('{', At)) != std::string::npos;) {
        const size_t End = Pattern.find('}', At);
        const std::string Key = Pattern.substr(At + 1, End - At - 1);
        if (Key == "C" || Key == "CG" || Key == "CY") {
            // A colour tag stays in the text, so the search goes on from its closing brace.
            At = End;
            continue;
        }
        const std::string Text = TextManager::GetText(Key.c_str());
        // The replaced range takes in both braces: in "{Faces}: 2" they stand at 0 and 6, so 6 - 0
        // + 1 = 7 characters go.
        Pattern.replace(At, End - At + 1, Text);
        // Steps over the inserted text, so that a brace inside a translation is not taken for
        // another key.
        At += Text.size();
    }
    return Pattern;
}

// The options bar's live controls as "kind what" lines: checkers by key with their exclusive
// group, combo boxes by hint text with their line count, sliders and texts by hint text, and
// separators.
std::vector<std::string> Record(BaseWidget &Bar) {
    std::vector<std::string> Out;
    for (int i = 0; i < Bar.SubWidgets.Count(); i++) {
        BaseWidget *w = Bar.SubWidgets[i];
        // A destroyed control can stay in the list, marked dead, until the dead widgets are swept;
        // it must not count as part of the bar.
        if (w == nullptr || w->IsDead()) {
            continue;
        }
        // The order of the casts matters: a TextWidget with a CheckValue is a checker, and only
        // the TextWidgets left over become "text" lines. A widget of none of these kinds leaves no
        // line, so an unexpected kind would not show up in the comparison.
        if (auto *c = dynamic_cast<ComboBox *>(w)) {
            Out.push_back(std::string("combo ") + c->Hint.cpchar() + " " + std::to_string(c->GetElmCount()));
        } else if (auto *s = dynamic_cast<SimpleSlider *>(w)) {
            Out.push_back(std::string("slider ") + s->Hint.cpchar());
        } else if (auto *f = dynamic_cast<FrameWidget *>(w); f != nullptr && f->FrameTexture == -256) {
            Out.push_back("|");
        } else if (auto *t = dynamic_cast<TextWidget *>(w); t != nullptr && t->CheckValue != nullptr) {
            // The first character of the name is skipped and group 0 adds no suffix. A checker in
            // group 3 thus reads "check TweakVerts g3", one without a group "check AutoSnap".
            Out.push_back(std::string("check ") + (t->Name.cpchar() + 1) +
                          (t->RadioGroup != 0 ? " g" + std::to_string(t->RadioGroup) : ""));
        } else if (auto *t = dynamic_cast<TextWidget *>(w)) {
            Out.push_back(std::string("text ") + t->Hint.cpchar());
        }
    }
    return Out;
}

// The lines of a menu's frame, by key text, "-" for separators.
std::vector<std::string> Lines(TextMenu &m) {
    // A menu without a frame gives an empty list, not a failure. Text widgets with no text are
    // left out, while any other live widget counts as a separator.
    std::vector<std::string> Out;
    BaseWidget *Frame = m.Frame;
    for (int i = 0; Frame != nullptr && i < Frame->SubWidgets.Count(); i++) {
        BaseWidget *w = Frame->SubWidgets[i];
        if (auto *t = dynamic_cast<TextWidget *>(w)) {
            if (t->Text.cpchar() != nullptr && t->Text.cpchar()[0] != 0) {
                Out.push_back(t->Text.cpchar());
            }
        } else if (w != nullptr && !w->IsDead()) {
            Out.push_back("-");
        }
    }
    return Out;
}

// GoogleTest builds a new fixture for each test, so T starts with its constructor's values each
// time. What carries over between tests is the static state, which SetUp and TearDown put in
// order.
class Retopo : public ::testing::Test {
protected:
    void SetUp() override {
        // A registered UV tool a program left active would take the stored mesh from T.
        BasicTool::DeactivateAll();
        // The mask belongs to the class, not to T, and the options bar depends on it; each test
        // starts without symmetry and the value found here goes back in TearDown.
        SavedSymm = GeneralPen::SymmetryMask;
        GeneralPen::SymmetryMask = 0;
        // Makes T the tool that the static UV code regards as last used. TearDown has to undo
        // this, since T goes away with the fixture.
        UV_map_Tool::LastActive = &T;
        PMS.Clear(true);
    }
    void TearDown() override {
        GeneralPen::SymmetryMask = SavedSymm;
        // Neither static pointer may keep the address of a tool that belonged to a test. This runs
        // before T is destroyed and also covers a test that pointed LastActive at a tool of its
        // own.
        UV_map_Tool::LastActive = nullptr;
        UV_map_Tool::RetopoInstance = nullptr;
        PMS.Clear(true);
    }
    RetopoTool T;
    int SavedSymm = 0;
};

} // namespace

TEST_F(Retopo, FixedAnswersAndConstructorValues) {
    EXPECT_STREQ(T.GetClassName(), "RetopoTool");
    EXPECT_EQ(T.GetPriory(), 14.5f);
    EXPECT_EQ(T.GetIconInfo().Index, 23);
    EXPECT_STREQ(T.GetPageID(), "Retopo");
    EXPECT_STREQ(T.GetHint(), "RetopoTool");
    EXPECT_STREQ(T.GetMessage(), "RetopoTool");
    EXPECT_EQ(T.GetQuickPanelWidth(), 2);
    EXPECT_EQ(unsigned(T.GetSaveMagic()), retopotest::TagWord("RTP1"));
    _str Name, Ext;
    T.GetAutostoreData(Name, Ext);
    EXPECT_STREQ(Name.cpchar(), "Retopo");
    EXPECT_STREQ(Ext.cpchar(), "mesh");
    EXPECT_FALSE(T.Activated);
    EXPECT_TRUE(T.DrawSceneUnderMesh);
    EXPECT_TRUE(T.Mesh.RetopoMode);
    EXPECT_EQ(T.UV_WorkMode, 3);
    EXPECT_TRUE(T.TweakVerts && T.SoftSplines);
    EXPECT_FALSE(T.TweakFaces || T.TweakEdges || T.TweakEdgeLoops || T.TweakEdgeRings);
    EXPECT_FALSE(RetopoTool::MergeOnlySelected);
    EXPECT_FALSE(rtp_push_ss);
    // The order in which NextMode walks the modes. It has 14 entries: modes 0 and 15 are not in
    // it, which is why stepping from either leads nowhere.
    EXPECT_EQ(std::vector<int>(RetopoTool::tpidx, RetopoTool::tpidx + 14),
              (std::vector<int>{3, 13, 4, 14, 12, 7, 5, 9, 10, 8, 6, 11, 1, 2}));
    // Both start values differ from a cleared state, so the checks tell that the call resets the
    // flag itself and leaves the spacing as it was handed in.
    bool Check = true;
    float Spacing = 7;
    T.CheckSpacing(Check, Spacing);
    EXPECT_FALSE(Check);
    EXPECT_EQ(Spacing, 7.0f);
}

// NextMode, the quick panel's positions and the answers that follow the mode.
TEST_F(Retopo, ModesAndPositions) {
    struct Step {
        int Mode, Step, Expected;
        const char *Why;
    };
    // The step works on the place in the cycle, not on the mode number. Mode 3 is at place 0 of
    // 14, so -15 steps give -15 + 28 = 13, the last place, which holds mode 2. C++'s remainder
    // keeps the sign (-15 % 14 is -1), so a negative step needs wrapping of its own.
    const Step Steps[] = {
        {2, 1, 3, "the cycle wraps from its last mode to its first"},
        {3, -1, 2, "and back"},
        {3, 1, 13, "the next in the cycle"},
        {11, 2, 2, "two steps"},
        {3, -15, 2, "steps past a whole cycle"},
        {15, 1, 15, "caps are outside the cycle"},
        {0, -1, 0, "the island mode is outside the cycle"},
    };
    for (const Step &s : Steps) {
        T.UV_WorkMode = s.Mode;
        // The answer is 1 even for the rows where the mode stays as it was, so it does not tell
        // whether a step took place.
        EXPECT_EQ(T.NextMode(s.Step), 1);
        EXPECT_EQ(T.UV_WorkMode, s.Expected) << s.Why;
    }
    // The quick panel's order is the cycle of NextMode with mode 15 put in at position 4, hence 15
    // positions against 14 cycle entries. The two orders must be changed together.
    const int Modes[15] = {3, 13, 4, 14, 15, 12, 7, 5, 9, 10, 8, 6, 11, 1, 2};
    for (int p = 0; p < 15; p++) {
        // Mode 0 has no position, so a call that did nothing could not pass for any row.
        T.UV_WorkMode = 0;
        T.ActivateEnumMode(p);
        EXPECT_EQ(T.UV_WorkMode, Modes[p]) << p;
        EXPECT_EQ(T.GetActiveEnumMode(), p) << p;
    }
    T.UV_WorkMode = 6;
    // 15 is the first number past the last position, and -1 lies just before the first. A bad
    // position leaves the current mode alone and does not fall back to a default.
    for (int Bad : {15, -1, 100}) {
        T.ActivateEnumMode(Bad);
        EXPECT_EQ(T.UV_WorkMode, 6) << Bad;
    }
    T.UV_WorkMode = 0;
    // Position 0 is therefore ambiguous: mode 3 answers it as well as a mode that has no place in
    // the panel.
    EXPECT_EQ(T.GetActiveEnumMode(), 0) << "no position: the first";

    Enumerator *E = T.GetSubModesEnum();
    ASSERT_NE(E, nullptr);
    // The entries follow the same positions as Modes above: entry 4 names the caps, which are mode
    // 15. The u suffix selects the lookup by number, since a plain 0 converts to a pointer just as
    // readily.
    EXPECT_STREQ(E->Get(0u), "TopToolAddPolygones");
    EXPECT_STREQ(E->Get(4u), "TopToolAddCaps");
    EXPECT_STREQ(E->Get(7u), "TopToolDeletePolygones");
    EXPECT_STREQ(E->Get(14u), "TopToolMarkEdgeLoops");
    // Looking up by text gives ~0u when there is no such entry, so this shows that "*Tweak" cannot
    // be picked as a mode.
    EXPECT_EQ(E->Get("*Tweak"), ~0u);

    struct Answer {
        int Mode;
        bool Rect, Shift, Additive, FreeVerts, Caps;
    };
    // Mode 2 stands for a UV mode and mode 0 for the island mode; modes 12 to 15 each switch on
    // one special permission. Drawing in free space has no column because it is expected in mode
    // 12 alone.
    const Answer Answers[] = {{0, true, false, false, false, false},  {2, true, false, false, false, false},
                              {3, false, false, false, false, false}, {12, false, true, false, false, false},
                              {13, true, false, true, false, false},  {14, false, false, false, true, false},
                              {15, false, false, false, false, true}};
    for (const Answer &a : Answers) {
        T.UV_WorkMode = a.Mode;
        EXPECT_EQ(T.AllowRectSelection(), a.Rect) << a.Mode;
        EXPECT_EQ(T.ForceShiftConstraint(), a.Shift) << a.Mode;
        EXPECT_EQ(T.AllowAdditiveSelection(), a.Additive) << a.Mode;
        EXPECT_EQ(T.AllowAddFreeVerts(), a.FreeVerts) << a.Mode;
        EXPECT_EQ(T.AllowCapHoles(), a.Caps) << a.Mode;
        EXPECT_EQ(T.CanDrawInFreeSpace(), a.Mode == 12) << a.Mode;
    }
}

// Which elements each mode lets the cursor select, by the tweak kinds.
TEST_F(Retopo, SelectableElementsByMode) {
    // Mind the order of the columns: the first group begins with vertices and then edges, the
    // second with edges and then vertices.
    struct Row {
        int Mode;
        bool Verts, Edges, Faces, Loops, Rings;
        bool Edges2, Verts2, Faces2;
    };
    // Second triple: TweakEdges and TweakFaces on, TweakVerts off.
    const Row Rows[] = {
        {1, false, true, false, false, false, true, false, false},
        {3, true, true, false, false, false, true, true, false},
        {5, false, false, true, false, false, false, false, true},
        {6, true, false, false, false, false, true, false, true},
        {8, false, true, false, false, true, true, false, false},
        {12, true, false, false, false, false, false, true, false},
        {13, true, false, false, false, false, true, false, true},
        {14, true, false, false, false, false, false, true, false},
    };
    // Only modes 6 and 13 follow the tweak switches: their answers move from vertices to edges and
    // faces between the two groups. The other modes listed give the same answers under both
    // settings, for example mode 3, which allows vertices and edges but no faces either way.
    for (const Row &r : Rows) {
        T.UV_WorkMode = r.Mode;
        // All three switches are set again, because the preceding row left them the other way
        // round.
        T.TweakVerts = true, T.TweakEdges = T.TweakFaces = false;
        EXPECT_EQ(T.AllowSelVerts(), r.Verts) << r.Mode;
        EXPECT_EQ(T.AllowSelEdges(), r.Edges) << r.Mode;
        EXPECT_EQ(T.AllowSelFaces(), r.Faces) << r.Mode;
        EXPECT_EQ(T.AllowSelEdgeLoops(), r.Loops) << r.Mode;
        EXPECT_EQ(T.AllowSelEdgeRings(), r.Rings) << r.Mode;
        T.TweakVerts = false, T.TweakEdges = T.TweakFaces = true;
        EXPECT_EQ(T.AllowSelEdges(), r.Edges2) << r.Mode;
        EXPECT_EQ(T.AllowSelVerts(), r.Verts2) << r.Mode;
        EXPECT_EQ(T.AllowSelFaces(), r.Faces2) << r.Mode;
    }
    // TweakFaces is still on from the table, yet mode 3 refused faces there with no point placed.
    // The change seen here therefore comes from the number of points: none or one refuses faces,
    // two allow them.
    T.UV_WorkMode = 3;
    T.NewPoly.Add(uv_NewVert{});
    EXPECT_FALSE(T.AllowSelFaces()) << "one point of a new polygon";
    T.NewPoly.Add(uv_NewVert{});
    EXPECT_TRUE(T.AllowSelFaces()) << "two points";
}

// The list of the quick panel by state: its enumeration and the entry behind each number.
TEST_F(Retopo, CommandListsByState) {
    struct Row {
        int Mode;
        bool Edges, Faces;
        const char *List;
        unsigned int Number;
        const char *Command;
    };
    // In mode 13 edges win over faces when both are on, and with neither the general list applies.
    // The other modes ignore the switches: mode 12 has the stroke list and mode 4 the general one
    // even with both on.
    const Row Rows[] = {
        {13, true, true, "RETOPOCMD_EDGE", 1, "seSpin"},
        {13, true, false, "RETOPOCMD_EDGE", 10, "seBevel"},
        {13, false, true, "RETOPOCMD_FACE", 2, "sfClone"},
        {13, false, false, "RETOPOCMD", 3, "SnapRT"},
        {12, true, true, "RETOPOCMD_STROKES", 2, "DelStroke"},
        {4, true, true, "RETOPOCMD", 7, "ApplyTSym"},
        {15, false, false, "RETOPOCMD", 0, "sfTransform"},
        {1, false, false, "RTPUV4", 0, "ClearEdges"},
    };
    for (const Row &r : Rows) {
        T.UV_WorkMode = r.Mode;
        T.TweakEdges = r.Edges, T.TweakFaces = r.Faces;
        Enumerator *E = T.GetExtraCommandsEnum();
        ASSERT_NE(E, nullptr) << r.List;
        // Compares addresses: the tool must hand out the shared enumeration registered under this
        // name, not a copy of it.
        EXPECT_EQ(E, ENUM.Get(r.List)) << r.Mode << " " << r.List;
        EXPECT_STREQ(E->Get(r.Number), r.Command) << r.List;
        EXPECT_EQ(E->Get("*Commands"), ~0u) << r.List;
    }
    EXPECT_EQ(ENUM.Get("RETOPOCMD_EDGE")->GetAmount(), 12);
    EXPECT_EQ(ENUM.Get("RETOPOCMD_FACE")->GetAmount(), 8);
    EXPECT_EQ(ENUM.Get("RETOPOCMD")->GetAmount(), 9);
    // Numbers without an entry do nothing.
    T.UV_WorkMode = 13;
    // Mode 13 with edges on makes the edge list the current one. No expectation follows the two
    // calls; the test is that they return.
    T.TweakEdges = true;
    T.ActivateExtraCommand(11);
    T.ActivateExtraCommand(-1);
}

// One quad and one hexagon: 2 faces, no triangle, 1 quad, 1 n-gon, 6 triangles in all; the
// selected-faces form counts the selection and shows it in yellow.
TEST_F(Retopo, StatisticsLine) {
    retopotest::Load(T.Mesh, QuadAndHexagon());
    // This estimate is the number shown in green inside the brackets; the count before it is 0
    // because the mesh has no UV vertices yet.
    T.Mesh.EstimatedUVVerts = 12;
    // The buffer starts with text to show that CollectInfo appends to it. That is also why the
    // test empties it by hand before each later call.
    char Text[2048] = "Face: 3";
    T.CollectInfo(Text);
    EXPECT_EQ(std::string(Text),
              "Face: 3" + Texts("{Faces}: 2 [0 {Triangles}, 1 {Quads}, 1 {NGons}] {Verts}: 10  {UV-verts}: 0 "
                                "[{CG}12{C}] {Triangles}: 6"));
    // Selects the hexagon and hides it as well. A face with n corners counts as n - 2 triangles,
    // so the selection gives 6 - 2 = 4, while the vertex figure stays that of the whole mesh.
    T.Mesh.SelFaces.Add(1);
    T.Mesh.Faces[1].visible = 0;
    Text[0] = 0;
    T.CollectInfo(Text);
    EXPECT_EQ(std::string(Text), Texts("{CY}{Faces}: 1 [0 {Triangles}, 0 {Quads}, 1 {NGons}]{C} {Verts}: 10  "
                                       "{UV-verts}: 0 [{CG}12{C}] {CY}{Triangles}: 4{C}"))
        << "a selected face counts hidden or not";
    // Hidden faces leave the whole-mesh line; a freed vertex leaves the vertex count.
    T.Mesh.SelFaces.Clear();
    // Vertex 9 is the hexagon's last one: it keeps its slot but is listed as free, so the line
    // shows 10 - 1 = 9. With the hexagon still hidden only the quad is left, with 2 triangles.
    T.Mesh.FreeVerts.Add(9);
    Text[0] = 0;
    T.CollectInfo(Text);
    EXPECT_EQ(std::string(Text), Texts("{Faces}: 1 [0 {Triangles}, 1 {Quads}, 0 {NGons}] {Verts}: 9  {UV-verts}: 0 "
                                       "[{CG}12{C}] {Triangles}: 2"));
    // Without a buffer the call has to return and write nothing.
    T.CollectInfo(nullptr);
}

// The options bar, control by control, per mode.
TEST_F(Retopo, ToolsetPerMode) {
    BaseWidget Bar;
    BaseWidget *Kept = PenInterface::Toolset;
    // CreateToolset fills whatever bar this static pointer names, so the test puts its own there.
    // The kept pointer has to be back before Bar goes out of scope.
    PenInterface::Toolset = &Bar;
    // These two controls open the bar in the tool modes, while the UV mode 1 has no snapping at
    // all. The radius slider is left out of Common because only some modes show it, between the
    // two groups.
    const std::vector<std::string> Snap = {"check AutoSnap", "combo {SnappingMethod_HINT} 3"};
    const std::vector<std::string> Common = {"slider {RetopoExtrusion_HINT}", "slider {ViewBias_HINT}"};
    auto Join = [](std::vector<std::vector<std::string>> Parts) {
        std::vector<std::string> Out;
        for (auto &p : Parts) {
            Out.insert(Out.end(), p.begin(), p.end());
        }
        return Out;
    };
    struct Row {
        int Mode;
        int Symmetry;
        std::vector<std::string> Expected;
    };
    // A "g3" suffix marks switches that exclude each other, as in modes 6 and 13. The ring and
    // loop switches of modes 9 and 11 have no group, so they can be set independently. Only the
    // row of mode 15 turns symmetry on, and it gains the two symmetry controls.
    const std::vector<Row> Rows = {
        {3, 0, Join({Snap, {"slider {PEN_RADIUS_HINT}"}, Common})},
        {4, 0,
         Join({Snap, Common,
               {"|", "text {EdgeExtrudeMethod_HINT}", "combo {EdgeExtrudeMethod_HINT} 4", "slider {SnapForce_HINT}"}})},
        {6, 0,
         Join({Snap, {"slider {PEN_RADIUS_HINT}"}, Common,
               {"|", "check TweakVerts g3", "check TweakFaces g3", "check TweakEdges g3", "check TweakEdgeLoops g3",
                "check TweakEdgeRings g3"}})},
        {7, 0, Join({Snap, {"slider {PEN_RADIUS_HINT}"}, Common, {"|", "check KeepEdgesWhileSmoothing"}})},
        {9, 0, Join({Snap, Common, {"|", "check TweakEdgeRings", "check TweakEdgeLoops"}})},
        {11, 0, Join({Snap, Common, {"|", "check TweakEdgeLoops"}})},
        {12, 0,
         Join({Snap, Common,
               {"|", "check SoftSplines", "slider {NumCylinderSegments_HINT}", "slider {AutoSplineDencitys_HINT}"}})},
        {13, 0,
         Join({Snap, {"slider {PEN_RADIUS_HINT}"}, Common,
               {"|", "check TweakVerts g3", "check TweakEdges g3", "check TweakFaces g3"}})},
        {15, 1, Join({Snap, Common, {"|", "check InvSymmDirection", "slider {SymmSnapValue_HINT}"}})},
        // The UV-set box: the one set, a separator and three commands; the move box: its hidden
        // "[moveto]" line and the set.
        {1, 0,
         Join({{"combo {UVSET_HINT} 5", "combo {UVMOVE_HINT} 1", "check uvVerts g123", "check uvEdges g123",
                "check uvFaces g123", "check uvBody g123", "check uvBrush g123", "check uvTweak g123", "|",
                "check uvSelect", "check uvManipulate", "|", "combo {UV_CHECKER_HINT} 4", "slider {PEN_RADIUS_HINT}"},
               Common})},
    };
    for (const Row &r : Rows) {
        // Clears the preceding row's controls and then sweeps the dead ones, so that each mode is
        // recorded from an empty bar.
        Bar.DestroySubWidgets();
        Widgets::DestroyDeadWidgets();
        T.UV_WorkMode = r.Mode;
        GeneralPen::SymmetryMask = r.Symmetry;
        T.CreateToolset();
        std::vector<std::string> Expected;
        for (const std::string &e : r.Expected) {
            // The hints are translated while the test runs, so the comparison holds in whatever
            // language the texts are loaded.
            Expected.push_back(Texts(e));
        }
        EXPECT_EQ(Record(Bar), Expected) << "mode " << r.Mode;
    }
    // Pixels and scene units show as they are, not as percentages, at their defaults.
    Bar.DestroySubWidgets();
    Widgets::DestroyDeadWidgets();
    // Mode 4 with symmetry on shows all four sliders of interest in one bar: extrusion, view bias,
    // snap force and the symmetry snap.
    T.UV_WorkMode = 4;
    GeneralPen::SymmetryMask = 1;
    // The class-wide values at the program's defaults (other tests of the binary change them).
    const float KeptBias = UV_map_Tool::ViewBias, KeptSnap = AppOptions::SymmSnapValue;
    UV_map_Tool::ViewBias = 3.0f, AppOptions::SymmSnapValue = 0.4f;
    T.CreateToolset();
    // Keyed by hint, so the order of the sliders is of no account, but comparing whole maps still
    // fails on a missing or an additional one.
    std::map<std::string, std::string> Shown;
    for (int i = 0; i < Bar.SubWidgets.Count(); i++) {
        if (auto *s = dynamic_cast<SimpleSlider *>(Bar.SubWidgets[i]); s != nullptr && !s->IsDead()) {
            char Text[32];
            s->ValueText(Text, sizeof Text);
            Shown[s->Hint.cpchar()] = Text;
        }
    }
    // The values go back only after every ValueText call, since the texts are made from the values
    // current at that moment.
    UV_map_Tool::ViewBias = KeptBias, AppOptions::SymmSnapValue = KeptSnap;
    const std::map<std::string, std::string> Want = {{Texts("{SnapForce_HINT}"), "45"},
                                                     {Texts("{ViewBias_HINT}"), "3.00"},
                                                     {Texts("{RetopoExtrusion_HINT}"), "0"},
                                                     {Texts("{SymmSnapValue_HINT}"), "0.40"}};
    EXPECT_EQ(Shown, Want);
    GeneralPen::SymmetryMask = 0;
    // The set was made while the row for mode 1 built its bar; the fixture's mesh had none loaded.
    ASSERT_EQ(T.Mesh.UVSets.Count(), 1) << "the UV modes make a default UV set";
    EXPECT_STREQ(T.Mesh.UVSets[0]->Name.cpchar(), "Default");
    // The bar is emptied and swept while it is still the current one, and only then does the
    // program's own bar return.
    Bar.DestroySubWidgets();
    Widgets::DestroyDeadWidgets();
    PenInterface::Toolset = Kept;
}

// Builds the menu with and without the Ptex commands and compares it line by line, so a new, moved
// or renamed entry has to be entered here too. Without Ptex the menu has 28 lines counting
// separators, with it 32.
TEST_F(Retopo, RetopoMenuLines) {
    for (bool Ptex : {false, true}) {
        PenInterface::AllowPtex = Ptex;
        BaseWidget Bar;
        // Places the header at x = 40. The answer is the width used up, the header's own plus a
        // gap of 4, which lets a caller add it to x for the next header.
        const int Used = T.CreateCustomMenu(&Bar, 40);
        ASSERT_EQ(Bar.SubWidgets.Count(), 1);
        auto *Header = dynamic_cast<TextWidget *>(Bar.SubWidgets[0]);
        ASSERT_NE(Header, nullptr);
        EXPECT_STREQ(Header->Text.cpchar(), TextManager::GetText("Retopo"));
        EXPECT_EQ(Header->X, 40.0f);
        EXPECT_EQ(Header->Height, float(PenInterface::MenuHeight - PenInterface::ToolsetHeight));
        EXPECT_EQ(Used, int(Header->Width) + 4);
        TextMenu *m = nullptr;
        // The menu is a child of its header, possibly not the first one, so the children are
        // searched by type.
        for (int i = 0; i < Header->SubWidgets.Count() && m == nullptr; i++) {
            m = dynamic_cast<TextMenu *>(Header->SubWidgets[i]);
        }
        ASSERT_NE(m, nullptr);
        std::vector<std::string> Expected;
        // Turns keys into the texts that Lines returns; "-" passes through untranslated because
        // Lines writes separators that way.
        auto Add = [&Expected](std::initializer_list<const char *> Keys) {
            for (const char *k : Keys) {
                Expected.push_back(std::strcmp(k, "-") == 0 ? "-" : TextManager::GetText(k));
            }
        };
        Add({"ImportRawMesh", "ExportRawMesh", "ExportSelected", "UseCurrMesh", "-", "SelectFaces", "-", "Unwrap",
             "Close_Holes", "ClearTopoMesh", "ApplyTopoSubdiv", "ApplyTopoSmooth", "ApplyTopoSymm",
             "ApplyTopoSymmCurr", "BakeTexture", "-", "MergeSelectedOnly", "MergeCoarsedMesh"});
        // The group brings its own leading separator, so leaving it out does not put two
        // separators in a row.
        if (Ptex) {
            Add({"-", "MergeIntoScenePtex", "MergeHullIntoScenePtex", "MergePatchIntoScenePtex"});
        }
        Add({"-", "MergeIntoScene", "MergeHullIntoScene", "MergePatchIntoScene", "-", "MergeForDPNM",
             "MergePatchIntoSceneDP", "-", "STORE_RETOPO_MESH", "RESTORE_RETOPO_MESH"});
        EXPECT_EQ(Lines(*m), Expected) << "Ptex " << Ptex;
        // Without a bar nothing is built and no width is used.
        EXPECT_EQ(T.CreateCustomMenu(nullptr, 0), 0);
    }
    PenInterface::AllowPtex = false;
}

// The retopology lines go only into the menu named exactly "Popups"; the voxel tool's entries
// follow them there.
TEST_F(Retopo, PopupLines) {
    // The near misses rule out a match by prefix, by length or without regard to case.
    for (const char *Name : {"Popups", "Popups2", "Popup", "", "popups"}) {
        TextMenu M;
        T.CreateToolSpecificWindows(&M, Name);
        const std::vector<std::string> Got = Lines(M);
        if (std::string(Name) == "Popups") {
            // Stops the test before the list is indexed, should the menu have fewer lines.
            ASSERT_GE(Got.size(), 3u);
            EXPECT_EQ(Got[0], TextManager::GetText("RetopoGroups"));
            EXPECT_EQ(Got[1], TextManager::GetText("UV_PREV"));
            EXPECT_EQ(Got[2], TextManager::GetText("VoxTree")) << "the voxel tool's lines follow";
        } else {
            EXPECT_TRUE(Got.empty()) << Name;
        }
    }
    T.CreateToolSpecificWindows(nullptr, "Popups");
    // The voxel tool made its shaders window for "Popups": it must not show in a later program.
    if (BaseWidget::IsLive(VoxelSculptTool::ShadersMenu)) {
        VoxelSculptTool::ShadersMenu->Destroy();
        Widgets::DestroyDeadWidgets();
    }
}

// A label is the translated lead, a space and the mode's name. Mode 15 has no name here and 16 and
// -1 are out of range: all three give the lead alone, with its space still at the end.
TEST_F(Retopo, WorkModeLabels) {
    const std::string Lead = std::string(TextManager::GetText("RTPWorkMode")) + " ";
    EXPECT_EQ(RetopoTool::WorkModeLabel(0), Lead + TextManager::GetText("MARK_CLUSTERS"));
    EXPECT_EQ(RetopoTool::WorkModeLabel(4), Lead + TextManager::GetText("TopToolAddQuads"));
    EXPECT_EQ(RetopoTool::WorkModeLabel(15), Lead);
    EXPECT_EQ(RetopoTool::WorkModeLabel(16), Lead);
    EXPECT_EQ(RetopoTool::WorkModeLabel(-1), Lead);
}

// The chunk is the mesh stream and the strokes' block back to back.
TEST_F(Retopo, SavedChunkBytes) {
    retopotest::Load(T.Mesh, QuadAndHexagon());
    // Done before the reference stream is taken, so that stream and the chunk describe the same
    // state of the mesh.
    T.ExpandClusters();
    auto *L = new OneDrawnStroke;
    L->points.Add(OneDrawnPoint{cVec3(1, 2, 3), cVec3(0, 0, -1)});
    L->startVertex = 2;
    L->finished = 1;
    T.Lines.strokes.Add(L);
    const std::string Mesh = Stream(T.Mesh);
    MemoryBinStream Chunk;
    T.SaveData(Chunk);
    using namespace retopotest;
    // The expected block is spelled out word by word, so any change of the saved layout fails
    // here. The six floats are the one point's position 1, 2, 3 and its second vector 0, 0, -1.
    const std::string Strokes = Tag("DRLN") + Words({1, 1, 2, 0xFFFFFFFFu, 0, 1, 0}) + Float(1) + Float(2) +
                                Float(3) + Float(0) + Float(0) + Float(-1) + Word(0);
    ASSERT_EQ(Mesh.substr(0, 4), Tag("CLMS"));
    EXPECT_EQ(Bytes(Chunk), Mesh + Strokes);

    RetopoTool U;
    MemoryBinStream In;
    // Loading reads from a copy, so Chunk stays available for the damaged stream below.
    In.Write(Chunk.GetData(), Chunk.Size());
    U.LoadData(In);
    EXPECT_EQ(Stream(U.Mesh), Mesh);
    ASSERT_EQ(U.Lines.strokes.Count(), 1);
    EXPECT_EQ(U.Lines.strokes[0]->startVertex, 2);
    // A damaged mesh stream changes nothing.
    MemoryBinStream Bad;
    // Twelve bytes reach past the mesh's four-byte tag but cut off its contents. U already holds a
    // mesh and a stroke, so the check is that a failed load replaces neither, not even in part.
    Bad.Write(Chunk.GetData(), 12);
    U.LoadData(Bad);
    EXPECT_EQ(Stream(U.Mesh), Mesh);
    EXPECT_EQ(U.Lines.strokes.Count(), 1);
}

// Through the scene file: the chunk is stored under "RTP1", and reopening the scene brings mesh
// and strokes back and drops a two-corner face, which is no polygon.
TEST_F(Retopo, ChunkThroughTheSceneFile) {
    retopotest::Shape S = QuadAndHexagon();
    // Saving keeps this face, so it is part of Golden below; it is dropped on loading.
    S.F.push_back({0, 2});
    retopotest::Load(T.Mesh, S);
    auto *L = new OneDrawnStroke;
    L->points.Add(OneDrawnPoint{cVec3(1, 2, 3), cVec3(0, 0, 1)});
    T.Lines.strokes.Add(L);
    MemoryBinStream Golden;
    T.SaveData(Golden);
    // The list of tools is shared by the whole program. It is copied and then reduced to T, so
    // that the chunk in the file can only come from T, and it is put back at the end.
    std::vector<BasicTool *> Saved;
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        Saved.push_back(BasicTool::Tools[i]);
    }
    BasicTool::Tools.Clear();
    BasicTool::InstallTool(&T, "RetopoTool");
    Tools_InstallHooks();
    // Answers any message box with "ignore", since nobody is there to close one during a test run.
    comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return int(comms::cLog::DialogIgnore); };
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("retopo.pmb");
    {
        PolyMesh m;
        scenetest::BuildScene(m, false);
        ASSERT_TRUE(m.SaveMesh(Path.c_str()));
    }
    const std::string File = pelmtest::ReadFile(Path);
    const scenetest::Chunk *C = nullptr;
    const std::vector<scenetest::Chunk> List = scenetest::Chunks(File);
    C = scenetest::Find(List, retopotest::TagWord("RTP1"));
    ASSERT_NE(C, nullptr);
    // The payload has to match SaveData byte for byte: the scene file adds nothing inside the
    // chunk.
    EXPECT_EQ(C->Payload, Bytes(Golden));
    // Empties T first, so that what is found afterwards can only have come from the file.
    T.Mesh.Clear();
    T.Lines.Clear();
    {
        PolyMesh m;
        ASSERT_TRUE(LoadSceneFromMemory(m, File.data(), File.size(), Path.c_str()));
    }
    EXPECT_EQ(T.Lines.strokes.Count(), 1);
    char Text[1024] = "";
    T.CollectInfo(Text);
    // Compares just the start of the line, up to the bracket: three faces were saved and two are
    // to remain.
    EXPECT_EQ(std::string(Text).substr(0, std::strlen(Texts("{Faces}: 2 [").c_str())), Texts("{Faces}: 2 ["))
        << "the two-corner face went: " << Text;
    // T must be out of the shared list before the fixture destroys it; the tools that were there
    // return in their old order.
    BasicTool::Tools.Clear();
    for (BasicTool *t : Saved) {
        BasicTool::Tools.Add(t);
    }
    SceneFile_Services::ResetAll();
}

// A latitude-longitude sphere of radius 1 whose poles are rings of coincident vertices and
// whose seam is doubled: every face a quad, as a user's imported model may be.
retopotest::Shape PoleRingSphere(int Segments) {
    retopotest::Shape S;
    // Each ring has one vertex more than it has segments, because the last column repeats the
    // place of the first. With 24 segments that gives 25 * 25 = 625 vertices and 24 * 24 = 576
    // faces.
    const int Row = Segments + 1;
    for (int i = 0; i <= Segments; i++) {
        const float Theta = 3.14159265f * float(i) / float(Segments);
        for (int j = 0; j <= Segments; j++) {
            const float Phi = 2.0f * 3.14159265f * float(j) / float(Segments);
            S.P.push_back(cVec3(std::sin(Theta) * std::cos(Phi), std::cos(Theta), std::sin(Theta) * std::sin(Phi)));
        }
    }
    for (int i = 0; i < Segments; i++) {
        for (int j = 0; j < Segments; j++) {
            // The index of ring i, column j. With 24 segments the first face gets the corners 0,
            // 1, 26, 25: along the ring, down to the next and back. In the top ring the first two
            // lie on the same point, so a load that welds or tidies would change the face.
            const unsigned a = unsigned(i * Row + j);
            S.F.push_back({a, a + 1, a + 1 + unsigned(Row), a + unsigned(Row)});
        }
    }
    return S;
}

// Reopening a saved scene gives back every vertex and every face with its corners in order:
// the load only drops faces that are no polygon, it does not tidy the user's mesh.
TEST_F(Retopo, ASphereComesBackFromTheSceneFileExactly) {
    const retopotest::Shape S = PoleRingSphere(24);
    ASSERT_EQ(S.P.size(), 625u);
    ASSERT_EQ(S.F.size(), 576u);
    retopotest::Load(T.Mesh, S);
    std::vector<BasicTool *> Saved;
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        Saved.push_back(BasicTool::Tools[i]);
    }
    BasicTool::Tools.Clear();
    BasicTool::InstallTool(&T, "RetopoTool");
    Tools_InstallHooks();
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("sphere.pmb");
    // The second round saves what the first one loaded, so a loss that only shows when a reopened
    // scene is saved again is found too.
    for (int Round = 1; Round <= 2; Round++) {
        SCOPED_TRACE("round " + std::to_string(Round));
        {
            PolyMesh m;
            scenetest::BuildScene(m, false);
            ASSERT_TRUE(m.SaveMesh(Path.c_str()));
        }
        T.Mesh.Clear();
        const std::string File = pelmtest::ReadFile(Path);
        {
            PolyMesh m;
            ASSERT_TRUE(LoadSceneFromMemory(m, File.data(), File.size(), Path.c_str()));
        }
        ASSERT_EQ(T.Mesh.Verts.Count(), int(S.P.size()));
        for (size_t v = 0; v < S.P.size(); v++) {
            const cVec3 p = T.Mesh.Verts[int(v)];
            // Compared exactly, without a tolerance: saving and loading may not round a
            // coordinate.
            ASSERT_TRUE(p.x == S.P[v].x && p.y == S.P[v].y && p.z == S.P[v].z) << "vertex " << v;
        }
        int Faces = 0;
        DynArray<unsigned int> L;
        for (int f = 0; f < T.Mesh.Faces.Count(); f++) {
            T.Mesh.LoopOf(unsigned(f), L);
            // A face slot may be empty after a load. It is passed over, and Faces counts only the
            // real ones, so the order is checked without relying on slot numbers. This also keeps
            // Count() - 1 below from going negative.
            if (L.Count() == 0) {
                continue;
            }
            ASSERT_LT(size_t(Faces), S.F.size());
            // The loop holds one entry more than the face has corners, so the last is left off:
            // five entries for a quad become its four corners.
            std::vector<unsigned int> Corners(L.ToPtr(), L.ToPtr() + L.Count() - 1);
            EXPECT_EQ(Corners, S.F[size_t(Faces)]) << "face " << f;
            Faces++;
        }
        EXPECT_EQ(Faces, int(S.F.size()));
    }
    BasicTool::Tools.Clear();
    for (BasicTool *t : Saved) {
        BasicTool::Tools.Add(t);
    }
    SceneFile_Services::ResetAll();
}

// The ".mesh" store keeps mesh and strokes.
TEST_F(Retopo, MeshStoreRoundTrip) {
    pelmtest::TempDir Dir;
    retopotest::Load(T.Mesh, QuadAndHexagon());
    T.ExpandClusters();
    auto *L = new OneDrawnStroke;
    L->points.Add(OneDrawnPoint{cVec3(1, 2, 3), cVec3(0, 0, 1)});
    T.Lines.strokes.Add(L);
    const std::string Mesh = Stream(T.Mesh);
    const std::string Path = Dir.File("a.mesh");
    T.StoreData(Path.c_str());
    RetopoTool U;
    // SetUp pointed this at T; here U is the tool that is to receive the stored mesh.
    UV_map_Tool::LastActive = &U;
    ASSERT_TRUE(U.RestoreData(Path.c_str()));
    EXPECT_EQ(Stream(U.Mesh), Mesh);
    EXPECT_EQ(U.Lines.strokes.Count(), 1);
}

// Activation keeps the mesh, appends 256 opaque colours only to an empty one and builds the
// paint mesh's ray grid; deactivation drops the grid and the preview window.
TEST_F(Retopo, Activation) {
    // The palette is shared by the UV tools and may already hold colours from other tests, so the
    // checks are relative to this count.
    const int Before = UV_map_Tool::PalColors.Count();
    T.Activate();
    EXPECT_TRUE(T.IsActive());
    EXPECT_TRUE(T.Mesh.MeshChanged);
    EXPECT_EQ(UV_map_Tool::PalColors.Count(), Before + 256);
    // The top byte is the opacity; only the 256 colours just added are looked at.
    for (int i = Before; i < UV_map_Tool::PalColors.Count(); i++) {
        EXPECT_EQ(UV_map_Tool::PalColors[i] >> 24, 0xFFu) << i;
    }
    T.DeActivate();
    retopotest::Load(T.Mesh, QuadAndHexagon());
    // With the paint mesh empty, a tool that rebuilt its mesh from it would lose the two faces
    // loaded above.
    PMS.Clear(true);
    T.Activate();
    EXPECT_EQ(UV_map_Tool::PalColors.Count(), Before + 256) << "a mesh with faces adds none";
    EXPECT_EQ(T.Mesh.Faces.Count(), 2) << "never rebuilt from the paint mesh";
    BaseWidget Parent;
    BaseWidget *Window = new BaseWidget;
    Parent.AddSubWidget(Window);
    T.UVPreviewWindow = Window;
    T.DeActivate();
    EXPECT_FALSE(T.IsActive());
    EXPECT_EQ(T.UVPreviewWindow, nullptr);
    // The window is only marked dead here and not freed until the dead widgets are swept, so it
    // can still be asked.
    EXPECT_TRUE(Window->IsDead());
}

// A new scene frees the layers: the layers window that shows them goes first (it is built
// again by the next frame's routine).
TEST_F(Retopo, NewSceneClosesTheLayersWindow) {
    retopotest::Load(T.Mesh, QuadAndHexagon());
    BaseWidget Parent;
    BaseWidget *Window = new BaseWidget;
    Parent.AddSubWidget(Window);
    T.LayersWindow = Window;
    T.OnClear();
    EXPECT_TRUE(Window->IsDead());
    EXPECT_EQ(T.LayersWindow, nullptr);
    EXPECT_EQ(T.Mesh.Layers.Count(), 0);
    // A second clearing finds no window and no layers and has to cope with that.
    T.OnClear();
}

// The hidden-face operations of the Hide menu do nothing while the tool is inactive; the class
// panel is left alone when the class has no editable members.
TEST_F(Retopo, InactiveToolIgnoresTheHideMenu) {
    // T is never activated in this test, and the mesh has faces, so any operation that did run
    // would have something to change. The stream taken before and after covers all that StoreInfo
    // writes.
    retopotest::Load(T.Mesh, QuadAndHexagon());
    const std::string Before = Stream(T.Mesh);
    T.OnUnhideAll();
    T.OnInvertHidden();
    T.OnExpandHidden();
    T.OnContractHidden();
    T.OnDeleteHidden();
    EXPECT_EQ(Stream(T.Mesh), Before);
    // Earlier plays the menu of a panel built before: CreateInterface must drop that pointer even
    // though it adds nothing to the new panel.
    BaseWidget Earlier, Panel;
    T.ToolMenu = &Earlier;
    T.CreateInterface(&Panel);
    EXPECT_EQ(T.ToolMenu, nullptr);
    EXPECT_EQ(Panel.SubWidgets.Count(), 0);
}

// The constructor registers nothing; InstallRetopoTool registers the one instance once, however
// often it runs, and installs the File menu's retopology exports.
TEST_F(Retopo, RegisteredOnceByTheInstallStep) {
    std::vector<BasicTool *> Saved;
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        Saved.push_back(BasicTool::Tools[i]);
    }
    BasicTool::Tools.Clear();
    {
        RetopoTool Another;
        EXPECT_EQ(BasicTool::Tools.Count(), 0) << "constructing a tool registers nothing";
    }
    // Counts the one shared instance by address. Together with the total below it tells a double
    // registration from a foreign tool in the list.
    auto Count = [] {
        int n = 0;
        for (int i = 0; i < BasicTool::Tools.Count(); i++) {
            n += BasicTool::Tools[i] == &m_RetopoTool;
        }
        return n;
    };
    InstallRetopoTool();
    InstallRetopoTool();
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(BasicTool::Tools.Count(), 1);
    EXPECT_EQ(BasicTool::GetTool("RetopoTool"), &m_RetopoTool);
    EXPECT_EQ(UV_map_Tool::RetopoInstance, &m_RetopoTool);
    // Installed: neither command holds the registered default any more.
    for (const comms::cHookEntry *e : comms::cHookRegistry::Inert(comms::HookKind::Hook)) {
        EXPECT_STRNE(e->Entry, "ImportRawMesh");
        EXPECT_STRNE(e->Entry, "ExportRawMesh");
    }
    // Takes the menu services' installed functions back, so later tests find the defaults.
    cMenu_Services::ResetAll();
    BasicTool::Tools.Clear();
    for (BasicTool *t : Saved) {
        BasicTool::Tools.Add(t);
    }
}

// The class panel's wiring on a small tree: the mode marks' buttons, the transform buttons'
// highlight, the work-mode label and the second text menu's pop-up.
TEST_F(Retopo, ClassPanelWiring) {
    BaseWidget Root;
    // Adds a text widget under Root. The wiring functions walk this tree and pick widgets by name,
    // text or type, so the tree holds just enough of each kind.
    auto Named = [&Root](const char *Name) {
        auto *t = new TextWidget;
        t->Name.Assign(Name);
        Root.AddSubWidget(t);
        return t;
    };
    TextWidget *Mode0 = Named("$TopToolA");
    Named("$TopToolB");
    TextWidget *Rtt0 = Named("$rtt0");
    TextWidget *Rtt1 = Named("$rtt1");
    TextWidget *Label = Named("label");
    // The label is recognised by the text it shows at first, not by its name, so the text must be
    // the lead key's translation when FindFunctions3 runs.
    Label->Text.Assign(TextManager::GetText("RTPWorkMode"));
    auto *First = new TextMenu(3, 1, "first");
    auto *Second = new TextMenu(3, 1, "second");
    Root.AddSubWidget(First);
    Root.AddSubWidget(Second);
    // FnIndex is the running number that a walk gives to the widgets it finds, so it is set to 0
    // before each one. Ending at 2 means that the two mode marks were found and the "$rtt" buttons
    // were not; the second walk finds just those.
    T.FnIndex = 0;
    T.FindFunctions(&Root);
    EXPECT_EQ(T.FnIndex, 2);
    T.FnIndex = 0;
    T.FindFunctions2(&Root);
    EXPECT_EQ(T.FnIndex, 2);
    T.UV_WorkMode = 4;
    T.FnIndex = 0;
    T.FindFunctions3(&Root);
    EXPECT_EQ(std::string(Label->Text.cpchar()), RetopoTool::WorkModeLabel(4));
    T.FnIndex = 0;
    T.FindFunctions5(&Root);
    // Walking past the first menu and taking the second one's frame is the point; the position
    // among the text menus decides, not the name.
    EXPECT_EQ(T.ToolMenu, Second->Frame);
    // The label follows the mode when drawn; the transform buttons show which one is on.
    T.UV_WorkMode = 13;
    // The paint handlers take no widget: they work on the one named by this static pointer, which
    // must be set before each call.
    BaseWidget::CurrentWidget = Label;
    T.OnWorkModePaint();
    EXPECT_EQ(std::string(Label->Text.cpchar()), RetopoTool::WorkModeLabel(13));
    // Button 1 is the chosen one, so its painting sets Pressed to 1 and that of button 0 to 0.
    T.TransformSelection = 1;
    for (TextWidget *b : {Rtt0, Rtt1}) {
        BaseWidget::CurrentWidget = b;
        T.OnFnPaint2(b == Rtt0 ? 0 : 1);
    }
    EXPECT_EQ(Rtt0->Pressed, 0);
    EXPECT_EQ(Rtt1->Pressed, 1);
    BaseWidget::CurrentWidget = Mode0;
    EXPECT_FALSE(T.OnFnPaint(3));
    // The widgets go with this test, so the static pointer must not go on naming one of them.
    BaseWidget::CurrentWidget = nullptr;
}
