// The voxel benchmark run: while BenchmarkState::BenchmarkIndex is not 0, ProcessMCAutomate
// (called every frame) clears the scene, activates the voxel tool, then applies one scripted
// brush operation per frame along a closed path and logs the operations per second to
// "Benchmark.log" in the file hub's write folder. Tests 1 capsules, 2 pen segments, 3 pen
// segments with a pattern. Main thread only.
#pragma once

#include "comms/core/cVec3.h"

extern char TestName[128];
extern float repv;

// The path: (200 cos 0.1t, 40 cos 0.3512765t, 200 sin 0.22t), and the up direction across it.
comms::cVec3 GetBPos(float t);
comms::cVec3 GetBN(float t);
// The per-frame step; nothing while the index is 0.
void ProcessMCAutomate();
// The operation of stage t on CurVObj.
void MakeBenchOp(float t);
// Appends the session header to the log.
void StartBenchmarkSesion();
// The log line of a finished test: the name padded to 45, a blank, "Avg FPS:%.01f\n".
void BenchmarkLogLine(char *Out, int Size, const char *Name, float Value);
// The log's path.
const char *BenchmarkLogPath();

// What the run needs above the voxel engine; the application installs them.
struct cVoxBench_Ops {
    // Each frame of a run: the engine's full-screen setting set and the result line drawn at
    // (20, 20) in white; the interface hidden. Defaults: nothing.
    static void (*DrawResult)(const char *Text);
    static void (*HideInterface)();
    // Once, when a run ends: the interface shown again (hidden, it would stay so until the
    // window changes). Default: nothing.
    static void (*ShowInterface)();
    // The paint mesh cleared and the interface marked for rebuilding. Default: PMS cleared.
    static void (*ClearScene)();
    // Pattern i of the pen library activated / the current one deactivated.
    static void (*ActivatePattern)(int i);
    static void (*DeactivatePattern)();
    // Timer milliseconds.
    static float (*TimeMs)();
    // Puts every entry back to its default.
    static void ResetAll();
};
