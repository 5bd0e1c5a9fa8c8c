// MouseWorker3D: the application's 3D mouse. One global worker (MWorker) calibrates a rest
// position during its first 20 readings of each kind, applies dead zones and names the
// buttons; Process3DMouse applies the device once per frame: in camera mode it moves the
// free viewer, in parameter mode (entered and left with the activation button) it changes
// the current pen's radius, depth, opacity, rotation, falloff or focal shift and specularity
// and shows which on screen.
//
// The options, the pen and the shell's quick panel belong to higher layers: they are reached
// through Mouse3D_Services, whose defaults keep a default option set and a pen of their own
// and have no quick panel. Main thread only.
#pragma once

#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

// The options the worker reads.
struct Mouse3DOptions {
    int M3D_ActivationKey = 1; // 0 none, 1 or 2 a device button
    float MovementSensitivity = 1.0f;
    float ZoomModulator = 1.0f;
    float PanUDModulator = 1.0f;
    float PanRLModulator = 1.0f;
    float RotationSensitivity = 1.0f;
    float SpinModulator = 1.0f;
    float TiltModulator = 1.0f;
    float RollModulator = 1.0f;
    bool RotateAroundYAxis = true;
    bool DisableRoll = false;
    float ZoomToVaryRadiusSensitivity = 1.0f;
    float UpDonToVaryDepthSensitivity = 1.0f;
    float RLToVaryTransparencySensitivity = 1.0f;
    float SpinToVaryRotationSensitivity = 1.0f;
    float TiltToVaryFocalShiftSensitivity = 1.0f;
    float RollToVarySpecularSensitivity = 1.0f;
    bool ShowFalloff = false;
};

// The current pen's values that the worker changes (rotation in radians).
struct Mouse3DPen {
    float PenRadius = 32.0f;
    float DeepDegree = 1.0f;
    float ColorOpacity = 1.0f;
    float PenRotation = 0.0f;
    float Falloff = 0.5f;
    float FocalShift = 0.0f;
    float SpecularDegree = 0.5f;
};

struct Mouse3D_Services {
    // The options; default: a fixed default set.
    static const Mouse3DOptions &(*Options)();
    // The pen values to change (never null); default: a pen record of the worker's own.
    static Mouse3DPen &(*Pen)();
    // Whether a pen is current (the display then sits lower); default false.
    static bool (*PenIsCurrent)();
    // Whether the quick panel exists, and running its callbacks with a code; default: none.
    static bool (*QuickPanelExists)();
    static void (*QuickPanelCallbacks)(int Code);
    // Sets the widget host's last key; default nothing.
    static void (*SetLastKey)(int Key);
    // The clock in milliseconds; default the engine timer.
    static float (*NowMs)();
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

class MouseWorker3D {
public:
    bool Emulated;
    comms::cVec4 RestRotation;
    comms::cVec3 RestTranslation;

    // Names the buttons; asks the device layer for its names unless emulated or a file
    // "no3dmouse.txt" is among the file sources.
    void Init();
    // Calibrated readings: the first 20 of each kind become the rest; then the rest is
    // subtracted, translations shorter than 0.3 read as zero and rotations whose x, y, z are
    // shorter than 0.5 as (0, 0, 0, 1). The fourth rotation value is always 1.
    comms::cVec3 GetTranslation();
    comms::cVec4 GetRotation();
    // The names in "M3D_KEYS" (own and extension) minus one.
    int GetNumKeys();
    // False for k of 0 or less, above GetNumKeys or while emulated; else whether held.
    bool CheckKeyPressed(int k);
    bool Enabled();
};

extern MouseWorker3D MWorker;
// 0 camera mode; 1 parameter mode with the activation button held; 2 released; 3 held
// again to leave.
extern int VaryParamMode;

void Init3DMouse();
void Close3DMouse();
void Process3DMouse();

// Forgets the calibration and the clock of the previous frame; for tests.
void Reset3DMouseForTests();
