// The edge-function rasteriser against the GL driver: with vertices on the 1/256-pixel grid
// both work exactly, so they must cover the same samples apart from those lying exactly on an
// edge, where each follows its own tie rule.
#include "app/layers/raster/RasterOpGeo.h"
#include "tests/app/layers/raster/GLCoverage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using comms::cVec3;

namespace {

constexpr int Cell = 64, Target = 1024, PerRow = Target / Cell, PerBatch = PerRow * PerRow;

struct Tri {
    int64_t x[3], y[3]; // 1/256 pixel units
};

struct Counter : RasterOpGeo {
    std::vector<unsigned char> *Hits = nullptr;
    void OnPoint(int x, int y, float, float, float) override {
        if (x >= 0 && y >= 0 && x < Target && y < Target) (*Hits)[(size_t)y * Target + x]++;
    }
};

// Whether the centre of pixel (px, py) lies exactly on the line of an edge.
bool OnEdge(const Tri &t, int px, int py) {
    const int64_t sx = px * 256 + 128, sy = py * 256 + 128;
    for (int i = 0; i < 3; i++) {
        const int j = (i + 1) % 3;
        if ((t.x[j] - t.x[i]) * (sy - t.y[i]) - (t.y[j] - t.y[i]) * (sx - t.x[i]) == 0) return true;
    }
    return false;
}

} // namespace

TEST(DriverCoverage, RandomTrianglesOnTheFineGridMatchTheDriver) {
    rastertest::GLCoverage Gl(Target);
    ASSERT_TRUE(Gl.Init());
    std::mt19937 Rng(20261214);
    std::uniform_int_distribution<int> Coord(0, Cell * 256 - 1);
    int Checked = 0, EdgeDisagreements = 0;
    for (int Batch = 0; Checked < 10000; Batch++) {
        std::vector<Tri> Tris(PerBatch);
        std::vector<float> Xy;
        std::vector<unsigned char> Ours((size_t)Target * Target, 0);
        Counter Rast;
        Rast.Hits = &Ours;
        for (int c = 0; c < PerBatch; c++) {
            Tri &t = Tris[c];
            const int64_t ox = (c % PerRow) * Cell * 256, oy = (c / PerRow) * Cell * 256;
            cVec3 v[3];
            for (int k = 0; k < 3; k++) {
                t.x[k] = ox + Coord(Rng), t.y[k] = oy + Coord(Rng);
                Xy.push_back((float)t.x[k] / 256.0f);
                Xy.push_back((float)t.y[k] / 256.0f);
                // Our samples sit on whole coordinates, the driver's on pixel centres.
                v[k] = cVec3((float)t.x[k] / 256.0f - 0.5f, (float)t.y[k] / 256.0f - 0.5f, 0.0f);
            }
            // Every third triangle mirrored in winding, so both orientations are compared.
            if (c % 3 == 0) std::swap(v[1], v[2]);
            Rast.Rasterize(v[0], v[1], v[2]);
        }
        Gl.Draw(Xy);
        const std::vector<unsigned char> Theirs = Gl.Read();
        for (int y = 0; y < Target; y++) {
            for (int x = 0; x < Target; x++) {
                const size_t i = (size_t)y * Target + x;
                ASSERT_LE(Ours[i], 1) << "pixel " << x << ", " << y << " covered twice";
                const bool A = Ours[i] != 0, B = Theirs[i] != 0;
                if (A == B) continue;
                const Tri &t = Tris[(y / Cell) * PerRow + x / Cell];
                ASSERT_TRUE(OnEdge(t, x, y)) << "batch " << Batch << " pixel " << x << ", " << y << ": ours "
                                            << A << ", driver " << B;
                EdgeDisagreements++;
            }
        }
        Checked += PerBatch;
    }
    // Ties on an edge are rare with random vertices; far more would hint at a shifted grid.
    EXPECT_LT(EdgeDisagreements, Checked / 10);
}
