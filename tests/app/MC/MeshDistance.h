// The largest distance from the points of one mesh to the nearest point of another, for
// comparing surfaces made by different programs.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

using P3 = std::array<float, 3>;

// For each point of A, the square root of the smallest Dist2(p, j) over the items j of B that
// Anchor(j) places within two voxels of p (1e9 when none is).
template <class AnchorFn, class Dist2Fn>
std::vector<float> NearestInBuckets(const std::vector<P3> &A, int NumB, AnchorFn Anchor, Dist2Fn Dist2) {
    std::unordered_map<int64_t, std::vector<int>> Buckets;
    auto KeyOf = [](int x, int y, int z) { return (int64_t(x + 1000) << 40) | (int64_t(y + 1000) << 20) | (z + 1000); };
    for (int j = 0; j < NumB; j++) {
        const P3 &q = Anchor(j);
        Buckets[KeyOf(int(std::floor(q[0])), int(std::floor(q[1])), int(std::floor(q[2])))].push_back(j);
    }
    std::vector<float> Out;
    for (const P3 &p : A) {
        float Best = 1e18f;
        const int bx = int(std::floor(p[0])), by = int(std::floor(p[1])), bz = int(std::floor(p[2]));
        for (int dz = -2; dz <= 2; dz++) {
            for (int dy = -2; dy <= 2; dy++) {
                for (int dx = -2; dx <= 2; dx++) {
                    auto it = Buckets.find(KeyOf(bx + dx, by + dy, bz + dz));
                    if (it == Buckets.end()) {
                        continue;
                    }
                    for (int j : it->second) {
                        Best = std::min(Best, Dist2(p, j));
                    }
                }
            }
        }
        Out.push_back(std::sqrt(Best));
    }
    return Out;
}

inline float Largest(const std::vector<float> &d) { return d.empty() ? 0.0f : *std::max_element(d.begin(), d.end()); }

// The largest distance from a point of A to the nearest point of B.
inline float FarthestNearest(const std::vector<P3> &A, const std::vector<P3> &B) {
    return Largest(NearestInBuckets(
        A, int(B.size()), [&](int j) -> const P3 & { return B[j]; },
        [&](const P3 &p, int j) {
            const float ex = p[0] - B[j][0], ey = p[1] - B[j][1], ez = p[2] - B[j][2];
            return ex * ex + ey * ey + ez * ez;
        }));
}

// The squared distance from p to the triangle (a, b, c), by the closest-point regions.
inline float PointTriangleDistance2(const P3 &p, const P3 &a, const P3 &b, const P3 &c) {
    auto Sub = [](const P3 &u, const P3 &v) { return P3{u[0] - v[0], u[1] - v[1], u[2] - v[2]}; };
    auto Dot = [](const P3 &u, const P3 &v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    auto At = [&](float v, float w) {
        const P3 ab = Sub(b, a), ac = Sub(c, a);
        const P3 q = {a[0] + v * ab[0] + w * ac[0], a[1] + v * ab[1] + w * ac[1], a[2] + v * ab[2] + w * ac[2]};
        const P3 d = Sub(p, q);
        return Dot(d, d);
    };
    const P3 ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
    const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) {
        return At(0, 0);
    }
    const P3 bp = Sub(p, b);
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) {
        return At(1, 0);
    }
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        return At(d1 / (d1 - d3), 0);
    }
    const P3 cp = Sub(p, c);
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) {
        return At(0, 1);
    }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        return At(0, d2 / (d2 - d6));
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return At(1 - w, w);
    }
    const float Den = 1 / (va + vb + vc);
    return At(vb * Den, vc * Den);
}

// The distance from each point of A to the nearest triangle of B (triangles of B must be small:
// each is found from the voxel of its first corner).
inline std::vector<float> SurfaceDistances(const std::vector<P3> &A, const std::vector<P3> &BPoints,
                                           const std::vector<std::array<uint32_t, 3>> &BTris) {
    return NearestInBuckets(
        A, int(BTris.size()), [&](int j) -> const P3 & { return BPoints[BTris[j][0]]; },
        [&](const P3 &p, int j) {
            const auto &t = BTris[j];
            return PointTriangleDistance2(p, BPoints[t[0]], BPoints[t[1]], BPoints[t[2]]);
        });
}

inline float FarthestFromSurface(const std::vector<P3> &A, const std::vector<P3> &BPoints,
                                 const std::vector<std::array<uint32_t, 3>> &BTris) {
    return Largest(SurfaceDistances(A, BPoints, BTris));
}
