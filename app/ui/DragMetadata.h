// DragMetadata: what a dragged widget carries, the object whose member it shows and that
// member's view string. The property panels attach one to every widget of a draggable member
// (BaseWidget::DragData, which owns it); the accepting side reads both fields when it is
// dropped. Registers no members.
#pragma once

#include "app/reflection/BaseClass.h"

class DragMetadata : public BaseClass {
public:
    ~DragMetadata() override = default;

    BaseClass *Owner = nullptr;
    // Not copied: points at the panel's view text, which outlives the widget.
    const char *View = nullptr;
};
