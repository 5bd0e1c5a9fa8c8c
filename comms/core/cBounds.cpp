/*
 * Grows, measures, intersects and transforms axis-aligned boxes. Building from points and
 * Transform both widen a box through Add; the two line tests pick one face plane and leave the
 * final check to InsideOtherAxes. Lerp and Transform deal with empty boxes first, because infinite
 * corners would turn into NaN in their arithmetic.
 */
#include "comms/core/cBounds.h"

#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec2.h"

#include <cmath>

namespace comms {

void cBounds::Add(const cVec3 &p) {
    for (int i = 0; i < 3; i++) {
        if (p[i] < Min[i]) Min[i] = p[i];
        // Not an else branch: the first point added to Empty has to set both Min and Max.
        if (p[i] > Max[i]) Max[i] = p[i];
    }
}

cBounds cBounds::FromPoints(const cVec3 *Points, int Count) {
    if (Count < 1) return Empty;
    cBounds b(Points[0], Points[0]);
    for (int i = 1; i < Count; i++) b.Add(Points[i]);
    return b;
}

cBounds cBounds::FromPoints(const cVec2 *Points, int Count) {
    if (Count < 1) return Empty;
    cBounds b(cVec3(Points[0].x, Points[0].y, 0.0f), cVec3(Points[0].x, Points[0].y, 0.0f));
    for (int i = 1; i < Count; i++) b.Add(cVec3(Points[i].x, Points[i].y, 0.0f));
    return b;
}

cBounds cBounds::FromPoints(const cList<cVec3> &Points) { return FromPoints(Points.ToPtr(), Points.Count()); }

static float AxisExcess(float v, float Lo, float Hi) {
    if (v < Lo) return Lo - v;
    if (v > Hi) return v - Hi;
    return 0.0f;
}

float cBounds::DistanceToPointSq(const cVec3 &p) const {
    float d = 0.0f;
    for (int i = 0; i < 3; i++) {
        // For a box from -1 to 1 the point (3, 2, 0) exceeds it by 2, 1 and 0, which gives 5.
        const float e = AxisExcess(p[i], Min[i], Max[i]);
        d += e * e;
    }
    return d;
}

float cBounds::DistanceToPointSq(const cVec2 &p) const {
    const float ex = AxisExcess(p.x, Min.x, Max.x), ey = AxisExcess(p.y, Min.y, Max.y);
    return ex * ex + ey * ey;
}

// Whether the point at t lies within the box on the two axes other than Axis (inclusive).
static bool InsideOtherAxes(const cBounds &b, const cVec3 &Origin, const cVec3 &Dir, float t, int Axis) {
    for (int k = 1; k <= 2; k++) {
        // Axis itself is left out, since rounding could put the computed point just off its plane.
        const int j = (Axis + k) % 3;
        const float c = Origin[j] + t * Dir[j];
        if (c < b.Min[j] || c > b.Max[j]) return false;
    }
    return true;
}

bool cBounds::RayIntersection(const cVec3 &Origin, const cVec3 &Dir, float &t) const {
    int Axis = -1, Inside = 0;
    t = 0.0f;
    for (int i = 0; i < 3; i++) {
        float Plane;
        if (Origin[i] < Min[i]) {
            Plane = Min[i];
        } else if (Origin[i] > Max[i]) {
            Plane = Max[i];
        } else {
            Inside++;
            continue;
        }
        // An axis parallel to the ray with the origin outside offers no t. It is not counted in
        // Inside either, so the ray misses, here or in InsideOtherAxes.
        if (Dir[i] == 0.0f) continue;
        // Compares this plane's |t| with the largest so far, multiplied by Dir[i] to spare a
        // division. From (-3, -2, 0) along (1, 1, 0) towards a box from -1 to 1, x gives t = 2; y
        // would give 1 and is passed over.
        if (Axis < 0 || std::fabs(Origin[i] - Plane) > std::fabs(Dir[i] * t)) {
            Axis = i;
            t = (Plane - Origin[i]) / Dir[i];
        }
    }
    if (Axis < 0) {
        t = 0.0f;
        return Inside == 3;
    }
    return InsideOtherAxes(*this, Origin, Dir, t, Axis);
}

bool cBounds::RayIntersection(const cVec3 &Origin, const cVec3 &Dir, cVec3 *Hit) const {
    float t;
    if (!RayIntersection(Origin, Dir, t)) return false;
    if (Hit) *Hit = Origin + Dir * t;
    return true;
}

bool cBounds::InfLineIntersection(const cVec3 &Origin, const cVec3 &Dir, float &t) const {
    int Axis = -1;
    t = 0.0f;
    for (int i = 0; i < 3; i++) {
        if (Dir[i] == 0.0f) continue;
        // Max has no part in choosing the plane; it limits the other two axes afterwards.
        if (Axis < 0 || std::fabs(Origin[i] - Min[i]) > std::fabs(Dir[i] * t)) {
            Axis = i;
            t = (Min[i] - Origin[i]) / Dir[i];
        }
    }
    if (Axis < 0) {
        t = 0.0f;
        return false;
    }
    return InsideOtherAxes(*this, Origin, Dir, t, Axis);
}

void cBounds::ToPoints(cVec3 *Out) const {
    for (int k = 0; k < 8; k++) {
        // Comparing the two bits makes corners 0 to 3 walk round one face, so neighbours share an
        // edge; 4 to 7 repeat the walk at Max.z.
        const bool XMax = ((k & 1) != 0) == ((k & 2) != 0);
        Out[k] = cVec3(XMax ? Max.x : Min.x, (k & 2) ? Max.y : Min.y, (k & 4) ? Max.z : Min.z);
    }
}

cBounds cBounds::Lerp(const cBounds &A, const cBounds &B, float T) {
    const auto IsEmpty = [](const cBounds &b) { return b.Min.x > b.Max.x || b.Min.y > b.Max.y; };
    if (IsEmpty(A)) {
        return B;
    }
    if (IsEmpty(B)) {
        return A;
    }
    return cBounds(A.Min + (B.Min - A.Min) * T, A.Max + (B.Max - A.Max) * T);
}

cBounds cBounds::Transform(const cBounds &Box, const cMat4 &M) {
    if (Box.Min.x > Box.Max.x || Box.Min.y > Box.Max.y) return Empty;
    cVec3 Corners[8];
    Box.ToPoints(Corners);
    cVec3::TransformCoordinate(Corners, 8, M);
    // A rotation can make any corner the outermost one, so all eight are measured again.
    return FromPoints(Corners, 8);
}

void cBounds::Transform(const cMat4 &M) { *this = Transform(*this, M); }

} // namespace comms
