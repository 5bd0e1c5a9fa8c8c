// The navigation drags: a left press on a navigation button starts a drag that, every frame
// until the left button is up, turns, moves or zooms the camera, changes the field of view or
// the main light, or steers a NavyAcceptor (a texture transform, the 2D grid, a preview)
// instead of the camera. The buttons themselves are built by PenInterface
// (CreateNavigationControls, CreateNavyBar, CreateExtraNavy); their clicks go to
// PenInterface::OnNavyClick, the combo box's lines to PenInterface::SelView.
//
// While a mouse drag runs the cursor is warped back onto the anchor each frame, so each frame
// applies the motion since the last one; a pen's anchor follows the pen instead. During a drag
// no widget sees the left button as pressed.
//
// Main thread only; the statics live for the process.
#pragma once

class NavyAcceptor;

// 0 = no drag; else the drag mode: the click code + 1.
extern int CurNavyMode;
// The drag anchor in screen pixels, y down.
extern int NavyClickX, NavyClickY;
// Halves the camera and acceptor rates (a click code with bit 8 set).
extern bool SlowMode;
// What a rotate, move or scale drag steers; null = the camera.
extern NavyAcceptor *TP_Global;

// What the drag reads of the devices; tests install their own. Defaults: the left button of
// the key state, the cursor (GetCursorPos2) and the tablet's proximity flag.
struct NavyInput {
    static bool (*LeftDown)();
    static void (*Cursor)(int &x, int &y);
    static bool (*PenPressed)();
    // Puts the cursor back on (x, y), screen pixels, y down. Default: the window layer's warp.
    static void (*Warp)(int x, int y);
    // Where the window system refuses warps (Wayland) a drag runs in relative mouse mode and
    // reads the motion since the last frame instead of the cursor. Defaults: the window layer's.
    static bool (*WarpRefused)();
    static void (*SetRelative)(bool On);
    static void (*Motion)(int &dx, int &dy);
    // Puts the defaults back.
    static void ResetAll();
};

// One frame of the drag; the frame hook calls it after the viewport has been set up.
void ProcessNavy();
// The navigation atlas (4 x 4 cells): "Textures/dark/Navigation.tga" while the interface
// draws dark text (IsDark), else "Textures/light/Navigation.tga"; each looked up once per run.
// -1 when missing.
int GetNaviIcons();

// Installs the drag state into the widget routing and the tool framework, and the button
// builders into the interface's and the property panels' hooks.
void Navigation_InstallHooks();
