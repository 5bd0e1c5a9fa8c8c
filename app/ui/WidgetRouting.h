// Message routing of the widget tree: window messages, the lists of widgets under a point,
// mouse-over, the cursor, the hint choice and dropped files and widgets.
//
// The navigation, the tools and the options live above this folder and are reached through
// WidgetRoutingHooks, whose defaults say "nothing consumed, no hotkeys, hints on".
// Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "app/render/Rct.h"
#include "app/ui/BaseWidget.h"

#include <cstdint>

// A window message: the tree reads only the code and the parameter.
struct tagMSG {
    void *hwnd = nullptr;
    int message = 0;
    uint32_t wParam = 0;
    intptr_t lParam = 0;
    uint32_t time = 0;
};

struct WidgetRoutingHooks {
    // The navigation scheme's answer to a key (virtual key) or to a pointer event (button 1,
    // 2, 4, or 0 for a move). Defaults false.
    static bool (*NaviKey)(int VK);
    static bool (*NaviButton)(int Button);
    // The active navigation mode, 0 when none. Default 0.
    static int (*CurNavyMode)();
    // The tools' key step (shared step, active tool, then every tool). Default false.
    static bool (*ToolsOnKey)(int VK);
    // The hints option. Default true.
    static bool (*ShowHints)();
    // The hotkey of the command Name: key code and its modifier bits. Default none (false).
    static bool (*GetHotKey)(const char *Name, int &Key, unsigned &Flags2);
    // The pointer in the tree's coordinates. Default GetCursorPos2.
    static void (*PointerPos)(int &x, int &y);
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

// Cursor index by resize edge mask (1 left, 2 right, 4 bottom).
extern const int ReszCursors[8];
extern int WCursor;
extern bool LocalHint;
extern int ReszMask;

// WCursor from a CursorKind: 0..10 through Cursors, -2 the hidden cursor (11), others kept.
void SetCurrentCursor(int Kind);

// Hint text with its "#name" hotkey references resolved ("[???]" without a hotkey) and the
// "##" marks handled.
void ExpandHintReferences(const char *Hint, DString &Out);

// Moves Box out of Obstacle (shrunk by a pixel on each side) by the cheapest push; rects in the
// tree's y-down coordinates.
void PushRectOf(Rct Obstacle, Rct &Box);

// Installs the routing hooks into the layers below.
void WidgetRouting_InstallHooks();
