// The application hooks: data folder, window file, close, drop and crash hooks, and whole
// frames of the real hooks on the offscreen driver.
#include "app/Main.h"
#include "app/MainServices.h"
#include "app/MC/render/CameraTracker.h"
#include "app/MC/render/RenderParams.h"
#include "app/MC/render/TurnTables.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/MC/tools/VoxBenchmarkRun.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/RetopoServices.h"
#include "app/retopo/RetopoTool.h"
#include "app/retopo/UVMapper.h"
#include "app/scene/MeshImport.h"
#include "app/painttools/StdPen.h"
#include "app/shell/MenuServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/shell/TestObj.h"
#include "app/paintmesh/PickServices.h"
#include "app/render/PlatformShims.h"
#include "app/scene/SceneFile.h"
#include "app/tools/GeneralPen.h"
#include "app/paintmesh/FaceDeletion.h"
#include "app/retopo/UVView.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/scene/ImportDP.h"
#include "app/tools/InitAllTools.h"
#include "app/tools/PickAcceptor.h"
#include "app/tools/Progress.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/UiShellHooks.h"
#include "app/ui/WidgetRouting.h"
#include "app/utils/MT_ChunksWriter.h"
#include "app/utils/Threader.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cThread.h"
#include "comms/main/cMacMain.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"

#include "tests/support/TestUtil.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace comms;

namespace {

// Sets or clears an environment variable for the life of the object.
class EnvVar {
public:
    // Remembers the variable's present value before changing it. The text is copied into a string
    // because the pointer from getenv may stop being valid once setenv or unsetenv runs. A null
    // Value unsets the variable, while an empty one sets it to nothing, and the data folder test
    // needs both cases.
    EnvVar(const char *Name, const char *Value) : m_Name(Name) {
        const char *Old = getenv(Name);
        m_Had = Old != nullptr;
        m_Old = m_Had ? Old : "";
        Value != nullptr ? setenv(Name, Value, 1) : unsetenv(Name);
    }
    // Puts the variable back as it was found, removing it if it did not exist. Objects for the
    // same variable must end in the reverse order of their making, which nested scopes give.
    ~EnvVar() { m_Had ? setenv(m_Name, m_Old.c_str(), 1) : unsetenv(m_Name); }

private:
    // Only the pointer is kept, and the destructor uses it again, so the name must outlive the
    // object. The callers here pass literals.
    const char *m_Name;
    // Tells an unset variable from one set to nothing, since m_Old is empty in both cases.
    bool m_Had;
    std::string m_Old;
};

} // namespace

// The rows run from the strongest source to none: the variable wins over the file, the file counts
// when the variable is unset or empty, and without either the answer is empty. The second half
// then checks what the set-up does with a found and a not found folder.
TEST(MainHooks, DataFolderResolution) {
    cIO::SetDefaultSourceWriteFolder(nullptr);
    const std::string PathFile = std::string(cIO::GetDefaultSourceFolder().ToCharPtr()) + "/pelm_data_path.txt";
    // Longer than the 511 characters that the row using it expects back, so that row shows a long
    // path being cut instead of refused.
    const std::string Long(600, 'x');
    struct Row {
        const char *Env;          // null: unset
        const char *FileBytes;    // null: no file
        // The length is given apart from the bytes because one row holds a zero byte: "/zero", the
        // zero and "tail" make 10 bytes, of which only the first 5 are expected back.
        size_t FileSize;
        std::string Expected;
    } Rows[] = {
        {"/data/from/env", "/ignored", 8, "/data/from/env"},
        {"", "/from/file", 10, "/from/file"}, // empty behaves as unset
        {nullptr, Long.c_str(), Long.size(), std::string(511, 'x')},
        {nullptr, "/with/lf\n", 9, "/with/lf"},
        {nullptr, "/with/crlf\r\n", 12, "/with/crlf"},
        {nullptr, "/zero\0tail", 10, "/zero"},
        {nullptr, nullptr, 0, ""},
    };
    for (const Row &r : Rows) {
        // Made anew in each pass, so the variable is back at its outer value before the next row
        // sets it.
        EnvVar Env("PELM_FILES_PATH", r.Env);
        // Clears away the file of the row before; without this the last row, which writes none,
        // would still find "/zero".
        remove(PathFile.c_str());
        if (r.FileBytes != nullptr) {
            ASSERT_TRUE(pelmtest::WriteFile(PathFile, std::string(r.FileBytes, r.FileSize)));
        }
        EXPECT_STREQ(cMain_FindDataFolder().ToCharPtr(), r.Expected.c_str()) << (r.Env ? r.Env : "(unset)");
    }

    // Nothing found: the user folder's "PelmoraV3" becomes the write folder and work path.
    pelmtest::TempDir Home;
    EnvVar HomeVar("HOME", Home.Path().c_str());
    EnvVar Env("PELM_FILES_PATH", nullptr);
    // The last row removed the path file and wrote none, and the variable is unset here, so
    // neither source gives a folder and the one under HOME is used.
    cMain_SetupDataFolder();
    EXPECT_STREQ(cMain_WorkPath.ToCharPtr(), (Home.Path() + "/PelmoraV3").c_str());
    EXPECT_STREQ(cIO::GetDefaultSourceWriteFolder().ToCharPtr(), cMain_WorkPath.ToCharPtr());

    // A found folder leaves the work path alone.
    cMain_WorkPath = "";
    // The variable is still unset through Env, so this file is what decides. The work path was
    // emptied just before so that any write to it would show.
    ASSERT_TRUE(pelmtest::WriteFile(PathFile, "/somewhere\n"));
    cIO::SetDefaultSourceWriteFolder(nullptr);
    cMain_SetupDataFolder();
    EXPECT_STREQ(cIO::GetDefaultSourceWriteFolder().ToCharPtr(), "/somewhere");
    EXPECT_TRUE(cMain_WorkPath.IsEmpty());
    // The path file and the write folder outlast the test within the process, so both are cleared
    // for the tests that follow.
    remove(PathFile.c_str());
    cIO::SetDefaultSourceWriteFolder(nullptr);
}

TEST(MainHooks, InitialWindowSizeFile) {
    // The file lies in the per-user folder, fixed from the work folder at its first use (taken
    // afresh here: a program started earlier in the process fixed it to its own folder).
    pelmtest::TempDir Home;
    // A copy, not a reference, as the global is overwritten on the next line. It must be declared
    // before Restore, which refers to it when it is destroyed.
    const comms::cStr OldWorkPath = cMain_WorkPath;
    cMain_WorkPath = Home.Path().c_str();
    ForgetSafeUserFolders();
    // The work path is restored in a destructor so that it also happens when an ASSERT leaves the
    // test early. The folders are forgotten again there, or later tests would keep using the ones
    // fixed under this Home.
    struct PutBack {
        const comms::cStr &Old;
        ~PutBack() {
            cMain_WorkPath = Old;
            ForgetSafeUserFolders();
        }
    } Restore{OldWorkPath};
    // Values are what the four outputs hold afterwards, also for rows whose Result is false: a
    // refused file still leaves the numbers that were read in them.
    struct Row {
        const char *Text; // null: no file
        bool Result;
        int Values[4];
    } Rows[] = {
        {nullptr, false, {-1, -1, -1, -1}},
        {"10 20 500 400", true, {10, 20, 500, 400}},
        {"10 20 500 400 1", false, {10, 20, 500, -400}}, // the flag negates bottom
        {"10 20 500 400 0", true, {10, 20, 500, 400}},
        {"10 20 5", false, {10, 20, 5, -1}},             // too few numbers
        {"500 20 10 400", false, {500, 20, 10, 400}},    // left not left of right
    };
    for (const Row &r : Rows) {
        remove(Home.File("window.txt").c_str());
        if (r.Text != nullptr) {
            ASSERT_TRUE(pelmtest::WriteFile(Home.File("window.txt"), r.Text));
        }
        // The start value of -1 shows which outputs were written. For "10 20 5" three numbers
        // arrive and the fourth stays at -1.
        int v[4] = {-1, -1, -1, -1};
        EXPECT_EQ(cMain_OnSetInitialWindowSize(&v[0], &v[1], &v[2], &v[3]), r.Result) << (r.Text ? r.Text : "none");
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(v[i], r.Values[i]) << (r.Text ? r.Text : "none") << " value " << i;
        }
    }
}

namespace {
// The hooks below are lambdas that capture nothing, so they report and take their orders through
// these variables.
int s_Backups = 0;
std::string s_Dropped;
bool s_Cancel = false;
} // namespace

TEST(MainHooks, CloseDropAndCrash) {
    // The service answers true to cancel the exit, and the close hook returns the opposite: true
    // means that the window may close.
    cMain_Services::OnExit = [] { return s_Cancel; };
    s_Cancel = false;
    EXPECT_TRUE(cMain_OnClose());
    s_Cancel = true;
    EXPECT_FALSE(cMain_OnClose());

    cMain_Services::Widgets_OnDropFile = [](const char *p) { s_Dropped = p; };
    cMain_OnDrop("/some/file.obj");
    EXPECT_EQ(s_Dropped, "/some/file.obj");
    // A null path still reaches the drop service, under a generated name. The prefix has 13
    // characters and ".tga" has 4, so a size above 17 demands at least one character between them
    // to tell the images apart.
    cMain_OnDrop(nullptr);
    EXPECT_EQ(s_Dropped.rfind("Temp/tmpimage", 0), 0u) << s_Dropped;
    EXPECT_TRUE(s_Dropped.size() > 17 && s_Dropped.substr(s_Dropped.size() - 4) == ".tga") << s_Dropped;

    cMain_Services::AutoBackup = [] { s_Backups++; };
    // With the flag set, the crash hook must not start a backup, so the count stays at 0; after
    // the flag is cleared the same call raises it to 1.
    IgnoreCrash = true;
    cMain_OnCrash();
    EXPECT_EQ(s_Backups, 0);
    IgnoreCrash = false;
    cMain_OnCrash();
    EXPECT_EQ(s_Backups, 1);
    // The log is searched for the exact bytes, so the spelling and the CR LF at the end are part
    // of what is checked.
    EXPECT_NE(cLog::GetLog().find("Crash occured. Trying to save object...\r\n"), std::string::npos);
}

namespace {

// Counts frames in the child process of the death test, where it starts from 0.
int s_Frames = 0;

// Death tests match what the child writes to stderr, so each finding goes there as a word closed
// by a semicolon. The expected pattern thereby checks the order of events as well as their
// results.
void Say(const char *Text) { fprintf(stderr, "%s;", Text); }

// Inside the frame, after the background: the centre pixel of the window.
void CheckGreyThenQuit() {
    int w = 0, h = 0;
    cRender::GetScreenSize(&w, &h);
    unsigned char Pixel[4] = {};
    // The size is tested first, so no pixel is read from a window without an area; Read is then
    // false and the frame counts as not grey.
    const bool Read = w > 0 && h > 0 && cRender::ReadScreenPixels(1, 1, Pixel);
    // Equality, not "at least": the words and the quit event come once, even if more frames run
    // before the quit is handled.
    if (++s_Frames == 2) {
        // 0.63 of 255 is 160.65.
        Say(Read && Pixel[0] == 161 && Pixel[1] == 161 && Pixel[2] == 161 && Pixel[3] == 255 ? "grey" : "not grey");
        // The sizes are asked inside a frame, when the renderer is running and can answer for its
        // vertex formats.
        const bool Formats = cRender::GetVertexSize(VertexUVTS::FormatID) == 16 &&
                             cRender::GetVertexSize(VertexTS::FormatID) == 28 &&
                             cRender::GetVertexSize(VertexPC::FormatID) == 16 &&
                             cRender::GetVertexSize(VertexTBN::FormatID) == 32;
        Say(Formats ? "formats" : "no formats");
        SDL_Event Quit = {};
        Quit.type = SDL_QUIT;
        // SDL copies the event into its queue, so a local one will do.
        SDL_PushEvent(&Quit);
    }
}

} // namespace

TEST(MainHooksDeath, FramesClearToGreyAndEndOnQuit) {
    // The threadsafe style starts the test program afresh for the child and runs this test up to
    // the death statement, so the child does not inherit the state left by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pelmtest::TempDir Home;
    // The body is a lambda called on the spot. The parentheses around it keep the commas of its
    // initialisers from being taken as separators of macro arguments.
    EXPECT_EXIT(
        ([&] {
            // Plain setenv is enough here, as the change dies with the child process.
            setenv("HOME", Home.Path().c_str(), 1);
            setenv("PELM_FILES_PATH", Home.Path().c_str(), 1);
            // Answers each dialog of the log as closed, so that the run does not wait for a
            // person.
            cLog::AnswerDialog = [](const cLog::Dialog &) { return (int)cLog::DialogClosed; };
            IgnoreSystemPause = true;
            // Must come before the test's own services are assigned below, so that theirs are the
            // ones in place when the main loop runs.
            cMain_InstallHooks();
            // The viewport's background flat in the grey of the clear colour.
            AppOptions::UseBackgrImage = 0;
            // The same colour at top and bottom leaves no gradient. Each channel is 0xA1, which is
            // 161, the value CheckGreyThenQuit looks for, with 255 in the top byte.
            AppOptions::TopBackgroundColor = AppOptions::BottomBackgroundColor = 0xFFA1A1A1u;
            cMain_Services::TestObj = CheckGreyThenQuit;
            cMain_Services::SaveSettingsOnExit = [] { Say("saved"); };
            const char *Argv[] = {"pelmora"};
            // Runs the whole program and returns once the quit event has ended the loop. "saved"
            // is therefore written before the log is read, and the result becomes the child's exit
            // code.
            const int Result = cMacMain_Main(1, const_cast<char **>(Argv));
            // The log follows the write folder.
            const std::string Log = pelmtest::ReadFile(Home.File("Log.txt"));
            // The log is looked for in Home because PELM_FILES_PATH named that folder as the data
            // folder.
            Say(Log.find("Graphics card and driver info") != std::string::npos ? "logged" : "not logged");
            fprintf(stderr, "\n");
            exit(Result);
        })(),
        ::testing::ExitedWithCode(0), "^grey;formats;saved;logged;\n$");
}

// The flag raised within a frame ends the process itself, with code 0. Neither the settings hook
// nor the line after the main call is reached, so "frame" is the only word.
TEST(MainHooksDeath, ExitFlagSkipsTheFreeHook) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pelmtest::TempDir Home;
    EXPECT_EXIT(
        ([&] {
            setenv("HOME", Home.Path().c_str(), 1);
            setenv("PELM_FILES_PATH", Home.Path().c_str(), 1);
            cLog::AnswerDialog = [](const cLog::Dialog &) { return (int)cLog::DialogClosed; };
            IgnoreSystemPause = true;
            cMain_InstallHooks();
            cMain_Services::TestObj = [] {
                Say("frame");
                IsInExitState = true;
            };
            cMain_Services::SaveSettingsOnExit = [] { Say("saved"); };
            const char *Argv[] = {"pelmora"};
            cMacMain_Main(1, const_cast<char **>(Argv));
            // A marker: if the main call returned, the child would end with 3 and the expected
            // code 0 would not match.
            exit(3);
        })(),
        ::testing::ExitedWithCode(0), "^frame;$");
}

TEST(MainHooksDeath, VoxelMergeFollowsTheProcessorCount) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        ([] {
            cMain_InstallHooks();
            // A set count is passed on as it is, while 0 stands for all processors of the machine,
            // which is why the second answer is compared with CpuCount.
            Threader::SetProcessorCount(3);
            Say(cVoxel_Services::NumProcessors() == 3 ? "three" : "not three");
            Threader::SetProcessorCount(0);
            Say(cVoxel_Services::NumProcessors() == cThread::CpuCount() ? "all" : "not all");
            // No key is held in the child, so the installed key query has to answer "up".
            Say(cVoxel_Services::KeyDown(81) ? "down" : "up");
            fprintf(stderr, "\n");
            exit(0);
        })(),
        ::testing::ExitedWithCode(0), "^three;all;up;\n$");
}

// A benchmark run hides the shell's interface in its frames and shows it again at its end.
TEST(MainHooksDeath, TheBenchmarkRunHidesTheInterface) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        ([] {
            cMain_InstallHooks();
            // Set to a known value first, so that "hidden" can only come from the benchmark's
            // call.
            HideInterface = false;
            cVoxBench_Ops::HideInterface();
            Say(HideInterface ? "hidden" : "shown");
            cVoxBench_Ops::ShowInterface();
            Say(HideInterface ? "hidden" : "shown");
            fprintf(stderr, "\n");
            exit(0);
        })(),
        ::testing::ExitedWithCode(0), "^hidden;shown;\n$");
}

TEST(MainHooksDeath, ToolFrameworkIsInstalled) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        ([] {
            cMain_InstallHooks();
            // Compares function addresses, so the tool set-up is checked without being run. The
            // leading colons pick the global function over the service of the same name.
            Say(cMain_Services::InitAllTools == ::InitAllTools ? "tools" : "no tools");
            Say(cVoxel_Services::ToolActive() ? "voxel tool" : "no voxel tool");
            // Runs the installed backup service for real. The check after it relies on the call
            // leaving InPoorState set.
            cMain_Services::AutoBackup();
            Say(InPoorState ? "poor" : "fine");
            fprintf(stderr, "\n");
            exit(0);
        })(),
        ::testing::ExitedWithCode(0), "^tools;no voxel tool;poor;\n$");
}

// The view commands, the frame-sequence render and the camera button reach the standard pen's
// camera shortcuts, whose presets are the options' brush presets.
TEST(MainHooksDeath, CameraShortcutsAreReached) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        ([] {
            cMain_InstallHooks();
            comms::cFreeViewer Viewer;
            // Points the renderer at a viewer on the stack, which the view commands then work on.
            // The pointer is taken back before the exit.
            comms::cRender::s_Viewer = &Viewer;
            // A preset without writing the user's preset file.
            cTool_Services::TakeShortcutPreset = [] { return static_cast<BaseClass *>(new OnePreset); };
            PenInterface::instance()->SetViewDir(8, 0, 0);
            // The second call is meant: two shortcuts are needed so that the deletion below leaves
            // a count of 1, which differs from an emptied list.
            PenInterface::instance()->SetViewDir(8, 0, 0);
            Say(StdPenTool::CamShortcuts.Count() == 2 ? "added" : "not added");
            // A newly made shortcut must already carry a preset, obtained through the service
            // replaced above.
            Say(dynamic_cast<OnePreset *>(CameraShortcut().MtlPreset.Preset) != nullptr ? "preset" : "no preset");
            Viewer.SetOrthoProj(comms::cFreeViewer::OrthoView::None);
            // The flag is set against the viewer's own state, so command 11 has to leave both
            // saying perspective for the check to pass.
            PenInterface::isOrthoCamera = true;
            PenInterface::instance()->SetViewDir(11, 0, 0);
            Say(!PenInterface::isOrthoCamera && !Viewer.m_IsOrtho ? "perspective" : "orthographic");
            PenInterface::instance()->SetViewDir(9, 0, 0);
            Say(StdPenTool::CamShortcuts.Count() == 1 ? "deleted" : "not deleted");
            comms::cRender::s_Viewer = nullptr;
            fprintf(stderr, "\n");
            exit(0);
        })(),
        ::testing::ExitedWithCode(0), "added;preset;perspective;deleted;\n$");
}

// The paint mesh reads and writes the one stroke state (the voxel engine reads it directly).
TEST(MainHooksDeath, StrokeStateIsShared) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        ([] {
            cMain_InstallHooks();
            using SM = SurfaceModificator;
            using comms::cVec3;
            // Values go in through SurfaceModificator and are read through the service. Equal
            // addresses for CurrPos prove one storage rather than a copy that happens to agree.
            SM::CurrPos = cVec3(1, 2, 3);
            SM::StartUS[5] = 7;
            const StrokeStateGlobals &G = cFaceUndo_Services::StrokeState();
            Say(&G.CurrPos == &SM::CurrPos && G.StartUS[5] == 7 ? "record" : "no record");
            cPick_Services::SetLastNormal(cVec3(0, 0, 1));
            Say(SM::LastNormal == cVec3(0, 0, 1) && cPick_Services::GetLastNormal() == cVec3(0, 0, 1) ? "normal"
                                                                                                     : "no normal");
            // Entering a stroke sets the current, previous and one before previous positions to
            // the same point, so a new stroke has no movement left over from the last one.
            cPick_Services::EnterStroke(cVec3(4, 5, 6), cVec3(1, 0, 0));
            cVec3 Curr, Prev;
            cPick_Services::GetStrokePositions(Curr, Prev);
            Say(Curr == cVec3(4, 5, 6) && Prev == Curr && SM::PrevPrevPos == Curr && SM::PrevN == cVec3(1, 0, 0)
                    ? "entered"
                    : "not entered");
            // 0.25 is held exactly by a float, so the comparison below needs no tolerance.
            SM::RealPressure = 0.25f;
            Say(cPick_Services::RealPressure() == 0.25f ? "pressure" : "no pressure");
            fprintf(stderr, "\n");
            exit(0);
        })(),
        ::testing::ExitedWithCode(0), "^record;normal;entered;pressure;\n$");
}

// The stroke trajectory reaches the current voxel object: its scale, points and directions
// into object space; without an object, none and unit scale.
TEST(MainHooksDeath, TrajectoryReadsTheVoxelObject) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        ([] {
            cMain_InstallHooks();
            using comms::cVec3;
            // The services must answer without an object too: scale 1 leaves sizes unchanged for
            // callers that multiply by it.
            CurVObj = nullptr;
            Say(!cTool_Services::HaveCurVObj() && cTool_Services::CurVObjScale() == 1.0f ? "none" : "some");
            VolumeObject o;
            // Scale and shift together, so the way back must undo both. The point goes out through
            // TransformPt and returns through the service, so the check holds for either order of
            // the two.
            o.SetTransform(cMat4::Mul(cMat4::Scaling(2.0f), cMat4::Translation(1, -3, 5)));
            CurVObj = &o;
            const cVec3 p(0.5f, 0.25f, -2);
            const cVec3 q = cTool_Services::CurVObjPointInv(o.TransformPt(p));
            // The length 4 must come back as 1. The transform has no rotation, so the direction
            // stays on the z axis and x and y can be compared exactly.
            const cVec3 n = cTool_Services::CurVObjTransformNrmInv(cVec3(0, 0, 4));
            Say(cTool_Services::HaveCurVObj() ? "object" : "no object");
            Say(cTool_Services::CurVObjScale() == 2.0f ? "scale" : "no scale");
            Say((q - p).Length() < 1e-5f ? "point" : "no point");
            // The object normalises with a fast reciprocal square root.
            Say(std::fabs(n.z - 1.0f) < 1e-2f && n.x == 0.0f && n.y == 0.0f ? "normal" : "no normal");
            // A zero direction has no length to divide by and must come back as zero, not as
            // infinities or NaN.
            Say(cTool_Services::CurVObjTransformNrmInv(cVec3(0, 0, 0)) == cVec3(0, 0, 0) ? "zero" : "not zero");
            // The global points at an object local to this lambda, so it is cleared before the
            // exit handlers run.
            CurVObj = nullptr;
            fprintf(stderr, "\n");
            exit(0);
        })(),
        ::testing::ExitedWithCode(0), "^none;object;scale;point;normal;zero;\n$");
}

// Recent files, hotkeys, folder states and the saving switch live in the options. The answers
// go out in one line: the first text lookup logs the data folder on the way.
// The Help menu's turntable lines run nothing until start-up installs them; then each opens its
// wizard with the outline at its size (the video page's service as asked) and Cancel closes it.
TEST(MainHooksDeath, HelpMenuTurntableLinesOpenTheirWizards) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        ([] {
            // Said at the end: the commands log the file hub's folder on their first use.
            std::string Out = cMenu_Services::Run(MenuCommand::UploadTurnable) ? "ran;" : "nothing;";
            cMain_InstallHooks();
            static BaseWidget *Root = new BaseWidget;
            UiShellHooks::Root = [] { return Root; };
            // The frame size for the plain render wizard, whose line expects 1000x500; the other
            // cases expect sizes of their own.
            TSC.FrameResolutionX = 1000;
            TSC.FrameResolutionY = 500;
            YTparams.FrameResolution = 1;
            const struct {
                MenuCommand Command;
                int Service;
                void (*Callback)(int);
            } Cases[] = {{MenuCommand::UploadTurnable, 0, UplTurn2},
                         {MenuCommand::UploadTurnableYouTube, 1, UplTurn3},
                         {MenuCommand::UploadTurnableYouTube, 0, UplTurn3},
                         {MenuCommand::RenderTurnableScr, 0, UplTurn4}};
            for (const auto &c : Cases) {
                // Reset for each case, so that -1 in the output means the command left it alone.
                // Only the two YouTube cases change it, to the service they were given.
                CurYSet = -1;
                const int Boxes = Widgets::ActiveWidgets.Count();
                const bool Ran = cMenu_Services::Run(c.Command, c.Service);
                char Line[96];
                std::snprintf(Line, sizeof Line, "%s %dx%d %d %s;", Ran ? "ran" : "nothing", RSizeX, RSizeY, CurYSet,
                              Root->Find("RenderHelper", false) != nullptr ? "outlined" : "no outline");
                Out += Line;
                // Exactly one new box must have opened. The count taken before the command is then
                // also its index in the list, and a command that opened nothing never reads past
                // the end.
                if (Widgets::ActiveWidgets.Count() == Boxes + 1) {
                    MessageBoxHooks::Press(2, Widgets::ActiveWidgets[Boxes], c.Callback);
                }
                // Looked up again after the press: the outline must go away with its wizard, or
                // the next case would find the old one.
                Out += Root->Find("RenderHelper", false) == nullptr ? "closed;" : "open;";
            }
            fprintf(stderr, "%s\n", Out.c_str());
            exit(0);
        })(),
        ::testing::ExitedWithCode(0),
        "nothing;ran 840x585 -1 outlined;closed;ran 1280x720 1 outlined;closed;ran 1280x720 0 outlined;closed;"
        "ran 1000x500 -1 outlined;closed;\n$");
}

// Each service is used once and its effect read back from the options. The answers are gathered in
// Out and written together, so log lines cannot fall between them.
TEST(MainHooksDeath, OptionsAreInstalled) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        ([] {
            cMain_InstallHooks();
            std::string Out;
            SceneFile_Services::AddFileToRecent("/scenes/a.pmb");
            Out += AppOptions::RecentFiles.Count() == 1 ? "recent;" : "no recent;";
            AppOptions::AddHotKey("SAVE", 83, false, true, false, false, true);
            int Key = 0;
            unsigned Mods = 0;
            // The lookup runs first and fills Key, which is compared only if a key was found.
            Out += WidgetRoutingHooks::GetHotKey("SAVE", Key, Mods) && Key == 83 ? "hotkey;" : "no hotkey;";
            ButtonManagerHooks::MemFolderState("OPENOBJ", DString("/models/"));
            DString Folder("UserData/");
            // Folder goes in holding a default and is overwritten with the folder remembered under
            // the same name; if nothing were remembered, the default would show up as "no folder".
            ButtonManagerHooks::RememFolderState("OPENOBJ", Folder);
            Out += std::string(Folder.cpchar()) == "/models/" ? "folder;" : "no folder;";
            AppOptions::UseMulticoreForSaving = false;
            Out += MT_ChunksWriter::UseMulticoreForSaving() ? "background;" : "foreground;";
            // The leading newline puts the answers on a line of their own after whatever was
            // logged, and the pattern starts with it.
            fprintf(stderr, "\n%s\n", Out.c_str());
            exit(0);
        })(),
        ::testing::ExitedWithCode(0), "\nrecent;hotkey;folder;foreground;\n$");
}

// The UV room's drivers serve the importers, the island outline and the symmetry's weights.
TEST(MainHooksDeath, UVDriversAreInstalled) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        ([] {
            cMain_InstallHooks();
            std::string Out;
            Out += MeshImport_Services::PerformFullUnwrap == &PerformFullUnwrap ? "unwrap;" : "no unwrap;";
            Out += cPaintMesh_Services::TestSubW == &TestSubW ? "weights;" : "no weights;";
            ClusteredMesh M;
            DynArray<unsigned int> L;
            for (int k = 0; k < 3; k++) {
                // The comparisons turn into 0 or 1: k of 0, 1 and 2 gives (0,0,0), (1,0,0) and
                // (0,1,0), a right triangle facing along z.
                L.Add(M.GetNewVert(comms::cVec3(float(k == 1), float(k == 2), 0), comms::cVec3(0, 0, 1)));
            }
            const unsigned int F = M.GetNewFace();
            M.FromDA(F, L);
            // The face has to carry the island number that FlattenIsland is asked for below; its
            // three corners are the three points expected.
            M.Faces[int(F)].island = 1;
            DynArray<ClusterVertex> P;
            DynArray<int32_t> T;
            Out += RetopoServices::FlattenIsland(M, 1, P, T) && P.Count() == 3 ? "flat;" : "no outline;";
            // All three addresses must match for the one word. The install step is found by its
            // name, so a renamed step has to be renamed here as well.
            Out += cFaceDeletion_Services::ClearUVMesh == &ClearUVMesh &&
                           ImportDP_Services::ClearUVPreview == &ClearUVPreview &&
                           ToolInstallSteps[FindToolInstallStep("InstallUV_map_Tool")].Install == &InstallUV_map_Tool
                       ? "uv tool;"
                       : "no uv tool;";
            Out += ToolInstallSteps[FindToolInstallStep("InstallRetopoTool")].Install == &InstallRetopoTool
                       ? "retopo tool;"
                       : "no retopo tool;";
            // The UV view picks through the UV selection.
            M.UVVerts.Add(uv_vertexx{L[0], 0, 0, 0});
            // A UV vertex names its mesh vertex by the id in L and then gives its place in the UV
            // plane, here the same right triangle as in space.
            M.UVVerts.Add(uv_vertexx{L[1], 0, 1, 0});
            M.UVVerts.Add(uv_vertexx{L[2], 0, 0, 1});
            DynArray<unsigned int> U;
            // These are indices into UVVerts, not mesh vertex ids, and stand in the same corner
            // order as L so that the UV face agrees with the mesh face.
            U.Add(0), U.Add(1), U.Add(2);
            M.FromDAUV(F, U);
            // The point lies inside the UV triangle, since 0.2 + 0.2 is below 1, so the pick must
            // return this face.
            Out += UVViewServices::GetNearFace(M, comms::cVec2(0.2f, 0.2f)) == int(F) ? "uv selection;"
                                                                                     : "no uv selection;";
            fprintf(stderr, "\n%s\n", Out.c_str());
            exit(0);
        })(),
        ::testing::ExitedWithCode(0), "\nunwrap;weights;flat;uv tool;retopo tool;uv selection;\n$");
}
