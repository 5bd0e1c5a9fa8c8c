// The program started with "-mv cube.obj" and the shell's own start-up steps, as its main
// installs them, with the shipped shaders: the frames show only the viewport's background
// until the command line has been read, and the cube from the next frame on. The scene comes
// back as it was drawn after a forced autosave and a restart with "UserData/autosave.pmb" on
// the command line, and after a crash and a next start that loads the crash backup.
// The import's dialog is confirmed, its answer kept but for a low mesh resolution: a cube of
// a few subdivision levels is drawn, saved and loaded as the default millions of points are,
// in a small part of the time.
#include "app/options/AppOptions.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/ClassArray.h"
#include "app/render/PlatformShims.h"
#include "app/scene/MeshImport.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Autosave.h"
#include "app/shell/CommandLine.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/image/cCodecBmp.h"
#include "comms/image/cImage.h"
#include "comms/main/cMacMain.h"

#include "tests/app/shell/ShellRecorder.h"
#include "tests/app/ui/UiTestData.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace walkingskeletontest {

using namespace shelltest;

std::string Line;
int Asked = 0;

class WalkingSkeleton : public ShellApp {
protected:
    void SetUp() override {
        ShellApp::SetUp();
        // A forked copy of the test works in its parent's folder.
        const char *Parent = getenv("PELM_SKELETON_HOME");
        if (Parent == nullptr) {
            Home = std::make_unique<pelmtest::TempDir>();
            setenv("PELM_SKELETON_HOME", Home->Path().c_str(), 1);
        }
        HomePath = Parent != nullptr ? Parent : Home->Path();
        KeptWorkPath = cMain_WorkPath.ToCharPtr();
        cMain_WorkPath = HomePath.c_str();
        ForgetSafeUserFolders();
        const std::string Cube = HomePath + "/cube.obj";
        std::ofstream(Cube) << "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                               "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                               "f 1/1 4/4 3/3 2/2\nf 5/1 6/2 7/3 8/4\nf 1/1 2/2 6/3 5/4\n"
                               "f 2/1 3/2 7/3 6/4\nf 3/1 4/2 8/3 7/4\nf 4/1 1/2 5/3 8/4\n";
        Line = "-mv \"" + Cube + "\"";
        Startup_InstallSteps();
        cCommandLine_Services::Args = [] { return comms::cStr(Line.c_str()); };
        Kept = {AppOptions::Autosave, AppOptions::LastAutosaveTime};
        Asked = 0;
        // The command-line import asks for its options in a modal box: the user confirms it.
        MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = 1; };
    }
    void TearDown() override {
        ShellApp::TearDown();
        cCommandLine_Services::ResetAll();
        cAutosave_Services::ResetAll();
        MeshImport_Services::ResetAll();
        ParseCommandLine_Restart();
        TestAutoBackup_Restart();
        PMS.Clear(false);
        UndoMaster::Changed = false;
        AppOptions::Autosave = Kept.Autosave;
        AppOptions::LastAutosaveTime = Kept.Last;
        unsetenv("PELM_SKELETON_HOME");
        cMain_WorkPath = KeptWorkPath.c_str();
        ForgetSafeUserFolders();
    }
    // The import dialog's part for a scene file: it gives the mesh its texture target, sized,
    // which the file keeps (without the dialog the import leaves none).
    static void ImportWithATarget() {
        MeshImport_Services::AskAboutUV = [](ImportOptions &o, PolyMesh *m) {
            m->ExportSizeX = m->ExportSizeY = 512;
            MRenderTarget *t = new MRenderTarget;
            t->rtSizeX = t->rtSizeY = 512;
            t->DrawMicrovertices = true;
            m->RenderTargets.Add(t);
            return DefaultAskAboutUV(o, m);
        };
    }
    // The dialog the start-up installed, its answer kept but for a mesh of about 50,000
    // points; installed after the start and before the fourth frame reads the command line.
    static void SmallerMesh() {
        Dialog = MeshImport_Services::AskAboutUV;
        MeshImport_Services::AskAboutUV = [](ImportOptions &o, PolyMesh *m) {
            const int Answer = Dialog(o, m);
            o.Resolution = std::min(o.Resolution, 0.05f);
            return Answer;
        };
    }
    static int (*Dialog)(ImportOptions &, PolyMesh *);
    // A second program in this process, with Next as its command line.
    void Restart(const std::string &Next) {
        App.reset();
        Widgets::RemoveAll();
        // The pointer of a new process: the hint a scene load shows is chosen where it stands.
        Widgets::MouseX = Widgets::MouseY = Widgets::PMouseX = Widgets::PMouseY = 0;
        Widgets::CurrentHint.Clear();
        PMS.Clear(false);
        UndoMaster::Changed = false;
        Line = Next;
        ParseCommandLine_Restart();
        TestAutoBackup_Restart();
    }
    // Pixels of the last screenshot farther than Tolerance from Rgba in some channel, in its
    // rows above Bottom (all by default).
    int Away(uint32_t Rgba, int Tolerance, int Bottom = 0) const {
        int n = 0;
        for (int y = 0; y < App->Height() - Bottom; y++) {
            for (int x = 0; x < App->Width(); x++) {
                n += Differ(App->Pixel(x, y), Rgba, Tolerance);
            }
        }
        return n;
    }
    static bool Differ(uint32_t a, uint32_t b, int Tolerance) {
        for (int s = 0; s < 24; s += 8) {
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > Tolerance) {
                return true;
            }
        }
        return false;
    }
    // Pixels of the last screenshot farther than 2 levels from Want (same size, top row first),
    // in its rows above Bottom (all by default).
    int Changed(const std::vector<uint32_t> &Want, int Bottom = 0) const {
        int n = 0;
        for (int y = 0; y < App->Height() - Bottom; y++) {
            for (int x = 0; x < App->Width(); x++) {
                n += Differ(App->Pixel(x, y), Want[size_t(y * App->Width() + x)], 2);
            }
        }
        return n;
    }
    std::vector<uint32_t> Picture() const {
        std::vector<uint32_t> p;
        for (int y = 0; y < App->Height(); y++) {
            for (int x = 0; x < App->Width(); x++) {
                p.push_back(App->Pixel(x, y));
            }
        }
        return p;
    }
    std::string Path(const char *Name) const {
        char Buffer[1024];
        return AutosavePath(Name, Buffer, sizeof Buffer);
    }
    std::unique_ptr<pelmtest::TempDir> Home;
    std::string HomePath, KeptWorkPath;
    struct {
        bool Autosave;
        int Last;
    } Kept{};
    static constexpr uint32_t Grey = 0xFFA1A1A1u;
    // The rows of the status line at the bottom of the window, where the viewport's hint shows.
    static constexpr int StatusLine = 32;
};

int (*WalkingSkeleton::Dialog)(ImportOptions &, PolyMesh *) = nullptr;

TEST_F(WalkingSkeleton, TheCubeIsDrawnFromTheFrameAfterTheCommandLineIsRead) {
    ASSERT_TRUE(Start(320, 240, pelmtest::CopyUiData));
    SmallerMesh();
    // The fourth frame reads the file after the scene is drawn: its picture is still empty but
    // for the viewport's hint in the status line at the bottom.
    for (int Frame = 1; Frame <= 4; Frame++) {
        if (Frame > 1) {
            App->Step();
        }
        ASSERT_TRUE(App->Shoot()) << Frame;
        EXPECT_EQ(Away(Grey, 2, StatusLine), 0) << "frame " << Frame << " shows only the background";
    }
    ASSERT_GE(PMS.Faces.Count(), 6);
    for (int Frame = 5; Frame <= 6; Frame++) {
        App->Step();
        ASSERT_TRUE(App->Shoot()) << Frame;
        // The cube, rounded by the import's subdivision, fills the middle of the view
        // and leaves the corners to the background.
        EXPECT_GT(Away(Grey, 8), App->Width() * App->Height() / 6) << "frame " << Frame;
        EXPECT_TRUE(pelmtest::PixelsDiffer(App->Pixel(160, 120), Grey)) << "frame " << Frame;
        for (const auto &c : {std::pair{0, 0}, std::pair{319, 0}}) {
            App->ExpectPixel(c.first, c.second, Grey, 2, "a corner of the background");
        }
    }
}

TEST_F(WalkingSkeleton, ARestartFromTheAutosaveShowsTheScene) {
    ImportWithATarget();
    ASSERT_TRUE(Start(320, 240, pelmtest::CopyUiData));
    SmallerMesh();
    App->Steps(5);
    ASSERT_TRUE(App->Shoot());
    const std::vector<uint32_t> Before = Picture();
    ASSERT_GT(Away(Grey, 8), App->Width() * App->Height() / 6) << "the cube is drawn";
    // The frame's autosave step, due once the options' time has passed with changes.
    UndoMaster::Changed = true;
    AppOptions::Autosave = true;
    App->Step(AppOptions::AutosaveTime * 60.0 + 1.0);
    const std::string Autosave = Path("UserData/autosave.pmb");
    ASSERT_TRUE(std::ifstream(Autosave).good());

    Restart("\"" + Autosave + "\"");
    ASSERT_TRUE(Start(320, 240, pelmtest::CopyUiData));
    App->Steps(5);
    ASSERT_TRUE(App->Shoot());
    EXPECT_EQ(Changed(Before), 0) << "pixels farther than 2 levels from the first program's";
    EXPECT_EQ(LastMeshName, Autosave.c_str());
}

// The crash in a forked copy: the cube drawn, F11's screenshot written, unsaved changes, then a
// fault. The next start answers the backup question with Load.
TEST_F(WalkingSkeleton, TheNextStartLoadsTheCrashBackupAsItWasDrawn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string Backup = Path("UserData/AutoBackupOnCrash.pmb");
    const std::string Shot = Path("ScreenShots/Screen0000.bmp");
    EXPECT_EXIT(
        {
            ImportWithATarget();
            if (!Start(320, 240, pelmtest::CopyUiData)) {
                exit(2);
            }
            SmallerMesh();
            App->Steps(5);
            if (!ScreenShot()) {
                exit(3);
            }
            UndoMaster::Changed = true;
            cMacMain_InstallCrashHandler();
            raise(SIGSEGV);
        },
        testing::ExitedWithCode(128 + SIGSEGV), "Crash: call stack");
    ASSERT_TRUE(std::ifstream(Backup).good());

    Restart("");
    cAutosave_Services::Ask = [](const char *, const char *, ClassArray<_str> &, unsigned) {
        Asked++;
        return 1;
    };
    ASSERT_TRUE(Start(320, 240, pelmtest::CopyUiData));
    App->Steps(5);
    EXPECT_EQ(Asked, 1);
    EXPECT_FALSE(std::ifstream(Backup).good()) << "the backup goes once it is loaded";
    ASSERT_TRUE(App->Shoot());
    comms::cFile File;
    ASSERT_TRUE(comms::cIO::LoadFile(Shot.c_str(), &File, true)) << Shot;
    comms::cImage Image;
    comms::cCodecBmp Codec;
    ASSERT_TRUE(Codec.Decode(File, &Image));
    ASSERT_EQ(Image.Width, App->Width());
    ASSERT_EQ(Image.Height, App->Height());
    const int Stride = Image.Format == comms::cFormat::Rgba8 ? 4 : 3;
    std::vector<uint32_t> Before;
    for (int y = 0; y < Image.Height; y++) {
        for (int x = 0; x < Image.Width; x++) {
            // Row 0 of the bitmap is the bottom row.
            const unsigned char *p = Image.Pixels + (size_t(Image.Height - 1 - y) * size_t(Image.Width) + size_t(x)) * size_t(Stride);
            Before.push_back(p[0] | (p[1] << 8) | (p[2] << 16) | 0xFF000000u);
        }
    }
    // The status line shows the hint the pointer's last pass chose, which this process's earlier
    // tests may have left other than a new process has it.
    EXPECT_EQ(Changed(Before, StatusLine), 0) << "pixels farther than 2 levels from the pre-crash screenshot";
    EXPECT_GT(Away(Grey, 8), App->Width() * App->Height() / 6) << "the cube is drawn";
}

} // namespace walkingskeletontest
