// The start-up services: the shader preload on the recording backend and on GL, the product
// variant, the write test, the mesh file types for file dialogs and a single skipped frame.
#include "app/MainServices.h"
#include "app/StartUp.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/Progress.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "excomms/cMeshIO.h"
#include "tests/comms/render/RecordingStub.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace comms;

namespace {

// Points the file hub's write folder at a fresh folder for one test.
class WriteFolder : public ::testing::Test {
protected:
    // The write folder is state of cIO that outlasts one test, so the old one is kept in m_Old
    // before it is replaced and TearDown hands it back. Swapping the last two steps would save the
    // temporary folder instead.
    void SetUp() override {
        cIO::Init();
        m_Old = cIO::GetDefaultSourceWriteFolder();
        cIO::SetDefaultSourceWriteFolder(m_Dir.Path().c_str());
    }
    void TearDown() override { cIO::SetDefaultSourceWriteFolder(m_Old.ToCharPtr()); }
    // A file counts as present when it opens for reading, so one that cannot be opened counts as
    // absent.
    bool Exists(const char *Name) const {
        FILE *f = fopen(m_Dir.File(Name).c_str(), "rb");
        if (f != nullptr) {
            fclose(f);
        }
        return f != nullptr;
    }
    pelmtest::TempDir m_Dir;
    cStr m_Old;
};

using StartUpShaders = WriteFolder;

} // namespace

// InitShaders runs against a stub that records each render call as text, so order and repeats can
// be compared without a GPU. The stub is a local object, so the renderer is freed and its instance
// cleared before the test returns.
TEST_F(StartUpShaders, PreloadsTheListInOrderThenEmptiesTheLog) {
    RecordingStub Stub;
    cRender::SetInstance(&Stub);
    ASSERT_TRUE(cRender::Init(nullptr, 0));
    // An old log has to be there first, or the later check that the file is gone would pass even
    // if InitShaders never touched it.
    ASSERT_TRUE(pelmtest::WriteFile(m_Dir.File("UnknownShaders.txt"), "    old line\n"));
    // Calls made by cRender::Init are dropped here, which leaves those of InitShaders.
    // LoggingStarted is cleared so that finding it true afterwards shows that InitShaders set it.
    Stub.Calls.clear();
    LoggingStarted = false;

    InitShaders();

    std::vector<std::string> Got;
    for (const std::string &c : Stub.Calls) {
        // Searching backwards from position 0 can match at the start of the string alone, so this
        // is a prefix test. The prefix is 12 characters long with its space: "GetShaderID hud 2
        // [...]" is kept as "hud 2 [...]".
        if (c.rfind("GetShaderID ", 0) == 0) {
            Got.push_back(c.substr(12));
        }
    }
    const std::string S = "[#define SCREEN_SPACE\n]", W = "[#define WORLD_SPACE\n]", N = "[]";
    // The vectors are compared element by element, so a changed order or a dropped repeat fails:
    // "sphere 5 []" is expected twice, and obj_preview_pen2 once with each space define.
    const std::vector<std::string> Expected = {
        "hud2t 2 " + S, "hud_smooth 2 " + S, "hud 2 " + S, "LinesPointsUI 0 " + N, "Colored 0 " + N,
        "RenderSystem 2 " + S, "RenderSystem 2 " + W, "text2 2 " + S,
        "obj_sel 5 [#define VIEW_ALL\n]", "obj_sel 5 [#define VIEW_ALL\n#define VERT_NORMAL\n]",
        "obj_sel 5 [#define VIEW_ENV\n]", "obj_sel 5 [#define VIEW_ENV\n#define VERT_NORMAL\n]",
        "obj_sel 5 [#define VIEW_COLOR\n]", "obj_sel 5 [#define VIEW_RELIEF\n]",
        "obj_sel 5 [#define VIEW_RELIEF\n#define VERT_NORMAL\n]", "obj_sel 5 [#define VIEW_SPECULAR\n]",
        "obj_sel 5 [#define VIEW_SPECULAR\n#define VERT_NORMAL\n]", "obj_render_color 12 " + N,
        "obj_render_normals 12 " + N, "obj_render_mrt 12 " + N, "tex_preview 2 " + S, "tex_preview_nrm 2 " + S,
        "tex_preview_alpha 2 " + S, "tex_preview_all 2 " + S, "obj_preview_pen2 2 " + W, "inrect 2 " + S,
        "obj_preview_pen2 2 " + S, "preview_rect 2 " + S, "draw_pic_over_curve 2 " + S,
        "draw_pic_over_curve 2 " + W, "preview_fill 2 " + S, "uv 13 " + W, "wires 0 " + W, "wires 14 " + W,
        "sphere 5 " + N, "obj_preview_pen 2 " + S, "mcubes 3 " + N, "sphere 5 " + N, "mpreview 5 " + N,
        "Font 1 " + N, "mcubes_rt 3 " + N, "mcubes_nrm 2 " + S};
    EXPECT_EQ(Got, Expected);
    EXPECT_FALSE(Exists("UnknownShaders.txt")) << "the log starts afresh";
    EXPECT_TRUE(LoggingStarted);

    LoggingStarted = false;
    cRender::Free(false);
    cRender::SetInstance(nullptr);
}

TEST_F(StartUpShaders, LogsEachShaderFirstRequestedLater) {
    pelmtest::OffscreenApp App;
    ASSERT_TRUE(App.IsUp());
    // The program preloaded the list at start-up; its log lives in the program's own folder.
    ASSERT_TRUE(LoggingStarted);
    const std::string Log = cIO::ResolveWritePath("UnknownShaders.txt", false).ToCharPtr();
    // The log may already hold lines from start-up, so its present text is kept and the check
    // below looks at what was appended. Were the log shortened in between, substr would throw.
    const std::string Before = pelmtest::ReadFile(Log);
    // Two shaders outside the list, beside the program's files.
    const char *const Plain = "// Vertex shader\n"
                              "attribute vec3 Pos;\n"
                              "void main() { gl_Position = vec4(Pos, 1.0); }\n"
                              "// Fragment shader\n"
                              "void main() { gl_FragColor = vec4(1.0); }\n";
    // The files must exist before the requests below, which assert that each shader gets an id of
    // 0 or more.
    for (const char *Name : {"Shaders/test_late.glsl", "Shaders/test_other.glsl"}) {
        ASSERT_TRUE(pelmtest::WriteFile(cIO::ResolveWritePath(Name, true).ToCharPtr(), Plain));
    }
    // Four requests name two different shaders, so two log lines are expected. The last one
    // repeats test_late after another shader came between, which shows that a repeat is recognised
    // even when it is not the latest request. Null defines are logged as an empty string.
    struct Request {
        const char *Name;
        const char *Defines;
    } Requests[] = {{"test_late", "#define VIEW_COLOR"}, {"test_late", "#define VIEW_COLOR"},
                    {"test_other", nullptr}, {"test_late", "#define VIEW_COLOR"}};
    for (const Request &r : Requests) {
        ASSERT_GE(IRS->GetShaderID(r.Name, comms::cVertex::PositionNormalTextured::FormatID, r.Defines), 0) << r.Name;
    }
    EXPECT_EQ(pelmtest::ReadFile(Log).substr(Before.size()),
              "    IRS->GetShaderID(\"test_late\",5,\"#define VIEW_COLOR\");\n"
              "    IRS->GetShaderID(\"test_other\",5,\"\");\n");
}

// The whole first word has to match, letter case included: "tessamo" gives 1, "Quorvel" gives 2,
// and anything else, an empty or absent file too, gives -1.
TEST(StartUpConfig, FirstWordOfTheFileNamesTheVariant) {
    pelmtest::TempDir Dir;
    struct Row {
        const char *Why;
        const char *Text; // null: no file
        int Expected;
    } Rows[] = {
        {"first word tessamo", "tessamo", 1},
        {"more words follow", "tessamo edition 3\n", 1},
        {"white space before the word", " \n\ttessamo", 1},
        {"second variant", "Quorvel\n", 2},
        {"letter case counts", "Tessamo", -1},
        {"letter case counts for the second", "quorvel", -1},
        {"a known word as a prefix only", "tessamo2", -1},
        {"a word longer than kept", "tessamoooooooooooooooooooooooooooooooooooooooooooooo", -1},
        {"known word second", "edition tessamo", -1},
        {"empty file", "", -1},
        {"no file", nullptr, -1},
    };
    // The number goes up for rows without a file as well, so no row sees another's text; the last
    // row asks for config10.txt, which was never written.
    int n = 0;
    for (const Row &r : Rows) {
        const std::string Path = Dir.File("config" + std::to_string(n++) + ".txt");
        if (r.Text != nullptr) {
            ASSERT_TRUE(pelmtest::WriteFile(Path, r.Text));
        }
        EXPECT_EQ(ReadConfigType(Path.c_str()), r.Expected) << r.Why;
    }
}

using StartUpConfigCache = WriteFolder;

TEST_F(StartUpConfigCache, ReadOncePerRun) {
    ASSERT_TRUE(pelmtest::WriteFile(m_Dir.File("config.txt"), "Quorvel"));
    EXPECT_EQ(GetConfigType(), 2);
    // The new word is a valid one that would read as 1, so a second answer of 2 can come only from
    // the kept result.
    ASSERT_TRUE(pelmtest::WriteFile(m_Dir.File("config.txt"), "tessamo"));
    EXPECT_EQ(GetConfigType(), 2) << "the first answer stays";
}

namespace {

// The message box hook is a plain function pointer and cannot capture anything, so the count and
// caption are kept at namespace scope. Tests set the count to zero before they use it.
int s_Boxes = 0;
std::string s_BoxCaption;
// Returns at once in place of a modal box, so no test waits for a user. Its expectations fail
// whichever test is running when the box is asked for.
int CountBox(const char *, const char *Caption, const char *const *Buttons, int Count, int) {
    s_Boxes++;
    s_BoxCaption = Caption;
    EXPECT_EQ(Count, 1);
    EXPECT_STREQ(Buttons[0], "Ok");
    return 1;
}

} // namespace

using StartUpWriteTest = WriteFolder;

TEST_F(StartUpWriteTest, UnwritableFolderShowsOneBoxOnce) {
    auto *Saved = IRS_Services::ShowModalMessageBox;
    IRS_Services::ShowModalMessageBox = CountBox;
    s_Boxes = 0;
    TestFileAccess();
    EXPECT_EQ(s_Boxes, 0) << "the writable folder first";
    // A write folder under a plain file cannot be made, whoever runs the test; the moved
    // folder is checked afresh, once.
    ASSERT_TRUE(pelmtest::WriteFile(m_Dir.File("blocker"), "x"));
    cIO::SetDefaultSourceWriteFolder(m_Dir.File("blocker/data").c_str());
    // Called twice on the same unwritable folder: one box in total shows that the first call
    // reports and the second stays quiet.
    TestFileAccess();
    TestFileAccess();
    IRS_Services::ShowModalMessageBox = Saved;
    EXPECT_EQ(s_Boxes, 1);
    EXPECT_EQ(s_BoxCaption, " ");
}

TEST_F(StartUpWriteTest, WritableFolderLeavesNoFile) {
    auto *Saved = IRS_Services::ShowModalMessageBox;
    IRS_Services::ShowModalMessageBox = CountBox;
    s_Boxes = 0;
    TestFileAccess();
    IRS_Services::ShowModalMessageBox = Saved;
    EXPECT_EQ(s_Boxes, 0);
    // Whatever the write test puts in the folder under this name must be gone again when it
    // returns.
    EXPECT_FALSE(Exists("testwrite.dat"));
}

namespace {

// Reads nothing, writes nothing.
class NoCodec : public cMeshCodec {
public:
    cMeshConatainer *Decode(cData &) override { return nullptr; }
    bool Encode(cMeshConatainer &, cData *) override { return false; }
    // Both answers are no, so this codec qualifies for neither the import nor the export string.
    bool CanEncode() override { return false; }
    bool CanDecode() override { return false; }
};

} // namespace

TEST(StartUpCodecs, FileTypesForDialogs) {
    // An assertion rather than an expectation, because the loop below indexes five names and
    // relies on this count and order.
    ASSERT_EQ(GetCodecsNum(), 5);
    const char *const Names[] = {"Obj", "Lwo", "Fbx", "Stl", "Ply"};
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(GetCodecExt(i), Names[i]);
        EXPECT_TRUE(CodecCanImport(i)) << Names[i];
    }
    struct Row {
        const char *Why;
        const char *Before, *Prefix, *Suffix;
        // The capacity told to the function, terminator included. The joined names take 5 * 3
        // letters and 4 commas, 19 characters, so 20 just fits and the suffix after the last name
        // needs no room. With "ab" in front 22 are needed, so 21 is refused.
        size_t Size;
        bool Ok;
        const char *After;
    } Rows[] = {
        {"names joined by commas", "", "", ",", 64, true, "Obj,Lwo,Fbx,Stl,Ply"},
        {"the caller's text stays", "Meshes:", "", ",", 64, true, "Meshes:Obj,Lwo,Fbx,Stl,Ply"},
        {"prefix and suffix per name", "", "*.", ";", 64, true, "*.Obj;*.Lwo;*.Fbx;*.Stl;*.Ply"},
        {"exactly fits", "", "", ",", 20, true, "Obj,Lwo,Fbx,Stl,Ply"},
        {"one byte short: untouched", "ab", "", ",", 21, false, "ab"},
    };
    for (const Row &r : Rows) {
        // The real buffer stays at 64 bytes whatever Size says, so the small sizes test the
        // function's own bound and the text can still be compared afterwards.
        char Buffer[64] = {};
        strcpy(Buffer, r.Before);
        EXPECT_EQ(AddCodecsStringImport(Buffer, r.Size, r.Prefix, r.Suffix), r.Ok) << r.Why;
        EXPECT_STREQ(Buffer, r.After) << r.Why;
    }
    // Valid indexes run from 0 to 4; 5 and -1 try both sides and must give a harmless answer.
    EXPECT_STREQ(GetCodecExt(5), "") << "past the end";
    EXPECT_FALSE(CodecCanExport(-1));
}

TEST(StartUpCodecs, NoQualifyingCodecKeepsTheText) {
    // The result is not needed; the call comes first so that anything it sets up in the codec list
    // is done before the list is copied and replaced.
    GetCodecsNum();
    // A copy, not a reference: the list itself is cleared below and is filled again from this at
    // the end, since later tests share it.
    const cList<cMeshIO::MeshCodecInfo> Saved = cMeshIO::m_MeshCodecs;
    static NoCodec None;
    cMeshIO::m_MeshCodecs.Clear();
    cMeshIO::MeshCodecInfo Info;
    Info.Name = "Non";
    Info.Codec = &None;
    cMeshIO::m_MeshCodecs.Add(Info);
    for (bool Export : {false, true}) {
        // The text holds the same comma that is passed as suffix. Removing a last suffix without
        // having appended a name would cut into the caller's text; finding no codec still counts
        // as success.
        char Buffer[16] = "a,b";
        EXPECT_TRUE(Export ? AddCodecsStringExport(Buffer, sizeof Buffer, "", ",")
                           : AddCodecsStringImport(Buffer, sizeof Buffer, "", ","));
        EXPECT_STREQ(Buffer, "a,b") << "nothing appended, nothing dropped";
    }
    cMeshIO::m_MeshCodecs = Saved;
}

namespace {

int s_Frames = 0;
void CountFrame() { s_Frames++; }

} // namespace

TEST(StartUpFrames, SkipFrameRendersExactlyOneFrame) {
    pelmtest::OffscreenApp App;
    ASSERT_TRUE(App.IsUp());
    // One ordinary frame runs before the hook is swapped, so it is not counted.
    App.Step();
    auto *Saved = cMain_Services::TestObj;
    cMain_Services::TestObj = CountFrame;
    s_Frames = 0;
    // SkipFrame is called with a frame already open, and the count of 1 covers everything from
    // here to EndFrame. The hook is put back before the checks, so later frames do not reach
    // CountFrame.
    cRender::BeginFrame();
    SkipFrame();
    cRender::EndFrame();
    cMain_Services::TestObj = Saved;
    EXPECT_EQ(s_Frames, 1);
    EXPECT_EQ(nccl, 0);
}
