/*
 * Draws the viewport's informational overlay: a fading warning banner, a status line along the
 * bottom, and the 3D grid, axes and symmetry planes. The banner works through shared state:
 * showing it records a time in LastWarnTime, and a callback run later turns the age of that time
 * into opacity. The 3D guides are split in two, one function filling a plain GuideGeometry from
 * the options, the pen and the active tool, the other submitting it to the renderer. Drawing is
 * batched, which is why flushes surround changes of shader and depth state. The hooks assigned at
 * the end connect all this to the services that call it.
 */
#include "app/shell/Guides.h"

#include "app/options/AppOptions.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/Background.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/IntfWidget.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/RenderSystem.h"
#include "app/shell/PenInput.h"
#include "app/shell/TestObj.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/DockSpace.h"
#include "app/ui/MultilineText.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cViewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using comms::cVec3;

namespace {

// Scales the alpha already in the colour's top byte instead of replacing it, so a half-transparent
// option colour stays in proportion while fading: 0x80 with a = 0.5 gives 0x40. The other three
// bytes pass through unchanged.
uint32_t WithAlpha(uint32_t Color, float a) {
    const uint32_t A = uint32_t(std::lround(((Color >> 24) & 0xffu) * std::clamp(a, 0.0f, 1.0f)));
    return (Color & 0x00ffffffu) | (A << 24);
}

} // namespace

void ShowFloatingWarning(const char *Text, int ExtraMs) {
    // The cast gives null both for a missing banner and for a widget of another type, and then the
    // warning is dropped without touching LastWarnTime.
    auto *Banner = dynamic_cast<FrameWidget *>(PenInterface::InvWarn);
    if (Banner == nullptr) {
        return;
    }
    // WarnBannerAlpha holds full opacity for 2000 ms after LastWarnTime, so that much is
    // subtracted here. With the clock at 10000 and ExtraMs 5000 the stored time is 13000: the
    // banner is opaque until 15000 and gone at 16000.
    LastWarnTime = WidgetTimeMs() + ExtraMs - 2000;
    Banner->Color = AppOptions::InterfaceColor;
    Banner->TextColor = AppOptions::FontColor;
    Banner->Text.Assign(Text != nullptr ? Text : "");
    // Measured in the interface's own font, the one the banner draws with.
    const int w = GetUStrWidth(Banner->Text.cpchar()), h = GetTextHeight();
    // The 60 added here is matched by the 30 subtracted in the X formula, so the text keeps equal
    // margins. For w = 200 in a viewport 1000 wide, X is 370 and the width 260, which puts the
    // middle at 500.
    Banner->Width = float(w + 60);
    Banner->Height = float(h + 20);
    const Rct vp = IRS->GetViewPort();
    // One eighth of the viewport height, but at least 100: a height of 1080 gives 135, while 720
    // would give 90 and is raised to 100.
    Banner->Y = float(std::max(100, int(vp.h * 0.125f)));
    const float RootX = PenInterface::Root != nullptr ? PenInterface::Root->X : 0.0f;
    // The position is worked out across the viewport, then Root's own X is taken off.
    Banner->X = float(std::floor((vp.w - float(w)) * 0.5f - 30.0f)) - RootX;
    Banner->Flags |= uint32_t(WidgetVisible);
}

float WarnBannerAlpha(int NowMs) {
    // Widened before subtracting, so that two int times far apart cannot overflow.
    const long long t = (long long)NowMs - LastWarnTime;
    if (t <= 2000) {
        return 1.0f;
    }
    if (t >= 3000) {
        return 0.0f;
    }
    // Reached only for ages between 2000 and 3000, so the result stays strictly between 0 and 1;
    // an age of 2500 gives 0.5.
    return float(3000 - t) / 1000.0f;
}

bool ControlInvLayerWarning() {
    auto *Banner = dynamic_cast<FrameWidget *>(PenInterface::InvWarn);
    if (Banner == nullptr) {
        return false;
    }
    const float a = WarnBannerAlpha(WidgetTimeMs());
    if (a <= 0.0f) {
        // Once hidden, the banner stays so until ShowFloatingWarning sets the flag again.
        Banner->Flags &= ~uint32_t(WidgetVisible);
        return false;
    }
    // Both colours are taken afresh from the options on each call. Fading the banner's current
    // colours instead would multiply one call's alpha into the next.
    Banner->Color = WithAlpha(AppOptions::InterfaceColor, a);
    Banner->TextColor = WithAlpha(AppOptions::FontColor, a);
    return false;
}

float DefaultGridStep(float MeasureScale) {
    if (!std::isfinite(MeasureScale) || !(MeasureScale > 0.0f)) {
        return 0.0f;
    }
    float s = 1.0f / MeasureScale;
    // A tiny but positive scale can make the reciprocal overflow to infinity, which halving would
    // never bring down to 30.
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
    // The last multiplication starts below 30 and is at most fivefold, so a step raised here ends
    // between 30 and 150. A scale of 1 goes 1, 2, 10, 20, 100; a scale of 0.025 starts near 40, is
    // halved to 20 above and doubled back to 40 here.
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
    // For a unit vector 0.92 is a cone of about 23 degrees around an axis. The axes are 90 degrees
    // apart, so at most one can pass. Dir is not normalised here, and a longer or shorter vector
    // shifts the threshold.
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

namespace {

// Text with its top at (x, y) of the tree; Right: x is its right end.
void Write(int x, int y, const char *Text, uint32_t Color, bool Right) {
    int w = 100000;
    if (Right) {
        x -= GetUStrWidth(Text);
    }
    DrawMultilineText(x, y, Text, 12, Color, w, 100000, 0, true);
}

void PointerText(char *Out, size_t Size) {
    // A model scale of zero is read as 1 to avoid dividing by it.
    const float s = PMS.ModelScale != 0.0f ? PMS.ModelScale : 1.0f;
    const cVec3 p = PMS.LastPick.Point / s;
    char x[64], y[64], z[64];
    cInterface_Services::PrintUnit(p.x, 2, x, sizeof x);
    cInterface_Services::PrintUnit(p.y, 2, y, sizeof y);
    cInterface_Services::PrintUnit(p.z, 2, z, sizeof z);
    if (GeneralPen::PenPressureType == 4 || GeneralPen::PenPressureType == 5) {
        char l[64];
        // The length from the previous pen position to the picked point, shown only for pressure
        // types 4 and 5.
        const float L = GeneralPen::MeasureScale / s * (PMS.LastPick.Point - SurfaceModificator::PrevPos).Length();
        cInterface_Services::PrintUnit(L, 2, l, sizeof l);
        std::snprintf(Out, Size, "L=%s X=%s Y=%s Z=%s", l, x, y, z);
    } else {
        std::snprintf(Out, Size, "X=%s Y=%s Z=%s", x, y, z);
    }
}

} // namespace

void ShowStats() {
    if (HideInterface) {
        return;
    }
    // Runs after the HideInterface test, so a hidden interface skips this call as well as the
    // drawing.
    PenInterface::CreateEmptyDockHeader();
    const Rct vp = IRS->GetViewPort();
    const float Left = Widgets::MoveLimitations[0];
    const int y = int(vp.h) - 16;
    ::rsFlush();
    ::rsRestoreShader();
    // Plain colour: the batch's own shader would tint it with whatever texture is bound.
    const int Solid = background::SolidUI();
    if (Solid != -1) {
        ::rsSetShader(Solid);
    }
    ::rsRect(Upward(Rct{Left, float(y), 60, 16}), 0, AppOptions::InterfaceColor);
    ::rsFlush();
    ::rsRestoreShader();
    char Fps[32];
    std::snprintf(Fps, sizeof Fps, "fps:%d; ", int(comms::cTimer::GetFramesPerSecond()));
    Write(int(Left) + 10, y, Fps, AppOptions::FontColor, false);
    FlushUText();
    // In this mode only the frame rate is shown; it has already been flushed above.
    if (Widgets::SkipInterfaceMode) {
        return;
    }
    char Info[4096] = "";
    const bool Pick = PMS.LastPick.Hit;
    if (Pick && PMS.LastPick.Face >= 0) {
        PMS.CheckPList();
        const int f = PMS.LastPick.Face;
        const int n = f < PMS.PList.Count() ? int(PMS.PList[f]) : -1;
        if (n == 0) {
            std::snprintf(Info, sizeof Info, " Face: %d", f);
        } else {
            std::snprintf(Info, sizeof Info, " Face: %d/%d", n, f);
        }
    }
    // The tool's text is appended after the face text, or starts the buffer when no face was
    // picked.
    const size_t Used = std::strlen(Info);
    // The tools write at most a line; the rest of the buffer is theirs.
    BasicTool::ActiveTool()->CollectInfo(Info + Used);
    Info[sizeof Info - 1] = 0;
    Write(70, y, Info, AppOptions::FontColor, false);
    if (Pick && AppOptions::ShowCurrentPointPos) {
        char Pos[256];
        PointerText(Pos, sizeof Pos);
        Write(int(vp.w) - 10, y, Pos, AppOptions::FontColor, true);
    }
    static const char *const Keys[6] = {"VIEW_TOP", "VIEW_BOTTOM", "VIEW_BACK", "VIEW_FRONT", "VIEW_RIGHT", "VIEW_LEFT"};
    static const char *Views[6] = {};
    // The texts are looked up on the first call and the pointers kept. Keys must stay in the order
    // of the directions in ViewNameIndex, since its result indexes this array.
    if (Views[0] == nullptr) {
        for (int i = 0; i < 6; i++) {
            Views[i] = TextManager::GetText(Keys[i]);
        }
    }
    comms::cViewer *Viewer = GetViewer();
    const int v = Viewer != nullptr ? ViewNameIndex(Viewer->m_Forward) : -1;
    DockSpace *Dock = DockSpace::EmptyDock;
    if (v >= 0 && BaseWidget::IsLive(Dock) && Views[v] != nullptr) {
        Write(int(Dock->ScreenX + Dock->Width) - 4, int(Dock->ScreenY) + 20, Views[v], AppOptions::FontColor, true);
    }
    FlushUText();
}

void BuildVisualGuides(GuideGeometry &g) {
    // Starting from an empty value lets a caller reuse the same object without keeping lines from
    // an earlier call.
    g = GuideGeometry{};
    const float Measure = GeneralPen::MeasureScale;
    if (AppOptions::ShowGrid && std::isfinite(Measure) && Measure > 0.0f) {
        const float u = 1.0f / Measure;
        float Step;
        int N, k;
        if (AppOptions::CustomGrid) {
            Step = u * AppOptions::GridStep3D;
            N = AppOptions::GridStepsCount;
            k = AppOptions::GridSubSections;
        } else {
            k = AppOptions::DenseGrid ? 4 : (AppOptions::RareGrid ? 0 : 1);
            N = 10;
            Step = DefaultGridStep(Measure);
        }
        // At most 4,096 main and 4,096 subdivision lines a direction.
        N = std::clamp(N, 0, 2047);
        // Each subdivision adds 2N lines a direction, so k is limited by what N leaves: up to 204
        // for N = 10, but only 1 for N = 2047. N = 0 has no intervals to divide and would also
        // divide by zero.
        k = std::clamp(k, 0, N > 0 ? 4096 / (2 * N) : 0);
        if (std::isfinite(Step) && Step > 0.0f && std::isfinite(Step * float(N))) {
            g.Step = Step;
            // Written only when a grid is made; otherwise VisibleGrid keeps its former value.
            GeneralPen::VisibleGrid = Step;
            const float L = float(N) * Step;
            // The mask keeps the colour and just the 0x40 bit of alpha, so an opaque 0xff becomes
            // 0x40.
            const uint32_t c = AppOptions::GridColor, Faint = c & 0x40ffffffu;
            for (int i = -N; i <= N; i++) {
                // The centre lines would lie on the X and Z axes, so they are left out when the
                // axes are drawn.
                if (i == 0 && AppOptions::ShowAxis) {
                    continue;
                }
                const float t = float(i) * Step;
                g.Grid.push_back({cVec3(t, 0, -L), cVec3(t, 0, L), c, c});
                g.Grid.push_back({cVec3(-L, 0, t), cVec3(L, 0, t), c, c});
            }
            for (int j = 1; j <= k; j++) {
                // Splits each interval into k + 1 equal parts: a step of 100 with k = 4 puts lines
                // at 20, 40, 60 and 80. The loop below stops before N because it walks intervals,
                // not lines.
                const float o = float(j) * Step / float(k + 1);
                for (int i = -N; i < N; i++) {
                    const float t = float(i) * Step + o;
                    g.Grid.push_back({cVec3(t, 0, -L), cVec3(t, 0, L), c, Faint});
                    g.Grid.push_back({cVec3(-L, 0, t), cVec3(L, 0, t), c, Faint});
                }
            }
        }
    }
    if (AppOptions::ShowAxis) {
        const uint32_t o = 0x80808080u;
        // Each half-axis runs from half-transparent grey at the origin to an opaque colour 600
        // units out; the negative half takes the complement of the positive half's colour.
        g.Axes = {{cVec3(0, 0, 0), cVec3(600, 0, 0), o, 0xffff0000u},  {cVec3(0, 0, 0), cVec3(-600, 0, 0), o, 0xff00ffffu},
                  {cVec3(0, 0, 0), cVec3(0, 600, 0), o, 0xff00ff00u},  {cVec3(0, 0, 0), cVec3(0, -600, 0), o, 0xffff00ffu},
                  {cVec3(0, 0, 0), cVec3(0, 0, 600), o, 0xff0000ffu},  {cVec3(0, 0, 0), cVec3(0, 0, -600), o, 0xffffff00u}};
    }
    if (GeneralPen::SymmetryMask != 0 && ShowSymmtryPlane) {
        const AABoundBox Box = BasicTool::ActiveTool()->GetActiveAABB();
        const comms::cMat4 M = BasicTool::ActiveTool()->GetTransformForVisualGuides();
        static const uint32_t Fill[3] = {0x30ff0000u, 0x3000ff00u, 0x300000ffu};
        for (int a = 0; a < 3; a++) {
            if ((GeneralPen::SymmetryMask & (1 << a)) == 0) {
                continue;
            }
            // The two axes that span the plane. For a = 1 they are 2 and 0, so the quad lies at
            // SymmCenter[1] and covers the tool's box along Z and X.
            const int b = (a + 1) % 3, c = (a + 2) % 3;
            GuideGeometry::Quad q;
            const float lb[2] = {Box.Min[b], Box.Max[b]}, lc[2] = {Box.Min[c], Box.Max[c]};
            // The corners go round the rectangle, so that neighbouring entries are its edges.
            // RenderVisualGuides relies on this for the outline.
            static const int Corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int n = 0; n < 4; n++) {
                cVec3 p;
                p[a] = GeneralPen::SymmCenter[a];
                p[b] = lb[Corner[n][0]];
                p[c] = lc[Corner[n][1]];
                q.p[n] = cVec3::TransformCoordinate(p, M);
            }
            q.Fill = Fill[a];
            g.Planes.push_back(q);
        }
    }
}

void RenderVisualGuides() {
    // The guide geometry is already in world units, so no object transform may apply.
    comms::cRender::SetWorldMatrix(comms::cMat4::Identity);
    ::rsFlush();
    ::rsRestoreShader();
    ::rsEnableZ(true);
    static comms::cRenderCachedID D;
    const int Depth = D.Get([] { return comms::cRender::GetDepthStateID(true, false, comms::cDepthFunc::LessEqual); });
    GuideGeometry g;
    BuildVisualGuides(g);
    if (!g.Grid.empty()) {
        comms::cRender::SetDepthState(Depth);
        for (const auto &l : g.Grid) {
            ::rsLine(l.a, l.b, l.ca, l.cb);
        }
        ::rsFlush();
    }
    if (AppOptions::ShowAxis) {
        DrawText(cVec3(600, 0, 0), 0xffff0000u, "X");
        DrawText(cVec3(0, 600, 0), 0xff0000ffu, "Y");
        DrawText(cVec3(0, 0, 600), 0xff00ff00u, "Z");
        for (const auto &l : g.Axes) {
            ::rsLine(l.a, l.b, l.ca, l.cb);
        }
        ::rsFlush();
        ::rsEnableZ(true);
    }
    if (!g.Planes.empty()) {
        comms::cRender::SetDepthState(Depth);
        // The quad call takes the last two corners swapped, whereas the outline follows them in
        // stored order and closes from the fourth back to the first.
        for (const auto &q : g.Planes) {
            ::rsQuad(q.p[0], q.p[1], q.p[3], q.p[2], q.Fill);
            for (int n = 0; n < 4; n++) {
                ::rsLine(q.p[n], q.p[(n + 1) % 4], 0xffffff00u);
            }
        }
        ::rsFlush();
        ::rsEnableZ(true);
    }
    DockSpace *Dock = DockSpace::EmptyDock;
    if (AppOptions::Navi.DisplayNaviZone && BaseWidget::IsLive(Dock)) {
        const float w = float(AppOptions::Navi.NaviZoneWidth);
        // The margin w comes off all four sides first, then the toolset width on the left and 28
        // at the top. A 1000 by 800 dock at the origin with w = 50 and a toolset of 60 gives x
        // 110, y 78, width 840, height 672.
        Rct r{Dock->ScreenX + w, Dock->ScreenY + w, Dock->Width - 2 * w, Dock->Height - 2 * w};
        r.x += float(PenInterface::LeftToolsetWidth);
        r.w -= float(PenInterface::LeftToolsetWidth);
        r.y += 28;
        r.h -= 28;
        const int a = int(std::clamp(255.0f * AppOptions::Navi.NaviZoneOpacity, 0.0f, 255.0f));
        ::rsFrame(Upward(r), 0, (uint32_t(a) << 24) | 0x00ffffffu);
        ::rsFlush();
    }
    // The tool's guides come after the shared ones, and the final flush submits whatever they left
    // in the batch.
    ActiveBasicTool::StRenderActiveGuides();
    BasicTool::ActiveTool()->RenderGuides();
    ::rsFlush();
}

// Plain assignments, so running it again is harmless; it replaces whatever these four slots held.
void Guides_InstallHooks() {
    cTool_Services::ShowFloatingWarning = ShowFloatingWarning;
    cInterface_Services::ControlInvLayerWarning = ControlInvLayerWarning;
    IntfHooks::ShowStats = ShowStats;
    ShellSteps::RenderVisualGuides = RenderVisualGuides;
}
