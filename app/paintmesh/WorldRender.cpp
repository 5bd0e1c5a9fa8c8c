/*
 * Fills and samples a grid of world positions. CreateEmpty has to succeed first, because OnPoint
 * drops points while the size is 0; after that P0, P1 and P2 are set before each triangle is
 * rasterised, and OnPoint mixes them by the weights it is handed. Get changes nothing and can be
 * called between triangles.
 */
#include "app/paintmesh/WorldRender.h"

#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cCoreHooks.h"

#include <cmath>
#include <new>

using comms::cVec3;

namespace {

float FarValue() { return float(1e18 * double(PMS.ModelScale)); }

} // namespace

WorldRender::~WorldRender() { Clear(); }

void WorldRender::Clear() {
    delete[] PosX;
    delete[] PosY;
    delete[] PosZ;
    PosX = PosY = PosZ = nullptr;
    Width = Height = 0;
}

void WorldRender::CreateEmpty(int width, int height) {
    if (width <= 0 || height <= 0) {
        Clear();
        return;
    }
    // Widened before the multiplication: 65536 x 65536 would overflow a 32-bit int.
    const int64_t n = int64_t(width) * height;
    if (width != Width || height != Height) {
        Clear();
        PosX = new (std::nothrow) float[n];
        PosY = new (std::nothrow) float[n];
        PosZ = new (std::nothrow) float[n];
        // Some planes may exist while others failed; Clear frees whichever were made. The size is
        // set only after all three exist, so a non-zero size implies valid planes.
        if (!PosX || !PosY || !PosZ) {
            comms::CoreError("World-position map of %d x %d texels: out of memory", width, height);
            Clear();
            return;
        }
        Width = width;
        Height = height;
    }
    const float Far = FarValue();
    for (int64_t i = 0; i < n; i++) PosX[i] = PosY[i] = PosZ[i] = Far;
}

void WorldRender::OnPoint(int x, int y, float, float a, float b) {
    if (x < 0 || x >= Width || y < 0 || y >= Height) return;
    const int64_t i = int64_t(y) * Width + x;
    PosX[i] = P0.x + a * (P1.x - P0.x) + b * (P2.x - P0.x);
    PosY[i] = P0.y + a * (P1.y - P0.y) + b * (P2.y - P0.y);
    PosZ[i] = P0.z + a * (P1.z - P0.z) + b * (P2.z - P0.z);
}

namespace {

// The texel index wrapped into 0 .. n - 1; t is already floored.
int64_t Wrap(double t, int n) {
    // fmod keeps the sign of t: t = -1 with n = 4 gives -1, and adding n makes it 3.
    double m = std::fmod(t, double(n));
    if (m < 0) m += n;
    return int64_t(m);
}

float Blend(const float *P, int64_t i00, int64_t i10, int64_t i01, int64_t i11, float fu, float fv) {
    const float q00 = P[i00], q10 = P[i10], q01 = P[i01], q11 = P[i11];
    return q00 + (q10 - q00) * fu + (q01 - q00) * fv + (q11 - q00 - (q10 - q00) - (q01 - q00)) * fu * fv;
}

} // namespace

cVec3 WorldRender::Get(float u, float v) const {
    const float fx = float(Width) * u, fy = float(Height) * v;
    if (Width <= 0 || Height <= 0 || !std::isfinite(fx) || !std::isfinite(fy)) {
        const float Far = FarValue();
        return cVec3(Far, Far, Far);
    }
    // Samples sit on whole texel coordinates, with no half-texel shift: u = 0.5 at Width 4 gives
    // fx = 2 and fu = 0, so column 2 alone counts.
    const float x = std::floor(fx), y = std::floor(fy);
    const int64_t c0 = Wrap(x, Width), r0 = Wrap(y, Height);
    const int64_t c1 = (c0 + 1) % Width, r1 = (r0 + 1) % Height;
    const float fu = fx - x, fv = fy - y;
    const int64_t i00 = r0 * Width + c0, i10 = r0 * Width + c1;
    const int64_t i01 = r1 * Width + c0, i11 = r1 * Width + c1;
    return cVec3(Blend(PosX, i00, i10, i01, i11, fu, fv), Blend(PosY, i00, i10, i01, i11, fu, fv),
                 Blend(PosZ, i00, i10, i01, i11, fu, fv));
}
