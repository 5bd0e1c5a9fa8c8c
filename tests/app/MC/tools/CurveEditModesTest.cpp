// The curve and text modes of the voxel tool under a real viewer, driven by recorded pointer
// and key input: short drags, the text mode's profile, the Ctrl weld, constrained moves, the
// symmetry question, the overall sliders and branch drags; and the drag's plane and line
// intersections held against Eigen's.
#include "app/MC/tools/CurveEditModes.h"

#include "app/MC/prims/SplineBox.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelCurveActions.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cSeg.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include "tests/app/MC/HeldKeys.h"
#include "tests/app/MC/SplineRenderStub.h"
#include "tests/app/MC/WorkFolder.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {

using T = VoxelSculptTool;

// One recorded input step: keys and buttons held (virtual keys), the pointer in window
// pixels, and what happens: 'L', 'R', 'M' a press of that button, 'l' the left release,
// 'F' a frame of the tool's editing step.
struct Step {
    char What;
    cVec2 At;
    // Play adds the code of a pressed button itself, so an 'L' step lists the other keys alone. A
    // frame in the middle of a drag has to list 1 here, or the left button counts as up.
    std::vector<int> Keys;
};

// The tool's state is static, so the fixture borrows it: SetUp keeps the globals and puts known
// values in, TearDown empties the boxes and puts the globals back. The two have to stay a matched
// pair that can run repeatedly, because the table test calls them again between its rows.
class CurveEditModes : public ::testing::Test {
public:
    static void SetUpTestSuite() { EnsureWorkFolder(); }
    SplineRenderScope Render;
    HeldKeys Keys;
    // The order matters: a global is kept before it is overwritten. Look writes VPTM, so KeptVPTM
    // is taken first, and the boxes are cleared before the closing frame so that it runs on empty
    // curves.
    void SetUp() override {
        KeptViewer = comms::cRender::s_Viewer;
        comms::cRender::s_Viewer = &View;
        KeptVP = InitVP;
        KeptVPTM = VPTM;
        KeptVO = CurVObj;
        KeptUsed = LastUsedVO;
        CurVObj = nullptr;
        LastUsedVO = nullptr; // undo steps record nothing here
        // The same 640 by 480 appears in Look's rectangle and in the y flip of At; the three have
        // to change together.
        InitVP = Rct{0, 0, 640, 480};
        // Has to come before the assignments to T and GeneralPen below, or TearDown would put the
        // test's own values back as if they were the earlier ones.
        Kept = Options::Take();
        Look(cVec3(0, 0, 100));
        PMS.LastPick.Hit = false;
        Widgets::lPressed = false;
        cVoxel_Services::WorldToScreenSpace = [](cVec3 &p) { WorldToScreenSpace(p); };
        T::CurrentMode = 32;
        T::cmExtrudeMode = false;
        T::cmMoveMode = true;
        T::cmRotateMode = false;
        T::cmScaleMode = false;
        T::CurvInvertShiftAction = false;
        T::JaggedLineByDefault = false;
        T::StickCurveToGround = false;
        T::ApplyToWholeCurve = false;
        T::SplOverallScale = 1;
        T::SplOverallRotation = 0;
        T::ProfileType = 0;
        GeneralPen::SymmetryMask = 0;
        GeneralPen::PenRadius = 4;
        // Current and previous start equal, so a case begins with no pending difference in scale
        // or angle.
        T::CurrScale = T::PrevScale = cVec3(1, 1, 1);
        T::CurrAngle = T::PrevAngle = comms::cAngles::Zero;
        Clear();
        Frame(); // the options' memory starts from these sets
    }
    // The boxes are emptied and a last frame is run while the test's viewer, viewport and hooks
    // are still in place; after that the kept values return. The services are reset last for the
    // same reason.
    void TearDown() override {
        Clear();
        Frame();
        comms::cRender::s_Viewer = KeptViewer;
        InitVP = KeptVP;
        VPTM = KeptVPTM;
        CurVObj = KeptVO;
        LastUsedVO = KeptUsed;
        Widgets::lPressed = false;
        Widgets::MouseX = Widgets::MouseY = 0;
        Kept.Put();
        cVoxel_Services::ResetAll();
        cVoxelTool_Services::ResetAll();
    }
    // The selection and drag fields are set by hand besides emptying the box, so a case that ends
    // in the middle of a drag leaves no drag state to the next one.
    static void Clear() {
        for (SplineBox *b : {&m_VoxelSculptTool.CurvesBox, &m_VoxelSculptTool.TextBox}) {
            b->Clear();
            b->CurCurve = -1;
            b->DragState = 0;
            b->BranchAnchor = -1;
            b->RadiusDrag = false;
        }
    }
    // Writes the view and its copy in VPTM together, so projection through either agrees. A case
    // that wants another eye calls this in its Setup, before At turns world points into pixels.
    void Look(const cVec3 &Eye) {
        View.SetLookAtViewProjection(Eye, cVec3(0, 0, 0), 60, comms::cRect(0, 0, 640, 480), 0.1f, 1000);
        VPTM = View.m_ViewProjection;
    }
    // The window pixel over a world point (y down).
    cVec2 At(const cVec3 &p) {
        cVec2 s;
        View.WorldToClosestScreenPoint(p, &s);
        // The projected y grows upwards and window y grows downwards, hence 480 - y. Rounding
        // comes first because Play casts to int, which truncates: 319.7 would otherwise land on
        // pixel 319 instead of 320.
        return cVec2(std::round(s.x), std::round(480 - s.y));
    }
    static void Frame() { VoxCurveFrame(); }
    // Sets the pointer, the held keys and lPressed before calling the handler, so the handler sees
    // the state that belongs to its own step.
    void Play(const std::vector<Step> &Steps) {
        for (const Step &s : Steps) {
            Widgets::MouseX = int(s.At.x);
            Widgets::MouseY = int(s.At.y);
            std::vector<int> k = s.Keys;
            // Adds the pressed button's virtual key, 1, 2 or 4, to the keys of the step: 'L' with
            // {17} is played as {17, 1}.
            if (s.What == 'L' || s.What == 'R' || s.What == 'M') k.push_back(s.What == 'L' ? 1 : s.What == 'R' ? 2 : 4);
            SetKeys(k);
            // Taken from the finished list, so a plain frame listing 1 counts as a held button,
            // and the 'l' release, whose list lacks 1, counts as up.
            Widgets::lPressed = std::find(k.begin(), k.end(), 1) != k.end();
            switch (s.What) {
            case 'L': m_VoxelSculptTool.OnLMB_Down(); break;
            case 'R': m_VoxelSculptTool.OnRMB_Down(); break;
            case 'M': m_VoxelSculptTool.OnMMB_Down(); break;
            case 'l': m_VoxelSculptTool.OnLMB_Up(); break;
            default: Frame();
            }
        }
    }
    // The braced lists passed to Set have a length fixed at compile time, hence one case per size.
    // At most four keys get through; since Play appends the button last, a longer list would lose
    // the button first. The cases here need three at most, such as X, Y and the left button.
    void SetKeys(const std::vector<int> &k) {
        switch (k.size()) {
        case 0: Keys.Set({}); break;
        case 1: Keys.Set({k[0]}); break;
        case 2: Keys.Set({k[0], k[1]}); break;
        case 3: Keys.Set({k[0], k[1], k[2]}); break;
        default: Keys.Set({k[0], k[1], k[2], k[3]}); break;
        }
    }
    // A curve of CurvesBox (or Box) through the points, radius r.
    static int Curve(SplineBox &Box, const std::vector<cVec3> &Pts, float r = 2) {
        // Points belong to the box and a curve refers to them by index, so numbering runs on from
        // curve to curve. In an empty box a first curve of two points takes 0 and 1, and the next
        // one starts at 2; the checks below count on this.
        const int c = Box.AddCurve();
        for (const cVec3 &p : Pts) {
            VertAttrib a;
            a.PointIndex = uint16_t(Box.AddPoint(p, cVec3(r, r, r)));
            Box.Curves[c]->Attribs.Add(a);
        }
        return c;
    }
    static SplineBox &Curves() { return m_VoxelSculptTool.CurvesBox; }

    // The tool options and pen values the cases change, put back after each.
    struct Options {
        int Mode, ProfileType, Mask;
        float ProfileParam, Radius, Scale, Rotation;
        bool Extrude, MoveM, Rotate, ScaleM, Invert, Jagged, Stick, Whole, Filled;
        static Options Take() {
            // The values are matched to the fields by position: three ints, four floats, nine
            // bools, in the order of declaration. Two swapped bools would still compile, so a new
            // option needs the same place here as in the struct, and a line in Put.
            return {T::CurrentMode,      T::ProfileType,   GeneralPen::SymmetryMask, T::ProfileParam,
                    GeneralPen::PenRadius, T::SplOverallScale, T::SplOverallRotation, T::cmExtrudeMode,
                    T::cmMoveMode,       T::cmRotateMode,  T::cmScaleMode,       T::CurvInvertShiftAction,
                    T::JaggedLineByDefault, T::StickCurveToGround, T::ApplyToWholeCurve, T::CurveFilledInside};
        }
        void Put() const {
            T::CurrentMode = Mode;
            T::ProfileType = ProfileType;
            GeneralPen::SymmetryMask = Mask;
            T::ProfileParam = ProfileParam;
            GeneralPen::PenRadius = Radius;
            T::SplOverallScale = Scale;
            T::SplOverallRotation = Rotation;
            T::cmExtrudeMode = Extrude;
            T::cmMoveMode = MoveM;
            T::cmRotateMode = Rotate;
            T::cmScaleMode = ScaleM;
            T::CurvInvertShiftAction = Invert;
            T::JaggedLineByDefault = Jagged;
            T::StickCurveToGround = Stick;
            T::ApplyToWholeCurve = Whole;
            T::CurveFilledInside = Filled;
        }
    };
    Options Kept{};
    // The global viewer pointer refers to this member between SetUp and TearDown, so TearDown has
    // to put the old pointer back before the fixture goes away.
    comms::cViewer View;
    comms::cViewer *KeptViewer = nullptr;
    Rct KeptVP{};
    comms::cMat4 KeptVPTM;
    VolumeObject *KeptVO = nullptr, *KeptUsed = nullptr;
};

// Press a point (selects it), drag by d pixels in n frames, release, one more frame.
std::vector<Step> Drag(cVec2 From, cVec2 d, std::vector<int> Keys = {}, int Frames = 3) {
    // With the default three frames, a drag by (12, 0) plays seven steps: the press, a frame at
    // the start, frames at 4, 8 and 12 pixels, the release, and a frame with the button up.
    std::vector<int> Down = Keys;
    Down.push_back(1);
    std::vector<Step> s{{'L', From, Keys}, {'F', From, Down}};
    for (int i = 1; i <= Frames; i++) {
        // Both numbers are made float before dividing; the integer quotient i / Frames would be 0
        // until the last frame, and the drag would become a single jump.
        s.push_back({'F', cVec2(From.x + d.x * float(i) / float(Frames), From.y + d.y * float(i) / float(Frames)), Down});
    }
    s.push_back({'l', cVec2(From.x + d.x, From.y + d.y), Keys});
    s.push_back({'F', cVec2(From.x + d.x, From.y + d.y), Keys});
    return s;
}

// Runs a table of cases, each made of a setup, an input and a check. The input is a function and
// not a ready list because it projects world points to pixels, which needs the view and the curves
// that Setup has just put in place.
TEST_F(CurveEditModes, RecordedInputCases) {
    const cVec3 A(-30, 0, 0), B(0, 10, 0), C(30, 0, 0), D(50, 20, 0);
    struct Row {
        const char *Why;
        std::function<void(CurveEditModes &)> Setup;
        std::function<std::vector<Step>(CurveEditModes &)> Input;
        std::function<void(CurveEditModes &)> Check;
    };
    const std::vector<Row> Rows = {
        {"a 2-pixel drag moves nothing and keeps the point selected",
         [&](CurveEditModes &) { Curve(Curves(), {A, B, C}); },
         [&](CurveEditModes &f) { return Drag(f.At(B), cVec2(2, 0)); },
         [&](CurveEditModes &) {
             EXPECT_NEAR((Curves().Points[1].Pos - B).Length(), 0, 1e-4f);
             EXPECT_EQ(Curves().CurPoint, 1);
             EXPECT_EQ(Curves().DragState, 0);
         }},
        {"a 7-pixel drag in the extrude mode extrudes nothing (the release still deselects past 3 pixels)",
         [&](CurveEditModes &) {
             T::cmExtrudeMode = true;
             Curve(Curves(), {A, B, C});
         },
         [&](CurveEditModes &f) { return Drag(f.At(C), cVec2(7, 0)); },
         [&](CurveEditModes &) {
             EXPECT_EQ(Curves().Curves.Count(), 1);
             EXPECT_EQ(Curves().Points.Count(), 3);
             EXPECT_NEAR((Curves().Points[2].Pos - C).Length(), 0, 1e-4f);
             EXPECT_EQ(Curves().CurPoint, -1);
         }},
        {"a 2-pixel drag in the extrude mode keeps the point selected",
         [&](CurveEditModes &) {
             T::cmExtrudeMode = true;
             Curve(Curves(), {A, B, C});
         },
         [&](CurveEditModes &f) { return Drag(f.At(C), cVec2(0, 2)); },
         [&](CurveEditModes &) {
             EXPECT_EQ(Curves().Curves.Count(), 1);
             EXPECT_EQ(Curves().CurPoint, 2);
         }},
        {"a 12-pixel drag moves the point and leaves it unselected",
         [&](CurveEditModes &) { Curve(Curves(), {A, B, C}); },
         [&](CurveEditModes &f) { return Drag(f.At(B), cVec2(12, 0)); },
         [&](CurveEditModes &) {
             // At distance 100 a 60 degree view spans about 115 units, so 12 pixels come to more
             // than 2 units whether the angle is taken across the width or the height. A limit of
             // 1 leaves room for rounding.
             EXPECT_GT(Curves().Points[1].Pos.x, B.x + 1);
             EXPECT_NEAR(Curves().Points[1].Pos.y, B.y, 1e-3f);
             EXPECT_EQ(Curves().CurPoint, -1);
         }},
        {"mode 38 keeps the guide curve at profile type 0",
         [&](CurveEditModes &) {
             T::CurrentMode = 38;
             Curve(m_VoxelSculptTool.TextBox, {A, C});
         },
         [&](CurveEditModes &) {
             // These frames run with profile type 0 and the pointer in a corner, away from the
             // curve. The type changes to 3 afterwards, in the check, so the tool meets it as a
             // change and not as the starting value.
             return std::vector<Step>{{'F', cVec2(5, 5), {}}, {'F', cVec2(5, 5), {}}};
         },
         [&](CurveEditModes &) {
             T::ProfileType = 3;
             Frame();
             EXPECT_EQ(m_VoxelSculptTool.TextBox.Curves[0]->ProfileType, 0);
             EXPECT_EQ(m_VoxelSculptTool.TextBox.DefaultProfileType, 3);
             EXPECT_TRUE(m_VoxelSculptTool.TextBox.ProfileOnce);
         }},
        {"mode 32 writes the profile type into the current curve",
         [&](CurveEditModes &) { Curve(Curves(), {A, C}); },
         [&](CurveEditModes &) { return std::vector<Step>{{'F', cVec2(5, 5), {}}}; },
         [&](CurveEditModes &) {
             // Changed after a frame has already run with type 0, so the next frame sees the
             // option move from 0 to 3.
             T::ProfileType = 3;
             Frame();
             EXPECT_EQ(Curves().Curves[0]->ProfileType, 3);
             EXPECT_TRUE(Curves().Curves[0]->Dirty);
         }},
        {"a Ctrl-extruded segment released over a point welds onto it",
         [&](CurveEditModes &) {
             T::cmExtrudeMode = true;
             // The points are numbered across both curves: A is 0, B is 1, D is 2 and the last one
             // is 3. The weld is checked by these numbers.
             Curve(Curves(), {A, B});
             Curve(Curves(), {D, cVec3(60, -20, 0)});
         },
         [&](CurveEditModes &f) {
             const cVec2 b = f.At(B), d = f.At(D);
             // Ctrl stays down through the release and is let go in the last frame. The release
             // lands 2 pixels right of D and 1 below, so the weld has to work near the point and
             // not just exactly on it.
             return std::vector<Step>{{'L', b, {17}},
                                      {'F', b, {17, 1}},
                                      {'F', cVec2((b.x + d.x) / 2, (b.y + d.y) / 2), {17, 1}},
                                      {'F', cVec2(d.x + 2, d.y + 1), {17, 1}},
                                      {'l', cVec2(d.x + 2, d.y + 1), {17}},
                                      {'F', cVec2(d.x + 2, d.y + 1), {}}};
         },
         [&](CurveEditModes &) {
             // An ASSERT, because Curves[2] below would be out of range without the new segment.
             ASSERT_EQ(Curves().Curves.Count(), 3);
             EXPECT_EQ(Curves().Points.Count(), 4) << "the extra point is gone";
             const SplineCurve &n = *Curves().Curves[2];
             ASSERT_EQ(n.Attribs.Count(), 2);
             EXPECT_EQ(n.Attribs[0].PointIndex, 1);
             EXPECT_EQ(n.Attribs[1].PointIndex, 2) << "the new end is the existing point";
         }},
        {"X and Y held keep a dragged point in its horizontal plane",
         [&](CurveEditModes &f) {
             // The default eye looks straight down z, where the view plane is itself horizontal
             // and a plain drag would keep z as well. From this slanted eye the two planes differ,
             // so an unchanged z shows that the keys took effect.
             f.Look(cVec3(60, -70, 50));
             Curve(Curves(), {A, cVec3(0, 0, 7), C});
         },
         [&](CurveEditModes &f) { return Drag(f.At(cVec3(0, 0, 7)), cVec2(25, -30), {88, 89}); },
         [&](CurveEditModes &) {
             const cVec3 p = Curves().Points[1].Pos;
             EXPECT_NEAR(p.z, 7, 1e-3f);
             // The point began on the z axis, so its distance from that axis is how far it moved;
             // this rules out passing because the drag did nothing.
             EXPECT_GT(std::hypot(p.x, p.y), 2);
         }},
        {"without keys the same drag leaves the horizontal plane",
         [&](CurveEditModes &f) {
             f.Look(cVec3(60, -70, 50));
             Curve(Curves(), {A, cVec3(0, 0, 7), C});
         },
         [&](CurveEditModes &f) { return Drag(f.At(cVec3(0, 0, 7)), cVec2(25, -30)); },
         [&](CurveEditModes &) { EXPECT_GT(std::fabs(Curves().Points[1].Pos.z - 7), 1); }},
        {"yes to SYMM_DISABLED makes the mirrored curves real once",
         [&](CurveEditModes &) {
             // A plain yes for the frame in which the tool first sees the mask at 1; the counting
             // answer is installed later, in the check.
             VoxCurveAsk = [](const char *) { return true; };
             GeneralPen::SymmetryMask = 1;
             Curve(Curves(), {cVec3(10, 0, 0), cVec3(20, 5, 0)});
         },
         [&](CurveEditModes &) { return std::vector<Step>{{'F', cVec2(5, 5), {}}}; },
         [&](CurveEditModes &) {
             // Static, because a lambda that becomes a plain function pointer cannot capture a
             // local. The initializer runs once per process, so the separate assignment clears the
             // count when the test is repeated.
             static int Asked = 0;
             Asked = 0;
             VoxCurveAsk = [](const char *Key) {
                 Asked += std::string(Key) == "SYMM_DISABLED";
                 return true;
             };
             GeneralPen::SymmetryMask = 0;
             Frame();
             // A second frame with the mask still 0: a repeated question would make Asked 2, and a
             // repeated mirroring would add curves beyond the expected two.
             Frame();
             EXPECT_EQ(Asked, 1);
             EXPECT_EQ(Curves().Curves.Count(), 2);
             EXPECT_FLOAT_EQ(Curves().Points[Curves().Curves[1]->Attribs[0].PointIndex].Pos.x, -10);
         }},
        {"the overall sliders act while the button is down and spring back on release",
         [&](CurveEditModes &) {
             T::ApplyToWholeCurve = true;
             Curve(Curves(), {A, C});
             Curves().CurPoint = 0;
         },
         [&](CurveEditModes &) {
             // Input runs after Setup and before the steps are played, so both sliders already
             // stand at their new values when the first frame with the held button comes.
             T::SplOverallScale = 2;
             T::SplOverallRotation = 90;
             // Two held frames with the same slider values: applying them again in the second
             // would compound the scale to 4 or the twist to 180, which the check for 2 and 90
             // would catch.
             return std::vector<Step>{{'F', cVec2(5, 5), {1}}, {'F', cVec2(5, 5), {1}}};
         },
         [&](CurveEditModes &f) {
             // Scale and twist of every attribute (the whole curve), applied once.
             const SplineCurve &c = *Curves().Curves[0];
             for (int i = 0; i < c.Attribs.Count(); i++) {
                 const VertAttrib &a = c.Attribs[i];
                 EXPECT_NEAR((a.Scale - cVec3(2, 2, 2)).Length(), 0, 1e-5f);
                 EXPECT_FLOAT_EQ(a.Angles.Yaw, 90);
             }
             EXPECT_FLOAT_EQ(T::SplOverallScale, 2) << "held while the button is down";
             f.Play({{'F', cVec2(5, 5), {}}});
             EXPECT_FLOAT_EQ(T::SplOverallScale, 1);
             EXPECT_FLOAT_EQ(T::SplOverallRotation, 0);
             for (int i = 0; i < c.Attribs.Count(); i++) {
                 const VertAttrib &a = c.Attribs[i];
                 EXPECT_NEAR((a.Scale - cVec3(2, 2, 2)).Length(), 0, 1e-5f) << "the release keeps the change";
                 EXPECT_FLOAT_EQ(a.Angles.Yaw, 90);
             }
         }},
        {"a Shift segment drag moves the branch beyond the grabbed point, its anchor fixed",
         [&](CurveEditModes &) { Curve(Curves(), {A, B, C, D}); },
         [&](CurveEditModes &f) {
             // On segment B-C, nearer C: C is grabbed, B is the anchor.
             return Drag(f.At(B * 0.3f + C * 0.7f), cVec2(0, -20), {16});
         },
         [&](CurveEditModes &) {
             const SplineBox &b = Curves();
             EXPECT_NEAR((b.Points[0].Pos - A).Length(), 0, 1e-4f);
             EXPECT_NEAR((b.Points[1].Pos - B).Length(), 0, 1e-4f) << "the anchor stays";
             // The points are numbered A 0, B 1, C 2, D 3. The grab is at 0.3 B + 0.7 C = (21, 3,
             // 0), so C and D lie on the moving side. Window y grows downwards, so the drag by -20
             // raises them and dc.y is positive.
             const cVec3 dc = b.Points[2].Pos - C, dd = b.Points[3].Pos - D;
             EXPECT_GT(dc.y, 2);
             EXPECT_NEAR((dc - dd).Length(), 0, 1e-3f) << "the branch moves as one";
         }},
    };
    auto *KeptAsk = VoxCurveAsk;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // The framework has already run SetUp once, so each row begins by undoing the previous
        // one. A second SetUp without this would keep the test's own values as the originals. The
        // framework's final TearDown pairs with the last row's SetUp.
        TearDown();
        SetUp();
        r.Setup(*this);
        Play(r.Input(*this));
        r.Check(*this);
        // SetUp and TearDown leave this pointer alone, so it is put back here, before the next
        // TearDown runs a frame. A failed ASSERT in Check leaves just that lambda, so this line is
        // still reached.
        VoxCurveAsk = KeptAsk;
    }
}

// ---- the drag against Eigen's plane and line intersections

Eigen::Vector3d E(const cVec3 &v) { return Eigen::Vector3d(v.x, v.y, v.z); }

// Computes the expected displacement independently: the rays through two pixels are cut with a
// plane through p, and the difference of the hits is compared with T::Move over random eyes,
// points and key sets.
TEST_F(CurveEditModes, MoveMatchesEigenPlaneAndLineIntersections) {
    std::mt19937 Rng(186);
    std::uniform_real_distribution<float> U(-1, 1), Px(40, 600), Py(40, 440);
    // No key and all three keys stand for the view plane, two keys for the plane of those axes,
    // one key for a line along its axis. The pairs are listed in ascending order because the
    // choice of normal below tests k[0] and k[1].
    const std::vector<std::vector<int>> Combos = {{}, {88, 89, 90}, {88, 89}, {88, 90}, {89, 90}, {88}, {89}, {90}};
    int Checked = 0;
    for (int Case = 0; Case < 200; Case++) {
        cVec3 Eye(U(Rng), U(Rng), U(Rng));
        // A vector this short gives a poorly defined direction once normalized, so the case is
        // skipped.
        if (Eye.Length() < 0.2f) continue;
        Look(cVec3::Normalize(Eye) * 150.0f);
        // 200 cases over 8 key sets give 25 turns to each, before skips.
        const std::vector<int> &k = Combos[size_t(Case) % Combos.size()];
        SetKeys(k);
        const cVec3 p(20 * U(Rng), 20 * U(Rng), 20 * U(Rng));
        const cVec2 a(Px(Rng), Py(Rng)), b(Px(Rng), Py(Rng));
        const cVec3 v = View.m_Forward;
        // The view direction is the normal for no keys and for three; the branches below replace
        // it for two keys and for one.
        Eigen::Vector3d n = E(v), Axis = Eigen::Vector3d::Zero();
        if (k.size() == 2) {
            n = k[0] == 88 && k[1] == 89 ? Eigen::Vector3d::UnitZ() : k[0] == 88 ? Eigen::Vector3d::UnitY()
                                                                                  : Eigen::Vector3d::UnitX();
        } else if (k.size() == 1) {
            Axis = k[0] == 88 ? Eigen::Vector3d::UnitX() : k[0] == 89 ? Eigen::Vector3d::UnitY() : Eigen::Vector3d::UnitZ();
            // For a line, the plane has to contain the axis and face the viewer as far as it can,
            // so the axis part is taken out of the view direction. With X held and a view of (0.6,
            // 0, -0.8), (0, 0, -0.8) remains, which normalizes to (0, 0, -1).
            n = (E(v) - Axis * E(v).dot(Axis)).normalized();
        }
        const Eigen::Hyperplane<double, 3> Plane(n.normalized(), E(p));
        auto Hit = [&](cVec2 s, Eigen::Vector3d &Out) {
            const comms::cSeg Ray = IRS->GetPickRay(s);
            const Eigen::ParametrizedLine<double, 3> Line(E(Ray.A), E(Ray.Dir).normalized());
            const double t = Line.intersectionParameter(Plane);
            // Written as !(t >= 0) so that NaN is rejected along with hits behind the ray's start;
            // the second test rejects the infinite result of a ray parallel to the plane.
            if (!(t >= 0) || !std::isfinite(t)) return false;
            Out = Line.pointAt(t);
            return true;
        };
        Eigen::Vector3d ha, hb;
        if (!Hit(a, ha) || !Hit(b, hb)) continue;
        // The difference of two hits does not depend on where p projects, so the first pixel need
        // not lie over the point.
        Eigen::Vector3d Want = hb - ha;
        if (k.size() == 1) Want = Axis * Want.dot(Axis);
        const cVec3 Got = T::Move(p, a, b);
        // The error is relative for displacements longer than 1 and absolute below that: a move of
        // 50 units may be off by 0.005.
        const double Scale = std::max(1.0, Want.norm());
        EXPECT_NEAR((E(Got) - Want).norm() / Scale, 0, 1e-4) << "case " << Case << " keys " << k.size();
        Checked++;
    }
    // Skipped cases pass silently, so this makes sure that more than 150 of the 200 were really
    // compared.
    EXPECT_GT(Checked, 150);
}

TEST_F(CurveEditModes, MoveIsZeroForPlanesSeenEdgeOn) {
    // The view runs along -z: the planes of normal y and x, and the line along z, are edge-on.
    Look(cVec3(0, 0, 100));
    for (const std::vector<int> &k : std::vector<std::vector<int>>{{88, 90}, {89, 90}, {90}}) {
        SetKeys(k);
        const cVec3 d = T::Move(cVec3(3, 4, 5), cVec2(100, 100), cVec2(300, 200));
        // Compared exactly: an edge-on plane has to give a true zero, not a small remainder or a
        // huge jump from a nearly parallel ray.
        EXPECT_EQ(d.Length(), 0) << "keys " << k.size() << " first " << k[0];
    }
    SetKeys({});
    EXPECT_GT(T::Move(cVec3(3, 4, 5), cVec2(100, 100), cVec2(300, 200)).Length(), 1) << "the view plane moves";
}

} // namespace
