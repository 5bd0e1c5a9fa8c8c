// The samplers against another image library's bilinear pixel read of the same points stored as
// one float image: away from open edges the per-face grids and their cross-face lookups are one
// continuous bilinear surface.
#include "GridFixture.h"

#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using comms::cVec3;

namespace {

constexpr int Side = 3, Grid = 4, Pixels = Side * Grid; // 3 x 3 faces of 4 x 4 points
constexpr int Channels = 7;                            // position, then the layer's four channels

} // namespace

// One pixel stands for one grid point. Point x of a face lies at u = (x + 0.5) / 4 and its pixel's
// centre at x + 0.5, so a place in pixels divided by Grid gives faces and u, v directly.
TEST_F(GridMeshTest, SamplesEqualAFlatImagesBilinearRead) {
    meshbuild::QuadGrid(m, Side, Side);
    OneNormalPerPosition();
    meshbuild::GridNeighbours(m, Side, Side);
    for (int f = 0; f < m.Faces.Count(); f++) {
        meshbuild::GiveGrid(m, unsigned(f), Grid, Grid);
    }
    // The layer sampler below takes no layer ID and reads the current layer, so the colours have
    // to go into that one.
    const int ID = m.CurrLayer;
    OIIO::ImageBuf Image(OIIO::ImageSpec(Pixels, Pixels, Channels, OIIO::TypeDesc::FLOAT));
    std::mt19937 Rng(269);
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    std::uniform_int_distribution<unsigned int> Byte(0, 255);
    for (int f = 0; f < m.Faces.Count(); f++) {
        LayerOnFace *Block = m.GetSomeLayer(f, ID, true);
        ASSERT_NE(Block, nullptr);
        for (int y = 0; y < Grid; y++) {
            for (int x = 0; x < Grid; x++) {
                SurfPoint3D &P = m.Faces[f].Points[y * Grid + x];
                OneLayerPoint &L = Block->Points[y * Grid + x];
                P.Pos = cVec3(Unit(Rng), Unit(Rng), Unit(Rng));
                P.N0 = cVec3(0, 0, 1);
                // The four draws may be evaluated in any order; the image is filled from the
                // stored colour, so both sides still agree.
                L.Color = Byte(Rng) | Byte(Rng) << 8 | Byte(Rng) << 16 | Byte(Rng) << 24;
                const float Px[Channels] = {P.Pos.x,
                                            P.Pos.y,
                                            P.Pos.z,
                                            float(L.Color & 0xFFu),
                                            float(L.Color >> 8 & 0xFFu),
                                            float(L.Color >> 16 & 0xFFu),
                                            float(L.Color >> 24)};
                // Face 5, point (1, 2) goes to pixel (2 * 4 + 1, 1 * 4 + 2) = (9, 6).
                Image.setpixel((f % Side) * Grid + x, (f / Side) * Grid + y, Px);
            }
        }
    }
    // Places at least half a cell from the patch's open edges, some exactly on face borders
    // and grid points.
    std::uniform_real_distribution<float> Inside(0.5f, float(Pixels) - 0.5f);
    std::vector<std::pair<float, float>> At = {{4.0f, 4.0f}, {4.0f, 6.5f}, {8.0f, 7.25f}, {0.5f, 0.5f}, {11.25f, 6.0f}};
    for (int i = 0; i < 2000; i++) {
        At.emplace_back(Inside(Rng), Inside(Rng));
    }
    for (const auto &[X, Y] : At) {
        // A place on a border belongs to the higher face: X = 8 gives column 2 with u = 0, so the
        // sampler must reach back into column 1 for half its points.
        const int fi = std::min(int(X) / Grid, Side - 1), fj = std::min(int(Y) / Grid, Side - 1);
        const int Face = fj * Side + fi;
        const float u = X / Grid - float(fi), v = Y / Grid - float(fj);
        float Want[Channels];
        // At X = 11.5 the right-hand pixel would be 12, outside the image; its weight is zero and
        // clamping keeps the read inside.
        Image.interppixel(X, Y, Want, OIIO::ImageBuf::WrapClamp);
        const cVec3 Pos = m.GetInterpPointPos(Face, u, v);
        cVec3 All;
        m.GetInterpSurfPointAll(Face, u, v, &All, nullptr, nullptr, nullptr, nullptr, nullptr);
        float Depth, Opacity;
        comms::cVec4 C;
        // Depth and Opacity are only received here; the image has no channel for them.
        m.GetInterpLayerDC(Face, u, v, Depth, Opacity, C);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(Pos[k], Want[k], 1e-5f) << "position " << k << " at " << X << ", " << Y;
            EXPECT_NEAR(All[k], Want[k], 1e-5f) << "all fields' position " << k << " at " << X << ", " << Y;
        }
        for (int k = 0; k < 4; k++) {
            // Scaled to 0..1 because neighbouring floats just below 255 are about 1.5e-5 apart,
            // more than the tolerance itself.
            EXPECT_NEAR(C[k] / 255.0f, Want[3 + k] / 255.0f, 1e-5f) << "channel " << k << " at " << X << ", " << Y;
        }
    }
}
