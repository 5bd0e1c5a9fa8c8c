// The clipboard on a private virtual X display: text and images exchanged with another
// program (xclip), images read by ImageMagick, and every operation without a display.
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/image/cCodecPng.h"
#include "comms/image/cImage.h"
#include "comms/main/cMacClipboard.h"
#include "platform/x11/XClipboard.h"
#include "tests/support/TestUtil.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. Passing it to the spawned programs hands them the
// DISPLAY that SetUp has set.
extern char **environ;

using namespace comms;

namespace {

// Runs Argv with standard input from In and output to Out ("" : /dev/null), pumping SDL's
// events meanwhile so that SDL can answer for the text it put. True when it exited with 0.
bool RunProgram(const std::vector<std::string> &Argv, const std::string &In = "", const std::string &Out = "") {
    posix_spawn_file_actions_t Files;
    posix_spawn_file_actions_init(&Files);
    // These actions are carried out in the child before the program starts, so the test's own
    // standard input and output stay as they are.
    posix_spawn_file_actions_addopen(&Files, 0, In.empty() ? "/dev/null" : In.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Files, 1, Out.empty() ? "/dev/null" : Out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> Args;
    for (const std::string &a : Argv) {
        // The spawn call takes non-const pointers but does not write through them. The pointers
        // refer to the strings in Argv, which outlive the call.
        Args.push_back(const_cast<char *>(a.c_str()));
    }
    Args.push_back(nullptr);
    pid_t Pid = -1;
    // The program is looked up in PATH. The error comes back as the return value and not in errno.
    const int Error = posix_spawnp(&Pid, Args[0], &Files, nullptr, Args.data(), environ);
    posix_spawn_file_actions_destroy(&Files);
    if (Error != 0) {
        return false;
    }
    int Status = 0;
    // Up to 3000 rounds of 10 ms, about 30 seconds. A blocking wait would hang: xclip -o waits for
    // the clipboard's owner, which may be this very process.
    for (int i = 0; i < 3000; i++) {
        // With WNOHANG the call returns 0 while the child is still running, so only its real end
        // leaves the loop. Death by a signal counts as a failure.
        if (waitpid(Pid, &Status, WNOHANG) == Pid) {
            return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
        }
        SDL_PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(Pid, SIGKILL);
    // The killed child still has to be collected, or it would stay behind as a zombie process.
    waitpid(Pid, &Status, 0);
    ADD_FAILURE() << Argv[0] << " did not finish";
    return false;
}

// xclip -i serves from a child it leaves behind, which takes the clipboard a moment later:
// waits until reading the clipboard's Type gives what was put.
void WaitUntilServed(const std::string &Type, const std::string &Put, const std::string &Scratch) {
    // At most 100 tries with 20 ms between them. A failed read just means that the new owner is
    // not there yet, so it counts as another try and not as an error.
    for (int i = 0; i < 100; i++) {
        if (RunProgram({"xclip", "-o", "-selection", "clipboard", "-t", Type}, "", Scratch) &&
            pelmtest::ReadFile(Scratch) == Put) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "xclip never served what it was given";
}

// Keeps every library loaded so far until the process ends (the handles are never closed):
// quitting SDL's video unloads the GL driver, whose last blocks would then lose the module
// names that the leak checker's suppressions match.
void PinLoadedLibraries() {
    std::vector<std::string> Names;
    // The names are only collected here and opened afterwards, so that dlopen does not change the
    // loader's list while it is being walked.
    dl_iterate_phdr(
        [](dl_phdr_info *Info, size_t, void *Out) {
            // The main program is listed with an empty name and needs no handle.
            if (Info->dlpi_name != nullptr && Info->dlpi_name[0] != '\0') {
                static_cast<std::vector<std::string> *>(Out)->push_back(Info->dlpi_name);
            }
            // Any other value would end the walk early.
            return 0;
        },
        &Names);
    for (const std::string &Name : Names) {
        // RTLD_NOLOAD loads nothing new: it only raises the reference count of a library that is
        // already there. Dropping the returned handle is what keeps that count up.
        dlopen(Name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    }
}

// A virtual X display of the test's own, with SDL's video on it. Programs started earlier in
// the process leave SDL's video up on their own driver; it is ended for the test and brought
// back on that driver after it.
class XClipboard : public ::testing::Test {
protected:
    // The order matters: the old video is ended first, then the server is started and its display
    // number read, then DISPLAY and the driver are set, and only then is SDL started, since it
    // reads both variables at that point.
    void SetUp() override {
        const char *Before = SDL_GetCurrentVideoDriver();
        // Copied into a string now, because the driver is gone after the loop below; the pointer
        // is null when no video is up.
        m_DriverBefore = Before != nullptr ? Before : "";
        PinLoadedLibraries();
        // SDL counts the initialisations of a subsystem, so one quit may not end it. The loop
        // counts the quits it needs, for TearDown to repeat as many starts, and the limit keeps it
        // from running forever.
        for (; SDL_WasInit(SDL_INIT_VIDEO) != 0 && m_VideoBefore < 1000; m_VideoBefore++) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        int Ready[2];
        ASSERT_EQ(pipe(Ready), 0);
        // The read end closes by itself when the server starts. The write end must stay
        // inheritable, because the server reports through that descriptor number.
        fcntl(Ready[0], F_SETFD, FD_CLOEXEC);
        const std::string Fd = std::to_string(Ready[1]);
        const char *Argv[] = {"Xvfb", "-displayfd", Fd.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24",
                              nullptr};
        ASSERT_EQ(posix_spawnp(&m_Server, "Xvfb", nullptr, nullptr, const_cast<char **>(Argv), environ), 0);
        // Once the test's own copy is closed, the server holds the last write end. If it dies
        // early, read returns 0 and the loop below ends at once instead of waiting for the
        // timeout.
        close(Ready[1]);
        std::string Number;
        pollfd p = {Ready[0], POLLIN, 0};
        char c;
        // Reads the display number digit by digit up to the line end, waiting at most 20 seconds
        // for each byte. The text "99" becomes the display ":99" below.
        while (poll(&p, 1, 20000) > 0 && read(Ready[0], &c, 1) == 1 && c != '\n') {
            Number += c;
        }
        close(Ready[0]);
        ASSERT_FALSE(Number.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + Number).c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        cMacMain_InstallClipboard();
    }
    // Undoes SetUp from the inside out: the clipboard while its display still exists, then SDL's
    // video, then the server. Killing the server first would break open connections, and Xlib by
    // default ends the whole process when that happens.
    void TearDown() override {
        x11::Clipboard::Shutdown();
        // Pinned a second time for the libraries that were loaded only after SetUp's call, such as
        // those SDL brought in for this display.
        PinLoadedLibraries();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // TearDown also runs when SetUp stopped early. The id is then still -1, and kill with -1
        // would signal all processes this user may reach.
        if (m_Server > 0) {
            kill(m_Server, SIGTERM);
            int Status;
            waitpid(m_Server, &Status, 0);
        }
        if (m_VideoBefore > 0) {
            setenv("SDL_VIDEODRIVER", m_DriverBefore.c_str(), 1);
            // As many starts as there were quits, so later quits by the original users still
            // balance.
            for (int i = 0; i < m_VideoBefore; i++) {
                EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
            }
        }
    }

    pelmtest::EnvGuard m_Display{"DISPLAY"}, m_Driver{"SDL_VIDEODRIVER"};
    std::string m_DriverBefore;
    // How often SetUp had to quit the video subsystem; 0 means there is nothing to bring back.
    int m_VideoBefore = 0;
    pid_t m_Server = -1;
    pelmtest::TempDir m_Dir;
};

// An image of random bytes.
cImage Noise(cFormat::Enum Format, int Width, int Height, unsigned Seed) {
    cImage Image(Format, Width, Height, 1, 1);
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 Random(Seed);
    for (int64_t i = 0; i < Image.GetMipMappedSize(0, 1); i++) {
        Image.Pixels[i] = (unsigned char)Random();
    }
    return Image;
}

bool SamePixels(const cImage &a, const cImage &b) {
    // The shapes are compared first, so memcmp is reached only when both buffers have the same
    // size. It covers the whole mip chain, not just level 0.
    return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format && a.MipMapCount == b.MipMapCount &&
           std::memcmp(a.Pixels, b.Pixels, (size_t)a.GetMipMappedSize(0, a.MipMapCount)) == 0;
}

} // namespace

TEST_F(XClipboard, TextGoesBothWaysWithAnotherProgram) {
    // Contains UTF-8 sequences of two, three and four bytes as well as quotes, so a conversion to
    // a narrower encoding would show.
    const std::string Ours = "plain, \xc3\xa9t\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xa8 \"quoted\"";
    ASSERT_TRUE(cIO::CopyToClipboard(Ours.c_str()));
    const std::string Out = m_Dir.File("out.txt");
    ASSERT_TRUE(RunProgram({"xclip", "-o", "-selection", "clipboard"}, "", Out));
    EXPECT_EQ(pelmtest::ReadFile(Out), Ours);

    const std::string Theirs = "from xclip: \xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\nsecond line";
    ASSERT_TRUE(pelmtest::WriteFile(m_Dir.File("in.txt"), Theirs));
    ASSERT_TRUE(RunProgram({"xclip", "-i", "-selection", "clipboard"}, m_Dir.File("in.txt")));
    // Reading before xclip has taken over would return an older content or nothing.
    WaitUntilServed("UTF8_STRING", Theirs, m_Dir.File("check"));
    cStr Text;
    EXPECT_TRUE(cIO::CopyFromClipboard(&Text));
    EXPECT_STREQ(Text.ToCharPtr(), Theirs.c_str());
}

TEST_F(XClipboard, AnEmptyClipboardAnswersFalse) {
    // Starts out filled, so the check below shows that a failed read clears the output and does
    // not merely leave it alone. The image further down is filled for the same reason.
    cStr Text("old");
    EXPECT_FALSE(cIO::CopyFromClipboard(&Text));
    EXPECT_TRUE(Text.IsEmpty());
    cImage Image = Noise(cFormat::Rgb8, 4, 4, 1);
    EXPECT_FALSE(cIO::CopyFromClipboard(&Image));
    EXPECT_TRUE(Image.IsEmpty());
}

TEST_F(XClipboard, ALargeImageIsReadByOtherProgramsAtItsSize) {
    // 2048 * 2048 * 4 is 16 MB, and noise hardly compresses, so neither format fits into a single
    // X request and the data has to travel in pieces.
    const cImage Image = Noise(cFormat::Rgba8, 2048, 2048, 2);
    ASSERT_TRUE(cIO::CopyToClipboard(Image));
    const std::string Targets = m_Dir.File("targets");
    // TARGETS is the X convention for asking an owner which types it can deliver.
    ASSERT_TRUE(RunProgram({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}, "", Targets));
    EXPECT_NE(pelmtest::ReadFile(Targets).find("image/png"), std::string::npos);
    EXPECT_NE(pelmtest::ReadFile(Targets).find("image/bmp"), std::string::npos);
    for (const char *Type : {"image/png", "image/bmp"}) {
        SCOPED_TRACE(Type);
        // Skips the six characters of "image/", which leaves copy.png or copy.bmp.
        const std::string File = m_Dir.File(std::string("copy.") + (Type + 6));
        ASSERT_TRUE(RunProgram({"xclip", "-o", "-selection", "clipboard", "-t", Type}, "", File));
        bool Ok = false;
        // ImageMagick names BMP files of this version BMP3.
        EXPECT_EQ(pelmtest::CommandOutput("identify -format '%w %h %m' '" + File + "'", &Ok).substr(0, 13),
                  std::string("2048 2048 ") + (Type[6] == 'p' ? "PNG" : "BMP"));
        EXPECT_TRUE(Ok);
    }
    // And it comes back to us whole, through the same chunks.
    cImage Back;
    ASSERT_TRUE(cIO::CopyFromClipboard(&Back));
    EXPECT_TRUE(SamePixels(Back, Image));
}

TEST_F(XClipboard, APngPutByAnotherProgramComesBackEqual) {
    // The small image has rows of 37 * 3 = 111 bytes, which are not a multiple of four. The second
    // has 700 * 600 * 4 = 1,680,000 bytes of noise and needs a much longer transfer.
    for (const cImage &Image : {Noise(cFormat::Rgb8, 37, 23, 3), Noise(cFormat::Rgba8, 700, 600, 4)}) {
        cFile Png;
        ASSERT_TRUE(cCodecPng().Encode(Image, &Png));
        const std::string File = m_Dir.File("put.png");
        // The length is given explicitly because a PNG contains zero bytes, at which a plain C
        // string would end.
        ASSERT_TRUE(pelmtest::WriteFile(File, std::string((const char *)Png.GetBytes(), Png.GetSize())));
        ASSERT_TRUE(RunProgram({"xclip", "-i", "-selection", "clipboard", "-t", "image/png"}, File));
        WaitUntilServed("image/png", pelmtest::ReadFile(File), m_Dir.File("check"));
        cImage Back;
        ASSERT_TRUE(cIO::CopyFromClipboard(&Back));
        EXPECT_TRUE(SamePixels(Back, Image)) << Image.Width << " x " << Image.Height;
        cStr Text("old");
        EXPECT_FALSE(cIO::CopyFromClipboard(&Text)) << "an image is no text";
        EXPECT_TRUE(Text.IsEmpty());
    }
}

TEST_F(XClipboard, AnImageWithMipsComesBackAsOneUncompressedLevel) {
    cImage Image = Noise(cFormat::Rgba8, 64, 32, 5);
    // Seven levels are the full chain for 64 by 32: the longer side goes 64, 32, 16, 8, 4, 2, 1.
    ASSERT_TRUE(Image.CreateMipMaps(7));
    ASSERT_TRUE(Image.Compress());
    // Taken after the compression: it shows that copying leaves the image alone, and it is also
    // the source of the expected result further down.
    const cImage Before = Image;
    ASSERT_TRUE(cIO::CopyToClipboard(Image));
    EXPECT_TRUE(SamePixels(Image, Before)) << "the caller's image is left alone";
    EXPECT_EQ(Image.Format, cFormat::Dxt5);

    cImage Back;
    ASSERT_TRUE(cIO::CopyFromClipboard(&Back));
    EXPECT_EQ(Back.MipMapCount, 1);
    EXPECT_EQ(Back.Width, 64);
    EXPECT_EQ(Back.Height, 32);
    EXPECT_EQ(Back.Format, cFormat::Rgba8);
    // Compression loses detail, so the original noise would not match. The expected picture is the
    // compressed one unpacked again and reduced to its first level.
    cImage Level = Before;
    ASSERT_TRUE(Level.Uncompress());
    Level.RemoveMipMaps();
    EXPECT_TRUE(SamePixels(Back, Level));

    // Text put afterwards replaces the image.
    ASSERT_TRUE(cIO::CopyToClipboard("now text"));
    cStr Text;
    EXPECT_TRUE(cIO::CopyFromClipboard(&Text));
    EXPECT_STREQ(Text.ToCharPtr(), "now text");
    // With the image replaced, asking for one fails although Back still holds the earlier picture.
    EXPECT_FALSE(cIO::CopyFromClipboard(&Back));
}

TEST(XClipboardNoDisplay, EveryOperationAnswersFalse) {
    pelmtest::EnvGuard Display("DISPLAY"), Wayland("WAYLAND_DISPLAY"), Driver("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // This driver gives SDL a working video subsystem without any X display, so the calls below
    // fail for want of a clipboard and not because SDL is down.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    cMacMain_InstallClipboard();
    EXPECT_FALSE(cIO::CopyToClipboard("text"));
    cStr Text("old");
    EXPECT_FALSE(cIO::CopyFromClipboard(&Text));
    EXPECT_TRUE(Text.IsEmpty());
    // A filled image, so that the last check can tell a cleared output from an untouched one.
    cImage Image(cFormat::Rgb8, 8, 8, 1, 1);
    EXPECT_FALSE(cIO::CopyToClipboard(Image));
    EXPECT_FALSE(cIO::CopyFromClipboard(&Image));
    EXPECT_TRUE(Image.IsEmpty());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
