// A scripted session in the UV view of the running program under the offscreen driver: clicks
// with and without modifiers, a painted drag, a lasso and double clicks give the selections
// a user expects on a 4 x 3 grid of quads.
#include "app/paintmesh/PolyMesh.h"
#include "app/pens/OneSelPoint.h"
#include "app/retopo/UVView.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/CurveBuffer.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "tests/app/retopo/MeshInvariants.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using retopotest::AddFace;

namespace {

// Vertices are numbered row by row, five to a row for four quads, so G(2, 1) is 7 and the last
// one, G(4, 3), is 19. SetUp adds them in this order, and the same number serves as position index
// and UV index.
unsigned G(int i, int j) { return unsigned(j * 5 + i); }
// The grid runs from (0.1, 0.1) to (0.9, 0.7) in steps of 0.2, which leaves free UV space around
// it for a press that hits nothing.
cVec2 UVOf(int i, int j) { return cVec2(0.1f + 0.2f * float(i), 0.1f + 0.2f * float(j)); }

void Prepare() { pelmtest::CopyUiData(); }

class UVViewSequence : public ::testing::Test {
protected:
    void SetUp() override {
        App = std::make_unique<pelmtest::OffscreenApp>(800, 600, Prepare);
        // A failure here ends SetUp and skips the test body, but TearDown still runs. It then
        // writes back the initial values of the Saved members, since nothing has been stored in
        // them yet.
        ASSERT_TRUE(App->IsUp());
        App->Steps(2);
        SavedShift = UV_Shift, SavedScale = UV_scale, SavedMode = GeneralPen::SelectionMode;
        UV_Shift = cVec2(0, 0), UV_scale = 1;
        UV_map_Tool::LastActive = T.get();
        Window.ScreenX = 100, Window.ScreenY = 50, Window.Width = 400, Window.Height = 400;
        Window.Flags |= WidgetVisible;
        T->UVPreviewWindow = &Window;
        T->Activated = true;
        T->uvVerts = T->uvEdges = T->uvFaces = T->uvBody = T->uvBrush = T->uvTweak = false;
        T->uvManipulate = false;
        T->uvSelect = true;
        UVSelection_InstallHooks();
        ClusteredMesh &M = T->Mesh;
        M.Clear();
        M.Layers.Add(new RetopoGroup);
        for (int j = 0; j < 4; j++) {
            for (int i = 0; i < 5; i++) {
                const cVec2 p = UVOf(i, j);
                M.GetNewVert(cVec3(p.x, p.y, 0), cVec3(0, 0, 1));
                M.UVVerts.Add(uv_vertexx{G(i, j), 0, p.x, p.y});
            }
        }
        for (int j = 0; j < 3; j++) {
            for (int i = 0; i < 4; i++) {
                // The first quad is 0, 1, 6, 5. Neighbours use the same UV indices along their
                // common edge, which makes the twelve quads one island.
                AddFace(M, {G(i, j), G(i + 1, j), G(i + 1, j + 1), G(i, j + 1)},
                        {G(i, j), G(i + 1, j), G(i + 1, j + 1), G(i, j + 1)});
            }
        }
        M.CreateTopoLists();
        Mods(false, false);
    }
    void TearDown() override {
        Mods(false, false);
        comms::cInput_MouseState.Left = false;
        GeneralPen::SelectionMode = SavedMode;
        UVViewServices::ResetAll();
        T->UVPreviewWindow = nullptr;
        // LastActive is a raw pointer to the tool, so it is cleared before T.reset() destroys the
        // object.
        UV_map_Tool::LastActive = nullptr;
        UV_Shift = SavedShift, UV_scale = SavedScale;
        T.reset();
        App.reset();
    }
    static void Mods(bool Shift, bool Ctrl) {
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Shift] = Shift;
        comms::cInput_KeyboardState.KeyDown[comms::cInput::Control] = Ctrl;
    }
    void MoveTo(cVec2 uv) {
        // The view rectangle is brought up to date before UV2Scr uses it. Rounding to whole pixels
        // then puts the cursor up to half a pixel away from the exact point on each axis.
        InitUV_rect();
        const cVec2 s = UV2Scr(uv);
        Widgets::MouseX = int(std::lround(s.x)), Widgets::MouseY = int(std::lround(s.y));
    }
    // One frame of the view with the cursor where MoveTo put it.
    void Frame() {
        comms::cRender::BeginFrame();
        // The painted drag is handled inside DrawUV: the test only sets the button state, moves
        // the cursor and draws, with no call to UV_LMB.
        T->DrawUV();
        comms::cRender::EndFrame();
    }
    void Press(cVec2 uv) {
        MoveTo(uv);
        EXPECT_TRUE(T->UV_LMB());
    }
    // A lasso through the screen points of the UV points, ended as the framework ends it.
    void Lasso(const std::vector<cVec2> &Outline) {
        GeneralPen::SelectionMode = 2;
        GeneralPen::BorderWidth = 0;
        GeneralPen::SelPoints.Clear();
        // The bounds start inside out so that the first point sets all four. The outline needs at
        // least one point, or the rectangle would get a negative size.
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        InitUV_rect();
        for (size_t k = 0; k < Outline.size(); k++) {
            const cVec2 s = UV2Scr(Outline[k]);
            OneSelPoint p{};
            p.x = s.x, p.y = s.y;
            p.BSpline = false;
            GeneralPen::SelPoints.Add(p);
            x0 = std::min(x0, s.x), y0 = std::min(y0, s.y), x1 = std::max(x1, s.x), y1 = std::max(y1, s.y);
        }
        GeneralPen::CurvBuff.CreateCurveBuffer(GeneralPen::SelPoints, true);
        EXPECT_TRUE(T->OnUvRectSelection(Rct{x0, y0, x1 - x0, y1 - y0}));
        GeneralPen::SelectionMode = 0;
    }
    std::vector<unsigned> Verts() {
        const DynArray<unsigned> &S = T->Mesh.SelUVVerts;
        // A sorted copy makes the comparisons independent of the order in which the vertices were
        // selected.
        std::vector<unsigned> r(S.ToPtr(), S.ToPtr() + S.Count());
        std::sort(r.begin(), r.end());
        return r;
    }
    std::unique_ptr<pelmtest::OffscreenApp> App;
    std::unique_ptr<UV_map_Tool> T = std::make_unique<UV_map_Tool>();
    BaseWidget Window;
    cVec2 SavedShift{0, 0};
    float SavedScale = 1;
    int SavedMode = 0;
};

TEST_F(UVViewSequence, ClicksDragsALassoAndDoubleClicksSelectAsExpected) {
    T->uvVerts = true;
    Press(UVOf(0, 0));
    EXPECT_EQ(Verts(), std::vector<unsigned>{G(0, 0)}) << "a click";
    Mods(true, false);
    Press(UVOf(4, 3));
    EXPECT_EQ(Verts(), (std::vector<unsigned>{G(0, 0), G(4, 3)})) << "Shift adds";
    Mods(false, false);
    // A painted drag adds what the held button passes over.
    comms::cInput_MouseState.Left = true;
    for (int i = 1; i <= 2; i++) {
        // Only the vertex under the cursor in each frame is expected. The straight line from the
        // last press at (4, 3) to (1, 0) runs over (3, 2) and (2, 1), and neither may be added.
        MoveTo(UVOf(i, 0));
        Frame();
    }
    comms::cInput_MouseState.Left = false;
    EXPECT_EQ(Verts(), (std::vector<unsigned>{G(0, 0), G(1, 0), G(2, 0), G(4, 3)})) << "the drag";
    Mods(false, true);
    Press(UVOf(0, 0));
    EXPECT_EQ(Verts(), (std::vector<unsigned>{G(1, 0), G(2, 0), G(4, 3)})) << "Control removes";
    Mods(false, false);
    // The outline spans u 0.65 to 0.8 and v 0.25 to 0.6. Only column 3 (u = 0.7) and rows 1 and 2
    // (v = 0.3 and 0.5) lie inside.
    Lasso({cVec2(0.65f, 0.25f), cVec2(0.8f, 0.25f), cVec2(0.8f, 0.6f), cVec2(0.65f, 0.6f)});
    EXPECT_EQ(Verts(), (std::vector<unsigned>{G(3, 1), G(3, 2)})) << "a plain lasso replaces";
    // A left double click takes the vertex's whole island, as the input handler passes it.
    MoveTo(UVOf(2, 2));
    // The double click gets the UV of the rounded cursor pixel, which can differ slightly from the
    // vertex at (0.5, 0.5).
    const cVec2 uv = Scr2UV(cVec2(float(Widgets::MouseX), float(Widgets::MouseY)));
    EXPECT_TRUE(T->Mesh.OnLMB_DBL(uv.x, uv.y));
    EXPECT_EQ(Verts().size(), 20u) << "the island";
    // In edge mode a middle double click takes the ring; a press on nothing keeps it.
    T->uvVerts = false;
    T->uvEdges = true;
    // This is the middle of the left edge of the bottom row, between v = 0.1 and v = 0.3. Its ring
    // crosses four quads and so has five upright edges.
    MoveTo(cVec2(0.1f, 0.2f));
    const cVec2 e = Scr2UV(cVec2(float(Widgets::MouseX), float(Widgets::MouseY)));
    EXPECT_TRUE(T->Mesh.OnMMB_DBL(e.x, e.y));
    EXPECT_EQ(T->Mesh.SelUVEdges.Count(), 5) << "the ring of the bottom row";
    EXPECT_EQ(Verts().size(), 20u) << "the vertices stay until a press";
    // The grid ends at v = 0.7, so this point is far from any edge. Press still expects UV_LMB to
    // return true.
    Press(cVec2(0.5f, 0.98f));
    EXPECT_EQ(T->Mesh.SelUVEdges.Count(), 5) << "a press on no edge keeps the edges";
    EXPECT_TRUE(Verts().empty()) << "and empties the vertices";
}

} // namespace
