// The parameter mode's display drawn by the running program (offscreen) and compared with
// committed pictures: the device at rest, and the radius icon with its line while pushing.
#include "app/mouse3d/MouseWorker3D.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/core/cIO.h"
#include "comms/main/cMacMain.h"
#include "comms/main/cMacTdx.h"
#include "comms/platform/cThread.h"

#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The device pushed along (x, y, z), not turned, with no button held.
void RawTranslation(float x, float y, float z) {
    comms::cThread::LockMutex(&cMacMain_TdxMutex);
    cMacMain_TdxTranslation[0] = x, cMacMain_TdxTranslation[1] = y, cMacMain_TdxTranslation[2] = z;
    cMacMain_TdxRotation[0] = cMacMain_TdxRotation[1] = cMacMain_TdxRotation[2] = 0;
    cMacMain_TdxButtonState[0] = cMacMain_TdxButtonState[1] = 0;
    comms::cThread::UnlockMutex(&cMacMain_TdxMutex);
}

// The program's data folder (the test's home) gets the shaders, the language, the ASCII
// glyph page and the display's pictures.
void CopyData() {
    const std::string Home = getenv("HOME");
    std::error_code e;
    // Over what an earlier run left: a stale language file would show other texts.
    const auto Over = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::copy(pelmtest::SourceDir() + "/data/Shaders", Home + "/Shaders", Over, e);
    fs::copy(pelmtest::SourceDir() + "/data/Languages", Home + "/Languages", Over, e);
    fs::create_directories(Home + "/Unicode");
    fs::create_directories(Home + "/textures");
    const std::string Out = PELM_DATA_OUTPUT_DIR;
    for (const char *Name : {"/Unicode/Font00.bf", "/Unicode/Font00.dds", "/textures/SpaceMouse.dds",
                             "/textures/3D-Mouse-icons.dds"}) {
        fs::copy_file(Out + Name, Home + Name, e);
        ASSERT_FALSE(e) << Name << ": " << e.message();
    }
    TextManager::ResetForTests();
    ResetGlyphPages();
    EnableUnicode = 0;
    InitUniTbl();
    ASSERT_NE(UniTbl, nullptr) << "the glyph page loads";
}

} // namespace

TEST(Mouse3DDisplay, ParameterModeMatchesReference) {
    // The program moves into its own folder; the pictures stay in the test's.
    const fs::path Here = fs::current_path();
    pelmtest::OffscreenApp App(240, 200);
    ASSERT_TRUE(App.IsUp());
    CopyData();
    Reset3DMouseForTests();
    RawTranslation(0, 0, 0);
    App.Steps(25);
    VaryParamMode = 2;

    struct Row {
        const char *Name;
        float PushZ; // raw device units; negative pushes (grows the radius)
    } Rows[] = {{"Mouse3DAtRest", 0.0f}, {"Mouse3DRadius", -50.0f}};
    for (const Row &r : Rows) {
        RawTranslation(0, 0, r.PushZ);
        App.Step();
        ASSERT_TRUE(App.Shoot());
        const std::string Got = (Here / (std::string(r.Name) + ".png")).string();
        ASSERT_TRUE(App.WritePng(Got));
        // The program's writes land in its write folder: bring the picture to the test's.
        std::error_code e;
        fs::copy_file(comms::cIO::ResolveWritePath(Got.c_str(), false).ToCharPtr(), Got,
                      fs::copy_options::overwrite_existing, e);
        // The radius line shows the text of "PEN_RADIUS", or the key itself where the language
        // file the program reads has no such text: each has its own reference.
        std::string Want = r.Name;
        const char *Label = TextManager::GetText("PEN_RADIUS");
        if (std::string(r.Name) == "Mouse3DRadius" && (Label == nullptr || std::string(Label) == "PEN_RADIUS")) {
            Want += "Key";
        }
        pelmtest::ExpectPictureMatches(Got, pelmtest::SourceDir() + "/tests/app/mouse3d/shots/" + Want + ".png", 40);
    }
    EXPECT_EQ(VaryParamMode, 2) << "the display changes no mode";
    RawTranslation(0, 0, 0);
}
