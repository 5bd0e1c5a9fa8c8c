#include "app/shell/Grid2D.h"

#include "app/options/AppOptions.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/ui/KeyState.h"
#include "comms/core/cVec3.h"

#include <algorithm>
#include <climits>
#include <cmath>

using comms::cMat3;
using comms::cVec2;
using comms::cVec3;

float Grid_trX = 0, Grid_trY = 0, Grid_Scale = 1, Grid_Angle = 0, Grid_AngleD = 0;
cMat3 Grid_M, Grid_Mi;

namespace {

// A scale of 0 leaves no inverse; the sign (a mirrored grid) is kept.
float KeptScale(float s) {
    if (!std::isfinite(s)) {
        return 1.0f;
    }
    if (std::fabs(s) < MinGridScale) {
        return s < 0.0f ? -MinGridScale : MinGridScale;
    }
    return s;
}

int Truncated(float v) {
    if (!(v == v)) {
        return 0;
    }
    return int(std::clamp(double(v), double(INT_MIN / 2), double(INT_MAX / 2)));
}

} // namespace

void CreateGridMatrix() {
    Grid_Scale = KeptScale(Grid_Scale);
    const float s = std::sin(Grid_AngleD), c = std::cos(Grid_AngleD);
    const float SG = Grid_Scale * float(AppOptions::Grid2DSize);
    Grid_M = cMat3(c * SG, -s * SG, 0, s * SG, c * SG, 0, Grid_trX, Grid_trY, 1);
    if (!cMat3::Invert(Grid_M, &Grid_Mi)) {
        Grid_Mi = cMat3::Identity;
    }
}

cVec2 GetGridPoint(const cVec2 &ij) {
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
    int i0 = 10000000, j0 = 10000000, i1 = -10000000, j1 = -10000000;
    for (const cVec2 &Corner : {cVec2(vp.x, vp.y), cVec2(vp.x + vp.w, vp.y), cVec2(vp.x, vp.y + vp.h),
                                cVec2(vp.x + vp.w, vp.y + vp.h)}) {
        const cVec2 g = GetGridIdxs(Corner);
        i0 = std::min(i0, Truncated(g.x));
        j0 = std::min(j0, Truncated(g.y));
        i1 = std::max(i1, Truncated(g.x));
        j1 = std::max(j1, Truncated(g.y));
    }
    i1 = std::min(i1 + 1, i0 + MaxGridLines - 1);
    j1 = std::min(j1 + 1, j0 + MaxGridLines - 1);
    ::rsRestoreShader();
    const uint32_t Main = AppOptions::Grid2DColor & 0x80FFFFFFu, SubColor = AppOptions::Grid2DColor & 0x40FFFFFFu;
    const int Sub = std::max(0, AppOptions::Grid2DSub);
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
    if (AppOptions::Grid2DSize <= 0 || !AppOptions::ShowGrid2D) {
        return;
    }
    CreateGridMatrix();
    cVec2 g = GetGridIdxs(Point);
    const float Cell = std::fabs(float(AppOptions::Grid2DSize) * Grid_Scale);
    const float h = std::min(Cell / 2.5f, 20.0f) / Cell;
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
    Grid_Angle += Amount;
    if (_KEY(16)) {
        Grid_AngleD = std::floor(Grid_Angle / 3.1415927f * 8.0f + 0.5f) * 0.3926991f;
    } else {
        Grid_AngleD = Grid_Angle;
    }
}

void GridNavyCtl::tex_translate(float dx, float dy) {
    Grid_trX -= dx;
    Grid_trY += dy;
}

void GridNavyCtl::tex_scale(float, float, float sx, float) { Grid_Scale = KeptScale(Grid_Scale * sx); }

void GridNavyCtl::tex_reset() {
    Grid_trX = Grid_trY = 0;
    Grid_Scale = 1;
    Grid_Angle = Grid_AngleD = 0;
}

void Grid2D_InstallHooks() {
    UiKeyHooks::SnapGrid2D = [] { return AppOptions::SnapGrid2D && AppOptions::ShowGrid2D; };
    UiKeyHooks::SnapOriginalVerts = [] { return AppOptions::SnapOriginalVerts; };
    UiKeyHooks::SnapToGrid = SnapToGrid;
}
