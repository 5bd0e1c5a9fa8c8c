/*
 * Drives a scripted voxel brush run as a state machine that advances one stage per call.
 * ProcessMCAutomate clears the scene, lets frames pass, picks the tool, and from stage 150 on has
 * MakeBenchOp stroke one segment of the path whose parameter is the stage number itself. The clock
 * starts at stage 160 and the run ends when the stage reaches 260. Index, stage and pen radius
 * live in BenchmarkState, and effects outside the voxel code go through cVoxBench_Ops.
 */
#include "app/MC/tools/VoxBenchmarkRun.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/TexturePatternTransform.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "comms/main/cPlatformInert.h"
#include "comms/platform/cTimer.h"

#include <cmath>
#include <cstdio>
#include <string>

using comms::cVec3;

char TestName[128] = "";
// Operations per second, 1000 / tau: 20 ms per operation gives 50. A tau of 0 leaves the last
// value standing.
float repv = 0;

namespace {

// Clock reading in milliseconds and operations counted since stage 160; both are set together
// there.
int BenchStartTime = 0, BenchSteps = 0;

void BenchNoText(const char *) {}
void BenchNothing() {}
void BenchClearScene() { PMS.Clear(false); }
void BenchActivatePattern(int i) {
    // An index out of range or an empty slot leaves the current pattern as it was.
    if (i >= 0 && i < GeneralPen::Patterns.Count() && GeneralPen::Patterns[i] != nullptr) {
        GeneralPen::Patterns[i]->Activate();
        GeneralPen::CurrentPatternPtr = GeneralPen::Patterns[i];
    }
}
void BenchDeactivatePattern() {
    if (GeneralPen::CurrentPatternPtr != nullptr) {
        GeneralPen::CurrentPatternPtr->DeActivate();
        GeneralPen::CurrentPatternPtr = nullptr;
    }
}
float BenchTimeMs() { return comms::cTimer::GetTimeMs(); }

void AppendBenchLog(const char *Line) {
    // The file is opened and closed for each line, so lines of a finished run do not wait in a
    // buffer. If it cannot be opened, the line is dropped without a message.
    if (FILE *f = OpenFILE(BenchmarkLogPath(), "a")) {
        std::fputs(Line, f);
        CloseFILE(f);
    }
}

} // namespace

#define PELM_VOXBENCH_ENTRIES(X, T)                                                                  \
    X(T, DrawResult, BenchNoText, Hook)                                                              \
    X(T, HideInterface, BenchNothing, Hook)                                                          \
    X(T, ShowInterface, BenchNothing, Hook)                                                          \
    X(T, ClearScene, BenchClearScene, Seam)                                                          \
    X(T, ActivatePattern, BenchActivatePattern, Seam)                                                \
    X(T, DeactivatePattern, BenchDeactivatePattern, Seam)                                            \
    X(T, TimeMs, BenchTimeMs, Seam)
PELM_HOOK_TABLE(cVoxBench_Ops, PELM_VOXBENCH_ENTRIES)

cVec3 GetBPos(float t) {
    // At t = 0 the point is (200, 40, 0).
    const double d = t;
    return cVec3(float(200 * std::cos(0.1 * d)), float(40 * std::cos(0.3512765 * d)), float(200 * std::sin(0.22 * d)));
}

cVec3 GetBN(float t) {
    // D is the path direction over one unit of t. (D x Y) x D equals Y|D|² - D(D·Y), the part of
    // +Y at right angles to D, so N leans upwards.
    const cVec3 D = GetBPos(t + 0.5f) - GetBPos(t - 0.5f);
    cVec3 N = cVec3::Cross(cVec3::Cross(D, cVec3(0, 1, 0)), D);
    // A D that is zero or parallel to Y gives a zero N, which is returned as it is instead of
    // being divided by zero.
    if (N.LengthSq() > 0) {
        N.Normalize();
    }
    return N;
}

const char *BenchmarkLogPath() {
    // The returned pointer points into this string, so it holds good until the next call rewrites
    // the path.
    static std::string Path;
    Path = comms::cIO::GetDefaultSourceWriteFolder().ToCharPtr();
    if (!Path.empty() && Path.back() != '/') {
        Path += '/';
    }
    Path += "Benchmark.log";
    return Path.c_str();
}

void StartBenchmarkSesion() { AppendBenchLog("===========Benchmarking session started============\n"); }

void BenchmarkLogLine(char *Out, int Size, const char *Name, float Value) {
    std::snprintf(Out, size_t(Size), "%-45s Avg FPS:%.01f\n", Name, double(Value));
}

void MakeBenchOp(float t) {
    TransMtl.CreateWorldToUVSpace();
    TransMask.CreateWorldToUVSpace();
    // B is the A of the previous stage, so successive segments join up. N is taken at t - 0.5,
    // where GetBN's difference spans exactly B to A.
    const cVec3 A = GetBPos(t), B = GetBPos(t - 1), N = GetBN(t - 0.5f);
    VoxelSculptTool::CubicInterpolation = false;
    // Patterns are switched when the state differs, not on each frame; a non-zero CurrentPattern
    // is kept during test 3.
    if (BenchmarkState::BenchmarkIndex == 3) {
        if (GeneralPen::CurrentPattern == 0) {
            cVoxBench_Ops::ActivatePattern(14);
            GeneralPen::CurrentPattern = 14;
        }
    } else {
        if (GeneralPen::CurrentPattern != 0) {
            cVoxBench_Ops::DeactivatePattern();
        }
        GeneralPen::CurrentPattern = 0;
    }
    VolumeObject *o = CurVObj;
    if (o == nullptr) {
        return;
    }
    const float r = GeneralPen::PenRadius;
    if (BenchmarkState::BenchmarkIndex == 1) {
        o->CreateSphereSegment(A, B, r, r, 0, false);
    } else if (BenchmarkState::BenchmarkIndex == 2 || BenchmarkState::BenchmarkIndex == 3) {
        o->CreateSegmentSymm(A, N, 0.5f, B, N, 0.5f, r, r, 0, 0, true, false);
    }
}

void ProcessMCAutomate() {
    if (BenchmarkState::BenchmarkIndex == 0) {
        return;
    }
    char Line[256];
    std::snprintf(Line, sizeof(Line), "%s, result:%.01f", TestName, double(repv));
    cVoxBench_Ops::DrawResult(Line);
    cVoxBench_Ops::HideInterface();
    VolumeObject::IgnoreDropUndo = true;
    int &s = BenchmarkState::BenchmarkStage;
    // Stage 0 clears, 1 to 99 pass idle, 100 activates the tool, and 101 to 149 pass idle again
    // before the first stroke.
    if (s == 0) {
        cVoxBench_Ops::ClearScene();
        s = 1;
    } else if (s == 100) {
        BasicTool::ActivateTool("VOX_SCULPT_TOOL");
        s = 101;
    } else if (s < 150) {
        s++;
    } else {
        if (s == 150) {
            VolumeObject::RenderStamp++;
        }
        // Stages 150 to 159 already stroke but stay out of the timing. The count restarts together
        // with the clock, before this frame's operation.
        if (s == 160) {
            BenchSteps = 0;
            BenchStartTime = int(cVoxBench_Ops::TimeMs());
        }
        GeneralPen::PenRadius = BenchmarkState::PenRadius;
        MakeBenchOp(float(s));
        BenchSteps++;
        s++;
        // s has already been advanced, so this first holds in the call that started the clock, and
        // BenchSteps is then at least 1. With 100 operations in 2000 ms, tau is 20.
        if (s > 160) {
            const float tau = float(int(cVoxBench_Ops::TimeMs()) - BenchStartTime) / float(BenchSteps);
            if (tau > 0) {
                repv = 1000 / tau;
            }
            BenchmarkState::Report("FrameTime", tau);
        }
        // The last timed operation is stage 259, which makes 100. Setting index and stage to 0
        // turns later calls into no-ops and lets the next run start from the clearing stage.
        if (s >= 260) {
            BenchmarkState::End();
            BenchmarkState::BenchmarkIndex = 0;
            s = 0;
            BenchSteps = 0;
            BenchmarkLogLine(Line, sizeof(Line), TestName, repv);
            AppendBenchLog(Line);
            cVoxBench_Ops::ShowInterface();
        }
    }
}
