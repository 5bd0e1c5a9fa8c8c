/*
 * Turns a pair of counts into a window title and a centred box. ShowProgress checks the thread,
 * the throttle, the pause state and InPoorState in that order, then passes the result of
 * LayoutProgress to cTool_Services::DrawProgress. LayoutProgress settles the positions and sizes
 * before DrawProgressBox issues any drawing call. PrevTime and Started are shared by all calls,
 * whichever operation reports.
 */
#include "app/tools/Progress.h"

#include "app/render/DrawFrame.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/BasicTool.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MultilineText.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

bool InPoorState = false;

namespace {

// The time of the last redraw, in milliseconds; unset before the first call.
long long PrevTime = 0;
bool Started = false;

long long NowMs() { return (long long)std::trunc(double(comms::cTimer::GetTimeMs())); }

} // namespace

// Clears only the flag: the next ShowProgress stamps PrevTime afresh, so 500 ms must pass again
// before anything shows.
void ResetProgressThrottle() { Started = false; }

long long ProgressPercent(int Current, int Total) {
    // The cast comes before the product, since 30,000,000 x 100 would overflow an int. The result
    // is not clamped: 3 of 2 gives 150.
    return Total == 0 ? 0 : (long long)Current * 100 / Total;
}

ProgressBox LayoutProgress(int Current, int Total, const char *Caption, int CaptionWidth, const Rct &Viewport) {
    ProgressBox b;
    b.Viewport = Viewport;
    const float W = Viewport.w, H = Viewport.h;
    int Width = ProgressMinWidth, Height = 30, BarOffset = 10;
    if (Caption != nullptr) {
        const int L = GetTextHeight();
        Width = std::max(CaptionWidth + 32, ProgressMinWidth);
        Height = L + 27;
        BarOffset = L + 7;
    }
    // Without a caption in a 1000 x 600 viewport, the 260 x 30 box starts at (370, 285) and its
    // 244-pixel bar at (378, 297).
    const float Left = (W - float(Width)) * 0.5f, Top = (H - float(Height)) * 0.5f;
    b.Frame = Rct{Left, Top, float(Width), float(Height + 1)};
    if (Caption != nullptr) {
        // Only the pointer is kept, so the text must outlive the box.
        b.Caption = Caption;
        b.CaptionX = int(Left + float(Width - CaptionWidth) * 0.5f);
        b.CaptionY = int(Top + 4);
    }
    if (Total != 0) {
        const int Full = Width - 16;
        b.HasBar = true;
        b.Bar = Rct{(W - float(Full)) * 0.5f, Top + float(BarOffset) + 2, float(Full), 12};
        // In double: Current x Full does not fit an int for large counts.
        const double Shown = double(std::min(Current, Total)) * Full / Total;
        // The fill is held between 10 and Full, less one pixel. With Full at 244, 0 of 100 gives
        // 9, 50 gives 121 and 100 or more gives 243.
        b.Filled = int(std::floor(std::max(10.0, std::min(Shown, double(Full))))) - 1;
    }
    return b;
}

void DrawProgressBox(const ProgressBox &b) {
    IRS->SetViewPort(b.Viewport);
    rsRestoreShader();
    DrawFrame(Upward(b.Frame), -1, Rct{0, 0, 1, 1}, InterfaceColors::InterfaceColor(), -2, 1, 1);
    if (b.Caption != nullptr) {
        DrawText(float(b.CaptionX), float(b.CaptionY), InterfaceColors::FontColor(), b.Caption);
        FlushText();
        rsRestoreShader();
    }
    if (b.HasBar) {
        // The frame leaves its textured shader behind: the bar is a plain colour.
        rsRestoreShader();
        rsRect(Upward(Rct{b.Bar.x, b.Bar.y, float(b.Filled), b.Bar.h}), 0.0f, ProgressBarColor);
        rsFlush(true, true, true, true);
    }
    // Ending the frame presents the box; a new one is begun at once so that the caller still has
    // an open frame to draw into.
    comms::cRender::EndFrame();
    comms::cRender::BeginFrame();
}

void BasicTool::ShowProgress(int Current, int Total, const char *Caption) {
    // It draws and presents a frame: worker threads that report progress are not shown.
    if (!comms::cCoreHooks::IsMainThread()) {
        return;
    }
    const long long Now = NowMs();
    if (!Started) {
        // The first call only starts the clock, so an operation shorter than 500 ms shows nothing.
        PrevTime = Now;
        Started = true;
    }
    if (Now - PrevTime < 500) {
        return;
    }
    char Title[32];
    std::snprintf(Title, sizeof Title, "%lld%%", ProgressPercent(Current, Total));
    cTool_Services::SetWindowTitle(Title);
    if (comms::cTimer::GetSystemPause()) {
        return;
    }
    PrevTime = NowMs();
    if (InPoorState) {
        return;
    }
    int CaptionWidth = 0;
    if (Caption != nullptr) {
        CaptionWidth = 10000;
        DrawMultilineText(0, 0, Caption, 12, 0, CaptionWidth, 0, 0, false);
    }
    cTool_Services::DrawProgress(LayoutProgress(Current, Total, Caption, CaptionWidth, InitVP));
}

void ShowGlobalProgress(const char *TextID, int Current, int Total) {
    BasicTool::ShowProgress(Current, Total, TextManager::GetText(TextID));
}
