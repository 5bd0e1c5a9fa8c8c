// Dock layouts: the arrangement of the main window's docks, dockable headers and panels per
// interface page, recorded as a tree of DockLayoutElement records and rebuilt from one.
//
// A rebuild takes every panel out of the docks, builds new docks and headers as the record
// says and moves the existing panel widgets into them by name: a name the record holds that
// no panel has gets an empty FrameWidget of that name, and a panel the record does not place
// is deleted. Names never make any other widget. Records come from files other users may
// have written (shared workspaces); they are read with the reflection text parser, which is
// safe on untrusted text.
//
// Files: "Temp/page_%d.xml" in the work folder (the page as the user left it, %d being
// BasicTool::CurrentPage), "ToolsPresets/page_%d.xml" (the page's default), "Temp/Prev/page_%d.xml"
// (a copy of the file the last restore read) and "ToolsPresets/dockinfo.xml" (the key
// combinations' layout). Main thread only.
#pragma once

#include "app/options/AppOptions.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"

#include <cstdint>

class BaseWidget;
class DockSpace;
class DockableHeader;

// One dock (Ordering its ordering value) or one dockable header (Ordering -2).
class DockLayoutElement : public BaseClass {
public:
    PELM_CLASS_BASICS(DockLayoutElement)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    void reset_class(void *Data) override;

    void StoreFromDock(DockSpace *Dock);
    void StoreFromHeader(DockableHeader *Header);
    // Appends the element's panel names, then those of its sub-docks, depth first.
    void CollectDockWindowsNames(ClassArray<_str> &Names);
    // Gathers the live, named non-header widgets under Widget once per equal entry of Names,
    // and destroys the named headers whose children are all unnamed.
    void CollectWidgetsByNames(BaseWidget *Widget, comms::cList<BaseWidget *> &List, ClassArray<_str> &Names);
    // Build the element's subtree into Dock or Header, taking panels out of List by name.
    void RestoreToDock(DockSpace *Dock, comms::cList<BaseWidget *> &List);
    void RestoreToHeader(DockableHeader *Header, comms::cList<BaseWidget *> &List);

    int32_t Ordering = -1;
    float x = 0, y = 0, Width = 0, Height = 0;
    ClassArray<DockLayoutElement> SubDocks;
    _str CurrElement;
    ClassArray<_str> WindowsNames;
    // Root only: the shown floating windows, and the panels of the visible floating headers
    // (written, not used when restoring).
    ClassArray<WindowPos> wps;
    ClassArray<_str> Pops;
};

// The record of a page's root dock, stored under the class name "DockLayoutElement".
class DocksLayout : public DockLayoutElement {
public:
    // Empties the record and fills it from the root dock when there is one.
    void CollectDocksInfo();
    // Rebuilds the dock tree from the record. A record without docks keeps the current
    // arrangement (logged): rebuilding from it would hide every panel.
    void RestoreDocks();
};

// Takes every docked header out of Dock and its nested docks into hidden floating headers.
void UndockAll(DockSpace *Dock);
// The current page's layout to "Temp/page_%d.xml"; false (logged) when it cannot be written.
bool StoreLayout();
// The work-folder layout file of page Page ("Temp/page_<Page>.xml").
comms::cStr PageLayoutFile(int Page);
// Reads the current page's layout (the default file when the work-folder one has no docks)
// and applies it.
void RestoreLayout();
// Ctrl+Alt+Shift+S writes the layout to "ToolsPresets/dockinfo.xml", Ctrl+Alt+Shift+L reads
// and applies it; called every frame.
void TestLayoutStoring();
// Registers the element class so that files can make elements by name.
void RegisterDockLayoutClasses();
