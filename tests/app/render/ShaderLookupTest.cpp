// Shader lookups through the adapter on the GL backend: quality fallbacks, the debug mode's
// Retry/Skip box, the screen shader's stand-in and the record of shaders requested after the
// start-up list.
#include "app/render/IRenderSystem.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using comms::cRender;

namespace {

// Writes DataDir()/Shaders/<Name>.glsl, making its folders.
void WriteShader(const std::string &Name, const std::string &Text) {
    // A name may contain folders: "Low/Test/Both" becomes Shaders/Low/Test/Both.glsl under the
    // data folder, and its parent path is what has to exist.
    const std::filesystem::path Path = rendertest::DataDir() + "/Shaders/" + Name + ".glsl";
    std::error_code e;
    // The overload with an error code does not throw on a file system error, and folders that
    // already exist are no error.
    std::filesystem::create_directories(Path.parent_path(), e);
    // The qualification matters: an unqualified call would pick this helper again and recurse
    // without end.
    rendertest::WriteShader(Name, Text);
}

// The smallest source used here, with the vertex and fragment parts under their marker comments.
// The variants share this text, so tests tell them apart by shader ID and not by content.
const char *const Plain = "// Vertex shader\n"
                          "attribute vec3 Pos;\n"
                          "void main() { gl_Position = vec4(Pos, 1.0); }\n"
                          "// Fragment shader\n"
                          "void main() { gl_FragColor = vec4(1.0); }\n";

// One vertex format serves all lookups, so two requests differ only in name and defines.
int Format() { return comms::cVertex::PositionColoredTextured2::FormatID; }

// The services are plain function pointers and cannot capture state, so the tests steer them
// through these two flags.
bool s_Low = false;
bool s_Debug = false;
bool Low() { return s_Low; }
bool Debug() { return s_Debug; }

// Puts the test's own quality and debug answers into the global services and restores the previous
// ones afterwards. The message box is saved here too, although only the debug test replaces it.
class AdapterShaders : public rendertest::GLWindow {
protected:
    void SetUp() override {
        GLWindow::SetUp();
        m_SavedLow = IRS_Services::LowShadersQuality;
        m_SavedDebug = IRS_Services::DebugShadersMode;
        m_SavedBox = IRS_Services::ShowModalMessageBox;
        IRS_Services::LowShadersQuality = Low;
        IRS_Services::DebugShadersMode = Debug;
        // Each test starts at normal quality and out of debug mode, whatever the one before left
        // in the flags.
        s_Low = s_Debug = false;
    }
    // GoogleTest also calls this when an ASSERT has ended the test body early, so the replaced
    // services never reach another test.
    void TearDown() override {
        IRS_Services::LowShadersQuality = m_SavedLow;
        IRS_Services::DebugShadersMode = m_SavedDebug;
        IRS_Services::ShowModalMessageBox = m_SavedBox;
        GLWindow::TearDown();
    }
    bool (*m_SavedLow)() = nullptr;
    bool (*m_SavedDebug)() = nullptr;
    int (*m_SavedBox)(const char *, const char *, const char *const *, int, int) = nullptr;
};

} // namespace

TEST_F(AdapterShaders, QualityFallbacks) {
    // A name longer than any fixed buffer, in folders so that no component is too long.
    const std::string Long = "Test/" + std::string(120, 'a') + "/" + std::string(120, 'b') + "/Long";
    // The gaps in this list matter as much as the entries: Test/OnlyLow, Test/OnlyVeryLow,
    // Test/CustomLowOnly and the long name have no file of their own, which forces the fallback.
    // Test/PlainOnly has no variants at all.
    const std::string Files[] = {"Test/Both",       "Low/Test/Both",        "Low/Test/OnlyLow",
                                 "VeryLow/Test/OnlyVeryLow", "Test/CustomBoth", "Low/Test/CustomBoth",
                                 "Test/PlainOnly",  "Low/" + Long, "Low/Test/CustomLowOnly"};
    for (const std::string &f : Files) {
        WriteShader(f, Plain);
    }
    // Each row gives the requested name, the quality setting and the name of the file that should
    // be chosen in the end.
    struct Row {
        const char *Why;
        std::string Name;
        bool Low;
        std::string Expected; // "" for none
    } Rows[] = {
        {"normal quality takes the shader itself", "Test/Both", false, "Test/Both"},
        {"low quality prefers the Low variant", "Test/Both", true, "Low/Test/Both"},
        {"a missing shader falls back to Low", "Test/OnlyLow", false, "Low/Test/OnlyLow"},
        {"and then to VeryLow", "Test/OnlyVeryLow", false, "VeryLow/Test/OnlyVeryLow"},
        {"low quality also reaches VeryLow", "Test/OnlyVeryLow", true, "VeryLow/Test/OnlyVeryLow"},
        {"Custom shaders keep their own at low quality", "Test/CustomBoth", true, "Test/CustomBoth"},
        {"a missing Custom shader still falls back", "Test/CustomLowOnly", true, "Low/Test/CustomLowOnly"},
        {"low quality without variants takes the shader itself", "Test/PlainOnly", true, "Test/PlainOnly"},
        {"a name past 190 bytes still finds its variant", Long, false, "Low/" + Long},
        {"nothing at all", "Test/Nowhere", false, ""},
        {"nothing at all, low quality", "Test/Nowhere", true, ""},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        s_Low = r.Low;
        const int ID = IRS->GetShaderID(r.Name.c_str(), Format(), "#define A");
        if (r.Expected.empty()) {
            EXPECT_EQ(ID, -1);
            // Without an expected name there is nothing to compare with, so the row ends after
            // checking for -1.
            continue;
        }
        EXPECT_GE(ID, 0);
        // Asking the renderer directly for the expected file with the same format and defines must
        // give the same ID, which proves which variant the adapter picked.
        EXPECT_EQ(ID, cRender::GetShaderID(r.Expected.c_str(), Format(), "#define A"));
    }
}

namespace {

// Holds copies of what one box showed, so the texts can be checked after the lookup has returned.
struct Box {
    std::string Text, Caption;
    std::vector<std::string> Buttons;
};
std::vector<Box> s_Boxes;
// Scripted replies, one per box in order of appearance; buttons count from 1, so 1 is Retry and 2
// is Skip.
std::vector<int> s_Answers;
// Name of a shader to create when Retry is answered; empty means that nothing is written.
std::string s_WriteOnRetry;

// Takes the place of the modal box: it records the call and replies from the script without
// waiting for a user.
int AnswerBox(const char *Text, const char *Caption, const char *const *Buttons, int Count, int) {
    s_Boxes.push_back({Text, Caption, std::vector<std::string>(Buttons, Buttons + Count)});
    // The box is already stored, so the first call reads answer 0. Once the script runs out, the
    // last button is chosen, here Skip, so an unexpected series of boxes still ends.
    const int Answer = s_Boxes.size() <= s_Answers.size() ? s_Answers[s_Boxes.size() - 1] : Count;
    // The file is written before the reply is returned, so it is there when the lookup tries
    // again.
    if (Answer == 1 && !s_WriteOnRetry.empty()) {
        WriteShader(s_WriteOnRetry, Plain);
    }
    return Answer;
}

} // namespace

TEST_F(AdapterShaders, DebugModeRetriesUntilSkipped) {
    s_Debug = true;
    IRS_Services::ShowModalMessageBox = AnswerBox;
    WriteShader("Low/Test/DebugLow", Plain);
    // The undeclared identifier makes the vertex part fail to compile and gives the log a word to
    // search for.
    WriteShader("Test/Broken", "// Vertex shader\nvoid main() { gl_Position = vec4(UNDECLARED); }\n"
                               "// Fragment shader\nvoid main() { gl_FragColor = vec4(1.0); }\n");

    // Retry, then Skip: two boxes, then the ordinary fallbacks.
    s_Boxes.clear();
    // Test/DebugLow has no file of its own, so the retry fails like the first attempt and opens
    // the second box. Only after Skip is the Low variant tried.
    s_Answers = {1, 2};
    s_WriteOnRetry.clear();
    const int ID = IRS->GetShaderID("Test/DebugLow", Format(), "#define D");
    // An ASSERT, because the lines below index the first box.
    ASSERT_EQ(s_Boxes.size(), 2u);
    EXPECT_EQ(ID, cRender::GetShaderID("Low/Test/DebugLow", Format(), "#define D"));
    EXPECT_EQ(s_Boxes[0].Caption, "Unable to compile shader");
    EXPECT_EQ(s_Boxes[0].Buttons, (std::vector<std::string>{"Retry", "Skip"}));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
    // the log after it is left open.
    EXPECT_EQ(s_Boxes[0].Text.rfind("shader: Test/DebugLow\ndefines: #define D\ncompiling log:\n", 0), 0u)
        << s_Boxes[0].Text;

    // The box shows the compiler's complaint written during this attempt.
    s_Boxes.clear();
    s_Answers = {2};
    // There is no Low or VeryLow variant of this shader, so skipping ends in -1.
    EXPECT_EQ(IRS->GetShaderID("Test/Broken", Format(), nullptr), -1);
    ASSERT_EQ(s_Boxes.size(), 1u);
    EXPECT_NE(s_Boxes[0].Text.find("UNDECLARED"), std::string::npos) << s_Boxes[0].Text;
    // Null defines appear as an empty value in the box text.
    EXPECT_EQ(s_Boxes[0].Text.rfind("shader: Test/Broken\ndefines: \n", 0), 0u);

    // A retry after the file is mended succeeds without another box.
    s_Boxes.clear();
    // The second answer stays unused when the retry succeeds; a count of one box below shows that.
    s_Answers = {1, 2};
    s_WriteOnRetry = "Test/Mended";
    const int Mended = IRS->GetShaderID("Test/Mended", Format(), nullptr);
    EXPECT_GE(Mended, 0);
    EXPECT_EQ(s_Boxes.size(), 1u);
    // Left set, the name would make a later Retry write the file again.
    s_WriteOnRetry.clear();

    // Out of debug mode no box is shown.
    s_Debug = false;
    s_Boxes.clear();
    // The replacement box is still installed here, so an empty list means the adapter did not call
    // it.
    EXPECT_EQ(IRS->GetShaderID("Test/Nowhere", Format(), nullptr), -1);
    EXPECT_TRUE(s_Boxes.empty());
}

TEST_F(AdapterShaders, ScreenShaderStandsInWithHudSmooth) {
    // Fetched first as the reference: a screen shader that can't be found must give exactly this
    // ID.
    const int Hud = cRender::GetShaderID("hud_smooth", Format(), "#define SCREEN_SPACE");
    ASSERT_GE(Hud, 0) << comms::cLog::GetLog();
    EXPECT_EQ(IRS->GetScreenShader("Test/NoSuchShader"), Hud);
    EXPECT_GE(cRender::GetShaderID("hud_smooth", Format(), "#define WORLD_SPACE"), 0);

    WriteShader("Test/Screen", Plain);
    const int Own = IRS->GetScreenShader("Test/Screen");
    EXPECT_GE(Own, 0);
    EXPECT_NE(Own, Hud);
    EXPECT_EQ(Own, cRender::GetShaderID("Test/Screen", Format(), "#define SCREEN_SPACE"));
    EXPECT_EQ(IRS->GetWorldShader("Test/Screen"), cRender::GetShaderID("Test/Screen", Format(), "#define WORLD_SPACE"));
    EXPECT_EQ(IRS->GetWorldShader("Test/NoSuchShader"), -1);

    // Variables of the shader -1 are tolerated; of a real one they come from the facade.
    EXPECT_EQ(IRS->GetShaderVarID(Hud, "g_WorldMatrix"), cRender::GetShaderConstID(Hud, "g_WorldMatrix"));
    // A real shader is made current before the call with shader -1. That call has no result to
    // compare; it only has to return.
    IRS->SetShader(Hud);
    IRS->SetShaderVar(-1, 0, comms::cVec4(1, 2, 3, 4));
}

TEST_F(AdapterShaders, NewRequestsAreRecordedOnceLoggingStarted) {
    // From here on the GL backend reports newly compiled shaders to the adapter, which writes the
    // record.
    IRS_InstallHooks();
    const std::string File = rendertest::DataDir() + "/UnknownShaders.txt";
    // Lines left from an earlier run would break the exact comparisons below.
    std::remove(File.c_str());
    WriteShader("Test/Recorded", Plain);

    LoggingStarted = false;
    // This compiles the variant while recording is off, which the debug-mode step at the end
    // depends on.
    IRS->GetShaderID("Test/Recorded", Format(), "#define BEFORE");
    EXPECT_EQ(pelmtest::ReadFile(File), "") << "nothing before the start-up list is loaded";

    LoggingStarted = true;
    IRS->GetShaderID("Test/Recorded", Format(), "#define ONE");
    IRS->GetShaderID("Test/Recorded", Format(), "#define ONE"); // compiled already: no new request
    // The line break within the defines must be written as a backslash and an n, so that each
    // record stays a single line of valid C++ source.
    IRS->GetShaderID("Test/Recorded", Format(), "#define A\n#define B");
    LogNewShader("Test/Recorded", Format(), "#define ONE"); // the same line again
    const std::string F = std::to_string(Format());
    // Five requests have been made, but only two lines are expected: ONE once, and the pair A and
    // B. BEFORE came too early, and both repeats of ONE are dropped.
    EXPECT_EQ(pelmtest::ReadFile(File), "    IRS->GetShaderID(\"Test/Recorded\"," + F + ",\"#define ONE\");\n" +
                                           "    IRS->GetShaderID(\"Test/Recorded\"," + F +
                                           ",\"#define A\\n#define B\");\n");

    // In debug mode a successful lookup records itself too (here: a shader compiled before
    // logging started, so the backend did not report it).
    s_Debug = true;
    IRS->GetShaderID("Test/Recorded", Format(), "#define BEFORE");
    s_Debug = false;
    EXPECT_NE(pelmtest::ReadFile(File).find("#define BEFORE"), std::string::npos);

    // The flag and the callback are global, so both are reset before other tests compile shaders.
    LoggingStarted = false;
    comms::cRenderGL_OnNewShader = nullptr;
    std::remove(File.c_str());
}

namespace {

// The brush cursor's shader links in both forms, with the uniforms the cursor sets.
TEST_F(AdapterShaders, PenPreviewShaderLinksInBothForms) {
    // GetScreenShader answers with this shader when the requested one fails, so a valid ID alone
    // would not prove that the pen shader linked.
    const int Hud = cRender::GetShaderID("hud_smooth", Format(), "#define SCREEN_SPACE");
    const int World = IRS->GetWorldShader("obj_preview_pen2");
    const int Screen = IRS->GetScreenShader("obj_preview_pen2");
    ASSERT_GE(World, 0) << comms::cLog::GetLog();
    ASSERT_GE(Screen, 0);
    EXPECT_NE(Screen, Hud) << "the screen form is its own, not the stand-in";
    // Both forms are compiled from the same name with different defines, so the uniforms have to
    // be found in each of them separately.
    for (int Shader : {World, Screen}) {
        EXPECT_GE(IRS->GetShaderVarID(Shader, "Gamma"), 0);
        EXPECT_GE(IRS->GetShaderVarID(Shader, "Falloff"), 0);
    }
}

} // namespace
