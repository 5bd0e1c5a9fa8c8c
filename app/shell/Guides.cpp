#include "app/shell/Guides.h"

#include "app/MC/VoxelServices.h"
#include "app/options/AppOptions.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/BaseWidget.h"

#include <algorithm>
#include <cmath>

using comms::cVec3;

namespace {

uint32_t WithAlpha(uint32_t Color, float a) {
    const uint32_t A = uint32_t(std::lround(((Color >> 24) & 0xffu) * std::clamp(a, 0.0f, 1.0f)));
    return (Color & 0x00ffffffu) | (A << 24);
}

} // namespace

void ShowFloatingWarning(const char *Text, int ExtraMs) {
    auto *Banner = dynamic_cast<FrameWidget *>(PenInterface::InvWarn);
    if (Banner == nullptr) {
        return;
    }
    LastWarnTime = WidgetTimeMs() + ExtraMs - 2000;
    Banner->Color = AppOptions::InterfaceColor;
    Banner->TextColor = AppOptions::FontColor;
    Banner->Text.Assign(Text != nullptr ? Text : "");
    const int w = GetTextWidth(Banner->Text.cpchar()), h = GetTextHeight();
    Banner->Width = float(w + 60);
    Banner->Height = float(h + 20);
    const Rct vp = IRS->GetViewPort();
    Banner->Y = float(std::max(100, int(vp.h * 0.125f)));
    const float RootX = PenInterface::Root != nullptr ? PenInterface::Root->X : 0.0f;
    Banner->X = float(std::floor((vp.w - float(w)) * 0.5f - 30.0f)) - RootX;
    Banner->Flags |= uint32_t(WidgetVisible);
}

float WarnBannerAlpha(int NowMs) {
    const long long t = (long long)NowMs - LastWarnTime;
    if (t <= 2000) {
        return 1.0f;
    }
    if (t >= 3000) {
        return 0.0f;
    }
    return float(3000 - t) / 1000.0f;
}

bool ControlInvLayerWarning() {
    auto *Banner = dynamic_cast<FrameWidget *>(PenInterface::InvWarn);
    if (Banner == nullptr) {
        return false;
    }
    const float a = WarnBannerAlpha(WidgetTimeMs());
    if (a <= 0.0f) {
        Banner->Flags &= ~uint32_t(WidgetVisible);
        return false;
    }
    Banner->Color = WithAlpha(AppOptions::InterfaceColor, a);
    Banner->TextColor = WithAlpha(AppOptions::FontColor, a);
    return false;
}

float DefaultGridStep(float MeasureScale) {
    if (!std::isfinite(MeasureScale) || !(MeasureScale > 0.0f)) {
        return 0.0f;
    }
    float s = 1.0f / MeasureScale;
    if (!std::isfinite(s)) {
        return 0.0f;
    }
    // Each pass moves s by a factor of 10, so a float's range ends these in few passes.
    while (s > 30.0f) {
        s *= 0.5f;
        if (s > 30.0f) {
            s /= 5.0f;
        }
    }
    while (s < 30.0f) {
        s *= 2.0f;
        if (s < 30.0f) {
            s *= 5.0f;
        }
    }
    return s;
}

int ViewNameIndex(const cVec3 &Dir) {
    static const cVec3 Views[6] = {{0, -1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}};
    int Best = -1;
    float BestDot = 0.92f;
    for (int i = 0; i < 6; i++) {
        const float d = cVec3::Dot(Dir, Views[i]);
        if (d > BestDot) {
            BestDot = d;
            Best = i;
        }
    }
    return Best;
}

void Guides_InstallHooks() {
    cTool_Services::ShowFloatingWarning = ShowFloatingWarning;
    cVoxel_Services::ShowFloatingWarning = ShowFloatingWarning;
    cInterface_Services::ControlInvLayerWarning = ControlInvLayerWarning;
}
