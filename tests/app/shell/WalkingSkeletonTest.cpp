// The program started with "-mv cube.obj" and the shell's own start-up steps, as its main
// installs them, with the shipped shaders: the frames show only the viewport's background
// until the command line has been read, and the cube from the next frame on.
#include "app/paintmesh/PolyMesh.h"
#include "app/shell/Autosave.h"
#include "app/shell/CommandLine.h"

#include "tests/app/shell/ShellRecorder.h"
#include "tests/app/ui/UiTestData.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace walkingskeletontest {

using namespace shelltest;

std::string Line;

class WalkingSkeleton : public ShellApp {
protected:
    void SetUp() override {
        ShellApp::SetUp();
        const std::string Cube = Work.File("cube.obj");
        std::ofstream(Cube) << "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                               "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                               "f 1/1 4/4 3/3 2/2\nf 5/1 6/2 7/3 8/4\nf 1/1 2/2 6/3 5/4\n"
                               "f 2/1 3/2 7/3 6/4\nf 3/1 4/2 8/3 7/4\nf 4/1 1/2 5/3 8/4\n";
        Line = "-mv \"" + Cube + "\"";
        Startup_InstallSteps();
        cCommandLine_Services::Args = [] { return comms::cStr(Line.c_str()); };
    }
    void TearDown() override {
        ShellApp::TearDown();
        cCommandLine_Services::ResetAll();
        ParseCommandLine_Restart();
        TestAutoBackup_Restart();
        PMS.Clear(false);
    }
    // Pixels of the last screenshot farther than Tolerance from Rgba in some channel.
    int Away(uint32_t Rgba, int Tolerance) const {
        int n = 0;
        for (int y = 0; y < App->Height(); y++) {
            for (int x = 0; x < App->Width(); x++) {
                const uint32_t p = App->Pixel(x, y);
                for (int s = 0; s < 24; s += 8) {
                    if (std::abs(int((p >> s) & 0xFF) - int((Rgba >> s) & 0xFF)) > Tolerance) {
                        n++;
                        break;
                    }
                }
            }
        }
        return n;
    }
};

TEST_F(WalkingSkeleton, TheCubeIsDrawnFromTheFrameAfterTheCommandLineIsRead) {
    ASSERT_TRUE(Start(320, 240, pelmtest::CopyUiData));
    const uint32_t Grey = 0xFFA1A1A1u;
    // The fourth frame reads the file after the scene is drawn: its picture is still empty.
    for (int Frame = 1; Frame <= 4; Frame++) {
        if (Frame > 1) {
            App->Step();
        }
        ASSERT_TRUE(App->Shoot()) << Frame;
        EXPECT_EQ(Away(Grey, 2), 0) << "frame " << Frame << " shows only the background";
    }
    ASSERT_GE(PMS.Faces.Count(), 6);
    for (int Frame = 5; Frame <= 6; Frame++) {
        App->Step();
        ASSERT_TRUE(App->Shoot()) << Frame;
        // The cube fills the middle of the view and leaves the corners to the background.
        EXPECT_GT(Away(Grey, 8), App->Width() * App->Height() / 4) << "frame " << Frame;
        EXPECT_TRUE(pelmtest::PixelsDiffer(App->Pixel(160, 120), Grey)) << "frame " << Frame;
        for (const auto &c : {std::pair{0, 0}, std::pair{319, 0}}) {
            App->ExpectPixel(c.first, c.second, Grey, 2, "a corner of the background");
        }
    }
}

} // namespace walkingskeletontest
