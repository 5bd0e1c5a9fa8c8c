// ButtonManager: the binding layer between the widgets of property panels and the reflected
// members they show. Widgets carry wpcallback<ButtonManager> records on the one global
// instance BMG, with the member's owner, class, storage, extra data and view as arguments;
// these functions format a value into the widget being drawn (BaseWidget::CurrentWidget),
// change it on a click, a typed entry, a drop or a chooser, run reflected functions, manage
// the folder trees of the object browser and tell the owner about every change
// (OnChangeMember). Message boxes report their pressed button through it too.
//
// Every operation on a value first checks that the storage still holds an object of the
// member's class (CheckValidBC, and chkstr for strings); storage that fails is left alone.
// A value its class refuses to load after an edit gets its previous text back. Texts are
// dynamic strings: no length is cut on the way in or out. Main thread only.
#pragma once

#include "app/reflection/DString.h"

#include <cstddef>
#include <cstdint>

class BaseClass;
class BaseWidget;
class BasicFileDialog;
namespace comms {
class cStr;
}

// What the bindings need of the layers above this folder; installed at start-up.
struct ButtonManagerHooks {
    // Factor from stored lengths to the units shown for "%" members. Default 1.
    static float (*MeasureScale)();
    // The folder remembered under Key replaces Folder; a key met for the first time keeps
    // Folder's text as its value. Default: Folder unchanged.
    static void (*RememFolderState)(const char *Key, DString &Folder);
    // Remembers Folder under Key. Default: nothing.
    static void (*MemFolderState)(const char *Key, const DString &Folder);
    // Shows Dialog starting in Folder; true when a file was chosen (its path in the dialog),
    // Folder then holding the chosen file's folder. Default: the dialog's own Show.
    static bool (*ShowFileDialog)(BasicFileDialog &Dialog, DString &Folder);
    // The texture of the two lock icons, locked first. Default -1 (nothing drawn).
    static int (*GetLocks)();
    // Appends Prefix + extension + Suffix for every mesh codec that reads files, without the
    // final Suffix; false (Buffer unchanged) when it would not fit in Size bytes. Default:
    // appends nothing.
    static bool (*AddCodecsStringImport)(char *Buffer, std::size_t Size, const char *Prefix, const char *Suffix);
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

// The open dialog of every importable mesh format (default extension "obj"), its folder kept
// under "OPENOBJ" in Folder; true with the path in Chosen when a file was chosen.
bool ChooseMeshFile(DString &Folder, comms::cStr &Chosen);

// Whether Data still holds an object of class Cls: always true for a class that is neither
// directly castable nor "_str"; otherwise true when Data's first machine word (its virtual
// table) is Cls's, so Data must hold at least one machine word. False for a null class or
// storage.
bool CheckValidBC(BaseClass *Cls, void *Data);
// Whether Data holds a _str. False for null.
bool chkstr(void *Data);

// Value with its thousands grouped by blanks ("-1 234 567"); Out holds at least 16 bytes.
void ConvTo3DIG(int Value, char *Out);

// The path the system open command gets for Text (a file or folder named in a member, with
// either separator): absolute when the file hub can make it so, "/" separators, "./" before
// a relative path starting with "-"; with FolderPart only its folder. False (logged) for an
// empty text or one naming nothing that exists (FolderPart: no folder).
bool SystemOpenPath(const char *Text, bool FolderPart, DString &Path);

class ButtonManager {
public:
    // The id of the message-box button pressed last; 0 none, -2 asks an open non-modal box
    // to close. The message boxes read and reset it.
    int PressedButton = 0;

    // ---- draw callbacks: work on BaseWidget::CurrentWidget, answer false
    // A text widget shows the value: integers grouped by thousands, strings cut from the
    // front to the widget width - 8 with the whole value leading the hint while cut, others
    // as their saved text.
    bool AssignBtMessage(intptr_t Cls, intptr_t Data, intptr_t Extra);
    // The value times the measure scale, "%f".
    bool AssignFloatBtMessage(intptr_t Cls, intptr_t Data, intptr_t Extra);
    // The text of "SEL_TEXTURE" for id -1, else the texture's file name.
    bool AssignTexName(intptr_t Data);
    bool AssignFontName(intptr_t Data);
    // The widget's colour becomes the 32-bit colour at Data.
    bool AssignBtColor(intptr_t Data);
    // White while the pointer is over the widget, else 0x90FFFFFF.
    bool MouseOver();
    // A pressure button: flat while the byte flag at Data is set, its icon showing it.
    bool OnPenPaint(intptr_t Data, intptr_t Unused);
    // A boolean icon of Kind 0 (lock), 1 (visibility) or 2 (voxel or surface).
    bool OnBoolPaint(intptr_t Data, intptr_t Kind);
    // Tree expanders: a plus while closed, a minus while open. Owner is a FolderRoot.
    bool DrawNode(intptr_t Owner);
    bool DrawNodeB(intptr_t Data);

    // ---- click and change callbacks
    // Flips the byte at Data and notifies Owner. True.
    bool OnBoolClick(intptr_t Owner, intptr_t Cls, intptr_t Data, intptr_t Extra, intptr_t View);
    // Notifies Owner and Owner's parent; nothing without an owner. True.
    bool OnChange(intptr_t Owner, intptr_t Cls, intptr_t Data, intptr_t Extra, intptr_t View);
    // One-line entry of the value at the current widget's centre; the accepted text is
    // loaded (the old one back when refused), a cancelled entry changes nothing; Owner is
    // notified either way. True.
    bool TypeMessage(intptr_t Owner, intptr_t Cls, intptr_t Data, intptr_t Extra, intptr_t View);
    // The same through the measure scale.
    bool TypeFloatMessage(intptr_t Owner, intptr_t Cls, intptr_t Data, intptr_t Extra, intptr_t View);
    // Runs a function member. False.
    bool CallFunction(intptr_t Cls, intptr_t Data, intptr_t Extra);
    bool SelectColor(intptr_t Data);
    bool SelectFont(intptr_t Data);
    // A texture file chosen in a dialog becomes the id at Data. True.
    bool SelectTexture(intptr_t Data);
    // The id at Data becomes -1. True.
    bool CancelTexture(intptr_t Data);
    // A file dialog for the string at Data. Extra is the mask: "save:" + patterns gives a
    // save dialog, "load:" + patterns an open dialog (patterns "*.a;*.b", the first one's
    // extension the default), anything else an open dialog with the mask as its one filter.
    bool FindFile(intptr_t Cls, intptr_t Data, intptr_t Extra);
    // Empties the string at Data. True.
    bool ClearStr(intptr_t Cls, intptr_t Data, intptr_t Extra);
    // The file dropped last becomes the string at Data. True.
    bool DropFile(intptr_t Cls, intptr_t Data, intptr_t Extra);
    // Opens the named file, or its folder, with the desktop (SystemOpenPath). False.
    bool OpenFile(intptr_t Cls, intptr_t Data, intptr_t Extra);
    bool OpenFolder(intptr_t Cls, intptr_t Data, intptr_t Extra);

    // ---- folder trees of the object browser; Owner is a FolderRoot. Each re-reads the
    // browser's tree after a change, which may delete Owner.
    // A folder opens or closes. True.
    bool ClickTree(intptr_t Owner);
    // A file becomes the browser's choice. True.
    bool FileClick(intptr_t Owner);
    // Deletes a file at once, a folder (links in it removed as links) after the user agreed.
    bool RemoveSubFolder(intptr_t Owner);
    // A folder named by the user beside the file or inside the folder; a name holding "/",
    // "\" or ".." is refused. True.
    bool AddNewSubFolder(intptr_t Owner);
    // Copies a chosen mesh file into the folder; true when one was copied.
    bool AddSubObject(intptr_t Owner);
    // Copies every file of the chosen file's folder into the folder; true when one was chosen.
    bool AddExFolder(intptr_t Owner);

    // A message-box button: the result becomes Button, Box leaves the active widgets and
    // OnPress (a void (*)(int)), when given, gets Button. True.
    bool Press3(intptr_t Button, intptr_t Box, intptr_t OnPress);

    // ---- drag callbacks: Owner's own answers; the drop answers false without an owner or
    // without a dragged member.
    bool OnStartDrag(intptr_t Owner, intptr_t View);
    bool OnEndDrag(intptr_t Owner, intptr_t View);
    bool OnAcceptDrag(intptr_t Owner, intptr_t View);
};

extern ButtonManager BMG;

// Makes BMG the message boxes' result and button press.
void ButtonManager_InstallHooks();
