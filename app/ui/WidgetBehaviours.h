// Interactive behaviours of widgets (moving, resizing, pop-ups, clicks) and their services
// from the layers above.
#pragma once

struct WidgetBehaviourHooks {
    // Drops the pen's pending rectangle selection unless its selection mode keeps it.
    // Default: nothing.
    static void (*DropRectSelection)();
    // Saves the options file (window records included). Default: nothing.
    static void (*SaveOptions)();
};
