// TestObj: the application's work for one frame, called by the frame hook after navigation
// and before widget layers 1 to 4 are drawn. Its first frame starts the application up
// (background widgets, the viewport widget, the interface, the undo store, the crash-backup
// offer); every frame then keeps the title and the interface in step with the window and the
// options, turns the frame's input into pen state, runs and draws the active tool, autosaves,
// and handles dropped files and the command line.
//
// Nested frames: a modal box opened from inside the routine renders through the frame hook,
// so TestObj runs inside itself; the first-frame block is marked done before anything in it
// can open one. Main thread only.
#pragma once

#include "app/render/Rct.h"
#include "comms/core/cVec3.h"

class BaseWidget;
class TexturePattern;

// The product name in upper case, the version and the renderer marker.
extern const char FEX_VersionString[];

// ---- the frame's globals
extern TexturePattern TP;            // the pen pattern loaded by the first frame
extern BaseWidget *Bkgr;             // background under the interface, sized to the viewport
extern BaseWidget *Bkgr1;            // background that carries the viewport's hint
extern bool HideInterface;           // the viewport has no valid size
extern bool gmNeedRestore;           // the device was reset: render targets are rebuilt
extern float PrevPR, PrevPD;         // pen radius and depth of the previous frame
extern Rct PrevClip;
extern bool TEvents;                 // navigating in this frame
extern bool DrawToolDone;            // the active tool has drawn itself this frame
extern int StartRandom;              // seed from the mouse position, every frame
extern comms::cVec3 WorldCenter;     // the rotation pivot

// The frame's input as the pen input step sees it. Letter keys count as released while Ctrl
// is held.
struct FrameInput {
    bool Left = false, Right = false, Ctrl = false, Esc = false;
    // The left button was released since the previous frame (and may be down again).
    bool LeftReleased = false;
    bool KeyV = false, KeyG = false, KeyH = false;
    // Shift held without a running constrained stroke.
    bool Smoothing = false;
    // Tab held, Alt neither held nor released within the last 1.5 s, symmetry not locked.
    bool PlacePlane = false;
};

// The shell's own steps that its later parts fill (the interface, the crash backup, the pen
// input, guides, autosave, the command line, the wheel, the 2D grid, the debug overlay).
// Defaults: CreatePenInterface makes a bare interface root when there is none; PenInput
// answers false (no tool work with the left button); the rest do nothing.
struct ShellSteps {
    static void (*InitClassList)();
    static void (*CreatePenInterface)();
    static void (*TestAutoBackup)();
    // The pen input of the frame; true when the tool is to be processed with the left button.
    static bool (*PenInput)(const FrameInput &Input);
    static void (*RenderVisualGuides)();
    static void (*DrawGrid)();
    static void (*AutosaveStep)();
    static void (*ParseCommandLine)();
    static void (*OnMousewheel)();
    static void (*DrawDbgPoints)();
    static void (*AddToolsetCameraParams)();
    static void (*PrepareScreenShotFile)();
    static void ResetAll();
};

// One frame; the result is not used.
int TestObj();
// Puts the routine's statics back to their start, so that the next call is a first frame
// again (for a program restarted in the same process, as the tests do).
void TestObj_Restart();
// Whether the first-frame block has been entered.
bool TestObj_Started();
// A scene was loaded with no pointer event to follow it (the crash backup, answered inside the
// first frame): the next frame's status line takes the hint the pointer standing where it is
// chooses, the viewport's new one over the viewport.
void TestObj_HintFollowsLoad();
// The viewport widget, made by the first frame; null before.
class SceneWidget;
SceneWidget *TestObj_SceneWidget();

// The shell's hook functions for the layers below it (the tool framework's interface
// widgets, the interface's hidden state, and ShellHooks_Install's answers); the next frame is
// a first frame.
void Shell_InstallHooks();
