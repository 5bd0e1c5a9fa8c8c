// WidgetsFolder: a collapsible group in a panel. The folder is a caption (its text) over the
// group's widgets, its children, which are placed relative to the folder as if it were open.
// Opening shows them and pushes the widgets below the folder in its container down by the
// height the group adds; closing hides them and pulls those widgets back up, so a column of
// folders stays packed. Each switch shifts once, so widgets added to the container while a
// folder is open must be placed for the open layout. Auxiliary children (grips, catchers) are
// never shown, hidden or moved by the folder. Main thread only.
#pragma once

#include "app/ui/BasicWidgets.h"

class WidgetsFolder : public TextWidget {
public:
    WidgetsFolder();
    PELM_CLASS_BASICS(WidgetsFolder)
    void reset_class(void *Data) override;
    bool CheckDirectCasting() override { return true; }

    // The defaults; registers the folder's draw and click callbacks (the caption's text is
    // drawn over the folder's frame).
    void Init();
    // Opens or closes the folder; the current state changes nothing.
    void SetState(bool Open);
    // Left click: switches the state; answers true.
    bool OnClick();
    // Draws the frame, the group area and the two arrows; answers false.
    bool OnDraw();

    // Whose children below the folder are shifted; null: the folder's parent widget.
    BaseWidget *Container = nullptr;
    bool Open = false;
    // Switching changes only the folder's own height.
    bool NoShift = false;
    // Pixels between the group and the folder's frame.
    int FolderMargin = 4;

private:
    // The caption's height (AreaHeight, taken from the height while it is 0).
    float HeaderHeight();
};
