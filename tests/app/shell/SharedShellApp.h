// The shell's fixture with one program for all tests of a suite: a start costs far more than
// what most tests then do with the program. The first Start of the suite starts it (in a
// working folder of the suite's own, which outlives the tests' folders); every later Start
// readies the running program for its test as a start would: the application's hooks wired
// again over those the last test's TearDown reset, this test's recording tools first in the
// registry, the camera and the flat background of a fresh start, and one frame run with this
// test's hooks. A test's TearDown removes what its test added to the home folder and takes
// back ShellApp's hooks, leaving the program up; the suite's last test ends it, as ShellApp's
// TearDown ends each test's program.
//
// What else a test changes in the program (widgets it adds, options it sets) its suite puts
// back. A test of the start-up itself, or one that needs a program started otherwise, calls
// StartAlone: the suite's program ends and the test has one of its own.
#pragma once

#include "app/Main.h"
#include "app/options/AppOptions.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/shell/SceneWidget.h"
#include "app/shell/ShellServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/MessageBoxes.h"
#include "comms/render/cFreeViewer.h"

#include "tests/app/shell/ShellRecorder.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace shelltest {

// The free viewer's state after the start: its position, aim and speeds.
struct SharedCamera {
    comms::cViewer::State View;
    comms::cVec3 HomeCenter, Center;
    comms::cAngles HomeAngles;
    float HomeDist = 0, HomeOrthoScale = 0, Dist = 0, OrthoScale = 0, OffsetRight = 0, OffsetUp = 0;
    bool IsOrtho = false, CenterOverridden = false, AimChanged = false;
    int Mode = 0;
    float Track = 0, Tumble = 0, Dolly = 0, Roll = 0, Aim = 0, OrthoDolly = 0, OrthoLimit = 0;
    void Take(const comms::cFreeViewer &v) {
        View = v.m_State;
        HomeCenter = v.m_HomeCenter, Center = v.m_Center, HomeAngles = v.m_HomeAngles;
        HomeDist = v.m_HomeDist, HomeOrthoScale = v.m_HomeOrthoScale, Dist = v.m_Dist;
        OrthoScale = v.m_OrthoScale, OffsetRight = v.m_OffsetRight, OffsetUp = v.m_OffsetUp;
        IsOrtho = v.m_IsOrtho, CenterOverridden = v.m_CenterOverridden, AimChanged = v.m_AimChanged;
        Mode = v.m_Mode;
        Track = v.m_TrackSpeed, Tumble = v.m_TumbleSpeed, Dolly = v.m_DollySpeed, Roll = v.m_RollSpeed;
        Aim = v.m_AimSpeed, OrthoDolly = v.m_OrthoDollySpeed, OrthoLimit = v.m_OrthoScaleLimit;
    }
    void Give(comms::cFreeViewer &v) const {
        v.m_State = View;
        v.m_HomeCenter = HomeCenter, v.m_Center = Center, v.m_HomeAngles = HomeAngles;
        v.m_HomeDist = HomeDist, v.m_HomeOrthoScale = HomeOrthoScale, v.m_Dist = Dist;
        v.m_OrthoScale = OrthoScale, v.m_OffsetRight = OffsetRight, v.m_OffsetUp = OffsetUp;
        v.m_IsOrtho = IsOrtho, v.m_CenterOverridden = CenterOverridden, v.m_AimChanged = AimChanged;
        v.m_Mode = Mode;
        v.m_TrackSpeed = Track, v.m_TumbleSpeed = Tumble, v.m_DollySpeed = Dolly, v.m_RollSpeed = Roll;
        v.m_AimSpeed = Aim, v.m_OrthoDollySpeed = OrthoDolly, v.m_OrthoScaleLimit = OrthoLimit;
        v.Update();
    }
};

class SharedShellApp : public ShellApp {
protected:
    static void SetUpTestSuite() {
        const ::testing::TestSuite *Suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        s_Left = Suite != nullptr ? Suite->test_to_run_count() : 0;
    }
    // A suite whose last test did not end the program (it never got to its TearDown).
    static void TearDownTestSuite() {
        if (s_Program != nullptr) {
            s_Program.reset();
            Widgets::RemoveAll();
            ResetShellHooks();
        }
        s_Work.reset();
    }

    // Width, Height and Prepare as ShellApp::Start takes them; the first test's are the
    // suite's, and a test asking for another size or data, or for no interface root, gets a
    // program of its own.
    bool Start(int Width = 320, int Height = 240, void (*Prepare)() = nullptr) {
        const bool Other = s_Program != nullptr && (s_Program->Width() != Width || s_Program->Height() != Height ||
                                                    s_Prepare != Prepare);
        if (!MakeRoot || Other) {
            return StartAlone(Width, Height, Prepare);
        }
        if (s_Program == nullptr) {
            s_Work = std::make_unique<pelmtest::TempDir>();
            if (chdir(s_Work->Path().c_str()) != 0) {
                return false;
            }
            const bool Up = ShellApp::Start(Width, Height, Prepare);
            EXPECT_EQ(chdir(Work.Path().c_str()), 0);
            m_Shared = true;
            s_Prepare = Prepare;
            if (!Up) {
                return false;
            }
            s_HomeAtStart = Listing();
            if (comms::cFreeViewer *v = GetFreeViewer()) {
                s_Camera.Take(*v);
            }
            return true;
        }
        App = std::move(s_Program);
        m_Shared = true;
        // The hooks a start wires before it starts the program (ShellApp's TearDown reset the
        // shell's services the last test's program had).
        cMain_InstallHooks();
        InstallRecordingTools();
        if (comms::cFreeViewer *v = GetFreeViewer()) {
            s_Camera.Give(*v);
        }
        FlatGrey();
        App->Step();
        FlatGrey();
        return App->IsUp();
    }

    bool StartAlone(int Width = 320, int Height = 240, void (*Prepare)() = nullptr) {
        if (s_Program != nullptr) {
            // The suite's program goes as ShellApp's TearDown ends one.
            s_Program.reset();
            Widgets::RemoveAll();
        }
        m_Shared = false;
        return ShellApp::Start(Width, Height, Prepare);
    }

    void TearDown() override {
        const bool Last = --s_Left <= 0;
        if (App != nullptr && (!m_Shared || !App->IsUp())) {
            // A program of the test's own, or one that did not start.
            ShellApp::TearDown();
            if (Last) {
                s_Work.reset();
            }
            return;
        }
        if (Last || (App == nullptr && s_Program == nullptr)) {
            if (App == nullptr) {
                App = std::move(s_Program);
            }
            ShellApp::TearDown();
            s_Work.reset();
            return;
        }
        // ShellApp's TearDown but for the end of the program and its widgets.
        Tool.Active = false;
        if (App != nullptr) {
            s_Program = std::move(App);
        }
        RemoveRecordingTools();
        ResetShellHooks();
        // Files and folders the test made in the home folder go: the next test finds it as
        // the start left it.
        std::error_code e;
        for (const std::string &p : Listing()) {
            if (s_HomeAtStart.count(p) == 0) {
                std::filesystem::remove_all(p, e);
            }
        }
        if (!OldWork.empty()) {
            EXPECT_EQ(chdir(OldWork.c_str()), 0);
        }
    }

private:
    // The viewport's background as a start leaves it.
    static void FlatGrey() {
        AppOptions::UseBackgrImage = 0;
        AppOptions::TopBackgroundColor = AppOptions::BottomBackgroundColor = 0xFFA1A1A1u;
    }
    // Every path under the home folder (the program's data folder too).
    static std::set<std::string> Listing() {
        std::set<std::string> Out;
        const char *Home = std::getenv("HOME");
        std::error_code e;
        if (Home == nullptr) {
            return Out;
        }
        for (auto i = std::filesystem::recursive_directory_iterator(Home, e);
             !e && i != std::filesystem::recursive_directory_iterator(); i.increment(e)) {
            Out.insert(i->path().string());
        }
        return Out;
    }
    inline static std::unique_ptr<pelmtest::OffscreenApp> s_Program;
    inline static std::unique_ptr<pelmtest::TempDir> s_Work;
    inline static std::set<std::string> s_HomeAtStart;
    inline static SharedCamera s_Camera;
    inline static void (*s_Prepare)() = nullptr;
    inline static int s_Left = 0;
    bool m_Shared = false;
};

} // namespace shelltest
