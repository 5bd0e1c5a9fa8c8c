// Drawing of the widget tree: the layout, the normal pass, the topmost pass and the hint at
// the end. What lives above this folder is reached through WidgetDrawHooks.
// Main thread only, inside the host's rendering of the interface layer.
#pragma once

#include "app/ui/BaseWidget.h"

#include <cstdint>

struct WidgetDrawHooks {
    // The main root of the interface (the only one drawn while SkipInterfaceMode is set).
    // Default: the first root.
    static BaseWidget *(*MainRoot)();
    // The hint colours: the box and its text. Defaults 0xFF3C3C3C and 0xFFFFFFFF.
    static uint32_t (*HintsColor)();
    static uint32_t (*HintsTextColor)();
    // Height of the main menu bar, an obstacle to hints. Default 0.
    static int (*MenuHeight)();
    // A special hint (one containing "@@@"): its size, false when the shell does not know it;
    // and its drawing with the top-left corner at (x, y). Defaults: unknown, nothing.
    static bool (*SpecificHintRect)(const char *Hint, int &Width, int &Height);
    static void (*HandleSpecificHints)(int x, int y, const char *Hint);
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

// Whether w is being drawn wholly outside the rectangle its nearest clipping ancestor lets
// through (a few pixels of spilt ink allowed for): its painting would be clipped away. Only the
// painting of a draw callback may be skipped on it; what a callback keeps up to date must still
// be done. False outside the drawing pass.
bool PaintCulled(const BaseWidget *w);

// Draws the current hint: beside the pointer once it has rested 400 ms there (kept out of
// the menu bar, the side panels and the frames drawn this frame), else in the bottom bar.
// Empties FrameRects. Called at the end of every drawing pass.
void DrawHint();
