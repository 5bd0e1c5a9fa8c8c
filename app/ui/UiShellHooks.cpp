/*
 * Defines the hook tables with defaults that work before any shell has filled them.
 */
#include "app/ui/UiShellHooks.h"
#include "comms/core/cHookRegistry.h"

#include "app/ui/WidgetDrawing.h"

namespace {
// Asks at every call, so a main root changed later is seen.
BaseWidget *DrawingRoot() { return WidgetDrawHooks::MainRoot(); }
DockSpace *NoDock() { return nullptr; }
// With a height of 0, HideSubmenu takes any MouseY above 0 as below the menu bar.
int NoPixels() { return 0; }
uint32_t ActiveTab() { return 0xFF5A5A5Au; }
uint32_t PassiveTab() { return 0xFF3C3C3Cu; }
uint32_t TabStrip() { return 0xFF2E2E2Eu; }
uint32_t ActiveTabFont() { return 0xFFFFFFFFu; }
} // namespace

#define PELM_UI_SHELL_HOOKS_ENTRIES(X, T) \
    X(T, Root, DrawingRoot, Seam)         \
    X(T, RootDock, NoDock, Hook)          \
    X(T, MenuHeight, NoPixels, Hook)
PELM_HOOK_TABLE(UiShellHooks, PELM_UI_SHELL_HOOKS_ENTRIES)

#define PELM_TAB_COLORS_ENTRIES(X, T)             \
    X(T, ActiveTabColor, ActiveTab, Hook)         \
    X(T, PassiveTabColor, PassiveTab, Hook)       \
    X(T, BackgroundTabColor, TabStrip, Hook)      \
    X(T, ActiveTabFontColor, ActiveTabFont, Hook)
PELM_HOOK_TABLE(TabColors, PELM_TAB_COLORS_ENTRIES)
