// pelmtest::OffscreenApp: the real program, headless, driven frame by frame from a test.
//
// The constructor starts the program as its main does (the application hooks, the spine's
// start-up with the window, renderer, theme and widget host) on SDL's offscreen driver,
// in a fresh home and data folder, with the window counted as active and the clock
// replaced by one that moves only when the test steps a frame. The destructor shuts the
// program down (every widget is freed then). One OffscreenApp at a time per process.
//
// Input is pushed as SDL events at window pixels counted from the top-left corner, so it
// takes the program's whole road: the spine's dispatch, the window layer's handlers, the
// input queue and the widget host. Events pushed are handled by the next Step.
//
// Pixels come from a screenshot of the window (Shoot), also read from the top-left corner.
// ExpectPixel fails the running test when a pixel differs and writes the screenshot as
// "<suite>.<test>.<n>.png" in the working folder, so the picture is there to look at.
//
//     pelmtest::OffscreenApp App;
//     ASSERT_TRUE(App.IsUp());
//     comms::cWidgets::AddWidget(new MyWidget, 3);
//     App.Click(10, 20);
//     App.Step();
//     App.Shoot();
//     App.ExpectPixel(10, 20, 0xFF0000FFu);
#pragma once

#include "comms/image/cImage.h"

#include "tests/support/TestUtil.h"

#include <SDL.h>

#include <cstdint>
#include <string>

namespace pelmtest {

class OffscreenApp {
public:
    // Width and Height: the window's size, at most 1024 x 768 (the offscreen display); the
    // window is created at that size, so the offscreen surface has it too.
    // Prepare runs in the test's home folder before the program starts, so that data put
    // there (shaders, textures) is what the first frame finds.
    explicit OffscreenApp(int Width = 320, int Height = 240, void (*Prepare)() = nullptr);
    ~OffscreenApp();
    OffscreenApp(const OffscreenApp &) = delete;
    OffscreenApp &operator=(const OffscreenApp &) = delete;

    // False when the program could not start (no window or no renderer).
    bool IsUp() const { return m_Up; }
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }

    // ---- Frames and the clock ----
    // The injected clock in seconds.
    static double Now();
    // Moves the clock on by Seconds, hands every pending SDL event to the spine and runs
    // one frame tick (the application's whole frame).
    void Step(double Seconds = 1.0 / 60.0);
    void Steps(int Count, double Seconds = 1.0 / 60.0);

    // ---- Input (window pixels from the top-left corner) ----
    void MouseMove(int x, int y);
    // Button: SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT or SDL_BUTTON_MIDDLE. Clicks: the press's
    // count as the window system reports it, 2 for the second press of a double click.
    void MouseDown(int x, int y, int Button = SDL_BUTTON_LEFT, int Clicks = 1);
    void MouseUp(int x, int y, int Button = SDL_BUTTON_LEFT);
    // A move to the point, a press and a release, all handled in the next frame.
    void Click(int x, int y, int Button = SDL_BUTTON_LEFT);
    // From now on until the program ends, the buttons held are those pushed down and not yet
    // up (SDL keeps no button state for pushed events, so by default none is held).
    void ReportPushedButtons();
    // Steps > 0 turns the wheel up (away from the user).
    void Wheel(int x, int y, int Steps);
    // A modifier key held stays in the modifier state of the following key events, as a
    // keyboard reports it, until its KeyUp.
    void KeyDown(SDL_Scancode Key);
    void KeyUp(SDL_Scancode Key);
    // Press, one frame, release, one frame: the key's character is queued in the first.
    void PressKey(SDL_Scancode Key);
    // PressKey for each character's key; false (nothing typed) when a character has no
    // key that types it without a modifier.
    bool TypeText(const char *Text);

    // ---- Pixels ----
    // Takes a screenshot of the window as it is after the last frame.
    bool Shoot();
    const comms::cImage &Shot() const { return m_Shot; }
    // The pixel of the last screenshot as bytes R, G, B, A from the low byte up; 0 outside.
    uint32_t Pixel(int x, int y) const;
    // Adds a test failure when a channel of the pixel differs from Rgba by more than
    // Tolerance, naming both colours and the PNG written for it. True when it matches.
    bool ExpectPixel(int x, int y, uint32_t Rgba, int Tolerance = 2, const char *Why = "");
    // Writes the last screenshot; false when there is none or writing failed.
    bool WritePng(const std::string &Path) const;

    // Fills a window rectangle (top-left pixels, Right and Bottom excluded) in one colour,
    // through the render facade and a shader of its own: drawing for test widgets.
    static void FillRect(int Left, int Top, int Right, int Bottom, uint32_t Rgba);

private:
    void Push(SDL_Event &Event);

    TempDir m_Home;
    std::string m_OldHome, m_OldFiles;
    bool m_HadHome = false, m_HadFiles = false;
    bool m_Up = false;
    int m_Width, m_Height;
    comms::cImage m_Shot;
    int m_Failures = 0;
    // The background options as they were before the program started.
    int m_KeptBackground[3] = {};
};

} // namespace pelmtest
