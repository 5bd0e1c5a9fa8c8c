// The conditions preview: the part of the scene under its window coloured by where the pen's
// pressure dependence lets paint through, as a grey mask or as the pen colour over the
// surface. The sampled patch is rebuilt only once the camera and the window have rested, and
// recoloured only when a setting it shows (or the undo level) changed.
#include "app/layers/FillThumbnail.h"
#include "app/layers/ModPointInfo.h"
#include "app/options/AppOptions.h"
#include "app/painttools/ChangeColor.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/panels/PanelCalls.h"
#include "app/panels/PresetsPanel.h"
#include "app/panels/ToolPanels.h"
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Navigation.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BasicWidgets.h"
#include "comms/render/cViewer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using panels::Call;
using GP = GeneralPen;

// Made once and never destroyed: its release runs through the fill tool's hooks, which must
// not run after that tool is gone at exit.
FillThumbnail &PenInterface::CPreview = *new FillThumbnail;
// State that lasts between draws: the last camera matrix and window rectangle, the time of their
// last change, and the key of the last colouring. The buttons and the clear functions only change
// flags here; the next DrawConditionsPreview acts on them.
CondPreviewState CondPreview;

namespace {

// The surface colours of the samples as the last rebuild grabbed them: recolouring blends over
// these, never over the colours of an earlier colouring.
DynArray<uint32_t> &SurfaceColors() {
    // Allocated on first use and never freed, so nothing that runs at exit can meet a destroyed
    // array.
    static DynArray<uint32_t> &Colors = *new DynArray<uint32_t>;
    return Colors;
}

// Truncates toward zero into the int range; not a number gives 0.
int Trunc(double v) {
    // Only not a number differs from itself; std::clamp would pass it through, and casting it to
    // int is undefined.
    if (!(v == v)) {
        return 0;
    }
    // The clamp comes before the cast because converting a double outside the int range is
    // undefined.
    return int(std::clamp(v, -2147483647.0, 2147483647.0));
}

// Clamps, then cuts the fraction off: 127.5 gives 127.
uint32_t Byte(float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f)); }

// Milliseconds the camera and the window must stay unchanged before the scene is sampled and
// coloured again.
constexpr int RestMs = 101;

// Sample i and surface colour i belong together by index, so both arrays have to come from the
// same rebuild.
void Recolour() {
    FillThumbnail &Patch = PenInterface::CPreview;
    const DynArray<uint32_t> &Surface = SurfaceColors();
    const bool Grey = CondPreview.BW_Preview;
    CondPreview.Recolours++;
    for (int i = 0; i < Patch.Samples.Count() && i < Surface.Count(); i++) {
        ThumbSample &s = Patch.Samples[i];
        // A sample holds indexes into the mesh, not pointers, so they are checked against the mesh
        // as it is now. A sample that no longer fits is skipped and keeps its last colour.
        if (s.Face < 0 || s.Face >= PMS.Faces.Count()) {
            continue;
        }
        FaceInfo &F = PMS.Faces[s.Face];
        if (F.Points == nullptr || s.X < 0 || s.Y < 0 || s.X >= F.GridW || s.Y >= F.GridH) {
            continue;
        }
        // Points are stored row by row: X 3, Y 2 in a grid 10 wide is point 23. The layer's points
        // below use the same index.
        const int At = s.Y * F.GridW + s.X;
        ModPointInfo P;
        P.Face = s.Face;
        P.X = s.X;
        P.Y = s.Y;
        P.Point = &F.Points[At];
        P.Pos = P.Point->Pos;
        if (LayerOnFace *L = PMS.GetCurrentLayer(s.Face, false); L != nullptr && L->Points != nullptr) {
            P.LayerPoint = &L->Points[At];
        }
        // Starts at full strength, so a point the dependence leaves alone shows the whole pen
        // colour, or white in the grey mask.
        float f = 1.0f;
        OperateDependence(f, P);
        s.Color = CondSampleColor(f, Surface[i], Grey);
    }
    Patch.CalcNormals();
    Patch.FillTextures();
}

} // namespace

// Goes back to the defaults for everything, including the grey mode and the arrow, which
// ClearCondPatch keeps.
void ResetCondPreview() {
    CondPreview = CondPreviewState{};
    PenInterface::CPreview.Clear();
    SurfaceColors().Free();
}

void ClearCondPatch() {
    // First makes the next draw rebuild without waiting for the rest time; NeedRemakeFP alone
    // would wait.
    CondPreview.First = CondPreview.NeedRemakeFP = true;
    PenInterface::CPreview.Clear();
    SurfaceColors().Free();
}

int CondColouringKey() {
    const double Settings = double(GP::DepthOnColorDependence) + double(GP::AverageColorLevel) +
                            double(GP::ColorDistance) + double(GP::HeightScale) + double(GP::CavityScale) +
                            double(GP::CavityRadius);
    // Scaled by 1000 so that small steps survive the cut to int: blue going from 0.5 to 0.75 moves
    // the key by 250.
    const double Pen = 1000.0 * (double(GP::Color.x) + double(GP::Color.y) + double(GP::Color.z));
    // Unsigned adds: a key only has to differ, and wrapping is defined.
    uint32_t Key = uint32_t(Trunc(Settings * 1000.0)) + uint32_t(Trunc(Pen));
    // The undo level takes part because undo and redo can change the surface without touching a
    // pen setting.
    Key += uint32_t(GP::EnableChannel[1]) + uint32_t(GP::EnableChannel[3]) + uint32_t(CondPreview.BW_Preview) +
           uint32_t(UndoMaster::UndoLevel);
    return int(Key);
}

uint32_t CondSampleColor(float f, uint32_t Surface, bool Grey) {
    // Not a number counts as 0, which leaves the surface colour as it is.
    f = f == f ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
    if (Grey) {
        // f 0.25 gives 63.75, cut to 63, so the word is 0x3F3F3F with a zero top byte.
        const uint32_t v = Byte(f * 255.0f);
        return v << 16 | v << 8 | v;
    }
    const float g = 1.0f - f;
    // The pen colour's components run blue, green, red; the word's bytes from the low one too.
    const float Pen[3] = {GP::Color.x, GP::Color.y, GP::Color.z};
    uint32_t Out = 0;
    for (int c = 0; c < 3; c++) {
        const float s = float((Surface >> (8 * c)) & 0xFFu);
        Out |= Byte(Pen[c] * 255.0f * f + s * g) << (8 * c);
    }
    // The top byte is blended like the colours, towards the specular degree. With channel 3 off
    // the target is 0: f 0.25 over a surface value of 200 gives 150.
    const float Spec = GP::EnableChannel[3] ? 255.0f * std::min(1.0f, GP::SpecularDegree) : 0.0f;
    return Out | Byte(f * Spec + g * float(Surface >> 24)) << 24;
}

void CondArrow(const Rct &R, float &x0, float &y0, float &x1, float &y1) {
    y0 = float(PenInterface::MenuHeight);
    y1 = R.y - 16;
    // The arrow leaves from the side of the DependX..DependX1 span that faces the window. With 400
    // and 500 and a window at x 100, 200 wide, the middle 450 lies right of the centre 200, so it
    // runs from 400 to the window's right edge at 300.
    if (float(DependX + DependX1) / 2 > R.x + R.w / 2) {
        x0 = float(DependX);
        x1 = R.x + R.w;
    } else {
        x0 = float(DependX1);
        x1 = R.x;
    }
}

float DistanceToSegment(float px, float py, float x0, float y0, float x1, float y1) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float L2 = dx * dx + dy * dy;
    // t is the place of the nearest point along the segment, clamped to its ends. For (0, 0)-(10,
    // 0) and the point (13, 4), 1.3 becomes 1 and the distance is 5. A segment without length uses
    // its start.
    float t = L2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / L2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

void PenInterface::CreateConditionsPreview() {
    const Rct vp = IRS->GetViewPort();
    BaseWidget *w = CreatePopUpWindow("CONDITIONS", "CONDITIONS", Rct{-vp.w / 2, vp.h / 2 - 80, 200, 200}, true, 64,
                                      1000, 64, 1000, false, true, true);
    ConditionsPreview = w;
    BaseWidget::AddImportantWidget(&ConditionsPreview);
    w->Color = AppOptions::InterfaceColor;
    w->KillCallback(WM_LeftDown);
    w->KillCallback(WM_LeftUp);
    w->AddCallback(WM_Draw, Call(&DrawConditionsPreview), false);

    DrawTexRect *Mode = new DrawTexRect;
    const int Icons = GetNaviIcons();
    if (Icons >= 0) {
        Mode->SetIcon(Icons, 5, 4, 4);
    }
    panels::Place(Mode, -2, -20, 18, 18);
    const uint32_t Font = AppOptions::HeadersFontColor;
    // The second colour is the header font colour with its top byte replaced by B0: 0xFF202020
    // gives 0xB0202020.
    Mode->AddCallback(WM_Draw, Call(&PenInterface::ShowMouseOver, int(Font), int((Font & 0xFFFFFFu) | 0xB0000000u)),
                      false);
    Mode->AddCallback(WM_LeftDown, Call(&ToggleCondPreview), true);
    Mode->CursorKind = 0;
    w->AddSubWidget(Mode);
}

bool PenInterface::ToggleCondPreview() {
    CondPreview.BW_Preview = !CondPreview.BW_Preview;
    // The press is used up here; otherwise DrawConditionsPreview could take the same press as a
    // click on the arrow.
    Widgets::lPressed = false;
    return true;
}

bool PenInterface::DrawConditionsPreview() {
    const BaseWidget *w = BaseWidget::CurrentWidget;
    if (w == nullptr) {
        return false;
    }
    CondPreviewState &S = CondPreview;
    const Rct R{w->ScreenX, w->ScreenY, w->Width - 1, w->Height - 1};
    if (S.DrawL) {
        float x0, y0, x1, y1;
        CondArrow(R, x0, y0, x1, y1);
        const uint32_t c = (AppOptions::InterfaceColor & 0xFFFFFFu) | 0x80000000u;
        DrawThickArrow(x0, y0, x1, y1, c, c, 4);
        const float mx = float(Widgets::MouseX), my = float(Widgets::MouseY);
        // Within 5 pixels of the arrow a red cross appears at the cursor, and a press there puts
        // the arrow away.
        if (DistanceToSegment(mx, my, x0, y0, x1, y1) < 5) {
            DrawThickLine(mx - 6, my - 6, mx + 6, my + 6, 0xFFFF0000u, 0xFFFF0000u, 3);
            DrawThickLine(mx - 6, my + 6, mx + 6, my - 6, 0xFFFF0000u, 0xFFFF0000u, 3);
            if (Widgets::lPressed) {
                S.DrawL = false;
            }
        }
        rsFlush();
    }
    // A window this low has no room for a patch, so nothing is sampled or timed.
    if (R.h <= 4) {
        return false;
    }
    const int Now = cPanel_Hooks::NowMs();
    const comms::cViewer *Viewer = GetViewer();
    // Stays all zero without a viewer, so a missing viewer compares equal from draw to draw and
    // does not keep restarting the rest time.
    float M[16] = {};
    if (Viewer != nullptr) {
        static_assert(sizeof(Viewer->m_ViewProjection) == sizeof M, "a 4 x 4 float matrix");
        std::memcpy(M, &Viewer->m_ViewProjection, sizeof M);
    }
    const float Rect[4] = {R.x, R.y, R.w, R.h};
    if (std::memcmp(M, S.PrevWVPTM1, sizeof M) != 0 || std::memcmp(Rect, S.PrevPvRect1, sizeof Rect) != 0) {
        S.NeedRemakeFP = true;
        // Each change restarts the wait, so a steady camera move or window drag puts the rebuild
        // off until it ends.
        S.LastLocalChangeTime = Now;
    }
    std::memcpy(S.PrevWVPTM1, M, sizeof M);
    std::memcpy(S.PrevPvRect1, Rect, sizeof Rect);
    // Differences of a wrapping clock.
    const int Rest = int(uint32_t(Now) - uint32_t(S.LastLocalChangeTime));
    if (S.First || (S.NeedRemakeFP && Rest >= RestMs)) {
        S.NeedRemakeFP = S.First = false;
        // Forgets the last key so that the fresh samples, which still hold surface colours, get
        // coloured below.
        S.HS = 0;
        const int Area[4] = {int(R.x), int(R.y), int(R.w), int(R.h)};
        CPreview.CreateFromViewport(Area);
        S.Rebuilds++;
        DynArray<uint32_t> &Surface = SurfaceColors();
        Surface.Free();
        // Copied before Recolour runs, since that overwrites the samples' own colours.
        for (int i = 0; i < CPreview.Samples.Count(); i++) {
            Surface.Add(CPreview.Samples[i].Color);
        }
        // The flag was cleared before sampling; if it is set again, another rebuild was asked for
        // meanwhile and this patch is not coloured.
        if (S.NeedRemakeFP) {
            return false;
        }
    }
    if (Rest < RestMs) {
        return false;
    }
    const bool Over = (w->Flags & WidgetMouseOver) != 0;
    const int Key = CondColouringKey();
    if (Key != S.HS || CPreview.Samples.Count() == 0) {
        S.HS = Key;
        Recolour();
    }
    // The patch is left out while the mouse is over the window, which leaves the view beneath it
    // visible.
    if (!Over) {
        CPreview.Render(int(R.x), int(R.y));
    }
    return false;
}
