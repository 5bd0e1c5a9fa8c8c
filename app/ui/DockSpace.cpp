/*
 * Arranges panels in nested docks, each of which lays its children out along one axis with 5-pixel
 * splitters between them. The draw callback does most of the work every frame: it applies a
 * splitter drag, merges nested docks of the same axis, floats hidden panels, rescales the children
 * and records the splitter rectangles. The click callback tests the mouse against those recorded
 * rectangles, and the next draw carries out the drag it starts. The search functions turn a mouse
 * position into a drop target, while InsertPanel and Undock move a panel's content into a fresh
 * header. Sides are 0 top, 1 left, 2 bottom and 3 right, so an odd number means a horizontal axis.
 */
#include "app/ui/DockSpace.h"

#include "app/render/DrawFrame.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/UiShellHooks.h"
#include "comms/platform/cLog.h"

#include <algorithm>
#include <cstring>

// The dock that stands for the free area beside the panels. Drawing creates it and may pass the
// role on to a new filler; the destructor clears the pointer, so it does not outlive its dock.
DockSpace *DockSpace::EmptyDock = nullptr;

namespace {

// Auxiliary children are live but take no share of the dock's length and get no splitter.
bool Laid(const BaseWidget *w) { return BaseWidget::IsLive(w) && (w->Flags2 & WidgetAuxiliary) == 0; }
// The 30-pixel top strip of a header, where a drop joins it as a tab.
bool InStrip(const BaseWidget *h, float x, float y) { return Rct{h->ScreenX, h->ScreenY, h->Width, 30}.Contains(x, y); }

// Size and position along the dock's axis, and across it.
float &Along(BaseWidget *w, bool Horizontal) { return Horizontal ? w->Width : w->Height; }
float &AlongPos(BaseWidget *w, bool Horizontal) { return Horizontal ? w->X : w->Y; }
float &Across(BaseWidget *w, bool Horizontal) { return Horizontal ? w->Height : w->Width; }
float &AcrossPos(BaseWidget *w, bool Horizontal) { return Horizontal ? w->Y : w->X; }

} // namespace

// ---- helpers

DockSpace *BaseWidget::FindHeader(DockableHeader *Header) {
    // Children are searched before the widget itself, from last to first. Only the dock that holds
    // Header as a direct child is returned, and a null Header gives null.
    for (int i = SubWidgets.Count() - 1; i >= 0; i--) {
        if (SubWidgets[i] != nullptr) {
            if (DockSpace *d = SubWidgets[i]->FindHeader(Header)) {
                return d;
            }
        }
    }
    DockSpace *Self = dynamic_cast<DockSpace *>(this);
    if (Self != nullptr && Header != nullptr) {
        for (int i = 0; i < SubWidgets.Count(); i++) {
            if (SubWidgets[i] == Header) {
                return Self;
            }
        }
    }
    return nullptr;
}

// The search starts at the widget itself, so a header answers with itself.
DockableHeader *BaseWidget::CheckIfInDockableHeader() {
    for (BaseWidget *w = this; w != nullptr; w = w->GetParentWidget()) {
        if (DockableHeader *h = dynamic_cast<DockableHeader *>(w)) {
            return h;
        }
    }
    return nullptr;
}

// Fits the live child docks inside this widget with a margin of dx and dy on both sides: at a
// width of 300, dx 10 gives 280. A widget left without a live child dock destroys itself.
bool BaseWidget::_tmp_AssignChildDockSize(intptr_t dx, intptr_t dy) {
    bool Any = false;
    for (int i = 0; i < SubWidgets.Count(); i++) {
        BaseWidget *c = SubWidgets[i];
        if (BaseWidget::IsLive(c) && dynamic_cast<DockSpace *>(c) != nullptr) {
            c->X = float(dx), c->Y = float(dy);
            c->Width = Width - float(2 * dx);
            c->Height = Height - float(2 * dy);
            Any = true;
        }
    }
    if (!Any) {
        Destroy();
    }
    return false;
}

bool BaseWidget::_tmp_PlaceDockProp() {
    BaseWidget *p = GetParentWidget();
    Width = Height = 16;
    // The 16-pixel square overhangs the parent's right edge by 4: in a parent 200 wide it spans
    // 188 to 204.
    X = (p != nullptr ? p->Width : 0) - 12;
    Y = -20;
    return false;
}

// Moves the live children that have a name, in their order; unnamed ones stay behind with From.
// The index advances only past a child that stays, because Del shifts the next one into its place.
// Without Show the children keep their visibility.
void MoveNamedChildren(BaseWidget *From, BaseWidget *To, bool Show) {
    for (int i = 0; i < From->SubWidgets.Count();) {
        BaseWidget *c = From->SubWidgets[i];
        if (BaseWidget::IsLive(c) && c->Name.Length() != 0) {
            From->SubWidgets.Del(i, 1);
            To->AddSubWidget(c);
            if (Show) {
                c->Flags |= WidgetVisible;
            }
        } else {
            i++;
        }
    }
}

// The test includes w itself, so a dock space counts as being in one.
bool HasParentDockSpace(BaseWidget *w) {
    for (; w != nullptr; w = w->GetParentWidget()) {
        if (dynamic_cast<DockSpace *>(w) != nullptr) {
            return true;
        }
    }
    return false;
}

// Starts at the parent, so a widget named "DOCKBASE" does not find itself.
BaseWidget *FindDockSpaceBase(BaseWidget *w) {
    for (BaseWidget *p = w != nullptr ? w->GetParentWidget() : nullptr; p != nullptr; p = p->GetParentWidget()) {
        if (std::strcmp(p->Name.cpchar(), "DOCKBASE") == 0) {
            return p;
        }
    }
    return nullptr;
}

// Collects the deeper levels first and each level from last to first. Depth 0 takes only direct
// children, depth 1 the grandchildren too. Hidden headers are left out, though the search still
// goes through them.
void FindHeaders(BaseWidget *w, comms::cList<DockableHeader *> &List, int Depth) {
    if (w == nullptr) {
        return;
    }
    if (Depth > 0) {
        for (int i = w->SubWidgets.Count() - 1; i >= 0; i--) {
            FindHeaders(w->SubWidgets[i], List, Depth - 1);
        }
    }
    for (int i = w->SubWidgets.Count() - 1; i >= 0; i--) {
        DockableHeader *h = dynamic_cast<DockableHeader *>(w->SubWidgets[i]);
        if (BaseWidget::IsLive(h) && h->IsVisible()) {
            List.Add(h);
        }
    }
}

// Tests the edge zones of a header, in screen coordinates, for a drop that splits it. For a header
// of 400 by 200 the side zones are 50 wide, the top zone is 10 high and the bottom one 25. The
// first hit wins, so a corner goes to the left or right side. Without a hit Dest is left
// untouched.
bool FindSubDock(DockableHeader *h, int xi, int yi, DockDest &Dest) {
    if (h == nullptr) {
        return false;
    }
    const float x = float(xi), y = float(yi);
    const float SX = h->ScreenX, SY = h->ScreenY, W = h->Width, H = h->Height;
    const struct {
        Rct Zone;
        int Side;
        Rct Outline;
    } Zones[] = {
        {{SX + 0.875f * W, SY, 0.125f * W, H}, 3, {SX + 0.875f * W, SY - 10, 0.125f * W, H + 10}},
        {{SX, SY, 0.125f * W, H}, 1, {SX, SY, 0.125f * W, H}},
        {{SX, SY, W, 10}, 0, {SX, SY, W, 10}},
        {{SX, SY + 0.875f * H, W, 0.125f * H}, 2, {SX, SY + 0.875f * H, W, 0.125f * H}},
    };
    for (const auto &z : Zones) {
        if (z.Zone.Contains(x, y)) {
            Dest.Split = true;
            Dest.Side = z.Side;
            Dest.Rect = z.Outline;
            return true;
        }
    }
    return false;
}

// Gives Header the size and screen place of Source, expressed relative to the root: a Source at
// screen x 500 under a root at 20 gets X 480. Without a root the screen position is taken as it
// is.
void ToRootRect(BaseWidget *Header, BaseWidget *Source) {
    BaseWidget *Root = UiShellHooks::Root();
    if (Header == nullptr || Source == nullptr) {
        return;
    }
    Header->Width = Source->Width;
    Header->Height = Source->Height;
    Header->X = Source->ScreenX - (Root != nullptr ? Root->ScreenX : 0);
    Header->Y = Source->ScreenY - (Root != nullptr ? Root->ScreenY : 0);
}

// When there is no empty dock the outputs keep their old values.
bool EmptyDockRect(float *x, float *y, float *Width, float *Height) {
    const DockSpace *d = DockSpace::EmptyDock;
    if (d == nullptr) {
        return false;
    }
    *x = d->ScreenX, *y = d->ScreenY, *Width = d->Width, *Height = d->Height;
    return true;
}

// ---- DockSpace

DockSpace::DockSpace() { Init(); }

DockSpace::~DockSpace() {
    if (EmptyDock == this) {
        EmptyDock = nullptr;
    }
}

void DockSpace::reset_class(void *Data) { Target(this, Data)->Init(); }

// The base Init comes first, so that the state and callbacks set here stand over it. The press
// callback is put in front, so a splitter is tested before the callbacks already there.
void DockSpace::Init() {
    BaseWidget::Init();
    Orientation = 0;
    DragSplitter = 0;
    SplitterCount = 0;
    AddCallback(WM_Draw, new wpcallback<DockSpace>(this, &DockSpace::draw), true);
    AddFirstCallback(WM_LeftDown, new wpcallback<DockSpace>(this, &DockSpace::click), true);
}

// Returns the header that contains the widget called ID, not that widget. Nested docks are entered
// in child order, so the first hit decides.
DockableHeader *DockSpace::FindInDockByID(const char *ID) {
    if (ID == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < SubWidgets.Count(); i++) {
        BaseWidget *c = SubWidgets[i];
        if (!BaseWidget::IsLive(c)) {
            continue;
        }
        if (DockSpace *d = dynamic_cast<DockSpace *>(c)) {
            if (DockableHeader *h = d->FindInDockByID(ID)) {
                return h;
            }
        } else if (DockableHeader *h = dynamic_cast<DockableHeader *>(c)) {
            if (h->Find(ID, false) != nullptr) {
                return h;
            }
        }
    }
    return nullptr;
}

// Nested docks answer before this dock's own headers. The edge zones are tested before the strip,
// so away from the sides the top 10 pixels split the header and the next 20 join it as a tab. A
// tab hit does not clear Dest.Split, so the caller must pass it as false.
DockableHeader *DockSpace::FindHeader(int x, int y, DockDest &Dest) {
    for (int i = SubWidgets.Count() - 1; i >= 0; i--) {
        DockSpace *d = dynamic_cast<DockSpace *>(SubWidgets[i]);
        if (BaseWidget::IsLive(d)) {
            if (DockableHeader *h = d->FindHeader(x, y, Dest)) {
                return h;
            }
        }
    }
    for (int i = SubWidgets.Count() - 1; i >= 0; i--) {
        DockableHeader *h = dynamic_cast<DockableHeader *>(SubWidgets[i]);
        if (!BaseWidget::IsLive(h)) {
            continue;
        }
        if (FindSubDock(h, x, y, Dest)) {
            return h;
        }
        if (InStrip(h, float(x), float(y))) {
            Dest.Rect = {h->ScreenX, h->ScreenY, h->Width, 30};
            return h;
        }
    }
    return nullptr;
}

// Finds a drop at the outer edge of a dock, the innermost dock first. Dest must come in with a
// null Dock, since the result is read from it.
bool DockSpace::FindPlaceInDock(DockDest *Dest, int xi, int yi) {
    if (Dest == nullptr) {
        return false;
    }
    for (int i = 0; i < SubWidgets.Count(); i++) {
        DockSpace *d = dynamic_cast<DockSpace *>(SubWidgets[i]);
        if (BaseWidget::IsLive(d) && d->FindPlaceInDock(Dest, xi, yi)) {
            return true;
        }
    }
    const float x = float(xi), y = float(yi);
    const float SX = ScreenX, SY = ScreenY, W = Width, H = Height;
    // The edge bands are an eighth of the size but at most 32 pixels: 25 for a width of 200, 32
    // for 400.
    const float g = std::min(0.125f * W, 32.0f), l = std::min(0.125f * H, 32.0f);
    // A dock takes drops only at the ends of its own axis; one without an orientation yet (-1)
    // takes all four sides.
    const bool Sideways = Orientation == 1 || Orientation == 3 || Orientation == -1;
    const bool Upright = Orientation == 0 || Orientation == 2 || Orientation == -1;
    const struct {
        bool Allowed;
        Rct Zone;
        int Side;
    } Zones[] = {
        {Sideways, {SX + W - g, SY, g, H}, 3},
        {Sideways, {SX, SY, g, H}, 1},
        {Upright, {SX, SY, W, l}, 0},
        {Upright, {SX, SY + H - l, W, l}, 2},
    };
    // The loop does not stop at a hit, so in a corner of a dock without orientation top or bottom
    // wins over the sides, unlike in FindSubDock.
    for (const auto &z : Zones) {
        if (z.Allowed && z.Zone.Contains(x, y)) {
            Dest->Dock = this;
            Dest->Side = z.Side;
            Dest->Rect = z.Zone;
        }
    }
    return Dest->Dock != nullptr;
}

void DockSpace::InsertPanel(DockableHeader *Header, int Side) {
    if (Header == nullptr) {
        return;
    }
    DString Copy;
    Copy.Assign(Header->Name);
    // The old header gives up its name before the new one is created with it, and gets it back if
    // creation fails.
    Header->Name.Assign("");
    DockableHeader *N = DockableHeader::CreateDockable(Copy.cpchar(), false, 80, 80, 2000, 2000);
    if (N == nullptr) {
        Header->Name.Assign(Copy);
        return;
    }
    N->Flags |= WidgetVisible;
    N->X = Header->X, N->Y = Header->Y, N->Width = Header->Width, N->Height = Header->Height;
    if (N == Header) {
        return;
    }
    MoveNamedChildren(Header, N, true);
    Header->Destroy();
    N->RemoveFromParent();
    // The first panel of an empty dock sets its axis. Later ones go to the front for top or left
    // and to the end for bottom or right.
    if (Orientation == -1) {
        AddSubWidget(N);
        Orientation = Side;
    } else if (Side == 0 || Side == 1) {
        SubWidgets.Insert(0, N);
    } else {
        AddSubWidget(N);
    }
    N->Flags |= WidgetVisible;
}

// Moves a docked header's named children into a new floating header at the same screen place and
// returns that. A header that no dock holds comes back unchanged, as it does when creation fails,
// so the result can be Header itself.
DockableHeader *DockSpace::Undock(DockableHeader *Header) {
    BaseWidget *Root = UiShellHooks::Root();
    DockSpace *RootDock = UiShellHooks::RootDock();
    if (Header == nullptr) {
        return nullptr;
    }
    DockSpace *Owner = RootDock != nullptr ? RootDock->FindHeader(Header) : nullptr;
    if (Owner == nullptr && Root != nullptr) {
        Owner = Root->FindHeader(Header);
    }
    if (Owner == nullptr) {
        return Header;
    }
    DockableHeader *N = DockableHeader::CreateDockable("", true, 80, 80, 2000, 2000);
    if (N == nullptr) {
        return Header;
    }
    N->Flags |= WidgetVisible;
    N->Name.Assign(Header->Name);
    ToRootRect(N, Header);
    N->ScreenX = Header->ScreenX, N->ScreenY = Header->ScreenY;
    Header->Name.Assign("");
    MoveNamedChildren(Header, N, false);
    // Undocking runs inside the old header's own drag and inside the dock's drawing: the old
    // header is left to the tree's next pass instead of being deleted here.
    Header->Destroy();
    return N;
}

bool DockSpace::draw() {
    const bool Horizontal = (Orientation & 1) != 0;
    // Merging, undocking and fillers change SubWidgets further down; this copy keeps the children
    // the frame began with.
    DynArray<BaseWidget *> Kids;
    for (int i = 0; i < SubWidgets.Count(); i++) {
        if (BaseWidget::IsLive(SubWidgets[i])) {
            Kids.Add(SubWidgets[i]);
        }
    }
    int n = Kids.Count();
    DockSpace *RootDock = UiShellHooks::RootDock();
    if (n == 0) {
        CursorKind = -1;
        // An empty dock forgets its axis, so the next panel may come in from any side. The root
        // dock and the empty dock stay; others destroy themselves.
        Orientation = -1;
        if (this != RootDock && this != EmptyDock) {
            Destroy();
        }
        return false;
    }
    const float mx = float(Widgets::MouseX), my = float(Widgets::MouseY);

    // The indices come from the last draw and the children may have changed since, hence the range
    // and live checks. What one neighbour gains the other loses: a move of 5 turns 100 and 200
    // into 105 and 195. The start point is then set to the mouse, so each frame adds only its own
    // movement.
    if (_KEY(1) && DragSplitter != 0) {
        const int k = DragSplitter - 1;
        const float d = Horizontal ? mx - float(DragX) : my - float(DragY);
        const int a = SplitterPrev[k], b = SplitterNext[k];
        BaseWidget *Before = a >= 0 && a < SubWidgets.Count() ? SubWidgets[a] : nullptr;
        BaseWidget *After = b >= 0 && b < SubWidgets.Count() ? SubWidgets[b] : nullptr;
        if (BaseWidget::IsLive(Before) && BaseWidget::IsLive(After)) {
            Along(Before, Horizontal) += d;
            AlongPos(After, Horizontal) += d;
            (Horizontal ? After->ScreenX : After->ScreenY) += d;
            Along(After, Horizontal) -= d;
        }
        DragX = Widgets::MouseX, DragY = Widgets::MouseY;
    }
    if (!_KEY(1)) {
        DragSplitter = 0;
    }

    // A nested dock on the same axis is dissolved, its children taking its place in order: A, [B,
    // C], D becomes A, B, C, D. One dock is merged per frame, and the rescaling below waits for a
    // later frame.
    bool Merged = false;
    for (int i = 0; i < SubWidgets.Count() && !Merged; i++) {
        DockSpace *d = dynamic_cast<DockSpace *>(SubWidgets[i]);
        if (!Laid(d) || d == EmptyDock) {
            continue;
        }
        if ((d->Orientation & 1) != (Orientation & 1) || d->SubWidgets.Count() == 0) {
            continue;
        }
        int At = i;
        while (d->SubWidgets.Count() > 0) {
            BaseWidget *c = d->SubWidgets[0];
            d->SubWidgets.Del(0, 1);
            if (c != nullptr) {
                SubWidgets.Insert(At++, c);
            }
        }
        d->Destroy();
        Merged = true;
    }

    float S = 0;
    int G = 0;
    bool Moving = false;
    for (int i = 0; i < Kids.Count(); i++) {
        BaseWidget *c = Kids[i];
        if ((c->Flags2 & WidgetAuxiliary) != 0) {
            continue;
        }
        S = float(int(S + Along(c, Horizontal)));
        if (i != Kids.Count() - 1) {
            G++;
        }
        DockableHeader *h = dynamic_cast<DockableHeader *>(c);
        // A hidden panel must not hold space in the dock, so it is floated and its floating header
        // hidden.
        if (h != nullptr && !h->IsVisible()) {
            if (DockableHeader *Out = Undock(h)) {
                Out->Flags &= ~WidgetVisible;
            }
            n--;
        }
        Moving = Moving || c == MovingRoot;
    }

    if (n == 1) {
        BaseWidget *Only = nullptr;
        for (int i = 0; i < Kids.Count() && Only == nullptr; i++) {
            Only = !Kids[i]->IsDead() ? Kids[i] : nullptr;
        }
        DockSpace *OnlyDock = dynamic_cast<DockSpace *>(Only);
        bool Empty = OnlyDock != nullptr;
        for (int i = 0; Empty && i < OnlyDock->SubWidgets.Count(); i++) {
            Empty = !BaseWidget::IsLive(OnlyDock->SubWidgets[i]);
        }
        if (Empty && OnlyDock != EmptyDock) {
            OnlyDock->Destroy();
        } else if (this == EmptyDock || (this == RootDock && EmptyDock == nullptr)) {
            DockSpace *Filler = new DockSpace;
            if (Filler != nullptr) {
                Filler->Width = Width, Filler->Height = Height;
                if (EmptyDock == nullptr || EmptyDock == this) {
                    EmptyDock = Filler;
                }
                // The filler goes opposite the remaining panel: for bottom or right (2 or 3) it
                // comes first, so the panel keeps its side.
                if ((Orientation & 2) != 0) {
                    SubWidgets.Insert(0, Filler);
                } else {
                    AddSubWidget(Filler);
                }
            }
        }
    }

    int Now = 0;
    for (int i = 0; i < SubWidgets.Count(); i++) {
        Now += BaseWidget::IsLive(SubWidgets[i]) ? 1 : 0;
    }
    DynArray<int> Laidout;
    for (int i = 0; i < SubWidgets.Count(); i++) {
        if (Laid(SubWidgets[i])) {
            Laidout.Add(i);
        }
    }
    const float F = float(int(Horizontal ? Width : Height));
    // Rescaling waits while a child is being moved, or when the live children no longer match the
    // count, as after a filler was added, because S and G describe the earlier set.
    if (n == Now && !Merged && !Moving && F - 5.0f * float(G) > 0) {
        // The sizes are scaled to fill the length left by the gaps. With F 605 and children of 100
        // and 300, q is 600 / 400 = 1.5: the first gets 150, the second starts at 155 and takes
        // the remaining 450. Giving the last one the rest absorbs the rounding.
        const float q = S > 0 ? (F - 5.0f * float(G)) / S : 1.0f;
        float p = 0;
        for (int j = 0; j < Laidout.Count(); j++) {
            BaseWidget *c = SubWidgets[Laidout[j]];
            AlongPos(c, Horizontal) = p;
            if (j == Laidout.Count() - 1) {
                Along(c, Horizontal) = F - p;
            } else {
                Along(c, Horizontal) = float(int(q * Along(c, Horizontal)));
                p = float(int(p + Along(c, Horizontal))) + 5;
            }
        }
    }

    SplitterCount = 0;
    CursorKind = -1;
    const int DragCursor = Horizontal ? 2 : 3;
    for (int j = 0; j < Laidout.Count(); j++) {
        BaseWidget *c = SubWidgets[Laidout[j]];
        if (!Moving) {
            AcrossPos(c, Horizontal) = 0;
            Across(c, Horizontal) = Horizontal ? Height : Width;
        }
        c->Width = std::max(c->Width, 1.0f);
        c->Height = std::max(c->Height, 1.0f);
        // The arrays hold 32 splitters; further children are still sized but get no splitter.
        if (SplitterCount > 31) {
            continue;
        }
        const int k = SplitterCount++;
        // The last child has no splitter: its entry stays empty and is never hit.
        if (j == Laidout.Count() - 1) {
            Splitters[k] = {0, 0, 0, 0};
            SplitterPrev[k] = SplitterNext[k] = -1;
            continue;
        }
        SplitterPrev[k] = Laidout[j];
        SplitterNext[k] = Laidout[j + 1];
        Rct r = Horizontal ? Rct{c->X + c->Width + ScreenX, c->Y + ScreenY, 5, c->Height}
                           : Rct{c->X + ScreenX, c->Y + c->Height + ScreenY, c->Width, 5};
        DrawFrame(Upward(r), -1, Rct{0, 0, 1, 1}, InterfaceColors::InterfaceColor(), -1, 1, 1);
        // The area that reacts is 2 pixels wider on each side than the drawn bar: a bar from 200
        // to 205 reacts from 198 to 207.
        r = {r.x - 2, r.y - 2, r.w + 4, r.h + 4};
        Splitters[k] = r;
        if (r.Contains(mx, my)) {
            CursorKind = DragCursor;
        }
    }
    // The cursor stays during a drag even when the mouse leaves the splitter.
    if (DragSplitter != 0) {
        CursorKind = DragCursor;
    }
    return false;
}

// Starts a drag when the mouse is on a splitter recorded by the last draw. DragSplitter holds the
// index plus one, as 0 means no drag. The result is true only when a splitter was hit.
bool DockSpace::click() {
    DragSplitter = 0;
    const float mx = float(Widgets::MouseX), my = float(Widgets::MouseY);
    for (int k = 0; k < SplitterCount && k < 32; k++) {
        const Rct &r = Splitters[k];
        if ((r.w > 0 || r.h > 0) && r.Contains(mx, my)) {
            DragSplitter = k + 1;
        }
    }
    if (DragSplitter == 0) {
        return false;
    }
    DragX = Widgets::MouseX, DragY = Widgets::MouseY;
    return true;
}
