#include "app/ui/WidgetRouting.h"
#include "comms/core/cHookRegistry.h"

#include "app/render/IRenderSystem.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

#define PELM_WIDGET_ROUTING_HOOKS_ENTRIES(X, T) \
    X(T, NaviKey, NoNavi, Hook)                 \
    X(T, NaviButton, NoNavi, Hook)              \
    X(T, CurNavyMode, NoNavyMode, Hook)         \
    X(T, ToolsOnKey, NoToolKey, Hook)           \
    X(T, ShowHints, HintsOn, Hook)              \
    X(T, GetHotKey, NoHotKey, Hook)             \
    X(T, PointerPos, CursorPos, Seam)
PELM_HOOK_TABLE(WidgetRoutingHooks, PELM_WIDGET_ROUTING_HOOKS_ENTRIES)

const int ReszCursors[8] = {-1, 2, 2, 2, 3, 4, 5, 3};
int WCursor = -1;
bool LocalHint = false;
int ReszMask = 0;

int Widgets::MouseX = 0, Widgets::MouseY = 0, Widgets::PMouseX = 0, Widgets::PMouseY = 0;
bool Widgets::rPressed = false, Widgets::mPressed = false, Widgets::DontKillLP = false, Widgets::CaptureLP = false;
BaseWidget *Widgets::LeftDragOwner = nullptr;
int Widgets::lastKey = 0, Widgets::lastWheel = 0, Widgets::LastLMBTime = 0;
int Widgets::LeftReleases = 0;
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
//
// A modal widget is rare, and looking for it first costs a second pass over the roots'
// children. So the walk over all roots assumes there is none (Guess) and keeps the times it
// overwrites; a modal widget among the roots' children (or a modal root) stops it, and the
// same walk run again (Undo) puts the times back before the modal widget is walked (Plain).
// Marks need no putting back: the modal walk clears them all first. Nothing the walk reads
// changes while it runs (it calls no callback), so the second run retraces the first.
enum class Walk { Plain, Guess, Undo };

constexpr int PrefetchAhead = 8;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Where the walk's first load of a widget falls (single inheritance: a fixed offset).
constexpr uintptr_t FlagsAt = offsetof(BaseWidget, Flags);
// The child list's count and capacity end where Flags begins.
constexpr size_t CountBefore = 2 * sizeof(int);
static_assert(offsetof(BaseWidget, Flags) == offsetof(BaseWidget, SubWidgets) + sizeof(ClassArray<BaseWidget>) &&
                  sizeof(ClassArray<BaseWidget>) == sizeof(BaseClass) + sizeof(DynArray<BaseWidget *>) &&
                  sizeof(DynArray<BaseWidget *>) == sizeof(BaseWidget **) + CountBefore,
              "the list's count and capacity lie just before Flags");
#pragma GCC diagnostic pop

// The times the guessing walk overwrote, in walk order; kept between messages.
struct TimeLog {
    int *Base = nullptr;
    int *End = nullptr;
};
TimeLog Overwritten;

template <Walk Mode> struct BothPasses {
    float x, y; // the pointer as the hit test compares it
    int Now;
    DynArray<BaseWidget *> &List;
    DynArray<BaseWidget *> &TopList;
    int *Old = nullptr;  // the next time of the log
    int *Last = nullptr; // Guess: the log's end; Undo: where the guess stopped
    bool Stopped = false;

    // Field gets the walk's time; the guess notes the old one, the undo puts it back. A widget
    // listed twice is noted twice, the second time with the walk's time: the undo leaves that
    // one out, so the first note wins whatever the order.
    void Stamp(int &Field) {
        if constexpr (Mode == Walk::Undo) {
            const int v = *Old++;
            if (v != Now) {
                Field = v;
            }
        } else {
            if constexpr (Mode == Walk::Guess) {
                *Old++ = Field;
            }
            Field = Now;
        }
    }

    // Room in the log for n more times: false (the walk stops) when memory ran out, and for
    // the undo where the guess stopped.
    bool Room(int n) {
        if constexpr (Mode == Walk::Guess) {
            if (Last - Old >= n) {
                return true;
            }
            const size_t Used = size_t(Old - Overwritten.Base), Had = size_t(Last - Overwritten.Base);
            const size_t Want = std::max(2 * Had, Used + size_t(n) + 1024);
            int *b = static_cast<int *>(std::realloc(Overwritten.Base, Want * sizeof(int)));
            if (b == nullptr) {
                return false;
            }
            Overwritten = {b, b + Want};
            Old = b + Used;
            Last = Overwritten.End;
            return true;
        } else if constexpr (Mode == Walk::Undo) {
            return Old != Last;
        } else {
            return true;
        }
    }

    // Marks Kids[i], Kids[i + 1], ... while they are null, hidden, or leaves that the pointer
    // misses: the bulk of a walk, kept apart so that it runs in registers. Returns the index
    // of the first child that needs the whole rule (a hit, a parent, an always-hit widget or
    // one with a bit of Stop2 in Flags2), n when none is left.
    int QuietLeaves(BaseWidget *const *Kids, int i, int n, uint32_t Stop2) {
        // Lanes 0 and 1 compare the pointer with (ScreenX, ScreenY) and the far edges. Lanes 2
        // and 3 never pass: Width <= -inf holds only for -inf, and then -inf < Width + Width
        // fails (as for Height, and for NaN both fail), so the mask needs no masking.
        const __m128 p = _mm_setr_ps(x, y, -HUGE_VALF, -HUGE_VALF);
        const int t = Now;
        int *o = Old;
        // Flags and Flags2 lie together (Flags first): one load tests the bits of both.
        const uint64_t Whole = WidgetAlwaysHit | uint64_t(Stop2) << 32;
        // Clears a leaf's mouse-over mark. Writing only what changes leaves the lines of a
        // quiet tree clean: a message no longer dirties every widget it passes.
        const auto Unmark = [](BaseWidget *c, uint32_t f) {
            if ((f & WidgetMouseOver) != 0) {
                c->Flags = f & ~WidgetMouseOver;
            }
        };
        // The marks of a leaf the pointer misses; messages within one millisecond find the
        // time already there.
        const auto Quiet = [&](BaseWidget *c, uint32_t f) {
            Unmark(c, f);
            if constexpr (Mode == Walk::Undo) {
                const int v = *o++;
                if (v != t) {
                    c->LeaveTime = v;
                }
            } else {
                const int v = c->LeaveTime;
                if constexpr (Mode == Walk::Guess) {
                    *o++ = v;
                }
                if (v != t) {
                    c->LeaveTime = t;
                }
            }
        };
        const auto Leaf = [&](BaseWidget *c) {
            uint64_t Both;
            std::memcpy(&Both, &c->Flags, sizeof Both);
            const uint32_t f = uint32_t(Both);
            if ((f & WidgetVisible) == 0) {
                Unmark(c, f);
                return true;
            }
            if ((Both & Whole) != 0 || c->SubWidgets.Count() != 0) {
                return false;
            }
            // ScreenX, ScreenY, Width, Height lie together in this order; the same
            // single-precision sums and comparisons as Mark's.
            const __m128 g = _mm_loadu_ps(&c->ScreenX);
            const __m128 Far = _mm_add_ps(g, _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(g), 0xEE)));
            if (_mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(g, p), _mm_cmplt_ps(p, Far))) == 3) {
                return false;
            }
            Quiet(c, f);
            return true;
        };
        // Four visible leaves the pointer misses, none always hit and none with a bit of Stop2,
        // tested side by side: then marked as Leaf marks them, in order, and true. False, with
        // nothing written, when any of the four needs more.
        const __m128 px = _mm_set1_ps(x), py = _mm_set1_ps(y);
        // The child count lies just before Flags (after it, the list's capacity): a leaf's
        // count, capacity, Flags and Flags2 against what they must hold, one lane each.
        const __m128i Tested = _mm_setr_epi32(-1, 0, int(WidgetAlwaysHit | WidgetVisible), int(Stop2));
        const __m128i Wanted = _mm_setr_epi32(0, 0, int(WidgetVisible), 0);
        const auto Fits = [&](const BaseWidget *c) {
            const auto *Count = reinterpret_cast<const __m128i *>(reinterpret_cast<const char *>(&c->Flags) - CountBefore);
            return _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(Count), Tested), Wanted);
        };
        const auto Four = [&](BaseWidget *const *q) {
            BaseWidget *const a = q[0], *const b = q[1], *const c = q[2], *const d = q[3];
            if (a == nullptr || b == nullptr || c == nullptr || d == nullptr) {
                return false;
            }
            const __m128i Fit = _mm_and_si128(_mm_and_si128(Fits(a), Fits(b)), _mm_and_si128(Fits(c), Fits(d)));
            // The rectangles turned to one lane per leaf: the same sums and comparisons as Leaf's.
            const __m128 ga = _mm_loadu_ps(&a->ScreenX), gb = _mm_loadu_ps(&b->ScreenX);
            const __m128 gc = _mm_loadu_ps(&c->ScreenX), gd = _mm_loadu_ps(&d->ScreenX);
            const __m128 ab0 = _mm_unpacklo_ps(ga, gb), cd0 = _mm_unpacklo_ps(gc, gd);
            const __m128 ab1 = _mm_unpackhi_ps(ga, gb), cd1 = _mm_unpackhi_ps(gc, gd);
            const __m128 Left = _mm_movelh_ps(ab0, cd0), Top = _mm_movehl_ps(cd0, ab0);
            const __m128 Wide = _mm_movelh_ps(ab1, cd1), High = _mm_movehl_ps(cd1, ab1);
            const __m128 Across = _mm_and_ps(_mm_cmple_ps(Left, px), _mm_cmplt_ps(px, _mm_add_ps(Left, Wide)));
            const __m128 Down = _mm_and_ps(_mm_cmple_ps(Top, py), _mm_cmplt_ps(py, _mm_add_ps(Top, High)));
            if (_mm_movemask_ps(_mm_andnot_ps(_mm_and_ps(Across, Down), _mm_castsi128_ps(Fit))) != 15) {
                return false;
            }
            Quiet(a, a->Flags);
            Quiet(b, b->Flags);
            Quiet(c, c->Flags);
            Quiet(d, d->Flags);
            return true;
        };
        // The walk waits on memory, not on arithmetic: ask for later children early. A null
        // child's address is asked for too (a prefetch never faults): the loop stays short.
        BaseWidget *const *k = Kids + i;
        BaseWidget *const *const End = Kids + n;
        BaseWidget *const *const Ahead = n > PrefetchAhead ? End - PrefetchAhead : Kids;
        BaseWidget *const *const Quads = k < Ahead ? k + ((Ahead - k) & ~std::ptrdiff_t(3)) : k;
        for (; k != Quads; k += 4) {
            for (int j = PrefetchAhead; j < PrefetchAhead + 4; j++) {
                __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(k[j]) + FlagsAt), 1);
            }
            if (Four(k)) {
                continue;
            }
            for (int j = 0; j < 4; j++) {
                if (k[j] != nullptr && !Leaf(k[j])) {
                    Old = o;
                    return int(k + j - Kids);
                }
            }
        }
        for (; k != End; k++) {
            if (*k != nullptr && !Leaf(*k)) {
                Old = o;
                return int(k - Kids);
            }
        }
        Old = o;
        return n;
    }

    // The marks of one reached widget; whether it is hit.
    bool Mark(BaseWidget *w, bool Live, bool Top) {
        const uint32_t f = w->Flags;
        const bool IsHit = (x >= w->ScreenX && y >= w->ScreenY && x < w->ScreenX + w->Width && y < w->ScreenY + w->Height) ||
                           (f & WidgetAlwaysHit) != 0;
        if (IsHit) {
            if constexpr (Mode != Walk::Undo) {
                if (Live) {
                    List.Add(w);
                } else if (Top) {
                    TopList.Add(w);
                }
            }
            w->Flags = f | WidgetMouseOver;
            Stamp(w->HoverTime);
        } else {
            w->Flags = f & ~WidgetMouseOver;
            Stamp(w->LeaveTime);
        }
        return IsHit;
    }

    // w is visible and reached; Live and Top are those of its parent. Root: w is a root, whose
    // visible modal children the guess and the undo stop at.
    void Run(BaseWidget *w, bool Live, bool Top, bool Root) {
        BaseWidget *const *Kids = w->SubWidgets.ToPtr();
        const int n = w->SubWidgets.Count();
        if (!Room(n + 1)) {
            Stopped = true;
            return;
        }
        if ((w->Flags2 & WidgetTopmost) != 0) {
            Live = false;
            Top = true;
        }
        const bool Clips = !Mark(w, Live, Top) && (w->Flags & WidgetClipChildren) != 0;
        const uint32_t Stop2 = Mode != Walk::Plain && Root ? WidgetTopmost | WidgetModal : WidgetTopmost;
        // The walk runs no callback: the list stays as it is.
        for (int i = QuietLeaves(Kids, 0, n, Stop2); i < n; i = QuietLeaves(Kids, i + 1, n, Stop2)) {
            BaseWidget *c = Kids[i];
            if (Mode != Walk::Plain && (c->Flags2 & Stop2 & WidgetModal) != 0) {
                Stopped = true;
                return;
            }
            const bool ChildLive = Live && !(Clips && (c->Flags & (WidgetAlwaysHit | WidgetUnclipped)) == 0);
            // Leaves, most of the tree, are marked here without a call.
            if (c->SubWidgets.Count() == 0 && (c->Flags2 & WidgetTopmost) == 0) {
                Mark(c, ChildLive, Top);
            } else {
                Run(c, ChildLive, Top, false);
                // The subtree used the room kept for this list: keep it for the rest again.
                if (Mode != Walk::Plain && (Stopped || !Room(n - i))) {
                    Stopped = true;
                    return;
                }
            }
        }
    }

    // Every root; false when the guess or the undo stopped.
    bool AllRoots() {
        for (int i = 0; i < Widgets::ActiveWidgets.Count(); i++) {
            BaseWidget *r = Widgets::ActiveWidgets[i];
            if (r == nullptr) {
                continue;
            }
            if (!r->IsVisible()) {
                Widgets::ClearMouseOver(r);
                continue;
            }
            if (Mode != Walk::Plain && (r->Flags2 & WidgetModal) != 0) {
                return false;
            }
            Run(r, true, false, true);
            if (Stopped) {
                return false;
            }
        }
        return true;
    }
};

// Both passes over the modal widget, else over every root, with the marks cleared first.
void BothPassesAllRoots(int x, int y, DynArray<BaseWidget *> &List) {
    static DynArray<BaseWidget *> TopList; // the walk calls no callback: never in use twice
    TopList.Clear();
    const int Listed = List.Count();
    BothPasses<Walk::Guess> Guess{float(x), float(y), Widgets::CurrentTime, List, TopList};
    Guess.Old = Overwritten.Base;
    Guess.Last = Overwritten.End;
    if (!Guess.AllRoots()) {
        BothPasses<Walk::Undo> Undo{float(x), float(y), Widgets::CurrentTime, List, TopList};
        Undo.Old = Overwritten.Base;
        Undo.Last = Guess.Old;
        Undo.AllRoots();
        List.Del(Listed, List.Count() - Listed);
        TopList.Clear();
        BothPasses<Walk::Plain> Exact{float(x), float(y), Widgets::CurrentTime, List, TopList};
        if (BaseWidget *m = Widgets::GetModalWidget(nullptr)) {
            Widgets::ClearMouseOver(nullptr);
            Exact.Run(m, true, false, false);
        } else {
            Exact.AllRoots();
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
    // A modal box owns the input: navigation and the tools' keys wait until it is gone.
    const bool Modal = GetModalWidget(nullptr) != nullptr;
    if (Modal) {
        // The navigation switches the free viewer's own steering off whenever it runs; it does
        // not run now, and the viewer, a layer above the tree, would take an Alt drag that
        // belongs to the box.
        if (auto *Viewer = dynamic_cast<comms::cFreeViewer *>(comms::cRender::s_Viewer)) {
            Viewer->m_InputEnabled = false;
        }
    }
    if (!Modal && m == WM_KeyDown && WidgetRoutingHooks::NaviKey(int(p))) {
        return true;
    }
    if (!Modal && m == WM_LeftUp && WidgetRoutingHooks::CurNavyMode() != 0) {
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
        if (m == WM_LeftDown || m == WM_LeftUp || !_KEY(1)) {
            LeftDragOwner = nullptr;
        }
        if (m == WM_Move && LeftDragOwner != nullptr) {
            BaseWidget *Owner = LeftDragOwner;
            bool Under = false;
            for (int i = 0; i < List.Count() && !Under; i++) {
                Under = List[i] == Owner;
            }
            // Off the widget its drag still steers it; nothing under the pointer takes it.
            if (!Under) {
                Owner->CallCallbacks(WM_Move);
                return true;
            }
        }
        switch (m) {
        case WM_LeftUp:
            lPressed = false;
            LeftReleases++;
            break;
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
            if (m == WM_LeftDown) {
                CaptureLP = false;
            }
            if (w->CallCallbacks(unsigned(m)) || BadWidgetsState) {
                if (m == WM_LeftDown && CaptureLP && !BadWidgetsState) {
                    LeftDragOwner = w;
                }
                CaptureLP = false;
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
        if (Modal) {
            // Nothing behind the box may see the press: the viewport would paint under it.
            return m != WM_Move;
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
        return WalkBack(List, WM_Wheel, 0) || Modal;
    }
    if (m == WM_KeyDown || m == WM_KeyUp) {
        lastKey = int(p);
        if (!Modal && m == WM_KeyDown && WidgetRoutingHooks::ToolsOnKey(int(p))) {
            return true;
        }
        DynArray<BaseWidget *> List;
        CreateWidgetsList(nullptr, List);
        return WalkBack(List, unsigned(m), WidgetFocused) || WalkBack(List, unsigned(m), 0) || Modal;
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
} // namespace

void WidgetRouting_InstallHooks() {
    WidgetCallbackHooks::LastKey = LastKey;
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
