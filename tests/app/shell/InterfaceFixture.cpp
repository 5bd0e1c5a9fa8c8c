/*
 * Runs the real interface offscreen for tests and keeps its process-wide effects from reaching the
 * next one. Setting up moves the pen's state aside and puts recorders into the service hooks,
 * which write to the shared Log and Menus; starting then builds the program and registers two test
 * tools. Tearing down switches the added voxel tools off while the program still exists, closes
 * it, and then clears the hooks and puts the tool list and pen state back. A start must therefore
 * come after the set-up.
 */
#include "tests/app/shell/InterfaceFixture.h"

#include "app/options/AppOptions.h"
#include "app/options/Presets.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/PenLibrary.h"
#include "comms/core/cIO.h"

#include "tests/app/ui/UiTestData.h"
#include "tests/support/TestUtil.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace shelltest {

std::vector<std::string> Menus;

void InterfaceApp::SetUp() {
    ShellApp::SetUp();
    using GP = GeneralPen;
    // Without operations the pen is set up afresh, as in a program's first build.
    GP::Shaders.Swap(Kept.Shaders);
    Kept.Color = GP::Color, Kept.Color2 = GP::Color2;
    Kept.Radius = GP::PenRadius, Kept.Depth = GP::DeepDegree, Kept.Smooth = GP::SmoothDegree;
    Kept.Focal = GP::FocalShift, Kept.Falloff = GP::Falloff, Kept.Opacity = GP::ColorOpacity;
    Kept.SpecOpacity = GP::SpecularOpacity, Kept.Specular = GP::SpecularDegree, Kept.EnableColor = GP::EnableColor;
    Kept.Shape = GP::CurrentShape, Kept.Strip = GP::CurrentStrip, Kept.Pen = GP::CurrentPen;
    Kept.Pattern = GP::CurrentPattern;
    Menus.clear();
    // Logs the call and still runs the real build, so a test can count the rebuilds of a working
    // interface.
    ShellSteps::CreatePenInterface = [] {
        Log.push_back("CreatePenInterface");
        PenInterface::CreatePenInterface();
    };
    cInterface_Services::CreateTexPreview = [](BaseWidget **, const char *, const char *) {
        Log.push_back("TexPreview");
    };
    cInterface_Services::CreateThumbnails = [] { Log.push_back("Thumbnails"); };
    cInterface_Services::FillTopMenu = [](const char *Key, TextMenu *) { Menus.push_back(std::string("menu:") + Key); };
    cInterface_Services::OnHotkeyDefinition = [](int Mode) {
        Log.push_back("OnHotkeyDefinition " + std::to_string(Mode));
        return false;
    };
    cInterface_Services::DoComm = [](int Tool, int Command, int Category) {
        Log.push_back("DoComm " + std::to_string(Tool) + " " + std::to_string(Command) + " " +
                      std::to_string(Category));
        return true;
    };
}

namespace {
void RecordThumbnail(void *, int, int, int, int) { Log.push_back("thumbnail"); }
} // namespace

bool InterfaceApp::Start(int Width, int Height, void (*Prepare)()) {
    // Set before the program exists as well as after, so that a thumbnail asked for early in the
    // start can be logged too.
    cInterface_Services::DrawFullPenThumbnail = RecordThumbnail;
    App = std::make_unique<pelmtest::OffscreenApp>(Width, Height, Prepare != nullptr ? Prepare : pelmtest::CopyUiData);
    // The program's start-up installs the tool panels' tooltip over the recorder.
    cInterface_Services::DrawFullPenThumbnail = RecordThumbnail;
    BasicTool::InstallTool(&Tool, "ShellTestTool");
    BasicTool::InstallTool(&Sub, "ShellTestSubTool");
    return App->IsUp() && PenInterface::Root != nullptr;
}

bool InterfaceApp::StartWithVoxels(int Width, int Height) {
    const std::vector<const char *> Names = {"VOX_SCULPT_TOOL", "CURV_SAVER"};
    // Remembers which tools were there beforehand, so that TearDown takes out only those this
    // start added.
    std::vector<bool> Had;
    for (const char *n : Names) {
        Had.push_back(BasicTool::GetTool(n) != nullptr);
    }
    // The tools are installed before the data folder is resolved: the file is looked for in
    // the file sources' folder of that moment, made the coming data folder here.
    const bool Up = Start(Width, Height, [] {
        pelmtest::CopyUiData();
        // Prepare is a bare function pointer, so the lambda can capture nothing and reads the home
        // folder from the environment, where it must already be set.
        const std::string Home = std::getenv("PELM_FILES_PATH");
        comms::cIO::SetDefaultSourceWriteFolder(Home.c_str());
        std::error_code e;
        // A failed copy is reported in e and does not throw; the start is judged by whether
        // VOX_SCULPT_TOOL is there in the end.
        std::filesystem::copy_file(pelmtest::SourceDir() + "/data/Volume.dat", Home + "/Volume.dat", e);
    });
    for (size_t i = 0; i < Names.size(); i++) {
        if (!Had[i] && BasicTool::GetTool(Names[i]) != nullptr) {
            VoxelTools.push_back(BasicTool::GetTool(Names[i]));
        }
    }
    // A missing CURV_SAVER does not fail the start; only the sculpt tool is required.
    return Up && BasicTool::GetTool("VOX_SCULPT_TOOL") != nullptr;
}

void InterfaceApp::TearDown() {
    for (BasicTool *t : VoxelTools) {
        if (t->IsActive()) {
            t->DeActivate();
        }
    }
    ShellApp::TearDown();
    for (BasicTool *t : VoxelTools) {
        for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
            if (BasicTool::Tools[i] == t) {
                BasicTool::Tools.Del(i, 1);
            }
        }
    }
    VoxelTools.clear();
    cInterface_Services::ResetAll();
    AppOptions::SmallInterface = false;
    PenInterface::AllowPtex = true;
    using GP = GeneralPen;
    FreePenLibraries();
    GP::SelectedShapes.Free();
    PrManager.Presets.DeleteAll();
    // The shaders built during the test are freed before the swap brings the old ones back; the
    // other way round, the old ones would be freed.
    GP::Shaders.Free();
    GP::Shaders.Swap(Kept.Shaders);
    GP::Color = Kept.Color, GP::Color2 = Kept.Color2;
    GP::PenRadius = Kept.Radius, GP::DeepDegree = Kept.Depth, GP::SmoothDegree = Kept.Smooth;
    GP::FocalShift = Kept.Focal, GP::Falloff = Kept.Falloff, GP::ColorOpacity = Kept.Opacity;
    GP::SpecularOpacity = Kept.SpecOpacity, GP::SpecularDegree = Kept.Specular, GP::EnableColor = Kept.EnableColor;
    GP::CurrentShape = Kept.Shape, GP::CurrentStrip = Kept.Strip, GP::CurrentPen = Kept.Pen;
    GP::CurrentPattern = Kept.Pattern;
}

} // namespace shelltest
