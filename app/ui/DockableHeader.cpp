/*
 * Collects a header's panels afresh in each callback and pairs them by index with the tab
 * rectangles that the last draw stored. Drawing lays out the strip, shows the panel whose name
 * equals ActiveTab and destroys a header left without panels. Clicks, file drops and drags then
 * look up the pointer in those rectangles, so they depend on a draw having run. A drag yields the
 * widget to move, the target search is repeated in each draw for the highlight, and the release
 * runs it once more to merge, split or dock.
 */
#include "app/ui/DockSpace.h"

#include "app/render/DrawFrame.h"
#include "app/render/RenderSystem.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/MultilineText.h"
#include "app/ui/TextManager.h"
#include "app/ui/UiShellHooks.h"
#include "app/ui/UniText.h"
#include "app/ui/WidgetBehaviours.h"
#include "comms/platform/cLog.h"

#include <algorithm>
#include <cstring>

namespace {

// Must equal the size of TabRects, because draw clears that array up to this bound.
constexpr int MaxTabs = 32;


// The header's panels: live FrameWidget children with a name, at most 32.
int Panels(BaseWidget *h, FrameWidget *Out[MaxTabs]) {
    // The order of the child list is the order of the tabs, so index k here matches TabRects[k] as
    // long as the children have not changed since the last draw.
    int n = 0;
    for (int i = 0; i < h->SubWidgets.Count() && n < MaxTabs; i++) {
        FrameWidget *f = dynamic_cast<FrameWidget *>(h->SubWidgets[i]);
        if (BaseWidget::IsLive(f) && f->Name.Length() != 0) {
            Out[n++] = f;
        }
    }
    return n;
}

// A widget taken out of the tree and marked dead is handed to the root, whose next pass
// deletes it: it may still sit in a list being walked.
void Bury(BaseWidget *w) {
    BaseWidget *Root = UiShellHooks::Root();
    // A widget that still has a parent is left alone, since adding it to the root as well would
    // put it in two child lists.
    if (w != nullptr && w->GetParentWidget() == nullptr && Root != nullptr) {
        w->Destroy();
        Root->AddSubWidget(w);
    }
}

// The mask keeps the colour and cuts the top byte to its highest bit: 0xFFE0E0E0 becomes
// 0x80E0E0E0.
uint32_t DimFontColor() { return InterfaceColors::FontColor() & 0x80FFFFFFu; }

} // namespace

DockableHeader::DockableHeader() { Init(); }

void DockableHeader::reset_class(void *Data) {
    DockableHeader *h = Target(this, Data);
    h->FrameWidget::Init();
    h->Init();
}

void DockableHeader::Init() {
    TabCount = 0;
    AddCallback(WM_Draw, new wpcallback<DockableHeader>(this, &DockableHeader::draw), true);
    AddCallback(WN_FileDropped, new wpcallback<DockableHeader>(this, &DockableHeader::dropfile), true);
    AddFirstCallback(WM_LeftDown, new wpcallback<DockableHeader>(this, &DockableHeader::click), true);
}

DockableHeader *DockableHeader::CreateDockable(const char *HeaderName, bool Resizable, int MinW, int MinH, int MaxW,
                                               int MaxH) {
    BaseWidget *Root = UiShellHooks::Root();
    if (Root == nullptr) {
        comms::cLog::Message("CreateDockable: there is no interface root");
        return nullptr;
    }
    const char *Wanted = HeaderName != nullptr ? HeaderName : "";
    DockableHeader *h = nullptr;
    // An empty name skips the search, so the caller gets a new header. With a name, a floating
    // header called that ends the search; otherwise live panels of that name are destroyed and the
    // last floating header that held one is reused.
    if (Wanted[0] != 0) {
        for (int i = 0; i < Root->SubWidgets.Count(); i++) {
            BaseWidget *c = Root->SubWidgets[i];
            if (!BaseWidget::IsLive(c)) {
                continue;
            }
            DockableHeader *ch = dynamic_cast<DockableHeader *>(c);
            if (std::strcmp(c->Name.cpchar(), Wanted) == 0) {
                h = ch;
                if (ch != nullptr) {
                    break;
                }
                continue;
            }
            if (ch == nullptr) {
                continue;
            }
            bool Had = false;
            for (int k = 0; k < ch->SubWidgets.Count(); k++) {
                BaseWidget *p = ch->SubWidgets[k];
                if (BaseWidget::IsLive(p) && std::strcmp(p->Name.cpchar(), Wanted) == 0) {
                    p->Destroy();
                    Had = true;
                }
            }
            if (Had) {
                h = ch;
            }
        }
        DockSpace *RootDock = UiShellHooks::RootDock();
        // The dock tree is searched only when no floating header was found; there too the old
        // panel is destroyed and its header kept.
        if (h == nullptr && RootDock != nullptr) {
            if ((h = RootDock->FindInDockByID(Wanted)) != nullptr) {
                for (int k = 0; k < h->SubWidgets.Count(); k++) {
                    BaseWidget *p = h->SubWidgets[k];
                    if (BaseWidget::IsLive(p) && std::strcmp(p->Name.cpchar(), Wanted) == 0) {
                        p->Destroy();
                    }
                }
                h->AllowMotion(h, true);
            }
        }
    }
    if (h == nullptr) {
        h = new DockableHeader;
        if (h == nullptr || !Root->SubWidgets.Insert(0, h)) {
            comms::cLog::Message("CreateDockable: out of memory");
            delete h;
            return nullptr;
        }
        // A new header starts hidden, so the caller has to set WidgetVisible, as OnStartMove does.
        h->Flags &= ~WidgetVisible;
        // With the suffix the header's own name differs from its panel's: a later call for "Log"
        // misses "Log_SINGLE" by name and finds it through its child "Log".
        h->Name.Assign(Wanted);
        h->Name.Add("_SINGLE");
    }
    // A docked header returns before the motion and size settings below, which are meant for
    // floating ones.
    if (h->CheckIfInDock()) {
        return h;
    }
    h->MoveOnTop();
    h->AllowMotion(h, false);
    h->Flags2 = Resizable ? h->Flags2 | WidgetResizable : h->Flags2 & ~WidgetResizable;
    h->CursorZone = 32;
    if (Resizable) {
        h->AllowResize(MinW, MaxW, MinH, MaxH);
    }
    // The header's close box is drawn in a dimmed font colour instead of the caption colour.
    uint32_t (*const Caption)() = WidgetBehaviourHooks::HeadersFontColor;
    // The hook is a static shared with other users, so it is swapped only around the one call and
    // put back at once.
    WidgetBehaviourHooks::HeadersFontColor = DimFontColor;
    h->AddCloseHighlight(12);
    WidgetBehaviourHooks::HeadersFontColor = Caption;
    return h;
}

bool DockableHeader::draw() {
    // The tab click has to come before the other callbacks; if another one has been placed in
    // front since, it is put first again.
    if (Callbacks.Count() == 0 || Callbacks[0]->Code != WM_LeftDown) {
        AddFirstCallback(WM_LeftDown, new wpcallback<DockableHeader>(this, &DockableHeader::click), true);
    }
    // With the panel placed at (3, 31), these sizes leave 4 pixels free on the right and 3 at the
    // bottom.
    const float cw = Width - 7, ch = Height - 34;
    FrameWidget *Tab[MaxTabs];
    const int Count = Panels(this, Tab);
    const char *Label[MaxTabs];
    int TabWidth[MaxTabs], Natural[MaxTabs];
    int Active = -1;
    bool KeepFree = false;
    TabCount = 0;
    for (int k = 0; k < Count; k++) {
        FrameWidget *p = Tab[k];
        Label[k] = TextManager::GetText(p->Name.cpchar());
        Natural[k] = TabWidth[k] = GetUStrWidth(Label[k]) + 10;
        if (std::strcmp(p->Name.cpchar(), ActiveTab.cpchar()) == 0) {
            p->Flags |= WidgetVisible;
            p->Color = 0;
            // WN_Resized is sent only when the rectangle really changes, not on every frame.
            if (p->X != 3 || p->Y != 31 || p->Width != cw || p->Height != ch) {
                p->X = 3, p->Y = 31, p->Width = cw, p->Height = ch;
                p->CallCallbacks(WN_Resized);
            }
            Active = k;
            BaseWidget *First = p->SubWidgets.Count() > 0 ? p->SubWidgets[0] : nullptr;
            // A 16 by 16 first child with negative Y sits above the panel, in the tab strip, so
            // the tabs must leave room for it: at a width of 300 they get 284 pixels instead of
            // 299.
            if (First != nullptr && First->Width == 16 && First->Height == 16 && First->Y < 0) {
                KeepFree = true;
            }
        } else {
            p->Flags &= ~WidgetVisible;
        }
        TabCount++;
    }
    if (Count == 0) {
        Destroy();
        return false;
    }
    const float SX = ScreenX, SY = ScreenY, W = Width;
    const float mx = float(Widgets::MouseX), my = float(Widgets::MouseY);
    const int Corner = Rct{SX + W - 10, SY, 10, 10}.Contains(mx, my) ? -6 : Rct{SX, SY, 10, 10}.Contains(mx, my) ? -7 : -5;
    DrawFrame(Upward({SX + 7, SY + 6, W - 15, 64}), Corner, Rct{0, 0, 1, 1}, 0xFFFFFFFFu, -1, 1, 1);

    const int A = KeepFree ? int(W - 16) : int(W - 1);
    // Each pass trims the widest passive tabs by one pixel until all fit, so long labels shrink
    // first and the active tab keeps its width. With 200 pixels free, an active tab of 100 and
    // passive ones of 80 and 60 end at 100, 50 and 50. It also stops once the widest passive tab
    // is down to 20 pixels, which guarantees an end.
    for (;;) {
        int Total = 0, M = 0;
        for (int k = 0; k < Count; k++) {
            Total += TabWidth[k];
            if (k != Active) {
                M = std::max(M, TabWidth[k]);
            }
        }
        if (Total <= A) {
            break;
        }
        if (M - 1 <= 19) {
            if (A < 0 && Active >= 0) {
                TabWidth[Active] = std::max(32, TabWidth[Active] + A);
            }
            break;
        }
        for (int k = 0; k < Count; k++) {
            if (k != Active && TabWidth[k] > M - 1) {
                TabWidth[k] = M - 1;
            }
        }
    }

    DrawFrame(Upward({SX + 3, SY + 10, W - 5, 18}), -8, Rct{0, 0, 1, 1}, TabColors::BackgroundTabColor(), -1, 1, 1);
    int Left = int(SX + 3);
    int Shown = Count;
    for (int k = 0; k < Count; k++) {
        if (float(Left + TabWidth[k]) > SX + 3 + float(A) + 1) {
            Shown = k;
            break;
        }
        // Neighbours stay one pixel apart: with Left at 103, a tab of width 60 covers 101 to 160
        // and the next starts at 161.
        TabRects[k] = {float(Left - 2), SY + 10, float(TabWidth[k] - 1), 18};
        const bool On = k == Active;
        DrawFrame(Upward(TabRects[k]), On ? -3 : -4, Rct{0, 0, 1, 1},
                  On ? TabColors::ActiveTabColor() : TabColors::PassiveTabColor(), -1, 1, 1);
        Left += TabWidth[k];
    }
    // Tabs that do not fit keep no rectangle, so that they cannot be clicked.
    for (int k = Shown; k < MaxTabs; k++) {
        TabRects[k] = {0, 0, 0, 0};
    }
    // Narrowed from the panel count to the tabs with a rectangle; click, dropfile and OnStartMove
    // use it as their bound.
    TabCount = Shown;
    rsFlush();

    CursorKind = 1;
    for (int k = 0; k < Shown; k++) {
        if (TabRects[k].Contains(mx, my)) {
            CursorKind = -1;
            if (Widgets::lPressed) {
                // Panel visibility was already settled above, so the switch shows at the next
                // draw.
                ActiveTab.Assign(Tab[k]->Name);
            }
        }
    }

    const int ty = int(SY + 11);
    for (int k = 0; k < Shown; k++) {
        const int x = int(TabRects[k].x) + 2;
        const uint32_t Ink = k == Active ? TabColors::ActiveTabFontColor() : InterfaceColors::FontColor();
        int Wrap = 10000;
        if (TabWidth[k] == Natural[k]) {
            DrawMultilineText(x, ty, Label[k], 12, Ink, Wrap, 0, 0, true);
        } else {
            char Cut[512];
            LimitString(Label[k], Cut, sizeof Cut, TabWidth[k] - 5);
            // Centres the shortened label: in a 50-pixel tab, a 40-pixel text stays at x and a
            // 44-pixel one moves 2 pixels left.
            const int Shift = (GetUStrWidth(Cut) - TabWidth[k] + 10) / 2;
            DrawMultilineText(x - Shift, ty, Cut, 12, Ink, Wrap, 0, 0, true);
        }
    }
    FlushUText();

    // No panel bears the active name, for example after the active one was dragged out. All panels
    // are hidden in this frame and the first one appears at the next draw.
    if (Active < 0) {
        ActiveTab.Assign(Tab[0]->Name);
    }

    // Uses the same search as OnEndMove, so the outline marks where a release would drop the
    // header. Four nested frames, from 2 pixels inside the target to 1 outside, make the line
    // thick.
    if (MovingRoot == this && MoveStarted) {
        DockDest d;
        d.Source = this;
        if (GetBestDock(d, Widgets::MouseX, Widgets::MouseY)) {
            rsRestoreShader();
            for (int k = -2; k <= 1; k++) {
                const float g = float(k);
                rsFrame(Upward({d.Rect.x - g, d.Rect.y - g, d.Rect.w + 2 * g, d.Rect.h + 2 * g}), 0.0f, 0x60A0A0FFu);
            }
            rsFlush();
        }
    }
    return false;
}

bool DockableHeader::click() {
    FrameWidget *Tab[MaxTabs];
    const int Count = Panels(this, Tab);
    // Panels may have gone since the last draw; the smaller count keeps Tab[k] within the filled
    // entries.
    TabCount = std::min(TabCount, Count);
    const float mx = float(Widgets::MouseX), my = float(Widgets::MouseY);
    for (int k = 0; k < TabCount; k++) {
        if (TabRects[k].Contains(mx, my)) {
            ActiveTab.Assign(Tab[k]->Name);
            // Clearing the press keeps draw from handling it a second time.
            Widgets::lPressed = false;
            return true;
        }
    }
    return false;
}

// Offers the file to the panel of the tab under the pointer, even a hidden one, then to its live
// direct children until one takes it. Only a taken file activates the tab. The result is true over
// a tab whether or not the file was taken.
bool DockableHeader::dropfile() {
    FrameWidget *Tab[MaxTabs];
    const int Count = Panels(this, Tab);
    const float mx = float(Widgets::MouseX), my = float(Widgets::MouseY);
    for (int l = 0; l < TabCount && l < MaxTabs; l++) {
        if (!TabRects[l].Contains(mx, my)) {
            continue;
        }
        bool Taken = false;
        if (l < Count) {
            FrameWidget *p = Tab[l];
            Taken = p->CallCallbacks(WN_FileDropped);
            for (int i = 0; !Taken && i < p->SubWidgets.Count(); i++) {
                if (BaseWidget::IsLive(p->SubWidgets[i])) {
                    Taken = p->SubWidgets[i]->CallCallbacks(WN_FileDropped);
                }
            }
            if (Taken) {
                ActiveTab.Assign(p->Name);
            }
        }
        if (!Taken) {
            Widgets::lPressed = false;
        }
        return true;
    }
    return false;
}

BaseWidget *DockableHeader::OnStartMove(int x, int y) {
    BaseWidget *Root = UiShellHooks::Root();
    FrameWidget *Tab[MaxTabs];
    const int Count = Panels(this, Tab);
    for (int k = 0; k < Count && k < TabCount; k++) {
        if (!TabRects[k].Contains(float(x), float(y))) {
            continue;
        }
        DockableHeader *n = CreateDockable("", true, 80, 80, 2000, 2000);
        if (n == nullptr) {
            return this;
        }
        n->Flags |= WidgetVisible;
        n->Name.Assign("");
        // X and Y are relative to the root, so its screen position is subtracted; the new header
        // starts at this one's top left corner.
        n->X = ScreenX - (Root != nullptr ? Root->ScreenX : 0);
        n->Y = ScreenY - (Root != nullptr ? Root->ScreenY : 0);
        n->ScreenX = ScreenX, n->ScreenY = ScreenY;
        n->Width = 200;
        n->Height = 360;
        FrameWidget *p = Tab[k];
        if (p->RemoveFromParent()) {
            n->AddSubWidget(p);
            p->Flags2 |= WidgetFitHeightOnce;
        }
        // Its only panel has just moved out, so this header has nothing left to show.
        if (Count == 1) {
            Destroy();
        }
        return n;
    }
    // Checked before undocking, so that dragging a header outside its tabs moves the whole
    // floating group instead of pulling the header out of it.
    if (BaseWidget *Group = FindDockSpaceBase(this)) {
        return Group;
    }
    return DockSpace::Undock(this);
}

bool DockableHeader::GetBestDock(DockDest &Dest, int x, int y) {
    if (_SHIFT() != 0 || _CTRL() != 0) {
        return false;
    }
    comms::cList<DockableHeader *> Headers;
    FindHeaders(UiShellHooks::Root(), Headers, 3);
    bool Hit = false;
    // The loop does not stop at a hit: the last match wins. As the list runs from the deepest
    // level up and from last child to first, headers nearer the root and earlier in their list
    // take precedence.
    for (int i = 0; i < Headers.Count(); i++) {
        DockableHeader *h = Headers[i];
        if (h == Dest.Source) {
            continue;
        }
        if (FindSubDock(h, x, y, Dest)) {
            Dest.Header = h;
            Hit = true;
        } else if (Rct{h->ScreenX, h->ScreenY, h->Width, 30}.Contains(float(x), float(y))) {
            Dest.Header = h;
            Dest.Rect = {h->ScreenX, h->ScreenY, h->Width, 30};
            Hit = true;
        }
    }
    if (Hit) {
        return true;
    }
    // Reached only when no listed header matched; a docked header is tried before the edge zones
    // of the dock space.
    DockSpace *RootDock = UiShellHooks::RootDock();
    if (RootDock == nullptr) {
        return false;
    }
    if (DockableHeader *h = RootDock->FindHeader(x, y, Dest)) {
        Dest.Header = h;
        return true;
    }
    return RootDock->FindPlaceInDock(&Dest, x, y);
}

void DockableHeader::OnEndMove() {
    DockDest d;
    d.Source = this;
    if (!GetBestDock(d, Widgets::MouseX, Widgets::MouseY)) {
        return;
    }
    DockableHeader *T = d.Header;
    // A hit on the top strip rather than a split zone adds the panels as tabs. They arrive hidden,
    // and the target's draw shows the active one.
    if (T != nullptr && T != this && !d.Split) {
        MoveNamedChildren(this, T, false);
        Destroy();
        return;
    }
    if (T != nullptr && T != this) {
        BaseWidget *P = T->GetParentWidget();
        int k = -1;
        for (int i = 0; P != nullptr && i < P->SubWidgets.Count(); i++) {
            k = P->SubWidgets[i] == T ? i : k;
        }
        // The target's slot must be known before anything is changed; without it the header just
        // stays floating.
        if (k < 0) {
            return;
        }
        DockSpace *D = new DockSpace;
        if (D == nullptr) {
            return;
        }
        D->Orientation = -1;
        D->X = T->X, D->Y = T->Y, D->Width = T->Width, D->Height = T->Height;
        BaseWidget *Place = D;
        // A floating target needs a "DOCKBASE" holder around the new dock space, 6 pixels larger
        // on each side: a header at X 100, 300 wide, gets a group at X 94, 312 wide. Inside a dock
        // space the new one takes the slot directly.
        if (!HasParentDockSpace(P)) {
            BaseWidget *Group = new BaseWidget;
            if (Group == nullptr) {
                delete D;
                return;
            }
            Group->Name.Assign("DOCKBASE");
            Group->X = T->X - 6, Group->Y = T->Y - 6, Group->Width = T->Width + 12, Group->Height = T->Height + 12;
            Group->AllowResize(60, 2000, 40, 2000);
            Group->AddCallback(WM_Draw, new wpcallback<BaseWidget>(Group, &BaseWidget::_tmp_AssignChildDockSize, intptr_t(3),
                                                                  intptr_t(3)),
                               false);
            Group->AddCallback(WM_Draw, new wpcallback<BaseWidget>(Group, &BaseWidget::_tmp_AssignMotion, intptr_t(Group)),
                               false);
            D->X = D->Y = 3;
            Group->AddSubWidget(D);
            Place = Group;
        }
        // Replacing at the same index keeps the order among the siblings. Del only removes the
        // list entry, so the target's parent is cleared separately; Bury needs it null.
        P->SubWidgets.Del(k, 1);
        P->SubWidgets.Insert(k, Place);
        T->SimplySetParent(nullptr);
        // The target goes in first, so that the dragged header is then placed on the chosen side
        // of it.
        D->InsertPanel(T, d.Side);
        D->InsertPanel(this, d.Side);
        Bury(T);
        return;
    }
    BaseWidget *Root = UiShellHooks::Root();
    // A target with neither header nor dock space only supplies a position: the header moves to
    // that corner and stays floating.
    if (d.Dock == nullptr) {
        X = d.Rect.x - (Root != nullptr ? Root->ScreenX : 0);
        Y = d.Rect.y - (Root != nullptr ? Root->ScreenY : 0);
        return;
    }
    d.Dock->InsertPanel(this, d.Side);
}
