/*
 * Gathers debug shapes in global lists and draws them over the scene. The Add functions append to
 * the lists and DrawDbgPoints draws what it finds there; entries stay from frame to frame, and
 * Escape held while a list is drawn empties it. Colours sit in separate lists matched by index, so
 * a shape and its colour must be added and cleared together. The remaining functions draw at once
 * without the lists: measuring lines, the polynomial background's base points, a slice of volume
 * values and a temporary mesh. DebugOverlay_InstallHooks connects the voxel services to the lists.
 */
#include "app/MC/tools/DebugOverlay.h"

#include "app/MC/voxel/VolumeCell.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/MC/tools/VoxLayerIO.h"
#include "app/MC/tools/VoxLayerOps.h"
#include "app/MC/tools/PolynomeBackground.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/MultilineText.h"
#include "app/ui/UniText.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec4.h"
#include "comms/render/cRender.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cViewer.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

using comms::cList;
using comms::cVec3;

cList<cVec3> DbgPoints;
cList<uint32_t> DbgPointsColors;
cList<cVec3> DbgScreenPoints;
cList<uint32_t> DbgScreenPointsColors;
// Two consecutive entries form one line, and DbgColor holds a colour for each end.
cList<cVec3> DbgLines;
cList<uint32_t> DbgColor;
cList<AABoundBox> DbgAABB;
cList<AABoundBox> DbgAABB2;
cList<uint32_t> DbgAABB2Color;
cList<DbgSphere> DbgSpheres;
cList<DbgCell> DbgCells;
// Owns its entries, which AddDbgText allocates; they are removed through DeleteNumbers, as Clear
// alone would leak them.
cList<DbgNumber *> DbgNumbers;

namespace {

constexpr int VkEscape = 27;

// A colour list shorter than its shapes gives the default colour instead of a read past the end.
uint32_t ColorAt(const cList<uint32_t> &Colors, int i) { return i < Colors.Count() ? Colors[i] : DbgDefaultColor; }

void DeleteNumbers() {
    for (int i = 0; i < DbgNumbers.Count(); i++) {
        delete DbgNumbers[i];
    }
    DbgNumbers.Clear();
}

// Distance in screen units between two world points, with the depth left out.
float ScreenDistance(const cVec3 &a, const cVec3 &b) {
    cVec3 sa = a, sb = b;
    WorldToScreenSpace(sa);
    WorldToScreenSpace(sb);
    return std::hypot(sa.x - sb.x, sa.y - sb.y);
}

bool FinitePositive(float v) { return std::isfinite(v) && v > 0.0f; }

// Plain colour: the batch's own shader tints by whatever texture is bound.
void UseSolidShader() {
    // Static, so the shader ID is kept between calls instead of being looked up for each batch.
    static comms::cRenderCachedID ID;
    const int Solid = ID.Get([] {
        return IRS->GetShaderID("SolidUI", comms::cVertex::PositionColoredTextured2::FormatID, "#define SCREEN_SPACE");
    });
    ::rsRestoreShader();
    // At -1 there is no such shader, and the one just restored stays in use.
    if (Solid != -1) {
        ::rsSetShader(Solid);
    }
}

// Screen positions here run downward from the viewport's top; the batch's rectangles upward.
float Upward(float y) { return IRS->GetViewPort().h - y; }

} // namespace

void AddDbgPoint(const cVec3 &p, uint32_t Color) {
    DbgPoints.Add(p);
    DbgPointsColors.Add(Color);
}

void AddDbgScreenPoint(float x, float y, uint32_t Color) {
    DbgScreenPoints.Add(cVec3(x, y, 0.0f));
    DbgScreenPointsColors.Add(Color);
}

void AddDbgLine(const cVec3 &a, const cVec3 &b, uint32_t ColorA, uint32_t ColorB) {
    DbgLines.Add(a);
    DbgLines.Add(b);
    DbgColor.Add(ColorA);
    DbgColor.Add(ColorB);
}

void AddDbgAABB(const AABoundBox &Box) { DbgAABB.Add(Box); }

void AddDbgAABB2(const AABoundBox &Box, uint32_t Color) {
    DbgAABB2.Add(Box);
    DbgAABB2Color.Add(Color);
}

void AddDbgSphere(const cVec3 &Centre, float Radius, uint32_t Color) { DbgSpheres.Add(DbgSphere{Centre, Radius, Color}); }

void AddDbgCircle(const cVec3 &Centre, const cVec3 &Normal, float Radius, uint32_t Color, int n) {
    if (n < 1) {
        return;
    }
    // Needs a direction across the normal. Near the X axis the product gets too short to trust, so
    // Y is used instead: a normal of (1, 0, 0) gives zero with X but a full-length vector with Y.
    // The threshold presumes a normal of about unit length.
    cVec3 u = cVec3::Cross(Normal, cVec3::AxisX);
    if (u.Length() < 0.1f) {
        u = cVec3::Cross(Normal, cVec3::AxisY);
    }
    u = cVec3::Normalize(u);
    const cVec3 v = cVec3::Normalize(cVec3::Cross(Normal, u));
    cVec3 Prev;
    // Visits n + 1 points for n lines; with n at 4 the angles are 0, 90, 180, 270 and 0 degrees.
    for (int k = 0; k <= n; k++) {
        // The last point is the first again, exactly, so the circle closes.
        const double t = k == n ? 0.0 : 2.0 * M_PI * k / n;
        const cVec3 p = Centre + (u * float(std::cos(t)) + v * float(std::sin(t))) * Radius;
        if (k >= 1) {
            AddDbgLine(Prev, p, Color, Color);
        }
        Prev = p;
    }
}

void AddDbgCell(int i, int j, int k) { DbgCells.Add(DbgCell{i, j, k}); }

void AddDbgText(const cVec3 &p, uint32_t Color, const char *Format, ...) {
    char Text[4096];
    va_list Args;
    va_start(Args, Format);
    // Bounded by the buffer: longer text is cut to 4095 characters and still terminated.
    std::vsnprintf(Text, sizeof(Text), Format, Args);
    va_end(Args);
    auto *n = new DbgNumber;
    n->x = p.x;
    n->y = p.y;
    n->z = p.z;
    n->_str = Text;
    n->Color = Color;
    const int w = GetUStrWidth(Text);
    // Width has 16 bits, so a negative measure becomes 0 and 70000 becomes 65535 instead of
    // wrapping around.
    n->Width = uint16_t(w < 0 ? 0 : (w > 65535 ? 65535 : w));
    n->Height = 12;
    DbgNumbers.Add(n);
}

void AddDbgNumber(const cVec3 &p, int Value, uint32_t Color) { AddDbgText(p, Color, "%d", Value); }

void ClearDbg() {
    DbgLines.Clear();
    DbgColor.Clear();
    DbgPoints.Clear();
    DbgPointsColors.Clear();
    DbgScreenPoints.Clear();
    DbgScreenPointsColors.Clear();
    // The labels are heap objects and have to be deleted, not just dropped from the list.
    DeleteNumbers();
    DbgAABB.Clear();
    DbgAABB2.Clear();
    DbgAABB2Color.Clear();
    DbgSpheres.Clear();
}

void DrawDbgPoints() {
    // Read once, so all the lists below see the same key state. Each is drawn one last time before
    // it is emptied.
    const bool Esc = _KEY(VkEscape) != 0;
    if (DbgPoints.Count() > 0) {
        ::rsEnableZ(false);
        UseSolidShader();
        // All large squares come before all small ones. With the depth test off, later drawing
        // covers earlier, so the centre of a point stays visible under a neighbour's large square.
        for (int Size : {5, 1}) {
            for (int i = 0; i < DbgPoints.Count(); i++) {
                // The undivided depth: divided by w, a point behind the eye comes out positive too.
                cVec3 s = DbgPoints[i];
                WorldToScreenSpace(s);
                if (s.z > 0.0f) {
                    ::rsRect(s.x, Upward(s.y), float(Size), ColorAt(DbgPointsColors, i));
                }
            }
            ::rsFlush();
        }
        ::rsRestoreShader();
        if (Esc) {
            DbgPoints.Clear();
            DbgPointsColors.Clear();
        }
    }
    if (DbgAABB.Count() > 0) {
        ::rsEnableZ(true);
        for (int i = 0; i < DbgAABB.Count(); i++) {
            DrawAABB(DbgAABB[i]);
        }
        ::rsFlush();
        if (Esc) {
            DbgAABB.Clear();
        }
    }
    if (DbgAABB2.Count() > 0) {
        ::rsEnableZ(true);
        for (int i = 0; i < DbgAABB2.Count(); i++) {
            DrawAABB2(DbgAABB2[i], ColorAt(DbgAABB2Color, i));
        }
        ::rsFlush();
        if (Esc) {
            DbgAABB2.Clear();
            DbgAABB2Color.Clear();
        }
    }
    if (DbgSpheres.Count() > 0) {
        ::rsEnableZ(true);
        for (int i = 0; i < DbgSpheres.Count(); i++) {
            const DbgSphere &s = DbgSpheres[i];
            DrawCoolSphere(s.Centre, s.Radius, s.Color, s.Radius > 8.0f);
        }
        ::rsFlush();
        if (Esc) {
            DbgSpheres.Clear();
        }
    }
    if (DbgScreenPoints.Count() > 0) {
        ::rsEnableZ(false);
        UseSolidShader();
        for (int i = 0; i < DbgScreenPoints.Count(); i++) {
            ::rsRect(DbgScreenPoints[i].x, Upward(DbgScreenPoints[i].y), 7.0f, ColorAt(DbgScreenPointsColors, i));
        }
        ::rsFlush();
        ::rsRestoreShader();
        if (Esc) {
            DbgScreenPoints.Clear();
            DbgScreenPointsColors.Clear();
        }
    }
    if (DbgLines.Count() > 0) {
        ::rsRestoreShader();
        ::rsEnableZ(true);
        // The i + 1 test skips a last end point that has no partner.
        for (int i = 0; i + 1 < DbgLines.Count(); i += 2) {
            ::rsLine(DbgLines[i], DbgLines[i + 1], ColorAt(DbgColor, i), ColorAt(DbgColor, i + 1));
        }
        ::rsFlush();
        if (Esc) {
            DbgLines.Clear();
            DbgColor.Clear();
        }
    }
    if (DbgCells.Count() > 0) {
        ::rsEnableZ(true);
        // Cell indices become world positions through the volume's scale: cell 2 at scale 0.5
        // spans 1 to 1.5 along its axis. Without a current volume a cell is one unit wide.
        const float e = CurVObj != nullptr ? CurVObj->Scale : 1.0f;
        for (int i = 0; i < DbgCells.Count(); i++) {
            const DbgCell &c = DbgCells[i];
            DrawAABB(AABoundBox{cVec3(c.i * e, c.j * e, c.k * e), cVec3((c.i + 1) * e, (c.j + 1) * e, (c.k + 1) * e)});
        }
        ::rsFlush();
        if (Esc) {
            DbgCells.Clear();
        }
    }
    // Labels show just while Ctrl and Alt are held, and the Escape test for them lies inside this
    // block too.
    if (DbgNumbers.Count() > 0 && _CTRL() && _ALT()) {
        ::rsEnableZ(false);
        for (int i = 0; i < DbgNumbers.Count(); i++) {
            const DbgNumber &n = *DbgNumbers[i];
            cVec3 s(n.x, n.y, n.z);
            WorldToScreenSpace(s);
            // Drops labels behind the eye; the negated form also drops a NaN depth.
            if (!(s.z > 0.0f)) {
                continue;
            }
            // Centres the label on the projected point. The halves are integer divisions, so a
            // width of 25 shifts it by 12.
            const float x = s.x - n.Width / 2, y = s.y - n.Height / 2;
            UseSolidShader();
            ::rsRect(Rct{x - 1, Upward(y + float(n.Height) + 2), float(n.Width) + 2, float(n.Height) + 2}, 0.0f,
                     0xb0000000);
            ::rsFlush();
            ::rsRestoreShader();
            int w = 0;
            DrawMultilineText(int(x), int(y - 1), n._str.ToCharPtr(), 12, n.Color, w, 100000, 0, true);
            // Flushed per label, so the dark backing of the next label does not end up beneath
            // this text.
            FlushUText();
        }
        if (Esc) {
            DeleteNumbers();
        }
    }
}

void DrawPt3D(const cVec3 &p, uint32_t Color) {
    cVec3 s = p;
    WorldToScreenSpace(s);
    UseSolidShader();
    ::rsRect(s.x, Upward(s.y), 3.0f, Color);
    ::rsFlush();
    ::rsRestoreShader();
}

// Picks a power of ten as tick spacing for a length g and returns how many whole steps fit. A g of
// 250 ends at 2.5 with Step 100, giving 2 ticks; a g of 0.35 becomes 3.5 with Step 0.1, giving 3,
// provided that a full unit covers more than 60 pixels.
int DbgMeasTicks(float g, float &Step, const std::function<float(float)> &StepPixels) {
    Step = 1.0f;
    if (!FinitePositive(g)) {
        return 0;
    }
    // Bounded: a float halves its exponent range in well under 100 decades.
    for (int Guard = 0; g < 1.0f && Guard < 64; Guard++) {
        // Finer steps are taken just while the present one is wider than 60 pixels. Stopping here
        // leaves g below 1, so the result is 0 and no ticks are drawn.
        if (!(StepPixels(Step) > 60.0f)) {
            break;
        }
        g *= 10.0f;
        Step /= 10.0f;
    }
    // Strictly greater, so a length of exactly 10 keeps its step and gets 10 ticks.
    for (int Guard = 0; g > 10.0f && Guard < 64; Guard++) {
        g /= 10.0f;
        Step *= 10.0f;
    }
    return int(std::floor(g));
}

void DrawMeasLine(const cVec3 &a, const cVec3 &b, uint32_t LineColor, uint32_t TickColor, bool ZTest) {
    ::rsEnableZ(ZTest);
    ::rsLine(a, b, LineColor);
    ::rsFlush();
    const float m = GeneralPen::MeasureScale;
    const float Len = (b - a).Length();
    // The line itself is already drawn; a zero length or an unusable scale just leaves out the
    // ticks and avoids the divisions by Len and m below.
    if (!FinitePositive(m) || !FinitePositive(Len)) {
        return;
    }
    const cVec3 d = (b - a) / Len;
    float l = 1.0f;
    // m converts world length to measuring units, so a step is divided by m to get back to world
    // length before it is measured on screen.
    const int n = DbgMeasTicks(Len * m, l, [&](float Step) { return ScreenDistance(a, a + d * (Step / m)); });
    if (n <= 0) {
        return;
    }
    const comms::cViewer *v = GetViewer();
    const cVec3 Forward = v != nullptr ? v->m_Forward : cVec3::AxisNegZ;
    const cVec3 Up = v != nullptr ? v->m_Up : cVec3::AxisY;
    // Perpendicular to both the line and the view direction, so the ticks lie across the line as
    // seen on screen.
    const cVec3 t = cVec3::Normalize(cVec3::Cross(d, Forward));
    const float Probe = l * 0.1f / m;
    const float Pixels = ScreenDistance(a, a + Up * Probe);
    // Gives each tick about 4 pixels to either side at any zoom. If a probe of 0.1 covers 20
    // pixels, h is 0.02. The scale is measured at a and used for the whole line; a probe with no
    // visible size gives ticks of zero length.
    const float h = Pixels > 0.0f ? 4.0f * Probe / Pixels : 0.0f;
    // Starts at 1, so the start point gets no tick.
    for (int k = 1; k <= n; k++) {
        const cVec3 p = a + d * (l * k / m);
        ::rsLine(p - t * h, p + t * h, TickColor);
    }
    ::rsFlush();
}

void RenderPickBasePoint() {
    PBG.CreatePolynome(comms::cMat4::Identity);
    if (!PBG.UsePolynome && !PBG.EditMode) {
        return;
    }
    int Lit = PBG.GetHighlightIndex();
    bool Dragging = false;
    if (PBG.DragIndex >= 0 && PBG.DragIndex < PBG.BasePoints.Count()) {
        // The dragged point takes the highlight over from the one reported by GetHighlightIndex.
        Lit = PBG.DragIndex;
        if (Widgets::rPressed) {
            PBG.BasePoints[PBG.DragIndex] = PMS.LastPick.Point;
            // Refresh is raised before CreatePolynome runs again below, so the surface drawn in
            // this frame can follow the moved point.
            PBG.Refresh = true;
            Dragging = true;
        } else {
            // Once rPressed is off, the drag is over and the point stays where it was last put.
            PBG.DragIndex = -1;
        }
    }
    if (Dragging || PBG.EditMode) {
        PBG.CreatePolynome(comms::cMat4::Identity);
        // Faint where it is hidden, stronger where it is in front.
        ::rsEnableZ(false);
        PBG.DrawSurf(1.1f, 35, 0x3000FF00u);
        ::rsEnableZ(true);
        PBG.DrawSurf(1.1f, 35, 0x80FF0000u);
    }
    static const unsigned PointColours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                             0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u};
    for (int i = 0; i < PBG.BasePoints.Count(); i++) {
        // The highlighted point is white; the others cycle through six colours, so the seventh has
        // the colour of the first.
        DrawCoolScreenSphere(PBG.BasePoints[i], 6, i == Lit ? 0xFFFFFFFFu : PointColours[i % 6]);
    }
    ::rsFlush();
}

void DrawIsoLine() {}

void DrawGridIn3D() {
    if (CurVObj == nullptr) {
        return;
    }
    // One cache serves all 256 samples of the slice, which lies in the plane x = 0.
    VOCellCash Cache;
    for (int y = -8; y <= 7; y++) {
        for (int z = -8; z <= 7; z++) {
            const int Value = CurVObj->GetPreciseValue(0, y, z, Cache, false);
            // Bits 8 to 15 of the value become the red channel: 0x8000 gives 0xff800000.
            const uint32_t c = 0xff000000u | ((uint32_t(Value >> 8) & 0xffu) << 16);
            DrawCoolSphere(cVec3(0.0f, float(y), float(z)), 0.25f, c, true);
        }
    }
}

void DrawTempCurvMesh() {
    if (TempCurvMesh == nullptr) {
        return;
    }
    ::rsEnableZ(true);
    // Rebuilt on each call, so instances do not pile up over the frames.
    TempCurvMeshInstances.Clear();
    // Nine copies in a row along Y, 50 times cuimp.StepY apart.
    for (int o = -200; o <= 200; o += 50) {
        // Scaled first and moved second, so the offset is not enlarged by the factor 50.
        TempCurvMeshInstances.Add(comms::cMat4::Scaling(50.0f) *
                                  comms::cMat4::Translation(0.0f, float(o) * cuimp.StepY, 0.0f));
    }
    const int Shader = TempCurvMesh->getShader();
    if (Shader != -1) {
        // The variables go to the bound shader.
        IRS->SetShader(Shader);
    }
    SetShaderDefaults(Shader, 1.0f);
    if (Shader != -1) {
        const int Var = IRS->GetShaderVarID(Shader, "Color");
        // The shader may have no such variable; then its colour is left as it is.
        if (Var != -1) {
            IRS->SetShaderVar(Shader, Var, comms::cVec4(0.5f, 0.5f, 0.5f, 1.0f));
        }
    }
    for (int i = 0; i < TempCurvMeshInstances.Count(); i++) {
        comms::cRender::SetWorldMatrix(TempCurvMeshInstances[i]);
        TempCurvMesh->render();
    }
    // Puts the world matrix back, as later drawing would otherwise be scaled and shifted like the
    // last copy.
    comms::cRender::SetWorldMatrix(comms::cMat4::Identity);
}

void DebugOverlay_InstallHooks() {
    // Hooks let the voxel code reach the overlay through its service table, without depending on
    // this tool code.
    cVoxel_Services::ClearDbg = ClearDbg;
    cVoxel_Services::AddDbgPoint = [](const cVec3 &p, unsigned int Color) { AddDbgPoint(p, Color); };
}
