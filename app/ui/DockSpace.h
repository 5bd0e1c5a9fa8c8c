// Docking: tool windows live floating or inside the main window's dock tree.
//
// - DockableHeader: a frame with a tab strip whose tabs are its panels (named FrameWidget
//   children, at most 32); only the active tab's panel is shown. Floating headers are direct
//   children of the shell's root (UiShellHooks::Root).
// - DockSpace: lays its children (headers or nested dock spaces) out side by side (bit 0 of
//   Orientation set) or one above the other, with 5-pixel splitters the user drags. The root
//   dock (UiShellHooks::RootDock) keeps a filler dock space, DockSpace::EmptyDock, for the free
//   area.
// - DockDest: the drop target under the pointer while a header is dragged.
//
// Docking never reuses a dropped header: its panels move into another header and it is marked
// dead (Destroy), so that a header may be docked or undocked from inside its own drag or draw
// callbacks; the tree deletes it at the next frame. Panels dropped together outside any dock
// space form a floating group under a "DOCKBASE" holder. Main thread only.
#pragma once

#include "app/ui/BasicWidgets.h"
#include "comms/core/cList.h"

class DockSpace;

class DockableHeader : public FrameWidget {
public:
    DockableHeader();
    ~DockableHeader() override = default;
    void reset_class(void *Data) override;

    // TabCount 0 and the header's callbacks: draw, file drop, tab click (first).
    void Init();
    // A drag from (x, y) moves: a new floating header with the panel of the tab under (x, y),
    // the "DOCKBASE" group holding this header, or this header undocked.
    BaseWidget *OnStartMove(int x, int y) override;
    // Docks the header where the pointer dropped it; stays floating when there is no target.
    void OnEndMove() override;

    // Finds (Name non-empty) or makes a floating header under the shell's root and makes it
    // movable by its top 32 pixels. Null when there is no root or memory ran out.
    static DockableHeader *CreateDockable(const char *Name, bool Resizable, int MinWidth, int MinHeight,
                                          int MaxWidth, int MaxHeight);
    // The drop target under (x, y); false when there is none or Shift or Ctrl is held.
    static bool GetBestDock(struct DockDest &Dest, int x, int y);
    void AddDockable(FrameWidget *) {}

    bool draw();
    bool click();
    bool dropfile();

    _str ActiveTab;
    Rct TabRects[32] = {};
    int TabCount = 0;
};

class DockSpace : public BaseWidget {
public:
    DockSpace();
    ~DockSpace() override;
    PELM_CLASS_BASICS(DockSpace)
    void reset_class(void *Data) override;
    bool CheckDirectCasting() override { return true; }

    void Init();
    // Docks Header on Side (0 top, 1 left, 2 bottom, 3 right) of this dock space: its panels
    // move into a docked header and Header is marked dead.
    void InsertPanel(DockableHeader *Header, int Side);
    // A floating header with the panels of a docked Header, which is marked dead; Header itself
    // when it is not docked or no header could be made.
    static DockableHeader *Undock(DockableHeader *Header);
    // The docked header (nested dock spaces searched) that has a child named Name; null if none.
    DockableHeader *FindInDockByID(const char *Name);
    using BaseWidget::FindHeader;
    // The docked header whose split zones or 30-pixel top strip hold (x, y); null if none.
    DockableHeader *FindHeader(int x, int y, DockDest &Dest);
    // An edge zone of this dock space (or a nested one) under (x, y).
    bool FindPlaceInDock(DockDest *Dest, int x, int y);

    bool draw();
    bool click();

    int Orientation = 0;
    int DragSplitter = 0;
    int DragX = 0, DragY = 0;
    Rct Splitters[32] = {};
    int SplitterPrev[32] = {};
    int SplitterNext[32] = {};
    int SplitterCount = 0;

    static DockSpace *EmptyDock;
};

struct DockDest {
    DockableHeader *Source = nullptr;
    DockableHeader *Header = nullptr;
    DockSpace *Dock = nullptr;
    int Side = 0;
    bool Split = false;
    Rct Rect = {0, 0, 0, 0};
};

// Moves the live named children of From (its panels) to the end of To's list; Show makes them
// visible.
void MoveNamedChildren(BaseWidget *From, BaseWidget *To, bool Show);
// Whether the widget or an ancestor is a dock space.
bool HasParentDockSpace(BaseWidget *Widget);
// The nearest ancestor (not the widget) named "DOCKBASE"; null when none.
BaseWidget *FindDockSpaceBase(BaseWidget *Widget);
// Appends the visible headers among Widget's descendants down to Depth levels below its
// children, deepest first, each level from the last child to the first.
void FindHeaders(BaseWidget *Widget, comms::cList<DockableHeader *> &List, int Depth);
// Whether (x, y) lies in one of the header's split zones; sets Split, Side and Rect then.
bool FindSubDock(DockableHeader *Header, int x, int y, DockDest &Dest);
// Gives Header the size of Source and Source's absolute position, relative to the root.
void ToRootRect(BaseWidget *Header, BaseWidget *Source);
// The filler dock's absolute rectangle for the render system; false when there is none.
bool EmptyDockRect(float *x, float *y, float *Width, float *Height);
