/*
 * Runs a program on a private virtual display, sends it real input through xdotool and judges its
 * reactions by comparing screenshots. Start makes the home folder and brings up Xvfb, then Launch
 * starts the program; Relaunch goes through Launch again on the same display and folder. Processes
 * start in Spawn, and RunTool adds the wait for short-lived tools. Input methods pair an event
 * with Settled, FirstChange or ChangedFrom, which take screenshots until the picture rests or
 * differs. The home folder, display number and process ids are shared by nearly all methods, so
 * Start must succeed before input or screenshots make sense.
 */
#include "tests/xreal/XSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char **environ;

namespace xreal {

namespace {

using Clock = std::chrono::steady_clock;

// Generous: a sanitizer build on a loaded machine draws a few frames a second.
constexpr double StartBoundSec = 300.0;
// Each wait counts this from its own start, so a method that chains waits, such as ChangedFrom,
// can take several times as long.
constexpr double WaitBoundSec = 300.0;
constexpr int PollMs = 20;
// A picture counts as settled when it stayed the same over this many frames the program drew
// (a layout takes a few to finish) and over the longest of the interface's own delays (a hint
// shows after the pointer rested 400 ms, a sub-menu opens or hides after 150-220 ms), with
// frames drawn after that delay too.
constexpr unsigned long long QuietFrames = 3;
constexpr double QuietSec = 0.5;
// A program that quits draws no frame after the request; one still drawing this many waits for
// an answer.
constexpr unsigned long long AskingFrames = 12;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void Nap() { usleep(PollMs * 1000); }

// A file that does not exist reads as an empty string, so Log is empty and Frames is 0 until the
// program has written its files.
std::string ReadWhole(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Out;
    Out << In.rdbuf();
    return Out.str();
}

// A binary PPM (P6, maxval 255) as ImageMagick writes it.
bool ParsePpm(const std::string &Bytes, Shot &Out) {
    std::istringstream In(Bytes);
    std::string Magic;
    int W = 0, H = 0, Max = 0;
    In >> Magic >> W >> H >> Max;
    // A header number that cannot be read leaves its variable at 0 and is refused here. The upper
    // limit keeps the size computed below small.
    if (Magic != "P6" || W <= 0 || H <= 0 || Max != 255 || W > 16384 || H > 16384) {
        return false;
    }
    // Exactly one whitespace byte separates the header from the pixels; skipping more could
    // swallow pixel bytes that happen to look like whitespace.
    In.get();
    const size_t At = size_t(In.tellg());
    const size_t Need = size_t(W) * size_t(H) * 3;
    // The first test also catches a failed tellg, whose -1 becomes a huge size_t, and keeps the
    // subtraction from wrapping. A 1280x1024 picture needs 3932160 bytes after the header.
    if (At > Bytes.size() || Bytes.size() - At < Need) {
        return false;
    }
    // Out is written only after all checks, so a refused picture leaves the caller's Shot as it
    // was.
    Out.W = W;
    Out.H = H;
    Out.Rgb.assign(Bytes.begin() + long(At), Bytes.begin() + long(At + Need));
    return true;
}

bool OnPath(const char *Tool) {
    const char *Path = std::getenv("PATH");
    std::stringstream Dirs(Path != nullptr ? Path : "/usr/bin:/bin");
    std::string Dir;
    while (std::getline(Dirs, Dir, ':')) {
        if (!Dir.empty() && access((Dir + "/" + Tool).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// The tolerance is inclusive: with 8, the values 100 and 108 are the same and 100 and 109 differ.
bool Same(uint8_t a, uint8_t b, int Tolerance) { return std::abs(int(a) - int(b)) <= Tolerance; }

} // namespace

uint32_t Shot::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= W || y >= H) {
        return 0;
    }
    const uint8_t *p = &Rgb[(size_t(y) * size_t(W) + size_t(x)) * 3];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// Lists the pixels row by row from the top. The region is clipped to the overlap of both shots, so
// a region or shot outside it gives an empty list: X -10 with W 30 compares columns 0 to 19.
std::vector<std::pair<int, int>> DiffPixels(const Shot &A, const Shot &B, const Box &Region, int Tolerance) {
    std::vector<std::pair<int, int>> Out;
    const int x0 = std::max(Region.X, 0), y0 = std::max(Region.Y, 0);
    const int x1 = std::min({Region.X + Region.W, A.W, B.W}), y1 = std::min({Region.Y + Region.H, A.H, B.H});
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            // Each shot is indexed with its own width, since the two may differ in size here.
            const uint8_t *p = &A.Rgb[(size_t(y) * size_t(A.W) + size_t(x)) * 3];
            const uint8_t *q = &B.Rgb[(size_t(y) * size_t(B.W) + size_t(x)) * 3];
            if (!Same(p[0], q[0], Tolerance) || !Same(p[1], q[1], Tolerance) || !Same(p[2], q[2], Tolerance)) {
                Out.emplace_back(x, y);
            }
        }
    }
    return Out;
}

int CountDiff(const Shot &A, const Shot &B, const Box &Region, int Tolerance) {
    // Unlike DiffPixels, a size mismatch counts as a complete change, with the region's full
    // unclipped area. An empty shot against a real one therefore passes for changed.
    if (A.W != B.W || A.H != B.H) {
        return Region.W * Region.H;
    }
    return int(DiffPixels(A, B, Region, Tolerance).size());
}

int64_t FileTime(const std::string &Path) {
    struct stat St {};
    if (stat(Path.c_str(), &St) != 0) {
        return 0;
    }
    return int64_t(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
}

Session::Session() = default;

// Stop resets the process ids and the home path, so this does nothing more after an explicit Stop.
Session::~Session() { Stop(); }

// The inherited values are removed before the session's own are added, because with two entries of
// one name it would depend on the reader which one counts. XAUTHORITY goes too, since it belongs
// to the caller's display. The compared lengths include the equals sign, so longer names with the
// same beginning stay.
std::vector<std::string> Session::ToolEnv() const {
    std::vector<std::string> Env;
    for (char **e = environ; *e != nullptr; e++) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "HOME=", 5) != 0 &&
            std::strncmp(*e, "XAUTHORITY=", 11) != 0) {
            Env.push_back(*e);
        }
    }
    Env.push_back("DISPLAY=:" + std::to_string(m_Display));
    Env.push_back("HOME=" + m_Home);
    return Env;
}

bool Session::Spawn(const std::vector<std::string> &Argv, const std::vector<std::string> &Env, pid_t &Pid,
                    const std::string &Output) {
    // posix_spawnp wants writable char pointers, so they point into these copies, which must not
    // be changed or resized until the call returns.
    std::vector<std::string> A = Argv, E = Env;
    std::vector<char *> AP, EP;
    for (std::string &s : A) {
        AP.push_back(s.data());
    }
    AP.push_back(nullptr);
    for (std::string &s : E) {
        EP.push_back(s.data());
    }
    EP.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    // Appending keeps the output of earlier runs when the program is relaunched or another tool
    // runs. Standard error is then joined to the same file, which needs descriptor 1 opened first.
    posix_spawn_file_actions_addopen(&Actions, 1, Output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&Actions, 1, 2);
    const int rc = posix_spawnp(&Pid, A[0].c_str(), &Actions, nullptr, AP.data(), EP.data());
    posix_spawn_file_actions_destroy(&Actions);
    // posix_spawnp returns the error number itself and does not report through errno. The -1 makes
    // the other methods treat the process as not running.
    if (rc != 0) {
        m_Error = "cannot start " + A[0] + ": " + std::strerror(rc);
        Pid = -1;
        return false;
    }
    return true;
}

// Gives the tool's exit status, or -1 when it could not start, was ended by a signal or ran past
// the bound. It waits for this one process id, so the exit of the program or of Xvfb is left for
// their own waits.
int Session::RunTool(const std::vector<std::string> &Argv) {
    pid_t Pid = -1;
    if (!Spawn(Argv, ToolEnv(), Pid, m_Home + "/tools.txt")) {
        return -1;
    }
    int Status = 0;
    const auto t0 = Clock::now();
    while (waitpid(Pid, &Status, WNOHANG) == 0) {
        if (Since(t0) > WaitBoundSec) {
            kill(Pid, SIGKILL);
            // The killed tool must still be waited for, or it would stay as a zombie.
            waitpid(Pid, &Status, 0);
            m_Error = Argv[0] + " did not end";
            return -1;
        }
        usleep(5 * 1000);
    }
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

bool Session::Start(const std::vector<std::string> &Args) {
    for (const char *Tool : {"Xvfb", "xdotool", "import"}) {
        if (!OnPath(Tool)) {
            m_Error = std::string(Tool) + " is not installed (tools/setup installs it)";
            return false;
        }
    }
    // mkdtemp replaces the six X characters in place, so the string holds the real path
    // afterwards.
    std::string Pattern = (std::filesystem::temp_directory_path() / "pelm-xreal-XXXXXX").string();
    if (mkdtemp(Pattern.data()) == nullptr) {
        m_Error = "no temporary folder";
        return false;
    }
    m_Home = Pattern;

    // Xvfb picks a free display and writes its number to the pipe.
    int Pipe[2];
    if (pipe(Pipe) != 0) {
        m_Error = "no pipe";
        return false;
    }
    // Only the reading end is closed on exec; Xvfb has to inherit the writing end, whose number it
    // gets as an argument.
    fcntl(Pipe[0], F_SETFD, FD_CLOEXEC);
    // The plain environment is used because ToolEnv needs a display number, which is not known
    // yet.
    std::vector<std::string> Env;
    for (char **e = environ; *e != nullptr; e++) {
        Env.push_back(*e);
    }
    const bool Spawned = Spawn({"Xvfb", "-displayfd", std::to_string(Pipe[1]), "-screen", "0", "1280x1024x24",
                                "-nolisten", "tcp", "-noreset", "-ardelay", "30000"},
                               Env, m_Xvfb, m_Home + "/xvfb.txt");
    // With this copy closed, the end of Xvfb shows up as end of file on the pipe, and the loop
    // below stops at once rather than at the bound.
    close(Pipe[1]);
    if (!Spawned) {
        close(Pipe[0]);
        return false;
    }
    std::string Number;
    const auto t0 = Clock::now();
    // The number may arrive in pieces, and only the newline proves it complete: a lone 1 could be
    // the start of 12.
    while (Number.find('\n') == std::string::npos && Since(t0) < StartBoundSec) {
        pollfd P{Pipe[0], POLLIN, 0};
        if (poll(&P, 1, PollMs) > 0) {
            char Buf[32];
            const ssize_t n = read(Pipe[0], Buf, sizeof Buf);
            if (n <= 0) {
                break;
            }
            Number.append(Buf, size_t(n));
        }
    }
    close(Pipe[0]);
    if (Number.find('\n') == std::string::npos) {
        m_Error = "Xvfb gave no display number: " + ReadWhole(m_Home + "/xvfb.txt");
        return false;
    }
    m_Display = std::atoi(Number.c_str());
    return Launch(Args);
}

bool Session::Launch(const std::vector<std::string> &Args) {
    const auto t0 = Clock::now();
    std::vector<std::string> ProgEnv;
    for (const std::string &e : ToolEnv()) {
        // The variables set below are taken out first, so that each occurs once.
        if (e.rfind("SDL_VIDEODRIVER=", 0) != 0 && e.rfind("PELM_FILES_PATH=", 0) != 0 &&
            e.rfind("PELM_FRAME_FILE=", 0) != 0) {
            ProgEnv.push_back(e);
        }
    }
    ProgEnv.push_back("SDL_VIDEODRIVER=x11");
    // Empty: the program's own data folder, as shipped.
    ProgEnv.push_back("PELM_FILES_PATH=");
    ProgEnv.push_back("PELM_FRAME_FILE=" + m_Home + "/frames.txt");
    std::vector<std::string> Argv = {PELM_PROGRAM};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    if (!Spawn(Argv, ProgEnv, m_Program, m_Home + "/output.txt")) {
        return false;
    }

    // xdotool search ends with a non-zero status while no visible window has a matching name.
    while (RunTool({"xdotool", "search", "--onlyvisible", "--name", "PELMORA"}) != 0) {
        if (!Running()) {
            m_Error = "the program ended during start-up:\n" + ReadWhole(m_Home + "/output.txt");
            return false;
        }
        if (Since(t0) > StartBoundSec) {
            m_Error = "no program window appeared";
            return false;
        }
        Nap();
    }
    if (Settled().Empty()) {
        m_Error = "the first picture did not settle";
        return false;
    }
    return true;
}

// This also collects the exit status of an ended program and drops it. WaitExit then returns -1,
// so after asking the program to quit call WaitExit before anything that polls Running, such as
// Settled or WaitLog.
bool Session::Running() {
    if (m_Program <= 0) {
        return false;
    }
    int Status = 0;
    if (waitpid(m_Program, &Status, WNOHANG) == m_Program) {
        m_Program = -1;
        return false;
    }
    return true;
}

int Session::WaitExit() {
    if (m_Program <= 0) {
        return -1;
    }
    int Status = 0;
    const auto t0 = Clock::now();
    pid_t Got = 0;
    while ((Got = waitpid(m_Program, &Status, WNOHANG)) == 0 && Since(t0) < WaitBoundSec) {
        Nap();
    }
    // On a timeout m_Program keeps its value, so Stop can still end the program.
    if (Got != m_Program) {
        m_Error = "the program did not end";
        return -1;
    }
    m_Program = -1;
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

bool Session::Relaunch(const std::vector<std::string> &Args) {
    if (m_Display < 0 || Running()) {
        m_Error = m_Display < 0 ? "no display" : "the program still runs";
        return false;
    }
    return Launch(Args);
}

int Session::Stop() {
    int Result = -1;
    if (m_Program > 0) {
        // SIGTERM closes the window as a user does; with unsaved work the program then asks
        // whether to save and keeps drawing its question. A program that goes on drawing frames
        // after the signal waits for that answer, which nobody gives: it is killed then.
        const unsigned long long Drawn = Frames();
        kill(m_Program, SIGTERM);
        int Status = 0;
        const auto t0 = Clock::now();
        pid_t Got = 0;
        // With 100 frames drawn before the signal, the wait is given up at frame 112. Got is then
        // still 0, which leads to the kill below and leaves Result at -1.
        while ((Got = waitpid(m_Program, &Status, WNOHANG)) == 0 && Since(t0) < WaitBoundSec &&
               Frames() < Drawn + AskingFrames) {
            Nap();
        }
        if (Got == 0) {
            kill(m_Program, SIGKILL);
            waitpid(m_Program, &Status, 0);
        } else if (Got == m_Program && WIFEXITED(Status)) {
            Result = WEXITSTATUS(Status);
        }
        m_Program = -1;
    }
    // The display goes last, because the program needs it while it closes.
    if (m_Xvfb > 0) {
        kill(m_Xvfb, SIGTERM);
        waitpid(m_Xvfb, nullptr, 0);
        m_Xvfb = -1;
    }
    // The variable only has to be set; its value does not matter.
    if (!m_Home.empty() && std::getenv("PELM_XREAL_KEEP") == nullptr) {
        std::error_code Ignored;
        std::filesystem::remove_all(m_Home, Ignored);
    }
    m_Home.clear();
    return Result;
}

std::string Session::Log() const { return ReadWhole(WriteFolder() + "/Log.txt"); }

bool Session::Xdo(const std::vector<std::string> &Args) {
    std::vector<std::string> Argv = {"xdotool"};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return RunTool(Argv) == 0;
}

bool Session::Key(const std::string &Combo) { return Xdo({"key", "--clearmodifiers", Combo}); }

// Settling before each character makes sure that the change seen next comes from this key and not
// from the one before. The status line is left out, as its frame rate would count as a change by
// itself.
bool Session::Type(const std::string &Text) {
    // The keyboard's characters come from a poll once a frame: each key is held across a few.
    const Box Screen{0, 0, 1280, 1024 - StatusLine};
    for (char c : Text) {
        const std::string One(1, c);
        const Shot Before = Settled();
        if (Before.Empty() || !Xdo({"keydown", One})) {
            return false;
        }
        const bool Shown = !FirstChange(Before, Screen, 1).Empty();
        // The key is released before Shown is looked at, so a key that had no effect does not stay
        // down.
        if (!Xdo({"keyup", One}) || !Shown) {
            return false;
        }
    }
    return true;
}

bool Session::MoveTo(int x, int y) { return Xdo({"mousemove", std::to_string(x), std::to_string(y)}); }

bool Session::Click(int x, int y, int Button) {
    return MoveTo(x, y) && Xdo({"click", std::to_string(Button)});
}

bool Session::Down(int x, int y, int Button) { return MoveTo(x, y) && Xdo({"mousedown", std::to_string(Button)}); }

bool Session::Up(int Button) { return Xdo({"mouseup", std::to_string(Button)}); }

bool Session::Drag(int x0, int y0, int x1, int y1, int Button) {
    const Box Screen{0, 0, 1280, 1024 - StatusLine};
    if (!MoveTo(x0, y0)) {
        return false;
    }
    Shot Before = Settled();
    if (Before.Empty() || !Xdo({"mousedown", std::to_string(Button)})) {
        return false;
    }
    // The program must have drawn the press before the pointer moves, or it could meet both in one
    // frame and miss the start point. The pointer then jumps to the end in a single move.
    Shot Pressed = ChangedFrom(Before, Screen, 1);
    if (Pressed.Empty() || !MoveTo(x1, y1)) {
        Up(Button);
        return false;
    }
    // The result is kept rather than returned, so the button is released even when the move
    // changed nothing.
    const bool Moved = !ChangedFrom(Pressed, Screen, 1).Empty();
    return Up(Button) && Moved && !Settled().Empty();
}

Shot Session::Screenshot() {
    Shot Out;
    // Two names are used in turn, so polling does not fill the home folder with pictures.
    const std::string Path = m_Home + "/shot" + std::to_string(m_ShotNo++ % 2) + ".ppm";
    if (RunTool({"import", "-display", ":" + std::to_string(m_Display), "-window", "root", "-depth", "8",
                 "ppm:" + Path}) == 0) {
        ParsePpm(ReadWhole(Path), Out);
    }
    return Out;
}

std::string Session::Keep(const Shot &S, const std::string &Name) const {
    const std::string Path = m_Home + "/" + Name + ".ppm";
    std::ofstream Out(Path, std::ios::binary);
    Out << "P6\n" << S.W << " " << S.H << "\n255\n";
    Out.write(reinterpret_cast<const char *>(S.Rgb.data()), std::streamsize(S.Rgb.size()));
    return Out ? Path : std::string();
}

unsigned long long Session::Frames() const {
    const std::string Text = ReadWhole(m_Home + "/frames.txt");
    return std::strtoull(Text.c_str(), nullptr, 10);
}

bool Session::WaitFrames(unsigned long long Count) {
    const auto t0 = Clock::now();
    // The count is tested first, so a program that reached it and then ended still gives true.
    while (Frames() < Count) {
        if (Since(t0) > WaitBoundSec || !Running()) {
            return false;
        }
        Nap();
    }
    return true;
}

// Returns a shot equal to the one before it once the quiet spell is long enough in both frames and
// time. If the spell starts at frame 100, shots are compared from frame 103 on. When 0.5 s have
// passed at frame 115, one more shot is taken at frame 117 or later, and if it is equal too, it is
// returned.
Shot Session::Settled() {
    const auto t0 = Clock::now();
    Shot Prev = Screenshot();
    // The quiet spell: since when and since which frame nothing changed; the frame drawn once
    // it had lasted QuietSec.
    auto QuietSince = Clock::now();
    unsigned long long QuietFrom = Frames(), Late = 0;
    while (!Prev.Empty() && Since(t0) < WaitBoundSec) {
        const bool Long = Since(QuietSince) >= QuietSec;
        if (Long && Late == 0) {
            Late = Frames();
        }
        // Two frames past Late are needed because the next one may already be under way when the
        // count is read; the second begins after the delay.
        if (!WaitFrames(std::max(QuietFrom + QuietFrames, Long ? Late + 2 : 0))) {
            break;
        }
        Shot Cur = Screenshot();
        if (Cur.Empty()) {
            break;
        }
        // Tolerance 0 makes even the faintest step of a fade count as movement. A difference
        // restarts both the time and the frame count.
        if (CountDiff(Prev, Cur, Box{0, 0, Cur.W, Cur.H - StatusLine}, 0) != 0) {
            QuietSince = Clock::now();
            QuietFrom = Frames();
            Late = 0;
        } else if (Long) {
            return Cur;
        }
        Prev = std::move(Cur);
    }
    return Shot();
}

Shot Session::FirstChange(const Shot &Before, const Box &Region, int MinPixels) {
    const auto t0 = Clock::now();
    while (Since(t0) < WaitBoundSec) {
        Shot Cur = Screenshot();
        if (Cur.Empty()) {
            break;
        }
        if (CountDiff(Before, Cur, Region) >= MinPixels) {
            return Cur;
        }
        Nap();
    }
    return Shot();
}

// The shot returned is the settled one, not the one that differed, so after a passing change it
// can look like Before again.
Shot Session::ChangedFrom(const Shot &Before, const Box &Region, int MinPixels) {
    return FirstChange(Before, Region, MinPixels).Empty() ? Shot() : Settled();
}

bool Session::WaitLog(const std::string &Text, size_t Skip) {
    const auto t0 = Clock::now();
    while (Since(t0) < WaitBoundSec) {
        const std::string L = Log();
        // Passing the log's earlier size as Skip ignores old matches: with Skip 500, a log of 500
        // bytes has nothing new yet.
        if (L.size() > Skip && L.find(Text, Skip) != std::string::npos) {
            return true;
        }
        if (!Running()) {
            return false;
        }
        Nap();
    }
    return false;
}

bool Session::WaitFile(const std::string &Path, int64_t SinceTime) {
    const auto t0 = Clock::now();
    while (Since(t0) < WaitBoundSec) {
        const int64_t t = FileTime(Path);
        // Any other time counts, not just a later one, so a file replaced by one with an older
        // date is noticed too.
        if (t != 0 && t != SinceTime) {
            return true;
        }
        Nap();
    }
    return false;
}

} // namespace xreal
