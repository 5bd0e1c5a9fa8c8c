// The engine settings in the running program: the log key, the frame-rate display, the time
// scale, the stored file, the members the frame and the spine read, the buttons, and the
// unused-resource listings on a small data folder.
#include "comms/core/cIO.h"
#include "comms/main/cMacDialogs.h"
#include "comms/main/cMacMain.h"
#include "comms/models/cEngineCodecs.h"
#include "comms/models/cModel.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"
#include "comms/settings/cSettings.h"
#include "comms/widgets/cWidgets.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace comms;
namespace fs = std::filesystem;

namespace {

// Drives g_Settings inside an offscreen program and watches the effects from outside: widget
// counts, the clock, the log text and the stored XML file. The Settings fixture brings the program
// up and replaces the log's dialog with a counter, so showing the log returns at once. Tests that
// need another service swap its function pointer and put it back themselves, except for the
// frame-rate factory, which TearDown restores. The listing tests write small files into the data
// folder, run ListUnused and read the report back through LastReport.
int s_LogShown = 0;
int CountShown(const cLog::Dialog &) {
    s_LogShown++;
    return cLog::DialogClosed;
}

// Number of FakeFps objects alive: the constructor adds one and the destructor takes one off, so a
// leaked or doubled display shows in the count.
int s_Displays = 0;
class FakeFps : public cWidget {
public:
    FakeFps() { s_Displays++; }
    ~FakeFps() override { s_Displays--; }
};
cWidget *NewFake(int, int, int) { return new FakeFps; }

// The last log message (the text after the last line of 60 "-").
std::string LastReport() {
    const std::string Log = cLog::GetLog();
    const size_t At = Log.rfind(std::string(60, '-'));
    // The position found is the start of the dashes, so 60 is added to step over them. A log
    // without such a line gives an empty string.
    return At == std::string::npos ? "" : Log.substr(At + 60);
}

// Creates the parent folders first. The ASSERT inside returns only from this helper: the test is
// marked failed, but the caller carries on.
void Write(const std::string &Root, const std::string &Rel, const std::string &Text) {
    fs::create_directories(fs::path(Root + "/" + Rel).parent_path());
    ASSERT_TRUE(pelmtest::WriteFile(Root + "/" + Rel, Text));
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_App.IsUp());
        ASSERT_NE(g_Settings, nullptr);
        m_OldAnswer = cLog::AnswerDialog;
        cLog::AnswerDialog = CountShown;
        s_LogShown = 0;
        // The data folder's settings file lives in "Xmls".
        ASSERT_TRUE(cIO::CreatePath("Xmls/Settings.xml"));
    }
    void TearDown() override {
        cLog::AnswerDialog = m_OldAnswer;
        cSettings_Services::NewFpsDisplay = m_OldFps;
    }

    pelmtest::OffscreenApp m_App;
    int (*m_OldAnswer)(const cLog::Dialog &) = nullptr;
    // Taken when the fixture is constructed, before a test body can install its own factory, so
    // TearDown has the real one to put back.
    cWidget *(*m_OldFps)(int, int, int) = cSettings_Services::NewFpsDisplay;
};

} // namespace

TEST_F(Settings, ControlTildeShowsTheLog) {
    m_App.PressKey(SDL_SCANCODE_GRAVE);
    EXPECT_EQ(s_LogShown, 0) << "\"~\" alone";
    EXPECT_FALSE(g_Settings->OnButtonDown(51));
    m_App.KeyDown(SDL_SCANCODE_LCTRL);
    m_App.Step();
    m_App.PressKey(SDL_SCANCODE_GRAVE);
    EXPECT_EQ(s_LogShown, 1) << "through the widget host";
    // This direct call comes after the count was checked, so the 1 above belongs to the key press
    // alone.
    EXPECT_TRUE(g_Settings->OnButtonDown(51)) << "handled";
    EXPECT_FALSE(g_Settings->OnButtonDown(52)) << "another key with Control";
    m_App.KeyUp(SDL_SCANCODE_LCTRL);
    m_App.Step();
}

TEST_F(Settings, OneFrameRateDisplayWhileShown) {
    // Installed before ShowFps is set, so the frame that creates the display already uses the
    // counted fake.
    cSettings_Services::NewFpsDisplay = NewFake;
    s_Displays = 0;
    g_Settings->ShowFps = true;
    m_App.Steps(3);
    EXPECT_EQ(s_Displays, 1) << "kept, never doubled";
    const int ID = g_Settings->FpsDisplayID;
    EXPECT_NE(cWidgets::GetWidget(ID), nullptr);
    // The widget ID carries its layer above the low 16 bits: 0x40002, for example, shifts down to
    // 4.
    EXPECT_EQ(ID >> 16, 4) << "on the top layer";
    g_Settings->ShowFps = false;
    m_App.Step();
    EXPECT_EQ(s_Displays, 0);
    EXPECT_EQ(g_Settings->FpsDisplayID, -1);
    g_Settings->ShowFps = true;
    m_App.Steps(2);
    EXPECT_EQ(s_Displays, 1) << "made again";
}

TEST_F(Settings, TimeScaleZeroStopsTheClock) {
    g_Settings->TimeScale[0] = 0;
    m_App.Step();
    // Read after one step with scale 0, so the frame that takes up the new scale is not part of
    // the comparison, which demands exact equality.
    const double Before = cTimer::GetTimeSec();
    m_App.Steps(5, 0.1);
    EXPECT_EQ(cTimer::GetTimeSec(), Before);
    g_Settings->TimeScale[0] = 1;
    m_App.Steps(5, 0.1);
    // Five steps of 0.1 s come to 0.5 s at scale 1. The bound of 0.2 proves the clock runs again
    // without depending on the exact frame in which the scale takes effect.
    EXPECT_GT(cTimer::GetTimeSec(), Before + 0.2);
}

TEST_F(Settings, FrameAndSpineReadTheMembers) {
    cRender::SetWireframe(false);
    g_Settings->Wireframe = true;
    g_Settings->ShowGrid = true;
    EXPECT_TRUE(cSettings_ShowGrid());
    EXPECT_TRUE(cSettings_Wireframe());
    m_App.Step();
    // The member stays true while the renderer's own flag is false again once the frame is over.
    EXPECT_FALSE(cRender::s_Wireframe) << "only layer 0 is drawn in wire frame";
    g_Settings->Wireframe = g_Settings->ShowGrid = false;
    EXPECT_FALSE(cSettings_ShowGrid());

    g_Settings->FullScreen = true;
    m_App.Step();
    // The member alone changes nothing here until a step; the frame carries it over to
    // cMacMain_FullScreen, in both directions.
    EXPECT_TRUE(cMacMain_FullScreen);
    g_Settings->FullScreen = false;
    m_App.Step();
    EXPECT_FALSE(cMacMain_FullScreen);
}

TEST_F(Settings, FileRoundTripKeepsTheGrey) {
    cSettings Fresh;
    EXPECT_FLOAT_EQ(Fresh.ClearColor.Color.r, 0.63f);
    EXPECT_FLOAT_EQ(Fresh.ClearColor.Color.a, 1.0f);
    EXPECT_FLOAT_EQ(Fresh.TimeScale[0], 1.0f);
    EXPECT_FLOAT_EQ(Fresh.TimeScale[2], 2.0f);
    EXPECT_TRUE(Fresh.Multithreading);

    // These values differ from the defaults, or are set explicitly, so that Read can only show
    // them if they went through the file.
    Fresh.ShowGrid = true;
    Fresh.TimeScale[0] = 0.5f;
    Fresh.PlatformIndex = cSettings::Xbox360;
    Fresh.MenuSceneXmlFile = "Xmls/Scene/Menu.xml";
    ASSERT_TRUE(Fresh.WriteToFile("Xmls/Settings.xml"));
    cSettings Read;
    ASSERT_TRUE(Read.ReadFromFile("Xmls/Settings.xml"));
    EXPECT_TRUE(Read.ShowGrid);
    EXPECT_FLOAT_EQ(Read.TimeScale[0], 0.5f);
    EXPECT_EQ(Read.PlatformIndex, cSettings::Xbox360);
    EXPECT_STREQ(Read.MenuSceneXmlFile.ToCharPtr(), "Xmls/Scene/Menu.xml");
    EXPECT_FLOAT_EQ(Read.ClearColor.Color.g, 0.63f);

    // Changing one channel shows that the colour is stored per channel: green comes back as 0.25
    // while red keeps 0.63.
    Fresh.ClearColor.Color.g = 0.25f;
    ASSERT_TRUE(Fresh.WriteToFile("Xmls/Settings.xml"));
    ASSERT_TRUE(Read.ReadFromFile("Xmls/Settings.xml"));
    EXPECT_FLOAT_EQ(Read.ClearColor.Color.g, 0.25f);
    EXPECT_FLOAT_EQ(Read.ClearColor.Color.r, 0.63f);

    // The scene request: once, with its intro; going back to the menu skips it.
    Read.MenuSceneRequested = false;
    // Called directly with the request flag cleared, so this render issues the request, using the
    // path that was just read from the file.
    Read.OnRender();
    EXPECT_STREQ(cMain_LoadSceneXmlFilePn.ToCharPtr(), "Xmls/Scene/Menu.xml");
    EXPECT_TRUE(cMain_LoadSceneEnableIntro);
    Read.ReturnToMenuScene();
    EXPECT_FALSE(cMain_LoadSceneEnableIntro);
}

TEST_F(Settings, StoredFileIsReadAtStart) {
    // A second program run reads what the first stored.
    g_Settings->Wireframe = true;
    // Must come before the widget is freed: the new object made by cSettings_Init can learn of the
    // change only through the file.
    ASSERT_TRUE(g_Settings->WriteToFile("Xmls/Settings.xml"));
    cWidgets::FreeWidget(g_Settings, true);
    ASSERT_EQ(g_Settings, nullptr);
    cSettings_Init();
    ASSERT_NE(g_Settings, nullptr);
    EXPECT_TRUE(g_Settings->Wireframe);
    EXPECT_NE(cWidgets::GetWidgetID(g_Settings), -1);
}

TEST_F(Settings, PrecompileAsksFirst) {
    // Static so that the lambda, which cannot capture and still be a function pointer, can reach
    // them. Answer is read at each call, so one hook serves both the No and the Yes run.
    static std::string Title, Text;
    static bool Answer = false;
    bool (*Old)(const char *, const char *) = cMacDialogs_UI::AlertYesNo;
    cMacDialogs_UI::AlertYesNo = [](const char *t, const char *x) {
        Title = t;
        Text = x;
        return Answer;
    };
    g_Settings->PlatformIndex = cSettings::Xbox360;
    // The log keeps growing, so both searches start at this offset and ignore older messages.
    const size_t Before = cLog::GetLog().size();
    g_Settings->PrecompileShaders();
    EXPECT_EQ(Title, "Confirm Precompile Shaders");
    EXPECT_EQ(Text, "Are you sure you want to precompile shaders for \"Xbox 360\" platform ?");
    EXPECT_EQ(cLog::GetLog().find("unavailable", Before), std::string::npos) << "No: nothing done";
    Answer = true;
    g_Settings->PrecompileShaders();
    EXPECT_NE(cLog::GetLog().find("unavailable", Before), std::string::npos);
    cMacDialogs_UI::AlertYesNo = Old;
}

TEST_F(Settings, UnusedModelsAgainstSceneFiles) {
    const std::string Root = cIO::GetDefaultSourceWriteFolder().ToCharPtr();
    Write(Root, "Models/Used.cModel", "x");
    Write(Root, "Models/Sub/Spare.CMODEL", "x");
    Write(Root, "Models/Mentioned.cModel", "x");
    // A "%d" in the file name would come out altered if the report text were ever used as a format
    // string.
    Write(Root, "Models/100%d.cModel", "x");
    Write(Root, "Models/Other.cAnim", "x");
    Write(Root, "Xmls/Scene/Level.xml",
          "<Scene>\r\n"
          "  <Model>Models/Used.cModel</Model>\r\n"
          "  <Note>Models/Mentioned.cModel is here but no element closes after it\r\n"
          "</Scene>\r\n");
    g_Settings->ResourcesIndex = cSettings::Models;
    g_Settings->ListUnused();
    EXPECT_EQ(s_LogShown, 1);
    const std::string Report = LastReport();
    // The three are Mentioned, 100%d and Sub/Spare. Used is named by a scene element, and
    // Other.cAnim does not have the model extension.
    EXPECT_NE(Report.find("Unused Models (3):"), std::string::npos) << Report;
    EXPECT_EQ(Report.find("Used.cModel\r"), std::string::npos) << "named by the scene";
    EXPECT_NE(Report.find("Models/Mentioned.cModel"), std::string::npos) << "no \"<\" after it";
    EXPECT_NE(Report.find("Models/100%d.cModel"), std::string::npos) << "printed as is";
    EXPECT_NE(Report.find("Spare.CMODEL"), std::string::npos) << "extension case ignored";
    EXPECT_EQ(Report.find("Other.cAnim"), std::string::npos);

    g_Settings->ResourcesIndex = cSettings::Cameras;
    g_Settings->ListUnused();
    EXPECT_NE(LastReport().find("Unused Cameras (0):"), std::string::npos) << "none: a count of 0";
}

TEST_F(Settings, UnusedTexturesAndMaterials) {
    const std::string Root = cIO::GetDefaultSourceWriteFolder().ToCharPtr();
    Write(Root, "Textures/Used_d.dds", "x");
    Write(Root, "Textures/Blue_n.dds", "x");
    Write(Root, "Textures/Particles/Spark.dds", "x");
    Write(Root, "Textures/Old.dds", "x");
    // Backslash and lower case on purpose: this entry must still match the file
    // Textures/Used_d.dds.
    static void (*Textures)(cList<cStr> *) = [](cList<cStr> *Files) { Files->Add(cStr("Textures\\used_d.dds")); };
    static void (*Names)(cList<cStr> *) = [](cList<cStr> *List) {
        List->Add(cStr("Import/Uv"));
        List->Add(cStr("Rock/Wet"));
        List->Add(cStr("Stone/Grey"));
    };
    void (*OldTextures)(cList<cStr> *) = cSettings_Services::GetMaterialTextures;
    void (*OldNames)(cList<cStr> *) = cSettings_Services::GetMaterialNames;
    cSettings_Services::GetMaterialTextures = Textures;
    cSettings_Services::GetMaterialNames = Names;

    g_Settings->ResourcesIndex = cSettings::Textures;
    g_Settings->ListUnused();
    std::string Report = LastReport();
    // Of the four files, one is used by a material and Old.dds is unused, which leaves Blue_n.dds
    // and Particles/Spark.dds as the two reserved ones.
    EXPECT_NE(Report.find("Reserved textures (2):"), std::string::npos) << Report;
    EXPECT_NE(Report.find("Unused textures (1):\r\nTextures/Old.dds"), std::string::npos) << Report;
    EXPECT_EQ(Report.find("Used_d"), std::string::npos);

    RegisterEngineCodecs();
    fs::create_directories(Root + "/Models");
    cModel Model;
    Model.GenSphere(cVec3(1, 1, 1), 2, 6, 4);
    ASSERT_FALSE(Model.Meshes.IsEmpty());
    // The model names its material with a dot where the library listing has a slash. "Stone.Grey"
    // must count as a use of "Stone/Grey", which leaves only Rock/Wet unused and Import/Uv
    // reserved.
    Model.Meshes[0].MaterialName = "Stone.Grey";
    ASSERT_TRUE(cIO::SaveModel((Root + "/Models/Stone.cModel").c_str(), Model));
    g_Settings->ResourcesIndex = cSettings::Materials;
    g_Settings->ListUnused();
    fs::remove(Root + "/Models/Stone.cModel");
    Report = LastReport();
    EXPECT_NE(Report.find("Reserved materials (1):\r\nImport/Uv"), std::string::npos) << Report;
    EXPECT_NE(Report.find("Unused materials (1):\r\nRock/Wet"), std::string::npos) << Report;

    // TearDown does not restore these two hooks, so the test does; otherwise later tests would get
    // the fake lists.
    cSettings_Services::GetMaterialTextures = OldTextures;
    cSettings_Services::GetMaterialNames = OldNames;
}

TEST_F(Settings, ParticleImportArguments) {
    static cSettings_ImportArgs Got;
    void (*Old)(const cSettings_ImportArgs &) = cSettings_Services::MaterialImport;
    // Copies the whole struct, because the reference need not outlive the call and the checks run
    // after it.
    cSettings_Services::MaterialImport = [](const cSettings_ImportArgs &a) { Got = a; };
    g_Settings->ImportParticle();
    EXPECT_EQ(Got.Kind, 5);
    EXPECT_TRUE(Got.Flags[0] && Got.Flags[1] && !Got.Flags[2] && !Got.Flags[3]);
    EXPECT_FLOAT_EQ(Got.Strength, 1.0f);
    EXPECT_TRUE(Got.Flag5);
    EXPECT_FALSE(Got.LastFlag);
    cSettings_Services::MaterialImport = Old;
}
