// BaseWidget: one node of the application's interface tree, and Widgets, the tree's roots and
// static state.
//
// A widget has a rectangle relative to its parent's content origin, two words of state bits,
// an owned list of children (drawn in list order) and an owned table of callbacks run by
// message code. Widgets are never deleted while the tree is walked: Destroy marks a subtree
// dead and the next frame's GlobalProcessWidgets deletes it, unless callbacks are running
// (LockWidgetsDestroy), in which case a later frame does. Pointer variables registered with
// AddImportantWidget are cleared when the widget they point to is destroyed or deleted.
//
// Memory: TextWidget and FrameWidget of exactly their own class size come from single-size
// pools; every other widget from the heap. The origin is recorded at allocation, so operator
// delete always returns a block where it came from.
//
// Main thread only: the tree, its statics and the widget pools take no locks.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "app/reflection/TotalPool.h"
#include "app/reflection/WBaseCallback.h"
#include "app/core/DynArray.h"
#include "app/render/Rct.h"

#include <cstddef>
#include <cstdint>

class DragMetadata;
class DockSpace;
class DockableHeader;
class ScrollParam;
class TextMenu;
class TextWidget;
class VScroller;

// Bits of BaseWidget::Flags (the low byte is the dead mark).
enum : uint32_t {
    WidgetDeadMask = 0xFF,
    WidgetVisible = 0x100,
    WidgetEnabled = 0x200,
    WidgetClipChildren = 0x400,
    WidgetMouseOver = 0x800,
    WidgetFocused = 0x1000,
    WidgetAlwaysHit = 0x2000,
    WidgetHoverShield = 0x4000,
    WidgetLeftPressed = 0x8000,
    WidgetKeepHoverColor = 0x10000,
    WidgetUnclipped = 0x20000,
};
// Bits of BaseWidget::Flags2; the hotkey's modifier bits are those of KeyState.h.
enum : uint32_t {
    WidgetAutoWidth = 0x1,
    WidgetAutoHeight = 0x2,
    WidgetModal = 0x4,
    WidgetTopmost = 0x8,
    WidgetPinned = 0x10,
    WidgetCollapsible = 0x20,
    WidgetAuxiliary = 0x200,
    WidgetResizable = 0x400,
    WidgetFitHeightOnce = 0x800,
};

// Message codes of the callbacks.
enum : unsigned {
    WM_KeyDown = 100,
    WM_Draw = 101,
    WM_LeftDown = 102,
    WM_Move = 103,
    WM_LeftUp = 104,
    WM_RightDown = 105,
    WM_MiddleDown = 106,
    WM_RightUp = 107,
    WM_LeftDouble = 108,
    WM_MiddleUp = 111,
    WM_RightDouble = 112,
    WM_MiddleDouble = 113,
    WM_KeyUp = 114,
    WM_Wheel = 522,
    WN_ValueChanged = 0x12340001,
    WN_DrawnUnderPointer = 0x12340002,
    WN_Resized = 0x12340003,
    WN_PopupPanel = 0x12340004,
    WN_DragStarted = 0x12340005,
    WN_DragEnded = 0x12340006,
    WN_Closed = 0x12340007,
    WN_Dropped = 0x12340008,
    WN_FileDropped = 0x12340009,
};

// The window-state record of a named widget, kept by the options.
struct WidgetWindowState {
    int x = 0, y = 0, tpX = 0, tpY = 0;
    bool EnableTopmost = false, EnablePopup = false;
    int Width = 0, Height = 0;
    // The size is restored from the record.
    bool EnableSize = false;
};

class BaseWidget;

// What the tree needs of the layers above; installed at start-up. Defaults: no window-state
// records (GetPos answers null, AddWidget does nothing), a scroller is never recognised.
struct WidgetTreeHooks {
    // The record named Name; null when there is none.
    static WidgetWindowState *(*GetPos)(const char *Name);
    // Creates the record of the widget from its current state.
    static void (*AddWidget)(BaseWidget *Widget);
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

class BaseWidget : public BaseClass {
public:
    BaseWidget();
    ~BaseWidget() override;
    BaseWidget(const BaseWidget &) = delete;
    BaseWidget &operator=(const BaseWidget &) = delete;

    PELM_CLASS_BASICS(BaseWidget)
    void reset_class(void *Data) override;
    bool CheckDirectCasting() override { return true; }

    // Makes this widget a pop-up that Key over Receiver, with exactly these modifiers, opens
    // at the cursor.
    virtual void AssignPopup(BaseWidget *Receiver, int Key, bool Shift, bool Ctrl, bool Alt);
    // The widget a drag starting at (x, y) really moves: this one by default.
    virtual BaseWidget *OnStartMove(int x, int y);
    virtual void OnEndMove();

    // Widgets of the heap; operator new takes and records the memory's origin.
    static void *operator new(std::size_t Size) noexcept;
    static void operator delete(void *Block);

    // The defaults of a new widget (callbacks and children are kept).
    void Init();

    // ---- tree
    // Appends Child (owned from now on) with a provisional screen position.
    void AddSubWidget(BaseWidget *Child);
    // Unlinks this widget from its parent widget without deleting it; false with the log line
    // "Remove from parent failed:<name>" when there is no parent widget or it is not listed.
    bool RemoveFromParent();
    // The parent widget; null for a root or a detached widget.
    BaseWidget *GetParentWidget();
    // A live child named Name, the subtree too when Deep; null when none (or Name is null).
    BaseWidget *Find(const char *Name, bool Deep);
    // Marks this widget and its subtree dead and invisible; deleted at the next pass.
    void Destroy();
    void DestroySubWidgets();
    // Moves the widget forward among its named siblings (see the .cpp).
    void MoveOnTop();
    // Whether the widget lies in a dock: some ancestor (or itself) is of class "DockSpace".
    bool CheckIfInDock();
    void PushCurrentWidget();
    static void PopCurrentWidget();
    // Registers Var (once) to be cleared when the widget it points to is destroyed.
    static void AddImportantWidget(BaseWidget **Var);
    template <class W> static void AddImportantWidget(W **Var) {
        AddImportantWidget(reinterpret_cast<BaseWidget **>(Var));
    }
    // Clears every registered variable that points to Widget.
    static void ClearImportantWidget(BaseWidget *Widget);

    // ---- layout
    void _setup_positions();
    // The rectangle, in the widget's own coordinates, that must stay inside the move limits.
    void CalcBoundary(float &Left, float &Top, float &Right, float &Bottom);
    void SetPositions();

    void SetHint(const char *ID);
    void StoreParams();

    // ---- callbacks (the table owns its records)
    void AddCallback(unsigned Code, WBaseCallback *Record, bool Replace);
    void AddFirstCallback(unsigned Code, WBaseCallback *Record, bool Replace);
    void AddDependentCallback(BaseWidget *Dependent, unsigned Code, WBaseCallback *Record, bool Replace);
    void KillCallback(unsigned Code);
    // Removes the callbacks of any code bound to Probe's function, whatever their arguments.
    // Probe is only compared and then released.
    void KillCallbacksLike(WBaseCallback *Probe);
    // Whether a callback of Code is bound to Probe's function with Probe's arguments. Probe is
    // only compared and then released.
    bool HasCallback(unsigned Code, WBaseCallback *Probe);
    // True when a record of Code answered true; false at once when a destruction pass runs.
    bool CallCallbacks(unsigned Code);
    // Whether record i of the table may be one of Code: false when its tag tells it apart
    // without reading the record.
    bool MayHandle(int i, unsigned Code) const { return i >= TaggedCallbacks || CallbackTags[i] == uint8_t(Code); }

    // Callbacks every widget class may register: they take the pending left or right click
    // and answer true.
    bool skip_lclick();
    bool skip_rclick();

    // ---- behaviours (WidgetBehaviours.cpp)
    // Bounding box of the visible, non-auxiliary children (scrollers and children 10000 wide
    // or more left out), in this widget's coordinates; (10000, 10000, -20000, -20000) for none.
    Rct CalcActiveBoundary();
    // Dragging this widget moves Moved; Drop removes the widget's own left-press callbacks.
    void AllowMotion(BaseWidget *Moved, bool Drop);
    bool _tmp_StartMove(intptr_t Moved);
    bool _tmp_AssignMotion(intptr_t Moved);
    // Left-button-up and right-button-up are swallowed.
    void SkipMouseClicks();
    // The widget's colour is Over while the pointer is over it, else Off.
    void AssignMouseHighlight(uint32_t Over, uint32_t Off);
    bool _tmp_ColorHighlight(intptr_t Over, intptr_t Off);
    bool _tmp_AssignPopup(intptr_t Popup, intptr_t Key, intptr_t Shift, intptr_t Ctrl, intptr_t Alt);
    // Close the current pop-up once the pointer has left it and Owner (see the .cpp).
    bool HideSubmenu(intptr_t Owner);
    bool HideSubmenuDeep(intptr_t Owner);
    bool HideSubmenuSimple(intptr_t Owner);
    // A click closes the current pop-up unless it is pinned.
    bool CloseOnClick();
    // Keeps this arrow icon at the right end of Line.
    bool _tmp_AlignSub(intptr_t Line);
    // The edges of this widget (6 pixels at the left, right and bottom) resize it within the
    // limits; returns this widget.
    BaseWidget *AllowResize(int MinW, int MaxW, int MinH, int MaxH);
    bool _tmp_StartResize(intptr_t Root);
    bool _tmp_AssignResize(intptr_t Root);
    // This widget's width (height) = its parent's + Extra.
    bool _tmp_AssignSizeX(intptr_t Extra);
    bool _tmp_AssignSizeY(intptr_t Extra);
    // A pin button at (Width - 16 - Offset, y) that keeps the widget open (and, with RollUp,
    // rolls it up while unpinned), with a close icon beside it unless RollUp is set or Offset is
    // negative; restores the window record.
    void AllowPermanentTopmost(int Offset, int y, bool RollUp);
    bool _tmp_DrawPermanentTopmost(intptr_t Owner, intptr_t Offset, intptr_t y);
    bool _tmp_ClickPermanentTopmost(intptr_t Owner);
    bool _tmp_TestEnshort(intptr_t First);
    bool _tmp_DrawWhiteRect();
    // A Size x Size close box at the top right; restores the window record.
    void AddCloseHighlight(int Size);
    bool _tmp_Highlight(intptr_t AlignRight, intptr_t Size);
    bool _tmp_ClickClose(intptr_t Owner);
    // Sizes this frame and its text lines to the widest line (its hotkey label included).
    bool _tmp_AssignSize();

    // ---- scrolling (VScroller.cpp)
    // Attaches a new scroller at the right edge; a non-empty Name makes it remember its
    // position for the process ("#SCROLLER_" + Name). Null when memory ran out.
    VScroller *AssignScroller(const char *Name);
    // Run with the scroller as the object and the host as the argument: the layout of the
    // scroller from the host's children, and the children placed for a new position.
    bool _tmp_AssignScrollParams(intptr_t Host);
    bool _tmp_ChangeScrollParams(intptr_t Host);

    // ---- docking (DockSpace.cpp)
    // The dock space in this subtree that has Header as a direct child; null when none.
    DockSpace *FindHeader(DockableHeader *Header);
    // This widget when it is a header, else its nearest header ancestor; null when none.
    DockableHeader *CheckIfInDockableHeader();
    // Draw callback of a "DOCKBASE" holder: its dock spaces fill it less (dx, dy) on each side;
    // a holder without one is marked dead.
    bool _tmp_AssignChildDockSize(intptr_t dx, intptr_t dy);
    // Draw callback of the dock property button: 16 x 16 at (parent width - 12, -20).
    bool _tmp_PlaceDockProp();

    // ---- pop-up property panels (PropPanel.cpp)
    // A hidden "PROPPANEL" frame of command lines, added to this widget, that a right click
    // on this widget opens at the pointer; with AutoSize it sizes itself to its widest line.
    // Returns the panel (fill it with AddPropPanelElement), null when memory ran out.
    BaseWidget *AssignPropPanel(bool AutoSize);
    // The 16 x 16 property button at this widget's top right and the panel a left click on
    // it opens; returns the panel, null when memory ran out.
    BaseWidget *AssignDockPropPanel();
    // Called on a panel: appends a line showing Text as given (an empty text makes a 2-pixel
    // separator), with the hint of the key Hint, named "$" + Text when Named (which gives it
    // the command's hotkey); grows the panel. Null when memory ran out.
    BaseWidget *AddPropPanelElement(const char *Text, const char *Hint, bool Named);
    // AddPropPanelElement with the display text of Key.
    BaseWidget *AddLine(const char *Key, const char *Hint, bool Named);
    // Called on a panel: a hover submenu over Line, with an arrow at the line's right end; the
    // caller fills it. Null when Line is null or memory ran out.
    TextMenu *AddPropPanelSubmenu(TextWidget *Line);
    // Opens Panel centred at the pointer, kept inside the viewport, unless a WN_PopupPanel
    // callback of this widget answers true; false when Panel is not a child of this widget.
    bool _tmp_PropRClick(intptr_t Panel);
    bool _tmp_PrpPanelDraw();

    // ---- drawing (WidgetDrawing.cpp)
    // The normal pass over this subtree; topmost subtrees are left to _drawTopmost.
    void _draw();
    void _drawTopmost();

    bool IsDead() const { return (Flags & WidgetDeadMask) != 0; }
    // A widget that exists and is not marked dead.
    static bool IsLive(const BaseWidget *w) { return w != nullptr && !w->IsDead(); }
    bool IsVisible() const { return (Flags & WidgetVisible) != 0; }

    _str Name;
    // Every pointer message walks the whole tree through these: they lie together. The walk
    // loads the list's count and capacity with Flags and Flags2, and ScreenX to Height, as one
    // piece each: keep their order.
    ClassArray<BaseWidget> SubWidgets;
    uint32_t Flags = 0;
    uint32_t Flags2 = 0;
    float ScreenX = -1000, ScreenY = -1000;
    float Width = 0, Height = 0;
    int HoverTime = 0;
    int LeaveTime = 0;
    int CursorZone = -1;
    int PoolTag = 0;
    float X = 0, Y = 0;
    float PadLeft = 0, PadRight = 0, PadTop = 0, PadBottom = 0;
    int HotKey = 0;
    int MinWidth = 0, MaxWidth = 0, MinHeight = 0, MaxHeight = 0;
    int CursorKind = -1;
    uint32_t Color = 0xFF808080u;
    _str Hint;
    uint8_t PopupMode = 0;
    float PopupX = 0, PopupY = 0;
    DragMetadata *DragData = nullptr;

private:
    static constexpr int TaggedCallbacks = 8;
    // The low byte of the first records' codes, in table order, next to the table: a run of
    // one code reads only its own records, which lie apart in memory. The methods below that
    // change the table renew them.
    uint8_t CallbackTags[TaggedCallbacks] = {};

public:
    DynArray<WBaseCallback *> Callbacks;

    static BaseWidget *CurrentWidget;
    static BaseWidget *DroppedWidget;
    static DynArray<BaseWidget **> ImportantWidgets;

protected:
    // The object reset_class works on: Data when given, else this.
    template <class W> static W *Target(W *Self, void *Data) {
        return Data != nullptr ? static_cast<W *>(static_cast<BaseClass *>(Data)) : Self;
    }
    // A cleared block of Size bytes: from Pool when Size is exactly ClassSize (the pool's
    // class), else from the heap. The origin is kept in a header before the object, so that
    // operator delete gives the block back where it came from. Null when memory ran out.
    static void *TakeBlock(std::size_t Size, std_OnePoolType *Pool, std::size_t ClassSize);

private:
    void AddCallbackAt(unsigned Code, WBaseCallback *Record, bool Replace, bool First);
    void TagCallbacks();
    static BaseWidget *SavedCurrent;
};

// Releases one callback record back to its pool.
void FreeWpc(void *Record);

class Widgets {
public:
    // Appends a root; the index, -1 when memory ran out.
    static int AddActiveWidget(BaseWidget *Widget);
    // Hides Widget and marks it dead; a later pass deletes it.
    static BaseWidget *RemoveActiveWidget(BaseWidget *Widget);
    // Deletes every root now.
    static void RemoveAll();
    // The visible modal child of Widget; for null the topmost modal widget of all roots.
    static BaseWidget *GetModalWidget(BaseWidget *Widget);
    // Clears the focus in Widget's subtree, in all trees for null.
    static void KillFocus(BaseWidget *Widget);
    // Deletes the dead widgets unless callbacks are running or nothing is dead.
    static void DestroyDeadWidgets();
    static void CloseSW_Globals();
    // Lays out every root (the frame does this before drawing).
    static void SetupPositions();

    static ClassArray<BaseWidget> ActiveWidgets;
    // Left, top, width, height of the area pop-ups and moved widgets stay in.
    static float MoveLimitations[4];
    static int CurrentTime;
    static bool lPressed;

    // ---- message routing (WidgetRouting.cpp)
    // Dispatches one window message; true when something consumed it.
    static bool ProcessWindowsMessages(struct tagMSG &Msg);
    // The widgets under (x, y): both passes, then the cursor; for a null root also the hint.
    static void CreateWidgetsListUnderPoint(BaseWidget *Root, int x, int y, DynArray<BaseWidget *> &List);
    static void CreateWidgetsListUnderPoint(BaseWidget *Root, int x, int y, DynArray<BaseWidget *> &List, int Pass);
    // Every visible widget, parents before children (null: the modal widget, else all roots).
    static void CreateWidgetsList(BaseWidget *Root, DynArray<BaseWidget *> &List);
    static void ClearMouseOver(BaseWidget *Widget);
    // Offers a dropped widget to the widgets under the pointer, outermost first.
    static void OnDrop(BaseWidget *Widget);

    static int MouseX, MouseY, PMouseX, PMouseY;
    static bool rPressed, mPressed, DontKillLP;
    // Set by the left-press callback that takes the press: the pointer's moves go to that
    // widget (LeftDragOwner) also off it, until the left button is released, so that a drag
    // leaving a pop-up stays with the widget that began it.
    static bool CaptureLP;
    static BaseWidget *LeftDragOwner;
    static int lastKey, lastWheel, LastLMBTime, LastRmbX, LastRmbY;
    // Left releases routed so far: a release and the next press can reach one frame, whose
    // left-button snapshot then never shows the button up.
    static int LeftReleases;
    static _str CurrentHint;
    static bool SomethingDropped;
    static _str LastDroppedFile;

    // ---- drawing (WidgetDrawing.cpp)
    // Lays out and draws every root, then the topmost pass and the hint.
    static void DrawWidgets();
    // While set only the main root is laid out and drawn in the normal pass.
    static bool SkipInterfaceMode;
    // Milliseconds a pop-up stays open after the pointer has left it.
    static int HideSubmTime;
    // Milliseconds the pointer must rest on a hover menu's trigger before it opens.
    static int ShowSubmTime;

    // ---- remembered scrollers (VScroller.cpp)
    // Live for the process, never written to a file.
    static ClassArray<ScrollParam> Scrollers;
    // The record named exactly Name, created at 0 when missing; null (with a log line) for a
    // null or empty name, or when memory ran out.
    static ScrollParam *GetScroller(const char *Name);
};

// Whether the pointer is still inside the widget's visible, non-auxiliary content.
bool CheckMouseOver(BaseWidget *Widget);

extern bool HaveBadWidgets;
extern bool BadWidgetsState;
extern bool LockWidgetsDestroy;
extern BaseWidget *MovingRoot;
extern BaseWidget *ReszRoot;

// The frame's first call: deletes the widgets marked dead since the last frame.
void GlobalProcessWidgets();

// Milliseconds of the platform clock, as the tree counts time.
int WidgetTimeMs();

// ---- pools and diagnostics
extern std_OnePoolType &TextWidget_Pool;
extern std_OnePoolType &FrameWidget_Pool;
void InitTWPool();
void InitFWPool();
// Gives back the unused blocks of the widget and callback pools, then the general pool's.
void CleanupInterfacePools();
// Appends the statistics block titled Title to "Log2.txt"; nothing when it cannot be opened.
void PrintStat(const char *Title);
// The allocator's count of live blocks.
int getnip();
struct WidgStat {
    static void print(const char *Name) { PrintStat(Name); }
};

// Installs the tree's hooks into the layers below (callbacks, the frame).
void BaseWidget_InstallHooks();
