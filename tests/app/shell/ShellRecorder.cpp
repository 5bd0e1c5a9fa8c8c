/*
 * Writes down what the shell calls during a start and in the frames after it, so that tests can
 * check the calls and their order. Step hooks, the framework's mouse hooks and two recording tools
 * append to one log, where the prefixes "bt:", "tool:" and "sub:" tell the sources of mouse events
 * apart. SetUp installs the hooks before Start creates the program and puts the tools first in the
 * registry; TearDown ends the program before it takes tools and hooks away.
 */
#include "tests/app/shell/ShellRecorder.h"

#include "app/options/AppOptions.h"

#include "app/shell/PenInterface.h"
#include "app/shell/SceneWidget.h"
#include "app/shell/ShellServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/MessageBoxes.h"

#include <unistd.h>

#include <algorithm>

namespace shelltest {

std::vector<std::string> Log;
FrameInput LastInput;
int PenInputs = 0;
// SetUp sets this back to true, so a test that wants no interface root clears it between SetUp and
// Start.
bool ShellApp::MakeRoot = true;

namespace {

void (*DefaultInterface)() = nullptr;

// The false is the answer of the tool handlers that return it: the event is recorded but not
// taken.
bool Record(const char *Prefix, const char *Event) {
    Log.push_back(std::string(Prefix) + Event);
    return false;
}

// The event comes in as the template argument, which gives each hook a plain function of its own
// that knows its name. N must be from 0 to 5.
template <int N> int Framework() {
    static const char *const Names[] = {"LMB_Down", "LMB_Up", "RMB_Down", "RMB_Up", "MMove", "DBL"};
    Log.push_back(std::string("bt:") + Names[N]);
    return 0;
}

} // namespace

int Count(const char *Name) { return int(std::count(Log.begin(), Log.end(), std::string(Name))); }

bool RecordingTool::OnLMB_Down() { return Record("tool:", "LMB_Down"); }
bool RecordingTool::OnLMB_Up() { return Record("tool:", "LMB_Up"); }
bool RecordingTool::OnRMB_Down() { return Record("tool:", "RMB_Down"); }
bool RecordingTool::OnRMB_Up() { return Record("tool:", "RMB_Up"); }
bool RecordingTool::OnMMB_Down() { return Record("tool:", "MMB_Down"); }
bool RecordingTool::OnMMB_Up() { return Record("tool:", "MMB_Up"); }
bool RecordingTool::OnMMove() { return Record("tool:", "MMove"); }
bool RecordingTool::OnDBL() { return Record("tool:", "DBL"); }
bool RecordingTool::OnRDBL() { return Record("tool:", "RDBL"); }
bool RecordingTool::OnMDBL() { return Record("tool:", "MDBL"); }
void RecordingTool::CreateInterface(BaseWidget *) { Log.push_back("CreateInterface"); }

// The event is recorded even when it is refused; Consume is compared with the name without its
// prefix.
bool RecordingSubTool::Take(const char *Event) {
    Record("sub:", Event);
    return Consume == Event;
}

std::vector<std::string> EventLog(bool WithMoves) {
    std::vector<std::string> Out;
    for (const std::string &e : Log) {
        const bool Event = e.rfind("sub:", 0) == 0 || e.rfind("bt:", 0) == 0 || e.rfind("tool:", 0) == 0;
        if (Event && (WithMoves || e.find("MMove") == std::string::npos)) {
            Out.push_back(e);
        }
    }
    return Out;
}

void ShellApp::SetUp() {
    char Here[4096];
    OldWork = getcwd(Here, sizeof Here) != nullptr ? Here : "";
    ASSERT_EQ(chdir(Work.Path().c_str()), 0);
    Log.clear();
    LastInput = FrameInput{};
    PenInputs = 0;
    MakeRoot = true;
    ShellSteps::ResetAll();
    // Read after the reset and before the stub goes in: the stub calls DefaultInterface, and a
    // saved stub would call itself without end.
    DefaultInterface = ShellSteps::CreatePenInterface;
    ShellSteps::InitClassList = [] {
        Log.push_back(TestObj_Started() ? "InitClassList after start" : "InitClassList");
    };
    ShellSteps::CreatePenInterface = [] {
        Log.push_back("CreatePenInterface");
        if (MakeRoot) {
            DefaultInterface();
        }
    };
    ShellSteps::TestAutoBackup = [] { Log.push_back("TestAutoBackup"); };
    ShellSteps::PenInput = [](const FrameInput &In) {
        LastInput = In;
        PenInputs++;
        return false;
    };
    ShellSteps::AutosaveStep = [] { Log.push_back("AutosaveStep"); };
    cSceneWidget_Framework::btOnLMB_Down = Framework<0>;
    cSceneWidget_Framework::btOnLMB_Up = Framework<1>;
    cSceneWidget_Framework::btOnRMB_Down = Framework<2>;
    cSceneWidget_Framework::btOnRMB_Up = Framework<3>;
    cSceneWidget_Framework::btOnMMove = Framework<4>;
    cSceneWidget_Framework::btOnDBL = Framework<5>;
    Tool.Name.Assign("ShellTestTool");
    Sub.Name.Assign("ShellTestSubTool");
}

bool ShellApp::Start(int Width, int Height, void (*Prepare)()) {
    App = std::make_unique<pelmtest::OffscreenApp>(Width, Height, Prepare);
    InstallRecordingTools();
    return App->IsUp();
}

void ShellApp::InstallRecordingTools() {
    BasicTool::InstallTool(&Tool, "ShellTestTool");
    BasicTool::InstallTool(&Sub, "ShellTestSubTool");
    // Takes out the entries made by InstallTool, as the inserts below would otherwise list a tool
    // twice. Sub goes in before Tool, which leaves Tool at 0 and Sub at 1.
    RemoveRecordingTools();
    BasicTool::Tools.Insert(0, &Sub);
    BasicTool::Tools.Insert(0, &Tool);
}

void ShellApp::RemoveRecordingTools() {
    for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
        if (BasicTool::Tools[i] == &Tool || BasicTool::Tools[i] == &Sub) {
            BasicTool::Tools.Del(i, 1);
        }
    }
}

void ResetShellHooks() {
    // The menus' default hotkeys are process-wide: keys the next test presses must not run
    // lines of this test's menus.
    AppOptions::HotKeys.DeleteAll();
    ShellSteps::ResetAll();
    cSceneWidget_Framework::ResetAll();
    cShell_Services::ResetAll();
    MessageBoxHooks::OnModalFrame = nullptr;
    PenInterface::NeedRecreate = false;
}

void ShellApp::ActivateTool() {
    BasicTool::ActivateTool("ShellTestTool");
    // Cleared after the activation, so that a test sees only what its own events log.
    Log.clear();
}

void ShellApp::TearDown() {
    Tool.Active = false;
    // The program ends while the tools and hooks are still in place; they are dropped once it can
    // no longer call them.
    App.reset();
    // The interface of this run goes with it: the next program builds its own.
    Widgets::RemoveAll();
    RemoveRecordingTools();
    ResetShellHooks();
    if (!OldWork.empty()) {
        EXPECT_EQ(chdir(OldWork.c_str()), 0);
    }
}

} // namespace shelltest
