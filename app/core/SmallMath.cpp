/*
 * Barycentric weights, real cubic roots and a name order for qsort, none of which keeps state
 * between calls. Both BaryCoords forms take the dot products of the edges from C out of Terms,
 * form their determinant D and let Weights divide by it; the checked form tests D before dividing.
 */
#include "app/core/SmallMath.h"

#include "comms/core/cStr.h"

#include <cmath>

namespace {

struct BaryTerms {
    float d00, d01, d11, d02, d12;
};

BaryTerms Terms(float ax, float ay, float bx, float by, float cx, float cy, float px, float py) {
    const float e0x = ax - cx, e0y = ay - cy, e1x = bx - cx, e1y = by - cy, e2x = px - cx, e2y = py - cy;
    return BaryTerms{e0x * e0x + e0y * e0y, e0x * e1x + e0y * e1y, e1x * e1x + e1y * e1y, e0x * e2x + e0y * e2y,
                     e1x * e2x + e1y * e2y};
}

// Cramer's rule for wA and wB; wC is the remainder, which ties the sum to 1.
comms::cVec3 Weights(const BaryTerms &t, float D) {
    const float wA = (t.d11 * t.d02 - t.d01 * t.d12) / D;
    const float wB = (t.d00 * t.d12 - t.d01 * t.d02) / D;
    return comms::cVec3(wA, wB, 1.0f - wA - wB);
}

} // namespace

comms::cVec3 BaryCoords(float ax, float ay, float bx, float by, float cx, float cy, float px, float py) {
    const BaryTerms t = Terms(ax, ay, bx, by, cx, cy, px, py);
    return Weights(t, t.d00 * t.d11 - t.d01 * t.d01);
}

bool BaryCoords(float ax, float ay, float bx, float by, float cx, float cy, float px, float py,
                comms::cVec3 &Result) {
    const BaryTerms t = Terms(ax, ay, bx, by, cx, cy, px, py);
    const float D = t.d00 * t.d11 - t.d01 * t.d01;
    // D is the square of twice the area: legs of 0.001 at a right angle give 1e-12 and pass.
    if (std::fabs(double(D)) < 1e-20) return false;
    Result = Weights(t, D);
    return true;
}

int Cubic(float *Roots, float a, float b, float c) {
    const double A = a, B = b, C = c;
    const float Q = float((A * A - 3.0 * B) / 9.0);
    const float R = float((2.0 * A * A * A - 9.0 * A * B + 27.0 * C) / 54.0);
    const double Q3 = double(Q) * Q * Q, R2 = double(R) * R;
    const double Shift = A / 3.0;
    // Q3 above R2 implies Q > 0, so both square roots below are real. For a = -6, b = 11, c = -6,
    // R is 0 and the roots come out as 1, 3, 2: unsorted.
    if (Q3 > R2) {
        // Rounding can push the cosine a hair past 1, where acos has no answer.
        double k = R / std::sqrt(Q3);
        if (k > 1.0) k = 1.0;
        if (k < -1.0) k = -1.0;
        const double Theta = std::acos(k), s = -2.0 * std::sqrt(double(Q));
        Roots[0] = float(s * std::cos(Theta / 3.0) - Shift);
        Roots[1] = float(s * std::cos((Theta + comms::cMath::dTwoPi) / 3.0) - Shift);
        Roots[2] = float(s * std::cos((Theta - comms::cMath::dTwoPi) / 3.0) - Shift);
        return 3;
    }
    // P takes the sign opposite to R, so the two magnitudes add and nothing cancels. With a = b =
    // 0, c = -8: R = -4, P = 2, root 2.
    const double Sign = R <= 0.0f ? -1.0 : 1.0;
    const double P = -Sign * std::cbrt(std::fabs(double(R)) + std::sqrt(R2 - Q3));
    const double S = P != 0.0 ? Q / P : 0.0;
    Roots[0] = float(P + S - Shift);
    return 1;
}

int fl_compare(const void *a, const void *b) {
    const char *const *RecA = *static_cast<const char *const *const *>(a);
    const char *const *RecB = *static_cast<const char *const *const *>(b);
    const char *NameA = RecA[2] ? RecA[2] : "";
    const char *NameB = RecB[2] ? RecB[2] : "";
    return comms::cStr::CompareNoCase(NameA, NameB);
}
