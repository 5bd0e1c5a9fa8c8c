// Message boxes and small dialogs: a framed box with an optional caption bar, icon, wrapped
// message, panel of an object's members or extra widget, and a row of buttons; shown modally
// (the caller waits while frames go on) or left open. Main thread only.
//
// The box type's low byte picks the icon (0 none; 1, 2, 3 the cells 53, 54, 0 of the base icon
// sheet in a column 32, 40 or 64 pixels wide; others no icon, no column); the bit
// MessageBoxNoKeys switches Enter and Escape off. Button ids: the base number plus 1, 2, ...
#pragma once

#include "app/reflection/ClassArray.h"
#include "app/reflection/DString.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

class BaseClass;
class BaseWidget;
class FrameWidget;

constexpr unsigned MessageBoxNoKeys = 0x100;

// What the boxes need of the layers above and of the binding layer; installed at start-up.
struct MessageBoxHooks {
    // Fills Panel with the controls of Object in a rectangle Width wide at (4, 0) and sets
    // Panel's height to what they take. Default: no controls, height 0.
    static void (*CreateObjectControls)(BaseWidget *Panel, BaseClass *Object, int Width);
    // The fingerprint of Object's member values. Default 0 (never changes).
    static int (*ObjectHash)(BaseClass *Object);
    // The shared result: the id of the button pressed last, 0 none, -2 asks an open non-modal
    // box to close. Default: a variable of this file.
    static int *(*Result)();
    // A button was pressed: the result becomes Id, Box leaves the active widgets and OnPress,
    // when set, is called with Id. Default does exactly that.
    static void (*Press)(int Id, BaseWidget *Box, void (*OnPress)(int));
    // Fills Container with the colour picker editing Rgba (components 0..1 in the order blue,
    // green, red, alpha), in the options' picking mode and picker kind. Default: nothing.
    static void (*CreateColorPicker)(BaseWidget *Container, float *Rgba);
    // Stores the picking mode and picker kind chosen back in the options. Default: nothing.
    static void (*KeepPickerChoice)();
    // Called before every frame of a modal loop with the box on screen; tests answer boxes
    // here. Null by default.
    static void (*OnModalFrame)(BaseWidget *Box);
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

// The standard button lists, filled with the texts of their keys on first use.
struct StdButtons {
    static ClassArray<_str> &Ok();
    static ClassArray<_str> &OkCancel();
    static ClassArray<_str> &YesNo();
    static ClassArray<_str> &OkNoShow();
    static ClassArray<_str> &SaveExitCancel();
    static ClassArray<_str> &SaveContinueCancel();
    static ClassArray<_str> &OkApplyCancel();
    static ClassArray<_str> &OkApplyUndoCancel();
    static ClassArray<_str> &OkApplySaveLoadCancel();
    static ClassArray<_str> &CancelHideNext();
    static ClassArray<_str> &CancelShowNext();
    static ClassArray<_str> &CancelNext();
};
// Fills (again) every standard list with the current language's texts.
void InitStdButtons();

// The modal box on screen; null when none.
extern BaseWidget *GlobalModalMsgBoxPtr;
// Called once a frame by the modal loop with GlobalFNParam; null for none.
extern void (*GlobalFN)(int);
extern int GlobalFNParam;
// The object of the modal box and its fingerprint when last compared.
extern BaseClass *CurBCC;
extern int PrevHV;

// A new box, not yet shown; null (logged) when Buttons is empty.
FrameWidget *CreateMessageBox(const char *Message, const char *Caption, ClassArray<_str> &Buttons, unsigned Type,
                              BaseClass *Object, BaseWidget *Extra, int BaseNumber, void (*OnPress)(int));
// Shows the box and waits: the id of the pressed button (1 for the first); 0 when the program
// is ending, when the box has no buttons, or when no window can show it. The last argument is
// not used.
int ShowModalMessageBox(const char *Message, const char *Caption, ClassArray<_str> &Buttons, unsigned Type,
                        BaseClass *Object, BaseWidget *Extra, void (*EachFrame)(int), int Unused);
// How many ShowModalMessageBox calls are waiting for their box right now (nested boxes
// count each). The frames such a box runs are not the user's: tools do no work in them.
int ModalBoxDepth();
// Shows the box without waiting; the address of the result, which becomes the pressed id.
// Null when the box has no buttons.
int *ShowNormalMessageBox(const char *Message, const char *Caption, ClassArray<_str> &Buttons, unsigned Type,
                          BaseClass *Object, BaseWidget *Extra);
// A non-modal box of the keys' texts with CancelNext, 85 pixels from the top.
int *ShowWizardBox(const char *MessageKey, const char *CaptionKey, BaseClass *Object, BaseWidget *Extra,
                   void (*OnPress)(int));
// Draw callback of the non-modal boxes: a result of -2 becomes 0 and Box is destroyed.
bool AutoCloseMB(BaseWidget *Box);
// The end condition of the modal loop.
bool WhenEndModalCycle();

// Yes (true) or No / Escape (false).
bool Ask(const char *MessageKey, const char *CaptionKey);
// One button per key of Keys, ended by an empty string; the 1-based index pressed, 0 (logged)
// for a list without keys.
int AskPoly(const char *MessageKey, const char *CaptionKey, const char **Keys);
int ShowInfoMsg(const char *MessageKey);
// The texts as given, one literal "Ok".
void ShowInfoBox(const char *Message, const char *Caption);
// A box of the keys' texts with a one-line entry holding Text, at most MaxLength bytes; true
// with Text replaced when "Ok" was pressed, Text unchanged otherwise.
bool PleaseEnterString1(const char *MessageKey, const char *CaptionKey, DString &Text, int MaxLength);
// The same for a buffer of MaxLength bytes (the terminator included).
bool PleaseEnterString1(const char *MessageKey, const char *CaptionKey, char *Buffer, int MaxLength);
// Lets the user pick a colour (0xAARRGGBB); true with Color changed when confirmed.
bool ShowColorPickerDialog(unsigned &Color);
// The colour picker's container for a viewport Height pixels high: width, height.
void ColorPickerSize(int Height, int &Width, int &ContainerHeight);

// Makes these boxes the ones the settings, the render-system adapter and the UV-set question
// show.
void MessageBoxes_InstallHooks();
