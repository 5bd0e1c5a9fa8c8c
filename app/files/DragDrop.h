// Files dropped on the window become scene operations. The widget host offers the dropped path
// (Widgets::LastDroppedFile) to the widgets under the drop point, topmost first; the handlers
// here are their file-drop callbacks: one for the whole screen, which asks through a small drop
// menu, and one for each panel that takes files. Two more hooks answer a dropped address that
// names no picture and follow a download.
//
// Every handler holds PenInterface::FileCommandBusy while it runs, and takes nothing while a
// file command or another drop runs: the menu and the import dialogs run frames of their own.
// Main thread only.
#pragma once

#include <string>
#include <vector>

class BaseWidget;

// One line of the drop menu: its text key and action code.
struct DropEntry {
    const char *Key;
    int Code;
};

// The whole-screen menu's lines for Path on the tool page Page, in order (without "Cancel").
std::vector<DropEntry> DropMenuEntries(const char *Path, const char *Page, bool SceneHasVertices,
                                       bool VoxelObjectExists);

// Whether the path's extension (after the last dot of its last component) is one of List's
// pieces (split at blanks, commas, semicolons and tabs), case ignored.
bool CheckExtensions(const char *Path, const char *List);
// Whether the dropped file's extension is that of a mesh codec that can import.
bool DetectDropObject();
bool DetectDropPMB();
bool DetectDropPenPack();
bool DetectDropPen();
bool DetectDropPicture();

// The drop menu for the keys (split as CheckExtensions splits), with "Cancel" last: the chosen
// index, or -1 for "Cancel" and any answer that is not an entry. One key answers 0 at once.
int ShowDropMenu(const char *Entries);

// Imports or opens a dropped mesh or scene file. Mode: 0 per-pixel, 1 per-vertex, 2 reference.
void OpenDropObj(const char *Path, int Mode, bool Merge);

// The file-drop callbacks.
bool OnDropRef();
bool OnDropTextureLayer();
bool OnDropReference();
bool OnDropPen(int Kind);
bool OnDropMtl(int);
bool OnDropMask();
bool OnDropBg();

// The address hooks of the platform's drop: an address naming no picture, and the progress of
// a download (false stops it).
void Interface_OnUrl(const char *Text);
bool Interface_OnDownload(int Bytes);

// What the handlers call above or beside this folder. Defaults: the landed routines where they
// exist, else one log line. Tests install recording ones.
struct DragDrop_Services {
    // The menu's modal run: the chosen index (-1 Cancel). Default: the frame widget of buttons
    // under the interface root and the modal frame loop.
    static int (*RunMenu)(const std::vector<std::string> &Texts);
    // Called before every frame of the default menu's loop with the menu on screen; tests click
    // its buttons here. Null by default.
    static void (*OnMenuFrame)(BaseWidget *Menu);
    static void (*RunAction)(int Code, const char *Path);
    static void (*AddReferenceImage)(const char *Path);
    static void (*AddPenShape)(const char *Path);
    static void (*AddPenStrip)(const char *Path);
    static void (*UnpackPenPack)(int Kind, const char *Path);
    static void (*CreateMaterial)(const char *Path);
    static void (*AddMask)(const char *Path);
    static void (*MergeRetopoMesh)(const char *Path);
    static void (*MergeVoxelMesh)(const char *Path);
    // "SetAsBackground": false when the picture does not load.
    static bool (*SetBackground)(const char *Path);
    static void (*ShowMessage)(const char *TextKey);
    static void (*ShowProgress)(const char *Text);
    static bool (*LeftButtonDown)();
    static int (*NowMs)();
    // Also forgets the download clock's start, as at the start of the program.
    static void ResetAll();
};

// Installs the whole-screen handler, the pickers' and layers panel's handlers and, for the
// top library to put into the main services, nothing else (see Interface_OnUrl).
void DragDrop_InstallHooks();
