/*
 * Defines the shared constant vectors, in-place normalising, the widening of a box and the text
 * form of a vector.
 */
#include "app/MC/bool/dVector.h"

#include "comms/core/cMath.h"

using comms::cMath;

const dVector dVector::MinValue(cMath::DoubleMinValue, cMath::DoubleMinValue, cMath::DoubleMinValue);
const dVector dVector::MaxValue(cMath::DoubleMaxValue, cMath::DoubleMaxValue, cMath::DoubleMaxValue);
// The three origins are all zero but differ in count, and the count decides how many components a
// sum with them keeps.
const dVector dVector::Origin(3, 0, 0, 0);
const dVector dVector::Origin1D(1, 0, 0, 0);
const dVector dVector::Origin2D(2, 0, 0, 0);
const dVector dVector::xAxis(3, 1, 0, 0);
const dVector dVector::xAxis2D(2, 1, 0, 0);
const dVector dVector::yAxis(3, 0, 1, 0);
const dVector dVector::yAxis2D(2, 0, 1, 0);
const dVector dVector::zAxis(3, 0, 0, 1);
const dVector dVector::Unit(3, 1, 1, 1);

dVector &dVector::Normalize() {
    const double l = length();
    // Dividing by a length near zero would magnify rounding noise or produce NaN; a zero vector
    // makes later dot products 0 instead.
    if (l > cMath::dEpsilon) {
        x /= l;
        y /= l;
        z /= l;
    } else if (count == 1) {
        *this = Origin1D;
    } else if (count == 2) {
        *this = Origin2D;
    } else if (count == 3) {
        *this = Origin;
    }
    return *this;
}

// All three components take part whatever the count, so an unused one widens the box to include 0.
void dVector::UpdateBoundBox(dVector &lo, dVector &hi) const {
    const double v[3] = {x, y, z};
    double *l[3] = {&lo.x, &lo.y, &lo.z}, *h[3] = {&hi.x, &hi.y, &hi.z};
    for (int i = 0; i < 3; i++) {
        *l[i] = v[i] < *l[i] ? v[i] : *l[i];
        *h[i] = v[i] > *h[i] ? v[i] : *h[i];
    }
}

comms::cStr &operator<<(comms::cStr &s, const dVector &v) {
    const double c[3] = {v.x, v.y, v.z};
    // A count outside 1 to 3 prints as three components, as in the arithmetic.
    const int n = v.count >= 1 && v.count <= 3 ? v.count : 3;
    s.Append("[");
    for (int i = 0; i < n; i++) {
        if (i > 0) {
            s.Append(", ");
        }
        s.Append(comms::cStr::ToString(c[i], 6));
    }
    s.Append("]");
    return s;
}
