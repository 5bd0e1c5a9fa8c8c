// Filling the stroke applicator's point lists from a region of the scene's paint mesh: a
// screen rectangle, a rectangle of the UV view, a box or a material and object; and the
// rectangle tests they use.
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/PickTables.h"
#include "app/tools/RectTests.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SelectionShapes.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"

#include <algorithm>
#include <cmath>

using comms::cVec2;
using comms::cVec3;

// ---- rectangle tests

bool RctOverlap(const Rct &a, const Rct &b) {
    // Two intervals meet when each starts no later than the other ends: 0 to 10 and 10 to 20 meet
    // at 10. A rectangle of zero size works as a point, and a NaN coordinate makes the test false.
    return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

// Projects the eight corners and tests the rectangle around them. That rectangle can be larger
// than the outline of the box, so a true result means a possible overlap, which suits a coarse
// test before the faces are examined.
bool ABInRct(const Rct &rect, const AABoundBox &Box, float Scale) {
    float MinX = 100000.0f, MinY = 100000.0f, MaxX = -100000.0f, MaxY = -100000.0f;
    for (int k = 0; k < 8; k++) {
        // The three low bits of k choose Max or Min per axis: k = 5 takes Max.x, Min.y, Max.z.
        cVec3 p((k & 1) ? Box.Max.x : Box.Min.x, (k & 2) ? Box.Max.y : Box.Min.y, (k & 4) ? Box.Max.z : Box.Min.z);
        p *= Scale;
        WorldToScreenSpace(p);
        MinX = std::min(MinX, p.x);
        MinY = std::min(MinY, p.y);
        MaxX = std::max(MaxX, p.x);
        MaxY = std::max(MaxY, p.y);
    }
    return RctOverlap(rect, Rct{MinX, MinY, MaxX - MinX, MaxY - MinY});
}

bool PointInRct(const Rct &rect, const cVec3 &p) {
    const cVec3 s = GetWorldToScreenSpace(p);
    return rect.Contains(s.x, s.y);
}

bool check_lines_intersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
    const double d1x = double(x2) - x1, d1y = double(y2) - y1;
    const double d2x = double(x3) - x4, d2y = double(y3) - y4;
    // Solves P1 + s (P2 - P1) = P3 + u (P4 - P3) by Cramer's rule; d2 points from P4 to P3 so that
    // both unknowns stay on one side. For (0, 0)-(2, 2) and (0, 2)-(2, 0), den is 8 and s and u
    // are both 0.5, so they cross.
    const double den = d1x * d2y - d2x * d1y;
    // Written as a negated comparison so that a NaN from bad input is rejected together with
    // parallel segments.
    if (!(std::fabs(den) >= 1e-7)) {
        return false;
    }
    const double s = (d2y * (double(x3) - x1) - d2x * (double(y3) - y1)) / den;
    const double u = (d1x * (double(y3) - y1) - d1y * (double(x3) - x1)) / den;
    return s >= 1e-6 && s <= 0.999999 && u >= 1e-6 && u <= 0.999999;
}

namespace {

// c moved by whole steps of Step while each step brings it closer to Target. A far centre
// first jumps by the rounded number of steps, so the walk stays short.
float StepTowards(float c, float Target, float Step) {
    // A zero step would make the division below infinite, and a value that is not finite has no
    // nearest tile, so c is returned as it came.
    if (!(Step != 0.0f) || !std::isfinite(Step) || !std::isfinite(c) || !std::isfinite(Target)) {
        return c;
    }
    // The jump stops one step short and leaves the final choice to the loops. From 0.2 towards 7.4
    // by 1, Jump is 7, c becomes 6.2, and the first loop adds one step to reach 7.2.
    const double Jump = std::nearbyint((double(Target) - c) / Step);
    if (std::fabs(Jump) > 2.0) {
        c = float(double(c) + (Jump - std::copysign(1.0, Jump)) * Step);
    }
    // The comparison is strict, so a tie between two tiles does not move c and the loops cannot
    // swing back and forth.
    while (std::fabs(c + Step - Target) < std::fabs(c - Target)) {
        c += Step;
    }
    while (std::fabs(c - Step - Target) < std::fabs(c - Target)) {
        c -= Step;
    }
    return c;
}

} // namespace

// Each axis is moved separately until the centres are as near as whole tiles allow. Closed
// intervals meet when their centres are no further apart than half the sum of their widths, so if
// any whole-tile shift overlaps, the nearest one does, and a single test after the move is enough.
bool TiledOverlap(Rct a, const Rct &b, float TileW, float TileH) {
    if (RctOverlap(a, b)) {
        return true;
    }
    const float cx = a.x + a.w / 2.0f, cy = a.y + a.h / 2.0f;
    a.x += StepTowards(cx, b.x + b.w / 2.0f, TileW) - cx;
    a.y += StepTowards(cy, b.y + b.h / 2.0f, TileH) - cy;
    return RctOverlap(a, b);
}

// ---- region picks

using SM = SurfaceModificator;

namespace {

// The added 100 keeps the count above zero for an empty mesh; 1000 faces give 600.
int FaceBuckets() { return PMS.Faces.Count() / 2 + 100; }

// The box pick's tables, kept with their storage between calls.
picktables::Tables<47351, 512> VolumeTables;

} // namespace

// Works in two stages: cells whose screen bounds miss the rectangle are skipped whole, then each
// visible face in the others is tested by the bounds of its own projected corners. As bounds stand
// in for the outline, a slanted face can be picked when the rectangle touches only an empty corner
// of them. When the last pick was in the UV view, the work goes to CreateRectPickUV instead.
void SurfaceModificator::CreateRectPick(Rct rect) {
    PolyMesh &m = PMS;
    if (m.LastPick.InUV) {
        CreateRectPickUV(rect);
        return;
    }
    picktables::ClearLists();
    picktables::Tables<1024, 512> T;
    T.Reset(FaceBuckets());
    if (m.Faces.Count() == 0) {
        return;
    }
    const float Scale = m.ModelScale;
    DynArray<unsigned int> Entries;
    hash_context cc;
    while (auto *Cell = m.CellBoxes.next_key(cc)) {
        if (!ABInRct(rect, Cell->value.Box, 1.0f)) {
            continue;
        }
        hash_context fc;
        m.CellFaces.start_scan(Cell->key, fc);
        while (const unsigned int *pf = m.CellFaces.next(fc)) {
            const unsigned int f = *pf;
            if (f >= unsigned(m.Faces.Count()) || !m.Faces[int(f)].Visible) {
                continue;
            }
            picktables::FaceEntries(m, f, Entries);
            float MinX = 10000.0f, MinY = 10000.0f, MaxX = -10000.0f, MaxY = -10000.0f;
            bool Valid = Entries.Count() > 1;
            // A single invalid corner drops the whole face, since bounds from the remaining ones
            // would be too small.
            for (int k = 1; k < Entries.Count() && Valid; k++) {
                Valid = picktables::CornerValid(m, Entries[k]);
                if (Valid) {
                    const cVec3 s = GetWorldToScreenSpace(m.Positions[int(m.Corners[int(Entries[k])].PosIndex)].Pos * Scale);
                    MinX = std::min(MinX, s.x);
                    MinY = std::min(MinY, s.y);
                    MaxX = std::max(MaxX, s.x);
                    MaxY = std::max(MaxY, s.y);
                }
            }
            if (Valid && RctOverlap(rect, Rct{MinX, MinY, MaxX - MinX, MaxY - MinY})) {
                T.TakeFace(m, f, Entries);
            }
        }
    }
    T.Finish();
    RebuildSelectionBuffers(true);
}

void SurfaceModificator::CreateRectPickUV(Rct rect) {
    PolyMesh &m = PMS;
    cVec2 a(rect.x, rect.y), b(rect.x + rect.w, rect.y + rect.h);
    cTool_Services::SToUV(a);
    cTool_Services::SToUV(b);
    // The conversion may turn the vertical axis over; without the swap the rectangle would have a
    // negative height and RctOverlap would fail.
    if (a.y > b.y) {
        std::swap(a.y, b.y);
    }
    const Rct S{a.x, a.y, b.x - a.x, b.y - a.y};
    picktables::ClearLists();
    picktables::Tables<20000, 512> T;
    T.Reset(std::min(FaceBuckets(), 20000));
    DynArray<unsigned int> Entries;
    picktables::EachGridFace(m, 64.0 * a.x, 64.0 * b.x, 64.0 * a.y, 64.0 * b.y, CurViewRT, [&](unsigned int f, FaceInfo &F) {
        picktables::FaceEntries(m, f, Entries);
        if (Entries.Count() < 2) {
            return;
        }
        cVec2 Lo(1e30f, 1e30f), Hi(-1e30f, -1e30f);
        for (int k = 0; k < Entries.Count(); k++) {
            if (Entries[k] >= unsigned(m.Corners.Count())) {
                return;
            }
            const cVec2 &uv = m.Corners[int(Entries[k])].UV;
            Lo = cVec2(std::min(Lo.x, uv.x), std::min(Lo.y, uv.y));
            Hi = cVec2(std::max(Hi.x, uv.x), std::max(Hi.y, uv.y));
        }
        // Only the low corner is wrapped, and the size still comes from Hi - Lo. With a reference
        // of 0.5, a face from 0.9 to 1.1 keeps its width of 0.2, whereas wrapping both ends would
        // put the high one at 0.1.
        cVec2 Ref = Lo;
        ConvToRefUV(Ref);
        // TempMark makes a face that the grid reports more than once count once. The marks must be
        // cleared after the walk, or the next pick would pass over these faces.
        if (F.TempMark == 0 && TiledOverlap(Rct{Ref.x, Ref.y, Hi.x - Lo.x, Hi.y - Lo.y}, S, 1.0f, 1.0f)) {
            F.TempMark = 1;
            T.TakeFace(m, f, Entries);
        }
    });
    picktables::ClearMarks(m);
    T.Finish();
    RebuildSelectionBuffers(false);
}

// Cells are compared with the box, but the faces of a meeting cell are filtered here only by index
// and flags. VolumeTables is shared between calls, so two of these picks must not run at once.
void SurfaceModificator::CreateVolumePick(const AABoundBox &Box) {
    PolyMesh &m = PMS;
    picktables::ClearLists();
    VolumeTables.Reset(47351);
    DynArray<unsigned int> Entries;
    hash_context cc;
    while (auto *Cell = m.CellBoxes.next_key(cc)) {
        if (!picktables::BoxesMeet(Cell->value.Box, Box)) {
            continue;
        }
        hash_context fc;
        m.CellFaces.start_scan(Cell->key, fc);
        while (const unsigned int *pf = m.CellFaces.next(fc)) {
            const unsigned int f = *pf;
            if (f < unsigned(m.Faces.Count()) && m.Faces[int(f)].Editable && m.Faces[int(f)].Visible) {
                VolumeTables.TakeFace(m, f, Entries);
            }
        }
    }
    VolumeTables.Finish();
    CalcBrushMip();
}

// Fills NearFaces, NearVerts and InsideVerts directly, without the hash tables of the other picks.
// A Material or Object of -1 matches everything, and a face must satisfy both filters as well as
// being editable and visible.
void SurfaceModificator::CreateObjPick(int Material, int Object) {
    PolyMesh &m = PMS;
    picktables::ClearLists();
    for (int v = 0; v < m.Positions.Count(); v++) {
        m.Positions[v].Mark = 0;
    }
    for (int f = 0; f < m.Faces.Count(); f++) {
        const FaceInfo &F = m.Faces[f];
        if (!F.Editable || !F.Visible || (Material != -1 && F.MtlIndex != Material) ||
            (Object != -1 && F.ObjIndex != Object)) {
            continue;
        }
        NearFaces.Add(f);
        hash_context c;
        m.FaceCorners.start_scan(unsigned(f), c);
        while (const unsigned int *e = m.FaceCorners.next(c)) {
            if (!picktables::CornerValid(m, *e)) {
                continue;
            }
            const VertexUV &uv = m.Corners[int(*e)];
            VertexPos &V = m.Positions[int(uv.PosIndex)];
            // Corners that share a position add it once: a cube with 8 positions and 24 corners
            // yields 8 entries. The first corner reached supplies the UV entry and the normal.
            if (V.Mark != 0) {
                continue;
            }
            V.Mark = 1;
            NearVerts.Add(PickedVertInfo{uv.PosIndex, *e, uv.NormalIndex, V.Pos, m.Normals[int(uv.NormalIndex)], 0.0f});
            InsideVerts.Add(uv.PosIndex);
        }
    }
    // Marks go back to zero so that they do not leak into later code that relies on them.
    for (int v = 0; v < m.Positions.Count(); v++) {
        m.Positions[v].Mark = 0;
    }
}
