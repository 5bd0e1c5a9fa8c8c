// TextMenu: the menu of text lines. The menu widget is the trigger (over a menu-bar title or a
// line of another menu); its only child is the drop-down frame that holds the lines. The frame
// opens beside, below or above the trigger on a click or, for hover menus, after the pointer
// has rested on the trigger; it closes when the pointer has left both for a moment, when a
// line is clicked or when another menu of the same level opens. A named menu has a holder
// strip by which the frame is torn off: pinned, it stays open with a close box.
//
// The menu lays itself out every frame, so lines may be added, hidden or removed at any time.
// Removed lines are marked dead and deleted by the tree's next pass, so removing one from a
// callback or a routing walk is safe. Main thread only.
#pragma once

#include "app/ui/BaseWidget.h"

class DrawTexRect;
class FrameWidget;
class TextWidget;

class TextMenu : public BaseWidget {
public:
    TextMenu();
    // Placement: 0 left, 1 right, 2 above, 3 below the trigger. The name is seen by Init (a
    // named menu gets a holder) and cleared after it.
    TextMenu(int Placement, int Unused, const char *Name);
    ~TextMenu() override = default;
    PELM_CLASS_BASICS(TextMenu)
    void reset_class(void *Data) override;
    bool CheckDirectCasting() override { return true; }

    void Init();

    // A line showing Text (a "#" prefix shown without it and untranslated; a text starting
    // with a digit or holding a blank shown as given; anything else looked up as a key), with
    // the hint of the key Hint; into Container below its last child when given, else into the
    // frame. Null when memory ran out.
    TextWidget *AddLine(const char *Text, const char *Hint, BaseWidget *Container);
    void AddSeparator();
    // An empty widget named "Panel" for the caller to fill; null when memory ran out.
    BaseWidget *AddPanel();
    // A hover submenu over Line, with an arrow at the line's right end; null when memory ran
    // out or Line is null.
    TextMenu *AddSubmenu(TextWidget *Line, const char *Unused);
    // Removes the Index-th live child of the frame (marked dead, left out of the layout at
    // once); an index outside the frame's list does nothing.
    void DelLine(int Index);
    // Lays the frame out (lines, holder, close box, scroller).
    void SetupPositions();

    // Callback handlers (see Init for who registers which).
    bool ShowSubmenu(intptr_t Unused, intptr_t Forced);
    bool ShowOnClick();
    bool HideSubmenu(intptr_t Menu);
    bool CloseOnClick();
    void CloseMenu(intptr_t Frame);
    void __tmp__onStartMove(intptr_t Holder);
    bool OnDraw();
    bool DrawSel(intptr_t Line);
    bool DrawSep(intptr_t Frame);
    bool AlignSub(intptr_t Line);

    // Hides the unpinned frames of the other menus of this level under the shell's root.
    void HideAllThisLevelMenu();

    int Margin = 4;
    int Level = 0;
    int Placement = 3;
    int LineAlign = 0;
    int MaxFrameHeight = 1000;
    bool HasScroller = false;
    bool OpenOnClick = true;
    bool ShowHolder = true;
    bool IsTopMenu = false;
    FrameWidget *Frame = nullptr;
    bool FillParent = true;
    bool HoverHighlight = false;

    // A menu-bar menu was opened by a click: hovering another title opens its menu.
    static bool TopMenuActive;
};

// The 16 x 16 submenu arrow of Line, tinted with the font colour and deaf to clicks, added to
// Line; Line's own clicks are swallowed so that they do not close its frame. The caller keeps
// the arrow at the line's right end. Null (Line's clicks still swallowed) when memory ran out.
DrawTexRect *AddSubmenuArrow(TextWidget *Line);

// Walks the visible children of Widget: the frames of the TextMenus other than Menu with
// Menu's level are hidden unless pinned; pinned ones and every other child are searched deeper.
void HideMenuWorker(BaseWidget *Widget, TextMenu *Menu);
