// What menus and docks need of the shell and the options above this folder: the roots of the
// interface, the menu bar's height and the tab colours.
// Installed at start-up; the defaults make an interface with no dock tree: the root is the
// drawing's main root, no root dock, no menu bar. Main thread only.
#pragma once

#include <cstdint>

class BaseWidget;
class DockSpace;

struct UiShellHooks {
    // The root of all widgets; floating headers are its direct children.
    static BaseWidget *(*Root)();
    // The root of the dock tree; null when there is none.
    static DockSpace *(*RootDock)();
    // Pixels of the menu bar at the top of the window.
    static int (*MenuHeight)();
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

// The option colours of tabs and torn-off menu titles (0xAARRGGBB).
struct TabColors {
    static uint32_t (*ActiveTabColor)();     // default 0xFF5A5A5A
    static uint32_t (*PassiveTabColor)();    // default 0xFF3C3C3C
    static uint32_t (*BackgroundTabColor)(); // default 0xFF2E2E2E
    static uint32_t (*ActiveTabFontColor)(); // default 0xFFFFFFFF
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};
