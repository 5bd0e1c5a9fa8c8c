// Drawing of the widget tree: the layout, the normal pass, the topmost pass and the hint at
// the end. What lives above this folder is reached through WidgetDrawHooks.
// Main thread only, inside the host's rendering of the interface layer.
#pragma once

#include "app/ui/BaseWidget.h"

struct WidgetDrawHooks {
    // The main root of the interface (the only one drawn while SkipInterfaceMode is set).
    // Default: the first root.
    static BaseWidget *(*MainRoot)();
};
