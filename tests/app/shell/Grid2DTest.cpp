// The 2D grid's transform, snapping and navigator acceptor.
#include "app/options/AppOptions.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/shell/Grid2D.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/KeyState.h"
#include "comms/core/cIO.h"
#include "comms/platform/cInput.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using comms::cVec2;
using comms::cVec3;

namespace {

// Calls the grid's functions directly, without a running program, and checks the shared Grid_
// values or the point they hand back. The fixture plays the Shift key through the platform input
// hooks and puts the grid back to its neutral state before and after each test. The typed entries
// run through a replaced input box, and the two tests that snap to a mesh build one in the global
// PMS and clear it when done.
bool g_Shift = false;

class Grid2D : public ::testing::Test {
protected:
    void SetUp() override {
        InitWinCodes();
        SavedKeyDown = comms::cInput_Platform::IsPlatformKeyDown;
        SavedActive = comms::cInput_Platform::IsWindowActive;
        // Key polling must not depend on a real window having the focus.
        comms::cInput_Platform::IsWindowActive = [] { return true; };
        // Reports a single key as down, virtual key 16 (Shift), and only while g_Shift is set; the
        // code is translated the same way as the input layer's own.
        comms::cInput_Platform::IsPlatformKeyDown = [](int Code) {
            return g_Shift && comms::cInput::ToPlatformCode(GetCodeByVK(16)) == Code;
        };
        SavedSize = AppOptions::Grid2DSize;
        SavedShow = AppOptions::ShowGrid2D;
        AppOptions::ShowGrid2D = true;
        GNC_.tex_reset();
    }
    void TearDown() override {
        // Shift is let go and the keys are read again while the test's hooks are still in place,
        // so that no pressed Shift is carried into the next test.
        g_Shift = false;
        comms::cInput::Acquire();
        GNC_.tex_reset();
        AppOptions::Grid2DSize = SavedSize;
        AppOptions::ShowGrid2D = SavedShow;
        comms::cInput_Platform::IsPlatformKeyDown = SavedKeyDown;
        comms::cInput_Platform::IsWindowActive = SavedActive;
    }
    // Setting the flag is not enough: the key state changes when Acquire polls the hook.
    void Shift(bool Down) {
        g_Shift = Down;
        comms::cInput::Acquire();
    }
    bool (*SavedKeyDown)(int) = nullptr;
    bool (*SavedActive)() = nullptr;
    int SavedSize = 0;
    bool SavedShow = false;
};

} // namespace

TEST_F(Grid2D, SnappingCapturesFortyPercentOfACellAtMostTwentyPixels) {
    struct Case {
        int Cell;
        float x, Snapped;
    };
    // The reach is the smaller of 0.4 cells and 20 pixels. For a cell of 100 that is 20, so 119
    // goes to 100 and 121 stays; for a cell of 20 it is 8, so 47.9 goes to 40 while 48.1 stays.
    const Case Cases[] = {
        {100, 119.0f, 100.0f}, {100, 121.0f, 121.0f}, {100, 81.0f, 100.0f}, {100, 150.0f, 150.0f},
        {20, 47.9f, 40.0f},    {20, 48.1f, 48.1f},    {20, 50.0f, 50.0f},   {20, 32.1f, 40.0f},
    };
    for (const Case &c : Cases) {
        AppOptions::Grid2DSize = c.Cell;
        // y lies halfway between two lines (5050 for a cell of 100, 5010 for 20), out of reach of
        // both, which leaves x as the only coordinate in play.
        cVec2 p(c.x, 5000.0f + c.Cell / 2.0f);
        SnapToGrid(p);
        EXPECT_NEAR(p.x, c.Snapped, 1e-3f) << c.Cell << " " << c.x;
    }
    AppOptions::ShowGrid2D = false;
    cVec2 p(119, 0);
    SnapToGrid(p);
    EXPECT_EQ(p.x, 119.0f) << "no snapping without the grid";
}

TEST_F(Grid2D, ShiftTurnsInStepsAndReleasingContinuesSmoothly) {
    // An eighth of pi, 22.5 degrees. The turns below add up to 0.1, 0.25 and 0.55, or 0.25, 0.64
    // and 1.4 steps, which round to 0, 1 and 1; the last 0.05 without Shift brings the sum to 0.6.
    const float Step = 0.3926991f;
    Shift(true);
    GNC_.tex_rotate(0, 0, 0.1f);
    EXPECT_FLOAT_EQ(Grid_AngleD, 0.0f);
    GNC_.tex_rotate(0, 0, 0.15f);
    EXPECT_FLOAT_EQ(Grid_AngleD, Step);
    GNC_.tex_rotate(0, 0, 0.3f);
    EXPECT_FLOAT_EQ(Grid_AngleD, Step);
    Shift(false);
    GNC_.tex_rotate(0, 0, 0.05f);
    EXPECT_FLOAT_EQ(Grid_AngleD, 0.6f) << "the accumulated angle, not the step";
}

TEST_F(Grid2D, TheScaleKeepsAnInverseAndTheMatrixRoundTrips) {
    AppOptions::Grid2DSize = 25;
    struct Case {
        float Factor, Scale;
    };
    // A factor too near zero is lifted to MinGridScale with its sign kept, since a scale of zero
    // would leave the matrix without an inverse.
    const Case Cases[] = {{2.0f, 2.0f}, {0.0f, MinGridScale}, {-0.001f, -MinGridScale}, {1e-9f, MinGridScale}};
    for (const Case &c : Cases) {
        GNC_.tex_reset();
        GNC_.tex_scale(0, 0, c.Factor, 0);
        EXPECT_FLOAT_EQ(Grid_Scale, c.Scale) << c.Factor;
        Grid_trX = 13;
        Grid_trY = -7;
        Grid_Angle = Grid_AngleD = 0.7f;
        // The values above are set by hand, so the matrix has to be rebuilt before points are
        // converted with it.
        CreateGridMatrix();
        const cVec2 g = GetGridIdxs(GetGridPoint(cVec2(3, -2)));
        EXPECT_NEAR(g.x, 3.0f, 1e-3f);
        EXPECT_NEAR(g.y, -2.0f, 1e-3f);
    }
    GNC_.tex_reset();
    // The horizontal shift is stored with its sign turned, the vertical one as given.
    GNC_.tex_translate(5, 6);
    EXPECT_EQ(Grid_trX, -5.0f);
    EXPECT_EQ(Grid_trY, 6.0f);
}

namespace {

std::string Typed, Shown;
// Stands in for the input box: keeps the text it was offered in Shown, types Typed over it and
// confirms with true.
bool Answer(int, int, comms::cStr *Text) {
    Shown = Text->ToCharPtr();
    *Text = Typed.c_str();
    return true;
}

} // namespace

TEST_F(Grid2D, TheLabelsEntriesSetTheirValue) {
    auto Saved = comms::cIO::s_InputString;
    comms::cIO::s_InputString = Answer;
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        void (*Enter)();
        const char *Typed;
        float Angle, AngleD, trX, Scale;
    };
    const float Pi4 = 3.1415927f / 4;
    // EnterR takes degrees, so 45 becomes a quarter of pi in both angles. EnterS takes the size of
    // a cell, not the scale: 50 over Grid2DSize 25 gives 2. Zero, negative, "nan" and non-numeric
    // entries leave the neutral values.
    const Case Cases[] = {
        {EnterR, "45", Pi4, Pi4, 0, 1},   {EnterS, "50", 0, 0, 0, 2},    {EnterX, "12.5", 0, 0, 12.5f, 1},
        {EnterS, "0", 0, 0, 0, 1},        {EnterS, "-3", 0, 0, 0, 1},    {EnterX, "nan", 0, 0, 0, 1},
        {EnterR, "abc", 0, 0, 0, 1},
    };
    AppOptions::Grid2DSize = 25;
    for (const Case &c : Cases) {
        GNC_.tex_reset();
        Typed = c.Typed;
        c.Enter();
        EXPECT_NEAR(Grid_Angle, c.Angle, 1e-6f) << c.Typed;
        EXPECT_NEAR(Grid_AngleD, c.AngleD, 1e-6f) << c.Typed;
        EXPECT_EQ(Grid_trX, c.trX) << c.Typed;
        EXPECT_EQ(Grid_Scale, c.Scale) << c.Typed;
    }
    // The entry starts from the value the label shows.
    GNC_.tex_reset();
    // The size label shows 25 x 1.5 = 37.5; typing the same text back keeps the scale.
    Grid_Scale = 1.5f;
    Typed = "37.5";
    EnterS();
    EXPECT_EQ(Shown, "37.5");
    Grid_AngleD = Grid_Angle = 3.1415927f / 2;
    EnterR();
    EXPECT_EQ(Shown, "90.0");
    EXPECT_FALSE(SetGridValue(1, NaN));
    comms::cIO::s_InputString = Saved;
}

namespace {

// A 4 x 4 quad base mesh over x, z in [0, 400] on the slope y = 0.5 x + 10 (z = 0 for Flat),
// its faces also the carcass.
void Slope(bool Flat) {
    PMS.Clear(false);
    unsigned int At[5][5];
    for (int j = 0; j <= 4; j++) {
        for (int i = 0; i <= 4; i++) {
            const float x = 100.0f * float(i), z = 100.0f * float(j);
            const cVec3 p = Flat ? cVec3(x, z, 0) : cVec3(x, 0.5f * x + 10.0f, z);
            // Corners are made once per grid point and shared by the quads around it.
            At[j][i] = meshbuild::Corner(PMS, unsigned(PMS.AddVertexPos(p)), float(i) / 4, float(j) / 4);
        }
    }
    for (int j = 0; j < 4; j++) {
        for (int i = 0; i < 4; i++) {
            const unsigned int c[4] = {At[j][i], At[j][i + 1], At[j + 1][i + 1], At[j + 1][i]};
            const unsigned int f = meshbuild::Face(PMS, {c[0], c[1], c[2], c[3]});
            // Five entries for four corners: k % 4 comes back to the first, so the outline is
            // closed.
            for (int k = 0; k <= 4; k++) {
                PMS.CarcassCorners.add(f, c[k % 4]);
            }
        }
    }
    // The cell size comes from the bounds of the finished mesh, so this has to follow the last
    // face and precede the filling of the cells.
    PMS.CellSize = PMS.GetBestCellSize(PMS.Bounds);
    PMS.PutFacesInCells();
    PMS.RefreshCellBoxes();
}

} // namespace

TEST_F(Grid2D, SnappingToThe3DGridEndsOnTheSurface) {
    Slope(false);
    const float Saved = GeneralPen::VisibleGrid;
    const cVec3 SavedN = SurfaceModificator::LastNormal;
    GeneralPen::VisibleGrid = 100;
    struct Case {
        cVec3 In, Out;
        float Normal;
    };
    // With a step of 100, 130 and 270 are 0.3 of a step from a line and go to 100 and 300, while
    // 234 and 166 are 0.34 away and stay. Height is taken from the slope at the resulting x
    // whatever came in: 0.5 x 100 + 10 = 60.
    const Case Cases[] = {
        {{130, 500, 270}, {100, 60, 300}, 0.7f},  // a third of a step down, a third up
        {{150, 90, 250}, {150, 85, 250}, 0.0f},   // halfway stays; no stroke normal
        {{234, -40, 166}, {234, 127, 166}, -1.0f}, // 0.34 and 0.66: neither
    };
    for (const Case &c : Cases) {
        SurfaceModificator::LastNormal = cVec3(0, c.Normal, 0);
        cVec3 p = c.In;
        SnapToGrid3D(p);
        EXPECT_NEAR(p.x, c.Out.x, 1e-3f) << c.In.x;
        EXPECT_NEAR(p.y, c.Out.y, 1e-2f) << c.In.x;
        EXPECT_NEAR(p.z, c.Out.z, 1e-3f) << c.In.x;
    }
    GeneralPen::VisibleGrid = Saved;
    SurfaceModificator::LastNormal = SavedN;
    PMS.Clear(false);
}

TEST_F(Grid2D, SnappingToBaseVerticesReachesFifteenPixels) {
    Slope(true);
    auto SavedProj = cPick_Services::WorldToScreenSpace;
    // Screen pixels are world x and y here.
    cPick_Services::WorldToScreenSpace = [](cVec3 &) {};
    const SurfacePick SavedPick = PMS.LastPick;
    struct Case {
        cVec2 In;
        bool Hit;
        bool Snaps;
    };
    // The distances to the vertex (100, 200) are 10, 15.9, 16 and about 14.1 pixels: 15.9 is still
    // captured and 16 is not. The last case repeats the first without a pick, and nothing moves.
    const Case Cases[] = {
        {{110, 200}, true, true}, {{100, 215.9f}, true, true}, {{100, 216}, true, false},
        {{90, 210}, true, true},  {{110, 200}, false, false},
    };
    for (const Case &c : Cases) {
        SurfaceModificator::NearFaces.Clear();
        // Faces are numbered row by row, four to a row, so 5 is the second quad of the second row.
        SurfaceModificator::NearFaces.Add(5); // the quad from (100, 100) to (200, 200)
        PMS.LastPick.Point = cVec3(130, 180, 0);
        PMS.LastPick.Hit = c.Hit;
        cVec2 p = c.In;
        SnapToOrivVerts(p);
        const cVec2 Want = c.Snaps ? cVec2(100, 200) : c.In;
        EXPECT_EQ(p.x, Want.x) << c.In.x << " " << c.In.y;
        EXPECT_EQ(p.y, Want.y) << c.In.x << " " << c.In.y;
        // The pick point has to follow the cursor to the vertex, or stay with it.
        EXPECT_EQ(PMS.LastPick.Point.x, c.Snaps ? 100.0f : 130.0f);
    }
    // Candidates come from the faces under the brush alone, so the point that snapped above now
    // stays.
    SurfaceModificator::NearFaces.Clear();
    cVec2 p(110, 200);
    PMS.LastPick.Hit = true;
    SnapToOrivVerts(p);
    EXPECT_EQ(p.x, 110.0f) << "no faces under the brush";
    PMS.LastPick = SavedPick;
    cPick_Services::WorldToScreenSpace = SavedProj;
    PMS.Clear(false);
}
