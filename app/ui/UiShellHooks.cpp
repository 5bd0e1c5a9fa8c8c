#include "app/ui/UiShellHooks.h"

#include "app/ui/WidgetDrawing.h"

namespace {
BaseWidget *DrawingRoot() { return WidgetDrawHooks::MainRoot(); }
DockSpace *NoDock() { return nullptr; }
int NoPixels() { return 0; }
uint32_t ActiveTab() { return 0xFF5A5A5Au; }
uint32_t PassiveTab() { return 0xFF3C3C3Cu; }
uint32_t TabStrip() { return 0xFF2E2E2Eu; }
uint32_t ActiveTabFont() { return 0xFFFFFFFFu; }
} // namespace

BaseWidget *(*UiShellHooks::Root)() = DrawingRoot;
DockSpace *(*UiShellHooks::RootDock)() = NoDock;
int (*UiShellHooks::MenuHeight)() = NoPixels;

uint32_t (*TabColors::ActiveTabColor)() = ActiveTab;
uint32_t (*TabColors::PassiveTabColor)() = PassiveTab;
uint32_t (*TabColors::BackgroundTabColor)() = TabStrip;
uint32_t (*TabColors::ActiveTabFontColor)() = ActiveTabFont;
