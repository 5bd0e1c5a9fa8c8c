// The soft-stroke queue: the working pick trails the cursor along the recorded picks, so the
// stroke follows the hand like a brush on a string and sharp jitters are smoothed out.
#include "app/core/PackedColor.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/DrawHelpers.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/KeyState.h"

#include <algorithm>

using comms::cVec3;
using comms::cVec4;

DynArray<SoftStrokePoint> GeneralPen::SoftStrokes;

namespace {

// Left button (key 1) down over the surface.
bool StrokeIsLive() { return _KEY(1) != 0 && PMS.LastPick.Hit; }

// The queue keeps at least three points, and more while its ends are closer than the rope.
int PointsToKeep(float Distance) { return std::max(3, int(GeneralPen::SoftStrokeDegree - Distance)); }

void DropReleasedHead(DynArray<SoftStrokePoint> &Q) {
    int n = 0;
    while (n < Q.Count() && Q[n].LeftDown == 0) {
        n++;
    }
    Q.Del(0, n);
}

} // namespace

bool GeneralPen::GetNextStrokePoint(SoftStrokePoint &Out) {
    DynArray<SoftStrokePoint> &Q = SoftStrokes;
    if (Q.Count() == 0) {
        return false;
    }
    Out = Q[0];
    if (!StrokeIsLive()) {
        Q.Del(0, 1);
        DropReleasedHead(Q);
        return true;
    }
    for (int i = 1; i < Q.Count() - 1; i++) {
        if (Q[i - 1].LeftDown == Q[i].LeftDown && Q[i].LeftDown == Q[i + 1].LeftDown) {
            Q[i].Pos = (Q[i - 1].Pos + Q[i + 1].Pos) * 0.5f;
        }
    }
    const cVec3 Last = Q[Q.Count() - 1].Pos;
    int Keep = PointsToKeep((Q[0].Pos - Last).Length());
    int n = Q.Count();
    float d0 = 0;
    cVec3 q = Out.Pos;
    cVec3 PrevStep(0, 0, 0);
    for (int Step = 0; Step < 3 && n > Keep; Step++) {
        Q.Del(0, 1);
        const SoftStrokePoint &h = Q[0];
        const float d = (h.Pos - Last).Length();
        Keep = PointsToKeep(d);
        if (d0 > d) {
            break;
        }
        const cVec3 s = cVec3::Normalize(h.Pos - q);
        if (Step > 0 && cVec3::Dot(s, PrevStep) < 0.95f) {
            break;
        }
        n--;
        Out = h;
        PrevStep = s;
        q = h.Pos;
        d0 = d;
    }
    DropReleasedHead(Q);
    return true;
}

void GeneralPen::DrawStrokePreview() {
    cVec4 c = Color * 255.0f;
    const unsigned int Word = V4D2DW(c);
    for (int i = 1; i < SoftStrokes.Count(); i++) {
        DrawThickLine(SoftStrokes[i - 1].Pos, SoftStrokes[i].Pos, Word, Word, 4);
    }
}

bool GeneralPen::HaveStrokes() {
    return SoftStrokes.Count() > 3 || (SoftStrokes.Count() > 0 && !StrokeIsLive());
}
