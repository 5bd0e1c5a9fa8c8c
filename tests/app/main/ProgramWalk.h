// What the program tests that walk the running program share: the shipped data in the home
// folder and the rooms of the page tabs.
#pragma once

#include "app/MC/tools/DebugOverlay.h"
#include "app/Main.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/render/PlatformShims.h"
#include "app/shell/Autosave.h"
#include "app/shell/CommandLine.h"
#include "app/shell/Grid2D.h"
#include "app/shell/Guides.h"
#include "app/shell/Hotkeys.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInput.h"
#include "app/shell/PenInterface.h"
#include "app/shell/SceneUnits.h"
#include "app/shell/SmallCommands.h"
#include "app/shell/TestObj.h"
#include "app/tools/BasicTool.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pelmtest {

// The shipped data folder in the test's home: the folders of data/ that the build copies beside
// the program, and those its generators write there (the program's folder also holds the
// libraries' build folders, which are no data), and the voxel room's file. The tools are
// installed before the data folder is resolved, so that file is looked for in the file
// sources' folder of that moment: the home, as for the program in its own folder. The
// process's text and glyph tables load afresh from the copy.
inline void CopyShippedData() {
    namespace fs = std::filesystem;
    const fs::path Program = fs::path(PELM_PROGRAM).parent_path();
    const fs::path Home = std::getenv("HOME");
    std::vector<std::string> Folders = {"Fonts", "Levels", "Unicode", "textures"};
    std::error_code e;
    for (const fs::directory_entry &d : fs::directory_iterator(SourceDir() + "/data", e)) {
        if (d.is_directory()) {
            Folders.push_back(d.path().filename().string());
        }
    }
    for (const std::string &Name : Folders) {
        fs::copy(Program / Name, Home / Name, fs::copy_options::recursive | fs::copy_options::overwrite_existing, e);
        EXPECT_FALSE(e) << Name << ": " << e.message();
    }
    fs::copy_file(Program / "Volume.dat", Home / "Volume.dat", fs::copy_options::overwrite_existing, e);
    EXPECT_FALSE(e) << "Volume.dat: " << e.message();
    comms::cIO::SetDefaultSourceWriteFolder(Home.c_str());
    TextManager::ResetForTests();
    ResetGlyphPages();
    EnableUnicode = 0;
    InitUniTbl();
}

// The rooms: the page identifiers of the installed tools in the order the tools first name
// them; a room's number is its place here (the page tabs' order).
inline std::vector<std::string> Rooms() {
    std::vector<std::string> Pages;
    for (int k = 0; k < BasicTool::Tools.Count(); k++) {
        BasicTool *t = BasicTool::Tools[k];
        const char *Id = t != nullptr ? t->GetPageID() : nullptr;
        const std::string Name = Id != nullptr ? Id : "";
        if (std::find(Pages.begin(), Pages.end(), Name) == Pages.end()) {
            Pages.push_back(Name);
        }
    }
    return Pages;
}

// The room of the tool, -1 for none.
inline int RoomOf(BasicTool *t) {
    const std::vector<std::string> Pages = Rooms();
    const char *Id = t != nullptr ? t->GetPageID() : nullptr;
    const auto At = std::find(Pages.begin(), Pages.end(), std::string(Id != nullptr ? Id : ""));
    return At == Pages.end() ? -1 : int(At - Pages.begin());
}

// The program as its main makes it: the application's hooks with what main installs over them,
// started in a fresh home by Start. TearDown gives the hooks back.
class MainProgram : public testing::Test {
protected:
    void SetUp() override {
        // The user folders and the read options of an earlier program in this process are not
        // this one's.
        ForgetSafeUserFolders();
        AppOptions::WasRead = false;
        ParseCommandLine_Restart();
        for (const comms::cHookEntry *e : comms::cHookRegistry::Entries()) {
            void (*f)();
            std::memcpy(&f, e->Slot, sizeof(f));
            KeptHooks.push_back(f);
        }
        for (int i = 0; i < BasicTool::Tools.Count(); i++) {
            KeptTools.push_back(BasicTool::Tools[i]);
        }
    }
    void TearDown() override {
        MessageBoxHooks::OnModalFrame = nullptr;
        for (int i = 0; App != nullptr && App->IsUp() && i < BasicTool::Tools.Count(); i++) {
            BasicTool *t = BasicTool::Tools[i];
            if (std::find(KeptTools.begin(), KeptTools.end(), t) == KeptTools.end() && t->IsActive()) {
                t->DeActivate();
            }
        }
        App.reset();
        Widgets::RemoveAll();
        AppOptions::HotKeys.DeleteAll();
        // Every hook back to what it held before: the installs of Start (the pick's snapping,
        // the page choice, the debug points among them) would stay for the next program
        // started in this process, and resetting whole tables would empty rows that others
        // filled.
        for (size_t i = 0; i < KeptHooks.size(); i++) {
            std::memcpy(comms::cHookRegistry::Entries()[i]->Slot, &KeptHooks[i], sizeof(KeptHooks[i]));
        }
        PenInterface::NeedRecreate = false;
        ParseCommandLine_Restart();
        ForgetSafeUserFolders();
        // The tools the shipped data folder installed (the voxel room's) go with this program:
        // a later one in this process starts without that file.
        for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
            if (std::find(KeptTools.begin(), KeptTools.end(), BasicTool::Tools[i]) == KeptTools.end()) {
                BasicTool::Tools.Del(i, 1);
            }
        }
    }
    void Start(int Width, int Height, void (*Prepare)()) {
        cMain_InstallProgramHooks();
        App = std::make_unique<OffscreenApp>(Width, Height, Prepare);
        ASSERT_TRUE(App->IsUp());
        // The glyph pages load only once the renderer runs: the interface is built again with
        // its texts measured and drawn.
        ResetGlyphPages();
        EnableUnicode = 0;
        InitUniTbl();
        PenInterface::NeedRecreate = true;
        App->Steps(3);
    }
    std::unique_ptr<OffscreenApp> App;
    std::vector<void (*)()> KeptHooks;
    std::vector<BasicTool *> KeptTools;
};

} // namespace pelmtest
