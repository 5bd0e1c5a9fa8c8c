// What the shell's tests share: a log of the steps, tools and hooks they record, a recording
// tool and a recording background tool, and a fixture that installs them before the program
// starts and takes them away after it ends.
#pragma once

#include "app/shell/TestObj.h"
#include "app/tools/BasicTool.h"

#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace shelltest {

extern std::vector<std::string> Log;
extern FrameInput LastInput;
extern int PenInputs;

// Counts the entries of Log equal to Name.
int Count(const char *Name);

// The active tool of the tests: records its events ("tool:<event>") and answers false.
class RecordingTool : public BasicTool {
public:
    bool IsActive() override { return Active; }
    void Activate() override { Active = true; }
    void DeActivate() override { Active = false; }
    bool OnLMB_Down() override;
    bool OnLMB_Up() override;
    bool OnRMB_Down() override;
    bool OnRMB_Up() override;
    bool OnMMB_Down() override;
    bool OnMMB_Up() override;
    bool OnMMove() override;
    bool OnDBL() override;
    bool OnRDBL() override;
    bool OnMDBL() override;
    bool ForceShiftConstraint() override { return Forces; }
    int GetToolParamHash() override { return ChangingHash ? ++Hash : 0; }
    bool AllowSoftStroke() override { return SoftStrokes; }
    bool NeedPutPointOnSurfaceInSoftStrokeMode() override { return PutOnSurface; }
    void CreateInterface(BaseWidget *Panel) override;
    bool Active = false;
    bool Forces = false;
    bool ChangingHash = false;
    bool SoftStrokes = true;
    bool PutOnSurface = true;
    int Hash = 0;
};

// A background tool that records its events ("sub:<event>") and takes those in Consume.
class RecordingSubTool : public ActiveBasicTool {
public:
    bool OnLMB_Down() override { return Take("LMB_Down"); }
    bool OnLMB_Up() override { return Take("LMB_Up"); }
    bool OnRMB_Down() override { return Take("RMB_Down"); }
    bool OnRMB_Up() override { return Take("RMB_Up"); }
    bool OnMMB_Down() override { return Take("MMB_Down"); }
    bool OnMMB_Up() override { return Take("MMB_Up"); }
    bool OnMMove() override { return Take("MMove"); }
    bool Take(const char *Event);
    std::string Consume;
};

// The events of Log (sub-tools, framework, tool), the mouse moves only when asked for.
std::vector<std::string> EventLog(bool WithMoves = false);

// Takes back the process-wide hooks and tables a test's program installed (hotkeys, shell
// steps, scene-widget and shell services, the modal-frame hook, the pen interface's flag).
void ResetShellHooks();

// Installs recording shell steps (the interface step makes the default bare root unless
// MakeRoot is false), the recording tools and framework steps, then starts the program.
class ShellApp : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the program (Prepare as OffscreenApp takes it); false when it could not start.
    bool Start(int Width = 320, int Height = 240, void (*Prepare)() = nullptr);
    void ActivateTool();
    // Puts the recording tools first in the registry, so they are the pen operations' iconic
    // tools: the frame would otherwise hand the first pen operation to the program's own pen
    // tool. RemoveRecordingTools takes them out again.
    void InstallRecordingTools();
    void RemoveRecordingTools();

    static bool MakeRoot;
    // The undo store's lock lands in the working folder when the data folder comes from the
    // environment, as it does here: each test works in a folder of its own.
    pelmtest::TempDir Work;
    std::string OldWork;
    std::unique_ptr<pelmtest::OffscreenApp> App;
    RecordingTool Tool;
    RecordingSubTool Sub;
};

} // namespace shelltest
