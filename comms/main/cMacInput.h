// The window layer's input handlers: SDL mouse, wheel and keyboard events become the
// engine's queued input events, dropped files and texts go to the drop hooks, and the tablet's
// pressure and tilt come from XInput2 on an X11 window (nothing under other drivers).
//
// Main thread only, except that cMacMain_InstallInput's key map is read by worker threads
// through comms::cInput::IsDownAcquire under cMacMain_GetKeysMutex.
#pragma once

#include "comms/core/cFile.h"
#include "comms/core/cVec2.h"

#include <cstddef>
#include <cstdint>

union SDL_Event;
struct SDL_Window;

// Tablet state for the application.
extern int CurPressure;    // 0..650
extern comms::cVec2 CurTilt; // each -1..1
extern bool PenPressed;    // a tablet pointer is in proximity
extern bool EraserUsed;    // the pointer in proximity is the eraser end
extern bool WT_IS_INIT;    // the tablet was set up: its pressure reaches the pen
// Modifier bits seen by the last modifier event: Shift 0x0200, Command (the GUI key) 0x0100,
// Option (Alt) 0x0800, Control 0x1000.
extern uint32_t PrevModifiers;
// Download buffer of a dropped image address.
extern comms::cFile cMacMain_DropFile;

// Fills cInput_Platform.
void cMacMain_InstallInput();
// Acquires input once and frees every queued input event (the flush when the window becomes
// active again).
void cMacMain_FlushInput();

// Selects the tablet's raw XInput2 events when the window is on an X11 display with a tablet.
void cMacMain_InitTablet(SDL_Window *Wnd);
// The SDL event watch that reads XInput2 raw motion from SDL_SYSWMEVENT: motion from a tablet
// sets PenPressed, EraserUsed, the pressure and the tilt; motion from any other pointer device
// clears PenPressed and EraserUsed. Answers 0; does nothing without XInput2.
int cMacMain_TabletEventWatch(void *User, SDL_Event *Event);
// Adds a tablet device as set-up would find it (a negative Id forgets them all); for tests.
void cMacMain_SetTabletDeviceForTests(int Id, bool Eraser, int PressureValuator, double PressureMin,
                                      double PressureMax);

// Each takes one SDL event of its kind; other events are left alone.
void cMacMain_MouseHandler(const SDL_Event &Event);
void cMacMain_MouseWheel(const SDL_Event &Event);
void cMacMain_KeyboardHandler(const SDL_Event &Event);
// Accepts every drag; SDL has nothing to answer.
void cMacMain_TrackingHandler(const SDL_Event &Event);
// SDL_DROPFILE and SDL_DROPTEXT; releases the event's text.
void cMacMain_ReceiveHandler(const SDL_Event &Event);
// All of the above, by event type.
void cMacMain_HandleInputEvent(const SDL_Event &Event);

// Tablet pressure 0..65535 to 0..650.
int cMacMain_ScalePressure(unsigned Raw);

// Limits of the download of a dropped image address.
struct cMacMain_DropLimits {
    static long long MaxBytes;
    static long MaxSeconds;
};
// Appends Size * Count bytes to cMacMain_DropFile; answers what it took (0 past the size
// limit, which stops the transfer).
size_t cMacMain_DropWrite(void *Data, size_t Size, size_t Count, void *User);
// Fetches an http or https address into cMacMain_DropFile within cMacMain_DropLimits,
// reporting progress to the download hook (which may stop it). Any other scheme is refused.
// False with a log line on failure.
bool cMacMain_DownloadDrop(const char *Url);
