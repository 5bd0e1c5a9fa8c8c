/*
 * Turns the live tree of docks, tabbed headers and named panels into a savable tree of records,
 * and builds the widgets again from such a tree. Saving walks down from the root dock, adds the
 * floating windows and writes one file for the current tool page. Restoring reads that file, or a
 * preset when it holds no docks, takes the old tree apart, gathers the existing panels by name and
 * hangs them into newly made docks and headers. Panels are matched by name alone, so the names tie
 * a saved file to the running interface. Window placements are shared with AppOptions::WPos, which
 * a restore overwrites. The record classes are registered before a layout is read or written.
 */
#include "app/options/DocksLayout.h"

#include "app/paintmesh/RecordMembers.h"
#include "app/render/PlatformShims.h"
#include "app/tools/BasicTool.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/DockSpace.h"
#include "app/ui/KeyState.h"
#include "app/ui/UiShellHooks.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"

#include <cstdio>
#include <cstring>
#include <new>

using namespace recordmembers;

void DockLayoutElement::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_int>(this, Ordering, "Ordering");
    Member<_float>(this, x, "x");
    Member<_float>(this, y, "y");
    Member<_float>(this, Width, "Width");
    Member<_float>(this, Height, "Height");
    Member<ClassArray<DockLayoutElement>>(this, SubDocks, "SubDocks");
    Member<_str>(this, CurrElement, "CurrElement");
    Member<ClassArray<_str>>(this, WindowsNames, "WindowsNames");
    Member<ClassArray<WindowPos>>(this, wps, "wps");
    Member<ClassArray<_str>>(this, Pops, "Pops");
}

// A null Data means this object. Ordering gets -1 rather than zero; it must differ from -2, which
// marks a header record.
void DockLayoutElement::reset_class(void *Data) {
    BaseClass::reset_class(Data);
    DockLayoutElement *e = static_cast<DockLayoutElement *>(static_cast<BaseClass *>(Data != nullptr ? Data : this));
    e->Ordering = -1;
}

void RegisterDockLayoutClasses() {
    DockLayoutElement *e = new DockLayoutElement;
    reg_class(e, nullptr);
    delete e;
    _str s;
    reg_class(&s, nullptr);
    WindowPos w;
    reg_class(&w, nullptr);
}

namespace {

const char *NameOf(BaseWidget *w) { return w->Name.cpchar() != nullptr ? w->Name.cpchar() : ""; }

// The list owns the string once Add succeeds. A negative result from Add means it was not taken,
// so it is deleted here.
bool AddName(ClassArray<_str> &List, const char *Name) {
    _str *s = new (std::nothrow) _str(Name);
    if (s == nullptr || List.Add(s) < 0) {
        delete s;
        comms::CoreError("Dock layout: no memory for a name");
        return false;
    }
    return true;
}

// Adds a default record and returns it for the caller to fill. The list keeps ownership, so the
// caller must not delete the pointer; null means no memory, already logged.
template <class E> E *Append(ClassArray<E> &List) {
    E *e = new (std::nothrow) E;
    if (e == nullptr || List.Add(e) < 0) {
        delete e;
        comms::CoreError("Dock layout: no memory for a record");
        return nullptr;
    }
    return e;
}

void Place(BaseWidget *w, const DockLayoutElement &e) {
    w->X = e.x, w->Y = e.y, w->Width = e.Width, w->Height = e.Height;
}

// Copies the name and the WidgetWindowState part only. The BaseClass part of To is left alone,
// which a plain assignment of the whole record would not do.
void CopyPos(const WindowPos &From, WindowPos &To) {
    To.WndName.Assign(From.WndName.cpchar());
    static_cast<WidgetWindowState &>(To) = static_cast<const WidgetWindowState &>(From);
}

} // namespace

// Records the children in their order, since RestoreToDock adds them back in list order. Children
// that are neither headers nor docks are left out. A dock without recorded children gives a record
// with no SubDocks and no WindowsNames, which RestoreToDock recognises as the empty dock.
void DockLayoutElement::StoreFromDock(DockSpace *Dock) {
    if (Dock == nullptr) {
        return;
    }
    x = Dock->X, y = Dock->Y, Width = Dock->Width, Height = Dock->Height;
    Ordering = Dock->Orientation;
    for (int i = 0; i < Dock->SubWidgets.Count(); i++) {
        BaseWidget *c = Dock->SubWidgets[i];
        if (!BaseWidget::IsLive(c)) {
            continue;
        }
        if (DockableHeader *h = dynamic_cast<DockableHeader *>(c)) {
            if (DockLayoutElement *e = Append(SubDocks)) {
                e->StoreFromHeader(h);
            }
        } else if (DockSpace *d = dynamic_cast<DockSpace *>(c)) {
            if (DockLayoutElement *e = Append(SubDocks)) {
                e->StoreFromDock(d);
            }
        }
    }
}

void DockLayoutElement::StoreFromHeader(DockableHeader *Header) {
    if (Header == nullptr) {
        return;
    }
    Width = Header->Width, Height = Header->Height, x = Header->X, y = Header->Y;
    CurrElement.Assign(Header->ActiveTab.cpchar());
    // The mark that tells a header record from a dock record, where Ordering holds the dock's
    // Orientation. RestoreToDock chooses the widget to create by it.
    Ordering = -2;
    for (int i = 0; i < Header->SubWidgets.Count(); i++) {
        BaseWidget *c = Header->SubWidgets[i];
        if (c == nullptr || c->Name.IsEmpty()) {
            continue;
        }
        // Each name is stored once per header: panels A, B, A give A, B. A repeated name would
        // make RestoreToHeader look for a second panel and create a frame when none is left.
        bool Known = false;
        for (int k = 0; k < WindowsNames.Count() && !Known; k++) {
            Known = std::strcmp(WindowsNames[k]->cpchar(), NameOf(c)) == 0;
        }
        if (!Known) {
            AddName(WindowsNames, NameOf(c));
        }
    }
}

// Appends copies of the names in this record and everything below it. Names is not emptied first,
// and a name used by two headers appears twice.
void DockLayoutElement::CollectDockWindowsNames(ClassArray<_str> &Names) {
    for (int i = 0; i < WindowsNames.Count(); i++) {
        if (WindowsNames[i] != nullptr) {
            AddName(Names, WindowsNames[i]->cpchar());
        }
    }
    for (int i = 0; i < SubDocks.Count(); i++) {
        if (SubDocks[i] != nullptr) {
            SubDocks[i]->CollectDockWindowsNames(Names);
        }
    }
}

// Works in three passes over the children: list those whose name matches, descend into all of
// them, then destroy named headers that hold no named panel. Nothing is detached here, so a header
// whose panels were just listed still has them and survives. Headers are never listed themselves,
// even when their name matches. List is appended to, which lets RestoreDocks call this for two
// roots.
void DockLayoutElement::CollectWidgetsByNames(BaseWidget *Widget, comms::cList<BaseWidget *> &List,
                                              ClassArray<_str> &Names) {
    if (Widget == nullptr) {
        return;
    }
    ClassArray<BaseWidget> &Kids = Widget->SubWidgets;
    for (int i = 0; i < Kids.Count(); i++) {
        BaseWidget *c = Kids[i];
        if (!BaseWidget::IsLive(c) || c->Name.IsEmpty() || dynamic_cast<DockableHeader *>(c) != nullptr) {
            continue;
        }
        for (int k = 0; k < Names.Count(); k++) {
            if (Names[k] != nullptr && std::strcmp(Names[k]->cpchar(), NameOf(c)) == 0) {
                List.Add(c);
            }
        }
    }
    for (int i = 0; i < Kids.Count(); i++) {
        if (BaseWidget::IsLive(Kids[i])) {
            CollectWidgetsByNames(Kids[i], List, Names);
        }
    }
    for (int i = 0; i < Kids.Count(); i++) {
        BaseWidget *c = Kids[i];
        if (!BaseWidget::IsLive(c) || c->Name.IsEmpty() || dynamic_cast<DockableHeader *>(c) == nullptr) {
            continue;
        }
        bool Named = false;
        for (int k = 0; k < c->SubWidgets.Count() && !Named; k++) {
            Named = c->SubWidgets[k] != nullptr && !c->SubWidgets[k]->Name.IsEmpty();
        }
        if (!Named) {
            c->Destroy();
        }
    }
}

// Each new widget is placed and attached to its parent before its own content is restored. Panels
// put to use are removed from List, so what remains afterwards belongs to no header of the layout.
void DockLayoutElement::RestoreToDock(DockSpace *Dock, comms::cList<BaseWidget *> &List) {
    if (Dock == nullptr) {
        return;
    }
    Dock->Orientation = Ordering;
    for (int i = 0; i < SubDocks.Count(); i++) {
        DockLayoutElement *e = SubDocks[i];
        if (e == nullptr) {
            continue;
        }
        if (e->Ordering == -2) {
            DockableHeader *h = new DockableHeader;
            if (h == nullptr) {
                comms::CoreError("Dock layout: no memory for a header");
                continue;
            }
            // As DockableHeader::CreateDockable gives new panels: moved by its top 32 pixels.
            h->AllowMotion(h, false);
            h->CursorZone = 32;
            Place(h, *e);
            Dock->AddSubWidget(h);
            e->RestoreToHeader(h, List);
        } else {
            DockSpace *d = new DockSpace;
            if (d == nullptr) {
                comms::CoreError("Dock layout: no memory for a dock");
                continue;
            }
            Place(d, *e);
            Dock->AddSubWidget(d);
            e->RestoreToDock(d, List);
        }
    }
    // With several empty records the last one visited becomes EmptyDock.
    if (SubDocks.Count() == 0 && WindowsNames.Count() == 0) {
        DockSpace::EmptyDock = Dock;
    }
}

void DockLayoutElement::RestoreToHeader(DockableHeader *Header, comms::cList<BaseWidget *> &List) {
    if (Header == nullptr) {
        return;
    }
    Header->ActiveTab.Assign(CurrElement.cpchar());
    for (int i = 0; i < WindowsNames.Count(); i++) {
        const char *Name = WindowsNames[i] != nullptr ? WindowsNames[i]->cpchar() : "";
        BaseWidget *Panel = nullptr;
        // The first panel of that name is taken and removed from List, so no other header can
        // claim it and RestoreDocks does not delete it as a leftover.
        for (int k = 0; k < List.Count(); k++) {
            if (std::strcmp(NameOf(List[k]), Name) == 0) {
                Panel = List[k];
                List.RemoveAt(k);
                break;
            }
        }
        // A saved name without a live panel gets an empty frame of that name, which keeps its tab.
        // With the names A, B and only B in List, A becomes a new frame and B is reused.
        if (Panel == nullptr) {
            FrameWidget *f = new FrameWidget;
            if (f == nullptr) {
                comms::CoreError("Dock layout: no memory for the frame of \"%s\"", Name);
                continue;
            }
            f->Name.Assign(Name);
            Panel = f;
        }
        Header->AddSubWidget(Panel);
    }
}

// ---- whole pages

void DocksLayout::CollectDocksInfo() {
    // StoreFromDock appends to SubDocks, so the old content must go first. Without a root dock the
    // layout stays empty.
    reset_class(this);
    if (DockSpace *Root = UiShellHooks::RootDock()) {
        StoreFromDock(Root);
    }
}

// Takes the headers out of the dock tree, nested docks included, and leaves them hidden and
// unpinned. RestoreDocks needs this before it destroys the root dock's children, or the panels
// would go with them.
void UndockAll(DockSpace *Dock) {
    if (Dock == nullptr) {
        return;
    }
    for (int i = 0; i < Dock->SubWidgets.Count(); i++) {
        BaseWidget *c = Dock->SubWidgets[i];
        if (!BaseWidget::IsLive(c)) {
            continue;
        }
        if (DockSpace *d = dynamic_cast<DockSpace *>(c)) {
            UndockAll(d);
        } else if (DockableHeader *h = dynamic_cast<DockableHeader *>(c)) {
            DockableHeader *n = DockSpace::Undock(h);
            if (n == h) {
                continue; // not taken out: scanning again would meet it again
            }
            if (n != nullptr) {
                n->Flags &= ~WidgetVisible;
                n->Flags2 &= ~(WidgetPinned | WidgetTopmost);
                n->PopupMode = 0;
            }
            // Undocking changes the list being walked, so the scan starts over: the loop's
            // increment brings i back to 0.
            i = -1;
        }
    }
}

// The checks come before anything is touched, so a missing dock tree or an empty layout leaves the
// present arrangement as it is. After them the order matters: undock, destroy the old docks,
// gather and detach the panels, rebuild, then delete what was not used.
void DocksLayout::RestoreDocks() {
    BaseWidget *Root = UiShellHooks::Root();
    DockSpace *RootDock = UiShellHooks::RootDock();
    if (RootDock == nullptr || Root == nullptr) {
        comms::cLog::Message("RestoreDocks: there is no dock tree");
        return;
    }
    if (SubDocks.Count() == 0) {
        comms::cLog::Warning("RestoreDocks: the layout holds no docks; the current arrangement is kept");
        return;
    }
    PrintStat("Restore1");
    UndockAll(RootDock);
    PrintStat("Restore2");
    RootDock->DestroySubWidgets();
    ClassArray<_str> Names;
    CollectDockWindowsNames(Names);
    // StoreLayout saves only placements with EnableTopmost set. Clearing it everywhere first means
    // that just the windows listed in wps get it back, through CopyPos.
    for (int i = 0; i < AppOptions::WPos.Count(); i++) {
        if (AppOptions::WPos[i] != nullptr) {
            AppOptions::WPos[i]->EnableTopmost = false;
        }
    }
    // Applies Step to each live header directly under the root widget. For other widgets the cast
    // gives null, which IsLive has to reject.
    auto Floating = [&](auto Step) {
        for (int i = 0; i < Root->SubWidgets.Count(); i++) {
            DockableHeader *h = dynamic_cast<DockableHeader *>(Root->SubWidgets[i]);
            if (BaseWidget::IsLive(h)) {
                Step(h);
            }
        }
    };
    // Hides the floating headers except modal ones; the loop over wps then shows those the layout
    // names.
    Floating([](DockableHeader *h) {
        if ((h->Flags2 & WidgetModal) == 0) {
            h->Flags &= ~WidgetVisible;
        }
    });
    for (int i = 0; i < wps.Count(); i++) {
        WindowPos *p = wps[i];
        if (p == nullptr) {
            continue;
        }
        WindowPos *Own = AppOptions::getPos(p->WndName.cpchar());
        if (Own == nullptr) {
            continue;
        }
        CopyPos(*p, *Own);
        Floating([p](DockableHeader *h) {
            if (std::strcmp(NameOf(h), p->WndName.cpchar()) == 0) {
                h->Flags |= WidgetVisible;
                h->Flags2 |= WidgetPinned;
                h->PopupMode = 1;
                h->PopupX = float(p->tpX), h->PopupY = float(p->tpY);
                h->Width = float(p->Width), h->Height = float(p->Height);
            }
        });
    }
    PrintStat("Restore3");
    wps.DeleteAll();
    comms::cList<BaseWidget *> List;
    CollectWidgetsByNames(Root, List, Names);
    // The count after the first pass splits the list for the log: entries below it came from the
    // root widget, the rest from the root dock.
    const int InRoot = List.Count();
    CollectWidgetsByNames(RootDock, List, Names);
    comms::cLog::Message("Collected widgets:%d", List.Count());
    for (int i = 0; i < List.Count(); i++) {
        comms::cLog::Message(i < InRoot ? "InRoot: %s" : "InDock: %s", NameOf(List[i]));
    }
    // Entries that cannot be detached are dropped, so they are neither hung into a new header nor
    // deleted below. The index advances only when the entry stays, because RemoveAt moves the next
    // one into its place.
    for (int i = 0; i < List.Count();) {
        if (List[i]->RemoveFromParent()) {
            i++;
        } else {
            List.RemoveAt(i);
        }
    }
    RestoreToDock(RootDock, List);
    // Only unclaimed panels are left. For example, with two live panels of one name and a single
    // saved tab, the first is reused and the second is deleted here.
    for (int i = 0; i < List.Count(); i++) {
        comms::cLog::Message("Deleted: %s", NameOf(List[i]));
        BaseWidget::ClearImportantWidget(List[i]);
        delete List[i];
    }
    List.Free();
    RootDock->_setup_positions();
    PrintStat("Restore4");
}

namespace {
// Format must hold exactly one integer field, filled with the current page. The result lies in a
// static buffer that the next call overwrites, so it has to be used or copied at once.
const char *PagePath(const char *Format) {
    static char Buf[64];
    std::snprintf(Buf, sizeof Buf, Format, BasicTool::CurrentPage);
    return Buf;
}
// The work-folder file of Name. Without a work folder (a data folder was given) the name
// stays relative, and it goes to the write folder rather than wherever the program started.
comms::cStr WorkFile(const char *Name) {
    const char *Path = GetSafeFolder(Name);
    return comms::cIO::PathIsAbsolute(Path) ? comms::cStr(Path) : comms::cIO::ResolveWritePath(Path, true);
}
} // namespace

// Gives the path StoreLayout and RestoreLayout use, but for a chosen page: 3 gives
// "Temp/page_3.xml" in the work folder.
comms::cStr PageLayoutFile(int Page) {
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "Temp/page_%d.xml", Page);
    return WorkFile(Buf);
}

// Saves the current page's layout: the dock tree, the names of visible panels in floating headers
// (Pops) and the placements with EnableTopmost set (wps). False means the file could not be
// written, which is logged.
bool StoreLayout() {
    RegisterDockLayoutClasses();
    DocksLayout L;
    L.CollectDocksInfo();
    if (BaseWidget *Root = UiShellHooks::Root()) {
        for (int i = 0; i < Root->SubWidgets.Count(); i++) {
            DockableHeader *h = dynamic_cast<DockableHeader *>(Root->SubWidgets[i]);
            if (h == nullptr || !h->IsVisible()) {
                continue;
            }
            for (int k = 0; k < h->SubWidgets.Count(); k++) {
                BaseWidget *c = h->SubWidgets[k];
                if (c != nullptr && c->IsVisible() && !c->Name.IsEmpty()) {
                    AddName(L.Pops, NameOf(c));
                }
            }
        }
    }
    for (int i = 0; i < AppOptions::WPos.Count(); i++) {
        WindowPos *p = AppOptions::WPos[i];
        if (p != nullptr && p->EnableTopmost) {
            if (WindowPos *n = Append(L.wps)) {
                CopyPos(*p, *n);
            }
        }
    }
    const comms::cStr Path = WorkFile(PagePath("Temp/page_%d.xml"));
    if (!L.WriteToFile(Path.ToCharPtr())) {
        comms::CoreError("Dock layout: cannot write \"%s\"", Path.ToCharPtr());
        return false;
    }
    return true;
}

void RestoreLayout() {
    RegisterDockLayoutClasses();
    DocksLayout L;
    comms::cStr Read = WorkFile(PagePath("Temp/page_%d.xml"));
    L.SafeReadFromFile(Read.ToCharPtr());
    if (L.SubDocks.Count() == 0) {
        // Drops whatever the first file did set, such as wps, so that it does not mix with the
        // preset.
        L.reset_class(&L);
        Read = comms::cIO::ResolveReadPath(PagePath("ToolsPresets/page_%d.xml"));
        L.SafeReadFromFile(Read.ToCharPtr());
    }
    const comms::cStr Prev = WorkFile(PagePath("Temp/Prev/page_%d.xml"));
    // Copies the file the layout came from, the page's own or the preset, before RestoreDocks
    // changes anything.
    __copyfile(Read.ToCharPtr(), Prev.ToCharPtr(), false);
    L.RestoreDocks();
}

// Works while the keys 17, 18 and 16 (Ctrl, Alt and Shift) are held together: S writes the dock
// tree to one file shared by all pages, L restores it. The keys are polled, so each call repeats
// the action while they stay down.
void TestLayoutStoring() {
    if (_KEY(17) == 0 || _KEY(18) == 0 || _KEY(16) == 0) {
        return;
    }
    if (_KEY('S') != 0) {
        RegisterDockLayoutClasses();
        DocksLayout L;
        // Only the dock tree is collected; wps stays empty. Restoring such a file therefore hides
        // the floating headers that are not modal and shows none of them again.
        L.CollectDocksInfo();
        const comms::cStr Path = comms::cIO::ResolveWritePath("ToolsPresets/dockinfo.xml", true);
        if (!L.WriteToFile(Path.ToCharPtr())) {
            comms::CoreError("Dock layout: cannot write \"%s\"", Path.ToCharPtr());
        }
    }
    if (_KEY('L') != 0) {
        RegisterDockLayoutClasses();
        DocksLayout L;
        L.SafeReadFromFile(comms::cIO::ResolveReadPath("ToolsPresets/dockinfo.xml").ToCharPtr());
        L.RestoreDocks();
    }
}
