/*
 * Turns triangles into OnPoint calls by testing the signs of three integer edge values at each
 * sample of a bounding box. The entry points bring the vertices to 1/1024 steps, swap the second
 * and third where needed to make the orientation negative, and pass the result to Walk. Walk knows
 * only coverage; the callback given to it works out depth or weights from the vertices. The swap
 * has to reach every array the callback reads, or coverage and attributes would describe different
 * vertex orders.
 */
#include "app/layers/raster/RasterOpGeo.h"

#include "app/layers/raster/RasterRange.h"
#include "comms/core/cMath.h"

#include <cmath>
#include <cstdint>
#include <utility>

using comms::cVec3;

void RasterOpGeo::OnPoint(int, int, float, float, float) {}
void RasterOpGeoUV::OnPoint(int, int, float, float, float) {}

namespace {

// Largest pixel coordinate accepted, and largest spread of the fixed-point coordinates on one
// axis: with both, every edge value stays well inside 64 bits.
const float MaxCoord = 536870912.0f;        // 2^29 pixels
// Two differences of at most 2^30 multiply to at most 2^60, so an edge value built from two such
// products still fits.
const int64_t MaxSpread = int64_t(1) << 30; // 2^20 pixels in 1/1024 steps

bool Snappable(const cVec3 &p) { return raster::Within(p.x, MaxCoord) && raster::Within(p.y, MaxCoord); }

// Floor moves negative and positive values the same way, so the grid has no wider step at zero:
// 2.5 becomes 2560 and -0.0001 becomes -1.
int64_t Snap(float v) { return int64_t(std::floor(1024.0f * v)); }

// Twice the signed area in grid units. The vertices (0,0), (0,1024), (1024,0) give -1048576, the
// sign Walk needs for its inside to be positive.
int64_t Orientation(const int64_t X[3], const int64_t Y[3]) {
    return (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
}

// Calls Covered(x, y) for each covered sample of the box of a negatively oriented triangle.
template <class F> void Walk(const int64_t X[3], const int64_t Y[3], F &&Covered) {
    int64_t x0 = X[0], x1 = X[0], y0 = Y[0], y1 = Y[0];
    for (int i = 1; i < 3; i++) {
        if (X[i] < x0) x0 = X[i];
        if (X[i] > x1) x1 = X[i];
        if (Y[i] < y0) y0 = Y[i];
        if (Y[i] > y1) y1 = Y[i];
    }
    if (x1 - x0 > MaxSpread || y1 - y0 > MaxSpread) return;
    // Rounds both limits up to whole pixels, the upper one exclusive. A box from 512 to 3072 gives
    // cx0 = 1 and cx1 = 3, so columns 1 and 2 are tested and a sample on the right limit is left
    // out.
    const int64_t cx0 = (x0 + 1023) >> 10, cx1 = (x1 + 1023) >> 10;
    const int64_t cy0 = (y0 + 1023) >> 10, cy1 = (y1 + 1023) >> 10;
    // The spread limit alone would still let through about 2^40 samples, hence the second limit on
    // the box area.
    if (float(cx1 - cx0) * float(cy1 - cy0) > 1000000000.0f) return;

    int64_t DX[3], DY[3], Row[3];
    for (int e = 0; e < 3; e++) {
        const int i = e, j = (e + 1) % 3;
        DX[e] = X[i] - X[j];
        DY[e] = Y[i] - Y[j];
        // Edge values are integers and the test below is strict, so adding 1 lets a sample exactly
        // on this edge pass. The neighbouring triangle runs along the shared edge in the opposite
        // direction, with both differences negated, and gets no bias there.
        const int64_t Bias = (DY[e] < 0 || (DY[e] == 0 && DX[e] > 0)) ? 1 : 0;
        Row[e] = DY[e] * (X[i] - 1024 * cx0) - DX[e] * (Y[i] - 1024 * cy0) + Bias;
    }
    for (int64_t y = cy0; y < cy1; y++) {
        int64_t E0 = Row[0], E1 = Row[1], E2 = Row[2];
        for (int64_t x = cx0; x < cx1; x++) {
            if (E0 > 0 && E1 > 0 && E2 > 0) Covered(int(x), int(y));
            // One pixel is 1024 grid steps, so a move right lowers the edge value by 1024 * DY and
            // a move down a row raises it by 1024 * DX. Integer steps add no rounding error.
            E0 -= 1024 * DY[0];
            E1 -= 1024 * DY[1];
            E2 -= 1024 * DY[2];
        }
        for (int e = 0; e < 3; e++) Row[e] += 1024 * DX[e];
    }
}

} // namespace

void RasterOpGeo::Rasterize(cVec3 a, cVec3 b, cVec3 c) {
    if (!Snappable(a) || !Snappable(b) || !Snappable(c)) return;
    int64_t X[3] = {Snap(a.x), Snap(b.x), Snap(c.x)};
    int64_t Y[3] = {Snap(a.y), Snap(b.y), Snap(c.y)};
    const int64_t D = Orientation(X, Y);
    if (D == 0) return;
    if (D > 0) {
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        std::swap(b, c);
    }
    // Moving by whole pixels leaves the fractions, and so the coverage, unchanged; the callback
    // adds ox and oy back. A first x of -1 gives ox = -1 and a remainder of 1023.
    const int64_t ox = X[0] >> 10, oy = Y[0] >> 10;
    for (int i = 0; i < 3; i++) {
        X[i] -= ox * 1024;
        Y[i] -= oy * 1024;
    }

    const double dx2 = double(b.x) - a.x, dx3 = double(c.x) - a.x;
    const double dy2 = double(b.y) - a.y, dy3 = double(c.y) - a.y;
    const double dz2 = double(b.z) - a.z, dz3 = double(c.z) - a.z;
    // The slopes come from Cramer's rule: the plane must rise by dz2 over (dx2, dy2) and by dz3
    // over (dx3, dy3).
    const double det = dx2 * dy3 - dx3 * dy2;
    // A plane too thin for double precision gives the first vertex's z; the clamp holds it.
    const double dzdx = det != 0 ? (dy3 * dz2 - dy2 * dz3) / det : 0.0;
    const double dzdy = det != 0 ? (dz3 * dx2 - dz2 * dx3) / det : 0.0;
    const double zmin = std::fmin(a.z, std::fmin(b.z, c.z));
    const double zmax = std::fmax(a.z, std::fmax(b.z, c.z));
    Walk(X, Y, [&](int x, int y) {
        const int px = x + int(ox), py = y + int(oy);
        double z = a.z + (px - double(a.x)) * dzdx + (py - double(a.y)) * dzdy;
        // Snapping moves a vertex by up to 1/1024 pixel, so a covered sample can lie just outside
        // the unsnapped triangle, where a steep plane would overshoot the vertex depths.
        if (z < zmin) z = zmin;
        if (z > zmax) z = zmax;
        OnPoint(px, py, float(z), 0.0f, 0.0f);
    });
}

void RasterOpGeo::Rasterize2(cVec3 a, cVec3 b, cVec3 c) {
    if (!Snappable(a) || !Snappable(b) || !Snappable(c)) return;
    // Brings the first vertex into the pixel at the origin, so 5000.25 becomes 0.25 and the
    // single-precision plane works with small numbers near it.
    const float fx = std::floor(a.x), fy = std::floor(a.y);
    cVec3 P[3] = {cVec3(0, 0, 0), cVec3(b.x - fx, b.y - fy, b.z), cVec3(c.x - fx, c.y - fy, c.z)};
    P[0] = cVec3(a.x - fx, a.y - fy, a.z);
    const float D = (P[1].x - P[0].x) * (P[2].y - P[0].y) - (P[2].x - P[0].x) * (P[1].y - P[0].y);
    if (!raster::Within(D, comms::cMath::FloatMaxValue) || D == 0) return;
    // Swapping before Snap keeps the grid arrays and the plane below in one order.
    if (D > 0) std::swap(P[1], P[2]);
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; i++) {
        X[i] = Snap(P[i].x);
        Y[i] = Snap(P[i].y);
    }

    const float dx2 = P[1].x - P[0].x, dx3 = P[2].x - P[0].x;
    const float dy2 = P[1].y - P[0].y, dy3 = P[2].y - P[0].y;
    const float dz2 = P[1].z - P[0].z, dz3 = P[2].z - P[0].z;
    const float det = dx2 * dy3 - dx3 * dy2;
    if (det == 0) return;
    const float dzdx = (dy3 * dz2 - dy2 * dz3) / det, dzdy = (dz3 * dx2 - dz2 * dx3) / det;
    const int ox = int(fx), oy = int(fy);
    Walk(X, Y, [&](int x, int y) {
        const float z = P[0].z + (float(x) - P[0].x) * dzdx + (float(y) - P[0].y) * dzdy;
        OnPoint(x + ox, y + oy, z, 0.0f, 0.0f);
    });
}

void RasterOpGeo::iRasterize(comms::cVec<int, 3> a, float za, comms::cVec<int, 3> b, float zb,
                             comms::cVec<int, 3> c, float zc, int fracBits) {
    if (fracBits < 11 || fracBits > 30) return;
    comms::cVec<int, 3> V[3] = {a, b, c};
    float Z[3] = {za, zb, zc};
    // Half a target step, so the shift rounds to nearest. With 16 fractional bits Half is 32 and
    // the shift 6: 100 becomes 132 >> 6 = 2. Fewer than 11 bits would make this shift count
    // negative.
    const int64_t Half = int64_t(1) << (fracBits - 11);
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; i++) {
        X[i] = (int64_t(V[i][0]) + Half) >> (fracBits - 10);
        Y[i] = (int64_t(V[i][1]) + Half) >> (fracBits - 10);
    }
    const int64_t D = Orientation(X, Y);
    if (D == 0) return;
    if (D > 0) {
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        std::swap(V[1], V[2]);
        std::swap(Z[1], Z[2]);
    }
    const int64_t ox = X[0] >> 10, oy = Y[0] >> 10;
    for (int i = 0; i < 3; i++) {
        X[i] -= ox * 1024;
        Y[i] -= oy * 1024;
    }
    const double s = std::ldexp(1.0, -fracBits);
    Walk(X, Y, [&](int x, int y) {
        const double x1 = V[0][0] * s, y1 = V[0][1] * s;
        const double dx2 = V[1][0] * s - x1, dx3 = V[2][0] * s - x1;
        const double dy2 = V[1][1] * s - y1, dy3 = V[2][1] * s - y1;
        const double dz2 = double(Z[1]) - Z[0], dz3 = double(Z[2]) - Z[0];
        const double det = dx2 * dy3 - dx3 * dy2;
        // The plane uses the unrounded vertices, which can be collinear even when the rounded ones
        // are not.
        if (det == 0) return;
        const int px = x + int(ox), py = y + int(oy);
        const double z = Z[0] + (px - x1) * (dy3 * dz2 - dy2 * dz3) / det +
                         (py - y1) * (dz3 * dx2 - dz2 * dx3) / det;
        OnPoint(px, py, float(z), 0.0f, 0.0f);
    });
}

void RasterOpGeoUV::Rasterize(cVec3 a, cVec3 b, cVec3 c) {
    if (!Snappable(a) || !Snappable(b) || !Snappable(c)) return;
    const float D = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (D == 0) return;
    // Remembered because after the swap u weighs the caller's third vertex and v the second; the
    // callback exchanges them again.
    const bool Swapped = D > 0;
    if (Swapped) std::swap(b, c);
    int64_t X[3] = {Snap(a.x), Snap(b.x), Snap(c.x)};
    int64_t Y[3] = {Snap(a.y), Snap(b.y), Snap(c.y)};

    const float dx2 = b.x - a.x, dx3 = c.x - a.x, dy2 = b.y - a.y, dy3 = c.y - a.y;
    const float det = dx2 * dy3 - dx3 * dy2;
    if (det == 0) return;
    Walk(X, Y, [&](int x, int y) {
        // Solves p - a = u(b - a) + v(c - a). With a = (0,0), b = (0,4), c = (4,0), the sample
        // (1,2) gives u = 0.5 and v = 0.25.
        const float u = ((float(x) - a.x) * dy3 - (float(y) - a.y) * dx3) / det;
        const float v = ((float(y) - a.y) * dx2 - (float(x) - a.x) * dy2) / det;
        const float z = a.z + u * (b.z - a.z) + v * (c.z - a.z);
        if (Swapped)
            OnPoint(x, y, z, v, u);
        else
            OnPoint(x, y, z, u, v);
    });
}
