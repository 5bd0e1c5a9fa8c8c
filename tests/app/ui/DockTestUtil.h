// Floating headers with panels for the docking tests, and the header holding a panel.
#pragma once

#include "app/ui/DockSpace.h"

#include <initializer_list>

// A visible floating header named Name + "_SINGLE" at (x, y), 300 x 250, with one panel per name.
inline DockableHeader *TestHeader(const char *Name, float x, float y, std::initializer_list<const char *> Panels) {
    DockableHeader *h = DockableHeader::CreateDockable(Name, true, 80, 80, 2000, 2000);
    h->Flags |= WidgetVisible;
    h->X = x, h->Y = y, h->Width = 300, h->Height = 250;
    for (const char *p : Panels) {
        FrameWidget *f = new FrameWidget;
        f->Name.Assign(p);
        h->AddSubWidget(f);
    }
    return h;
}

// The header under Root that holds the panel named Panel; null when none.
inline DockableHeader *PanelHolder(BaseWidget *Root, const char *Panel) {
    BaseWidget *p = Root->Find(Panel, true);
    return p != nullptr ? dynamic_cast<DockableHeader *>(p->GetParentWidget()) : nullptr;
}
