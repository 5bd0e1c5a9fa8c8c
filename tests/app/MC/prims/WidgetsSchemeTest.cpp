// The scheme's frame step and click against elements that answer fixed depths and record what
// they are sent, and the free move's constraints on a real camera.
#include "app/MC/prims/WidgetsScheme.h"
#include "tests/app/MC/WidgetView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using comms::cSeg;
using comms::cVec2;
using comms::cVec3;
using widgettest::NoHit;

namespace {

// Stands in for a real element: the test sets the depth that Pick answers, while Render and OnMove
// only record. Colours gains one entry per Render call, so two passes in a frame leave two
// entries.
struct Probe : BaseDrawingPrim {
    float Depth = NoHit;
    int Moves = 0;
    bool CapturedAtMove = false;
    std::vector<uint32_t> Colours;
    void Render(uint32_t c) override { Colours.push_back(c); }
    float Pick(cSeg &) override { return Depth; }
    void OnMove(cVec2, cVec2) override { Moves++, CapturedAtMove = Captured; }
};

struct CountingScheme : WidgetsScheme {
    int Processes = 0;
    void Process() override { Processes++; }
    Probe *Add(float Depth, bool Low = false) {
        Probe *p = new Probe;
        p->Depth = Depth;
        p->LowPriority = Low;
        Elements.Add(p);
        return p;
    }
    Probe *At(int i) { return static_cast<Probe *>(Elements[i]); }
};

// The hooks are plain function pointers, so the lambdas put in them cannot capture; what they read
// and count has to live here.
WidgetsScheme *s_Active = nullptr;
int s_Undos = 0;

class WidgetsSchemeTest : public widgettest::WidgetView {
protected:
    void SetUp() override {
        WidgetView::SetUp();
        // The old hooks are kept before being replaced, and TearDown puts them back so that later
        // tests do not call into these.
        SavedActive = WidgetsScheme_Services::ActivePrimScheme;
        SavedDrop = WidgetsScheme_Services::DropPrimUndo;
        WidgetsScheme_Services::ActivePrimScheme = [] { return s_Active; };
        WidgetsScheme_Services::DropPrimUndo = [] { s_Undos++; };
        s_Active = nullptr, s_Undos = 0;
        Mouse({30, 20});
    }
    void TearDown() override {
        WidgetsScheme_Services::ActivePrimScheme = SavedActive;
        WidgetsScheme_Services::DropPrimUndo = SavedDrop;
        WidgetView::TearDown();
    }
    WidgetsScheme *(*SavedActive)() = nullptr;
    void (*SavedDrop)() = nullptr;
};

TEST_F(WidgetsSchemeTest, FirstFrameSendsNoMoveAndStillMouseRunsProcessOnce) {
    CountingScheme s;
    Probe *p = s.Add(5);
    // Captured by hand, without a click; the button is held so that the frames do not release it.
    p->Captured = true;
    Left(true);
    struct Frame {
        cVec2 Mouse;
        int Moves, Processes; // totals after the frame
    } Frames[] = {
        {{30, 20}, 0, 1}, // first frame: no previous position
        {{30, 20}, 0, 2}, // still
        {{34, 22}, 1, 4}, // moved: Process after the moves and once more
        {{34, 22}, 1, 5},
    };
    for (const Frame &f : Frames) {
        Mouse(f.Mouse);
        s.Render();
        EXPECT_EQ(p->Moves, f.Moves) << f.Mouse.x;
        EXPECT_EQ(s.Processes, f.Processes) << f.Mouse.x;
    }
}

TEST_F(WidgetsSchemeTest, PickTakesNearestWithTiesAndLowPriorityRules) {
    // The low-priority rows lie on both sides of the limit: 50000 - 1 = 49999 is within 100,000,
    // so the normal element wins, while 100002 - 1 = 100001 is beyond it and the low-priority one
    // keeps the hit.
    struct Row {
        float A, B;
        bool ALow, BVisible;
        int Winner; // -1 none
        const char *Why;
    } Rows[] = {
        {5, 5, false, true, 0, "equal depths go to the earlier element"},
        {6, 5, false, true, 1, "nearer wins"},
        {1, 50000, true, true, 1, "a low-priority hit loses to one far behind"},
        {1, 100002, true, true, 0, "unless the other is more than 100,000 behind"},
        {NoHit, NoHit, false, true, -1, "no hit, no highlight"},
        {7, 3, false, false, 0, "a hidden element is not picked"},
    };
    for (const Row &r : Rows) {
        CountingScheme s;
        Probe *a = s.Add(r.A, r.ALow);
        Probe *b = s.Add(r.B);
        b->Visible = r.BVisible;
        s.Render();
        EXPECT_EQ(a->Highlighted, r.Winner == 0) << r.Why;
        EXPECT_EQ(b->Highlighted, r.Winner == 1) << r.Why;
        EXPECT_EQ(s.CheckHighlight(), r.Winner >= 0) << r.Why;
    }
}

TEST_F(WidgetsSchemeTest, ClickCapturesOnlyAHighlightedElementAndOnlyTheActiveSchemeRecords) {
    struct Row {
        float Depth;
        bool OwnScheme;
        bool Captured, Consumed;
        int Undos;
        const char *Why;
    } Rows[] = {
        {NoHit, true, false, false, 0, "an empty spot changes nothing and lets the click through"},
        {5, true, true, true, 1, "the active primitive's handle records one step"},
        {5, false, true, true, 0, "another scheme's handle records nothing"},
    };
    for (const Row &r : Rows) {
        CountingScheme s, Other;
        Probe *p = s.Add(r.Depth);
        // Whether an undo step is recorded depends on the scheme the ActivePrimScheme hook
        // returns. Pointing it at Other stops s from recording, though s still captures and
        // consumes the click.
        s_Active = r.OwnScheme ? &s : &Other;
        s_Undos = 0;
        // The frame does the picking; OnLMB acts on the highlight it left. lPressed is the pending
        // click, which is cleared when an element takes it.
        s.Render();
        Widgets::lPressed = true;
        s.OnLMB();
        s.OnLMB(); // a second press on the captured element records nothing more
        EXPECT_EQ(p->Captured, r.Captured) << r.Why;
        EXPECT_EQ(s.Captured(), r.Captured) << r.Why;
        EXPECT_EQ(Widgets::lPressed, !r.Consumed) << r.Why;
        EXPECT_EQ(s_Undos, r.Undos) << r.Why;
        EXPECT_EQ(p->Highlighted, r.Captured) << r.Why;
    }
}

TEST_F(WidgetsSchemeTest, ReleaseHappensInTheNextFrameAfterTheLastMove) {
    CountingScheme s;
    Probe *p = s.Add(5);
    // This frame highlights the probe for OnLMB and stores the mouse position, without which the
    // next frame would send no move.
    s.Render();
    s.OnLMB();
    Left(true);
    Mouse({35, 25});
    s.Render();
    EXPECT_EQ(p->Moves, 1);
    EXPECT_TRUE(p->Captured);
    Left(false);
    Mouse({40, 30});
    s.Render();
    EXPECT_EQ(p->Moves, 2);
    EXPECT_TRUE(p->CapturedAtMove) << "the last move reaches it while still captured";
    EXPECT_FALSE(p->Captured);
    s.Render();
    EXPECT_EQ(p->Moves, 2);
}

TEST_F(WidgetsSchemeTest, TwoPassColoursOfIdleHighlightedAndDraggedElements) {
    CountingScheme s;
    Probe *Hot = s.Add(5);
    Probe *Idle = s.Add(9);
    Idle->Color = 0x8000FF00;
    // Each element is drawn twice, with colours in ARGB order. The idle one goes first in black at
    // alpha 0x60, then in its own green with the alpha raised from 0x80 to 0xE0.
    s.Render();
    EXPECT_EQ(Hot->Colours, (std::vector<uint32_t>{0xE0FFFF00, 0xFFFFFF00}));
    EXPECT_EQ(Idle->Colours, (std::vector<uint32_t>{0x60000000, 0xE000FF00}));

    s.OnLMB();
    Left(true);
    Hot->Colours.clear(), Idle->Colours.clear();
    Idle->Depth = 1; // nearer now, but nothing is picked during a drag
    s.Render();
    EXPECT_EQ(Hot->Colours, (std::vector<uint32_t>{0xE0FFFF00, 0xFFFFFF00}));
    EXPECT_EQ(Idle->Colours, (std::vector<uint32_t>{0x60000000, 0xFF808080}));
    EXPECT_FALSE(Idle->Highlighted);
}

TEST_F(WidgetsSchemeTest, InactiveSchemeDoesNothingButKeepsItsFlags) {
    CountingScheme s;
    Probe *p = s.Add(5);
    s.Render();
    s.Active = false;
    // The depth now says no hit, yet the highlight stays because the inactive scheme does not
    // pick; the click below still captures through that old flag.
    p->Depth = NoHit;
    s.Render();
    EXPECT_EQ(s.Processes, 1);
    EXPECT_EQ(p->Colours.size(), 2u);
    EXPECT_TRUE(s.CheckHighlight());
    s.OnLMB();
    EXPECT_TRUE(s.Captured());
}

// A free-moving element at the origin dragged towards (3, 4, 0): the keys choose a line through
// it, and the drag point stays on that line.
TEST_F(WidgetsSchemeTest, FreeMoveFollowsTheAxisKeysAndCtrl) {
    const cVec3 Diagonal = cVec3::Normalize({1, 1, 0});
    struct Row {
        std::vector<int> Keys;
        cVec3 Up;
        cVec3 Line; // zero: the plane facing the camera
        int Axis;
        const char *Why;
    } Rows[] = {
        {{}, cVec3::AxisY, cVec3::Zero, -1, "no key: the plane facing the camera"},
        {{0x58}, cVec3::AxisY, cVec3::AxisX, 0, "X keeps world X"},
        {{0x58, 0x5A}, cVec3::AxisY, cVec3::AxisZ, 2, "with Z too, Z wins"},
        {{0x59}, cVec3::AxisY, cVec3::AxisY, 1, "Y"},
        {{17}, Diagonal, Diagonal, -1, "Ctrl follows the up axis"},
        {{0x58, 17}, Diagonal, Diagonal, 0, "Ctrl overrides the key's line but keeps its axis"},
    };
    for (const Row &r : Rows) {
        BaseDrawingPrim e;
        e.UpAxis = r.Up;
        for (int k : r.Keys) {
            Key(k, true);
        }
        e.OnStdMove(At({3, 4, 0}));
        // Keys stay down until released, so one left pressed would constrain the rows after it.
        for (int k : r.Keys) {
            Key(k, false);
        }
        EXPECT_EQ(e.ConstraintAxis, r.Axis) << r.Why;
        if (r.Line == cVec3::Zero) {
            EXPECT_LT((e.DragPoint - cVec3(3, 4, 0)).Length(), 0.01f) << r.Why;
        } else {
            // A zero drag point would lie on any line, so its length is checked first. As Line is
            // a unit vector, the length of the cross product is the distance from the line: 5
            // units out, it must stay below 0.005.
            EXPECT_GT(e.DragPoint.Length(), 0.5f) << r.Why;
            EXPECT_LT(cVec3::Cross(e.DragPoint, r.Line).Length(), 1e-3f * e.DragPoint.Length()) << r.Why;
        }
    }
}

TEST_F(WidgetsSchemeTest, PlaneParallelToTheRayLeavesTheDragPoint) {
    const cVec2 m{20, 30};
    const cVec3 d = IRS->GetPickRay(m).Dir;
    BaseDrawingPrim e;
    e.MoveMode = BaseDrawingPrim::MovePlaneNormal;
    // The dot product with d is -d.y * d.x + d.x * d.y = 0, so the ray does not cross the plane at
    // a single point and there is no new drag point to take.
    e.PlaneNormal = {-d.y, d.x, 0}; // exactly perpendicular to the ray
    e.DragPoint = {7, 7, 7};
    e.OnStdMove(m);
    EXPECT_EQ(e.DragPoint, cVec3(7, 7, 7));
}

TEST_F(WidgetsSchemeTest, VisualSizeGrowsWithDistance) {
    const float Near = GetAbsoluteFromVisual({0, 0, 0}, 10);
    const float Far = GetAbsoluteFromVisual({0, 0, -100}, 10);
    EXPECT_GT(Near, 0);
    // The size for a fixed pixel length is proportional to depth: with the eye 100 units from the
    // origin, 200 / 100 = 2.
    EXPECT_NEAR(Far / Near, 2.0f, 0.02f);
    EXPECT_NEAR(GetAbsoluteFromVisual({0, 0, 0}, 20) / Near, 2.0f, 1e-4f);
    // Every point now lands on one screen position, so the measured length is 0 and cannot be
    // divided by. This comes last because the checks above need the real projection.
    IRS_Services::WorldToScreenSpace = [](cVec3 &p) { p = cVec3::Zero; };
    EXPECT_EQ(GetAbsoluteFromVisual({0, 0, 0}, 10), 0.0f) << "no screen length answers 0, not infinity";
}

} // namespace
