/*
 * Keeps a screen grid as an offset, an angle and a scale, from which CreateGridMatrix derives a
 * matrix to the screen and its inverse. Drawing and snapping rebuild both first and then convert
 * points with them, so navigator drags and typed values need only change the plain numbers.
 * Separate code snaps world points to the 3D grid and screen points to base-mesh vertices. The
 * navigator is a frame whose draw callbacks place it, size it and show its labels.
 * Grid2D_InstallHooks connects the snapping and the navigator's builder to the rest of the
 * program.
 */
#include "app/shell/Grid2D.h"

#include "app/options/AppOptions.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/ui/KeyState.h"
#include "app/core/ToFloat.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/WBaseCallback.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/DockSpace.h"
#include "app/ui/InputText.h"
#include "app/ui/TextManager.h"
#include "comms/platform/cLog.h"
#include "comms/core/cVec3.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

using comms::cMat3;
using comms::cVec2;
using comms::cVec3;

// Grid_Angle is the unrounded sum of the drags, and Grid_AngleD is the angle the matrix uses. They
// differ while turning snaps to steps.
float Grid_trX = 0, Grid_trY = 0, Grid_Scale = 1, Grid_Angle = 0, Grid_AngleD = 0;
cMat3 Grid_M, Grid_Mi;

namespace {

// A scale of 0 leaves no inverse; the sign (a mirrored grid) is kept.
float KeptScale(float s) {
    // An infinite or NaN scale falls back to 1. Below the limit of 0.015625, 0.001 becomes
    // 0.015625 and -0.001 becomes -0.015625.
    if (!std::isfinite(s)) {
        return 1.0f;
    }
    if (std::fabs(s) < MinGridScale) {
        return s < 0.0f ? -MinGridScale : MinGridScale;
    }
    return s;
}

// Converting a NaN or an out-of-range float to int is undefined, so NaN gives 0 and the rest is
// clamped. Half the int range leaves room for the additions DrawGrid makes to the result.
int Truncated(float v) {
    if (!(v == v)) {
        return 0;
    }
    return int(std::clamp(double(v), double(INT_MIN / 2), double(INT_MAX / 2)));
}

} // namespace

void CreateGridMatrix() {
    // Written back to the global, since other code can assign Grid_Scale directly.
    Grid_Scale = KeptScale(Grid_Scale);
    const float s = std::sin(Grid_AngleD), c = std::cos(Grid_AngleD);
    const float SG = Grid_Scale * float(AppOptions::Grid2DSize);
    // Points are row vectors, so the offset sits in the third row. With a cell size of 32, a scale
    // of 2, no rotation and an offset of (10, 0), grid point (1, 0) lands at x = 64 + 10 = 74.
    Grid_M = cMat3(c * SG, -s * SG, 0, s * SG, c * SG, 0, Grid_trX, Grid_trY, 1);
    // A cell size of 0 makes the matrix singular; with the identity, GetGridIdxs then returns its
    // input instead of using a stale inverse.
    if (!cMat3::Invert(Grid_M, &Grid_Mi)) {
        Grid_Mi = cMat3::Identity;
    }
}

cVec2 GetGridPoint(const cVec2 &ij) {
    // The third component of 1 is what makes the offset row count.
    const cVec3 p = cVec3::Transform(cVec3(ij.x, ij.y, 1.0f), Grid_M);
    return cVec2(p.x, p.y);
}

cVec2 GetGridIdxs(const cVec2 &Screen) {
    const cVec3 p = cVec3::Transform(cVec3(Screen.x, Screen.y, 1.0f), Grid_Mi);
    return cVec2(p.x, p.y);
}

void DrawGrid() {
    CreateGridMatrix();
    if (AppOptions::Grid2DSize == 0) {
        return;
    }
    const Rct vp = InitVP;
    // The map to grid coordinates is affine, so its extremes over the viewport fall on the corners
    // at whatever angle the grid is turned.
    int i0 = 10000000, j0 = 10000000, i1 = -10000000, j1 = -10000000;
    for (const cVec2 &Corner : {cVec2(vp.x, vp.y), cVec2(vp.x + vp.w, vp.y), cVec2(vp.x, vp.y + vp.h),
                                cVec2(vp.x + vp.w, vp.y + vp.h)}) {
        const cVec2 g = GetGridIdxs(Corner);
        i0 = std::min(i0, Truncated(g.x));
        j0 = std::min(j0, Truncated(g.y));
        i1 = std::max(i1, Truncated(g.x));
        j1 = std::max(j1, Truncated(g.y));
    }
    // One more line makes up for the truncation at the far side. The cap then keeps a tiny cell
    // from producing an endless loop: the range holds at most 4096 main lines, counted from the
    // low end.
    i1 = std::min(i1 + 1, i0 + MaxGridLines - 1);
    j1 = std::min(j1 + 1, j0 + MaxGridLines - 1);
    ::rsRestoreShader();
    // The masks cut the alpha and leave the colour bytes as they are: an alpha of 0xFF becomes
    // 0x80 for main lines and 0x40 for subdivisions.
    const uint32_t Main = AppOptions::Grid2DColor & 0x80FFFFFFu, SubColor = AppOptions::Grid2DColor & 0x40FFFFFFu;
    const int Sub = std::max(0, AppOptions::Grid2DSub);
    // Sub lines divide a cell into Sub + 1 parts: 3 lines give a step of 0.25 and stand at 0.25,
    // 0.5 and 0.75.
    const float t = Sub > 0 ? 1.0f / float(Sub + 1) : 1.0f;
    auto Line = [](cVec2 a, cVec2 b, uint32_t Color) {
        const cVec2 p = GetGridPoint(a), q = GetGridPoint(b);
        // The batch's 2D lines run upward from the viewport's bottom.
        const float H = IRS->GetViewPort().h;
        ::rsLine(p.x, H - p.y, q.x, H - q.y, 0.0f, Color);
    };
    for (int i = i0; i <= i1; i++) {
        Line(cVec2(float(i), float(j0)), cVec2(float(i), float(j1)), Main);
        for (int l = 1; l <= Sub; l++) {
            Line(cVec2(i + l * t, float(j0)), cVec2(i + l * t, float(j1)), SubColor);
        }
    }
    for (int j = j0; j <= j1; j++) {
        Line(cVec2(float(i0), float(j)), cVec2(float(i1), float(j)), Main);
        for (int l = 1; l <= Sub; l++) {
            Line(cVec2(float(i0), j + l * t), cVec2(float(i1), j + l * t), SubColor);
        }
    }
    ::rsFlush(true, true, true, true);
}

void SnapToGrid(cVec2 &Point) {
    // Also keeps the division by Cell below valid: with a positive size and a clamped scale, Cell
    // cannot be 0.
    if (AppOptions::Grid2DSize <= 0 || !AppOptions::ShowGrid2D) {
        return;
    }
    CreateGridMatrix();
    cVec2 g = GetGridIdxs(Point);
    const float Cell = std::fabs(float(AppOptions::Grid2DSize) * Grid_Scale);
    // The reach as a fraction of a cell. A cell of 32 pixels gives 12.8 pixels, or 0.4; a cell of
    // 100 is held to 20 pixels, or 0.2. It stays below one half, so a coordinate is never near
    // both of its lines.
    const float h = std::min(Cell / 2.5f, 20.0f) / Cell;
    // The axes snap independently: a point near one line slides onto it, and a point near two
    // lands on their crossing. Because of floor, -0.1 has the fraction 0.9 and goes to 0.
    for (float *v : {&g.x, &g.y}) {
        const float Floor = std::floor(*v), f = *v - Floor;
        if (f < h) {
            *v = Floor;
        } else if (1.0f - f < h) {
            *v = Floor + 1.0f;
        }
    }
    Point = GetGridPoint(g);
}

GridNavyCtl GNC_;

void GridNavyCtl::tex_rotate(float, float, float Amount) {
    // The raw angle keeps growing even while steps are shown, so small drags add up instead of
    // being rounded away one by one.
    Grid_Angle += Amount;
    if (_KEY(16)) {
        // Rounds to the nearest multiple of pi/8: 0.5 radians is 1.27 steps, which gives one step,
        // 0.3927.
        Grid_AngleD = std::floor(Grid_Angle / 3.1415927f * 8.0f + 0.5f) * 0.3926991f;
    } else {
        Grid_AngleD = Grid_Angle;
    }
}

void GridNavyCtl::tex_translate(float dx, float dy) {
    // A positive dx moves the grid left and a positive dy moves it down the screen.
    Grid_trX -= dx;
    Grid_trY += dy;
}

// Only sx is used, for both directions, so cells stay square. The offset is untouched, so the grid
// grows or shrinks about its own origin.
void GridNavyCtl::tex_scale(float, float, float sx, float) { Grid_Scale = KeptScale(Grid_Scale * sx); }

void GridNavyCtl::tex_reset() {
    Grid_trX = Grid_trY = 0;
    Grid_Scale = 1;
    Grid_Angle = Grid_AngleD = 0;
}

void SnapToGrid3D(cVec3 &Point) {
    const float g = GeneralPen::VisibleGrid;
    // Without a usable step the rounding is skipped, but the point is still put on the surface
    // below.
    if (std::isfinite(g) && g > 0.0f) {
        for (float *v : {&Point.x, &Point.z}) {
            float u = *v / g;
            if (!std::isfinite(u)) {
                continue;
            }
            const float Floor = std::floor(u), f = u - Floor;
            // With a step of 10, 12 goes to 10, 17 goes to 20 and 15 stays. Both tests use the
            // fraction taken before u changes, so only one of them can apply.
            if (f < 0.33f) {
                u = Floor;
            }
            if (1.0f - f < 0.33f) {
                u = Floor + 1.0f;
            }
            *v = u * g;
        }
    }
    const float n = SurfaceModificator::LastNormal.y;
    // The direction along y takes its sign from the last normal; a normal with no y part counts as
    // upward.
    const cVec3 d(0.0f, n != 0.0f ? (n > 0.0f ? 1.0f : -1.0f) : 1.0f, 0.0f);
    // The pick keeps its face as a signed number, so it passes through an unsigned local, and the
    // value found there after the call is stored back.
    unsigned int Face = unsigned(PMS.LastPick.Face);
    Point = PMS.PutPointOnSurface(Point, d, Face, nullptr, false, false, true);
    PMS.LastPick.Face = int32_t(Face);
}

void SnapToOrivVerts(cVec2 &Point) {
    if (SurfaceModificator::NearFaces.Count() == 0 || !PMS.LastPick.Hit) {
        return;
    }
    const cVec3 Pick = PMS.LastPick.Point;
    bool Found = false;
    cVec3 Best;
    float BestD = 0;
    // The nearest vertex is chosen by distance in space from the picked point; the pixel distance
    // only decides afterwards whether that one is accepted.
    for (int k = 0; k < SurfaceModificator::NearFaces.Count(); k++) {
        const int Parent = PMS.GetParent(SurfaceModificator::NearFaces[k]);
        if (Parent < 0) {
            continue;
        }
        // The base mesh's own corners: after a subdivision the parent is a carcass face.
        hash_context c;
        PMS.CarcassCorners.start_scan(unsigned(Parent), c);
        while (unsigned int *e = PMS.CarcassCorners.next(c)) {
            if (*e >= unsigned(PMS.Corners.Count())) {
                continue;
            }
            const unsigned Pos = PMS.Corners[int(*e)].PosIndex;
            if (Pos >= unsigned(PMS.Positions.Count())) {
                continue;
            }
            // Scaled so that it can be compared with the pick point and projected to the screen.
            const cVec3 p = PMS.Positions[int(Pos)].Pos * PMS.ModelScale;
            const float d = (p - Pick).LengthSq();
            // The first candidate is taken unconditionally, and on equal distances the earlier one
            // stays.
            if (!Found || d < BestD) {
                Found = true;
                Best = p;
                BestD = d;
            }
        }
    }
    if (!Found) {
        return;
    }
    // The projection overwrites its argument, and Best is still needed in world space for the
    // pick.
    cVec3 s = Best;
    cPick_Services::WorldToScreenSpace(s);
    const float dx = s.x - Point.x, dy = s.y - Point.y;
    // Compares squares: offsets of 12 and 10 give 244, below 256, and snap. Otherwise both the
    // point and the pick stay as they were.
    if (dx * dx + dy * dy < 16.0f * 16.0f) {
        Point = cVec2(s.x, s.y);
        PMS.LastPick.Point = Best;
    }
}

namespace {

constexpr float Pi = 3.1415927f;

// Binds fixed arguments to a function, so that one function such as AssignRMsg can serve all four
// labels.
template <class F, class... A> wpcallback<PenInterface> *Call(F Function, A... Args) {
    return new wpcallback<PenInterface>(PenInterface::instance(), Function, Args...);
}

bool Over(const BaseWidget *w) { return w != nullptr && (w->Flags & WidgetMouseOver) != 0; }

// The tool panels' rule for the navigator's frame: below its top strip a shown label stays
// shown, so that the cursor can reach it.
bool ControlSubVis(int Offset, intptr_t Label) {
    // Must run as a callback of the frame, which is then the current widget; the label arrives as
    // an address in an integer.
    BaseWidget *n = BaseWidget::CurrentWidget, *l = reinterpret_cast<BaseWidget *>(Label);
    if (n == nullptr || l == nullptr) {
        return false;
    }
    const float x = float(Widgets::MouseX), y = float(Widgets::MouseY);
    // The present state is the default, and that is what holds a label open below the strip.
    // Leaving the frame hides it, and inside the strip only the 32 pixels from Offset show it.
    bool Show = (l->Flags & WidgetVisible) != 0;
    if (!Over(n)) {
        Show = false;
    } else if (y - n->ScreenY < 32.0f) {
        Show = x > n->ScreenX + float(Offset) && x < n->ScreenX + float(Offset) + 32.0f;
    }
    if (Show) {
        l->Flags |= uint32_t(WidgetVisible);
    } else {
        l->Flags &= ~uint32_t(WidgetVisible);
    }
    return false;
}

void Enter(int Index) {
    auto *Label = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget);
    char Text[512];
    GridValueText(Index, Text, sizeof Text);
    // The entry box opens just inside the label, or at a fixed place when the current widget is
    // not a text widget.
    const int x = Label != nullptr ? int(Label->ScreenX) + 64 : 64, y = Label != nullptr ? int(Label->ScreenY) + 8 : 8;
    if (InputText(x, y, Text, sizeof Text)) {
        SetGridValue(Index, ToFloat(Text));
    }
}

} // namespace

void GridValueText(int Index, char *Out, int Size) {
    float v = 0;
    switch (Index) {
    case 0: v = Grid_AngleD * 180.0f / Pi; break;
    case 1: v = Grid_trX; break;
    case 2: v = Grid_trY; break;
    // The size shown is in screen pixels: a cell size of 32 at a scale of 1.5 prints "48.0".
    default: v = float(AppOptions::Grid2DSize) * Grid_Scale; break;
    }
    std::snprintf(Out, size_t(Size), "%.01f", double(v));
}

bool SetGridValue(int Index, float Value) {
    if (!std::isfinite(Value)) {
        comms::cLog::Warning("Grid: the entered value is not a number; nothing changed");
        return false;
    }
    switch (Index) {
    // Both angles are set, so that the next drag continues from the entered value. Degrees become
    // radians: 90 is stored as about 1.571.
    case 0: Grid_AngleD = Grid_Angle = Value * Pi / 180.0f; return true;
    case 1: Grid_trX = Value; return true;
    case 2: Grid_trY = Value; return true;
    default:
        // A size of 0 would leave the grid without an inverse.
        if (!(Value > 0.0f) || AppOptions::Grid2DSize <= 0) {
            comms::cLog::Warning("Grid: the size must be above 0; nothing changed");
            return false;
        }
        // The cell size option stays as it is and the scale absorbs the change: 48 with an option
        // of 32 stores 1.5. An entry of 0.1 is held at the smallest scale, a cell of 0.5 pixels.
        Grid_Scale = KeptScale(Value / float(AppOptions::Grid2DSize));
        return true;
    }
}

// The label table in CreateGridNavigator takes functions without arguments, hence one for each
// index.
void EnterR() { Enter(0); }
void EnterX() { Enter(1); }
void EnterY() { Enter(2); }
void EnterS() { Enter(3); }

void SetGridHeight() {
    BaseWidget *n = PenInterface::GridNavy;
    if (n != nullptr) {
        // The labels end 44 pixels down (28 + 16), so only the taller frame has room for them.
        n->Height = Over(n) ? 48.0f : 32.0f;
    }
}

bool AssignRMsg(int Index) {
    auto *Label = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget);
    if (Label == nullptr) {
        return false;
    }
    static const char *const Keys[4] = {"gRotation", "x", "y", "gSize"};
    char Value[64], Text[160];
    GridValueText(Index, Value, sizeof Value);
    // The index is clamped for the key table only; GridValueText accepts other values and treats
    // them as the size.
    std::snprintf(Text, sizeof Text, "%s: %s", TextManager::GetText(Keys[std::clamp(Index, 0, 3)]), Value);
    Label->Text.Assign(Text);
    return false;
}

void PenInterface::SetGridNavyPos() {
    DockSpace *Free = DockSpace::EmptyDock;
    if (GridNavy == nullptr || !BaseWidget::IsLive(Free)) {
        return;
    }
    const float RootX = Root != nullptr ? Root->X : 0.0f;
    // Puts the right edges of navigator and free dock together. X is relative to Root, so the
    // root's own position is taken off: a dock at 200, 1000 wide, gives 1200 - 128 = 1072.
    GridNavy->X = Free->ScreenX + Free->Width - GridNavy->Width - RootX;
    GridNavy->Y = Free->ScreenY + 20.0f;
}

void PenInterface::CreateGridNavigator() {
    if (Root == nullptr) {
        return;
    }
    auto *Frame = new FrameWidget;
    Frame->Name.Assign("GridNavy");
    // Only a starting place: SetGridNavyPos moves the frame when it is drawn, provided the free
    // dock is live.
    Frame->X = 280.0f - Root->X;
    Frame->Y = float(MenuHeight + 20);
    Frame->Width = 128;
    Frame->Height = 32;
    Frame->Color = AppOptions::Grid2DColor;
    GridNavy = Frame;
    BaseWidget::AddImportantWidget(&GridNavy);
    const uint32_t Font = AppOptions::FontColor;
    // The font colour is a global option, so black is set just for building the navigator's
    // controls and the user's colour is put back afterwards.
    AppOptions::FontColor = 0xFF000000u;
    // An integer carries no type, so GNC_ is converted to its base class first and the number is a
    // NavyAcceptor address.
    CreateExtraNavy(Frame, 0, 0, 32, reinterpret_cast<intptr_t>(static_cast<NavyAcceptor *>(&GNC_)), "", "", "", "");
    AppOptions::FontColor = Font;
    Frame->AddCallback(WM_Draw, Call(&PenInterface::SetGridNavyPos), false);
    Frame->AddCallback(WM_Draw, Call(&SetGridHeight), false);
    // R and S span the full width. TX and TY share the offset 36, so they appear together, side by
    // side in two halves of 64.
    static const struct {
        const char *Name;
        float x, w;
        void (*Enter)();
        int Offset;
    } Labels[4] = {{"R", 0, 128, EnterR, 4}, {"TX", 0, 64, EnterX, 36}, {"TY", 64, 64, EnterY, 36}, {"S", 0, 128, EnterS, 68}};
    for (int i = 0; i < 4; i++) {
        auto *t = new TextWidget;
        t->Name.Assign(Labels[i].Name);
        t->X = Labels[i].x;
        t->Y = 28;
        t->Width = Labels[i].w;
        t->Height = 16;
        t->Flags &= ~uint32_t(WidgetVisible);
        t->TextColor = 0xFF000000u;
        t->SetHint("CLICK_TO_CHANGE");
        t->AddCallback(WM_Draw, Call(&AssignRMsg, i), false);
        t->AddCallback(WM_LeftDown, Call(Labels[i].Enter), false);
        Frame->AddSubWidget(t);
        // Added to the frame and not to the label, because ControlSubVis measures the cursor
        // against the current widget.
        Frame->AddCallback(WM_Draw, Call(&ControlSubVis, Labels[i].Offset, reinterpret_cast<intptr_t>(t)), false);
    }
    Root->AddSubWidget(Frame);
}

void Grid2D_InstallHooks() {
    // The options are read at the time of the call, so switching them needs no new installation.
    // Grid snapping also requires a visible grid; vertex snapping does not.
    UiKeyHooks::SnapGrid2D = [] { return AppOptions::SnapGrid2D && AppOptions::ShowGrid2D; };
    UiKeyHooks::SnapOriginalVerts = [] { return AppOptions::SnapOriginalVerts; };
    UiKeyHooks::SnapToGrid = SnapToGrid;
    UiKeyHooks::SnapToOrivVerts = SnapToOrivVerts;
    cPick_Services::Snap3D = [] { return AppOptions::ShowGrid && AppOptions::Snap3DGrid; };
    cPick_Services::SnapToGrid3D = SnapToGrid3D;
    cInterface_Services::CreateGridNavigator = PenInterface::CreateGridNavigator;
}
