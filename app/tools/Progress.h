// The progress display of long operations on the main thread: the percentage in the window
// title and a small centred box with an optional caption and a green bar, drawn straight into
// the frame and presented at once. BasicTool::ShowProgress is throttled to one update per
// 500 ms of the application clock, so a loop may call it for every item.
//
// Main thread only: it draws and presents frames.
#pragma once

#include "app/render/Rct.h"
#include "app/render/SkipFrame.h"

#include <cstdint>

// What one update draws, in viewport pixels (y down from the top).
struct ProgressBox {
    // The whole viewport (InitVP) it is centred in.
    Rct Viewport{0, 0, 0, 0};
    // The box as drawn (one pixel taller than computed).
    Rct Frame{0, 0, 0, 0};
    // Null without a caption; CaptionX, CaptionY its top-left corner.
    const char *Caption = nullptr;
    int CaptionX = 0, CaptionY = 0;
    // Whether a bar is drawn (total not 0); Bar is its full extent, Filled its filled width.
    bool HasBar = false;
    Rct Bar{0, 0, 0, 0};
    int Filled = 0;
};

// Colour of the bar, 0xAARRGGBB.
constexpr uint32_t ProgressBarColor = 0xFF00FF00u;
// The narrowest box, in pixels.
constexpr int ProgressMinWidth = 260;

// Set while the scene is saved after a fault: the box is then not drawn.
extern bool InPoorState;

// The box for current of total with an optional caption of width CaptionWidth in a viewport
// of W x H pixels. The bar's fill is computed in 64 bits, so any int counts are safe.
ProgressBox LayoutProgress(int Current, int Total, const char *Caption, int CaptionWidth, const Rct &Viewport);
// The percentage current x 100 / total, truncated, in 64 bits; 0 when total is 0.
long long ProgressPercent(int Current, int Total);
// Draws the box through the render system and presents it (ends the frame, begins another).
void DrawProgressBox(const ProgressBox &Box);
// The caption of a text id (TextManager), then BasicTool::ShowProgress.
void ShowGlobalProgress(const char *TextID, int Current, int Total);
// Forgets the time of the last update, as before the first call; for tests.
void ResetProgressThrottle();
