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

// Removes the first From points and the points with LeftDown 0 that follow them, in one move.
void DropHead(DynArray<SoftStrokePoint> &Q, int From) {
    int n = From;
    while (n < Q.Count() && Q[n].LeftDown == 0) {
        n++;
    }
    Q.Del(0, n);
}

// Powers of two for the smoothing pass's runs.
constexpr int RunLength = 16;
struct Powers {
    float Up[RunLength], Down[RunLength];
    constexpr Powers() : Up(), Down() {
        float u = 1, d = 0.5f;
        for (int j = 0; j < RunLength; j++) {
            Up[j] = u;
            Down[j] = d;
            u *= 2;
            d *= 0.5f;
        }
    }
};
constexpr Powers Pow;

// Each point between runs of equal LeftDown becomes the mean of its smoothed predecessor and
// its successor. Done plainly that is an add and a halving per point in one chain, and the
// chain sets the time. Halving is exact, so within a run the chain is kept scaled by 2^j
// (u_j = 2^(j+1) x_j = u_(j-1) + 2^j b_j, b_j the successor): one add per point, with the same
// bits as the plain means above the subnormal range. The scale starts again every RunLength
// points, so coordinates up to 1e33 stay in range.
void SmoothQueue(DynArray<SoftStrokePoint> &Q) {
    const int Last = Q.Count() - 1;
    SoftStrokePoint *P = Last > 0 ? &Q[0] : nullptr;
    int i = 1;
    while (i < Last) {
        if (P[i - 1].LeftDown != P[i].LeftDown || P[i].LeftDown != P[i + 1].LeftDown) {
            i++;
            continue;
        }
        cVec3 u = P[i - 1].Pos;
        for (int j = 0; j < RunLength && i < Last; j++, i++) {
            if (P[i - 1].LeftDown != P[i].LeftDown || P[i].LeftDown != P[i + 1].LeftDown) {
                break;
            }
            u = u + P[i + 1].Pos * Pow.Up[j];
            P[i].Pos = u * Pow.Down[j];
        }
    }
}

} // namespace

bool GeneralPen::GetNextStrokePoint(SoftStrokePoint &Out) {
    DynArray<SoftStrokePoint> &Q = SoftStrokes;
    if (Q.Count() == 0) {
        return false;
    }
    Out = Q[0];
    if (!StrokeIsLive()) {
        DropHead(Q, 1);
        return true;
    }
    SmoothQueue(Q);
    const cVec3 Last = Q[Q.Count() - 1].Pos;
    int Keep = PointsToKeep((Q[0].Pos - Last).Length());
    int n = Q.Count();
    float d0 = 0;
    cVec3 q = Out.Pos;
    cVec3 PrevStep(0, 0, 0);
    // The points taken off the front, removed together at the end.
    int Removed = 0;
    for (int Step = 0; Step < 3 && n > Keep; Step++) {
        Removed++;
        const SoftStrokePoint &h = Q[Removed];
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
    DropHead(Q, Removed);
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
