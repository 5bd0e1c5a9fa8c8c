// The pen input of a frame: the step of TestObj between the hints and the tool processing
// that turns the frame's raw input into the pen state the active tool and the stroke engine
// read. It throttles an idle program, copies the view directions, moves the rotation pivot,
// runs the colour, depth and layer picking keys, fixes the frame's pen radius (screen lock,
// jitter, pressure), turns the tablet level into the stroke pressure, feeds soft strokes,
// sizes a pen dragged out with the mouse, places the symmetry plane and accumulates the
// clicked points of line and curve strokes.
//
// Its statics live for the process (PenInput_Restart puts them back for a program restarted
// in the same process). Main thread only; the idle sleep blocks the whole interface.
#pragma once

struct FrameInput;

// The tablet's eraser end touched in this frame.
extern bool EraserPressed;
// The symmetry plane is being placed (Tab held); the visual guides draw it.
extern bool ShowSymmtryPlane;

// The idle sleep; tests record it instead. Default comms::cThread::Sleep.
struct PenInputClock {
    static void (*Sleep)(int Ms);
    // Puts the default back.
    static void ResetAll();
};

// The stroke pressure of a raw tablet level: level / AppOptions::PenPressureLevels, raised to
// the power 2 / (0.25 + AppOptions::PenSensivity) below 1, left as it is at 1 or more. While
// the level count is 0 or less there is no scale to measure against and the pressure is 1.
float PenPressureCurve(int Level);

// The frame's pen input; true when the tool is to be processed as if the left button were
// down (a line or curve segment is complete).
bool PenInput(const FrameInput &Input);
// The statics back at their start: the next call initialises them again.
void PenInput_Restart();
// Makes PenInput the frame's pen input step and restarts it.
void PenInput_InstallSteps();
// The pivot and the eraser state for the tool framework.
void PenInput_InstallHooks();
