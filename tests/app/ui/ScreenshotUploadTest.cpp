// The screenshot upload in the running program: the crop box answered from its own modal
// frames, the page checked against coreutils' base64 and ImageMagick, and posted by headless
// Chromium to a receiver on 127.0.0.1. The crop box and the captioned JPEG are written to the
// working folder for a reviewer (copies kept in tests/app/ui/shots/).
#include "app/ui/ScreenshotUpload.h"

#include "app/core/BinStream.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"

#include "tests/app/ui/ScreenFixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Runs the screenshot upload inside the offscreen program and checks the picture and the page it
// writes with outside tools. RunUpload stores a test's lambda, requests an upload and steps one
// frame; the modal crop box then calls Act in its own frames, and Act hands the box and a frame
// number to the lambda. The lambda sets GlobalRC or sends mouse events, and ends the box with
// Press. Replaced hooks record the page that would be opened and answer message boxes at once. The
// output files and GlobalRC outlive a test, because the program is kept running between tests, so
// SetUp resets them.
extern char **environ;

namespace {

using uiscreen::ScreenTest;

// Makes one shell word of a path; the path must not contain a single quote itself.
std::string Quote(const std::string &s) { return "'" + s + "'"; }

// -w0 turns off the line breaks base64 adds by default, so the output can be compared as one
// string.
std::string Base64Of(const std::string &Path) { return pelmtest::CommandOutput("base64 -w0 " + Quote(Path)); }

// The bytes `base64 -d` makes of Text.
std::string Decoded(const std::string &Text) {
    // The text goes through a file and not the command line, whose length is limited. The folder
    // lives until the output has been read.
    pelmtest::TempDir Dir;
    pelmtest::WriteFile(Dir.File("b64"), Text);
    return pelmtest::CommandOutput("base64 -d " + Quote(Dir.File("b64")));
}

// Gives width and height with a space between them, such as "320 200".
std::string Identify(const std::string &Path) {
    return pelmtest::CommandOutput("identify -format '%w %h' " + Quote(Path));
}

// The page puts white space around the Base64 text, which is no part of the data and has to go
// before a comparison.
std::string WithoutSpaces(const std::string &s) {
    std::string r;
    for (char c : s) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            r += c;
        }
    }
    return r;
}

// The value of the page's hidden field.
std::string PageValue(const std::string &Page) {
    const std::string Open = "name=\"image64\" value=\"";
    const size_t a = Page.find(Open);
    const size_t b = Page.find('"', a + Open.size());
    // When Open is missing, a is npos and the start of the second search wraps around. That is
    // harmless, since b is used only after both positions have been checked here.
    return a == std::string::npos || b == std::string::npos ? "" : Page.substr(a + Open.size(), b - a - Open.size());
}

// Where the program's file of the work folder's "Temp" lies.
std::string WorkFile(const char *Name) {
    // Takes the path through the user folder and the write redirection, so a test looks where the
    // program's writes really end up.
    const comms::cStr Path = comms::cIO::EnsureAbsolutePath(GetSafeUserFolder((std::string("Temp/") + Name).c_str()));
    return comms::cIO::ResolveWritePath(Path.ToCharPtr(), true).ToCharPtr();
}

std::vector<std::string> g_Opened;
// Reports success without opening anything, so the upload carries on as if the page had been
// shown.
bool RecordOpen(const char *Path, const char *, bool) {
    g_Opened.push_back(Path);
    return true;
}

int g_Boxes = 0;
// Answers 1 at once, so that a message box does not stop the test.
int CountBox(const char *, const char *, int) {
    g_Boxes++;
    return 1;
}

TEST(ScreenshotUploadBase64, EqualsCoreutilsWithPadding) {
    pelmtest::TempDir Dir;
    std::vector<std::string> Files;
    // Lengths 0 to 10 cover the empty input and each remainder of a division by 3, and so no
    // padding, one "=" and two.
    for (int n = 0; n <= 10; n++) {
        Files.push_back(std::string(size_t(n), '\0'));
        for (int i = 0; i < n; i++) {
            // The first byte, 0xFB, begins with the bits 111110, which is 62 and gives "+".
            Files.back()[size_t(i)] = char(0xFB - 37 * i); // high bytes reach "+" and "/"
        }
    }
    std::string Big(1 << 20, '\0');
    for (size_t i = 0; i < Big.size(); i++) {
        // Multiplying and then taking higher bits gives well mixed bytes that are the same in
        // every run. The length of 1048576 leaves a remainder of 1 when divided by 3, so this
        // input ends in "==".
        Big[i] = char((i * 2654435761u) >> 13);
    }
    Files.push_back(Big);
    for (const std::string &Bytes : Files) {
        const std::string Path = Dir.File("in");
        ASSERT_TRUE(pelmtest::WriteFile(Path, Bytes));
        FILE_ReadBinStream In(Path.c_str());
        MemoryBinStream Out;
        const uint64_t n = WriteBase64(In, Out);
        const std::string Got(reinterpret_cast<char *>(Out.GetData()), Out.Size());
        // The returned count is that of the characters written, padding included, not of the bytes
        // read.
        EXPECT_EQ(n, Got.size());
        EXPECT_EQ(Got, Base64Of(Path)) << Bytes.size() << " bytes";
    }
}

// ---- in the running program

std::function<void(BaseWidget *, int)> g_Act;
// Counts the frames of the current crop box, starting at 1 in the first call.
int g_Frame = 0;
void Act(BaseWidget *Box) {
    // The box stays open until a result is set, so a lambda that never answers would block the
    // test run. After 200 frames it is answered with 2, as if cancelled.
    if (++g_Frame > 200) {
        *MessageBoxHooks::Result() = 2; // give up rather than hang
        return;
    }
    g_Act(Box, g_Frame);
}

DrawTexRect *PictureOf(BaseWidget *w) {
    // The picture is told from other textured rectangles by its width of 650 and by having a
    // texture. The search goes depth first and returns the first match, or null when there is
    // none.
    if (auto *p = dynamic_cast<DrawTexRect *>(w); p != nullptr && p->Width == 650 && p->Textures[0] >= 0) {
        return p;
    }
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        if (DrawTexRect *p = PictureOf(w->SubWidgets[i])) {
            return p;
        }
    }
    return nullptr;
}

class Upload : public ScreenTest {
protected:
    // The upload's state is reset below; the hooks go back after each test.
    Upload() { KeepProgram = true; }
    void SetUp() override {
        // The program has to be up first, because WorkFile below asks it for its folders.
        ScreenTest::SetUp();
        MessageBoxHooks::OnModalFrame = Act;
        SavedExec = PlatformShims_Services::Exec;
        PlatformShims_Services::Exec = RecordOpen;
        SavedBox = comms::cCoreHooks::ShowMessageBox;
        comms::cCoreHooks::ShowMessageBox = CountBox;
        SavedEndpoint = UploadEndpoint;
        g_Opened.clear();
        g_Boxes = 0;
        // An empty crop makes the next box offer the whole window. Without this the crop kept from
        // an earlier test would be offered.
        GlobalRC = {0, 0, 0, 0};
        su_par.CaptionText.Assign("");
        su_par.CentralText.Assign("");
        su_par.BrandingText.Assign("");
        // The files of an earlier test would otherwise still be there and could satisfy a check
        // although this test wrote nothing.
        std::filesystem::remove(WorkFile("screen.jpg"));
        std::filesystem::remove(WorkFile("upload.html"));
    }
    void TearDown() override {
        // The hooks go back before the base class takes the widgets down and keeps the program for
        // the next test.
        MessageBoxHooks::OnModalFrame = nullptr;
        PlatformShims_Services::Exec = SavedExec;
        comms::cCoreHooks::ShowMessageBox = SavedBox;
        UploadEndpoint = SavedEndpoint;
        ScreenTest::TearDown();
    }
    // Requests an upload and runs the frame that takes it up; Answer runs in each frame of the
    // crop box. Whether a crop box was shown.
    bool RunUpload(std::function<void(BaseWidget *, int)> Answer) {
        g_Frame = 0;
        g_Act = std::move(Answer);
        // This only requests the upload. The following Step takes it up and runs the crop box's
        // modal loop inside it, so that Step returns after the box has been answered.
        UploadScreenshot();
        App->Step();
        EXPECT_FALSE(DoUpload);
        // Act raises g_Frame from 0, so a count above 0 means that the box ran at least one frame.
        return g_Frame > 0;
    }
    // Sets the result the box waits for: 1 accepts the crop, 2 cancels.
    static void Press(int Id) { *MessageBoxHooks::Result() = Id; }

    bool (*SavedExec)(const char *, const char *, bool) = nullptr;
    int (*SavedBox)(const char *, const char *, int) = nullptr;
    comms::cStr SavedEndpoint;
};

TEST_F(Upload, TheFirstBoxOffersTheWholeWindowAndTheNextThePreviousCrop) {
    std::vector<Rct> Offered;
    ASSERT_TRUE(RunUpload([&](BaseWidget *, int Frame) {
        // By the second modal frame the box has filled in the crop it offers, so it can be read
        // and then replaced.
        if (Frame == 2) {
            Offered.push_back(GlobalRC);
            GlobalRC = {100, 50, 320, 200};
            Press(1);
        }
    }));
    ASSERT_TRUE(RunUpload([&](BaseWidget *, int Frame) {
        if (Frame == 2) {
            Offered.push_back(GlobalRC);
            Press(1);
        }
    }));
    ASSERT_EQ(Offered.size(), 2u);
    EXPECT_TRUE(Offered[0].x == 0 && Offered[0].y == 0 && Offered[0].w == 800 && Offered[0].h == 600);
    EXPECT_TRUE(Offered[1].x == 100 && Offered[1].y == 50 && Offered[1].w == 320 && Offered[1].h == 200);
    // The second upload left the crop unchanged, so this size shows that the offered crop was also
    // the one applied.
    EXPECT_EQ(Identify(WorkFile("screen.jpg")), "320 200");
    EXPECT_EQ(g_Opened.size(), 2u);
}

TEST_F(Upload, CropsCopyWithinTheScreenshot) {
    struct Row {
        Rct Crop;
        const char *Size;
        const char *Why;
    };
    // The part of the crop inside the 800 x 600 screenshot is kept. {700, 500, 400, 300} leaves
    // 700 to 800 and 500 to 600; {-50, -40, 150, 140} ends at 100 in both directions and leaves 0
    // to 100. Both give 100 x 100.
    const Row Rows[] = {
        {{0, 0, 800, 600}, "800 600", "the whole window"},
        {{10.9f, 20.7f, 100.5f, 50.2f}, "100 50", "fractions are truncated"},
        {{700, 500, 400, 300}, "100 100", "kept from a larger window: clipped to the screenshot"},
        {{-50, -40, 150, 140}, "100 100", "reaching beyond the top-left corner"},
    };
    for (const Row &r : Rows) {
        g_Opened.clear();
        ASSERT_TRUE(RunUpload([&](BaseWidget *, int Frame) {
            if (Frame == 2) {
                GlobalRC = r.Crop;
                Press(1);
            }
        }));
        EXPECT_EQ(Identify(WorkFile("screen.jpg")), r.Size) << r.Why;
        EXPECT_EQ(g_Opened.size(), 1u) << r.Why;
    }
}

TEST_F(Upload, ACancelledBoxEndsTheUploadAndKeepsTheScreenshot) {
    // The log also holds the messages of earlier tests, so the search below starts at its present
    // end.
    const size_t Logged = comms::cLog::GetLog().size();
    ASSERT_TRUE(RunUpload([&](BaseWidget *, int Frame) {
        if (Frame == 2) {
            GlobalRC = {10, 10, 50, 50};
            Press(2);
        }
    }));
    // The crop of 50 x 50 was set but not applied: the file still holds the whole window.
    EXPECT_EQ(Identify(WorkFile("screen.jpg")), "800 600");
    EXPECT_FALSE(std::filesystem::exists(WorkFile("upload.html")));
    EXPECT_TRUE(g_Opened.empty());
    EXPECT_NE(comms::cLog::GetLog().find("Screenshot upload: no crop chosen", Logged), std::string::npos);
}

TEST_F(Upload, DraggingACornerTakesTheNearerOneWithinItsReach) {
    // The crop {400, 300, 8, 8} in the 650-pixel picture: its top corners lie 6.5 pixels
    // apart, both within sqrt(24) of a press between them.
    struct Row {
        float dx, dy;   // the press, from the picture's corner
        int mx, my;     // the drag after it, away from the crop
        int Corner;     // the corner expected to follow the pointer; -1 none
        const char *Why;
    };
    // One window pixel is 650 / 800 = 0.8125 picture pixels, so the crop's left and right edges
    // lie at 325 and 331.5. A press at 327 is 2 from the left and 4.5 from the right, and both are
    // within the reach of about 4.9, so the nearer corner must win. A press at 340 is 8.5 from the
    // right edge and takes none.
    const Row Rows[] = {
        {327, 244, -20, -20, 0, "nearer the top-left corner"},
        {329, 244, 20, -20, 1, "nearer the top-right corner"},
        {327, 250, -20, 20, 2, "nearer the bottom-left corner"},
        {340, 244, -20, -20, -1, "too far from every corner"},
    };
    for (const Row &r : Rows) {
        const Rct Start = {400, 300, 8, 8};
        Rct After = {};
        float px = 0, py = 0;
        ASSERT_TRUE(RunUpload([&](BaseWidget *Box, int Frame) {
            DrawTexRect *p = PictureOf(Box);
            // A failed check leaves only this call of the lambda. The box then stays unanswered
            // until the frame limit in Act ends it.
            ASSERT_NE(p, nullptr);
            // Mouse events carry whole pixels, while the picture may lie at a fraction of one.
            const int x = int(std::lround(p->ScreenX + r.dx)), y = int(std::lround(p->ScreenY + r.dy));
            // One event per frame, in the order of a real drag: the pointer is there before the
            // press, and it moves before the release. Frame 6 is left free so that the release has
            // been handled when frame 7 reads the crop.
            switch (Frame) {
            case 2:
                GlobalRC = Start;
                App->MouseMove(x, y);
                break;
            case 3: App->MouseDown(x, y); break;
            case 4: App->MouseMove(x + r.mx, y + r.my); break;
            case 5: App->MouseUp(x + r.mx, y + r.my); break;
            case 7:
                After = GlobalRC;
                // Turns the pointer back into window pixels. With the picture at a whole position,
                // 327 - 20 = 307 becomes 307 * 800 / 650 = 377.8, cut to 377.
                px = std::floor((x + r.mx - p->ScreenX) * 800 / p->Width);
                py = std::floor((y + r.my - p->ScreenY) * 600 / p->Height);
                Press(2);
                break;
            }
        }));
        // The two edges that belong to the opposite corner must stay in place: 400 + 8 = 408 and
        // 300 + 8 = 308.
        const float Right = After.x + After.w, Bottom = After.y + After.h;
        switch (r.Corner) {
        case 0:
            EXPECT_TRUE(After.x == px && After.y == py && Right == 408 && Bottom == 308) << r.Why;
            break;
        case 1:
            EXPECT_TRUE(After.x == 400 && After.y == py && Right == px && Bottom == 308) << r.Why;
            break;
        case 2:
            EXPECT_TRUE(After.x == px && After.y == 300 && Right == 408 && Bottom == py) << r.Why;
            break;
        default:
            EXPECT_TRUE(After.x == Start.x && After.y == Start.y && After.w == Start.w && After.h == Start.h) << r.Why;
        }
        // After the release no corner may be held any more, or the next mouse move would go on
        // changing the crop.
        EXPECT_EQ(GRC_capture, -1) << r.Why;
    }
}

TEST_F(Upload, DraggingTheTopLeftCornerPastTheBottomRightLeavesOnePixel) {
    ASSERT_TRUE(RunUpload([&](BaseWidget *Box, int Frame) {
        DrawTexRect *p = PictureOf(Box);
        ASSERT_NE(p, nullptr);
        // 100 window pixels are 81.25 picture pixels, so 81 is within reach of the corner. The
        // drag ends at about 468 by 345 in the window, beyond the crop's bottom right corner at
        // (300, 200).
        const int x0 = int(p->ScreenX) + 81, y0 = int(p->ScreenY) + 81; // the corner (100, 100)
        switch (Frame) {
        case 2:
            GlobalRC = {100, 100, 200, 100};
            App->MouseMove(x0, y0);
            break;
        case 3: App->MouseDown(x0, y0); break;
        case 4: App->MouseMove(x0 + 300, y0 + 200); break;
        case 5: App->MouseUp(x0 + 300, y0 + 200); break;
        case 7: Press(1); break;
        }
    }));
    EXPECT_EQ(GlobalRC.w, 1.0f);
    EXPECT_EQ(GlobalRC.h, 1.0f);
    EXPECT_EQ(Identify(WorkFile("screen.jpg")), "1 1");
}

// The page, its Base64 and what happens when it cannot be written.
TEST_F(Upload, ThePageCarriesTheFileAndOpensOnlyWhenWrittenWhole) {
    pelmtest::TempDir Dir;
    const std::string Source = Dir.File("picture.jpg");
    // The bytes need not form a real picture, as SendFile carries them unchanged. The explicit
    // length makes the string 24 bytes long.
    ASSERT_TRUE(pelmtest::WriteFile(Source, std::string("\xFF\xD8\xFF\xE0 four score and seven", 24)));
    // The address holds "&" and quotes so that the escaping in the form's action can be seen.
    // Nothing connects to it, because opening the page is only recorded.
    UploadEndpoint = "http://127.0.0.1:9/a?b=1&c=\"2\"";
    SendFile(Source.c_str());
    const std::string Page = pelmtest::ReadFile(WorkFile("upload.html"));
    ASSERT_EQ(g_Opened, std::vector<std::string>{WorkFile("upload.html")});
    EXPECT_NE(Page.find("<form name=\"imageUpload\" enctype=\"multipart/form-data\" method=\"post\" "
                        "action=\"http://127.0.0.1:9/a?b=1&amp;c=&quot;2&quot;\">"),
              std::string::npos);
    EXPECT_NE(Page.find("Please wait. The image is uploading to server now."), std::string::npos);
    EXPECT_NE(Page.find("document.imageUpload.submit()"), std::string::npos);
    const std::string Value = PageValue(Page);
    // The text starts on a line of its own, and two tabs stand before the closing quote.
    EXPECT_EQ(Value.substr(0, 1), "\n");
    EXPECT_EQ(Value.substr(Value.size() - 2), "\t\t");
    EXPECT_EQ(WithoutSpaces(Value), Base64Of(Source));
    EXPECT_EQ(Decoded(WithoutSpaces(Value)), pelmtest::ReadFile(Source));

    // Nothing to read: no page, nothing opened.
    g_Opened.clear();
    SendFile(Dir.File("missing.jpg").c_str());
    EXPECT_TRUE(g_Opened.empty());

    // The page's folder refuses the new page: the old page stays, and it is not opened.
    const std::string Folder = std::filesystem::path(WorkFile("upload.html")).parent_path().string();
    // With other content in the source, a page that was written again would differ from the old
    // one.
    ASSERT_TRUE(pelmtest::WriteFile(Source, "newer"));
    chmod(Folder.c_str(), 0555);
    bool Immutable = false;
    if (access(Folder.c_str(), W_OK) == 0) { // the superuser writes anyway: lock the folder
        pelmtest::CommandOutput("chattr +i " + Quote(Folder), &Immutable);
    }
    // Whether the lock works is found out by trying to write, since neither the mode nor chattr is
    // certain to stop the superuser.
    const bool Locked = !pelmtest::WriteFile(Folder + "/probe", "x");
    std::filesystem::remove(Folder + "/probe");
    if (Locked) {
        g_Opened.clear();
        SendFile(Source.c_str());
        EXPECT_TRUE(g_Opened.empty());
        EXPECT_EQ(pelmtest::ReadFile(WorkFile("upload.html")), Page);
    }
    // The flag has to go before the mode is restored, because an immutable folder refuses a change
    // of mode. Both are undone before the skip below, so later tests can write again.
    if (Immutable) {
        pelmtest::CommandOutput("chattr -i " + Quote(Folder));
    }
    chmod(Folder.c_str(), 0755);
    if (!Locked) {
        GTEST_SKIP() << "the page's folder could not be made read-only";
    }
}

// ---- the page in a browser

// One HTTP request received on 127.0.0.1, answered with a short page.
class LoopbackReceiver {
public:
    LoopbackReceiver() {
        m_Fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        // The port in the address is still 0, so the system picks a free one, and getsockname
        // tells which. On a failure Port stays 0, which the caller and Receive take as no
        // receiver.
        if (m_Fd < 0 || bind(m_Fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(m_Fd, 4) != 0 ||
            getsockname(m_Fd, reinterpret_cast<sockaddr *>(&a), &n) != 0) {
            return;
        }
        Port = ntohs(a.sin_port);
    }
    ~LoopbackReceiver() {
        if (m_Fd >= 0) {
            close(m_Fd);
        }
    }
    // The first request with a body (the header and all Content-Length bytes); "" when none
    // arrives within Seconds.
    std::string Receive(int Seconds) {
        // A browser may also ask for other things or open a connection and send nothing. Such
        // requests are answered and dropped, and the loop goes on to the next one.
        for (;;) {
            pollfd p = {m_Fd, POLLIN, 0};
            // Seconds limits each single wait, not the sum of them.
            if (Port == 0 || poll(&p, 1, Seconds * 1000) <= 0) {
                return "";
            }
            const int c = accept(m_Fd, nullptr, nullptr);
            if (c < 0) {
                return "";
            }
            std::string Request = ReadRequest(c, Seconds);
            // The length and "Connection: close" tell the browser that the answer is complete. The
            // write below leaves out the string's terminating zero.
            const char Reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            (void)!write(c, Reply, sizeof Reply - 1);
            close(c);
            if (Request.rfind("POST", 0) == 0) {
                return Request;
            }
        }
    }
    int Port = 0;

private:
    static std::string ReadRequest(int c, int Seconds) {
        std::string r;
        char Buffer[65536];
        for (;;) {
            const size_t Head = r.find("\r\n\r\n");
            if (Head != std::string::npos) {
                const size_t l = r.find("Content-Length: ");
                // A missing header gives npos, which is not below Head, so the request counts as
                // having no body. 16 is the length of "Content-Length: ".
                const size_t Length = l < Head ? std::stoul(r.substr(l + 16)) : 0;
                // The body begins 4 bytes after Head, behind the blank line. A body often arrives
                // in several reads, so the loop goes on until all of it is there.
                if (r.size() >= Head + 4 + Length) {
                    return r;
                }
            }
            pollfd p = {c, POLLIN, 0};
            if (poll(&p, 1, Seconds * 1000) <= 0) {
                return r;
            }
            const ssize_t n = read(c, Buffer, sizeof Buffer);
            // At the end of the connection or on an error, what has arrived so far is returned,
            // even if it is incomplete.
            if (n <= 0) {
                return r;
            }
            r.append(Buffer, size_t(n));
        }
    }
    int m_Fd = -1;
};

// The value of a multipart form's field.
std::string FormField(const std::string &Request, const std::string &Name) {
    const size_t f = Request.find("name=\"" + Name + "\"");
    const size_t a = Request.find("\r\n\r\n", f);
    const size_t b = Request.find("\r\n--", a + 4);
    // The value lies between the blank line after the part's header and the line break before the
    // next boundary. The positions are used only once all three are known to be found.
    return f == std::string::npos || a == std::string::npos || b == std::string::npos ? ""
                                                                                       : Request.substr(a + 4, b - a - 4);
}

// The signature of the Exec hook leaves no room for these two, so the test passes the profile
// folder in and gets the process id back through globals.
pelmtest::TempDir *g_Profile = nullptr;
pid_t g_Browser = -1;

// Opens the page as the desktop would, in headless Chromium.
bool OpenInChromium(const char *Path, const char *, bool) {
    g_Opened.push_back(Path);
    const std::string Profile = "--user-data-dir=" + g_Profile->Path();
    const std::string Url = std::string("file://") + Path;
    // Dumping the page makes headless Chromium load it and run its script, which submits the form.
    // The dump itself is not needed and goes to /dev/null.
    const char *Argv[] = {"chromium", "--headless", "--no-sandbox", "--disable-gpu", Profile.c_str(),
                          "--dump-dom", Url.c_str(), nullptr};
    posix_spawn_file_actions_t Files;
    posix_spawn_file_actions_init(&Files);
    posix_spawn_file_actions_addopen(&Files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Files, 2, "/dev/null", O_WRONLY, 0);
    // Returns as soon as the process has started, so the program's frame is not held up. The
    // result is the error number itself, with 0 for success.
    const int Error = posix_spawnp(&g_Browser, "chromium", &Files, nullptr, const_cast<char *const *>(Argv), environ);
    posix_spawn_file_actions_destroy(&Files);
    return Error == 0;
}

TEST_F(Upload, ChromiumPostsTheCaptionedJpegToTheEndpoint) {
    if (pelmtest::CommandOutput("command -v chromium").empty()) {
        GTEST_SKIP() << "chromium is not installed (tools/setup installs it)";
    }
    // Must be listening before the page is opened. The browser may connect while RunUpload is
    // still running, and the connection then waits in the queue until Receive accepts it.
    LoopbackReceiver Receiver;
    ASSERT_NE(Receiver.Port, 0);
    pelmtest::TempDir Profile;
    g_Profile = &Profile;
    g_Browser = -1;
    UploadEndpoint = ("http://127.0.0.1:" + std::to_string(Receiver.Port) + "/screenshots").c_str();
    PlatformShims_Services::Exec = OpenInChromium;
    // Something to crop: a gradient over the window.
    PanelWidget *Back = new PanelWidget;
    Back->Width = 800, Back->Height = 600;
    Back->Color = 0xFFFFFFFFu;
    const uint32_t Corners[4] = {0xFF2050A0u, 0xFFA02050u, 0xFF50A020u, 0xFFE0E0E0u};
    std::copy(Corners, Corners + 4, Back->CornerColors);
    uiscreen::g_Root->AddSubWidget(Back);
    // Lets the gradient be drawn before the screenshot is taken.
    App->Steps(2);
    su_par.CaptionText.Assign("Caption on top");
    su_par.CentralText.Assign("In the middle");
    su_par.BrandingText.Assign("Branding");
    ASSERT_TRUE(RunUpload([&](BaseWidget *, int Frame) {
        if (Frame == 2) {
            GlobalRC = {40, 30, 480, 320};
        }
        // Two frames after the crop was set, so that the picture of the box shows it.
        if (Frame == 4) {
            // The box as the user sees it, kept for a reviewer.
            ASSERT_TRUE(App->Shoot());
            pelmtest::TempDir Shots; // written outside the program's folder, which the hub redirects
            ASSERT_TRUE(App->WritePng(Shots.File("box.png")));
            std::filesystem::copy_file(Shots.File("box.png"), std::filesystem::current_path() / "ScreenshotUpload.CropBox.png",
                                       std::filesystem::copy_options::overwrite_existing);
            Press(1);
        }
    }));
    ASSERT_EQ(g_Opened.size(), 1u);
    ASSERT_GT(g_Browser, 0);
    const std::string Request = Receiver.Receive(90);
    // The browser is stopped by force once the form has arrived or the wait is over. waitpid then
    // collects it before its profile folder is deleted at the end of the test.
    kill(g_Browser, SIGKILL);
    waitpid(g_Browser, nullptr, 0);
    // The folder is a local variable, so the pointer must not outlive this test.
    g_Profile = nullptr;

    const std::string Jpg = WorkFile("screen.jpg");
    EXPECT_EQ(Identify(Jpg), "480 320");
    std::filesystem::copy_file(Jpg, std::filesystem::current_path() / "ScreenshotUpload.Captioned.jpg",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_NE(Request, "") << "no form was posted";
    EXPECT_EQ(Request.rfind("POST /screenshots ", 0), 0u);
    EXPECT_NE(Request.find("multipart/form-data"), std::string::npos);
    // Closes the circle: the field as posted, decoded by coreutils, must equal the JPEG on disk
    // byte for byte.
    EXPECT_EQ(Decoded(WithoutSpaces(FormField(Request, "image64"))), pelmtest::ReadFile(Jpg));
}

} // namespace
