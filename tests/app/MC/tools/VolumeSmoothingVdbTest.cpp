// The volume smoothing held against OpenVDB: ten full-strength strokes over a noisy ball bring
// its surface at least halfway to the ideal sphere, no less than ten iterations of the level-set
// mean filter do, and keep its volume.
#include "tests/app/MC/BrushScene.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using comms::cVec3;

namespace {

constexpr float R = 30;

// The distance of a ball of radius R with bumps of up to 1.2 voxels and a wavelength of about
// 5, as a four-voxel ramp.
uint16_t NoisyBall(int x, int y, int z) {
    const float d = std::sqrt(float(x * x + y * y + z * z));
    const float Bumps = 1.2f * std::sin(1.3f * x + 0.3f) * std::sin(1.2f * y + 1.1f) * std::sin(1.1f * z + 0.5f);
    return uint16_t(std::clamp(0.5f + (R + Bumps - d) / 4.0f, 0.0f, 1.0f) * 65535.0f);
}

// The root-mean-square distance of the zero surface's vertices to the sphere of radius R.
double RmsToSphere(const VdbLevelSet &s) {
    const VdbMesh m = s.ToMesh();
    double Sum = 0;
    for (const auto &p : m.Points) {
        const double e = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]) - R;
        Sum += e * e;
    }
    return m.Points.empty() ? 1e9 : std::sqrt(Sum / double(m.Points.size()));
}

} // namespace

TEST(VolumeSmoothingVdb, TenStrokesHalveTheNoiseLikeTheMeanFilter) {
    BrushScene Scene;
    const float Degree = GeneralPen::SmoothDegree, Pressure = SurfaceModificator::Pressure;
    GeneralPen::SmoothDegree = 1;
    SurfaceModificator::Pressure = 1;
    VolumeObject o;
    for (int z = -5; z <= 4; z++) {
        for (int y = -5; y <= 4; y++) {
            for (int x = -5; x <= 4; x++) {
                VolumeCell *c = o.GetCell(x, y, z, true, false, false);
                c->Explicit(3, false);
                for (int n = 0; n < VolumeCell::NumSamples; n++) {
                    c->Vox[n] = NoisyBall(x * 8 + n % 9, y * 8 + n / 9 % 9, z * 8 + n / 81);
                }
                c->Compact(true, false);
            }
        }
    }
    VdbLevelSet Start, Vdb;
    Start.FromDensity(o, 4);
    Vdb.CopyFrom(Start);
    for (int i = 0; i < 10; i++) {
        o.PerformSmoothing(cVec3(0.5f, -0.5f, 0.25f), R + 8, 0, 0);
    }
    GeneralPen::SmoothDegree = Degree;
    SurfaceModificator::Pressure = Pressure;
    VdbLevelSet Ours;
    Ours.FromDensity(o, 4);
    // One mean-filter iteration a stroke; more only shrink the ball further.
    Vdb.Mean(1, 10);
    const double Rms0 = RmsToSphere(Start), RmsOurs = RmsToSphere(Ours), RmsVdb = RmsToSphere(Vdb);
    RecordProperty("rms_start", std::to_string(Rms0));
    RecordProperty("rms_ours", std::to_string(RmsOurs));
    RecordProperty("rms_vdb_mean", std::to_string(RmsVdb));
    EXPECT_GT(Rms0, 0.3) << "the ball starts rough";
    EXPECT_LE(RmsOurs, 0.5 * Rms0);
    EXPECT_LT(RmsVdb, Rms0);
    EXPECT_LE(RmsOurs, RmsVdb) << "at least as smooth as the mean filter";
    const double dv = Ours.Volume() / Start.Volume() - 1;
    RecordProperty("volume_change", std::to_string(dv));
    EXPECT_LT(std::fabs(dv), 0.05);
}
