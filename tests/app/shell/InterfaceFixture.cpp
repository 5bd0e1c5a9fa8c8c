#include "tests/app/shell/InterfaceFixture.h"

#include "app/options/AppOptions.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"

#include "tests/app/ui/UiTestData.h"

namespace shelltest {

std::vector<std::string> Menus;

void InterfaceApp::SetUp() {
    ShellApp::SetUp();
    Menus.clear();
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
    cInterface_Services::DrawFullPenThumbnail = [](void *, int, int, int, int) { Log.push_back("thumbnail"); };
}

bool InterfaceApp::Start(int Width, int Height) {
    App = std::make_unique<pelmtest::OffscreenApp>(Width, Height, pelmtest::CopyUiData);
    BasicTool::InstallTool(&Tool, "ShellTestTool");
    BasicTool::InstallTool(&Sub, "ShellTestSubTool");
    return App->IsUp() && PenInterface::Root != nullptr;
}

void InterfaceApp::TearDown() {
    ShellApp::TearDown();
    cInterface_Services::ResetAll();
    AppOptions::SmallInterface = false;
    PenInterface::AllowPtex = true;
}

} // namespace shelltest
