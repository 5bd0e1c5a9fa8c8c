// The element kinds' moves, snapping, pick shapes, sizes and degenerate placements, on a
// camera at (0, 0, 100) looking at the origin (world Y up on screen, Z towards the viewer).
#include "app/MC/prims/WidgetElements.h"
#include "comms/render/cRender.h"
#include "tests/app/MC/WidgetView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using comms::cMat4;
using comms::cSeg;
using comms::cVec2;
using comms::cVec3;
using widgettest::NoHit;

namespace {

// Drives widget elements with simulated mouse moves, keys and pick rays, then checks their state
// or the pixels they draw. World points are turned into screen positions by At and into rays by
// RayAt. Render comes before most drags and picks, since it lays the element out and sets the Pos
// and Transform they start from. A drag is split into several events, so that what an element
// carries over from one event to the next is tested too.
constexpr float Pi = 3.14159265f;

class WidgetElementsTest : public widgettest::WidgetView {
protected:
    // Pixels drawn by Draw on a black screen.
    int LitPixels(const std::function<void()> &Draw) {
        comms::cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        Draw();
        const auto p = Read();
        int Lit = 0;
        // Four bytes a pixel, of which the alpha is left out. The small threshold ignores traces
        // that are almost black.
        for (size_t i = 0; i < p.size(); i += 4) {
            Lit += (p[i] | p[i + 1] | p[i + 2]) > 16;
        }
        return Lit;
    }
    // Drags e along world points From -> To in Steps equal mouse events.
    void Drag(BaseDrawingPrim &e, cVec3 From, cVec3 To, int Steps) {
        // Each event starts where the last one ended, so the moves add up to exactly To - From.
        // With Steps = 2 they run from 0 to 0.5 and from 0.5 to 1.
        for (int i = 1; i <= Steps; i++) {
            e.OnMove(At(From + (To - From) * (float(i - 1) / Steps)), At(From + (To - From) * (float(i) / Steps)));
        }
    }
    // A row of the matrix is the image of one local axis, so its length is the element's scale
    // along that axis; row 0 belongs to X.
    static float AxisLength(const cMat4 &M, int Row) { return cVec3(M.m[Row][0], M.m[Row][1], M.m[Row][2]).Length(); }
};

TEST_F(WidgetElementsTest, ArrowMovesItsBaseInWholeSnapStepsWithAModifier) {
    // A single event is shorter than a snap step in the first two rows: 2.1 over 6 events is 0.35
    // each. The base reaches 2 only if the unused travel is kept between events, and the 0.1 left
    // over at the end is not applied.
    struct Row {
        std::vector<int> Keys;
        float Travel;
        int Events;
        float BaseMoved;
        const char *Why;
    } Rows[] = {
        {{16}, 2.1f, 6, 2.0f, "Shift: one grid step per step of travel"},
        {{16}, 0.8f, 4, 0.0f, "a slow drag never reaching a step moves nothing"},
        {{17}, 0.6f, 4, 0.5f, "Ctrl: quarter steps"},
        {{16, 17}, 0.35f, 5, 0.3f, "both: tenth steps"},
        {{}, 2.1f, 6, 2.1f, "no modifier: the base follows"},
    };
    for (const Row &r : Rows) {
        BaseDrawingPrim Base;
        ArrowPrim a;
        a.Base = &Base;
        a.Direction = cVec3::AxisX;
        a.SnapStep = 1.0f;
        a.Render(0xFF00FF00);
        // Render has just placed the arrow's tip, and the drag must begin there.
        const cVec3 Start = a.Pos;
        for (int k : r.Keys) {
            Key(k, true);
        }
        Drag(a, Start, Start + cVec3::AxisX * r.Travel, r.Events);
        // The keys are shared state, so they are let go before the next row.
        for (int k : r.Keys) {
            Key(k, false);
        }
        EXPECT_NEAR(Base.Pos.x, r.BaseMoved, 1e-3f) << r.Why;
        EXPECT_NEAR(a.Pos.x - Start.x, r.Travel, 1e-3f) << r.Why << ": the arrow follows the mouse";
        EXPECT_NEAR(Base.Pos.y, 0.0f, 1e-5f) << r.Why;
    }
}

// Nearly a quarter turn (88 degrees, so that no sum lands on a step exactly).
TEST_F(WidgetElementsTest, RotatorQuarterTurnWithCtrlTurnsHalfATurnInEighthSteps) {
    BaseDrawingPrim Centre;
    RotatorPrim r;
    r.Centre = &Centre;
    r.Axis = cVec3::AxisZ;
    r.Direction = cVec3::AxisY;
    r.Render(0xFF00FF00);
    Key(17, true);
    float Applied = 0;
    int Steps = 0;
    const int Events = 11;
    // Doubled, 88 degrees become 176, or 7.82 steps of 22.5: seven are applied and 18.5 degrees
    // remain.
    const float Turn = 88 * Pi / 180;
    for (int i = 1; i <= Events; i++) {
        // The handle points along Y, so the drag starts at a quarter turn. One event is 8 degrees,
        // 16 after doubling; together with a remainder below 22.5 that stays under 45, so no event
        // can apply two steps.
        const float a0 = Pi / 2 + Turn * float(i - 1) / Events, a1 = Pi / 2 + Turn * float(i) / Events;
        r.OnMove(At(cVec3(std::cos(a0), std::sin(a0), 0) * 10), At(cVec3(std::cos(a1), std::sin(a1), 0) * 10));
        EXPECT_TRUE(r.LastAngle == 0 || std::fabs(r.LastAngle - Pi / 8) < 1e-5f) << "event " << i;
        Applied += r.LastAngle;
        Steps += r.LastAngle != 0;
        // The step rotation turns by the event's angle about the centre's line along the axis.
        const cVec3 Turned = cVec3::TransformCoordinate({10, 0, 0}, r.StepRotation);
        // The absolute value drops the direction of the turn and compares its size alone.
        EXPECT_NEAR(std::atan2(std::fabs(Turned.y), Turned.x), r.LastAngle, 1e-4f);
    }
    EXPECT_NEAR(r.TotalAngle, 2 * Turn, 0.01f) << "the angle is doubled before it is summed";
    EXPECT_NEAR(Applied, r.TotalAngle, Pi / 8) << "about half a turn";
    EXPECT_EQ(Steps, 7);
    EXPECT_NEAR(Applied + r.Remainder, r.TotalAngle, 1e-4f) << "what is not applied waits in the remainder";
}

TEST_F(WidgetElementsTest, CircleRotatorIsHitOnlyOnItsRim) {
    BaseDrawingPrim Centre;
    CircleRotatorPrim c;
    c.Centre = &Centre;
    c.Radius = 10;
    CircleBoundPrim Disc;
    Disc.Radius = 10;
    struct Row {
        float Fraction;
        bool Rim, Disc;
    } Rows[] = {{0.0f, false, true}, {0.5f, false, true}, {0.985f, false, true},
                {1.02f, true, false}, {1.09f, true, false}, {1.11f, false, false}};
    for (const Row &r : Rows) {
        cSeg Ray = RayAt({10 * r.Fraction, 0, 0});
        const float Rim = c.Pick(Ray), InDisc = Disc.Pick(Ray);
        EXPECT_EQ(Rim < NoHit, r.Rim) << r.Fraction;
        EXPECT_EQ(InDisc < NoHit, r.Disc) << r.Fraction;
        if (InDisc < NoHit) {
            // A depth along the ray, comparable with the mesh elements' picks.
            EXPECT_NEAR(InDisc, (cVec3(10 * r.Fraction, 0, 0) - Ray.A).Length(), 0.01f);
        }
    }
}

TEST_F(WidgetElementsTest, ArrowWidthHasAFloorUntilItsAutomaticWidthHalves) {
    BaseDrawingPrim Base;
    for (float Length : {60.0f, 150.0f, 300.0f, 600.0f}) {
        ArrowPrim a;
        a.Base = &Base;
        a.Direction = cVec3::AxisX;
        a.Length = Length;
        a.Render(0xFF00FF00);
        // The width of 12 pixels at the arrow's tip, as a share of its length. It depends on Pos
        // and so is read after Render.
        const float w0 = GetAbsoluteFromVisual(a.Pos, 12) / Length;
        // A share of 0.08 is raised to 0.12, but 0.05 becomes 0.10. The rules meet at 0.06, where
        // both give 0.12, so the width doesn't jump while zooming.
        const float Want = w0 >= 0.12f ? w0 : (w0 >= 0.06f ? 0.12f : 2 * w0);
        EXPECT_NEAR(AxisLength(a.Transform, 0) / Length, Want, 1e-4f) << Length << " (w0 " << w0 << ")";
    }
    // The three rules each occur among the lengths above.
    EXPECT_GT(GetAbsoluteFromVisual({60, 0, 0}, 12) / 60, 0.12f);
    // If the camera or window changed, a length could slip into another range and a rule would go
    // untested without notice; these checks would then fail.
    const float Mid = GetAbsoluteFromVisual({300, 0, 0}, 12) / 300;
    EXPECT_TRUE(Mid >= 0.06f && Mid < 0.12f) << Mid;
    EXPECT_LT(GetAbsoluteFromVisual({600, 0, 0}, 12) / 600, 0.06f);
    ArrowPrim Sized;
    Sized.Base = &Base;
    // A size given in pixels replaces the automatic width, and the floor no longer applies.
    Sized.PixelSize = 20;
    Sized.Render(0xFF00FF00);
    EXPECT_NEAR(AxisLength(Sized.Transform, 0), GetAbsoluteFromVisual(Sized.Pos, 20), 1e-4f);
}

TEST_F(WidgetElementsTest, CubeHandleRecordsDistanceOrOffset) {
    struct Row {
        cVec3 Offset;
        float Distance;
        cVec3 WantOffset;
        float WantDistance;
        const char *Why;
    } Rows[] = {
        {cVec3::Zero, 10, cVec3::Zero, 15, "a zero offset: the new distance from the centre"},
        {{10, 5, 0}, 0, {15, 5, 0}, 0, "a non-zero offset: the new offset, the distance kept"},
    };
    for (const Row &r : Rows) {
        BaseDrawingPrim Centre;
        CubePrim c;
        c.Centre = &Centre;
        c.Direction = cVec3::AxisX;
        c.Distance = r.Distance;
        c.Offset = r.Offset;
        c.Render(0xFF00FF00);
        // The same drag of 5 along X ends up in different fields: the distance goes from 10 to 15,
        // or the offset from (10, 5, 0) to (15, 5, 0) with the distance still 0.
        Drag(c, c.Pos, c.Pos + cVec3::AxisX * 5, 3);
        EXPECT_NEAR(c.Distance, r.WantDistance, 1e-3f) << r.Why;
        EXPECT_LT((c.Offset - r.WantOffset).Length(), 1e-3f) << r.Why;
        // The second layout starts from the recorded values, so a value stored wrongly would make
        // the cube jump away from the mouse.
        c.Render(0xFF00FF00);
        EXPECT_NEAR(c.Pos.x, 15, 1e-3f) << r.Why << ": laid out where it was dropped";
    }
}

TEST_F(WidgetElementsTest, RingRadiusScalesWithTheDragAndIgnoresADragFromItsCentre) {
    struct Row {
        cVec3 From, To;
        float Want;
        const char *Why;
    } Rows[] = {
        {{2, 0, 0}, {4, 0, 0}, 10, "twice as far from the centre: twice the radius"},
        {{0, 4, 0}, {0, 1, 0}, 1.25f, "closer: smaller"},
        {{0, 0, 0}, {3, 0, 0}, 5, "from the centre itself: unchanged, not infinite"},
    };
    for (const Row &r : Rows) {
        RingRadiusPrim Ring;
        Ring.Radius = 5;
        Ring.Render(0xFFFF0000);
        Ring.OnMove(At(r.From), At(r.To));
        EXPECT_NEAR(Ring.Radius, r.Want, 1e-3f) << r.Why;
    }
}

TEST_F(WidgetElementsTest, ConnectorsMoveWhatTheyJoin) {
    BaseDrawingPrim a, b, c;
    a.Pos = {0, 0, 0}, b.Pos = {10, 0, 0}, c.Pos = {0, 10, 0};
    ActiveFaceConnector Face;
    for (BaseDrawingPrim *p : {&a, &b, &c}) {
        Face.Corners.Add(p);
    }
    Face.Captured = true;
    Face.Render(0xFFA0A000);
    EXPECT_LT((Face.Pos - cVec3(10.0f / 3, 10.0f / 3, 0)).Length(), 1e-4f);
    // Which way the normal points depends on the order of the corners, so either sign passes.
    EXPECT_NEAR(std::fabs(a.UpAxis.z), 1.0f, 1e-5f) << "Ctrl moves a corner along the face's normal";
    Drag(Face, Face.Pos, Face.Pos + cVec3(2, 1, 0), 2);
    for (BaseDrawingPrim *p : {&a, &b, &c}) {
        EXPECT_TRUE(p->Moved);
        // Cleared so that the flags read after the line's drag come from that drag.
        p->Moved = false;
    }
    EXPECT_LT((b.Pos - cVec3(12, 1, 0)).Length(), 1e-3f);

    ActiveLineConnector Line;
    Line.First = &a, Line.Second = &b;
    // The line is not rendered here, so its position is set by hand to the middle of its ends.
    Line.Pos = (a.Pos + b.Pos) * 0.5f;
    Drag(Line, Line.Pos, Line.Pos + cVec3(0, -3, 0), 2);
    EXPECT_TRUE(a.Moved && b.Moved && !c.Moved);
    // The first corner has taken (2, 1, 0) from the face and (0, -3, 0) from the line.
    EXPECT_LT((a.Pos - cVec3(2, -2, 0)).Length(), 1e-3f);
    PassiveLineConnector Passive;
    Passive.First = &a, Passive.Second = &c;
    Drag(Passive, {0, 0, 0}, {5, 5, 0}, 2);
    // The third corner keeps the (0, 10, 0) + (2, 1, 0) that the face gave it.
    EXPECT_LT((c.Pos - cVec3(2, 11, 0)).Length(), 1e-3f) << "a passive line never moves anything";
}

// Each row: an element in a configuration that has nothing to draw, and the same kind in one
// that has; the first draws no pixel and is not hit, the second both.
TEST_F(WidgetElementsTest, DegeneratePlacementsDrawAndPickNothing) {
    BaseDrawingPrim o, x, y, z, LeftEnd, RightEnd;
    x.Pos = {10, 0, 0}, y.Pos = {0, 10, 0}, z.Pos = {0, 0, 1};
    LeftEnd.Pos = {-60, 0, 0}, RightEnd.Pos = {60, 0, 0}; // long enough for a line a pixel or more wide
    struct Row {
        const char *Name;
        // Builds the element afresh for each case, with Sound choosing the drawable variant. The
        // lambdas point the elements at the local prims above, which outlive them.
        std::function<std::unique_ptr<ObjectBasedPrim>(bool Sound)> Make;
        cVec3 Aim;
    };
    const Row Rows[] = {
        {"face connector with two corners",
         [&](bool Sound) {
             auto f = std::make_unique<ActiveFaceConnector>();
             f->Corners.Add(&o), f->Corners.Add(&x);
             if (Sound) {
                 f->Corners.Add(&y);
             }
             f->Highlighted = true;
             return f;
         },
         {10.0f / 3, 10.0f / 3, 0}},
        {"line connector with coincident ends",
         [&](bool Sound) {
             auto l = std::make_unique<ActiveLineConnector>();
             l->First = Sound ? &LeftEnd : &o, l->Second = Sound ? &RightEnd : &o;
             l->Highlighted = true;
             return l;
         },
         {0, 0, 0}},
        {"passive line with coincident ends",
         [&](bool Sound) {
             auto l = std::make_unique<PassiveLineConnector>();
             l->First = Sound ? &LeftEnd : &o, l->Second = Sound ? &RightEnd : &o;
             return l;
         },
         {0, 0, 0}},
        {"arrow of length 0",
         [&](bool Sound) {
             auto a = std::make_unique<ArrowPrim>();
             a->Base = &o, a->Direction = cVec3::AxisX, a->Length = Sound ? 10.0f : 0.0f;
             return a;
         },
         {10, 0, 0}},
        {"ring on an axis of length 0",
         [&](bool Sound) {
             auto r = std::make_unique<RingRadiusPrim>();
             // The sound axis runs along Z towards the camera, so the ring is seen face on.
             r->AxisStart = &o, r->AxisEnd = Sound ? &z : &o, r->Radius = 40;
             return r;
         },
         {40, 0, 0}},
        {"rotator without a centre",
         [&](bool Sound) {
             auto r = std::make_unique<RotatorPrim>();
             r->Centre = Sound ? &o : nullptr;
             r->Direction = cVec3::AxisX, r->Distance = 50;
             return r;
         },
         {50, 0, 0}},
        {"cube on its centre with its up along its direction",
         [&](bool Sound) {
             auto c = std::make_unique<CubePrim>();
             // With Up along Direction the two span no plane, so no sideways axis can be derived
             // from them.
             c->Centre = &o, c->Direction = cVec3::AxisX, c->Up = Sound ? cVec3::AxisY : cVec3::AxisX;
             return c;
         },
         {0, 0, 0}},
    };
    for (const Row &r : Rows) {
        for (bool Sound : {false, true}) {
            auto e = r.Make(Sound);
            const int Lit = LitPixels([&] { e->Render(0xFF00FF00); });
            // A drawable element is aimed at through its own origin, known once Render has set
            // Transform. A degenerate one has no usable Transform, so the row's fixed point is
            // used instead.
            cSeg Ray = RayAt(Sound ? cVec3::TransformCoordinate(cVec3::Zero, e->Transform) : r.Aim);
            if (Sound && std::string(r.Name).find("ring") != std::string::npos) {
                // The origin of a ring lies in its hole, where a ray would miss; its rim at radius
                // 40 is aimed at.
                Ray = RayAt(r.Aim);
            }
            const float d = e->Pick(Ray);
            EXPECT_EQ(Lit > 0, Sound) << r.Name << (Sound ? " (sound)" : "");
            EXPECT_EQ(d < NoHit, Sound) << r.Name << (Sound ? " (sound)" : "");
            // NaN compares false with NoHit and would pass as a miss above, so it needs a check of
            // its own.
            EXPECT_FALSE(std::isnan(d)) << r.Name;
        }
    }
}

TEST_F(WidgetElementsTest, AxisGuideReplacesACapturedElementInTheAxisColour) {
    struct Row {
        int Axis;
        int Channel; // of R, G, B bytes
    } Rows[] = {{0, 0}, {1, 1}, {2, 2}};
    for (const Row &r : Rows) {
        BoundSpherePrim s;
        s.PixelSize = 10;
        s.Captured = true;
        s.ConstraintAxis = r.Axis;
        comms::cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        // The colour passed in is yellow, so if the sphere were drawn instead of the guide, red
        // and green would both light up and every row would fail on a foreign channel.
        s.Render(0xFFFFFF00);
        const auto p = Read();
        int Strong[3] = {};
        for (size_t i = 0; i < p.size(); i += 4) {
            for (int c = 0; c < 3; c++) {
                Strong[c] += p[i + c] > 64;
            }
        }
        EXPECT_GT(Strong[r.Channel], 0) << r.Axis;
        for (int c = 0; c < 3; c++) {
            if (c != r.Channel) {
                EXPECT_EQ(Strong[c], 0) << r.Axis << " channel " << c;
            }
        }
    }
}

TEST_F(WidgetElementsTest, SphereSizeZeroIsNeverHitAndAPickRadiusTakesOver) {
    BoundSpherePrim s;
    s.PixelSize = 0;
    s.Render(0xFF00FF00);
    cSeg Ray = RayAt({0, 0, 0});
    EXPECT_EQ(s.Pick(Ray), NoHit);
    s.PickRadius = 2;
    // The depth is measured to the centre, not to the front of the sphere, which would be 2
    // nearer.
    EXPECT_NEAR(s.Pick(Ray), (cVec3::Zero - Ray.A).Length(), 1e-3f);
    // This ray passes almost 3 from the centre, outside the radius of 2.
    cSeg Beside = RayAt({3, 0, 0});
    EXPECT_EQ(s.Pick(Beside), NoHit);
}

TEST_F(WidgetElementsTest, ColourAndVisibilityRules) {
    struct Colour {
        cVec3 Dir;
        // The component largest in size picks red, green or blue for X, Y or Z, whatever its sign.
        // Equal components go to the earlier axis, and a zero direction leaves the colour it had.
        uint32_t Want;
    } Colours[] = {{{0.9f, 0.3f, -0.2f}, 0xFFFF0000}, {{0.1f, -0.8f, 0.5f}, 0xFF00FF00}, {{0, 0.5f, -0.7f}, 0xFF0000FF},
                   {{0.6f, 0.6f, 0.6f}, 0xFFFF0000}, {{0, 0.6f, 0.6f}, 0xFF00FF00}, {{0, 0, 0}, 0x12345678}};
    for (const Colour &c : Colours) {
        ArrowPrim a;
        a.Color = 0x12345678;
        a.Direction = c.Dir;
        AutoColor(&a);
        EXPECT_EQ(a.Color, c.Want) << c.Dir.x << " " << c.Dir.y << " " << c.Dir.z;
    }
    struct Shown {
        float Dot;
        bool Arrow, Handle;
    } Rows[] = {{-0.97f, false, false}, {-0.9f, true, true}, {0.3f, true, true}, {0.5f, true, false}, {0.97f, false, false}};
    for (const Shown &r : Rows) {
        // A unit vector whose Z is the wanted value, so its dot product with the Z axis is exactly
        // that; 0.5 gives (0.866, 0, 0.5).
        const cVec3 Dir(std::sqrt(1 - r.Dot * r.Dot), 0, r.Dot);
        ArrowPrim a;
        CubePrim c;
        RotatorPrim t;
        a.Direction = c.Direction = t.Direction = Dir;
        CheckArrow(&a, cVec3::AxisZ);
        CheckDir(&c, cVec3::AxisZ);
        CheckDir(&t, cVec3::AxisZ);
        EXPECT_EQ(a.Visible, r.Arrow) << r.Dot;
        EXPECT_EQ(c.Visible, r.Handle) << r.Dot;
        EXPECT_EQ(t.Visible, r.Handle) << r.Dot;
        a.Captured = true;
        // The earlier check may have hidden the arrow, so it is shown again; the rows at -0.97 and
        // 0.97 then prove that capture prevents the hiding.
        a.Visible = true;
        CheckArrow(&a, cVec3::AxisZ);
        EXPECT_TRUE(a.Visible) << "a captured arrow stays";
    }
}

} // namespace
