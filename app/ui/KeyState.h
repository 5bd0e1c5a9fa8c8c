// Key state and hotkey names in PC virtual-key numbers (8 Backspace, 13 Enter, 16 Shift,
// 17 Ctrl, 18 Alt, 0x30.. digits, 0x41.. letters, 0x70.. F1.., 1/2/4 the mouse buttons),
// translated to and from the engine's key codes; the cursor in the tree's coordinates (y
// down from the top of the viewer).
//
// Pens, navigation, snapping and the free viewer's drag belong to higher layers and are reached
// through UiKeyHooks, whose defaults say "nothing happening"; the tree's message routing is
// the widget tree's own.
// Main thread only.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cVec2.h"

#include <cstdint>

struct POINT {
    long x;
    long y;
};

struct UiKeyHooks {
    // The pen's distortion mode is on and a pen or pattern is current. Default false.
    static bool (*PenDistortion)();
    // The navigation system's current event action, -1 when none. Default -1.
    static int (*NaviAction)();
    // The free viewer's camera drag mode, 0 when none. Default 0.
    static int (*ViewerDragMode)();
    // The tree's message routing (message code, parameter); true when consumed. Default: the
    // widget tree's own (Widgets::ProcessWindowsMessages); tests replace it to watch the routing.
    static bool (*ProcessWindowsMessages)(unsigned Message, uintptr_t Param);
    // Snapping switches and snaps of the options and shell. Defaults: off, no change.
    static bool (*SnapGrid2D)();
    static bool (*SnapOriginalVerts)();
    static void (*SnapToGrid)(comms::cVec2 &Point);
    static void (*SnapToOrivVerts)(comms::cVec2 &Point);
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

extern comms::cList<int> WinCodes;
extern comms::cList<int> WinCodesInv;

// Builds WinCodes and WinCodesInv (the pre-init hook).
void InitWinCodes();
// The engine code of a virtual key; -1 for a negative key, above 254 or unmapped.
int GetCodeByVK(int VK);
// The virtual key of an engine code; -1 outside 0..95.
int GetVKByCode(int Code);

int _KEY(int VK);
int _SHIFT();
int _SHIFT1();
int _CTRL();
int _ALT();
int _SPECIALNAVI();
int _NAVY();
int _PENTWEAK();
int _ROTTWEAK();

// The name of a key ("" when it has none); a static text.
char *GetKeyName(unsigned short VK);
// The key of the first entry with exactly that name; 0 when none.
int GetKeyByName(char *Name);
// Fills the "KEYCODES" list (only when empty) with the 255 keys' names.
void CreateHotkeyEnum();

// Modifier bits of a widget's Flags2.
enum : unsigned { HotKeyShift = 0x40, HotKeyAlt = 0x80, HotKeyCtrl = 0x100 };
// "[CTRL+ALT+SHIFT+name]" for a hotkey with its Flags2 bits; "" for key 0. The Q form puts the
// label between single quotes. A static buffer that the next call overwrites.
char *GetHotKeyHelper(int HotKey, unsigned Flags2);
char *GetHotKeyHelperQ(int HotKey, unsigned Flags2);

// Routes a key-down message (a..z as A..Z) through the tree.
bool ProcessSyskey(int Key);

int GetCursorPos2(POINT *p);
int GetCursorPos2A(POINT *p);
int GetCursorPos2S(comms::cVec2 &p);
