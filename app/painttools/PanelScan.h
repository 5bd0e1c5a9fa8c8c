// The panel rescans of the operation tools: the live frame widgets (buttons) of a widget tree
// whose text contains a key, in child order. Main thread, while the panel is drawn.
#pragma once

#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"

#include <cstring>

// Calls Visit on Root (when it is such a button) and on every such button below it, skipping
// widgets marked for destruction and what lies below them; nothing for a null Root.
template <class F> void ForEachKeyButton(BaseWidget *Root, const char *Key, F &&Visit) {
    if (Root == nullptr) {
        return;
    }
    if (auto *Frame = dynamic_cast<FrameWidget *>(Root)) {
        if (std::strstr(Frame->Text.cpchar(), Key) != nullptr) {
            Visit(*Frame);
        }
    }
    for (int i = 0; i < Root->SubWidgets.Count(); i++) {
        BaseWidget *Child = Root->SubWidgets[i];
        if (BaseWidget::IsLive(Child)) {
            ForEachKeyButton(Child, Key, Visit);
        }
    }
}
