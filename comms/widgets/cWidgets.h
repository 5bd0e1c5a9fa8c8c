// comms::cWidgets: the widget host, the one owner of the engine's widgets.
//
// Widgets live on 33 layers (0..32; the frame draws 0..4), each a list of slots with a
// z-order (bottom first). A widget's id is layer << 16 | slot; -1 means none. A freed slot
// holds null and is reused by the next AddWidget on its layer, the last freed first, so an
// id names another widget once its widget is gone: owners forget an id when they free it.
// Every operation ignores -1, ids outside the layers or slots, empty slots and null or
// unknown widgets; AddWidget answers -1 when it refuses.
//
// The host owns what it is given: freeing with deletion, FreeLayer, FreeAll and dead
// widgets go through the virtual destructor. While a walk of the lists runs (Render,
// HandleInputEvents, also nested inside a handler that runs whole frames of a modal loop)
// freeing with deletion and raising are queued and applied when the outermost walk ends;
// adding and freeing without deletion act at once, and every walk rereads the lists at
// each step, so the lists may change under it.
//
// The capture: at most one widget gets every input event first. It ends by ReleaseCapture
// or when its holder leaves the host by any path.
//
// Main thread only; no locks.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec2.h"

namespace comms {

class cTheme;
class cWidget;

class cWidgets {
public:
    cWidgets() = delete;

    enum { LayerCount = 33, MaxSlots = 0x10000 };

    // The new widget's id, topmost in its layer. -1 (nothing changed) for a null widget, a
    // layer outside 0..32 or a layer whose 65536 slots are all taken.
    static int AddWidget(cWidget *Widget, int Layer);
    // Takes the widget out of the host; with Delete it is deleted too (queued during a walk),
    // without it goes back to the caller at once.
    static void FreeWidget(int ID, bool Delete);
    static void FreeWidget(const cWidget *Widget, bool Delete);
    // Frees (with deletion) every widget of the layer, then empties its z-order.
    static void FreeLayer(int Layer);
    static void FreeAll();
    // Deletes every widget whose IsDead answers true (queued during a walk).
    static void FreeDead();

    static cWidget *GetWidget(int ID);
    // Linear search, layers ascending, slots ascending; -1 when not found.
    static int GetWidgetID(const cWidget *Widget);
    static int GetWidgetLayer(const cWidget *Widget);
    // The layer's slots, free slots (reused from the back) and z-order (slots, bottom
    // first). A layer outside 0..32 answers layer 0's lists.
    static cList<cWidget *> *GetLayer(int Layer);
    static cList<int> *GetLayerFreeSlots(int Layer);
    static cList<int> *GetLayerOrder(int Layer);

    // Moves the widget to the top of its layer and calls its OnBringToFront (queued during
    // a walk).
    static void BringToFront(int ID);
    static void BringToFront(const cWidget *Widget);

    // Capture: never taken over while held.
    static void SetCapture(int ID);
    // The widget whose input handler is running takes the capture.
    static void SetCapture();
    static void SetCapture(const cWidget *Widget);
    static void ReleaseCapture();
    static bool IsCaptured();
    static bool IsCaptured(int ID);
    static bool IsCaptured(const cWidget *Widget);

    // Applies the queued frees, then the queued raises, in queue order. Does nothing while
    // a walk runs (the outermost walk applies them when it ends).
    static void ApplyWithinCriticalSectionQueries();

    // Draws one layer bottom to top, or every layer for -1; after layer 4 the tooltip.
    static void Render(int Layer);
    // Once per frame: frees dead widgets, finds the hot widget, sets its cursor, times the
    // tooltip, then routes every queued input event: the captured widget first, then the
    // layers from 32 down, each from its top, until a handler consumes it.
    static void HandleInputEvents();

    // State, public for inspection; change it only through the operations above.
    static cList<cWidget *> s_Layers[LayerCount];
    static cList<int> s_FreeSlots[LayerCount];
    static cList<int> s_Order[LayerCount];
    // Tooltip shown now ("" for none), where it appeared, the hover time still needed
    // (0..cTheme::ToolTipDelaySec), the widget whose tooltip is held back until the mouse
    // leaves it once (the last captured one), and the theme that draws the tooltip.
    static cStr s_ToolTipStr;
    static cVec2 s_ToolTipPos;
    static float s_ToolTipLagSec;
    static cWidget *s_ToolTipBlock;
    static const cTheme *s_ToolTipTheme;
    // True while a walk runs; s_WalkDepth counts walks nested through modal loops.
    static bool s_CriticalSection;
    static int s_WalkDepth;
    // The captured widget's id and the id whose input handler runs now; -1 when none.
    static int m_idSendTo;
    static int m_idCurProcessing;
    static cList<int> s_ToFree;
    static cList<int> s_BringToFront;
};

} // namespace comms
