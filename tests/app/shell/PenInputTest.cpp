// The pen input of a frame in the running program: the pressure curve and the radius by
// pressure type, the idle sleep with the injected clock, the rotation pivot, the symmetry
// plane, line mode, soft strokes, the screen-locked radius and the dragged pen. The tablet
// state is set as the tablet layer keeps it; the pick is injected where the scene is empty.
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/PenInput.h"
#include "app/shell/ShellServices.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BaseWidget.h"
#include "comms/main/cMacInput.h"
#include "comms/platform/cThread.h"
#include "comms/render/cFreeViewer.h"

#include "tests/app/shell/ShellRecorder.h"

#include <cmath>
#include <string>
#include <vector>

using namespace shelltest;
using comms::cVec2;
using comms::cVec3;
using GP = GeneralPen;
using SM = SurfaceModificator;

namespace {

// What the tests change, put back after each.
struct PenState {
    // The initialisers copy the globals at the moment a PenState is built, so building one is the
    // save. It has to exist before a test changes anything. A setting a test newly touches needs a
    // field here and a matching line in Restore.
    float PenRadius = GP::PenRadius, PenRotation = GP::PenRotation, SoftStrokeDegree = GP::SoftStrokeDegree;
    float DeepDegree = GP::DeepDegree;
    int PenPressureType = GP::PenPressureType, SymmetryMask = GP::SymmetryMask, SoftStrokeMode = GP::SoftStrokeMode;
    int NumAccumulatedPoints = GP::NumAccumulatedPoints, SelectionMode = GP::SelectionMode;
    bool AllowRadiusVariation = GP::AllowRadiusVariation, LockScrRadius = GP::LockScrRadius;
    BasicPenShape *Shape = GP::CurrentShapePtr;
    cVec3 SymmCenter = GP::SymmCenter, Center = WorldCenter;
    int Levels = AppOptions::PenPressureLevels, Pivot = AppOptions::PivotType;
    float Sensivity = AppOptions::PenSensivity;
    int Level = CurPressure;
    bool Pen = PenPressed, Eraser = EraserUsed, Init = WT_IS_INIT;
    AABoundBox Box = ActiveAABB;
    float Pressure = SM::Pressure, RealPressure = SM::RealPressure, PrevPressure = SM::PrevPressure;

    // Writes the copied values back, then puts the input state to rest. The stroke queue, the
    // button flags and TEvents are not among the saved fields: they end up empty or false whatever
    // they held before.
    void Restore() const {
        GP::PenRadius = PenRadius, GP::PenRotation = PenRotation, GP::SoftStrokeDegree = SoftStrokeDegree;
        GP::DeepDegree = DeepDegree;
        GP::PenPressureType = PenPressureType, GP::SymmetryMask = SymmetryMask, GP::SoftStrokeMode = SoftStrokeMode;
        GP::NumAccumulatedPoints = NumAccumulatedPoints, GP::SelectionMode = SelectionMode;
        GP::AllowRadiusVariation = AllowRadiusVariation, GP::LockScrRadius = LockScrRadius;
        GP::CurrentShapePtr = Shape;
        GP::SymmCenter = SymmCenter, WorldCenter = Center;
        AppOptions::PenPressureLevels = Levels, AppOptions::PivotType = Pivot, AppOptions::PenSensivity = Sensivity;
        CurPressure = Level, PenPressed = Pen, EraserUsed = Eraser, WT_IS_INIT = Init;
        ActiveAABB = Box;
        SM::Pressure = Pressure, SM::RealPressure = RealPressure, SM::PrevPressure = PrevPressure;
        GP::SoftStrokes.Clear();
        GP::LMB = GP::RMB = false;
        TEvents = false;
        Widgets::lPressed = Widgets::rPressed = false;
    }
};

// The milliseconds of each requested sleep, in order of the calls. It stands at namespace scope so
// that the recording lambda in SetUp needs no capture.
std::vector<int> Sleeps;
// The pick the frame's own pick is replaced with, when Inject is set.
bool Inject = false;
SurfacePick Injected{};

// Stands in for the program's pen step and overwrites the pick just before PenInput reads it.
// Tests that use Call go straight to PenInput and are not affected by Inject.
bool InjectedPenInput(const FrameInput &In) {
    if (Inject) {
        CPMS->LastPick = Injected;
    }
    return PenInput(In);
}

class PenFrames : public ShellApp {
protected:
    // The hooks are in place before Start, so the frames it may run already record their sleeps
    // instead of waiting. The pen settings follow once the program is up, and the pick is emptied
    // last.
    void SetUp() override {
        ShellApp::SetUp();
        Sleeps.clear();
        Inject = false;
        Injected = SurfacePick{};
        PenInputClock::Sleep = [](int Ms) { Sleeps.push_back(Ms); };
        ShellSteps::PenInput = InjectedPenInput;
        ASSERT_TRUE(Start(320, 240));
        ActivateTool();
        PenInput_Restart();
        // Without this flag PenInput takes full pressure whatever the tablet level says, as the
        // end of the pressure test shows. With the two values below, a raw level of 512 comes out
        // as 0.25.
        WT_IS_INIT = true;
        AppOptions::PenPressureLevels = 1024;
        AppOptions::PenSensivity = 0.75f;
        GP::AllowRadiusVariation = true;
        GP::CurrentShapePtr = nullptr;
        GP::PenPressureType = 0;
        GP::SymmetryMask = 0;
        GP::SoftStrokeMode = 0;
        GP::LockScrRadius = false;
        // The scene is empty: no pick left over from an earlier test's frames.
        CPMS->LastPick = SurfacePick{};
    }
    // The globals and the real sleep go back before the base class shuts the program down, so that
    // shutdown no longer runs on test settings.
    void TearDown() override {
        Saved.Restore();
        PenInputClock::Sleep = comms::cThread::Sleep;
        PenInput_Restart();
        ShellApp::TearDown();
    }
    // The pick at p on the (empty) scene, as the frame's pick would leave it over a surface.
    static void PickAt(const cVec3 &p) {
        SurfacePick &Pick = CPMS->LastPick;
        // Starts from a fresh pick so that no field set by an earlier row or frame survives. Face
        // stays -1 because no mesh face lies behind the point.
        Pick = SurfacePick{};
        Pick.Point = p;
        Pick.Hit = true;
        Pick.Face = -1;
    }
    // Runs one pen step without a program frame, so nothing replaces the pick or the flags a test
    // has just set. A test that needs both calls App->Step first and sets the pick afterwards.
    static bool Call(FrameInput In = FrameInput{}) { return PenInput(In); }
    static FrameInput Left() {
        FrameInput In;
        In.Left = true;
        return In;
    }
    // Built together with the fixture, that is before SetUp runs, and so holds the values from
    // before SetUp's changes.
    PenState Saved;
};

// The level is divided by the level count and then curved: 512 / 1024 = 0.5, squared at sensivity
// 0.75, gives 0.25. At 1.75 the quotient 256 / 1024 = 0.25 passes unchanged. 2048 / 1024 gives 2,
// where squaring would give 4. A count of zero or less must yield 1 rather than a division.
TEST(PenPressure, TheCurveOfARawLevel) {
    // This test has no fixture behind it, so it takes its own snapshot and restores it at the end.
    const PenState Saved;
    struct Row {
        int Levels;
        float Sensivity;
        int Raw;
        float Want;
        const char *Why;
    } const Rows[] = {
        {1024, 0.75f, 512, 0.25f, "0.5 squared"},
        {1024, 0.75f, 1024, 1.0f, "the maximum, uncurved"},
        {1024, 0.75f, 2048, 2.0f, "above the maximum, uncurved"},
        {1024, 1.75f, 256, 0.25f, "exponent 1"},
        {0, 0.75f, 300, 1.0f, "no level count: full pressure"},
        {-5, 0.75f, 300, 1.0f, "no level count: full pressure"},
        {650, 0.75f, 0, 0.0f, "no touch"},
    };
    for (const Row &r : Rows) {
        AppOptions::PenPressureLevels = r.Levels;
        AppOptions::PenSensivity = r.Sensivity;
        EXPECT_FLOAT_EQ(PenPressureCurve(r.Raw), r.Want) << r.Why;
    }
    Saved.Restore();
}

// Each row starts over with PenInput_Restart and checks three results of one call: the stroke
// pressure, the working radius in BasicTool::Pick and the measured pressure. For types 2, 3 and 9
// the stroke pressure is 1 while the measured one is still 0.25.
TEST_F(PenFrames, PressureAndRadiusByPressureType) {
    struct Row {
        int Type;
        int Levels, Raw;
        float Pressure; // the stroke pressure
        float Radius;   // the frame's working radius for a pen radius of 10
        const char *Why;
    } const Rows[] = {
        {0, 1024, 512, 0.25f, 2.5f, "pressure scales the radius"},
        {1, 1024, 512, 0.25f, 2.5f, ""},
        {7, 1024, 512, 0.25f, 2.5f, ""},
        {0, 1024, 2048, 2.0f, 20.0f, "at or above the maximum the level is not curved"},
        {0, 0, 512, 1.0f, 10.0f, "no level count gives full pressure and a finite radius"},
        {8, 1024, 1024, 1.0f, 0.0f, "full pressure narrows type 8 to nothing"},
        {8, 1024, 1, 0.0f, 10.0f, "a light touch keeps nearly the full radius"},
        {2, 1024, 512, 1.0f, 10.0f, "constant"},
        {3, 1024, 512, 1.0f, 10.0f, "points"},
        {9, 1024, 512, 1.0f, 10.0f, "by source polygons"},
    };
    for (const Row &r : Rows) {
        PenInput_Restart();
        PickAt(cVec3(0, 0, 0));
        GP::PenPressureType = r.Type;
        GP::PenRadius = 10;
        AppOptions::PenPressureLevels = r.Levels;
        PenPressed = true;
        CurPressure = r.Raw;
        Call();
        // The light-touch row depends on this tolerance: (1 / 1024) squared is about 9.5e-7, which
        // just counts as 0. The type 8 radius is then 10 * (1 - 9.5e-7), within 1e-3 of 10.
        EXPECT_NEAR(SM::Pressure, r.Pressure, 1e-6) << r.Type << ": " << r.Why;
        EXPECT_NEAR(BasicTool::Pick.Radius, r.Radius, 1e-3) << r.Type << ": " << r.Why;
        EXPECT_TRUE(std::isfinite(BasicTool::Pick.Radius));
        // The scaled radius goes into the pick alone. Written back to the pen it would shrink
        // again with each frame: 10, 2.5, 0.625.
        EXPECT_EQ(GP::PenRadius, 10.0f) << "the pen's own radius stays";
        EXPECT_NEAR(SM::RealPressure, PenPressureCurve(r.Raw), 1e-6) << "every type measures the tablet";
    }
    // Without the pen in range, or without a tablet, full pressure.
    for (bool Init : {true, false}) {
        WT_IS_INIT = Init;
        PenPressed = !Init;
        GP::PenPressureType = 0;
        Call();
        EXPECT_EQ(SM::Pressure, 1.0f);
        EXPECT_EQ(SM::RealPressure, 1.0f);
    }
}

// The hovering frame leaves a pressure of 1 behind. The first pressed frame has to overwrite that
// history with its own 0.25, or the stroke would begin with a blend down from full pressure.
TEST_F(PenFrames, TheFirstFrameOfAStrokeNeverStartsFromFullPressure) {
    PickAt(cVec3(0, 0, 0));
    PenPressed = false;
    Call();
    ASSERT_EQ(SM::Pressure, 1.0f);
    PenPressed = true;
    CurPressure = 512;
    Call(Left());
    EXPECT_FLOAT_EQ(SM::Pressure, 0.25f);
    EXPECT_FLOAT_EQ(SM::PrevPressure, 0.25f) << "the stroke starts from its own pressure";
    // The new level curves to 0.0625, and the history moves on by one frame. PrevPrevPressure
    // shows what the first frame stored as its previous pressure: it would be 1 had the hover
    // value been kept.
    CurPressure = 256;
    Call(Left());
    EXPECT_FLOAT_EQ(SM::PrevPressure, 0.25f);
    EXPECT_FLOAT_EQ(SM::PrevPrevPressure, 0.25f);
}

// Time is counted in steps of 20 ms, and 15 still frames make up the 300 ms before the program
// begins to sleep. Sleeps is cleared before each phase, so each check sees the requests of its own
// phase alone.
TEST_F(PenFrames, AStillProgramSleepsAndAMoveOverTheModelWakesIt) {
    const double Frame = 0.02;
    App->MouseMove(100, 100);
    App->Step(Frame);
    Sleeps.clear();
    App->Steps(15, Frame); // 300 ms
    EXPECT_TRUE(Sleeps.empty());
    App->Steps(3, Frame);
    EXPECT_EQ(Sleeps, (std::vector<int>{20, 20, 20})) << "every further frame sleeps 20 ms";
    Sleeps.clear();
    App->MouseMove(103, 100);
    App->Step(Frame);
    EXPECT_EQ(Sleeps, std::vector<int>{20}) << "three pixels off the model do not wake it";
    // From here on the program's frames see a hit although the scene is empty. One frame runs with
    // it before the cursor moves, so the wake-up tested next comes from the move and not from the
    // pick appearing.
    Inject = true;
    Injected.Hit = true;
    App->Step(Frame);
    Sleeps.clear();
    App->MouseMove(106, 100);
    App->Step(Frame);
    EXPECT_TRUE(Sleeps.empty()) << "three pixels over the model do";
    App->Steps(14, Frame);
    EXPECT_TRUE(Sleeps.empty()) << "for another 300 ms";
    Inject = false;
    // The waking frame and 14 more have passed. The first of these three is the 15th after the
    // wake-up and still quiet, the other two sleep, hence 2.
    App->Steps(3, Frame);
    EXPECT_EQ(Sleeps.size(), 2u);
    Sleeps.clear();
    GetFreeViewer()->Tumble(cVec2(3, 0));
    App->Steps(15, Frame);
    EXPECT_TRUE(Sleeps.empty()) << "a camera move wakes it as well";
}

TEST_F(PenFrames, ThePivotByType) {
    App->ReportPushedButtons();
    // No pivot type can yield Before from this set-up, so finding it in WorldCenter afterwards
    // means the pivot was left alone.
    const cVec3 P(1, 2, 3), Before(-7, -7, -7);
    // The middle of this box is (2, 3, 4), the pivot expected of type 3.
    ActiveAABB = AABoundBox{{0, 0, 0}, {4, 6, 8}};
    struct Row {
        int Type;
        const char *Held; // "left", "right", "A+Shift" or ""
        bool Missed;
        cVec3 Want;
    } const Rows[] = {
        {0, "", false, P},
        {0, "right", false, Before},
        {0, "", true, P}, // missed, but the mesh has a pick
        {1, "", false, {0, 0, 0}},
        {2, "left", false, P},
        {2, "", false, Before},
        {2, "left", true, Before},
        {3, "", false, {2, 3, 4}},
        {4, "A+Shift", false, P},
        {4, "", false, Before},
    };
    for (const Row &r : Rows) {
        const std::string Held = r.Held;
        const int x = 160, y = 120;
        if (Held == "left" || Held == "right") {
            App->MouseDown(x, y, Held == "left" ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT);
        } else if (Held == "A+Shift") {
            App->KeyDown(SDL_SCANCODE_LSHIFT);
            App->KeyDown(SDL_SCANCODE_A);
        }
        // Lets the program take in the pressed button or keys. The step runs the pen input too, so
        // the pivot, the pick and the flags are set after it; set earlier, they could be changed
        // before the call under test.
        App->Step();
        AppOptions::PivotType = r.Type;
        WorldCenter = Before;
        PickAt(P);
        CPMS->PickMissed = r.Missed;
        TEvents = false;
        Call();
        EXPECT_EQ(WorldCenter, r.Want) << r.Type << " " << Held;
        EXPECT_FALSE(CPMS->PickMissed) << "cleared in every case";
        // Where the pivot is expected to stay, the row has not put the viewer's centre anywhere
        // known, so there is nothing to compare it with.
        if (!(r.Want == Before)) {
            EXPECT_EQ(GetFreeViewer()->m_Center, r.Want) << "the viewer turns about it";
        }
        if (Held == "left" || Held == "right") {
            App->MouseUp(x, y, Held == "left" ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT);
        } else if (Held == "A+Shift") {
            App->KeyUp(SDL_SCANCODE_A);
            App->KeyUp(SDL_SCANCODE_LSHIFT);
        }
        // Takes in the release, so the next row starts with nothing held.
        App->Step();
    }
}

// With the default pivot the view turns about the point picked under the cursor: an orbit
// after the pen's frame leaves that point where it was on the screen, and moves the scene's
// centre away from it.
TEST_F(PenFrames, AnOrbitTurnsAboutThePointPickedUnderTheCursor) {
    comms::cFreeViewer *Viewer = GetFreeViewer();
    ASSERT_NE(Viewer, nullptr);
    Viewer->Home();
    AppOptions::PivotType = 0;
    // Two units right and one up from the view's centre: off the old turning point, so an orbit
    // about the wrong centre would shift it on screen.
    const cVec3 P = Viewer->m_Center + Viewer->m_Right * 2.0f + Viewer->m_Up * 1.0f;
    const cVec3 Origin = Viewer->m_Center;
    PickAt(P);
    CPMS->PickMissed = false;
    Call();
    // The viewer has a new centre after the call. Its matrix is brought up to date before the
    // first projection, so that the two projections differ by the orbit alone.
    Viewer->Update();
    const cVec3 Before = cVec3::TransformCoordinate(P, Viewer->m_WorldToScreen);
    const cVec3 OriginBefore = cVec3::TransformCoordinate(Origin, Viewer->m_WorldToScreen);
    Viewer->Tumble(comms::cVec2(40, 25));
    Viewer->Update();
    const cVec3 After = cVec3::TransformCoordinate(P, Viewer->m_WorldToScreen);
    const cVec3 OriginAfter = cVec3::TransformCoordinate(Origin, Viewer->m_WorldToScreen);
    EXPECT_NEAR(After.x, Before.x, 1e-3f);
    EXPECT_NEAR(After.y, Before.y, 1e-3f);
    // Guards against an empty pass: if the orbit did nothing, the picked point would stay in place
    // as well, but so would the old centre.
    EXPECT_GT(std::fabs(OriginAfter.x - OriginBefore.x) + std::fabs(OriginAfter.y - OriginBefore.y), 1e-2f)
        << "the scene's centre is not what it turns about";
}

// Mask bits 1, 2 and 4 stand for x, y and z, and a coordinate whose bit is clear keeps its 9. With
// Ctrl, x and y snap to 0 while z still follows the pick, so mask 7 gives (0, 0, 4).
TEST_F(PenFrames, TheSymmetryPlaneFollowsThePickByMaskUnlessNavigating) {
    const cVec3 P(1.5f, -2.5f, 4), Start(9, 9, 9);
    struct Row {
        int Mask;
        bool Ctrl, Navigating;
        cVec3 Want;
    } const Rows[] = {
        {1, false, false, {1.5f, 9, 9}},
        {7, false, false, P},
        {1, true, false, {0, 9, 9}},
        {2, true, false, {9, 0, 9}},
        {4, true, false, {9, 9, 4}}, // Z follows the pick with Ctrl too
        {7, true, false, {0, 0, 4}},
        {7, false, true, Start}, // Tab held while navigating leaves the plane
        {0, false, false, Start},
    };
    for (const Row &r : Rows) {
        PickAt(P);
        GP::SymmetryMask = r.Mask;
        GP::SymmCenter = Start;
        ShowSymmtryPlane = false;
        TEvents = r.Navigating;
        FrameInput In = Left();
        In.PlacePlane = true;
        In.Ctrl = r.Ctrl;
        // Type 4 counts clicks as line points and serves here as a probe. The count stays 0 if the
        // click was used up by placing the plane or by navigating, and becomes 1 with mask 0,
        // where the click goes through to the pen.
        GP::PenPressureType = 4;
        GP::NumAccumulatedPoints = 0;
        const bool Out = Call(In);
        EXPECT_EQ(GP::SymmCenter, r.Want) << r.Mask << (r.Ctrl ? " Ctrl" : "") << (r.Navigating ? " navigating" : "");
        // False holds for mask 0 too, because the first click of a line is recorded without
        // drawing.
        EXPECT_FALSE(Out);
        // The plane is shown for a non-zero mask even while navigating, although its centre must
        // not move then.
        EXPECT_EQ(ShowSymmtryPlane, r.Mask != 0);
        EXPECT_EQ(GP::NumAccumulatedPoints, r.Mask != 0 || r.Navigating ? 0 : 1) << "no point while placing";
    }
}

// The rows are one continuous session, and their order matters: nothing is reset between them. The
// count stays at 1 after a drawn segment, so the third click draws at once instead of recording a
// new start. Esc brings the count to 0, and the next click only records again.
TEST_F(PenFrames, LineModeRecordsTheFirstClickDrawsTheSecondAndEscStartsOver) {
    GP::PenPressureType = 4;
    GP::NumAccumulatedPoints = 0;
    struct Row {
        const char *Frame;
        bool Left, Esc;
        bool Draws;
        int Points;
    } const Rows[] = {
        {"first click", true, false, false, 1},   {"moving", false, false, false, 1},
        {"second click", true, false, true, 1},   {"third click", true, false, true, 1},
        {"Esc", false, true, false, 0},           {"click after Esc", true, false, false, 1},
        {"next click", true, false, true, 1},
    };
    for (const Row &r : Rows) {
        // The x of the pick equals the number of recorded points: the first click lands at 0 and
        // the second at 1, so the segment has a length.
        PickAt(cVec3(float(GP::NumAccumulatedPoints), 0, 0));
        FrameInput In;
        In.Left = r.Left;
        In.Esc = r.Esc;
        Widgets::lPressed = r.Left;
        EXPECT_EQ(Call(In), r.Draws) << r.Frame;
        EXPECT_EQ(GP::LMB, r.Draws) << r.Frame;
        EXPECT_EQ(GP::NumAccumulatedPoints, r.Points) << r.Frame;
        // PenInput must use up the click itself, including the clicks that draw nothing.
        EXPECT_FALSE(Widgets::lPressed) << r.Frame;
    }
}

TEST_F(PenFrames, ASoftStrokeFarBehindAdvancesAtMostThirtyPointsAFrame) {
    App->ReportPushedButtons();
    // The button is held in the program itself as well as in the input passed later. The frame
    // that takes it in runs before soft strokes are switched on, so it leaves the queue alone.
    App->MouseDown(160, 120);
    App->Step();
    GP::SoftStrokeMode = 1;
    GP::SoftStrokeDegree = 0.5f;
    // A queue far behind the cursor, which stands at its end.
    const cVec3 End(100, 0, 0);
    DynArray<SoftStrokePoint> Queue;
    for (int i = 0; i < 400; i++) {
        // The points run from x = 0 to 99.75 in steps of 0.25, and the cursor stands at 100. That
        // is far more than one frame can walk with a rope length of 0.5.
        Queue.Add(SoftStrokePoint{cVec3(0.25f * float(i), 0, 0), cVec3(0, 0, 1), 1, 0, 1, 0});
    }
    // What the queue hands out after the frame's own record of the pick.
    auto NthPoint = [&](int n) {
        GP::SoftStrokes.Clear();
        for (int i = 0; i < Queue.Count(); i++) {
            GP::SoftStrokes.Add(Queue[i]);
        }
        GP::SoftStrokes.Add(SoftStrokePoint{End, SM::LastNormal, 1, GP::DeepDegree, 1, 0});
        SoftStrokePoint q{};
        for (int i = 0; i < n; i++) {
            GP::GetNextStrokePoint(q);
        }
        return q.Pos;
    };
    GP::PenRadius = 1;
    PickAt(End);
    const cVec3 Thirty = NthPoint(30), ThirtyOne = NthPoint(31);
    // If points 30 and 31 coincided, the test could not tell a cap of 30 from one of 31.
    ASSERT_FALSE(Thirty == ThirtyOne);
    // The queries above left the queue partly used. It is filled again without the record at End,
    // because the frame adds that one itself.
    GP::SoftStrokes.Clear();
    for (int i = 0; i < Queue.Count(); i++) {
        GP::SoftStrokes.Add(Queue[i]);
    }
    PickAt(End);
    Call(Left());
    EXPECT_EQ(CPMS->LastPick.Point, Thirty) << "the working pick moved 30 points along";
    EXPECT_GT((CPMS->LastPick.Point - End).Length(), 50) << "and is still far behind";
    EXPECT_TRUE(GP::LMB);
    App->MouseUp(160, 120);
    App->Step();
}

// The frame's soft-stroke step, one frame per row on a queue laid along x: what it records,
// what it frees, and where it leaves the working pick and the buttons.
TEST_F(PenFrames, TheSoftStrokeStepOfAFrame) {
    struct Row {
        const char *Why;
        int Mode;
        bool Held, Hit, Right, ToolTakes;
        int Queued;          // points at x = 0, 1, 2, ... before the frame
        float Degree;
        // The last row has -2, which neither count check below accepts, so the number of points
        // left after the walk is not tested.
        int QueuedAfter;     // -1: the queue before, one record longer
        // A negative value means that no fixed place is given: the expected point is worked out by
        // the walk below.
        float PickX;         // where the working pick ends up
        bool Lmb, Rmb;
    } const Rows[] = {
        {"mode off: nothing recorded or moved", 0, true, true, false, true, 4, 8, 4, 50, false, false},
        {"held over the surface: the pick is recorded and, alone, handed out", 1, true, true, true, true, 0, 8, 1, 50,
         true, true},
        {"held off the surface: no record, each point handed out and dropped", 1, true, false, false, true, 3, 8, 0, 2,
         true, false},
        {"released: the queue is freed and the pick stays", 1, false, true, false, true, 5, 8, 0, 50, false, false},
        {"a tool without soft strokes keeps its pick", 1, true, true, false, false, 2, 8, -1, 50, false, false},
        {"a long queue is walked until a point lies within the rope length", 1, true, true, false, true, 48, 20, -2, -1,
         true, false},
    };
    App->ReportPushedButtons();
    Tool.PutOnSurface = false;
    // Radius 1.5 and depth 0.25 differ from the 1 and 0 of the queued points, so a record made by
    // the frame can be told from those.
    GP::PenRadius = 1.5f;
    GP::DeepDegree = 0.25f;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // The mode is off while the program steps, so that this frame does not touch the queue.
        // The row's mode, buttons and points are set only afterwards.
        GP::SoftStrokeMode = 0;
        if (r.Held) {
            App->MouseDown(160, 120);
        } else {
            App->MouseUp(160, 120);
        }
        App->Step();
        GP::SoftStrokeMode = r.Mode;
        GP::SoftStrokeDegree = r.Degree;
        GP::LMB = GP::RMB = false;
        Widgets::rPressed = r.Right;
        Tool.SoftStrokes = r.ToolTakes;
        GP::SoftStrokes.Clear();
        for (int i = 0; i < r.Queued; i++) {
            GP::SoftStrokes.Add(SoftStrokePoint{cVec3(float(i), 0, 0), cVec3(0, 0, 1), 1, 0, 1, 0});
        }
        const cVec3 End(50, 0, 0);
        PickAt(End);
        CPMS->LastPick.Hit = r.Hit;
        // The walk's end, from the queue's own steps on a copy of what the frame holds.
        cVec3 Walked = End;
        if (r.PickX < 0) {
            std::vector<SoftStrokePoint> Kept(&GP::SoftStrokes[0], &GP::SoftStrokes[0] + GP::SoftStrokes.Count());
            // The same record the frame will add for its pick, so that the walk below ends on the
            // same point as the frame's.
            GP::SoftStrokes.Add(SoftStrokePoint{End, SM::LastNormal, GP::PenRadius, GP::DeepDegree, 1, 0});
            SoftStrokePoint q{};
            int Calls = 0;
            // Follows the frame's rule: at most 30 points, stopping at the first one nearer to the
            // cursor than the rope length. With the cursor at x = 50 and a length of 20, that is
            // the first point past x = 30.
            while (Calls < 30 && GP::GetNextStrokePoint(q)) {
                Calls++;
                Walked = q.Pos;
                if ((q.Pos - End).Length() < r.Degree) {
                    break;
                }
            }
            ASSERT_GT(Calls, 1);
            ASSERT_LT(Calls, 30) << "the walk ends within the rope length, before the frame's cap";
            // The walk has used up points, so the queue is put back as it was, without the extra
            // record.
            GP::SoftStrokes.Clear();
            for (const SoftStrokePoint &k : Kept) {
                GP::SoftStrokes.Add(k);
            }
        }
        // Read before the call, since the frame records the normal current at its start and may
        // change it later.
        const cVec3 Normal = SM::LastNormal;
        // The button as the frame's input leaves it up: LMB then comes from a handed-out point.
        Call();
        // The record is made even for a tool without soft strokes: two points become three, while
        // the pick stays at 50 and no button is set.
        if (r.QueuedAfter == -1) {
            ASSERT_EQ(GP::SoftStrokes.Count(), r.Queued + 1);
            const SoftStrokePoint &Last = GP::SoftStrokes[r.Queued];
            EXPECT_EQ(Last.Pos, End);
            EXPECT_EQ(Last.Normal, Normal);
            EXPECT_EQ(Last.Radius, GP::PenRadius);
            EXPECT_EQ(Last.Depth, 0.25f);
            EXPECT_EQ(Last.LeftDown, 1);
        } else if (r.QueuedAfter >= 0) {
            ASSERT_EQ(GP::SoftStrokes.Count(), r.QueuedAfter);
        }
        if (r.QueuedAfter == 1) {
            EXPECT_EQ(GP::SoftStrokes[0].RightDown, 1) << "the right button as held";
            EXPECT_EQ(GP::SoftStrokes[0].Depth, 0.25f);
            EXPECT_EQ(GP::SoftStrokes[0].Radius, GP::PenRadius);
        }
        const cVec3 Want = r.PickX < 0 ? Walked : cVec3(r.PickX, 0, 0);
        EXPECT_EQ(CPMS->LastPick.Point, Want);
        EXPECT_EQ(GP::LMB, r.Lmb);
        EXPECT_EQ(GP::RMB, r.Rmb);
    }
    App->MouseUp(160, 120);
    App->Step();
}

TEST_F(PenFrames, AZoomWithTheScreenLockKeepsThePensSizeOnScreen) {
    comms::cFreeViewer *Viewer = GetFreeViewer();
    ASSERT_NE(Viewer, nullptr);
    GP::LockScrRadius = true;
    GP::PenRadius = 2;
    const cVec3 P(0, 0, 0);
    // The pen's size on screen: its radius times the scale at P under the renderer's current
    // matrix. That matrix belongs to the last frame, so a camera move counts only after App->Step.
    auto OnScreen = [&] {
        comms::cMat4 M = *IRS->GetWorldViewProjTM();
        return GP::PenRadius * GetPointScale(P, M);
    };
    App->Step();
    PickAt(P);
    Call();
    const float Before = OnScreen();
    ASSERT_GT(Before, 0);
    // The camera goes one way, then twice the other. Each result is compared with the size at the
    // start, so an error that builds up from zoom to zoom shows as well.
    for (float d : {-40.0f, 25.0f, 60.0f}) {
        Viewer->Dolly(cVec2(0, d));
        App->Step();
        PickAt(P);
        Call();
        EXPECT_NEAR(OnScreen() / Before, 1.0f, 0.01f) << "after a dolly of " << d;
    }
    // Without the lock the radius stays what it is, and its size on screen changes.
    GP::LockScrRadius = false;
    // Both values are taken while the camera still stands where the last locked frame left it.
    const float Radius = GP::PenRadius, Locked = OnScreen();
    Viewer->Dolly(cVec2(0, 30));
    App->Step();
    PickAt(P);
    Call();
    EXPECT_EQ(GP::PenRadius, Radius);
    EXPECT_GT(std::fabs(OnScreen() / Locked - 1.0f), 0.05f);
}

TEST_F(PenFrames, ADraggedPensRadiusAndRotationComeBackOnRelease) {
    GP::PenPressureType = 6;
    GP::PenRadius = 3;
    GP::PenRotation = 0.7f;
    SM::LastNormal = cVec3(0, 0, 1);
    PickAt(cVec3(0, 0, 0));
    // A frame without the button comes first, so that the drag begins from a known previous
    // position.
    Call();
    for (float x : {2.0f, 5.0f}) {
        // Read before the call, which may move it. From (0, 0, 0) to x = 2, for example, the
        // radius has to be 2.001; the added 0.001 keeps it above zero for a drag of no length.
        const cVec3 From = SM::PrevPos;
        PickAt(cVec3(x, 0, 0));
        Call(Left());
        EXPECT_NEAR(GP::PenRadius, (From - cVec3(x, 0, 0)).Length() + 0.001f, 1e-5) << x;
        // Unlike the pressure types, the dragged pen changes its own radius, and the working pick
        // uses that value.
        EXPECT_EQ(BasicTool::Pick.Radius, GP::PenRadius);
        EXPECT_NE(GP::PenRotation, 0.7f);
        EXPECT_TRUE(std::isfinite(GP::PenRotation));
    }
    PickAt(cVec3(5, 0, 0));
    // No button in this call, so it is the release. The comparisons are exact because the saved 3
    // and 0.7 must come back themselves, not be recomputed.
    Call();
    EXPECT_EQ(GP::PenRadius, 3.0f);
    EXPECT_EQ(GP::PenRotation, 0.7f);
}

} // namespace
