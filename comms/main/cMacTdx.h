// The 3D-mouse device layer: a thread that receives the device's motion and button records
// from the daemon's connection (opened by the spine through libspnav, loaded at run time)
// and keeps the latest six axes and two buttons under cMacMain_TdxMutex for the main
// thread's readers.
//
// cMacMain_TdxHandler is the one place where records change the state; the thread turns
// each library event into such a record, so tests feed records to it directly.
// Threads: the handler runs on the device thread (or a test's); cMain_GetTdxState on any.
#pragma once

#include <cstdint>

// The device-state record the handler reads, fields in their order.
struct cMacMain_TdxDeviceState {
    uint16_t Version = 0;
    uint16_t Client = 0;
    int16_t Command = 0; // 2 buttons, 3 axes
    int16_t Param = 0;
    int32_t Value = 0;   // buttons: non-zero for a press
    int64_t Time = 0;
    uint8_t Report[8] = {};
    uint16_t Buttons = 0; // buttons: the button (1 or 2) the record is about
    int16_t Axis[6] = {}; // translation x, y, z, then rotation x, y, z
    uint16_t Address = 0;
    uint32_t Buttons32 = 0;
};

// Record commands and the message type of device-state records.
constexpr int16_t cMacMain_TdxButtonsCommand = 2;
constexpr int16_t cMacMain_TdxAxesCommand = 3;
constexpr uint32_t cMacMain_TdxStateMessage = 0x33645352u; // '3dSR'

// The raw state; written under cMacMain_TdxMutex.
extern float cMacMain_TdxTranslation[3];
extern float cMacMain_TdxRotation[3];
extern int32_t cMacMain_TdxButtonState[2];
// The client id of this program's records while the device thread runs; 0 otherwise.
extern uint16_t cMacMain_TdxInfo;

// Applies one record: ignored unless it is a device-state message for cMacMain_TdxInfo.
// A press of button 1 or 2 holds it; a release lets go of the button it names (of the last
// pressed one when it names none). An all-zero axis report is stored only after a non-zero
// one.
void cMacMain_TdxHandler(unsigned Connection, uint32_t MessageType, const cMacMain_TdxDeviceState *State);
// Stores the six axes (translation then rotation) as floats, or all zeros, under the mutex.
void cMacMain_TdxComputeAxes(const int16_t Axis[6]);
void cMacMain_TdxComputeEventZero();

// The device thread's body: waits on the daemon's connection and the stop pipe, and hands
// each event to the handler. Ends when stopped or when the daemon hangs up.
void *cMacMain_TdxThreadProc(void *);
// Starts the thread (512,000-byte stack) on the connection the spine opened; logs and
// starts nothing when the library lacks what the thread needs.
void cMacMain_StartTdxThread();
// Wakes the thread and waits for it to end; nothing when none runs. Call before the spine
// closes the connection.
void cMacMain_StopTdxThread();

namespace comms {
// Copies the state for each destination that is not null, under the mutex.
// Translation and Rotation hold 3 floats, Buttons 2 ints.
void cMain_GetTdxState(float *Translation, float *Rotation, int32_t *Buttons);
} // namespace comms
