// Routing of window messages through the tree: the pointer passes and their hit rules, the
// left-press bookkeeping, modal scoping, keys, the wheel, the cursor and the hint.
#include "app/ui/WidgetRouting.h"
#include "app/render/IRenderSystem.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::string Log;

struct Probe : BaseWidget {
    std::string Tag;
    bool Answer = false;
    bool Note(int Code) {
        Log += Tag + ":" + std::to_string(Code) + " ";
        return Answer;
    }
    bool KeepLeft() {
        Widgets::DontKillLP = true;
        return true;
    }
    void Listen(unsigned Code) { AddCallback(Code, new wpcallback<Probe>(this, &Probe::Note, int(Code)), false); }
};

int PX = 0, PY = 0;
void Pointer(int &x, int &y) {
    x = PX;
    y = PY;
}

class WidgetRoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        BaseWidget_InstallHooks();
        WidgetRouting_InstallHooks();
        WidgetRoutingHooks::PointerPos = Pointer;
        Log.clear();
        Widgets::lPressed = Widgets::rPressed = Widgets::mPressed = Widgets::DontKillLP = false;
        ReszMask = 0;
    }
    void TearDown() override {
        Widgets::RemoveAll();
        WidgetRoutingHooks::PointerPos = SavedPos;
        WidgetRoutingHooks::NaviKey = SavedNavi;
        WidgetRoutingHooks::ShowHints = SavedHints;
        WidgetRoutingHooks::GetHotKey = SavedHotKey;
    }
    // A visible widget at (x, y, w, h) under Parent (a root when null), listening to Codes.
    Probe *Make(BaseWidget *Parent, const char *Tag, float x, float y, float w, float h,
                std::initializer_list<unsigned> Codes = {WM_LeftDown, WM_LeftUp, WM_Move}) {
        Probe *p = new Probe;
        p->Init();
        p->Tag = Tag;
        p->X = x, p->Y = y, p->Width = w, p->Height = h;
        for (unsigned c : Codes) {
            p->Listen(c);
        }
        if (Parent != nullptr) {
            Parent->AddSubWidget(p);
        } else {
            Widgets::AddActiveWidget(p);
        }
        return p;
    }
    static bool Send(int Code, int x = PX, int y = PY, uint32_t Param = 0) {
        PX = x, PY = y;
        Widgets::SetupPositions();
        tagMSG m;
        m.message = Code;
        m.wParam = Param;
        return Widgets::ProcessWindowsMessages(m);
    }
    void (*SavedPos)(int &, int &) = WidgetRoutingHooks::PointerPos;
    bool (*SavedNavi)(int) = WidgetRoutingHooks::NaviKey;
    bool (*SavedHints)() = WidgetRoutingHooks::ShowHints;
    bool (*SavedHotKey)(const char *, int &, unsigned &) = WidgetRoutingHooks::GetHotKey;
};

} // namespace

TEST_F(WidgetRoutingTest, PointerDispatchCases) {
    // Root 0..200; a clipping panel at (10,10) 50x50 with a child sticking out to the right and
    // an unclipped one beside it; a topmost frame over (100..150); all listen to 102.
    Probe *Root = Make(nullptr, "root", 0, 0, 200, 200, {WM_LeftDown});
    Probe *Clip = Make(Root, "clip", 10, 10, 50, 50, {WM_LeftDown});
    Clip->Flags |= WidgetClipChildren;
    Make(Clip, "out", 60, 0, 20, 20, {WM_LeftDown});
    Probe *Free = Make(Clip, "free", 60, 30, 20, 20, {WM_LeftDown});
    Free->Flags |= WidgetUnclipped;
    Probe *Top = Make(Root, "top", 100, 100, 50, 50, {WM_LeftDown});
    Top->Flags2 |= WidgetTopmost;
    Probe *Under = Make(Root, "under", 100, 100, 50, 50, {WM_LeftDown});
    Widgets::SetupPositions();
    const int cx = int(Clip->ScreenX), cy = int(Clip->ScreenY);
    struct Row {
        int x, y;
        const char *Order;
        const char *Why;
    } Rows[] = {
        {cx + 65, cy + 5, "root:102 ", "a child outside its clipping parent is not reached"},
        {cx + 65, cy + 35, "free:102 root:102 ", "an unclipped child is reached through its clipping parent"},
        {cx + 5, cy + 5, "clip:102 root:102 ", "deepest first"},
        {int(Top->ScreenX) + 5, int(Top->ScreenY) + 5, "top:102 under:102 root:102 ",
         "a topmost widget comes first though listed before a later sibling"},
        {int(Under->ScreenX + Under->Width), int(Under->ScreenY) + 5, "root:102 ", "the right edge is not hit"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Log.clear();
        EXPECT_FALSE(Send(WM_LeftDown, r.x, r.y)) << "nobody answered true";
        EXPECT_EQ(Log, r.Order);
    }
}

TEST_F(WidgetRoutingTest, LeftPressBookkeeping) {
    // B lies on A, so both are under the pointer at the release; only A was pressed.
    Probe *A = Make(nullptr, "A", 0, 0, 200, 50);
    Make(A, "B", 100, 0, 50, 50);
    A->Answer = true;
    EXPECT_TRUE(Send(WM_LeftDown, 10, 10));
    // The interface widget clears the pending press after a consumed 102 (not DontKillLP).
    EXPECT_TRUE(Widgets::lPressed) << "the router itself leaves it for the input bridge";
    A->Answer = false;
    Log.clear();
    EXPECT_FALSE(Send(WM_Move, 110, 10));
    EXPECT_EQ(Log, "B:103 A:103 ");
    Log.clear();
    Send(WM_LeftUp, 110, 10);
    EXPECT_EQ(Log, "A:104 ") << "the release reaches only the pressed widget";
    EXPECT_FALSE(Widgets::lPressed);
}

TEST_F(WidgetRoutingTest, ModalScopesPointerAndKeys) {
    Probe *Root = Make(nullptr, "root", 0, 0, 300, 300, {WM_LeftDown, WM_KeyDown});
    Probe *Dialog = Make(Root, "dlg", 200, 200, 50, 50, {WM_LeftDown, WM_KeyDown});
    Dialog->Flags2 |= WidgetModal;
    Send(WM_LeftDown, 10, 10);
    EXPECT_EQ(Log, "") << "outside the modal widget nothing is reached";
    Send(WM_KeyDown, 10, 10, 'A');
    EXPECT_EQ(Log, "dlg:100 ");
    EXPECT_EQ(Widgets::lastKey, 'A');
}

// While a modal box shows, presses, keys and the wheel stop at the tree (true): neither the
// navigation nor a tool's key nor the viewport behind sees them; moves still pass on.
TEST_F(WidgetRoutingTest, AModalBoxKeepsTheInputFromWhatLiesBehind) {
    static std::string Behind;
    const auto Saved = std::make_tuple(WidgetRoutingHooks::NaviButton, WidgetRoutingHooks::ToolsOnKey);
    WidgetRoutingHooks::NaviKey = WidgetRoutingHooks::NaviButton = [](int k) {
        Behind += "navi:" + std::to_string(k) + " ";
        return false;
    };
    WidgetRoutingHooks::ToolsOnKey = [](int k) {
        Behind += "tool:" + std::to_string(k) + " ";
        return false;
    };
    Make(nullptr, "dlg", 200, 200, 50, 50, {})->Flags2 |= WidgetModal;
    const struct {
        int Code;
        uint32_t Param;
        bool Taken;
    } Rows[] = {
        {WM_LeftDown, 0, true}, {WM_LeftUp, 0, true},    {WM_RightDown, 0, true}, {WM_MiddleDown, 0, true},
        {WM_KeyDown, 'O', true}, {WM_KeyUp, 'O', true}, {WM_Wheel, 0x00780000u, true}, {WM_Move, 0, false},
    };
    for (const auto &r : Rows) {
        Behind.clear();
        EXPECT_EQ(Send(r.Code, 10, 10, r.Param), r.Taken) << r.Code;
        EXPECT_EQ(Behind, "") << r.Code;
    }
    std::tie(WidgetRoutingHooks::NaviButton, WidgetRoutingHooks::ToolsOnKey) = Saved;
}

TEST_F(WidgetRoutingTest, KeysReachFocusedWidgetsFirst) {
    Probe *Root = Make(nullptr, "root", 0, 0, 100, 100, {WM_KeyDown, WM_KeyUp});
    Probe *F = Make(Root, "f", 0, 0, 10, 10, {WM_KeyDown, WM_KeyUp});
    Make(Root, "g", 0, 0, 10, 10, {WM_KeyDown, WM_KeyUp});
    F->Flags |= WidgetFocused;
    Send(WM_KeyUp, 0, 0, 13);
    EXPECT_EQ(Log, "f:114 g:114 f:114 root:114 ");
    EXPECT_EQ(Widgets::lastKey, 13);
}

TEST_F(WidgetRoutingTest, NavigationTakesKeysFirst) {
    Make(nullptr, "root", 0, 0, 100, 100, {WM_KeyDown});
    WidgetRoutingHooks::NaviKey = [](int) { return true; };
    EXPECT_TRUE(Send(WM_KeyDown, 0, 0, 'W'));
    EXPECT_EQ(Log, "");
}

TEST_F(WidgetRoutingTest, WheelAndUnknownMessages) {
    Probe *W = Make(nullptr, "w", 0, 0, 100, 100, {WM_Wheel});
    W->Answer = true;
    PX = PY = 5;
    Send(WM_Move, 5, 5);
    EXPECT_TRUE(Send(WM_Wheel, 5, 5, 0x00780000u));
    EXPECT_EQ(Widgets::lastWheel, 120);
    EXPECT_TRUE(Send(WM_Wheel, 5, 5, 0xFF880000u));
    EXPECT_EQ(Widgets::lastWheel, -120);
    Log.clear();
    const int Key = Widgets::lastKey;
    EXPECT_FALSE(Send(4242, 5, 5, 7)) << "a code outside the table is not consumed";
    EXPECT_EQ(Log, "");
    EXPECT_EQ(Widgets::lastKey, Key);
}

TEST_F(WidgetRoutingTest, CursorFromKindAndZone) {
    // The table start-up fills (kind -> engine cursor).
    const int Table[11] = {-1, 6, 2, 3, 4, 5, 10, 9, -1, 8, -1};
    std::copy(Table, Table + 11, Cursors);
    Probe *H = Make(nullptr, "h", 0, 0, 100, 100);
    H->CursorKind = 1;
    H->CursorZone = 20;
    struct Row {
        int x, y, Cursor;
        const char *Why;
    } Rows[] = {
        {50, 10, 6, "inside the zone"},
        {50, 40, -1, "below the zone: the default arrow"},
        {300, 300, -1, "nothing under the pointer"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        WCursor = 99;
        Send(WM_Move, r.x, r.y);
        EXPECT_EQ(WCursor, r.Cursor);
    }
    // The right edge misses the hit, so a parent spanning it must supply the zone test.
    Probe *Root = Make(nullptr, "root", 0, 0, 400, 400);
    Probe *E = Make(Root, "e", 10, 10, 100, 100);
    E->CursorKind = 5;
    DynArray<BaseWidget *> List;
    Widgets::SetupPositions();
    E->Flags |= WidgetAlwaysHit;
    Widgets::CreateWidgetsListUnderPoint(nullptr, int(E->ScreenX + E->Width), int(E->ScreenY), List);
    EXPECT_EQ(WCursor, 5) << "x = ScreenX + Width lies inside the cursor zone";
    SetCurrentCursor(-2);
    EXPECT_EQ(WCursor, 11);
    SetCurrentCursor(42);
    EXPECT_EQ(WCursor, 11) << "other kinds leave it";
}

TEST_F(WidgetRoutingTest, HintChoice) {
    WidgetRoutingHooks::GetHotKey = [](const char *Name, int &Key, unsigned &Mods) {
        if (std::string(Name) == "Save") {
            Key = 'S', Mods = HotKeyCtrl;
            return true;
        }
        return false;
    };
    const std::string Hk = TextManager::GetText("HOTKEY"), Del = TextManager::GetText("DEL_HOTKEY"),
                      Def = TextManager::GetText("DEF_HOTKEY");
    struct Row {
        const char *Name, *Hint, *Above;
        bool Shield;
        std::string Expect;
        const char *Why;
    } Rows[] = {
        {"", "panel hint", "", false, "panel hint", "the only hint"},
        {"", "panel hint", "ab", false, "", "two characters show nothing and stop the search"},
        {"", "panel hint", "frame hint", false, "frame hint", "the widget on top decides"},
        {"", "panel hint", "", true, "panel hint", "a shield without its own hint passes the search on"},
        {"$Save", "save it", "", false, "", "filled below"},
        {"$Open", "open it", "", false, "open it\n" + Def, "a command without hotkey"},
    };
    for (Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Widgets::RemoveAll();
        Probe *P = Make(nullptr, "panel", 0, 0, 100, 100);
        P->Name.Assign(r.Name);
        P->Hint.Assign(r.Hint);
        P->HotKey = 'S';
        P->Flags2 |= HotKeyCtrl;
        Probe *F = Make(P, "frame", 0, 0, 50, 50);
        F->Hint.Assign(r.Above);
        if (r.Shield) {
            F->Flags |= WidgetHoverShield;
        }
        Send(WM_Move, 10, 10);
        std::string Expect = r.Expect;
        if (std::string(r.Name) == "$Save") {
            Expect = std::string("save it\n") + Hk + ": " + GetHotKeyHelper('S', HotKeyCtrl) + "  " + Del;
        }
        EXPECT_EQ(Widgets::CurrentHint.cpchar(), Expect);
        EXPECT_EQ((P->Flags & WidgetMouseOver) != 0, !r.Shield) << "a shield takes mouse-over from those beneath";
    }
    WidgetRoutingHooks::ShowHints = [] { return false; };
    Send(WM_Move, 10, 10);
    EXPECT_STREQ(Widgets::CurrentHint.cpchar(), "");
}

TEST_F(WidgetRoutingTest, HintReferences) {
    WidgetRoutingHooks::GetHotKey = [](const char *Name, int &Key, unsigned &Mods) {
        if (std::string(Name) == "Undo") {
            Key = 'Z', Mods = HotKeyCtrl;
            return true;
        }
        return false;
    };
    const std::string Undo = GetHotKeyHelperQ('Z', HotKeyCtrl);
    struct Row {
        const char *In;
        std::string Out;
        const char *Why;
    } Rows[] = {
        {"Press #Undo## to go back", "Press " + Undo + "to go back", "a reference with a hotkey, marks removed"},
        {"Press #Undo. ## More", "Press " + Undo + ". More", "'## ' goes before '##'"},
        {"Press #Nothing. ##Tail", "Press [???]. ", "a reference without hotkey cuts at ##"},
        {"Use ## as is", "Use as is", "no reference: the marks go"},
        {"#", "#", "a lone # is no reference"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        DString Out;
        ExpandHintReferences(r.In, Out);
        EXPECT_EQ(Out.cpchar(), r.Out);
    }
}

TEST(PushRectOf, PushesTheCheapestWay) {
    const Rct SavedVP = InitVP;
    InitVP = Rct{0, 0, 1000, 800};
    const Rct Obstacle{100, 100, 200, 100}; // shrunk: 101..299 x 101..199
    struct Row {
        Rct Box;
        float x, y;
        const char *Why;
    } Rows[] = {
        {{50, 50, 40, 40}, 50, 50, "no overlap with the shrunk obstacle: unchanged"},
        {{95, 95, 10, 10}, 95, 95 - 95 + 200, "upper-left quarter: down 104 beats left 4 + 180 and up 4 + 1180"},
        {{280, 150, 30, 10}, 300, 150, "right 19 is the shortest"},
        {{150, 150, 10, 10}, 150, 200, "down 49 beats left 59 + 180 and right 149"},
        {{600, 500, 10, 10}, 600, 500, "far away"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Rct b = r.Box;
        PushRectOf(Obstacle, b);
        EXPECT_EQ(b.x, r.x);
        EXPECT_EQ(b.y, r.y);
        EXPECT_EQ(b.w, r.Box.w);
    }
    // Lower-right half: up is no longer penalised by 1000 and left/up take the 180.
    Rct b{280, 600, 10, 10};
    PushRectOf(Rct{200, 590, 200, 30}, b);
    EXPECT_EQ(b.y, 591 - 10 - 1) << "up 19 beats down 19 + 180";
    InitVP = SavedVP;
}

TEST(ActiveBoundary, VisibleContentOnly) {
    BaseWidget Root;
    Root.Init();
    EXPECT_EQ(Root.CalcActiveBoundary().w, -20000) << "an empty widget";
    auto Add = [](BaseWidget *Parent, float x, float y, float w, float h) {
        BaseWidget *c = new BaseWidget;
        c->Init();
        c->X = x, c->Y = y, c->Width = w, c->Height = h;
        Parent->AddSubWidget(c);
        return c;
    };
    BaseWidget *Child = Add(&Root, 10, 20, 500, 500);
    Add(Child, 5, 5, 30, 40);
    Add(Child, 50, 1, 10, 10)->Flags2 |= WidgetAuxiliary;
    Add(&Root, -10000, -10000, 20000, 20000);
    Add(&Root, 0, 0, 900, 900)->Flags &= ~WidgetVisible;
    const Rct b = Root.CalcActiveBoundary();
    EXPECT_EQ(b.x, 15);
    EXPECT_EQ(b.y, 25);
    EXPECT_EQ(b.w, 30);
    EXPECT_EQ(b.h, 40) << "the grandchild's box offset by the child's position";
}

TEST_F(WidgetRoutingTest, ConsumedLeftPressIsClearedUnlessKept) {
    Probe *A = Make(nullptr, "A", 0, 0, 100, 100, {});
    A->AddCallback(WM_LeftDown, new wpcallback<Probe>(A, &Probe::Note, int(WM_LeftDown)), false);
    IntfWidget1 Bridge;
    PX = PY = 10;
    struct Row {
        bool Answer, Keep, Pending;
        const char *Why;
    } Rows[] = {
        {false, false, true, "not consumed: the press stays pending"},
        {true, false, false, "consumed: the press is taken"},
        {true, true, true, "consumed with DontKillLP: the press stays"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Widgets::lPressed = false;
        A->Answer = r.Answer;
        if (r.Keep) {
            A->AddFirstCallback(WM_LeftDown, new wpcallback<Probe>(A, &Probe::KeepLeft), false);
        }
        Widgets::SetupPositions();
        EXPECT_EQ(Bridge.OnButtonDown(93), r.Answer);
        EXPECT_EQ(Widgets::lPressed, r.Pending);
        EXPECT_FALSE(Widgets::DontKillLP) << "cleared after each left press";
    }
}

TEST_F(WidgetRoutingTest, DroppedFileIsRecorded) {
    PX = 33, PY = 44;
    Widgets_OnDropFile("/tmp/some picture.png");
    EXPECT_TRUE(Widgets::SomethingDropped);
    EXPECT_STREQ(Widgets::LastDroppedFile.cpchar(), "/tmp/some picture.png");
    EXPECT_EQ(Widgets::MouseX, 33);
    EXPECT_EQ(Widgets::PMouseY, 44);
    Widgets::SomethingDropped = false;
}

namespace {
// Every widget's marks and times, in tree order.
struct Marks {
    std::vector<uint32_t> Flags;
    std::vector<int> Hover, Leave;
    bool operator==(const Marks &o) const { return Flags == o.Flags && Hover == o.Hover && Leave == o.Leave; }
};
Marks Take(const std::vector<BaseWidget *> &All) {
    Marks m;
    for (BaseWidget *w : All) {
        m.Flags.push_back(w->Flags);
        m.Hover.push_back(w->HoverTime);
        m.Leave.push_back(w->LeaveTime);
    }
    return m;
}
void Put(const std::vector<BaseWidget *> &All, const Marks &m) {
    for (size_t i = 0; i < All.size(); i++) {
        All[i]->Flags = m.Flags[i], All[i]->HoverTime = m.Hover[i], All[i]->LeaveTime = m.Leave[i];
    }
}

// The one walk at (x, y) must leave what pass 0 and then pass 1, each run by itself, leave: the
// list (after First, an entry already in it when not null) and the marks and times of All.
void ExpectOneWalkAsPasses(const std::vector<BaseWidget *> &All, int x, int y, BaseWidget *First = nullptr) {
    const Marks Start = Take(All);
    DynArray<BaseWidget *> Ref;
    Widgets::CreateWidgetsListUnderPoint(nullptr, x, y, Ref, 0);
    Widgets::CreateWidgetsListUnderPoint(nullptr, x, y, Ref, 1);
    const Marks RefMarks = Take(All);
    Put(All, Start);
    DynArray<BaseWidget *> Got;
    if (First != nullptr) {
        Got.Add(First);
    }
    Widgets::CreateWidgetsListUnderPoint(nullptr, x, y, Got);
    const int Skip = First != nullptr ? 1 : 0;
    ASSERT_EQ(Got.Count(), Ref.Count() + Skip);
    if (First != nullptr) {
        EXPECT_EQ(Got[0], First);
    }
    for (int i = 0; i < Ref.Count(); i++) {
        EXPECT_EQ(Got[i + Skip], Ref[i]) << "entry " << i;
    }
    EXPECT_TRUE(Take(All) == RefMarks) << "marks and times";
}
} // namespace

// The list under the pointer is built in one walk; it must leave exactly what pass 0 and then
// pass 1, each run by itself, leave: the list, every widget's marks and times, and the hint.
// Random trees mix hidden, clipping, unclipped, always-hit, topmost, modal and shielding
// widgets, empty slots, stale marks (also under hidden widgets) and pointers inside and outside.
TEST_F(WidgetRoutingTest, OneWalkEqualsThePassesOneByOne) {
    uint32_t Seed = 12345;
    auto Next = [&Seed](uint32_t n) {
        Seed = Seed * 1664525u + 1013904223u;
        return (Seed >> 8) % n;
    };
    const char *Hints[] = {"", "", "ab", "a hint"};
    for (int Tree = 0; Tree < 300; Tree++) {
        SCOPED_TRACE(Tree);
        Widgets::RemoveAll();
        std::vector<BaseWidget *> All;
        const int Roots = 1 + int(Next(3));
        for (int i = 0; i < Roots + 3 + int(Next(25)); i++) {
            BaseWidget *Parent = i < Roots ? nullptr : All[Next(uint32_t(All.size()))];
            Probe *p = Make(Parent, "w", float(Next(60)), float(Next(60)), float(Next(50)), float(Next(50)), {});
            // One in n of the widgets has the bit.
            auto Bit = [&Next](uint32_t n, uint32_t b) { return Next(n) == 0 ? b : 0u; };
            p->Flags &= ~WidgetVisible;
            p->Flags |= (Next(5) != 0 ? WidgetVisible : 0) | Bit(3, WidgetClipChildren) | Bit(11, WidgetAlwaysHit) |
                        Bit(7, WidgetUnclipped) | Bit(3, WidgetMouseOver) | Bit(13, WidgetHoverShield);
            p->Flags2 |= Bit(7, WidgetTopmost) | Bit(40, WidgetModal);
            p->Hint.Assign(Hints[Next(4)]);
            p->HoverTime = int(Next(100)), p->LeaveTime = int(Next(100));
            All.push_back(p);
        }
        // Empty slots in a child list are passed over.
        if (Tree % 4 == 0) {
            All[size_t(Tree) % All.size()]->SubWidgets.Add(nullptr);
        }
        Widgets::SetupPositions();
        Widgets::CurrentTime = 5000 + Tree;
        const int x = int(Next(130)) - 10, y = int(Next(130)) - 10;
        const Marks Start = Take(All);

        DynArray<BaseWidget *> Ref;
        Widgets::CreateWidgetsListUnderPoint(nullptr, x, y, Ref, 0);
        Widgets::CreateWidgetsListUnderPoint(nullptr, x, y, Ref, 1);
        const Marks RefMarks = Take(All);
        const std::string RefHint = Widgets::CurrentHint.cpchar();
        const bool RefLocal = LocalHint;

        Put(All, Start);
        DynArray<BaseWidget *> Got;
        Widgets::CreateWidgetsListUnderPoint(nullptr, x, y, Got);
        ASSERT_EQ(Got.Count(), Ref.Count());
        for (int i = 0; i < Got.Count(); i++) {
            EXPECT_EQ(Got[i], Ref[i]) << "entry " << i;
        }
        EXPECT_TRUE(Take(All) == RefMarks) << "marks and times";
        EXPECT_EQ(Widgets::CurrentHint.cpchar(), RefHint);
        EXPECT_EQ(LocalHint, RefLocal);
    }
}

// A wide grid, as an interface of many buttons: long runs of leaves the pointer misses, broken
// by the kinds the walk must look at whole (a hit, a parent, topmost and always-hit leaves,
// hidden ones with stale marks, empty slots). Each pointer position must leave what the two
// passes run one by one leave.
TEST_F(WidgetRoutingTest, WideGridEqualsThePassesOneByOne) {
    Probe *Root = Make(nullptr, "root", 0, 0, 400, 200, {});
    std::vector<BaseWidget *> All{Root};
    for (int i = 0; i < 300; i++) {
        if (i % 37 == 5) {
            Root->SubWidgets.Add(nullptr);
        }
        Probe *b = Make(Root, "b", float((i % 20) * 20), float((i / 20) * 13), 19, 12, {});
        b->HoverTime = i, b->LeaveTime = -i;
        b->Flags |= i % 3 == 0 ? WidgetMouseOver : 0;
        if (i % 11 == 3) {
            b->Flags &= ~WidgetVisible;
        }
        if (i % 29 == 7) {
            b->Flags |= WidgetAlwaysHit;
        }
        if (i % 31 == 9) {
            b->Flags2 |= WidgetTopmost;
        }
        All.push_back(b);
        if (i % 23 == 4) {
            All.push_back(Make(b, "c", 2, 2, 5, 5, {}));
        }
    }
    Widgets::SetupPositions();
    const int Points[][2] = {{-5, -5}, {0, 0}, {19, 12}, {20, 13}, {105, 66}, {399, 199}, {250, 150}, {43, 3}};
    for (const auto &p : Points) {
        SCOPED_TRACE(std::to_string(p[0]) + "," + std::to_string(p[1]));
        Widgets::CurrentTime += 7;
        ExpectOneWalkAsPasses(All, p[0], p[1]);
    }
    // Messages within one millisecond: the times are already there, the marks move.
    for (const auto &p : Points) {
        SCOPED_TRACE("same time " + std::to_string(p[0]) + "," + std::to_string(p[1]));
        ExpectOneWalkAsPasses(All, p[0], p[1]);
    }
}

// The walk over all roots finds a modal widget among the roots' children only on its way, and
// must then put back the times it wrote before walking the modal widget alone. Two wide roots
// (so that the kept times outgrow their first block during the walk, also in the second root)
// and a hidden root; the modal bit goes to children at the start, middle and end, to a root, to
// two roots at once, and to widgets it must not count for (hidden, or one level deeper).
TEST_F(WidgetRoutingTest, ModalWidgetFoundOnTheWayLeavesThePassesMarks) {
    std::vector<BaseWidget *> All;
    std::vector<BaseWidget *> Kids[2];
    BaseWidget *Nested = nullptr;
    BaseWidget *Hidden = nullptr;
    const int Sizes[2] = {1500, 1100};
    BaseWidget *Roots[3];
    for (int r = 0; r < 3; r++) {
        Roots[r] = Make(nullptr, "root", float(r * 10), 0, 600, 400, {});
        All.push_back(Roots[r]);
    }
    Roots[2]->Flags &= ~WidgetVisible;
    All.push_back(Make(Roots[2], "under hidden", 0, 0, 50, 50, {}));
    for (int r = 0; r < 2; r++) {
        for (int i = 0; i < Sizes[r]; i++) {
            Probe *b = Make(Roots[r], "b", float((i % 40) * 15), float((i / 40) * 10), 14, 9, {});
            b->HoverTime = i, b->LeaveTime = -i - r * 7;
            b->Flags |= i % 3 == 0 ? WidgetMouseOver : 0;
            if (i % 13 == 6) {
                b->Flags &= ~WidgetVisible;
                Hidden = b;
            }
            Kids[r].push_back(b);
            All.push_back(b);
            if (i % 17 == 2) {
                Probe *c = Make(b, "c", 1, 1, 6, 6, {});
                c->LeaveTime = 3 * i;
                All.push_back(c);
                Nested = c;
            }
        }
    }
    All[3]->Flags2 |= WidgetModal; // the hidden root's child never counts
    struct Case {
        const char *Name;
        std::vector<BaseWidget *> Modal;
    };
    const Case Cases[] = {
        {"none", {}},
        {"first child", {Kids[0][0]}},
        {"middle child", {Kids[0][700]}},
        {"last child", {Kids[0].back()}},
        {"hidden child", {Hidden}},
        {"grandchild", {Nested}},
        {"second root", {Roots[1]}},
        {"second root's last child", {Kids[1].back()}},
        {"both roots' children", {Kids[0][300], Kids[1][40]}},
        {"root and its child", {Roots[0], Kids[0][5]}},
        {"after a widget listed twice", {Kids[1][1000]}},
    };
    const int Points[][2] = {{-5, -5}, {0, 0}, {37, 25}, {300, 200}, {599, 399}, {16, 11}};
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        for (BaseWidget *w : c.Modal) {
            w->Flags2 |= WidgetModal;
        }
        // A tree must not hold a widget twice, but the walk must not make it worse.
        const bool Twice = c.Modal.size() == 1 && c.Modal[0] == Kids[1][1000];
        if (Twice) {
            Roots[1]->SubWidgets.Insert(0, Kids[1][12]); // missed at every point
            Roots[1]->SubWidgets.Insert(0, Kids[1][40]); // hit at (16, 11)
        }
        Widgets::SetupPositions();
        for (int Round = 0; Round < 2; Round++) {
            for (const auto &p : Points) {
                SCOPED_TRACE(std::to_string(Round) + ": " + std::to_string(p[0]) + "," + std::to_string(p[1]));
                // The second round keeps the time: the guess finds most times already written.
                Widgets::CurrentTime += Round == 0 ? 11 : 0;
                ExpectOneWalkAsPasses(All, p[0], p[1], Roots[2]); // entries already in the list stay
            }
        }
        for (BaseWidget *w : c.Modal) {
            w->Flags2 &= ~WidgetModal;
        }
        if (Twice) {
            Roots[1]->SubWidgets.Del(0, 2);
        }
    }
}

// The walk reads Flags with Flags2, and the rectangle from ScreenX to Height, each as one piece.
TEST_F(WidgetRoutingTest, WalkedFieldsLieTogether) {
    const Probe *w = Make(nullptr, "w", 0, 0, 1, 1, {});
    const auto At = [](const void *p) { return reinterpret_cast<const char *>(p); };
    EXPECT_EQ(At(&w->Flags2), At(&w->Flags) + 4);
    EXPECT_EQ(At(&w->ScreenY), At(&w->ScreenX) + 4);
    EXPECT_EQ(At(&w->Width), At(&w->ScreenX) + 8);
    EXPECT_EQ(At(&w->Height), At(&w->ScreenX) + 12);
    // The child count lies just before Flags, after it the list's capacity.
    Probe *p = Make(nullptr, "p", 0, 0, 1, 1, {});
    for (int n = 0; n < 3; n++) {
        int Count = -1, Capacity = -1;
        std::memcpy(&Count, At(&p->Flags) - 8, sizeof Count);
        std::memcpy(&Capacity, At(&p->Flags) - 4, sizeof Capacity);
        EXPECT_EQ(Count, p->SubWidgets.Count());
        EXPECT_EQ(Capacity, p->SubWidgets.Capacity());
        Make(p, "c", 0, 0, 1, 1, {});
    }
}

// Leaves of odd geometry (not-a-number, infinite, negative and zero sizes, -0, edges at huge
// coordinates) are hit or missed exactly as the passes run one by one decide.
TEST_F(WidgetRoutingTest, OddRectanglesHitAsThePasses) {
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    const float Values[] = {0, -0.0f, 1, 5, 5.5f, -3, 16777216, 3e38f, Inf, -Inf, NaN};
    Probe *Root = Make(nullptr, "root", 0, 0, 10, 10, {});
    std::vector<BaseWidget *> All{Root};
    const size_t Pairs = std::size(Values) * std::size(Values);
    for (size_t i = 0; i < 3 * Pairs; i++) {
        All.push_back(Make(Root, "w", 0, 0, 0, 0, {}));
    }
    // Set after the layout, which would recompute the screen position. Besides the square
    // rectangles, each pair once as the left edge and width of a row, once as the top edge and
    // height of a column (so that an edge can be infinite while the other axis holds).
    Widgets::SetupPositions();
    for (size_t i = 1; i < All.size(); i++) {
        const size_t Pair = (i - 1) % Pairs;
        const float a = Values[Pair / std::size(Values)], b = Values[Pair % std::size(Values)];
        BaseWidget *w = All[i];
        switch ((i - 1) / Pairs) {
        case 0: w->ScreenX = a, w->ScreenY = b, w->Width = b, w->Height = a; break;
        case 1: w->ScreenX = a, w->ScreenY = 0, w->Width = b, w->Height = 10; break;
        default: w->ScreenX = 0, w->ScreenY = a, w->Width = 10, w->Height = b; break;
        }
    }
    const int Points[][2] = {{0, 0}, {5, 5}, {-3, -3}, {1, 5}, {4, 0}, {16777216, 16777216}, {-2147483647 - 1, 7}};
    for (const auto &p : Points) {
        SCOPED_TRACE(std::to_string(p[0]) + "," + std::to_string(p[1]));
        Widgets::CurrentTime += 5;
        ExpectOneWalkAsPasses(All, p[0], p[1]);
    }
}
