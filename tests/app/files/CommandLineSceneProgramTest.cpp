// A scene named on the command line in the running program: once it is read the File menu is
// rebuilt for it (Save, Ctrl+S), and a load that fails with a box holds the exchange folder's
// commands back until the box is closed.
#include "app/files/AppExchange.h"

#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Autosave.h"
#include "app/shell/CommandLine.h"
#include "app/shell/Hotkeys.h"
#include "app/shell/PenInterface.h"
#include "app/shell/TestObj.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "comms/main/cMacMain.h"
#include "tests/app/scene/SceneFixture.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace commandlinesceneprogramtest {

using namespace scenetest;

bool Exists(const std::string &Path) {
    struct stat s;
    return stat(Path.c_str(), &s) == 0;
}

std::string Line;

class CommandLineScene : public testing::Test {
protected:
    void SetUp() override {
        ExchangeWatcher::Stop();
        ForgetSafeUserFolders();
        char Here[4096];
        OldWork = getcwd(Here, sizeof Here) != nullptr ? Here : "";
        ASSERT_EQ(chdir(Work.Path().c_str()), 0);
        ParseCommandLine_Restart();
        cCommandLine_Services::Args = [] { return comms::cStr(Line.c_str()); };
    }
    void TearDown() override {
        MessageBoxHooks::OnModalFrame = nullptr;
        ExchangeWatcher::Stop();
        ExchangeWatcher::PollMs = 1000;
        App.reset();
        Widgets::RemoveAll();
        AppOptions::HotKeys.DeleteAll();
        ShellSteps::ResetAll();
        PenInterface::NeedRecreate = false;
        cCommandLine_Services::ResetAll();
        ParseCommandLine_Restart();
        PMS.Clear(false);
        UndoMaster::Changed = false;
        LastMeshName = "";
        ForgetSafeUserFolders();
        if (!OldWork.empty()) {
            EXPECT_EQ(chdir(OldWork.c_str()), 0);
        }
    }
    // The fixture's scene as a file; its layer list's text ends early when Damaged.
    std::string WriteScene(const char *Name, bool Damaged) {
        PolyMesh m;
        BuildScene(m, false);
        const std::string Path = Work.File(Name);
        EXPECT_TRUE(m.SaveMesh(Path.c_str()));
        if (Damaged) {
            std::vector<Chunk> List = Chunks(pelmtest::ReadFile(Path));
            for (Chunk &c : List) {
                if (c.Tag == Tag("LR01")) {
                    const size_t Close = c.Payload.rfind('>');
                    EXPECT_NE(Close, std::string::npos);
                    c.Payload[Close] = ' ';
                }
            }
            EXPECT_TRUE(pelmtest::WriteFile(Path, Join(1, List)));
        }
        return Path;
    }
    // The program as its main makes it: the whole interface, the start-up steps and the keys.
    void Start() {
        ShellSteps::CreatePenInterface = PenInterface::CreatePenInterface;
        Startup_InstallSteps();
        Hotkeys_InstallHooks();
        App = std::make_unique<pelmtest::OffscreenApp>(480, 360, pelmtest::CopyUiData);
        ASSERT_TRUE(App->IsUp());
    }
    pelmtest::TempDir Work;
    std::string OldWork;
    std::unique_ptr<pelmtest::OffscreenApp> App;
};

TEST_F(CommandLineScene, TheFileMenuOffersSaveAndCtrlSWritesTheScene) {
    const std::string Scene = WriteScene("scene.pmb", false);
    Line = "\"" + Scene + "\"";
    Start();
    for (int Frame = 0; PMS.Faces.Count() == 0 && Frame < 600; Frame++) {
        App->Step();
    }
    ASSERT_GT(PMS.Faces.Count(), 0) << "the scene was read";
    App->Steps(3);
    EXPECT_FALSE(PenInterface::isNew) << "the File menu was rebuilt with Save";
    ASSERT_EQ(unlink(Scene.c_str()), 0);
    App->KeyDown(SDL_SCANCODE_LCTRL);
    App->PressKey(SDL_SCANCODE_S);
    App->KeyUp(SDL_SCANCODE_LCTRL);
    App->Steps(2);
    EXPECT_TRUE(Exists(Scene)) << "Ctrl+S saved the scene where it came from";
}

// "pelmora scene.pmb" from the folder the scene is in: the name stands where the user's shell
// stands, not in the program's data folder.
TEST_F(CommandLineScene, ARelativeNameOpensTheSceneOfTheWorkingFolder) {
    WriteScene("scene.pmb", false);
    const char *Argv[] = {"pelmora", "scene.pmb"};
    char Here[4096];
    Line = cMacMain_JoinArgs(2, Argv, getcwd(Here, sizeof Here)).ToCharPtr();
    Start();
    for (int Frame = 0; PMS.Faces.Count() == 0 && Frame < 600; Frame++) {
        App->Step();
    }
    EXPECT_GT(PMS.Faces.Count(), 0) << "the scene of the working folder was read";
    EXPECT_STREQ(LastMeshName.ToCharPtr(), Work.File("scene.pmb").c_str());
}

// The texts of a box's widgets, joined by blanks.
std::string BoxText(BaseWidget *w) {
    std::string Out;
    if (auto *t = dynamic_cast<TextWidget *>(w); t != nullptr && t->Text.cpchar() != nullptr) {
        Out += std::string(t->Text.cpchar()) + " ";
    }
    for (int i = 0; w != nullptr && i < w->SubWidgets.Count(); i++) {
        Out += BoxText(w->SubWidgets[i]);
    }
    return Out;
}
std::vector<std::string> Boxes;

TEST_F(CommandLineScene, AMissingFileShowsOneBoxNamingIt) {
    const std::string Missing = Work.File("missing.pmb");
    Line = "\"" + Missing + "\"";
    Boxes.clear();
    MessageBoxHooks::OnModalFrame = [](BaseWidget *Box) {
        Boxes.push_back(BoxText(Box));
        *MessageBoxHooks::Result() = 1;
    };
    Start();
    App->Steps(12);
    ASSERT_EQ(Boxes.size(), 1u) << "one box";
    EXPECT_NE(Boxes[0].find(Missing), std::string::npos) << Boxes[0];
    EXPECT_EQ(PMS.Faces.Count(), 0);
    EXPECT_STREQ(LastMeshName.ToCharPtr(), "") << "Save does not aim at the file that was not read";
}

// The exchange hands in a scene save while the load's box is open: the watcher finds it, but
// the inbound step waits for the box.
struct Watch {
    std::string Import, Target;
    int FramesSinceFound = -1;
    bool HeldWhileOpen = false;
    bool Boxes = false;
};
Watch W;

TEST_F(CommandLineScene, AFailedLoadsBoxHoldsTheExchangeBack) {
    const std::string Scene = WriteScene("damaged.pmb", true);
    Line = "\"" + Scene + "\"";
    W = Watch{};
    W.Target = Work.File("written.pmb");
    ExchangeWatcher::PollMs = 2;
    MessageBoxHooks::OnModalFrame = [](BaseWidget *) {
        if (!W.Boxes) {
            W.Boxes = true;
            W.Import = ExchangeFile("import.txt");
            pelmtest::WriteFile(W.Import, W.Target + "\n\n[SavePMB]\n");
        }
        if (W.FramesSinceFound < 0 && ExchangeWatcher::Found()) {
            W.FramesSinceFound = 0;
        } else if (W.FramesSinceFound >= 0 && ++W.FramesSinceFound == 3) {
            W.HeldWhileOpen = Exists(W.Import) && !Exists(W.Target);
            *MessageBoxHooks::Result() = 1;
        }
    };
    Start();
    for (int Frame = 0; !W.Boxes && Frame < 600; Frame++) {
        App->Step();
    }
    ASSERT_TRUE(W.Boxes) << "the damaged scene's load showed a box";
    EXPECT_EQ(W.FramesSinceFound, 3) << "the box stayed until the watcher had found the file";
    EXPECT_TRUE(W.HeldWhileOpen) << "nothing ran inside the box's frames";
    EXPECT_EQ(PMS.Faces.Count(), 0);
}

} // namespace commandlinesceneprogramtest
