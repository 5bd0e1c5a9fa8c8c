// A sort-based point weld to check FloatPointHash against, and the point clouds both are
// run on; shared by the tests and the benchmark.
//
// The weld has the same rule as the hash: a point is stored unless an earlier stored point
// lies closer than the tolerance. Which points are stored follows from that rule alone, so
// both must store exactly the same points, whatever the data.
#pragma once

#include "app/utils/FloatPointHash.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace weldref {

using Vec3 = FloatPointHash::Vec3;

// Count points: about a third new, a third exact copies of an earlier point and a third
// copies moved by up to 0.7 tolerances per axis (some weld, some do not); one in ten
// coordinates is snapped onto a hash cell boundary. Coordinates lie within +-Extent.
inline std::vector<Vec3> MakePoints(int Count, float Tolerance, float Extent, unsigned Seed) {
    std::mt19937 Random(Seed);
    std::uniform_real_distribution<float> Coordinate(-Extent, Extent);
    std::uniform_real_distribution<float> Jitter(-0.7f * Tolerance, 0.7f * Tolerance);
    std::uniform_int_distribution<int> Kind(0, 29);
    const float CellWidth = 8.0f * Tolerance;
    std::vector<Vec3> Points;
    Points.reserve(static_cast<size_t>(Count));
    for (int i = 0; i < Count; i++) {
        const int k = Kind(Random);
        if (i == 0 || k < 10) {
            float c[3] = {Coordinate(Random), Coordinate(Random), Coordinate(Random)};
            if (k == 0) {
                c[k % 3] = std::round(c[k % 3] / CellWidth) * CellWidth;
            }
            Points.push_back(Vec3{c[0], c[1], c[2]});
            continue;
        }
        Vec3 p = Points[std::uniform_int_distribution<size_t>(0, Points.size() - 1)(Random)];
        if (k >= 20) {
            p.x += Jitter(Random);
            p.y += Jitter(Random);
            p.z += Jitter(Random);
        }
        Points.push_back(p);
    }
    return Points;
}

// The number of points stored by welding Points in order at Tolerance (> 0); coordinates
// must lie within about 1e6 tolerances of the origin.
inline int SortWeld(const std::vector<Vec3> &Points, float Tolerance) {
    // Cells a little wider than the tolerance: welding points lie in neighbouring cells.
    const double Cell = 1.5 * Tolerance;
    constexpr int64_t Bias = int64_t(1) << 20;
    auto KeyOf = [](int64_t x, int64_t y, int64_t z) {
        return (uint64_t(x + Bias) << 42) | (uint64_t(y + Bias) << 21) | uint64_t(z + Bias);
    };
    const size_t n = Points.size();
    std::vector<int64_t> Cx(n), Cy(n), Cz(n);
    std::vector<std::pair<uint64_t, uint32_t>> Sorted(n);
    for (size_t i = 0; i < n; i++) {
        Cx[i] = static_cast<int64_t>(std::floor(Points[i].x / Cell));
        Cy[i] = static_cast<int64_t>(std::floor(Points[i].y / Cell));
        Cz[i] = static_cast<int64_t>(std::floor(Points[i].z / Cell));
        Sorted[i] = {KeyOf(Cx[i], Cy[i], Cz[i]), static_cast<uint32_t>(i)};
    }
    std::sort(Sorted.begin(), Sorted.end());

    const float Limit = Tolerance * Tolerance;
    std::vector<char> Stored(n, 0);
    int Count = 0;
    for (size_t i = 0; i < n; i++) {
        const Vec3 &p = Points[i];
        bool Near = false;
        for (int dx = -1; dx <= 1 && !Near; dx++) {
            for (int dy = -1; dy <= 1 && !Near; dy++) {
                // The three cells along z are adjacent in the sorted order.
                const uint64_t First = KeyOf(Cx[i] + dx, Cy[i] + dy, Cz[i] - 1);
                const uint64_t Last = KeyOf(Cx[i] + dx, Cy[i] + dy, Cz[i] + 1);
                auto It = std::lower_bound(Sorted.begin(), Sorted.end(), std::make_pair(First, uint32_t(0)));
                for (; It != Sorted.end() && It->first <= Last; ++It) {
                    const uint32_t j = It->second;
                    if (j >= i || !Stored[j]) {
                        continue;
                    }
                    const Vec3 &q = Points[j];
                    const float ex = q.x - p.x, ey = q.y - p.y, ez = q.z - p.z;
                    if (ex * ex + ey * ey + ez * ez < Limit) {
                        Near = true;
                        break;
                    }
                }
            }
        }
        if (!Near) {
            Stored[i] = 1;
            Count++;
        }
    }
    return Count;
}

} // namespace weldref
