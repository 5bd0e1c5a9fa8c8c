#include "app/ui/WidgetRouting.h"

#include "app/render/IRenderSystem.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"

#include <cstring>
#include <string>

namespace {

bool NoNavi(int) { return false; }
int NoNavyMode() { return 0; }
bool NoToolKey(int) { return false; }
bool HintsOn() { return true; }
bool NoHotKey(const char *, int &, unsigned &) { return false; }
void ViewportSize(int &w, int &h) {
    const Rct V = IRS->GetViewPort();
    w = int(V.w);
    h = int(V.h);
}
void CursorPos(int &x, int &y) {
    POINT p{0, 0};
    GetCursorPos2(&p);
    x = int(p.x);
    y = int(p.y);
}

bool IsPointerMessage(int m) {
    switch (m) {
    case WM_LeftDown:
    case WM_Move:
    case WM_LeftUp:
    case WM_RightDown:
    case WM_MiddleDown:
    case WM_RightUp:
    case WM_LeftDouble:
    case WM_MiddleUp:
    case WM_RightDouble:
    case WM_MiddleDouble:
        return true;
    default:
        return false;
    }
}

bool Hit(const BaseWidget *w, int x, int y) {
    return (x >= w->ScreenX && y >= w->ScreenY && x < w->ScreenX + w->Width && y < w->ScreenY + w->Height) ||
           (w->Flags & WidgetAlwaysHit) != 0;
}

void Pass(BaseWidget *w, int x, int y, DynArray<BaseWidget *> &List, int a) {
    if (w == nullptr) {
        return;
    }
    if ((w->Flags2 & WidgetTopmost) != 0) {
        if (a == 0) {
            return;
        }
        if (a == 1) {
            a = 2;
        }
    }
    if (!w->IsVisible()) {
        return;
    }
    if (Hit(w, x, y)) {
        if (a != 1) {
            List.Add(w);
        }
        w->Flags |= WidgetMouseOver;
        w->HoverTime = Widgets::CurrentTime;
        for (int i = 0; i < w->SubWidgets.Count(); i++) {
            Pass(w->SubWidgets[i], x, y, List, a);
        }
        return;
    }
    w->LeaveTime = Widgets::CurrentTime;
    const bool Clips = (w->Flags & WidgetClipChildren) != 0;
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        BaseWidget *c = w->SubWidgets[i];
        if (c == nullptr) {
            continue;
        }
        if (a == 0 && Clips && (c->Flags & (WidgetAlwaysHit | WidgetUnclipped)) == 0) {
            continue;
        }
        Pass(c, x, y, List, a);
    }
}

void ChooseCursor(const DynArray<BaseWidget *> &List, int x, int y) {
    int Index = 0;
    if (ReszMask != 0) {
        if (!_KEY(1)) {
            ReszMask = 0;
        }
        Index = ReszCursors[ReszMask & 7];
    } else {
        for (int i = 0; i < List.Count(); i++) {
            const BaseWidget *w = List[i];
            if (w->CursorKind == -1) {
                continue;
            }
            if (w->CursorZone <= 0 || (x >= w->ScreenX && x <= w->ScreenX + w->Width && y >= w->ScreenY &&
                                       y <= w->ScreenY + w->CursorZone)) {
                Index = w->CursorKind;
            }
        }
    }
    SetCurrentCursor(Index);
}

void ChooseHint(DynArray<BaseWidget *> &List) {
    Widgets::CurrentHint.Clear();
    if (!WidgetRoutingHooks::ShowHints() || List.Count() == 0) {
        return;
    }
    bool Shielded = false;
    for (int i = List.Count() - 1; i >= 0; i--) {
        BaseWidget *w = List[i];
        if (!Shielded && (w->Flags & WidgetHoverShield) != 0) {
            Shielded = true;
            for (int j = 0; j < i; j++) {
                List[j]->Flags &= ~WidgetMouseOver;
                List[j]->HoverTime -= 10000;
            }
        }
        if (w->Hint.Length() == 0) {
            continue;
        }
        // A hint of two characters or fewer shows nothing, hotkey lines included.
        const bool Shown = w->Hint.Length() > 2;
        if (Shown) {
            Widgets::CurrentHint.Assign(w->Hint.cpchar());
        }
        int VW = 0, VH = 0;
        ViewportSize(VW, VH);
        LocalHint = VW - 50 > w->Width && w->Hint.Length() <= 599 && (w->Flags2 & WidgetTopmost) == 0;
        const char *Name = w->Name.cpchar();
        if (Shown && Name[0] == '$') {
            int Key = 0;
            unsigned Mods = 0;
            if (WidgetRoutingHooks::GetHotKey(Name + 1, Key, Mods) && Key != 0) {
                Widgets::CurrentHint.Add("\n");
                Widgets::CurrentHint.Add(TextManager::GetText("HOTKEY"));
                Widgets::CurrentHint.Add(": ");
                Widgets::CurrentHint.Add(GetHotKeyHelper(w->HotKey, w->Flags2));
                Widgets::CurrentHint.Add("  ");
                Widgets::CurrentHint.Add(TextManager::GetText("DEL_HOTKEY"));
            } else {
                Widgets::CurrentHint.Add("\n");
                Widgets::CurrentHint.Add(TextManager::GetText("DEF_HOTKEY"));
            }
        }
        return;
    }
}

// Runs Code on the listed widgets from the end; Only limits it to widgets with those bits.
// True when a callback consumed it or a destruction pass started.
bool WalkBack(DynArray<BaseWidget *> &List, unsigned Code, uint32_t Only) {
    for (int i = List.Count() - 1; i >= 0; i--) {
        BaseWidget *w = List[i];
        if (Only != 0 && (w->Flags & Only) != Only) {
            continue;
        }
        if (w->CallCallbacks(Code) || BadWidgetsState) {
            return true;
        }
    }
    return false;
}

bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

void RemoveAll(std::string &s, const char *Pattern) {
    const size_t n = std::strlen(Pattern);
    for (size_t f = s.find(Pattern); f != std::string::npos; f = s.find(Pattern, f)) {
        s.erase(f, n);
    }
}

} // namespace

bool (*WidgetRoutingHooks::NaviKey)(int) = NoNavi;
bool (*WidgetRoutingHooks::NaviButton)(int) = NoNavi;
int (*WidgetRoutingHooks::CurNavyMode)() = NoNavyMode;
bool (*WidgetRoutingHooks::ToolsOnKey)(int) = NoToolKey;
bool (*WidgetRoutingHooks::ShowHints)() = HintsOn;
bool (*WidgetRoutingHooks::GetHotKey)(const char *, int &, unsigned &) = NoHotKey;
void (*WidgetRoutingHooks::PointerPos)(int &, int &) = CursorPos;

const int ReszCursors[8] = {-1, 2, 2, 2, 3, 4, 5, 3};
int WCursor = -1;
bool LocalHint = false;
int ReszMask = 0;

int Widgets::MouseX = 0, Widgets::MouseY = 0, Widgets::PMouseX = 0, Widgets::PMouseY = 0;
bool Widgets::rPressed = false, Widgets::mPressed = false, Widgets::DontKillLP = false;
int Widgets::lastKey = 0, Widgets::lastWheel = 0, Widgets::LastLMBTime = 0;
int Widgets::LastRmbX = 0, Widgets::LastRmbY = 0;
_str Widgets::CurrentHint;
bool Widgets::SomethingDropped = false;
_str Widgets::LastDroppedFile;

void SetCurrentCursor(int Kind) {
    if (Kind >= 0 && Kind <= 10) {
        WCursor = Cursors[Kind];
    } else if (Kind == -2) {
        WCursor = 11;
    }
}

void Widgets::ClearMouseOver(BaseWidget *w) {
    if (w == nullptr) {
        for (int i = 0; i < ActiveWidgets.Count(); i++) {
            if (ActiveWidgets[i] != nullptr) {
                ClearMouseOver(ActiveWidgets[i]);
            }
        }
        return;
    }
    w->Flags &= ~WidgetMouseOver;
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        BaseWidget *c = w->SubWidgets[i];
        if (c == nullptr) {
            continue;
        }
        if (c->IsVisible()) {
            ClearMouseOver(c);
        } else {
            c->Flags &= ~WidgetMouseOver;
        }
    }
}

namespace {
// Pass 0 and pass 1 together with the clearing of the marks, in one walk. Pass 1 reaches every
// widget of a visible chain and pass 0 a part of them; both write the same marks and times, so
// each reached widget gets MouseOver exactly when it is hit, and a hidden child of a reached
// widget is only cleared, as ClearMouseOver leaves it. Live: pass 0 reaches w; Top: w lies in a
// topmost subtree (pass 1 lists it). Pass 0's entries go to List, pass 1's to Top.
constexpr int PrefetchAhead = 8;

// Marks Kids[i], Kids[i + 1], ... while they are null, hidden, or leaves that the pointer
// misses: the bulk of a walk, kept apart so that it runs in registers. Returns the index of
// the first child that needs the whole rule (a hit, a parent, a topmost or always-hit
// widget), n when none is left.
int QuietLeaves(BaseWidget *const *Kids, int i, int n, float x, float y, int Now) {
    for (; i < n; i++) {
        // The walk waits on memory, not on arithmetic: ask for later children early.
        if (i + PrefetchAhead < n && Kids[i + PrefetchAhead] != nullptr) {
            __builtin_prefetch(&Kids[i + PrefetchAhead]->Flags, 1);
        }
        BaseWidget *c = Kids[i];
        if (c == nullptr) {
            continue;
        }
        const uint32_t f = c->Flags;
        if ((f & WidgetVisible) == 0) {
            c->Flags = f & ~WidgetMouseOver;
            continue;
        }
        if (c->SubWidgets.Count() != 0 || (c->Flags2 & WidgetTopmost) != 0 || (f & WidgetAlwaysHit) != 0 ||
            (x >= c->ScreenX && y >= c->ScreenY && x < c->ScreenX + c->Width && y < c->ScreenY + c->Height)) {
            return i;
        }
        c->Flags = f & ~WidgetMouseOver;
        c->LeaveTime = Now;
    }
    return n;
}

struct BothPasses {
    float x, y; // the pointer as the hit test compares it
    int Now;
    DynArray<BaseWidget *> &List;
    DynArray<BaseWidget *> &TopList;

    // The marks of one reached widget; whether it is hit.
    bool Mark(BaseWidget *w, bool Live, bool Top) {
        const uint32_t f = w->Flags;
        const bool IsHit = (x >= w->ScreenX && y >= w->ScreenY && x < w->ScreenX + w->Width && y < w->ScreenY + w->Height) ||
                           (f & WidgetAlwaysHit) != 0;
        if (IsHit) {
            if (Live) {
                List.Add(w);
            } else if (Top) {
                TopList.Add(w);
            }
            w->Flags = f | WidgetMouseOver;
            w->HoverTime = Now;
        } else {
            w->Flags = f & ~WidgetMouseOver;
            w->LeaveTime = Now;
        }
        return IsHit;
    }

    // w is visible and reached; Live and Top are those of its parent.
    void Run(BaseWidget *w, bool Live, bool Top) {
        if ((w->Flags2 & WidgetTopmost) != 0) {
            Live = false;
            Top = true;
        }
        const bool Clips = !Mark(w, Live, Top) && (w->Flags & WidgetClipChildren) != 0;
        // The walk runs no callback: the list stays as it is.
        BaseWidget *const *Kids = w->SubWidgets.ToPtr();
        const int n = w->SubWidgets.Count();
        for (int i = QuietLeaves(Kids, 0, n, x, y, Now); i < n; i = QuietLeaves(Kids, i + 1, n, x, y, Now)) {
            BaseWidget *c = Kids[i];
            const bool ChildLive = Live && !(Clips && (c->Flags & (WidgetAlwaysHit | WidgetUnclipped)) == 0);
            // Leaves, most of the tree, are marked here without a call.
            if (c->SubWidgets.Count() == 0 && (c->Flags2 & WidgetTopmost) == 0) {
                Mark(c, ChildLive, Top);
            } else {
                Run(c, ChildLive, Top);
            }
        }
    }
};

// Both passes over the modal widget, else over every root, with the marks cleared first.
void BothPassesAllRoots(int x, int y, DynArray<BaseWidget *> &List) {
    static DynArray<BaseWidget *> TopList; // the walk calls no callback: never in use twice
    TopList.Clear();
    BothPasses Walk{float(x), float(y), Widgets::CurrentTime, List, TopList};
    if (BaseWidget *m = Widgets::GetModalWidget(nullptr)) {
        Widgets::ClearMouseOver(nullptr);
        Walk.Run(m, true, false);
    } else {
        for (int i = 0; i < Widgets::ActiveWidgets.Count(); i++) {
            BaseWidget *r = Widgets::ActiveWidgets[i];
            if (r == nullptr) {
                continue;
            }
            if (r->IsVisible()) {
                Walk.Run(r, true, false);
            } else {
                Widgets::ClearMouseOver(r);
            }
        }
    }
    for (int i = 0; i < TopList.Count(); i++) {
        List.Add(TopList[i]);
    }
}

// The passes a..b over the modal widget, else over every root.
void PassAllRoots(int x, int y, DynArray<BaseWidget *> &List, int a, int b) {
    BaseWidget *m = Widgets::GetModalWidget(nullptr);
    for (int p = a; p <= b; p++) {
        if (m != nullptr) {
            Pass(m, x, y, List, p);
            continue;
        }
        for (int i = 0; i < Widgets::ActiveWidgets.Count(); i++) {
            Pass(Widgets::ActiveWidgets[i], x, y, List, p);
        }
    }
}
} // namespace

void Widgets::CreateWidgetsListUnderPoint(BaseWidget *Root, int x, int y, DynArray<BaseWidget *> &List, int a) {
    if (Root != nullptr) {
        Pass(Root, x, y, List, a);
        return;
    }
    ClearMouseOver(nullptr);
    PassAllRoots(x, y, List, a, a);
    ChooseHint(List);
}

void Widgets::CreateWidgetsListUnderPoint(BaseWidget *Root, int x, int y, DynArray<BaseWidget *> &List) {
    if (Root != nullptr) {
        Pass(Root, x, y, List, 0);
        Pass(Root, x, y, List, 1);
    } else {
        // The second pass renews every mark the first one set, so clearing the marks, finding
        // the modal widget and choosing the hint once give the same result as doing it per pass.
        BothPassesAllRoots(x, y, List);
        ChooseHint(List);
    }
    ChooseCursor(List, x, y);
}

namespace {
void ListAll(BaseWidget *w, DynArray<BaseWidget *> &List) {
    if (w == nullptr || !w->IsVisible()) {
        return;
    }
    List.Add(w);
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        ListAll(w->SubWidgets[i], List);
    }
}
} // namespace

void Widgets::CreateWidgetsList(BaseWidget *Root, DynArray<BaseWidget *> &List) {
    if (Root != nullptr) {
        ListAll(Root, List);
        return;
    }
    if (BaseWidget *m = GetModalWidget(nullptr)) {
        ListAll(m, List);
        return;
    }
    for (int i = 0; i < ActiveWidgets.Count(); i++) {
        ListAll(ActiveWidgets[i], List);
    }
}

void Widgets::OnDrop(BaseWidget *w) {
    BaseWidget::DroppedWidget = w;
    DynArray<BaseWidget *> List;
    CreateWidgetsListUnderPoint(nullptr, MouseX, MouseY, List);
    for (int i = 0; i < List.Count(); i++) {
        if (List[i]->CallCallbacks(WN_Dropped)) {
            return;
        }
        if (BadWidgetsState) {
            break;
        }
    }
    BaseWidget::DroppedWidget = nullptr;
}

bool Widgets::ProcessWindowsMessages(tagMSG &Msg) {
    const int m = Msg.message;
    const uint32_t p = Msg.wParam;
    const int Now = WidgetTimeMs();
    CurrentTime = Now;
    if (lPressed) {
        LastLMBTime = Now;
    }
    if (m == WM_LeftDown) {
        lPressed = true;
        LastLMBTime = Now;
    }
    if (m == WM_KeyDown && WidgetRoutingHooks::NaviKey(int(p))) {
        return true;
    }
    if (m == WM_LeftUp && WidgetRoutingHooks::CurNavyMode() != 0) {
        return true;
    }
    if (IsPointerMessage(m)) {
        PMouseX = MouseX;
        PMouseY = MouseY;
        WidgetRoutingHooks::PointerPos(MouseX, MouseY);
        if (m == WM_RightDown) {
            LastRmbX = MouseX;
            LastRmbY = MouseY;
        }
        DynArray<BaseWidget *> List;
        CreateWidgetsListUnderPoint(nullptr, MouseX, MouseY, List);
        switch (m) {
        case WM_LeftUp: lPressed = false; break;
        case WM_RightDown: rPressed = true; break;
        case WM_RightUp: rPressed = false; break;
        case WM_MiddleDown: mPressed = true; break;
        case WM_MiddleUp: mPressed = false; break;
        default: break;
        }
        for (int i = List.Count() - 1; i >= 0; i--) {
            BaseWidget *w = List[i];
            if (m == WM_LeftDown) {
                w->Flags |= WidgetLeftPressed;
            }
            if (m == WM_LeftUp && (w->Flags & WidgetLeftPressed) == 0) {
                continue;
            }
            if (w->CallCallbacks(unsigned(m)) || BadWidgetsState) {
                return true;
            }
        }
        int Button = -1;
        switch (m) {
        case WM_LeftDown: Button = 1; break;
        case WM_RightDown: Button = 2; break;
        case WM_MiddleDown: Button = 4; break;
        case WM_Move: Button = 0; break;
        default: break;
        }
        if (Button >= 0 && WidgetRoutingHooks::NaviButton(Button) && m == WM_LeftDown) {
            lPressed = false;
            return true;
        }
        return false;
    }
    if (m == WM_Wheel) {
        lastWheel = int(int16_t(p >> 16));
        DynArray<BaseWidget *> List;
        CreateWidgetsListUnderPoint(nullptr, MouseX, MouseY, List);
        return WalkBack(List, WM_Wheel, 0);
    }
    if (m == WM_KeyDown || m == WM_KeyUp) {
        lastKey = int(p);
        if (m == WM_KeyDown && WidgetRoutingHooks::ToolsOnKey(int(p))) {
            return true;
        }
        DynArray<BaseWidget *> List;
        CreateWidgetsList(nullptr, List);
        return WalkBack(List, unsigned(m), WidgetFocused) || WalkBack(List, unsigned(m), 0);
    }
    return false;
}

void ExpandHintReferences(const char *Hint, DString &Out) {
    std::string r;
    bool Missing = false;
    const char *s = Hint != nullptr ? Hint : "";
    while (*s != 0) {
        if (s[0] == '#' && s[1] == '#') {
            r += "##";
            s += 2;
            continue;
        }
        if (s[0] == '#' && IsNameChar(s[1])) {
            const char *e = s + 1;
            while (IsNameChar(*e)) {
                e++;
            }
            const std::string Name(s + 1, e);
            int Key = 0;
            unsigned Mods = 0;
            if (WidgetRoutingHooks::GetHotKey(Name.c_str(), Key, Mods) && Key != 0) {
                r += GetHotKeyHelperQ(Key, Mods);
            } else {
                r += "[???]";
                Missing = true;
            }
            s = e;
            continue;
        }
        r += *s++;
    }
    if (Missing) {
        const size_t f = r.find("##");
        if (f != std::string::npos) {
            r.resize(f);
        }
    } else {
        RemoveAll(r, "## ");
        RemoveAll(r, "##");
    }
    Out.Assign(r.c_str());
}

namespace {
int LastKey() { return Widgets::lastKey; }
bool LeftPending() { return Widgets::lPressed; }
bool RouteMessage(unsigned Message, uintptr_t Param) {
    tagMSG Msg;
    Msg.message = int(Message);
    Msg.wParam = uint32_t(Param);
    return Widgets::ProcessWindowsMessages(Msg);
}
} // namespace

void WidgetRouting_InstallHooks() {
    WidgetCallbackHooks::LastKey = LastKey;
    UiKeyHooks::LeftPressed = LeftPending;
    UiKeyHooks::ProcessWindowsMessages = RouteMessage;
}

void PushRectOf(Rct Obstacle, Rct &Box) {
    const float Left = Obstacle.x + 1, Top = Obstacle.y + 1;
    const float Right = Obstacle.x + Obstacle.w - 1, Bottom = Obstacle.y + Obstacle.h - 1;
    if (Box.x >= Right || Box.x + Box.w <= Left || Box.y >= Bottom || Box.y + Box.h <= Top) {
        return;
    }
    int VW = 0, VH = 0;
    ViewportSize(VW, VH);
    const float Push[4] = {Right - Box.x, Box.x + Box.w - Left, Bottom - Box.y, Box.y + Box.h - Top};
    float Cost[4] = {Push[0], Push[1], Push[2], Push[3]};
    if (Box.y < VH / 2) {
        Cost[3] += 1000;
    }
    Cost[Box.x + Box.w / 2 > VW / 2 ? 0 : 1] += 180;
    Cost[Box.y + Box.h / 2 > VH / 2 ? 2 : 3] += 180;
    int Best = -1;
    for (int i = 0; i < 4; i++) {
        if (Cost[i] > 0 && (Best < 0 || Cost[i] < Cost[Best])) {
            Best = i;
        }
    }
    switch (Best) {
    case 0: Box.x = Right + 1; break;
    case 1: Box.x = Left - Box.w - 1; break;
    case 2: Box.y = Bottom + 1; break;
    case 3: Box.y = Top - Box.h - 1; break;
    default: break;
    }
}
