// Drawing order of the tree as seen by the widgets' draw callbacks: topmost subtrees after
// the rest, unclipped widgets with the full viewport, the main-root-only mode and pop-ups.
#include "app/render/IRenderSystem.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "app/ui/WidgetDrawing.h"
#include "comms/platform/cInput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Shared by all probes: while Widgets::DrawWidgets() walks the tree, each draw callback appends
// its widget's tag, so one string holds the order across widgets. SetUp empties it, and a test
// that draws twice clears it in between.
std::string Log;

struct Painter : BaseWidget {
    std::string Tag;
    bool Draw() {
        // Only the width is compared, so a clipping widget must be narrower than the 800 of InitVP
        // to show up as a "*".
        const Rct v = IRS->GetViewPort();
        Log += Tag + (v.w == InitVP.w ? " " : "* ");
        return false;
    }
    // Bound to WN_DrawnUnderPointer and marked with "~", to tell this call from the ordinary draw
    // of the same widget.
    bool Hover() {
        const Rct v = IRS->GetViewPort();
        Log += Tag + (v.w == InitVP.w ? "~ " : "~* ");
        return false;
    }
};

// Builds a widget that logs both callbacks and hangs it into the tree; without a parent it becomes
// a root. The tests don't delete these widgets but leave them to Widgets::RemoveAll().
Painter *Make(BaseWidget *Parent, const char *Tag, float x, float y, float w, float h) {
    Painter *p = new Painter;
    p->Init();
    p->Tag = Tag;
    p->X = x, p->Y = y, p->Width = w, p->Height = h;
    p->AddCallback(WM_Draw, new wpcallback<Painter>(p, &Painter::Draw), false);
    p->AddCallback(WN_DrawnUnderPointer, new wpcallback<Painter>(p, &Painter::Hover), false);
    if (Parent != nullptr) {
        Parent->AddSubWidget(p);
    } else {
        Widgets::AddActiveWidget(p);
    }
    return p;
}

class WidgetDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        BaseWidget_InstallHooks();
        Log.clear();
        Widgets::SkipInterfaceMode = false;
        SavedVP = InitVP;
        // A fixed full viewport, so that the width test in the callbacks doesn't depend on what
        // InitVP held before.
        InitVP = Rct{0, 0, 800, 600};
    }
    void TearDown() override {
        Widgets::RemoveAll();
        Widgets::SkipInterfaceMode = false;
        InitVP = SavedVP;
    }
    Rct SavedVP{};
};

} // namespace

// A "*" after a tag marks a draw with a clipped viewport.
TEST_F(WidgetDrawingTest, OrderAndClipping) {
    // The tree is listed in an order that differs from the expected drawing order, so a plain walk
    // in list order would fail.
    Painter *Root = Make(nullptr, "root", 0, 0, 400, 400);
    Painter *Clip = Make(Root, "clip", 10, 10, 50, 50);
    Clip->Flags |= WidgetClipChildren;
    Painter *Free = Make(Clip, "free", 100, 0, 20, 20);
    // The mouse-over bit is set by hand, so the hover callback runs without a real pointer.
    Free->Flags |= WidgetUnclipped | WidgetMouseOver;
    Make(Free, "inner", 0, 0, 5, 5);
    Painter *Top = Make(Root, "top", 0, 0, 100, 100);
    Top->Flags2 |= WidgetTopmost;
    Painter *Nested = Make(Top, "nested", 0, 0, 10, 10);
    // Topmost inside a subtree that is topmost itself: it is held back until its sibling topchild
    // is drawn, even though it was added earlier.
    Nested->Flags2 |= WidgetTopmost;
    Make(Top, "topchild", 0, 0, 10, 10);
    Make(Root, "last", 0, 0, 10, 10);
    Widgets::DrawWidgets();
    // clip itself is drawn with the full viewport, as only its children are clipped. free escapes
    // that for its draw, but its hover call and its child inner get the clipped viewport again.
    EXPECT_EQ(Log, "root clip free free~* inner* last top topchild nested ");
}

TEST_F(WidgetDrawingTest, SkipInterfaceModeDrawsOnlyTheMainRootAndTopmost) {
    // The first root added is the main one. The second root is skipped with its plain child, yet
    // its topmost child is still drawn.
    Make(nullptr, "main", 0, 0, 100, 100);
    Painter *Second = Make(nullptr, "second", 0, 0, 100, 100);
    Make(Second, "plain", 0, 0, 10, 10);
    Make(Second, "top", 0, 0, 10, 10)->Flags2 |= WidgetTopmost;
    Widgets::SkipInterfaceMode = true;
    Widgets::DrawWidgets();
    EXPECT_EQ(Log, "main top ");
}

TEST_F(WidgetDrawingTest, PopupLeftByThePointerCloses) {
    Painter *Root = Make(nullptr, "root", 0, 0, 400, 400);
    Painter *Pop = Make(Root, "pop", 0, 0, 100, 100);
    // Neither the pop-up nor a child has the mouse-over bit, so the drawing pass hides it before
    // its callback can log.
    Pop->PopupMode = 1;
    Widgets::DrawWidgets();
    EXPECT_FALSE(Pop->IsVisible()) << "neither it nor a child is under the pointer";
    EXPECT_EQ(Log, "root ");
    // The first pass took the visible bit away, so it must be set again before the pinned case can
    // be tested.
    Pop->Flags |= WidgetVisible;
    Pop->PopupMode = 1;
    Pop->Flags2 |= WidgetPinned;
    Log.clear();
    Widgets::DrawWidgets();
    EXPECT_TRUE(Pop->IsVisible()) << "a pinned pop-up stays";
    EXPECT_EQ(Log, "root pop ");
}

namespace {
// Differs from BaseWidget in its class name alone, so the dock row rests on that name.
struct Dock : BaseWidget {
    const char *GetClassName() override { return "DockSpace"; }
};
} // namespace

TEST_F(WidgetDrawingTest, PopupLeftByThePointerTable) {
    InitWinCodes();
    comms::cInput::Init();
    struct Row {
        bool Held, InDock, Hot, ChildHot;
        // Visibility and the pop-up mark are checked apart: a hidden pop-up keeps its mark, while
        // one in a dock stays visible and loses it.
        bool Visible, StillPopup;
        const char *Why;
    } Rows[] = {
        {false, false, false, false, false, true, "left with the button up: hidden (still marked a pop-up)"},
        {true, false, false, false, true, true, "left with the button held: stays until the release"},
        {false, true, false, false, true, false, "in a dock: stays and stops being a pop-up"},
        {false, false, true, false, true, true, "the pointer is on it"},
        {false, false, false, true, true, true, "the pointer is on a child"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        BaseWidget *Root = r.InDock ? new Dock : new BaseWidget;
        Root->Init();
        Root->Width = Root->Height = 400;
        Widgets::AddActiveWidget(Root);
        Painter *Pop = Make(Root, "pop", 0, 0, 100, 100);
        Painter *Child = Make(Pop, "child", 0, 0, 10, 10);
        Pop->PopupMode = 1;
        Pop->Flags |= r.Hot ? WidgetMouseOver : 0;
        Child->Flags |= r.ChildHot ? WidgetMouseOver : 0;
        // Set only around the drawing pass and released right after it, so a held button can't
        // leak into the next row.
        comms::cInput_MouseState.Left = r.Held;
        Widgets::DrawWidgets();
        comms::cInput_MouseState.Left = false;
        EXPECT_EQ(Pop->IsVisible(), r.Visible);
        EXPECT_EQ(Pop->PopupMode != 0, r.StillPopup);
        // Each row adds its own root, and without this the roots of earlier rows would be drawn
        // again.
        Widgets::RemoveAll();
    }
}

namespace {
struct CullProbe : BaseWidget {
    std::string Tag;
    bool Draw() {
        // PaintCulled is asked inside the draw callback, because its answer holds only while the
        // widget is being drawn.
        Log += Tag + (PaintCulled(this) ? "- " : " ");
        return false;
    }
};

// Parent must not be null here, unlike in Make. Siblings are appended, so they are logged in the
// order of the calls.
CullProbe *Probe(BaseWidget *Parent, const char *Tag, float x, float y, float w, float h) {
    CullProbe *p = new CullProbe;
    p->Init();
    p->Tag = Tag;
    p->X = x, p->Y = y, p->Width = w, p->Height = h;
    p->AddCallback(WM_Draw, new wpcallback<CullProbe>(p, &CullProbe::Draw), false);
    Parent->AddSubWidget(p);
    return p;
}
} // namespace

// A "-" marks a widget whose painting is skipped: it lies wholly outside what its nearest
// clipping ancestor lets through (a 4-pixel margin kept). Its draw callbacks still run.
TEST_F(WidgetDrawingTest, WidgetsWhollyOutsideTheirClippingAncestorSkipOnlyPainting) {
    BaseWidget *Root = new BaseWidget;
    Root->Init();
    Root->Width = Root->Height = 800;
    Widgets::AddActiveWidget(Root);
    Probe(Root, "far", 700, 700, 10, 10); // no clipping ancestor: never skipped
    CullProbe *Clip = Probe(Root, "clip", 10, 10, 100, 100);
    Clip->Flags |= WidgetClipChildren;
    Clip->PadTop = 5; // content: x 10..110, y 15..110
    Probe(Clip, "in", 0, 0, 20, 20);
    // Spans y 5..25, partly above the content, but an overlap is enough to be painted.
    Probe(Clip, "straddle", 0, -10, 20, 20);
    Probe(Clip, "margin", 0, 97, 20, 20);   // top at 112: within 4 of the bottom
    // The limit is 110 + 4 = 114: the previous widget's top at 15 + 97 = 112 is still within it,
    // while this one at 15 + 100 = 115 is past it.
    Probe(Clip, "below", 0, 100, 20, 20);   // top at 115
    Probe(Clip, "above", 0, -30, 20, 10);   // bottom at -5
    Probe(Clip, "right", 300, 0, 20, 20);
    Probe(Clip, "unclipped", 0, 300, 20, 20)->Flags |= WidgetUnclipped;
    CullProbe *Group = Probe(Clip, "group", 0, 300, 20, 20);
    // group doesn't clip, so its children are measured against clip: this one starts at y 315 and
    // is skipped, the next at 315 - 300 = 15 and is painted.
    Probe(Group, "grandchild", 0, 0, 5, 5);
    Probe(Group, "reaching", 0, -300, 5, 5); // back inside through a group that is not
    CullProbe *Inner = Probe(Clip, "inner", 0, 300, 50, 50);
    Inner->Flags |= WidgetClipChildren;
    // Its nearest clipping ancestor is inner, so it is painted although inner itself is skipped.
    Probe(Inner, "nested", 0, 0, 5, 5); // drawn with its own clipping widget's viewport
    TextWidget *Text = new TextWidget;
    Text->Init();
    Text->Y = 400, Text->Width = Text->Height = 20;
    // Set so that the drawing pass has something to reset; at Y 400 the text lies far below the
    // clipped area.
    Text->Pressed = 1;
    Clip->AddSubWidget(Text);
    Widgets::DrawWidgets();
    EXPECT_EQ(Log, "far clip in straddle margin below- above- right- unclipped group- grandchild- reaching inner- nested ");
    EXPECT_EQ(Text->Pressed, 0) << "a skipped widget still keeps its state";
    EXPECT_FALSE(PaintCulled(Text)) << "only while it is being drawn";
}
