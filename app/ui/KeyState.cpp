/*
 * Answers questions about keys, modifiers and the cursor by translating between virtual keys and
 * engine codes. InitWinCodes must run first: it fills WinCodes (code to key) and its inverse
 * WinCodesInv, and until then the key queries report every key as up. Down is the common path from
 * a virtual key to the engine's state, and the modifier functions build on it. Key names come from
 * one fixed table, searched in both directions, which also feeds the hotkey labels and the
 * "KEYCODES" list.
 */
#include "app/ui/KeyState.h"
#include "comms/core/cHookRegistry.h"

#include "app/reflection/Enumerator.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/WidgetRouting.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
bool NoFlag() { return false; }
// -1 rather than 0, because _NAVY counts an action of 0 or more as navigation.
int NoAction() { return -1; }
int NoDrag() { return 0; }
// The tree's own routing of a message.
bool RouteToWidgets(unsigned Message, uintptr_t Param) {
    tagMSG Msg;
    Msg.message = int(Message);
    Msg.wParam = uint32_t(Param);
    return Widgets::ProcessWindowsMessages(Msg);
}
void NoSnap(comms::cVec2 &) {}
} // namespace

#define PELM_UI_KEY_HOOKS_ENTRIES(X, T)                \
    X(T, PenDistortion, NoFlag, Hook)                  \
    X(T, NaviAction, NoAction, Hook)                   \
    X(T, ViewerDragMode, NoDrag, Hook)                 \
    X(T, ProcessWindowsMessages, RouteToWidgets, Seam) \
    X(T, SnapGrid2D, NoFlag, Hook)                     \
    X(T, SnapOriginalVerts, NoFlag, Hook)              \
    X(T, SnapToGrid, NoSnap, Hook)                     \
    X(T, SnapToOrivVerts, NoSnap, Hook)
PELM_HOOK_TABLE(UiKeyHooks, PELM_UI_KEY_HOOKS_ENTRIES)

comms::cList<int> WinCodes;
comms::cList<int> WinCodesInv;

namespace {

struct KeyName {
    int VK;
    const char *Name;
};

// Order matters where a key or name occurs twice, since both searches stop at the first match. Key
// 188 is named "<", although "," also leads back to 188; key 8 is "BACK", not "Back".
const KeyName Names[] = {
    {0x30, "0"}, {0x31, "1"}, {0x32, "2"}, {0x33, "3"}, {0x34, "4"}, {0x35, "5"}, {0x36, "6"}, {0x37, "7"},
    {0x38, "8"}, {0x39, "9"}, {0x41, "A"}, {0x42, "B"}, {0x43, "C"}, {0x44, "D"}, {0x45, "E"}, {0x46, "F"},
    {0x47, "G"}, {0x48, "H"}, {0x49, "I"}, {0x4A, "J"}, {0x4B, "K"}, {0x4C, "L"}, {0x4D, "M"}, {0x4E, "N"},
    {0x4F, "O"}, {0x50, "P"}, {0x51, "Q"}, {0x52, "R"}, {0x53, "S"}, {0x54, "T"}, {0x55, "U"}, {0x56, "V"},
    {0x57, "W"}, {0x58, "X"}, {0x59, "Y"}, {0x5A, "Z"}, {13, "ENTER"}, {27, "ESC"}, {0x60, "NUM0"},
    {0x61, "NUM1"}, {0x62, "NUM2"}, {0x63, "NUM3"}, {0x64, "NUM4"}, {0x65, "NUM5"}, {0x66, "NUM6"},
    {0x67, "NUM7"}, {0x68, "NUM8"}, {0x69, "NUM9"}, {0x70, "F1"}, {0x71, "F2"}, {0x72, "F3"}, {0x73, "F4"},
    {0x74, "F5"}, {0x75, "F6"}, {0x76, "F7"}, {0x77, "F8"}, {0x78, "F9"}, {0x79, "F10"}, {34, "PGDN"},
    {33, "PGUP"}, {36, "HOME"}, {35, "END"}, {45, "INS"}, {107, "NUM+"}, {109, "NUM-"}, {106, "NUM*"},
    {111, "NUM/"}, {188, "<"}, {190, ">"}, {191, "?"}, {122, "F11"}, {123, "F12"}, {192, "`~"}, {32, "SPACE"},
    {8, "BACK"}, {19, "PAUSE"}, {46, "DELETE"}, {219, "["}, {221, "]"}, {186, ";"}, {222, "'"}, {188, ","},
    {190, "."}, {191, "/"}, {37, "Left"}, {39, "Right"}, {38, "Up"}, {40, "Down"}, {91, "LWin"}, {92, "RWin"},
    {93, "App"}, {164, "LMemu"}, {165, "RMenu"}, {9, "Tab"}, {8, "Back"}, {189, "-"}, {187, "+"}, {1, "LMB"},
    {2, "RMB"}, {4, "MMB"}, {17, "CTRL"}, {18, "ALT"}, {16, "SHIFT"},
};
static_assert(sizeof Names / sizeof Names[0] == 103, "the key-name table has 103 pairs");

bool Down(int VK) {
    const int Code = GetCodeByVK(VK);
    // An unmapped key gives -1 and counts as up, without asking the engine.
    return Code >= 0 && comms::cInput::IsDown(Code);
}

// Both label forms share this one buffer, so a "[...]" label is lost when a quoted one is made.
// For key 0x53 with Flags2 0x140 (Ctrl 0x100 plus Shift 0x40) the result is "[CTRL+SHIFT+S]".
char *MakeLabel(int HotKey, unsigned Flags2, const char *Open, const char *Close) {
    static char Buf[128];
    Buf[0] = 0;
    if (HotKey == 0) {
        return Buf;
    }
    std::snprintf(Buf, sizeof Buf, "%s%s%s%s%s%s", Open, (Flags2 & HotKeyCtrl) ? "CTRL+" : "",
                  (Flags2 & HotKeyAlt) ? "ALT+" : "", (Flags2 & HotKeyShift) ? "SHIFT+" : "",
                  GetKeyName((unsigned short)HotKey), Close);
    return Buf;
}

} // namespace

// A key's position in WinCodes is its engine code, so the order of these groups must not change.
// Enter follows 13 fixed keys, 10 digits and 16 entries of Middle, which makes it code 39; the
// mouse buttons close the list at 93 to 95.
void InitWinCodes() {
    static const int Fixed[] = {27, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B};
    WinCodes.Clear();
    for (int v : Fixed) {
        WinCodes.Add(v);
    }
    for (int d = 0x30; d <= 0x39; d++) {
        WinCodes.Add(d);
    }
    static const int Middle[] = {189, 187, 8, 9, 20, 45, 46, 36, 35, 33, 34, 38, 40, 37, 39,
                                 220, 13, 219, 221, 186, 222, 188, 190, 191, 16, 17, 18, 32, 192};
    for (int v : Middle) {
        WinCodes.Add(v);
    }
    for (int l = 0x41; l <= 0x5A; l++) {
        WinCodes.Add(l);
    }
    for (int n = 0x60; n <= 0x69; n++) {
        WinCodes.Add(n);
    }
    static const int Tail[] = {0x6B, 0x6D, 0x6A, 0x6F, 0x6E, 1, 2, 4};
    for (int v : Tail) {
        WinCodes.Add(v);
    }
    WinCodesInv.Clear();
    // 256 slots, one for each byte value, start as unmapped; the loop then fills in the keys that
    // WinCodes holds.
    WinCodesInv.Add(-1, 256);
    for (int i = 0; i < WinCodes.Count(); i++) {
        WinCodesInv[WinCodes[i]] = i;
    }
}

int GetCodeByVK(int VK) {
    // Hotkeys come from option files: any int may arrive here.
    if (VK < 0 || VK > 254 || WinCodesInv.Count() < 256) {
        return -1;
    }
    return WinCodesInv[VK];
}

int GetVKByCode(int Code) {
    if (Code < 0 || Code > 95 || Code >= WinCodes.Count()) {
        return -1;
    }
    return WinCodes[Code];
}

int _KEY(int VK) { return Down(VK) ? 1 : 0; }

int _SHIFT() {
    // Keeps Shift in force through a drag: once a call has seen Shift and the left button down
    // together, later calls answer 1 after Shift is let go, until the button is released too.
    // Shift pressed and released before the button leaves stick false. The state advances only
    // when this function is called.
    static bool stick = false;
    if (Down(16)) {
        stick = Down(1);
        return 1;
    }
    if (Down(1)) {
        return stick ? 1 : 0;
    }
    stick = false;
    return 0;
}

int _SHIFT1() { return _KEY(16); }
int _CTRL() { return _KEY(17); }
int _ALT() { return _KEY(18); }

int _SPECIALNAVI() { return Widgets::lPressed && UiKeyHooks::PenDistortion() ? 1 : 0; }

int _NAVY() {
    // Alt counts as navigation only when the pen, the navigation system and the viewer's drag all
    // report nothing.
    if (_SPECIALNAVI() || UiKeyHooks::NaviAction() >= 0 || UiKeyHooks::ViewerDragMode() != 0) {
        return 1;
    }
    return _ALT();
}

int _PENTWEAK() {
    const int a = UiKeyHooks::NaviAction();
    // The range includes 19, so whenever _ROTTWEAK answers 1 this does too.
    return a >= 16 && a <= 22 ? 1 : 0;
}

int _ROTTWEAK() { return UiKeyHooks::NaviAction() == 19 ? 1 : 0; }

char *GetKeyName(unsigned short VK) {
    for (const KeyName &k : Names) {
        if (k.VK == VK) {
            // The cast only fits the return type; the text is a literal and must not be written
            // to.
            return const_cast<char *>(k.Name);
        }
    }
    static char Empty[1] = {0};
    return Empty;
}

int GetKeyByName(char *Name) {
    if (Name == nullptr) {
        return 0;
    }
    for (const KeyName &k : Names) {
        if (std::strcmp(k.Name, Name) == 0) {
            return k.VK;
        }
    }
    return 0;
}

void CreateHotkeyEnum() {
    Enumerator *e = ENUM.Get("KEYCODES");
    // A list that already has entries is left alone, so a second call adds no duplicates.
    if (e == nullptr || e->GetAmount() != 0) {
        return;
    }
    for (int v = 0; v < 255; v++) {
        const char *n = GetKeyName((unsigned short)v);
        // Keys without a name share the text "key_" and differ only by their value.
        e->Add(n[0] != 0 ? n : "key_", (unsigned)v);
    }
}

char *GetHotKeyHelper(int HotKey, unsigned Flags2) { return MakeLabel(HotKey, Flags2, "[", "]"); }
char *GetHotKeyHelperQ(int HotKey, unsigned Flags2) { return MakeLabel(HotKey, Flags2, "'", "'"); }

bool ProcessSyskey(int Key) {
    if (Key >= 'a' && Key <= 'z') {
        // Letters are mapped in virtual-key numbers as capitals: 'a' (97) becomes 65.
        Key -= 'a' - 'A';
    }
    return UiKeyHooks::ProcessWindowsMessages(100, (uintptr_t)Key);
}

int GetCursorPos2(POINT *p) {
    const comms::cVec2 m = comms::cInput::GetMousePosition();
    int H = 0;
    if (comms::cRender::s_Viewer != nullptr) {
        const comms::cRect &V = comms::cRender::s_Viewer->m_State.Viewport;
        H = (int)(V.Bottom - V.Top);
    }
    p->x = (long)(int)m.x;
    // Flips the engine's upward y: in a viewport 600 high, an engine y of 590 becomes 10. Without
    // a viewer H stays 0, and the result is the negated y.
    p->y = (long)(int)((float)H - m.y);
    return 1;
}

int GetCursorPos2A(POINT *p) { return GetCursorPos2(p); }

int GetCursorPos2S(comms::cVec2 &p) {
    POINT q;
    GetCursorPos2(&q);
    p.x = (float)q.x;
    p.y = (float)q.y;
    // The grid snap comes first, so with both switches on the vertex snap starts from the point
    // already moved to the grid.
    if (UiKeyHooks::SnapGrid2D()) {
        UiKeyHooks::SnapToGrid(p);
    }
    if (UiKeyHooks::SnapOriginalVerts()) {
        UiKeyHooks::SnapToOrivVerts(p);
    }
    return 1;
}
