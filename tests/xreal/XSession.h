// The built program on a virtual X display of its own, driven as a user drives it: Xvfb on a
// free display number (-displayfd; key auto-repeat held off, so that a key held while the
// test waits types once), the program with the shipped data folder and a fresh home folder,
// real key and mouse events sent with xdotool, screenshots taken with ImageMagick's `import`
// and the program's files read from the home folder.
//
// Nothing here waits for a fixed time: every wait polls a condition (window mapped, text
// logged, file written, frames drawn, screenshot changed or settled) and gives up after a
// generous bound, reporting false. A session owns its display, its home folder and both processes; Stop (or the
// destructor) ends the program, then the display, and removes the home folder.
// Main thread only; sessions may run side by side, each on its own display.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xreal {

// A screenshot: 8-bit RGB, row 0 the top row, 3 bytes a pixel.
struct Shot {
    int W = 0, H = 0;
    std::vector<uint8_t> Rgb;

    bool Empty() const { return W == 0 || H == 0; }
    // The pixel at (x, y) as 0xRRGGBB; 0 outside.
    uint32_t At(int x, int y) const;
};

// A window-pixel rectangle, x and y from the top left.
struct Box {
    int X = 0, Y = 0, W = 0, H = 0;
};

// Pixels of Box (clipped to both shots) whose channels differ by more than Tolerance in any
// channel; a size mismatch counts every pixel.
int CountDiff(const Shot &A, const Shot &B, const Box &Region, int Tolerance = 8);
// The pixels of Region where A and B differ by more than Tolerance, as (x, y) pairs.
std::vector<std::pair<int, int>> DiffPixels(const Shot &A, const Shot &B, const Box &Region, int Tolerance = 8);

class Session {
public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Starts Xvfb (1280x1024x24) and the program with Args, waits for its window to be mapped
    // and for the picture to settle. False (with the reason in Error()) when a tool is missing,
    // the display or the program did not come up within the bound, or the program ended.
    bool Start(const std::vector<std::string> &Args = {});
    // Ends the program (SIGTERM, then SIGKILL once it keeps drawing frames: it asks whether to
    // save) and the display. Returns the program's exit status, -1 when it had to be killed or
    // was not running.
    int Stop();
    bool Running();
    // Waits until the program ends by itself (a quit from its menu); its exit status, -1 when
    // it did not end within the bound or was not running.
    int WaitExit();
    // Starts the program again with Args on the same display and home folder once it has
    // ended, waiting as Start does.
    bool Relaunch(const std::vector<std::string> &Args);

    const std::string &Error() const { return m_Error; }
    // The fresh home folder and the program's write folder in it.
    const std::string &Home() const { return m_Home; }
    std::string WriteFolder() const { return m_Home + "/PelmoraV3"; }
    std::string Log() const;
    int Display() const { return m_Display; }

    // xdotool with these arguments on the session's display; true when it ended with status 0.
    bool Xdo(const std::vector<std::string> &Args);
    // One key or combination as xdotool names it ("ctrl+z", "Escape", "o").
    bool Key(const std::string &Combo);
    // Types Text (letters, digits and xdotool key names one character long), each key held
    // until the picture changes: the program reads characters from a keyboard poll once a
    // frame. False when a key showed nothing.
    bool Type(const std::string &Text);
    bool MoveTo(int x, int y);
    bool Click(int x, int y, int Button = 1);
    bool Down(int x, int y, int Button = 1);
    bool Up(int Button = 1);
    // A drag that the per-frame pen sees: press at From, wait for the picture to change, move
    // to To, wait for it to change again, release, wait for it to settle. False when the
    // program drew nothing on the way.
    bool Drag(int x0, int y0, int x1, int y1, int Button = 1);

    // The whole screen now; empty on failure.
    Shot Screenshot();
    // Writes S as Home()/Name.ppm for a look after a failure (the folder stays when the
    // environment has PELM_XREAL_KEEP); the path, "" on failure.
    std::string Keep(const Shot &S, const std::string &Name) const;
    // The screen once it stayed the same over a few frames the program drew and half a second
    // (the status line along the bottom edge, where the frame rate counts, left out); empty
    // when it keeps changing past the bound.
    Shot Settled();
    // Frames the program has shown so far (it writes the count to a file of the home folder);
    // waits until it reached Count, false when the program ended or the bound passed.
    unsigned long long Frames() const;
    bool WaitFrames(unsigned long long Count);
    // Polls until the screen differs from Before by at least MinPixels in Region, then waits
    // for it to settle; empty when it never changed.
    Shot ChangedFrom(const Shot &Before, const Box &Region, int MinPixels = 20);
    // The same without the settling: the first shot that differs.
    Shot FirstChange(const Shot &Before, const Box &Region, int MinPixels = 20);
    // Polls until Text appears in the log after its first Skip bytes.
    bool WaitLog(const std::string &Text, size_t Skip = 0);
    // Polls until the file exists and its modification differs from Since (0: any file).
    bool WaitFile(const std::string &Path, int64_t Since = 0);

    // Screen height minus this is where the status line starts.
    static constexpr int StatusLine = 34;

private:
    // The program with Args on the running display; waits for its window and first picture.
    bool Launch(const std::vector<std::string> &Args);
    bool Spawn(const std::vector<std::string> &Argv, const std::vector<std::string> &Env, pid_t &Pid,
               const std::string &Output);
    int RunTool(const std::vector<std::string> &Argv);
    std::vector<std::string> ToolEnv() const;

    std::string m_Error;
    std::string m_Home;
    int m_Display = -1;
    pid_t m_Xvfb = -1;
    pid_t m_Program = -1;
    int m_ShotNo = 0;
};

// Modification time of a file in nanoseconds, 0 when missing.
int64_t FileTime(const std::string &Path);

} // namespace xreal
