/*
 * Keeps the tree of interface widgets alive, laid out and reacting. Widgets live in blocks whose
 * header names their pool, sit in the child list of their parent or among the active roots, and
 * get screen positions in a pass from the roots down. Events run through a widget's callback
 * table, where a callee may change the table or destroy widgets. Destruction therefore has two
 * steps: Destroy marks a subtree dead and raises a shared flag, and DestroyDeadWidgets deletes the
 * marked widgets later, but not while a lock says that callbacks are running.
 */
#include "app/ui/BaseWidget.h"
#include "comms/core/cHookRegistry.h"

#include "app/core/Utils.h"
#include "app/ui/DragMetadata.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"
#include "app/ui/VScroller.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cTimer.h"

#include <bit>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <typeinfo>

namespace {
// With the two default hooks StoreParams has no effect: no record is found, and the widget handed
// to AddWidget instead is ignored.
WidgetWindowState *NoRecord(const char *) { return nullptr; }
void NoWidget(BaseWidget *) {}

// Before every widget block: where it came from. Pool items are 8-byte aligned, and so is
// the object after this header.
struct BlockHeader {
    std_OnePoolType *Pool; // null: the heap
    void *Unused;
};
static_assert(sizeof(BlockHeader) == 16, "the pools are sized with a 16-byte header");

BaseWidget *LastBlock = nullptr; // the block operator new handed out last
// The class size of LastBlock when it came from a pool, 0 for the heap. The constructor copies it
// into PoolTag.
int LastTag = 0;

std_OnePoolType &TextPool() {
    static std_OnePoolType *Pool = new std_OnePoolType; // never destroyed, like the callback pool
    return *Pool;
}
std_OnePoolType &FramePool() {
    static std_OnePoolType *Pool = new std_OnePoolType;
    return *Pool;
}

// The index of Widget in List, -1 when absent.
int IndexIn(ClassArray<BaseWidget> &List, BaseWidget *Widget) {
    for (int i = 0; i < List.Count(); i++) {
        if (List[i] == Widget) {
            return i;
        }
    }
    return -1;
}
bool Contains(const DynArray<BaseWidget *> &List, BaseWidget *Widget) {
    for (int i = 0; i < List.Count(); i++) {
        if (List[i] == Widget) {
            return true;
        }
    }
    return false;
}

// Deletes the dead widgets of List and of the lists below it, depth first: every entry's
// subtree is cleaned before the entry itself is judged.
void CleanDead(ClassArray<BaseWidget> &List, DynArray<BaseWidget *> &Deleted) {
    for (int i = 0; i < List.Count();) {
        BaseWidget *c = List[i];
        if (c == nullptr) {
            i++;
            continue;
        }
        if (Contains(Deleted, c)) { // listed twice: deleted once, unlisted everywhere
            List.Del(i, 1);
            continue;
        }
        CleanDead(c->SubWidgets, Deleted);
        if (c->IsDead()) {
            List.Del(i, 1);
            Deleted.Add(c);
            delete c; // clears MovingRoot, ReszRoot and the registered variables
            continue;
        }
        i++;
    }
}

void ForSubtree(BaseWidget *w, void (*Do)(BaseWidget *)) {
    Do(w);
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        if (w->SubWidgets[i] != nullptr) {
            ForSubtree(w->SubWidgets[i], Do);
        }
    }
}

bool IsDirectChildOfCurrent(BaseWidget *w) {
    BaseWidget *Current = BaseWidget::CurrentWidget;
    return Current != nullptr && w != nullptr && IndexIn(Current->SubWidgets, w) >= 0;
}
bool CtrlHeld() { return _CTRL() != 0; }
bool AltHeld() { return _ALT() != 0; }
bool ShiftHeld() { return _SHIFT() != 0; }

} // namespace

#define PELM_WIDGET_TREE_HOOKS_ENTRIES(X, T) \
    X(T, GetPos, NoRecord, Hook)             \
    X(T, AddWidget, NoWidget, Hook)
PELM_HOOK_TABLE(WidgetTreeHooks, PELM_WIDGET_TREE_HOOKS_ENTRIES)

BaseWidget *BaseWidget::CurrentWidget = nullptr;
BaseWidget *BaseWidget::DroppedWidget = nullptr;
BaseWidget *BaseWidget::SavedCurrent = nullptr;
DynArray<BaseWidget **> BaseWidget::ImportantWidgets;

ClassArray<BaseWidget> Widgets::ActiveWidgets;
float Widgets::MoveLimitations[4] = {0, 0, 10000, 10000};
int Widgets::CurrentTime = 0;
bool Widgets::lPressed = false;

// Raised by Destroy and lowered after a sweep, so DestroyDeadWidgets costs nothing while no widget
// has died.
bool HaveBadWidgets = false;
// True while DestroyDeadWidgets is deleting. CallCallbacks then ends its walk and answers false.
bool BadWidgetsState = false;
// Held by CallCallbacks for the length of its walk, so a widget destroyed by its own callback is
// still valid memory when the callee returns.
bool LockWidgetsDestroy = false;
BaseWidget *MovingRoot = nullptr;
BaseWidget *ReszRoot = nullptr;

std_OnePoolType &TextWidget_Pool = TextPool();
std_OnePoolType &FrameWidget_Pool = FramePool();

// Goes through int64_t because converting a double beyond the range of int directly is undefined.
// The narrowing then wraps: with a 32-bit int the value turns negative after about 24.8 days of
// clock time, so compare differences rather than absolute times.
int WidgetTimeMs() { return int(int64_t(comms::cTimer::AcquireClockSeconds() * 1000.0)); }

// ---- memory

void *BaseWidget::TakeBlock(std::size_t Size, std_OnePoolType *Pool, std::size_t ClassSize) {
    if (Size != ClassSize) {
        Pool = nullptr; // a larger subclass never fits a pool block
    }
    unsigned char *Raw = Pool != nullptr ? Pool->Allocate()
                                         : static_cast<unsigned char *>(_ExMalloc(sizeof(BlockHeader) + Size));
    if (Raw == nullptr) {
        return nullptr;
    }
    // Header and object are cleared together, for pool and heap blocks alike. This has to come
    // before the pool is written into the header, or operator delete would take a pool block for a
    // heap one.
    std::memset(Raw, 0, sizeof(BlockHeader) + Size);
    reinterpret_cast<BlockHeader *>(Raw)->Pool = Pool;
    void *Object = Raw + sizeof(BlockHeader);
    LastBlock = static_cast<BaseWidget *>(Object);
    LastTag = Pool != nullptr ? int(ClassSize) : 0;
    return Object;
}

// As the operator is noexcept, a null block makes the new expression yield null without running
// the constructor, so code that creates widgets has to check the result.
void *BaseWidget::operator new(std::size_t Size) noexcept { return TakeBlock(Size, nullptr, 0); }

// Steps back over the 16-byte header to the address that was really allocated. The header lies in
// front of the object, so the pool pointer is still readable after the destructor has run.
void BaseWidget::operator delete(void *Block) {
    if (Block == nullptr) {
        return;
    }
    unsigned char *Raw = static_cast<unsigned char *>(Block) - sizeof(BlockHeader);
    std_OnePoolType *Pool = reinterpret_cast<BlockHeader *>(Raw)->Pool;
    if (Pool != nullptr) {
        Pool->Free(Raw);
    } else {
        _ExFree(Raw);
    }
}

void FreeWpc(void *Record) {
    if (Record != nullptr) {
        WBaseCallback *r = static_cast<WBaseCallback *>(Record);
        r->Code = 0xABCDEFAFu;
        delete r;
    }
}

// ---- construction

BaseWidget::BaseWidget() {
    // True only for an object placed at the block handed out last. A widget on the stack or inside
    // another object has a different address and does not pick up a foreign tag. Clearing
    // LastBlock makes the tag good for one construction.
    if (LastBlock == this) {
        PoolTag = LastTag;
        LastBlock = nullptr;
    }
    Init();
}

// Clears the shared pointers that may still name this widget before its memory goes, then frees
// what it owns: the drag data and the callback records.
BaseWidget::~BaseWidget() {
    ClearImportantWidget(this);
    if (ReszRoot == this) {
        ReszRoot = nullptr;
    }
    if (MovingRoot == this) {
        MovingRoot = nullptr;
    }
    if (Widgets::LeftDragOwner == this) {
        Widgets::LeftDragOwner = nullptr;
    }
    if (CurrentWidget == this) {
        CurrentWidget = nullptr;
    }
    delete DragData;
    DragData = nullptr;
    for (int i = 0; i < Callbacks.Count(); i++) {
        FreeWpc(Callbacks[i]);
    }
    Callbacks.Free();
}

void BaseWidget::reset_class(void *Data) { Target(this, Data)->Init(); }

void BaseWidget::Init() {
    // The pool tag says where the memory came from; it never changes after allocation.
    CursorZone = -1;
    ScreenX = ScreenY = -1000;
    PopupMode = 0;
    Color = 0xFF808080u;
    X = Y = Width = Height = 0;
    // The mask clears bits 0 to 7 and 10 to 17. Bits 8, 9 and those from 18 up keep their value,
    // so a later reset_class does not touch them.
    Flags = (Flags & ~0x3FCFFu) | WidgetVisible | WidgetEnabled;
    Flags2 &= ~0xFFFu;
    // GetParentWidget climbs from a child to its list and from the list to the owner, so the list
    // has to know its widget.
    SubWidgets.SimplySetParent(this);
    DragData = nullptr;
    PadLeft = PadRight = PadTop = PadBottom = 0;
    HotKey = 0;
    CursorKind = -1;
    // Ten seconds in the past, so a delay measured from here has already run for 10000 ms on a new
    // widget.
    HoverTime = WidgetTimeMs() - 10000;
}

BaseWidget *BaseWidget::OnStartMove(int, int) { return this; }
void BaseWidget::OnEndMove() {}

// ---- tree

void BaseWidget::AddSubWidget(BaseWidget *Child) {
    if (Child == nullptr) {
        return;
    }
    if (SubWidgets.Add(Child) < 0) {
        comms::cLog::Message("AddSubWidget: out of memory, \"%s\" not added", Child->Name.cpchar());
        return;
    }
    Child->ScreenX = ScreenX + Child->X;
    Child->ScreenY = ScreenY + Child->Y;
}

// The direct parent of a widget is the list that holds it, and the widget owning that list is one
// step further up. The answer is null when either step is missing or the owner is no widget.
BaseWidget *BaseWidget::GetParentWidget() {
    if (parent == nullptr || parent->parent == nullptr) {
        return nullptr;
    }
    BaseClass *Owner = parent->parent;
    // Most parents are plain widgets: those skip the cast's walk through the class tree.
    if (typeid(*Owner) == typeid(BaseWidget)) {
        return static_cast<BaseWidget *>(Owner);
    }
    return dynamic_cast<BaseWidget *>(Owner);
}

// Unlists the widget without deleting it, so after true the caller has to keep or delete it. The
// parent link is cleared here because GetParentWidget would otherwise still lead to the old owner.
bool BaseWidget::RemoveFromParent() {
    BaseWidget *p = GetParentWidget();
    const int i = p != nullptr ? IndexIn(p->SubWidgets, this) : -1;
    if (i < 0) {
        comms::cLog::Message("Remove from parent failed:%s", Name.cpchar());
        return false;
    }
    p->SubWidgets.Del(i, 1);
    parent = nullptr; // a detached widget has no parent widget
    return true;
}

// Searches in list order, and with Deep looks through one child's whole subtree before the next
// child. The widget itself is not tested. A dead child is skipped along with everything below it,
// so a new widget may reuse the name of one that waits for deletion.
BaseWidget *BaseWidget::Find(const char *WidgetName, bool Deep) {
    if (WidgetName == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < SubWidgets.Count(); i++) {
        BaseWidget *c = SubWidgets[i];
        if (c == nullptr || c->IsDead()) {
            continue;
        }
        if (std::strcmp(c->Name.cpchar(), WidgetName) == 0) {
            return c;
        }
        if (Deep) {
            if (BaseWidget *f = c->Find(WidgetName, true)) {
                return f;
            }
        }
    }
    return nullptr;
}

// Only marks: the memory stays until a sweep. Scroller settings are stored first, while the widget
// is still intact, and registered variables become null now rather than at deletion, so their
// users stop seeing the widget at once. The children are marked the same way.
void BaseWidget::Destroy() {
    if (std::strstr(Name.cpchar(), "#SCROLLER_") != nullptr && std::strcmp(GetClassName(), "VScroller") == 0) {
        StoreScrollerParams(this);
    }
    ClearImportantWidget(this);
    HaveBadWidgets = true;
    Flags = (Flags & ~(WidgetVisible | WidgetDeadMask)) | 1;
    for (int i = 0; i < SubWidgets.Count(); i++) {
        if (SubWidgets[i] != nullptr) {
            SubWidgets[i]->Destroy();
        }
    }
}

void BaseWidget::DestroySubWidgets() {
    for (int i = 0; i < SubWidgets.Count(); i++) {
        if (SubWidgets[i] != nullptr) {
            SubWidgets[i]->Destroy();
        }
    }
}

bool BaseWidget::CheckIfInDock() {
    for (BaseWidget *w = this; w != nullptr; w = w->GetParentWidget()) {
        if (std::strcmp(w->GetClassName(), "DockSpace") == 0) {
            return true;
        }
    }
    return false;
}

void BaseWidget::MoveOnTop() {
    if (parent == nullptr || CheckIfInDock()) {
        return;
    }
    BaseWidget *p = GetParentWidget();
    if (p == nullptr) {
        return;
    }
    ClassArray<BaseWidget> &List = p->SubWidgets;
    const int i = IndexIn(List, this);
    if (i < 0) {
        return;
    }
    int n = -1;
    for (int k = 0; k < List.Count(); k++) {
        if (k != i && List[k] != nullptr && List[k]->Name.Length() != 0) {
            n = k;
        }
    }
    if (n == i || n <= 0) {
        return;
    }
    List.Del(i, 1);
    List.Insert(n - 1, this);
    SimplySetParent(&List);
}

// SavedCurrent holds a single widget, so Push and Pop must come in pairs that do not nest. A
// second Push would overwrite the widget that the outer Pop has to bring back.
void BaseWidget::PushCurrentWidget() {
    SavedCurrent = CurrentWidget;
    CurrentWidget = this;
}

void BaseWidget::PopCurrentWidget() { CurrentWidget = SavedCurrent; }

// Registers the address of the variable, not the widget in it, so the variable must outlive its
// entry. Registering it twice is harmless.
void BaseWidget::AddImportantWidget(BaseWidget **Var) {
    if (Var == nullptr) {
        return;
    }
    for (int i = 0; i < ImportantWidgets.Count(); i++) {
        if (ImportantWidgets[i] == Var) {
            return;
        }
    }
    ImportantWidgets.Add(Var);
}

// An entry is dropped as soon as its variable is cleared. A variable that later gets another
// widget has to be registered again.
void BaseWidget::ClearImportantWidget(BaseWidget *Widget) {
    for (int i = 0; i < ImportantWidgets.Count();) {
        if (*ImportantWidgets[i] == Widget) {
            *ImportantWidgets[i] = nullptr;
            ImportantWidgets.Del(i, 1);
        } else {
            i++;
        }
    }
}

// ---- layout

namespace {
// Field = v, written only when the bits differ: a layout that moves nothing leaves the line
// that every pointer message reads clean.
void Renew(float &Field, float v) {
    // Comparing bits differs from == in two cases: 0.0f and -0.0f count as different, and a NaN
    // with the same bits counts as equal.
    if (std::bit_cast<uint32_t>(Field) != std::bit_cast<uint32_t>(v)) {
        Field = v;
    }
}
} // namespace

void BaseWidget::_setup_positions() {
    float Right = -FLT_MAX, Bottom = -FLT_MAX;
    for (int i = 0; i < SubWidgets.Count(); i++) {
        BaseWidget *c = SubWidgets[i];
        if (c == nullptr) {
            continue;
        }
        // A popup is placed in screen coordinates, apart from its parent, and kept inside
        // MoveLimitations, whose last two values are extents added to the first two. With limits 0
        // and 1000 and a boundary from 0 to 200, ScreenX stays within 0 to 800. The upper limit is
        // applied last, so it wins when the popup is wider than the area.
        if (c->PopupMode != 0) {
            c->ScreenX = c->PopupX;
            c->ScreenY = c->PopupY;
            float l, t, rt, b;
            c->CalcBoundary(l, t, rt, b);
            const float *m = Widgets::MoveLimitations;
            c->ScreenX = std::max(c->ScreenX, m[0] - l);
            c->ScreenY = std::max(c->ScreenY, m[1] - t);
            c->ScreenX = std::min(c->ScreenX, (m[0] - l) + (m[2] - rt));
            c->ScreenY = std::min(c->ScreenY, (m[1] - t) + (m[3] - b));
            // Stored back so that the next layout starts from the position that was allowed.
            c->PopupX = c->ScreenX;
            c->PopupY = c->ScreenY;
        } else {
            Renew(c->ScreenX, ScreenX + c->X + PadLeft);
            Renew(c->ScreenY, ScreenY + c->Y + PadTop);
        }
        // The child is laid out before it is measured below, because an automatic width or height
        // is known only after its own children are placed. A hidden child is not laid out but
        // still counts with the size it has.
        if (c->IsVisible()) {
            c->_setup_positions();
        }
        if ((c->Flags2 & WidgetAuxiliary) == 0) {
            Right = std::max(Right, c->ScreenX + c->Width);
            Bottom = std::max(Bottom, c->ScreenY + c->Height);
        }
    }
    // The padding on the near side is already part of the children's positions, so only the far
    // side is added. With ScreenX 100, a rightmost child edge at 340 and PadRight 10 the width
    // becomes 250.
    if ((Flags2 & WidgetAutoWidth) != 0) {
        Width = Right - ScreenX + PadRight;
    }
    if ((Flags2 & WidgetAutoHeight) != 0) {
        Height = Bottom - ScreenY + PadBottom;
    }
}

void BaseWidget::CalcBoundary(float &Left, float &Top, float &Right, float &Bottom) {
    if ((Flags & WidgetClipChildren) != 0) {
        Left = X, Top = Y, Right = Width, Bottom = Height;
        return;
    }
    Left = 0, Top = 0, Right = Width, Bottom = Height;
    for (int i = 0; i < SubWidgets.Count(); i++) {
        BaseWidget *c = SubWidgets[i];
        // Only visible children that start above the widget and are narrower than 10000 widen the
        // box. In a 200 by 100 widget, a child at -5, -20 of size 300 by 20 gives -5, -20, 295,
        // 100.
        if (c == nullptr || !c->IsVisible() || c->Y >= 0 || c->Width >= 10000) {
            continue;
        }
        Left = std::min(Left, c->X);
        Top = std::min(Top, c->Y);
        Right = std::max(Right, c->X + c->Width);
        Bottom = std::max(Bottom, c->Y + c->Height);
    }
}

// Collects the chain from this widget up to its root, then walks it backwards, adding up X and Y.
// The ancestors are refreshed too, siblings and children are not, and padding and popup positions
// play no part.
void BaseWidget::SetPositions() {
    DynArray<BaseWidget *> Chain;
    for (BaseWidget *w = this; w != nullptr; w = w->GetParentWidget()) {
        Chain.Add(w);
    }
    float x = 0, y = 0;
    for (int i = Chain.Count() - 1; i >= 0; i--) {
        x += Chain[i]->X;
        y += Chain[i]->Y;
        Chain[i]->ScreenX = x;
        Chain[i]->ScreenY = y;
    }
}

void BaseWidget::SetHint(const char *ID) {
    if (ID == nullptr || ID[0] == 0) {
        Hint.Assign("");
        return;
    }
    TextManager::Init();
    Hint.Assign(TextManager::GetText(ID));
}

// The name is the key of the stored record, so a nameless widget is skipped. Without a record the
// widget goes to AddWidget and nothing is written here. Fractions of positions and sizes are cut
// off.
void BaseWidget::StoreParams() {
    if (Name.Length() == 0) {
        return;
    }
    WidgetWindowState *s = WidgetTreeHooks::GetPos(Name.cpchar());
    if (s == nullptr) {
        WidgetTreeHooks::AddWidget(this);
        return;
    }
    s->x = int(X);
    s->y = int(Y);
    s->tpX = int(PopupX);
    s->tpY = int(PopupY);
    s->EnableTopmost = (Flags2 & WidgetPinned) != 0;
    s->EnablePopup = PopupMode != 0;
    s->Width = int(Width);
    s->Height = int(Height);
}

// ---- callbacks

namespace {
// Equal records replace one another (see AddCallback): same code and function, and with
// WithArgs the same five arguments too.
bool SameBinding(const WBaseCallback *e, const WBaseCallback *r, unsigned Code, bool WithArgs) {
    if (e->Code != Code) {
        return false;
    }
    const unsigned char *ef = e->BoundFunction(), *rf = r->BoundFunction();
    if (ef == nullptr || rf == nullptr) {
        return false;
    }
    uintptr_t e0, e1, r0, r1;
    std::memcpy(&e0, ef, sizeof e0);
    std::memcpy(&e1, ef + sizeof e0, sizeof e1);
    std::memcpy(&r0, rf, sizeof r0);
    std::memcpy(&r1, rf + sizeof r0, sizeof r1);
    // The second word matters only when the first is not 0: two bindings that both start with 0
    // are equal whatever follows.
    if (e0 != r0 || (e1 != r1 && e0 != 0)) {
        return false;
    }
    return !WithArgs || std::memcmp(e->BoundArgs(), r->BoundArgs(), 5 * sizeof(intptr_t)) == 0;
}
} // namespace

// Takes over Record in every case, and frees it when the table cannot grow, so the caller must not
// use it as its own afterwards. Replace is passed on inverted: when true, an older record of the
// same code and function goes even if its arguments differ; when false, only an exact duplicate
// goes.
void BaseWidget::AddCallbackAt(unsigned Code, WBaseCallback *Record, bool Replace, bool First) {
    if (Record == nullptr) {
        return;
    }
    Record->Code = Code;
    for (int i = 0; i < Callbacks.Count();) {
        if (SameBinding(Callbacks[i], Record, Code, !Replace)) {
            WBaseCallback *Old = Callbacks[i];
            Callbacks.Del(i, 1);
            FreeWpc(Old);
        } else {
            i++;
        }
    }
    const bool Added = First ? Callbacks.Insert(0, Record) : Callbacks.Add(Record) >= 0;
    if (!Added) {
        comms::cLog::Message("AddCallback: out of memory, callback %u of \"%s\" dropped", Code, Name.cpchar());
        FreeWpc(Record);
    }
    TagCallbacks();
}

// The tags mirror the codes by position, so they have to be rebuilt after each insertion or
// removal.
void BaseWidget::TagCallbacks() {
    for (int i = 0; i < Callbacks.Count() && i < TaggedCallbacks; i++) {
        // Only the low byte is kept: codes 0x101 and 0x001 share the tag 1. A match is therefore
        // just a hint, and CallCallbacks still compares the full code.
        CallbackTags[i] = uint8_t(Callbacks[i]->Code);
    }
}

void BaseWidget::AddCallback(unsigned Code, WBaseCallback *Record, bool Replace) {
    AddCallbackAt(Code, Record, Replace, false);
}

void BaseWidget::AddFirstCallback(unsigned Code, WBaseCallback *Record, bool Replace) {
    AddCallbackAt(Code, Record, Replace, true);
}

void BaseWidget::AddDependentCallback(BaseWidget *Dependent, unsigned Code, WBaseCallback *Record, bool Replace) {
    if (Record != nullptr) {
        Record->DependsOn = Dependent;
    }
    AddCallbackAt(Code, Record, Replace, false);
}

void BaseWidget::KillCallback(unsigned Code) {
    for (int i = 0; i < Callbacks.Count();) {
        if (Callbacks[i]->Code == Code) {
            WBaseCallback *Old = Callbacks[i];
            Callbacks.Del(i, 1);
            FreeWpc(Old);
        } else {
            i++;
        }
    }
    TagCallbacks();
}

// Passing each record's own code makes the code test always succeed, so a match depends on the
// function alone. Probe is freed at the end and must be a separate record, not one from the table.
void BaseWidget::KillCallbacksLike(WBaseCallback *Probe) {
    if (Probe == nullptr) {
        return;
    }
    for (int i = 0; i < Callbacks.Count();) {
        if (SameBinding(Callbacks[i], Probe, Callbacks[i]->Code, false)) {
            WBaseCallback *Old = Callbacks[i];
            Callbacks.Del(i, 1);
            FreeWpc(Old);
        } else {
            i++;
        }
    }
    TagCallbacks();
    FreeWpc(Probe);
}

// Matches code, function and arguments. Probe is used up whatever the answer, so it must not be a
// record of the table.
bool BaseWidget::HasCallback(unsigned Code, WBaseCallback *Probe) {
    if (Probe == nullptr) {
        return false;
    }
    Probe->Code = Code;
    bool Found = false;
    for (int i = 0; i < Callbacks.Count() && !Found; i++) {
        Found = SameBinding(Callbacks[i], Probe, Code, true);
    }
    FreeWpc(Probe);
    return Found;
}

// Runs the records of one code in table order and answers whether one of them returned true. The
// lock and the current widget are saved in locals, so a callback may start another walk, on this
// widget too, and both come back as they were.
bool BaseWidget::CallCallbacks(unsigned Code) {
    const bool SavedLock = LockWidgetsDestroy;
    LockWidgetsDestroy = true;
    BaseWidget *SavedCurrentWidget = CurrentWidget;
    CurrentWidget = this;
    bool Result = false;
    for (int i = 0; i < Callbacks.Count();) {
        WBaseCallback *r = Callbacks[i];
        bool Gone = false;
        if (MayHandle(i, Code) && r->Code == Code) {
            // The call stands on the left of the || so that it still runs after an earlier record
            // has answered true.
            Result = r->call() || Result;
            // The callee may have changed this table: find the record again.
            int k = i < Callbacks.Count() && Callbacks[i] == r ? i : -1;
            for (int j = 0; k < 0 && j < Callbacks.Count(); j++) {
                if (Callbacks[j] == r) {
                    k = j;
                }
            }
            if (k < 0) {
                Gone = true; // released by the callee; the walk goes on at the same index
            } else {
                i = k;
                // Result gathers the answers so far, so this record also stops the walk when an
                // earlier one handled the event. The break comes before the removal below, which
                // is then not reached.
                if (Result && r->StopIfHandled != 0) {
                    break;
                }
                if (r->RemoveAfterCall != 0) {
                    Callbacks.Del(i, 1);
                    TagCallbacks();
                    FreeWpc(r);
                    Gone = true;
                }
            }
        }
        if (BadWidgetsState) {
            Result = false;
            break;
        }
        if (!Gone) {
            i++;
        }
    }
    CurrentWidget = SavedCurrentWidget;
    LockWidgetsDestroy = SavedLock;
    return Result;
}

// ---- Widgets

int Widgets::AddActiveWidget(BaseWidget *Widget) { return Widget != nullptr ? ActiveWidgets.Add(Widget) : -1; }

// The widget stays in ActiveWidgets, hidden and marked dead, and the returned pointer is the one
// passed in. It must not be deleted by the caller while it is still listed.
BaseWidget *Widgets::RemoveActiveWidget(BaseWidget *Widget) {
    if (Widget != nullptr) {
        Widget->Flags = (Widget->Flags & ~(WidgetVisible | WidgetDeadMask)) | 1;
    }
    return Widget;
}

void Widgets::RemoveAll() {
    ActiveWidgets.DeleteAll();
    MovingRoot = ReszRoot = nullptr;
}

// With a widget, answers its first visible modal direct child. With null, goes through the roots,
// where a modal child takes precedence over its root and a later root over an earlier one.
BaseWidget *Widgets::GetModalWidget(BaseWidget *Widget) {
    if (Widget != nullptr) {
        for (int i = 0; i < Widget->SubWidgets.Count(); i++) {
            BaseWidget *c = Widget->SubWidgets[i];
            if (c != nullptr && c->IsVisible() && (c->Flags2 & WidgetModal) != 0) {
                return c;
            }
        }
        return nullptr;
    }
    BaseWidget *Result = nullptr;
    for (int i = 0; i < ActiveWidgets.Count(); i++) {
        BaseWidget *r = ActiveWidgets[i];
        if (r == nullptr || !r->IsVisible()) {
            continue;
        }
        if (BaseWidget *c = GetModalWidget(r)) {
            Result = c;
        } else if ((r->Flags2 & WidgetModal) != 0) {
            Result = r;
        }
    }
    return Result;
}

void Widgets::KillFocus(BaseWidget *Widget) {
    auto Clear = [](BaseWidget *w) { w->Flags &= ~WidgetFocused; };
    if (Widget != nullptr) {
        ForSubtree(Widget, Clear);
        return;
    }
    for (int i = 0; i < ActiveWidgets.Count(); i++) {
        if (ActiveWidgets[i] != nullptr) {
            ForSubtree(ActiveWidgets[i], Clear);
        }
    }
}

void Widgets::DestroyDeadWidgets() {
    if (LockWidgetsDestroy || !HaveBadWidgets) {
        return;
    }
    PrintStat("DestroyDeadWidgets1");
    // Raised before the first delete, so a callback walk started during the deletion is cut short.
    BadWidgetsState = true;
    // Shared by the whole recursion, so a widget listed under two parents is recognised the second
    // time. Its entries are freed addresses, good for comparing only.
    DynArray<BaseWidget *> Deleted;
    CleanDead(ActiveWidgets, Deleted);
    HaveBadWidgets = false;
    BadWidgetsState = false;
    PrintStat("DestroyDeadWidgets2");
}

void Widgets::CloseSW_Globals() { MovingRoot = ReszRoot = nullptr; }

void Widgets::SetupPositions() {
    for (int i = 0; i < ActiveWidgets.Count(); i++) {
        BaseWidget *r = ActiveWidgets[i];
        if (r == nullptr) {
            continue;
        }
        r->ScreenX = r->X + r->PadLeft;
        r->ScreenY = r->Y + r->PadTop;
        r->_setup_positions();
    }
}

void GlobalProcessWidgets() {
    Widgets::DestroyDeadWidgets();
    BadWidgetsState = false;
}

// ---- pools and diagnostics

void CleanupInterfacePools() {
    TextWidget_Pool.KillDirtyGarbage();
    FrameWidget_Pool.KillDirtyGarbage();
    wpc_Pool.KillDirtyGarbage();
    _getPOOL()->Cleanup();
}

int getnip() {
    // The widget and callback pools are what this layer allocates; their items in use stand
    // for the live blocks.
    int n = 0;
    for (std_OnePoolType *p : {&TextWidget_Pool, &FrameWidget_Pool, &wpc_Pool}) {
        if (p->GetQuantSize() > 0) {
            // The pools grow by blocks of 256 items, so two blocks with 500 free items mean 12 in
            // use.
            n += p->GetBlockCount() * 256 - p->GetFreeCount();
        }
    }
    return n;
}

void PrintStat(const char *Title) {
    const comms::cStr Path = comms::cIO::ResolveWritePath("Log2.txt", false);
    FILE *f = std::fopen(Path.ToCharPtr(), "a");
    if (f == nullptr) {
        return;
    }
    const int n = getnip();
    std::fprintf(f, "[%d pts]=====%s=====\n", n, Title != nullptr ? Title : "");
    for (const char *Part : {"ALL", "ROOT", "DOCK"}) {
        std::fprintf(f, "%s: nw=%d ninv=%d ncall=%d\n", Part, 0, 0, 0);
    }
    std::fprintf(f, "non-int ptrs: %d\nint ptrs: %d\n", n, 0);
    std::fclose(f);
}

// IsDirectChildOfCurrent looks at CurrentWidget, which CallCallbacks sets to the widget whose
// table is running.
void BaseWidget_InstallHooks() {
    WidgetCallbackHooks::IsSubWidgetOfCurrent = IsDirectChildOfCurrent;
    WidgetCallbackHooks::Ctrl = CtrlHeld;
    WidgetCallbackHooks::Alt = AltHeld;
    WidgetCallbackHooks::Shift = ShiftHeld;
}
