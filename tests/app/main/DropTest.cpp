// Dropped image addresses: fetched from a loopback server, decoded, saved as the temporary
// image; other schemes refused; an endless response cut at the size limit.
#include "app/Main.h"
#include "app/MainServices.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/platform/cLog.h"
#include "comms/main/cMacInput.h"
#include "comms/main/cMacMain.h"
#include "tests/support/TestUtil.h"

#include <SDL.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace comms;
using pelmtest::ReadFile;
using pelmtest::TempDir;

namespace {

// An image file's pixels as ImageMagick reads them, turned upright (a Targa may store its rows
// bottom up) and written as 8-bit PPM; empty when it cannot read the file.
std::string UprightPixels(const std::string &Path) {
    bool Ok = false;
    const std::string Out = pelmtest::CommandOutput("convert '" + Path + "' -auto-orient -depth 8 ppm:-", &Ok);
    return Ok ? Out : std::string();
}

int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr *)&a, sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, (sockaddr *)&a, &n);
    close(s);
    return ntohs(a.sin_port);
}

bool Listening(int Port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)Port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool Ok = connect(s, (sockaddr *)&a, sizeof a) == 0;
    close(s);
    return Ok;
}

// A python3 server on 127.0.0.1, ended after the test (and by `timeout` at the latest).
class Server {
public:
    Server(const std::string &Folder, const char *Script, int Port) {
        m_Pid = fork();
        if (m_Pid == 0) {
            if (chdir(Folder.c_str()) != 0) {
                _exit(1);
            }
            const std::string P = std::to_string(Port);
            if (Script == nullptr) {
                execlp("timeout", "timeout", "120", "python3", "-m", "http.server", "--bind", "127.0.0.1", P.c_str(),
                       (char *)nullptr);
            } else {
                execlp("timeout", "timeout", "120", "python3", "-c", Script, P.c_str(), (char *)nullptr);
            }
            _exit(1);
        }
        // Until it listens or has ended: a loaded machine may take many seconds to start it.
        while (m_Pid > 0 && !Listening(Port)) {
            if (waitpid(m_Pid, nullptr, WNOHANG) == m_Pid) {
                m_Pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Server() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
    }

private:
    pid_t m_Pid = -1;
};

const char *Endless = R"(
import sys, http.server
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header('Content-Type', 'image/png')
        self.end_headers()
        try:
            while True:
                self.wfile.write(b'\0' * 65536)
        except Exception:
            pass
    def log_message(self, *a):
        pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)";

std::string s_Dropped;
void RecordDrop(const char *Path) { s_Dropped = Path != nullptr ? Path : "(image)"; }

void Drop(const std::string &Text) {
    SDL_Event e = {};
    e.type = SDL_DROPTEXT;
    e.drop.file = SDL_strdup(Text.c_str());
    cMacMain_ReceiveHandler(e);
}

} // namespace

TEST(Drop, ImageAddressesOnLoopback) {
    if (system("command -v convert >/dev/null && command -v identify >/dev/null && command -v python3 >/dev/null") != 0) {
        GTEST_SKIP() << "ImageMagick or python3 missing";
    }
    TempDir Site, Write;
    // Corners of their own colours: a flip or a red/blue swap on the way shows.
    ASSERT_EQ(system(("convert -size 5x3 xc:red -fill blue -draw 'point 0,0' -fill lime -draw 'point 4,0' "
                      "-fill white -draw 'point 0,2' " + Site.File("pic.png")).c_str()), 0);
    RegisterImageCodecs();
    cIO::SetDefaultSourceWriteFolder(Write.Path().c_str());
    cMain_InstallHooks();
    cMain_Services::Widgets_OnDropFile = RecordDrop;
    cMain_Services::Interface_OnUrl = RecordDrop;

    const int Port = FreePort();
    {
        Server Http(Site.Path(), nullptr, Port);
        const std::string Base = "http://127.0.0.1:" + std::to_string(Port) + "/";
        s_Dropped.clear();
        Drop(Base + "pic.png?size=large");
        ASSERT_EQ(s_Dropped.rfind("Temp/tmpimage", 0), 0u) << s_Dropped;
        // The downloaded bytes are the served PNG; the temporary image is readable.
        const std::string Bytes(reinterpret_cast<const char *>(cMacMain_DropFile.GetBytes()),
                                (size_t)cMacMain_DropFile.GetSize());
        EXPECT_EQ(Bytes, ReadFile(Site.File("pic.png")));
        // The temporary image holds the served pixels.
        const std::string Saved = Write.File(s_Dropped);
        EXPECT_EQ(system(("identify '" + Saved + "' | grep -q ' 5x3 '").c_str()), 0) << Saved;
        const std::string Served = UprightPixels(Site.File("pic.png"));
        ASSERT_FALSE(Served.empty());
        EXPECT_EQ(UprightPixels(Saved), Served) << Saved;

        // A second drop in the same frame gets a name of its own.
        const std::string First = s_Dropped;
        Drop(Base + "pic.png");
        EXPECT_NE(s_Dropped, First);

        // No image extension: the address hook, cut at the query.
        Drop(Base + "page.html?x=1");
        EXPECT_EQ(s_Dropped, Base + "page.html");
    }
    for (const char *Refused : {"file:///etc/passwd.png", "ftp://127.0.0.1/a.png"}) {
        s_Dropped.clear();
        Drop(Refused);
        EXPECT_TRUE(s_Dropped.empty()) << Refused;
        EXPECT_NE(cLog::GetLog().find(std::string("Refused to download \"") + Refused), std::string::npos);
    }

    const long long Cap = cMacMain_DropLimits::MaxBytes;
    cMacMain_DropLimits::MaxBytes = 1 << 20;
    {
        const int EndlessPort = FreePort();
        Server Stream(Site.Path(), Endless, EndlessPort);
        s_Dropped.clear();
        Drop("http://127.0.0.1:" + std::to_string(EndlessPort) + "/forever.png");
        EXPECT_TRUE(s_Dropped.empty());
        EXPECT_EQ(cMacMain_DropFile.GetSize(), 0);
        EXPECT_NE(cLog::GetLog().find("larger than 1048576 bytes"), std::string::npos);
    }
    cMacMain_DropLimits::MaxBytes = Cap;
}
