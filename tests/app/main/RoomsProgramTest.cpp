// The shipped program with the data folder it ships, walked through every room and every
// view mode on an imported sphere: every file it asks for is there (no "Can't load" in the
// log), and every shader it asks for outside its preload list ("UnknownShaders.txt") has its
// source in the data folder. The sphere is lit in every shaded view mode: brighter toward the
// light (right, up and in front of the camera) than on the other side.
#include "app/paintmesh/PolyMesh.h"
#include "app/shell/CommandLine.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/tools/ToolServices.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"

#include "tests/app/main/ProgramWalk.h"
#include "tests/app/main/ShippedScene.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using pelmtest::CopyProgramFolders;
using pelmtest::Home;
using pelmtest::SphereObj;

namespace {

// The mean of R, G and B over a 5 x 5 block of the last screenshot around (x, y).
double Grey(const pelmtest::OffscreenApp &App, int x, int y) {
    double Sum = 0;
    for (int j = -2; j <= 2; j++) {
        for (int i = -2; i <= 2; i++) {
            const uint32_t p = App.Pixel(x + i, y + j);
            Sum += double(p & 0xFF) + double((p >> 8) & 0xFF) + double((p >> 16) & 0xFF);
        }
    }
    return Sum / 75.0;
}

} // namespace

TEST(RoomsProgram, EveryRoomAndViewModeFindsItsFilesAndShowsTheSphereLit) {
    // Only this program's lines: earlier tests here log their own missing files.
    const size_t LogStart = comms::cLog::GetLog().size();
    const int KeptPage = BasicTool::CurrentPage;
    // The scene is the process's: the sphere goes with the test, or later programs here
    // would paint on it where they navigate.
    struct ClearScene {
        ~ClearScene() { PMS.Clear(true); }
    } Clear;
    pelmtest::OffscreenApp App(1024, 768, CopyProgramFolders);
    ASSERT_TRUE(App.IsUp());
    const std::string Obj = Home() + "/sphere.obj";
    std::ofstream(Obj) << SphereObj();
    App.Steps(4);
    // The import's settings box, answered with OK.
    MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = 1; };
    const bool Imported = cCommandLine_Services::ImportDPMesh(Obj.c_str());
    MessageBoxHooks::OnModalFrame = nullptr;
    ASSERT_TRUE(Imported) << comms::cLog::GetLog();
    App.Steps(4);

    // The sphere's disc on the flat background: where the window's middle row and column
    // differ from the corner's colour. Only those two lines are read: the frame statistics
    // that an earlier program's options turn on sit in the bottom left corner.
    ASSERT_TRUE(App.Shoot());
    const uint32_t Back = App.Pixel(App.Width() - 3, 2);
    int x0 = App.Width(), x1 = -1, y0 = App.Height(), y1 = -1;
    for (int x = 0; x < App.Width(); x++) {
        if (App.Pixel(x, App.Height() / 2) != Back) {
            x0 = std::min(x0, x), x1 = std::max(x1, x);
        }
    }
    for (int y = 0; y < App.Height(); y++) {
        if (App.Pixel(App.Width() / 2, y) != Back) {
            y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    ASSERT_GT(x1 - x0, 100) << "the sphere in view";
    const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, r = (x1 - x0) / 2;
    const int dx = int(0.45 * r), dy = int(0.22 * r);
    const int KeptShade = PenInterface::ShadeMode;
    // Specular shows only what is glossy, and the imported sphere has no gloss.
    for (int Mode : {0, 1, 2, 5}) {
        SCOPED_TRACE("view mode " + std::to_string(Mode));
        PenInterface::ShadeMode = Mode;
        App.Steps(2);
        ASSERT_TRUE(App.Shoot());
        const double Lit = Grey(App, cx + dx, cy - dy), Dark = Grey(App, cx - dx, cy + dy);
        EXPECT_GT(Lit, 60.0);
        EXPECT_GE(Lit, 1.5 * Dark) << "lit " << Lit << ", dark " << Dark;
    }
    PenInterface::ShadeMode = KeptShade;

    const std::vector<std::string> Pages = pelmtest::Rooms();
    ASSERT_GE(Pages.size(), 5u) << "the rooms of the page tabs";
    const int KeptMode = PenInterface::ShadeMode;
    for (int p = 0; p < int(Pages.size()); p++) {
        SCOPED_TRACE("room " + Pages[size_t(p)]);
        cTool_Services::ChooseGlobalPage(p);
        App.Steps(6);
        for (int Mode = 0; Mode <= 5; Mode++) {
            PenInterface::ShadeMode = Mode;
            App.Steps(2);
        }
        PenInterface::ShadeMode = KeptMode;
    }
    cTool_Services::ChooseGlobalPage(KeptPage);
    App.Steps(2);

    const std::string All = comms::cLog::GetLog();
    const std::string Log = All.size() > LogStart ? All.substr(LogStart) : std::string();
    size_t At = Log.find("Can't load");
    std::set<std::string> Missing;
    while (At != std::string::npos) {
        Missing.insert(Log.substr(At, Log.find('\n', At) - At));
        At = Log.find("Can't load", At + 1);
    }
    // The engine settings are read before the data folder is chosen, from the program's own
    // folder: here the test program's, so the shipped folder is asked directly.
    const std::string Settings = "Xmls/Settings.xml";
    for (auto m = Missing.begin(); m != Missing.end();) {
        m = m->find("\"" + Settings + "\"") != std::string::npos ? Missing.erase(m) : std::next(m);
    }
    EXPECT_TRUE(fs::exists(fs::path(PELM_PROGRAM).parent_path() / Settings));
    for (const std::string &m : Missing) {
        ADD_FAILURE() << m;
    }

    // Lines "    IRS->GetShaderID("name",format,"defines");".
    std::ifstream Unknown(comms::cIO::ResolveWritePath("UnknownShaders.txt", false).ToCharPtr());
    int Listed = 0;
    for (std::string Line; std::getline(Unknown, Line);) {
        const size_t Open = Line.find("GetShaderID(\"");
        if (Open == std::string::npos) {
            continue;
        }
        const size_t First = Open + 13, Last = Line.find('"', First);
        const std::string Name = Line.substr(First, Last - First);
        Listed++;
        EXPECT_TRUE(fs::exists(fs::path(Home()) / "Shaders" / (Name + ".glsl"))) << "shader " << Name;
    }
    EXPECT_GT(Listed, 0) << "the rooms ask for shaders beyond the preload list";
}
