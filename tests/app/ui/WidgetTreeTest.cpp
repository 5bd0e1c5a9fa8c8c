// The widget tree: modal widgets, finding, raising, layout, weak pointers, deferred
// destruction and the widget pools.
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Without a parent the widget belongs to no list, so the test has to make it a root with
// AddActiveWidget or delete it by hand.
BaseWidget *Named(const char *Name, BaseWidget *Parent = nullptr) {
    BaseWidget *w = new BaseWidget;
    w->Name.Assign(Name);
    if (Parent != nullptr) {
        Parent->AddSubWidget(w);
    }
    return w;
}

// Every test starts and ends with an empty tree.
class WidgetTree : public ::testing::Test {
protected:
    void SetUp() override { Widgets::RemoveAll(); }
    void TearDown() override {
        Widgets::RemoveAll();
        HaveBadWidgets = false;
        // The limits are globals that PopupsStayWithinTheMoveLimits changes, so they go back to 0,
        // 0, 10000, 10000 here or later tests would clamp against them.
        Widgets::MoveLimitations[0] = Widgets::MoveLimitations[1] = 0;
        Widgets::MoveLimitations[2] = Widgets::MoveLimitations[3] = 10000;
    }
};

// Names come back in list order, with unnamed children as empty strings, so a comparison checks
// position as well as membership.
std::vector<std::string> Names(BaseWidget *Parent) {
    std::vector<std::string> n;
    for (int i = 0; i < Parent->SubWidgets.Count(); i++) {
        n.push_back(Parent->SubWidgets[i]->Name.cpchar());
    }
    return n;
}

} // namespace

TEST_F(WidgetTree, ModalWidget) {
    BaseWidget *a = Named("a"), *b = Named("b");
    BaseWidget *Child = Named("child", a);
    Widgets::AddActiveWidget(a);
    Widgets::AddActiveWidget(b);
    EXPECT_EQ(Widgets::GetModalWidget(nullptr), nullptr) << "nothing modal";

    a->Flags2 |= WidgetModal;
    Child->Flags2 |= WidgetModal;
    EXPECT_EQ(Widgets::GetModalWidget(nullptr), Child) << "a modal child wins over its root";
    EXPECT_EQ(Widgets::GetModalWidget(a), Child);
    // The child keeps its modal flag and only loses visibility, so the search has to test both and
    // then fall back to the parent.
    Child->Flags &= ~WidgetVisible;
    EXPECT_EQ(Widgets::GetModalWidget(nullptr), a) << "a hidden modal child does not count";
    // Here a and b are both visible and modal. The answer is b because it was added to the active
    // list after a.
    b->Flags2 |= WidgetModal;
    EXPECT_EQ(Widgets::GetModalWidget(nullptr), b) << "a later root wins";
    b->Flags &= ~WidgetVisible;
    EXPECT_EQ(Widgets::GetModalWidget(nullptr), a) << "a hidden root does not count";
}

TEST_F(WidgetTree, DeepFindSkipsDeadBranches) {
    BaseWidget *Root = Named("root");
    Widgets::AddActiveWidget(Root);
    BaseWidget *Dead = Named("X", Root);
    Named("X", Dead);
    BaseWidget *Live = Named("live", Root);
    BaseWidget *Grand = Named("X", Live);
    // The tree is now root with a dead X and a live branch, and each of these holds an X of its
    // own. Only the X under "live" can be reached.
    Dead->Flags |= 1;
    EXPECT_EQ(Root->Find("X", false), nullptr) << "only children, and the dead one is skipped";
    EXPECT_EQ(Root->Find("X", true), Grand) << "the dead branch is skipped with its subtree";
    EXPECT_EQ(Root->Find("x", true), nullptr) << "names match exactly";
    EXPECT_EQ(Root->Find(nullptr, true), nullptr);
    // Clearing the mask revives the branch. Dead stands before "live" in the list and is a direct
    // child, so it is now found instead of Grand.
    Dead->Flags &= ~WidgetDeadMask;
    EXPECT_EQ(Root->Find("X", true), Dead);
}

// The rows pin the final order. In the first, w leaves index 1 and ends directly before b, passing
// the unnamed sibling. In the other two the order stays as it was.
TEST_F(WidgetTree, MoveOnTopAmongNamedSiblings) {
    struct Row {
        std::vector<const char *> Siblings; // "" is unnamed; the moved one is "w"
        std::vector<std::string> After;
        const char *Why;
    } Rows[] = {
        {{"a", "w", "", "b"}, {"a", "", "w", "b"}, "named siblings at 0 and 3: to index 2"},
        {{"a", "w", "", ""}, {"a", "w", "", ""}, "the only other named sibling at 0"},
        {{"", "w", ""}, {"", "w", ""}, "no other named sibling"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        BaseWidget *p = Named("p");
        Widgets::AddActiveWidget(p);
        BaseWidget *w = nullptr;
        for (const char *n : r.Siblings) {
            BaseWidget *c = Named(n, p);
            // The names are raw pointers, so one side is made a std::string to compare the text
            // and not the addresses.
            if (std::string(n) == "w") {
                w = c;
            }
        }
        w->MoveOnTop();
        EXPECT_EQ(Names(p), r.After);
        // The move changes the order within the list only, and the widget must still report the
        // same parent afterwards.
        EXPECT_EQ(w->GetParentWidget(), p);
    }
}

TEST_F(WidgetTree, MoveOnTopLeavesDockedWidgets) {
    struct DockSpace : BaseWidget {
        // This override is all that sets the class apart from a plain BaseWidget, so the class
        // name is what the dock check has to go by. The dock is two levels above w, which means
        // the check must look past the direct parent.
        const char *GetClassName() override { return "DockSpace"; }
    };
    BaseWidget *Dock = new DockSpace;
    Widgets::AddActiveWidget(Dock);
    BaseWidget *Panel = Named("panel", Dock);
    Named("a", Panel);
    // There are named siblings on both sides, as in the first row of MoveOnTopAmongNamedSiblings,
    // so an unchanged order here comes from the dock.
    BaseWidget *w = Named("w", Panel);
    Named("b", Panel);
    Named("c", Panel);
    EXPECT_TRUE(w->CheckIfInDock());
    w->MoveOnTop();
    EXPECT_EQ(Names(Panel), (std::vector<std::string>{"a", "w", "b", "c"}));
}

TEST_F(WidgetTree, PopupsStayWithinTheMoveLimits) {
    Widgets::MoveLimitations[0] = 0;
    Widgets::MoveLimitations[1] = 20;
    Widgets::MoveLimitations[2] = 800;
    Widgets::MoveLimitations[3] = 600;
    struct Row {
        float PopupX, PopupY, Width, Height, X, Y;
        // Worked for the second row: X is 800 - 200 = 600, and Y is 20 + 600 - 100 = 520, so the
        // top limit counts towards the bottom edge. In the last row X is 800 - 1000 = -200: when
        // the popup cannot fit, the right limit wins over the left.
        const char *Why;
    } Rows[] = {
        {100, 100, 200, 100, 100, 100, "inside: unchanged"},
        {700, 580, 200, 100, 600, 520, "past the right and bottom: pulled back"},
        {-50, 0, 200, 100, 0, 20, "left of and above the limits: pushed in"},
        {100, 100, 1000, 100, -200, 100, "wider than the limits: right edge on the right side"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        BaseWidget *Root = Named("root");
        Widgets::AddActiveWidget(Root);
        BaseWidget *p = Named("popup", Root);
        // In popup mode the place comes from PopupX and PopupY, while X and Y are left unset here.
        p->PopupMode = 1;
        p->PopupX = r.PopupX;
        p->PopupY = r.PopupY;
        p->Width = r.Width;
        p->Height = r.Height;
        Widgets::SetupPositions();
        EXPECT_EQ(p->ScreenX, r.X);
        EXPECT_EQ(p->ScreenY, r.Y);
        // The result is written back to PopupX, so the next layout starts from the clamped place
        // and not from the requested one.
        EXPECT_EQ(p->PopupX, r.X) << "the clamped place is kept";
        // Each row starts from an empty tree, so SetupPositions lays out only that row's popup.
        Widgets::RemoveAll();
    }
}

TEST_F(WidgetTree, BoundaryWidensOnlyForChildrenAbove) {
    BaseWidget *p = Named("p");
    Widgets::AddActiveWidget(p);
    p->Width = 100;
    p->Height = 50;
    BaseWidget *Above = Named("header", p);
    // The negative Y is what lets this child count. It moves the left and top edges to -5 and -20,
    // but its right edge is only -5 + 50 = 45, so the parent's 100 stands.
    Above->X = -5, Above->Y = -20, Above->Width = 50, Above->Height = 20;
    BaseWidget *Below = Named("wide", p);
    // This child would reach 5000 across and 510 down. It starts at Y 10, below the parent's top
    // edge, and is left out.
    Below->X = 0, Below->Y = 10, Below->Width = 5000, Below->Height = 500;
    // The four values start uninitialised, so CalcBoundary has to write every one of them on each
    // path.
    float l, t, r, b;
    p->CalcBoundary(l, t, r, b);
    EXPECT_EQ(l, -5);
    EXPECT_EQ(t, -20);
    EXPECT_EQ(r, 100) << "a child below the top edge does not widen it";
    EXPECT_EQ(b, 50);
    Above->Flags &= ~WidgetVisible;
    p->CalcBoundary(l, t, r, b);
    EXPECT_EQ(t, 0) << "hidden children do not count";
    // With clipping set the results are the widget's own X, Y, Width and Height: 3, 4, 100 and 50.
    // The last two do not shift with the position.
    p->Flags |= WidgetClipChildren;
    p->X = 3, p->Y = 4;
    p->CalcBoundary(l, t, r, b);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(t, 4);
    EXPECT_EQ(r, 100);
    EXPECT_EQ(b, 50);
}

TEST_F(WidgetTree, AutoSizesFromChildren) {
    BaseWidget *p = Named("p");
    Widgets::AddActiveWidget(p);
    p->X = 30, p->Y = 40;
    p->PadLeft = 5, p->PadRight = 5, p->PadTop = 2, p->PadBottom = 3;
    p->Flags2 |= WidgetAutoWidth | WidgetAutoHeight;
    BaseWidget *c = Named("c", p);
    c->X = 10, c->Width = 50, c->Height = 20;
    BaseWidget *Handle = Named("handle", p);
    // An auxiliary child is left out of the automatic size. If it counted, the parent would have
    // to be over 500 wide and 900 high.
    Handle->Flags2 |= WidgetAuxiliary;
    Handle->X = 500, Handle->Width = 10, Handle->Height = 900;
    // The width comes to 5 + 10 + 50 + 5 = 70 and the height to 2 + 20 + 3 = 25, both taken from c
    // alone.
    Widgets::SetupPositions();
    EXPECT_EQ(p->Width, 70) << "child at 10 of width 50, both margins 5";
    EXPECT_EQ(p->Height, 25);
    EXPECT_EQ(c->ScreenX, 30 + 5 + 5 + 10) << "the root's own margin, then its content origin";
}

TEST_F(WidgetTree, SetPositionsSumsTheChain) {
    BaseWidget *a = Named("a");
    Widgets::AddActiveWidget(a);
    BaseWidget *b = Named("b", a), *c = Named("c", b);
    a->X = 1, b->X = 10, c->X = 100;
    a->Y = 2, b->Y = 20, c->Y = 200;
    // The margin is large so that any use of it would show at once. SetupPositions does apply
    // margins, as AutoSizesFromChildren checks, but SetPositions must not.
    a->PadLeft = 1000;
    // Only c is asked, yet b gets its position too: 1 + 10 = 11 for b, then 11 + 100 = 111 for c.
    c->SetPositions();
    EXPECT_EQ(c->ScreenX, 111) << "margins are not applied";
    EXPECT_EQ(c->ScreenY, 222);
    EXPECT_EQ(b->ScreenX, 11);
}

TEST_F(WidgetTree, PushesAndPops) {
    BaseWidget *a = Named("a"), *b = Named("b"), *c = Named("c");
    BaseWidget::CurrentWidget = a;
    b->PushCurrentWidget();
    // The first push saved a and made b current. This one saves b in the same slot, so a can no
    // longer be restored and pushes must not be nested.
    c->PushCurrentWidget();
    EXPECT_EQ(BaseWidget::CurrentWidget, c);
    BaseWidget::PopCurrentWidget();
    EXPECT_EQ(BaseWidget::CurrentWidget, b) << "one slot: the second push overwrote the first";
    // The pointer is static and still names b, so it is cleared before the widgets are deleted.
    BaseWidget::CurrentWidget = nullptr;
    delete a;
    delete b;
    delete c;
}

TEST_F(WidgetTree, RemoveFromParentDetaches) {
    BaseWidget *p = Named("p");
    Widgets::AddActiveWidget(p);
    BaseWidget *c = Named("c", p);
    EXPECT_EQ(c->GetParentWidget(), p);
    EXPECT_EQ(p->GetParentWidget(), nullptr) << "a root has no parent widget";
    EXPECT_TRUE(c->RemoveFromParent());
    EXPECT_EQ(p->SubWidgets.Count(), 0);
    EXPECT_EQ(c->GetParentWidget(), nullptr) << "a detached widget has no parent";
    EXPECT_FALSE(c->RemoveFromParent());
    EXPECT_FALSE(p->RemoveFromParent()) << "roots are not in a widget";
    // Once detached, the widget is owned by no list, and clearing the tree would not free it.
    delete c;
}

// The parent is the widget that owns the list, whatever its class; a list owned by something
// that is not a widget gives none.
TEST_F(WidgetTree, ParentOfEveryOwnerClass) {
    BaseWidget *Plain = Named("plain");
    FrameWidget *Frame = new FrameWidget;
    Plain->AddSubWidget(Frame);
    BaseWidget *UnderPlain = Named("a", Plain), *UnderFrame = Named("b", Frame);
    struct Holder : BaseClass {
        ClassArray<BaseWidget> Items;
    } Owner;
    // The list now has a real owner that is not a widget. GetParentWidget therefore has to check
    // what the owner is, not just whether there is one.
    Owner.Items.SimplySetParent(&Owner);
    BaseWidget *Held = Named("held");
    Owner.Items.Add(Held);
    struct Row {
        const char *Why;
        BaseWidget *Child, *Parent;
    } Rows[] = {{"a plain widget", UnderPlain, Plain},
                {"a derived class", UnderFrame, Frame},
                {"a frame under a plain widget", Frame, Plain},
                {"no list", Plain, nullptr},
                {"a list owned by no widget", Held, nullptr}};
    for (const Row &r : Rows) {
        EXPECT_EQ(r.Child->GetParentWidget(), r.Parent) << r.Why;
    }
    delete Plain;
}

TEST_F(WidgetTree, KillFocus) {
    BaseWidget *a = Named("a"), *b = Named("b");
    Widgets::AddActiveWidget(a);
    Widgets::AddActiveWidget(b);
    BaseWidget *ac = Named("ac", a), *bc = Named("bc", b);
    for (BaseWidget *w : {a, b, ac, bc}) {
        w->Flags |= WidgetFocused;
    }
    Widgets::KillFocus(a);
    EXPECT_EQ(ac->Flags & WidgetFocused, 0u);
    EXPECT_NE(bc->Flags & WidgetFocused, 0u) << "other trees keep their focus";
    // Null means every tree: both b and its child lose the focus that the call for a left alone.
    Widgets::KillFocus(nullptr);
    EXPECT_EQ(bc->Flags & WidgetFocused, 0u);
    EXPECT_EQ(b->Flags & WidgetFocused, 0u);
}

TEST_F(WidgetTree, RegisteredVariablesAreAllCleared) {
    // Unnamed widgets too, and every variable that points at the widget.
    BaseWidget *p = Named("p");
    Widgets::AddActiveWidget(p);
    BaseWidget *w = Named("", p);
    BaseWidget *First = w, *Second = w;
    FrameWidget *Frame = new FrameWidget;
    p->AddSubWidget(Frame);
    // What is registered is the address of a local variable, so no entry may outlive this test.
    // The last check makes sure the list is empty.
    BaseWidget::AddImportantWidget(&First);
    BaseWidget::AddImportantWidget(&Second);
    // Registering the same variable twice must do no harm, neither when it is cleared nor in the
    // final count.
    BaseWidget::AddImportantWidget(&Second);
    BaseWidget::AddImportantWidget(&Frame);
    w->Destroy();
    EXPECT_EQ(First, nullptr) << "Destroy clears at once";
    EXPECT_EQ(Second, nullptr);
    // Clearing goes by the widget pointed at, so a variable that watches a sibling keeps its
    // value.
    EXPECT_NE(Frame, nullptr);

    // This widget never joins a tree, so the checks below cover plain delete without Destroy.
    BaseWidget *Other = Named("");
    BaseWidget *Third = Other, *Fourth = Other;
    BaseWidget::AddImportantWidget(&Third);
    BaseWidget::AddImportantWidget(&Fourth);
    delete Other;
    EXPECT_EQ(Third, nullptr) << "deleting clears as well";
    EXPECT_EQ(Fourth, nullptr);

    Widgets::RemoveAll();
    EXPECT_EQ(Frame, nullptr);
    EXPECT_EQ(BaseWidget::ImportantWidgets.Count(), 0);
}

namespace {
// Its callback destroys a sibling and then runs the frame cleanup itself, the worst case for code
// that is still walking the widgets.
struct Destroyer : BaseWidget {
    BaseWidget *Victim = nullptr;
    bool Kill() {
        Victim->Destroy();
        GlobalProcessWidgets(); // inside a run: must not delete
        return true;
    }
};
} // namespace

TEST_F(WidgetTree, DestroyInsideCallbacksWaitsForTheNextFrame) {
    BaseWidget *Root = Named("root");
    Widgets::AddActiveWidget(Root);
    Destroyer *d = new Destroyer;
    Root->AddSubWidget(d);
    d->Victim = Named("victim", Root);
    Named("victim-child", d->Victim);
    BaseWidget *Watch = d->Victim;
    BaseWidget::AddImportantWidget(&Watch);
    d->AddCallback(WM_LeftDown, new wpcallback<Destroyer>(d, &Destroyer::Kill), true);

    EXPECT_TRUE(d->CallCallbacks(WM_LeftDown));
    // The watching variable is cleared by Destroy itself, before the memory goes. A null here does
    // not mean that the widget has left its parent's list.
    EXPECT_EQ(Watch, nullptr);
    // The two are d and the victim. The lock held during the callback made the inner cleanup pass
    // leave the victim in place.
    EXPECT_EQ(Root->SubWidgets.Count(), 2) << "still listed after the run";
    EXPECT_FALSE(LockWidgetsDestroy) << "the run restored the lock";
    GlobalProcessWidgets();
    EXPECT_EQ(Root->SubWidgets.Count(), 1) << "deleted at the next frame";
    EXPECT_FALSE(HaveBadWidgets);
    EXPECT_FALSE(BadWidgetsState);

    // Removing a root only marks it; another Destroy's pass deletes it.
    Widgets::RemoveActiveWidget(Root);
    // Removing the root does not ask for a cleanup pass, so this call leaves it in the active
    // list.
    GlobalProcessWidgets();
    EXPECT_EQ(Widgets::ActiveWidgets.Count(), 1);
    BaseWidget *Other = Named("other");
    Widgets::AddActiveWidget(Other);
    // Destroy does ask for a pass, and that pass sweeps up every dead root, so the count falls
    // from 2 to 0.
    Other->Destroy();
    GlobalProcessWidgets();
    EXPECT_EQ(Widgets::ActiveWidgets.Count(), 0);
}

namespace {
// A subclass larger than its base, taken through the base's pool operator new.
struct Folder : TextWidget {
    char Extra[96] = {};
};
} // namespace

// The 100 rounds of 1000 widgets mix both pooled classes with a heap-allocated subclass, so a
// block returned to the wrong place or never returned would show up in the counts.
TEST_F(WidgetTree, ManyCyclesLeaveThePoolsEmpty) {
    BaseWidget *Root = Named("root");
    Widgets::AddActiveWidget(Root);
    for (int Round = 0; Round < 100; Round++) {
        for (int i = 0; i < 1000; i++) {
            BaseWidget *w;
            switch (i % 3) {
            case 0: w = new TextWidget; break;
            case 1: w = new FrameWidget; break;
            default: {
                Folder *f = new Folder;
                f->Extra[95] = 1; // would overrun a text-widget block
                w = f;
                break;
            }
            }
            ASSERT_NE(w, nullptr);
            Root->AddSubWidget(w);
        }
        Root->DestroySubWidgets();
        // DestroySubWidgets only marks the children. This pass deletes them, and without it the
        // list would keep growing from round to round.
        GlobalProcessWidgets();
        ASSERT_EQ(Root->SubWidgets.Count(), 0);
    }
    TextWidget *t = new TextWidget;
    FrameWidget *f = new FrameWidget;
    Folder *h = new Folder;
    // The tag records where the memory came from: the size of the class for a pool block, 0 for
    // the heap.
    EXPECT_EQ(t->PoolTag, int(sizeof(TextWidget)));
    EXPECT_EQ(f->PoolTag, int(sizeof(FrameWidget)));
    EXPECT_EQ(h->PoolTag, 0) << "a subclass comes from the heap";
    delete t;
    delete f;
    delete h;
    // The root has to go before the pools are cleaned up, so that no live widget remains when the
    // block counts are read.
    Widgets::RemoveAll();
    CleanupInterfacePools();
    EXPECT_EQ(TextWidget_Pool.GetBlockCount(), 0);
    EXPECT_EQ(FrameWidget_Pool.GetBlockCount(), 0);
    EXPECT_EQ(wpc_Pool.GetBlockCount(), 0);
}

TEST_F(WidgetTree, StoreParamsWritesTheWindowState) {
    // The record and the pointer are static so that the hook lambdas can reach them without a
    // capture.
    static WidgetWindowState Record;
    static BaseWidget *Added = nullptr;
    // The hooks are global, so they are saved here and put back at the end. The checks between use
    // EXPECT, which does not return early and skip the restore.
    auto SavedGet = WidgetTreeHooks::GetPos;
    auto SavedAdd = WidgetTreeHooks::AddWidget;
    WidgetTreeHooks::GetPos = [](const char *n) { return std::string(n) == "Known" ? &Record : nullptr; };
    WidgetTreeHooks::AddWidget = [](BaseWidget *w) { Added = w; };
    BaseWidget *w = Named("Known");
    // The fractions show that the stored values are cut off, not rounded: 10.7 becomes 10 and
    // 100.9 becomes 100.
    w->X = 10.7f, w->Y = 20.2f, w->PopupX = 5, w->PopupY = 6, w->Width = 100.9f, w->Height = 50;
    w->Flags2 |= WidgetPinned;
    w->PopupMode = 1;
    w->StoreParams();
    EXPECT_EQ(Record.x, 10);
    EXPECT_EQ(Record.y, 20);
    EXPECT_EQ(Record.tpX, 5);
    EXPECT_EQ(Record.Width, 100);
    EXPECT_TRUE(Record.EnableTopmost);
    EXPECT_TRUE(Record.EnablePopup);
    // A known name has its record updated in place, so the add hook must not have run.
    EXPECT_EQ(Added, nullptr);
    w->Name.Assign("New");
    w->StoreParams();
    EXPECT_EQ(Added, w) << "an unknown name gets a record";
    // Reset first, or the pointer left by the previous call would make the next check fail.
    Added = nullptr;
    w->Name.Assign("");
    w->StoreParams();
    EXPECT_EQ(Added, nullptr) << "an unnamed widget has none";
    delete w;
    WidgetTreeHooks::GetPos = SavedGet;
    WidgetTreeHooks::AddWidget = SavedAdd;
}
