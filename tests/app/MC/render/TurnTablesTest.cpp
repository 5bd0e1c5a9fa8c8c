// The turntable commands with a recording render (it writes frames of known bytes where the
// renderer would) and a recording document opener: the wizards' settings and outline, the
// sequence each run sets up and gives back, the pages checked with coreutils' base64 and
// libxml2's HTML parser, Esc, missing frames, refused folder names and the post-render
// program started without a shell.
#include "app/MC/render/RenderParams.h"
#include "app/MC/render/TurnTables.h"
#include "app/reflection/Enumerator.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/UiShellHooks.h"
#include "comms/core/cIO.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file with its missing folders made.
void Put(const std::string &Path, const std::string &Bytes) {
    fs::create_directories(fs::path(Path).parent_path());
    ASSERT_TRUE(pelmtest::WriteFile(Path, Bytes)) << Path;
}

// A copy of the RParam values as they are while the render runs; the commands put the old settings
// back afterwards, so a test could not read them later. RecordingRender fills it by position, so
// the field order matters.
struct Sequence {
    int ViewSize, X, Y, Frames;
    bool Seq, AA, Sub, Alpha;
    std::string Name;
};
// These variables sit at namespace scope because the hooks are plain function pointers, which
// cannot carry captured state. SetUp clears them.
std::vector<Sequence> Renders;
std::vector<std::pair<std::string, std::string>> Opened;
// Asks RecordingRender to leave Esc pressed when it returns, as if the user had held the key
// during the render.
bool EscAfterRender = false;
// The key state that the replaced IsPlatformKeyDown reports for Esc.
bool EscHeld = false;
int SkipFrame = -1; // a frame the render leaves out
BaseWidget *g_Root = nullptr;

// Frame i: 10 bytes for frame 0, then longer; every byte value turns up, zeros too.
std::string FrameBytes(int i) {
    // The lengths cover the three base64 endings: frame 0 has 10 bytes (remainder 1 after division
    // by 3), frame 1 has 17 (remainder 2) and frame 2 has 24 (remainder 0). Zero bytes catch code
    // that treats a frame as a C string.
    std::string s(size_t(10 + (i * 7) % 50), '\0');
    for (size_t k = 0; k < s.size(); k++) {
        s[k] = char((i * 31 + int(k) * 17) & 255);
    }
    return s;
}

// Stands in for the renderer through RenderParams::RenderHook: it notes the settings, then writes
// the numbered frames the commands go on to read. SkipFrame leaves a gap in the numbering; the
// later frames keep their own numbers.
void RecordingRender() {
    Renders.push_back({RParam.ViewSize, RParam.ViewSizeX, RParam.ViewSizeY, RParam.NumFinalFrames,
                       RParam.RenderFramesSeq, RParam.Use_AA, RParam.RenderSubSequence, RParam.StoreAlphaChannel,
                       RParam.SequenceName.cpchar()});
    const std::string Folder = RParam.SequenceFolder().ToCharPtr();
    fs::create_directories(Folder);
    for (int i = 0; i < RParam.NumFinalFrames; i++) {
        if (i == SkipFrame) {
            continue;
        }
        char Name[32];
        std::snprintf(Name, sizeof Name, "%06d.jpg", i);
        Put(Folder + Name, FrameBytes(i));
    }
    // Set only after the frames are written, so the command meets Esc with a full folder. Acquire
    // then lets the input code pick up the new key state before the command goes on.
    EscHeld = EscAfterRender;
    comms::cInput::Acquire();
}

// Collects standard output only; a caller that wants error text adds 2>&1. The exit status is
// dropped, so callers judge by the text, and pclose waits until files the command writes are
// complete.
std::string Shell(const std::string &Command) {
    std::string Out;
    if (FILE *p = popen(Command.c_str(), "r")) {
        char b[4096];
        size_t n;
        while ((n = fread(b, 1, sizeof b, p)) > 0) {
            Out.append(b, n);
        }
        pclose(p);
    }
    return Out;
}

// Path itself must not hold a single quote, since that would end the quoting.
std::string Quoted(const std::string &Path) { return "'" + Path + "'"; }

// The hidden frame fields of a page in order: name, value.
std::vector<std::pair<std::string, std::string>> Fields(const std::string &Page) {
    std::vector<std::pair<std::string, std::string>> Out;
    // Follows the page's markup to the letter, including the missing space before value. The
    // optional minus sign admits the field named -1 on the video pages.
    const std::regex Field("<input type=\"hidden\" name=\"(-?[0-9]+)\"value=\"([^\"]*)\">");
    for (auto it = std::sregex_iterator(Page.begin(), Page.end(), Field); it != std::sregex_iterator(); ++it) {
        Out.push_back({(*it)[1], (*it)[2]});
    }
    return Out;
}

// Looked up anew on each call, because the commands add and remove the outline widget between
// checks.
BaseWidget *Helper() {
    BaseWidget *Root = UiShellHooks::Root();
    return Root != nullptr ? Root->Find("RenderHelper", false) : nullptr;
}

// The wizard the command left open, answered with Code.
void Answer(int Code, void (*Callback)(int)) {
    // Without an open widget the index below would be -1. The last widget in the list is taken as
    // the wizard, so a test answers right after the command that opened it.
    ASSERT_GT(Widgets::ActiveWidgets.Count(), 0);
    BaseWidget *Box = Widgets::ActiveWidgets[Widgets::ActiveWidgets.Count() - 1];
    MessageBoxHooks::Press(Code, Box, Callback);
}

// Swaps the root widget, work and write folders, viewport, render, document opener and keyboard
// for controlled ones, and keeps the old values to put back. Renders and pages land under Work,
// while settings files and the player sources lie under Write, so a test can tell which folder a
// command used.
class TurnTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        KeptRoot = UiShellHooks::Root;
        g_Root = new BaseWidget;
        UiShellHooks::Root = [] { return g_Root; };
        KeptWork = cMain_WorkPath;
        // Points the render output at the temporary folder. ForgetSafeUserFolders follows each
        // change of this path, here and in TearDown.
        cMain_WorkPath = Work.Path().c_str();
        ForgetSafeUserFolders();
        KeptWrite = comms::cIO::GetDefaultSourceWriteFolder();
        comms::cIO::SetDefaultSourceWriteFolder(Write.Path().c_str());
        KeptVP = InitVP;
        // The width 1024 comes back in the frame render test as the whole-screen size.
        InitVP = Rct{0, 0, 1024, 768};
        KeptHook = RenderParams::RenderHook;
        RenderParams::RenderHook = RecordingRender;
        KeptExec = PlatformShims_Services::Exec;
        // Records what would be opened and reports success, so no viewer starts on the machine
        // running the tests.
        PlatformShims_Services::Exec = [](const char *Path, const char *Arg, bool) {
            Opened.push_back({Path != nullptr ? Path : "", Arg != nullptr ? Arg : ""});
            return true;
        };
        InitWinCodes();
        KeptActive = comms::cInput_Platform::IsWindowActive;
        KeptKey = comms::cInput_Platform::IsPlatformKeyDown;
        comms::cInput_Platform::IsWindowActive = [] { return true; };
        // Only Esc can be down, 27 being its virtual-key code; any other key reads as released.
        comms::cInput_Platform::IsPlatformKeyDown = [](int Code) {
            return EscHeld && Code == comms::cInput::ToPlatformCode(GetCodeByVK(27));
        };
        Renders.clear();
        Opened.clear();
        EscAfterRender = EscHeld = false;
        SkipFrame = -1;
        // The commands and tests change these globals, so each test starts from freshly built
        // ones.
        TSC = TurnScr();
        YTparams = TurnYT();
        CurYSet = 0;
        ResetRParamsLights();
        RParam.RenderFramesSeq = false;
        RParam.SequenceName.Assign("");
        // The player files come from the data folder.
        fs::create_directories(Write.Path() + "/RenderedImages");
        for (const char *f : {"js-turntable.swf", "swfobject.js", "youtube_logo.svg", "vimeo_logo.svg"}) {
            fs::copy_file(pelmtest::SourceDir() + "/data/RenderedImages/" + f, Write.Path() + "/RenderedImages/" + f,
                          fs::copy_options::overwrite_existing);
        }
    }
    void TearDown() override {
        // Esc is released and the input read again while the replaced key hook is still in place,
        // so no pressed key carries over into the next test.
        EscHeld = false;
        comms::cInput::Acquire();
        comms::cInput_Platform::IsWindowActive = KeptActive;
        comms::cInput_Platform::IsPlatformKeyDown = KeptKey;
        // The outline and remaining widgets go while Root still returns g_Root. After that the old
        // root hook comes back, and only then is g_Root deleted, so the hook never hands out a
        // deleted widget.
        DelRHelper();
        Widgets::RemoveAll();
        GlobalProcessWidgets();
        UiShellHooks::Root = KeptRoot;
        delete g_Root;
        g_Root = nullptr;
        RenderParams::RenderHook = KeptHook;
        PlatformShims_Services::Exec = KeptExec;
        InitVP = KeptVP;
        comms::cIO::SetDefaultSourceWriteFolder(KeptWrite.ToCharPtr());
        cMain_WorkPath = KeptWork;
        ForgetSafeUserFolders();
        // OnChangeMember and the wizards leave their chosen size in these globals, so a fixed pair
        // is put back.
        RSizeX = 840;
        RSizeY = 585;
        ResetRParamsLights();
        RParam.RenderFramesSeq = false;
        RParam.SequenceName.Assign("");
        TSC = TurnScr();
    }
    std::string Rendered(const char *Rest) const { return Work.Path() + "/RenderedImages/" + Rest; }

    pelmtest::TempDir Work, Write;
    comms::cStr KeptWork, KeptWrite;
    Rct KeptVP{};
    void (*KeptHook)() = nullptr;
    BaseWidget *(*KeptRoot)() = nullptr;
    bool (*KeptExec)(const char *, const char *, bool) = nullptr;
    bool (*KeptActive)() = nullptr;
    bool (*KeptKey)(int) = nullptr;
};

} // namespace

TEST_F(TurnTablesTest, SettingsChangesFollowTheirRules) {
    const struct {
        int Frames, Want;
    } Scr[] = {{0, 1}, {-5, 1}, {1, 1}, {100000, 100000}};
    for (const auto &c : Scr) {
        // The frame count has a lower bound of 1, and 100000 passes unchanged, unlike the video
        // settings below, which stop at 512.
        TSC.NumFramesInSequence = c.Frames;
        TSC.FrameResolutionX = 800;
        TSC.FrameResolutionY = 450;
        TSC.OnChangeMember(nullptr, nullptr, nullptr, "NumFramesInSequence");
        EXPECT_EQ(TSC.NumFramesInSequence, c.Want) << c.Frames;
        EXPECT_EQ(RSizeX, 800);
        EXPECT_EQ(RSizeY, 450);
    }
    const struct {
        int Frames, Resolution, Want, X, Y;
    } Video[] = {{1000, 0, 512, 640, 480}, {512, 1, 512, 1280, 720}, {0, 0, 1, 640, 480}, {64, 1, 64, 1280, 720}};
    for (const auto &c : Video) {
        YTparams.NumFramesInSequence = c.Frames;
        YTparams.FrameResolution = c.Resolution;
        // Only the frame count is named as changed, yet the outline must also follow
        // FrameResolution: index 0 gives 640 x 480 and index 1 gives 1280 x 720. The enumerator
        // texts checked below must keep that same order.
        YTparams.OnChangeMember(nullptr, nullptr, nullptr, "NumFramesInSequence");
        EXPECT_EQ(YTparams.NumFramesInSequence, c.Want) << c.Frames;
        EXPECT_EQ(RSizeX, c.X);
        EXPECT_EQ(RSizeY, c.Y);
    }
    YTparams.RegisterMembers();
    Enumerator *e = ENUM.Get("YT_FrameResolution");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->GetAmount(), 2);
    EXPECT_STREQ(e->GetStr(0), "640x480");
    EXPECT_STREQ(e->GetStr(1), "1280x720");
}

TEST_F(TurnTablesTest, FrameWizardReadsItsFileAndOutlinesTheSize) {
    // Saved through a separate object: TSC still holds its defaults, so 1920 x 1080 can reach it
    // only through the file.
    TurnScr Saved;
    Saved.FrameResolutionX = 1920;
    Saved.FrameResolutionY = 1080;
    ASSERT_TRUE(Saved.WriteToFile((Write.Path() + "/TurnRender.xml").c_str()));
    RenderTurnableScr();
    EXPECT_EQ(TSC.FrameResolutionX, 1920);
    EXPECT_EQ(TSC.FrameResolutionY, 1080);
    EXPECT_EQ(RSizeX, 1920);
    EXPECT_EQ(RSizeY, 1080);
    EXPECT_NE(Helper(), nullptr) << "the outline widget is shown";
    Answer(2, UplTurn4);
    EXPECT_EQ(Helper(), nullptr) << "Cancel removes it";
    EXPECT_TRUE(Renders.empty()) << "and renders nothing";
    EXPECT_FALSE(fs::exists(Rendered("render")));
}

TEST_F(TurnTablesTest, FrameRenderSetsUpTheSequenceAndGivesTheSettingsBack) {
    // These values differ from what the run sets (ViewSize 1, 5 frames, anti-aliasing on), so a
    // setting that was not given back would show.
    RParam.ViewSize = 0;
    RParam.ViewSizeX = 333;
    RParam.NumFinalFrames = 7;
    RParam.Use_AA = false;
    RParam.RenderResult.Assign("mine.png");
    TSC.NumFramesInSequence = 5;
    TSC.StoreAlphaChannel = true;
    TSC.SequenceName.Assign("spin");
    // UplTurn4 is called without opening its wizard, so the outline size the wizard would have set
    // is given here; the recorded render must use it.
    RSizeX = 800;
    RSizeY = 600;
    Put(Rendered("spin/old.txt"), "from before");
    UplTurn4(1);
    ASSERT_EQ(Renders.size(), 1u);
    const Sequence &s = Renders[0];
    EXPECT_EQ(s.ViewSize, 1);
    EXPECT_EQ(s.X, 800);
    EXPECT_EQ(s.Y, 600);
    EXPECT_EQ(s.Frames, 5);
    EXPECT_TRUE(s.Seq && s.AA && s.Alpha && !s.Sub);
    EXPECT_EQ(s.Name, "spin");
    EXPECT_FALSE(fs::exists(Rendered("spin/old.txt"))) << "the folder is emptied first";
    EXPECT_TRUE(fs::exists(Rendered("spin/000004.jpg")));
    EXPECT_TRUE(fs::exists(Write.Path() + "/TurnRender.xml"));
    ASSERT_EQ(Opened.size(), 1u) << "no command: only the folder opens";
    EXPECT_EQ(Opened[0].first, Rendered("spin/"));
    EXPECT_EQ(RParam.ViewSize, 0);
    // Not 333: with ViewSize 0 the size is copied from the viewport, which SetUp made 1024 wide.
    EXPECT_EQ(RParam.ViewSizeX, 1024) << "whole screen again (the viewport's width)";
    EXPECT_EQ(RParam.NumFinalFrames, 7);
    EXPECT_FALSE(RParam.Use_AA);
    EXPECT_FALSE(RParam.RenderFramesSeq);
    EXPECT_STREQ(RParam.RenderResult.cpchar(), "mine.png");
}

TEST_F(TurnTablesTest, FolderNamesThatLeaveTheirFolderAreRefused) {
    // The run empties its folder before rendering, so a wrong name would cost files. Each file
    // marks a folder such a name would reach: an empty name or "." leads to RenderedImages, ".."
    // to Work, "../x" to Work/x and "a/b" to the nested folder.
    const std::vector<std::string> Sentinels = {Rendered("keep.jpg"), Work.Path() + "/keep.txt",
                                                Work.Path() + "/x/keep.txt", Rendered("a/b/keep.txt"),
                                                Rendered("a/keep.txt")};
    for (const std::string &f : Sentinels) {
        Put(f, "keep");
    }
    for (const char *Name : {"", ".", "..", "../x", "a/b", "a\\b", "tab\there"}) {
        SCOPED_TRACE(Name);
        TSC.SequenceName.Assign(Name);
        // The search starts at the current end of the log, so each name must produce its own
        // message and cannot pass on an earlier one.
        const size_t From = comms::cLog::GetLog().size();
        UplTurn4(1);
        EXPECT_TRUE(Renders.empty());
        EXPECT_TRUE(Opened.empty());
        EXPECT_NE(comms::cLog::GetLog().find("is not one folder name", From), std::string::npos);
        for (const std::string &f : Sentinels) {
            EXPECT_TRUE(fs::exists(f)) << f;
        }
    }
    // Quotes, spaces and two dots inside a longer name are allowed, since the name still means one
    // folder.
    EXPECT_TRUE(IsPlainFolderName("my turn 'x' \"y\""));
    EXPECT_TRUE(IsPlainFolderName("a..b"));
}

TEST_F(TurnTablesTest, PostRenderProgramGetsTheFolderAsOneArgumentWithoutAShell) {
    const std::string Bin = Work.Path() + "/bin", Out = Work.Path() + "/args.txt";
    fs::create_directories(Bin);
    // Writes its argument count and arguments, then moves the list into place.
    pelmtest::WriteFile(Bin + "/record-args",
                        "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"" + Out +
                            ".part\"\nmv \"" + Out + ".part\" \"" + Out + "\"\n");
    fs::permissions(Bin + "/record-args", fs::perms::owner_all);
    const std::string KeptPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // The program is given by its bare name, so its folder has to come first in PATH. The old
    // value is put back at the end of the test.
    setenv("PATH", (Bin + ":" + KeptPath).c_str(), 1);

    // A shell would split this name at the spaces and run the parts in $( ) and backticks. Passed
    // directly it stays one argument, so the list must read 1 and then the unchanged path.
    const std::string Name = "my \"turn\" 'x' $(touch pwned); `touch pwned2` y";
    TSC.SequenceName.Assign(Name.c_str());
    TSC.PostRenderCommand.Assign("record-args");
    TSC.OpenPicturesFolder = false;
    UplTurn4(1);
    // The program runs on its own; its list appears when it is done.
    for (int i = 0; i < 2000 && !fs::exists(Out); i++) {
        // 2000 waits of 5 ms give the program about ten seconds. The script renames a finished
        // file into place, so once the name exists its content is complete.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fs::exists(Out));
    EXPECT_EQ(pelmtest::ReadFile(Out), "1\n[" + Rendered(Name.c_str()) + "]\n") << "the folder without its '/'";
    EXPECT_FALSE(fs::exists(Work.Path() + "/pwned"));
    EXPECT_FALSE(fs::exists(Rendered("pwned")));
    EXPECT_TRUE(Opened.empty());

    // Without removing the first list, the wait below would end at once and read the old result.
    fs::remove(Out);
    TSC.PassFolderToCommand = false;
    TSC.OpenPicturesFolder = true;
    UplTurn4(1);
    for (int i = 0; i < 2000 && !fs::exists(Out); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(pelmtest::ReadFile(Out), "0\n") << "no parameter";
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0].first, Rendered(Name.c_str())) << "the folder opened is the command's form";

    TSC.PostRenderCommand.Assign("no-such-program-of-ours");
    const size_t From = comms::cLog::GetLog().size();
    UplTurn4(1);
    // Cut at the old log length, so only messages of this run count. The first and last match
    // being the same place then means exactly one message.
    const std::string Log = comms::cLog::GetLog().substr(From);
    EXPECT_NE(Log.find("could not be started"), std::string::npos);
    EXPECT_EQ(Log.find("could not be started"), Log.rfind("could not be started")) << "one line";
    setenv("PATH", KeptPath.c_str(), 1);
}

TEST_F(TurnTablesTest, PagesHoldEveryFrameInPaddedBase64AndParse) {
    const struct {
        const char *What;
        bool Video;
        int Service;
        int Frames;
        std::vector<std::string> Names;
        const char *Text;
    } Cases[] = {
        {"gallery", false, 0, 32, {}, "Turntable gallery new"},
        {"YouTube", true, 0, 40, {"-1"}, "Upload to YouTube"},
        {"Vimeo", true, 1, 3, {"-1"}, "* only for Vimeo Plus users"},
    };
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.What);
        Renders.clear();
        Opened.clear();
        if (c.Video) {
            YTparams.NumFramesInSequence = c.Frames;
            // Service 0 makes the YouTube page and 1 the Vimeo page. Both are answered through
            // UplTurn3, while the gallery uses UplTurn2.
            UploadTurnableYouTube(c.Service);
            EXPECT_NE(Helper(), nullptr);
            Answer(1, UplTurn3);
        } else {
            UploadTurnable();
            EXPECT_EQ(RSizeX, 840);
            Answer(1, UplTurn2);
        }
        EXPECT_EQ(Helper(), nullptr);
        ASSERT_EQ(Renders.size(), 1u);
        EXPECT_EQ(Renders[0].Frames, c.Frames);
        EXPECT_EQ(Renders[0].Name, "temp_turn");
        const std::string Page = Rendered("upload.html");
        ASSERT_EQ(Opened.size(), 1u);
        EXPECT_EQ(Opened[0].first, Page);
        const std::string Text = pelmtest::ReadFile(Page);
        EXPECT_NE(Text.find(c.Text), std::string::npos);
        // xmllint prints nothing for a page it accepts, and 2>&1 brings its complaints into the
        // compared text.
        EXPECT_EQ(Shell("xmllint --html --noout " + Quoted(Page) + " 2>&1"), "") << "parses without errors";
        std::vector<std::string> Names = c.Names;
        for (int i = 0; i < c.Frames; i++) {
            Names.push_back(std::to_string(i));
        }
        const auto Got = Fields(Text);
        ASSERT_EQ(Got.size(), Names.size());
        for (size_t k = 0; k < Got.size(); k++) {
            ASSERT_EQ(Got[k].first, Names[k]);
            // The field named -1 carries frame 0, so a video page holds that picture twice and has
            // one field more than frames: 41 fields for 40 frames.
            const int Frame = std::max(0, std::stoi(Names[k]));
            char Name[32];
            std::snprintf(Name, sizeof Name, "temp_turn/%06d.jpg", Frame);
            const std::string File = Rendered(Name);
            // -w0 turns off line wrapping, so the field value has to be one unbroken line.
            EXPECT_EQ(Got[k].second, Shell("base64 -w0 " + Quoted(File))) << Names[k];
            const std::string Decoded = Work.Path() + "/decoded";
            pelmtest::WriteFile(Decoded + ".b64", Got[k].second);
            // The other direction: the value is decoded and compared byte by byte with the frame.
            // "same" is printed only if both steps succeed.
            EXPECT_EQ(Shell("base64 -d " + Quoted(Decoded + ".b64") + " > " + Quoted(Decoded) + " && cmp " +
                            Quoted(Decoded) + " " + Quoted(File) + " && echo same"),
                      "same\n")
                << Names[k];
        }
        ASSERT_GE(Got.size(), 1u);
        // On video pages index 0 is the field named -1, so frame 0 under its own name is at index
        // 1. Its 10 bytes make four groups of four characters, 16 in all, and the single byte in
        // the last group leaves two padding signs.
        const std::string &First = Got[c.Video ? 1 : 0].second;
        EXPECT_EQ(First.size(), 16u) << "a 10-byte frame";
        EXPECT_EQ(First.substr(14), "==");
        EXPECT_EQ(pelmtest::ReadFile(Rendered("swfobject.js")),
                  pelmtest::ReadFile(pelmtest::SourceDir() + "/data/RenderedImages/swfobject.js"));
    }
}

TEST_F(TurnTablesTest, EscapeOrAMissingFrameMakesNoPage) {
    RParam.NumFinalFrames = 9;
    RParam.ViewSizeX = 321;
    // A custom size is needed for the check on 321: with ViewSize 0 the viewport's 1024 would
    // replace it. The three settings are set once, so the second row also relies on the first run
    // having restored them.
    RParam.ViewSize = 1;
    const struct {
        const char *What;
        bool Esc;
        int Skip;
    } Cases[] = {{"Esc held after the render", true, -1}, {"frame 17 missing", false, 17}};
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.What);
        Renders.clear();
        Opened.clear();
        fs::remove(Rendered("upload.html"));
        EscAfterRender = c.Esc;
        // The first row has already written frame 17, so this row finds it missing only if
        // temp_turn is emptied before each render.
        SkipFrame = c.Skip;
        UploadTurnable();
        Answer(1, UplTurn2);
        // Released before the next row; otherwise Esc would still be down when that run starts,
        // and its missing frame would not be what stops the page.
        EscHeld = false;
        comms::cInput::Acquire();
        ASSERT_EQ(Renders.size(), 1u);
        EXPECT_FALSE(fs::exists(Rendered("upload.html")));
        EXPECT_TRUE(Opened.empty());
        EXPECT_EQ(RParam.NumFinalFrames, 9) << "the settings come back from rparam2.xml";
        EXPECT_EQ(RParam.ViewSizeX, 321);
        EXPECT_FALSE(RParam.RenderFramesSeq);
    }

    // Esc also skips the frame render's program and folder.
    TSC.SequenceName.Assign("esc");
    // No such program exists, so even an attempt to start it would write "could not be started";
    // the absence of that text shows it was never tried.
    TSC.PostRenderCommand.Assign("no-such-program-of-ours");
    EscAfterRender = true;
    SkipFrame = -1;
    const size_t From = comms::cLog::GetLog().size();
    UplTurn4(1);
    EXPECT_TRUE(Opened.empty());
    EXPECT_EQ(comms::cLog::GetLog().find("could not be started", From), std::string::npos);
}

TEST_F(TurnTablesTest, TempFolderIsEmptiedAndMadeAgain) {
    Put(Rendered("temp_turn/000040.jpg"), "old");
    // A nested folder as well as a plain file, so removing only the files at the top level would
    // not be enough.
    Put(Rendered("temp_turn/sub/x"), "old");
    DeleteTempTurn();
    EXPECT_TRUE(fs::is_directory(Rendered("temp_turn")));
    EXPECT_TRUE(fs::is_empty(Rendered("temp_turn")));
}
