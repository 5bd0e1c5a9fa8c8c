// The program's own start-up steps: a cube named on the command line with "-mv" reaches the
// paint mesh in the fourth frame that runs the command-line step, not before.
#include "app/paintmesh/PolyMesh.h"
#include "app/shell/Autosave.h"
#include "app/shell/CommandLine.h"
#include "app/ui/MessageBoxes.h"

#include "tests/app/shell/ShellRecorder.h"

#include <fstream>
#include <string>
#include <vector>

namespace startupprogramtest {

using namespace shelltest;

std::string CubePath;
std::vector<int> FacesAtStep;

class StartUpProgram : public ShellApp {
protected:
    void SetUp() override {
        ShellApp::SetUp();
        CubePath = Work.File("cube.obj");
        std::ofstream(CubePath) << "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                                   "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                   "f 1/1 4/4 3/3 2/2\nf 5/1 6/2 7/3 8/4\nf 1/1 2/2 6/3 5/4\n"
                                   "f 2/1 3/2 7/3 6/4\nf 3/1 4/2 8/3 7/4\nf 4/1 1/2 5/3 8/4\n";
        FacesAtStep.clear();
        // The import asks for its options in a modal box: the user confirms it.
        MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = 1; };
        ParseCommandLine_Restart();
        cCommandLine_Services::Args = [] { return comms::cStr(("-mv \"" + CubePath + "\"").c_str()); };
        // The frames the options box runs inside the import call the step too; the frames of
        // the program are the outermost calls.
        ShellSteps::ParseCommandLine = [] {
            static int Depth = 0;
            Depth++;
            ParseCommandLine();
            Depth--;
            if (Depth == 0) {
                FacesAtStep.push_back(PMS.Faces.Count());
            }
        };
    }
    void TearDown() override {
        ShellApp::TearDown();
        MessageBoxHooks::OnModalFrame = nullptr;
        cCommandLine_Services::ResetAll();
        ParseCommandLine_Restart();
        PMS.Clear(false);
    }
};

TEST_F(StartUpProgram, TheCommandLinesCubeArrivesInTheFourthFrame) {
    ASSERT_TRUE(Start());
    // Bounded by frames: a program whose frames never reach the step fails here, not hangs.
    for (int Frame = 0; Frame < 100 && FacesAtStep.size() < 6; Frame++) {
        App->Step();
    }
    ASSERT_GE(FacesAtStep.size(), 6u) << "the frames run the command-line step";
    EXPECT_EQ(std::vector<int>(FacesAtStep.begin(), FacesAtStep.begin() + 3), (std::vector<int>{0, 0, 0}));
    EXPECT_GE(FacesAtStep[3], 6);
    EXPECT_EQ(FacesAtStep[5], FacesAtStep[3]) << "the command line is read once";
}

} // namespace startupprogramtest
