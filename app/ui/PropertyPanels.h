// Property panels built from reflected objects: CreateControlWithBaseClass makes the widgets
// that show and edit one reflected value, or one row per editable member of an object, and
// the fingerprints with which callers notice that an object changed and rebuild its panel.
//
// What a member gets is decided by its class name and by marks at the start of its view:
// "%" shows a float through the measure scale, "#" gives no hint, "~" is dropped, "*" aligns a
// separator label left, "$" leaves the label empty, "!" leaves it empty and shows the value
// read-only, "^" shows the value read-only. "::N" in a boolean's view puts its check box into
// radio group N; a "Delimiter" whose view is a number lays the following members out in one
// row; "@MENU <key>" ... "@ENDMENU" gathers the members between into a hover menu.
//
// Every edit goes back to the object through callbacks of the binding layer (ButtonManager),
// made through PropertyPanelHooks::Bind; the panel itself keeps no state between calls. The created widgets
// belong to the parent (the views they keep point at the members' registered names, which
// live for the process). Main thread only.
#pragma once

#include "app/render/Rct.h"

#include <cstdint>

class BaseClass;
class BaseWidget;
class WBaseCallback;

// The callbacks of the binding layer a panel attaches, named after the binding members they
// run. Arguments, in order: owner, cls, data, extra and view for the edits that notify the
// owner; cls, data, extra for the guarded string and function calls; data alone for the
// texture, font and colour fields; the folder node alone for the folder-tree commands.
enum class PanelCall : int {
    AssignBtMessage,
    AssignFloatBtMessage,
    AssignTexName,
    AssignFontName,
    AssignBtColor,
    MouseOver,
    OnPenPaint,
    OnBoolPaint,
    DrawNode,
    DrawNodeB,
    OnBoolClick,
    OnChange,
    TypeMessage,
    TypeFloatMessage,
    CallFunction,
    SelectColor,
    SelectFont,
    SelectTexture,
    CancelTexture,
    FindFile,
    ClearStr,
    DropFile,
    OpenFile,
    OpenFolder,
    ClickTree,
    FileClick,
    RemoveSubFolder,
    AddNewSubFolder,
    AddSubObject,
    AddExFolder,
    OnStartDrag,
    OnEndDrag,
    OnAcceptDrag,
};

// What the panels need of the layers that are built on them; installed at start-up.
struct PropertyPanelHooks {
    // A new callback record (a widget callback, released by the widget it is given to) that
    // runs Call with the arguments A..E (unused ones 0); null leaves the widget without it.
    // Default: the member of BMG (ButtonManager.h) that Call names.
    static WBaseCallback *(*Bind)(PanelCall Call, intptr_t A, intptr_t B, intptr_t C, intptr_t D, intptr_t E);
    // Adds the navigation buttons (Size x Size each, from (x, y) rightwards) that steer
    // Acceptor. Default: nothing.
    static void (*CreateNavigation)(BaseWidget *Parent, int x, int y, int Size, void *Acceptor);
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

// The extra data of a "CtrlFSlider" member; Unused is kept for the record's layout.
struct CtrlFSliderParams {
    float Min = 0, Max = 1, Unused = 0, VisibleScale = 1;
    uint8_t Reciprocal = 0;
};
// The extra data of a "CtrlISlider" member.
struct CtrlISliderParams {
    int Min = 0, Max = 1, Unused = 0;
};

// Makes the widgets of one value (see the top of this file) as sub-widgets of Parent in Rect
// (x, y, w, h in the tree's pixels, y down); on return Rect.h is the height used and some
// values change Rect.x and Rect.w (icons answer their own width). View may carry marks; Owner
// is the object holding the value (null for a value on its own); Cls null makes nothing
// (height 0). For an object whose class is not its own storage nothing is made and Rect is
// left as it came.
void CreateControlWithBaseClass(BaseWidget *Parent, Rct &Rect, const char *View, BaseClass *Owner, BaseClass *Cls,
                                void *Data, void *Extra);

// The layout fingerprint of a reflected value: the members and elements shown and where they
// are stored (moving or re-creating a member changes it). 32-bit sums that wrap. 0 for null.
int GetClassHW(BaseClass *Cls, void *Data);
// The same over the editable elements only.
int GetClassHW2(BaseClass *Cls, void *Data);
// The content fingerprint of Obj's saved text: the sum of (i + 1) x byte i (signed bytes),
// wrapping in 32 bits. 0 for null.
int GetClassHash(BaseClass *Obj);

// Makes the message boxes show an object's members with these panels and watch them through
// GetClassHW.
void PropertyPanels_InstallHooks();
