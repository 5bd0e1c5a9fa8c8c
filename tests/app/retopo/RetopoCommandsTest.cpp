// The retopology tool's commands: face selection by corner count, the rectangle selection with
// its modifiers, layers and UV sets, hidden regions grown and shrunk, the snap with AutoSnap
// off, the surface pick, the undo records each command writes, the clone only after a written
// file, import and export through the file dialog, and the menu entries.
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/retopo/BevelParam.h"
#include "app/retopo/RetopoTool.h"
#include "app/retopo/UVUndo.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/MenuServices.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/ToolServices.h"
#include "app/ui/AskAboutUVset.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/platform/cInput.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/retopo/MeshQueries.h"
#include "tests/app/retopo/PickFixture.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using comms::cVec3;
using retopotest::Grid;
using retopotest::Load;
using retopotest::Shape;

namespace {

using EdgeSet = std::set<std::pair<unsigned int, unsigned int>>;

// The hook stubs are lambdas without captures, so what they see goes into these namespace-scope
// lists, which SetUp empties before a test. This one holds the path given to each OpenGizmo call.
// An empty string is a call too: sfTransform opens the gizmo without a file.
std::vector<std::string> g_Gizmo;
std::vector<std::pair<std::string, int>> g_Floating;
std::string g_Chosen; // the path the file dialog answers, empty to cancel
// The keys handed to RememFolderState, in call order. They show that a file dialog was reached,
// even one that was cancelled.
std::vector<std::string> g_Remembered;
// Each filter of an opened dialog, paired with that dialog's default extension, so the second
// member repeats for all filters of one dialog.
std::vector<std::pair<std::string, std::string>> g_Filters;

// Runs the tool T against hooks that record instead of opening windows. T is installed as both the
// last active and the retopology tool, so free functions and menu entries that look the tool up
// reach the object the test inspects.
class RetopoCommands : public retopotest::PickView {
protected:
    static void SetUpTestSuite() {
        // Static, so the folder outlives this function and the work path set from it stays usable.
        // RetopoFiles derives from this fixture and runs the function again; it then gets the same
        // folder.
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        RetopoUndo_InstallHooks();
        UndoMaster::Init();
    }
    void SetUp() override {
        // T has to be in place before PickView::SetUp, whose Reset writes through uvtool().
        UV_map_Tool::LastActive = &T;
        UV_map_Tool::RetopoInstance = &T;
        PickView::SetUp();
        InitWinCodes();
        Keys(false, false);
        UndoMaster::RemoveAllFromDisk();
        T.Mesh.RetopoMode = true;
        // Set after PickView::SetUp, because Reset leaves UV_WorkMode at 1. Mode 13 is the one in
        // which the snap moves just the selected vertices, and the one SelNGon switches to.
        T.UV_WorkMode = 13;
        T.TweakVerts = T.TweakFaces = T.TweakEdges = false;
        g_Gizmo.clear();
        g_Floating.clear();
        g_Chosen.clear();
        g_Remembered.clear();
        g_Filters.clear();
        RetopoTool::OpenGizmo = [](RetopoTool &, const char *Path) { g_Gizmo.push_back(Path); };
        SavedFloating = cTool_Services::ShowFloatingWarning;
        cTool_Services::ShowFloatingWarning = [](const char *Text, int Ms) { g_Floating.emplace_back(Text, Ms); };
        SavedDialog = ButtonManagerHooks::ShowFileDialog;
        SavedRemem = ButtonManagerHooks::RememFolderState;
        // Stands in for the user: g_Chosen is the answer, and an empty one returns false, a
        // cancel. The filters are recorded before the answer is given, so a cancelled dialog
        // leaves them for checking too.
        ButtonManagerHooks::ShowFileDialog = [](BasicFileDialog &d, DString &) {
            for (int i = 0; i < d.Extensions.Count(); i++) {
                g_Filters.emplace_back(d.Extensions[i].ToCharPtr(), d.DefaultExtension.ToCharPtr());
            }
            d.FilePath = g_Chosen.c_str();
            return !g_Chosen.empty();
        };
        ButtonManagerHooks::RememFolderState = [](const char *Key, DString &) { g_Remembered.push_back(Key); };
        GeneralPen::SelectionMode = 1;
        GeneralPen::BorderWidth = 0;
        GeneralPen::EnableFarPlane = false;
    }
    void TearDown() override {
        Keys(false, false);
        T.Mesh.Clear();
        T.Lines.Clear();
        UndoMaster::RemoveAllFromDisk();
        // The gizmo hook was not saved in SetUp; an empty function takes its place, so a later
        // call does not write into this test's list.
        RetopoTool::OpenGizmo = [](RetopoTool &, const char *) {};
        cTool_Services::ShowFloatingWarning = SavedFloating;
        ButtonManagerHooks::ShowFileDialog = SavedDialog;
        ButtonManagerHooks::RememFolderState = SavedRemem;
        GeneralPen::SelectionMode = 0;
        PickView::TearDown();
        // A menu import activates the installed retopology tool, which would take uvtool()
        // from the next tests' own tools.
        BasicTool::DeactivateAll();
        // T is a member of the fixture and is destroyed with it, so these globals must not go on
        // pointing at it. They are cleared after PickView::TearDown, whose Reset still writes
        // through uvtool().
        UV_map_Tool::LastActive = nullptr;
        UV_map_Tool::RetopoInstance = nullptr;
    }
    // Sets both keys on every call, so Keys(false, false) releases whatever an earlier call held.
    // The tool reads this state during the command, so tests set it just before the call and
    // release it right after.
    static void Keys(bool Shift, bool Ctrl) {
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Shift] = Shift;
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Control] = Ctrl;
    }
    // The selection rectangle over world x in [x0, x1] and y in [y0, y1] (screen y runs down).
    static void Aim(float x0, float y0, float x1, float y1) {
        // The rectangle is stored as left, top, width, height. As screen y runs down, the top
        // comes from the larger world y: Aim(-0.5, -0.5, 1.5, 0.5) gives 99.5, 99.5, 2, 1.
        GeneralPen::RectSelection[0] = x0 + 100.0f;
        GeneralPen::RectSelection[1] = 100.0f - y1;
        GeneralPen::RectSelection[2] = x1 - x0;
        GeneralPen::RectSelection[3] = y1 - y0;
    }
    // A rectangle drag over that rectangle.
    void Drag(float x0, float y0, float x1, float y1) {
        // The rectangle goes both into GeneralPen's global and into the call's argument, so the
        // two agree whichever the selection code reads.
        Aim(x0, y0, x1, y1);
        T.OnRectSelectionEnd(Rct{GeneralPen::RectSelection[0], GeneralPen::RectSelection[1],
                                 GeneralPen::RectSelection[2], GeneralPen::RectSelection[3]});
    }
    // Sorts a copy, so the mesh keeps its own order. Duplicates stay in, and an element listed
    // twice makes the comparison fail.
    std::vector<unsigned int> Sorted(const DynArray<unsigned int> &a) {
        std::vector<unsigned int> r(a.ToPtr(), a.ToPtr() + a.Count());
        std::sort(r.begin(), r.end());
        return r;
    }
    // A set hides order and repeats, so a test that cares about doubled edges must also check
    // SelEdges.Count(). The pairs are kept as stored: an edge written larger index first would not
    // match the expected one.
    EdgeSet Edges() {
        EdgeSet s;
        for (int i = 0; i < T.Mesh.SelEdges.Count(); i++) {
            s.insert({T.Mesh.SelEdges[i].V1, T.Mesh.SelEdges[i].V2});
        }
        return s;
    }
    std::vector<int> Hidden() {
        std::vector<int> r;
        for (int f = 0; f < T.Mesh.Faces.Count(); f++) {
            // A deleted face can leave its record in Faces without a loop. Asking for the loop
            // keeps such faces out, so deleting hidden faces reads as no hidden faces left.
            if (T.Mesh.Faces[f].visible == 0 && T.Mesh.FaceVerts.get(unsigned(f)) != nullptr) {
                r.push_back(f);
            }
        }
        return r;
    }

    RetopoTool T;
    void (*SavedFloating)(const char *, int) = nullptr;
    bool (*SavedDialog)(BasicFileDialog &, DString &) = nullptr;
    void (*SavedRemem)(const char *, DString &) = nullptr;
};

// A triangle, a quad, a pentagon, a hexagon and a hidden pentagon, side by side.
Shape Polygons() {
    Shape S;
    const int Sides[] = {3, 4, 5, 6, 5};
    for (int i = 0; i < 5; i++) {
        std::vector<unsigned int> f;
        for (int k = 0; k < Sides[i]; k++) {
            // Corner k of n lies at the angle 2 pi k / n on a unit circle around x = 10 i,
            // counter-clockwise seen from +z. The polygons share no vertices: their indices are 0
            // to 2, 3 to 6, 7 to 11, 12 to 17 and 18 to 22.
            const float a = 6.2831853f * float(k) / float(Sides[i]);
            f.push_back(unsigned(S.P.size()));
            S.P.emplace_back(10.0f * float(i) + std::cos(a), std::sin(a), 0.0f);
        }
        S.F.push_back(f);
    }
    return S;
}

TEST_F(RetopoCommands, SelectFacesByCornerCount) {
    // Kind 3 and 4 ask for exactly that many corners, 5 for five or more. Faces 0 to 4 are the
    // triangle, the quad, the pentagon, the hexagon and the hidden pentagon, so Kind 5 gives 2 and
    // 3.
    struct Row {
        const char *Why;
        int Kind;
        bool Shift;
        std::vector<unsigned int> Before, After;
    };
    const Row Rows[] = {
        {"n-gons: pentagons and larger, not the hidden one, not the quad", 5, false, {0}, {2, 3}},
        {"triangles replace the selection", 3, false, {1, 2}, {0}},
        {"quads with Shift keep what was selected", 4, true, {2, 3}, {1, 2, 3}},
        {"a selected quad with Shift is not listed twice", 4, true, {1}, {1}},
    };
    for (const Row &r : Rows) {
        Load(T.Mesh, Polygons());
        T.Mesh.Faces[4].visible = 0;
        // Starts in another mode with the wrong element kinds switched on, so the checks below
        // show that SelNGon itself changes to mode 13 and to faces alone.
        T.UV_WorkMode = 3;
        T.TweakVerts = T.TweakEdges = true;
        for (unsigned int f : r.Before) {
            T.Mesh.SelFaces.Add(f);
        }
        Keys(r.Shift, false);
        const int Level = UndoMaster::UndoLevel;
        T.SelNGon(r.Kind);
        Keys(false, false);
        EXPECT_EQ(Sorted(T.Mesh.SelFaces), r.After) << r.Why;
        EXPECT_EQ(T.Mesh.SelFaces.Count(), int(r.After.size())) << r.Why;
        EXPECT_EQ(T.UV_WorkMode, 13) << r.Why;
        EXPECT_TRUE(T.TweakFaces && !T.TweakVerts && !T.TweakEdges) << r.Why;
        // One record per call, even in the last row, where the selection ends as it began.
        EXPECT_EQ(UndoMaster::UndoLevel, Level + 1) << r.Why;
    }
}

// A 3 x 2 grid: vertex (i, j) at index 4 j + i, face (i, j) at index 3 j + i.
TEST_F(RetopoCommands, RectangleSelection) {
    struct Row {
        const char *Why;
        bool Verts, Faces, EdgesOn, Shift, Ctrl;
        float x0, y0, x1, y1;
        std::vector<unsigned int> VertsBefore, VertsAfter, FacesAfter;
        EdgeSet EdgesAfter;
    };
    // In the first row the rectangle holds vertices 0 and 1, at (0, 0) and (1, 0). A face or an
    // edge counts as hit when one of its corners is: faces 0 and 1, and the edges 0-1, 0-4, 1-2
    // and 1-5. Vertex 9, at (1, 2), is dropped because a drag without keys replaces the selection.
    const Row Rows[] = {
        {"one drag changes all three selections", true, true, true, false, false, -0.5f, -0.5f, 1.5f, 0.5f,
         {9}, {0, 1}, {0, 1}, {{0, 1}, {0, 4}, {1, 2}, {1, 5}}},
        {"Shift adds", true, false, false, true, false, -0.5f, -0.5f, 0.5f, 0.5f, {9}, {0, 9}, {}, {}},
        {"Control removes only: 0 goes, 1 (unselected) is not added", true, false, false, false, true, -0.5f, -0.5f,
         1.5f, 0.5f, {0, 9}, {9}, {}, {}},
        {"a drag over nothing empties the selection", true, false, false, false, false, 20, 20, 21, 21, {0, 9}, {}, {}, {}},
    };
    for (const Row &r : Rows) {
        Load(T.Mesh, Grid(3, 2, 1.0f));
        T.TweakVerts = r.Verts, T.TweakFaces = r.Faces, T.TweakEdges = r.EdgesOn;
        for (unsigned int v : r.VertsBefore) {
            T.Mesh.SelVerts.Add(v);
            // SelVertWeights runs parallel to SelVerts, entry by entry, so a test that fills one
            // must fill the other; the check after the drag expects equal counts.
            T.Mesh.SelVertWeights.Add(1.0f);
        }
        Keys(r.Shift, r.Ctrl);
        const int Level = UndoMaster::UndoLevel;
        Drag(r.x0, r.y0, r.x1, r.y1);
        Keys(false, false);
        EXPECT_EQ(Sorted(T.Mesh.SelVerts), r.VertsAfter) << r.Why;
        EXPECT_EQ(T.Mesh.SelVertWeights.Count(), T.Mesh.SelVerts.Count()) << r.Why;
        EXPECT_EQ(Sorted(T.Mesh.SelFaces), r.FacesAfter) << r.Why;
        EXPECT_EQ(Edges(), r.EdgesAfter) << r.Why;
        // A drag writes one record however many element kinds it changes, and also when it hits
        // nothing.
        EXPECT_EQ(UndoMaster::UndoLevel, Level + 1) << r.Why;
    }
}

TEST_F(RetopoCommands, RectangleTakesOnlyTheCurrentLayerAndUVSet) {
    Load(T.Mesh, Grid(3, 1, 1.0f));
    // Gives layer index 1 a group before face 1 is moved to it. Face 0 stays in layer 0 and UV set
    // 0, the current ones.
    T.Mesh.Layers.Add(new RetopoGroup);
    T.Mesh.Faces[1].layer = 1;
    T.Mesh.Faces[2].uvSet = 1;
    T.TweakFaces = T.TweakEdges = true;
    // The rectangle covers all eight vertices, so what stays out is left out by layer or UV set.
    // Edge 1-5 is shared with face 1 but comes in through face 0; edges 1-2 and 5-6 stay out
    // although their ends 1 and 5 are hit.
    Drag(-1, -1, 4, 2);
    EXPECT_EQ(Sorted(T.Mesh.SelFaces), (std::vector<unsigned int>{0}));
    EXPECT_EQ(Edges(), (EdgeSet{{0, 1}, {1, 5}, {4, 5}, {0, 4}})) << "the edges of face 0 only";
}

TEST_F(RetopoCommands, InnerEdgeAppendedOnce) {
    Load(T.Mesh, Grid(2, 1, 1.0f));
    T.TweakEdges = true;
    Drag(-1, -1, 3, 2);
    // Two quads have eight sides. The shared edge 1-4 is a side of both and must be listed once,
    // which leaves seven.
    EXPECT_EQ(T.Mesh.SelEdges.Count(), 7);
    EXPECT_EQ(Edges(), (EdgeSet{{0, 1}, {1, 2}, {3, 4}, {4, 5}, {0, 3}, {1, 4}, {2, 5}}));
    for (int i = 0; i < T.Mesh.SelEdges.Count(); i++) {
        // The smaller index comes first in a stored edge, so the same edge reached from either
        // face gives the same pair.
        EXPECT_LT(T.Mesh.SelEdges[i].V1, T.Mesh.SelEdges[i].V2);
    }
    // Shift over the same edges adds none twice; Control takes the shared edge out.
    Keys(true, false);
    Drag(-1, -1, 3, 2);
    EXPECT_EQ(T.Mesh.SelEdges.Count(), 7);
    Keys(false, true);
    // The rectangle holds vertices 1 and 4 alone. Every edge touching one of them goes, 0-1, 1-2,
    // 3-4, 4-5 and 1-4, and the two outer sides are left.
    Drag(0.5f, -1, 1.5f, 2);
    EXPECT_EQ(Edges(), (EdgeSet{{0, 3}, {2, 5}}));
}

// The selection lists a drag works on, and what one plain walk over the elements makes of them:
// every vertex weighed where it is needed, each face's loop read on its own, an edge's sides
// counted in a map.
struct SelLists {
    // V and W are parallel, vertex and weight. The lists keep their order and repeats, so the
    // defaulted comparison is stricter than a comparison of sets.
    std::vector<unsigned int> V, F;
    std::vector<float> W;
    std::vector<std::pair<unsigned int, unsigned int>> E;
    bool operator==(const SelLists &) const = default;
};

// Takes copies, because the drag that follows changes the mesh's own lists.
SelLists TakeLists(const ClusteredMesh &M) {
    SelLists S;
    S.V.assign(M.SelVerts.ToPtr(), M.SelVerts.ToPtr() + M.SelVerts.Count());
    S.W.assign(M.SelVertWeights.ToPtr(), M.SelVertWeights.ToPtr() + M.SelVertWeights.Count());
    S.F.assign(M.SelFaces.ToPtr(), M.SelFaces.ToPtr() + M.SelFaces.Count());
    for (int i = 0; i < M.SelEdges.Count(); i++) {
        S.E.emplace_back(M.SelEdges[i].V1, M.SelEdges[i].V2);
    }
    return S;
}

// The reference the tool's drag is compared with. S comes in as the selection before the drag and
// goes out as the one after it: surviving entries keep their order, and new ones are appended in
// the order the walk meets them. The pen's rectangle or ellipse must already be set, as Hit asks
// GeneralPen for the weight.
SelLists OneWalk(ClusteredMesh &M, SelLists S, bool Shift, bool Ctrl) {
    const unsigned int NV = unsigned(M.Verts.Count());
    // An index past the vertices is a miss rather than a read beyond the array, since loops may
    // hold such corners. VisibleVerts is not asked here: a vertex that is not shown stays out of
    // the vertex list, yet it can still make its face or edge hit.
    auto Hit = [&](unsigned int v) {
        if (v >= NV) {
            return false;
        }
        cVec3 s = M.Verts[int(v)];
        WorldToScreenSpaceZ(s);
        return GeneralPen::GetSelWeightZ(s.x, s.y, s.z) > 0.0f;
    };
    // With both keys held Fresh is false and the Ctrl branches below are tested first, so Control
    // wins.
    const bool Fresh = !Shift && !Ctrl;
    // Removes the entries Gone holds, keeping the order of the rest.
    auto Without = [](auto &List, auto &&Gone) { std::erase_if(List, Gone); };
    if (Fresh) {
        S = SelLists{};
    }
    // In starts with the old entries, so a vertex selected before is not appended again, while
    // repeats already in the list stay. Drop receives just indices the walk reaches, so an entry
    // such as 99999 survives Control.
    std::set<unsigned int> In(S.V.begin(), S.V.end()), Drop;
    for (unsigned int k = 0; k < NV; k++) {
        if (M.VisibleVerts.get(int(k)) && Hit(k)) {
            if (Ctrl) {
                Drop.insert(k);
            } else if (In.insert(k).second) {
                S.V.push_back(k);
                S.W.push_back(1.0f);
            }
        }
    }
    // The weights are filtered before the vertices: both loops pair entry i of V with entry i of
    // W, and shrinking V first would break the pairing.
    std::vector<float> W;
    for (size_t i = 0; i < S.V.size(); i++) {
        if (!Drop.count(S.V[i])) {
            W.push_back(S.W[i]);
        }
    }
    S.W = W;
    Without(S.V, [&](unsigned int v) { return Drop.count(v) > 0; });

    const int NF = M.Faces.Count();
    auto Loop = std::vector<std::vector<unsigned int>>(size_t(NF));
    std::map<std::pair<unsigned int, unsigned int>, int> Sides, State;
    DynArray<unsigned int> L;
    for (int f = 0; f < NF; f++) {
        M.LoopOf(unsigned(f), L);
        // Leaves out the last entry LoopOf gives; the sides below close the polygon by wrapping
        // from the last corner to the first.
        for (int k = 0; k + 1 < L.Count(); k++) {
            Loop[size_t(f)].push_back(L[k]);
        }
        const auto &C = Loop[size_t(f)];
        for (size_t k = 0; k < C.size(); k++) {
            const unsigned int a = C[k], b = C[(k + 1) % C.size()];
            if (a < NV && b < NV) {
                // Counts the sides on each edge over all faces, those hidden or in another layer
                // or UV set included. A side with a corner past the vertices is not counted and so
                // cannot be selected. A repeated corner a gives the pair (a, a).
                Sides[{std::min(a, b), std::max(a, b)}]++;
            }
        }
    }
    auto Considered = [&](int f) {
        return M.Faces[f].visible != 0 && M.Faces[f].layer == M.CurLayer && M.Faces[f].uvSet == M.CurUVSet;
    };
    // The same scheme as for the vertices: old entries seed FIn, and a stale face index past NF is
    // not visited and stays.
    std::set<unsigned int> FIn(S.F.begin(), S.F.end()), FDrop;
    for (int f = 0; f < NF; f++) {
        if (Considered(f) && std::any_of(Loop[size_t(f)].begin(), Loop[size_t(f)].end(), Hit)) {
            if (Ctrl) {
                FDrop.insert(unsigned(f));
            } else if (FIn.insert(unsigned(f)).second) {
                S.F.push_back(unsigned(f));
            }
        }
    }
    Without(S.F, [&](unsigned int f) { return FDrop.count(f) > 0; });

    // State is 0 for an edge not selected, 1 for a selected one and 2 for one to remove. An old
    // entry that is no side of any face, such as 0-9000, gets no state and is kept even under
    // Control.
    for (const auto &e : S.E) {
        if (Sides.count(e)) {
            State[e] = 1;
        }
    }
    for (int f = 0; f < NF; f++) {
        const auto &C = Loop[size_t(f)];
        for (size_t k = 0; k < C.size() && Considered(f); k++) {
            const unsigned int a = C[k], b = C[(k + 1) % C.size()];
            const std::pair<unsigned int, unsigned int> e{std::min(a, b), std::max(a, b)};
            // An edge with several sides is taken from a side running from the smaller to the
            // larger index; an edge with one side is taken in either direction. Two neighbours
            // with the same turn run their shared edge in opposite directions, so one of them
            // supplies it. Where a flipped face makes both sides run upward, State stops the
            // second from adding it again.
            if (!Sides.count(e) || (!(a < b) && Sides[e] != 1) || (!Hit(a) && !Hit(b))) {
                continue;
            }
            int &St = State[e];
            if (Ctrl) {
                // Marks just edges that are selected; an unselected one stays at 0, so Control
                // adds nothing.
                St = St == 1 ? 2 : St;
            } else if (St == 0) {
                St = 1;
                S.E.push_back(e);
            }
        }
    }
    Without(S.E, [&](const auto &e) { return State.count(e) && State[e] == 2; });
    return S;
}

// A grid large enough to be split over several threads, with what real meshes hold: a flipped
// face (two sides run the same way along its edges), a third face on one edge, a side with a
// repeated corner, corners past the vertices (one the largest index), loops written again into
// freed records, a hidden face, faces of another layer and UV set, a vertex not shown, several
// faces per bucket, and stale and repeated selection entries.
TEST_F(RetopoCommands, RectangleSelectionMatchesOneWalkOverTheElements) {
    struct Row {
        const char *Why;
        int Shape; // 1 rectangle, 4 ellipse
        bool Shift, Ctrl;
    };
    const Row Rows[] = {
        {"a fresh rectangle", 1, false, false},
        {"Shift adds to the stale and repeated entries", 1, true, false},
        {"Control takes the hit ones out", 1, false, true},
        {"Shift and Control: Control wins", 1, true, true},
        {"an ellipse", 4, true, false},
    };
    // Neither SetUp nor TearDown touches the ellipse's radii and centre, so the test saves them
    // here and puts them back at its end.
    const float Radii[2] = {GeneralPen::RadiusX, GeneralPen::RadiusY};
    const comms::cVec2 Centre = GeneralPen::Center;
    for (const Row &r : Rows) {
        // 131 x 71 = 9301 vertices and 9100 faces. Vertex (i, j) has index 131 j + i and lies at
        // world (i - 65, j - 35); face (i, j) has index 130 j + i. The places chosen below all
        // follow from this.
        Load(T.Mesh, Grid(130, 70, 1.0f, cVec3(-65, -35, 0)));
        ClusteredMesh &M = T.Mesh;
        const unsigned int NV = unsigned(M.Verts.Count()), W = 131;
        DynArray<unsigned int> L;
        // Replaces the loop of face f with the given corners. L is scratch space, cleared on each
        // call.
        auto Put = [&](unsigned int f, std::vector<unsigned int> c) {
            L.Clear();
            for (unsigned int v : c) {
                L.Add(v);
            }
            M.FromDA(f, L);
        };
        const unsigned int Row40 = 40 * W;
        // Face (60, 40) is written top left, top right, bottom right, bottom left, the opposite
        // turn to its neighbours. It now runs their shared edges in the same direction as they do.
        Put(40 * 130 + 60, {Row40 + 60 + W, Row40 + 61 + W, Row40 + 61, Row40 + 60});
        for (unsigned int f = 20 * 130 + 70; f < 20 * 130 + 75; f++) {
            M.FaceVerts.del(f, -1);
        }
        // The loop test lowers f before the body runs, so the faces are written back from column
        // 74 down to 70, the reverse of the order they were deleted in. Freed records are thus
        // reused out of step with the face indices. The corners keep their turn but start at the
        // bottom right.
        for (unsigned int f = 20 * 130 + 75; f-- > 20 * 130 + 70;) {
            const unsigned int a = 20 * W + (f - 20 * 130);
            Put(f, {a + 1, a + W + 1, a + W, a});
        }
        // Adds a third side to the edge between columns 30 and 31 of row 40, which two grid faces
        // already share.
        Put(M.GetNewFace(), {Row40 + 30, Row40 + 31, 60 * W + 5});
        Put(M.GetNewFace(), {Row40 + 80, Row40 + 80, Row40 + 81, Row40 + 81 + W});
        // Corners alternate between real and missing vertices, so no side has two usable ends and
        // the face gives no edge. Its real corners lie at (25, 5) and (26, 5), inside the
        // rectangle, so the face itself is still selected.
        Put(M.GetNewFace(), {Row40 + 90, NV + 5, Row40 + 91, ~0u});
        M.Layers.Add(new RetopoGroup);
        // The three faces lie side by side near world (0, -5), inside both drags, so it is
        // visibility, layer or UV set that keeps each of them out.
        M.Faces[30 * 130 + 65].visible = 0;
        M.Faces[30 * 130 + 66].layer = 1;
        M.Faces[30 * 130 + 67].uvSet = 1;
        // Vertex (50, 35) is at world (-15, 0), well inside the rectangle, so just its hidden
        // state keeps it off the list.
        M.VisibleVerts.set(int(35 * W + 50), false);
        M.FaceVerts.rehash(97);
        T.TweakVerts = T.TweakFaces = T.TweakEdges = true;
        GeneralPen::SelectionMode = 1;
        // Makes a real starting selection that partly overlaps the second drag. Shift then meets
        // both old and new elements, and Control finds some to remove and some to leave.
        Drag(-60, -30, 10, 10);
        // Vertex 0 exists but lies outside both drags, 35 * W + 60 is already selected and is
        // listed twice more, and 99999 is past the vertices. Their weights are below 1, for
        // example 4645 % 7 = 4 gives 0.5, so weights that slip against their vertices show up.
        const unsigned int Stale[] = {0, 35 * W + 60, 99999, 35 * W + 60};
        for (unsigned int v : Stale) {
            M.SelVerts.Add(v);
            M.SelVertWeights.Add(float(v % 7) / 8.0f);
        }
        for (unsigned int f : {3u, 30u * 130 + 60, 77777u}) {
            M.SelFaces.Add(f);
        }
        for (DWORDS2 e : {DWORDS2{35 * W + 60, 35 * W + 61}, DWORDS2{0, 1}, DWORDS2{0, 9000}}) {
            M.SelEdges.Add(e);
        }
        GeneralPen::SelectionMode = r.Shape;
        // The centre is in screen units with y down: (105, 95) is world (5, 5), the middle of the
        // rectangle aimed at below. The radii 30 and 18 stay inside its half sizes 45 and 25, so
        // the ellipse picks fewer elements than the rectangle would.
        GeneralPen::RadiusX = 30, GeneralPen::RadiusY = 18, GeneralPen::Center = comms::cVec2(105, 95);
        Aim(-40, -20, 50, 30);
        // The reference runs before the real drag, which overwrites the lists it starts from. It
        // needs Aim first, because the weights come from the pen's current rectangle.
        const SelLists Before = TakeLists(M), Want = OneWalk(M, Before, r.Shift, r.Ctrl);
        Keys(r.Shift, r.Ctrl);
        Drag(-40, -20, 50, 30);
        Keys(false, false);
        const SelLists Got = TakeLists(M);
        // Many elements change either way.
        const size_t Lo = std::min(Want.E.size(), Before.E.size()), Hi = std::max(Want.E.size(), Before.E.size());
        // Keeps the test from passing on two nearly empty results: with Control the number removed
        // must be large, otherwise the number selected.
        EXPECT_GT(r.Ctrl ? Hi - Lo : Want.E.size(), 100u) << r.Why;
        EXPECT_GT(r.Ctrl ? Before.F.size() - Want.F.size() : Want.F.size(), 50u) << r.Why;
        // Order counts here: the drag must give the lists in the same sequence as the plain walk,
        // however the work is divided.
        EXPECT_EQ(Got.V, Want.V) << r.Why;
        EXPECT_EQ(Got.W, Want.W) << r.Why;
        EXPECT_EQ(Got.F, Want.F) << r.Why;
        EXPECT_EQ(Got.E, Want.E) << r.Why;
    }
    GeneralPen::SelectionMode = 1;
    GeneralPen::RadiusX = Radii[0], GeneralPen::RadiusY = Radii[1], GeneralPen::Center = Centre;
}

TEST_F(RetopoCommands, RectangleDoesNothingWhileTheGizmoIsOpen) {
    Load(T.Mesh, Grid(1, 1, 1.0f));
    T.TweakVerts = true;
    // Stands for the open gizmo; with it set, the drag must leave both the selection and the undo
    // stack alone.
    T.TransformInPlace = true;
    const int Level = UndoMaster::UndoLevel;
    Drag(-1, -1, 2, 2);
    T.TransformInPlace = false;
    EXPECT_EQ(T.Mesh.SelVerts.Count(), 0);
    EXPECT_EQ(UndoMaster::UndoLevel, Level);
}

// Rows of faces across a 1-wide strip of 7: a hidden band between visible faces, each call
// showing or hiding exactly one ring.
TEST_F(RetopoCommands, HiddenRegionsGrowAndShrinkByOneRing) {
    struct Row {
        const char *Why;
        std::vector<int> HiddenBefore;
        bool Contract;
        int Calls;
        std::vector<int> HiddenAfter;
    };
    // Contracting shows the hidden faces that have a visible neighbour, so {2, 3, 4} loses 2 and
    // 4. Neighbours must be judged by the state before the call: if showing 2 already counted, 3
    // would go in the same pass. The mesh border is no visible neighbour, so {0, 1, 2} loses 2,
    // then 1, and keeps 0.
    const Row Rows[] = {
        {"a three-face band: one call leaves its middle", {2, 3, 4}, true, 1, {3}},
        {"a three-face band: the second call clears it", {2, 3, 4}, true, 2, {}},
        {"a five-face band: two calls leave one ring in the middle", {1, 2, 3, 4, 5}, true, 2, {3}},
        {"a band at the border shrinks from its inner side only", {0, 1, 2}, true, 2, {0}},
        {"one hidden face grows by its two neighbours", {3}, false, 1, {2, 3, 4}},
        {"and again", {3}, false, 2, {1, 2, 3, 4, 5}},
    };
    for (const Row &r : Rows) {
        Load(T.Mesh, Grid(7, 1, 1.0f));
        for (int f : r.HiddenBefore) {
            T.Mesh.Faces[f].visible = 0;
        }
        const int Level = UndoMaster::UndoLevel;
        for (int i = 0; i < r.Calls; i++) {
            // Cleared before every call, so the second call has to report its change as well.
            T.Mesh.MeshChanged = false;
            if (r.Contract) {
                T.sfContractHidden();
            } else {
                T.sfExpandHidden();
            }
            EXPECT_TRUE(T.Mesh.MeshChanged) << r.Why;
        }
        EXPECT_EQ(Hidden(), r.HiddenAfter) << r.Why;
        EXPECT_EQ(UndoMaster::UndoLevel, Level) << r.Why << ": no undo record";
    }
}

TEST_F(RetopoCommands, HideMenuOnlyWhileActive) {
    struct Row {
        const char *Why;
        void (RetopoTool::*Op)();
        std::vector<int> Hidden;
        int Faces, Records;
    };
    // Face 1 of the four starts hidden. Inverting hides 0, 2 and 3, expanding adds its neighbours
    // 0 and 2, and contracting shows it because both neighbours are visible. While the tool is
    // inactive every row must leave face 1 hidden, four faces and no record.
    const Row Rows[] = {
        {"unhide all", &RetopoTool::OnUnhideAll, {}, 4, 1},
        {"invert", &RetopoTool::OnInvertHidden, {0, 2, 3}, 4, 1},
        {"expand", &RetopoTool::OnExpandHidden, {0, 1, 2}, 4, 0},
        {"contract", &RetopoTool::OnContractHidden, {}, 4, 0},
        {"delete hidden, tidied up", &RetopoTool::OnDeleteHidden, {}, 3, 1},
    };
    for (const bool Active : {false, true}) {
        for (const Row &r : Rows) {
            Load(T.Mesh, Grid(4, 1, 1.0f));
            T.Mesh.Faces[1].visible = 0;
            T.Activated = Active;
            const int Level = UndoMaster::UndoLevel;
            (T.*r.Op)();
            T.Activated = false;
            EXPECT_EQ(Hidden(), Active ? r.Hidden : std::vector<int>{1}) << r.Why << Active;
            EXPECT_EQ(int(meshq::UsedFaces(T.Mesh).size()), Active ? r.Faces : 4) << r.Why << Active;
            EXPECT_EQ(UndoMaster::UndoLevel, Level + (Active ? r.Records : 0)) << r.Why << Active;
        }
    }
}

// Vertices 2 above a paint plane: the snap puts them on it even with AutoSnap off, and leaves
// AutoSnap as it was; in mode 13 with a vertex selection only the selected ones move.
TEST_F(RetopoCommands, SnapForcesAutoSnapAndRestoresIt) {
    meshbuild::QuadGrid(PMS, 4, 4);
    struct Row {
        const char *Why;
        bool AutoSnap;
        int Mode;
        std::vector<unsigned int> Selected, Moved;
    };
    // The second row has vertex 0 selected, yet all six move: outside mode 13 the selection does
    // not limit the snap.
    const Row Rows[] = {
        {"AutoSnap off, every vertex", false, 3, {}, {0, 1, 2, 3, 4, 5}},
        {"AutoSnap on stays on", true, 3, {0}, {0, 1, 2, 3, 4, 5}},
        {"mode 13, the selected vertices only", false, 13, {1, 4}, {1, 4}},
    };
    for (const Row &r : Rows) {
        Shape S = Grid(2, 1, 1.0f, cVec3(1, 1, 2));
        Load(T.Mesh, S);
        T.TweakVerts = true;
        T.UV_WorkMode = r.Mode;
        for (unsigned int v : r.Selected) {
            T.Mesh.SelVerts.Add(v);
        }
        UV_map_Tool::AutoSnap = r.AutoSnap;
        const int Level = UndoMaster::UndoLevel;
        T.Snap();
        EXPECT_EQ(UV_map_Tool::AutoSnap, r.AutoSnap) << r.Why;
        EXPECT_EQ(UndoMaster::UndoLevel, Level + 1) << r.Why;
        EXPECT_TRUE(T.Mesh.MeshChanged) << r.Why;
        for (unsigned int v = 0; v < 6; v++) {
            const bool Moved = std::find(r.Moved.begin(), r.Moved.end(), v) != r.Moved.end();
            // The snap moves vertices straight down here, from z = 2 to the plane at 0; x must not
            // drift.
            EXPECT_NEAR(T.Mesh.Verts[int(v)].z, Moved ? 0.0f : 2.0f, 1e-4f) << r.Why << " vertex " << v;
            EXPECT_NEAR(T.Mesh.Verts[int(v)].x, S.P[v].x, 1e-4f) << r.Why << " vertex " << v;
        }
    }
}

TEST_F(RetopoCommands, PickHitsTheNearestVisibleFace) {
    // A triangle, a quad and a pentagon at z = 0 (faces 0..2) and a square at z = 1 over the
    // triangle's middle (face 3).
    Shape S = Polygons();
    // Drops the faces of the hexagon and the hidden pentagon but keeps their points, so the mesh
    // also holds vertices no face uses. The joined square becomes face 3.
    S.F.resize(3);
    S = retopotest::Joined({S, Grid(1, 1, 1.0f, cVec3(-0.5f, -0.5f, 1))});
    struct Row {
        const char *Why;
        float x, y;
        bool HideSquare, PaintHit, Hit;
        cVec3 Point;
    };
    // The pentagon around (20, 0) is a fan from its corner at (21, 0). At x = 20 the last triangle
    // begins below y = -0.33, so (20, -0.5) is missed if the fan stops early. At (0.2, 0.1) the
    // ray comes down from z = 1000 and meets the square after 999 units, the triangle after 1000.
    const Row Rows[] = {
        {"inside the pentagon, in its fan's last triangle", 20.0f, -0.5f, false, false, true, {20.0f, -0.5f, 0}},
        {"the square in front of the triangle is nearer", 0.2f, 0.1f, false, false, true, {0.2f, 0.1f, 1}},
        {"a hidden square lets the triangle be picked", 0.2f, 0.1f, true, false, true, {0.2f, 0.1f, 0}},
        {"outside every face", 50, 50, false, false, false, {}},
        {"the paint mesh picked first wins", 20, 0, false, true, true, {7, 7, 7}},
    };
    for (const Row &r : Rows) {
        Load(T.Mesh, S);
        T.Mesh.Faces[3].visible = r.HideSquare ? 0 : 1;
        PMS.LastPick = SurfacePick{};
        // Marker values: a hit on the retopology mesh must replace them with -1 and false, while a
        // miss or an earlier paint hit must leave them.
        PMS.LastPick.Face = 5;
        PMS.LastPick.InUV = true;
        if (r.PaintHit) {
            PMS.LastPick.Hit = true;
            PMS.LastPick.Point = cVec3(7, 7, 7);
        }
        // The screen point over world (x, y), y upward as the pick ray takes it.
        T.OnPick(r.x + 100.0f, r.y + 100.0f);
        EXPECT_EQ(PMS.LastPick.Hit, r.Hit) << r.Why;
        if (r.Hit) {
            EXPECT_NEAR((PMS.LastPick.Point - r.Point).Length(), 0.0f, 1e-4f) << r.Why;
        }
        if (r.Hit && !r.PaintHit) {
            EXPECT_EQ(PMS.LastPick.Face, -1) << r.Why;
            EXPECT_FALSE(PMS.LastPick.InUV) << r.Why;
        } else {
            EXPECT_EQ(PMS.LastPick.Face, 5) << r.Why << ": unchanged";
        }
    }
}

// Which commands write an undo record, and what the topology commands leave.
TEST_F(RetopoCommands, UndoRecordsAndTidyUp) {
    struct Row {
        const char *Why;
        void (RetopoTool::*Op)();
        int Records, FacesAfter, SelFacesAfter;
    };
    // Face 1 of three is selected at the start of each row. Deleting leaves 2 faces, and
    // subdividing swaps one for four, 3 - 1 + 4 = 6. Hiding keeps all 3, because a hidden face
    // still has its loop.
    const Row Rows[] = {
        {"sfDelete erases the selected faces and cleans the selection", &RetopoTool::sfDelete, 1, 2, 0},
        {"sfSubdiv: the four parts stay selected", &RetopoTool::sfSubdiv, 1, 6, 4},
        {"sfHide empties the face selection", &RetopoTool::sfHide, 1, 3, 0},
        {"sfTransform opens the gizmo around the selection", &RetopoTool::sfTransform, 1, 3, 1},
        {"seExtrude is only a request", &RetopoTool::seExtrude, 0, 3, 1},
        {"seSplit is only a request", &RetopoTool::seSplit, 0, 3, 1},
        {"seSpin", &RetopoTool::seSpin, 1, 3, 1},
        {"ClearTopoMesh", &RetopoTool::ClearTopoMesh, 1, 0, 0},
        {"ClearLines", &RetopoTool::ClearLines, 1, 3, 1},
        {"seFindSnake writes a selection record", &RetopoTool::seFindSnake, 1, 3, 1},
    };
    meshq::NoSnap Off;
    for (const Row &r : Rows) {
        Load(T.Mesh, Grid(3, 1, 1.0f));
        T.Mesh.SelFaces.Add(1);
        T.Lines.strokes.Add(new OneDrawnStroke);
        T.ExtrudeRequested = 0;
        T.SplitRequested = false;
        const int Level = UndoMaster::UndoLevel;
        (T.*r.Op)();
        EXPECT_EQ(UndoMaster::UndoLevel, Level + r.Records) << r.Why;
        EXPECT_EQ(int(meshq::UsedFaces(T.Mesh).size()), r.FacesAfter) << r.Why;
        EXPECT_EQ(T.Mesh.SelFaces.Count(), r.SelFacesAfter) << r.Why;
    }
    // Over all the rows just sfTransform opened the gizmo, and with an empty path, as the shape
    // comes from the selection and not from a file.
    EXPECT_EQ(g_Gizmo, (std::vector<std::string>{""}));
    EXPECT_EQ(T.ExtrudeRequested, 0);
    T.seExtrude();
    T.seSplit();
    EXPECT_EQ(T.ExtrudeRequested, 1);
    EXPECT_TRUE(T.SplitRequested);
    T.ClearLines();
    EXPECT_EQ(T.Lines.strokes.Count(), 0);
    // Undoing the deletion brings the faces back.
    Load(T.Mesh, Grid(3, 1, 1.0f));
    T.Mesh.SelFaces.Add(0);
    T.sfDelete();
    ASSERT_EQ(meshq::UsedFaces(T.Mesh).size(), 2u);
    UndoMaster::Undo();
    EXPECT_EQ(meshq::UsedFaces(T.Mesh).size(), 3u);
}

TEST_F(RetopoCommands, DelRetopoStrokeReachesTheInstalledTool) {
    // Static because a lambda without captures can still reach it. The assignment below resets it
    // when the test is repeated in one process.
    static int Deleted = 0;
    Deleted = 0;
    auto Saved = RetopoTool::DeleteCurrentStroke;
    RetopoTool::DeleteCurrentStroke = [](DrawnLines &) { Deleted++; };
    const int Level = UndoMaster::UndoLevel;
    DelRetopoStroke();
    EXPECT_EQ(Deleted, 1);
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1);
    T.UV_WorkMode = 12;
    T.OnKey(46);
    EXPECT_EQ(Deleted, 2) << "the Delete key in stroke mode";
    T.UV_WorkMode = 13;
    T.OnKey(46);
    EXPECT_EQ(Deleted, 2) << "only in stroke mode";
    // The stroke command finds its tool through this pointer; with null it must return without
    // calling the hook.
    UV_map_Tool::RetopoInstance = nullptr;
    DelRetopoStroke();
    EXPECT_EQ(Deleted, 2) << "nothing before the tool is installed";
    RetopoTool::DeleteCurrentStroke = Saved;
}

TEST_F(RetopoCommands, SharpEdgesOnlyOnOk) {
    ParamRecords_Init(); // start-up's
    auto Saved = UvSetHooks::ShowModalMessageBox;
    // Answer 1 is OK; with 2 the selection must stay empty. OK selects the cube's 12 edges, all of
    // them right angles.
    for (const int Answer : {2, 1}) {
        static int Given;
        Given = Answer;
        UvSetHooks::ShowModalMessageBox = [](const char *, const char *, ClassArray<_str> &, unsigned, BaseClass *o,
                                             BaseWidget *, void (*)(int), int) {
            // The dialog must be given EAN as the object it edits.
            EXPECT_EQ(o, EAN);
            return Given;
        };
        Load(T.Mesh, retopotest::Cube());
        T.seSelSharp();
        EXPECT_EQ(T.Mesh.SelEdges.Count(), Answer == 1 ? 12 : 0) << Answer;
    }
    UvSetHooks::ShowModalMessageBox = Saved;
}

// The tolerance lies between 0.0009 and 0.0011 and holds on both sides of zero. -0.4 would pass if
// the fraction were merely cut off before the test.
TEST(RetopoIsInt, NearWholeNumbers) {
    const std::pair<float, bool> Rows[] = {{0, true},        {2.0009f, true}, {-3.0009f, true}, {2.0011f, false},
                                           {2.5f, false},    {-0.4f, false},  {1e6f, true}};
    for (const auto &[x, Whole] : Rows) {
        EXPECT_EQ(isint(x), Whole) << x;
    }
}

// The same fixture under a suite name of its own, for the commands that read or write files.
class RetopoFiles : public RetopoCommands {};

TEST_F(RetopoFiles, CloneOpensTheGizmoOnlyOnAWrittenFile) {
    Load(T.Mesh, Grid(2, 1, 1.0f));
    T.Mesh.SelFaces.Add(1);
    const std::string Path = GetSafeFolder("Temp/temp_clone.obj");
    // Removes a file left by an earlier run, so the one loaded below was written by this call.
    std::remove(Path.c_str());
    const int Level = UndoMaster::UndoLevel;
    T.sfClone();
    ASSERT_EQ(g_Gizmo, (std::vector<std::string>{Path}));
    EXPECT_EQ(UndoMaster::UndoLevel, Level) << "no record of its own";
    // The loaded container is the caller's to delete, hence the unique_ptr.
    std::unique_ptr<comms::cMeshConatainer> Back(comms::cMeshIO::LoadMesh(Path.c_str()));
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->Positions.Count(), 4) << "the selected quad alone";
    // The file cannot be replaced (a folder stands in its place): no gizmo, one log line.
    std::remove(Path.c_str());
    ASSERT_EQ(mkdir(Path.c_str(), 0700), 0);
    g_Gizmo.clear();
    void (*const Saved)(comms::cLogLevel, const char *) = comms::cCoreHooks::LogLine;
    static std::vector<std::string> Lines;
    Lines.clear();
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *t) { Lines.push_back(t); };
    T.sfClone();
    // The log hook is put back before the checks, and the folder is removed, so later tests can
    // log and write to this path again.
    comms::cCoreHooks::LogLine = Saved;
    rmdir(Path.c_str());
    EXPECT_TRUE(g_Gizmo.empty());
    EXPECT_EQ(std::count_if(Lines.begin(), Lines.end(),
                            [](const std::string &l) { return l.find("Clone:") != std::string::npos; }),
              1);
}

TEST_F(RetopoFiles, ImportPlacesTheChosenFile) {
    struct Row {
        const char *Why;
        const char *Chosen;
        int Records;
        std::vector<std::string> Gizmo;
    };
    // The folder state is remembered in both rows, the cancelled one included. The path need not
    // exist: the gizmo hook merely records it.
    const Row Rows[] = {{"cancelled: nothing", "", 0, {}},
                        {"chosen: one record, the gizmo on the file", "/x/mesh.obj", 1, {"/x/mesh.obj"}}};
    for (const Row &r : Rows) {
        g_Chosen = r.Chosen;
        g_Gizmo.clear(), g_Floating.clear(), g_Remembered.clear(), g_Filters.clear();
        const int Level = UndoMaster::UndoLevel;
        T.ImportRawMesh();
        EXPECT_EQ(UndoMaster::UndoLevel, Level + r.Records) << r.Why;
        EXPECT_EQ(g_Gizmo, r.Gizmo) << r.Why;
        EXPECT_EQ(g_Remembered, (std::vector<std::string>{"OPENOBJ"})) << r.Why;
        EXPECT_EQ(g_Floating.size(), r.Gizmo.size()) << r.Why;
        // One filter per reading codec, "obj" the default.
        comms::cMeshIO::Init();
        int Readers = 0;
        for (int i = 0; i < comms::cMeshIO::m_MeshCodecs.Count(); i++) {
            // The dialog must offer one filter for each codec that can decode; codecs that just
            // write are not counted.
            Readers += comms::cMeshIO::m_MeshCodecs[i].Codec->CanDecode() ? 1 : 0;
        }
        ASSERT_EQ(int(g_Filters.size()), Readers) << r.Why;
        EXPECT_EQ(g_Filters[0].second, "obj");
    }
    EXPECT_EQ(g_Floating[0].second, 4000);
    EXPECT_STREQ(g_Floating[0].first.c_str(), TextManager::GetText("MERGEOBJ_KEY_HINT"));
    // A path given directly skips the dialog but opens the gizmo and shows the hint as the menu
    // import does. The count of 2 is the chosen row's warning plus this one.
    ImportRetopoMesh("/y/drop.fbx");
    EXPECT_EQ(g_Gizmo.back(), "/y/drop.fbx");
    EXPECT_EQ(g_Floating.size(), 2u);
}

TEST_F(RetopoFiles, ExportWritesTheMeshOrTheSelection) {
    pelmtest::TempDir Dir;
    struct Row {
        const char *Why;
        bool Selected;
        std::vector<unsigned int> Sel;
        int Polys;
    };
    // The first row has face 1 selected to show that exporting the whole mesh ignores the
    // selection. The last row expects a file without faces rather than no file.
    const Row Rows[] = {{"the whole mesh", false, {1}, 3},
                        {"the selected faces", true, {0, 2}, 2},
                        {"no selection still writes a file", true, {}, 0}};
    for (const Row &r : Rows) {
        Load(T.Mesh, Grid(3, 1, 1.0f));
        for (unsigned int f : r.Sel) {
            T.Mesh.SelFaces.Add(f);
        }
        g_Chosen = Dir.File(std::string(r.Why) + ".obj");
        g_Remembered.clear();
        const int Level = UndoMaster::UndoLevel;
        if (r.Selected) {
            T.ExportSelected();
        } else {
            T.ExportRawMesh();
        }
        EXPECT_EQ(UndoMaster::UndoLevel, Level) << r.Why;
        EXPECT_EQ(g_Remembered, (std::vector<std::string>{"SAVEOBJ"})) << r.Why;
        const std::string Ours = pelmtest::ReadFile(g_Chosen);
        int Faces = 0;
        for (size_t at = 0; at < Ours.size(); at = Ours.find('\n', at) + 1) {
            Faces += Ours.compare(at, 2, "f ") == 0 ? 1 : 0;
            // Leaves the loop at the last line. Without it find would return npos, npos + 1 wraps
            // to 0, and the count would start over at the first line for ever.
            if (Ours.find('\n', at) == std::string::npos) {
                break;
            }
        }
        EXPECT_EQ(Faces, r.Polys) << r.Why;
        // The same bytes as the container the mesh gives, written directly to the same name.
        comms::cMeshConatainer Expect;
        // Ours was read beforehand, because SaveMesh below overwrites the exported file. The same
        // name is used since both building the container and saving it take the name.
        if (r.Selected) {
            T.Mesh.SelToMesh(&Expect, T.RetopoExtrusion, g_Chosen.c_str());
        } else {
            T.Mesh.ToMesh(&Expect, T.RetopoExtrusion, g_Chosen.c_str());
        }
        ASSERT_TRUE(comms::cMeshIO::SaveMesh(Expect, g_Chosen.c_str())) << r.Why;
        EXPECT_EQ(pelmtest::ReadFile(g_Chosen), Ours) << r.Why;
    }
    // Cancel writes nothing.
    g_Chosen.clear();
    T.ExportRawMesh();
    int Files = 0;
    // These names repeat the Why strings of the rows above, which the export files are named
    // after; changing one means changing the other.
    for (const char *Name : {"the whole mesh.obj", "the selected faces.obj", "no selection still writes a file.obj"}) {
        struct stat Info;
        Files += stat(Dir.File(Name).c_str(), &Info) == 0 ? 1 : 0;
    }
    EXPECT_EQ(Files, 3);
}

TEST_F(RetopoFiles, MenuEntriesRunTheInstalledTool) {
    RetopoCommands_InstallHooks();
    // With the dialog cancelled, the entries run as far as the dialog and touch no file. The
    // remembered keys show which command ran.
    g_Chosen.clear();
    EXPECT_TRUE(cMenu_Services::Run(MenuCommand::ExportRawMesh));
    EXPECT_EQ(g_Remembered, (std::vector<std::string>{"SAVEOBJ"}));
    EXPECT_TRUE(cMenu_Services::Run(MenuCommand::ImportRawMesh));
    EXPECT_EQ(g_Remembered, (std::vector<std::string>{"SAVEOBJ", "OPENOBJ"}));
    UV_map_Tool::RetopoInstance = nullptr;
    // With no tool installed the menu reports the command as not run.
    EXPECT_FALSE(cMenu_Services::Run(MenuCommand::ExportRawMesh));
    cMenu_Services::ResetAll();
}

} // namespace
